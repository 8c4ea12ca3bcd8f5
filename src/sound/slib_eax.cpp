// The effect back end: probe and version set-up, the four slot records, the
// clamped effect parameters, the queue that timer task 3 commits, and the
// PC aux slot that sends through it.

#include "sound/slib_eax.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "sound/slib_aux.h"
#include "sound/slib_parts.h"

// The identifiers of the sets and effects: the device's (platform/audio).
const audio::Guid SLib_gat_EaxIds[SLib_kEaxIdCount] = {
    audio::kEax5Context,       audio::kEax5Slot[0],     audio::kEax5Slot[1],         audio::kEax5Slot[2],
    audio::kEax5Slot[3],       audio::kEax5Source,      audio::kEax5NullEffect,      audio::kEax5Reverb,
    audio::kEax5AgcCompressor, audio::kEax5AutoWah,     audio::kEax5Chorus,          audio::kEax5Distortion,
    audio::kEax5Echo,          audio::kEax5Equalizer,   audio::kEax5Flanger,         audio::kEax5FreqShifter,
    audio::kEax5VocalMorpher,  audio::kEax5PitchShifter, audio::kEax5RingModulator,
};

namespace {

// The identifier index of effect types 0-12 (3: the null identifier).
constexpr u32 kTypeIds[SLib_kAuxTypes] = {
    SLib_kEaxIdEcho,         SLib_kEaxIdReverb,      SLib_kEaxIdEqualizer,    SLib_kEaxIdNull,
    SLib_kEaxIdAgcCompressor, SLib_kEaxIdAutoWah,    SLib_kEaxIdChorus,       SLib_kEaxIdDistortion,
    SLib_kEaxIdFlanger,      SLib_kEaxIdFreqShifter, SLib_kEaxIdVocalMorpher, SLib_kEaxIdPitchShifter,
    SLib_kEaxIdRingModulator,
};

// One effect parameter: its property id, kind ('I' integer clamped, 'F'
// float clamped, 'V' three floats each clamped, 'N' integer unclamped) and
// range.
struct ParamRange {
  u32 u32_Id;
  char c_Kind;
  // Bounds are floats for integer parameters too, and SetEffectParameter casts them back. The
  // integer bounds in these tables are small enough for a float to hold exactly.
  f32 f32_Min;
  f32 f32_Max;
};

// In this and the following tables an id that has no row is refused by SetEffectParameter, so a
// new parameter needs a row here before it can be sent.
constexpr ParamRange kAgc[] = {{2, 'I', 0, 1}};
constexpr ParamRange kAutoWah[] = {{2, 'F', 0.0001f, 1.0f}, {3, 'F', 0.0001f, 1.0f}, {4, 'I', 600, 6000}, {5, 'I', -9000, 9000}};
constexpr ParamRange kChorus[] = {{2, 'I', 0, 1}, {3, 'I', -180, 180}, {4, 'F', 0, 10},
                                  {5, 'F', 0, 1}, {6, 'F', -1, 1},     {7, 'F', 0.0002f, 0.016f}};
constexpr ParamRange kDistortion[] = {{2, 'F', 0, 1}, {3, 'I', -6000, 0}, {4, 'F', 80, 24000}, {5, 'F', 80, 24000}, {6, 'F', 80, 24000}};
constexpr ParamRange kFlanger[] = {{2, 'I', 0, 1}, {3, 'I', -180, 180}, {4, 'F', 0, 10},
                                   {5, 'F', 0, 1}, {6, 'F', -1, 1},     {7, 'F', 0.0002f, 0.004f}};
constexpr ParamRange kFreqShifter[] = {{2, 'F', 0, 24000}, {3, 'I', 0, 2}, {4, 'I', 0, 2}};
constexpr ParamRange kPitchShifter[] = {{2, 'I', -12, 12}, {3, 'I', -12, 12}};
constexpr ParamRange kRingModulator[] = {{2, 'F', 0, 8000}, {3, 'F', 0, 24000}, {4, 'I', 0, 2}};
constexpr ParamRange kVocalMorpher[] = {{2, 'I', 0, 29}, {3, 'I', -24, 24}, {4, 'I', 0, 29},
                                        {5, 'I', -24, 24}, {6, 'I', 0, 2},  {7, 'F', 0, 10}};
constexpr ParamRange kEcho[] = {{2, 'F', 0.002f, 0.207f}, {3, 'F', 0, 0.404f}, {4, 'F', 0, 0.99f}, {5, 'F', 0, 1}, {6, 'F', -1, 1}};
// Ten rows with ids 2 to 11, which u32_ParamOffset places at bytes 0 to 36, so the block takes 40
// bytes.
constexpr ParamRange kEqualizer[] = {{2, 'I', -1800, 1800}, {3, 'F', 50, 800},      {4, 'I', -1800, 1800},
                                     {5, 'F', 200, 3000},   {6, 'F', 0.01f, 1},     {7, 'I', -1800, 1800},
                                     {8, 'F', 1000, 8000},  {9, 'F', 0.01f, 1},     {10, 'I', -1800, 1800},
                                     {11, 'F', 4000, 16000}};
// Id 2 (environment) is not listed: it is refused.
constexpr ParamRange kReverb[] = {
    {3, 'F', 1, 100},       {4, 'F', 0, 1},         {5, 'I', -10000, 0},  {6, 'I', -10000, 0},
    {7, 'I', -10000, 0},    {8, 'F', 0.1f, 20},     {9, 'F', 0.1f, 2},    {10, 'F', 0.1f, 2},
    {11, 'I', -10000, 1000}, {12, 'F', 0, 0.3f},    {13, 'V', 0, 1},      {14, 'I', -10000, 2000},
    {15, 'F', 0, 0.1f},     {16, 'V', 0, 1},        {17, 'F', 0.075f, 0.25f}, {18, 'F', 0, 1},
    {19, 'F', 0.04f, 4},    {20, 'F', 0, 1},        {21, 'F', -100, 0},   {22, 'F', 1000, 20000},
    {23, 'F', 20, 1000},    {24, 'F', 0, 10},       {25, 'N', 0, 0},
};

// By effect type 0-12 (3: none).
constexpr std::span<const ParamRange> kRanges[SLib_kAuxTypes] = {
    kEcho, kReverb, kEqualizer, {}, kAgc, kAutoWah, kChorus, kDistortion, kFlanger, kFreqShifter,
    kVocalMorpher, kPitchShifter, kRingModulator,
};

// Byte offset of a property in the parameter record: the properties follow
// one another from id 2, the reverb's two pan vectors taking three words.
u32 u32_ParamOffset(i32 type, u32 id) {
  // Each property takes one word, so id 5 lies at byte 12. Reverb ids 13 and 16 take three words,
  // which moves the later ids by two words each: id 14 is at 4 * (12 + 2) = 56, id 17 at 4 * (15 +
  // 4) = 76 and id 25 at 108. That last word ends at 112, the size of the parameter record.
  u32 word = id - 2;
  if (type == SLib_kAuxReverb && id >= 14) word += 2;
  if (type == SLib_kAuxReverb && id >= 17) word += 2;
  return 4 * word;
}

f32 f32_Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A queued message: the set identifier, then the value.
constexpr u32 kGuidBytes = sizeof(audio::Guid);

}  // namespace

