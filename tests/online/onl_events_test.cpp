// The network event queue (masks, order, flush mode, what waits and the
// bound on waiting messages per station), the packed message form and the
// call samplers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "online/onl_camera.h"
#include "online/onl_events.h"
#include "online/onl_rmc.h"
#include "online/onl_world.h"

namespace {

// Names in the order the probes applied. It is global because the queue takes the probes over, so
// a test reads this log and never an applied probe. The fixture's SetUp empties it.
std::vector<std::string> gApplied;

// An event of a kind that is ready while its flag is set.
class Probe : public ONLEvents {
 public:
  // Without a flag the probe is ready at once. With one, the queue reads it through the pointer,
  // so a test can change readiness after the push.
  Probe(u32 kind, std::string name, const bool* ready = nullptr) : ONLEvents(kind), ms_Name(std::move(name)), mpb_Ready(ready) {}
  bool b_IsReady() override { return mpb_Ready == nullptr || *mpb_Ready; }
  void Apply() override {
    gApplied.push_back(ms_Name);
    // The follow-up is pushed from inside Apply, while Process is still running, and handed over
    // once. A probe with mpo_Then set needs mpo_Queue set too.
    if (mpo_Then != nullptr) {
      mpo_Queue->Push(mpo_Then);
      mpo_Then = nullptr;
    }
  }
  // The bound on waiting messages is counted by this number; it stays 0 where a test sets no
  // station.
  u32 u32_Station() const override { return mu32_Station; }
  std::string ms_Name;
  const bool* mpb_Ready;
  u32 mu32_Station = 0;
  ONLEvents* mpo_Then = nullptr;
  ONLEventQueue* mpo_Queue = nullptr;
};

class EventQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    gApplied.clear();
    q.mpfn_Report = [this](const std::string& r) { reports.push_back(r); };
  }
  ONLEventQueue q;
  std::vector<std::string> reports;
};

TEST_F(EventQueue, MasksKeepTheOrderOfWhatStays) {
  bool ready = false;
  q.Push(new Probe(ONL_kEventInitDo, "init", &ready));
  q.Push(new Probe(ONL_kEventMSG, "msg1"));
  q.Push(new Probe(ONL_kEventDestroy, "destroy"));
  auto* chained = new Probe(ONL_kEventApply, "apply");
  chained->mpo_Queue = &q;
  chained->mpo_Then = new Probe(ONL_kEventMSG, "posted by an apply");
  q.Push(chained);
  q.Push(new Probe(ONL_kEventMSG, "msg2"));

  q.Process(ONL_kEventInitDo);
  EXPECT_TRUE(gApplied.empty()) << "not ready: stays";
  // This mask passes over "init" and "destroy", which keep their places. The message pushed by
  // "apply" lands behind "msg2" and is still applied in this same call, hence four names.
  q.Process(ONL_kEventAllButInitDoAndDestroy);
  EXPECT_EQ(gApplied, (std::vector<std::string>{"msg1", "apply", "msg2", "posted by an apply"}));
  q.Process(ONL_kEventDestroy);
  EXPECT_EQ(gApplied.back(), "destroy");
  ready = true;
  // First in and last out: the creation kept its place through three passes that either skipped it
  // or found it not ready.
  q.Process(ONL_kEventInitDo);
  EXPECT_EQ(gApplied.back(), "init");
  EXPECT_EQ(q.u32_Count(), 0u);
}

TEST_F(EventQueue, FlushModeAppliesAtOnceAndClearAppliesNothing) {
  // While this is non-zero, Push applies the event itself and the count stays 0.
  q.mu32_Flush = 1;
  q.Push(new Probe(ONL_kEventDestroy, "now"));
  EXPECT_EQ(gApplied, (std::vector<std::string>{"now"}));
  EXPECT_EQ(q.u32_Count(), 0u);
  q.mu32_Flush = 0;
  q.Push(new Probe(ONL_kEventMSG, "never"));
  q.Clear();
  // All mask bits are set, so a message that survived Clear would be applied here and make the log
  // two long.
  q.Process(0xFFFFFFFFu);
  EXPECT_EQ(gApplied.size(), 1u);
}

