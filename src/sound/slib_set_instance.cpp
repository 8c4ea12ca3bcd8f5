// Sound set instances: the factory, preparation, play by mode, the chain
// modes, stop, the frame, parameter passing, virtualisation, duration and
// position. The gapless and queue modes are in slib_set_gapless.cpp, the
// limits in slib_set_limit.cpp.

#include "sound/slib_set_instance.h"

#include <algorithm>
#include <cmath>

#include "math/math_numeric_utils.h"
#include "platform/sys/random.h"
#include "sound/slib_file_set.h"
#include "sound/slib_insert_dsp.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_smp_instance.h"
#include "sound/slib_smx_instance.h"
#include "sound/slib_sound.h"

namespace {

// Creation flags of a member: keep, wait for the frame, no pause group.
constexpr u32 kMemberCreateFlags = SLib_kCreateKeep | SLib_kCreateDeferStart | SLib_kCreateIgnorePause;
// Instance flags a member takes from its set, and those it keeps.
constexpr u32 kPassedFlags = 0x089F9F81;
// The exact complement of kPassedFlags, so PassParameters takes each bit from one side only.
// Change the two together.
constexpr u32 kKeptFlags = 0xF760607E;
// The instance flag of each modulator (0 to 3).
constexpr u32 kModulatorFlag[4] = {0x40000, 0x20000, 0x10000, 0x8000};
// The priority word's "set" bit.
constexpr i32 kPrioritySetBit = 0x1000;

f32 f32_Draw() { return static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax); }

// Without data or a sample rate the duration is 0, which also avoids a division by zero.
f32 f32_WaveDuration(const SLib_wave_data* data) {
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  return static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(data->mu32_SamplesPerSecond);
}

// Starts a member's pending start now when no delay holds it.
void StartMemberNow(SLib_instance* member) {
  if (member == nullptr) return;
  // The command is set in either case. With a delay or a pause it stays pending instead of running
  // now.
  member->mu32_Command = SLib_kCmdStart;
  if (member->mf32_DelayedStart == 0.0f && !member->b_IsPaused()) member->RunCommand();
}

}  // namespace

// Draws anew on each call, so call it once for each start. A delay of 1.0 with spread 0.25 gives
// 0.75 to 1.25, and a negative result becomes 0.
f32 SLib_f32_MemberDelay(const SLib_set* set, u32 index) {
  if (set == nullptr || index >= set->mat_Params.size()) return 0.0f;
  const SLib_tt_MemberParams& p = set->mat_Params[index];
  const f32 delay = p.f32_Delay + (-p.f32_DelaySpread + 2.0f * p.f32_DelaySpread * f32_Draw());
  return delay > 0.0f ? delay : 0.0f;
}

// ---- The factory.

SLib_instance* SLib_instance_po_Create(u32 fileType) {
  switch (fileType) {
    case SLib_kFileMemory: return new SLib_buffer_S;
    case SLib_kFileStream: return new SLib_stream_S;
    case SLib_kFileSet: return new SLib_set_instance;
    case SLib_kFileHole: return new SLib_hole_instance;
    case SLib_kFileSceneMix: return new SLib_smx_instance;
    case SLib_kFileMicrophone: return new SLib_mic_instance;
    case SLib_kFileSampleParams: return new SLib_smp_instance;
    default: return nullptr;
  }
}

// ---- Holes.

u32 SLib_hole_instance::b_Setup(SLib*, SLib_file*) { return 1; }

void SLib_hole_instance::Play(u32 loop) {
  SLib_instance::Play(loop);
  mu32_Active = 1;
}

void SLib_hole_instance::Stop() {
  SLib_instance::Stop();
  mu32_Active = 0;
}

void SLib_hole_instance::AccumulateFrame(SLib* library) {
  SLib_instance::AccumulateFrame(library);
  // Time is counted only while the hole is active, so parameters passed before its start use up
  // none of its length.
  if (!mu32_Active) return;
  // Without a library no time passes. The length itself was set by po_MakeMember.
  mf32_Remaining -= library != nullptr ? library->mf32_FrameTime : 0.0f;
  if (mf32_Remaining <= 0.0f) {
    mf32_Remaining = 0.0f;
    mu32_Active = 0;
    mu32_PlayState = SLib_kPlayStopped;
  }
}

// ---- Construction.

SLib_set_instance::SLib_set_instance() = default;

// The schedule nodes go back to the shared free list rather than being deleted; the insert
// instances belong to this object.
SLib_set_instance::~SLib_set_instance() {
  ReleaseLimit();
  ClearSchedule();
  for (SLib_insert_instance*& insert : mapt_Inserts) {
    delete insert;
    insert = nullptr;
  }
}

// Null when the file is missing or is not a set, so callers that can meet either must check.
SLib_set* SLib_set_instance::po_Set() const { return dynamic_cast<SLib_set*>(mpo_File); }

void SLib_set_instance::CopyFrom(const SLib_instance* other) {
  SLib_instance::CopyFrom(other);
  const auto* o = dynamic_cast<const SLib_set_instance*>(other);
  // The self check matters, because the loop below deletes this object's inserts before it reads
  // the other's.
  if (o == nullptr || o == this) return;
  for (u32 i = 0; i < SLib_kInsertsPerSet; ++i) {
    delete mapt_Inserts[i];
    mapt_Inserts[i] = nullptr;
    const SLib_insert_instance* insert = o->mapt_Inserts[i];
    if (insert == nullptr || insert->mpt_Definition == nullptr) continue;
    // Inserts are built anew from their definitions, so the running state of the other's inserts
    // is not carried over. An empty slot stays empty at the same index.
    mapt_Inserts[i] = SLib_insert_instance_pt_Create(insert->mpt_Definition->mu16_Type, insert->mpt_Definition);
  }
  mu32_InsertCount = o->mu32_InsertCount;
  std::copy(std::begin(o->mai32_Modulated), std::end(o->mai32_Modulated), mai32_Modulated);
  maf32_Weights = o->maf32_Weights;
  maf32_StartWeights = o->maf32_StartWeights;
}

void SLib_set_instance::GetSourceOffset(MTH_tt_Vector3* offset, u32 channel, u32 microphone) const {
  *offset = MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  if (mpfn_SourceCallback != nullptr) mpfn_SourceCallback(mp_SourceData, this, channel, microphone, offset);
}

// ---- Preparation.

