/*
 * Keeps textures in a slot array that may have holes, with a side list of the procedural ones.
 * AddTex gives a texture its slot and clears its device pointer; u32_Load then fits sizes to the
 * budget, reads missing level data, has the display upload it and drops the data again.
 * u32_LoadBinData uploads from an open load stream instead, matching records to textures by data
 * key, without a budget pass. DelTex drops the loader reference, releases the device texture,
 * frees the slot and destroys the object. Entries do not move between slots, so a texture can
 * remember its own in mu16_ListSlot.
 */
#include "visual/materials/k3d_texture_list.h"

#include <algorithm>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_stream.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"

namespace {

constexpr u32 kBudgetClasses = 5;

bool b_IsProcedural(const K3D_texture& t) { return (t.mu32_Flags & K3D_kTexFlag_Procedural) != 0; }

}  // namespace

void K3D_texturelist::Init(K3D_TextureDisplay* display) {
  mpo_Display = display;
  mapo_Slots.assign(mcu16_InitialCapacity, nullptr);
  mapo_Procedural.clear();
  mapo_Procedural.reserve(10);
  mu16_SlotCount = mu16_TextureCount = 0;
}

// Forgets the textures without releasing or destroying them, so their owners have to deal with
// them separately.
void K3D_texturelist::Close() {
  mapo_Slots.clear();
  mapo_Procedural.clear();
  mu16_SlotCount = mu16_TextureCount = 0;
}

void K3D_texturelist::AddTex(K3D_texture* texture) {
  if (texture == nullptr) return;
  if (mapo_Slots.empty()) mapo_Slots.assign(mcu16_InitialCapacity, nullptr);
  // The stored slot may be left over from before Close, so it counts as listed only if the slot
  // points back at this texture.
  if (texture->mu16_ListSlot < mu16_SlotCount && mapo_Slots[texture->mu16_ListSlot] == texture) return;
  u32 slot = mu16_SlotCount;
  // Searches downwards: with slots 1 and 3 of five free, the texture lands in 3.
  for (u32 i = mu16_SlotCount; i-- > 0;) {
    if (mapo_Slots[i] == nullptr) {
      slot = i;
      break;
    }
  }
  if (slot == mu16_SlotCount) {
    // The slot index is 16 bits and 0xFFFF means "not listed".
    if (mu16_SlotCount == 0xFFFE) return;
    if (mu16_SlotCount >= mapo_Slots.size())
      mapo_Slots.resize(std::min<size_t>(mapo_Slots.size() + mcu16_Growth, 0xFFFE), nullptr);
    ++mu16_SlotCount;
  }
  mapo_Slots[slot] = texture;
  if (b_IsProcedural(*texture)) mapo_Procedural.push_back(texture);
  texture->mu16_ListSlot = static_cast<u16>(slot);
  texture->mpo_DeviceTexture = nullptr;
  ++mu16_TextureCount;
  mu32_Dirty = 1;
}

void K3D_texturelist::DelTexFromIndex(i16 slot) {
  if (slot < 0 || slot >= mu16_SlotCount) return;
  K3D_texture* texture = mapo_Slots[static_cast<u32>(slot)];
  if (texture == nullptr) return;
  // The side list holds plain pointers, so an entry left here would have UpdateProcedural use a
  // destroyed texture.
  auto found = std::find(mapo_Procedural.begin(), mapo_Procedural.end(), texture);
  if (found != mapo_Procedural.end()) mapo_Procedural.erase(found);
  texture->mu16_ListSlot = 0xFFFF;
  mapo_Slots[static_cast<u32>(slot)] = nullptr;
  --mu16_TextureCount;
  mu32_Dirty = 1;
}

