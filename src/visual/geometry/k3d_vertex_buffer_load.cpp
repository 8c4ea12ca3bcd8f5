// Readers of the stored static vertex buffer, index buffer and index-buffer
// set records. Stored data is outside input: every count is checked against
// the bytes left before anything is allocated, every index against the
// vertex count it may reference, and a refused record reports what was
// wrong and leaves the caller's cursor where it was.

#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "visual/geometry/k3d_sorted_index_buffer_set.h"
#include "visual/geometry/k3d_vertex_buffer.h"

namespace {

// Each limit is the newest layout the matching reader below can parse. Raising one means reading
// the fields that version adds, and for a set also adjusting the minimum element size used before
// allocating.
constexpr u32 kVBMaxVersion = 2;
constexpr u32 kIBMaxVersion = 2;
constexpr u32 kSetMaxVersion = 5;

// Little-endian reads inside [cursor, end); the first fault is kept.
class RecordReader {
 public:
  // The reader moves a cursor of its own, so the loaders can give up at any point; they write the
  // new position back to the caller only once the record is accepted.
  RecordReader(const u8* cursor, u32 remaining, const char* record)
      : mpu8_Cursor(cursor), mpu8_End(cursor + remaining), mpz_Record(record) {}

  u32 u32_Read() {
    u32 value = 0;
    // After a first fault b_Has fails for good, so later reads yield 0 and do not move. Callers
    // can therefore read several fields in a row and test b_Failed once, before they use them.
    if (!b_Has(4)) return Fail("is cut short"), 0u;
    std::memcpy(&value, mpu8_Cursor, 4);
    mpu8_Cursor += 4;
    return value;
  }
  u16 u16_Read() {
    u16 value = 0;
    if (!b_Has(2)) return Fail("is cut short"), u16{0};
    std::memcpy(&value, mpu8_Cursor, 2);
    mpu8_Cursor += 2;
    return value;
  }
  // A u32 field the set keeps in 16 bits.
  u16 u16_ReadWide(const char* field) {
    const u32 value = u32_Read();
    // Narrowing without this test would turn 70000 into 4464 and draw the wrong range.
    if (value > 0xFFFF) Fail(field);
    return static_cast<u16>(value);
  }
  // The result points into the caller's memory and is not a copy, so it must be used while that
  // memory is valid. The 64-bit size lets callers multiply two 32-bit values without wrapping.
  const u8* pu8_Take(u64 bytes) {
    if (!b_Has(bytes)) return Fail("holds fewer bytes than its counts say"), nullptr;
    const u8* at = mpu8_Cursor;
    mpu8_Cursor += bytes;
    return at;
  }
  // The request is compared with the bytes left instead of being added to the cursor, so a huge
  // count cannot form a pointer past the end.
  bool b_Has(u64 bytes) const { return !mb_Failed && bytes <= static_cast<u64>(mpu8_End - mpu8_Cursor); }
  u64 u64_Left() const { return static_cast<u64>(mpu8_End - mpu8_Cursor); }
  // Reports the first fault only.
  void Fail(const char* fault) {
    if (mb_Failed) return;
    mb_Failed = true;
    CFG_Report("[K3D]ERR0110: %s record %s\n", mpz_Record, fault);
  }
  void FailVersion(u32 version, u32 maximum) {
    if (mb_Failed) return;
    mb_Failed = true;
    CFG_Report("[K3D]FAT0014: %s record version %u is above %u\n", mpz_Record, version, maximum);
  }
  bool b_Failed() const { return mb_Failed; }
  const u8* pu8_Cursor() const { return mpu8_Cursor; }

