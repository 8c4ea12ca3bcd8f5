// The visual modifier beyond its record: render state (sectors and the 2D
// list), duplication with a shadow, reinit, destruction while referenced,
// values by id (geometry modifiers, shadow parameters), ray casts with
// their gates, hints and material filter, collisions, and the visual and
// material natives (the whole key table, then the behaviour edge cases).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/math_transforms.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/scene/mat_natives.h"
#include "modifiers/scene/vis_modifier.h"
#include "modifiers/scene/vis_natives.h"
#include "script/native_call.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "visual/gom_ffd.h"
#include "visual/gom_morph.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_instance.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "records/material_writer.h"
#include "world/vis_writer.h"
#include "world/world_load_support.h"

namespace {

// A geometry modifier that records the values it is given.
class RecordingGom : public GOM {
 public:
  GOM* po_CreateFromBuffer(GOM_Reader&) const override { return nullptr; }
  GOM* po_GetNewInstance(K3D_geometric*) const override { return nullptr; }
  GOM* po_Duplicate() const override { return nullptr; }
  u32 u32_GetType() const override { return 9; }
  void Reinit(K3D_VisualInstance*) override {}
  // The object frees itself here, so an instance has to come from new, as the two in ValuesById
  // do.
  void Destroy() override { delete this; }
  // The first argument is ignored. The parameter number arrives without the selector byte of the
  // full id: ValuesById sends (2 << 24) | 5 and finds 5 stored here.
  void IFVSetf(u32, u32 parameter, f32 value) override {
    mu32_Parameter = parameter;
    mf32_Value = value;
  }
  // Just the x component is kept, enough to tell that the vector arrived: {4, 0, 0} is stored as
  // 4.
  void IFVSetv(K3D_VisualInstance*, u32 parameter, MTH_tt_Vector3* value) override {
    mu32_Parameter = parameter;
    mf32_Value = value->x;
  }
  // Zero doubles as the mark that nothing has been received, so a test has to send a nonzero
  // parameter number to see a difference.
  u32 mu32_Parameter = 0;
  f32 mf32_Value = 0.0f;
};

// A template that keeps its byte parameters and float variables.
class ByteTemplate : public K3D_material_template {
 public:
  const char* pstr_GetClassName() const override { return "ByteTemplate"; }
  // The mask keeps the index inside the four bytes, so index 4 reads byte 0 again and no call can
  // run past the array.
  u8 u8_GetLevelByte(u32 what) override { return mau8_Bytes[what & 3]; }
  void SetLevelByte(u32 what, u8 value) override { mau8_Bytes[what & 3] = value; }
  // Variable 7 is the one this template knows. A write to another variable leaves the value alone,
  // and a read of another gives -1, which is also what the animation natives return for a refused
  // handle.
  void SetVarFloat(u32 var, f32 v) override { mf32_Var = var == 7 ? v : mf32_Var; }
  f32 f32_GetVarFloat(u32 var) override { return var == 7 ? mf32_Var : -1.0f; }
  // The copy has its own flags, bytes and float, and the argument is ignored. That independence is
  // what lets a test write through an animation clone and then check that the source template
  // still holds 0.
  K3D_material_template* po_Clone(u32) const override {
    auto* t = new ByteTemplate;
    t->mu8_Flags = mu8_Flags;
    std::memcpy(t->mau8_Bytes, mau8_Bytes, 4);
    t->mf32_Var = mf32_Var;
    return t;
  }
  u8 mau8_Bytes[4] = {0, 0, 0, 0};
  f32 mf32_Var = 0.0f;
};

// The fixture owns the objects, visuals and meshes its helpers hand out, so tests use the raw
// pointers and delete nothing themselves. A test that does delete a visual early must also take it
// out of mo_Visuals, or teardown deletes it a second time.
class VisFull : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // The shadow pool is global and may already exist. It is made here only when missing, and
    // mb_OwnPool records that, so TearDown leaves a pool made elsewhere in place.
    if (MEM_PoolAllocator_S<K3D_ShadowInstance>::spst_Pool == nullptr) {
      MEM_PoolAllocator_S<K3D_ShadowInstance>::InitPool(32);
      mb_OwnPool = true;
    }
  }
  void TearDown() override {
    // The order matters. Visuals go first because they hold raw pointers to meshes and owners and
    // still own their shadows. The shadow pool may be released only after the last of those
    // shadows is gone.
    for (VIS* v : mo_Visuals) delete v;
    mo_Meshes.clear();
    for (OBJ* o : mo_Objects) delete o;
    if (mb_OwnPool) MEM_PoolAllocator_S<K3D_ShadowInstance>::ReleasePool();
    LoadTest::TearDown();
  }
  OBJ* Object() {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->mu32_Control |= OBJ_kControlRenderEffective;
    // Registering the object passes its ownership to the fixture, which deletes it after the
    // visuals that point at it.
    mo_Objects.push_back(o);
    return o;
  }
  // Two upward-facing triangles: element 0 over (0..1, 0..1) with
  // sub-material `sub0`, element 1 over (2..3, 0..1) with `sub1`. Made in
  // code, it is not freed by its users: the fixture keeps it.
  K3D_geometric* Mesh(i32 sub0, i32 sub1) {
    // The vector holds unique pointers, so when it grows the pointers move but the meshes stay
    // where they are. A raw pointer returned earlier therefore stays valid when a test asks for a
    // second mesh.
    K3D_geometric* mesh = mo_Meshes.emplace_back(new K3D_geometric(nullptr)).get();
    for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{0, 0, 0}, MTH_tt_Vector3{1, 0, 0}, MTH_tt_Vector3{0, 1, 0},
                                    MTH_tt_Vector3{2, 0, 0}, MTH_tt_Vector3{3, 0, 0}, MTH_tt_Vector3{2, 1, 0}})
      mesh->b_AddPoint(p);
    // Both triples run from the corner along x and then along y. Seen from above that is
    // counter-clockwise, which gives a normal along +z, towards the rays that Down sends.
    const u32 a[3] = {0, 1, 2}, b[3] = {3, 4, 5};
    mesh->b_AddElement(a, 1, sub0);
    mesh->b_AddElement(b, 1, sub1);
    mesh->ComputeThings(0, 0);
    return mesh;
  }
  // A material of sub-materials with these flag words, one ByteTemplate
  // each.
  static K3D_material* Material(std::vector<u16> flags) {
    auto* m = new K3D_material;
    m->AllocSub(static_cast<u32>(flags.size()));
    for (u16 i = 0; i < flags.size(); ++i) {
      // The flag words matter to the ray-cast filter, which compares its required bits with them.
      // Tests that do not filter pass zeros.
      m->po_GetSub(i)->mu16_Flags = flags[i];
      m->po_GetSub(i)->mo_Templates.emplace_back(new ByteTemplate);
    }
    return m;
  }
  VIS* Vis(OBJ* owner, K3D_visual* visual = nullptr, K3D_material* material = nullptr) {
    // The visual knows its owner, but tests that go through the object still have to call
    // b_AddModifier, as ObjectRayCastReportsTheElementAndSubMaterial does.
    VIS* v = VIS::spo_GetNewVISInstance(owner, nullptr);
    // The pointers are stored directly, with no reference counted for them. The visual and the
    // current visual are set together, so both name the same mesh from the start.
    v->mo_Instance.mpo_Visual = v->mo_Instance.mpo_CurrentVisual = visual;
    v->mo_Instance.mpo_Material = material;
    mo_Visuals.push_back(v);
    return v;
  }
  static ViD_tt_RayCast Cast() {
    ViD_tt_RayCast c;
    // Everything starts at zero, then the hints are set to -1, because 0 is a real element and
    // triangle index and would read as a remembered hit.
    std::memset(&c, 0, sizeof c);
    c.f32_Length = 10.0f;
    c.u32_QueryFlags = 0x2;
    c.i32_CachedElement = c.i32_CachedTriangle = -1;
    return c;
  }
  static u32 Down(VIS* v, f32 x, ViD_tt_RayCast& c) {
    // The ray starts one unit above the mesh plane, well inside the length of 10. At y = 0.25, x =
    // 0.25 falls in element 0, x = 2.25 in element 1, and x = 5 beside both.
    MTH_tt_Vector3 from{x, 0.25f, 1.0f}, along{0, 0, -1};
    return v->b_RayCast(&from, &along, &c);
  }

  std::vector<VIS*> mo_Visuals;
  std::vector<OBJ*> mo_Objects;
  std::vector<std::unique_ptr<K3D_geometric>> mo_Meshes;
  bool mb_OwnPool = false;
};

