// The script functions of collision maps and navigation meshes: the natives
// (each also an ordinary function that compiled scripts call directly), the
// game-material constant, the field selectors and their registration.
//
// Receiver natives take the collision map the script calls them on;
// modifier-argument natives take it as their first argument (a modifier
// that is not a live collision map makes them answer their failure value);
// global natives use no map. Positions named "world" are brought into the
// map's frame through the inverse of its owner's global transform (a stale
// matrix validated first), and world results back through the transform.
//
// The natives that forward to the navigation operations
// (modifiers/navigation/services/nav_services.h) answer their failure value, leave
// their outputs untouched and report one line per native while those
// operations answer "not available"; they are marked "forwards" below.
#pragma once

#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "modifiers/collision/cob_collision.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

class MDF;
class OBJ;

// Installs the registrations that COB::RegisterScript and
// DYN::RegisterScript run. Called by start-up.
void COB_InstallScript();
// Registers the rows (what COB::RegisterScript does once installed).
void COB_RegisterScriptRows();
// The registration rows: the 102 natives, the game-material constant and
// the five field selectors.
const SCR_tt_NodeRow* COB_pst_ScriptRows(u32* count);

// Forgets which natives reported "not available" (each reports once).
void COB_ForgetNotAvailableReports();

// ---- Zones (the rules of the zone natives over a map's zone array).

// Copies the name, cut to 63 characters and a NUL, into every zone of that
// id; 1 when one had it.
u32 COB_b_ZoneNameSet(COB_tt_NavZone_* zones, u32 count, i32 id, const char* name);
// Writes the ids of the zone's first neighbours, at most max of them, and
// returns how many it wrote (a zone stores its neighbours' ids); -1 for an
// absent zone.
i32 COB_i32_ZoneNeighborGet(const COB_tt_NavZone_* zones, u32 count, i32 id, i32 max, i32* out);

// ---- Game materials and the collision mesh.
i32 COB_GMATGetCrossable_C(COB* map, i32 id);
i32 COB_GMATGetParam1_C(COB* map, i32 id);
i32 COB_GMATGetParam2_C(COB* map, i32 id);
i32 COB_GMATGetSound_C(COB* map, i32 id);
i32 COB_TypeGet_C(COB* map);
void COB_RayCastTypeSet_C(i32 type);
void COB_TriGetVertices_C(COB* map, i32 triangle, MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c);
void COB_TriGetGlobalVertices_C(COB* map, i32 triangle, MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c);
i32 COB_TriProximityGet_C(COB* map, i32 triangle, i32* n0, i32* n1, i32* n2);
void COB_TriSetParam_C(COB* map, i32 triangle, ViD_tt_Stock_* value);
i32 COB_TriGetParam_C(COB* map, i32 triangle, ViD_tt_Stock_* out);
i32 COB_GeomElemNbGet_C(COB* map);
i32 COB_GeomElemTriangleNbGet_C(COB* map, i32 element);
void COB_PointPosGet_C(COB* map, i32 point, MTH_tt_Vector3* out);
void COB_PointPosGlobalGet_C(COB* map, i32 point, MTH_tt_Vector3* out);

// ---- Navigation mesh queries on the map's triangles.
i32 COB_NavShortPath_C(COB* map, i32* out, i32 max, i32 start, MTH_tt_Vector3* from, i32 end,
                       MTH_tt_Vector3* to);                                                             // forwards
i32 COB_NavShortPathToValidPos_C(COB* map, i32* out, i32 max, i32 triangle, MTH_tt_Vector3* position);  // forwards
i32 COB_NavHidePosGet_C(COB* map, i32* out, i32 max, i32 triangle, MTH_tt_Vector3* point, i32 n,
                        MTH_tt_Vector3* positions, SCR_tt_Signal_* signal);                      // forwards
i32 COB_NavSpawnPosGet_C(COB* map, i32 mode, MTH_tt_Vector3* position, SCR_tt_Signal_* signal);  // forwards
void COB_NavEdgeVerticesGet_C(COB* map, i32 a, i32 b, MTH_tt_Vector3* first, MTH_tt_Vector3* second,
                              MTH_tt_Vector3* third);
void COB_NavEdgeGlobalVerticesGet_C(COB* map, i32 a, i32 b, MTH_tt_Vector3* first, MTH_tt_Vector3* second,
                                    MTH_tt_Vector3* third);
