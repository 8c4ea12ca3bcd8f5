// What the mesh-drawing and pass tests share: meshes made in code with their
// device data (one device vertex per point, position and half-float texture
// coordinates, vertex format 0x803), materials of recording or textured
// templates, visual instances placed by a translation, and lists of them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_all.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_visual_instance.h"

namespace drawtest {

// A half float of a value that has one (the texture coordinates here are
// multiples of 1/8 in [0, 1]).
inline u16 u16_Half(f32 value) {
  u32 bits = 0;
  std::memcpy(&bits, &value, 4);
  if ((bits & 0x7FFFFFFFu) == 0) return static_cast<u16>(bits >> 16);
  const u32 sign = (bits >> 16) & 0x8000u;
  const i32 exponent = static_cast<i32>((bits >> 23) & 0xFF) - 127 + 15;
  return static_cast<u16>(sign | static_cast<u32>(exponent) << 10 | ((bits >> 13) & 0x3FFu));
}

struct MeshElementDesc {
  std::vector<u16> indices;  // three per triangle
  u16 material = 0;
};

// A mesh of those points (texture coordinates one per point, or none) and
// elements, with a static vertex buffer and an index-buffer set (sorted when
// asked) made through the display's vertex-buffer manager.
inline K3D_geometric* po_MakeMesh(const std::vector<MTH_tt_Vector3>& points, const std::vector<K3D_geometric_tt_UV_>& uvs,
                                  const std::vector<MeshElementDesc>& elements, bool sorted = false) {
  auto* mesh = new K3D_geometric(nullptr);
  for (const MTH_tt_Vector3& p : points) mesh->b_AddPoint(p);
  // Without coordinates given every point takes (0, 0): the device data
  // always holds them (format 0x803).
  mesh->mo_UVs = uvs.empty() ? std::vector<K3D_geometric_tt_UV_>(points.size(), K3D_geometric_tt_UV_{0.0f, 0.0f}) : uvs;
  std::vector<u16> all;
  for (const MeshElementDesc& e : elements) {
    std::vector<u32> wide(e.indices.begin(), e.indices.end());
    mesh->b_AddElement(wide.data(), static_cast<u32>(wide.size() / 3), e.material);
    all.insert(all.end(), e.indices.begin(), e.indices.end());
  }
  const u32 vertices = static_cast<u32>(points.size());
  constexpr u32 kStride = 16;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  mesh->mpo_StaticVB = manager->CreateStatic(vertices * kStride, 0);
  void* out = nullptr;
  EXPECT_EQ(manager->LockStatic(mesh->mpo_StaticVB, &out, 0), 1u);
  for (u32 i = 0; i < vertices; ++i) {
    u8* v = static_cast<u8*>(out) + i * kStride;
    std::memcpy(v, &points[i], 12);
    const K3D_geometric_tt_UV_ uv = i < uvs.size() ? uvs[i] : K3D_geometric_tt_UV_{0.0f, 0.0f};
    const u16 half[2] = {u16_Half(uv.f32_U), u16_Half(uv.f32_V)};
    std::memcpy(v + 12, half, 4);
  }
  manager->UnlockStatic(mesh->mpo_StaticVB);
  const u32 count = static_cast<u32>(elements.size());
  K3D_IndexBufferSet* set = sorted ? static_cast<K3D_IndexBufferSet*>(new K3D_SortedIndexBufferSet(count))
                                   : new K3D_IndexBufferSet(count, 1, K3D_kTopologyIndexedList);
  set->AddIndexBuffer(0, static_cast<u32>(all.size()), 2, K3D_kTopologyIndexedList, 0);
  set->FillIndexBuffer(0, all.data(), vertices);
  u32 first = 0;
  for (u32 e = 0; e < count; ++e) {
    K3D_IndexBufferElementParam param;
    param.mi32_ElementWord = elements[e].material;
    param.mu16_FirstIndex = static_cast<u16>(first);
    param.mu16_IndexCount = static_cast<u16>(elements[e].indices.size());
    set->SetIBElementParam(e, param);
    first += param.mu16_IndexCount;
  }
  mesh->mpo_IBSet = set;
  for (u32 i = 0; i < vertices; ++i) mesh->mao_VertexSources[0].push_back(static_cast<u16>(i));
  return mesh;
}

// A square of side 2 x half facing -y (towards the default camera), centred
// on the origin, texture coordinates over [0, 1]; one element of material
// `material`.
inline K3D_geometric* po_MakeQuad(f32 half, u16 material, bool sorted = false) {
  return po_MakeMesh({{-half, 0.0f, -half}, {half, 0.0f, -half}, {half, 0.0f, half}, {-half, 0.0f, half}},
                     {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}}, {{{0, 1, 2, 0, 2, 3}, material}}, sorted);
}