TEST_F(VisFull, TwoDListFollowsTheStatusBit) {
  K3D_S display;
  K3D_S* saved = K3D_gpo_Display;
  // The global display points at a local object for the length of this test. The saved pointer has
  // to be put back before the local one goes out of scope.
  K3D_gpo_Display = &display;
  OBJ* o = Object();
  VIS* v = Vis(o, Mesh(0, 0));
  v->mo_Instance.mpo_Visual->mu8_Type = K3D_visual::kTypeMesh;
  o->mu32_Status |= OBJ_kStatusRender2D;
  o->mu8_Visual = 2;
  // One call settles two things: the 2D-list flag follows the object's status bit, and the
  // category follows its class byte. Each is checked with a value that changes it and then with
  // one that takes it back.
  v->UpdateRenderState(0);
  EXPECT_NE(v->mo_Instance.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  EXPECT_EQ(v->mo_Instance.mu8_ObjectCategory, 2u);
  o->mu32_Status &= ~OBJ_kStatusRender2D;
  o->mu8_Visual = 9;
  v->UpdateRenderState(0);
  EXPECT_EQ(v->mo_Instance.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  EXPECT_EQ(v->mo_Instance.mu8_ObjectCategory, 0u) << "class bytes other than 1 to 3 read 0";
  // Without the render bit the instance stays out.
  o->mu32_Status |= OBJ_kStatusRender2D;
  // The 2D status bit has just been set again, so the cleared render bit is the one thing left
  // that can keep the instance out of the list.
  v->mu32_Control &= ~MDF_kControlRender;
  v->UpdateRenderState(0);
  EXPECT_EQ(v->mo_Instance.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  // The visuals are deleted while the local display is still installed, since fixture teardown
  // would run after it is gone. Clearing the list keeps teardown from deleting them again.
  for (VIS* x : mo_Visuals) delete x;
  mo_Visuals.clear();
  K3D_gpo_Display = saved;
}

// A bone's shadow drawn merged (0x2000000 clear) moves the skeleton's
// merged shadow to the skeleton owner's matrix; a shadow of its own does
// not.
TEST_F(VisFull, BoneShadowFollowsTheSkeletonOwner) {
  OBJ* owner = Object();
  const MTH_tt_Vector3 at{5, 0, 0};
  // The skeleton owner stands at x = 5, and the merged shadow starts at x = 0, so the position
  // read below tells whether the update moved it.
  owner->SetMatrixTranslation(&at, 0, 0);
  auto* skl = new SKL;
  skl->mpo_Owner = owner;
  ASSERT_EQ(owner->b_AddModifier(skl), 1u);
  skl->mpo_ShadowInstance = new K3D_ShadowInstance(nullptr);
  skl->mpo_ShadowInstance->mu32_ShadowFlags |= K3D_kShadowMatrixGiven;
  OBJ* bone = Object();
  bone->mu32_Status |= OBJ_kStatusStatic;
  // The allocator returns raw memory, so the whole link is assigned at once before anything can
  // read it.
  bone->mpst_SkeletonLink = static_cast<OBJ_tt_SkeletonLink*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_SkeletonLink)));
  *bone->mpst_SkeletonLink = {owner, 0};
  VIS* v = Vis(bone);
  v->mu32_ShadowWanted = 1;
  v->ComputeShadowInstance(0, 0, nullptr);
  // With the drawn-alone flag set beside the mergeable one, the bone's update must not touch the
  // skeleton's shadow. Dropping that one flag below is enough to move it to x = 5.
  v->mpo_Shadow->mu32_ShadowFlags = K3D_kShadowMergeable | K3D_kShadowDrawnAlone;
  v->UpdateDisplayMatrix();
  EXPECT_EQ(skl->mpo_ShadowInstance->mst_Position.x, 0.0f) << "its own shadow leaves the skeleton's alone";
  v->mpo_Shadow->mu32_ShadowFlags = K3D_kShadowMergeable;
  v->UpdateDisplayMatrix();
  EXPECT_EQ(skl->mpo_ShadowInstance->mst_Position.x, 5.0f);
  // The skeleton's query finds the visual's shadow; destroying it takes it
  // out of the merged shadow.
  EXPECT_EQ(SKL::mpfn_VisualShadow(v), v->mpo_Shadow.get());
  // The merged list borrows the pointer and does not own the shadow. DestroyBasicShadow has to
  // remove the entry, or the skeleton would keep a pointer to a freed shadow.
  skl->mpo_ShadowInstance->mapo_Merged.push_back(v->mpo_Shadow.get());
  v->DestroyBasicShadow();
  EXPECT_TRUE(skl->mpo_ShadowInstance->mapo_Merged.empty());
}

