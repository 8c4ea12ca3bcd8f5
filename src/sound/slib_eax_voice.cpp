// The PC voices' commit with the effect extension active: each channel's
// speaker, direct, direct HF and send levels as source properties of its
// voice, written at once and only when they changed.

#include <algorithm>
#include <cstring>

#include "sound/slib_eax.h"
#include "sound/slib_instance.h"

// Drives a voice through per-source effect properties instead of its plain volume and pan.
// SLib_b_EaxVoices tells whether that path applies: the library must be the kind with the
// extension, active and at level 5 or more. CommitEaxChannel first runs the ordinary commit, then
// works out each level, compares it with the copy kept in the voice's t_Eax and sends what
// differs. That cache is the only state carried between commits, so a property written elsewhere
// without updating it would go unnoticed here.
u32 SLib_b_EaxVoices(SLib* library) {
  const auto* pc = dynamic_cast<const SLib_S*>(library);
  const SLib_eax_S* eax = pc != nullptr ? pc->po_Eax() : nullptr;
  return eax != nullptr && eax->b_IsActive() && eax->u32_Level() >= SLib_kEaxVersion5;
}

namespace {

// std::clamp needs hi to be no lower than the silence level; the callers pass 0 and 1000.
i32 i32_Level(i32 v, i32 hi) { return std::clamp(v, SLib_kEaxSilence, hi); }

struct SendRecord {
  audio::Guid t_Slot;
  i32 i32_Level;
  i32 i32_LevelHF;
};
// The record is handed over as raw bytes with its size, so padding would shift the two levels: 16
// bytes of id plus twice 4 make 24.
static_assert(sizeof(SendRecord) == 24);

}  // namespace

void SLib_instance_S::CommitEaxChannel(SLib* library, u32 channel, const i32* gains, i32 volume, const i32* extra,
                                       const i32* sends) {
  SLib_tt_ChannelVoice& voice = mat_Voices[channel];
  // The direct level carries the volume: the buffer itself plays whole.
  if (voice.i32_Volume != 0) voice.u32_Dirty |= SLib_kDirtyVolume;
  voice.i32_Volume = 0;
  // Pan is left out because the speaker levels below place the sound. This runs before the null
  // checks, so a voice without a property set still gets its ordinary commit.
  CommitChannel(channel, SLib_kDirtyAll & ~SLib_kDirtyPan);
  auto* pc = dynamic_cast<SLib_S*>(library);
  const SLib_eax_S* eax = pc != nullptr ? pc->po_Eax() : nullptr;
  audio::PropertySet* set = voice.pt_Voice != nullptr ? voice.pt_Voice->po_PropertySet : nullptr;
  if (eax == nullptr || set == nullptr) return;
  SLib_tt_EaxSourceCache& cache = voice.t_Eax;
  // 1 until the first full write, which forces the comparisons below to count as changed.
  const u32 all = !cache.b_Written;

  // Seven speakers, the low frequency eighth; extra outputs 1-4 raise the
  // speaker each is routed to (routes 7 and above: none).
  i32 speakers[8];
  for (u32 i = 0; i < SLib_kSpeakers; ++i) speakers[i] = i32_Level(gains[i], 0);
  speakers[7] = i32_Level(extra[0], 0);
  for (u32 k = 1; k < SLib_kExtraLevels; ++k) {
    const u32 route = library->mau32_XtraRoutes[k];
    // An extra output can only raise a speaker: -300 routed to a speaker at -1200 gives -300,
    // while the reverse leaves it at -300.
    if (route < SLib_kSpeakers) speakers[route] = std::max(speakers[route], i32_Level(extra[k], 0));
  }
  u32 speakersChanged = all;
  for (u32 i = 0; i < 8; ++i) speakersChanged |= speakers[i] != cache.ai32_Speakers[i];
  if (speakersChanged) {
    i32 pairs[16];
    for (u32 i = 0; i < 8; ++i) {
      pairs[2 * i] = static_cast<i32>(i);
      pairs[2 * i + 1] = speakers[i];
      cache.ai32_Speakers[i] = speakers[i];
    }
    SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceSpeakerLevels, pairs, sizeof pairs);
  }

  // The ceiling is 1000, not 0, so the sum may amplify: 700 + 500 is written as 1000.
  const i32 direct = i32_Level(volume + library->mi32_MasterVolume, 1000);
  const i32 lowPass = (mu32_Flags & SLib_kInstLowPass) ? SLib_i32_CutoffToLevel(mu32_FrameLowPass) : 0;
  const i32 directHF = i32_Level(lowPass, 0);
  if (all || direct != cache.i32_Direct) {
    cache.i32_Direct = direct;
    SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceDirect, &direct, sizeof direct);
  }
  if (all || directHF != cache.i32_DirectHF) {
    cache.i32_DirectHF = directHF;
    SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceDirectHF, &directHF, sizeof directHF);
  }

  // Send i reaches slot i while its level is above silence.
  const u32 active = std::min(eax->u32_ActiveSends(), SLib_kSends);
  u32 slotsChanged = all;
  i32 levels[SLib_kSends];
  u32 slots[SLib_kSends];
  for (u32 i = 0; i < SLib_kSends; ++i) {
    levels[i] = i < active ? i32_Level(sends[i], 0) : SLib_kEaxSilence;
    // Slots are kept one-based so that 0 can mean none: send 1 above silence stores 2, and a
    // silent one later picks the null id.
    slots[i] = levels[i] > SLib_kEaxSilence ? i + 1 : 0;
    slotsChanged |= slots[i] != cache.au32_SendSlots[i];
  }
  if (slotsChanged) {
    audio::Guid ids[SLib_kSends];
    for (u32 i = 0; i < SLib_kSends; ++i) {
      ids[i] = slots[i] != 0 ? SLib_gat_EaxIds[SLib_kEaxIdSlot0 + i] : SLib_gat_EaxIds[SLib_kEaxIdNull];
      cache.au32_SendSlots[i] = slots[i];
    }
    SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceActiveSlots, ids, sizeof ids);
  }
  for (u32 i = 0; i < active; ++i) {
    if (!all && levels[i] == cache.ai32_SendLevels[i]) continue;
    cache.ai32_SendLevels[i] = levels[i];
    const SendRecord record{SLib_gat_EaxIds[SLib_kEaxIdSlot0 + i], levels[i], 0};
    SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceSend, &record, sizeof record);
  }
  cache.u32_DirtySpeakers = 0;
  cache.u32_DirtySends = 0;
  cache.b_Written = 1;
}
