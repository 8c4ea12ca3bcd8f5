// The collision and navigation script functions, run through the dispatch
// table as script nodes run them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cob_script_test_support.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/script/dyn_script.h"
#include "script/native_call.h"
#include "script/scr_stack.h"

namespace coltest {
namespace {

using scripttest::At;
using scripttest::NativeCall;

// Every native: id, name, kind (R receiver, M map first, G global), the
// argument kinds (i i32, u u32, f f32, v vector, s stock, g signal, m
// modifier, o object, z string; & by reference, [] an array) and the result
// (- none, i, f, m, z, v).
struct NativeEntry {
  u32 u32_Id;
  const char* pz_Name;
  char c_Kind;
  const char* pz_Args;
  char c_Result;
};
const NativeEntry kNatives[] = {
    {0x1, "COB_GMATGetCrossable_C", 'R', "i", 'i'},
    {0x3, "COB_GMATGetParam1_C", 'R', "i", 'i'},
    {0x4, "COB_GMATGetParam2_C", 'R', "i", 'i'},
    {0x5, "COB_GMATGetSound_C", 'R', "i", 'i'},
    {0x6, "COB_TypeGet_C", 'R', "", 'i'},
    {0xA, "COB_RayCastTypeSet_C", 'G', "i", '-'},
    {0x78, "COB_TriGetVertices_C", 'R', "i v& v& v&", '-'},
    {0x79, "COB_TriGetGlobalVertices_C", 'R', "i v& v& v&", '-'},
    {0x7A, "COB_TriProximityGet_C", 'R', "i i& i& i&", 'i'},
    {0x7B, "COB_TriSetParam_C", 'R', "i s", '-'},
    {0x7C, "COB_TriGetParam_C", 'R', "i s&", 'i'},
    {0x94, "COB_GeomElemNbGet_C", 'R', "", 'i'},
    {0x95, "COB_GeomElemTriangleNbGet_C", 'R', "i", 'i'},
    {0x96, "COB_PointPosGet_C", 'R', "i", 'v'},
    {0x97, "COB_PointPosGlobalGet_C", 'R', "i", 'v'},
    {0x7D, "COB_NavShortPath_C", 'R', "i[] i i v i v", 'i'},
    {0x93, "COB_NavShortPathToValidPos_C", 'R', "i[] i i v", 'i'},
    {0x86, "COB_NavHidePosGet_C", 'R', "i[] i i v i v[] g", 'i'},
    {0x91, "COB_NavSpawnPosGet_C", 'R', "i v g", 'i'},
    {0x83, "COB_NavEdgeVerticesGet_C", 'R', "i i v& v& v&", '-'},
    {0x84, "COB_NavEdgeGlobalVerticesGet_C", 'R', "i i v& v& v&", '-'},
    {0x85, "COB_NavNodeNearestPosGet_C", 'R', "i v", 'v'},
    {0x88, "COB_NavNodeGlobalNearestPosGet_C", 'R', "i v", 'v'},
    {0x8A, "COB_NavNodeNormalGet_C", 'R', "i", 'v'},
    {0x87, "COB_NavNodeGmatIDGet_C", 'R', "i", 'i'},
    {0x8B, "COB_NeighborNodeIndexGet_C", 'R', "i i", 'i'},
    {0x8C, "COB_FollowGroundRayCast_C", 'R', "v i& v i&", 'i'},
    {0x8D, "COB_FollowGroundRayCastFlagSet_C", 'G', "i i", '-'},
    {0x8E, "COB_NavRoutingDataCompute_C", 'R', "", '-'},
    {0x8F, "COB_NavRoutingNextNodeGet_C", 'R', "i i i&", 'i'},
    {0x90, "COB_NavEdgeCrossable_C", 'R', "i i i", 'i'},
    {0x92, "COB_NavEdgeUncrossableBitGet_C", 'R', "i i i i", 'i'},
    {0x7E, "COB_NavNodeInfoSet_C", 'R', "i i i m i i f", '-'},
    {0x82, "COB_NavNodeInfoDel_C", 'R', "i", '-'},
    {0x7F, "COB_NavNodeMdfGet_C", 'R', "i", 'm'},
    {0x80, "COB_NavNodeFilterBitGet_C", 'R', "i", 'i'},
    {0x81, "COB_NavNodePondBitGet_C", 'R', "i", 'i'},
    {0xC8, "NAV_PonderationSet_C", 'G', "f[] f[]", '-'},
    {0xC9, "NAV_HorSizeSet_C", 'G', "f", '-'},
    {0xCA, "NAV_AngleSlopeSet_C", 'G', "f", '-'},
    {0xCB, "NAV_FilterBitSet_C", 'G', "i i", '-'},
    {0xCC, "NAV_UncolIterationNbSet_C", 'G', "i", '-'},
    {0xCD, "NAV_ShortWayFlagSet_C", 'G', "i", '-'},
    {0xCE, "NAV_JumpAngleSlopeSet_C", 'G', "f", '-'},
    {0xCF, "NAV_EdgeSizeSet_C", 'G', "f", '-'},
    {0xD0, "NAV_HideDynWallBitSet_C", 'G', "i i", '-'},
    {0xD1, "NAV_HideOffsetSet_C", 'G', "f", '-'},
    {0xD2, "NAV_AvoidanceCostSet_C", 'M', "v f f", '-'},
    {0x10A, "NAV_ZoneGroupIDSet_C", 'G', "i", '-'},
    {0xFA, "NAV_BuildData_C", 'M', "f", 'i'},
    {0x10D, "NAV_DataRecompute_C", 'M', "", '-'},
    {0x101, "NAV_LayerNbGet_C", 'M', "", 'i'},
    {0xFD, "NAV_WallRayCast_C", 'M', "i v i& v i", 'i'},
    {0xFE, "NAV_WallRayCast_PosGet_C", 'G', "", 'v'},
    {0xFF, "NAV_ReachableNodeListGet_C", 'M', "i i i[] v i", 'i'},
    {0x100, "NAV_PosInfoGet_C", 'M', "v f i& v&", 'i'},
    {0x102, "NAV_TriangleZoneGet_C", 'M', "i", 'i'},
    {0x103, "NAV_ZoneNeighborNbGet_C", 'M', "i", 'i'},
    {0x104, "NAV_ZoneNeighborGet_C", 'M', "i i i[]", 'i'},
    {0x105, "NAV_ZoneNameSet_C", 'M', "i z", '-'},
    {0x106, "NAV_ZoneNameGet_C", 'M', "i", 'z'},
    {0x107, "NAV_ZoneForbiddenFlagReset_C", 'M', "i i", '-'},
    {0x108, "NAV_ZoneForbiddenFlagSet_C", 'M', "i i", '-'},
    {0x109, "NAV_ZoneForbiddenFlagGet_C", 'M', "i i", 'i'},
    {0x10B, "NAV_ZoneCostSet_C", 'M', "i i f", '-'},
    {0x10C, "NAV_ZoneCostGet_C", 'M', "i i", 'f'},
    {0x12C, "NAV_DynObjectAdd_C", 'M', "i o v v f i i m", 'i'},
    {0x12D, "NAV_DynWallDel_C", 'M', "i i", '-'},
    {0x12E, "NAV_DynWallMdfGet_C", 'M', "i i", 'm'},
    {0x12F, "NAV_DynWallBitSet_C", 'M', "i i i i", '-'},
    {0x132, "NAV_DynWallBitSet_C", 'M', "i i i i", '-'},
    {0x131, "NAV_DynWallFlagGet_C", 'M', "i i", 'i'},
    {0x133, "NAV_DynWallBitGet_C", 'M', "i i", 'i'},
    {0x134, "NAV_DynWallInactiveSet_C", 'M', "i i", '-'},
    {0x135, "NAV_DynWallActiveSet_C", 'M', "i i", '-'},
    {0x136, "NAV_DynWallActiveFlagGet_C", 'M', "i i", 'i'},
    {0x15E, "NAV_NodeAdd_C", 'M', "i v f", 'i'},
    {0x165, "NAV_ExternalNodeAdd_C", 'M', "i v f", 'i'},
    {0x15F, "NAV_NodePosGet_C", 'M', "i i", 'v'},
    {0x160, "NAV_NodeMdfGet_C", 'M', "i i", 'm'},
    {0x161, "NAV_NodeNormalsGet_C", 'M', "i i v& v&", '-'},
    {0x162, "NAV_NodeIsValid_C", 'M', "i i", 'i'},
    {0x163, "NAV_NodeTriGet_C", 'M', "i i", 'i'},
    {0x164, "NAV_ExternalNodeRealNodeGet_C", 'M', "i i", 'i'},
    {0x190, "NAV_LinkAdd_C", 'M', "i i i i f", 'i'},
    {0x191, "NAV_ExternalLinkAdd_C", 'M', "i i i i f", 'i'},
    {0xFB, "NAV_PathCompute_C", 'M', "i i& i v v f", '-'},
    {0xFC, "NAV_HidePathCompute_C", 'M', "i i& i v f i v[] g", '-'},
    {0x1F4, "NAV_PathLengthGet_C", 'G', "i", 'f'},
    {0x1F5, "NAV_PathNodeGet_C", 'G', "i i[]", 'i'},
    {0x1F6, "NAV_PathFlagGet_C", 'G', "i", 'i'},
    {0x1F7, "NAV_PathDel_C", 'G', "i&", '-'},
    {0x1F8, "NAV_PathDynWallIDGet_C", 'G', "i i i[]", 'i'},
    {0x1FA, "NAV_PathDBGColorSet_C", 'G', "i u", '-'},
    {0x1FB, "NAV_PathDBGNameSet_C", 'G', "i z", '-'},
    {0x1FC, "NAV_PathNextGmatChangePosGet_C", 'G', "i i f i[] i[] i[] f[] v&", 'i'},
    {0x1FD, "NAV_PathNextNodeSkip_C", 'G', "i", '-'},
    {0x1FE, "NAV_PathLayerGet_C", 'G', "i", 'i'},
    {0x1FF, "NAV_PathStartPosStatusGet_C", 'G', "i", 'i'},
    {0x200, "NAV_PathDestPosStatusGet_C", 'G', "i", 'i'},
    {0x201, "NAV_PathLinkMdfGet_C", 'G', "i i i[] m[]", 'i'},
    {0x203, "NAV_PathCobGet_C", 'G', "i", 'm'},
};

std::vector<std::string> Tokens(const char* args) {
  std::vector<std::string> out;
  std::string t;
  for (const char* p = args;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!t.empty()) out.push_back(t);
      t.clear();
      if (*p == '\0') break;
    } else {
      t += *p;
    }
  }
  return out;
}

