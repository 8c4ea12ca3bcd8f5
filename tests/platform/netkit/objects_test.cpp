// Duplicated objects with datasets over the in-memory network (latency,
// jitter and loss): what each filter lets travel, dead reckoning, the
// duplication space, migration and the checks on who may change an object.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "netkit_fixture.h"

namespace {

using kittest::Bytes;
using kittest::Rogue;
using netkit::Handle;

enum : u32 { kConstants = 0, kSector = 1, kVars = 2, kPosition = 3, kBasic = 4 };

struct Hooked {
  Handle object;
  u32 dataset, type;
  u8 phase;
};

// A station with one class, "Mover", of five datasets.
struct Station {
  explicit Station(netkit::MemoryNetwork& net) {
    netkit::ClassDecl mover;
    mover.name = "Mover";
    mover.datasets = {
        {"constants", netkit::UpdateFilter::Const, 6},
        {"sector", netkit::UpdateFilter::UponRequest, 4},
        {"vars", netkit::UpdateFilter::Dirty, 0,
         [] { return std::make_unique<netkit::VectorDataset<netkit::ElementBlock>>(); }},
        {"position", netkit::UpdateFilter::Extrapolated, 3},
        {"basic", netkit::UpdateFilter::Basic},
    };
    mover.methods = {"Nothing"};
    mover.datasetHook = [this](Handle o, u32 d, u32 type, u8 phase) { hooks.push_back(Hooked{o, d, type, phase}); };
    mover.approve = [this](Handle) { return approve; };
    netkit::Settings s;
    s.memoryNetwork = &net;
    s.singleThreaded = true;
    s.connectionTimeoutMs = 3000;
    s.engineVersion = 7;
    s.declarationSets = {netkit::DeclarationSet{{mover}}};
    s.log = [this](const std::string& line) { logs.push_back(line); };
    kit = std::make_unique<netkit::Facade>(std::move(s));
    kit->SetOperationCallback([this](const netkit::Operation& op) { ops.push_back(op); });
  }
  u32 Class() const { return kit->u32_ClassId("Mover"); }
  std::vector<u8> Bytes(Handle h, u32 d) { return kit->p_DatasetAs<netkit::BytesDataset>(h, d)->Bytes(); }
  bool Set(Handle h, u32 d, const std::vector<u8>& v) {
    return kit->p_DatasetAs<netkit::BytesDataset>(h, d)->b_Set(v);
  }
  netkit::MemberVector<netkit::ElementBlock>& Vars(Handle h) {
    return kit->p_DatasetAs<netkit::VectorDataset<netkit::ElementBlock>>(h, kVars)->Vector();
  }
  const netkit::Operation* p_Op(u32 type, Handle object, u8 phase) const {
    for (const auto& op : ops)
      if (op.type == type && op.object == object && op.phase == phase) return &op;
    return nullptr;
  }
  bool HasLog(const std::string& part) const {
    for (const auto& line : logs)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<netkit::Facade> kit;
  std::vector<netkit::Operation> ops;
  std::vector<Hooked> hooks;
  std::vector<std::string> logs;
  bool approve = true;
};

struct Session {
  explicit Session(u32 latency = 20, f32 drop = 0.1f) {
    net.SetLink(latency, latency / 4, drop);
  }
  netkit::MemoryNetwork net;
  Station a{net}, b{net}, c{net};  // a hosts
  Handle object = 0;               // mastered by b
  std::set<std::pair<Handle, Handle>> hidden;
  std::vector<bool> aged;

