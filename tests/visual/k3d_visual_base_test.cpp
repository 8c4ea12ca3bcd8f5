// The visual base and the mesh seen from their instances and the display:
// the level chosen for a visual without levels, the glow-also bit of the
// render mask, the sprite set-up of an instance, a mesh holding another's
// content, the template search over the current material and the chain of
// geometry modifiers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "visual/gom_registry.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual_instance.h"

namespace {

using instancetest::InstanceFixture;
using VisualBase = InstanceFixture;

// Template kinds answering their class name; two kinds share its text but not
// its pointer.
const char kPaint[] = "Paint";
const char kBrush[] = "Brush";
const char kPaintCopy[] = "Paint";
class Template : public K3D_material_template {
 public:
  explicit Template(const char* name, u8 flags = 0) : mpc_Name(name) { mu8_Flags = flags; }
  const char* pstr_GetClassName() const override { return mpc_Name; }
  const char* mpc_Name;
};

// A material of sub-materials, each with its render mask and its templates.
struct Material {
  struct Sub {
    u32 mask;
    std::vector<std::pair<const char*, u8>> templates;  // null name: an empty slot
  };
  explicit Material(const std::vector<Sub>& spec) {
    for (const Sub& s : spec) {
      auto sub = std::make_unique<K3D_material_atomic>();
      sub->mu32_RenderMask = s.mask;
      for (const auto& [name, flags] : s.templates)
        sub->mo_Templates.push_back(name != nullptr ? std::make_unique<Template>(name, flags) : nullptr);
      pointers.push_back(sub.get());
      subs.push_back(std::move(sub));
    }
    material.mu16_SubMaterialCount = static_cast<u16>(pointers.size());
    material.mapo_SubMaterials = pointers.empty() ? nullptr : pointers.data();
    material.mu32_ChangeCounter = 1;
  }
  std::vector<std::unique_ptr<K3D_material_atomic>> subs;
  std::vector<K3D_material_atomic*> pointers;
  K3D_material material;
};

// A mesh of one point per element, each element one triangle drawn with
// the given material id.
void MakeElements(K3D_geometric& mesh, const std::vector<u16>& ids) {
  mesh.b_AddPoint({0, 0, 0});
  const u32 tri[3] = {0, 0, 0};
  for (u16 id : ids) ASSERT_EQ(mesh.b_AddElement(tri, 1, id), 1u);
}

TEST_F(VisualBase, VisualWithoutLevelsShowsItselfAtLevelZero) {
  K3D_geometric mesh;
  K3D_visual plain;
  K3D_VisualInstance instance;
  for (K3D_visual* visual : {static_cast<K3D_visual*>(&mesh), &plain}) {
    instance.mpo_CurrentVisual = nullptr;
    instance.mu8_LODLevel = 3;
    visual->ApplyLod(&instance);
    EXPECT_EQ(instance.mpo_CurrentVisual, visual);
    EXPECT_EQ(instance.mu8_LODLevel, 0u);
  }
}

TEST_F(VisualBase, GlowAlsoBitNeedsTheGlowBitAndTheInstanceFlag) {
  // Each sub-material has a template: one without draws with the default.
  Material material({{0x2000, {{kPaint, 0}}}, {0x20, {{kBrush, 0}}}});
  struct Case {
    std::vector<u16> ids;
    u32 flags;
    bool withMaterial;
    u32 expected;
  };
  const Case cases[] = {
      {{0, 1}, K3D_kInstFlag_GlowAlso, true, 0x2020 | 0x8000000},
      {{0, 1}, 0, true, 0x2020},
      {{0}, K3D_kInstFlag_GlowAlso, true, 0x2000},  // no glow element
      {{1}, K3D_kInstFlag_GlowAlso | 0x7, true, 0x20 | 0x8000000},
      {{1}, K3D_kInstFlag_GlowAlso, false, 0x2002},  // no material: nothing added
  };
  for (const Case& c : cases) {
    K3D_geometric mesh;
    MakeElements(mesh, c.ids);
    K3D_VisualInstance instance;
    instance.mpo_Visual = &mesh;
    instance.mpo_Material = c.withMaterial ? &material.material : nullptr;
    instance.mu32_Flags = c.flags;
    instance.ComputeRenderMask();
    EXPECT_EQ(instance.mu32_RenderMask, c.expected) << std::hex << c.flags << " " << c.ids.size();
  }
  // Without an instance the flag cannot be asked.
  K3D_geometric mesh;
  MakeElements(mesh, {1});
  EXPECT_EQ(mesh.GetRenderMask(nullptr, &material.material), 0x20u);
}

TEST_F(VisualBase, SpriteSetUpForcesTheFirstSetAndTheGlobalMaskWithoutBits0x84) {
  K3D_S& display = Display();
  K3D_VisualInstance instance;
  // The instance's own mask, mirrors and selection play no part.
  instance.mu32_DrawMask = 0;
  instance.mu32_Flags = K3D_kInstFlag_MirrorX;
  instance.mai32_RLIRequest[0] = 5;
  instance.mai32_RLIRequest[1] = 7;
  instance.mai32_RLISelected[0] = 2;
  instance.mai32_RLISelected[1] = 1;
  instance.maf32_RLIWeight[0] = 0.25f;
  instance.maf32_RLIWeight[1] = 0.75f;
  instance.mf32_RLIBlendWeight = 0.5f;
  for (u32 global : {0xC42F5u, 0xFFFFFFFFu, 0x84u}) {
    display.SetDrawGlobalMask(global);
    display.DrawInitForSprites(&instance);
    EXPECT_EQ(instance.mu32_InternalDrawMask, global & ~0x84u) << std::hex << global;
  }
  EXPECT_EQ(instance.mai32_RLIRequest[0], 0);
  EXPECT_EQ(instance.mai32_RLISelected[0], 0);
  EXPECT_EQ(instance.mai32_RLIRequest[1], K3D_kRLINone);
  EXPECT_EQ(instance.mai32_RLISelected[1], K3D_kRLINone);
  EXPECT_EQ(instance.maf32_RLIWeight[0], 1.0f);
  EXPECT_EQ(instance.maf32_RLIWeight[1], 0.0f);
  EXPECT_EQ(instance.mf32_RLIBlendWeight, 0.0f);
  display.DrawInitForSprites(nullptr);  // ignored
}

TEST_F(VisualBase, SameContentCopiesTheArraysAndSharesTheVolume) {
  auto* source = new K3D_geometric(Sphere({1, 2, 3}, 4));
  ASSERT_EQ(source->b_Create(3, 3, 3, 3, 1, 1, 2, K3D_geometric::kFlagCompactUVs, 0), 1u);
  for (u32 i = 0; i < 3; ++i) {
    source->SetPoint(i, static_cast<f32>(i), 1, 2);
    source->SetUV(i, 0.5f, static_cast<f32>(i), 0);
  }
  source->SetElement(0, 1, 2, 0xFFFF, 1);
  const K3D_geometric_tt_IT_ tri{{0, 1, 2}, {2, 1, 0}};
  source->SetTriangle(0, 0, &tri);
  source->mo_RLI[0].i32_Id = 9;
  source->mo_RLI[0].mo_Colours.assign(3, 0xFF00FF00u);
  ASSERT_EQ(source->b_SetGMatID(0, 0, 4, 5), 1u);
  BV_BoundingVolume* volume = source->mpo_BoundingVolume;

  K3D_geometric mesh;
  MakeElements(mesh, {0, 0});  // replaced
  mesh.mpt_Octree = std::make_unique<K3D_geometric_tt_Octree_>();  // indexes the replaced content
  mesh.SameContent(source);
  EXPECT_EQ(mesh.mpt_Octree, nullptr) << "the source has no tree: the old one must not index the new content";
  EXPECT_EQ(mesh.mu32_MeshFlags, K3D_geometric::kFlagCompactUVs);
  EXPECT_EQ(mesh.u32_GetUVStride(), 4u);
  EXPECT_EQ(mesh.mpo_BoundingVolume, volume);
  EXPECT_EQ(volume->u32_GetRefCount(), 2u);
  mesh.SameContent(&mesh);  // itself: nothing changes
  EXPECT_EQ(volume->u32_GetRefCount(), 2u);

  // The copy outlives its source.
  delete source;
  EXPECT_EQ(volume->u32_GetRefCount(), 1u);
  ASSERT_EQ(mesh.mo_Points.u32_GetCount(), 3u);
  EXPECT_EQ(mesh.mo_Points[2].x, 2.0f);
  ASSERT_EQ(mesh.u32_GetElementCount(), 1u);
  EXPECT_EQ(mesh.mo_Elements[0].u16_MaterialId, 2);
  EXPECT_EQ(mesh.mo_Elements[0].mo_Triangles[0].au16_UVs[0], 2);
  EXPECT_EQ(mesh.mo_Elements[0].mo_SecondUVs.size(), 3u);
  EXPECT_EQ(mesh.mo_UVs.size(), 3u);
  EXPECT_EQ(mesh.mo_SecondUVs.size(), 2u);
  EXPECT_EQ(mesh.mo_LightPoints.size(), 3u);
  ASSERT_EQ(mesh.mo_RLI.size(), 1u);
  EXPECT_EQ(mesh.mo_RLI[0].i32_Id, 9);
  EXPECT_EQ(mesh.mo_RLI[0].mo_Colours[1], 0xFF00FF00u);
  EXPECT_EQ(mesh.GMatID(1, 0, 0), 5);
}

TEST_F(VisualBase, FindTemplateOverTheCurrentMaterial) {
  K3D_S& display = Display();
  // Sub-material 0: an empty slot and a switched-off paint template; 1: a
  // brush; 2: a paint template.
  Material material({{0x2000, {{nullptr, 0}, {kPaint, K3D_material_template::kFlagOff}}},
                     {0x2000, {{kBrush, 0}}},
                     {0x2000, {{kPaint, 0}}}});
  K3D_geometric mesh;
  MakeElements(mesh, {0, 1, 9});  // id 9 clamps to the last sub-material

  EXPECT_EQ(mesh.FindTemplate(kPaint), nullptr);  // no current material
  display.SetDrawCurrentMaterial(&material.material);
  EXPECT_EQ(mesh.FindTemplate(kPaint), material.subs[2]->po_GetTemplate(0));
  EXPECT_EQ(mesh.FindTemplate(kBrush), material.subs[1]->po_GetTemplate(0));
  EXPECT_EQ(mesh.FindTemplate(kPaintCopy), nullptr);  // same text, another name
  mesh.mo_Elements[2].u16_MaterialId = 0;             // only the switched-off paint is left
  EXPECT_EQ(mesh.FindTemplate(kPaint), nullptr);

  Material none({});
  display.SetDrawCurrentMaterial(&none.material);
  EXPECT_EQ(mesh.FindTemplate(kBrush), nullptr);
  display.SetDrawCurrentMaterial(nullptr);
}

}  // namespace

