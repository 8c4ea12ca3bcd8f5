// Scene-mix and microphone-configuration files: their records, copies,
// duplicates, memory sizes and release.

#include "sound/slib_file_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bigfile/big_format.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "math/stored/math_curves.h"
#include "sound/slib_aux.h"
#include "sound/slib_file_set.h"
#include "sound/slib_insert.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"

// Builds sound file objects from stored records and copies, measures and releases them. b_Load
// fetches the entry's bytes and b_LoadFrom empties the object and hands them to the kind's
// b_Parse, undoing everything if the record is refused. Curves and members are not loaded during
// parsing: the loader is given the address of the field to fill later, so such a field has to stay
// where it is until then. Copies share curves and member files by counted reference, but get their
// own modulators and effects.
void SLib_ReportKind(const char* what, u32 key, const char* fault) {
  CFG_Report("[SND]ERR0020: %s with key $k%x is refused: %s\n", what, key, fault);
}

// The fault text is itself the format string and has to hold exactly one unsigned conversion, such
// as %u or %x. Text beyond 159 characters is cut.
void SLib_ReportKindValue(const char* what, u32 key, const char* fault, u32 value) {
  char text[160];
  std::snprintf(text, sizeof text, fault, value);
  SLib_ReportKind(what, key, text);
}

// Moves the cursor over n blocks only when they all fit, and leaves it alone otherwise. The
// product is 64-bit: 0x10000 blocks of 0x10000 bytes would come to 0 in 32 bits and pass. The
// cursor must not be beyond the end already, since the difference is taken as unsigned.
u32 SLib_b_SkipBlocks(char** cursor, const char* end, u32 n, u32 size) {
  const u64 bytes = static_cast<u64>(n) * size;
  if (bytes > static_cast<u64>(end - *cursor)) return 0;
  *cursor += bytes;
  return 1;
}

// Replaces only the bits a record may set and keeps the rest of the file's flags. The parsers add
// their version-dependent flags after this call, so that it cannot clear them.
void SLib_SetRecordFlags(SLib_file* file, u16 flags) {
  file->mu32_Flags = (file->mu32_Flags & ~SLib_kFileRecordFlags) | (flags & SLib_kFileRecordFlags);
}

namespace {

constexpr u8 kKindRead = LOA_kModeAlways;

void ReportKind(const char* what, u32 key, const char* fault) { SLib_ReportKind(what, key, fault); }

void ReportKindValue(const char* what, u32 key, const char* fault, u32 value) {
  SLib_ReportKindValue(what, key, fault, value);
}

// The field is nulled as well, so releasing it again does nothing.
void ReleaseCurve(MTH_tt_Curve** curve) {
  if (*curve != nullptr) MTH_CurveRelease(*curve);
  *curve = nullptr;
}

// The new reference is taken before the old one is dropped: if both are the same curve, the other
// order could free it in between.
void ShareKindCurve(MTH_tt_Curve** into, MTH_tt_Curve* from) {
  if (from != nullptr) LOA_AddRefToAddress(from, 1);
  ReleaseCurve(into);
  *into = from;
}

// The field is null on return from the release and its address goes to the loader, so the object
// that owns it must neither move nor die while the request is pending.
void QueueCurve(u32 key, MTH_tt_Curve** into) {
  ReleaseCurve(into);
  LOA_MakeFileRef(key, into, &MTH_p_Callback_LoadCurve, 0, 0);
}

u32 CurveSize(const MTH_tt_Curve* curve) { return curve != nullptr ? SLib_u32_GetCurveMemorySize(curve) : 0; }

}  // namespace

// ---- Files read from their own record.

u32 SLib_record_file::b_Load(LOA_tt_Ref* ref) {
  // Set first because the reports below name the key.
  mu32_Key = ref->h_Key;
  if (LOA_b_IsStreaming()) {
    ReportKind(pz_What(), mu32_Key, "it is read from its entry only, not from a load stream");
    return 0;
  }
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) {
    // An entry of no bytes is an empty file.
    if (!LOA_b_ReadFailed() && size == 0) return 1;
    ReportKind(pz_What(), mu32_Key, "its entry cannot be read");
    return 0;
  }
  return b_LoadFrom(cursor, size);
}

u32 SLib_record_file::b_LoadFrom(char* cursor, u32 size) {
  // Contents of an earlier load go first, so a record of no bytes leaves an empty object and still
  // counts as success.
  ReleaseContents();
  if (size == 0) return 1;
  // Marks where this record's requests begin, so that a refusal takes back only those and leaves
  // requests queued earlier by other files.
  const u32 pending = LOA_u32_PendingCount();
  u32 ok = 0;
  {
    LOA_ReadBufferScope scope(cursor, size);
    ok = b_Parse(cursor, size);
  }
  if (!ok) {
    // The references the refused record queued are taken back before the
    // fields they would fill go.
    LOA_DropPending(pending);
    // Nulls the curve fields without releasing them, so that ReleaseContents finds nothing to
    // release there. It has to come between the other two calls.
    ForgetQueued();
    ReleaseContents();
  }
  return ok;
}