  void Start(bool spaces = false) {
    if (spaces) {
      a.kit->SetRelevance([this](Handle o, Handle st, bool old) {
        aged.push_back(old);
        return hidden.count({o, st}) == 0;
      });
    }
    ASSERT_TRUE(a.kit->b_CreateSession("Objects", true));
    const netkit::SessionDescription where = a.kit->CurrentSession();
    ASSERT_TRUE(b.kit->b_JoinSession(where));
    ASSERT_TRUE(c.kit->b_JoinSession(where));
    object = b.kit->CreateObject(b.Class(), -1);
    ASSERT_NE(object, 0u);
    ASSERT_TRUE(b.Set(object, kConstants, {1, 0, 0x44, 0x33, 0x22, 0x11}));
    ASSERT_TRUE(b.Set(object, kSector, {5, 0, 0, 0}));
    b.Vars(object).Append(netkit::ElementBlock{{1, 2, 3}});
    ASSERT_TRUE(b.kit->b_Publish(object));
    net.Step(300);
  }
  void Update(u32 ms = 300) {
    b.kit->b_Update(object, b.kit->i64_SessionTime());
    net.Step(ms);
  }
};

TEST(NetkitObjects, EachFilterLetsItsUpdatesPass) {
  Session s;
  s.Start();
  ASSERT_TRUE(s.c.kit->b_IsDuplica(s.object));
  EXPECT_NE(s.c.p_Op(netkit::kOpAddToStore, s.object, netkit::kOpBegins), nullptr);
  EXPECT_NE(s.c.p_Op(netkit::kOpAddToStore, s.object, netkit::kOpEnds), nullptr);
  // The creation data carried every dataset.
  EXPECT_EQ(s.c.Bytes(s.object, kConstants), (std::vector<u8>{1, 0, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(s.c.Bytes(s.object, kSector), (std::vector<u8>{5, 0, 0, 0}));
  EXPECT_EQ(s.c.Vars(s.object).Elements(), s.b.Vars(s.object).Elements());
  const u32 cls = s.b.Class();

  // Constant: never after the creation data, even when marked.
  ASSERT_TRUE(s.b.Set(s.object, kConstants, {0, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kConstants));
  s.Update();
  EXPECT_EQ(s.c.Bytes(s.object, kConstants)[0], 1u);
  EXPECT_EQ(s.b.kit->p_Counter(cls, kConstants)->sent.load(), 0u);

  // Upon request: a change alone does not pass; one request, one update.
  ASSERT_TRUE(s.b.Set(s.object, kSector, {7, 0, 0, 0}));
  s.Update();
  EXPECT_EQ(s.c.Bytes(s.object, kSector)[0], 5u);
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kSector));
  s.Update();
  s.Update();
  EXPECT_EQ(s.c.Bytes(s.object, kSector)[0], 7u);
  EXPECT_EQ(s.a.Bytes(s.object, kSector)[0], 7u);
  EXPECT_EQ(s.b.kit->p_Counter(cls, kSector)->sent.load(), 1u);
  EXPECT_EQ(s.c.kit->p_Counter(cls, kSector)->received.load(), 1u);
  EXPECT_GT(s.b.kit->p_Counter(cls, kSector)->bandwidth.u64_Sum(), 0u);

  // Dirty: only while dirty; the vector goes as changes, then whole.
  auto& vars = s.b.Vars(s.object);
  vars.Append(netkit::ElementBlock{{4}});
  vars.Replace(0, netkit::ElementBlock{{9, 9}});
  s.Update();
  EXPECT_EQ(s.c.Vars(s.object).size(), 1u);
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kVars));
  s.Update();
  EXPECT_EQ(s.c.Vars(s.object).Elements(), vars.Elements());
  vars.MarkWhole();
  vars.RemoveLast();  // not recorded: the whole vector goes
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kVars));
  s.Update();
  EXPECT_EQ(s.c.Vars(s.object).Elements(), vars.Elements());
  EXPECT_EQ(s.b.kit->p_Counter(cls, kVars)->sent.load(), 2u);

