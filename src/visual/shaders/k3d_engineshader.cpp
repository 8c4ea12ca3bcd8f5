/*
 * Builds a table of shader source files found on disk and loads them by key. Init empties the
 * table and walks the set folder; ImportFolder passes each usable file to AddFile, which filters
 * by extension, drops repeats and hands out the next key. The other methods start from a key or
 * name, look it up linearly through pt_FindFile and work on the entry found. SetFolder has to come
 * before Init or Import, since an empty folder means nothing is scanned. File contents are not
 * kept: p_LoadFile opens and reads the file again at each call.
 */
#include "visual/shaders/k3d_engineshader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/std_file.h"
#include "base/memory/mem_owned.h"
#include "platform/gfx/hlsl/parser.h"

namespace {

// Folders deeper than this are not entered (a guard against link loops the
// search does not report as links).
constexpr u32 kEngineShaderDepthMax = 16;

bool b_EngineShaderSameNoCase(const char* a, const char* b) { return gfx::hlsl::EqualNoCase(a, b); }

// The result includes the dot, so extensions to compare with it are written as ".fx", not "fx".
const char* pz_EngineShaderExt(const char* name) { return std::strrchr(name, '.'); }

// t[0] is the low word: {5, 1} gives 0x100000005, so two times compare correctly as plain
// integers.
u64 u64_EngineShaderTime(const u32 t[2]) { return (static_cast<u64>(t[1]) << 32) | t[0]; }

// The calling thread's buffer of file reads without own buffer.
std::vector<char>& o_EngineShaderBuffer() {
  // One buffer per thread lets threads load files without a lock, but a second unowned load on the
  // same thread overwrites the first.
  thread_local std::vector<char> buffer;
  return buffer;
}

}  // namespace

void K3DS_engineshader::SetFolder(const char* folder) {
  // A null folder becomes the empty string, which turns Import off; a path over 259 characters is
  // cut.
  std::snprintf(maz_Folder, sizeof maz_Folder, "%s", folder != nullptr ? folder : "");
}

void K3DS_engineshader::Init() {
  // Close leaves mu32_NextKey alone, so files scanned again get new keys and a key from before the
  // rescan finds nothing until the range has wrapped.
  Close();
  Import();
}

void K3DS_engineshader::Import() {
  // With an empty folder the search pattern would begin with "/" and scan from the root of the
  // file system.
  if (maz_Folder[0] != '\0') ImportFolder("", 0);
}

void K3DS_engineshader::ImportFolder(const char* relative, u32 depth) {
  if (depth > kEngineShaderDepthMax) return;
  char pattern[2 * K3DS_kEngineShaderNameBytes];
  std::snprintf(pattern, sizeof pattern, "%s%s%s/*.*", maz_Folder, relative[0] != '\0' ? "/" : "", relative);
  STD_tt_FindData data{};
  const STD_tt_FindHandle h = STD_h_IOFindFirstFile(pattern, &data);
  if (h == STD_kInvalidFindHandle) return;
  // Subfolders are collected first and entered after the search handle is closed, so only one
  // search is open at a time and a folder's own files get their keys before those of its
  // subfolders.
  std::vector<std::string> folders;
  do {
    char name[2 * K3DS_kEngineShaderNameBytes];
    const int n = std::snprintf(name, sizeof name, "%s%s%s", relative, relative[0] != '\0' ? "/" : "", data.az_Name);
    // n is the length the full name would need, so a name that does not fit az_Name with its zero
    // is skipped, not cut.
    if (n <= 0 || static_cast<u32>(n) >= K3DS_kEngineShaderNameBytes) continue;  // too long to enter
    if ((data.u32_Attributes & sys::kAttributeLink) != 0) continue;
    if ((data.u32_Attributes & sys::kAttributeFolder) != 0) {
      // Entering "." or ".." would scan the same folder or its parent again.
      if (std::strcmp(data.az_Name, ".") != 0 && std::strcmp(data.az_Name, "..") != 0) folders.emplace_back(name);
      continue;
    }
    AddFile(name, data.au32_LastWriteTime);
  } while (STD_b_IOFindNextFile(h, &data) != 0);
  STD_IOFindClose(h);
  for (const std::string& f : folders) ImportFolder(f.c_str(), depth + 1);
}

void K3DS_engineshader::AddFile(const char* name, const u32 lastWrite[2]) {
  // The repeat check ignores case, so of "Sky.fx" and "sky.fx" only the first one found is
  // entered.
  if (name == nullptr || std::strlen(name) >= K3DS_kEngineShaderNameBytes || pt_FindFile(name) != nullptr) return;
  const char* ext = pz_EngineShaderExt(name);
  if (ext == nullptr || !(b_EngineShaderSameNoCase(ext, ".fxm") || b_EngineShaderSameNoCase(ext, ".fx") ||
                          b_EngineShaderSameNoCase(ext, ".fxh")))
    return;
  K3DS_tt_EngineShaderFile_ entry{};
  std::snprintf(entry.az_Name, sizeof entry.az_Name, "%s", name);
  entry.h_Key = mu32_NextKey;
  entry.au32_LastWrite[0] = lastWrite[0];
  entry.au32_LastWrite[1] = lastWrite[1];
  mo_Files.push_back(entry);
  if (++mu32_NextKey > K3DS_kEngineShaderKeyLast) mu32_NextKey = K3DS_kEngineShaderKeyFirst;
}

K3DS_tt_EngineShaderFile_* K3DS_engineshader::pt_FindFile(const char* name) {
  if (name == nullptr) return nullptr;
  // The pointer returned goes into mo_Files: a later AddFile may move the entries and Close
  // removes them, so it must not be kept across either.
  for (K3DS_tt_EngineShaderFile_& f : mo_Files)
    if (b_EngineShaderSameNoCase(f.az_Name, name)) return &f;
  return nullptr;
}

