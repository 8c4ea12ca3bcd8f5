// Readers of the stored texture, texture-data and font entries. Stored data
// is outside input: every field is read inside the entry's bytes, counts and
// sizes are checked before anything is allocated, and a refused entry is
// reported with its key and the fault.

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_stream.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Little-endian reads inside [cursor, end); the first fault is reported
// (naming the entry's kind, its key and the field) and kept.
class TexReader {
 public:
  // The reader keeps pointers into the entry and copies nothing, so the bytes must outlive it.
  // Callers pass size 0 with null data, which makes the first read fail.
  TexReader(const u8* cursor, u32 size, const char* entry, u32 key)
      : mpu8_Cursor(cursor), mpu8_End(cursor + size), mpz_Entry(entry), mu32_Key(key) {}

  u32 u32_Read(const char* field) { return static_cast<u32>(u64_Read(4, field)); }
  u16 u16_Read(const char* field) { return static_cast<u16>(u64_Read(2, field)); }
  u8 u8_Read(const char* field) { return static_cast<u8>(u64_Read(1, field)); }
  f32 f32_Read(const char* field) {
    const u32 bits = u32_Read(field);
    f32 value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  // The size is 64 bits wide so that a stored count times 4 cannot wrap before it is checked. The
  // result points into the entry itself.
  const u8* pu8_Take(u64 bytes, const char* field) {
    if (!b_Has(bytes)) return Fail(field, "runs past the end of the entry"), nullptr;
    const u8* at = mpu8_Cursor;
    mpu8_Cursor += bytes;
    return at;
  }
  // After a fault this is false even for 0 bytes, so later reads return 0 without moving. Callers
  // can therefore read a run of fields and test b_Failed once.
  bool b_Has(u64 bytes) const { return !mb_Failed && bytes <= u64_Left(); }
  u64 u64_Left() const { return static_cast<u64>(mpu8_End - mpu8_Cursor); }
  void Fail(const char* field, const char* fault) {
    if (mb_Failed) return;
    mb_Failed = true;
    CFG_Report("[K3D]ERR0120: %s entry %08X: %s %s\n", mpz_Entry, mu32_Key, field, fault);
  }
  bool b_Failed() const { return mb_Failed; }
  const u8* pu8_Cursor() const { return mpu8_Cursor; }
  const u8* pu8_End() const { return mpu8_End; }

 private:
  u64 u64_Read(u32 bytes, const char* field) {
    if (!b_Has(bytes)) return Fail(field, "is cut short"), 0u;
    u64 value = 0;
    for (u32 i = 0; i < bytes; ++i) value |= static_cast<u64>(mpu8_Cursor[i]) << (8 * i);
    mpu8_Cursor += bytes;
    return value;
  }

  const u8* mpu8_Cursor;
  const u8* mpu8_End;
  const char* mpz_Entry;
  u32 mu32_Key;
  bool mb_Failed = false;
};

// The bits that say what kind of texture it is; loading strips them and lets SetType put back the
// one that wins.
constexpr u32 kTexTypeBits = K3D_kTexFlag_DataLoaded | K3D_kTexFlag_Empty | K3D_kTexFlag_Procedural;
// Room for the longest glyph record. Fonts below version 3 fill the first four floats and leave
// the others at 0.
constexpr u32 kFontGlyphFloats = 8;

// The texture descriptor of stored data of version v (full form).
void LoadDesc(TexReader& r, K3D_texture& t, u32 v) {
  t.mu16_Width = r.u16_Read("width");
  t.mu16_Height = r.u16_Read("height");
  // A cube may be stored as six faces stacked in one column: 128 by 768 becomes 128 by 128 per
  // face.
  if ((t.mu32_Flags & K3D_kTexFlag_CubeOrTarget) && t.mu16_Height == 6u * t.mu16_Width) t.mu16_Height = t.mu16_Width;
  const u8 format = r.u8_Read("format");
  // Below version 6 the byte is present but not used, so it is read to keep the position and
  // format 0 is taken.
  t.mu8_Format = v >= 6 ? format : u8{0};
  if (t.mu8_Format > 27) r.Fail("format", "is not an engine format");
  t.mu8_BudgetClass = r.u8_Read("budget class");
  if (v < 5) {
    // These bits have to be in the flags before the clamp flags are turned into address modes
    // below.
    t.mu32_Flags |= static_cast<u32>(r.u16_Read("option bits")) << 8;
  } else if (v == 5) {
    r.u16_Read("reserved word");
  } else {
    r.u8_Read("reserved byte");
    if (v < 9) r.u8_Read("reserved byte");
  }
  if (v >= 8) {
    t.mu8_AddressU = r.u8_Read("address U");
    t.mu8_AddressV = r.u8_Read("address V");
    if (v == 8) {
      r.u8_Read("reserved byte");
      r.u8_Read("reserved byte");
    }
  } else {
    // Entries below version 8 store no address modes; a clamp flag gives 0, its absence 1.
    t.mu8_AddressU = (t.mu32_Flags & K3D_kTexFlag_ClampU) ? 0 : 1;
    t.mu8_AddressV = (t.mu32_Flags & K3D_kTexFlag_ClampV) ? 0 : 1;
  }
  t.mu32_FontKey = r.u32_Read("font key");
  if (v < 2) return;
  const u32 word = r.u32_Read("mip fade colour");
  // The same word changed its meaning: from version 5 it is the colour, before that the number of
  // words in a list to pass over.
  if (v >= 5) {
    t.mu32_MipFadeColor = word;
  } else if (r.pu8_Take(static_cast<u64>(word) * 4, "old word list") == nullptr) {
    return;
  }
  if (v >= 9) t.mu16_MaxMipLevels = r.u16_Read("maximum mip levels");
  if (v >= 10) t.mu8_MipFade = r.u8_Read("mip fade flag");
  if (v >= 11) t.mi16_MipBias = K3D_texture::i16_ConvertMipBias(r.f32_Read("mip bias"));
}

// The skip form of old data: read and dropped.
void SkipDesc(TexReader& r, u32 v) {
  // Must consume exactly the bytes LoadDesc takes for versions below 5: 12 bytes, then from
  // version 2 a count and its list. Otherwise the fields after it are read from the wrong place.
  r.u16_Read("width");
  r.u16_Read("height");
  r.u8_Read("format");
  r.u8_Read("budget class");
  r.u16_Read("option bits");
  r.u32_Read("font key");
  if (v >= 2) r.pu8_Take(static_cast<u64>(r.u32_Read("old word count")) * 4, "old word list");
}

// The parameter block of a video texture, passed over until video textures
// have their generator (the fields after it must still be read).
void SkipVideoParams(TexReader& r) {
  const u32 w = r.u32_Read("video word");
  r.pu8_Take(4, "video options");
  // A zero first word means one key and no count byte, 12 bytes in all. A non-zero word with a
  // count of 3 takes 4 + 4 + 1 + 12 = 21.
  const u32 keys = w != 0 ? r.u8_Read("video key count") : 1u;
  r.pu8_Take(static_cast<u64>(keys) * 4, "video keys");
}

// The generator of a procedural texture from its kind's prototype, and its
// parameter block.
void LoadGenerator(TexReader& r, K3D_texture& t, BIG* bigfile) {
  // The prototypes are made on first need; the viewpoint entry stands for the whole set, as it is
  // also the fallback below.
  if (K3D_texture::mapo_TexPro[K3D_kTexProViewPoint] == nullptr) K3D_texture::InitTextureProcedural();
  K3D_texpro* prototype = t.mu32_ProKind < K3D_kTexProKinds ? K3D_texture::mapo_TexPro[t.mu32_ProKind].get() : nullptr;
  bool withParams = true;
  if (prototype == nullptr) {
    if (t.mu32_ProKind == K3D_kTexProVideo) SkipVideoParams(r);
    // Unknown kinds show as viewpoint textures, without parameters.
    t.mu32_ProKind = K3D_kTexProViewPoint;
    prototype = K3D_texture::mapo_TexPro[K3D_kTexProViewPoint].get();
    withParams = false;
  }
  if (t.mp_Procedural == nullptr && prototype != nullptr) {
    t.mp_Procedural = prototype->po_Create(bigfile, &t);
    // Ownership is noted so that DropProcedural deletes a generator made here but merely unlinks
    // one supplied from outside.
    t.mb_OwnsProcedural = t.mp_Procedural != nullptr ? 1u : 0u;
  }
  if (t.mp_Procedural == nullptr || r.b_Failed()) return;
  if (withParams) {
    // The generator parses its own block and returns where it stopped; taking the difference moves
    // the reader to the same place.
    const u8* next = t.mp_Procedural->pu32_LoadParams(r.pu8_Cursor(), r.pu8_End());
    if (next == nullptr) return r.Fail("procedural parameters", "run past the end of the entry");
    r.pu8_Take(static_cast<u64>(next - r.pu8_Cursor()), "procedural parameters");
  }
  // Merged before the caller computes the mip count, which depends on the flags.
  t.mu32_Flags |= t.mp_Procedural->u32_GetTextureFlags();
}

// The textures the texture callback made (or code registered) and Destroy
// has not freed: a key looked up for a texture may hold another kind of
// resource.
std::mutex g_LoadedLock;
// Pointers are compared and not followed, so looking up the address of some other resource does no
// harm.
std::unordered_set<const K3D_texture*> g_Loaded;

bool b_IsLoaded(const K3D_texture* t) {
  const std::lock_guard<std::mutex> hold(g_LoadedLock);
  return t != nullptr && g_Loaded.count(t) != 0;
}

}  // namespace