TEST_F(VisFull, DuplicateOwnsItsShadowAndReinitRecomputes) {
  OBJ* o = Object();
  VIS* v = Vis(o, nullptr, Material({0, 0}));
  // The wanted mark outlives the shadow itself: further down the copy's shadow is dropped, and
  // Reinit builds a new one because the copy carries the mark too.
  v->mu32_ShadowWanted = 1;
  v->ComputeShadowInstance(0, 0, nullptr);
  ASSERT_NE(v->mpo_Shadow, nullptr);
  // Length and colour are set by hand after the shadow is computed, so finding them on the
  // duplicate shows that the values were copied and not computed afresh.
  v->mpo_Shadow->mf32_Length = 7.5f;
  v->mpo_Shadow->mu32_Colour = 0xFF112233;
  auto* copy = static_cast<VIS*>(v->po_Duplicate(Object(), 0, nullptr));
  // The copy is listed before the null check. If an assertion ends the test early, teardown still
  // deletes it, and deleting a null pointer does nothing.
  mo_Visuals.push_back(copy);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->mpo_Shadow, nullptr);
  EXPECT_NE(copy->mpo_Shadow.get(), v->mpo_Shadow.get());
  // The new shadow must cast for the copy's own instance. If it kept the original's address, it
  // would point at freed memory once the original was deleted first.
  EXPECT_EQ(copy->mpo_Shadow->mpo_Caster, &copy->mo_Instance);
  EXPECT_EQ(copy->mpo_Shadow->mf32_Length, 7.5f);
  EXPECT_EQ(copy->mpo_Shadow->mu32_Colour, 0xFF112233u);
  EXPECT_EQ(copy->mo_Instance.mpo_Material, v->mo_Instance.mpo_Material);
  // Reinit drops the animated clones and makes the wanted shadow again.
  ASSERT_NE(MATANIM_CreateInstanceAnim_C(copy, 1), 0);
  // The shadow is dropped by hand, so the one found after Reinit can only have been made by
  // Reinit.
  copy->mpo_Shadow.reset();
  copy->Reinit();
  EXPECT_TRUE(copy->mo_Instance.mo_SubMatAnims.empty());
  EXPECT_NE(copy->mpo_Shadow, nullptr);
  // The material was made here, not loaded: the loader counts no
  // reference for the copy, which gives it back to its maker.
  copy->mo_Instance.mpo_Material = nullptr;
}

TEST_F(VisFull, DestroyWhileReferencedDoesNothing) {
  wtool::VisValues values;
  rec::Writer w;
  wtool::WriteVis(w, values);
  Open({wtool::MakeEntry("a.vii", 0x0C003300, w.take())});
  VIS* vis = Load<VIS>(0x0C003300, VIS::p_Callback_LoadVIS);
  ASSERT_NE(vis, nullptr);
  // The extra reference is what the first Destroy uses up, which is why the shadow survives it.
  // After the second Destroy the test does not touch the visual again. It came from the loader, so
  // the fixture does not list it for deletion.
  LOA_AddRefToAddress(vis, 1);
  vis->mu32_ShadowWanted = 1;
  vis->ComputeShadowInstance(0, 0, nullptr);
  vis->Destroy(1, 0);
  EXPECT_NE(vis->mpo_Shadow, nullptr) << "still referenced: nothing released";
  vis->Destroy(1, 0);
}

TEST_F(VisFull, ValuesById) {
  OBJ* o = Object();
  K3D_geometric* mesh = Mesh(0, 0);
  auto* first = new RecordingGom;
  auto* second = new RecordingGom;
  // The top byte of an id selects a modifier by its place in this chain, counted from 1, and the
  // rest is the parameter. With one modifier in the chain, place 2 names nothing and the value is
  // dropped.
  mesh->mpo_FirstGOM = first;
  VIS* v = Vis(o, mesh);
  // With one modifier, id (2 << 24) | 5 reaches nothing.
  v->IFVSetf((2 << 24) | 5, 3.0f);
  EXPECT_EQ(first->mu32_Parameter, 0u);
  // The same id now has a target: 0x02000005 splits into place 2 and parameter 5, so the second
  // modifier gets the value and the first stays untouched.
  first->mpo_Next = second;
  v->IFVSetf((2 << 24) | 5, 3.0f);
  EXPECT_EQ(second->mu32_Parameter, 5u);
  EXPECT_EQ(second->mf32_Value, 3.0f);
  EXPECT_EQ(first->mu32_Parameter, 0u);
  MTH_tt_Vector3 value{4, 0, 0};
  // The vector form splits ids the same way: 0x01000006 is place 1, parameter 6.
  v->IFVSetv((1 << 24) | 6, &value);
  EXPECT_EQ(first->mu32_Parameter, 6u);
  v->IFVSetv(6, &value);  // below 0x10000: nothing
  v->IFVSetf(3, 1.5f);
  EXPECT_EQ(v->mo_Instance.mf32_RLIBlendWeight, 1.5f) << "stored unchanged";
  // Shadow values: a shadow drawn merged (active, not its own) recomputes
  // on a change, which copies the instance's light byte; the stored value
  // changes nothing.
  v->mu32_ShadowWanted = 1;
  v->ComputeShadowInstance(0, 0, nullptr);
  K3D_ShadowInstance* s = v->mpo_Shadow.get();
  s->mu32_ShadowFlags = K3D_kShadowMergeable;
  // The two light bytes differ, 5 on the instance and 0 on the shadow, so a recompute shows up as
  // the shadow's byte turning from 0 to 5. Writing the scale it already has leaves the 0 in place.
  v->mo_Instance.mu8_LightChannelMask = 5;
  s->mu8_LightMask = 0;
  v->IFVSetf(4, s->af32_Scale[0]);
  EXPECT_EQ(s->mu8_LightMask, 0u);
  v->IFVSetf(4, 3.0f);
  EXPECT_EQ(s->af32_Scale[0], 3.0f);
  EXPECT_EQ(s->mu8_LightMask, 5u);
  v->IFVSetf(7, 0.5f);
  EXPECT_EQ(s->mf32_Offset, 0.5f) << "7 is the Z start";
}

