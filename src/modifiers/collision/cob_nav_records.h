// The navigation records of a collision map: the layers with their walls,
// nodes, links and per-triangle lists, the triangle quadtree, the zone list
// and the triangle routing table, and the program-wide records (path pool,
// search parameters, silhouette rebuild queue). The collision map owns and
// loads them; the navigation operations and the collision maps' script
// functions read and write them.
//
// Node, link and wall indices are u16 with 0xFFFF meaning none; static and
// dynamic entries of a kind share one index space per layer, static first.
// Owned arrays sit in holders; a count and a capacity beside a holder say
// how many entries are used and how many it holds.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/config/cfg_text.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class COB;
class MDF;
class OBJ;
struct COB_tt_Q3box_;

// A navigation position in the map's frame: x and y in whole centimetres,
// z in centimetres.
struct COB_tt_Vector3 {
  i32 i32_X;
  i32 i32_Y;
  f32 f32_Z;
};

// Metres from centimetres, and back (x and y truncated toward zero).
inline MTH_tt_Vector3 COB_t_NavMetres(const COB_tt_Vector3& p) {
  return {static_cast<f32>(p.i32_X) * 0.01f, static_cast<f32>(p.i32_Y) * 0.01f, p.f32_Z * 0.01f};
}
inline COB_tt_Vector3 COB_t_NavCentimetres(const MTH_tt_Vector3& p) {
  return {static_cast<i32>(p.x * 100.0f), static_cast<i32>(p.y * 100.0f), p.z * 100.0f};
}

inline constexpr u16 COB_kNavNone = 0xFFFF;

// Grows a table or list whose entries are named by u16 indices by `step`
// entries (at most 0xFFFF in all: 0xFFFF names none), moving the used
// entries into the new array. When it cannot grow (full, or no memory) the
// old array stays, the fault is reported with the table's name and the
// result is 0.
template <class T>
u32 COB_b_NavGrow(std::unique_ptr<T[]>* table, u32 used, u16* capacity, u32 step, const char* what) {
  const u32 cap = std::min<u32>(u32{*capacity} + step, 0xFFFF);
  std::unique_ptr<T[]> grown;
  if (cap > *capacity) grown.reset(new (std::nothrow) T[cap]);
  if (grown == nullptr) {
    CFG_Report("[COB]ERR0009: navigation: %s cannot grow past %u entries: addition refused\n", what,
               static_cast<u32>(*capacity));
    return 0;
  }
  for (u32 i = 0; i < used; ++i) grown[i] = std::move((*table)[i]);
  *table = std::move(grown);
  *capacity = static_cast<u16>(cap);
  return 1;
}
inline constexpr u32 COB_kNavNoTriangle = 0xFFFFFFFF;
// The slope limit a layer or the search parameters never go below.
inline constexpr f32 COB_kNavMinSlope = 0.017f;

// A triangle id: element in bits 0 to 7, triangle index from bit 8.
inline constexpr u32 COB_u32_NavTriId(u32 element, u32 triangle) { return element | (triangle << 8); }
inline constexpr u32 COB_u32_NavTriElement(u32 id) { return id & 0xFF; }
inline constexpr u32 COB_u32_NavTriIndex(u32 id) { return id >> 8; }

// A wall segment lying over a triangle: segment (segment, segment + 1) of
// the wall.
struct COB_tt_NavWallSeg_ {
  u16 u16_Wall;
  u16 u16_Segment;
};

// What lies over one mesh triangle (made when something does).
struct COB_tt_NavTri_ {
  u16 u16_PlainSegNb = 0;
  u16 u16_PlainSegCap = 0;
  u16 u16_SoftSegNb = 0;  // segments of dynamic (0x1) or material (0x80) walls
  u16 u16_SoftSegCap = 0;
  u16 u16_LinkNb = 0;
  u16 u16_LinkCap = 0;
  std::unique_ptr<COB_tt_NavWallSeg_[]> pst_PlainSegs;
  std::unique_ptr<COB_tt_NavWallSeg_[]> pst_SoftSegs;
  std::unique_ptr<u16[]> pu16_Links;
};

// The triangles of one mesh element: a record per triangle, null while
// nothing lies over it.
struct COB_tt_NavElem_ {
  u32 u32_TriNb = 0;
  std::unique_ptr<std::unique_ptr<COB_tt_NavTri_>[]> ppst_Tris;
  // The mesh's points (given after loading; not owned).
  const MTH_tt_Vector3* pst_MeshPoints = nullptr;
};

