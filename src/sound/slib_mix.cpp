// The scene mix: categories, contributions, sends, microphone slots, targets
// and the level conversions.

#include "sound/slib_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "engine/core/vid_engine.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_files.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"
#include "world/obj_object.h"

namespace {

// Builds the sound levels of each frame in three stages. BeginFrame puts the stored scene and
// microphone settings back into the live category and slot tables, the Add functions layer
// weighted contributions on top, and Evaluate blends overrides, walks the parent chains and writes
// the results back over the live categories. Because Evaluate overwrites its own input, it needs a
// BeginFrame before each run. Microphone positions computed there reach the getters once
// PublishMicrophones has copied them. Levels are integers of 2000 x log10(gain), so 0 is unity
// gain and -602 is about half, and the conversion functions move between the two scales through
// lookup tables.
constexpr u8 kMixRead = LOA_kModeAlways;

// Takes 64 bits so that callers can add two 32-bit levels first and clamp the true sum.
i32 i32_ClampLevel(i64 level) {
  return static_cast<i32>(std::clamp<i64>(level, SLib_kLevelSilence, SLib_kLevelTop));
}

i32 i32_Round(f32 value) { return SLib_i32_Saturate(std::round(static_cast<f64>(value))); }

i32 i32_AddSaturated(i64 a, i64 b) { return SLib_i32_AddSaturated(a, b); }

// 512 gains from 1 down to 0.0076314984 and their log10.
struct LogTable {
  f32 af32_Gain[512];
  f32 af32_Log[512];
  LogTable() {
    for (u32 i = 0; i < 512; ++i) {
      // Entries 0 to 255 fall in a straight line from 1 to 0.1, and later ones shrink by 1 percent
      // each. The finer geometric steps keep interpolation accurate where the logarithm is steep.
      af32_Gain[i] = i <= 255 ? 1.0f - 0.9f * static_cast<f32>(i) / 255.0f
                              : 0.1f * std::pow(0.99f, static_cast<f32>(i - 255));
      af32_Log[i] = std::log10(af32_Gain[i]);
    }
  }
};

// 256 gains i / 128 and their levels 2000 x log10 (the first -8000).
struct LevelTable {
  i32 ai32_Level[256];
  LevelTable() {
    // Entry 0 stands for gain 0, whose logarithm is minus infinity, so it gets a fixed floor.
    // Entry 1 is -4214, entry 64 is -602, entry 128 is 0 and entry 255 is 599.
    ai32_Level[0] = -8000;
    for (u32 i = 1; i < 256; ++i) ai32_Level[i] = i32_Round(2000.0f * std::log10(static_cast<f32>(i) / 128.0f));
  }
};

// The table is built on the first call and shared afterwards; initialisation of a function-local
// static is thread-safe in C++.
const LogTable& LogTab() {
  static const LogTable table;
  return table;
}

const LevelTable& LevelTab() {
  static const LevelTable table;
  return table;
}

// A category ends its chain when it is its own parent or when the parent id is out of range. The
// second test is what lets the chain walks index the category table with a parent id without a
// further check.
u32 b_IsRoot(u32 id, u32 parent) { return parent == id || parent >= SLib_kCategories; }

}  // namespace

// ---- Level conversions.

i32 SLib_i32_Saturate(f64 value) {
  // NaN is the one value that differs from itself. It is sent to 0 here because clamping leaves it
  // NaN, and converting that to an integer is undefined.
  if (!(value == value)) return 0;
  return static_cast<i32>(std::clamp<f64>(value, INT32_MIN, INT32_MAX));
}

// Ties go towards plus infinity, unlike std::round, which takes them away from zero: -2.5 gives -2
// here and -3 there.
i32 SLib_i32_RoundHalfUp(f64 value) { return SLib_i32_Saturate(std::floor(value + 0.5)); }

// The sum is formed in 64 bits, so two 32-bit operands cannot wrap before the clamp.
i32 SLib_i32_AddSaturated(i64 a, i64 b) { return static_cast<i32>(std::clamp<i64>(a + b, INT32_MIN, INT32_MAX)); }

// Returns log10 of the gain by interpolating between table entries: 0.55 lies halfway between
// entries 127 and 128 and gives about -0.26. Gains of 1 or more give 0, and gains at or below the
// table's last entry give -1000.
f32 SLib_f32_GainToLog(f32 gain) {
  if (gain >= 1.0f) return 0.0f;
  if (gain <= 0.0076314984f) return -1000.0f;
  const LogTable& t = LogTab();
  // The last entry at or above the gain (gains fall with the index).
  u32 lo = 0;
  u32 hi = 511;
  // The answer stays between lo and hi while the gap halves, so 512 entries take at most nine
  // steps. It ends with hi equal to lo + 1, the pair to interpolate between.
  while (hi - lo > 1) {
    const u32 mid = (lo + hi) / 2;
    if (t.af32_Gain[mid] >= gain)
      lo = mid;
    else
      hi = mid;
  }
  const f32 span = t.af32_Gain[lo] - t.af32_Gain[hi];
  const f32 f = span > 0.0f ? (t.af32_Gain[lo] - gain) / span : 0.0f;
  return t.af32_Log[lo] + (t.af32_Log[hi] - t.af32_Log[lo]) * f;
}

// Inverse of SLib_f32_LevelToGain, within rounding. The gain is first rounded to five decimals,
// then scaled by 128 to a table position: 0.5 gives position 64 and level -602, and 0.75 gives
// position 96 and level -250.
i32 SLib_i32_GainToLevel(f32 gain) {
  const f64 scaled = static_cast<f64>(gain) * 100000.0;
  // A NaN gain is treated as silence.
  if (!(scaled == scaled)) return SLib_kLevelSilence;
  // Bounding the value before llround keeps huge or infinite gains within what the integer
  // conversion can represent.
  const i64 n = scaled > 1e9 ? 1000000000 : scaled < -1e9 ? -1000000000 : std::llround(scaled);
  if (n > 199217) return SLib_kLevelTop;
  // Negative gains and those that round to 0.00000 end here, so the table position below is above
  // zero.
  if (n < 1) return SLib_kLevelSilence;
  const LevelTable& t = LevelTab();
  const f64 x = static_cast<f64>(n) / 100000.0 * 128.0;
  const u32 i = static_cast<u32>(x);
  if (i >= 255) return t.ai32_Level[255];
  const f64 f = x - static_cast<f64>(i);
  return static_cast<i32>(std::lround(t.ai32_Level[i] + (t.ai32_Level[i + 1] - t.ai32_Level[i]) * f));
}

