/*
 * Holds the recorder hook and the settable answers shared by the neighbours.
 */
#include "frame_recording.h"

#include <cstdio>

namespace framerec {

Recorder gpfn_Recorder = nullptr;
u32 gu32_SessionActive = 0;
u32 gu32_LoadRunning = 0;

void Record(const std::string& entry) {
  if (gpfn_Recorder != nullptr) gpfn_Recorder(entry);
}

std::string Call(const char* name, double value) {
  // Longer text is cut to 95 characters plus the terminator.
  char text[96];
  std::snprintf(text, sizeof text, "%s(%g)", name, value);
  return text;
}

}  // namespace framerec
