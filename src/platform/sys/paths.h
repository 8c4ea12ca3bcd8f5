// Paths of the platform layer: the engine's own folders and the conversion of
// engine paths into system paths.
//
// Engine code writes '/' between folders; paths from stored data or older
// tools may hold '\'. Every file call of the platform layer turns '\' into
// '/' before it reaches the system.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// Longest system path the file layer handles, terminator included.
constexpr u32 kMaxSystemPath = 4096;

// Copies path into out (size bytes) with every '\' turned into '/'. Returns
// false and records an error (87 for null, 206 when it does not fit).
bool b_ToSystemPath(const char* path, char* out, u32 size);

// Full path of the running program.
bool b_GetExecutablePath(char* out, u32 size);

// The process's current folder.
bool b_GetCurrentFolder(char* out, u32 size);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// $HOME/.cache. Not created here.
bool b_GetCacheFolder(char* out, u32 size);

// The user's application-data folder: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share. Not created here.
bool b_GetAppDataFolder(char* out, u32 size);

// The user's settings folder: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config. Not created here.
bool b_GetConfigFolder(char* out, u32 size);

// Folder for per-user run-time files (locks): $XDG_RUNTIME_DIR when it is an
// absolute path, else /tmp.
bool b_GetRuntimeFolder(char* out, u32 size);

}  // namespace sys
