/*
 * Starts and stops the script library and fills its dispatch table. Start-up makes the stacks and
 * SCR_go_KeyHandlers first, then raises SCR_gb_Started and registers the base nodes; shutdown
 * lowers that flag before it takes the other parts down. The SCR methods pass row tables to
 * SCR_RegisterRows, and some modules register their own rows instead. Two hooks let engine events
 * clear main actors and script state.
 */
#include "script/scr_module.h"

#include "base/memory/memory_arena.h"
#include "debug/str_debug_strings.h"
#include "engine/core/vid_hooks.h"
#include "script/scr_buffer.h"
#include "script/scr_com.h"
#include "script/scr_kw.h"
#include "script/scr_lib.h"
#include "script/scr_main_actors.h"
#include "script/scr_natives.h"
#include "script/scr_natives_animmods.h"
#include "script/scr_natives_eve.h"
#include "script/scr_natives_group.h"
#include "script/scr_natives_jpeg.h"
#include "script/scr_natives_message.h"
#include "script/scr_natives_modifier_dst.h"
#include "script/scr_natives_save.h"
#include "script/scr_natives_skl.h"
#include "script/scr_natives_text.h"
#include "script/scr_natives_time.h"
#include "script/scr_stack.h"
#include "script/scr_task.h"
#include "visual/materials/photo_store.h"

TOOsarray SCR_go_KeyHandlers;
u32 SCR_gu32_AISeemsToLoopNodeNb = 500000;
u32 SCR_gu32_ExportPrepass = 0;
u32 SCR_gb_Started = 0;
// The on-screen debug strings live as long as the script library.
STR_tt_State SCR_gst_DebugStrings;

u32 SCR_b_Init() {
  // Three steps can make start-up return 0: the stacks, the dispatch table and the base nodes. The
  // calls between them report nothing back here.
  if (SCR_b_InitStack() == 0) return 0;
  if (SCR_go_KeyHandlers.b_Create(static_cast<u32>(sizeof(SCR_tt_KeyHandler_)), 100, 0) == 0) return 0;
  SCR_ClearRows();
  SCR_ClearContext();
  SCR_MainActorsClear();
  SF_Create();
  // The photo store of 100 photos lives as long as the script library.
  if (PHOTO_gpt_Store == nullptr && MEM_gpo_Main != nullptr) PHOTO_gpt_Store = PHOTO_pt_NewStore(100);
  JPG_Create();
  if (MEM_gpo_Main != nullptr) STR_Init(&SCR_gst_DebugStrings);
  SCR_ComInit();
  SCR_gb_Started = 1;
  // The flag must already be 1 here, since rows are registered only while it is set; a failed
  // registration puts it back to 0.
  if (SCR_b_RegisterBaseNodes() == 0) {
    SCR_gb_Started = 0;
    return 0;
  }
  return 1;
}

void SCR_Destroy() {
  SCR_gb_Started = 0;
  SCR_ComReset();
  JPG_Destroy();
  // Mirrors the test in SCR_b_Init, which starts the debug strings only when the main arena
  // exists.
  if (MEM_gpo_Main != nullptr) STR_Destroy(&SCR_gst_DebugStrings);
  STR_FreeConversion();
  if (MEM_gpo_Main != nullptr) PHOTO_DestroyStore(&PHOTO_gpt_Store);
  SF_Destroy();
  SCR_go_KeyHandlers.SetFastMode(0);
  SCR_go_KeyHandlers.Destroy();
  SCR_ClearRows();
  SCR_RefreshHandlers();
  SCR_DestroyStack();
}

void SCR::RegisterScript() {
  RegisterKeywords();
  RegisterFields();
  RegisterFunctions();
}

void SCR::RegisterKeywords() {
  // Each listed function writes its row count through the pointer and returns its table, so a
  // further table joins by adding its function to the list.
  for (const SCR_tt_NodeRow* (*rows)(u32*) : {SCR_pst_ControlRows, SCR_pst_OperatorRows, SCR_pst_DataRows}) {
    u32 count = 0;
    const SCR_tt_NodeRow* table = rows(&count);
    SCR_RegisterRows(table, count);
  }
}

void SCR::RegisterFields() {
  u32 count = 0;
  const SCR_tt_NodeRow* table = SCR_pst_FieldRows(&count);
  SCR_RegisterRows(table, count);
}

// The natives of the script libraries.
void SCR::RegisterFunctions() {
  for (const SCR_tt_NodeRow* (*rows)(u32*) :
       {SCR_pst_FlagRows, SCR_pst_MathRows, SCR_pst_VectorRows, SCR_pst_ColourRows, SCR_pst_BufferRows,
        SCR_pst_SaveRows, SCR_pst_JpegRows, SCR_pst_LibRows, SCR_pst_LibTextRows, SCR_pst_TaskRows, SCR_pst_TimeRows,
        SCR_pst_TextRows, SCR_pst_ComRows}) {
    u32 count = 0;
    const SCR_tt_NodeRow* table = rows(&count);
    SCR_RegisterRows(table, count);
  }
  // The natives of the group, message and data-store types of objects and
  // worlds.
  GRP_RegisterScript();
  MSSG_RegisterScript();
  DST_RegisterScript();
  // The skeleton's natives (the animation library sits below the scripts).
  SKL_RegisterScript();
  // The events modifier's natives.
  EVE_RegisterScript();
  // The look-at, bone-table and lips natives.
  ANIM_RegisterModifierScript();
}

void SCR_ApplyUniverse() { SCR_go_Universe.Apply(); }

void SCR_ComDestroyMessages() { SCR_ComReset(); }
void SCR_Reset() {
  SCR_ClearContext();
  SCR_MainActorsClear();
}

void SCR_InstallHooks() {
  SCR_InstallEventKinds();
  // A forgotten object leaves only its own main-actor slots, while the end of a world teardown
  // clears the whole table and the execution context.
  ViD_go_ObjectForgetHooks.b_Add(&SCR_MainActorsForget);
  ViD_go_WorldTeardownEndHooks.b_Add(&SCR_Reset);
}
