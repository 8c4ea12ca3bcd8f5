/*
 * Checks the assertion dialog without showing one: a recorder takes the place of the message box,
 * keeps the text, title and style it is given and returns a preset answer. The fixture swaps the
 * recorder in and puts the previous handler back. Tests force the debugger state first, because it
 * decides which buttons are offered, then compare the returned choice with the recorded box. The
 * replaceable dialog hook, the output to standard error and the parsing of the tracer line are
 * covered too.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/assert/bas_assert.h"
#include "platform/sys/debugger.h"

namespace {

// Records the last box and answers with a chosen button.
struct ShownBox {
  std::string text;
  std::string title;
  u32 style = 0;
  int count = 0;
};
ShownBox g_Shown;
// SetUp does not reset this, so a test that depends on the answer sets it first; the Yes/No/Cancel
// loop, for instance, leaves Cancel behind.
i32 g_Answer = BAS_kAnswerOk;

i32 RecordBox(const char* text, const char* title, u32 style) {
  g_Shown.text = text;
  g_Shown.title = title;
  g_Shown.style = style;
  ++g_Shown.count;
  return g_Answer;
}

class AssertionBox : public testing::Test {
 protected:
  void SetUp() override {
    g_Shown = ShownBox();
    mpfn_Previous = BAS_SetMessageBox(&RecordBox);
  }
  void TearDown() override {
    // gtest runs TearDown after a failed assertion too, so the recorder does not stay installed
    // for later tests.
    BAS_SetMessageBox(mpfn_Previous);
    sys::i32_ForceDebuggerAttached(-1);
  }
  BAS_tdpfn_MessageBox mpfn_Previous = nullptr;
};

TEST_F(AssertionBox, WithoutDebuggerOnlyOkWhichAnswersDebug) {
  sys::i32_ForceDebuggerAttached(0);
  g_Answer = BAS_kAnswerOk;
  EXPECT_EQ(BAS_DisplayAssertionDialogBox(eAssertType_Assert, "mem.cpp", "MEM::Free", 42, "p != 0"),
            eAssertChoice_Debug);
  EXPECT_EQ(g_Shown.title, "Assert");
  EXPECT_EQ(g_Shown.style, BAS_kBoxIconError | BAS_kBoxOk);
  EXPECT_EQ(g_Shown.text,
            "assertion failed!\nin file : \"mem.cpp\"\nin function : \"MEM::Free\"\nat line : 42\n\np != 0.");
}

TEST_F(AssertionBox, WithDebuggerYesNoCancel) {
  sys::i32_ForceDebuggerAttached(1);
  const struct {
    i32 answer;
    eAssertChoice choice;
  } answers[] = {{BAS_kAnswerYes, eAssertChoice_Debug},
                 {BAS_kAnswerNo, eAssertChoice_Continue},
                 {BAS_kAnswerCancel, eAssertChoice_IgnoreAlways}};
  for (const auto& a : answers) {
    g_Answer = a.answer;
    EXPECT_EQ(BAS_DisplayAssertionDialogBox(static_cast<eAssertType>(0), "f.cpp", "F", 7, "x"), a.choice);
  }
  // The record holds the last of the three boxes, the one answered with Cancel; type 0 is titled
  // "Verify".
  EXPECT_EQ(g_Shown.title, "Verify");
  EXPECT_EQ(g_Shown.style, BAS_kBoxIconError | BAS_kBoxYesNoCancel);
  EXPECT_EQ(g_Shown.text,
            "assertion failed!\nin file : \"f.cpp\"\nin function : \"F\"\nat line : 7\n\nx\n\n"
            "Do you want to debug? (click \"cancel\" to ignore always).");
}

TEST_F(AssertionBox, LongTextsAreCutToTheBuffer) {
  sys::i32_ForceDebuggerAttached(0);
  const std::string longText(5000, 'q');
  BAS_DisplayAssertionDialogBox(eAssertType_Assert, "a.cpp", "A", 1, longText.c_str());
  // 1023 characters and the terminating zero fill 1024 bytes; the 5000 characters alone would
  // overrun that.
  EXPECT_EQ(g_Shown.text.size(), 1023u);
}

eAssertChoice AlwaysIgnore(eAssertType, const char*, const char*, u32, const char*) {
  return eAssertChoice_IgnoreAlways;
}

TEST_F(AssertionBox, HookIsSwappedAndRestored) {
  EXPECT_EQ(BAS_pfn_DisplayAssertionDialogBox, &BAS_DisplayAssertionDialogBox);
  const BAS_tdpfn_DisplayAssertionDialogBox saved = BAS_pfn_DisplayAssertionDialogBox;
  BAS_pfn_DisplayAssertionDialogBox = &AlwaysIgnore;
  EXPECT_EQ(BAS_pfn_DisplayAssertionDialogBox(eAssertType_Assert, "a", "b", 1, "c"), eAssertChoice_IgnoreAlways);
  // A count of 0 shows that the replaced hook never reached the message box.
  EXPECT_EQ(g_Shown.count, 0);
  // TearDown restores the message box but not this hook, so it is put back by hand; the checks
  // before it are EXPECTs, which do not leave the test early.
  BAS_pfn_DisplayAssertionDialogBox = saved;
  sys::i32_ForceDebuggerAttached(0);
  g_Answer = BAS_kAnswerOk;
  EXPECT_EQ(BAS_pfn_DisplayAssertionDialogBox(eAssertType_Assert, "a", "b", 1, "c"), eAssertChoice_Debug);
  EXPECT_EQ(g_Shown.count, 1);
}

TEST_F(AssertionBox, WithoutAWindowLayerTheBoxGoesToStandardError) {
  sys::i32_ForceDebuggerAttached(0);
  BAS_SetMessageBox(nullptr);
  testing::internal::CaptureStderr();
  const eAssertChoice choice = BAS_DisplayAssertionDialogBox(eAssertType_Verify, "s.cpp", "S", 3, "shown");
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(choice, eAssertChoice_Debug);  // the first button: OK
  EXPECT_NE(shown.find("Verify"), std::string::npos);
  EXPECT_NE(shown.find("shown."), std::string::npos);
}

TEST(Debugger, TracerPidIsReadFromTheStatusText) {
  // Only a nonzero number on the TracerPid line counts: the 1000 on the Uid line must not be taken
  // for it, and a missing line or a null text means no tracer.
  EXPECT_FALSE(sys::b_StatusShowsTracer("Name:\tzem\nTracerPid:\t0\nUid:\t1000\n"));
  EXPECT_TRUE(sys::b_StatusShowsTracer("Name:\tzem\nTracerPid:\t4242\nUid:\t1000\n"));
  EXPECT_FALSE(sys::b_StatusShowsTracer("Name:\tzem\n"));
  EXPECT_FALSE(sys::b_StatusShowsTracer(nullptr));
}

}  // namespace