u32 SLib_set_instance::b_Setup(SLib* library, SLib_file* file) {
  // Checks the file and prepares channels, weights and inserts. It fails if the file is not a set
  // or no member has data.
  SLib_set* set = dynamic_cast<SLib_set*>(file);
  if (set == nullptr) return 0;
  const SLib_wave_data* data = nullptr;
  // The first member with data sets the channel count and sample rate for the whole set;
  // StartGapless and AddMember later measure silence at that rate.
  for (SLib_file* member : set->mapo_Members)
    if (member != nullptr && (data = member->pt_GetData()) != nullptr) break;
  if (data == nullptr) return 0;
  mu32_Channels = data->mu16_Channels;
  mu32_Frequency = data->mu32_SamplesPerSecond;
  // The flag lives on the set, so the opening random pick is made once for the set and not for
  // each instance. A failed pick falls back to member 0.
  if (set->mu32_SetFlags & SLib_kSetNotPlayedYet) {
    set->mu32_SetFlags &= ~SLib_kSetNotPlayedYet;
    if (set->mu32_PlayMode == 1 && !set->maf32_Weights.empty()) {
      const i32 pick = i32_PickWeighted(set->maf32_Weights.data(), 0, static_cast<u32>(set->maf32_Weights.size()));
      set->mu32_Cursor = pick < 0 ? 0 : static_cast<u32>(pick);
    }
  }
  // The weight arrays of the modes that pick by weight.
  if (set->mu32_PlayMode == 3 || set->mu32_PlayMode == 6) {
    maf32_Weights.resize(set->mu32_MemberCount);
    for (u32 i = 0; i < set->mu32_MemberCount; ++i)
      maf32_Weights[i] = i < set->maf32_Weights.size() ? set->maf32_Weights[i] : set->mat_Params[i].f32_Weight;
    // A second copy, in which LookupScheduled zeroes the members already reached without touching
    // the weights used for picking.
    maf32_StartWeights = maf32_Weights;
  }
  if (set->mu32_SetFlags & SLib_kSetReleaseWhenDone)
    mu32_Flags &= ~SLib_kInstReleaseWhenFinished;
  else
    mu32_Flags |= SLib_kInstReleaseWhenFinished;
  mu32_InsertCount = 0;
  for (u32 i = 0; i < SLib_kInsertsPerSet; ++i) {
    const SLib_insert* def = set->mapt_Inserts[i].get();
    if (def == nullptr) continue;
    // Packs the inserts without gaps: definitions in slots 0 and 2 land in 0 and 1, so RunChain
    // can go by the count alone.
    mapt_Inserts[mu32_InsertCount++] = SLib_insert_instance_pt_Create(def->mu16_Type, def);
  }
  if (mu32_Channels > 1) SetChannelCount(mu32_Channels);
  SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertPrepared, this, library);
  return 1;
}

// ---- Weighted picks and members.

i32 SLib_set_instance::i32_PickWeighted(const f32* weights, u32 first, u32 end) {
  // Walks the running sum until it passes the draw. With weights 50, 30 and 20 and a draw of 60,
  // the sums are 50 and then 80, so index 1 is picked.
  if (weights == nullptr || first >= end) return -1;
  f32 sum = 0.0f;
  for (u32 i = first; i < end; ++i) sum += weights[i];
  // A sum this close to 0 means that the weights are used up; callers take -1 as the sign to
  // refill or to end.
  if (std::fabs(sum) <= 0.1f) return -1;
  const f32 r = f32_Draw() * sum;
  f32 running = 0.0f;
  for (u32 i = first; i < end; ++i) {
    running += weights[i];
    // The strict comparison keeps a leading member of weight 0 from being picked on a draw of 0.
    if (running > r) return static_cast<i32>(i);
  }
  // Reached when the draw equals the whole sum or rounding keeps the running sum from passing it.
  return static_cast<i32>(end - 1);
}

// The end callback given to each member. It clears the set's pointers to a member that goes away
// by itself; code here that releases a member clears the callback or the pointer first.
void SLib_set_instance::MemberReleased(SLib_instance* member, void* data) {
  auto* set = static_cast<SLib_set_instance*>(data);
  if (set->mpo_Member == member) set->mpo_Member = nullptr;
  for (SLib_instance*& place : set->mapo_Members)
    if (place == member) place = nullptr;
}

SLib_instance* SLib_set_instance::po_MakeMember(SLib_file* file, u32 index) {
  SLib_set* set = po_Set();
  if (set == nullptr || mpo_Lib == nullptr || index >= set->mu32_MemberCount || index >= set->mat_Params.size())
    return nullptr;
  const SLib_tt_MemberParams& p = set->mat_Params[index];
  // A member without a file is played by a hole instance, which counts down the configured length
  // instead of sounding.
  if (file == nullptr) file = SLib_gpo_HoleFile;
  if (file == nullptr) return nullptr;
  u32 flags = kMemberCreateFlags;
  if (p.u32_Flags & 0x1) flags |= SLib_kCreateRandomStart;
  if (p.u32_Flags & 0x2) flags |= SLib_kCreateLoop;
  // The member is created with its start deferred, so the caller can pass parameters before
  // anything is heard.
  SLib_instance* member = mpo_Lib->po_CreateInstance(file, flags, &MemberReleased, this, nullptr);
  if (member == nullptr) return nullptr;
  if (auto* hole = dynamic_cast<SLib_hole_instance*>(member)) hole->mf32_Remaining = p.f32_Length;
  AttachChild(member);
  return member;
}

SLib_instance* SLib_set_instance::po_StartMember(u32 index) {
  SLib_set* set = po_Set();
  if (set == nullptr || index >= set->mu32_MemberCount) return nullptr;
  // Despite its name this only makes the member and sets its delay; Play and ReplaceMember start
  // it through StartMemberNow.
  SLib_instance* member = po_MakeMember(index < set->mapo_Members.size() ? set->mapo_Members[index] : nullptr, index);
  if (member != nullptr) member->SetStartDelay(SLib_f32_MemberDelay(set, index));
  return member;
}

// Does nothing unless the set has one of the two flags, so without them a member can be picked
// again at once. A negative index, from a failed pick, is ignored.
void SLib_set_instance::UseUp(i32 index) {
  const SLib_set* set = po_Set();
  if (index < 0 || set == nullptr || !(set->mu32_SetFlags & (SLib_kSetNoRepeat | SLib_kSetUseUpWeights))) return;
  if (static_cast<u32>(index) < maf32_Weights.size()) maf32_Weights[index] = 0.0f;
}

