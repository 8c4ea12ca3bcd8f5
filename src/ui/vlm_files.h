// UI package descriptors (VLF) and blobs (VLB), and the engine's file
// services for the UI library: the file reader that serves blobs instead of
// files, the binary load visitor, the factory and the client factory.
//
// A descriptor entry (little-endian):
//   u16 version (1 to 4; higher reads as 4), u32 P platforms, u32 L languages,
//   [v > 1] char[64] package file name,
//   P x {u32 row index, u32 platform id}, L x {u32 column index, u32 language},
//   P x L u32 package blob keys (row by row; 0 none),
//   u32 T, T x {u32 texture key, char[64] name},
//   u32 F, F x {u32 font blob key, char[64] name},
//   u32 D, D x {u32 descriptor key, char[64] name},
//   [v > 2] u32 A, A x {u32 alpha texture key (0 none), char[64] name}, A <= T,
//   [v > 3] u32 language dependent (else 1).
// Every index and count is checked against the entry before anything is
// reserved; a descriptor that does not hold is refused with its key and the
// field named ([VeLUm]ERR1200) and nothing is registered or queued.
//
// A blob entry is the raw bytes of a package or font file; its kind comes
// from the reference (1 package, 2 font).
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/mem_owned.h"
#include "platform/sys/types.h"
#include "velum/binaryloadvisitor.h"
#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/render.h"

class BIG;
class K3D_texture;
struct LOA_tt_Ref;

inline constexpr u32 VLF_kVersion = 4;
inline constexpr u32 VLF_kNameSize = 64;
inline constexpr u32 VLB_kPackage = 1;
inline constexpr u32 VLB_kFont = 2;
// The platform whose packages a descriptor loads, whatever machine runs.
inline constexpr u32 VLF_kPlatform = 1;

// The bytes a loader may still read after the cursor: inside the read
// bounds, or in the open load stream.
u32 VLM_u32_BytesLeft(const char* cursor);

class VLB : public MEM_Allocator_S {
 public:
  VLB() = default;
  // A blob owning `size` bytes of the arena (none when the arena is full).
  VLB(u32 key, u32 size);
  ~VLB() = default;
  // Frees the bytes when the blob owns them.
  void FreeData();
  // Nothing while the loader holds a reference; otherwise a font leaves the
  // font registry and the blob is deleted. 1 when deleted.
  u32 Release();
  const u8* pu8_GetData() const { return mo_Data.Get(); }
  u8* pu8_GetData() { return mo_Data.Get(); }

  u32 mh_Key = 0;
  u32 mu32_Size = 0;
  u32 mu32_Type = 0;

 private:
  MEM_Owned<u8> mo_Data;
};

void* VLB_p_Callback_Load(LOA_tt_Ref* ref);

class VLF : public MEM_Allocator_S {
 public:
  struct ElementIndex {
    ElementIndex() = default;
    // At most 10 characters of the name are kept.
    ElementIndex(u32 id, u32 index, const char* name);
    u32 mu32_Id = 0xFFFFFFFFu;
    u32 mu32_Index = 0xFFFFFFFFu;
    char maz_Name[11] = {};
  };
  struct ElementDependence {
    ElementDependence() = default;
    // At most 64 characters of the name are kept.
    ElementDependence(u32 key, const char* name);
    u32 mh_Key = 0;
    // Textures: the address of the texture field that receives the texture;
    // fonts: the VLB; dependent packages: the VLF.
    void* mp_Place = nullptr;
    char maz_Name[VLF_kNameSize + 1] = {};
  };

  VLF() = default;
  VLF(u32 platforms, u32 languages);
  virtual ~VLF() = default;
  // 0 while the loader still holds a reference; otherwise unloads the
  // package, releases the dependent descriptors, fonts and textures and
  // deletes the descriptor (1).
  virtual u32 Release();
  // Names the registered textures and fonts and hands the textures to the
  // display, once (dependent descriptors after this one).
  virtual void AfterLoading();
  // Loads the package into the library, once (dependent descriptors first).
  void Visit();

