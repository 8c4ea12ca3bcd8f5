// Textures of the renderer: the stored texture entry and its description
// (size, format, addressing, mip levels, budget class), the texture data
// read from its own entry, font glyph tables, the memory the budget counts,
// the global mipmap bias the engine configuration sets (K3D_TextureLodBias),
// and the image resources scripts load by key: TGA blocks (the 18 header
// bytes followed by the pixels, as scripts read them) and JPEG blocks (the
// entry's size and bytes). Procedural textures draw through their generator
// (k3d_texpro.h). The display's texture list (k3d_texture_list.h) uploads
// them.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "driver/grd_texture.h"
#include "platform/sys/types.h"

class BIG;
class GRD_BaseTexture;
struct GRD_SamplerState;
struct LOA_tt_Ref;

// Texture flag bits read by the renderer.
inline constexpr u32 K3D_kTexFlag_DataLoaded = 0x1;  // plain: texels from a texture-data entry
inline constexpr u32 K3D_kTexFlag_OldSection = 0x2;   // obsolete stored sub-section
inline constexpr u32 K3D_kTexFlag_Empty = 0x4;
inline constexpr u32 K3D_kTexFlag_Procedural = 0x8;
inline constexpr u32 K3D_kTexFlag_NoMipmap = 0x800;
inline constexpr u32 K3D_kTexFlag_OwnMipBias = 0x8000;
inline constexpr u32 K3D_kTexFlag_CreatedByCode = 0x20000;
inline constexpr u32 K3D_kTexFlag_TargetAsTexture = 0x10000;
inline constexpr u32 K3D_kTexFlag_Linked = 0x40000;  // shares another texture's device texture
inline constexpr u32 K3D_kTexFlag_NeverReleased = 0x80000;
inline constexpr u32 K3D_kTexFlag_CubeOrTarget = 0x200000;
inline constexpr u32 K3D_kTexFlag_ClampU = 0x400000;
inline constexpr u32 K3D_kTexFlag_ClampV = 0x800000;
inline constexpr u32 K3D_kTexFlag_Compression1 = 0x100000;
inline constexpr u32 K3D_kTexFlag_Compression2 = 0x1000000;
inline constexpr u32 K3D_kTexFlag_Compression3 = 0x20000000;
inline constexpr u32 K3D_kTexFlag_Filtering = 0x2000000;
inline constexpr u32 K3D_kTexFlag_Anisotropic = 0x4000000;
inline constexpr u32 K3D_kTexFlag_AnisotropicVariant = 0x8000000;
inline constexpr u32 K3D_kTexFlag_Default = 0x10000000;
// Marks a stored texture entry with a version.
inline constexpr u32 K3D_kTextureMarker = 0xC0DEC0DE;
inline constexpr u32 K3D_kTextureMaxVersion = 13;
inline constexpr u32 K3D_kTexDataMaxVersion = 1;
inline constexpr u16 K3D_kFontMarker = 0xC0DE;
inline constexpr u32 K3D_kFontMaxVersion = 3;
// Sampler bits: a texture carrying any of them gets its sampler state at
// creation.
inline constexpr u32 K3D_kTexFlag_SamplerBits = 0x0E000000;

class K3D_texpro;

// The glyph table of a font texture: per glyph its two horizontal and two
// vertical edges in the texture, then four further metrics (font version 3).
// With entries in the character map every character is looked up there;
// without, the character code is the glyph index (codes up to 255).
struct K3D_texture_tt_FontDesc {
  std::vector<f32> af32_Glyphs;  // 8 floats per glyph
  f32 f32_ScaleX = 1.0f;
  f32 f32_ScaleY = 1.0f;
  u16 u16_GlyphCount = 0;
  std::unordered_map<u16, u16> o_CharMap;
};

// The CPU copy of a stored texture's texels: per face (6 for a cube map)
// every level, face-major; a level skipped at load has no texels.
struct K3D_texture_tt_texdata {
  struct Level {
    u16 u16_Width = 0;
    u16 u16_Height = 0;
    std::vector<u8> texels;
  };
  u8 u8_Format = 0;
  u8 u8_LevelCount = 0;
  u8 u8_Flags = 0;  // bit 0: cube (6 faces)
  u8 u8_Compression = 0;
  std::vector<Level> levels;
  u32 u32_Faces() const { return (u8_Flags & 1) ? 6u : 1u; }
};

class K3D_texture {
 public:
  // Added to the mipmap level of every texture.
  static f32 mf32_GlobalMipmapBias;
  static constexpr f32 mcf32_minMipmapBias = -4.0f;
  static constexpr f32 mcf32_maxMipmapBias = 3.99f;

