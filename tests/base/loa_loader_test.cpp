// The resource loader: resolve order, sharing by count, the reference ring,
// fix-ups of native and 32-bit fields, and a set of resources loaded from its
// entries and from load streams of every variant, plain and chunked,
// including truncated entries and streams.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "big_test_support.h"
#include "platform/sys/checked.h"
#include "records/record_writer.h"
#include "streams/stream_builder.h"

namespace {

// ---- Callbacks that read nothing: a script of what each key queues.

std::vector<u32> g_Calls;
std::map<u32, std::vector<u32>> g_Queues;  // key -> keys its callback queues
u32 g_CurFileSeen = 0;

void* LoadToken(LOA_tt_Ref* ref) {
  g_Calls.push_back(ref->h_Key);
  g_CurFileSeen = LOA_gh_CurFile;
  for (u32 key : g_Queues[ref->h_Key]) LOA_MakeFileRef(key, nullptr, LoadToken, 0, 0);
  return MEM_gpo_Main->p_Alloc(16);
}

void* CallOnly(LOA_tt_Ref* ref) {
  g_Calls.push_back(0xC0000000u | ref->u32_Param);
  return nullptr;
}

void* LoadNothing(LOA_tt_Ref*) { return nullptr; }

u32 g_InterResolveCalls = 0;
void CountInterResolve() { ++g_InterResolveCalls; }

class LoaLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LOA_b_Init(), 1u);
    g_Calls.clear();
    g_Queues.clear();
    LOA_ClearReadFailed();
  }
  void TearDown() override {
    LOA_EndStream(nullptr);
    LOA_gu32_StreamVariant = 0;
    LOA_gu32_StreamBufferSize = 0x400000;
    LOA_Reset();
    LOA_Destroy();
    LOA_ClearReadFailed();
  }
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

TEST_F(LoaLoader, ResolveRunsReferencesFirstInFirstOut) {
  g_Queues[1] = {3};
  g_Queues[2] = {4};
  g_Queues[3] = {5};
  void* a = nullptr;
  void* b = nullptr;
  void* zero = reinterpret_cast<void*>(1);
  LOA_MakeFileRef(1, &a, LoadToken, 0, 0);
  LOA_MakeFileRef(0, &zero, LoadToken, 0, 0);  // key 0: null at once, nothing queued
  EXPECT_EQ(zero, nullptr);
  LOA_MakeFileRef(0, nullptr, CallOnly, 7, LOA_kRefCallOnly);  // call only: queued even with key 0
  LOA_MakeFileRef(2, &b, LoadToken, 0, 0);
  const LOA_tdpfn_InterResolve previous = STD_IOSetInterResolveCallback(CountInterResolve);
  g_InterResolveCalls = 0;
  LOA_Resolve(nullptr, 0);
  STD_IOSetInterResolveCallback(previous);
  EXPECT_EQ(g_Calls, (std::vector<u32>{1, 0xC0000007u, 2, 3, 4, 5}));
  EXPECT_EQ(g_InterResolveCalls, 5u);  // after each reference with a key
  EXPECT_EQ(g_CurFileSeen, 5u);
  EXPECT_EQ(LOA_gh_CurFile, 0u);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(1, 0), a);
  EXPECT_EQ(LOA_h_AddressSearchKey(b, nullptr), 2u);
  // A pass with nothing queued does nothing.
  g_Calls.clear();
  LOA_Resolve(nullptr, 0);
  EXPECT_TRUE(g_Calls.empty());
}