// Finds the table interval holding the level and returns its fractional index over 128. Level 0
// hits entry 128 and gives 1.0; -6107 lies halfway between entries 0 and 1 and gives 0.5 / 128.
f32 SLib_f32_LevelToGain(i32 level) {
  // Thousandths of a level allow the limits to be written with fractions, and 64 bits keep the
  // product from overflowing. Level 599 already exceeds the upper limit and gives 2.0, while -8001
  // gives 0.
  const i64 milli = static_cast<i64>(level) * 1000;
  if (milli > 598660) return 2.0f;
  if (milli < -8000007) return 0.0f;
  const LevelTable& t = LevelTab();
  if (level >= t.ai32_Level[255]) return 255.0f / 128.0f;
  // The last entry at or below the level: the levels rise strictly, and the
  // level is below the last one (above). A binary search: the 3D volume
  // insert asks this for every voice every frame, and the linear walk to
  // the middle of the table was most of a frame with 512 instances.
  const u32 i = static_cast<u32>(std::upper_bound(t.ai32_Level + 1, t.ai32_Level + 255, level) - t.ai32_Level) - 1;
  const f32 f = static_cast<f32>(level - t.ai32_Level[i]) / static_cast<f32>(t.ai32_Level[i + 1] - t.ai32_Level[i]);
  return (static_cast<f32>(i) + f) / 128.0f;
}

// Works in f64 so that the difference of two distant levels cannot overflow. t is not limited to
// 0..1, so values outside it extrapolate.
i32 SLib_i32_LerpLevel(i32 a, i32 b, f32 t) {
  return SLib_i32_Saturate(std::round(static_cast<f64>(a) + (static_cast<f64>(b) - a) * t));
}

void SLib_ScaleByMicrophone(const SLib_tt_MicrophoneSlot* slot, f32* value) {
  *value *= SLib_f32_LevelToGain(slot->i32_Volume);
  // Negative and vanishing products become exactly 0, and the next line caps large ones.
  if (*value < 0.0000001f) *value = 0.0f;
  if (*value > 1000000.0f) *value = 1000000.0f;
}

void SLib_ClampFloat(f32* value, f32 low, f32 high) {
  if (*value < low) *value = low;
  if (*value > high) *value = high;
}

// Reads the curve at the fraction a / b of its x range: with a range of 0 to 10, a = 1 and b = 4
// the curve is read at 2.5. When b is 0 there is no fraction, and a itself is used as the x value.
f32 SLib_f32_CurveAtFractionEnd(const MTH_tt_Curve* curve, f32 a, f32 b, u32* reachedEnd) {
  f32 x = b != 0.0f ? curve->f32_MinX + a * (curve->f32_MaxX - curve->f32_MinX) / b : a;
  SLib_ClampFloat(&x, curve->f32_MinX, curve->f32_MaxX);
  // Tested after the clamp, so an a beyond b also counts as having reached the end.
  if (reachedEnd != nullptr) *reachedEnd = x >= curve->f32_MaxX;
  return MTH_f32_CurveGetValue(curve, x);
}

f32 SLib_f32_CurveAtFraction(const MTH_tt_Curve* curve, f32 a, f32 b) {
  return SLib_f32_CurveAtFractionEnd(curve, a, b, nullptr);
}

// ---- Sends.

SLib_tt_Send::SLib_tt_Send(const SLib_tt_Send& other)
    : MEM_Allocator_S(), u32_Flags(other.u32_Flags), i32_Level(other.i32_Level), pt_Curve(other.pt_Curve) {
  // The copy shares the curve and holds a reference of its own, which its destructor gives back.
  if (pt_Curve != nullptr) LOA_AddRefToAddress(pt_Curve, 1);
}

SLib_tt_Send& SLib_tt_Send::operator=(const SLib_tt_Send& other) {
  if (this == &other) return *this;
  // The new reference is taken before the old one is dropped. If both sends share one curve, the
  // other order could release its last reference before it is taken again.
  if (other.pt_Curve != nullptr) LOA_AddRefToAddress(other.pt_Curve, 1);
  if (pt_Curve != nullptr) MTH_CurveRelease(pt_Curve);
  u32_Flags = other.u32_Flags;
  i32_Level = other.i32_Level;
  pt_Curve = other.pt_Curve;
  return *this;
}

SLib_tt_Send::~SLib_tt_Send() {
  if (pt_Curve != nullptr) MTH_CurveRelease(pt_Curve);
}

// A curve, when present, replaces the fixed level. Its values are in hundreds of level units, so a
// curve value of -6 becomes level -600. x is first held within the curve's range.
i32 SLib_tt_Send::i32_GetLevel(f32 x) const {
  if (pt_Curve == nullptr) return i32_Level;
  SLib_ClampFloat(&x, pt_Curve->f32_MinX, pt_Curve->f32_MaxX);
  return i32_Round(MTH_f32_CurveGetValue(pt_Curve, x) * 100.0f);
}

// ---- Category records.

char* SLib_tt_Category::pc_Load(char* cursor) {
  // A refused record takes back the curve references it queued.
  const u32 pending = LOA_u32_PendingCount();
  // The count taken before the fields are read marks which queued references belong to this
  // record, so earlier ones in the queue survive a refusal.
  char* end = pc_LoadFields(cursor);
  if (end == nullptr) {
    LOA_DropPending(pending);
    // With the pointers cleared, the sends' destructors have no curve to release for references
    // that were withdrawn.
    for (auto& send : apt_Sends)
      if (send != nullptr) send->pt_Curve = nullptr;
  }
  return end;
}

