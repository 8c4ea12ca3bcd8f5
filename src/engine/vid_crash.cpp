// The engine's side of the crash handler: installation, the filter, and the
// facts only the engine knows (current world, bigfile, version).
#include <cstring>

#include "base/crash/crash_report.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/clock.h"
#include "world/wor_world.h"

namespace {

// Runs inside the signal handler: plain reads of the engine's fields.
void FillFacts(CrashReport_tt_Facts* facts) {
  const ViD* engine = ViD_gpo_Engine;
  // Both the engine and its current world may be null. In either case the world fields of the
  // record are left as the caller set them.
  if (engine != nullptr && engine->mpo_CurrentWorld != nullptr) {
    facts->b_HasCurrentWorld = 1;
    facts->u32_CurrentWorldKey = engine->mpo_CurrentWorld->mh_Key;
  }
  // The project pointer decides whether a path is reported at all, while the text itself comes
  // from the command line record.
  if (ViD_gpo_Project != nullptr) {
    const char* path = ViD_gt_CommandLine.az_BigFilePath;
    u32 n = 0;
    // Stops one character short of the buffer's size, so the terminator written at n fits even
    // when a longer path is cut.
    for (; n + 1 < sizeof facts->az_BigFilePath && path[n] != 0; ++n) facts->az_BigFilePath[n] = path[n];
    facts->az_BigFilePath[n] = 0;
  }
}

CrashReport_tt_Version VersionOf(const ViD_tt_VersionInfo& v) {
  CrashReport_tt_Version version{};
  version.i32_Major = v.i32_Major;
  version.i32_Minor = v.i32_Minor;
  version.b_Beta = v.u8_Beta;
  version.u32_Pretest = v.u8_Pretest;
  version.b_VersionResource = v.b_VersionResource;
  std::memcpy(version.az_ProjectTag, v.az_ProjectTag, sizeof version.az_ProjectTag);
  // Ends the tag after at most three characters, whatever the fourth source byte held.
  version.az_ProjectTag[3] = 0;
  version.u32_ProjectVersion = v.u16_ProjectVersion;
  version.i32_ChangeList = v.i32_ChangeList;
  return version;
}

}  // namespace

void InstallCrashHandler() {
  // The cast is unchecked, so the object behind ViD_gpo_Engine must be a ViD_S. A null pointer
  // stays null and leaves the version zeroed.
  ViD_S* engine = static_cast<ViD_S*>(ViD_gpo_Engine);
  CrashReport_tt_Version version{};
  if (engine != nullptr) {
    version = VersionOf(engine->mst_Version);
    engine->mu32_CrashInstallTick = sys::u32_TickCount();
    engine->mpfn_CrashFilter = &CrashFilter;
    engine->mpv_DebugHelpModule = nullptr;
    engine->mpfn_MiniDumpWriteDump = &ViD_S::WriteMiniDump;
  }
  // Version, command line text and facts callback are handed over before the filter is set, so a
  // crash right after installation finds them ready.
  CrashReport_Prepare(version, ViD_pz_GetCommandLineText(), &FillFacts);
  (void)crash::b_SetFilter(&CrashFilter);
  DisableSetUnhandledExceptionFilter();
}

// Acts only at the moment of the call: if a filter was registered but is no longer in place, the
// same one is set again.
void DisableSetUnhandledExceptionFilter() {
  if (crash::p_GetFilter() != nullptr && !crash::b_FilterInPlace()) (void)crash::b_SetFilter(crash::p_GetFilter());
}

// With the reporter switched off, the exception is passed on to the next handler. Otherwise the
// report runs first and the exception then counts as handled.
i32 CrashFilter(crash::ExceptionPointers* exception) {
  if (ViD_gt_CommandLine.b_NoCrashReporter) return crash::kContinueSearch;
  ViD_S::CrashReport(exception, nullptr, nullptr, 0, nullptr);
  return crash::kExecuteHandler;
}

i32 ViD_S::CrashReport(crash::ExceptionPointers* exception, const char* editorCrashDir, const char* linkedFile,
                       u32 worldKey, const char* traceBuffer) {
  return CrashReport_i32_Run(exception, editorCrashDir, linkedFile, worldKey, traceBuffer);
}

const char* ViD_S::pz_GetExceptionName(u32 code) { return CrashReport_pz_GetExceptionName(code); }

void ViD_S::WriteMiniDump(const char* path, crash::ExceptionPointers* exception) {
  CrashReport_WriteMiniDump(path, exception);
}

void ViD_S::WriteCrashDescription(const char* shortVersion, u32 worldKey) {
  CrashReport_WriteDescription(shortVersion, worldKey);
}

void ViD_S::WriteCrashReport(crash::ExceptionPointers* exception, const char* longVersion, u32 startTick,
                             const char* exceptionName, u32 worldKey, const char* traceBuffer) {
  CrashReport_WriteReport(exception, longVersion, startTick, exceptionName, worldKey,
                          reinterpret_cast<std::uintptr_t>(traceBuffer));
}
