// Gapless set modes (2 sequence, 3 random) and the queue mode (8): one voice
// driven through its two region lists, the schedule of the members queued on
// it, and the schedule nodes' shared free list.
//
// Positions and lengths are bytes per channel of 16-bit samples from the
// voice's start: a member's silence (its delay) and data follow each other
// in the order the lists play.

#include <algorithm>
#include <cmath>

#include "sound/slib_file_groups.h"
#include "sound/slib_file_set.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"

namespace {

// The least span of a region list (bytes per channel): twice the largest
// ring a voice reads ahead into, so that the voice cannot pass a list and
// come back to it between two frames (the spent list would play again
// before it was refilled).
constexpr u32 kMinListBytes = 2 * 96040;

// Nothing here locks this list, so whatever takes nodes or gives them back has to run on one
// thread.
SLib_tt_ScheduleNode* gpt_FreeNodes = nullptr;
u32 gu32_FreeNodes = 0;

// Reuses a spent node before allocating. The head moves on first, because the reset wipes the
// node's own link.
SLib_tt_ScheduleNode* pt_TakeNode() {
  SLib_tt_ScheduleNode* node = gpt_FreeNodes;
  if (node == nullptr) return new SLib_tt_ScheduleNode;
  gpt_FreeNodes = node->pt_Next;
  --gu32_FreeNodes;
  *node = SLib_tt_ScheduleNode{};
  return node;
}

// Takes a whole chain, so a caller returning a single node must cut its link first. The next
// pointer is read before the node is relinked; a null chain does nothing.
void GiveBack(SLib_tt_ScheduleNode* node) {
  while (node != nullptr) {
    SLib_tt_ScheduleNode* next = node->pt_Next;
    node->pt_Next = gpt_FreeNodes;
    gpt_FreeNodes = node;
    ++gu32_FreeNodes;
    node = next;
  }
}

// Rounds to whole samples before doubling, so the result stays even: 0.5 s at 48000 gives 24000
// samples, 48000 bytes. A unit above 1 rounds down to its multiple.
u32 u32_SampleBytes(f32 seconds, u32 rate, u32 unit) {
  const u32 bytes = static_cast<u32>(std::lround(static_cast<f64>(seconds) * rate)) * 2;
  return unit > 1 ? bytes / unit * unit : bytes;
}

// An explicit length wins, and silence has no other. A file region with 0 bytes stands for the
// whole file, so its length comes from the sample count, or is 0 without data.
u32 u32_RegionBytes(const SLib_tt_Region& region) {
  if (region.po_File == nullptr || region.u32_Bytes != 0) return region.u32_Bytes;
  const SLib_wave_data* data = region.po_File->pt_GetData();
  return data != nullptr ? data->mu32_SampleCount * 2 : 0;
}

// LoopLast belongs to the loop. With first 1 and last 3 of five members, 0 is intro, 1 to 3 are
// loop and 4 is outro.
u16 u16_SectionOf(const SLib_set* set, u32 index) {
  if (set->mi32_LoopCount == 0) return SLib_kSectionNone;
  if (index < set->mu32_LoopFirst) return SLib_kSectionIntro;
  if (index > set->mu32_LoopLast) return SLib_kSectionOutro;
  return SLib_kSectionLoop;
}

}  // namespace

// Only nodes on the free list are deleted. Nodes still in an instance's schedule join the list
// again when that instance clears it.
void SLib_set_instance::FreeShared() {
  while (gpt_FreeNodes != nullptr) {
    SLib_tt_ScheduleNode* next = gpt_FreeNodes->pt_Next;
    delete gpt_FreeNodes;
    gpt_FreeNodes = next;
  }
  gu32_FreeNodes = 0;
  t_GroupCounters().mt_ByGroup.clear();
  t_GroupCounters().mt_ByParent.clear();
}

u32 SLib_set_instance::u32_FreeNodes() { return gu32_FreeNodes; }

void SLib_set_instance::ClearSchedule() {
  GiveBack(mpt_Schedule);
  mpt_Schedule = nullptr;
}

// 16-bit samples: one unit is two bytes.
u32 SLib_set_instance::u32_Unit() const { return 2; }

// Asks for the raw position, and reads the 0xFFFFFFFF answer as the start, so that it is not
// doubled into a huge byte offset.
u32 SLib_set_instance::u32_VoicePosition() {
  if (mpo_Member == nullptr) return 0;
  const u32 samples = mpo_Member->u32_GetPosition(1);
  return samples == 0xFFFFFFFFu ? 0 : samples * 2;
}

