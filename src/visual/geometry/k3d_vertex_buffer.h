// Vertex and index memory of the renderer. The display's vertex-buffer
// manager hands out three kinds of vertex memory: static buffers (one device
// buffer per mesh stream), a storage ring (per-instance data that stays
// valid across frames until the ring wraps) and a discardable ring (data
// rebuilt at every draw), plus one shared dynamic index buffer for indices
// rebuilt every draw. Meshes keep their indices in index-buffer sets:
// per-element draw ranges over one or more index buffers.
//
// Stored records (little-endian, inside mesh chunks):
// - static vertex buffer: header (0xC0DE0000 + version, or an older word),
//   byte length, three ignored words from version 1, one more from version
//   2, then the vertex data;
// - index buffer: header, index count, index size (2 or 4), topology (from
//   version 1, else -1), vertex count, then the indices;
// - index-buffer set: a header word (version in bits 0-11, kind in bits
//   12-15) followed by the set of that kind (see the loader).
// The loaders refuse truncated or inconsistent records (reported through
// CFG_Report with the record and the fault) and leave the cursor untouched.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

#include <vector>

class GRD_VertexBuffer;
class GRD_IndexBuffer;
class K3D_VertexFormat;

// Kind bits of K3D_VertexBuffer::mu32_KindFrame.
inline constexpr u32 K3D_kVB_KindMask = 0xC0000000;
inline constexpr u32 K3D_kVB_Static = 0x40000000;
inline constexpr u32 K3D_kVB_Storage = 0x80000000;
inline constexpr u32 K3D_kVB_Discardable = 0xC0000000;
inline constexpr u32 K3D_kVB_FrameMask = 0x00FFFFFF;

inline constexpr u32 K3D_kDiscardableCapacity = 2097152;
inline constexpr u32 K3D_kDiscardableMargin = K3D_kDiscardableCapacity / 4;
inline constexpr u32 K3D_kStorageCapacity = 10485760;
inline constexpr u32 K3D_kStorageMargin = 524288;
inline constexpr u32 K3D_kSharedIndexBytes = 131072;
inline constexpr u32 K3D_kSharedIndexMargin = 65536;

// Index-buffer set topologies: 0 indexed list, 4 non-indexed list, any other
// indexed strip.
inline constexpr u32 K3D_kTopologyIndexedList = 0;
inline constexpr u32 K3D_kTopologyList = 4;

// Stored-record markers.
inline constexpr u32 K3D_kVBRecordMarker = 0xC0DE0000;
inline constexpr u32 K3D_kSetKindPlain = 0;
inline constexpr u32 K3D_kSetKindSorted = 1;

struct K3D_VertexBuffer : public MEM_Allocator_S {
  u32 mu32_Size = 0;
  u32 mu32_InstanceStep = 0;  // 0: per-vertex data; 1 or more: instanced stream
  u32 mu32_KindFrame = 0;     // kind bits 30-31, CPU frame bits 0-23
  u32 mu32_UserStamp = 0;
  u8 mu8_Constant = 0;        // bit 0: bind with stride 0
  u32 mu32_Offset = 0;
  GRD_VertexBuffer* mpo_Buffer = nullptr;

  u32 u32_GetKind() const { return mu32_KindFrame & K3D_kVB_KindMask; }
  u32 u32_GetFrame() const { return mu32_KindFrame & K3D_kVB_FrameMask; }
};

class K3D_IndexBuffer : public MEM_Allocator_S {
 public:
  K3D_IndexBuffer(u32 count, u32 indexSize, u32 topology, u32 dynamic)
      : mu32_Dynamic(dynamic), mu32_IndexCount(count), mu32_IndexSize(indexSize), mu32_Topology(topology) {}
  virtual ~K3D_IndexBuffer() = default;
  K3D_IndexBuffer(const K3D_IndexBuffer&) = delete;
  K3D_IndexBuffer& operator=(const K3D_IndexBuffer&) = delete;
  u32 uGetIndexNumber() const { return mu32_IndexCount; }
  u32 uGetIndexSize() const { return mu32_IndexSize; }

  u32 mu32_VertexCount = 0;
  u32 mu32_Dynamic;
  u32 mu32_IndexCount;
  u32 mu32_IndexSize;
  u32 mu32_Topology;
};

class K3D_IndexBuffer_S : public K3D_IndexBuffer {
 public:
  K3D_IndexBuffer_S(u32 count, u32 indexSize, u32 topology, u32 dynamic)
      : K3D_IndexBuffer(count, indexSize, topology, dynamic) {}
  GRD_IndexBuffer* mpo_Buffer = nullptr;
  u32 mb_Shared = 0;  // the device buffer is the manager's shared one
};

