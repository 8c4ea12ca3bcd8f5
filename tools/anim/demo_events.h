// The demo project's events modifier: an ".eve" record on the demo world's
// mover object and the track list it plays, looping: a translation track
// carries the object two units along y and back every two seconds, and a
// rotation track turns it a full turn about z (three keys a third of a turn
// apart, the last one heading back to the first). demobf packs both with
// the demo world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace animtool {

constexpr uint32_t kDemoEvents = 0x2D000001;     // the ".eve" record
constexpr uint32_t kDemoTrackList = 0x2D000002;  // its track list
constexpr uint16_t kEveEngineType = 13;
// Where the mover stands, and how far the translation track carries it.
constexpr float kDemoMoverX = -3.0f;
constexpr float kDemoMoverRise = 2.0f;
// The list's frame rate and the frames between keys.
constexpr uint8_t kDemoFps = 30;
constexpr uint16_t kDemoKeyFrames = 30;

// The ".eve" record after the common modifier header: the list key, the
// labels (time, id), the default objects (version 3 and up) and the extra
// objects (version 2 and up).
struct EveValues {
  uint32_t control = 0xF;  // apply and render enabled
  uint16_t version = 3;
  uint32_t listKey = 0;
  std::vector<std::pair<float, uint32_t>> labels;
  std::vector<uint32_t> defaultObjects;
  std::vector<uint32_t> extraObjects;
};
void WriteEve(rec::Writer& w, const EveValues& v);

// The demo's track list, stored form version 25.
std::vector<uint8_t> DemoTrackList();
// The demo's ".eve" record: the list, one label (id 1) at the top of the rise.
std::vector<uint8_t> DemoEvents();
// Adds both entries; false with a reason when one cannot be added.
bool AddDemoEvents(bfw::Writer& writer, std::string* error);

}  // namespace animtool
