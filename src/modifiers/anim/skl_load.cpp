// The ".skl" record of a skeleton modifier.

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "modifiers/anim/skl_skeleton.h"
#include "platform/sys/address32.h"
#include "visual/k3d_graphic_instances.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

// Builds a skeleton modifier from its stored record. The loader calls back with the owner packed
// as a 32-bit word in the reference, a new instance reads its fields in stored order, and the
// record's model is then requested through a reference of its own aimed at mpst_Model. Once the
// instance exists, a failed read destroys it and yields null, so callers get a whole record or
// none.
u32 SKL::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadSKL, sys::ToU32(owner), 0);
  return 1;
}

void* SKL::p_Callback_LoadSKL(LOA_tt_Ref* ref) {
  const u32 key = ref->h_Key;
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  OBJ* owner = sys::FromU32<OBJ>(ref->u32_Param);
  SKL* skl = spo_GetNewSKLInstance(owner, nullptr);
  if (skl == nullptr) return nullptr;
  char* c = skl->pu32_BeginLoad(cursor, key);
  if (c == nullptr) {
    skl->Destroy(1, 0);
    return nullptr;
  }
  if (skl->mu16_HeaderExtra < 2) skl->mu32_Control |= MDF_kControlApplyInit | MDF_kControlApply;
  // Keeps control bits 0 to 15 and 19, drops the rest, and marks the joint list for a rebuild.
  skl->mu32_Control = (skl->mu32_Control & 0x8FFFF) | SKL_kControlJointsDirty;

  // The key is read here, but the model is requested only after the last check: that reference
  // points at a field of skl, which the failure paths destroy.
  const u32 modelKey = LOA_u32_Read(&c, LOA_kModeAlways);
  MTH_tt_Box box{};
  const u32 version = skl->mu16_Version;
  if (version >= 2) c = MTH_p_BoxLoad(&box, c);
  u32 lodCount = 0;
  if (version >= 3) {
    skl->mu32_LODReference = LOA_u32_Read(&c, LOA_kModeAlways);
    lodCount = LOA_u32_Read(&c, LOA_kModeAlways);
    // A threshold takes four stored bytes, so a 64-byte record can hold 16 at the very most.
    if (LOA_b_ReadFailed() == 0 && lodCount > size / 4) {
      CFG_Report("[SKL]ERR0007: Skeleton with key $k%x has a level-of-detail count (%u) larger than its data\n", key,
                 lodCount);
      skl->Destroy(1, 0);
      return nullptr;
    }
    // The skeleton holds five levels; further stored thresholds are read and
    // dropped.
    for (u32 i = 0; i < lodCount && LOA_b_ReadFailed() == 0; ++i) {
      const u32 value = LOA_u32_Read(&c, LOA_kModeAlways);
      if (i < SKL_kLODLevels) skl->mau8_LODThresholds[i] = static_cast<u8>(value);
    }
  }
  if (c == nullptr || LOA_b_ReadFailed()) {
    CFG_Report("[SKL]ERR0006: Skeleton with key $k%x is cut short\n", key);
    skl->Destroy(1, 0);
    return nullptr;
  }
  // Version 0 and 1 records carry no box, so the volume is left alone for them.
  if (version >= 2 && skl->mpo_BoundsInstance != nullptr && skl->mpo_BoundsInstance->mpo_BV != nullptr) {
    BV_BoundingVolume* volume = skl->mpo_BoundsInstance->mpo_BV;
    volume->SetFlags(volume->u32_GetFlags() | 0x10000);
    volume->Build(box);
  }
  const u32 world = owner != nullptr ? sys::ToU32(owner->mpo_World) : 0;
  LOA_MakeFileRef(modelKey, &skl->mpst_Model, p_Callback_LoadSkn, world, 0);
  skl->EndLoad(key);
  return skl;
}
