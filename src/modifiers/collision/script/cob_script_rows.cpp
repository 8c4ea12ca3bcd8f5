// The registration of the collision and navigation script functions: the
// natives under (id << 16) | 20, the game-material constant and the field
// selectors under (id << 16) | 0xFFFF.
//
// Receiver: Mdf (the collision map the script calls the native on), None
// for modifier-argument natives (the map is their first argument, Mdf) and
// for global natives. Rows marked "forwards" call the navigation operations
// (modifiers/navigation/services/nav_services.h): replacing those operations keeps
// the rows.

#include <iterator>

#include "modifiers/collision/script/cob_script.h"
#include "modifiers/collision/script/dyn_script.h"
#include "modifiers/collision/script/zde_script.h"
#include "script/scr_adapter.h"
#include "script/scr_stack.h"

namespace {

// The owner half of the keys in this table. The native rows and the game-material constant carry
// it, while the field selectors use SCR_kOwnerGlobal instead. With owner 20, id 0x7D gives the key
// 0x007D0014. The same id may exist under another owner: 0xC8 is NAV_PonderationSet_C here and
// DYN_ReportGetV_C under owner 21, and only the owner half keeps the two apart. The value comes
// from the COB class, so the rows follow the type number that class declares.
constexpr u16 kOwner = COB::kEngineType;

// The game-material constant: the 72 bytes after the node word are a
// COB_tt_GameMaterial_ value; their address becomes the top operand, with
// 72 bytes reserved on the value stack. Execution goes on after them.
u32* GameMaterialConstant(u32* node) {
  // The size of the material is used in two units: bytes for the reservation on the value stack,
  // and words for the step over the inline data and for the operand length in the row. The assert
  // ties them together, 72 bytes being 18 words. If the struct grew while the word count stayed,
  // execution would resume inside the material data and read it as nodes.
  static_assert(sizeof(COB_tt_GameMaterial_) == COB_kGameMaterialWords * 4);
  // The reservation comes first, and the || means that no reference is pushed when it fails. node
  // + 1 skips the node word, so the pushed address points at the material inside the node stream
  // itself. This function writes nothing into the reserved bytes; it only checks that the
  // reservation succeeded. If either push fails, the end code is returned in place of the next
  // node.
  if (SCR_PushValue(sizeof(COB_tt_GameMaterial_)) == nullptr || SCR_PushRef(node + 1) == 0)
    return SCR_pu32_Code(SCR_kCodeEnd);
  // One node word plus the 18 words of the material are skipped. A constant whose node word is
  // word 100 of the stream therefore resumes at word 119. The skip has to agree with the SCR_Fixed
  // length given in the row of this constant.
  return node + 1 + COB_kGameMaterialWords;
}

// A field selector: the operand word after the node word (a byte offset)
// is added to the top address entry.
u32* FieldSelector(u32* node) {
  // A selector has no address of its own; it changes one that an earlier node left on the address
  // stack, such as the one GameMaterialConstant pushes. The test has to come before the top entry
  // is looked up, because with a count of zero the index count - 1 would lie outside the stack.
  if (SCR_gu32_NumGlobalStack_Addr == 0) {
    SCR_StackFault("field selector without an operand");
    // Leaves with the end code, the same way out that the constant takes when a push fails. The
    // operand word is not read and the address stack stays as it was.
    return SCR_pu32_Code(SCR_kCodeEnd);
  }
  // This is a reference to the stack slot, not a copy, so the entry is changed in place and the
  // depth of the stack stays the same. Selectors can therefore follow one another: offsets 8 and
  // then 4 leave the address 12 bytes past the first one.
  sys::Ptr32<u8>& top = SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1];
  // The entry points to bytes, so the operand is a byte offset and is not scaled by a field size.
  // The cast makes it signed: the word 8 moves the address 8 bytes forward, and 0xFFFFFFFC moves
  // it 4 bytes back. The offset has to stay inside the object the address refers to, whose size is
  // not known at this point.
  SCR_SetEntry(top, top.get() + static_cast<i32>(node[1]));
  // Steps over the node word and its single operand word, which matches the SCR_Fixed(1) that
  // COB_FIELD_ROW puts in each selector row.
  return node + 2;
}

