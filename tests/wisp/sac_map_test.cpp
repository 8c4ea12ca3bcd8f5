// The ordered map (red-black tree) against std::map, its copies, owned
// values, creation callback, node buffer and string keys.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "wisp/container/sac_map.h"
#include "wisp/string/basic_string.h"

namespace {

using wisp_test::DefaultHeapTest;
using wisp_test::TagRecorder;

// Runs the same operations on the map and on a std::map and compares the two through ExpectSame,
// which checks the tree's shape as well as its pairs. The other tests cover what std::map has no
// counterpart for, such as owned values, a creation callback and nodes taken from a caller's
// buffer. Where it matters which path allocated or freed memory, a TagRecorder collects the tags
// and free kinds, and it is cleared just before the step being measured.
class WispSacMap : public DefaultHeapTest {};

using Map = Wisp::SacMap<u32, u32>;

// The red-black rules, the header's leftmost and rightmost, and the same
// pairs as the model in both directions.
void ExpectSame(const Map& map, const std::map<u32, u32>& model) {
  ASSERT_EQ(map.Count(), model.size());
  // An empty map passes a null root here, so the check has to answer zero or more for that too; a
  // negative result means a broken tree.
  ASSERT_GE(Wisp::RbCheckSubtree(map.Root()), 0);
  if (map.Root() != nullptr) { EXPECT_EQ(map.Root()->u32_Colour, Wisp::kRbBlack); }
  auto it = map.begin();
  for (const auto& [key, value] : model) {
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->key, key);
    EXPECT_EQ(it->value, value);
    ++it;
  }
  EXPECT_EQ(it, map.end());
  // Stepping back from end() has to reach the greatest key, so this walk fails if the header's
  // rightmost link is stale even when the forward walk passed.
  auto back = map.end();
  for (auto m = model.rbegin(); m != model.rend(); ++m) {
    --back;
    EXPECT_EQ(back->key, m->first);
  }
}

TEST_F(WispSacMap, RandomOperationsAgainstStdMap) {
  Map map;
  std::map<u32, u32> model;
  // The fixed seed makes a failure repeatable. With 700 keys over 20000 steps, duplicate inserts
  // and successful erases are both frequent.
  std::mt19937 rng(2024);
  for (int step = 0; step < 20000; ++step) {
    const u32 key = rng() % 700;
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2: {
        // A duplicate key keeps its old value and returns the existing entry: key 5 inserted at
        // step 10 and again at step 40 still holds 10 in both maps.
        const auto [it, inserted] = map.InsertUnique(key, step);
        const auto [mit, minserted] = model.insert({key, static_cast<u32>(step)});
        ASSERT_EQ(inserted, minserted);
        EXPECT_EQ(it->key, key);
        EXPECT_EQ(it->value, mit->second);
        break;
      }
      case 3:
        EXPECT_EQ(map.Erase(key), model.erase(key) == 1);
        break;
      case 4: {  // erase by position, through the lower bound
        auto it = map.LowerBound(key);
        auto mit = model.lower_bound(key);
        ASSERT_EQ(it == map.end(), mit == model.end());
        if (mit == model.end()) break;
        EXPECT_EQ(it->key, mit->first);
        // The erased position can't be advanced any more, so the loop relies on the returned one,
        // which must be the next key in order or end().
        auto next = map.Erase(it);
        mit = model.erase(mit);
        EXPECT_EQ(next == map.end(), mit == model.end());
        if (mit != model.end()) { EXPECT_EQ(next->key, mit->first); }
        break;
      }
      default: {
        auto it = map.Find(key);
        auto mit = model.find(key);
        ASSERT_EQ(it == map.end(), mit == model.end());
        if (mit != model.end()) { EXPECT_EQ(it->value, mit->second); }
      }
    }
    if (step % 500 == 0) ExpectSame(map, model);
  }
  ExpectSame(map, model);
  // Each round removes the leftmost node, so the header's leftmost link has to move every time
  // until the root itself goes.
  while (!model.empty()) {  // empty it through its first node
    map.Erase(map.begin());
    model.erase(model.begin());
  }
  ExpectSame(map, model);
  EXPECT_EQ(map.begin(), map.end());
}

TEST_F(WispSacMap, CopiesAreDeepAndTagged) {
  TagRecorder recorder;
  Map map;
  std::map<u32, u32> model;
  for (u32 k = 0; k < 300; ++k) {
    // 307 is prime, so the 300 keys are all different but arrive out of order: 0, 7, up to 301,
    // then 1 for k = 44.
    map.InsertUnique(k * 7 % 307, k);
    model[k * 7 % 307] = k;
  }
  EXPECT_TRUE(recorder.Saw("Wisp::WispMapItem"));
  recorder.Clear();
  Map copy(map);
  // Copying allocates exactly one node per entry, under another tag than insertion uses.
  EXPECT_EQ(recorder.a_Tags, std::vector<std::string>(300, "Wisp::SacRBTreeItem"));
  ExpectSame(copy, model);
  // Key 0 exists and 1000 lies above every key used, so the copy loses one entry and gains one.
  // That is why the moved map below still counts 300.
  copy.Erase(0u);
  copy.InsertUnique(1000, 1);
  ExpectSame(map, model);  // the original is untouched

  Map moved(std::move(copy));
  EXPECT_EQ(copy.Count(), 0u);
  EXPECT_EQ(copy.begin(), copy.end());
  EXPECT_EQ(moved.Count(), 300u);
  EXPECT_NE(moved.Find(1000), moved.end());
  ASSERT_GE(Wisp::RbCheckSubtree(moved.Root()), 0);

  // With null for both arguments the nodes fall back to a general tag.
  Map untagged(nullptr, nullptr);
  recorder.Clear();
  untagged.InsertUnique(1, 1);
  EXPECT_EQ(recorder.a_Tags, std::vector<std::string>{"Wisp::SacTreeNode"});
}

