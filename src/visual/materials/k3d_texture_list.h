// The display's list of the textures that may be drawn: it reads their data
// from the bigfile and uploads it, releases device textures, and fits the
// listed textures into a memory budget by dropping their largest mip levels
// (lowest budget class first).
#pragma once

#include <vector>

#include "platform/sys/types.h"

class BIG;
class K3D_TextureDisplay;
class K3D_texture;

class K3D_texturelist {
 public:
  static constexpr u16 mcu16_InitialCapacity = 200;
  static constexpr u16 mcu16_Growth = 50;
  static constexpr u32 mcu32_DefaultBudget = 0x4000000;  // bytes

  // The display that makes and releases device textures (null: none are
  // made; a released texture only loses its pointer).
  void Init(K3D_TextureDisplay* display = nullptr);
  void Close();

  // Lists a texture once; it takes the highest free slot below the slot
  // count, else the slot count (the array grows by 50 when full). Its
  // device texture pointer is cleared: it is uploaded by the next load.
  void AddTex(K3D_texture* texture);
  void DelTexFromIndex(i16 slot);
  // Drops one loader reference; at the last the device texture is released
  // (unless flagged never released), the slot freed and the texture destroyed.
  void DelTex(K3D_texture* texture);

  void EnableLockLoad(u32 on) { mu32_LoadLock = on; }
  // 1 when neither the load lock nor the bin-load mode (load streams) is on.
  u32 LoadIsEnabled() const;
  void Unload();
  void Reload(BIG* bigfile);
  // Makes and uploads the device texture of every listed texture without
  // one and without a data key (procedural textures, render targets).
  u32 u32_CreateExtraData(BIG* bigfile);
  void SetDisplay(K3D_TextureDisplay* display) { mpo_Display = display; }
  // Reads and uploads the data of the listed textures from `first` on (a
  // budget pass first when first is 0); with a non-zero count, stops after
  // that many uploads and returns the slot of the last one; else 0.
  u32 u32_Load(BIG* bigfile, u32 first, u32 count);
  // Texture data from the open load stream: a u16 record count, then per
  // record the u32 data key and the loader's record {u32 key, u32 body
  // size, body}. A plain texture with that data key, without device texture
  // or data, reads the body and is uploaded; other records are skipped.
  // Returns 0.
  u32 u32_LoadBinData(BIG* bigfile);
  // Per frame: the update of every procedural texture on the device.
  void UpdateProcedural();
  // Make / release the device textures of the procedural textures.
  void CreateProcedural();
  void DestroyProcedural();
  // K3D_texture::Reinit of every procedural texture.
  void ReinitProcedural();
  // The budget pass: raises the skipped levels of textures until the
  // current size fits the budget or two progress checks found no progress.
  void ComputeCompression();

  // Plain texture with that data key, searched from the cursor on, then
  // from slot 0 to the cursor; the cursor moves past the found slot (0 when
  // none is found).
  K3D_texture* FindTexFromHTexData(u32 dataKey, u16& cursor) const;

  u16 u16_GetCapacity() const { return static_cast<u16>(mapo_Slots.size()); }
  u16 u16_GetSlotCount() const { return mu16_SlotCount; }
  u16 u16_GetTextureCount() const { return mu16_TextureCount; }
  K3D_texture* po_GetSlot(u32 slot) const { return slot < mapo_Slots.size() ? mapo_Slots[slot] : nullptr; }
  const std::vector<K3D_texture*>& GetProcedural() const { return mapo_Procedural; }

  u32 mu32_Dirty = 0;
  u32 mu32_Budget = mcu32_DefaultBudget;
  u32 mu32_Total = 0;
  u32 mu32_Current = 0;
  i32 mi32_Remaining = 0;

 private:
  void ReleaseDevice(K3D_texture* texture);
  void Recount(K3D_texture* texture, u32 before);
  // A procedural texture just made on the device: its generator draws.
  void DrawProcedural(K3D_texture* texture);

  std::vector<K3D_texture*> mapo_Slots;
  std::vector<K3D_texture*> mapo_Procedural;
  u16 mu16_SlotCount = 0;
  u16 mu16_TextureCount = 0;
  u32 mu32_LoadLock = 0;
  K3D_TextureDisplay* mpo_Display = nullptr;
  BIG* mpo_Bigfile = nullptr;
};
