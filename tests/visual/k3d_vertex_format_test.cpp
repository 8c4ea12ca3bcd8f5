// Vertex formats: offsets, strides and the four declarations a flag word
// builds, sharing through the manager, the half-float reorder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visual/geometry/k3d_vertex_format.h"

namespace {

struct El {
  u32 stream, offset;
  u8 type, usage, index;
  bool operator==(const El&) const = default;
};

std::vector<El> Elements(const K3D_VertexFormat_G1_G0PC& f, u32 declaration) {
  const GRD_StreamDecl& d = f.mao_Declarations[declaration];
  std::vector<El> out;
  // The built list ends with the end element.
  for (u32 i = 0; i + 1 < d.u32_GetAttributeCount(); ++i) {
    const GRD_StreamAttribute& a = d.pt_GetAttributes()[i];
    out.push_back({a.u16_Stream, a.u16_Offset, a.u8_Type, a.u8_Usage, a.u8_UsageIndex});
  }
  return out;
}

using namespace gfx::DeclType;
using namespace gfx::DeclUsage;

TEST(K3DVertexFormat, OffsetsStridesAndDeclarationsFollowTheFlagWord) {
  K3D_VertexFormatManager_S manager;
  // Particles: position, texture coordinates 0, colour 0, normal.
  auto* f = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x1B));
  EXPECT_EQ(f->mu8_PosOffset, 0);
  EXPECT_EQ(f->mu8_UV0Offset, 12);
  EXPECT_EQ(f->mu8_ColorOffset, 20);
  EXPECT_EQ(f->mu8_NormalOffset, 24);
  EXPECT_EQ(f->mu8_MainStride, 28);
  EXPECT_EQ(f->mau32_Strides[0], 28u);
  EXPECT_EQ(Elements(*f, 0), (std::vector<El>{{0, 0, Float3, Position, 0},
                                              {0, 12, Float2, TexCoord, 0},
                                              {0, 20, UByte4N, Color, 0},
                                              {0, 24, UByte4N, Normal, 0}}));

  // Half-float texture coordinates take 4 bytes.
  auto* c = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x81B));
  EXPECT_EQ(c->mu8_ColorOffset, 16);
  EXPECT_EQ(c->mu8_NormalOffset, 20);
  EXPECT_EQ(c->mu8_MainStride, 24);
  EXPECT_EQ(Elements(*c, 0)[1], (El{0, 12, Float16_2, TexCoord, 0}));

  // Deformed positions: the main stream keeps the 12 bytes, the element
  // comes from stream 1 in every declaration.
  auto* d = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x100001));
  EXPECT_EQ(d->mau32_Strides[0], 12u);
  EXPECT_EQ(d->mau32_Strides[1], 12u);
  for (u32 i = 0; i < K3D_kVertexFormatDeclarations; ++i)
    EXPECT_EQ(Elements(*d, i), (std::vector<El>{{1, 0, Float3, Position, 0}})) << "declaration " << i;

  // The vertex-index stream comes first.
  auto* v = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x20001));
  EXPECT_EQ(v->mau32_Strides[0], 4u);
  EXPECT_EQ(v->mau32_Strides[1], 12u);
  EXPECT_EQ(Elements(*v, 0), (std::vector<El>{{0, 0, Short2, TexCoord, 4}, {1, 0, Float3, Position, 0}}));

  // Declaration 1 of a mesh with colour and normal keeps position and
  // texture coordinates 0 only.
  auto* m = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x81F));
  EXPECT_EQ(Elements(*m, 1), (std::vector<El>{{0, 0, Float3, Position, 0}, {0, 12, Float16_2, TexCoord, 0}}));

  // Dynamic colour 1 stream: declaration 2 has it, declaration 1 neither
  // colour stream; the stream number is used either way.
  auto* dc = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x1000000 | 0x800000 | 0x1));
  EXPECT_EQ(Elements(*dc, 2), (std::vector<El>{{0, 0, Float3, Position, 0}, {2, 0, UByte4N, Color, 1}}));
  EXPECT_EQ(Elements(*dc, 1), (std::vector<El>{{0, 0, Float3, Position, 0}}));
  EXPECT_EQ(dc->mau32_Strides[1], 4u);
  EXPECT_EQ(dc->mau32_Strides[2], 4u);

  // The instance stream's colour takes index 2 beside an RLI colour stream.
  auto* ic = static_cast<K3D_VertexFormat_G1_G0PC*>(manager.GetVertexFormat(0x41001));
  const std::vector<El> all = Elements(*ic, 0);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1], (El{1, 0, UByte4N, Color, 0}));
  EXPECT_EQ(all[5], (El{2, 48, UByte4N, Color, 2}));
  EXPECT_EQ(all[6], (El{2, 52, Float3, TexCoord, 7}));
  EXPECT_EQ(ic->mau32_Strides[2], 64u);

  for (K3D_VertexFormat* format : {static_cast<K3D_VertexFormat*>(f), static_cast<K3D_VertexFormat*>(c),
                                   static_cast<K3D_VertexFormat*>(d), static_cast<K3D_VertexFormat*>(v),
                                   static_cast<K3D_VertexFormat*>(m), static_cast<K3D_VertexFormat*>(dc),
                                   static_cast<K3D_VertexFormat*>(ic)})
    manager.ReleaseVertexFormat(format);
  EXPECT_EQ(manager.u32_GetFormatCount(), 0u);
}

