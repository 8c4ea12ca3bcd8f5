// The files scripts open, read and write (ids 180 to 190 of the engine's
// natives, which register them; the script buffers read through them too).

#include "script/scr_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/text/std_print.h"

namespace {

// A handle is (generation << 16) | (index + 1): 0 is never a handle, and a
// handle kept after its close, or a value a script made up, names no open
// file unless it matches the entry's current generation.
struct ScriptFile {
  std::FILE* po_Stream = nullptr;
  u16 u16_Generation = 0;
  u8 u8_LastOp = 0;  // kOpRead or kOpWrite: a switch repositions the stream first
};
constexpr u8 kOpRead = 1;
constexpr u8 kOpWrite = 2;

ScriptFile gast_Files[ViD_kScriptFileMax];
char gaz_Root[ViD_kScriptPathMax] = ".";

ScriptFile* pst_File(u32 handle) {
  const u32 index = (handle & 0xFFFF) - 1;
  if ((handle & 0xFFFF) == 0 || index >= ViD_kScriptFileMax) return nullptr;
  ScriptFile& f = gast_Files[index];
  if (f.po_Stream == nullptr || f.u16_Generation != (handle >> 16)) return nullptr;
  return &f;
}

// The stream of an open handle, made ready for reading or writing (the C
// library asks for a positioning call between a write and a read).
std::FILE* po_Stream(u32 handle, u8 op) {
  ScriptFile* f = pst_File(handle);
  if (f == nullptr) return nullptr;
  if (f->u8_LastOp != 0 && f->u8_LastOp != op) std::fseek(f->po_Stream, 0, SEEK_CUR);
  f->u8_LastOp = op;
  return f->po_Stream;
}

// Builds root + "/" + path in `out` for a path a script gave; false for a
// path that could leave the folder: empty, absolute, with a drive, with a
// ".." component, or too long. Backslashes separate components too.
bool b_ResolvePath(const char* path, char* out, u32 size) {
  if (path == nullptr) return false;
  const u32 length = static_cast<u32>(strnlen(path, ViD_kScriptPathMax));
  if (length == 0 || length >= ViD_kScriptPathMax) return false;
  if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':') != nullptr) return false;
  char relative[ViD_kScriptPathMax];
  for (u32 i = 0; i <= length; ++i) relative[i] = path[i] == '\\' ? '/' : path[i];
  for (const char* part = relative; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part == '/') ++part;
  }
  const int written = std::snprintf(out, size, "%s/%s", gaz_Root, relative);
  return written > 0 && static_cast<u32>(written) < size;
}

// Opens a regular file only: the file is opened without following a final
// link and without waiting on a pipe, checked, and only then truncated.
std::FILE* po_OpenRegular(const char* path, const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool truncate = false;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      truncate = true;
      break;
    default:  // 'a'
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
  }
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

u32 u32_Open(const char* path, const char* mode) {
  char full[ViD_kScriptPathMax * 2];
  if (!b_ResolvePath(path, full, sizeof full)) return 0;
  for (u32 i = 0; i < ViD_kScriptFileMax; ++i) {
    ScriptFile& f = gast_Files[i];
    if (f.po_Stream != nullptr) continue;
    f.po_Stream = po_OpenRegular(full, mode);
    if (f.po_Stream == nullptr) return 0;
    f.u16_Generation = static_cast<u16>(f.u16_Generation % 0x7FFF + 1);
    f.u8_LastOp = 0;
    return static_cast<u32>(f.u16_Generation) << 16 | (i + 1);
  }
  return 0;  // every handle in use
}

}  // namespace

void ViD_ScriptFileRootSet(const char* folder) {
  STD_strncpy_s(gaz_Root, sizeof gaz_Root, folder != nullptr && folder[0] != '\0' ? folder : ".", STD_TRUNCATE);
}

void ViD_ScriptFilesCloseAll() {
  for (ScriptFile& f : gast_Files) {
    if (f.po_Stream != nullptr) std::fclose(f.po_Stream);
    f.po_Stream = nullptr;
  }
}

u32 ViD_b_ScriptFileWrite(const char* path, const void* data, u32 n) {
  char full[ViD_kScriptPathMax * 2];
  if (!b_ResolvePath(path, full, sizeof full)) return 0;
  std::FILE* stream = po_OpenRegular(full, "wb");
  if (stream == nullptr) return 0;
  const bool written = n == 0 || std::fwrite(data, 1, n, stream) == n;
  return std::fclose(stream) == 0 && written ? 1 : 0;
}

u32 IO_FileOpenRead_C(char* path) { return u32_Open(path, "rb"); }
u32 IO_FileOpenWrite_C(char* path) { return u32_Open(path, "wb"); }

// Text and binary streams are the same on this system: "t" is taken as "b".
u32 IO_FileOpen_C(char* path, i32 read, i32 append, i32) {
  return u32_Open(path, read != 0 ? "rb" : append != 0 ? "a+b" : "w+b");
}

void IO_FileClose_C(u32 handle) {
  if (ScriptFile* f = pst_File(handle)) {
    std::fclose(f->po_Stream);
    f->po_Stream = nullptr;
  }
}

i32 IO_FileGetC_C(u32 handle) {
  std::FILE* s = po_Stream(handle, kOpRead);
  return s != nullptr ? std::fgetc(s) : -1;
}

void IO_FilePutC_C(u32 handle, i32 byte) {
  if (std::FILE* s = po_Stream(handle, kOpWrite)) std::fputc(byte & 0xFF, s);
}

namespace {

// The 4 bytes at the stream's position, little-endian; false when fewer
// than 4 remain.
bool b_Read4(u32 handle, u32* value) {
  std::FILE* s = po_Stream(handle, kOpRead);
  u8 b[4];
  if (s == nullptr || std::fread(b, 1, 4, s) != 4) return false;
  *value = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
  return true;
}

void Write4(u32 handle, u32 value) {
  std::FILE* s = po_Stream(handle, kOpWrite);
  const u8 b[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                   static_cast<u8>(value >> 24)};
  if (s != nullptr) std::fwrite(b, 1, 4, s);
}

}  // namespace

i32 IO_FileGetI_C(u32 handle) {
  u32 value = 0;
  return b_Read4(handle, &value) ? static_cast<i32>(value) : 0;
}

f32 IO_FileGetF_C(u32 handle) {
  u32 bits = 0;
  f32 value = 0.0f;
  if (b_Read4(handle, &bits)) std::memcpy(&value, &bits, sizeof value);
  return value;
}

void IO_FilePutI_C(u32 handle, i32 value) { Write4(handle, static_cast<u32>(value)); }

void IO_FilePutF_C(u32 handle, f32 value) {
  u32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  Write4(handle, bits);
}

// A handle that names no open file reads as at its end, so that a loop
// reading until the end stops.
i32 IO_FileEOF_C(u32 handle) {
  std::FILE* s = po_Stream(handle, kOpRead);
  if (s == nullptr) return 1;
  const int c = std::fgetc(s);
  const int atEnd = std::feof(s);
  if (c != EOF) std::ungetc(c, s);
  return atEnd != 0 ? 1 : 0;
}