// Value bytes of one argument kind.
u32 Bytes(const std::string& kind) {
  if (kind.size() > 1) return 4;  // by reference or an array: an address
  switch (kind[0]) {
    case 'v': return 12;
    case 's': return 140;
    case 'g': return 84;
    default: return 4;
  }
}

// Storage the by-reference and array operands point at, filled with a mark
// that the natives must leave alone when they fail.
alignas(16) u8 gau8_Out[16][256];
constexpr u8 kMark = 0xAB;

class CobScript : public ScriptMapTest {
 protected:
  // Runs the native with zero operands of its kinds (the modifier operand
  // of an M native is `map`, by-reference and array operands point at
  // marked storage). The result bytes are copied to `result`.
  static void RunZeroed(const NativeEntry& n, COB* map, u8* result) {
    const std::vector<std::string> kinds = Tokens(n.pz_Args);
    std::memset(gau8_Out, kMark, sizeof gau8_Out);
    u32 outs = 0;
    auto pushRaw = [](const void* bytes, u32 size) {
      u8* p = SCR_PushResult(size);
      ASSERT_NE(p, nullptr);
      std::memcpy(p, bytes, size);
    };
    if (n.c_Kind == 'M') {
      const u32 word = sys::ToU32(map);
      pushRaw(&word, 4);
    }
    for (const std::string& k : kinds) {
      if (k.size() > 1) {
        ASSERT_NE(SCR_PushValue(4), nullptr);
        ASSERT_EQ(SCR_PushRef(gau8_Out[outs++]), 1u);
        continue;
      }
      const u8 zero[140] = {};
      pushRaw(zero, Bytes(k));
    }
    const scripttest::NativeRun run = scripttest::NativeRunKey(Key(n.u32_Id));
    ASSERT_EQ(run.u32_Code, 0xFFFFFFFFu) << n.pz_Name;
    if (n.c_Result != '-') std::memcpy(result, run.pu8_Top, n.c_Result == 'v' ? 12 : 4);
    SCR_ResetOperands();
  }
  static bool b_OutputsMarked() {
    for (const auto& row : gau8_Out)
      for (u8 b : row)
        if (b != kMark) return false;
    return true;
  }
  static u32 Reported(const std::string& name) {
    u32 n = 0;
    for (const std::string& r : worldtest::Reports())
      if (r.find(name + ": navigation not available") != std::string::npos) ++n;
    return n;
  }
};