TEST_F(LoaLoader, ASharedResourceLoadsOnceAndGoesWithItsLastOwner) {
  void* native = nullptr;
  sys::Ptr32<u8> slot;
  slot.SetRaw(0x42);
  u32 raw = 0x42;
  LOA_MakeFileRef(0x42, &native, LoadToken, 0, 0);
  LOA_MakeFileRef(0x42, &slot, LoadToken, 0, 0);
  LOA_MakeFileRef(0x42, &raw, LoadToken, 0, 0);
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(g_Calls, (std::vector<u32>{0x42}));
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(slot.get(), native);
  EXPECT_EQ(raw, sys::ToU32(native));
  EXPECT_EQ(LOA_u32_GetRefCount(native), 3u);
  EXPECT_EQ(LOA_u32_KeyRefCount(0x42, 0), 3u);
  // Without adding references, a loaded key is only handed out.
  LOA_MakeFileRef(0x42, nullptr, LoadToken, 0, 0);
  LOA_Resolve(nullptr, 1);
  EXPECT_EQ(LOA_u32_GetRefCount(native), 3u);

  EXPECT_EQ(LOA_b_DeleteAddress(native), 0u);
  EXPECT_EQ(LOA_b_DeleteAddress(native), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(native), 1u);
  EXPECT_EQ(LOA_b_DeleteAddress(native), 1u);  // the last owner frees it
  EXPECT_EQ(LOA_u32_GetRefCount(native), 0u);
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x42, 0), nullptr);
  EXPECT_EQ(LOA_b_DeleteAddress(native), 1u);  // no longer recorded
  MEM_gpo_Main->Free(native);

  // Counts changed by hand stop at 0; such a count is the last reference.
  void* other = MEM_gpo_Main->p_Alloc(8);
  LOA_AddAddress(0x77, other);
  LOA_AddRefToAddress(other, 2);
  EXPECT_EQ(LOA_u32_GetRefCount(other), 3u);
  LOA_SubRefToAddress(other, 10);
  EXPECT_EQ(LOA_u32_GetRefCount(other), 0u);
  EXPECT_EQ(LOA_b_DeleteAddress(other), 1u);
  // Null and 0xFFFFFFFF are never recorded.
  EXPECT_EQ(LOA_u32_GetRefCount(nullptr), 0u);
  u32 branch = 9;
  EXPECT_EQ(LOA_h_AddressSearchKey(reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu}), &branch), 0u);
  EXPECT_EQ(branch, 0u);
  MEM_gpo_Main->Free(other);
}

void* LoadOtherKind(LOA_tt_Ref* ref) {
  g_Calls.push_back(0xB0000000u | ref->h_Key);
  return MEM_gpo_Main->p_Alloc(16);
}