// A pick in [first, end) over the instance's weights; with refill, a failed
// pick takes the set's weights again (the member just played kept at 0 when
// the range has more than one member) and picks once more.
i32 SLib_set_instance::i32_PickIn(u32 first, u32 end, u32 refill) {
  const SLib_set* set = po_Set();
  // The instance weights are sized in b_Setup only for modes 3 and 6; a range beyond them gives
  // -1.
  if (set == nullptr || first >= end || end > maf32_Weights.size()) return -1;
  i32 pick = i32_PickWeighted(maf32_Weights.data(), first, end);
  if (pick < 0 && refill) {
    for (u32 i = first; i < end; ++i)
      maf32_Weights[i] = i < set->maf32_Weights.size() ? set->maf32_Weights[i] : set->mat_Params[i].f32_Weight;
    // With the range 2 to 4 and member 3 just played, 3 goes back to 0 after the refill, so it
    // cannot follow itself. In a range of one member that would leave nothing to pick.
    if (end - first > 1 && mi32_Index >= static_cast<i32>(first) && mi32_Index < static_cast<i32>(end)) UseUp(mi32_Index);
    pick = i32_PickWeighted(maf32_Weights.data(), first, end);
  }
  UseUp(pick);
  return pick;
}

// ---- Play.

void SLib_set_instance::Play(u32 loop) {
  SLib_set* set = po_Set();
  if (set == nullptr || set->mu32_MemberCount == 0) return;
  // Members and schedule from an earlier play go first, even if the limit then refuses this one.
  StopChildren();
  // Checked before the base Play, so a refused play does not enter the playing state.
  if (set->mu16_MaxInstances != 0 && !b_CheckLimit()) return;
  SLib_instance::Play(loop);
  mi32_VolumeOffset = set->mi32_BaseVolume + MTH_i32_RandRange(set->mi32_RandomMin, set->mi32_RandomMax + 1);
  for (u32 i = 0; i < SLib_kSetModulators; ++i) {
    const SLib_tt_Modulator* modulator = set->mapt_Modulators[i].get();
    if (modulator == nullptr) continue;
    // Silence until UpdateModulated works out the first level.
    mai32_Modulated[i] = SLib_kSilence;
    if (modulator->u32_Flags & SLib_kModSendOwn)
      mu32_Flags |= kModulatorFlag[i];
    else
      mu32_Flags &= ~kModulatorFlag[i];
  }
  mu32_Counter = 0;
  mu16_Section = SLib_kSectionNone;
  mu32_JustEnded = 0;
  mf32_QuietDeadline = 0.0f;
  const u32 mode = set->mu32_PlayMode;
  // An endless loop count makes the instance itself count as looping in the modes that have a loop
  // section.
  if ((mode == 2 || mode == 3 || mode == 5 || mode == 6) && set->mi32_LoopCount == -1) mu32_Loop = 1;
  switch (mode) {
    case 0:
      // The cursor is on the set, so successive plays, even by different instances, step through
      // the members: with three, 0 1 2 0.
      mi32_Index = static_cast<i32>(set->mu32_Cursor % set->mu32_MemberCount);
      mpo_Member = po_StartMember(static_cast<u32>(mi32_Index));
      set->mu32_Cursor = (static_cast<u32>(mi32_Index) + 1) % set->mu32_MemberCount;
      break;
    case 1:
      StartPick();
      break;
    case 2:
    case 3:
      StartGapless();
      break;
    case 4: {
      mapo_Members.assign(set->mu32_MemberCount, nullptr);
      for (u32 i = 0; i < set->mu32_MemberCount; ++i) {
        const f32 weight = i < set->maf32_Weights.size() ? set->maf32_Weights[i] : set->mat_Params[i].f32_Weight;
        // Each member is drawn on its own with its weight as a percentage, so several or none may
        // play. A weight of 100 always passes.
        if (f32_Draw() * 100.0f <= weight) mapo_Members[i] = po_StartMember(i);
      }
      break;
    }
    case 5:
      StartChainSequence();
      break;
    case 6:
      StartChainRandom();
      break;
    case 7:
      mi32_Index = 0;
      mpo_Member = po_StartMember(0);
      break;
    case 8:
      StartQueue();
      // StartQueue has already passed the parameters and started the voice, so this returns before
      // the common start below.
      SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertMemberStarted, this, mpo_Lib);
      return;
    default:
      break;
  }
  // Modes with a loop section repeat by their own order of members; looping a single member there
  // would keep the next from being reached.
  if (mu32_Loop && (mode == 0 || mode == 1 || mode == 4 || mode == 7)) {
    if (mpo_Member != nullptr) mpo_Member->mu32_Loop = 1;
    for (SLib_instance* member : mapo_Members)
      if (member != nullptr) member->mu32_Loop = 1;
  }
  SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertMemberStarted, this, mpo_Lib);
  if (mpo_Member != nullptr) {
    // Parameters come before the start, so the member begins with its volume, position and
    // priority in place.
    PassParameters(mpo_Member, mpo_Lib);
    StartMemberNow(mpo_Member);
  }
  for (SLib_instance* member : mapo_Members) {
    if (member == nullptr) continue;
    PassParameters(member, mpo_Lib);
    StartMemberNow(member);
  }
}

void SLib_set_instance::StartPick() {
  SLib_set* set = po_Set();
  const u32 count = set->mu32_MemberCount;
  // Plays the member chosen last time, then chooses the one for the next play. The weights changed
  // below are the set's own and so are shared by its instances.
  mi32_Index = static_cast<i32>(set->mu32_Cursor % count);
  mpo_Member = po_StartMember(static_cast<u32>(mi32_Index));
  // Without a weight for each member no new choice is made, and the cursor stays.
  if (set->maf32_Weights.size() < count) return;
  f32* weights = set->maf32_Weights.data();
  const u32 steer = set->mu32_SetFlags & (SLib_kSetNoRepeat | SLib_kSetUseUpWeights);
  const u32 cursor = static_cast<u32>(mi32_Index);
  const f32 kept = weights[cursor];
  if (steer) weights[cursor] = 0.0f;
  i32 pick = i32_PickWeighted(weights, 0, count);
  if (pick < 0) {
    for (u32 i = 0; i < count; ++i) weights[i] = set->mat_Params[i].f32_Weight;
    // The refill also restored the member now playing, so it is taken out again before the second
    // try.
    if (steer) weights[cursor] = 0.0f;
    pick = i32_PickWeighted(weights, 0, count);
  }
  // With no-repeat the member is barred from this one choice only. With weights 50 and 50 and
  // cursor 0, the choice sees 0 and 50, takes 1, and member 0 gets its 50 back. With use-up alone
  // it stays at 0 until the next refill.
  if (set->mu32_SetFlags & SLib_kSetNoRepeat) weights[cursor] = kept;
  if (pick >= 0) set->mu32_Cursor = static_cast<u32>(pick);
}

