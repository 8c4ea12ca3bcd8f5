// Bindings, render and sampler states, shader constants, viewport and
// scissor, with the side effects the engine relies on.

#include <cmath>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace gfx::detail {
namespace {

// Checks and records the device's pipeline state, nearly all of it in m_State: object bindings,
// render and sampler states, clip planes, viewport, scissor, stream setup and shader constants. A
// setter opens a CallGuard, refuses bad arguments before it changes anything, and reports the call
// with its arguments through Done on success and on refusal. Object bindings go through Bind,
// which counts them apart from public references, so a bound object outlives its last public
// release. Target 0 must be set before the viewport and scissor, because setting it overwrites
// both.
constexpr RS kRenderStates[] = {
    RS::ZEnable,
    RS::FillMode,
    RS::ZWriteEnable,
    RS::AlphaTestEnable,
    RS::SrcBlend,
    RS::DestBlend,
    RS::CullMode,
    RS::ZFunc,
    RS::AlphaRef,
    RS::AlphaFunc,
    RS::AlphaBlendEnable,
    RS::FogEnable,
    RS::FogColor,
    RS::FogTableMode,
    RS::FogStart,
    RS::FogEnd,
    RS::FogDensity,
    RS::StencilEnable,
    RS::StencilFail,
    RS::StencilZFail,
    RS::StencilPass,
    RS::StencilFunc,
    RS::StencilRef,
    RS::StencilMask,
    RS::StencilWriteMask,
    RS::ClipPlaneEnable,
    RS::PointSize,
    RS::ColorWriteEnable,
    RS::BlendOp,
    RS::ScissorTestEnable,
    RS::SlopeScaleDepthBias,
    RS::TwoSidedStencilMode,
    RS::CCW_StencilFail,
    RS::CCW_StencilZFail,
    RS::CCW_StencilPass,
    RS::CCW_StencilFunc,
    RS::ColorWriteEnable1,
    RS::ColorWriteEnable2,
    RS::ColorWriteEnable3,
    RS::BlendFactor,
    RS::SRGBWriteEnable,
    RS::DepthBias,
    RS::SeparateAlphaBlendEnable,
    RS::SrcBlendAlpha,
    RS::DestBlendAlpha,
    RS::BlendOpAlpha,
};

// This check is also the bounds check for m_State.renderStates, which SetRenderState and
// GetRenderState index with the state's number. A new state therefore needs an entry in the table
// above as well as room in that array.
bool b_KnownRenderState(RS state) {
  for (RS known : kRenderStates) {
    if (known == state) return true;
  }
  return false;
}

// Accepts the whole numeric range between the two enumerators, so it depends on AddressU being the
// lowest and SRGBTexture the highest sampler state. A state added outside that range is refused
// until the bounds move.
bool b_KnownSamplerState(SS state) {
  const u32 value = static_cast<u32>(state);
  return value >= static_cast<u32>(SS::AddressU) && value <= static_cast<u32>(SS::SRGBTexture);
}

// Lets a trace line show a missing or refused object as 0 without a null test at the call.
i64 Id(const ObjectBase* object) { return object != nullptr ? object->mu32_Id : 0; }

}  // namespace

// ---- Bindings ----

template <class T>
void DeviceImpl::Bind(T*& slot, T* object) {
  if (slot == object) return;
  // Counts live on the owner, which may be shared by the old and the new object. Counting up first
  // keeps a shared owner at 1, 2, 1 during the swap; the other order would pass through 0 and
  // could destroy it while it is being bound.
  if (object != nullptr) ++object->Owner().mu32_BindRefs;
  T* previous = slot;
  // The slot gets its new value before Destroy can run, so it never points at an object that is
  // being torn down.
  slot = object;
  if (previous != nullptr) {
    ObjectBase& owner = previous->Owner();
    --owner.mu32_BindRefs;
    // The last unbinding destroys the owner only if no public reference is left either. Swap chain
    // objects are exempt and survive with both counts at zero.
    if (owner.mu32_BindRefs == 0 && owner.mu32_PublicRefs == 0 && !owner.mb_SwapChain) Destroy(owner);
  }
}

// The template body is visible only in this source file, so each type that other sources bind
// needs its explicit instantiation here.
template void DeviceImpl::Bind<SurfaceImpl>(SurfaceImpl*&, SurfaceImpl*);
template void DeviceImpl::Bind<DeclarationImpl>(DeclarationImpl*&, DeclarationImpl*);
template void DeviceImpl::Bind<VertexShaderImpl>(VertexShaderImpl*&, VertexShaderImpl*);
template void DeviceImpl::Bind<PixelShaderImpl>(PixelShaderImpl*&, PixelShaderImpl*);
template void DeviceImpl::Bind<VertexBufferImpl>(VertexBufferImpl*&, VertexBufferImpl*);
template void DeviceImpl::Bind<IndexBufferImpl>(IndexBufferImpl*&, IndexBufferImpl*);

