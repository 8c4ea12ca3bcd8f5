// Track-list builder: List -> Track -> events, written in the stored form of
// track lists (every version 0 to 25), with their signal tracks (old form and
// formats 1000-1002), evaluator block, default-object table and object-key
// table. Used by the tests, the fuzz seeds and demo data.
//
// Events are written as the common frame part (flags, then the delay to the
// next event) followed by the event's kind payload as given: the payload is
// the kind's own stored fields, which the caller writes.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace trlb {

struct Event {
  uint16_t flags = 0;  // 0x1000: the delay is one byte
  uint16_t delay = 0;  // frames to the next event
  std::vector<uint8_t> payload;
};

struct Track {
  uint32_t object = 0;  // key (versions up to 20) or object index
  uint8_t kind = 1;
  uint16_t flags = 0;  // track flags
  uint8_t extra = 0;   // versions 16-24
  uint8_t channel = 255;
  uint8_t skeletonRank = 0;
  uint32_t modifierRef = 0;
  uint32_t kindWord = 0;
  uint32_t keyFlags = 0;
  // Byte frames (key flags 0x80020000 on kinds 2-4): the shared flags are
  // written before event 0 (and before every event without track flag
  // 0x4000), and every delay is one byte.
  uint16_t sharedFlags = 0;
  std::vector<Event> events;
  // Kind 21: the dialogue track block after the events (u32 marker, and with
  // marker 1: u32 flags, u32 trigger present, the trigger, u32 font material
  // key), as its reader takes it. Empty: marker 0.
  std::vector<uint8_t> dialogBlock;
};

struct Signal {
  uint16_t frame = 0;
  uint16_t id = 0;
  uint16_t length = 1;  // formats 1000 and up
  uint32_t flags = 0;   // u32 in the old form, u16 in the new
};

struct SignalCallback {
  uint16_t start = 0;
  uint32_t word = 0;
  std::vector<uint8_t> stock;  // the stored parameter block, as its reader takes it
  uint16_t length = 1;
  uint16_t flags = 0;
};

struct SignalTrack {
  uint32_t id = 0;
  uint32_t format = 0;  // 0: the old form; else 1000 and up
  std::vector<Signal> signals;
  std::vector<SignalCallback> callbacks;
  uint32_t word = 0;
};

struct List {
  uint32_t version = 25;  // 0: no marker
  uint32_t flags = 0;
  uint8_t fps = 30;                     // versions 4 and up
  std::vector<uint32_t> objectKeys;     // version 21
  std::vector<Track> tracks;
  uint16_t signalWord = 0;
  std::vector<SignalTrack> signals;     // written when flags has 0x2
  std::vector<uint8_t> evaluator;       // versions 20 and up
  std::vector<uint32_t> defaultObjects; // flags 0x20 without 0x8 and 0x10
};

void WriteTrack(rec::Writer& w, const List& list, const Track& track);
void WriteSignalTrack(rec::Writer& w, const SignalTrack& track);
void WriteList(rec::Writer& w, const List& list);
std::vector<uint8_t> Bytes(const List& list);

// A list of one track of `delays.size() + 1` events of a kind (delays in
// frames between them), for the player's tests and seeds.
List OneTrack(uint8_t kind, const std::vector<uint16_t>& delays, uint8_t fps = 60, uint16_t trackFlags = 0);

}  // namespace trlb