// ---- The geometry-modifier chain.

// A modifier kind that logs what the mesh asks of it ("<op><id>"). Its
// prototype makes modifiers numbered in creation order.
class LogKind : public GOM {
 public:
  static constexpr u32 kType = 4;
  LogKind(std::string* log, u32 id) : mps_Log(log), mu32_Id(id) {}
  GOM* po_CreateFromBuffer(GOM_Reader&) const override { return nullptr; }
  GOM* po_GetNewInstance(K3D_geometric*) const override { return new LogKind(mps_Log, ++*mpu32_Made); }
  GOM* po_Duplicate() const override {
    auto* copy = new LogKind(mps_Log, mu32_Id + 100);
    copy->mu32_Flags = mu32_Flags;
    copy->mpo_Owner = mpo_Owner;
    return copy;
  }
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override { Log("r"); }
  void Destroy() override {
    Log("d");
    delete this;
  }
  void Apply() override { Log(mpo_Owner == mpo_Expected ? "a" : "A?"); }
  void UnApply() override { Log("u"); }
  void AfterLoading() override { Log("l"); }
  void UseIt(K3D_VisualInstance*, u32 use) override { Log(use != 0 ? "+" : "-"); }
  void Log(const char* op) { *mps_Log += std::string(op) + std::to_string(mu32_Id) + " "; }