// ---- Scene mix.

SLib_smx::SLib_smx() { mu16_Kind = SLib_kFileSceneMix; }

SLib_smx::~SLib_smx() { ReleaseContents(); }

void SLib_smx::ReleaseContents() {
  mt_Mix.apt_Categories.clear();
  mat_Modulators.clear();
  ReleaseCurve(&mpt_FadeIn);
  ReleaseCurve(&mpt_FadeOut);
  ReleaseCurve(&mpt_MixCurve);
  for (auto& effect : mapt_Effects) effect.reset();
}

void SLib_smx::ForgetQueued() { mpt_FadeIn = mpt_FadeOut = mpt_MixCurve = nullptr; }

// The head is a 16-bit entry count and a 16-bit version, followed by tagged blocks up to the end
// tag. Inside the switch a break after a failed read leaves only the switch and reaches the shared
// check below it, which reports the tag. Faults in the values themselves are reported where they
// are found and return 0 at once; b_LoadFrom then cleans up what was already stored.
u32 SLib_smx::b_Parse(char* cursor, u32 size) {
  const char* what = pz_What();
  const char* end = cursor + size;
  const u16 count = LOA_u16_Read(&cursor, kKindRead);
  const u16 version = LOA_u16_Read(&cursor, kKindRead);
  if (LOA_b_ReadFailed()) {
    ReportKind(what, mu32_Key, "its head is cut short");
    return 0;
  }
  if (version > SLib_kSceneMixVersion) {
    ReportKindValue(what, mu32_Key, "its version %u is newer than 4100", version);
    return 0;
  }
  mt_Mix.apt_Categories.clear();
  // All places exist from the start but are null until a tag fills them, so entries may come in
  // any order and some may never come.
  mt_Mix.apt_Categories.resize(count);
  u32 recordFlags = 0;
  // Curve keys are queued once the record is read: the last key of a tag
  // read twice is the one kept.
  u32 curveKeys[3] = {};
  // The (entry, modulator index) places a modulator record has filled.
  std::vector<u8> modulatorSeen(static_cast<size_t>(count) * 4);
  for (;;) {
    const u32 tag = LOA_u32_Read(&cursor, kKindRead);
    if (LOA_b_ReadFailed()) {
      ReportKind(what, mu32_Key, "its end tag is missing");
      return 0;
    }
    if (tag == SLib_kSceneMixEnd) break;
    switch (tag) {
      case 0:
      case 8: {
        const u32 index = LOA_u32_Read(&cursor, kKindRead);
        if (!LOA_b_ReadFailed() && index >= count) {
          ReportKindValue(what, mu32_Key, "an entry index %u is not below its entry count", index);
          return 0;
        }
        std::unique_ptr<SLib_tt_Category> entry(new SLib_tt_Category);
        // Tag 0 is the short form: id, parent, volume and a word that is read past. Tag 8 leaves
        // the reading to the entry itself, which returns the cursor after its data or null when it
        // refuses.
        if (tag == 0) {
          entry->u32_Id = LOA_u32_Read(&cursor, kKindRead);
          entry->u32_Parent = LOA_u32_Read(&cursor, kKindRead);
          entry->i32_Volume = static_cast<i32>(LOA_u32_Read(&cursor, kKindRead));
          LOA_u32_Read(&cursor, kKindRead);
          if (!LOA_b_ReadFailed() && entry->u32_Id >= SLib_kCategories) {
            ReportKindValue(what, mu32_Key, "an entry's category id %u is not below 64", entry->u32_Id);
            return 0;
          }
        } else if (!LOA_b_ReadFailed()) {
          cursor = entry->pc_Load(cursor);
          if (cursor == nullptr) {
            ReportKind(what, mu32_Key, "an entry is refused");
            return 0;
          }
        }
        if (LOA_b_ReadFailed()) break;
        // A second record of an entry would free the first with the curve
        // references it queued still waiting for it.
        if (mt_Mix.apt_Categories[index] != nullptr) {
          ReportKindValue(what, mu32_Key, "entry %u is stored twice", index);
          return 0;
        }
        // Moving the pointer leaves the entry at its heap address, so curve requests queued by its
        // pc_Load still point at the right fields.
        mt_Mix.apt_Categories[index] = std::move(entry);
        break;
      }
      case 1: {
        const u32 index = LOA_u32_Read(&cursor, kKindRead);
        const u32 slot = LOA_u32_Read(&cursor, kKindRead);
        if (LOA_b_ReadFailed()) break;
        if (index >= count || slot > 3) {
          ReportKindValue(what, mu32_Key, "a modulator names entry %u or a modulator index above 3", index);
          return 0;
        }
        // Before version 4097 the block holds just two more words; they are read to keep the
        // cursor in step and nothing is kept.
        if (version < 4097) {
          LOA_u32_Read(&cursor, kKindRead);
          LOA_u32_Read(&cursor, kKindRead);
          break;
        }
        // A second record for one place would replace the first while the
        // curve reference it queued still waits for it.
        if (modulatorSeen[index * 4 + slot]) {
          ReportKindValue(what, mu32_Key, "a modulator of entry %u is stored twice", index);
          return 0;
        }
        modulatorSeen[index * 4 + slot] = 1;
        std::unique_ptr<SLib_tt_Modulator> modulator(new SLib_tt_Modulator);
        cursor = modulator->pu32_Load(cursor);
        if (cursor == nullptr) {
          ReportKind(what, mu32_Key, "a modulator is refused");
          return 0;
        }
        SLib_tt_EntryModulator held;
        held.u32_Entry = index;
        held.u32_Index = slot;
        held.pt_Modulator = std::move(modulator);
        // Modulators wait in this list until the end tag because the entry they belong to may be
        // stored after them. Growing the list moves only the pointers, not the modulators that
        // curve requests may refer to.
        mat_Modulators.push_back(std::move(held));
        break;
      }
      case 2: {
        LOA_u32_Read(&cursor, kKindRead);
        LOA_u32_Read(&cursor, kKindRead);
        // The low half is the kind shown in the report and the high half is passed to the insert's
        // loader: 0x00030002 reports kind 2 and passes 3.
        const u32 word = LOA_u32_Read(&cursor, kKindRead);
        if (LOA_b_ReadFailed()) break;
        std::unique_ptr<SLib_insert> insert(SLib_insert_pt_Create(word));
        if (insert == nullptr) {
          ReportKindValue(what, mu32_Key, "an insert's kind %u is unknown", word & 0xFFFF);
          return 0;
        }
        // The insert is read past and dropped: the curve references its
        // record queued would fill it after it is gone, so they go with it.
        const u32 pending = LOA_u32_PendingCount();
        cursor = insert->pc_Load(cursor, word >> 16);
        LOA_DropPending(pending);
        if (cursor == nullptr) {
          ReportKind(what, mu32_Key, "an insert is refused");
          return 0;
        }
        break;
      }
      case 3: {
        const u32 slot = LOA_u32_Read(&cursor, kKindRead);
        const u32 type = LOA_u32_Read(&cursor, kKindRead);
        if (LOA_b_ReadFailed()) break;
        if (slot > 3) {
          ReportKindValue(what, mu32_Key, "an effect's slot %u is above 3", slot);
          return 0;
        }
        // Refused for the same reason as a repeated entry: replacing the effect would free the
        // first one while requests from its record could still be waiting.
        if (mapt_Effects[slot] != nullptr) {
          ReportKindValue(what, mu32_Key, "effect slot %u is stored twice", slot);
          return 0;
        }
        std::unique_ptr<SLib_aux> effect(SLib_aux_pt_Create(static_cast<i32>(type)));
        if (effect == nullptr) {
          ReportKindValue(what, mu32_Key, "an effect's kind %u is unknown", type);
          return 0;
        }
        cursor = effect->pu32_Load(cursor);
        if (cursor == nullptr) {
          ReportKind(what, mu32_Key, "an effect is refused");
          return 0;
        }
        mapt_Effects[slot] = std::move(effect);
        break;
      }
      case 4:
      case 5: {
        const u32 key = LOA_u32_Read(&cursor, kKindRead);
        const f32 length = version >= 4098 ? LOA_f32_Read(&cursor, kKindRead) : 0.0f;
        if (LOA_b_ReadFailed()) break;
        curveKeys[tag - 4] = key;
        // Records before 4098 store no length, so the member keeps its value instead of being set
        // to the 0 used above.
        if (version >= 4098) (tag == 4 ? mf32_FadeInLength : mf32_FadeOutLength) = length;
        break;
      }
      case 6: mu32_Priority = LOA_u32_Read(&cursor, kKindRead); break;
      case 7: {
        const u32 key = LOA_u32_Read(&cursor, kKindRead);
        if (!LOA_b_ReadFailed()) curveKeys[2] = key;
        break;
      }
      case 9: mf32_Duration = LOA_f32_Read(&cursor, kKindRead); break;
      case 10:
      case 11: {
        const u32 n = LOA_u32_Read(&cursor, kKindRead);
        // Tag 10 stores its block size and tag 11 has fixed 4-byte blocks: with n = 3, a size of
        // 20 skips 60 bytes for tag 10, while tag 11 skips 12.
        const u32 blockSize = tag == 10 ? LOA_u32_Read(&cursor, kKindRead) : 4;
        // An overrun is turned into a read failure so that it ends in the same report as a short
        // read.
        if (!LOA_b_ReadFailed() && !SLib_b_SkipBlocks(&cursor, end, n, blockSize)) LOA_SetReadFailed();
        break;
      }
      case 12: recordFlags = LOA_u16_Read(&cursor, kKindRead); break;
      default: break;
    }
    // The one place where a short block is caught, for each tag; without it the loop would go on
    // reading tags after a failure.
    if (LOA_b_ReadFailed()) {
      ReportKindValue(what, mu32_Key, "a block of tag %u is cut short", tag);
      return 0;
    }
  }
  // Each modulator record becomes its entry's override; one naming an entry
  // that no tag filled stays with the file, read by nothing.
  std::vector<SLib_tt_EntryModulator> unclaimed;
  for (SLib_tt_EntryModulator& held : mat_Modulators) {
    SLib_tt_Category* entry = mt_Mix.apt_Categories[held.u32_Entry].get();
    if (entry != nullptr)
      entry->apt_Overrides[held.u32_Index] = std::move(held.pt_Modulator);
    else
      unclaimed.push_back(std::move(held));
  }
  mat_Modulators = std::move(unclaimed);
  SLib_SetRecordFlags(this, static_cast<u16>(recordFlags));
  // Version 4098 gets both pause flags and the old mark, 4099 only the old mark, and 4100 just
  // what its record says.
  if (version < 4099) mu32_Flags |= SLib_kFileImmunePause0 | SLib_kFileImmunePause1;
  if (version < SLib_kSceneMixVersion) mu32_Flags |= SLib_kFileOld;
  // Copied after the loop because the priority tag may stand anywhere in the record.
  mt_Mix.u32_BasePriority = mu32_Priority;
  // Queued last, when nothing can refuse the record any more.
  QueueCurve(curveKeys[0], &mpt_FadeIn);
  QueueCurve(curveKeys[1], &mpt_FadeOut);
  QueueCurve(curveKeys[2], &mpt_MixCurve);
  return 1;
}