// The record is a run of words in fixed order: a flag-present marker, id, parent, volume, the
// insert count and inserts, the sends, and last the optional flags word. Reads must keep this
// order, since each one moves the cursor. Returns the cursor after the record, or null if it is
// refused.
char* SLib_tt_Category::pc_LoadFields(char* cursor) {
  const u32 hasFlags = LOA_u32_Read(&cursor, kMixRead);
  u32_Id = LOA_u32_Read(&cursor, kMixRead);
  u32_Parent = LOA_u32_Read(&cursor, kMixRead);
  i32_Volume = static_cast<i32>(LOA_u32_Read(&cursor, kMixRead));
  const u32 count = LOA_u32_Read(&cursor, kMixRead);
  // The id later indexes the 64-entry category tables directly, so an id that is too large must be
  // stopped here.
  if (!LOA_b_ReadFailed() && u32_Id >= SLib_kCategories) {
    CFG_Report("[SND]ERR0016: Category record in $k%x is refused: its id %u is not below 64\n", LOA_gh_CurFile,
               u32_Id);
    return nullptr;
  }
  for (u32 i = 0; i < count && !LOA_b_ReadFailed(); ++i) {
    const u32 type = LOA_u32_Read(&cursor, kMixRead);
    if (LOA_b_ReadFailed()) break;
    std::unique_ptr<SLib_ginsert> insert(SLib_ginsert_pt_Create(static_cast<i32>(type)));
    if (insert == nullptr) continue;
    // Each insert reads its own fields and returns where the next item starts; null refuses the
    // entire category.
    cursor = insert->pu32_Load(cursor);
    if (cursor == nullptr) return nullptr;
    apt_Inserts.push_back(std::move(insert));
  }
  for (u32 s = 0; s < SLib_kCategorySends && !LOA_b_ReadFailed(); ++s) {
    apt_Sends[s].reset();
    // One presence word precedes each send, and 0 means that nothing else is stored for that
    // position.
    if (LOA_u32_Read(&cursor, kMixRead) == 0) continue;
    const u32 version = LOA_u32_Read(&cursor, kMixRead);
    // Not const, because version 0 flags are remapped below: a stored 0x20 becomes 2, and 0x22
    // becomes 3.
    u32 flags = LOA_u32_Read(&cursor, kMixRead);
    const i32 level = static_cast<i32>(LOA_u32_Read(&cursor, kMixRead));
    // Versions below 2 carry one extra word before the curve key and another after it. Both are
    // read and dropped to keep the cursor in step.
    if (version < 2) LOA_u32_Read(&cursor, kMixRead);
    const u32 curveKey = LOA_u32_Read(&cursor, kMixRead);
    if (version < 2) LOA_u32_Read(&cursor, kMixRead);
    if (LOA_b_ReadFailed()) break;
    // Version 0 keeps its two flags at bits 1 and 5.
    if (version == 0) flags = ((flags >> 1) & 1u) | (((flags >> 5) & 1u) << 1);
    std::unique_ptr<SLib_tt_Send> send(new SLib_tt_Send);
    send->u32_Flags = flags;
    send->i32_Level = level;
    if (curveKey != 0) {
      send->u32_Flags |= SLib_kSendHasCurve;
      // The loader is given the address of the send's pointer, to be filled later. The send lives
      // on the heap, so moving its unique_ptr into the array below leaves that address valid.
      LOA_MakeFileRef(curveKey, &send->pt_Curve, &MTH_p_Callback_LoadCurve, 0, 0);
    }
    apt_Sends[s] = std::move(send);
  }
  if (hasFlags != 0) u32_Flags = LOA_u32_Read(&cursor, kMixRead);
  // Read failures are collected and reported here, since the loops above merely stop when one
  // occurs.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[SND]ERR0017: Category record in $k%x is refused: its record is cut short\n", LOA_gh_CurFile);
    return nullptr;
  }
  return cursor;
}

// Makes a deep copy: sends, inserts and overrides are duplicated, so changes to the live category
// during a frame leave the stored one intact.
void SLib_tt_Category::CopyFrom(const SLib_tt_Category& other) {
  if (this == &other) return;
  u32_Id = other.u32_Id;
  u32_Parent = other.u32_Parent;
  i32_Volume = other.i32_Volume;
  u32_Flags = other.u32_Flags;
  // Existing send objects are assigned to instead of reallocated, as this copy runs for each
  // stored category in every frame.
  for (u32 s = 0; s < SLib_kCategorySends; ++s) {
    if (other.apt_Sends[s] == nullptr)
      apt_Sends[s].reset();
    else if (apt_Sends[s] != nullptr)
      *apt_Sends[s] = *other.apt_Sends[s];
    else
      apt_Sends[s].reset(new SLib_tt_Send(*other.apt_Sends[s]));
  }
  // This destroys the old inserts, so any pointer obtained earlier from pt_GetInsert on this
  // category becomes invalid.
  apt_Inserts.clear();
  for (const auto& insert : other.apt_Inserts) apt_Inserts.emplace_back(insert->pt_Clone());
  for (u32 i = 0; i < SLib_kCategorySends; ++i) {
    if (other.apt_Overrides[i] == nullptr)
      apt_Overrides[i].reset();
    else if (apt_Overrides[i] != nullptr)
      apt_Overrides[i]->CopyFrom(*other.apt_Overrides[i]);
    else
      apt_Overrides[i].reset(other.apt_Overrides[i]->pt_Duplicate());
  }
}

SLib_ginsert* SLib_tt_Category::pt_GetInsert(i32 kind) const {
  for (const auto& insert : apt_Inserts)
    if (insert->mi32_Kind == kind) return insert.get();
  return nullptr;
}

// Adds fixed record sizes: 44 for the category, 4 for each insert pointer and 12 for each send.
// Two inserts and one send make 64 plus the inserts' own sizes. Curves are counted on request,
// once for each send that uses one.
u32 SLib_tt_Category::u32_GetMemorySize(u32 withResources) const {
  u32 size = 44 + 4 * static_cast<u32>(apt_Inserts.size());
  for (const auto& insert : apt_Inserts) size += insert->u32_GetMemorySize();
  for (const auto& send : apt_Sends) {
    if (send == nullptr) continue;
    size += 12;
    if (withResources && send->pt_Curve != nullptr) size += SLib_u32_GetCurveMemorySize(send->pt_Curve);
  }
  return size;
}