// Every id is registered under (id << 16) | 20 with its name and the stack
// effect of its argument and result kinds; receiver natives take and reset
// the receiver, the others leave it.
TEST_F(CobScript, EveryNativeHasItsNameKindAndArguments) {
  COB* map = StripMap();
  for (const NativeEntry& n : kNatives) {
    const SCR_tt_NodeRow* row = SCR_pst_RowOf(Key(n.u32_Id));
    ASSERT_NE(row, nullptr) << std::hex << n.u32_Id;
    EXPECT_STREQ(row->pz_Name, n.pz_Name);
    const std::vector<std::string> kinds = Tokens(n.pz_Args);
    u32 bytes = n.c_Kind == 'M' ? 4 : 0;
    for (const std::string& k : kinds) bytes += Bytes(k);
    const u32 entries = static_cast<u32>(kinds.size()) + (n.c_Kind == 'M' ? 1 : 0);
    const u32 result = n.c_Result == '-' ? 0 : n.c_Result == 'v' ? 12 : 4;
    EXPECT_EQ(row->st_Effect.u16_PopBytes, bytes) << n.pz_Name;
    EXPECT_EQ(row->st_Effect.u16_PopEntries, entries) << n.pz_Name;
    EXPECT_EQ(row->st_Effect.u16_PushBytes, result) << n.pz_Name;
    EXPECT_EQ(row->st_Effect.u16_PushEntries, result != 0 ? 1u : 0u) << n.pz_Name;

    Receive(map);
    u8 out[12];
    RunZeroed(n, map, out);
    EXPECT_EQ(SCR_gst_Context.po_CurModifier == map, n.c_Kind != 'R') << n.pz_Name;
  }
  // Ids 0x12F and 0x132 run one native.
  EXPECT_EQ(SCR_pst_RowOf(Key(0x12F))->pfn_Handler, SCR_pst_RowOf(Key(0x132))->pfn_Handler);
}

