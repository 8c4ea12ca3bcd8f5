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
#include "modifiers/scene/mat_natives.h"
#include "modifiers/scene/vis_modifier.h"
#include "modifiers/scene/vis_natives.h"
#include "script/native_call.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "visual/gom_morph.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_instance.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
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
  void Destroy() override { delete this; }
  void IFVSetf(u32, u32 parameter, f32 value) override {
    mu32_Parameter = parameter;
    mf32_Value = value;
  }
  void IFVSetv(K3D_VisualInstance*, u32 parameter, MTH_tt_Vector3* value) override {
    mu32_Parameter = parameter;
    mf32_Value = value->x;
  }
  u32 mu32_Parameter = 0;
  f32 mf32_Value = 0.0f;
};

// A template that keeps its byte parameters and float variables.
class ByteTemplate : public K3D_material_template {
 public:
  const char* pstr_GetClassName() const override { return "ByteTemplate"; }
  u8 u8_GetLevelByte(u32 what) override { return mau8_Bytes[what & 3]; }
  void SetLevelByte(u32 what, u8 value) override { mau8_Bytes[what & 3] = value; }
  void SetVarFloat(u32 var, f32 v) override { mf32_Var = var == 7 ? v : mf32_Var; }
  f32 f32_GetVarFloat(u32 var) override { return var == 7 ? mf32_Var : -1.0f; }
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

class VisFull : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    if (MEM_PoolAllocator_S<K3D_ShadowInstance>::spst_Pool == nullptr) {
      MEM_PoolAllocator_S<K3D_ShadowInstance>::InitPool(32);
      mb_OwnPool = true;
    }
  }
  void TearDown() override {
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
    mo_Objects.push_back(o);
    return o;
  }
  // Two upward-facing triangles: element 0 over (0..1, 0..1) with
  // sub-material `sub0`, element 1 over (2..3, 0..1) with `sub1`. Made in
  // code, it is not freed by its users: the fixture keeps it.
  K3D_geometric* Mesh(i32 sub0, i32 sub1) {
    K3D_geometric* mesh = mo_Meshes.emplace_back(new K3D_geometric(nullptr)).get();
    for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{0, 0, 0}, MTH_tt_Vector3{1, 0, 0}, MTH_tt_Vector3{0, 1, 0},
                                    MTH_tt_Vector3{2, 0, 0}, MTH_tt_Vector3{3, 0, 0}, MTH_tt_Vector3{2, 1, 0}})
      mesh->b_AddPoint(p);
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
      m->po_GetSub(i)->mu16_Flags = flags[i];
      m->po_GetSub(i)->mo_Templates.emplace_back(new ByteTemplate);
    }
    return m;
  }
  VIS* Vis(OBJ* owner, K3D_visual* visual = nullptr, K3D_material* material = nullptr) {
    VIS* v = VIS::spo_GetNewVISInstance(owner, nullptr);
    v->mo_Instance.mpo_Visual = v->mo_Instance.mpo_CurrentVisual = visual;
    v->mo_Instance.mpo_Material = material;
    mo_Visuals.push_back(v);
    return v;
  }
  static ViD_tt_RayCast Cast() {
    ViD_tt_RayCast c;
    std::memset(&c, 0, sizeof c);
    c.f32_Length = 10.0f;
    c.u32_QueryFlags = 0x2;
    c.i32_CachedElement = c.i32_CachedTriangle = -1;
    return c;
  }
  static u32 Down(VIS* v, f32 x, ViD_tt_RayCast& c) {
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
  K3D_gpo_Display = &display;
  OBJ* o = Object();
  VIS* v = Vis(o, Mesh(0, 0));
  v->mo_Instance.mpo_Visual->mu8_Type = K3D_visual::kTypeMesh;
  o->mu32_Status |= OBJ_kStatusRender2D;
  o->mu8_Visual = 2;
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
  v->mu32_Control &= ~MDF_kControlRender;
  v->UpdateRenderState(0);
  EXPECT_EQ(v->mo_Instance.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  for (VIS* x : mo_Visuals) delete x;
  mo_Visuals.clear();
  K3D_gpo_Display = saved;
}

TEST_F(VisFull, DuplicateOwnsItsShadowAndReinitRecomputes) {
  OBJ* o = Object();
  VIS* v = Vis(o, nullptr, Material({0, 0}));
  v->mu32_ShadowWanted = 1;
  v->ComputeShadowInstance(0, 0, nullptr);
  ASSERT_NE(v->mpo_Shadow, nullptr);
  v->mpo_Shadow->mf32_Length = 7.5f;
  v->mpo_Shadow->mu32_Colour = 0xFF112233;
  auto* copy = static_cast<VIS*>(v->po_Duplicate(Object(), 0, nullptr));
  mo_Visuals.push_back(copy);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->mpo_Shadow, nullptr);
  EXPECT_NE(copy->mpo_Shadow.get(), v->mpo_Shadow.get());
  EXPECT_EQ(copy->mpo_Shadow->mpo_Caster, &copy->mo_Instance);
  EXPECT_EQ(copy->mpo_Shadow->mf32_Length, 7.5f);
  EXPECT_EQ(copy->mpo_Shadow->mu32_Colour, 0xFF112233u);
  EXPECT_EQ(copy->mo_Instance.mpo_Material, v->mo_Instance.mpo_Material);
  // Reinit drops the animated clones and makes the wanted shadow again.
  ASSERT_NE(MATANIM_CreateInstanceAnim_C(copy, 1), 0);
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
  mesh->mpo_FirstGOM = first;
  VIS* v = Vis(o, mesh);
  // With one modifier, id (2 << 24) | 5 reaches nothing.
  v->IFVSetf((2 << 24) | 5, 3.0f);
  EXPECT_EQ(first->mu32_Parameter, 0u);
  first->mpo_Next = second;
  v->IFVSetf((2 << 24) | 5, 3.0f);
  EXPECT_EQ(second->mu32_Parameter, 5u);
  EXPECT_EQ(second->mf32_Value, 3.0f);
  EXPECT_EQ(first->mu32_Parameter, 0u);
  MTH_tt_Vector3 value{4, 0, 0};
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
  VIS* other = Vis(o, Mesh(1, 7), nullptr);
  ViD_tt_RayCast c = Cast();
  ASSERT_EQ(Down(v, 0.25f, c), 1u);
  EXPECT_EQ(c.po_HitModifier, v);
  EXPECT_EQ(c.i32_Element, 0);
  EXPECT_EQ(c.i32_MaterialId, 1);
  c = Cast();
  ASSERT_EQ(Down(v, 2.25f, c), 1u);
  EXPECT_EQ(c.i32_MaterialId, 7);
  // Material filters: required bits 0x2 keep element 0 (sub 1), skip
  // element 1 (sub 0 in its place); required 0x1 the other way round.
  struct Case {
    u32 required;
    f32 x;
    u32 hit;
  } cases[] = {{0x2, 0.25f, 1}, {0x2, 2.25f, 0}, {0x1, 0.25f, 0}, {0x1, 2.25f, 1}};
  for (const Case& k : cases) {
    mpo_Engine->ClearFilter();
    mpo_Engine->AddFilter(0x10002, k.required, 0, 0, 0);
    c = Cast();
    EXPECT_EQ(Down(v, k.x, c), k.hit) << k.required << " " << k.x;
  }
  mpo_Engine->ClearFilter();
  // A record last hit through another visual: its hints are reset.
  c = Cast();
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
  v->mu32_Control = (v->mu32_Control & ~VIS::kControlNoRayCast) | VIS::kControlNoCollision;
  c = Cast();
  EXPECT_EQ(Down(v, 0.25f, c), 1u);
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  MTH_tt_Vector3 centre{0.25f, 0.25f, 0.1f};
  EXPECT_EQ(v->b_CollisionAgainstSphere(&centre, 0.5f, &identity), 0u);
  v->mu32_Control &= ~VIS::kControlNoCollision;
  EXPECT_EQ(v->b_CollisionAgainstSphere(&centre, 0.5f, &identity), 1u);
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
  EXPECT_EQ(v->b_CollisionAgainstSphere(&low, 1.2f, &scaled), 1u);
  MTH_tt_Vector3 lo, hi, wlo, whi;
  ASSERT_EQ(v->bComputeBV(&lo, &hi, &wlo, &whi), 1u);
  EXPECT_FLOAT_EQ(hi.x, 3.001f);
}

}  // namespace