// A reference whose key names a resource loaded as another kind (by another
// callback: an instance naming itself as its model) gets null and no count,
// as for a missing entry, without failing the pass; a reference of the same
// kind, and any reference to an address its owner recorded, still share it.
TEST_F(LoaLoader, AKeyLoadedAsAnotherKindIsNotHandedOut) {
  g_Queues[0x51] = {};
  void* first = nullptr;
  void* sameKind = nullptr;
  void* otherKind = reinterpret_cast<void*>(1);
  LOA_MakeFileRef(0x51, &first, LoadToken, 0, 0);
  LOA_MakeFileRef(0x51, &otherKind, LoadOtherKind, 0, 0);
  LOA_MakeFileRef(0x51, &sameKind, LoadToken, 0, 0);
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(g_Calls, (std::vector<u32>{0x51}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(otherKind, nullptr);
  EXPECT_EQ(sameKind, first);
  EXPECT_EQ(LOA_u32_GetRefCount(first), 2u);
  EXPECT_EQ(LOA_b_ReadFailed(), 0u);

  void* owned = MEM_gpo_Main->p_Alloc(8);
  LOA_AddAddress(0x52, owned);
  void* found = nullptr;
  LOA_MakeFileRef(0x52, &found, LoadOtherKind, 0, 0);
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(found, owned);
  EXPECT_EQ(g_Calls.size(), 1u);
  MEM_gpo_Main->Free(owned);
  MEM_gpo_Main->Free(first);
}

TEST_F(LoaLoader, AKeyRecordedAgainLeavesTheOldAddressAlone) {
  void* first = MEM_gpo_Main->p_Alloc(8);
  void* second = MEM_gpo_Main->p_Alloc(8);
  LOA_AddAddress(5, first);
  LOA_AddAddress(5, second);
  LOA_AddRefToAddress(second, 1);
  EXPECT_EQ(LOA_u32_GetRefCount(first), 0u);
  EXPECT_EQ(LOA_b_DeleteAddress(first), 1u);  // not second's reference
  EXPECT_EQ(LOA_u32_GetRefCount(second), 2u);
  MEM_gpo_Main->Free(first);
  MEM_gpo_Main->Free(second);
}

TEST_F(LoaLoader, AFailedLoadLeavesTheKeyUnrecorded) {
  void* field = reinterpret_cast<void*>(1);
  LOA_MakeFileRef(9, &field, LoadNothing, 0, 0);
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(LOA_pt_KeySearchAddress(9, 0), nullptr);
  LOA_MakeFileRef(9, &field, LoadToken, 0, 0);  // a later reference tries again
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(g_Calls, (std::vector<u32>{9}));
}

// A careless loader: reads a word of a buffer it never declared (no read
// bounds) and returns its object without looking at the failure mark.
void* LoadCarelessly(LOA_tt_Ref*) {
  static char word[4];
  char* cursor = word;
  (void)LOA_u32_Read(&cursor, LOA_kModeAlways);
  return MEM_gpo_Main->p_Alloc(16);
}

TEST_F(LoaLoader, ALoadThatReadPastItsDataIsRefusedAndNamed) {
  void* field = reinterpret_cast<void*>(1);
  LOA_MakeFileRef(0x1234ABCD, &field, LoadCarelessly, 0, 0);
  testing::internal::CaptureStderr();
  LOA_Resolve(nullptr, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x1234ABCD, 0), nullptr);
  EXPECT_EQ(LOA_b_ReadFailed(), 1u);
  EXPECT_NE(said.find("resource 1234ABCD refused"), std::string::npos) << said;
#if ZEM_CHECKED
  // The first cursor read without declared bounds is reported, once.
  EXPECT_NE(said.find("no read bounds declared"), std::string::npos) << said;
  LOA_ClearReadFailed();
  LOA_MakeFileRef(0x1234ABCE, &field, LoadCarelessly, 0, 0);
  testing::internal::CaptureStderr();
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("no read bounds declared"), std::string::npos);
#endif
}

TEST_F(LoaLoader, PendingReferencesBeyondTheRingSizeAreKept) {
  const u32 n = LOA_kRingSize + 5000;
  std::vector<void*> fields(n, nullptr);
  for (u32 i = 0; i < n / 2; ++i) LOA_MakeFileRef(i + 1, &fields[i], LoadToken, 0, 0);
  // The rest is queued by the first callback, while the ring is half used.
  for (u32 i = n / 2; i < n; ++i) g_Queues[1].push_back(i + 1);
  LOA_Resolve(nullptr, 0);
  ASSERT_EQ(g_Calls.size(), n);
  for (u32 i = 0; i < n; ++i) ASSERT_EQ(g_Calls[i], i + 1);
  for (u32 i = 0; i < n / 2; ++i) ASSERT_NE(fields[i], nullptr);
  for (u32 i = 0; i < n; ++i) MEM_gpo_Main->Free(LOA_pt_KeySearchRealAddress(i + 1, 0));
}

TEST_F(LoaLoader, SwappedKeysAndKeyFields) {
  const u32 replacement = 0x20;
  LOA_go_SwapRef.p_Add(0x10, &replacement);
  void* field = nullptr;
  LOA_MakeFileRef(0x10, &field, LoadToken, 0, 0);
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(g_Calls, (std::vector<u32>{0x20}));
  u32 keys[3] = {0x10, 0, 0x30};
  for (u32& k : keys) LOA_ResolveKey(nullptr, &k);
  EXPECT_EQ(keys[0], sys::ToU32(field));
  EXPECT_EQ(keys[1], 0u);
  EXPECT_EQ(keys[2], 0u);  // not loaded
  MEM_gpo_Main->Free(field);
}

// ---- A resource kind that reads every kind of field, references other
// resources and carries a reference table.

