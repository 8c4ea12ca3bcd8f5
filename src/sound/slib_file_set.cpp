// Sound sets: the record (both layouts), member loading, inheritance from a
// parent set, the fix-up, copies, duplicates, memory sizes and release.

#include "sound/slib_file_set.h"

#include <algorithm>

#include "base/bigfile/big_format.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"
#include "ui/text/txt_text.h"

namespace {

// Builds a sound set from its stored record, brings in its members and parent, and fills in what
// the record leaves to the parent. b_Load collects the entry's references, has the record parsed,
// then queues the members and the parent; MarkLoaded later merges the parent through Inherit,
// totals the weights and ends in FixUp, which readies members and play state. While parsing, the
// override mask and the own and removed marks of inserts and modulators are filled, and Inherit
// relies on them to tell the set's values from the parent's. Members and parent are counted
// references that Unload gives back, while inserts and modulators belong to the set alone.
constexpr u8 kSetRead = LOA_kModeAlways;
// Bytes a modulator counts in a set's memory size.
constexpr u32 kSetModulatorBytes = 28;

u32 b_SetHasKind(const u8 (&kinds)[SLib_kInsertsPerSet], u32 kind) {
  return std::find(std::begin(kinds), std::end(kinds), static_cast<u8>(kind)) != std::end(kinds);
}

// A zero byte marks a free slot, so kind 0 cannot be listed. A kind already listed is not added
// again, and one that finds no free slot is dropped without a report.
void AddSetKind(u8 (&kinds)[SLib_kInsertsPerSet], u32 kind) {
  if (kind == 0 || b_SetHasKind(kinds, kind)) return;
  u8* free = std::find(std::begin(kinds), std::end(kinds), u8{0});
  if (free != std::end(kinds)) *free = static_cast<u8>(kind);
}

// Five f32 member parameters and the member flags, as tag 1 and tag 23
// store them.
SLib_tt_MemberParams t_ReadSetParams(char** cursor) {
  // The reads must stay in stored order. Nothing is checked here: the caller tests
  // LOA_b_ReadFailed before it uses the result.
  SLib_tt_MemberParams p;
  p.f32_Length = LOA_f32_Read(cursor, kSetRead);
  p.f32_Weight = LOA_f32_Read(cursor, kSetRead);
  p.f32_Delay = LOA_f32_Read(cursor, kSetRead);
  p.f32_DelaySpread = LOA_f32_Read(cursor, kSetRead);
  p.f32_Volume = LOA_f32_Read(cursor, kSetRead);
  p.u32_Flags = LOA_u32_Read(cursor, kSetRead);
  return p;
}

// A random volume bound: a linear gain below version 6, else a level.
i32 i32_ReadSetLevel(char** cursor, u32 version) {
  // The same tag holds an f32 or a u32 depending on the record's version, so a version 5 record
  // goes through the gain conversion and a version 6 one is taken as it is.
  if (version < 6) return SLib_i32_GainToLevel(LOA_f32_Read(cursor, kSetRead));
  return static_cast<i32>(LOA_u32_Read(cursor, kSetRead));
}

}  // namespace

// ---- Members shared with the sample containers.

u32 SLib_u32_LoadMemberData(SLib_file* file, const std::vector<SLib_file*>& members) {
  // The flag is set before the members are walked, so a second call, even one made while the
  // members are still loading, returns 0 and starts nothing twice.
  if (file->mu32_Flags & SLib_kFileDataLoadStarted) return 0;
  file->mu32_Flags |= SLib_kFileDataLoadStarted;
  u32 result = 0;
  for (SLib_file* member : members)
    if (member != nullptr) result |= member->LoadDataTimed();
  return result;
}

// A file listed in several slots counts once: for the members A, A, B the result is the size of A
// plus the size of B. Null slots add nothing.
u32 SLib_u32_MemberMemorySize(const std::vector<SLib_file*>& members, u32 withMembers) {
  u32 size = 0;
  std::vector<SLib_file*> counted;
  for (SLib_file* member : members) {
    if (member == nullptr || std::find(counted.begin(), counted.end(), member) != counted.end()) continue;
    counted.push_back(member);
    size += member->u32_GetMemorySize(withMembers);
  }
  return size;
}

// Gives back one reference per filled slot, so a file held in two slots is released twice. The
// slot is cleared before the release, so the list does not point at a file that may be gone.
// Without the main sound object the reference is dropped here and the file destroyed when
// SLib_b_FileDropRef says so.
void SLib_ReleaseMembers(std::vector<SLib_file*>* members) {
  for (SLib_file*& member : *members) {
    SLib_file* gone = member;
    member = nullptr;
    if (gone == nullptr) continue;
    if (SLib_gpo_Main != nullptr)
      SLib_gpo_Main->ReleaseFile(gone);
    else if (SLib_b_FileDropRef(gone))
      gone->Destroy();
  }
  members->clear();
}

