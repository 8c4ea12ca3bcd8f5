// Runs the engine's world loader over one world entry, for fuzzing (the test
// suite and the libFuzzer target share it): the input is the entry's data,
// packed alone into a bigfile and loaded through the loader's queue with the
// world load callback, which reads the header, the four views, the render
// parameters, the sectorisation block they announce, the skipped records and
// the world-modifier list key. Every failure must be a clean refusal; the
// sanitizers report anything else. The memory arena and the loader's tables
// must be set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace worldfuzz {

// The world key the input is stored under.
inline constexpr uint32_t kWorldKey = 0x0A0000F1;

struct Outcome {
  bool loaded = false;      // the world loaded
  bool sectorised = false;  // and holds sector or portal records read by the sectorisation reader
};

// Loads the input as the world entry of a bigfile in folder (the shared
// entry driver, entry_fuzz_driver.h) and destroys what loaded; the loader's
// queue is cleared and the bigfile removed again.
Outcome ExerciseWorldEntry(const uint8_t* data, size_t size, const std::string& folder);

// Inputs to start from: world entries of header versions 0 to 2 with
// sectorisation blocks of versions 1 to 13, each holding sectors and
// portals, and worlds whose render parameters are a legacy block.
std::vector<std::vector<uint8_t>> SeedInputs();

}  // namespace worldfuzz
