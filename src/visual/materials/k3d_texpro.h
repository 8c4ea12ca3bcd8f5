// Texture generators: the object that draws the texels of a procedural
// texture (flag 0x8). The stored texture names the generator kind by an
// index into K3D_texture::mapo_TexPro, whose entries are one prototype per
// kind; the prototype makes the texture's own generator (po_Create), which
// then reads its parameter block from the texture entry. The texture list
// runs each generator's update every frame while its texture is on the
// device. A generator lives as long as its texture.
#pragma once

#include "platform/sys/types.h"

class BIG;
class K3D_texture;

// Procedural kind indices of stored textures.
inline constexpr u32 K3D_kTexProKinds = 6;
inline constexpr u32 K3D_kTexProVideo = 1;
inline constexpr u32 K3D_kTexProViewPoint = 2;
inline constexpr u32 K3D_kTexProPerlin = 3;
inline constexpr u32 K3D_kTexProPhoto = 5;

class K3D_texpro {
 public:
  virtual ~K3D_texpro() = default;
  // Stops whatever the generator runs.
  virtual void Close() {}
  // On the prototype: a new generator of the same kind bound to the texture.
  virtual K3D_texpro* po_Create(BIG* bigfile, K3D_texture* texture) = 0;
  virtual const char* pz_GetName() const = 0;
  // Every kind answers 1.
  virtual u32 u32_Query() const { return 1; }
  // Reads the kind's parameter block from [cursor, end): the advanced
  // cursor, or null when the block runs past the end.
  virtual const u8* pu32_LoadParams(const u8* cursor, const u8* /*end*/) { return cursor; }
  // Asked before the display makes the device texture; no kind changes it.
  virtual u32 b_AdjustSize(u16* /*width*/, u16* /*height*/) { return 0; }
  // Draws the texels; 1 when it drew.
  virtual u32 u32_Update() { return 0; }
  // Texture flags ORed into the owner texture at load.
  virtual u32 u32_GetTextureFlags() const { return 0; }
  // The update, when the owner texture is on the device.
  virtual void UpdateIfBound();

  // Remembers the bigfile (shared by every generator) and binds the texture.
  void Init(BIG* bigfile, K3D_texture* texture);
  K3D_texture* po_GetTexture() const { return mpo_Texture; }
  static BIG* po_GetBig() { return mpo_Big; }

 protected:
  // Writes width x height 32-bit texels (rows contiguous) into level 0 of
  // the owner texture's device texture; 0 when it cannot be locked.
  u32 b_WriteLevel0(const u32* texels, u32 width, u32 height);

  K3D_texture* mpo_Texture = nullptr;
  static BIG* mpo_Big;
};

// "ViewPoint": a texture a viewpoint renders into. The viewpoint makes its
// device texture, so the texture list neither makes nor releases it.
class K3D_texpro_viewpoint : public K3D_texpro {
 public:
  K3D_texpro* po_Create(BIG* bigfile, K3D_texture* texture) override;
  const char* pz_GetName() const override { return "ViewPoint"; }
  // u32 A, and a second u32 when A is 0; both ignored.
  const u8* pu32_LoadParams(const u8* cursor, const u8* end) override;
  u32 u32_GetTextureFlags() const override;
};
