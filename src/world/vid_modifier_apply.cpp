// Modifier application: the engine walks an object's or a world's modifier
// list and calls the per-frame operations of its modifiers (Apply,
// ApplyAlways, RenderVP) with the tests every modifier shares: its
// apply-current bit, the object's effective apply state, the callbacks around
// Apply, the hand-over to the fixed-step extra pass, and activation distances.
//
// Activation distances. A modifier with a near distance is applied only while
// its object is near enough to one of this frame's wake-up objects: strictly
// nearer than the near distance, or strictly nearer than the far distance
// once the object has been found strictly beyond the far distance of some
// wake-up object (bit 0x400 of the modifier, kept until MDF::Reinit). A frame
// without wake-up objects applies every modifier ungated. Both distances are
// used with their full 16 bits.

#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

constexpr u16 kActionsType = 15;

MDF* At(const TOOarray* list, u32 index) { return static_cast<MDF*>(list->p_GetPointerAt(index)); }

// Calls `visit` on each non-null modifier among the first `count` entries of
// the list (fewer when the list shrank meanwhile) until it answers false.
template <class Visit>
void Walk(TOOarray* list, Visit visit) {
  const u32 count = list->u32_GetCount();
  for (u32 i = 0; i < count && i < list->u32_GetCount(); ++i)
    if (MDF* m = At(list, i))
      if (!visit(m)) return;
}

bool b_On(const MDF* m) { return (m->mu32_Control & MDF_kControlApply) != 0; }

// Apply between the callbacks 0x1FFFF and 0x2FFFF; the second only when the
// modifier is still on after its Apply.
void FramedApply(MDF* m) {
  if (m->mpt_CallbackList != nullptr) m->CallCallback(MDF_kCallbackBeforeApply, nullptr);
  m->Apply();
  if (m->mpt_CallbackList != nullptr && b_On(m)) m->CallCallback(MDF_kCallbackAfterApply, nullptr);
}

f32 f32_SquaredDistance(const MTH_tt_Vector3& from, const MTH_tt_Vector3& to) {
  const f32 dx = to.x - from.x;
  const f32 dy = to.y - from.y;
  const f32 dz = to.z - from.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

u32 ViD::b_WakeUpAdd(OBJ* object) {
  if (object == nullptr || mu32_WakeUpCount >= ViD_kMaxWakeUpObjects) return 0;
  mapo_WakeUpObjects[mu32_WakeUpCount++] = object;
  return 1;
}

void ViD::ModifierApply(MDF* modifier, OBJ* object) {
  if (mu32_WakeUpCount != 0 && modifier->mu16_ApplyDistMin != 0 && object != nullptr) {
    // Squares of 16-bit distances fit a u32; d² (f32) is compared with them
    // exactly, in double precision.
    const u32 near2 = static_cast<u32>(modifier->mu16_ApplyDistMin) * modifier->mu16_ApplyDistMin;
    const u32 far2 = static_cast<u32>(modifier->mu16_ApplyDistMax) * modifier->mu16_ApplyDistMax;
    bool through = false;
    for (u32 i = 0; i < mu32_WakeUpCount && !through; ++i) {
      OBJ* wakeUp = mapo_WakeUpObjects[i];
      const f64 d2 = f32_SquaredDistance(*object->pt_GetTranslation(1), *wakeUp->pt_GetTranslation(1));
      if (static_cast<f64>(far2) < d2) {
        modifier->mu32_Control |= MDF_kControlBeyondFar;
        continue;
      }
      through = d2 < static_cast<f64>(near2) ||
                ((modifier->mu32_Control & MDF_kControlBeyondFar) != 0 && d2 < static_cast<f64>(far2));
    }
    if (!through) return;
  }
  modifier->mpo_Owner = object;
  if ((modifier->mu32_Control & MDF_kControlExtraPass) != 0) {
    AddModifierToApplyPass(modifier);
    return;
  }
  if (modifier->u16_GetType() == kActionsType) ViD_go_ActionsBeforeApplyHooks.Call(modifier);
  FramedApply(modifier);
}

void ViD::ModifierApply(TOOarray* list, OBJ* object) {
  Walk(list, [&](MDF* m) {
    if (object != nullptr && (object->mu32_Control & OBJ_kControlApplyEnabled) == 0) return false;
    if (b_On(m)) ModifierApply(m, object);
    return true;
  });
}

void ViD::ModifierApply(TOOarray* list, WOR* world) {
  Walk(list, [&](MDF* m) {
    if (!b_On(m)) return true;
    if (m->mpt_CallbackList != nullptr) m->CallCallback(MDF_kCallbackBeforeApply, nullptr);
    m->mpo_Owner = world;
    m->Apply();
    if (m->mpt_CallbackList != nullptr && b_On(m)) m->CallCallback(MDF_kCallbackAfterApply, nullptr);
    return true;
  });
}

void ViD::ModifierApplyAlways(TOOarray* list, OBJ* object) {
  Walk(list, [&](MDF* m) {
    if (object != nullptr && b_OBJCanApply(object) == 0) return false;
    if (b_On(m)) {
      m->mpo_Owner = object;
      m->ApplyAlways();
    }
    return true;
  });
}

void ViD::ModifierApplyAlways(TOOarray* list, WOR* world) {
  Walk(list, [&](MDF* m) {
    if (b_On(m)) {
      m->mpo_Owner = world;
      m->ApplyAlways();
    }
    return true;
  });
}

void ViD::ModifierRenderVP(TOOarray* list, OBJ* object) {
  Walk(list, [&](MDF* m) {
    if (object != nullptr && b_OBJCanApply(object) == 0) return false;
    if (b_On(m)) {
      m->mpo_Owner = object;
      m->RenderVP();
    }
    return true;
  });
}
