// The hand-over from the faulting process to the helper, and the helper's
// side: the full report or the minimal hand-over, the reporter's INI, the
// text report's description and the dump.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/assert/bas_assert.h"
#include "base/crash/crash_heap.h"
#include "base/crash/crash_internal.h"
#include "base/crash/crash_report.h"
#include "platform/crash/helper_process.h"
#include "platform/sys/clock.h"

// Carries a fault from the dying process to a second run of the same executable, which writes the
// report. CrashReport_Prepare stores the version, command line and executable path in static
// memory; CrashReport_i32_Run later fills a facts block and starts the helper with its own pid and
// the block's address. CrashReport_b_RunHelper copies that block out of the faulting process and
// picks FullReport or MinimalHandOver. Both write the INI and start the reporter; the full one
// also writes a text report and a dump. Prepare must come before Run, which can't start a helper
// without the path.
extern char** environ;

namespace {

// Run stamps the facts with this value and the helper compares it after copying them, because a
// read from a wrong address can succeed too.
constexpr u32 kFactsMagic = 0x5A434652;  // "ZCFR"
constexpr u32 kExePathSize = 4096;
constexpr char kCrashFolder[] = "ZeMcrash";
constexpr char kIniName[] = "ZeMReporter_Config.ini";
constexpr char kReporterName[] = "ZeMReporter";
// The pieces join into one line that brings its own line end, so it is printed with a bare %s.
constexpr char kTag[] =
    "Tag=ZeM_"
    "ENGINE_"
    "RELEASE\r\n";
// Limits per block: 64 KiB of stack and 8 MiB for each data mapping. With the 64 mappings the dump
// accepts, data stays within 512 MiB.
constexpr u64 kDumpStackBytes = 64 * 1024;
constexpr u64 kDumpDataBytes = 8 * 1024 * 1024;

// ---- The faulting process's side. Static memory only.

// Index 0 serves full reports, 1 the minimal hand-overs, so that a second
// fault never rewrites what the first report's helper is reading.
CrashReport_tt_Facts g_facts[2];
CrashReport_tt_Version g_version;
CrashReport_tdpfn_FillFacts g_fill = nullptr;
char g_commandLine[CrashReport_kCommandLineSize];
char g_exePath[kExePathSize];
u32 g_startTick = 0;
u32 g_lastFullReport = 0;
CrashReport_tdpfn_Clock g_clock = nullptr;  // null: the tick count

// Bounded copy, async-signal-safe.
void CopyText(char* out, u32 size, const char* text) {
  u32 n = 0;
  // Null text gives an empty string. Size 4 turns abcdef into abc plus the terminator; size must
  // be at least 1.
  if (text != nullptr)
    for (; n + 1 < size && text[n] != 0; ++n) out[n] = text[n];
  out[n] = 0;
}

// Stands in for the assertion box while Run is at work and answers without showing anything.
eAssertChoice IgnoreAlways(eAssertType, const char*, const char*, u32, const char*) {
  return eAssertChoice_IgnoreAlways;
}

// ---- The helper's side.

void ExeFolder(char* out, u32 size) {
  char path[kExePathSize];
  // readlink writes no terminator, so one byte is kept free and set below. A failure returns -1
  // and leaves an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  char* slash = std::strrchr(path, '/');
  // Cutting at the last slash turns /opt/game/bin into /opt/game.
  if (slash != nullptr) *slash = 0;
  CrashReport_Format(out, size, "%s", path);
}

// Starts a program with `argv` (no inherited descriptors beyond the
// standard ones). 0 when it could not start.
pid_t StartProgram(const char* path, char* const argv[]) {
  pid_t pid = 0;
  // posix_spawn returns its error number directly. The null file actions close nothing, so the
  // report files stay out of the child through their O_CLOEXEC flag.
  return posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

void WaitProgram(pid_t pid) {
  int status = 0;
  // A pid of 0 means the start failed; waitpid would take 0 as the whole process group, so it is
  // skipped. An interrupted wait is repeated.
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

u32 ParseNumber(const char* text, int base, u64* out) {
  char* end = nullptr;
  // strtoull reports overflow through errno and doesn't clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, base);
  // Empty text and trailing characters are refused, and *out keeps its old value. In base 16,
  // 0x1f4 gives 500 and 0x1g fails.
  if (errno != 0 || end == text || *end != 0) return 0;
  *out = value;
  return 1;
}

void PathJoin(char* out, u32 size, const char* folder, const char* name) {
  CrashReport_Format(out, size, "%s/%s", folder, name);
}

// Writes just the settings and lets the reporter run, with no text report or dump. The result is
// 255 on each path, so the faulting process ends after it.
i32 MinimalHandOver(const CrashReport_tt_Facts& facts, const char* folder, const char* iniPath,
                    const char* reporterPath) {
  CrashReport_OpenReportFile(folder, 0);  // the name only
  i32 ini = CrashReport_i32_CreateFile(iniPath);
  if (ini == CrashReport_kInvalidFile) return 255;
  CrashReport_Printf(ini, "[Settings]\r\nUnrecoverable=1\r\n");
  CrashReport_Printf(ini, "%s", kTag);
  CrashReport_Printf(ini, "CommandLine=%s\r\n", facts.az_CommandLine);
  // Closed before the start, so that the reporter finds a complete INI.
  CrashReport_CloseFile(&ini);
  char reporter[CrashReport_kPathSize];
  // argv takes writable strings, hence the local copy of the path.
  CrashReport_Format(reporter, static_cast<u32>(sizeof reporter), "%s", reporterPath);
  char* argv[] = {reporter, nullptr};
  WaitProgram(StartProgram(reporter, argv));
  return 255;
}

// Creates the report files, writes the INI and starts the reporter, then fills the dump and the
// text while the reporter is already running. It returns 0 after the whole sequence, which is what
// lets Run return to its caller; a failure gives 255.
i32 FullReport(CrashReport_tt_Facts& facts, i32 pid, const char* folder, const char* iniPath,
               const char* reporterPath) {
  CrashReport_b_HeapCreate();
  char* path = static_cast<char*>(CrashReport_p_HeapAlloc(CrashReport_kPathSize));
  char* work = static_cast<char*>(CrashReport_p_HeapAlloc(CrashReport_kWorkSize));
  CrashReport_SetBuffers(path, work);
  path = CrashReport_pz_PathBuffer();
  char longVersion[CrashReport_kPathSize];
  CrashReport_GetLongVersion(facts.st_Version, longVersion, sizeof longVersion);
  // Detaches the buffers before freeing them, so the shared state doesn't keep pointers into freed
  // memory, and destroys the heap last. Each exit below calls it once, after its last use of path.
  auto release = [&]() {
    CrashReport_SetBuffers(nullptr, nullptr);
    CrashReport_HeapFree(work);
    CrashReport_HeapFree(path);
    CrashReport_HeapDestroy();
  };

  // Tries out the name and the folder. The file is closed empty; what counts afterwards is its
  // path in the shared buffer.
  i32 first = CrashReport_OpenReportFile(folder, 1);
  if (first == CrashReport_kInvalidFile) {
    release();
    return MinimalHandOver(facts, folder, iniPath, reporterPath);
  }
  CrashReport_CloseFile(&first);
  // name.txt becomes name.rep.txt: the text report.
  const std::size_t length = std::strlen(path);
  if (length >= 4) path[length - 4] = 0;
  // strncat's limit leaves out the terminator, hence the extra 1 taken off.
  std::strncat(path, ".rep.txt", CrashReport_kPathSize - std::strlen(path) - 1);
  CrashReport_tt_State& state = CrashReport_st_State();
  state.i32_Text = CrashReport_i32_CreateFile(path);
  i32 ini = CrashReport_i32_CreateFile(iniPath);
  if (state.i32_Text == CrashReport_kInvalidFile || ini == CrashReport_kInvalidFile) {
    // One of the two may be open. CrashReport_CloseFile skips the invalid one, so there's no need
    // to know which failed.
    CrashReport_CloseFile(&state.i32_Text);
    CrashReport_CloseFile(&ini);
    release();
    return 255;
  }
  CrashReport_Printf(ini, "[Settings]\r\nUseJIRAReporting=1\r\nUseEmailReporting=1\r\n");
  CrashReport_Printf(ini, "ShowUI=1\r\n");
  CrashReport_Printf(ini, "%s", kTag);
  CrashReport_Printf(ini, "CommandLine=%s\r\n", facts.az_CommandLine);
  if (facts.az_BigFilePath[0] != 0) CrashReport_Printf(ini, "Project=%s\r\n", facts.az_BigFilePath);
  if (facts.az_LinkedFile[0] != 0) CrashReport_Printf(ini, "LinkedFile=%s\r\n", facts.az_LinkedFile);
  if (facts.az_EditorCrashDir[0] != 0)
    CrashReport_Printf(ini, "\r\n[Network]\r\nEditorCrashDir=%s", facts.az_EditorCrashDir);
  const char* slash = std::strrchr(path, '/');
  // The leading line ends also finish the EditorCrashDir line, which is written without one. The
  // reporter gets the bare file name, without the folder.
  CrashReport_Printf(ini, "\r\n\r\n[Files]\r\nReportFile=%s\r\n", slash != nullptr ? slash + 1 : path);
  CrashReport_CloseFile(&ini);

  char reporter[CrashReport_kPathSize];
  CrashReport_Format(reporter, static_cast<u32>(sizeof reporter), "%s", reporterPath);
  char* argv[] = {reporter, nullptr};
  const pid_t reporterPid = StartProgram(reporter, argv);
  // Without a reporter neither the dump nor the text is written. There is no child to wait for on
  // this path.
  if (reporterPid == 0) {
    CrashReport_CloseFile(&state.i32_Text);
    release();
    return 255;
  }

  crash::Symbols symbols;
  // If the symbols can't be loaded the target still carries the pid, so memory can be read without
  // them.
  CrashReport_SetTarget({pid, symbols.b_Init(pid) ? &symbols : nullptr});
  CrashReport_SetFacts(&facts);
  crash::ExceptionPointers pointers{&facts.st_Exception};
  // Without a recorded exception this is null, and CrashReport_WriteMiniDump then creates no file.
  crash::ExceptionPointers* exception = facts.b_HasException ? &pointers : nullptr;
  char dumpPath[CrashReport_kPathSize];
  CrashReport_Format(dumpPath, static_cast<u32>(sizeof dumpPath), "%s", path);
  CrashReport_WriteMiniDump(dumpPath, exception);
  if (state.i32_Text != CrashReport_kInvalidFile) {
    char shortVersion[64];
    CrashReport_GetShortVersion(facts.st_Version, shortVersion, sizeof shortVersion);
    CrashReport_WriteDescription(shortVersion, facts.u32_LoadingWorldKey);
    CrashReport_WriteReport(exception, longVersion, facts.u32_StartTick,
                            CrashReport_pz_GetExceptionName(facts.st_Exception.u32_Code), facts.u32_LoadingWorldKey,
                            facts.u64_TraceBuffer);
    // The heap figure has to be read before release() destroys the heap.
    CrashReport_Printf(state.i32_Text, "\r\n[Debug]\r\nMemoryUsage=%d\r\n",
                       static_cast<i32>(CrashReport_u32_HeapUsage()));
    CrashReport_CloseFile(&state.i32_Text);
  }
  symbols.Cleanup();
  // symbols is a local, so the shared target must drop its address before this function returns.
  CrashReport_SetTarget({0, nullptr});
  CrashReport_SetFacts(nullptr);
  release();
  // The buffers are already gone here. The helper stays until the reporter ends and then returns
  // 0.
  WaitProgram(reporterPid);
  return 0;
}

}  // namespace

// ---- The faulting process.

void CrashReport_Prepare(const CrashReport_tt_Version& version, const char* commandLine,
                         CrashReport_tdpfn_FillFacts fill) {
  g_startTick = sys::u32_TickCount();
  g_version = version;
  g_fill = fill;
  CopyText(g_commandLine, sizeof g_commandLine, commandLine);
  // Resolved ahead of time, so Run needs no lookup at the fault. If this fails the path stays
  // empty, which Run takes as having no helper.
  const ssize_t n = readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
  g_exePath[n > 0 ? n : 0] = 0;
}

u32 CrashReport_u32_GetLastFullReport() { return g_lastFullReport; }

void CrashReport_SetLastFullReport(u32 time) { g_lastFullReport = time; }

// Returns the clock it replaces so that a caller can put it back. Null restores the tick count.
CrashReport_tdpfn_Clock CrashReport_SetClock(CrashReport_tdpfn_Clock clock) {
  const CrashReport_tdpfn_Clock previous = g_clock;
  g_clock = clock;
  return previous;
}

u32 CrashReport_b_FullReportDue(u32 now) {
  // Unsigned subtraction survives the clock's wrap: a last report at 0xFFFFFF00 and now at 0x100
  // are 0x200, or 512, apart.
  return now - g_lastFullReport >= CrashReport_kFullReportInterval ? 1u : 0u;
}

// Returns 1 when a full report succeeded. In the other cases it ends the process through _exit,
// which runs no exit handlers or static destructors, so callers can't rely on code after the call.
i32 CrashReport_i32_Run(crash::ExceptionPointers* exception, const char* editorCrashDir, const char* linkedFile,
                        u32 worldKey, const void* traceBuffer) {
  // Nothing the report does may stop on an assertion box.
  const BAS_tdpfn_DisplayAssertionDialogBox previous = BAS_pfn_DisplayAssertionDialogBox.Exchange(&IgnoreAlways);
  const u32 now = g_clock != nullptr ? g_clock() : sys::u32_TickCount();
  // At most one full report per ten minutes of the clock, counted from 0.
  const u32 full = CrashReport_b_FullReportDue(now);
  // Set before the helper starts, so a further fault during this report takes the minimal path and
  // the other facts slot. A failed full report uses up the interval as well.
  if (full) CrashReport_SetLastFullReport(now);
  CrashReport_tt_Facts& facts = g_facts[full ? 0 : 1];
  facts.u32_Magic = kFactsMagic;
  facts.b_Full = full;
  facts.u32_StartTick = g_startTick;
  facts.u32_FaultTick = now;
  facts.b_HasException = exception != nullptr && exception->pst_Record != nullptr;
  // The record is copied into the facts so that the helper gets it in the same read as the rest.
  // An exception without a record counts as none.
  if (facts.b_HasException) facts.st_Exception = *exception->pst_Record;
  facts.st_Version = g_version;
  facts.u32_LoadingWorldKey = worldKey;
  facts.u64_TraceBuffer = reinterpret_cast<std::uintptr_t>(traceBuffer);
  // Copies the whole array, so the field in the facts must be at least as large as g_commandLine.
  std::memcpy(facts.az_CommandLine, g_commandLine, sizeof g_commandLine);
  CopyText(facts.az_EditorCrashDir, sizeof facts.az_EditorCrashDir, editorCrashDir);
  CopyText(facts.az_LinkedFile, sizeof facts.az_LinkedFile, linkedFile);
  CopyText(facts.az_Device, sizeof facts.az_Device, "unknown driver");
  // The slots are static and may still hold an earlier fault's values, so these are cleared before
  // the callback.
  facts.b_HasCurrentWorld = 0;
  facts.b_HasScriptStack = 0;
  facts.b_NetKitRunning = 0;
  facts.az_BigFilePath[0] = 0;
  // Runs last, so the callback can replace anything set above, such as the device text.
  if (g_fill != nullptr) g_fill(&facts);

  // <exe> --zem-crash-helper <pid> <facts address>
  char pid[24];
  char address[24];
  crash::FormatHex(static_cast<u64>(getpid()), pid);
  crash::FormatHex(reinterpret_cast<std::uintptr_t>(&facts), address);
  char pidArgument[32] = "0x";
  char addressArgument[32] = "0x";
  // The digits go behind the two prefix characters; ParseNumber accepts that prefix in base 16.
  CopyText(pidArgument + 2, sizeof pidArgument - 2, pid);
  CopyText(addressArgument + 2, sizeof addressArgument - 2, address);
  // Sized from the literal, terminator included. If CrashReport_kHelperSwitch grew longer it would
  // be cut here and the helper's comparison would fail.
  char helperSwitch[sizeof "--zem-crash-helper"];
  CopyText(helperSwitch, sizeof helperSwitch, CrashReport_kHelperSwitch);
  char* argv[] = {g_exePath, helperSwitch, pidArgument, addressArgument, nullptr};
  const i32 result = g_exePath[0] != 0 ? crash::i32_RunHelper(g_exePath, argv) : -1;
  // Put back before returning, since after a full report the process runs on with its own
  // assertion box.
  BAS_pfn_DisplayAssertionDialogBox = previous;
  if (!full || result != 0) _exit(255);
  return 1;
}

// ---- The helper.

u32 CrashReport_b_RunHelper(int argc, char** argv, int* exitCode) {
  // Returning 0 means an ordinary program start, with exitCode untouched. Returning 1 means this
  // was a helper call, even a failed one, and exitCode stays 255 unless a full report completes.
  if (argc < 4 || std::strcmp(argv[1], CrashReport_kHelperSwitch) != 0) return 0;
  *exitCode = 255;
  u64 pid = 0;
  u64 address = 0;
  // The order matters: the grant is awaited once both numbers are valid, and before the first read
  // of the other process's memory.
  if (!ParseNumber(argv[2], 16, &pid) || !ParseNumber(argv[3], 16, &address) || !crash::b_WaitForGrant()) return 1;
  static CrashReport_tt_Facts facts;
  if (!crash::b_ReadMemory(static_cast<i32>(pid), address, &facts, sizeof facts) || facts.u32_Magic != kFactsMagic)
    return 1;
  // The text comes from a process that has just faulted, so each array's last byte is forced to
  // zero. Otherwise strlen and %s could run past its end.
  facts.az_CommandLine[sizeof facts.az_CommandLine - 1] = 0;
  facts.az_BigFilePath[sizeof facts.az_BigFilePath - 1] = 0;
  facts.az_LinkedFile[sizeof facts.az_LinkedFile - 1] = 0;
  facts.az_EditorCrashDir[sizeof facts.az_EditorCrashDir - 1] = 0;
  facts.az_Device[sizeof facts.az_Device - 1] = 0;
  for (auto& line : facts.aaz_ScriptLines) line[sizeof line - 1] = 0;

  char exeFolder[kExePathSize];
  ExeFolder(exeFolder, sizeof exeFolder);
  char folder[CrashReport_kPathSize];
  char iniPath[CrashReport_kPathSize];
  char reporterPath[CrashReport_kPathSize];
  // An executable in /opt/game gives /opt/game/ZeMcrash, with the INI and the reporter inside.
  // Creating a file there doesn't create the folder, so it must already exist.
  PathJoin(folder, sizeof folder, exeFolder, kCrashFolder);
  PathJoin(iniPath, sizeof iniPath, folder, kIniName);
  PathJoin(reporterPath, sizeof reporterPath, folder, kReporterName);
  *exitCode = facts.b_Full ? FullReport(facts, static_cast<i32>(pid), folder, iniPath, reporterPath)
                           : MinimalHandOver(facts, folder, iniPath, reporterPath);
  return 1;
}

// ---- Parts of the report.

void CrashReport_WriteDescription(const char* shortVersion, u32 worldKey) {
  const CrashReport_tt_State& state = CrashReport_st_State();
  const i32 text = state.i32_Text;
  // May be null; the project lines are then left out and the device stays empty.
  const CrashReport_tt_Facts* facts = state.pst_Facts;
  CrashReport_Printf(text, "[Description]\r\n");
  CrashReport_Printf(text, "Version=%s\r\n", shortVersion);
  if (facts != nullptr) {
    const CrashReport_tt_Version& v = facts->st_Version;
    if (v.az_ProjectTag[0] != 0) CrashReport_Printf(text, "ProjectPrefix=%.3s\r\n", v.az_ProjectTag);
    if (v.u32_ProjectVersion != 0) CrashReport_Printf(text, "ProjectVersion=%d\r\n", v.u32_ProjectVersion);
    if (v.u32_Pretest != 0) CrashReport_Printf(text, "PretestVersion=%d\r\n", v.u32_Pretest);
  }
  CrashReport_Printf(text, "%s", kTag);
  char computer[CrashReport_kComputerNameSize];
  CrashReport_GetComputerName(computer);
  CrashReport_Printf(text, "UserName=%s\r\n", computer);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  char time[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  // This write has no line end, so the time below completes the same line.
  CrashReport_Printf(text, "Date=%s ", date);
  CrashReport_Printf(text, "%s\r\n", time);
  CrashReport_Printf(text, "GraphicCard=%s\r\n", facts != nullptr ? facts->az_Device : "");
  if (facts != nullptr && facts->az_BigFilePath[0] != 0)
    CrashReport_Printf(text, "Project=%s\r\n", facts->az_BigFilePath);
  // A current world from the facts wins over the key passed in, even when it is 0. A passed key of
  // 0 writes no line.
  if (facts != nullptr && facts->b_HasCurrentWorld)
    CrashReport_Printf(text, "World=0x%X\r\n", facts->u32_CurrentWorldKey);
  else if (worldKey != 0)
    CrashReport_Printf(text, "World=0x%X\r\n", worldKey);
}

u32 CrashReport_MiniDumpCallback(const char* moduleFile) {
  if (moduleFile == nullptr) return 0;
  const char* slash = std::strrchr(moduleFile, '/');
  const char* name = slash != nullptr ? slash + 1 : moduleFile;
  char base[CrashReport_kPathSize];
  CrashReport_Format(base, static_cast<u32>(sizeof base), "%s", name);
  // The first dot counts, so ZeMcore.so.1 is compared as ZeMcore and matches the prefix, while
  // libZeM.so does not. Letter case is ignored.
  char* dot = std::strchr(base, '.');
  if (dot != nullptr) *dot = 0;
  return strncasecmp(base, "ZeM", 3) == 0 || strcasecmp(base, "ntdll") == 0;
}

namespace {

// Works in two passes because the header states the length before the bytes. The first pass
// measures how much can be read, the second copies it.
void DumpBlock(i32 file, i32 pid, const char* kind, u64 start, u64 size) {
  static u8 page[4096];
  // Only what can be read: the block ends at the first unreadable page.
  u64 readable = 0;
  while (readable < size) {
    // A size of 10000 is read as 4096, 4096 and 1808 bytes.
    const u64 chunk = size - readable < sizeof page ? size - readable : sizeof page;
    if (!crash::b_ReadMemory(pid, start + readable, page, chunk)) break;
    readable += chunk;
  }
  CrashReport_Printf(file, "%s 0x%llx %llu\n", kind, static_cast<unsigned long long>(start),
                     static_cast<unsigned long long>(readable));
  for (u64 done = 0; done < readable;) {
    const u64 chunk = readable - done < sizeof page ? readable - done : sizeof page;
    // Memory that was readable in the first pass may be gone in the second. Zeros keep the byte
    // count equal to the one in the header.
    if (!crash::b_ReadMemory(pid, start + done, page, chunk)) std::memset(page, 0, chunk);
    CrashReport_WriteAll(file, reinterpret_cast<const char*>(page), static_cast<u32>(chunk));
    done += chunk;
  }
  CrashReport_Printf(file, "\n");
}

}  // namespace

void CrashReport_WriteMiniDump(const char* path, const crash::ExceptionPointers* exception) {
  if (exception == nullptr || exception->pst_Record == nullptr) return;
  // name.rep.txt -> name.dmp
  char dumpPath[CrashReport_kPathSize];
  CrashReport_Format(dumpPath, static_cast<u32>(sizeof dumpPath), "%s", path);
  // The last dot is cut twice, so a dot in the computer name survives: pc.lan.rep.txt becomes
  // pc.lan. The path must therefore end in two suffixes.
  for (int cut = 0; cut < 2; ++cut) {
    char* dot = std::strrchr(dumpPath, '.');
    if (dot != nullptr) *dot = 0;
  }
  std::strncat(dumpPath, ".dmp", sizeof dumpPath - std::strlen(dumpPath) - 1);
  i32 file = CrashReport_i32_CreateFile(dumpPath);
  if (file == CrashReport_kInvalidFile) return;
  const crash::ExceptionRecord& record = *exception->pst_Record;
  // Without a target the parent process is taken.
  const i32 pid = CrashReport_st_State().st_Target.i32_Pid != 0 ? CrashReport_st_State().st_Target.i32_Pid
                                                                : static_cast<i32>(getppid());
  CrashReport_Printf(file, "ZEMDUMP 1\npid %d\nthread %u\nsignal %d %d\ncode 0x%08X\naddress 0x%llx\n", pid,
                     record.u32_ThreadId, record.i32_Signal, record.i32_SignalCode, record.u32_Code,
                     static_cast<unsigned long long>(record.u64_Address));
  // The order must follow the indexes of au64_Registers, with one name for each register; a
  // missing one would hand a null pointer to %s.
  static constexpr const char* kNames[crash::kRegisterCount] = {"rax", "rdx", "rcx", "rbx", "rsi", "rdi",
                                                                "rbp", "rsp", "r8",  "r9",  "r10", "r11",
                                                                "r12", "r13", "r14", "r15", "rip"};
  for (u32 i = 0; i < crash::kRegisterCount; ++i)
    CrashReport_Printf(file, "%s 0x%016llx\n", kNames[i], static_cast<unsigned long long>(record.au64_Registers[i]));
  // The module map, then the faulting thread's stack, then the data of our
  // own modules.
  char mapsPath[64];
  CrashReport_Format(mapsPath, static_cast<u32>(sizeof mapsPath), "/proc/%d/maps", pid);
  std::FILE* maps = std::fopen(mapsPath, "r");
  // The markers are written even when the map can't be opened, so the dump keeps its layout.
  CrashReport_Printf(file, "maps\n");
  char line[1024];
  struct Data {
    u64 start;
    u64 size;
  } data[64];
  u32 dataCount = 0;
  while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    CrashReport_WriteAll(file, line, static_cast<u32>(std::strlen(line)));
    unsigned long long start = 0;
    unsigned long long end = 0;
    char permissions[8] = {};
    char module[512] = {};
    // The starred fields are skipped and not counted, so a mapping without a path gives 3 and
    // leaves module empty. Such mappings fail the slash test. Only writable ones, such as rw-p,
    // from the accepted modules are kept.
    if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %511s", &start, &end, permissions, module) >= 3 &&
        permissions[1] == 'w' && module[0] == '/' && CrashReport_MiniDumpCallback(module) && dataCount < 64)
      data[dataCount++] = {start, end - start < kDumpDataBytes ? end - start : kDumpDataBytes};
  }
  if (maps != nullptr) std::fclose(maps);
  CrashReport_Printf(file, "end maps\n");
  // The stack grows downwards, so the frames in use lie from rsp upwards. If the stack ends before
  // 64 KiB, DumpBlock stops where reading fails.
  DumpBlock(file, pid, "stack", record.au64_Registers[crash::kRegisterRsp], kDumpStackBytes);
  for (u32 i = 0; i < dataCount; ++i) DumpBlock(file, pid, "data", data[i].start, data[i].size);
  CrashReport_CloseFile(&file);
}
