// The pan insert: where the microphones hear the source (3D pan), each
// channel's fixed position, or a mix of the two by distance; and the
// channels' extra outputs.

#include <algorithm>
#include <cmath>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_ginsert.h"
#include "sound/slib_insert.h"
#include "sound/slib_insert_dsp.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"

namespace {

// Works out where an instance's channels sit in the pan field, on two axes, and what they add to
// their extra outputs. pc_Load fills the definition from a record and the instance object reads it
// through mpt_Definition. The prepare event resets the pan fields; the frame event then places the
// channels, either from a weighted average over the microphones or from fixed positions. Ranges
// must run before f32_Pan3D, which uses the gain, half width and centre it leaves behind.
// maf32_Pan holds the result before it is written to the instance and its channels.
constexpr u8 kPanRead = LOA_kModeAlways;
// The instance flag a one-channel sound takes for its extra outputs.
constexpr u32 kInstExtraOutputs = 0x1000;

}  // namespace

// Silence is the level pc_Load treats as no extra output, so channels a record gives no levels
// stay silent.
SLib_insert_pan::SLib_insert_pan() {
  mu16_Type = SLib_kInsertPan;
  for (auto& levels : mai32_Levels) std::fill(std::begin(levels), std::end(levels), SLib_kSilence);
}

SLib_insert* SLib_insert_pan::pt_Clone() const {
  auto* copy = new SLib_insert_pan;
  copy->Copy(*this);
  return copy;
}

// Another kind of insert makes the cast null and leaves this one unchanged.
void SLib_insert_pan::Copy(const SLib_insert& other) {
  if (const auto* o = dynamic_cast<const SLib_insert_pan*>(&other)) *this = *o;
}

