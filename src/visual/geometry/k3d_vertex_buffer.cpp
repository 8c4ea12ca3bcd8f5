/*
 * Hands out device memory for vertices and indices and keeps the records that say where each piece
 * lies. A static record owns its buffer, while storage, discardable and shared-index locks append
 * to three rings of the manager and lend the record a place there. A counter marks the next free
 * place in each ring: NextCPUFrame rewinds storage, and EndDraw lets the next draw's first lock
 * rewind the others. Index-buffer sets own their records and reach the device through the global
 * manager, except the sorted set, which keeps its indices in memory for an installed sort.
 * CreateVertexBuffers must come before any ring lock.
 */
#include "visual/geometry/k3d_vertex_buffer.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "visual/geometry/k3d_sorted_index_buffer_set.h"
#include "visual/geometry/k3d_vertex_format.h"

// ---- Index-buffer set

K3D_IndexBufferSet::K3D_IndexBufferSet(u32 elements, u32 indexBuffers, u32 topology) : mu32_Topology(topology) {
  // Virtual calls made here reach this class's own versions, even while a derived set is being
  // built.
  if (elements != 0) SetElementNb(elements);
  if (indexBuffers != 0) SetIndexBufferNb(indexBuffers);
}

K3D_IndexBufferSet::~K3D_IndexBufferSet() {
  // Not virtual dispatch: a derived set has released its own part already.
  K3D_IndexBufferSet::RemoveAllIndexBuffers();
  FreeElements();
}

// A pair array is owned by its element only while the pair count is nonzero; the count decides
// whether the pointer is deleted.
void K3D_IndexBufferSet::FreeElements() {
  for (u32 i = 0; i < mu32_ElementCount; ++i)
    if (mat_Elements[i].mu16_PairCount != 0) delete[] mat_Elements[i].mpu16_Pairs;
  delete[] mat_Elements;
  mat_Elements = nullptr;
  mu32_ElementCount = 0;
}

// Existing elements are dropped, not carried over, so the parameters must be set again after a
// resize.
void K3D_IndexBufferSet::SetElementNb(u32 count) {
  FreeElements();
  mu32_ElementCount = count;
  mat_Elements = count != 0 ? new K3D_IndexBufferElementParam[count] : nullptr;
  for (u32 i = 0; i < count; ++i) mat_Elements[i].mi32_ElementWord = 0;
}

void K3D_IndexBufferSet::SetIndexBufferNb(u32 count) {
  // Zero leaves the present buffers alone; RemoveAllIndexBuffers is the way to empty the set.
  if (count == 0) return;
  RemoveAllIndexBuffers();
  mu32_IndexBufferCount = count;
  // The parentheses null every slot, and RemoveAllIndexBuffers and FillIndexBuffer rely on null to
  // recognise a slot not yet filled.
  mapo_IndexBuffers = new K3D_IndexBuffer*[count]();
}

void K3D_IndexBufferSet::RemoveAllIndexBuffers() {
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  for (u32 i = 0; i < mu32_IndexBufferCount; ++i) {
    if (mapo_IndexBuffers[i] == nullptr) continue;
    // The manager also lets go of the device buffer. Once it is gone, only the record itself can
    // be deleted.
    if (manager != nullptr)
      manager->DestroyIndexBuffer(mapo_IndexBuffers[i]);
    else
      delete mapo_IndexBuffers[i];
  }
  delete[] mapo_IndexBuffers;
  mapo_IndexBuffers = nullptr;
  mu32_IndexBufferCount = 0;
}

// The buffers are shared by all elements, so a single element that still needs its data keeps them
// all. A set without elements keeps its buffers too.
void K3D_IndexBufferSet::CleanDataIfAllElementParamsCan() {
  if (mu32_IndexBufferCount == 0 || mu32_ElementCount == 0) return;
  for (u32 i = 0; i < mu32_ElementCount; ++i)
    if (!mat_Elements[i].mb_CanDropData) return;
  RemoveAllIndexBuffers();
}

void K3D_IndexBufferSet::AddIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology, u32 dynamic) {
  if (index >= mu32_IndexBufferCount || K3D_gpo_VBManager == nullptr) return;
  mapo_IndexBuffers[index] = K3D_gpo_VBManager->CreateIndexBuffer(count, indexSize, topology, dynamic);
}

