// A fixture for the material kinds' stored data: a kind's load over exactly
// the given bytes (the loader's read bounds set to them), its reports
// captured, the loader's state reset after each test.
#pragma once

#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "report_capture.h"
#include "visual/k3d_material.h"

namespace k3dtest {

class KindDataLoad : public ReportCapture {
 protected:
  void TearDown() override {
    LOA_Reset();
    LOA_ClearReadFailed();
    ReportCapture::TearDown();
  }
  // The kind's load over exactly these bytes.
  static u32 Load(K3D_material_template& t, const std::vector<u8>& bytes) {
    std::vector<char> copy(bytes.begin(), bytes.end());
    LOA_ReadBufferScope scope(copy.data(), static_cast<u32>(copy.size()));
    const u32 used = t.u32_LoadFromBuffer(copy.data(), 0x0D000010);
    LOA_Reset();
    return used;
  }
  static bool b_Reported(const std::string& text) {
    for (const std::string& r : gCapturedReports)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace k3dtest
