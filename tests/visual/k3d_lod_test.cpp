// The level-of-detail visual: which level an instance shows from the
// camera's distance, what it forwards to its levels, and its resource read
// field by field (alone and through the visual load callback).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "instance_fixture.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_lod.h"
#include "visual/k3d_visual_instance.h"

namespace {

using instancetest::FakeVisual;

class Lod : public instancetest::InstanceFixture {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    K3D_S& display = Display();
    K3D_gpo_Display = &display;
    // The camera at the origin with a field of vision of 1: the visibility
    // distance of a point-sized volume is its distance.
    MTH_Matrix44SetIdentity(&display.mo_Camera.mst_UserMatrix);
    display.mo_Camera.mf32_FieldOfVision = 1.0f;
  }
  // The instance `distance` units away along x.
  void Place(K3D_VisualInstance& instance, f32 distance) {
    MTH_tt_TrMatrix m = Identity();
    m.setTranslation(MTH_tt_Vector3{distance, 0.0f, 0.0f});
    instance.SetMatrix(m);
  }
};

}  // namespace

TEST_F(Lod, LevelChoice) {
  FakeVisual levels[5];
  struct Case {
    const char* what;
    u32 present;  // bit i: level i present
    f32 distance;
    u32 drawMask;
    u32 displayFlags;
    u32 freeze;
    u32 level;
  };
  const Case cases[] = {
      {"near", 0xF, 0.0f, 0, 0, 0, 0},
      {"25 gives level 2", 0xF, 25.0f, 0, 0, 0, 2},
      {"exactly 20 stays at level 1", 0xF, 20.0f, 0, 0, 0, 1},
      {"far: the last present level", 0xF, 100.0f, 0, 0, 0, 3},
      {"level 1 absent: always level 0", 0xD, 100.0f, 0, 0, 0, 0},
      {"coarser levels: 3 then 4", 0x1F, 35.0f, 0, K3D_kDisplayFlagMirror, 0, 4},
      {"coarser levels without level 4", 0xF, 35.0f, 0, K3D_kDisplayFlagMirror, 0, 3},
      {"draw mask 0x100000 keeps level 0", 0xF, 100.0f, K3D_kIDM_KeepLOD0, 0, 0, 0},
      {"frozen", 0xF, 100.0f, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K3D_lod lod(Sphere(MTH_tt_Vector3{}, 0.0f));
    const f32 distances[5] = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    for (u32 i = 0; i < 5; ++i) {
      lod.maf32_Distances[i] = distances[i];
      lod.mapo_Levels[i] = (c.present & (1u << i)) ? &levels[i] : nullptr;
    }
    Display().mu32_Flags = c.displayFlags;
    Display().mu32_ForceNoLod = c.freeze;
    K3D_VisualInstance instance;
    Place(instance, c.distance);
    instance.mu32_InternalDrawMask = c.drawMask;
    lod.ApplyLod(&instance);
    EXPECT_EQ(instance.mu8_LODLevel, c.level);
    EXPECT_EQ(lod.mu8_CurrentLevel, c.level);
    EXPECT_EQ(instance.mpo_CurrentVisual, &levels[c.level]);
    for (K3D_visual*& level : lod.mapo_Levels) level = nullptr;  // not the lod's to give back
  }
  Display().mu32_Flags = 0;
  Display().mu32_ForceNoLod = 0;
}

// Queries go to the level shown; vertex formats and clean-ups to every
// present level; the volume follows level 0 after loading and the first
// present level on Reinit.
TEST_F(Lod, ForwardsToItsLevels) {
  K3D_geometric coarse;
  ASSERT_EQ(coarse.b_CreateBox(1.0f), 1u);
  K3D_geometric fine;
  ASSERT_EQ(fine.b_CreateSphere(8, 6, 1.0f), 1u);
  fine.AddElement(0, 0xFFFF, 0);
  K3D_lod lod;
  lod.mapo_Levels[0] = &fine;
  lod.mapo_Levels[1] = &coarse;
  lod.maf32_Distances[1] = 5.0f;
  // The lod's format joins its levels' own answers.
  const u32 fineFormat = fine.UpdateVertexFormat();
  const u32 coarseFormat = coarse.UpdateVertexFormat();
  EXPECT_EQ(lod.UpdateVertexFormat(), fineFormat | coarseFormat);
  EXPECT_EQ(lod.u8_GetType(), K3D_visual::kTypeLod);
  EXPECT_EQ(lod.GetGeometric(1), &coarse);
  EXPECT_EQ(lod.GetGeometric(2), nullptr);
  EXPECT_EQ(lod.GetGeometric(6), nullptr);

  lod.AfterLoading(nullptr);
  EXPECT_EQ(lod.mpo_BoundingVolume, fine.mpo_BoundingVolume);
  const u32 shared = fine.mpo_BoundingVolume->u32_GetRefCount();

  K3D_VisualInstance instance;
  Place(instance, 50.0f);
  lod.ApplyLod(&instance);
  ASSERT_EQ(instance.mu8_LODLevel, 1u);
  EXPECT_EQ(lod.GetCurGeometric(&instance), &coarse);
  EXPECT_EQ(lod.u32_GetElementCount(), 1u);
  EXPECT_EQ(lod.pt_GetElement(0), &coarse.mo_Elements[0]);

  lod.mapo_Levels[0] = nullptr;
  lod.Reinit(&instance);
  EXPECT_EQ(lod.mu8_CurrentLevel, 0u);
  EXPECT_EQ(lod.mpo_BoundingVolume, coarse.mpo_BoundingVolume);
  EXPECT_EQ(fine.mpo_BoundingVolume->u32_GetRefCount(), shared - 1);
  EXPECT_EQ(lod.u32_GetElementCount(), 0u);  // level 0 is gone
  for (K3D_visual*& level : lod.mapo_Levels) level = nullptr;
}

namespace {

void PutU32(std::vector<u8>& out, u32 v) { rec::AppendU32(out, v); }
void PutF32(std::vector<u8>& out, f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  PutU32(out, bits);
}

// The resource: a version byte, then (version 1) six distance / key pairs.
std::vector<u8> LodChunk(u8 version, const f32 distances[6], const u32 keys[6]) {
  std::vector<u8> out{version};
  if (version != 1) return out;
  for (u32 i = 0; i < 6; ++i) {
    PutF32(out, distances[i]);
    PutU32(out, keys[i]);
  }
  return out;
}

// The visual entry around it: kind 2, load flags, a stored box of three
// vectors and the box word.
std::vector<u8> LodEntry(const std::vector<u8>& chunk) {
  std::vector<u8> out;
  PutU32(out, 2);
  out.push_back(0);
  out.push_back(0);
  for (u32 i = 0; i < 9; ++i) PutF32(out, 0.0f);
  PutU32(out, 0);
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

}  // namespace

TEST_F(Lod, ResourceReader) {
  const CFG_tdpfn_Report previous = k3dtest::StartCapture();
  const f32 distances[6] = {0.0f, 12.5f, 40.0f, 0.0f, 0.0f, 0.0f};
  const u32 keys[6] = {0x600, 0, 0x601, 0x77, 0, 0};  // 0x77 is the lod's own key
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    i32 consumed;  // -1: refused
    u32 queued;
    const char* report;
  };
  std::vector<u8> cut = LodChunk(1, distances, keys);
  cut.pop_back();
  const Case cases[] = {
      {"version 0: empty", LodChunk(0, distances, keys), 1, 0, nullptr},
      {"version 1", LodChunk(1, distances, keys), 49, 2, "level 3 names the lod itself"},
      {"version 2", LodChunk(2, distances, keys), -1, 0, "version 2 is not read"},
      {"cut short", cut, -1, 0, "run past the end"},
      {"nothing", {}, -1, 0, "version runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    k3dtest::gCapturedReports.clear();
    K3D_lod lod;
    const u8* after = lod.pu32_LoadFromBuffer(c.bytes.data(), static_cast<u32>(c.bytes.size()), 0x77);
    if (c.consumed < 0) {
      EXPECT_EQ(after, nullptr);
    } else {
      EXPECT_EQ(after, c.bytes.data() + c.consumed);
    }
    EXPECT_EQ(LOA_u32_PendingCount(), c.queued);
    if (c.consumed > 1) {
      EXPECT_EQ(lod.maf32_Distances[1], 12.5f);
      EXPECT_EQ(lod.maf32_Distances[2], 40.0f);
    }
    if (c.report != nullptr) {
      ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"lod 00000077", c.report}));
    } else {
      EXPECT_TRUE(k3dtest::gCapturedReports.empty());
    }
    LOA_Reset();  // the queued fields belong to this lod
  }
  CFG_SetReportFunction(previous);
}