// ---- Microphone configuration.

u32 SLib_tt_MicroConfig::b_Load(const char* data, u32 size) {
  // The old entries go first, so a refused load leaves an empty configuration and not the previous
  // one.
  at_Entries.clear();
  // The data must be a whole number of entries, no more than there are slots. Zero bytes is valid
  // and gives an empty list.
  if (size % sizeof(SLib_tt_MicroEntry) != 0 || size / sizeof(SLib_tt_MicroEntry) > SLib_kMicrophoneSlots) {
    CFG_Report("[SND]ERR0018: Microphone configuration in $k%x is refused: %u bytes are not 0 to 16 entries\n",
               LOA_gh_CurFile, size);
    return 0;
  }
  at_Entries.resize(size / sizeof(SLib_tt_MicroEntry));
  if (size != 0) std::memcpy(at_Entries.data(), data, size);
  // BeginFrame indexes the slot table with these numbers unchecked, so one bad slot refuses the
  // whole configuration.
  for (const SLib_tt_MicroEntry& entry : at_Entries) {
    if (entry.u32_Slot < SLib_kMicrophoneSlots) continue;
    CFG_Report("[SND]ERR0018: Microphone configuration in $k%x is refused: slot %u is not below 16\n",
               LOA_gh_CurFile, entry.u32_Slot);
    at_Entries.clear();
    return 0;
  }
  return 1;
}

// Key 0 means no record and is rejected before the search; among equal keys the first one is
// returned.
const SLib_tt_Directional* SLib_tt_MicroConfig::pt_GetDirectional(u32 key) const {
  if (key == 0) return nullptr;
  for (const SLib_tt_Directional& record : at_Directional)
    if (record.u32_Key == key) return &record;
  return nullptr;
}

// ---- Scene mix.

SLib_mix::SLib_mix() : mpt_Categories(new SLib_tt_Category[SLib_kCategories]) {
  // Each category starts as its own parent, and so as a root, until a scene supplies a hierarchy.
  for (u32 i = 0; i < SLib_kCategories; ++i) {
    mpt_Categories[i].u32_Id = i;
    mpt_Categories[i].u32_Parent = i;
  }
  for (SLib_tt_MicrophoneSlot& slot : mat_Slots) {
    // The braces zero all fields, so only the diagonals need setting. Both the working and the
    // published matrix get the identity, which gives readers a usable value before the first
    // publish.
    MTH_tt_TrMatrix identity{};
    for (MTH_tt_Matrix44* m : {&identity.t_Scaled, &identity.t_Rotation})
      m->m00 = m->m11 = m->m22 = m->m33 = 1.0f;
    slot.t_Matrix = identity;
    slot.t_PublishedMatrix = identity;
  }
  RebuildRoots();
}

SLib_mix::~SLib_mix() { UnloadFiles(nullptr); }

namespace {

// Drops the mix's reference to one of its files: through the library (which
// takes a file out of its registry at the last reference), else directly.
void ReleaseMixFile(SLib* library, SLib_file* file) {
  // Null is accepted, so callers can pass a previous file that was never set.
  if (file == nullptr) return;
  if (library != nullptr)
    library->ReleaseFile(file);
  else if (SLib_b_FileDropRef(file))
    file->Destroy();
}

}  // namespace

// Releases the current files, requests both keys and has the loader resolve them, then hands the
// results to the two setters, which take over the references obtained here.
void SLib_mix::LoadFiles(SLib* library) {
  mu32_FileReloads++;
  UnloadFiles(library);
  // The loader writes through the addresses of these locals, so they must stay in scope until
  // LOA_Resolve returns. They stay null when nothing is requested.
  SLib_file* scene = nullptr;
  SLib_file* micro = nullptr;
  if (ViD_gpo_Project != nullptr && (mu32_SceneMixKey != 0 || mu32_MicroConfigKey != 0)) {
    LOA_MakeFileRef(mu32_SceneMixKey, &scene, &SLib_p_Callback_LoadFile, SLib_kFileSceneMix, 0);
    LOA_MakeFileRef(mu32_MicroConfigKey, &micro, &SLib_p_Callback_LoadFile, SLib_kFileMicrophone, 0);
    LOA_Resolve(ViD_gpo_Project, 0);
  }
  // A key the loader already holds as another kind gives that file back.
  SLib_smx* sceneFile = dynamic_cast<SLib_smx*>(scene);
  SLib_mic* microFile = dynamic_cast<SLib_mic*>(micro);
  // The reference was still obtained for a file of the wrong type, so it has to be given back
  // before the pointer is dropped.
  if (scene != nullptr && sceneFile == nullptr) ReleaseMixFile(library, scene);
  if (micro != nullptr && microFile == nullptr) ReleaseMixFile(library, micro);
  for (SLib_file* file : {static_cast<SLib_file*>(sceneFile), static_cast<SLib_file*>(microFile)})
    if (file != nullptr && !(file->mu32_Flags & SLib_kFileLoaded)) file->MarkLoaded();
  SetMicroConfig(microFile, library);
  SetSceneMix(sceneFile, library);
}

void SLib_mix::UnloadFiles(SLib* library) {
  SetSceneMix(nullptr, library);
  SetMicroConfig(nullptr, library);
  mu32_ActiveCount = 0;
}

// Takes over the caller's reference to the file and drops the one to the previous file. Categories
// that the new scene does not contain keep their current values, and so do all of them when the
// file is null.
void SLib_mix::SetSceneMix(SLib_smx* file, SLib* library) {
  SLib_smx* previous = mpo_SceneFile;
  mpo_SceneFile = file;
  // Points into the file object itself, so it is replaced before the previous file is released
  // below.
  mpt_Scene = file != nullptr ? &file->mt_Mix : nullptr;
  if (mpt_Scene != nullptr)
    for (const auto& category : mpt_Scene->apt_Categories)
      if (category != nullptr) mpt_Categories[category->u32_Id].CopyFrom(*category);
  // The copies above may have changed parents, which makes the cached roots out of date.
  RebuildRoots();
  // Passing the current file again releases nothing, so the mix keeps the reference it already
  // holds.
  if (previous != file) ReleaseMixFile(library, previous);
}

