// The level-of-detail visual: the level choice per instance, the operations
// forwarded to its levels and its resource reader.

#include "visual/k3d_lod.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual_instance.h"

// Picks one of several detail levels for each visual instance and passes visual operations on to
// the levels. Loading stores distances and queues a reference per level key, and AfterLoading then
// shares level 0's volume. ApplyLod measures the distance with that volume and records the choice
// in both the instance and the lod. Render follows the instance's record, while the element
// queries, which get no instance, follow the lod's, so they answer for whichever instance was
// chosen or re-initialised last. A slot may be null, so levels are tested before use.
K3D_lod::K3D_lod() { mu8_Type = kTypeLod; }

K3D_lod::K3D_lod(BV_BoundingVolume* volume) : K3D_lod() { mpo_BoundingVolume = volume; }

K3D_lod::~K3D_lod() { ReleaseAll(); }

void K3D_lod::ReleaseAll() {
  for (K3D_visual*& level : mapo_Levels) {
    if (level != nullptr) level->Destroy();
    level = nullptr;
  }
  SetVolume(nullptr);
}

// Takes a reference on the new volume before giving back the old one. The constructor, by
// contrast, stores its volume without adding a reference.
void K3D_lod::SetVolume(BV_BoundingVolume* volume) {
  if (volume == mpo_BoundingVolume) return;
  if (volume != nullptr) volume->po_IncRefCount();
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
  mpo_BoundingVolume = volume;
}

void K3D_lod::Reinit(K3D_VisualInstance* instance) {
  mu8_CurrentLevel = 0;
  BV_BoundingVolume* first = nullptr;
  bool found = false;
  for (K3D_visual* level : mapo_Levels) {
    if (level == nullptr) continue;
    level->Reinit(instance);
    // Read after the level's own Reinit, so a volume replaced there is picked up. The separate
    // flag lets a first level without a volume count, which clears the lod's volume too.
    if (!found) first = level->mpo_BoundingVolume, found = true;
  }
  if (found) SetVolume(first);
}

K3D_geometric* K3D_lod::GetGeometric(i32 index) {
  if (index < 0 || index >= static_cast<i32>(kLevelCount) || mapo_Levels[index] == nullptr) return nullptr;
  return mapo_Levels[index]->GetGeometric(0);
}

K3D_geometric* K3D_lod::GetCurGeometric(K3D_VisualInstance* instance) {
  const u8 level = instance != nullptr ? instance->mu8_LODLevel : mu8_CurrentLevel;
  if (level >= kLevelCount || mapo_Levels[level] == nullptr) return nullptr;
  return mapo_Levels[level]->GetCurGeometric(instance);
}

void K3D_lod::ApplyLod(K3D_VisualInstance* instance) {
  u32 level = 0;
  const bool frozen = K3D_gpo_Display != nullptr && K3D_gpo_Display->mu32_ForceNoLod != 0;
  if (!(instance->mu32_InternalDrawMask & K3D_kIDM_KeepLOD0) && !frozen) {
    // Stays 0 without a volume or camera, so no level with a distance of 0 or more is stepped to.
    f32 distance = 0.0f;
    if (mpo_BoundingVolume != nullptr && K3D_gpo_Camera != nullptr) {
      MTH_tt_Box box{};
      mpo_BoundingVolume->ToOOBox(box);
      distance = K3D_gpo_Camera->f32_ComputeVisibilityDistance(&box.t_Min, &box.t_Max, &instance->GetMatrix());
    }
    // With distances 0, 10, 30 and a visibility distance of 25, 10 is passed and 30 is not, giving
    // level 1. An equal distance keeps the finer level, an empty slot ends the walk, and entry 0
    // is never compared.
    while (level < kLevelCount - 1 && mapo_Levels[level + 1] != nullptr && maf32_Distances[level + 1] < distance)
      ++level;
  }
  // Applies even when the level was held at 0, which then becomes 1; level 5 stays 5.
  if (K3D_gpo_Display != nullptr && (K3D_gpo_Display->mu32_Flags & K3D_kDisplayFlagMirror) && level + 1 < kLevelCount &&
      mapo_Levels[level + 1] != nullptr)
    ++level;
  instance->mu8_LODLevel = static_cast<u8>(level);
  instance->mpo_CurrentVisual = mapo_Levels[level];
  mu8_CurrentLevel = static_cast<u8>(level);
}

u32 K3D_lod::UpdateVertexFormat() {
  u32 flags = 0;
  for (K3D_visual* level : mapo_Levels)
    if (level != nullptr) flags |= level->UpdateVertexFormat();
  mu32_VertexComponents = flags;
  return flags;
}

void K3D_lod::Destroy() {
  // The object may be gone after this, so callers must not touch it again.
  if (LOA_b_DeleteAddress(this)) delete this;
}

void K3D_lod::UseIt(K3D_VisualInstance* instance, u32 value) {
  for (K3D_visual* level : mapo_Levels)
    if (level != nullptr) level->UseIt(instance, value);
}

void K3D_lod::AfterLoading(BIG*) {
  if (mapo_Levels[0] != nullptr) SetVolume(mapo_Levels[0]->mpo_BoundingVolume);
}

