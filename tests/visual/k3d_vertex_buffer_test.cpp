// The vertex-buffer manager's rings and shared index buffer, index-buffer
// sets, and the readers of the stored vertex, index and index-set records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "display_fixture.h"
#include "driver/grd_resource.h"
#include "records/record_writer.h"
#include "records/vbib_writer.h"
#include "report_capture.h"
#include "visual/geometry/k3d_sorted_index_buffer_set.h"
#include "visual/geometry/k3d_vertex_buffer.h"

namespace {

// Runs the vertex-buffer manager of a display fixture through its locks, draw and frame ends, and
// loaders, and checks the offsets, counts and bytes that come back. Load tests build a record word
// by word, pass it through a cursor, then read the result back under a lock. Reports arrive
// through a plain function pointer, so they collect in this global list, which each test starts
// empty and the refusal checks clear before each load they expect to fail.
std::vector<std::string> gReports;
void Collect(const char* text) { gReports.emplace_back(text); }

class VertexBuffers : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    // Installed only after the display is made, so reports raised during creation go to the
    // earlier function and do not disturb the counts tested here.
    mpo_Previous = CFG_SetReportFunction(&Collect);
    gReports.clear();
  }
  void TearDown() override {
    // Put back before the display is torn down, so reports raised during teardown no longer reach
    // the list.
    CFG_SetReportFunction(mpo_Previous);
    DisplayFixture::TearDown();
  }
  K3D_VertexBufferManager_G1_G0PC& M() { return *mpo_Display->mpo_VertexBuffers; }

  // Little-endian fixture words, field by field.
  static void W32(std::vector<u8>& out, u32 v) { rec::AppendU32(out, v); }
  static void W16(std::vector<u8>& out, u16 v) {
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
  }

  // Passes a cursor over the whole vector and checks the loader's contract on it: success moves it
  // exactly to the end, refusal leaves it at the start. Fixture bytes must therefore hold one
  // record and nothing after it.
  K3D_IndexBufferSet* Load(std::vector<u8>& bytes) {
    u8* cursor = bytes.data();
    K3D_IndexBufferSet* set = M().LoadIndexBufferSetFromBuffer(cursor, static_cast<u32>(bytes.size()));
    if (set != nullptr) {
      EXPECT_EQ(cursor, bytes.data() + bytes.size());
    }
    else EXPECT_EQ(cursor, bytes.data());
    return set;
  }

  // Copies the indices out while the buffer is locked, since the pointer is not used after the
  // unlock. It reads them as u16, so it suits 2-byte index buffers only; a lock that returns 0
  // gives an empty vector.
  std::vector<u16> Indices(K3D_IndexBuffer* ib) {
    void* data = nullptr;
    std::vector<u16> out;
    if (M().LockIndexBuffer(ib, &data) == 0) return out;
    out.assign(static_cast<u16*>(data), static_cast<u16*>(data) + ib->uGetIndexNumber());
    M().UnlockIndexBuffer(ib);
    return out;
  }

  CFG_tdpfn_Report mpo_Previous = nullptr;
};

