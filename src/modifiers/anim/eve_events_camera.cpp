// Camera events (kind 12): loading, resolution, play and destruction of
// interpolation keys and order keys.

#include "modifiers/anim/eve_events_camera.h"

#include <cstring>
#include <functional>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_view.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/eve_keys.h"
#include "world/obj_object.h"

// Moves a camera view or an object along stored poses, or runs camera orders through this table of
// operations. The table starts empty and must be filled before a list with orders of types 1 to 3
// is loaded, since their parameters cannot be read without it. Loading builds a block per playable
// key, resolution turns stored object keys into references, and playing blends a key's pose toward
// the next key's inside a reference frame. A key's kind and flags decide how its block and the
// block's last word are read, so flags and pointers must change together.
EVE_tt_CameraOrderOps EVE::mst_CameraOrderOps = {};

namespace {

// Order types that have an order (and so stored parameters).
constexpr u32 kOrderTypeFirst = 1;
constexpr u32 kOrderTypeLast = 3;
// Event flags kept when an extension is released.
constexpr u16 kFlagsWithoutExtension = 0x7F5F;

void Report(u32 index, const char* fault, u32 value) {
  CFG_Report("[EVE]ERR0020: Camera key %u refused: %s (%u)\n", index, fault, value);
}

// Reports a refused key by its index in its track, found from its record.
void ReportKey(const EVE_tt_ListTracks* list, const EVE_tt_CameraEvent* key, const char* fault, u32 value) {
  // std::less orders pointers into unrelated arrays, which the built-in comparison does not
  // promise. The key is tested against the event arrays of several tracks.
  const std::less<const EVE_tt_CameraEvent*> before;
  // This value is reported when the key lies in none of the list's camera tracks.
  u32 index = 0xFFFFFFFFu;
  for (u32 t = 0; list != nullptr && t < list->u32_TrackCount; ++t) {
    const EVE_tt_Track& track = list->pst_Tracks[t];
    const auto* first = static_cast<const EVE_tt_CameraEvent*>(track.p_Events);
    if (track.u8_Kind != EVE_kKindCamera || first == nullptr) continue;
    // The range is half open: with 4 events, records 0 to 3 match and the address just past them
    // does not.
    if (!before(key, first) && before(key, first + track.u16_EventCount)) {
      index = static_cast<u32>(key - first);
      break;
    }
  }
  Report(index, fault, value);
}

// Returns a block from the main arena with every byte 0, so its pointers start out null and
// half-filled blocks can be released. No constructor runs. Null when the arena has no memory.
template <typename T>
T* pt_NewZeroed() {
  void* p = MEM_gpo_Main->p_Alloc(sizeof(T));
  if (p != nullptr) std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

u16 u16_Flags(const EVE_tt_CameraEvent* key) { return key->st_Frame.u16_Flags; }

// The blocks of a playable key (null for keys with event flag 0x0002 and
// for keys of the other kind).
EVE_tt_CameraInterpBlock* pt_Interp(const EVE_tt_CameraEvent* key) {
  // The same pointer holds an interpolation block or an order block. The kind must be tested
  // before the cast, or one would be read as the other.
  if (key == nullptr || key->i16_Kind != EVE_kCameraInterp || (u16_Flags(key) & EVE_kEventNoPlay2) != 0)
    return nullptr;
  return static_cast<EVE_tt_CameraInterpBlock*>(key->p_Block.get());
}

EVE_tt_CameraOrderBlock* pt_Order(const EVE_tt_CameraEvent* key) {
  if (key == nullptr || key->i16_Kind != EVE_kCameraOrder || (u16_Flags(key) & EVE_kEventNoPlay2) != 0)
    return nullptr;
  return static_cast<EVE_tt_CameraOrderBlock*>(key->p_Block.get());
}

// The block's last word holds an extension or a bare time curve, and the extended flag tells
// which. Code that wants the extension should come through here rather than cast the word itself.
EVE_tt_CameraInterpExt* pt_Ext(const EVE_tt_CameraEvent* key) {
  const EVE_tt_CameraInterpBlock* block = pt_Interp(key);
  if (block == nullptr || (u16_Flags(key) & EVE_kCameraExtended) == 0) return nullptr;
  return static_cast<EVE_tt_CameraInterpExt*>(block->p_Extension.get());
}

void FreeExt(EVE_tt_CameraInterpExt* ext) {
  if (ext == nullptr) return;
  // The control points were not taken from the arena with the extension: their contents are
  // released first, then the object is deleted. The extension itself goes back to the arena last.
  if (ext->pst_CtrlPts != nullptr) {
    EVE::DestroyControlPoints(ext->pst_CtrlPts);
    delete ext->pst_CtrlPts;
  }
  MTH_CurveFree(ext->pst_Curve);
  MEM_gpo_Main->Free(ext);
}

void DestroyKey(EVE_tt_CameraEvent* key) {
  // Keys with this flag were loaded without a block, so there is nothing to release. The flags are
  // zeroed at the end, after the destroy functions have used them to tell the block's layout.
  if ((u16_Flags(key) & EVE_kEventNoPlay2) == 0) {
    if (key->i16_Kind == EVE_kCameraInterp) EVE::CameraInterpEvent_Destroy(key);
    if (key->i16_Kind == EVE_kCameraOrder) EVE::CameraOrderEvent_Destroy(key);
  }
  key->st_Frame.u16_Flags = 0;
}

// The frame that takes the next key's pose into the current key's space
// (next reference, then the inverse of the current frame); 0 when it is the
// identity.
u32 b_NextFrame(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param, const EVE_tt_CameraEvent* key,
                const EVE_tt_CameraEvent* next, const MTH_tt_TrMatrix* frame, MTH_tt_TrMatrix* out) {
  const u32 current = (u16_Flags(key) & EVE_kCameraReference) != 0;
  const u32 following = (u16_Flags(next) & EVE_kCameraReference) != 0;
  // When neither key has a reference object, both poses are already in the same space and the
  // caller can use the stored pose as it is.
  if (current == 0 && following == 0) return 0;
  MTH_tt_TrMatrix reference;
  // The identity stands for a next key without a reference, and it is also what remains if the
  // call below writes nothing.
  MTH_TrMatrixSetIdentity(&reference);
  if (following != 0) EVE::GetEventObjMatrix_camera(params, track, param, next, &reference);
  if (current == 0) {
    *out = reference;
    return 1;
  }
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(frame);
  // With translations only: next reference at x 10, current frame at x 4, next pose at x 1. The
  // pose lies at 11 in the world and becomes 7 here. Applying the current frame at the end of the
  // play step gives 11 again.
  MTH_TrMatrixMul(out, &reference, &inverse);
  return 1;
}

}  // namespace

// ---- Loading.

char* EVE::CameraEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                 u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  auto* key = static_cast<EVE_tt_CameraEvent*>(pt_GetBaseEventTrl(track, index));
  if (cursor == nullptr || key == nullptr || LOA_b_ReadFailed()) {
    Report(index, "event frame cut short", 0);
    return nullptr;
  }
  // Cleared before anything else can fail, so a refused key has no stray block for DestroyKey to
  // release.
  key->p_Block.SetRaw(0);
  u16 kind = LOA_u16_Read(&cursor, LOA_kModeAlways);
  // 0xFFFF is not a kind but announces a format word, after which the real kind follows. Keys
  // without it store the kind directly.
  if (kind == 0xFFFF) {
    const u32 format = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!LOA_b_ReadFailed() && format > EVE_kCameraKeyFormatMax) {
      Report(index, "camera key format not known", format);
      return nullptr;
    }
    kind = LOA_u16_Read(&cursor, LOA_kModeAlways);
  }
  key->i16_Kind = static_cast<i16>(kind);
  key->u8_View = LOA_u8_Read(&cursor, LOA_kModeAlways);
  key->u8_CameraFlags = LOA_u8_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    Report(index, "camera key cut short", 0);
    return nullptr;
  }
  // Keys with this flag store nothing beyond the common fields, so the cursor already stands at
  // the next key.
  if ((u16_Flags(key) & EVE_kEventNoPlay2) != 0) return cursor;
  if (key->i16_Kind == EVE_kCameraInterp) return CameraInterpEvent_pu32_Load(list, key, cursor);
  if (key->i16_Kind == EVE_kCameraOrder) return CameraOrderEvent_pu32_Load(list, key, cursor);
  return cursor;
}

