// Sound occlusion: a sound heard from another area is muffled. The sound
// library asks, for every instance whose filter uses occlusion, for a
// low-pass cut-off; the answer comes from the sound-area modifiers marked
// as occluders (flag bit 2: face 0, bit 3: face 1). The sound's area in an
// occluder is found by a downward cast from the sound onto the occluder's
// zone mesh (or is known for the occluder's own area sounds) and cached per
// instance for the update period: an entry is reused while its life is
// above 0, and goes at the ageing that takes its life to 0 or below (so a
// period of 0 or less caches nothing), or when its instance is released.

#include <memory>

#include "base/containers/too_sarray.h"
#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "engine/records/vid_raycast.h"
#include "platform/sys/address32.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/snf_modifier.h"
#include "visual/k3d_geometric.h"

void SNF_GlobalListCreate();
void SNF_GlobalListDestroy();

namespace {
namespace snfocc {

// A cache entry as the sorted array keeps it: four words after the
// 4-byte key (the occluder as its 32-bit address, 0 none).
struct Stored {
  u32 u32_Occluder;
  i32 i32_Face;
  i32 i32_Area;
  i32 i32_Life;
};

struct State {
  TOOsarray o_Occluders;  // key: the modifier, payload: the modifier
  TOOsarray o_Cache;      // key: the instance, payload: Stored
  u32 b_Created = 0;
};

State& Module() {
  static State state;
  return state;
}

i32 gi32_Frequency = 800;
i32 gi32_Period = 20;

u32 Key(const void* p) { return sys::ToU32(p); }

u32 b_IsOccluder(const SNF* snf) {
  State& s = Module();
  return s.b_Created && snf != nullptr && s.o_Occluders.p_Find(Key(snf), nullptr) != nullptr;
}

// lerp(a, b, t) + 0.5 truncated, on unsigned integers.
u32 Lerp(i32 a, i32 b, f32 t) {
  return static_cast<u32>(static_cast<f32>(a) + static_cast<f32>(b - a) * t + 0.5f);
}

Stored ToStored(const SNF_tt_OcclusionEntry& e) {
  return Stored{e.po_Occluder != nullptr ? Key(e.po_Occluder) : 0u, e.i32_Face, e.i32_Area, e.i32_Life};
}
SNF_tt_OcclusionEntry FromStored(const Stored& s) {
  return SNF_tt_OcclusionEntry{sys::FromU32<SNF>(s.u32_Occluder), s.i32_Face, s.i32_Area, s.i32_Life};
}

void QueryControl(u32 code, void* value) { (void)SNF_OcclusionParams(code, static_cast<i32*>(value)); }

}  // namespace snfocc
}  // namespace

void SNF_OcclusionCreate() {
  snfocc::State& s = snfocc::Module();
  if (!s.b_Created) {
    s.o_Occluders.b_Create(sizeof(u32), 10, 1);
    s.o_Cache.b_Create(sizeof(snfocc::Stored), 10, 1);
    s.b_Created = 1;
  }
  SNF_GlobalListCreate();
  if (SLib_gpo_Main != nullptr) {
    SLib_gpo_Main->mpfn_OcclusionQuery = &SNF_OcclusionQuery;
    SLib_gpo_Main->mpfn_OcclusionControl = &snfocc::QueryControl;
  }
}

void SNF_OcclusionDestroy() {
  if (SLib_gpo_Main != nullptr) {
    SLib_gpo_Main->mpfn_OcclusionQuery = nullptr;
    SLib_gpo_Main->mpfn_OcclusionControl = nullptr;
  }
  snfocc::State& s = snfocc::Module();
  if (s.b_Created) {
    s.o_Occluders.Destroy();
    s.o_Cache.Destroy();
    s.b_Created = 0;
  }
  SNF_GlobalListDestroy();
}

i32 SNF_OcclusionParams(u32 code, i32* value) {
  switch (code) {
    case 0:
      snfocc::gi32_Frequency = *value < SNF_kMinCutOff ? SNF_kMinCutOff
                               : *value > SNF_kMaxCutOff ? SNF_kMaxCutOff
                                                         : *value;
      return -1;
    case 1: *value = snfocc::gi32_Frequency; return -1;
    case 2: snfocc::gi32_Period = *value; return 0;
    case 3: *value = snfocc::gi32_Period; return 0;
    default: return -1;
  }
}

i32 SNF_i32_OcclusionFrequency() { return snfocc::gi32_Frequency; }
i32 SNF_i32_OcclusionUpdatePeriod() { return snfocc::gi32_Period; }
u32 SNF_b_IsOccluder(const SNF* snf) { return snfocc::b_IsOccluder(snf); }

void SNF::AddOccluder() {
  snfocc::State& s = snfocc::Module();
  if (!s.b_Created) return;
  const u32 key = snfocc::Key(this);
  s.o_Occluders.p_Add(key, &key);
}

void SNF::RemoveOccluder() {
  snfocc::State& s = snfocc::Module();
  if (s.b_Created) s.o_Occluders.Remove(snfocc::Key(this));
}

u32 SNF_b_OcclusionEntry(const SLib_instance* instance, SNF_tt_OcclusionEntry* entry) {
  snfocc::State& s = snfocc::Module();
  if (!s.b_Created || instance == nullptr) return 0;
  const auto* e = static_cast<const snfocc::Stored*>(s.o_Cache.p_Find(snfocc::Key(instance), nullptr));
  if (e == nullptr) return 0;
  *entry = snfocc::FromStored(*e);
  return 1;
}

