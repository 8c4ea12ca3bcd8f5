// The sweep-and-prune broad phase: randomised registration, motion, removal
// and recycling checked against a brute-force test on keyed boxes, and the
// rules of keys, touching boxes, recycling, deferred freeing, on-demand
// sorting and swept boxes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "math/math_transforms.h"
#include "modifiers/collision/snp_broadphase.h"

namespace {

// The key of a coordinate, as the broad phase defines it: f32(v x 100)
// truncated toward zero, out-of-range values at the low end of the range.
i64 OracleKey(f32 v) {
  const f64 scaled = static_cast<f32>(static_cast<f64>(v) * 100.0);
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return -2147483647;
  i64 k = static_cast<i64>(std::trunc(scaled));
  if (k == 2147483647) k = 2147483646;
  if (k == -2147483648LL) k = -2147483647;
  return k;
}

struct Keys {
  i64 lo[3], hi[3];
};

// The keyed box of a reference: grown by 0.01, offset by the position.
Keys KeysOf(const MTH_tt_Box& given, const f32* pos) {
  const f32 lo[3] = {given.t_Min.x, given.t_Min.y, given.t_Min.z};
  const f32 hi[3] = {given.t_Max.x, given.t_Max.y, given.t_Max.z};
  Keys k;
  for (int a = 0; a < 3; ++a) {
    f32 l = static_cast<f32>(static_cast<f64>(lo[a]) - 0.01);
    f32 h = static_cast<f32>(static_cast<f64>(hi[a]) + 0.01);
    if (pos != nullptr) {
      l = static_cast<f32>(static_cast<f64>(pos[a]) + l);
      h = static_cast<f32>(static_cast<f64>(pos[a]) + h);
    }
    k.lo[a] = OracleKey(l);
    k.hi[a] = OracleKey(h);
  }
  return k;
}

// Keys of a box the broad phase holds as it is (the default box, never
// grown).
Keys KeysOfUngrown(const MTH_tt_Box& box, const f32* pos) {
  const f32 lo[3] = {box.t_Min.x, box.t_Min.y, box.t_Min.z};
  const f32 hi[3] = {box.t_Max.x, box.t_Max.y, box.t_Max.z};
  Keys k;
  for (int a = 0; a < 3; ++a) {
    f32 l = lo[a], h = hi[a];
    if (pos != nullptr) {
      l = static_cast<f32>(static_cast<f64>(pos[a]) + l);
      h = static_cast<f32>(static_cast<f64>(pos[a]) + h);
    }
    k.lo[a] = OracleKey(l);
    k.hi[a] = OracleKey(h);
  }
  return k;
}

enum class Pair { kApart, kOverlap, kEither };

// Overlap on all axes with strict key order; equal keys at a boundary may
// sort either way.
Pair Classify(const Keys& a, const Keys& b) {
  Pair result = Pair::kOverlap;
  for (int x = 0; x < 3; ++x) {
    if (a.lo[x] > b.hi[x] || b.lo[x] > a.hi[x]) return Pair::kApart;
    if (a.lo[x] == b.hi[x] || b.lo[x] == a.hi[x]) result = Pair::kEither;
  }
  return result;
}

u32 Listed(const SnP_Reference* a, const SnP_Reference* b) {
  u32 n = 0;
  for (SnP_Reference* r : a->mo_Overlaps)
    if (r == b) ++n;
  return n;
}

// Every axis list is sorted, holds count endpoints of live references, and
// every reference's six indices point at its own endpoints.
void CheckLists(const SnP_Space& space) {
  for (u32 a = 0; a < 3; ++a) {
    const SnP_Axis* axis = space.mapo_Axes[a].get();
    ASSERT_NE(axis, nullptr);
    for (u32 i = 0; i < space.mu16_EndpointCount; ++i) {
      const SnP_Endpoint& e = axis->mpst_Endpoints[i];
      ASSERT_NE(e.po_Owner, nullptr) << "gap at " << i;
      if (i != 0) {
        ASSERT_LE(axis->mpst_Endpoints[i - 1].i32_Key, e.i32_Key) << "axis " << a << " at " << i;
      }
      ASSERT_EQ(e.u32_Axis(), a);
      const u32 which = (e.u32_Flags & SnP_kEndpointMax) != 0 ? 1 : 0;
      ASSERT_EQ(e.po_Owner->au16_Endpoints[a * 2 + which], i);
    }
  }
}

// A registered reference as the test sees it.
struct Item {
  SnP_Reference* ref = nullptr;
  f32 pos[3] = {0, 0, 0};
  MTH_tt_Box given{};
  bool hasBox = false;       // else the default box, not grown
  bool hasPosition = false;  // recycled references lose their position
  bool marked = false;
  bool sortedOnce = false;  // only references sorted once are marked
  Keys sorted{};  // keys at the last sort
};

class SnPTest : public testing::Test {
 protected:
  static void Report(const char*) { ++su32_Reports; }
  void SetUp() override {
    su32_Reports = 0;
    mpfn_PreviousReport = CFG_SetReportFunction(&Report);
  }
  void TearDown() override { CFG_SetReportFunction(mpfn_PreviousReport); }