// Appends a member as an optional silence region plus its data, one start for each region. With
// the end at 1000, a delay of 400 bytes and 2000 bytes of data, the starts are 1000 and 1400, the
// node covers 1400 to 3400 and the end becomes 3400.
void SLib_set_instance::AddMember(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 index) {
  const SLib_set* set = po_Set();
  if (set == nullptr || index >= set->mu32_MemberCount || index >= set->mat_Params.size()) return;
  const u32 rate = mu32_Frequency;
  const f32 delay = SLib_f32_MemberDelay(set, index);
  if (delay != 0.0f) {
    const u32 bytes = u32_SampleBytes(delay, rate, u32_Unit());
    if (bytes != 0) {
      list->push_back({nullptr, bytes});
      starts->push_back(mu32_ScheduleEnd);
      mu32_ScheduleEnd += bytes;
    }
  }
  SLib_file* file = index < set->mapo_Members.size() ? set->mapo_Members[index] : nullptr;
  SLib_tt_Region region{file, 0};
  // A member without a file is silence of its configured length; a file region keeps 0, which
  // means its whole data.
  if (file == nullptr) region.u32_Bytes = u32_SampleBytes(set->mat_Params[index].f32_Length, rate, u32_Unit());
  const u32 length = u32_RegionBytes(region);
  list->push_back(region);
  starts->push_back(mu32_ScheduleEnd);
  SLib_tt_ScheduleNode* node = pt_TakeNode();
  node->u32_Start = mu32_ScheduleEnd;
  node->u32_Length = length;
  node->u16_Index = static_cast<u16>(index);
  // New nodes go in front, so the schedule runs from the latest start to the earliest.
  // LookupScheduled and the cut in StopGapless depend on that order.
  node->pt_Next = mpt_Schedule;
  mpt_Schedule = node;
  mu32_ScheduleEnd += length;
}

// The loop section (sequence) or loop-section picks (random) until the list
// holds the region capacity and spans the least list length.
void SLib_set_instance::FillLoops(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 random) {
  const SLib_set* set = po_Set();
  const u32 first = set->mu32_LoopFirst;
  const u32 last = std::min(set->mu32_LoopLast, set->mu32_MemberCount - 1);
  // An empty loop section would add nothing in sequence mode, and the loop below could then never
  // reach the capacity.
  if (first > last) return;
  const u32 capacity = std::max<u32>(mu16_RegionCapacity, 1);
  if (random) {
    // The weights come back after each refill, but for the member just played.
    for (u32 i = 0; i < maf32_Weights.size(); ++i)
      if (static_cast<i32>(i) != mi32_Index)
        maf32_Weights[i] = i < set->maf32_Weights.size() ? set->maf32_Weights[i] : set->mat_Params[i].f32_Weight;
  }
  // The span counts from the list's first region, including what the caller has already put in.
  const u32 begin = starts->empty() ? mu32_ScheduleEnd : starts->front();
  // Both limits must be met. With a one-member section of 5000 bytes and capacity 20, twenty
  // regions span only 100000 bytes, so filling goes on to 39 regions, 195000 bytes.
  while (list->size() < capacity || mu32_ScheduleEnd - begin < kMinListBytes) {
    const u32 before = mu32_ScheduleEnd;
    if (!random) {
      for (u32 i = first; i <= last; ++i) AddMember(list, starts, i);
    } else {
      const i32 pick = i32_PickIn(first, last + 1, 1);
      if (pick < 0) break;
      // i32_PickIn reads this index when it refills the weights, to hold back the member just
      // picked.
      mi32_Index = pick;
      AddMember(list, starts, static_cast<u32>(pick));
    }
    // Members without length never fill the span: the capacity ends it.
    if (mu32_ScheduleEnd == before && list->size() >= capacity) break;
  }
}

// Closes the list and hands it to the voice. The starts are kept in step with the regions, so that
// StopGapless can turn the voice's read entry into a position.
void SLib_set_instance::SetList(u32 list, std::vector<SLib_tt_Region>* regions, std::vector<u32>* starts) {
  regions->push_back({nullptr, 0});  // the list's end
  starts->push_back(mu32_ScheduleEnd);
  mpo_Member->b_SetRegions(list, static_cast<u32>(regions->size()), regions->data());
  mau32_ListStarts[list] = *starts;
}

