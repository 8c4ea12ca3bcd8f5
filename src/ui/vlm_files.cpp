/*
 * Loads UI package descriptors and the raw package and font blobs they name, and serves those
 * bytes to the UI library. A descriptor's load callback checks its entry, then registers textures
 * and queues references to textures, fonts and dependent descriptors. Visit picks the package key
 * for the language, resolves its blob and has the manager load it; VLM_FileReader finds the bytes
 * through the manager's records. AfterLoading gives names to textures and fonts, and Release
 * undoes the registrations. Blob bytes are freed once Visit has used them, while the blob objects
 * and their keys stay until Release, which unloads by key.
 */
#include "ui/vlm_files.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_manager.h"
#include "ui/vlm_services.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"
#include "visual/materials/k3d_texture_list.h"
#include "velum/material.h"

namespace {

constexpr u8 kVlfMode = LOA_kModeAlways;
constexpr u32 kVlfIndexBytes = 8;
constexpr u32 kVlfDependenceBytes = 4 + VLF_kNameSize;

// Null when there is no texture display; AfterLoading and Release then skip the list but still do
// the rest of their work.
K3D_texturelist* vlf_po_TextureList() {
  K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  return display != nullptr ? &display->o_GetTextureList() : nullptr;
}

// A stored 64-byte name, always terminated.
void vlf_ReadName(char** c, char (&name)[VLF_kNameSize + 1]) {
  // The stored name may fill all 64 bytes with no terminator, hence the 65th byte set here.
  LOA_ReadCharArray(name, c, VLF_kNameSize, kVlfMode);
  name[VLF_kNameSize] = 0;
}

// Reads `count` {u32 key, char[64] name} entries after checking they fit.
const char* vlf_pz_ReadDependences(char** c, TOOvector<VLF::ElementDependence>& list) {
  // Returns null on success, else the fault text that the caller's refusal prints after the field
  // name. The count is tested by division so that a huge value cannot overflow a product: with
  // 1000 bytes left, 1000 / 68 allows at most 14 entries.
  const u32 count = LOA_u32_Read(c, kVlfMode);
  if (LOA_b_ReadFailed()) return "count is cut short";
  if (count > VLM_u32_BytesLeft(*c) / kVlfDependenceBytes) return "count runs past the entry";
  if (count != 0 && list.SetMaxSize(count) == 0) return "list cannot be allocated";
  for (u32 i = 0; i < count; ++i) {
    // The element is reset to defaults, so mp_Place stays null until the loader or the caller
    // fills it; later passes take null as "not present".
    VLF::ElementDependence* e = list.push_empty();
    *e = VLF::ElementDependence();
    e->mh_Key = LOA_u32_Read(c, kVlfMode);
    vlf_ReadName(c, e->maz_Name);
  }
  return LOA_b_ReadFailed() ? "entries are cut short" : nullptr;
}

// Reads `count` {u32 index, u32 id} entries whose index is below `size`.
const char* vlf_pz_ReadIndices(char** c, u32 count, u32 size, TOOvector<VLF::ElementIndex>& list) {
  // No test of the bytes left is needed before reserving, because the caller has already checked
  // that both index lists and the table fit in the entry.
  if (count != 0 && list.SetMaxSize(count) == 0) return "list cannot be allocated";
  for (u32 i = 0; i < count; ++i) {
    const u32 index = LOA_u32_Read(c, kVlfMode);
    const u32 id = LOA_u32_Read(c, kVlfMode);
    if (LOA_b_ReadFailed()) return "entries are cut short";
    // An index equal to the size is refused too, so an accepted one always addresses a real row or
    // column of the package table.
    if (index >= size) return "entry's index is outside the table";
    // The entry stores no name for platforms and languages, so the name stays empty.
    list.push_back(VLF::ElementIndex(id, index, nullptr));
  }
  return nullptr;
}

}  // namespace