  static SnP_Space* NewSpace(u32 capacity, u32 onDemand, u16 index = 1) {
    SnP_Space* space = new SnP_Space;
    EXPECT_EQ(space->Init(index, 1, 1, 1, capacity, onDemand), 1u);
    return space;
  }
  static MTH_tt_Box Box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    return MTH_tt_Box{{0, 0, 0}, {x0, y0, z0}, {x1, y1, z1}};
  }
  // Sorts the space as its kind of space is sorted.
  static void Sort(SnP_Space* space) {
    if (space->mu32_OnDemand != 0)
      space->FlushMoved();
    else
      space->Update();
  }

  static inline u32 su32_Reports = 0;
  CFG_tdpfn_Report mpfn_PreviousReport = nullptr;
};

Keys CurrentKeys(const Item& it) {
  return it.hasBox ? KeysOf(it.given, it.hasPosition ? it.pos : nullptr)
                   : KeysOfUngrown(MTH_tt_Box{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}}, it.hasPosition ? it.pos : nullptr);
}

TEST_F(SnPTest, KeysTruncateTowardZeroAndStayInsideTheRange) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const struct {
    f32 v;
    i32 key;
  } cases[] = {
      {1.0f, 100},           {-1.0f, -100},        {0.004f, 0},          {-0.004f, 0},
      {-1.005f, -100},       {2.5f, 250},          {21474836.47f, -2147483647},  // rounds to 2^31: out of range
      {-21474836.48f, -2147483647},                {3e9f, -2147483647},  {nan, -2147483647},
      {20000000.0f, 2000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(SnP_i32_Key(c.v), c.key) << c.v;
}

TEST_F(SnPTest, PairBitsCountWhatWasSetBeforeAndAfter) {
  std::unique_ptr<SnP_Space> space(NewSpace(16, 1));
  SnP_Reference* a = space->AddReference();
  SnP_Reference* b = space->AddReference();
  SnP_Reference* c = space->AddReference();
  // Far apart: no bits after sorting.
  MTH_tt_Box box = Box(0, 0, 0, 1, 1, 1);
  f32 pa[3] = {0, 0, 0}, pb[3] = {100, 100, 100}, pc[3] = {200, 200, 200};
  for (auto [r, p] : {std::pair{a, pa}, std::pair{b, pb}, std::pair{c, pc}}) {
    r->SetBox(&box);
    r->SetPosition(p);
  }
  space->FlushMoved();
  u32 before = 9, after = 9;
  space->UpdatePairBits(c, a, 1, 1, 0, 1, &before, &after);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, 2u);
  space->UpdatePairBits(a, c, 1, 0, 1, 0, &before, &after);
  EXPECT_EQ(before, 2u);
  EXPECT_EQ(after, 3u);
  space->UpdatePairBits(a, b, 1, 1, 1, 1, nullptr, &after);
  EXPECT_EQ(after, 3u);
  space->UpdatePairBits(a, c, 0, 1, 0, 0, &before, nullptr);
  EXPECT_EQ(before, 3u);
  space->UpdatePairBits(c, a, 0, 0, 0, 0, &before, &after);
  EXPECT_EQ(before, 2u);
  EXPECT_EQ(after, 2u);
}

