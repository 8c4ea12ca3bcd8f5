// Sound set instances: members, their stop, and the source offset.

#include "sound/slib_set_instance.h"

void SLib_set_instance::GetSourceOffset(MTH_tt_Vector3* offset, u32 channel, u32 microphone) const {
  *offset = MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  if (mpfn_SourceCallback != nullptr) mpfn_SourceCallback(mp_SourceData, this, channel, microphone, offset);
}

void SLib_set_instance::CommandMembers(u32 command) {
  if (mpo_Member != nullptr) {
    mpo_Member->SetCommand(command);
    return;
  }
  for (SLib_instance* member : mapo_Members)
    if (member != nullptr) member->SetCommand(command);
}

void SLib_set_instance::StopMembersAndRelease() {
  auto release = [](SLib_instance*& member) {
    if (member == nullptr) return;
    SLib_instance* gone = member;
    member = nullptr;
    gone->Stop();
    gone->Release();
  };
  release(mpo_Member);
  for (SLib_instance*& member : mapo_Members) release(member);
  mapo_Members.clear();
  mu32_PlayState = SLib_kPlayStopped;
}

void SLib_set_instance::DetachChild(SLib_instance* child) {
  if (child == nullptr) return;
  if (mpo_Member == child) mpo_Member = nullptr;
  for (SLib_instance*& member : mapo_Members)
    if (member == child) member = nullptr;
  SLib_instance::DetachChild(child);
}
