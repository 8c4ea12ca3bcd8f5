// The particle modifier's parameter ids and its script natives.

#include <gtest/gtest.h>

#include "modifiers/effects/par_test_support.h"
#include "modifiers/effects/script/par_script.h"
#include "platform/sys/address32.h"
#include "script/native_call.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"

namespace {

using partest::ParTest;

// Packs an id and its sub-argument into the single integer that the modifier's calls take: the id
// in the low 16 bits, the sub-argument above it, so Field(0x33, 1) is 0x00010033. The emitters'
// own calls take the two as separate arguments instead.
constexpr i32 Field(u32 id, u32 sub) { return static_cast<i32>((sub << 16) | id); }

TEST_F(ParTest, ModifierIdsSelectAndForward) {
  // The third emitter has no model but still counts as an entry: id 0x32 gives 3, and it can be
  // selected further down.
  PAR* par = Par({Model(), Model(), nullptr});
  PAR_subsystem* first = par->po_SubSystem_Get(0);
  PAR_subsystem* second = par->po_SubSystem_Get(1);
  EXPECT_EQ(par->IFVGeti(0x32), 3);
  // Id 0x33 finds an emitter by its index from 0, 0x34 by its number from 1, so index 1 and number
  // 2 give the same handle. The handle is the emitter's address in 32-bit form; a miss gives 0.
  const i32 handle = par->IFVGeti(Field(0x33, 1));
  EXPECT_EQ(static_cast<u32>(handle), sys::ToU32(second));
  EXPECT_EQ(par->IFVGeti(Field(0x34, 2)), handle);
  EXPECT_EQ(par->IFVGeti(Field(0x34, 9)), 0);
  EXPECT_EQ(par->IFVGeti(Field(0x33, 7)), 0);
  EXPECT_EQ(par->IFVGeti(0x36), -1);
  EXPECT_EQ(par->IFVGeti(0x37), -1);
  // Gets read the first entry while none is current; sets reach them all.
  par->IFVSeti(6, 50);
  EXPECT_EQ(first->mpo_Model->mu32_MaxParticles, 50u);
  EXPECT_EQ(second->mpo_Model->mu32_MaxParticles, 50u);
  par->IFVSeti(0x35, handle);
  EXPECT_EQ(par->mpo_CurSubSystem, second);
  // The selection made by handle reads back in both numberings, 2 by 0x36 and 1 by 0x37. With none
  // current both gave -1, since 0 is a valid index.
  EXPECT_EQ(par->IFVGeti(0x36), 2);
  EXPECT_EQ(par->IFVGeti(0x37), 1);
  EXPECT_EQ(par->IFVGeti(0x35), handle);
  par->IFVSeti(6, 30);
  EXPECT_EQ(second->mpo_Model->mu32_MaxParticles, 30u);
  EXPECT_EQ(first->mpo_Model->mu32_MaxParticles, 50u);
  EXPECT_EQ(par->IFVGeti(6), 30);
  par->IFVSeti(0x36, 1);
  EXPECT_EQ(par->mpo_CurSubSystem, first);
  par->IFVSeti(0x37, 2);
  EXPECT_EQ(par->mpo_CurSubSystem, par->po_SubSystem_Get(2));
  // An unknown number clears the selection, while an unknown handle, tried next, leaves the
  // earlier one standing.
  par->IFVSeti(0x36, 77);
  EXPECT_EQ(par->mpo_CurSubSystem, nullptr);
  // A handle that names no emitter of the table selects nothing.
  par->IFVSeti(0x35, handle);
  par->IFVSeti(0x35, 0x12345678);
  EXPECT_EQ(par->mpo_CurSubSystem, second);
  // A table-less modifier ignores everything.
  PAR empty;
  empty.IFVSeti(6, 1);
  EXPECT_EQ(empty.IFVGeti(0x32), 0);
  EXPECT_EQ(empty.IFVGetv(1), nullptr);
}

TEST_F(ParTest, ActiveSwitchAndFinishedEmitters) {
  PAR* par = Par({Model(10), Model(10)});
  // Switching off must reach both levels: the modifier's own switch and the generate bit of each
  // emitter.
  par->IFVSeti(0x3A, 0);
  EXPECT_EQ(par->mb_Active, 0u);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(par->po_SubSystem_Get(i)->mu32_Flags & PAR_kSubGenerate, 0u);
  par->IFVSeti(Field(0x3A, 0), 1);
  EXPECT_EQ(par->mb_Active, 1u);
  // The get does not echo the 1 that was written.
  EXPECT_EQ(par->IFVGeti(0x3A), 4);
  // Finished: stopped by count and empty, on both emitters.
  for (u32 i = 0; i < 2; ++i) {
    PAR_subsystem* e = par->po_SubSystem_Get(i);
    e->mpo_Model->SetAutoStopCount(5);
    e->mo_Elem.mu32_Generated = 5;
  }
  EXPECT_EQ(par->IFVGeti(0x3B), 1);
  PAR_subsystem* second = par->po_SubSystem_Get(1);
  // The pool has to exist before a particle can be taken from it. One live particle in the second
  // emitter is enough to make the whole modifier unfinished.
  second->b_AllocParticles(second->mpo_Model);
  second->pt_NewParticle();
  EXPECT_EQ(par->IFVGeti(0x3B), 0);
  // With an emitter current the question is put to that one alone, so the second's live particle
  // no longer matters.
  par->mpo_CurSubSystem = par->po_SubSystem_Get(0);
  EXPECT_EQ(par->IFVGeti(0x3B), 1);
  par->mpo_CurSubSystem = nullptr;
  // 4 of 5 generated leaves the first emitter short of its count. Killing the second's particle
  // finishes that one again, so the 0 below is due to the first.
  par->po_SubSystem_Get(0)->mo_Elem.mu32_Generated = 4;
  second->KillParticule(second->mpst_Particles);
  EXPECT_EQ(par->IFVGeti(0x3B), 0);
  // By time.
  par->po_SubSystem_Get(0)->mpo_Model->mf32_AutoStopTime = 1.0f;
  // A running time equal to the limit is enough, although the count still stands at 4 of 5.
  par->po_SubSystem_Get(0)->mo_Elem.mf32_RunningTime = 1.0f;
  EXPECT_EQ(par->IFVGeti(0x3B), 1);
}

TEST_F(ParTest, EmitterIntegerAndFloatIds) {
  K3D_PArticleModel* m = Model(100, 2);
  PAR* par = Par({m});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  // The id takes a stored shape code, which the model translates to a shape; the get returns the
  // code 9, not the shape's value.
  e.IFVSeti(1, 0, 9);
  EXPECT_EQ(m->me_SpawnShape, PAR_kShapeCylinder);
  EXPECT_EQ(e.IFVGeti(1, 0), 9);
  // Id 4 adds flag bits and id 5 removes them: 0x30 without 0x10 leaves 0x20. Ids 0x66 and 0x67 do
  // the same for a phase's flags.
  e.IFVSeti(4, 0, 0x30);
  e.IFVSeti(5, 0, 0x10);
  EXPECT_EQ(e.IFVGeti(4, 0), 0x20);
  // The third phase makes sub-argument 0x0300 valid below and leaves 0x0400 as the first one past
  // the end.
  e.IFVSeti(7, 0, 3);
  EXPECT_EQ(m->mu32_NumPhases, 3u);
  e.IFVSeti(9, 0, 50);
  EXPECT_EQ(m->mu32_AutoStopCount, 50u);
  // Count and loop are kept in step through the pool size of 100: a count of 50 gives a loop of
  // 0.5, and a loop of 2.0, set further down, a count of 200.
  EXPECT_FLOAT_EQ(m->mf32_AutoStopLoop, 0.5f);
  e.IFVSeti(0x38, 0, 0);
  EXPECT_EQ(e.IFVGeti(0x38, 0), 0);
  EXPECT_EQ(e.IFVGeti(0x39, 0), 2);
  // Phases by the sub-argument's high byte, 1 the first.
  e.IFVSeti(0x65, 0x0200, 7);
  EXPECT_EQ(m->mpt_Phases[1].mu16_SubMaterial, 7u);
  EXPECT_EQ(e.IFVGeti(0x65, 0x0200), 7);
  e.IFVSeti(0x66, 0x0100, 0x41);
  e.IFVSeti(0x67, 0x0100, 0x01);
  EXPECT_EQ(m->mpt_Phases[0].mu16_Flags, 0x40u);
  e.IFVSeti(0x68, 0x0300, 0x11223344);
  EXPECT_EQ(m->mpt_Phases[2].mau32_ColorMin[0], 0x11223344u);
  // Phase 0, one past the last of three, and 255: sets are dropped and gets give 0, for integers
  // and floats alike.
  for (u32 bad : {0x0000u, 0x0400u, 0xFF00u}) {
    e.IFVSeti(0x65, static_cast<i32>(bad), 9);
    EXPECT_EQ(e.IFVGeti(0x65, static_cast<i32>(bad)), 0);
    e.IFVSetf(0x64, static_cast<i32>(bad), 9.0f);
    EXPECT_FLOAT_EQ(e.IFVGetf(0x64, static_cast<i32>(bad)), 0.0f);
  }
  // Constraints by the low byte, 1 to 8.
  e.IFVSeti(0xC9, 3, 12);
  EXPECT_EQ(m->mast_Constraints[2].mu32_Kind, 12u);
  // Bit 26 of the model's flags follows this constraint's kind: a kind other than 0 raises it,
  // kind 0 drops it.
  EXPECT_NE(m->mu32_Flags & (1u << 26), 0u);
  e.IFVSeti(0xC9, 3, 0);
  EXPECT_EQ(m->mu32_Flags & (1u << 26), 0u);
  e.IFVSeti(0xC9, 9, 5);
  EXPECT_EQ(e.IFVGeti(0xC9, 9), 0);
  e.IFVSetf(205, 8, 2.5f);
  EXPECT_FLOAT_EQ(e.IFVGetf(205, 8), 2.5f);
  // Floats.
  e.IFVSetf(0x51, 0, 2.0f);
  EXPECT_FLOAT_EQ(m->mf32_AutoStopLoop, 2.0f);
  EXPECT_EQ(m->mu32_AutoStopCount, 200u);
  e.IFVSetf(8, 0, 3.0f);
  EXPECT_FLOAT_EQ(m->mf32_RotSpeedMinY, 3.0f);
  // Reading id 8 gives 0 although the set just reached the model, so this id cannot be used to
  // read the value back.
  EXPECT_FLOAT_EQ(e.IFVGetf(8, 0), 0.0f);
  e.IFVSetf(0x3D, 0, 4.0f);
  EXPECT_FLOAT_EQ(m->mst_SpawnVolume.t_Cylinder.f32_Height, 4.0f);
  e.IFVSetf(0x6B, 0x0200, 1.5f);
  EXPECT_FLOAT_EQ(m->mpt_Phases[1].mv_SizeMax.z, 1.5f);
  EXPECT_FLOAT_EQ(e.IFVGetf(0x999, 0), 0.0f);
  // Without a model: 0, -1.0 and null.
  PAR_subsystem& bare = *Par({nullptr})->po_SubSystem_Get(0);
  bare.IFVSeti(6, 0, 5);
  EXPECT_EQ(bare.IFVGeti(6, 0), 0);
  EXPECT_FLOAT_EQ(bare.IFVGetf(1, 0), -1.0f);
  EXPECT_EQ(bare.IFVGetv(1, 0), nullptr);
}

TEST_F(ParTest, VectorIdsAndTheBox) {
  PAR* par = Par({Model()});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  // Clears the dirty mark first, so that the 1 seen after the vector set can only come from that
  // set.
  par->ApplyAlways();
  EXPECT_EQ(par->mb_BVDirty, 0u);
  MTH_tt_Vector3 low = {-5, -5, -5};
  par->IFVSetv(30, &low);
  EXPECT_EQ(par->mb_BVDirty, 1u);
  par->ApplyAlways();
  EXPECT_FLOAT_EQ(par->mst_ParticleBox.t_Min.x, -5.0f);
  MTH_tt_Vector3 accel = {0, 0, -9};
  e.IFVSetv(2, 0, &accel);
  // Setting the acceleration on the emitter leaves the box mark alone.
  EXPECT_EQ(par->mb_BVDirty, 0u);
  EXPECT_FLOAT_EQ(e.IFVGetv(2, 0)->z, -9.0f);
  MTH_tt_Vector3 words = {1, 2, 3};
  e.IFVSetv(305, 2, &words);
  // The vector id fills three consecutive words of constraint 2; float id 206 reads the second of
  // them.
  EXPECT_FLOAT_EQ(e.IFVGetf(206, 2), 2.0f);
  EXPECT_FLOAT_EQ(e.IFVGetv(305, 2)->z, 3.0f);
  EXPECT_EQ(e.IFVGetv(305, 0), nullptr);
  EXPECT_EQ(e.IFVGetv(7, 0), nullptr);
}

TEST_F(ParTest, NativesCheckTheirHandles) {
  K3D_PArticleModel* m = Model(100, 2);
  PAR* par = Par({m, Model()});
  PAR* other = Par({Model()});
  const u32 handle = static_cast<u32>(par->IFVGeti(Field(0x33, 0)));
  PAR_SubFX_Seti_C(par, handle, 0x65, 0x0200, 7);
  EXPECT_EQ(m->mpt_Phases[1].mu16_SubMaterial, 7u);
  EXPECT_EQ(PAR_SubFX_Geti_C(par, handle, 0x65, 0x0200), 7);
  PAR_SubFX_Setf_C(par, handle, 2, 0, 6.0f);
  EXPECT_FLOAT_EQ(PAR_SubFX_Getf_C(par, handle, 2, 0), 6.0f);
  MTH_tt_Vector3 v = {1, 2, 3}, out = {9, 9, 9};
  PAR_SubFX_Setv_C(par, handle, 1, 0, &v);
  PAR_SubFX_Getv_C(par, handle, 1, 0, &out);
  EXPECT_FLOAT_EQ(out.y, 2.0f);
  // Forged, foreign and stale handles address nothing.
  const u32 foreign = static_cast<u32>(other->IFVGeti(Field(0x33, 0)));
  // Taken while the second emitter is still in the table; the shrink to one entry on the next line
  // is what makes it stale.
  const u32 stale = static_cast<u32>(par->IFVGeti(Field(0x33, 1)));
  par->SubSystem_SetNumber(1);
  // The last value points 4 bytes into a valid emitter, so a handle must equal an entry's address;
  // lying within its memory is not enough.
  for (u32 bad : {0u, 0x12345678u, foreign, stale, handle + 4}) {
    PAR_SubFX_Seti_C(par, bad, 0x65, 0x0200, 3);
    EXPECT_EQ(PAR_SubFX_Geti_C(par, bad, 0x65, 0x0200), 0);
    EXPECT_FLOAT_EQ(PAR_SubFX_Getf_C(par, bad, 2, 0), 0.0f);
    // A refused vector get still writes its output: out.x held 1 from the accepted get and must
    // become 0.
    PAR_SubFX_Getv_C(par, bad, 1, 0, &out);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
  }
  EXPECT_EQ(m->mpt_Phases[1].mu16_SubMaterial, 7u);
  // The modifier natives.
  par->po_SubSystem_Get(0)->b_AllocParticles(m);
  par->po_SubSystem_Get(0)->pt_NewParticle();
  EXPECT_EQ(PAR_NumActiveGet_C(par), 1);
  EXPECT_EQ(PAR_MaterialGet_C(par), nullptr);
  OBJ* target = Owner();
  PAR_RayCastObjSet_C(par, target);
  EXPECT_EQ(par->po_SubSystem_Get(0)->mpo_RayCastObject, target);
  OBJ* owner = par->po_GetOwnerObject();
  const MTH_tt_Vector3 at = {4, 5, 6};
  // The owner has to be moved before the reset, which takes the last position from where the owner
  // stands now.
  owner->SetMatrixTranslation(&at, 0, 0);
  PAR_ResetOldMatrix_C(par);
  EXPECT_FLOAT_EQ(par->mv_LastPosition.y, 5.0f);
  PAR empty;
  EXPECT_EQ(PAR_NumActiveGet_C(&empty), 0);
  EXPECT_EQ(PAR_MaterialGet_C(&empty), nullptr);
}

// Through the dispatch table, as script nodes run them: the receiver is the
// script's current modifier.
class ParDispatch : public ParTest {
 protected:
  // The natives are installed before registration opens, and the prototype registers between its
  // begin and end. A failed ASSERT skips the test body, but TearDown still runs.
  void SetUp() override {
    ParTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    PAR_InstallScript();
    SCR_BeginRegistration();
    PAR prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_Destroy();
    ParTest::TearDown();
  }
  // The receiver is global state, so the tests set it ahead of a call; natives get no modifier
  // argument by this route.
  static void Receive(MDF* par) { SCR_gst_Context.po_CurModifier = par; }
  static u32 Key(u32 id) { return SCR_u32_Key(id, PAR::kEngineType); }
};

TEST_F(ParDispatch, SubFXNativesRunOnTheReceiversEmitters) {
  K3D_PArticleModel* m = Model(100, 2);
  PAR* par = Par({m});
  PAR* other = Par({Model()});
  const u32 handle = static_cast<u32>(par->IFVGeti(Field(0x33, 0)));
  Receive(par);
  // Two numberings meet here: Key(0x64) and Key(0x65) name natives, the integer set and get, while
  // the argument 0x65 is the emitter's field id.
  scripttest::NativeCall(Key(0x64), handle, i32{0x65}, i32{0x0200}, i32{7});
  EXPECT_EQ(m->mpt_Phases[1].mu16_SubMaterial, 7u);
  Receive(par);
  EXPECT_EQ(scripttest::NativeCall<i32>(Key(0x65), handle, i32{0x65}, i32{0x0200}), 7);
  // The handle of an emitter of another modifier is refused.
  Receive(other);
  scripttest::NativeCall(Key(0x64), handle, i32{0x65}, i32{0x0200}, i32{3});
  EXPECT_EQ(m->mpt_Phases[1].mu16_SubMaterial, 7u);
  Receive(par);
  EXPECT_EQ(scripttest::NativeCall<i32>(Key(0x0E)), 0);
}

}  // namespace
