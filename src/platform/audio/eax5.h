// The device's effect extension, version 5: the identifiers of its property
// sets and effects, the property ids and the records they carry, and what
// the mixer makes of them (DeviceConfig::hasEax5).
//
// Property sets (identifiers below) are reached through the property set of
// any 3D buffer; every write is logged (audio_debug.h). What is heard:
// - Source set, written on a voice's own property set: property 1 (all
//   parameters, 76 bytes: direct level, then direct HF level, ...), 5 direct
//   level, 6 direct HF level (4 bytes each), 27 the identifiers of the slots
//   the voice's four sends reach (64 bytes), 23 one send (24 bytes: slot
//   identifier, level, HF level) and 24 one send with more fields (48 bytes:
//   slot identifier, level, ...), 29 speaker levels (64 bytes: eight
//   {speaker, level}, speakers numbered as kEax5Speaker...). Other
//   properties and sizes are logged and change nothing.
// - Slot sets 0-3: 0x10001 all parameters (36 bytes: effect identifier,
//   volume, ...), 0x10002 load effect (16 bytes), 0x10003 volume (4 bytes).
//
// Mixing of a playing 3D buffer (levels in hundredths of a decibel, gains as
// in audio.h; every level 0 and no send at creation, which sounds as
// without the extension):
// - direct path: the buffer's own gains x gain(direct level) x the speaker
//   fold: the stereo output's left gain is the largest of gain(front left),
//   gain(rear left), gain(side left) and 0.70710678 x gain(centre), the
//   right one likewise; the low-frequency speaker is not heard. An output
//   of speaker modes 2-5 (DeviceConfig::speakerMode) hears every speaker
//   of its layout on its own channel with gain(speaker level) x the mean
//   of the buffer's two pan gains x gain(direct level); speakers the layout
//   lacks are not heard, and voices outside these paths play on the front
//   pair. With a
//   direct HF level below 0 the direct signal first passes the one-pole
//   low-pass y += c (x - y), c = gain(direct HF level), its state kept from
//   block to block.
// - sends: send i reaches the slot whose identifier property 27 (or 23/24)
//   gave it, with gain(send level) x the buffer's own gain; a slot mixes
//   what reaches it into every output channel but the low-frequency one
//   with gain(slot volume) when it holds
//   an effect (a non-null identifier): every effect passes its input
//   through unchanged.
#pragma once

#include "platform/audio/audio.h"

namespace audio {

// Property sets.
inline constexpr Guid kEax5Context = {0x7A450000u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x63, 0x74, 0x78, 0x00, 0x00}};
inline constexpr Guid kEax5Slot[4] = {
    {0x7A450001u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x00}},
    {0x7A450002u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x01}},
    {0x7A450003u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x02}},
    {0x7A450004u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x03}},
};
inline constexpr Guid kEax5Source = {0x7A450005u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x72, 0x63, 0x00, 0x00}};

// Effects; the null identifier (all zero) loads none.
inline constexpr Guid kEax5NullEffect = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr Guid kEax5Reverb = {0x7A451001u, 0x5A45, 0x4D00, {0x66, 0x78, 0x72, 0x65, 0x76, 0x62, 0x00, 0x00}};
inline constexpr Guid kEax5AgcCompressor = {0x7A451004u, 0x5A45, 0x4D00, {0x66, 0x78, 0x61, 0x67, 0x63, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5AutoWah = {0x7A451005u, 0x5A45, 0x4D00, {0x66, 0x78, 0x77, 0x61, 0x68, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5Chorus = {0x7A451006u, 0x5A45, 0x4D00, {0x66, 0x78, 0x63, 0x68, 0x6F, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5Distortion = {0x7A451007u, 0x5A45, 0x4D00, {0x66, 0x78, 0x64, 0x69, 0x73, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5Echo = {0x7A451000u, 0x5A45, 0x4D00, {0x66, 0x78, 0x65, 0x63, 0x68, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5Equalizer = {0x7A451002u, 0x5A45, 0x4D00, {0x66, 0x78, 0x65, 0x71, 0x7A, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5Flanger = {0x7A451008u, 0x5A45, 0x4D00, {0x66, 0x78, 0x66, 0x6C, 0x61, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5FreqShifter = {0x7A451009u, 0x5A45, 0x4D00, {0x66, 0x78, 0x66, 0x73, 0x68, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5VocalMorpher = {0x7A45100Au, 0x5A45, 0x4D00, {0x66, 0x78, 0x76, 0x6D, 0x72, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5PitchShifter = {0x7A45100Bu, 0x5A45, 0x4D00, {0x66, 0x78, 0x70, 0x73, 0x68, 0x00, 0x00, 0x00}};
inline constexpr Guid kEax5RingModulator = {0x7A45100Cu, 0x5A45, 0x4D00, {0x66, 0x78, 0x72, 0x6D, 0x64, 0x00, 0x00, 0x00}};

// Property ids.
inline constexpr u32 kEax5ContextAll = 1;
inline constexpr u32 kEax5ContextVersion = 8;
inline constexpr u32 kEax5SlotAll = 0x10001;
inline constexpr u32 kEax5SlotLoadEffect = 0x10002;
inline constexpr u32 kEax5SlotVolume = 0x10003;
inline constexpr u32 kEax5SlotLock = 0x10004;
inline constexpr u32 kEax5SourceAll = 1;
inline constexpr u32 kEax5SourceDirect = 5;
inline constexpr u32 kEax5SourceDirectHF = 6;
inline constexpr u32 kEax5SourceOcclusion = 22;
inline constexpr u32 kEax5SourceSend = 23;
inline constexpr u32 kEax5SourceSendAll = 24;
inline constexpr u32 kEax5SourceActiveSlots = 27;
inline constexpr u32 kEax5SourceSpeakerLevels = 29;

// Speakers of property 29.
enum : u32 {
  kEax5SpeakerFrontLeft = 0,
  kEax5SpeakerFrontRight,
  kEax5SpeakerCentre,
  kEax5SpeakerRearLeft,
  kEax5SpeakerRearRight,
  kEax5SpeakerSideLeft,
  kEax5SpeakerSideRight,
  kEax5SpeakerLowFrequency,
  kEax5Speakers,
};

inline constexpr u32 kEax5Slots = 4;
inline constexpr u32 kEax5Sends = 4;

bool b_IsNullGuid(const Guid& id);

}  // namespace audio
