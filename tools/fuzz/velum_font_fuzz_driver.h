// Loads one input as a UI pixmap font file, through the headless client
// kit's in-memory files (the test suite and the libFuzzer target share it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "uikit/uikit_client.h"

namespace velumfontfuzz {

// Loads the bytes as "fuzz/input.vft" with the client published (the
// library started); the font is destroyed again. True when it loaded.
bool LoadFontBytes(uikit::ClientScope& client, const uint8_t* data, size_t size);

// The fuzz target's set-up, once: class registration, pools, property
// descriptors and a kit client, with the library's own hooks (reports are
// dropped; the sanitizers judge the run).
uikit::ClientScope& StartOnce();

}  // namespace velumfontfuzz
