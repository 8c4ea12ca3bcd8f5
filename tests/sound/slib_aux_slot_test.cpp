// Aux effect slots, checked as the ordered log of what a slot sends: volume,
// effect type and parameters, frame by frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sound/slib_aux.h"
#include "sound/slib_aux_slot.h"
#include "sound/slib_mix.h"

namespace {

struct Sent {
  char what;  // 'v' volume, 't' type, 'p' parameters
  i32 value;  // volume, type, or the parameters' first effect's room (reverb) / level
  f32 x;
};

class LoggingSlot : public SLib_aux_slot {
 public:
  void SetVolume(i32 level) override { log.push_back({'v', level, 0.0f}); }
  void SetEffectType(i32 type) override { log.push_back({'t', type, 0.0f}); }
  void SetParameters(const SLib_aux& a, const SLib_aux& b, f32 x) override {
    log.push_back({'p', a.i32_GetLevel(), x});
    lastA = &a;
    lastB = &b;
  }
  // One frame: the offers, then the update; the log of that frame.
  std::vector<Sent> Frame(const std::vector<std::pair<const SLib_aux*, f32>>& offers = {}, u32 priority = 10) {
    log.clear();
    BeginFrame();
    for (const auto& [effect, weight] : offers) AddEffect(priority, weight, effect, nullptr);
    Update(nullptr);
    return log;
  }
  std::vector<Sent> log;
  const SLib_aux* lastA = nullptr;
  const SLib_aux* lastB = nullptr;
};

std::unique_ptr<SLib_aux_reverb> Reverb(i32 room, f32 decay, i32 level = 0) {
  auto r = std::unique_ptr<SLib_aux_reverb>(static_cast<SLib_aux_reverb*>(SLib_aux_pt_Create(SLib_kAuxReverb)));
  r->mt_Params.i32_Room = room;
  r->mt_Params.f32_DecayTime = decay;
  r->mt_Params.i32_Level = level;
  return r;
}

std::string Kinds(const std::vector<Sent>& log) {
  std::string s;
  for (const Sent& e : log) s += e.what;
  return s;
}

class SoundAuxSlot : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(slot.b_Init(nullptr, 0), 1u); }
  // Frames until the fade is whole again (at most 40).
  int FramesToSettle(const std::vector<std::pair<const SLib_aux*, f32>>& offers) {
    for (int n = 1; n <= 40; ++n) {
      slot.Frame(offers);
      if (slot.me_Step == SLib_aux_slot::kStepNone) return n;
    }
    return -1;
  }
  LoggingSlot slot;
};

TEST_F(SoundAuxSlot, OffersOfOnePriorityAreAveragedByWeight) {
  auto a = Reverb(1000, 1.0f), b = Reverb(2001, 3.0f);
  const std::vector<Sent> first = slot.Frame({{a.get(), 0.25f}, {b.get(), 0.75f}});
  EXPECT_EQ(Kinds(first), "vtp");  // a fade-in starts: volume, type, parameters
  EXPECT_EQ(first[1].value, SLib_kAuxReverb);
  const auto* sent = static_cast<const SLib_aux_reverb*>(slot.lastA);
  // 0.25 x 1000 + 0.75 x 2001 = 1750.75: + 0.5, truncated.
  EXPECT_EQ(sent->mt_Params.i32_Room, 1751);
  EXPECT_FLOAT_EQ(sent->mt_Params.f32_DecayTime, 2.5f);
}

TEST_F(SoundAuxSlot, HigherPriorityWinsAndTinyWeightsAreAbsent) {
  auto low = Reverb(-1000, 1.0f), high = Reverb(-3000, 1.0f);
  slot.BeginFrame();
  slot.AddEffect(5, 1.0f, low.get(), nullptr);
  slot.AddEffect(9, 0.01f, high.get(), nullptr);
  slot.AddEffect(7, 1.0f, low.get(), nullptr);
  slot.Update(nullptr);
  EXPECT_EQ(static_cast<const SLib_aux_reverb*>(slot.lastA)->mt_Params.i32_Room, -3000);

  LoggingSlot fresh;
  fresh.b_Init(nullptr, 1);
  EXPECT_TRUE(fresh.Frame({{high.get(), 0.00001f}, {high.get(), -0.000005f}}).empty());
  EXPECT_EQ(fresh.mi32_ChosenType, -1);
  EXPECT_EQ(fresh.mpt_Current, nullptr);
}