// When reading from a stream the cursor is ignored and the stream's own count is used. Otherwise a
// missing bound or a cursor outside the bounds gives 0, which makes the callers refuse any count
// above zero.
u32 VLM_u32_BytesLeft(const char* cursor) {
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return LOA_u32_StreamBytesLeft();
  const LOA_tt_ReadBounds b = LOA_GetReadBounds();
  if (b.pc_End == nullptr || cursor < b.pc_Begin || cursor > b.pc_End) return 0;
  return static_cast<u32>(b.pc_End - cursor);
}

// ---- Blobs.

VLB::VLB(u32 key, u32 size) : mh_Key(key), mu32_Size(size), mo_Data(MEM_Owned<u8>::Alloc(size)) {}

// Only the bytes go: key, size and type remain. Users must therefore test pu8_GetData() for null
// and not rely on mu32_Size, as VLM_FileReader::Open does.
void VLB::FreeData() { mo_Data.Reset(); }

// A font is taken out of the manager's registry before the delete, since RegisterFont was given
// this blob's address.
u32 VLB::Release() {
  if (LOA_b_DeleteAddress(this) == 0) return 0;
  if (mu32_Type == VLB_kFont)
    if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->UnloadFont(mh_Key);
  delete this;
  return 1;
}

// Makes a blob from the raw entry and returns it, or null when it is refused. An empty entry still
// yields a blob, with size 0 and no data. Fonts are registered with the manager here; packages are
// registered later by VLF::Visit.
void* VLB_p_Callback_Load(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto* blob = new VLB(ref->h_Key, size);
  if (blob == nullptr) return nullptr;
  if (size != 0 && blob->pu8_GetData() == nullptr) {
    CFG_Report("[VeLUm]ERR1201: UI blob $k%x refused: its %u bytes cannot be allocated\n", ref->h_Key, size);
    delete blob;
    return nullptr;
  }
  if (size != 0) LOA_ReadCharArray(reinterpret_cast<char*>(blob->pu8_GetData()), &cursor, static_cast<i32>(size), kVlfMode);
  // Tested before the font registration below, so a refused blob can be deleted without leaving
  // its address in the registry.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[VeLUm]ERR1201: UI blob $k%x refused: its bytes are cut short\n", ref->h_Key);
    delete blob;
    return nullptr;
  }
  blob->mu32_Type = ref->u32_Param;
  if (blob->mu32_Type == VLB_kFont)
    if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->RegisterFont(blob->mh_Key, blob);
  return blob;
}

// ---- Descriptors: entries.

VLF::ElementIndex::ElementIndex(u32 id, u32 index, const char* name) : mu32_Id(id), mu32_Index(index) {
  if (name != nullptr) STD_strncpy_s(maz_Name, sizeof maz_Name, name, sizeof maz_Name - 1);
}

VLF::ElementDependence::ElementDependence(u32 key, const char* name) : mh_Key(key) {
  if (name != nullptr) STD_strncpy_s(maz_Name, sizeof maz_Name, name, VLF_kNameSize);
}

VLF::VLF(u32 platforms, u32 languages) { SetTableSize(platforms, languages); }

// Counts are kept in 16 bits, hence the limit; the largest product, 65535 x 65535 = 4294836225,
// still fits a u32. The new table is allocated before any member changes, so a failure leaves the
// old table and counts intact. Index lists are not touched.
bool VLF::SetTableSize(u32 platforms, u32 languages) {
  if (platforms > 0xFFFFu || languages > 0xFFFFu) return false;
  const u32 cells = platforms * languages;
  MEM_Owned<u32> table = MEM_Owned<u32>::Alloc(cells);
  if (cells != 0 && !table) return false;
  if (cells != 0) std::memset(table.Get(), 0, cells * sizeof(u32));
  mo_Table = std::move(table);
  mu16_PlatformCount = static_cast<u16>(platforms);
  mu16_LanguageCount = static_cast<u16>(languages);
  return true;
}

// Cells lie row by row, one row per platform: with 3 languages, row 1 and column 2 give cell 1 * 3
// + 2 = 5.
u32 VLF::GetPackageFromIndex(i32 row, i32 column) const {
  if (row < 0 || column < 0 || row >= mu16_PlatformCount || column >= mu16_LanguageCount) return 0;
  return mo_Table[static_cast<u32>(row) * mu16_LanguageCount + static_cast<u32>(column)];
}