// Random registrations, moves, markings, recyclings and frees through the
// manager's three spaces; after every frame each overlap list is checked
// against the keyed boxes.
TEST_F(SnPTest, RandomSequencesKeepOverlapListsEqualToBruteForce) {
  const std::string config = "SNP_SizeColmapZDM = 24\nSNP_SizeZDE = 20\nSNP_SizeMisc = 16\n";
  CFG_Reset(0);
  ASSERT_EQ(CFG_LoadText(config.c_str(), static_cast<u32>(config.size()), "project.bf"), 1u);
  SnP_Manager manager;
  ASSERT_EQ(manager.Init(), 1u);
  CFG_Reset(0);
  EXPECT_EQ(manager.po_Space(0)->mu16_Capacity, 96u);
  EXPECT_EQ(manager.po_Space(2)->mu16_Capacity, 64u);
  EXPECT_EQ(manager.po_Space(0)->mu32_OnDemand, 1u);
  EXPECT_EQ(manager.po_Space(1)->mu32_OnDemand, 0u);

  std::mt19937 rng(91);
  std::uniform_real_distribution<f32> coord(-6.0f, 6.0f), size(0.0f, 2.5f);
  std::uniform_int_distribution<int> op(0, 99);
  std::deque<Item> items[3];  // stable addresses: positions point into them
  std::vector<Item*> pending[3];
  auto randomBox = [&] {
    const f32 x = coord(rng) * 0.3f, y = coord(rng) * 0.3f, z = coord(rng) * 0.3f;
    return Box(x, y, z, x + size(rng), y + size(rng), z + size(rng));
  };
  auto live = [&](u32 s) {
    std::vector<Item*> out;
    for (Item& it : items[s])
      if (it.ref != nullptr) out.push_back(&it);
    return out;
  };
  u32 recycled = 0, freedByFrame = 0;

  for (u32 frame = 0; frame < 250; ++frame) {
    for (u32 s = 0; s < 3; ++s) {
      SnP_Space* space = manager.po_Space(s);
      for (u32 step = 0; step < 6; ++step) {
        int o = op(rng);
        // Some frames only mark and move, so that marked references pile up.
        if (frame % 50 >= 35 && (o < 30 || o >= 88)) o = 75;
        std::vector<Item*> all = live(s);
        std::vector<Item*> unmarked, markable;
        for (Item* it : all)
          if (!it->marked) {
            unmarked.push_back(it);
            if (it->sortedOnce) markable.push_back(it);
          }
        if (o < 30 && all.size() < space->u32_SlotCount()) {
          SnP_Reference* ref = space->AddReference();
          ASSERT_NE(ref, nullptr);
          Item* it = nullptr;
          if (!pending[s].empty()) {
            // The oldest marked reference comes back, owner fields cleared.
            it = pending[s].front();
            pending[s].erase(pending[s].begin());
            ASSERT_EQ(ref, it->ref);
            EXPECT_EQ(ref->po_OwnerObject, nullptr);
            EXPECT_EQ(ref->pf32_Position, nullptr);
            it->marked = false;
            it->hasPosition = false;
            ++recycled;
          } else {
            items[s].emplace_back();
            it = &items[s].back();
            it->ref = ref;
          }
          if (op(rng) < 70) {
            for (f32& p : it->pos) p = coord(rng);
            ref->SetPosition(it->pos);
            it->hasPosition = true;
          }
          if (op(rng) < 80) {
            it->given = randomBox();
            ref->SetBox(&it->given);
            it->hasBox = true;
            space->SetMoved(ref, 1);
          }
        } else if (o < 70 && !unmarked.empty()) {
          Item* it = unmarked[rng() % unmarked.size()];
          if (op(rng) < 60) {
            for (f32& p : it->pos) p += coord(rng) * 0.25f;
            if (!it->hasPosition) it->ref->SetPosition(it->pos);
            it->hasPosition = true;
          } else {
            it->given = randomBox();
            it->ref->SetBox(&it->given);
            it->hasBox = true;
          }
          space->SetMoved(it->ref, 1);
        } else if (o < 88 && !markable.empty()) {
          Item* it = markable[rng() % markable.size()];
          space->RemoveReference(it->ref, 0);
          it->marked = true;
          pending[s].push_back(it);
        } else if (o < 96 && !all.empty()) {
          Item* it = all[rng() % all.size()];
          space->RemoveReference(it->ref, 1);
          if (it->marked) std::erase(pending[s], it);
          it->ref = nullptr;
        }
      }
    }
    // A frame: spaces 1 and 2 sort, every space with more than 10 marked
    // frees its oldest; space 0 sorts on demand.
    for (u32 s = 0; s < 3; ++s) {
      if (pending[s].size() > 10) {
        pending[s].front()->ref = nullptr;
        pending[s].erase(pending[s].begin());
        ++freedByFrame;
      }
    }
    manager.OneFrame();
    manager.po_Space(0)->FlushMoved();

    for (u32 s = 0; s < 3; ++s) {
      SnP_Space* space = manager.po_Space(s);
      ASSERT_NO_FATAL_FAILURE(CheckLists(*space));
      std::vector<Item*> all = live(s);
      ASSERT_EQ(space->mu16_EndpointCount, 2 * all.size());
      EXPECT_EQ(space->mo_PendingRemovals.u32_GetCount(), pending[s].size());
      for (Item* it : all)
        if (!it->marked) {
          it->sorted = CurrentKeys(*it);
          it->sortedOnce = true;
        }
      for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) {
          const Pair want = Classify(all[i]->sorted, all[j]->sorted);
          const u32 ab = Listed(all[i]->ref, all[j]->ref), ba = Listed(all[j]->ref, all[i]->ref);
          ASSERT_EQ(ab, ba) << "frame " << frame << " space " << s;
          ASSERT_LE(ab, 1u);
          if (want != Pair::kEither) {
            ASSERT_EQ(ab, want == Pair::kOverlap ? 1u : 0u) << "frame " << frame << " space " << s << " pair " << i
                                                            << "," << j;
          }
        }
      }
      // Nothing else on the lists.
      for (Item* it : all)
        for (SnP_Reference* r : it->ref->mo_Overlaps) {
          bool found = false;
          for (Item* other : all) found = found || other->ref == r;
          ASSERT_TRUE(found);
        }
    }
  }
  EXPECT_GT(recycled, 10u);
  EXPECT_GT(freedByFrame, 0u);
  EXPECT_EQ(su32_Reports, 0u);
}

