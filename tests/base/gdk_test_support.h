// Helpers of the image decoder tests: decoders run on exact-size copies of
// the file bytes, so that the sanitizer sees any read past the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/images/gdk_images.h"

namespace gdk_test {

using Loader = u32 (*)(const u8*, u32, GDK_tt_images_Desc*);

// A decoded image, released with the descriptor.
struct Decoded {
  u32 b_Ok = 0;
  GDK_tt_images_Desc t_Desc{};
  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() { GDK_images_FreeDesc(&t_Desc); }
  std::vector<uint8_t> Pixels(size_t bytes) const {
    return std::vector<uint8_t>(t_Desc.pu8_Pixels, t_Desc.pu8_Pixels + bytes);
  }
};

inline void Run(Loader load, const std::vector<uint8_t>& bytes, Decoded* out) {
  std::unique_ptr<u8[]> exact(new u8[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  out->b_Ok = load(exact.get(), static_cast<u32>(bytes.size()), &out->t_Desc);
}

// Refused, with nothing allocated left in the descriptor.
inline void ExpectRefused(Loader load, const std::vector<uint8_t>& bytes, const std::string& what) {
  Decoded d;
  Run(load, bytes, &d);
  EXPECT_EQ(d.b_Ok, 0u) << what;
  EXPECT_EQ(d.t_Desc.pu8_Pixels, nullptr) << what;
  EXPECT_EQ(d.t_Desc.pu8_Palette, nullptr) << what;
}

// Every proper prefix of a valid file is refused.
inline void ExpectPrefixesRefused(Loader load, const std::vector<uint8_t>& bytes) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    ExpectRefused(load, prefix, "prefix of " + std::to_string(n) + " bytes");
  }
}

}  // namespace gdk_test
