// Inside of the device: the objects it hands out. Every object is its public
// interface plus an ObjectBase that the device works with.
//
// Counts: `publicRefs` are the application's references (AddRef, Release,
// creation, getters); `bindRefs` are the device's bindings. An object goes
// when both are 0 and it is not part of the swap chain. The surfaces of a
// texture's levels have no counts of their own: they pass every reference
// and binding to their texture.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/formats.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/shader/program.h"

namespace gfx::detail {

class DeviceImpl;

// The memory of a surface, a texture (levels x faces) or a volume texture.
class PixelStorage {
 public:
  // OutOfVideoMemory when the memory cannot be had; the layout must be known
  // (checked by the caller).
  Result Allocate(Format format, u32 width, u32 height, u32 depth, u32 levels, u32 faces);

  Format e_Format() const { return me_Format; }  // the format asked for
  Format e_Stored() const { return me_Stored; }  // the format of the memory
  u32 u32_Levels() const { return static_cast<u32>(m_Levels.size()); }
  u32 u32_Faces() const { return mu32_Faces; }
  const LevelLayout& Level(u32 level) const { return m_Levels[level]; }
  // Null for NULL-format storage.
  u8* p_Data(u32 face, u32 level) const;
  bool b_Locked(u32 face, u32 level) const { return m_Locked[Index(face, level)] != 0; }
  void SetLocked(u32 face, u32 level, bool locked) { m_Locked[Index(face, level)] = locked ? 1 : 0; }
  bool b_AnyLocked() const;
  // Raised at every unlock and write by the device, for caches of a back end.
  u32 u32_Generation(u32 face, u32 level) const { return m_Generations[Index(face, level)]; }
  void Touch(u32 face, u32 level) { ++m_Generations[Index(face, level)]; }

 private:
  u32 Index(u32 face, u32 level) const { return face * u32_Levels() + level; }

  Format me_Format = Format::Unknown;
  Format me_Stored = Format::Unknown;
  u32 mu32_Faces = 1;
  std::vector<LevelLayout> m_Levels;
  std::vector<u64> m_Offsets;  // of each level inside a face
  u64 mu64_FaceBytes = 0;
  std::unique_ptr<u8[]> m_Memory;
  std::vector<u8> m_Locked;
  std::vector<u32> m_Generations;
};

// Where a box of a level lies in the level's memory: the first byte, then
// `rows` rows (block rows of compressed formats) of `rowBytes` bytes,
// `pitch` apart, in `slices` slices `slicePitch` apart. The box must lie in
// the level.
struct PixelRegion {
  size_t offset;
  u32 rowBytes, rows, slices, pitch, slicePitch;
};
PixelRegion RegionOf(const PixelStorage& storage, u32 level, const Box& box);

class SurfaceImpl;

// What the three texture kinds share.
struct TextureData {
  PixelStorage storage;
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces;  // face-major; none for volumes
  u32 shownLevels = 0;                                 // GetLevelCount
  bool autoGenMipMap = false;
  bool lockable = false;
};

class ObjectBase {
 public:
  ObjectBase(DeviceImpl* device, ObjectKind kind) : mpo_Device(device), me_Kind(kind) {}
  virtual ~ObjectBase() = default;
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

  // The object whose counts this one uses (itself, or a level's texture).
  ObjectBase& Owner() { return mpo_Container != nullptr ? *mpo_Container : *this; }

  DeviceImpl* const mpo_Device;
  const ObjectKind me_Kind;
  u32 mu32_Id = 0;
  bool mb_HasPool = false;
  Pool me_Pool = Pool::Default;
  u32 mu32_Usage = 0;
  ObjectBase* mpo_Container = nullptr;
  u32 mu32_PublicRefs = 1;
  u32 mu32_BindRefs = 0;
  bool mb_SwapChain = false;
  Object* mpo_Interface = nullptr;
  TextureData* mpo_Texture = nullptr;  // the texture kinds
  size_t mu_Slot = 0;                  // position in the device's object list
};

// AddRef and Release of every object (device.cpp).
u32 u32_ObjectAddRef(ObjectBase& object);
u32 u32_ObjectRelease(ObjectBase& object);

template <class Interface>
class ObjectImpl : public Interface, public ObjectBase {
 public:
  ObjectImpl(DeviceImpl* device, ObjectKind kind) : ObjectBase(device, kind) { mpo_Interface = this; }
  u32 AddRef() override { return u32_ObjectAddRef(*this); }
  u32 Release() override { return u32_ObjectRelease(*this); }
};

class SurfaceImpl final : public ObjectImpl<Surface> {
 public:
  // A surface of its own (render target, depth-stencil, back buffer).
  explicit SurfaceImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::Surface) {}
  // The surface of a texture level.
  SurfaceImpl(DeviceImpl* device, ObjectBase* container, PixelStorage* storage, u32 face, u32 level);

  ResourceType GetType() override { return ResourceType::Surface; }
  Result GetDesc(SurfaceDesc* desc) override;
  Result LockRect(LockedRect* locked, const Rect* rect, u32 flags) override;
  Result UnlockRect() override;