// For slots typed as ObjectBase, such as the texture stages, where the template is used with the
// base class itself.
void DeviceImpl::BindObject(ObjectBase*& slot, ObjectBase* object) { Bind(slot, object); }

// Gives both rectangles the full size of target 0 and the depth range 0 to 1. A 1280 by 720 target
// yields a viewport of {0, 0, 1280, 720, 0, 1} and a scissor of {0, 0, 1280, 720}; with no target
// both are empty.
void DeviceImpl::ResetTargetRectangles() {
  const SurfaceImpl* target = m_State.targets[0];
  const u32 width = target != nullptr ? target->Layout().width : 0;
  const u32 height = target != nullptr ? target->Layout().height : 0;
  m_State.viewport = {0, 0, width, height, 0.0f, 1.0f};
  m_State.scissor = {0, 0, static_cast<i32>(width), static_cast<i32>(height)};
}

Result DeviceImpl::SetRenderTarget(u32 index, Surface* surface) {
  CallGuard guard(*this);
  SurfaceImpl* found = po_Mine<SurfaceImpl>(surface);
  const auto done = [&](Result result) { return Done(Op::SetRenderTarget, result, {index, Id(found)}); };
  // A non-null argument that po_Mine answers with null is not a surface this device accepts, which
  // is different from the caller passing null to unbind. The other setters that take objects make
  // the same distinction.
  if (index >= kMaxRenderTargets || (surface != nullptr && found == nullptr)) return done(InvalidCall);
  // Target 0 cannot be unbound; the higher targets can, by passing null.
  if (index == 0 && found == nullptr) return done(InvalidCall);
  if (found != nullptr && (found->mu32_Usage & Usage::RenderTarget) == 0) {
    Error(Op::SetRenderTarget, "surface %u is not a render target", found->mu32_Id);
    return done(InvalidCall);
  }
  // Queued draws keep writing the surfaces they were set up with: a change
  // of target needs no flush (a surface is flushed for before it is read,
  // sampled or destroyed).
  Bind(m_State.targets[index], found);
  // Setting target 0 gives the whole target to the viewport and the scissor.
  if (index == 0) ResetTargetRectangles();
  return done(Ok);
}

// Null is accepted and unbinds the depth-stencil surface. Unlike a change of target 0, this leaves
// the viewport and the scissor alone.
Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
  CallGuard guard(*this);
  SurfaceImpl* found = po_Mine<SurfaceImpl>(surface);
  const auto done = [&](Result result) { return Done(Op::SetDepthStencilSurface, result, {Id(found)}); };
  if (surface != nullptr && found == nullptr) return done(InvalidCall);
  if (found != nullptr && (found->mu32_Usage & Usage::DepthStencil) == 0) {
    Error(Op::SetDepthStencilSurface, "surface %u is not a depth-stencil surface", found->mu32_Id);
    return done(InvalidCall);
  }
  Bind(m_State.depthStencil, found);
  return done(Ok);
}

Result DeviceImpl::SetViewport(const Viewport* viewport) {
  CallGuard guard(*this);
  // Tested before the lambda below exists, because that lambda reads the viewport's fields for the
  // trace.
  if (viewport == nullptr) return Done(Op::SetViewport, InvalidCall);
  const Viewport& v = *viewport;
  const auto done = [&](Result result) {
    return Done(Op::SetViewport, result, {v.X, v.Y, v.Width, v.Height}, {v.MinZ, v.MaxZ});
  };
  const SurfaceImpl* target = m_State.targets[0];
  // The sums are taken in 64 bits so they cannot wrap: X = 0xFFFFFFFF with Width = 2 gives
  // 4294967297 and is refused, where a 32-bit sum would give 1 and pass.
  const u64 right = u64{v.X} + v.Width;
  const u64 bottom = u64{v.Y} + v.Height;
  // Touching the edge is allowed: X = 640 with Width = 640 fits a target 1280 wide, and Width =
  // 641 does not.
  if (target == nullptr || right > target->Layout().width || bottom > target->Layout().height) {
    return done(InvalidCall);
  }
  // Written as a negated conjunction so that NaN is refused too, since every comparison with NaN
  // is false. MinZ may be greater than MaxZ.
  if (!(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) return done(InvalidCall);
  m_State.viewport = v;
  return done(Ok);
}

Result DeviceImpl::GetViewport(Viewport* viewport) {
  CallGuard guard(*this);
  if (viewport == nullptr) return Done(Op::GetViewport, InvalidCall);
  *viewport = m_State.viewport;
  return Done(Op::GetViewport, Ok);
}

Result DeviceImpl::SetScissorRect(const Rect* rect) {
  CallGuard guard(*this);
  if (rect == nullptr) return Done(Op::SetScissorRect, InvalidCall);
  const Rect& r = *rect;
  const auto done = [&](Result result) { return Done(Op::SetScissorRect, result, {r.left, r.top, r.right, r.bottom}); };
  // Only the rectangle itself is checked, not its fit in the target. Empty rectangles pass,
  // because left may equal right and top may equal bottom.
  if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom) return done(InvalidCall);
  m_State.scissor = r;
  return done(Ok);
}