// The reference points into the static table, so it stays valid after the call. The range check
// comes before the lookup because type is used as an index.
const audio::Guid& SLib_t_EaxEffectId(i32 type) {
  if (type < 0 || type >= SLib_kAuxTypes) return SLib_gat_EaxIds[SLib_kEaxIdNull];
  return SLib_gat_EaxIds[kTypeIds[type]];
}

// The inverse of SLib_t_EaxEffectId for real effects. Type 3 shares the null identifier and does
// not come back as 3: it gives -1, which callers test as "no effect loaded".
i32 SLib_i32_EaxEffectType(const audio::Guid& id) {
  if (id == SLib_gat_EaxIds[SLib_kEaxIdNull]) return -1;
  for (i32 type = 0; type < SLib_kAuxTypes; ++type)
    if (type != SLib_kAuxNoEffect && id == SLib_gat_EaxIds[kTypeIds[type]]) return type;
  return -1;
}

// ---- Back end.

SLib_eax_S::SLib_eax_S() = default;

SLib_eax_S::~SLib_eax_S() { Close(); }

// Goes through the steps in order and calls Close on any failure, which releases whatever was made
// up to then. The flags pointer is kept for Close, so the variable must live as long as this
// object.
void SLib_eax_S::Open(audio::Device* device, u32* hardwareFlags, u32 requestedSends) {
  mpo_Queue = std::make_unique<SLib_tt_DeferredQueue>();
  mpo_Queue->Create(1, 0);
  mpu32_HardwareFlags = hardwareFlags;
  const u32 needed = SLib_kHw3D | SLib_kHwHardware;
  // Both flags are required: a device with just one of them fails the mask comparison and leaves
  // the back end closed.
  if (device == nullptr || hardwareFlags == nullptr || (*hardwareFlags & needed) != needed) {
    Close();
    return;
  }
  // A small 3D buffer in hardware carries the property set.
  const audio::WaveFormat format{audio::kFormatPcm, 1, 22050, 44100, 2, 16, 0};
  audio::BufferDesc desc;
  desc.flags = audio::kBufLocHardware | audio::kBufCtrl3D;
  desc.bufferBytes = 64;
  desc.format = &format;
  if (audio::Failed(device->CreateSoundBuffer(&desc, &mpo_Buffer, nullptr)) ||
      audio::Failed(mpo_Buffer->Get3DBuffer(&mpo_Buffer3D)) ||
      audio::Failed(mpo_Buffer3D->GetPropertySet(&mpo_Properties))) {
    Close();
    return;
  }
  u32 active = 1;
  // b_QuerySupport answers exactly 0 or 1, so one refusal turns the combined result to 0. It does
  // not look at the active flag, which is why it can be used before the back end is active.
  active &= b_QuerySupport(SLib_gat_EaxIds[SLib_kEaxIdContext], SLib_kEaxContextAll);
  for (u32 slot = 0; slot < SLib_kEaxSlotCount; ++slot)
    active &= b_QuerySupport(SLib_gat_EaxIds[SLib_kEaxIdSlot0 + slot], SLib_kEaxSlotAll);
  active &= b_QuerySupport(SLib_gat_EaxIds[SLib_kEaxIdSource], SLib_kEaxSourceAll);
  // Has to be set before the version write below, since b_SetPropertyNow refuses while the back
  // end is inactive.
  mu32_Active.store(active, std::memory_order_release);
  if (!active) {
    Close();
    return;
  }
  // Two words in the order the property expects: the version, then the number of sends as
  // requested, before the cap applied below.
  const u32 version[2] = {SLib_kEaxVersion5, requestedSends};
  if (!b_SetPropertyNow(SLib_gat_EaxIds[SLib_kEaxIdContext], SLib_kEaxContextVersion, version, sizeof version)) {
    // Cleared ahead of Close so that Close does not try to unlock slots on a device that refused
    // the version.
    mu32_Active.store(0, std::memory_order_release);
    Close();
    return;
  }
  *hardwareFlags |= SLib_kHwEaxActive;
  // Set after the version was accepted. Close reads it to decide whether there are slots to
  // unlock.
  mu32_Level = SLib_kEaxVersion5;
  mu32_SlotCount = SLib_kEaxSlotCount;
  // The stored count is capped at the four slots: a request for 6 is kept as 4.
  mu32_ActiveSends = std::min(requestedSends, SLib_kEaxSlotCount);
  // Slot messages are addressed with this identifier, so it must be filled in before LoadEffect or
  // SetSlotVolume queues anything.
  for (u32 slot = 0; slot < SLib_kEaxSlotCount; ++slot) mat_Slots[slot].t_Set = SLib_gat_EaxIds[SLib_kEaxIdSlot0 + slot];
  mt_SourceSet = SLib_gat_EaxIds[SLib_kEaxIdSource];
}

