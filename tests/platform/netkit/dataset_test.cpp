// The kit's dataset pieces on their own: member vectors and integer lists
// over bytes written field by field, dead reckoning, the bandwidth sampler,
// and the object frames of the wire.

#include "platform/netkit/netkit_dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "netkit_fixture.h"
#include "platform/netkit/netkit_wire.h"

namespace {

using kittest::Bytes;
using netkit::ElementBlock;
using netkit::MemberVector;

u32 Bits(f32 v) {
  u32 b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

bool Read(MemberVector<u32>* v, const Bytes& bytes, std::string* fault = nullptr) {
  netkit::wire::Reader r(bytes.b.data(), bytes.b.size());
  const bool ok = v->b_Read(r);
  if (fault) *fault = r.Fault();
  return ok;
}

TEST(NetkitVectors, ReadsBothFormsWrittenByHand) {
  MemberVector<u32> v;
  // Form 1: three elements.
  ASSERT_TRUE(Read(&v, Bytes().U8(1).U32(3).U32(10).U32(20).U32(30)));
  EXPECT_EQ(v.Elements(), (std::vector<u32>{10, 20, 30}));
  // Form 0: append 40 twice (repeat 2), replace [1] by 21, remove the last.
  ASSERT_TRUE(Read(&v, Bytes()
                           .U8(0)
                           .U32(3)
                           .U8(8).U32(3).U32(40).U32(2)
                           .U8(16).U32(1).U32(21).U32(1)
                           .U8(10).U32(4).U32(0).U32(1)));
  EXPECT_EQ(v.Elements(), (std::vector<u32>{10, 21, 30, 40}));
  // Clear, then append 7.
  ASSERT_TRUE(Read(&v, Bytes().U8(0).U32(2).U8(15).U32(0).U32(0).U32(1).U8(8).U32(0).U32(7).U32(1)));
  EXPECT_EQ(v.Elements(), (std::vector<u32>{7}));
}

TEST(NetkitVectors, RefusesWhatDoesNotFitAndKeepsTheVector) {
  const Bytes change = Bytes().U8(0).U32(1);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* fault;
  } cases[] = {
      {"form", Bytes().U8(2).U32(0), "form 2 unknown"},
      {"count over the bytes", Bytes().U8(1).U32(1000).U32(1), "1000 elements announced"},
      {"huge count", Bytes().U8(1).U32(0xFFFFFFFFu), "elements announced"},
      {"elements cut short", Bytes().U8(1).U32(2).U32(1).U16(2), "2 elements announced"},
      {"changes over the bytes", Bytes().U8(0).U32(50).U8(8).U32(2).U32(1).U32(1), "50 changes announced"},
      {"append not at the end", Bytes(change).U8(8).U32(5).U32(1).U32(1), "index is not the end"},
      {"replace past the end", Bytes(change).U8(16).U32(2).U32(1).U32(1), "index outside"},
      {"replace run past the end", Bytes(change).U8(16).U32(1).U32(1).U32(2), "index outside"},
      {"remove not the last", Bytes(change).U8(10).U32(0).U32(0).U32(1), "not the last element"},
      {"remove more than held", Bytes(change).U8(10).U32(1).U32(0).U32(3), "more removals"},
      {"clear at an index", Bytes(change).U8(15).U32(1).U32(0).U32(1), "clear takes index 0"},
      {"unknown kind", Bytes(change).U8(9).U32(0).U32(0).U32(1), "kind unknown"},
      {"repeat 0", Bytes(change).U8(8).U32(2).U32(0).U32(0), "repeat count 0"},
      {"append past the bound", Bytes(change).U8(8).U32(2).U32(0).U32(5000), "vector too long"},
  };
  for (const Case& c : cases) {
    MemberVector<u32> v;
    ASSERT_TRUE(Read(&v, Bytes().U8(1).U32(2).U32(5).U32(6)));
    std::string fault;
    EXPECT_FALSE(Read(&v, c.bytes, &fault)) << c.what;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    EXPECT_EQ(v.Elements(), (std::vector<u32>{5, 6})) << c.what;
  }
}

TEST(NetkitVectors, ChangeListsAndWholeVectorsRoundTrip) {
  MemberVector<ElementBlock> master, duplica;
  auto send = [&](bool whole) {
    netkit::wire::Writer w;
    master.Write(w, whole);
    const u8 form = w.Out()[0];
    netkit::wire::Reader r(w.Out().data(), w.Out().size());
    EXPECT_TRUE(duplica.b_Read(r)) << r.Fault();
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_EQ(duplica.Elements(), master.Elements());
    return form;
  };
  master.Append(ElementBlock{{1, 2}});
  master.Append(ElementBlock{{3}});
  EXPECT_EQ(send(false), netkit::kVectorChanges);
  master.Replace(0, ElementBlock{{9, 9, 9}});
  master.RemoveLast();
  EXPECT_EQ(master.Changes().size(), 2u);
  EXPECT_EQ(send(false), netkit::kVectorChanges);
  EXPECT_TRUE(master.Changes().empty());
  master.Append(ElementBlock{{4}});
  EXPECT_EQ(send(true), netkit::kVectorWhole);
  // A mark makes the next update whole and records nothing meanwhile.
  master.MarkWhole();
  master.Replace(1, ElementBlock{{5}});
  EXPECT_TRUE(master.Changes().empty());
  EXPECT_EQ(send(false), netkit::kVectorWhole);
  // A change list longer than the vector turns into the whole vector.
  for (int i = 0; i < 6; ++i) master.Replace(0, ElementBlock{{static_cast<u8>(i)}});
  EXPECT_TRUE(master.b_WholeMarked());
  EXPECT_EQ(send(false), netkit::kVectorWhole);
  // An element block over 127 bytes is refused.
  const Bytes big = Bytes().U8(1).U32(1).U8(200);
  netkit::wire::Reader r(big.b.data(), big.b.size());
  EXPECT_FALSE(duplica.b_Read(r));
  EXPECT_NE(r.Fault().find("at most 127"), std::string::npos);
}

TEST(NetkitVectors, IntegerListAddsRemovesEqualAndClears) {
  netkit::IntegerList list, copy;
  for (i32 v : {4, 7, 4, 9, 4}) list.Add(v);
  list.RemoveEqual(4);
  EXPECT_FALSE(list.b_Contains(4));
  EXPECT_TRUE(list.b_Contains(7) && list.b_Contains(9));
  EXPECT_EQ(list.Vector().size(), 2u);
  netkit::wire::Writer w;
  list.Write(w, false);
  std::string fault;
  // The copy starts empty: a change list from an empty start reaches the same.
  ASSERT_TRUE(copy.b_Read(w.Out().data(), w.Out().size(), 0, &fault)) << fault;
  EXPECT_EQ(copy.Vector().Elements(), list.Vector().Elements());
  // A change list followed by stray bytes is refused whole.
  const Bytes stray = Bytes().U8(0).U32(1).U8(8).U32(2).U32(5).U32(1).U8(9);
  EXPECT_FALSE(copy.b_Read(stray.b.data(), stray.b.size(), 0, &fault));
  EXPECT_NE(fault.find("1 bytes after the member vector"), std::string::npos) << fault;
  EXPECT_EQ(copy.Vector().Elements(), list.Vector().Elements());
  list.Clear();
  w.Out().clear();
  list.Write(w, false);
  ASSERT_TRUE(copy.b_Read(w.Out().data(), w.Out().size(), 0, &fault)) << fault;
  EXPECT_EQ(copy.Vector().size(), 0u);
}

TEST(NetkitReckoning, TolerancesAndConvergencePairs) {
  netkit::Tolerance t{0.5f, 0.01f, 0.001f, -1.0f};
  EXPECT_FLOAT_EQ(t.At(0), 0.5f);
  EXPECT_FLOAT_EQ(t.At(100), 0.5f + 1.0f + 10.0f);
  t.maximum = 2.0f;
  EXPECT_FLOAT_EQ(t.At(100), 2.0f);
  EXPECT_FALSE(netkit::Tolerance{}.b_DependsOnTime());

  struct Case {
    i32 min, max;
    bool ok;
  } cases[] = {{-1, 100, false}, {0, 0, false}, {300, 200, false}, {0, 1, true}, {200, 200, true}, {100, 900, true}};
  for (const Case& c : cases) {
    netkit::DeadReckoning dr;
    EXPECT_EQ(dr.b_SetConvergenceDelays(c.min, c.max), c.ok) << c.min << " " << c.max;
    EXPECT_EQ(dr.convergenceMinMs, c.ok ? static_cast<u32>(c.min) : 250u);
    EXPECT_EQ(dr.convergenceMaxMs, c.ok ? static_cast<u32>(c.max) : 1000u);
  }
}

// The master's send decision over a path that moves straight, turns and
// jumps.
TEST(NetkitReckoning, SendsOnErrorAfterTheMinimumDelayAtTheLatestAfterTheMaximum) {
  netkit::ExtrapolatedDataset master(3);
  netkit::DeadReckoning dr;
  dr.tolerance.constant = 0.05f;
  std::vector<i64> sent;
  auto step = [&](i64 t, f32 x, f32 y, bool jump = false) {
    const f32 v[3] = {x, y, 0};
    master.Set(t, v, jump);
    if (master.b_Due(dr, t, 0)) {
      master.Sent();
      sent.push_back(t);
    }
  };
  // Straight at 1 unit/s: after the two samples that set the slope, the
  // prediction is exact, so only the 2000 ms rule sends.
  for (i64 t = 0; t <= 5000; t += 10) step(t, static_cast<f32>(t) / 1000.0f, 0);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], 0);
  for (std::size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i] - sent[i - 1], 2010) << i;
  // A circle: error grows fast, but updates stay 150 ms apart at least.
  sent.clear();
  for (i64 t = 5010; t <= 9000; t += 10) {
    const f64 a = static_cast<f64>(t) / 200.0;
    step(t, static_cast<f32>(std::cos(a) * 5), static_cast<f32>(std::sin(a) * 5));
  }
  ASSERT_GE(sent.size(), 5u);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GE(sent[i] - sent[i - 1], 150) << i;
    EXPECT_LE(sent[i] - sent[i - 1], 2010) << i;
  }
  // A jump goes at once, even 10 ms after the last update.
  const i64 last = sent.back();
  sent.clear();
  step(last + 10, 100, 100, true);
  ASSERT_EQ(sent.size(), 1u);
}