TEST_F(VisFull, RayCastGatesHintsAndMaterialFilter) {
  OBJ* o = Object();
  // Element 1 names sub-material 7, past the count: it is filtered as 0.
  VIS* v = Vis(o, Mesh(1, 7), Material({0x1, 0x2}));
  // A second visual over an equal mesh serves further down as the previous hit, which the cast on
  // the first visual has to recognise as foreign.
  VIS* other = Vis(o, Mesh(1, 7), nullptr);
  ViD_tt_RayCast c = Cast();
  ASSERT_EQ(Down(v, 0.25f, c), 1u);
  EXPECT_EQ(c.po_HitModifier, v);
  EXPECT_EQ(c.i32_Element, 0);
  EXPECT_EQ(c.i32_MaterialId, 1);
  c = Cast();
  ASSERT_EQ(Down(v, 2.25f, c), 1u);
  // The record reports the number stored in the element, 7, even though the filter looks at
  // sub-material 0 in its place. Code that indexes a material with this number has to check the
  // range first.
  EXPECT_EQ(c.i32_MaterialId, 7);
  // Material filters: required bits 0x2 keep element 0 (sub 1), skip
  // element 1 (sub 0 in its place); required 0x1 the other way round.
  struct Case {
    // Bits that a sub-material's flag word must contain for its element to be hit. Sub-material 0
    // carries 0x1 and sub-material 1 carries 0x2.
    u32 required;
    f32 x;
    // Expected result of the cast. In the second row x = 2.25 meets element 1, whose 7 is filtered
    // as sub-material 0. That one has 0x1 but not the required 0x2, so the result is 0.
    u32 hit;
  } cases[] = {{0x2, 0.25f, 1}, {0x2, 2.25f, 0}, {0x1, 0.25f, 0}, {0x1, 2.25f, 1}};
  for (const Case& k : cases) {
    // Filters are added to the engine and stay there, so the list is emptied before each case. The
    // clear after the loop keeps the last filter out of the later casts.
    mpo_Engine->ClearFilter();
    mpo_Engine->AddFilter(0x10002, k.required, 0, 0, 0);
    c = Cast();
    EXPECT_EQ(Down(v, k.x, c), k.hit) << k.required << " " << k.x;
  }
  mpo_Engine->ClearFilter();
  // A record last hit through another visual: its hints are reset.
  c = Cast();
  // The hints name element 1 and triangle 0, which exist in this mesh too, so being out of range
  // cannot be why they are dropped. The ray at x = 5 misses, so no new hit overwrites the reset
  // values checked afterwards.
  c.po_CachedModifier = other;
  c.i32_CachedElement = 1;
  c.i32_CachedTriangle = 0;
  c.ai32_SpareCache[0] = 4;
  EXPECT_EQ(Down(v, 5.0f, c), 0u);
  EXPECT_EQ(c.po_CachedModifier, nullptr);
  EXPECT_EQ(c.i32_CachedElement, -1);
  EXPECT_EQ(c.ai32_SpareCache[0], -1);
  // 0x10000: never hit; 0x40000: hit, but no collision.
  v->mu32_Control |= VIS::kControlNoRayCast;
  c = Cast();
  EXPECT_EQ(Down(v, 0.25f, c), 0u);
  // One flag is cleared as the other is set, so the hit that follows shows the no-collision flag
  // on its own leaves ray casts alone.
  v->mu32_Control = (v->mu32_Control & ~VIS::kControlNoRayCast) | VIS::kControlNoCollision;
  c = Cast();
  EXPECT_EQ(Down(v, 0.25f, c), 1u);
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  // The centre is 0.1 above element 0 and the radius is 0.5, so the sphere clearly meets the mesh.
  // The same sphere gives 0 and then 1, and between the two calls only the flag changes.
  MTH_tt_Vector3 centre{0.25f, 0.25f, 0.1f};
  EXPECT_EQ(v->b_CollisionAgainstSphere(&centre, 0.5f, &identity), 0u);
  v->mu32_Control &= ~VIS::kControlNoCollision;
  EXPECT_EQ(v->b_CollisionAgainstSphere(&centre, 0.5f, &identity), 1u);
}

// Through the object: its visual modifier is hit, and the record reports
// the hit element and its sub-material.
TEST_F(VisFull, ObjectRayCastReportsTheElementAndSubMaterial) {
  OBJ* o = Object();
  const MTH_tt_Vector3 at{10, 0, 0};
  o->SetMatrixTranslation(&at, 0, 0);
  VIS* vis = Vis(o, Mesh(4, 1), Material({0, 0}));
  // The object's own cast can reach the visual only once it is in the modifier list.
  ASSERT_EQ(o->b_AddModifier(vis), 1u);
  ViD_tt_RayCast c = Cast();
  // The object stands at x = 10, so world x = 12.25 is 2.25 on the mesh, inside element 1. From
  // height 5 the plane is within the cast length of 10.
  MTH_tt_Vector3 from{12.25f, 0.25f, 5.0f}, along{0, 0, -1};
  ASSERT_EQ(o->b_RayCast(&from, &along, &c), 1u);
  EXPECT_EQ(c.po_HitModifier, vis);
  EXPECT_EQ(c.i32_Element, 1);
  EXPECT_EQ(c.i32_MaterialId, 1);
  EXPECT_NEAR(c.st_HitPosition.z, 0.0f, 1e-5f);
  // Beside the mesh: nothing.
  c = Cast();
  // World x = 1 is -9 on the mesh, far outside both triangles.
  from.x = 1.0f;
  EXPECT_EQ(o->b_RayCast(&from, &along, &c), 0u);
  // The visual is unlinked before teardown, which deletes visuals ahead of objects. Otherwise the
  // object would still list a deleted modifier when its own turn came.
  o->ModifierListRemove(vis);
}

TEST_F(VisFull, SphereOnAScaledObjectKeepsItsRadius) {
  VIS* v = Vis(Object(), Mesh(0, 0));
  MTH_tt_TrMatrix scaled;
  MTH_TrMatrixSetIdentity(&scaled);
  MTH_TrMatrixSetScale(&scaled, 2.0f, 2.0f, 2.0f);
  // World height 3 is 1.5 in object space: a radius of 1.2 misses there
  // (it would meet the mesh if it were doubled); at world height 2 it hits.
  MTH_tt_Vector3 high{0.5f, 0.5f, 3.0f}, low{0.5f, 0.5f, 2.0f};
  EXPECT_EQ(v->b_CollisionAgainstSphere(&high, 1.2f, &scaled), 0u);
  // World height 2 is 1 in object space, which a radius of 1.2 reaches but a radius halved to 0.6
  // would not. Together the two checks rule out scaling the radius in either direction.
  EXPECT_EQ(v->b_CollisionAgainstSphere(&low, 1.2f, &scaled), 1u);
  MTH_tt_Vector3 lo, hi, wlo, whi;
  ASSERT_EQ(v->bComputeBV(&lo, &hi, &wlo, &whi), 1u);
  // The mesh ends at x = 3 and the box reaches 0.001 beyond it. The scale of 2 plays no part, as
  // it was passed only to the sphere tests.
  EXPECT_FLOAT_EQ(hi.x, 3.001f);
}

