// The water modifier (engine type 38, ".wtr"): puts an animated ocean
// surface (visual/k3d_ocean.h) on its object. It owns the ocean, an empty
// material and the visual instance through which the renderer draws the
// ocean at the object's place, loads the ocean's settings and five textures
// from its record and makes the ocean's simulation again at every reinit.
// It has no per-frame logic of its own and one script function.
//
// Stored record after the common modifier header (data version v), all
// little-endian:
//   f32 water level (the ocean's export record);
//   4 x f32 height scale, displacement scale, tile factor, time scale;
//   f32 octave scale; f32 octave amplitude;
//   v >= 10: 2 x f32 (the x and y of the ocean's last constant of block A);
//   3 x f32 foam gain, foam direction x and y;
//   u32 simulation size exponent (the FFT is 2 to that power);
//   u32 grid size exponent (the ocean's grid is 2 to that power);
//   7 x 4 x f32 colours (the ocean's constants B 0 to 6);
//   4 x f32 the ocean's constant B 7;
//   f32 far factor;
//   5 x u32 texture keys: foam, water normals, floating debris, mud, cube
//   map (0: none).
#pragma once

#include "visual/k3d_visual_instance.h"
#include "world/mdf_modifier.h"

class K3D_Ocean;
class K3D_material;
class K3D_texture;
struct LOA_tt_Ref;

class WTR : public MDF {
 public:
  static constexpr u16 kEngineType = 38;
  // First data version that stores the two settings of step 5.
  static constexpr u16 kPairVersion = 10;
  // The two instance words the set-up writes.
  static constexpr u32 kInstanceWord = 0xC42F5;
  // The largest exponents a record may give: the ocean's grid is drawn
  // with 16-bit indices (2^8 x 2^8 vertices), its simulation is bounded by
  // the ocean itself (at most 2^9).
  static constexpr u32 kMaxGridExponent = 8;
  static constexpr u32 kMaxSimExponent = 9;
  enum : u32 { kFoam, kWaterNormals, kDebris, kMud, kCubeMap, kTextureCount };

  WTR();
  ~WTR() override;

  // Nothing while kept or while the loader still holds the record; else
  // the instance leaves the sectors, the ocean and the material go.
  void Destroy(u32 free, u32 keep) override;
  // The base's, then the ocean's simulation made again.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways | MDF_kAbleRender; }
  void RegisterScript() override;
  void ApplyAlways() override {}
  // Places the instance and links it to the owner's sectors while shown
  // (render bit 0x8, and a world's modifier or an object rendered in the
  // scene), to none otherwise.
  void UpdateRenderState(u8 mode) override;
  void UpdateDisplayMatrix() override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // The set-up again: the loaded textures reach the ocean.
  void AfterLoading() override { SetUp(); }

  // Reads the record; null when the entry, its header or the record is
  // refused (reported with the key and the field).
  static void* p_Callback_LoadWTR(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is refused.
  char* pc_LoadRecord(char* cursor, u32 key);

  // Makes the ocean when there is none (with its volume, material and
  // defaults), binds the instance to it and hands it the textures.
  void SetUp();
  bool b_Shown() const;

  K3D_Ocean* po_GetOcean() const { return mpo_Ocean; }

  K3D_VisualInstance mo_Instance;
  K3D_texture* mapo_Textures[kTextureCount] = {};
  u32 mu32_GridSize = 0;  // 2 to the simulation size exponent

 private:
  void DropOcean();

  K3D_Ocean* mpo_Ocean = nullptr;        // owned
  K3D_material* mpo_Material = nullptr;  // owned
};

// Script function 1: answers -1 whatever it is given.
i32 WTR_Unused_C(WTR* water, i32 value);
