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

// Stands in for the disk. It is shared by the readers, which the factory creates without
// arguments, and it outlives a single test, so the fixture empties it in SetUp().
std::map<std::string, std::vector<uint8_t>>& Files() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

// Open() has to succeed before the other two calls, since they go through the pointer it sets. The
// pointer stays valid while further files are added, because a map does not move its elements.
class FileMapReader : public tove::FileReader {
 public:
  // An unknown name gives -5, which is how a load of "absent" fails.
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

// Loads under any name but "broken", which gives the tests a descriptor that is well formed and
// still cannot be completed.
class GlyphTexture : public tove::Texture {
 public:
  tove::Result Load(const char* fileId) override { return std::string(fileId) == "broken" ? -1 : 0; }
};

// Creating and releasing textures move one counter up and down, so its value is the number alive.
// Zero at the end of a test shows that neither loaded nor refused descriptors left a texture
// behind.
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

// A glyph whose uA is smaller than its uB, which makes it a plain one. A glyph with uA greater
// than uB counts as stored turned, and tests swap the order to get it.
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

// The base for most variants: a test takes it and spoils one field, so a refusal can be put down
// to that field. The glyph codes ascend, as versions 4 and 5 demand.
ffdwriter::File GoodFile(uint8_t version = 5) {
  ffdwriter::File file;
  file.version = version;
  file.extra = {7, 7};
  file.fontTag = {0x01, 0x00, 0x84, 0x00};
  file.glyphs = {Glyph(65), Glyph(66)};
  return file;
}

// Each test starts with no files, a new factory and the library set up by the base fixture.
// Descriptors returned by Load() are counted, and the test that loads one has to release it.
class Fonts : public SiFixture {
 protected:
  tove::Factory* p_Factory() override { return &factory; }
  void SetUp() override {
    Files().clear();
    SiFixture::SetUp();
  }
  // Loads the bytes under `name` through the kit's entry.
  void* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The bytes have to be in the map before the call, because the descriptor is read during it.
    Files()[name] = bytes;
    return Table().SI_LoadFontDescriptor(KitPlayer(), name.c_str());
  }
  // Asks the cache with a loader that fails, so success means the entry was there before. The
  // handle is local and gives its count back on return.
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
  // The fields up to the glyph count take 6 bytes. The seventh is half of the extra block's 16-bit
  // length, so the header of a version 5 file is incomplete.
  cases.push_back({"seven", std::vector<uint8_t>(good.begin(), good.begin() + 7),
                   "Error reading the font file descriptor.",
                   "Could not read the font file descriptor header of seven"});
  // The nearest values on either side of the supported versions 1 to 5.
  for (uint8_t version : {0, 6}) {
    ffdwriter::File file = GoodFile();
    file.version = version;
    cases.push_back({version == 0 ? "v0" : "v6", ffdwriter::Write(file), "Unsupported font file descriptor version.",
                     version == 0 ? "The version (0) of font file descriptor v0 is not supported"
                                  : "The version (6) of font file descriptor v6 is not supported"});
  }
  // From version 4 on the codes must be stored in ascending order. Versions 1 to 3 accept the same
  // order, as the version test below shows.
  ffdwriter::File unordered = GoodFile(4);
  unordered.glyphs = {Glyph(66), Glyph(65)};
  cases.push_back({"unordered", ffdwriter::Write(unordered), "Error reading the font file descriptor.", nullptr});
  // A descriptor needs at least one texture. This fails with the general error, not as a malformed
  // file.
  ffdwriter::File noTextures = GoodFile();
  noTextures.textures.clear();
  cases.push_back({"notextures", ffdwriter::Write(noTextures), "The operation failed.", nullptr});
  ffdwriter::File badIndex = GoodFile();
  // The file has one texture, so 0 is the one valid index and 1 lies just past the end.
  badIndex.glyphs[1].texture = 1;
  cases.push_back({"badindex", ffdwriter::Write(badIndex), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File negative = GoodFile();
  // Width and height are stored as signed numbers, so a negative size can occur in a file and has
  // to be refused.
  negative.glyphs[0].height = -1;
  cases.push_back({"negative", ffdwriter::Write(negative), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File flat = GoodFile();
  // The scale of a text is its font size over the design size, which rules out zero.
  flat.designSize = 0;
  cases.push_back({"designzero", ffdwriter::Write(flat), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File moreGlyphs = GoodFile();
  // The header promises three records while two follow.
  moreGlyphs.glyphCount = 3;
  cases.push_back({"moreglyphs", ffdwriter::Write(moreGlyphs), "Error reading the font file descriptor.", nullptr});
  ffdwriter::File brokenTexture = GoodFile();
  // The file itself reads well here. It is the texture's load that fails, and the whole descriptor
  // is refused with it.
  brokenTexture.textures = {"broken"};
  cases.push_back({"brokentexture", ffdwriter::Write(brokenTexture), "The operation failed.", nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the lines looked up below belong to the file just loaded.
    tovetest::SiLogged().clear();
    EXPECT_EQ(Load(c.name, c.bytes), nullptr);
    EXPECT_EQ(LevelsOf(std::string("An error occurred while loading the ffd file ") + c.name + " on player " +
                       player->GetName() + ". Error: " + c.error),
              std::vector<u32>{8});
    if (c.line != nullptr) {
      EXPECT_EQ(LevelsOf(c.line), std::vector<u32>{8});
    }
    // A failed load leaves no entry, so a later request for the name would read the file anew.
    EXPECT_FALSE(Cached(c.name));
  }
  // A cut at every byte of every version: refused, never read past.
  for (uint8_t version = 1; version <= 5; ++version) {
    const std::vector<uint8_t> whole = ffdwriter::Write(GoodFile(version));
    // Starts at one byte and stops one short of the whole file, which would load.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      // Each cut has its own name, so no result can come from an entry of an earlier one.
      const std::string name = "cut" + std::to_string(version) + "_" + std::to_string(cut);
      EXPECT_EQ(Load(name, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), nullptr) << name;
    }
  }
  // No name: -23; a file the reader cannot open: its result.
  EXPECT_EQ(Table().SI_LoadFontDescriptor(KitPlayer(), ""), nullptr);
  EXPECT_EQ(LevelsOf("Error: Trying to load a font file descriptor without a name."), std::vector<u32>{8});
  EXPECT_EQ(Table().SI_LoadFontDescriptor(KitPlayer(), "absent"), nullptr);
  // Counts over all the refusals above, including files that were cut after their textures had
  // been named.
  EXPECT_EQ(factory.u32_Textures, 0u);
}

TEST_F(Fonts, VersionsLoadAndPlayersShareTheDescriptor) {
  for (uint8_t version = 1; version <= 5; ++version) {
    SCOPED_TRACE(int(version));
    ffdwriter::File file = GoodFile(version);
    // Versions 1 to 3 get the codes out of order and must come out sorted. Equal codes are allowed
    // in every version.
    file.glyphs = {Glyph(66), Glyph(65), Glyph(65)};
    if (version >= 4) file.glyphs = {Glyph(65), Glyph(65), Glyph(66)};
    // The offset goes to the first stored glyph, which is 66 up to version 3 and 65 from version 4
    // on. The check on glyph 66 below therefore expects 5 - 2 = 3 for the old versions and 0 for
    // the new ones.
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
    // Starts at a value that neither outcome gives, so the 0 expected below version 3 must have
    // been written by the call.
    u32 length = 9;
    const u8* tag = Table().SI_GetFontTag(KitPlayer(), shared, &length);
    EXPECT_EQ(length, version >= 3 ? 4u : 0u);
    if (version >= 3) {
      EXPECT_EQ(tag[2], 0x84);
    }
    // Each version is let go before the next is loaded, which makes the texture count after the
    // loop come back to 0.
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
  // The kit's latest player belongs to the second tove::Player, since its movie was loaded last.
  void* second = Table().SI_LoadFontDescriptor(kit.p_LastPlayer(), "shared");
  // The same pointer, not an equal copy: both players count on one cache entry.
  EXPECT_EQ(second, first);
  Table().SI_ReleaseFontDescriptor(kit.p_LastPlayer(), second);
  // The first release takes away one of two counts, so the texture has to be alive still.
  EXPECT_EQ(factory.u32_Textures, 1u);
  Table().SI_ReleaseFontDescriptor(KitPlayer(), first);
  // With the last count the descriptor goes, and its texture too.
  EXPECT_EQ(factory.u32_Textures, 0u);
  EXPECT_FALSE(Cached("shared"));
}

// Version 1 (no extra block, no font tag) and version 5 laid down byte by
// byte from the stored table: every field lands where the table puts it.
TEST_F(Fonts, StoredLayoutsLoadFieldByField) {
  // Versions 1 and 5 are the two ends: the shortest header, and one with both optional blocks. The
  // bytes are laid down without the writer, so an error shared by writer and loader would show
  // here.
  for (const uint8_t version : {uint8_t{1}, uint8_t{5}}) {
    SCOPED_TRACE(int(version));
    std::vector<uint8_t> b;
    const auto put8 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)); };
    // Low byte first: 300 is stored as 2C 01. The 32-bit form builds on this one and puts the low
    // half first.
    const auto put16 = [&](uint32_t v) { put8(v & 0xFF); put8(v >> 8); };
    const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    // The bit pattern is copied into an integer and then written like any other 32-bit value, so
    // the order in the file does not depend on the machine.
    const auto putf = [&](float f) { uint32_t v; std::memcpy(&v, &f, 4); put32(v); };
    const auto putString = [&](const char* t) { while (*t != 0) put8(static_cast<uint8_t>(*t++)); put8(0); };
    put8(version);
    put16(16);  // design size
    put8(2);    // textures
    put16(2);   // glyphs
    if (version >= 2) {
      put16(3);
      put8(0xEE), put8(0xEE), put8(0xEE);  // extra block, skipped
    }
    if (version >= 3) {
      put32(4);
      put8(0x01), put8(0x00), put8(0x84), put8(0x00);  // font tag body
    }
    // The names stand in index order: a glyph with texture 0 uses "first", one with texture 1 uses
    // "second".
    putString("first");
    putString("second");
    // Glyph records of 27 bytes: code, texture, uA vA uB vB, x and y offsets
    // (plus 2), width, height.
    put16(65), put8(0), putf(0.0f), putf(0.25f), putf(0.5f), putf(0.75f), put16(7), put16(2), put16(10), put16(12);
    // uA is 0.5 and uB 0.25, so this record is a turned glyph. The loader must keep the two in
    // this order, because the order is what marks it.
    put16(66), put8(1), putf(0.5f), putf(0.0f), putf(0.25f), putf(1.0f), put16(2), put16(9), put16(4), put16(6);
    // Checks the layout before the loader sees it. The names take 6 + 7 = 13 bytes and the two
    // records 54, so version 1 comes to 6 + 13 + 54 = 73 and version 5 to 11 + 8 + 13 + 54 = 86.
    ASSERT_EQ(b.size(), (version >= 2 ? 11u : 6u) + (version >= 3 ? 8u : 0u) + 13u + 54u);
    void* shared = Load("fields" + std::to_string(version), b);
    ASSERT_NE(shared, nullptr);
    const tove::FontDescriptor& font = *tove::p_DescriptorOf(shared);
    EXPECT_EQ(font.mu8_Version, version);
    EXPECT_EQ(font.mu16_DesignSize, 16);
    EXPECT_EQ(font.mu8_TextureCount, 2);
    ASSERT_EQ(font.m_Glyphs.size(), 2u);
    const tove::FontGlyph* a = font.p_FindGlyph(65);
    const tove::FontGlyph* bee = font.p_FindGlyph(66);
    // The lookups may answer null, and the checks below read through both pointers.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(bee, nullptr);
    EXPECT_EQ(a->u8_Texture, 0);
    EXPECT_EQ(bee->u8_Texture, 1);
    EXPECT_FLOAT_EQ(a->f32_VA, 0.25f);
    EXPECT_FLOAT_EQ(a->f32_VB, 0.75f);
    EXPECT_FLOAT_EQ(bee->f32_UA, 0.5f);  // uA > uB: stored turned
    EXPECT_FLOAT_EQ(bee->f32_UB, 0.25f);
    EXPECT_EQ(a->i16_X, 5);
    EXPECT_EQ(a->i16_Y, 0);
    // Stored 9, less the 2 that every stored offset carries.
    EXPECT_EQ(bee->i16_Y, 7);
    EXPECT_EQ(a->i16_Width, 10);
    EXPECT_EQ(bee->i16_Height, 6);
    u32 length = 9;
    const u8* tag = Table().SI_GetFontTag(KitPlayer(), shared, &length);
    EXPECT_EQ(length, version >= 3 ? 4u : 0u);
    if (version >= 3) {
      EXPECT_EQ(tag[2], 0x84);
    }
    Table().SI_ReleaseFontDescriptor(KitPlayer(), shared);
  }
}

// Adds a loaded font and an empty text list. The font has a plain glyph 'A' of 10 x 12, a turned
// 'T' of 4 x 6 and a plain 'W' of 12 x 4, enough to check upright, turned and clipped quads with
// whole numbers.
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
    // Codes 65, 84 and 87: the version 5 file would be refused in another order.
    file.glyphs = {Glyph(65), turned, wide};
    font = Load("text", ffdwriter::Write(file));
    ASSERT_NE(font, nullptr);
    list = Table().SI_CreateTextList(Context());
  }
  void TearDown() override {
    // The list goes first, since its text buffers were made with the font that is released next.
    // Both need the player, so the base fixture comes last.
    Table().SI_DeleteObject(Context(), list);
    Table().SI_ReleaseFontDescriptor(KitPlayer(), font);
    Fonts::TearDown();
  }
  // Makes a buffer in the fixture's list with the colour 10, 20, 30, 255. The character count is
  // fixed here and sets how much vertex memory or cache the buffer gets.
  tove::TextBuffer* Buffer(u16 fontSize, u32 characters) {
    return static_cast<tove::TextBuffer*>(
        Table().SI_CreateTextBuffer(Context(), list, font, fontSize, 10, 20, 30, 255, characters));
  }
  // A character takes 24 floats: two triangles of three vertices, each with x, y, u and v. This
  // works only while the buffer keeps its vertices in memory, so not for one that has moved them
  // into caches.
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
  // The glyph of 10 x 12 becomes 80 x 96 units, so the quad runs from (100, 200) to (180, 296).
  Table().SI_AddCharacter(Context(), buffer, 65, 100, 200);
  // The result counts triangles, two for the one character added, though the buffer has room for
  // two characters.
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 2u);
  // The two triangles share the edge from top-right to bottom-left. Exact comparison works because
  // these values have exact float forms.
  EXPECT_EQ(Vertices(*buffer, 1), (std::vector<f32>{
                                      100, 200, 0,    0.25f, 180, 200, 0.5f, 0.25f,  // top-left, top-right
                                      100, 296, 0,    0.75f, 180, 200, 0.5f, 0.25f,  // bottom-left, top-right
                                      180, 296, 0.5f, 0.75f, 100, 296, 0,    0.75f,  // bottom-right, bottom-left
                                  }));
  tove::TextBuffer* turned = Buffer(3, 1);  // scale 1
  Table().SI_AddCharacter(Context(), turned, 84, 0, 0);
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), turned, 0, 0, false), 2u);
  // For a turned glyph u follows the vertical and v the horizontal: going right moves v from 0.25
  // to 0.75, going down moves u from 0.5 to 0.25. The positions are those of a plain glyph.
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
  // The limits passed are 7 and 100. The right one lies beyond the glyph, so only the left edge
  // can move.
  Table().SI_BuildTextBuffer(Context(), buffer, 7, 100, true);
  const std::vector<f32> v = Vertices(*buffer, 1);
  EXPECT_EQ(v[0], 3);       // left edge moved to the limit
  // A quarter of the 12 units is gone, and so a quarter of the texture's 0.5. Without this shift
  // the rest of the glyph would be squeezed into the narrower quad.
  EXPECT_EQ(v[2], 0.125f);  // uA: 0 + 0.5 x 3 / 12
  EXPECT_EQ(v[4], 12);
  EXPECT_EQ(v[6], 0.5f);
  // On the right: clip right 4 + 4 = 8 cuts 4 units off uB.
  tove::TextBuffer* right = Buffer(3, 1);
  Table().SI_AddCharacter(Context(), right, 87, 0, 0);
  // Now the left limit lies far outside, and only the right edge is cut.
  Table().SI_BuildTextBuffer(Context(), right, -100, 4, true);
  const std::vector<f32> r = Vertices(*right, 1);
  EXPECT_EQ(r[4], 8);
  // A third of the width is cut, which leaves uB at about 0.333. That has no exact binary form,
  // hence the tolerant comparison.
  EXPECT_FLOAT_EQ(r[6], 0.5f - 0.5f * 4 / 12);
}