void K3D_IndexBufferSet::AddEmptyIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology) {
  if (index >= mu32_IndexBufferCount) return;
  // The record gets its counts and topology but no device buffer from here, and this works without
  // a manager.
  mapo_IndexBuffers[index] = new K3D_IndexBuffer_S(count, indexSize, topology, 0);
}

void K3D_IndexBufferSet::FillIndexBuffer(u32 index, const u16* indices, u32 vertexCount) {
  if (index >= mu32_IndexBufferCount || mapo_IndexBuffers[index] == nullptr || K3D_gpo_VBManager == nullptr) return;
  K3D_IndexBuffer* ib = mapo_IndexBuffers[index];
  void* out = nullptr;
  if (K3D_gpo_VBManager->LockIndexBuffer(ib, &out) != 0) {
    // Two bytes are copied per index, and the source must hold as many indices as the buffer was
    // created for.
    std::memcpy(out, indices, static_cast<size_t>(ib->mu32_IndexCount) * 2);
    K3D_gpo_VBManager->UnlockIndexBuffer(ib);
  }
  // The vertex count is recorded even when the lock failed and no index was copied.
  ib->mu32_VertexCount = vertexCount;
}

// The set takes over the pair array in param and later frees it with delete[], so it must come
// from new[] and must not be freed by the caller.
void K3D_IndexBufferSet::SetIBElementParam(u32 index, const K3D_IndexBufferElementParam& param) {
  if (index >= mu32_ElementCount) return;
  K3D_IndexBufferElementParam& slot = mat_Elements[index];
  // When an element is updated with the array it already holds, that array must survive the
  // assignment below.
  if (slot.mu16_PairCount != 0 && slot.mpu16_Pairs != param.mpu16_Pairs) delete[] slot.mpu16_Pairs;
  slot = param;
}

void K3D_IndexBufferSet::RemoveElementAt(u32 index) {
  if (mu32_ElementCount == 0 || index >= mu32_ElementCount) return;
  if (mat_Elements[index].mu16_PairCount != 0) delete[] mat_Elements[index].mpu16_Pairs;
  // The copies move each pair pointer down one slot without cloning its array. Overwriting the
  // vacated last slot afterwards leaves one owner per array.
  for (u32 i = index; i + 1 < mu32_ElementCount; ++i) mat_Elements[i] = mat_Elements[i + 1];
  --mu32_ElementCount;
  mat_Elements[mu32_ElementCount] = K3D_IndexBufferElementParam();
}

// ---- Manager base

K3D_VertexBufferManager_Base* K3D_gpo_VBManager = nullptr;

void K3D_VertexBufferManager_Base::DestroyVertexBuffer(K3D_VertexBuffer* vb) {
  if (vb == nullptr) return;
  switch (vb->u32_GetKind()) {
    case K3D_kVB_Static: DestroyStatic(vb); break;
    case K3D_kVB_Storage: DestroyStorage(vb); break;
    default: break;  // discardable records belong to their user
  }
}

void K3D_VertexBufferManager_Base::BigEndianReorderMeshVertices(K3D_VertexBuffer* vb, K3D_VertexFormat* format) {
  if (vb == nullptr || format == nullptr) return;
  void* data = nullptr;
  // Stamp 0 leaves the record's frame and user stamp as they were, since reordering bytes is not a
  // new fill.
  if (LockStatic(vb, &data, 0) == 0) return;
  format->BigEndianReorderMeshVertices(data, vb->mu32_Size);
  UnlockStatic(vb);
}

// ---- PC manager

namespace {

constexpr u32 kRingFlags = GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly;

GRD_VertexBuffer* NewVertexBuffer(u32 size, u32 flags) {
  GRD_VertexBuffer* buffer = new GRD_VertexBuffer(size, flags);
  return buffer;
}

template <class T>
void ReleaseBuffer(T*& buffer) {
  if (buffer != nullptr) buffer->Release();
  buffer = nullptr;
}

}  // namespace

K3D_VertexBufferManager_G1_G0PC::~K3D_VertexBufferManager_G1_G0PC() { DestroyVertexBuffers(); }