  // Basic: each time it is marked; the hook sees the update begin and end.
  ASSERT_TRUE(s.b.Set(s.object, kBasic, {42}));
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kBasic));
  s.c.hooks.clear();
  s.Update();
  EXPECT_EQ(s.c.Bytes(s.object, kBasic), (std::vector<u8>{42}));
  ASSERT_EQ(s.c.hooks.size(), 2u);
  EXPECT_EQ(s.c.hooks[0].type, netkit::kOpDatasetUpdate);
  EXPECT_EQ(s.c.hooks[0].phase, netkit::kOpBegins);
  EXPECT_EQ(s.c.hooks[1].phase, netkit::kOpEnds);
  EXPECT_EQ(s.c.hooks[1].dataset, kBasic);

  // Only the master marks and updates.
  EXPECT_FALSE(s.c.kit->b_MarkChanged(s.object, kSector));
  EXPECT_EQ(s.c.kit->LastError(), netkit::kNotMaster);
  EXPECT_FALSE(s.c.kit->b_Update(s.object, 0));
}

struct Track {
  std::vector<i64> sentAt;  // the master's update stamps
  f64 worst = 0, mean = 0;  // the duplica's distance to the true path after the first second
};

// Moves the object on a circle, updating every 10 ms, and measures what the
// duplica on c shows at its own session time.
Track Circle(Session& s, const netkit::DeadReckoning& dr, f64 radius, f64 radPerSec, i64 steps) {
  Track track;
  for (netkit::Facade* kit : {s.b.kit.get(), s.c.kit.get()})
    EXPECT_TRUE(kit->b_SetDeadReckoning(s.b.Class(), kPosition, dr));
  // Datasets take the settings when they are made: make the object again.
  EXPECT_TRUE(s.b.kit->b_DeleteObject(s.object));
  s.object = s.b.kit->CreateObject(s.b.Class(), -1);
  EXPECT_TRUE(s.b.kit->b_Publish(s.object));
  s.net.Step(200);
  auto* pos = s.b.kit->p_DatasetAs<netkit::ExtrapolatedDataset>(s.object, kPosition);
  auto at = [&](i64 t, f32* p) {
    const f64 a = static_cast<f64>(t) / 1000.0 * radPerSec;
    p[0] = static_cast<f32>(radius * std::cos(a));
    p[1] = static_cast<f32>(radius * std::sin(a));
    p[2] = 1;
  };
  f64 sum = 0;
  u32 samples = 0;
  const i64 start = s.b.kit->i64_SessionTime();
  for (i64 k = 0; k < steps; ++k) {
    const i64 t = s.b.kit->i64_SessionTime();
    f32 p[3];
    at(t, p);
    pos->Set(t, p);
    const i64 before = pos->i64_LastSent();
    s.b.kit->b_Update(s.object, t);
    if (pos->i64_LastSent() != before) track.sentAt.push_back(pos->i64_LastSent());
    s.net.Step(10);
    if (t - start < 1000) continue;
    const i64 tc = s.c.kit->i64_SessionTime();
    f32 want[3], got[3];
    at(tc, want);
    EXPECT_TRUE(s.c.kit->b_Refresh(s.object, tc, kPosition, got));
    const f64 e = std::hypot(want[0] - got[0], want[1] - got[1], want[2] - got[2]);
    track.worst = std::max(track.worst, e);
    sum += e;
    ++samples;
  }
  track.mean = samples ? sum / samples : 0;
  return track;
}

TEST(NetkitObjects, ExtrapolatedPositionStaysWithinTolerance) {
  // No loss, no convergence, a slow turn: the duplica's guess never strays
  // beyond the tolerance by more than what 10 ms of motion and the clock
  // estimate add.
  Session s(30, 0.0f);
  s.Start();
  netkit::DeadReckoning dr;
  dr.tolerance.constant = 0.05f;
  dr.convergence = false;
  const Track track = Circle(s, dr, 20, 0.05, 800);
  EXPECT_LT(track.worst, 0.05 + 0.02);
  ASSERT_GE(track.sentAt.size(), 4u);
  for (std::size_t i = 1; i < track.sentAt.size(); ++i) {
    EXPECT_GE(track.sentAt[i] - track.sentAt[i - 1], 150) << i;
    EXPECT_LE(track.sentAt[i] - track.sentAt[i - 1], 2010) << i;
  }
}

