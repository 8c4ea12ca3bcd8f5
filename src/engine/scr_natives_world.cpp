// World natives, the fog constant and the world field selectors.

#include "engine/scr_natives_world.h"

#include <cstring>
#include <iterator>

#include "engine/core/vid_engine.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

// The 60-byte fog record as an argument and a result.
namespace SCR_Kinds {
using Fog = ByAddress<K3D_tt_Fog_, 60>;
}
namespace SCR_Res {
using Fog = RecordRes<K3D_tt_Fog_>;
}

namespace {

// The functions here that work on the engine fetch it through this and allow for null: setters
// then do nothing, while getters return 0 or a zeroed record.
ViD* Engine() { return ViD_gpo_Engine; }

// The render parameters in force (null without an engine).
K3D_tt_RenderParams* Active() { return Engine() != nullptr ? Engine()->pt_GetActiverRenderParams(1) : nullptr; }

// The pointer to member lets one helper serve the three colour natives, so the null test is
// written once. Without active parameters the colour is dropped, and GetColour answers 0, which a
// script cannot tell from a stored 0.
void SetColour(u32 K3D_tt_RenderParams::*field, u32 colour) {
  if (K3D_tt_RenderParams* p = Active()) p->*field = colour;
}
u32 GetColour(u32 K3D_tt_RenderParams::*field) {
  const K3D_tt_RenderParams* p = Active();
  return p != nullptr ? p->*field : 0;
}

// The first committed world with the key, or null.
WOR* WorldOfKey(u32 key) {
  ViD* e = Engine();
  if (e == nullptr) return nullptr;
  // Slots can be null, so each is tested before its key is read. The lowest index wins when two
  // worlds share a key. Key 0 is no wildcard here, unlike in PauseRender: it matches only a world
  // whose key is 0.
  for (u32 i = 0; i < e->u32_GetWorldCount(); ++i)
    if (WOR* w = e->po_GetWorld(i); w != nullptr && w->mh_Key == key) return w;
  return nullptr;
}

// The eight load and preload natives end here and differ only in what they fix. The load natives
// pass the script's threaded value and 0 for second; the preload natives pass 1 for threaded and
// the script's own second. The engine's result is reduced to 1 or 0, and 0 also stands for no
// engine.
i32 LoadList(u32 key, u32 threaded, u32 second, u32 third, i32* mask, i32 count, bool group) {
  ViD* e = Engine();
  if (e == nullptr) return 0;
  u32* m = reinterpret_cast<u32*>(mask);
  // The sign is tested before the cast, since a count of -1 would otherwise become 4294967295.
  // Mask and count are then made to agree: a null mask with count 5 gives n = 0, and an array with
  // count 0 gives a null m, so the engine gets both or neither.
  const u32 n = mask != nullptr && count > 0 ? static_cast<u32>(count) : 0;
  if (n == 0) m = nullptr;
  const u32 ok =
      group ? e->b_LoadGroup(key, threaded, second, third, m, n) : e->b_LoadList(key, threaded, second, third, m, n);
  return ok != 0 ? 1 : 0;
}

// Render pause of the listed objects (of the worlds with the key; 0: all).
void PauseRender(i32 mode, u32 key, bool pause) {
  ViD* e = Engine();
  if (e == nullptr) return;
  // Mode 0 picks the first status bit and its exemption, any other mode the second pair. The bits
  // are independent: an object paused under both modes keeps one bit set until that mode is
  // released too.
  const u32 bit = mode == 0 ? OBJ_kStatusHidden0 : OBJ_kStatusHidden1;
  const u32 exempt = mode == 0 ? OBJ_kControlNoHide0 : OBJ_kControlNoHide1;
  for (u32 i = 0; i < e->u32_OBJGetCount(); ++i) {
    OBJ* o = e->po_OBJGetAt(i);
    if (o == nullptr) continue;
    // With key 0 this test is skipped, so objects that belong to no world are included; with a key
    // they are passed over. All worlds sharing the key are covered, not just the first.
    if (key != 0 && (o->mpo_World == nullptr || o->mpo_World->mh_Key != key)) continue;
    if (pause) {
      // The exemption is consulted only when pausing. An object that became exempt after its bit
      // was set can therefore still be released by the other branch.
      if ((o->mu32_Control & exempt) != 0) continue;
      o->mu32_Status |= bit;
    } else {
      // Objects that do not carry the bit are left alone, which spares them the render state
      // update below. Pausing has no such shortcut, so a second pause updates them again.
      if ((o->mu32_Status & bit) == 0) continue;
      o->mu32_Status &= ~bit;
    }
    // Comes after the bit has changed, so that a state worked out from mu32_Status sees the new
    // value.
    o->UpdateRenderState(2);
  }
}

// Changes a flag on the world and leaves the objects' own status bits untouched, so showing a
// world does not undo a PauseRender on its objects. The objects are still updated one by one. Only
// the first world with the key is affected.
void ShowHide(u32 key, bool hide) {
  WOR* w = WorldOfKey(key);
  if (w == nullptr) return;
  if (hide)
    w->mu32_DisplayFlags |= WOR_kDisplayHidden;
  else
    w->mu32_DisplayFlags &= ~WOR_kDisplayHidden;
  // Needs no null test: WorldOfKey finds a world only when there is an engine.
  ViD* e = Engine();
  for (u32 i = 0; i < e->u32_OBJGetCount(); ++i)
    if (OBJ* o = e->po_OBJGetAt(i); o != nullptr && o->mpo_World == w) o->UpdateRenderState(2);
}

}  // namespace

