// The engine members that decide whether an object is applied this frame
// (its pause, block and sector state) and keep the sector-change stamp that
// objects compare their cached answer with. The frame's apply walks and the
// sector table's upkeep are the engine's (src/engine).

#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

u32 ViD::b_OBJCanApply(OBJ* object) {
  if ((object->mu32_Status & (OBJ_kStatusBlocked | OBJ_kStatusPaused0 | OBJ_kStatusPaused1)) != 0) return 0;
  bool active;
  if ((object->mu32_Control & OBJ_kControlIgnoreSectors) != 0) {
    active = true;
  } else {
    const u32 cache = object->mu32_SectoCache;
    const u32 stamp = mu32_SectoStamp & OBJ_kSectoCacheStampMask;
    if ((cache & OBJ_kSectoCacheValid) != 0 && (cache & OBJ_kSectoCacheStampMask) == stamp) {
      active = (cache & OBJ_kSectoCacheActive) != 0;
    } else {
      active = false;
      for (u16 sector : object->mau16_Sectors) {
        if (sector == 0 || sector >= ViD_kSectorCount) continue;
        const WOR_tt_OneSector* record = mapst_Sectors[sector];
        if (record != nullptr && record->i32_ApplyCount != 0 && record->u8_Invisible == 0) {
          active = true;
          break;
        }
      }
      object->mu32_SectoCache = stamp | OBJ_kSectoCacheValid | (active ? OBJ_kSectoCacheActive : 0);
    }
  }
  if (active) {
    if ((object->mu32_Status & OBJ_kStatusOutOfSectors) != 0) object->UpdateSectoApply(1);
    return (object->mu32_Control & OBJ_kControlApplyEnabled) != 0 ? 1 : 0;
  }
  if ((object->mu32_Status & OBJ_kStatusOutOfSectors) == 0) object->UpdateSectoApply(0);
  return 0;
}

void ViD::AddModifierToApplyPass(MDF* modifier) { mst_ApplyPassList.x_Add4(modifier); }

void ViD::OBJAllWarnSectoChanged() {
  if (++mu32_SectoStamp == ViD_kSectoStampWrap) mu32_SectoStamp = 0;
}

void ViD::SectoUpdateOneObj(OBJ* object) {
  object->UpdateSecto();
  object->UpdateRenderState(2);
}