// Reads the pose, then the optional extension, then the optional time curve. Until the block is
// attached to the key, a failure frees what was allocated here; afterwards the key owns it and its
// destroy releases it.
char* EVE::CameraInterpEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_CameraEvent* key, char* cursor) {
  const u32 version = list->u32_Version;
  // A working copy, because the loader of old control points receives its address and may change
  // it. The key gets the result once the extension has been read.
  u16 flags = u16_Flags(key);
  key->p_Block.SetRaw(0);
  MTH_tt_Quaternion rotation{};
  u32 format = 0;
  const u32 first = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // As a float this word is not a number, so it cannot be mistaken for the x of a usable rotation.
  if (first == 0xFFFFFFFFu) {
    format = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!LOA_b_ReadFailed() && format > EVE_kCameraInterpFormatMax) {
      ReportKey(list, key, "interpolation block format not known", format);
      return nullptr;
    }
    rotation = LOA_tReadValue<MTH_tt_Quaternion>(&cursor, LOA_kModeAlways);
  } else {
    // The layout without a format word: the word is the rotation's x. Its
    // reference fields are read as format 0 or 1 when those bits are 0 or
    // 1, else as format 2.
    format = first <= 1 ? first : 2;
    // The word already read is reused bit for bit as x. An x of 0.5 is the word 0x3F000000 and
    // selects format 2, while an x of 0 selects format 0.
    std::memcpy(&rotation.x, &first, sizeof first);
    rotation.y = LOA_f32_Read(&cursor, LOA_kModeAlways);
    rotation.z = LOA_f32_Read(&cursor, LOA_kModeAlways);
    rotation.w = LOA_f32_Read(&cursor, LOA_kModeAlways);
  }
  const MTH_tt_Vector3 position = LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways);
  const f32 fieldOfView = LOA_f32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    ReportKey(list, key, "interpolation block cut short", 0);
    return nullptr;
  }
  // Allocated after the fixed part was read in full, so the failures above have nothing to free.
  auto* block = pt_NewZeroed<EVE_tt_CameraInterpBlock>();
  if (block == nullptr) {
    ReportKey(list, key, "no memory for the interpolation block", 0);
    return nullptr;
  }
  block->st_Rotation = rotation;
  block->st_Position = position;
  block->f32_FieldOfView = fieldOfView;

  if ((flags & EVE_kCameraExtended) != 0) {
    auto* ext = pt_NewZeroed<EVE_tt_CameraInterpExt>();
    // Frees both blocks. The key does not point to them yet, so no dangling pointer is left
    // behind; the extension may be null here.
    const auto fail = [&](const char* fault) -> char* {
      FreeExt(ext);
      MEM_gpo_Main->Free(block);
      ReportKey(list, key, fault, 0);
      return nullptr;
    };
    if (ext == nullptr) return fail("no memory for the interpolation extension");
    // Lists up to version 4 store no path mode. It stays 0 unless the loader of old control points
    // sets it through the address it is given.
    if (version > 4) ext->u32_PathMode = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if ((flags & EVE_kCameraPath) != 0 && !LOA_b_ReadFailed()) {
      ext->pst_CtrlPts = version >= 9 ? EVE::pt_LoadControlPoints(&cursor)
                                      : EVE_pt_LoadOldControlPoints(version, &flags, &ext->u32_PathMode, &cursor);
      if (ext->pst_CtrlPts == nullptr) return fail("control points cut short or too many");
    }
    if ((flags & EVE_kCameraReference) != 0) {
      // Formats 0 and 1 store the bone separately. Format 0 has none, and format 1 puts a presence
      // word before the object key and a bone word after it only if that word is not 0. Bone 7 is
      // then kept as 7 with the named bit added, the form that format 2 stores directly.
      if (format <= 1) {
        const u32 bonePresent = format == 1 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
        ext->po_Reference.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
        if (bonePresent != 0) ext->u32_Bone = (LOA_u32_Read(&cursor, LOA_kModeAlways) & 0xFFFF) | EVE_kCameraBoneNamed;
      } else {
        ext->po_Reference.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
        ext->u32_Bone = LOA_u32_Read(&cursor, LOA_kModeAlways);
      }
    }
    if (LOA_b_ReadFailed()) return fail("interpolation extension cut short");
    block->p_Extension = ext;
  }
  // From here on the key owns the block. A curve that fails below returns null without freeing it,
  // leaving that to the key's destroy.
  key->p_Block = block;
  // Must precede the curve, because pt_Ext reads the flags from the key to decide where the curve
  // belongs.
  key->st_Frame.u16_Flags = flags;
  if ((flags & EVE_kCameraCurve) != 0) {
    MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(&cursor);
    if (curve == nullptr) {
      // A curve that does not load leaves the stream where it cannot be
      // followed: the key keeps no curve and the list is refused.
      key->st_Frame.u16_Flags = static_cast<u16>(flags & ~EVE_kCameraCurve);
      ReportKey(list, key, "time curve cut short or refused", 0);
      return nullptr;
    }
    // An extended key keeps its curve in the extension, since the block's last word is taken by
    // the extension's address. Otherwise the curve goes into that word.
    if (EVE_tt_CameraInterpExt* ext = pt_Ext(key))
      ext->pst_Curve = curve;
    else
      block->p_Extension = curve;
  }
  return cursor;
}