struct Thing : MEM_Allocator_S {
  u32 h_Key = 0;
  u32 u32_Version = 0;
  f32 f32_Weight = 0;
  u32 u32_Ignored = 0;   // read mode 1
  MTH_tt_Vector3 t_Pos{};  // read mode 3
  MTH_tt_TrMatrix t_Tr{};
  char az_Name[16] = {};
  u32 u32_ChildCount = 0;
  sys::Ptr32<Thing> ap_Children[4] = {};  // 32-bit slots
  Thing* p_Native = nullptr;              // a native field
  u32 u32_PayloadSize = 0;
  u32 u32_PayloadSum = 0;
  u32 u32_TableCount = 0;
  BIG_tt_Ref_ at_Table[4] = {};
};

u32 g_Freed = 0;

void* LoadThing(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* c = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (!c) return nullptr;
  Thing t;
  t.h_Key = ref->h_Key;
  t.u32_Version = LOA_u32_Read(&c, 2);
  t.f32_Weight = LOA_f32_Read(&c, 2);
  t.u32_Ignored = LOA_u32_Read(&c, 1);
  LOA_ReadVector3(&t.t_Pos, &c, 3);
  LOA_ReadTrMatrix(&t.t_Tr, &c, 2);
  LOA_ReadCharArray(t.az_Name, &c, 16, 2);
  t.u32_ChildCount = LOA_u32_Read(&c, 2);
  if (t.u32_ChildCount > 4) LOA_SetReadFailed();
  u32 childKeys[4] = {};
  LOA_ReadU32Array(childKeys, &c, t.u32_ChildCount > 4 ? 0 : t.u32_ChildCount, 2);
  const u32 nativeKey = LOA_u32_Read(&c, 2);
  LOA_ReadU32(&t.u32_PayloadSize, &c, 2);
  if (t.u32_PayloadSize > (1u << 20)) LOA_SetReadFailed();
  std::vector<u8> payload(LOA_b_ReadFailed() ? 0 : t.u32_PayloadSize);
  LOA_ReadU8Array(payload.data(), &c, static_cast<u32>(payload.size()), 2);
  for (u8 b : payload) t.u32_PayloadSum = t.u32_PayloadSum * 31 + b;
  // The table last: it reuses the thread's read buffer unless persistent.
  u32 count = 0;
  auto* table = static_cast<BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 1, 0xFFFFFFFFu));
  if (!table) return nullptr;
  t.u32_TableCount = count;
  std::memcpy(t.at_Table, table, sizeof(BIG_tt_Ref_) * (count < 4 ? count : 4));
  MEM_gpo_Main->Free(table);
  // Nothing is kept, and nothing is queued into it, when the data was cut short.
  if (LOA_b_ReadFailed()) return nullptr;
  Thing* kept = new Thing(t);
  if (!kept) return nullptr;
  for (u32 i = 0; i < t.u32_ChildCount; ++i) {
    kept->ap_Children[i].SetRaw(0);
    LOA_MakeFileRef(childKeys[i], &kept->ap_Children[i], LoadThing, ref->u32_Param, 0);
  }
  LOA_MakeFileRef(nativeKey, &kept->p_Native, LoadThing, ref->u32_Param, 0);
  return kept;
}

void Release(Thing* t) {
  if (!t || !LOA_b_DeleteAddress(t)) return;
  for (u32 i = 0; i < t->u32_ChildCount; ++i) Release(t->ap_Children[i].get());
  Release(t->p_Native);
  delete t;
  ++g_Freed;
}

// What a load gives, per key: the own fields (children by key).
struct ThingView {
  std::vector<uint8_t> fields;
  std::vector<u32> links;
  bool operator==(const ThingView&) const = default;
};
using LoadView = std::map<u32, ThingView>;

