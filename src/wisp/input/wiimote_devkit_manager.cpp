/*
 * Joins two sides in m_Exchange under m_Lock: the pipe thread swaps whole halves with the proxy,
 * and the pad calls read input records and fill output records in between. PollDevkit turns listed
 * ids into pads. UpdatePad and CheckConnection look the id up again at each call, since its place
 * in the list may change with the next block. Requests gathered since one exchange leave with the
 * next, and the zeroed half then starts a new entry list. Pads stay in m_Pads until the manager is
 * destroyed, even when the proxy no longer lists them.
 */
#include "wisp/input/wiimote_devkit_manager.h"

#include <cstring>

#include "platform/net/pipe.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp::Input {
namespace {

constexpr const char* kPadTag = "Wisp::Input::GamepadWiiDevkit";
constexpr u32 kRetryMs = 5;
// How long an answer may wait for room in the pipe.
constexpr u32 kSendTimeoutMs = 1000;
// Polls a listed pad that is not connected waits before it is confirmed.
constexpr u8 kConfirmPolls = 5;

WiimoteDevkitManager* g_pDevkitManager = nullptr;

// Offsets count 4-byte words in native byte order; memcpy avoids reading a byte buffer through a
// pointer of another type.
u32 u32_Word(const u8* p, u32 word) {
  u32 v;
  std::memcpy(&v, p + 4 * word, sizeof v);
  return v;
}
f32 f32_Word(const u8* p, u32 word) {
  f32 v;
  std::memcpy(&v, p + 4 * word, sizeof v);
  return v;
}
void PutWord(u8* p, u32 word, u32 v) { std::memcpy(p + 4 * word, &v, sizeof v); }
void PutFloat(u8* p, u32 word, f32 v) { std::memcpy(p + 4 * word, &v, sizeof v); }

Vector3 Vector3At(const u8* p, u32 word) { return Vector3{f32_Word(p, word), f32_Word(p, word + 1), f32_Word(p, word + 2)}; }

// Fills `state` from an input record; what differs sets the change flags.
void FillState(PadState& state, const u8* record) {
  // Dead zones and limits first: the sticks pass through them.
  for (u32 stick = 0; stick < 2; ++stick) {
    // Each stick has a pair of words for its dead zone and another for its limit: stick 1 reads
    // words 6 and 7, then 10 and 11.
    state.SetDeadZone(stick, f32_Word(record, 4 + 2 * stick), f32_Word(record, 5 + 2 * stick));
    state.SetLimit(stick, f32_Word(record, 8 + 2 * stick), f32_Word(record, 9 + 2 * stick));
  }
  for (u32 stick = 0; stick < 2; ++stick) {
    state.SetStick(stick, 0, f32_Word(record, 2 * stick));
    state.SetStick(stick, 1, f32_Word(record, 2 * stick + 1));
  }
  for (u32 v = 0; v < 2; ++v) {
    // Three words per vector: vector 0 is at words 12 to 14, vector 1 at 15 to 17.
    const Vector3 m = Vector3At(record, 12 + 3 * v);
    state.SetMotion(v, m.x, m.y, m.z);
  }
  state.SetPointer(f32_Word(record, 18), f32_Word(record, 19));
  state.SetAnalog(f32_Word(record, 20));
  state.SetSecondPointer(f32_Word(record, 21), f32_Word(record, 22));
  state.SetButtons(record + WiimoteDevkitManager::kInButtonsByte);
  state.SetPointerValid(record[WiimoteDevkitManager::kInPointerValidByte]);
  // Three further motion vectors and two copied without change flags.
  for (u32 v = 0; v < 5; ++v) state.mast_Motion[v] = Vector3At(record, 47 + 3 * v);
  // Bit i enables setting i, so a word of 5 enables settings 0 and 2 and disables 1, 3 and 4.
  const u32 enabled = u32_Word(record, 62);
  for (u32 i = 0; i < 5; ++i) state.mast_Settings[i].u8_Enabled = (enabled >> i) & 1u;
}

// The pad's setting word and correction settings, from the state record.
void PutSettings(u8* out, const PadState& state) {
  PutWord(out, WiimoteDevkitManager::kOutSettingWord, static_cast<u32>(state.mi32_SettingIndex));
  u32 word = WiimoteDevkitManager::kOutSettingsFrom;
  // The running word index makes the layout depend on this order: settings 0 to 4 start at words
  // 9, 11, 15, 17 and 21. Word 22 is the last one written, which keeps clear of the parameter
  // pairs at word 24.
  for (u32 i = 0; i < 5; ++i) {
    const CorrectionSetting& c = state.mast_Settings[i];
    PutWord(out, word++, c.u32_Requests);
    PutFloat(out, word++, c.st_Requested.x);
    if (i == 1 || i == 3) {
      PutFloat(out, word++, c.st_Requested.y);
      PutFloat(out, word++, c.st_Requested.z);
    }
  }
}

}  // namespace

