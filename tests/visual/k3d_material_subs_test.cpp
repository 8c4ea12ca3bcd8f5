// Sub-materials and templates: render masks, batch keys, the sub-material
// an element draws with, the template factory, and the stored sub-material
// entry (fixtures written field by field) on its own and named by a keyed
// material through the loader.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "records/material_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_list.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_visual_instance.h"

namespace {

using SubMaterial = k3dtest::ReportCapture;

// A template whose contribution and excluded bits are set by the test.
class MaskTemplate : public K3D_material_template {
 public:
  MaskTemplate(u32 mask, u32 excluded) : mu32_Mask(mask), mu32_Excluded(excluded) {}
  const char* pstr_GetClassName() const override { return "MaskTemplate"; }
  u32 u32_ComputeRenderMask() override { return mu32_Mask; }
  u32 u32_GetExcludedRenderMask() override { return mu32_Excluded; }
  u32 mu32_Mask;
  u32 mu32_Excluded;
};

std::unique_ptr<K3D_material_atomic> MakeSub(u16 flags, u32 seed, std::vector<std::pair<u32, u32>> templates) {
  auto sub = std::make_unique<K3D_material_atomic>();
  sub->mu16_Flags = flags;
  sub->mu32_RenderMaskSeed = seed;
  for (auto [mask, excluded] : templates) sub->mo_Templates.push_back(std::make_unique<MaskTemplate>(mask, excluded));
  return sub;
}

class Owner : public K3D_VisualInstance {};

TEST_F(SubMaterial, RenderMasks) {
  // A constructed sub-material's flags.
  EXPECT_EQ(K3D_material_atomic().mu16_Flags, 0x4070u);
  struct Case {
    const char* name;
    u16 flags;
    u32 seed;
    std::vector<std::pair<u32, u32>> templates;
    u32 mask;
  } cases[] = {
      {"no templates", 0, 0x4, {}, 0x2006},
      {"no templates, silhouette flag kept out", 0x8000, 0x0, {}, 0x2002},
      {"seed bits 0x106 carried, others not", 0, 0x10F, {{0x2000, 0}, {0x8, 0}}, 0x210E},
      {"excluded bits removed after the seed", 0, 0x4, {{0x2040, 0x44}}, 0x2000},
      {"silhouette moves the opaque bit", 0x8000, 0x2, {{0x2000, 0}, {0x20, 0}}, 0x0122},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sub = MakeSub(c.flags, c.seed, c.templates);
    EXPECT_EQ(sub->u32_ComputeRenderMask(), c.mask);
    EXPECT_EQ(sub->mu32_RenderMask, c.mask);
  }
  // Each template keeps its effective share.
  auto sub = MakeSub(0, 0x4, {{0x2040, 0x40}});
  sub->u32_ComputeRenderMask();
  EXPECT_EQ(sub->po_GetTemplate(0)->mu32_RenderMask, 0x2004u);
}

TEST_F(SubMaterial, EnabledVariableSwitchesTemplatesAndStalesTheOwner) {
  auto sub = MakeSub(0x8000, 0x2, {{0x2000, 0}, {0x8, 0}});
  sub->u32_ComputeRenderMask();
  Owner owner;
  K3D_material material;
  material.mu32_ChangeCounter = 7;
  owner.mpo_Material = &material;
  owner.mu32_MaterialStamp = 7;
  sub->mpo_OwnerInstance = &owner;

  sub->SetVarInt(0xFFFFFFFF, 0x10000001, 0);  // every template off
  EXPECT_EQ(sub->mu32_RenderMask, 0x100u);
  EXPECT_EQ(sub->po_GetTemplate(1)->mu8_Flags & K3D_material_template::kFlagOff, 1u);
  EXPECT_NE(owner.mu32_MaterialStamp, 7u) << "the owner recomputes its mask";

  owner.mu32_MaterialStamp = 7;
  sub->SetVarInt(9, 0x10000001, 1);  // clamped to the last template
  EXPECT_EQ(sub->mu32_RenderMask, 0x10Au);
  EXPECT_EQ(sub->po_GetTemplate(0)->mu8_Flags & K3D_material_template::kFlagOff, 1u);
  EXPECT_NE(owner.mu32_MaterialStamp, 7u);

  owner.mu32_MaterialStamp = 7;
  sub->SetVarInt(1, 0x10000001, 1);  // no change of mask: the owner keeps its stamp
  EXPECT_EQ(owner.mu32_MaterialStamp, 7u);
  owner.mpo_Material = nullptr;
}

// A material over subs made in code.
struct CodeMaterial {
  std::vector<std::unique_ptr<K3D_material_atomic>> subs;
  std::vector<K3D_material_atomic*> pointers;
  K3D_material material;
  void Set() {
    pointers.clear();
    for (auto& s : subs) pointers.push_back(s.get());
    material.mapo_SubMaterials = pointers.data();
    material.mu16_SubMaterialCount = static_cast<u16>(pointers.size());
  }
};

TEST_F(SubMaterial, BatchKeys) {
  CodeMaterial m;
  // Each sub-material's mask is recomputed from its templates first (the
  // masks stored before are stale).
  for (u32 i = 0; i < 33; ++i) m.subs.push_back(MakeSub(0, 0, {}));
  m.subs[0] = MakeSub(0, 0, {{0x2040, 0}});
  m.subs[5] = MakeSub(0, 0, {{0x2041, 0}});  // 0x1 forbids
  m.subs[6] = MakeSub(0, 0, {{0x10000040, 0}});
  m.subs[7] = MakeSub(0x80, 0, {{0x40, 0}});  // never batched
  m.subs[32] = MakeSub(0, 0, {{0x40, 0}});
  m.subs[2]->mu32_RenderMask = 0x40;
  m.Set();
  m.pointers[1] = nullptr;
  EXPECT_EQ(m.material.u32_ComputeRenderMask(), 0x10002043u);
  EXPECT_EQ(m.subs[0]->mu32_RenderMask, 0x2040u);
  const K3D_BatchKey& key = m.material.mo_BatchKey;
  ASSERT_EQ(key.mo_Words.size(), 2u);
  EXPECT_EQ(key.mo_Words[0], 0x1u);
  EXPECT_EQ(key.mo_Words[1], 0x1u);
  EXPECT_EQ(m.material.mb_RenderMaskStale, 0u);

  // Only the words both keys have are compared (at least the first).
  K3D_BatchKey mesh;
  mesh.Init(1);
  mesh.SetAt(0);
  EXPECT_EQ(mesh.IsCompatibleWith(key), 1u);
  EXPECT_EQ(key.IsCompatibleWith(mesh), 1u) << "word 1 of the material is not compared";
  mesh.SetAt(3);
  EXPECT_EQ(mesh.IsCompatibleWith(key), 0u);
  K3D_BatchKey none;
  EXPECT_EQ(none.b_IsValid(), 0u);
  EXPECT_EQ(none.IsCompatibleWith(mesh), 1u);
  EXPECT_EQ(mesh.IsCompatibleWith(none), 0u);
}

TEST_F(SubMaterial, ElementChoice) {
  K3D_material_atomic* def = K3D_material::spo_GetDefaultSub();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->mu32_Value, 0xFFFFFFFFu);
  EXPECT_EQ(def->mu32_RenderMask, 0x2002u);

