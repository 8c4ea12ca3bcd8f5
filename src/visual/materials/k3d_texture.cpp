/*
 * Answers whether a font texture can show a character, keeps a texture's sampler state in step
 * with its flags, and gives access to the texels of its device texture. Sampler states come from
 * the driver's cache and are swapped only when the description differs. A lock stores its
 * parameters in the texture for the matching unlock. The generator prototypes are one table shared
 * by all textures, filled and emptied under a mutex.
 */
#include "visual/materials/k3d_texture.h"

#include <cmath>
#include <mutex>

#include "driver/grd_driver.h"
#include "driver/grd_state_cache.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texpro_perlin.h"
#include "visual/materials/k3d_texpro_photo.h"
#include "visual/materials/k3d_texture_display.h"

u32 K3D_texture::b_IsCharInFont(char16_t character) const {
  if (const K3D_texture_tt_FontDesc* font = mpst_Font) {
    u32 glyph = character;
    // A filled map is the only way to a glyph, so an unmapped character is missing even if its
    // code is below the glyph count.
    if (!font->o_CharMap.empty()) {
      const auto found = font->o_CharMap.find(static_cast<u16>(character));
      if (found == font->o_CharMap.end()) return 0;
      glyph = found->second;
    } else if (character > 255) {
      return 0;
    }
    if (glyph >= font->u16_GlyphCount) return 0;
    // Glyph 3 starts at float 24: floats 24 and 25 are its horizontal edges, 26 and 27 its
    // vertical ones. A glyph no more than 0.01 across in either direction counts as missing.
    const f32* f = &font->af32_Glyphs[static_cast<size_t>(glyph) * 8];
    return std::fabs(f[0] - f[1]) > 0.01f && std::fabs(f[2] - f[3]) > 0.01f ? 1u : 0u;
  }
  if (mpz_FontCharacters == nullptr || character == 0) return 0;
  for (const char16_t* c = mpz_FontCharacters; *c != 0; ++c)
    if (*c == character) return 1;
  return 0;
}

// ---- Sampler state of a texture

void K3D_texture::CreateSamplerState() {
  if (GRD_gpo_Driver == nullptr) return;
  GRD_tt_SamplerStateDesc desc;
  const u32 f = mu32_Flags;
  // The order decides between overlapping bits: without Filtering the anisotropy bits have no
  // effect, and anisotropy wins over NoMipmap. Flags 0x0E000000 give 6, 0x06000000 give 5 and
  // 0x02000800 give 3.
  if (!(f & K3D_kTexFlag_Filtering))
    desc.u8_Filter = 1;  // point
  else if ((f & K3D_kTexFlag_Anisotropic) && (f & K3D_kTexFlag_AnisotropicVariant))
    desc.u8_Filter = 6;
  else if (f & K3D_kTexFlag_Anisotropic)
    desc.u8_Filter = 5;
  else if (f & K3D_kTexFlag_NoMipmap)
    desc.u8_Filter = 3;
  else
    desc.u8_Filter = 4;
  if (mu8_AddressU <= 3) desc.au8_Address[0] = mu8_AddressU;
  if (mu8_AddressV <= 3) desc.au8_Address[1] = mu8_AddressV;
  if (const K3D_TextureDisplay* display = K3D_po_TextureDisplay())
    desc.u8_MaxAnisotropy = static_cast<u8>(display->u32_GetAnisotropyLevel());
  if (mpo_SamplerState != nullptr && mpo_SamplerState->t_Desc == desc) return;
  // The new state is obtained before the held one is released, so a refused request leaves the
  // texture with its old state.
  GRD_SamplerState* state = GRD_gpo_Driver->o_GetStateCache().po_GetSamplerState(desc);
  if (state == nullptr) return;
  ReleaseSamplerState();
  mpo_SamplerState = state;
}

// A bit in both masks ends up cleared, because clearing comes last. Only flag changes are noticed:
// after changing just an address mode, call CreateSamplerState directly.
void K3D_texture::SetTextureSamplerFlags(u32 set, u32 clear) {
  const u32 before = mu32_Flags;
  SetTextureFlags(set, clear);
  if (mu32_Flags != before) CreateSamplerState();
}

