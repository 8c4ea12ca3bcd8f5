/*
 * Decides whether bytes are a movie, from signature, length field and size, and supplies the small
 * arithmetic helpers the kit needs. The kit reaches these functions through the table built by
 * GetLibraryServices, which also carries the tween and font hooks. b_CheckMovieHeader reads its
 * SWF switch back from that same table.
 */
#include "tove/lib/tove_movie_data.h"

#include "tove/lib/tove_fonts.h"
#include "tove/lib/tove_tweener.h"

namespace tove {

namespace {

u8 MovieDataUpper(u8 c) { return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 'a' + 'A') : c; }

bool b_MovieDataIsMovieSignature(const u8* data, u32 size, bool ignoreCase) {
  return b_HasSignature(data, size, "LEK", ignoreCase) || b_HasSignature(data, size, "FWS", ignoreCase) ||
         b_HasSignature(data, size, "CWS", ignoreCase);
}

}  // namespace

u32 u32_MovieVersion(const u8* data, u32 size) { return data != nullptr && size >= 4 ? data[3] : 0; }

// The loop reads as many bytes as the signature has letters while the size check covers 3, so
// signatures must not be longer than that.
bool b_HasSignature(const u8* data, u32 size, const char* signature, bool ignoreCase) {
  if (data == nullptr || size < 3) return false;
  for (u32 i = 0; signature[i] != 0; ++i) {
    const u8 expected = static_cast<u8>(signature[i]);
    const u8 actual = data[i];
    if (ignoreCase ? MovieDataUpper(actual) != MovieDataUpper(expected) : actual != expected) return false;
  }
  return true;
}

bool b_CheckMovieHeader(const u8* data, u32 size, bool (*bodyCheck)(const u8* body, u32 size)) {
  if (data == nullptr || size < 8) return false;
  const bool swf = b_HasSignature(data, size, "FWS", false) || b_HasSignature(data, size, "CWS", false);
  if (!b_HasSignature(data, size, "LEK", false) && !(swf && GetLibraryServices().b_AdmitSwf)) return false;
  // Each byte is widened before shifting, so the top one cannot overflow a signed int. Bytes 2C 01
  // 00 00 give 300.
  const u32 length = static_cast<u32>(data[4]) | static_cast<u32>(data[5]) << 8 | static_cast<u32>(data[6]) << 16 |
                     static_cast<u32>(data[7]) << 24;
  if (length <= 7) return false;
  if (size != length) return true;
  if (length <= 20) return false;
  // The body starts after the 8 header bytes, so the shortest complete movie, of length 21, hands
  // 13 bytes to bodyCheck.
  return bodyCheck == nullptr || bodyCheck(data + 8, size - 8);
}

i32 i32_ClassifyStream(const u8* data, u32 size, bool movieStream, bool* compressed, u8 header[4]) {
  if (movieStream) {
    if (data == nullptr || size < 3) return -1;
    // Case is ignored here, while b_CheckMovieHeader compares exactly, so data classified as a
    // movie can still fail the header check.
    if (b_MovieDataIsMovieSignature(data, size, true) && !b_HasSignature(data, size, "<?", true)) {
      if (size <= 26) return -1;
      if (compressed != nullptr) *compressed = b_HasSignature(data, size, "CWS", true);
      if (header != nullptr) {
        for (u32 i = 0; i < 4; ++i) header[i] = data[i];
      }
      return 1;
    }
  }
  // Movie streams without a movie signature also end up here. On other streams "LEK" data of 4
  // bytes or more gives 2, as it is not among the signatures tested below.
  if (data == nullptr || size < 4) return 0;
  if (b_HasSignature(data, size, "FWS", true) || b_HasSignature(data, size, "<?", true) ||
      b_HasSignature(data, size, "CWS", true))
    return 0;
  return 2;
}

i32 i32_FixedMultiply(i32 a, i32 b) {
  // The 64-bit product cannot overflow, and adding 0x8000, half a unit, rounds it: raw 1 times
  // 32768 gives 1, raw 1 times 32767 gives 0. A result beyond 32 bits is cut by the cast.
  const i64 product = static_cast<i64>(a) * static_cast<i64>(b);
  return static_cast<i32>((product + 0x8000) >> 16);
}

bool b_IsUndefinedFixed(const i32* value) { return value == nullptr || static_cast<u32>(*value) == 0x80000000u; }

const flkit::LibraryServices& GetLibraryServices() {
  // Built on the first call and shared afterwards. The initialiser just stores addresses, so it
  // does not re-enter this function through b_CheckMovieHeader.
  static const flkit::LibraryServices services = [] {
    flkit::LibraryServices s;
    s.pfn_FixedMultiply = i32_FixedMultiply;
    s.pfn_IsUndefined = b_IsUndefinedFixed;
    s.pfn_MovieVersion = u32_MovieVersion;
    s.pfn_CheckHeader = b_CheckMovieHeader;
    s.pfn_ClassifyStream = i32_ClassifyStream;
    s.pfn_ConstructToveTween = i32_ConstructToveTween;
    s.pfn_NoteMethodCall = b_NoteMethodCall;
    s.pfn_ParseFontDefinition = b_ParseFontDefinition;
    s.pfn_HandleFontTag = b_HandleFontTag;
    return s;
  }();
  return services;
}

}  // namespace tove
