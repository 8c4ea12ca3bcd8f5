#include "visual/k3d_dummy_object.h"

#include <cstring>

#include "base/memory/memory_arena.h"
#include "visual/k3d_display.h"

u32 K3D::DO_NeedGeom(K3D_tt_DumObj_* object, u32 elements, u32 points, u32 items) {
  if (object == nullptr) return 0;
  if (elements > object->u32_ElementCount) {
    void* grown = MEM_gpo_Main->p_Realloc(object->pu32_ElementTriangles, elements * static_cast<u32>(sizeof(u32)));
    if (grown == nullptr) return 0;
    object->pu32_ElementTriangles = static_cast<u32*>(grown);
    std::memset(object->pu32_ElementTriangles + object->u32_ElementCount, 0,
                (elements - object->u32_ElementCount) * sizeof(u32));
    object->u32_ElementCount = elements;
  }
  if (points > object->u32_PointCount) object->u32_PointCount = points;
  if (items > object->u32_ItemCount) object->u32_ItemCount = items;
  return 1;
}

void K3D::DO_NeedElem(K3D_tt_DumObj_* object, u32 element, u32 triangles) {
  if (object == nullptr || element >= object->u32_ElementCount) return;
  if (triangles > object->pu32_ElementTriangles[element]) object->pu32_ElementTriangles[element] = triangles;
}

void K3D::DO_Destroy(K3D_tt_DumObj_* object, u32) {
  if (object == nullptr) return;
  MEM_gpo_Main->Free(object->pu32_ElementTriangles);
  *object = K3D_tt_DumObj_{};
}
