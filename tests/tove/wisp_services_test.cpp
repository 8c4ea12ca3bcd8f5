// The movie library's base services: the formatter's table of cases, the
// number texts, the bounded strings, the log's listener table and the
// start count.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/clock.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/wisp_clock.h"
#include "tove/lib/wisp_format.h"
#include "tove/lib/wisp_initializer.h"
#include "tove/lib/wisp_log.h"
#include "tove/lib/wisp_string.h"

namespace {

// Returns the stored text, a bar and the length the formatter reported, so one string checks both.
// The length is that of the full text: "%d" of 12345 in 4 bytes stores "123" and reports 5, which
// gives "123|5".
std::string Format(u32 size, const char* format, ...) {
  // One byte more than the formatter is told about. It holds the guard, and it also gives a size
  // of 0 a real buffer to point to.
  std::vector<char> buffer(size + 1, '#');
  va_list args;
  va_start(args, format);
  const i32 length = ToveWisp::s32_FormatV(buffer.data(), size, format, args);
  va_end(args);
  EXPECT_EQ(buffer[size], '#') << "written past the size";  // the guard byte stays
  // With size 0 no terminator is written, so strlen must not run over the buffer.
  return std::string(buffer.data(), size == 0 ? 0 : std::strlen(buffer.data())) + "|" + std::to_string(length);
}

// The handler's parameters have no room for a recorder object, so the expressions go to a global
// list that each AssertRecorder empties when it starts.
std::vector<std::string> g_serviceAsserts;
u32 RecordServiceAssert(const char* expression, const char*, const char*, u32) {
  g_serviceAsserts.emplace_back(expression);
  return 0;
}

// Records the assertions of a scope through a hook of its own.
class AssertRecorder {
 public:
  AssertRecorder() : m_Previous(ToveWisp::pfn_SetAssertHandler(RecordServiceAssert, false)) {
    g_serviceAsserts.clear();
  }
  ~AssertRecorder() {
    // The default handler is restored by passing null, and a custom one by passing its own
    // pointer.
    ToveWisp::pfn_SetAssertHandler(m_Previous == ToveWisp::u32_DefaultAssertHandler ? nullptr : m_Previous, false);
  }
  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;

 private:
  ToveWisp::AssertHandler m_Previous;
};

}  // namespace