  K3D_material bare;
  EXPECT_EQ(bare.po_GetElementSub(0, 0, nullptr), def) << "no sub-material array";

  CodeMaterial m;
  m.subs.push_back(MakeSub(0, 0, {{0x2000, 0}}));
  m.subs.push_back(MakeSub(0, 0, {{0x2000, 0}}));
  m.subs.push_back(MakeSub(0, 0, {}));
  m.subs.push_back(MakeSub(0, 0, {{0x8, 0}}));
  m.Set();
  m.pointers[1] = nullptr;
  struct Case {
    u16 id;
    K3D_material_atomic* sub;
  } cases[] = {
      {0, m.subs[0].get()}, {1, def}, {2, def}, {3, m.subs[3].get()}, {4, m.subs[3].get()}, {0xFFFF, m.subs[3].get()},
  };
  for (const Case& c : cases) EXPECT_EQ(m.material.po_GetElementSub(0, c.id, nullptr), c.sub) << c.id;

  // An instance with animated copies answers its copy of the clamped id.
  Owner owner;
  auto copy = MakeSub(0, 0, {{0x20, 0}});
  owner.mo_SubMatAnims.push_back({copy.get(), 3});
  EXPECT_EQ(m.material.po_GetElementSub(0, 9, &owner), m.subs[3].get()) << "bit 31 not set";
  owner.mu32_RenderMask = K3D_kRM_AnimatedSubMaterials;
  EXPECT_EQ(m.material.po_GetElementSub(0, 9, &owner), copy.get());
  EXPECT_EQ(m.material.po_GetElementSub(0, 0, &owner), m.subs[0].get()) << "no copy: the entry";
  owner.mo_SubMatAnims.clear();
}

K3D_material_template* NewMaskTemplate() { return new MaskTemplate(0x20, 0); }