char* EVE::CameraOrderEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_CameraEvent* key, char* cursor) {
  key->p_Block.SetRaw(0);
  u32 type = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // This value announces a format word, with the real order type behind it. Older keys start with
  // the type itself.
  if (type == 0xFFFFFFFFu) {
    const u32 format = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!LOA_b_ReadFailed() && format > EVE_kCameraOrderFormatMax) {
      ReportKey(list, key, "order block format not known", format);
      return nullptr;
    }
    type = LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  if (LOA_b_ReadFailed()) {
    ReportKey(list, key, "order block cut short", 0);
    return nullptr;
  }
  auto* block = pt_NewZeroed<EVE_tt_CameraOrderBlock>();
  if (block == nullptr) {
    ReportKey(list, key, "no memory for the order block", 0);
    return nullptr;
  }
  block->u32_OrderType = type;
  key->p_Block = block;
  // Types outside 1 to 3 have no parameters in the stream. The key keeps a block without an order,
  // and its play step does nothing.
  if (type < kOrderTypeFirst || type > kOrderTypeLast) return cursor;
  // The order's parameters follow: without an order to read them the
  // stream cannot be followed.
  const EVE_tt_CameraOrderOps& ops = mst_CameraOrderOps;
  // Both operations are required before an order is created: one that could not be loaded would
  // leave the cursor in front of its parameters.
  CAMOrder* order = ops.pfn_Create != nullptr && ops.pfn_Load != nullptr ? ops.pfn_Create(type) : nullptr;
  if (order == nullptr) {
    ReportKey(list, key, "no camera order of the type", type);
    return nullptr;
  }
  // Stored before the parameters are read, so that if they are cut short the order can still be
  // reached and deleted through the key.
  block->po_Order = order;
  cursor = ops.pfn_Load(order, cursor);
  if (cursor == nullptr || LOA_b_ReadFailed()) {
    ReportKey(list, key, "order parameters cut short", type);
    return nullptr;
  }
  return cursor;
}