  // 1 when the font texture has a glyph for the wide character, else 0.
  // Until fonts are loaded, a texture's glyphs are the characters of
  // mpz_FontCharacters (null: it has none).
  u32 b_IsCharInFont(char16_t character) const;

  const char16_t* mpz_FontCharacters = nullptr;  // not owned, NUL-terminated

  // ---- Flags, mip bias and sampler state (K3D_kTexFlag_* bits).
  u32 mu32_Flags = 0;
  i16 mi16_MipBias = 0;           // own bias x 8192 (flag 0x8000)
  u32 mu32_Key = 0xFFFFFFFF;      // resource key (0xFFFFFFFF: none)
  // The texture's own sampler state (from the driver's state cache); made
  // by CreateSamplerState, released by ReleaseSamplerState.
  GRD_SamplerState* mpo_SamplerState = nullptr;

  void SetTextureFlags(u32 set, u32 clear) { mu32_Flags = (mu32_Flags | set) & ~clear; }
  u32 bTestTextureFlags(u32 bits) const { return (mu32_Flags & bits) != 0; }
  u32 bTestAllTextureFlags(u32 bits) const { return (mu32_Flags & bits) == bits; }
  u32 b_IsBound() const { return mpo_DeviceTexture != nullptr; }
  f32 f32_GetMipBias() const {
    return (mu32_Flags & K3D_kTexFlag_OwnMipBias) ? static_cast<f32>(mi16_MipBias) / 8192.0f : mf32_GlobalMipmapBias;
  }
  // The bias clamped to [-4, 3.99] (NaN: 0) before the fixed-point cast.
  static i16 i16_ConvertMipBias(f32 bias);
  u32 u32_GetTextureFlags() const { return mu32_Flags; }
  void ResetTextureFlags() { mu32_Flags = 0; }
  // As SetTextureFlags; the sampler state is rebuilt when the flags changed.
  void SetTextureSamplerFlags(u32 set, u32 clear);
  // Clears the filtering and anisotropy bits (0x0E000000), rebuilding the
  // sampler state when that changed them.
  void ResetTextureSamplerFlags();
  // The shared sampler state of the texture's flags and address modes: filter
  // 1 (point) without filtering, else 6 anisotropic with its variant bit, 5
  // anisotropic, 3 without mipmaps, 4 otherwise; address modes 0 to 3 (others
  // keep wrap); the display's anisotropy. An equal state is kept, another
  // one released. Nothing without a driver.
  void CreateSamplerState();
  void ReleaseSamplerState();

  // ---- Stored description (the texture entry).
  u8 mu8_AddressU = 1;  // driver address codes 0 to 3; 1 wraps
  u8 mu8_AddressV = 1;
  u8 mu8_BudgetClass = 2;     // the memory budget reduces class 0 first
  u8 mu8_MipFade = 0;
  u16 mu16_ListSlot = 0xFFFF;  // slot in the display's texture list
  u16 mu16_MaxMipLevels = 0;   // 0: the full chain
  u32 mu32_MipFadeColor = 0;
  u32 mu32_DataKey = 0;     // texture-data entry (0: none)
  u32 mu32_FontKey = 0;     // font entry (0: none)
  u32 mu32_ProKind = 0;     // procedural kind index
  K3D_texture_tt_FontDesc* mpst_Font = nullptr;  // shared through the loader
  K3D_texture_tt_texdata* mpst_TexData = nullptr;  // owned until uploaded

  // Levels of a width x height texture: 1 with the no-mipmap flag, else the
  // significant bits of the smaller side, bounded by a non-zero maximum.
  static u8 u8_ComputeMipLevels(u32 flags, u32 width, u32 height, u32 maxLevels);
  // Bits per texel of an engine format (0 above 27).
  static u32 u32_GetFormatBits(u32 format);