u8 K3D_texture::u8_ComputeMipLevels(u32 flags, u32 width, u32 height, u32 maxLevels) {
  if (flags & K3D_kTexFlag_NoMipmap) return 1;
  u32 side = width < height ? width : height;
  u32 n = 0;
  // Counts the halvings of the smaller side: 256 by 64 gives 7 levels, and a limit of 3 cuts that
  // to 3. A zero side gives 0, which pu32_LoadFromBuffer raises to 1.
  while (side != 0) {
    ++n;
    side >>= 1;
  }
  if (maxLevels != 0 && n >= maxLevels) n = maxLevels;
  return static_cast<u8>(n);
}

i16 K3D_texture::i16_ConvertMipBias(f32 bias) {
  // The negated test also catches NaN, which fails every comparison and would otherwise reach the
  // integer conversion.
  if (!(bias >= mcf32_minMipmapBias)) bias = std::isnan(bias) ? 0.0f : mcf32_minMipmapBias;
  if (bias > mcf32_maxMipmapBias) bias = mcf32_maxMipmapBias;
  // Fixed point with 8192 steps per unit: a bias of 0.5 becomes 4096.
  return static_cast<i16>(bias * 8192.0f);
}

// Returns the position after the last field read, or null when the entry is refused. Fields are
// written while reading, so after a refusal the object holds a partial state and should be thrown
// away.
const u8* K3D_texture::pu32_LoadFromBuffer(const u8* data, u32 size, u32 key, BIG* bigfile) {
  if (data == nullptr) size = 0;
  TexReader r(data, size, "texture", key);
  u32 flags = r.u32_Read("flags");
  u32 v = 0;
  // Entries without the marker begin directly with the flags and count as version 0.
  if (flags == K3D_kTextureMarker) {
    v = r.u32_Read("version");
    if (v > K3D_kTextureMaxVersion) return r.Fail("version", "is above 13"), nullptr;
    flags = r.u32_Read("flags");
  }
  if (r.b_Failed()) return nullptr;
  if (v < 3) flags = (flags & 0xF33FFFFFu) | K3D_kTexFlag_Filtering;
  if (v < 12) flags &= ~K3D_kTexFlag_OwnMipBias;
  if (v < 13) flags |= K3D_kTexFlag_Default;
  // In these versions LoadDesc supplies bits from 8 upwards out of the option word, so stale ones
  // must not remain.
  if (v < 5) flags &= ~0xFF00u;
  // The type bits go first so that SetType starts from none. If several are stored, plain data
  // wins over procedural, and procedural over empty.
  mu32_Flags = flags & ~kTexTypeBits;
  SetType(flags, K3D_kTexProViewPoint);
  const u32 kind = mu32_Flags & kTexTypeBits;
  // From version 5 the descriptor stands before the part that depends on the kind; in older
  // entries it is inside that part, hence the repeated calls below.
  if (v >= 5) LoadDesc(r, *this, v);
  if (v >= 6) r.pu8_Take(16, "reserved floats");
  if (kind == K3D_kTexFlag_DataLoaded) {
    if (v < 5) LoadDesc(r, *this, v);
    r.u32_Read("reserved word");
    if (v < 5) r.u32_Read("reserved word");
    // Versions 5 and 6 keep the data key here, while version 7 and later put it at the very end.
    if (v == 5 || v == 6) mu32_DataKey = r.u32_Read("data key");
    if (v >= 1 && v <= 4) mu32_MipFadeColor = r.u32_Read("mip fade colour");
    if (v >= 6) r.pu8_Take(5, "reserved fields");
  }
  if (v < 5) {
    // Old entries may carry further descriptors for these bits. They are consumed, into a scratch
    // texture or by SkipDesc, so that this texture's own fields stay as they are. The test uses
    // the stored flags, since the type bits in mu32_Flags may have changed.
    for (const u32 bit : {K3D_kTexFlag_OldSection, K3D_kTexFlag_Empty}) {
      if (!(flags & bit)) continue;
      if (kind == K3D_kTexFlag_DataLoaded) {
        SkipDesc(r, v);
      } else {
        K3D_texture scratch;
        scratch.mu32_Flags = mu32_Flags;
        LoadDesc(r, scratch, v);
      }
      r.pu8_Take(v >= 1 ? 12 : 8, "old section words");
    }
  }
  if (kind == K3D_kTexFlag_Procedural) {
    if (v < 5) LoadDesc(r, *this, v);
    mu32_ProKind = r.u32_Read("procedural kind");
    if (!r.b_Failed()) LoadGenerator(r, *this, bigfile);
  }
  if (v >= 4 && (mu32_Flags & (K3D_kTexFlag_Compression1 | K3D_kTexFlag_Compression2))) r.pu8_Take(8, "compression floats");
  if (v >= 7) mu32_DataKey = r.u32_Read("data key");
  // One check covers the reads above, because the reader holds on to its first fault. A generator
  // may exist by now and has to go.
  if (r.b_Failed()) return DropProcedural(), nullptr;
  if ((mu32_Flags & K3D_kTexFlag_DataLoaded) && (mu16_Width == 0 || mu16_Height == 0))
    return r.Fail("size", "is zero for a plain texture"), DropProcedural(), nullptr;
  // Computed last, when size, level limit and the flags added by the generator are final.
  mu8_MipCount = u8_ComputeMipLevels(mu32_Flags, mu16_Width, mu16_Height, mu16_MaxMipLevels);
  if (mu8_MipCount == 0) mu8_MipCount = 1;
  mu32_Key = key;
  return r.pu8_Cursor();
}

