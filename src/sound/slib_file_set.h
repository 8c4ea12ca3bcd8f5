// Sound sets (file kind 3): a list of member files with a play mode, played
// by a set instance. A set may name a parent set whose fields it takes
// wherever its own record did not set them.
//
// Record: u32 version (at most 7). Versions 2 to 7: tagged fields, each a
// u16 tag, until tag 0; every tag read sets bit (tag % 32) of the override
// mask (tag 5 only with a non-zero key):
//   1  u32 member index (low half; a high half of 0 marks the file old),
//      five f32 member parameters, u32 member flags
//   2  u32 base volume          4  u32 effect routing
//   5  u32 parent set key       6  u32 member count
//   7  u32 play mode            8/9  u32 loop first / last
//   10 u32 loop count           11 u32 set flags
//   12/13 random volume maximum / minimum: below version 6 an f32 linear
//      gain, else an i32 level
//   14 f32 priority spread      15 u16 priority     16 u16 maximum instances
//   17 u32 limit mode
//   18 u32 insert word (kind | version << 16), the insert's record
//   19 u32 insert kind removed from the parent's
//   20 u32 modulator index (0-3), a modulator record
//   21 u32 modulator index removed from the parent's
//   22 u16 file flags (bits 0x19C)
//   23 u32 language, five f32 and a u32: member 0's parameters when the
//      language is the current one, else skipped
//   24 u32 limit group
// Other tags carry nothing. From version 4 two u32 follow the end tag.
// Versions 0 and 1: u32 member count, play mode, loop first, loop last, loop
// count, set flags; insert words until 0 (each followed by its record);
// modulator words until 0xFFFFFFFF (index in the low half; an index of 4 or
// more carries nothing; a non-zero high half a modulator record, else two
// u32 and an f32 of an old form, read past); then parameter blocks until a
// word whose low half is 0: 1 u32 index, four f32, u32 member flags and, with
// a high half of 1, the volume f32; 2 u32 base volume, two f32 linear gains
// (random maximum, minimum); 3 f32 priority spread, u16 priority, u16
// maximum instances, u32 limit mode; 4 u32 effect routing (bit 31 cleared),
// u32 ignored.
//
// Indices from the data are checked: a member index not below the member
// count, a 33rd insert, a modulator index above 3 (tag 20) or a member count
// above 65535 refuse the record, naming the key and the fault.
//
// The members are the entry's references in order, without the flagged ones
// (0x10000000) and those of kind 3 (the parent); play mode 7 first skips as
// many as the current language's index.
#pragma once

#include <memory>
#include <vector>

#include "sound/slib_file_kinds.h"
#include "sound/slib_insert.h"

constexpr u32 SLib_kSetVersion = 7;
constexpr u32 SLib_kSetMaxMembers = 0xFFFF;
constexpr u32 SLib_kSetModulators = 4;
// Set flags.
constexpr u32 SLib_kSetKeepRuntime = 0x1;
constexpr u32 SLib_kSetStopAtOnce = 0x8;
constexpr u32 SLib_kSetStopByFinishing = 0x100;
constexpr u32 SLib_kSetNotPlayedYet = 0x80000000u;
// Member flags: the member's stream is prefetched when the set loads.
constexpr u32 SLib_kMemberPrefetch = 0x4;
// The length given to a member that cannot play (seconds of silence).
constexpr f32 SLib_kSetSilentMemberLength = 0.1f;

// Member parameters (stored in this order).
struct SLib_tt_MemberParams {
  f32 f32_Length = 0.0f;     // seconds of silence for a member without file
  f32 f32_Weight = 1.0f;     // a chance in percent in play mode 4
  f32 f32_Delay = 0.0f;
  f32 f32_DelaySpread = 0.0f;
  f32 f32_Volume = 0.0f;     // decibels
  u32 u32_Flags = 0;
};

class SLib_set : public SLib_record_file {
 public:
  SLib_set();
  ~SLib_set() override;