// Fills two parallel lists, key and kind at the same index, in stored order. With withoutSets,
// references to sets are left out; a set names its parent by tag 5 of its record, not by a member
// slot.
void SLib_ReadMemberRefs(LOA_tt_Ref* ref, std::vector<u32>* keys, std::vector<u32>* kinds, u32 withoutSets) {
  keys->clear();
  kinds->clear();
  u32 count = 0;
  const BIG_tt_Ref_* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 0, 0xFFFFFFFFu));
  // The references stay in the thread's read buffer only until the data is
  // read: they are copied first. A flagged reference leaves no member.
  for (u32 i = 0; refs != nullptr && i < count; ++i) {
    if (refs[i].u32_Flags & SLib_kTableRefSkipped) continue;
    if (withoutSets && refs[i].u32_Kind == SLib_kFileSet) continue;
    keys->push_back(refs[i].h_Key);
    kinds->push_back(refs[i].u32_Kind);
  }
  // An entry whose references cannot be loaded counts as having none. The failure mark is cleared
  // so that the next LOA_b_ReadFailed check does not blame the record for it.
  if (refs == nullptr) LOA_ClearReadFailed();
}

// ---- Set.

SLib_set::SLib_set() { mu16_Kind = SLib_kFileSet; }

SLib_set::~SLib_set() { Unload(); }

// The parent is given back here and not in ReleaseContents, which leaves it attached. The field is
// cleared before the release so the set no longer points at a parent that may be destroyed.
void SLib_set::Unload() {
  SLib_file* parent = mpo_Parent;
  mpo_Parent = nullptr;
  if (parent != nullptr) {
    if (SLib_gpo_Main != nullptr)
      SLib_gpo_Main->ReleaseFile(parent);
    else if (SLib_b_FileDropRef(parent))
      parent->Destroy();
  }
  ReleaseContents();
}

// The member list, the count and the parameters go together, because the count bounds the indexes
// into both lists. Plain fields such as the play mode and the override mask keep their values.
void SLib_set::ReleaseContents() {
  SLib_ReleaseMembers(&mapo_Members);
  mu32_MemberCount = 0;
  mat_Params.clear();
  maf32_Weights.clear();
  for (auto& insert : mapt_Inserts) insert.reset();
  for (auto& modulator : mapt_Modulators) modulator.reset();
}

// Null when there is no parent, when the file is not a set, or when it is this set, so Inherit is
// not run from a set onto itself.
SLib_set* SLib_set::po_Parent() const {
  auto* parent = dynamic_cast<SLib_set*>(mpo_Parent);
  return parent != this ? parent : nullptr;
}

// These modes use maf32_Weights, a list beside the stored parameters that FixUp fills;
// u32_GetMemorySize counts 4 more bytes per member for it.
u32 SLib_set::b_HasCurrentWeights() const {
  return mu32_PlayMode == 1 || mu32_PlayMode == 3 || mu32_PlayMode == 4 || mu32_PlayMode == 6;
}

// The references are copied out first and matched to member slots only after the record has given
// the count, the play mode and the member flags. A refused record returns 0 before anything is
// queued for the members or the parent.
u32 SLib_set::b_Load(LOA_tt_Ref* ref) {
  SLib_ReadMemberRefs(ref, &mau32_RefKeys, &mau32_RefKinds, 1);
  mu32_ParentKey = 0;
  if (!SLib_record_file::b_Load(ref)) return 0;
  // LOA_MakeFileRef is given the address of a slot, so the list gets its full size here and must
  // not be resized while references wait.
  mapo_Members.assign(mu32_MemberCount, nullptr);
  // Play mode 7: member 0 is the current language's reference.
  u32 skip = mu32_PlayMode == 7 ? TXT::GetCurrentLang() : 0;
  u32 member = 0;
  SLib_prefetch_S* prefetcher = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Prefetcher : nullptr;
  for (size_t i = 0; i < mau32_RefKeys.size() && member < mu32_MemberCount; ++i) {
    // With language 2 and the references a, b, c, the first two are passed over and c fills member
    // 0. AfterFields has cut the count to 1, so the loop then ends. If the language has no
    // reference, member 0 stays null.
    if (skip != 0) {
      --skip;
      continue;
    }
    const u32 key = mau32_RefKeys[i];
    const u32 kind = mau32_RefKinds[i];
    // A member naming the set itself is left empty: the set would hold a
    // reference to itself.
    if (key != 0 && key != mu32_Key) {
      LOA_MakeFileRef(key, &mapo_Members[member], &SLib_p_Callback_LoadFile, kind, 0);
      // A streamed member flagged for prefetch is also requested by key right away, with the set's
      // priority. mat_Params[member] is valid because b_SetCount sized that list to the member
      // count.
      if (kind == SLib_kFileStream && (mat_Params[member].u32_Flags & SLib_kMemberPrefetch) && prefetcher != nullptr)
        prefetcher->RequestKey(key, mu16_Priority, 0, SLib_kPrefetchSynchronous);
    }
    // The slot advances even when it was left empty, so the following references still line up
    // with their entries in mat_Params.
    ++member;
  }
  // The parent's key was only noted during parsing; its load is queued here, once the record has
  // been accepted. A set naming itself as parent gets none.
  if (mu32_ParentKey != 0 && mu32_ParentKey != mu32_Key)
    LOA_MakeFileRef(mu32_ParentKey, &mpo_Parent, &SLib_p_Callback_LoadFile, SLib_kFileSet, 0);
  mau32_RefKeys.clear();
  mau32_RefKinds.clear();
  return 1;
}

