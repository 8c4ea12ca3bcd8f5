// The demo's character: an object with a skeleton of two bones (a root on
// channel 0 and an arm on channel 1 above it) and an actions modifier whose
// kit holds two actions. Action 0 (started when the character is set up)
// sways the arm along x and loops; its item leaves for action 1 (the arm
// raised along z) through a transition that blends over 11/60 s. The
// close-after-frames run prints where the bones stand. Nothing is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoActor = 0x2B0000D0;  // objects
constexpr uint32_t kDemoActorRoot = 0x2B0000D1;
constexpr uint32_t kDemoActorArm = 0x2B0000D2;
constexpr uint32_t kDemoActorSkl = 0x2E000300;  // entries
constexpr uint32_t kDemoActorModel = 0x2E000301;
constexpr uint32_t kDemoActorAci = 0x2E000302;
constexpr uint32_t kDemoActorKit = 0x2E000303;
constexpr uint32_t kDemoActorActions[2] = {0x2E000304, 0x2E000305};
constexpr uint32_t kDemoActorLists[2] = {0x2E000306, 0x2E000307};
constexpr float kDemoActorPosition[3] = {-1.5f, 6.0f, -1.0f};
// The transition's blend byte: (n + 1) / 60 s.
constexpr uint8_t kDemoActorBlend = 10;

// Adds the character's entries; its reference goes into the world's
// objects. False with a reason when an entry cannot be added.
bool AddDemoAct(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