void SLib_smx::CopyFrom(SLib_file* other) {
  auto* source = dynamic_cast<SLib_smx*>(other);
  // Another kind of file, or the object itself, changes nothing. The test has to come before the
  // release, which would otherwise empty the very source being copied.
  if (source == nullptr || source == this) return;
  ReleaseContents();
  mu32_Flags = source->mu32_Flags;
  mt_Mix.u32_BasePriority = source->mt_Mix.u32_BasePriority;
  for (const auto& entry : source->mt_Mix.apt_Categories) {
    std::unique_ptr<SLib_tt_Category> copy;
    if (entry != nullptr) {
      copy.reset(new SLib_tt_Category);
      copy->CopyFrom(*entry);
    }
    // Null entries are copied as null, so each entry keeps its position and the entry numbers held
    // by the modulators still match.
    mt_Mix.apt_Categories.push_back(std::move(copy));
  }
  for (const SLib_tt_EntryModulator& held : source->mat_Modulators) {
    SLib_tt_EntryModulator copy;
    copy.u32_Entry = held.u32_Entry;
    copy.u32_Index = held.u32_Index;
    // Each object deletes its own modulators, so the copy needs a duplicate and not the same
    // pointer.
    copy.pt_Modulator.reset(held.pt_Modulator->pt_Duplicate());
    mat_Modulators.push_back(std::move(copy));
  }
  ShareKindCurve(&mpt_FadeIn, source->mpt_FadeIn);
  ShareKindCurve(&mpt_FadeOut, source->mpt_FadeOut);
  ShareKindCurve(&mpt_MixCurve, source->mpt_MixCurve);
  mu32_Priority = source->mu32_Priority;
  mf32_Duration = source->mf32_Duration;
  mf32_FadeInLength = source->mf32_FadeInLength;
  mf32_FadeOutLength = source->mf32_FadeOutLength;
  for (u32 i = 0; i < 4; ++i)
    if (source->mapt_Effects[i] != nullptr) mapt_Effects[i].reset(source->mapt_Effects[i]->pt_Duplicate());
}