  std::string* mps_Log;
  u32 mu32_Id;
  u32* mpu32_Made = nullptr;
  static inline K3D_geometric* mpo_Expected = nullptr;
};

class GeometryModifiers : public InstanceFixture {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    GOM::RegisterAll();
    mpo_Saved = GOM::mat_AllGoms[LogKind::kType].po_Prototype;
    auto* prototype = new LogKind(&ms_Log, 0);
    prototype->mpu32_Made = &mu32_Made;
    GOM::mat_AllGoms[LogKind::kType].po_Prototype = prototype;
  }
  void TearDown() override {
    delete GOM::mat_AllGoms[LogKind::kType].po_Prototype;
    GOM::mat_AllGoms[LogKind::kType].po_Prototype = mpo_Saved;
    GOM::UnRegisterAll();
    InstanceFixture::TearDown();
  }
  std::string ms_Log;
  u32 mu32_Made = 0;
  GOM* mpo_Saved = nullptr;
};

TEST_F(GeometryModifiers, ChainOfAddedModifiersLookedUpAppliedAndDestroyed) {
  EXPECT_EQ(GOM::u32_GetRegisteredCount(), 12u);  // every kind, the test kind in slot 4
  EXPECT_STREQ(GOM::mat_AllGoms[3].pstr_Name, "Morphing");
  auto* mesh = new K3D_geometric;
  LogKind::mpo_Expected = mesh;
  // Placeholders and unknown kinds add nothing.
  for (u32 kind : {1u, 7u, 11u, 12u, 0xFFFFFFFFu}) EXPECT_EQ(mesh->po_AddGOM(kind), nullptr) << kind;
  EXPECT_EQ(mesh->mpo_FirstGOM, nullptr);

  GOM* first = mesh->po_AddGOM(LogKind::kType);
  GOM* second = mesh->po_AddGOM(LogKind::kType);
  GOM* third = mesh->po_AddGOM(LogKind::kType);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(first->mpo_Owner, mesh);
  EXPECT_EQ(mesh->po_GetGOM(LogKind::kType, 0), first);
  EXPECT_EQ(mesh->po_GetGOM(LogKind::kType, 2), third);
  EXPECT_EQ(mesh->po_GetGOM(LogKind::kType, 3), nullptr);
  EXPECT_EQ(mesh->po_GetGOM(3, 0), nullptr);
  EXPECT_EQ(mesh->b_IsValidGOM(second), 1u);
  K3D_geometric other;
  EXPECT_EQ(other.b_IsValidGOM(second), 0u);
  EXPECT_EQ(other.b_IsValidGOM(nullptr), 0u);

  // Flag bits 0-1: 0 both passes, 1 neither, 2 both, 3 neither.
  first->mu32_Flags = 0;
  second->mu32_Flags = GOM::kFlagDisabled;
  third->mu32_Flags = GOM::kFlagRestricted;
  first->mpo_Owner = second->mpo_Owner = third->mpo_Owner = nullptr;  // Apply sets it again
  mesh->ApplyGeometryModifiers(0);
  mesh->UnApplyGeometryModifiers(0);
  EXPECT_EQ(ms_Log, "a1 a3 u1 u3 ");
  ms_Log.clear();
  second->mu32_Flags = GOM::kFlagDisabled | GOM::kFlagRestricted;
  mesh->ApplyGeometryModifiers(1);
  mesh->UnApplyGeometryModifiers(1);
  EXPECT_EQ(ms_Log, "a3 u3 ");
  ms_Log.clear();

  // The mesh forwards its instance calls to every modifier in order.
  K3D_VisualInstance instance;
  mesh->Reinit(&instance);
  mesh->UseIt(&instance, 1);
  mesh->UseIt(&instance, 0);
  mesh->AfterLoading(nullptr);
  EXPECT_EQ(ms_Log, "r1 r2 r3 +1 +2 +3 -1 -2 -3 l1 l2 l3 ");
  ms_Log.clear();

  // A duplicate owns copies of the chain; each mesh destroys its own.
  K3D_geometric* copy = K3D_geometric::po_Duplicate(mesh);
  ASSERT_NE(copy->po_GetGOM(LogKind::kType, 2), nullptr);
  EXPECT_EQ(copy->po_GetGOM(LogKind::kType, 2)->mpo_Owner, copy);
  EXPECT_EQ(copy->b_IsValidGOM(third), 0u);
  delete mesh;
  EXPECT_EQ(ms_Log, "d1 d2 d3 ");
  ms_Log.clear();

  // Taking another mesh's content gives back the own chain and copies the
  // other's.
  K3D_geometric holder;
  holder.po_AddGOM(LogKind::kType);  // modifier 4
  holder.SameContent(copy);
  EXPECT_EQ(ms_Log, "d4 ");
  ASSERT_NE(holder.po_GetGOM(LogKind::kType, 0), nullptr);
  EXPECT_EQ(holder.po_GetGOM(LogKind::kType, 0)->mpo_Owner, &holder);
  ms_Log.clear();
  delete copy;
  EXPECT_EQ(ms_Log, "d101 d102 d103 ");
  LogKind::mpo_Expected = nullptr;
}