TEST_F(VertexBuffers, StorageRingWrapsAndMarksOlderRecordsStale) {
  K3D_VertexBuffer* a = M().CreateStorage();
  K3D_VertexBuffer* b = M().CreateStorage();
  EXPECT_EQ(a->u32_GetFrame(), K3D_kVB_FrameMask);  // never valid before a lock
  void* out = nullptr;
  const u32 frame = M().u32_GetCPUFrame();
  // Fill the ring to 512 KB + 1 below its end, then one more lock of 2
  // bytes would end inside the margin.
  const u32 chunk = 500000;
  // The condition stops one chunk before a lock would need to wrap, so the frame number stays the
  // same through the loop. The same record is locked each time and ends up describing the last
  // chunk.
  while (M().u32_GetStorageUsed() + chunk + K3D_kStorageMargin <= K3D_kStorageCapacity) {
    ASSERT_EQ(M().LockStorage(chunk, 7, a, &out), 1u);
    M().UnlockStorage(a);
  }
  EXPECT_EQ(a->u32_GetFrame(), frame & K3D_kVB_FrameMask);
  EXPECT_EQ(a->mu32_UserStamp, 7u);
  const u32 before = M().u32_GetStorageUsed();
  ASSERT_EQ(M().LockStorage(chunk, 9, b, &out), 1u);
  M().UnlockStorage(b);
  EXPECT_EQ(b->mu32_Offset, 0u) << "restarted at 0 (used was " << before << ")";
  // Wrapping advances the frame number by one. A record is current only while its stored frame
  // equals the masked CPU frame, so this one step makes the records from before the wrap stale
  // without visiting them.
  EXPECT_EQ(M().u32_GetCPUFrame(), frame + 1);
  EXPECT_NE(a->u32_GetFrame(), M().u32_GetCPUFrame() & K3D_kVB_FrameMask) << "older record is stale";
  EXPECT_EQ(b->u32_GetFrame(), M().u32_GetCPUFrame() & K3D_kVB_FrameMask);
  // The next frame restarts too.
  M().NextCPUFrame();
  EXPECT_EQ(M().u32_GetStorageUsed(), 0u);
  M().DestroyVertexBuffer(a);
  M().DestroyVertexBuffer(b);
}

// One record on the stack serves all the locks; each successful lock points it at new data.
// EndDraw marks where the next lock counts as the first of a draw and may restart the ring.
TEST_F(VertexBuffers, DiscardableRingRestartsAtMostOncePerDraw) {
  K3D_VertexBuffer vb;
  void* out = nullptr;
  const u32 big = K3D_kDiscardableMargin;  // the most one draw may append after its first lock
  // First lock of a draw near the end restarts.
  ASSERT_EQ(M().LockDiscardable(big, &vb, &out), 1u);
  M().UnlockDiscardable(&vb);
  M().EndDraw();
  ASSERT_EQ(M().LockDiscardable(big, &vb, &out), 1u);
  M().UnlockDiscardable(&vb);
  M().EndDraw();
  EXPECT_EQ(M().u32_GetDiscardableUsed(), 2 * big);
  // used + size + margin > capacity: a first lock would restart, but a
  // second lock of the same draw does not.
  ASSERT_EQ(M().LockDiscardable(16, &vb, &out), 1u);
  M().UnlockDiscardable(&vb);
  const u32 at = M().u32_GetDiscardableUsed();
  // With the 16 bytes before it this adds exactly one margin to the draw, so the ring goes from 2
  // * big to 3 * big used. The next draw's first lock then has too little room left and restarts
  // at 0.
  ASSERT_EQ(M().LockDiscardable(big - 16, &vb, &out), 1u);
  M().UnlockDiscardable(&vb);
  // The second lock lands directly behind the first, so data already written for this draw stays
  // where it is.
  EXPECT_EQ(vb.mu32_Offset, at);
  EXPECT_EQ(vb.u32_GetKind(), K3D_kVB_Discardable);
  M().EndDraw();
  ASSERT_EQ(M().LockDiscardable(16, &vb, &out), 1u);
  M().UnlockDiscardable(&vb);
  EXPECT_EQ(vb.mu32_Offset, 0u);
  // A request over the margin goes to a buffer of its own.
  ASSERT_EQ(M().LockDiscardable(big + 4, &vb, &out), 1u);
  EXPECT_NE(vb.mpo_Buffer, M().po_GetDiscardable());
  // Writes every byte asked for, so a buffer smaller than the request would show up here under a
  // memory checker.
  std::memset(out, 0xAB, big + 4);
  M().UnlockDiscardable(&vb);
  EXPECT_EQ(M().u32_GetOversizeCount(), 1u);
  M().EndDraw();
  // Discardable records belong to their user.
  M().DestroyVertexBuffer(&vb);
}