// ---- Natives.

// Every key of the visual's registration: id, owner, name and stack effect
// (argument and result sizes: '4' a 4-byte value, 'v' a vector; '-' no
// result). The paint and brush ids are another module's.
struct NativeKey {
  u32 id;
  // Combined with the id to form the registry key, so the same id under another owner would be a
  // different key.
  u16 owner;
  const char* name;
  // One character per operand, without the visual that receives the call, which comes from the
  // script context. A material or an animation handle is an ordinary operand and does count. "4vv"
  // therefore stands for three entries and 4 + 12 + 12 = 28 bytes.
  const char* args;
  char result;
};
// Id 40 is the one row that uses G; the other rows are owned by 3, the number the script calls
// below also pass.
constexpr u16 V = 3, G = 0xFFFF;
// The table has to match the registered rows one for one, since the test below compares the totals
// as well as the contents. A native that is added, removed or given other operands needs the same
// change here.
const NativeKey kNativeKeys[] = {
    {1, V, "VIS_DrawMaskSet_C", "44", '-'}, {2, V, "VIS_DrawMaskGet_C", "", '4'},
    {3, V, "VIS_RLIFactorSet_C", "44", '-'}, {4, V, "VIS_RLIFactorGet_C", "4", '4'},
    {5, V, "VIS_GOMGetId_C", "44", '4'}, {6, V, "VIS_GOMMorphSetFactor_C", "4444", '-'},
    {7, V, "VIS_GOMMorphCopyAllLayers_C", "444", '-'}, {8, V, "VIS_GOMMorphGetFactor_C", "444", '4'},
    {9, V, "VIS_GOMMorphGetProg_C", "44", '4'}, {10, V, "VIS_GOMMorphNbTargetsGet_C", "4", '4'},
    {11, V, "VIS_GOMMorphGetNbChannel_C", "4", '4'}, {12, V, "VIS_GOMMorphSetChannelData_C", "444444", '-'},
    {13, V, "VIS_MaterialGet_C", "", '4'}, {14, V, "VIS_GOMIdGet_C", "44", '4'},
    {15, V, "VIS_GOMMorphSetBlendCurve_C", "444", '-'}, {16, V, "VIS_GOMMorphCopyLayer_C", "4444", '-'},
    {17, V, "VIS_GOMMorphSetProg_C", "444", '-'}, {18, V, "VIS_GOMMorphSetAllProg_C", "44", '-'},
    {19, V, "VIS_BVMaxGet_C", "", 'v'}, {20, V, "VIS_BVMinGet_C", "", 'v'}, {21, V, "VIS_LODGet_C", "", '4'},
    {22, V, "VIS_MaterialSet_C", "4", '-'}, {23, V, "VIS_RLIAlphaBlendGet_C", "", '4'},
    {24, V, "VIS_RLIAlphaBlendSet_C", "4", '-'}, {25, V, "VIS_BVView3Dto2DRect_C", "4vv", '4'},
    {26, V, "VIS_RatioInViewportGet_C", "4", '4'}, {27, V, "VIS_DistanceInViewportGet_C", "4", '4'},
    {28, V, "VIS_GOMMorphSetChannelFactor_C", "44444", '-'}, {29, V, "VIS_ZListOrderSet_C", "4", '-'},
    {30, V, "VIS_ZListOrderGet_C", "", '4'}, {31, V, "VIS_ShadowColorSet_C", "4", '-'},
    {32, V, "VIS_GOMGetIdLOD_C", "444", '4'}, {33, V, "VIS_NoRenderingTimeGet_C", "", '4'},
    {34, V, "VIS_BVCenterGet_C", "", 'v'}, {35, V, "VIS_GOMMorphFactorSet_C", "44", '-'},
    {36, V, "VIS_GOMMorphFactorGet_C", "4", '4'}, {37, V, "VIS_GOMMorphTargetSet_C", "4444", '-'},
    {38, V, "VIS_GOMMorphGetNbData_C", "4", '4'}, {39, V, "VIS_VerticalSymmetrySet_C", "44", '-'},
    {40, G, "VIS_GeoGetKey_C", "", '4'}, {41, V, "VIS_ShadowZStartSet_C", "4", '-'},
    {100, V, "MAT_ConstantSet_C", "444", '-'}, {101, V, "MAT_ConstantGet_C", "44", '4'},
    {102, V, "MAT_LevelEnable_C", "444", '-'}, {103, V, "MAT_LevelDisable_C", "444", '-'},
    {104, V, "MAT_LevelFlagSet_C", "44444", '-'}, {105, V, "MAT_LevelSetLocalAlpha_C", "4444", '-'},
    {106, V, "MAT_LevelGetLocalAlpha_C", "444", '4'}, {107, V, "MAT_LevelSetAlphaTresh_C", "4444", '-'},
    {108, V, "MAT_LevelGetAlphaTresh_C", "444", '4'}, {109, V, "MAT_LevelSetUV_C", "44444", '-'},
    {110, V, "MAT_LevelGetUV_C", "4444", '4'}, {111, V, "MAT_LevelSetUV1_C", "44444", '-'},
    {112, V, "MAT_LevelGetUV1_C", "4444", '4'}, {113, V, "MAT_LevelSetUV2_C", "44444", '-'},
    {114, V, "MAT_LevelGetUV2_C", "4444", '4'}, {115, V, "MAT_SubCountGet_C", "4", '4'},
    {116, V, "MAT_SubLevelCountGet_C", "44", '4'}, {117, V, "MAT_KeyGet_C", "4", '4'},
    {118, V, "MAT_SoundTypeIdGet_C", "44", '4'}, {150, V, "MAT_InstanceSetFloat4_C", "444444444", '-'},
    {151, V, "MAT_InstanceSetFloat_C", "444444", '-'}, {152, V, "MAT_InstanceSetInt_C", "444444", '-'},
    {170, V, "MATANIM_CreateGlobalAnim_C", "44", '4'}, {171, V, "MATANIM_CreateInstanceAnim_C", "4", '4'},
    {172, V, "MATANIM_ReflectSource_C", "4", '-'}, {173, V, "MATANIM_ProcessChanges_C", "4", '-'},
    {174, V, "MATANIM_SetFloat_C", "4444", '-'}, {175, V, "MATANIM_SetFloat2_C", "44444", '-'},
    {176, V, "MATANIM_SetFloat4_C", "4444444", '-'}, {177, V, "MATANIM_SetInt_C", "4444", '-'},
    {178, V, "MATANIM_GetInt_C", "444", '4'}, {179, V, "MATANIM_GetFloat_C", "444", '4'},
    {180, V, "MATANIM_SUBTEX_GetFloat_C", "4444", '4'}, {181, V, "MATANIM_SUBTEX_SetFloat_C", "44444", '-'},
    {182, V, "MATANIM_SUBTEX_SetFloat2_C", "444444", '-'}, {183, V, "MATANIM_SUBTEX_GetInt_C", "4444", '4'},
    {184, V, "MATANIM_SUBTEX_SetInt_C", "44444", '-'}, {185, V, "MATANIM_SUBTEX_Reinit_C", "4444", '-'},
    {250, V, "VIS_GOMFFDSizeGet_C", "44", '4'}, {251, V, "VIS_GOMFFDCtrlPointGet_C", "4444", 'v'},
    {252, V, "VIS_GOMFFDCtrlPointSet_C", "4444v", '-'},
    {300, V, "VIS_GeoNumPointsGet_C", "", '4'}, {301, V, "VIS_GeoPointGet_C", "4", 'v'},
    {302, V, "VIS_GeoNumUVsGet_C", "", '4'}, {303, V, "VIS_GeoUVGet_C", "4", 'v'},
    {304, V, "VIS_GeoNumElementsGet_C", "", '4'}, {305, V, "VIS_GeoElementIDGet_C", "4", '4'},
    {306, V, "VIS_GeoElementNumTrianglesGet_C", "4", '4'},
    {307, V, "VIS_GeoElementTriangleGetPointsIndex_C", "44444", '-'},
    {308, V, "VIS_GeoElementTriangleGetUVsIndex_C", "44444", '-'}, {400, V, "VIS_GeoCleanAll_C", "", '-'},
    {401, V, "VIS_GeoComputeData_C", "", '-'}, {402, V, "VIS_GeoComputeGMat_C", "", '-'},
    {403, V, "VIS_GeoComputeNormals_C", "", '-'}, {404, V, "VIS_GeoEditStart_C", "", '-'},
    {405, V, "VIS_GeoEditStop_C", "", '-'}, {500, V, "VIS_GeoVertexAdd_C", "v", '4'},
    {501, V, "VIS_GeoVertexSet_C", "4v", '-'}, {502, V, "VIS_GeoVertexDel_C", "4", '-'},
    {503, V, "VIS_GeoVertexDelSel_C", "", '-'}, {504, V, "VIS_GeoVertexSelect_C", "4", '-'},
    {505, V, "VIS_GeoElementDel_C", "4", '-'}, {520, V, "VIS_GeoUVAdd_C", "v", '4'},
    {521, V, "VIS_GeoUVSet_C", "4v", '-'}, {540, V, "VIS_GeoElementAdd_C", "44", '4'},
    {541, V, "VIS_GeoElementSetId_C", "44", '-'}, {542, V, "VIS_GeoVertexWeld_C", "4", '-'},
    {543, V, "VIS_GeoElementFindId_C", "4", '4'}, {560, V, "VIS_GeoTriangleAdd_C", "4444", '4'},
    {561, V, "VIS_GeoTriangleAdd1_C", "4v4", '4'}, {562, V, "VIS_GeoTriangleAdd2_C", "4vv", '4'},
    {563, V, "VIS_GeoTriangleAdd3_C", "4vvv", '4'}, {570, V, "VIS_GeoTriangleSetUV_C", "44444", '-'},
    {580, V, "VIS_GeoTriangleDel_C", "444", '-'}, {590, V, "VIS_GeoTriangleSetGMat_C", "4444", '-'},
};

