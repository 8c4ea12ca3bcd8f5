// The sound prefetch modifier: its record, its life cycle and its distance
// test.
//
// Stored record, after the common modifier header, little-endian: u32 file
// table key (0 none); u32 listener (0xFFFFFFFF none, 100 to 199 a
// microphone, else an object key); f32 request distance; f32 release
// distance. Two non-zero distances with the release one below the request
// one are swapped.

#include "sound/modifiers/sdp_modifier.h"

#include <cmath>
#include <memory>
#include <utility>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "sound/slib_files.h"
#include "sound/slib_mix.h"
#include "sound/slib_prefetch.h"
#include "sound/slib_sound.h"
#include "world/obj_object.h"

namespace {

// Compares the distance between a modifier's owner and its listener on each apply, and requests or
// drops all files of a table in the prefetcher. Loading reads the record, AfterLoading turns a
// listener key into an object, and Reinit derives the mode from which distances are non-zero.
// Apply then acts by that mode, with mu32_Requested recording the last decision so that the table
// is walked on a change and not on every apply.
constexpr u32 kSdpRecordBytes = 16;

SLib_prefetch* SdpPrefetcher() { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Prefetcher : nullptr; }

f32 SdpDistance(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// 150 is a microphone and 0 is no listener, so neither counts; 200 does.
u32 b_SdpIsObject(u32 listener) { return listener != 0 && (listener < SDP_kListenerMicrophone || listener >= SDP_kListenerObject); }

}  // namespace

SDP::SDP() { SetType(kEngineType); }

SDP* SDP::spo_GetNewSDPInstance(OBJ* owner, MDF* reuse) {
  // The cast is unchecked, so reuse must really be an SDP. Only its owner is replaced; the other
  // fields keep their values.
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return static_cast<SDP*>(reuse);
  }
  SDP* sdp = new SDP;
  sdp->mpo_Owner = owner;
  return sdp;
}

// ---- Life cycle.

void SDP::Destroy(u32 free, u32 keep) {
  if (keep != 0) return;
  // A zero answer from the loader ends the destruction here, with the file table still attached.
  if (LOA_b_DeleteAddress(this) == 0) return;
  // The prefetch it holds stays (its files drop their requests as they go).
  if (mpt_FileTable != nullptr && SLib_gpo_Main != nullptr) SLib_gpo_Main->DestroyFileTable(mpt_FileTable);
  mpt_FileTable = nullptr;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void SDP::Reinit() {
  MDF::Reinit();
  // Only the flag is cleared, without a call to the prefetcher; in modes 1 and 3 the next apply
  // within range requests the table again.
  mu32_Requested = 0;
  const u32 request = mf32_RequestDistance != 0.0f;
  const u32 release = mf32_ReleaseDistance != 0.0f;
  if (request && release) {
    mu32_Mode = 3;
  } else if (request) {
    mu32_Mode = 1;
  } else if (!release) {
    mu32_Mode = 0;
  } else {
    mu32_Mode = 2;
    // Nothing is requested here. The flag is preset because mode 2 in Apply drops the table only
    // while it is set.
    mu32_Requested = 1;
  }
}

MDF* SDP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  SDP* copy = static_cast<SDP*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  if (mpt_FileTable != nullptr) {
    copy->mpt_FileTable = mpt_FileTable;
    // Both modifiers share one table and each gives it up in Destroy, so the copy needs its own
    // reference.
    LOA_AddRefToAddress(mpt_FileTable, 1);
  }
  copy->mu32_FileTableKey = mu32_FileTableKey;
  copy->mu32_Listener = mu32_Listener;
  copy->mb_ListenerResolved = mb_ListenerResolved;
  copy->mf32_RequestDistance = mf32_RequestDistance;
  copy->mf32_ReleaseDistance = mf32_ReleaseDistance;
  copy->mu32_Requested = 0;
  // Mode 0 makes Apply do nothing until Reinit works out the mode from the copied distances.
  copy->mu32_Mode = 0;
  return copy;
}

void SDP::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  if (oldObject != nullptr && b_SdpIsObject(mu32_Listener) && mu32_Listener == sys::ToU32(oldObject))
    mu32_Listener = sys::ToU32(newObject);
}

u32 SDP::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the reference's parameter and is read back in p_Callback_LoadSDP. The 1
  // returned means queued, not loaded.
  LOA_MakeFileRef(key, slot, &SDP::p_Callback_LoadSDP, sys::ToU32(owner), 0);
  return 1;
}

void SDP::AfterLoading() {
  // Runs once per listener: after the first pass the field holds an object, which must not be
  // looked up as a key again. Duplicates copy the flag together with the listener.
  if (mb_ListenerResolved) return;
  mb_ListenerResolved = 1;
  if (mu32_Listener < SDP_kListenerObject) return;
  u32 slot = mu32_Listener;
  if (ViD_gpo_Engine != nullptr)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Sound prefetch listener");
  else
    slot = 0;
  mu32_Listener = slot;
}

// ---- The distance test.

