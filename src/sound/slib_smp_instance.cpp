// Sample-container instances and the container's member choice.

#include "sound/slib_smp_instance.h"

#include <algorithm>

#include "platform/sys/random.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"

// ---- Member choice of the container file.

namespace {

// The first index whose running sum is above a draw in [0, total); -1 when
// the total is 0.
i32 i32_WeightedPick(const std::vector<u16>& sums) {
  if (sums.empty() || sums.back() == 0) return -1;
  // Sums of 10, 10 and 30 give draws from 0 to 29. A draw of 10 skips index 1, whose sum is no
  // larger than the one before, and lands on index 2.
  const u32 r = static_cast<u32>(sys::i32_Rand()) % sums.back();
  for (size_t i = 0; i < sums.size(); ++i)
    if (r < sums[i]) return static_cast<i32>(i);
  return -1;
}

}  // namespace

// Reads the stored running sums and updates the file's own last and played state, so instances of
// one container file influence each other's choice. Mode 1 avoids repeating the last member, mode
// 2 goes through the weighted members before repeating, and other modes draw by weight alone.
i32 SLib_smp::i32_SelectMember() {
  const u32 count = static_cast<u32>(mau16_Weights.size());
  if (count == 0 || mu32_Kind != SLib_kSmpWeighted || mau16_Weights.back() == 0) {
    mi32_Last = -1;
    return -1;
  }
  i32 chosen = -1;
  if (mu8_SelectionMode == 1) {
    chosen = i32_WeightedPick(mau16_Weights);
    for (u32 n = 1; n < count && chosen == mi32_Last; ++n) chosen = i32_WeightedPick(mau16_Weights);
    // After the last redraw the next index is taken: index 2 of 3 members wraps to 0, while a lone
    // member gives (0 + 1) % 1 = 0 and repeats.
    if (chosen == mi32_Last && chosen >= 0) chosen = static_cast<i32>((static_cast<u32>(chosen) + 1) % count);
  } else if (mu8_SelectionMode == 2) {
    if (mau16_Played.size() != count) mau16_Played.assign(count, 0);
    // Played members weigh nothing for this pick.
    // A member's weight is its running sum less the largest sum before it
    // (0 where stored sums go down, which well-formed records never do).
    std::vector<u16> sums(count);
    u32 running = 0, before = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 sum = mau16_Weights[i];
      // Sums 5, 3, 9 give weights 5, 0 and 4, as before stays at 5 over the dip.
      const u32 weight = sum > before ? sum - before : 0;
      before = std::max(before, sum);
      running += mau16_Played[i] ? 0 : weight;
      sums[i] = static_cast<u16>(running);
    }
    chosen = i32_WeightedPick(sums);
    // No unplayed weight is left, so a new round starts with the full weights. The redraw and the
    // step keep the last member of the old round from opening the new one, unless it is the only
    // one.
    if (chosen < 0) {
      std::fill(mau16_Played.begin(), mau16_Played.end(), 0);
      chosen = i32_WeightedPick(mau16_Weights);
      if (chosen == mi32_Last) chosen = i32_WeightedPick(mau16_Weights);
      if (chosen == mi32_Last && chosen >= 0) chosen = static_cast<i32>((static_cast<u32>(chosen) + 1) % count);
    }
    if (chosen >= 0) mau16_Played[static_cast<size_t>(chosen)] = 1;
  } else {
    chosen = i32_WeightedPick(mau16_Weights);
  }
  mi32_Last = chosen;
  return chosen;
}

i32 SLib_smp::i32_FindSwitchMember(u8 value) const {
  for (size_t i = 0; i < mau8_Values.size() && i < mapo_Members.size(); ++i)
    if (mau8_Values[i] == value) return static_cast<i32>(i);
  return -1;
}

// ---- The instance.

SLib_smp_instance::~SLib_smp_instance() {
  // Members still attached forget their container.
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr && member->mp_CallbackData == this) {
      // Without this the member's end callback would keep a pointer to a destroyed container.
      member->mpfn_EndCallback = nullptr;
      member->mp_CallbackData = nullptr;
      member->mpo_Parent = nullptr;
    }
}

SLib_smp* SLib_smp_instance::po_Smp() const { return static_cast<SLib_smp*>(mpo_File); }

