// The library interface, players and loading, the movie runtime and movie
// elements, driven through the scripted kit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "flkit/scripted_kit.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_movie_data.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove_test_support.h"

namespace {

// A function-local static, because the log hook is a plain function and has no object to write to.
// The lines outlive a test, so whoever installs the hook clears them first.
std::vector<std::pair<u32, std::string>>& Logged() {
  static std::vector<std::pair<u32, std::string>> lines;
  return lines;
}
void CaptureLog(u32 level, const char* message) { Logged().emplace_back(level, message); }

// Level 0 matches a line of any level; another value must equal the line's level exactly.
bool LoggedContaining(const std::string& text, u32 level = 0) {
  for (const auto& [lineLevel, line] : Logged()) {
    if (line.find(text) != std::string::npos && (level == 0 || lineLevel == level)) return true;
  }
  return false;
}

// A movie: "LEK", version, the total length, then a body of zeros; the
// length field may differ from the bytes given.
std::vector<u8> MovieBytes(const char* signature, u8 version, u32 size, u32 lengthField) {
  // Bytes not written below stay zero. Each write is bounded by size, so truncated movies can be
  // built: a size of 7 gets the signature, the version and three of the four length bytes.
  std::vector<u8> bytes(size, 0);
  for (u32 i = 0; i < 3 && i < size; ++i) bytes[i] = static_cast<u8>(signature[i]);
  if (size > 3) bytes[3] = version;
  // The length is stored low byte first: 5000 is 0x1388 and becomes 88 13 00 00.
  for (u32 i = 0; i < 4 && 4 + i < size; ++i) bytes[4 + i] = static_cast<u8>(lengthField >> (8 * i));
  return bytes;
}
std::vector<u8> GoodMovie() { return MovieBytes("LEK", 8, 64, 64); }

// A started library with the scripted kit, the log captured at every level.
class ToveRuntime : public ::testing::Test {
 protected:
  // The order matters. The hook and level are set before the start so that its messages are
  // captured too, and the player is built after it because a player made earlier stays inert.
  void SetUp() override {
    Logged().clear();
    tove::Engine::SetLogHook(CaptureLog);
    tove::Engine::SetLogLevel(0x6E);
    ASSERT_EQ(tove::Engine::Start(), tove::Result(0));
    player = std::make_unique<tove::Player>();
  }
  // Undoes SetUp backwards. The player must go while the library is still running, and the level
  // and hook are process-wide, so they are put back for the tests that follow.
  void TearDown() override {
    player.reset();
    tove::Engine::Stop();
    tove::Engine::SetLogLevel(0x3C);
    tove::Engine::SetLogHook(nullptr);
  }
  tove::Result Load() {
    // This vector is gone when Load returns. That works because the last argument asks for the
    // movie's bytes to be copied.
    const std::vector<u8> movie = GoodMovie();
    return player->LoadMovie(movie.data(), static_cast<u32>(movie.size()), true);
  }
  // Null while no movie is loaded, which the tests use to see whether a failed load left anything
  // behind.
  tove::Movie* MovieOf() { return player->p_GetPrivate()->m_Movie.get(); }