// ---- Resolution.

void EVE::ResolveEventTrl_camera(EVE_tt_ListTracks*, EVE_tt_Track* track) {
  // Walks the whole track and skips keys that have no block. Both kinds are resolved with
  // parameter 0.
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    auto* key = static_cast<EVE_tt_CameraEvent*>(pt_GetBaseEventTrl(track, i));
    if (key == nullptr || (u16_Flags(key) & EVE_kEventNoPlay2) != 0) continue;
    if (key->i16_Kind == EVE_kCameraInterp) CameraInterpEvent_Resolve(track, key, 0);
    if (key->i16_Kind == EVE_kCameraOrder) CameraOrderEvent_Resolve(track, key, 0);
  }
}

// Needed before playing: until then the reference field holds the stored object key as a raw
// number, not an address.
void EVE::CameraInterpEvent_Resolve(EVE_tt_Track*, EVE_tt_CameraEvent* key, u32 parameter) {
  EVE_tt_CameraInterpExt* ext = pt_Ext(key);
  if (ext == nullptr || (u16_Flags(key) & EVE_kCameraReference) == 0 || ViD_gpo_Engine == nullptr) return;
  // The number is resolved in a local word and written back, because the field stores a raw word
  // that serves as key and as pointer in turn.
  u32 word = ext->po_Reference.u32_Raw();
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, parameter);
  ext->po_Reference.SetRaw(word);
}

void EVE::CameraOrderEvent_Resolve(EVE_tt_Track*, EVE_tt_CameraEvent* key, u32 parameter) {
  EVE_tt_CameraOrderBlock* block = pt_Order(key);
  if (block != nullptr && block->po_Order != nullptr && mst_CameraOrderOps.pfn_Resolve != nullptr)
    mst_CameraOrderOps.pfn_Resolve(block->po_Order, parameter);
}

// ---- Destruction.

void EVE::CameraEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (auto* key = static_cast<EVE_tt_CameraEvent*>(pt_GetBaseEventTrl(track, index))) DestroyKey(key);
}

