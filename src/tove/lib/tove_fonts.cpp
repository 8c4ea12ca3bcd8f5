/*
 * Loads ffd font descriptors, turns custom font tags into host fonts, and lays out and draws text
 * as textured quads. The kit holds a descriptor as an opaque pointer to an entry of the shared
 * font cache; a successful load adds a count that SI_ReleaseFontDescriptor gives back. Text needs
 * a fixed order of calls: create a list, create buffers in it, add characters, build, render, and
 * delete the list, which destroys its buffers too. Building feeds the vertices to the renderer's
 * vertex caches when the buffer has some; otherwise rendering draws straight from the buffer's
 * memory.
 */
#include "tove/lib/tove_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tove/chunk/chunk_reader.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_si_rendering.h"
#include "tove/lib/tove_system_interface.h"
#include "tove/lib/wisp_string.h"

namespace tove {

namespace {

// A character is one quad drawn as two separate triangles.
constexpr u32 kFontVerticesPerCharacter = 6;
// Four f32 values per vertex, x, y, u and v, matching VERTEX_XY32UV32.
constexpr u32 kFontVertexBytes = 16;

// An ffd file in memory as one chunk: every read is checked against the
// bytes left, and a short read marks the stream cut.
class FontFileReader : public ToveWisp::ChunkReader {
 public:
  // The reader keeps a pointer into the caller's memory, which has to outlive it.
  FontFileReader(const u8* data, u32 size) {
    mp_Cursor = const_cast<u8*>(data);
    mu32_Remaining = size;
  }
  // There is no further chunk to fetch, so a refill leaves nothing to read.
  void Refill() override { mu32_Remaining = 0; }

  // On a short read the target keeps its old value and the reader stays cut, so every later read
  // fails too. A caller can therefore make several reads and check the last.
  template <class T>
  bool b_Read(T* value) {
    if (mb_Cut || GetBytesLeft() < sizeof(T)) return Cut();
    u32_ReadData(value, sizeof(T));
    return true;
  }
  bool b_Skip(u32 length) {
    if (mb_Cut || GetBytesLeft() < length) return Cut();
    if (length != 0) u32_Skip(length);
    return true;
  }
  bool b_ReadBytes(u8* target, u32 length) {
    if (mb_Cut || GetBytesLeft() < length) return Cut();
    if (length != 0) u32_ReadData(target, length);
    return true;
  }
  // A string ending with a 0 byte within the file.
  bool b_ReadString(String& text) {
    // The terminator is searched for before anything is consumed. With "abc" and its 0 byte, n
    // stops at 3 and 4 bytes are skipped; if no 0 byte is found, n reaches the bytes left and the
    // stream is cut.
    const u8* start = GetCursor();
    const u32 left = GetBytesLeft();
    u32 n = 0;
    while (n < left && start[n] != 0) ++n;
    if (mb_Cut || n == left) return Cut();
    text.Assign(reinterpret_cast<const char*>(start), n);
    return b_Skip(n + 1);
  }

 private:
  bool Cut() {
    mb_Cut = true;
    return false;
  }
  bool mb_Cut = false;
};

// An 8-bit id stored by the player's ResolveFileId.
class FontIdHolder : public StringReceiver {
 public:
  // A null text is kept apart from an empty one: Get returns null after a null Set or before any
  // Set, but "" after an empty text.
  void Set(const char* text) override {
    mb_Set = text != nullptr;
    m_Text = String(text != nullptr ? text : "");
  }
  const char* Get() const override { return mb_Set ? m_Text.c_str() : nullptr; }

