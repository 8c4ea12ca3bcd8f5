// Writers of the sound library's small records, field by field from their
// stored layouts: aux-effect chunk lists (the current block 0xEA51, the
// versioned block 0xEA53, the modulator list 0xEA52, set-level chunks and
// the older chunks of every kind), global insert records, parameter
// modulator records of versions 0 to 2 and sound variables files. For the
// tests, the fuzz seeds and snd-tool.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "sound/sound_writers.h"

namespace sndw {

// A float's bits.
inline uint32_t FBits(float v) {
  uint32_t w;
  std::memcpy(&w, &v, 4);
  return w;
}
inline void F32(Bytes& b, float v) { U32(b, FBits(v)); }
inline void Words(Bytes& b, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) U32(b, w);
}

// ---- Parameter modulator record.
struct ModulatorRecord {
  uint32_t version = 2;
  uint32_t flags = 0;
  float glideTime = 0.0f;
  float target = 0.0f;
  float sourceScale = 0.0f;
  uint32_t id = 0;
  uint32_t curveKey = 0;
  uint32_t destination = 0;  // written from version 2
};

inline Bytes Modulator(const ModulatorRecord& m) {
  Bytes b;
  U32(b, m.version);
  U32(b, m.flags);
  F32(b, m.glideTime);
  F32(b, m.target);
  F32(b, m.sourceScale);
  U32(b, m.id);
  U32(b, m.curveKey);
  b.insert(b.end(), 256, 0);  // name
  if (m.version >= 2) U32(b, m.destination);
  return b;
}

// ---- Aux-effect chunk list. Parameters are 32-bit words in block order
// (floats through FBits).
class AuxChunks {
 public:
  // 0xEA51: level, then the parameters.
  AuxChunks& Current(int32_t level, const std::vector<uint32_t>& params) {
    U32(b, 0xEA51);
    U32(b, static_cast<uint32_t>(level));
    Words(b, params);
    return *this;
  }
  // 0xEA53: has-level, the parameters, the level when has-level is not 0.
  AuxChunks& Versioned(uint32_t hasLevel, const std::vector<uint32_t>& params, int32_t level) {
    U32(b, 0xEA53);
    U32(b, hasLevel);
    Words(b, params);
    if (hasLevel != 0) U32(b, static_cast<uint32_t>(level));
    return *this;
  }
  // 0xEA52: count, then the records.
  AuxChunks& Modulators(const std::vector<ModulatorRecord>& records) {
    U32(b, 0xEA52);
    U32(b, static_cast<uint32_t>(records.size()));
    for (const ModulatorRecord& m : records) Append(b, Modulator(m));
    return *this;
  }
  // A set-level chunk (the tag is the kind's).
  AuxChunks& SetLevel(uint32_t tag, int32_t level) {
    U32(b, tag);
    U32(b, static_cast<uint32_t>(level));
    return *this;
  }
  // Any tag with its content as given (older chunks, unknown tags).
  AuxChunks& Chunk(uint32_t tag, const Bytes& content = {}) {
    U32(b, tag);
    Append(b, content);
    return *this;
  }
  // The list with its end tag.
  Bytes End() const {
    Bytes out = b;
    U32(out, 0xFFFFFFFFu);
    return out;
  }
  Bytes b;
};

// Effect types.
enum AuxType : int {
  kEcho = 0,
  kReverb,
  kEqualizer,
  kNoEffect,
  kAgc,
  kAutoWah,
  kChorus,
  kDistortion,
  kFlanger,
  kFreqShifter,
  kVocalMorpher,
  kPitchShifter,
  kRingModulator,
};

// Parameter words of each kind after the level.
inline uint32_t AuxParamCount(int type) {
  static const uint32_t counts[13] = {5, 28, 10, 0, 1, 4, 6, 5, 6, 3, 6, 2, 3};
  return type >= 0 && type < 13 ? counts[type] : 0;
}
// The set-level tag of each kind.
inline uint32_t AuxSetLevelTag(int type) {
  return type == kEcho || type == kChorus ? 0xEA55 : type == kReverb ? 0xEA57 : 0xEA54;
}