// A silhouette point: on wall segment (segment, segment + 1) at the
// fraction from the segment's first vertex.
struct COB_tt_NavSilPoint_ {
  u16 u16_Wall;
  u16 u16_Segment;
  f32 f32_Fraction;
};

// Node flags.
inline constexpr u32 COB_kNavNodeOwnPos = 0x1;     // owns its position, one silhouette
inline constexpr u32 COB_kNavNodeInvalid = 0x2;    // free dynamic slot
inline constexpr u32 COB_kNavNodeTemporary = 0x4;  // its links get link flag 0x10
inline constexpr u32 COB_kNavNodeLinkAll = 0x8;
inline constexpr u32 COB_kNavNodeQueued = 0x10;  // in the silhouette rebuild queue
inline constexpr u32 COB_kNavNodePathStart = 0x20;
inline constexpr u32 COB_kNavNodePathEnd = 0x40;

struct COB_tt_NavNode_ {
  // Wall corners point into their wall's vertices, path ends into their
  // path slot, a node with flag 0x1 into st_OwnPos.
  COB_tt_Vector3* pst_Pos = nullptr;
  u16 u16_Parent = COB_kNavNone;  // search work fields
  u16 u16_ParentLink = 0;
  u16 u16_Depth = 0;
  u16 u16_Wall = COB_kNavNone;
  u16 u16_Corner = COB_kNavNone;
  u16 u16_LinkNb = 0;
  u16 u16_LinkCap = 0;
  u16 u16_BoxNb = 0;
  u32 u32_Flags = 0;
  u32 u32_Triangle = COB_kNavNoTriangle;  // a free dynamic slot: the next free slot
  MDF* po_Owner = nullptr;                 // the owner script of an external node
  f32 f32_Cost = 0.0f;
  f32 f32_Estimate = 0.0f;
  f32 f32_Total = 0.0f;
  std::unique_ptr<u16[]> pu16_Links;
  std::unique_ptr<COB_tt_Q3box_*[]> ppst_Boxes;  // boxes listing a removable node
  u16 au16_SilNb[2] = {0, 0};
  std::unique_ptr<COB_tt_NavSilPoint_[]> apst_Sil[2];
  COB_tt_Vector3 st_OwnPos{};
};

// Link flags.
inline constexpr u32 COB_kNavLinkSideAt0 = 0x1;
inline constexpr u32 COB_kNavLinkSideAt1 = 0x2;
inline constexpr u32 COB_kNavLinkSpecial = 0x4;
inline constexpr u32 COB_kNavLinkFree = 0x8;
inline constexpr u32 COB_kNavLinkTemporary = 0x10;
inline constexpr u32 COB_kNavLinkNotCrossable = 0x80;

struct COB_tt_NavLink_ {
  u16 au16_Node[2] = {COB_kNavNone, COB_kNavNone};
  u16 u16_CutNb = 0;
  u16 u16_CutCap = 0;
  u16 u16_TriNb = 0;  // a free dynamic slot: the next free slot
  u16 u16_Spare = 0;
  u32 u32_Flags = 0;
  u32 u32_FilterBits = 0;
  MDF* po_Owner = nullptr;
  f32 f32_Length = 0.0f;  // metres
  std::unique_ptr<u16[]> pu16_Cutters;
  std::unique_ptr<u32[]> pu32_Tris;
  // Where the link passes from one triangle to the next (u16_TriNb - 1).
  std::unique_ptr<MTH_tt_Vector3[]> pst_Crossings;
};

// Wall flags.
inline constexpr u32 COB_kNavWallDynamic = 0x1;
inline constexpr u32 COB_kNavWallInactive = 0x2;
inline constexpr u32 COB_kNavWallTouched = 0x4;   // segment marks in use by the current ray
inline constexpr u32 COB_kNavWallReported = 0x8;  // reported by the current ray
inline constexpr u32 COB_kNavWallNotBuilt = 0x20;
inline constexpr u32 COB_kNavWallOneWay = 0x40;
inline constexpr u32 COB_kNavWallMaterial = 0x80;
inline constexpr u32 COB_kNavWallOpen = 0x100;
inline constexpr u32 COB_kNavWallNoNodes = 0x10;  // its corners get no nodes
inline constexpr u32 COB_kNavWallImpassable = 0x4000;