Result DeviceImpl::GetScissorRect(Rect* rect) {
  CallGuard guard(*this);
  if (rect == nullptr) return Done(Op::GetScissorRect, InvalidCall);
  *rect = m_State.scissor;
  return Done(Op::GetScissorRect, Ok);
}

Result DeviceImpl::SetGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) {
  CallGuard guard(*this);
  // Swap chain 0 is the only one accepted.
  if (swapChain != 0 || ramp == nullptr) return Done(Op::SetGammaRamp, InvalidCall, {swapChain, flags});
  // Kept and traced, never applied.
  m_Gamma = *ramp;
  // The full ramp goes out as captured bytes, while the trace line below carries just the last
  // entry of each channel.
  CaptureBytes(ramp, sizeof *ramp);
  return Done(Op::SetGammaRamp, Ok, {swapChain, flags, ramp->red[255], ramp->green[255], ramp->blue[255]});
}

// ---- States ----

Result DeviceImpl::SetRenderState(RS state, u32 value) {
  CallGuard guard(*this);
  const auto done = [&](Result result) { return Done(Op::SetRenderState, result, {static_cast<u32>(state), value}); };
  if (!b_KnownRenderState(state)) return done(InvalidCall);
  // The value is stored as raw bits with no check of its range. States that hold a float, such as
  // FogStart, arrive as the float's bit pattern.
  m_State.renderStates[static_cast<u32>(state)] = value;
  return done(Ok);
}

Result DeviceImpl::GetRenderState(RS state, u32* value) {
  CallGuard guard(*this);
  if (!b_KnownRenderState(state) || value == nullptr) {
    return Done(Op::GetRenderState, InvalidCall, {static_cast<u32>(state)});
  }
  *value = m_State.renderStates[static_cast<u32>(state)];
  return Done(Op::GetRenderState, Ok, {static_cast<u32>(state), *value});
}

Result DeviceImpl::SetSamplerState(u32 sampler, SS state, u32 value) {
  CallGuard guard(*this);
  const auto done = [&](Result result) {
    return Done(Op::SetSamplerState, result, {sampler, static_cast<u32>(state), value});
  };
  // Sampler numbers are not array indices: i32_SamplerSlot maps them to a slot, and a negative
  // result means there is none. The trace keeps the caller's number.
  const i32 slot = i32_SamplerSlot(sampler);
  if (slot < 0 || !b_KnownSamplerState(state)) return done(InvalidCall);
  m_State.samplerStates[slot][static_cast<u32>(state)] = value;
  return done(Ok);
}

Result DeviceImpl::GetSamplerState(u32 sampler, SS state, u32* value) {
  CallGuard guard(*this);
  const i32 slot = i32_SamplerSlot(sampler);
  // All three tests have to come before the read, since slot and state index the array and value
  // is written through.
  if (slot < 0 || !b_KnownSamplerState(state) || value == nullptr) {
    return Done(Op::GetSamplerState, InvalidCall, {sampler, static_cast<u32>(state)});
  }
  *value = m_State.samplerStates[slot][static_cast<u32>(state)];
  return Done(Op::GetSamplerState, Ok, {sampler, static_cast<u32>(state), *value});
}

Result DeviceImpl::SetTexture(u32 stage, BaseTexture* texture) {
  CallGuard guard(*this);
  ObjectBase* found = po_Base(texture);
  const auto done = [&](Result result) { return Done(Op::SetTexture, result, {stage, Id(found)}); };
  const i32 slot = i32_SamplerSlot(stage);
  // The order of the tests matters: found is known to be non-null before mpo_Texture is read. An
  // object of this device that is not a texture is refused here as well.
  if (slot < 0 || (texture != nullptr && (found == nullptr || found->mpo_Texture == nullptr))) {
    return done(InvalidCall);
  }
  BindObject(m_State.textures[slot], found);
  return done(Ok);
}

