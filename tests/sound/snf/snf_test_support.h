// The sound-area tests' fixture: the bank tests' world load fixture with a
// sound library of its own whose instances are probes (the registry holds
// the sound types), the occlusion tables, and a small level: a zone mesh of two
// ground areas side by side (x 0-10 and 10-20, y 0-10, z 0), whose
// triangles carry the area UIDs 1 and 2 on face 0 and 3 and 4 on face 1.
#pragma once

#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "world/world_writers.h"
#include "platform/sys/address32.h"
#include "sound/slib_files.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_test_support.h"
#include "sound/snf_modifier.h"
#include "sound/snk/snk_test_support.h"
#include "sound/zone_writer.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace snftest {

using V3 = MTH_tt_Vector3;
constexpr u32 kMeshKey = 0x0C00D001;
constexpr u32 kRecordKey = 0x0C00D100;

// A ground mesh of quads at height z, x from x0 in steps of `width`, y
// 0-10, quad i's triangles carrying ids (first[i], second[i]); normals up.
inline void Ground(K3D_geometric* mesh, f32 x0, f32 z, const std::vector<u16>& first, const std::vector<u16>& second,
                   f32 width = 10.0f) {
  for (size_t i = 0; i < first.size(); ++i) {
    const f32 a = x0 + width * static_cast<f32>(i);
    const u32 base = static_cast<u32>(4 * i);
    for (const V3& p : {V3{a, 0, z}, V3{a + width, 0, z}, V3{a + width, 10, z}, V3{a, 10, z}})
      ASSERT_EQ(mesh->b_AddPoint(p), 1u);
    const u32 indices[] = {base, base + 1, base + 2, base, base + 2, base + 3};
    ASSERT_EQ(mesh->b_AddElement(indices, 2, -1), 1u);
    for (u32 t = 0; t < 2; ++t) ASSERT_EQ(mesh->b_SetGMatID(static_cast<u32>(i), t, first[i], second[i]), 1u);
  }
}

// A doorway bind between x = 9 and x = 11 (side A toward x < 9, side B
// toward x > 11) with bands 2 wide on both sides: progression 0 at x = 7,
// 0.5 from 9 to 11, 1 at 13.
inline zonetool::SlotValues Doorway(u32 flags = 0) {
  zonetool::SlotValues slot;
  slot.kind = 2;
  slot.points = {{9, 0, 0}, {9, 10, 0}, {11, 0, 0}, {11, 10, 0}};
  slot.widths = {2, 2, 2, 2};
  slot.angles = {0, 0, 0, 0};
  slot.flags = flags;
  slot.box = {{7, 0, -1}, {13, 10, 3}, {10, 5, 1}};
  return slot;
}

// A segment bind around (2-4, 5, 1) whose box lies below the ground.
inline zonetool::SlotValues Cellar() {
  zonetool::SlotValues slot;
  slot.kind = 5;
  slot.points = {{2, 5, 1}, {4, 5, 1}, {0, 5, 1}, {6, 5, 1}};
  slot.widths = {1};
  slot.box = {{1, 4, -5}, {5, 6, -1}, {3, 5, -3}};
  return slot;
}

// The level's record: face 0 with areas 1 and 2, the doorway (UID 10) and
// the cellar (UID 11); face 1 with areas 3 and 4 and a panning doorway
// (UID 20).
inline zonetool::SnfValues Level(u32 flags = 0) {
  using zonetool::RecordValues;
  zonetool::SnfValues v;
  v.version = 2;  // bind orders computed after loading
  v.zones.meshKey = kMeshKey;
  zonetool::FaceValues face0;
  face0.binds = {RecordValues{.uid = 11, .slots = {Cellar()}, .links = {1}},
                 RecordValues{.uid = 10, .slots = {Doorway()}, .links = {1, 2}}};
  face0.areas = {RecordValues{.uid = 1, .links = {10, 11}}, RecordValues{.uid = 2, .links = {10}}};
  zonetool::FaceValues face1;
  face1.binds = {RecordValues{.uid = 20, .slots = {Doorway(ZON_kBindPanning)}, .links = {3, 4}}};
  face1.areas = {RecordValues{.uid = 3, .links = {20}}, RecordValues{.uid = 4, .links = {20}}};
  v.zones.faces = {face0, face1};
  if (flags != 0) {
    v.version = 4;
    v.bindOrders[0] = {1, 0};
    v.bindOrders[1] = {0};
    v.flags = flags;
  }
  return v;
}

