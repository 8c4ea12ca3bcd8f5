// Start-up, in its fixed order.

#include "app/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/assert/bas_assert.h"
#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"
#include "base/files/std_file.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_string.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_hooks.h"
#include "engine/replay/vid_replay_system.h"
#include "engine/core/vid_engine.h"
#include "engine/vid_engine_config.h"
#include "online/onl_session.h"
#include "platform/sys/single_instance.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"
#include "script/scr_iadll.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "startup/stu_startup.h"
#include "ui/text/txt_text.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material_list.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

void* ViD_gpv_Instance = nullptr;

namespace {

// Held for the life of the process; the system drops it at the end.
sys::InstanceLock* gpo_InstanceLock = nullptr;

// The display's texture budget in bytes: kilobytes times 1024, at most what
// 32 bits hold.
u32 u32_TextureBudgetBytes(u32 kilobytes) {
  return kilobytes > 0xFFFFFFFFu / 1024u ? 0xFFFFFFFFu : kilobytes * 1024u;
}

// Opens the project bigfile named on the command line, loads its
// configuration text and reads the engine keys.
// Says which worlds and objects the first load list loaded (standard
// output). An object whose load was refused leaves an empty slot, which
// does not count.
void LogLoadedWorlds() {
  for (u32 w = 0; w < ViD_gpo_Engine->u32_GetWorldCount(); ++w) {
    const WOR* world = ViD_gpo_Engine->po_GetWorld(w);
    u32 loaded = 0;
    for (u32 i = 0; i < world->u32_OBJGetCount(); ++i) loaded += world->po_OBJGetAt(i) != nullptr ? 1u : 0u;
    std::printf("zem: world %08X loaded with %u objects:", world->mh_Key, loaded);
    for (u32 i = 0; i < world->u32_OBJGetCount(); ++i)
      if (const OBJ* object = world->po_OBJGetAt(i)) std::printf(" %08X", object->mu32_Key);
    std::printf("\n");
  }
  std::fflush(stdout);
}

// Warns of the command line's options that no name matches (standard
// error); they have no effect.
void WarnOfUnknownOptions(const ViD_tt_CommandLine& line) {
  const char* p = line.az_UnknownOptions;
  while (*p != 0) {
    const char* end = std::strchr(p, ' ');
    const int n = end != nullptr ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
    std::fprintf(stderr, "zem: unknown option /%.*s ignored\n", n, p);
    p += n;
    if (*p == ' ') ++p;
  }
  std::fflush(stderr);
}

void OpenProject() {
  const char* path = ViD_gt_CommandLine.az_BigFilePath;
  if (ViD_gpo_Project == nullptr || !ViD_gpo_Project->b_Open(path, 0, 0)) {
    std::fprintf(stderr, "zem: %s: %s\n", path, BIG_pz_GetLastError());
    FatalError("Error opening bigfile !");
  }
  CFG_Load(ViD_gpo_Project, ViD_gpo_Project->GetHeader().h_CfgKey);
  if (CFG_pz_GetTarget() == nullptr) CFG_ReadTarget();
  ReadEngineConfig();
}

// What start-up does once the window and the devices exist, before the
// engine's second initialisation. Returns whether the universe script was
// created with a valid model.
u32 b_PostCreateInit() {
  SCR_DestroyUniverse();
  const u32 universeValid = SCR_b_CreateUniverse();
  SCR_ReloadGlobalLibrary();
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ApplyProjectOptions();
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->TL_SetMemory(u32_TextureBudgetBytes(ViD_gu32_TextureMemorySize));
  LOA_ReadSwapRef(ViD_gpo_Project, ViD_gh_SwapKey);
  K3D_MaterialList_Destroy();
  K3D_MaterialList_Load(ViD_gpo_Project);
  ViD_gpo_Engine->ReadMaskDB();
  return universeValid;
}

// The window at the size the command line asked for ("res"), keeping its
// place; a part the command line left out keeps the window's own.
void ApplyCommandLineSize(wnd::Window* window, const ViD_tt_CommandLine& line) {
  i32 width = 0;
  i32 height = 0;
  window->GetClientSize(&width, &height);
  if (line.i32_ScreenWidth != -1) width = line.i32_ScreenWidth;
  if (line.i32_ScreenHeight != -1) height = line.i32_ScreenHeight;
  window->b_SetClientSize(width, height);
}

}  // namespace

void ShowMainWindow(wnd::Window* window, const ViD_tt_CommandLine& line) {
  // Full screen keeps the window hidden: the display owns the screen.
  if (line.b_FullScreen || window == nullptr) return;
  if (line.i32_ScreenWidth != -1) ApplyCommandLineSize(window, line);
  window->Show();
}

void FatalError(const char* text) {
  wnd::i32_MessageBox(text, kFatalErrorTitle, wnd::kMessageBoxOk | wnd::kMessageBoxIconError);
  // A station that joined a session leaves it (a joiner without the host's
  // world list), so the others need not wait for a timeout.
  ViD_go_ProcessExitHooks.Call();
  std::fflush(nullptr);
  std::_Exit(255);
}