void SDP::RequestTable() {
  SLib_prefetch* prefetch = SdpPrefetcher();
  if (prefetch != nullptr && mpt_FileTable != nullptr)
    for (u32 i = 0; i < mpt_FileTable->u32_Count; ++i)
      if (SLib_file* file = mpt_FileTable->ppo_Files[i]) prefetch->Request(file, SDP_kPriority, 0, 0);
  // Set even without a prefetcher or table: the flag records the decision, so Apply does not come
  // back here on every call.
  mu32_Requested = 1;
}

void SDP::ReleaseTable() {
  SLib_prefetch* prefetch = SdpPrefetcher();
  if (prefetch != nullptr && mpt_FileTable != nullptr)
    for (u32 i = 0; i < mpt_FileTable->u32_Count; ++i)
      if (SLib_file* file = mpt_FileTable->ppo_Files[i]) prefetch->Drop(file);
  mu32_Requested = 0;
}

u32 SDP::b_ListenerPosition(MTH_tt_Vector3* out) const {
  // A listener of 103 reads microphone slot 3.
  if (mu32_Listener >= SDP_kListenerMicrophone && mu32_Listener < SDP_kListenerObject) {
    SLib_mix* mix = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Mix : nullptr;
    const MTH_tt_Vector3* at =
        mix != nullptr ? mix->pt_GetMicrophonePosition(mu32_Listener - SDP_kListenerMicrophone) : nullptr;
    if (at == nullptr) return 0;
    *out = *at;
    return 1;
  }
  // Until then the field still holds a key, which must not be turned into a pointer.
  if (!mb_ListenerResolved) return 0;
  OBJ* object = sys::FromU32<OBJ>(mu32_Listener);
  if (object == nullptr) return 0;
  *out = *object->pt_GetTranslation(1);
  return 1;
}

void SDP::Apply() {
  if (mpt_FileTable == nullptr || mu32_Listener == 0) return;
  OBJ* owner = po_GetOwnerObject();
  MTH_tt_Vector3 listener;
  if (owner == nullptr || !b_ListenerPosition(&listener)) return;
  const f32 d = SdpDistance(listener, *owner->pt_GetTranslation(1));
  switch (mu32_Mode) {
    // Apply never drops the table in this mode; once requested, it stays so until Reinit clears
    // the flag.
    case 1:
      if (!mu32_Requested && d < mf32_RequestDistance) RequestTable();
      break;
    case 2:
      if (mu32_Requested && d < mf32_ReleaseDistance) ReleaseTable();
      break;
    // The gap between the distances prevents flicker. With 10 and 30, the table is requested at 9,
    // kept at 20, dropped at 31, and not requested again at 20.
    case 3:
      if (mu32_Requested && d > mf32_ReleaseDistance)
        ReleaseTable();
      else if (!mu32_Requested && d < mf32_RequestDistance)
        RequestTable();
      break;
    default:
      break;
  }
}

// ---- The stored record.

void* SDP::p_Callback_LoadSDP(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  // Owns the half-built modifier, so a refused record frees it on return; release() at the end
  // hands it to the loader.
  std::unique_ptr<SDP> sdp(new SDP);
  sdp->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* body = sdp->pu32_BeginLoad(cursor, ref->h_Key);
  // The header is tested first because body is null when it fails. body > end comes before the
  // subtraction, since a negative difference cast to u64 would pass as a huge size.
  const char* fault = nullptr;
  if (body == nullptr)
    fault = "its header is refused";
  else if (body > end || static_cast<u64>(end - body) < kSdpRecordBytes)
    fault = "the record is cut short";
  if (fault != nullptr) {
    CFG_Report("[SND]ERR0040: Sound prefetch with key $k%x is refused: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  constexpr u8 kMode = LOA_kModeAlways;
  sdp->mu32_FileTableKey = LOA_u32_Read(&body, kMode);
  const u32 listener = LOA_u32_Read(&body, kMode);
  // The stored "none" would otherwise pass for an object key, being above 200; the rest of the
  // code tests for 0.
  sdp->mu32_Listener = listener == 0xFFFFFFFFu ? 0 : listener;
  sdp->mf32_RequestDistance = LOA_f32_Read(&body, kMode);
  sdp->mf32_ReleaseDistance = LOA_f32_Read(&body, kMode);
  // Stored distances of 30 and 10 become request 10, release 30. Unswapped, a listener at 20 would
  // make mode 3 request and drop the table on alternate applies. Zero means unused and is left in
  // place.
  if (sdp->mf32_RequestDistance != 0.0f && sdp->mf32_ReleaseDistance != 0.0f &&
      sdp->mf32_ReleaseDistance < sdp->mf32_RequestDistance)
    std::swap(sdp->mf32_RequestDistance, sdp->mf32_ReleaseDistance);
  if (sdp->mu32_FileTableKey != 0)
    LOA_MakeFileRef(sdp->mu32_FileTableKey, &sdp->mpt_FileTable, &SLib_FileTable_p_Load, 0, 0);
  sdp->EndLoad(ref->h_Key);
  return sdp.release();
}