void* K3D_texture::p_Callback_LoadTexture(LOA_tt_Ref* ref) {
  u32 size = 0;
  std::vector<u8> streamed;
  const u8* data = pu8_ReadEntry(ref, &size, &streamed);
  if (data == nullptr) return nullptr;
  // Until release the unique_ptr owns the texture, so a refused entry frees it on return.
  auto texture = std::make_unique<K3D_texture>();
  texture->mu32_Flags = K3D_kTexFlag_Default | 0x06000000u;
  if (texture->pu32_LoadFromBuffer(data, size, ref->h_Key, ref->p_Big) == nullptr) return nullptr;
  // The address of mpst_Font is handed over, so the texture must already be at its lasting place
  // on the heap.
  if (texture->mu32_FontKey != 0) LOA_MakeFileRef(texture->mu32_FontKey, &texture->mpst_Font, &p_Callback_LoadFont, 0, 0);
  texture->mpo_DeviceTexture = nullptr;
  // Without this entry po_FindLoaded would not recognise the texture under its key.
  RegisterLoaded(texture.get(), 1);
  return texture.release();
}

// The result points either into the loader's data or into streamed, so the caller must keep
// streamed alive and unchanged while using it. On failure the result is null and the size 0.
const u8* K3D_texture::pu8_ReadEntry(LOA_tt_Ref* ref, u32* size, std::vector<u8>* streamed) {
  *size = 0;
  const void* data = LOA_p_LoadRef(ref->p_Big, ref, size, 0, 0, 0xFFFFFFFF);
  if (data == nullptr) return nullptr;
  if (LOA_b_IsStreaming() == 0) return static_cast<const u8*>(data);
  // The stream holds the entry's bytes after its size word.
  streamed->clear();
  // Checked before the resize, so a false size cannot ask for more memory than the stream has
  // bytes.
  if (*size > LOA_u32_StreamBytesLeft()) return *size = 0, nullptr;
  streamed->resize(*size);
  if (*size != 0 && LOA_b_StreamRead(streamed->data(), *size) == 0) return *size = 0, nullptr;
  return streamed->data();
}

