/*
 * Tests the process-wide error state: the current error and its names, the tables from Win32 and
 * errno numbers to the library's codes, the notice sent to an object's owner, and the assert
 * handler. The hooks, the instance, the forced debugger state and the SIGTRAP handler outlive a
 * single test, so what a test changes must be put back. The fixture resets the two hooks and the
 * error; the tests do the rest themselves.
 */
#include "wisp/core/error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "platform/sys/debugger.h"

namespace {

// Restores the default hooks and clears the error after each test.
class WispError : public testing::Test {
 protected:
  void TearDown() override {
    // The error hook goes back before the error is cleared: otherwise Ok would be handed to the
    // test's hook and the default's stored value would stay as it was.
    Wisp::SetErrorHook(nullptr);
    Wisp::SetAssertHook(nullptr);
    Wisp::SetError(Wisp::Error::Ok);
  }
};

TEST_F(WispError, EveryCodeHasItsName) {
  // The position in the table is the code itself, 0 to 26, so the bare numbers in the other tests
  // can be looked up here: 7 is FileNotFound, 13 AlreadyExist, 26 Unknown.
  const char* const names[] = {
      "Ok",           "BadParameter",  "OutOfRange",   "Overflow",       "Unsupported",    "NotFound",
      "DeviceNotFound", "FileNotFound", "PathNotFound", "Conflict",      "LowLevelError",  "Corrupted",
      "Processing",   "AlreadyExist",  "AccessDenied", "DeviceFull",     "DeviceNotReady", "NotInitialized",
      "WrongVersion", "OutOfMemory",   "TimeOut",      "InputError",     "OutputError",    "OutOfMBufs",
      "OutOfRequests", "OperationAborted", "Unknown"};
  for (u32 code = 0; code < 27; ++code) EXPECT_STREQ(Wisp::GetErrorName(code), names[code]) << code;
  EXPECT_STREQ(Wisp::GetErrorName(28), "Unknown");
  EXPECT_STREQ(Wisp::GetErrorName(0xFFFFFFFFu), "Unknown");
}

TEST_F(WispError, CodesAboveTheLastAreStoredAsUnknown) {
  Wisp::SetError(Wisp::Error::TimeOut);
  EXPECT_EQ(Wisp::GetError(), 20u);
  EXPECT_STREQ(Wisp::GetErrorName(Wisp::kCurrentError), "TimeOut");
  Wisp::SetError(40);
  EXPECT_EQ(Wisp::GetError(), 26u);
  EXPECT_STREQ(Wisp::GetErrorName(Wisp::kCurrentError), "Unknown");
  EXPECT_STREQ(Wisp::GetErrorName(0), "Ok");  // whatever is recorded
  Wisp::SetError(27);
  EXPECT_EQ(Wisp::GetError(), 26u);
}

TEST_F(WispError, Win32Table) {
  struct Case {
    u32 win32;
    Wisp::ErrorCode code;
  };
  // Several numbers may share a code: 4 and 1453 both give Overflow (3). Zero gives Unknown (26),
  // not Ok, so a caller must know that a call failed before converting its number.
  const Case cases[] = {
      {2, 7},   {3, 8},   {4, 3},   {1453, 3}, {5, 14}, {21, 16}, {39, 15}, {80, 13}, {183, 13},
      {0, 26},  {1, 26},  {32, 26}, {112, 26}, {145, 26}, {87, 26}, {0xFFFFFFFFu, 26},
  };
  for (const Case& c : cases) EXPECT_EQ(Wisp::ErrorFromWin32(c.win32), c.code) << c.win32;
}

// A failed system call's errno goes through the system's numbers first: a
// folder that is not empty has no code of its own.
TEST_F(WispError, ErrnoTable) {
  struct Case {
    int err;
    Wisp::ErrorCode code;
  };
  const Case cases[] = {
      {ENOENT, 7},     {ENOTDIR, 8}, {EMFILE, 3},  {ENFILE, 3},    {EACCES, 14},   {EPERM, 14},
      {ENOSPC, 15},    {EDQUOT, 15}, {EEXIST, 13}, {ENOMEDIUM, 16}, {ENOTEMPTY, 26}, {EINVAL, 26},
      {EBUSY, 26},     {EIO, 26},
  };
  for (const Case& c : cases) EXPECT_EQ(Wisp::ErrorFromErrno(c.err), c.code) << c.err;
}

// The hook decides where the current error lives.
TEST_F(WispError, ErrorsGoThroughTheInstalledHook) {
  static u32 kept = 0;
  static u32 calls = 0;
  auto hook = [](u8 mode, u32* value) {
    ++calls;
    // Mode 0 hands over a value to store; the other mode asks for the stored one to be written to
    // value.
    if (mode == 0) {
      kept = *value;
    } else {
      *value = kept;
    }
  };
  const u32 before = Wisp::GetError();  // what earlier tests of the process left
  EXPECT_EQ(Wisp::SetErrorHook(hook), &Wisp::DefaultErrorHook);
  Wisp::SetError(Wisp::Error::Conflict);
  EXPECT_EQ(kept, 9u);
  // Changed without SetError: GetError must ask the hook and not return a remembered copy. The two
  // calls counted below are this read and the earlier SetError; installing the hook makes none.
  kept = 13;
  EXPECT_EQ(Wisp::GetError(), 13u);
  EXPECT_EQ(calls, 2u);
  Wisp::SetErrorHook(nullptr);
  EXPECT_EQ(Wisp::GetError(), before);  // the default's own value was never touched
}

struct HeardError {
  void* user;
  Wisp::ErrorOwner* owner;
  void* object;
  u32 code;
  int calls;
};

// Serves as the owner's callback; user points to the record to fill. The braces build the whole
// new record before it is assigned, so the old call count is read before it is overwritten.
u32 Listen(void* user, Wisp::ErrorOwner* owner, void* object, u32 code) {
  HeardError* heard = static_cast<HeardError*>(user);
  *heard = {user, owner, object, code, heard->calls + 1};
  return 0;
}

TEST_F(WispError, NotifyTellsTheOwnerTheCodeAsGiven) {
  HeardError heard{};
  Wisp::ErrorOwner owner{&Listen, &heard};
  Wisp::OwnedObject object{&owner};
  Wisp::SetErrorAndNotify(40, &object);
  EXPECT_EQ(Wisp::GetError(), 26u);
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(heard.user, &heard);
  EXPECT_EQ(heard.owner, &owner);
  EXPECT_EQ(heard.object, &object);
  EXPECT_EQ(heard.code, 40u);

  // An owner without a callback, and an object without an owner: the code only.
  Wisp::ErrorOwner silent;
  Wisp::OwnedObject quiet{&silent};
  Wisp::SetErrorAndNotify(Wisp::Error::OutOfRange, &quiet);
  EXPECT_EQ(Wisp::GetError(), 2u);
  Wisp::OwnedObject orphan;
  Wisp::SetErrorAndNotify(Wisp::Error::Unsupported, &orphan);
  EXPECT_EQ(Wisp::GetError(), 4u);
  EXPECT_EQ(heard.calls, 1);
}

TEST_F(WispError, VersionAndInstance) {
  EXPECT_STREQ(Wisp::GetVersion(), "3.06.02");
  EXPECT_FALSE(Wisp::IsStarted());
  EXPECT_EQ(Wisp::GetStartedMark(), 0u);
  EXPECT_EQ(Wisp::GetInstanceWord(), 0u);
  const Wisp::InstanceHead instance{1, 0xABCD};
  Wisp::SetInstance(&instance);
  EXPECT_TRUE(Wisp::IsStarted());
  EXPECT_EQ(Wisp::GetStartedMark(), 15046u);
  EXPECT_EQ(Wisp::GetInstanceWord(), 0xABCDu);
  // TearDown leaves the instance alone, so it is cleared here; otherwise the library would stay
  // started for later tests.
  Wisp::SetInstance(nullptr);
  EXPECT_EQ(Wisp::GetStartedMark(), 0u);
}

TEST_F(WispError, DefaultAssertHandlerPrintsTheLineAndReturns) {
  // Forces the answer that no debugger is attached, so the handler does not raise SIGTRAP when the
  // test itself is being debugged. The returned earlier setting is put back at the end.
  const i32 forced = sys::i32_ForceDebuggerAttached(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Wisp::g_Hooks.pfn_Assert("p != 0", "no buffer", "src/a.cpp", 42, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\nsrc/a.cpp(42) : ASSERT FAILURE: p != 0(no buffer)\n");

  // A longer text is cut to the 255 characters of the buffer.
  const std::string longMessage(400, 'm');
  testing::internal::CaptureStdout();
  Wisp::DefaultAssertHandler("x", longMessage.c_str(), "f.cpp", 1, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The head up to the opening bracket takes 31 characters, so 224 of the 400 m's fit; the closing
  // bracket and the newline are lost.
  EXPECT_EQ(printed.size(), 255u);
  EXPECT_EQ(printed.substr(0, 33), "\n\nf.cpp(1) : ASSERT FAILURE: x(mm");
  sys::i32_ForceDebuggerAttached(forced);
}

int g_Traps = 0;
void CountTrap(int) { ++g_Traps; }

// With a debugger attached the handler breaks into it, then returns.
TEST_F(WispError, DefaultAssertHandlerBreaksOnlyUnderADebugger) {
  struct sigaction counting {};
  // Must be in place before the debugger is forced on: the default action of SIGTRAP ends the
  // process.
  counting.sa_handler = &CountTrap;
  struct sigaction previous {};
  sigaction(SIGTRAP, &counting, &previous);
  const i32 forced = sys::i32_ForceDebuggerAttached(0);
  testing::internal::CaptureStdout();
  Wisp::DefaultAssertHandler("a", "b", "c", 1, 0);
  EXPECT_EQ(g_Traps, 0);
  sys::i32_ForceDebuggerAttached(1);
  EXPECT_EQ(Wisp::DefaultAssertHandler("a", "b", "c", 1, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_Traps, 1);
  sys::i32_ForceDebuggerAttached(forced);
  sigaction(SIGTRAP, &previous, nullptr);
}

TEST_F(WispError, AssertHookCanBeReplaced) {
  auto hook = [](const char*, const char* message, const char*, u32 line, i32) -> i32 {
    // Mixes the line and the message into the result, so 7 + 1000 = 1007 shows that both arguments
    // arrive in their places.
    return static_cast<i32>(line) + (message[0] == 'm' ? 1000 : 0);
  };
  EXPECT_EQ(Wisp::SetAssertHook(hook), &Wisp::DefaultAssertHandler);
  EXPECT_EQ(Wisp::g_Hooks.pfn_Assert("e", "m", "f", 7, 0), 1007);
}

}  // namespace