  // Reads the entry's references, then its record; the members and the
  // parent are queued once the record is read.
  u32 b_Load(LOA_tt_Ref* ref) override;
  // The parent goes, then the contents.
  void Unload() override;
  void ReleaseContents() override;
  // Equal to the source: members and parent shared, inserts and modulators
  // copied; then the fix-up.
  void CopyFrom(SLib_file* other) override;
  SLib_file* po_Duplicate() override;
  // The wave data of the first member.
  SLib_wave_data* pt_GetData() override;
  // Inheritance from the parent (marked first), weights, fix-up.
  void MarkLoaded() override;
  u32 u32_GetVersion() override { return SLib_kSetVersion; }
  u32 u32_GetMemorySize(u32 withMembers) override;
  // Each member's data (timed), once; the members' results or-ed.
  u32 b_LoadData() override;

  // Members that cannot play (no wave data) are released and play 0.1 s of
  // silence; modes 2, 3 and 8 decode their memory members now; unless set
  // flag 0 is set the runtime state is reset and the current weights are
  // taken from the member weights.
  void FixUp();
  // Whether the play mode keeps current weights (modes 1, 3, 4 and 6).
  u32 b_HasCurrentWeights() const;
  SLib_set* po_Parent() const;

  u32 mu32_PlayMode = 0;
  u32 mu32_MemberCount = 0;
  std::vector<SLib_file*> mapo_Members;
  std::vector<SLib_tt_MemberParams> mat_Params;
  u32 mu32_LoopFirst = 0;
  u32 mu32_LoopLast = 0;
  i32 mi32_LoopCount = 0;
  u32 mu32_SetFlags = SLib_kSetNotPlayedYet;
  u32 mu32_Runtime = 0;
  u32 mu32_Cursor = 0;
  f32 mf32_TotalWeight = 1.0f;
  std::vector<f32> maf32_Weights;
  i32 mi32_BaseVolume = 0;
  i32 mi32_RandomMax = 0;
  i32 mi32_RandomMin = 0;
  std::unique_ptr<SLib_insert> mapt_Inserts[SLib_kInsertsPerSet];
  std::unique_ptr<SLib_tt_Modulator> mapt_Modulators[SLib_kSetModulators];
  f32 mf32_PrioritySpread = 0.0f;
  u16 mu16_Priority = 128;
  u16 mu16_MaxInstances = 0;
  u16 mu16_Active = 0;
  u16 mu16_PlaySerial = 0;
  u32 mu32_LimitMode = 0;
  u32 mu32_LimitGroup = 0;
  u32 mu32_EffectRouting = 0;
  // The parent as the loader filled it (any kind; only a set is used).
  SLib_file* mpo_Parent = nullptr;
  u32 mu32_OverrideMask = 0;
  // Insert kinds removed from the parent's and the set's own (0: none).
  u8 mau8_RemovedInserts[SLib_kInsertsPerSet] = {};
  u8 mau8_OwnInserts[SLib_kInsertsPerSet] = {};
  u16 mu16_OwnModulators = 0;
  u16 mu16_RemovedModulators = 0;

 private:
  const char* pz_What() const override { return "Sound set"; }
  u32 b_Parse(char* cursor, u32 size) override;
  void ForgetQueued() override {}
  u32 b_ParseTagged(char** cursor, u32 version);
  u32 b_ParseOld(char** cursor);
  u32 b_SetCount(u32 count);
  // Adds the insert of the word reading its record; 0 when refused.
  u32 b_ReadInsert(char** cursor, u32 word);
  u32 b_ReadModulator(char** cursor, u32 index);
  void Inherit(SLib_set* parent);
  void AfterFields(u32 version);
  void ApplyStopRule();
  std::vector<u32> mau32_RefKeys;
  std::vector<u32> mau32_RefKinds;
  u32 mu32_ParentKey = 0;
  u32 mu32_Marking = 0;
};

// The data load of a file's members (sets and sample containers): each
// member's data (timed) once per file; the results or-ed.
u32 SLib_u32_LoadMemberData(SLib_file* file, const std::vector<SLib_file*>& members);
// The bytes of each distinct member (each file counted once).
u32 SLib_u32_MemberMemorySize(const std::vector<SLib_file*>& members, u32 withMembers);
// The entry's member references in order: keys and kinds, without the
// flagged ones and, with withoutSets, those of kind 3.
void SLib_ReadMemberRefs(LOA_tt_Ref* ref, std::vector<u32>* keys, std::vector<u32>* kinds, u32 withoutSets);
// Releases each member through the library and clears the list.
void SLib_ReleaseMembers(std::vector<SLib_file*>* members);
