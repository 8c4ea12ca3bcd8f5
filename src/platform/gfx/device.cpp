// The device's life: creation, counts, the swap chain, the default state,
// device loss and reset, scenes and Present.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/gfx/device_impl.h"
#include "platform/sys/locks.h"
#include "platform/window/window.h"

namespace gfx::detail {

// Carries a device from creation through scenes, presents, loss and reset to its deletion.
// Initialise checks the parameters, builds the swap chain and sets the default state; Reset tears
// the old chain down and repeats those steps. Entry points take a CallGuard, and helpers such as
// ReleasePublic, Destroy and ReleaseSwapChain rely on the guard of their caller. Objects live by
// two counts, public references and bindings, and a device released while objects are still held
// stays until the last of them is gone. Present copies the back buffer into a packed image, which
// then goes to the PNG files, the window and the list of presented images.
void SetLastReleaseCensus(const Census& census);  // config.cpp

namespace {

// Numbers of the PNG files of the process (several devices may dump into one
// folder).
std::atomic<u32> g_PngNumber{0};

// Render states are stored as u32, so float states hold the bit pattern: 1.0f becomes 0x3F800000.
u32 u32_Bits(f32 value) { return std::bit_cast<u32>(value); }

bool b_IsBackBufferFormat(Format format) {
  return format == Format::X8R8G8B8 || format == Format::A8R8G8B8 || format == Format::R5G6B5 ||
         format == Format::A2R10G10B10;
}

}  // namespace

// ---- Calls from one thread at a time ----

DeviceImpl::CallGuard::CallGuard(DeviceImpl& device) : m_Device(device) {
  // A multithreaded device serialises its calls with m_Mutex. The depth is raised only once the
  // lock is held, so it needs no atomic.
  if ((device.mu32_Behaviour & Behaviour::Multithreaded) != 0) {
    device.m_Mutex.Enter();
    ++device.mu32_GuardDepth;
    return;
  }
  ++device.mu32_GuardDepth;
#ifndef NDEBUG
  const u32 self = sys::u32_CurrentThreadId();
  u32 expected = 0;
  // 0 means that no thread is inside. When the exchange fails, expected receives the present
  // caller: thread 7 entering again finds 7, its own id, and goes on, while thread 9 finds 7 and
  // aborts. This needs thread ids other than 0.
  if (!device.mu32_Caller.compare_exchange_strong(expected, self, std::memory_order_acquire) && expected != self) {
    std::fprintf(stderr, "gfx: two threads call a device created without the multithreaded flag\n");
    std::abort();
  }
  ++device.mu32_CallDepth;
#endif
}

DeviceImpl::CallGuard::~CallGuard() {
  // Lowered before Leave, while the lock still protects it.
  --m_Device.mu32_GuardDepth;
  if ((m_Device.mu32_Behaviour & Behaviour::Multithreaded) != 0) {
    m_Device.m_Mutex.Leave();
    return;
  }
#ifndef NDEBUG
  // Only the outermost guard gives the device free: leaving a nested call takes the depth from 2
  // to 1 and keeps the caller's id.
  if (--m_Device.mu32_CallDepth == 0) m_Device.mu32_Caller.store(0, std::memory_order_release);
#endif
}

// ---- Creation and counts ----

namespace {

// Devices that exist (a device deletes itself at its last Release).
std::mutex g_DevicesMutex;
// Callers hold g_DevicesMutex.
std::set<const DeviceImpl*>& LiveDevices() {
  static std::set<const DeviceImpl*> devices;
  return devices;
}

}  // namespace

DeviceImpl::DeviceImpl(const DeviceConfig& config, u32 behaviour)
    : m_Config(config),
      mu32_Behaviour(behaviour),
      m_Backend(config.backend == BackendKind::Soft ? NewSoftBackend(*this) : NewNullBackend()),
      me_Trace(config.trace) {
  {
    std::lock_guard<std::mutex> lock(g_DevicesMutex);
    LiveDevices().insert(this);
  }
  if (!config.capturePath.empty()) m_Capture = CaptureWriter::Open(config.capturePath);
}

DeviceImpl::~DeviceImpl() {
  std::lock_guard<std::mutex> lock(g_DevicesMutex);
  LiveDevices().erase(this);
}

// The pointer is only compared and not followed, so it may belong to a device that is already
// deleted.
bool DeviceImpl::b_Alive(const DeviceImpl* device) {
  std::lock_guard<std::mutex> lock(g_DevicesMutex);
  return LiveDevices().count(device) != 0;
}

Result DeviceImpl::Initialise(const PresentParameters& parameters) {
  CallGuard guard(*this);
  // The check fills in zero sizes, an unknown format and a zero buffer count, so it works on a
  // copy and the caller's structure stays as it was.
  PresentParameters checked = parameters;
  Result result = CheckPresentParameters(&checked);
  if (Succeeded(result)) {
    m_Parameters = checked;
    result = BuildSwapChain();
  }
  if (Succeeded(result)) SetDefaultState();
  // The constructor could not open the file. The device works without it, so this is a warning and
  // creation does not fail.
  if (!m_Config.capturePath.empty() && m_Capture == nullptr) {
    Warn(Op::CreateDevice, "cannot write the capture file %s", m_Config.capturePath.c_str());
  }
  // The completed parameters are captured, not the ones passed in, and they are handed over before
  // Done, the order Reset and Present also keep.
  if (Succeeded(result)) CaptureBytes(&checked, sizeof checked);
  return Done(Op::CreateDevice, result,
              {mu32_Behaviour, checked.BackBufferWidth, checked.BackBufferHeight,
               static_cast<u32>(checked.BackBufferFormat), checked.hDeviceWindow});
}

u32 DeviceImpl::AddRef() {
  CallGuard guard(*this);
  // A released device may still exist because objects are held. It answers 0 and cannot be brought
  // back to life.
  if (mb_Released) return 0;
  ++mu32_PublicRefs;
  Done(Op::AddRef, Ok, {0, mu32_PublicRefs});
  return mu32_PublicRefs;
}

u32 DeviceImpl::Release() {
  bool destroy = false;
  u32 left = 0;
  {
    // The guard needs its own scope: its destructor touches the device, so it must have run before
    // delete this.
    CallGuard guard(*this);
    if (mb_Released) return 0;
    left = --mu32_PublicRefs;
    Done(Op::Release, Ok, {0, left});
    // Ends the capture after Done, so the last Release comes before the end record.
    if (left == 0 && m_Capture != nullptr) m_Capture->End();
    if (left == 0) {
      // Queued work finishes first. Unbinding before ReleaseSwapChain lets the surfaces reach zero
      // counts and be destroyed, and the census after both no longer counts what only the device
      // was holding.
      Flush();
      UnbindAll();
      ReleaseSwapChain();
      TakeReleaseCensus();
      mb_Released = true;
      // With objects left, the device stays for their sake, and u32_ObjectRelease deletes it after
      // the last one.
      destroy = m_Objects.empty();
    }
  }
  if (destroy) delete this;
  return left;
}

void DeviceImpl::TakeReleaseCensus() {
  const Census left = census();
  // Stored even when nothing is left, so the result of an earlier device does not linger.
  SetLastReleaseCensus(left);
  if (left.total == 0) return;
  std::string ids;
  for (u32 id : left.ids) ids += " " + std::to_string(id);
  Error(Op::Release, "device released while the application holds %u objects:%s", left.total, ids.c_str());
}

u32 u32_ObjectAddRef(ObjectBase& object) {
  DeviceImpl& device = *object.mpo_Device;
  DeviceImpl::CallGuard guard(device);
  const u32 count = device.AddPublic(object);
  device.Done(Op::AddRef, Ok, {object.mu32_Id, count});
  return count;
}

u32 u32_ObjectRelease(ObjectBase& object) {
  // Device and id are copied first because ReleasePublic may delete the object.
  DeviceImpl* device = object.mpo_Device;
  const u32 id = object.mu32_Id;
  u32 left = 0;
  bool destroyDevice = false;
  {
    DeviceImpl::CallGuard guard(*device);
    left = device->ReleasePublic(object);  // may delete the object
    device->Done(Op::Release, Ok, {id, left});
    // Decided under the guard but carried out after it, since the guard still uses the device when
    // it ends.
    destroyDevice = device->b_Released() && device->b_NoObjects();
  }
  if (destroyDevice) delete device;
  return left;
}

// The count belongs to the owner, so objects with the same owner share one count, and a reference
// to one of them keeps the owner alive.
u32 DeviceImpl::AddPublic(ObjectBase& object) { return ++object.Owner().mu32_PublicRefs; }

u32 DeviceImpl::ReleasePublic(ObjectBase& object) {
  ObjectBase& owner = object.Owner();
  // Without this test one Release too many would wrap the count from 0 to 4294967295, and the
  // object would never be destroyed.
  if (owner.mu32_PublicRefs == 0) {
    Error(Op::Release, "object %u released more often than it was referenced", object.mu32_Id);
    return 0;
  }
  const u32 left = --owner.mu32_PublicRefs;
  // An object the application has let go stays while it is bound, and a swap chain surface stays
  // until ReleaseSwapChain clears its flag.
  if (left == 0 && owner.mu32_BindRefs == 0 && !owner.mb_SwapChain) Destroy(owner);
  return left;
}

void DeviceImpl::Destroy(ObjectBase& object) {
  // Queued pixel work may still use the object.
  Flush();
  m_Textures.Forget(object.mu32_Id);
  m_ById.erase(object.mu32_Id);
  if (object.mpo_Texture != nullptr) {
    // The surfaces of a texture have ids of their own in m_ById, which would point to freed memory
    // once the texture is deleted.
    for (const auto& surface : object.mpo_Texture->surfaces) m_ById.erase(surface->mu32_Id);
  }
  // The last object takes the freed place: the list is in no order.
  ObjectBase* last = m_Objects.back();
  // With slots A, B, C, destroying A moves C to slot 0, and C's mu_Slot must follow or its own
  // removal would hit the wrong entry. If the object is itself the last, it is written onto itself
  // and then popped.
  m_Objects[object.mu_Slot] = last;
  last->mu_Slot = object.mu_Slot;
  m_Objects.pop_back();
  delete &object;
}

// Null comes back for a null pointer as well as for an object of another device or implementation,
// so a caller that accepts null must test its argument separately.
ObjectBase* DeviceImpl::po_Base(const Object* object) {
  if (object == nullptr) return nullptr;
  auto* base = dynamic_cast<const ObjectBase*>(object);
  if (base == nullptr || base->mpo_Device != this) return nullptr;
  return const_cast<ObjectBase*>(base);
}

// ---- Swap chain and defaults ----

Result DeviceImpl::CheckPresentParameters(PresentParameters* p) {
  if (p->hDeviceWindow == 0) return InvalidCall;
  // Only a missing dimension is replaced: width 0 with height 600 keeps the 600. A client area of
  // size 0 counts as 1. Full screen gets no such help and is refused below.
  if (p->Windowed != 0 && (p->BackBufferWidth == 0 || p->BackBufferHeight == 0)) {
    // Zero sizes take the window's client size.
    wnd::Window* window = wnd::po_WindowFromId(p->hDeviceWindow);
    if (window == nullptr) return InvalidCall;
    i32 width = 0, height = 0;
    window->GetClientSize(&width, &height);
    if (p->BackBufferWidth == 0) p->BackBufferWidth = static_cast<u32>(std::max(width, 1));
    if (p->BackBufferHeight == 0) p->BackBufferHeight = static_cast<u32>(std::max(height, 1));
  }
  if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > 16384 ||
      p->BackBufferHeight > 16384) {
    return InvalidCall;
  }
  // Has to come before the format test, which refuses Unknown. Full screen must name its format.
  if (p->BackBufferFormat == Format::Unknown && p->Windowed != 0) p->BackBufferFormat = Format::X8R8G8B8;
  if (!b_IsBackBufferFormat(p->BackBufferFormat)) return InvalidCall;
  // Zero means one buffer. Set before the Copy test below, so Copy with a count of 0 is accepted.
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  if (p->BackBufferCount > 3) return InvalidCall;
  if (p->MultiSampleType != MultiSample::None || p->MultiSampleQuality != 0) return InvalidCall;
  if (p->SwapEffect < SwapEffect::Discard || p->SwapEffect > SwapEffect::Copy) return InvalidCall;
  if (p->SwapEffect == SwapEffect::Copy && p->BackBufferCount != 1) return InvalidCall;
  if (p->EnableAutoDepthStencil != 0 && p->AutoDepthStencilFormat != Format::D24S8 &&
      p->AutoDepthStencilFormat != Format::D16) {
    return InvalidCall;
  }
  const u32 interval = p->PresentationInterval;
  if (p->Windowed != 0) {
    if (p->FullScreen_RefreshRateInHz != 0) return InvalidCall;
    if (interval != Interval::Default && interval != Interval::One && interval != Interval::Immediate) {
      return InvalidCall;
    }
    return Ok;
  }
  // Interval::Two is accepted in full screen only.
  if (interval != Interval::Default && interval != Interval::One && interval != Interval::Two &&
      interval != Interval::Immediate) {
    return InvalidCall;
  }
  // A full-screen size must match a configured mode exactly, and a refresh rate of 0 matches any.
  // With the default modes 1024x768 passes at 0 or 60 Hz but not at 75.
  for (const DisplayMode& mode : m_Config.modes) {
    if (mode.Width == p->BackBufferWidth && mode.Height == p->BackBufferHeight &&
        (p->FullScreen_RefreshRateInHz == 0 || p->FullScreen_RefreshRateInHz == mode.RefreshRate)) {
      return Ok;
    }
  }
  return InvalidCall;
}

