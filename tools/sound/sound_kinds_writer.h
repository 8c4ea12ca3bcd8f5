// Writers of the sound file kinds read from their own records, field by
// field from their stored layouts: scene-mix files (kind 5: a u16 entry
// count, a u16 version, tagged blocks with u32 tags until 0xFFFFFFFF) and
// microphone configurations (kind 6: a u32 head with the version in its high
// half and the entry count in its low half, tagged blocks until 0x10005) and
// sound sets (kind 3: a u32 version; from version 2 fields tagged by a u16
// until tag 0, versions 0 and 1 a fixed head, insert words, modulator words
// and parameter blocks) and sample containers (kind 7: u32 version, u32
// member count, from version 1 u16 flags, from version 2 u32 kind, then the
// kind's fields).
// For the tests, the fuzz seeds and snd-tool.
#pragma once

#include <cstdint>

#include "sound/sound_records_writer.h"

namespace sndw {

// ---- Scene-mix file.
inline void SceneMixHead(Bytes& b, uint16_t entries, uint16_t version) {
  U16(b, entries);
  U16(b, version);
}
inline void SceneMixEnd(Bytes& b) { U32(b, 0xFFFFFFFFu); }
// Tag 0: an entry in the old form (id, parent, volume, a word ignored).
inline void SceneMixOldEntry(Bytes& b, uint32_t index, uint32_t id, uint32_t parent, int32_t volume) {
  Words(b, {0, index, id, parent, static_cast<uint32_t>(volume), 0});
}
// Tag 8: an entry as a category record.
inline void SceneMixEntry(Bytes& b, uint32_t index, const CategoryRecord& c) {
  Words(b, {8, index});
  const Bytes record = Category(c);
  b.insert(b.end(), record.begin(), record.end());
}
// Tags 4 and 5: a fade curve key, from version 4098 with its length.
inline void SceneMixFade(Bytes& b, bool fadeIn, uint32_t curveKey, uint16_t version, float length) {
  Words(b, {fadeIn ? 4u : 5u, curveKey});
  if (version >= 4098) F32(b, length);
}
// Tag 3: an effect of a slot; the chunk list follows (written by the caller).
inline void SceneMixEffect(Bytes& b, uint32_t slot, uint32_t kind) { Words(b, {3, slot, kind}); }
inline void SceneMixFlags(Bytes& b, uint16_t flags) {
  U32(b, 12);
  U16(b, flags);
}

// ---- Microphone configuration.
inline void MicHead(Bytes& b, uint16_t version, uint16_t entries) {
  U32(b, static_cast<uint32_t>(version) << 16 | entries);
}
inline void MicEnd(Bytes& b) { U32(b, 0x10005); }
struct MicEntryRecord {
  uint32_t index = 0;
  uint32_t slot = 0;
  int32_t level = 0;
  // In their meaning's order: two dead zones, two full scales.
  float values[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  uint32_t flags = 0;
  uint32_t curveKeys[4] = {};
};
// Tag 0x10000 in the layout of the version.
inline void MicEntry(Bytes& b, uint16_t version, const MicEntryRecord& e) {
  Words(b, {0x10000, e.index, e.slot});
  if (version == 0x1001) {
    Words(b, {0, static_cast<uint32_t>(e.level), 0});
    return;
  }
  if (version < 0x1003) {
    Words(b, {0, static_cast<uint32_t>(e.level)});
    return;
  }
  U32(b, static_cast<uint32_t>(e.level));
  // Stored first, third, second, fourth.
  F32(b, e.values[0]);
  F32(b, e.values[2]);
  F32(b, e.values[1]);
  F32(b, e.values[3]);
  if (version < 0x1004) return;
  U32(b, e.flags);
  if (e.flags & 1)
    for (uint32_t key : e.curveKeys) U32(b, key);
}
inline void MicFlags(Bytes& b, uint16_t flags) {
  U32(b, 0x10008);
  U16(b, flags);
}

// ---- Sound set.
// Member parameters in their stored order.
struct SetMemberRecord {
  float length = 0.0f;
  float weight = 1.0f;
  float delay = 0.0f;
  float delaySpread = 0.0f;
  float volume = 0.0f;
  uint32_t flags = 0;
};
inline void SetMemberParams(Bytes& b, const SetMemberRecord& m) {
  F32(b, m.length);
  F32(b, m.weight);
  F32(b, m.delay);
  F32(b, m.delaySpread);
  F32(b, m.volume);
  U32(b, m.flags);
}
// Versions 2 to 7: a tag and one u32 (tags 2, 4 to 11, 17, 19, 24).
inline void SetWord(Bytes& b, uint16_t tag, uint32_t value) {
  U16(b, tag);
  U32(b, value);
}
// Tags 15 and 16: a tag and one u16.
inline void SetHalf(Bytes& b, uint16_t tag, uint16_t value) {
  U16(b, tag);
  U16(b, value);
}
// Tag 1: the index word (index in the low half, `high` in the high half).
inline void SetMember(Bytes& b, uint16_t index, const SetMemberRecord& m, uint16_t high = 1) {
  SetWord(b, 1, static_cast<uint32_t>(high) << 16 | index);
  SetMemberParams(b, m);
}
// Tags 12 and 13: below version 6 an f32 linear gain, else an i32 level.
inline void SetRandomVolume(Bytes& b, bool maximum, uint32_t version, float gain, int32_t level) {
  U16(b, maximum ? 12 : 13);
  if (version < 6)
    F32(b, gain);
  else
    U32(b, static_cast<uint32_t>(level));
}
// Tag 18: the insert word, then the insert's record.
inline void SetInsert(Bytes& b, uint16_t kind, uint16_t version, const Bytes& record) {
  SetWord(b, 18, InsertTypeWord(kind, version));
  Append(b, record);
}
// Tag 20: the modulator index word, then its record.
inline void SetModulator(Bytes& b, uint16_t index, const ModulatorRecord& m) {
  SetWord(b, 20, 1u << 16 | index);
  Append(b, Modulator(m));
}
inline void SetFlags(Bytes& b, uint16_t flags) { SetHalf(b, 22, flags); }
// Tag 23: the language word, then member 0's parameters.
inline void SetLanguage(Bytes& b, uint16_t language, const SetMemberRecord& m) {
  SetWord(b, 23, 1u << 16 | language);
  SetMemberParams(b, m);
}
// Tag 0; from version 4 two u32 follow.
inline void SetEnd(Bytes& b, uint32_t version) {
  U16(b, 0);
  if (version > 3) Words(b, {0, 0});
}
// Versions 0 and 1: the fixed head after the version word.
struct SetOldHead {
  uint32_t count = 0;
  uint32_t playMode = 0;
  uint32_t loopFirst = 0;
  uint32_t loopLast = 0;
  int32_t loopCount = 0;
  uint32_t setFlags = 0;
};
inline void SetOld(Bytes& b, uint32_t version, const SetOldHead& h) {
  Words(b, {version, h.count, h.playMode, h.loopFirst, h.loopLast, static_cast<uint32_t>(h.loopCount), h.setFlags});
}
// Parameter block 1: four f32 and the flags; with `withVolume` (a high half
// of 1) the volume follows.
inline void SetOldMember(Bytes& b, uint32_t index, const SetMemberRecord& m, bool withVolume) {
  Words(b, {withVolume ? 0x10001u : 1u, index});
  F32(b, m.length);
  F32(b, m.weight);
  F32(b, m.delay);
  F32(b, m.delaySpread);
  U32(b, m.flags);
  if (withVolume) F32(b, m.volume);
}

// ---- Sample container.
struct SampleContainerRecord {
  uint32_t version = 5;
  uint16_t flags = 0;             // from version 1
  uint32_t kind = 0;              // from version 2: 0 all, 1 weighted, 2 switch, 3 in order
  std::vector<uint16_t> weights;  // kind 1: the member weights (stored as their running sums)
  uint8_t selectionMode = 0;      // kind 1, from version 3
  uint16_t variable = 0xFFFF;     // kind 2
  std::vector<uint8_t> values;    // kind 2: one per member
  uint32_t members = 0;           // the member count of kinds 0 and 3
};
inline uint32_t SampleContainerCount(const SampleContainerRecord& r) {
  if (r.version >= 2 && r.kind == 1) return static_cast<uint32_t>(r.weights.size());
  if (r.version >= 2 && r.kind == 2) return static_cast<uint32_t>(r.values.size());
  return r.members;
}
// Kind 1 stores the running sums of the member weights: weights 1, 3 are
// written 1, 4 (held at 0xFFFF).
inline Bytes SampleContainer(const SampleContainerRecord& r) {
  Bytes b;
  Words(b, {r.version, SampleContainerCount(r)});
  if (r.version >= 1) U16(b, r.flags);
  if (r.version < 2) return b;
  U32(b, r.kind);
  if (r.kind == 1) {
    uint32_t sum = 0;
    for (uint16_t w : r.weights) {
      sum = sum + w > 0xFFFFu ? 0xFFFFu : sum + w;
      U16(b, static_cast<uint16_t>(sum));
    }
    if (r.version >= 3) U8(b, r.selectionMode);
  } else if (r.kind == 2) {
    U16(b, r.variable);
    b.insert(b.end(), r.values.begin(), r.values.end());
  }
  return b;
}

}  // namespace sndw
