/*
 * Holds the key and the values of one configured list in file-wide state. A load takes the key
 * from the configuration, fetches the entry from the bigfile and passes it to the buffer reader,
 * which checks sizes against the loader's read bounds before storing a value. The reader empties
 * both lists first, so a refused entry leaves none of the earlier values. Lookups go to the first
 * list and answer 0 past its end.
 */
#include "visual/k3d_material_list.h"

#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "visual/materials/k3d_texture.h"

f32 K3D_texture::mf32_GlobalMipmapBias = 0.0f;

namespace {
u32 gh_MaterialList = 0;
std::vector<u32> go_ListValues;
std::vector<u32> go_SecondListValues;
constexpr u32 kListNameBytes = 64;
constexpr u32 kListRecordBytes = kListNameBytes + 4;
}  // namespace

void K3D_MaterialList_Destroy() {
  gh_MaterialList = 0;
  go_ListValues.clear();
  go_SecondListValues.clear();
}

// Changes the key only; values loaded earlier stay until the buffer reader or
// K3D_MaterialList_Destroy clears them.
void K3D_MaterialList_Load() { gh_MaterialList = CFG_GetHexVal("K3D_MaterialList"); }

void K3D_MaterialList_Load(BIG* bigfile) {
  K3D_MaterialList_Load();
  if (gh_MaterialList == 0 || bigfile == nullptr) return;
  LOA_tt_Ref ref{};
  ref.p_Big = bigfile;
  ref.h_Key = gh_MaterialList;
  u32 size = 0;
  // The loader's read bounds now cover the entry; the caller's come back
  // after.
  const LOA_tt_ReadBounds before = LOA_GetReadBounds();
  char* entry = static_cast<char*>(LOA_p_LoadRef(bigfile, &ref, &size, 0, 0, 0xFFFFFFFF));
  if (entry == nullptr)
    CFG_Report("[K3D]ERR0130: material list $k%x: entry is missing\n", gh_MaterialList);
  else
    K3D_MaterialList_b_LoadFromBuffer(entry, gh_MaterialList);
  LOA_RestoreReadBounds(before);
}

u32 K3D_MaterialList_h_GetKey() { return gh_MaterialList; }

bool K3D_MaterialList_b_LoadFromBuffer(char* c, u32 key) {
  go_ListValues.clear();
  go_SecondListValues.clear();
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (c == nullptr || bounds.pc_End == nullptr || c < bounds.pc_Begin || c > bounds.pc_End || bounds.pc_End - c < 12) {
    CFG_Report("[K3D]ERR0130: material list $k%x: header is cut short\n", key);
    return false;
  }
  LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 count1 = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 count2 = LOA_u32_Read(&c, LOA_kModeAlways);
  // Summed in 64 bits, so large counts cannot wrap and pass. Counts of 2 and 1 need 3 * 68 = 204
  // bytes after the header. The check comes before reserve, so a bad count cannot ask for a huge
  // allocation.
  if ((static_cast<u64>(count1) + count2) * kListRecordBytes > static_cast<u64>(bounds.pc_End - c)) {
    CFG_Report("[K3D]ERR0130: material list $k%x: record counts run past the entry\n", key);
    return false;
  }
  for (u32 list = 0; list < 2; ++list) {
    std::vector<u32>& values = list == 0 ? go_ListValues : go_SecondListValues;
    const u32 count = list == 0 ? count1 : count2;
    values.reserve(count);
    for (u32 i = 0; i < count; ++i) {
      LOA_SkipBytes(kListNameBytes, &c, LOA_kModeNotIn23);
      values.push_back(LOA_u32_Read(&c, LOA_kModeAlways));
    }
  }
  return true;
}

u32 K3D_MaterialList_u32_GetCount() { return static_cast<u32>(go_ListValues.size()); }

u32 K3D_MaterialList_u32_GetValue(u32 i) { return i < go_ListValues.size() ? go_ListValues[i] : 0u; }
