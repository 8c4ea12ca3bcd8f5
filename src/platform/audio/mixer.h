// The mixer's arithmetic: levels to gains and one voice mixed into a block
// of 48 kHz float stereo (the rules are those of audio.h).
#pragma once

#include "platform/audio/audio.h"

namespace audio {

// 10^(level / 2000); exactly 0 at or below -10000.
f32 f32_LevelToGain(i32 level);

// The gains of the two outputs for a volume and a pan (levels), each also
// multiplied by master (a gain).
void PanGains(i32 volume, i32 pan, f32 master, f32* left, f32* right);

// Source frames per output frame in 32.32 fixed point: hertz / 48000.
u64 u64_StepFor(u32 hertz);

// One playing voice as the mixer sees it during a block.
struct VoiceMix {
  const u8* data;  // frames of `channels` samples of `bits` bits
  u32 frames;      // at least 1
  u16 channels;    // 1 or 2
  u16 bits;        // 8 (unsigned) or 16 (signed)
  u64 position;    // source frame, 32.32 fixed point; below frames << 32 on entry
  u64 step;        // u64_StepFor
  f32 gainLeft;
  f32 gainRight;
  bool looping;
};

// Adds `frames` output frames of the voice to out (interleaved stereo) and
// advances its position. A looping voice wraps; a voice played once ends at
// its last frame (see audio.h): the result is then false and position is 0.
bool b_MixVoice(VoiceMix& voice, f32* out, u32 frames);

// Something that renders the mixed output: frames of interleaved samples,
// u32_Channels() per frame (stereo unless it says otherwise), the whole
// block overwritten. Sinks pull from it.
class RenderSource {
 public:
  virtual void Render(f32* out, u32 frames) = 0;
  virtual u32 u32_Channels() const { return kMixChannels; }

 protected:
  ~RenderSource() = default;
};

}  // namespace audio