K3DS_tt_EngineShaderFile_* K3DS_engineshader::pt_FindFile(u32 key) {
  for (K3DS_tt_EngineShaderFile_& f : mo_Files)
    if (f.h_Key == key) return &f;
  return nullptr;
}

u32 K3DS_engineshader::u32_GetFileKey(const char* name) {
  const K3DS_tt_EngineShaderFile_* f = pt_FindFile(name);
  // 0 lies outside the key range and so cannot be confused with an entry's key.
  return f != nullptr ? f->h_Key : 0;
}

const char* K3DS_engineshader::psz_GetFileName(u32 key) {
  const K3DS_tt_EngineShaderFile_* f = pt_FindFile(key);
  return f != nullptr ? f->az_Name : nullptr;
}

const char* K3DS_engineshader::psz_GetShortFileName(u32 key) {
  const char* name = psz_GetFileName(key);
  if (name == nullptr) return nullptr;
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

u32 K3DS_engineshader::u32_GetFileOtherExtKey(u32 key, const char* ext, char* outName) {
  const char* name = psz_GetFileName(key);
  if (name == nullptr || ext == nullptr) return 0;
  const char* dot = pz_EngineShaderExt(name);
  if (dot == nullptr) return 0;
  char other[K3DS_kEngineShaderNameBytes];
  // For "fx/water.fx" and ".fxh" the dot is at offset 8, so "fx/water" is kept and "fx/water.fxh"
  // is looked up.
  const int n = std::snprintf(other, sizeof other, "%.*s%s", static_cast<int>(dot - name), name, ext);
  if (n <= 0 || static_cast<u32>(n) >= sizeof other) return 0;
  // The name is written before the lookup, so outName is filled even when that file is not in the
  // table and 0 is returned.
  if (outName != nullptr) std::memcpy(outName, other, static_cast<size_t>(n) + 1);
  return u32_GetFileKey(other);
}

u32 K3DS_engineshader::b_IsFileExt(u32 key, const char* ext) {
  const char* name = psz_GetFileName(key);
  const char* dot = name != nullptr ? pz_EngineShaderExt(name) : nullptr;
  return dot != nullptr && ext != nullptr && b_EngineShaderSameNoCase(dot, ext) ? 1u : 0u;
}

i32 K3DS_engineshader::i32_CompareFileTime(u32 a, u32 b) {
  const K3DS_tt_EngineShaderFile_* fa = pt_FindFile(a);
  const K3DS_tt_EngineShaderFile_* fb = pt_FindFile(b);
  if (fa == nullptr || fb == nullptr) return fa != nullptr ? 1 : (fb != nullptr ? -1 : 0);
  const u64 ta = u64_EngineShaderTime(fa->au32_LastWrite), tb = u64_EngineShaderTime(fb->au32_LastWrite);
  return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

i64 K3DS_engineshader::h_OpenFileForReading(u32 key) {
  // A key outside the reserved range is refused before the table is searched.
  const char* name = b_IsEngineShaderKey(key) != 0 ? psz_GetFileName(key) : nullptr;
  if (name == nullptr) return -1;
  char path[2 * K3DS_kEngineShaderNameBytes];
  std::snprintf(path, sizeof path, "%s/%s", maz_Folder, name);
  const STD_tt_FileHandle h = STD_h_IOOpenFile(path, 0, 1);
  return h == STD_kInvalidFileHandle ? -1 : static_cast<i64>(h);
}

char* K3DS_engineshader::p_LoadFile(BIG* bigfile, u32 key, u32* outSize, i32 ownBuffer) {
  (void)bigfile;
  const i64 opened = h_OpenFileForReading(key);
  if (opened < 0) return nullptr;
  const auto h = static_cast<STD_tt_FileHandle>(opened);
  const i64_ stored = STD_i64_IOGetFileSize(h);
  const i64 size = stored.b_IsAbsent() ? -1 : stored.Get();
  // Sizes from 0xFFFFFFFF up are refused so that n + 1, the room for the closing zero, still fits
  // in 32 bits.
  if (size < 0 || size >= 0xFFFFFFFF) {
    STD_IOCloseFile(h);
    return nullptr;
  }
  const u32 n = static_cast<u32>(size);
  // The size is stored before the read, so a caller must test the returned pointer and not
  // *outSize.
  if (outSize != nullptr) *outSize = n;
  char* buffer = nullptr;
  // Holds the block until p_Release at the end, so a failed read frees it on return.
  MEM_Owned<char> own;
  if (ownBuffer != 0) {
    own = MEM_Owned<char>::Alloc(n + 1);
    buffer = own.Get();
  } else {
    std::vector<char>& tmp = o_EngineShaderBuffer();
    tmp.assign(static_cast<size_t>(n) + 1, '\0');
    buffer = tmp.data();
  }
  if (buffer == nullptr) {
    STD_IOCloseFile(h);
    return nullptr;
  }
  buffer[n] = '\0';
  // An empty file is not read at all and counts as success, giving a buffer with just the zero
  // byte.
  const u32 read = n == 0 ? 1u : STD_b_IOReadFileSync(h, buffer, n);
  STD_IOCloseFile(h);
  if (read == 0) return nullptr;
  return ownBuffer != 0 ? own.p_Release() : buffer;
}

// The temporary owner takes the block and frees it as it goes out of scope.
void K3DS_engineshader::FreeOwnBuffer(char* buffer) { MEM_Owned<char> drop(buffer); }

void K3DS_engineshader::Close() { mo_Files.clear(); }