// An empty stage is a success that returns null. Otherwise the caller receives a public reference
// and must release it, as the effect runtime does for the textures it saves.
Result DeviceImpl::GetTexture(u32 stage, BaseTexture** texture) {
  CallGuard guard(*this);
  const i32 slot = i32_SamplerSlot(stage);
  if (slot < 0 || texture == nullptr) return Done(Op::GetTexture, InvalidCall, {stage});
  ObjectBase* found = m_State.textures[slot];
  *texture = nullptr;
  if (found != nullptr) {
    AddPublic(*found);
    *texture = dynamic_cast<BaseTexture*>(found->mpo_Interface);
  }
  return Done(Op::GetTexture, Ok, {stage, Id(found)});
}

Result DeviceImpl::SetClipPlane(u32 index, const f32* plane) {
  CallGuard guard(*this);
  if (index >= kClipPlaneCount || plane == nullptr) return Done(Op::SetClipPlane, InvalidCall, {index});
  // Copies one whole plane, so the caller must supply four floats; the trace line reads the same
  // four.
  std::memcpy(m_State.clipPlanes[index], plane, sizeof m_State.clipPlanes[index]);
  return Done(Op::SetClipPlane, Ok, {index}, {plane[0], plane[1], plane[2], plane[3]});
}

// ---- Geometry bindings ----

Result DeviceImpl::SetVertexDeclaration(VertexDeclaration* declaration) {
  CallGuard guard(*this);
  DeclarationImpl* found = po_Mine<DeclarationImpl>(declaration);
  // Null passes this test and unbinds the current declaration.
  if (declaration != nullptr && found == nullptr) return Done(Op::SetVertexDeclaration, InvalidCall);
  Bind(m_State.declaration, found);
  return Done(Op::SetVertexDeclaration, Ok, {Id(found)});
}

Result DeviceImpl::SetStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) {
  CallGuard guard(*this);
  VertexBufferImpl* found = po_Mine<VertexBufferImpl>(buffer);
  const auto done = [&](Result result) {
    return Done(Op::SetStreamSource, result, {stream, Id(found), offset, stride});
  };
  if (stream >= kStreamCount || (buffer != nullptr && found == nullptr)) return done(InvalidCall);
  // An offset equal to the buffer size is accepted: a 256-byte buffer takes offset 256 and refuses
  // 257. With a null buffer there is nothing to measure against, and offset and stride are stored
  // as given.
  if (found != nullptr && offset > found->m_Data.size) return done(InvalidCall);
  StreamBinding& binding = m_State.streams[stream];
  Bind(binding.buffer, found);
  binding.offset = offset;
  binding.stride = stride;
  return done(Ok);
}

Result DeviceImpl::SetStreamSourceFreq(u32 stream, u32 setting) {
  CallGuard guard(*this);
  const auto done = [&](Result result) { return Done(Op::SetStreamSourceFreq, result, {stream, setting}); };
  if (stream >= kStreamCount) return done(InvalidCall);
  const bool indexed = (setting & StreamFreq::IndexedData) != 0;
  const bool instance = (setting & StreamFreq::InstanceData) != 0;
  // What remains without the two flag bits is the count. IndexedData | 100 gives indexed = true
  // and count = 100, which is valid. A plain 2 has no flag and is refused, and so are both flags
  // together.
  const u32 count = setting & ~(StreamFreq::IndexedData | StreamFreq::InstanceData);
  // 1, IndexedData | n or InstanceData | k; stream 0 never holds instance data.
  const bool valid = (!indexed && !instance && setting == 1) || (indexed != instance && count >= 1);
  if (!valid || (instance && stream == 0)) return done(InvalidCall);
  m_State.streams[stream].frequency = setting;
  return done(Ok);
}

Result DeviceImpl::SetIndices(IndexBuffer* indices) {
  CallGuard guard(*this);
  IndexBufferImpl* found = po_Mine<IndexBufferImpl>(indices);
  // Null is a valid argument and unbinds the index buffer.
  if (indices != nullptr && found == nullptr) return Done(Op::SetIndices, InvalidCall);
  Bind(m_State.indices, found);
  return Done(Op::SetIndices, Ok, {Id(found)});
}

// ---- Shaders and constants ----

