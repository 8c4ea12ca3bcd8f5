// Global inserts: records, copies and the factory.

#include "sound/slib_ginsert.h"

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_instance.h"

namespace {

// Creates the pan, filter and 3D volume overrides, fills them from stored records and copies them.
// The order of use is to create an object by its kind and then pass a cursor through its load,
// which hands back the position after the record. Loads read into locals first, so a record that
// is cut short leaves the former settings in place. Cloning runs Copy on a default object, so a
// field that Copy leaves out would fall back to its default in each clone.
constexpr u8 kGInsertRead = LOA_kModeAlways;

char* pc_Checked(char* cursor, const char* kind) {
  if (!LOA_b_ReadFailed()) return cursor;
  CFG_Report("[SND]ERR0015: Global %s insert in $k%x is refused: its record is cut short\n", kind, LOA_gh_CurFile);
  return nullptr;
}

// Reads `count` floats into the fields when the has-values word is not 0.
char* pc_LoadFloats(char* cursor, f32* const* fields, u32 count, const char* kind) {
  const u32 hasValues = LOA_u32_Read(&cursor, kGInsertRead);
  // A has-values word of 0 is a complete record: the fields keep the values they had, which are
  // the defaults for a new object.
  if (hasValues != 0 && !LOA_b_ReadFailed()) {
    // Six slots are enough for pan, the longest record; a kind with more floats needs a larger
    // array here.
    f32 values[6] = {};
    for (u32 i = 0; i < count; ++i) values[i] = LOA_f32_Read(&cursor, kGInsertRead);
    if (!LOA_b_ReadFailed())
      for (u32 i = 0; i < count; ++i) *fields[i] = values[i];
  }
  return pc_Checked(cursor, kind);
}

template <class T>
SLib_ginsert* pt_CloneOf(const T& insert) {
  T* copy = new T;
  copy->Copy(insert);
  return copy;
}

}  // namespace

char* SLib_ginsert_pan::pu32_Load(char* cursor) {
  f32* const fields[6] = {&mf32_GainLR, &mf32_GainFB, &mf32_MinLR, &mf32_MinFB, &mf32_MaxLR, &mf32_MaxFB};
  return pc_LoadFloats(cursor, fields, 6, "pan");
}

char* SLib_ginsert_3dvolume::pu32_Load(char* cursor) {
  f32* const fields[4] = {&mf32_MinDistanceFactor, &mf32_MaxDistanceFactor, &mf32_CutoffDistanceFactor,
                          &mf32_RolloffFactor};
  return pc_LoadFloats(cursor, fields, 4, "3D volume");
}

char* SLib_ginsert_filter::pu32_Load(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, kGInsertRead);
  const u32 value = LOA_u32_Read(&cursor, kGInsertRead);
  if (LOA_b_ReadFailed()) return pc_Checked(cursor, "filter");
  // Later versions hold hertz already. The cast brings back the sign of a level below 0, since the
  // word was read as unsigned.
  mu32_Cutoff = version == 0 ? SLib_u32_LevelToCutoff(static_cast<i32>(value)) : value;
  return cursor;
}

SLib_ginsert* SLib_ginsert_pan::pt_Clone() const { return pt_CloneOf(*this); }
SLib_ginsert* SLib_ginsert_filter::pt_Clone() const { return pt_CloneOf(*this); }
SLib_ginsert* SLib_ginsert_3dvolume::pt_Clone() const { return pt_CloneOf(*this); }

u32 SLib_ginsert_pan::Copy(const SLib_ginsert& other) {
  // The cast tests the real class, so a wrong kind gives null and is skipped. The kind itself
  // needs no copy, as the constructor has set it.
  if (const auto* o = dynamic_cast<const SLib_ginsert_pan*>(&other)) {
    mf32_GainLR = o->mf32_GainLR;
    mf32_GainFB = o->mf32_GainFB;
    mf32_MinLR = o->mf32_MinLR;
    mf32_MinFB = o->mf32_MinFB;
    mf32_MaxLR = o->mf32_MaxLR;
    mf32_MaxFB = o->mf32_MaxFB;
    mf32_Weight = o->mf32_Weight;
  }
  return 0;
}

u32 SLib_ginsert_filter::Copy(const SLib_ginsert& other) {
  if (const auto* o = dynamic_cast<const SLib_ginsert_filter*>(&other)) {
    mu32_Cutoff = o->mu32_Cutoff;
    mf32_Weight = o->mf32_Weight;
  }
  return 0;
}

u32 SLib_ginsert_3dvolume::Copy(const SLib_ginsert& other) {
  if (const auto* o = dynamic_cast<const SLib_ginsert_3dvolume*>(&other)) {
    mf32_MinDistanceFactor = o->mf32_MinDistanceFactor;
    mf32_MaxDistanceFactor = o->mf32_MaxDistanceFactor;
    mf32_CutoffDistanceFactor = o->mf32_CutoffDistanceFactor;
    mf32_RolloffFactor = o->mf32_RolloffFactor;
    mf32_Weight = o->mf32_Weight;
  }
  return 0;
}

// The object comes from new and belongs to the caller.
SLib_ginsert* SLib_ginsert_pt_Create(i32 kind) {
  switch (kind) {
    case SLib_kGInsertPan: return new SLib_ginsert_pan;
    case SLib_kGInsertFilter: return new SLib_ginsert_filter;
    case SLib_kGInsert3DVolume: return new SLib_ginsert_3dvolume;
    default: return nullptr;
  }
}