void* K3D_texture::p_Callback_LoadTexData(LOA_tt_Ref* ref, const K3D_texture* texture) {
  if (texture == nullptr) return nullptr;
  u32 size = 0;
  std::vector<u8> streamed;
  const u8* data = pu8_ReadEntry(ref, &size, &streamed);
  if (data == nullptr || size == 0) return nullptr;
  const bool streaming = LOA_b_IsStreaming() != 0;
  auto record = std::make_unique<K3D_texture_tt_texdata>();
  // While streaming, a refused record is still returned, with empty levels, and the caller has to
  // test them. Outside streaming it is freed and null returned.
  if (LoadTexDataFromBuffer(record.get(), static_cast<const u8*>(data), size, texture->mu8_FirstMip, ref->h_Key) != 0 ||
      streaming)
    return record.release();
  return nullptr;
}

// Entries must leave before the texture is freed, as its address may later be given to another
// kind of resource.
void K3D_texture::RegisterLoaded(const K3D_texture* texture, u32 on) {
  const std::lock_guard<std::mutex> hold(g_LoadedLock);
  if (on != 0)
    g_Loaded.insert(texture);
  else
    g_Loaded.erase(texture);
}

K3D_texture* K3D_texture::po_FindLoaded(u32 key) {
  // The cast proves nothing about what the key holds; the pointer is not followed until b_IsLoaded
  // has confirmed it.
  auto* texture = static_cast<K3D_texture*>(LOA_pt_KeySearchRealAddress(key, 0));
  return b_IsLoaded(texture) ? texture : nullptr;
}

