/*
 * Manages the lifetime of device objects behind reference-counted wrappers. A stream declaration
 * collects attributes, and building it either shares a device declaration found through a
 * CRC-keyed cache or creates a new one. Vertex and index buffers translate engine flags into
 * device usage, pool and lock flags. Dynamic buffers register with the driver, which can then
 * release and restore them around a device reset; the stored flags and sizes are what re-creation
 * works from.
 */
#include "driver/grd_resource.h"

#include <cstring>

#include "base/containers/too_hash.h"
#include "driver/grd_driver.h"
#include "math/math_numeric_utils.h"
#include "platform/sys/checked.h"

// The object must come from new, and the caller must not touch it after giving up its reference,
// as this may have deleted it.
void GRD_Resource::Release() {
  if (--mu32_RefCount == 0) delete this;
}

// ---- Stream attributes ----

u8 GRD_u8_DeclTypeToDevice(u32 type) {
  using namespace gfx::DeclType;
  static constexpr u8 kTypes[14] = {Unused, Float1,  Float2, Float3,  Float4,  D3DColor,  UByte4N,
                                    UByte4, Short2,  Short4, Short2N, Short4N, Float16_2, Float16_4};
  // The bound keeps an unknown code from reading past the table: 3 gives Float3, 14 gives Unused.
  return type < 14 ? kTypes[type] : Unused;
}

u8 GRD_u8_DeclUsageToDevice(u32 usage) {
  using namespace gfx::DeclUsage;
  static constexpr u8 kUsages[15] = {TessFactor, Position, BlendWeight, BlendIndices, Normal, PSize, TexCoord, Tangent,
                                     Binormal,   TessFactor, PositionT, Color,        Fog,    Depth, Sample};
  // The same guard as for types: 5 gives PSize, 15 falls back to TessFactor.
  return usage < 15 ? kUsages[usage] : TessFactor;
}

GRD_StreamAttribute::GRD_StreamAttribute(u32 stream, u32 offset, u32 type, u32 usage, u32 usageIndex)
    : u16_Stream(static_cast<u16>(stream)),
      u16_Offset(static_cast<u16>(offset & 0xFF)),
      u8_Type(GRD_u8_DeclTypeToDevice(type)),
      u8_Method(gfx::DeclMethod::Default),
      u8_Usage(GRD_u8_DeclUsageToDevice(usage)),
      u8_UsageIndex(static_cast<u8>(usageIndex)) {
  // The element keeps 8 bits of offset; no vertex layout of the engine is
  // wider, so a larger offset is a caller's fault.
  if (ZEM_CHECKED && offset > 255) sys::Fatal("GRD_StreamAttribute: offset above 255");
}

// ---- Declaration cache ----

namespace {

// Key: CRC-32 of the attribute list; value: the declaration that made the
// cached device declaration (its attributes are compared on a hit).
constexpr u32 kDeclEmptyKey = 0xFFFFFFFFu;
// The cache holds plain pointers without a reference, so a declaration has to take its entry out
// before it dies.
TOOhash<u32, const GRD_StreamDecl_DX9*, 4>* gpo_DeclCache = nullptr;

// A byte compare is enough because the attribute struct is 8 bytes of plain integers with no
// padding. Both lists already carry their end element when they get here.
bool SameAttributes(const GRD_StreamDecl_Base& a, const GRD_StreamDecl_Base& b) {
  return a.u32_GetAttributeCount() == b.u32_GetAttributeCount() &&
         std::memcmp(a.pt_GetAttributes(), b.pt_GetAttributes(), a.u32_GetAttributeCount() * sizeof(GRD_StreamAttribute)) == 0;
}

}  // namespace

u32 GRD_b_CreateDeclarationCache() {
  if (gpo_DeclCache != nullptr) return 1;
  auto* cache = new TOOhash<u32, const GRD_StreamDecl_DX9*, 4>();
  if (!cache->Create(6, kDeclEmptyKey)) {
    delete cache;
    return 0;
  }
  // Published only once its table exists, so the other functions need no check beyond null.
  gpo_DeclCache = cache;
  return 1;
}