TEST_F(DeviceText, MissingGlyphsAndTheCharacterCount) {
  tove::TextBuffer* buffer = Buffer(3, 2);
  // A code without a glyph still takes up one of the buffer's two characters.
  Table().SI_AddCharacter(Context(), buffer, 90, 5, 5);  // no 'Z'
  Table().SI_AddCharacter(Context(), buffer, 65, 0, 0);
  Table().SI_AddCharacter(Context(), buffer, 65, 20, 0);  // one more than the buffer holds
  // Four triangles: two for the missing glyph, two for the first 'A'. The third character adds
  // none and is reported by the assert below.
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 4u);
  EXPECT_EQ(LevelsOf("Missing glyph in font text for character code 90 for player"), std::vector<u32>{4});
  EXPECT_EQ(LibraryScope::Asserts(),
            std::vector<std::string>{"(vertexIndex / ms_vertexCountPerCharacter) <= m_characterCount"});
  // The missing glyph's group (no texture) comes first: a zero-sized quad.
  const std::vector<f32> v = Vertices(*buffer, 2);
  // The 24 floats of one character are all zero, so the missing glyph covers no area although it
  // is part of the draw.
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(v[i], 0) << i;
  // Filled with ones, so that a sum of 0 shows that all three were written.
  u16 metrics[3] = {1, 1, 1};
  Table().SI_GetDeviceFontMetrics(KitPlayer(), nullptr, &metrics[0], &metrics[1], &metrics[2]);
  EXPECT_EQ(metrics[0] + metrics[1] + metrics[2], 0);
  EXPECT_EQ(LevelsOf("Trying to retrieve font metric data for device text."), std::vector<u32>{4});
}

