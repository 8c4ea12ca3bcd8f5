// Sound test helpers: a bigfile of sound entries opened for the test, and
// the module reports collected while a test runs. The data itself comes from
// the writers of tools/sound, which write it field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "math/stored/math_curves.h"
#include "sound/slib_wave.h"
#include "sound/sound_writers.h"

namespace sndtest {

using namespace sndw;

// ---- A bigfile of sound entries.

class SoundBig {
 public:
  void Add(uint32_t key, const Bytes& data, std::vector<bfw::Ref> refs = {}) {
    bfw::Entry e;
    e.name = "snd";
    e.key = key;
    e.data = data;
    e.refs = std::move(refs);
    ASSERT_TRUE(mo_Writer.Add(std::move(e)));
  }
  // Writes and opens the bigfile.
  BIG_S_P4* Open() {
    const std::string path = mo_Folder.File("sound.bf");
    std::string error;
    EXPECT_TRUE(mo_Writer.Write(path, &error)) << error;
    mpo_Big.reset(new BIG_S_P4);
    EXPECT_TRUE(mpo_Big->b_Open(path.c_str(), 0, 1));
    return mpo_Big.get();
  }
  ~SoundBig() {
    if (mpo_Big) mpo_Big->Destroy();
  }
  BIG_S_P4* get() const { return mpo_Big.get(); }

 private:
  zemtest::TempFolder mo_Folder;
  bfw::Writer mo_Writer;
  struct Deleter {
    void operator()(BIG_S_P4* p) const { delete p; }
  };
  std::unique_ptr<BIG_S_P4, Deleter> mpo_Big;
};

// Collects the module error reports while it lives.
class Reports {
 public:
  Reports() { mpfn_Previous = CFG_SetReportFunction(&Take); }
  ~Reports() { CFG_SetReportFunction(mpfn_Previous); }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Take(const char* text) { Lines().push_back(text); }
  void Clear() { Lines().clear(); }

 private:
  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

// A test that loads records: the resource loader set up around it and the
// reports collected.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LOA_b_Init(), 1u);
    mo_Reports.Clear();
  }
  void TearDown() override {
    LOA_ClearReadFailed();
    LOA_Destroy();
  }
  Reports mo_Reports;
};

// Whether a report collected so far holds the text.
inline bool b_Reported(const char* text) {
  for (const std::string& line : Reports::Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A linear curve from (x0, y0) to (x1, y1), built in code (not loaded).
struct LinearCurve {
  LinearCurve(float x0, float x1, float y0, float y1) : curve{x0, x1, y0, y1, 10, keys, 0, nullptr} {
    const uint32_t linear = MTH_kCurveKeyLinear;
    keys[0] = 0.0f;
    keys[1] = 0.0f;
    std::memcpy(&keys[4], &linear, 4);
    keys[5] = 1.0f;
    keys[6] = 1.0f;
  }
  float keys[10] = {};
  MTH_tt_Curve curve;
};

}  // namespace sndtest