void K3D_texture::ResetTextureSamplerFlags() { SetTextureSamplerFlags(0, K3D_kTexFlag_SamplerBits); }

void K3D_texture::ReleaseSamplerState() {
  if (mpo_SamplerState != nullptr) mpo_SamplerState->Release();
  mpo_SamplerState = nullptr;
}

// ---- Device texture

void K3D_texture::SetBind(GRD_BaseTexture* device) {
  // Null keeps the current binding; Unbind is what detaches. The device texture bound before is
  // not released here.
  if (device == nullptr) return;
  mpo_DeviceTexture = device;
  mu16_Width = static_cast<u16>(device->ux_GetWidth());
  mu16_Height = static_cast<u16>(device->ux_GetHeight());
  mu8_Format = static_cast<u8>(device->ux_GetFormat());
}

u32 K3D_texture::b_Lock(void** bits, u32* pitch, u32 level, u32 write, u32 face) {
  if (mpo_DeviceTexture == nullptr || bits == nullptr) return 0;
  // Level, face and access are kept because Unlock rebuilds the same lock description from them.
  // Only one lock may be open per texture, as a second one would overwrite them.
  mu8_LockFace = (mu32_Flags & K3D_kTexFlag_CubeOrTarget) ? static_cast<u8>(face) : u8{0};
  mu8_LockLevel = static_cast<u8>(level);
  mu8_LockWrite = write != 0 ? 1 : 0;
  GRD_tt_TextureLockInfo lock(mu8_LockWrite != 0 ? 0u : GRD_kTextureLock_ReadOnly, mu8_LockLevel, mu8_LockFace);
  if (mpo_DeviceTexture->b_Lock(&lock) == 0 || lock.p_Data == nullptr) return 0;
  *bits = lock.p_Data;
  if (pitch != nullptr) *pitch = lock.u32_Pitch;
  return 1;
}

void K3D_texture::Unlock() {
  if (mpo_DeviceTexture == nullptr) return;
  mpo_DeviceTexture->Unlock(
      GRD_tt_TextureLockInfo(mu8_LockWrite != 0 ? 0u : GRD_kTextureLock_ReadOnly, mu8_LockLevel, mu8_LockFace));
}

void K3D_texture::Reinit() {
  if (mp_Procedural != nullptr) mp_Procedural->UpdateIfBound();
}

void K3D_texture::DestroyTexture(K3D_texture* texture) {
  if (texture == nullptr) return;
  if (K3D_TextureDisplay* display = K3D_po_TextureDisplay())
    display->TL_DelTex(texture);
  else
    texture->Destroy();
}

// ---- Generator prototypes

std::unique_ptr<K3D_texpro> K3D_texture::mapo_TexPro[K3D_kTexProKinds];

namespace {
std::mutex g_TexProLock;
}  // namespace

void K3D_texture::InitTextureProcedural() {
  const std::lock_guard<std::mutex> hold(g_TexProLock);
  // The first slot filled stands for the whole table, so repeated calls do nothing until
  // CloseTextureProcedural has emptied it.
  if (mapo_TexPro[K3D_kTexProViewPoint] != nullptr) return;
  mapo_TexPro[K3D_kTexProViewPoint] = std::make_unique<K3D_texpro_viewpoint>();
  mapo_TexPro[K3D_kTexProPerlin] = std::make_unique<K3D_texpro_perlin>();
  mapo_TexPro[K3D_kTexProPhoto] = std::make_unique<K3D_texpro_photo>();
  mapo_TexPro[K3D_kTexProVideo] = std::make_unique<K3D_texpro_bink>();
}

void K3D_texture::CloseTextureProcedural() {
  const std::lock_guard<std::mutex> hold(g_TexProLock);
  for (std::unique_ptr<K3D_texpro>& prototype : mapo_TexPro) prototype.reset();
}