struct K3D_IndexBufferElementParam {
  u8 mb_CanDropData = 0;
  i32 mi32_ElementWord = -1;
  u16 mu16_FirstIndex = 0;
  u16 mu16_IndexCount = 0;
  u16 mu16_PairCount = 0;
  u16* mpu16_Pairs = nullptr;  // 2 x pair count, owned by the set
};

class K3D_IndexBufferSet : public MEM_Allocator_S {
 public:
  K3D_IndexBufferSet(u32 elements, u32 indexBuffers, u32 topology);
  virtual ~K3D_IndexBufferSet();
  K3D_IndexBufferSet(const K3D_IndexBufferSet&) = delete;
  K3D_IndexBufferSet& operator=(const K3D_IndexBufferSet&) = delete;

  virtual void SetElementNb(u32 count);
  virtual void SetIndexBufferNb(u32 count);
  virtual void RemoveAllIndexBuffers();
  virtual void CleanDataIfAllElementParamsCan();
  virtual void SortIndexBuffers() {}
  virtual void AddIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology, u32 dynamic);
  virtual void AddEmptyIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology);
  // Copies index count x 2 bytes into buffer index; stores the vertex count.
  virtual void FillIndexBuffer(u32 index, const u16* indices, u32 vertexCount);
  // Copies the record (the set takes the pair array over).
  virtual void SetIBElementParam(u32 index, const K3D_IndexBufferElementParam& param);

  void RemoveElementAt(u32 index);
  K3D_IndexBuffer* pGetIndexBuffer(u32 index) const { return mapo_IndexBuffers[index]; }
  u32 b_GetUseSorting() const { return mb_UseSorting; }
  u32 u32_GetElementCount() const { return mu32_ElementCount; }
  u32 u32_GetIndexBufferCount() const { return mu32_IndexBufferCount; }
  const K3D_IndexBufferElementParam& t_GetElement(u32 index) const { return mat_Elements[index]; }
  K3D_IndexBufferElementParam& t_GetElement(u32 index) { return mat_Elements[index]; }
  u32 u32_GetTopology() const { return mu32_Topology; }

 protected:
  void FreeElements();

  u32 mu32_ElementCount = 0;
  K3D_IndexBufferElementParam* mat_Elements = nullptr;
  u32 mu32_IndexBufferCount = 0;
  K3D_IndexBuffer** mapo_IndexBuffers = nullptr;
  u32 mu32_Topology;
  u32 mb_UseSorting = 0;
};

class K3D_VertexBufferManager_Base : public MEM_Allocator_S {
 public:
  K3D_VertexBufferManager_Base() = default;
  virtual ~K3D_VertexBufferManager_Base() = default;
  K3D_VertexBufferManager_Base(const K3D_VertexBufferManager_Base&) = delete;
  K3D_VertexBufferManager_Base& operator=(const K3D_VertexBufferManager_Base&) = delete;

  virtual void CreateVertexBuffers() = 0;
  virtual void DestroyVertexBuffers() = 0;

  virtual K3D_VertexBuffer* CreateStatic(u32 size, u32 dynamic) = 0;
  virtual u32 LockStatic(K3D_VertexBuffer* vb, void** out, u32 stamp) = 0;
  virtual u32 LockStaticWithoutSynchro(K3D_VertexBuffer* vb, void** out, u32 offset, u32 size, u32 stamp) = 0;
  virtual void UnlockStatic(K3D_VertexBuffer* vb) = 0;
  virtual void DestroyStatic(K3D_VertexBuffer* vb) = 0;

  virtual K3D_VertexBuffer* CreateStorage() = 0;
  virtual u32 LockStorage(u32 size, u32 userStamp, K3D_VertexBuffer* vb, void** out) = 0;
  virtual void UnlockStorage(K3D_VertexBuffer* vb) = 0;
  virtual void DestroyStorage(K3D_VertexBuffer* vb) = 0;
  virtual void NextCPUFrame() = 0;

  virtual u32 LockDiscardable(u32 size, K3D_VertexBuffer* vb, void** out) = 0;
  virtual void UnlockDiscardable(K3D_VertexBuffer* vb) = 0;
  virtual void EndDraw() = 0;

  virtual K3D_IndexBuffer* CreateIndexBuffer(u32 count, u32 indexSize, u32 topology, u32 dynamic) = 0;
  virtual u32 LockIndexBuffer(K3D_IndexBuffer* ib, void** out) = 0;
  virtual void UnlockIndexBuffer(K3D_IndexBuffer* ib) = 0;
  // The first index of the locked range of the shared buffer.
  virtual u32 u_LockIndexBufferShared(u32 count, u32 indexSize, K3D_IndexBuffer* ib, void** out) = 0;
  virtual void UnlockIndexBufferShared(K3D_IndexBuffer* ib) = 0;
  virtual void DestroyIndexBuffer(K3D_IndexBuffer* ib) = 0;

