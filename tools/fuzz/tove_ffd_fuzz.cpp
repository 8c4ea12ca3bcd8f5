// libFuzzer target: a font file descriptor loaded through a player's
// factory. The input is the ffd file the factory's reader hands out; a
// descriptor that loads has its glyphs sorted, its offsets and sizes within
// the file's bounds, and one texture a texture index names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flkit/scripted_kit.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_fonts.h"
#include "tove/lib/tove_player_private.h"

namespace {

// Plays the host for the font loader: the test entry stores the input in these two globals, the
// factory hands out readers that serve it back as the file, and the loaded descriptor is then
// checked. The initializer installs the hooks and the factory before the first input starts the
// engine. A refused load just ends the run, while a broken rule in a loaded descriptor traps.
const uint8_t* g_toveFfdData = nullptr;
u32 g_toveFfdSize = 0;

void* ToveFfdAllocate(u32 size, u32 alignment, tove::Player*, const tove::SourceLocation&) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up and
  // one more unit is added: 20 bytes at alignment 16 become 32 + 16 = 48, and 0 bytes still get
  // 16.
  const size_t align = alignment < 16 ? 16 : alignment;
  return std::aligned_alloc(align, (size + align - 1) / align * align + align);
}
void ToveFfdFree(void* pointer) { std::free(pointer); }
void ToveFfdQuietLog(u32, const char*) {}
u32 ToveFfdAssert(const char*, const char*, const char*, u32) { return 0; }

class ToveFfdReader : public tove::FileReader {
 public:
  tove::Result Open(const char*) override { return 0; }
  tove::Result Read(void* buffer, u32 size, u32* read) override {
    const u32 n = size < g_toveFfdSize ? size : g_toveFfdSize;
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(buffer, g_toveFfdData, n);
    *read = n;
    return 0;
  }
  tove::Result GetFileSize(u32* size) override {
    *size = g_toveFfdSize;
    return 0;
  }
};

class ToveFfdTexture : public tove::Texture {
 public:
  // Failing on one fixed name lets an input reach both outcomes of a texture load.
  tove::Result Load(const char* fileId) override { return std::strcmp(fileId, "bad") == 0 ? -1 : 0; }
};

class ToveFfdFactory : public tove::Factory {
 public:
  tove::FileReader* CreateFileReader() override { return new ToveFfdReader(); }
  void ReleaseFileReader(tove::FileReader* reader) override { delete reader; }
  tove::Texture* CreateTexture() override { return new ToveFfdTexture(); }
  void ReleaseTexture(tove::Texture* texture) override { delete texture; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static ToveFfdFactory factory;
  tove::Engine::SetMemAllocFunctions(ToveFfdAllocate, ToveFfdFree);
  tove::Engine::SetAssertHook(ToveFfdAssert);
  tove::Engine::SetLogHook(ToveFfdQuietLog);
  tove::Engine::SetFactory(&factory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built before the engine starts and, like the engine, kept for later inputs.
  static flkittest::ScriptedKit kit;
  static const bool started = tove::Engine::Start().IsSuccess();
  if (!started) __builtin_trap();
  g_toveFfdData = data;
  g_toveFfdSize = static_cast<u32>(size);
  tove::Player player;
  tove::StubPtr<tove::FontDescriptor> font = tove::MakeStub<tove::FontDescriptor>(nullptr, TOVE_SOURCE_LOCATION);
  const tove::Result loaded = font->Load(*player.p_GetPrivate(), tove::String("font"));
  if (loaded.IsSuccess()) {
    if (font->m_Glyphs.size() != font->mu16_GlyphCount || font->m_Textures.size() != font->mu8_TextureCount ||
        font->mu16_DesignSize == 0)
      __builtin_trap();
    for (size_t i = 0; i < font->m_Glyphs.size(); ++i) {
      const tove::FontGlyph& glyph = font->m_Glyphs[i];
      if (glyph.u8_Texture >= font->mu8_TextureCount || glyph.i16_Width < 0 || glyph.i16_Height < 0) __builtin_trap();
      // Equal neighbours pass: codes 65, 65, 66 are in order, while 66, 65 trap.
      if (i > 0 && glyph.u16_Code < font->m_Glyphs[i - 1].u16_Code) __builtin_trap();
      if (font->p_FindGlyph(glyph.u16_Code) == nullptr) __builtin_trap();
    }
    u32 tagLength = 0;
    font->p_GetFontTag(&tagLength);
    if (tagLength > size) __builtin_trap();
  }
  return 0;
}
