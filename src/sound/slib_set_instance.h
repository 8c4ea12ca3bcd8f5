// Sound set instances: the instance of a set file (kind 3). It chooses
// members by the set's play mode, creates one member instance per chosen
// member through the library, passes its own placement, levels and
// parameters on to them each frame, runs the set's inserts over itself, and
// stops, pauses and measures its members as one sound.
//
// Play modes (the set's):
//   0 one member per play, in order (the set's cursor advances and wraps)
//   1 one member per play, by weight (the next one is chosen right after)
//   2 gapless sequence: intro, loop section, outro on one voice through its
//     two region lists
//   3 gapless random: the same, members picked by weight in each section
//   4 every member at once, each with its weight as a chance in percent
//   5 chained sequence: one member instance after the other
//   6 chained random: one member instance after the other, by weight
//   7 member 0 (the current language's file, chosen at load)
//   8 queued members on one voice through two region lists
// Sections: intro = members 0 to first - 1, loop section = first to last,
// outro = last + 1 to count - 1. A loop count of 0 means no loop section;
// -1 repeats the loop section until the instance is stopped.
//
// Limits (the set's maximum instances, when not 0), by limit mode: 1 refuse
// the new instance, 2 stop the oldest, 3 the quietest, 4 the one of lowest
// priority, 5 the instance-limit groups (slib_file_groups.h).
//
// The gapless modes keep a schedule of the members queued on the voice
// (newest first); its nodes come from a free list that every set instance
// shares, freed by SLib_set_instance::FreeShared at library shutdown.
// Main thread only: the voice's region lists are changed under its service
// lock, which the timer thread's refill takes too.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "sound/slib_insert.h"
#include "sound/slib_instance.h"

class SLib_set;
class SLib_set_instance;
struct SLib_tt_GroupCounters;
struct SLib_tt_Category;
struct SLib_tt_Modulator;

// The offset (added to the instance's position) that the source has for one
// microphone slot and channel.
using SLib_pfn_SourceOffset = void (*)(void* data, const SLib_set_instance* set, u32 channel, u32 microphone,
                                       MTH_tt_Vector3* offset);

// One member queued on a gapless voice: where it starts in the voice's
// running position and its length (bytes per channel).
struct SLib_tt_ScheduleNode {
  u32 u32_Start = 0;
  u32 u32_Length = 0;
  u16 u16_Index = 0;
  SLib_tt_ScheduleNode* pt_Next = nullptr;
};

// Sections of the chain and gapless modes.
constexpr u16 SLib_kSectionNone = 0;
constexpr u16 SLib_kSectionIntro = 1;
constexpr u16 SLib_kSectionLoop = 2;
constexpr u16 SLib_kSectionOutro = 3;

// Set flags read by the instances.
constexpr u32 SLib_kSetNoRepeat = 0x2;       // a member's weight is used up when picked, restored after
constexpr u32 SLib_kSetUseUpWeights = 0x4;   // a member's weight is used up when picked
constexpr u32 SLib_kSetStopNextIntro = 0x10;
constexpr u32 SLib_kSetStopToLoop = 0x20;
constexpr u32 SLib_kSetStopToOutro = 0x40;
constexpr u32 SLib_kSetReleaseWhenDone = 0x80;  // clear: the instance is released when it ends
// Project option bit: quiet sets turn virtual.
constexpr u32 SLib_kOptionVirtualSets = 0x1;
constexpr i32 SLib_kQuietThreshold = -9000;
constexpr f32 SLib_kQuietSeconds = 1.0f;

// The instance of a file type: 1 memory voice, 2 stream voice, 3 set, 4 hole
// (one second by default), 5 scene mix, 6 microphone configuration, 7
// sample container; other types give null.
SLib_instance* SLib_instance_po_Create(u32 fileType);
// A member's delay: its delay parameter plus a uniform value in [-spread,
// +spread], at least 0 (seconds).
f32 SLib_f32_MemberDelay(const SLib_set* set, u32 index);

