// The photo script functions: capture requests, store settings, editing,
// dumps, and the photo texture's settings.

#include <cstdint>

#include "base/text/std_print.h"
#include "engine/core/vid_photo.h"
#include "engine/vid_natives.h"
#include "platform/sys/address32.h"
#include "visual/k3d_viewpoint.h"
#include "visual/materials/photo_store.h"
#include "visual/photo_store_texture.h"
#include "world/mdf_modifier.h"

namespace {

// Handles the scripts' photo work on one store, reached through a global pointer, and on the
// texture that shows its photos. A capture is dropped when there is no store or an earlier
// request's callback is still set; otherwise the id goes into a global first, because the request
// itself does not carry it. Editing calls turn ids into entries and hand them to the store's
// operations. The texture calls write fields and flags on the texture object and draw nothing
// themselves.
void Take(u32 id, PHOTO_tpfn_Snapshot callback) {
  PHOTO_tt_Store_* store = PHOTO_gpt_Store;
  if (store == nullptr || PHOTO_gst_Snapshot.pfn_Callback != nullptr) return;
  PHOTO_gu32_PendingId = id;
  PHOTO_b_SnapshotRequest(store->i32_X, store->i32_Y, store->i32_Width, store->i32_Height, store->u32_Viewpoint,
                          callback);
}

}  // namespace

void PHOTO_Take_C(u32 id) { Take(id, PHOTO_OnSnapshotJPEG); }
void PHOTO_TakePNG_C(u32 id) { Take(id, PHOTO_OnSnapshotPNG); }

void PHOTO_SetRect_C(i32 x, i32 y, i32 width, i32 height) { PHOTO_SetRect(PHOTO_gpt_Store, x, y, width, height); }

void PHOTO_ViewpointSet_C(MDF* modifier) {
  if (PHOTO_gpt_Store == nullptr) return;
  if (modifier == nullptr) {
    PHOTO_ResetViewpoint(PHOTO_gpt_Store);
    return;
  }
  // A viewpoint modifier's first member after its base.
  constexpr std::uintptr_t kAlign = alignof(K3D_tt_ViewPoint);
  // Rounds the end of the MDF base up to the viewpoint's alignment: with alignment 16, an end at
  // 0x1004 gives 0x1010, and 0x1010 stays. A member placed before the viewpoint would break this.
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(modifier) + sizeof(MDF) + kAlign - 1) / kAlign * kAlign;
  // The store keeps an address, not a copy, so the modifier must outlive its use there.
  PHOTO_gpt_Store->u32_Viewpoint = sys::ToU32(reinterpret_cast<K3D_tt_ViewPoint*>(at));
}

void PHOTO_ViewpointReset_C() { PHOTO_ResetViewpoint(PHOTO_gpt_Store); }
void PHOTO_SetMax_C(u32 count) { PHOTO_SetMax(PHOTO_gpt_Store, count); }

void PHOTO_MaxSizeSet_C(u32 bytes) {
  if (PHOTO_gpt_Store != nullptr) PHOTO_gpt_Store->u32_MaxJpegSize = bytes;
}

i32 PHOTO_Exist_C(u32 id) { return PHOTO_pt_FindPhoto(PHOTO_gpt_Store, id) != nullptr ? 1 : 0; }

void PHOTO_Delete_C(u32 id) { PHOTO_RemovePhotoEntry(PHOTO_gpt_Store, PHOTO_pt_FindPhoto(PHOTO_gpt_Store, id)); }

// Passes the address of the global pointer, not its value, so the copy can put another store
// there.
void PHOTO_Copy_C(u32 sourceId, u32 destinationId) { PHOTO_CopyPhoto(&PHOTO_gpt_Store, sourceId, destinationId); }

void PHOTO_Move_C(u32 destinationId, u32 sourceId) {
  // The destination comes first here, unlike in PHOTO_Copy_C. Equal ids must stop here, or the
  // next step would delete the very photo to be moved.
  if (destinationId == sourceId || PHOTO_pt_FindPhoto(PHOTO_gpt_Store, sourceId) == nullptr) return;
  // Frees the destination id before the rename, which would otherwise leave two entries with one
  // id.
  PHOTO_RemovePhotoEntry(PHOTO_gpt_Store, PHOTO_pt_FindPhoto(PHOTO_gpt_Store, destinationId));
  PHOTO_RenamePhoto(PHOTO_gpt_Store, sourceId, destinationId);
}