TEST(NetkitReckoning, ReceiverExtrapolatesAndConvergesLinearly) {
  netkit::ExtrapolatedDataset rx(1);
  netkit::DeadReckoning dr;
  rx.SetReckoning(dr);  // convergence over [250, 1000]
  auto update = [&](i64 stamp, f32 x, u8 state = 0) {
    const Bytes b = Bytes().U8(state).U32(Bits(x));
    std::string fault;
    EXPECT_TRUE(rx.b_Read(b.b.data(), b.b.size(), stamp, &fault)) << fault;
  };
  f32 out = 0;
  update(0, 0);
  // 10 units/s from 100 on; the receiver moves there from its old model
  // (0) over 250 ms (the 100 ms gap, clamped to [250, 1000]).
  update(100, 1);
  rx.At(100, &out);
  EXPECT_FLOAT_EQ(out, 0);
  rx.At(300, &out);
  EXPECT_NEAR(out, 0.8 * 3, 1e-4);
  rx.At(350, &out);
  EXPECT_NEAR(out, 3.5, 1e-4);
  // A new slope at 400 (value 2: 1 unit per 300 ms since 100), blended from
  // the old extrapolation over 300 ms (the gap).
  update(400, 2);
  rx.At(400, &out);
  EXPECT_NEAR(out, 4, 1e-4);  // old model: 1 + 10 * 0.3
  rx.At(550, &out);           // half way: old 5.5, new 2.5
  EXPECT_NEAR(out, 4, 1e-3);
  rx.At(700, &out);
  EXPECT_NEAR(out, 3, 1e-4);  // converged
  // A continuity break: no blend, no slope across it.
  update(800, 50, 1);
  rx.At(800, &out);
  EXPECT_FLOAT_EQ(out, 50);
  rx.At(1500, &out);
  EXPECT_FLOAT_EQ(out, 50);
  // Refused: a state it does not know, a value that is not a number, bytes
  // cut short; the model stays.
  const f32 nan = std::nanf("");
  const Bytes bad[] = {Bytes().U8(2).U32(0), Bytes().U8(0).U32(Bits(nan)), Bytes().U8(0).U16(0)};
  for (const Bytes& b : bad) {
    std::string fault;
    EXPECT_FALSE(rx.b_Read(b.b.data(), b.b.size(), 900, &fault));
    EXPECT_FALSE(fault.empty());
  }
  rx.At(1500, &out);
  EXPECT_FLOAT_EQ(out, 50);
}

