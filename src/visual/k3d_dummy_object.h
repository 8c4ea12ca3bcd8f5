// A generated-geometry record: a mesh that code rebuilds every frame
// (particles, trails, the glyphs of the on-screen debug strings, the
// display's own record) together with how much room each of its arrays
// has, so that the arrays only ever grow between frames.
//
// The display's DO_ operations (K3D::DO_NeedGeom, DO_NeedElem, DO_Destroy,
// visual/k3d_display.h) make the room. The mesh's counts belong to the
// caller: it sets each count within the room (resize or SetSize up to the
// capacity, which never reallocates) and fills the entries before the mesh
// is drawn. The vertex arrays are the points, the normals, the light points
// and the colours of the first vertex-colour set; the element array always
// holds `element capacity` elements, each with room for its triangles.
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/types.h"

class K3D_geometric;

// Deletes a record's mesh (defined where the mesh type is complete).
struct K3D_tt_DumObjMeshDelete {
  void operator()(K3D_geometric* mesh) const;
};

struct K3D_tt_DumObj_ {
  u32 u32_ElementCapacity = 0;
  u32 u32_VertexCapacity = 0;
  u32 u32_UVCapacity = 0;
  std::vector<u32> mo_TriangleCapacity;  // room of each element, in triangles
  std::unique_ptr<K3D_geometric, K3D_tt_DumObjMeshDelete> mpo_Geometric;  // null until the first DO_NeedGeom
};