void COB_NavNodeNearestPosGet_C(COB* map, i32 triangle, MTH_tt_Vector3* position, MTH_tt_Vector3* out);  // forwards
void COB_NavNodeGlobalNearestPosGet_C(COB* map, i32 triangle, MTH_tt_Vector3* position,
                                      MTH_tt_Vector3* out);  // forwards
void COB_NavNodeNormalGet_C(COB* map, i32 triangle, MTH_tt_Vector3* out);
i32 COB_NavNodeGmatIDGet_C(COB* map, i32 triangle);
i32 COB_NeighborNodeIndexGet_C(COB* map, i32 a, i32 b);
i32 COB_FollowGroundRayCast_C(COB* map, MTH_tt_Vector3* from, i32* triangle, MTH_tt_Vector3* to,
                              i32* out);  // forwards
void COB_FollowGroundRayCastFlagSet_C(i32 set, i32 clear);
void COB_NavRoutingDataCompute_C(COB* map);                                      // forwards
i32 COB_NavRoutingNextNodeGet_C(COB* map, i32 from, i32 to, i32* next);          // forwards
i32 COB_NavEdgeCrossable_C(COB* map, i32 a, i32 b, i32 edge);                    // forwards
i32 COB_NavEdgeUncrossableBitGet_C(COB* map, i32 a, i32 b, i32 edge, i32 mask);  // forwards
void COB_NavNodeInfoSet_C(COB* map, i32 triangle, i32 filterBits, i32 pondBits, MDF* modifier, i32 value1, i32 value2,
                          f32 value3);
void COB_NavNodeInfoDel_C(COB* map, i32 triangle);
MDF* COB_NavNodeMdfGet_C(COB* map, i32 triangle);
i32 COB_NavNodeFilterBitGet_C(COB* map, i32 triangle);
i32 COB_NavNodePondBitGet_C(COB* map, i32 triangle);

// ---- Navigation search parameters.
void NAV_PonderationSet_C(f32* groundWeights, f32* furtherWeights);  // forwards
void NAV_HorSizeSet_C(f32 size);
void NAV_AngleSlopeSet_C(f32 angle);
void NAV_FilterBitSet_C(i32 first, i32 second);
void NAV_UncolIterationNbSet_C(i32 count);
void NAV_ShortWayFlagSet_C(i32 flag);
void NAV_JumpAngleSlopeSet_C(f32 angle);
void NAV_EdgeSizeSet_C(f32 size);
void NAV_HideDynWallBitSet_C(i32 first, i32 second);
void NAV_HideOffsetSet_C(f32 offset);
void NAV_AvoidanceCostSet_C(MDF* map, MTH_tt_Vector3* position, f32 first, f32 second);
void NAV_ZoneGroupIDSet_C(i32 group);

// ---- Navigation layers, zones and walls (the rows marked "forwards" in
// cob_script_rows.cpp call operations still in their least form).
i32 NAV_BuildData_C(MDF* map, f32 agentRadius);
void NAV_DataRecompute_C(MDF* map);
i32 NAV_LayerNbGet_C(MDF* map);
i32 NAV_WallRayCast_C(MDF* map, i32 layer, MTH_tt_Vector3* from, i32* triangle, MTH_tt_Vector3* to, i32 flags);
void NAV_WallRayCast_PosGet_C(MTH_tt_Vector3* out);
i32 NAV_ReachableNodeListGet_C(MDF* map, i32 layer, i32 max, i32* out, MTH_tt_Vector3* position, i32 mode);
i32 NAV_PosInfoGet_C(MDF* map, MTH_tt_Vector3* position, f32 height, i32* triangle, MTH_tt_Vector3* out);
i32 NAV_TriangleZoneGet_C(MDF* map, i32 triangle);
i32 NAV_ZoneNeighborNbGet_C(MDF* map, i32 zone);
i32 NAV_ZoneNeighborGet_C(MDF* map, i32 zone, i32 max, i32* out);
void NAV_ZoneNameSet_C(MDF* map, i32 zone, char* name);
char* NAV_ZoneNameGet_C(MDF* map, i32 zone);
void NAV_ZoneForbiddenFlagReset_C(MDF* map, i32 group, i32 zone);
void NAV_ZoneForbiddenFlagSet_C(MDF* map, i32 group, i32 zone);
i32 NAV_ZoneForbiddenFlagGet_C(MDF* map, i32 group, i32 zone);
void NAV_ZoneCostSet_C(MDF* map, i32 group, i32 zone, f32 cost);
f32 NAV_ZoneCostGet_C(MDF* map, i32 group, i32 zone);
i32 NAV_DynObjectAdd_C(MDF* map, i32 layer, OBJ* object, MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 size, i32 flags,
                       i32 bits, MDF* owner);