// Member indexes are checked against this count, so the count has to be stored before the
// parameters that use it. Growing adds default parameters and keeps those already read; shrinking
// drops the ones at the end.
u32 SLib_set::b_SetCount(u32 count) {
  if (count > SLib_kSetMaxMembers) {
    SLib_ReportKindValue(pz_What(), mu32_Key, "its member count %u is above 65535", count);
    return 0;
  }
  mu32_MemberCount = count;
  mat_Params.resize(count);
  return 1;
}

// The word holds the kind in its low half and the version in its high half: 0x00020003 is kind 3,
// version 2. The cursor moves and a slot is taken only when the insert accepts its record;
// otherwise the new insert is freed on return.
u32 SLib_set::b_ReadInsert(char** cursor, u32 word) {
  auto* free = std::find(std::begin(mapt_Inserts), std::end(mapt_Inserts), nullptr);
  if (free == std::end(mapt_Inserts)) {
    SLib_ReportKind(pz_What(), mu32_Key, "it has more than 32 inserts");
    return 0;
  }
  std::unique_ptr<SLib_insert> insert(SLib_insert_pt_Create(word));
  if (insert == nullptr) {
    SLib_ReportKindValue(pz_What(), mu32_Key, "an insert's kind %u is unknown", word & 0xFFFF);
    return 0;
  }
  char* next = insert->pc_Load(*cursor, word >> 16);
  if (next == nullptr) {
    SLib_ReportKind(pz_What(), mu32_Key, "an insert is refused");
    return 0;
  }
  *cursor = next;
  *free = std::move(insert);
  return 1;
}

// The index must be below SLib_kSetModulators, which the callers check. As with inserts, the
// cursor moves only once the record is accepted.
u32 SLib_set::b_ReadModulator(char** cursor, u32 index) {
  // A second record would free the first while the curve reference it
  // queued still waits for it.
  if (mapt_Modulators[index] != nullptr) {
    SLib_ReportKindValue(pz_What(), mu32_Key, "modulator %u is stored twice", index);
    return 0;
  }
  std::unique_ptr<SLib_tt_Modulator> modulator(new SLib_tt_Modulator);
  char* next = modulator->pu32_Load(*cursor);
  if (next == nullptr) {
    SLib_ReportKind(pz_What(), mu32_Key, "a modulator is refused");
    return 0;
  }
  *cursor = next;
  mapt_Modulators[index] = std::move(modulator);
  return 1;
}

// The version picks the layout: 0 and 1 are the old one, 2 and up the tagged one. AfterFields runs
// last because it corrects fields against each other and needs them all read.
u32 SLib_set::b_Parse(char* cursor, u32 size) {
  (void)size;
  const u32 version = LOA_u32_Read(&cursor, kSetRead);
  if (LOA_b_ReadFailed()) {
    SLib_ReportKind(pz_What(), mu32_Key, "its head is cut short");
    return 0;
  }
  if (version > SLib_kSetVersion) {
    SLib_ReportKindValue(pz_What(), mu32_Key, "its version %u is newer than 7", version);
    return 0;
  }
  if (!(version >= 2 ? b_ParseTagged(&cursor, version) : b_ParseOld(&cursor))) return 0;
  // From version 4 on, two words follow the fields. Their values are dropped, but a record that
  // ends before them is refused.
  if (version > 3) {
    LOA_u32_Read(&cursor, kSetRead);
    LOA_u32_Read(&cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(pz_What(), mu32_Key, "its closing words are cut short");
      return 0;
    }
  }
  AfterFields(version);
  return 1;
}