// Turns an extended key into a plain one: path and reference are dropped, while the time curve
// survives in the block's last word.
void EVE::CameraInterpEvent_DestroyExtended(EVE_tt_CameraEvent* key) {
  auto* block = static_cast<EVE_tt_CameraInterpBlock*>(key->p_Block.get());
  if (block == nullptr || (u16_Flags(key) & EVE_kCameraExtended) == 0) return;
  auto* ext = static_cast<EVE_tt_CameraInterpExt*>(block->p_Extension.get());
  // Cleared first, so the word is null if there was no extension and otherwise receives the curve
  // below.
  block->p_Extension.SetRaw(0);
  if (ext != nullptr) {
    // The time curve goes back into the block's last word.
    block->p_Extension = ext->pst_Curve;
    // FreeExt also frees the extension's curve. Without this the block would keep a pointer to
    // freed memory.
    ext->pst_Curve = nullptr;
    FreeExt(ext);
  }
  // The mask clears bits 0x8000, 0x0080 and 0x0020 and keeps the rest, so pt_Ext no longer takes
  // the curve for an extension.
  key->st_Frame.u16_Flags &= kFlagsWithoutExtension;
}

void EVE::CameraInterpEvent_Destroy(EVE_tt_CameraEvent* key) {
  auto* block = static_cast<EVE_tt_CameraInterpBlock*>(key->p_Block.get());
  if (block == nullptr) return;
  // Comes first so that the block's last word holds a curve or null in either layout. The line
  // below can then free it as a curve.
  CameraInterpEvent_DestroyExtended(key);
  MTH_CurveFree(static_cast<MTH_tt_Curve*>(block->p_Extension.get()));
  MEM_gpo_Main->Free(block);
  key->p_Block.SetRaw(0);
}

// The order is deleted before its block, since the block holds the pointer to it.
void EVE::CameraOrderEvent_Destroy(EVE_tt_CameraEvent* key) {
  auto* block = static_cast<EVE_tt_CameraOrderBlock*>(key->p_Block.get());
  if (block == nullptr) return;
  if (block->po_Order != nullptr && mst_CameraOrderOps.pfn_Delete != nullptr)
    mst_CameraOrderOps.pfn_Delete(block->po_Order);
  MEM_gpo_Main->Free(block);
  key->p_Block.SetRaw(0);
}

// ---- Queries.

EVE_tt_CameraEvent* EVE::pt_GetNextEvent_camera(const EVE_tt_Track* track, const EVE_tt_Param* param) {
  const u32 current = param->u16_CurrentEvent;
  // The last event only closes the track. With 5 events, key 2 is followed by 3 and key 3 by 0, so
  // the last pose blends back to the first. With 2 events key 0 follows itself.
  const u16 next = current + 2 >= track->u16_EventCount ? u16{0} : static_cast<u16>(current + 1);
  return static_cast<EVE_tt_CameraEvent*>(pt_GetBaseEventTrl(track, next));
}

// Returns 0 and leaves the output untouched when the key has no interpolation block, so callers
// must test the result.
u32 EVE::b_GetNextEventFOV_camera(const EVE_tt_CameraEvent* key, f32& out) {
  const EVE_tt_CameraInterpBlock* block = pt_Interp(key);
  if (block == nullptr) return 0;
  out = block->f32_FieldOfView;
  return 1;
}

// Finds the time curve wherever the key keeps it: in the order for order type 1, in the extension,
// or in the block's last word. Null means the key has none.
MTH_tt_Curve* EVE::pt_GetCurveTrl_camera(const EVE_tt_CameraEvent* key) {
  if (const EVE_tt_CameraOrderBlock* order = pt_Order(key)) {
    if (order->u32_OrderType != kOrderTypeFirst || order->po_Order == nullptr ||
        mst_CameraOrderOps.pfn_GetCurve == nullptr)
      return nullptr;
    return mst_CameraOrderOps.pfn_GetCurve(order->po_Order);
  }
  const EVE_tt_CameraInterpBlock* block = pt_Interp(key);
  if (block == nullptr) return nullptr;
  if ((u16_Flags(key) & EVE_kCameraExtended) != 0) {
    const EVE_tt_CameraInterpExt* ext = pt_Ext(key);
    return ext != nullptr ? ext->pst_Curve : nullptr;
  }
  return static_cast<MTH_tt_Curve*>(block->p_Extension.get());
}

f32 EVE::f32_InterpoleTimeTrl_camera(const EVE_tt_Param* param, const EVE_tt_CameraEvent* key) {
  return EVE_f32_KeyTimeRatio(pt_GetCurveTrl_camera(key), param->f32_Duration, param->f32_Time);
}