// Also the cleanup path of Open and of the destructor, so it accepts a state where nothing or just
// some of the objects exist. Repeating it finds null pointers and does no device work.
u32 SLib_eax_S::Close() {
  if (mpu32_HardwareFlags != nullptr) *mpu32_HardwareFlags &= ~SLib_kHwEaxActive;
  // The unlock needs the active flag and the property set, so it comes before both are dropped. It
  // writes at once, because a queued message would be lost with the queue.
  if (b_IsActive() && mu32_Level == SLib_kEaxVersion5) {
    const i32 unlocked = 0;
    for (u32 slot = 0; slot < SLib_kEaxSlotCount; ++slot)
      b_SetPropertyNow(SLib_gat_EaxIds[SLib_kEaxIdSlot0 + slot], SLib_kEaxSlotLock, &unlocked, sizeof unlocked);
  }
  if (mpo_Properties != nullptr) mpo_Properties->Release();
  if (mpo_Buffer3D != nullptr) mpo_Buffer3D->Release();
  if (mpo_Buffer != nullptr) mpo_Buffer->Release();
  mpo_Properties = nullptr;
  mpo_Buffer3D = nullptr;
  mpo_Buffer = nullptr;
  // Messages that were not yet committed are discarded here.
  mpo_Queue.reset();
  mu32_Level = 0;
  mu32_Active.store(0, std::memory_order_release);
  return 1;
}