void K3D_VertexBufferManager_G1_G0PC::CreateVertexBuffers() {
  // Releasing first lets this be called again without leaking the old rings. Records that point
  // into them must then be locked anew.
  DestroyVertexBuffers();
  mpo_Discardable = NewVertexBuffer(K3D_kDiscardableCapacity, kRingFlags);
  mpo_Storage = NewVertexBuffer(K3D_kStorageCapacity, kRingFlags);
  // The index buffer is sized in indices, hence the division by two bytes each.
  mpo_SharedIndices = new GRD_IndexBuffer(K3D_kSharedIndexBytes / 2, kRingFlags);
  mu32_StorageUsed = 0;
  mu32_DiscardableUsed = 0;
  mu32_SharedIndexUsed = 0;
  mb_DiscardableMayRestart = 1;
  mb_SharedIndexMayRestart = 1;
}

void K3D_VertexBufferManager_G1_G0PC::DestroyVertexBuffers() {
  ReleaseBuffer(mpo_Discardable);
  ReleaseBuffer(mpo_Storage);
  ReleaseBuffer(mpo_SharedIndices);
  // Oversize buffers belong to the manager, not to the records that point to them, so they are
  // released here with the rings.
  for (std::vector<GRD_VertexBuffer*>* list : {&mo_OversizeStorage, &mo_OversizeDiscardable}) {
    for (GRD_VertexBuffer*& b : *list) ReleaseBuffer(b);
    list->clear();
  }
}

K3D_VertexBuffer* K3D_VertexBufferManager_G1_G0PC::CreateStatic(u32 size, u32 dynamic) {
  K3D_VertexBuffer* vb = new K3D_VertexBuffer;
  if (vb == nullptr) return nullptr;
  vb->mu32_Size = size;
  vb->mu32_KindFrame = K3D_kVB_Static;
  vb->mpo_Buffer = NewVertexBuffer(size, dynamic != 0 ? kRingFlags : 0u);
  return vb;
}

u32 K3D_VertexBufferManager_G1_G0PC::LockStatic(K3D_VertexBuffer* vb, void** out, u32 stamp) {
  *out = nullptr;
  if (vb == nullptr || vb->mpo_Buffer == nullptr || vb->mpo_Buffer->b_Lock(out, 0, vb->mu32_Size, 0) == 0) return 0;
  // A nonzero stamp marks a new fill: the current frame number replaces the low field of
  // mu32_KindFrame while the kind bits stay, and the user stamp is cleared.
  if (stamp != 0) {
    vb->mu32_KindFrame = (vb->mu32_KindFrame & K3D_kVB_KindMask) | (mu32_CPUFrame & K3D_kVB_FrameMask);
    vb->mu32_UserStamp = 0;
  }
  return 1;
}

u32 K3D_VertexBufferManager_G1_G0PC::LockStaticWithoutSynchro(K3D_VertexBuffer* vb, void** out, u32 offset, u32 size,
                                                              u32 stamp) {
  *out = nullptr;
  // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
  // 0x100000010 and is rejected, where 32 bits would give 0x10.
  if (vb == nullptr || vb->mpo_Buffer == nullptr || static_cast<u64>(offset) + size > vb->mu32_Size ||
      vb->mpo_Buffer->b_Lock(out, offset, size, GRD_kLock_NoOverwrite) == 0)
    return 0;
  if (stamp != 0) {
    vb->mu32_KindFrame = (vb->mu32_KindFrame & K3D_kVB_KindMask) | (mu32_CPUFrame & K3D_kVB_FrameMask);
    vb->mu32_UserStamp = 0;
  }
  return 1;
}

void K3D_VertexBufferManager_G1_G0PC::UnlockStatic(K3D_VertexBuffer* vb) {
  // The locked flag is tested so that an unlock after a failed lock does nothing.
  if (vb != nullptr && vb->mpo_Buffer != nullptr && (vb->mpo_Buffer->mu32_Flags & GRD_Resource::kFlag_Locked))
    vb->mpo_Buffer->Unlock();
}

void K3D_VertexBufferManager_G1_G0PC::DestroyStatic(K3D_VertexBuffer* vb) {
  if (vb == nullptr) return;
  ReleaseBuffer(vb->mpo_Buffer);
  delete vb;
}

K3D_VertexBuffer* K3D_VertexBufferManager_G1_G0PC::CreateStorage() {
  K3D_VertexBuffer* vb = new K3D_VertexBuffer;
  if (vb == nullptr) return nullptr;
  // A storage record starts without a buffer, its frame field all ones until a ring lock writes
  // the real number.
  vb->mu32_KindFrame = K3D_kVB_Storage | K3D_kVB_FrameMask;
  return vb;
}

