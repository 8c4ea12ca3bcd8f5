// The engine shader table: the effect files (".fx" effect source, ".fxh"
// included header, ".fxm") of the "shaders" folder beside the program,
// scanned once when the display is made. Each file gets a key of a reserved
// range, so that effect references name disk files exactly like bigfile
// entries; keys follow the scan order and hold for one run only (they are
// never stored). The effect wrapper reads a key's file before it falls back
// to the bigfile.
#pragma once

#include <vector>

#include "platform/sys/types.h"

class BIG;

inline constexpr u32 K3DS_kEngineShaderKeyFirst = 0x3000000u;
inline constexpr u32 K3DS_kEngineShaderKeyLast = 0x3FFFFFFu;
inline constexpr u32 K3DS_kEngineShaderNameBytes = 260;

struct K3DS_tt_EngineShaderFile_ {
  char az_Name[K3DS_kEngineShaderNameBytes];  // relative to the folder, '/' between folders
  u32 h_Key;
  u32 au32_LastWrite[2];  // file time, low word first
};

class K3DS_engineshader {
 public:
  // The folder scanned (the display's shader path).
  void SetFolder(const char* folder);
  const char* pz_GetFolder() const { return maz_Folder; }
  // Frees the entries and scans the folder again.
  void Init();
  // Scans the folder recursively; a missing folder leaves the table empty.
  void Import();
  // Enters a file unless its name is entered already or its extension is
  // none of the three; the next key wraps inside the range.
  void AddFile(const char* name, const u32 lastWrite[2]);
  // By name (case ignored) or key; null when absent.
  K3DS_tt_EngineShaderFile_* pt_FindFile(const char* name);
  K3DS_tt_EngineShaderFile_* pt_FindFile(u32 key);
  static u32 b_IsEngineShaderKey(u32 key) { return key >= K3DS_kEngineShaderKeyFirst && key <= K3DS_kEngineShaderKeyLast; }
  // The key of a name, or 0.
  u32 u32_GetFileKey(const char* name);
  // The entry's name, or null for a key without entry.
  const char* psz_GetFileName(u32 key);
  // The part after the last '/', or the whole name; null without entry.
  const char* psz_GetShortFileName(u32 key);
  // The key of the file of the same name with extension ext (the last '.'
  // and what follows replaced), its name written into outName (260 bytes)
  // when given; 0 when the key, the dot or the other file is missing.
  u32 u32_GetFileOtherExtKey(u32 key, const char* ext, char* outName);
  // 1 when the entry's extension equals ext, case ignored.
  u32 b_IsFileExt(u32 key, const char* ext);
  // -1, 0, 1 by last-write time; 1 when only a exists, -1 when only b.
  i32 i32_CompareFileTime(u32 a, u32 b);
  // The file opened for reading, or -1.
  i64 h_OpenFileForReading(u32 key);
  // The whole file with a zero byte after it: in a buffer of the calling
  // thread (valid until its next such read) or, with ownBuffer, in a block
  // the caller owns (FreeOwnBuffer). Null when the file cannot be read.
  char* p_LoadFile(BIG* bigfile, u32 key, u32* outSize, i32 ownBuffer);
  static void FreeOwnBuffer(char* buffer);
  // Frees the entries.
  void Close();
  u32 u32_GetCount() const { return static_cast<u32>(mo_Files.size()); }

 private:
  void ImportFolder(const char* relative, u32 depth);

  char maz_Folder[K3DS_kEngineShaderNameBytes] = {};
  u32 mu32_NextKey = K3DS_kEngineShaderKeyFirst;
  std::vector<K3DS_tt_EngineShaderFile_> mo_Files;
};