// ---- Chain modes.

void SLib_set_instance::StartChainSequence() {
  const SLib_set* set = po_Set();
  mi32_Index = 0;
  // Without a loop count the section stays none, and i32_ChainNext simply runs through the
  // members.
  if (set->mi32_LoopCount != 0) mu16_Section = set->mu32_LoopFirst > 0 ? SLib_kSectionIntro : SLib_kSectionLoop;
  mpo_Member = po_StartMember(0);
}

void SLib_set_instance::StartChainRandom() {
  const SLib_set* set = po_Set();
  const u32 count = set->mu32_MemberCount;
  for (u32 i = 0; i < maf32_Weights.size(); ++i)
    maf32_Weights[i] = i < set->maf32_Weights.size() ? set->maf32_Weights[i] : set->mat_Params[i].f32_Weight;
  i32 pick = -1;
  if (set->mi32_LoopCount != 0) {
    if (set->mu32_LoopFirst > 0) {
      mu16_Section = SLib_kSectionIntro;
      pick = i32_PickIn(0, std::min(set->mu32_LoopFirst, count), 0);
    } else {
      mu16_Section = SLib_kSectionLoop;
      pick = i32_PickIn(0, std::min(set->mu32_LoopLast + 1, count), 1);
    }
  } else {
    // The first member counts as played, because i32_ChainNext compares the counter with the
    // member count.
    mu32_Counter = 1;
    pick = i32_PickIn(0, count, 0);
  }
  mi32_Index = pick;
  mpo_Member = pick >= 0 ? po_StartMember(static_cast<u32>(pick)) : nullptr;
}

// The next member of a chain that goes on (not stopping); -1 ends it.
i32 SLib_set_instance::i32_ChainNext() {
  // Moves the section and the counter as it chooses, so call it just once for each member that has
  // ended.
  const SLib_set* set = po_Set();
  const i32 count = static_cast<i32>(set->mu32_MemberCount);
  const i32 first = static_cast<i32>(set->mu32_LoopFirst);
  const i32 last = std::min(static_cast<i32>(set->mu32_LoopLast), count - 1);
  const i32 loops = set->mi32_LoopCount;
  const i32 i = mi32_Index;
  if (set->mu32_PlayMode == 5) {
    i32 next = i + 1;
    if (loops == -1) {
      // With first 1 and last 3 the order is 0 1 2 3 1 2 3 and so on; members after the loop are
      // not reached.
      if (next > last) next = first;
      if (next >= first) mu16_Section = SLib_kSectionLoop;
    } else if (loops > 0) {
      if (mu16_Section == SLib_kSectionIntro) {
        if (next >= first) mu16_Section = SLib_kSectionLoop;
      } else if (mu16_Section == SLib_kSectionLoop) {
        if (next > last) {
          next = first;
          // Counts finished passes. With two loops the counter reads 1, 2 and then 3, so the
          // section plays three times before the outro, as in the gapless sequence.
          if (++mu32_Counter > static_cast<u32>(loops)) {
            next = last + 1;
            mu16_Section = SLib_kSectionOutro;
          }
        }
      }
    }
    return next < count ? next : -1;
  }
  // Chained random.
  const u32 loopEnd = static_cast<u32>(last + 1);
  switch (mu16_Section) {
    case SLib_kSectionNone:
      // The counter began at 1, so three members give two more picks and then the end.
      if (++mu32_Counter > set->mu32_MemberCount) return -1;
      return i32_PickIn(0, set->mu32_MemberCount, 0);
    case SLib_kSectionIntro:
      mu16_Section = SLib_kSectionLoop;
      return i32_PickIn(static_cast<u32>(first), loopEnd, 1);
    case SLib_kSectionLoop:
      // Here the loop count is the number of picks: with two loops the counter reaches 1 after the
      // first and 2 after the second, and the outro follows. An endless set skips the count.
      if (loops != -1 && ++mu32_Counter >= static_cast<u32>(loops)) {
        if (loopEnd >= set->mu32_MemberCount) return -1;
        mu16_Section = SLib_kSectionOutro;
        return i32_PickIn(loopEnd, set->mu32_MemberCount, 0);
      }
      return i32_PickIn(static_cast<u32>(first), loopEnd, 1);
    default:
      return -1;
  }
}

void SLib_set_instance::ReplaceMember(i32 index) {
  SLib_instance* old = mpo_Member;
  mpo_Member = nullptr;
  if (old != nullptr) {
    // The pointer is already cleared, so the callback has nothing left to do for this member.
    old->mpfn_EndCallback = nullptr;
    old->Release();
  }
  // A negative index leaves the set without a member, and FrameUpdate then stops it.
  if (index < 0) return;
  mi32_Index = index;
  mpo_Member = po_StartMember(static_cast<u32>(index));
  if (mpo_Member == nullptr) return;
  SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertMemberStarted, this, mpo_Lib);
  PassParameters(mpo_Member, mpo_Lib);
  StartMemberNow(mpo_Member);
}

void SLib_set_instance::StepChain() {
  // While stopping, the set's flags choose what follows instead of i32_ChainNext.
  if (b_Stopping()) {
    StopContinuation();
    return;
  }
  if (!b_MemberEnded(mpo_Member)) return;
  const i32 next = i32_ChainNext();
  // With no next member the ended one stays in place, and FrameUpdate finds it there, releases it
  // and stops the set.
  if (next >= 0) ReplaceMember(next);
}

