// The shared shape of the fuzz targets. i_Start sets up what every target
// needs once (the memory arena, the resource loader when asked, a private
// temporary folder removed at exit); a target over a bigfile entry packs the
// input as one entry of a bigfile in that folder and loads it through the
// resource loader's queue with the engine's own load callback, as a resource
// that names it would load it; what loaded is then let go. A target is a few
// lines (every target defines both functions; the check build's replaying
// main calls them too):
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
// Targets over files (recordings, save slots) write the input with
// WriteFile and hand the path to the engine's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"

namespace entryfuzz {

// The key the input is stored under.
inline constexpr uint32_t kEntryKey = 0x0C0000F1;
inline constexpr uint32_t kMaxRefs = 16;

enum class Refs : uint8_t { kNone, kFromInput };
enum class Setup : uint8_t { kArena, kLoader };

// Sets up the memory arena (and with kLoader the loader's tables) and the
// temporary folder; 0 on success, as LLVMFuzzerInitialize answers.
int i_Start(Setup setup = Setup::kLoader);

// The private temporary folder (empty before i_Start).
const std::string& Folder();

// Makes the folder `name` in the temporary folder (removed at exit); false
// when it cannot be made.
bool MakeFolder(const char* name);

// Writes the bytes as `name` in the temporary folder; its path, or an empty
// string when it cannot be written. The caller removes it (RemoveFile).
std::string WriteFile(const char* name, const uint8_t* data, size_t size);
void RemoveFile(const std::string& path);

// Loads the input as described above with `callback` and hands a non-null
// result to `release`; then the loader's tables are made anew (every key
// forgotten).
void LoadEntry(const uint8_t* data, size_t size, LOA_tdpfn_LoadCallback callback, void (*release)(void*),
               Refs refs = Refs::kNone);

// A load callback with the release of what it loads.
struct Loader {
  LOA_tdpfn_LoadCallback load;
  void (*release)(void*);
};

// For targets over several kinds of entry: the input's first byte picks one
// of `count` loaders, the rest is loaded with it as above.
void LoadChosenEntry(const uint8_t* data, size_t size, const Loader* loaders, size_t count, Refs refs);
template <size_t N>
void LoadChosenEntry(const uint8_t* data, size_t size, const Loader (&loaders)[N], Refs refs = Refs::kNone) {
  LoadChosenEntry(data, size, loaders, N, refs);
}

// The same in `folder` under `key`; `use` gets a non-null result while the
// bigfile is open and lets it go. The loader's queue and failure mark are
// cleared afterwards; the bigfile is removed again.
void LoadEntryIn(const std::string& folder, uint32_t key, const uint8_t* data, size_t size,
                 LOA_tdpfn_LoadCallback callback, const std::function<void(void*)>& use, Refs refs = Refs::kNone);

// An input of the shape LoadEntry reads with Refs::kFromInput.
std::vector<uint8_t> WithRefs(const std::vector<uint32_t>& refWords, const std::vector<uint8_t>& data);

}  // namespace entryfuzz