// Reads u16 tags until tag 0. A value is stored as its tag comes, so a repeated plain field keeps
// the last one, and tags that index members depend on tag 6 having come before.
u32 SLib_set::b_ParseTagged(char** cursor, u32 version) {
  const char* what = pz_What();
  for (;;) {
    const u32 tag = LOA_u16_Read(cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(what, mu32_Key, "its end tag is missing");
      return 0;
    }
    if (tag == 0) return 1;
    // The bit number is the tag number, and Inherit asks for the same numbers: a stored tag 15
    // sets bit 15, so the parent's priority is not taken. Tag 5 is left out because its bit is set
    // only for a non-zero parent key.
    if (tag != 5) mu32_OverrideMask |= 1u << (tag % 32);
    switch (tag) {
      case 1: {
        const u32 word = LOA_u32_Read(cursor, kSetRead);
        const SLib_tt_MemberParams params = t_ReadSetParams(cursor);
        // This break leaves only the switch; the check after the switch then reports the short
        // field, and the half-read values are not stored.
        if (LOA_b_ReadFailed()) break;
        if ((word >> 16) == 0) mu32_Flags |= SLib_kFileOld;
        const u32 index = word & 0xFFFF;
        if (index >= mu32_MemberCount) {
          SLib_ReportKindValue(what, mu32_Key, "a member index %u is not below its member count", index);
          return 0;
        }
        mat_Params[index] = params;
        break;
      }
      case 2: mi32_BaseVolume = static_cast<i32>(LOA_u32_Read(cursor, kSetRead)); break;
      case 4: mu32_EffectRouting = LOA_u32_Read(cursor, kSetRead); break;
      case 5: {
        const u32 key = LOA_u32_Read(cursor, kSetRead);
        if (LOA_b_ReadFailed()) break;
        mu32_ParentKey = key;
        if (key != 0) mu32_OverrideMask |= 1u << 5;
        break;
      }
      case 6: {
        const u32 count = LOA_u32_Read(cursor, kSetRead);
        if (!LOA_b_ReadFailed() && !b_SetCount(count)) return 0;
        break;
      }
      case 7: mu32_PlayMode = LOA_u32_Read(cursor, kSetRead); break;
      case 8: mu32_LoopFirst = LOA_u32_Read(cursor, kSetRead); break;
      case 9: mu32_LoopLast = LOA_u32_Read(cursor, kSetRead); break;
      case 10: mi32_LoopCount = static_cast<i32>(LOA_u32_Read(cursor, kSetRead)); break;
      case 11: mu32_SetFlags = LOA_u32_Read(cursor, kSetRead); break;
      case 12: mi32_RandomMax = i32_ReadSetLevel(cursor, version); break;
      case 13: mi32_RandomMin = i32_ReadSetLevel(cursor, version); break;
      case 14: mf32_PrioritySpread = LOA_f32_Read(cursor, kSetRead); break;
      case 15: mu16_Priority = LOA_u16_Read(cursor, kSetRead); break;
      case 16: mu16_MaxInstances = LOA_u16_Read(cursor, kSetRead); break;
      case 17: mu32_LimitMode = LOA_u32_Read(cursor, kSetRead); break;
      case 18: {
        const u32 word = LOA_u32_Read(cursor, kSetRead);
        if (LOA_b_ReadFailed()) break;
        if (!b_ReadInsert(cursor, word)) return 0;
        // Marks the kind as the set's own, so that Inherit does not replace it with the parent's
        // insert of the same kind.
        AddSetKind(mau8_OwnInserts, word & 0xFFFF);
        break;
      }
      case 19: {
        const u32 kind = LOA_u32_Read(cursor, kSetRead);
        if (!LOA_b_ReadFailed()) AddSetKind(mau8_RemovedInserts, kind & 0xFF);
        break;
      }
      // Tag 20 stores a modulator and tag 21 blocks the parent's at that index, each noted as a
      // bit: index 2 sets bit value 4. An index above 3 refuses the record for tag 20, which has a
      // modulator to place, but is ignored for tag 21.
      case 20:
      case 21: {
        const u32 word = LOA_u32_Read(cursor, kSetRead);
        if (LOA_b_ReadFailed()) break;
        if ((word >> 16) == 0) mu32_Flags |= SLib_kFileOld;
        const u32 index = word & 0xFFFF;
        if (index >= SLib_kSetModulators) {
          if (tag == 21) break;
          SLib_ReportKindValue(what, mu32_Key, "a modulator index %u is above 3", index);
          return 0;
        }
        if (tag == 21) {
          mu16_RemovedModulators |= static_cast<u16>(1u << index);
          break;
        }
        if (!b_ReadModulator(cursor, index)) return 0;
        mu16_OwnModulators |= static_cast<u16>(1u << index);
        break;
      }
      case 22: SLib_SetRecordFlags(this, LOA_u16_Read(cursor, kSetRead)); break;
      case 23: {
        const u32 word = LOA_u32_Read(cursor, kSetRead);
        const SLib_tt_MemberParams params = t_ReadSetParams(cursor);
        if (LOA_b_ReadFailed()) break;
        if ((word >> 16) == 0) mu32_Flags |= SLib_kFileOld;
        // The low half of the word is a language. Blocks for other languages are read in full, to
        // keep the cursor right, and then dropped; the matching one sets the parameters of member
        // 0, the member that play mode 7 plays.
        if ((word & 0xFFFF) != TXT::GetCurrentLang()) break;
        if (mu32_MemberCount == 0) {
          SLib_ReportKind(what, mu32_Key, "a language's parameters name member 0 of no members");
          return 0;
        }
        mat_Params[0] = params;
        break;
      }
      case 24: mu32_LimitGroup = LOA_u32_Read(cursor, kSetRead); break;
      // An unknown tag is taken to carry nothing, so the next u16 is read as the next tag.
      default: break;
    }
    if (LOA_b_ReadFailed()) {
      SLib_ReportKindValue(what, mu32_Key, "a field of tag %u is cut short", tag);
      return 0;
    }
  }
}