// Adds a live script registry to the visual fixture, so tests can call a native both directly and
// through its key.
class VisNatives : public VisFull {
 protected:
  void SetUp() override {
    VisFull::SetUp();
    // The calls depend on their order: the script system comes up first, and rows can be
    // registered only between the begin and end calls. The end call reports whether the
    // registration as a whole succeeded.
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    SCR_BeginRegistration();
    // A visual made just to register the rows. It is gone when SetUp returns, so nothing
    // registered may depend on this object.
    VIS prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    // The script system goes down before the visuals are deleted, the reverse of the order in
    // SetUp.
    SCR_Destroy();
    VisFull::TearDown();
  }
  // Sets the modifier that a script call acts on. The tests set it again before each call instead
  // of relying on it to survive the previous one.
  static void Receive(MDF* vis) { SCR_gst_Context.po_CurModifier = vis; }
};

TEST_F(VisNatives, EveryKeyIsRegisteredWithItsNameAndOperands) {
  u32 rows = 0, visRows = 0;
  SCR_pst_MaterialRows(&rows);
  SCR_pst_VisualRows(&visRows);
  // The two modules together supply 116 rows, and 116 + 21 = 137.
  EXPECT_EQ(rows + visRows + 21u, 137u) << "with the 21 paint and brush keys, 137";
  EXPECT_EQ(std::size(kNativeKeys), rows + visRows);
  for (const NativeKey& k : kNativeKeys) {
    const SCR_tt_NodeRow* row = SCR_pst_RowOf(SCR_u32_Key(k.id, k.owner));
    // A missing key ends the test here, because the checks below read through the row pointer.
    ASSERT_NE(row, nullptr) << k.name;
    EXPECT_STREQ(row->pz_Name, k.name) << k.id;
    u16 bytes = 0;
    for (const char* a = k.args; *a != 0; ++a) bytes = static_cast<u16>(bytes + (*a == 'v' ? 12 : 4));
    // Bytes and entries are checked separately, because either alone can hide a mistake: "444" and
    // "v" both take 12 bytes, but three entries against one.
    EXPECT_EQ(row->st_Effect.u16_PopBytes, bytes) << k.name;
    EXPECT_EQ(row->st_Effect.u16_PopEntries, std::strlen(k.args)) << k.name;
    EXPECT_EQ(row->st_Effect.u16_PushBytes, k.result == '-' ? 0 : k.result == 'v' ? 12 : 4) << k.name;
    EXPECT_EQ(row->u32_Info, 0u) << k.name;
  }
}