TEST(K3DVertexFormat, FormatsAreSharedAndCountedThroughTheManager) {
  K3D_VertexFormatManager_S manager;
  K3D_VertexFormat* a = manager.GetVertexFormat(0x1B);
  K3D_VertexFormat* b = manager.GetVertexFormat(0x1B);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->mu16_UseCount, 2);
  // Flags of one bucket chain apart: (1 - f) * 3 mod 32 repeats every 32.
  K3D_VertexFormat* sameBucket = manager.GetVertexFormat(0x1B + 32);
  ASSERT_EQ(K3D_VertexFormatManager::u32_Bucket(0x1B), K3D_VertexFormatManager::u32_Bucket(0x1B + 32));
  EXPECT_NE(sameBucket, a);
  manager.ReleaseVertexFormat(a);
  EXPECT_EQ(manager.u32_GetFormatCount(), 2u);
  manager.ReleaseVertexFormat(b);
  EXPECT_EQ(manager.u32_GetFormatCount(), 1u);
  EXPECT_EQ(manager.GetVertexFormat(0x1B + 32), sameBucket);  // still reachable after the unlink
  manager.ReleaseVertexFormat(nullptr);

  // Slots: the same flags keep the format; others swap it.
  K3D_VertexFormat* slot = nullptr;
  manager.SetVertexFormat(&slot, 0x3u);
  K3D_VertexFormat* first = slot;
  manager.SetVertexFormat(&slot, 0x3u);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(first->mu16_UseCount, 1);
  manager.SetVertexFormat(&slot, sameBucket);
  EXPECT_EQ(sameBucket->mu16_UseCount, 3);
  manager.SetVertexFormat(&slot, static_cast<K3D_VertexFormat*>(nullptr));
  EXPECT_EQ(sameBucket->mu16_UseCount, 2);
  // Destruction deletes what is left whatever its count.
}

TEST(K3DVertexFormat, SizesPackingAndHalfFloatReorder) {
  EXPECT_EQ(K3D_VertexFormat::ux_GetSize(0x1B), 12u + 8 + 4 + 12);
  EXPECT_EQ(K3D_VertexFormat::ux_GetSize(0x81B), 12u + 4 + 4 + 4);
  EXPECT_EQ(K3D_VertexFormat::ux_GetSize(0x40000000 | 0x80000), 84u);
  EXPECT_EQ(K3D_u32_PackUnitVector(1.0f, -1.0f, 0.0f), 0x7F00FFu);

  K3D_VertexFormatManager_S manager;
  // Position, both texture coordinates in halves: 12 + 4 + 4 = 20 bytes.
  K3D_VertexFormat* f = manager.GetVertexFormat(0x807);
  u8 vertices[40];
  for (u32 i = 0; i < sizeof vertices; ++i) vertices[i] = static_cast<u8>(i);
  f->BigEndianReorderMeshVertices(vertices, sizeof vertices);
  for (u32 v = 0; v < 2; ++v) {
    const u8* p = vertices + v * 20;
    const u8 b = static_cast<u8>(v * 20);
    EXPECT_EQ(p[0], b);  // position untouched
    const u8 uv0[4] = {static_cast<u8>(b + 14), static_cast<u8>(b + 15), static_cast<u8>(b + 12), static_cast<u8>(b + 13)};
    const u8 uv1[4] = {static_cast<u8>(b + 18), static_cast<u8>(b + 19), static_cast<u8>(b + 16), static_cast<u8>(b + 17)};
    EXPECT_EQ(std::vector<u8>(p + 12, p + 16), std::vector<u8>(uv0, uv0 + 4));
    EXPECT_EQ(std::vector<u8>(p + 16, p + 20), std::vector<u8>(uv1, uv1 + 4));
  }
  // Second coordinates without first ones: left as they are.
  K3D_VertexFormat* g = manager.GetVertexFormat(0x805);
  u8 other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  g->BigEndianReorderMeshVertices(other, sizeof other);
  EXPECT_EQ(other[12], 13);
}

}  // namespace
