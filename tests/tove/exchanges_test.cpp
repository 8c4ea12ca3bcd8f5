// Script exchanges and file requests of the system interface: fscommand2
// "Send", "Set" and "Get" and getURL through a recording bridge (and the
// library's default one), the kit's streams and textures loaded by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flkit/recording_bridge.h"
#include "si_fixture.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_si_exchanges.h"

namespace {

using tovetest::LibraryScope;
using tovetest::SiFixture;

// The text stays where the caller has it, and the size counts UTF-16 units without the terminator,
// so u"12" gives 2.
flkit::KitString Kit(const char16_t* text) {
  return {text, flkit::kUTF16EncodingForm, static_cast<u32>(std::u16string(text).size())};
}

// Opens one id, "0000ABCD", which is what HostPlayer makes of the stream name "0000abcd". Other
// ids fail with -5, the code that the library logs as "File not found."
class MemoryReader : public tove::FileReader {
 public:
  tove::Result Open(const char* fileId) override { return std::string(fileId) == "0000ABCD" ? 0 : -5; }
  tove::Result Read(void* buffer, u32 size, u32* read) override {
    std::memcpy(buffer, "stream bytes", size);
    *read = size;
    return 0;
  }
  tove::Result GetFileSize(u32* size) override {
    *size = 12;
    return 0;
  }
};

// A texture of 4 by 2. Its size is what the texture stream test later finds again as 4 x 2 x 4 =
// 32 bytes. The id is compared in capitals because HostPlayer has already turned "missing" into
// "MISSING".
class SizedTexture : public tove::Texture {
 public:
  tove::Result Load(const char* fileId) override { return std::string(fileId) == "MISSING" ? -1 : 0; }
  tove::Result GetSize(u32* width, u32* height) override {
    *width = 4;
    *height = 2;
    return 0;
  }
};

class FileFactory : public tove::Factory {
 public:
  tove::FileReader* CreateFileReader() override { return new MemoryReader(); }
  void ReleaseFileReader(tove::FileReader* reader) override { delete reader; }
  tove::Texture* CreateTexture() override { return new SizedTexture(); }
  void ReleaseTexture(tove::Texture* texture) override {
    // This count only goes up, so tests compare it with an earlier reading to see whether a
    // release has happened yet.
    ++u32_TexturesReleased;
    delete texture;
  }
  u32 u32_TexturesReleased = 0;
};

// A player whose file ids are the names in capitals ("" does not resolve)
// and whose stream types the test chooses.
class HostPlayer : public tove::Player {
 public:
  // Two names that differ in case end up with one id, which is how the tests show that the caches
  // go by id and not by name. The id reaches the library through the receiver, while the return
  // value carries success or -5.
  tove::Result ResolveFileId(FileType, const char* fileId, tove::StringReceiver* receiver) override {
    if (fileId[0] == 0) return -5;
    std::string id(fileId);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    receiver->Set(id.c_str());
    return 0;
  }
  tove::Result ResolveFileType(FileType, const char*, const char*, FileType* type) override {
    *type = streamType;
    return 0;
  }
  FileType streamType = FILE_STREAM_DATA;
};

// The factory and the bridge are members, so a test can set their answers and read what they
// recorded. The bridge is not installed during set-up: a test calls UseBridge() for it, and
// without that call the player keeps the library's default bridge.
class Exchanges : public SiFixture {
 protected:
  tove::Factory* p_Factory() override { return &factory; }
  std::unique_ptr<tove::Player> MakePlayer() override { return std::make_unique<HostPlayer>(); }
  // The cast holds because MakePlayer() creates a HostPlayer for this fixture.
  HostPlayer& Host() { return static_cast<HostPlayer&>(*player); }
  void UseBridge() { player->SetActionScriptBridge(&bridge); }