u32 K3D_VertexBufferManager_G1_G0PC::LockOversize(u32 size, K3D_VertexBuffer* vb, void** out, u32 kind) {
  // Data of such a record is never valid in a later frame: its owner
  // rewrites it at the next use, so the buffer may go at the next frame
  // (storage) or the next draw (discardable).
  GRD_VertexBuffer* buffer = NewVertexBuffer(size, kRingFlags);
  (kind == K3D_kVB_Storage ? mo_OversizeStorage : mo_OversizeDiscardable).push_back(buffer);
  ++mu32_OversizeCount;
  vb->mpo_Buffer = buffer;
  vb->mu32_Offset = 0;
  vb->mu32_KindFrame = kind | K3D_kVB_FrameMask;
  return buffer->b_Lock(out, 0, size, GRD_kLock_Discard);
}

u32 K3D_VertexBufferManager_G1_G0PC::LockStorage(u32 size, u32 userStamp, K3D_VertexBuffer* vb, void** out) {
  *out = nullptr;
  if (vb == nullptr || mpo_Storage == nullptr) return 0;
  if (size > K3D_kStorageMargin) {
    // LockOversize does not set the user stamp, so it is stored here before handing over.
    vb->mu32_UserStamp = userStamp;
    return LockOversize(size, vb, out, K3D_kVB_Storage);
  }
  // When less than the margin would remain behind this piece, the ring starts again at 0. The
  // frame number moves on as well, so records stamped before the rewind differ from those that now
  // take their space.
  if (mu32_StorageUsed + size + K3D_kStorageMargin > K3D_kStorageCapacity) {
    ++mu32_CPUFrame;
    mu32_StorageUsed = 0;
  }
  if (mpo_Storage->b_Lock(out, mu32_StorageUsed, size, GRD_kLock_NoOverwrite) == 0) return 0;
  // Record and counter change only after the lock succeeded, so a failed lock leaves the record's
  // earlier place standing.
  vb->mu32_Offset = mu32_StorageUsed;
  vb->mpo_Buffer = mpo_Storage;
  vb->mu32_KindFrame = K3D_kVB_Storage | (mu32_CPUFrame & K3D_kVB_FrameMask);
  vb->mu32_UserStamp = userStamp;
  mu32_StorageUsed += size;
  return 1;
}

void K3D_VertexBufferManager_G1_G0PC::UnlockStorage(K3D_VertexBuffer* vb) {
  if (vb != nullptr && vb->mpo_Buffer != nullptr) vb->mpo_Buffer->Unlock();
}

// Only the record is deleted: its buffer is the storage ring or an oversize buffer, and both
// belong to the manager.
void K3D_VertexBufferManager_G1_G0PC::DestroyStorage(K3D_VertexBuffer* vb) { delete vb; }

// From here on storage is handed out from offset 0 again, so every storage record must be locked
// anew before its next use. The oversize buffers of the past frame go at the same time.
void K3D_VertexBufferManager_G1_G0PC::NextCPUFrame() {
  ++mu32_CPUFrame;
  mu32_StorageUsed = 0;
  for (GRD_VertexBuffer*& b : mo_OversizeStorage) ReleaseBuffer(b);
  mo_OversizeStorage.clear();
}

u32 K3D_VertexBufferManager_G1_G0PC::LockDiscardable(u32 size, K3D_VertexBuffer* vb, void** out) {
  *out = nullptr;
  if (vb == nullptr || mpo_Discardable == nullptr) return 0;
  u32 flags = GRD_kLock_NoOverwrite;
  // Only the first lock of a draw may restart the ring, because a discard later would throw away
  // data the same draw has already written. The test therefore keeps a margin free behind the
  // first piece for the locks that follow it.
  if (mb_DiscardableMayRestart && mu32_DiscardableUsed + size + K3D_kDiscardableMargin > K3D_kDiscardableCapacity) {
    mu32_DiscardableUsed = 0;
    flags = GRD_kLock_Discard;
  }
  // A request the ring cannot hold where it stands (larger than what one
  // draw may append, or past the end after the draw's earlier locks) gets
  // a buffer of its own instead of a lock past the ring's end.
  if (size > K3D_kDiscardableMargin || mu32_DiscardableUsed + size > K3D_kDiscardableCapacity) {
    mb_DiscardableMayRestart = 0;
    return LockOversize(size, vb, out, K3D_kVB_Discardable);
  }
  if (mpo_Discardable->b_Lock(out, mu32_DiscardableUsed, size, flags) == 0) return 0;
  vb->mpo_Buffer = mpo_Discardable;
  vb->mu32_Offset = mu32_DiscardableUsed;
  vb->mu32_KindFrame = K3D_kVB_Discardable;
  mu32_DiscardableUsed += size;
  mb_DiscardableMayRestart = 0;
  return 1;
}

