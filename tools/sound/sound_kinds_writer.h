// Writers of the sound file kinds read from their own records, field by
// field from their stored layouts: scene-mix files (kind 5: a u16 entry
// count, a u16 version, tagged blocks with u32 tags until 0xFFFFFFFF) and
// microphone configurations (kind 6: a u32 head with the version in its high
// half and the entry count in its low half, tagged blocks until 0x10005).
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

}  // namespace sndw
