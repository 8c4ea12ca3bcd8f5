// Zone sets loaded from bytes, with the loader's tables and the module error
// reports of each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/zon_zone.h"

namespace zonetest {

inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

inline bool Reported(const std::string& text) {
  for (const std::string& r : Reports())
    if (r.find(text) != std::string::npos) return true;
  return false;
}

struct ZonDeleter {
  void operator()(ZON_Zon* z) const { z->Destroy(); }
};
using ZonPtr = std::unique_ptr<ZON_Zon, ZonDeleter>;

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reports().clear();
    mpfn_Previous = CFG_SetReportFunction([](const char* text) { Reports().emplace_back(text); });
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
  void TearDown() override {
    LOA_Reset();
    LOA_Destroy();
    CFG_SetReportFunction(mpfn_Previous);
  }

  // The zone set read from the bytes (all of them must be read), or null
  // when refused.
  static ZonPtr Load(const std::vector<uint8_t>& bytes) {
    ZonPtr zon(new ZON_Zon(2, 0, nullptr, nullptr));
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    char* end = zon->p_LoadFromBuffer(begin);
    if (end == nullptr) return nullptr;
    EXPECT_EQ(end - begin, static_cast<std::ptrdiff_t>(bytes.size()));
    return zon;
  }

  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

}  // namespace zonetest
