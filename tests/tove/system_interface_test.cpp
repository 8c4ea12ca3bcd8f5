// The general entries of the system interface: kit errors and their pending
// results, memory, log lines, profiler contexts, text conversion and
// element frames, called as the kit calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "si_fixture.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_system_interface.h"

namespace {

using tovetest::LibraryScope;
using tovetest::SiFixture;

class SystemInterface : public SiFixture {};

TEST_F(SystemInterface, EveryEntryAndDirectFunctionIsOffered) {
  using Entry = void (*)();
  // Views the table as an array of function pointers so that a gap anywhere shows up. The entries
  // are only compared with null and never called through this type, which does not match their
  // real signatures.
  const auto* entries = reinterpret_cast<const Entry*>(&Table());
  for (u32 i = 0; i < flkit::kSystemInterfaceEntries; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
  const auto* direct = reinterpret_cast<const Entry*>(&tove::GetDirectFunctions());
  for (u32 i = 0; i < sizeof(flkit::DirectFunctions) / sizeof(Entry); ++i) EXPECT_NE(direct[i], nullptr) << i;
  EXPECT_NE(kit.p_GetServices()->pfn_ConstructToveTween, nullptr);
  EXPECT_NE(kit.p_GetServices()->pfn_HandleFontTag, nullptr);
}

TEST_F(SystemInterface, KitErrorsBecomeThePendingResult) {
  struct Case {
    u16 code;
    const char* name;  // null: no line
    i32 pending;       // 99: left as it was
    bool asserts;
  };
  // An assertion goes with pending result -1 in most rows, but not all: 10 gives -1 without
  // asserting, and 0 asserts while leaving the pending result alone. Code 254 is the silent one,
  // with neither a line nor an assertion, yet it still sets 3.
  const Case cases[] = {
      {1, "OutOfMemoryError", -2, false},
      {2, "StackLimitReachedError", -7, false},
      {3, "CorruptSWFDataError", -8, false},
      {4, "ActionScriptStuckError", -30, false},
      {5, "InvalidKeyError", -1, true},
      {6, "BadImageDataError", -10, false},
      {7, "BadSoundDataError", -1, true},
      {8, "RootMovieUnloadedError", -11, false},
      {9, "ImageDecodeMemoryError", -3, false},
      {10, "CorruptDataError -- Unsupported KEL/SWF version", -1, false},
      {11, "NetworkMemoryError", -4, false},
      {12, "InvalidFrameBufferError", -1, true},
      {13, "InvalidFrameNumberError", -29, false},
      {14, "Unknown", -1, true},
      {15, "AS3Error", -22, false},
      {16, "RenderingStuckError", -22, false},
      {254, nullptr, 3, false},
      {255, "Next_ErrorCode", -1, true},
      {1000, "Unknown", -1, true},
      {0, "Unknown", 99, true},
  };
  DuringRender([&](flkit::SIContext*) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code);
      tovetest::SiLogged().clear();
      LibraryScope::Asserts().clear();
      // 99 is a result no row sets, so a code that leaves the pending result untouched can be told
      // from one that writes it.
      MovieOf().SetPendingResult(99);
      Table().SI_ReportError(KitPlayer(), c.code);
      EXPECT_EQ(MovieOf().i32_GetPendingResult(), c.pending);
      EXPECT_EQ(LibraryScope::Asserts().size(), c.asserts ? 1u : 0u);
      if (c.name == nullptr) {
        EXPECT_TRUE(tovetest::SiLogged().empty());
      } else {
        ASSERT_EQ(tovetest::SiLogged().size(), 1u);
        EXPECT_EQ(tovetest::SiLogged()[0].text, std::string("Flash Lite notified Tove of the following error ") +
                                                    c.name + " (" + std::to_string(c.code) + ").\n");
        EXPECT_EQ(tovetest::SiLogged()[0].level, 8u);
      }
    }
    // The last row leaves 99 pending. It is cleared here so that this render does not end with a
    // result planted by the test.
    MovieOf().SetPendingResult(0);
  });
  // A second error in one call replaces the first; the call answers it.
  EXPECT_EQ(DuringRender([&](flkit::SIContext*) {
              // Code 1 sets -2, then code 3 overwrites it with -8, which is what Render returns.
              Table().SI_ReportError(KitPlayer(), 1);
              Table().SI_ReportError(KitPlayer(), 3);
            }),
            tove::Result(-8));
  // Once Render has answered the error, the pending result is back to 0, so the next call starts
  // without it.
  EXPECT_EQ(MovieOf().i32_GetPendingResult(), 0);
}

