/*
 * Converts single code points to and from UTF-8 and UTF-16 units. The decoders move p past the
 * first unit before judging it, so a loop over damaged text still advances. The encoders check
 * nothing and add no terminator, so kInvalid must be replaced before it reaches them.
 */
#include "base/text/std_utf.h"

namespace utf {

u32 u32_Decode(const char*& p) {
  const u8 lead = static_cast<u8>(*p++);
  if (lead < 0x80) return lead;
  u32 count;
  u32 cp;
  u32 minimum;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return kInvalid;
  }
  // Reading through q leaves p just after the lead byte on failure, so the following bytes are
  // decoded afresh.
  const char* q = p;
  for (u32 i = 0; i < count; ++i) {
    const u8 next = static_cast<u8>(q[i]);  // a 0 stops here: it is no continuation byte
    if ((next & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms the lead byte lets through: E0 80 AF yields 0x2F, below
  // 0x800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  p = q + count;
  return cp;
}

u32 u32_Decode(const char16_t*& p) {
  const u32 first = *p++;
  if (first < 0xD800 || first > 0xDFFF) return first;
  if (first >= 0xDC00) return kInvalid;  // a low surrogate first
  const u32 second = *p;
  // A terminator also fails this test and stays unread for the caller.
  if (second < 0xDC00 || second > 0xDFFF) return kInvalid;
  ++p;
  return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}

u32 u32_Encode(u32 cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

u32 u32_Encode(u32 cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // For 0x1F600 the remainder is 0xF600, split into 0x3D and 0x200, giving D83D DE00.
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

}  // namespace utf
