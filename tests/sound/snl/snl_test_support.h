// The linker and prefetch modifier tests' fixture: the world load fixture
// with a sound library of its own over a manual device, whose instances are
// probes that play until stopped and whose play position the test sets.
#pragma once

#include <memory>

#include "sound/modifiers/sdp_modifier.h"
#include "sound/modifiers/snl_modifier.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_test_support.h"
#include "sound/slib_wave.h"
#include "sound/snk/snk_test_support.h"
#include "world/world_load_support.h"

namespace snltest {

// A probe whose sample position the test moves.
class LinkProbe : public slibtest::SoundProbe {
 public:
  u32 u32_GetPosition(u32) override { return mu32_At; }
  u32 mu32_At = 0;
};

inline SLib_instance* po_LinkFactory(SLib_file* file) {
  if (file->mu16_Kind == SLib_kFileSceneMix) return slibtest::po_ProbeFactory(file);
  return new LinkProbe;
}

// The bank tests' world load fixture with its own sound library, whose
// instances are link probes.
class LinkTest : public snktest::SoundLoadTest {
 protected:
  void SetUp() override {
    SoundLoadTest::SetUp();
    SLib_gpfn_InstanceFactory = po_LinkFactory;
  }

  // A sample file described in code: rate 1000 Hz, its length in samples,
  // markers {position, prefix, number}.
  struct MarkerAt {
    u32 position;
    const char* prefix;
    u32 number;
  };
  SLib_file* po_File(u32 key, u32 samples, std::vector<MarkerAt> markers = {}) {
    auto file = std::make_unique<SLib_file>();
    file->mu32_Key = key;
    file->mu16_Kind = SLib_kFileMemory;
    file->mpt_Data = std::make_unique<SLib_wave_data>();
    file->mpt_Data->mu32_SamplesPerSecond = 1000;
    file->mpt_Data->mu32_SampleCount = samples;
    for (const MarkerAt& m : markers) {
      SLib_marker marker;
      marker.u32_Position = m.position;
      for (int i = 0; i < 4 && m.prefix[i] != 0; ++i) marker.ac_Prefix[i] = m.prefix[i];
      marker.u32_Number = m.number;
      file->mpt_Data->mat_Markers.push_back(marker);
    }
    mat_Files.push_back(std::move(file));
    return mat_Files.back().get();
  }

  std::vector<std::unique_ptr<SLib_file>> mat_Files;
};

}  // namespace snltest
