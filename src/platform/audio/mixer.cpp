// The voice loop: per output frame, two source frames interpolated at the
// position's fraction, scaled by the two gains and added to the block.

#include "platform/audio/mixer.h"

#include <cmath>

namespace audio {
namespace {

constexpr u64 kOne = u64{1} << 32;

// The fraction of a 32.32 position as a float in [0, 1): 24 bits are all a
// float holds.
inline f32 f32_Fraction(u64 position) {
  return static_cast<f32>(static_cast<u32>(position) >> 8) * 0x1p-24f;
}

template <u16 Bits>
inline f32 f32_Sample(const u8* data, u32 index) {
  if constexpr (Bits == 16) {
    i16 value;
    __builtin_memcpy(&value, data + 2 * index, 2);
    return static_cast<f32>(value) * (1.0f / 32768.0f);
  } else {
    return (static_cast<f32>(data[index]) - 128.0f) * (1.0f / 128.0f);
  }
}

// Sample `channel` of frame `frame`; the frame after the last is the first
// (looping) or silence.
template <u16 Bits, u16 Channels>
inline f32 f32_Frame(const VoiceMix& voice, u32 frame, u32 channel) {
  if (frame >= voice.frames) {
    if (!voice.looping) return 0.0f;
    frame = 0;
  }
  return f32_Sample<Bits>(voice.data, frame * Channels + channel);
}

template <u16 Bits, u16 Channels>
bool b_Mix(VoiceMix& voice, f32* out, u32 frames) {
  const u64 end = static_cast<u64>(voice.frames) << 32;
  // Positions whose next frame is still inside the buffer need no check.
  const u64 safeEnd = end - kOne;
  u64 position = voice.position;
  const u64 step = voice.step;
  const f32 gl = voice.gainLeft;
  const f32 gr = voice.gainRight;
  u32 done = 0;
  while (done < frames) {
    if (position >= end) {
      if (!voice.looping) {
        voice.position = 0;
        return false;
      }
      position %= end;
    }
    // The frames that can be mixed before the position reaches safeEnd.
    u32 run = 0;
    if (position < safeEnd) {
      const u64 span = (safeEnd - position + step - 1) / step;
      run = span < frames - done ? static_cast<u32>(span) : frames - done;
    }
    f32* o = out + 2 * done;
    for (u32 i = 0; i < run; ++i) {
      const u32 index = static_cast<u32>(position >> 32);
      const f32 t = f32_Fraction(position);
      if constexpr (Channels == 1) {
        const f32 a = f32_Sample<Bits>(voice.data, index);
        const f32 b = f32_Sample<Bits>(voice.data, index + 1);
        const f32 s = a + (b - a) * t;
        o[2 * i] += s * gl;
        o[2 * i + 1] += s * gr;
      } else {
        const f32 al = f32_Sample<Bits>(voice.data, 2 * index);
        const f32 bl = f32_Sample<Bits>(voice.data, 2 * index + 2);
        const f32 ar = f32_Sample<Bits>(voice.data, 2 * index + 1);
        const f32 br = f32_Sample<Bits>(voice.data, 2 * index + 3);
        o[2 * i] += (al + (bl - al) * t) * gl;
        o[2 * i + 1] += (ar + (br - ar) * t) * gr;
      }
      position += step;
    }
    done += run;
    if (done >= frames) break;
    if (position < end) {
      // The last frame: its neighbour is the first frame or silence.
      const u32 index = static_cast<u32>(position >> 32);
      const f32 t = f32_Fraction(position);
      for (u32 c = 0; c < 2; ++c) {
        const u32 channel = Channels == 1 ? 0 : c;
        const f32 a = f32_Frame<Bits, Channels>(voice, index, channel);
        const f32 b = f32_Frame<Bits, Channels>(voice, index + 1, channel);
        out[2 * done + c] += (a + (b - a) * t) * (c == 0 ? gl : gr);
      }
      position += step;
      ++done;
    }
  }
  if (position >= end) {
    if (!voice.looping) {
      voice.position = 0;
      return false;
    }
    position %= end;
  }
  voice.position = position;
  return true;
}

}  // namespace

f32 f32_LevelToGain(i32 level) {
  if (level <= kVolumeMin) return 0.0f;
  if (level == 0) return 1.0f;
  return static_cast<f32>(std::pow(10.0, static_cast<f64>(level) / 2000.0));
}

void PanGains(i32 volume, i32 pan, f32 master, f32* left, f32* right) {
  const i32 leftLevel = volume + (pan > 0 ? -pan : 0);
  const i32 rightLevel = volume + (pan < 0 ? pan : 0);
  *left = f32_LevelToGain(leftLevel) * master;
  *right = f32_LevelToGain(rightLevel) * master;
}

u64 u64_StepFor(u32 hertz) { return (static_cast<u64>(hertz) << 32) / kMixRate; }

bool b_MixVoice(VoiceMix& voice, f32* out, u32 frames) {
  if (voice.frames == 0 || voice.data == nullptr) return false;
  if (voice.step == 0) voice.step = 1;
  if (voice.bits == 16) {
    return voice.channels == 1 ? b_Mix<16, 1>(voice, out, frames) : b_Mix<16, 2>(voice, out, frames);
  }
  return voice.channels == 1 ? b_Mix<8, 1>(voice, out, frames) : b_Mix<8, 2>(voice, out, frames);
}

}  // namespace audio