// Builds one message from the identifier and the value: a 4-byte volume becomes 16 + 4 = 20 bytes.
// The caller's buffer may be reused after the call. A result of 1 means queued, not that the
// device took the value, since Commit ignores the outcome.
u32 SLib_eax_S::b_SetProperty(const audio::Guid& set, u32 id, const void* value, u32 size) {
  if (!b_IsActive() || mpo_Queue == nullptr) return 0;
  std::vector<u8> message(kGuidBytes + size);
  std::memcpy(message.data(), &set, kGuidBytes);
  if (value != nullptr && size != 0) std::memcpy(message.data() + kGuidBytes, value, size);
  // The property id travels beside the message and not inside it; Commit gets it back from the
  // pop.
  mpo_Queue->Push(id, mu32_MessageCounter++, 0, message.data(), static_cast<u32>(message.size()));
  return 1;
}

// Skips the queue, so it can reach the device ahead of messages that were queued earlier.
u32 SLib_eax_S::b_SetPropertyNow(const audio::Guid& set, u32 id, const void* value, u32 size) {
  if (!b_IsActive() || mpo_Properties == nullptr) return 0;
  return audio::Succeeded(mpo_Properties->Set(set, id, nullptr, 0, value, size)) ? 1 : 0;
}

u32 SLib_eax_S::b_QuerySupport(const audio::Guid& set, u32 id) {
  if (mpo_Properties == nullptr) return 0;
  u32 support = 0;
  if (audio::Failed(mpo_Properties->QuerySupport(set, id, &support))) return 0;
  // Both bits must be there: a property that can be set but not read counts as unsupported.
  const u32 both = audio::kSupportGet | audio::kSupportSet;
  return (support & both) == both ? 1 : 0;
}

u32 SLib_eax_S::u32_Queued() const { return mpo_Queue != nullptr ? mpo_Queue->u32_Count() : 0; }