bool VLF::SetPackageFromIndex(i32 row, i32 column, u32 key) {
  if (row < 0 || column < 0 || row >= mu16_PlatformCount || column >= mu16_LanguageCount) return false;
  mo_Table[static_cast<u32>(row) * mu16_LanguageCount + static_cast<u32>(column)] = key;
  return true;
}

// The first entry with the id wins. The "not found" value 0xFFFFFFFF becomes -1 when the callers
// cast it to i32, and the table accessors reject negative indices, so an unlisted id needs no test
// of its own.
u32 VLF::u32_FindIndex(const TOOvector<ElementIndex>& list, u32 id) {
  for (u32 i = 0; i < list.size(); ++i)
    if (list[i].mu32_Id == id) return list[i].mu32_Index;
  return 0xFFFFFFFFu;
}

u32 VLF::GetPackageFromID(u32 platform, u32 language) const {
  return GetPackageFromIndex(static_cast<i32>(u32_FindIndex(mo_Platforms, platform)),
                             static_cast<i32>(u32_FindIndex(mo_Languages, language)));
}

bool VLF::SetPackageFromID(u32 platform, u32 language, u32 key) {
  return SetPackageFromIndex(static_cast<i32>(u32_FindIndex(mo_Platforms, platform)),
                             static_cast<i32>(u32_FindIndex(mo_Languages, language)), key);
}

// An id already listed is left as it is, even if another index is given. For -1 the candidates are
// tried upwards: with indices 0, 1 and 3 taken and size 5, the entry gets 2. If none is free, -1
// is stored as 0xFFFFFFFF and lookups through it find no cell.
void VLF::AddIndex(TOOvector<ElementIndex>& list, u32 size, u32 id, const char* name, i32 index) {
  if (u32_FindIndex(list, id) != 0xFFFFFFFFu) return;
  if (index == -1) {
    for (u32 candidate = 0; candidate < size && index == -1; ++candidate) {
      bool used = false;
      for (u32 i = 0; i < list.size(); ++i) used = used || list[i].mu32_Index == candidate;
      if (!used) index = static_cast<i32>(candidate);
    }
  }
  list.push_back(ElementIndex(id, static_cast<u32>(index), name));
}

void VLF::AddLanguage(u32 id, const char* name, i32 index) { AddIndex(mo_Languages, mu16_LanguageCount, id, name, index); }
void VLF::AddPlatform(u32 id, const char* name, i32 index) { AddIndex(mo_Platforms, mu16_PlatformCount, id, name, index); }

// ---- Descriptors: loading.