 private:
  const u8* mpu8_Cursor;
  const u8* mpu8_End;
  const char* mpz_Record;
  bool mb_Failed = false;
};

// A header word: 0xC0DE0000 + version, or an older word without version
// (version -1). Versions above the maximum are refused.
i32 i32_HeaderVersion(RecordReader& r, u32 maximum) {
  const u32 header = r.u32_Read();
  // With a maximum of 2, 0xC0DE0002 gives version 2, 0xC0DE0003 is refused, and a smaller word
  // such as 5 counts as unversioned. A failed read also ends in -1, so callers have to test
  // b_Failed as well.
  if (header < K3D_kVBRecordMarker) return -1;
  if (header - K3D_kVBRecordMarker > maximum) {
    r.FailVersion(header - K3D_kVBRecordMarker, maximum);
    return -1;
  }
  return static_cast<i32>(header - K3D_kVBRecordMarker);
}

// Holds one element until the whole set is accepted. The pair array stays owned here, so a set
// refused later frees it without further work.
struct ElementData {
  K3D_IndexBufferElementParam param;
  u32 u32_WholeFirst = 0;
  std::unique_ptr<u16[]> pairs;
};

// Index count, first index, the ignored word, the element word, the pairs.
void ReadElement(RecordReader& r, ElementData& e, u32 version, bool sorted) {
  e.param.mu16_IndexCount = r.u16_ReadWide("has an element index count above 65535");
  if (sorted) {
    e.u32_WholeFirst = r.u32_Read();
    // A sorted set may start an element beyond 65535: a start of 70000 leaves 4464 in the 16-bit
    // field, while the whole value is kept for the range check and for SetElementStart.
    e.param.mu16_FirstIndex = static_cast<u16>(e.u32_WholeFirst);
  } else {
    e.param.mu16_FirstIndex = r.u16_ReadWide("has an element first index above 65535");
    e.u32_WholeFirst = e.param.mu16_FirstIndex;
  }
  // A plain element grows with the version: 8 bytes at 0, 12 at 1, 16 at 2, then a pair count from
  // 3. A sorted element has the ignored word and the element word at every version.
  if (sorted || version >= 1) r.u32_Read();
  e.param.mi32_ElementWord = (sorted || version >= 2) ? static_cast<i32>(r.u32_Read()) : -1;
  if (version < 3) return;
  const u32 pairs = r.u32_Read();
  // Both values of a pair are 16-bit from version 4 and 32-bit before, so three pairs take 12 or
  // 24 bytes. In memory they are 16-bit either way.
  const u32 pairBytes = version >= 4 ? 4u : 8u;
  if (pairs > 0xFFFF) return r.Fail("has an element pair count above 65535");
  if (!r.b_Has(static_cast<u64>(pairs) * pairBytes)) return r.Fail("has more element pairs than its data");
  e.param.mu16_PairCount = static_cast<u16>(pairs);
  if (pairs == 0) return;
  e.pairs.reset(new u16[pairs * 2]);
  for (u32 i = 0; i < pairs * 2; ++i) e.pairs[i] = version >= 4 ? r.u16_Read() : r.u16_ReadWide("has a pair value above 65535");
}

// Bytes an element takes at least, for the count check before allocating.
u32 u32_MinElementBytes(u32 version, bool sorted) {
  if (sorted) return 16 + (version >= 3 ? 4u : 0u);
  return 8 + (version >= 1 ? 4u : 0u) + (version >= 2 ? 4u : 0u) + (version >= 3 ? 4u : 0u);
}

void HandElements(K3D_IndexBufferSet* set, ElementData* elements, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    // Ownership of the pairs passes to the set here, so this runs only after the last check that
    // can refuse the record.
    elements[i].param.mpu16_Pairs = elements[i].pairs.release();
    set->SetIBElementParam(i, elements[i].param);
  }
}

template <class T>
bool b_IndicesBelow(const u8* data, u32 count, u32 vertexCount) {
  for (u32 i = 0; i < count; ++i) {
    T value;
    // Stored indices can lie at any address, so each is copied out instead of being read through a
    // possibly misaligned pointer.
    std::memcpy(&value, data + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    if (value >= vertexCount) return false;
  }
  return true;
}

}  // namespace

// Reads the whole record before creating anything, so a refused one leaves no buffer behind. A
// null from CreateStatic also returns before the cursor moves.
K3D_VertexBuffer* K3D_VertexBufferManager_Base::LoadStaticFromBuffer(u8*& cursor, u32 remaining, u32 dynamic) {
  RecordReader r(cursor, remaining, "static vertex buffer");
  const i32 version = i32_HeaderVersion(r, kVBMaxVersion);
  const u32 length = r.u32_Read();
  if (version >= 1)
    for (u32 i = 0; i < 3; ++i) r.u32_Read();
  if (version >= 2) r.u32_Read();
  const u8* data = r.pu8_Take(length);
  if (r.b_Failed()) return nullptr;
  K3D_VertexBuffer* vb = CreateStatic(length, dynamic);
  if (vb == nullptr) return nullptr;
  void* out = nullptr;
  // An empty buffer is still created and returned, but there is nothing to lock or copy.
  if (length != 0 && LockStatic(vb, &out, 0) != 0) {
    std::memcpy(out, data, length);
    UnlockStatic(vb);
  }
  cursor = const_cast<u8*>(r.pu8_Cursor());
  return vb;
}

