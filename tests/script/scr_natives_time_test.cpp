// The time natives on a fake performance counter and a fake wall clock,
// called through their registered rows.

#include "base/timer/tim_frame_timer.h"
#include "native_call.h"
#include "script/scr_natives_time.h"
#include "script_test_support.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// The fake clock counts nanoseconds and stands still unless a test changes it, so time differences
// in the tests are exact.
u64 g_Counter = 0;
u64 FakeCounter() { return g_Counter; }

// The six values all differ, so a native that returns the wrong field fails its check.
sys::LocalTime March() {
  sys::LocalTime t{};
  t.u32_Second = 7;
  t.u32_Minute = 45;
  t.u32_Hour = 23;
  t.u32_Day = 31;
  t.u32_Month = 2;
  t.u32_Year = 2031;
  return t;
}

// Static: the count-down variable's address enters the address stack.
f32 gf_Var = 0.0f;

class TimeNatives : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The previous sources are kept, because both are process-wide settings that TearDown has to
    // put back.
    mpfn_Counter = sys::SetPerformanceCounterSource(FakeCounter);
    mpfn_Local = TIME_SetLocalTimeSource(March);
    // The counter gets its value before TIM_Init, which makes 1000 the start of real time.
    // RealTimeFollowsTheCounter adds its 2.5 seconds to this number.
    g_Counter = 1000;
    TIM_Init();
    TIM_Reset();
    SCR_BeginRegistration();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  // Sources and timer values are global and would leak into later tests. The timer is reset after
  // the former counter is back, so it does not go on from the fake one.
  void TearDown() override {
    TIME_SetLocalTimeSource(mpfn_Local);
    sys::SetPerformanceCounterSource(mpfn_Counter);
    TIM_gu32_Suspended = 0;
    TIM_Reset();
    ScriptTest::TearDown();
  }
  // Sets the variable and the frame time, runs the native on a reference to the variable and
  // returns what the native left in it.
  f32 CountDown(f32 v, f32 dt) {
    gf_Var = v;
    TIM_gf_DT = dt;
    NativeCall(Key(0x1bf5), At(&gf_Var, 4));
    return gf_Var;
  }
  // As CountDown, with the frame time multiplied by k: 2.0 with dt 0.5 and k 2.0 ends at 1.0.
  f32 CountDownK(f32 v, f32 dt, f32 k) {
    gf_Var = v;
    TIM_gf_DT = dt;
    NativeCall(Key(0x1bf6), At(&gf_Var, 4), k);
    return gf_Var;
  }
  sys::CounterSource mpfn_Counter = nullptr;
  TIME_LocalTimeSource mpfn_Local = nullptr;
};

TEST_F(TimeNatives, GameTimeSetSuspendAndElapsed) {
  TIM_gf_Time = 3.0f;
  TIM_gf_DT = 0.016f;
  EXPECT_EQ(NativeCall<f32>(Key(0x1bee)), 3.0f);
  EXPECT_EQ(NativeCall<f32>(Key(0x1bef)), 0.016f);
  // The two arguments add up to the moment that must be reached. At time 3, both 3 + 0 and 1 + 2
  // count as elapsed, while 1.5 + 2 = 3.5 does not.
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf0), 3.0f, 0.0f), 1) << "equality counts as elapsed";
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf0), 1.0f, 2.0f), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf0), 1.5f, 2.0f), 0);
  NativeCall(Key(0x1bf2), 10.0f);
  EXPECT_EQ(TIM_gf_Time, 10.0f);
  NativeCall(Key(0x1bf1), i32{5});
  EXPECT_EQ(TIM_gu32_Suspended, 5u);
  NativeCall(Key(0x1bf1), i32{0});
  EXPECT_EQ(TIM_gu32_Suspended, 0u);
}

TEST_F(TimeNatives, CountDownsStopAtZero) {
  struct Case {
    f32 v, dt, k, expected;
    bool coef;
  };
  // Values that would fall below 0 end at 0, and a negative start is raised to 0 even when k is 0
  // and nothing is subtracted. The comparison is exact, so the third case writes its result as the
  // same float subtraction.
  const Case cases[] = {
      {0.01f, 0.016f, 0, 0.0f, false}, {-1.0f, 0.016f, 0, 0.0f, false}, {1.0f, 0.016f, 0, 1.0f - 0.016f, false},
      {0.0f, 0.016f, 0, 0.0f, false},  {2.0f, 0.5f, 0.0f, 2.0f, true},   {-2.0f, 0.5f, 0.0f, 0.0f, true},
      {2.0f, 0.5f, 2.0f, 1.0f, true},  {0.5f, 0.5f, 2.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    const f32 got = c.coef ? CountDownK(c.v, c.dt, c.k) : CountDown(c.v, c.dt);
    EXPECT_EQ(got, c.expected) << "v " << c.v << " dt " << c.dt << " k " << c.k;
  }
}

TEST_F(TimeNatives, FactorChangeRescalesTheRunningFrame) {
  // One complete frame of 20 ms runs before the second TIM_FrameBegin, so the frame left open has
  // a positive dt that the factor can rescale.
  g_Counter += 16000000;  // 16 ms
  TIM_FrameBegin();
  g_Counter += 20000000;
  TIM_FrameEnd();
  TIM_FrameBegin();
  const f32 dt = TIM_gf_DT;
  ASSERT_GT(dt, 0.0f);
  EXPECT_EQ(NativeCall<f32>(Key(0x1bf4)), 1.0f);
  NativeCall(Key(0x1bf3), 0.5f);
  EXPECT_EQ(NativeCall<f32>(Key(0x1bf4)), 0.5f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1bef)), dt * 0.5f) << "dt halves at once";
  const f32 time = TIM_gf_Time;
  // Setting 0.5 again must compare with the current factor. Scaling blindly would leave a quarter
  // of the first dt.
  NativeCall(Key(0x1bf3), 0.5f);
  EXPECT_FLOAT_EQ(TIM_gf_DT, dt * 0.5f) << "the same factor changes nothing";
  EXPECT_EQ(TIM_gf_Time, time) << "the game time keeps its value";
  // Closes the frame opened by the second TIM_FrameBegin, so the timer is not left in the middle
  // of a frame.
  TIM_FrameEnd();
}

TEST_F(TimeNatives, RealTimeFollowsTheCounter) {
  g_Counter = 1000 + 2500000000ull;  // 2.5 s after the start
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1bf7)), 2.5f);
  // Same rule as for game time, on the real clock: 0.5 + 2.0 is reached at 2.5 seconds, 0.6 + 2.0
  // is not.
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf8), 0.5f, 2.0f), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf8), 0.6f, 2.0f), 0);
}

TEST_F(TimeNatives, WallClockFields) {
  EXPECT_EQ(NativeCall<i32>(Key(0x1bf9)), 7);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bfa)), 45);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bfb)), 23);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bfc)), 31);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bfd)), 2) << "March is month 2";
  EXPECT_EQ(NativeCall<i32>(Key(0x1bfe)), 2031) << "the full year";
}

}  // namespace