char* SLib_insert_pan::pc_Load(char* cursor, u32 version) {
  // Read into a fresh definition: a refused record leaves this one as it was.
  SLib_insert_pan r;
  r.mu16_Version = static_cast<u16>(version);
  // The mask is not part of the pan record. Without this line the assignment at the end would
  // reset it.
  r.mu32_ChannelMask = mu32_ChannelMask;
  u32 flags = LOA_u32_Read(&cursor, kPanRead);
  if (version < 0x1000) {
    // These records hold no levels, so an extra-output bit in their flags is dropped.
    flags &= ~SLib_kPanExtra;
    for (u32 axis = 0; axis < 2; ++axis) {
      r.maf32_Fixed[0][axis] = LOA_f32_Read(&cursor, kPanRead);
      r.maf32_Gain[axis] = LOA_f32_Read(&cursor, kPanRead);
      r.maf32_Max[axis] = LOA_f32_Read(&cursor, kPanRead);
      // Old records give one limit per axis, so the range is symmetrical: a maximum of 0.8 means
      // -0.8 to 0.8, with the centre at 0.
      r.maf32_Min[axis] = -r.maf32_Max[axis];
      r.maf32_Blend[axis] = LOA_f32_Read(&cursor, kPanRead);
    }
    r.mf32_Near = LOA_f32_Read(&cursor, kPanRead);
    r.mf32_Far = LOA_f32_Read(&cursor, kPanRead);
    // Old records have no channel flags: channel 0 follows the definition's.
    r.mau32_ChannelFlags[0] = flags & SLib_kPanChannelBits;
  } else {
    // The channel bits are rebuilt from the channels' own flags further down, so the definition's
    // flags become their union and Apply can test one word first.
    flags &= ~SLib_kPanChannelBits;
    // Records may describe more than 8 channels: the first 8 are kept.
    const u32 n = version > 0x1003 ? SLib_kInsertChannels : LOA_u32_Read(&cursor, kPanRead);
    // The positions are grouped by axis: n of them for axis 0, then that axis's gain, minimum,
    // maximum and blend, then the same for axis 1. Testing for a failed read in the loops keeps a
    // damaged count from spinning for billions of turns.
    for (u32 axis = 0; axis < 2 && !LOA_b_ReadFailed(); ++axis) {
      for (u32 i = 0; i < n && !LOA_b_ReadFailed(); ++i) {
        const f32 position = LOA_f32_Read(&cursor, kPanRead);
        // Positions past the eighth are still read, or the fields after them would be taken from
        // the wrong place.
        if (i < SLib_kInsertChannels) r.maf32_Fixed[i][axis] = position;
      }
      r.maf32_Gain[axis] = LOA_f32_Read(&cursor, kPanRead);
      r.maf32_Min[axis] = LOA_f32_Read(&cursor, kPanRead);
      r.maf32_Max[axis] = LOA_f32_Read(&cursor, kPanRead);
      r.maf32_Blend[axis] = LOA_f32_Read(&cursor, kPanRead);
    }
    r.mf32_Near = LOA_f32_Read(&cursor, kPanRead);
    r.mf32_Far = LOA_f32_Read(&cursor, kPanRead);
    if (version >= 0x1001) {
      // Versions 0x1001 to 0x1003 have one more word here, which is stepped over to keep the
      // cursor in line.
      if (version < 0x1004) (void)LOA_u32_Read(&cursor, kPanRead);
      for (u32 i = 0; i < n && !LOA_b_ReadFailed(); ++i) {
        const u32 channelFlags = LOA_u32_Read(&cursor, kPanRead);
        if (i >= SLib_kInsertChannels) continue;
        r.mau32_ChannelFlags[i] = channelFlags;
        flags |= channelFlags & SLib_kPanChannelBits;
      }
    }
    if (version >= 0x1002) {
      for (u32 i = 0; i < n && !LOA_b_ReadFailed(); ++i) {
        // In version 0x1002 seven words stand before each channel's levels and are skipped.
        if (version == 0x1002)
          for (u32 k = 0; k < 7; ++k) (void)LOA_u32_Read(&cursor, kPanRead);
        for (u32 k = 0; k < SLib_kExtraLevels; ++k) {
          const i32 level = static_cast<i32>(LOA_u32_Read(&cursor, kPanRead));
          if (i >= SLib_kInsertChannels) continue;
          r.mai32_Levels[i][k] = level;
          // One level above or below silence is enough to turn the extra outputs on, for the
          // channel and for the whole definition. A channel with silence throughout is later
          // passed over by Prepare and Apply.
          if (level == SLib_kSilence) continue;
          flags |= SLib_kPanExtra;
          r.mau32_ChannelFlags[i] |= SLib_kPanExtra;
        }
      }
    }
  }
  if (LOA_b_ReadFailed()) return slib_dsp::pc_InsertChecked(cursor, "Pan");
  r.mu32_Flags = flags;
  *this = r;
  return cursor;
}

// ---- The instance.

void SLib_insert_instance_pan::Ranges(SLib_instance* instance, SLib* library) {
  // The blend works on local copies, so the definition stays as loaded and repeated calls do not
  // pile up.
  const auto* d = static_cast<const SLib_insert_pan*>(mpt_Definition);
  f32 gain[2] = {d->maf32_Gain[0], d->maf32_Gain[1]};
  f32 low[2] = {d->maf32_Min[0], d->maf32_Min[1]};
  f32 high[2] = {d->maf32_Max[0], d->maf32_Max[1]};
  if (const auto* g =
          dynamic_cast<const SLib_ginsert_pan*>(slib_dsp::pt_CategoryInsert(library, instance, SLib_kGInsertPan))) {
    // A weight of 0 keeps the definition's values and 1 takes the category's. A gain of 1.0
    // against a category gain of 0.5 at weight 0.5 gives 0.75.
    const f32 w = g->mf32_Weight;
    const f32 cg[2] = {g->mf32_GainLR, g->mf32_GainFB};
    const f32 cl[2] = {g->mf32_MinLR, g->mf32_MinFB};
    const f32 ch[2] = {g->mf32_MaxLR, g->mf32_MaxFB};
    for (u32 i = 0; i < 2; ++i) {
      gain[i] += (cg[i] - gain[i]) * w;
      low[i] += (cl[i] - low[i]) * w;
      high[i] += (ch[i] - high[i]) * w;
    }
  }
  // A range of -0.5 to 1.0 becomes half width 0.75 and centre 0.25, so f32_Pan3D maps -1 to -0.5
  // and 1 to 1.0.
  for (u32 i = 0; i < 2; ++i) {
    maf32_Gain[i] = gain[i];
    maf32_Half[i] = (high[i] - low[i]) / 2.0f;
    maf32_Centre[i] = (high[i] + low[i]) / 2.0f;
  }
}