void Collect(const Thing* t, LoadView* view, u32 variant) {
  if (!t || view->count(t->h_Key)) return;
  Thing copy(*t);
  // What a stream of the variant leaves out reads as 0.
  if (!LOA_b_ModePresent(1, variant)) copy.u32_Ignored = 0;
  if (!LOA_b_ModePresent(3, variant)) copy.t_Pos = {};
  ThingView& v = (*view)[t->h_Key];
  const auto* p = reinterpret_cast<const uint8_t*>(&copy.u32_Version);
  v.fields.assign(p, p + offsetof(Thing, ap_Children) - offsetof(Thing, u32_Version));
  const auto* q = reinterpret_cast<const uint8_t*>(&copy.u32_PayloadSize);
  v.fields.insert(v.fields.end(), q, q + offsetof(Thing, at_Table) + sizeof(t->at_Table) - offsetof(Thing, u32_PayloadSize));
  for (u32 i = 0; i < t->u32_ChildCount; ++i) v.links.push_back(t->ap_Children[i] ? t->ap_Children[i]->h_Key : 0);
  v.links.push_back(t->p_Native ? t->p_Native->h_Key : 0);
  for (u32 i = 0; i < t->u32_ChildCount; ++i) Collect(t->ap_Children[i].get(), view, variant);
  Collect(t->p_Native, view, variant);
}

constexpr u32 kRoot = 0x3000;
constexpr u32 kThings = 40;

// A set of kThings resources below kRoot; children are later keys, so the
// references form a graph without cycles in which resources are shared.
std::vector<bfw::Entry> MakeSet(u32 seed) {
  std::mt19937 random(seed);
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < kThings; ++i) {
    rec::Writer w;
    rec::Mat44 a, b;
    for (float& f : a) f = static_cast<float>(random() % 1000) / 8;
    for (float& f : b) f = static_cast<float>(random() % 1000) / 16;
    w.U32(i + 1).F32(static_cast<float>(i) * 0.25f).U32(0xA000 + i, rec::kModeNotIn23);
    w.Vector3({1.0f * i, 2.0f, -3.0f}, rec::kModeNotIn3).TrMatrix(a, b, {4, 5, 6}, i & 1);
    w.Chars("thing" + std::to_string(i), 16);
    // The next resource always, so that the root reaches every one.
    std::vector<u32> children;
    if (i + 1 < kThings) children.push_back(kRoot + i + 1);
    for (u32 k = 1; k < 4 && i + 1 < kThings; ++k)
      if (random() % 3) children.push_back(kRoot + i + 1 + random() % (kThings - i - 1));
    w.U32(static_cast<u32>(children.size())).U32Array(children);
    w.U32(i % 5 == 0 && i + 2 < kThings ? kRoot + i + 2 : 0);
    const u32 payload = (random() % 4) * 9000 + i;
    w.U32(payload);
    std::vector<uint8_t> bytes = bigtest::Noise(payload, seed + i);
    w.Bytes(bytes);
    bfw::Entry e = bigtest::MakeEntry("thing" + std::to_string(i), kRoot + i, w.take(),
                                      i % 3 == 0 ? bfw::Form::Lzo : bfw::Form::Plain);
    for (u32 r = 0; r < i % 3; ++r) e.refs.push_back({0x9000 + r, r, i});
    entries.push_back(std::move(e));
  }
  return entries;
}

class LoaSet : public LoaLoader {
 protected:
  std::string Write(const std::string& name, std::vector<bfw::Entry> entries) {
    bfw::Writer writer;
    for (bfw::Entry& e : entries) EXPECT_TRUE(writer.Add(std::move(e)));
    const std::string path = m_Folder.File(name);
    bigtest::WriteOrFail(writer, path);
    return path;
  }

  // Loads the set from a bigfile (through its stream when the variant is
  // not 0), collects the view and releases everything.
  LoadView Load(BIG* big, u32 variant, u32 viewVariant, u32* streamBytes = nullptr, u32* failed = nullptr) {
    LOA_gu32_StreamVariant = variant;
    LOA_h_BeginStream(big, kRoot, LOA_kStreamWorldList);
    EXPECT_EQ(LOA_b_IsStreaming() != 0, variant != 0);
    Thing* root = nullptr;
    LOA_MakeFileRef(kRoot, &root, LoadThing, 0, 0);
    LOA_Resolve(big, 0);
    if (streamBytes) *streamBytes = LOA_u32_GetStreamBytesRead();
    if (failed) *failed = LOA_b_ReadFailed();
    LOA_ClearReadFailed();
    LOA_EndStream(big);
    LOA_gu32_StreamVariant = 0;
    LoadView view;
    Collect(root, &view, viewVariant);
    g_Freed = 0;
    Release(root);
    EXPECT_EQ(g_Freed, view.size());  // every resource went with its last owner
    return view;
  }