Result DeviceImpl::BuildSwapChain() {
  const PresentParameters& p = m_Parameters;
  constexpr u32 kLockableBackBuffer = 1;
  for (u32 i = 0; i < p.BackBufferCount; ++i) {
    SurfaceImpl* surface = nullptr;
    const Result result = NewSurface(p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat, Usage::RenderTarget,
                                     Pool::Default, (p.Flags & kLockableBackBuffer) != 0, &surface);
    if (Failed(result)) return result;
    // The application holds no reference until it asks for one, so the public count is 0, and this
    // flag keeps ReleasePublic from destroying the surface when the count returns to 0.
    surface->mb_SwapChain = true;
    surface->mu32_PublicRefs = 0;
    m_BackBuffers.push_back(surface);
  }
  if (p.EnableAutoDepthStencil != 0) {
    const Result result = NewSurface(p.BackBufferWidth, p.BackBufferHeight, p.AutoDepthStencilFormat,
                                     Usage::DepthStencil, Pool::Default, false, &mpo_AutoDepth);
    if (Failed(result)) return result;
    mpo_AutoDepth->mb_SwapChain = true;
    mpo_AutoDepth->mu32_PublicRefs = 0;
  }
  return Ok;
}

void DeviceImpl::ReleaseSwapChain() {
  // Works on a copy and clears the members first, so that no member still points to a surface
  // while it is being destroyed.
  std::vector<SurfaceImpl*> chain = m_BackBuffers;
  if (mpo_AutoDepth != nullptr) chain.push_back(mpo_AutoDepth);
  m_BackBuffers.clear();
  mpo_AutoDepth = nullptr;
  for (SurfaceImpl* surface : chain) {
    // A surface that is still referenced or bound becomes an ordinary object, and its last public
    // Release can then destroy it.
    surface->mb_SwapChain = false;
    if (surface->mu32_PublicRefs == 0 && surface->mu32_BindRefs == 0) Destroy(*surface);
  }
}