TEST_F(SystemInterface, AllocationEndsInTheStubOnBehalfOfThePlayer) {
  const struct {
    u32 size;
    i32 sizeClass;
  } classes[] = {{1, 0}, {8, 0}, {9, 1}, {16, 1}, {17, 2}, {64, 4}, {80, 5}, {81, -1}};
  for (const auto& c : classes) EXPECT_EQ(tove::i32_SizeClassOf(c.size), c.sizeClass) << c.size;

  const flkit::DirectFunctions& direct = tove::GetDirectFunctions();
  EXPECT_EQ(direct.SI_CreatePool(&Private(), "ScriptThread", 344, 8), nullptr);
  const i32 live = tovetest::HostMemory::i32_Live.load();
  std::vector<void*> blocks;
  // These sizes sit on both sides of a class boundary (8 and 9) and of the last class (80 and 81).
  // All four must reach the host allocator with the player and alignment 8, whatever their class.
  for (u32 size : {8u, 9u, 80u, 81u}) {
    // Cleared before each allocation, so a player remembered from the previous round cannot
    // satisfy the check.
    tovetest::HostMemory::p_LastPlayer = nullptr;
    blocks.push_back(direct.SI_Alloc(&Private(), nullptr, size, __FILE__, __LINE__));
    ASSERT_NE(blocks.back(), nullptr);
    EXPECT_EQ(tovetest::HostMemory::p_LastPlayer.load(), player.get()) << size;
    EXPECT_EQ(tovetest::HostMemory::u32_LastAlignment.load(), 8u);
  }
  // Set to the player first, so the null expected below can only come from the allocation made
  // without one.
  tovetest::HostMemory::p_LastPlayer = player.get();
  blocks.push_back(direct.SI_Alloc(nullptr, nullptr, 24, __FILE__, __LINE__));
  EXPECT_EQ(tovetest::HostMemory::p_LastPlayer.load(), nullptr);
  // Four blocks from the loop plus the one made without a player.
  EXPECT_EQ(tovetest::HostMemory::i32_Live.load(), live + 5);
  for (void* block : blocks) direct.SI_Free(block);
  EXPECT_EQ(tovetest::HostMemory::i32_Live.load(), live);

  // The stack allocator's markers.
  ASSERT_NE(direct.SI_StackAlloc(Context(), 16, __FILE__, __LINE__), nullptr);
  // The marker is taken after the 16-byte block, so freeing back to it drops the 100-byte block
  // and keeps the first one. SI_StackFree is given a marker here, not the address of a block.
  void* top = direct.SI_StackGetTop(Context());
  ASSERT_NE(direct.SI_StackAlloc(Context(), 100, __FILE__, __LINE__), nullptr);
  EXPECT_NE(direct.SI_StackGetTop(Context()), top);
  direct.SI_StackFree(Context(), top);
  EXPECT_EQ(direct.SI_StackGetTop(Context()), top);
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(SystemInterface, LogAdviceLevelsAndProfilerContexts) {
  const u32 levels[] = {2, 4, 8, 16, 32, 64};
  // Each kit level maps to one bit, 2 shifted left by the level: 0 gives 2, 3 gives 16 and 5 gives
  // 64.
  for (u32 kitLevel = 0; kitLevel < 6; ++kitLevel) EXPECT_EQ(tove::u32_LogLevelOfKitLevel(kitLevel), levels[kitLevel]);
  // Without a player the text is followed by a space and a newline. With one it is quoted and the
  // player's name is added. Kit level 2 becomes 8, and 0 becomes 2.
  Table().SI_LogAdvice(nullptr, "plain advice", 0, 2);
  Table().SI_LogAdvice(KitPlayer(), "player advice", 0, 0);
  EXPECT_EQ(tovetest::SiLogged().size(), 2u);
  EXPECT_EQ(tovetest::SiLogged()[0].text, "plain advice \n");
  EXPECT_EQ(tovetest::SiLogged()[0].level, 8u);
  EXPECT_EQ(tovetest::SiLogged()[1].text, "\"player advice\" on player " + std::string(player->GetName()) + ".\n");
  EXPECT_EQ(tovetest::SiLogged()[1].level, 2u);
  // An unknown kit level: the assertion, then level 32, logged only while 32
  // is in the mask.
  Table().SI_LogAdvice(nullptr, "odd level", 0, 7);
  EXPECT_EQ(LevelsOf("odd level"), std::vector<u32>{32});
  EXPECT_EQ(LibraryScope::Asserts().size(), 1u);
  // 0x4E is the fixture's mask 0x6E without bit 32. Kit level 4 maps to 32, so its line is
  // dropped.
  tove::Engine::SetLogLevel(0x4E);
  Table().SI_LogAdvice(nullptr, "masked", 0, 4);
  EXPECT_TRUE(LevelsOf("masked").empty());

  const struct {
    u32 kit;
    u32 profiler;
  } contexts[] = {{0, 0}, {1, 1}, {4, 4}, {5, 6}, {8, 9}, {11, 12}};
  for (const auto& c : contexts) EXPECT_EQ(tove::u32_ProfilerContextOfKitContext(c.kit), c.profiler) << c.kit;
  // Drops the assertion raised by the unknown log level, so the count below belongs to context 12
  // alone.
  LibraryScope::Asserts().clear();
  EXPECT_EQ(tove::u32_ProfilerContextOfKitContext(12), 0u);
  EXPECT_EQ(LibraryScope::Asserts().size(), 1u);
  // Begin and End pair up through the direct functions, inside a kit call.
  LibraryScope::Asserts().clear();
  const flkit::DirectFunctions& direct = tove::GetDirectFunctions();
  DuringRender([&](flkit::SIContext* context) {
    direct.SI_ProfilerBegin(context, 5);
    direct.SI_ProfilerEnd(context);
  });
  // An unmatched begin would leave the profiler busy after the render has returned.
  EXPECT_TRUE(Private().m_Profiler.b_IsIdle());
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

// The conversion entries hand their result to a callback instead of returning it. This receiver
// copies the text into its own strings, so it can be checked after the call, and counts the
// deliveries.
struct CapturedText : flkit::TextReceiver {
  std::u16string wide;
  std::string narrow;
  u32 calls = 0;
};

// The receiver arrives as its base type, so the downcast holds only for a CapturedText. The text
// is read up to its terminating zero.
bool ReceiveWide(flkit::TextReceiver* receiver, const void* text) {
  auto* captured = static_cast<CapturedText*>(receiver);
  captured->wide = static_cast<const char16_t*>(text);
  ++captured->calls;
  return true;
}
bool ReceiveNarrow(flkit::TextReceiver* receiver, const void* text) {
  auto* captured = static_cast<CapturedText*>(receiver);
  captured->narrow = static_cast<const char*>(text);
  ++captured->calls;
  return true;
}

TEST_F(SystemInterface, TextConversionsAndPlatform) {
  CapturedText wide;
  wide.pfn_Receive = ReceiveWide;
  const i32 live = tovetest::HostMemory::i32_Live.load();
  // The hex escape ends before the t, which is not a hex digit, so this is three bytes: E9, t, E9.
  // Read as Latin-1, byte E9 becomes U+00E9.
  EXPECT_EQ(Table().SI_CStringToUnicode(KitPlayer(), "\xE9t\xE9", &wide), 1u);
  EXPECT_EQ(Table().SI_CStringToUnicode(KitPlayer(), "x", &wide), 1u);
  EXPECT_EQ(wide.calls, 2u);
  EXPECT_EQ(Table().SI_CStringToUnicode(KitPlayer(), "\xE9t\xE9", &wide), 1u);
  EXPECT_EQ(wide.wide, std::u16string(u"\u00e9t\u00e9"));
  // The four advice lines, each once in the run, at level 8.
  for (const char* line : {"String conversion to Unicode assuming Latin-1", "-> This will happen",
                           "-> To prevent this warning", "-> If you have not set"})
    EXPECT_EQ(LevelsOf(line), std::vector<u32>{8}) << line;

  CapturedText narrow;
  narrow.pfn_Receive = ReceiveNarrow;
  // U+0142 does not fit in one byte. Its low byte, 0x42, is kept and comes out as "B", and the
  // assertion reports the loss.
  EXPECT_EQ(Table().SI_UnicodeToCString(KitPlayer(), u"A\u0142", &narrow), 1u);
  EXPECT_EQ(narrow.narrow, "AB");
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"srcUnicodeString == 0"});
  // A null text gives the empty text and no assertion.
  EXPECT_EQ(Table().SI_UnicodeToCString(KitPlayer(), nullptr, &narrow), 1u);
  EXPECT_EQ(narrow.narrow, "");
  EXPECT_EQ(narrow.calls, 2u);
  EXPECT_EQ(LibraryScope::Asserts().size(), 1u);
  // One line for each of the two conversions, the null text included.
  EXPECT_EQ(LevelsOf("Conversion from UTF-16 to CString happened."), (std::vector<u32>{4, 4}));
  EXPECT_EQ(tovetest::HostMemory::i32_Live.load(), live);

  char platform[128];
  // Filled with a non-zero character, so the comparison succeeds only if the entry writes the
  // terminator itself.
  std::fill(std::begin(platform), std::end(platform), 'z');
  EXPECT_EQ(Table().SI_GetPlatformString(KitPlayer(), platform), 1u);
  EXPECT_STREQ(platform, "PC");
  EXPECT_EQ(Table().SI_GetCapabilities(KitPlayer()), 0x58u);
  EXPECT_EQ(Table().SI_GetCapabilities(nullptr), 0x58u);
}

