/*
 * Converts strings between the two character widths through a temporary array, and turns numbers
 * into text.
 */
#include "tove/lib/tove_containers.h"

#include "tove/lib/wisp_string.h"

namespace tove {

String ToString8(const String16& text, DefaultContainerInterface memory) {
  String result(memory);
  Array<char> chars(memory);
  // Room for the whole text is taken first, so no PushBack below has to allocate; without memory
  // the result stays empty.
  if (!chars.Reserve(text.GetLength())) return result;
  for (u32 i = 0; i < text.GetLength(); ++i) chars.PushBack(static_cast<char>(text[i] & 0xFF));
  result.Assign(chars.begin(), chars.Size());
  return result;
}

String16 ToString16(const String& text, DefaultContainerInterface memory) {
  String16 result(memory);
  Array<char16_t> chars(memory);
  if (!chars.Reserve(text.GetLength())) return result;
  // The step through u8 prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (u32 i = 0; i < text.GetLength(); ++i) chars.PushBack(static_cast<char16_t>(static_cast<u8>(text[i])));
  result.Assign(chars.begin(), chars.Size());
  return result;
}

String StringFromUnsigned(u32 value, DefaultContainerInterface memory) {
  char digits[16];
  ToveWisp::pz_FromU32(value, digits, sizeof(digits), 10);
  return String(digits, memory);
}

}  // namespace tove