void K3D_texturelist::DelTex(K3D_texture* texture) {
  if (texture == nullptr) return;
  // A texture made by code has no loader reference: it goes at once.
  if (!(texture->mu32_Flags & K3D_kTexFlag_CreatedByCode)) {
    if (LOA_b_DeleteAddress(texture) == 0) return;
    // Destroy tests this flag, so setting it keeps Destroy from dropping a second loader
    // reference.
    texture->mu32_Flags |= K3D_kTexFlag_CreatedByCode;  // the reference is gone
  }
  if (!(texture->mu32_Flags & K3D_kTexFlag_NeverReleased)) ReleaseDevice(texture);
  // An unlisted texture has slot 0xFFFF, which turns into -1 here and is ignored by
  // DelTexFromIndex.
  DelTexFromIndex(static_cast<i16>(texture->mu16_ListSlot));
  texture->Destroy();
}

void K3D_texturelist::ReleaseDevice(K3D_texture* texture) {
  if (mpo_Display != nullptr)
    mpo_Display->TexReleaseDevice(texture);
  else
    texture->mpo_DeviceTexture = nullptr;
}

void K3D_texturelist::Unload() {
  for (u32 i = 0; i < mu16_SlotCount; ++i) {
    K3D_texture* texture = mapo_Slots[i];
    if (texture == nullptr) continue;
    // Back to full size, so the budget pass of the next load works out its cuts afresh.
    texture->mu8_FirstMip = 0;
    if (!(texture->mu32_Flags & K3D_kTexFlag_NeverReleased)) ReleaseDevice(texture);
  }
}

u32 K3D_texturelist::LoadIsEnabled() const { return mu32_LoadLock == 0 && LOA_gu32_StreamVariant == 0 ? 1u : 0u; }

void K3D_texturelist::Reload(BIG* bigfile) {
  if (!LoadIsEnabled() || K3D_TextureDisplay::mu32_TextureLoadLock != 0) return;
  Unload();
  u32_Load(bigfile, 0, 0);
}

u32 K3D_texturelist::u32_Load(BIG* bigfile, u32 first, u32 count) {
  if (bigfile != nullptr) mpo_Bigfile = bigfile;
  // The cuts come before any upload, because level data is read and kept from mu8_FirstMip on. A
  // load continued from a later slot keeps the cuts already made.
  if (first == 0) ComputeCompression();
  for (u32 i = first; i < mu16_SlotCount; ++i) {
    K3D_texture* texture = mapo_Slots[i];
    if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_NeverReleased) || texture->mpo_DeviceTexture != nullptr)
      continue;
    std::vector<u8> levels;
    if (texture->mpu8_Levels == nullptr && texture->mu32_DataKey != 0) {
      // An abort passes over just the textures whose data must be read; those without a data key
      // still reach the display.
      if (K3D_TextureDisplay::mb_AbortLoading != 0 || K3D_texture::mpfn_LoadTexData == nullptr) continue;
      levels = K3D_texture::mpfn_LoadTexData(mpo_Bigfile, texture);
      if (levels.empty()) continue;
      texture->mpu8_Levels = levels.data();
    }
    if (mpo_Display != nullptr) mpo_Display->TexCreateDevice(texture);
    // The local vector dies at the end of this round, so the pointer borrowed from it has to go
    // first. Level data the texture already had is left alone.
    if (!levels.empty()) texture->mpu8_Levels = nullptr;
    DrawProcedural(texture);
    texture->DestroyTexData();
    // Textures passed over by a continue above do not use up the count. Stopping here leaves
    // mu32_Dirty as it was, since slots may remain.
    if (count != 0 && --count == 0) return i;
  }
  mu32_Dirty = 0;
  return 0;
}

void K3D_texturelist::DrawProcedural(K3D_texture* texture) {
  if (texture->mpo_DeviceTexture != nullptr && b_IsProcedural(*texture)) texture->Reinit();
}

void K3D_texturelist::UpdateProcedural() {
  // An update must not list or delete a procedural texture, as that would change the vector being
  // walked.
  for (K3D_texture* texture : mapo_Procedural)
    if (texture->mp_Procedural != nullptr && texture->mpo_DeviceTexture != nullptr) texture->mp_Procedural->u32_Update();
}