// Updates the slot record first and queues second, so the record is current even with the back end
// closed. The default parameters go into the record alone; the two messages carry the identifier
// and the slot block.
u32 SLib_eax_S::LoadEffect(u32 slot, i32 type) {
  if (slot >= SLib_kEaxSlotCount) return 0;
  SLib_tt_EaxSlot& record = mat_Slots[slot];
  // The published defaults of the three effects that have them, in the
  // layout of their parameter block after its level.
  if (type == SLib_kAuxEcho) {
    // The first field is the level, which the record leaves out. The copy therefore starts at the
    // second field and is 4 bytes shorter than the struct: 24 - 4 = 20 bytes for ids 2 to 6.
    const SLib_tt_AuxEcho echo{0, 0.1f, 0.1f, 0.5f, 0.5f, -1.0f};
    std::memcpy(record.au8_Parameters, &echo.f32_Delay, sizeof echo - 4);
  } else if (type == SLib_kAuxReverb) {
    const SLib_tt_AuxReverb reverb{0,      26,     7.5f,  1.0f,   -1000, -100,  0,     1.49f, 0.83f, 1.0f,
                                   -2602,  0.007f, {0, 0, 0},     200,   0.011f, {0, 0, 0},   0.25f, 0.0f,
                                   0.25f,  0.0f,   -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F};
    // 29 words less the level are 112 bytes, which fills the parameter record exactly. A larger
    // block would need a larger SLib_kEaxParameterBytes.
    std::memcpy(record.au8_Parameters, &reverb.u32_Environment, sizeof reverb - 4);
  } else if (type == SLib_kAuxEqualizer) {
    const SLib_tt_AuxEqualizer eq{0, 0, 200.0f, 0, 500.0f, 1.0f, 0, 3000.0f, 1.0f, 0, 6000.0f};
    std::memcpy(record.au8_Parameters, &eq.i32_LowGain, sizeof eq - 4);
  }
  // The trip through the identifier folds type 3 and every unknown type into -1, so one test
  // covers them: type 40 loads the null effect at silence. For a real effect the volume from
  // before is kept.
  const i32 effect = SLib_i32_EaxEffectType(SLib_t_EaxEffectId(type));
  record.t_Block.t_Effect = SLib_t_EaxEffectId(type);
  if (effect < 0) record.t_Block.i32_Volume = SLib_kEaxSilence;
  record.t_Block.i32_Lock = 0;
  record.t_Block.u32_Flags = 0;
  record.t_Block.i32_Occlusion = 0;
  record.t_Block.f32_OcclusionLFRatio = 0.25f;
  if (!b_IsActive()) return 0;
  // The block repeats the effect identifier and adds the volume, lock and occlusion values. It is
  // queued after the load, and Commit keeps that order.
  b_SetProperty(record.t_Set, SLib_kEaxSlotLoadEffect, &record.t_Block.t_Effect, sizeof record.t_Block.t_Effect);
  return b_SetProperty(record.t_Set, SLib_kEaxSlotAll, &record.t_Block, sizeof record.t_Block);
}

void SLib_eax_S::SetSlotVolume(u32 slot, i32 volume) {
  if (slot >= SLib_kEaxSlotCount) return;
  i32 v = std::min(volume, 0);
  if (v <= -7999) v = SLib_kEaxSilence;  // at or below -79.99 dB: silence
  SLib_tt_EaxSlot& record = mat_Slots[slot];
  // Compared after the clamp, so -8000 followed by -9000 is silence both times and queues one
  // message at most. The record follows the volume even while closed.
  if (v == record.t_Block.i32_Volume) return;
  record.t_Block.i32_Volume = v;
  if (b_IsActive()) b_SetProperty(record.t_Set, SLib_kEaxSlotVolume, &v, sizeof v);
}