void EVE::GetEventObjMatrix_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param*,
                                   const EVE_tt_CameraEvent* key, MTH_tt_TrMatrix* out) {
  // Returns without writing the output. Callers must set it beforehand or know that the key is an
  // interpolation key.
  if (key == nullptr || key->i16_Kind != EVE_kCameraInterp) return;
  MTH_tt_TrMatrix frame;
  MTH_TrMatrixSetIdentity(&frame);
  // A key's own reference takes precedence over the track's object mode. If the reference is
  // missing, the frame stays the identity and the owner is not tried.
  if ((u16_Flags(key) & EVE_kCameraReference) != 0) {
    const EVE_tt_CameraInterpExt* ext = pt_Ext(key);
    OBJ* reference = ext != nullptr ? ext->po_Reference.get() : nullptr;
    if (reference != nullptr) {
      OBJ* bone = (ext->u32_Bone & EVE_kCameraBoneNamed) != 0
                      ? SnapEvent_po_GetBone(reference, static_cast<u16>(ext->u32_Bone & 0xFFFF))
                      : nullptr;
      // A bone that is not named, or not found on the object, falls back to the object's own
      // matrix.
      frame = *(bone != nullptr ? bone : reference)->pt_GetMatrix(0, 1);
    }
  } else if ((track->u16_Flags & EVE_kTrackObjectMode) != 0) {
    OBJ* owner = params != nullptr ? params->po_Owner : nullptr;
    // The track's object mode uses the owner's initial matrix, so the keys stay relative to where
    // it began and not to where the animation has moved it.
    if (owner != nullptr && owner->pt_GetMatrixInit() != nullptr) frame = *owner->pt_GetMatrixInit();
  }
  *out = frame;
}

// Gives the next key's position in the current key's space. The play step can then blend two
// positions in one space and apply the frame once.
u32 EVE::b_GetNextEventPos_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                  const EVE_tt_CameraEvent* key, const EVE_tt_CameraEvent* next,
                                  const MTH_tt_TrMatrix* frame, MTH_tt_Vector3* out) {
  const EVE_tt_CameraInterpBlock* block = pt_Interp(next);
  if (block == nullptr) return 0;
  MTH_tt_TrMatrix product;
  if (b_NextFrame(params, track, param, key, next, frame, &product) != 0)
    MTH_TrMatrixVertex3Transform(out, &product, &block->st_Position);
  else
    *out = block->st_Position;
  return 1;
}

u32 EVE::b_GetNextEventRot_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                  const EVE_tt_CameraEvent* key, const EVE_tt_CameraEvent* next,
                                  const MTH_tt_TrMatrix* frame, MTH_tt_Quaternion* out) {
  const EVE_tt_CameraInterpBlock* block = pt_Interp(next);
  if (block == nullptr) return 0;
  MTH_tt_TrMatrix product;
  // Without a frame change the stored quaternion is passed on directly, with no round trip through
  // matrices.
  if (b_NextFrame(params, track, param, key, next, frame, &product) == 0) {
    *out = block->st_Rotation;
    return 1;
  }
  MTH_tt_Matrix44 rotation;
  MTH_QuaternionToMatrix44(&rotation, &block->st_Rotation);
  // The product is written over a copy of the rotation, so elements the 3x3 multiplication leaves
  // alone still have defined values.
  MTH_tt_Matrix44 turned = rotation;
  MTH_Matrix44Mul33(&turned, &rotation, &product.t_Rotation);
  MTH_Matrix44ToQuaternion(out, &turned);
  return 1;
}

// ---- Playing.

void EVE::CameraEvent_Play(EVE_tt_Track* track, EVE_tt_CameraEvent* key, EVE_tt_ListParams* params,
                           EVE_tt_Param* param) {
  // The parameter must already carry this key's duration, which PlayCamera stores there just
  // before the call.
  if (key == nullptr || param == nullptr || (u16_Flags(key) & EVE_kEventNoPlay2) != 0) return;
  if (key->i16_Kind == EVE_kCameraInterp) CameraInterpEvent_Play(params, track, param, key);
  if (key->i16_Kind == EVE_kCameraOrder) CameraOrderEvent_Play(params, track, param, key);
}