// Named like the scripts' own field selectors ("field.<id>").
#define COB_FIELD_ROW(id)                                                                                \
  SCR_tt_NodeRow {                                                                                       \
    SCR_u32_Key(id, SCR_kOwnerGlobal), &FieldSelector, 0, "field." #id, SCR_Fixed(1), {}, { 0, 0, 0, 0 } \
  }

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    // Game materials and the collision mesh.
    SCR_NATIVE(0x1,   kOwner, Mdf,  COB_GMATGetCrossable_C,            I32,  I32),
    SCR_NATIVE(0x3,   kOwner, Mdf,  COB_GMATGetParam1_C,               I32,  I32),
    SCR_NATIVE(0x4,   kOwner, Mdf,  COB_GMATGetParam2_C,               I32,  I32),
    SCR_NATIVE(0x5,   kOwner, Mdf,  COB_GMATGetSound_C,                I32,  I32),
    SCR_NATIVE(0x6,   kOwner, Mdf,  COB_TypeGet_C,                     I32),
    SCR_NATIVE(0xA,   kOwner, None, COB_RayCastTypeSet_C,              None, I32),
    SCR_NATIVE(0x78,  kOwner, Mdf,  COB_TriGetVertices_C,              None, I32, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>),
    SCR_NATIVE(0x79,  kOwner, Mdf,  COB_TriGetGlobalVertices_C,        None, I32, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>),
    SCR_NATIVE(0x7A,  kOwner, Mdf,  COB_TriProximityGet_C,             I32,  I32, Out<i32>, Out<i32>, Out<i32>),
    SCR_NATIVE(0x7B,  kOwner, Mdf,  COB_TriSetParam_C,                 None, I32, Stock),
    SCR_NATIVE(0x7C,  kOwner, Mdf,  COB_TriGetParam_C,                 I32,  I32, Out<ViD_tt_Stock_>),
    SCR_NATIVE(0x94,  kOwner, Mdf,  COB_GeomElemNbGet_C,               I32),
    SCR_NATIVE(0x95,  kOwner, Mdf,  COB_GeomElemTriangleNbGet_C,       I32,  I32),
    SCR_NATIVE(0x96,  kOwner, Mdf,  COB_PointPosGet_C,                 Vec,  I32),
    SCR_NATIVE(0x97,  kOwner, Mdf,  COB_PointPosGlobalGet_C,           Vec,  I32),
    // Navigation mesh queries on the map's triangles.
    SCR_NATIVE(0x7D,  kOwner, Mdf,  COB_NavShortPath_C,                I32,  Arr<i32>, I32, I32, Vec, I32, Vec),   // forwards
    SCR_NATIVE(0x93,  kOwner, Mdf,  COB_NavShortPathToValidPos_C,      I32,  Arr<i32>, I32, I32, Vec),             // forwards
    SCR_NATIVE(0x86,  kOwner, Mdf,  COB_NavHidePosGet_C,               I32,  Arr<i32>, I32, I32, Vec, I32, Arr<MTH_tt_Vector3>, Signal),  // forwards
    SCR_NATIVE(0x91,  kOwner, Mdf,  COB_NavSpawnPosGet_C,              I32,  I32, Vec, Signal),                    // forwards
    SCR_NATIVE(0x83,  kOwner, Mdf,  COB_NavEdgeVerticesGet_C,          None, I32, I32, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>),
    SCR_NATIVE(0x84,  kOwner, Mdf,  COB_NavEdgeGlobalVerticesGet_C,    None, I32, I32, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>),
    SCR_NATIVE(0x85,  kOwner, Mdf,  COB_NavNodeNearestPosGet_C,        Vec,  I32, Vec),                            // forwards
    SCR_NATIVE(0x88,  kOwner, Mdf,  COB_NavNodeGlobalNearestPosGet_C,  Vec,  I32, Vec),                            // forwards
    SCR_NATIVE(0x8A,  kOwner, Mdf,  COB_NavNodeNormalGet_C,            Vec,  I32),
    SCR_NATIVE(0x87,  kOwner, Mdf,  COB_NavNodeGmatIDGet_C,            I32,  I32),
    SCR_NATIVE(0x8B,  kOwner, Mdf,  COB_NeighborNodeIndexGet_C,        I32,  I32, I32),
    SCR_NATIVE(0x8C,  kOwner, Mdf,  COB_FollowGroundRayCast_C,         I32,  Vec, Out<i32>, Vec, Out<i32>),        // forwards
    SCR_NATIVE(0x8D,  kOwner, None, COB_FollowGroundRayCastFlagSet_C,  None, I32, I32),
    SCR_NATIVE(0x8E,  kOwner, Mdf,  COB_NavRoutingDataCompute_C,       None),                                      // forwards
    SCR_NATIVE(0x8F,  kOwner, Mdf,  COB_NavRoutingNextNodeGet_C,       I32,  I32, I32, Out<i32>),                  // forwards
    SCR_NATIVE(0x90,  kOwner, Mdf,  COB_NavEdgeCrossable_C,            I32,  I32, I32, I32),                       // forwards
    SCR_NATIVE(0x92,  kOwner, Mdf,  COB_NavEdgeUncrossableBitGet_C,    I32,  I32, I32, I32, I32),                  // forwards
    SCR_NATIVE(0x7E,  kOwner, Mdf,  COB_NavNodeInfoSet_C,              None, I32, I32, I32, Mdf, I32, I32, F32),
    SCR_NATIVE(0x82,  kOwner, Mdf,  COB_NavNodeInfoDel_C,              None, I32),
    SCR_NATIVE(0x7F,  kOwner, Mdf,  COB_NavNodeMdfGet_C,               Ref,  I32),
    SCR_NATIVE(0x80,  kOwner, Mdf,  COB_NavNodeFilterBitGet_C,         I32,  I32),
    SCR_NATIVE(0x81,  kOwner, Mdf,  COB_NavNodePondBitGet_C,           I32,  I32),
    // Navigation search parameters.
    SCR_NATIVE(0xC8,  kOwner, None, NAV_PonderationSet_C,              None, Arr<f32>, Arr<f32>),
    SCR_NATIVE(0xC9,  kOwner, None, NAV_HorSizeSet_C,                  None, F32),
    SCR_NATIVE(0xCA,  kOwner, None, NAV_AngleSlopeSet_C,               None, F32),
    SCR_NATIVE(0xCB,  kOwner, None, NAV_FilterBitSet_C,                None, I32, I32),
    SCR_NATIVE(0xCC,  kOwner, None, NAV_UncolIterationNbSet_C,         None, I32),
    SCR_NATIVE(0xCD,  kOwner, None, NAV_ShortWayFlagSet_C,             None, I32),
    SCR_NATIVE(0xCE,  kOwner, None, NAV_JumpAngleSlopeSet_C,           None, F32),
    SCR_NATIVE(0xCF,  kOwner, None, NAV_EdgeSizeSet_C,                 None, F32),
    SCR_NATIVE(0xD0,  kOwner, None, NAV_HideDynWallBitSet_C,           None, I32, I32),
    SCR_NATIVE(0xD1,  kOwner, None, NAV_HideOffsetSet_C,               None, F32),
    SCR_NATIVE(0xD2,  kOwner, None, NAV_AvoidanceCostSet_C,            None, Mdf, Vec, F32, F32),
    SCR_NATIVE(0x10A, kOwner, None, NAV_ZoneGroupIDSet_C,              None, I32),
    // Navigation layers, zones and walls.
    SCR_NATIVE(0xFA,  kOwner, None, NAV_BuildData_C,                   I32,  Mdf, F32),
    SCR_NATIVE(0x10D, kOwner, None, NAV_DataRecompute_C,               None, Mdf),
    SCR_NATIVE(0x101, kOwner, None, NAV_LayerNbGet_C,                  I32,  Mdf),
    SCR_NATIVE(0xFD,  kOwner, None, NAV_WallRayCast_C,                 I32,  Mdf, I32, Vec, Out<i32>, Vec, I32),
    SCR_NATIVE(0xFE,  kOwner, None, NAV_WallRayCast_PosGet_C,          Vec),
    SCR_NATIVE(0xFF,  kOwner, None, NAV_ReachableNodeListGet_C,        I32,  Mdf, I32, I32, Arr<i32>, Vec, I32),
    SCR_NATIVE(0x100, kOwner, None, NAV_PosInfoGet_C,                  I32,  Mdf, Vec, F32, Out<i32>, Out<MTH_tt_Vector3>),  // forwards
    SCR_NATIVE(0x102, kOwner, None, NAV_TriangleZoneGet_C,             I32,  Mdf, I32),
    SCR_NATIVE(0x103, kOwner, None, NAV_ZoneNeighborNbGet_C,           I32,  Mdf, I32),                            // forwards
    SCR_NATIVE(0x104, kOwner, None, NAV_ZoneNeighborGet_C,             I32,  Mdf, I32, I32, Arr<i32>),             // forwards
    SCR_NATIVE(0x105, kOwner, None, NAV_ZoneNameSet_C,                 None, Mdf, I32, Ref<char>),                 // forwards
    SCR_NATIVE(0x106, kOwner, None, NAV_ZoneNameGet_C,                 Ref,  Mdf, I32),                            // forwards
    SCR_NATIVE(0x107, kOwner, None, NAV_ZoneForbiddenFlagReset_C,      None, Mdf, I32, I32),                       // forwards
    SCR_NATIVE(0x108, kOwner, None, NAV_ZoneForbiddenFlagSet_C,        None, Mdf, I32, I32),                       // forwards
    SCR_NATIVE(0x109, kOwner, None, NAV_ZoneForbiddenFlagGet_C,        I32,  Mdf, I32, I32),                       // forwards
    SCR_NATIVE(0x10B, kOwner, None, NAV_ZoneCostSet_C,                 None, Mdf, I32, I32, F32),                  // forwards
    SCR_NATIVE(0x10C, kOwner, None, NAV_ZoneCostGet_C,                 F32,  Mdf, I32, I32),                       // forwards
    SCR_NATIVE(0x12C, kOwner, None, NAV_DynObjectAdd_C,                I32,  Mdf, I32, Ref<OBJ>, Vec, Vec, F32, I32, I32, Mdf),
    SCR_NATIVE(0x12D, kOwner, None, NAV_DynWallDel_C,                  None, Mdf, I32, I32),
    SCR_NATIVE(0x12E, kOwner, None, NAV_DynWallMdfGet_C,               Ref,  Mdf, I32, I32),
    SCR_NATIVE(0x12F, kOwner, None, NAV_DynWallBitSet_C,               None, Mdf, I32, I32, I32, I32),
    SCR_NATIVE(0x132, kOwner, None, NAV_DynWallBitSet_C,               None, Mdf, I32, I32, I32, I32),
    SCR_NATIVE(0x131, kOwner, None, NAV_DynWallFlagGet_C,              I32,  Mdf, I32, I32),
    SCR_NATIVE(0x133, kOwner, None, NAV_DynWallBitGet_C,               I32,  Mdf, I32, I32),
    SCR_NATIVE(0x134, kOwner, None, NAV_DynWallInactiveSet_C,          None, Mdf, I32, I32),
    SCR_NATIVE(0x135, kOwner, None, NAV_DynWallActiveSet_C,            None, Mdf, I32, I32),
    SCR_NATIVE(0x136, kOwner, None, NAV_DynWallActiveFlagGet_C,        I32,  Mdf, I32, I32),
    // Navigation nodes, links and paths.
    SCR_NATIVE(0x15E, kOwner, None, NAV_NodeAdd_C,                     I32,  Mdf, I32, Vec, F32),
    SCR_NATIVE(0x165, kOwner, None, NAV_ExternalNodeAdd_C,             I32,  Mdf, I32, Vec, F32),
    SCR_NATIVE(0x15F, kOwner, None, NAV_NodePosGet_C,                  Vec,  Mdf, I32, I32),
    SCR_NATIVE(0x160, kOwner, None, NAV_NodeMdfGet_C,                  Ref,  Mdf, I32, I32),
    SCR_NATIVE(0x161, kOwner, None, NAV_NodeNormalsGet_C,              None, Mdf, I32, I32, Out<MTH_tt_Vector3>, Out<MTH_tt_Vector3>),
    SCR_NATIVE(0x162, kOwner, None, NAV_NodeIsValid_C,                 I32,  Mdf, I32, I32),
    SCR_NATIVE(0x163, kOwner, None, NAV_NodeTriGet_C,                  I32,  Mdf, I32, I32),
    SCR_NATIVE(0x164, kOwner, None, NAV_ExternalNodeRealNodeGet_C,     I32,  Mdf, I32, I32),
    SCR_NATIVE(0x190, kOwner, None, NAV_LinkAdd_C,                     I32,  Mdf, I32, I32, I32, I32, F32),
    SCR_NATIVE(0x191, kOwner, None, NAV_ExternalLinkAdd_C,             I32,  Mdf, I32, I32, I32, I32, F32),
    SCR_NATIVE(0xFB,  kOwner, None, NAV_PathCompute_C,                 None, Mdf, I32, Out<i32>, I32, Vec, Vec, F32),  // forwards
    SCR_NATIVE(0xFC,  kOwner, None, NAV_HidePathCompute_C,             None, Mdf, I32, Out<i32>, I32, Vec, F32, I32, Arr<MTH_tt_Vector3>, Signal),  // forwards
    SCR_NATIVE(0x1F4, kOwner, None, NAV_PathLengthGet_C,               F32,  I32),                                 // forwards
    SCR_NATIVE(0x1F5, kOwner, None, NAV_PathNodeGet_C,                 I32,  I32, Arr<i32>),                       // forwards
    SCR_NATIVE(0x1F6, kOwner, None, NAV_PathFlagGet_C,                 I32,  I32),                                 // forwards
    SCR_NATIVE(0x1F7, kOwner, None, NAV_PathDel_C,                     None, Out<i32>),
    SCR_NATIVE(0x1F8, kOwner, None, NAV_PathDynWallIDGet_C,            I32,  I32, I32, Arr<i32>),                  // forwards
    SCR_NATIVE(0x1FA, kOwner, None, NAV_PathDBGColorSet_C,             None, I32, U32),
    SCR_NATIVE(0x1FB, kOwner, None, NAV_PathDBGNameSet_C,              None, I32, Ref<char>),
    SCR_NATIVE(0x1FC, kOwner, None, NAV_PathNextGmatChangePosGet_C,    I32,  I32, I32, F32, Arr<i32>, Arr<i32>, Arr<i32>, Arr<f32>, Out<MTH_tt_Vector3>),  // forwards
    SCR_NATIVE(0x1FD, kOwner, None, NAV_PathNextNodeSkip_C,            None, I32),                                 // forwards
    SCR_NATIVE(0x1FE, kOwner, None, NAV_PathLayerGet_C,                I32,  I32),                                 // forwards
    SCR_NATIVE(0x1FF, kOwner, None, NAV_PathStartPosStatusGet_C,       I32,  I32),                                 // forwards
    SCR_NATIVE(0x200, kOwner, None, NAV_PathDestPosStatusGet_C,        I32,  I32),                                 // forwards
    SCR_NATIVE(0x201, kOwner, None, NAV_PathLinkMdfGet_C,              I32,  I32, I32, Arr<i32>, Arr<u32>),        // forwards
    SCR_NATIVE(0x203, kOwner, None, NAV_PathCobGet_C,                  Ref,  I32),                                 // forwards
    // The game-material constant and its field selectors.
    {SCR_u32_Key(0x3E8, kOwner), &GameMaterialConstant, 0x10, "const.gmat",
     SCR_Fixed(COB_kGameMaterialWords), {}, {0, 0, sizeof(COB_tt_GameMaterial_), 1}},
    COB_FIELD_ROW(0x3E9), COB_FIELD_ROW(0x3EA), COB_FIELD_ROW(0x3EB), COB_FIELD_ROW(0x3EC), COB_FIELD_ROW(0x3ED),
};
#undef COB_FIELD_ROW
// clang-format on
static_assert(std::size(kRows) == 102 + 1 + 5);

}  // namespace