// The lock returns the position of the first index, counted in indices and not bytes: after a
// restart two locks of 6 indices return 0 and then 6, though the second starts 12 bytes in.
TEST_F(VertexBuffers, SharedIndicesRestartAndRefuseWhatDoesNotFit) {
  K3D_IndexBuffer_S ib(6, 2, 0, 1);
  void* out = nullptr;
  // Fill past the restart point, then end the draw: the next lock restarts.
  while (M().u32_GetSharedIndexUsed() + K3D_kSharedIndexMargin + 12 <= K3D_kSharedIndexBytes) {
    M().u_LockIndexBufferShared(6, 2, &ib, &out);
    M().UnlockIndexBufferShared(&ib);
  }
  M().EndDraw();
  EXPECT_EQ(M().u_LockIndexBufferShared(6, 2, &ib, &out), 0u);
  M().UnlockIndexBufferShared(&ib);
  EXPECT_EQ(M().u_LockIndexBufferShared(6, 2, &ib, &out), 6u);
  M().UnlockIndexBufferShared(&ib);
  EXPECT_EQ(ib.mb_Shared, 1u);
  EXPECT_EQ(ib.mpo_Buffer, M().po_GetSharedIndices());
  // 32-bit indices and requests over the margin are refused.
  M().u_LockIndexBufferShared(6, 4, &ib, &out);
  EXPECT_EQ(out, nullptr);
  M().u_LockIndexBufferShared(40000, 2, &ib, &out);
  EXPECT_EQ(out, nullptr);
  // One report for each refusal; the many successful locks before them must have added none.
  EXPECT_EQ(gReports.size(), 2u);
  // A shared record's buffer is not the record's to delete.
  auto* shared = new K3D_IndexBuffer_S(6, 2, 0, 1);
  M().u_LockIndexBufferShared(6, 2, shared, &out);
  M().UnlockIndexBufferShared(shared);
  M().DestroyIndexBuffer(shared);
  EXPECT_NE(M().po_GetSharedIndices()->po_GetBuffer(), nullptr);
}

TEST_F(VertexBuffers, StaticRecordsLoadInEveryVersion) {
  for (i32 version : {-1, 0, 1, 2}) {
    std::vector<u8> bytes;
    // The low half of a 0xC0DE word carries the version. A first word without that tag, as for -1
    // here, is read as the oldest layout.
    W32(bytes, version < 0 ? 0x1234u : 0xC0DE0000u + static_cast<u32>(version));
    W32(bytes, 6);  // length
    // Words between the length and the data: none for -1 and 0, three for version 1, four for
    // version 2. A version 2 record is thus 8 + 16 + 6 = 30 bytes. The filler differs from the
    // data, so skipping too few words fails the comparison below.
    for (i32 i = 0; i < (version >= 1 ? 3 : 0) + (version >= 2 ? 1 : 0); ++i) W32(bytes, 0xEEEEEEEE);
    for (u8 b : {1, 2, 3, 4, 5, 6}) bytes.push_back(b);
    u8* cursor = bytes.data();
    K3D_VertexBuffer* vb = M().LoadStaticFromBuffer(cursor, static_cast<u32>(bytes.size()), 0);
    ASSERT_NE(vb, nullptr) << version;
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_EQ(vb->mu32_Size, 6u);
    EXPECT_EQ(vb->u32_GetKind(), K3D_kVB_Static);
    void* data = nullptr;
    ASSERT_EQ(M().LockStatic(vb, &data, 0), 1u);
    // The data is the last 6 bytes whatever the header length, so one comparison serves every
    // version.
    EXPECT_EQ(std::memcmp(data, bytes.data() + bytes.size() - 6, 6), 0);
    M().UnlockStatic(vb);
    M().DestroyVertexBuffer(vb);
  }
}