// Kind and key are set here because CopyFrom leaves them out. The result is a new object that
// belongs to the caller.
SLib_file* SLib_smx::po_Duplicate() {
  SLib_smx* copy = new SLib_smx;
  copy->mu16_Kind = mu16_Kind;
  copy->mu32_Key = mu32_Key;
  copy->CopyFrom(this);
  return copy;
}

u32 SLib_smx::u32_GetMemorySize(u32 withResources) {
  // The sizes are fixed figures, not sizeof. An empty place still counts its 4 bytes: three places
  // with one null give 112 + 12 = 124, plus what the two entries report.
  u32 size = 112 + 4 * static_cast<u32>(mt_Mix.apt_Categories.size());
  for (const auto& entry : mt_Mix.apt_Categories)
    if (entry != nullptr) size += entry->u32_GetMemorySize(withResources);
  for (const auto& effect : mapt_Effects)
    if (effect != nullptr) size += effect->u32_GetMemorySize();
  if (withResources) size += CurveSize(mpt_FadeIn) + CurveSize(mpt_FadeOut) + CurveSize(mpt_MixCurve);
  return size;
}

// ---- Microphone configuration.

SLib_mic::SLib_mic() { mu16_Kind = SLib_kFileMicrophone; }

SLib_mic::~SLib_mic() { ReleaseContents(); }