// After a stop: the member finishes, then the flags choose what still plays.
void SLib_set_instance::StopContinuation() {
  // Runs in each frame while the set stops and chooses at most one member at a time. With five
  // members, first 2, last 3, all three continue flags and a stop on 0, it plays 1, 2, 3, 4 in
  // order.
  const SLib_set* set = po_Set();
  const u32 flags = set->mu32_SetFlags;
  if ((flags & SLib_kSetStopAtOnce) && mpo_Member != nullptr && mpo_Member->mu32_PlayState == SLib_kPlayPlaying)
    mpo_Member->Stop();
  // Nothing is chosen until the current member has ended.
  if (!b_MemberEnded(mpo_Member)) return;
  const u32 random = set->mu32_PlayMode == 6;
  const u32 count = set->mu32_MemberCount;
  const u32 first = set->mu32_LoopFirst;
  const u32 last = std::min(set->mu32_LoopLast, count - 1);
  const u32 hasOutro = last + 1 < count;
  const i32 i = mi32_Index;
  i32 chosen = -1;
  switch (mu16_Section) {
    case SLib_kSectionIntro:
      if ((flags & SLib_kSetStopNextIntro) && static_cast<u32>(i + 1) < first)
        chosen = random ? i32_PickIn(0, first, 0) : i + 1;
      if (chosen < 0 && (flags & SLib_kSetStopToLoop)) {
        chosen = random ? i32_PickIn(first, last + 1, 1) : static_cast<i32>(first);
        // The section changes with the choice, so the next call goes on from the loop case and
        // does not enter the loop again.
        mu16_Section = SLib_kSectionLoop;
        mu32_Counter = 0;
        // The loop section once, then the flags again.
        if (!random) mu32_Counter = 1;
      }
      break;
    case SLib_kSectionLoop:
      if ((flags & (SLib_kSetStopNextIntro | SLib_kSetStopToLoop)) && !random && static_cast<u32>(i + 1) <= last)
        chosen = i + 1;
      break;
    case SLib_kSectionOutro:
      if ((flags & (SLib_kSetStopNextIntro | SLib_kSetStopToOutro)) && !random && static_cast<u32>(i + 1) < count)
        chosen = i + 1;
      break;
    default:
      break;
  }
  // The outro is entered only when the section's own rule chose nothing.
  if (chosen < 0 && (flags & SLib_kSetStopToOutro) && hasOutro &&
      (mu16_Section == SLib_kSectionIntro || mu16_Section == SLib_kSectionLoop)) {
    chosen = random ? i32_PickIn(last + 1, count, 0) : static_cast<i32>(last + 1);
    mu16_Section = SLib_kSectionOutro;
  }
  if (chosen >= 0) ReplaceMember(chosen);
}

// A null member does not count as ended; callers treat an empty place separately.
u32 SLib_set_instance::b_MemberEnded(SLib_instance* member) {
  return member != nullptr && member->u32_GetState() == 0;
}

// ---- Stop.

void SLib_set_instance::Stop() {
  // Cleared before the state check, so that a start still waiting on its delay is dropped as well.
  mf32_DelayedStart = 0.0f;
  if (mu32_PlayState == SLib_kPlayOther || mu32_PlayState == SLib_kPlayStopped) return;
  const u32 wasPlaying = mu32_PlayState == SLib_kPlayPlaying;
  // Marks the set as stopping, not stopped. FrameUpdate sets the stopped state once the members
  // have ended, and a second Stop returns above.
  mu32_PlayState = SLib_kPlayOther;
  const SLib_set* set = po_Set();
  const u32 mode = set != nullptr ? set->mu32_PlayMode : 0;
  if (wasPlaying) {
    switch (mode) {
      case 2:
      case 3:
        StopGapless();
        break;
      case 5:
      case 6:
        // With stop-by-finishing the member plays out; in either case StepChain then chooses what
        // follows.
        if (mpo_Member != nullptr && !(set->mu32_SetFlags & SLib_kSetStopByFinishing)) mpo_Member->Stop();
        break;
      case 8:
        if (mpo_Member != nullptr) {
          // The queue mode has no tail: the voice, both region lists and the waiting members all
          // go.
          mpo_Member->Stop();
          mpo_Member->ClearRegions(0);
          mpo_Member->ClearRegions(1);
        }
        ClearSchedule();
        mu32_QueueState = 0;
        mau16_Queue.clear();
        break;
      default:
        CommandMembers(SLib_kCmdStop);
        break;
    }
  } else {
    // The set was not in its playing state, so there is no section to finish and the members just
    // get the command.
    CommandMembers(SLib_kCmdStop);
  }
  SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertStopAsked, this, mpo_Lib);
}

void SLib_set_instance::Seek(f32 seconds) {
  if (mpo_Member != nullptr) mpo_Member->Seek(seconds);
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->Seek(seconds);
}

void SLib_set_instance::CommandMembers(u32 command) {
  // A single member and the list of mode 4 are alternatives, so the list is used only without a
  // single member.
  if (mpo_Member != nullptr) {
    mpo_Member->SetCommand(command);
    return;
  }
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->SetCommand(command);
}

void SLib_set_instance::StopMembersAndRelease() {
  // Each pointer is emptied before the calls on the member, so nothing they trigger finds it
  // through this set.
  auto release = [](SLib_instance*& member) {
    if (member == nullptr) return;
    SLib_instance* gone = member;
    member = nullptr;
    gone->mpfn_EndCallback = nullptr;
    gone->Stop();
    gone->Release();
  };
  release(mpo_Member);
  for (SLib_instance*& member : mapo_Members) release(member);
  mapo_Members.clear();
  // Goes straight to stopped, without the stopping state and the tail it allows.
  mu32_PlayState = SLib_kPlayStopped;
}

void SLib_set_instance::DetachChild(SLib_instance* child) {
  if (child == nullptr) return;
  // Forgets the child here before the base class detaches it, so that no later frame passes
  // parameters to it.
  if (mpo_Member == child) mpo_Member = nullptr;
  for (SLib_instance*& member : mapo_Members)
    if (member == child) member = nullptr;
  SLib_instance::DetachChild(child);
}

void SLib_set_instance::StopChildren() {
  auto drop = [this](SLib_instance*& member) {
    if (member == nullptr) return;
    SLib_instance* gone = member;
    member = nullptr;
    // Detached before the release, while the child is still valid.
    DetachChild(gone);
    gone->Release();
  };
  drop(mpo_Member);
  for (SLib_instance*& member : mapo_Members) drop(member);
  mapo_Members.clear();
  ClearSchedule();
}