u32 K3D_texture::LoadTexDataFromBuffer(K3D_texture_tt_texdata* out, const u8* data, u32 size, u32 skipped, u32 key) {
  if (out == nullptr) return 0;
  if (data == nullptr) size = 0;
  TexReader r(data, size, "texture data", key);
  const u32 version = r.u32_Read("version");
  if (!r.b_Failed() && version > K3D_kTexDataMaxVersion) r.Fail("version", "is above 1");
  out->u8_Format = r.u8_Read("format");
  out->u8_LevelCount = r.u8_Read("level count");
  out->u8_Flags = r.u8_Read("flags");
  out->u8_Compression = r.u8_Read("compression kind");
  r.u8_Read("reserved byte");
  if (r.b_Failed()) return 0;
  if (out->u8_Format > 27 || u32_GetFormatBits(out->u8_Format) == 0) return r.Fail("format", "has no texel size"), 0;
  if (out->u8_LevelCount == 0 || out->u8_LevelCount > 16) return r.Fail("level count", "is not 1 to 16"), 0;
  const u32 faces = out->u32_Faces();
  // Stored face by face: with six faces of three levels, level 1 of face 2 is entry 2 * 3 + 1 = 7.
  out->levels.assign(static_cast<size_t>(faces) * out->u8_LevelCount, {});
  for (u32 face = 0; face < faces; ++face) {
    for (u32 l = 0; l < out->u8_LevelCount; ++l) {
      K3D_texture_tt_texdata::Level& level = out->levels[face * out->u8_LevelCount + l];
      level.u16_Width = r.u16_Read("level width");
      level.u16_Height = r.u16_Read("level height");
      // The entry stores no byte count per level, so a wrong size here would throw off every level
      // after it.
      const u32 bytes = u32_GetMemNeeded(level.u16_Width, level.u16_Height, out->u8_Format, 0);
      const u8* texels = r.pu8_Take(bytes, "level texels");
      if (texels == nullptr) return out->levels.clear(), 0;
      // Words are stored little-endian, as this machine reads them.
      if (l >= skipped) level.texels.assign(texels, texels + bytes);
    }
  }
  return 1;
}

