// The devkit manager: development remotes reach the program through a proxy
// process on the local pipe "WiimoteProxyPcPipe". A pipe thread exchanges one
// 3072-byte table with the proxy: it receives the 1024-byte input half and
// answers with the 2048-byte output half, which is zeroed after each write.
// The frame thread makes a GamePadWiiDevkit pad for every remote the proxy
// lists (PollDevkit), and each pad takes its state from its input record and
// queues its requests in the output half.
//
// Input half: word 1 the remote count, words 2..7 the remote ids (first
// byte), from byte 32 one 288-byte record per listed remote. Output half:
// word 1 the entry count, words 2..7 one remote id each, from byte 32 one
// 128-byte record per entry. Counts from the proxy are clamped to the six id
// words, and a record is read only when it lies inside its half.
#pragma once

#include <atomic>

#include "platform/sys/event.h"
#include "platform/sys/types.h"
#include "wisp/container/sac_vector.h"
#include "wisp/input/game_pad_wii.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp::Input {

class WiimoteDevkitManager {
 public:
  static constexpr const char* kPipeName = "WiimoteProxyPcPipe";
  static constexpr u32 kInputBytes = 1024;
  static constexpr u32 kOutputBytes = 2048;
  static constexpr u32 kExchangeBytes = kInputBytes + kOutputBytes;
  static constexpr u32 kRecordsFrom = 32;
  static constexpr u32 kInputRecordBytes = 288;
  static constexpr u32 kOutputRecordBytes = 128;
  static constexpr u32 kMaxRemotes = 6;
  // Output record words.
  static constexpr u32 kOutRumblePresent = 1;
  static constexpr u32 kOutRumbleOn = 2;
  static constexpr u32 kOutFirstPresent = 3;
  static constexpr u32 kOutSecondPresent = 6;
  static constexpr u32 kOutPairs = 24;
  // The pad's settings: word 0 the setting word; from word 9, per correction
  // setting its request bits then its value (one float for settings 0, 2
  // and 4, three for 1 and 3), up to word 22.
  static constexpr u32 kOutSettingWord = 0;
  static constexpr u32 kOutSettingsFrom = 9;
  // Input record words and bytes.
  static constexpr u32 kInButtonsByte = 92;
  static constexpr u32 kInConnectedWord = 45;
  static constexpr u32 kInPointerValidByte = 184;
  // Three groups of a word and a 2-float vector: the pad's extension fields.
  static constexpr u32 kInExtensionWord = 63;

  WiimoteDevkitManager();
  // Stops the thread, removes every pad from the input device manager and
  // deletes it.
  ~WiimoteDevkitManager();
  WiimoteDevkitManager(const WiimoteDevkitManager&) = delete;
  WiimoteDevkitManager& operator=(const WiimoteDevkitManager&) = delete;

  // Starts the pipe thread (affinity not set, priority 0); false when it
  // cannot start.
  bool Start();
  // True once the pipe thread runs (its thread record is in), within the
  // time.
  bool WaitStarted(u32 milliseconds) { return m_Thread.WaitStarted(milliseconds); }
  // Signals the stop event and waits for the thread.
  void Stop();

  // The frame's step: a pad for every newly listed remote (added to the
  // input device manager, connected hooks raised); a listed pad that is not
  // connected yet is confirmed after six polls and raises the connected
  // hooks at each poll.
  void PollDevkit();

  // A pad's transfers, each under the table's lock. UpdatePad: the pad's
  // parameter pairs into its output record, its state from its input
  // record. CheckConnection: the six-sightings rule on the listed connected
  // bit, announcing a change. QueueOutput: the pad's pending rumble and
  // motor changes into its output record.
  void UpdatePad(GamePadWiiDevkit* pad);
  void CheckConnection(GamePadWiiDevkit* pad);
  void QueueOutput(GamePadWiiDevkit* pad);

  GamePadWiiDevkit* FindPad(u8 id) const;
  u32 GetPadCount() const { return m_Pads.Count(); }
  GamePadWiiDevkit* GetPad(u32 i) const { return i < m_Pads.Count() ? m_Pads[i] : nullptr; }
  // Connections made to the proxy so far.
  u32 GetConnectionCount() const { return mu32_Connections.load(); }
  // Exchanges completed so far (a block received and answered).
  u32 GetExchangeCount() const { return mu32_Exchanges.load(); }

 private:
  class PipeThread : public Thread {
   public:
    explicit PipeThread(WiimoteDevkitManager* owner) : mp_Owner(owner) {}
    void Run() override { mp_Owner->PipeLoop(); }

   private:
    WiimoteDevkitManager* mp_Owner;
  };

  void PipeLoop();
  // Under the lock: the listed ids, clamped.
  u32 u32_ListedCount() const;
  u8 u8_ListedId(u32 i) const { return m_Exchange[8 + 4 * i]; }
  // Under the lock: the position of an id in the input list, -1 when absent.
  i32 i32_InputIndex(u8 id) const;
  // Under the lock: the output record of an id, appending the id when
  // absent; null when the output list is full.
  u8* p_OutputRecord(u8 id);

  SacVector<GamePadWiiDevkit*> m_Pads;
  sys::Event m_Stop;
  PipeThread m_Thread;
  mutable Lock m_Lock;
  u8 m_Exchange[kExchangeBytes] = {};
  std::atomic<u32> mu32_Connections{0};
  std::atomic<u32> mu32_Exchanges{0};
};

// The process's devkit manager: built and started by CreateDevkitManager,
// stopped and deleted by DestroyDevkitManager; PollDevkit steps it when it
// exists.
void CreateDevkitManager();
void DestroyDevkitManager();
void PollDevkit();
WiimoteDevkitManager* GetDevkitManager();

}  // namespace Wisp::Input