// Works in three stages: find the start pose and its frame, blend toward the next key, then write
// position, rotation and field of view to the object or the view, leaving out what the key's flags
// exclude.
void EVE::CameraInterpEvent_Play(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                 EVE_tt_CameraEvent* key) {
  const EVE_tt_CameraInterpBlock* block = pt_Interp(key);
  if (block == nullptr) return;
  const u8 cameraFlags = key->u8_CameraFlags;
  const u16 flags = u16_Flags(key);
  const bool objectTrack = (track->u16_Flags & EVE_kTrackObjectMode) != 0;
  // Either the track or the single key can redirect the pose to the target object instead of a
  // view.
  const bool objectMode = objectTrack || (cameraFlags & EVE_kCameraObjectMode) != 0;
  OBJ* object = param->po_Target;
  ViD_tt_View* view = nullptr;
  // After this test exactly one target is in use and not null: the object in object mode, else the
  // view. The writes below rely on that.
  if (objectMode) {
    if (object == nullptr) return;
  } else {
    view = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->pt_GetEngineView(key->u8_View) : nullptr;
    if (view == nullptr) return;
  }

  MTH_tt_TrMatrix frame;
  GetEventObjMatrix_camera(params, track, param, key, &frame);
  EVE_tt_CameraPose start{block->st_Position, block->st_Rotation, block->f32_FieldOfView};
  if ((cameraFlags & EVE_kCameraFromCurrent) != 0) {
    CreateExtendedParam(param);
    // If no extended parameter could be had, the key plays from its own stored pose and frame
    // instead.
    if (param->pst_Ext != nullptr) {
      // The captured pose is in world space, so the key's frame must not be applied to it a second
      // time.
      MTH_TrMatrixSetIdentity(&frame);
      EVE_tt_CameraPose& captured = param->pst_Ext->st_CameraStart;
      // Captured on the key's first step and reused afterwards. Capturing it on each step would
      // make the blend start from its own last result.
      if ((param->u16_Flags & EVE_kParamPlayed) == 0) {
        if (objectMode) {
          const MTH_tt_TrMatrix* global = object->pt_GetMatrix(0, 1);
          // No field of view is captured in object mode, and none is written there at the end.
          captured.st_Position = global->t_Translation;
          MTH_Matrix44ToQuaternion(&captured.st_Rotation, &global->t_Rotation);
        } else {
          const K3D_BasicCamera& camera = view->st_Camera;
          captured.st_Position = *camera.pt_GetTranslation();
          MTH_tt_TrMatrix pose;
          camera.ComputeTrMatrix(pose);
          MTH_Matrix44ToQuaternion(&captured.st_Rotation, &pose.t_Rotation);
          captured.f32_FieldOfView = camera.f32_GetFieldOfVision();
        }
      }
      start = captured;
    }
  }

  EVE_tt_CameraPose pose = start;
  const EVE_tt_CameraEvent* next = pt_GetNextEvent_camera(track, param);
  // A step key, or a next key that does not play, holds the start pose for the whole key.
  if (next != nullptr && (flags & EVE_kCameraStep) == 0 && (u16_Flags(next) & EVE_kEventNoPlay2) == 0) {
    const f32 duration = param->f32_Duration;
    f32 t = 0.0f;
    // A duration of 0 leaves the ratio at 0 and avoids the division. Without a curve the ratio is
    // linear: time 0.5 of duration 2 gives 0.25.
    if (duration != 0.0f)
      t = (flags & EVE_kCameraCurve) != 0 ? f32_InterpoleTimeTrl_camera(param, key) : param->f32_Time / duration;
    MTH_tt_Vector3 position;
    if (b_GetNextEventPos_camera(params, track, param, key, next, &frame, &position) != 0) {
      const EVE_tt_CameraInterpExt* ext = pt_Ext(key);
      // A path key runs through its control points between the two positions. Without an extension
      // the blend falls back to a straight line.
      if ((flags & EVE_kCameraPath) != 0 && ext != nullptr)
        GetControlPointPosAt(ext->pst_CtrlPts, ext->u32_PathMode, &start.st_Position, &position, t,
                             &pose.st_Position);
      else
        pose.st_Position = {start.st_Position.x + (position.x - start.st_Position.x) * t,
                            start.st_Position.y + (position.y - start.st_Position.y) * t,
                            start.st_Position.z + (position.z - start.st_Position.z) * t};
    }
    MTH_tt_Quaternion rotation;
    if (b_GetNextEventRot_camera(params, track, param, key, next, &frame, &rotation) != 0)
      MTH_QuaternionBlend(&pose.st_Rotation, &start.st_Rotation, &rotation, t);
    f32 fieldOfView = 0.0f;
    // Start 1.0, next 0.6 and ratio 0.25 give 0.9. A failed query leaves the start value in place.
    if (b_GetNextEventFOV_camera(next, fieldOfView) != 0)
      pose.f32_FieldOfView = start.f32_FieldOfView + t * (fieldOfView - start.f32_FieldOfView);
  }

  K3D_BasicCamera* camera = view != nullptr ? &view->st_Camera : nullptr;
  if ((cameraFlags & EVE_kCameraNoPosition) == 0) {
    MTH_tt_Vector3 position;
    // The blended position is still in the key's space; the frame takes it to the world, and the
    // scale of a reference object is left out.
    MTH_TrMatrixVertex3TransformNoScale(&position, &frame, &pose.st_Position);
    if (objectMode)
      object->SetMatrixTranslation(&position, 0, 1);
    else
      camera->SetTranslation(&position);
  }
  if ((cameraFlags & EVE_kCameraNoRotation) == 0) {
    MTH_tt_Matrix44 own;
    MTH_QuaternionToMatrix44(&own, &pose.st_Rotation);
    MTH_tt_Matrix44 rotation = own;
    MTH_Matrix44Mul33(&rotation, &own, &frame.t_Rotation);
    // The translation and projection parts are reset, so a pure rotation matrix is handed on.
    rotation.m03 = rotation.m13 = rotation.m23 = 0.0f;
    rotation.m30 = rotation.m31 = rotation.m32 = 0.0f;
    rotation.m33 = 1.0f;
    if (objectMode) {
      object->SetMatrixRotation(&rotation, 0, 1);
    } else {
      MTH_tt_TrMatrix matrix;
      // The camera takes a whole matrix, so its present one is fetched and only the rotation
      // replaced. This keeps the position set just above, which is why the position is written
      // first.
      camera->ComputeTrMatrix(matrix);
      MTH_TrMatrixSetRotation(&matrix, &rotation);
      camera->SetMatrix(&matrix);
    }
  }
  // Object mode, whether set by the track or by the key, has no camera to receive the value.
  if ((cameraFlags & (EVE_kCameraNoFieldOfView | EVE_kCameraObjectMode)) == 0 && !objectTrack)
    camera->SetFieldOfVision(pose.f32_FieldOfView);
  // An object's global matrix was changed, so its local one is recomputed from it. A view is
  // switched on instead.
  if (objectMode)
    object->HieComputeLocalWithGlobal();
  else
    view->u32_Flags |= ViD_kViewOn;
}