void GRD_DestroyDeclarationCache() {
  delete gpo_DeclCache;
  // Declarations may outlive the cache; the null pointer makes their destructors skip the lookup.
  gpo_DeclCache = nullptr;
}

u32 GRD_u32_GetDeclarationCacheCount() { return gpo_DeclCache != nullptr ? gpo_DeclCache->u32_GetCount() : 0; }

GRD_StreamDecl_DX9::~GRD_StreamDecl_DX9() {
  if (mpo_Declaration == nullptr) return;
  const GRD_StreamDecl_DX9* cached = nullptr;
  // The key alone isn't enough: a different list with the same CRC may own the entry. Comparing
  // device declarations leaves such an entry alone. A sharer that dies first also removes the
  // entry, and the next equal list then creates and caches its own.
  if (gpo_DeclCache != nullptr && gpo_DeclCache->bGetValue(mu32_Key, &cached) &&
      cached->po_GetDeclaration() == mpo_Declaration)
    gpo_DeclCache->bRemoveValue(mu32_Key);
  mpo_Declaration->Release();
}

gfx::VertexDeclaration* GRD_StreamDecl::Build() {
  // A failed build counts as built too: later calls return null without asking the device again.
  if (mb_Built) return mpo_Declaration;
  const u32 count = mo_Attributes.u32_GetCount();
  // The key is taken before the end element is added, so it covers just the caller's attributes:
  // three of them make 24 bytes.
  mu32_Key = MTH_u32_ComputeCRC32(mo_Attributes.p_GetArray(), static_cast<i32>(count * sizeof(GRD_StreamAttribute)));
  GRD_StreamAttribute end;
  end.u16_Stream = gfx::kDeclEnd.Stream;
  end.u8_Type = gfx::kDeclEnd.Type;
  // The device reads the array up to this terminator, as no element count is passed to it.
  // Attributes added after it would be ignored by the device.
  mo_Attributes.x_Add(end);
  mb_Built = 1;

  // A cached declaration is shared only when its attributes are the same:
  // two different lists with one CRC each get their own.
  const GRD_StreamDecl_DX9* cached = nullptr;
  if (gpo_DeclCache != nullptr && gpo_DeclCache->bGetValue(mu32_Key, &cached) && SameAttributes(*cached, *this)) {
    mpo_Declaration = cached->po_GetDeclaration();
    // Each declaration object owns one reference to the device declaration, which its destructor
    // releases; sharing therefore needs one more.
    mpo_Declaration->AddRef();
    return mpo_Declaration;
  }
  gfx::Device* device = GRD_po_GetDevice();
  gfx::VertexDeclaration* declaration = nullptr;
  if (device == nullptr ||
      gfx::Failed(device->CreateVertexDeclaration(reinterpret_cast<const gfx::VertexElement*>(mo_Attributes.p_GetArray()),
                                                  &declaration)))
    return nullptr;
  mpo_Declaration = declaration;
  // Added only when the key was free, so on a CRC collision the first list keeps the entry. The
  // empty key marks unused slots in the table and can't be stored.
  if (gpo_DeclCache != nullptr && cached == nullptr && mu32_Key != kDeclEmptyKey)
    gpo_DeclCache->bAddValue(mu32_Key, this);
  return mpo_Declaration;
}

// ---- Buffers ----

u32 GRD_u32_BufferLockFlags(u32 engineFlags, u32 bufferFlags) {
  u32 flags = gfx::Lock::NoSysLock;
  if (engineFlags & GRD_kLock_ReadOnly) flags |= gfx::Lock::ReadOnly;
  // Direct3D 9 accepts discard and no-overwrite only on dynamic buffers, so for a static buffer
  // these requests are dropped and an ordinary lock is made.
  if (bufferFlags & GRD_kBuffer_Dynamic) {
    if (engineFlags & GRD_kLock_Discard) flags |= gfx::Lock::Discard;
    if (engineFlags & GRD_kLock_NoOverwrite) flags |= gfx::Lock::NoOverwrite;
  }
  return flags;
}