class SLib_set_instance : public SLib_instance {
 public:
  SLib_set_instance();
  ~SLib_set_instance() override;

  // ---- Overrides.
  // Inserts, modulation flags and both weight arrays copied as well.
  void CopyFrom(const SLib_instance* other) override;
  void Play(u32 loop) override;
  void Stop() override;
  void Seek(f32 seconds) override;
  u32 u32_GetPosition(u32 raw) override;
  f32 f32_GetDuration() override;
  void FrameUpdate(SLib* library) override;
  void AccumulateFrame(SLib* library) override;
  // The member leaves its place (the single member or its place in the
  // members playing at once), then the base detachment.
  void DetachChild(SLib_instance* child) override;
  void StopChildren() override;
  SLib_wave_data* pt_GetSampleData() override;
  void SetVirtual(u32 on) override;
  u32 u32_GetPlayState() override;
  u32 b_IsPlaying() override;
  void PauseVoices() override;
  void ResumeVoices() override;
  u32 b_Setup(SLib* library, SLib_file* file) override;
  void Release() override;

  // ---- The set instance's own operations.
  void SetSourceCallback(SLib_pfn_SourceOffset callback, void* data) {
    mpfn_SourceCallback = callback;
    mp_SourceData = data;
  }
  // A zero vector without a callback.
  void GetSourceOffset(MTH_tt_Vector3* offset, u32 channel, u32 microphone) const;
  // Gives the command to the member playing, or else to every member.
  void CommandMembers(u32 command);
  // Stops and releases every member; the set instance has ended (state 2).
  void StopMembersAndRelease();
  // The value of each of the 16 user inserts (kinds 8 to 23): the user
  // insert instance of kind k + 8 receives values[k].
  void SetUserInputs(const f32 values[16]);
  // Queue mode (8): member indices to play after what plays now. Accepted
  // (1) while the instance plays in mode 8 and every index names a member.
  u32 b_QueueMembers(const u16* indices, u32 count);

  // Index of the first weight above the running sum of a draw in
  // [first, end); -1 when the weights add up to no more than 0.1 in
  // magnitude.
  static i32 i32_PickWeighted(const f32* weights, u32 first, u32 end);
  // Starts the member of an index (null beyond the count): its instance,
  // attached as a child, with the member's delay.
  SLib_instance* po_StartMember(u32 index);
  // The member instance of an index made on a file (null: the hole file),
  // attached, its start pending.
  SLib_instance* po_MakeMember(SLib_file* file, u32 index);
  // The limit check of a play; 0 refuses it.
  u32 b_CheckLimit();
  // Gives back the play serial and the counts (once per serial).
  void ReleaseLimit();
  // Frees the schedule nodes' free list and the group counts (library
  // shutdown).
  static void FreeShared();
  // Nodes on the shared free list (test view).
  static u32 u32_FreeNodes();
  // The group counts of limit mode 5 (one table for every set).
  static SLib_tt_GroupCounters& t_GroupCounters();

  SLib_set* po_Set() const;
  // The four modulated parameters of this frame (the levels of the four
  // effect sends, given to the members as their base sends): the set's
  // modulator i under the override i of the routing's category (null: none).
  // An override with bit 0 replaces the set's value and sets or clears the
  // send's own-level flag by its bit 1; otherwise the set's value plus the
  // override's; no set modulator gives -10000. A value with bit 2 is driven
  // by the distance to the microphones.
  void UpdateModulated(const SLib_tt_Category* category, SLib* library);
  // A modulator's level by the distance from the source point to each
  // microphone the instance hears, weighted by 1 / distance and the
  // microphone's gain and rounded; the level at distance 0 without any (or
  // when their weights add up to 0).
  i32 i32_DistanceLevel(const SLib_tt_Modulator& modulator, SLib* library) const;

