// What materials and sub-materials hold: growing and shrinking the
// sub-material slots, restarts and cache resets reaching every template,
// copies of sub-materials and templates (by kind, with their own texture
// references) and destruction that keeps or gives back textures.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_list.h"
#include "visual/k3d_visual.h"
#include "visual/materials/k3d_texture.h"

namespace {

// A template kind that counts the calls it gets and cannot be cloned.
class CountingTemplate : public K3D_material_template {
 public:
  const char* pstr_GetClassName() const override { return "CountingTemplate"; }
  void EmptyCache() override { ++mu32_Emptied; }
  void Reinit() override { ++mu32_Reinits; }
  void AfterLoading() override { ++mu32_AfterLoadings; }
  u32 mu32_Emptied = 0;
  u32 mu32_Reinits = 0;
  u32 mu32_AfterLoadings = 0;
};

// A visual whose elements use the sub-materials it is given (none: it
// marks nothing).
class MarkingVisual : public K3D_visual {
 public:
  explicit MarkingVisual(std::vector<u16> used) : mo_Used(std::move(used)) {}
  u32 b_RefMaterial(K3D_material* material) override {
    for (u16 i : mo_Used) material->po_GetSubMin(i)->mu16_Flags |= 0x1000;
    return mo_Used.empty() ? 0u : 1u;
  }
  std::vector<u16> mo_Used;
};

// A BasicTex template holding a texture the loader counts.
struct LoadedTexture {
  explicit LoadedTexture(u32 key) : po_Texture(new K3D_texture) { LOA_AddAddress(key, po_Texture); }
  ~LoadedTexture() {
    while (LOA_u32_GetRefCount(po_Texture) > 1) LOA_SubRefToAddress(po_Texture, 1);
    po_Texture->Destroy();
  }
  K3D_material_BasicTex* po_Template(u32 mode) const {
    auto* t = new K3D_material_BasicTex(mode);
    t->mpo_Texture = po_Texture;
    t->mb_TextureLoaded = 1;
    LOA_AddRefToAddress(po_Texture, 1);  // the template's own reference
    return t;
  }
  K3D_texture* po_Texture;
};

TEST(MaterialContent, SubMaterialSlotsGrowShrinkAndGo) {
  K3D_material m;
  const u32 stamp = m.mu32_ChangeCounter;
  m.AllocSub(3);
  ASSERT_EQ(m.mu16_SubMaterialCount, 3u);
  std::vector<K3D_material_atomic*> first(m.mapo_SubMaterials, m.mapo_SubMaterials + 3);
  for (K3D_material_atomic* s : first) ASSERT_NE(s, nullptr);
  EXPECT_NE(first[0], first[1]);
  EXPECT_EQ(m.mu32_ChangeCounter, stamp + 1);
  EXPECT_EQ(m.mb_RenderMaskStale, 1u);
  m.AllocSub(5);  // carried over, two more made
  ASSERT_EQ(m.mu16_SubMaterialCount, 5u);
  for (u16 i = 0; i < 3; ++i) EXPECT_EQ(m.po_GetSub(i), first[i]);
  EXPECT_NE(m.po_GetSub(4), nullptr);
  m.AllocSubArray(7);  // new slots stay empty
  EXPECT_EQ(m.po_GetSub(4), m.mapo_SubMaterials[4]);
  EXPECT_EQ(m.po_GetSub(5), nullptr);
  EXPECT_EQ(m.po_GetSub(6), nullptr);
  m.AllocSub(2);
  ASSERT_EQ(m.mu16_SubMaterialCount, 2u);
  EXPECT_EQ(m.po_GetSub(1), first[1]);
  m.AllocSub(0x10000);  // past the count's range: unchanged
  EXPECT_EQ(m.mu16_SubMaterialCount, 2u);
  m.DestroyContent();
  EXPECT_EQ(m.mu16_SubMaterialCount, 0u);
  EXPECT_EQ(m.mapo_SubMaterials, nullptr);

  // An array set by code stays its setter's.
  K3D_material_atomic own;
  K3D_material_atomic* table[1] = {&own};
  K3D_material code;
  code.mapo_SubMaterials = table;
  code.mu16_SubMaterialCount = 1;
  code.AllocSub(2);
  EXPECT_EQ(code.po_GetSub(0), &own);
  code.DestroyContent();
  own.mu32_Value = 7;  // still alive
}

TEST(MaterialContent, AfterLoadingWithAVisualReachesTheSubMaterialsItUses) {
  struct Case {
    const char* name;
    std::vector<u16> used;
    u32 loaded[3];  // template after-loadings per sub-material
  } cases[] = {
      {"no visual marks", {}, {1, 1, 1}},
      {"sub-materials 0 and 2 (an id past the last clamps)", {0, 9}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    K3D_material m;
    m.AllocSub(3);
    std::vector<CountingTemplate*> counted;
    for (u16 i = 0; i < 3; ++i) {
      counted.push_back(new CountingTemplate);
      m.po_GetSub(i)->mo_Templates.emplace_back(counted.back());
    }
    MarkingVisual visual(c.used);
    m.AfterLoading(&visual);
    for (u16 i = 0; i < 3; ++i) {
      EXPECT_EQ(counted[i]->mu32_AfterLoadings, c.loaded[i]) << i;
      EXPECT_EQ(m.po_GetSub(i)->mu16_Flags & 0x1000u, 0u) << "the mark is cleared";
    }
  }
}

TEST(MaterialContent, RestartsAndCacheResetsReachEveryTemplate) {
  K3D_material m;
  m.AllocSub(2);
  m.AllocSubArray(3);  // a null slot is skipped
  std::vector<CountingTemplate*> counted;
  for (u16 i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) {
      counted.push_back(new CountingTemplate);
      m.po_GetSub(i)->mo_Templates.emplace_back(counted.back());
    }
  m.po_GetSub(1)->mo_Templates.emplace_back(nullptr);
  m.Reinit();
  m.EmptyMaterialTemplateCache();
  for (CountingTemplate* t : counted) {
    EXPECT_EQ(t->mu32_Reinits, 1u);
    EXPECT_EQ(t->mu32_Emptied, 2u) << "Reinit empties the cache too";
  }
  // A layer restart on every template restarts each; the base's level
  // bytes and layer pointer answer their defaults.
  m.po_GetSub(0)->ReinitSubTex(0xFFFFFFFFu, 2, 0);
  EXPECT_EQ(counted[0]->mu32_Reinits, 2u);
  EXPECT_EQ(counted[1]->mu32_Reinits, 2u);
  m.po_GetSub(0)->ReinitSubTex(9, 2, 0);  // clamped to the last
  EXPECT_EQ(counted[1]->mu32_Reinits, 3u);
  EXPECT_EQ(counted[0]->u8_GetLevelByte(2), 255u);
  EXPECT_EQ(m.po_GetSub(0)->i32_GetSubTexVarPointer(0, 0, 0), -1);
  EXPECT_EQ(m.po_GetSub(2), nullptr);
  K3D_material_atomic empty;
  EXPECT_EQ(empty.i32_GetSubTexVarPointer(0, 0, 0), -1);
}

// The loader's tables for the test's life.
struct LoaderTables {
  LoaderTables() { LOA_b_Init(); }
  ~LoaderTables() { LOA_Destroy(); }
};

TEST(MaterialContent, CopiesAreByKindAndHoldTheirOwnReferences) {
  LoaderTables tables;
  LoadedTexture texture(0x7E000001);
  std::unique_ptr<K3D_material_BasicTex> a(texture.po_Template(K3D_material_BasicTex::kTransparent));
  a->maf32_Colour[0] = 0.25f;
  a->mu8_Flags = 1;
  ASSERT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u);

  // Another kind: nothing copied.
  CountingTemplate other;
  other.mu32_RenderMask = 0x1234;
  EXPECT_EQ(other.b_CopyFrom(a.get(), 1), 0u);
  EXPECT_EQ(other.mu32_RenderMask, 0x1234u);
  EXPECT_EQ(other.po_Clone(1), nullptr);
  EXPECT_EQ(a->b_CopyFrom(&other, 1), 0u);
  EXPECT_EQ(a->mu32_Mode, K3D_material_BasicTex::kTransparent);

  // The same kind: the settings, and a reference of its own when asked.
  {
    std::unique_ptr<K3D_material_template> clone(a->po_Clone(1));
    auto* c = dynamic_cast<K3D_material_BasicTex*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mu32_Mode, K3D_material_BasicTex::kTransparent);
    EXPECT_EQ(c->maf32_Colour[0], 0.25f);
    EXPECT_EQ(c->mu8_Flags, 1u);
    EXPECT_EQ(c->mpo_Texture, texture.po_Texture);
    EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 3u);
  }
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u) << "the clone gave its reference back";
  {
    std::unique_ptr<K3D_material_template> borrowed(a->po_Clone(0));
    EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u);
  }
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u) << "a copy without references gives none back";

  // A sub-material copy: values, no source or owner, cloned templates (a
  // kind that cannot be cloned leaves its slot empty).
  K3D_material_atomic sub;
  sub.mu16_Flags = 0x2080;
  sub.mu32_Value = 42;
  sub.mf32_Factor = 0.5f;
  sub.mu32_RenderMaskSeed = 4;
  sub.mu32_ListIndex = 3;
  sub.mu32_ListValue = 9;
  sub.mo_Templates.emplace_back(a.release());
  sub.mo_Templates.emplace_back(new CountingTemplate);
  sub.u32_ComputeRenderMask();
  sub.mpo_Source = &sub;  // not carried
  std::unique_ptr<K3D_material_atomic> copy(K3D_material_atomic::spo_Copy(&sub));
  sub.mpo_Source = nullptr;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mu16_Flags, 0x2080u);
  EXPECT_EQ(copy->mu32_Value, 42u);
  EXPECT_EQ(copy->mf32_Factor, 0.5f);
  EXPECT_EQ(copy->mu32_RenderMask, sub.mu32_RenderMask);
  EXPECT_EQ(copy->mu32_RenderMaskSeed, 4u);
  EXPECT_EQ(copy->mu32_ListIndex, 3u);
  EXPECT_EQ(copy->mu32_ListValue, 9u);
  EXPECT_EQ(copy->mpo_Source, nullptr);
  EXPECT_EQ(copy->mpo_OwnerInstance, nullptr);
  ASSERT_EQ(copy->u32_GetTemplateCount(), 2u);
  EXPECT_NE(copy->po_GetTemplate(0), sub.po_GetTemplate(0));
  EXPECT_EQ(copy->po_GetTemplate(1), nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 3u);
  copy.reset();
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u);
  EXPECT_EQ(K3D_material_atomic::spo_Copy(nullptr), nullptr);

  // Destroying a template keeps its texture or gives it back; shrinking
  // the template slots gives back.
  K3D_material::DestroyTemplate(texture.po_Template(0), 1);
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 3u) << "kept";
  LOA_SubRefToAddress(texture.po_Texture, 1);
  K3D_material::DestroyTemplate(texture.po_Template(0), 0);
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 2u) << "given back";
  K3D_material::DestroyTemplate(nullptr, 0);
  sub.AllocTemplate(1);
  EXPECT_EQ(sub.u32_GetTemplateCount(), 1u);
  sub.AllocTemplate(0);
  EXPECT_EQ(LOA_u32_GetRefCount(texture.po_Texture), 1u);
}

