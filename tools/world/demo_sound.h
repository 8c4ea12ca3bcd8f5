// The demo's sound: a speaker object whose sound bank lists the demo's two
// sounds (the manifest's chime.wav, a memory sample, and hum.wav, an Ogg
// Vorbis stream) through a sound file table. The demo script plays the
// chime once and the hum looping on the speaker with SND_Play_C.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoChime = 0x3A000001;  // manifest entries
constexpr uint32_t kDemoHum = 0x3A000002;
constexpr uint32_t kDemoSoundTable = 0x3A000003;
constexpr uint32_t kDemoSoundBank = 0x3A000004;
constexpr uint32_t kDemoSpeaker = 0x2B0000A0;

// Adds the table, the bank and the speaker, whose reference goes into the
// world's objects; false with a reason when an entry cannot be added.
bool AddDemoSound(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
