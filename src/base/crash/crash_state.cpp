/*
 * Holds the report state that the crash module's parts share, in plain statics without a lock. The
 * buffer pointers start on static arrays, so formatting works before any heap exists.
 */
#include "base/crash/crash_internal.h"

namespace {

char g_path[CrashReport_kPathSize];
char g_work[CrashReport_kWorkSize];
char* g_pathBuffer = g_path;
char* g_workBuffer = g_work;
CrashReport_tt_State g_state;

}  // namespace

char* CrashReport_pz_PathBuffer() { return g_pathBuffer; }
char* CrashReport_pz_WorkBuffer() { return g_workBuffer; }

void CrashReport_SetBuffers(char* path, char* work) {
  // Null restores the static buffer, which must happen before the replacement's memory is
  // released.
  g_pathBuffer = path != nullptr ? path : g_path;
  g_workBuffer = work != nullptr ? work : g_work;
}

CrashReport_tt_State& CrashReport_st_State() { return g_state; }

void CrashReport_SetFiles(i32 xmlReport, i32 textReport) {
  g_state.i32_Xml = xmlReport;
  g_state.i32_Text = textReport;
}

// Only the pointer is kept, so the facts must outlive their use.
void CrashReport_SetFacts(const CrashReport_tt_Facts* facts) { g_state.pst_Facts = facts; }

void CrashReport_SetTarget(const CrashReport_tt_Target& target) { g_state.st_Target = target; }
