// The demo's camera: an object carrying a camera modifier (".cam") and an
// events modifier whose looping track list moves it along a closed path
// through the hall and, from the end of its first second on, plays an
// orient-to order on it (object flag set) aimed at the demo's cube. The
// path starts where the views' camera stands (the origin, looking along +y)
// and holds there for its first second; the demo's script puts view 0 on
// the object every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoCamera = 0x2B0000C0;          // the object
constexpr uint32_t kDemoCameraRecord = 0x2E000890;    // its ".cam" record
constexpr uint32_t kDemoCameraEvents = 0x2E000891;    // its ".eve" record
constexpr uint32_t kDemoCameraTrackList = 0x2E000892;  // the events' track list

// The path: its keys at the list's rate (kDemoCameraFps), each point held
// or left towards the next over the frames that follow it; the last key
// returns to the first point, where the list loops.
constexpr uint8_t kDemoCameraFps = 30;
struct DemoCameraKey {
  float at[3];
  uint16_t frames;  // to the next key
};
constexpr DemoCameraKey kDemoCameraPath[] = {
    {{0.0f, 0.0f, 0.0f}, 30},  // the first second at the views' pose
    {{0.0f, 0.0f, 0.0f}, 24},  {{3.0f, 3.0f, 1.0f}, 18}, {{3.0f, 3.0f, 1.0f}, 30},
    {{-3.0f, 3.0f, 1.0f}, 30}, {{0.0f, 0.0f, 0.0f}, 0},
};
// The orient-to order: its key starts after the first second and lasts
// kDemoCameraOrderFrames; it turns to the cube over kDemoCameraBlend percent
// of that.
constexpr uint16_t kDemoCameraOrderFrames = 120;
constexpr uint8_t kDemoCameraBlend = 10;

// Adds the records and the object; its reference joins `objects`. False
// with a reason when an entry cannot be added.
bool AddDemoCamera(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