// Lays out what the voice will play, but does not start it: Play passes the parameters first and
// then starts the member.
void SLib_set_instance::StartGapless() {
  SLib_set* set = po_Set();
  const u32 count = set->mu32_MemberCount;
  const u32 random = set->mu32_PlayMode == 3;
  const i32 loops = set->mi32_LoopCount;
  const u32 first = std::min(set->mu32_LoopFirst, count);
  const u32 last = std::min(set->mu32_LoopLast, count - 1);
  // At least 20 regions, otherwise twice the member count: 10 members give 20, 12 give 24.
  mu16_RegionCapacity = static_cast<u16>(count > 10 ? 2 * count : 20);
  ClearSchedule();
  mu32_ScheduleEnd = 0;
  // 0xFFFF means that no member has been reached yet; PassParameters then adds no member volume.
  mu16_ScheduledIndex = 0xFFFF;
  // The voice plays the data of the first member that has some.
  SLib_file* voiceFile = nullptr;
  for (SLib_file* member : set->mapo_Members)
    if (member != nullptr && member->pt_GetData() != nullptr) {
      voiceFile = member;
      break;
    }
  if (voiceFile == nullptr) return;
  i32 start = 0;
  if (random) {
    if (loops != 0 && first > 0)
      start = i32_PickIn(0, first, 0);
    else if (loops != 0)
      start = i32_PickIn(first, last + 1, 1);
    else
      start = i32_PickIn(0, count, 0);
    if (start < 0) return;
  }
  // The start index only supplies the creation flags here. Its delay is not set on the voice,
  // since AddMember writes it as silence.
  mpo_Member = po_MakeMember(voiceFile, static_cast<u32>(start));
  if (mpo_Member == nullptr) return;
  mi32_Index = start;
  std::vector<SLib_tt_Region> list;
  std::vector<u32> starts;
  AddMember(&list, &starts, static_cast<u32>(start));
  if (!random) {
    const u32 upTo = loops == 0 ? count : last + 1;
    for (u32 i = 1; i < upTo; ++i) AddMember(&list, &starts, i);
    // The passes come on top of the one laid out above: five members, first 1, last 3 and two
    // loops give 0 1 2 3, 1 2 3, 1 2 3, 4.
    for (i32 pass = 0; loops > 0 && pass < loops; ++pass)
      for (u32 i = first; i <= last; ++i) AddMember(&list, &starts, i);
    if (loops > 0)
      for (u32 i = last + 1; i < count; ++i) AddMember(&list, &starts, i);
  } else if (loops == 0) {
    for (u32 n = 1; n < count; ++n) {
      const i32 pick = i32_PickIn(0, count, 1);
      if (pick < 0) break;
      mi32_Index = pick;
      AddMember(&list, &starts, static_cast<u32>(pick));
    }
  } else if (loops > 0) {
    // These loop picks follow the start member, and one outro pick closes the list if there are
    // members after the loop.
    for (i32 n = 0; n < loops; ++n) {
      const i32 pick = i32_PickIn(first, last + 1, 1);
      if (pick < 0) break;
      mi32_Index = pick;
      AddMember(&list, &starts, static_cast<u32>(pick));
    }
    if (last + 1 < count) {
      const i32 pick = i32_PickIn(last + 1, count, 0);
      if (pick >= 0) AddMember(&list, &starts, static_cast<u32>(pick));
    }
  }
  // An endless set fills both lists. The voice goes from one to the other, and StepGapless refills
  // the one it left.
  if (loops == -1) {
    FillLoops(&list, &starts, random);
    SetList(0, &list, &starts);
    std::vector<SLib_tt_Region> second;
    std::vector<u32> secondStarts;
    FillLoops(&second, &secondStarts, random);
    SetList(1, &second, &secondStarts);
  } else {
    SetList(0, &list, &starts);
    mpo_Member->ClearRegions(1);
  }
  mu32_VoiceList = 0;
  // The picks above moved the index ahead of what is heard, so it goes back to the start member.
  mi32_Index = start;
}

