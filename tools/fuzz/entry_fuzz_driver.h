// The shared shape of the fuzz targets over bigfile entries: the input is
// packed as one entry of a bigfile in a private temporary folder and loaded
// through the resource loader's queue with the engine's own load callback,
// as a resource that names it would load it; what loaded is then let go.
// A target is a few lines:
//
//   extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     entryfuzz::LoadEntry(data, size, &Thing_p_Callback_Load, [](void* p) { ReleaseThing(p); });
//     return 0;
//   }
//
// Entries that carry references (world lists and groups) take them from the
// input's head: a count byte (at most kMaxRefs are used), then that many
// 12-byte references {key, second, kind}; the rest is the entry's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/loader/loa_loader.h"

namespace entryfuzz {

// The key the input is stored under.
inline constexpr uint32_t kEntryKey = 0x0C0000F1;
inline constexpr uint32_t kMaxRefs = 16;

enum class Refs : uint8_t { kNone, kFromInput };

// Sets up the memory arena, the loader and the temporary folder (removed at
// exit); 0 on success, as LLVMFuzzerInitialize answers.
int i_Start();

// Loads the input as described above with `callback`, hands a non-null
// result to `release`, and clears the loader's queue and failure mark.
void LoadEntry(const uint8_t* data, size_t size, LOA_tdpfn_LoadCallback callback, void (*release)(void*),
               Refs refs = Refs::kNone);

// An input of the shape LoadEntry reads with Refs::kFromInput.
std::vector<uint8_t> WithRefs(const std::vector<uint32_t>& refWords, const std::vector<uint8_t>& data);

}  // namespace entryfuzz
