// The files scripts open, read and write: the engine registers these natives
// (ids 180 to 190, engine/vid_natives.h), the script buffers read through them.
#pragma once

#include "platform/sys/types.h"

// A path is taken relative to the script-file folder; an empty, absolute or over-long path, a drive, a ".."
// component, or anything but a regular file (a link, a folder, a device, a
// pipe) opens nothing. A handle is 0 when opening failed; a handle that names
// no open file (0, closed, made up) reads as the end of a file (GetC -1,
// GetI and GetF 0, EOF 1) and writes nothing. Integers and floats are 4
// bytes, little-endian, with nothing between them.

inline constexpr u32 ViD_kScriptFileMax = 32;   // files open at once
inline constexpr u32 ViD_kScriptPathMax = 256;  // path bytes, terminator included

// The folder script files are resolved under ("." until set; null or empty:
// ".").
void ViD_ScriptFileRootSet(const char* folder);
// Closes every file scripts left open.
void ViD_ScriptFilesCloseAll();
// Writes n bytes as the whole file at a script path (the rules above, made
// or truncated): 1, or 0 when the path is refused or a write fails.
u32 ViD_b_ScriptFileWrite(const char* path, const void* data, u32 n);
u32 IO_FileOpenRead_C(char* path);
u32 IO_FileOpenWrite_C(char* path);
// Read wins over append; text and binary are the same here.
u32 IO_FileOpen_C(char* path, i32 read, i32 append, i32 text);
void IO_FileClose_C(u32 handle);
// The next byte, or -1 at the end.
i32 IO_FileGetC_C(u32 handle);
void IO_FilePutC_C(u32 handle, i32 byte);
// 0 when fewer than 4 bytes remain.
i32 IO_FileGetI_C(u32 handle);
f32 IO_FileGetF_C(u32 handle);
void IO_FilePutI_C(u32 handle, i32 value);
void IO_FilePutF_C(u32 handle, f32 value);
// 1 at the end of the file, else 0; the position does not move.
i32 IO_FileEOF_C(u32 handle);