TEST_F(DeviceText, LongTextsGoToCachesBuiltOnceAndDrawnAtEveryRender) {
  // Has to come before the buffer is made, because the caches are created together with it.
  player->SetVertexCacheEnabled(true);
  renderer.Clear();
  tove::TextBuffer* buffer = Buffer(12, 1400);
  // 1400 characters need 8400 vertices. One cache takes 8190 of them, which is 1365 whole
  // characters, and the other 35 characters fill a second cache with 210.
  EXPECT_EQ(renderer.Lines(), (std::vector<std::string>{"CreateVertexCache 8190 1", "CreateVertexCache 210 1"}));
  // A vertex has four floats, 16 bytes, so the two caches together count 134400 bytes.
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 8400u * 16);
  for (u32 i = 0; i < 1400; ++i) Table().SI_AddCharacter(Context(), buffer, 65, static_cast<f32>(i), 0);
  EXPECT_EQ(Table().SI_BuildTextBuffer(Context(), buffer, 0, 0, false), 2800u);
  EXPECT_EQ(buffer->m_Vertices.p_Get(), nullptr);  // the caches hold the vertices now
  // Several frames, to tell the work done once from the work done per frame.
  for (u32 frame = 0; frame < 10; ++frame) {
    DuringRender([&](flkit::SIContext* context) { Table().SI_RenderTextList(context, list); });
  }
  // Each of the two caches is filled a single time over the ten frames.
  EXPECT_EQ(renderer.CallsNamed("FeedVertexCache").size(), 2u);
  const auto draws = renderer.CallsNamed("RenderVertexCache");
  // Two caches in each of ten frames. The size is checked first because the lines below index into
  // the list.
  ASSERT_EQ(draws.size(), 20u);
  EXPECT_EQ(draws[0]->line, "RenderVertexCache 1 0 8190 1 0");
  EXPECT_EQ(draws[1]->line, "RenderVertexCache 2 0 210 1 0");
  // Once per render of the list, although every render draws two caches.
  EXPECT_EQ(kit.Count("ApplyTextState"), 10u);
  for (const flkittest::KitCall& call : kit.calls) {
    if (call.name == "SetTextColour") {
      EXPECT_EQ(call.args, (std::vector<double>{10, 20, 30, 255}));
    }
  }
  EXPECT_EQ(kit.Count("SetTextColour"), 10u);

  // Without caches the vertex memory is drawn directly.
  renderer.Clear();
  // The setting affects buffers made from now on. The long buffer made before is still in the list
  // and keeps its two caches until the list is deleted.
  player->SetVertexCacheEnabled(false);
  tove::TextBuffer* direct = Buffer(12, 3);
  for (u32 i = 0; i < 3; ++i) Table().SI_AddCharacter(Context(), direct, 65, 0, 0);
  Table().SI_BuildTextBuffer(Context(), direct, 0, 0, false);
  DuringRender([&](flkit::SIContext* context) { Table().SI_RenderTextList(context, list); });
  // Three characters of six vertices each.
  EXPECT_EQ(renderer.CallsNamed("RenderDirect").at(0)->line, "RenderDirect 18 1 0");
  Table().SI_DeleteObject(Context(), list);
  // The list is already deleted, and TearDown() would otherwise pass the same pointer to
  // SI_DeleteObject again.
  list = nullptr;
  // Deleting the list takes its buffers along, and with them both caches and the bytes counted for
  // them.
  EXPECT_EQ(renderer.CallsNamed("DeleteVertexCache").size(), 2u);
  EXPECT_EQ(Private().mu32_VertexCacheBytes, 0u);
}

}  // namespace

