// The device kind named by ZEM_SOUND_DEVICE, and the output's channels.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio.h"

namespace audio {

// Tries the fixed names first, matched whole and with case, then the wav: form. A false return
// leaves config as it was, so the caller's defaults survive a bad value.
bool b_ParseDeviceKind(const char* text, DeviceConfig* config) {
  if (text == nullptr || config == nullptr) return false;
  static constexpr struct {
    const char* name;
    DeviceKind kind;
  } kNames[] = {{"none", DeviceKind::None},
                {"null", DeviceKind::Null},
                {"sdl", DeviceKind::Sdl},
                {"manual", DeviceKind::Manual}};
  for (const auto& entry : kNames) {
    if (std::strcmp(text, entry.name) == 0) {
      config->kind = entry.kind;
      // Drops a path left by an earlier wav: value, so that only the Wav kind carries one.
      config->wavPath.clear();
      return true;
    }
  }
  // The bare prefix is refused because it would give an empty path; "wav:out.wav" yields
  // "out.wav".
  if (std::strncmp(text, "wav:", 4) == 0 && text[4] != '\0') {
    config->kind = DeviceKind::Wav;
    config->wavPath = text + 4;
    return true;
  }
  return false;
}

u32 u32_OutputChannels(const DeviceConfig& config) {
  if (!config.hasEax5) return kMixChannels;
  // Indexed by speakerMode: mode 4 gives 6 channels, while modes past the table fall back to
  // kMixChannels.
  static constexpr u32 kModeChannels[] = {kMixChannels, kMixChannels, 3, 4, 6, 8};
  return config.speakerMode < sizeof kModeChannels / sizeof kModeChannels[0] ? kModeChannels[config.speakerMode]
                                                                              : kMixChannels;
}

DeviceConfig ConfigFromEnvironment() {
  DeviceConfig config;
  const char* value = std::getenv("ZEM_SOUND_DEVICE");
  // An unset variable is no error and keeps the defaults silently.
  if (value != nullptr && !b_ParseDeviceKind(value, &config)) {
    std::fprintf(stderr,
                 "audio: ZEM_SOUND_DEVICE=\"%s\" is not one of none, null, sdl, manual, wav:<path>; "
                 "choosing the device by itself\n",
                 value);
  }
  return config;
}

}  // namespace audio
