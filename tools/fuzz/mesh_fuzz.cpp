// libFuzzer target: visual entries (the header and the mesh chunk), the
// sharp-shadow and symmetry records of visual instances, the level-of-detail
// resource and the group-selection block, over a bounded copy of the input.
// The first byte picks the reader: with bit 0x80 the sharp-shadow record, or
// with 0x80 and 0x20 the symmetry record; with bits
// 0x60 both the group-selection block, with 0x40 alone the level-of-detail
// resource; else a visual entry. Blocks and entries take the form
// 1 + byte % 3 (1 bigfile entry, 2 and 3 the pre-built load streams). A mesh
// read is cast through twice, then gets its proximity tables, a dynamic cut
// and its basic normals; its geometry-modifier chain is copied, told the
// loading is over and applied to its points on a display without a device.
// A vertex-buffer manager without device objects takes the stored vertex
// buffers and index-buffer sets.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/math_all.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_visual_sharp_shadow.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_lod.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

void Quiet(const char*) {}

void Setup() {
  static const bool done = [] {
    auto* m = new K3D_VertexBufferManager_G1_G0PC;
    m->CreateVertexBuffers();
    K3D_gpo_VBManager = m;
    CFG_SetReportFunction(&Quiet);
    MTH_Init();
    GOM::RegisterAll();
    new K3D_S;  // the display modifiers draw into (K3D_gpo_Display)
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Setup();
  std::vector<u8> bytes(data + 1, data + size);
  u8* cursor = bytes.data();
  if ((data[0] & 0xA0) == 0xA0) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    K3D_SymmetryData symmetry;
    char* c = reinterpret_cast<char*>(bytes.data());
    const u32 ok = symmetry.Load(&c, 0x1234);
    if (ok != 0 && (bytes.size() < 8 || c != reinterpret_cast<char*>(bytes.data()) + 8 ||
                    !std::isfinite(symmetry.f32_PlaneHeight)))
      __builtin_trap();
    if (ok == 0 && (symmetry.u32_Enabled != 0 || symmetry.f32_PlaneHeight != 0.0f)) __builtin_trap();
    return 0;
  }
  if (data[0] & 0x80) {
    K3D_SharpShadowInstanceData shadow;
    const u32 ok = shadow.Load(cursor, static_cast<u32>(bytes.size()));
    if (ok ? (cursor < bytes.data() || cursor > bytes.data() + bytes.size()) : cursor != nullptr) __builtin_trap();
    return 0;
  }
  if ((data[0] & 0x60) == 0x60) {
    const u8* end = bytes.data() + bytes.size();
    const u8* after = K3D_geometric::LoadGrpSel(bytes.data(), end, 1 + data[0] % 3);
    if (after != nullptr && (after < bytes.data() || after > end)) __builtin_trap();
    return 0;
  }
  if (data[0] & 0x40) {
    K3D_lod lod;
    const u8* after = lod.pu32_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 0x1234);
    if (after != nullptr && (after < bytes.data() || after > bytes.data() + bytes.size())) __builtin_trap();
    // The queued level references name this lod's fields: dropped with it.
    LOA_Reset();
    return 0;
  }
  K3D_geometric* mesh = K3D_visual::po_LoadVisualFromBuffer(cursor, static_cast<u32>(bytes.size()), 0x1234,
                                                            1 + data[0] % 3);
  if (cursor < bytes.data() || cursor > bytes.data() + bytes.size()) __builtin_trap();
  // Casts through what was loaded (the stored octree when it was kept).
  if (mesh != nullptr) {
    const MTH_tt_Vector3 origins[2] = {{0.3f, 0.6f, 10.0f}, {-5.0f, -4.0f, -3.0f}};
    const MTH_tt_Vector3 directions[2] = {{0.0f, 0.0f, -1.0f}, {0.57735f, 0.57735f, 0.57735f}};
    for (u32 i = 0; i < 2; ++i) {
      ViD_tt_RayCast record{};
      record.f32_Length = 100.0f;
      record.u32_QueryFlags = ViD_kRayCastBackFaces;
      i32 element = -1, triangle = -1, hintElement = 0, hintTriangle = 0;
      mesh->b_RayCast(nullptr, &origins[i], &directions[i], &record, &element, &triangle, &hintElement,
                      &hintTriangle, nullptr, nullptr);
    }
    // What the mesh derives from its triangles and light points.
    mesh->ProximityComputeFast();
    if (mesh->u32_GetElementCount() > 0 && mesh->mo_Elements[0].u32_GetTriangleCount() > 0) {
      mesh->DynCutSet(0, MTH_tt_Vector3{0.5f, 0.5f, 0.0f}, MTH_tt_Vector3{0.4f, 0.4f, 1.0f}, 0, 0);
      mesh->DynCutCompute(0, nullptr, nullptr);
    }
    const u32 points = mesh->mo_Points.u32_GetCount();
    std::vector<MTH_tt_Vector3> normals(std::max<size_t>(points, mesh->mo_Normals.size()) + 1);
    if (points > 0) mesh->ComputeBasicNormals(mesh->mo_Points.p_GetValAt(0), normals.data());
    // The modifier chain: copied, after loading, applied at every level.
    delete K3D_geometric::po_Duplicate(mesh);
    mesh->AfterLoading(nullptr);
    K3D_S* d = K3D_gpo_Display;
    auto* skin = static_cast<GOM_skin*>(mesh->po_GetGOM(GOM_skin::kType, 0));
    for (u8 level = 0; level < GOM_skin::kLevels; ++level) {
      if (skin != nullptr) skin->SelectLOD(level);
      d->DrawInfosMaskAnd(0xF3F9F7E3 & ~0x1800000u);
      d->mpo_CurrentGeometric = mesh;
      d->mu32_CurrentPointCount = points;
      d->mpt_CurrentPoints = points > 0 ? mesh->mo_Points.p_GetValAt(0) : nullptr;
      d->mu32_CurrentNormalCount = static_cast<u32>(mesh->mo_Normals.size());
      d->mpt_CurrentNormals = mesh->mo_Normals.empty() ? nullptr : mesh->mo_Normals.data();
      d->mu32_CurrentLightPointCount = static_cast<u32>(mesh->mo_LightPoints.size());
      d->mpt_CurrentLightPoints = mesh->mo_LightPoints.empty() ? nullptr : mesh->mo_LightPoints.data();
      mesh->ApplyGeometryModifiers(0);
      if (skin == nullptr) break;
    }
  }
  delete mesh;
  // Curve references a sinus queued name fields of the mesh just deleted.
  LOA_Reset();
  return 0;
}
