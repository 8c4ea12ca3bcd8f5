/*
 * Parses a stored effect-instance chunk into a K3D_HLSL_Instance, binds it to its effect and keeps
 * the textures named in its saved block loaded and listed. Parsing only queues work with the
 * loader: the effect's load while tags are read, then a resolve step at the end tag, which walks
 * the effect's parameter table to queue texture loads. The saved block is the shared state, since
 * its texture slots are found through po_HLSL and then hold the loaded addresses. AfterLoading
 * therefore has to follow those loads, and teardown has to visit the slots before it lets go of
 * the effect.
 */
#include "visual/materials/k3d_hlsl_instance.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_display.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"
#include "visual/materials/k3d_texture_list.h"
#include "visual/shaders/k3d_engineshader.h"

namespace {

// Returns nothing, so callers join it by a comma to the false or nullptr they return.
void RefuseHLSLInstance(const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0152: effect instance $k%x: %s %s\n", LOA_gh_CurFile, field, fault);
}

// 1 when n bytes can be read at the cursor (a load stream is trusted up to
// a bound its reader checks itself).
bool b_HLSLFits(u64 n, const char* cursor) {
  // 16u << 20 is 16777216 bytes; this caps what a stored size can make the callers allocate when
  // no end pointer is available to compare with.
  constexpr u64 kStreamBytesMax = 16u << 20;
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return n <= kStreamBytesMax;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // Without usable bounds, or with the cursor outside them, only an empty read fits. A cursor
  // equal to pc_End is accepted here and leaves 0 bytes.
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return n == 0;
  return n <= static_cast<u64>(bounds.pc_End - cursor);
}

// One list of saved items: u32 (ignored), u32 count, then items until the
// end tag. Each item is its tag and its size; the first `count` items hold
// u8 (second value), u8 (first value), u16 n, u32 m, n bytes (the second
// block), m bytes (the data block) and a u32; those beyond the count are
// skipped by their size. 0 when refused.
bool b_HLSLReadItems(char** cursor, u32 itemTag, u32 endTag, std::vector<K3D_HLSL_tt_SavedItem>* items) {
  LOA_u32_Read(cursor, LOA_kModeAlways);
  const u32 count = LOA_u32_Read(cursor, LOA_kModeAlways);
  // The end tag ends the list, not the count: with a count of 2 and three items stored, the third
  // is stepped over. A list shorter than its count is accepted.
  for (u32 i = 0; !LOA_b_ReadFailed(); ++i) {
    const u32 tag = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || tag == endTag) break;
    if (tag != itemTag) return RefuseHLSLInstance("saved item", "has no item tag"), false;
    const u32 size = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (i >= count) {
      if (!b_HLSLFits(size, *cursor)) return RefuseHLSLInstance("saved item", "runs past the data"), false;
      LOA_SkipBytes(size, cursor, LOA_kModeAlways);
      continue;
    }
    K3D_HLSL_tt_SavedItem item;
    item.u8_Second = LOA_u8_Read(cursor, LOA_kModeAlways);
    item.u8_First = LOA_u8_Read(cursor, LOA_kModeAlways);
    const u16 n = LOA_u16_Read(cursor, LOA_kModeAlways);
    const u32 m = LOA_u32_Read(cursor, LOA_kModeAlways);
    // The sum is made in 64 bits because n + m could wrap in 32: n = 16 and m = 0xFFFFFFF8 would
    // give 8 and pass. The check comes before the two assigns, so a corrupt size is refused before
    // memory is taken for it.
    if (LOA_b_ReadFailed() || !b_HLSLFits(static_cast<u64>(n) + m, *cursor))
      return RefuseHLSLInstance("saved item", "runs past the data"), false;
    item.au8_Second.assign(n, 0);
    LOA_ReadU8Array(item.au8_Second.data(), cursor, n, LOA_kModeAlways);
    item.au8_Data.assign(m, 0);
    LOA_ReadU8Array(item.au8_Data.data(), cursor, m, LOA_kModeAlways);
    LOA_u32_Read(cursor, LOA_kModeAlways);
    items->push_back(std::move(item));
  }
  // A failed read and the end tag leave the loop by the same break; this tells them apart.
  if (LOA_b_ReadFailed()) return RefuseHLSLInstance("saved items", "are cut short"), false;
  return true;
}

