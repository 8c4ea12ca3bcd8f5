#include "visual/gom_registry.h"

GOM_tt_Def_ GOM::mat_AllGoms[GOM::kKindCount] = {};

namespace {
const char* const kGomKindNames[GOM::kKindCount] = {
    "Sinus", "", "Skin", "Morphing", "Recompute Normals", "Spring", "FFD", "", "Vertices", "Vertex Gizmos", "Fur", ""};
}  // namespace

void GOM::RegisterAll() {
  UnRegisterAll();  // a second registration replaces the prototypes
  for (u32 i = 0; i < kKindCount; ++i) mat_AllGoms[i] = GOM_tt_Def_{kGomKindNames[i], nullptr};
  // The kinds built so far: the placeholders of retired kinds.
  mat_AllGoms[1].po_Prototype = new GOM_empty2;
  mat_AllGoms[7].po_Prototype = new GOM_empty1;
  mat_AllGoms[11].po_Prototype = new GOM_empty3;
}

void GOM::UnRegisterAll() {
  for (GOM_tt_Def_& def : mat_AllGoms) {
    if (def.po_Prototype != nullptr) def.po_Prototype->Destroy();
    def.po_Prototype = nullptr;
  }
}

u32 GOM::u32_GetRegisteredCount() {
  u32 n = 0;
  for (const GOM_tt_Def_& def : mat_AllGoms) n += def.po_Prototype != nullptr ? 1 : 0;
  return n;
}
