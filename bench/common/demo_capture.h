// The demo bigfile and a capture of its frames, for the benchmarks that
// draw the demo: PackDemo runs the demo packer (demobf) on the demo folder,
// and b_LoadEndedCapture reads a capture that a process left without its
// end record (the engine ends without releasing its device): the records up
// to the last whole one are kept and the end record is added, as the device
// would have written it.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/capture.h"

namespace bench {

// Packs the demo folder into `bigfile`; false when the packer fails.
inline bool b_PackDemo(const std::string& bigfile) {
  const std::string command = std::string(ZEM_DEMOBF_PATH) + " " + ZEM_DEMO_FOLDER + " " + ZEM_DEMO_FOLDER +
                              "/manifest.txt " + bigfile + " > /dev/null";
  return std::system(command.c_str()) == 0;
}

inline std::optional<gfx::CaptureFile> LoadEndedCapture(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kMagic = 8, kHeader = 8;
  size_t at = kMagic;
  while (at + kHeader <= bytes.size()) {
    u32 length = 0;
    std::memcpy(&length, &bytes[at], 4);
    if (bytes.size() - at - kHeader < length) break;
    u16 op = 0;
    if (length >= 2) std::memcpy(&op, &bytes[at + kHeader], 2);
    if (op == 0xFFFF) return gfx::CaptureFile::Parse(std::move(bytes), error);  // ended after all
    at += kHeader + length;
  }
  bytes.resize(std::min(at, bytes.size()));
  // The end record: operation 0xFFFF, no integers or floats, result 0.
  const u8 body[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  const u32 header[2] = {sizeof body, static_cast<u32>(crc32(0, body, sizeof body))};
  const auto* h = reinterpret_cast<const u8*>(header);
  bytes.insert(bytes.end(), h, h + sizeof header);
  bytes.insert(bytes.end(), body, body + sizeof body);
  return gfx::CaptureFile::Parse(std::move(bytes), error);
}

}  // namespace bench