void PHOTO_Dump_C(const char* folder) {
  for (PHOTO_tt_Entry_* e = PHOTO_pt_NextEntry(PHOTO_gpt_Store, nullptr); e != nullptr;
       e = PHOTO_pt_NextEntry(PHOTO_gpt_Store, e)) {
    const char* extension = e->u32_Kind == PHOTO_kKindPng ? "png" : "jpg";
    char path[ViD_kScriptPathMax];
    const bool inRoot = folder == nullptr || folder[0] == '\0';
    const i32 n = inRoot ? STD_snprintf(path, sizeof path, "photo_%02u.%s", e->u32_Id, extension)
                         : STD_snprintf(path, sizeof path, "%s/photo_%02u.%s", folder, e->u32_Id, extension);
    // A length at or above the buffer size means a cut-off path; that photo is skipped and the
    // walk goes on.
    if (n <= 0 || static_cast<u32>(n) >= sizeof path) continue;
    // The image bytes follow the entry header directly, and u32_EntrySize counts both, so the
    // header's size is taken off.
    ViD_b_ScriptFileWrite(path, e + 1, e->u32_EntrySize - sizeof(PHOTO_tt_Entry_));
  }
}

// Gives the address of the global pointer, not of the store, so a holder still finds the store
// after the pointer changes. PHOTO_TextureSetData_C takes this value.
u32 PHOTO_GetData_C(i32 flag) { return flag == 0 ? sys::ToU32(&PHOTO_gpt_Store) : 0; }
u32 PHOTO_GetNextId_C(u32 id) { return PHOTO_u32_GetNextId(PHOTO_gpt_Store, id); }
u32 PHOTO_NewPhoto_C() { return PHOTO_gpt_Store != nullptr ? PHOTO_gpt_Store->u32_LastId : 0; }

// ---- The photo texture.

K3D_texpro_photo* PHOTO_TextureGet_C(K3D_material* material, i32 layer, i32 templateIndex, i32 entry) {
  return material != nullptr ? K3D_pt_PhotoTextureFind(material, layer, templateIndex, entry) : nullptr;
}

void PHOTO_TextureSetData_C(K3D_texpro_photo* texture, u32 holder) {
  if (texture == nullptr) return;
  texture->mppt_Store = sys::FromU32<PHOTO_tt_Store_*>(holder);
  texture->mb_Dirty = 1;
}

void PHOTO_TextureRefresh_C(K3D_texpro_photo* texture) {
  if (texture == nullptr) return;
  texture->mb_Dirty = 1;
  texture->mb_Skip = 1;
}

// Photo ids of the texture are 16 bits; -1 (0xFFFFFFFF) is none.
void PHOTO_TextureSetPhotoId_C(K3D_texpro_photo* texture, u32 id) {
  if (texture == nullptr) return;
  // Keeps the low 16 bits: 0xFFFFFFFF becomes -1, and 0x10005 would become 5.
  texture->mi16_RequestedId = static_cast<i16>(id);
  texture->mb_Skip = 1;
}

// Reads the displayed id, which can differ from the one just requested.
i32 PHOTO_TextureGetPhotoId_C(K3D_texpro_photo* texture) { return texture != nullptr ? texture->mi16_DisplayedId : -1; }

void PHOTO_TextureBorderSet_C(K3D_texpro_photo* texture, i32 width, u32 colour) {
  if (texture == nullptr) return;
  // A width of 0 or less turns the border off but keeps the old width and colour.
  texture->mb_Border = width > 0 ? 1 : 0;
  if (width > 0) {
    texture->mi32_BorderWidth = width;
    texture->mu32_BorderColor = colour;
  }
  texture->mb_Dirty = 1;
}

void PHOTO_TextureMosaicSet_C(K3D_texpro_photo* texture, i32 on, i32 rows, i32 columns) {
  if (texture == nullptr) return;
  if (on == 0 || rows <= 0 || columns <= 0) {
    texture->mb_Mosaic = 0;
    return;
  }
  constexpr i32 kMax = static_cast<i32>(K3D_kPhotoMosaicMax);
  texture->mb_Mosaic = 1;
  texture->mi16_MosaicRows = static_cast<i16>(rows < kMax ? rows : kMax);
  texture->mi16_MosaicColumns = static_cast<i16>(columns < kMax ? columns : kMax);
}

// The first index is the column (below the column count), the second the
// row, as the drawing reads the cell of column c and row r at c x 8 + r.
void PHOTO_TextureMosaicCellSet_C(K3D_texpro_photo* texture, i32 column, i32 row, u32 id) {
  // The bounds are the current counts, so PHOTO_TextureMosaicSet_C has to come first.
  if (texture == nullptr || column < 0 || row < 0 || column >= texture->mi16_MosaicColumns || row >= texture->mi16_MosaicRows)
    return;
  // The stride is the maximum, not the current row count, so resizing the mosaic moves no cell:
  // column 2, row 3 is cell 19.
  texture->mai32_Cells[column * static_cast<i32>(K3D_kPhotoMosaicMax) + row] = static_cast<i32>(id);
  texture->mb_Dirty = 1;
}