namespace {

// The kit's fonts as the tag handling sees them.
class FakeFontHost : public flkit::FontHost {
 public:
  // An id can be known and still have no descriptor. Tag 253 depends on that difference, so the
  // two questions are answered separately.
  bool b_HasFont(u16 id) override { return fonts.count(id) != 0; }
  // Looks before indexing, because indexing a map adds the missing id, and b_HasFont() would then
  // say yes to it.
  void* p_GetDescriptor(u16 id) override { return fonts.count(id) != 0 ? fonts[id] : nullptr; }
  void SetDescriptor(u16 id, void* descriptor) override { fonts[id] = descriptor; }
  void DefineFont(const flkit::FontDefinition& font) override {
    defined.push_back(font);
    // Does not replace an existing entry, so a descriptor set before the definition is kept and
    // the two calls may come in either order.
    fonts.emplace(font.u16_Id, nullptr);
  }
  std::map<u16, void*> fonts;
  std::vector<flkit::FontDefinition> defined;
};

// Tag bodies written field by field.
struct TagBytes {
  // Each call returns the object itself, so a body can be written as one chain. Numbers go low
  // byte first and texts end with a zero.
  std::vector<uint8_t> bytes;
  TagBytes& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  TagBytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  TagBytes& Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return U8(0);
  }
};