TEST_F(VisNatives, VisualEdgeCases) {
  OBJ* o = Object();
  K3D_geometric* mesh = Mesh(0, 0);
  auto* ffd = new GOM_ffd;
  auto* morph = new GOM_morph;
  // The chain holds two kinds of modifier. Lookups by type count within that type, so index 0
  // finds the morph even though it stands second.
  mesh->mpo_FirstGOM = ffd;
  ffd->mpo_Next = morph;
  VIS* v = Vis(o, mesh);
  // A morph keeps a separate record for each visual instance. Passing 1 makes the record for this
  // one and passing 0 takes it away, which the later checks rely on.
  morph->UseIt(&v->mo_Instance, 1);
  // -1 comes back as 7, the value of its three low bits, while 5 comes back unchanged.
  VIS_ZListOrderSet_C(v, -1);
  EXPECT_EQ(VIS_ZListOrderGet_C(v), 7);
  VIS_ZListOrderSet_C(v, 5);
  EXPECT_EQ(VIS_ZListOrderGet_C(v), 5);
  // For viewport index -1 the distance is a value just under the largest float, so it compares as
  // farther than any ordinary distance, and the ratio is 0.
  EXPECT_EQ(VIS_DistanceInViewportGet_C(v, -1), 3.402822e38f);
  EXPECT_EQ(VIS_RatioInViewportGet_C(v, -1), 0);
  VIS_RLIFactorSet_C(v, 2, 9.0f);
  EXPECT_EQ(VIS_RLIFactorGet_C(v, 2), 0.0f) << "index 2 refused";
  VIS_RLIFactorSet_C(v, 1, 0.5f);
  EXPECT_EQ(VIS_RLIFactorGet_C(v, 1), 0.5f);
  // Lattice: k = nz is out of range.
  const u32 lattice = VIS_GOMGetId_C(v, GOM_ffd::kType, 0);
  ASSERT_NE(lattice, 0u);
  // The last argument picks the axis, 0 to 2. Axis 2 has 3 points, and an axis of 3 does not exist
  // and gives 0.
  EXPECT_EQ(VIS_GOMFFDSizeGet_C(v, lattice, 2), 3);
  EXPECT_EQ(VIS_GOMFFDSizeGet_C(v, lattice, 3), 0);
  MTH_tt_Vector3 p{}, set{9, 9, 9};
  VIS_GOMFFDCtrlPointGet_C(v, lattice, 0, 0, 3, &p);
  EXPECT_EQ(p.x + p.y + p.z, 0.0f);
  // The whole lattice is compared, because a bad k would still land inside the array: (0, 0, 3)
  // works out to slot 3, which belongs to point (0, 1, 0). The limit therefore has to be tested
  // for each axis and not on the final index.
  const std::vector<MTH_tt_Vector3> before = ffd->mast_Points;
  VIS_GOMFFDCtrlPointSet_C(v, lattice, 0, 0, 3, &set);
  EXPECT_EQ(std::memcmp(before.data(), ffd->mast_Points.data(), before.size() * sizeof(MTH_tt_Vector3)), 0);
  // Point (1, 2, 0) in a lattice of 3 by 3 by 3 is slot 0 + (2 + 1 * 3) * 3 = 15. Different values
  // for i and j make a swap of the two visible.
  VIS_GOMFFDCtrlPointSet_C(v, lattice, 1, 2, 0, &set);
  EXPECT_EQ(ffd->mast_Points[(1 * 3 + 2) * 3].x, 9.0f) << "point (i, j, k) at k + (j + i ny) nz";
  // Morph records: indices 0-127 only; a forged handle or a handle of
  // another visual's mesh is refused.
  const u32 handle = VIS_GOMIdGet_C(v, GOM_morph::kType, 0);
  VIS_GOMMorphTargetSet_C(v, handle, 128, 4, 1.0f);
  VIS_GOMMorphTargetSet_C(v, handle, 3, 4, 0.25f);
  MORPH_tt_Instance* record = morph->pt_GetInstance(&v->mo_Instance);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->au32_Targets[3], 4u);
  VIS_GOMMorphFactorSet_C(v, handle, 0.75f);
  EXPECT_EQ(VIS_GOMMorphFactorGet_C(v, handle), 0.75f);
  EXPECT_EQ(VIS_GOMMorphFactorGet_C(v, handle + 8), 0.0f);
  VIS* other = Vis(Object(), Mesh(0, 0));
  // The handle is live, but its morph hangs on another mesh. A handle is honoured only for a
  // visual whose mesh carries that modifier.
  EXPECT_EQ(VIS_GOMMorphFactorGet_C(other, handle), 0.0f);
  EXPECT_EQ(VIS_GOMGetIdLOD_C(v, GOM_morph::kType, 0, 3), 0u) << "a mesh has no level 3";
  // A record missing for the instance: nothing, 0.
  morph->UseIt(&v->mo_Instance, 0);
  EXPECT_EQ(VIS_GOMMorphFactorGet_C(v, handle), 0.0f);
  // Through the scripts: the argument orders of ids 12 and 39 and the
  // clamp of id 24.
  morph->UseIt(&v->mo_Instance, 1);
  Receive(v);
  // The fourth operand is the index, the fifth the target and the sixth the weight, so entry 2
  // gets target 8 at 0.5. The values all differ, so a wrong order would put something else into
  // the record.
  scripttest::NativeCall(SCR_u32_Key(12, 3), handle, i32{-5}, i32{-6}, i32{2}, i32{8}, 0.5f);
  // The record was removed and made again above, so the earlier pointer may no longer be used and
  // has to be fetched afresh.
  record = morph->pt_GetInstance(&v->mo_Instance);
  EXPECT_EQ(record->au32_Targets[2], 8u);
  EXPECT_EQ(record->af32_Weights[2], 0.5f);
  Receive(v);
  // The plane height comes first and the enable switch second. With the two swapped, neither check
  // below would hold.
  scripttest::NativeCall(SCR_u32_Key(39, 3), 2.5f, i32{1});
  EXPECT_EQ(v->mo_Instance.mst_Symmetry.u32_Enabled, 1u);
  EXPECT_EQ(v->mo_Instance.mst_Symmetry.f32_PlaneHeight, 2.5f);
  // The clamp to the range 0 to 1 belongs to the script path. A C++ caller of the exported
  // function gets no clamp, as the last check of this test shows.
  for (const auto& [given, stored] : {std::pair{2.0f, 1.0f}, std::pair{-1.0f, 0.0f}, std::pair{0.5f, 0.5f}}) {
    Receive(v);
    scripttest::NativeCall(SCR_u32_Key(24, 3), given);
    EXPECT_EQ(v->mo_Instance.mf32_RLIBlendWeight, stored) << given;
  }
  VIS_RLIAlphaBlendSet_C(v, 2.0f);
  EXPECT_EQ(VIS_RLIAlphaBlendGet_C(v), 2.0f) << "the exported function stores it unchanged";
}