// The scheduled member from the voice's position; the nodes it passed go
// back to the free list.
void SLib_set_instance::LookupScheduled() {
  // Skips the nodes that start after the position; the next one is current. With starts 3400, 1400
  // and 0, position 2000 finds 1400.
  const u32 position = u32_VoicePosition();
  SLib_tt_ScheduleNode** link = &mpt_Schedule;
  while (*link != nullptr && (*link)->u32_Start > position) link = &(*link)->pt_Next;
  SLib_tt_ScheduleNode* found = *link;
  // No new member has begun since the last look, so the earlier values stay.
  if (found == nullptr) return;
  mu16_ScheduledIndex = found->u16_Index;
  mu32_ScheduledStart = found->u32_Start;
  mu32_ScheduledLength = found->u32_Length;
  if (const SLib_set* set = po_Set())
    if (set->mi32_LoopCount != 0) mu16_Section = u16_SectionOf(set, found->u16_Index);
  *link = nullptr;
  // The found member and those before it have all been reached, so their start weights go to 0.
  // The values were copied above because the nodes are given back next.
  for (SLib_tt_ScheduleNode* node = found; node != nullptr; node = node->pt_Next)
    if (node->u16_Index < maf32_StartWeights.size()) maf32_StartWeights[node->u16_Index] = 0.0f;
  GiveBack(found);
}

// Whether the voice has moved on to its other region list since the last
// look (not while stopping); spent: the list it left.
u32 SLib_set_instance::b_VoiceMovedOn(u32* spent) {
  if (mpo_Member == nullptr || b_Stopping()) return 0;
  // The timer thread may be refilling this voice, so the list number is read under its service
  // lock.
  mpo_Member->LockService();
  const u32 now = mpo_Member->mu32_RegionList;
  mpo_Member->UnlockService();
  if (now == mu32_VoiceList) return 0;
  *spent = mu32_VoiceList;
  // Remembered so that each move is reported once.
  mu32_VoiceList = now;
  return 1;
}

void SLib_set_instance::StepGapless() {
  LookupScheduled();
  const SLib_set* set = po_Set();
  u32 spent = 0;
  // The order of the tests matters: b_VoiceMovedOn records the move when it sees one.
  if (set->mi32_LoopCount != -1 || !b_VoiceMovedOn(&spent)) return;
  // The spent list takes the loop section again.
  std::vector<SLib_tt_Region> list;
  std::vector<u32> starts;
  FillLoops(&list, &starts, set->mu32_PlayMode == 3);
  SetList(spent, &list, &starts);
}

// What still plays after the scheduled member when the set stops.
void SLib_set_instance::BuildTail(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts) {
  // Appends to the schedule from mu32_ScheduleEnd, so the caller sets that first. The flags add
  // up: with six members, first 2, last 3, stopping on 0 with all three flags gives 1, then 2 3,
  // then 4 5.
  const SLib_set* set = po_Set();
  const u32 flags = set->mu32_SetFlags;
  const u32 count = set->mu32_MemberCount;
  const u32 first = std::min(set->mu32_LoopFirst, count);
  const u32 last = std::min(set->mu32_LoopLast, count - 1);
  const u32 hasOutro = last + 1 < count;
  // Before any lookup has found a member, the last started index stands in, with a negative one
  // taken as 0.
  const u32 i = mu16_ScheduledIndex == 0xFFFF ? static_cast<u32>(std::max(mi32_Index, 0)) : mu16_ScheduledIndex;
  const u16 section = set->mi32_LoopCount != 0 ? u16_SectionOf(set, i) : SLib_kSectionNone;
  auto range = [&](u32 from, u32 to) {
    for (u32 k = from; k < to; ++k) AddMember(list, starts, k);
  };
  if (set->mu32_PlayMode == 2) {
    if (section == SLib_kSectionIntro) {
      if (flags & SLib_kSetStopNextIntro) range(i + 1, first);
      if (flags & SLib_kSetStopToLoop) range(first, last + 1);
      if (flags & SLib_kSetStopToOutro) range(last + 1, count);
    } else if (section == SLib_kSectionLoop) {
      if (flags & (SLib_kSetStopNextIntro | SLib_kSetStopToLoop)) range(i + 1, last + 1);
      if (flags & SLib_kSetStopToOutro) range(last + 1, count);
    } else if (section == SLib_kSectionOutro) {
      if (flags & (SLib_kSetStopNextIntro | SLib_kSetStopToOutro)) range(i + 1, count);
    }
    return;
  }
  auto pick = [&](u32 from, u32 to, u32 refill) {
    const i32 k = i32_PickIn(from, to, refill);
    if (k >= 0) AddMember(list, starts, static_cast<u32>(k));
  };
  if (section == SLib_kSectionIntro || section == SLib_kSectionLoop) {
    if (flags & SLib_kSetStopToLoop) {
      // An endless set has no count to go by, so one loop pick is made.
      const i32 picks = set->mi32_LoopCount > 0 ? set->mi32_LoopCount : 1;
      for (i32 n = 0; n < picks; ++n) pick(first, last + 1, 1);
    }
    if ((flags & SLib_kSetStopToOutro) && hasOutro) pick(last + 1, count, 0);
  } else if (section == SLib_kSectionOutro) {
    if (flags & (SLib_kSetStopNextIntro | SLib_kSetStopToOutro)) pick(last + 1, count, 0);
  }
}