// Here 0 means accepted or closed and 1 means refused, the reverse of the b_ methods.
u32 SLib_eax_S::SetEffectParameter(u32 slot, u32 id, const void* value, u32 size) {
  if (!b_IsActive()) return 0;
  if (slot >= SLib_kEaxSlotCount || value == nullptr) return 1;
  SLib_tt_EaxSlot& record = mat_Slots[slot];
  // The type comes from the slot's record and not from the caller, so an id is checked against the
  // effect loaded last.
  const i32 type = SLib_i32_EaxEffectType(record.t_Block.t_Effect);
  if (type < 0) return 1;
  const ParamRange* row = nullptr;
  for (const ParamRange& candidate : kRanges[type])
    if (candidate.u32_Id == id) row = &candidate;
  if (row == nullptr) return 1;
  const u32 bytes = row->c_Kind == 'V' ? 12u : 4u;
  // A value that is too short is refused before it is read. A longer one is accepted and its extra
  // bytes are ignored.
  if (size < bytes) return 1;
  // The offset stays inside the record because the id was found in the table of this type.
  u8* stored = record.au8_Parameters + u32_ParamOffset(type, id);
  if (row->c_Kind == 'V') {
    f32 v[3];
    // Copied instead of read through a cast, because value is a plain byte address with no
    // promised type or alignment.
    std::memcpy(v, value, sizeof v);
    for (f32& c : v) c = f32_Clamp(c, row->f32_Min, row->f32_Max);
    std::memcpy(stored, v, sizeof v);
  } else if (row->c_Kind == 'F') {
    f32 v;
    std::memcpy(&v, value, 4);
    v = f32_Clamp(v, row->f32_Min, row->f32_Max);
    std::memcpy(stored, &v, 4);
  } else {
    i32 v;
    std::memcpy(&v, value, 4);
    // Kind 'N' skips the clamp and is stored as it came; its zero bounds are not a range.
    if (row->c_Kind == 'I') v = std::clamp(v, static_cast<i32>(row->f32_Min), static_cast<i32>(row->f32_Max));
    std::memcpy(stored, &v, 4);
  }
  // Sent from the record, so the device gets the clamped value: an equalizer gain of 2500 for id 2
  // goes out as 1800.
  b_SetProperty(record.t_Set, id, stored, bytes);
  return 0;
}

// Static so that it fits the timer's task table. The cast requires every library handed to it to
// be an SLib_S, as the one that starts the timer is.
void SLib_eax_S::CommitQueued(SLib* library) {
  SLib_eax_S* eax = library != nullptr ? static_cast<SLib_S*>(library)->po_Eax() : nullptr;
  if (eax != nullptr) eax->Commit();
}

void SLib_eax_S::Commit() {
  // Counts calls, including those that find the back end closed or the queue empty.
  mu32_Commits.fetch_add(1, std::memory_order_relaxed);
  if (!b_IsActive() || mpo_Queue == nullptr) return;
  std::vector<u8> message;
  u32 id = 0;
  // Empties the queue in one call, so messages queued during the loop may go out in the same tick.
  while (mpo_Queue->u32_Pop(&message, nullptr, nullptr, &id)) {
    if (message.size() < kGuidBytes || mpo_Properties == nullptr) continue;
    audio::Guid set;
    std::memcpy(&set, message.data(), kGuidBytes);
    const u32 size = static_cast<u32>(message.size() - kGuidBytes);
    // A message with nothing after the identifier is written as a null value of size 0.
    mpo_Properties->Set(set, id, nullptr, 0, size != 0 ? message.data() + kGuidBytes : nullptr, size);
  }
}

// Works on the property set of the voice and not on the one the back end owns. It does not test
// whether the back end is active; that is left to the caller.
u32 SLib_eax_b_SetSourceProperty(audio::PropertySet* voiceSet, u32 id, const void* value, u32 size) {
  if (voiceSet == nullptr) return 0;
  return audio::Succeeded(voiceSet->Set(SLib_gat_EaxIds[SLib_kEaxIdSource], id, nullptr, 0, value, size)) ? 1 : 0;
}

// ---- PC aux slot.