TEST_F(SnPTest, BoxesTouchingWithinOneKeyStepOverlap) {
  std::unique_ptr<SnP_Space> space(NewSpace(16, 0));
  SnP_Reference* a = space->AddReference();
  SnP_Reference* b = space->AddReference();
  const MTH_tt_Box boxA = Box(0, 0, 0, 1, 1, 1);
  a->SetBox(&boxA);
  const struct {
    f32 x0;
    u32 overlap;
  } cases[] = {{1.0f, 1}, {1.01f, 1}, {1.03f, 0}, {5.0f, 0}, {-0.5f, 1}};
  for (const auto& c : cases) {
    const MTH_tt_Box boxB = Box(c.x0, 0, 0, c.x0 + 1, 1, 1);
    b->SetBox(&boxB);
    space->Update();
    EXPECT_EQ(Listed(a, b), c.overlap) << c.x0;
    EXPECT_EQ(Listed(b, a), c.overlap) << c.x0;
  }
}

TEST_F(SnPTest, EqualKeysKeepTheirOrder) {
  std::unique_ptr<SnP_Space> space(NewSpace(32, 0));
  std::vector<SnP_Reference*> refs;
  const MTH_tt_Box box = Box(2, 2, 2, 3, 3, 3);
  for (int i = 0; i < 5; ++i) {
    refs.push_back(space->AddReference());
    refs.back()->SetBox(&box);
  }
  for (int round = 0; round < 3; ++round) {
    space->Update();
    for (u32 a = 0; a < 3; ++a) {
      const SnP_Endpoint* e = space->mapo_Axes[a]->mpst_Endpoints.Get();
      // Mins in registration order, then maxes in registration order.
      for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(e[i].po_Owner, refs[i]);
        EXPECT_EQ(e[5 + i].po_Owner, refs[i]);
      }
    }
  }
  for (SnP_Reference* r : refs) EXPECT_EQ(r->mo_Overlaps.u32_GetCount(), 4u);
}