void* VLF_p_Callback_Load(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* c = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (c == nullptr) return nullptr;
  const u32 key = ref->h_Key;
  VLF* file = nullptr;
  // Captures file by reference, so it serves both before the allocation, when deleting null does
  // nothing, and after it. A plain delete is enough because no texture is registered and no
  // reference queued until all checks have passed; a refusal must not be added below that point.
  const auto refuse = [&](const char* field, const char* fault) -> void* {
    CFG_Report("[VeLUm]ERR1200: UI package descriptor $k%x refused: its %s %s\n", key, field, fault);
    LOA_SetReadFailed();
    delete file;
    return nullptr;
  };
  // Everything is read and checked first; registration and queuing follow.
  u32 version = LOA_u16_Read(&c, kVlfMode);
  const u32 platforms = LOA_u32_Read(&c, kVlfMode);
  const u32 languages = LOA_u32_Read(&c, kVlfMode);
  if (LOA_b_ReadFailed()) return refuse("header", "is cut short");
  if (version == 0) return refuse("version", "is 0");
  if (version > VLF_kVersion) version = VLF_kVersion;
  const u32 nameBytes = version > 1 ? VLF_kNameSize : 0;
  // The sum is 64-bit because large counts would wrap a u32. For version 2 with 2 platforms and 3
  // languages it is 16 + 24 + 24 + 64 = 128 bytes.
  const u64 tableBytes = static_cast<u64>(platforms) * kVlfIndexBytes + static_cast<u64>(languages) * kVlfIndexBytes +
                         static_cast<u64>(platforms) * languages * 4u + nameBytes;
  // This must come before SetTableSize and the index lists, which reserve memory according to
  // these counts.
  if (platforms > 0xFFFFu || languages > 0xFFFFu || tableBytes > VLM_u32_BytesLeft(c))
    return refuse("platform and language counts", "run past the entry");
  file = new VLF;
  if (file == nullptr || !file->SetTableSize(platforms, languages)) return refuse("table", "cannot be allocated");
  file->mu16_Version = static_cast<u16>(version);
  file->mh_Key = key;
  file->mpo_Big = ref->p_Big;
  if (version > 1) vlf_ReadName(&c, file->maz_Name);
  if (const char* fault = vlf_pz_ReadIndices(&c, platforms, platforms, file->mo_Platforms)) return refuse("platforms", fault);
  if (const char* fault = vlf_pz_ReadIndices(&c, languages, languages, file->mo_Languages)) return refuse("languages", fault);
  // Skipped for an empty table, which has no cells to fill. The product cannot wrap, as both
  // counts are at most 65535 here.
  if (platforms * languages != 0) LOA_ReadU32Array(file->mo_Table.Get(), &c, platforms * languages, kVlfMode);
  if (LOA_b_ReadFailed()) return refuse("package table", "is cut short");
  if (const char* fault = vlf_pz_ReadDependences(&c, file->mo_Textures)) return refuse("textures", fault);
  if (const char* fault = vlf_pz_ReadDependences(&c, file->mo_Fonts)) return refuse("fonts", fault);
  if (const char* fault = vlf_pz_ReadDependences(&c, file->mo_Packages)) return refuse("dependent packages", fault);
  // A descriptor among its own dependents would hold itself loaded for ever.
  for (u32 i = 0; i < file->mo_Packages.size(); ++i)
    if (file->mo_Packages[i].mh_Key == key) return refuse("dependent packages", "name the descriptor itself");
  if (version > 2) {
    if (const char* fault = vlf_pz_ReadDependences(&c, file->mo_AlphaTextures)) return refuse("alpha textures", fault);
    // Alpha entry i belongs to texture entry i, and the queuing loop below indexes mo_Textures
    // with it, so there may be fewer alpha textures but not more.
    if (file->mo_AlphaTextures.size() > file->mo_Textures.size())
      return refuse("alpha textures", "outnumber its textures");
  }
  // The flag exists from version 4 on; older descriptors count as language dependent.
  file->mb_LanguageDependent = version > 3 ? LOA_u32_Read(&c, kVlfMode) : 1;
  if (LOA_b_ReadFailed()) return refuse("language-dependent flag", "is cut short");

  VLM_Interface* manager = VLM_Interface::GetManager();
  for (u32 i = 0; i < file->mo_Textures.size(); ++i) {
    VLF::ElementDependence& e = file->mo_Textures[i];
    // With key 0 or no manager the slot stays null: nothing is queued, and AfterLoading and
    // Release pass over the entry.
    K3D_texture** slot = e.mh_Key != 0 && manager != nullptr ? manager->RegisterTexture(e.mh_Key) : nullptr;
    e.mp_Place = slot;
    // The loader writes the texture pointer into the manager's slot, not into the descriptor, so
    // mp_Place is the address of a pointer and needs one more dereference than it does for fonts
    // and packages.
    if (slot != nullptr) LOA_MakeFileRef(e.mh_Key, slot, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  }
  // These references carry the address of mp_Place inside the list elements. The font and package
  // lists must not grow or be reallocated while the loader may still write there.
  for (u32 i = 0; i < file->mo_Fonts.size(); ++i)
    LOA_MakeFileRef(file->mo_Fonts[i].mh_Key, &file->mo_Fonts[i].mp_Place, &VLB_p_Callback_Load, VLB_kFont, 0);
  for (u32 i = 0; i < file->mo_Packages.size(); ++i)
    LOA_MakeFileRef(file->mo_Packages[i].mh_Key, &file->mo_Packages[i].mp_Place, &VLF_p_Callback_Load, 0, 0);
  for (u32 i = 0; i < file->mo_AlphaTextures.size(); ++i) {
    VLF::ElementDependence& e = file->mo_AlphaTextures[i];
    const u32 textureKey = file->mo_Textures[i].mh_Key;
    // The alpha slot is looked up by the key of the colour texture, not by the alpha's own key, so
    // this loop has to follow the one that registers the textures.
    K3D_texture** slot = e.mh_Key != 0 && textureKey != 0 && manager != nullptr ? manager->GetAlphaTextureSlot(textureKey) : nullptr;
    e.mp_Place = slot;
    if (slot != nullptr) LOA_MakeFileRef(e.mh_Key, slot, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  }
  return file;
}

// ---- Descriptors: visit, after loading, release.

void VLF::FreeFontData() const {
  // Frees the bytes only; the blobs remain in mp_Place because Release still needs their keys to
  // unregister the fonts.
  for (u32 i = 0; i < mo_Fonts.size(); ++i)
    if (mo_Fonts[i].mp_Place != nullptr) static_cast<VLB*>(mo_Fonts[i].mp_Place)->FreeData();
}

// Loads this descriptor's package into the library after those of its dependents. A package
// missing from the table is reported, and the fonts' bytes are freed all the same.
void VLF::Visit() {
  if (mb_Visited != 0) return;
  // Set before the recursion, so a descriptor reached again by another path returns at once.
  mb_Visited = 1;
  ForEachDependent([](VLF* dependent) { dependent->Visit(); });
  // A descriptor that does not depend on the language uses language id 1, the "en" entry of the
  // code table, whatever language is current.
  const u32 language = mb_LanguageDependent != 0 ? TXT::mu32_CurrentLang : 1u;
  const u32 packageKey = GetPackageFromID(VLF_kPlatform, language);
  VLM_Interface* manager = VLM_Interface::GetManager();
  if (packageKey == 0) {
    CFG_Report("[VeLUm]ERR1204: For %s (key 0x%08x), couldn't find the package for the platform %i and the language %s "
               "(platform 0=PC,1=WII,2=X360,3=PS3). You need to import your velum packages for them and set them in "
               "your config file\n",
               maz_Name, mh_Key, static_cast<i32>(VLF_kPlatform), TXT::pz_GetLangCode(language));
  } else if (manager != nullptr) {
    const u32 stream = LOA_h_BeginStream(mpo_Big, packageKey, 5);
    LOA_MakeFileRef(packageKey, &mpo_PackageBlob, &VLB_p_Callback_Load, VLB_kPackage, 0);
    // Resolving here makes the loader fill mpo_PackageBlob before the next lines test it; without
    // it the reference would only be queued.
    LOA_Resolve(mpo_Big, 0);
    if (stream != 0) LOA_EndStream(mpo_Big);
    if (mpo_PackageBlob != nullptr) {
      // The loader resolved the key (swapped): the blob's key names it.
      const u32 blobKey = mpo_PackageBlob->mh_Key;
      // Registration and naming come before LoadPackage, because the file reader serves a package
      // only if the name in the manager's record matches the file the library asks for.
      manager->RegisterPackage(blobKey, mpo_PackageBlob);
      manager->SetPackageName(blobKey, maz_Name);
      manager->LoadPackage(blobKey);
      // The bytes are no longer needed once the package is loaded, but the blob itself stays:
      // Release takes the key to unload from it.
      mpo_PackageBlob->FreeData();
    } else {
      manager->LoadPackage(packageKey);  // reports the missing blob
    }
  }
  FreeFontData();
}

// Handles the colour textures, then the alpha textures, the fonts and the dependent descriptors.
// The flag is set first, so a descriptor shared by several others does not add its textures to the
// display list again.
void VLF::AfterLoading() {
  if (mb_AfterLoadingDone != 0) return;
  mb_AfterLoadingDone = 1;
  VLM_Interface* manager = VLM_Interface::GetManager();
  K3D_texturelist* list = vlf_po_TextureList();
  for (u32 i = 0; i < mo_Textures.size(); ++i) {
    const ElementDependence& e = mo_Textures[i];
    if (e.mp_Place == nullptr) continue;
    K3D_texture* texture = *static_cast<K3D_texture**>(e.mp_Place);
    char name[VLF_kNameSize + 1];
    STD_strncpy_s(name, sizeof name, e.maz_Name, VLF_kNameSize);
    // The name is cut at its first dot, so "icon.small.tga" is registered as "icon".
    if (char* dot = std::strchr(name, '.')) *dot = 0;
    if (manager != nullptr) manager->SetTextureName(e.mh_Key, name);
    if (texture == nullptr)
      CFG_Report("[VeLUm]WAR2018: VELUM File: Texture (%s) can't be loaded\n", name);
    else if (list != nullptr)
      list->AddTex(texture);
  }
  for (u32 i = 0; i < mo_AlphaTextures.size(); ++i) {
    const ElementDependence& e = mo_AlphaTextures[i];
    // Missing alpha textures are passed over without a warning, unlike the colour textures above.
    K3D_texture* texture = e.mp_Place != nullptr ? *static_cast<K3D_texture**>(e.mp_Place) : nullptr;
    if (texture != nullptr && list != nullptr) list->AddTex(texture);
  }
  for (u32 i = 0; i < mo_Fonts.size() && manager != nullptr; ++i) manager->SetFontName(mo_Fonts[i].mh_Key, mo_Fonts[i].maz_Name);
  ForEachDependent([](VLF* dependent) { dependent->AfterLoading(); });
}

// Tears down in dependency order: package, dependent descriptors, fonts, then textures. While the
// loader still counts a reference it returns 0 and changes nothing.
u32 VLF::Release() {
  if (LOA_b_DeleteAddress(this) == 0) return 0;
  VLM_Interface* manager = VLM_Interface::GetManager();
  if (mpo_PackageBlob != nullptr) {
    // The key is read from the blob, so the unload has to come before the blob's own release.
    if (manager != nullptr) manager->UnloadPackage(mpo_PackageBlob->mh_Key);
    mpo_PackageBlob->Release();
    mpo_PackageBlob = nullptr;
  }
  ForEachDependent([](VLF* dependent) { dependent->Release(); });
  for (u32 i = 0; i < mo_Fonts.size(); ++i)
    if (mo_Fonts[i].mp_Place != nullptr) static_cast<VLB*>(mo_Fonts[i].mp_Place)->Release();
  // The textures leave the display's list and give back the loader's
  // reference they were loaded with; then their records lose one.
  K3D_texturelist* list = vlf_po_TextureList();
  const auto drop = [list](const ElementDependence& e) {
    K3D_texture** slot = static_cast<K3D_texture**>(e.mp_Place);
    if (slot == nullptr || *slot == nullptr) return;
    K3D_texture* texture = *slot;
    if (list != nullptr) list->DelTex(texture);
    // With one reference left, Destroy gives up the last one, so the manager's slot is cleared
    // beforehand and never points to a dead texture. With more references the slot stays valid for
    // the other holders.
    if (LOA_u32_GetRefCount(texture) <= 1) *slot = nullptr;
    texture->Destroy();
  };
  // Alpha textures go first: their slots were obtained through the colour textures' keys, and
  // UnloadTexture below gives up the records under those keys.
  for (u32 i = 0; i < mo_AlphaTextures.size(); ++i) drop(mo_AlphaTextures[i]);
  for (u32 i = 0; i < mo_Textures.size(); ++i) {
    // No slot means RegisterTexture gave nothing for this entry, so there is no registration to
    // give back.
    if (mo_Textures[i].mp_Place == nullptr) continue;
    drop(mo_Textures[i]);
    if (manager != nullptr) manager->UnloadTexture(mo_Textures[i].mh_Key);
  }
  delete this;
  return 1;
}

// ---- The file reader.

bool VLM_FileReader::Open(const velum::FileName& name) {
  // Cleared first, so after a failed Open the reader holds no blob: Read returns false and the
  // size is 0.
  mpo_Blob = nullptr;
  const char* path = name.GetFullName();
  const char* file = path;
  // Keeps what follows the last slash of either kind: "ui/menu/hud.vlm" becomes "hud.vlm", the
  // form compared with the manager's records.
  for (const char* p = path; *p != 0; ++p)
    if (*p == '\\' || *p == '/') file = p + 1;
  VLM_Manager* manager = VLM_Manager::po_Get();
  if (manager == nullptr) return false;
  const VLB* blob = nullptr;
  const u32 kind = name.GetFileKind();
  if (kind == 1 || kind == 2) {
    // Packages are served only while the manager is loading them, and only under that package's
    // own name, compared without regard to case. Fonts are looked up among all registered ones.
    const VLM_VelumFile* record = manager->pt_GetPackageBeingLoaded();
    if (record != nullptr && STD_strcmpi(record->maz_Name, file) == 0) blob = record->mpo_Blob;
  } else if (kind == 6) {
    if (const VLM_VelumFile* record = manager->FindFontByName(file)) blob = record->mpo_Blob;
  }
  // A blob whose bytes were already freed still has its size, so the data pointer is tested as
  // well.
  if (blob == nullptr || blob->pu8_GetData() == nullptr || blob->mu32_Size == 0) return false;
  mpo_Blob = blob;
  return true;
}

// Asking for 128 bytes of a 100-byte blob copies 100 and returns false. There is no read position,
// so a second call copies the same bytes again.
bool VLM_FileReader::Read(void* data, velum::UInt32 length) {
  if (mpo_Blob == nullptr || mpo_Blob->pu8_GetData() == nullptr || data == nullptr) return false;
  const u32 n = length < mpo_Blob->mu32_Size ? length : mpo_Blob->mu32_Size;
  if (n != 0) std::memcpy(data, mpo_Blob->pu8_GetData(), n);
  return n == length;
}

velum::UInt32 VLM_FileReader::GetFileSize() const { return mpo_Blob != nullptr ? mpo_Blob->mu32_Size : 0; }

// ---- The library's services.

void VLM_BinaryLoadVisitor::ReserveTexturePool(velum::UInt32 count) {
  // No chunk is allocated for a package without textures or while the pool has no chunk list.
  if (count > 0 && VLM_Texture::ms_vlmPool.HasChunkList()) VLM_Texture::ms_vlmPool.AllocateChunk(count);
}
void VLM_BinaryLoadVisitor::EnableTexturePool(bool enabled) { VLM_Texture::ms_vlmPool.SetEnabled(enabled); }

velum::Texture* VLM_Factory::CreateTexture() { return new VLM_Texture(); }
velum::FileReader* VLM_Factory::CreateFileReader(velum::UInt32) { return new VLM_FileReader(); }
velum::BinaryLoadVisitor* VLM_Factory::CreateLoadVisitor(velum::Package* package, const velum::FileName* baseFileName) {
  return new VLM_BinaryLoadVisitor(package, baseFileName);
}

// A null out-parameter is skipped, and an object the caller has already supplied is kept. No
// pointer to the new objects is stored here, so they are the caller's to manage.
void VLM_ClientFactory::CreateObjects(velum::Factory** factory, velum::Render** render,
                                      velum::MatrixStack** matrixStack, velum::KeyMapper** keyMapper) {
  if (factory != nullptr && *factory == nullptr) *factory = new VLM_Factory();
  if (render != nullptr && *render == nullptr) *render = new VLM_Render();
  if (matrixStack != nullptr && *matrixStack == nullptr) *matrixStack = new VLM_MatrixStack();
  if (keyMapper != nullptr && *keyMapper == nullptr) *keyMapper = new VLM_KeyMapper();
}
