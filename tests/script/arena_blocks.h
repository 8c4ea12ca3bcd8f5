// Zeroed arena blocks for a test, freed together when it ends (arena
// addresses may enter the script stacks and 32-bit variable words).
#pragma once

#include <vector>

#include "script/scr_resources.h"

namespace scripttest {

class ArenaBlocks {
 public:
  ArenaBlocks() = default;
  ArenaBlocks(const ArenaBlocks&) = delete;
  ArenaBlocks& operator=(const ArenaBlocks&) = delete;
  ~ArenaBlocks() { FreeAll(); }

  template <class T>
  T* New(u32 count = 1) {
    T* p = SCR_pt_New<T>(count);
    m_Blocks.push_back(p);
    return p;
  }
  void FreeAll() {
    for (void* p : m_Blocks) SCR_Free(p);
    m_Blocks.clear();
  }

 private:
  std::vector<void*> m_Blocks;
};

}  // namespace scripttest
