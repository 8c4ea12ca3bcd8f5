// What the forwarding natives hand the navigation operations and make of
// their answers, seen through a recording navigation neighbour.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modifiers/cob_script/cob_script_test_support.h"
#include "nav_recording.h"
#include "script/native_call.h"
#include "script/scr_resources.h"

namespace coltest {
namespace {

using scripttest::At;
using scripttest::NativeCall;

class CobScriptNav : public ScriptMapTest {
 protected:
  void SetUp() override {
    ScriptMapTest::SetUp();
    navrec::St() = navrec::State{};
    navrec::St().b_Available = true;
  }
  void TearDown() override {
    navrec::St() = navrec::State{};
    ScriptMapTest::TearDown();
  }

  // Zone 4 (neighbours zone 6, then itself) and zone 6, handed out by the
  // recording neighbour.
  static COB_tt_NavZone_* TwoZones() {
    static COB_tt_NavZone_ zones[2];
    zones[0] = {};
    zones[1] = {};
    zones[0].u16_Id = 4;
    zones[0].pu16_Neighbours = std::make_unique<u16[]>(2);
    zones[0].pu16_Neighbours[0] = 6;
    zones[0].pu16_Neighbours[1] = 4;
    zones[0].u16_NeighbourNb = 2;
    zones[1].u16_Id = 6;
    navrec::St().pt_Zones = zones;
    navrec::St().u32_ZoneCount = 2;
    return zones;
  }
};

// Path positions go in centimetres in the map's frame, x and y truncated
// toward zero; the calling script owns the path; a layer past the map's is
// refused before the call.
TEST_F(CobScriptNav, PathComputeGoesInCentimetresTruncatedTowardZero) {
  COB* map = StripMap({10, 20, 0});
  COB* script = StripMap();  // any modifier stands for the calling script
  static i32 path;
  path = -1;
  Receive(script);
  NativeCall(Key(0xFB), sys::ToU32(map), i32{1}, At(&path, 4), i32{0}, V3{10.25f, 18.75f, 0.5f},
             V3{9.5f, 20.0f, -1.25f}, 1.0f);
  EXPECT_EQ(path, 3);
  EXPECT_EQ(navrec::St().u32_Layer, 1u);
  EXPECT_EQ(navrec::St().st_Start.i32_X, 25);
  EXPECT_EQ(navrec::St().st_Start.i32_Y, -125);  // not -126
  EXPECT_FLOAT_EQ(navrec::St().st_Start.f32_Z, 50.0f);
  EXPECT_EQ(navrec::St().st_End.i32_X, -50);
  EXPECT_EQ(navrec::St().st_End.i32_Y, 0);
  EXPECT_FLOAT_EQ(navrec::St().st_End.f32_Z, -125.0f);
  EXPECT_EQ(navrec::St().po_Owner, script);

  navrec::St().po_Owner = nullptr;
  path = -1;
  NativeCall(Key(0xFB), sys::ToU32(map), i32{2}, At(&path, 4), i32{0}, V3{}, V3{}, 1.0f);
  EXPECT_EQ(path, -1);
  EXPECT_EQ(navrec::St().po_Owner, nullptr);
}

// The short way gets the start in the map's frame and a maximum never below
// 0, and its entries land in the script's array.
TEST_F(CobScriptNav, ShortPathPassesTheMaximumAndTheMapFrame) {
  COB* map = StripMap({1, 2, 3});
  static i32 out[4];
  for (const i32 max : {-5, 2}) {
    std::memset(out, 0x7F, sizeof out);
    Receive(map);
    const i32 n = NativeCall<i32>(Key(0x7D), At(out, 4), max, i32{0}, V3{2, 2, 3}, i32{3 << 8}, V3{3, 3, 3});
    EXPECT_EQ(navrec::St().u32_Max, max < 0 ? 0u : 2u);
    EXPECT_EQ(n, max < 0 ? 0 : 2);
    if (max > 0) {
      EXPECT_EQ(out[0], 100);
      EXPECT_EQ(out[1], 101);
    }
    EXPECT_EQ(out[2], 0x7F7F7F7F);
    ExpectNear(navrec::St().st_Position, 1, 0, 0);
  }
  // A triangle outside the mesh: refused before the call.
  navrec::St().u32_Max = 77;
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x7D), At(out, 4), i32{2}, i32{9 << 8}, V3{}, i32{0}, V3{}), -1);
  EXPECT_EQ(navrec::St().u32_Max, 77u);
}