TEST_F(EventQueue, WaitingMessagesAreBoundedPerStationAndNothingElseIsDropped) {
  // The waiting probes share this one flag. It stays false through the 50 frames and is then set
  // to let them all go at once.
  bool never = false;
  q.mu32_MaxWaitingMessages = 100;
  auto message = [&never](u32 station, const std::string& name) {
    auto* m = new Probe(ONL_kEventMSG, name, &never);
    m->mu32_Station = station;
    return m;
  };
  // Events that must wait are kept however long they wait.
  q.Push(new Probe(ONL_kEventInitDo, "creation", &never));
  q.Push(new Probe(ONL_kEventApply, "apply", &never));
  // 10,000 waiting messages from station 7, 3 from station 9, then a
  // removal.
  for (u32 i = 0; i < 10000; ++i) q.Push(message(7, "7:" + std::to_string(i)));
  for (u32 i = 0; i < 3; ++i) q.Push(message(9, "9:" + std::to_string(i)));
  // It has no flag, so it is ready and gets applied although thousands of waiting messages were
  // queued before it.
  q.Push(new Probe(ONL_kEventDestroy, "removal"));
  for (u32 frame = 0; frame < 50; ++frame) {
    q.Process(ONL_kEventInitDo);
    q.Process(ONL_kEventAllButInitDoAndDestroy);
    q.Process(ONL_kEventDestroy);
  }
  EXPECT_EQ(gApplied, (std::vector<std::string>{"removal"}));
  EXPECT_EQ(q.u32_WaitingMessages(7), 100u);
  EXPECT_EQ(q.u32_WaitingMessages(9), 3u) << "another station's bound is its own";
  EXPECT_EQ(q.u32_Count(), 2u + 100u + 3u) << "the creation and the apply still wait";
  // 10,000 pushed less the 100 kept for station 7; station 9 stays under the bound and loses none.
  EXPECT_EQ(q.u64_Dropped(), 9900u);
  EXPECT_TRUE(reports.empty()) << "reported by the frame, not per message";
  // The drops of a station are gathered into one line here. The second call below adds nothing, so
  // reporting also starts a new tally.
  q.ReportDrops();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("station 0x7: 9900 waiting messages dropped"), std::string::npos) << reports[0];
  q.ReportDrops();
  EXPECT_EQ(reports.size(), 1u) << "nothing dropped since";
  // Station 7's oldest went: its last 100 are what waits.
  never = true;
  gApplied.clear();
  // The creation and the apply are ready now as well, but this mask does not select them: 100 + 3
  // messages apply and two events stay for Clear.
  q.Process(ONL_kEventMSG);
  ASSERT_EQ(gApplied.size(), 103u);
  EXPECT_EQ(gApplied[0], "7:9900");
  EXPECT_EQ(gApplied[99], "7:9999");
  EXPECT_EQ(gApplied[100], "9:0");
  EXPECT_EQ(q.u32_WaitingMessages(7), 0u);
  EXPECT_EQ(q.Clear(), 2u) << "the creation and the apply, deleted unapplied";
}

// The handles name nothing, and such events must count as ready: one that waited for a missing
// object would stay in the queue for good.
TEST(ReplicaEvents, WithoutAReplicatedObjectTheyAreReadyAndDoNothing) {
  ONLEventQueue q;
  q.Push(new ONLEvents_InitDo(0x1000005));
  q.Push(new ONLEvents_Apply(0x1000005, 1));
  q.Push(new ONLEvents_Destroy(0x1000005, 1));
  q.Process(0xFFFFFFFFu);
  EXPECT_EQ(q.u32_Count(), 0u);
}