TEST_F(VertexBuffers, IndexSetsOfEachVersionAndKindLoad) {
  // Version 0, kind 0: two elements without element words or pairs over
  // one 16-bit buffer of 6 indices (older header: no topology).
  std::vector<u8> v0;
  W32(v0, 0x000);
  W32(v0, 2);  // elements
  W32(v0, 1);  // buffers
  W32(v0, 0);  // topology
  // Each element is just an index count and a first index in this version. The element word
  // missing from the data reads back as -1 and the pair count as 0.
  W32(v0, 3), W32(v0, 0);
  W32(v0, 3), W32(v0, 3);
  W32(v0, 0x1111);  // older index header
  // Index count, index size in bytes, vertex count. The largest index below is 3, which a vertex
  // count of 4 just admits.
  W32(v0, 6), W32(v0, 2), W32(v0, 4);
  for (u16 i : {0, 1, 2, 2, 1, 3}) W16(v0, i);
  K3D_IndexBufferSet* set = Load(v0);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->u32_GetElementCount(), 2u);
  EXPECT_EQ(set->t_GetElement(0).mi32_ElementWord, -1);
  EXPECT_EQ(set->t_GetElement(1).mi32_ElementWord, -1);
  EXPECT_EQ(set->t_GetElement(1).mu16_FirstIndex, 3);
  EXPECT_EQ(set->t_GetElement(1).mu16_PairCount, 0);
  ASSERT_EQ(set->u32_GetIndexBufferCount(), 1u);
  EXPECT_EQ(set->pGetIndexBuffer(0)->mu32_Topology, 0xFFFFFFFFu);
  EXPECT_EQ(set->pGetIndexBuffer(0)->mu32_VertexCount, 4u);
  EXPECT_EQ(Indices(set->pGetIndexBuffer(0)), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
  // An element that may drop its data keeps the buffers while another may not.
  set->t_GetElement(0).mb_CanDropData = 1;
  set->CleanDataIfAllElementParamsCan();
  EXPECT_EQ(set->u32_GetIndexBufferCount(), 1u);
  set->t_GetElement(1).mb_CanDropData = 1;
  set->CleanDataIfAllElementParamsCan();
  EXPECT_EQ(set->u32_GetIndexBufferCount(), 0u);
  delete set;

  // Version 3 pairs are u32 each; version 4 pairs u16 each.
  for (u32 version : {3u, 4u}) {
    std::vector<u8> b;
    W32(b, version);
    W32(b, 1), W32(b, 1), W32(b, 0);
    // Index count, first index, a word the checks below do not look at, then the element word.
    W32(b, 3), W32(b, 0), W32(b, 0xDEAD), W32(b, 5);
    W32(b, 2);  // pairs
    // Two pairs make four values. They take 16 bytes in version 3 and 8 in version 4, yet both
    // load into the same u16 array.
    for (u16 p : {10, 11, 12, 13}) version >= 4 ? W16(b, p) : W32(b, p);
    // The tagged index header: count, index size, topology, vertex count. Topology comes before
    // the vertex count, and the older header above has no such word.
    W32(b, 0xC0DE0001), W32(b, 3), W32(b, 4), W32(b, 0), W32(b, 3);
    for (u32 i : {0u, 1u, 2u}) W32(b, i);
    set = Load(b);
    ASSERT_NE(set, nullptr) << version;
    const K3D_IndexBufferElementParam& e = set->t_GetElement(0);
    EXPECT_EQ(e.mi32_ElementWord, 5);
    ASSERT_EQ(e.mu16_PairCount, 2);
    EXPECT_EQ(std::vector<u16>(e.mpu16_Pairs, e.mpu16_Pairs + 4), (std::vector<u16>{10, 11, 12, 13}));
    EXPECT_EQ(set->pGetIndexBuffer(0)->uGetIndexSize(), 4u);
    delete set;
  }

  // Kind 1, version 5: a set that sorts at each draw, holding the sorted
  // indices, the whole first index of each element and the vertex count.
  std::vector<u8> s;
  // Kind 1 and version 5 share this word: the version sits in the low byte, the kind in the digit
  // above 0x0FFF.
  W32(s, 0x1005);
  // For this kind the words are element count, total index count and vertex count. The indices
  // follow the elements directly, with no index-buffer header, and the set makes its own index
  // buffer of 6.
  W32(s, 2), W32(s, 6), W32(s, 4);
  W32(s, 3), W32(s, 0), W32(s, 0), W32(s, 1), W32(s, 0);
  W32(s, 3), W32(s, 3), W32(s, 0), W32(s, 2), W32(s, 0);
  for (u16 i : {0, 1, 2, 2, 1, 3}) W16(s, i);
  set = Load(s);
  ASSERT_NE(set, nullptr);
  auto* sorted = dynamic_cast<K3D_SortedIndexBufferSet*>(set);
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(set->b_GetUseSorting(), 1u);
  EXPECT_EQ(sorted->o_GetElementStarts(), (std::vector<u32>{0, 3}));
  EXPECT_EQ(sorted->o_GetIndices(), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
  ASSERT_NE(set->pGetIndexBuffer(0), nullptr);
  EXPECT_EQ(set->pGetIndexBuffer(0)->mu32_VertexCount, 4u);
  EXPECT_EQ(set->pGetIndexBuffer(0)->uGetIndexNumber(), 6u);
  EXPECT_EQ(set->t_GetElement(1).mi32_ElementWord, 2);
  delete set;
}

TEST_F(VertexBuffers, BadRecordsAreRefusedWithTheirFault) {
  // Smallest version 2 set, 58 bytes, which the cases edit by offset: element count at 4, buffer
  // count at 8, first index at 20, then in the index header the count at 36, index size at 40 and
  // vertex count at 48, with indices from 52. Changing this layout means changing those offsets.
  auto validSet = [] {
    std::vector<u8> b;
    rec::AppendU32(b, 2);
    rec::AppendU32(b, 1), rec::AppendU32(b, 1), rec::AppendU32(b, 0);
    rec::AppendU32(b, 3), rec::AppendU32(b, 0), rec::AppendU32(b, 0), rec::AppendU32(b, 0);
    rec::AppendU32(b, 0xC0DE0001), rec::AppendU32(b, 3), rec::AppendU32(b, 2), rec::AppendU32(b, 0), rec::AppendU32(b, 3);
    for (u16 i : {0, 1, 2}) b.push_back(static_cast<u8>(i)), b.push_back(0);
    return b;
  };
  {
    std::vector<u8> good = validSet();
    K3D_IndexBufferSet* set = Load(good);
    ASSERT_NE(set, nullptr);
    delete set;
  }
  struct Case {
    const char* name;
    void (*edit)(std::vector<u8>&);
    const char* fault;
  };
  // Each edit breaks one rule. Setting byte 20 to 1 makes the element cover indices 1 to 3 of a
  // buffer holding 0 to 2; setting byte 36 to 255 asks for 510 bytes of indices where 6 remain.
  const Case cases[] = {
      {"cut short", [](std::vector<u8>& b) { b.pop_back(); }, "fewer bytes"},
      {"element count past the data", [](std::vector<u8>& b) { b[4] = 0xFF, b[5] = 0xFF; }, "more elements"},
      {"buffer count past the data", [](std::vector<u8>& b) { b[8] = 0xFF, b[9] = 0xFF; }, "more index buffers"},
      {"index at the vertex count", [](std::vector<u8>& b) { b[b.size() - 2] = 3; }, "vertex count"},
      {"element past its indices", [](std::vector<u8>& b) { b[20] = 1; }, "past its indices"},
      {"unknown kind", [](std::vector<u8>& b) { b[1] = 0x20; }, "unknown kind"},
      {"version too new", [](std::vector<u8>& b) { b[0] = 9; }, "FAT0014"},
      {"index size 3", [](std::vector<u8>& b) { b[40] = 3; }, "index size"},
      {"index count past the data", [](std::vector<u8>& b) { b[36] = 0xFF; }, "fewer bytes"},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = validSet();
    c.edit(bytes);
    // Emptied for each case because the check below wants exactly one report, naming both the
    // index data and the fault.
    gReports.clear();
    EXPECT_EQ(Load(bytes), nullptr) << c.name;
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"index", c.fault})) << c.name;
  }
  // A static record whose length runs past the data.
  std::vector<u8> vb;
  // Claims 100 bytes of data where only 4 follow the length.
  W32(vb, 0xC0DE0000), W32(vb, 100), W32(vb, 0);
  u8* cursor = vb.data();
  gReports.clear();
  EXPECT_EQ(M().LoadStaticFromBuffer(cursor, static_cast<u32>(vb.size()), 0), nullptr);
  EXPECT_EQ(cursor, vb.data());
  ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"static vertex buffer"}));
}