void SLib_mic::ReleaseContents() {
  // The references held by the directional records are given back by hand before the list is
  // cleared; clearing first would lose the pointers.
  for (SLib_tt_Directional& record : mt_Config.at_Directional)
    for (const MTH_tt_Curve*& curve : record.apt_Curves) {
      if (curve != nullptr) MTH_CurveRelease(const_cast<MTH_tt_Curve*>(curve));
      curve = nullptr;
    }
  mt_Config.at_Directional.clear();
  mt_Config.at_Entries.clear();
  ReleaseCurve(&mpt_FadeIn);
  ReleaseCurve(&mpt_FadeOut);
}

// Covers the directional records too, since their four curves are requested while the record is
// still being parsed and can still be refused.
void SLib_mic::ForgetQueued() {
  mpt_FadeIn = mpt_FadeOut = nullptr;
  for (SLib_tt_Directional& record : mt_Config.at_Directional)
    for (const MTH_tt_Curve*& curve : record.apt_Curves) curve = nullptr;
}

u32 SLib_mic::b_Parse(char* cursor, u32 size) {
  const char* what = pz_What();
  const char* end = cursor + size;
  const u32 head = LOA_u32_Read(&cursor, kKindRead);
  if (LOA_b_ReadFailed()) {
    ReportKind(what, mu32_Key, "its head is cut short");
    return 0;
  }
  // Version and count share one word: 0x10050003 is version 0x1005 with 3 entries.
  const u32 version = head >> 16;
  const u32 count = head & 0xFFFF;
  if (version > SLib_kMicrophoneVersion) {
    ReportKindValue(what, mu32_Key, "its version 0x%x is newer than 0x1005", version);
    return 0;
  }
  if (count > SLib_kMicrophoneSlots) {
    ReportKindValue(what, mu32_Key, "its entry count %u is above 16", count);
    return 0;
  }
  std::vector<SLib_tt_MicroEntry> entries(count);
  // Marks the entries that were read completely; it catches repeats and later tells which places
  // to keep.
  std::vector<u8> filled(count, 0);
  // The directional records stay in place while their curve fields wait for
  // the loader.
  mt_Config.at_Directional.reserve(count);
  u32 recordFlags = 0;
  u32 curveKeys[2] = {};
  for (;;) {
    const u32 tag = LOA_u32_Read(&cursor, kKindRead);
    if (LOA_b_ReadFailed()) {
      ReportKind(what, mu32_Key, "its end tag is missing");
      return 0;
    }
    if (tag == SLib_kMicrophoneEnd) break;
    switch (tag) {
      case 0x10000: {
        const u32 index = LOA_u32_Read(&cursor, kKindRead);
        const u32 slot = LOA_u32_Read(&cursor, kKindRead);
        if (LOA_b_ReadFailed()) break;
        if (index >= count) {
          ReportKindValue(what, mu32_Key, "an entry index %u is not below its entry count", index);
          return 0;
        }
        if (slot >= SLib_kMicrophoneSlots) {
          ReportKindValue(what, mu32_Key, "an entry's slot %u is not below 16", slot);
          return 0;
        }
        if (filled[index]) {
          ReportKindValue(what, mu32_Key, "entry %u is stored twice", index);
          return 0;
        }
        // The four fractions are the values used by versions below 0x1003, which store none; later
        // versions overwrite them.
        SLib_tt_MicroEntry entry{slot, 0, {0.0436194f, 0.0436194f, 0.9961947f, 0.9961947f}, {0, 0}};
        // Version 0x1001 stores three words with the volume in the middle. Other versions below
        // 0x1003 store two, with the volume second.
        if (version == 0x1001) {
          LOA_u32_Read(&cursor, kKindRead);
          entry.i32_Volume = static_cast<i32>(LOA_u32_Read(&cursor, kKindRead));
          LOA_u32_Read(&cursor, kKindRead);
        } else if (version < 0x1003) {
          LOA_u32_Read(&cursor, kKindRead);
          entry.i32_Volume = static_cast<i32>(LOA_u32_Read(&cursor, kKindRead));
        } else {
          entry.i32_Volume = static_cast<i32>(LOA_u32_Read(&cursor, kKindRead));
          // Stored first, third, second, fourth.
          entry.af32_Values[0] = LOA_f32_Read(&cursor, kKindRead);
          entry.af32_Values[2] = LOA_f32_Read(&cursor, kKindRead);
          entry.af32_Values[1] = LOA_f32_Read(&cursor, kKindRead);
          entry.af32_Values[3] = LOA_f32_Read(&cursor, kKindRead);
        }
        if (version >= 0x1004) {
          entry.au32_Values[0] = LOA_u32_Read(&cursor, kKindRead);
          // The four curve keys follow only when this bit is set; reading them without it would
          // swallow the next tag.
          if (!LOA_b_ReadFailed() && (entry.au32_Values[0] & SLib_kMicroEntryCurves)) {
            u32 keys[4];
            for (u32& key : keys) key = LOA_u32_Read(&cursor, kKindRead);
            if (LOA_b_ReadFailed()) break;
            SLib_tt_Directional record;
            // One-based, so that 0 in the entry can mean no record: entry 0 gets key 1. The link
            // is a key and not a position, so it still holds after unfilled entries are dropped.
            record.u32_Key = index + 1;
            // A repeated index is refused above, so an entry adds at most one record and the list
            // stays within the room reserved for it.
            mt_Config.at_Directional.push_back(record);
            // The requests must point into the list, not at the local record, which is gone at the
            // end of this block.
            SLib_tt_Directional& placed = mt_Config.at_Directional.back();
            for (u32 c = 0; c < 4; ++c)
              LOA_MakeFileRef(keys[c], const_cast<MTH_tt_Curve**>(&placed.apt_Curves[c]), &MTH_p_Callback_LoadCurve,
                              0, 0);
            entry.au32_Values[1] = record.u32_Key;
          }
        }
        if (LOA_b_ReadFailed()) break;
        entries[index] = entry;
        filled[index] = 1;
        break;
      }
      case 0x10002:
      case 0x10003: {
        const u32 key = LOA_u32_Read(&cursor, kKindRead);
        if (!LOA_b_ReadFailed()) curveKeys[tag - 0x10002] = key;
        break;
      }
      case 0x10004: mu32_Priority = LOA_u32_Read(&cursor, kKindRead); break;
      case 0x10006:
      case 0x10007: {
        const u32 n = LOA_u32_Read(&cursor, kKindRead);
        const u32 blockSize = tag == 0x10006 ? LOA_u32_Read(&cursor, kKindRead) : 4;
        if (!LOA_b_ReadFailed() && !SLib_b_SkipBlocks(&cursor, end, n, blockSize)) LOA_SetReadFailed();
        break;
      }
      case 0x10008: recordFlags = LOA_u16_Read(&cursor, kKindRead); break;
      default: break;
    }
    if (LOA_b_ReadFailed()) {
      ReportKindValue(what, mu32_Key, "a block of tag 0x%x is cut short", tag);
      return 0;
    }
  }
  // Closes the gaps while keeping index order: with 4 places and only 0 and 2 filled, two entries
  // remain.
  for (u32 i = 0; i < count; ++i)
    if (filled[i]) mt_Config.at_Entries.push_back(entries[i]);
  QueueCurve(curveKeys[0], &mpt_FadeIn);
  QueueCurve(curveKeys[1], &mpt_FadeOut);
  SLib_SetRecordFlags(this, static_cast<u16>(recordFlags));
  // Anything older than 0x1005 gets all three flags, whatever its record stored.
  if (version < SLib_kMicrophoneVersion) mu32_Flags |= SLib_kFileImmunePause0 | SLib_kFileImmunePause1 | SLib_kFileOld;
  return 1;
}