// Joins the kept levels face by face, the order pu8_GetTexData computes its offsets for. The data
// must match the texture in format, faces and level sizes; an entry with more levels than needed
// is accepted.
std::vector<u8> K3D_texture::FlattenTexData(const K3D_texture_tt_texdata& data) const {
  const u32 levels = u8_GetNumMipMapLevel();
  const u32 faces = (mu32_Flags & K3D_kTexFlag_CubeOrTarget) ? 6u : 1u;
  const char* fault = nullptr;
  if (data.u8_Format != mu8_Format) fault = "format differs from the texture's";
  else if (data.u32_Faces() != faces) fault = "face count differs from the texture's";
  else if (data.u8_LevelCount < levels) fault = "holds fewer levels than the texture";
  std::vector<u8> flat;
  for (u32 face = 0; fault == nullptr && face < faces; ++face) {
    // Starts at the first kept level, since LoadTexDataFromBuffer left the ones before it without
    // texels.
    for (u32 l = mu8_FirstMip; l < levels; ++l) {
      const K3D_texture_tt_texdata::Level& level = data.levels[face * data.u8_LevelCount + l];
      const u32 w = (mu16_Width >> l) != 0 ? mu16_Width >> l : 1u;
      const u32 h = (mu16_Height >> l) != 0 ? mu16_Height >> l : 1u;
      if (level.u16_Width != w || level.u16_Height != h) {
        fault = "level size differs from the texture's";
        break;
      }
      // Catches data that was read with a larger skip than the texture has now.
      if (level.texels.size() != u32_GetMemNeededMipMapLevel(l, 0)) {
        fault = "level has no texels";
        break;
      }
      flat.insert(flat.end(), level.texels.begin(), level.texels.end());
    }
  }
  if (fault != nullptr) {
    CFG_Report("[K3D]ERR0120: texture data entry %08X: %s\n", mu32_DataKey, fault);
    // Levels may already have been joined when a fault turns up; half a texture must not be
    // uploaded.
    flat.clear();
  }
  return flat;
}

std::vector<u8> K3D_texture::LoadTexDataFromBig(BIG* bigfile, const K3D_texture* texture) {
  if (bigfile == nullptr || texture == nullptr || texture->mu32_DataKey == 0) return {};
  LOA_tt_Ref ref{};
  ref.p_Big = bigfile;
  ref.h_Key = texture->mu32_DataKey;
  u32 size = 0;
  const void* bytes = LOA_p_LoadRef(bigfile, &ref, &size, 0, 0, 0xFFFFFFFF);
  if (bytes == nullptr) {
    CFG_Report("[K3D]ERR0120: texture data entry %08X: is missing\n", texture->mu32_DataKey);
    return {};
  }
  K3D_texture_tt_texdata data;
  // The reader has reported the fault by now, so the empty result needs no message of its own.
  if (LoadTexDataFromBuffer(&data, static_cast<const u8*>(bytes), size, texture->mu8_FirstMip, texture->mu32_DataKey) == 0)
    return {};
  return texture->FlattenTexData(data);
}

