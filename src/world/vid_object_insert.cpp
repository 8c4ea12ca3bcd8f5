// The engine's object insertion and the script-list membership of objects:
// the least the life cycle and the loaders need of the engine object lists.

#include "engine/vid_engine.h"
#include "world/obj_object.h"

namespace {

// Compares addresses one by one and returns the first match, or kTOO_BadIndex when the object is
// not listed.
u32 IndexIn(const TOOarray& list, const OBJ* object) {
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    if (list.p_GetPointerAt(i) == static_cast<const void*>(object)) return i;
  return kTOO_BadIndex;
}

}  // namespace

// The mask replaces the whole membership, bit i standing for script list i: mask 5 puts the object
// in lists 0 and 2 and takes it out of the others.
void ViD::OBJScriptListSet(OBJ* object, u32 mask) {
  if (object == nullptr) return;
  for (u32 i = 0; i < OBJ_kScriptListCount; ++i) {
    TOOarray& list = OBJ_gast_ScriptLists[i];
    const u32 index = list.u32_GetElemSize() != 0 ? IndexIn(list, object) : kTOO_BadIndex;
    if ((mask & (1u << i)) != 0) {
      if (index != kTOO_BadIndex) continue;
      // An element size of 0 marks a list not yet created, so it is created when its first object
      // joins.
      if (list.u32_GetElemSize() == 0) list.b_Create(kTOO_PointerSize, 16, 0);
      list.x_Add4(object);
    } else if (index != kTOO_BadIndex) {
      list.RemoveAtOrdered(index);
    }
  }
  object->mu16_ScriptLists = static_cast<u16>(mask);
}

// While the lists are frozen nothing changes, not even the status bit. An object already listed is
// not added twice.
void ViD::OBJListInsert(OBJ* object) {
  ViD* engine = ViD_gpo_Engine;
  if (object == nullptr || engine == nullptr || (engine->mu32_Control & ViD_kControlListsFrozen) != 0) return;
  TOOarray& list = (object->mu32_Status & OBJ_kStatusStatic) != 0 ? engine->mst_OBJBoneList : engine->mst_OBJList;
  if (IndexIn(list, object) == kTOO_BadIndex) list.x_Add4(object);
  object->mu32_Status |= OBJ_kStatusInEngineLists;
  object->RecomputeAbleFlags();
}