void K3D_texturelist::CreateProcedural() {
  for (K3D_texture* texture : mapo_Procedural)
    if (mpo_Display != nullptr) mpo_Display->TexCreateDevice(texture);
}

void K3D_texturelist::DestroyProcedural() {
  for (K3D_texture* texture : mapo_Procedural) ReleaseDevice(texture);
}

void K3D_texturelist::ReinitProcedural() {
  for (K3D_texture* texture : mapo_Procedural) texture->Reinit();
}

u32 K3D_texturelist::u32_LoadBinData(BIG* bigfile) {
  if (bigfile != nullptr) mpo_Bigfile = bigfile;
  if (LOA_b_IsStreaming() == 0) return 0;
  u8 countBytes[2];
  if (LOA_b_StreamRead(countBytes, 2) == 0) return 0;
  const u32 count = countBytes[0] | static_cast<u32>(countBytes[1]) << 8;
  // Carried from record to record: a stream in slot order is matched without rescanning, and two
  // textures sharing a data key each get their own record.
  u16 cursor = 0;
  for (u32 i = 0; i < count && K3D_TextureDisplay::mb_AbortLoading == 0; ++i) {
    u32 words[3];  // data key, then the record header {key, body size}
    if (LOA_b_StreamRead(words, sizeof words) == 0) break;
    const u32 dataKey = words[0];
    K3D_texture* texture = FindTexFromHTexData(dataKey, cursor);
    if (words[1] != dataKey) {
      // A record of another entry: refused, the stream goes on after it.
      CFG_Report("[K3D]ERR0121: texture stream record %08X: holds entry %08X\n", dataKey, words[1]);
      texture = nullptr;
    }
    // A texture that already has a device texture or data must not be overwritten, yet its body
    // still has to be passed over to reach the next record.
    if (texture != nullptr && texture->mpo_DeviceTexture == nullptr && texture->mpst_TexData == nullptr &&
        texture->mpu8_Levels == nullptr && words[2] != 0) {
      // The record's body is the data entry: read as the loader would,
      // inside the body.
      const u32 bodyEnd = LOA_u32_StreamBeginBody(words[2]);
      LOA_tt_Ref ref{};
      ref.p_Big = mpo_Bigfile;
      ref.h_Key = dataKey;
      texture->mpst_TexData = static_cast<K3D_texture_tt_texdata*>(K3D_texture::p_Callback_LoadTexData(&ref, texture));
      LOA_StreamEndBody(bodyEnd);
      // While streaming, p_Callback_LoadTexData returns a record even for refused data, with its
      // levels empty, so null alone is not the test.
      if (texture->mpst_TexData != nullptr && !texture->mpst_TexData->levels.empty()) {
        std::vector<u8> levels = texture->FlattenTexData(*texture->mpst_TexData);
        if (!levels.empty()) {
          texture->mpu8_Levels = levels.data();
          if (mpo_Display != nullptr) mpo_Display->TexCreateDevice(texture);
          texture->mpu8_Levels = nullptr;
        }
      }
    } else {
      LOA_StreamSkip(words[2]);
    }
    if (texture != nullptr) texture->DestroyTexData();
  }
  return 0;
}

void K3D_texturelist::Recount(K3D_texture* texture, u32 before) {
  // Swaps one texture's old size for its new one, which saves summing the whole list after each
  // cut.
  mu32_Current = mu32_Current - before + texture->u32_GetMemNeeded(1, 0);
  mi32_Remaining = static_cast<i32>(static_cast<i64>(mu32_Budget) - mu32_Current);
}

