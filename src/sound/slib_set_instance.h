// Sound set instances: the instance of a set file, which plays member
// instances and runs the set's inserts over itself. This is the part the
// inserts work with: the member instance playing (or the members playing at
// once), their stop, and the per-microphone source offset that an insert
// installs for the distance-driven steps. Member choice, play modes, limits
// and the per-frame chain belong to the full set instance, built later on
// this class.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "sound/slib_instance.h"

class SLib_set_instance;

// The offset (added to the instance's position) that the source has for one
// microphone slot and channel.
using SLib_pfn_SourceOffset = void (*)(void* data, const SLib_set_instance* set, u32 channel, u32 microphone,
                                       MTH_tt_Vector3* offset);

class SLib_set_instance : public SLib_instance {
 public:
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
  // The member leaves its place (the single member or its place in the
  // members playing at once), then the base detachment.
  void DetachChild(SLib_instance* child) override;

  SLib_instance* mpo_Member = nullptr;
  std::vector<SLib_instance*> mapo_Members;  // members playing at once
  SLib_pfn_SourceOffset mpfn_SourceCallback = nullptr;
  void* mp_SourceData = nullptr;
};