void SLib_set_instance::Release() {
  // A second release returns here, before the children and the limit are handled again.
  if (mu32_Command == SLib_kCmdRelease) return;
  StopChildren();
  ReleaseLimit();
  SLib_instance::Release();
}

// ---- The frame.

void SLib_set_instance::FrameUpdate(SLib* library) {
  // Kept so that the place in the limit is given back in the frame where the state becomes
  // stopped, not in each one after it.
  const u32 before = mu32_PlayState;
  SLib_instance::FrameUpdate(library);
  const SLib_set* set = po_Set();
  const u32 mode = set != nullptr ? set->mu32_PlayMode : 0;
  const u32 live = mu32_PlayState == SLib_kPlayPlaying || mu32_PlayState == SLib_kPlayOther;
  if (mpo_Member == nullptr) {
    if (mode == 4) {
      u32 active = 0;
      for (SLib_instance*& member : mapo_Members) {
        if (member == nullptr) continue;
        // Mode 4 lets its members go one by one; the set stays alive as long as one of them is
        // still active.
        if (b_MemberEnded(member)) {
          SLib_instance* gone = member;
          member = nullptr;
          gone->mpfn_EndCallback = nullptr;
          gone->Release();
        } else {
          ++active;
        }
      }
      if (active == 0 && live) mu32_PlayState = SLib_kPlayStopped;
    } else if (live) {
      // A play that made no member, or lost it, ends here.
      mu32_PlayState = SLib_kPlayStopped;
    }
  } else {
    // The steps come before the check for an ended member, because a chain may replace that member
    // with the next one and keep the set going.
    if (mode == 2 || mode == 3) StepGapless();
    if (mode == 5 || mode == 6) StepChain();
    if (mode == 8) StepQueue();
    if (b_MemberEnded(mpo_Member)) {
      SLib_instance* gone = mpo_Member;
      mpo_Member = nullptr;
      gone->mpfn_EndCallback = nullptr;
      gone->Release();
      mu32_PlayState = SLib_kPlayStopped;
    }
  }
  if (mu32_PlayState == SLib_kPlayStopped && before != SLib_kPlayStopped) ReleaseLimit();
}

void SLib_set_instance::AccumulateFrame(SLib* library) {
  // Order matters: the set's own values are worked out first, then the base accumulates them, and
  // only then do the members get the result.
  SLib_insert_RunChain(mapt_Inserts, mu32_InsertCount, SLib_kInsertFrame, this, library);
  const SLib_set* set = po_Set();
  if (set != nullptr && set->mf32_PrioritySpread != 0.0f) {
    // Quieter sets lose priority. A last volume of -2000 is a gain of 0.1; with spread 0.5 and
    // priority 100 that gives (-0.9 * 0.5 + 1) * 100 = 55.
    const f32 gain = std::pow(10.0f, static_cast<f32>(mi32_LastVolume) / 2000.0f);
    i32 priority = static_cast<i32>(
        std::lround(((gain - 1.0f) * set->mf32_PrioritySpread + 1.0f) * static_cast<f32>(set->mu16_Priority)));
    // The bit is added after the clamp and is part of the comparison below, so an unchanged
    // priority is not set again.
    priority = std::clamp(priority, 0, 256) | kPrioritySetBit;
    if (priority != mi16_Priority) SetPriority(static_cast<i16>(priority));
  }
  if (set != nullptr && mi32_Routing == 0) mi32_Routing = static_cast<i32>(set->mu32_EffectRouting);
  // The routing's category: its volume and one use.
  if (library != nullptr && library->mpo_Mix != nullptr && !(mu32_Flags & SLib_kInstAccumulated)) {
    // Skipped when the accumulated flag is set. PassParameters sets that flag on members, so a set
    // playing inside another does not add the category a second time.
    mi32_FrameVolume = SLib_i32_AddSaturated(mi32_FrameVolume, library->mpo_Mix->i32_GetEffectiveVolume(mi32_Routing));
    if (mi32_Routing >= 0) library->mpo_Mix->AddInstance(static_cast<u32>(mi32_Routing));
  }
  if (set != nullptr && !(mu32_Flags & SLib_kInstAccumulated)) {
    const SLib_mix* mix = library != nullptr ? library->mpo_Mix : nullptr;
    const SLib_tt_Category* category = nullptr;
    if (mix != nullptr && mi32_Routing >= 0 && mi32_Routing < static_cast<i32>(SLib_kCategories))
      category = mix->pt_GetCategory(static_cast<u32>(mi32_Routing));
    // Must run before the base call, as it fills the base sends for this frame.
    UpdateModulated(category, library);
  }
  SLib_instance::AccumulateFrame(library);
  UpdateVirtual(library);
  if (mpo_Member != nullptr) PassParameters(mpo_Member, library);
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) PassParameters(member, library);
}

void SLib_set_instance::UpdateModulated(const SLib_tt_Category* category, SLib* library) {
  const SLib_set* set = po_Set();
  if (set == nullptr) return;
  // For each send, a replacing override from the category wins outright and also decides the flag.
  // Otherwise the set's own modulator gives the level and a plain override is added to it; with
  // neither, the send is silent.
  for (u32 i = 0; i < SLib_kSetModulators; ++i) {
    const SLib_tt_Modulator* own = set->mapt_Modulators[i].get();
    const SLib_tt_Modulator* over = category != nullptr ? category->apt_Overrides[i].get() : nullptr;
    const auto level = [&](const SLib_tt_Modulator& m) {
      return (m.u32_Flags & SLib_kModSendByDistance) ? i32_DistanceLevel(m, library) : m.i32_GetLevel();
    };
    i32 value = SLib_kSilence;
    if (over != nullptr && (over->u32_Flags & SLib_kModSendReplace)) {
      value = level(*over);
      if (over->u32_Flags & SLib_kModSendOwn)
        mu32_Flags |= kModulatorFlag[i];
      else
        mu32_Flags &= ~kModulatorFlag[i];
    } else if (own != nullptr) {
      value = level(*own);
      if (over != nullptr) value = SLib_i32_AddSaturated(value, level(*over));
    }
    mai32_Modulated[i] = value;
    mai32_BaseSends[i] = value;
  }
}