// Through the visual load callback: a kind-2 entry becomes a lod whose
// levels the same resolve pass loads (here meshes registered in code).
TEST_F(Lod, LoadedThroughTheVisualCallback) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  K3D_geometric level0, level2;
  ASSERT_EQ(level0.b_CreateSphere(8, 6, 1.0f), 1u);
  ASSERT_EQ(level2.b_CreateBox(2.0f), 1u);
  K3D_visual::RegisterMesh(0x600, &level0);
  K3D_visual::RegisterMesh(0x601, &level2);
  zemtest::TempFolder folder;
  bfw::Writer writer;
  const f32 distances[6] = {0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 0.0f};
  const u32 keys[6] = {0x600, 0, 0x601, 0, 0, 0};
  bfw::Entry e;
  e.name = "lod";
  e.key = 0x700;
  e.data = LodEntry(LodChunk(1, distances, keys));
  ASSERT_TRUE(writer.Add(std::move(e)));
  const std::string path = folder.File("lod.bf");
  std::string error;
  ASSERT_TRUE(writer.Write(path, &error)) << error;
  BIG_S_P4* big = new BIG_S_P4;
  ASSERT_TRUE(big->b_Open(path.c_str(), 0, 1));

  K3D_visual* visual = nullptr;
  LOA_MakeFileRef(0x700, &visual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  LOA_Resolve(big, 0);
  ASSERT_NE(visual, nullptr);
  ASSERT_EQ(visual->u8_GetType(), K3D_visual::kTypeLod);
  K3D_lod* lod = static_cast<K3D_lod*>(visual);
  EXPECT_EQ(lod->mapo_Levels[0], &level0);
  EXPECT_EQ(lod->mapo_Levels[1], nullptr);
  EXPECT_EQ(lod->mapo_Levels[2], &level2);
  EXPECT_EQ(lod->maf32_Distances[2], 30.0f);
  lod->AfterLoading(big);
  EXPECT_EQ(lod->mpo_BoundingVolume, level0.mpo_BoundingVolume);

  K3D_lod* copy = K3D_lod::po_Duplicate(lod);
  EXPECT_EQ(copy->mapo_Levels[2], &level2);
  EXPECT_NE(copy->mpo_BoundingVolume, lod->mpo_BoundingVolume);
  EXPECT_EQ(LOA_u32_GetRefCount(&level2), 2u);
  delete copy;  // gives one reference of each level back
  EXPECT_EQ(LOA_u32_GetRefCount(&level2), 1u);
  lod->Destroy();  // the last reference: the lod and its level references go
  EXPECT_EQ(LOA_u32_GetRefCount(&level2), 0u);

  K3D_visual::RegisterMesh(0x600, nullptr);
  K3D_visual::RegisterMesh(0x601, nullptr);
  big->Destroy();
  delete big;
  LOA_Destroy();
}