TEST(NetkitObjects, ExtrapolatedPositionUpdatesAtMostEvery150MsAndJumpsAtOnce) {
  Session s(30, 0.1f);
  s.Start();
  netkit::DeadReckoning dr;
  dr.tolerance.constant = 0.05f;
  // The receivers' convergence pair: a bad one is refused and the old kept.
  EXPECT_FALSE(s.c.kit->b_SetConvergenceDelays(s.b.Class(), kPosition, 300, 200));
  EXPECT_EQ(s.c.kit->GetDeadReckoning(s.b.Class(), kPosition).convergenceMaxMs, 1000u);
  // A fast turn (5 units/s on a radius of 5) with loss: the minimum delay
  // holds the updates back, so the duplica lags, but not far.
  const Track track = Circle(s, dr, 5, 1.0, 600);
  ASSERT_GT(track.sentAt.size(), 10u);
  for (std::size_t i = 1; i < track.sentAt.size(); ++i) {
    EXPECT_GE(track.sentAt[i] - track.sentAt[i - 1], 150) << i;
    EXPECT_LE(track.sentAt[i] - track.sentAt[i - 1], 2010) << i;
  }
  EXPECT_LT(track.mean, 0.5);
  EXPECT_LT(track.worst, 2.0);

  // A jump goes at once and shows without a blend.
  auto* pos = s.b.kit->p_DatasetAs<netkit::ExtrapolatedDataset>(s.object, kPosition);
  const f32 jump[3] = {100, 0, 0};
  const i64 t = s.b.kit->i64_SessionTime();
  pos->Set(t, jump, true);
  ASSERT_TRUE(s.b.kit->b_Update(s.object, t));
  EXPECT_EQ(pos->i64_LastSent(), t);
  // Unreliable: wait for it (or for the 2000 ms resend after a loss).
  f32 got[3] = {};
  for (int i = 0; i < 300 && got[0] != 100; ++i) {
    s.net.Step(10);
    s.b.kit->b_Update(s.object, s.b.kit->i64_SessionTime());
    s.c.kit->b_Refresh(s.object, s.c.kit->i64_SessionTime(), kPosition, got);
  }
  EXPECT_FLOAT_EQ(got[0], 100);
}

TEST(NetkitObjects, RelevanceCreatesAndRemovesDuplicas) {
  Session s;
  s.Start(true);
  const Handle hc = s.c.kit->LocalStation();
  ASSERT_TRUE(s.c.kit->b_IsValid(s.object));
  EXPECT_TRUE(s.a.kit->b_HoldsDuplica(s.object, hc));

  s.hidden.insert({s.object, hc});
  s.aged.clear();
  s.net.Step(200);
  EXPECT_FALSE(s.c.kit->b_IsValid(s.object));
  EXPECT_FALSE(s.a.kit->b_HoldsDuplica(s.object, hc));
  const netkit::Operation* gone = s.c.p_Op(netkit::kOpRemoveFromStore, s.object, netkit::kOpEnds);
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->deleted);  // irrelevant, not deleted
  // The question came with the age flag of a held duplica first.
  ASSERT_FALSE(s.aged.empty());
  EXPECT_TRUE(s.aged.front());

  // Updates meanwhile reach only holders; coming back brings the state.
  ASSERT_TRUE(s.b.Set(s.object, kSector, {9, 0, 0, 0}));
  ASSERT_TRUE(s.b.kit->b_MarkChanged(s.object, kSector));
  s.Update();
  EXPECT_EQ(s.a.Bytes(s.object, kSector)[0], 9u);
  EXPECT_FALSE(s.c.HasLog("does not fit"));
  s.c.ops.clear();
  s.hidden.clear();
  s.net.Step(200);
  ASSERT_TRUE(s.c.kit->b_IsValid(s.object));
  EXPECT_NE(s.c.p_Op(netkit::kOpAddToStore, s.object, netkit::kOpEnds), nullptr);
  EXPECT_EQ(s.c.Bytes(s.object, kSector)[0], 9u);

  // Deletion: removed as deleted.
  s.c.ops.clear();
  ASSERT_TRUE(s.b.kit->b_DeleteObject(s.object));
  s.net.Step(200);
  gone = s.c.p_Op(netkit::kOpRemoveFromStore, s.object, netkit::kOpEnds);
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->deleted);
  EXPECT_FALSE(s.a.kit->b_IsValid(s.object));
}

