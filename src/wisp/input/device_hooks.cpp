/*
 * Keeps the two-way chain of hooks above a device consistent and answers time questions about
 * pads, keyboards and mice. In each frame Refresh must come before Update: the first saves the old
 * state and time before forwarding, the second forwards and then stamps the press times. Edge and
 * delta queries compare the live state, read through the chain, with that snapshot. Hold queries
 * use only the stored times.
 */
#include "wisp/input/device_hooks.h"

#include "wisp/input/interactive_device_manager.h"

namespace Wisp::Input {
namespace {

void GiveSlotTo(u8 player, InteractiveDevice* object) {
  if (player == kNoPlayer) return;
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->SetSlotObject(object);
}

// Press times after an update: a key down now and up in the snapshot went
// down at `now`; one still down keeps its time; one up has none.
void RevisePressTime(i32& pressTime, bool downNow, bool downBefore, i32 now) {
  // A press time of -1 on a key that is down means its press was not seen, for example because it
  // was held when the filter was attached; it then counts from now.
  if (!downNow)
    pressTime = -1;
  else if (!downBefore || pressTime == -1)
    pressTime = now;
}

// True only in the update where the hold crosses the duration. With a press at 1000 and a duration
// of 500, going from 1490 to 1510 gives 490 and 510, so true; the next update starts at 510 and
// gives false. The 64-bit differences cannot overflow.
bool b_ReachedHold(i32 pressTime, i32 previous, i32 current, i32 duration) {
  if (pressTime == -1) return false;
  const i64 before = static_cast<i64>(previous) - pressTime;
  const i64 now = static_cast<i64>(current) - pressTime;
  return before < duration && now >= duration;
}

i32 i32_HoldTime(i32 pressTime, i32 current) { return pressTime == -1 ? -1 : current - pressTime; }

}  // namespace

// Inserts this hook directly above `x`, below any hooks already there. `kind` comes separately
// because the kind interface is another base class, whose address cannot be had from `x` here.
void InteractiveDeviceHook::AttachTo(InteractiveDevice* x, void* kind) {
  if (x == nullptr) return;
  if (IsLinked()) Detach();
  mp_Below = x;
  InteractiveDeviceHook* above = x->mp_Above;
  mp_Above = above;
  x->mp_Above = this;
  SetKindBelow(kind);
  if (above != nullptr) {
    // The hook above calls through its stored kind pointer, so without this its calls would still
    // bypass this hook.
    above->SetKindBelow(KindInterface());
    above->mp_Below = this;
  } else {
    // Needs mp_Below to be set already, since the player index is asked of the object below.
    GiveSlotTo(GetPlayerIndex(), this);
  }
}

// Does nothing on an unlinked hook, so the destructor may call it after an explicit detach.
void InteractiveDeviceHook::Detach() {
  if (!IsLinked()) return;
  // Read while the link still stands; once mp_Below is null the answer would be kNoPlayer.
  const u8 player = GetPlayerIndex();
  InteractiveDeviceHook* above = mp_Above;
  InteractiveDevice* below = mp_Below;
  if (below != nullptr) below->mp_Above = above;
  if (above != nullptr) {
    above->mp_Below = below;
    // Hands on the stored kind pointer, so it must run before that pointer is cleared at the end.
    above->SetKindBelow(GetKindBelow());
  } else if (below != nullptr) {
    GiveSlotTo(player, below);
  }
  mp_Above = nullptr;
  mp_Below = nullptr;
  SetKindBelow(nullptr);
}

// ---- Pads --------------------------------------------------------------------

void TimeFilteredGamePad::Refresh(u32 time) {
  (void)time;
  mi32_Previous = mi32_Current;
  // Copied before the refresh is forwarded, so changes made below cannot reach the snapshot.
  mst_Snapshot.CopyFrom(*GetState());
  GamePadHook::Refresh(time);
}

void TimeFilteredGamePad::Update(u32 time) {
  GamePadHook::Update(time);
  mi32_Current = static_cast<i32>(time);
  const PadState& now = *GetState();
  // A button already held when the filter is attached thus has no press time until an update in
  // which some button changes.
  if (!now.ButtonsChanged()) return;
  for (u32 i = 0; i < PadState::kButtons; ++i)
    RevisePressTime(mai32_PressTimes[i], b_Down(now.mau8_Buttons[i]), b_Down(mst_Snapshot.mau8_Buttons[i]),
                    mi32_Current);
}

// Both values are tested against the present threshold, so a change of threshold applies to the
// snapshot as well.
bool TimeFilteredGamePad::WasPressed(u32 i) {
  return i < PadState::kButtons && b_Down(GetState()->mau8_Buttons[i]) && !b_Down(mst_Snapshot.mau8_Buttons[i]);
}
bool TimeFilteredGamePad::WasReleased(u32 i) {
  return i < PadState::kButtons && !b_Down(GetState()->mau8_Buttons[i]) && b_Down(mst_Snapshot.mau8_Buttons[i]);
}
bool TimeFilteredGamePad::ReachedHold(u32 i, i32 duration) const {
  return i < PadState::kButtons && b_ReachedHold(mai32_PressTimes[i], mi32_Previous, mi32_Current, duration);
}
i32 TimeFilteredGamePad::GetHoldTime(u32 i) const {
  return i < PadState::kButtons ? i32_HoldTime(mai32_PressTimes[i], mi32_Current) : -1;
}
i32 TimeFilteredGamePad::GetButtonDelta(u32 i) {
  // The bytes are widened to int before subtracting, so a fall from 200 to 40 gives -160.
  return i < PadState::kButtons ? GetState()->mau8_Buttons[i] - mst_Snapshot.mau8_Buttons[i] : 0;
}
Vector2 TimeFilteredGamePad::GetStickDelta(u32 stick) {
  // Only the lowest bit of the index counts, so 2 reads stick 0 again.
  const Vector2& a = GetState()->mast_Sticks[stick & 1];
  const Vector2& b = mst_Snapshot.mast_Sticks[stick & 1];
  return Vector2{a.x - b.x, a.y - b.y};
}
Vector3 TimeFilteredGamePad::GetMotionDelta(u32 vector) {
  const Vector3& a = GetState()->mast_Accelerations[vector & 1];
  const Vector3& b = mst_Snapshot.mast_Accelerations[vector & 1];
  return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector2 TimeFilteredGamePad::GetPointerDelta() {
  const Vector2& a = GetState()->mst_Pointer;
  return Vector2{a.x - mst_Snapshot.mst_Pointer.x, a.y - mst_Snapshot.mst_Pointer.y};
}
Vector2 TimeFilteredGamePad::GetSecondPointerDelta() {
  const Vector2& a = GetState()->mst_PointerDirection;
  return Vector2{a.x - mst_Snapshot.mst_PointerDirection.x, a.y - mst_Snapshot.mst_PointerDirection.y};
}
f32 TimeFilteredGamePad::GetAnalogDelta() { return GetState()->mf32_PointerScalar - mst_Snapshot.mf32_PointerScalar; }
i32 TimeFilteredGamePad::GetSubKindDelta() { return GetState()->mu8_SubKind - mst_Snapshot.mu8_SubKind; }

// ---- Keyboards ---------------------------------------------------------------

void TimeFilteredKeyboard::Refresh(u32 time) {
  mi32_Previous = mi32_Current;
  const u8* keys = GetKeyTable();
  // The table belongs to the object below and changes with it, so the keys are copied, not the
  // pointer.
  for (u32 k = 0; k < Keyboard::kKeys; ++k) mau8_Previous[k] = keys[k];
  KeyboardHook::Refresh(time);
}

void TimeFilteredKeyboard::Update(u32 time) {
  KeyboardHook::Update(time);
  mi32_Current = static_cast<i32>(time);
  const u8* keys = GetKeyTable();
  // Runs in every update, unlike the pad's, so a key held at attachment gets its time at the first
  // one.
  for (u32 k = 0; k < Keyboard::kKeys; ++k)
    RevisePressTime(mai32_PressTimes[k], keys[k] != 0, mau8_Previous[k] != 0, mi32_Current);
}

bool TimeFilteredKeyboard::ReachedHold(u32 key, i32 duration) const {
  // The key wraps to its low eight bits: 0x141 reads entry 0x41.
  return b_ReachedHold(mai32_PressTimes[key & 0xFFu], mi32_Previous, mi32_Current, duration);
}
i32 TimeFilteredKeyboard::GetHoldTime(u32 key) const {
  return i32_HoldTime(mai32_PressTimes[key & 0xFFu], mi32_Current);
}

// ---- Mice --------------------------------------------------------------------

void TimeFilteredMouse::Refresh(u32 time) {
  mi32_Previous = mi32_Current;
  GetPosition(&mst_PreviousMotion.x, &mst_PreviousMotion.y);
  const u8* buttons = GetButtonTable();
  for (u32 b = 0; b < kButtons; ++b) mau8_Previous[b] = buttons[b];
  MouseHook::Refresh(time);
}

void TimeFilteredMouse::Update(u32 time) {
  MouseHook::Update(time);
  mi32_Current = static_cast<i32>(time);
  const u8* buttons = GetButtonTable();
  for (u32 b = 0; b < kButtons; ++b)
    RevisePressTime(mai32_PressTimes[b], buttons[b] != 0, mau8_Previous[b] != 0, mi32_Current);
}

bool TimeFilteredMouse::ReachedHold(u32 button, i32 duration) const {
  // Too large an index wraps round, where the pad's version answers false.
  return b_ReachedHold(mai32_PressTimes[button % kButtons], mi32_Previous, mi32_Current, duration);
}
i32 TimeFilteredMouse::GetHoldTime(u32 button) const {
  return i32_HoldTime(mai32_PressTimes[button % kButtons], mi32_Current);
}
// Measures from the position saved by the last Refresh, so repeated calls within a frame do not
// use the motion up.
Vector2 TimeFilteredMouse::GetMotionDelta() const {
  Vector2 now;
  GetPosition(&now.x, &now.y);
  return Vector2{now.x - mst_PreviousMotion.x, now.y - mst_PreviousMotion.y};
}

}  // namespace Wisp::Input
