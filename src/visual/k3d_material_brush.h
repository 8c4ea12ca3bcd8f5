// The brush kind (id 6): a multi-texture template whose layer-0 base
// texture is a canvas the program paints on the CPU. A stroke stamps a
// paint item's image onto the mesh around a hit point: starting from the
// hit triangle the walk spreads over neighbouring triangles (sharing mesh
// points, so across UV seams) in order of distance, and every canvas texel
// of a painted triangle gets the stamp blended over it once. Layer 1, when
// enabled with an A8 base texture, is a mask (inverted with its flag
// 0x10). The canvas can be cleared, filled through the mask, read back,
// copied to and from backup images and have its mip levels rebuilt.
//
// Stored data (little-endian): u32 version (1 or 2); version 1 a u32 above
// 2, then the multi-texture data (two layers in use afterwards); version 2
// the multi-texture data.
#pragma once

#include <memory>
#include <vector>

#include "visual/k3d_material_multitex.h"
#include "visual/k3d_material_paint.h"

class K3D_geometric;

class K3D_material_WiiBrush : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  static constexpr u32 kNewestVersion = 2;
  static constexpr u32 kNoBackup = 0xFFFFFFFF;

  // The stroke's working state (k3d_material_brush_stroke.cpp).
  struct Stroke;

  // Fills the spans of a triangle's rows; the right-to-left drawer takes
  // its two edges swapped, so either winding fills from its left edge.
  class Drawer {
   public:
    virtual ~Drawer() = default;
    // Texels first..last of row y, walked by the drawer's step.
    virtual void FillSpan(Stroke& stroke, i32 y, i32 first, i32 last) const = 0;
    // The rows of the triangle of canvas texel corners (x, y pairs).
    virtual void DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const;
  };
  class DrawerL2R : public Drawer {
   public:
    void FillSpan(Stroke& stroke, i32 y, i32 first, i32 last) const override;
    void DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const override;
  };
  class DrawerR2L : public Drawer {
   public:
    void FillSpan(Stroke& stroke, i32 y, i32 first, i32 last) const override;
    void DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const override;
  };

  K3D_material_WiiBrush();
  ~K3D_material_WiiBrush() override;

  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiBrush); }
  // Only the canvas layer is drawn.
  void SetupDraw() override;

  // ---- Canvas operations. A lock that fails ends each without effect.

  // Zeroes canvas level 0.
  void Reset();
  // n backup images of the canvas size (existing ones freed first).
  void CreateBackups(u32 n);
  void DeleteBackups();
  // Canvas level 0 into backup i; backup i into canvas level 0; one
  // backup over another. An index not below the count copies nothing.
  void BackupBaseTexture(u32 i);
  void RestoreBackup(u32 i);
  void CopyBackup(u32 from, u32 to);
  // Every canvas texel moves toward the colour (0xAARRGGBB bytes as texel
  // bytes 3, 2, 1, 0 from bits 24, 16, 8, 0) by mask / 255 (the mask's
  // inversion flag is not applied). Needs a lockable canvas and a mask.
  void DrawFullItem(u32 colour);
  // The canvas colour at the UV point (wrapped into [0, 1)), as 0xFF000000
  // | byte 0 << 16 | byte 1 << 8 | byte 2; 0 without a lockable A8R8G8B8
  // canvas.
  u32 u32_GetLevelColor(const MTH_tt_Vector3* uv);
  // Rebuilds levels 1 to last of an A8R8G8B8 canvas from level 0.
  void GenerateMipMapLevels();

  // The mesh strokes paint on: the visual modifier driving the brush sets
  // it (or passes it to the two-argument form).
  void SetCurrentMesh(K3D_geometric* mesh) { mpo_CurrentMesh = mesh; }
  K3D_geometric* po_GetCurrentMesh() const { return mpo_CurrentMesh; }
  // One stroke of the item (built with the paint item builder; its extra
  // value selects a backup image, kNoBackup for none) on the current mesh.
  // A hit element, triangle or backup index out of range paints nothing.
  void DoDrawItem(K3D_material_template_PaintItemInfos* item);
  void DoDrawItem(K3D_geometric* mesh, K3D_material_template_PaintItemInfos* item) {
    SetCurrentMesh(mesh);
    DoDrawItem(item);
  }

  u32 u32_GetBackupCount() const { return static_cast<u32>(mo_Backups.size()); }
  const std::vector<u32>& o_GetBackup(u32 i) const { return mo_Backups[i]; }

 private:
  K3D_texture* po_GetCanvas() const;
  // The mask texture of layer 1, null when layer 1 is not a mask.
  K3D_texture* po_GetMask(u32* inverted) const;
  // Backup images: canvas level 0, width x height texels each.
  std::vector<std::vector<u32>> mo_Backups;
  K3D_geometric* mpo_CurrentMesh = nullptr;  // not owned
  DrawerL2R mo_DrawerL2R;
  DrawerR2L mo_DrawerR2L;
};
