// The main window: its creation with the display and the sound device, its
// procedure, and the main loop.

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program_entry.h"
#include "base/files/std_file.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_hooks.h"
#include "engine/core/vid_engine.h"
#include "input/io_input.h"
#include "modifiers/anim/skl_skeleton.h"
#include "online/natives/onl_natives.h"
#include "online/onl_camera.h"
#include "online/onl_session.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/window/window.h"
#include "sound/slib_sound.h"
#include "visual/k3d_display.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visibility.h"
#include "world/obj_object.h"

wnd::Window* ViD_gpo_MainWindow = nullptr;

namespace {

// Set by SIGINT and SIGTERM; the main loop then closes its window.
volatile std::sig_atomic_t gi_CloseSignal = 0;

void OnCloseSignal(int) { gi_CloseSignal = 1; }

constexpr i32 kMainWindowWidth = 1024;
constexpr i32 kMainWindowHeight = 768;

// The size overlay: white text in cells 35 pixels high, on black.
constexpr i32 kOverlayTextHeight = 35;
constexpr u32 kOverlayTextColour = 0xFFFFFF;
constexpr u32 kOverlayBackground = 0x000000;

// Frames after which the main loop closes its window (0: never), from
// ZEM_TEST_CLOSE_AFTER_FRAMES.
u32 u32_CloseAfterFrames() {
  const char* value = std::getenv(kCloseAfterFramesVariable);
  if (value == nullptr) return 0;
  char* end = nullptr;
  const unsigned long frames = std::strtoul(value, &end, 10);
  return end != value && *end == 0 && frames <= 0xFFFFFFFFul ? static_cast<u32>(frames) : 0;
}

// Frame pacing: the display presents without waiting for the screen's
// refresh, so the loop sleeps until the next frame is due: one refresh of
// the window's screen after the last (60 Hz when the desktop does not say),
// or headless one engine time step (SCR_ApplyPassDT, or 1/60 s when the
// engine uses the frame time). The display's workers then sleep too once
// the frame is drawn. A loop that falls more than a frame behind starts
// again from now rather than running frames back to back to catch up.
// ZEM_FRAME_PACING=0 turns pacing off (tests and measurements).
constexpr f32 kDefaultFrameSeconds = 1.0f / 60.0f;

bool b_PaceFrames() {
  const char* value = std::getenv(kFramePacingVariable);
  return value == nullptr || std::strcmp(value, "0") != 0;
}

i64 i64_FrameNanoseconds() {
  f32 seconds = kDefaultFrameSeconds;
  const wnd::Window* window = ViD_gpo_MainWindow;
  if (wnd::e_Backend() == wnd::Backend::kHeadless || window == nullptr) {
    const f32 step = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mf32_ApplyPassDT : 0.0f;
    if (step >= 0.0001f && step <= 1.0f) seconds = step;
  } else if (const i32 hz = window->i32_RefreshRate(); hz > 0) {
    seconds = 1.0f / static_cast<f32>(hz);
  }
  return static_cast<i64>(static_cast<double>(seconds) * 1e9);
}

i64 i64_Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<i64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps until *due, then moves *due on by one frame.
void WaitForNextFrame(i64* due) {
  const i64 frame = i64_FrameNanoseconds();
  const i64 now = i64_Now();
  if (*due == 0 || now - *due > frame) {
    *due = now + frame;
    return;
  }
  if (*due > now) {
    const timespec until{static_cast<time_t>(*due / 1000000000), static_cast<long>(*due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR && gi_CloseSignal == 0) {
    }
  }
  *due += frame;
}

// Tells the test driver where the engine's objects stand when it closes the
// window after its frames: one line per object of the engine's object list.
void PrintObjectPositions() {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  for (u32 i = 0; i < engine->u32_OBJGetCount(); ++i) {
    OBJ* object = engine->po_OBJGetAt(i);
    if (object == nullptr || object->mpst_GlobalMatrix == nullptr) continue;
    const MTH_tt_Vector3* p = object->pt_GetTranslation(1);
    std::printf("zem: object $k%x at %.4f %.4f %.4f\n", object->mu32_Key, static_cast<double>(p->x),
                static_cast<double>(p->y), static_cast<double>(p->z));
    // The bones of its skeleton, by channel.
    const auto* skl = static_cast<const SKL*>(object->po_ModifierFindByRank(SKL::kEngineType, 0));
    for (u32 c = 0; skl != nullptr && c < skl->u16_GetNumChannels(); ++c) {
      OBJ* bone = skl->po_GetBoneObjByChannel(c);
      if (bone == nullptr || bone->mpst_GlobalMatrix == nullptr) continue;
      const MTH_tt_Vector3* b = bone->pt_GetTranslation(1);
      std::printf("zem: bone $k%x %u at %.4f %.4f %.4f\n", object->mu32_Key, c, static_cast<double>(b->x),
                  static_cast<double>(b->y), static_cast<double>(b->z));
    }
  }
}

// And, with a world loaded, where view 0's camera stands and looks (its
// sight, the camera's Z axis).
void PrintView0() {
  ViD* engine = ViD_gpo_Engine;
  ViD_tt_View* view = engine != nullptr && engine->u32_GetWorldCount() != 0 ? engine->pt_GetEngineView(0) : nullptr;
  if (view == nullptr) return;
  const MTH_tt_Vector3* p = view->st_Camera.pt_GetTranslation();
  const MTH_tt_Vector3* s = view->st_Camera.pt_GetZAxis();
  std::printf("zem: view 0 at %.5f %.5f %.5f sight %.5f %.5f %.5f\n", static_cast<double>(p->x),
              static_cast<double>(p->y), static_cast<double>(p->z), static_cast<double>(s->x),
              static_cast<double>(s->y), static_cast<double>(s->z));
}

// And the fast occluders each sector of the current scene holds (sectors
// without any left out).
void PrintSceneOccluders() {
  const K3D_VisibilityManager* visibility = K3D_po_DisplayVisibility();
  const K3D_Scene* scene = visibility != nullptr ? visibility->po_GetCurrentScene() : nullptr;
  if (scene == nullptr) return;
  for (u32 s = 0; s < scene->u32_GetSectorSlots(); ++s)
    if (const u32 count = scene->u32_GetSectorOccluderCount(s); count != 0)
      std::printf("zem: sector %u holds %u occluders\n", s, count);
}

// In a session, what the online script functions see of it: the stations
// with their player names, lags and camera sectors (standard output, for the
// test driver).
void PrintSessionView() {
  if (ONL_IsInSession_C() == 0) return;
  i32 ids[ONL_kMaxListEntries];
  const i32 count = ONL_StationListFill_C(nullptr, ids, 0, ONL_kMaxListEntries);
  std::printf("zem: online: view %d stations, local 0x%x, master 0x%x\n", ONL_StationList_C(),
              static_cast<u32>(ONL_GetLocalStationId_C()), static_cast<u32>(ONL_GetSessionMasterStationId_C()));
  for (i32 i = 0; i < count; ++i) {
    const char* name = ONL_PlayerNameStationGet_C(ids[i]);
    std::printf("zem: online: station 0x%x \"%s\" lag %d sectors", static_cast<u32>(ids[i]),
                name != nullptr ? name : "", ONL_LagGet_C(ids[i]));
    for (i32 sector : ONL_StationSectors(ONL_gpo_Facade, static_cast<u32>(ids[i]))) std::printf(" %d", sector);
    std::printf("\n");
  }
}

// Paints the client area black with its size in the middle.
void PaintSizeOverlay(wnd::Window* window, i32 width, i32 height) {
  window->b_FillClient(kOverlayBackground);
  char text[32];
  STD_snprintf(text, static_cast<i32>(sizeof text), "%i x %i", width, height);
  const i32 length = static_cast<i32>(STD_strlen(text));
  window->b_DrawText(width / 2 - 8 * length, height / 2 - 15, text, kOverlayTextColour, kOverlayTextHeight);
}

}  // namespace

void BuildMainWindowTitle(i32 versionIndex, char (&title)[kMainWindowTitleSize]) {
  if (versionIndex == 5)
    STD_snprintf(title, kMainWindowTitleSize, "Vandrel - DVD");
  else if (versionIndex >= 1 && versionIndex <= 4)
    STD_snprintf(title, kMainWindowTitleSize, "Vandrel - Chapter %d", versionIndex);
  else
    STD_snprintf(title, kMainWindowTitleSize, "Vandrel");
}

// The display draws with the software device, one rasterizer worker per
// core (ZEM_GFX_THREADS sets another count); ZEM_GFX_BACKEND=null chooses
// the device that checks and records draws without drawing them. A headless
// window shows nothing, so a headless run takes the null device unless it
// asks for pixels: a screenshot (ZEM_GFX_SCREENSHOT), frame dumps
// (ZEM_GFX_DUMP_DIR) or ZEM_GFX_BACKEND=soft. Called once the window exists
// (its back end is then known).
static void ChooseGraphicsDevice() {
  gfx::DeviceConfig config = gfx::ConfigFromEnvironment();
  const char* backend = std::getenv("ZEM_GFX_BACKEND");
  const bool headless = wnd::e_Backend() == wnd::Backend::kHeadless;
  const bool pixels = !config.screenshotPath.empty() || !config.dumpFolder.empty();
  const bool null = backend != nullptr ? std::strcmp(backend, "null") == 0 : headless && !pixels;
  config.backend = null ? gfx::BackendKind::Null : gfx::BackendKind::Soft;
  if (headless) config.windowSink = false;
  gfx::SetConfig(config);
}

void CreateMainWindow(void*) {
  char title[kMainWindowTitleSize];
  BuildMainWindowTitle(ViD_gt_CommandLine.i32_VersionIndex, title);
  wnd::WindowDesc desc;
  desc.className = kMainWindowClass;
  desc.title = title;
  desc.x = 0;
  desc.y = 0;
  desc.width = kMainWindowWidth;
  desc.height = kMainWindowHeight;
  desc.pfn_Proc = MainWndProc;
  ViD_gpo_MainWindow = wnd::Window::p_Create(desc);
  if (ViD_gpo_MainWindow == nullptr) {
    std::fprintf(stderr, "zem: the main window could not be created; running without one\n");
    std::fflush(stderr);
  }

  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetShaderPath(STD_IOGetExecPath());
  ChooseGraphicsDevice();
  if (K3D_gpo_Display == nullptr || !K3D_gpo_Display->b_Create(ViD_gpo_MainWindow != nullptr ? ViD_gpo_MainWindow->u32_Id() : 0u, 0))
    FatalError("Can't create display surface !");
  if (SLib_gpo_Main == nullptr || !SLib_gpo_Main->b_InitDevice(ViD_gpo_MainWindow))
    FatalError("Can't create sound device !");
  if (const SLib_S* sound = dynamic_cast<const SLib_S*>(SLib_gpo_Main)) {
    if (sound->po_Device() == nullptr)
      std::printf("zem: sound: no device, silent\n");
    else
      std::printf("zem: sound: %s sink, %u Hz, %u voices\n", sound->pz_SinkName(), audio::kMixRate,
                  sound->u32_VoicePoolSize());
    std::fflush(stdout);
  }
}

i32 MainWndProc(wnd::Window* window, u32 message, u32 wParam, i32 lParam) {
  switch (message) {
    case wnd::kMsgSize:
      PaintSizeOverlay(window, wnd::i32_LowWord(lParam), wnd::i32_HighWord(lParam));
      break;
    case wnd::kMsgClose:
      // The session is left first, so the other stations learn of the
      // departure at once rather than when the connection times out; the
      // rest of the clean-up is skipped.
      ViD_go_ProcessExitHooks.Call();
      std::fflush(nullptr);
      std::_Exit(0);
    case wnd::kMsgSetCursor:
      window->SetCursorVisible(false);
      break;
    case wnd::kMsgSysCommand:
      if ((wParam & 0xFFF0u) == wnd::kSysCommandKeyMenu) return 0;  // no window menu on Alt
      break;
    default:
      break;
  }
  return wnd::i32_DefWindowProc(window, message, wParam, lParam);
}

void MainLoopTurn() {
  wnd::Window* window = ViD_gpo_MainWindow;
  ViD_gu32_HasFocus = window != nullptr && wnd::po_GetFocus() == window ? 1u : 0u;
  wnd::Message message;
  while (wnd::b_PeekMessage(&message)) {
    IO_CatchWheelMessage(&message);
    wnd::i32_DispatchMessage(message);
  }
  if (window != nullptr) {
    const wnd::Rect rect = window->GetWindowRect();
    IO_SetWindowRect(rect.left, rect.top, rect.right, rect.bottom);
  }
  ViD_gpo_Engine->OneFrame();
}

void InstallCloseSignals() {
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void MainLoop() {
  const u32 closeAfter = u32_CloseAfterFrames();
  const bool pace = b_PaceFrames();
  i64 nextFrameAt = 0;
  bool closing = false;
  for (u32 frames = 0;;) {
    if (pace) WaitForNextFrame(&nextFrameAt);
    MainLoopTurn();
    ++frames;
    if (closeAfter != 0 && frames == 1) {
      // Tells the test driver that the frames have started.
      std::printf("zem: running\n");
      std::fflush(stdout);
    }
    const bool due = closeAfter != 0 && frames == closeAfter;
    if (closing || !(due || gi_CloseSignal != 0)) continue;
    closing = true;
    if (closeAfter != 0) {
      // Tells the test driver how many frames ran before the close.
      std::printf("zem: %u frames run, closing\n", frames);
      PrintObjectPositions();
      PrintView0();
      PrintSceneOccluders();
      PrintSessionView();
      std::fflush(stdout);
    }
    wnd::b_PostMessage(ViD_gpo_MainWindow, wnd::kMsgClose, 0, 0);
  }
}