void SLib_mix::SetMicroConfig(SLib_mic* file, SLib* library) {
  SLib_mic* previous = mpo_MicroFile;
  mpo_MicroFile = file;
  mpt_MicroConfig = file != nullptr ? &file->mt_Config : nullptr;
  if (previous != file) ReleaseMixFile(library, previous);
}

// Follows parents to the top of each chain: if 5 has parent 3 and 3 has parent 0, a root, then the
// root of 5 is 0. The step limit ends the walk when parents form a loop, leaving a member of that
// loop as the result.
void SLib_mix::RebuildRoots() {
  for (u32 id = 0; id < SLib_kCategories; ++id) {
    u32 at = id;
    for (u32 step = 0; step < SLib_kCategories; ++step) {
      const u32 parent = mpt_Categories[at].u32_Parent;
      if (b_IsRoot(at, parent)) break;
      at = parent;
    }
    mai32_Root[id] = static_cast<i32>(at);
  }
}

// Kept apart from the category volume, which BeginFrame overwrites from the scene.
// i32_CategoryVolume adds it in.
void SLib_mix::SetUserVolume(u32 id, i32 level) {
  if (id < SLib_kCategories) mai32_UserVolume[id] = i32_ClampLevel(level);
}

SLib_tt_Category* SLib_mix::pt_GetCategory(u32 id) const {
  // The top bit is ignored, so 0x80000005 finds category 5.
  id &= 0x7FFFFFFFu;
  return id < SLib_kCategories ? &mpt_Categories[id] : nullptr;
}

SLib_ginsert* SLib_mix::pt_GetInsert(u32 id, i32 kind) const {
  if (id >= SLib_kCategories || kind < 0 || kind >= static_cast<i32>(SLib_kCategoryInsertKinds)) return nullptr;
  // Filled by Evaluate, so the insert may belong to an ancestor. BeginFrame clears the entries of
  // scene categories before the next frame.
  return mapt_EffectiveInsert[id][kind];
}

// Sums the own counts from the category up to its root; the step limit bounds the walk if parents
// form a loop.
u32 SLib_mix::u32_GetCountWithAncestors(u32 id) const {
  u32 count = 0;
  for (u32 step = 0; step < SLib_kCategories && id < SLib_kCategories; ++step) {
    count += mau16_OwnCount[id];
    const u32 parent = mpt_Categories[id].u32_Parent;
    if (b_IsRoot(id, parent)) break;
    id = parent;
  }
  return count;
}

// Adds user and category volume at each level up to the root: user -100, own -300 and a parent
// total of -200 give -600. depth stops the recursion if parents form a loop.
i32 SLib_mix::i32_CategoryVolume(u32 id, u32 depth) const {
  const SLib_tt_Category& c = mpt_Categories[id];
  const i32 volume = i32_AddSaturated(mai32_UserVolume[id], c.i32_Volume);
  if (b_IsRoot(id, c.u32_Parent) || depth + 1 >= SLib_kCategories) return volume;
  return i32_AddSaturated(volume, i32_CategoryVolume(c.u32_Parent, depth + 1));
}

// A value of 0 or more is a category id. A negative one is a bit mask of microphone slots, as in
// 0x80000003 for slots 0 and 1; the sign bit matches no slot, as slots are below 16.
i32 SLib_mix::i32_GetEffectiveVolume(i32 a) const {
  if (a >= 0) return a < static_cast<i32>(SLib_kCategories) ? i32_CategoryVolume(static_cast<u32>(a), 0) : 0;
  if (mpt_MicroConfig == nullptr) return 0;
  f32 sum = 0.0f;
  u32 matches = 0;
  for (const SLib_tt_MicroEntry& entry : mpt_MicroConfig->at_Entries) {
    if (!(static_cast<u32>(a) & (1u << (entry.u32_Slot % 32)))) continue;
    // Averages linear gains, not levels: slots at 0 and -602 give gains 1 and 0.5, a mean of 0.75
    // and so level -250. A mask without a match gives silence.
    sum += SLib_f32_LevelToGain(entry.i32_Volume);
    ++matches;
  }
  return matches == 0 ? SLib_kLevelSilence : SLib_i32_GainToLevel(sum / static_cast<f32>(matches));
}

// Merges one weighted entry into the live category. Override volumes are remembered for Evaluate,
// while other volumes are added at once. The entry pointer of an override is kept, so the entry
// must stay alive until Evaluate has run.
void SLib_mix::AddContribution(const SLib_tt_Category* entry, u32 priority, f32 factor, const void* instance) {
  if (entry == nullptr || entry->u32_Id >= SLib_kCategories) return;
  const u32 id = entry->u32_Id;
  SLib_tt_Category& category = mpt_Categories[id];
  if (entry->u32_Flags & SLib_kCategoryOverride) {
    SLib_tt_CategoryContribution& c = mat_Contributions[id];
    // Keeps the two highest priorities: 5, then 9, then 7 leaves 9 first and 7 second. The
    // comparisons are strict, so on a tie the earlier entry keeps its place.
    if (c.pt_Entry == nullptr || priority > c.u32_Priority) {
      c.pt_Second = c.pt_Entry;
      c.f32_SecondFactor = c.f32_Factor;
      c.u32_SecondPriority = c.u32_Priority;
      c.pt_Entry = entry;
      c.f32_Factor = factor;
      c.u32_Priority = priority;
      c.po_Instance = instance;
    } else if (c.pt_Second == nullptr || priority > c.u32_SecondPriority) {
      c.pt_Second = entry;
      c.f32_SecondFactor = factor;
      c.u32_SecondPriority = priority;
    }
  } else {
    // A volume of -600 with factor 0.5 adds -300. The clamp applies after each addition.
    category.i32_Volume =
        i32_ClampLevel(static_cast<i64>(category.i32_Volume) + i32_Round(static_cast<f32>(entry->i32_Volume) * factor));
  }
  for (const auto& insert : entry->apt_Inserts) {
    const i32 kind = insert->mi32_Kind;
    if (kind < 0 || kind >= static_cast<i32>(SLib_kCategoryInsertKinds)) continue;
    SLib_ginsert* own = category.pt_GetInsert(kind);
    if (own != nullptr) {
      // An existing insert gives way only to a strictly higher priority than the one recorded,
      // which for scene categories starts at the scene's base priority.
      if (priority <= mau32_InsertPriority[id][kind]) continue;
      own->Copy(*insert);
      own->mf32_Weight = factor;
    } else {
      category.apt_Inserts.emplace_back(insert->pt_Clone());
      category.apt_Inserts.back()->mf32_Weight = factor;
    }
    mau32_InsertPriority[id][kind] = priority;
  }
  // Override sends compete by priority and keep their level unscaled. Additive sends are scaled by
  // the factor and summed, but leave an override already in place untouched.
  for (u32 s = 0; s < SLib_kCategorySends; ++s) {
    const SLib_tt_Send* send = entry->apt_Sends[s].get();
    if (send == nullptr) continue;
    std::unique_ptr<SLib_tt_Send>& own = category.apt_Sends[s];
    if (send->u32_Flags & SLib_kSendOverride) {
      if (own != nullptr && priority <= mau32_SendPriority[id][s]) continue;
      own.reset(new SLib_tt_Send(*send));
      mau32_SendPriority[id][s] = priority;
    } else if (own == nullptr) {
      own.reset(new SLib_tt_Send(*send));
      own->i32_Level = i32_Round(static_cast<f32>(send->i32_Level) * factor);
    } else if (!(own->u32_Flags & SLib_kSendOverride)) {
      own->i32_Level = i32_AddSaturated(own->i32_Level, i32_Round(static_cast<f32>(send->i32_Level) * factor));
    }
  }
}

