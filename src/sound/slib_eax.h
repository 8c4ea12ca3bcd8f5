// The effect back end: four hardware effect slots and the per-voice source
// properties of the device's effect extension (version 5 of its property
// sets), reached through the property set of a small 3D carrier buffer.
//
// The back end opens only on a device with 3D hardware whose property set
// answers get and set support for the context, the four slot sets and the
// source set, and accepts the version write. Closed, every slot operation
// only updates the slot records and nothing is ever queued.
//
// Slot changes do not reach the device at once: the main thread queues them
// (each message owns a copy of its value) and timer task 3 commits them in
// the order they were queued, so the frame never waits on the driver. Open,
// Close and the voices' source properties write at once on the main thread.
//
// The aux slot class of the PC, SLib_aux_slot_S, turns the outputs of the
// slot logic (slib_aux_slot.h) into calls of this back end.
#pragma once

#include <atomic>
#include <memory>

#include "base/memory/memory_arena.h"
#include "platform/audio/audio.h"
#include "platform/audio/eax5.h"
#include "sound/slib_aux_slot.h"
#include "sound/slib_sound.h"

class SLib_tt_DeferredQueue;

// ---- Identifiers of the property sets and of the effects (the device's,
// platform/audio/eax5.h), in one table.

enum : u32 {
  SLib_kEaxIdContext = 0,
  SLib_kEaxIdSlot0 = 1,  // slots 0-3 follow in order
  SLib_kEaxIdSource = 5,
  SLib_kEaxIdNull = 6,  // loads no effect (all zero)
  SLib_kEaxIdReverb = 7,
  SLib_kEaxIdAgcCompressor,
  SLib_kEaxIdAutoWah,
  SLib_kEaxIdChorus,
  SLib_kEaxIdDistortion,
  SLib_kEaxIdEcho,
  SLib_kEaxIdEqualizer,
  SLib_kEaxIdFlanger,
  SLib_kEaxIdFreqShifter,
  SLib_kEaxIdVocalMorpher,
  SLib_kEaxIdPitchShifter,
  SLib_kEaxIdRingModulator,
  SLib_kEaxIdCount,
};
extern const audio::Guid SLib_gat_EaxIds[SLib_kEaxIdCount];
// The identifier an effect type (slib_aux.h) loads: the null identifier for
// the no-effect type and any type outside 0-12.
const audio::Guid& SLib_t_EaxEffectId(i32 type);
// The effect type an identifier names; -1 for the null identifier and any
// other.
i32 SLib_i32_EaxEffectType(const audio::Guid& id);

// ---- Property ids.

constexpr u32 SLib_kEaxContextAll = audio::kEax5ContextAll;
constexpr u32 SLib_kEaxContextVersion = audio::kEax5ContextVersion;  // 8 bytes: version, then the sends
constexpr u32 SLib_kEaxVersion5 = 6;
constexpr u32 SLib_kEaxSlotAll = audio::kEax5SlotAll;  // SLib_tt_EaxSlotBlock
constexpr u32 SLib_kEaxSlotLoadEffect = audio::kEax5SlotLoadEffect;  // 16-byte identifier
constexpr u32 SLib_kEaxSlotVolume = audio::kEax5SlotVolume;  // i32 hundredths of a decibel
constexpr u32 SLib_kEaxSlotLock = audio::kEax5SlotLock;  // i32, 0 unlocked
constexpr u32 SLib_kEaxSourceAll = audio::kEax5SourceAll;
constexpr u32 SLib_kEaxSourceDirect = audio::kEax5SourceDirect;
constexpr u32 SLib_kEaxSourceDirectHF = audio::kEax5SourceDirectHF;
constexpr u32 SLib_kEaxSourceOcclusion = audio::kEax5SourceOcclusion;
constexpr u32 SLib_kEaxSourceSend = audio::kEax5SourceSend;
constexpr u32 SLib_kEaxSourceSendAll = audio::kEax5SourceSendAll;
constexpr u32 SLib_kEaxSourceActiveSlots = audio::kEax5SourceActiveSlots;
constexpr u32 SLib_kEaxSourceSpeakerLevels = audio::kEax5SourceSpeakerLevels;

constexpr u32 SLib_kEaxSlotCount = 4;
constexpr u32 SLib_kEaxParameterBytes = 112;
constexpr i32 SLib_kEaxSilence = -10000;

// A slot's block for property 0x10001 (36 bytes).
struct SLib_tt_EaxSlotBlock {
  audio::Guid t_Effect;
  i32 i32_Volume;
  i32 i32_Lock;
  u32 u32_Flags;
  i32 i32_Occlusion;
  f32 f32_OcclusionLFRatio;
};
static_assert(sizeof(SLib_tt_EaxSlotBlock) == 36);

struct SLib_tt_EaxSlot {
  audio::Guid t_Set;
  SLib_tt_EaxSlotBlock t_Block;
  // The last value sent for each parameter of the loaded effect, laid out as
  // the effect's parameter block (the aux block without its level).
  alignas(4) u8 au8_Parameters[SLib_kEaxParameterBytes];
};