// The texture slots of the saved block the effect lays out: each usable
// texture parameter's 8 bytes {32-bit address, key} that lie inside the
// block at a 4-byte boundary.
template <class Fn>
void ForEachHLSLTextureSlot(K3D_HLSL_Instance* instance, Fn fn) {
  // Needs both the effect and the saved block, and visits nothing when either is gone.
  K3D_HLSL* effect = instance->po_HLSL;
  if (effect == nullptr || instance->au8_Saved.empty()) return;
  for (u32 i = 0; i < effect->u32_GetNbrVars(); ++i) {
    const K3D_HLSL_tt_Var* v = effect->pt_GetVar(i);
    if (!v->b_Usable() || v->u8_Type != K3D_kHLSLTexture || v->u16_Size < 8) continue;
    // With a 16-byte block, offset 8 is visited (8 + 8 = 16) and offset 12 is not (20). The 64-bit
    // sum also keeps K3D_kHLSLNoOffset from wrapping to a small number.
    if (static_cast<u64>(v->u32_Offset) + 8 > instance->au8_Saved.size() || v->u32_Offset % 4 != 0) continue;
    fn(reinterpret_cast<u32*>(instance->au8_Saved.data() + v->u32_Offset));
  }
}

}  // namespace

K3D_HLSL_Instance* K3D_HLSL_Instance::p_CreateFromBuffer(char** cursor) {
  if (LOA_u32_Read(cursor, LOA_kModeAlways) != K3D_kHLSLStart) return nullptr;
  // Taken before the instance queues anything, so that a refusal drops its own entries and leaves
  // earlier ones queued.
  const u32 pending = LOA_u32_PendingCount();
  auto* instance = new K3D_HLSL_Instance;
  char* end = instance != nullptr ? instance->pc_LoadFromBuffer(*cursor) : nullptr;
  if (end == nullptr) {
    // Nothing the chunk queued may write into the freed instance.
    LOA_DropPending(pending);
    if (instance != nullptr) instance->Destroy();
    LOA_SetReadFailed();
    return nullptr;
  }
  *cursor = end;
  return instance;
}

// Works on its own copy of the cursor; the caller's moves past the chunk only on success. Tags may
// come in any order, because what depends on several of them waits for the resolve step.
char* K3D_HLSL_Instance::pc_LoadFromBuffer(char* cursor) {
  for (;;) {
    const u32 tag = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return RefuseHLSLInstance("chunk", "ends before its end tag"), nullptr;
    switch (tag) {
      case K3D_kHLSLEnd:
        // Queued with the instance's address as its parameter, so the instance must stay alive
        // until the loader has run it.
        LOA_MakeFileRef(0, nullptr, p_Callback_ResolveInstance, sys::ToU32(this), LOA_kRefCallOnly);
        return cursor;
      case K3D_kHLSLEffectKey:
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        h_Effect = LOA_u32_Read(&cursor, LOA_kModeAlways);
        // A stored 0x102 becomes 2.
        u8_Technique = static_cast<u8>(LOA_u32_Read(&cursor, LOA_kModeAlways));
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (LOA_b_ReadFailed()) return RefuseHLSLInstance("effect key", "is cut short"), nullptr;
        if (h_Effect != 0) LOA_MakeFileRef(h_Effect, &po_HLSL, K3D_HLSL::p_Callback_LoadHLSL, 0, 0);
        break;
      case K3D_kHLSLEffectName: {
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (LOA_b_ReadFailed()) return RefuseHLSLInstance("effect name", "is cut short"), nullptr;
        if (n == 0 || n > K3D_kHLSLNameMax) return RefuseHLSLInstance("effect name", "length is 0 or over 260 bytes"), nullptr;
        if (!b_HLSLFits(n, cursor)) return RefuseHLSLInstance("effect name", "runs past the data"), nullptr;
        // The length counts the terminating zero, so the last byte read must be 0 before the
        // buffer is used as a C string below.
        ac_Name.assign(n, '\0');
        LOA_ReadCharArray(ac_Name.data(), &cursor, static_cast<i32>(n), LOA_kModeAlways);
        if (LOA_b_ReadFailed()) return RefuseHLSLInstance("effect name", "is cut short"), nullptr;
        if (ac_Name.back() != '\0') return RefuseHLSLInstance("effect name", "has no terminating zero"), nullptr;
        u8_Technique = static_cast<u8>(LOA_u32_Read(&cursor, LOA_kModeAlways));
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (LOA_b_ReadFailed()) return RefuseHLSLInstance("effect name", "is cut short"), nullptr;
        K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
        // Without a display the key stays 0, no load is queued, and the resolve step then finds no
        // effect.
        h_Effect = display != nullptr ? display->o_GetEngineShader().u32_GetFileKey(ac_Name.data()) : 0;
        if (h_Effect != 0) LOA_MakeFileRef(h_Effect, &po_HLSL, K3D_HLSL::p_Callback_LoadHLSL, 0, 0);
        break;
      }
      case K3D_kHLSLSavedData: {
        const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
        if (LOA_b_ReadFailed() || !b_HLSLFits(n, cursor)) return RefuseHLSLInstance("saved block", "runs past the data"), nullptr;
        au8_Saved.assign(n, 0);
        LOA_ReadU8Array(au8_Saved.data(), &cursor, n, LOA_kModeAlways);
        LOA_u32_Read(&cursor, LOA_kModeAlways);
        break;
      }
      case K3D_kHLSLItems1:
        if (!b_HLSLReadItems(&cursor, K3D_kHLSLItem1, K3D_kHLSLItems1End, &at_Items[0])) return nullptr;
        break;
      case K3D_kHLSLItems2:
        if (!b_HLSLReadItems(&cursor, K3D_kHLSLItem2, K3D_kHLSLItems2End, &at_Items[1])) return nullptr;
        break;
      case K3D_kHLSLValue: {
        const u32 v = LOA_u32_Read(&cursor, LOA_kModeAlways);
        // A stored 0 becomes 10, while a chunk without this tag leaves the field at 0xFFFFFFFF.
        u32_Value = v == 0 ? 10 : v;
        break;
      }
      default: break;  // any other word is skipped
    }
    // Catches reads the cases above did not check themselves, such as the value or the word after
    // the saved block.
    if (LOA_b_ReadFailed()) return RefuseHLSLInstance("chunk", "is cut short"), nullptr;
  }
}

