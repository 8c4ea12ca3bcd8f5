// Device resources: the reference-counted wrapper of one device object, stream
// declarations sharing their device declarations, vertex and index buffers.
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "platform/gfx/gfx.h"
#include "platform/sys/types.h"

// One object the driver made on the device. Created with one reference;
// Release deletes it when the last one goes.
class GRD_Resource : public MEM_Allocator_S {
 public:
  enum Kind : u8 {
    Kind_StreamDecl = 0,
    Kind_Surface = 1,
    Kind_Texture2D = 2,
    Kind_TextureCube = 3,
    Kind_TextureVolume = 4,
    Kind_VertexBuffer = 5,
    Kind_IndexBuffer = 6,
    Kind_VertexShader = 7,
    Kind_PixelShader = 8,
  };
  static constexpr u32 kFlag_Locked = 0x2000;
  static constexpr u32 kFlag_Restored = 0x4000;  // cleared by restoring

  explicit GRD_Resource(u8 kind) : mu8_Kind(kind) {}
  virtual ~GRD_Resource() = default;
  GRD_Resource(const GRD_Resource&) = delete;
  GRD_Resource& operator=(const GRD_Resource&) = delete;

  // Makes the device object again from the stored description (after a
  // reset); the base has nothing to make.
  virtual u32 RestoreDeviceObject() { return 1; }
  // Lets the device object go (before a reset).
  virtual void ReleaseDeviceObject() {}

  void AddRef() { ++mu32_RefCount; }
  void Release();

  gfx::Object* mpo_DeviceObject = nullptr;  // null when creation failed or after release
  u32 mu32_Flags = 0;
  u32 mu32_Size = 0;
  u32 mu32_RefCount = 1;
  u8 mu8_Kind;
  u8 mu8_Spare = 0;
};

// One element of a stream declaration, laid out as a device vertex element.
struct GRD_StreamAttribute {
  GRD_StreamAttribute() = default;
  // Engine type and usage codes are mapped to device ones (unknown types
  // give Unused, unknown usages TessFactor). The offset is stored in 8 bits.
  GRD_StreamAttribute(u32 stream, u32 offset, u32 type, u32 usage, u32 usageIndex);

  u16 u16_Stream = 0;
  u16 u16_Offset = 0;
  u8 u8_Type = 0;
  u8 u8_Method = 0;
  u8 u8_Usage = 0;
  u8 u8_UsageIndex = 0;
};
static_assert(sizeof(GRD_StreamAttribute) == sizeof(gfx::VertexElement), "an attribute is a device vertex element");

// Engine vertex element types and usages.
u8 GRD_u8_DeclTypeToDevice(u32 type);
u8 GRD_u8_DeclUsageToDevice(u32 usage);

class GRD_StreamDecl_Base : public GRD_Resource {
 public:
  GRD_StreamDecl_Base() : GRD_Resource(Kind_StreamDecl) {}

  void AddAttribute(const GRD_StreamAttribute& attribute) { mo_Attributes.x_Add(attribute); }
  u32 u32_GetAttributeCount() const { return mo_Attributes.u32_GetCount(); }
  const GRD_StreamAttribute* pt_GetAttributes() const { return mo_Attributes.p_GetArray(); }

 protected:
  TOOvector<GRD_StreamAttribute> mo_Attributes;
  u32 mb_Built = 0;
};

class GRD_StreamDecl_DX9 : public GRD_StreamDecl_Base {
 public:
  GRD_StreamDecl_DX9() = default;
  // Takes its key out of the declaration cache (when the cache holds its
  // declaration) and drops its reference to the device declaration.
  ~GRD_StreamDecl_DX9() override;

  gfx::VertexDeclaration* po_GetDeclaration() const { return mpo_Declaration; }
  u32 u32_GetKey() const { return mu32_Key; }

 protected:
  gfx::VertexDeclaration* mpo_Declaration = nullptr;
  u32 mu32_Key = 0;
};

class GRD_StreamDecl : public GRD_StreamDecl_DX9 {
 public:
  // Appends the end element, then finds the shared device declaration of an
  // equal attribute list in the declaration cache or makes one. Null when
  // the device refuses it. Building twice returns the first result.
  gfx::VertexDeclaration* Build();
};