// Projects the direction from the microphone to the point on one microphone axis, shapes the
// cosine by the dead zone and full scale, then maps it to the range prepared by Ranges.
f32 SLib_insert_instance_pan::f32_Pan3D(const MTH_tt_Vector3& point, const SLib_tt_MicrophoneSlot* slot, u32 axis,
                                        f32 surround) const {
  MTH_tt_Vector3 direction = slib_dsp::Sub(point, slot->t_PublishedPosition);
  const f32 distance = slib_dsp::Len(direction);
  // At the microphone there is no direction and the division below would blow up. The 0 returned
  // here does not go through the range mapping.
  if (distance < 0.00001f) return 0.0f;
  direction = slib_dsp::Scale(direction, 1.0f / distance);
  MTH_tt_Vector3 row = slib_dsp::Row(slot->t_PublishedMatrix, axis);
  const f32 rowLength = slib_dsp::Len(row);
  // Scale in the matrix must not change the cosine, so the axis is brought to length 1.
  if (rowLength > 0.0f) row = slib_dsp::Scale(row, 1.0f / rowLength);
  const f32 p = slib_dsp::Dot(direction, row);
  // The microphone's dead zone and full scale on that axis.
  const f32 dead = slot->af32_Values[axis];
  const f32 full = slot->af32_Values[2 + axis];
  // With dead zone 0.2 and full scale 0.8, p = 0.5 gives (0.5 - 0.2) / 0.6 = 0.5, and p = -0.5
  // gives -0.5. The value grows from 0 at the edge of the dead zone, so there is no jump there.
  f32 value;
  if (std::fabs(p) <= dead)
    value = 0.0f;
  else if (p >= full)
    value = 1.0f;
  else if (p <= -full)
    value = -1.0f;
  else
    value = full != dead ? (p > 0.0f ? (p - dead) : (p + dead)) / (full - dead) : 0.0f;
  // Clamping after the gain lets a large gain reach the end of the range sooner without leaving
  // it.
  value = std::clamp(value * surround * maf32_Gain[axis], -1.0f, 1.0f);
  return maf32_Half[axis] * value + maf32_Centre[axis];
}

void SLib_insert_instance_pan::Prepare(SLib_instance* instance, SLib* library) {
  const auto* d = static_cast<const SLib_insert_pan*>(mpt_Definition);
  instance->mf32_FramePanX = 0.0f;
  instance->mf32_FramePanXWeight = 1.0f;
  instance->mf32_FramePanY = 0.0f;
  instance->mf32_FramePanYWeight = 1.0f;
  if (d->mu32_Flags & SLib_kPan3D) Ranges(instance, library);
  // A one-channel sound keeps its extra levels on the instance itself; with more channels they are
  // kept per channel.
  if (instance->mu32_Channels <= 1) {
    if (d->mu32_Flags & SLib_kPanExtra) {
      instance->mu32_Flags |= kInstExtraOutputs;
      std::fill(std::begin(instance->mai32_BaseExtra), std::end(instance->mai32_BaseExtra), 0);
    }
    return;
  }
  // The definition's arrays have SLib_kInsertChannels entries, so further channels are left alone.
  const u32 channels = std::min(instance->mu32_Channels, SLib_kInsertChannels);
  for (u32 i = 0; i < channels; ++i) {
    SLib_tt_Channel* channel = instance->pt_GetChannel(i);
    channel->f32_PanX = 0.0f;
    channel->f32_PanY = 0.0f;
    if (d->mau32_ChannelFlags[i] & SLib_kPanExtra) {
      std::fill(std::begin(channel->ai32_BaseExtra), std::end(channel->ai32_BaseExtra), 0);
      channel->u32_Flags |= SLib_kChanExtra;
    }
  }
}