 private:
  String m_Text;
  bool mb_Set = false;
};

// The cache entry's release callback: the StubPtr takes the descriptor over and destroys it on
// leaving the scope.
void FontReleaseDescriptor(void* descriptor) {
  StubPtr<FontDescriptor> freed(static_cast<FontDescriptor*>(descriptor));
}

// A resolver that reports success without storing an id is turned into -5, so after a success
// id.Get() is not null.
Result FontResolve(PlayerPrivate& player, Player::FileType type, const char* name, FontIdHolder& id) {
  const Result resolved = player.mp_Owner->ResolveFileId(type, name, &id);
  if (resolved.IsSuccess() && id.Get() == nullptr) return -5;
  return resolved;
}

TextList* FontListOf(void* list) { return static_cast<TextList*>(list); }

}  // namespace

// ---- Descriptors ----

FontDescriptor::~FontDescriptor() {
  // Gives back the count that Load took on each texture. This also covers a Load that failed
  // halfway, since textures are recorded one by one as they are acquired.
  for (TextureCache::Entry* texture : m_Textures) texture->mp_Cache->Release(texture);
}

// Reads, in file order, the version, design size, texture count and glyph count, an extra block
// (version 2 up), the font tag (version 3 up), the texture names and the glyph records. A failure
// can leave the object partly filled, so the caller has to discard it.
Result FontDescriptor::Load(PlayerPrivate& player, const String& fileId) {
  m_FileId = fileId;
  if (fileId.GetLength() == 0) return -23;
  FileBufferHolder file;
  const Result read = player.ReadFile(fileId.c_str(), file);
  if (!read.IsSuccess()) return read;
  if (!file || file->p_GetData() == nullptr || file->u32_GetSize() == 0) {
    TOVE_INTERNAL_ERROR("buffer->GetPtr() != 0 && buffer ->GetSize() != 0");
    return -24;
  }
  FontFileReader reader(file->p_GetData(), file->u32_GetSize());
  if (file->u32_GetSize() <= 7) {
    Log(LogLevel::ERROR, "Could not read the font file descriptor header of %s\n", fileId.c_str());
    return -24;
  }
  // The size check above guarantees this byte, so its result needs no test.
  reader.b_Read(&mu8_Version);
  if (mu8_Version < 1 || mu8_Version > 5) {
    Log(LogLevel::ERROR, "The version (%u) of font file descriptor %s is not supported\n", mu8_Version, fileId.c_str());
    return -25;
  }
  reader.b_Read(&mu16_DesignSize);
  reader.b_Read(&mu8_TextureCount);
  // A cut reader stays cut, so this one test also covers the two reads before it.
  if (!reader.b_Read(&mu16_GlyphCount)) return -24;
  // A design size of 0 would make the scale infinite.
  if (mu16_DesignSize == 0) return -24;
  // The extra block starts with its own length and is skipped unread.
  if (mu8_Version >= 2) {
    u16 extra = 0;
    if (!reader.b_Read(&extra) || !reader.b_Skip(extra)) return -24;
  }
  if (mu8_Version >= 3) {
    u32 length = 0;
    // The length is compared with the bytes left before the resize, so a corrupt length cannot
    // cause a huge allocation.
    if (!reader.b_Read(&length) || length > reader.GetBytesLeft()) return -24;
    m_FontTag.resize(length);
    if (!reader.b_ReadBytes(m_FontTag.data(), length)) return -24;
  }
  if (mu8_TextureCount == 0) return -1;
  for (u32 i = 0; i < mu8_TextureCount; ++i) {
    String name;
    if (!reader.b_ReadString(name)) return -24;
    FontIdHolder id;
    // The name in the file is first resolved by the player; the resulting id, not the name, is the
    // key for the shared texture.
    const Result resolved = FontResolve(player, Player::FILE_TEXTURE, name.c_str(), id);
    if (!resolved.IsSuccess()) return resolved;
    TextureCache::Handle texture;
    SharedResources* resources = SharedResources::p_Get();
    const Result loaded = resources != nullptr ? resources->AcquireTexture(String(id.Get()), texture) : Result(-1);
    if (!loaded.IsSuccess()) return loaded;
    // m_Textures holds plain entry pointers, so each one needs a count of its own that outlasts
    // the local handle. The destructor gives it back.
    texture.p_Get()->mi32_Count.fetch_add(1);
    m_Textures.push_back(texture.p_Get());
  }
  // The whole glyph table must fit in the bytes left before memory is reserved for it.
  if (static_cast<u64>(mu16_GlyphCount) * kGlyphRecordBytes > reader.GetBytesLeft()) return -24;
  m_Glyphs.reserve(mu16_GlyphCount);
  for (u32 i = 0; i < mu16_GlyphCount; ++i) {
    FontGlyph glyph{};
    u16 x = 0;
    u16 y = 0;
    if (!reader.b_Read(&glyph.u16_Code) || !reader.b_Read(&glyph.u8_Texture) || !reader.b_Read(&glyph.f32_UA) ||
        !reader.b_Read(&glyph.f32_VA) || !reader.b_Read(&glyph.f32_UB) || !reader.b_Read(&glyph.f32_VB) ||
        !reader.b_Read(&x) || !reader.b_Read(&y) || !reader.b_Read(&glyph.i16_Width) ||
        !reader.b_Read(&glyph.i16_Height))
      return -24;
    // p_FindGlyph searches by halves and needs ascending codes. From version 4 the file must
    // already be in order, equal neighbours being accepted; older files are sorted after the loop.
    if (mu8_Version >= 4 && !m_Glyphs.empty() && glyph.u16_Code < m_Glyphs.back().u16_Code) return -24;
    // Checking the texture index here lets p_GetTexture succeed for every stored glyph. Negative
    // sizes would turn the quads inside out.
    if (glyph.u8_Texture >= mu8_TextureCount || glyph.i16_Width < 0 || glyph.i16_Height < 0) return -24;
    // The stored position is unsigned and biased by 2: a stored 0 becomes -2 and a stored 5
    // becomes 3.
    glyph.i16_X = static_cast<i16>(x - 2);
    glyph.i16_Y = static_cast<i16>(y - 2);
    m_Glyphs.push_back(glyph);
  }
  if (mu8_Version < 4)
    std::sort(m_Glyphs.begin(), m_Glyphs.end(),
              [](const FontGlyph& a, const FontGlyph& b) { return a.u16_Code < b.u16_Code; });
  return 0;
}

// Finds the first glyph whose code is not below the wanted one, then checks for equality. With
// codes 65 and 67, a search for 66 lands on 67 and returns null.
const FontGlyph* FontDescriptor::p_FindGlyph(u16 code) const {
  const auto found = std::lower_bound(m_Glyphs.begin(), m_Glyphs.end(), code,
                                      [](const FontGlyph& glyph, u16 value) { return glyph.u16_Code < value; });
  return found != m_Glyphs.end() && found->u16_Code == code ? &*found : nullptr;
}

Texture* FontDescriptor::p_GetTexture(u32 index) const {
  if (index >= m_Textures.size()) {
    TOVE_INTERNAL_ERROR("textureIndex < m_textureCount");
    return nullptr;
  }
  return m_Textures[index]->m_Payload.p_Object;
}

// Returns null with length 0 when the file carried no tag, as with versions 1 and 2. The bytes
// stay owned by the descriptor.
const u8* FontDescriptor::p_GetFontTag(u32* length) const {
  if (length != nullptr) *length = static_cast<u32>(m_FontTag.size());
  return m_FontTag.empty() ? nullptr : m_FontTag.data();
}

// The kit's pointer is a cache entry, not a FontDescriptor; casting it directly to the latter
// would read the wrong object.
FontDescriptor* p_DescriptorOf(const void* sharedDescriptor) {
  if (sharedDescriptor == nullptr) return nullptr;
  return static_cast<FontDescriptor*>(static_cast<const FontCache::Entry*>(sharedDescriptor)->m_Payload.p_Descriptor);
}

// Returns a cache entry holding one count for the caller, or null after any failure. The cache key
// is the resolved id, so different names that resolve to the same id share a key.
void* SI_LoadFontDescriptor(flkit::SIContext* context, const char* name) {
  if (name == nullptr) {
    TOVE_INTERNAL_ERROR("ffdFileName != 0");
    return nullptr;
  }
  PlayerPrivate* owner = p_PlayerOfContext(context);
  SharedResources* resources = SharedResources::p_Get();
  if (owner == nullptr || resources == nullptr) return nullptr;
  FontIdHolder id;
  const Result resolved = FontResolve(*owner, Player::FILE_FONT_DESCRIPTOR, name, id);
  if (!resolved.IsSuccess()) {
    Log(LogLevel::ERROR, "Failed to resolve file id for ffd file %s on player %s. Error: %s.\n", name,
        owner->pz_GetName(), resolved.GetDescription());
    return nullptr;
  }
  FontCache::Handle handle;
  // The callback fills an entry. The local StubPtr owns the descriptor until Load succeeds, so a
  // failed load destroys it; only then do the payload's pointer and its release function take
  // over.
  const Result loaded = resources->GetFonts().Acquire(String(id.Get()), handle, [&](FontCache::Entry& entry) {
    StubPtr<FontDescriptor> descriptor = MakeStub<FontDescriptor>(nullptr, TOVE_SOURCE_LOCATION);
    if (!descriptor) return Result(-2);
    const Result result = descriptor->Load(*owner, entry.m_Key);
    if (!result.IsSuccess()) return result;
    entry.m_Payload.p_Descriptor = descriptor.release();
    entry.m_Payload.pfn_Release = FontReleaseDescriptor;
    return Result(0);
  });
  if (!loaded.IsSuccess()) {
    Log(LogLevel::ERROR, "An error occurred while loading the ffd file %s on player %s. Error: %s.\n", name,
        owner->pz_GetName(), loaded.GetDescription());
    return nullptr;
  }
  // One count for the kit, given back through SI_ReleaseFontDescriptor.
  handle.p_Get()->mi32_Count.fetch_add(1);
  return handle.p_Get();
}

// A null descriptor gives null and length 0, so callers can read the length without checking
// first.
const u8* SI_GetFontTag(flkit::SIContext*, void* descriptor, u32* length) {
  const FontDescriptor* font = p_DescriptorOf(descriptor);
  if (font == nullptr) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  return font->p_GetFontTag(length);
}

void SI_ReleaseFontDescriptor(flkit::SIContext*, void* descriptor) {
  auto* entry = static_cast<FontCache::Entry*>(descriptor);
  if (entry != nullptr) entry->mp_Cache->Release(entry);
}

// ---- Text buffers ----

TextBuffer::TextBuffer(PlayerPrivate& player, const FontDescriptor& descriptor, u16 fontSize, const u8 colour[4],
                       u32 characterCount)
    : m_Player(player),
      m_Descriptor(descriptor),
      au8_Colour{colour[0], colour[1], colour[2], colour[3]},
      mf32_Scale(static_cast<f32>(fontSize) * 4.0f / static_cast<f32>(descriptor.mu16_DesignSize)),
      mu32_CharacterCount(characterCount),
      mu32_CacheSize(player.mu32_RenderingLimit / 3 * 3) {
  // The size is worked out in 64 bits at 6 * 16 = 96 bytes per character. If it does not fit in 32
  // bits, the character count becomes 0 and no memory is taken, so building writes nothing.
  const u64 vertexCount = static_cast<u64>(characterCount) * kFontVerticesPerCharacter;
  if (vertexCount * kFontVertexBytes > 0xFFFFFFFFu) {
    mu32_CharacterCount = 0;
    return;
  }
  const u32 vertices = static_cast<u32>(vertexCount);
  Renderer& renderer = *player.mp_Renderer;
  // The cache size is the rendering limit rounded down to whole triangles, so no triangle is split
  // between caches. A limit of 100 gives 99, and 40 characters (240 vertices) get caches of 99, 99
  // and 42. A size of 0 must be kept out, as the loop would never advance.
  if (player.IsVertexCacheEnabled() && vertices >= player.mu32_VertexCacheMinimum && mu32_CacheSize != 0) {
    for (u32 first = 0; first < vertices; first += mu32_CacheSize) {
      const u32 count = std::min(mu32_CacheSize, vertices - first);
      u32 size = 0;
      const u32 handle = renderer.CreateVertexCache(count, VERTEX_XY32UV32, &size);
      if (handle == 0)
        Log(LogLevel::ERROR, "Renderer::CreateVertexCache in TextBuffer failed for player %s.\n", player.pz_GetName());
      // A failed handle is stored as 0 to keep its place, because a cache's index decides which
      // vertices it holds. Feeding and deleting skip it.
      m_Caches.push_back(handle);
      mu32_CacheBytes += size;
    }
    // The player's running total; the destructor subtracts the same amount.
    player.mu32_VertexCacheBytes += mu32_CacheBytes;
  }
  // Needed with caches too: u32_Build writes the vertices here before feeding them.
  m_Vertices = StubBlock(vertices * kFontVertexBytes, 8, player.mp_Owner, TOVE_SOURCE_LOCATION);
}

TextBuffer::~TextBuffer() {
  for (u32 handle : m_Caches) {
    if (handle != 0) m_Player.mp_Renderer->DeleteVertexCache(handle);
  }
  m_Player.mu32_VertexCacheBytes -= mu32_CacheBytes;
}

// Characters are grouped by texture so that Render sets the texture once per group. One without a
// glyph goes under the null texture and still gets a quad. Add them all before building, since
// Render finds vertices by walking the groups in the order used by u32_Build.
void TextBuffer::AddCharacter(u16 code, f32 x, f32 y) {
  const FontGlyph* glyph = m_Descriptor.p_FindGlyph(code);
  Texture* texture = glyph != nullptr ? m_Descriptor.p_GetTexture(glyph->u8_Texture) : nullptr;
  m_Groups[texture].push_back({code, x, y});
}

// Writes one quad per character, group by group, optionally clipped to the left and right bounds,
// and returns the number of triangles.
u32 TextBuffer::u32_Build(i32 clipLeft, i32 clipRight, bool clip) {
  f32* out = static_cast<f32*>(m_Vertices.p_Get());
  u32 written = 0;
  // Clipping leaves a margin of 4 units on both sides.
  const f32 low = static_cast<f32>(clipLeft - 4);
  const f32 high = static_cast<f32>(clipRight + 4);
  for (const auto& [texture, characters] : m_Groups) {
    for (const Character& c : characters) {
      // Nothing is written past the buffer's own characters.
      if (out == nullptr || written >= mu32_CharacterCount) {
        if (out != nullptr) TOVE_INTERNAL_ERROR("(vertexIndex / ms_vertexCountPerCharacter) <= m_characterCount");
        break;
      }
      // Without a glyph these stay 0, giving a quad of no area that draws nothing but keeps later
      // characters at their expected offsets.
      f32 l = 0, t = 0, r = 0, b = 0, uA = 0, vA = 0, uB = 0, vB = 0;
      const FontGlyph* glyph = m_Descriptor.p_FindGlyph(c.u16_Code);
      if (glyph != nullptr) {
        // The scale is font size * 4 / design size. With 12 and 24 it is 2, so a character at x
        // 100 with glyph offset -2 and width 10 runs from l = 96 to r = 116.
        l = c.f32_X + glyph->i16_X * mf32_Scale;
        t = c.f32_Y + glyph->i16_Y * mf32_Scale;
        r = l + glyph->i16_Width * mf32_Scale;
        b = t + glyph->i16_Height * mf32_Scale;
        uA = glyph->f32_UA;
        vA = glyph->f32_VA;
        uB = glyph->f32_UB;
        vB = glyph->f32_VB;
      } else {
        Log(LogLevel::WARNING, "Missing glyph in font %s for character code %u for player %s.\n",
            m_Descriptor.m_FileId.c_str(), c.u16_Code, m_Player.pz_GetName());
      }
      // A glyph with uA above uB is stored turned: v, not u, then runs along the screen's x axis,
      // so horizontal clipping has to move v.
      const bool turned = uA > uB;
      if (clip && glyph != nullptr) {
        const f32 width = glyph->i16_Width * mf32_Scale;
        f32& start = turned ? vA : uA;
        f32& end = turned ? vB : uB;
        // Taken before either edge moves, so that clipping on both sides measures against the full
        // glyph.
        const f32 span = end - start;
        // Texture coordinates move in proportion to the part cut off. With l = 0, width 20, low =
        // 5, start 0.2 and span 0.4, start becomes 0.2 + 0.4 * 5 / 20 = 0.3. A glyph wholly
        // outside collapses to zero width at the bound, and the width test avoids dividing by 0.
        if (l < low) {
          if (width > 0) start += span * (low - l) / width;
          l = low;
          if (r < low) r = low;
        }
        if (r > high) {
          if (width > 0) end -= span * (r - high) / width;
          r = high;
          if (l > high) l = high;
        }
      }
      // Two triangles, top left and bottom right, sharing the diagonal from top right to bottom
      // left.
      const f32 quad[6][4] = {
          {l, t, uA, vA}, {r, t, uB, vA}, {l, b, uA, vB}, {r, t, uB, vA}, {r, b, uB, vB}, {l, b, uA, vB},
      };
      f32* v = out + written * kFontVerticesPerCharacter * 4;
      std::memcpy(v, quad, sizeof(quad));
      if (turned) {
        // Turned in its texture: the corners swap their coordinates.
        v[1 * 4 + 2] = uA, v[1 * 4 + 3] = vB;
        v[3 * 4 + 2] = uA, v[3 * 4 + 3] = vB;
        v[2 * 4 + 2] = uB, v[2 * 4 + 3] = vA;
        v[5 * 4 + 2] = uB, v[5 * 4 + 3] = vA;
      }
      ++written;
    }
  }
  const u32 vertices = written * kFontVerticesPerCharacter;
  if (!m_Caches.empty() && out != nullptr) {
    Renderer& renderer = *m_Player.mp_Renderer;
    // Cuts the vertices at the same steps the constructor used for creating the caches. Each slice
    // starts at vertex 0 of its cache, and caches beyond the written vertices are not fed.
    for (u32 i = 0, first = 0; i < m_Caches.size() && first < vertices; ++i, first += mu32_CacheSize) {
      const u32 count = std::min(mu32_CacheSize, vertices - first);
      if (m_Caches[i] != 0) renderer.FeedVertexCache(m_Caches[i], out + first * 4, 0, count, VERTEX_XY32UV32);
    }
    // The caches now hold the vertices, so the memory is dropped. With caches, building is
    // therefore a single step that cannot be repeated.
    m_Vertices = StubBlock();
  }
  return vertices / 3;
}

// Draws the groups in map order, keeping a running position in the caches or in the vertex memory
// that must match what u32_Build wrote.
void TextBuffer::Render(flkit::KitPlayer* kitPlayer) {
  flkit::Kit* kit = flkit::p_GetKit();
  Renderer& renderer = *m_Player.mp_Renderer;
  u32 cache = 0;
  u32 first = 0;   // within the current cache
  u32 offset = 0;  // within the vertex memory
  for (const auto& [texture, characters] : m_Groups) {
    // Colour and texture are handed over first and then applied together, before the group's
    // vertices are drawn.
    if (kit != nullptr) {
      kit->SetTextColour(kitPlayer, au8_Colour);
      kit->SetTextTexture(kitPlayer, texture);
      kit->ApplyTextState(kitPlayer);
    }
    u32 count = static_cast<u32>(characters.size()) * kFontVerticesPerCharacter;
    if (!m_Caches.empty()) {
      // A group may cross caches. With a cache size of 99 and two groups of 60 vertices, the
      // second draws 39 from the first cache and 21 from the next.
      while (count > 0) {
        if (cache >= m_Caches.size()) {
          TOVE_INTERNAL_ERROR("clientVertexCache != m_clientVertexCaches.End()");
          break;
        }
        const u32 slice = std::min(count, mu32_CacheSize - first);
        if (!renderer.RenderVertexCache(m_Caches[cache], first, slice, VERTEX_XY32UV32, 0).IsSuccess())
          Log(LogLevel::ERROR, "Renderer::RenderVertexCache in TextBuffer failed for player %s.\n",
              m_Player.pz_GetName());
        // The position advances even when drawing failed, so the following groups still find their
        // own vertices.
        count -= slice;
        first += slice;
        if (first == mu32_CacheSize) {
          ++cache;
          first = 0;
        }
      }
    } else if (m_Vertices.p_Get() == nullptr) {
      TOVE_INTERNAL_ERROR("internalVertexCache != 0");
    } else {
      // The offset counts vertices, so it is multiplied by the vertex size to get bytes.
      const u8* vertices = static_cast<const u8*>(m_Vertices.p_Get()) + offset * kFontVertexBytes;
      if (!renderer.RenderDirect(vertices, count, VERTEX_XY32UV32, 0).IsSuccess())
        Log(LogLevel::ERROR, "Renderer::RenderDirect in TextBuffer failed for player %s.\n", m_Player.pz_GetName());
      offset += count;
    }
  }
}

// ---- Font tags ----

namespace {

constexpr const char* kFontLanguageHint =
    "You might need to set the proper language using the Player::SetLanguage function before loading your movie or "
    "there might be an error in your tovestation.cfg config file.\n";

// Reads the fixed start of a font tag and leaves the rest alone. The name length is one byte, so
// ac_Name has to hold up to 255 characters and the final 0. On false the definition may be partly
// filled.
bool FontParseDefinition(FontFileReader& reader, u16 tag, flkit::FontDefinition* font) {
  u8 nameLength = 0;
  if (!reader.b_Read(&font->u16_Id) || !reader.b_Read(&font->u8_Flags) || !reader.b_Read(&font->u8_Language) ||
      !reader.b_Read(&nameLength) || !reader.b_ReadBytes(reinterpret_cast<u8*>(font->ac_Name), nameLength) ||
      !reader.b_Read(&font->u16_GlyphCount))
    return false;
  font->ac_Name[nameLength] = 0;
  // A language of 0 is replaced by 1.
  if (font->u8_Language == 0) font->u8_Language = 1;
  font->u16_Tag = tag;
  return true;
}

// Compares without regard to case for the letters A to Z, independent of the locale: "EN" equals
// "en", while other bytes must match exactly.
bool FontSameLanguage(const String& a, const String& b) {
  if (a.GetLength() != b.GetLength()) return false;
  for (u32 i = 0; i < a.GetLength(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A font from an ffd file: its definition from the descriptor's font tag
// (under the custom tag's id, with the style of tag 251 when given), then
// the descriptor for a font character that has none.
void FontAcquire(flkit::SIContext* context, const char* ffd, u16 id, const String* name, u8 style,
                 flkit::FontHost& host) {
  // The load leaves one count in hand, and each way out below either passes it to the host or
  // releases it.
  void* descriptor = SI_LoadFontDescriptor(context, ffd);
  if (descriptor == nullptr) return;
  u32 length = 0;
  const u8* tag = SI_GetFontTag(context, descriptor, &length);
  flkit::FontDefinition font;
  FontFileReader reader(tag, length);
  if (tag == nullptr || !FontParseDefinition(reader, 75, &font)) {
    LogKitAdvice(context, 2,
                 "Could not acquire font tag from ffd file (%s).  The version of your ffd file probably does not "
                 "match the version of your kel file.  You should re-export your kel file.\n",
                 ffd);
    SI_ReleaseFontDescriptor(context, descriptor);
    return;
  }
  // The id inside the ffd file's tag gives way to the custom tag's id, which is also the one the
  // host is asked about below.
  font.u16_Id = id;
  if (name != nullptr) {
    ToveWisp::u32_StrCopy(font.ac_Name, name->c_str(), sizeof(font.ac_Name));
    // The style replaces the two lowest flag bits and keeps the others: flags 0x0D with style 2
    // become 0x0E.
    font.u8_Flags = static_cast<u8>((font.u8_Flags & ~3u) | style);
  }
  host.DefineFont(font);
  // The host is asked again because defining the font may not have registered it, or it may
  // already have a descriptor. When it takes this one, the count goes with it.
  if (host.b_HasFont(id) && host.p_GetDescriptor(id) == nullptr) {
    host.SetDescriptor(id, descriptor);
  } else {
    SI_ReleaseFontDescriptor(context, descriptor);
  }
}

}  // namespace

bool b_ParseFontDefinition(u16 tag, const u8* body, u32 length, flkit::FontDefinition* font) {
  if (body == nullptr || font == nullptr) return false;
  FontFileReader reader(body, length);
  return FontParseDefinition(reader, tag, font);
}

// True means the tag was dealt with, even if its font could not be loaded; false means another
// tag, a null body or a body cut short. All three handled tags start with the font id and an ffd
// name.
bool b_HandleFontTag(flkit::KitPlayer* player, u16 tag, const u8* body, u32 length, flkit::FontHost& host) {
  if (body == nullptr) return false;
  flkit::SIContext* context = p_ContextOfKitPlayer(player);
  PlayerPrivate* owner = p_PlayerOfContext(context);
  FontFileReader reader(body, length);
  u16 id = 0;
  String ffd;
  if (!reader.b_Read(&id) || !reader.b_ReadString(ffd)) return false;
  // Tag 253 names a single ffd file. An unknown font is defined from it; a font already defined
  // without a descriptor just has one attached.
  if (tag == 253) {
    if (!host.b_HasFont(id)) {
      FontAcquire(context, ffd.c_str(), id, nullptr, 0, host);
    } else if (host.p_GetDescriptor(id) == nullptr) {
      void* descriptor = SI_LoadFontDescriptor(context, ffd.c_str());
      if (descriptor != nullptr) host.SetDescriptor(id, descriptor);
      LogKitAdvice(context, 5,
                   "You are using an old version of a kel file to load the ffd file (%s) which is probably an old "
                   "version too.  You should probably re-export it as it will improve memory performances.\n",
                   ffd.c_str());
    }
    return true;
  }
  if (tag != 251 && tag != 252) return false;
  // The font is already complete, so the rest of the tag is not read.
  if (host.b_HasFont(id) && host.p_GetDescriptor(id) != nullptr) return true;
  String name;
  u8 style = 0;
  if (tag == 251) {
    // The two top bits become the style: 0x80 gives 1, 0x40 gives 2 and 0xC0 gives 3.
    u8 bits = 0;
    if (!reader.b_ReadString(name) || !reader.b_Read(&bits)) return false;
    // Bold, then italic, from the byte's top bit down.
    style = static_cast<u8>(((bits >> 7) & 1) | (((bits >> 6) & 1) << 1));
  }
  // The number of language and file name pairs that follow.
  u16 count = 0;
  if (!reader.b_Read(&count)) return false;
  const String* fontName = tag == 251 ? &name : nullptr;
  const String language = owner != nullptr ? owner->m_Language : String();
  if (language.GetLength() != 0) {
    // With a language set, this table decides and the tag's leading ffd name is not used. The
    // first matching pair wins and the rest stay unread.
    for (u32 i = 0; i < count; ++i) {
      String entry;
      String file;
      if (!reader.b_ReadString(entry) || !reader.b_ReadString(file)) return false;
      if (FontSameLanguage(entry, language)) {
        FontAcquire(context, file.c_str(), id, fontName, style, host);
        return true;
      }
    }
    LogKitAdvice(context, 2, "Could not find appropriate ffd file for language '%s'.\n", language.c_str());
  } else if (ffd.GetLength() != 0) {
    // Without a language, the tag's leading ffd name serves as the default.
    FontAcquire(context, ffd.c_str(), id, fontName, style, host);
    return true;
  } else {
    SI_LogAdvice(context, "Set language was not called and no default language was found.\n", 0, 2);
  }
  // Reached when no pair matched the language, or when there was neither a language nor a default
  // file.
  SI_LogAdvice(context, kFontLanguageHint, 0, 2);
  return true;
}

// ---- The entries ----

void* SI_CreateTextList(flkit::SIContext* context) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return nullptr;
  // Ownership passes to the kit, which returns the list through SI_DeleteObject.
  return MakeStub<TextList>(owner->mp_Owner, TOVE_SOURCE_LOCATION, TextList{owner, {}}).release();
}

// The list records the buffer and destroys it later, so the kit must not free the returned pointer
// itself. No count is taken on the descriptor here.
void* SI_CreateTextBuffer(flkit::SIContext*, void* textList, void* descriptor, u16 fontSize, u8 red, u8 green, u8 blue,
                          u8 alpha, u32 characterCount) {
  const FontDescriptor* font = p_DescriptorOf(descriptor);
  TextList* list = FontListOf(textList);
  if (font == nullptr) {
    TOVE_INTERNAL_ERROR("ffd != 0");
    return nullptr;
  }
  if (list == nullptr) return nullptr;
  const u8 colour[4] = {red, green, blue, alpha};
  StubPtr<TextBuffer> buffer = MakeStub<TextBuffer>(list->p_Player->mp_Owner, TOVE_SOURCE_LOCATION, *list->p_Player,
                                                    *font, fontSize, colour, characterCount);
  if (!buffer) return nullptr;
  list->m_Buffers.push_back(buffer.get());
  return buffer.release();
}

// Glyph codes are 16 bits wide, so just the low 16 bits of the code are used.
void SI_AddCharacter(flkit::SIContext*, void* textBuffer, u32 code, f32 x, f32 y) {
  auto* buffer = static_cast<TextBuffer*>(textBuffer);
  if (buffer != nullptr) buffer->AddCharacter(static_cast<u16>(code), x, y);
}

u32 SI_BuildTextBuffer(flkit::SIContext*, void* textBuffer, i32 clipLeft, i32 clipRight, bool clip) {
  auto* buffer = static_cast<TextBuffer*>(textBuffer);
  return buffer != nullptr ? buffer->u32_Build(clipLeft, clipRight, clip) : 0;
}

void SI_RenderTextList(flkit::SIContext* context, void* textList) {
  TextList* list = FontListOf(textList);
  // Runs before the text and even when the list is null.
  SI_RenderBitmapList(context);
  if (list == nullptr) return;
  flkit::KitPlayer* kitPlayer = context != nullptr ? context->p_Player : nullptr;
  for (TextBuffer* buffer : list->m_Buffers) buffer->Render(kitPlayer);
}

// Each buffer is destroyed before the list itself. Their destructors use the player's renderer and
// byte total, so the player must still exist.
void SI_DeleteObject(flkit::SIContext*, void* textList) {
  StubPtr<TextList> list(FontListOf(textList));
  if (!list) return;
  for (TextBuffer* buffer : list->m_Buffers) StubPtr<TextBuffer> freed(buffer);
}

// Device text has no metrics here: the outputs that are given are set to 0 and a warning is
// logged.
void SI_GetDeviceFontMetrics(flkit::SIContext*, void*, u16* ascent, u16* descent, u16* leading) {
  Log(LogLevel::WARNING, "Trying to retrieve font metric data for device text. Please contact the Tove team.\n");
  if (ascent != nullptr) *ascent = 0;
  if (descent != nullptr) *descent = 0;
  if (leading != nullptr) *leading = 0;
}

namespace {
// This and the next three adapt functions that take a context to table entries that pass the kit
// player.
void* FontLoadEntry(flkit::KitPlayer* player, const char* name) {
  return SI_LoadFontDescriptor(p_ContextOfKitPlayer(player), name);
}
const u8* FontTagEntry(flkit::KitPlayer* player, void* descriptor, u32* length) {
  return SI_GetFontTag(p_ContextOfKitPlayer(player), descriptor, length);
}
void FontReleaseEntry(flkit::KitPlayer* player, void* descriptor) {
  SI_ReleaseFontDescriptor(p_ContextOfKitPlayer(player), descriptor);
}
void FontMetricsEntry(flkit::KitPlayer* player, void* font, u16* ascent, u16* descent, u16* leading) {
  SI_GetDeviceFontMetrics(p_ContextOfKitPlayer(player), font, ascent, descent, leading);
}
}  // namespace

// Entries whose table signature takes the kit player go through the adapters; those that take a
// context are stored directly.
void FillFontEntries(flkit::SystemInterface& t) {
  t.SI_LoadFontDescriptor = FontLoadEntry;
  t.SI_GetFontTag = FontTagEntry;
  t.SI_ReleaseFontDescriptor = FontReleaseEntry;
  t.SI_CreateTextList = SI_CreateTextList;
  t.SI_CreateTextBuffer = SI_CreateTextBuffer;
  t.SI_AddCharacter = SI_AddCharacter;
  t.SI_BuildTextBuffer = SI_BuildTextBuffer;
  t.SI_RenderTextList = SI_RenderTextList;
  t.SI_DeleteObject = SI_DeleteObject;
  t.SI_GetDeviceFontMetrics = FontMetricsEntry;
}

}  // namespace tove