  PixelStorage& Storage() { return *mpo_Storage; }
  const LevelLayout& Layout() const { return mpo_Storage->Level(mu32_Level); }
  u8* p_Data() const { return mpo_Storage->p_Data(mu32_Face, mu32_Level); }
  SurfaceDesc Desc() const;

  std::unique_ptr<PixelStorage> m_Own;
  PixelStorage* mpo_Storage = nullptr;
  u32 mu32_Face = 0;
  u32 mu32_Level = 0;
  bool mb_Lockable = false;
};

class TextureImpl final : public ObjectImpl<Texture> {
 public:
  explicit TextureImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::Texture) { mpo_Texture = &m_Data; }
  ResourceType GetType() override { return ResourceType::Texture; }
  u32 GetLevelCount() override;
  Result GetLevelDesc(u32 level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(u32 level, Surface** surface) override;
  Result LockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) override;
  Result UnlockRect(u32 level) override;

  TextureData m_Data;
};

class CubeTextureImpl final : public ObjectImpl<CubeTexture> {
 public:
  explicit CubeTextureImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::CubeTexture) { mpo_Texture = &m_Data; }
  ResourceType GetType() override { return ResourceType::CubeTexture; }
  u32 GetLevelCount() override;
  Result GetLevelDesc(u32 level, SurfaceDesc* desc) override;
  Result GetCubeMapSurface(u32 face, u32 level, Surface** surface) override;
  Result LockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) override;
  Result UnlockRect(u32 face, u32 level) override;

  TextureData m_Data;
};

class VolumeTextureImpl final : public ObjectImpl<VolumeTexture> {
 public:
  explicit VolumeTextureImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::VolumeTexture) {
    mpo_Texture = &m_Data;
  }
  ResourceType GetType() override { return ResourceType::VolumeTexture; }
  u32 GetLevelCount() override;
  Result GetLevelDesc(u32 level, VolumeDesc* desc) override;
  Result LockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) override;
  Result UnlockBox(u32 level) override;

  TextureData m_Data;
};

// What vertex and index buffers share.
struct BufferData {
  std::unique_ptr<u8[]> memory;
  u32 size = 0;
  bool locked = false;
  u32 generation = 0;
};

class VertexBufferImpl final : public ObjectImpl<VertexBuffer> {
 public:
  explicit VertexBufferImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::VertexBuffer) {}
  ResourceType GetType() override { return ResourceType::VertexBuffer; }
  Result Lock(u32 offset, u32 size, void** data, u32 flags) override;
  Result Unlock() override;
  Result GetDesc(VertexBufferDesc* desc) override;

  BufferData m_Data;
};

class IndexBufferImpl final : public ObjectImpl<IndexBuffer> {
 public:
  explicit IndexBufferImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::IndexBuffer) {}
  ResourceType GetType() override { return ResourceType::IndexBuffer; }
  Result Lock(u32 offset, u32 size, void** data, u32 flags) override;
  Result Unlock() override;
  Result GetDesc(IndexBufferDesc* desc) override;
  u32 u32_IndexBytes() const { return me_Format == Format::Index32 ? 4u : 2u; }

  BufferData m_Data;
  Format me_Format = Format::Index16;
};

// The function of a shader, validated and decoded at creation. Shaders made
// from the same tokens share one decoded program (read-only once made).
struct ShaderData {
  std::shared_ptr<const shader::Program> program;
};

class VertexShaderImpl final : public ObjectImpl<VertexShader> {
 public:
  explicit VertexShaderImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::VertexShader) {}
  Result GetFunction(void* data, u32* bytes) override;
  ShaderData m_Data;
};

class PixelShaderImpl final : public ObjectImpl<PixelShader> {
 public:
  explicit PixelShaderImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::PixelShader) {}
  Result GetFunction(void* data, u32* bytes) override;
  ShaderData m_Data;
};

class DeclarationImpl final : public ObjectImpl<VertexDeclaration> {
 public:
  explicit DeclarationImpl(DeviceImpl* device) : ObjectImpl(device, ObjectKind::VertexDeclaration) {}
  std::vector<VertexElement> m_Elements;  // without the end element
  u32 mu32_StreamMask = 0;                // streams the elements read
};

class QueryImpl final : public ObjectImpl<Query> {
 public:
  QueryImpl(DeviceImpl* device, QueryType type) : ObjectImpl(device, ObjectKind::Query), me_Type(type) {}
  QueryType GetType() override { return me_Type; }
  u32 GetDataSize() override { return 4; }
  Result Issue(u32 flags) override;
  Result GetData(void* data, u32 size, u32 flags) override;

  const QueryType me_Type;
  enum class State : u8 { Idle, Building, Issued } me_State = State::Idle;
  u32 mu32_FalseLeft = 0;  // scripted False answers left
  u32 mu32_Samples = 0;
};

}  // namespace gfx::detail
