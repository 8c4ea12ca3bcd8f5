/*
 * Splits a NUL-terminated text into tokens by moving a single cursor between a start and an end
 * fixed at construction. u16_ReadToken takes the first character of a token, passes over comments
 * and whichever blanks the two skip flags cover, and hands strings and numbers to helpers that
 * continue from the cursor. The line, blank and brace skippers move the same cursor over raw
 * characters, so each call resumes where the last one stopped. No line count is kept; it is
 * recounted from the start on request.
 */
#include "visual/shaders/k3d_text_stream.h"

#include <cstring>

namespace {

bool b_TsDigit(char c) { return c >= '0' && c <= '9'; }
bool b_TsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
char c_TsLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

K3D_TextStream::K3D_TextStream(const char* text)
    : mpc_Start(text), mpc_Cursor(text), mpc_End(text + std::strlen(text)) {}

u32 K3D_TextStream::u32_GetLineNumber() const {
  u32 line = 1;
  for (const char* p = mpc_Start; p < mpc_Cursor && p < mpc_End; ++p)
    if (*p == '\n') ++line;
  return line;
}

// A read at the end still steps once, so that an UndoChar after the NUL returns to the end and not
// to the last real character. Further reads leave the cursor there.
char K3D_TextStream::c_ReadChar() {
  if (mpc_Cursor < mpc_End) return *mpc_Cursor++;
  // At the end: the terminating NUL, and the cursor moves past it once.
  if (mpc_Cursor == mpc_End) ++mpc_Cursor;
  return '\0';
}

void K3D_TextStream::UndoChar() {
  if (mpc_Cursor > mpc_Start) --mpc_Cursor;
}

void K3D_TextStream::SkipLineComment() {
  while (mpc_Cursor < mpc_End && *mpc_Cursor != '\r' && *mpc_Cursor != '\n') ++mpc_Cursor;
  if (mpc_Cursor >= mpc_End) return;
  if (*mpc_Cursor == '\r') ++mpc_Cursor;
  // The line feed is left for a stream that returns line feeds as tokens.
  if (mb_SkipReturn && c_Peek() == '\n') ++mpc_Cursor;
}

void K3D_TextStream::SkipBlockComment() {
  while (mpc_Cursor < mpc_End) {
    if (*mpc_Cursor == '*' && mpc_Cursor + 1 < mpc_End && mpc_Cursor[1] == '/') {
      mpc_Cursor += 2;
      return;
    }
    ++mpc_Cursor;
  }
}

// Small state machine: 0 sign only, 1 integer digits, 2 point, 3 fraction digits, 4 exponent
// letter, 5 exponent sign, 6 exponent digits. "-1.5e+3" passes through 0 to 6 in order; "1.5f"
// stops before the "f", which starts the next token. The buffer must hold at least two characters,
// which u16_ReadToken ensures.
u16 K3D_TextStream::u16_ReadNumber(char first, char* buffer, u32 length) {
  u32 n = 0;
  buffer[n++] = first;
  u32 state = b_TsDigit(first) ? 1 : 0;
  while (n < length - 1 && mpc_Cursor < mpc_End) {
    const char c = *mpc_Cursor;
    u32 next;
    if (b_TsDigit(c)) {
      next = state == 0 ? 1 : state == 2 ? 3 : (state == 4 || state == 5) ? 6 : state;
    } else if (c == '.' && state == 1) {
      next = 2;
    } else if ((c == 'e' || c == 'E') && state >= 1 && state <= 3) {
      next = 4;
    } else if ((c == '+' || c == '-') && state == 4) {
      next = 5;
    } else {
      break;
    }
    buffer[n++] = c;
    ++mpc_Cursor;
    state = next;
  }
  buffer[n] = '\0';
  // Only a lone sign fails to be a number; "1." and "1e" are accepted as they stand.
  return state == 0 ? K3D_kTokenOther : K3D_kTokenNumber;
}

void K3D_TextStream::ReadString(char* buffer, u32 length) {
  u32 n = 0;
  while (n < length - 1 && mpc_Cursor < mpc_End) {
    char c = *mpc_Cursor++;
    if (c == '"') break;
    if (c == '\\') {
      if (mpc_Cursor >= mpc_End) break;
      c = *mpc_Cursor++;
      // An escape other than n, r or t yields the character itself, which is how a quote or a
      // backslash gets into a string.
      c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    buffer[n++] = c;
  }
  buffer[n] = '\0';
}

u16 K3D_TextStream::u16_ReadToken(char* buffer, u32 length) {
  if (length == 0) return K3D_kTokenEnd;
  buffer[0] = '\0';
  if (length == 1) return K3D_kTokenEnd;
  while (mpc_Cursor < mpc_End) {
    const char c = *mpc_Cursor++;
    // Dropped whatever the flags say, so CR LF gives at most one line feed token.
    if (c == '\r') continue;
    if (c == '\t' || c == ' ' || c == '\n') {
      const bool skipped = c == '\n' ? mb_SkipReturn != 0 : mb_SkipSpaceTab != 0;
      if (skipped) continue;
      buffer[0] = c;
      buffer[1] = '\0';
      return c == '\t' ? K3D_kTokenTab : c == ' ' ? K3D_kTokenSpace : K3D_kTokenLineFeed;
    }
    if (c == '/') {
      const char next = c_Peek();
      if (next == '/' || next == '*') {
        ++mpc_Cursor;
        if (next == '/') {
          SkipLineComment();
        } else {
          SkipBlockComment();
        }
        continue;
      }
      buffer[0] = c;
      buffer[1] = '\0';
      return K3D_kTokenOther;
    }
    if (c == '"') {
      ReadString(buffer, length);
      return K3D_kTokenString;
    }
    // A sign always starts a number here, so "a-1" reads as "a" and "-1".
    if (b_TsDigit(c) || c == '+' || c == '-') return u16_ReadNumber(c, buffer, length);
    if (b_TsLetter(c)) {
      u32 n = 0;
      buffer[n++] = c;
      while (n < length - 1 && mpc_Cursor < mpc_End && (b_TsLetter(*mpc_Cursor) || b_TsDigit(*mpc_Cursor)))
        buffer[n++] = *mpc_Cursor++;
      buffer[n] = '\0';
      return K3D_kTokenIdentifier;
    }
    buffer[0] = c;
    buffer[1] = '\0';
    return K3D_kTokenOther;
  }
  return K3D_kTokenEnd;
}

u32 K3D_TextStream::b_CheckToken(const char* expected, u32 caseSensitive) {
  char token[256];
  u16_ReadToken(token, sizeof token);
  if (caseSensitive != 0) return std::strcmp(token, expected) == 0 ? 1u : 0u;
  const char* a = token;
  const char* b = expected;
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (c_TsLower(*a) != c_TsLower(*b)) return 0;
  // Equal only if both texts ended together; a mere prefix does not match.
  return *a == *b ? 1u : 0u;
}

void K3D_TextStream::SkipToCurlyBraceOut() {
  u32 depth = 0;
  while (mpc_Cursor < mpc_End) {
    const char c = *mpc_Cursor++;
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The opening brace was consumed before the call, so a closing one at depth 0 is its match:
      // in "a{b}c}" the last brace ends the skip.
      if (depth == 0) return;
      --depth;
    }
  }
}

void K3D_TextStream::SkipUntilCarriageReturn() {
  while (mpc_Cursor < mpc_End) {
    const char c = *mpc_Cursor++;
    if (c == '\n') return;
    if (c == '\r') {
      if (c_Peek() == '\n') ++mpc_Cursor;
      return;
    }
  }
}

void K3D_TextStream::SkipSpaceTabReturn() {
  while (mpc_Cursor < mpc_End && (*mpc_Cursor == ' ' || *mpc_Cursor == '\t' || *mpc_Cursor == '\r' || *mpc_Cursor == '\n'))
    ++mpc_Cursor;
}

void K3D_TextStream::ReadLine(char* buffer, u32 length) {
  if (length == 0) return;
  u32 n = 0;
  while (mpc_Cursor < mpc_End) {
    const char c = *mpc_Cursor++;
    if (c == '\r') {
      if (c_Peek() == '\n') ++mpc_Cursor;
      break;
    }
    // Characters beyond the buffer are still consumed, so the next read starts on a new line.
    if (n < length - 1) buffer[n++] = c;
  }
  buffer[n] = '\0';
}
