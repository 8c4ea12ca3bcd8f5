// Transform keys: loading (every stored version, compact and compressed
// value forms, the key extension), value access, the play step with its
// reference frames and inverse-kinematics marks, destruction, key errors,
// the root's speed and the track lookups.

#include "modifiers/anim/eve_keys.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "math/math_matrix33.h"
#include "math/math_matrix44.h"
#include "math/math_numeric_utils.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/ik3_ik.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Scratch value that ties two loading steps together: for lists up to version 6 pu32_LoadInterp
// fills it from the stream and pu32_LoadValue then stores it in the key. Nothing else may load an
// old key between the two, or the value ends up in the wrong key.
MTH_tt_Quaternion EVE::mt_OldIntEventData = {0.0f, 0.0f, 0.0f, 1.0f};
// While this is set, the play functions in the kind tables express key values in this frame. Null
// lets the track and key flags choose the reference frame.
MTH_tt_TrMatrix* EVE::mpst_KeyDestFrame = nullptr;
void (*EVE::mapfn_ResolveTrack[EVE_kKindCount])(EVE_tt_ListTracks*, EVE_tt_Track*) = {};

namespace {

// Below the low ratio a segment gives its start value and above the high one its end value, both
// exactly and without a blend. A ratio of 0.99995, for instance, yields the next key unchanged.
constexpr f32 kKeyRatioLow = 0.0001f;
constexpr f32 kKeyRatioHigh = 0.9999f;
// Times under this count as the very start of a segment when the inverse-kinematics marks are set.
constexpr f32 kKeyInstant = 1e-7f;
// Status bit of an object that ends an inverse-kinematics chain. MarkIK and
// InterpEvent_b_ComputeIK set it, and the latter also tests it on the middle joint.
constexpr u32 kIKEndMark = 0x8;

// The storage form of a track's values.
enum KeyForm : u8 {
  kFormVec3,      // 12 bytes, in place
  kFormVec48,     // 6 bytes, i / 32767
  kFormQuat,      // 16 bytes, in place
  kFormQuat64,    // 8 bytes
  kFormQuat48,    // 6 bytes
  kFormQuat32,    // 4 bytes
  kFormScale48,   // 6 bytes, diagonal i / 32767 + 1
  kFormDiag,      // 12 bytes, three f32 on the diagonal
  kFormM33b16,    // 18 bytes, expanded + identity
  kFormM33,       // 36 bytes, in place
};

// Indexed by KeyForm, so the order must follow the enum. The sizes are also the slot stride of
// compact tracks: a wrong entry would shift the slots after the first.
constexpr u8 kFormBytes[] = {12, 6, 16, 8, 6, 4, 6, 12, 18, 36};

u32 b_Compact(const EVE_tt_Track* t) { return (t->u32_KeyFlags & EVE_kKeyCompact) != 0; }

// The format bits count only on compact tracks; others hold the full form of their kind. The same
// bit means different forms by kind: EVE_kKeyFormat4 gives kFormVec48 for a translation,
// kFormQuat48 for a rotation and kFormDiag for a scale. When several bits are set the test order
// decides, and it differs between rotation and scale.
KeyForm FormOf(const EVE_tt_Track* t) {
  const u32 f = b_Compact(t) ? t->u32_KeyFlags : 0;
  switch (t->u8_Kind) {
    case EVE_kKindTranslation: return (f & EVE_kKeyFormat4) != 0 ? kFormVec48 : kFormVec3;
    case EVE_kKindRotation:
      if ((f & EVE_kKeyFormat8) != 0) return kFormQuat64;
      if ((f & EVE_kKeyFormat4) != 0) return kFormQuat48;
      if ((f & EVE_kKeyFormat2) != 0) return kFormQuat32;
      return kFormQuat;
    default:
      if ((f & EVE_kKeyFormat2) != 0) return kFormScale48;
      if ((f & EVE_kKeyFormat4) != 0) return kFormDiag;
      if ((f & EVE_kKeyFormat8) != 0) return kFormM33b16;
      return kFormM33;
  }
}

// These forms have the byte layout of the math types, so a pointer into the track can be handed
// out. kFormDiag holds plain floats too, but three of them are not a matrix and must be expanded.
u32 b_InPlace(KeyForm form) { return form == kFormVec3 || form == kFormQuat || form == kFormM33; }

// The key record of event i (null for byte-frame tracks, which have none).
EVE_tt_INTevent* pt_Key(const EVE_tt_Track* t, u16 i) {
  if (EVE::b_ByteFramesTrl(t)) return nullptr;
  return static_cast<EVE_tt_INTevent*>(EVE::pt_GetBaseEventTrl(t, i));
}

void SetKeyFlags(const EVE_tt_Track* t, u16 i, u16 flags) {
  if (EVE_tt_INTevent* k = pt_Key(t, i)) k->st_Frame.u16_Flags = flags;
}

// Extensions that keys of lists up to version 6 keep without any of the
// flags 0x80A0 (on loading, only (flags & 0xC2A0) == 0x4200 frees
// the extension made for the bits 0x4200, so a key stored 0x0200 or 0x4000
// alone keeps it). By its flags such a key's extension word is a time curve;
// the readers of that word (the curve's getter and setter, the destroy) ask
// here first, so that the kept extension is neither read as a curve nor
// freed as one. Every extension that is freed leaves the set.
class BareExtensions {
 public:
  void Add(const void* ext) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting only real insertions keeps count_ equal to the size of the set, even when a pointer
    // is added twice.
    if (set_.insert(ext).second) count_.fetch_add(1, std::memory_order_release);
  }
  u32 b_Has(const void* ext) {
    // Key lookups come through here during play, so the count is tested first: while no such
    // extension exists the mutex is not taken.
    if (ext == nullptr || count_.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return set_.count(ext) != 0 ? 1 : 0;
  }
  void Remove(const void* ext) {
    if (ext == nullptr || count_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (set_.erase(ext) != 0) count_.fetch_sub(1, std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const void*> set_;
  std::atomic<u32> count_{0};
};

BareExtensions& Bare() {
  static BareExtensions bare;
  return bare;
}

// The key's extension: the block behind the extension word when the flags
// have any of 0x80A0, or when an old list's key kept it without them.
EVE_tt_KeyExtension* pt_KeyExtension(const EVE_tt_INTevent* k) {
  if (k == nullptr) return nullptr;
  // The same word holds either an extension or a time curve, and the flags or the set tell which.
  // An extended key may still have a null word, so callers must test the result.
  void* word = k->p_Extension.get();
  if ((k->st_Frame.u16_Flags & EVE_kKeyExtended) != 0 || Bare().b_Has(word))
    return static_cast<EVE_tt_KeyExtension*>(word);
  return nullptr;
}

EVE_tt_KeyExtension* pt_Extension(const EVE_tt_Track* t, u16 i) { return pt_KeyExtension(pt_Key(t, i)); }

// Where the value of event i lives: the record (uncompressed tracks) or slot
// i of the companion block (compact tracks; the last event has no slot).
u8* pu8_ValueAt(const EVE_tt_Track* t, u16 i) {
  if (!b_Compact(t)) {
    auto* event = static_cast<u8*>(EVE::pt_GetBaseEventTrl(t, i));
    // An uncompressed value lies directly behind its event record.
    return event != nullptr ? event + sizeof(EVE_tt_INTevent) : nullptr;
  }
  if (t->p_Companion == nullptr || static_cast<u32>(i) + 1 >= t->u16_EventCount) return nullptr;
  // For a track of 5 events in kFormQuat48, key 2 starts at byte 2 * 6 = 12. The slots run from 0
  // to 3, and event 4 gets null.
  return static_cast<u8*>(t->p_Companion) + static_cast<u32>(i) * kFormBytes[FormOf(t)];
}

// The end of the segment that starts at key i: its storage and whether it is
// the plain incoming value of a split key (null: no next value).
const u8* pu8_NextValue(const EVE_tt_Track* t, u16 i, u32* incoming) {
  *incoming = 0;
  const u16 n = t->u16_EventCount;
  if (static_cast<u32>(i) + 1 >= n) return nullptr;
  // A step key holds its value, and a key that does not play starts no segment. Both report no
  // next value, which makes the play step keep the current one.
  if ((EVE::u16_GetFlagsOfEventTrl(t, i) & (EVE_kKeyStep | EVE_kEventNoPlay2)) != 0) return nullptr;
  // The last event marks the end time, so the segment before it closes the loop to key 0. With 4
  // events, key 2 ends at the value of key 0 and key 3 has no next value. This comes before the
  // tests of the next key's flags, which therefore do not affect the closing segment.
  if (static_cast<u32>(i) + 2 == n) return pu8_ValueAt(t, 0);
  const u16 next = static_cast<u16>(i + 1);
  const u16 flags = EVE::u16_GetFlagsOfEventTrl(t, next);
  if ((flags & EVE_kEventNoPlay2) != 0) return nullptr;
  // A split key has one value for the segment arriving at it and another for the one leaving it.
  // Scale is left out because its extension holds a pointer to a matrix, not the value itself.
  if ((flags & EVE_kKeySplit) != 0 && t->u8_Kind != EVE_kKindScale) {
    if (EVE_tt_KeyExtension* ext = pt_Extension(t, next)) {
      *incoming = 1;
      return reinterpret_cast<const u8*>(&ext->u_Incoming);
    }
  }
  return pu8_ValueAt(t, next);
}

void Identity33(MTH_tt_Matrix33* m) { *m = {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Expands stored values of a form.
void ExpandVec(KeyForm form, const u8* p, MTH_tt_Vector3* out) {
  if (form == kFormVec48) {
    MTH_tt_Vector48 v;
    // The bytes are copied to a local first, which puts no alignment demand on the slot. The other
    // packed forms are read in the same way.
    std::memcpy(&v, p, sizeof v);
    MTH_Vec3Uncompress48(out, &v);
  } else {
    std::memcpy(out, p, sizeof *out);
  }
}

void ExpandQuat(KeyForm form, const u8* p, MTH_tt_Quaternion* out) {
  switch (form) {
    case kFormQuat64: {
      MTH_tt_Quaternion64 q;
      std::memcpy(&q, p, sizeof q);
      MTH_QuaternionUncompress64(out, &q);
      return;
    }
    case kFormQuat48: {
      MTH_tt_Quaternion48 q;
      std::memcpy(&q, p, sizeof q);
      MTH_QuaternionUncompress48(out, &q);
      return;
    }
    case kFormQuat32: {
      MTH_tt_Quaternion32 q;
      std::memcpy(&q, p, sizeof q);
      MTH_QuaternionUncompress32(out, &q);
      return;
    }
    default: std::memcpy(out, p, sizeof *out);
  }
}

void ExpandScale(KeyForm form, const u8* p, MTH_tt_Matrix33* out) {
  // The identity is needed as a base: the diagonal forms write only three elements, and
  // kFormM33b16 is added on top of it.
  Identity33(out);
  switch (form) {
    case kFormScale48: {
      MTH_tt_Vector48 v;
      std::memcpy(&v, p, sizeof v);
      MTH_tt_Vector3 d;
      MTH_Vec3Uncompress48(&d, &v);
      // The form stores the offset from 1, so a zeroed slot expands to scale 1. The loader relies
      // on this for identity keys.
      out->m00 = d.x + 1.0f;
      out->m11 = d.y + 1.0f;
      out->m22 = d.z + 1.0f;
      return;
    }
    case kFormDiag: {
      f32 d[3];
      std::memcpy(d, p, sizeof d);
      out->m00 = d[0];
      out->m11 = d[1];
      out->m22 = d[2];
      return;
    }
    case kFormM33b16: {
      MTH_tt_Matrix33b16 b;
      std::memcpy(&b, p, sizeof b);
      MTH_tt_Matrix33 m;
      MTH_Matrix33Uncompressb16(&m, &b);
      out->m00 += m.m00, out->m01 += m.m01, out->m02 += m.m02;
      out->m10 += m.m10, out->m11 += m.m11, out->m12 += m.m12;
      out->m20 += m.m20, out->m21 += m.m21, out->m22 += m.m22;
      return;
    }
    default: std::memcpy(out, p, sizeof *out);
  }
}

void Report(const EVE_tt_Track* t, u16 index, const char* fault) {
  CFG_Report("[EVE]ERR0003: Key %u of a track of kind %u refused: %s\n", index, t->u8_Kind, fault);
}

// 1 when the key is the flag-0x8 list's last, whose data is not stored.
u32 b_UnstoredLast(const EVE_tt_ListTracks* l, const EVE_tt_Track* t, u16 index) {
  return (l->u32_Flags & EVE_kListAnim) != 0 && static_cast<u32>(index) + 1 == t->u16_EventCount &&
         l->u32_Version > 12;
}

template <typename T>
T* pt_NewZeroed() {
  // The zero fill matters to the fault paths: FreeExtension can be given an extension that is only
  // partly loaded and finds null where nothing was read yet.
  void* p = MEM_gpo_Main->p_Alloc(sizeof(T));
  if (p != nullptr) std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

void FreeExtension(EVE_tt_Track* t, EVE_tt_KeyExtension* ext, u16 flags) {
  if (ext == nullptr) return;
  // This must go with the free. Otherwise a later block at the same address would be taken for a
  // kept extension and a time curve there read as one.
  Bare().Remove(ext);
  // The flags must be those the extension was loaded with, since they alone tell that the union
  // holds an owned matrix. The time curve is not freed here; the caller has to take it out first.
  if ((flags & EVE_kKeySplit) != 0 && t->u8_Kind == EVE_kKindScale) MEM_gpo_Main->Free(ext->u_Incoming.pst_Scale);
  if (ext->pst_CtrlPts != nullptr) {
    EVE::DestroyControlPoints(ext->pst_CtrlPts);
    delete ext->pst_CtrlPts;
  }
  MEM_gpo_Main->Free(ext);
}

}  // namespace

// Reads the control points of lists before version 9. The caller owns the result, which
// FreeExtension later deletes. Null means a failed read or too many points.
EVE_tt_CtrlPts* EVE_pt_LoadOldControlPoints(u32 version, u16* flags, u32* mode, char** cursor) {
  u32 count = 0;
  if (version < 5) {
    *mode = 0;
    if ((*flags & (EVE_kKeyPath | EVE_kKeyPath2)) != 0) {
      *mode = ((*flags & EVE_kKeyPath) != 0 ? 1u : 0u) | ((*flags & EVE_kKeyPath2) != 0 ? 2u : 0u);
      // Before version 5 no count is stored: the two path flags give it. With both set, mode is 3
      // and the count 1 + 1 = 2. The flags are then reduced to EVE_kKeyPath alone, as later code
      // expects.
      count = (*mode & 1) + (*mode >> 1);
      *flags = static_cast<u16>((*flags & ~EVE_kKeyPath2) | EVE_kKeyPath);
    }
  } else {
    count = LOA_u32_Read(cursor, LOA_kModeAlways);
    // The limit is tested before the resize, so that a damaged count cannot ask for a huge
    // allocation.
    if (LOA_b_ReadFailed() || count > EVE_kCtrlPtsMax) return nullptr;
  }
  auto points = std::make_unique<EVE_tt_CtrlPts>();
  points->u32_Count = count;
  points->ast_Points.resize(count);
  for (u32 i = 0; i < count && !LOA_b_ReadFailed(); ++i)
    points->ast_Points[i] = LOA_tReadValue<MTH_tt_Vector3>(cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return nullptr;
  // These versions store no times for the points, so a path that needs them gets the even split at
  // 1/3 and 2/3.
  if (EVE::u32_GetNumTimeKeys(points.get()) != 0) points->af32_Times = {1.0f / 3.0f, 2.0f / 3.0f};
  return points.release();
}

namespace {

// The common part of a key: base event, then (records only) the extension
// and the time curve. Null with a report on a fault.
char* pu32_LoadInterp(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  // The frame and flags of the base event must be in place first, because the flags decide which
  // of the following data the stream holds.
  cursor = EVE::pu32_LoadBaseEventTrl(track, index, cursor, running);
  if (cursor == nullptr || LOA_b_ReadFailed()) {
    Report(track, index, "event frame cut short");
    return nullptr;
  }
  EVE_tt_INTevent* key = pt_Key(track, index);
  if (key == nullptr) return cursor;  // byte frames: no extension
  const u32 version = list->u32_Version;
  // A working copy, because the old control point loader may change the flags. It is written back
  // to the key once the extension is complete.
  u16 flags = key->st_Frame.u16_Flags;
  if (b_UnstoredLast(list, track, index)) {
    // Nothing more is stored for this key. Replacing all its flags keeps the play step off it and
    // stops later code from expecting an extension or a curve.
    key->st_Frame.u16_Flags = EVE_kEventNoPlay2;
    return cursor;
  }
  if (version <= 6) {
    // Up to version 6 the value comes before the extension in the stream, so it has to be read
    // here, although it is stored in the key later. The shared scratch carries it over.
    MTH_tt_Quaternion& q = EVE::mt_OldIntEventData;
    if ((flags & EVE_kKeyRotU16) != 0) {
      const MTH_tt_QuaternionCompressed c = LOA_tReadValue<MTH_tt_QuaternionCompressed>(&cursor, LOA_kModeAlways);
      MTH_QuaternionUncompressUnit(&q, &c);
    } else if ((flags & EVE_kKeyScaleDiag) != 0) {
      // No bytes are stored for this case. The first three components become the diagonal of the
      // scale matrix, so they are 1.
      q = {1.0f, 1.0f, 1.0f, 0.0f};
    } else {
      const MTH_tt_Vector3 v = LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways);
      q = {v.x, v.y, v.z, 0.0f};
      // The identity flag means that the fourth component is not stored: 12 bytes are read where
      // other keys take 16.
      if ((flags & EVE_kKeyIdentity) == 0) q.w = LOA_f32_Read(&cursor, LOA_kModeAlways);
    }
    if (LOA_b_ReadFailed()) {
      Report(track, index, "old key value cut short");
      return nullptr;
    }
  }
  // The word stays clear until the extension has loaded completely, so a fault in between leaves
  // no half-built block attached to the key.
  key->p_Extension.SetRaw(0);
  EVE_tt_KeyExtension* ext = nullptr;
  // Old lists also stored an extension for the inverse-kinematics bits alone, so its bytes must be
  // read for them too or the cursor would be off for all that follows.
  if ((flags & EVE_kKeyExtended) != 0 || (version <= 6 && (flags & (EVE_kKeyIKFirst | EVE_kKeyIK)) != 0)) {
    ext = pt_NewZeroed<EVE_tt_KeyExtension>();
    if (ext == nullptr) {
      Report(track, index, "no memory for the key extension");
      return nullptr;
    }
    // Frees what has been read and takes the extended bits off the key. With them still set, the
    // null word would pass for an extension when the key is destroyed.
    const auto fail = [&](const char* fault) -> char* {
      FreeExtension(track, ext, flags);
      key->st_Frame.u16_Flags = static_cast<u16>(flags & ~EVE_kKeyExtended);
      Report(track, index, fault);
      return nullptr;
    };
    if (version > 4) ext->u32_PathMode = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if ((flags & EVE_kKeyPath) != 0) {
      ext->pst_CtrlPts = version >= 9 ? EVE::pt_LoadControlPoints(&cursor)
                                      : EVE_pt_LoadOldControlPoints(version, &flags, &ext->u32_PathMode, &cursor);
      if (ext->pst_CtrlPts == nullptr) return fail("control points cut short or too many");
      // When both mode bits are set, the second one wins and the first is cleared.
      if ((ext->u32_PathMode & 3) == 3) ext->u32_PathMode &= ~1u;
    }
    if ((flags & EVE_kKeySplit) != 0) {
      if (track->u8_Kind == EVE_kKindScale) {
        auto* m = pt_NewZeroed<MTH_tt_Matrix33>();
        if (m == nullptr) return fail("no memory for the incoming scale");
        if (version < 8) {
          f32 d[4];
          // Four floats are stored in these versions but a diagonal needs three. The fourth is
          // read just to move the cursor.
          for (f32& x : d) x = LOA_f32_Read(&cursor, LOA_kModeAlways);
          Identity33(m);
          m->m00 = d[0], m->m11 = d[1], m->m22 = d[2];
        } else {
          *m = LOA_tReadValue<MTH_tt_Matrix33>(&cursor, LOA_kModeAlways);
        }
        // Attached before the read is checked, so that the fault path frees the matrix along with
        // the extension.
        ext->u_Incoming.pst_Scale = m;
      } else if (version < 8 || track->u8_Kind == EVE_kKindRotation) {
        // Before version 8 a translation is stored as four floats as well, and its fourth is
        // dropped. From version 8 on it takes 12 bytes.
        MTH_tt_Quaternion q = LOA_tReadValue<MTH_tt_Quaternion>(&cursor, LOA_kModeAlways);
        if (track->u8_Kind == EVE_kKindTranslation)
          ext->u_Incoming.st_Translation = {q.x, q.y, q.z};
        else
          ext->u_Incoming.st_Rotation = q;
      } else {
        ext->u_Incoming.st_Translation = LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways);
      }
    }
    if ((flags & EVE_kKeyParent) != 0) ext->u32_ParentChannel = LOA_u32_Read(&cursor, LOA_kModeAlways);
    // One check covers the path mode, the incoming value and the parent channel read above.
    if (LOA_b_ReadFailed()) return fail("key extension cut short");
    // Old lists made an extension for the inverse-kinematics bits; it is
    // freed again only when (flags & 0xC2A0) == 0x4200 (0x4000 is added to
    // 0x0200 keys afterwards, in the value step). A key that keeps it
    // without any of 0x80A0 (stored 0x0200 or 0x4000 alone) is noted, so
    // that its word is not read as a time curve.
    if (version <= 6 && (flags & 0xC2A0) == (EVE_kKeyIKFirst | EVE_kKeyIK)) {
      FreeExtension(track, ext, flags);
      ext = nullptr;
    } else {
      if ((flags & EVE_kKeyExtended) == 0) Bare().Add(ext);
      key->p_Extension = ext;
    }
  }
  key->st_Frame.u16_Flags = flags;
  if ((flags & EVE_kKeyCurve) != 0) {
    MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(&cursor);
    // A null curve without a failed read is accepted: InterpEvent_SetCurve then clears the curve
    // flag and the key runs linearly.
    if (curve == nullptr && LOA_b_ReadFailed()) {
      key->st_Frame.u16_Flags = static_cast<u16>(flags & ~EVE_kKeyCurve);
      Report(track, index, "time curve cut short");
      return nullptr;
    }
    // This must come after the extension word and the flags are set, because they decide whether
    // the curve goes into the extension or into the word itself.
    EVE::InterpEvent_SetCurve(track, index, curve);
  }
  return cursor;
}

// The value of a key, stored in the track's form.
char* pu32_LoadValue(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor) {
  if (!EVE::b_ByteFramesTrl(track) && b_UnstoredLast(list, track, index)) return cursor;
  const u32 version = list->u32_Version;
  const u8 kind = track->u8_Kind;
  u16 flags = EVE::u16_GetFlagsOfEventTrl(track, index);
  const KeyForm form = FormOf(track);
  u8* slot = pu8_ValueAt(track, index);
  if (b_Compact(track)) {
    // The last key of a compact track gives only its time. pu8_ValueAt returns null for it, so
    // this return must come before the null test.
    if (static_cast<u32>(index) + 1 == track->u16_EventCount) return cursor;  // the last compact key has no slot
    if (slot == nullptr) {
      Report(track, index, "compact key without a value block");
      return nullptr;
    }
  }
  if (slot == nullptr) {
    Report(track, index, "key without a record");
    return nullptr;
  }
  const auto put = [&](const void* p, size_t n) { std::memcpy(slot, p, n); };
  const auto read = [&](size_t n) {
    LOA_ReadU8Array(slot, &cursor, static_cast<u32>(n), LOA_kModeAlways);
  };
  if (!b_Compact(track)) {
    // Up to version 6 the scratch filled by pu32_LoadInterp supplies the value, and this branch
    // reads nothing from the stream.
    const MTH_tt_Quaternion& s = EVE::mt_OldIntEventData;
    if (kind == EVE_kKindTranslation) {
      const MTH_tt_Vector3 zero{0, 0, 0};
      if (version <= 6) {
        const MTH_tt_Vector3 v{s.x, s.y, s.z};
        put(&v, sizeof v);
      } else if ((flags & EVE_kKeyIdentity) != 0) {
        // An identity key has no bytes in the stream, but the slot must still be filled since the
        // getters read it without looking at the flag.
        put(&zero, sizeof zero);
      } else {
        read(sizeof(MTH_tt_Vector3));
      }
    } else if (kind == EVE_kKindRotation) {
      const MTH_tt_Quaternion identity{0, 0, 0, 1};
      if (version <= 6) {
        put(&s, sizeof s);
      } else if ((flags & EVE_kKeyIdentity) != 0) {
        put(&identity, sizeof identity);
      } else if ((flags & EVE_kKeyRotU16) != 0) {
        MTH_tt_Quaternion q;
        // The packing of stored rotations changed with version 14. Either way the quaternion is
        // expanded now, as an uncompressed track keeps all 16 bytes.
        if (version < 14) {
          const MTH_tt_QuaternionCompressed c = LOA_tReadValue<MTH_tt_QuaternionCompressed>(&cursor, LOA_kModeAlways);
          MTH_QuaternionUncompressUnit(&q, &c);
        } else {
          const MTH_tt_Quaternion48 c = LOA_tReadValue<MTH_tt_Quaternion48>(&cursor, LOA_kModeAlways);
          MTH_QuaternionUncompress48(&q, &c);
        }
        put(&q, sizeof q);
      } else {
        read(sizeof(MTH_tt_Quaternion));
      }
    } else {
      MTH_tt_Matrix33 m;
      Identity33(&m);
      if (version <= 6) {
        m.m00 = s.x, m.m11 = s.y, m.m22 = s.z;
        put(&m, sizeof m);
      } else if ((flags & EVE_kKeyIdentity) != 0) {
        put(&m, sizeof m);
      } else if ((flags & EVE_kKeyScaleDiag) != 0) {
        m.m00 = LOA_f32_Read(&cursor, LOA_kModeAlways);
        m.m11 = LOA_f32_Read(&cursor, LOA_kModeAlways);
        m.m22 = LOA_f32_Read(&cursor, LOA_kModeAlways);
        put(&m, sizeof m);
      } else {
        read(sizeof(MTH_tt_Matrix33));
      }
    }
    if (version <= 9 && kind != EVE_kKindScale && (flags & EVE_kKeyIK) != 0) {
      // Up to version 9 the one bit stood for the whole segment. Adding EVE_kKeyIKFirst makes
      // MarkIK mark the segment's first instant too. This runs after the extension was loaded, so
      // the added bit cannot affect which extensions are kept.
      flags |= EVE_kKeyIK | EVE_kKeyIKFirst;
      SetKeyFlags(track, index, flags);
    }
  } else if ((flags & EVE_kKeyIdentity) != 0) {
    // Each form's identity.
    std::memset(slot, 0, kFormBytes[form]);
    // The slot has just been zeroed, which is already the identity for vectors and for the scale
    // forms stored as an offset from it. The forms listed here need other bits, and their patterns
    // must match what ExpandQuat and ExpandScale read.
    switch (form) {
      case kFormDiag: {
        const f32 one[3] = {1, 1, 1};
        put(one, sizeof one);
        break;
      }
      case kFormM33: {
        MTH_tt_Matrix33 m;
        Identity33(&m);
        put(&m, sizeof m);
        break;
      }
      case kFormQuat64: {
        const u32 w[2] = {0xC8000080u, 0x00080000u};
        put(w, sizeof w);
        break;
      }
      case kFormQuat48: {
        const u16 w[3] = {0xC000, 0xC000, 0x4000};
        put(w, sizeof w);
        break;
      }
      case kFormQuat32: {
        const u32 w = 0xE0080200u;
        put(&w, sizeof w);
        break;
      }
      case kFormQuat: {
        const MTH_tt_Quaternion q{0, 0, 0, 1};
        put(&q, sizeof q);
        break;
      }
      default: break;  // vectors, the scale's Vector48 and Matrix33b16: zero
    }
  } else if (kind == EVE_kKindRotation && form == kFormQuat && (flags & EVE_kKeyRotU16) != 0) {
    // The stream holds the packed rotation while the track keeps full quaternions, so it is
    // expanded before it goes into the slot.
    const MTH_tt_Quaternion48 c = LOA_tReadValue<MTH_tt_Quaternion48>(&cursor, LOA_kModeAlways);
    MTH_tt_Quaternion q;
    MTH_QuaternionUncompress48(&q, &c);
    put(&q, sizeof q);
  } else if (kind == EVE_kKindScale && (flags & EVE_kKeyScaleDiag) != 0) {
    // The stream has three plain floats whatever the track's form is, so they are converted to
    // that form here.
    f32 d[3];
    for (f32& x : d) x = LOA_f32_Read(&cursor, LOA_kModeAlways);
    // A stored diagonal out of the 32-bit range (or NaN) would make the cast
    // undefined: it is held at the range's ends (NaN codes 0).
    const auto code = [](f32 v) {
      // The offset from 1 is scaled to 16 bits, and the half rounds positive codes. A scale of 1.5
      // gives 0.5 * 32767 + 0.5 = 16384, and 2.0 gives 32767.5, cut to 32767.
      const f32 t = (v - 1.0f) * 32767.0f + 0.5f;
      const i32 i = t >= 2147483520.0f ? 2147483647 : t > -2147483648.0f ? static_cast<i32>(t) : t <= -2147483648.0f ? -2147483647 - 1 : 0;
      return static_cast<i16>(i);
    };
    if (form == kFormScale48) {
      const MTH_tt_Vector48 v{code(d[0]), code(d[1]), code(d[2])};
      put(&v, sizeof v);
    } else if (form == kFormDiag) {
      put(d, sizeof d);
    } else if (form == kFormM33b16) {
      MTH_tt_Matrix33b16 b{};
      // Only the diagonal is coded. The rest stays zero, and ExpandScale adds the identity back.
      b.row0.x = code(d[0]);
      b.row1.y = code(d[1]);
      b.row2.z = code(d[2]);
      put(&b, sizeof b);
    } else {
      MTH_tt_Matrix33 m;
      Identity33(&m);
      m.m00 = d[0], m.m11 = d[1], m.m22 = d[2];
      put(&m, sizeof m);
    }
  } else {
    // In the remaining cases the stream already has the track's form, so the bytes go into the
    // slot as they are.
    read(kFormBytes[form]);
  }
  if (LOA_b_ReadFailed()) {
    Report(track, index, "key value cut short");
    return nullptr;
  }
  return cursor;
}

char* pu32_LoadKey(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  // The order is fixed: the value step uses the flags that this step leaves and, for old lists,
  // the scratch it fills.
  cursor = EVE::InterpEvent_pu32_Load(list, track, index, cursor, running);
  return cursor != nullptr ? pu32_LoadValue(list, track, index, cursor) : nullptr;
}

// ---- Play.

void MarkIK(EVE_tt_ListParams* params, OBJ* target, u16 flags, f32 time) {
  // EVE_kKeyIK marks the segment after its first instant, and EVE_kKeyIKFirst marks just that
  // instant. At time 0.02 a key with only the second bit leaves the target unmarked. The pending
  // flag records for the list that at least one target was marked.
  if (((flags & EVE_kKeyIK) != 0 && time > kKeyInstant) || ((flags & EVE_kKeyIKFirst) != 0 && time < kKeyInstant)) {
    params->b_IKPending = 1;
    target->mu32_Status |= kIKEndMark;
  }
}

// The segment's ratio (0 for a zero or endless duration).
f32 f32_Ratio(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_Param* param, u16 flags) {
  const f32 duration = EVE::f32_GetDelayOfEventTrl(list, track, index);
  if (duration == 0.0f || !std::isfinite(duration)) return 0.0f;
  // The curve takes the time itself, not the ratio. The result is not clamped here; the play step
  // maps values beyond its thresholds to the end values.
  if ((flags & EVE_kKeyCurve) != 0) return EVE::InterpEvent_f32_EvaluateTime(list, track, index, param);
  return param->f32_Time / duration;
}

// Common start of the three play steps: the target, or null when nothing
// plays.
OBJ* po_BeginPlay(EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params, EVE_tt_Param* param, u16* flags) {
  *flags = EVE::u16_GetFlagsOfEventTrl(track, index);
  // The flags are already handed out at this point, but neither the parent nor the marks of the
  // target are touched for a key that does not play.
  if ((*flags & EVE_kEventNoPlay2) != 0) return nullptr;
  OBJ* target = param->po_Target;
  if (target == nullptr) return nullptr;
  // The parent has to be set before the value is written, since Play asks for the target's father
  // afterwards to choose between local and plain matrices.
  if ((track->u16_Flags & EVE_kTrackHierarchy) != 0) EVE::InterpEvent_SetParent(params, track, param, index);
  MarkIK(params, target, *flags, param->f32_Time);
  return target;
}

OBJ* po_SkeletonBone(OBJ* owner, u32 channel, u32* pastEnd) {
  *pastEnd = 0;
  // This special channel names the owner itself and needs no skeleton.
  if (channel == EVE_kParentOwner) return owner;
  if (owner == nullptr) return nullptr;
  auto* skl = static_cast<SKL*>(owner->po_ModifierFindByRank(SKL::kEngineType, 0));
  // An owner without a skeleton is reported in the same way as a channel beyond its bones.
  if (skl == nullptr || channel >= skl->u32_GetBoneCount()) {
    *pastEnd = 1;
    return nullptr;
  }
  return skl->po_GetBoneObjByChannel(channel);
}

// Common play step of the three kinds. It finds the ratio in the segment, blends the key with its
// next value, brings the result into the reference frame and writes that one component of the
// target's matrix.
void Play(u8 kind, EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
          EVE_tt_Param* param, MTH_tt_TrMatrix* frame) {
  u16 flags = 0;
  OBJ* target = po_BeginPlay(track, index, params, param, &flags);
  if (target == nullptr) return;
  const f32 t = f32_Ratio(list, track, index, param, flags);
  // On a hierarchy track without a given frame the keys are already relative to the father, so F
  // stays unset and the value is written as the local matrix directly. The early returns below
  // must stay ahead of any use of F.
  const bool local = (track->u16_Flags & EVE_kTrackHierarchy) != 0 && frame == nullptr;
  MTH_tt_TrMatrix F;
  if (!local) {
    if (frame != nullptr)
      F = *frame;
    else
      EVE::InterpEvent_po_GetObjectMatrix(params, track, param, index, &F);
  }
  // Read after po_BeginPlay, which may have changed the father.
  const bool hasFather = target->po_HieGetFather() != nullptr;
  if (kind == EVE_kKindTranslation) {
    MTH_tt_Vector3 cur, next, v;
    EVE::GetPosTrl_tra(track, index, &cur);
    v = cur;
    // Without a next value the key's own value is held, whatever the ratio is.
    if (EVE::GetNextPosTrl_tra(track, index, &next) != 0) {
      if (t > kKeyRatioHigh) {
        v = next;
      } else if (t >= kKeyRatioLow) {
        // The extension is tested as well as the flag. A path key without one falls back to the
        // straight line, where 2 and 6 at ratio 0.25 give 2 * 0.75 + 6 * 0.25 = 3.
        const EVE_tt_KeyExtension* ext = pt_Extension(track, index);
        if ((flags & EVE_kKeyPath) != 0 && ext != nullptr)
          EVE::GetControlPointPosAt(ext->pst_CtrlPts, ext->u32_PathMode, &cur, &next, t, &v);
        else
          v = {cur.x * (1.0f - t) + next.x * t, cur.y * (1.0f - t) + next.y * t, cur.z * (1.0f - t) + next.z * t};
      }
    }
    if (local) return target->SetLocalMatrixTranslation(&v);
    MTH_tt_Vector3 out;
    MTH_TrMatrixVertex3Transform(&out, &F, &v);
    if (hasFather)
      target->SetLocalMatrixTranslation(&out);
    else
      target->SetMatrixTranslation(&out, 1, 1);
    return;
  }
  if (kind == EVE_kKindRotation) {
    MTH_tt_Quaternion cur, next;
    EVE::RotationEvent_GetOrientation(track, index, &cur);
    MTH_tt_Matrix44 r;
    // The order of the tests matters: without a next key, next holds only the identity and must
    // not be blended in, whatever the ratio.
    if (EVE::RotationEvent_GetNextOrientation(track, index, &next) == 0 || t < kKeyRatioLow)
      MTH_QuaternionToMatrix44(&r, &cur);
    else if (t > kKeyRatioHigh)
      MTH_QuaternionToMatrix44(&r, &next);
    else
      MTH_QuaternionBlend(&r, &cur, &next, t);
    if (local) return target->SetLocalMatrixRotation(&r);
    MTH_tt_Matrix44 out;
    MTH_Matrix44Mul(&out, &r, MTH_pt_TrMatrixGetRotation(&F));
    // The product may carry a translation row or a fourth column from the frame. They are reset so
    // that a plain rotation goes to the target.
    out.m30 = out.m31 = out.m32 = 0.0f;
    out.m03 = out.m13 = out.m23 = 0.0f;
    out.m33 = 1.0f;
    if (hasFather)
      target->SetLocalMatrixRotation(&out);
    else
      target->SetMatrixRotation(&out, 1, 1);
    return;
  }
  MTH_tt_Matrix33 cur, next, s;
  EVE::ScaleEvent_GetScale(track, index, &cur);
  s = cur;
  if (EVE::ScaleEvent_GetNextScale(track, index, &next) != 0) {
    if (t > kKeyRatioHigh) {
      s = next;
    } else if (t >= kKeyRatioLow) {
      // The nine elements are blended one by one through pointers, which relies on the matrix
      // being nine floats in a row from m00.
      const f32* a = &cur.m00;
      const f32* b = &next.m00;
      f32* o = &s.m00;
      for (int i = 0; i < 9; ++i) o[i] = MTH_f32_FloatBlend(a[i], b[i], t);
    }
  }
  MTH_tt_Matrix44 m;
  MTH_Matrix44Copy(&m, &s);
  if (local) return target->SetLocalMatrixScale(&m);
  MTH_tt_Matrix44 g, out;
  // Only the frame's scale is taken, so its rotation and translation do not get into the target's
  // scale.
  MTH_TrMatrixGetScale(&g, &F);
  MTH_Matrix44Mul(&out, &m, &g);
  if (hasFather)
    target->SetLocalMatrixScale(&out);
  else
    target->SetMatrixScale(&out, 1, 1);
}

// The kind tables call with a trailing float that keys do not use. These three adapters drop it
// and pass the shared destination frame instead.
void PlayTranslation(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams* ps, EVE_tt_Param* p, f32) {
  EVE::TranslationEvent_Play(l, t, i, ps, p, EVE::mpst_KeyDestFrame);
}
void PlayRotation(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams* ps, EVE_tt_Param* p, f32) {
  EVE::RotationEvent_Play(l, t, i, ps, p, EVE::mpst_KeyDestFrame);
}
void PlayScale(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams* ps, EVE_tt_Param* p, f32) {
  EVE::ScaleEvent_Play(l, t, i, ps, p, EVE::mpst_KeyDestFrame);
}

void DestroyKey(EVE_tt_Track* track, void* event) {
  if (EVE::b_ByteFramesTrl(track) || event == nullptr) return;
  auto* key = static_cast<EVE_tt_INTevent*>(event);
  // The extension goes first. InterpEvent_DestroyExtended moves its curve back into the word and
  // sets the curve flag to match, so the test below frees the curve for both kinds of key.
  if (pt_KeyExtension(key) != nullptr) EVE::InterpEvent_DestroyExtended(track, key);
  if ((key->st_Frame.u16_Flags & EVE_kKeyCurve) != 0) {
    MTH_CurveFree(static_cast<MTH_tt_Curve*>(key->p_Extension.get()));
    key->p_Extension.SetRaw(0);
  }
}

// ---- Key errors.

f32 f32_KeyBlendFactor(const EVE_tt_Track* t, u16 n) {
  const u16 f0 = EVE::u16_GetFrameOfEventTrl(t, static_cast<u16>(n - 1));
  const u16 f1 = EVE::u16_GetFrameOfEventTrl(t, n);
  const u16 f2 = EVE::u16_GetFrameOfEventTrl(t, static_cast<u16>(n + 1));
  // Differences are taken in 16 bits. Frames 10, 14 and 20 give a span of 10 and a factor of 4 /
  // 10 = 0.4. Equal outer frames give 0 instead of a division by zero.
  const u16 span = static_cast<u16>(f2 - f0);
  return span == 0 ? 0.0f : static_cast<f32>(static_cast<u16>(f1 - f0)) / static_cast<f32>(span);
}

// A key error needs a neighbour on both sides. With 5 events, n may run from 1 to 3.
u32 b_KeyErrorRange(const EVE_tt_Track* t, u16 n) { return n > 0 && static_cast<u32>(n) + 2 <= t->u16_EventCount; }

// ---- Value getters.

constexpr MTH_tt_Vector3 kZeroVec = {0, 0, 0};
constexpr MTH_tt_Quaternion kIdentityQuat = {0, 0, 0, 1};
constexpr MTH_tt_Matrix33 kIdentity33 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Value `index` of a track (with `next`, the end of the segment it starts)
// expanded from its storage form into out; a split key's incoming value is
// stored plainly, in form `plain`. Without a value out is `identity` and
// the result 0.
template <class T, void (*Expand)(KeyForm, const u8*, T*)>
u32 u32_GetKeyValue(const EVE_tt_Track* track, u16 index, bool next, KeyForm plain, const T& identity, T* out) {
  u32 incoming = 0;
  const u8* p = next ? pu8_NextValue(track, index, &incoming) : pu8_ValueAt(track, index);
  if (p == nullptr) {
    *out = identity;
    return 0;
  }
  // The incoming value of a split key is stored unpacked even on a compact track, so the track's
  // own form must not be used for it.
  Expand(incoming ? plain : FormOf(track), p, out);
  return 1;
}

}  // namespace

// ---- Loaders.

char* EVE::InterpEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                 u16* running) {
  return pu32_LoadInterp(list, track, index, cursor, running);
}

char* EVE::TranslationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                      u16* running) {
  return pu32_LoadKey(list, track, index, cursor, running);
}

char* EVE::RotationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                   u16* running) {
  return pu32_LoadKey(list, track, index, cursor, running);
}

char* EVE::ScaleEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  return pu32_LoadKey(list, track, index, cursor, running);
}

// ---- Values.

const MTH_tt_Vector3* EVE::pt_GetPosTrl_tra(const EVE_tt_Track* track, u16 index) {
  // The pointer getters give null for packed forms, since there is nothing in memory of the wanted
  // type. Callers that must handle such tracks use the getters that copy into out. The pointer
  // leads into the track's storage and must not outlive it.
  if (!b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Vector3*>(pu8_ValueAt(track, index));
}

const MTH_tt_Vector3* EVE::pt_GetNextPosTrl_tra(const EVE_tt_Track* track, u16 index) {
  u32 incoming;
  const u8* p = pu8_NextValue(track, index, &incoming);
  // The incoming value of a split key is plain even when the track is packed, so it can still be
  // pointed to.
  if (!incoming && !b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Vector3*>(p);
}

const MTH_tt_Quaternion* EVE::RotationEvent_pt_GetOrientation(const EVE_tt_Track* track, u16 index) {
  if (!b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Quaternion*>(pu8_ValueAt(track, index));
}

const MTH_tt_Quaternion* EVE::RotationEvent_pt_GetNextOrientation(const EVE_tt_Track* track, u16 index) {
  u32 incoming;
  const u8* p = pu8_NextValue(track, index, &incoming);
  if (!incoming && !b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Quaternion*>(p);
}

const MTH_tt_Matrix33* EVE::ScaleEvent_pt_GetScale(const EVE_tt_Track* track, u16 index) {
  if (!b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Matrix33*>(pu8_ValueAt(track, index));
}

const MTH_tt_Matrix33* EVE::ScaleEvent_pt_GetNextScale(const EVE_tt_Track* track, u16 index, const void*) {
  u32 incoming;
  const u8* p = pu8_NextValue(track, index, &incoming);
  // No test for an incoming value is needed: pu8_NextValue does not report one for scale tracks.
  if (!b_InPlace(FormOf(track))) return nullptr;
  return reinterpret_cast<const MTH_tt_Matrix33*>(p);
}

u32 EVE::GetPosTrl_tra(const EVE_tt_Track* track, u16 index, MTH_tt_Vector3* out) {
  return u32_GetKeyValue<MTH_tt_Vector3, ExpandVec>(track, index, false, kFormVec3, kZeroVec, out);
}

u32 EVE::GetNextPosTrl_tra(const EVE_tt_Track* track, u16 index, MTH_tt_Vector3* out) {
  return u32_GetKeyValue<MTH_tt_Vector3, ExpandVec>(track, index, true, kFormVec3, kZeroVec, out);
}

u32 EVE::RotationEvent_GetOrientation(const EVE_tt_Track* track, u16 index, MTH_tt_Quaternion* out) {
  return u32_GetKeyValue<MTH_tt_Quaternion, ExpandQuat>(track, index, false, kFormQuat, kIdentityQuat, out);
}

u32 EVE::RotationEvent_GetNextOrientation(const EVE_tt_Track* track, u16 index, MTH_tt_Quaternion* out) {
  return u32_GetKeyValue<MTH_tt_Quaternion, ExpandQuat>(track, index, true, kFormQuat, kIdentityQuat, out);
}

// Scale keys have no split form: their next value always has the track's form.
u32 EVE::ScaleEvent_GetScale(const EVE_tt_Track* track, u16 index, MTH_tt_Matrix33* out) {
  return u32_GetKeyValue<MTH_tt_Matrix33, ExpandScale>(track, index, false, kFormM33, kIdentity33, out);
}

u32 EVE::ScaleEvent_GetNextScale(const EVE_tt_Track* track, u16 index, MTH_tt_Matrix33* out) {
  return u32_GetKeyValue<MTH_tt_Matrix33, ExpandScale>(track, index, true, kFormM33, kIdentity33, out);
}

// ---- Play steps.

void EVE::TranslationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                                EVE_tt_Param* param, MTH_tt_TrMatrix* frame) {
  Play(EVE_kKindTranslation, list, track, index, params, param, frame);
}

void EVE::RotationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                             EVE_tt_Param* param, MTH_tt_TrMatrix* frame) {
  Play(EVE_kKindRotation, list, track, index, params, param, frame);
}

void EVE::ScaleEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                          EVE_tt_Param* param, MTH_tt_TrMatrix* frame) {
  Play(EVE_kKindScale, list, track, index, params, param, frame);
}

// ---- Time curves.

MTH_tt_Curve* EVE::InterpEvent_pt_GetCurve(const EVE_tt_Track* track, u16 index) {
  EVE_tt_INTevent* key = pt_Key(track, index);
  if (key == nullptr) return nullptr;
  // The curve sits in one of two places: inside the extension if the key has one, otherwise
  // directly in the key's word. InterpEvent_SetCurve chooses by the same rules, and the two must
  // stay in step.
  if ((key->st_Frame.u16_Flags & EVE_kKeyExtended) != 0) {
    const auto* ext = static_cast<EVE_tt_KeyExtension*>(key->p_Extension.get());
    return ext != nullptr ? ext->pst_Curve : nullptr;
  }
  // An old key's kept extension holds the curve in its word 7.
  if (const EVE_tt_KeyExtension* ext = pt_KeyExtension(key)) return ext->pst_Curve;
  return static_cast<MTH_tt_Curve*>(key->p_Extension.get());
}

void EVE::InterpEvent_SetCurve(EVE_tt_Track* track, u16 index, MTH_tt_Curve* curve) {
  EVE_tt_INTevent* key = pt_Key(track, index);
  // Byte-frame tracks have no key record, so there is nowhere to put a curve and the call does
  // nothing.
  if (key == nullptr) return;
  u16 flags = key->st_Frame.u16_Flags;
  if ((flags & EVE_kKeyExtended) != 0) {
    auto* ext = static_cast<EVE_tt_KeyExtension*>(key->p_Extension.get());
    if (ext == nullptr) return;
    ext->pst_Curve = curve;
  } else if (EVE_tt_KeyExtension* kept = pt_KeyExtension(key)) {
    kept->pst_Curve = curve;
  } else {
    key->p_Extension = curve;
  }
  // The flag follows the pointer, and passing null is the way to detach a curve. No free is called
  // here for a curve already attached, so the caller must deal with that one first.
  flags = curve != nullptr ? static_cast<u16>(flags | EVE_kKeyCurve) : static_cast<u16>(flags & ~EVE_kKeyCurve);
  key->st_Frame.u16_Flags = flags;
}

f32 EVE::InterpEvent_f32_EvaluateTime(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_Param* param) {
  return EVE_f32_KeyTimeRatio(InterpEvent_pt_GetCurve(track, index), f32_GetDelayOfEventTrl(list, track, index),
                              param->f32_Time);
}

f32 EVE_f32_KeyTimeRatio(MTH_tt_Curve* curve, f32 duration, f32 time) {
  // Without a curve the ratio is linear: time 0.5 of duration 2 gives 0.25.
  if (curve == nullptr) return duration != 0.0f ? time / duration : 0.0f;
  // The curve runs over the key's own duration and yields a ratio. The ranges are written before
  // each evaluation, so the curve object is changed even by a mere query.
  curve->f32_MinX = 0.0f;
  curve->f32_MaxX = duration;
  curve->f32_MinY = 0.0f;
  curve->f32_MaxY = 1.0f;
  return MTH_f32_CurveGetValue(curve, time);
}

// ---- Parents and reference frames.

OBJ* EVE::InterpEvent_po_GetParent(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param, u16 index) {
  OBJ* target = param->po_Target;
  const u16 flags = u16_GetFlagsOfEventTrl(track, index);
  // An explicit parent channel comes before the inverse-kinematics bit, and the father the target
  // started with is the last choice.
  if ((flags & EVE_kKeyParent) != 0) {
    const EVE_tt_KeyExtension* ext = pt_Extension(track, index);
    if (ext == nullptr) return nullptr;
    u32 past;
    // Just the low 16 bits are the channel; the upper half of the word is masked off.
    return po_SkeletonBone(params->po_Owner, ext->u32_ParentChannel & 0xFFFF, &past);
  }
  if (target == nullptr) return nullptr;
  if ((flags & EVE_kKeyIK) != 0) return target->po_GetSklOwner();
  return target->po_HieGetFatherInit();
}

void EVE::InterpEvent_SetParent(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param, u16 index) {
  OBJ* target = param->po_Target;
  OBJ* parent = InterpEvent_po_GetParent(params, track, param, index);
  // An unresolved parent leaves the hierarchy as it is, and the target is not attached again to
  // the father it already has.
  if (target != nullptr && parent != nullptr && parent != target->po_HieGetFather()) target->HieSetFather(parent);
}

OBJ* EVE::InterpEvent_po_GetObjectMatrix(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                         u16 index, MTH_tt_TrMatrix* out) {
  // Set first, so that the paths that find no reference object leave a usable frame. The returned
  // object is the one whose matrix was copied, and null means the identity.
  MTH_TrMatrixSetIdentity(out);
  OBJ* target = param->po_Target;
  OBJ* owner = params->po_Owner;
  const u16 flags = u16_GetFlagsOfEventTrl(track, index);
  OBJ* from = nullptr;
  if ((flags & EVE_kKeyParent) != 0) {
    const EVE_tt_KeyExtension* ext = pt_Extension(track, index);
    u32 past = 1;
    if (ext != nullptr) from = po_SkeletonBone(owner, ext->u32_ParentChannel & 0xFFFF, &past);
    // A channel that leads to no bone falls back to the father the target started with.
    if (from == nullptr && target != nullptr) from = target->po_HieGetFatherInit();
    if (from == nullptr) return nullptr;  // no frame: the identity
    // The parent is validated before its matrix is copied, so that the frame is not taken from an
    // outdated one.
    from->HieValidate(0, 0);
    *out = *from->pt_GetMatrix(0, 1);
    return from;
  }
  // The key's own bits come before the track's frame flags below, so a single key can differ from
  // the rest of its track.
  if ((flags & EVE_kKeyIK) != 0) {
    if (owner == nullptr) return nullptr;
    *out = *owner->pt_GetMatrix(0, 1);
    return owner;
  }
  if ((track->u16_Flags & EVE_kTrackFrameTargetInit) != 0) {
    MTH_tt_TrMatrix* init = target != nullptr ? target->pt_GetMatrixInit() : nullptr;
    if (init != nullptr) *out = *init;
    return init != nullptr ? target : nullptr;
  }
  if ((track->u16_Flags & EVE_kTrackFrameOwnerInit) != 0) {
    MTH_tt_TrMatrix* init = owner != nullptr ? owner->pt_GetMatrixInit() : nullptr;
    if (init != nullptr) *out = *init;
    return init != nullptr ? owner : nullptr;
  }
  // Play comes here for hierarchy tracks only when it has no frame of its own choice to use, and
  // the father's current matrix then serves.
  if ((track->u16_Flags & EVE_kTrackHierarchy) != 0) {
    OBJ* father = target != nullptr ? target->po_HieGetFather() : nullptr;
    if (father == nullptr) return nullptr;
    *out = *father->pt_GetMatrix(0, 1);
    return father;
  }
  return nullptr;
}

// ---- Inverse kinematics.

u32 EVE::InterpEvent_b_ComputeIK(OBJ* end, u32 flag, u32) {
  // The chain is the end, its initial father and that one's initial father. If a joint is missing
  // there is nothing to solve, and 1 is returned as for a handled case.
  if (end == nullptr || end->mpst_Hierarchy == nullptr) return 1;
  OBJ* middle = end->po_HieGetFatherInit();
  if (middle == nullptr || middle->mpst_Hierarchy == nullptr) return 1;
  OBJ* root = middle->po_HieGetFatherInit();
  if (root == nullptr) return 1;
  // The end is marked before the middle is tested, so the mark stays even when the solver is not
  // run.
  end->mu32_Status |= kIKEndMark;
  // A middle joint that is itself marked as the end of a chain is not solved as part of this one.
  if ((middle->mu32_Status & kIKEndMark) != 0) return 1;
  return IK3_u32_Solve(root, middle, end, flag != 0 ? 0xEA0000u : 0xAA0000u);
}

// ---- Destruction.

void EVE::InterpEvent_DestroyExtended(EVE_tt_Track* track, void* event) {
  auto* key = static_cast<EVE_tt_INTevent*>(event);
  u16 flags = key->st_Frame.u16_Flags;
  auto* ext = static_cast<EVE_tt_KeyExtension*>(key->p_Extension.get());
  // The curve outlives the extension: it is taken out before the free and becomes the key's word
  // again, with the flag set to match.
  MTH_tt_Curve* curve = ext != nullptr ? ext->pst_Curve : nullptr;
  if (ext != nullptr) ext->pst_Curve = nullptr;
  FreeExtension(track, ext, flags);
  key->p_Extension = curve;
  // The mask clears the bits 0x80A0, since 0x7F5F is their complement. It has to follow
  // FreeExtension, which needs the split bit to find an owned scale matrix.
  flags &= 0x7F5F;
  flags = curve != nullptr ? static_cast<u16>(flags | EVE_kKeyCurve) : static_cast<u16>(flags & ~EVE_kKeyCurve);
  key->st_Frame.u16_Flags = flags;
}

void EVE::InterpEvent_Destroy(EVE_tt_Track* track, u16 index) { DestroyKey(track, pt_Key(track, index)); }

// ---- Key errors (tools).

f32 EVE::f32_TraKeyError(const EVE_tt_Track* track, u16 n) {
  if (!b_KeyErrorRange(track, n)) return 1.0f;
  const f32 a = f32_KeyBlendFactor(track, n);
  MTH_tt_Vector3 p, v, q;
  GetPosTrl_tra(track, static_cast<u16>(n - 1), &p);
  GetPosTrl_tra(track, n, &v);
  GetPosTrl_tra(track, static_cast<u16>(n + 1), &q);
  // The error is the sum over the axes of the distance between the key and the straight blend of
  // its neighbours. With neighbours at x = 0 and 10, factor 0.4 and the key at 5, x adds |4 - 5| =
  // 1. A result of 0 means the blend already passes through the key.
  return std::fabs(p.x * (1 - a) + q.x * a - v.x) + std::fabs(p.y * (1 - a) + q.y * a - v.y) +
         std::fabs(p.z * (1 - a) + q.z * a - v.z);
}

f32 EVE::ScaleEvent_f32_GetKeyError(const EVE_tt_Track* track, u16 n) {
  if (!b_KeyErrorRange(track, n)) return 1.0f;
  const f32 a = f32_KeyBlendFactor(track, n);
  MTH_tt_Matrix33 p, v, q;
  ScaleEvent_GetScale(track, static_cast<u16>(n - 1), &p);
  ScaleEvent_GetScale(track, n, &v);
  ScaleEvent_GetScale(track, static_cast<u16>(n + 1), &q);
  f32 error = 0.0f;
  for (int i = 0; i < 9; ++i) error += std::fabs(MTH_f32_FloatBlend((&p.m00)[i], (&q.m00)[i], a) - (&v.m00)[i]);
  return error;
}

f32 EVE::RotationEvent_f32_GetKeyError(const EVE_tt_Track* track, u16 n) {
  if (!b_KeyErrorRange(track, n)) return 1.0f;
  const f32 a = f32_KeyBlendFactor(track, n);
  MTH_tt_Quaternion p, v, q, s;
  RotationEvent_GetOrientation(track, static_cast<u16>(n - 1), &p);
  RotationEvent_GetOrientation(track, n, &v);
  RotationEvent_GetOrientation(track, static_cast<u16>(n + 1), &q);
  MTH_QuaternionBlend(&s, &p, &q, a);
  // s times the conjugate of v: only the scalar part matters.
  const f32 w = s.w * v.w + s.x * v.x + s.y * v.y + s.z * v.z;
  // The absolute value is needed because a quaternion and its negative are the same rotation.
  // Equal unit rotations give 0, and the error grows towards 1 as they part.
  return 1.0f - std::fabs(w);
}

// ---- The root's speed and track lookups.

f32 EVE::InterpEvent_f32_GetMBSpeed(const EVE_tt_ListTracks* list) {
  const u32 t = u32_GetTrackByChannel(list, 0, EVE_kKindTranslation);
  if (t == 0xFFFFFFFFu) return 0.0f;
  const EVE_tt_Track* track = &list->pst_Tracks[t];
  if (track->u16_EventCount <= 1) return 0.0f;
  f32 distance = 0.0f;
  MTH_tt_Vector3 a, b;
  GetPosTrl_tra(track, 0, &a);
  // The last event is left out as it marks only the end time. With 4 events at x = 0, 3, 5 and a
  // closing one, the distance is 3 + 2 = 5, and a total time of 2 gives the speed 2.5.
  for (u16 i = 1; static_cast<u32>(i) + 1 < track->u16_EventCount; ++i) {
    GetPosTrl_tra(track, i, &b);
    distance += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    a = b;
  }
  const f32 total = f32_GetTotalTimeTrackTrl(list, t);
  return total != 0.0f ? distance / total : 0.0f;
}

OBJ* EVE::InterpEvent_po_GetMB(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params) {
  if (list == nullptr || params == nullptr) return nullptr;
  // Tracks and parameters go together by index, so the search stops at the shorter of the two. The
  // first track on channel 0 counts, whatever its kind.
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i)
    if (list->pst_Tracks[i].u8_Channel == 0) return params->pst_Params[i].po_Target;
  return nullptr;
}

u32 EVE::u32_GetTrackByChannel(const EVE_tt_ListTracks* list, u16 channel, u16 type) {
  // Channel and type are compared in 8 bits, so channel 256 would match 0. The first match wins,
  // and 0xFFFFFFFF means none.
  if (list == nullptr) return 0xFFFFFFFFu;
  for (u32 i = 0; i < list->u32_TrackCount; ++i)
    if (list->pst_Tracks[i].u8_Kind == static_cast<u8>(type) && list->pst_Tracks[i].u8_Channel == static_cast<u8>(channel))
      return i;
  return 0xFFFFFFFFu;
}

void EVE::GetTrackByChannel(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u16 channel, u16 type,
                            EVE_tt_Track** track, EVE_tt_Param** param) {
  // Both outputs are written in any case. The track can be found while its parameter is null, when
  // params is null or shorter than the track list.
  const u32 i = u32_GetTrackByChannel(list, channel, type);
  *track = i != 0xFFFFFFFFu ? &list->pst_Tracks[i] : nullptr;
  *param = i != 0xFFFFFFFFu && params != nullptr && i < params->u32_Count ? &params->pst_Params[i] : nullptr;
}

u32 EVE::u32_GetTrackByObj(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, const OBJ* object,
                           u16 type) {
  if (list == nullptr || params == nullptr) return 0xFFFFFFFFu;
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count; ++i)
    if (list->pst_Tracks[i].u8_Kind == static_cast<u8>(type) && params->pst_Params[i].po_Target == object) return i;
  return 0xFFFFFFFFu;
}

void EVE::GetTrackByObj(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, const OBJ* object, u16 type,
                        EVE_tt_Track** track, EVE_tt_Param** param) {
  // Here a found index is already known to lie within both lists, so params needs no second test.
  const u32 i = u32_GetTrackByObj(list, params, object, type);
  *track = i != 0xFFFFFFFFu ? &list->pst_Tracks[i] : nullptr;
  *param = i != 0xFFFFFFFFu ? &params->pst_Params[i] : nullptr;
}

// ---- Installation.

void EVE_InstallKeyKinds() {
  EVE::mapfn_LoadEvent[EVE_kKindTranslation] = &EVE::TranslationEvent_pu32_Load;
  EVE::mapfn_LoadEvent[EVE_kKindRotation] = &EVE::RotationEvent_pu32_Load;
  EVE::mapfn_LoadEvent[EVE_kKindScale] = &EVE::ScaleEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindTranslation] = &PlayTranslation;
  EVE::mapfn_PlayEvent[EVE_kKindRotation] = &PlayRotation;
  EVE::mapfn_PlayEvent[EVE_kKindScale] = &PlayScale;
  // One destroy function serves the three kinds, since it works on the common key record. The loop
  // relies on their numbers being in a row, from translation to scale.
  for (u8 k = EVE_kKindTranslation; k <= EVE_kKindScale; ++k) EVE::mapfn_DestroyEvent[k] = &DestroyKey;
  EVE::mpfn_ComputeIK = &EVE::InterpEvent_b_ComputeIK;
}