  // Records what a stream of the variant holds for the root loaded from the
  // bigfile's entries, then lets the loaded resources go again.
  bool b_RecordRoot(BIG* big, u32 variant, std::vector<uint8_t>* recorded) {
    Thing* root = nullptr;
    const bool ok = lsb::Record(
        variant,
        [&] {
          LOA_MakeFileRef(kRoot, &root, LoadThing, 0, 0);
          LOA_Resolve(big, 0);
        },
        recorded);
    Release(root);
    return ok;
  }
};

TEST_F(LoaSet, TheSetLoadsIdenticallyFromEntriesAndFromEveryStream) {
  const std::string entriesPath = Write("entries.bf", MakeSet(1));
  bigtest::OpenBig entries(entriesPath);
  ASSERT_TRUE(entries.Opened());
  const LoadView fromEntries = Load(entries.get(), 0, 0);
  ASSERT_EQ(fromEntries.size(), kThings);

  // Record the streams from the entries; store them in bigfiles that hold
  // nothing else, so that the loads below can only come from the streams.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    bfw::Writer writer;
    std::vector<size_t> sizes;
    lsb::Set set;
    set.key = kRoot;
    set.kind = LOA_kStreamWorldList;
    Thing* root = nullptr;
    set.load = [&] {
      LOA_MakeFileRef(kRoot, &root, LoadThing, 0, 0);
      LOA_Resolve(entries.get(), 0);
    };
    set.unload = [&] {
      Release(root);
      root = nullptr;
    };
    std::string error;
    ASSERT_TRUE(lsb::AddStreams(writer, set, chunked, &error)) << error;
    for (const bfw::Entry& e : writer.entries()) sizes.push_back(e.data.size());
    EXPECT_GT(sizes[0], sizes[1]);  // variant 2 leaves out mode-1 fields
    EXPECT_GT(sizes[1], sizes[2]);  // variant 3 also mode-3 fields
    const std::string path = m_Folder.File(chunked ? "chunked.bf" : "plain.bf");
    bigtest::WriteOrFail(writer, path);
    if (chunked) {
      EXPECT_EQ(bigtest::Listed(path, LOA_h_StreamKey(kRoot, 1, 1)).flags, BIG_kFlagChunked);
    }
    bigtest::OpenBig streams(path);
    ASSERT_TRUE(streams.Opened());
    for (u32 variant = 1; variant <= 3; ++variant) {
      SCOPED_TRACE(variant);
      LOA_gu32_StreamBufferSize = chunked ? 0 : 8192;  // many refills
      u32 bytes = 0;
      u32 failed = 1;
      const LoadView fromStream = Load(streams.get(), variant, variant, &bytes, &failed);
      EXPECT_EQ(bytes, sizes[variant - 1]);  // the whole stream, nothing else
      EXPECT_FALSE(failed);
      // The entry load seen as the variant sees it.
      LoadView expected;
      bigtest::OpenBig again(entriesPath);
      Thing* root2 = nullptr;
      LOA_MakeFileRef(kRoot, &root2, LoadThing, 0, 0);
      LOA_Resolve(again.get(), 0);
      Collect(root2, &expected, variant);
      Release(root2);
      EXPECT_TRUE(fromStream == expected);
      if (variant >= 2) {
        // The mode rules do show: the entries' mode-1 words are not 0.
        EXPECT_NE(fromEntries.at(kRoot).fields, fromStream.at(kRoot).fields);
      }
    }
  }
}