WiimoteDevkitManager::WiimoteDevkitManager() : m_Pads(nullptr, "Wisp::WispVectorItem"), m_Thread(this) {
  m_Stop.b_Create(true, false);
  m_Thread.SetAffinityMask(Thread::kNoAffinity);
  m_Thread.SetPriority(Thread::kPriorityNormal);
}

WiimoteDevkitManager::~WiimoteDevkitManager() {
  // The pipe thread uses the table, the lock and the stop event, so it must have ended before
  // these members go.
  Stop();
  InteractiveDeviceManager* devices = GetInteractiveDeviceManager();
  for (u32 i = 0; i < m_Pads.Count(); ++i) {
    // The device manager has to forget the pad before the pad is deleted.
    if (devices != nullptr) devices->RemovePad(m_Pads[i]);
    DeleteObject(m_Pads[i]);
  }
  m_Pads.Release();
}

bool WiimoteDevkitManager::Start() {
  if (m_Thread.GetState() == Thread::kRunning) return true;
  // A thread that ended by itself is joined and its identity reset before the same object is
  // started again.
  if (m_Thread.GetState() == Thread::kFinished) {
    m_Thread.Join(0);
    m_Thread.ResetIdentity();
  }
  // Clears a signal left by an earlier Stop, which would make PipeLoop leave at its first check.
  m_Stop.b_Reset();
  return m_Thread.Start();
}

void WiimoteDevkitManager::Stop() {
  if (m_Thread.GetState() == Thread::kNotStarted) return;
  m_Stop.b_Set();
  m_Thread.Join(0);
  m_Thread.ResetIdentity();
}

// The pipe I/O runs into private buffers outside the lock, so that a stalled
// proxy never holds up the frame; the halves are copied under it. A proxy
// that goes away (or speaks out of step) sends the thread back to waiting for
// it, every wait also watching the stop event.
void WiimoteDevkitManager::PipeLoop() {
  const i32 stop = m_Stop.i32_Descriptor();
  u8 input[kInputBytes];
  u8 output[kOutputBytes];
  while (m_Stop.u32_Wait(0) != sys::kWaitSignalled) {
    i32 pipe = net::kNoSocket;
    const net::PipeStatus connected = net::PipeConnect(kPipeName, &pipe, net::kPipeWaitForever, stop);
    if (connected == net::PipeStatus::kStopped) break;
    if (connected != net::PipeStatus::kOk) {
      // Keeps a connect that fails at once from spinning, and still wakes early on a stop.
      m_Stop.u32_Wait(kRetryMs);
      continue;
    }
    mu32_Connections.fetch_add(1);
    for (;;) {
      u32 size = 0;
      // A block of another size means the two ends are out of step, so the connection is dropped
      // and made anew.
      if (net::PipeReceive(pipe, input, kInputBytes, &size, net::kPipeWaitForever, stop) != net::PipeStatus::kOk ||
          size != kInputBytes) {
        break;
      }
      {
        // Input goes in and output comes out under one lock, so a request written by a pad call
        // lands wholly in this answer or in the next. Zeroing the output half also empties its
        // entry list and its present words.
        LockScope scope(&m_Lock);
        std::memcpy(m_Exchange, input, kInputBytes);
        std::memcpy(output, m_Exchange + kInputBytes, kOutputBytes);
        std::memset(m_Exchange + kInputBytes, 0, kOutputBytes);
      }
      if (!net::b_PipeSend(pipe, output, kOutputBytes, kSendTimeoutMs)) break;
      mu32_Exchanges.fetch_add(1);
    }
    net::PipeClose(pipe);
  }
}