// A fixed head is followed by three lists, each with its own end mark: a zero word for inserts,
// 0xFFFFFFFF for modulators, and a block whose low half is 0 for parameters. This layout has no
// field for a parent and sets no override bits.
u32 SLib_set::b_ParseOld(char** cursor) {
  const char* what = pz_What();
  const u32 count = LOA_u32_Read(cursor, kSetRead);
  mu32_PlayMode = LOA_u32_Read(cursor, kSetRead);
  mu32_LoopFirst = LOA_u32_Read(cursor, kSetRead);
  mu32_LoopLast = LOA_u32_Read(cursor, kSetRead);
  mi32_LoopCount = static_cast<i32>(LOA_u32_Read(cursor, kSetRead));
  mu32_SetFlags = LOA_u32_Read(cursor, kSetRead);
  if (LOA_b_ReadFailed()) {
    SLib_ReportKind(what, mu32_Key, "its fields are cut short");
    return 0;
  }
  if (!b_SetCount(count)) return 0;
  for (;;) {
    const u32 word = LOA_u32_Read(cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(what, mu32_Key, "its inserts are cut short");
      return 0;
    }
    if (word == 0) break;
    if (!b_ReadInsert(cursor, word)) return 0;
  }
  for (;;) {
    const u32 word = LOA_u32_Read(cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(what, mu32_Key, "its modulators are cut short");
      return 0;
    }
    if (word == 0xFFFFFFFFu) break;
    const u32 index = word & 0xFFFF;
    if (index >= SLib_kSetModulators) continue;
    if ((word >> 16) != 0) {
      if (!b_ReadModulator(cursor, index)) return 0;
      continue;
    }
    // An old form: two u32 and an f32, read past.
    LOA_u32_Read(cursor, kSetRead);
    LOA_u32_Read(cursor, kSetRead);
    LOA_f32_Read(cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(what, mu32_Key, "its modulators are cut short");
      return 0;
    }
  }
  for (;;) {
    const u32 word = LOA_u32_Read(cursor, kSetRead);
    if (LOA_b_ReadFailed()) {
      SLib_ReportKind(what, mu32_Key, "its parameter blocks are cut short");
      return 0;
    }
    // The low half is the block's kind and the high half its version, which matters for kind 1:
    // word 0x00010001 carries a volume at its end, while 0x00000001 does not and gets 0.0.
    const u32 block = word & 0xFFFF;
    if (block == 0) return 1;
    switch (block) {
      case 1: {
        const u32 index = LOA_u32_Read(cursor, kSetRead);
        SLib_tt_MemberParams params;
        // These fields are not read with t_ReadSetParams because here the flags come before the
        // volume, and the volume may be absent.
        params.f32_Length = LOA_f32_Read(cursor, kSetRead);
        params.f32_Weight = LOA_f32_Read(cursor, kSetRead);
        params.f32_Delay = LOA_f32_Read(cursor, kSetRead);
        params.f32_DelaySpread = LOA_f32_Read(cursor, kSetRead);
        params.u32_Flags = LOA_u32_Read(cursor, kSetRead);
        params.f32_Volume = (word >> 16) == 1 ? LOA_f32_Read(cursor, kSetRead) : 0.0f;
        if (LOA_b_ReadFailed()) break;
        if (index >= mu32_MemberCount) {
          SLib_ReportKindValue(what, mu32_Key, "a member index %u is not below its member count", index);
          return 0;
        }
        mat_Params[index] = params;
        break;
      }
      case 2:
        mi32_BaseVolume = static_cast<i32>(LOA_u32_Read(cursor, kSetRead));
        mi32_RandomMax = SLib_i32_GainToLevel(LOA_f32_Read(cursor, kSetRead));
        mi32_RandomMin = SLib_i32_GainToLevel(LOA_f32_Read(cursor, kSetRead));
        break;
      case 3:
        mf32_PrioritySpread = LOA_f32_Read(cursor, kSetRead);
        mu16_Priority = LOA_u16_Read(cursor, kSetRead);
        mu16_MaxInstances = LOA_u16_Read(cursor, kSetRead);
        mu32_LimitMode = LOA_u32_Read(cursor, kSetRead);
        break;
      case 4:
        // The top bit is cleared, so a stored 0x80000003 is kept as 3. The u32 after it is read
        // past.
        mu32_EffectRouting = LOA_u32_Read(cursor, kSetRead) & ~0x80000000u;
        LOA_u32_Read(cursor, kSetRead);
        break;
      default:
        SLib_ReportKindValue(what, mu32_Key, "a parameter block of kind %u is unknown", block);
        return 0;
    }
    if (LOA_b_ReadFailed()) {
      SLib_ReportKindValue(what, mu32_Key, "a parameter block of kind %u is cut short", block);
      return 0;
    }
  }
}

