// The camera modifier: its record and the camera following its object.

#include "modifiers/scene/cam_camera.h"

#include <bit>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "modifiers/scene/scn_record_load.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

void CAM::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void CAM::ApplyAlways() {
  OBJ* owner = po_GetOwnerObject();
  // An object without a global matrix leaves the camera where it was.
  if (owner == nullptr || owner->mpst_GlobalMatrix == nullptr) return;
  // The matrix is read through the pointer below, so a stale one has to be brought up to date
  // first; otherwise the camera would trail its object.
  if ((owner->mu32_Status & OBJ_kStatusMatrixStale) != 0) owner->HieValidate(1, 1);
  mst_Camera.SetMatrix(owner->mpst_GlobalMatrix);
}

MDF* CAM::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  MDF* cam = reuse != nullptr ? reuse : new CAM;
  cam->mpo_Owner = owner;
  return cam;
}

MDF* CAM::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  // The cast is unchecked, so a reuse handed in must already be a CAM.
  auto* copy = static_cast<CAM*>(po_GetNewInstance(owner, reuse));
  copy->mst_Camera.SetFieldOfVision(mst_Camera.f32_GetFieldOfVision());
  copy->mst_Camera.SetFlags(mst_Camera.u32_GetFlags());
  copy->mst_Camera.SetIsoZoom(mst_Camera.f32_GetIsoZoom());
  copy->mu32_Extra = mu32_Extra;
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 CAM::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadCAM, sys::ToU32(owner), 0);
  return 1;
}

void* CAM::p_Callback_LoadCAM(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new CAM); }

char* CAM::pc_LoadRecord(char* c, u32 key) {
  struct Field {
    const char* name;
    u32 value;
  };
  Field fields[4] = {{"camera flags", 0}, {"field of vision", 0}, {"iso zoom", 0}, {"extra word", 0}};
  // All four words are read before any is applied, so a record that is cut short leaves the camera
  // and the extra word unchanged. Each is read as a raw word so that one loop can name the field
  // that failed.
  for (Field& field : fields) {
    field.value = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) {
      CFG_Report("[CAM]ERR0001: camera $k%x is cut short at its %s\n", key, field.name);
      return nullptr;
    }
  }
  mst_Camera.SetFlags(fields[0].value);
  // The bits are taken over, not converted: the stored word 0x3F800000 becomes 1.0, not
  // 1065353216.
  mst_Camera.SetFieldOfVision(std::bit_cast<f32>(fields[1].value));
  mst_Camera.SetIsoZoom(std::bit_cast<f32>(fields[2].value));
  mu32_Extra = fields[3].value;
  return c;
}