class FontTags : public Fonts {
 protected:
  void SetUp() override {
    Fonts::SetUp();
    // A DefineFont3 body as the ffd's font tag: its own id 99, flags,
    // language 0, the name "Sans", 2 glyphs.
    ffdwriter::File file = GoodFile();
    file.fontTag = TagBytes().U16(99).U8(0x04).U8(0).U8(4).Text("Sans").U16(2).bytes;
    // The id takes 2 bytes, flags, language and name length one each, and the name 4, which puts
    // the zero added by Text() at index 9. Left in, it would be read as part of the glyph count.
    file.fontTag.erase(file.fontTag.begin() + 9);  // the name has no terminator in the tag
    Files()["font_en"] = ffdwriter::Write(file);
    // The same bytes under a second name: the fonts are alike, and FileOf() alone tells which file
    // was chosen.
    Files()["font_fr"] = ffdwriter::Write(file);
    // Version 2 has no font tag, which makes this a loadable file that cannot define a font.
    ffdwriter::File old = GoodFile(2);
    Files()["font_old"] = ffdwriter::Write(old);
  }
  void TearDown() override {
    // The descriptors handed to the host are counted like those of Load(), and they are given back
    // while the player still exists.
    for (auto& [id, descriptor] : host.fonts) Table().SI_ReleaseFontDescriptor(KitPlayer(), descriptor);
    Fonts::TearDown();
  }
  // Goes through the services that the library gave to the kit. The answer says whether the tag
  // was well formed: one that finds no font is still accepted.
  bool Handle(u16 tag, const TagBytes& body) {
    return kit.p_GetServices()->pfn_HandleFontTag(KitPlayer(), tag, body.bytes.data(),
                                                  static_cast<u32>(body.bytes.size()), host);
  }
  // The id has to be in the host: at() throws for an unknown one.
  std::string FileOf(u16 id) { return tove::p_DescriptorOf(host.fonts.at(id))->m_FileId.c_str(); }
  FakeFontHost host;
};

