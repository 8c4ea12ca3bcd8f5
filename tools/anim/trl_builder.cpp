/*
 * Turns a List held in memory into the bytes of a stored track list, with the list's version
 * choosing which fields exist and how wide they are. Bytes runs WriteList on a fresh writer;
 * WriteList puts out the list header, then calls WriteTrack for each track and, under a list flag,
 * WriteSignalTrack for each signal track. Nothing is sorted or checked, so the caller's values and
 * payloads must already suit the version.
 */
#include "anim/trl_builder.h"

namespace trlb {

namespace {

// Both modes go with fields that this builder fills with zeros.
constexpr uint8_t kMode1 = rec::kModeNotIn23;
constexpr uint8_t kMode3 = rec::kModeNotIn3;

// Both key-flag bits must be set: 0x80000000 alone on kind 3 still gives the common frame part.
bool ByteFrames(const Track& t) {
  return t.kind >= 2 && t.kind <= 4 && (t.keyFlags & 0x20000u) != 0 && (t.keyFlags & 0x80000000u) != 0;
}

}  // namespace

void WriteTrack(rec::Writer& w, const List& list, const Track& t) {
  const uint32_t v = list.version;
  if (v >= 17) w.U32(0, kMode3).F32(0.0f, kMode3);
  if (v >= 25)
    w.U16(static_cast<uint16_t>(t.object));
  else
    w.U32(t.object);
  if (v >= 19 && v <= 24) w.U16(0);
  if (v >= 25) w.U16(0, kMode3);
  w.U16(static_cast<uint16_t>(t.events.size()));
  if (v < 16)
    w.U16(t.kind);
  else
    w.U8(t.kind);
  if (v >= 16 && v <= 24) w.U8(t.extra);
  w.U16(t.flags).U8(t.channel).U8(t.skeletonRank).U32(t.modifierRef).U32(t.kindWord).U32(t.keyFlags);
  const bool shared = (t.flags & 0x4000) != 0;
  for (size_t i = 0; i < t.events.size(); ++i) {
    const Event& e = t.events[i];
    if (ByteFrames(t)) {
      if (i == 0 || !shared) w.U16(t.sharedFlags);
      w.U8(static_cast<uint8_t>(e.delay));
    } else {
      // With shared flags only event 0 stores its flags, so its 0x1000 bit must choose the delay
      // width for the later events too. If event 0 has 0x1000 and event 1 has 0, event 1 still
      // gets a one-byte delay.
      const uint16_t flags = shared && i > 0 ? t.events[0].flags : e.flags;
      if (i == 0 || !shared) w.U16(e.flags);
      if ((flags & 0x1000) != 0)
        w.U8(static_cast<uint8_t>(e.delay));
      else
        w.U16(e.delay);
    }
    w.Bytes(e.payload);
  }
  if (t.kind == 21) {
    if (t.dialogBlock.empty())
      w.U32(0);
    else
      w.Bytes(t.dialogBlock);
  }
  w.U16(0, kMode3).U8(0, kMode3).U8(0, kMode3);
  w.Bytes(std::vector<uint8_t>(24, 0), kMode3);
  if (v >= 3) w.U32(0, kMode3);
}

void WriteSignalTrack(rec::Writer& w, const SignalTrack& t) {
  w.U32(t.id);
  // The old form stores no format word: the signal count stands in its place. A signal takes eight
  // bytes either way, as the new form splits the 32-bit flags into a length and 16-bit flags.
  const bool old = t.format < 1000;
  if (old) {
    w.U32(static_cast<uint32_t>(t.signals.size()));
  } else {
    w.U32(t.format).U32(static_cast<uint32_t>(t.signals.size()));
  }
  for (const Signal& s : t.signals) {
    w.U16(s.frame).U16(s.id);
    if (old)
      w.U32(s.flags);
    else
      w.U16(s.length).U16(static_cast<uint16_t>(s.flags));
  }
  if (!old) {
    w.U32(static_cast<uint32_t>(t.callbacks.size()));
    for (const SignalCallback& c : t.callbacks) w.U16(c.start).U32(c.word).Bytes(c.stock).U16(c.length).U16(c.flags);
    w.U32(0);  // triggers: their records are the scripts'
    w.U32(t.word);
  }
  w.Bytes(std::vector<uint8_t>(24, 0), kMode3);
}

void WriteList(rec::Writer& w, const List& list) {
  const uint32_t v = list.version;
  // Version 0 has no marker and starts directly with the track count.
  if (v > 0) w.U32(0xFFFFFFFFu).U32(v);
  w.U32(static_cast<uint32_t>(list.tracks.size()));
  w.U32(list.flags);
  if (v >= 4) w.U8(list.fps);
  if (v >= 18) w.U32(0, kMode1);
  if (v >= 15) w.U32(0, kMode1);
  if (v >= 17) {
    w.Bytes(std::vector<uint8_t>(64, 0), kMode1);
    w.U32(0, kMode1);
  }
  if (v == 21) {
    w.U32(static_cast<uint32_t>(list.objectKeys.size()));
    for (const uint32_t key : list.objectKeys) w.U32(key).Bytes(std::vector<uint8_t>(64, 0), kMode3);
  }
  for (const Track& t : list.tracks) WriteTrack(w, list, t);
  if ((list.flags & 0x2) != 0) {
    w.U16(list.signalWord).U32(static_cast<uint32_t>(list.signals.size()));
    for (const SignalTrack& s : list.signals) WriteSignalTrack(w, s);
  }
  if (v >= 20) {
    w.U32(0, kMode1);
    w.U32(static_cast<uint32_t>(list.evaluator.size())).Bytes(list.evaluator);
  }
  // Flags 0x20 write the table; 0x28 or 0x30 leave it out, count included.
  if ((list.flags & 0x20) != 0 && (list.flags & 0x18) == 0) {
    w.U32(static_cast<uint32_t>(list.defaultObjects.size()));
    for (const uint32_t key : list.defaultObjects) w.U32(key);
  }
}

std::vector<uint8_t> Bytes(const List& list) {
  rec::Writer w;
  WriteList(w, list);
  return w.take();
}

List OneTrack(uint8_t kind, const std::vector<uint16_t>& delays, uint8_t fps, uint16_t trackFlags) {
  List list;
  list.fps = fps;
  Track t;
  t.kind = kind;
  t.flags = trackFlags;
  // The extra event after the loop ends the last delay: delays 10 and 20 give three events with
  // delays 10, 20 and 0.
  for (const uint16_t d : delays) t.events.push_back({0, d, {}});
  t.events.push_back({0, 0, {}});
  list.tracks.push_back(t);
  return list;
}

}  // namespace trlb