i32 WOR_LoadList_C(u32 key, i32 threaded, u32 third) {
  return LoadList(key, static_cast<u32>(threaded), 0, third, nullptr, 0, false);
}
// Only raises a request in the engine; the script carries on after this call with nothing
// reinitialised by it.
void WOR_Reinit_C() {
  if (Engine() != nullptr) Engine()->mu32_ReinitRequest = 1;
}
// 0 covers both a missing engine and the lack of a current world.
u32 WOR_GetKey_C() {
  ViD* e = Engine();
  return e != nullptr && e->mpo_CurrentWorld != nullptr ? e->mpo_CurrentWorld->mh_Key : 0;
}
// The field numbers do not follow the order of the natives: ambient uses Color2, the second
// ambient Color3 and the back colour Color1.
void WOR_AmbiantSet_C(u32 colour) { SetColour(&K3D_tt_RenderParams::u32_Color2, colour); }
u32 WOR_AmbiantGet_C() { return GetColour(&K3D_tt_RenderParams::u32_Color2); }
void WOR_Ambiant2Set_C(u32 colour) { SetColour(&K3D_tt_RenderParams::u32_Color3, colour); }
u32 WOR_Ambiant2Get_C() { return GetColour(&K3D_tt_RenderParams::u32_Color3); }
void WOR_BackColorSet_C(u32 colour) { SetColour(&K3D_tt_RenderParams::u32_Color1, colour); }
u32 WOR_BackColorGet_C() { return GetColour(&K3D_tt_RenderParams::u32_Color1); }
void WOR_FogSet_C(K3D_tt_Fog_* fog) {
  if (K3D_tt_RenderParams* p = Active()) std::memcpy(&p->st_Fog, fog, sizeof(K3D_tt_Fog_));
}
// The result is filled on either path, so a script without active parameters reads a zeroed fog
// instead of leftover memory.
void WOR_FogGet_C(K3D_tt_Fog_* out) {
  if (const K3D_tt_RenderParams* p = Active())
    std::memcpy(out, &p->st_Fog, sizeof(K3D_tt_Fog_));
  else
    std::memset(out, 0, sizeof(K3D_tt_Fog_));
}
void WOR_PauseApply_C(i32 mode, i32 now) {
  ViD* e = Engine();
  if (e == nullptr) return;
  if (now != 0) {
    e->PauseApply(static_cast<u32>(mode));
    return;
  }
  // The request is stored as mode + 1 so that 0 can mean no request: mode 0 is kept as 1, mode 1
  // as 2. Clearing the opposite request makes the last deferred call win when a pause and an
  // unpause are asked for in turn.
  e->mi32_PauseRequest = mode + 1;
  e->mi32_UnPauseRequest = 0;
}
void WOR_UnPauseApply_C(i32 mode, i32 now) {
  ViD* e = Engine();
  if (e == nullptr) return;
  if (now != 0) {
    e->UnPauseApply(static_cast<u32>(mode));
    return;
  }
  // Mirror of WOR_PauseApply_C: the pending pause is dropped and the unpause is stored with the
  // same offset of one.
  e->mi32_PauseRequest = 0;
  e->mi32_UnPauseRequest = mode + 1;
}
i32 WOR_IsLoading_C() { return Engine() != nullptr ? static_cast<i32>(Engine()->b_LoadList_HasAsync()) : 0; }
i32 WOR_CountGet_C() { return Engine() != nullptr ? static_cast<i32>(Engine()->u32_GetWorldCount()) : 0; }
i32 WOR_LoadListMask_C(u32 key, i32 threaded, u32 third, i32* mask, i32 count) {
  return LoadList(key, static_cast<u32>(threaded), 0, third, mask, count, false);
}
void WOR_PauseRender_C(i32 mode) { PauseRender(mode, 0, true); }
void WOR_UnPauseRender_C(i32 mode) { PauseRender(mode, 0, false); }
void WOR_RenderParamWorldChange_C(u32 key) {
  ViD* e = Engine();
  if (e == nullptr) return;
  // Key 0 removes the selected world parameters. A key that matches no world is different: it
  // leaves the present selection as it is.
  if (key == 0) {
    e->mpst_CurRenderParams = nullptr;
    return;
  }
  // Stores the address of the world's own parameters, not a copy, so later changes to them show
  // through. The pointer is good only as long as that world exists.
  if (WOR* w = WorldOfKey(key)) e->mpst_CurRenderParams = &w->mst_RenderParams;
}
void WOR_MaxAsyncDelObjSet_C(i32 count) {
  if (Engine() != nullptr) Engine()->mu32_DestroysPerFrame = static_cast<u32>(count);
}
void WOR_PauseRenderForKey_C(i32 mode, u32 key) { PauseRender(mode, key, true); }
void WOR_UnPauseRenderForKey_C(i32 mode, u32 key) { PauseRender(mode, key, false); }
i32 WOR_PreloadList_C(u32 key, u32 second, u32 third) { return LoadList(key, 1, second, third, nullptr, 0, false); }
// Answers 1 even without an engine; the result says nothing about whether a flush took place.
i32 WOR_FlushList_C() {
  if (Engine() != nullptr) Engine()->mu32_FlushRequested = 1;
  return 1;
}
void WOR_Show_C(u32 key) { ShowHide(key, false); }
void WOR_Hide_C(u32 key) { ShowHide(key, true); }
i32 WOR_LoadGroup_C(u32 key, i32 threaded, u32 third) {
  return LoadList(key, static_cast<u32>(threaded), 0, third, nullptr, 0, true);
}
i32 WOR_PreloadGroup_C(u32 key, u32 second, u32 third) { return LoadList(key, 1, second, third, nullptr, 0, true); }
void WOR_LoadCancel_C(i32 noWait) {
  if (Engine() != nullptr) Engine()->LoadList_Cancel(static_cast<u32>(noWait));
}
i32 WOR_LoadGroupMask_C(u32 key, i32 threaded, u32 third, i32* mask, i32 count) {
  return LoadList(key, static_cast<u32>(threaded), 0, third, mask, count, true);
}
i32 WOR_PreloadListMask_C(u32 key, u32 second, u32 third, i32* mask, i32 count) {
  return LoadList(key, 1, second, third, mask, count, false);
}
i32 WOR_PreloadGroupMask_C(u32 key, u32 second, u32 third, i32* mask, i32 count) {
  return LoadList(key, 1, second, third, mask, count, true);
}
i32 WOR_GetLoadingStats_C(ViD_tt_Stock_* stock) {
  ViD* e = Engine();
  if (e == nullptr) return 0;
  const char* name = nullptr;
  f32 seconds = 0.0f;
  u32 mem1 = 0;
  u32 mem2 = 0;
  // On 0 the stock is left as the caller passed it, so a script has to check the result before
  // reading the fields.
  if (e->b_GetLoadStatsItem(name, seconds, mem1, mem2) == 0) return 0;
  // The phase names are static texts: their addresses fit the cell.
  stock->pz_Text = name;
  stock->au32_Words[1] = mem1;
  stock->au32_Words[2] = mem2;
  stock->af32_Floats[0] = seconds;
  return 1;
}
f32 WOR_SetLoadingThrottle_C(f32 throttle) {
  return Engine() != nullptr ? Engine()->f32_LoadList_SetThrottle(throttle) : 0.0f;
}
// Ignores its argument and always answers 1.
i32 WOR_Unnamed273D_C(i32) { return 1; }
void WOR_LRPPosSet_C(MTH_tt_Vector3* position) {
  if (Engine() != nullptr) Engine()->LRPPosSet(position);
}
void WOR_LRPPosGet_C(MTH_tt_Vector3* out) {
  *out = Engine() != nullptr ? Engine()->mst_LRPPos : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

namespace {

// 15 words of 4 bytes make the 60-byte fog record; the node's operand count in the table uses the
// same constant.
constexpr u32 kFogWords = 15;

// The fog constant: the record follows the node inline.
u32* FogConstant(u32* node) {
  // The pushed address points into the script code itself, right behind the node's first word, so
  // the record is not copied here. If either push fails, execution moves to the end code; a failed
  // value push also skips the address push.
  if (SCR_PushValue(kFogWords * 4) == nullptr || SCR_PushRef(node + 1) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  // Skips the node word and the 15 record words, so the next node is at node + 16.
  return node + 1 + kFogWords;
}

// A field selector: the byte offset that follows the node is added to the
// address on top of the address stack.
u32* FieldOffset(u32* node) {
  // The count is tested first because the entry is addressed as count - 1, which would wrap around
  // on an empty stack.
  if (SCR_gu32_NumGlobalStack_Addr == 0 || SCR_TopRef() == nullptr) return SCR_pu32_Code(SCR_kCodeEnd);
  // Replaces the top entry in place, so the stack depth stays the same and selectors can be
  // chained: offsets 16 and then 8 leave the address 24 bytes further on.
  SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1].Set(SCR_TopRef() + node[1]);
  return node + 2;
}

// All field rows share one handler, so the id has no influence on the address; only the offset
// word in the node does. SCR_Fixed(1) declares that single word and must agree with the node + 2
// step in FieldOffset.
constexpr SCR_tt_NodeRow FieldRow(u32 id, const char* name) {
  return {SCR_u32_Key(id, SCR_kOwnerGlobal), FieldOffset, 0, name, SCR_Fixed(1),
          {{1, SCR_RoleKind::Offset, 0}},    {4, 1, 4, 1}};
}
// The # operator turns the id as written into text, so 0x2EE0 is named "wor.field.0x2EE0".
#define WOR_FIELD(id) FieldRow(id, "wor.field." #id)

// clang-format off
const SCR_tt_NodeRow kWorldRows[] = {
    //         id      owner   receiver native                          result  arguments
    SCR_NATIVE(0x2710, GLOBAL, None,    WOR_LoadList_C,                 I32,    U32, I32, U32),
    SCR_NATIVE(0x2711, GLOBAL, None,    WOR_Reinit_C,                   None),
    SCR_NATIVE(0x2712, GLOBAL, None,    WOR_GetKey_C,                   U32),
    SCR_NATIVE(0x2715, GLOBAL, None,    WOR_AmbiantSet_C,               None,   U32),
    SCR_NATIVE(0x2716, GLOBAL, None,    WOR_AmbiantGet_C,               U32),
    SCR_NATIVE(0x2717, GLOBAL, None,    WOR_Ambiant2Set_C,              None,   U32),
    SCR_NATIVE(0x2718, GLOBAL, None,    WOR_Ambiant2Get_C,              U32),
    SCR_NATIVE(0x2719, GLOBAL, None,    WOR_BackColorSet_C,             None,   U32),
    SCR_NATIVE(0x271A, GLOBAL, None,    WOR_BackColorGet_C,             U32),
    SCR_NATIVE(0x271B, GLOBAL, None,    WOR_FogSet_C,                   None,   Fog),
    SCR_NATIVE(0x271C, GLOBAL, None,    WOR_FogGet_C,                   Fog),
    SCR_NATIVE(0x271D, GLOBAL, None,    WOR_PauseApply_C,               None,   I32, I32),
    SCR_NATIVE(0x271E, GLOBAL, None,    WOR_UnPauseApply_C,             None,   I32, I32),
    SCR_NATIVE(0x271F, GLOBAL, None,    WOR_IsLoading_C,                I32),
    SCR_NATIVE(0x2720, GLOBAL, None,    WOR_CountGet_C,                 I32),
    SCR_NATIVE(0x2721, GLOBAL, None,    WOR_LoadListMask_C,             I32,    U32, I32, U32, Arr<i32>, I32),
    SCR_NATIVE(0x2722, GLOBAL, None,    WOR_PauseRender_C,              None,   I32),
    SCR_NATIVE(0x2723, GLOBAL, None,    WOR_UnPauseRender_C,            None,   I32),
    SCR_NATIVE(0x2724, GLOBAL, None,    WOR_RenderParamWorldChange_C,   None,   U32),
    SCR_NATIVE(0x2725, GLOBAL, None,    WOR_MaxAsyncDelObjSet_C,        None,   I32),
    SCR_NATIVE(0x2726, GLOBAL, None,    WOR_PauseRenderForKey_C,        None,   I32, U32),
    SCR_NATIVE(0x2727, GLOBAL, None,    WOR_UnPauseRenderForKey_C,      None,   I32, U32),
    SCR_NATIVE(0x2728, GLOBAL, None,    WOR_PreloadList_C,              I32,    U32, U32, U32),
    SCR_NATIVE(0x2729, GLOBAL, None,    WOR_FlushList_C,                I32),
    SCR_NATIVE(0x272A, GLOBAL, None,    WOR_Show_C,                     None,   U32),
    SCR_NATIVE(0x272B, GLOBAL, None,    WOR_Hide_C,                     None,   U32),
    SCR_NATIVE(0x272C, GLOBAL, None,    WOR_LoadGroup_C,                I32,    U32, I32, U32),
    SCR_NATIVE(0x272D, GLOBAL, None,    WOR_PreloadGroup_C,             I32,    U32, U32, U32),
    SCR_NATIVE(0x272E, GLOBAL, None,    WOR_LoadCancel_C,               None,   I32),
    SCR_NATIVE(0x272F, GLOBAL, None,    WOR_LoadGroupMask_C,            I32,    U32, I32, U32, Arr<i32>, I32),
    SCR_NATIVE(0x2730, GLOBAL, None,    WOR_PreloadListMask_C,          I32,    U32, U32, U32, Arr<i32>, I32),
    SCR_NATIVE(0x2731, GLOBAL, None,    WOR_PreloadGroupMask_C,         I32,    U32, U32, U32, Arr<i32>, I32),
    SCR_NATIVE(0x2732, GLOBAL, None,    WOR_GetLoadingStats_C,          I32,    Stock),
    SCR_NATIVE(0x2733, GLOBAL, None,    WOR_SetLoadingThrottle_C,       F32,    F32),
    SCR_NATIVE_NOOP(0x2738, GLOBAL, "WOR_Unnamed2738_C", None, U32, U32, U32),
    SCR_NATIVE_NOOP(0x2739, GLOBAL, "WOR_Unnamed2739_C", None, U32),
    SCR_NATIVE_NOOP(0x273A, GLOBAL, "WOR_Unnamed273A_C", None),
    SCR_NATIVE_NOOP(0x273B, GLOBAL, "WOR_Unnamed273B_C", None, U32),
    SCR_NATIVE_NOOP(0x273C, GLOBAL, "WOR_Unnamed273C_C", None),
    SCR_NATIVE(0x273D, GLOBAL, None,    WOR_Unnamed273D_C,              I32,    I32),
    SCR_NATIVE(0x277E, GLOBAL, None,    WOR_LRPPosSet_C,                None,   Vec),
    SCR_NATIVE(0x277F, GLOBAL, None,    WOR_LRPPosGet_C,                Vec),
    {SCR_u32_Key(0x2AF8, SCR_kOwnerGlobal), FogConstant, 0x10, "fog", SCR_Fixed(kFogWords), {}, {0, 0, 60, 1}},
    WOR_FIELD(0x2EE0), WOR_FIELD(0x2EE1), WOR_FIELD(0x2EE2), WOR_FIELD(0x2EE3), WOR_FIELD(0x2EE4),
    WOR_FIELD(0x2EE5), WOR_FIELD(0x2EE6), WOR_FIELD(0x2EE7), WOR_FIELD(0x2EE8), WOR_FIELD(0x2EE9),
    WOR_FIELD(0x2EEA), WOR_FIELD(0x2EEB), WOR_FIELD(0x2EEC), WOR_FIELD(0x2EED), WOR_FIELD(0x2EEE),
    WOR_FIELD(0x2F08), WOR_FIELD(0x2F09),
};
// clang-format on
#undef WOR_FIELD

}  // namespace

// Hands out the very table that RegisterScript registers. It has static storage, so the caller
// must not free it, and the count follows the array when rows are added.
const SCR_tt_NodeRow* SCR_pst_WorldRows(u32* count) {
  *count = static_cast<u32>(std::size(kWorldRows));
  return kWorldRows;
}

void WOR::RegisterScript() { SCR_RegisterRows(kWorldRows, static_cast<u32>(std::size(kWorldRows))); }
