// Shadow bigfiles: link paths, their translation to the current branch, the
// naming, opening and indexing of shadow bigfiles, and reads through links.
//
// A link path is "<$shadow$>/kk/ll/kkkkkkkk.<branch>.<extension>" (the key's
// top byte, bottom byte and all eight digits). The shadow bigfile serving it
// is the main bigfile's path without its extension, then the link from its
// first '.', then ".bf": data.bf -> data.<branch>.<extension>.bf, always in
// the main bigfile's folder.

#include "base/bigfile/big_file.h"
#include "base/config/cfg_shadow.h"
#include "base/text/std_convert.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

// Serves links stored in one bigfile from other bigfiles that are opened on first use and kept. A
// read takes the key out of the link, rewrites the link for the configured branch unless the
// caller already did, composes a bigfile name from it, finds or opens that bigfile, then looks the
// key up and reads there. Open bigfiles are shared through map_Shadow: searching and appending
// happen under m_ShadowLock, and nothing here removes or reorders entries, so a returned index can
// be used after the lock is released.
void BIG_S_P4::Shadow_GetLink(u32 key, const char* branch, const char* extension, char* out) {
  if (!branch || !out) return;
  STD_snprintf(out, BIG_kLinkSize, "<$shadow$>/%02x/%02x/%08x.%s.%s", key >> 24, key & 0xFF, key, branch,
               extension ? extension : "");
}

// Parses the hexadecimal digits after the last '/': "<$shadow$>/12/78/12345678.b.e" gives
// 0x12345678. A link without '/' gives 0, which p_FindShadow refuses as naming no key.
u32 BIG_S_P4::Shadow_h_GetKeyFromLink(const char* link) {
  const char* slash = link ? STD_strrchr(link, '/') : nullptr;
  return slash ? static_cast<u32>(STD_atox(slash + 1)) : 0;
}

// Only the extension after the last '.' survives from the old link; folders, digits and branch are
// written anew. On failure `out` is left empty, which is how p_FindShadow detects it.
void BIG_S_P4::Shadow_TranslateLink(u32 key, const char* link, char* out) {
  out[0] = 0;
  const char* dot = link ? STD_strrchr(link, '.') : nullptr;
  if (!dot) return;
  const CFG_tt_ShadowDef* def = CFG_pt_FindShadowDef(dot + 1);
  if (!def) return;
  Shadow_GetLink(key, CFG_pz_GetShadowBranch(def), dot + 1, out);
}

u32 BIG_S_P4::b_ComposeShadowName(const char* link, char* name) {
  const char* suffix = link ? STD_strchr(link, '.') : nullptr;
  if (!suffix) return 0;
  // The suffix comes from stored data: it may name a file beside the main
  // bigfile, never one in another folder.
  for (const char* c = suffix; *c; ++c) {
    // The cast keeps bytes from 0x80 up out of the control-character test where char is signed.
    if (*c == '/' || *c == '\\' || static_cast<u8>(*c) < 0x20 || *c == 0x7F)
      return BIG_u32_Fail("%s: the link \"%s\" would leave the bigfile's folder", maz_Path, link);
  }
  const char* dot = STD_strrchr(maz_Path, '.');
  const char* slash = STD_strrchr(maz_Path, '/');
  const char* backslash = STD_strrchr(maz_Path, '\\');
  const char* separator = slash > backslash ? slash : backslash;
  // A '.' before the last separator belongs to a folder name and must not cut the path: "a.b/data"
  // and "a.b/data.bf" both give a stem of 8 characters.
  const int stem = dot && dot > separator ? static_cast<int>(dot - maz_Path) : static_cast<int>(STD_strlen(maz_Path));
  if (STD_snprintf(name, kShadowNameSize, "%.*s%s.bf", stem, maz_Path, suffix) < 0)
    return BIG_u32_Fail("%s: the shadow bigfile name for \"%s\" is too long", maz_Path, link);
  return 1;
}

u32 BIG_S_P4::Shadow_u32_GetShadowBFIndex(const char* link, u32) {
  char name[kShadowNameSize];
  if (!b_ComposeShadowName(link, name)) return 0xFFFFFFFFu;
  // Held over both the search and the open, so two threads asking for the same name cannot each
  // open it.
  sys::ScopedLock<sys::Mutex> lock(m_ShadowLock);
  const u32 count = mu32_ShadowCount.load();
  for (u32 i = 0; i < count; ++i)
    if (STD_strcmpi(map_Shadow[i]->pz_GetPath(), name) == 0) return i;
  return u32_OpenShadowLocked(name);
}

u32 BIG_S_P4::Shadow_u32_OpenShadowBF(const char* name, u32) {
  sys::ScopedLock<sys::Mutex> lock(m_ShadowLock);
  return u32_OpenShadowLocked(name);
}