TEST_F(FontTags, LanguagePicksTheFfdOfTag251) {
  // The body is the font's id, the default ffd (none here), the name, the flags and the number of
  // pairs, then the pairs of language and file.
  const TagBytes body =
      TagBytes().U16(7).Text("").Text("Hero").U8(0x80).U16(2).Text("fr").Text("font_fr").Text("en").Text("font_en");
  // The case differs from the "en" in the tag, and the two still match.
  ASSERT_EQ(player->SetLanguage("EN"), tove::Result(0));
  ASSERT_TRUE(Handle(251, body));
  ASSERT_EQ(host.defined.size(), 1u);
  const flkit::FontDefinition& font = host.defined[0];
  EXPECT_EQ(font.u16_Id, 7);  // the tag's id, not the font tag's own
  EXPECT_STREQ(font.ac_Name, "Hero");
  // 0x80 in the tag becomes the bold bit 0x01, and the font tag gives 0x04, together 0x05.
  EXPECT_EQ(font.u8_Flags, 0x05);  // bold from the tag, the other bits from the font tag
  // The font tag stores language 0, which reads as 1.
  EXPECT_EQ(font.u8_Language, 1);
  // 75 is the code of DefineFont3, the form in which the font tag is stored, and not the 251 of
  // the tag handled.
  EXPECT_EQ(font.u16_Tag, 75);
  EXPECT_EQ(FileOf(7), "font_en");
  // Held already: a second tag for the id changes nothing.
  ASSERT_TRUE(Handle(252, TagBytes().U16(7).Text("font_fr").U16(0)));
  EXPECT_EQ(FileOf(7), "font_en");
  // A language without an entry: the two lines, no font.
  ASSERT_EQ(player->SetLanguage("de"), tove::Result(0));
  // The default is empty and the one pair is for another language, so nothing is left to choose
  // from.
  ASSERT_TRUE(Handle(252, TagBytes().U16(8).Text("").U16(1).Text("en").Text("font_en")));
  EXPECT_FALSE(host.b_HasFont(8));
  EXPECT_EQ(LevelsOf("Could not find appropriate ffd file for language 'de'."), std::vector<u32>{8});
  EXPECT_EQ(LevelsOf("You might need to set the proper language"), std::vector<u32>{8});
}