// One older chunk's content, filled as below: level and
// params (when the chunk carries them) are those given; `flag` is the
// chunk's leading flag or version word where it has one.
struct OldChunk {
  uint32_t tag;
  Bytes content;
};

namespace detail {
// Fillers of the fields older chunks carry: every byte 0xFF, so that a
// reader that takes one field too few meets an end tag where it looks for
// the next chunk.
inline void Ints(Bytes& b, int n) {
  for (int i = 0; i < n; ++i) U32(b, 0xFFFFFFFFu);
}
inline void Floats(Bytes& b, int n) { Ints(b, n); }
inline void Bytes8(Bytes& b, int n) {
  for (int i = 0; i < n; ++i) U8(b, 0xFF);
}
// U flag, n floats, one int when the flag is set.
inline Bytes FlagFloats(uint32_t flag, int n, int intsBefore = 0) {
  Bytes b;
  U32(b, flag);
  Ints(b, intsBefore);
  Floats(b, n);
  if (flag != 0) Ints(b, 1);
  return b;
}
}  // namespace detail

// Every older chunk of a kind, with the level and parameters that the
// chunks carrying a whole block hold (`flag` as above).
// clang-format off
inline std::vector<OldChunk> AuxOldChunks(int type, int32_t level, const std::vector<uint32_t>& params,
                                          uint32_t flag) {
  using namespace detail;
  std::vector<OldChunk> out;
  Bytes b;
  switch (type) {
    case kEcho:
      // 0xEA50: I, I, F, level, I, I, F, the 5 parameters.
      Ints(b, 2); Floats(b, 1); U32(b, static_cast<uint32_t>(level)); Ints(b, 2); Floats(b, 1); Words(b, params);
      out.push_back({0xEA50, b});
      out.push_back({0xEA54, FlagFloats(flag, 4)});
      b.clear();
      Ints(b, 1);
      for (int i = 0; i < 2; ++i) { Ints(b, 1); Floats(b, 3); }
      for (int i = 0; i < 4; ++i) { Ints(b, 1); Floats(b, 6); }
      Floats(b, 2); Ints(b, 1);
      out.push_back({0xEA56, b});
      b.clear();
      Ints(b, 2); Floats(b, 2);
      out.push_back({0xEA57, b});
      break;
    case kReverb:
      // 0xEA50: level, I, F, the 28 parameters.
      U32(b, static_cast<uint32_t>(level)); Ints(b, 1); Floats(b, 1); Words(b, params);
      out.push_back({0xEA50, b});
      b.clear();
      U32(b, flag); Ints(b, 1); Floats(b, 2); Ints(b, 1); Floats(b, 6); if (flag != 0) Ints(b, 1);
      out.push_back({0xEA54, b});
      // 0xEA55 by version: > 1: I, 11 F, 7 U8, F; else I, 12 U8, 8 F, one I
      // for version 1.
      b.clear();
      U32(b, flag);
      if (flag > 1) { Ints(b, 1); Floats(b, 11); Bytes8(b, 7); Floats(b, 1); }
      else { Ints(b, 1); Bytes8(b, 12); Floats(b, 8); if (flag == 1) Ints(b, 1); }
      out.push_back({0xEA55, b});
      // 0xEA56 by version: < 2: 11 F, one I for version 1; else I, 11 F, I,
      // F, I, I, F, F, F.
      b.clear();
      U32(b, flag);
      if (flag < 2) { Floats(b, 11); if (flag == 1) Ints(b, 1); }
      else { Ints(b, 1); Floats(b, 11); Ints(b, 1); Floats(b, 1); Ints(b, 2); Floats(b, 3); }
      out.push_back({0xEA56, b});
      break;
    case kEqualizer:
      Ints(b, 1);
      for (int i = 0; i < 4; ++i) { Ints(b, 1); Floats(b, 3); }
      out.push_back({0xEA55, b});
      b.clear();
      Ints(b, 2);
      for (int i = 0; i < 4; ++i) { Ints(b, 1); Floats(b, 2); }
      out.push_back({0xEA56, b});
      break;
    case kChorus:
      U32(b, static_cast<uint32_t>(level)); Ints(b, 2); Floats(b, 1); Words(b, params);
      out.push_back({0xEA50, b});
      out.push_back({0xEA54, FlagFloats(flag, 4)});
      break;
    case kDistortion:
      Ints(b, 1); Floats(b, 6); Ints(b, 1);
      out.push_back({0xEA55, b});
      out.push_back({0xEA56, b});
      break;
    case kFlanger:
      Ints(b, 3); Floats(b, 4); Ints(b, 1);
      out.push_back({0xEA55, b});
      break;
    case kVocalMorpher:
      Ints(b, 3); Floats(b, 1); Ints(b, 1);
      out.push_back({0xEA55, b});
      break;
    case kPitchShifter:
      Ints(b, 1); Floats(b, 1); Ints(b, 1);
      out.push_back({0xEA55, b});
      break;
    case kRingModulator:
      Ints(b, 2); Floats(b, 2);
      out.push_back({0xEA55, b});
      break;
    default:
      break;
  }
  return out;
}
// clang-format on