u32 SLib_smp_instance::b_Setup(SLib*, SLib_file* file) {
  if (file == nullptr || file->mu16_Kind != SLib_kFileSampleParams) return 0;
  const SLib_smp* smp = static_cast<const SLib_smp*>(file);
  // A weighted or switch container plays one member at a time and needs one place. Other kinds get
  // a place for each member, even in-order ones, which use only place 0.
  const u32 places = smp->mu32_Kind == SLib_kSmpWeighted || smp->mu32_Kind == SLib_kSmpSwitch
                         ? 1u
                         : static_cast<u32>(smp->mapo_Members.size());
  mapo_Places.assign(places, nullptr);
  mi16_Priority = SLib_kSmpPriority;
  return 1;
}

// Handed to po_CreateInstance as the member's end callback, with the container as data. It empties
// the place so that no later forward reaches the member.
void SLib_smp_instance::MemberReleased(SLib_instance* member, void* data) {
  auto* container = static_cast<SLib_smp_instance*>(data);
  for (SLib_instance*& place : container->mapo_Places)
    if (place == member) place = nullptr;
}

void SLib_smp_instance::DropPlace(u32 place) {
  if (place >= mapo_Places.size() || mapo_Places[place] == nullptr) return;
  // Kept in a local because DetachChild empties the place before Release is called.
  SLib_instance* member = mapo_Places[place];
  DetachChild(member);
  member->Release();
}

SLib_instance* SLib_smp_instance::po_StartMember(u32 index, u32 place) {
  SLib_smp* smp = po_Smp();
  if (smp == nullptr || mpo_Lib == nullptr || index >= smp->mapo_Members.size() || place >= mapo_Places.size())
    return nullptr;
  // The arguments are checked before this, so a bad index leaves the old member in place, while a
  // null file leaves the place empty.
  DropPlace(place);
  SLib_file* file = smp->mapo_Members[index];
  if (file == nullptr) return nullptr;
  SLib_instance* member = mpo_Lib->po_CreateInstance(file, SLib_kSmpMemberCreate, &MemberReleased, this, mpt_Context);
  if (member == nullptr) return nullptr;
  AttachChild(member);
  member->mu32_Flags &= ~SLib_kInstChild;  // it stays in the library's lists on its own
  mapo_Places[place] = member;
  return member;
}

// Placement is overwritten, but volume is added to what the member has: -300 with a container
// volume of -200 and an offset of -100 becomes -600. Each call adds again.
void SLib_smp_instance::PassOn(SLib_instance* member) {
  member->SetObjects(mpo_Owner, mpo_PositionObject, mpo_MatrixObject);
  member->mt_FixedMatrix = mt_FixedMatrix;
  member->mt_FixedPosition = mt_FixedPosition;
  member->mt_Matrix = mt_Matrix;
  member->mt_Position = mt_Position;
  member->mi32_FrameVolume = SLib_i32_AddSaturated(member->mi32_FrameVolume, mi32_FrameVolume + mi32_VolumeOffset);
}

// Members are created first, then the base play runs, and only then do they get placement,
// parameters and their start command, so these values are set when a member starts.
void SLib_smp_instance::Play(u32 loop) {
  SLib_smp* smp = po_Smp();
  if (smp != nullptr) {
    const u32 count = static_cast<u32>(smp->mapo_Members.size());
    switch (smp->mu32_Kind) {
      case SLib_kSmpWeighted: {
        const i32 index = smp->i32_SelectMember();
        if (index >= 0) po_StartMember(static_cast<u32>(index), 0);
        break;
      }
      case SLib_kSmpSwitch: {
        const u8 value = mpo_Lib != nullptr && mpo_Lib->mpo_Variables != nullptr
                             ? mpo_Lib->mpo_Variables->u8_GetValue(nullptr, smp->mu16_Variable)
                             : 0;
        const i32 index = smp->i32_FindSwitchMember(value);
        if (index >= 0) po_StartMember(static_cast<u32>(index), 0);
        break;
      }
      case SLib_kSmpInOrder:
        if (count != 0) {
          // The cursor moves before it is used and lives in the file: with 3 members and a cursor
          // of 0, successive plays take 1, 2, 0, across all instances of that file.
          smp->mu32_Cursor = (smp->mu32_Cursor + 1) % count;
          po_StartMember(smp->mu32_Cursor, 0);
        }
        break;
      default:
        for (u32 i = 0; i < count && i < mapo_Places.size(); ++i) po_StartMember(i, i);
        break;
    }
  }
  SLib_instance::Play(loop);
  for (SLib_instance* member : mapo_Places) {
    if (member == nullptr) continue;
    PassOn(member);
    std::copy(std::begin(maf32_Parameters), std::end(maf32_Parameters), std::begin(member->maf32_Parameters));
    if (member->mf32_DelayedStart == 0.0f && !member->b_IsPaused()) member->RunCommand();
    mu32_Loop |= member->mu32_Loop;
  }
}

