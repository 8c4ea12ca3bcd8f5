// Generated geometry held by a "dummy object": the element count, the point
// count, a third count of further items and the triangle count of each
// element. The on-screen debug strings keep one for their glyphs. The
// geometry subsystem gives the record its mesh (a K3D_geometric built from
// these counts); until then the counts are what is reserved.
//
// The display's DO_ operations act on such a record; they stand here as
// functions of the record until the geometry subsystem gives the display
// its members.
#pragma once

#include "platform/sys/types.h"

struct K3D_tt_DumObj_ {
  u32 u32_ElementCount = 0;
  u32 u32_PointCount = 0;
  u32 u32_ItemCount = 0;
  u32* pu32_ElementTriangles = nullptr;  // per element, from the engine arena
};

// The display's DO_ operations (K3D::DO_NeedGeom, DO_NeedElem, DO_Destroy)
// act on such a record.
