#include "visual/k3d_shadow_chunk.h"

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "visual/k3d_display.h"

namespace {

constexpr u32 kNewestShadowChunk = 10;

char* Refuse(u32 key, const char* fault, u32 value = 0) {
  CFG_Report("[K3D]ERR0175: visual $k%x: basic shadow refused: %s %u\n", key, fault, value);
  return nullptr;
}

u32 u32_BytesLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

}  // namespace

char* K3D_pc_ReadBasicShadow(char* cursor, u32 key, K3D_VisualInstance* caster, K3D_tt_BasicShadow* out) {
  out->po_Shadow.reset();
  out->u32_LinkKey = 0;
  if (cursor == nullptr) return nullptr;
  char* c = cursor;
  const u32 has = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return Refuse(key, "its has-shadow word is cut short; bytes left", u32_BytesLeft(cursor));
  if (has == 0) return c;
  // The version first, so that a chunk too new is told apart from one cut
  // short (the chunk reader answers null for both).
  if (u32_BytesLeft(c) >= 4) {
    char* peek = c;
    const u32 version = LOA_u32_Read(&peek, LOA_kModeAlways);
    if (version > kNewestShadowChunk) return Refuse(key, "its shadow chunk is newer than the reader; version", version);
  }
  // The chunk queues the load of its texture into the shadow: taken back
  // when the shadow is not handed out.
  const u32 pending = LOA_u32_PendingCount();
  std::unique_ptr<K3D_ShadowInstance> shadow(new K3D_ShadowInstance(caster));
  if (shadow == nullptr) return Refuse(key, "no shadow instance can be had from the pool; size", static_cast<u32>(sizeof(K3D_ShadowInstance)));
  u32* after = K3D_S::SDW_pu32_LoadFromBuffer(shadow.get(), reinterpret_cast<u32*>(c));
  if (after == nullptr) {
    LOA_DropPending(pending);
    return Refuse(key, "its shadow chunk is cut short; bytes left", u32_BytesLeft(c));
  }
  c = reinterpret_cast<char*>(after);
  const u32 link = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    LOA_DropPending(pending);
    return Refuse(key, "its link key is cut short; bytes left", u32_BytesLeft(c));
  }
  out->po_Shadow = std::move(shadow);
  out->u32_LinkKey = link;
  return c;
}