TEST(ReplicaEvents, AnInitDoWaitsUntilItsReplicaIsReady) {
  // Static, so that the lambdas below can use them without a capture; only a captureless lambda
  // converts to a plain function pointer.
  static bool ready = false;
  static u32 applied = 0;
  // The hooks are global. They are saved here and put back at the end, or later tests would run
  // against these stubs.
  ONL_tt_ReplicaHooks saved = ONL_gst_ReplicaHooks;
  ONL_gst_ReplicaHooks.pfn_IsValid = [](u32) -> u32 { return 1; };
  ONL_gst_ReplicaHooks.pfn_IsInitDoReady = [](u32) -> u32 { return ready ? 1 : 0; };
  ONL_gst_ReplicaHooks.pfn_ApplyInitDo = [](u32) { ++applied; };
  ONLEventQueue q;
  q.Push(new ONLEvents_InitDo(0x1000005));
  q.Process(ONL_kEventInitDo);
  q.Process(ONL_kEventInitDo);
  EXPECT_EQ(applied, 0u);
  ready = true;
  q.Process(ONL_kEventInitDo);
  EXPECT_EQ(applied, 1u);
  ONL_gst_ReplicaHooks = saved;
}

// The bit pattern of a float as it travels in a message word, for example 2.5f as 0x40200000.
u32 Bits(f32 f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Mask bits run 0-4 for the integers, 5-9 for the floats, 10-24 for the vectors by component and
// 25-29 for the objects. The Z of vector 4 is 10 + 4 * 3 + 2 = 24. Words follow in bit order.
TEST(MessagePacking, MaskAndWordsFollowTheFields) {
  struct Case {
    const char* what;
    ONL_tt_MessageValues v;
    u32 mask;
    std::vector<u32> words;
  };
  ONL_tt_MessageValues zero{};
  ONL_tt_MessageValues yOnly{};
  yOnly.ast_Vec[0] = {0.0f, 2.5f, 0.0f};
  ONL_tt_MessageValues negZero{};
  negZero.af32_Float[1] = -0.0f;
  ONL_tt_MessageValues mixed{};
  mixed.ai32_Int[4] = -1;
  mixed.af32_Float[0] = 1.0f;
  mixed.ast_Vec[4] = {0.0f, 0.0f, 3.0f};
  mixed.au32_Obj[4] = 0x1234;
  const Case cases[] = {
      {"all zero", zero, 0, {}},
      {"vec1 Y only", yOnly, 1u << 11, {Bits(2.5f)}},
      {"-0.0 is empty", negZero, 0, {}},
      {"one of each", mixed, (1u << 4) | (1u << 5) | (1u << 24) | (1u << 29), {0xFFFFFFFFu, Bits(1.0f), Bits(3.0f), 0x1234}},
  };
  for (const Case& c : cases) {
    // Both outputs start with junk, so packing has to overwrite them rather than add to them.
    u32 mask = 99;
    std::vector<u32> words{7};
    ONL_PackMessageValues(c.v, &mask, &words);
    EXPECT_EQ(mask, c.mask) << c.what;
    EXPECT_EQ(words, c.words) << c.what;
    ONL_tt_MessageValues back;
    ONL_UnpackMessageValues(mask, words, &back);
    ONL_tt_MessageValues want = c.v;
    // A -0.0 is not sent and comes back as +0.0. The byte comparison below would see the sign bit,
    // so the expected value is normalised first.
    for (f32& f : want.af32_Float) f = f == 0.0f ? 0.0f : f;
    EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0) << c.what;
  }
  // A set bit without a word left stays 0; bits 30 and 31 are no fields.
  ONL_tt_MessageValues out;
  ONL_UnpackMessageValues(0xC0000003u, {5}, &out);
  EXPECT_EQ(out.ai32_Int[0], 5);
  EXPECT_EQ(out.ai32_Int[1], 0);
}

TEST(MessagePacking, TheMessageIdKeepsItsLow16Bits) {
  MSSG_tt_Struct_ m;
  ONL_tt_MessageValues v{};
  v.ai32_Int[0] = 3;
  // The cast cuts 0x12345 to 0x2345 before the call. The sender and the source station come out
  // empty.
  ONL_FillMessage(static_cast<u16>(0x12345), v, &m);
  EXPECT_EQ(m.Id, 0x2345);
  EXPECT_EQ(m.Int[0], 3);
  EXPECT_EQ(m.IdStationSource, 0);
  EXPECT_EQ(m.Sender.get(), nullptr);
}