TEST_F(FontTags, WithoutALanguageTheDefaultFfd) {
  // No language has been set, so the "en" pair is passed over and the default is taken.
  ASSERT_TRUE(Handle(252, TagBytes().U16(3).Text("font_fr").U16(1).Text("en").Text("font_en")));
  EXPECT_EQ(FileOf(3), "font_fr");
  // Neither a language nor a default, which is logged with a different first line than a language
  // that was not found.
  ASSERT_TRUE(Handle(251, TagBytes().U16(4).Text("").Text("Hero").U8(0).U16(0)));
  EXPECT_FALSE(host.b_HasFont(4));
  EXPECT_EQ(LevelsOf("Set language was not called and no default language was found."), std::vector<u32>{8});
  EXPECT_EQ(LevelsOf("You might need to set the proper language"), std::vector<u32>{8});
  // An ffd without a font tag (version 2): the advice, the descriptor let go.
  ASSERT_TRUE(Handle(252, TagBytes().U16(5).Text("font_old").U16(0)));
  EXPECT_FALSE(host.b_HasFont(5));
  EXPECT_EQ(LevelsOf("Could not acquire font tag from ffd file (font_old)."), std::vector<u32>{8});
  // Cut tags are refused.
  EXPECT_FALSE(Handle(251, TagBytes().U16(6).Text("x")));
  EXPECT_FALSE(Handle(252, TagBytes().U16(6)));
}