struct Owned {
  static std::vector<int> destroyed;
  int id;
  explicit Owned(int i) : id(i) {}
  ~Owned() { destroyed.push_back(id); }
};
std::vector<int> Owned::destroyed;

TEST_F(WispSacMap, ClearOwnedDestroysValuesInKeyOrder) {
  Owned::destroyed.clear();
  TagRecorder recorder;
  Wisp::SacMap<u32, Owned*> map;
  for (int k : {5, 1, 9, 3}) map.InsertUnique(k, Wisp::NewObject<Owned>(nullptr, "Wisp::Test", k));
  // An entry with a null value has a node but no object, which is why nine frees are expected
  // below and not ten.
  map.InsertUnique(7, nullptr);
  recorder.Clear();
  map.ClearOwned();
  EXPECT_EQ(Owned::destroyed, (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.begin(), map.end());
  ASSERT_EQ(recorder.a_FreeKinds.size(), 9u);  // four objects, then five nodes
  EXPECT_EQ(std::vector<u32>(recorder.a_FreeKinds.begin(), recorder.a_FreeKinds.begin() + 4),
            std::vector<u32>(4, 5u));
}

// The callback receives the map and the key, not the entry, so the entry must already be in the
// map when it is called or Find would give end().
void CreateTenTimes(Wisp::SacMap<u32, u32>& map, const u32& key) { map.Find(key)->value = key * 10; }

TEST_F(WispSacMap, FindOrCreateCallsTheCallbackForNewEntries) {
  Wisp::SacMap<u32, u32> map;
  EXPECT_EQ(*map.FindOrCreate(4), 0u);  // no callback: an empty value
  map.SetCreateCallback(&CreateTenTimes);
  EXPECT_EQ(*map.FindOrCreate(5), 50u);
  *map.FindOrCreate(5) = 1;
  EXPECT_EQ(*map.FindOrCreate(5), 1u);  // existing: not created again
  EXPECT_EQ(*map.FindOrCreate(4), 0u);

  // A map of maps: an existing entry continues in its own map.
  Wisp::SacMap<u32, Wisp::SacMap<u32, u32>> vendors;
  // The call that creates the outer entry returns null, so a caller must ask a second time to
  // reach the inner value.
  EXPECT_EQ(vendors.FindOrCreate(0x046D, 0xC216u), nullptr);  // created
  ASSERT_EQ(vendors.Count(), 1u);
  u32* product = vendors.FindOrCreate(0x046D, 0xC216u);
  ASSERT_NE(product, nullptr);
  *product = 3;
  EXPECT_EQ(vendors.Find(0x046D)->value.Find(0xC216)->value, 3u);
}

TEST_F(WispSacMap, NodesFromABufferRunOut) {
  // Room for exactly three nodes. The buffer is declared before the map so that it outlives the
  // nodes placed in it.
  alignas(16) unsigned char buffer[3 * sizeof(Map::Node)];
  Map map;
  map.SetNodeBuffer(buffer, sizeof buffer);
  for (u32 k = 0; k < 3; ++k) {
    auto [it, inserted] = map.InsertUnique(k, k);
    EXPECT_TRUE(inserted);
    EXPECT_GE(reinterpret_cast<unsigned char*>(&*it), buffer);
    EXPECT_LT(reinterpret_cast<unsigned char*>(&*it), buffer + sizeof buffer);
  }
  Wisp::SetError(Wisp::Error::Ok);
  auto [it, inserted] = map.InsertUnique(3, 3);
  // A duplicate also reports false, but with a position that can be read. Here it is end(), so
  // callers must test for that before using the iterator.
  EXPECT_FALSE(inserted);
  EXPECT_EQ(it, map.end());
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfMemory);
  EXPECT_EQ(map.Count(), 3u);
}

TEST_F(WispSacMap, StringKeysSortBySignedBytesThenLength) {
  Wisp::SacMap<Wisp::WispBasicString, int, Wisp::StringLess> map;
  // As a signed byte 0xE9 is -23, below 'a' at 97; compared unsigned it would be 233 and sort
  // last.
  for (const char* k : {"ab", "a", "\xE9t\xE9", "b", "abc"}) map.InsertUnique(Wisp::WispBasicString(k), 0);
  map.InsertUnique(Wisp::WispBasicString(), 0);  // no storage: first of all
  std::vector<std::string> order;
  for (auto& node : map) order.emplace_back(node.key.Data() != nullptr ? node.key.Data() : "", node.key.Length());
  EXPECT_EQ(order, (std::vector<std::string>{"", "\xE9t\xE9", "a", "ab", "abc", "b"}));
  EXPECT_FALSE(map.InsertUnique(Wisp::WispBasicString("ab"), 1).second);
  EXPECT_NE(map.Find(Wisp::WispBasicString("abc")), map.end());
}

}  // namespace