// A wall polyline. Segment i runs from vertex i to vertex (i + 1) modulo the
// vertex count; an open wall has no segment back to its first vertex.
struct COB_tt_NavWall_ {
  u16 u16_VertNb = 0;
  u16 u16_CutNb = 0;
  u16 u16_CutCap = 0;
  i16 i16_Material = -1;
  u32 u32_Flags = 0;
  std::unique_ptr<u16[]> pu16_Sources;      // the mesh vertex or outline point of each vertex
  std::unique_ptr<u16[]> pu16_Cutters;      // links crossed by the wall
  std::unique_ptr<u32[]> pu32_SegMask;      // vertex count / 32 + 1 words
  std::unique_ptr<f32[]> pf32_SegLengths;   // metres
  std::unique_ptr<COB_tt_Vector3[]> pst_Verts;
  std::unique_ptr<MTH_tt_Vector3[]> pst_SourcePoints;  // the outline the wall was grown from
};

// Dynamic-wall flags.
inline constexpr u32 COB_kNavDynWallInactive = 0x2;
inline constexpr u32 COB_kNavDynWallFree = 0x20;
inline constexpr u32 COB_kNavDynWallOneWay = 0x40;
inline constexpr u32 COB_kNavDynWallCircleX = 0x200;  // circular when the object's X axis stands vertical
inline constexpr u32 COB_kNavDynWallCircleY = 0x400;
inline constexpr u32 COB_kNavDynWallCircleZ = 0x800;
inline constexpr u32 COB_kNavDynWallFixed = 0x1000;
inline constexpr u32 COB_kNavDynWallSettle = 0x2000;  // rebuilt once still for 5 frames
inline constexpr u32 COB_kNavDynWallImpassable = 0x4000;
// A dynamic wall has at most this many vertices and corner nodes.
inline constexpr u32 COB_kNavDynWallMaxVerts = 18;

// A dynamic wall: a wall rebuilt from its object's box whenever the object
// has moved. Its wall record's arrays are allocated for
// COB_kNavDynWallMaxVerts vertices when it is built, so that they stay put
// when the slot array moves (corner nodes point into the vertices).
struct COB_tt_NavDynWall_ {
  MTH_tt_TrMatrix st_Current{};  // the object relative to the map, last update
  MTH_tt_TrMatrix st_Build{};    // the same when the wall was last built
  OBJ* po_Object = nullptr;
  MTH_tt_Vector3 st_BoxMin{};  // object space, metres
  MTH_tt_Vector3 st_BoxMax{};
  u32 u32_Flags = 0;
  u32 u32_FilterBits = 0;
  u32 u32_Ticket = 0xFFFFFFFF;  // in the rebuild window; none
  f32 f32_Probe = 0.0f;
  MDF* po_Owner = nullptr;
  u16 u16_NodeNb = 0;
  u16 u16_TouchedNb = 0;  // a free slot: the next free slot
  u8 u8_Settle = 0;       // frames the object has been still, 0 to 10
  u8 u8_SilNb = 0;        // outline points: 4, 6 or 8
  COB_tt_NavWall_ st_Wall;
  std::vector<u32> mo_Touched;  // triangle ids whose soft lists hold its segments
  MTH_tt_Vector3 ast_Sil[8] = {};
  u16 au16_Nodes[COB_kNavDynWallMaxVerts] = {};
};

// A node placed by a script.
struct COB_tt_NavExtNode_ {
  u16 u16_Node = COB_kNavNone;  // placed node, none while not placed
  u16 u16_NextFree = COB_kNavNone;
  f32 f32_Probe = 0.0f;
  MDF* po_Owner = nullptr;
  MTH_tt_Vector3 st_WorldPos{};
};

// A link between two external nodes.
struct COB_tt_NavExtLink_ {
  u16 u16_Link = COB_kNavNone;
  u16 u16_NextFree = COB_kNavNone;
  u16 u16_NodeA = COB_kNavNone;
  u16 u16_NodeB = COB_kNavNone;
  u32 u32_FilterBits = 0;
  f32 f32_Cost = 0.0f;
  MDF* po_Owner = nullptr;
};