// ---- Global insert records.
inline Bytes GInsertPan(uint32_t hasValues, const std::vector<float>& six) {
  Bytes b;
  U32(b, hasValues);
  if (hasValues != 0)
    for (float v : six) F32(b, v);
  return b;
}
inline Bytes GInsert3DVolume(uint32_t hasValues, const std::vector<float>& four) { return GInsertPan(hasValues, four); }
inline Bytes GInsertFilter(uint32_t version, uint32_t cutoff) {
  Bytes b;
  U32(b, version);
  U32(b, cutoff);
  return b;
}

// ---- Category record (inside a scene-mix file).
struct SendRecord {
  uint32_t version = 2;
  uint32_t flags = 0;
  int32_t level = 0;
  uint32_t curveKey = 0;
};
struct CategoryRecord {
  uint32_t hasFlags = 0;
  uint32_t id = 0;
  uint32_t parent = 0;
  int32_t volume = 0;
  // Each a 32-bit type word followed by that insert's record.
  std::vector<std::pair<uint32_t, Bytes>> inserts;
  // A send is written when its presence word is not 0.
  uint32_t sendPresent[4] = {};
  SendRecord sends[4];
  uint32_t flags = 0;
};

inline Bytes Category(const CategoryRecord& c) {
  Bytes b;
  U32(b, c.hasFlags);
  U32(b, c.id);
  U32(b, c.parent);
  U32(b, static_cast<uint32_t>(c.volume));
  U32(b, static_cast<uint32_t>(c.inserts.size()));
  for (const auto& insert : c.inserts) {
    U32(b, insert.first);
    Append(b, insert.second);
  }
  for (int i = 0; i < 4; ++i) {
    U32(b, c.sendPresent[i]);
    if (c.sendPresent[i] == 0) continue;
    const SendRecord& s = c.sends[i];
    U32(b, s.version);
    U32(b, s.flags);
    U32(b, static_cast<uint32_t>(s.level));
    if (s.version < 2) U32(b, 0);
    U32(b, s.curveKey);
    if (s.version < 2) U32(b, 0);
  }
  if (c.hasFlags != 0) U32(b, c.flags);
  return b;
}

// ---- Microphone configuration entry (32 bytes).
inline void MicroEntry(Bytes& b, uint32_t slot, int32_t volume, const float values[4], uint32_t value0,
                       uint32_t value1) {
  U32(b, slot);
  U32(b, static_cast<uint32_t>(volume));
  for (int i = 0; i < 4; ++i) F32(b, values[i]);
  U32(b, value0);
  U32(b, value1);
}

// ---- Insert records (a set's list: a type word with the version in its
// high half, then the record).
struct UserInsertRecord {
  uint32_t version = 0x1003;
  uint32_t flags = 0x800101;
  uint32_t curveKey = 0;
  float kept = 0.0f;     // from 0x1000
  float rampEnd = 0.0f;  // from 0x1000
  uint32_t channelMask = 0;  // from 0x1003
};

