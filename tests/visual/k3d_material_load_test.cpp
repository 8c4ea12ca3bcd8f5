// The stored material entry (least reader): a version-3 material written
// field by field with one BasicTex template, and a table of entries that are
// empty or refused, each leaving what was read before and a report naming
// the field.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_material.h"

namespace {

using MaterialLoad = k3dtest::ReportCapture;

// Entry header: flags, marker, version, sub-material count.
void Header(rec::Writer& w, u16 flags, u16 marker, u16 version, u16 count) { w.U16(flags).U16(marker).U16(version).U16(count); }

// Inline sub-material head: value, flags, factor, seed, template count.
void SubHead(rec::Writer& w, u16 flags, u32 seed, u16 templates) {
  w.U32(0x1234).U16(flags).F32(1.0f).U32(seed).U16(templates);
}

void ClassName(rec::Writer& w, const std::string& name) {
  std::vector<u8> bytes(64, 0);
  std::memcpy(bytes.data(), name.data(), name.size());
  w.Bytes(bytes);
}

// BasicTex data: mode, texture key, colour (0xAABBGGRR).
void BasicTex(rec::Writer& w, u32 mode, u32 colour) { w.U32(mode).U32(0).U32(colour); }

void Trailer(rec::Writer& w) { w.Bytes(std::vector<u8>(64, 0xEE)); }

struct Loaded {
  K3D_material material;
  char* end = nullptr;
};

void LoadInto(Loaded& out, std::vector<u8>& bytes) {
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  out.end = out.material.pc_LoadFromBuffer(reinterpret_cast<char*>(bytes.data()), 0x4D00);
}

TEST_F(MaterialLoad, MaterialWithBasicTexTemplatesLoadsFieldByField) {
  rec::Writer w;
  Header(w, 0x0007, 0xFFFF, 3, 2);
  // Sub-material 0: one opaque template; sub-material 1: a transparent one
  // (half-transparent red) under the silhouette flag.
  SubHead(w, 0x0080, 0x0004, 1);
  ClassName(w, "K3D_material_BasicTex");
  BasicTex(w, 0, 0xFFFFFFFF);
  Trailer(w);
  SubHead(w, 0x8000, 0x0000, 1);
  ClassName(w, "K3D_material_BasicTex");
  BasicTex(w, 1, 0x800000FF);
  Trailer(w);
  std::vector<u8> bytes = w.take();
  Loaded l;
  LoadInto(l, bytes);
  ASSERT_EQ(l.end, reinterpret_cast<char*>(bytes.data() + bytes.size()));
  K3D_material& m = l.material;
  EXPECT_EQ(m.mu16_Flags, 0x0006u) << "bit 0 cleared as read";
  ASSERT_EQ(m.mu16_SubMaterialCount, 2u);
  K3D_material_atomic* s0 = m.po_GetSubMin(0);
  K3D_material_atomic* s1 = m.po_GetSubMin(1);
  EXPECT_EQ(s0->mu16_Flags, 0x80u);
  ASSERT_EQ(s0->u32_GetTemplateCount(), 1u);
  auto* t0 = static_cast<K3D_material_BasicTex*>(s0->po_GetTemplate(0));
  EXPECT_STREQ(t0->pstr_GetClassName(), "K3D_material_BasicTex");
  EXPECT_EQ(t0->mu32_Mode, K3D_material_BasicTex::kOpaque);
  EXPECT_EQ(t0->mpo_Texture, nullptr);
  auto* t1 = static_cast<K3D_material_BasicTex*>(s1->po_GetTemplate(0));
  EXPECT_EQ(t1->mu32_Mode, K3D_material_BasicTex::kTransparent);
  EXPECT_FLOAT_EQ(t1->maf32_Colour[0], 1.0f);
  EXPECT_FLOAT_EQ(t1->maf32_Colour[2], 0.0f);
  EXPECT_NEAR(t1->maf32_Colour[3], 128.0f / 255.0f, 1e-6f);
  // The masks wait for the first after-loading.
  EXPECT_EQ(s0->mu32_RenderMask, 0u);
  EXPECT_EQ(s1->mu32_RenderMask, 0u);
  m.AfterLoading();
  EXPECT_EQ(m.mu16_Flags & 1u, 1u);
  // Template mask with the seed's carried bit 0x4.
  EXPECT_EQ(s0->mu32_RenderMask, 0x2004u);
  // Transparent (0x8) under the silhouette flag: no opaque bit to swap,
  // the silhouette bit added.
  EXPECT_EQ(s1->mu32_RenderMask, 0x108u);
  EXPECT_EQ(m.u32_ComputeRenderMask(), 0x210Cu);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
}

TEST_F(MaterialLoad, EmptyAndRefusedMaterials) {
  struct Case {
    const char* name;
    void (*write)(rec::Writer&);
    u32 subs;        // sub-materials kept
    const char* report;  // in the report, or null for none
  } cases[] = {
      {"marker 0xFFFE", [](rec::Writer& w) { Header(w, 0, 0xFFFE, 3, 0); }, 0, nullptr},
      {"version 2", [](rec::Writer& w) { Header(w, 0, 0xFFFF, 2, 0); }, 0, nullptr},
      {"version 5", [](rec::Writer& w) { Header(w, 0, 0xFFFF, 5, 0); }, 0, "FAT0014: Can't load Material info"},
      {"version 4 keys past the entry", [](rec::Writer& w) { Header(w, 0, 0xFFFF, 4, 3), w.U32(0x99); }, 0, "sub-material count"},
      {"count past the entry", [](rec::Writer& w) { Header(w, 0, 0xFFFF, 3, 500); }, 0, "sub-material count"},
      {"template count past the entry",
       [](rec::Writer& w) {
         Header(w, 0, 0xFFFF, 3, 1);
         SubHead(w, 0, 0, 0xFFFF);
         Trailer(w);
       },
       1, "template count"},
      {"unknown kind after a good sub-material",
       [](rec::Writer& w) {
         Header(w, 0, 0xFFFF, 3, 3);
         SubHead(w, 0, 0, 1);
         ClassName(w, "K3D_material_BasicTex");
         BasicTex(w, 0, 0);
         Trailer(w);
         SubHead(w, 0, 0, 1);
         ClassName(w, "k3d_material_basictex");  // case differs
         BasicTex(w, 0, 0);
         Trailer(w);
         Trailer(w);
       },
       2, "names no kind"},
      {"mode 2",
       [](rec::Writer& w) {
         Header(w, 0, 0xFFFF, 3, 1);
         SubHead(w, 0, 0, 1);
         ClassName(w, "K3D_material_BasicTex");
         BasicTex(w, 2, 0);
         Trailer(w);
       },
       1, "mode 2"},
      {"kind data cut short",
       [](rec::Writer& w) {
         Header(w, 0, 0xFFFF, 3, 1);
         SubHead(w, 0, 0, 1);
         ClassName(w, "K3D_material_BasicTex");
         w.U32(0);
         w.Bytes(std::vector<u8>(60, 0));  // the trailer one short of the data
       },
       1, "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k3dtest::gCapturedReports.clear();
    rec::Writer w;
    c.write(w);
    std::vector<u8> bytes = w.take();
    Loaded l;
    LoadInto(l, bytes);
    EXPECT_EQ(l.end, nullptr);
    EXPECT_EQ(l.material.mu16_SubMaterialCount, c.subs);
    if (c.report == nullptr) {
      EXPECT_TRUE(k3dtest::gCapturedReports.empty());
      continue;
    }
    ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {c.report}));
    if (std::strstr(c.report, "FAT") == nullptr) {
      EXPECT_NE(k3dtest::gCapturedReports[0].find("4d00"), std::string::npos) << k3dtest::gCapturedReports[0];
    }
  }
}

}  // namespace
