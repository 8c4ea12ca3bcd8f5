// Sample-container instances (kind 7): a container plays member instances
// made through the library, chosen by the container's kind: 0 every member
// at once, 1 one member by weight (slib_file_kinds.h: selection modes), 2
// the member whose switch value equals a sound variable, 3 the members in
// order. The members stay in the library's lists and pause groups on their
// own; the container passes its placement, parameters and volume on to them
// and ends when its member has ended (or, while stopping, when all have).
#pragma once

#include <vector>

#include "sound/slib_instance.h"

class SLib_smp;

// The creation options of a member: keep, do not start now, no pause group.
constexpr u32 SLib_kSmpMemberCreate = 0x62;
// Container file flag: the container does not end with its member.
constexpr u32 SLib_kSmpKeepPlaying = 0x0080;
constexpr i16 SLib_kSmpPriority = 0x3000;

class SLib_smp_instance : public SLib_instance {
 public:
  ~SLib_smp_instance() override;

  void Play(u32 loop) override;
  void Stop() override;
  // The first member instance's duration, 0 without.
  f32 f32_GetDuration() override;
  void SetPosition(const MTH_tt_Vector3* position) override;
  void SetMatrix(const MTH_tt_TrMatrix* matrix) override;
  void SetObjects(OBJ* owner, OBJ* positionObject, OBJ* matrixObject) override;
  void FrameUpdate(SLib* library) override;
  void DetachChild(SLib_instance* child) override;
  void StopChildren() override;
  // Forwarded to every member.
  void NoOperation(u32 parameter, u32 value) override;
  void SetParameter(u32 index, f32 value) override;
  void SetPlayContext(SLib_tt_PlayContext* context) override { mpt_Context = context; }
  u32 u32_GetPlayState() override;
  u32 b_IsPlaying() override;
  void PauseVoices() override;
  void ResumeVoices() override;
  u32 b_Setup(SLib* library, SLib_file* file) override;
  void Release() override;

  SLib_smp* po_Smp() const;
  // Starts member index into a place: the instance of a previous play in it
  // is detached and released first. Null when it cannot be made.
  SLib_instance* po_StartMember(u32 index, u32 place);

  std::vector<SLib_instance*> mapo_Places;
  SLib_tt_PlayContext* mpt_Context = nullptr;

 private:
  static void MemberReleased(SLib_instance* member, void* data);
  void DropPlace(u32 place);
  void PassOn(SLib_instance* member);
};
