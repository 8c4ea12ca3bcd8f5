// The look-at, bone-table and lips natives, called through their registered
// rows (their behaviour is tested with the modifiers).

#include <cmath>

#include "modifiers/anim/anim_modifiers.h"
#include "native_call.h"
#include "script_test_support.h"
#include "startup/stu_startup.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"

using scripttest::NativeCall;

namespace {

// Each test step names a modifier as the running one, calls a native by its id and the modifier's
// engine type, and reads the modifier's fields to see that the row reached it.
class AnimModifierNatives : public scripttest::SubsystemsTest {
 protected:
  // The natives receive no modifier as an argument; they take it from the context, which is set
  // again before each call.
  static void On(MDF* m) {
    SCR_gst_Context.po_CurModifier = m;
    SCR_gst_Context.u32_CurModifierRef = 0;
  }
};

TEST_F(AnimModifierNatives, RowsReachTheModifiers) {
  OBJ* owner = NewObject("owner", 5);
  OBJ* target = NewObject("target", 5);
  // The temporary LOO serves only to create the instance, which Destroy ends later.
  auto* loo = static_cast<LOO*>(LOO().po_GetNewInstance(owner, nullptr));
  On(loo);
  NativeCall(SCR_u32_Key(0x01, LOO::kEngineType), sys::ToU32(target));
  EXPECT_EQ(loo->mpo_Target.get(), target);
  On(loo);
  NativeCall(SCR_u32_Key(0x02, LOO::kEngineType), MTH_tt_Vector3{1, 2, 3});
  EXPECT_EQ(loo->mst_Offset.y, 2.0f);
  On(loo);
  NativeCall(SCR_u32_Key(0x03, LOO::kEngineType), 0.5f);
  // The angle is stored as its cosine, about 0.8776 for 0.5.
  EXPECT_NEAR(loo->mf32_CosDeadZone, std::cos(0.5f), 1e-6);
  loo->Destroy(1, 0);

  LIP* lip = LIP::spo_GetNewLIPInstance(owner, nullptr);
  lip->mb_ExpressionFinished = 1;
  On(lip);
  EXPECT_EQ(NativeCall<i32>(SCR_u32_Key(0x03, LIP::kEngineType)), 1);
  On(lip);
  // The last argument, 4, is the one that becomes the visual id.
  NativeCall(SCR_u32_Key(0x02, LIP::kEngineType), u32{0}, 0.0f, i32{4});
  EXPECT_EQ(lip->mu32_VisualId, 4u);
  lip->Destroy(1, 0);

  // Without a skeleton the bone-table rows change nothing.
  TBO* tbo = TBO::spo_GetNewTBOInstance(owner, nullptr);
  On(tbo);
  NativeCall(SCR_u32_Key(0x01, TBO::kEngineType), i32{-1});
  On(tbo);
  NativeCall(SCR_u32_Key(0x03, TBO::kEngineType), i32{0}, i32{0}, i32{1});
  EXPECT_EQ(tbo->mpo_Skeleton, nullptr);
  tbo->Destroy(1, 0);
}

}  // namespace