inline Bytes UserInsert(const UserInsertRecord& u) {
  Bytes b;
  U32(b, u.flags);
  U32(b, u.curveKey);
  if (u.version >= 0x1000) {
    F32(b, u.kept);
    F32(b, u.rampEnd);
  }
  if (u.version >= 0x1001) {
    F32(b, 0.0f);
    b.insert(b.end(), 512, 0);
  }
  if (u.version >= 0x1003) U32(b, u.channelMask);
  return b;
}
inline Bytes GainInsert(int32_t gain) {
  Bytes b;
  U32(b, static_cast<uint32_t>(gain));
  return b;
}
inline Bytes PitchInsert(float base, float maximum, float minimum) {
  Bytes b;
  F32(b, base);
  F32(b, maximum);
  F32(b, minimum);
  return b;
}
inline Bytes DopplerInsert(uint32_t version, float scale, float maximum, float minimum, uint32_t levelKey,
                           uint32_t pitchKey) {
  Bytes b;
  F32(b, scale);
  F32(b, maximum);
  if (version >= 1) {
    F32(b, minimum);
    U32(b, levelKey);
    U32(b, pitchKey);
  }
  return b;
}
inline Bytes FilterInsert(uint32_t version, uint32_t cutoff, uint32_t curveKey, uint32_t flags, uint32_t minOcclusion) {
  Bytes b;
  U32(b, cutoff);
  U32(b, curveKey);
  if (version >= 2) {
    U32(b, flags);
    U32(b, minOcclusion);
  }
  return b;
}
struct Volume3DRecord {
  uint32_t version = 3;
  uint32_t flags = 1;
  float distances[9] = {20, 168, 500, 20, 168, 500, 20, 168, 500};  // min, max, cut-off per axis
  float segment = 0.0f;
  float values[9] = {2.8205557f, 2.8205557f, 2.8205557f, 0.00014975155f, 0.00014975155f,
                     0.00014975155f, 0.049717516f, 0.049717516f, 0.049717516f};  // rolloffs, slopes, levels
  uint16_t channel = 0xFFFF;     // version 1
  uint16_t designated = 0xFFFF;  // version 1
  uint32_t channelMask = 0;      // from version 2
  uint32_t curveKeys[3] = {};    // from version 3
};
inline Bytes Volume3DInsert(const Volume3DRecord& r) {
  Bytes b;
  U32(b, r.flags);
  for (float v : r.distances) F32(b, v);
  F32(b, r.segment);
  for (float v : r.values) F32(b, v);
  if (r.version == 1) {
    U16(b, r.channel);
    U16(b, r.designated);
  } else if (r.version >= 2) {
    U32(b, r.channelMask);
  }
  if (r.version >= 3)
    for (uint32_t k : r.curveKeys) U32(b, k);
  return b;
}
// Fade-in and fade-out (one layout).
inline Bytes FadeInsert(uint32_t version, uint32_t curveKey, float duration) {
  Bytes b;
  U32(b, curveKey);
  if (version >= 1) F32(b, duration);
  return b;
}
inline Bytes LfeInsert(uint32_t version, int32_t level, uint32_t flags, uint32_t curveKey) {
  Bytes b;
  U32(b, static_cast<uint32_t>(level));
  if (version >= 1) {
    U32(b, flags);
    U32(b, curveKey);
  }
  return b;
}
struct ConeRecord {
  uint32_t version = 2;
  float skipped[2] = {};
  float inner = 0.867f, outer = 0.506f;
  uint32_t levelKey = 0, lowPassKey = 0;
  float direction[3] = {1.0f, 0.0f, 0.0f};
  uint32_t channelMask = 0;      // from version 2
  uint16_t channel = 0xFFFF;     // below 2
  uint16_t designated = 0xFFFF;  // below 2
};
inline Bytes ConeInsert(const ConeRecord& r) {
  Bytes b;
  F32(b, r.skipped[0]);
  F32(b, r.skipped[1]);
  F32(b, r.inner);
  F32(b, r.outer);
  U32(b, r.levelKey);
  U32(b, r.lowPassKey);
  for (float v : r.direction) F32(b, v);
  if (r.version >= 2) {
    U32(b, r.channelMask);
  } else {
    U16(b, r.channel);
    U16(b, r.designated);
  }
  return b;
}
// Pan: channel vectors hold the record's n channels (8 from 0x1004); below
// 0x1000 only channel 0's position and the maxima are written.
struct PanRecord {
  uint32_t version = 0x1004;
  uint32_t flags = 0;
  std::vector<float> positions[2] = {std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f)};
  float gain[2] = {1.0f, 1.0f}, minimum[2] = {-1.0f, -1.0f}, maximum[2] = {1.0f, 1.0f}, blend[2] = {};
  float nearDistance = 0.0f, farDistance = 0.0f;
  std::vector<uint32_t> channelFlags = std::vector<uint32_t>(8, 0);
  std::vector<std::array<int32_t, 5>> levels =
      std::vector<std::array<int32_t, 5>>(8, {-10000, -10000, -10000, -10000, -10000});
};
inline Bytes PanInsert(const PanRecord& r) {
  Bytes b;
  U32(b, r.flags);
  const size_t n = r.channelFlags.size();
  if (r.version < 0x1000) {
    for (int axis = 0; axis < 2; ++axis) {
      F32(b, r.positions[axis].empty() ? 0.0f : r.positions[axis][0]);
      F32(b, r.gain[axis]);
      F32(b, r.maximum[axis]);
      F32(b, r.blend[axis]);
    }
    F32(b, r.nearDistance);
    F32(b, r.farDistance);
    return b;
  }
  if (r.version <= 0x1003) U32(b, static_cast<uint32_t>(n));
  for (int axis = 0; axis < 2; ++axis) {
    for (size_t i = 0; i < n; ++i) F32(b, i < r.positions[axis].size() ? r.positions[axis][i] : 0.0f);
    F32(b, r.gain[axis]);
    F32(b, r.minimum[axis]);
    F32(b, r.maximum[axis]);
    F32(b, r.blend[axis]);
  }
  F32(b, r.nearDistance);
  F32(b, r.farDistance);
  if (r.version >= 0x1001) {
    if (r.version < 0x1004) U32(b, 0);
    for (uint32_t f : r.channelFlags) U32(b, f);
  }
  if (r.version >= 0x1002) {
    for (size_t i = 0; i < n; ++i) {
      if (r.version == 0x1002)
        for (int k = 0; k < 7; ++k) U32(b, 0);
      for (int k = 0; k < 5; ++k) U32(b, static_cast<uint32_t>(i < r.levels.size() ? r.levels[i][k] : -10000));
    }
  }
  return b;
}
inline uint32_t InsertTypeWord(uint16_t type, uint16_t version) {
  return static_cast<uint32_t>(type) | static_cast<uint32_t>(version) << 16;
}

// ---- Sound variables file.
struct SoundVariableRecord {
  uint32_t version = 1;
  uint16_t id = 0;
  uint32_t scope = 0;
  std::vector<uint8_t> values;
};

inline Bytes SoundVariablesFile(uint32_t version, const std::vector<SoundVariableRecord>& variables) {
  Bytes b;
  U32(b, version);
  U16(b, static_cast<uint16_t>(variables.size()));
  for (const SoundVariableRecord& v : variables) {
    U32(b, v.version);
    U16(b, v.id);
    U32(b, v.scope);
    U8(b, static_cast<uint8_t>(v.values.size()));
    b.insert(b.end(), 64, 0);  // name
    U32(b, 0);                 // skipped word
    for (uint8_t value : v.values) {
      U8(b, value);
      b.insert(b.end(), 64, 0);  // the value's name
    }
  }
  U32(b, 0);  // closing word
  return b;
}

}  // namespace sndw