TEST(ToveWispFormat, DirectivesGiveTheirTexts) {
  const float v3[3] = {1, 2, 3};
  // Matrices are read across the stored order: elements 0, 2, 1, 3 give "1.0 3.0 2.0 4.0". The 3x3
  // case likewise starts with 1 4 7.
  const float m22[4] = {1, 2, 3, 4};
  // In vector and matrix directives the last letter picks the component type, f for float and d
  // for double. The pointer must match it, and d does not mean an integer here.
  const double v2d[2] = {0.5, 2};
  const double m33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    std::string got;
    const char* expected;
  };
  // Several rows fix rules that differ from the C library. "%f" of 2.5 gives "2.5" without further
  // zeros, 1e65 gives "toobig", a null string prints as nothing, and an unknown directive such as
  // "%q" prints its letter. Vector and matrix sizes that are not supported print nothing. A
  // negative width taken through '*' aligns to the left, and a negative precision counts as none.
  const Case cases[] = {
      {Format(4, "%d", 12345), "123|5"},
      {Format(64, "%5.2f", 3.14159), " 3.14|5"},
      {Format(64, "%f", 2.5), "2.5|3"},
      {Format(64, "%.3f", 0.0), "0.0|3"},
      {Format(64, "%f", 1e65), "toobig|6"},
      {Format(64, "%f|%f", -1.0 / 0.0 * 0.0, 1.0 / 0.0), "nan|inf|7"},
      {Format(64, "%-4d|", 7), "7   ||5"},
      {Format(64, "%04d", -7), "-007|4"},
      {Format(64, "%+d %+f % d", 0, 1.5, 3), "+0 +1.5  3|10"},
      {Format(64, "%#x %#x %X %#X", 255, 0, 255, 255), "0xff 0 FF 0XFF|14"},
      {Format(64, "%p", reinterpret_cast<void*>(uintptr_t{0x1A2B})), "00001A2B|8"},
      {Format(64, "%p", reinterpret_cast<void*>(uintptr_t{0x7FFF12345678})), "7FFF12345678|12"},
      {Format(64, "%o %#o %u", 8, 8, 42u), "8 08 42|7"},
      {Format(64, "[%.0d]", 0), "[]|2"},
      {Format(64, "[%s][%.2s][%5s][%-3s]", static_cast<const char*>(nullptr), "abc", "ab", "a"),
       "[][ab][   ab][a  ]|18"},
      {Format(64, "%q%%%c", 'z'), "q%z|3"},
      {Format(64, "%d %i %D %lld", INT_MIN, INT_MIN, INT_MIN, static_cast<long long>(INT_MIN)),
       "-2147483648 -2147483648 -2147483648 -2147483648|47"},
      {Format(64, "%lld %llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808 18446744073709551615|41"},
      {Format(64, "%*d|%-*d|%.*d|%.*d", 3, 1, -3, 2, 3, 4, -1, 5), "  1|2  |004|5|13"},
      {Format(64, "%v3f", v3), "1.0 2.0 3.0|11"},
      {Format(64, "%m22f", m22), "1.0 3.0 2.0 4.0|15"},
      {Format(64, "%4.1v2d", v2d), " 0.5  2.0|9"},
      {Format(64, "%.0m33d", m33), "1 4 7 2 5 8 3 6 9|17"},
      {Format(64, "[%v5f][%m23f]", v3, m22), "[][]|4"},
      {Format(64, "%06.1f", -1.5), "00-1.5|6"},
      {Format(64, "abc%"), "abc|3"},
      {Format(0, "%d", 12), "|2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ToveWispFormat, DirectiveTextsAreCutAtTheirBuffers) {
  // A width of 1000 builds 1000 characters: 255 are stored, 1000 counted.
  EXPECT_EQ(Format(2000, "%1000d!", 5), std::string(255, ' ') + "!|1001");
  // No buffer at all: only the length.
  EXPECT_EQ(ToveWisp::s32_Format(nullptr, 0, "%s!", "abc"), 4);
  // Sixteen components of 20 characters and 15 spaces: 335.
  double m44[16];
  // Equal components keep the reading order of the matrix out of this check. Each one is
  // "123456789.0", 11 characters behind 9 blanks.
  for (double& value : m44) value = 123456789.0;
  const std::string matrix = Format(2000, "%20m44d", m44);
  EXPECT_EQ(matrix.substr(0, 21), "         123456789.0 ");
  // The whole matrix shares a single limit of 255 characters, while 16 * 20 + 15 = 335 are
  // counted.
  EXPECT_EQ(matrix.substr(255), "|335");
}

// Integer texts that do not fit keep their leading digits, while a fixed-point text that does not
// fit becomes empty.
TEST(ToveWispNumbers, TextsInEveryBaseCutToTheirBuffer) {
  char buffer[80];
  EXPECT_STREQ(ToveWisp::pz_FromU32(0xFFFFFFFFu, buffer, sizeof(buffer), 16), "ffffffff");
  // The argument is narrowed to 8 bits first, so 0x1FF becomes 0xFF.
  EXPECT_STREQ(ToveWisp::pz_FromU8(0x1FF, buffer, sizeof(buffer), 10), "255");
  // INT_MIN and LLONG_MIN have no positive counterpart in their own type, which makes them the
  // edge case for writing a sign and then the digits.
  EXPECT_STREQ(ToveWisp::pz_FromI32(INT_MIN, buffer, sizeof(buffer), 10), "-2147483648");
  EXPECT_STREQ(ToveWisp::pz_FromI64Dec(LLONG_MIN, buffer, sizeof(buffer)), "-9223372036854775808");
  EXPECT_STREQ(ToveWisp::pz_FromU64(35, buffer, sizeof(buffer), 36), "z");
  // The value has 64 binary digits but 63 come back, although the buffer has room for 80
  // characters.
  EXPECT_STREQ(ToveWisp::pz_FromU64(~0ull, buffer, sizeof(buffer), 2), std::string(63, '1').c_str());
  // A size of 4 leaves three digits and the terminator.
  EXPECT_STREQ(ToveWisp::pz_FromU64Dec(12345, buffer, 4), "123");
  buffer[0] = 'x';
  ToveWisp::pz_FromU32(1, buffer, 0, 10);
  EXPECT_EQ(buffer[0], 'x');  // size 0 writes nothing
  // The fixed-point text: the start of the digits, past a sign.
  char* digits = ToveWisp::pz_FromF64(-12.25, buffer, sizeof(buffer), 1);
  EXPECT_STREQ(buffer, "-12.2");  // 12.25 + 0.01, truncated
  // The return value points at the first digit, so a caller that wants the sign has to use its own
  // buffer pointer.
  EXPECT_EQ(digits, buffer + 1);
  // A negative zero prints without a sign, and as "0.0" even though two decimals were asked for.
  EXPECT_STREQ(ToveWisp::pz_FromF64(-0.0, buffer, sizeof(buffer), 2), "0.0");
  EXPECT_STREQ(ToveWisp::pz_FromF64(123.0, buffer, 6, 2), "");  // "123.00" needs 7 bytes
  EXPECT_STREQ(ToveWisp::pz_FromF64(1.0, buffer, 3, 0), "1");
  AssertRecorder recorder;
  // The precision is an index into a table of powers, so one that is too large has to be reported
  // by the assertion.
  ToveWisp::pz_FromF64(1.0, buffer, sizeof(buffer), 65);
  EXPECT_EQ(g_serviceAsserts, (std::vector<std::string>{"(U32)Precision < WISP_ARRAY_NELEMENT(Private::g_powerMap)"}));
}

TEST(ToveWispStrings, BoundedCopiesAndUpperCase) {
  char buffer[8] = "zzzzzzz";
  // A buffer size of 1 has room for the terminator alone. The result counts characters without it,
  // hence 0, and the next byte stays as it was.
  EXPECT_EQ(ToveWisp::u32_StrCopyN(buffer, "abc", 10, 1), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'z');
  EXPECT_EQ(ToveWisp::u32_StrCopy(buffer, "abcdefghij", sizeof(buffer)), 7u);
  EXPECT_STREQ(buffer, "abcdefg");
  // Here the count is the tighter limit, so two characters are copied although the buffer could
  // take seven.
  EXPECT_EQ(ToveWisp::u32_StrCopyN(buffer, "abcdef", 2, sizeof(buffer)), 2u);
  // The result is the number of characters added and not the new length: "ab" leaves room for 5
  // more in 8 bytes.
  EXPECT_EQ(ToveWisp::u32_StrAppend(buffer, "xyz12345", 10, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "abxyz12");
  char upper[8];
  // No size is passed, so the target must hold the source and its terminator, 6 bytes here.
  // Letters above 0x7F are mapped as well: 0xE9 becomes 0xC9, while 0xF7 and 0xFF stay.
  EXPECT_EQ(ToveWisp::u32_StrToUpper(upper, "a\xE9\xF7\xFFz"), 5u);
  EXPECT_STREQ(upper, "A\xC9\xF7\xFFZ");
  // Upper case in the table is not simply the code minus 0x20 throughout this range: 0xFD follows
  // that rule and 0xF0 keeps its value.
  EXPECT_EQ(ToveWisp::Private::g_upperCaseTable[0xF0], 0xF0);
  EXPECT_EQ(ToveWisp::Private::g_upperCaseTable[0xFD], 0xDD);
  const char* text = "hello";
  EXPECT_EQ(ToveWisp::pz_StrFindChar(text, 'l'), text + 2);
  // Searching for 0 finds the terminator and does not give null.
  EXPECT_EQ(ToveWisp::pz_StrFindChar(text, 0), text + 5);
  EXPECT_EQ(ToveWisp::pz_StrFindChar(text, 'q'), nullptr);
  AssertRecorder recorder;
  // Bad arguments store nothing and return 0, and each call raises one assertion that names the
  // argument at fault.
  EXPECT_EQ(ToveWisp::u32_StrCopyN(nullptr, "a", 1, 4), 0u);
  EXPECT_EQ(ToveWisp::u32_StrCopyN(buffer, nullptr, 1, 4), 0u);
  EXPECT_EQ(ToveWisp::u32_StrCopyN(buffer, "a", 1, 0), 0u);
  EXPECT_EQ(g_serviceAsserts, (std::vector<std::string>{"target", "source", "bufferSize != 0"}));
}

namespace {
u32 g_listenerCalls = 0;
void CountingListener(u32, const char*) { ++g_listenerCalls; }
void OtherListener(u32, const char*) {}
}  // namespace

TEST(ToveWispLog, SixteenListenersAtMost) {
  // Both logs are used once before counting, so that their own listeners already hold two of the
  // sixteen places.
  ToveWisp::Log(2, "");  // the log exists, with its debugger listener
  tove::Log(0, "");      // and the engine's listener (mask and host hook)
  std::vector<ToveWisp::LogListener> added;
  // Adds listeners until the table refuses one. They share one function and differ only in the key
  // word, which makes each a separate entry.
  for (uintptr_t key = 1;; ++key) {
    ToveWisp::LogListener listener;
    listener.pfn_Function = CountingListener;
    listener.u_KeyWord = key;
    listener.pfn_Stub = [](const ToveWisp::LogListener& record, u32 level, const char* message) {
      record.pfn_Function(level, message);
    };
    if (!ToveWisp::b_AddLogListener(listener)) break;
    added.push_back(listener);
  }
  // 16 places less the 2 taken beforehand.
  EXPECT_EQ(added.size(), 14u);                             // beside the debugger and engine listeners
  EXPECT_FALSE(ToveWisp::b_AddLogFunction(OtherListener));  // the 17th
  EXPECT_FALSE(ToveWisp::b_RemoveLogFunction(OtherListener));
  EXPECT_TRUE(ToveWisp::b_RemoveLogListener(added[3]));
  // The other entries still hold the same function, so this would succeed if functions alone were
  // compared.
  EXPECT_FALSE(ToveWisp::b_RemoveLogListener(added[3]));  // key words are compared
  EXPECT_TRUE(ToveWisp::b_AddLogFunction(OtherListener));
  g_listenerCalls = 0;
  ToveWisp::LogFormat(8, "%d listeners", 16);
  // 14 were added and one was removed. OtherListener took the free place but does not count its
  // calls.
  EXPECT_EQ(g_listenerCalls, 13u);
  EXPECT_TRUE(ToveWisp::b_RemoveLogFunction(OtherListener));
  // Gives the places back for later tests. The entry removed above is simply not found a second
  // time.
  for (const ToveWisp::LogListener& listener : added) ToveWisp::b_RemoveLogListener(listener);
}

TEST(ToveWispLog, DebuggerOutputTakesTheLow24LevelBits) {
  testing::internal::CaptureStderr();
  // 0x1000000 is bit 24, the first one above the low 24, so no bit is left that the debugger
  // output looks at. Level 8 does get through, and a null message writes nothing.
  ToveWisp::Log(0x1000000, "hidden\n");
  ToveWisp::LogFormat(8, "shown %s\n", "error");
  ToveWisp::DebuggerLogListener(8, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown error\n");
}

// The recorder must be in place before the first Acquire, because a start leaves a custom handler
// alone. Two starts need two releases: the first keeps the library running and the second takes it
// down, along with the configuration hook.
TEST(ToveWispInitializer, StartKeepsACustomHookAndReportsConfigurationChanges) {
  AssertRecorder recorder;
  // Relies on the tests that ran earlier in this process having released every start they made.
  EXPECT_EQ(ToveWisp::Initializer::u32_GetStartCount(), 0u);
  ToveWisp::Initializer::Acquire();
  ToveWisp::Initializer::Acquire();
  EXPECT_NE(ToveWisp::Initializer::p_GetStarted(), nullptr);
  EXPECT_NE(ToveWisp::Initializer::p_GetConfiguration(), nullptr);
  EXPECT_EQ(ToveWisp::pfn_GetAssertHandler(), RecordServiceAssert);  // not replaced
  ToveWisp::Initializer::NotifyConfigurationChange();
  EXPECT_EQ(g_serviceAsserts, (std::vector<std::string>{""}));
  ToveWisp::Initializer::Release();
  EXPECT_NE(ToveWisp::Initializer::p_GetStarted(), nullptr);
  ToveWisp::Initializer::Release();
  EXPECT_EQ(ToveWisp::Initializer::p_GetStarted(), nullptr);
  EXPECT_EQ(ToveWisp::Initializer::pfn_GetConfigurationChangeHook(), nullptr);
  ToveWisp::Initializer::NotifyConfigurationChange();
  // Still the one report from before: after the last release a configuration change is no longer
  // noticed.
  EXPECT_EQ(g_serviceAsserts.size(), 1u);
}

// The statement runs in a child process, so neither the start nor the fatal handler reaches the
// other tests. Setting null first brings back the default handler, the one case in which a start
// installs its own.
TEST(ToveWispInitializer, StartInstallsTheFatalHandlerInPlaceOfTheDefault) {
  EXPECT_DEATH(
      {
        ToveWisp::pfn_SetAssertHandler(nullptr, false);
        ToveWisp::Initializer::Acquire();
        ToveWisp::ReportAssert("context < 32", "", "profiler", 1);
      },
      "ASSERT FAILURE: context < 32");
}

TEST(ToveWispClock, MicrosecondsOfThePerformanceCounter) {
  // A fixed counter makes the result exact: 2500000000123 / 1000 is 2500000000, with the rest cut
  // off. The source is global, so the previous one has to be put back.
  const sys::CounterSource previous = sys::SetPerformanceCounterSource([]() -> u64 { return 2500000000123ull; });
  EXPECT_EQ(ToveWisp::u64_GetMicroseconds(), 2500000000ull);
  sys::SetPerformanceCounterSource(previous);
}

TEST(ToveWispFormat, IntegerAndTextDirectivesAgreeWithTheCLibrary) {
  // Where the library's rules and the C library's meet (no '0' flag beside a
  // precision, no 'o', 'p', floats or the library's own directives).
  const char* const numberFormats[] = {"%d",   "%5d",   "%-5d",   "%05d",  "%+d",  "% d",   "%+ d",
                                       "%.3d", "%8.3d", "%-8.3d", "%.0d",  "%i",   "%u",    "%x",
                                       "%#x",  "%08X",  "%#10x",  "%-#6X", "%.0x", "[%*d]", "%lld"};
  // The two limits and 0 are the values most likely to show a difference, for example in "%.0d",
  // which prints nothing for 0. Unsigned and hexadecimal formats get the same ints, so the
  // negative ones print as their bit pattern.
  const int values[] = {0, 7, -7, 255, INT_MIN, INT_MAX};
  for (const char* format : numberFormats) {
    for (const int value : values) {
      char ours[64];
      char theirs[64];
      i32 n;
      int m;
      // This format takes its width as an extra argument. -6 asks for a width of 6 with the number
      // on the left.
      if (std::strcmp(format, "[%*d]") == 0) {
        n = ToveWisp::s32_Format(ours, sizeof(ours), format, -6, value);
        m = std::snprintf(theirs, sizeof(theirs), format, -6, value);
      } else if (std::strcmp(format, "%lld") == 0) {
        // The cast comes before the multiplication, so INT_MIN * 3 = -6442450944 is computed in 64
        // bits and really needs "%lld".
        n = ToveWisp::s32_Format(ours, sizeof(ours), format, static_cast<long long>(value) * 3);
        m = std::snprintf(theirs, sizeof(theirs), "%lld", static_cast<long long>(value) * 3);
      } else {
        n = ToveWisp::s32_Format(ours, sizeof(ours), format, value);
        m = std::snprintf(theirs, sizeof(theirs), format, value);
      }
      EXPECT_STREQ(ours, theirs) << format << " " << value;
      EXPECT_EQ(n, m) << format << " " << value;
    }
  }
  const char* const textFormats[] = {"%s", "%10s", "%-10s", "%.2s", "%8.3s|", "%c%c"};
  for (const char* format : textFormats) {
    char ours[64];
    char theirs[64];
    // Two characters need two arguments, so this format cannot share the call that passes one
    // string.
    if (std::strcmp(format, "%c%c") == 0) {
      ToveWisp::s32_Format(ours, sizeof(ours), format, 'a', 'Z');
      std::snprintf(theirs, sizeof(theirs), format, 'a', 'Z');
    } else {
      ToveWisp::s32_Format(ours, sizeof(ours), format, "movie");
      std::snprintf(theirs, sizeof(theirs), format, "movie");
    }
    EXPECT_STREQ(ours, theirs) << format;
  }
}
