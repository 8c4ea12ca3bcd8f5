// The engine's own script functions and console stubs, their rows, and the
// registration of every engine native group.

#include "engine/vid_natives.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "engine/core/command_line.h"
#include "engine/core/vid_hooks.h"
#include "engine/core/vid_engine.h"
#include "script/scr_adapter.h"
#include "world/wor_sectors.h"

// Starts at 1. ViD::OneFrame hands it to the constraint code once per turn, and scripts read it
// through ViD_NoxModeGet_C.
u32 ViD_gu32_NoxMode = 1;

namespace {

// May be null when no engine exists, so the natives below test it and otherwise do nothing or
// return a neutral value.
ViD* po_Engine() { return ViD_gpo_Engine; }

// Sector numbers from scripts: only 0 to 255 have table entries.
bool b_SectorNumber(i32 sector) { return sector >= 0 && static_cast<u32>(sector) < ViD_kSectorCount; }

// What VKBD_IsClosed_C hands out: static data, so its address fits a slot.
constexpr char16_t kEmptyWideText[1] = {0};

}  // namespace

// ---- Watched variables.

void ViD_RegisterVariable_C(u32 owner, u32* variable, u32 event, u32 subject) {
  // The variable is recorded by its 32-bit address, so unregistering must pass the same variable,
  // not an equal value.
  if (ViD* e = po_Engine()) e->b_RegVariableAdd(owner, sys::ToU32(variable), event, subject);
}

// Removes the first watch that matches in all four fields and stops there; a second identical
// watch would need a second call. Without a match nothing changes.
void ViD_UnregisterVariable_C(u32 owner, u32* variable, u32 event, u32 subject) {
  ViD* e = po_Engine();
  if (e == nullptr) return;
  const u32 address = sys::ToU32(variable);
  for (u32 i = 0; i < e->mu32_WatchCount; ++i) {
    const ViD_tt_WatchVariable& w = e->mast_Watch[i];
    if (w.u32_Owner == owner && w.u32_Variable == address && w.u32_Kind == event && w.u32_Item == subject) {
      // The last entry fills the gap, so the order of watches is not kept. With 3 watches,
      // removing index 0 moves entry 2 there and leaves a count of 2; removing the last entry
      // copies it onto itself.
      e->mast_Watch[i] = e->mast_Watch[--e->mu32_WatchCount];
      return;
    }
  }
}

// ---- Objects and pause.

i32 ViD_ObjCountGet_C() { return po_Engine() != nullptr ? static_cast<i32>(po_Engine()->u32_OBJGetCount()) : 0; }

OBJ* ViD_ObjGetAt_C(i32 index) {
  ViD* e = po_Engine();
  // The negative test must come before the cast, which would turn -1 into 4294967295. An index
  // equal to the count is already out of range.
  if (e == nullptr || index < 0 || static_cast<u32>(index) >= e->u32_OBJGetCount()) return nullptr;
  return e->po_OBJGetAt(static_cast<u32>(index));
}

// Accepted so that scripts calling it keep working, but it has no effect; the same goes for the
// camera lock below.
void ViD_EditorViewModeSet_C(i32) {}
void ViD_CamLock_C(i32, i32) {}
// Also serves rows 1911 and 2326 under other names, so changing this answer changes all three
// natives.
i32 ViD_EditorHasFocus_C() { return 1; }

// The receiver is the object the script calls this on, and it is the one PauseAll leaves running.
// A nonzero sound value pauses sound as well.
void ViD_PauseAll_C(OBJ* receiver, i32 sound) {
  if (ViD* e = po_Engine()) e->PauseAll(receiver, static_cast<u32>(sound));
}

void ViD_UnPauseAll_C() {
  if (ViD* e = po_Engine()) e->UnPauseAll();
}

// ---- Sectors and portals.

i32 ViD_SectoIsRender_C(i32) { return 0; }

// Returns the sector's apply count itself rather than 0 or 1, so a count of 2 comes back as 2. A
// number outside 0 to 255 or a sector without a record gives 0.
i32 ViD_SectoIsApply_C(i32 sector) {
  ViD* e = po_Engine();
  if (e == nullptr || !b_SectorNumber(sector)) return 0;
  const WOR_tt_OneSector* record = e->mapst_Sectors[sector];
  return record != nullptr ? record->i32_ApplyCount : 0;
}

