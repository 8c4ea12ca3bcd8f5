// Instance limits of sound sets: the limit check of a play, the victim
// choice of limit modes 2 to 5, and the release of a play's serial and
// group counts.

#include <algorithm>

#include "sound/slib_file_groups.h"
#include "sound/slib_file_set.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"

namespace {

// Decides whether a new play of a sound set may start and keeps the counts this rests on. A play
// first takes a serial and a place in its set's active count, then keeps them, pushes out another
// instance or gives them back. Limit mode 5 ignores the set's own maximum and works on group and
// parent counts, which all set instances share through these counters. A nonzero serial marks an
// instance as counted, so ReleaseLimit can run more than once.
SLib_tt_GroupCounters go_SetGroupCounters;

// Serial a is older than b (16-bit wrap-around).
bool b_SerialBefore(u16 a, u16 b) { return static_cast<i16>(static_cast<u16>(a - b)) < 0; }

// The set instances of the library's sound list that the limit may stop:
// not a member of another set instance, with a serial, in a live state.
template <class F>
void ForEachCandidate(SLib* library, const SLib_set_instance* self, F&& f) {
  if (library == nullptr) return;
  for (u32 i = 0; i < library->mo_Sounds.mu32_Count; ++i) {
    auto* other = dynamic_cast<SLib_set_instance*>(library->mo_Sounds.mapo_Entries[i]);
    if (other == nullptr || other == self || other->mu32_Command == SLib_kCmdRelease) continue;
    if ((other->mu32_Flags & SLib_kInstChild) || other->mu16_Serial == 0) continue;
    if (other->u32_GetState() == 0) continue;
    f(other);
  }
}

void StopVictim(SLib_set_instance* victim) {
  // Counts go back first, and with the serial at 0 a later ReleaseLimit on the victim does
  // nothing.
  victim->ReleaseLimit();
  victim->CommandMembers(SLib_kCmdStop);
  victim->Stop();
  victim->Release();
}

void Decrement(std::map<u32, u32>* counts, u32 key) {
  auto it = counts->find(key);
  if (it == counts->end()) return;
  // The last count removes the entry, so a group without plays leaves no zero behind.
  if (it->second <= 1)
    counts->erase(it);
  else
    --it->second;
}

}  // namespace

SLib_tt_GroupCounters& SLib_set_instance::t_GroupCounters() { return go_SetGroupCounters; }

u32 SLib_set_instance::b_CheckLimit() {
  SLib_set* set = po_Set();
  if (set == nullptr) return 0;
  // A repeated check gives up the earlier serial first, or this instance would count twice.
  ReleaseLimit();
  ++set->mu16_PlaySerial;
  // 0 means no serial, so the wrap from 65535 goes on to 1.
  if (set->mu16_PlaySerial == 0) set->mu16_PlaySerial = 1;
  mu16_Serial = set->mu16_PlaySerial;
  ++set->mu16_Active;
  const u32 mode = set->mu32_LimitMode;
  auto refuse = [&]() -> u32 {
    mu16_Serial = 0;
    if (set->mu16_Active > 0) --set->mu16_Active;
    return 0;
  };
  // The count already includes this play: with a maximum of 3, the third passes and the fourth
  // goes on to the mode's rule.
  if (mode != 5 && set->mu16_Active <= set->mu16_MaxInstances) return 1;
  if (mode >= 2 && mode <= 4) {
    SLib_set_instance* victim = this;
    ForEachCandidate(mpo_Lib, this, [&](SLib_set_instance* other) {
      if (other->mpo_File != set) return;
      if (mode == 2 && b_SerialBefore(other->mu16_Serial, victim->mu16_Serial)) victim = other;
      if (mode == 3 && other->mi32_LastVolume < victim->mi32_LastVolume) victim = other;
      if (mode == 4 && other->mi16_Priority < victim->mi16_Priority) victim = other;
    });
    // Only a strictly older, quieter or lower-priority instance replaces this one as victim, so a
    // tie refuses the new play.
    if (victim == this) return refuse();
    StopVictim(victim);
    return 1;
  }
  if (mode != 5) return refuse();
  // Limit groups.
  const u32 group = set->mu32_LimitGroup;
  u32 parentMaximum = 0, parent = 0;
  const u32 maximum = SLib_u32_GetGroupLimit(group, &parentMaximum, &parent);
  if (maximum == 0 || parentMaximum == 0) return 1;
  SLib_tt_GroupCounters& counts = t_GroupCounters();
  const u32 groupCount = counts.mt_ByGroup[group] + 1;
  const u32 parentCount = counts.mt_ByParent[parent] + 1;
  auto store = [&]() {
    counts.mt_ByGroup[group] = groupCount;
    counts.mt_ByParent[parent] = parentCount;
    mb_GroupCounted = 1;
    mu32_CountedGroup = group;
    mu32_CountedParent = parent;
  };
  if (groupCount <= maximum && parentCount <= parentMaximum) {
    store();
    return 1;
  }
  SLib_set_instance* victim = this;
  ForEachCandidate(mpo_Lib, this, [&](SLib_set_instance* other) {
    const SLib_set* otherSet = other->po_Set();
    if (otherSet == nullptr) return;
    const u32 otherGroup = otherSet->mu32_LimitGroup;
    if (otherGroup != group && SLib_i32_GetGroupParent(otherGroup) != static_cast<i32>(parent)) return;
    if (other->mi16_Priority < victim->mi16_Priority || b_SerialBefore(other->mu16_Serial, victim->mu16_Serial))
      victim = other;
  });
  if (victim == this) {
    // The counts read above made entries; drop the empty ones.
    if (counts.mt_ByGroup[group] == 0) counts.mt_ByGroup.erase(group);
    if (counts.mt_ByParent[parent] == 0) counts.mt_ByParent.erase(parent);
    return refuse();
  }
  // Store before the victim leaves: with 2 plays counted in the group, 3 is written and a counted
  // victim of that group brings it back to 2. The other order would write 3 over the victim's
  // decrement.
  store();
  StopVictim(victim);
  return 1;
}

void SLib_set_instance::ReleaseLimit() {
  if (mu16_Serial == 0) return;
  mu16_Serial = 0;
  if (SLib_set* set = po_Set())
    if (set->mu16_Active > 0) --set->mu16_Active;
  if (!mb_GroupCounted) return;
  mb_GroupCounted = 0;
  SLib_tt_GroupCounters& counts = t_GroupCounters();
  Decrement(&counts.mt_ByGroup, mu32_CountedGroup);
  Decrement(&counts.mt_ByParent, mu32_CountedParent);
}