// A cube of half size `half` with four vertices per face, the faces in the
// order -x, +x, -y, +y, -z, +z; the vertices of face f take the texture
// coordinates uv(f). With `outward` every face turns counter-clockwise seen
// from outside; else all keep the positive faces' order. One element of
// material 0.
template <class UV>
K3D_geometric* po_MakeFaceCube(f32 half, UV uv, bool outward) {
  std::vector<MTH_tt_Vector3> points;
  std::vector<K3D_geometric_tt_UV_> uvs;
  std::vector<u16> indices;
  u32 face = 0;
  for (u32 axis = 0; axis < 3; ++axis)
    for (const f32 sign : {-1.0f, 1.0f}) {
      const u32 u = (axis + 1) % 3, v = (axis + 2) % 3;
      const u16 base = static_cast<u16>(points.size());
      const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        f32 p[3];
        p[axis] = half * sign;
        p[u] = half * c[0];
        p[v] = half * c[1];
        points.push_back({p[0], p[1], p[2]});
        uvs.push_back(uv(face));
      }
      const u16 order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
      for (const u16 i : order[outward && sign < 0.0f ? 0 : 1]) indices.push_back(static_cast<u16>(base + i));
      ++face;
    }
  return po_MakeMesh(points, uvs, {{indices, 0}});
}

// A template that records its applies and restores under its name.
class RecordingTemplate : public K3D_material_template {
 public:
  RecordingTemplate(std::vector<std::string>* log, std::string name, u32 mask) : mpo_Log(log), mo_Name(std::move(name)) {
    mu32_RenderMask = mask;
  }
  void Apply() override { mpo_Log->push_back("apply " + mo_Name); }
  void Restore() override { mpo_Log->push_back("restore " + mo_Name); }
  const char* pstr_GetClassName() const override { return "RecordingTemplate"; }
  std::vector<std::string>* mpo_Log;
  std::string mo_Name;
};

// A material owning its sub-materials (one per entry), each with the
// templates the test adds.
struct OwnedMaterial {
  explicit OwnedMaterial(u32 subMaterials) {
    for (u32 i = 0; i < subMaterials; ++i) mo_Subs.push_back(std::make_unique<K3D_material_atomic>());
    for (auto& s : mo_Subs) mo_Pointers.push_back(s.get());
    mo_Material.mu16_SubMaterialCount = static_cast<u16>(subMaterials);
    mo_Material.mapo_SubMaterials = mo_Pointers.data();
  }
  ~OwnedMaterial() { mo_Material.mapo_SubMaterials = nullptr; }
  K3D_material_atomic& Sub(u32 i) { return *mo_Subs[i]; }
  // Adds the template; the sub-material's render mask takes its bits.
  template <class T>
  T* Add(u32 sub, std::unique_ptr<T> t) {
    T* raw = t.get();
    mo_Subs[sub]->mu32_RenderMask |= t->mu32_RenderMask;
    mo_Subs[sub]->mo_Templates.push_back(std::move(t));
    return raw;
  }
  std::vector<std::unique_ptr<K3D_material_atomic>> mo_Subs;
  std::vector<K3D_material_atomic*> mo_Pointers;
  K3D_material mo_Material;
};

// A visual instance of the mesh with the material at that position, its
// internal draw mask the default one (no material: bit 0x40000000).
inline std::unique_ptr<K3D_VisualInstance> MakeInstance(K3D_geometric* mesh, K3D_material* material,
                                                        const MTH_tt_Vector3& position) {
  auto instance = std::make_unique<K3D_VisualInstance>();
  instance->mpo_Visual = instance->mpo_CurrentVisual = mesh;
  instance->mpo_Material = material;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = position;
  instance->mst_Matrix = m;
  instance->UpdateInternalDrawMask();
  return instance;
}