void EVE::CameraOrderEvent_Play(EVE_tt_ListParams* params, EVE_tt_Track*, EVE_tt_Param* param,
                                EVE_tt_CameraEvent* key) {
  const EVE_tt_CameraOrderBlock* block = pt_Order(key);
  const EVE_tt_CameraOrderOps& ops = mst_CameraOrderOps;
  // Covers keys whose order type has no order, as well as a table that cannot apply one.
  if (block == nullptr || block->po_Order == nullptr || ops.pfn_Apply == nullptr) return;
  // The order restarts only when its key starts.
  if ((param->u16_Flags & EVE_kParamPlayed) == 0 && ops.pfn_Reset != nullptr) ops.pfn_Reset(block->po_Order, 0, 1);
  ops.pfn_Apply(block->po_Order, params, param, param->f32_Time, param->f32_Duration, key->u8_View);
}

// ---- Installation.

namespace {

// Adapts the table's play signature to CameraEvent_Play. The time step is not used, because poses
// follow from the parameter's time.
void PlayCamera(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                EVE_tt_Param* param, f32) {
  auto* key = static_cast<EVE_tt_CameraEvent*>(EVE::pt_GetBaseEventTrl(track, index));
  if (key == nullptr || param == nullptr) return;
  // The duration is written before the key plays, since the blend ratio, the curve lookup and the
  // orders read it from the parameter.
  param->f32_Duration = EVE::f32_GetDelayOfEventTrl(list, track, index);
  EVE::CameraEvent_Play(track, key, params, param);
}

void DestroyCamera(EVE_tt_Track*, void* event) { DestroyKey(static_cast<EVE_tt_CameraEvent*>(event)); }

}  // namespace

// Camera keys need a resolve entry besides load, play and destroy, because their reference objects
// are stored as keys. Orders also depend on the separate operations table, which is not filled
// here.
void EVE_InstallCameraKind() {
  EVE::mapfn_LoadEvent[EVE_kKindCamera] = &EVE::CameraEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindCamera] = &PlayCamera;
  EVE::mapfn_DestroyEvent[EVE_kKindCamera] = &DestroyCamera;
  EVE::mapfn_ResolveTrack[EVE_kKindCamera] = &EVE::ResolveEventTrl_camera;
}