class SnfTest : public snktest::SoundLoadTest {
 protected:
  void SetUp() override {
    SoundLoadTest::SetUp();
    if (HasFatalFailure()) return;
    SNF_OcclusionCreate();
    i32 frequency = 800, period = 20;
    SNF_OcclusionParams(0, &frequency);
    SNF_OcclusionParams(2, &period);
    mpo_Mesh = std::make_unique<K3D_geometric>();
    Ground(mpo_Mesh.get(), 0, 0, {1, 2}, {3, 4});
    K3D_visual::RegisterMesh(kMeshKey, mpo_Mesh.get());
    for (u32 face = 0; face < 2; ++face) {
      mat_Tables[face].u32_Count = 5;
      mat_Tables[face].ppo_Files.reset(new SLib_file*[5]);
      for (u32 i = 0; i < 5; ++i) mat_Tables[face].ppo_Files[i] = i == 0 ? nullptr : &mao_Files[i];
    }
  }
  void TearDown() override {
    for (SNF* snf : mapo_Areas) {
      for (SNF_tt_Face& f : snf->mat_Faces) f.pt_SoundTable = nullptr;
      snf->Destroy(1, 0);
    }
    SNF_ZonesUpdate();
    SNF_OcclusionDestroy();
    K3D_visual::RegisterMesh(kMeshKey, nullptr);
    SoundLoadTest::TearDown();
  }

  // Loads a record through the loader (null when refused); a loaded one is
  // destroyed with the fixture.
  SNF* LoadRecord(const std::vector<uint8_t>& bytes, u32 key = kRecordKey) {
    Open({wtool::MakeEntry("area.snf", key, bytes)});
    SNF* snf = Load<SNF>(key, &SNF::p_Callback_LoadSNF);
    if (snf != nullptr) {
      LOA_b_DeleteAddress(snf);
      mapo_Areas.push_back(snf);
    }
    return snf;
  }

  // The level loaded, with its tables, following the listener object.
  SNF* LevelArea(OBJ* listener, u32 flags = 0) { return Follow(LoadRecord(zonetool::SnfBytes(Level(flags))), listener); }
  // A loaded modifier after loading, with the fixture's tables, following
  // the listener object (null stays null).
  SNF* Follow(SNF* snf, OBJ* listener) {
    if (snf == nullptr) return nullptr;
    snf->AfterLoading();
    snf->mat_Faces[0].pt_SoundTable = &mat_Tables[0];
    snf->mat_Faces[1].pt_SoundTable = &mat_Tables[1];
    snf->mu32_Listener = sys::ToU32(listener);
    return snf;
  }

  static OBJ* Obj(V3 at) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->SetMatrixTranslation(&at, 0, 0);
    mapo_Objects().push_back(o);
    return o;
  }
  static std::vector<OBJ*>& mapo_Objects() {
    static std::vector<OBJ*> objects;
    return objects;
  }
  static void Move(OBJ* o, V3 at) { o->SetMatrixTranslation(&at, 0, 0); }

  // One frame: the library's frame (frame values reset), then the apply.
  void Step(SNF* snf) {
    mpo_Lib->OneFrame(1);
    snf->Apply();
  }

  std::unique_ptr<K3D_geometric> mpo_Mesh;
  SLib_file mao_Files[5];
  SLib_tt_FileTable mat_Tables[2];
  std::vector<SNF*> mapo_Areas;
};

}  // namespace snftest
