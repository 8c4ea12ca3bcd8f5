// A small forward tokenizer over a NUL-terminated text held in memory. The
// stream keeps pointers into the text and never owns, copies or writes it;
// copying a stream gives an independent cursor over the same text. The
// shader-list parser reads identifiers, numbers, strings and punctuation
// with it and reports errors with its line number.
#pragma once

#include "platform/sys/types.h"

// Token kinds of u16_ReadToken.
inline constexpr u16 K3D_kTokenEnd = 0;
inline constexpr u16 K3D_kTokenIdentifier = 1;  // letter or '_', then letters, digits and '_'
inline constexpr u16 K3D_kTokenNumber = 2;
inline constexpr u16 K3D_kTokenString = 3;      // between double quotes, escapes resolved
inline constexpr u16 K3D_kTokenOther = 4;       // one character
inline constexpr u16 K3D_kTokenSpace = 5;       // only while spaces are not skipped
inline constexpr u16 K3D_kTokenLineFeed = 6;    // only while line feeds are not skipped
inline constexpr u16 K3D_kTokenTab = 7;         // only while tabs are not skipped

class K3D_TextStream {
 public:
  // Cursor at the start, line 1, spaces, tabs and line feeds skipped.
  explicit K3D_TextStream(const char* text);

  // Reads the next token into the buffer (NUL-terminated, at most
  // length - 1 characters: a longer identifier, number or string ends
  // there and its rest is the next read). Length 0 writes nothing and
  // length 1 an empty text; both return 0 and consume nothing. Carriage
  // returns, "//" and "/* */" comments are always passed over.
  u16 u16_ReadToken(char* buffer, u32 length);
  // Reads the next token (consumed either way); 1 when it equals the
  // expected text, exactly when caseSensitive is non-zero, else without
  // regard to case.
  u32 b_CheckToken(const char* expected, u32 caseSensitive);
  // After a "{": skips through the matching "}" (or to the end).
  void SkipToCurlyBraceOut();
  // Moves past the next line break (CR, CR LF or LF) or to the end.
  void SkipUntilCarriageReturn();
  // Skips spaces, tabs, carriage returns and line feeds.
  void SkipSpaceTabReturn();
  // Copies up to the next carriage return (at most length - 1 characters,
  // line feeds included) and consumes the CR and an LF right after it.
  void ReadLine(char* buffer, u32 length);
  // The character at the cursor, then one further; no end test (callers
  // test b_IsEnd first).
  char c_ReadChar();
  // One character back, without a test.
  void UndoChar();
  u32 b_IsEnd() const { return mpc_Cursor >= mpc_End ? 1u : 0u; }
  void SetCurrentPos(const char* position) { mpc_Cursor = position; }
  const char* pz_GetCurrentPos() const { return mpc_Cursor; }
  void SetSkipSpaceTab(u32 on) { mb_SkipSpaceTab = on != 0 ? 1 : 0; }
  u32 b_GetSkipSpaceTab() const { return mb_SkipSpaceTab; }
  void SetSkipReturn(u32 on) { mb_SkipReturn = on != 0 ? 1 : 0; }
  u32 b_GetSkipReturn() const { return mb_SkipReturn; }
  // 1 plus the line feeds between the text start and the cursor.
  u32 u32_GetLineNumber() const;

 private:
  char c_Peek() const { return mpc_Cursor < mpc_End ? *mpc_Cursor : '\0'; }
  void SkipLineComment();
  void SkipBlockComment();
  u16 u16_ReadNumber(char first, char* buffer, u32 length);
  void ReadString(char* buffer, u32 length);

  const char* mpc_Start;
  const char* mpc_Cursor;
  const char* mpc_End;
  u8 mb_SkipSpaceTab = 1;
  u8 mb_SkipReturn = 1;
};