namespace {

struct IndexRecord {
  u32 u32_Count = 0;
  u32 u32_Size = 0;
  u32 u32_Topology = 0;
  u32 u32_VertexCount = 0;
  const u8* pu8_Indices = nullptr;
};

// Parses and checks one index buffer without creating it, which lets the set loader test all its
// buffers first. The indices stay in the record; pu8_Indices only points at them.
bool b_ReadIndexRecord(RecordReader& r, IndexRecord& ib) {
  const i32 version = i32_HeaderVersion(r, kIBMaxVersion);
  ib.u32_Count = r.u32_Read();
  ib.u32_Size = r.u32_Read();
  ib.u32_Topology = version >= 1 ? r.u32_Read() : 0xFFFFFFFFu;
  ib.u32_VertexCount = r.u32_Read();
  if (r.b_Failed()) return false;
  // The size is settled before it is used to compute the byte count and to choose the index type
  // for the scan.
  if (ib.u32_Size != 2 && ib.u32_Size != 4) return r.Fail("has an index size other than 2 or 4"), false;
  ib.pu8_Indices = r.pu8_Take(static_cast<u64>(ib.u32_Count) * ib.u32_Size);
  if (r.b_Failed()) return false;
  const bool below = ib.u32_Size == 2 ? b_IndicesBelow<u16>(ib.pu8_Indices, ib.u32_Count, ib.u32_VertexCount)
                                      : b_IndicesBelow<u32>(ib.pu8_Indices, ib.u32_Count, ib.u32_VertexCount);
  if (!below) return r.Fail("has an index at or above its vertex count"), false;
  return true;
}

}  // namespace

u32 K3D_VertexBufferManager_Base::LoadIndexBufferFromBuffer(K3D_IndexBufferSet* set, u32 index, u8*& cursor,
                                                            u32 remaining) {
  RecordReader r(cursor, remaining, "index buffer");
  IndexRecord record;
  // The set is touched only after the record has passed, so a refused record leaves the buffer
  // already at this index in place.
  if (!b_ReadIndexRecord(r, record)) return 0;
  if (set == nullptr || index >= set->u32_GetIndexBufferCount()) return r.Fail("names a buffer the set does not have"), 0u;
  set->AddIndexBuffer(index, record.u32_Count, record.u32_Size, record.u32_Topology, 0);
  K3D_IndexBuffer* ib = set->pGetIndexBuffer(index);
  if (ib == nullptr) return 0;
  ib->mu32_VertexCount = record.u32_VertexCount;
  void* out = nullptr;
  if (record.u32_Count != 0 && LockIndexBuffer(ib, &out) != 0) {
    std::memcpy(out, record.pu8_Indices, static_cast<size_t>(record.u32_Count) * record.u32_Size);
    UnlockIndexBuffer(ib);
  }
  cursor = const_cast<u8*>(r.pu8_Cursor());
  return 1;
}