u32 K3D_lod::b_RefMaterial(K3D_material* material) {
  for (K3D_visual* level : mapo_Levels)
    if (level != nullptr) level->b_RefMaterial(material);
  return 1;
}

void K3D_lod::CleanGeometricData() {
  for (K3D_visual* level : mapo_Levels)
    if (level != nullptr) level->CleanGeometricData();
}

u32 K3D_lod::CleanIfOld() {
  u32 freed = 0;
  for (K3D_visual* level : mapo_Levels)
    if (level != nullptr) freed |= level->CleanIfOld();
  return freed;
}

void K3D_lod::Render(K3D_VisualInstance* instance) {
  const u8 level = instance->mu8_LODLevel;
  if (level < kLevelCount && mapo_Levels[level] != nullptr) mapo_Levels[level]->Render(instance);
}

u32 K3D_lod::u32_GetElementCount() const {
  const K3D_visual* level = mu8_CurrentLevel < kLevelCount ? mapo_Levels[mu8_CurrentLevel] : nullptr;
  return level != nullptr ? level->u32_GetElementCount() : 0;
}

K3D_geometric_tt_ElementIT_* K3D_lod::pt_GetElement(u32 i) {
  K3D_visual* level = mu8_CurrentLevel < kLevelCount ? mapo_Levels[mu8_CurrentLevel] : nullptr;
  return level != nullptr ? level->pt_GetElement(i) : nullptr;
}

namespace {

// Assembles a little-endian word bytewise, so the cursor needs no alignment: 02 00 00 00 gives 2.
u32 u32_LodLoad(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

}  // namespace

const u8* K3D_lod::pu32_LoadFromBuffer(const u8* cursor, u32 remaining, u32 key) {
  if (remaining < 1) {
    CFG_Report("[K3D]ERR0123: lod %08X: version runs past the end of the entry\n", key);
    return nullptr;
  }
  const u8 version = cursor[0];
  if (version > kNewestVersion) {
    CFG_Report("[K3D]ERR0123: lod %08X: version %u is not read (newest %u)\n", key, version, kNewestVersion);
    return nullptr;
  }
  ++cursor;
  if (version == 0) return cursor;
  constexpr u32 kPairs = kLevelCount * 8;
  // Six pairs of 8 bytes need 48 after the version byte; the subtraction cannot wrap because
  // remaining is at least 1 here.
  if (remaining - 1 < kPairs) {
    CFG_Report("[K3D]ERR0123: lod %08X: level distances and keys run past the end of the entry\n", key);
    return nullptr;
  }
  for (u32 i = 0; i < kLevelCount; ++i, cursor += 8) {
    const u32 bits = u32_LodLoad(cursor);
    std::memcpy(&maf32_Distances[i], &bits, 4);
    const u32 levelKey = u32_LodLoad(cursor + 4);
    mapo_Levels[i] = nullptr;
    if (levelKey == 0) continue;
    // A lod holding itself as a level would forward calls such as UpdateVertexFormat to itself
    // without end.
    if (levelKey == key) {
      CFG_Report("[K3D]ERR0123: lod %08X: level %u names the lod itself (level left out)\n", key, i);
      continue;
    }
    // The loader is handed the slot's address, so the lod must stay in place while the reference
    // is pending.
    LOA_MakeFileRef(levelKey, &mapo_Levels[i], &K3D_visual::p_Callback_LoadVisual, 0, 0);
  }
  return cursor;
}

K3D_lod* K3D_lod::po_LoadFromEntry(const u8* cursor, u32 remaining, u32 key, u32 variant) {
  // kind, load flags, three vectors, and the box word in the entry.
  const u32 envelope = 4 + 2 + 36 + (variant < 2 ? 4 : 0);
  if (remaining < envelope || u32_LodLoad(cursor) != kTypeLod) {
    CFG_Report("[K3D]ERR0123: lod %08X: not a level-of-detail entry\n", key);
    return nullptr;
  }
  K3D_lod* lod = new K3D_lod;
  lod->mu16_LoadFlags = static_cast<u16>(cursor[4] | (cursor[5] << 8));
  if (lod->pu32_LoadFromBuffer(cursor + envelope, remaining - envelope, key) == nullptr) {
    // Refusals happen before any level reference is queued, so no pending load points into the
    // deleted lod.
    delete lod;
    return nullptr;
  }
  return lod;
}

K3D_lod* K3D_lod::po_Duplicate(const K3D_lod* lod) {
  K3D_lod* copy = new K3D_lod;
  if (lod->mpo_BoundingVolume != nullptr) copy->mpo_BoundingVolume = lod->mpo_BoundingVolume->po_Duplicate();
  copy->mu32_VertexComponents = lod->mu32_VertexComponents;
  for (u32 i = 0; i < kLevelCount; ++i) {
    copy->maf32_Distances[i] = lod->maf32_Distances[i];
    copy->mapo_Levels[i] = lod->mapo_Levels[i];
    // Both lods call Destroy on the shared level, so the copy needs a reference of its own.
    if (copy->mapo_Levels[i] != nullptr) LOA_AddRefToAddress(copy->mapo_Levels[i], 1);
  }
  return copy;
}
