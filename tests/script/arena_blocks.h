// Zeroed arena blocks for a test, freed together when it ends (arena
// addresses may enter the script stacks and 32-bit variable words), and the
// fixture of the library tests: the script module with its natives
// registered.
#pragma once

#include <vector>

#include "script/scr_modifier.h"
#include "script/scr_resources.h"
#include "script_test_support.h"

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

class NativesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
};

}  // namespace scripttest