  // Reads a stored texture entry of `size` bytes (the key names it in
  // reports); the end of what was read, or null when the entry is refused.
  // A procedural texture gets its generator from the kind's prototype,
  // bound to the bigfile given.
  const u8* pu32_LoadFromBuffer(const u8* data, u32 size, u32 key, BIG* bigfile = nullptr);
  // Reads a texture-data entry into `out`, leaving the first `skipped`
  // levels of each face without texels; 0 (with a report) when refused.
  static u32 LoadTexDataFromBuffer(K3D_texture_tt_texdata* out, const u8* data, u32 size, u32 skipped, u32 key);
  // Checks loaded data against this texture and lays out its kept levels as
  // mpu8_Levels holds them; empty (with a report) when they disagree.
  std::vector<u8> FlattenTexData(const K3D_texture_tt_texdata& data) const;
  // Reads a font entry; null (with a report) when refused.
  static K3D_texture_tt_FontDesc* pst_LoadFontFromBuffer(const u8* data, u32 size, u32 key);
  // The bytes of a reference's entry (read out of the load stream while one
  // is open, into *streamed); null for an absent entry or a cut stream.
  static const u8* pu8_ReadEntry(LOA_tt_Ref* ref, u32* size, std::vector<u8>* streamed);
  static void* p_Callback_LoadTexture(LOA_tt_Ref* ref);
  // The texture data of `texture` (its data entry is the reference's) as a
  // new record (K3D_texture_tt_texdata), without the levels the texture
  // skips. Null without a texture, and for an empty or refused entry,
  // except while a load stream is open: the record then comes back without
  // levels (its stream record is consumed either way). The texture comes
  // beside the reference: the reference's 32-bit parameter cannot hold the
  // address of a texture, which lives outside the arena.
  static void* p_Callback_LoadTexData(LOA_tt_Ref* ref, const K3D_texture* texture);
  // The texture the loader holds under a key, or null when the key holds
  // no texture (another kind of resource, or nothing).
  static K3D_texture* po_FindLoaded(u32 key);
  // Marks a texture as one po_FindLoaded may answer (the texture callback
  // does; code that records a texture under a key itself calls it), or
  // forgets it (on = 0; Destroy does).
  static void RegisterLoaded(const K3D_texture* texture, u32 on);
  static void* p_Callback_LoadFont(LOA_tt_Ref* ref);
  static void DestroyFont(K3D_texture_tt_FontDesc* font);
  void DestroyTexData();
  // Texture data for this texture in a format: the record (kept, emptied, or
  // new), its level count, compression kind (from flags 0x100000, 0x1000000,
  // 0x20000000), cube faces and cleared level buffers of the CPU sizes.
  void AllocTexData(u32 format);
  // Frees the level buffers and the level array of a record.
  static void DestroyTexDataContent(K3D_texture_tt_texdata* data);
  // Deletes the generator the loader made (a borrowed one is only let go).
  void DropProcedural();
  // Makes the texture plain (0x1), procedural (0x8: a new one draws 128 x
  // 128 in format 0 with that kind index) or a render target (0x4), in that
  // order of precedence; plain and render targets lose their generator.
  void SetType(u32 flags, u32 kind);
  // For a texture flagged 0x80000 only: shares the other texture's device
  // texture (its size and format with it) and cube flag, or with null
  // unlinks and unbinds.
  void LinkToRenderTarget(const K3D_texture* other);
  // Binds a device texture (null: nothing) and takes its size and format.
  void SetBind(GRD_BaseTexture* device);
  void Unbind() { mpo_DeviceTexture = nullptr; }
  // The device texture when it is a plain 2D texture, else null.
  GRD_Texture2D* po_GetTex2D() const {
    return mpo_DeviceTexture != nullptr && mpo_DeviceTexture->mu8_Kind == GRD_Resource::Kind_Texture2D
               ? static_cast<GRD_Texture2D*>(mpo_DeviceTexture)
               : nullptr;
  }
  // Locks a level (and a cube face) of the device texture: 1 with the
  // texels in *bits and the row pitch in *pitch (when asked); 0 without a
  // device texture, without a bits pointer or when the device refuses.
  // The lock is read-only when `write` is 0.
  u32 b_Lock(void** bits, u32* pitch, u32 level, u32 write, u32 face);
  void Unlock();
  // The generator's update when the texture is on the device.
  void Reinit();
  // Hands the texture to the display's texture list, which releases its
  // device texture and destroys it (destroyed at once without a display).
  static void DestroyTexture(K3D_texture* texture);

  // The generator prototypes by stored kind index (null: none): 2
  // "ViewPoint", 3 "Perlin Noise", 5 "Photo Displayer"; the video kind
  // comes with the video textures. Made on first need or by
  // InitTextureProcedural; CloseTextureProcedural deletes them.
  static std::unique_ptr<K3D_texpro> mapo_TexPro[6];
  static void InitTextureProcedural();
  static void CloseTextureProcedural();
  // Frees the texture at the loader's last reference (at once when made by
  // code): its font reference, its data and its sampler state go with it.
  void Destroy();
  // The texture-data reader mpfn_LoadTexData uses once installed.
  static std::vector<u8> LoadTexDataFromBig(BIG* bigfile, const K3D_texture* texture);
  static void InstallLoader() { mpfn_LoadTexData = &LoadTexDataFromBig; }