// While the navigation operations are not available, each forwarding native
// answers its failure value, leaves its outputs alone and reports once. On a
// map without navigation layers, the natives that check the layer first
// (the layer count is built) refuse without reaching an operation, so they
// report nothing.
TEST_F(CobScript, ForwardingNativesAnswerTheirFailureValue) {
  COB* map = StripMap();
  struct Forward {
    u32 u32_Id;
    i32 i32_Failure;  // the result word (a vector result: all three words)
    f32 f32_Failure;  // for an f32 result
  };
  const Forward forwards[] = {
      {0x7D, -1, 0},  {0x93, -1, 0},  {0x86, 0, 0},   {0x91, 0, 0},   {0x85, 0, 0},   {0x88, 0, 0},   {0x8C, 0, 0},
      {0x8E, 0, 0},   {0x8F, 0, 0},   {0x90, 0, 0},   {0x92, -1, 0},  {0x101, 0, 0},
      {0xFD, 0, 0},   {0xFF, 0, 0},   {0x100, 0, 0},  {0x103, -1, 0}, {0x104, -1, 0}, {0x105, 0, 0},  {0x106, 0, 0},
      {0x107, 0, 0},  {0x108, 0, 0},  {0x109, 1, 0},  {0x10B, 0, 0},  {0x10C, 0, -1}, {0x12C, -1, 0}, {0x12D, 0, 0},
      {0x12E, 0, 0},  {0x12F, 0, 0},  {0x132, 0, 0},  {0x131, 0, 0},  {0x133, 0, 0},  {0x134, 0, 0},  {0x135, 0, 0},
      {0x136, 0, 0},  {0x15E, -1, 0}, {0x165, -1, 0}, {0x15F, 0, 0},  {0x160, 0, 0},  {0x161, 0, 0},  {0x162, 0, 0},
      {0x163, -1, 0}, {0x164, -1, 0}, {0x190, -1, 0}, {0x191, -1, 0}, {0xFB, 0, 0},   {0xFC, 0, 0},   {0x1F4, 0, -1},
      {0x1F5, 0, 0},  {0x1F6, 0, 0},  {0x1F8, 0, 0},  {0x1FC, 0, 0},  {0x1FD, 0, 0},  {0x1FE, -1, 0}, {0x1FF, 0, 0},
      {0x200, 0, 0},  {0x201, 0, 0},  {0x203, 0, 0},
  };
  const std::set<u32> layerChecked = {0x101, 0xFD,  0xFF,  0x12C, 0x12D, 0x12E, 0x12F, 0x132, 0x131,
                                      0x133, 0x134, 0x135, 0x136, 0x15E, 0x165, 0x15F, 0x160, 0x161,
                                      0x162, 0x163, 0x164, 0x190, 0x191, 0xFB,  0xFC};
  for (const Forward& f : forwards) {
    const NativeEntry* entry = nullptr;
    for (const NativeEntry& n : kNatives)
      if (n.u32_Id == f.u32_Id) entry = &n;
    ASSERT_NE(entry, nullptr) << std::hex << f.u32_Id;
    for (int run = 0; run < 2; ++run) {
      Receive(map);
      u8 out[12];
      std::memset(out, 0x5A, sizeof out);
      RunZeroed(*entry, map, out);
      if (entry->c_Result == 'f') {
        f32 value;
        std::memcpy(&value, out, 4);
        EXPECT_EQ(value, f.f32_Failure) << entry->pz_Name;
      } else if (entry->c_Result == 'v') {
        const i32 zero[3] = {};
        EXPECT_EQ(std::memcmp(out, zero, 12), 0) << entry->pz_Name;
      } else if (entry->c_Result != '-') {
        i32 value;
        std::memcpy(&value, out, 4);
        EXPECT_EQ(value, f.i32_Failure) << entry->pz_Name;
      }
      EXPECT_TRUE(b_OutputsMarked()) << entry->pz_Name;
    }
    // One line per native, naming it (0x12F and 0x132 share theirs).
    EXPECT_EQ(Reported(entry->pz_Name), layerChecked.count(f.u32_Id) != 0 ? 0u : 1u) << entry->pz_Name;
  }
}

TEST_F(CobScript, PathDelClearsTheVariableWithoutNavigation) {
  static i32 path;
  for (const i32 start : {5, -1, 0x12345}) {
    path = start;
    NativeCall(Key(0x1F7), At(&path, 4));
    EXPECT_EQ(path, -1) << start;
  }
}