u32 WiimoteDevkitManager::u32_ListedCount() const {
  const u32 count = u32_Word(m_Exchange, 1);
  return count < kMaxRemotes ? count : kMaxRemotes;
}

i32 WiimoteDevkitManager::i32_InputIndex(u8 id) const {
  const u32 count = u32_ListedCount();
  for (u32 i = 0; i < count; ++i)
    if (u8_ListedId(i) == id) return static_cast<i32>(i);
  return -1;
}

// Entries keep the order in which ids were first asked for since the last exchange, which need not
// match the input list. A new entry's record is still zero from the last clearing. With all six
// entries used, the last record ends at byte 32 + 6 * 128 = 800 of the half's 2048.
u8* WiimoteDevkitManager::p_OutputRecord(u8 id) {
  u8* half = m_Exchange + kInputBytes;
  u32 count = u32_Word(half, 1);
  if (count > kMaxRemotes) count = kMaxRemotes;
  u32 i = 0;
  while (i < count && half[8 + 4 * i] != id) ++i;
  if (i == count) {
    if (count == kMaxRemotes) return nullptr;
    PutWord(half, 2 + i, id);
    PutWord(half, 1, count + 1);
  }
  return half + kRecordsFrom + i * kOutputRecordBytes;
}

GamePadWiiDevkit* WiimoteDevkitManager::FindPad(u8 id) const {
  for (u32 i = 0; i < m_Pads.Count(); ++i)
    if (m_Pads[i]->GetDeviceId() == id) return m_Pads[i];
  return nullptr;
}

void WiimoteDevkitManager::PollDevkit() {
  InteractiveDeviceManager* devices = GetInteractiveDeviceManager();
  LockScope scope(&m_Lock);
  const u32 count = u32_ListedCount();
  for (u32 i = 0; i < count; ++i) {
    const u8 id = u8_ListedId(i);
    GamePadWiiDevkit* pad = FindPad(id);
    // An id listed twice gets one pad, because the second pass finds the pad appended by the
    // first.
    if (pad == nullptr) {
      pad = NewObject<GamePadWiiDevkit>(nullptr, kPadTag, id);
      if (pad == nullptr) continue;
      m_Pads.Append(pad);
    } else if (pad->IsConnected()) {
      continue;
    } else {
      pad->CountConfirmation(kConfirmPolls);
    }
    if (devices == nullptr) continue;
    // A player index at or past the slot count means that the pad holds no slot yet.
    if (pad->GetPlayerIndex() >= devices->GetSlotCount()) devices->AddPad(pad);
    devices->Raise(InteractiveDeviceManager::Event::kConnected, pad);
  }
}