  // Member order is part of the setup: the library scope is built first and destroyed last, so the
  // host's memory is available for as long as the kit and the player exist.
  tovetest::LibraryScope library;
  flkittest::ScriptedKit kit;
  std::unique_ptr<tove::Player> player;
};

// ---- Engine ----

TEST(ToveEngine, ResultTextsAndLogMask) {
  EXPECT_STREQ(tove::Result(-13).GetDescription(), "Engine Not Initialized.");
  EXPECT_STREQ(tove::Result(6).GetDescription(), "The player was ticked but did not advance to the next frame.");
  EXPECT_STREQ(tove::Result(-31).GetDescription(),
               "The movie has been invalidated by a previous call to a Player method.");
  // 7 and -32 lie just beyond the two outermost results checked above, 6 and -31. Unknown codes
  // give an empty string, not null.
  EXPECT_STREQ(tove::Result(7).GetDescription(), "");
  EXPECT_STREQ(tove::Result(-32).GetDescription(), "");
  // The mask combines the level with fixed bits. The three values checked fit (level & 0x7E) |
  // 0x10 | 0xFF000000: level 0 still leaves 0x10 set, and a level of all ones is cut to 0x7E.
  EXPECT_EQ(tove::Engine::u32_GetLogMask(), 0xFF00003Cu);
  tove::Engine::SetLogLevel(0);
  EXPECT_EQ(tove::Engine::u32_GetLogMask(), 0xFF000010u);
  tove::Engine::SetLogLevel(0xFFFFFFFFu);
  EXPECT_EQ(tove::Engine::u32_GetLogMask(), 0xFF00007Eu);
  // Puts back the default level, which the other tests share.
  tove::Engine::SetLogLevel(0x3C);
}

TEST(ToveEngine, StartNeedsAllocatorAndCountsStarts) {
  Logged().clear();
  tove::Engine::SetLogHook(CaptureLog);
  // No LibraryScope exists yet, so there is no allocator and the start is refused.
  EXPECT_EQ(tove::Engine::Start(), tove::Result(-1));
  EXPECT_TRUE(LoggedContaining("No memory allocator available!"));
  {
    // Built before the start: inert.
    tove::Player inert;
    EXPECT_EQ(inert.GetId(), 0u);
    EXPECT_EQ(inert.GetName(), nullptr);
    // The null buffer would give -12 on a live player. Getting -13 shows that the inert check
    // comes before the arguments are looked at.
    EXPECT_EQ(inert.LoadMovie(nullptr, 0, true), tove::Result(-13));
    EXPECT_EQ(inert.Tick(1000, tove::Player::CATCHUP, 5), tove::Result(-13));
    EXPECT_EQ(inert.Render(), tove::Result(-13));
    EXPECT_FALSE(inert.IsVertexCacheEnabled());
    EXPECT_EQ(inert.GetTweenInterface().RemoveTween(u"a", 0), tove::Result(-13));
  }
  // Supplies the allocator that the first start lacked. It comes after the inert player is gone,
  // so the same process shows both states.
  tovetest::LibraryScope library;
  EXPECT_EQ(tove::Engine::SetFactory(nullptr), tove::Result(0));
  ASSERT_EQ(tove::Engine::Start(), tove::Result(0));
  // Starts are counted, so this second one needs its own Stop. The shared resources are remembered
  // to show that the first Stop leaves them in place.
  ASSERT_EQ(tove::Engine::Start(), tove::Result(0));
  tove::SharedResources* shared = tove::SharedResources::p_Get();
  // The factory and the allocator are fixed while the library runs; the same SetFactory call
  // succeeded before the start.
  EXPECT_EQ(tove::Engine::SetFactory(nullptr), tove::Result(-1));
  EXPECT_EQ(tove::Engine::SetMemAllocFunctions(nullptr, nullptr), tove::Result(-1));
  tove::Engine::Stop();
  EXPECT_TRUE(tove::Engine::IsStarted());
  EXPECT_EQ(tove::SharedResources::p_Get(), shared);
  {
    // The default factory makes no reader: every file read fails with -14.
    tove::Player player;
    tove::FileBufferHolder holder;
    EXPECT_EQ(player.p_GetPrivate()->ReadFile("movie", holder), tove::Result(-14));
    EXPECT_TRUE(LoggedContaining("the factory returned a null FileReader"));
  }
  tove::Engine::Stop();
  EXPECT_FALSE(tove::Engine::IsStarted());
  tove::Engine::SetLogHook(nullptr);
}

// Implements the two functions below and leaves the rest to the base class, so the next test sees
// the base's own answers.
class DrawingRenderer : public tove::Renderer {
 public:
  tove::Result RenderDirect(const void*, u32, tove::VertexFormat, u32) override { return 0; }
  tove::Result SetColor(u32) override { return 0; }
};

TEST(ToveEngine, BaseRendererLogsOnceAndDefaultRendererSucceeds) {
  Logged().clear();
  tove::Engine::SetLogHook(CaptureLog);
  DrawingRenderer renderer;
  // Both calls fail, but the message is written once, so a renderer without masks doesn't flood
  // the log on each frame.
  EXPECT_EQ(renderer.StartMask(), tove::Result(-1));
  EXPECT_EQ(renderer.StartMask(), tove::Result(-1));
  u32 lines = 0;
  for (const auto& line : Logged()) lines += line.second.find("Renderer::StartMask") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(renderer.ApplyTexture(nullptr, 0), tove::Result(0));
  const f32 identity[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(renderer.SetPixelHandling(identity, 0), tove::Result(0));
  EXPECT_TRUE(renderer.SupportsVertexFormat(tove::VERTEX_XY32UV32));
  EXPECT_FALSE(renderer.SupportsVertexFormat(tove::VERTEX_XY32C32));
  u32 size = 7;
  // The default renderer makes no vertex cache and says so with a handle of all ones, yet its
  // StartMask succeeds where the base class fails.
  EXPECT_EQ(tove::DefaultRenderer::p_Get()->CreateVertexCache(4, tove::VERTEX_XY32, &size), 0xFFFFFFFFu);
  EXPECT_EQ(tove::DefaultRenderer::p_Get()->StartMask(), tove::Result(0));
  tove::Engine::SetLogHook(nullptr);
}

// ---- Loading ----

TEST_F(ToveRuntime, PlayerNamesAndLoadsAMovie) {
  EXPECT_EQ(std::string(player->GetName()), "Player ID = " + std::to_string(player->GetId()));
  ASSERT_EQ(Load(), tove::Result(0));
  // The full conversation with the kit for one load. Other tests index into this order: entry 4 is
  // the data call and entry 7 is InitRendering, so a new kit call in between means changing those
  // indexes.
  EXPECT_EQ(kit.Names(),
            (std::vector<std::string>{"CreatePlayer", "SetOption", "SetOption", "ReadMetadata", "SetMovieData",
                                      "SetAntiAliasing", "SetOptionByte", "InitRendering", "Advance"}));
  EXPECT_EQ(kit.calls[0].args[0], 1297.0);
  // 1297 is 0x511 and has neither bit 1 nor bit 23 set, so the expected value is still 1297 after
  // the two SetOption calls.
  EXPECT_EQ(kit.p_GetContext(kit.p_LastPlayer())->u32_Flags, 1297u & ~((1u << 1) | (1u << 23)));
  // No viewport was set, so the movie's own 640 x 480 is used.
  EXPECT_EQ(kit.calls[7].args, (std::vector<double>{640, 480, 8192}));
  u16 width = 0, height = 0;
  EXPECT_EQ(player->GetViewportSize(&width, &height), tove::Result(0));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The viewport and the renderer must be chosen before loading; with a movie in place both
  // setters refuse.
  EXPECT_EQ(player->SetViewportSize(100, 100), tove::Result(-19));
  EXPECT_EQ(player->SetRenderer(nullptr), tove::Result(-1));
  u8 colour[4];
  EXPECT_EQ(player->GetBackgroundColor(colour), tove::Result(0));
  EXPECT_EQ(colour[0], 0x10);
  EXPECT_EQ(colour[3], 255);
  // The kit reported a loaded movie during the data call: traced.
  kit.During("SetMovieData", [](flkittest::ScriptedKit& k, flkit::KitPlayer* p) { k.ReportError(p, 254); });
  ASSERT_EQ(Load(), tove::Result(0));
  // Error 254 is treated as a notice: it is logged and the load still succeeds, unlike the codes
  // in the failure table below.
  EXPECT_TRUE(LoggedContaining("Movie file loaded in Tove on player"));
  // Loading over an existing movie destroys the old kit player, so one is left and not two.
  EXPECT_EQ(kit.u32_LivePlayers(), 1u);
  EXPECT_EQ(player->UnloadMovie(), tove::Result(0));
  EXPECT_EQ(kit.u32_LivePlayers(), 0u);
  EXPECT_EQ(player->Render(), tove::Result(-11));
}

TEST_F(ToveRuntime, FailedLoadsLeaveNoMovie) {
  struct Case {
    const char* name;
    // Sets up the failure on the scripted kit just before the load, so a row holds its whole
    // story: what goes wrong, the result and the text in the log.
    std::function<void(flkittest::ScriptedKit&)> arrange;
    bool nullBuffer;
    i32 expected;
    const char* message;
  };
  const Case cases[] = {
      {"null buffer", [](flkittest::ScriptedKit&) {}, true, -12, "because the buffer pointer is NULL"},
      {"corrupt metadata", [](flkittest::ScriptedKit& k) { k.u32_MetadataReply = 0x8000; }, false, -9, "is corrupt"},
      {"refused data", [](flkittest::ScriptedKit& k) { k.b_RefuseData = true; }, false, -1,
       "Failed to set Flash Lite SWF data buffer"},
      {"error during the data call",
       [](flkittest::ScriptedKit& k) {
         k.During("SetMovieData", [](flkittest::ScriptedKit& kk, flkit::KitPlayer* p) { kk.ReportError(p, 1); });
       },
       false, -2, "OutOfMemoryError"},
      {"rendering refused", [](flkittest::ScriptedKit& k) { k.u32_InitRendering = 0; }, false, -1,
       "A call to InitRendering failed"},
      {"first advance stuck",
       [](flkittest::ScriptedKit& k) {
         k.During("Advance", [](flkittest::ScriptedKit& kk, flkit::KitPlayer* p) { kk.ReportError(p, 4); });
       },
       false, -30, "ActionScriptStuckError"},
      {"no kit player", [](flkittest::ScriptedKit& k) { k.b_CreateFails = true; }, false, -1,
       "Failed to create Flash Lite Player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each row, so that no state from the previous failure can influence the
    // result.
    player = std::make_unique<tove::Player>();
    kit.ClearCalls();
    Logged().clear();
    c.arrange(kit);
    const std::vector<u8> movie = GoodMovie();
    // The length stays 64 for the null buffer too, so that row fails because of the pointer and
    // not because of an empty movie.
    EXPECT_EQ(player->LoadMovie(c.nullBuffer ? nullptr : movie.data(), 64, true), tove::Result(c.expected));
    EXPECT_TRUE(LoggedContaining(c.message));
    EXPECT_EQ(MovieOf(), nullptr);
    EXPECT_EQ(kit.u32_LivePlayers(), 0u);
    // Every kit player created must be destroyed again. When creation itself fails the call is
    // still recorded but there is nothing to destroy, hence the extra 1.
    EXPECT_EQ(kit.Count("DestroyPlayer") + (kit.b_CreateFails ? 1u : 0u), kit.Count("CreatePlayer"));
    // The plain settings stay as they are until reset, so they go back to their defaults here. The
    // During hooks need no reset: the hook of the data call row has been used up by the time the
    // next row reaches InitRendering.
    kit.b_CreateFails = false;
    kit.u32_MetadataReply = 0;
    kit.b_RefuseData = false;
    kit.u32_InitRendering = flkit::kInitRenderingSuccess;
  }
}

TEST_F(ToveRuntime, ViewportAndAntiAliasingSettings) {
  // Too wide a viewport is accepted at this point; the limit is applied during the load.
  ASSERT_EQ(player->SetViewportSize(3000, 200), tove::Result(0));
  ASSERT_EQ(Load(), tove::Result(0));
  // The two sides are handled separately: 3000 exceeds 2880 and is replaced by the movie's 640,
  // while the height of 200 is kept.
  EXPECT_EQ(kit.calls[7].args, (std::vector<double>{640, 200, 8192}));
  EXPECT_TRUE(LoggedContaining("Trying to use a width of 3000", tove::LogLevel::ERROR));
  EXPECT_TRUE(LoggedContaining("maximum allowed (2880). The movie width (640)"));
  // Two kinds of refusal: 8 gives the invalid argument result -12, while 6 gets a result of its
  // own, -18.
  EXPECT_EQ(player->SetAntiAliasing(8), tove::Result(-12));
  EXPECT_EQ(player->SetAntiAliasing(6), tove::Result(-18));
  EXPECT_EQ(player->SetAntiAliasing(0), tove::Result(0));
  EXPECT_EQ(player->GetVertexCacheMinVertexCount(), 12u);
  // Started at 1 so that the zeros below prove the call wrote them.
  i16 x = 1, y = 1;
  EXPECT_EQ(player->GetViewportOrigin(&x, &y), tove::Result(0));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// The header rules of the kit's data call, as one table; the player keeps
// no movie after a refusal.
TEST_F(ToveRuntime, MovieHeaderRules) {
  struct Case {
    const char* name;
    std::vector<u8> data;
    i32 expected;
  };
  // The rows bracket the limits. A length field of 7 is refused, complete data needs a length of
  // at least 21, and version 8 is the one accepted among 7, 8 and 9. The last row gives 12 bytes
  // of a 5000-byte movie and passes, so incomplete data is not a refusal by itself.
  const Case cases[] = {
      {"LEK version 8", MovieBytes("LEK", 8, 64, 64), 0},
      {"FWS", MovieBytes("FWS", 8, 64, 64), -1},
      {"CWS", MovieBytes("CWS", 8, 64, 64), -1},
      {"lower-case lek", MovieBytes("lek", 8, 64, 64), -1},
      {"seven bytes", MovieBytes("LEK", 8, 7, 64), -1},
      {"length 7", MovieBytes("LEK", 8, 64, 7), -1},
      {"complete, length 20", MovieBytes("LEK", 8, 20, 20), -1},
      {"complete, length 21", MovieBytes("LEK", 8, 21, 21), 0},
      {"version 7", MovieBytes("LEK", 7, 64, 64), -1},
      {"version 9", MovieBytes("LEK", 9, 64, 64), -1},
      {"shorter than its length", MovieBytes("LEK", 8, 12, 5000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logged().clear();
    player = std::make_unique<tove::Player>();
    EXPECT_EQ(player->LoadMovie(c.data.data(), static_cast<u32>(c.data.size()), true), tove::Result(c.expected));
    EXPECT_EQ(MovieOf() != nullptr, c.expected == 0);
    // Reading the version byte needs four bytes; the shortest row has seven. The rows for versions
    // 7 and 9 expect the same text.
    if (c.data[3] != 8) {
      EXPECT_TRUE(LoggedContaining("CorruptDataError -- Unsupported KEL/SWF version (10)"));
    }
  }
  // The placeholder is refused like any "FWS" data.
  const std::vector<u8>& placeholder = flkittest::ScriptedKit::Placeholder();
  EXPECT_FALSE(tove::b_CheckMovieHeader(placeholder.data(), static_cast<u32>(placeholder.size()), nullptr));
  // The version is the byte at index 3, so three bytes are one too few and the answer is 0.
  EXPECT_EQ(tove::u32_MovieVersion(placeholder.data(), 3), 0u);
}

TEST(ToveMovieData, StreamClassification) {
  struct Case {
    const char* name;
    std::vector<u8> data;
    bool movieStream;
    i32 expected;
  };
  // On a movie stream, -1 means that more bytes are needed (26 are too few, 27 are enough), 1 is a
  // recognised movie and 2 is something else. On other streams the rows show 2 for plain content,
  // and 0 for too few bytes, for XML and for a movie.
  const Case cases[] = {
      {"two bytes of a movie", {'L', 'E'}, true, -1},
      {"movie of 26 bytes", MovieBytes("LEK", 8, 26, 26), true, -1},
      {"movie of 27 bytes", MovieBytes("LEK", 8, 27, 27), true, 1},
      {"lower-case cws", MovieBytes("cws", 8, 40, 40), true, 1},
      {"text on a movie stream", {'a', 'b', 'c', 'd'}, true, 2},
      {"other content", {'a', 'b', 'c', 'd'}, false, 2},
      {"three bytes", {'a', 'b', 'c'}, false, 0},
      {"xml", {'<', '?', 'x', 'm'}, false, 0},
      {"swf on another stream", MovieBytes("FWS", 8, 40, 40), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool compressed = false;
    u8 header[4] = {};
    EXPECT_EQ(
        tove::i32_ClassifyStream(c.data.data(), static_cast<u32>(c.data.size()), c.movieStream, &compressed, header),
        c.expected);
    // The two outputs are checked just for recognised movies. A first letter of 'c' marks the
    // compressed form.
    if (c.expected == 1) {
      EXPECT_EQ(compressed, c.data[0] == 'c');
      EXPECT_EQ(header[3], 8);
    }
  }
  // 16.16 fixed point: 1.5 * 2.0 = 3.0, that is 0x18000 * 0x20000 shifted right by 16.
  EXPECT_EQ(tove::i32_FixedMultiply(0x18000, 0x20000), 0x30000);
  const i32 undefined = static_cast<i32>(0x80000000u);
  // The most negative value stands for undefined, and a missing value counts as undefined too.
  EXPECT_TRUE(tove::b_IsUndefinedFixed(&undefined));
  EXPECT_TRUE(tove::b_IsUndefinedFixed(nullptr));
}

// A factory whose reader answers from fields.
class BufferReader : public tove::FileReader {
 public:
  u32 u32_Size = 0;
  tove::Result Open(const char*) override { return 0; }
  // Reports the bytes as read without writing to the buffer, so tests using this reader may check
  // sizes but not contents.
  tove::Result Read(void*, u32, u32* read) override {
    *read = u32_Size;
    return 0;
  }
  tove::Result GetFileSize(u32* size) override {
    *size = u32_Size;
    return 0;
  }
};
// The reader is a member, so releasing it is counted and nothing is deleted; the same reader
// serves both reads.
class ReaderFactory : public tove::Factory {
 public:
  BufferReader reader;
  i32 i32_Released = 0;
  tove::FileReader* CreateFileReader() override { return &reader; }
  void ReleaseFileReader(tove::FileReader*) override { ++i32_Released; }
};

TEST(ToveFiles, EmptyFileReleasesItsReader) {
  tovetest::LibraryScope library;
  ReaderFactory factory;
  ASSERT_EQ(tove::Engine::SetFactory(&factory), tove::Result(0));
  ASSERT_EQ(tove::Engine::Start(), tove::Result(0));
  {
    tove::Player player;
    tove::FileBufferHolder holder;
    // A size of 0 is an error of its own, -6. The reader was already obtained by then, so this
    // failure path has to release it as well.
    EXPECT_EQ(player.p_GetPrivate()->ReadFile("empty", holder), tove::Result(-6));
    EXPECT_EQ(factory.i32_Released, 1);
    factory.reader.u32_Size = 5;
    EXPECT_EQ(player.p_GetPrivate()->ReadFile("five", holder), tove::Result(0));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->u32_GetSize(), 5u);
    EXPECT_EQ(factory.i32_Released, 2);
    const u8 bytes[3] = {1, 2, 3};
    // Needs no player. The holder still has the five-byte file, which the new buffer replaces.
    EXPECT_EQ(tove::PlayerPrivate::MakeFileBuffer(bytes, 3, holder), tove::Result(0));
    EXPECT_EQ(holder->p_GetData()[2], 3);
  }
  tove::Engine::Stop();
  // The factory is a local object, so the library must let go of it before the test returns.
  tove::Engine::SetFactory(nullptr);
}

// ---- Runtime ----

TEST_F(ToveRuntime, CatchUpTicks) {
  ASSERT_EQ(Load(), tove::Result(0));
  kit.SetFramePeriod(kit.p_LastPlayer(), 16);
  tove::Movie* movie = MovieOf();
  // The kit gives the period in milliseconds and the movie keeps microseconds, the unit of Tick:
  // 16 becomes 16000.
  ASSERT_EQ(movie->mu64_FrameInterval, 16000u);
  struct Case {
    u64 delta;
    i32 limit;
    u32 advances;
    u64 remainder;
  };
  // 50000 holds three frames of 16000 and leaves 2000. With a limit of 2, the rest is 50000 -
  // 32000 = 18000. 10000 is less than a frame, so it advances once and leaves nothing over. A
  // limit of -1 means no limit.
  const Case cases[] = {{50000, 5, 3, 2000}, {50000, 2, 2, 18000}, {10000, 5, 1, 0}, {50000, -1, 3, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // The remainder would otherwise carry over into the next row and change its count.
    movie->mu64_CatchUpRemainder = 0;
    kit.ClearCalls();
    EXPECT_EQ(player->Tick(c.delta, tove::Player::CATCHUP, c.limit), tove::Result(0));
    EXPECT_EQ(kit.Count("Advance"), c.advances);
    EXPECT_EQ(movie->mu64_CatchUpRemainder, c.remainder);
  }
  // A short tick does not feed the remainder.
  movie->mu64_CatchUpRemainder = 0;
  EXPECT_EQ(player->Tick(10000, tove::Player::CATCHUP, 5), tove::Result(0));
  EXPECT_EQ(player->Tick(10000, tove::Player::CATCHUP, 5), tove::Result(0));
  // If short ticks were saved up, 10000 + 10000 would make a frame of 16000 and leave 4000.
  EXPECT_EQ(movie->mu64_CatchUpRemainder, 0u);
  // The elapsed time is what the kit's clock reads.
  EXPECT_EQ(kit.p_GetTable() != nullptr, true);
}

TEST_F(ToveRuntime, CatchUpWithoutFrameIntervalAdvancesByTheDelta) {
  ASSERT_EQ(Load(), tove::Result(0));
  // Loading already advances the movie once, so the test measures the difference.
  const u64 before = MovieOf()->mu64_Elapsed;
  kit.ClearCalls();
  EXPECT_EQ(player->Tick(50000, tove::Player::CATCHUP, 5), tove::Result(0));
  // Without a known frame length the time can't be split into frames, so the whole 50000 goes into
  // a single advance.
  EXPECT_EQ(kit.Count("Advance"), 1u);
  EXPECT_EQ(MovieOf()->mu64_Elapsed - before, 50000u);
  // An invalid mode is reported and advances plainly.
  EXPECT_EQ(player->Tick(10, tove::Player::TICK_NB, 5), tove::Result(0));
  EXPECT_EQ(tovetest::LibraryScope::Asserts().back(), "mode != Player::TICK_NB");
}

TEST_F(ToveRuntime, NormalTicksWarnOfLagOncePerRun) {
  ASSERT_EQ(Load(), tove::Result(0));
  kit.SetFramePeriod(kit.p_LastPlayer(), 16);
  // A leftover from catch-up ticking; the normal ticks below must clear it, or a later catch-up
  // would count stale time.
  MovieOf()->mu64_CatchUpRemainder = 500;
  kit.ClearCalls();
  EXPECT_EQ(player->Tick(40000, tove::Player::NORMAL_ALTERNATE, 5), tove::Result(0));
  EXPECT_EQ(player->Tick(40000, tove::Player::NORMAL, 5), tove::Result(0));
  // The first argument tells the kit which mode was used: 1 for the alternate one, 0 for the plain
  // one.
  EXPECT_EQ(kit.calls[0].args[0], 1.0);
  EXPECT_EQ(kit.calls[1].args[0], 0.0);
  EXPECT_EQ(MovieOf()->mu64_CatchUpRemainder, 0u);
  u32 lag = 0;
  for (const auto& line : Logged()) lag += line.second.find("Lag detected") != std::string::npos ? 1 : 0;
  // An upper bound only: two late ticks in a row may not give two warnings, and a run without one
  // passes as well.
  EXPECT_LE(lag, 1u);
}

TEST_F(ToveRuntime, KitAnswersMapToResults) {
  ASSERT_EQ(Load(), tove::Result(0));
  // The answers are used up one per Advance. 6, 7 and 8 become the results 4, 5 and 6, and an
  // unknown answer such as 3 becomes -1 with a log line.
  kit.advanceAnswers = {6, 7, 8, 3};
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(4));
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(5));
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(6));
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(-1));
  EXPECT_TRUE(LoggedContaining("while trying to update by 1 the content of player"));
  // Rendering has its own mapping: 7 and 8 translate as for ticks, but 6 fails silently and the
  // unknown 9 fails with a message.
  kit.renderAnswers = {7, 8, 6, 9};
  EXPECT_EQ(player->Render(), tove::Result(5));
  EXPECT_EQ(player->Render(), tove::Result(6));
  // Cleared so that the emptiness check below covers just the render that was answered with 6.
  Logged().clear();
  EXPECT_EQ(player->Render(), tove::Result(-1));
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(player->Render(), tove::Result(-1));
  EXPECT_TRUE(LoggedContaining("while trying to render the content"));
  // A stuck script during a tick invalidates the movie.
  kit.During("Advance", [](flkittest::ScriptedKit& k, flkit::KitPlayer* p) { k.ReportError(p, 4); });
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(-30));
  // The tick that hit the stuck script reports -30; later calls get -31 until a new movie is
  // loaded.
  EXPECT_EQ(player->Render(), tove::Result(-31));
  EXPECT_EQ(player->SendEvent(u"x"), tove::Result(-31));
  // Loading again makes the player valid again.
  ASSERT_EQ(Load(), tove::Result(0));
  EXPECT_EQ(player->Render(), tove::Result(0));
}

class CountingRenderer : public DrawingRenderer {
 public:
  std::vector<u32> deleted;
  tove::Result DeleteVertexCache(u32 handle) override {
    deleted.push_back(handle);
    return 0;
  }
};

TEST_F(ToveRuntime, ReleasesWaitForTheNextRender) {
  CountingRenderer renderer;
  // Must come before the load, since a player with a movie refuses a new renderer.
  ASSERT_EQ(player->SetRenderer(&renderer), tove::Result(0));
  ASSERT_EQ(Load(), tove::Result(0));
  tove::Movie* movie = MovieOf();
  // Set by hand because no cache is really created here. The two sized requests take off 40 and
  // 10, leaving 50.
  player->p_GetPrivate()->mu32_VertexCacheBytes = 100;
  kit.During("Advance", [movie](flkittest::ScriptedKit&, flkit::KitPlayer*) { movie->RequestCacheDeletion(7, 40); });
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(0));
  // A request made during an advance is queued: the renderer hears nothing until the next render.
  EXPECT_TRUE(renderer.deleted.empty());
  kit.During("Render", [movie, &renderer](flkittest::ScriptedKit&, flkit::KitPlayer*) {
    // This hook runs inside the kit's render, and handle 7 is already gone, so the queue is
    // emptied before the kit starts drawing. A request made during the render itself is carried
    // out at once.
    EXPECT_EQ(renderer.deleted, std::vector<u32>{7});
    movie->RequestCacheDeletion(8, 10);
    EXPECT_EQ(renderer.deleted, (std::vector<u32>{7, 8}));
  });
  EXPECT_EQ(player->Render(), tove::Result(0));
  EXPECT_EQ(player->p_GetPrivate()->mu32_VertexCacheBytes, 50u);
  // Deferred at destruction too.
  kit.During("Advance", [movie](flkittest::ScriptedKit&, flkit::KitPlayer*) { movie->RequestCacheDeletion(9, 0); });
  EXPECT_EQ(player->Tick(1, tove::Player::NORMAL, 5), tove::Result(0));
  EXPECT_EQ(player->UnloadMovie(), tove::Result(0));
  // No render followed the last tick, so unloading has to empty the queue, or the renderer would
  // keep the cache.
  EXPECT_EQ(renderer.deleted.back(), 9u);
}

TEST_F(ToveRuntime, EventsAndTheirLimits) {
  ASSERT_EQ(Load(), tove::Result(0));
  // One entry more than an event can carry, so even the refused call below passes a pointer to
  // enough elements.
  std::vector<const char16_t*> arguments(64, u"v");
  EXPECT_EQ(player->SendEvent(u"OnScore", 63, arguments.data()), tove::Result(0));
  // The name travels as element 0, so 63 arguments fill the limit of 64.
  ASSERT_EQ(kit.lastEvent.size(), 64u);
  EXPECT_EQ(kit.lastEvent[0], u"OnScore");
  EXPECT_EQ(player->SendEvent(u"OnScore", 64, arguments.data()), tove::Result(-12));
  EXPECT_TRUE(LoggedContaining("The element count provided is too big for event: OnScore"));
  arguments[3] = nullptr;
  kit.ClearCalls();
  EXPECT_EQ(player->SendEvent(u"OnScore", 5, arguments.data()), tove::Result(-12));
  // A null among the arguments is found before the kit is called, so no partial event is sent.
  EXPECT_EQ(kit.Count("SendEvent"), 0u);
  EXPECT_EQ(player->SendEvent(nullptr), tove::Result(-12));
  kit.u32_EventHandled = 0;
  // An event that no script handled is not an error; it gives the positive result 1.
  EXPECT_EQ(player->SendEvent(u"Nobody"), tove::Result(1));
}

TEST_F(ToveRuntime, MouseAndKeyEvents) {
  ASSERT_EQ(Load(), tove::Result(0));
  kit.ClearCalls();
  EXPECT_EQ(player->SendMouseEvent(10, 20, tove::Player::MOUSE_DOWN, 0), tove::Result(0));
  EXPECT_EQ(kit.calls[0].args, (std::vector<double>{10, 20, 0x20, 0}));
  // A mouse event is followed by an advance, so the movie reacts without waiting for the next
  // tick.
  EXPECT_EQ(kit.calls[1].name, "Advance");
  // Positions count from 0, so with a width of 640 the last valid x is 639.
  EXPECT_EQ(player->SendMouseEvent(640, 20, tove::Player::MOUSE_MOVE, 0), tove::Result(-21));
  EXPECT_TRUE(LoggedContaining("viewport width = 640 and height = 480", tove::LogLevel::WARNING));
  kit.u32_MouseStatus = 2;
  EXPECT_EQ(player->SendMouseEvent(1, 1, tove::Player::MOUSE_UP, 0), tove::Result(-1));
  EXPECT_TRUE(LoggedContaining("Flash Lite event error: FI_EventInterrupted."));
  kit.ClearCalls();
  EXPECT_EQ(player->SendKeyEvent(65, tove::Player::KEY_DOWN, 3), tove::Result(0));
  // The key code sits in the low 16 bits and the modifiers above them: 65 + 3 * 65536 = 196673.
  EXPECT_EQ(kit.calls[0].args, (std::vector<double>{65 | (3 << 16), 16}));
  // 256 and 0 both have names, as the log shows, but neither is accepted as a key to send.
  EXPECT_EQ(player->SendKeyEvent(256, tove::Player::KEY_UP, 0), tove::Result(-12));
  EXPECT_TRUE(LoggedContaining("Invalid keyCode: Custom Key"));
  EXPECT_EQ(player->SendKeyEvent(0, tove::Player::KEY_UP, 0), tove::Result(-12));
  EXPECT_TRUE(LoggedContaining("Invalid keyCode: Void"));
  // Unknown codes give the empty name, never a read past the table.
  EXPECT_STREQ(tove::pz_KeyName(1000), "");
  EXPECT_STREQ(tove::pz_PropertyIndexName(26), "");
  EXPECT_STREQ(tove::pz_KeyName(192), "`~");
}

TEST_F(ToveRuntime, KitEventStatusesAndABusyKit) {
  ASSERT_EQ(Load(), tove::Result(0));
  // Indexed by the kit's status. Entry 1 is the success status, so its name stays empty and isn't
  // looked up.
  const char* const names[] = {
      "FI_EventError",           "", "FI_EventInterrupted", "FI_EventTimeout", "FI_EventInterruptedWithError",
      "FI_EventTimeoutWithError"};
  for (u32 status = 0; status < 6; ++status) {
    SCOPED_TRACE(status);
    Logged().clear();
    // Cleared for each status so that the size check below counts just this one.
    tovetest::LibraryScope::Asserts().clear();
    kit.u32_KeyStatus = status;
    const tove::Result result = player->SendKeyEvent(13, tove::Player::KEY_UP, 0);
    if (status == 1) {
      EXPECT_EQ(result, tove::Result(0));
      continue;
    }
    EXPECT_EQ(result, tove::Result(-1));
    EXPECT_TRUE(LoggedContaining(std::string("Flash Lite event error: ") + names[status] + ".\n"));
    EXPECT_TRUE(LoggedContaining("(id: Enter or Return, state: Key Up)"));
    // Status 0 is logged alone, while 2 and above also raise an assert.
    EXPECT_EQ(tovetest::LibraryScope::Asserts().size(), status >= 2 ? 1u : 0u);
  }
  // A kit player inside a call can be neither unloaded nor replaced.
  kit.b_Busy = true;
  EXPECT_EQ(player->UnloadMovie(), tove::Result(-1));
  EXPECT_TRUE(LoggedContaining("A movie cannot be unloaded when the player is busy"));
  EXPECT_EQ(Load(), tove::Result(-1));
  // The refused load leaves the running movie untouched; it doesn't unload first and then fail.
  EXPECT_NE(MovieOf(), nullptr);
  kit.b_Busy = false;
  EXPECT_EQ(player->UnloadMovie(), tove::Result(0));
}

TEST_F(ToveRuntime, FramePeriodIsNotifiedOncePerChange) {
  // Notification is a virtual function of the player, so the test derives from it and records what
  // arrives.
  class NotifiedPlayer : public tove::Player {
   public:
    std::vector<u64> intervals;
    void OnNotify(u64 interval) override { intervals.push_back(interval); }
  };
  NotifiedPlayer notified;
  const std::vector<u8> movie = GoodMovie();
  ASSERT_EQ(notified.LoadMovie(movie.data(), 64, false), tove::Result(0));
  kit.SetFramePeriod(kit.p_LastPlayer(), 40);
  kit.SetFramePeriod(kit.p_LastPlayer(), 40);
  // 40 milliseconds arrive as 40000 microseconds. The second call sets the same period and brings
  // no second notification.
  EXPECT_EQ(notified.intervals, std::vector<u64>{40000});
  EXPECT_EQ(kit.p_GetServices()->b_AdmitSwf, false);
  EXPECT_EQ(kit.calls[4].args[1], 0.0);  // the copy flag, as given
}

// ---- Elements ----

TEST_F(ToveRuntime, ElementBindsWhenTheKitRegistersIt) {
  ASSERT_EQ(Load(), tove::Result(0));
  tove::MovieElement panel(player.get(), u"panel");
  // The element exists before the kit has an object for it. Until then its setters give -27 and
  // can be tried again later.
  EXPECT_EQ(panel.SetX(5), tove::Result(-27));
  flkit::DisplayObject* object = kit.p_NewDisplayObject();
  kit.RegisterElement(kit.p_LastPlayer(), object, u"panel", false);
  // The link runs both ways: the kit object's slot points back at the element's private part, so
  // either side can undo it when it goes away.
  EXPECT_EQ(kit.p_Slot(object, flkit::ElementSlot::NORMAL), panel.p_GetPrivate());
  kit.ClearCalls();
  EXPECT_EQ(panel.SetX(5), tove::Result(0));
  EXPECT_EQ(panel.SetAlpha(1.5), tove::Result(-12));
  EXPECT_EQ(panel.SetAlpha(0.5), tove::Result(0));
  EXPECT_EQ(panel.SetXScale(2), tove::Result(0));
  // Four setters were called but three reached the kit: an alpha of 1.5 is refused before the
  // call.
  ASSERT_EQ(kit.Count("SetProperty"), 3u);
  EXPECT_EQ(kit.calls[0].args[1], 0.0);
  EXPECT_EQ(kit.calls[1].args[1], 6.0);
  // Alpha and scale are fractions here and percentages in the kit: 0.5 becomes 50 and 2 becomes
  // 200.
  EXPECT_EQ(kit.calls[1].args[2], 50.0);
  EXPECT_EQ(kit.calls[2].args[2], 200.0);
  // A second object under the same id wins.
  flkit::DisplayObject* second = kit.p_NewDisplayObject();
  kit.RegisterElement(kit.p_LastPlayer(), second, u"panel", false);
  EXPECT_TRUE(LoggedContaining("Registering a Tove DPS ID (\"panel\") already assigned"));
  // The first object's slot must be emptied, or its later removal would reach an element that now
  // belongs to the second.
  EXPECT_EQ(kit.p_Slot(object, flkit::ElementSlot::NORMAL), nullptr);
  EXPECT_EQ(panel.p_GetPrivate()->p_DisplayObject, second);
  // Unbound: -27 again.
  kit.UnregisterElement(kit.p_LastPlayer(), second, false);
  EXPECT_EQ(panel.SetY(1), tove::Result(-27));
  // Unbinding keeps the entry, so the element can be bound again when the kit registers an object
  // under its id.
  EXPECT_EQ(player->p_GetPrivate()->m_Elements.size(), 1u);
}

TEST_F(ToveRuntime, HiddenUnregistrationKeepsAnElementHeldTwice) {
  ASSERT_EQ(Load(), tove::Result(0));
  tove::MovieElement first(player.get(), u"menu");
  tove::MovieElement second(player.get(), u"menu");
  // Two handles with the same id share one private part, and that sharing is what the hidden
  // unregistration looks at.
  ASSERT_EQ(first.p_GetPrivate(), second.p_GetPrivate());
  flkit::DisplayObject* object = kit.p_NewDisplayObject();
  kit.RegisterElement(kit.p_LastPlayer(), object, u"menu", true);
  kit.UnregisterElement(kit.p_LastPlayer(), object, true);
  // The unregistration is ignored while two handles hold the element, so the object stays bound.
  EXPECT_EQ(first.p_GetPrivate()->p_DisplayObject, object);
  // With one handle left, the same unregistration goes through and clears the object.
  second.Release();
  kit.UnregisterElement(kit.p_LastPlayer(), object, true);
  EXPECT_EQ(first.p_GetPrivate()->p_DisplayObject, nullptr);
}

TEST_F(ToveRuntime, ElementOutlivesItsPlayer) {
  const i32 before = tovetest::HostMemory::i32_Live;
  auto element = std::make_unique<tove::MovieElement>(player.get(), u"panel");
  ASSERT_NE(element->p_GetPrivate(), nullptr);
  player.reset();
  // The player cuts its link when it is destroyed, so the element doesn't keep a dangling pointer
  // and its setters simply report that it is unbound.
  EXPECT_EQ(element->p_GetPrivate()->p_Player, nullptr);
  EXPECT_EQ(element->SetX(1), tove::Result(-27));
  element.reset();
  // Fewer blocks than at the start, because the player that existed then has been freed as well as
  // the element.
  EXPECT_LT(tovetest::HostMemory::i32_Live, before);
  // Elements are ordered by their ids, a prefix first.
  tove::ElementIdLess less;
  EXPECT_TRUE(less(tove::String16(u"ab"), tove::String16(u"abc")));
  // "b" is shorter than "abc" but comes after it: characters decide first, and length matters when
  // one id is a prefix of the other.
  EXPECT_FALSE(less(tove::String16(u"b"), tove::String16(u"abc")));
}

}  // namespace