class SLib_eax_S : public MEM_Allocator_S {
 public:
  SLib_eax_S();
  // Closes.
  ~SLib_eax_S();
  SLib_eax_S(const SLib_eax_S&) = delete;
  SLib_eax_S& operator=(const SLib_eax_S&) = delete;

  // Probes the device for the extension (hardware flags 0x1 and 0x2 needed;
  // flag 0x4 set when it opens) and switches it to version 5 with the
  // requested sends. Leaves the back end active or closed.
  void Open(audio::Device* device, u32* hardwareFlags, u32 requestedSends);
  // Clears flag 0x4; an open back end unlocks the four slots first; then
  // everything is released. 1.
  u32 Close();

  // Active: the value copied and queued for timer task 3; 1. Closed: 0.
  u32 b_SetProperty(const audio::Guid& set, u32 id, const void* value, u32 size);
  // Active: written at once; 1 when the device took it. Closed: 0.
  u32 b_SetPropertyNow(const audio::Guid& set, u32 id, const void* value, u32 size);
  // 1 when the property set answers both get and set support.
  u32 b_QuerySupport(const audio::Guid& set, u32 id);

  // Loads an effect type into slot 0-3 (the defaults of echo, reverb and
  // equalizer into its parameter record; the null effect at silence for
  // type 3 and any unknown type). Active: the identifier, then the slot
  // block are queued and the second result is answered; closed: 0.
  u32 LoadEffect(u32 slot, i32 type);
  // At most 0; -7999 and below are silence (-10000). Queued only when it
  // changed.
  void SetSlotVolume(u32 slot, i32 volume);
  // One parameter of the slot's effect, clamped to its range, stored and
  // queued: 0. Non-zero when refused (no effect loaded, an id the effect
  // does not have); 0 when closed.
  u32 SetEffectParameter(u32 slot, u32 id, const void* value, u32 size);

  // Timer task 3: every queued message written in order (results ignored).
  static void CommitQueued(SLib* library);
  void Commit();

  u32 b_IsActive() const { return mu32_Active.load(std::memory_order_acquire); }
  u32 u32_Level() const { return mu32_Level; }
  u32 u32_ActiveSends() const { return mu32_ActiveSends; }
  u32 u32_SlotCount() const { return mu32_SlotCount; }
  const audio::Guid& t_SourceSet() const { return mt_SourceSet; }
  const SLib_tt_EaxSlot& t_Slot(u32 slot) const { return mat_Slots[slot < SLib_kEaxSlotCount ? slot : 0]; }
  // Messages waiting for the commit task.
  u32 u32_Queued() const;

  std::atomic<u32> mu32_Commits{0};

 private:
  std::unique_ptr<SLib_tt_DeferredQueue> mpo_Queue;
  u32* mpu32_HardwareFlags = nullptr;
  audio::Buffer* mpo_Buffer = nullptr;
  audio::Buffer3D* mpo_Buffer3D = nullptr;
  audio::PropertySet* mpo_Properties = nullptr;
  std::atomic<u32> mu32_Active{0};
  u32 mu32_Level = 0;
  u32 mu32_ActiveSends = 0;
  u32 mu32_SlotCount = 0;
  u32 mu32_MessageCounter = 0;
  audio::Guid mt_SourceSet{};
  SLib_tt_EaxSlot mat_Slots[SLib_kEaxSlotCount]{};
};

// One property of the source set written at once on a voice's own property
// set; 1 on success.
u32 SLib_eax_b_SetSourceProperty(audio::PropertySet* voiceSet, u32 id, const void* value, u32 size);
// 1 when the library's back end is active at level 6: the PC voices then
// commit their levels as source properties.
u32 SLib_b_EaxVoices(SLib* library);

// ---- The PC aux slot: the slot logic sending to the back end.

class SLib_aux_slot_S : public SLib_aux_slot, public MEM_Allocator_S {
 public:
  // Initialises the slot once (its accumulators) with its index.
  void Bind(SLib* library, u32 index) {
    mpo_Lib = library;
    mu32_Index = index;
    if (mi32_Index < 0) b_Init(library, static_cast<i32>(index));
  }
  // Releases the effects; the next Bind initialises it again.
  void Reset() {
    mu32_Resets++;
    Release();
    mi32_Index = -1;
  }
  u32 b_Init(SLib* library, i32 index) override { return SLib_aux_slot::b_Init(library, index) != 0; }
  // Only while the library has a back end.
  void Update(SLib* library) override;
  void SetVolume(i32 level) override;
  void SetEffectType(i32 type) override;
  // T := (1 - x) A + x B, each parameter of T sent in the effect's order.
  void SetParameters(const SLib_aux& a, const SLib_aux& b, f32 x) override;

  SLib* mpo_Lib = nullptr;
  u32 mu32_Index = 0;
  u32 mu32_Resets = 0;

 private:
  SLib_eax_S* po_Eax() const;
};