// The engine receives the address of a local copy and may change it; the script gets the result as
// the return value and has to store it for its next call. Without an engine the sector passed in
// comes back unchanged.
i32 ViD_SectoUpdateApply_C(i32 current, MTH_tt_Vector3* position) {
  u32 sector = static_cast<u32>(current);
  if (ViD* e = po_Engine()) e->UpdateSectorApply(&sector, position);
  return static_cast<i32>(sector);
}

i32 ViD_SectoByPosGet_C(MTH_tt_Vector3* position) {
  ViD* e = po_Engine();
  // Without an engine the answer is ViD_kNoSector, converted to the signed type scripts use.
  return static_cast<i32>(e != nullptr ? e->GetSectorByPos(position) : ViD_kNoSector);
}

i32 ViD_PlatformCurrentGet_C() { return 0; }

void ViD_SectoAddApply_C(i32 sector, i32 delta) {
  // Negative sectors are dropped before the unsigned cast. The delta stays signed, so one native
  // serves both adding and removing.
  if (ViD* e = po_Engine(); e != nullptr && sector >= 0) e->AddRemoveSectorApply(static_cast<u32>(sector), delta);
}

void ViD_SectoSetInvisible_C(i32 sector, i32 invisible) {
  if (ViD* e = po_Engine(); e != nullptr && sector >= 0)
    e->SectoSetInvisible(static_cast<u32>(sector), static_cast<u32>(invisible));
}

void ViD_SectoSetPortalOpen_C(u32 portal, i32 open) {
  if (ViD* e = po_Engine()) e->SectoSetPortalState(portal, static_cast<u32>(open));
}

// ---- Command line, process, modes.

const char* ViD_OutputDirGet_C() { return ViD_gt_CommandLine.az_OutputDir; }
// Hands out the command line's own text, as the output directory does, not a copy made for the
// script.
const char* ViD_InputFileGet_C() { return ViD_gt_CommandLine.az_InputFile; }
// The engine is still running here: the static destructors a normal exit
// runs would free the loader's tables into an arena already gone. The
// process ends at once instead, its output streams flushed first.
void ViD_CloseBF_C() {
  // The hooks run before the flush so that anything they write to a stream still reaches its file;
  // _Exit runs no exit handlers after this.
  ViD_go_ProcessExitHooks.Call();
  std::fflush(nullptr);
  std::_Exit(0);
}
i32 ViD_NoxModeGet_C() { return static_cast<i32>(ViD_gu32_NoxMode); }
// Stands behind the four conversions between integers and strings in rows 1950 to 1953. A script
// string is a 32-bit value there, so converting 7 to a string and back gives 7 with nothing parsed
// or formatted.
u32 ViD_ValueConvert_C(u32 value) { return value; }

// ---- Console stubs.

void VKBD_Open_C(i32) {}
// Reports the keyboard as closed on every call, so a script that opens it and polls finishes on
// the first poll, with empty text. The caller must supply a valid slot, as it is written without a
// null test.
i32 VKBD_IsClosed_C(u32* text) {
  *text = sys::ToU32(kEmptyWideText);
  return 1;
}
i32 WII_GetResetCode_C() { return 0; }
i32 WII_RegionGet_C() { return 0; }
// This and the two calls below return normally, so the script simply carries on after them.
void WII_LaunchAppDisk_C() {}
void WII_ResetSystem_C() {}
void WII_ReturnToMenu_C() {}
// Answers 1 whatever the argument, so a script waiting for the preload does not wait.
i32 NAND_IsPreload_C(i32) { return 1; }

// ---- Rows.

