// libFuzzer target: the stored mesh list over a bounded copy of the input,
// and the same bytes as a mesh-list visual entry. A list read is then grown,
// has a slot placed past its capacity refused, and its active records are
// read back.

#include <vector>

#include "base/config/cfg_text.h"
#include "math/math_transforms.h"
#include "visual/k3d_mesh_list.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFG_SetReportFunction(&Quiet);
  std::vector<u8> bytes(data, data + size);
  delete K3D_MeshList::po_LoadFromEntry(bytes.data(), static_cast<u32>(bytes.size()), 0x1234, 1 + size % 3);
  K3D_MeshList list;
  const u8* begin = bytes.data();
  const u8* after = list.pu32_LoadFromBuffer(begin, static_cast<u32>(bytes.size()), 0x1234);
  if (after == nullptr) {
    if (list.u32_GetCapacity() != 0 || list.u32_GetActiveCount() != 0) __builtin_trap();
    return 0;
  }
  if (after < begin || after > begin + bytes.size()) __builtin_trap();
  if (list.u32_GetActiveCount() > list.u32_GetCapacity()) __builtin_trap();
  u32 sum = 0;
  for (u32 i = 0; i < list.u32_GetActiveCount(); ++i) sum += list.pt_GetInstances()[i].u32_Color;
  (void)sum;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  if (list.b_SetInstanceMatrix(list.u32_GetCapacity(), m) != 0) __builtin_trap();
  list.Enlarge(list.u32_GetCapacity() + 2);
  if (list.b_SetInstanceMatrix(list.u32_GetCapacity() - 1, m) == 0) __builtin_trap();
  return 0;
}