void* K3D_HLSL_Instance::p_Callback_ResolveInstance(LOA_tt_Ref* ref) {
  auto* instance = sys::FromU32<K3D_HLSL_Instance>(ref->u32_Param);
  if (instance == nullptr) return nullptr;
  if (instance->po_HLSL == nullptr) {
    instance->u32_Generation = K3D_kHLSLNoGeneration;
    return nullptr;
  }
  instance->u32_Generation = instance->po_HLSL->u32_GetGeneration();
  ForEachHLSLTextureSlot(instance, [](u32* slot) {
    const u32 key = slot[1];
    // The stored address means nothing in this run. Clearing it lets later passes take a nonzero
    // word as a loaded texture.
    slot[0] = 0;
    // The loader is given a pointer into au8_Saved, so the block must not be resized or freed
    // while this load is pending.
    if (key != 0 && key != 0xFFFFFFFFu) LOA_MakeFileRef(key, slot, K3D_texture::p_Callback_LoadTexture, 0, 0);
  });
  return nullptr;
}

void K3D_HLSL_Instance::AfterLoading(BIG* bigfile) {
  (void)bigfile;
  K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  if (display == nullptr) return;
  ForEachHLSLTextureSlot(this, [display](u32* slot) {
    if (slot[0] != 0) display->o_GetTextureList().AddTex(sys::FromU32<K3D_texture>(slot[0]));
  });
}

void K3D_HLSL_Instance::FreeVar() {
  u32_Generation = K3D_kHLSLNoGeneration;
  if (K3D_TextureDisplay* display = K3D_po_TextureDisplay()) {
    ForEachHLSLTextureSlot(this, [display](u32* slot) {
      if (slot[0] != 0) display->o_GetTextureList().DelTex(sys::FromU32<K3D_texture>(slot[0]));
    });
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do. The empty
  // block also makes a second FreeVar visit no slots, so no texture is removed from the list
  // twice.
  std::vector<u8>().swap(au8_Saved);
}

void K3D_HLSL_Instance::FreeSaveVar() {
  for (std::vector<K3D_HLSL_tt_SavedItem>& items : at_Items) std::vector<K3D_HLSL_tt_SavedItem>().swap(items);
}

void K3D_HLSL_Instance::DestroyModel() {
  // Must come before po_HLSL is cleared: without the effect's parameter table the slots cannot be
  // found and their textures would stay in the list.
  FreeVar();
  K3D_HLSL::DestroyHLSL(po_HLSL);
  po_HLSL = nullptr;
}

void K3D_HLSL_Instance::Destroy() {
  FreeVar();
  K3D_HLSL::DestroyHLSL(po_HLSL);
  po_HLSL = nullptr;
  FreeSaveVar();
  delete this;
}

const u8* K3D_HLSL_Instance::pu8_GetVarData(u32 offset, u32 size) const {
  // With 16 saved bytes, a parameter at offset 12 of size 8 ends at 20, so all 8 bytes come from
  // the defaults; the two blocks are never mixed within one parameter. The pointer returned is
  // into a vector and lasts only until that block is changed or freed.
  if (static_cast<u64>(offset) + size <= au8_Saved.size()) return au8_Saved.data() + offset;
  if (po_HLSL == nullptr) return nullptr;
  const std::vector<u8>& defaults = po_HLSL->t_GetDefaultData();
  return static_cast<u64>(offset) + size <= defaults.size() ? defaults.data() + offset : nullptr;
}