// A script array smaller than the maximum: the natives stop at its end. The
// running frame holds two local arrays of two integers back to back; the
// one handed over is the first (or its second element), the other must stay
// as it was.
TEST_F(CobScriptNav, ArrayWritesStopAtTheScriptArraysEnd) {
  COB* map = StripMap();
  static SCR_tt_VarInfo_ infos[2];
  infos[0] = {};
  infos[0].u32_Offset = 0;
  infos[0].u32_Size = 8;
  infos[0].u32_D0 = 2;
  infos[1] = infos[0];
  infos[1].u32_Offset = 8;
  static SCR_tt_Var_ table;
  table = {SCR_kNoBase, 2, 16, 0, nullptr, infos};
  static i32 locals[4];
  SCR_SetDepth(0);
  SCR_tt_CallFrame_& frame = SCR_CurFrame();
  frame.pt_Locals = &table;
  frame.pu8_Locals = reinterpret_cast<u8*>(locals);
  frame.u32_LocalSize = sizeof locals;

  std::memset(locals, 0x7F, sizeof locals);
  Receive(map);
  EXPECT_EQ(NativeCall<i32>(Key(0x7D), At(locals, 4), i32{5}, i32{0}, V3{}, i32{3 << 8}, V3{}), 2);
  EXPECT_EQ(navrec::St().u32_Max, 2u);
  EXPECT_EQ(locals[1], 101);
  EXPECT_EQ(locals[2], 0x7F7F7F7F);

  TwoZones();
  std::memset(locals, 0x7F, sizeof locals);
  EXPECT_EQ(NativeCall<i32>(Key(0x104), sys::ToU32(map), i32{4}, i32{3}, At(&locals[1], 4)), 1);
  EXPECT_EQ(locals[1], 6);
  EXPECT_EQ(locals[2], 0x7F7F7F7F);

  frame.pt_Locals = nullptr;
  frame.pu8_Locals = nullptr;
  frame.u32_LocalSize = 0;
}

// Node positions come back from centimetres through the owner's transform;
// validity needs a node without flag 2; the nearest position on a triangle
// goes both ways through the transform.
TEST_F(CobScriptNav, NodesAndNearestPositions) {
  COB* map = StripMap({10, 20, 30});
  static COB_tt_Vector3 at;
  at = {150, -250, 75.0f};
  navrec::St().st_Node.pst_Pos = &at;
  navrec::St().st_Node.u32_Triangle = 3 << 8;
  navrec::St().st_Node.po_Owner = map;
  navrec::St().st_Node.u32_Flags = 0;
  ExpectNear(NativeCall<V3>(Key(0x15F), sys::ToU32(map), i32{0}, i32{1}), 11.5f, 17.5f, 30.75f);
  EXPECT_EQ(NativeCall<i32>(Key(0x162), sys::ToU32(map), i32{0}, i32{1}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x163), sys::ToU32(map), i32{0}, i32{1}), 3 << 8);
  EXPECT_EQ(NativeCall<u32>(Key(0x160), sys::ToU32(map), i32{0}, i32{1}), sys::ToU32(map));
  EXPECT_EQ(NativeCall<i32>(Key(0x162), sys::ToU32(map), i32{0}, i32{0}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x162), sys::ToU32(map), i32{-1}, i32{1}), 0);
  navrec::St().st_Node.u32_Flags = COB_kNavNodeInvalid;
  EXPECT_EQ(NativeCall<i32>(Key(0x162), sys::ToU32(map), i32{0}, i32{1}), 0);

  COB* script = StripMap();
  Receive(script);
  EXPECT_EQ(NativeCall<i32>(Key(0x15E), sys::ToU32(map), i32{1}, V3{1, 2, 3}, 0.5f), 1);
  EXPECT_EQ(navrec::St().po_Owner, script);
  ExpectNear(navrec::St().st_Position, 1, 2, 3);  // a map-frame position, as given

  Receive(map);
  ExpectNear(NativeCall<V3>(Key(0x88), i32{1 << 8}, V3{10.5f, 20.5f, 30}), 10.5f, 20.5f, 31);
  EXPECT_EQ(navrec::St().au32_Triangle[0], 0u);
  EXPECT_EQ(navrec::St().au32_Triangle[1], 1u);
}

