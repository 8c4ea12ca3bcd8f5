// What the scene modifiers' record tests share: the loader set up with the
// math tables and the volume pools, a record read after its header, and a
// look into the reported errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_all.h"
#include "world/world_load_support.h"

namespace scenetest {

class RecordTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    MTH_Init();
    ASSERT_EQ(BV_b_InitPools(), 1u);
  }
  void TearDown() override {
    BV_ReleasePools();
    LoadTest::TearDown();
  }
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // Reads the record after the header (data version v) through the type's
  // pc_LoadRecord(cursor, key); the bytes read, -1 when it is refused.
  template <class T>
  static long ReadRecord(T& mdf, u16 v, std::vector<uint8_t>& bytes, u32 key) {
    mdf.mu16_Version = v;
    LOA_ClearReadFailed();
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = mdf.pc_LoadRecord(begin, key);
    LOA_ClearReadFailed();
    return end == nullptr ? -1 : end - begin;
  }
};

}  // namespace scenetest