// Writes a record, loads it, rebuilds a record from the loaded set and writes that; equal bytes
// mean that nothing the writer stores was lost or changed on the way.
TEST_F(VertexBuffers, WriterLoaderWriterRoundTrip) {
  rec::IndexBufferSetRecord plain;
  plain.version = 4;
  plain.topology = 0;
  // The two elements cover indices 0 to 2 and 3 to 8, together the nine of the buffer below. The
  // last braces hold pairs as a flat list, so {1, 2} is one pair.
  plain.elements = {{3, 0, 0, 7, {1, 2}}, {6, 3, 0, 8, {}}};
  plain.buffers = {{1, 2, 0, 5, {0, 1, 2, 2, 3, 4, 4, 3, 1}}};
  rec::IndexBufferSetRecord sortedRecord;
  sortedRecord.version = 5;
  sortedRecord.kind = 1;
  sortedRecord.elements = {{3, 0, 0, 1, {}}, {3, 3, 0, 2, {4, 5}}};
  sortedRecord.vertexCount = 4;
  sortedRecord.sortedIndices = {0, 1, 2, 1, 2, 3};

  for (const rec::IndexBufferSetRecord& record : {plain, sortedRecord}) {
    std::vector<u8> bytes = rec::WriteIndexBufferSet(record);
    K3D_IndexBufferSet* set = Load(bytes);
    ASSERT_NE(set, nullptr);
    const auto* sorted = dynamic_cast<const K3D_SortedIndexBufferSet*>(set);
    ASSERT_EQ(sorted != nullptr, record.kind == 1);
    // What was loaded, written again.
    rec::IndexBufferSetRecord again;
    again.version = record.version;
    again.kind = record.kind;
    again.topology = set->u32_GetTopology();
    for (u32 i = 0; i < set->u32_GetElementCount(); ++i) {
      const K3D_IndexBufferElementParam& e = set->t_GetElement(i);
      // The third field is written back as 0 and not read from the set, so the records above must
      // hold 0 there for the bytes to match. A sorted set supplies its first index from its own
      // list of starts, which holds 32-bit values.
      rec::IndexSetElement out{e.mu16_IndexCount,
                               record.kind == 1 ? sorted->o_GetElementStarts()[i] : e.mu16_FirstIndex,
                               0,
                               e.mi32_ElementWord,
                               {}};
      // The count is of pairs, so twice as many values are copied; a count of 0 leaves the list
      // empty.
      out.pairs.assign(e.mpu16_Pairs, e.mpu16_Pairs + 2 * e.mu16_PairCount);
      again.elements.push_back(out);
    }
    if (record.kind == 1) {
      again.vertexCount = set->pGetIndexBuffer(0)->mu32_VertexCount;
      again.sortedIndices = sorted->o_GetIndices();
    } else {
      for (u32 b = 0; b < set->u32_GetIndexBufferCount(); ++b) {
        K3D_IndexBuffer* ib = set->pGetIndexBuffer(b);
        // The header version is fixed at 1 here, so a plain record must use that version too. The
        // indices are read as u16, which also ties it to an index size of 2.
        rec::IndexBufferRecord r{1, ib->uGetIndexSize(), ib->mu32_Topology, ib->mu32_VertexCount, {}};
        for (u16 i : Indices(ib)) r.indices.push_back(i);
        again.buffers.push_back(r);
      }
    }
    EXPECT_EQ(rec::WriteIndexBufferSet(again), bytes) << "kind " << record.kind;
    delete set;
  }

  rec::StaticVBRecord vbRecord;
  vbRecord.data = {9, 8, 7, 6, 5, 4, 3, 2};
  std::vector<u8> vbBytes = rec::WriteStaticVB(vbRecord);
  u8* cursor = vbBytes.data();
  K3D_VertexBuffer* vb = M().LoadStaticFromBuffer(cursor, static_cast<u32>(vbBytes.size()), 0);
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  ASSERT_EQ(M().LockStatic(vb, &data, 0), 1u);
  rec::StaticVBRecord back;
  // Copied while the buffer is still locked. The size comes from the loaded record, so a wrong
  // length would change the rewritten bytes.
  back.data.assign(static_cast<u8*>(data), static_cast<u8*>(data) + vb->mu32_Size);
  M().UnlockStatic(vb);
  EXPECT_EQ(rec::WriteStaticVB(back), vbBytes);
  M().DestroyVertexBuffer(vb);
}

}  // namespace