// Leaves SLib_kSetStopAtOnce set exactly when SLib_kSetStopByFinishing is clear, for the modes it
// covers. Running it again changes nothing, so it is applied both after parsing and after Inherit,
// which may bring in another mode or other flags.
void SLib_set::ApplyStopRule() {
  // Modes 0, 1 and 4 to 7 stop either at once or by finishing.
  if (mu32_PlayMode == 2 || mu32_PlayMode == 3 || mu32_PlayMode > 7) return;
  if (mu32_SetFlags & SLib_kSetStopByFinishing)
    mu32_SetFlags &= ~SLib_kSetStopAtOnce;
  else
    mu32_SetFlags |= SLib_kSetStopAtOnce;
}

namespace {

// Loop first and last inside the members.
void ClampSetLoop(SLib_set* set) {
  // With 4 members, first 6 and last 9 become 0 and 3. An empty set gets 0 for both, and the test
  // for 0 keeps count - 1 from wrapping around.
  const u32 count = set->mu32_MemberCount;
  if (set->mu32_LoopFirst >= count) set->mu32_LoopFirst = 0;
  if (set->mu32_LoopLast >= count) set->mu32_LoopLast = count != 0 ? count - 1 : 0;
}

}  // namespace

void SLib_set::AfterFields(u32 version) {
  if (version < 3) mu32_Flags |= SLib_kFileImmunePause0 | SLib_kFileImmunePause1;
  // The limit mode and the instance count are kept only when both are zero or both are not: a mode
  // with a count of 0 clears the two and marks the file old.
  if ((mu32_LimitMode != 0) != (mu16_MaxInstances != 0)) {
    mu32_LimitMode = 0;
    mu16_MaxInstances = 0;
    mu32_Flags |= SLib_kFileOld;
  }
  if (version < SLib_kSetVersion) mu32_Flags |= SLib_kFileOld;
  // Play mode 7 plays member 0 alone (whichever tag came first).
  if (mu32_PlayMode == 7 && mu32_MemberCount > 1) b_SetCount(1);
  ClampSetLoop(this);
  ApplyStopRule();
}