// The caller holds m_ShadowLock: the count is read here and stored again at the end, and the slot
// between belongs to this thread only under the lock.
u32 BIG_S_P4::u32_OpenShadowLocked(const char* name) {
  const u32 count = mu32_ShadowCount.load();
  if (count >= kMaxShadows) {
    BIG_u32_Fail("%s: %u shadow bigfiles are open already, %s is not opened", maz_Path, kMaxShadows, name);
    return 0xFFFFFFFFu;
  }
  BIG_S_P4* shadow = new BIG_S_P4;
  if (!shadow) {
    BIG_u32_Fail("%s: no memory for the shadow bigfile %s", maz_Path, name);
    return 0xFFFFFFFFu;
  }
  if (!shadow->b_Open(name, 1, 0)) {
    // Not kept: the open is tried again at the next use.
    shadow->Destroy();
    delete shadow;
    return 0xFFFFFFFFu;
  }
  map_Shadow[count] = shadow;
  // Stored after the slot is filled, with release order, so a thread that sees the new count also
  // sees the pointer.
  mu32_ShadowCount.store(count + 1, std::memory_order_release);
  return count;
}

const char* BIG_S_P4::Shadow_GetShadowBFName(const char* link) {
  const u32 index = Shadow_u32_GetShadowBFIndex(link);
  return index == 0xFFFFFFFFu ? nullptr : map_Shadow[index]->pz_GetPath();
}

// Takes the link as it stands, without translating its branch. An unopened bigfile and a missing
// key both come back as an absent position.
i64_ BIG_S_P4::Shadow_i64_KeyToPosInShadowBF(const char* link, u32 key) {
  const u32 index = Shadow_u32_GetShadowBFIndex(link);
  return index == 0xFFFFFFFFu ? i64_Absent : map_Shadow[index]->i64_KeySearchPos(key);
}

// Returns the bigfile serving the link and sets `position` to the key's entry, or returns null
// after a failed step. A nonzero `translated` means the link already names the wanted branch.
BIG_S_P4* BIG_S_P4::p_FindShadow(const char* link, u32 key, u32 translated, i64_* position) {
  if (key == 0) {
    BIG_u32_Fail("%s: the link \"%s\" names no key", maz_Path, link ? link : "");
    return nullptr;
  }
  char translatedLink[BIG_kLinkSize];
  if (!translated) {
    Shadow_TranslateLink(key, link, translatedLink);
    if (!translatedLink[0]) {
      BIG_u32_Fail("%s: no shadow definition serves the link \"%s\"", maz_Path, link);
      return nullptr;
    }
    link = translatedLink;
  }
  const u32 index = Shadow_u32_GetShadowBFIndex(link);
  if (index == 0xFFFFFFFFu) return nullptr;
  BIG_S_P4* shadow = map_Shadow[index];
  EnsureRegisteredWith(shadow);
  *position = shadow->i64_KeySearchPos(key);
  if (position->u32_High == 0xFFFFFFFFu) {
    BIG_u32_Fail("%s: the shadow bigfile %s has no key %08x", maz_Path, shadow->pz_GetPath(), key);
    return nullptr;
  }
  return shadow;
}

// Follows one level only: an entry that is itself a link is refused, so links cannot form a loop.
u32 BIG_S_P4::b_ReadThroughLink(const char* link, void* data, u32 dataCapacity, void* refs, u32 refCapacity,
                                u32 translated) {
  i64_ position;
  BIG_S_P4* shadow = p_FindShadow(link, Shadow_h_GetKeyFromLink(link), translated, &position);
  if (!shadow) return 0;
  BIG_tt_FileHeader_ header;
  if (!shadow->ReadFileHeader(position, &header)) return 0;
  // The caller's buffers were sized from the main entry's header.
  if (header.u32_Flags & BIG_kFlagLink)
    return BIG_u32_Fail("%s: the linked entry of \"%s\" is itself a link", maz_Path, link);
  // The sizes must be equal, not merely fit, because the caller goes on using the size from its
  // own header. 0xFFFFFFFF means the caller gave no size and skips the check.
  if (data && dataCapacity != 0xFFFFFFFFu && header.u32_RealSize != dataCapacity)
    return BIG_u32_Fail("%s: the linked entry of \"%s\" holds %u bytes, its link says %u", maz_Path, link,
                        header.u32_RealSize, dataCapacity);
  if (refs && refCapacity != 0xFFFFFFFFu && header.u32_RefSize != refCapacity)
    return BIG_u32_Fail("%s: the linked entry of \"%s\" has %u reference bytes, its link says %u", maz_Path, link,
                        header.u32_RefSize, refCapacity);
  // Continues from the position ReadFileHeader left just behind the header, so no other read of
  // the shadow bigfile may come between the two.
  return shadow->b_ReadFilePriv(&header, data, refs);
}

// Passes no capacities, so the buffers must already hold the linked entry's full real size and
// reference size.
u32 BIG_S_P4::Shadow_b_ReadFile(const char* link, void* data, void* refs, u32 translated, u32*) {
  return b_ReadThroughLink(link, data, 0xFFFFFFFFu, refs, 0xFFFFFFFFu, translated);
}

// When no shadow bigfile or key is found, `header` stays untouched; when the header read itself
// fails, it is cleared.
u32 BIG_S_P4::Shadow_b_ReadFileHeader(const char* link, BIG_tt_FileHeader_* header, u32 translated) {
  // The key is read from the name part, at most 63 characters.
  char namePart[64] = {};
  if (const char* slash = link ? STD_strrchr(link, '/') : nullptr) STD_strncpy(namePart, slash + 1, sizeof(namePart));
  i64_ position;
  BIG_S_P4* shadow = p_FindShadow(link, static_cast<u32>(STD_atox(namePart)), translated, &position);
  return shadow && shadow->ReadFileHeader(position, header);
}
