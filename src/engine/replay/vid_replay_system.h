// The replay recorder singleton. No session is ever recorded or played yet,
// so the per-frame update and the reset have nothing to do; the replay
// recorder gives them their contents.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class VID_ReplaySystem : public MEM_Allocator_S {
 public:
  static constexpr u32 kRecordPathSize = 512;

  // The singleton, created on first call (null when the arena is exhausted).
  static VID_ReplaySystem* Get();
  static void DestroyInstance();
  // The folder sessions are saved in: folder + "/Records" (cut to fit).
  static void SetRecordPath(const char* folder);
  static const char* pz_GetRecordPath();
  void Initialize() { mb_Initialised = 1; }
  u32 b_IsInitialised() const { return mb_Initialised; }
  // Per frame, after the input has been read.
  void Update();
  // At engine reinitialisation.
  void Reset();

 private:
  u32 mb_Initialised = 0;
};