void SLib_set_instance::StopGapless() {
  const SLib_set* set = po_Set();
  auto* voice = dynamic_cast<SLib_instance_S*>(mpo_Member);
  if (set == nullptr || voice == nullptr) return;
  // Must come first, since BuildTail goes on from the scheduled member.
  LookupScheduled();
  const u32 flags = set->mu32_SetFlags;
  std::vector<SLib_tt_Region> tail;
  std::vector<u32> starts;
  // Drops the queued members from a position on.
  auto cut = [&](u32 position) {
    // The nodes to drop are all at the head, as the latest starts come first. The new end is where
    // BuildTail continues.
    SLib_tt_ScheduleNode** link = &mpt_Schedule;
    while (*link != nullptr && (*link)->u32_Start >= position) {
      SLib_tt_ScheduleNode* gone = *link;
      *link = gone->pt_Next;
      gone->pt_Next = nullptr;
      GiveBack(gone);
    }
    mu32_ScheduleEnd = position;
  };
  if (flags & SLib_kSetStopByFinishing) {
    // After the region being read: the rest of the lists is dropped.
    voice->LockService();
    const u32 list = voice->mu32_RegionList;
    std::vector<SLib_tt_Region>& playing = voice->maat_Regions[list];
    const u32 entry = std::min<u32>(voice->mu32_ReadEntry, playing.empty() ? 0 : static_cast<u32>(playing.size()) - 1);
    std::vector<u32>& listStarts = mau32_ListStarts[list];
    // The end of the region being read: a start of 3400 with 2000 bytes gives 5400.
    const u32 position =
        entry < listStarts.size() && entry < playing.size() ? listStarts[entry] + u32_RegionBytes(playing[entry])
                                                             : mu32_ScheduleEnd;
    if (entry + 1 < playing.size()) playing.resize(entry + 1);
    if (entry + 1 < listStarts.size()) listStarts.resize(entry + 1);
    cut(position);
    BuildTail(&tail, &starts);
    tail.push_back({nullptr, 0});
    starts.push_back(mu32_ScheduleEnd);
    voice->b_AppendRegions(static_cast<u32>(tail.size()), tail.data(), 1);
    // Mirrors the appended regions, the end marker included.
    listStarts.insert(listStarts.end(), starts.begin(), starts.end());
    mau32_ListStarts[1 - list].clear();
    voice->UnlockService();
    return;
  }
  if (flags & SLib_kSetStopAtOnce) {
    voice->Stop();
    voice->ClearRegions(0);
    voice->ClearRegions(1);
    // This leaves mu16_ScheduledIndex alone, which BuildTail still needs. Positions begin again at
    // 0 for the tail.
    ClearSchedule();
    mu32_ScheduleEnd = 0;
    BuildTail(&tail, &starts);
    if (tail.empty()) return;
    SetList(0, &tail, &starts);
    mau32_ListStarts[1].clear();
    mu32_VoiceList = 0;
    voice->mu32_Command = SLib_kCmdStart;
    voice->RunCommand();
    return;
  }
  // The tail replaces the lists where the voice writes next.
  voice->LockService();
  const u32 chunk = voice->u32_GetChunkBytes();
  const u32 cursor = voice->u32_Cursor();
  // Reaches to the end of the chunk after the cursor's: with chunks of 4096 and the cursor at
  // 5000, 3 * 4096 - 5000 = 7288 bytes.
  const u32 ahead = chunk != 0 ? (cursor / chunk + 2) * chunk - cursor : 0;
  cut(u32_VoicePosition() + ahead);
  BuildTail(&tail, &starts);
  tail.push_back({nullptr, 0});
  starts.push_back(mu32_ScheduleEnd);
  const u32 list = voice->mu32_RegionList;
  voice->b_AppendRegions(static_cast<u32>(tail.size()), tail.data(), 0);
  voice->ResyncWrite();
  mau32_ListStarts[list] = starts;
  mau32_ListStarts[1 - list].clear();
  voice->UnlockService();
}