TEST_F(VisNatives, MaterialSetKeepsTheSameMaterialAndIgnoresNull) {
  constexpr u32 kMaterial = 0x0C003301;
  rec::MaterialRecord m;
  m.subs.push_back({0, 0, 1.0f, 0, {{"K3D_material_BasicTex", 0, 0, 0xFFFFFFFF}}});
  rec::Writer w;
  rec::WriteMaterial(w, m);
  Open({wtool::MakeEntry("a.mat", kMaterial, w.take())});
  auto* material = Load<K3D_material>(kMaterial, K3D_material::p_Callback_LoadMaterial);
  ASSERT_NE(material, nullptr);
  VIS* v = Vis(Object(), nullptr, material);
  // Setting the material the visual already has must neither add a reference nor drop one.
  // Dropping the single reference first would free the material while it is still in use.
  VIS_MaterialSet_C(v, material);
  EXPECT_EQ(v->mo_Instance.mpo_Material, material);
  EXPECT_EQ(LOA_u32_GetRefCount(material), 1u);
  VIS_MaterialSet_C(v, nullptr);
  EXPECT_EQ(v->mo_Instance.mpo_Material, material);
  EXPECT_EQ(MAT_KeyGet_C(material), static_cast<i32>(kMaterial));
  // A global animation: a key naming no loaded material gives 0; twice on
  // one sub-material gives a fresh source.
  EXPECT_EQ(MATANIM_CreateGlobalAnim_C(0x0C0033FF, 0), 0);
  const i32 global = MATANIM_CreateGlobalAnim_C(kMaterial, 0);
  ASSERT_NE(global, 0);
  K3D_material_atomic* source = material->po_GetSub(0)->mpo_Source;
  ASSERT_NE(source, nullptr);
  // The handle stays the same although the source behind it is new, so the old source pointer may
  // be stale and the test does not compare against it.
  EXPECT_EQ(MATANIM_CreateGlobalAnim_C(kMaterial, 0), global);
  EXPECT_NE(material->po_GetSub(0)->mpo_Source, nullptr);
  // 0 is what a failed create returns, so passing it on has to be harmless. The real handle
  // follows.
  MATANIM_ReflectSource_C(0);
  MATANIM_ReflectSource_C(global);
}

TEST_F(VisNatives, MaterialAndAnimationEdgeCases) {
  // Each sub-material starts with one template. Sub-material 1 gets a second one below, so it has
  // levels 0 and 1, and level 2 is the first that is out of range.
  K3D_material* m = Material({0, 0});
  auto* second = new ByteTemplate;
  m->po_GetSub(1)->mo_Templates.emplace_back(second);
  auto* first = static_cast<ByteTemplate*>(m->po_GetSub(1)->po_GetTemplate(0));
  // The local alpha is read from this byte. Its 1 cannot be mistaken for the 255 returned when the
  // sub-material or level does not exist.
  first->mau8_Bytes[2] = 1;
  EXPECT_EQ(MAT_LevelGetLocalAlpha_C(m, 2, 0), 255) << "sub = count";
  // 0x10001 cut to 16 bits is 1, so the call reads sub-material 1 instead of being refused.
  EXPECT_EQ(MAT_LevelGetLocalAlpha_C(m, 0x10001, 0), 1) << "only the low 16 bits count";
  EXPECT_EQ(MAT_LevelGetLocalAlpha_C(m, 1, 2), 255) << "level = count";
  // Bit 0 set means disabled. The other two bits are there to show that they survive: 6 becomes 7
  // and then 6 again.
  first->mu8_Flags = 0x6;
  MAT_LevelDisable_C(m, 1, 0);
  EXPECT_EQ(first->mu8_Flags, 0x7u);
  MAT_LevelEnable_C(m, 1, 0);
  EXPECT_EQ(first->mu8_Flags, 0x6u);
  // The value is stored in one byte, so 0x1FF comes back as 0xFF.
  MAT_LevelSetAlphaTresh_C(m, 1, 1, 0x1FF);
  EXPECT_EQ(MAT_LevelGetAlphaTresh_C(m, 1, 1), 0xFF);
  EXPECT_EQ(MAT_SubLevelCountGet_C(m, 1), 2);
  EXPECT_EQ(MAT_SubCountGet_C(sys::FromU32<K3D_material>(0x00123400)), 0) << "no live material there";
  // Per-instance clones: made once, level -1 sets every template, stale
  // and forged handles refused.
  VIS* v = Vis(Object(), nullptr, m);
  const i32 h = MATANIM_CreateInstanceAnim_C(v, 1);
  ASSERT_NE(h, 0);
  // Asking twice for the same sub-material returns the first handle and leaves a single clone, so
  // callers may ask again without piling up copies.
  EXPECT_EQ(MATANIM_CreateInstanceAnim_C(v, 1), h);
  EXPECT_EQ(v->mo_Instance.mo_SubMatAnims.size(), 1u);
  EXPECT_NE(v->mo_Instance.mu32_RenderMask & K3D_kRM_AnimatedSubMaterials, 0u);
  EXPECT_EQ(MATANIM_CreateInstanceAnim_C(v, 2), 0) << "sub past the count";
  // Level -1 stands for every level. Sub-material 1 has two templates, and both are read back
  // through the handle.
  MATANIM_SetFloat_C(h, -1, 7, 2.5f);
  EXPECT_EQ(MATANIM_GetFloat_C(h, 0, 7), 2.5f);
  EXPECT_EQ(MATANIM_GetFloat_C(h, 1, 7), 2.5f);
  EXPECT_EQ(second->mf32_Var, 0.0f) << "the clone's templates, not the material's";
  EXPECT_EQ(MATANIM_GetFloat_C(h + 100, 0, 7), -1.0f);
  // Integer reads report a refused handle with -1 as well, so a stored -1 cannot be told apart
  // from a failure.
  EXPECT_EQ(MATANIM_GetInt_C(0, 0, 7), -1);
  // Another material for the visual: the clone follows its sub-material.
  K3D_material* n = Material({0, 0, 0});
  // The clone belongs to the visual and remembers which sub-material it stands for, so a change of
  // material points it at the one with the same index, 1, in the new material.
  VIS_MaterialSet_C(v, n);
  EXPECT_EQ(v->mo_Instance.mo_SubMatAnims[0].po_Clone->mpo_Source, n->po_GetSub(1));
  // Reinit drops the clones, so a handle kept from before is refused from then on and has to be
  // created again.
  v->Reinit();
  EXPECT_EQ(MATANIM_GetFloat_C(h, 0, 7), -1.0f) << "the clone is gone";
}

}  // namespace