// Game materials come from the primary library (the sound from the
// secondary); an absent id reads the default material.
TEST_F(CobScript, GameMaterialReads) {
  COB* map = StripMap();
  COB_tt_GameMaterial_ first[1] = {{5, 0, 11, 22, 7, {}, {}, {}, 1, 0}};
  COB_tt_GameMaterial_ second[1] = {{5, 99, 0, 0, 0, {}, {}, {}, 1, 0}};
  COB_tt_GameMaterialList_ lib0{first, 1, 1}, lib1{second, 1, 1};
  map->mapst_GMatLib[0] = &lib0;
  map->mapst_GMatLib[1] = &lib1;
  struct Case {
    u32 u32_Id;
    i32 i32_Material;
    i32 i32_Expected;
  };
  const Case cases[] = {
      {0x1, 5, 7}, {0x3, 5, 11}, {0x4, 5, 22}, {0x5, 5, 99}, {0x4, 6, 0}, {0x1, 6, 0}, {0x5, -1, 0},
  };
  for (const Case& c : cases) {
    Receive(map);
    EXPECT_EQ(NativeCall<i32>(Key(c.u32_Id), c.i32_Material), c.i32_Expected)
        << std::hex << c.u32_Id << " " << c.i32_Material;
  }
  map->mu16_CobType = 2;
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x6)), 2);
  NativeCall(Key(0xA), i32{0x10003});
  EXPECT_EQ(COB::mu16_RayCastType, 3);
}

// Points and triangles in the map's frame and in the world, through a
// stale owner matrix (validated first).
TEST_F(CobScript, PointsAndTrianglesInBothFrames) {
  OBJ* father = Owner({0, 0, 0});
  COB* map = StripMap({1, 2, 3});
  OBJ* owner = map->po_GetOwnerObject();
  owner->HieCreate(father, father, 1);
  const V3 moved{100, 0, 0};
  father->SetMatrixTranslation(&moved, 0, 1);  // the owner's global matrix is now stale

  Receive(map);
  ExpectNear(NativeCall<V3>(Key(0x96), i32{3}), 1, 1, 0);
  Receive(map);
  ExpectNear(NativeCall<V3>(Key(0x97), i32{3}), 102, 3, 3);
  for (const i32 bad : {-1, 6, 1 << 20}) {
    Receive(map);
    ExpectNear(NativeCall<V3>(Key(0x96), bad), 0, 0, 0);
    Receive(map);
    ExpectNear(NativeCall<V3>(Key(0x97), bad), 0, 0, 0);
  }

  static V3 a, b, c;
  Receive(map);
  NativeCall(Key(0x78), i32{1 << 8}, At(&a, 4), At(&b, 4), At(&c, 4));  // triangle 1: points 0, 3, 1
  ExpectNear(a, 0, 0, 0);
  ExpectNear(b, 1, 1, 0);
  ExpectNear(c, 0, 1, 0);
  Receive(map);
  NativeCall(Key(0x79), i32{1 << 8}, At(&a, 4), At(&b, 4), At(&c, 4));
  ExpectNear(a, 101, 2, 3);
  ExpectNear(b, 102, 3, 3);
  ExpectNear(c, 101, 3, 3);

  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x94)), 1);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x95), i32{0}), 4);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x95), i32{1}), 0);
}

// Proximity: a border triangle has two neighbours and -1 across its border
// edge; the shared edge's corners come in both orders.
TEST_F(CobScript, ProximityAndSharedEdges) {
  COB* map = StripMap({0, 0, 5});
  map->mpo_Mesh->ProximityDestroy();  // built on demand
  static i32 n[3];
  Receive(map);
  // Triangle 0 (points 0, 2, 3): edge 0 (0-2) on the border, edge 1 (2-3)
  // shared with triangle 3, edge 2 (3-0) with triangle 1.
  EXPECT_EQ(NativeCall<i32>(Key(0x7A), i32{0}, At(&n[0], 4), At(&n[1], 4), At(&n[2], 4)), 2);
  EXPECT_EQ(n[0], -1);
  EXPECT_EQ(n[1], 3 << 8);
  EXPECT_EQ(n[2], 1 << 8);

  static V3 first, second, third;
  Receive(map);
  NativeCall(Key(0x83), i32{0}, i32{1 << 8}, At(&first, 4), At(&second, 4), At(&third, 4));
  ExpectNear(first, 0, 0, 0);   // corner k + 1 (point 0)
  ExpectNear(second, 1, 1, 0);  // corner k (point 3)
  ExpectNear(third, 1, 0, 0);   // corner k + 2 (point 2)
  Receive(map);
  NativeCall(Key(0x84), i32{0}, i32{1 << 8}, At(&first, 4), At(&second, 4), At(&third, 4));
  ExpectNear(first, 1, 1, 5);
  ExpectNear(second, 0, 0, 5);
  ExpectNear(third, 1, 0, 5);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x8B), i32{0}, i32{1 << 8}), 2);

  // Triangles that do not touch, or an id outside the mesh: nothing written.
  first = {7, 7, 7};
  for (const i32 other : {2 << 8, 0x7F, -1}) {
    Receive(map);
    NativeCall(Key(0x83), i32{0}, other, At(&first, 4), At(&second, 4), At(&third, 4));
    ExpectNear(first, 7, 7, 7);
    Receive(map);
    EXPECT_EQ(NativeCall<i32>(Key(0x8B), i32{0}, other), -1);
  }
  n[0] = 9;
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x7A), i32{4 << 8}, At(&n[0], 4), At(&n[1], 4), At(&n[2], 4)), 0);
  EXPECT_EQ(n[0], 9);
}