i32 SLib_set_instance::i32_DistanceLevel(const SLib_tt_Modulator& modulator, SLib* library) const {
  SLib_mix* mix = library != nullptr ? library->mpo_Mix : nullptr;
  // The mean of the levels at each microphone's distance, by microphone weight: levels -600 and
  // -200 with weights 1 and 3 give -1200 / 4 = -300.
  f64 weighted = 0.0;
  f64 total = 0.0;
  u32 cursor = 0;
  while (const SLib_tt_MicrophoneSlot* slot = slib_dsp::pt_NextMicrophone(mix, this, &cursor)) {
    const f32 d = slib_dsp::Len(slib_dsp::Sub(slib_dsp::t_SourcePoint(this, slot), slot->t_PublishedPosition));
    const f32 weight = slib_dsp::f32_DistanceWeight(slot, d);
    weighted += static_cast<f64>(weight) * modulator.i32_GetLevelAt(d);
    total += weight;
  }
  // With no microphone that counts, the level at distance 0 is used, which also avoids dividing by
  // 0.
  if (total <= 0.0) return modulator.i32_GetLevelAt(0.0f);
  return SLib_i32_RoundHalfUp(weighted / total);
}

void SLib_set_instance::PassParameters(SLib_instance* member, SLib* library) {
  const SLib_set* set = po_Set();
  // Members get the plain priority, without the set bit and at most 256.
  i32 priority = mi16_Priority & ~kPrioritySetBit;
  if (priority > 256) priority = 256;
  // The pending value is compared too, so a change already asked for is not requested again in
  // each frame.
  if (priority != member->mi16_Priority && priority != member->mi16_PendingPriority)
    member->SetPriority(static_cast<i16>(priority));
  i32 memberVolume = 0;
  if (set != nullptr) {
    const u32 mode = set->mu32_PlayMode;
    // In the gapless and queue modes one voice plays all members, so the schedule tells which one
    // is heard; mi32_Index may be elsewhere.
    const i32 index = mode == 2 || mode == 3 || mode == 8
                          ? (mu16_ScheduledIndex == 0xFFFF ? -1 : static_cast<i32>(mu16_ScheduledIndex))
                          : mi32_Index;
    // Member volumes are scaled by 100 to match the offset they are added to: -6.0 becomes -600.
    if (mode != 4 && index >= 0 && static_cast<u32>(index) < set->mat_Params.size())
      memberVolume = static_cast<i32>(std::lround(set->mat_Params[index].f32_Volume * 100.0f));
    if (mode == 4)
      for (u32 i = 0; i < mapo_Members.size() && i < set->mat_Params.size(); ++i)
        if (mapo_Members[i] == member) memberVolume = static_cast<i32>(std::lround(set->mat_Params[i].f32_Volume * 100.0f));
  }
  member->mi32_VolumeOffset = mi32_VolumeOffset + memberVolume;
  member->mi32_FrameVolume = mi32_FrameVolume;
  member->mi32_LastVolume = mi32_LastVolume;
  member->mu32_FrameLowPass = mu32_FrameLowPass;
  std::copy(std::begin(mai32_FrameExtra), std::end(mai32_FrameExtra), member->mai32_FrameExtra);
  std::copy(std::begin(mai32_FrameSends), std::end(mai32_FrameSends), member->mai32_FrameSends);
  std::copy(std::begin(mai32_BaseExtra), std::end(mai32_BaseExtra), member->mai32_BaseExtra);
  std::copy(std::begin(mai32_BaseSends), std::end(mai32_BaseSends), member->mai32_BaseSends);
  member->mf32_FramePitch = mf32_FramePitch;
  member->mf32_BasePitch = mf32_BasePitch;
  member->mf32_FramePanX = mf32_FramePanX;
  member->mf32_FramePanXWeight = mf32_FramePanXWeight;
  member->mf32_FramePanY = mf32_FramePanY;
  member->mf32_FramePanYWeight = mf32_FramePanYWeight;
  member->mf32_BasePanX = mf32_BasePanX;
  member->mf32_BasePanY = mf32_BasePanY;
  member->mt_Position = mt_Position;
  member->mt_Matrix = mt_Matrix;
  member->mt_Velocity = mt_Velocity;
  std::copy(std::begin(maf32_Parameters), std::end(maf32_Parameters), member->maf32_Parameters);
  // A set without channel entries leaves the member's own in place.
  if (!mat_Channels.empty()) member->mat_Channels = mat_Channels;
  member->mi32_Routing = mi32_Routing;
  const u32 virtualNow = mu32_Flags & SLib_kInstVirtual;
  // The change goes through SetVirtual so that the member can act on it; that has to happen before
  // its flag word is rewritten below.
  if ((member->mu32_Flags & SLib_kInstVirtual) != virtualNow) member->SetVirtual(virtualNow ? 1 : 0);
  member->mu32_Flags = (mu32_Flags & kPassedFlags) | (member->mu32_Flags & kKeptFlags) | SLib_kInstAccumulated;
  // The member's frame is driven from here, after its values have been copied, so it works on this
  // frame's data.
  if (library != nullptr) member->AccumulateFrame(library);
}

// ---- Virtual state.

void SLib_set_instance::UpdateVirtual(SLib* library) {
  if (library == nullptr || !(library->mu32_ProjectOptions & SLib_kOptionVirtualSets)) return;
  const i32 volume = mi32_FrameVolume + mi32_VolumeOffset;
  // One loud enough frame ends the virtual state at once and clears the deadline, so only unbroken
  // quiet counts.
  if (volume >= mi32_QuietThreshold) {
    mf32_QuietDeadline = 0.0f;
    SetVirtual(0);
    return;
  }
  const f32 now = SLib_f32_EngineSeconds();
  // 0 means that no deadline is running. The first quiet frame sets it, and the set goes virtual
  // in a later frame once it has passed.
  if (mf32_QuietDeadline == 0.0f) {
    mf32_QuietDeadline = now + SLib_kQuietSeconds;
  } else if (now > mf32_QuietDeadline) {
    SetVirtual(1);
  }
}

void SLib_set_instance::SetVirtual(u32 on) {
  if (mpo_Lib == nullptr || !(mpo_Lib->mu32_ProjectOptions & SLib_kOptionVirtualSets)) return;
  // No change means no calls, so members are told only when the state flips.
  if (((mu32_Flags & SLib_kInstVirtual) != 0) == (on != 0)) return;
  if (mpo_Member != nullptr) mpo_Member->SetVirtual(on);
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->SetVirtual(on);
  if (on)
    mu32_Flags |= SLib_kInstVirtual;
  else
    mu32_Flags &= ~SLib_kInstVirtual;
}