void DeviceImpl::UnbindAll() {
  for (ObjectBase*& texture : m_State.textures) BindObject(texture, nullptr);
  for (SurfaceImpl*& target : m_State.targets) Bind(target, static_cast<SurfaceImpl*>(nullptr));
  Bind(m_State.depthStencil, static_cast<SurfaceImpl*>(nullptr));
  Bind(m_State.declaration, static_cast<DeclarationImpl*>(nullptr));
  Bind(m_State.vertexShader, static_cast<VertexShaderImpl*>(nullptr));
  Bind(m_State.pixelShader, static_cast<PixelShaderImpl*>(nullptr));
  for (StreamBinding& stream : m_State.streams) Bind(stream.buffer, static_cast<VertexBufferImpl*>(nullptr));
  Bind(m_State.indices, static_cast<IndexBufferImpl*>(nullptr));
}

void DeviceImpl::SetDefaultState() {
  // Must come first: the streams are overwritten below by plain assignment, which would lose bound
  // buffers without giving back their binding counts.
  UnbindAll();
  DeviceState& s = m_State;
  std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
  auto rs = [&s](RS state, u32 value) { s.renderStates[static_cast<u32>(state)] = value; };
  // Depth testing starts on only with an automatic depth surface, so BuildSwapChain has to run
  // before this function.
  rs(RS::ZEnable, mpo_AutoDepth != nullptr ? 1 : 0);
  rs(RS::FillMode, Fill::Solid);
  rs(RS::ZWriteEnable, 1);
  rs(RS::SrcBlend, Blend::One);
  rs(RS::DestBlend, Blend::Zero);
  rs(RS::CullMode, Cull::CCW);
  rs(RS::ZFunc, Cmp::LessEqual);
  rs(RS::AlphaFunc, Cmp::Always);
  rs(RS::FogTableMode, Fog::None);
  rs(RS::FogStart, u32_Bits(0.0f));
  rs(RS::FogEnd, u32_Bits(1.0f));
  rs(RS::FogDensity, u32_Bits(1.0f));
  for (RS state : {RS::StencilFail, RS::StencilZFail, RS::StencilPass, RS::CCW_StencilFail, RS::CCW_StencilZFail,
                   RS::CCW_StencilPass}) {
    rs(state, StencilOp::Keep);
  }
  rs(RS::StencilFunc, Cmp::Always);
  rs(RS::CCW_StencilFunc, Cmp::Always);
  rs(RS::StencilMask, 0xFFFFFFFFu);
  rs(RS::StencilWriteMask, 0xFFFFFFFFu);
  rs(RS::PointSize, u32_Bits(1.0f));
  for (RS state : {RS::ColorWriteEnable, RS::ColorWriteEnable1, RS::ColorWriteEnable2, RS::ColorWriteEnable3}) {
    rs(state, 0xF);
  }
  rs(RS::BlendOp, BlendOp::Add);
  rs(RS::BlendOpAlpha, BlendOp::Add);
  rs(RS::BlendFactor, 0xFFFFFFFFu);
  rs(RS::SrcBlendAlpha, Blend::One);
  rs(RS::DestBlendAlpha, Blend::Zero);
  for (u32 slot = 0; slot < kSamplerSlots; ++slot) {
    u32* sampler = s.samplerStates[slot];
    std::fill(sampler, sampler + kSamplerStateLimit, 0u);
    sampler[static_cast<u32>(SS::AddressU)] = TexAddress::Wrap;
    sampler[static_cast<u32>(SS::AddressV)] = TexAddress::Wrap;
    sampler[static_cast<u32>(SS::AddressW)] = TexAddress::Wrap;
    sampler[static_cast<u32>(SS::MagFilter)] = TexFilter::Point;
    sampler[static_cast<u32>(SS::MinFilter)] = TexFilter::Point;
    sampler[static_cast<u32>(SS::MipFilter)] = TexFilter::None;
    sampler[static_cast<u32>(SS::MaxAnisotropy)] = 1;
  }
  for (auto& plane : s.clipPlanes) std::fill(std::begin(plane), std::end(plane), 0.0f);
  for (StreamBinding& stream : s.streams) stream = StreamBinding{};
  // Fills the two-dimensional array as one flat run; the total size divided by the size of one
  // float gives the number of elements in all rows.
  std::fill(&s.vsFloat[0][0], &s.vsFloat[0][0] + sizeof s.vsFloat / sizeof(f32), 0.0f);
  std::fill(&s.psFloat[0][0], &s.psFloat[0][0] + sizeof s.psFloat / sizeof(f32), 0.0f);
  std::fill(std::begin(s.vsBool), std::end(s.vsBool), 0);
  std::fill(std::begin(s.psBool), std::end(s.psBool), 0);
  std::fill(&s.vsInt[0][0], &s.vsInt[0][0] + sizeof s.vsInt / sizeof(i32), 0);
  std::fill(&s.psInt[0][0], &s.psInt[0][0] + sizeof s.psInt / sizeof(i32), 0);
  if (!m_BackBuffers.empty()) Bind(s.targets[0], m_BackBuffers[0]);
  Bind(s.depthStencil, mpo_AutoDepth);
  ResetTargetRectangles();
}

