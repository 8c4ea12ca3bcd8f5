// A fixture for the scene modifiers' record tests: the loader, the math
// tables and the bounding-volume pools, a reader that hands a record's bytes
// (after the common header) to a modifier's own field reader, and a look
// into the reported errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
  // The bytes read (the whole record when it is accepted), -1 when the
  // modifier refuses the record.
  template <class T>
  static long Read(T& modifier, u16 version, std::vector<uint8_t>& bytes, u32 key) {
    modifier.mu16_Version = version;
    LOA_ClearReadFailed();
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = modifier.pc_LoadRecord(begin, key);
    LOA_ClearReadFailed();
    return end == nullptr ? -1 : end - begin;
  }
  template <class T>
  static long ReadRecord(T& modifier, u16 version, std::vector<uint8_t>& bytes, u32 key) {
    return Read(modifier, version, bytes, key);
  }
  // Destroys a modifier made by the test (unique_ptr deleter).
  struct Destroy {
    void operator()(MDF* m) const { m->Destroy(1, 0); }
  };
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace scenetest