void NAV_DynWallDel_C(MDF* map, i32 layer, i32 wall);
MDF* NAV_DynWallMdfGet_C(MDF* map, i32 layer, i32 wall);
void NAV_DynWallBitSet_C(MDF* map, i32 layer, i32 wall, i32 set, i32 clear);
void NAV_DynWallFlagSet_C(MDF* map, i32 layer, i32 wall, i32 set, i32 clear);
i32 NAV_DynWallFlagGet_C(MDF* map, i32 layer, i32 wall);
i32 NAV_DynWallBitGet_C(MDF* map, i32 layer, i32 wall);
void NAV_DynWallInactiveSet_C(MDF* map, i32 layer, i32 wall);
void NAV_DynWallActiveSet_C(MDF* map, i32 layer, i32 wall);
i32 NAV_DynWallActiveFlagGet_C(MDF* map, i32 layer, i32 wall);

// ---- Navigation nodes, links and paths (all forward but the two debug
// natives, which do nothing; NAV_PathDel_C always clears the variable).
i32 NAV_NodeAdd_C(MDF* map, i32 layer, MTH_tt_Vector3* position, f32 radius);
i32 NAV_ExternalNodeAdd_C(MDF* map, i32 layer, MTH_tt_Vector3* position, f32 radius);
void NAV_NodePosGet_C(MDF* map, i32 layer, i32 node, MTH_tt_Vector3* out);
MDF* NAV_NodeMdfGet_C(MDF* map, i32 layer, i32 node);
void NAV_NodeNormalsGet_C(MDF* map, i32 layer, i32 node, MTH_tt_Vector3* first, MTH_tt_Vector3* second);
i32 NAV_NodeIsValid_C(MDF* map, i32 layer, i32 node);
i32 NAV_NodeTriGet_C(MDF* map, i32 layer, i32 node);
i32 NAV_ExternalNodeRealNodeGet_C(MDF* map, i32 layer, i32 node);
i32 NAV_LinkAdd_C(MDF* map, i32 layer, i32 nodeA, i32 nodeB, i32 flags, f32 cost);
i32 NAV_ExternalLinkAdd_C(MDF* map, i32 layer, i32 nodeA, i32 nodeB, i32 flags, f32 cost);
void NAV_PathCompute_C(MDF* map, i32 layer, i32* path, i32 mode, MTH_tt_Vector3* start, MTH_tt_Vector3* end, f32 value);
void NAV_HidePathCompute_C(MDF* map, i32 layer, i32* path, i32 mode, MTH_tt_Vector3* point, f32 value, i32 n,
                           MTH_tt_Vector3* positions, SCR_tt_Signal_* signal);
f32 NAV_PathLengthGet_C(i32 path);
i32 NAV_PathNodeGet_C(i32 path, i32* out);
i32 NAV_PathFlagGet_C(i32 path);
void NAV_PathDel_C(i32* path);
i32 NAV_PathDynWallIDGet_C(i32 path, i32 max, i32* out);
void NAV_PathDBGColorSet_C(i32 path, u32 colour);
void NAV_PathDBGNameSet_C(i32 path, char* name);
i32 NAV_PathNextGmatChangePosGet_C(i32 path, i32 mode, f32 distance, i32* a, i32* b, i32* c, f32* d,
                                   MTH_tt_Vector3* position);
void NAV_PathNextNodeSkip_C(i32 path);
i32 NAV_PathLayerGet_C(i32 path);
i32 NAV_PathStartPosStatusGet_C(i32 path);
i32 NAV_PathDestPosStatusGet_C(i32 path);
i32 NAV_PathLinkMdfGet_C(i32 path, i32 max, i32* out, u32* modifiers);
MDF* NAV_PathCobGet_C(i32 path);