// ---- Loss and reset ----

void DeviceImpl::loseDevice() {
  CallGuard guard(*this);
  // Only the state changes here. The application learns of it from its next Present or
  // TestCooperativeLevel.
  me_Health = Health::Lost;
}

Result DeviceImpl::TestCooperativeLevel() {
  CallGuard guard(*this);
  Result result = Ok;
  std::deque<Result>& script = m_Config.faults.cooperativeLevel;
  // Scripted answers come before the real state, one per call. Lost and not-reset answers also set
  // the health, while any other answer leaves it alone.
  if (!script.empty()) {
    result = script.front();
    script.pop_front();
    if (result == DeviceLost) me_Health = Health::Lost;
    if (result == DeviceNotReset) me_Health = Health::NotReset;
  } else if (me_Health == Health::Lost) {
    // A lost device says so once, then can be reset.
    result = DeviceLost;
    me_Health = Health::NotReset;
  } else if (me_Health == Health::NotReset) {
    result = DeviceNotReset;
  }
  return Done(Op::TestCooperativeLevel, result);
}

Result DeviceImpl::Reset(PresentParameters* parameters) {
  CallGuard guard(*this);
  if (parameters == nullptr) return Done(Op::Reset, InvalidCall);
  const auto done = [&](Result result) {
    return Done(
        Op::Reset, result,
        {parameters->BackBufferWidth, parameters->BackBufferHeight, static_cast<u32>(parameters->BackBufferFormat)});
  };
  // This reports the effects but does not refuse the Reset.
  if (const i32 ready = mi32_ReadyEffects.load(); ready > 0)
    Error(Op::Reset, "Reset while %d effects were not told OnLostDevice", ready);
  Flush();
  // Everything in the default pool, every extra reference to the swap chain
  // and every query must be gone.
  std::vector<u32> heldIds;
  for (const ObjectBase* object : m_Objects) {
    const bool defaultPool = object->mb_HasPool && object->me_Pool == Pool::Default;
    // Only public references block a Reset. Objects that are merely bound do not, because
    // UnbindAll lets them go below.
    if (object->mu32_PublicRefs > 0 && (defaultPool || object->me_Kind == ObjectKind::Query))
      heldIds.push_back(object->mu32_Id);
  }
  // Destroy moves objects between slots, so the ids are sorted to give the message a steady order.
  std::sort(heldIds.begin(), heldIds.end());
  std::string held;
  for (u32 id : heldIds) held += " " + std::to_string(id);
  const u32 heldCount = static_cast<u32>(heldIds.size());
  if (heldCount > 0) {
    Warn(Op::Reset, "Reset refused: %u default-pool objects or queries still held:%s", heldCount, held.c_str());
    return done(InvalidCall);
  }
  PresentParameters checked = *parameters;
  // Window 0 keeps the present window, and must be replaced before the check, which refuses 0.
  if (checked.hDeviceWindow == 0) checked.hDeviceWindow = m_Parameters.hDeviceWindow;
  if (Failed(CheckPresentParameters(&checked))) return done(InvalidCall);
  // TestCooperativeLevel has to report the loss first and move the health to NotReset; until then
  // Reset answers DeviceLost.
  if (me_Health == Health::Lost) return done(DeviceLost);
  Result result = Ok;
  std::deque<Result>& script = m_Config.faults.reset;
  // A scripted Ok uses up its entry and lets the real reset go on.
  if (!script.empty()) {
    result = script.front();
    script.pop_front();
  }
  if (result != Ok) {
    me_Health = Health::NotReset;
    return done(result);
  }
  // Every refusal above leaves the swap chain and the bindings untouched; from here on the old
  // ones are gone. Unbinding comes first so that ReleaseSwapChain finds no binding counts on its
  // surfaces.
  UnbindAll();
  ReleaseSwapChain();
  m_Parameters = checked;
  // A Reset within a scene ends that scene, so the next BeginScene is accepted.
  mb_InScene = false;
  result = BuildSwapChain();
  if (Failed(result)) {
    // Present refuses in this state before it reaches m_BackBuffers[0], which may not exist after
    // a failed build.
    me_Health = Health::NotReset;
    return done(result);
  }
  SetDefaultState();
  me_Health = Health::Operational;
  *parameters = checked;
  CaptureBytes(&checked, sizeof checked);
  return done(Ok);
}