namespace {

gfx::Pool BufferPool(u32 flags) {
  // Dynamic wins over system memory, because Direct3D 9 doesn't allow dynamic usage in the managed
  // pool. Default-pool objects must be released before a device reset, which is why dynamic
  // buffers register with the driver.
  if (flags & GRD_kBuffer_Dynamic) return gfx::Pool::Default;
  return (flags & GRD_kBuffer_SystemMem) ? gfx::Pool::SystemMem : gfx::Pool::Managed;
}

void Register(GRD_Resource* resource) {
  // Without a driver there is no list to join, and the buffer simply goes unregistered.
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->RegisterResource(resource);
}
void Unregister(GRD_Resource* resource) {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->UnregisterResource(resource);
}

}  // namespace

GRD_VertexBuffer_DX9_PC::GRD_VertexBuffer_DX9_PC(u32 size, u32 flags) {
  mu32_Size = size;
  mu32_Flags = flags;
  Create();
  // Registered even when creation failed; restoring tries again whenever the device object is
  // null.
  if (flags & GRD_kBuffer_Dynamic) Register(this);
}

GRD_VertexBuffer_DX9_PC::~GRD_VertexBuffer_DX9_PC() {
  // The driver has to drop its own mention of this buffer while the object is still whole, before
  // the device buffer goes.
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetVertexBuffer(this);
  ReleaseDeviceObject();
  if (mu32_Flags & GRD_kBuffer_Dynamic) Unregister(this);
}

void GRD_VertexBuffer_DX9_PC::Create() {
  u32 usage = 0;
  if (mu32_Flags & GRD_kBuffer_Dynamic) usage |= gfx::Usage::Dynamic;
  if (mu32_Flags & GRD_kBuffer_WriteOnly) usage |= gfx::Usage::WriteOnly;
  // Points takes precedence: with both flags set, the N-patches usage is not passed on.
  if (mu32_Flags & GRD_kBuffer_Points)
    usage |= gfx::Usage::Points;
  else if (mu32_Flags & GRD_kBuffer_NPatches)
    usage |= gfx::Usage::NPatches;
  gfx::Device* device = GRD_po_GetDevice();
  gfx::VertexBuffer* buffer = nullptr;
  if (device != nullptr && gfx::Failed(device->CreateVertexBuffer(mu32_Size, usage, 0, BufferPool(mu32_Flags), &buffer, nullptr)))
    buffer = nullptr;
  mpo_DeviceObject = buffer;
}

u32 GRD_VertexBuffer_DX9_PC::RestoreDeviceObject() {
  // Creates only when nothing is there, so restoring a live buffer keeps its contents. A buffer
  // made anew has to be filled again by its user.
  if (mpo_DeviceObject == nullptr) Create();
  mu32_Flags &= ~kFlag_Restored;
  return mpo_DeviceObject != nullptr;
}

void GRD_VertexBuffer_DX9_PC::ReleaseDeviceObject() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  // Null tells the restore step to create again, and keeps a second release from dropping a
  // reference twice.
  mpo_DeviceObject = nullptr;
}

u32 GRD_VertexBuffer::b_Lock(void** data, u32 offset, u32 size, u32 lockFlags) {
  *data = nullptr;
  // A write-only buffer can't be read back, so the read-only request is removed before the flags
  // are translated.
  if (mu32_Flags & GRD_kBuffer_WriteOnly) lockFlags &= ~GRD_kLock_ReadOnly;
  gfx::VertexBuffer* buffer = po_GetBuffer();
  if (buffer == nullptr || gfx::Failed(buffer->Lock(offset, size, data, GRD_u32_BufferLockFlags(lockFlags, mu32_Flags)))) {
    *data = nullptr;
    return 0;
  }
  mu32_Flags |= kFlag_Locked;
  return 1;
}

