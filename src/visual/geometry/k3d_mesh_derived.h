// Data a mesh derives from its triangles and keeps beside them: the basic
// normal information (which normals each triangle updates), the proximity
// tables (each triangle's neighbour across each edge, with optional
// navigation information) and the dynamic cut records (the part of the
// surface inside a moving box).
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

// What the basic normals need per triangle, built once from the light
// points: the first three normal indices of its corners, the next four, its
// points and how many indices were kept.
class K3D_computeBasicNormalInfo {
 public:
  struct TriMandatoryNormals {
    u16 au16_Normals[3];
  };
  struct ExtraNormals {
    u16 au16_Normals[4];
  };
  struct Triangle {
    u16 au16_Points[3];
    u16 u16_NormalCount;  // at most 7
  };

  std::vector<TriMandatoryNormals> mo_Mandatory;
  std::vector<ExtraNormals> mo_Extra;
  std::vector<Triangle> mo_Triangles;
};

// Navigation information of one triangle; its meaning belongs to the
// engine's navigation code, which sets and reads it.
struct K3D_geometric_tt_NavNodeInfo_ {
  u32 u32_FilterBits = 0;
  u32 u32_PondBits = 0;
  void* p_Modifier = nullptr;  // the owner's modifier (not owned)
  u32 u32_Value1 = 0;
  u32 u32_Value2 = 0;
  f32 f32_Value3 = 0.0f;
};

// The neighbours of one triangle, edge by edge (edge 0 joins corners 0 and
// 1, edge 1 corners 1 and 2, edge 2 corners 2 and 0).
struct K3D_geometric_tt_Proximity_ {
  static constexpr u32 kNoTriangle = 0xFFFFFFFF;
  static constexpr u16 kNoElement = 0xFFFF;

  u32 au32_Triangle[3] = {kNoTriangle, kNoTriangle, kNoTriangle};  // index within its element
  u16 au16_Element[3] = {kNoElement, kNoElement, kNoElement};
  u32 u32_Spare = 0xFFFFFFFF;
  std::unique_ptr<K3D_geometric_tt_NavNodeInfo_> pt_NavNode;  // or null
};

// The proximity records of one element (none for an element without
// triangles).
struct K3D_geometric_tt_ProximityElement_ {
  u32 u32_TriangleCount = 0;
  std::vector<K3D_geometric_tt_Proximity_> mo_Triangles;
};

// A face plane of a cut box: a point lies outside the face when
// (point - st_Point) . st_Normal < 0.
struct K3D_geometric_tt_DynCutPlane_ {
  MTH_tt_Vector3 st_Point{};
  MTH_tt_Vector3 st_Normal{};
};
struct K3D_geometric_tt_DynCutEdge_ {
  MTH_tt_Vector3 st_Start{};
  MTH_tt_Vector3 st_Vector{};
};
// One output triangle: three vertices (below 0x8000 a mesh point, with bit
// 0x8000 a new vertex numbered by the low 15 bits) and the position of its
// source triangle in the reached list.
struct K3D_geometric_tt_DynCutTriangle_ {
  static constexpr u16 kNewVertex = 0x8000;
  u16 au16_Vertices[3];
  u16 u16_Source;
};

// One cut: a box (centre and half extents in the box matrix's space), the
// triangle the walk over the surface starts from, the box's planes and face
// edges in mesh space, and what the last computation produced.
struct K3D_geometric_tt_DynCut_ {
  static constexpr u32 kDisabled = 0xFFFFFFFF;

  MTH_tt_Vector3 st_Center{};
  MTH_tt_Vector3 st_HalfExtents{};
  u32 u32_Element = kDisabled;
  u32 u32_Triangle = 0;
  // Faces 0-2 through the minimum corner (normals along the box's x, y, z
  // axes), 3-5 through the maximum corner (normals against them).
  K3D_geometric_tt_DynCutPlane_ ast_Planes[6];
  // Each face's four edges in a loop: edge 0 starts at the face's first
  // corner, edge 3 ends there.
  K3D_geometric_tt_DynCutEdge_ ast_FaceEdges[6][4];
  std::vector<MTH_tt_Vector3> mo_NewVertices;
  std::vector<K3D_geometric_tt_DynCutTriangle_> mo_Triangles;
  // Reached triangles, each triangle << 8 | element.
  std::vector<u32> mo_Reached;
};