// Takes from the parent each field whose tag the record did not store. The parent should have
// merged its own parent first, which MarkLoaded sees to, so that values pass down through several
// levels.
void SLib_set::Inherit(SLib_set* parent) {
  auto own = [this](u32 bit) { return (mu32_OverrideMask >> bit) & 1u; };
  // All bits of 0x19C are cleared, but only 0x198 is taken over. With 0x004 here and 0x01C in the
  // parent, the result is 0x018.
  if (!own(22))
    mu32_Flags = (mu32_Flags & ~SLib_kFileRecordFlags) | (parent->mu32_Flags & (SLib_kFileRecordFlags & ~0x4u));
  if (!own(7)) mu32_PlayMode = parent->mu32_PlayMode;
  if (!own(8)) mu32_LoopFirst = parent->mu32_LoopFirst;
  if (!own(9)) mu32_LoopLast = parent->mu32_LoopLast;
  if (!own(10)) mi32_LoopCount = parent->mi32_LoopCount;
  if (!own(11)) mu32_SetFlags = parent->mu32_SetFlags;
  if (!own(2)) mi32_BaseVolume = parent->mi32_BaseVolume;
  if (!own(12)) mi32_RandomMax = parent->mi32_RandomMax;
  if (!own(13)) mi32_RandomMin = parent->mi32_RandomMin;
  if (!own(14)) mf32_PrioritySpread = parent->mf32_PrioritySpread;
  if (!own(15)) mu16_Priority = parent->mu16_Priority;
  if (!own(16)) mu16_MaxInstances = parent->mu16_MaxInstances;
  if (!own(17)) mu32_LimitMode = parent->mu32_LimitMode;
  if (!own(4)) mu32_EffectRouting = parent->mu32_EffectRouting;
  if (!own(24)) mu32_LimitGroup = parent->mu32_LimitGroup;
  // The parent's loop section may be longer than the set.
  ClampSetLoop(this);

  // Goes through the parent's inserts by kind: an own kind stays as it is, a removed kind is taken
  // out, a kind already present takes the parent's values, and any other is cloned into the first
  // free slot. With no slot free, the parent's insert is left out.
  for (const auto& theirs : parent->mapt_Inserts) {
    if (theirs == nullptr) continue;
    const u32 kind = theirs->mu16_Type;
    if (b_SetHasKind(mau8_OwnInserts, kind)) continue;
    auto mine = std::find_if(std::begin(mapt_Inserts), std::end(mapt_Inserts),
                             [kind](const std::unique_ptr<SLib_insert>& i) { return i != nullptr && i->mu16_Type == kind; });
    if (b_SetHasKind(mau8_RemovedInserts, kind)) {
      if (mine == std::end(mapt_Inserts)) continue;
      // The gap closes.
      mine->reset();
      // Rotating moves the emptied slot to the end and keeps the order of the rest: A, empty, C, D
      // becomes A, C, D, empty.
      std::rotate(mine, mine + 1, std::end(mapt_Inserts));
      continue;
    }
    if (mine != std::end(mapt_Inserts)) {
      (*mine)->Copy(*theirs);
      continue;
    }
    auto free = std::find(std::begin(mapt_Inserts), std::end(mapt_Inserts), nullptr);
    if (free != std::end(mapt_Inserts)) free->reset(theirs->pt_Clone());
  }
  // An own modulator stays. Otherwise the slot ends up empty if the record removed it or the
  // parent has none there, and else gets a duplicate, so the set does not depend on the parent's
  // object.
  for (u32 i = 0; i < SLib_kSetModulators; ++i) {
    if (mu16_OwnModulators & (1u << i)) continue;
    if ((mu16_RemovedModulators & (1u << i)) || parent->mapt_Modulators[i] == nullptr) {
      mapt_Modulators[i].reset();
      continue;
    }
    mapt_Modulators[i].reset(parent->mapt_Modulators[i]->pt_Duplicate());
  }
}

void SLib_set::MarkLoaded() {
  if ((mu32_Flags & SLib_kFileLoaded) || mu32_Marking) return;
  // A parent chain that comes back to the set stops here.
  mu32_Marking = 1;
  if (SLib_set* parent = po_Parent()) {
    if (!(parent->mu32_Flags & SLib_kFileLoaded)) parent->MarkLoaded();
    Inherit(parent);
  }
  mf32_TotalWeight = 0.0f;
  for (const SLib_tt_MemberParams& p : mat_Params) mf32_TotalWeight += p.f32_Weight;
  // The play mode and set flags may have just come from the parent, so the rule from AfterFields
  // is applied again.
  ApplyStopRule();
  FixUp();
  mu32_Flags |= SLib_kFileLoaded;
  mu32_Marking = 0;
}

// Runs after loading and after a copy. It expects the members to be loaded, since a member without
// wave data is taken for one that has none and is released.
void SLib_set::FixUp() {
  for (u32 i = 0; i < mapo_Members.size() && i < mat_Params.size(); ++i) {
    SLib_file* member = mapo_Members[i];
    if (member == nullptr || member->pt_GetData() != nullptr) continue;
    // Not sample data: the member plays as silence.
    std::vector<SLib_file*> gone{member};
    mapo_Members[i] = nullptr;
    SLib_ReleaseMembers(&gone);
    mat_Params[i].f32_Length = SLib_kSetSilentMemberLength;
  }
  if (mu32_PlayMode == 2 || mu32_PlayMode == 3 || mu32_PlayMode == 8) {
    for (SLib_file* member : mapo_Members) {
      // pt_GetData is used without a null test because the loop above has emptied the slots of
      // members without data. The decoded bytes and their size are not used here; the call is made
      // ahead of playing in these modes.
      if (member == nullptr || member->mu16_Kind != SLib_kFileMemory) continue;
      u32 size = 0;
      (void)member->pt_GetData()->pu8_GetDecoded(&size);
    }
  }
  // A set with this flag keeps its cursor, counters and current weights, including those CopyFrom
  // has just brought over. Without it the play state starts afresh and the weights are taken again
  // from the stored parameters.
  if (mu32_SetFlags & SLib_kSetKeepRuntime) return;
  mu16_PlaySerial = 0;
  mu32_Cursor = 0;
  mu32_Runtime = 0;
  mu16_Active = 0;
  mu32_SetFlags |= SLib_kSetNotPlayedYet;
  maf32_Weights.clear();
  if (b_HasCurrentWeights())
    for (const SLib_tt_MemberParams& p : mat_Params) maf32_Weights.push_back(p.f32_Weight);
}

