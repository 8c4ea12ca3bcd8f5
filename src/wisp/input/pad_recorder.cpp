/*
 * Turns one pad's changes into a stream of timed records and replays such a stream into a pad.
 * When recording, each frame updates the time filter, asks it what changed and writes a change
 * mask followed by the changed values; connection changes become records of their own. When
 * playing, the time of the next record is read ahead, and the record is applied once the caller's
 * time reaches it. CollectChanges and ApplyRecord must keep the same value order, because only the
 * mask tells the reader what follows.
 */
#include "wisp/input/pad_recorder.h"

#include <cstring>

#include "wisp/string/interning.h"

namespace Wisp::Input {

namespace {

// The pad at the bottom of a stack of hooks.
GamePad* PadBelow(InteractiveDevice* device) {
  static InternedNameCache hookName;
  static InternedNameCache padName;
  // The bound of 64 steps ends the walk with null even if the hooks form a loop. With a null pad
  // CollectChanges answers 0, so the recorder writes connection records only.
  for (u32 guard = 0; device != nullptr && guard < 64; ++guard) {
    if (IsOfType(device, padName, "GamePad")) return static_cast<GamePad*>(device);
    if (!IsOfType(device, hookName, "InteractiveDeviceHook")) return nullptr;
    device = static_cast<InteractiveDeviceHook*>(device)->GetBelow();
  }
  return nullptr;
}

}  // namespace

bool WriteRecordingHeader(Stream* stream) {
  StreamLockScope lock(stream);
  return stream->Write(PadRecording::kMagic, sizeof PadRecording::kMagic) && stream->Write8(PadRecording::kVersion) &&
         stream->Write8(0) && stream->Write16(0);
}

PadRecorder::PadRecorder(TimeFilteredGamePad* source, const char* path, DeviceManager* manager)
    : GamePadRecorder(source),
      m_Stream(mau8_Buffer, sizeof mau8_Buffer),
      m_Output(manager),
      mp_Source(source),
      mp_Pad(PadBelow(source)) {
  if (path != nullptr && m_Output.Open(path)) m_Output.Feed(&m_Stream);
  // The header has to precede every record. Without a file it enters the stream before the caller
  // can set the write delegate, and its 12 bytes stay below the 256-byte half that triggers a
  // flush.
  WriteRecordingHeader(&m_Stream);
}

PadRecorder::~PadRecorder() { Close(); }

void PadRecorder::Close() {
  if (mb_Closed) return;
  // The destructor calls Close again after an explicit Close; this flag makes the second call
  // return at once and also stops further records.
  mb_Closed = true;
  {
    StreamLockScope lock(&m_Stream);
    m_Stream.FlushUsed();
  }
  m_Stream.Close();
  m_Output.Close();
}

u32 PadRecorder::CollectChanges(bool write) {
  if (mp_Pad == nullptr) return 0;
  // What is offered comes from the device at the bottom of the stack, while changes and values
  // come from the filter above it.
  const CapabilityMask& used = *mp_Pad->GetCapabilities();
  const PadState& state = *mp_Source->GetState();
  u32 mask = 0;
  for (u32 i = 0; i < PadRecording::kButtons; ++i) {
    if (!used.IsButtonOffered(i) || mp_Source->GetButtonDelta(i) == 0) continue;
    mask |= 1u << i;
    if (write) m_Stream.Write8(state.mau8_Buttons[i]);
  }
  // Sticks are written before motion although their bits are higher: mask 0x05000000 is followed
  // by 8 bytes of stick 0, then 12 bytes of motion vector 0.
  for (u32 k = 0; k < 2; ++k) {
    if (used[CapabilityMask::kFirstPair + k] == 0 || !mp_Source->StickChanged(k)) continue;
    mask |= PadRecording::kStick0 << k;
    if (write) m_Stream.WriteVector2(&state.mast_Sticks[k].x);
  }
  for (u32 k = 0; k < 2; ++k) {
    if (used[CapabilityMask::kSecondPair + k] == 0 || !mp_Source->MotionChanged(k)) continue;
    mask |= PadRecording::kMotion0 << k;
    if (write) m_Stream.WriteVector3(&state.mast_Accelerations[k].x);
  }
  // One entry of the offered values stands for the pointer and the analog
  // value.
  if (used[CapabilityMask::kAnalog] != 0) {
    if (mp_Source->PointerChanged()) {
      mask |= PadRecording::kPointer;
      if (write) m_Stream.WriteVector2(&state.mst_Pointer.x);
    }
    if (mp_Source->AnalogChanged()) {
      mask |= PadRecording::kAnalog;
      if (write) m_Stream.WriteFloat(state.mf32_PointerScalar);
    }
  }
  return mask;
}

void PadRecorder::RecordFrame(u32 time) {
  mp_Source->Update(time);
  // The mask stands before the values, so this pass only computes it and the second one writes the
  // values. The source must not be updated in between, or the two would disagree. Button 3 plus
  // the pointer gives 0x80000008 and a record of 4 + 4 + 1 + 8 = 17 bytes.
  const u32 mask = CollectChanges(false);
  if (mask == 0 || mb_Closed) return;
  StreamLockScope lock(&m_Stream);
  m_Stream.Write32(time);
  m_Stream.Write32(mask);
  CollectChanges(true);
}

void PadRecorder::RecordConnection(u32 time) {
  mp_Source->Refresh(time);
  const u8 connected = mp_Source->IsConnected() ? 1 : 0;
  // The last recorded value starts at 0, so a pad that is absent from the start leaves no record
  // until it first connects.
  if (connected == mu8_LastConnected || mb_Closed) return;
  StreamLockScope lock(&m_Stream);
  m_Stream.Write32(time);
  m_Stream.Write32(PadRecording::kConnection);
  m_Stream.Write8(connected);
  mu8_LastConnected = connected;
}

GamePadPlayer::GamePadPlayer(GamePad* wrapped, const char* path, DeviceManager* manager)
    : GamePadHook(wrapped), m_Stream(mau8_Buffer, sizeof mau8_Buffer, manager), mp_Pad(wrapped) {
  OpenRecording(path);
}

bool GamePadPlayer::OpenRecording(const char* path) {
  // The error flag stays up until the header and the first time are read, so every early exit
  // leaves PlayUntil inactive.
  mb_Error = true;
  mb_Finished = false;
  char magic[sizeof PadRecording::kMagic];
  u8 version = 0;
  u8 reserved8 = 0;
  u16 reserved16 = 0;
  if (!m_Stream.Open(path) || !m_Stream.Read(magic, sizeof magic) ||
      std::memcmp(magic, PadRecording::kMagic, sizeof magic) != 0 || !m_Stream.Read8(&version) ||
      !m_Stream.Read8(&reserved8) || !m_Stream.Read16(&reserved16) || version != PadRecording::kVersion ||
      !m_Stream.Read32(&mu32_NextTime)) {
    m_Stream.Close();
    return false;
  }
  mb_Error = false;
  return true;
}

bool GamePadPlayer::ApplyRecord(u32 mask) {
  PadState* state = mp_Pad->GetState();
  for (u32 i = 0; i < PadRecording::kButtons; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    u8 value = 0;
    if (!m_Stream.Read8(&value)) return false;
    // The pad may take the value itself; when it answers false, the byte goes straight into its
    // state.
    if (!mp_Pad->SetButton(i, value)) state->SetButton(i, value);
  }
  for (u32 k = 0; k < 2; ++k) {
    if ((mask & (PadRecording::kStick0 << k)) == 0) continue;
    f32 v[2];
    if (!m_Stream.Read(v, sizeof v)) return false;
    mp_Pad->SetStickValue(k, 0, v[0]);
    mp_Pad->SetStickValue(k, 1, v[1]);
  }
  for (u32 k = 0; k < 2; ++k) {
    if ((mask & (PadRecording::kMotion0 << k)) == 0) continue;
    f32 v[3];
    if (!m_Stream.Read(v, sizeof v)) return false;
    mp_Pad->SetMotionValue(k, v[0], v[1], v[2]);
  }
  if ((mask & PadRecording::kPointer) != 0) {
    f32 v[2];
    if (!m_Stream.Read(v, sizeof v)) return false;
    if (!mp_Pad->SetPointerValue(v[0], v[1])) state->SetPointer(v[0], v[1]);
  }
  if ((mask & PadRecording::kAnalog) != 0) {
    f32 v = 0.0f;
    if (!m_Stream.ReadFloat(&v)) return false;
    if (!mp_Pad->SetAnalogValue(v)) state->SetAnalog(v);
  }
  if ((mask & PadRecording::kConnection) != 0) {
    u8 connected = 0;
    if (!m_Stream.Read8(&connected)) return false;
    if (connected != 0) {
      ConnectDevice();
    } else {
      DisconnectDevice();
    }
  }
  return true;
}

bool GamePadPlayer::PlayUntil(u32 time) {
  if (mb_Error || mb_Finished) return true;
  // With records at 100, 116 and 140, a call with 120 applies the first two, keeps 140 as the next
  // time and returns true. A second call with 120 then finds nothing due.
  while (mu32_NextTime <= time) {
    u32 mask = 0;
    // A recording's normal end also lands here: the last record is applied, then reading the next
    // time fails.
    if (!m_Stream.Read32(&mask) || !ApplyRecord(mask) || !m_Stream.Read32(&mu32_NextTime)) {
      mb_Finished = true;
      m_Stream.Close();
      return false;
    }
  }
  return true;
}

}  // namespace Wisp::Input
