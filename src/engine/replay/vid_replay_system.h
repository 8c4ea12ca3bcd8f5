// The replay recorder: records the first pad's input state frame by frame
// into a session and plays a session back by writing the recorded state over
// the polled input, so that a run of the game can be reproduced. Sessions are
// saved as ".rec" files in the "Records" folder beside the executable.
//
// Replay file (little-endian): u32 version 1, 64-byte session name, u32
// universe flag, u32 world key, u32 event count N, then N events. An event is
// f32 time, u32 buttons, 3 motion vectors, 2 stick vectors and the pointer
// vector (3 f32 each), i32 point count (84 bytes), followed, when the count is
// above 0, by the three point blocks of 48, 32 and 16 vectors (1236 bytes in
// all). A loaded file must hold every event its count announces; a file cut
// short or announcing more events than it has is refused whole.
//
// Session names become file names: characters that could leave the record
// folder or name another one ('/', '\', ':', spaces) become '_', and leading
// dots are dropped.
//
// Main thread only, once per frame after the input poll.
#pragma once

#include "base/containers/too_array.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

enum VID_ReplaySessionType : u32 { VID_kReplayNone = 0, VID_kReplayRecording = 1, VID_kReplayPlaying = 2 };

inline constexpr u32 VID_kReplayVersion = 1;
inline constexpr u32 VID_kReplayFileNameSize = 260;
inline constexpr u32 VID_kReplaySessionNameSize = 64;
inline constexpr u32 VID_kReplayHeaderSize = 80;
inline constexpr u32 VID_kReplayEventSize = 84;
inline constexpr u32 VID_kReplayPointBlocks = 3;
// Vectors of each point block, and their bytes (576, 384, 192).
inline constexpr u32 VID_kReplayPointVectors[VID_kReplayPointBlocks] = {48, 32, 16};
inline constexpr u32 VID_kReplayPointBytes = (48 + 32 + 16) * 12;
inline constexpr f32 VID_kReplayAutoSaveSeconds = 10.0f;

// One recorded frame of pad 0.
struct VID_ReplaySessionEvent {
  f32 f_Time;  // since the session's start
  u32 u32_Buttons;
  MTH_tt_Vector3 ast_Motion[3];
  MTH_tt_Vector3 ast_Stick[2];
  MTH_tt_Vector3 st_Pointer;
  i32 i32_PointCount;
  // Arena blocks with the tracked points, present only when the count is
  // above 0.
  MTH_tt_Vector3* apst_Points[VID_kReplayPointBlocks];
};

class VID_ReplaySession : public MEM_Allocator_S {
 public:
  VID_ReplaySession();
  ~VID_ReplaySession();
  VID_ReplaySession(const VID_ReplaySession&) = delete;
  VID_ReplaySession& operator=(const VID_ReplaySession&) = delete;

  u32 u32_GetEventCount() const { return mo_Events.u32_GetCount(); }
  VID_ReplaySessionEvent* pst_GetEvent(u32 index) const {
    return static_cast<VID_ReplaySessionEvent*>(mo_Events.p_GetValAt(index));
  }
  // Appends a copy (the point blocks change owner); 0 when the arena is full.
  u32 b_AddEvent(const VID_ReplaySessionEvent& event);
  // Frees the event's point blocks and removes it; the last one only.
  void RemoveLastEvent();

  char maz_FileName[VID_kReplayFileNameSize];  // without folder and extension
  char maz_SessionName[VID_kReplaySessionNameSize];
  u32 mu32_UniverseFlag;
  u32 mu32_WorldKey;
  TOOarray mo_Events;  // of VID_ReplaySessionEvent
};

// What a new session records of the engine: bit 0 of its control word and
// the key of its current world (0 without one).
using VID_tpfn_ReplayEngineState = void (*)(u32* universeFlag, u32* worldKey);

class VID_ReplaySystem : public MEM_Allocator_S {
 public:
  static constexpr u32 kRecordPathSize = 512;

  // The singleton, created on first call (null when the arena is exhausted).
  static VID_ReplaySystem* Get();
  static void DestroyInstance();
  // The folder sessions are saved in: folder + "/Records" (cut to fit).
  static void SetRecordPath(const char* folder);
  static const char* pz_GetRecordPath();
  static void SetEngineStateQuery(VID_tpfn_ReplayEngineState query);

  VID_ReplaySystem() = default;
  virtual ~VID_ReplaySystem();
  VID_ReplaySystem(const VID_ReplaySystem&) = delete;
  VID_ReplaySystem& operator=(const VID_ReplaySystem&) = delete;

  // The command line's choice: record ("saverecord"), else play the named
  // file ("loadrecord", null: none).
  virtual void Initialize(u32 saveRecord, const char* loadRecord);
  // At engine reinitialisation: recording starts a new session; playing
  // restarts the playback.
  virtual void Reset();
  virtual void Destroy();
  virtual void Draw() {}

  // Per frame, after the input has been read.
  void Update();

  void StartRecordSession();
  void StartPlaySession();
  void StopRecordSession();
  void StopPlaySession();
  // While playing: the events after the played position are dropped and
  // recording goes on from there.
  void ResumeRecordSession();
  // Names the session and writes it to its file (named after the session
  // when it has no file name yet); 0 without a session or when the file
  // cannot be written.
  u32 SaveSession(const char* name);
  // Reads "<record folder>/<file name>" into a new session; a file that
  // cannot be opened or is damaged changes nothing (0).
  u32 LoadSession(const char* fileName);
  // The saved file at that index of GetSavedSessionFileNames.
  u32 LoadSession(u32 index);
  // Fills `names` with the ".rec" files of the record folder, 260-byte
  // entries; the array is created only when a file matches.
  void GetSavedSessionFileNames(TOOarray* names);
  // One 64-byte name per saved file, read from the file (empty when it
  // cannot be read).
  void GetSavedSessionNames(TOOarray* names);
  // The session name, empty without a session; `out` holds 64 characters.
  void GetReplaySessionName(char* out) const;
  VID_ReplaySession* GetReplaySession() const { return mpo_Session; }
  u32 GetReplaySessionType() const { return mu32_Type; }
  u32 HasReplaySession() const;
  // 1 when the buttons are equal, every motion and pointer component is
  // within 0.005 and every stick component within 0.05.
  static u32 CompareSessionEvent(const VID_ReplaySessionEvent& a, const VID_ReplaySessionEvent& b);
  f32 f_GetStartTime() const { return mf_StartTime; }

 private:
  void CreateRecordSession();
  void UpdateRecordSession();
  void UpdatePlaySession();
  void FreeSession();

  u32 mu32_Type = VID_kReplayNone;
  VID_ReplaySession* mpo_Session = nullptr;
  f32 mf_StartTime = 0.0f;
  u32 mu32_Spare = 0;
};
