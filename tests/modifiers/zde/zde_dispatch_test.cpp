// The detection zone's script functions run through the dispatch table, as
// script nodes run them.

#include "modifiers/collision/script/zde_script.h"
#include "script/native_call.h"
#include "script/scr_module.h"
#include "script/scr_stack.h"
#include "zde_test_support.h"

namespace zdetest {
namespace {

using scripttest::At;
using scripttest::NativeCall;

// The id fills the high 16 bits and the zone type, 19, the low ones: 0x36 gives 0x00360013.
u32 Key(u32 id) { return SCR_u32_Key(id, ZDE::kEngineType); }

class ZoneDispatch : public ZoneTest {
 protected:
  void SetUp() override {
    ZoneTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    ZDE_InstallScript();
    SCR_BeginRegistration();
    // The prototype serves only to register the natives and is gone before the test body runs.
    ZDE prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_Destroy();
    ZoneTest::TearDown();
  }
  // The natives get no zone argument: they act on the context's current modifier, so the test sets
  // it before each call.
  static void Receive(MDF* zone) { SCR_gst_Context.po_CurModifier = zone; }
};

TEST_F(ZoneDispatch, CountsEntriesAndSizesThroughTheTable) {
  ZDE* zone = Box(Owner({0, 0, 0}), 2);
  ZDE* other = Box(Owner({1, 0, 0}), 0.5f);
  // Overlap lists are current only after a sort. On x the boxes span -2 to 2 and 0.5 to 1.5, so
  // zone gets one entry.
  Sort();
  Receive(zone);
  EXPECT_EQ(NativeCall<i32>(Key(0x36), i32{0}), 1);
  Receive(zone);
  EXPECT_EQ(NativeCall<u32>(Key(0x37), i32{1}, i32{0}), 0u);  // index = count: null
  Receive(zone);
  EXPECT_EQ(NativeCall<u32>(Key(0x38), i32{0}, i32{0}), sys::ToU32(other));
  Receive(zone);
  EXPECT_EQ(NativeCall<i32>(Key(0x32), sys::ToU32(other)), 1);
  V3 size{4, 6, 8};
  Receive(other);
  NativeCall(Key(0x04), At(&size, 12));
  Receive(other);
  EXPECT_EQ(NativeCall<f32>(Key(0x05)), 8.0f);
  Receive(other);
  NativeCall(Key(0x3E), i32{3});  // no such space: nothing
  Receive(other);
  // Still space 1, the default that Box registered the zone in.
  EXPECT_EQ(NativeCall<i32>(Key(0x3D)), 1);
}

}  // namespace
}  // namespace zdetest