TEST_F(FontTags, Tag253BindsOnlyFontsWithoutADescriptor) {
  // A null descriptor makes the id known to the host but not yet bound to a file.
  host.fonts[9] = nullptr;  // a font the movie defines itself
  ASSERT_TRUE(Handle(253, TagBytes().U16(9).Text("font_fr")));
  EXPECT_EQ(FileOf(9), "font_fr");
  EXPECT_TRUE(host.defined.empty());  // the movie's own definition stays
  // A notice at level 64, unlike the missing fonts above, which are logged at level 8.
  EXPECT_EQ(LevelsOf("You are using an old version of a kel file to load the ffd file (font_fr)"),
            std::vector<u32>{64});
  void* held = host.fonts[9];
  // The font has its descriptor from the first tag by now, so the second file is not taken.
  ASSERT_TRUE(Handle(253, TagBytes().U16(9).Text("font_en")));
  EXPECT_EQ(host.fonts[9], held);
  // A new id: acquired like the other tags.
  ASSERT_TRUE(Handle(253, TagBytes().U16(10).Text("font_en")));
  EXPECT_EQ(FileOf(10), "font_en");
  ASSERT_EQ(host.defined.size(), 1u);
  // Tag 253 carries no name, so the one from the font tag is used, unlike "Hero" in tag 251.
  EXPECT_STREQ(host.defined[0].ac_Name, "Sans");

  // Font definitions of the movie itself: language 0 reads as 1; cut ones
  // are refused.
  flkit::FontDefinition font;
  // Nine bytes: id 2, flags 1, language 1, name length 1, name 2, glyph count 2.
  const TagBytes define = TagBytes().U16(12).U8(0x02).U8(0).U8(2).U8('A').U8('b').U16(30);
  ASSERT_TRUE(kit.p_GetServices()->pfn_ParseFontDefinition(48, define.bytes.data(), 9, &font));
  EXPECT_EQ(font.u16_Id, 12);
  // The name is stored by length and without a terminator, and comes out as a terminated string.
  EXPECT_STREQ(font.ac_Name, "Ab");
  EXPECT_EQ(font.u16_GlyphCount, 30);
  EXPECT_EQ(font.u8_Language, 1);
  EXPECT_EQ(font.u16_Tag, 48);
  // One byte less cuts the glyph count in half.
  EXPECT_FALSE(kit.p_GetServices()->pfn_ParseFontDefinition(48, define.bytes.data(), 8, &font));
}

}  // namespace