TEST_F(SubMaterial, TemplateFactoryByExactClassName) {
  std::unique_ptr<K3D_material_template> t(K3D_material::spo_AllocTemplate("K3D_material_BasicTex"));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->pstr_GetClassName(), "K3D_material_BasicTex");
  for (const char* name : {"k3d_material_basictex", "K3D_material_BasicTe", "K3D_material_BasicTex ", "", "Unknown"})
    EXPECT_EQ(K3D_material::spo_AllocTemplate(name), nullptr) << name;
  // A kind of the table creates nothing while no constructor is registered.
  EXPECT_STREQ(K3D_material::sapstr_KindNames[5], "K3D_material_WiiPaint");
  ASSERT_TRUE(K3D_material::sb_RegisterKindFactory(5, nullptr));
  EXPECT_EQ(K3D_material::spo_AllocTemplate("K3D_material_WiiPaint"), nullptr);
  ASSERT_TRUE(K3D_material::sb_RegisterKindFactory(5, &NewMaskTemplate));
  std::unique_ptr<K3D_material_template> made(K3D_material::spo_AllocTemplate("K3D_material_WiiPaint"));
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(K3D_material::spo_AllocTemplate("K3D_material_wiipaint"), nullptr);
  // The paint kind's own constructor again.
  ASSERT_TRUE(K3D_material::sb_RegisterKindFactory(5, []() { return K3D_po_NewWiiMatTemplate(5); }));
  EXPECT_FALSE(K3D_material::sb_RegisterKindFactory(0, &NewMaskTemplate));
  EXPECT_FALSE(K3D_material::sb_RegisterKindFactory(K3D_material::kKindCount, &NewMaskTemplate));
}

// ---- The stored sub-material entry, field by field.

void ClassName(rec::Writer& w, const std::string& name) {
  std::vector<u8> bytes(64, 0);
  std::memcpy(bytes.data(), name.data(), name.size());
  w.Bytes(bytes);
}

// Version, flags, value, factor, seed, [list index, list value], count.
void AtomicHead(rec::Writer& w, u32 version, u16 flags, u32 seed, u16 templates) {
  w.U32(version).U16(flags).U32(0xCAFE).F32(0.5f).U32(seed);
  if (version >= 2) w.U32(3).U32(0x77);
  w.U16(templates);
}

// Class name, template flags, BasicTex data (mode, texture key, colour).
void BasicTexTemplate(rec::Writer& w, u32 flags, u32 mode) {
  ClassName(w, "K3D_material_BasicTex");
  w.U32(flags).U32(mode).U32(0).U32(0xFFFFFFFF);
}

std::vector<u8> AtomicEntry() {
  rec::Writer w;
  AtomicHead(w, 4, 0x8010, 0x6, 3);
  BasicTexTemplate(w, 0, 0);
  BasicTexTemplate(w, 1, 1);  // disabled
  BasicTexTemplate(w, 0, 1);
  return w.take();
}

TEST_F(SubMaterial, StoredEntryWithSeveralTemplatesLoadsFieldByField) {
  std::vector<u8> bytes = AtomicEntry();
  K3D_material_atomic sub;
  char* end = nullptr;
  {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    end = sub.pc_LoadFromBuffer(reinterpret_cast<char*>(bytes.data()), 0x5100);
  }
  ASSERT_EQ(end, reinterpret_cast<char*>(bytes.data() + bytes.size()));
  EXPECT_EQ(sub.mu16_Flags, 0x8010u);
  EXPECT_EQ(sub.mu32_Value, 0xCAFEu);
  EXPECT_EQ(sub.mf32_Factor, 0.5f);
  EXPECT_EQ(sub.mu32_RenderMaskSeed, 0x6u);
  EXPECT_EQ(sub.mu32_ListIndex, 3u);
  EXPECT_EQ(sub.mu32_ListValue, 0x77u);
  ASSERT_EQ(sub.u32_GetTemplateCount(), 3u);
  EXPECT_EQ(sub.po_GetTemplate(1)->mu8_Flags, 1u);
  sub.AfterLoading();
  // Opaque 0x2000 and transparent 0x8 (the disabled one adds nothing), the
  // seed's 0x6, the opaque bit moved to 0x100 by flag 0x8000.
  EXPECT_EQ(sub.mu32_RenderMask, 0x10Eu);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());

  // The tool's writer gives the same bytes.
  rec::MaterialAtomicRecord r;
  r.flags = 0x8010;
  r.value = 0xCAFE;
  r.factor = 0.5f;
  r.seed = 0x6;
  r.listIndex = 3;
  r.listValue = 0x77;
  r.templates.resize(3);
  r.templateFlags = {0, 1, 0};
  r.templates[1].mode = 1;
  r.templates[2].mode = 1;
  rec::Writer w;
  rec::WriteMaterialAtomic(w, r);
  EXPECT_EQ(w.bytes(), bytes);
}

