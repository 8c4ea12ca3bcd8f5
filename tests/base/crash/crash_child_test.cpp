// A child program faults on purpose; its crash helper (the same program)
// writes the report into the crash folder beside it and starts the reporter.
// Each test runs its own copy of the child in a folder of its own, since
// report names only differ by the second.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash_test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The line of the child's source that carries `marker`.
unsigned LineOf(const char* marker) {
  std::ifstream in(ZEM_CRASH_CHILD_SOURCE);
  std::string line;
  for (unsigned n = 1; std::getline(in, line); ++n)
    if (line.find(marker) != std::string::npos) return n;
  return 0;
}

struct Outcome {
  int status = -1;
  fs::path folder;  // the crash folder
  std::vector<std::string> files;
  std::string Find(const std::string& suffix) const {
    for (const std::string& f : files)
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          (suffix != ".txt" || f.find(".rep.txt") == std::string::npos))
        return f;
    return {};
  }
  std::string Read(const std::string& suffix) const {
    const std::string name = Find(suffix);
    return name.empty() ? std::string() : ReadWholeFile(folder / name);
  }
};

// Runs the child in `mode`; `clock` (when not empty) is where its report
// clock starts, in milliseconds.
Outcome RunChild(const std::string& mode, const std::string& clock = {}) {
  Outcome outcome;
  const fs::path root =
      fs::current_path() / ("crash_child_" + mode + (clock.empty() ? "" : "_" + clock) + "_" + std::to_string(getpid()));
  fs::remove_all(root);
  outcome.folder = root / "ZeMcrash";
  fs::create_directories(outcome.folder);
  // The child and the reporter, each in its place.
  const fs::path child = root / "crash_test_child";
  std::error_code error;
  fs::create_hard_link(ZEM_CRASH_CHILD, child, error);
  if (error) fs::copy_file(ZEM_CRASH_CHILD, child);
  fs::copy_file(ZEM_CRASH_REPORTER, outcome.folder / "ZeMReporter");

  // The sanitizers must leave the fatal signals to the child's own handler.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0)
      environment.emplace_back(*e);
  const std::string signals = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  environment.push_back("ASAN_OPTIONS=" + signals +
                        ":allow_user_segv_handler=1:detect_leaks=0:detect_stack_use_after_return=0");
  environment.push_back("UBSAN_OPTIONS=" + signals);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = child.string();
  std::string argument = mode;
  std::string clockArgument = clock;
  char* argv[] = {path.data(), argument.data(), clock.empty() ? nullptr : clockArgument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return outcome;
  waitpid(pid, &outcome.status, 0);
  for (const auto& entry : fs::directory_iterator(outcome.folder)) outcome.files.push_back(entry.path().filename());
  return outcome;
}

void Cleanup(const Outcome& outcome) {
  if (!::testing::Test::HasFailure()) fs::remove_all(outcome.folder.parent_path());
}

bool DiedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

TEST(CrashChild, NullReadWritesTheWholeReport) {
  const Outcome o = RunChild("null-read");
  EXPECT_TRUE(DiedBy(o.status, SIGSEGV)) << o.status;

  // The reporter's settings name the text report, and the reporter ran.
  const std::string textName = o.Find(".rep.txt");
  ASSERT_FALSE(textName.empty());
  const std::string ini = ReadWholeFile(o.folder / "ZeMReporter_Config.ini");
  EXPECT_EQ(ini.rfind("[Settings]\r\nUseJIRAReporting=1\r\nUseEmailReporting=1\r\nShowUI=1\r\n"
                      "Tag=ZeM_ENGINE_RELEASE\r\nCommandLine=crash_test_child null-read\r\n",
                      0),
            0u)
      << ini;
  EXPECT_NE(ini.find("\r\n\r\n[Files]\r\nReportFile=" + textName + "\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ReadWholeFile(o.folder / "ZeMReporter.log"), "report " + textName + "\n");

  // The text report: description, call stack naming the function and line.
  const std::string text = o.Read(".rep.txt");
  EXPECT_EQ(text.rfind("[Description]\r\nVersion=2.0\r\nTag=ZeM_ENGINE_RELEASE\r\nUserName=", 0), 0u) << text;
  EXPECT_NE(text.find("GraphicCard=Test device (1.2.3.4)\r\n"), std::string::npos);
  EXPECT_NE(text.find("World=0x1234\r\n"), std::string::npos);
  const std::string stackLine =
      "crash_child_faults.cpp (" + std::to_string(LineOf("FAULT: null read")) + ") : CrashTest_NullRead\r\n";
  EXPECT_NE(text.find("\r\n[CallStack]\r\nStack="), std::string::npos) << text;
  EXPECT_NE(text.find(stackLine), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n[IACallstack]\r\nstackia=(1) <UNKNOWN>\r\nstackia=(0) Main\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n[Debug]\r\nMemoryUsage="), std::string::npos);

  // The XML report: facts, then the function with its typed parameters and
  // locals (bad pointers among them).
  const std::string xml = o.Read(".txt");
  EXPECT_EQ(xml.rfind("<report>\r\n\t<general>\r\n\t\t<date>", 0), 0u) << xml;
  EXPECT_NE(xml.find("\t\t<version>ENGINE Version 2, Code CL 1234</version>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\t\t<exception>EXCEPTION_ACCESS_VIOLATION</exception>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\t\t<world>0x1234 (LOADING)</world>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("block=\"1\" name=\"ENCODED:[Q3Jhc2hUZXN0X051bGxSZWFk]\">\r\n"), std::string::npos) << xml;
  const char* variables[] = {
      "<variable name=\"depth\"><![CDATA[0x00000003 (3)]]></variable>",
      "\"ENCODED:[bGFiZWw=]\"]]></variable>",  // label
      "\"ENCODED:[YWJj]\"]]></variable>",      // text
      "<variable name=\"small\"><![CDATA[0xfffffffe     (-2) ]]></variable>",
      "(4), 0x00000005 (5), ...]]]></variable>",                   // eight
      "(8), 0x00000009 (9)]]]></variable>",                        // three
      "\"ENCODED:[YWJjZA==]\"   <BUFFER OVERFLOW>]]></variable>",  // letters
      "[Enum value : 3]</variable>",
      "<class name=\"nothing\" badpointer=\"true\" block=\"0\"><![CDATA[0x00000000 [Struct : ENCODED:[UHJvYmU=]]]]>",
      "<variable name=\"wild\" badpointer=\"true\"><![CDATA[0x00000010 (char *)]]></variable>",
      "<variable name=\"bad\" badpointer=\"true\"><![CDATA[0x00000000]]></variable>",
      "[Function : (anonymous namespace)::Twice(int)]]]></variable>",
  };
  for (const char* v : variables) EXPECT_NE(xml.find(v), std::string::npos) << v;
  EXPECT_NE(xml.find("\t\t<ia_trace><![CDATA[ENCODED:[KDEpIDxVTktOT1dOPg==]]]></ia_trace>\r\n"), std::string::npos);
  EXPECT_EQ(xml.size() >= 9 ? xml.substr(xml.size() - 9) : xml, "</report>");

  // The dump: our own small format.
  EXPECT_EQ(o.Read(".dmp").rfind("ZEMDUMP 1\n", 0), 0u);
  Cleanup(o);
}

// The fault's name and the faulting function in the report.
struct FaultCase {
  const char* mode;
  int signal;
  const char* exception;
  const char* function;
  const char* lineMarker;  // null: the line is not checked
};

class CrashChildFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashChildFaults, NamesTheExceptionAndTheFunction) {
  const FaultCase& c = GetParam();
  const Outcome o = RunChild(c.mode);
  EXPECT_TRUE(DiedBy(o.status, c.signal)) << o.status;
  const std::string xml = o.Read(".txt");
  EXPECT_NE(xml.find(std::string("<exception>") + c.exception + "</exception>"), std::string::npos) << xml;
  const std::string text = o.Read(".rep.txt");
  std::string expected = std::string(") : ") + c.function + "\r\n";
  if (c.lineMarker != nullptr) expected = " (" + std::to_string(LineOf(c.lineMarker)) + expected;
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_FALSE(o.Find(".dmp").empty());
  Cleanup(o);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashChildFaults,
    ::testing::Values(FaultCase{"divide", SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO", "CrashTest_Divide", "FAULT: divide"},
                      FaultCase{"abort", SIGABRT, "EXCEPTION UNKNOWN - Call Coders to update the code!",
                                "CrashTest_Abort", "FAULT: abort"},
                      FaultCase{"thread-overflow", SIGSEGV, "EXCEPTION_STACK_OVERFLOW", "CrashTest_Recurse", nullptr}),
    [](const ::testing::TestParamInfo<FaultCase>& param) {
      std::string name = param.param.mode;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

TEST(CrashChild, SecondFaultTakesTheMinimalHandOver) {
  const Outcome o = RunChild("second");
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_EQ(WEXITSTATUS(o.status), 255);
  EXPECT_EQ(ReadWholeFile(o.folder / "ZeMReporter_Config.ini"),
            "[Settings]\r\nUnrecoverable=1\r\nTag=ZeM_ENGINE_RELEASE\r\nCommandLine=crash_test_child second\r\n");
  EXPECT_EQ(ReadWholeFile(o.folder / "ZeMReporter.log"), "unrecoverable\n");
  EXPECT_TRUE(o.Find(".rep.txt").empty());
  EXPECT_TRUE(o.Find(".dmp").empty());
  Cleanup(o);
}

// The last full report's time starts at 0: a fault before the clock reaches
// ten minutes takes the minimal hand-over too.
TEST(CrashChild, FaultInTheFirstTenMinutesTakesTheMinimalHandOver) {
  for (const char* clock : {"500000", "599000"}) {
    SCOPED_TRACE(clock);
    const Outcome o = RunChild("null-read", clock);
    ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 255);
    EXPECT_EQ(ReadWholeFile(o.folder / "ZeMReporter_Config.ini"),
              "[Settings]\r\nUnrecoverable=1\r\nTag=ZeM_ENGINE_RELEASE\r\nCommandLine=crash_test_child null-read\r\n");
    EXPECT_EQ(ReadWholeFile(o.folder / "ZeMReporter.log"), "unrecoverable\n");
    EXPECT_TRUE(o.Find(".rep.txt").empty());
    EXPECT_TRUE(o.Find(".dmp").empty());
    Cleanup(o);
  }
}

TEST(CrashChild, SwitchedOffTheSignalEndsTheProcessAsUsual) {
  const Outcome o = RunChild("off");
  EXPECT_TRUE(DiedBy(o.status, SIGSEGV)) << o.status;
  EXPECT_EQ(o.files, std::vector<std::string>{"ZeMReporter"});
  Cleanup(o);
}

}  // namespace