// Only asks the members to stop; FrameUpdate ends the container once none is active. A second call
// returns early, but the delayed start is cleared in any case.
void SLib_smp_instance::Stop() {
  mf32_DelayedStart = 0.0f;
  if (mu32_PlayState == SLib_kPlayOther || mu32_PlayState == SLib_kPlayStopped) return;
  mu32_PlayState = SLib_kPlayOther;
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->SetCommand(SLib_kCmdStop);
}

f32 SLib_smp_instance::f32_GetDuration() {
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) return member->f32_GetDuration();
  return 0.0f;
}

void SLib_smp_instance::SetPosition(const MTH_tt_Vector3* position) {
  SLib_instance::SetPosition(position);
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->SetPosition(position);
}

void SLib_smp_instance::SetMatrix(const MTH_tt_TrMatrix* matrix) {
  SLib_instance::SetMatrix(matrix);
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->SetMatrix(matrix);
}

void SLib_smp_instance::SetObjects(OBJ* owner, OBJ* positionObject, OBJ* matrixObject) {
  SLib_instance::SetObjects(owner, positionObject, matrixObject);
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->SetObjects(owner, positionObject, matrixObject);
}

void SLib_smp_instance::SetParameter(u32 index, f32 value) {
  SLib_instance::SetParameter(index, value);
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->SetParameter(index, value);
}

void SLib_smp_instance::NoOperation(u32 parameter, u32 value) {
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->NoOperation(parameter, value);
}

void SLib_smp_instance::PauseVoices() {
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->Pause(mu32_PauseGroups | 0xFF);
}

void SLib_smp_instance::ResumeVoices() {
  for (SLib_instance* member : mapo_Places)
    if (member != nullptr) member->Resume(0xFF);
}

// Place 0 speaks for the whole container. A member whose start command is still pending reports 1,
// so it does not look ended before it begins.
u32 SLib_smp_instance::b_IsPlaying() {
  SLib_instance* first = mapo_Places.empty() ? nullptr : mapo_Places[0];
  if (first == nullptr) return 0;
  if (first->b_IsPaused()) return 4;
  if (first->mu32_Command == SLib_kCmdStart) return 1;
  return first->b_IsPlaying();
}

u32 SLib_smp_instance::u32_GetPlayState() {
  SLib_instance* first = mapo_Places.empty() ? nullptr : mapo_Places[0];
  if (first == nullptr) return 0;
  if (first->b_IsPaused()) return 4;
  if (first->mu32_Command == SLib_kCmdStart) return 1;
  return first->u32_GetPlayState();
}

void SLib_smp_instance::FrameUpdate(SLib* library) {
  SLib_instance::FrameUpdate(library);
  if (mu32_PlayState == SLib_kPlayStopped) return;
  u32 anyActive = 0;
  for (SLib_instance* member : mapo_Places) {
    if (member == nullptr) continue;
    PassOn(member);
    if (member->b_IsPaused() || member->mu32_Command == SLib_kCmdStart || member->b_IsPlaying()) anyActive = 1;
  }
  // While stopping, every member must be done before the base stop runs.
  if (mu32_PlayState == SLib_kPlayOther) {
    if (!anyActive) SLib_instance::Stop();
    return;
  }
  const SLib_smp* smp = po_Smp();
  SLib_instance* first = mapo_Places.empty() ? nullptr : mapo_Places[0];
  // While playing, place 0 alone decides: once its member is neither paused, waiting to start nor
  // playing, the container stops, even if others go on. An empty place 0 does not end it here.
  if (mu32_PlayState == SLib_kPlayPlaying && smp != nullptr && !(smp->mu32_Flags & SLib_kSmpKeepPlaying) &&
      first != nullptr && !first->b_IsPaused() && first->mu32_Command != SLib_kCmdStart && !first->b_IsPlaying())
    Stop();
}

void SLib_smp_instance::DetachChild(SLib_instance* child) {
  for (SLib_instance*& place : mapo_Places)
    if (place == child) place = nullptr;
  SLib_instance::DetachChild(child);
}

void SLib_smp_instance::StopChildren() {
  for (u32 i = 0; i < mapo_Places.size(); ++i) DropPlace(i);
}

// The places are read after the base release, so that release must leave this object alive.
void SLib_smp_instance::Release() {
  SLib_instance::Release();
  StopChildren();
}