TEST_F(SnPTest, AReferenceWithoutABoxPairsWithItsDefaultBox) {
  std::unique_ptr<SnP_Space> space(NewSpace(16, 1));
  SnP_Reference* a = space->AddReference();
  SnP_Reference* b = space->AddReference();
  SnP_Reference* c = space->AddReference();
  f32 pa[3] = {10, 10, 10}, pb[3] = {11.5f, 10, 10};
  a->SetPosition(pa);
  b->SetPosition(pb);
  (void)c;  // no position: around the origin
  space->FlushMoved();
  EXPECT_EQ(Listed(a, b), 1u);
  EXPECT_EQ(Listed(a, c) + Listed(b, c), 0u);
  // Moving the owner alone changes nothing until the reference is re-sorted.
  pb[0] = 13.5f;
  space->FlushMoved();
  EXPECT_EQ(Listed(a, b), 1u);
  space->SetMoved(b, 1);
  space->FlushMoved();
  EXPECT_EQ(Listed(a, b), 0u);
}

TEST_F(SnPTest, RecyclingReturnsTheSameReferenceWithItsPairs) {
  std::unique_ptr<SnP_Space> space(NewSpace(16, 0));
  SnP_Reference* a = space->AddReference();
  SnP_Reference* b = space->AddReference();
  const MTH_tt_Box box = Box(0, 0, 0, 1, 1, 1);
  a->SetBox(&box);
  b->SetBox(&box);
  f32 p[3] = {0.5f, 0, 0};
  a->SetPosition(p);
  a->SetPreviousPosition(p);
  a->po_OwnerObject = reinterpret_cast<OBJ*>(0x1000);
  space->Update();
  ASSERT_EQ(Listed(a, b), 1u);
  const u16 slot = a->mu16_Slot;
  space->RemoveReference(a, 0);
  EXPECT_NE(a->mu32_Flags & SnP_kRefMarked, 0u);
  space->Update();  // keys frozen, pairs kept
  EXPECT_EQ(Listed(b, a), 1u);
  SnP_Reference* again = space->AddReference();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->mu16_Slot, slot);
  EXPECT_EQ(Listed(again, b), 1u);
  EXPECT_EQ(again->po_OwnerObject, nullptr);
  EXPECT_EQ(again->pf32_Position, nullptr);
  EXPECT_EQ(again->mu32_Flags & (SnP_kRefMarked | SnP_kRefSwept), 0u);
  // Back on the moved list (the full update leaves that list alone).
  EXPECT_NE(space->mo_Moved.x_Find(again), kTOO_BadIndex);
  EXPECT_NE(again->mu32_Flags & SnP_kRefMoved, 0u);
  EXPECT_EQ(space->mo_PendingRemovals.u32_GetCount(), 0u);
  for (u32 axis = 0; axis < 3; ++axis)
    EXPECT_EQ(again->pst_MinEndpoint(axis)->u32_Flags & SnP_kEndpointPositioned, 0u);
}

TEST_F(SnPTest, AFrameFreesOneMarkedReferenceOnlyAboveTen) {
  const std::string config = "SNP_SizeColmapZDM = 8\nSNP_SizeZDE = 8\nSNP_SizeMisc = 8\n";
  CFG_Reset(0);
  ASSERT_EQ(CFG_LoadText(config.c_str(), static_cast<u32>(config.size()), "project.bf"), 1u);
  SnP_Manager manager;
  ASSERT_EQ(manager.Init(), 1u);
  CFG_Reset(0);
  for (u32 marked : {10u, 11u}) {
    SnP_Space* space = manager.po_Space(marked == 10 ? 1 : 2);
    std::vector<SnP_Reference*> refs;
    for (u32 i = 0; i < marked; ++i) refs.push_back(space->AddReference());
    for (SnP_Reference* r : refs) space->RemoveReference(r, 0);
    manager.OneFrame();
    EXPECT_EQ(space->mo_PendingRemovals.u32_GetCount(), 10u) << marked;
    EXPECT_EQ(space->mu16_EndpointCount, 20u) << marked;
    if (marked == 11) {
      EXPECT_EQ(space->po_Slot(0), nullptr);  // the oldest went
    }
    manager.OneFrame();
    EXPECT_EQ(space->mo_PendingRemovals.u32_GetCount(), 10u) << marked;
  }
}

