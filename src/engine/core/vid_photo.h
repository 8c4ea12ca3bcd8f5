// Photos: scripts take a rectangle of the rendered frame, seen from the main
// view or from a viewpoint, captured at the end of a frame and kept as a
// JPEG (bounded in size) or a PNG file in the process-wide photo store
// (visual/photo_store.h). The script functions list, copy, move, delete and
// dump the photos; save slots keep the store and give it back through
// PHOTO_RestoreFromBuffer.
//
// Capture: a request records the rectangle, the viewpoint and a callback;
// the display serves it at the end of the frame (PHOTO_SnapshotServe) with
// the captured pixels, 4 bytes a pixel in the order blue, green, red, alpha,
// rows top first, after setting the capture width, height and byte size.
// While a request waits, a new one is refused.
//
// Main thread only.
#pragma once

#include "platform/sys/types.h"

class MDF;
struct K3D_tt_ViewPoint;
struct K3D_texpro_photo;
class K3D_material;

// ---- The capture request the display serves.

using PHOTO_tpfn_Snapshot = void (*)(u8* pixels);

struct PHOTO_tt_SnapshotRequest {
  i32 i32_X, i32_Y, i32_Width, i32_Height;
  u32 u32_Viewpoint;                                         // 32-bit address of a K3D_tt_ViewPoint, 0: main view
  PHOTO_tpfn_Snapshot pfn_Callback;                          // null: no request waits
  u32 u32_CaptureWidth, u32_CaptureHeight, u32_CaptureSize;  // set by the display
};
extern PHOTO_tt_SnapshotRequest PHOTO_gst_Snapshot;

// Records one request; 0 (nothing recorded) while one waits.
u32 PHOTO_b_SnapshotRequest(i32 x, i32 y, i32 width, i32 height, u32 viewpoint, PHOTO_tpfn_Snapshot callback);
// The display's end of frame: the waiting request, if any, receives the
// capture (its size words set: width x height x 4 bytes) and is cleared
// before its callback runs. `pixels` must hold width x height x 4 bytes and
// may be changed by the callback.
void PHOTO_SnapshotServe(u8* pixels, u32 width, u32 height);

// ---- Capture callbacks and the store's engine operations.

// The id the waiting capture stores its photo under.
extern u32 PHOTO_gu32_PendingId;

// Stores the capture as a JPEG photo under the pending id: qualities from
// the store's starting one down by 5 (the last one tried is 1) until the
// stream fits the maximum JPEG size; a capture that does not fit at
// quality 1 is not stored. An existing id is replaced; the last-photo word
// takes the pending id either way. The pixels are turned to RGB in place.
void PHOTO_OnSnapshotJPEG(u8* pixels);
// Stores the capture as an RGBA PNG file (no filter, deflate at the default
// level) under the pending id, as for JPEG; a compression error stores
// nothing.
void PHOTO_OnSnapshotPNG(u8* pixels);

// Encoders behind the callbacks (RGB pixels in; RGBA from BGRA pixels in).
// Each returns the arena block of the file and its size in *size, or null.
u8* PHOTO_pu8_EncodeJPEG(const u8* rgb, u32 width, u32 height, u32 startQuality, u32 maxSize, u32* size, i32* quality);
u8* PHOTO_pu8_EncodePNG(const u8* bgra, u32 width, u32 height, u32* size);

// Replaces the store with a copy of a saved block (the save slots' photo
// record). A block that is not a whole store (PHOTO_b_IsStoreValid) is
// refused whole and the current store stays: 0. The copy's viewpoint word is
// cleared (it named a modifier of the run that saved it).
u32 PHOTO_RestoreFromBuffer(const void* block, u32 size);

// ---- Script functions. Photo ids are values; -1 reads as 0xFFFFFFFF.

void PHOTO_Take_C(u32 id);
void PHOTO_TakePNG_C(u32 id);
void PHOTO_SetRect_C(i32 x, i32 y, i32 width, i32 height);
// The viewpoint of a viewpoint modifier: the K3D_tt_ViewPoint that is its
// first member after the modifier base; null: the main view.
void PHOTO_ViewpointSet_C(MDF* modifier);
void PHOTO_ViewpointReset_C();
void PHOTO_SetMax_C(u32 count);
void PHOTO_MaxSizeSet_C(u32 bytes);
i32 PHOTO_Exist_C(u32 id);
void PHOTO_Delete_C(u32 id);
void PHOTO_Copy_C(u32 sourceId, u32 destinationId);
void PHOTO_Move_C(u32 destinationId, u32 sourceId);
// Writes every photo, in store order, to "<folder>/photo_<id, 2 digits>.jpg"
// or ".png" under the script-file folder (the file natives' rules: no
// absolute folder, no ".."; an empty folder is the script-file folder
// itself). A file that cannot be made is skipped.
void PHOTO_Dump_C(const char* folder);
// 0: the 32-bit address of PHOTO_gpt_Store; any other flag: 0.
u32 PHOTO_GetData_C(i32 flag);
u32 PHOTO_GetNextId_C(u32 id);
u32 PHOTO_NewPhoto_C();

// The photo texture of a material's texture (layer, template, texture
// entry), or null.
K3D_texpro_photo* PHOTO_TextureGet_C(K3D_material* material, i32 layer, i32 templateIndex, i32 entry);
void PHOTO_TextureSetData_C(K3D_texpro_photo* texture, u32 holder);
void PHOTO_TextureRefresh_C(K3D_texpro_photo* texture);
void PHOTO_TextureSetPhotoId_C(K3D_texpro_photo* texture, u32 id);
i32 PHOTO_TextureGetPhotoId_C(K3D_texpro_photo* texture);
void PHOTO_TextureBorderSet_C(K3D_texpro_photo* texture, i32 width, u32 colour);
void PHOTO_TextureMosaicSet_C(K3D_texpro_photo* texture, i32 on, i32 first, i32 second);
void PHOTO_TextureMosaicCellSet_C(K3D_texpro_photo* texture, i32 i, i32 j, u32 id);
