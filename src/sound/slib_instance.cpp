// The instance base: commands and play states, pausing, delayed start,
// keep-alive, placement, per-frame modulation, the pan law and the speaker
// gains, channel records, children, regions and markers. Main thread only.

#include "sound/slib_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_matrix44.h"
#include "sound/snf_modifier.h"
#include "world/obj_object.h"

namespace {

// ---- Pan law tables.

struct PanTables {
  // Levels in hundredths of a decibel over the pan position 0 to 255. `p` falls over the whole
  // range, `q` reaches silence at 127, and `m` rises to 0 at 127 and falls again as a mirror
  // image.
  i32 p[256];
  i32 q[256];
  i32 m[256];
  PanTables() {
    for (u32 i = 0; i < 256; ++i) {
      // 1000 * log10 of a share is a power ratio in hundredths of a decibel, so the shares at i
      // and 255 - i add up to full power. The last entry is set by hand because log10(0) has no
      // finite value to round; entry 127 of `q` and entry 0 of `m` need the same care.
      p[i] = i == 255 ? SLib_kSilence : static_cast<i32>(std::lround(1000.0 * std::log10(1.0 - i / 255.0)));
      q[i] = i >= 127 ? SLib_kSilence : static_cast<i32>(std::lround(1000.0 * std::log10(1.0 - i / 127.0)));
    }
    m[0] = SLib_kSilence;
    for (u32 i = 1; i <= 127; ++i) m[i] = static_cast<i32>(std::lround(1000.0 * std::log10(i / 127.0)));
    // Mirrors the rising half, so m[128] equals m[127], which is 0, and m[255] equals m[0], which
    // is silence.
    for (u32 i = 128; i < 256; ++i) m[i] = m[255 - i];
  }
};

const PanTables& Tables() {
  // Built on the first call and kept until the program ends, so pointers into the tables stay
  // valid.
  static const PanTables tables;
  return tables;
}

// The table at position a in [0, 255], interpolated between floor(a) and
// the entry after it and rounded; outside the range, the end values.
i32 i32_Lookup(const i32* table, f32 a) {
  // Written as a negated test so that a NaN position also ends here instead of becoming an index.
  if (!(a > 0.0f)) return table[0];
  // Keeps i at 254 or below, so that table[i + 1] stays inside the 256 entries.
  if (a >= 255.0f) return table[255];
  const u32 i = static_cast<u32>(a);
  const f32 t = a - static_cast<f32>(i);
  return static_cast<i32>(std::lround(static_cast<f32>(table[i]) + static_cast<f32>(table[i + 1] - table[i]) * t));
}

// Maps -1 to 0, 0 to 127.5 and 1 to 255. The centre lies between two entries: in `p` it
// interpolates -299 and -303 to -301.
f32 f32_PanPosition(f32 p) { return (p + 1.0f) / 2.0f * 255.0f; }

f32 f32_Clamp1(f32 v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// Levels may rise to 600, that is 6 dB above full level, but not fall below silence.
i32 i32_ClampLevel(i32 v) { return v < -10000 ? -10000 : v > 600 ? 600 : v; }

void SetIdentity(MTH_tt_TrMatrix* m) {
  *m = MTH_tt_TrMatrix{};
  MTH_Matrix44SetIdentity(&m->t_Scaled);
  MTH_Matrix44SetIdentity(&m->t_Rotation);
}

MTH_tt_Vector3 Velocity(const MTH_tt_Vector3& now, const MTH_tt_Vector3& before, f32 time) {
  MTH_tt_Vector3 v{now.x - before.x, now.y - before.y, now.z - before.z};
  // With a zero time the division is skipped and the result is the plain displacement, which keeps
  // infinities out of the velocity.
  if (time != 0.0f) v = {v.x / time, v.y / time, v.z / time};
  return v;
}

u32 u32_PrefixWord(const char prefix[4]) {
  u32 word = 0;
  // Copying the bytes avoids reading a char array through a u32 pointer, which could break
  // aliasing and alignment rules.
  std::memcpy(&word, prefix, 4);
  return word;
}

}  // namespace

const i32* SLib_pi32_PanTable(u32 which) {
  const PanTables& t = Tables();
  return which == 0 ? t.p : which == 1 ? t.q : t.m;
}

// p = -1 gives the first output full level and the second silence, p = 1 the reverse, and p = 0
// gives both -301, half the power each.
void SLib_PanTwoWay(f32 p, i32* first, i32* second) {
  const f32 a = f32_PanPosition(p);
  *first = i32_Lookup(Tables().p, a);
  *second = i32_Lookup(Tables().p, 255.0f - a);
}

// At p = 0 the middle output is at full level and both outer ones are silent. At either end only
// that side's outer output is heard.
void SLib_PanThreeWay(f32 p, i32* first, i32* middle, i32* last) {
  const f32 a = f32_PanPosition(p);
  *first = i32_Lookup(Tables().q, a);
  *middle = i32_Lookup(Tables().m, a);
  *last = i32_Lookup(Tables().q, 255.0f - a);
}

void SLib_SpeakerGains(u32 mode, f32 x, f32 y, i32 gains[SLib_kSpeakers]) {
  // Speakers that the chosen mode does not write stay silent, so each case sets just the ones it
  // uses.
  for (u32 i = 0; i < SLib_kSpeakers; ++i) gains[i] = SLib_kSilence;
  i32 left = 0, right = 0, back = 0, front = 0;
  switch (mode) {
    // Here both pans are ignored and a single speaker carries the full level.
    case 0:
      gains[SLib_kFrontLeft] = 0;
      break;
    case 3:
    case 4: {
      // Adding two levels multiplies their gains, so x and y act independently. In mode 3 with
      // both pans at 0, each corner gets -301 - 301 = -602, a quarter of the power. The sums are
      // not clamped: x = 1 and y = 1 put the rear left at -20000.
      SLib_PanTwoWay(x, &left, &right);
      SLib_PanTwoWay(y, &back, &front);
      gains[SLib_kRearLeft] = left + back;
      gains[SLib_kRearRight] = right + back;
      if (mode == 3) {
        gains[SLib_kFrontLeft] = front + left;
        gains[SLib_kFrontRight] = front + right;
      } else {
        // Mode 4 splits the front three ways, so at x = 0 the front centre gets the whole front
        // share and its neighbours are silent. The rear pair, having no centre, keeps the two-way
        // split.
        i32 l = 0, c = 0, r = 0;
        SLib_PanThreeWay(x, &l, &c, &r);
        gains[SLib_kFrontLeft] = front + l;
        gains[SLib_kFrontCentre] = front + c;
        gains[SLib_kFrontRight] = front + r;
      }
      break;
    }
    case 5: {
      i32 l = 0, c = 0, r = 0, mid = 0;
      SLib_PanThreeWay(x, &l, &c, &r);
      // The depth is split three ways here: y = 1 is the front row, y = 0 the side pair and y = -1
      // the rear pair. At x = 0 and y = 0 just the two sides sound, at -301 each.
      SLib_PanThreeWay(y, &back, &mid, &front);
      gains[SLib_kFrontLeft] = front + l;
      gains[SLib_kFrontCentre] = front + c;
      gains[SLib_kFrontRight] = front + r;
      SLib_PanTwoWay(x, &left, &right);
      gains[SLib_kSideLeft] = mid + left;
      gains[SLib_kSideRight] = mid + right;
      gains[SLib_kRearLeft] = left + back;
      gains[SLib_kRearRight] = right + back;
      break;
    }
    // Modes without a case of their own are treated as stereo, and y has no effect.
    default:
      SLib_PanTwoWay(x, &gains[SLib_kFrontLeft], &gains[SLib_kFrontRight]);
      break;
  }
}

// ---- Construction.

SLib_instance::SLib_instance() {
  SetIdentity(&mt_Matrix);
  SetIdentity(&mt_FixedMatrix);
}

SLib_instance::~SLib_instance() = default;

// The frame modulation, gains, channel count, routing, keep-alive count, parent, end callback,
// marker state and the region mode with its read position are left as they are in the receiver.
// Objects and the file are shared by pointer, while the region lists and channel records are
// duplicated.
void SLib_instance::CopyFrom(const SLib_instance* o) {
  mpo_Lib = o->mpo_Lib;
  mu32_Flags = o->mu32_Flags;
  mpo_File = o->mpo_File;
  mu32_Loop = o->mu32_Loop;
  mu32_PlayState = o->mu32_PlayState;
  mu32_Command = o->mu32_Command;
  mu32_PauseGroups = o->mu32_PauseGroups;
  std::copy(std::begin(o->mai32_Extra), std::end(o->mai32_Extra), mai32_Extra);
  std::copy(std::begin(o->mai32_Sends), std::end(o->mai32_Sends), mai32_Sends);
  mi32_VolumeOffset = o->mi32_VolumeOffset;
  std::copy(std::begin(o->mai32_BaseExtra), std::end(o->mai32_BaseExtra), mai32_BaseExtra);
  std::copy(std::begin(o->mai32_BaseSends), std::end(o->mai32_BaseSends), mai32_BaseSends);
  mf32_BasePitch = o->mf32_BasePitch;
  mf32_BasePanX = o->mf32_BasePanX;
  mf32_BasePanY = o->mf32_BasePanY;
  mu32_Frequency = o->mu32_Frequency;
  mt_Position = o->mt_Position;
  mt_Matrix = o->mt_Matrix;
  mt_Previous = o->mt_Previous;
  mt_Velocity = o->mt_Velocity;
  mpo_Owner = o->mpo_Owner;
  mpo_MatrixObject = o->mpo_MatrixObject;
  mpo_PositionObject = o->mpo_PositionObject;
  mt_FixedPosition = o->mt_FixedPosition;
  mt_FixedMatrix = o->mt_FixedMatrix;
  mf32_DelayedStart = o->mf32_DelayedStart;
  mi16_Priority = o->mi16_Priority;
  mi16_PendingPriority = o->mi16_PendingPriority;
  mu32_CopiedValue = o->mu32_CopiedValue;
  std::copy(std::begin(o->maf32_Parameters), std::end(o->maf32_Parameters), maf32_Parameters);
  mi32_LastVolume = o->mi32_LastVolume;
  mu32_LastFrequency = o->mu32_LastFrequency;
  maat_Regions[0] = o->maat_Regions[0];
  maat_Regions[1] = o->maat_Regions[1];
  mat_Channels = o->mat_Channels;
}

// ---- Play states and commands.

void SLib_instance::Play(u32 loop) {
  mu32_Loop = loop;
  mu32_PlayState = SLib_kPlayPlaying;
}

void SLib_instance::Stop() {
  // Clearing the pause bits makes a later Resume do nothing, and clearing the delay cancels a
  // start that is still waiting.
  mu32_PauseGroups = 0;
  mf32_DelayedStart = 0.0f;
  mu32_PlayState = SLib_kPlayStopped;
}

SLib_wave_data* SLib_instance::pt_GetSampleData() { return mpo_File != nullptr ? mpo_File->pt_GetData() : nullptr; }

f32 SLib_instance::f32_GetDuration() {
  // A looping sound has no end, which callers see as -1; missing data or a zero sample rate gives
  // 0.
  if (mu32_Loop) return -1.0f;
  const SLib_wave_data* data = pt_GetSampleData();
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  return static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(data->mu32_SamplesPerSecond);
}

u32 SLib_instance::b_Attach(SLib* library, SLib_file* file) {
  mpo_Lib = library;
  mpo_File = file;
  if (const SLib_wave_data* data = file->pt_GetData()) {
    mu32_Frequency = data->mu32_SamplesPerSecond;
    mu32_Channels = data->mu16_Channels;
  } else {
    mu32_Frequency = file->mu32_Frequency;
    mu32_Channels = file->mu32_Channels;
  }
  // Must follow the frequency assignment. A new instance has SLib_kInstAccumulated among its
  // initial flags, so this first reset stores mu32_LastFrequency from the rate just set and then
  // opens the instance for its first accumulation.
  ResetFrameModulation();
  mu32_PlayState = SLib_kPlayIdle;
  if (file->mu32_Flags & SLib_kFileImmunePause0) mu32_Flags |= SLib_kInstImmune0;
  if (file->mu32_Flags & SLib_kFileImmunePause1) mu32_Flags |= SLib_kInstImmune1;
  // Comes last, so that a kind's setup finds the library, file, rate, channel count and flags in
  // place.
  return b_Setup(library, file);
}

// Release acts at once, while other commands wait for RunCommand and replace one that is still
// waiting. Commands that end the sound also drop a pending delayed start; a start command leaves
// it alone.
void SLib_instance::SetCommand(u32 command) {
  if (command == SLib_kCmdStop || command == 3 || command == SLib_kCmdRelease) mf32_DelayedStart = 0.0f;
  if (command == SLib_kCmdRelease) {
    Release();
    return;
  }
  mu32_Command = command;
}

void SLib_instance::RunCommand() {
  const u32 command = mu32_Command;
  // A released instance keeps its command until it is removed.
  if (command == SLib_kCmdRelease) return;
  // Cleared before acting, so a command issued from inside Play or Stop is kept for the next run
  // instead of being wiped.
  mu32_Command = SLib_kCmdNone;
  if (command == SLib_kCmdStart) {
    // A start is used up without effect while a delay is pending or when the sound is already
    // playing, so it never restarts a playing sound.
    if (mf32_DelayedStart == 0.0f && mu32_PlayState != SLib_kPlayPlaying) Play(mu32_Loop);
  } else if (command == SLib_kCmdStop) {
    if (mu32_PlayState != SLib_kPlayStopped && mu32_PlayState != SLib_kPlayOther) Stop();
  }
}

void SLib_instance::Release() {
  if (mu32_Command == SLib_kCmdRelease) return;  // released already
  SNF_OcclusionForget(this);
  if (mpfn_EndCallback != nullptr) {
    SLib_pfn_EndCallback callback = mpfn_EndCallback;
    // Cleared before the call, so a callback that leads back here cannot run a second time. The
    // handle, regions and channel records are still intact while it runs, because they are dropped
    // only afterwards.
    mpfn_EndCallback = nullptr;
    callback(this, mp_CallbackData);
  }
  if (mu32_Flags & SLib_kInstHasHandle) SLib_FreeHandle(this);
  maat_Regions[0].clear();
  maat_Regions[1].clear();
  mat_Channels.clear();
  mau16_MarkerHits.clear();
  mu32_Command = SLib_kCmdRelease;
  if (mpo_Lib != nullptr) mpo_Lib->QueueRelease(this);
}

void SLib_instance::SetStartDelay(f32 seconds) {
  if (seconds != 0.0f) {
    // Stored as an absolute time: a delay of 0.5 asked at second 12 gives 12.5.
    mf32_DelayedStart = SLib_f32_EngineSeconds() + seconds;
  } else if (mf32_DelayedStart != 0.0f) {
    // A delay of 0 turns a waiting start into an immediate start command. Without a waiting start
    // it does nothing, so it cannot start a sound by itself.
    mf32_DelayedStart = 0.0f;
    mu32_Command = SLib_kCmdStart;
  }
}

u32 SLib_instance::u32_GetState() {
  // Pause is tested first, so a paused sound reports 4 even if it is playing or waiting to start.
  if (b_IsPaused()) return 4;
  if (mf32_DelayedStart != 0.0f || mu32_Command == SLib_kCmdStart) return 1;
  return u32_GetPlayState();
}

// ---- Pausing.

void SLib_instance::Pause(u32 groups) {
  if (mu32_Flags & SLib_kInstImmune0) groups &= ~SLib_kPauseLevel0;
  if (mu32_Flags & SLib_kInstImmune1) groups &= ~SLib_kPauseLevel1;
  // The null test matters: without it, an instance with no owner would match a library that has no
  // exempt owner.
  if (mpo_Lib != nullptr && mpo_Owner != nullptr && mpo_Owner == mpo_Lib->mpo_ExemptOwner)
    groups &= ~SLib_kPauseAllButExempt;
  groups &= 0xFF;
  if (groups == 0) return;
  const u32 was = mu32_PauseGroups;
  // Each group is one bit and the voices are paused only for the first. With bits 0x1 and 0x2 both
  // set, Resume(0x1) leaves 0x2, and the voices stay paused until that goes too.
  if (was == 0) PauseVoices();
  mu32_PauseGroups |= groups;
}

void SLib_instance::Resume(u32 groups) {
  const u32 was = mu32_PauseGroups;
  mu32_PauseGroups &= ~groups;
  // Voices restart only when the last bit goes and the sound was running, so lifting a pause does
  // not start an idle or stopped instance.
  if (was != 0 && mu32_PauseGroups == 0 &&
      (mu32_PlayState == SLib_kPlayPlaying || mu32_PlayState == SLib_kPlayOther))
    ResumeVoices();
}

void SLib_instance::SetPriority(i16 priority) {
  // The new value is only recorded as pending, and the library is flagged to sort again;
  // mi16_Priority is unchanged here.
  mi16_PendingPriority = priority;
  if (mpo_Lib != nullptr) mpo_Lib->mu32_Resort = 1;
}

// ---- Placement.

void SLib_instance::SetPosition(const MTH_tt_Vector3* position) {
  mt_FixedPosition = *position;
  // The object must be dropped, since UpdatePlacement prefers an object's place over the fixed
  // one.
  mpo_PositionObject = nullptr;
}

void SLib_instance::SetMatrix(const MTH_tt_TrMatrix* matrix) {
  mt_FixedMatrix = *matrix;
  mpo_MatrixObject = nullptr;
}

void SLib_instance::SetObjects(OBJ* owner, OBJ* positionObject, OBJ* matrixObject) {
  mpo_Owner = owner;
  mpo_PositionObject = positionObject;
  mpo_MatrixObject = matrixObject;
}

// Each object's matrix is used if there is one, otherwise the fixed value. This is meant for one
// call a frame: a second call without movement would find the previous position equal to the
// current one and turn the velocity to zero.
void SLib_instance::UpdatePlacement(SLib* library) {
  const MTH_tt_TrMatrix* matrix = mpo_MatrixObject != nullptr ? mpo_MatrixObject->pt_GetMatrix(0, 1) : nullptr;
  mt_Matrix = matrix != nullptr ? *matrix : mt_FixedMatrix;
  const MTH_tt_TrMatrix* place = mpo_PositionObject != nullptr ? mpo_PositionObject->pt_GetMatrix(0, 1) : nullptr;
  mt_Position = place != nullptr ? place->t_Translation : mt_FixedPosition;
  const f32 time = library != nullptr ? library->mf32_FrameTime : 0.0f;
  if (mu32_Flags & SLib_kInstPreviousValid) {
    mt_Velocity = Velocity(mt_Position, mt_Previous, time);
  } else {
    // The first update has no earlier position to compare with, so the velocity is zero instead of
    // a jump from the origin.
    mt_Velocity = {};
    mu32_Flags |= SLib_kInstPreviousValid;
  }
  mt_Previous = mt_Position;
  for (SLib_tt_Channel& channel : mat_Channels) {
    if (!(channel.u32_Flags & SLib_kChanPosition)) continue;
    // The position set by callers is staged in t_NewPosition and taken over here, so several
    // changes within one frame count as a single move.
    channel.t_Position = channel.t_NewPosition;
    channel.t_Velocity = Velocity(channel.t_Position, channel.t_Previous, time);
    channel.t_Previous = channel.t_Position;
  }
}

// ---- The frame.

void SLib_instance::FrameUpdate(SLib* library) {
  UpdatePlacement(library);
  AccumulateFrame(library);
  if (!(mu32_Flags & SLib_kInstKeepAlive) || mu16_KeepAlive == 0) return;
  // Bit 0 is set in state 1 (start pending) and in the base's state 3 (playing) but not in 4, so
  // paused frames do not count down. A count of 3 stops the sound on the third counted frame.
  if (!(u32_GetState() & 1)) return;
  if (--mu16_KeepAlive == 0) Stop();
}

void SLib_instance::AccumulateFrame(SLib* library) {
  // Runs once between two resets. A second pass would add the pause fade again and replace this
  // frame's marker hits.
  if (mu32_Flags & SLib_kInstAccumulated) return;
  if (library != nullptr) mi32_FrameVolume += library->i32_GetPauseFadeVolume(this);
  mu32_Flags |= SLib_kInstAccumulated;
  for (SLib_tt_Channel& channel : mat_Channels) {
    if (channel.u32_Flags & SLib_kChanVolume)
      channel.i32_Volume = mi32_FrameVolume + mi32_VolumeOffset + channel.i32_VolumeOffset;
  }
  if (mu32_Flags & (SLib_kInstMarkersPlain | SLib_kInstMarkersRequester)) UpdateMarkers();
}

void SLib_instance::ResetFrameModulation() {
  // Must come before the values are cleared, because u32_GetFrequency reads the frame pitch. An
  // instance that was not accumulated keeps its earlier last values.
  if (mu32_Flags & SLib_kInstAccumulated) {
    mi32_LastVolume = mi32_FrameVolume + mi32_VolumeOffset;
    mu32_LastFrequency = u32_GetFrequency();
  }
  // Neutral values: pitch is a factor, so 1; levels are added, so 0; a pan weight of 0 leaves the
  // base pan in full.
  mf32_FramePitch = 1.0f;
  mf32_FramePanX = mf32_FramePanXWeight = mf32_FramePanY = mf32_FramePanYWeight = 0.0f;
  mu32_Flags &= ~SLib_kInstAccumulated;
  mu32_FrameLowPass = 0;
  mi32_FrameVolume = 0;
  std::fill(std::begin(mai32_FrameExtra), std::end(mai32_FrameExtra), 0);
  std::fill(std::begin(mai32_FrameSends), std::end(mai32_FrameSends), 0);
  for (SLib_tt_Channel& channel : mat_Channels) {
    channel.f32_FramePanX = channel.f32_FramePanXWeight = 0.0f;
    channel.f32_FramePanY = channel.f32_FramePanYWeight = 0.0f;
    channel.i32_VolumeOffset = 0;
    std::fill(std::begin(channel.ai32_FrameExtra), std::end(channel.ai32_FrameExtra), 0);
  }
}

u32 SLib_instance::u32_GetFrequency() const {
  f32 x = mf32_FramePitch * mf32_BasePitch;
  // The combined pitch is held between 0.001 and 100, then the product is rounded to the nearest
  // hertz: pitch 1.5 on 22050 gives 33075.
  x = x < 0.001f ? 0.001f : x > 100.0f ? 100.0f : x;
  return static_cast<u32>(x * static_cast<f32>(mu32_Frequency) + 0.5f);
}

f32 SLib_instance::f32_GetProgress() {
  const SLib_wave_data* data = pt_GetSampleData();
  if (data == nullptr || data->mu32_SampleCount == 0) return 0.0f;
  return static_cast<f32>(u32_GetPosition(1)) / static_cast<f32>(data->mu32_SampleCount);
}

i32 SLib_instance::i32_GetLfeChannel() {
  const SLib_wave_data* data = pt_GetSampleData();
  if (data == nullptr || data->mu16_Channels <= 2 || !(data->mu32_ChannelMask & 0x8)) return -1;
  // Channels are stored in the order of their mask bits, so with front left and right first, the
  // low-frequency channel is index 3 after a centre (0x4) and index 2 without one: mask 0xB gives
  // 2.
  return (data->mu32_ChannelMask & 0x4) ? 3 : 2;
}

// Needs AccumulateFrame to have run for this frame and the next reset not yet, because it reads
// the summed volume and the channels' i32_Volume.
void SLib_instance::ComputeMix(SLib* library) {
  const u32 mode = library->u32_GetSpeakerMode();
  const u32 lfe = mode == 2 || mode == 4 || mode == 5;
  // The weight blends from base to frame pan: base -0.5, frame 1 and weight 0.25 give -0.375 +
  // 0.25 = -0.125.
  const f32 panX = f32_Clamp1((1.0f - mf32_FramePanXWeight) * mf32_BasePanX + mf32_FramePanXWeight * mf32_FramePanX);
  const f32 panY = f32_Clamp1((1.0f - mf32_FramePanYWeight) * mf32_BasePanY + mf32_FramePanYWeight * mf32_FramePanY);
  if (mu32_Flags & SLib_kInstNoPan)
    std::fill(std::begin(mai32_Gains), std::end(mai32_Gains), SLib_kSilence);
  else
    SLib_SpeakerGains(mode, panX, panY, mai32_Gains);
  const i32 v = mi32_FrameVolume + mi32_VolumeOffset;
  static constexpr u32 kSendOwn[SLib_kSends] = {SLib_kInstSend0Own, SLib_kInstSend1Own, SLib_kInstSend2Own,
                                                SLib_kInstSend3Own};
  // A send with its own-level flag ignores the volume. The initial flags set all four, so sends
  // follow the volume only after a flag is cleared.
  for (u32 i = 0; i < SLib_kSends; ++i)
    mai32_Sends[i] = mai32_BaseSends[i] + mai32_FrameSends[i] + ((mu32_Flags & kSendOwn[i]) ? 0 : v);
  for (u32 i = 0; i < SLib_kExtraLevels; ++i) mai32_Extra[i] = mai32_BaseExtra[i] + mai32_FrameExtra[i] + v;
  // Entry 0 is the low-frequency level, which is silenced in modes that do not use it.
  if (!lfe) mai32_Extra[0] = SLib_kSilence;

  for (SLib_tt_Channel& channel : mat_Channels) {
    // A record without flags overrides nothing, so its results are not computed and keep their old
    // values.
    if (channel.u32_Flags == 0) continue;
    if (channel.u32_Flags & SLib_kChanNoPan) {
      std::fill(std::begin(channel.ai32_Gains), std::end(channel.ai32_Gains), SLib_kSilence);
    } else {
      // Each axis is decided alone: a channel with only the x flag still takes y from the
      // instance's blended pan.
      const f32 x = (channel.u32_Flags & SLib_kChanPanX)
                        ? f32_Clamp1((1.0f - channel.f32_FramePanXWeight) * channel.f32_PanX +
                                     channel.f32_FramePanXWeight * channel.f32_FramePanX)
                        : panX;
      const f32 y = (channel.u32_Flags & SLib_kChanPanY)
                        ? f32_Clamp1((1.0f - channel.f32_FramePanYWeight) * channel.f32_PanY +
                                     channel.f32_FramePanYWeight * channel.f32_FramePanY)
                        : panY;
      SLib_SpeakerGains(mode, x, y, channel.ai32_Gains);
    }
    if (channel.u32_Flags & SLib_kChanExtra) {
      const i32 volume = (channel.u32_Flags & SLib_kChanVolume) ? channel.i32_Volume : v;
      for (u32 i = 0; i < SLib_kExtraLevels; ++i)
        channel.ai32_Extra[i] = channel.ai32_BaseExtra[i] + channel.ai32_FrameExtra[i] + volume;
      if (!lfe) channel.ai32_Extra[0] = SLib_kSilence;
    }
  }
}

void SLib_instance::SetParameter(u32 index, f32 value) {
  if (index < SLib_kParameters) maf32_Parameters[index] = value;
}

// ---- Channels.

SLib_tt_Channel* SLib_instance::pt_GetChannel(u32 id) {
  for (SLib_tt_Channel& channel : mat_Channels)
    if (channel.u32_Id == id) return &channel;
  SLib_tt_Channel channel;
  channel.u32_Id = id;
  mat_Channels.push_back(channel);
  return &mat_Channels.back();
}

void SLib_instance::SetChannelCount(u32 count) {
  // Discards all earlier overrides before numbering the new records from 0.
  mat_Channels.assign(count, SLib_tt_Channel{});
  for (u32 i = 0; i < count; ++i) mat_Channels[i].u32_Id = i;
}

void SLib_instance::SetChannels(const SLib_tt_Channel* records, u32 count) {
  // The records are copied. They must not lie inside mat_Channels itself, as assign does not allow
  // that.
  mat_Channels.assign(records, records + count);
}

void SLib_instance::SetChannelPosition(u32 id, const MTH_tt_Vector3* position) {
  // A mono sound has no separate channels, so the setting goes to the instance itself whatever the
  // id; the volume and pan setters do likewise.
  if (mu32_Channels == 1) {
    SetPosition(position);
    return;
  }
  SLib_tt_Channel* channel = pt_GetChannel(id);
  channel->t_NewPosition = *position;
  channel->u32_Flags |= SLib_kChanPosition;
}

void SLib_instance::AddChannelVolume(u32 id, i32 level) {
  if (mu32_Channels == 1) {
    // The running sum is clamped at each step, so order matters: from 500, adding 300 then -200
    // gives 400, while -200 then 300 gives 600.
    mi32_FrameVolume = i32_ClampLevel(mi32_FrameVolume + level);
    return;
  }
  SLib_tt_Channel* channel = pt_GetChannel(id);
  channel->i32_VolumeOffset = i32_ClampLevel(channel->i32_VolumeOffset + level);
  channel->u32_Flags |= SLib_kChanVolume;
}

void SLib_instance::SetChannelPanX(u32 id, f32 x) {
  if (mu32_Channels == 1) {
    mf32_BasePanX = f32_Clamp1(x);
    return;
  }
  SLib_tt_Channel* channel = pt_GetChannel(id);
  channel->f32_PanX = f32_Clamp1(x);
  channel->u32_Flags |= SLib_kChanPanX;
}

void SLib_instance::SetChannelPanY(u32 id, f32 y) {
  if (mu32_Channels == 1) {
    mf32_BasePanY = f32_Clamp1(y);
    return;
  }
  SLib_tt_Channel* channel = pt_GetChannel(id);
  channel->f32_PanY = f32_Clamp1(y);
  channel->u32_Flags |= SLib_kChanPanY;
}

// ---- Children.

void SLib_instance::AttachChild(SLib_instance* child) {
  child->mu32_Flags |= SLib_kInstChild | SLib_kInstAttachedChild;
  child->mpo_Parent = this;
  // The child takes over the parent's pause bits, so it reports itself paused while they are set.
  child->mu32_PauseGroups = mu32_PauseGroups;
}

void SLib_instance::DetachChild(SLib_instance* child) {
  // Stopped while its links are still in place; afterwards it no longer has a parent or callback,
  // takes the parent's owner, and is marked for release when finished.
  child->Stop();
  child->mu32_Flags &= ~(SLib_kInstChild | SLib_kInstAttachedChild);
  child->mu32_Flags |= SLib_kInstReleaseWhenFinished;
  child->mpo_Parent = nullptr;
  child->mpo_Owner = mpo_Owner;
  child->mpfn_EndCallback = nullptr;
  child->mp_CallbackData = nullptr;
}

// ---- Regions.

u32 SLib_instance::b_SetRegions(u32 list, u32 count, const SLib_tt_Region* regions) {
  if (list > 1 || (count != 0 && regions == nullptr)) return 0;
  // The lists are shared with the code that refills the sound, so they change only under the
  // service lock.
  LockService();
  maat_Regions[list].assign(regions, regions + count);
  if (!mu32_RegionMode) {
    mu32_RegionMode = 1;
    mu32_NeedsRestart = 1;
  }
  // Reading restarts on the first call, or after both lists were emptied. Otherwise a new list is
  // set without disturbing the read position.
  if (mu32_NeedsRestart) {
    mu32_NeedsRestart = 0;
    ResetRead(1);
  }
  UnlockService();
  return 1;
}

void SLib_instance::ClearRegions(u32 list) {
  if (list > 1) return;
  LockService();
  maat_Regions[list].clear();
  if (maat_Regions[0].empty() && maat_Regions[1].empty()) mu32_NeedsRestart = 1;
  UnlockService();
}

u32 SLib_instance::b_AppendRegions(u32 count, const SLib_tt_Region* regions, u32 append) {
  if (!mu32_RegionMode || (count != 0 && regions == nullptr)) return 0;
  LockService();
  std::vector<SLib_tt_Region>& playing = maat_Regions[mu32_RegionList];
  if (append) {
    // Inserts right after the entry being read, not at the end: with entry 1 of four being read,
    // the new regions go in at index 2. The limit covers an empty list.
    const u32 at = std::min<u32>(mu32_ReadEntry + 1, static_cast<u32>(playing.size()));
    playing.insert(playing.begin() + at, regions, regions + count);
  } else {
    playing.assign(regions, regions + count);
    mu32_ReadEntry = 0;
    mu32_ReadOffset = 0;
  }
  // The other list is emptied in both cases, so nothing set there earlier is left to play.
  maat_Regions[1 - mu32_RegionList].clear();
  UnlockService();
  return 1;
}

// ---- Markers.

void SLib_instance::SetMarkerTracking(const void* requester, u32 on) {
  // Only whether a requester is given counts; all requesters share one flag, so switching it off
  // for one does so for the others.
  const u32 flag = requester != nullptr ? SLib_kInstMarkersRequester : SLib_kInstMarkersPlain;
  const u32 tracking = SLib_kInstMarkersPlain | SLib_kInstMarkersRequester;
  // The start point is taken only when no tracking was on, so a second kind of tracking does not
  // make the first lose markers.
  if (!(mu32_Flags & tracking)) {
    mu32_MarkerLast = u32_MarkerPosition();
    mu32_MarkerFresh = 1;
  }
  if (on) {
    mu32_Flags |= flag;
  } else {
    mu32_Flags &= ~flag;
    mau16_MarkerHits.clear();
  }
  if (!(mu32_Flags & tracking)) mai16_MarkerIds[0] = mai16_MarkerIds[1] = -1;
}

void SLib_instance::UpdateMarkers() {
  mai16_MarkerIds[0] = mai16_MarkerIds[1] = -1;
  const SLib_wave_data* data = pt_GetSampleData();
  const u32 position = u32_MarkerPosition();
  // Without a position the last one is kept, so the next valid update measures from the same
  // point.
  if (position == 0xFFFFFFFFu) return;
  mau16_MarkerHits.clear();
  if (data == nullptr) return;
  const u32 last = mu32_MarkerLast;
  // A marker at the last position was hit by the previous update; only the
  // first update after tracking began takes it.
  const u32 fresh = mu32_MarkerFresh;
  auto after = [&](u32 p) { return fresh ? p >= last : p > last; };
  for (u16 index : data->mau16_MarkerOrder) {
    const u32 p = data->mat_Markers[index].u32_Position;
    // With last 100 and position 300, a marker at 300 is hit, and one at 100 only on a fresh
    // update. With last 900 and position 100 the sound has looped, so markers at 950 and 50 are
    // hit but not one at 500.
    const u32 hit = position >= last ? (after(p) && p <= position) : (after(p) || p <= position);
    if (hit) mau16_MarkerHits.push_back(index);
  }
  // Looped: the hits from the last position to the end come first.
  if (position < last)
    std::stable_partition(mau16_MarkerHits.begin(), mau16_MarkerHits.end(),
                          [&](u16 index) { return data->mat_Markers[index].u32_Position > position; });
  // Only the first two hits fit here; the full list stays in mau16_MarkerHits for
  // u32_GetMarkerHits.
  for (u32 i = 0; i < 2 && i < mau16_MarkerHits.size(); ++i)
    mai16_MarkerIds[i] = static_cast<i16>(data->mat_Markers[mau16_MarkerHits[i]].u32_Id);
  mu32_MarkerLast = position;
  mu32_MarkerFresh = 0;
}

u32 SLib_instance::u32_GetMarkerHits(u32* number, u32* prefix) {
  const SLib_wave_data* data = pt_GetSampleData();
  // Both pointers are needed as input and output. When nothing matches, 0 is returned and their
  // values are left unchanged.
  if (data == nullptr || number == nullptr || prefix == nullptr || mau16_MarkerHits.empty()) return 0;
  const u32 anyNumber = *number == 0xFFFFFFFFu;
  const u32 anyPrefix = *prefix == 0xFFFFFFFFu;
  u32 count = 0;
  u32 firstNumber = 0, firstPrefix = 0;
  for (u16 index : mau16_MarkerHits) {
    const SLib_marker& marker = data->mat_Markers[index];
    const u32 word = u32_PrefixWord(marker.ac_Prefix);
    // With both values given a marker must match both, with one given only that one, and with
    // neither each hit counts.
    if (!anyNumber && !anyPrefix) {
      if (marker.u32_Number != *number || word != *prefix) continue;
    } else if (!anyNumber && marker.u32_Number != *number) {
      continue;
    } else if (!anyPrefix && word != *prefix) {
      continue;
    }
    if (count++ == 0) {
      // Kept aside until the loop ends, because *number and *prefix still serve as the filter for
      // the remaining hits.
      firstNumber = marker.u32_Number;
      firstPrefix = word;
    }
  }
  if (count != 0) {
    *number = firstNumber;
    *prefix = firstPrefix;
  }
  return count;
}