// The declaration cache: one device declaration per distinct attribute list,
// keyed by the CRC-32 of the list. Made by the driver's initialisation and
// dropped with the driver.
u32 GRD_b_CreateDeclarationCache();
void GRD_DestroyDeclarationCache();
// Entries of the cache (tests).
u32 GRD_u32_GetDeclarationCacheCount();

// Engine lock flags of buffers.
inline constexpr u32 GRD_kLock_ReadOnly = 0x100;
inline constexpr u32 GRD_kLock_NoOverwrite = 0x200;
inline constexpr u32 GRD_kLock_Discard = 0x400;

// Buffer creation flags.
inline constexpr u32 GRD_kBuffer_Dynamic = 0x1;
inline constexpr u32 GRD_kBuffer_WriteOnly = 0x2;
inline constexpr u32 GRD_kBuffer_Points = 0x4;
inline constexpr u32 GRD_kBuffer_NPatches = 0x8;
inline constexpr u32 GRD_kBuffer_SystemMem = 0x10;
inline constexpr u32 GRD_kBuffer_Index32 = 0x20;

// The device lock flags of an engine request on a buffer created with
// `bufferFlags`.
u32 GRD_u32_BufferLockFlags(u32 engineFlags, u32 bufferFlags);

class GRD_BaseVertexBuffer : public GRD_Resource {
 public:
  GRD_BaseVertexBuffer() : GRD_Resource(Kind_VertexBuffer) {}
  gfx::VertexBuffer* po_GetBuffer() const { return static_cast<gfx::VertexBuffer*>(mpo_DeviceObject); }
};

class GRD_VertexBuffer_DX9_PC : public GRD_BaseVertexBuffer {
 public:
  // Makes the device buffer (null on failure); a dynamic buffer registers
  // itself with the driver for release and re-creation around a reset.
  GRD_VertexBuffer_DX9_PC(u32 size, u32 flags);
  ~GRD_VertexBuffer_DX9_PC() override;
  u32 RestoreDeviceObject() override;
  void ReleaseDeviceObject() override;

 private:
  void Create();
};

class GRD_VertexBuffer : public GRD_VertexBuffer_DX9_PC {
 public:
  GRD_VertexBuffer(u32 size, u32 flags) : GRD_VertexBuffer_DX9_PC(size, flags) {}
  // Locks `size` bytes from `offset`. 1 with *data set, or 0 with *data null
  // when the lock fails.
  u32 b_Lock(void** data, u32 offset, u32 size, u32 lockFlags);
  void Unlock();
};

class GRD_BaseIndexBuffer : public GRD_Resource {
 public:
  GRD_BaseIndexBuffer() : GRD_Resource(Kind_IndexBuffer) {}
  gfx::IndexBuffer* po_GetBuffer() const { return static_cast<gfx::IndexBuffer*>(mpo_DeviceObject); }
  u32 u32_GetIndexCount() const { return mu32_IndexCount; }
  u32 u32_GetIndexSize() const { return (mu32_Flags & GRD_kBuffer_Index32) ? 4 : 2; }

 protected:
  u32 mu32_IndexCount = 0;  // 0 when creation failed
};

class GRD_IndexBuffer_DX9_PC : public GRD_BaseIndexBuffer {
 public:
  GRD_IndexBuffer_DX9_PC(u32 count, u32 flags);
  ~GRD_IndexBuffer_DX9_PC() override;
  u32 RestoreDeviceObject() override;
  void ReleaseDeviceObject() override;

 private:
  void Create(u32 count);
  u32 mb_Registered = 0;
};

class GRD_IndexBuffer : public GRD_IndexBuffer_DX9_PC {
 public:
  GRD_IndexBuffer(u32 count, u32 flags) : GRD_IndexBuffer_DX9_PC(count, flags) {}
  // Locks `count` indices from index `first`: 1, or 0 with *data null.
  u32 b_Lock(void** data, u32 first, u32 count, u32 lockFlags);
  void Unlock();
};