TEST(NetkitCreation, CreationDataFillsEveryDatasetOrNone) {
  netkit::BytesDataset constants(6), sector(4), bytes;
  netkit::VectorDataset<ElementBlock> vars;
  netkit::ExtrapolatedDataset position(3);
  const std::vector<netkit::Dataset*> all = {&constants, &sector, &vars, &position, &bytes};
  const Bytes data = Bytes()
                         .U16(6).U8(1).U8(0).U32(0x11223344)           // constants
                         .U16(4).U32(5)                                // sector
                         .U16(8).U8(1).U32(1).U8(2).U8('a').U8('b')    // vars: whole, one block
                         .U16(13).U8(0).U32(Bits(1)).U32(Bits(2)).U32(Bits(3))  // position
                         .U16(1).U8(9);                                // bytes
  std::string fault;
  ASSERT_TRUE(netkit::b_ReadCreationData(data.b.data(), data.b.size(), all, 0, &fault)) << fault;
  EXPECT_EQ(constants.Bytes(), (std::vector<u8>{1, 0, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(sector.Bytes(), (std::vector<u8>{5, 0, 0, 0}));
  ASSERT_EQ(vars.Vector().size(), 1u);
  EXPECT_EQ(vars.Vector()[0].bytes, (std::vector<u8>{'a', 'b'}));
  f32 p[3];
  position.At(0, p);
  EXPECT_FLOAT_EQ(p[2], 3);
  EXPECT_EQ(bytes.Bytes(), (std::vector<u8>{9}));
  // Written back, it is the same bytes.
  EXPECT_EQ(netkit::WriteCreationData(all), data.b);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* fault;
  } cases[] = {
      {"constants of 5 bytes", Bytes().U16(5).U8(0).U32(0), "dataset 0: dataset of 5 bytes, expected 6"},
      {"length past the end", Bytes().U16(6).U8(1), "6 bytes announced"},
      {"trailing bytes", Bytes(data).U8(0), "1 bytes after the datasets"},
      {"vector with bytes after it", Bytes().U16(6).U32(0).U16(0).U16(4).U32(5).U16(6).U8(1).U32(0).U8(7),
       "dataset 2: 1 bytes after the member vector"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(netkit::b_ReadCreationData(c.bytes.b.data(), c.bytes.b.size(), all, 0, &fault)) << c.what;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
}

TEST(NetkitCounters, BandwidthSamplerKeepsTwoSeconds) {
  netkit::BandwidthSampler s;
  s.Add(10, 1000);
  s.Add(20, 1500);
  s.Add(0, 3000);  // zero only drops: the 1000 sample is exactly 2000 ms old and stays
  EXPECT_EQ(s.Samples(), 2u);
  EXPECT_EQ(s.u64_Sum(), 30u);
  s.Add(5, 3001);  // 1000 is 2001 ms old now
  EXPECT_EQ(s.u64_Sum(), 25u);
  s.Add(0, 9000);  // every older one goes
  EXPECT_EQ(s.Samples(), 0u);
  s.Add(7, 9000);
  s.Reset();
  EXPECT_EQ(s.u64_Sum(), 0u);
}

TEST(NetkitWire, ObjectFramesCarryTheirDataWithBounds) {
  using netkit::wire::Frame;
  using netkit::wire::FrameType;
  Frame f;
  std::string fault;
  auto decode = [&](const Bytes& b) { return netkit::wire::b_DecodeFrame(b.b.data(), b.b.size(), &f, &fault); };
  ASSERT_TRUE(decode(Bytes().U8(1).U8(6).U32(0x00C01001).U32(0x00400002).U16(3).U8(1).U8(0).U8(9))) << fault;
  EXPECT_EQ(f.type, FrameType::ObjectCreate);
  EXPECT_EQ(f.b, 0x00400002u);
  EXPECT_EQ(f.fields, (std::vector<u8>{1, 0, 9}));
  ASSERT_TRUE(decode(Bytes().U8(1).U8(15).U32(0x00C01001).U8(3).U64(1234).U16(2).U8(7).U8(8))) << fault;
  EXPECT_EQ(f.type, FrameType::ObjectUpdate);
  EXPECT_EQ(f.small, 3u);
  EXPECT_EQ(f.t0, 1234u);
  EXPECT_EQ(f.fields, (std::vector<u8>{7, 8}));
  ASSERT_TRUE(decode(Bytes().U8(1).U8(16).U32(5).U32(6).U32(7))) << fault;
  EXPECT_EQ(f.type, FrameType::Migrate);
  EXPECT_EQ(f.c, 7u);
  ASSERT_TRUE(decode(Bytes().U8(1).U8(17).U32(5).U32(6))) << fault;
  EXPECT_EQ(f.type, FrameType::MigrateAsk);
  EXPECT_EQ(f.b, 6u);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* fault;
  } cases[] = {
      {"creation data past the end", Bytes().U8(1).U8(6).U32(1).U32(2).U16(4).U8(1), "creation data: 4 bytes announced"},
      {"creation data over the bound", Bytes().U8(1).U8(6).U32(1).U32(2).U16(20000), "at most 16384"},
      {"dataset index", Bytes().U8(1).U8(15).U32(1).U8(32).U64(0).U16(0), "dataset index 32"},
      {"update past the end", Bytes().U8(1).U8(15).U32(1).U8(0).U64(0).U16(1), "dataset update: 1 bytes announced"},
      {"migration cut short", Bytes().U8(1).U8(16).U32(1).U32(2), "32-bit word"},
      {"ask with trailing bytes", Bytes().U8(1).U8(17).U32(1).U32(2).U8(0), "1 bytes after"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(decode(c.bytes)) << c.what;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
}

}  // namespace