TEST_F(SubMaterial, StoredEntryVersionsAndRefusals) {
  struct Case {
    const char* name;
    void (*write)(rec::Writer&);
    bool loads;
    u16 flags;       // after the version fix-ups
    u32 templates;   // kept
    const char* report;  // in the report, or null for none
  } cases[] = {
      {"version 1: list value taken, old data forced, silhouette cleared",
       [](rec::Writer& w) { AtomicHead(w, 1, 0x8001, 0, 0); }, true, 0x6001, 0, nullptr},
      {"version 3: silhouette cleared", [](rec::Writer& w) { AtomicHead(w, 3, 0x8000, 0, 0); }, true, 0x0000, 0, nullptr},
      {"version 5", [](rec::Writer& w) { AtomicHead(w, 5, 0, 0, 0); }, false, 0, 0,
       "FAT0014: Can't load Material Atomic info, too recent for this ZeM version (data version : 5, max supported : 4)"},
      {"cut in the head", [](rec::Writer& w) { w.U32(4).U16(0).U32(0); }, false, 0, 0, "sub-material is cut short"},
      {"template count past the entry", [](rec::Writer& w) { AtomicHead(w, 4, 0, 0, 2), BasicTexTemplate(w, 0, 0); },
       false, 0, 0, "template count runs past the entry"},
      {"unknown class name after a good template",
       [](rec::Writer& w) {
         AtomicHead(w, 4, 0, 0, 2);
         BasicTexTemplate(w, 0, 0);
         ClassName(w, "K3D_material_Nothing");
         w.U32(0).U32(0).U32(0).U32(0);
       },
       false, 0, 1, "names no kind"},
      {"kind data refused",
       [](rec::Writer& w) {
         AtomicHead(w, 4, 0, 0, 1);
         ClassName(w, "K3D_material_BasicTex");
         w.U32(0).U32(7).U32(0).U32(0);
       },
       false, 0, 1, "mode 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k3dtest::gCapturedReports.clear();
    rec::Writer w;
    c.write(w);
    std::vector<u8> bytes = w.take();
    K3D_material_atomic sub;
    char* end = nullptr;
    {
      LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
      end = sub.pc_LoadFromBuffer(reinterpret_cast<char*>(bytes.data()), 0x5100);
    }
    EXPECT_EQ(end != nullptr, c.loads);
    if (c.loads) {
      EXPECT_EQ(sub.mu16_Flags, c.flags);
    }
    EXPECT_EQ(sub.u32_GetTemplateCount(), c.templates);
    if (c.report == nullptr) {
      EXPECT_TRUE(k3dtest::gCapturedReports.empty());
      continue;
    }
    ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {c.report}));
    if (std::strstr(c.report, "FAT") == nullptr) {
      EXPECT_NE(k3dtest::gCapturedReports[0].find("5100"), std::string::npos) << k3dtest::gCapturedReports[0];
    }
  }
}

// A version-4 material names its sub-materials by key: the loader fills
// the slots, a zero key leaves a null slot (drawn with the default), and
// the material gives its references back.
TEST_F(SubMaterial, KeyedMaterialLoadsItsSubMaterialsThroughTheLoader) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  rec::Writer material;
  material.U16(0x0003).U16(0xFFFF).U16(4).U16(3).U32(0x5101).U32(0).U32(0x5101);
  zemtest::TempFolder folder;
  bfw::Writer writer;
  bfw::Entry m;
  m.name = "material";
  m.key = 0x5000;
  m.data = material.take();
  ASSERT_TRUE(writer.Add(std::move(m)));
  bfw::Entry s;
  s.name = "sub";
  s.key = 0x5101;
  s.data = AtomicEntry();
  ASSERT_TRUE(writer.Add(std::move(s)));
  const std::string path = folder.File("material.bf");
  std::string error;
  ASSERT_TRUE(writer.Write(path, &error)) << error;
  BIG_S_P4* big = new BIG_S_P4;
  ASSERT_TRUE(big->b_Open(path.c_str(), 0, 1));

  K3D_material* loaded = nullptr;
  LOA_MakeFileRef(0x5000, &loaded, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  LOA_Resolve(big, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->mu16_Flags, 0x2u);
  ASSERT_EQ(loaded->mu16_SubMaterialCount, 3u);
  K3D_material_atomic* sub = loaded->po_GetSub(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(loaded->po_GetSub(2), sub) << "one shared entry";
  EXPECT_EQ(loaded->po_GetSub(1), nullptr);
  EXPECT_EQ(sub->u32_GetTemplateCount(), 3u);
  EXPECT_EQ(LOA_u32_GetRefCount(sub), 2u);
  loaded->AfterLoading();
  EXPECT_EQ(loaded->u32_ComputeRenderMask(), 0x10Eu);
  EXPECT_EQ(loaded->po_GetElementSub(0, 1, nullptr), K3D_material::spo_GetDefaultSub());
  loaded->Destroy();
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
  big->Destroy();
  delete big;
  LOA_Destroy();
}

}  // namespace