  // ---- Pixels and levels, as the JPEG script functions read and write
  // them. Until the materials subsystem loads textures into device memory,
  // a texture's levels live in mpu8_Levels: its stored levels one after the
  // other, from the first stored level to the last, each of
  // u32_GetMemNeededMipMapLevel bytes (null: no device texture, not
  // lockable).
  u16 mu16_Width = 0;   // of level 0
  u16 mu16_Height = 0;
  u8 mu8_Format = 0;    // K3D_kTexFormat...
  u8 mu8_FirstMip = 0;  // first stored level: the levels the device texture skips
  u8 mu8_MipCount = 1;  // levels from level 0 (at least 1)
  u8 mu8_MipFlags = 0;  // GDK mipmap-step flags
  f32 mf32_MipFactor = 0.0f;
  K3D_texpro* mp_Procedural = nullptr;  // the procedural record, null for stored textures
  u32 mb_OwnsProcedural = 0;            // made by the texture loader: Destroy deletes it
  u32 mu32_DataWord = 0;          // stored data word of newer texture resources
  u8* mpu8_Levels = nullptr;      // not owned
  u32 mb_Locked = 0;
  // The device texture of a texture the renderer draws into or with (render
  // targets); not owned here.
  GRD_BaseTexture* mpo_DeviceTexture = nullptr;
  // What the open device lock holds (b_Lock).
  u8 mu8_LockLevel = 0;
  u8 mu8_LockFace = 0;
  u8 mu8_LockWrite = 0;

  u8 u8_GetNumMipMapLevel() const { return mu8_MipCount == 0 ? u8{1} : mu8_MipCount; }
  // Bytes of a level (0 for a format without a memory layout here).
  u32 u32_GetMemNeededMipMapLevel(u32 level, u32 deviceRounding) const;
  // Bytes of a width x height image of an engine format: 4 x 4 blocks for
  // the compressed formats 9, 10, 11 and 27 (a side below 4 is one block),
  // the format's bits per texel otherwise. Device rounding counts blocks
  // from sides of 8 and raises small sides as the device allocates them.
  static u32 u32_GetMemNeeded(u32 width, u32 height, u32 format, u32 deviceRounding);
  // Bytes of every level from the skipped ones (fromSkipped) or level 0,
  // six faces for cube maps.
  u32 u32_GetMemNeeded(u32 fromSkipped, u32 deviceRounding) const;
  // 1 for the block-compressed formats 9, 10, 11 and 27.
  static u32 b_IsCompressedFormat(u32 format) { return format == 9 || format == 10 || format == 11 || format == 27; }
  // The data of a stored level of a face in mpu8_Levels (the face's levels
  // from mu8_FirstMip on, six faces one after the other for cube textures),
  // or null for a level that is not stored or without data.
  u8* pu8_GetTexData(u32 level, u32 face) const;

  // The level data of a stored texture read again from the bigfile (every
  // stored level, each face after the other, as mpu8_Levels holds them):
  // LoadTexDataFromBig unless a test installs another; empty when the data
  // cannot be read.
  using LoadTexDataFn = std::vector<u8> (*)(BIG* bigfile, const K3D_texture* texture);
  static LoadTexDataFn mpfn_LoadTexData;

  // A 32-bit TGA without colour map, of an image type below 9 other than 3:
  // an arena block of width * height * 4 + 50 bytes holding the 18 header
  // bytes and the pixels (u32, file order). Null for any other image, or
  // when the pixels run past the entry.
  static void* p_Callback_LoadTga(LOA_tt_Ref* ref);
  // The same block made from a whole file in memory (null when refused).
  static void* p_TgaBlockFromBuffer(const u8* data, u32 size);
  // A JPEG entry as scripts hold it: an arena block of the u32 entry size
  // followed by the entry's bytes (null for an absent or empty entry).
  static void* p_Callback_LoadJpeg(LOA_tt_Ref* ref);
  // Free the data of a TGA or JPEG resource at its loader's last reference.
  static void DestroyTga(void* data);
  static void DestroyJpeg(void* data);
};

inline constexpr u32 K3D_kTgaHeaderBytes = 18;

// Texture memory formats.
inline constexpr u8 K3D_kTexFormatBGRA = 0;  // 32 bits: blue, green, red, alpha
inline constexpr u8 K3D_kTexFormatDXT1 = 9;
inline constexpr u8 K3D_kTexFormatDXT3 = 10;
inline constexpr u8 K3D_kTexFormatDXT5 = 11;
inline constexpr u8 K3D_kTexFormatA8 = 17;  // 8 bits
inline constexpr u8 K3D_kTexFormatL8 = 18;  // 8 bits
inline constexpr u8 K3D_kTexFormatLA8 = 19;  // 16 bits: colour byte, alpha byte

// The texture's pixels (its first stored level, the following levels after
// it), or null when it has no device texture or is locked already; *pitch
// (when not null) gets the bytes of a row of the first level.
u8* K3D_pu8_TextureLock(K3D_texture* texture, u32* pitch, u32 flags);
void K3D_TextureUnlock(K3D_texture* texture);