  // ---- Tool accessors.
  const TOOvector<ElementIndex>& GetAllLanguages() const { return mo_Languages; }
  const TOOvector<ElementIndex>& GetAllPlatforms() const { return mo_Platforms; }
  const TOOvector<ElementDependence>& GetDependentTextures() const { return mo_Textures; }
  const TOOvector<ElementDependence>& GetDependentTexturesAlpha() const { return mo_AlphaTextures; }
  const TOOvector<ElementDependence>& GetDependentPackages() const { return mo_Packages; }
  const TOOvector<ElementDependence>& GetDependentFonts() const { return mo_Fonts; }
  // The table cell; 0 for an index outside the table.
  u32 GetPackageFromIndex(i32 row, i32 column) const;
  bool SetPackageFromIndex(i32 row, i32 column, u32 key);
  // The cell of a platform id and a language id; 0 when either is not listed.
  u32 GetPackageFromID(u32 platform, u32 language) const;
  bool SetPackageFromID(u32 platform, u32 language, u32 key);
  // Appends an entry for an id not yet listed; index -1 takes the lowest
  // unused index below L (or P), -1 when all are used.
  void AddLanguage(u32 id, const char* name, i32 index);
  void AddPlatform(u32 id, const char* name, i32 index);
  // Replaces the table by a zeroed one of the new size.
  bool SetTableSize(u32 platforms, u32 languages);

  u32 u32_GetPlatformCount() const { return mu16_PlatformCount; }
  u32 u32_GetLanguageCount() const { return mu16_LanguageCount; }
  const char* pz_GetName() const { return maz_Name; }
  u32 h_GetKey() const { return mh_Key; }
  u16 u16_GetVersion() const { return mu16_Version; }
  u32 b_IsVisited() const { return mb_Visited; }
  u32 b_IsLanguageDependent() const { return mb_LanguageDependent; }
  VLB* po_GetPackageBlob() const { return mpo_PackageBlob; }

 private:
  friend void* VLF_p_Callback_Load(LOA_tt_Ref* ref);
  static void AddIndex(TOOvector<ElementIndex>& list, u32 size, u32 id, const char* name, i32 index);
  static u32 u32_FindIndex(const TOOvector<ElementIndex>& list, u32 id);
  // The dependent descriptors present.
  template <class F>
  void ForEachDependent(F f) const {
    for (u32 i = 0; i < mo_Packages.size(); ++i)
      if (mo_Packages[i].mp_Place != nullptr) f(static_cast<VLF*>(mo_Packages[i].mp_Place));
  }
  void FreeFontData() const;

  VLB* mpo_PackageBlob = nullptr;
  u32 mb_LanguageDependent = 1;
  u16 mu16_LanguageCount = 0;
  u16 mu16_PlatformCount = 0;
  TOOvector<ElementIndex> mo_Languages;
  TOOvector<ElementIndex> mo_Platforms;
  MEM_Owned<u32> mo_Table;
  TOOvector<ElementDependence> mo_Textures;
  TOOvector<ElementDependence> mo_AlphaTextures;
  TOOvector<ElementDependence> mo_Packages;
  TOOvector<ElementDependence> mo_Fonts;
  u32 mb_AfterLoadingDone = 0;
  u32 mb_Visited = 0;
  char maz_Name[VLF_kNameSize + 1] = {};
  u32 mh_Key = 0;
  u16 mu16_Version = 0;
  BIG* mpo_Big = nullptr;  // the bigfile the descriptor came from
};

void* VLF_p_Callback_Load(LOA_tt_Ref* ref);

// Serves the blob of the package being loaded (".vlm", ".vlb") or of a font
// found by name (".vft"); every read starts at the blob's beginning.
class VLM_FileReader : public velum::FileReader {
 public:
  bool Open(const velum::FileName& name) override;
  void Close() override { mpo_Blob = nullptr; }
  // Copies what the blob holds of `length` bytes; false when it holds
  // fewer (the rest of the destination is left as it was).
  bool Read(void* data, velum::UInt32 length) override;
  velum::UInt32 GetFileSize() const override;

 private:
  const VLB* mpo_Blob = nullptr;
};

// The library's package reader with the engine's texture pool: one chunk of
// exactly the package's textures, enabled while it reads.
class VLM_BinaryLoadVisitor : public velum::BinaryLoadVisitor {
 public:
  using velum::BinaryLoadVisitor::BinaryLoadVisitor;
  void ReserveTexturePool(velum::UInt32 count) override;
  void EnableTexturePool(bool enabled) override;
};

// The engine's factory: blob readers, its load visitor and textures
// (VLM_Texture); the library's own creators for the rest.
class VLM_Factory : public velum::Factory {
 public:
  velum::Texture* CreateTexture() override;
  velum::FileReader* CreateFileReader(velum::UInt32 flag) override;
  velum::BinaryLoadVisitor* CreateLoadVisitor(velum::Package* package, const velum::FileName* baseFileName) override;
};

// Hands the library the engine's factory, render, matrix stack and key
// mapper (ui/vlm_services.h), each only where the out-pointer is null.
class VLM_ClientFactory : public velum::ClientFactory {
 public:
  void CreateObjects(velum::Factory** factory, velum::Render** render, velum::MatrixStack** matrixStack,
                     velum::KeyMapper** keyMapper) override;
};