void K3D_texturelist::ComputeCompression() {
  u64 total = 0;
  u64 current = 0;
  for (u32 i = 0; i < mu16_SlotCount; ++i) {
    if (const K3D_texture* t = mapo_Slots[i]) {
      total += t->u32_GetMemNeeded(0, 0);
      current += t->u32_GetMemNeeded(1, 0);
    }
  }
  // Summed in 64 bits and capped, so a huge list reads as far over budget instead of wrapping to a
  // small size.
  mu32_Total = static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu));
  mu32_Current = static_cast<u32>(std::min<u64>(current, 0xFFFFFFFFu));
  mi32_Remaining = static_cast<i32>(std::clamp<i64>(static_cast<i64>(mu32_Budget) - static_cast<i64>(current), INT32_MIN, INT32_MAX));
  if (mi32_Remaining >= 0) return;
  u32 pass = 0;
  bool stalled = false;
  i32 lastRemaining = -1;
  while (mi32_Remaining < 0) {
    // Pass p visits classes 0 to p, so over five passes class 0 can lose five levels and class 4
    // one.
    for (u32 c = 0; c <= pass && mi32_Remaining <= 0; ++c) {
      for (u32 i = 0; i < mu16_SlotCount && mi32_Remaining <= 0; ++i) {
        K3D_texture* t = mapo_Slots[i];
        if (t == nullptr || b_IsProcedural(*t) || t->mpst_Font != nullptr || t->mu32_FontKey != 0 || t->mu8_BudgetClass != c)
          continue;
        if (t->mpo_DeviceTexture != nullptr) {
          // Textures on the device are spared at first. After a full cycle without progress they
          // are released and cut too, to be uploaded again by a later load.
          if (!stalled) continue;
          ReleaseDevice(t);
        }
        const u32 before = t->u32_GetMemNeeded(1, 0);
        const u32 levels = t->u8_GetNumMipMapLevel();
        // The cap keeps the smallest level: with three levels the skip stops at 2. Dropping the
        // top level of a 256 by 256 texture at 32 bits saves 262144 bytes.
        t->mu8_FirstMip = static_cast<u8>(std::min<u32>(t->mu8_FirstMip + 1u, levels - 1));
        Recount(t, before);
      }
    }
    if (++pass == kBudgetClasses) {
      // Progress is judged after a full cycle of five passes, because a single pass may find
      // nothing to cut in its classes.
      if (mi32_Remaining == lastRemaining) {
        if (stalled) return;
        stalled = true;
      }
      pass = 0;
      lastRemaining = mi32_Remaining;
    }
  }
}

K3D_texture* K3D_texturelist::FindTexFromHTexData(u32 dataKey, u16& cursor) const {
  const u32 start = cursor;
  auto matches = [&](u32 i) {
    const K3D_texture* t = mapo_Slots[i];
    return t != nullptr && (t->mu32_Flags & K3D_kTexFlag_DataLoaded) && t->mu32_DataKey == dataKey;
  };
  for (u32 pass = 0; pass < 2; ++pass) {
    const u32 from = pass == 0 ? start : 0u;
    // With the cursor at 5 and eight slots, the first pass tries 5 to 7 and the second 0 to 4. The
    // minimum guards against a cursor beyond the slot count.
    const u32 to = pass == 0 ? mu16_SlotCount : std::min<u32>(start, mu16_SlotCount);
    for (u32 i = from; i < to; ++i) {
      if (!matches(i)) continue;
      cursor = static_cast<u16>(i + 1);
      return mapo_Slots[i];
    }
  }
  cursor = 0;
  return nullptr;
}

u32 K3D_texturelist::u32_CreateExtraData(BIG* bigfile) {
  if (bigfile != nullptr) mpo_Bigfile = bigfile;
  for (u32 i = 0; i < mu16_SlotCount; ++i) {
    K3D_texture* texture = mapo_Slots[i];
    // Textures with a data key are left for u32_Load or u32_LoadBinData, which bring their texels.
    if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_NeverReleased) || texture->mpo_DeviceTexture != nullptr ||
        texture->mu32_DataKey != 0)
      continue;
    if (mpo_Display != nullptr) mpo_Display->TexCreateDevice(texture);
    texture->DestroyTexData();
  }
  return 0;
}
