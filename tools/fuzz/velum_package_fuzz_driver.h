// Loads one input as a UI package file through the UI engine on the
// headless client kit (the test suite and the libFuzzer target share it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumpackagefuzz {

// Starts an engine (once), loads the bytes as "fuzz/input.vlb" and removes
// the package again. True when it loaded.
bool LoadPackageBytes(const uint8_t* data, size_t size);

}  // namespace velumpackagefuzz
