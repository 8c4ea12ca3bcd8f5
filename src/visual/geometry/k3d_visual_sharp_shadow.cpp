// The sharp-shadow record of a visual instance, read and dropped.

#include "visual/geometry/k3d_visual_sharp_shadow.h"

#include "base/config/cfg_text.h"

// Steps a load cursor over a versioned record whose contents are dropped: Load decodes the
// version, and the size derived from it both bounds the read and moves the cursor. Sizes are 8
// bytes for versions 0 and 1, 16 for 2 and 3, 24 for 4.
u32 K3D_SharpShadowInstanceData::u32_GetStoredSize(u32 version) {
  u32 words = 2;  // the version and one word
  if (version >= 2) words += 2;
  if (version >= 4) words += 2;
  if (version >= 5) words += 1;
  return 4 * words;
}

u32 K3D_SharpShadowInstanceData::Load(u8*& cursor, u32 remaining) {
  if (remaining < 4) {
    CFG_Report("[K3D]ERR0124: SharpShadows info of %u bytes has no version\n", remaining);
    cursor = nullptr;
    return 0;
  }
  const u32 version = cursor[0] | (cursor[1] << 8) | (cursor[2] << 16) | (static_cast<u32>(cursor[3]) << 24);
  // Checked before the size is computed, because u32_GetStoredSize would answer 28 bytes for any
  // later version.
  if (version > kNewestVersion) {
    CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported "
               ": %d). \n",
               "SharpShadows", static_cast<int>(version), static_cast<int>(kNewestVersion));
    cursor = nullptr;
    return 0;
  }
  const u32 size = u32_GetStoredSize(version);
  if (remaining < size) {
    CFG_Report("[K3D]ERR0124: SharpShadows info of version %u is cut short (%u bytes of %u)\n", version, remaining,
               size);
    cursor = nullptr;
    return 0;
  }
  cursor += size;
  return 1;
}
