// Sound file kinds read from their own records: scene mixes (kind 5) and
// microphone configurations (kind 6), loaded through SLib_p_Callback_LoadFile.
//
// Scene-mix record: u16 entry count, u16 version (at most 4100), then tagged
// blocks (u32 tag) until the tag 0xFFFFFFFF:
//   0  u32 entry index, then an old entry: u32 id, u32 parent, u32 volume,
//      u32 ignored
//   1  u32 entry index, u32 modulator index (0-3), then below version 4097
//      two u32 (read past), else a modulator record: the entry's override
//      of that modulator of the sets routed to its category (one per entry
//      and index)
//   2  u32, u32, u32 insert word (kind | version << 16), the insert's record
//      (read and dropped)
//   3  u32 slot (0-3), u32 effect kind, the effect's chunk list
//   4  u32 fade-in curve key; from version 4098 f32 fade-in length
//   5  u32 fade-out curve key; from version 4098 f32 fade-out length
//   6  u32 priority           7  u32 mix curve key
//   8  u32 entry index, a category record (slib_mix.h)
//   9  f32 duration           10 u32 n, u32 size: n x size bytes skipped
//   11 u32 n: n u32 skipped   12 u16 flags (bits 0x19C of the file flags)
// Other tags carry nothing. Below 4099 file flags 3 and 4 are forced on,
// below 4100 flag 6 (old) is set.
//
// Microphone record: u32 head, the version in its high half (at most
// 0x1005) and the entry count in its low half (at most 16), then tagged
// blocks (u32 tag) until the tag 0x10005:
//   0x10000 u32 entry index, u32 slot (0-15); version 0x1001: u32 ignored,
//           u32 level, u32 ignored; below 0x1003 otherwise: u32 ignored,
//           u32 level; from 0x1003: u32 level, four f32 (stored first,
//           third, second, fourth); from 0x1004 u32 flags and, with flag
//           bit 0, four u32 curve keys (0: none)
//   0x10002 / 0x10003 u32 fade-in / fade-out curve key
//   0x10004 u32 priority
//   0x10006 u32 n, u32 size: skipped   0x10007 u32 n: n u32 skipped
//   0x10008 u16 flags (bits 0x19C of the file flags)
// Other tags carry nothing. Below 0x1005 file flags 3 and 4 are forced on
// and flag 6 is set.
//
// Sample-container record: u32 version (at most 5), u32 member count (at
// most the entry's references that are not flagged 0x10000000); from
// version 1 u16 flags (0x19C); from version 2 u32 kind. Kind 1: a u16 per
// member, the running sum of the member weights (weights 1, 3 are stored
// 1, 4; kept as stored), from version 3 a u8 selection
// mode; kind 2: u16 sound-variable id, a byte per member (the value that
// selects it). Below version 5 flag 6 (old) is set. The members are the
// references in order, each loaded as a sound file of its reference's kind.
#pragma once

#include <memory>
#include <vector>

#include "sound/slib_files.h"
#include "sound/slib_mix.h"

class SLib_aux;
struct SLib_tt_Modulator;
struct MTH_tt_Curve;

constexpr u32 SLib_kSceneMixVersion = 4100;
constexpr u32 SLib_kSampleContainerVersion = 5;
constexpr u32 SLib_kMicrophoneVersion = 0x1005;
constexpr u32 SLib_kFileRecordFlags = 0x19C;
constexpr u32 SLib_kFileOld = 0x40;
constexpr u32 SLib_kSceneMixEnd = 0xFFFFFFFFu;
constexpr u32 SLib_kMicrophoneEnd = 0x10005;
// A microphone entry's flag: it names four curves.
constexpr u32 SLib_kMicroEntryCurves = 0x1;

// "[SND]ERR0020: <what> with key $k<key> is refused: <fault>"; the value
// form formats the fault with one u32.
void SLib_ReportKind(const char* what, u32 key, const char* fault);
void SLib_ReportKindValue(const char* what, u32 key, const char* fault, u32 value);
// Skips n blocks of size bytes; 0 when they pass the end of the data.
u32 SLib_b_SkipBlocks(char** cursor, const char* end, u32 n, u32 size);
// Bits 0x19C of the file flags from a record's flags field.
void SLib_SetRecordFlags(SLib_file* file, u16 flags);

// A modulator a scene-mix entry carries (tag 1); once the record is read it
// moves to its entry (`SLib_tt_Category::apt_Overrides`) and only those
// naming an entry no tag filled stay in the file's list.
struct SLib_tt_EntryModulator {
  u32 u32_Entry = 0;
  u32 u32_Index = 0;
  std::unique_ptr<SLib_tt_Modulator> pt_Modulator;
};

// A file kind whose entry is one record: the entry is read whole (an empty
// entry is an empty file), the kind parses it; a refused record takes back
// the references it queued and leaves the file empty.
class SLib_record_file : public SLib_file {
 public:
  u32 b_Load(LOA_tt_Ref* ref) override;
  // Parses a whole record (the file's key names it in reports); 1 or 0.
  u32 b_LoadFrom(char* cursor, u32 size);
  void Unload() override { ReleaseContents(); }
  void Destroy() override { delete this; }

