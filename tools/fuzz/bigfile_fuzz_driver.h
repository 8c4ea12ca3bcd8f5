// Runs the engine's bigfile reader over fuzzed input through every reading
// path: open, the configuration entry and its readers, shadow bigfiles and
// the links into them, swap lists, whole-file reads by position and by
// file-table index, with and without a read limit, reference tables, thread
// registration with a second reading thread, and dynamic accesses with their
// synchronous and asynchronous reads. Every failure must be a clean refusal;
// the sanitizers report anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bfz {

// Opens the bigfile at path and reads at most maxEntries of its entries.
// Returns the number of whole-file reads that succeeded (0 when the file is
// refused at opening).
uint32_t ExerciseBigfile(const char* path, uint32_t maxEntries = 4096);

// The fuzzed input: a little-endian u32 n, then n bytes of a main bigfile,
// then the bytes of one shadow bigfile (the one links of branch kShadowBranch
// and extension kShadowExtension name). An n larger than what follows makes
// everything after the word the main bigfile.
inline constexpr const char* kShadowBranch = "$hd$";
inline constexpr const char* kShadowExtension = "tga";
std::vector<uint8_t> PackInput(const std::vector<uint8_t>& main, const std::vector<uint8_t>& shadow);

// Writes the input's files into folder ("fuzz.bf" and its shadow bigfile),
// runs ExerciseBigfile on them and removes them again.
uint32_t ExerciseInput(const uint8_t* data, size_t size, const std::string& folder);

// Sound inputs to start from: bigfiles with a configuration entry (shadow
// list, swap list), plain, LZO1X and chunked entries with reference tables,
// and a link into the shadow bigfile. Each reads kSeedReads entries whole.
// The folder is used to write them and left empty.
inline constexpr uint32_t kSeedReads = 5;
std::vector<std::vector<uint8_t>> SeedInputs(const std::string& folder);

}  // namespace bfz