TEST_F(SnPTest, SpaceZeroChangesOnlyThroughFlushMoved) {
  SnP_Manager manager;
  ASSERT_EQ(manager.Init(), 1u);
  SnP_Space* space = manager.po_Space(0);
  EXPECT_EQ(space->mu16_Capacity, 4096u);
  SnP_Reference* map = space->AddReference();
  SnP_Reference* body = space->AddReference();
  const MTH_tt_Box box = Box(-1, -1, -1, 1, 1, 1);
  f32 pm[3] = {0, 0, 0}, pb[3] = {10, 0, 0};
  map->SetBox(&box);
  body->SetBox(&box);
  map->SetPosition(pm);
  body->SetPosition(pb);
  manager.OneFrame();
  EXPECT_EQ(space->mo_Moved.u32_GetCount(), 2u);
  space->FlushMoved();
  EXPECT_EQ(Listed(map, body), 0u);
  pm[0] = 9.5f;
  space->SetMoved(map, 1);
  manager.OneFrame();
  manager.OneFrame();
  EXPECT_EQ(Listed(map, body), 0u);
  space->FlushMoved();
  EXPECT_EQ(Listed(map, body), 1u);
  EXPECT_EQ(space->mo_Moved.u32_GetCount(), 0u);
  EXPECT_EQ(map->mu32_Flags & SnP_kRefMoved, 0u);
}

TEST_F(SnPTest, SweptBoxesCoverTheSegmentAndComeBackExactly) {
  for (u32 onDemand : {0u, 1u}) {
    std::unique_ptr<SnP_Space> space(NewSpace(32, onDemand));
    SnP_Reference* mover = space->AddReference();
    std::vector<SnP_Reference*> posts;
    const MTH_tt_Box unit = Box(-0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f);
    f32 now[3] = {0, 0, 0}, before[3] = {0, 0, 0};
    mover->SetBox(&unit);
    mover->SetPosition(now);
    mover->SetPreviousPosition(before);
    f32 postPos[6][3];
    for (int i = 0; i < 6; ++i) {
      posts.push_back(space->AddReference());
      posts.back()->SetBox(&unit);
      // Five posts along x from 2 to 10, one beside the segment.
      postPos[i][0] = i < 5 ? 2.0f + 2.0f * i : 6.0f;
      postPos[i][1] = i < 5 ? 0.0f : 3.0f;
      postPos[i][2] = 0.0f;
      posts.back()->SetPosition(postPos[i]);
    }
    Sort(space.get());
    // Unmoved: the box is kept exactly, and so are its pairs.
    space->SetMoved(mover, 1);
    Sort(space.get());
    const MTH_tt_Box grown = mover->st_Box;
    EXPECT_EQ(std::memcmp(&grown, &mover->st_SavedBox, sizeof grown), 0);
    EXPECT_EQ(mover->mo_Overlaps.u32_GetCount(), 0u);
    EXPECT_EQ(mover->st_Box.t_Min.x, -0.26f);
    // Moved by 12 along x: every post on the segment overlaps, the one
    // beside it does not; the box is the unswept one again.
    now[0] = 12.0f;
    space->SetMoved(mover, 1);
    Sort(space.get());
    EXPECT_EQ(std::memcmp(&grown, &mover->st_Box, sizeof grown), 0) << onDemand;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Listed(mover, posts[i]), i < 5 ? 1u : 0u) << i << " " << onDemand;
    // The next frame, standing still at 12, it leaves them again.
    before[0] = 12.0f;
    space->SetMoved(mover, 1);
    Sort(space.get());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Listed(mover, posts[i]), 0u) << i;
  }
}