K3D_IndexBufferSet* K3D_VertexBufferManager_Base::LoadIndexBufferSetFromBuffer(u8*& cursor, u32 remaining) {
  RecordReader r(cursor, remaining, "index-buffer set");
  const u32 header = r.u32_Read();
  // A header of 0x1005 means kind 1, version 5.
  const u32 version = header & 0xFFF;
  const u32 kind = (header >> 12) & 0xF;
  if (r.b_Failed()) return nullptr;
  if (kind != K3D_kSetKindPlain && kind != K3D_kSetKindSorted) return r.Fail("has an unknown kind"), nullptr;
  if ((header >> 16) != 0) return r.Fail("has bits above its kind"), nullptr;
  if (version > kSetMaxVersion) return r.FailVersion(version, kSetMaxVersion), nullptr;
  const bool isSorted = kind == K3D_kSetKindSorted;

  const u32 elementCount = r.u32_Read();
  u32 bufferCount = 1;
  u32 topology = K3D_kTopologyIndexedList;
  u32 sortedIndexCount = 0;
  u32 sortedVertexCount = 0;
  if (isSorted) {
    sortedIndexCount = r.u32_Read();
    if (version >= 5) sortedVertexCount = r.u32_Read();
  } else {
    bufferCount = r.u32_Read();
    topology = r.u32_Read();
  }
  if (r.b_Failed()) return nullptr;
  // Guards the allocation below: at version 3 an element takes at least 20 bytes, so 1000 elements
  // need 20000 bytes left or the set is refused.
  if (static_cast<u64>(elementCount) * u32_MinElementBytes(version, isSorted) > r.u64_Left())
    return r.Fail("has more elements than its data"), nullptr;
  // The smallest index record is 16 bytes: an unversioned header, count, size and vertex count,
  // with no indices.
  if (!isSorted && static_cast<u64>(bufferCount) * 16 > r.u64_Left())
    return r.Fail("has more index buffers than its data"), nullptr;

  std::unique_ptr<ElementData[]> elements(new ElementData[elementCount]);
  for (u32 i = 0; i < elementCount && !r.b_Failed(); ++i) ReadElement(r, elements[i], version, isSorted);
  if (r.b_Failed()) return nullptr;

  if (isSorted) {
    if (!r.b_Has(static_cast<u64>(sortedIndexCount) * 2)) return r.Fail("has more sorted indices than its data"), nullptr;
    std::vector<u16> indices(sortedIndexCount);
    for (u16& index : indices) index = r.u16_Read();
    for (u32 i = 0; i < elementCount; ++i)
      if (static_cast<u64>(elements[i].u32_WholeFirst) + elements[i].param.mu16_IndexCount > sortedIndexCount)
        return r.Fail("has an element past its indices"), nullptr;
    // The vertex count is stored only from version 5; older sorted sets have none to compare with
    // and pass 0 on.
    if (version >= 5)
      for (u16 index : indices)
        if (index >= sortedVertexCount) return r.Fail("has an index at or above its vertex count"), nullptr;
    // A set that sorts its triangles back to front at each draw: the stored
    // indices are its memory copy, each element's whole first index its
    // start there.
    K3D_SortedIndexBufferSet* set = new K3D_SortedIndexBufferSet(elementCount);
    if (set == nullptr) return nullptr;
    HandElements(set, elements.get(), elementCount);
    for (u32 i = 0; i < elementCount; ++i) set->SetElementStart(i, elements[i].u32_WholeFirst);
    set->AddIndexBuffer(0, sortedIndexCount, 2, K3D_kTopologyIndexedList, 0);
    set->FillIndexBuffer(0, indices.data(), sortedVertexCount);
    cursor = const_cast<u8*>(r.pu8_Cursor());
    return set;
  }

  // Read every index record first so that nothing is created for a set
  // refused further on.
  std::vector<IndexRecord> records(bufferCount);
  u32 largest = 0;
  for (IndexRecord& record : records) {
    if (!b_ReadIndexRecord(r, record)) return nullptr;
    if (record.u32_Count > largest) largest = record.u32_Count;
  }
  // A non-indexed list does not draw through indices, so its ranges are not compared with them.
  // Otherwise, with a largest count of 300, a range of 30 indices starting at 280 ends at 310 and
  // is refused.
  if (topology != K3D_kTopologyList)
    for (u32 i = 0; i < elementCount; ++i)
      if (static_cast<u32>(elements[i].param.mu16_FirstIndex) + elements[i].param.mu16_IndexCount > largest)
        return r.Fail("has an element past its indices"), nullptr;

  K3D_IndexBufferSet* set = new K3D_IndexBufferSet(elementCount, bufferCount, topology);
  if (set == nullptr) return nullptr;
  HandElements(set, elements.get(), elementCount);
  for (u32 b = 0; b < bufferCount; ++b) {
    const IndexRecord& record = records[b];
    set->AddIndexBuffer(b, record.u32_Count, record.u32_Size, record.u32_Topology, 0);
    K3D_IndexBuffer* ib = set->pGetIndexBuffer(b);
    if (ib == nullptr) continue;
    ib->mu32_VertexCount = record.u32_VertexCount;
    void* out = nullptr;
    if (record.u32_Count != 0 && LockIndexBuffer(ib, &out) != 0) {
      std::memcpy(out, record.pu8_Indices, static_cast<size_t>(record.u32_Count) * record.u32_Size);
      UnlockIndexBuffer(ib);
    }
  }
  cursor = const_cast<u8*>(r.pu8_Cursor());
  return set;
}