K3D_texture_tt_FontDesc* K3D_texture::pst_LoadFontFromBuffer(const u8* data, u32 size, u32 key) {
  if (data == nullptr) size = 0;
  auto font = std::make_unique<K3D_texture_tt_FontDesc>();
  // An empty entry gives a font without glyphs, whereas null means a refused one.
  if (size == 0) return font.release();
  TexReader r(data, size, "font", key);
  u32 version = 0;
  u32 glyphs = 256;
  // The first word is either the marker or, in fonts without a header, the index of the first
  // glyph, which is kept in pending.
  const u16 first = r.u16_Read("first word");
  const bool header = first == K3D_kFontMarker;
  if (header) {
    version = r.u16_Read("version");
    if (!r.b_Failed() && version > K3D_kFontMaxVersion) return r.Fail("version", "is above 3"), nullptr;
    font->f32_ScaleX = r.f32_Read("scale X");
    font->f32_ScaleY = r.f32_Read("scale Y");
    if (version >= 2) {
      // Below version 2 the table has the fixed 256 glyphs and no character map.
      glyphs = r.u16_Read("glyph count");
      const u32 pairs = r.u16_Read("pair count");
      // The whole list is checked up front, so a false pair count fails before anything is put in
      // the map.
      if (!r.b_Has(static_cast<u64>(pairs) * 4)) return r.Fail("character pairs", "run past the end of the entry"), nullptr;
      for (u32 i = 0; i < pairs; ++i) {
        const u16 character = r.u16_Read("character");
        const u16 glyph = r.u16_Read("glyph index");
        // A pair naming a glyph past the table would index outside it.
        if (glyph >= glyphs) return r.Fail("glyph index of a character", "is past the glyph count"), nullptr;
        font->o_CharMap[character] = glyph;
      }
    }
  }
  if (r.b_Failed()) return nullptr;
  font->u16_GlyphCount = static_cast<u16>(glyphs);
  font->af32_Glyphs.assign(static_cast<size_t>(glyphs) * kFontGlyphFloats, 0.0f);
  const u32 floats = version == 3 ? 8u : 4u;
  // 0x10000 lies outside the 16-bit range, so it can mean "none pending" without hiding a real
  // index.
  u32 pending = header ? 0x10000u : first;  // a glyph index read already
  for (u32 read = 0; read < glyphs; ++read) {
    u32 g = pending;
    if (g == 0x10000u) {
      // An entry may hold fewer glyphs than the table; those not stored keep their zeros.
      if (r.u64_Left() == 0) break;
      g = r.u16_Read("glyph index");
    }
    pending = 0x10000u;
    f32 values[8] = {};
    // A record is a 2-byte index and its floats, 18 bytes with four and 34 with eight. A record
    // cut short refuses the whole font.
    for (u32 i = 0; i < floats; ++i) values[i] = r.f32_Read("glyph edges");
    if (r.b_Failed()) return nullptr;
    // Glyphs past the table are skipped.
    if (g < glyphs) std::memcpy(&font->af32_Glyphs[static_cast<size_t>(g) * kFontGlyphFloats], values, floats * sizeof(f32));
  }
  return font.release();
}

void* K3D_texture::p_Callback_LoadFont(LOA_tt_Ref* ref) {
  u32 size = 0;
  std::vector<u8> streamed;
  const u8* data = pu8_ReadEntry(ref, &size, &streamed);
  // A failed read therefore ends as an empty font, like an empty entry.
  return pst_LoadFontFromBuffer(data, data != nullptr ? size : 0, ref->h_Key);
}

void K3D_texture::DestroyFont(K3D_texture_tt_FontDesc* font) {
  // Fonts can be shared through the loader, so the object is freed when the loader reports the
  // last reference gone.
  if (font != nullptr && LOA_b_DeleteAddress(font) != 0) delete font;
}

void K3D_texture::AllocTexData(u32 format) {
  // An existing record is emptied and reused, so pointers to the record itself stay valid while
  // pointers to its texels do not.
  if (mpst_TexData != nullptr)
    DestroyTexDataContent(mpst_TexData);
  else
    mpst_TexData = new K3D_texture_tt_texdata;
  K3D_texture_tt_texdata& d = *mpst_TexData;
  d = K3D_texture_tt_texdata{};
  d.u8_LevelCount = u8_GetNumMipMapLevel();
  d.u8_Format = static_cast<u8>(format);
  // If more than one compression flag is set, the lowest number wins.
  d.u8_Compression = (mu32_Flags & K3D_kTexFlag_Compression1)   ? 1
                     : (mu32_Flags & K3D_kTexFlag_Compression2) ? 2
                     : (mu32_Flags & K3D_kTexFlag_Compression3) ? 3
                                                                : 0;
  if (mu32_Flags & K3D_kTexFlag_CubeOrTarget) d.u8_Flags = 1;
  d.levels.resize(static_cast<size_t>(d.u32_Faces()) * d.u8_LevelCount);
  for (u32 face = 0; face < d.u32_Faces(); ++face) {
    for (u32 l = 0; l < d.u8_LevelCount; ++l) {
      K3D_texture_tt_texdata::Level& level = d.levels[face * d.u8_LevelCount + l];
      level.u16_Width = static_cast<u16>(mu16_Width >> l);
      level.u16_Height = static_cast<u16>(mu16_Height >> l);
      // A side that halved to 0 counts one texel (one block).
      level.texels.assign(u32_GetMemNeeded(level.u16_Width != 0 ? level.u16_Width : 1u, level.u16_Height != 0 ? level.u16_Height : 1u,
                                           format, 0),
                          0);
    }
  }
}