void SLib_mic::CopyFrom(SLib_file* other) {
  auto* source = dynamic_cast<SLib_mic*>(other);
  if (source == nullptr || source == this) return;
  ReleaseContents();
  mu32_Flags = source->mu32_Flags;
  mt_Config.at_Entries = source->mt_Config.at_Entries;
  mt_Config.at_Directional = source->mt_Config.at_Directional;
  // Copying the list copied bare pointers; without a reference of its own for each, the two files
  // would release the same curves twice.
  for (SLib_tt_Directional& record : mt_Config.at_Directional)
    for (const MTH_tt_Curve* curve : record.apt_Curves)
      if (curve != nullptr) LOA_AddRefToAddress(const_cast<MTH_tt_Curve*>(curve), 1);
  ShareKindCurve(&mpt_FadeIn, source->mpt_FadeIn);
  ShareKindCurve(&mpt_FadeOut, source->mpt_FadeOut);
  mu32_Priority = source->mu32_Priority;
}

SLib_file* SLib_mic::po_Duplicate() {
  SLib_mic* copy = new SLib_mic;
  copy->mu16_Kind = mu16_Kind;
  copy->mu32_Key = mu32_Key;
  copy->CopyFrom(this);
  return copy;
}

u32 SLib_mic::u32_GetMemorySize(u32 withResources) {
  // Also nominal figures: three entries, one of them with curves, come to 36 + 96 + 16 = 148
  // before any fade curves.
  u32 size = 36 + 32 * static_cast<u32>(mt_Config.at_Entries.size());
  for (const SLib_tt_MicroEntry& entry : mt_Config.at_Entries)
    if (entry.au32_Values[0] & SLib_kMicroEntryCurves) size += 16;
  if (withResources) size += CurveSize(mpt_FadeIn) + CurveSize(mpt_FadeOut);
  return size;
}

