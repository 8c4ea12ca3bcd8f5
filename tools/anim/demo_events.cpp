/*
 * Builds a small demo: a track list that moves and turns an object, and an event record that
 * refers to it. The track list goes through trlb, the event record through WriteEve, and
 * AddDemoEvents stores both as entries. The key kDemoTrackList ties them together, so the entry
 * and the record must use the same one.
 */
#include "anim/demo_events.h"

#include <cmath>

#include "anim/anim_writers.h"
#include "anim/trl_builder.h"

namespace animtool {

namespace {

constexpr uint16_t kRunAtReinitAndLoop = 0x100 | 0x200;

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  rec::Writer w;
  for (float f : values) w.F32(f);
  return w.take();
}

}  // namespace

void WriteEve(rec::Writer& w, const EveValues& v) {
  WriteModifierHeader(w, v.control, v.version, kEveEngineType);
  w.U32(v.listKey).U32(static_cast<uint32_t>(v.labels.size()));
  for (const auto& [time, id] : v.labels)
    w.F32(time).U32(id).Bytes(std::vector<uint8_t>(32, 0), rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  // The version 3 list comes before the version 2 list, so the two checks cannot be swapped.
  if (v.version >= 3) w.U32(static_cast<uint32_t>(v.defaultObjects.size())).U32Array(v.defaultObjects);
  if (v.version >= 2) w.U32(static_cast<uint32_t>(v.extraObjects.size())).U32Array(v.extraObjects);
}

std::vector<uint8_t> DemoTrackList() {
  trlb::List list;
  list.version = 25;
  list.fps = kDemoFps;
  // Translation keys (the value after the frame): up, then back down; the
  // last key only ends the track.
  trlb::Track move;
  move.kind = 2;
  move.flags = kRunAtReinitAndLoop;
  move.events = {{0, kDemoKeyFrames, Floats({kDemoMoverX, 0, 0})},
                 {0, kDemoKeyFrames, Floats({kDemoMoverX, kDemoMoverRise, 0})},
                 {0, 0, Floats({kDemoMoverX, 0, 0})}};
  list.tracks.push_back(move);
  // Rotation keys (x, y, z, w): a third of a turn about z apart.
  trlb::Track turn;
  turn.kind = 3;
  turn.flags = kRunAtReinitAndLoop;
  const float pi = std::acos(-1.0f);
  for (int k = 0; k < 3; ++k) {
    // A quaternion holds half the turn angle: k = 1 gives pi / 3, a turn of 120 degrees, stored as
    // about (0, 0, 0.866, 0.5).
    const float half = static_cast<float>(k) * pi / 3.0f;
    turn.events.push_back({0, kDemoKeyFrames, Floats({0, 0, std::sin(half), std::cos(half)})});
  }
  // Ends the track at the starting orientation, which closes the full turn for looping.
  turn.events.push_back({0, 0, Floats({0, 0, 0, 1})});
  list.tracks.push_back(turn);
  return trlb::Bytes(list);
}

std::vector<uint8_t> DemoEvents() {
  EveValues v;
  v.listKey = kDemoTrackList;
  // Label times are in seconds, so the frame count is divided by the rate, as a float to keep the
  // fraction.
  v.labels = {{static_cast<float>(kDemoKeyFrames) / kDemoFps, 1}};
  rec::Writer w;
  WriteEve(w, v);
  return w.take();
}

bool AddDemoEvents(bfw::Writer& writer, std::string* error) {
  bfw::Entry list;
  list.name = "mover.trl";
  list.key = kDemoTrackList;
  list.data = DemoTrackList();
  bfw::Entry events;
  events.name = "mover.eve";
  events.key = kDemoEvents;
  events.data = DemoEvents();
  // The events are added only if the track list was; a failure of either returns false.
  return writer.Add(std::move(list), error) && writer.Add(std::move(events), error);
}

}  // namespace animtool