TEST(NetkitObjects, MigrationMovesTheMasterOnEveryStation) {
  Session s;
  s.Start(true);
  const Handle ha = s.a.kit->LocalStation(), hb = s.b.kit->LocalStation(), hc = s.c.kit->LocalStation();
  ASSERT_TRUE(s.c.kit->b_AskMigration(s.object));
  s.net.Step(300);
  for (Station* st : {&s.a, &s.b, &s.c}) {
    const netkit::Operation* begin = st->p_Op(netkit::kOpChangeMasterStation, s.object, netkit::kOpBegins);
    const netkit::Operation* end = st->p_Op(netkit::kOpChangeMasterStation, s.object, netkit::kOpEnds);
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->oldMaster, hb);
    EXPECT_EQ(end->newMaster, hc);
    EXPECT_EQ(st->kit->MasterStation(s.object), hc);
  }
  EXPECT_TRUE(s.c.kit->b_IsMaster(s.object));
  EXPECT_TRUE(s.b.kit->b_IsDuplica(s.object));
  bool hooked = false;
  for (const Hooked& h : s.c.hooks) hooked |= h.type == netkit::kOpChangeMasterStation && h.phase == netkit::kOpEnds;
  EXPECT_TRUE(hooked);

  // The new master's updates reach the old one; the old one's are refused.
  ASSERT_TRUE(s.c.Set(s.object, kSector, {3, 0, 0, 0}));
  ASSERT_TRUE(s.c.kit->b_MarkChanged(s.object, kSector));
  s.c.kit->b_Update(s.object, s.c.kit->i64_SessionTime());
  s.net.Step(300);
  EXPECT_EQ(s.b.Bytes(s.object, kSector)[0], 3u);
  EXPECT_FALSE(s.b.kit->b_MarkChanged(s.object, kSector));

  // Only to a station of the session that holds a duplica.
  s.hidden.insert({s.object, hb});
  s.net.Step(200);
  ASSERT_FALSE(s.b.kit->b_IsValid(s.object));
  const u64 refusedBefore = s.a.kit->u64_Rejections();
  ASSERT_TRUE(s.c.kit->b_MigrateTo(s.object, hb));
  EXPECT_TRUE(s.c.kit->b_IsMigrating(s.object));
  EXPECT_FALSE(s.c.kit->b_Update(s.object, s.c.kit->i64_SessionTime()));  // nothing sent while it migrates
  s.net.Step(300);
  EXPECT_EQ(s.c.kit->MasterStation(s.object), hc);
  EXPECT_FALSE(s.c.kit->b_IsMigrating(s.object));
  EXPECT_EQ(s.a.kit->u64_Rejections(), refusedBefore + 1);
  EXPECT_TRUE(s.a.HasLog("holds no duplica"));
  EXPECT_FALSE(s.c.kit->b_MigrateTo(s.object, netkit::MakeHandle(netkit::kStationClass, 77)));

  // The master's approval query can refuse.
  s.c.approve = false;
  EXPECT_FALSE(s.c.kit->b_MigrateTo(s.object, ha));
  EXPECT_EQ(s.c.kit->LastError(), netkit::kMigrationRefused);
  s.c.approve = true;
  ASSERT_TRUE(s.c.kit->b_MigrateTo(s.object, ha));
  s.net.Step(300);
  EXPECT_TRUE(s.a.kit->b_IsMaster(s.object));
  EXPECT_EQ(s.c.kit->MasterStation(s.object), ha);
}