// Must run before the frame's contributions, since it discards what the previous frame accumulated
// and computed.
void SLib_mix::BeginFrame(SLib* library) {
  if (library != nullptr)
    for (SLib_aux_slot_S* slot : library->mapo_AuxSlots)
      if (slot != nullptr) slot->BeginFrame();
  mu32_Frames++;
  mu32_ActiveCount = 0;
  if (mpt_MicroConfig != nullptr) {
    for (const SLib_tt_MicroEntry& entry : mpt_MicroConfig->at_Entries) {
      SLib_tt_MicrophoneSlot& slot = mat_Slots[entry.u32_Slot];
      slot.u32_Priority = 0;
      slot.u32_Index = entry.u32_Slot;
      // Zero weight tells Evaluate that the values are the configured ones and need no division.
      maf32_Weight[entry.u32_Slot] = 0.0f;
      u32 listed = 0;
      // Two entries may name the same slot. It is listed as active once, and the later entry's
      // volume and values replace the earlier ones.
      for (u32 i = 0; i < mu32_ActiveCount; ++i) listed |= mau32_Active[i] == entry.u32_Slot;
      if (!listed && mu32_ActiveCount < SLib_kMicrophoneSlots) mau32_Active[mu32_ActiveCount++] = entry.u32_Slot;
      slot.i32_Volume = entry.i32_Volume;
      std::memcpy(slot.af32_Values, entry.af32_Values, sizeof slot.af32_Values);
      std::memcpy(slot.au32_Values, entry.au32_Values, sizeof slot.au32_Values);
    }
  }
  if (mpt_Scene != nullptr) {
    for (const auto& stored : mpt_Scene->apt_Categories) {
      if (stored == nullptr) continue;
      const u32 id = stored->u32_Id;
      SLib_tt_Category& category = mpt_Categories[id];
      // Restores the stored volume and sends in place of the effective ones written by Evaluate,
      // so parent levels do not pile up from frame to frame.
      category.CopyFrom(*stored);
      // The scene's own values count as set at the base priority, which contributions have to
      // exceed to replace them.
      for (u32 s = 0; s < SLib_kCategorySends; ++s) mau32_SendPriority[id][s] = mpt_Scene->u32_BasePriority;
      for (u32 k = 0; k < SLib_kCategoryInsertKinds; ++k) {
        mau32_InsertPriority[id][k] = mpt_Scene->u32_BasePriority;
        // The copy above destroyed the live inserts, so the old pointers must not remain until
        // Evaluate finds new ones.
        mapt_EffectiveInsert[id][k] = nullptr;
      }
      for (u32 i = 0; i < category.apt_Inserts.size() && i < 3; ++i) category.apt_Inserts[i]->mf32_Weight = 1.0f;
    }
  }
  // Drops the entry pointers held from the previous frame, whose owners may be gone by now.
  for (SLib_tt_CategoryContribution& c : mat_Contributions) c = SLib_tt_CategoryContribution();
}

// Getters read the published copies, so they see one steady state while the working values are
// being changed.
void SLib_mix::PublishMicrophones() {
  for (u32 i = 0; i < mu32_ActiveCount; ++i) {
    SLib_tt_MicrophoneSlot& slot = mat_Slots[mau32_Active[i]];
    slot.t_PublishedPosition = slot.t_Position;
    slot.t_PublishedVelocity = slot.t_Velocity;
    slot.t_PublishedMatrix = slot.t_Matrix;
  }
}

