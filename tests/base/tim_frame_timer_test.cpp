// The frame timer with a counter the tests move by hand.

#include "base/timer/tim_frame_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "platform/sys/clock.h"

namespace {

u64 g_u64_Now = 1000000000ull;
u64 u64_TestCounter() { return g_u64_Now; }
void Advance(f64 seconds) { g_u64_Now += static_cast<u64>(seconds * 1e9 + 0.5); }

class FrameTimer : public testing::Test {
 protected:
  void SetUp() override { m_Previous = sys::SetPerformanceCounterSource(u64_TestCounter); }
  void TearDown() override {
    sys::SetPerformanceCounterSource(m_Previous);
    TIM_gf_Factor = 1.0f;
    TIM_gu32_Suspended = 0;
    CFG_Reset(0);
  }
  // A fresh timer, as the engine sets it up, with an optional configuration.
  static void Start(const std::string& config) {
    CFG_Reset(0);
    if (!config.empty()) CFG_LoadText(config.c_str(), static_cast<u32>(config.size()), "demo.bf");
    TIM_Init();
    TIM_Reset();
  }

  sys::CounterSource m_Previous = nullptr;
};

struct TimerCase {
  const char* pz_Name;
  const char* pz_Config;
  f32 f_Factor;
  u32 u32_Suspended;
  std::vector<f64> frameSeconds;  // how long each frame lasts
  std::vector<f32> publishedDT;   // TIM_gf_DT during each frame
  f32 f_Time;                     // TIM_gf_Time after the last frame, less the wait before the first
};

const TimerCase kCases[] = {
    {"first frame publishes 1/60 s", "", 1.0f, 0, {0.02}, {1.0f / 60.0f}, 0.02f},
    {"long frame clamped to the default 0.05 s", "", 1.0f, 0, {0.2, 0.01}, {1.0f / 60.0f, 0.05f}, 0.06f},
    {"short frames raised to 1 ms", "", 1.0f, 0, {0.0004, 0.0}, {1.0f / 60.0f, 0.001f}, 0.002f},
    {"configured maximum", "TIM_MaxDT = 0.1\n", 1.0f, 0, {0.2, 0.01}, {1.0f / 60.0f, 0.1f}, 0.11f},
    {"maximum 0 is no limit", "TIM_MaxDT = 0\n", 1.0f, 0, {0.5, 0.01}, {1.0f / 60.0f, 0.5f}, 0.51f},
    {"time factor 0.5", "", 0.5f, 0, {0.02, 0.02}, {1.0f / 60.0f, 0.01f}, 0.02f},
    {"suspended time stands still", "", 1.0f, 1, {0.02, 0.03, 0.04}, {1.0f / 60.0f, 0.02f, 0.03f}, 0.0f},
};

TEST_F(FrameTimer, TableOfFrames) {
  for (const TimerCase& c : kCases) {
    SCOPED_TRACE(c.pz_Name);
    Start(c.pz_Config);
    TIM_gf_Factor = c.f_Factor;
    TIM_gu32_Suspended = c.u32_Suspended;
    TIM_gf_Time = 0.0f;
    Advance(1.0);  // game time counts from TIM_Init: the wait before the first frame counts too
    for (std::size_t i = 0; i < c.frameSeconds.size(); ++i) {
      TIM_FrameBegin();
      EXPECT_FLOAT_EQ(TIM_gf_DT, c.publishedDT[i]) << "frame " << i;
      Advance(c.frameSeconds[i]);
      TIM_FrameEnd();
      EXPECT_EQ(TIM_gf_DT, 0.0f);  // between frames
    }
    EXPECT_NEAR(TIM_gf_Time, c.u32_Suspended ? 0.0f : 1.0f + c.f_Time, 1e-6);
  }
}

TEST_F(FrameTimer, NestedPairsChangeNothing) {
  Start("");
  TIM_FrameBegin();
  Advance(0.03);
  TIM_FrameEnd();
  TIM_FrameBegin();
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.03f);
  Advance(0.01);
  TIM_FrameBegin();
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.03f);
  Advance(0.01);
  TIM_FrameEnd();  // inner: no measurement, the frame goes on
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.03f);
  EXPECT_EQ(TIM_gu32_FrameDepth, 1u);
  Advance(0.01);
  TIM_FrameEnd();
  EXPECT_EQ(TIM_gf_DT, 0.0f);
  EXPECT_FLOAT_EQ(TIM_gf_NextDT, 0.03f);  // the whole outer frame
  TIM_FrameEnd();                          // unmatched: ignored
  EXPECT_EQ(TIM_gu32_FrameDepth, 0u);
}

TEST_F(FrameTimer, FactorChangesTakeEffectAtOnce) {
  Start("");
  TIM_FrameBegin();
  Advance(0.04);
  TIM_FrameEnd();
  TIM_FrameBegin();
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.04f);
  TIM_SetFactor(2.0f);  // inside a frame the published time follows
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.08f);
  Advance(0.02);
  TIM_FrameEnd();
  TIM_SetFactor(0.25f);  // between frames only the next frame's time changes
  EXPECT_EQ(TIM_gf_DT, 0.0f);
  EXPECT_FLOAT_EQ(TIM_gf_NextDT, 0.005f);
  TIM_FrameBegin();
  EXPECT_FLOAT_EQ(TIM_gf_DT, 0.005f);
  TIM_FrameEnd();
  TIM_Reset();
  EXPECT_EQ(TIM_gf_Factor, 1.0f);
  TIM_FrameBegin();
  EXPECT_FLOAT_EQ(TIM_gf_DT, 1.0f / 60.0f);  // a reset starts over with a first frame
  TIM_FrameEnd();
}

TEST_F(FrameTimer, WrittenGameTimeHoldsWhileSuspended) {
  Start("");
  TIM_FrameBegin();
  Advance(0.02);
  TIM_FrameEnd();
  TIM_gu32_Suspended = 1;
  TIM_gf_Time = 5.0f;
  for (int i = 0; i < 3; ++i) {
    TIM_FrameBegin();
    Advance(0.02);
    TIM_FrameEnd();
  }
  EXPECT_EQ(TIM_gf_Time, 5.0f);
  TIM_gu32_Suspended = 0;
  TIM_FrameBegin();
  Advance(0.02);
  TIM_FrameEnd();
  EXPECT_NEAR(TIM_gf_Time, 0.04f, 1e-6);  // recomputed from the game-time counter, which stood still
}

}  // namespace