// Face normals turn with the owner's scaled rotation; game-material and
// zone ids and the navigation node information are the mesh's.
TEST_F(CobScript, NormalsIdsAndNodeInformation) {
  COB* map = StripMap();
  OBJ* owner = map->po_GetOwnerObject();
  const MTH_tt_Matrix44 scale{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  owner->SetMatrixScale(&scale, 0, 1);
  const V3 stored = map->mpo_Mesh->mo_Elements[0].mo_FaceNormals[1];
  Receive(map);
  const V3 normal = NativeCall<V3>(Key(0x8A), i32{1 << 8});
  ExpectNear(normal, stored.x * 2, stored.y * 2, stored.z * 2);
  EXPECT_NEAR(std::fabs(normal.z), 2.0f, 1e-4f);

  ASSERT_EQ(map->mpo_Mesh->b_SetGMatID(0, 1, 7, 9), 1u);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x87), i32{1 << 8}), 7);
  EXPECT_EQ(NativeCall<i32>(Key(0x102), sys::ToU32(map), i32{1 << 8}), 9);
  EXPECT_EQ(NativeCall<i32>(Key(0x102), sys::ToU32(map), i32{9 << 8}), -1);

  Receive(map);
  NativeCall(Key(0x7E), i32{2 << 8}, i32{0x30}, i32{0x5}, sys::ToU32(map), i32{1}, i32{2}, 0.5f);
  Receive(map);
  EXPECT_EQ(NativeCall<u32>(Key(0x7F), i32{2 << 8}), sys::ToU32(map));
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x80), i32{2 << 8}), 0x30);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x81), i32{2 << 8}), 0x5);
  Receive(map);
  NativeCall(Key(0x82), i32{2 << 8});
  Receive(map);
  EXPECT_EQ(NativeCall<u32>(Key(0x7F), i32{2 << 8}), 0u);

  static ViD_tt_Stock_ stock, read;
  std::memset(&stock, 0x3C, sizeof stock);
  Receive(map);
  NativeCall(Key(0x7B), i32{3 << 8}, stock);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x7C), i32{3 << 8}, At(&read, 4)), 1);
  EXPECT_EQ(std::memcmp(&read, &stock, sizeof stock), 0);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x7C), i32{2 << 8}, At(&read, 4)), 0);
}

// A map without a mesh answers every mesh read with its failure value.
TEST_F(CobScript, AMapWithoutMeshAnswersFailure) {
  COB* map = Map(Owner({0, 0, 0}), nullptr);
  struct Case {
    u32 u32_Id;
    i32 i32_Failure;
  };
  const Case cases[] = {{0x94, 0}, {0x95, 0}, {0x87, 0}, {0x80, 0}, {0x81, 0}, {0x8B, -1}, {0x7D, -1}, {0x92, -1}};
  for (const Case& c : cases) {
    for (const NativeEntry& n : kNatives) {
      if (n.u32_Id != c.u32_Id) continue;
      Receive(map);
      u8 out[12];
      RunZeroed(n, map, out);
      i32 value;
      std::memcpy(&value, out, 4);
      EXPECT_EQ(value, c.i32_Failure) << n.pz_Name;
      EXPECT_TRUE(b_OutputsMarked()) << n.pz_Name;
    }
  }
  Receive(map);
  ExpectNear(NativeCall<V3>(Key(0x96), i32{0}), 0, 0, 0);
  Receive(map);
  ExpectNear(NativeCall<V3>(Key(0x8A), i32{0}), 0, 0, 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x102), sys::ToU32(map), i32{0}), -1);
  // A modifier argument that names no live map.
  COB* meshed = StripMap();
  EXPECT_EQ(NativeCall<i32>(Key(0x102), sys::ToU32(meshed->po_GetOwnerObject()), i32{0}), -1);
  EXPECT_EQ(NativeCall<i32>(Key(0x102), u32{0}, i32{0}), -1);
}