void SLib_mix::Evaluate(SLib* library) {
  // Every scene-mix instance has offered its effects by now.
  if (library != nullptr)
    for (SLib_aux_slot_S* slot : library->mapo_AuxSlots)
      if (slot != nullptr) slot->Update(library);
  const f32 frame = library != nullptr ? library->mf32_FrameTime : 1.0f / 60.0f;
  // The largest change in velocity allowed per axis in this frame. Without a library it is 10 /
  // 60, about 0.167.
  const f32 limit = (library != nullptr ? library->mf32_MicAccumulationMax : 10.0f) * frame;
  for (u32 i = 0; i < mu32_ActiveCount; ++i) {
    const u32 index = mau32_Active[i];
    SLib_tt_MicrophoneSlot& slot = mat_Slots[index];
    // Bound sources are read afresh each time and replace whatever the setters stored.
    if (slot.pt_MatrixSource != nullptr) slot.t_Matrix = *slot.pt_MatrixSource;
    if (slot.pt_PositionSource != nullptr) slot.t_Position = *slot.pt_PositionSource;
    // A zero frame time would divide by zero, so the previous velocity is kept instead.
    if (frame > 0.0f) {
      f32* velocity[3] = {&slot.t_Velocity.x, &slot.t_Velocity.y, &slot.t_Velocity.z};
      const f32 moved[3] = {slot.t_Position.x - slot.t_LastPosition.x, slot.t_Position.y - slot.t_LastPosition.y,
                            slot.t_Position.z - slot.t_LastPosition.z};
      for (u32 a = 0; a < 3; ++a) {
        const f32 previous = *velocity[a];
        *velocity[a] = std::clamp(moved[a] / frame, previous - limit, previous + limit);
      }
    }
    // Updated even when the velocity was not, so the next difference covers one frame of movement.
    slot.t_LastPosition = slot.t_Position;
    // Contributions were summed as weight x value, so dividing gives the weighted mean: 2 at
    // weight 1 and 6 at weight 3 give 20 / 4 = 5.
    const f32 weight = maf32_Weight[index];
    if (weight > 0.0f)
      for (f32& value : slot.af32_Values) value /= weight;
  }
  if (mpt_Scene == nullptr) return;

  for (u32 id = 0; id < SLib_kCategories; ++id) {
    const SLib_tt_CategoryContribution& c = mat_Contributions[id];
    if (c.pt_Entry == nullptr) continue;
    // When another instance takes over the override, the blend starts from the last effective
    // volume, which avoids a jump to the new level.
    if (c.po_Instance != mapo_LastWinner[id]) {
      mapo_LastWinner[id] = c.po_Instance;
      mai32_BlendStart[id] = mai32_PreviousVolume[id];
    }
    // Without a hook the state counts as 1, which keeps the remembered blend start.
    const u32 state = pfn_PlayState != nullptr ? pfn_PlayState(c.po_Instance) : 1;
    i32 base = mai32_BlendStart[id];
    // In these two states the blend runs against what lies beneath the winner: the second override
    // if there is one, else the volume built up by additive contributions.
    if (state == 2 || state == 3) {
      base = c.pt_Second != nullptr
                 ? SLib_i32_LerpLevel(mai32_BlendStart[id], c.pt_Second->i32_Volume, c.f32_SecondFactor)
                 : mpt_Categories[id].i32_Volume;
    }
    // Factor 0 gives the base and 1 the entry's volume: base 0, entry -1200 and factor 0.25 give
    // -300.
    mpt_Categories[id].i32_Volume = i32_ClampLevel(SLib_i32_LerpLevel(base, c.pt_Entry->i32_Volume, c.f32_Factor));
  }

  // Effective values are all worked out before any is stored: a child reads
  // its parent's own values.
  i32 effective[SLib_kCategories] = {};
  u16 counts[SLib_kCategories] = {};
  // Merged sends wait here for the same reason as the volumes: a child walking its parents has to
  // see their unmerged sends.
  std::unique_ptr<SLib_tt_Send> merged[SLib_kCategories][SLib_kCategorySends];
  u32 inScene[SLib_kCategories] = {};
  for (const auto& stored : mpt_Scene->apt_Categories) {
    if (stored == nullptr) continue;
    const u32 id = stored->u32_Id;
    inScene[id] = 1;
    const SLib_tt_Category& category = mpt_Categories[id];
    effective[id] = i32_ClampLevel(i32_GetEffectiveVolume(static_cast<i32>(id)));
    const u32 withParents = mau16_OwnCount[id] + (b_IsRoot(id, category.u32_Parent)
                                                      ? 0u
                                                      : u32_GetCountWithAncestors(category.u32_Parent));
    // Stored in 16 bits, so larger totals stop at 65535 instead of wrapping.
    counts[id] = static_cast<u16>(std::min<u32>(withParents, 0xFFFF));
    // For each kind the nearest insert wins, starting with the category itself and moving up its
    // parents.
    for (u32 k = 0; k < SLib_kCategoryInsertKinds; ++k) {
      u32 at = id;
      for (u32 step = 0; step < SLib_kCategories; ++step) {
        mapt_EffectiveInsert[id][k] = mpt_Categories[at].pt_GetInsert(static_cast<i32>(k));
        if (mapt_EffectiveInsert[id][k] != nullptr || b_IsRoot(at, mpt_Categories[at].u32_Parent)) break;
        at = mpt_Categories[at].u32_Parent;
      }
    }
    // Starts from the nearest send on the chain. Further up, an override replaces it only at a
    // higher priority, and additive levels are summed unless an override is in place: -300 and a
    // parent's -200 give -500.
    for (u32 s = 0; s < SLib_kCategorySends; ++s) {
      u32 mergedPriority = 0;
      u32 at = id;
      for (u32 step = 0; step < SLib_kCategories; ++step) {
        const SLib_tt_Send* send = mpt_Categories[at].apt_Sends[s].get();
        if (send != nullptr) {
          std::unique_ptr<SLib_tt_Send>& m = merged[id][s];
          if (m == nullptr) {
            m.reset(new SLib_tt_Send(*send));
            mergedPriority = mau32_SendPriority[at][s];
          } else if (send->u32_Flags & SLib_kSendOverride) {
            if (mau32_SendPriority[at][s] > mergedPriority) {
              *m = *send;
              mergedPriority = mau32_SendPriority[at][s];
            }
          } else if (!(m->u32_Flags & SLib_kSendOverride)) {
            m->i32_Level = i32_AddSaturated(m->i32_Level, send->i32_Level);
          }
        }
        if (b_IsRoot(at, mpt_Categories[at].u32_Parent)) break;
        at = mpt_Categories[at].u32_Parent;
      }
    }
  }
  for (u32 id = 0; id < SLib_kCategories; ++id) {
    if (!inScene[id]) continue;
    // Remembered as the starting point for the blend when the winning override changes.
    mai32_PreviousVolume[id] = effective[id];
    mpt_Categories[id].i32_Volume = effective[id];
    mau16_Count[id] = counts[id];
    for (u32 s = 0; s < SLib_kCategorySends; ++s) {
      std::unique_ptr<SLib_tt_Send>& m = merged[id][s];
      // Removal waits until the merge is done, so a send marked for removal can first displace or
      // outrank those of its ancestors.
      if (m != nullptr && (m->u32_Flags & SLib_kSendRemove)) m.reset();
      mpt_Categories[id].apt_Sends[s] = std::move(m);
    }
  }
  // Own counts cover one frame, so they restart at zero once the totals are stored.
  std::fill(std::begin(mau16_OwnCount), std::end(mau16_OwnCount), u16{0});
}