using MaterialList = k3dtest::ReportCapture;

// The project's list is read from the entry its configuration key names
// (written field by field: u32 ignored, two counts, 64-byte names and
// values); a key naming no entry is reported and leaves the lists empty.
TEST_F(MaterialList, ProjectListLoadsFromTheEntryItsKeyNames) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  rec::Writer w;
  w.U32(0).U32(2).U32(1);
  for (u32 value : {0x11u, 0x22u, 0x33u}) {
    std::vector<u8> name(64, 0);
    std::memcpy(name.data(), "stone", 5);
    w.Bytes(name).U32(value);
  }
  zemtest::TempFolder folder;
  bfw::Writer writer;
  bfw::Entry e;
  e.name = "materials";
  e.key = 0x6100;
  e.data = w.take();
  ASSERT_TRUE(writer.Add(std::move(e)));
  const std::string path = folder.File("list.bf");
  std::string error;
  ASSERT_TRUE(writer.Write(path, &error)) << error;
  BIG_S_P4* big = new BIG_S_P4;
  ASSERT_TRUE(big->b_Open(path.c_str(), 0, 1));
  struct Case {
    const char* config;
    u32 count;
    const char* report;
  } cases[] = {
      {"K3D_MaterialList = 0x00006100\n", 2, nullptr},
      {"K3D_MaterialList = 0x00006199\n", 0, "material list $k6199: entry is missing"},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    k3dtest::gCapturedReports.clear();
    K3D_MaterialList_Destroy();
    CFG_Reset(0);
    CFG_LoadText(c.config, static_cast<u32>(std::strlen(c.config)), "project/test.bf");
    K3D_MaterialList_Load(big);
    EXPECT_EQ(K3D_MaterialList_u32_GetCount(), c.count);
    if (c.count == 2) {
      EXPECT_EQ(K3D_MaterialList_u32_GetValue(1), 0x22u);
    }
    if (c.report == nullptr) {
      EXPECT_TRUE(k3dtest::gCapturedReports.empty());
    } else {
      ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {c.report}));
    }
  }
  K3D_MaterialList_Destroy();
  CFG_Reset(0);
  big->Destroy();
  delete big;
  LOA_Destroy();
}

}  // namespace
