// The common shape of the scene modifiers' load callbacks.
#pragma once

#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "world/obj_object.h"

// The bytes of the record being read that lie after the cursor (0 outside
// the read bounds), so that stored counts are bounded before allocation.
inline u32 SCN_u32_BytesLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

// Loads a modifier's record for a queued reference into `fresh` (taken
// over): the entry, the reference's object as owner, the common header, the
// type's own fields (T::pc_LoadRecord, which reports what it refuses) and
// the end of the load. The modifier, or null (and nothing left) when a step
// refuses.
template <class T>
void* SCN_p_LoadRecord(LOA_tt_Ref* ref, T* fresh) {
  std::unique_ptr<T> mdf(fresh);
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  mdf->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = mdf->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr || mdf->pc_LoadRecord(c, ref->h_Key) == nullptr) return nullptr;
  mdf->EndLoad(ref->h_Key);
  return mdf.release();
}