// Call before a bound object is destroyed, because Evaluate reads through the source pointers. The
// slot keeps its last position and matrix.
void SLib_mix::ForgetObject(OBJ* object) {
  for (SLib_tt_MicrophoneSlot& slot : mat_Slots) {
    if (slot.po_Object != object) continue;
    slot.po_Object = nullptr;
    slot.pt_PositionSource = nullptr;
    slot.pt_MatrixSource = nullptr;
  }
}

// ---- Microphones.

const MTH_tt_TrMatrix* SLib_mix::pt_GetMicrophoneMatrix(u32 slot) const {
  // The pointer refers to storage inside the mix, so it stays valid as long as the mix does, while
  // its content changes with each publish.
  return slot < SLib_kMicrophoneSlots ? &mat_Slots[slot].t_PublishedMatrix : nullptr;
}

const MTH_tt_Vector3* SLib_mix::pt_GetMicrophonePosition(u32 slot) const {
  return slot < SLib_kMicrophoneSlots ? &mat_Slots[slot].t_PublishedPosition : nullptr;
}

const MTH_tt_Vector3* SLib_mix::pt_GetMicrophoneVelocity(u32 slot) const {
  return slot < SLib_kMicrophoneSlots ? &mat_Slots[slot].t_PublishedVelocity : nullptr;
}

// Stores the pointers without copying the data, so both sources must outlive the binding or be
// dropped through ForgetObject. A null source leaves that value to the setters.
void SLib_mix::BindMicrophone(u32 slot, OBJ* object, const MTH_tt_Vector3* position, const MTH_tt_TrMatrix* matrix) {
  SLib_tt_MicrophoneSlot* record = pt_Slot(slot);
  if (record == nullptr) return;
  record->po_Object = object;
  record->pt_PositionSource = position;
  record->pt_MatrixSource = matrix;
}

void SLib_mix::SetMicrophoneMatrix(u32 slot, const MTH_tt_TrMatrix& matrix) {
  if (SLib_tt_MicrophoneSlot* record = pt_Slot(slot)) record->t_Matrix = matrix;
}

void SLib_mix::SetMicrophonePosition(u32 slot, const MTH_tt_Vector3& position) {
  if (SLib_tt_MicrophoneSlot* record = pt_Slot(slot)) record->t_Position = position;
}

// Start with a cursor of 0 and call until null comes back. The order is that of the active list
// built by BeginFrame.
SLib_tt_MicrophoneSlot* SLib_mix::pt_NextActiveMicrophone(u32* cursor) {
  if (*cursor >= mu32_ActiveCount) return nullptr;
  return &mat_Slots[mau32_Active[(*cursor)++]];
}

// Volumes add up whatever the priority. For the other values a higher priority starts a new sum,
// an equal one joins it, and a lower one is ignored; Evaluate later divides by the total weight.
void SLib_mix::AddMicrophoneContribution(const SLib_tt_MicroEntry& entry, f32 weight, u32 priority) {
  if (entry.u32_Slot >= SLib_kMicrophoneSlots) return;
  SLib_tt_MicrophoneSlot& slot = mat_Slots[entry.u32_Slot];
  slot.i32_Volume =
      i32_ClampLevel(static_cast<i64>(slot.i32_Volume) + i32_Round(static_cast<f32>(entry.i32_Volume) * weight));
  if (priority > slot.u32_Priority) {
    slot.u32_Priority = priority;
    for (u32 i = 0; i < 4; ++i) slot.af32_Values[i] = weight * entry.af32_Values[i];
    // The integer values cannot be averaged, so they come from the first entry at the winning
    // priority.
    slot.au32_Values[0] = entry.au32_Values[0];
    slot.au32_Values[1] = entry.au32_Values[1];
    maf32_Weight[entry.u32_Slot] = weight;
  } else if (priority == slot.u32_Priority) {
    for (u32 i = 0; i < 4; ++i) slot.af32_Values[i] += weight * entry.af32_Values[i];
    maf32_Weight[entry.u32_Slot] += weight;
  }
}

// ---- Targets.

namespace {

SLib_mix* pt_MainMix() { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Mix : nullptr; }

}  // namespace

// While this hook is null, no actor target can be resolved and those lookups return null.
SLib_pfn_MainActor SLib_gpfn_MainActor = nullptr;

namespace {

OBJ* po_MainActor(i32 number) { return SLib_gpfn_MainActor != nullptr ? SLib_gpfn_MainActor(number) : nullptr; }

}  // namespace

// Targets 1 to 99 are actors and 100 upwards are microphone slots, so 103 is slot 3. Numbers past
// the last slot pass the range test here but get null from the getter.
const MTH_tt_Vector3* SLib_pt_GetTargetPosition(i32 target, i32) {
  if (target >= 1 && target <= 99) {
    OBJ* actor = po_MainActor(target);
    return actor != nullptr ? actor->pt_GetTranslation(1) : nullptr;
  }
  SLib_mix* mix = pt_MainMix();
  if (target < 100 || target >= 200 || mix == nullptr) return nullptr;
  return mix->pt_GetMicrophonePosition(static_cast<u32>(target - 100));
}

const MTH_tt_TrMatrix* SLib_pt_GetTargetMatrix(i32 target, i32) {
  // Unlike the position lookup, this one also accepts 0 as an actor number.
  if (target >= 0 && target <= 99) {
    OBJ* actor = po_MainActor(target);
    return actor != nullptr ? actor->pt_GetMatrix(0, 1) : nullptr;
  }
  SLib_mix* mix = pt_MainMix();
  if (target < 100 || target >= 200 || mix == nullptr) return nullptr;
  return mix->pt_GetMicrophoneMatrix(static_cast<u32>(target - 100));
}
