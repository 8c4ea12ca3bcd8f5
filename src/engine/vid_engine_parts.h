// Engine members that belong to the engine's views, ray casting, replays and
// mail: here only their records and the calls that the engine's creation and
// destruction make, with the least behaviour those need. The ray-cast tree,
// views, replay recorder and mail facade give them their contents.
#pragma once

#include "base/memory_arena.h"
#include "platform/sys/types.h"

// One engine view (camera, viewport, flags).
struct ViD_tt_View {
  u32 u32_Flags;
};

inline constexpr u32 ViD_kViewCount = 5;

// The ray-cast manager: the tree over ray-castable objects and its state.
class VID_RayCastManager {
 public:
  // State: -1 off (after construction and when stopped), 2 and 1 requested,
  // 0 running.
  i32 mi32_State = -1;
  // Initialises the tree: one empty root (no tree is built yet).
  void InitTree() {}
  // The per-frame build and update step, and the reset at engine
  // reinitialisation (nothing to build yet).
  void Update() {}
  void Reinit() {}
  // Destroys every node and frees the storage.
  void Destroy() {}
};

// The replay recorder singleton. No session is ever recorded or played
// yet, so the per-frame update and the reset have nothing to do.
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
  void Update() {}
  // At engine reinitialisation.
  void Reset() {}

 private:
  u32 mb_Initialised = 0;
};

// The mail facade.
class VID_MailManager {
 public:
  static void Destroy() {}
  // Per frame: the retry delay of a pending request (none is ever pending
  // yet).
  static void Tick() {}
};