// ---- Queries.

u32 SLib_set_instance::u32_GetPlayState() {
  // A pause outranks a pending start, which outranks the member's own state: 4 is paused, and 1 is
  // also given while a delay or start command is waiting.
  auto answer = [](SLib_instance* member) -> u32 {
    if (member->b_IsPaused()) return 4;
    if (member->mf32_DelayedStart != 0.0f || member->mu32_Command == SLib_kCmdStart) return 1;
    return member->u32_GetPlayState();
  };
  u32 state = 0;
  if (mpo_Member != nullptr) {
    state = answer(mpo_Member);
  } else {
    for (SLib_instance* member : mapo_Members) {
      if (member == nullptr) continue;
      state = answer(member);
      if (state != 0) break;
    }
  }
  const SLib_set* set = po_Set();
  // Between two members of a chain nothing may be sounding, yet the set still counts as playing.
  if (set != nullptr && (set->mu32_PlayMode == 5 || set->mu32_PlayMode == 6) &&
      (mu32_PlayState == SLib_kPlayPlaying || mu32_PlayState == SLib_kPlayOther))
    state |= 1;
  return state;
}

u32 SLib_set_instance::b_IsPlaying() { return u32_GetPlayState() != 0; }

void SLib_set_instance::PauseVoices() {
  // Members are created to ignore pause groups, so the set has to hand its own pause on to them.
  if (mpo_Member != nullptr) mpo_Member->Pause(mu32_PauseGroups | 0xFF);
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->Pause(mu32_PauseGroups | 0xFF);
}

void SLib_set_instance::ResumeVoices() {
  if (mpo_Member != nullptr) mpo_Member->Resume(0xFF);
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->Resume(0xFF);
}

SLib_wave_data* SLib_set_instance::pt_GetSampleData() {
  if (mpo_Member != nullptr) return mpo_Member->pt_GetSampleData();
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) return member->pt_GetSampleData();
  return nullptr;
}

f32 SLib_set_instance::f32_MemberDuration(u32 index) const {
  const SLib_set* set = po_Set();
  if (set == nullptr || index >= set->mat_Params.size()) return 0.0f;
  const SLib_file* file = index < set->mapo_Members.size() ? set->mapo_Members[index] : nullptr;
  // A member without a file lasts its configured length. Start delays are not part of these
  // durations.
  if (file == nullptr) return set->mat_Params[index].f32_Length;
  return f32_WaveDuration(const_cast<SLib_file*>(file)->pt_GetData());
}

f32 SLib_set_instance::f32_GetDuration() {
  const SLib_set* set = po_Set();
  if (set == nullptr) return 0.0f;
  const u32 mode = set->mu32_PlayMode;
  const u32 count = set->mu32_MemberCount;
  if (mode == 0 || mode == 1 || mode == 7) {
    if (mpo_Member != nullptr) return mpo_Member->f32_GetDuration();
    // Before the first play there is no index, so the set's cursor tells which member would come
    // next.
    const u32 index = mi32_Index == -1 ? set->mu32_Cursor : static_cast<u32>(mi32_Index);
    return f32_MemberDuration(index);
  }
  if (mode == 4) {
    f32 longest = 0.0f;
    for (SLib_instance* member : mapo_Members) {
      if (member == nullptr) continue;
      const f32 d = member->f32_GetDuration();
      // A negative duration means endless, and one such member makes the whole set endless.
      if (d < 0.0f) return -1.0f;
      longest = std::max(longest, d);
    }
    return longest;
  }
  if (set->mi32_LoopCount == -1) return -1.0f;
  f32 total = 0.0f;
  if (set->mi32_LoopCount == 0) {
    for (u32 i = 0; i < count; ++i) total += f32_MemberDuration(i);
    return total;
  }
  const u32 first = std::min(set->mu32_LoopFirst, count);
  const u32 last = std::min(set->mu32_LoopLast, count - 1);
  // The sequence modes play the loop section once more than the loop count, the random modes do
  // not. Five members of 1 s, first 1, last 3 and two loops in sequence give 1 + 3 * 3 + 1 = 11 s.
  const f32 times = static_cast<f32>(set->mi32_LoopCount) + (mode == 3 || mode == 6 ? 0.0f : 1.0f);
  for (u32 i = 0; i < first; ++i) total += f32_MemberDuration(i);
  for (u32 i = first; i <= last; ++i) total += f32_MemberDuration(i) * times;
  for (u32 i = last + 1; i < count; ++i) total += f32_MemberDuration(i);
  return total;
}

u32 SLib_set_instance::u32_GetPosition(u32 raw) {
  const SLib_set* set = po_Set();
  const u32 mode = set != nullptr ? set->mu32_PlayMode : 0;
  if (mode == 4) {
    // The first member still present answers for all of them.
    for (SLib_instance* member : mapo_Members)
      if (member != nullptr) return member->u32_GetPosition(raw);
    return 0;
  }
  if (mpo_Member == nullptr) return 0;
  const u32 position = mpo_Member->u32_GetPosition(raw);
  if (mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 8 || raw) return position;
  const SLib_wave_data* data = mpo_Member->pt_GetSampleData();
  // Folds the position of a looping member back into its data: 100000 in 48000 samples gives 4000.
  // The value 0xFFFFFFFF is no position and passes through unchanged.
  if (mpo_Member->mu32_Loop && data != nullptr && data->mu32_SampleCount != 0 && position != 0xFFFFFFFFu)
    return position % data->mu32_SampleCount;
  return position;
}

// ---- User inserts.

void SLib_set_instance::SetUserInputs(const f32 values[16]) {
  for (u32 i = 0; i < mu32_InsertCount; ++i) {
    SLib_insert_instance* insert = mapt_Inserts[i];
    if (insert == nullptr || insert->mpt_Definition == nullptr) continue;
    const u32 type = insert->mpt_Definition->mu16_Type;
    // Other insert types take no user input.
    if (type < SLib_kInsertUserFirst || type > SLib_kInsertUserLast) continue;
    // The type picks the value: the first user type reads values[0], the next one values[1].
    static_cast<SLib_insert_instance_user*>(insert)->Trigger(&values[type - SLib_kInsertUserFirst]);
  }
}
