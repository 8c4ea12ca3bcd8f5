// A fixture for the scripting tests: the engine fixture with the scripting
// module started (stacks, dispatch table, base nodes), module error reports
// collected, and streams kept in the engine arena.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/engine_test_support.h"
#include "platform/sys/address32.h"
#include "engine/core/vid_engine.h"
#include "script/scr_modifier.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "script/scr_stack.h"
#include "startup/stu_startup.h"

namespace scripttest {

// An address as the hexadecimal operand of the assembler's text form.
inline std::string Hex(const void* p) {
  std::ostringstream s;
  s << "0x" << std::hex << sys::ToU32(p);
  return s.str();
}

inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

inline u32 CountReports(const char* prefix) {
  u32 n = 0;
  for (const std::string& r : Reports()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// A stream in the arena (its addresses may enter the address stack).
class Stream {
 public:
  explicit Stream(std::initializer_list<u32> words) : Stream(std::vector<u32>(words)) {}
  explicit Stream(const std::vector<u32>& words) : mu32_Count(static_cast<u32>(words.size())) {
    mpu32_Words = static_cast<u32*>(MEM_gpo_Main->p_Alloc(4 * (mu32_Count + 1)));
    std::memcpy(mpu32_Words, words.data(), 4 * mu32_Count);
  }
  ~Stream() { MEM_gpo_Main->Free(mpu32_Words); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  u32* p() const { return mpu32_Words; }
  u32 u32_Count() const { return mu32_Count; }
  std::vector<u32> Words() const { return {mpu32_Words, mpu32_Words + mu32_Count}; }
  u32 operator[](u32 i) const { return mpu32_Words[i]; }

 private:
  u32* mpu32_Words;
  u32 mu32_Count;
};

// Loads the script instance stored under key as an object's loader does;
// null when it was not loaded.
inline SCR* LoadInstance(u32 key) {
  SCR prototype;
  void* slot = nullptr;
  EXPECT_EQ(prototype.Load(nullptr, key, &slot), 1u);
  LOA_Resolve(ViD_gpo_Project, 0);
  return static_cast<SCR*>(slot);
}

// The same, then its after-loading and reinit passes; the instance is added
// to *kept for the caller to destroy.
inline SCR* LoadAndStartInstance(u32 key, std::vector<SCR*>* kept) {
  SCR* s = LoadInstance(key);
  if (s == nullptr) return nullptr;
  kept->push_back(s);
  s->AfterLoading();
  s->Reinit();
  return s;
}

// Runs a resolved stream until a control code or its end (kEnded).
inline constexpr u32 kEnded = 100;
inline u32 Run(u32* stream) {
  u32* node = stream;
  while (*node != 0) {
    u32* next = SCR_pfn_HandlerAt(*node)(node);
    const u32 code = SCR_u32_ControlCodeOf(next);
    if (code != 0xFFFFFFFF) return code;
    node = next;
  }
  return kEnded;
}

class ScriptTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    Reports().clear();
    mpfn_PreviousReport = CFG_SetReportFunction([](const char* text) { Reports().emplace_back(text); });
    EngineTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
  }
  void TearDown() override {
    SCR_Destroy();
    LOA_Destroy();
    EngineTest::TearDown();
    CFG_SetReportFunction(mpfn_PreviousReport);
  }

  CFG_tdpfn_Report mpfn_PreviousReport = nullptr;
};

// A script test whose natives and modifier types are registered as the
// program registers them (every subsystem installed).
class SubsystemsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    STU_InstallSubsystems();
    ASSERT_EQ(ViD::RegisterModifiers(), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_SetDefaultReceivers(nullptr, nullptr);
    ViD::DestroyModifiers();
    ScriptTest::TearDown();
  }
};

}  // namespace scripttest