// The search parameters land in the navigation's record; the avoidance
// point in the map's frame.
TEST_F(CobScript, SearchParametersAreStored) {
  COB* map = StripMap({10, 0, 0});
  COB::mt_NavSearchParam = {};
  NativeCall(Key(0xC9), 3.0f);
  NativeCall(Key(0xCF), 0.5f);
  NativeCall(Key(0xCA), 0.7f);
  NativeCall(Key(0xCE), 0.9f);
  NativeCall(Key(0xCB), i32{1}, i32{2});
  NativeCall(Key(0xD0), i32{3}, i32{4});
  NativeCall(Key(0xCC), i32{6});
  NativeCall(Key(0xCD), i32{0x11});
  NativeCall(Key(0xD1), 1.5f);
  NativeCall(Key(0xD2), sys::ToU32(map), V3{12, 1, 2}, 4.0f, 5.0f);
  const COB_tt_NavSearchParam_& p = COB::mt_NavSearchParam;
  EXPECT_EQ(p.u32_ShortWayFlag, 0x11u);
  EXPECT_FLOAT_EQ(p.f32_HorSizeSq, 9.0f);
  EXPECT_FLOAT_EQ(p.f32_EdgeSizeSq, 0.25f);
  EXPECT_FLOAT_EQ(p.f32_AngleSlope, 0.7f);
  EXPECT_FLOAT_EQ(p.f32_JumpAngleSlope, 0.9f);
  EXPECT_EQ(p.au32_FilterBits[0], 1u);
  EXPECT_EQ(p.au32_FilterBits[1], 2u);
  EXPECT_EQ(p.au32_HideDynWallBits[0], 3u);
  EXPECT_EQ(p.au32_HideDynWallBits[1], 4u);
  EXPECT_EQ(p.i32_UncolIterationNb, 6);
  EXPECT_FLOAT_EQ(p.f32_HideOffset, 1.5f);
  ExpectNear(p.st_AvoidancePos, 2, 1, 2);
  EXPECT_FLOAT_EQ(p.af32_Avoidance[0], 4.0f);
  EXPECT_FLOAT_EQ(p.af32_Avoidance[1], 5.0f);

  NativeCall(Key(0x10A), i32{37});
  EXPECT_EQ(COB::mu32_NavZoneGroupID, 37u);
  EXPECT_EQ(COB::mu32_NavZoneForbiddenBit, 1u << 5);

  COB::mu32_FollowGroundRayCastFlag = 0x0F;
  NativeCall(Key(0x8D), i32{0x30}, i32{0x03});
  EXPECT_EQ(COB::mu32_FollowGroundRayCastFlag, 0x3Cu);
}

// The end of the last wall ray cast: centimetres back to metres, then
// through the owner's transform of the map that cast it.
TEST_F(CobScript, WallRayEndComesBackInMetresAndWorld) {
  COB* map = StripMap({10, 20, 30});
  COB::mpo_Ray_Cob = nullptr;
  ExpectNear(NativeCall<V3>(Key(0xFE)), 0, 0, 0);
  COB::mpo_Ray_Cob = map;
  COB::mt_Ray_End_Pos = {-150, 250, 12.5f};
  ExpectNear(NativeCall<V3>(Key(0xFE)), 8.5f, 22.5f, 30.125f);
  COB::mpo_Ray_Cob = nullptr;
}

// The wall ray cast native on a map with one layer (no walls): start
// triangle -1 is searched and written back, and the end comes back on the
// ground under it; a layer the map does not hold answers 0 and leaves it.
TEST_F(CobScript, WallRayCastFindsItsStartAndGroundsItsEnd) {
  COB* map = StripMap({10, 20, 30});
  map->mpo_Mesh->ProximityComputeFast();
  auto layer = std::make_unique<COB_tt_Layer>();
  COB::NavLayerInit(layer.get());
  layer->u32_ElemNb = 1;
  layer->pst_Elems = std::make_unique<COB_tt_NavElem_[]>(1);
  layer->pst_Elems[0].u32_TriNb = 4;
  layer->pst_Elems[0].ppst_Tris = std::make_unique<std::unique_ptr<COB_tt_NavTri_>[]>(4);
  map->mu16_NavLayerNb = 1;
  map->mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(1);
  map->mappst_NavLayers[0] = std::move(layer);
  COB::NavMeshInit();
  static i32 triangle;
  triangle = -1;
  EXPECT_EQ(NativeCall<i32>(Key(0xFD), sys::ToU32(map), i32{0}, V3{10.2f, 20.7f, 30.05f}, At(&triangle, 4),
                            V3{11.8f, 20.5f, 35.0f}, i32{0}),
            0);
  EXPECT_EQ(triangle, 1 << 8);  // square 0, above its diagonal
  ExpectNear(NativeCall<V3>(Key(0xFE)), 11.8f, 20.5f, 30.0f);
  triangle = 77;
  EXPECT_EQ(NativeCall<i32>(Key(0xFD), sys::ToU32(map), i32{1}, V3{10.2f, 20.7f, 30.05f}, At(&triangle, 4),
                            V3{11.8f, 20.5f, 35.0f}, i32{0}),
            0);
  EXPECT_EQ(triangle, 77);
  COB::mpo_Ray_Cob = nullptr;
}

