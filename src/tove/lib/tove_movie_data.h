// The rules by which movie data is recognised and checked, and the other
// services the library gives the player kit (flkit::LibraryServices).
//
// Signatures are compared as prefixes; a buffer of fewer than 3 bytes
// matches none. Only "LEK" movies pass the header check: the SWF switch
// (which would admit "FWS" and "CWS") is off in this system.
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"

namespace tove {

// The version byte at offset 3; 0 for a buffer under 4 bytes.
u32 u32_MovieVersion(const u8* data, u32 size);
// Whether the data starts with the three-letter signature `signature`
// (ignoring the case of ASCII letters when asked); "<?" is two letters.
bool b_HasSignature(const u8* data, u32 size, const char* signature, bool ignoreCase);
// The header check of every movie stream: at least 8 bytes, "LEK" (or,
// with the SWF switch, "FWS"/"CWS"), a little-endian total length at offset
// 4 above 7; complete data (size equal to the length) needs a length above
// 20 and a body that passes `bodyCheck` (none: accepted). Data whose size
// differs from its length is still arriving and is accepted unchecked.
bool b_CheckMovieHeader(const u8* data, u32 size, bool (*bodyCheck)(const u8* body, u32 size));
// Classifies data arriving on a kit stream: for a movie stream -1 (under 3
// bytes, or a movie of at most 26 bytes), 1 a movie ("LEK", "FWS" or "CWS";
// `compressed` for "CWS", its first 4 bytes stored in `header`); for any
// stream 2 other content (at least 4 bytes starting with none of "FWS", "<?"
// and "CWS"), else 0.
i32 i32_ClassifyStream(const u8* data, u32 size, bool movieStream, bool* compressed, u8 header[4]);
// 16.16 fixed-point product, rounded to nearest.
i32 i32_FixedMultiply(i32 a, i32 b);
// An absent value or 0x80000000 (undefined).
bool b_IsUndefinedFixed(const i32* value);

const flkit::LibraryServices& GetLibraryServices();

}  // namespace tove