TEST_F(SnPTest, RemovingTheLastMaxEndpointLeavesNoGap) {
  std::unique_ptr<SnP_Space> space(NewSpace(16, 0));
  std::vector<SnP_Reference*> refs;
  for (int i = 0; i < 4; ++i) {
    refs.push_back(space->AddReference());
    const MTH_tt_Box box = Box(f32(i), f32(i), f32(i), f32(i) + 1.5f, f32(i) + 1.5f, f32(i) + 1.5f);
    refs.back()->SetBox(&box);
  }
  space->Update();
  // The rightmost box owns the last endpoint on every axis.
  for (u32 a = 0; a < 3; ++a) ASSERT_EQ(refs[3]->pst_MaxEndpoint(a), &space->mapo_Axes[a]->mpst_Endpoints[7]);
  ASSERT_EQ(Listed(refs[2], refs[3]), 1u);
  space->RemoveReference(refs[3], 1);
  EXPECT_EQ(space->mu16_EndpointCount, 6u);
  ASSERT_NO_FATAL_FAILURE(CheckLists(*space));
  EXPECT_EQ(refs[2]->mo_Overlaps.u32_GetCount(), 1u);
  // Removing one from the middle too.
  space->RemoveReference(refs[1], 1);
  ASSERT_NO_FATAL_FAILURE(CheckLists(*space));
  EXPECT_EQ(refs[0]->mo_Overlaps.u32_GetCount(), 0u);
  EXPECT_EQ(refs[2]->mo_Overlaps.u32_GetCount(), 0u);
  space->RemoveReference(nullptr, 1);  // nothing
}

TEST_F(SnPTest, AFullSpaceRefusesWithOneErrorAndNoSlot) {
  std::unique_ptr<SnP_Space> space(NewSpace(5, 0));  // raised to 8 endpoints: 4 slots
  EXPECT_EQ(space->mu16_Capacity, 8u);
  for (int i = 0; i < 4; ++i) ASSERT_NE(space->AddReference(), nullptr);
  EXPECT_EQ(space->AddReference(), nullptr);
  EXPECT_EQ(su32_Reports, 1u);
  EXPECT_EQ(space->mu16_EndpointCount, 8u);
  space->Update();
  ASSERT_NO_FATAL_FAILURE(CheckLists(*space));
  // A marked reference frees the way: it is recycled.
  SnP_Reference* r = space->po_Slot(2);
  space->RemoveReference(r, 0);
  EXPECT_EQ(space->AddReference(), r);
  EXPECT_EQ(su32_Reports, 1u);
}

TEST_F(SnPTest, BoxesFromSpheresAndRadii) {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  // A quarter turn about z, scaled (1, 3, 2), translated (the translation
  // is not used).
  MTH_tt_Matrix44 rot = MTH_gt_Matrix44Identity;
  rot.m00 = 0, rot.m01 = 1, rot.m10 = -1, rot.m11 = 0;
  MTH_TrMatrixSetRotation(&m, &rot);
  MTH_TrMatrixSetScale(&m, 1, 3, 2);
  m.t_Translation = {100, 100, 100};
  const MTH_tt_Sphere sphere{{1, 0, 0}, -0.5f};
  MTH_tt_Box out{};
  SnP_BoxFromSphere(&out, &sphere, &m, 0);
  // (1, 0, 0) times the scaled 3x3: row 0 is (0, 1, 0).
  EXPECT_FLOAT_EQ(out.t_Min.x, -0.5f);
  EXPECT_FLOAT_EQ(out.t_Min.y, 0.5f);
  EXPECT_FLOAT_EQ(out.t_Max.y, 1.5f);
  EXPECT_EQ(out.t_Center.x, 1.0f);
  SnP_BoxFromSphere(&out, &sphere, &m, 1);
  EXPECT_FLOAT_EQ(out.t_Max.z, 1.5f);  // radius 0.5 x the largest scale, 3
  EXPECT_FLOAT_EQ(out.t_Min.y, -0.5f);
  out.t_Center = {7, 7, 7};
  const MTH_tt_Vector3 centre{0, 0, 1}, radii{0.25f, 0.75f, 0.5f};
  SnP_BoxFromRadii(&out, &centre, &radii, &m, 0);
  EXPECT_FLOAT_EQ(out.t_Min.z, 2.0f - 0.75f);
  EXPECT_EQ(out.t_Center.x, 7.0f);
}

}  // namespace