// ---- Sample container.

SLib_smp::SLib_smp() { mu16_Kind = SLib_kFileSampleParams; }

SLib_smp::~SLib_smp() { ReleaseContents(); }

// Puts the selection state back to its starting values as well. The reference keys and kinds are
// left alone on purpose of order: b_Load fills them before the base load, which calls this before
// parsing.
void SLib_smp::ReleaseContents() {
  SLib_ReleaseMembers(&mapo_Members);
  mu32_MemberCount = 0;
  mau16_Weights.clear();
  mau16_Played.clear();
  mau8_Values.clear();
  mi32_Last = -1;
  mu16_Variable = 0xFFFF;
  mu32_Cursor = 0;
  mu8_SelectionMode = 0;
  mu32_Kind = SLib_kSmpAll;
}

u32 SLib_smp::b_Load(LOA_tt_Ref* ref) {
  // Has to come first, as b_Parse checks the member count against these keys.
  SLib_ReadMemberRefs(ref, &mau32_RefKeys, &mau32_RefKinds, 0);
  if (!SLib_record_file::b_Load(ref)) return 0;
  // The list gets its full size before any request is made, because each request holds the address
  // of an element and a later resize could move them.
  mapo_Members.assign(mu32_MemberCount, nullptr);
  // A member naming the container itself is left empty: the container would
  // hold a reference to itself.
  for (u32 i = 0; i < mu32_MemberCount; ++i)
    if (mau32_RefKeys[i] != mu32_Key)
      LOA_MakeFileRef(mau32_RefKeys[i], &mapo_Members[i], &SLib_p_Callback_LoadFile, mau32_RefKinds[i], 0);
  return 1;
}

