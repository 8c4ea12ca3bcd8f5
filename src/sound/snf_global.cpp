// Global sound areas: sound-area modifiers with flag bit 0 do not evaluate
// themselves in their apply; they register for the frame, and the frame
// step evaluates them together. Per face it elects the modifier whose bind
// or ground lies highest under the listener, makes the holder of an elected
// bind the reference of the cross-fade, finds the modifiers that own the
// areas on both sides of that bind and puts them in state 3.

#include <algorithm>
#include <vector>

#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "sound/snf_modifier.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {
namespace snfglobal {

struct State {
  std::vector<SNF*> apo_List;  // registered this frame
  std::vector<SNF*> apo_Taken;
  std::vector<SNF*> aapo_Working[ZON_kFaces];
  SNF* apo_Holders[ZON_kFaces] = {};
  SNF_tt_GlobalHit aat_Targets[ZON_kFaces][2] = {};
};

State& Module() {
  static State state;
  return state;
}

constexpr u32 kGrowStep = 100;

u32 b_WorldOwned(const SNF* snf) { return (snf->mu32_Control & MDF_kControlWorldOwned) != 0; }

void ReportWorldOwned() { CFG_Report("[SNF]ERR1006: Global SNF is not enabled on WORLD !n"); }

// The modifiers of the global list that take part this frame (not owned by
// a world, their owner applied); the global list is emptied.
void SNF_CollectGlobals() {
  State& s = Module();
  s.apo_Taken.clear();
  for (SNF* m : s.apo_List) {
    if (b_WorldOwned(m)) {
      ReportWorldOwned();
      continue;
    }
    OBJ* owner = m->po_GetOwnerObject();
    if (ViD_gpo_Engine != nullptr && owner != nullptr && !ViD_gpo_Engine->b_OBJCanApply(owner)) continue;
    s.apo_Taken.push_back(m);
  }
  s.apo_List.clear();
}

// Per face the highest place of the listener among the taken modifiers
// (the earlier one on equal heights).
void SNF_MergeGlobalHits(SNF_tt_GlobalHit* candidates) {
  for (SNF* m : Module().apo_Taken) {
    m->SizeScratch();
    m->UpdateListener();
    SNF_tt_GlobalHit hits[ZON_kFaces];
    if (!m->b_LocateListenerGlobal(hits)) continue;
    for (u32 face = 0; face < ZON_kFaces; ++face)
      if (hits[face].u16_Kind != 0 &&
          (candidates[face].u16_Kind == 0 || hits[face].f32_Height > candidates[face].f32_Height))
        candidates[face] = hits[face];
  }
}

// The targets of both sides of the holder's bind slot: per side the
// highest hit of the list's modifiers under the side point.
void SNF_FindGlobalTargets(u32 face, SNF* holder, const ZON_ASlot_SNDFxBind* slot, const std::vector<SNF*>& list) {
  State& s = Module();
  MTH_tt_Vector3 sides[2];
  holder->mu32_CurrentFace = face;
  if (!holder->b_GetSidePoints(slot, &sides[0], &sides[1])) return;
  for (u32 side = 0; side < 2; ++side) {
    MTH_tt_Vector3 world;
    holder->mpo_Zon->LocalToGlobal(&world, &sides[side]);
    SNF_tt_GlobalHit& target = s.aat_Targets[face][side];
    target = SNF_tt_GlobalHit{};
    for (SNF* m : list) {
      m->mu32_CurrentFace = face;
      ViD_tt_RayCast record{};
      if (!m->b_CastDown(world, &record)) continue;
      if (target.u16_Kind == 0 || record.st_HitPosition.z > target.f32_Height) {
        target.po_Modifier = m;
        target.f32_Height = record.st_HitPosition.z;
        target.u16_Kind = 1;
        target.u16_UID = m->mpo_Zon->mpo_Mesh->GMatID(face, static_cast<u32>(record.i32_Element),
                                                     static_cast<u32>(record.i32_Triangle));
      }
    }
  }
}

// Each modifier of the face's working list (the holder first) takes its state
// from the elected place W, switches when it changed, and updates the face.
void SNF_ApplyGlobalStates(u32 face, const SNF_tt_GlobalHit& w, const std::vector<SNF*>& list) {
  State& s = Module();
  for (SNF* m : list) {
    m->mu32_CurrentFace = face;
    SNF_tt_Face& f = m->mat_Faces[face];
    if (m == w.po_Modifier) {
      if (f.u16_UID != w.u16_UID || f.u16_State != w.u16_Kind) {
        f.u16_UID = w.u16_UID;
        f.u16_State = w.u16_Kind;
        m->SwitchFace(face);
      }
    } else if (w.po_Modifier != nullptr && w.u16_Kind == 2 &&
               (m == s.aat_Targets[face][0].po_Modifier || m == s.aat_Targets[face][1].po_Modifier)) {
      if (!(f.u16_State == 3 && f.u16_UID == w.u16_UID)) {
        f.u16_State = 3;
        f.u16_UID = w.u16_UID;
        m->SwitchFace(face);
      }
    } else if (f.u16_State != 0) {
      f.u16_State = 0;
      f.u16_UID = 0xFFFF;
      m->SwitchFace(face);
    }
    m->UpdateFace(face);
  }
}

}  // namespace snfglobal
}  // namespace