// Members and parent are shared and gain a reference each, while inserts and modulators are
// cloned. Copying a set onto itself has to stop first, because Unload would empty the source.
void SLib_set::CopyFrom(SLib_file* other) {
  auto* source = dynamic_cast<SLib_set*>(other);
  if (source == nullptr || source == this) return;
  Unload();
  // The loaded flag comes along with the rest, so a copy of a loaded set does not inherit again in
  // MarkLoaded; its fields already hold the merged values.
  mu32_Flags = source->mu32_Flags;
  mu32_PlayMode = source->mu32_PlayMode;
  mu32_MemberCount = source->mu32_MemberCount;
  mapo_Members = source->mapo_Members;
  for (SLib_file* member : mapo_Members) SLib_FileAddRef(member);
  mat_Params = source->mat_Params;
  mu32_LoopFirst = source->mu32_LoopFirst;
  mu32_LoopLast = source->mu32_LoopLast;
  mi32_LoopCount = source->mi32_LoopCount;
  mu32_SetFlags = source->mu32_SetFlags;
  mu32_Runtime = source->mu32_Runtime;
  mu32_Cursor = source->mu32_Cursor;
  mf32_TotalWeight = source->mf32_TotalWeight;
  maf32_Weights = source->maf32_Weights;
  mi32_BaseVolume = source->mi32_BaseVolume;
  mi32_RandomMax = source->mi32_RandomMax;
  mi32_RandomMin = source->mi32_RandomMin;
  for (u32 i = 0; i < SLib_kInsertsPerSet; ++i)
    if (source->mapt_Inserts[i] != nullptr) mapt_Inserts[i].reset(source->mapt_Inserts[i]->pt_Clone());
  for (u32 i = 0; i < SLib_kSetModulators; ++i)
    if (source->mapt_Modulators[i] != nullptr) mapt_Modulators[i].reset(source->mapt_Modulators[i]->pt_Duplicate());
  mf32_PrioritySpread = source->mf32_PrioritySpread;
  mu16_Priority = source->mu16_Priority;
  mu16_MaxInstances = source->mu16_MaxInstances;
  mu16_Active = source->mu16_Active;
  mu16_PlaySerial = source->mu16_PlaySerial;
  mu32_LimitMode = source->mu32_LimitMode;
  mu32_LimitGroup = source->mu32_LimitGroup;
  mu32_EffectRouting = source->mu32_EffectRouting;
  mpo_Parent = source->mpo_Parent;
  SLib_FileAddRef(mpo_Parent);
  mu32_OverrideMask = source->mu32_OverrideMask;
  std::copy(std::begin(source->mau8_RemovedInserts), std::end(source->mau8_RemovedInserts), mau8_RemovedInserts);
  std::copy(std::begin(source->mau8_OwnInserts), std::end(source->mau8_OwnInserts), mau8_OwnInserts);
  mu16_OwnModulators = source->mu16_OwnModulators;
  mu16_RemovedModulators = source->mu16_RemovedModulators;
  FixUp();
}

// The kind and key are set here because CopyFrom does not carry them. The caller receives a new
// object with its own references to the shared members and parent.
SLib_file* SLib_set::po_Duplicate() {
  SLib_set* copy = new SLib_set;
  copy->mu16_Kind = mu16_Kind;
  copy->mu32_Key = mu32_Key;
  copy->CopyFrom(this);
  return copy;
}

// Member 0 stands for the whole set, so the result is null when there are no members or when that
// slot is empty, even if later slots are filled.
SLib_wave_data* SLib_set::pt_GetData() {
  return !mapo_Members.empty() && mapo_Members[0] != nullptr ? mapo_Members[0]->pt_GetData() : nullptr;
}

u32 SLib_set::u32_GetMemorySize(u32 withMembers) {
  // Three members count 320 + 3 * 32 = 416 bytes in a mode with current weights and 320 + 3 * 28 =
  // 404 in the others, before inserts, modulators and members are added.
  u32 size = 320 + mu32_MemberCount * (b_HasCurrentWeights() ? 32 : 28);
  for (const auto& insert : mapt_Inserts)
    if (insert != nullptr) size += insert->u32_GetMemorySize(withMembers);
  for (const auto& modulator : mapt_Modulators)
    if (modulator != nullptr) size += kSetModulatorBytes;
  if (withMembers) size += SLib_u32_MemberMemorySize(mapo_Members, withMembers);
  return size;
}

u32 SLib_set::b_LoadData() { return SLib_u32_LoadMemberData(this, mapo_Members); }