// A display fixture that keeps the meshes, instances and textures a test
// makes and gives them back before the display goes.
class DrawFixture : public k3dtest::DisplayFixture {
 protected:
  using DisplayFixture::DisplayFixture;
  void SetUp() override {
    DisplayFixture::SetUp();
    ASSERT_EQ(BV_b_InitPools(), 1u);
    K3D_VisualInstance::InitPool(16);
  }
  void TearDown() override {
    mo_Instances.clear();
    for (K3D_geometric* mesh : mo_Meshes) delete mesh;
    mo_Meshes.clear();
    for (K3D_texture& t : mo_Textures) {
      if (t.mpo_DeviceTexture == nullptr) continue;
      GRD_gpo_Driver->ForgetTexture(t.mpo_DeviceTexture);
      t.mpo_DeviceTexture->Release();
      t.mpo_DeviceTexture = nullptr;
    }
    K3D_VisualInstance::ReleasePool();
    DisplayFixture::TearDown();
    BV_ReleasePools();
  }
  K3D_geometric* Keep(K3D_geometric* mesh) {
    mo_Meshes.push_back(mesh);
    return mesh;
  }
  // An instance of the mesh (kept by the fixture) at that position.
  K3D_VisualInstance* Place(K3D_geometric* mesh, K3D_material* material, const MTH_tt_Vector3& at) {
    mo_Instances.push_back(MakeInstance(mesh, material, at));
    return mo_Instances.back().get();
  }
  // A texture of width x 1 texels, given in device order (0xAARRGGBB).
  K3D_texture* Texture(const std::vector<u32>& texels) {
    K3D_texture& t = mo_Textures.emplace_back();
    const u32 width = static_cast<u32>(texels.size());
    t.mu16_Width = static_cast<u16>(width);
    t.mu16_Height = 1;
    t.mpo_DeviceTexture = GRD_po_CreateTexture(width, 1, 0, 1, GRD_kTexture_DeviceTexture);
    GRD_tt_TextureLockInfo lock(0, 0, 0);
    EXPECT_NE(t.mpo_DeviceTexture, nullptr);
    if (t.mpo_DeviceTexture != nullptr && t.mpo_DeviceTexture->b_Lock(&lock) != 0) {
      std::memcpy(lock.p_Data, texels.data(), width * 4);
      t.mpo_DeviceTexture->Unlock(lock);
    }
    return &t;
  }
  // One frame of one full view over the display's background colour:
  // `prepare` runs after BeforeFrame, then `pass` draws `list` (without a
  // pass the view renders as the engine drives it); the presented picture.
  template <class Prepare>
  gfx::SurfaceImage RenderFrame(K3D_S& d, K3D_renderer* pass, K3D_RenderList* list, Prepare prepare) {
    EXPECT_EQ(d.b_PrepareFrame(0), 1u);
    d.Render_BeginScene();
    d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    d.BeforeFrame();
    prepare();
    if (pass != nullptr) {
      d.PrepareClassicRendering(1);
      pass->Render(list);
    } else {
      d.RenderViewport(1);
    }
    d.AfterFrame();
    d.Render_EndScene();
    d.Render_Flip();
    return Presented();
  }
  gfx::SurfaceImage RenderFrame(K3D_S& d, K3D_renderer* pass = nullptr, K3D_RenderList* list = nullptr) {
    return RenderFrame(d, pass, list, [] {});
  }

  std::vector<K3D_geometric*> mo_Meshes;
  std::vector<std::unique_ptr<K3D_VisualInstance>> mo_Instances;
  std::list<K3D_texture> mo_Textures;
};

// Device colour a over b with a's alpha, channel by channel.
inline u32 u32_Over(u32 a, u32 b) {
  const f32 alpha = static_cast<f32>(a >> 24) / 255.0f;
  u32 out = 0;
  for (u32 shift = 0; shift < 24; shift += 8) {
    const f32 v =
        static_cast<f32>((a >> shift) & 0xFFu) * alpha + static_cast<f32>((b >> shift) & 0xFFu) * (1.0f - alpha);
    out |= static_cast<u32>(std::lround(v)) << shift;
  }
  return out;
}

// Whether the colours' channels differ by at most the tolerance.
inline bool b_Near(u32 a, u32 b, u32 tolerance) {
  for (u32 shift = 0; shift < 24; shift += 8) {
    const i32 d = static_cast<i32>((a >> shift) & 0xFFu) - static_cast<i32>((b >> shift) & 0xFFu);
    if (static_cast<u32>(d < 0 ? -d : d) > tolerance) return false;
  }
  return true;
}

// A transform turned 30 degrees about z and 20 about x, 6 units ahead of
// the default camera (along y).
inline MTH_tt_TrMatrix TurnedAhead() {
  const f32 a = 0.5235988f, b = 0.3490659f;
  MTH_tt_Matrix44 rz{}, rx{};
  rz.m00 = std::cos(a), rz.m01 = std::sin(a), rz.m10 = -std::sin(a), rz.m11 = std::cos(a), rz.m22 = rz.m33 = 1.0f;
  rx.m00 = 1.0f, rx.m11 = std::cos(b), rx.m12 = std::sin(b), rx.m21 = -std::sin(b), rx.m22 = std::cos(b), rx.m33 = 1.0f;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  MTH_Matrix44Mul(&m.t_Rotation, &rz, &rx);
  m.t_Scaled = m.t_Rotation;
  m.t_Translation = {0.0f, 6.0f, 0.0f};
  return m;
}

}  // namespace drawtest