TEST(NetkitObjects, OnlyTheMasterChangesAnObject) {
  Session s(5, 0.0f);
  s.Start();
  Rogue rogue(s.net);
  rogue.Join(s.net, s.a.kit->BoundAddress(), s.a.kit->u32_ClassDigest());
  ASSERT_NE(rogue.station, 0u);
  s.net.Step(20);
  const u64 before = s.a.kit->u64_Rejections();
  struct Case {
    const char* what;
    Bytes frame;
    const char* log;
  } cases[] = {
      {"update of another's object", Bytes().U8(1).U8(15).U32(s.object).U8(kSector).U64(0).U16(4).U32(66),
       "not from its master"},
      {"update of an unknown object", Bytes().U8(1).U8(15).U32(s.object + 1).U8(kSector).U64(0).U16(4).U32(66),
       "unknown object"},
      {"migration of another's object", Bytes().U8(1).U8(16).U32(s.object).U32(rogue.station).U32(rogue.station + 1),
       "not from its master"},
      {"migration asked for another", Bytes().U8(1).U8(17).U32(s.object).U32(s.c.kit->LocalStation()),
       "for another station"},
      {"creation data that does not fit",
       Bytes().U8(1).U8(6).U32(netkit::MakeHandle(s.a.Class(), (netkit::ObjectIdOf(rogue.station) << 12) | 1))
           .U32(rogue.station).U16(3).U16(6).U8(0),
       "creation data"},
  };
  u64 expected = before;
  for (const Case& c : cases) {
    rogue.Send(c.frame);
    s.net.Step(20);
    EXPECT_EQ(s.a.kit->u64_Rejections(), ++expected) << c.what;
    EXPECT_TRUE(s.a.HasLog(c.log)) << c.what;
    EXPECT_TRUE(s.a.HasLog(netkit::FormatAddress(rogue.address))) << c.what;
  }
  EXPECT_EQ(s.c.Bytes(s.object, kSector)[0], 5u);
  EXPECT_EQ(s.c.kit->MasterStation(s.object), s.b.kit->LocalStation());
  EXPECT_FALSE(rogue.dropped);
}

TEST(NetkitClasses, SetsInitialiseFromTheMostRecentlyRegistered) {
  auto make = [](std::vector<netkit::DeclarationSet> sets) {
    netkit::Settings s;
    s.singleThreaded = true;
    s.declarationSets = std::move(sets);
    return std::make_unique<netkit::Facade>(std::move(s));
  };
  auto decl = [](const char* name) {
    netkit::ClassDecl d;
    d.name = name;
    return d;
  };
  const netkit::DeclarationSet first{{}, "first", 3}, objects{{decl("X"), decl("Y")}, "objects", 0},
      world{{decl("W")}, "world", 0};
  auto kit = make({first, objects, world, objects});
  EXPECT_EQ(kit->u32_ClassId("W"), 3u);
  EXPECT_EQ(kit->u32_ClassId("X"), 4u);
  EXPECT_EQ(kit->u32_ClassId("Y"), 5u);
  // The three reserved ids (6 to 8) name no class; nothing follows them.
  netkit::Facade& k = *kit;
  ASSERT_TRUE(k.b_CreateSession("ids", false));
  for (u32 id : {6u, 7u, 8u, 9u}) EXPECT_EQ(k.CreateObject(id, -1), 0u) << id;
  EXPECT_NE(k.CreateObject(5, -1), 0u);
  // Another order gives other ids, and another digest: such a station
  // cannot join.
  EXPECT_NE(make({first, world, objects})->u32_ClassDigest(), kit->u32_ClassDigest());
  EXPECT_EQ(make({first, objects, world})->u32_ClassDigest(), kit->u32_ClassDigest());
}

}  // namespace