void K3D_texture::DestroyTexDataContent(K3D_texture_tt_texdata* data) {
  if (data == nullptr) return;
  // Clearing the entries frees their texels too; the record itself stays usable.
  data->levels.clear();
  data->levels.shrink_to_fit();
}

void K3D_texture::DestroyTexData() {
  if (mpst_TexData == nullptr) return;
  // Data the loader shares goes at its last reference.
  if (LOA_b_DeleteAddress(mpst_TexData) != 0) delete mpst_TexData;
  // The pointer goes even if the loader still has references, because this texture has given up
  // its own.
  mpst_TexData = nullptr;
}

// Switches the kind and drops a generator that no longer fits. A texture turning procedural starts
// at 128 by 128 in format 0, without a generator; LoadGenerator supplies that for stored textures.
void K3D_texture::SetType(u32 flags, u32 kind) {
  if (flags & K3D_kTexFlag_DataLoaded) {
    DropProcedural();
    mu32_Flags = (mu32_Flags & ~K3D_kTexFlag_Procedural) | K3D_kTexFlag_DataLoaded;
  } else if (flags & K3D_kTexFlag_Procedural) {
    mu32_Flags &= ~K3D_kTexFlag_DataLoaded;
    if (!(mu32_Flags & K3D_kTexFlag_Procedural) && mp_Procedural == nullptr) {
      mu32_Flags |= K3D_kTexFlag_Procedural;
      mu32_ProKind = kind;
      mu16_Width = mu16_Height = 128;
      mu8_Format = 0;
    }
  } else if (flags & K3D_kTexFlag_Empty) {
    DropProcedural();
    mu32_Flags = (mu32_Flags & ~(K3D_kTexFlag_DataLoaded | K3D_kTexFlag_Procedural)) | K3D_kTexFlag_Empty;
  }
}

void K3D_texture::LinkToRenderTarget(const K3D_texture* other) {
  // The device texture is borrowed from the other texture. This flag makes the list's DelTex and
  // Unload leave it alone, so the borrower does not release it.
  if (!(mu32_Flags & K3D_kTexFlag_NeverReleased)) return;
  if (other == nullptr) {
    mu32_Flags &= ~(K3D_kTexFlag_Linked | K3D_kTexFlag_CubeOrTarget);
    mpo_DeviceTexture = nullptr;
    return;
  }
  mu32_Flags = (mu32_Flags & ~K3D_kTexFlag_CubeOrTarget) | (other->mu32_Flags & K3D_kTexFlag_CubeOrTarget) | K3D_kTexFlag_Linked;
  // Size and format come from the device texture itself, which is what will be drawn.
  if (GRD_BaseTexture* device = other->mpo_DeviceTexture) {
    mpo_DeviceTexture = device;
    mu16_Width = static_cast<u16>(device->ux_GetWidth());
    mu16_Height = static_cast<u16>(device->ux_GetHeight());
    mu8_Format = static_cast<u8>(device->ux_GetFormat());
  }
}

void K3D_texture::DropProcedural() {
  if (mb_OwnsProcedural != 0 && mp_Procedural != nullptr) {
    // Close has to run before the delete, while the generator still exists.
    mp_Procedural->Close();
    delete mp_Procedural;
  }
  mp_Procedural = nullptr;
  mb_OwnsProcedural = 0;
}

void K3D_texture::Destroy() {
  // A texture the loader knows survives until its last reference is dropped. A listed one should
  // go through K3D_texturelist::DelTex, which clears its slot first.
  if (!(mu32_Flags & K3D_kTexFlag_CreatedByCode) && LOA_b_DeleteAddress(this) == 0) return;
  DropProcedural();
  DestroyTexData();
  DestroyFont(mpst_Font);
  mpst_Font = nullptr;
  ReleaseSamplerState();
  RegisterLoaded(this, 0);
  // Requires a texture made with new; no member may be touched after this.
  delete this;
}
