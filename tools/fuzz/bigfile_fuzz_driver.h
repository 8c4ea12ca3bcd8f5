// Runs the engine's bigfile reader over one file through every reading path
// (open, whole-file reads with and without a read limit, reference tables,
// dynamic accesses, the configuration entry), for fuzzing. Every failure must
// be a clean refusal; the sanitizers report anything else.
#pragma once

#include <cstdint>

namespace bfz {

// Opens the bigfile at path and reads at most maxEntries of its entries.
// Returns the number of whole-file reads that succeeded (0 when the file is
// refused at opening).
uint32_t ExerciseBigfile(const char* path, uint32_t maxEntries = 4096);

}  // namespace bfz