  // By kind: static and storage records are destroyed, discardable ones
  // belong to their user. Null is ignored.
  void DestroyVertexBuffer(K3D_VertexBuffer* vb);

  // Readers of the stored records. Each takes the cursor (advanced past the
  // record on success) and the number of bytes left from it; null (cursor
  // unchanged) when refused.
  K3D_VertexBuffer* LoadStaticFromBuffer(u8*& cursor, u32 remaining, u32 dynamic);
  u32 LoadIndexBufferFromBuffer(K3D_IndexBufferSet* set, u32 index, u8*& cursor, u32 remaining);
  // A plain set (kind 0), or a K3D_SortedIndexBufferSet (kind 1) holding
  // the stored indices, each element's whole first index and use-sorting 1.
  K3D_IndexBufferSet* LoadIndexBufferSetFromBuffer(u8*& cursor, u32 remaining);

  void BigEndianReorderMeshVertices(K3D_VertexBuffer* vb, K3D_VertexFormat* format);

  u32 u32_GetCPUFrame() const { return mu32_CPUFrame; }

 protected:
  u32 mu32_CPUFrame = 0;
};

// The display's manager (null before the display makes it).
extern K3D_VertexBufferManager_Base* K3D_gpo_VBManager;

class K3D_VertexBufferManager_G1_G0PC : public K3D_VertexBufferManager_Base {
 public:
  K3D_VertexBufferManager_G1_G0PC() = default;
  ~K3D_VertexBufferManager_G1_G0PC() override;

  void CreateVertexBuffers() override;
  void DestroyVertexBuffers() override;

  K3D_VertexBuffer* CreateStatic(u32 size, u32 dynamic) override;
  u32 LockStatic(K3D_VertexBuffer* vb, void** out, u32 stamp) override;
  u32 LockStaticWithoutSynchro(K3D_VertexBuffer* vb, void** out, u32 offset, u32 size, u32 stamp) override;
  void UnlockStatic(K3D_VertexBuffer* vb) override;
  void DestroyStatic(K3D_VertexBuffer* vb) override;

  K3D_VertexBuffer* CreateStorage() override;
  u32 LockStorage(u32 size, u32 userStamp, K3D_VertexBuffer* vb, void** out) override;
  void UnlockStorage(K3D_VertexBuffer* vb) override;
  void DestroyStorage(K3D_VertexBuffer* vb) override;
  void NextCPUFrame() override;

  u32 LockDiscardable(u32 size, K3D_VertexBuffer* vb, void** out) override;
  void UnlockDiscardable(K3D_VertexBuffer* vb) override;
  void EndDraw() override;

  K3D_IndexBuffer* CreateIndexBuffer(u32 count, u32 indexSize, u32 topology, u32 dynamic) override;
  u32 LockIndexBuffer(K3D_IndexBuffer* ib, void** out) override;
  void UnlockIndexBuffer(K3D_IndexBuffer* ib) override;
  u32 u_LockIndexBufferShared(u32 count, u32 indexSize, K3D_IndexBuffer* ib, void** out) override;
  void UnlockIndexBufferShared(K3D_IndexBuffer* ib) override;
  void DestroyIndexBuffer(K3D_IndexBuffer* ib) override;

  u32 u32_GetStorageUsed() const { return mu32_StorageUsed; }
  u32 u32_GetDiscardableUsed() const { return mu32_DiscardableUsed; }
  u32 u32_GetSharedIndexUsed() const { return mu32_SharedIndexUsed; }
  GRD_VertexBuffer* po_GetDiscardable() const { return mpo_Discardable; }
  GRD_VertexBuffer* po_GetStorage() const { return mpo_Storage; }
  GRD_IndexBuffer* po_GetSharedIndices() const { return mpo_SharedIndices; }
  // Discardable requests larger than what one draw may append after its
  // first lock went to buffers of their own (tests).
  u32 u32_GetOversizeCount() const { return mu32_OversizeCount; }

 private:
  // A request larger than the ring's margin gets a dynamic buffer of its
  // own, kept until the next request of that kind (or destruction).
  u32 LockOversize(u32 size, K3D_VertexBuffer* vb, void** out, u32 kind);

  GRD_VertexBuffer* mpo_Discardable = nullptr;
  GRD_VertexBuffer* mpo_Storage = nullptr;
  u32 mu32_StorageUsed = 0;
  u32 mu32_DiscardableUsed = 0;
  u8 mb_DiscardableMayRestart = 1;
  u32 mu32_SharedIndexUsed = 0;
  u8 mb_SharedIndexMayRestart = 1;
  GRD_IndexBuffer* mpo_SharedIndices = nullptr;
  std::vector<GRD_VertexBuffer*> mo_OversizeStorage;
  std::vector<GRD_VertexBuffer*> mo_OversizeDiscardable;
  u32 mu32_OversizeCount = 0;
};