// A navigation layer: one per agent size, slope limit and forbidden
// ground. The id equals the layer's index in the map's layer array.
struct COB_tt_Layer {
  u16 u16_Id = 0;
  u16 u16_StaticWallNb = 0;
  u16 u16_StaticWallCap = 0;
  u16 u16_DynWallNb = 0;
  u16 u16_DynWallCap = 0;
  u16 u16_DynWallFree = COB_kNavNone;
  u16 u16_StaticNodeNb = 0;
  u16 u16_StaticNodeCap = 0;
  u16 u16_DynNodeNb = 0;
  u16 u16_DynNodeCap = 0;
  u16 u16_DynNodeFree = COB_kNavNone;  // relative to the dynamic table
  u16 u16_ExtNodeNb = 0;
  u16 u16_ExtNodeCap = 0;
  u16 u16_ExtNodeFree = COB_kNavNone;
  u16 u16_StaticLinkNb = 0;
  u16 u16_StaticLinkCap = 0;
  u16 u16_DynLinkNb = 0;
  u16 u16_DynLinkCap = 0;
  u16 u16_DynLinkFree = COB_kNavNone;
  u16 u16_ExtLinkNb = 0;
  u16 u16_ExtLinkCap = 0;
  u16 u16_ExtLinkFree = COB_kNavNone;
  u32 au32_ForbiddenMask[8] = {};  // bit m: ground material m has weight 0
  u32 au32_WeightedMask[8] = {};   // bit m: a weight other than 0 and 1
  f32 f32_SlopeLimit = 0.0f;
  f32 f32_AgentSize = 0.0f;
  u32 u32_ElemNb = 0;
  std::unique_ptr<COB_tt_NavElem_[]> pst_Elems;
  std::unique_ptr<COB_tt_NavNode_[]> pst_StaticNodes;
  std::unique_ptr<COB_tt_NavNode_[]> pst_DynNodes;
  std::unique_ptr<COB_tt_NavExtNode_[]> pst_ExtNodes;
  std::unique_ptr<COB_tt_NavLink_[]> pst_StaticLinks;
  std::unique_ptr<COB_tt_NavLink_[]> pst_DynLinks;
  std::unique_ptr<COB_tt_NavExtLink_[]> pst_ExtLinks;
  std::unique_ptr<COB_tt_NavWall_[]> pst_StaticWalls;
  std::unique_ptr<COB_tt_NavDynWall_[]> pst_DynWalls;
};

// The zones of a map: costs per zone group and forbidden groups.
inline constexpr u32 COB_kNavZoneGroups = 32;
inline constexpr u32 COB_kNavZoneNameSize = 64;
struct COB_tt_NavZone_ {
  u16 u16_Id = 0;
  u16 u16_NeighbourNb = 0;
  u32 u32_ForbiddenMask = 0;  // bit g: forbidden for zone group g
  f32 af32_Cost[COB_kNavZoneGroups] = {};
  MTH_tt_Vector3 ast_Vectors[2] = {};  // stored, not used by the searches
  std::unique_ptr<u16[]> pu16_Neighbours;  // neighbour zone ids
  char az_Name[COB_kNavZoneNameSize] = {};
};
struct COB_tt_NavZoneList_ {
  u16 u16_Nb = 0;
  u16 u16_Cap = 0;
  std::unique_ptr<COB_tt_NavZone_[]> pst_Zones;
};

// The triangle routing table: N x N entries of 2 bits. Row t (the target)
// holds at word s / 16, bits 2 (s % 16) and 2 (s % 16) + 1, the entry of
// source triangle s. A triangle's global number is its element's first
// triangle plus its index.
struct COB_tt_NavRouting_ {
  u16 u16_TriNb = 0;
  u32 u32_RowWords = 0;  // words per row
  std::unique_ptr<u16[]> pu16_ElemStarts;  // one per mesh element
  std::unique_ptr<u32[]> pu32_TriData;
  std::unique_ptr<u32*[]> ppu32_Rows;
  std::unique_ptr<u32[]> pu32_Block;  // N rows of u32_RowWords words
};

// ---- Triangle quadtree.

// A box entry: a node of a layer whose silhouettes overlap the box.
struct COB_tt_Q3Entry_ {
  u16 u16_Layer;
  u16 u16_Node;
};
// While building: the triangles of one mesh element inside a box.
struct COB_tt_Q3FaceGroup_ {
  u16 u16_Element;
  std::vector<u16> mo_Tris;
};
struct COB_tt_Q3box_ {
  f32 f32_MinX = 0, f32_MinY = 0, f32_MinZ = 0;
  f32 f32_MaxX = 0, f32_MaxY = 0, f32_MaxZ = 0;
  u16 u16_EntryNb = 0;
  u16 u16_EntryCap = 0;  // grows by 5
  std::unique_ptr<COB_tt_Q3Entry_[]> pst_Entries;
  std::vector<COB_tt_Q3FaceGroup_> mo_FaceGroups;  // build time only
};
// A tree node: its box (an index into the tree's boxes), its first child
// and its next sibling (the children of a node form a sibling chain).
struct COB_tt_Q3node_ {
  std::unique_ptr<COB_tt_Q3node_> pst_Next;
  std::unique_ptr<COB_tt_Q3node_> pst_Child;
  u32 u32_Box = 0;
  ~COB_tt_Q3node_() {
    // A long sibling chain is taken apart in a loop, not by recursion.
    while (pst_Next != nullptr) pst_Next = std::move(pst_Next->pst_Next);
  }
};
// The fans of a node being entered in the tree: per silhouette, the index of
// its first point in COB::mat_NavNode_Silhouette_Pos (entry 0 is the node's
// own position), its point count, and the x-y bounds of the node and its
// points.
struct COB_tt_Q3NodeFans_ {
  u16 au16_First[2];
  u16 au16_Nb[2];
  f32 af32_Min[2][2];
  f32 af32_Max[2][2];
};
struct COB_tt_Q3_ {
  std::vector<COB_tt_Q3box_> mo_Boxes;
  std::unique_ptr<COB_tt_Q3node_> pst_Root;
  i32 i32_GetBoxNb() const { return static_cast<i32>(mo_Boxes.size()); }
  COB_tt_Q3box_* pst_Box(const COB_tt_Q3node_* node) { return &mo_Boxes[node->u32_Box]; }
};