TEST_F(SystemInterface, ElementFramesRunTheDrawCallback) {
  flkit::DisplayObject* object = kit.p_NewDisplayObject();
  kit.RegisterElement(KitPlayer(), object, u"panel", false);
  void* element = kit.p_Slot(object, flkit::ElementSlot::NORMAL);
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(Table().SI_GetMovieElementId(Context(), element)),
               reinterpret_cast<const char*>(u"panel"));
  // No draw callback is set yet, so the frame does nothing and answers 0.
  EXPECT_EQ(Table().SI_MovieElementFrame(Context(), element, 1), 0);
  // Being static, the counter can be used by the lambda without a capture.
  static u32 drawn = 0;
  static_cast<tove::MovieElementPrivate*>(element)->apfn_DrawCallbacks[1] = [](tove::MovieElement&) {
    ++drawn;
    return tove::Result(5);
  };
  // The last argument, 1, selects the callback stored at index 1, and its result 5 is passed back
  // unchanged.
  EXPECT_EQ(Table().SI_MovieElementFrame(Context(), element, 1), 5);
  EXPECT_EQ(drawn, 1u);
  EXPECT_EQ(Table().SI_MovieElementFrame(Context(), nullptr, 0), -12);
  EXPECT_EQ(LibraryScope::Asserts(), std::vector<std::string>{"toveMovieElementPrivate != 0"});
  kit.UnregisterElement(KitPlayer(), object, false);
}

}  // namespace