void SLib_insert_instance_pan::Apply(u32 event, SLib_instance* instance, SLib* library) {
  if (event == SLib_kInsertPrepared) {
    Prepare(instance, library);
    return;
  }
  if (event != SLib_kInsertFrame) return;
  const auto* d = static_cast<const SLib_insert_pan*>(mpt_Definition);
  const u32 multi = instance->mu32_Channels > 1;
  const u32 channels = multi ? std::min(instance->mu32_Channels, SLib_kInsertChannels) : 1;
  // Stays 1 for fixed positions. The 3D branch clears it when no microphone gives a weight, and
  // the frame's pan is then not written.
  u32 placed = 1;
  if (d->mu32_Flags & SLib_kPan3D) {
    // Repeated every frame so that the category's insert is taken as it stands now.
    Ranges(instance, library);
    SLib* lib = slib_dsp::pt_Library(library);
    const f32 surround = lib != nullptr ? lib->mf32_Surround : 1.0f;
    f32 sums[SLib_kInsertChannels][2] = {};
    f32 weights = 0.0f;
    SLib_mix* mix = slib_dsp::pt_Mix(library);
    u32 cursor = 0;
    while (const SLib_tt_MicrophoneSlot* slot = slib_dsp::pt_NextMicrophone(mix, instance, &cursor)) {
      const MTH_tt_Vector3 source = slib_dsp::t_SourcePoint(instance, slot);
      // The weight comes from the source's distance, even for channels with their own position.
      // With gains of 1, microphones at distances 1 and 4 weigh 1 and 0.25; pans of 0.5 and -0.5
      // then average to 0.375 / 1.25 = 0.3.
      const f32 w = slib_dsp::f32_DistanceWeight(slot, slib_dsp::Len(slib_dsp::Sub(source, slot->t_PublishedPosition)));
      const f32 sourcePan[2] = {f32_Pan3D(source, slot, 0, surround), f32_Pan3D(source, slot, 1, surround)};
      for (u32 c = 0; c < channels; ++c) {
        const u32 flags = d->mau32_ChannelFlags[c];
        const SLib_tt_Channel* record = nullptr;
        // Channel records are matched by id, not by index. Without a match the channel is heard at
        // the source.
        for (const SLib_tt_Channel& ch : instance->mat_Channels)
          if (ch.u32_Id == c) record = &ch;
        MTH_tt_Vector3 point = source;
        f32 pan3D[2] = {sourcePan[0], sourcePan[1]};
        if (record != nullptr && (record->u32_Flags & SLib_kChanPosition) && (flags & SLib_kPan3D)) {
          point = record->t_Position;
          pan3D[0] = f32_Pan3D(point, slot, 0, surround);
          pan3D[1] = f32_Pan3D(point, slot, 1, surround);
        }
        // The mix by the microphone's distance: 1 up to the near distance,
        // 0 beyond the far one.
        const f32 dist = slib_dsp::Len(slib_dsp::Sub(point, slot->t_PublishedPosition));
        // With near 10 and far 30, a distance of 15 gives 1 + (10 - 15) / 20 = 0.75. If far is not
        // above near, the mix is a plain step at the far distance and nothing is divided by zero.
        f32 f = 1.0f;
        if (dist > d->mf32_Far)
          f = 0.0f;
        else if (dist > d->mf32_Near && d->mf32_Far > d->mf32_Near)
          f = 1.0f + (d->mf32_Near - dist) / (d->mf32_Far - d->mf32_Near);
        if (flags & SLib_kPanInvert) f = 1.0f - f;
        for (u32 i = 0; i < 2; ++i) {
          f32 pan = 0.0f;
          if ((flags & (SLib_kPan3D | SLib_kPanFixed)) == (SLib_kPan3D | SLib_kPanFixed)) {
            // The factor leads from the 3D pan to the fixed one, and the blend then scales that
            // move per axis. With 3D 0.2, fixed 1.0, factor 0.75 and blend 0.5, the mix is 0.8 and
            // the result 0.5.
            pan = pan3D[i] + (d->maf32_Fixed[c][i] - pan3D[i]) * f;
            pan = std::clamp(pan3D[i] + (pan - pan3D[i]) * d->maf32_Blend[i], -1.0f, 1.0f);
          } else if (flags & SLib_kPan3D) {
            pan = pan3D[i];
          } else if (flags & SLib_kPanFixed) {
            pan = d->maf32_Fixed[c][i];
          }
          sums[c][i] += w * pan;
        }
      }
      // The channels share one weight per microphone, so a single total divides all the sums.
      weights += w;
    }
    placed = weights > 0.0f;
    for (u32 c = 0; placed && c < channels; ++c)
      for (u32 i = 0; i < 2; ++i) maf32_Pan[c][i] = sums[c][i] / weights;
  } else {
    for (u32 c = 0; c < channels; ++c)
      for (u32 i = 0; i < 2; ++i)
        maf32_Pan[c][i] = (d->mau32_ChannelFlags[c] & SLib_kPanFixed) ? d->maf32_Fixed[c][i] : 0.0f;
  }

  if (placed) {
    instance->mf32_FramePanX = maf32_Pan[0][0];
    instance->mf32_FramePanXWeight = 1.0f;
    instance->mf32_FramePanY = maf32_Pan[0][1];
    instance->mf32_FramePanYWeight = 1.0f;
    for (u32 c = 0; multi && c < channels; ++c) {
      SLib_tt_Channel* channel = instance->pt_GetChannel(c);
      channel->f32_PanX = maf32_Pan[c][0];
      channel->f32_PanY = maf32_Pan[c][1];
      channel->u32_Flags |= SLib_kChanPanX | SLib_kChanPanY;
      // A zero pan alone is not enough: a channel that is placed but happens to sit at 0 this
      // frame must still count as panned.
      if (channel->f32_PanX == 0.0f && channel->f32_PanY == 0.0f &&
          !(d->mau32_ChannelFlags[c] & (SLib_kPan3D | SLib_kPanFixed)))
        channel->u32_Flags |= SLib_kChanNoPan;
    }
    if (instance->mat_Channels.empty() && !(d->mu32_Flags & (SLib_kPan3D | SLib_kPanFixed)))
      instance->mu32_Flags |= SLib_kInstNoPan;
  }

  // Extra outputs.
  if (multi) {
    // The extra levels do not depend on the microphones, so they are added even when the pan was
    // not placed. They go on top of what the frame already holds, saturated so the sum cannot
    // wrap.
    for (u32 c = 0; c < channels; ++c) {
      if (!(d->mau32_ChannelFlags[c] & SLib_kPanExtra)) continue;
      SLib_tt_Channel* channel = instance->pt_GetChannel(c);
      for (u32 k = 0; k < SLib_kExtraLevels; ++k)
        channel->ai32_FrameExtra[k] = SLib_i32_AddSaturated(channel->ai32_FrameExtra[k], d->mai32_Levels[c][k]);
      channel->u32_Flags |= SLib_kChanExtra;
    }
  } else if (d->mu32_Flags & SLib_kPanExtra) {
    for (u32 k = 0; k < SLib_kExtraLevels; ++k)
      instance->mai32_FrameExtra[k] = SLib_i32_AddSaturated(instance->mai32_FrameExtra[k], d->mai32_Levels[0][k]);
  }
}