// The game-material constant pushes the 72 bytes after its node word and
// goes on after them; a field selector adds its operand to the top address.
TEST_F(CobScript, GameMaterialConstantAndFieldSelectors) {
  static u32 stream[2 + COB_kGameMaterialWords + 2];
  const COB_tt_GameMaterial_ value{42, 1, 2, 3, 4, {5, 6, 7, 8, 9}, {1, 2, 3}, {10, 11, 12}, 1.5f, 2.5f};
  stream[0] = SCR_u32_GetRankID(Key(0x3E8));
  std::memcpy(&stream[1], &value, sizeof value);
  stream[1 + COB_kGameMaterialWords] = SCR_u32_GetRankID(SCR_u32_Key(0x3EA, SCR_kOwnerGlobal));
  stream[2 + COB_kGameMaterialWords] = 12;  // the third word: u32_Param2
  const SCR_tt_NodeRow* row = SCR_pst_RowOf(Key(0x3E8));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->u32_Info, 0x10u);

  const u32 values = SCR_gu32_NumGlobalStack_Val;
  u32* next = SCR_pfn_HandlerAt(stream[0])(stream);
  EXPECT_EQ(next, stream + 19);  // node + 76 bytes
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, values + 72);
  EXPECT_EQ(SCR_TopRef(), reinterpret_cast<u8*>(&stream[1]));
  COB_tt_GameMaterial_ pushed;
  std::memcpy(&pushed, SCR_TopRef(), sizeof pushed);
  EXPECT_EQ(pushed.u32_Id, 42u);
  EXPECT_FLOAT_EQ(pushed.f32_FactorB, 2.5f);

  for (u32 id = 0x3E9; id <= 0x3ED; ++id) ASSERT_NE(SCR_pst_RowOf(SCR_u32_Key(id, SCR_kOwnerGlobal)), nullptr);
  u32* after = SCR_pfn_HandlerAt(next[0])(next);
  EXPECT_EQ(after, next + 2);  // node + 8 bytes
  u32 param2;
  std::memcpy(&param2, SCR_TopRef(), 4);
  EXPECT_EQ(param2, 3u);
  SCR_ResetOperands();
}

// The start-up step that installs the collision map's rows installs the
// dynamics' too: a dynamics prototype registers each of the 50 under its
// key by name.
class DynScript : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_BeginRegistration();
    DYN prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_Destroy();
    ColTest::TearDown();
  }
};

TEST_F(DynScript, TheRowsComeWithTheCollisionMapsStartUpStep) {
  u32 count = 0;
  const SCR_tt_NodeRow* rows = DYN_pst_ScriptRows(&count);
  ASSERT_EQ(count, 50u);
  for (u32 i = 0; i < count; ++i) {
    const SCR_tt_NodeRow* row = SCR_pst_RowOf(rows[i].u32_Key);
    ASSERT_NE(row, nullptr) << rows[i].pz_Name;
    EXPECT_STREQ(row->pz_Name, rows[i].pz_Name);
    EXPECT_EQ(row->pfn_Handler, rows[i].pfn_Handler) << rows[i].pz_Name;
  }
}

// The zone rules: names cut to 63 characters and a NUL in every zone of
// the id; neighbour lists written up to max entries.
TEST(CobZones, NamesAreCutAndNeighbourWritesBounded) {
  COB_tt_NavZone_ zones[3] = {};
  zones[0].u16_Id = 4;
  zones[0].pu16_Neighbours = std::make_unique<u16[]>(3);
  zones[0].pu16_Neighbours[0] = 5;
  zones[0].pu16_Neighbours[1] = 4;
  zones[0].pu16_Neighbours[2] = 9;  // no zone has this id
  zones[0].u16_NeighbourNb = 3;
  zones[1].u16_Id = 5;
  zones[2].u16_Id = 4;
  const std::string longName(100, 'x');
  EXPECT_EQ(COB_b_ZoneNameSet(zones, 3, 4, longName.c_str()), 1u);
  EXPECT_EQ(std::string(zones[0].az_Name), std::string(63, 'x'));
  EXPECT_EQ(std::string(zones[2].az_Name), std::string(63, 'x'));
  EXPECT_EQ(zones[1].az_Name[0], '\0');
  EXPECT_EQ(COB_b_ZoneNameSet(zones, 3, 6, "y"), 0u);

  i32 out[4] = {-7, -7, -7, -7};
  EXPECT_EQ(COB_i32_ZoneNeighborGet(zones, 3, 4, 1, out), 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], -7);
  EXPECT_EQ(COB_i32_ZoneNeighborGet(zones, 3, 4, 4, out), 3);  // ids as stored
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(out[3], -7);
  EXPECT_EQ(COB_i32_ZoneNeighborGet(zones, 3, 4, -3, out), 0);
  EXPECT_EQ(COB_i32_ZoneNeighborGet(zones, 3, 8, 4, out), -1);
}

}  // namespace
}  // namespace coltest