void GRD_VertexBuffer::Unlock() {
  if (gfx::VertexBuffer* buffer = po_GetBuffer()) buffer->Unlock();
  // The flag is cleared even if the device buffer has gone in the meantime.
  mu32_Flags &= ~kFlag_Locked;
}

GRD_IndexBuffer_DX9_PC::GRD_IndexBuffer_DX9_PC(u32 count, u32 flags) {
  mu32_Flags = flags;
  Create(count);
  // Unlike a vertex buffer, an index buffer registers only if creation succeeded. The flag
  // remembers this so that the destructor unregisters just what was registered.
  if (mpo_DeviceObject != nullptr && (flags & GRD_kBuffer_Dynamic)) {
    Register(this);
    mb_Registered = 1;
  }
}

GRD_IndexBuffer_DX9_PC::~GRD_IndexBuffer_DX9_PC() {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetIndexBuffer(this);
  if (mb_Registered) Unregister(this);
  ReleaseDeviceObject();
}

void GRD_IndexBuffer_DX9_PC::Create(u32 count) {
  const u32 usage = ((mu32_Flags & GRD_kBuffer_Dynamic) ? gfx::Usage::Dynamic : 0) |
                    ((mu32_Flags & GRD_kBuffer_WriteOnly) ? gfx::Usage::WriteOnly : 0);
  const gfx::Format format = (mu32_Flags & GRD_kBuffer_Index32) ? gfx::Format::Index32 : gfx::Format::Index16;
  // Computed in 64 bits so that an oversized request is refused instead of wrapping: 0x40000000
  // indices of 4 bytes need 0x100000000 bytes, which would become 0 in 32 bits.
  const u64 bytes = static_cast<u64>(count) * u32_GetIndexSize();
  gfx::Device* device = GRD_po_GetDevice();
  gfx::IndexBuffer* buffer = nullptr;
  if (device == nullptr || bytes > 0xFFFFFFFFu ||
      gfx::Failed(device->CreateIndexBuffer(static_cast<u32>(bytes), usage, format, BufferPool(mu32_Flags), &buffer, nullptr)))
    buffer = nullptr;
  mpo_DeviceObject = buffer;
  // Count and size describe the buffer that really exists, so both are 0 after a failure.
  mu32_IndexCount = buffer != nullptr ? count : 0;
  mu32_Size = buffer != nullptr ? static_cast<u32>(bytes) : 0;
}

u32 GRD_IndexBuffer_DX9_PC::RestoreDeviceObject() {
  // Releasing leaves the index count alone, so it still holds the length to create again.
  if (mpo_DeviceObject == nullptr) Create(mu32_IndexCount);
  mu32_Flags &= ~kFlag_Restored;
  return mpo_DeviceObject != nullptr;
}

void GRD_IndexBuffer_DX9_PC::ReleaseDeviceObject() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  mpo_DeviceObject = nullptr;
}

u32 GRD_IndexBuffer::b_Lock(void** data, u32 first, u32 count, u32 lockFlags) {
  *data = nullptr;
  const u32 unit = u32_GetIndexSize();
  gfx::IndexBuffer* buffer = po_GetBuffer();
  if (buffer == nullptr ||
      gfx::Failed(buffer->Lock(first * unit, count * unit, data, GRD_u32_BufferLockFlags(lockFlags, mu32_Flags)))) {
    *data = nullptr;
    return 0;
  }
  mu32_Flags |= kFlag_Locked;
  return 1;
}

void GRD_IndexBuffer::Unlock() {
  // Does nothing on the device when there is no buffer, so it can follow a release.
  if (gfx::IndexBuffer* buffer = po_GetBuffer()) buffer->Unlock();
  mu32_Flags &= ~kFlag_Locked;
}