// ---- Frame ----

Result DeviceImpl::BeginScene() {
  CallGuard guard(*this);
  // Scenes do not nest; a second BeginScene is refused and the open scene goes on.
  if (mb_InScene) return Done(Op::BeginScene, InvalidCall);
  mb_InScene = true;
  return Done(Op::BeginScene, Ok);
}

Result DeviceImpl::EndScene() {
  CallGuard guard(*this);
  if (!mb_InScene) return Done(Op::EndScene, InvalidCall);
  mb_InScene = false;
  return Done(Op::EndScene, Ok);
}

Result DeviceImpl::GetBackBuffer(u32 swapChain, u32 backBuffer, u32 type, Surface** surface) {
  CallGuard guard(*this);
  if (surface == nullptr || swapChain != 0 || type != 0 || backBuffer >= m_BackBuffers.size()) {
    return Done(Op::GetBackBuffer, InvalidCall, {swapChain, backBuffer});
  }
  SurfaceImpl* found = m_BackBuffers[backBuffer];
  // The caller receives a reference and must release it. AddPublic raises the count without
  // reporting an AddRef operation of its own.
  AddPublic(*found);
  *surface = found;
  return Done(Op::GetBackBuffer, Ok, {swapChain, backBuffer, found->mu32_Id});
}