i32 WinMain(void* instance, void*, const char* commandLine, i32) {
  InstallCloseSignals();
  // 1. One instance at a time.
  sys::InstanceLockResult lock = sys::InstanceLockResult::kFailed;
  gpo_InstanceLock = sys::p_CreateInstanceLock(kInstanceMutexName, &lock);
  if (lock == sys::InstanceLockResult::kAlreadyExists) {
    std::fprintf(stderr, "zem: another instance is running\n");
    return 1;
  }

  // 2, 3. (The x86-64 baseline already has SSE2.)
  MEM_gu32_PreArena = 0;
  ParseCommandLine(commandLine);
  if (!b_StartUp(instance)) {
    sys::CloseInstanceLock(gpo_InstanceLock);
    gpo_InstanceLock = nullptr;
    return 0;
  }
  MainLoop();
}

u32 b_StartUp(void* instance) {
  // The services below the window layer and the configuration reach them
  // through hooks: assertion boxes go to the window layer's message box, and
  // file paths expand the configuration's path macros.
  BAS_SetMessageBox(&wnd::i32_MessageBox);
  STD_IOSetPathExpansion(&CFG_pz_ExpandPath);
  const ViD_tt_CommandLine& line = ViD_gt_CommandLine;
  WarnOfUnknownOptions(line);

  // 4, 5. The arena, then the engine object in it.
  const u32 arenaCreated = MEM_gpo_Main->b_Create(line.u32_ArenaSize);
  ViD_gpo_Engine = arenaCreated ? new ViD_S : nullptr;  // null when the arena is too small for it

  // 6. The crash handler, unless "nocrashreporter".
  if (ViD_gpo_Engine != nullptr && !line.b_NoCrashReporter) InstallCrashHandler();

  // 7 to 10.
  LOA_gu32_StreamVariant = line.u32_StreamVariant;
  LOA_gu32_StreamBufferSize = line.u32_StreamBufferSize;
  BIG_gu32_OpenShared = line.b_OpenShared;
  TXT::SetCurrentLang(line.az_Language);
  if (!line.b_OfflineTool && line.az_BigFilePath[0] == 0) FatalError("You must specify a bigfile to load !");
  VID_ReplaySystem::SetRecordPath(STD_IOGetExecPath());

  // 11. The subsystems install their hooks and registrations; an arena too
  // small for the engine, or no arena at all, is an engine that cannot be
  // created.
  STU_InstallSubsystems();
  if (ViD_gpo_Engine == nullptr || !ViD_gpo_Engine->b_Create(line.u32_ArenaSize)) return 0;

  // 12 to 16.
  if (!line.b_OfflineTool) OpenProject();
  ViD_gpv_Instance = instance;
  CreateMainWindow(instance);
  SCR2CPP_SetActive(line.b_CompiledScripts);
  SCR_gb_IADllEnabled = line.b_PlugIns;
  const u32 universeValid = b_PostCreateInit();
  ViD_gpo_Engine->SecondInit(ViD_gpo_MainWindow);

  // 17.
  ShowMainWindow(ViD_gpo_MainWindow, line);

  // 18 to 22.
  if (!universeValid) FatalError("Univers script model is invalid !");
  if (line.az_JoinSession[0] != 0 && !ONL_b_JoinSessionByName(line.az_JoinSession))
    FatalError("Can't join Net-Z session!");
  if (line.u32_StartKey != 0) {
    ViD_gpo_Engine->mu32_Control &= ~ViD_kControlApplyUniverse;
    const u32 started = line.b_StartKeyIsGroup ? ViD_gpo_Engine->b_LoadGroup(line.u32_StartKey, 0, 0, 0, nullptr, 0)
                                               : ViD_gpo_Engine->b_LoadList(line.u32_StartKey, 0, 0, 0, nullptr, 0);
    // Running on without the worlds asked for would only hide the fault: a
    // key that does not load, or one that names no world (an entry of
    // another kind: a sound, the configuration).
    const char* kind = line.b_StartKeyIsGroup ? "group" : "list";
    char text[160];
    if (!started) {
      std::snprintf(text, sizeof text, "The world %s %08X named on the command line could not be loaded !", kind,
                    line.u32_StartKey);
      FatalError(text);
    }
    if (ViD_gpo_Engine->u32_GetWorldCount() == 0) {
      std::snprintf(text, sizeof text, "The world %s %08X named on the command line names no world !", kind,
                    line.u32_StartKey);
      FatalError(text);
    }
    LogLoadedWorlds();
  } else if (line.az_StartOption[0] != 0) {
    // "wol" or "wog" with no hexadecimal digit in its value (or only zeros).
    char text[160];
    std::snprintf(text, sizeof text, "The world %s named on the command line (/%.*s) is not a key !",
                  line.b_StartKeyIsGroup ? "group" : "list", static_cast<int>(sizeof line.az_StartOption - 1),
                  line.az_StartOption);
    FatalError(text);
  } else if (SCR2CPP_b_IsActive()) {
    SCR2CPP_CallInitializeModels();
  }
  if (line.b_CreateSession && !ONL_b_CreateSession(nullptr)) FatalError("Can't create Net-Z session!");
  return 1;
}
