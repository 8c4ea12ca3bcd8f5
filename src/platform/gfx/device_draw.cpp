// Draw calls: their checks, the record of the state they saw, and the hand
// over to the back end.

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace gfx::detail {

// Turns each public draw call into a DrawCall and sends it through CheckAndDraw, which tests it
// against the bound state in m_State, completes its counts, shades the vertices and hands it to
// the back end. RecordDraw then copies the state the draw saw into the trace, and Done records the
// result in the public method. Failures found before the lost-device test refuse the draw; vertex
// fetches out of range found after it are reported but do not stop it. Vertex output storage
// passes from draw to draw through m_SpareShaded.
u32 u32_DeclarationTypeBytes(u8 type);  // device_create.cpp

// Vertices (or indices) the primitives take; 0 for an unknown type.
u32 u32_VertexCount(Prim type, u32 primitives) {
  // Lists multiply and strips share vertices: 10 triangles take 30 vertices as a list but 12 as a
  // strip or fan.
  switch (type) {
    case Prim::PointList: return primitives;
    case Prim::LineList: return primitives * 2;
    case Prim::LineStrip: return primitives + 1;
    case Prim::TriangleList: return primitives * 3;
    case Prim::TriangleStrip:
    case Prim::TriangleFan: return primitives + 2;
  }
  return 0;
}

namespace {

// Relies on the enumerators from PointList to TriangleFan being contiguous.
bool b_KnownPrimitive(Prim type) {
  return static_cast<u32>(type) >= static_cast<u32>(Prim::PointList) &&
         static_cast<u32>(type) <= static_cast<u32>(Prim::TriangleFan);
}

// Largest primitive count accepted (keeps the vertex counts in 32 bits).
constexpr u32 kMaxPrimitives = 0x3FFFFFFF;

// Ids are handed out from 1, so 0 in a record can stand for nothing bound.
u32 Id(const ObjectBase* object) { return object != nullptr ? object->mu32_Id : 0; }

}  // namespace

Result DeviceImpl::DrawPrimitive(Prim type, u32 startVertex, u32 primitiveCount) {
  // Declared first so that it is destroyed last, after Done has recorded the call.
  CallGuard guard(*this);
  // The values are positional and must follow the field order of DrawCall. vertexCount starts at 0
  // for CheckAndDraw to fill in, and instances at 1 for draws without instancing.
  DrawCall call{Op::DrawPrimitive, type, primitiveCount, 0, startVertex, 0, 0, 0, 0, 1, nullptr, 0, nullptr};
  return Done(Op::DrawPrimitive, CheckAndDraw(call), {static_cast<u32>(type), startVertex, primitiveCount});
}

Result DeviceImpl::DrawIndexedPrimitive(Prim type, i32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                        u32 primitiveCount) {
  CallGuard guard(*this);
  DrawCall call{Op::DrawIndexedPrimitive,
                type,
                primitiveCount,
                0,
                0,
                baseVertex,
                minIndex,
                numVertices,
                startIndex,
                1,
                nullptr,
                0,
                nullptr};
  return Done(Op::DrawIndexedPrimitive, CheckAndDraw(call),
              {static_cast<u32>(type), baseVertex, minIndex, numVertices, startIndex, primitiveCount});
}

Result DeviceImpl::DrawPrimitiveUP(Prim type, u32 primitiveCount, const void* data, u32 stride) {
  CallGuard guard(*this);
  DrawCall call{Op::DrawPrimitiveUP, type, primitiveCount, 0, 0, 0, 0, 0, 0, 1, static_cast<const u8*>(data), stride,
                nullptr};
  const Result result = CheckAndDraw(call);
  // Ok also covers a draw of no primitives and a draw on a lost device, so stream 0 is unbound in
  // those cases too.
  if (result == Ok) {
    // Drawing from user memory leaves stream 0 unbound.
    StreamBinding& stream = m_State.streams[0];
    // The cast gives the template a pointer type to deduce; a bare nullptr would not match T*.
    Bind(stream.buffer, static_cast<VertexBufferImpl*>(nullptr));
    stream.offset = 0;
    stream.stride = 0;
    // Must come before Done, since the bytes belong to the record of the call being made. For no
    // primitives vertexCount is still 0 and the size is 0.
    CaptureBytes(data, static_cast<size_t>(call.vertexCount) * stride);
  }
  return Done(Op::DrawPrimitiveUP, result, {static_cast<u32>(type), primitiveCount, stride});
}

Result DeviceImpl::CheckAndDraw(DrawCall& call) {
  const Op op = call.op;
  // The worst case is a triangle list: 0x3FFFFFFF * 3 = 0xBFFFFFFD, which still fits in 32 bits.
  if (!b_KnownPrimitive(call.primitive) || call.primitiveCount > kMaxPrimitives) return InvalidCall;
  if (!mb_InScene) {
    Error(op, "draw outside BeginScene / EndScene");
    return InvalidCall;
  }
  // Returning here keeps the later vertexCount - 1 from wrapping: a list of no primitives would
  // have a vertexCount of 0.
  if (call.primitiveCount == 0) {
    Warn(op, "draw of no primitives");
    return Ok;
  }
  call.vertexCount = u32_VertexCount(call.primitive, call.primitiveCount);
  const DeclarationImpl* declaration = m_State.declaration;
  if (declaration == nullptr) {
    Error(op, "draw without a vertex declaration");
    return InvalidCall;
  }
  const bool user = op == Op::DrawPrimitiveUP;
  const bool indexed = op == Op::DrawIndexedPrimitive;
  if (user) {
    if (call.userData == nullptr || call.userStride == 0) return InvalidCall;
    // User memory stands in for stream 0 alone, so a declaration that reads another stream is
    // refused.
    if ((declaration->mu32_StreamMask & ~1u) != 0) return InvalidCall;
  } else {
    for (u32 stream = 0; stream < kStreamCount; ++stream) {
      if ((declaration->mu32_StreamMask & (1u << stream)) == 0) continue;
      const VertexBufferImpl* buffer = m_State.streams[stream].buffer;
      if (buffer == nullptr) {
        Error(op, "stream %u is read by the declaration but not bound", stream);
        return InvalidCall;
      }
      if (buffer->m_Data.locked) {
        Error(op, "vertex buffer %u of stream %u is locked", buffer->mu32_Id, stream);
        return InvalidCall;
      }
    }
  }
  const IndexBufferImpl* indices = m_State.indices;
  if (indexed) {
    if (indices == nullptr) {
      Error(op, "indexed draw without an index buffer");
      return InvalidCall;
    }
    if (indices->m_Data.locked) {
      Error(op, "index buffer %u is locked", indices->mu32_Id);
      return InvalidCall;
    }
    const u64 available = indices->m_Data.size / indices->u32_IndexBytes();
    // Summed in 64 bits so that a large startIndex cannot wrap past the test. With 100 bytes of
    // 2-byte indices, 50 are available; start 45 plus 6 indices gives 51 and is refused.
    if (u64{call.startIndex} + call.vertexCount > available) {
      Error(op, "indices %u to %u lie outside index buffer %u (%llu indices)", call.startIndex,
            call.startIndex + call.vertexCount - 1, indices->mu32_Id, static_cast<unsigned long long>(available));
      return InvalidCall;
    }
  }
  const SurfaceImpl* target = m_State.targets[0];
  const SurfaceImpl* depth = m_State.depthStencil;
  // Width and height are compared separately: a 1024x512 depth surface fails against an 800x600
  // target. Only target 0 is compared.
  if (depth != nullptr && target != nullptr &&
      (depth->Layout().width < target->Layout().width || depth->Layout().height < target->Layout().height)) {
    Error(op, "depth-stencil surface %u is smaller than render target %u", depth->mu32_Id, target->mu32_Id);
    return InvalidCall;
  }
  // Instancing applies to indexed draws: stream 0 gives the instance count.
  if (indexed && (m_State.streams[0].frequency & StreamFreq::IndexedData) != 0) {
    call.instances = m_State.streams[0].frequency & ~StreamFreq::IndexedData;
  }
  // Placed after the state checks, so a lost device still refuses an invalid draw, but before
  // shading and recording, so a valid one leaves no DrawRecord.
  if (me_Health != Health::Operational) return Ok;  // a lost device draws nothing

  // The last vertex the draw reads, and the fetches that would leave a buffer.
  u64 lastVertex = u64{call.startVertex} + call.vertexCount - 1;
  if (indexed) {
    const u8* data = indices->m_Data.memory.get();
    const u32 size = indices->u32_IndexBytes();
    u32 low = 0xFFFFFFFFu, high = 0;
    for (u32 i = 0; i < call.vertexCount; ++i) {
      const u32 index = u32_ReadIndex(data, size, size_t{call.startIndex} + i);
      low = std::min(low, index);
      high = std::max(high, index);
    }
    call.indexLow = low;
    call.indexHigh = high;
    // Signed 64-bit arithmetic keeps a negative sum visible: index 2 with base vertex -5 gives -3
    // instead of wrapping.
    const i64 lowVertex = i64{low} + call.baseVertex;
    if (lowVertex < 0) Error(op, "index %u plus base vertex %d is negative", low, call.baseVertex);
    // Clamped at 0 before the cast, as a negative value would become a huge unsigned vertex
    // number.
    lastVertex = static_cast<u64>(std::max<i64>(i64{high} + call.baseVertex, 0));
  }
  for (const VertexElement& element : declaration->m_Elements) {
    const u32 bytes = u32_DeclarationTypeBytes(element.Type);
    if (user) {
      // For example, an element at offset 12 of 16 bytes ends at 28, past a stride of 24.
      if (u32{element.Offset} + bytes > call.userStride) {
        Error(op, "element at offset %u reads past the user vertex stride %u", element.Offset, call.userStride);
      }
      continue;
    }
    const StreamBinding& stream = m_State.streams[element.Stream];
    u64 lastRead = lastVertex;
    // With a stride of 0 every vertex reads the same bytes, so just the first element matters.
    if (stream.stride == 0) {
      lastRead = 0;
    } else if (indexed && (stream.frequency & StreamFreq::InstanceData) != 0) {
      const u32 step = stream.frequency & ~StreamFreq::InstanceData;
      // Instance data advances once per step instances: 10 instances with step 4 read elements 0
      // to 2, since 9 / 4 = 2.
      lastRead = (call.instances - 1) / step;
    }
    // One past the last byte fetched. Vertex 99 with stride 32, stream offset 0 and a 12-byte
    // element at offset 12 ends at 3168 + 24 = 3192.
    const u64 end = u64{stream.offset} + lastRead * stream.stride + element.Offset + bytes;
    if (end > stream.buffer->m_Data.size) {
      Error(op, "vertex fetch outside buffer %u of stream %u (%llu of %u bytes)", stream.buffer->mu32_Id,
            element.Stream, static_cast<unsigned long long>(end), stream.buffer->m_Data.size);
    }
  }
  // A skipped draw still returns Ok and is recorded, with its skipped flag set and no shaded
  // vertices.
  const bool skipped = m_State.vertexShader == nullptr || m_State.pixelShader == nullptr;
  if (skipped) Warn(op, "draw without a vertex or pixel shader: not drawn");
  ShadedVertices shaded = std::move(m_SpareShaded);
  shaded.outputs.clear();
  shaded.values.clear();
  shaded.sameAs.clear();
  // Moving the struct copies this plain count, so it must be reset by hand or a skipped draw would
  // record the previous draw's count.
  shaded.vertexCount = 0;
  if (!skipped) {
    // Has to run before ShadeVertices, because the vertex shader may sample a texture that queued
    // work has yet to write.
    m_Backend->PrepareDraw(m_State);
    ShadeVertices(call, &shaded);
    // Points at a local whose contents RecordDraw may move away, so it is meant for the Draw call
    // below.
    call.shaded = &shaded;
    m_Backend->Draw(m_State, call);
  }
  RecordDraw(call, skipped, std::move(shaded));
  // Unless the record took them, the outputs keep their storage for the next draw.
  m_SpareShaded = std::move(shaded);
  return Ok;
}

void DeviceImpl::RecordDraw(const DrawCall& call, bool skipped, ShadedVertices&& shaded) {
  // Leaving here does not touch shaded, which lets the caller take the storage back.
  if (me_Trace != TraceLevel::CallsAndDraws) return;
  const DeviceState& s = m_State;
  DrawRecord& r = m_Draws.emplace_back();
  // Read while the draw is still being checked, before Done runs for this call.
  r.seq = mu32_Seq;
  r.op = call.op;
  r.primitive = call.primitive;
  r.primitiveCount = call.primitiveCount;
  r.vertexCount = call.vertexCount;
  r.startVertex = call.startVertex;
  r.baseVertex = call.baseVertex;
  r.minIndex = call.minIndex;
  r.numVertices = call.numVertices;
  r.startIndex = call.startIndex;
  r.instances = call.instances;
  r.skipped = skipped;
  std::memcpy(r.renderStates, s.renderStates, sizeof r.renderStates);
  std::memcpy(r.samplerStates, s.samplerStates, sizeof r.samplerStates);
  // Ids are stored instead of pointers, so the record holds no reference and stays readable after
  // the objects are gone.
  for (u32 slot = 0; slot < kSamplerSlots; ++slot) r.textures[slot] = Id(s.textures[slot]);
  r.vertexShader = Id(s.vertexShader);
  r.pixelShader = Id(s.pixelShader);
  r.declaration = Id(s.declaration);
  r.indices = Id(s.indices);
  for (u32 i = 0; i < kStreamCount; ++i) {
    const StreamBinding& stream = s.streams[i];
    r.streams[i] = {Id(stream.buffer), stream.offset, stream.stride, stream.frequency};
  }
  // Constants are copied by value, so later changes to the registers do not alter this record.
  std::memcpy(r.vsFloat, s.vsFloat, sizeof r.vsFloat);
  std::memcpy(r.vsBool, s.vsBool, sizeof r.vsBool);
  std::memcpy(r.vsInt, s.vsInt, sizeof r.vsInt);
  std::memcpy(r.psFloat, s.psFloat, sizeof r.psFloat);
  std::memcpy(r.psBool, s.psBool, sizeof r.psBool);
  std::memcpy(r.psInt, s.psInt, sizeof r.psInt);
  r.viewport = s.viewport;
  r.scissor = s.scissor;
  for (u32 i = 0; i < kMaxRenderTargets; ++i) r.targets[i] = Id(s.targets[i]);
  r.depthStencil = Id(s.depthStencil);
  std::memcpy(r.clipPlanes, s.clipPlanes, sizeof r.clipPlanes);
  r.userStride = call.userStride;
  if (call.userData != nullptr) {
    // The memory belongs to the application, so the record keeps its own copy: 9 vertices of
    // stride 24 take 216 bytes.
    r.userVertices.assign(call.userData, call.userData + static_cast<size_t>(call.vertexCount) * call.userStride);
  }
  r.shaded = std::move(shaded);
}

}  // namespace gfx::detail