Result DeviceImpl::GetDepthStencilSurface(Surface** surface) {
  CallGuard guard(*this);
  if (surface == nullptr) return Done(Op::GetDepthStencilSurface, InvalidCall);
  *surface = nullptr;
  // This is the surface bound now, which need not be the automatic one. With none bound the answer
  // is NotFound and *surface stays null.
  SurfaceImpl* found = m_State.depthStencil;
  if (found == nullptr) return Done(Op::GetDepthStencilSurface, NotFound);
  AddPublic(*found);
  *surface = found;
  return Done(Op::GetDepthStencilSurface, Ok, {found->mu32_Id});
}

Result DeviceImpl::Present(const Rect* sourceRect, const Rect* destRect, u32 destWindow, const void* dirtyRegion) {
  CallGuard guard(*this);
  // Refused calls count too: if the second Present fails, the next one is number 3. lostAtPresent
  // and screenshotFrame are compared with this number.
  const u32 number = ++mu32_Presents;
  const u32 window = destWindow != 0 ? destWindow : m_Parameters.hDeviceWindow;
  const auto done = [&](Result result) { return Done(Op::Present, result, {number, window}); };
  if (dirtyRegion != nullptr) return done(InvalidCall);
  if (me_Health != Health::Operational) return done(DeviceLost);
  if (m_Config.faults.lostAtPresent == number) {
    me_Health = Health::Lost;
    return done(DeviceLost);
  }
  SurfaceImpl& back = *m_BackBuffers[0];
  const LevelLayout& layout = back.Layout();
  const Rect whole{0, 0, static_cast<i32>(layout.width), static_cast<i32>(layout.height)};
  const Rect source = sourceRect != nullptr ? *sourceRect : whole;
  // The source must be non-empty and lie inside the back buffer, since the copy below does no
  // clipping.
  if (source.left < 0 || source.top < 0 || source.left >= source.right || source.top >= source.bottom ||
      source.right > whole.right || source.bottom > whole.bottom) {
    return done(InvalidCall);
  }
  const i32 width = source.right - source.left;
  const i32 height = source.bottom - source.top;
  Rect dest{0, 0, width, height};
  // Without a rectangle the image goes to the window's top left corner. The size test uses i64
  // because right 2147483647 minus left -1 does not fit in an i32.
  if (destRect != nullptr) {
    dest = *destRect;
    // No scaling.
    if (i64{dest.right} - dest.left != width || i64{dest.bottom} - dest.top != height) return done(InvalidCall);
  }
  // Queued drawing must reach the back buffer before its bytes are read.
  Flush();
  PresentedImage image;
  image.width = static_cast<u32>(width);
  image.height = static_cast<u32>(height);
  image.presentNumber = number;
  // The window's previous image gives its storage to this one.
  if (const auto previous = m_Presented.find(window); previous != m_Presented.end()) {
    image.pixels = std::move(previous->second.pixels);
  }
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const Format format = back.Storage().e_Stored();
  const u32 pixelBytes = u32_PixelBytes(format);
  const u8* data = back.p_Data();
  for (i32 y = 0; y < height; ++y) {
    // Source rows are pitch bytes apart, while the image is packed. With a pitch of 2560, 4-byte
    // pixels, top 2 and left 10, the first row starts at 2 * 2560 + 10 * 4 = 5160.
    const u8* row =
        data + static_cast<size_t>(source.top + y) * layout.pitch + static_cast<size_t>(source.left) * pixelBytes;
    u32* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    // The 32-bit formats are stored as the image's own words (decoding and
    // encoding 8-bit channels gives them back unchanged).
    if (format == Format::A8R8G8B8) {
      std::memcpy(out, row, static_cast<size_t>(width) * 4);
    } else if (format == Format::X8R8G8B8) {
      std::memcpy(out, row, static_cast<size_t>(width) * 4);
      // The top byte of X8R8G8B8 carries no alpha, so it is made opaque: 0x00123456 becomes
      // 0xFF123456.
      for (i32 x = 0; x < width; ++x) out[x] |= 0xFF000000u;
    } else {
      for (i32 x = 0; x < width; ++x) {
        out[x] = u32_D3DFromColour(DecodeColour(format, row + static_cast<size_t>(x) * pixelBytes));
      }
    }
  }
  if (!m_Config.dumpFolder.empty()) {
    char name[32];
    // fetch_add returns the old number, so the first file is frame_000001.png. Numbers count the
    // dumps of the whole process and can differ from this device's present number.
    std::snprintf(name, sizeof name, "/frame_%06u.png", g_PngNumber.fetch_add(1, std::memory_order_relaxed) + 1);
    const std::string path = m_Config.dumpFolder + name;
    if (!b_WritePng(path, image)) Warn(Op::Present, "cannot write %s", path.c_str());
  }
  if (!m_Config.screenshotPath.empty() && number == m_Config.screenshotFrame &&
      !b_WritePng(m_Config.screenshotPath, image))
    Warn(Op::Present, "cannot write %s", m_Config.screenshotPath.c_str());
  // The window and the files use the image before the next line moves it into m_Presented.
  if (m_Config.windowSink) b_PresentToWindow(window, dest.left, dest.top, image);
  m_Presented[window] = std::move(image);
  if (m_Capture != nullptr) {
    // Which rectangles were given, both rectangles, the window asked for.
    const u32 given = (sourceRect != nullptr ? 1u : 0u) | (destRect != nullptr ? 2u : 0u);
    // Both rectangles are written even when none was passed, so these bits are needed to tell: 3
    // means that both were given, 0 that neither was.
    CaptureU32(given);
    CaptureBytes(&source, sizeof source);
    CaptureBytes(&dest, sizeof dest);
    CaptureU32(destWindow);
  }
  const Result result = done(Ok);
  // Comes after Done, so that the record of this Present is flushed as well.
  if (m_Capture != nullptr) m_Capture->Flush();
  return result;
}

}  // namespace gfx::detail
