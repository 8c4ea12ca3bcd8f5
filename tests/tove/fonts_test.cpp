// Font file descriptors and device text: ffd files written field by field
// (every version gate and the bad variants), loaded through the player's
// factory into the shared cache; text buffers built into quads, their
// caches, clipping and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "si_fixture.h"
#include "tove/ffd_writer.h"
#include "tove/lib/tove_fonts.h"
#include "tove/lib/tove_system_interface.h"

namespace {

using tovetest::LibraryScope;
using tovetest::SiFixture;

std::map<std::string, std::vector<uint8_t>>& Files() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

class FileMapReader : public tove::FileReader {
 public:
  tove::Result Open(const char* fileId) override {
    auto found = Files().find(fileId);
    if (found == Files().end()) return -5;
    mp_Data = &found->second;
    return 0;
  }
  tove::Result Read(void* buffer, u32 size, u32* read) override {
    std::memcpy(buffer, mp_Data->data(), size);
    *read = size;
    return 0;
  }
  tove::Result GetFileSize(u32* size) override {
    *size = static_cast<u32>(mp_Data->size());
    return 0;
  }

 private:
  const std::vector<uint8_t>* mp_Data = nullptr;
};

class GlyphTexture : public tove::Texture {
 public:
  tove::Result Load(const char* fileId) override { return std::string(fileId) == "broken" ? -1 : 0; }
};

class FontFactory : public tove::Factory {
 public:
  tove::FileReader* CreateFileReader() override { return new FileMapReader(); }
  void ReleaseFileReader(tove::FileReader* reader) override { delete reader; }
  tove::Texture* CreateTexture() override {
    ++u32_Textures;
    return new GlyphTexture();
  }
  void ReleaseTexture(tove::Texture* texture) override {
    --u32_Textures;
    delete texture;
  }
  u32 u32_Textures = 0;
};

ffdwriter::Glyph Glyph(uint16_t code, int16_t width = 10, int16_t height = 12) {
  ffdwriter::Glyph g;
  g.code = code;
  g.width = width;
  g.height = height;
  g.uA = 0;
  g.vA = 0.25f;
  g.uB = 0.5f;
  g.vB = 0.75f;
  return g;
}

ffdwriter::File GoodFile(uint8_t version = 5) {
  ffdwriter::File file;
  file.version = version;
  file.extra = {7, 7};
  file.fontTag = {0x01, 0x00, 0x84, 0x00};
  file.glyphs = {Glyph(65), Glyph(66)};
  return file;
}

class Fonts : public SiFixture {
 protected:
  tove::Factory* p_Factory() override { return &factory; }
  void SetUp() override {
    Files().clear();
    SiFixture::SetUp();
  }
  // Loads the bytes under `name` through the kit's entry.
  void* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
    Files()[name] = bytes;
    return Table().SI_LoadFontDescriptor(KitPlayer(), name.c_str());
  }
  bool Cached(const char* id) {
    tove::FontCache::Handle handle;
    return tove::SharedResources::p_Get()->GetFonts().Acquire(
               tove::String(id), handle, [](tove::FontCache::Entry&) { return tove::Result(-1); }) == tove::Result(0);
  }

  FontFactory factory;
};