void WiimoteDevkitManager::UpdatePad(GamePadWiiDevkit* pad) {
  PadState* state = pad->GetState();
  LockScope scope(&m_Lock);
  const i32 i = i32_InputIndex(pad->GetDeviceId());
  // A pad the proxy no longer lists keeps its last state and gets no output record here.
  if (i < 0) return;
  if (u8* out = p_OutputRecord(pad->GetDeviceId())) {
    for (u32 k = 0; k < 4; ++k) {
      PutFloat(out, kOutPairs + 2 * k, state->mast_Pairs[k].x);
      PutFloat(out, kOutPairs + 2 * k + 1, state->mast_Pairs[k].y);
    }
    PutSettings(out, *state);
  }
  const u32 offset = kRecordsFrom + static_cast<u32>(i) * kInputRecordBytes;
  // Six ids can be listed, but only three records fit: index 2 ends at byte 896, while index 3
  // would end at 1184, past the 1024 of the input half. Such a pad still sends its output above.
  if (offset + kInputRecordBytes > kInputBytes) return;
  const u8* record = m_Exchange + offset;
  FillState(*state, record);
  GamePadWiiDevkit::ExtensionGroup groups[GamePadWiiDevkit::kExtensionGroups];
  for (u32 g = 0; g < GamePadWiiDevkit::kExtensionGroups; ++g) {
    // The groups start at words 63, 66 and 69 and end with word 71, the last of the 288-byte
    // record.
    const u32 word = kInExtensionWord + 3 * g;
    groups[g].u32_Word = u32_Word(record, word);
    groups[g].st_Vector = Vector2{f32_Word(record, word + 1), f32_Word(record, word + 2)};
  }
  pad->SetExtensionGroups(groups);
}

void WiimoteDevkitManager::CheckConnection(GamePadWiiDevkit* pad) {
  {
    LockScope scope(&m_Lock);
    const i32 i = i32_InputIndex(pad->GetDeviceId());
    // An id that is not listed, or whose record lies outside the half, counts as not connected.
    u8 bit = 0;
    if (i >= 0) {
      const u32 offset = kRecordsFrom + static_cast<u32>(i) * kInputRecordBytes;
      if (offset + kInputRecordBytes <= kInputBytes) bit = u32_Word(m_Exchange + offset, kInConnectedWord) & 1u;
    }
    pad->SetConnected(bit);
  }
  // The announcement runs after the lock is released, so its listeners do not hold up the pipe
  // thread.
  if (!pad->HasConnectionChanged()) return;
  pad->ClearConnectionChanged();
  pad->AnnounceConnection();
}

void WiimoteDevkitManager::QueueOutput(GamePadWiiDevkit* pad) {
  const u8 pending = pad->GetChangeMask();
  if (pending == 0) return;
  LockScope scope(&m_Lock);
  u8* out = p_OutputRecord(pad->GetDeviceId());
  // With the output list full the change mask is left as it is, so the next call tries again.
  if (out == nullptr) return;
  // Each present word tells that the values after it were set. Groups without a pending change are
  // not written, so values queued earlier for the same exchange survive.
  if (pending & GamePadWiiDevkit::kEnabledChanged) {
    PutWord(out, kOutRumblePresent, 1);
    PutWord(out, kOutRumbleOn, pad->IsRumbleEnabled() ? 1 : 0);
  }
  if (pending & GamePadWiiDevkit::kStrengthAChanged) {
    PutWord(out, kOutFirstPresent, 1);
    PutFloat(out, kOutFirstPresent + 1, pad->GetRumbleA());
    PutWord(out, kOutFirstPresent + 2, pad->GetDurationA());
  }
  if (pending & GamePadWiiDevkit::kStrengthBChanged) {
    PutWord(out, kOutSecondPresent, 1);
    PutFloat(out, kOutSecondPresent + 1, pad->GetRumbleB());
    PutWord(out, kOutSecondPresent + 2, pad->GetDurationB());
  }
  pad->ClearChangeMask();
}

void CreateDevkitManager() {
  if (g_pDevkitManager != nullptr) return;
  g_pDevkitManager = NewObject<WiimoteDevkitManager>(nullptr, "Wisp::Input::WiimoteDevkitManager");
  if (g_pDevkitManager != nullptr) g_pDevkitManager->Start();
}

void DestroyDevkitManager() {
  WiimoteDevkitManager* manager = g_pDevkitManager;
  // Cleared before the delete, so GetDevkitManager already answers null while the manager is being
  // torn down.
  g_pDevkitManager = nullptr;
  DeleteObject(manager);
}

void PollDevkit() {
  if (g_pDevkitManager != nullptr) g_pDevkitManager->PollDevkit();
}

WiimoteDevkitManager* GetDevkitManager() { return g_pDevkitManager; }

}  // namespace Wisp::Input
