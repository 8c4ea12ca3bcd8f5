#include "visual/k3d_hlsl_instance.h"

#include "base/loader/loa_readers.h"

namespace {

// 1 when n bytes can be read at the cursor (a load stream is trusted up to
// a bound its reader checks itself).
bool b_HLSLFits(u64 n, const char* cursor) {
  constexpr u64 kStreamBytesMax = 16u << 20;
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return n <= kStreamBytesMax;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return n == 0;
  return n <= static_cast<u64>(bounds.pc_End - cursor);
}

// One list of saved items: u32 (ignored), u32 count, then items until the
// end tag. Each item is its tag and its size; the first `count` items hold
// u8, u8, u16 n, u32 m, n bytes, m bytes and a u32, those beyond the count
// are skipped by their size. The item fields are the effect's; the least
// instance reads past them. 0 when refused.
bool b_SkipItems(char** cursor, u32 itemTag, u32 endTag) {
  LOA_u32_Read(cursor, LOA_kModeAlways);
  const u32 count = LOA_u32_Read(cursor, LOA_kModeAlways);
  for (u32 i = 0; !LOA_b_ReadFailed(); ++i) {
    const u32 tag = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || tag == endTag) break;
    if (tag != itemTag) return false;
    const u32 size = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (i >= count) {
      if (!b_HLSLFits(size, *cursor)) return false;
      LOA_SkipBytes(size, cursor, LOA_kModeAlways);
      continue;
    }
    LOA_u16_Read(cursor, LOA_kModeAlways);
    const u16 n = LOA_u16_Read(cursor, LOA_kModeAlways);
    const u32 m = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (!b_HLSLFits(static_cast<u64>(n) + m, *cursor)) return false;
    LOA_SkipBytes(n + m, cursor, LOA_kModeAlways);
    LOA_u32_Read(cursor, LOA_kModeAlways);
  }
  return !LOA_b_ReadFailed();
}

}  // namespace

K3D_HLSL_Instance* K3D_HLSL_Instance::p_CreateFromBuffer(char** cursor) {
  if (LOA_u32_Read(cursor, LOA_kModeAlways) != K3D_kHLSLStart) return nullptr;
  auto* instance = new K3D_HLSL_Instance;
  char* end = instance != nullptr ? instance->pc_LoadFromBuffer(*cursor) : nullptr;
  if (end == nullptr) {
    if (instance != nullptr) instance->Destroy();
    LOA_SetReadFailed();
    return nullptr;
  }
  *cursor = end;
  return instance;
}

char* K3D_HLSL_Instance::pc_LoadFromBuffer(char* cursor) {
  for (;;) {
    const u32 tag = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return nullptr;
    switch (tag) {
      case K3D_kHLSLEnd: return cursor;
      case K3D_kHLSLEffectKey:
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        h_Effect = LOA_u32_Read(&cursor, LOA_kModeAlways);
        u8_Technique = static_cast<u8>(LOA_u32_Read(&cursor, LOA_kModeAlways));
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        break;
      case K3D_kHLSLEffectName: {
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (n > K3D_kHLSLNameMax || !b_HLSLFits(n, cursor)) return nullptr;
        ac_Name.assign(n + 1, '\0');
        LOA_ReadCharArray(ac_Name.data(), &cursor, static_cast<i32>(n), LOA_kModeAlways);
        u8_Technique = static_cast<u8>(LOA_u32_Read(&cursor, LOA_kModeAlways));
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        break;
      }
      case K3D_kHLSLSavedData: {
        const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (!b_HLSLFits(n, cursor)) return nullptr;
        au8_Saved.assign(n, 0);
        LOA_ReadU8Array(au8_Saved.data(), &cursor, n, LOA_kModeAlways);
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        break;
      }
      case K3D_kHLSLItems1:
        if (!b_SkipItems(&cursor, K3D_kHLSLItem1, K3D_kHLSLItems1End)) return nullptr;
        break;
      case K3D_kHLSLItems2:
        if (!b_SkipItems(&cursor, K3D_kHLSLItem2, K3D_kHLSLItems2End)) return nullptr;
        break;
      case K3D_kHLSLValue: {
        const u32 v = LOA_u32_Read(&cursor, LOA_kModeAlways);
        u32_Value = v == 0 ? 10 : v;
        break;
      }
      default: break;  // any other word is skipped
    }
    if (LOA_b_ReadFailed()) return nullptr;
  }
}

void K3D_HLSL_Instance::Destroy() { delete this; }
