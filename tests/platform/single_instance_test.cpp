/*
 * Tests a lock that admits one holder per name, across processes and within one, and is backed by
 * a file in the user's run-time folder. The fixture points XDG_RUNTIME_DIR at a temporary folder
 * and puts it back afterwards. Rival attempts run in forked children, which pass their result back
 * as an exit status. Since a lock ends with its process, a child's success leaves the name free
 * again.
 */
#include "platform/sys/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/temp_folder.h"

namespace {

using sys::InstanceLockResult;

// Runs every test in a private run-time folder, so that a running copy of the
// program or another test run cannot interfere.
class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_Folder.empty());
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Kept apart from the text so that an unset variable is unset again and not left empty.
    mb_HadPrevious = previous != nullptr;
    // A copy, because the setenv below may invalidate the pointer.
    if (mb_HadPrevious) m_Previous = previous;
    setenv("XDG_RUNTIME_DIR", m_Folder.c_str(), 1);
  }
  void TearDown() override {
    if (mb_HadPrevious) {
      setenv("XDG_RUNTIME_DIR", m_Previous.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Result of taking the lock in a child process (the child ends right after).
  static InstanceLockResult e_TryInChild(const char* name) {
    const pid_t child = fork();
    if (child == 0) {
      InstanceLockResult result = InstanceLockResult::kFailed;
      sys::p_CreateInstanceLock(name, &result);
      // _exit skips the exit handlers and buffered output inherited from the test process. The
      // lock isn't closed; the end of the process frees it.
      _exit(static_cast<int>(result));
    }
    int status = 0;
    // Waiting means that the child and its lock are gone when the method returns, so the caller
    // can take the same name at once.
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return static_cast<InstanceLockResult>(WEXITSTATUS(status));
  }

  zemtest::TempFolder m_Temp{"zem-instance"};
  // Refers into m_Temp, which therefore has to be declared first.
  const std::string& m_Folder = m_Temp.Path();
  std::string m_Previous;
  bool mb_HadPrevious = false;
};

TEST_F(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
  InstanceLockResult result = InstanceLockResult::kFailed;
  sys::InstanceLock* first = sys::p_CreateInstanceLock("ZeM_QTZ_Instance", &result);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(result, InstanceLockResult::kCreated);
  struct stat status;
  EXPECT_EQ(stat((m_Folder + "/ZeM_QTZ_Instance.lock").c_str(), &status), 0);

  EXPECT_EQ(e_TryInChild("ZeM_QTZ_Instance"), InstanceLockResult::kAlreadyExists);
  // A second handle in the same process is a second holder too.
  EXPECT_EQ(sys::p_CreateInstanceLock("ZeM_QTZ_Instance", &result), nullptr);
  // The variable still held kCreated from the first call, so the refusal must have overwritten it.
  EXPECT_EQ(result, InstanceLockResult::kAlreadyExists);
  // Other names are independent.
  EXPECT_EQ(e_TryInChild("ZeM_Other_Instance"), InstanceLockResult::kCreated);

  sys::CloseInstanceLock(first);
  EXPECT_EQ(e_TryInChild("ZeM_QTZ_Instance"), InstanceLockResult::kCreated);
  sys::InstanceLock* again = sys::p_CreateInstanceLock("ZeM_QTZ_Instance", &result);
  EXPECT_NE(again, nullptr);
  sys::CloseInstanceLock(again);
  // Closing null is allowed and does nothing.
  sys::CloseInstanceLock(nullptr);
}

TEST_F(SingleInstance, LockEndsWithTheHoldingProcess) {
  // The pipe tells the parent when the child has the lock; without it the rival attempt could run
  // first and succeed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Holds the lock and ends without releasing it.
    const bool held = sys::p_CreateInstanceLock("ZeM_QTZ_Instance", nullptr) != nullptr;
    const char byte = held ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // Keeps the process, and so the lock, alive until the signal comes.
    pause();
    _exit(0);
  }
  char byte = 0;
  const ssize_t got = read(ready[0], &byte, 1);
  const InstanceLockResult whileHeld = e_TryInChild("ZeM_QTZ_Instance");
  // SIGKILL can't be handled, so no clean-up code runs in the holder. The wait after it makes sure
  // that the process has ended before the lock is tried again.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Checked only after the child has been ended, so that a failure can't leave it running.
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(whileHeld, InstanceLockResult::kAlreadyExists);
  EXPECT_EQ(e_TryInChild("ZeM_QTZ_Instance"), InstanceLockResult::kCreated);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SingleInstance, UnsafeNamesAreRefused) {
  const std::string tooLong(sys::kMaxInstanceLockName + 1, 'a');
  // The name becomes part of a file name, so separators, control characters (0x7f is one) and the
  // folder names . and .. are refused, as are null, empty and one character too many.
  const char* invalid[] = {nullptr,      "",        "a/b", "/ZeM", "../ZeM",       "tab\tname",
                           "line\nname", "del\x7f", ".",   "..",   tooLong.c_str()};
  for (const char* name : invalid) {
    // Starts as kCreated so that the refusal has to write its own result.
    InstanceLockResult result = InstanceLockResult::kCreated;
    EXPECT_EQ(sys::p_CreateInstanceLock(name, &result), nullptr) << (name ? name : "(null)");
    EXPECT_EQ(result, InstanceLockResult::kInvalidName) << (name ? name : "(null)");
  }
  const std::string longest(sys::kMaxInstanceLockName, 'a');
  EXPECT_TRUE(sys::b_IsValidInstanceLockName(longest.c_str()));
  EXPECT_TRUE(sys::b_IsValidInstanceLockName("ZeM_QTZ_Instance"));
  // Leading dots are fine as long as the whole name isn't . or ..
  EXPECT_TRUE(sys::b_IsValidInstanceLockName("..ZeM"));
}

TEST_F(SingleInstance, PlantedLinkIsNotFollowed) {
  const std::string target = m_Folder + "/target";
  // The link sits where the lock file belongs and points to a file that doesn't exist, so opening
  // through it would create the target.
  ASSERT_EQ(symlink(target.c_str(), (m_Folder + "/ZeM_QTZ_Instance.lock").c_str()), 0);
  InstanceLockResult result = InstanceLockResult::kCreated;
  EXPECT_EQ(sys::p_CreateInstanceLock("ZeM_QTZ_Instance", &result), nullptr);
  // Reported as a failure and not as another holder.
  EXPECT_EQ(result, InstanceLockResult::kFailed);
  struct stat status;
  EXPECT_NE(stat(target.c_str(), &status), 0);  // nothing was created through the link
}

TEST_F(SingleInstance, SharedTmpFolderNamesTheFileAfterTheUser) {
  unsetenv("XDG_RUNTIME_DIR");
  // /tmp is shared, so the process id keeps parallel test runs apart. The effective user id in the
  // path below does the same for users.
  const std::string name = "ZeM_Test_" + std::to_string(getpid());
  sys::InstanceLock* lock = sys::p_CreateInstanceLock(name.c_str(), nullptr);
  ASSERT_NE(lock, nullptr);
  const std::string path = "/tmp/" + name + "-" + std::to_string(geteuid()) + ".lock";
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(e_TryInChild(name.c_str()), InstanceLockResult::kAlreadyExists);
  sys::CloseInstanceLock(lock);
  // Lies outside the temporary folder, so the test removes it itself, after the lock is closed.
  unlink(path.c_str());
}

}  // namespace
