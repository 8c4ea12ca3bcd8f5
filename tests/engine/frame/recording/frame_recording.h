// Recording neighbours of the engine: a library that a frame test links in
// place of the input, online, collision, UI, script, sound, animation,
// debug-string and world-loading stand-ins. Each per-frame entry point hands
// a short name of itself to the test's recorder; the rest answer as the
// stand-ins do.
#pragma once

#include <string>

#include "platform/sys/types.h"

namespace framerec {

// Receives each recorded entry (none is recorded while it is null).
using Recorder = void (*)(const std::string& entry);
extern Recorder gpfn_Recorder;

// What the session test and the load-state test answer.
extern u32 gu32_SessionActive;
extern u32 gu32_LoadRunning;

void Record(const std::string& entry);
// "name(value)" with the value printed as %g.
std::string Call(const char* name, double value);

}  // namespace framerec