namespace {

// The material list, field by field: u32 ignored, two counts, records of a
// 64-byte name and a u32 value; sub-materials with flag 0x2000 take the
// value of their index after loading, an index past the list keeps theirs.
TEST_F(SubMaterial, MaterialListValues) {
  rec::Writer w;
  w.U32(0).U32(2).U32(1);
  for (u32 value : {0x11u, 0x22u, 0x33u}) {
    ClassName(w, "name");
    w.U32(value);
  }
  std::vector<u8> bytes = w.take();
  rec::MaterialListRecord r;
  r.first = {{"name", 0x11}, {"name", 0x22}};
  r.second = {{"name", 0x33}};
  rec::Writer tool;
  rec::WriteMaterialList(tool, r);
  EXPECT_EQ(tool.bytes(), bytes) << "the tool's writer";
  {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_TRUE(K3D_MaterialList_b_LoadFromBuffer(reinterpret_cast<char*>(bytes.data()), 0x6000));
  }
  ASSERT_EQ(K3D_MaterialList_u32_GetCount(), 2u);
  struct Case {
    u16 flags;
    u32 index;
    u32 value;
  } cases[] = {{0x2000, 1, 0x22}, {0x2000, 2, 0x77}, {0x0000, 0, 0x77}};
  for (const Case& c : cases) {
    K3D_material_atomic sub;
    sub.mu16_Flags = c.flags;
    sub.mu32_ListIndex = c.index;
    sub.mu32_ListValue = 0x77;
    sub.AfterLoading();
    EXPECT_EQ(sub.mu32_ListValue, c.value) << c.index;
  }
  // Counts past the entry: refused, naming the key, the lists empty.
  bytes.resize(12 + 68 * 2);
  {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_FALSE(K3D_MaterialList_b_LoadFromBuffer(reinterpret_cast<char*>(bytes.data()), 0x6000));
  }
  EXPECT_EQ(K3D_MaterialList_u32_GetCount(), 0u);
  ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"$k6000: record counts run past the entry"}));
  K3D_MaterialList_Destroy();
}

}  // namespace

namespace {

// A template keeping the last integer variable it was given.
class VarTemplate : public K3D_material_template {
 public:
  explicit VarTemplate(i32 v) : mi32_Value(v) {}
  const char* pstr_GetClassName() const override { return "VarTemplate"; }
  i32 i32_GetVarInt(u32 var) override { return var == 7 ? mi32_Value : -1; }
  void SetVarInt(u32 var, u32 v) override {
    if (var == 7) mi32_Value = static_cast<i32>(v);
  }
  i32 mi32_Value;
};

// Getters clamp the template index and answer -1 without templates;
// setters reach one template, the last for an index past it, or all.
TEST_F(SubMaterial, TypedVariablesReachTheChosenTemplates) {
  K3D_material_atomic empty;
  EXPECT_EQ(empty.i32_GetVarInt(0, 7), -1);
  EXPECT_EQ(empty.f32_GetVarFloat(0, 7), -1.0f);
  K3D_material_atomic sub;
  sub.mo_Templates.push_back(std::make_unique<VarTemplate>(1));
  sub.mo_Templates.push_back(std::make_unique<VarTemplate>(2));
  EXPECT_EQ(sub.i32_GetVarInt(5, 7), 2);
  EXPECT_EQ(sub.f32_GetVarFloat(0, 7), -1.0f) << "the base answer";
  sub.SetVarInt(9, 7, 20);
  EXPECT_EQ(sub.i32_GetVarInt(0, 7), 1);
  EXPECT_EQ(sub.i32_GetVarInt(1, 7), 20);
  sub.SetVarInt(0xFFFFFFFF, 7, 30);
  EXPECT_EQ(sub.i32_GetVarInt(0, 7), 30);
  EXPECT_EQ(sub.i32_GetVarInt(1, 7), 30);
}

}  // namespace