// In each row the bits of set must all be on and those of clear all off. Reliability 1 leaves 0x8
// off, while 0 and 2 put it on.
TEST(CallContexts, TargetsAndReliability) {
  struct Case {
    i32 target;
    i32 reliable;
    u32 set, clear;
  } cases[] = {
      {-1, 1, 0x1000 | 0x2000 | 0x6, 0x8 | 0x20},
      {-2, 0, 0x1000 | 0x8, 0x2000 | 0x20},
      {-3, 1, 0x400 | 0x40 | 0x100, 0x8},
      {-4, 1, 0x200, 0x8},
      {0x400002, 2, 0x800 | 0x8, 0},
      {0, 1, 0, 0x800 | 0x8},
  };
  for (const Case& c : cases) {
    CountedRMCContext ctx;
    ctx.SetMessageTarget(c.target);
    ctx.SetReliability(c.reliable);
    EXPECT_EQ(ctx.u32_Flags() & c.set, c.set) << c.target;
    EXPECT_EQ(ctx.u32_Flags() & c.clear, 0u) << c.target;
  }
}

// Old samples go when Add is called, judged by the time passed in. At 3000 the sample of 1000 is
// exactly 2000 ms old and stays; at 3001 it goes.
TEST(CallSamplers, KeepTwoSecondsAndDropOlderOnes) {
  // The sampler is shared by the whole program, so the test resets it before and after.
  netkit::BandwidthSampler& s = ONL_go_ReliableCallBytes;
  s.Reset();
  s.Add(10, 1000);
  s.Add(20, 1001);
  s.Add(0, 3000);
  EXPECT_EQ(s.u64_Sum(), 30u) << "2000 ms old stays; a zero amount only drops";
  s.Add(0, 3001);
  EXPECT_EQ(s.u64_Sum(), 20u) << "2001 ms old goes";
  s.Add(5, 5000);
  EXPECT_EQ(s.u64_Sum(), 5u);
  s.Reset();
  EXPECT_EQ(s.Samples(), 0u);
}

}  // namespace

namespace {

TEST(ClassObjects, NamesDatasetsFieldsAndSpaces) {
  EXPECT_STREQ(Quazal::_DOC_NetZWorld::pz_DatasetName(1), "NetZWorldData");
  EXPECT_STREQ(Quazal::_DOC_NetZWorld::pz_DatasetName(2), "Invalid dataset index");
  EXPECT_STREQ(Quazal::_DOC_NetCamera::pz_DatasetName(1), "NetZSectorListDataset");
  EXPECT_STREQ(Quazal::_DOC_NetCamera::pz_DatasetName(0), "Invalid dataset index");
  char text[16];
  // The key is printed as a signed number, so all bits set reads -1.
  EXPECT_TRUE(Quazal::_DOC_NetZWorld::b_FieldText("m_ulWorldKey", 0xFFFFFFFFu, text, sizeof text));
  EXPECT_STREQ(text, "-1");
  EXPECT_TRUE(Quazal::_DOC_NetZWorld::b_FieldText("m_bJoinSessionAllowed", 1, text, sizeof text));
  EXPECT_STREQ(text, "1");
  EXPECT_FALSE(Quazal::_DOC_NetZWorld::b_FieldText("m_Sectors", 1, text, sizeof text));
  std::vector<u32> spaces;
  // The spaces are appended to the same vector, so the empty check after index 1 has to come
  // before the call with index 2.
  Quazal::_DOC_NetCamera::AppendSpaces(1, &spaces);
  EXPECT_TRUE(spaces.empty());
  Quazal::_DOC_NetCamera::AppendSpaces(2, &spaces);
  EXPECT_EQ(spaces, (std::vector<u32>{ONL_go_NetSector.mu32_SpaceId}));
  // The world's dataset on the wire: join flag, maximum, key.
  Quazal::NetZWorldData d;
  d.m_bJoinSessionAllowed = false;
  d.m_ulPlayersNumberAllowed = 0x01020304;
  d.m_ulWorldKey = 0xA0B0C0D0;
  u8 wire[Quazal::NetZWorldData::kWireSize];
  d.Write(wire);
  // One byte for the flag, then each 32-bit value with its low byte first: 0x01020304 becomes 4,
  // 3, 2, 1.
  const u8 want[] = {0, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(wire, want, sizeof want), 0);
}

}  // namespace
