// libFuzzer target: a zone set of the sound areas, read from an entry as
// the sound-area loader reads it, then linked, duplicated and evaluated: the
// bind shapes of every bind at listener positions spread over its box.

#include "base/loader/loa_loader.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/snf_modifier.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &p_LoadZoneSet, [](void* p) {
    auto* zon = static_cast<ZON_Zon*>(p);
    // The loader forgets the zone set's address before it is freed.
    LOA_b_DeleteAddress(zon);
    zon->AfterLoading();
    ZON_Zon* copy = zon->po_Duplicate(0, nullptr, nullptr);
    Evaluate(zon);
    zon->Destroy();
    if (copy != nullptr) copy->Destroy();
  });
  return 0;
}