u32 SLib_smp::b_Parse(char* cursor, u32 size) {
  const char* what = pz_What();
  const char* end = cursor + size;
  const u32 version = LOA_u32_Read(&cursor, kKindRead);
  const u32 count = LOA_u32_Read(&cursor, kKindRead);
  if (LOA_b_ReadFailed()) {
    ReportKind(what, mu32_Key, "its head is cut short");
    return 0;
  }
  if (version > SLib_kSampleContainerVersion) {
    ReportKindValue(what, mu32_Key, "its version %u is newer than 5", version);
    return 0;
  }
  // b_Load indexes the reference keys up to this count, so a larger one would read past them.
  if (count > mau32_RefKeys.size()) {
    ReportKindValue(what, mu32_Key, "its member count %u is larger than its references", count);
    return 0;
  }
  u16 flags = 0;
  // Fields were added by version: 0 has neither flags nor kind, 1 adds the flags and 2 the kind. A
  // record without a kind is treated as SLib_kSmpAll.
  if (version >= 1) flags = LOA_u16_Read(&cursor, kKindRead);
  u32 kind = SLib_kSmpAll;
  if (version >= 2) kind = LOA_u32_Read(&cursor, kKindRead);
  if (!LOA_b_ReadFailed() && kind > SLib_kSmpInOrder) {
    ReportKindValue(what, mu32_Key, "its kind %u is unknown", kind);
    return 0;
  }
  // Bytes each member needs in this record: 10 weighted members need 20, 10 switch members 10,
  // other kinds none. Checked before the arrays are sized.
  const u64 perMember = kind == SLib_kSmpWeighted ? 2 : kind == SLib_kSmpSwitch ? 1 : 0;
  if (!LOA_b_ReadFailed() && perMember * count > static_cast<u64>(end - cursor)) {
    ReportKind(what, mu32_Key, "its member count is larger than its data");
    return 0;
  }
  if (kind == SLib_kSmpWeighted) {
    // The stored weights are already the running sums of the member weights
    // (weights 1, 3 are stored 1, 4): kept as stored, not summed again.
    mau16_Weights.assign(count, 0);
    for (u32 i = 0; i < count; ++i) mau16_Weights[i] = LOA_u16_Read(&cursor, kKindRead);
    // Older records keep mode 0, which ReleaseContents set just before parsing.
    if (version >= 3) mu8_SelectionMode = LOA_u8_Read(&cursor, kKindRead);
    // Only mode 2 gets a played counter per member, starting at zero.
    if (mu8_SelectionMode == 2) mau16_Played.assign(count, 0);
  } else if (kind == SLib_kSmpSwitch) {
    mu16_Variable = LOA_u16_Read(&cursor, kKindRead);
    mau8_Values.resize(count);
    LOA_ReadU8Array(mau8_Values.data(), &cursor, count, kKindRead);
  }
  if (LOA_b_ReadFailed()) {
    ReportKind(what, mu32_Key, "its record is cut short");
    return 0;
  }
  mu32_MemberCount = count;
  mu32_Kind = kind;
  SLib_SetRecordFlags(this, flags);
  if (version < SLib_kSampleContainerVersion) mu32_Flags |= SLib_kFileOld;
  return 1;
}

// The pause flags are taken from the first member present and replace the container's own. With an
// empty place, then a member with only the second flag, then one with only the first, the
// container ends up with the second alone.
void SLib_smp::MarkLoaded() {
  mu32_Flags |= SLib_kFileLoaded;
  mu32_Flags &= ~(SLib_kFileImmunePause0 | SLib_kFileImmunePause1);
  for (SLib_file* member : mapo_Members) {
    if (member == nullptr) continue;
    mu32_Flags |= member->mu32_Flags & (SLib_kFileImmunePause0 | SLib_kFileImmunePause1);
    break;
  }
}

void SLib_smp::CopyFrom(SLib_file* other) {
  auto* source = dynamic_cast<SLib_smp*>(other);
  if (source == nullptr || source == this) return;
  // Also resets the last choice and the cursor, which are not copied below, so the copy starts
  // selecting afresh whatever the source has played.
  ReleaseContents();
  mu32_Flags = source->mu32_Flags;
  mu32_MemberCount = source->mu32_MemberCount;
  mapo_Members = source->mapo_Members;
  // The copied list holds the same member files, and ReleaseContents will give back one reference
  // for each.
  for (SLib_file* member : mapo_Members) SLib_FileAddRef(member);
  mu32_Kind = source->mu32_Kind;
  if (mu32_Kind == SLib_kSmpSwitch) {
    mu16_Variable = source->mu16_Variable;
    mau8_Values = source->mau8_Values;
  }
  if (mu32_Kind == SLib_kSmpWeighted) {
    mau16_Weights = source->mau16_Weights;
    mu8_SelectionMode = source->mu8_SelectionMode;
    // The counters are zeroed instead of copied, for the same fresh start.
    if (mu8_SelectionMode == 2) mau16_Played.assign(mu32_MemberCount, 0);
  }
}

SLib_file* SLib_smp::po_Duplicate() {
  SLib_smp* copy = new SLib_smp;
  copy->mu16_Kind = mu16_Kind;
  copy->mu32_Key = mu32_Key;
  copy->CopyFrom(this);
  return copy;
}

u32 SLib_smp::u32_GetMemorySize(u32 withMembers) {
  u32 perMember = 4;
  // 4 bytes per member plus its 2-byte weight, and one more in modes 1 and 2; a switch adds a
  // 1-byte value instead. Three weighted members in mode 0 give 56 + 18 = 74.
  if (mu32_Kind == SLib_kSmpWeighted) perMember = (mu8_SelectionMode == 1 || mu8_SelectionMode == 2) ? 7 : 6;
  if (mu32_Kind == SLib_kSmpSwitch) perMember = 5;
  u32 size = 56 + perMember * mu32_MemberCount;
  if (withMembers) size += SLib_u32_MemberMemorySize(mapo_Members, withMembers);
  return size;
}

u32 SLib_smp::b_LoadData() { return SLib_u32_LoadMemberData(this, mapo_Members); }
