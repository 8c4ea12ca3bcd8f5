// libFuzzer target: the sound areas. The first input byte picks the entry's
// kind: 0 a zone set, read as the sound-area loader reads it, then linked,
// duplicated and evaluated (the bind shapes of every bind at listener
// positions spread over its box); 1 a whole sound-area record (".snf"),
// loaded through its load callback, then run a few frames (locally and as a
// global area), duplicated, reinitialised and let go.

#include <cstdlib>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/slib_sound.h"
#include "sound/snf_modifier.h"
#include "sound/sound_modifiers.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace {

void* p_LoadZoneSet(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  ZON_Zon* zon = new ZON_Zon(2, 0, nullptr, nullptr);
  if (zon == nullptr) return nullptr;
  if (zon->p_LoadFromBuffer(cursor) == nullptr) {
    zon->Destroy();
    return nullptr;
  }
  return zon;
}

void Evaluate(ZON_Zon* zon) {
  SNF snf;
  snf.mpo_Zon.reset(zon);
  snf.SizeScratch();
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    snf.mu32_CurrentFace = face;
    const ZON_tt_Face& f = zon->mat_Faces[face];
    for (u32 i = 0; i < f.u32_BindCount; ++i) {
      const ZON_ASlot_SNDFxBind* slot = f.pt_Binds[i].po_BindSlot();
      if (slot == nullptr) continue;
      const MTH_tt_Box& box = slot->mt_Box;
      for (u32 k = 0; k < 9; ++k) {
        const f32 u = 0.125f * static_cast<f32>(k);
        snf.mt_ListenerLocal = MTH_tt_Vector3{box.t_Min.x + u * (box.t_Max.x - box.t_Min.x),
                                              box.t_Min.y + u * (box.t_Max.y - box.t_Min.y), box.t_Max.z};
        if (snf.b_InsideBind(slot)) snf.f32_Progression(slot);
      }
      MTH_tt_Vector3 a, b;
      snf.b_GetSidePoints(slot, &a, &b);
    }
  }
  (void)snf.mpo_Zon.release();
}

void ReleaseZoneSet(void* p) {
  auto* zon = static_cast<ZON_Zon*>(p);
  // The loader forgets the zone set's address before it is freed.
  LOA_b_DeleteAddress(zon);
  zon->AfterLoading();
  ZON_Zon* copy = zon->po_Duplicate(0, nullptr, nullptr);
  Evaluate(zon);
  zon->Destroy();
  if (copy != nullptr) copy->Destroy();
}

void ReleaseRecord(void* p) {
  auto* snf = static_cast<SNF*>(p);
  // The loader forgets the record's address before it is freed.
  LOA_b_DeleteAddress(snf);
  snf->AfterLoading();
  // The listener stands at the origin (its source gives no position),
  // then where the height offset puts it.
  snf->mu32_Listener = 0xFFFFFFFFu;
  for (int i = 0; i < 3; ++i) {
    snf->Apply();
    SNF_OneFrame();
  }
  snf->mu32_Flags ^= SNF_kGlobal;
  snf->Apply();
  SNF_OneFrame();
  MDF* copy = snf->po_Duplicate(nullptr, 0, nullptr);
  snf->Reinit();
  snf->Destroy(1, 0);
  if (copy != nullptr) copy->Destroy(1, 0);
}

constexpr entryfuzz::Loader kLoaders[] = {{&p_LoadZoneSet, &ReleaseZoneSet}, {&SNF::p_Callback_LoadSNF, &ReleaseRecord}};

}  // namespace

// The engine-type registry (for the record header), the occlusion tables and
// a zone mesh under the key the seeds name: a ground of two quads (x 0-20,
// y 0-10) whose triangles carry the ids 1, 2 (face 0) and 3, 4 (face 1).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  static K3D_geometric mesh;
  for (u32 q = 0; q < 2; ++q) {
    const f32 x = 10.0f * static_cast<f32>(q);
    for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{x, 0, 0}, MTH_tt_Vector3{x + 10, 0, 0},
                                    MTH_tt_Vector3{x + 10, 10, 0}, MTH_tt_Vector3{x, 10, 0}})
      mesh.b_AddPoint(p);
    const u32 indices[] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3};
    mesh.b_AddElement(indices, 2, -1);
    for (u32 t = 0; t < 2; ++t) mesh.b_SetGMatID(q, t, static_cast<u16>(1 + q), static_cast<u16>(3 + q));
  }
  K3D_visual::RegisterMesh(0x0C0000F2, &mesh);
  SND_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  SNF_OcclusionCreate();
  std::atexit([] {
    SNF_OcclusionDestroy();
    ViD::DestroyModifiers();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadChosenEntry(data, size, kLoaders);
  return 0;
}