TEST_F(LoaSet, RecordsOfLoadedOrUnwantedKeysAreSkipped) {
  std::vector<bfw::Entry> set = MakeSet(2);
  const std::string entriesPath = Write("entries.bf", set);
  bigtest::OpenBig entries(entriesPath);
  const LoadView fromEntries = Load(entries.get(), 0, 1);

  // A stream recorded from scratch, then preceded by a record of a key the
  // load does not want.
  std::vector<uint8_t> recorded;
  ASSERT_TRUE(b_RecordRoot(entries.get(), 1, &recorded));
  lsb::StreamWriter stream(1);
  stream.Reference(0x7777, bigtest::Noise(300, 4));
  stream.Fields().Bytes(recorded);
  std::vector<bfw::Entry> withStream = MakeSet(2);
  withStream.push_back(lsb::StreamEntry(kRoot, 1, 1, stream.bytes(), false));
  bigtest::OpenBig both(Write("both.bf", std::move(withStream)));

  // One resource of the set is loaded already, from its entry.
  Thing* preloaded = nullptr;
  LOA_MakeFileRef(kRoot + 5, &preloaded, LoadThing, 0, 0);
  LOA_Resolve(both.get(), 0);
  ASSERT_NE(preloaded, nullptr);
  const u32 countBefore = LOA_u32_GetRefCount(preloaded);

  LOA_gu32_StreamVariant = 1;
  LOA_h_BeginStream(both.get(), kRoot, 1);
  Thing* streamed = nullptr;
  LOA_MakeFileRef(kRoot, &streamed, LoadThing, 0, 0);
  LOA_Resolve(both.get(), 0);
  // The foreign record was passed over; the records that the preloaded
  // resource's own references left at the end are not reached.
  EXPECT_GT(LOA_u32_GetStreamBytesRead(), 300u + recorded.size() / 2);
  EXPECT_LT(LOA_u32_GetStreamBytesRead(), stream.bytes().size());
  EXPECT_FALSE(LOA_b_ReadFailed());
  LOA_EndStream(both.get());
  EXPECT_GT(LOA_u32_GetRefCount(preloaded), countBefore);
  LoadView view;
  Collect(streamed, &view, 1);
  EXPECT_TRUE(view == fromEntries);
  Release(streamed);
  Release(preloaded);
  EXPECT_EQ(LOA_pt_KeySearchAddress(kRoot + 5, 0), nullptr);
}

TEST_F(LoaSet, TruncatedEntriesFailCleanly) {
  std::vector<bfw::Entry> set = MakeSet(3);
  // Cut one resource inside its fixed fields and another inside its payload.
  set[4].data.resize(30);
  set[7].data.resize(set[7].data.size() - 1);
  bigtest::OpenBig big(Write("cut.bf", std::move(set)));
  Thing* root = nullptr;
  LOA_MakeFileRef(kRoot, &root, LoadThing, 0, 0);
  char mine[8] = {};
  LOA_ReadBufferScope scope(mine, 8);
  LOA_Resolve(big.get(), 0);
  EXPECT_EQ(LOA_GetReadBounds().pc_Begin, mine);  // the caller's bounds are back
  EXPECT_TRUE(LOA_b_ReadFailed());  // the pass reports that a load failed
  LOA_ClearReadFailed();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(LOA_pt_KeySearchAddress(kRoot + 4, 0), nullptr);
  EXPECT_EQ(LOA_pt_KeySearchAddress(kRoot + 7, 0), nullptr);
  LoadView view;
  Collect(root, &view, 0);
  EXPECT_EQ(view.count(kRoot + 4), 0u);
  EXPECT_EQ(view.count(kRoot + 7), 0u);
  g_Freed = 0;
  Release(root);
  EXPECT_EQ(g_Freed, view.size());
}