  SLib_instance* mpo_Member = nullptr;
  std::vector<SLib_instance*> mapo_Members;  // members playing at once (mode 4)
  SLib_insert_instance* mapt_Inserts[SLib_kInsertsPerSet] = {};
  i32 mi32_Index = -1;
  u32 mu32_Counter = 0;
  std::vector<f32> maf32_Weights;
  std::vector<f32> maf32_StartWeights;
  u16 mu16_Serial = 0;
  u16 mu16_RegionCapacity = 0;
  SLib_tt_ScheduleNode* mpt_Schedule = nullptr;
  u32 mu32_ScheduleEnd = 0;
  u16 mu16_Section = SLib_kSectionNone;
  u16 mu16_ScheduledIndex = 0xFFFF;
  u32 mu32_ScheduledStart = 0;
  u32 mu32_ScheduledLength = 0;
  SLib_pfn_SourceOffset mpfn_SourceCallback = nullptr;
  void* mp_SourceData = nullptr;
  f32 mf32_QuietDeadline = 0.0f;
  i32 mi32_QuietThreshold = SLib_kQuietThreshold;
  // Queue mode: 0 idle, 1 members waiting, 2 and 3 playing them.
  u32 mu32_QueueState = 0;
  std::vector<u16> mau16_Queue;
  // The modulated parameters of this frame (-10000 without modulator); see
  // UpdateModulated.
  i32 mai32_Modulated[4] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence};
  // Limit mode 5: the group and parent this instance is counted in.
  u32 mb_GroupCounted = 0;
  u32 mu32_CountedGroup = 0;
  u32 mu32_CountedParent = 0;

 private:
  // Mode steps.
  void StartPick();
  void StartChainSequence();
  void StartChainRandom();
  void StepChain();
  void StopContinuation();
  i32 i32_ChainNext();
  i32 i32_PickIn(u32 first, u32 end, u32 refill);
  void UseUp(i32 index);
  u32 b_MemberEnded(SLib_instance* member);
  void ReplaceMember(i32 index);
  void PassParameters(SLib_instance* member, SLib* library);
  void UpdateVirtual(SLib* library);
  f32 f32_MemberDuration(u32 index) const;
  u32 b_Stopping() const { return mu32_PlayState == SLib_kPlayOther; }
  // Gapless and queue modes (slib_set_gapless.cpp).
  void StartGapless();
  void StepGapless();
  void StopGapless();
  void StartQueue();
  void StepQueue();
  void LookupScheduled();
  u32 b_VoiceMovedOn(u32* spent);
  void ClearSchedule();
  u32 u32_VoicePosition();
  void AddMember(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 index);
  void FillLoops(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 random);
  void FillIdle(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 times);
  void BuildTail(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts);
  void SetList(u32 list, std::vector<SLib_tt_Region>* regions, std::vector<u32>* starts);
  u32 u32_Unit() const;
  static void MemberReleased(SLib_instance* member, void* data);

  u32 mu32_InsertCount = 0;
  u32 mu32_VoiceList = 0;                 // the voice's region list when last looked at
  std::vector<u32> mau32_ListStarts[2];   // running start of each region of the lists
  u32 mu32_JustEnded = 0;
};

// Holes (kind 4): a silence of a given length. Plays while its remaining
// time lasts; each frame takes the library's frame time off it.
class SLib_hole_instance : public SLib_instance {
 public:
  void Play(u32 loop) override;
  void Stop() override;
  f32 f32_GetDuration() override { return mf32_Remaining > 0.0f ? mf32_Remaining : 0.0f; }
  void AccumulateFrame(SLib* library) override;
  u32 b_IsPlaying() override { return mu32_Active; }
  u32 u32_GetPlayState() override { return mu32_Active; }
  u32 b_Setup(SLib* library, SLib_file* file) override;

  f32 mf32_Remaining = 1.0f;
  u32 mu32_Active = 0;
};