// Hands out the table itself rather than a copy. It has static storage, so the pointer stays valid
// while the program runs and the caller must not free it. count is written without a test and must
// not be null. The value is 108: 102 natives, one constant and five field selectors. The
// static_assert after the table fixes this sum, so adding or removing a row means changing the
// matching number there in the same edit.
const SCR_tt_NodeRow* COB_pst_ScriptRows(u32* count) {
  *count = static_cast<u32>(std::size(kRows));
  // The rows are grouped by subject and not sorted by id: 0x7D is followed by 0x93 and then 0x86.
  // A caller has to look for a key and can neither use an id as an index nor search by halving.
  // Two keys may also share one function, as 0x12F and 0x132 do with NAV_DynWallBitSet_C, so a
  // function does not identify a single row.
  return kRows;
}

// Enters the table above in the script system when the pointer stored by COB_InstallScript is
// called. kRows is still a true array here, so its length is part of its type and no count is
// passed; the dynamics and zone versions pass theirs explicitly. The pointer returned by
// COB_pst_ScriptRows has lost that length and could not simply take its place.
void COB_RegisterScriptRows() { SCR_RegisterRows(kRows); }

// Connects the three script tables of this directory to their modifier classes with one call. It
// only stores function pointers, and no row is registered until those pointers are called. It
// therefore has to run before the script registration of the collision, dynamics and zone classes,
// or they would not find these functions. Running it again stores the same pointers once more.
void COB_InstallScript() {
  // Replaces whatever registration function the class held before, so the last install decides
  // which table is entered.
  COB::mpfn_RegisterScript = &COB_RegisterScriptRows;
  // The order of the three installs does not matter, since each one stores a pointer in its own
  // class and reads nothing from the others.
  DYN_InstallScript();
  ZDE_InstallScript();
}