// Path slots: the slot's record, or the failure value for a slot that holds
// no path.
TEST_F(CobScriptNav, PathReads) {
  COB* map = StripMap();
  COB_tt_NavPath_& slot = navrec::St().st_Path;
  slot.po_Map = map;
  slot.f32_Length = 12.5f;
  slot.u16_Layer = 1;
  slot.u32_Flags = 0x4;
  slot.u32_StartPosStatus = 2;
  slot.u32_DestPosStatus = 3;
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1F4), i32{3}), 12.5f);
  EXPECT_EQ(NativeCall<u32>(Key(0x203), i32{3}), sys::ToU32(map));
  EXPECT_EQ(NativeCall<i32>(Key(0x1FE), i32{3}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1F6), i32{3}), 4);
  EXPECT_EQ(NativeCall<i32>(Key(0x1FF), i32{3}), 2);
  EXPECT_EQ(NativeCall<i32>(Key(0x200), i32{3}), 3);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1F4), i32{4}), -1.0f);
  EXPECT_EQ(NativeCall<u32>(Key(0x203), i32{-2}), 0u);
}

// Zones: names cut to 63 characters and a NUL, handed back from the zone
// record; neighbour lists up to max; forbidden bits and costs per group.
TEST_F(CobScriptNav, ZoneNatives) {
  COB* map = StripMap();
  COB_tt_NavZone_* zones = TwoZones();
  const u32 m = sys::ToU32(map);

  static char name[100];
  std::memset(name, 'n', sizeof name - 1);
  NativeCall(Key(0x105), m, i32{4}, sys::ToU32(name));
  EXPECT_EQ(std::string(zones[0].az_Name), std::string(63, 'n'));
  EXPECT_EQ(NativeCall<u32>(Key(0x106), m, i32{4}), sys::ToU32(zones[0].az_Name));
  EXPECT_EQ(NativeCall<u32>(Key(0x106), m, i32{5}), 0u);

  EXPECT_EQ(NativeCall<i32>(Key(0x103), m, i32{4}), 2);
  EXPECT_EQ(NativeCall<i32>(Key(0x103), m, i32{5}), -1);
  static i32 out[3];
  out[0] = out[1] = out[2] = -9;
  EXPECT_EQ(NativeCall<i32>(Key(0x104), m, i32{4}, i32{1}, At(out, 4)), 1);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[1], -9);

  NativeCall(Key(0x108), m, i32{33}, i32{-1});  // group 33 is not one of the 32
  EXPECT_EQ(zones[0].u32_ForbiddenMask, 0u);
  NativeCall(Key(0x108), m, i32{3}, i32{-1});
  EXPECT_EQ(zones[0].u32_ForbiddenMask, 8u);
  EXPECT_EQ(zones[1].u32_ForbiddenMask, 8u);
  NativeCall(Key(0x107), m, i32{3}, i32{6});
  EXPECT_EQ(NativeCall<i32>(Key(0x109), m, i32{3}, i32{4}), 8);
  EXPECT_EQ(NativeCall<i32>(Key(0x109), m, i32{3}, i32{6}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x109), m, i32{3}, i32{7}), 1);
  EXPECT_EQ(COB::mu32_NavZoneGroupID, 3u);

  NativeCall(Key(0x10B), m, i32{2}, i32{6}, 4.5f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x10C), m, i32{2}, i32{6}), 4.5f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x10C), m, i32{2}, i32{4}), 0.0f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x10C), m, i32{2}, i32{8}), -1.0f);
}

}  // namespace
}  // namespace coltest