// ---- Program-wide records.

// One path request of the pool.
struct COB_tt_NavPath_ {
  COB* po_Map = nullptr;
  MDF* po_Requester = nullptr;
  f32 f32_Length = 0.0f;  // metres
  u16 u16_Layer = 0;
  u16 u16_StartNode = COB_kNavNone;
  u16 u16_FirstLink = COB_kNavNone;
  u16 u16_EndNode = COB_kNavNone;
  u16 u16_NextUsed = COB_kNavNone;
  u16 u16_PrevUsed = COB_kNavNone;
  u16 u16_NodeNb = 0;  // a free slot: the next free slot
  u16 u16_SearchedNb = 0;
  u16 u16_NodeCap = 0;
  u32 u32_Ticket = 0xFFFFFFFF;
  u32 u32_Flags = 0;  // 0x8: free slot
  u32 u32_IncludeFilter = 0;
  u32 u32_ExcludeFilter = 0;
  u32 u32_BitWeightMask = 0;
  u32 u32_ResetReasons = 0;
  u32 u32_StartPosStatus = 0;
  u32 u32_DestPosStatus = 0;
  std::unique_ptr<u16[]> pu16_Nodes;  // goal first, start last; the links follow
  u16* pu16_Links = nullptr;          // inside the node block
  COB_tt_Vector3 st_Start{};
  COB_tt_Vector3 st_Dest{};
};

// The pool of path requests and the two ticket windows (paths, dynamic-wall
// rebuilds): a request may run while its ticket lies below window start +
// window size.
struct COB_tt_NavPathData_ {
  u16 u16_SlotNb = 0;
  u16 u16_SlotCap = 0;
  u16 u16_FirstUsed = COB_kNavNone;
  u16 u16_LastUsed = COB_kNavNone;
  u16 u16_FreeHead = COB_kNavNone;
  u16 u16_Spare = 0;
  u32 u32_PathWindowStart = 0;
  u32 u32_NextPathTicket = 0;
  u32 u32_PathWindowSize = 3;
  u32 u32_DynWallWindowStart = 0;
  u32 u32_NextDynWallTicket = 0;
  u32 u32_DynWallWindowSize = 2;
  std::unique_ptr<COB_tt_NavPath_[]> pst_Slots;
};

// The parameters of the searches, shared by every map.
struct COB_tt_NavSearchParam_ {
  u32 u32_ShortWayFlag;  // 0x1 partial paths, 0x4 avoidance cost, 0x8 plain length
  u32 au32_FilterBits[2];       // include (-1: every bit), exclude
  u32 au32_HideDynWallBits[2];  // include, exclude of the hiding searches
  f32 f32_EdgeSizeSq;
  f32 f32_HorSizeSq;
  f32 af32_MaterialWeights[256];  // 0 forbids
  u32 au32_ForbiddenMask[8];      // bit set where the weight is 0
  f32 af32_BitWeights[32];
  u32 u32_BitWeightMask;
  f32 f32_AngleSlope;  // the slope limit
  i32 i32_UncolIterationNb;
  f32 f32_JumpAngleSlope;
  f32 f32_HideOffset;
  MTH_tt_Vector3 st_AvoidancePos;  // map frame, metres
  f32 af32_Avoidance[2];           // radius, cost per metre inside
};

// An entry of the silhouette rebuild queue.
struct COB_tt_NavBufferedNode_ {
  COB* po_Map;
  u16 u16_Layer;
  u16 u16_Node;
};
