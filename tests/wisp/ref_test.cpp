#include "wisp/core/ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts like the library's counted objects: one reference at creation.
struct Counted {
  int i_Count = 1;
  bool* pb_Deleted;
  explicit Counted(bool* deleted) : pb_Deleted(deleted) {}
  int AddRef() { return ++i_Count; }
  int Release() {
    if (--i_Count > 0) return i_Count;
    *pb_Deleted = true;
    delete this;
    return 0;
  }
};

TEST(WispRef, AdoptShareCopyMoveAndDetachKeepTheCountRight) {
  bool deleted = false;
  Counted* object = new Counted(&deleted);
  {
    Wisp::Ref<Counted> first = Wisp::Ref<Counted>::Adopt(object);
    EXPECT_EQ(object->i_Count, 1);
    Wisp::Ref<Counted> copy = first;
    Wisp::Ref<Counted> shared = Wisp::Ref<Counted>::Share(object);
    EXPECT_EQ(object->i_Count, 3);
    Wisp::Ref<Counted> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(object->i_Count, 3);
    shared = nullptr;
    EXPECT_EQ(object->i_Count, 2);
    Counted* detached = moved.p_Detach();
    EXPECT_EQ(detached, object);
    EXPECT_EQ(object->i_Count, 2);  // the caller now holds that reference
    detached->Release();
    EXPECT_TRUE(first == object);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);  // the last holder gave the first reference back
  EXPECT_FALSE(Wisp::Ref<Counted>::Share(nullptr));
}

}  // namespace