  FileFactory factory;
  flkittest::RecordingBridge bridge;
};

// Collects what SI_FSCommandGet hands back. A test has to set pfn_Receive to KitReceive itself
// before passing it on.
struct KitText : flkit::TextReceiver {
  std::u16string text;
  bool accept = true;
};
bool KitReceive(flkit::TextReceiver* receiver, const void* text) {
  // The callback is given only the base pointer. The cast is valid because each receiver passed
  // with this callback is a KitText.
  auto* kitText = static_cast<KitText*>(receiver);
  // The text comes without a length, so it is read up to its terminating zero.
  kitText->text = static_cast<const char16_t*>(text);
  return kitText->accept;
}

// A bridge that does not support the exchange answers -1 for the three commands, while a bridge
// that fails makes them answer 0, as the later tests show. SI_GetURL has no such distinction and
// answers 0 in both cases.
TEST_F(Exchanges, TheDefaultBridgeSupportsNothing) {
  // Inside a kit call, as the kit calls them.
  DuringRender([&](flkit::SIContext*) {
    const flkit::KitString two[] = {Kit(u"a"), Kit(u"b")};
    KitText received;
    received.pfn_Receive = KitReceive;
    EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 2, two, nullptr), -1);
    EXPECT_EQ(Table().SI_FSCommandSet(KitPlayer(), 2, two, nullptr), -1);
    EXPECT_EQ(Table().SI_FSCommandGet(KitPlayer(), 2, two, &received), -1);
    EXPECT_EQ(Table().SI_GetURL(KitPlayer(), "menu://back", 11, "_self", 5, nullptr, 0, 0, nullptr), 0u);
    // Comparing with a list of one level checks the severity and also that the line was logged
    // once.
    for (const char* line :
         {"fscommand2(\"Send\", ...) was called on player", "fscommand2(\"set\", ...) was called on player",
          "fscommand2(\"Get\", ...) was called on player", "ToveGetURL event was sent on player"})
      EXPECT_EQ(LevelsOf(line), std::vector<u32>{4}) << line;
    // The receiver was not called, not even with an empty text.
    EXPECT_TRUE(received.text.empty());
  });
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(Exchanges, SendCarriesTheTextsAndTheEvent) {
  // Inside a kit call, as the kit calls them.
  DuringRender([&](flkit::SIContext*) {
    UseBridge();
    const flkit::KitString texts[] = {Kit(u"ScoreSet"), Kit(u"12")};
    const flkit::KitString keyName = Kit(u"Enter");
    // A key given by name has code 0 here and must reach the bridge as key code 256 together with
    // the name. The key given by code below passes its 65 through and leaves the name empty.
    const flkit::KitKeyId named{0, &keyName};
    const flkit::KitKeyId coded{65, nullptr};
    // One row of the event mapping: the kit's event code and key on one side, the bridge's event
    // code and key code expected for them on the other.
    struct Case {
      u32 kitCode;
      const flkit::KitKeyId* key;
      u32 bridgeCode;
      u32 keyCode;
    };
    // The kit's codes are sparse and the bridge's run from 0 to 7: 16 and 17 become 0 and 1, 32 to
    // 35 become 2 to 5, and 64 becomes 6. 99 stands for a code outside that set and becomes 7.
    const Case cases[] = {{16, &named, 0, 256}, {17, &coded, 1, 65}, {32, nullptr, 2, 0}, {33, nullptr, 3, 0},
                          {34, nullptr, 4, 0},  {35, nullptr, 5, 0}, {64, nullptr, 6, 0}, {99, nullptr, 7, 0}};
    for (const Case& c : cases) {
      flkit::EventRecord event{7, c.kitCode, c.key};
      EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 2, texts, &event), 1);
      // Taken anew on each pass, since a further exchange may move the recorded ones in memory.
      const auto& exchange = bridge.exchanges.back();
      EXPECT_EQ(exchange.texts, (std::vector<std::u16string>{u"ScoreSet", u"12"}));
      EXPECT_EQ(exchange.event.source, 7u);
      EXPECT_EQ(exchange.event.eventCode, c.bridgeCode) << c.kitCode;
      EXPECT_EQ(exchange.event.keyCode, c.keyCode) << c.kitCode;
      EXPECT_EQ(exchange.keyName, c.key == &named ? u"Enter" : u"") << c.kitCode;
    }
    // Checked before the faulty event, so that the single assert counted below can only come from
    // that event.
    EXPECT_TRUE(LibraryScope::Asserts().empty());
    // A key event without a key is the kit's fault: reported, then sent.
    flkit::EventRecord keyless{0, 16, nullptr};
    EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 2, texts, &keyless), 1);
    EXPECT_EQ(LibraryScope::Asserts().size(), 1u);
    // Emptied because the check after the render expects no asserts at all.
    LibraryScope::Asserts().clear();
    // The bridge's errors.
    bridge.i32_ReceiveAnswer = -5;
    // The bridge's -5 is not passed on: the kit sees 0, and the cause goes to the log as text at
    // level 8.
    EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 2, texts, nullptr), 0);
    EXPECT_EQ(LevelsOf("ActionScriptBridge::ReceiveEvent() returned an error: File not found. on player"),
              std::vector<u32>{8});
    // Back to success, or the calls below would answer 0 whatever their parameters.
    bridge.i32_ReceiveAnswer = 0;
    // No parameters at all is a warning at level 4, not a refusal: the call still answers 1.
    EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(LevelsOf("was called with 0 parameters, the number of parameters must be at least 1."),
              std::vector<u32>{4});
    // More than 64 texts are cut to 64.
    std::vector<flkit::KitString> many(70, Kit(u"x"));
    EXPECT_EQ(Table().SI_FSCommandSend(KitPlayer(), 70, many.data(), nullptr), 1);
    EXPECT_EQ(bridge.exchanges.back().texts.size(), 64u);
  });
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(Exchanges, SetTakesNamesThenTheValue) {
  // Inside a kit call, as the kit calls them.
  DuringRender([&](flkit::SIContext*) {
    UseBridge();
    // The words are completed before any KitString points into them. Built in one loop, a growing
    // vector could move the strings and leave the earlier pointers dangling.
    std::vector<std::u16string> words;
    for (u32 i = 0; i < 66; ++i) {
      const std::string w = "p" + std::to_string(i);
      words.emplace_back(w.begin(), w.end());
    }
    std::vector<flkit::KitString> parameters;
    for (const auto& w : words) parameters.push_back(Kit(w.c_str()));
    // 66 parameters are cut to the first 64. The last of those is the value, so p0 to p62 are the
    // 63 names, p63 is the value, and p64 and p65 are dropped.
    EXPECT_EQ(Table().SI_FSCommandSet(KitPlayer(), 66, parameters.data(), nullptr), 1);
    EXPECT_EQ(LevelsOf("was called with 66 parameters, the number of parameters must be at least 2 and must be less "
                       "than 65."),
              std::vector<u32>{4});
    // Guards the indexing below. A failed ASSERT leaves just this lambda, not the whole test.
    ASSERT_EQ(bridge.exchanges.size(), 1u);
    EXPECT_EQ(bridge.exchanges[0].texts.size(), 63u);
    EXPECT_EQ(bridge.exchanges[0].texts.back(), u"p62");
    EXPECT_EQ(bridge.exchanges[0].value, u"p63");
    // One parameter: the warning, and nothing is set.
    EXPECT_EQ(Table().SI_FSCommandSet(KitPlayer(), 1, parameters.data(), nullptr), 0);
    // Still the one exchange from the first call: with a single parameter there is no value, and
    // the bridge is not asked.
    EXPECT_EQ(bridge.exchanges.size(), 1u);
    bridge.i32_SetAnswer = -1;
    EXPECT_EQ(Table().SI_FSCommandSet(KitPlayer(), 2, parameters.data(), nullptr), 0);
    EXPECT_EQ(LevelsOf("ActionScriptBridge::SetVariable() returned an error on player"), std::vector<u32>{8});
  });
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(Exchanges, GetHandsTheValueToTheKit) {
  // Inside a kit call, as the kit calls them.
  DuringRender([&](flkit::SIContext*) {
    UseBridge();
    const flkit::KitString name[] = {Kit(u"Lives")};
    KitText received;
    received.pfn_Receive = KitReceive;
    // The recording bridge holds an optional value, so a stored text and no value at all can be
    // told apart.
    bridge.getValue = u"3";
    EXPECT_EQ(Table().SI_FSCommandGet(KitPlayer(), 1, name, &received), 1);
    EXPECT_EQ(received.text, u"3");
    EXPECT_EQ(bridge.exchanges.back().texts, std::vector<std::u16string>{u"Lives"});
    // Nothing stored: the empty text and the NULL line.
    bridge.getValue.reset();
    // A missing value counts as success. The receiver is called with an empty text, which replaces
    // the "3" left from the call before.
    EXPECT_EQ(Table().SI_FSCommandGet(KitPlayer(), 1, name, &received), 1);
    EXPECT_EQ(received.text, u"");
    EXPECT_EQ(LevelsOf("is NULL and will be treated as an empty string."), std::vector<u32>{4});
    bridge.i32_GetAnswer = -1;
    // An error from the bridge answers 0, unlike the missing value above.
    EXPECT_EQ(Table().SI_FSCommandGet(KitPlayer(), 1, name, &received), 0);
    EXPECT_EQ(LevelsOf("ActionScriptBridge::GetVariable() returned an error on player"), std::vector<u32>{8});
  });
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(Exchanges, GetURLBecomesFourParameters) {
  // Inside a kit call, as the kit calls them.
  DuringRender([&](flkit::SIContext*) {
    UseBridge();
    flkit::EventRecord click{1, 33, nullptr};
    // The length 11 ends the address before "?x", so the text is not read to its terminator. In
    // the last argument the hex escape stops at 'x', which is no hex digit, and the byte E9
    // becomes the character U+00E9.
    EXPECT_EQ(Table().SI_GetURL(KitPlayer(), "menu://back?x", 11, "", 0, &click, 1, 1, "\xE9xtra"), 1u);
    const auto& exchange = bridge.exchanges.back();
    EXPECT_EQ(exchange.texts, (std::vector<std::u16string>{u"ToveGetURL", u"menu://back", u"", u"\u00e9xtra"}));
    // The empty target is marked as null while its text still reads as empty, so the bridge gets
    // four parameters with the positions unchanged.
    EXPECT_EQ(exchange.nullTexts, (std::vector<bool>{false, false, true, false}));
    // The click's kit code 33 goes through the same mapping as in Send and arrives as 3.
    EXPECT_EQ(exchange.event.eventCode, 3u);
    bridge.i32_ReceiveAnswer = -1;
    EXPECT_EQ(Table().SI_GetURL(KitPlayer(), "a", 1, "b", 1, nullptr, 0, 0, nullptr), 0u);
    EXPECT_EQ(LevelsOf("ActionScriptBridge::ReceiveEvent(ToveGetURL) on player"), std::vector<u32>{8});
  });
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

TEST_F(Exchanges, StreamsShareTheFileBuffer) {
  tove::SharedResources& resources = *tove::SharedResources::p_Get();
  flkit::KitStream stream{"0000abcd"};
  // The stream's name is resolved to "0000ABCD" first, and the buffer is kept under that id.
  ASSERT_EQ(Table().SI_OpenStream(KitPlayer(), &stream, 3), 1u);
  ASSERT_EQ(kit.Count("DeliverStreamData"), 1u);
  // The stream's number and the 12 bytes that the reader reports as its size.
  EXPECT_EQ(kit.calls.back().args, (std::vector<double>{3, 12}));
  // The kit holds the buffer until it gives the data back.
  tove::FileBufferCache::Handle held;
  // The loader given here fails, so success proves that the buffer was already in the cache. The
  // same trick is used wherever these tests look into a cache.
  ASSERT_EQ(resources.AcquireFileBuffer("0000ABCD", held,
                                        [](tove::FileBufferPayload&, const tove::String&) { return tove::Result(-1); }),
            tove::Result(0));
  const void* data = held->m_Buffer.p_Get();
  EXPECT_EQ(std::memcmp(data, "stream bytes", 12), 0);
  // One count for the kit's data and one for the handle held here.
  EXPECT_EQ(held.p_Get()->mi32_Count.load(), 2);
  // The kit gives back nothing but the data pointer, from which the library has to find the entry
  // that owns it.
  Table().SI_ReleaseStreamData(KitPlayer(), data);
  EXPECT_EQ(held.p_Get()->mi32_Count.load(), 1);
  // The last count goes, and the entry with it. From here on the pointer serves just as a value to
  // look up and is not read through.
  held.Reset(nullptr);
  tove::FileBufferEntry* owner = nullptr;
  EXPECT_EQ(resources.FindBufferOwner(data, &owner), tove::Result(-1));
  Table().SI_ReleaseStreamData(KitPlayer(), data);  // no owner: nothing

  // The kit does not support the content: two lines, no count kept.
  kit.u32_StreamAnswer = 2;
  EXPECT_EQ(Table().SI_OpenStream(KitPlayer(), &stream, 4), 0u);
  EXPECT_EQ(LevelsOf("but does not support that file format."), std::vector<u32>{8});
  EXPECT_EQ(LevelsOf("you can modify the Player::ResolveFileType function"), std::vector<u32>{8});
  EXPECT_EQ(resources.FindBufferOwner(data, &owner), tove::Result(-1));

  // An unresolvable name: one trace line, one error line, no data.
  tovetest::SiLogged().clear();
  // Calls recorded earlier are dropped so that the zero count below speaks for this stream alone.
  kit.ClearCalls();
  flkit::KitStream unnamed{""};
  EXPECT_EQ(Table().SI_OpenStream(KitPlayer(), &unnamed, 5), 0u);
  ASSERT_EQ(tovetest::SiLogged().size(), 2u);
  EXPECT_EQ(tovetest::SiLogged()[0].level, 2u);
  EXPECT_EQ(tovetest::SiLogged()[1].level, 8u);
  EXPECT_NE(tovetest::SiLogged()[1].text.find("Failed to resolve FileId for file"), std::string::npos);
  EXPECT_EQ(kit.Count("DeliverStreamData"), 0u);
  // A file that cannot be read.
  flkit::KitStream absent{"nothing"};
  // Resolving succeeds with "NOTHING" and opening then fails. The log line names the file as the
  // kit gave it.
  EXPECT_EQ(Table().SI_OpenStream(KitPlayer(), &absent, 6), 0u);
  EXPECT_EQ(LevelsOf("Failed opening file nothing associated with Flash Lite stream 6"), std::vector<u32>{8});
}

TEST_F(Exchanges, AStreamOfTypeTextureGoesThroughTheHostTexture) {
  Host().streamType = tove::Player::FILE_TEXTURE;
  kit.u32_StreamAnswer = 1;
  flkit::KitStream stream{"picture"};
  // The factory has a texture for "PICTURE", whereas the file reader would refuse that id, so the
  // stream can only open by way of the texture.
  ASSERT_EQ(Table().SI_OpenStream(KitPlayer(), &stream, 7), 1u);
  ASSERT_EQ(kit.Count("CreateBitmap"), 1u);
  // The bitmap is created from the texture's size just before the data is delivered, hence the
  // last but one call.
  EXPECT_EQ(kit.calls[kit.calls.size() - 2].args, (std::vector<double>{4, 2}));
  // Stream 7 gets 32 bytes, 4 bytes for each of the 4 x 2 pixels.
  EXPECT_EQ(kit.calls.back().args, (std::vector<double>{7, 32}));
  EXPECT_EQ(factory.u32_TexturesReleased, 1u);  // the texture asked for its size
  // The kit gives the image back.
  tove::FileBufferCache::Handle held;
  // The image is cached under the resolved id like a file's content, and is given back through the
  // same entry.
  ASSERT_EQ(tove::SharedResources::p_Get()->AcquireFileBuffer(
                "PICTURE", held, [](tove::FileBufferPayload&, const tove::String&) { return tove::Result(-1); }),
            tove::Result(0));
  EXPECT_EQ(held->u32_Size, 32u);
  Table().SI_ReleaseStreamData(KitPlayer(), held->m_Buffer.p_Get());
  EXPECT_EQ(held.p_Get()->mi32_Count.load(), 1);
}

TEST_F(Exchanges, TexturesByNameAndFileBuffers) {
  void* texture = Table().SI_LoadTexture(Context(), "button");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(Table().SI_LoadTexture(Context(), "Button"), texture);  // the same id
  EXPECT_EQ(Table().SI_LoadTexture(Context(), "missing"), nullptr);
  EXPECT_EQ(Table().SI_LoadTexture(Context(), ""), nullptr);
  EXPECT_EQ(LevelsOf("since ResolveFileId returned an error. Color red will be applied."), std::vector<u32>{8});
  // Read after the failed loads, so that a texture given up by them does not enter the comparison.
  const u32 released = factory.u32_TexturesReleased;
  // Two releases answer the two successful loads, which shared one texture.
  Table().SI_ReleaseTexture(Context(), texture);
  Table().SI_ReleaseTexture(Context(), texture);
  EXPECT_EQ(factory.u32_TexturesReleased, released);
  // The texture outlives its last release and goes during the next render.
  player->Render();
  EXPECT_EQ(factory.u32_TexturesReleased, released + 1);

  tove::FileBufferHolder holder;
  const u8 bytes[] = {1, 2, 3};
  // The kit sees the holder as its own type, and the library fills in the same object through that
  // pointer.
  EXPECT_EQ(Table().SI_MakeFileBuffer(Context(), bytes, 3, reinterpret_cast<flkit::FileBufferHolder*>(&holder)), 1u);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->u32_GetSize(), 3u);
  EXPECT_EQ(holder->p_GetData()[2], 3);
  // The buffer has its own copy, so the source bytes may go after the call.
  EXPECT_NE(holder->p_GetData(), bytes);
}

}  // namespace
