// The ray-cast manager: the tree over ray-castable objects and its state.
// Here only what the engine's creation, frame and destruction call, with the
// least behaviour they need; the ray-cast tree gives it its contents.
#pragma once

#include "platform/sys/types.h"

class VID_RayCastManager {
 public:
  // State: -1 off (after construction and when stopped), 2 and 1 requested,
  // 0 running.
  i32 mi32_State = -1;
  // Initialises the tree: one empty root (no tree is built yet).
  void InitTree();
  // The per-frame build and update step, and the reset at engine
  // reinitialisation (nothing to build yet).
  void Update();
  void Reinit();
  // Destroys every node and frees the storage.
  void Destroy();
};