// ---- Queue mode.

// Member 0 at least `times` times, and again while the list is shorter than
// the least list length.
void SLib_set_instance::FillIdle(std::vector<SLib_tt_Region>* list, std::vector<u32>* starts, u32 times) {
  // With times 2 and 50000 bytes in member 0, two copies span 100000, so it goes on to four
  // copies, 200000 bytes.
  const u32 begin = starts->empty() ? mu32_ScheduleEnd : starts->front();
  for (u32 n = 0;; ++n) {
    const u32 before = mu32_ScheduleEnd;
    if (n >= times && (mu32_ScheduleEnd - begin >= kMinListBytes)) break;
    AddMember(list, starts, 0);
    if (mu32_ScheduleEnd == before && n + 1 >= times) break;  // member 0 without length
  }
}

void SLib_set_instance::StartQueue() {
  SLib_set* set = po_Set();
  SLib_file* file = set->mapo_Members.empty() ? nullptr : set->mapo_Members[0];
  if (file == nullptr || file->pt_GetData() == nullptr) return;
  ClearSchedule();
  mu32_ScheduleEnd = 0;
  mu16_ScheduledIndex = 0xFFFF;
  mpo_Member = po_MakeMember(file, 0);
  if (mpo_Member == nullptr) return;
  mi32_Index = 0;
  // Both lists hold member 0, so the voice can go round them while nothing is queued.
  for (u32 l = 0; l < 2; ++l) {
    std::vector<SLib_tt_Region> list;
    std::vector<u32> starts;
    FillIdle(&list, &starts, 2);
    SetList(l, &list, &starts);
  }
  mu32_VoiceList = 0;
  mu32_QueueState = mau16_Queue.empty() ? 0 : 1;
  // Play returns right after this method, so the parameters are passed and the voice is started
  // here. A paused voice keeps the start command pending.
  PassParameters(mpo_Member, mpo_Lib);
  mpo_Member->mu32_Command = SLib_kCmdStart;
  if (!mpo_Member->b_IsPaused()) mpo_Member->RunCommand();
}

// Acts only when the voice changes lists. Leaving A in state 1 puts the queue in A; leaving B in
// state 2 means that A now plays; leaving A in state 3 gives it member 0 again. In state 0 both
// lists repeat as they are.
void SLib_set_instance::StepQueue() {
  LookupScheduled();
  u32 spent = 0;
  if (!b_VoiceMovedOn(&spent)) return;
  std::vector<SLib_tt_Region> list;
  std::vector<u32> starts;
  switch (mu32_QueueState) {
    case 1:
      // The waiting members, then member 0 again up to the least list
      // length: a short list could be passed unseen between two frames.
      for (u16 index : mau16_Queue) AddMember(&list, &starts, index);
      mau16_Queue.clear();
      FillIdle(&list, &starts, 0);
      SetList(spent, &list, &starts);
      mu32_QueueState = 2;
      break;
    case 2:
      mu32_QueueState = 3;
      break;
    case 3:
      FillIdle(&list, &starts, 2);
      SetList(spent, &list, &starts);
      mu32_QueueState = mau16_Queue.empty() ? 0 : 1;
      break;
    default:
      break;
  }
}

u32 SLib_set_instance::b_QueueMembers(const u16* indices, u32 count) {
  const SLib_set* set = po_Set();
  if (set == nullptr || set->mu32_PlayMode != 8 || mu32_PlayState != SLib_kPlayPlaying || mpo_Member == nullptr)
    return 0;
  if (count == 0 || indices == nullptr) return 0;
  // All indices are checked before any is stored, so a request is queued whole or not at all.
  for (u32 i = 0; i < count; ++i)
    if (indices[i] >= set->mu32_MemberCount) return 0;
  mau16_Queue.insert(mau16_Queue.end(), indices, indices + count);
  // In states 2 and 3 the queue waits; StepQueue returns to state 1 once the played list has been
  // restored.
  if (mu32_QueueState == 0) mu32_QueueState = 1;
  return 1;
}
