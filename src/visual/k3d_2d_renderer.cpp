#include "visual/k3d_2d_renderer.h"

#include "math/math_transforms.h"

K3D_2DRenderer::K3D_2DRenderer()
    : mu32_PassFlags(0),
      mf32_OriginX(0.0f),
      mf32_OriginY(0.0f),
      mf32_OriginZ(0.0f),
      mf32_Depth(0.0f),
      mf32_DepthRef(0.0f),
      mst_Matrix(),
      mast_List(),
      mu32_SpriteCount(0),
      mapo_PoolMaterials(),
      mau16_PoolSubMaterials(),
      mu32_PoolCount(0),
      mast_Quads(),
      mu32_QuadCount(0) {
  MTH_TrMatrixSetIdentity(&mst_Matrix);
}

u32 K3D_2DRenderer::AddDirectQuad(const MTH_tt_Vector3 corners[4], f32 depthScale, f32 left, f32 top, f32 right,
                                  f32 bottom, u32 color0, u32 color1, u32 color2, u32 color3, K3D_material* material,
                                  u16 subMaterial) {
  if (mu32_QuadCount >= K3D_k2DMaxQuads) return 0;
  K3D_tt_2DQuad& quad = mast_Quads[mu32_QuadCount++];
  for (u32 i = 0; i < 4; ++i) {
    quad.ast_Corners[i] = corners[i];
    quad.ast_Corners[i].z *= depthScale;
  }
  quad.f32_Left = left;
  quad.f32_Top = top;
  quad.f32_Right = right;
  quad.f32_Bottom = bottom;
  quad.au32_Colors[0] = color0;
  quad.au32_Colors[1] = color1;
  quad.au32_Colors[2] = color2;
  quad.au32_Colors[3] = color3;
  quad.po_Material = material;
  quad.u16_SubMaterial = subMaterial;
  quad.u16_Line = 0;
  return 1;
}

u32 K3D_2DRenderer::u32_PickPoolSlot(K3D_material* material, u16 subMaterial) {
  for (u32 i = 0; i < mu32_PoolCount; ++i)
    if (mapo_PoolMaterials[i] == material && mau16_PoolSubMaterials[i] == subMaterial) return i;
  if (mu32_PoolCount >= K3D_k2DMaxPoolSlots) return K3D_k2DNoPoolSlot;
  mapo_PoolMaterials[mu32_PoolCount] = material;
  mau16_PoolSubMaterials[mu32_PoolCount] = subMaterial;
  return mu32_PoolCount++;
}

u32 K3D_2DRenderer::AddSpriteToList(f32 x, f32 y, f32 width, f32 height, u32 color, f32 marker,
                                    const MTH_tt_Vector4* texture, K3D_material* material, u16 subMaterial,
                                    u32* poolSlot, u16 line) {
  if (mu32_QuadCount >= K3D_k2DMaxQuads || mu32_SpriteCount >= K3D_k2DMaxSprites) return 0;
  u32 slot = poolSlot != nullptr ? *poolSlot : K3D_k2DNoPoolSlot;
  if (slot >= mu32_PoolCount || mapo_PoolMaterials[slot] != material || mau16_PoolSubMaterials[slot] != subMaterial) {
    slot = u32_PickPoolSlot(material, subMaterial);
    if (slot == K3D_k2DNoPoolSlot) return 0;
    if (poolSlot != nullptr) *poolSlot = slot;
  }
  K3D_tt_2DSprite& sprite = mast_List[mu32_SpriteCount++];
  sprite.f32_X = x;
  sprite.f32_Y = y;
  sprite.f32_Marker = marker;
  sprite.u32_Color = color;
  sprite.u32_Zero = 0;
  sprite.f32_Width = width;
  sprite.f32_Height = height;
  // The rectangle comes as (left, right, top, bottom).
  sprite.f32_Left = texture->x;
  sprite.f32_Top = texture->z;
  sprite.f32_Right = texture->y;
  sprite.f32_Bottom = texture->w;
  sprite.u32_PoolOffset = slot;
  sprite.u16_PassKind = (mu32_PassFlags & K3D_k2DPassScreen) != 0 ? K3D_k2DSpriteScreen : K3D_k2DSpriteOther;
  sprite.u16_Line = line;
  return 1;
}

void K3D_2DRenderer::SendList() {
  for (u32 i = 0; i < mu32_SpriteCount && mu32_QuadCount < K3D_k2DMaxQuads; ++i) {
    const K3D_tt_2DSprite& sprite = mast_List[i];
    const f32 x0 = sprite.f32_X;
    const f32 y0 = sprite.f32_Y;
    const f32 x1 = sprite.f32_X + sprite.f32_Width;
    const f32 y1 = sprite.f32_Y + sprite.f32_Height;
    const MTH_tt_Vector3 local[4] = {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}};
    K3D_tt_2DQuad& quad = mast_Quads[mu32_QuadCount++];
    for (u32 c = 0; c < 4; ++c) {
      if (sprite.u16_PassKind == K3D_k2DSpriteScreen) {
        quad.ast_Corners[c] = {mf32_OriginX + local[c].x, mf32_OriginY + local[c].y, mf32_Depth};
      } else {
        MTH_TrMatrixVertex3Transform(&quad.ast_Corners[c], &mst_Matrix, &local[c]);
      }
      quad.au32_Colors[c] = sprite.u32_Color;
    }
    quad.f32_Left = sprite.f32_Left;
    quad.f32_Top = sprite.f32_Top;
    quad.f32_Right = sprite.f32_Right;
    quad.f32_Bottom = sprite.f32_Bottom;
    quad.po_Material = mapo_PoolMaterials[sprite.u32_PoolOffset];
    quad.u16_SubMaterial = mau16_PoolSubMaterials[sprite.u32_PoolOffset];
    quad.u16_Line = sprite.u16_Line;
  }
  mu32_SpriteCount = 0;
}

void K3D_2DRenderer::Flush() {
  mu32_QuadCount = 0;
  mu32_SpriteCount = 0;
}

K3D_material* K3D_2DRenderer::po_GetPoolMaterial(u32 slot, u16* subMaterial) const {
  if (slot >= mu32_PoolCount) return nullptr;
  if (subMaterial != nullptr) *subMaterial = mau16_PoolSubMaterials[slot];
  return mapo_PoolMaterials[slot];
}

K3D_2DRenderer* K3D_po_Get2DRenderer(const K3D*) {
  static K3D_2DRenderer batcher;
  return &batcher;
}