 protected:
  // The kind's name in reports.
  virtual const char* pz_What() const = 0;
  virtual u32 b_Parse(char* cursor, u32 size) = 0;
  // Clears the fields that wait for queued references (taken back).
  virtual void ForgetQueued() = 0;
};

class SLib_smx : public SLib_record_file {
 public:
  SLib_smx();
  ~SLib_smx() override;

  void ReleaseContents() override;
  void CopyFrom(SLib_file* other) override;
  SLib_file* po_Duplicate() override;
  u32 u32_GetVersion() override { return SLib_kSceneMixVersion; }
  u32 u32_GetMemorySize(u32 withResources) override;

  // The entries (categories; an index no tag filled stays null) and the
  // base priority that the mix reads.
  SLib_tt_SceneMixData mt_Mix;
  std::vector<SLib_tt_EntryModulator> mat_Modulators;
  MTH_tt_Curve* mpt_FadeIn = nullptr;
  MTH_tt_Curve* mpt_FadeOut = nullptr;
  MTH_tt_Curve* mpt_MixCurve = nullptr;
  u32 mu32_Priority = 128;
  f32 mf32_Duration = 0.0f;
  f32 mf32_FadeInLength = 0.0f;
  f32 mf32_FadeOutLength = 0.0f;
  std::unique_ptr<SLib_aux> mapt_Effects[4];
  // The curve and time (seconds; 0: the curve's length) of the aux slots'
  // transitions towards this mix's effects. The stored record has none:
  // code sets them (not owned); without a curve transitions move 0.1 a frame.
  const MTH_tt_Curve* mpt_Transition = nullptr;
  f32 mf32_TransitionTime = 0.0f;

 private:
  const char* pz_What() const override { return "Scene-mix file"; }
  u32 b_Parse(char* cursor, u32 size) override;
  void ForgetQueued() override;
};

class SLib_mic : public SLib_record_file {
 public:
  SLib_mic();
  ~SLib_mic() override;

  void ReleaseContents() override;
  void CopyFrom(SLib_file* other) override;
  SLib_file* po_Duplicate() override;
  u32 u32_GetVersion() override { return SLib_kMicrophoneVersion << 16; }
  u32 u32_GetMemorySize(u32 withResources) override;

  // The entries the stored record filled, in index order. An entry's first
  // value is its flags; an entry with curves has its second value set to a
  // non-zero key of its directional record in mt_Config.at_Directional,
  // whose curves this file holds.
  SLib_tt_MicroConfig mt_Config;
  MTH_tt_Curve* mpt_FadeIn = nullptr;
  MTH_tt_Curve* mpt_FadeOut = nullptr;
  u32 mu32_Priority = 128;

 private:
  const char* pz_What() const override { return "Microphone file"; }
  u32 b_Parse(char* cursor, u32 size) override;
  void ForgetQueued() override;
};

// Sample-container kinds.
constexpr u32 SLib_kSmpAll = 0;
constexpr u32 SLib_kSmpWeighted = 1;
constexpr u32 SLib_kSmpSwitch = 2;
constexpr u32 SLib_kSmpInOrder = 3;

class SLib_smp : public SLib_record_file {
 public:
  SLib_smp();
  ~SLib_smp() override;

  // Reads the entry's references, then its record; the members are queued
  // once the record is read.
  u32 b_Load(LOA_tt_Ref* ref) override;
  void ReleaseContents() override;
  void CopyFrom(SLib_file* other) override;
  SLib_file* po_Duplicate() override;
  // Loaded; file flags 3 and 4 copied from the first member there is.
  void MarkLoaded() override;
  u32 u32_GetVersion() override { return SLib_kSampleContainerVersion; }
  u32 u32_GetMemorySize(u32 withMembers) override;
  // Each member's data (timed), once; the members' results or-ed.
  u32 b_LoadData() override;
  // The member a weighted container plays next by its selection mode (0 a
  // weighted pick, 1 never the last one twice, 2 each member once before
  // any again); -1 without members, weight or for another kind.
  i32 i32_SelectMember();
  // The member whose switch value is the value, or -1.
  i32 i32_FindSwitchMember(u8 value) const;

  u32 mu32_MemberCount = 0;
  std::vector<SLib_file*> mapo_Members;
  u8 mu8_SelectionMode = 0;
  u32 mu32_Kind = SLib_kSmpAll;
  std::vector<u16> mau16_Weights;  // running sums (kind 1)
  std::vector<u16> mau16_Played;   // selection mode 2
  i32 mi32_Last = -1;
  u16 mu16_Variable = 0xFFFF;      // kind 2
  std::vector<u8> mau8_Values;     // kind 2
  u32 mu32_Cursor = 0;             // kind 3

 private:
  const char* pz_What() const override { return "Sample container"; }
  u32 b_Parse(char* cursor, u32 size) override;
  void ForgetQueued() override {}
  std::vector<u32> mau32_RefKeys;
  std::vector<u32> mau32_RefKinds;
};