void K3D_VertexBufferManager_G1_G0PC::UnlockDiscardable(K3D_VertexBuffer* vb) {
  if (vb != nullptr && vb->mpo_Buffer != nullptr) vb->mpo_Buffer->Unlock();
}

// Must follow each draw, after its data has been used. The counters are not rewound: the next draw
// appends behind this one until the first lock finds too little room.
void K3D_VertexBufferManager_G1_G0PC::EndDraw() {
  mb_DiscardableMayRestart = 1;
  mb_SharedIndexMayRestart = 1;
  for (GRD_VertexBuffer*& b : mo_OversizeDiscardable) ReleaseBuffer(b);
  mo_OversizeDiscardable.clear();
}

K3D_IndexBuffer* K3D_VertexBufferManager_G1_G0PC::CreateIndexBuffer(u32 count, u32 indexSize, u32 topology, u32 dynamic) {
  K3D_IndexBuffer_S* ib = new K3D_IndexBuffer_S(count, indexSize, topology, dynamic);
  if (ib == nullptr) return nullptr;
  u32 flags = indexSize == 4 ? GRD_kBuffer_Index32 : 0u;
  if (dynamic != 0) flags |= kRingFlags;
  ib->mpo_Buffer = new GRD_IndexBuffer(count, flags);
  return ib;
}

u32 K3D_VertexBufferManager_G1_G0PC::LockIndexBuffer(K3D_IndexBuffer* ib, void** out) {
  *out = nullptr;
  auto* record = static_cast<K3D_IndexBuffer_S*>(ib);
  if (record == nullptr || record->mpo_Buffer == nullptr) return 0;
  // Offset and length are in indices, not bytes. The lock covers the whole buffer, so a dynamic
  // one can discard its old contents.
  return record->mpo_Buffer->b_Lock(out, 0, record->mu32_IndexCount, record->mu32_Dynamic != 0 ? GRD_kLock_Discard : 0u);
}

void K3D_VertexBufferManager_G1_G0PC::UnlockIndexBuffer(K3D_IndexBuffer* ib) {
  auto* record = static_cast<K3D_IndexBuffer_S*>(ib);
  if (record != nullptr && record->mpo_Buffer != nullptr) record->mpo_Buffer->Unlock();
}

// Returns the place of the piece as an index number, for use as the draw's first index. A refusal
// returns 0, which is also a valid place after a restart, so the null left in *out tells the two
// apart.
u32 K3D_VertexBufferManager_G1_G0PC::u_LockIndexBufferShared(u32 count, u32 indexSize, K3D_IndexBuffer* ib, void** out) {
  *out = nullptr;
  auto* record = static_cast<K3D_IndexBuffer_S*>(ib);
  if (record == nullptr || mpo_SharedIndices == nullptr) return 0;
  // The shared buffer holds 16-bit indices; one draw appends at most the
  // margin. Anything else would be written past the buffer: refused.
  const u64 bytes = static_cast<u64>(count) * indexSize;
  if (indexSize != 2 || bytes > K3D_kSharedIndexMargin) {
    CFG_Report("[K3D]ERR0101: shared index lock of %u indices of %u bytes refused (16-bit, at most %u bytes)\n", count,
               indexSize, K3D_kSharedIndexMargin);
    return 0;
  }
  u32 flags = GRD_kLock_NoOverwrite;
  // As with the discardable ring, only a draw's first lock may restart, and it keeps a margin free
  // for later ones.
  if (mb_SharedIndexMayRestart && mu32_SharedIndexUsed + K3D_kSharedIndexMargin + bytes > K3D_kSharedIndexBytes) {
    mu32_SharedIndexUsed = 0;
    flags = GRD_kLock_Discard;
  }
  if (mu32_SharedIndexUsed + bytes > K3D_kSharedIndexBytes) {
    CFG_Report("[K3D]ERR0102: shared index lock of %u indices runs past the buffer within one draw\n", count);
    return 0;
  }
  // The counter is in bytes, the place in indices: after a lock of 300 indices the counter stands
  // at 600 and the next piece starts at index 300.
  const u32 first = mu32_SharedIndexUsed / 2;
  if (mpo_SharedIndices->b_Lock(out, first, count, flags) == 0) return first;
  record->mpo_Buffer = mpo_SharedIndices;
  // The flag marks the buffer as borrowed from the manager, which stops DestroyIndexBuffer from
  // releasing the shared ring.
  record->mb_Shared = 1;
  mu32_SharedIndexUsed += static_cast<u32>(bytes);
  mb_SharedIndexMayRestart = 0;
  return first;
}