void SNF_GlobalListCreate() { snfglobal::Module().apo_List.reserve(snfglobal::kGrowStep); }

void SNF_GlobalListDestroy() {
  snfglobal::State& s = snfglobal::Module();
  s.apo_List = {};
  s.apo_Taken = {};
  for (auto& list : s.aapo_Working) list = {};
  for (SNF*& h : s.apo_Holders) h = nullptr;
}

SNF* SNF_po_GlobalBindHolder(u32 face) { return face < ZON_kFaces ? snfglobal::Module().apo_Holders[face] : nullptr; }

const SNF_tt_GlobalHit* SNF_pt_GlobalTarget(u32 face, u32 side) {
  return face < ZON_kFaces && side < 2 ? &snfglobal::Module().aat_Targets[face][side] : nullptr;
}

u32 SNF_u32_GlobalCount() { return static_cast<u32>(snfglobal::Module().apo_List.size()); }

void SNF::RegisterGlobal() {
  if (snfglobal::b_WorldOwned(this)) snfglobal::ReportWorldOwned();
  snfglobal::Module().apo_List.push_back(this);
}

void SNF::UnregisterGlobal() {
  std::vector<SNF*>& list = snfglobal::Module().apo_List;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

void SNF::RegisterGlobalBind(u32 face) {
  if (face >= ZON_kFaces) return;
  SNF*& holder = snfglobal::Module().apo_Holders[face];
  if (holder != nullptr && holder != this) {
    const ZON_tt_Area* previous = holder->mat_Faces[face].pt_CurrentBind;
    const ZON_tt_Area* mine = mat_Faces[face].pt_CurrentBind;
    CFG_Report("[SNF]ERR1004: 2 global binds are overlapping on ID%d : $k%x bind %s (UID %d) and $k%x bind %s (UID %d) !\n",
               static_cast<i32>(face), 0u, "", previous != nullptr ? static_cast<i32>(previous->u32_UID) : 0, 0u, "",
               mine != nullptr ? static_cast<i32>(mine->u32_UID) : -1);
  }
  holder = this;
}

void SNF::UnregisterGlobalBind(u32 face) {
  if (face >= ZON_kFaces) return;
  SNF*& holder = snfglobal::Module().apo_Holders[face];
  if (holder == this) holder = nullptr;
}

u32 SNF::b_LocateListenerGlobal(SNF_tt_GlobalHit* hits) {
  ViD_tt_RayCast record{};
  const u32 hit = b_CastFromListener(&record);
  u32 any = 0;
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    mu32_CurrentFace = face;
    SNF_tt_GlobalHit& h = hits[face];
    h = SNF_tt_GlobalHit{};
    f32 top = 0.0f;
    // A bind whose top lies at or below the ground hit gives nothing.
    if (const ZON_tt_Area* bind = pt_FirstBindHolding(face, &top);
        bind != nullptr && !(hit && record.st_HitPosition.z >= top))
      h = SNF_tt_GlobalHit{this, top, 2, static_cast<u16>(bind->u32_UID)};
    if (h.u16_Kind == 0 && hit)
      h = SNF_tt_GlobalHit{this, record.st_HitPosition.z, 1,
                           mpo_Zon->mpo_Mesh->GMatID(face, static_cast<u32>(record.i32_Element),
                                                     static_cast<u32>(record.i32_Triangle))};
    if (h.u16_Kind != 0) any = 1;
  }
  return any;
}

void SNF_ZonesUpdate() {
  using namespace snfglobal;
  State& s = Module();
  for (SNF*& h : s.apo_Holders) h = nullptr;
  for (auto& face : s.aat_Targets) face[0] = face[1] = SNF_tt_GlobalHit{};
  if (s.apo_List.empty()) return;
  SNF_CollectGlobals();
  if (s.apo_Taken.empty()) return;
  SNF_tt_GlobalHit candidates[ZON_kFaces] = {};
  SNF_MergeGlobalHits(candidates);
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    std::vector<SNF*>& list = s.aapo_Working[face];
    list = s.apo_Taken;
    const SNF_tt_GlobalHit& w = candidates[face];
    if (w.po_Modifier != nullptr && w.u16_Kind == 2) {
      SNF* holder = w.po_Modifier;
      holder->RegisterGlobalBind(face);
      auto it = std::find(list.begin(), list.end(), holder);
      if (it != list.end()) std::iter_swap(list.begin(), it);
      const ZON_tt_Area* bind = holder->mpo_Zon->pt_GetBind(w.u16_UID, face);
      SNF_FindGlobalTargets(face, holder, bind != nullptr ? bind->po_BindSlot() : nullptr, list);
    }
    SNF_ApplyGlobalStates(face, w, list);
  }
}
