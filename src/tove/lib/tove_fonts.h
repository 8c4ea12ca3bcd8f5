// Font file descriptors ("ffd" files) and device text. A descriptor holds a
// font's definition tag, its glyph textures and the place and metrics of
// every glyph; it is shared by every player through the font-descriptor
// cache. Device text draws dynamic text fields as textured quads, two
// triangles per character, built once from a descriptor and drawn at every
// render.
#pragma once

#include <map>
#include <vector>

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_shared_cache.h"

namespace tove {

class PlayerPrivate;

// One glyph: its code, its texture and rectangle there (uA > uB: stored
// turned), the offsets from the pen (pixels) and its size.
struct FontGlyph {
  u16 u16_Code;
  u8 u8_Texture;
  f32 f32_UA, f32_VA, f32_UB, f32_VB;
  i16 i16_X, i16_Y, i16_Width, i16_Height;
};

class FontDescriptor {
 public:
  static constexpr u32 kGlyphRecordBytes = 27;

  FontDescriptor() = default;
  ~FontDescriptor();
  FontDescriptor(const FontDescriptor&) = delete;
  FontDescriptor& operator=(const FontDescriptor&) = delete;

  // Reads the ffd file of that id through the player's host: -23 for an
  // empty id, -24 for a short or cut file, a bad glyph record or a design
  // size of 0, -25 for a version outside 1 to 5, -1 without textures, or
  // the result of a failed file or texture load.
  Result Load(PlayerPrivate& player, const String& fileId);
  // Binary search by code (any of equal codes); null when missing.
  const FontGlyph* p_FindGlyph(u16 code) const;
  // The texture of a glyph's texture index (null past the count).
  Texture* p_GetTexture(u32 index) const;
  const u8* p_GetFontTag(u32* length) const;

  String m_FileId;
  u16 mu16_DesignSize = 0;
  u8 mu8_TextureCount = 0;
  u8 mu8_Version = 0;
  u16 mu16_GlyphCount = 0;
  std::vector<FontGlyph, ElementMapAllocator<FontGlyph>> m_Glyphs;
  std::vector<TextureCache::Entry*, ElementMapAllocator<TextureCache::Entry*>> m_Textures;  // one count each
  std::vector<u8, ElementMapAllocator<u8>> m_FontTag;
};

// The descriptor behind a font-descriptor cache entry (what the kit holds).
FontDescriptor* p_DescriptorOf(const void* sharedDescriptor);

// One dynamic text field drawn with one descriptor.
class TextBuffer {
 public:
  struct Character {
    u16 u16_Code;
    f32 f32_X;
    f32 f32_Y;
  };
  using Characters = std::vector<Character, ElementMapAllocator<Character>>;
  using Groups =
      std::map<Texture*, Characters, std::less<Texture*>, ElementMapAllocator<std::pair<Texture* const, Characters>>>;

  TextBuffer(PlayerPrivate& player, const FontDescriptor& descriptor, u16 fontSize, const u8 colour[4],
             u32 characterCount);
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void AddCharacter(u16 code, f32 x, f32 y);
  // Writes the quads (clipped to [left - 4, right + 4] when asked) and
  // feeds the caches; the vertices written divided by 3.
  u32 u32_Build(i32 clipLeft, i32 clipRight, bool clip);
  void Render(flkit::KitPlayer* kitPlayer);

  PlayerPrivate& m_Player;
  const FontDescriptor& m_Descriptor;
  u8 au8_Colour[4];
  f32 mf32_Scale;
  u32 mu32_CharacterCount;
  u32 mu32_AddedCount = 0;
  StubBlock m_Vertices;  // character count x 6 vertices of VERTEX_XY32UV32, until fed to caches
  Groups m_Groups;
  std::vector<u32, ElementMapAllocator<u32>> m_Caches;  // handles, 0 for a failed one
  u32 mu32_CacheSize;
  u32 mu32_CacheBytes = 0;
};

// A text list: the player's text buffers.
struct TextList {
  PlayerPrivate* p_Player;
  std::vector<TextBuffer*, ElementMapAllocator<TextBuffer*>> m_Buffers;
};

void* SI_LoadFontDescriptor(flkit::SIContext* context, const char* name);
const u8* SI_GetFontTag(flkit::SIContext* context, void* descriptor, u32* length);
void SI_ReleaseFontDescriptor(flkit::SIContext* context, void* descriptor);
void* SI_CreateTextList(flkit::SIContext* context);
void* SI_CreateTextBuffer(flkit::SIContext* context, void* textList, void* descriptor, u16 fontSize, u8 red, u8 green,
                          u8 blue, u8 alpha, u32 characterCount);
void SI_AddCharacter(flkit::SIContext* context, void* textBuffer, u32 code, f32 x, f32 y);
u32 SI_BuildTextBuffer(flkit::SIContext* context, void* textBuffer, i32 clipLeft, i32 clipRight, bool clip);
void SI_RenderTextList(flkit::SIContext* context, void* textList);
void SI_DeleteObject(flkit::SIContext* context, void* textList);
void SI_GetDeviceFontMetrics(flkit::SIContext* context, void* font, u16* ascent, u16* descent, u16* leading);

// The body of a font definition tag (48 or 75); false when it is cut.
bool b_ParseFontDefinition(u16 tag, const u8* body, u32 length, flkit::FontDefinition* font);
// The custom font tags 251, 252 and 253 of a movie; false when cut.
bool b_HandleFontTag(flkit::KitPlayer* player, u16 tag, const u8* body, u32 length, flkit::FontHost& host);

// Puts the entries above into the kit's table.
void FillFontEntries(flkit::SystemInterface& table);

}  // namespace tove