Result DeviceImpl::SetVertexShader(VertexShader* shader) {
  CallGuard guard(*this);
  VertexShaderImpl* found = po_Mine<VertexShaderImpl>(shader);
  if (shader != nullptr && found == nullptr) return Done(Op::SetVertexShader, InvalidCall);
  Bind(m_State.vertexShader, found);
  return Done(Op::SetVertexShader, Ok, {Id(found)});
}

Result DeviceImpl::SetPixelShader(PixelShader* shader) {
  CallGuard guard(*this);
  PixelShaderImpl* found = po_Mine<PixelShaderImpl>(shader);
  if (shader != nullptr && found == nullptr) return Done(Op::SetPixelShader, InvalidCall);
  Bind(m_State.pixelShader, found);
  return Done(Op::SetPixelShader, Ok, {Id(found)});
}

Result DeviceImpl::GetVertexShader(VertexShader** shader) {
  CallGuard guard(*this);
  if (shader == nullptr) return Done(Op::GetVertexShader, InvalidCall);
  *shader = m_State.vertexShader;
  // The caller owns the reference added here. With no shader bound the call still succeeds and
  // hands back null.
  if (m_State.vertexShader != nullptr) AddPublic(*m_State.vertexShader);
  return Done(Op::GetVertexShader, Ok, {Id(m_State.vertexShader)});
}

Result DeviceImpl::GetPixelShader(PixelShader** shader) {
  CallGuard guard(*this);
  if (shader == nullptr) return Done(Op::GetPixelShader, InvalidCall);
  *shader = m_State.pixelShader;
  // Adds a reference for the caller, as GetVertexShader does.
  if (m_State.pixelShader != nullptr) AddPublic(*m_State.pixelShader);
  return Done(Op::GetPixelShader, Ok, {Id(m_State.pixelShader)});
}

// Shared by the six constant setters. start, count and limit are in registers, registerBytes is
// the size of one register, and file is the array in m_State to write. floats only selects how the
// trace shows the data.
Result DeviceImpl::SetConstants(Op op, u32 start, u32 count, u32 limit, const void* data, size_t registerBytes,
                                void* file, bool floats) {
  // Nothing is written unless the whole range fits.
  if ((data == nullptr && count != 0) || start > limit || count > limit - start) {
    return Done(op, InvalidCall, {start, count});
  }
  // Must leave before data is used: data may be null when count is 0, and the trace below reads
  // the first register.
  if (count == 0) return Done(op, Ok, {start, count});
  // With 16-byte registers, start 4 writes from byte 64 of the file.
  std::memcpy(static_cast<u8*>(file) + start * registerBytes, data, count * registerBytes);
  CaptureBytes(data, count * registerBytes);
  // The trace line shows only the first register's four floats, or the first integer; the complete
  // data went to CaptureBytes.
  if (floats) {
    const f32* values = static_cast<const f32*>(data);
    return Done(op, Ok, {start, count}, {values[0], values[1], values[2], values[3]});
  }
  return Done(op, Ok, {start, count, *static_cast<const i32*>(data)});
}

Result DeviceImpl::SetVertexShaderConstantF(u32 start, const f32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetVertexShaderConstantF, start, count, kVertexFloatRegisters, data, 16, m_State.vsFloat,
                      true);
}

// A bool register is one i32, hence 4 bytes, where float and integer registers take 16. Values are
// stored as passed, without reduction to 0 or 1.
Result DeviceImpl::SetVertexShaderConstantB(u32 start, const i32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetVertexShaderConstantB, start, count, kBoolRegisters, data, 4, m_State.vsBool, false);
}

Result DeviceImpl::SetVertexShaderConstantI(u32 start, const i32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetVertexShaderConstantI, start, count, kIntRegisters, data, 16, m_State.vsInt, false);
}

// The pixel stage has its own register limit and its own file, so the two stages never overwrite
// each other's constants.
Result DeviceImpl::SetPixelShaderConstantF(u32 start, const f32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetPixelShaderConstantF, start, count, kPixelFloatRegisters, data, 16, m_State.psFloat, true);
}

Result DeviceImpl::SetPixelShaderConstantB(u32 start, const i32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetPixelShaderConstantB, start, count, kBoolRegisters, data, 4, m_State.psBool, false);
}

Result DeviceImpl::SetPixelShaderConstantI(u32 start, const i32* data, u32 count) {
  CallGuard guard(*this);
  return SetConstants(Op::SetPixelShaderConstantI, start, count, kIntRegisters, data, 16, m_State.psInt, false);
}

}  // namespace gfx::detail