namespace {

// The property ids an effect type sends, in order (the AGC compressor is
// handled on its own).
constexpr u32 kSendEcho[] = {4, 2, 5, 3, 6};
// Holds ids 3 to 24, each once. Id 25 has a range row but is not sent from here, so a blend leaves
// it alone.
constexpr u32 kSendReverb[] = {21, 9, 10, 8, 18, 17, 4, 3, 22, 23, 20, 19, 12, 15, 24, 11, 14, 5, 6, 7, 13, 16};
constexpr u32 kSendEqualizer[] = {2, 3, 5, 6, 4, 8, 9, 7, 11, 10};
constexpr u32 kSendTwoToSeven[] = {2, 3, 4, 5, 6, 7};
constexpr u32 kSendTwoToSix[] = {2, 3, 4, 5, 6};
constexpr u32 kSendTwoToFive[] = {2, 3, 4, 5};
constexpr u32 kSendTwoToFour[] = {2, 3, 4};
constexpr u32 kSendTwoToThree[] = {2, 3};

// The spans refer to static arrays and stay valid. An empty one, for the AGC compressor, the
// no-effect type and unknown types, tells SetParameters that there is no list to send.
std::span<const u32> t_SendOrder(i32 type) {
  switch (type) {
    case SLib_kAuxEcho: return kSendEcho;
    case SLib_kAuxReverb: return kSendReverb;
    case SLib_kAuxEqualizer: return kSendEqualizer;
    case SLib_kAuxAutoWah: return kSendTwoToFive;
    case SLib_kAuxChorus:
    case SLib_kAuxFlanger:
    case SLib_kAuxVocalMorpher: return kSendTwoToSeven;
    case SLib_kAuxDistortion: return kSendTwoToSix;
    case SLib_kAuxFreqShifter:
    case SLib_kAuxRingModulator: return kSendTwoToFour;
    case SLib_kAuxPitchShifter: return kSendTwoToThree;
    default: return {};
  }
}

}  // namespace

SLib_eax_S* SLib_aux_slot_S::po_Eax() const {
  // A dynamic cast, so a null library or one that is not the PC class gives null, and the callers
  // below then do nothing.
  const auto* pc = dynamic_cast<const SLib_S*>(mpo_Lib);
  return pc != nullptr ? pc->po_Eax() : nullptr;
}

void SLib_aux_slot_S::Update(SLib* library) {
  if (library != nullptr) mpo_Lib = library;
  if (po_Eax() != nullptr) SLib_aux_slot::Update(library);
}

void SLib_aux_slot_S::SetVolume(i32 level) {
  // An unbound slot has index -1, which becomes 4294967295 as unsigned and is turned away by the
  // slot check of SetSlotVolume.
  if (SLib_eax_S* eax = po_Eax()) eax->SetSlotVolume(static_cast<u32>(mi32_Index), level);
}

void SLib_aux_slot_S::SetEffectType(i32 type) {
  if (SLib_eax_S* eax = po_Eax()) eax->LoadEffect(static_cast<u32>(mi32_Index), type);
}

// The type of a chooses the list and the layout for the whole call, so b is expected to have the
// same type.
void SLib_aux_slot_S::SetParameters(const SLib_aux& a, const SLib_aux& b, f32 x) {
  SLib_eax_S* eax = po_Eax();
  if (eax == nullptr || mi32_Index < 0) return;
  const u32 slot = static_cast<u32>(mi32_Index);
  const i32 type = a.mi32_Type;
  if (type == SLib_kAuxAgcCompressor) {
    // The single parameter is a switch of 0 or 1 and cannot be mixed, so the nearer side is taken
    // whole: x = 0.5 still gives a, 0.51 gives b.
    const SLib_aux& from = x > 0.5f ? b : a;
    const auto* block = static_cast<const u8*>(from.pt_GetParameters());
    if (block != nullptr) eax->SetEffectParameter(slot, 2, block + 4, 4);
    return;
  }
  const std::span<const u32> order = t_SendOrder(type);
  if (order.empty()) return;
  std::unique_ptr<SLib_aux> blended(SLib_aux_pt_Create(type));
  if (blended == nullptr) return;
  // The weights add up to 1: x = 0.25 takes three quarters of a and one quarter of b. The result
  // is a temporary object that is freed on return, after SetEffectParameter has copied the values.
  blended->Blend(1.0f - x, a, x, b);
  const auto* block = static_cast<const u8*>(blended->pt_GetParameters());
  if (block == nullptr) return;
  for (const u32 id : order) {
    // Has to agree with the 'V' rows of the reverb table: with 4 bytes for ids 13 and 16
    // SetEffectParameter would refuse them.
    const u32 bytes = type == SLib_kAuxReverb && (id == 13 || id == 16) ? 12u : 4u;
    // The 4 skips the level at the head of the block; from there on the offsets match those of the
    // slot record.
    eax->SetEffectParameter(slot, id, block + 4 + u32_ParamOffset(type, id), bytes);
  }
}