TEST_F(SoundAuxSlot, FadeInMorphAndFadeSwitchFadeWithoutCurves) {
  auto r1 = Reverb(-1000, 1.0f), r2 = Reverb(-2000, 1.0f);
  std::unique_ptr<SLib_aux> echo(SLib_aux_pt_Create(SLib_kAuxEcho));
  // A fade-in moves 0.1 a frame: ten frames.
  EXPECT_EQ(FramesToSettle({{r1.get(), 1.0f}}), 10);
  EXPECT_EQ(slot.mi32_FadeLevel, 0);
  EXPECT_TRUE(slot.Frame({{r1.get(), 1.0f}}).empty());  // settled: nothing sent

  // Reverb to reverb: a morph of parameters, no fade and no type change.
  std::string kinds;
  for (int n = 0; n < 10; ++n) kinds += Kinds(slot.Frame({{r2.get(), 1.0f}}));
  EXPECT_EQ(kinds, std::string(10, 'p'));
  EXPECT_EQ(static_cast<const SLib_aux_reverb*>(slot.mpt_Current.get())->mt_Params.i32_Room, -2000);
  EXPECT_EQ(slot.mpt_Next, nullptr);

  // Reverb to echo: fade out (volume only), switch (type and parameters
  // once, at silence), then fade in.
  std::vector<Sent> all;
  for (int n = 0; n < 23; ++n) {
    const std::vector<Sent> f = slot.Frame({{echo.get(), 1.0f}});
    all.insert(all.end(), f.begin(), f.end());
  }
  std::vector<i32> types;
  for (const Sent& e : all)
    if (e.what == 't') types.push_back(e.value);
  EXPECT_EQ(types, std::vector<i32>{SLib_kAuxEcho});
  size_t typeAt = 0;
  while (all[typeAt].what != 't') ++typeAt;
  for (size_t i = 0; i < typeAt; ++i) EXPECT_EQ(all[i].what, 'v') << i;
  EXPECT_EQ(all[typeAt - 1].value, SLib_kLevelSilence);  // faded out before the switch
  EXPECT_EQ(slot.mpt_Current->mi32_Type, SLib_kAuxEcho);
  EXPECT_EQ(slot.me_Step, SLib_aux_slot::kStepNone);
  EXPECT_EQ(all.back().what, 'v');
  EXPECT_EQ(all.back().value, 0);
}

TEST_F(SoundAuxSlot, NoOfferAndNoBaseEffectKeepsTheLastEffect) {
  auto r = Reverb(-1000, 1.0f);
  FramesToSettle({{r.get(), 1.0f}});
  EXPECT_TRUE(slot.Frame().empty());
  ASSERT_NE(slot.mpt_Current, nullptr);
  EXPECT_EQ(static_cast<const SLib_aux_reverb*>(slot.mpt_Current.get())->mt_Params.i32_Room, -1000);
  // A base effect takes over when there is one.
  auto base = Reverb(-4000, 1.0f);
  slot.mpt_BaseOverride = base.get();
  FramesToSettle({});
  EXPECT_EQ(static_cast<const SLib_aux_reverb*>(slot.mpt_Current.get())->mt_Params.i32_Room, -4000);
}

TEST_F(SoundAuxSlot, SlotVolumeIsFadePlusEffectLevelAtMostZero) {
  const struct {
    i32 level;
    i32 sent;
  } cases[] = {{300, 0}, {-500, -500}};
  for (const auto& c : cases) {
    LoggingSlot s;
    s.b_Init(nullptr, 2);
    auto r = Reverb(-1000, 1.0f, c.level);
    for (int n = 0; n < 10; ++n) s.Frame({{r.get(), 1.0f}});
    ASSERT_EQ(s.mf32_Fade, 1.0f);
    ASSERT_FALSE(s.log.empty());
    EXPECT_EQ(s.log.front().what, 'v');
    EXPECT_EQ(s.log.front().value, c.sent) << c.level;
  }
}

TEST_F(SoundAuxSlot, NewTargetDuringAFadeOutLeavesTheCurrentEffectWhole) {
  auto r = Reverb(-1000, 2.0f, -200), r2 = Reverb(-3000, 2.0f);
  std::unique_ptr<SLib_aux> echo(SLib_aux_pt_Create(SLib_kAuxEcho));
  FramesToSettle({{r.get(), 1.0f}});
  slot.Frame({{echo.get(), 1.0f}});
  slot.Frame({{echo.get(), 1.0f}});
  ASSERT_EQ(slot.me_Step, SLib_aux_slot::kStepFadeOut);
  slot.Frame({{r2.get(), 1.0f}});  // yet another target while fading out
  const auto* current = static_cast<const SLib_aux_reverb*>(slot.mpt_Current.get());
  EXPECT_EQ(current->mt_Params.i32_Room, -1000);
  EXPECT_FLOAT_EQ(current->mt_Params.f32_DecayTime, 2.0f);
  EXPECT_EQ(current->mt_Params.i32_Level, -200);
  EXPECT_EQ(slot.me_Step, SLib_aux_slot::kStepMorph);  // reverb to reverb now
}

}  // namespace