void SNF_OcclusionForget(const SLib_instance* instance) {
  snfocc::State& s = snfocc::Module();
  if (s.b_Created && instance != nullptr && s.o_Cache.u32_GetCount() != 0) s.o_Cache.Remove(snfocc::Key(instance));
}

u32 SNF_OcclusionQuery(SLib_instance* instance) {
  using namespace snfocc;
  State& s = Module();
  if (!s.b_Created || instance == nullptr) return 0;
  const u32 key = Key(instance);
  SNF_tt_OcclusionEntry e{nullptr, -1, -1, gi32_Period};
  u32 result = 0;
  bool cached = false;
  if (auto* entry = static_cast<Stored*>(s.o_Cache.p_Find(key, nullptr)); entry != nullptr && entry->i32_Life > 0) {
    if (b_IsOccluder(sys::FromU32<SNF>(entry->u32_Occluder))) {
      e = FromStored(*entry);
      cached = true;
    } else {
      s.o_Cache.Remove(key);
    }
  }
  if (!cached) {
    f32 best = 0.0f;
    bool first = true;
    for (u32 i = 0; i < s.o_Occluders.u32_GetCount(); ++i) {
      SNF* m = sys::FromU32<SNF>(*static_cast<const u32*>(s.o_Occluders.p_GetValAt(i)));
      if (m == nullptr || !m->mpo_Zon || m->mpo_Zon->mpo_Mesh == nullptr) continue;
      const i32 f = (m->mu32_Flags & SNF_kOccluderFace0) ? 0 : (m->mu32_Flags & SNF_kOccluderFace1) ? 1 : -1;
      if (f < 0) continue;
      const SNF_tt_Face& face = m->mat_Faces[f];
      if (instance == face.po_FirstSound || instance == face.po_SecondSound) {
        i32 area;
        if (face.u16_State == 1)
          area = face.u16_UID;
        else if (instance == face.po_FirstSound)
          area = face.pt_FirstArea != nullptr ? static_cast<i32>(face.pt_FirstArea->u32_UID) : -1;
        else
          area = face.pt_SecondArea != nullptr ? static_cast<i32>(face.pt_SecondArea->u32_UID) : -1;
        e.po_Occluder = m;
        e.i32_Face = f;
        e.i32_Area = area;
        break;
      }
      ViD_tt_RayCast record{};
      if (!m->b_CastDown(instance->mt_Position, &record)) continue;
      if (first || record.st_HitPosition.z >= best) {
        e.po_Occluder = m;
        e.i32_Face = f;
        e.i32_Area = m->mpo_Zon->mpo_Mesh->GMatID(static_cast<u32>(f), static_cast<u32>(record.i32_Element),
                                                  static_cast<u32>(record.i32_Triangle));
        best = record.st_HitPosition.z;
        first = false;
      }
    }
  }
  if (e.po_Occluder != nullptr) {
    const SNF_tt_Face& face = e.po_Occluder->mat_Faces[e.i32_Face];
    if (face.u16_State != 0 && face.u16_UID != e.i32_Area) {
      if (face.u16_State == 1) {
        result = static_cast<u32>(gi32_Frequency);
      } else if (face.u16_State == 2 || face.u16_State == 3) {
        if (face.pt_FirstArea != nullptr && static_cast<i32>(face.pt_FirstArea->u32_UID) == e.i32_Area)
          result = Lerp(gi32_Frequency, SNF_kMaxCutOff, 1.0f - face.f32_Progression);
        else if (face.pt_SecondArea != nullptr && static_cast<i32>(face.pt_SecondArea->u32_UID) == e.i32_Area)
          result = Lerp(gi32_Frequency, SNF_kMaxCutOff, face.f32_Progression);
        else
          result = static_cast<u32>(gi32_Frequency);
      }
    }
  }
  // A reused entry keeps its remaining life; a new one gets the period.
  if (!cached) e.i32_Life = gi32_Period;
  const Stored stored = ToStored(e);
  if (auto* entry = static_cast<Stored*>(s.o_Cache.p_Find(key, nullptr)))
    *entry = stored;
  else
    s.o_Cache.p_Add(key, &stored);
  return result;
}

void SNF_OcclusionCacheAge() {
  using namespace snfocc;
  State& s = Module();
  if (!s.b_Created) return;
  const u32 count = s.o_Cache.u32_GetCount();
  if (count == 0) return;
  MEM_TmpScope scope;
  auto* dropped = static_cast<u32*>(scope.p_Alloc(count * static_cast<u32>(sizeof(u32))));
  if (dropped == nullptr) return;
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    auto* entry = static_cast<Stored*>(s.o_Cache.p_GetValAt(i));
    if (!b_IsOccluder(sys::FromU32<SNF>(entry->u32_Occluder))) {
      dropped[n++] = s.o_Cache.u32_GetKeyAt(i);
      continue;
    }
    // An entry whose life is used up (or was never above 0) goes.
    --entry->i32_Life;
    if (entry->i32_Life <= 0) dropped[n++] = s.o_Cache.u32_GetKeyAt(i);
  }
  for (u32 i = 0; i < n; ++i) s.o_Cache.Remove(dropped[i]);
}
