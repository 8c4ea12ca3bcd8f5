// The renderer's 2D batcher: sprites and quads drawn over the scene (screen
// sprites in pixels from an origin, or world sprites through a 2D matrix).
// Here the part the on-screen debug strings use: the current sprite list,
// which callers may rewrite before sending it, the quads it turns into, the
// material pool the sprites name, and the pass flags. The renderer
// subsystem gives the batcher its vertex buffers and its drawing; until
// then the quads stay in the batch, where tests read them, until Flush
// empties it.
//
// The display owns one batcher (K3D_po_Get2DRenderer). Main thread only.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D;
class K3D_material;

// Pass flags word.
inline constexpr u32 K3D_k2DPassScreen = 0x1;
inline constexpr u32 K3D_k2DPassWorld = 0x2;
inline constexpr u32 K3D_k2DPassDebugViewport = 0x4;

// The batch holds 2048 quads; a sprite list at most 1024 sprites.
inline constexpr u32 K3D_k2DMaxQuads = 2048;
inline constexpr u32 K3D_k2DMaxSprites = 1024;
// Material pool slots the batcher hands out.
inline constexpr u32 K3D_k2DMaxPoolSlots = 64;
// The pool slot value that asks the batcher to pick one.
inline constexpr u32 K3D_k2DNoPoolSlot = 0xFFFFFFFFu;

// Pass kinds written into a sprite record.
inline constexpr u16 K3D_k2DSpriteScreen = 1;
inline constexpr u16 K3D_k2DSpriteOther = 2;

// One queued sprite, laid out in the order the batcher's callers rely on.
struct K3D_tt_2DSprite {
  f32 f32_X;
  f32 f32_Y;
  f32 f32_Marker;
  u32 u32_Color;
  u32 u32_Zero;
  f32 f32_Width;
  f32 f32_Height;
  f32 f32_Left;
  f32 f32_Top;
  f32 f32_Right;
  f32 f32_Bottom;
  u32 u32_PoolOffset;
  u16 u16_PassKind;
  u16 u16_Line;
};

// One quad of the batch: corners in order (top-left, top-right,
// bottom-right, bottom-left for sprites), texture rectangle, corner colours,
// the material and sub-material it is drawn with.
struct K3D_tt_2DQuad {
  MTH_tt_Vector3 ast_Corners[4];
  f32 f32_Left;
  f32 f32_Top;
  f32 f32_Right;
  f32 f32_Bottom;
  u32 au32_Colors[4];
  K3D_material* po_Material;
  u16 u16_SubMaterial;
  u16 u16_Line;  // sprites: the line field; direct quads: 0
};

class K3D_2DRenderer {
 public:
  K3D_2DRenderer();
  K3D_2DRenderer(const K3D_2DRenderer&) = delete;
  K3D_2DRenderer& operator=(const K3D_2DRenderer&) = delete;

  // Adds one quad drawn with the material's sub-material; 0 (nothing added)
  // when the batch is full. The second argument is the quad's depth scale.
  u32 AddDirectQuad(const MTH_tt_Vector3 corners[4], f32 depthScale, f32 left, f32 top, f32 right, f32 bottom,
                    u32 color0, u32 color1, u32 color2, u32 color3, K3D_material* material, u16 subMaterial);

  // Queues one sprite in the current list; 0 (nothing queued) when the
  // batch holds 2048 quads or the list 1024 sprites. The texture rectangle
  // is (left, right, top, bottom). *poolSlot is in-out: K3D_k2DNoPoolSlot,
  // or a slot holding another material or sub-material, makes the batcher
  // pick the slot of this one, which is written back.
  u32 AddSpriteToList(f32 x, f32 y, f32 width, f32 height, u32 color, f32 marker, const MTH_tt_Vector4* texture,
                      K3D_material* material, u16 subMaterial, u32* poolSlot, u16 line);

  // Turns the queued sprites into quads (screen pass: from the origin at
  // the list's depth; otherwise through the 2D matrix) and empties the
  // list. Sprites that no longer fit in the batch are dropped.
  void SendList();

  // The current list, which callers may rewrite before sending it.
  K3D_tt_2DSprite* pst_GetList() { return mast_List; }
  u32 u32_GetSpriteCount() const { return mu32_SpriteCount; }

  // The batch.
  u32 u32_GetQuadCount() const { return mu32_QuadCount; }
  const K3D_tt_2DQuad& GetQuad(u32 index) const { return mast_Quads[index]; }
  // Empties the batch (the display does it once the batch is drawn).
  void Flush();
  // The material and sub-material of a pool slot; null past the slots used.
  K3D_material* po_GetPoolMaterial(u32 slot, u16* subMaterial) const;
  u32 u32_GetPoolCount() const { return mu32_PoolCount; }

  // Pass flags (K3D_k2DPass*), set by the callers around their drawing.
  u32 mu32_PassFlags;
  // Origin of screen sprites.
  f32 mf32_OriginX;
  f32 mf32_OriginY;
  f32 mf32_OriginZ;
  // Depth of the sprites of the next list.
  f32 mf32_Depth;
  // Depth reference (world strings may set it).
  f32 mf32_DepthRef;
  // Matrix of world sprites.
  MTH_tt_TrMatrix mst_Matrix;

 private:
  u32 u32_PickPoolSlot(K3D_material* material, u16 subMaterial);

  K3D_tt_2DSprite mast_List[K3D_k2DMaxSprites];
  u32 mu32_SpriteCount;
  // The material pool: what each slot names.
  K3D_material* mapo_PoolMaterials[K3D_k2DMaxPoolSlots];
  u16 mau16_PoolSubMaterials[K3D_k2DMaxPoolSlots];
  u32 mu32_PoolCount;
  K3D_tt_2DQuad mast_Quads[K3D_k2DMaxQuads];
  u32 mu32_QuadCount;
};

// The display's batcher (there is one display, so one batcher).
K3D_2DRenderer* K3D_po_Get2DRenderer(const K3D* display);