TEST_F(Fonts, BadFilesAreRefusedAndNotCached) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // the result's text in the load line
    const char* line;   // a further line, or null
  };
  std::vector<Case> cases;
  const std::vector<uint8_t> good = ffdwriter::Write(GoodFile());
  cases.push_back({"seven", std::vector<uint8_t>(good.begin(), good.begin() + 7),
                   "Error reading the font file descriptor.",
                   "Could not read the font file descriptor header of seven"});
  for (uint8_t version : {0, 6}) {
    ffdwriter::File file = GoodFile();
    file.version = version;
    cases.push_back({version == 0 ? "v0" : "v6", ffdwriter::Write(file), "Unsupported font file descriptor version.",
                     version == 0 ? "The version (0) of font file descriptor v0 is not supported"
                                  : "The version (6) of font file descriptor v6 is not supported"});
  }
  ffdwriter::File unordered = GoodFile(4);
  unordered.glyphs = {Glyph(66), Glyph(65)};
  cases.push_back({"unordered", ffdwriter::Write(unordered), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File noTextures = GoodFile();
  noTextures.textures.clear();
  cases.push_back({"notextures", ffdwriter::Write(noTextures), "The operation failed.", nullptr});
  ffdwriter::File badIndex = GoodFile();
  badIndex.glyphs[1].texture = 1;
  cases.push_back({"badindex", ffdwriter::Write(badIndex), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File negative = GoodFile();
  negative.glyphs[0].height = -1;
  cases.push_back({"negative", ffdwriter::Write(negative), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File flat = GoodFile();
  flat.designSize = 0;
  cases.push_back({"designzero", ffdwriter::Write(flat), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File moreGlyphs = GoodFile();
  moreGlyphs.glyphCount = 3;
  cases.push_back({"moreglyphs", ffdwriter::Write(moreGlyphs), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File brokenTexture = GoodFile();
  brokenTexture.textures = {"broken"};
  cases.push_back({"brokentexture", ffdwriter::Write(brokenTexture), "The operation failed.", nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovetest::SiLogged().clear();
    EXPECT_EQ(Load(c.name, c.bytes), nullptr);
    EXPECT_EQ(LevelsOf(std::string("An error occurred while loading the ffd file ") + c.name + " on player " +
                       player->GetName() + ". Error: " + c.error),
              std::vector<u32>{8});
    if (c.line != nullptr) {
      EXPECT_EQ(LevelsOf(c.line), std::vector<u32>{8});
    }
    EXPECT_FALSE(Cached(c.name));
  }
  // A cut at every byte of every version: refused, never read past.
  for (uint8_t version = 1; version <= 5; ++version) {
    const std::vector<uint8_t> whole = ffdwriter::Write(GoodFile(version));
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      const std::string name = "cut" + std::to_string(version) + "_" + std::to_string(cut);
      EXPECT_EQ(Load(name, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), nullptr) << name;
    }
  }
  // No name: -23; a file the reader cannot open: its result.
  EXPECT_EQ(Table().SI_LoadFontDescriptor(KitPlayer(), ""), nullptr);
  EXPECT_EQ(LevelsOf("Error: Trying to load a font file descriptor without a name."), std::vector<u32>{8});
  EXPECT_EQ(Table().SI_LoadFontDescriptor(KitPlayer(), "absent"), nullptr);
  EXPECT_EQ(factory.u32_Textures, 0u);
}

TEST_F(Fonts, VersionsLoadAndPlayersShareTheDescriptor) {
  for (uint8_t version = 1; version <= 5; ++version) {
    SCOPED_TRACE(int(version));
    ffdwriter::File file = GoodFile(version);
    file.glyphs = {Glyph(66), Glyph(65), Glyph(65)};
    if (version >= 4) file.glyphs = {Glyph(65), Glyph(65), Glyph(66)};
    file.glyphs[0].xOffset = 5;
    void* shared = Load("v" + std::to_string(version), ffdwriter::Write(file));
    ASSERT_NE(shared, nullptr);
    const tove::FontDescriptor& font = *tove::p_DescriptorOf(shared);
    EXPECT_EQ(font.mu8_Version, version);
    EXPECT_EQ(font.mu16_DesignSize, 12);
    ASSERT_EQ(font.m_Glyphs.size(), 3u);
    EXPECT_EQ(font.m_Glyphs[0].u16_Code, 65);
    EXPECT_EQ(font.m_Glyphs[2].u16_Code, 66);
    EXPECT_EQ(font.p_FindGlyph(66)->i16_X, version >= 4 ? 0 : 3);
    EXPECT_EQ(font.p_FindGlyph(65)->i16_Y, 0);  // stored 2: the pen's own row
    EXPECT_EQ(font.p_FindGlyph(67), nullptr);
    u32 length = 9;
    const u8* tag = Table().SI_GetFontTag(KitPlayer(), shared, &length);
    EXPECT_EQ(length, version >= 3 ? 4u : 0u);
    if (version >= 3) {
      EXPECT_EQ(tag[2], 0x84);
    }
    Table().SI_ReleaseFontDescriptor(KitPlayer(), shared);
  }
  EXPECT_EQ(factory.u32_Textures, 0u);

  // A second player gets the same descriptor; it goes with the last release.
  void* first = Load("shared", ffdwriter::Write(GoodFile()));
  tove::Player other;
  ASSERT_EQ(other.SetRenderer(&renderer), tove::Result(0));
  std::vector<u8> movie(64, 0);
  std::memcpy(movie.data(), "LEK\x08\x40", 5);
  ASSERT_EQ(other.LoadMovie(movie.data(), 64, true), tove::Result(0));
  void* second = Table().SI_LoadFontDescriptor(kit.p_LastPlayer(), "shared");
  EXPECT_EQ(second, first);
  Table().SI_ReleaseFontDescriptor(kit.p_LastPlayer(), second);
  EXPECT_EQ(factory.u32_Textures, 1u);
  Table().SI_ReleaseFontDescriptor(KitPlayer(), first);
  EXPECT_EQ(factory.u32_Textures, 0u);
  EXPECT_FALSE(Cached("shared"));
}

class DeviceText : public Fonts {
 protected:
  void SetUp() override {
    Fonts::SetUp();
    ffdwriter::File file = GoodFile();
    ffdwriter::Glyph turned = Glyph(84, 4, 6);  // 'T', stored turned
    turned.uA = 0.5f;
    turned.uB = 0.25f;
    ffdwriter::Glyph wide = Glyph(87, 12, 4);  // 'W', 12 pixels wide
    wide.uA = 0;
    wide.uB = 0.5f;
    file.glyphs = {Glyph(65), turned, wide};
    font = Load("text", ffdwriter::Write(file));
    ASSERT_NE(font, nullptr);
    list = Table().SI_CreateTextList(Context());
  }
  void TearDown() override {
    Table().SI_DeleteObject(Context(), list);
    Table().SI_ReleaseFontDescriptor(KitPlayer(), font);
    Fonts::TearDown();
  }
  tove::TextBuffer* Buffer(u16 fontSize, u32 characters) {
    return static_cast<tove::TextBuffer*>(
        Table().SI_CreateTextBuffer(Context(), list, font, fontSize, 10, 20, 30, 255, characters));
  }
  std::vector<f32> Vertices(const tove::TextBuffer& buffer, u32 characters) {
    const f32* v = static_cast<const f32*>(buffer.m_Vertices.p_Get());
    return std::vector<f32>(v, v + characters * 24);
  }

  void* font = nullptr;
  void* list = nullptr;
};

TEST_F(DeviceText, QuadsOfPlainAndTurnedGlyphs) {
  // Font size 24 over design size 12: scale 8, so 10 pixels cover 80 units.
  tove::TextBuffer* buffer = Buffer(24, 2);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->mf32_Scale, 8.0f);
  Table().SI_AddCharacter(Context(), buffer, 65, 100, 200);
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 2u);
  EXPECT_EQ(Vertices(*buffer, 1), (std::vector<f32>{
                                      100, 200, 0,    0.25f, 180, 200, 0.5f, 0.25f,  // top-left, top-right
                                      100, 296, 0,    0.75f, 180, 200, 0.5f, 0.25f,  // bottom-left, top-right
                                      180, 296, 0.5f, 0.75f, 100, 296, 0,    0.75f,  // bottom-right, bottom-left
                                  }));
  tove::TextBuffer* turned = Buffer(3, 1);  // scale 1
  Table().SI_AddCharacter(Context(), turned, 84, 0, 0);
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), turned, 0, 0, false), 2u);
  EXPECT_EQ(Vertices(*turned, 1), (std::vector<f32>{
                                      0, 0, 0.5f,  0.25f, 4, 0, 0.5f,  0.75f,  // (uA, vA), (uA, vB)
                                      0, 6, 0.25f, 0.25f, 4, 0, 0.5f,  0.75f,  // (uB, vA), (uA, vB)
                                      4, 6, 0.25f, 0.75f, 0, 6, 0.25f, 0.25f,  // (uB, vB), (uB, vA)
                                  }));
}

TEST_F(DeviceText, ClippingTakesOffTheTextureInProportion) {
  // A 12-unit glyph (scale 1) at x = 0 clipped at 7 - 4 = 3 on the left.
  tove::TextBuffer* buffer = Buffer(3, 1);
  Table().SI_AddCharacter(Context(), buffer, 87, 0, 0);
  Table().SI_BuildTextBuffer(Context(), buffer, 7, 100, true);
  const std::vector<f32> v = Vertices(*buffer, 1);
  EXPECT_EQ(v[0], 3);       // left edge moved to the limit
  EXPECT_EQ(v[2], 0.125f);  // uA: 0 + 0.5 x 3 / 12
  EXPECT_EQ(v[4], 12);
  EXPECT_EQ(v[6], 0.5f);
  // On the right: clip right 4 + 4 = 8 cuts 4 units off uB.
  tove::TextBuffer* right = Buffer(3, 1);
  Table().SI_AddCharacter(Context(), right, 87, 0, 0);
  Table().SI_BuildTextBuffer(Context(), right, -100, 4, true);
  const std::vector<f32> r = Vertices(*right, 1);
  EXPECT_EQ(r[4], 8);
  EXPECT_FLOAT_EQ(r[6], 0.5f - 0.5f * 4 / 12);
}

TEST_F(DeviceText, MissingGlyphsAndTheCharacterCount) {
  tove::TextBuffer* buffer = Buffer(3, 2);
  Table().SI_AddCharacter(Context(), buffer, 90, 5, 5);  // no 'Z'
  Table().SI_AddCharacter(Context(), buffer, 65, 0, 0);
  Table().SI_AddCharacter(Context(), buffer, 65, 20, 0);  // one more than the buffer holds
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 4u);
  EXPECT_EQ(LevelsOf("Missing glyph in font text for character code 90 for player"), std::vector<u32>{4});
  EXPECT_EQ(LibraryScope::Asserts(),
            std::vector<std::string>{"(vertexIndex / ms_vertexCountPerCharacter) <= m_characterCount"});
  // The missing glyph's group (no texture) comes first: a zero-sized quad.
  const std::vector<f32> v = Vertices(*buffer, 2);
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(v[i], 0) << i;
  u16 metrics[3] = {1, 1, 1};
  Table().SI_GetDeviceFontMetrics(KitPlayer(), nullptr, &metrics[0], &metrics[1], &metrics[2]);
  EXPECT_EQ(metrics[0] + metrics[1] + metrics[2], 0);
  EXPECT_EQ(LevelsOf("Trying to retrieve font metric data for device text."), std::vector<u32>{4});
}

TEST_F(DeviceText, LongTextsGoToCachesBuiltOnceAndDrawnAtEveryRender) {
  player->SetVertexCacheEnabled(true);
  renderer.Clear();
  tove::TextBuffer* buffer = Buffer(12, 1400);
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{"CreateVertexCache 8190 1", "CreateVertexCache 210 1"}));
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 8400u * 16);
  for (u32 i = 0; i < 1400; ++i) Table().SI_AddCharacter(Context(), buffer, 65, static_cast<f32>(i), 0);
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 2800u);
  EXPECT_EQ(buffer->m_Vertices.p_Get(), nullptr);  // the caches hold the vertices now
  for (u32 frame = 0; frame < 10; ++frame) {
    DuringRender([&](flkit::SIContext* context) { Table().SI_RenderTextList(context, list); });
  }
  EXPECT_EQ(renderer.CallsNamed("FeedVertexCache").size(), 2u);
  const auto draws = renderer.CallsNamed("RenderVertexCache");
  ASSERT_EQ(draws.size(), 20u);
  EXPECT_EQ(draws[0]->line, "RenderVertexCache 1 0 8190 1 0");
  EXPECT_EQ(draws[1]->line, "RenderVertexCache 2 0 210 1 0");
  EXPECT_EQ(kit.Count("ApplyTextState"), 10u);
  for (const flkittest::KitCall& call : kit.calls) {
    if (call.name == "SetTextColour") {
      EXPECT_EQ(call.args, (std::vector<double>{10, 20, 30, 255}));
    }
  }
  EXPECT_EQ(kit.Count("SetTextColour"), 10u);

  // Without caches the vertex memory is drawn directly.
  renderer.Clear();
  player->SetVertexCacheEnabled(false);
  tove::TextBuffer* direct = Buffer(12, 3);
  for (u32 i = 0; i < 3; ++i) Table().SI_AddCharacter(Context(), direct, 65, 0, 0);
  Table().SI_BuildTextBuffer(Context(), direct, 0, 0, false);
  DuringRender([&](flkit::SIContext* context) { Table().SI_RenderTextList(context, list); });
  EXPECT_EQ(renderer.CallsNamed("RenderDirect").at(0)->line, "RenderDirect 18 1 0");
  Table().SI_DeleteObject(Context(), list);
  list = nullptr;
  EXPECT_EQ(renderer.CallsNamed("DeleteVertexCache").size(), 2u);
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 0u);
}

}  // namespace