void K3D_VertexBufferManager_G1_G0PC::UnlockIndexBufferShared(K3D_IndexBuffer* ib) {
  (void)ib;
  if (mpo_SharedIndices != nullptr) mpo_SharedIndices->Unlock();
}

void K3D_VertexBufferManager_G1_G0PC::DestroyIndexBuffer(K3D_IndexBuffer* ib) {
  if (ib == nullptr) return;
  auto* record = static_cast<K3D_IndexBuffer_S*>(ib);
  if (!record->mb_Shared) ReleaseBuffer(record->mpo_Buffer);
  delete record;
}

// ---- The sorted index-buffer set (its sort is the display's)

void (*K3D_gpfn_SortIndexBufferSet)(K3D_SortedIndexBufferSet& set) = nullptr;

// The base is given no elements because its constructor would not reach this class's SetElementNb,
// and the starts would stay unsized. They are created in the body instead.
K3D_SortedIndexBufferSet::K3D_SortedIndexBufferSet(u32 elements) : K3D_IndexBufferSet(0, 1, K3D_kTopologyIndexedList) {
  mb_UseSorting = 1;
  if (elements != 0) SetElementNb(elements);
}

void K3D_SortedIndexBufferSet::SetElementNb(u32 count) {
  K3D_IndexBufferSet::SetElementNb(count);
  mo_ElementStarts.assign(count, 0u);
}

void K3D_SortedIndexBufferSet::SetIBElementParam(u32 index, const K3D_IndexBufferElementParam& param) {
  K3D_IndexBufferSet::SetIBElementParam(index, param);
  // This overwrites a start set earlier, so SetElementStart must come after it for starts above
  // 65535: 70000 would be held in 16 bits as 4464.
  if (index < mo_ElementStarts.size()) mo_ElementStarts[index] = param.mu16_FirstIndex;
}

void K3D_SortedIndexBufferSet::AddIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology, u32) {
  if (index >= mu32_IndexBufferCount) return;
  // The set has one memory copy whatever the buffer index, so a further call replaces the indices
  // of the one before.
  mo_Indices.assign(count, 0u);
  mu32_IndexCount = count;
  // The slot owns its record, so the old one is released before it is replaced.
  if (mapo_IndexBuffers[index] != nullptr) {
    if (K3D_gpo_VBManager != nullptr)
      K3D_gpo_VBManager->DestroyIndexBuffer(mapo_IndexBuffers[index]);
    else
      delete mapo_IndexBuffers[index];
  }
  mapo_IndexBuffers[index] = new K3D_IndexBuffer_S(count, indexSize, topology, 0);
}

void K3D_SortedIndexBufferSet::FillIndexBuffer(u32, const u16* indices, u32 vertexCount) {
  // The source must hold at least as many indices as AddIndexBuffer made room for. A null source
  // keeps the present indices, but the vertex count is still recorded.
  if (indices != nullptr && !mo_Indices.empty()) std::memcpy(mo_Indices.data(), indices, mo_Indices.size() * 2);
  if (mu32_IndexBufferCount != 0 && mapo_IndexBuffers[0] != nullptr) mapo_IndexBuffers[0]->mu32_VertexCount = vertexCount;
}

void K3D_SortedIndexBufferSet::SortIndexBuffers() {
  if (K3D_gpfn_SortIndexBufferSet != nullptr) K3D_gpfn_SortIndexBufferSet(*this);
}