TEST_F(LoaSet, TruncatedStreamsFailCleanly) {
  const std::string entriesPath = Write("entries.bf", MakeSet(4));
  bigtest::OpenBig entries(entriesPath);
  LoadView complete;
  {
    Thing* root = nullptr;
    LOA_MakeFileRef(kRoot, &root, LoadThing, 0, 0);
    LOA_Resolve(entries.get(), 0);
    Collect(root, &complete, 2);
    Release(root);
  }
  std::vector<uint8_t> recorded;
  ASSERT_TRUE(b_RecordRoot(entries.get(), 2, &recorded));
  // Cuts inside a record header, inside fixed fields, inside payloads, and
  // right before the last record; plain and chunked.
  const size_t n = recorded.size();
  const size_t cuts[] = {3, 8, 40, 200, n / 3, n / 2 + 7, n - 9, n - 1};
  for (bool chunked : {false, true}) {
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::to_string(cut) + (chunked ? " chunked" : " plain"));
      std::vector<uint8_t> content(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(cut));
      bigtest::OpenBig big(Write("cut" + std::to_string(cut) + (chunked ? "c" : "p") + ".bf",
                                 {lsb::StreamEntry(kRoot, 2, 1, content, chunked)}));
      u32 failed = 0;
      const LoadView view = Load(big.get(), 2, 2, nullptr, &failed);
      EXPECT_TRUE(failed);
      if (cut < n / 2) {
        EXPECT_LT(view.size(), complete.size());
      }
      // What did load is exactly what the complete stream gives, links to
      // resources that did not load aside.
      for (const auto& [key, v] : view) {
        EXPECT_EQ(v.fields, complete.at(key).fields) << std::hex << key;
        for (size_t i = 0; i < v.links.size(); ++i)
          if (v.links[i]) {
            EXPECT_EQ(v.links[i], complete.at(key).links[i]);
          }
      }
    }
  }
}

// Reads the reference table of its resource.
void* LoadTableOnly(LOA_tt_Ref* ref) {
  u32 count = 0;
  void* table = LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 0, 0xFFFFFFFFu);
  g_Calls.push_back(count);
  return table && !LOA_b_ReadFailed() ? MEM_gpo_Main->p_Alloc(16) : nullptr;
}

TEST_F(LoaSet, StreamedTablesAreCheckedAgainstTheStream) {
  lsb::StreamWriter stream(1);
  size_t body = stream.BeginReference(0x61);
  stream.Table({{1, 2, 3}, {4, 5, 6}});
  stream.EndReference(body);
  body = stream.BeginReference(0x62);
  stream.Fields().U32(0x10000000);  // a count far beyond the stream
  stream.Fields().U32(0);
  stream.EndReference(body);
  bigtest::OpenBig big(Write("tables.bf", {lsb::StreamEntry(kRoot, 1, 1, stream.bytes(), false)}));
  LOA_gu32_StreamVariant = 1;
  LOA_h_BeginStream(big.get(), kRoot, 1);
  void* a = nullptr;
  void* b = nullptr;
  LOA_MakeFileRef(0x61, &a, LoadTableOnly, 0, 0);
  LOA_MakeFileRef(0x62, &b, LoadTableOnly, 0, 0);
  LOA_Resolve(big.get(), 0);
  EXPECT_EQ(g_Calls, (std::vector<u32>{2, 0}));
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(LOA_u32_GetStreamBytesRead(), stream.bytes().size());  // b's record skipped to its end
  LOA_EndStream(big.get());
  MEM_gpo_Main->Free(a);
}

TEST_F(LoaSet, LoadRefHonoursTheByteLimit) {
  bigtest::OpenBig big(Write("limit.bf", {bigtest::MakeEntry("big", 0x51, bigtest::Noise(10000, 1))}));
  LOA_tt_Ref ref{};
  ref.h_Key = 0x51;
  u32 size = 0;
  EXPECT_NE(LOA_p_LoadRef(big.get(), &ref, &size, 0, 0, 100), nullptr);
  EXPECT_EQ(size, 5120u);
  EXPECT_EQ(LOA_gu32_MaxBytesRead, 0xFFFFFFFFu);
  // The read bounds are the data delivered.
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  EXPECT_EQ(bounds.pc_End - bounds.pc_Begin, 5120);
  EXPECT_NE(LOA_p_LoadRef(big.get(), &ref, &size, 0, 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(size, 10000u);
  ref.h_Key = 0x52;
  EXPECT_EQ(LOA_p_LoadRef(big.get(), &ref, &size, 0, 0, 100), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LOA_gu32_MaxBytesRead, 0xFFFFFFFFu);
}

}  // namespace
