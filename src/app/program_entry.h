// The program's entry, its main window and its main loop.
//
// WinMain builds the whole system in one fixed order: the single-instance
// lock, the command line, the memory arena and the engine, the bigfile and
// its configuration, the main window with the display and the sound device,
// the scripts and the engine's second initialisation, the first world list,
// and the networked session when one is asked for. Every start-up failure
// but two shows a message box titled "Fatal error" and ends the process with
// exit code 255, as does a world list or group named on the command line
// that is not a key, cannot be loaded or names no world (the message names
// the option or the key); an option that no name matches is warned of on
// standard error and has no effect; a second instance says that another
// instance is running (standard error) and returns 1; an engine that cannot
// be created returns 0 at once without a word. Otherwise WinMain never
// returns: the main loop pumps the window messages and runs one engine frame
// per turn, and the only regular way out is closing the main window, which
// ends the process at once with exit code 0.
//
// All of this runs on one thread, the engine's main thread (the program's
// main() starts it on a stack below 4 GiB).
//
// For tests the main loop can close its own window: when the environment
// variable ZEM_TEST_CLOSE_AFTER_FRAMES holds a number N above 0, the loop
// prints "zem: running" on standard output after its first frame, and posts
// a close message to the main window after N frames, printing
// "zem: N frames run, closing" and where the engine's objects and view 0's
// camera stand on standard output, and the process then ends as if the
// user had closed the window. A close signal (SIGINT, SIGTERM) that comes first closes the same
// way, with the same lines for the frames run so far.
//
// The main loop paces its frames, so that a run does not take a whole core
// for frames nobody sees: with a window to its screen's refresh (60 Hz when
// the desktop does not say), without a screen (the headless window back
// end) to the engine's time step; ZEM_FRAME_PACING=0 turns this off.
#pragma once

#include "platform/sys/types.h"

namespace wnd {
class Window;
}
struct ViD_tt_CommandLine;

// Process identity.
inline constexpr const char* kInstanceMutexName = "ZeM_QTZ_Instance";
inline constexpr const char* kMainWindowClass = "ZeM";
inline constexpr const char* kFatalErrorTitle = "Fatal error";
inline constexpr u32 kMainWindowTitleSize = 64;
inline constexpr const char* kCloseAfterFramesVariable = "ZEM_TEST_CLOSE_AFTER_FRAMES";
inline constexpr const char* kFramePacingVariable = "ZEM_FRAME_PACING";

// The program instance (no such thing here: kept for the display's sake) and
// the single top-level window, null until CreateMainWindow.
extern void* ViD_gpv_Instance;
extern wnd::Window* ViD_gpo_MainWindow;

// Start-up; returns 1 when another instance runs, 0 when the engine cannot be
// created, otherwise does not return.
i32 WinMain(void* instance, void* previousInstance, const char* commandLine, i32 showState);

// Start-up after the single-instance lock and the command line (parsed into
// ViD_gt_CommandLine; the memory manager already on its arena path): the
// arena, the engine, the bigfile and its keys, the window and the devices,
// up to the first world list and the networked session. Returns 0 when the
// engine cannot be created, 1 once it is ready for its first frame; a fatal
// condition ends the process.
u32 b_StartUp(void* instance);

// Creates the main window, points the display at the shader folder, creates
// the display and the sound device; ends the process on failure.
void CreateMainWindow(void* instance);

// The main window's procedure.
i32 MainWndProc(wnd::Window* window, u32 message, u32 wParam, i32 lParam);

// SIGINT and SIGTERM close the main window, as the user's close does: the
// main loop posts the close at its next turn (start-up runs to its end
// first). WinMain installs this before anything else.
void InstallCloseSignals();

// The main loop; never returns.
[[noreturn]] void MainLoop();
// One turn of it: focus flag, pending messages, window rectangle, frame.
void MainLoopTurn();

// Start-up's last word on the window: unless running full screen, sizes it
// as "res" asked (keeping its place) and shows it; full screen leaves it
// hidden and at its size, the display owning the screen.
void ShowMainWindow(wnd::Window* window, const ViD_tt_CommandLine& line);

// The window title for a "versionIndex" value.
void BuildMainWindowTitle(i32 versionIndex, char (&title)[kMainWindowTitleSize]);

// Shows the text in a "Fatal error" box and ends the process with exit code
// 255.
[[noreturn]] void FatalError(const char* text);