namespace {

// clang-format off
const SCR_tt_NodeRow kEngineRows[] = {
    //         id    owner   receiver  native                     result  arguments
    SCR_NATIVE(1800, GLOBAL, None,     ViD_RegisterVariable_C,    None,   U32, Out<u32>, U32, U32),
    SCR_NATIVE(1801, GLOBAL, None,     ViD_UnregisterVariable_C,  None,   U32, Out<u32>, U32, U32),
    SCR_NATIVE(1850, GLOBAL, None,     ViD_ObjCountGet_C,         I32),
    SCR_NATIVE(1851, GLOBAL, None,     ViD_ObjGetAt_C,            Ref,    I32),
    SCR_NATIVE(1860, GLOBAL, None,     ViD_EditorViewModeSet_C,   None,   I32),
    SCR_NATIVE(1861, GLOBAL, None,     ViD_CamLock_C,             None,   I32, I32),
    SCR_NATIVE(1862, GLOBAL, None,     ViD_EditorHasFocus_C,      I32),
    SCR_NATIVE(1863, GLOBAL, Obj,      ViD_PauseAll_C,            None,   I32),
    SCR_NATIVE(1864, GLOBAL, None,     ViD_UnPauseAll_C,          None),
    SCR_NATIVE(1900, GLOBAL, None,     ViD_SectoIsRender_C,       I32,    I32),
    SCR_NATIVE(1901, GLOBAL, None,     ViD_SectoIsApply_C,        I32,    I32),
    SCR_NATIVE(1902, GLOBAL, None,     ViD_SectoUpdateApply_C,    I32,    I32, Vec),
    SCR_NATIVE(1903, GLOBAL, None,     ViD_SectoByPosGet_C,       I32,    Vec),
    SCR_NATIVE(1904, GLOBAL, None,     ViD_PlatformCurrentGet_C,  I32),
    SCR_NATIVE(1905, GLOBAL, None,     ViD_SectoAddApply_C,       None,   I32, I32),
    SCR_NATIVE(1906, GLOBAL, None,     ViD_SectoSetInvisible_C,   None,   I32, I32),
    SCR_NATIVE(1907, GLOBAL, None,     ViD_SectoSetPortalOpen_C,  None,   U32, I32),
    SCR_NATIVE(1908, GLOBAL, None,     ViD_OutputDirGet_C,        Ref),
    SCR_NATIVE(1909, GLOBAL, None,     ViD_InputFileGet_C,        Ref),
    SCR_NATIVE(1910, GLOBAL, None,     ViD_CloseBF_C,             None),
    SCR_NATIVE_AS(1911, GLOBAL, "SCR_IsUnivActive_C",  None, ViD_EditorHasFocus_C, I32),
    SCR_NATIVE_AS(1950, GLOBAL, "SCR_int2string_C",    None, ViD_ValueConvert_C,   U32, U32),
    SCR_NATIVE_AS(1951, GLOBAL, "SCR_string2int_C",    None, ViD_ValueConvert_C,   U32, U32),
    SCR_NATIVE_AS(1952, GLOBAL, "SCR_int2wstring_C",   None, ViD_ValueConvert_C,   U32, U32),
    SCR_NATIVE_AS(1953, GLOBAL, "SCR_wstring2int_C",   None, ViD_ValueConvert_C,   U32, U32),
    SCR_NATIVE(2000, GLOBAL, None,     ViD_NoxModeGet_C,          I32),
    SCR_NATIVE(2300, GLOBAL, None,     VKBD_Open_C,               None,   I32),
    SCR_NATIVE(2301, GLOBAL, None,     VKBD_IsClosed_C,           I32,    Out<u32>),
    SCR_NATIVE(2320, GLOBAL, None,     WII_GetResetCode_C,        I32),
    SCR_NATIVE(2321, GLOBAL, None,     WII_LaunchAppDisk_C,       None),
    SCR_NATIVE(2322, GLOBAL, None,     WII_RegionGet_C,           I32),
    SCR_NATIVE(2324, GLOBAL, None,     WII_ResetSystem_C,         None),
    SCR_NATIVE(2325, GLOBAL, None,     WII_ReturnToMenu_C,        None),
    SCR_NATIVE_AS(2326, GLOBAL, "ViD_Unnamed2326_C",   None, ViD_EditorHasFocus_C, I32),
    SCR_NATIVE(2327, GLOBAL, None,     NAND_IsPreload_C,          I32,    I32),
};
// clang-format on

}  // namespace

// The table is static, so the returned pointer stays valid. The count comes from the array's size,
// so a new row needs no other change here.
const SCR_tt_NodeRow* ViD_pst_EngineNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kEngineRows));
  return kEngineRows;
}

// Asks each group for its table and registers the groups in the order listed. A new group has to
// be added to this list, or its rows never reach SCR_RegisterRows from here.
void ViD::RegisterScript() {
  using Rows = const SCR_tt_NodeRow* (*)(u32*);
  for (Rows rows : {ViD_pst_InputNativeRows, ViD_pst_VideoNativeRows, ViD_pst_DisplayNativeRows, ViD_pst_RayNativeRows,
                    ViD_pst_EngineNativeRows, ViD_pst_UiNativeRows, ViD_pst_MailNativeRows}) {
    u32 count = 0;
    const SCR_tt_NodeRow* table = rows(&count);
    SCR_RegisterRows(table, count);
  }
}
