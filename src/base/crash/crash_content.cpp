// The body of a crash report: the XML report's general facts, the call stack
// with each frame's parameters and locals, the script call stack, the
// networking logs, and the matching sections of the text report.
//
// Every read of the faulting process goes through crash::b_ReadMemory, so a
// bad address gives the report's "badpointer" forms, never a fault. Texts
// that may hold markup characters are written base64-encoded in
// "ENCODED:[...]".
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/crash/crash_heap.h"
#include "base/crash/crash_internal.h"
#include "base/crash/crash_report.h"
#include "platform/crash/helper_process.h"
#include "platform/sys/clock.h"

namespace {

using ull = unsigned long long;

constexpr u32 kEncodeMax = 512;
// Room each formatter may use in its out buffer; callers must pass at least this much.
constexpr u32 kValueSize = 1024;
constexpr u32 kSymbolNameSize = 2000;
constexpr u32 kMaxFrames = 128;
constexpr u32 kArrayShown = 5;
// The error number shown for an address without line or symbol information.
constexpr i32 kNoInformation = 487;

CrashReport_tt_State& S() { return CrashReport_st_State(); }

u32 b_Read(u64 address, void* out, u64 size) {
  return crash::b_ReadMemory(S().st_Target.i32_Pid, address, out, static_cast<std::size_t>(size));
}

// Encodes a text (cut to 255 characters) into `out` (kEncodeMax bytes).
const char* pz_Encode(const char* text, char* out) {
  char copy[kEncodeMax];
  CrashReport_Format(copy, static_cast<u32>(sizeof copy), "%s", text);
  return CrashReport_pz_Encode(kEncodeMax, copy, out);
}

// Both buffers must hold 16 bytes; each text takes 8 characters and a terminator.
void DateAndTime(char* date, char* time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, 16, "%m/%d/%y", &local);
  std::strftime(time, 16, "%H:%M:%S", &local);
}

// A text of the faulting process, encoded, when `count` bytes from `address`
// hold one; 0 when unreadable. `overflow`: no terminator within `count`.
u32 b_ReadEncodedText(u64 address, u64 count, char* encoded, u32* overflow) {
  char text[kEncodeMax];
  // One byte of the buffer is kept for the terminator, so at most 511 bytes are read however large
  // count is.
  const u64 want = count < sizeof text - 1 ? count : sizeof text - 1;
  if (!b_Read(address, text, want)) return 0;
  text[want] = 0;
  // With count 32, 32 bytes without a zero give a length of 32 and set the flag. Once count passes
  // 511 the length cannot reach it, so the flag stays 0 for such long arrays.
  if (overflow != nullptr) *overflow = std::strlen(text) >= count;
  char* scratch = static_cast<char*>(CrashReport_p_ScratchAlloc(kEncodeMax));
  CrashReport_pz_Encode(kEncodeMax, text, scratch != nullptr ? scratch : text);
  CrashReport_Format(encoded, kEncodeMax, "%s", scratch != nullptr ? scratch : text);
  CrashReport_ScratchFree();
  return 1;
}

}  // namespace

// Reads length bytes at address and prints them by width first, then by base type. badPointer is
// only ever set to 1 here, so the caller clears it beforehand; out needs kValueSize bytes. Lengths
// other than 1, 2, 4 and 8 are not read and leave out empty.
void CrashReport_FormatBaseValue(crash::BaseType baseType, u32* badPointer, u64 length, u64 address, char* out) {
  out[0] = 0;
  if (length > 0xFFFFFFFFull) return;  // the high half of the length is not 0
  u8 bytes[8] = {};
  if (length == 1 || length == 2 || length == 4 || length == 8) {
    if (!b_Read(address, bytes, length)) {
      *badPointer = 1;
      CrashReport_Format(out, kValueSize, "0x%.08llx", static_cast<ull>(address));
      return;
    }
  }
  const bool isSigned =
      baseType == crash::BaseType::kInt || baseType == crash::BaseType::kChar || baseType == crash::BaseType::kLong;
  switch (length) {
    case 1: {
      // The sign is carried into 32 bits before printing: byte 0xFF prints as 0xffffffff and -1
      // when signed, as 0xff and 255 otherwise.
      const i32 value = isSigned ? static_cast<i8>(bytes[0]) : bytes[0];
      CrashReport_Format(out, kValueSize, "0x%.02x       (%d) ", static_cast<u32>(value), value);
      return;
    }
    // kInt is the one type shown as signed at this width. Bytes holding 0xFFFE print as 0xfffffffe
    // and -2 for kInt, as 0xfffe and 65534 for any other type.
    case 2: {
      i16 s;
      u16 u;
      std::memcpy(&s, bytes, 2);
      std::memcpy(&u, bytes, 2);
      // Widened with its sign before the hexadecimal form.
      if (baseType == crash::BaseType::kInt)
        CrashReport_Format(out, kValueSize, "0x%.04x     (%d) ", static_cast<u32>(static_cast<i32>(s)), s);
      else
        CrashReport_Format(out, kValueSize, "0x%.04x     (%u) ", u, u);
      return;
    }
    case 4: {
      u32 u;
      i32 s;
      f32 f;
      std::memcpy(&u, bytes, 4);
      std::memcpy(&s, bytes, 4);
      std::memcpy(&f, bytes, 4);
      switch (baseType) {
        case crash::BaseType::kChar: {
          char encoded[kEncodeMax];
          if (b_ReadEncodedText(u, 32, encoded, nullptr)) {
            CrashReport_Format(out, kValueSize, "\"ENCODED:[%s]\"", encoded);
          } else {
            CrashReport_Format(out, kValueSize, "0x%.08x", u);
            *badPointer = 1;
          }
          return;
        }
        case crash::BaseType::kWChar: {
          char16_t wide[32];
          if (b_Read(u, wide, 64)) {
            char narrow[32];
            u32 n = 0;
            // Stopping at 31 leaves a place for the terminator even when none of the 32 units read
            // is zero. Units from 0x80 up have no single-byte form here and become a question
            // mark.
            for (; n < 31 && wide[n] != 0; ++n) narrow[n] = wide[n] < 0x80 ? static_cast<char>(wide[n]) : '?';
            narrow[n] = 0;
            CrashReport_Format(out, kValueSize, "\"%s\"", narrow);
          } else {
            CrashReport_Format(out, kValueSize, "0x%.08x", u);
            *badPointer = 1;
          }
          return;
        }
        case crash::BaseType::kInt:
        case crash::BaseType::kLong: CrashReport_Format(out, kValueSize, "0x%.08x (%d)", u, s); return;
        case crash::BaseType::kUInt:
        case crash::BaseType::kULong: CrashReport_Format(out, kValueSize, "0x%.08x (%u)", u, u); return;
        case crash::BaseType::kFloat: CrashReport_Format(out, kValueSize, "%f", static_cast<double>(f)); return;
        default: CrashReport_Format(out, kValueSize, "0x%.08x", u); return;
      }
    }
    // Apart from floats, eight-byte values are shown without a sign, as padded and then plain
    // hexadecimal: 255 gives 0x00000000000000ff (FF).
    case 8: {
      u64 u;
      f64 d;
      std::memcpy(&u, bytes, 8);
      std::memcpy(&d, bytes, 8);
      if (baseType == crash::BaseType::kFloat)
        CrashReport_Format(out, kValueSize, "%lf", d);
      else
        CrashReport_Format(out, kValueSize, "0x%.16llx (%llX)", static_cast<ull>(u), static_cast<ull>(u));
      return;
    }
    default: return;
  }
}

// Formats a base type once CrashReport_WriteVariable has followed its pointers: address is where
// the last pointer led, and levels says how many were followed. Level 0 means the variable is the
// value itself, so no address is printed with it unless the read fails.
void CrashReport_FormatBaseTypePointer(u64 address, const crash::TypeRef& type, u32 levels, u32* badPointer,
                                       char* out) {
  out[0] = 0;
  const u64 length = crash::Symbols::u64_Length(type);
  const crash::BaseType base = crash::Symbols::e_BaseType(type);
  if (levels == 1 && length == 1) {  // a character pointer
    char encoded[kEncodeMax];
    if (!b_ReadEncodedText(address, kEncodeMax, encoded, nullptr)) {
      CrashReport_Format(out, kValueSize, "0x%08llx (char *)", static_cast<ull>(address));
      *badPointer = 1;
    } else {
      CrashReport_Format(out, kValueSize, "0x%08llx \"ENCODED:[%s]\"", static_cast<ull>(address), encoded);
    }
    return;
  }
  if (levels == 0) {
    CrashReport_FormatBaseValue(base, badPointer, length, address, out);
    return;
  }
  u32 first = 0;
  // These four bytes serve two ends: they prove the address readable, and they are what gets
  // printed when the type has no length or base type to format by.
  if (!b_Read(address, &first, 4)) {
    CrashReport_Format(out, kValueSize, "0x%08llx", static_cast<ull>(address));
    *badPointer = 1;
    return;
  }
  if (length != 0 && base != crash::BaseType::kNone) {
    char value[kValueSize];
    // An eight-byte value can still fail after the four-byte probe has passed; the flag is then
    // raised and the address takes the place of the contents.
    CrashReport_FormatBaseValue(base, badPointer, length, address, value);
    CrashReport_Format(out, kValueSize, "0x%08llx [contains %s] ", static_cast<ull>(address), value);
  } else {
    CrashReport_Format(out, kValueSize, "0x%08llx (first 4 bytes : 0x%08x) ", static_cast<ull>(address), first);
  }
}

void CrashReport_FormatArray(u64 address, const crash::TypeRef& type, u32* badPointer, char* out) {
  out[0] = 0;
  u32 nested = 0;
  const u64 count = crash::Symbols::u64_ArrayCount(type, &nested);
  if (nested) {
    CrashReport_Format(out, kValueSize, "0x%08llx", static_cast<ull>(address));
    return;
  }
  const crash::TypeRef element = crash::Symbols::t_Target(type);
  const u64 elementLength = crash::Symbols::u64_Length(element);
  // The element length decides, not the base type, so arrays of any one-byte type are shown as
  // text.
  if (elementLength == 1) {  // a character array
    char encoded[kEncodeMax];
    u32 overflow = 0;
    if (count == 0 || !b_ReadEncodedText(address, count, encoded, &overflow)) {
      CrashReport_Format(out, kValueSize, "0x%08llx", static_cast<ull>(address));
      *badPointer = 1;
    } else {
      CrashReport_Format(out, kValueSize,
                         overflow ? "0x%08llx \"ENCODED:[%s]\"   <BUFFER OVERFLOW>" : "0x%08llx \"ENCODED:[%s]\"",
                         static_cast<ull>(address), encoded);
    }
    return;
  }
  u8 probe[8];
  if (elementLength == 0 || !b_Read(address, probe, elementLength < 8 ? elementLength : 8)) {
    CrashReport_Format(out, kValueSize, "0x%08llx", static_cast<ull>(address));
    *badPointer = 1;
    return;
  }
  const crash::BaseType base = crash::Symbols::e_BaseType(element);
  CrashReport_Format(out, kValueSize, "0x%08llx [", static_cast<ull>(address));
  u64 written = 0;
  for (; written < count && written < kArrayShown; ++written) {
    const u64 at = address + written * elementLength;
    if (!b_Read(at, probe, elementLength < 8 ? elementLength : 8)) break;
    char value[kValueSize];
    // A separate flag keeps one element's failure from marking the whole array, whose start has
    // already been read.
    u32 flag = 0;
    CrashReport_FormatBaseValue(base, &flag, elementLength, at, value);
    CrashReport_Append(out, kValueSize, "%s%s", written > 0 ? ", " : "", value);
  }
  // The dots cover both the display limit and a read that stopped early: 8 elements give five
  // values and the dots, 3 readable ones give three values and a plain bracket.
  CrashReport_Append(out, kValueSize, "%s", count > written ? ", ...]" : "]");
}

// out must hold kSymbolNameSize bytes. A result of 1 means some symbol was found, even if its name
// could not be undecorated; 0 leaves out empty.
u32 CrashReport_b_GetSymbolName(u64 address, char* out) {
  out[0] = 0;
  crash::Symbols* symbols = S().st_Target.po_Symbols;
  char raw[kSymbolNameSize];
  if (symbols == nullptr || !symbols->b_GetRawSymbolName(address, raw, sizeof raw)) return 0;
  // Mangled names are undecorated in full; others are shown as they stand.
  if (std::strncmp(raw, "_Z", 2) == 0) {
    if (!crash::Symbols::b_Demangle(raw, out, kSymbolNameSize))
      CrashReport_Format(out, kSymbolNameSize, "<UNDECORATION FAILED : %s>", raw);
  } else {
    CrashReport_Format(out, kSymbolNameSize, "<UNDECORATED SYMBOL : %s>", raw);
  }
  return 1;
}

void CrashReport_FormatFunctionPointer(u32* badPointer, u64 address, char* out) {
  u8 probe;
  // Reading one byte separates a pointer to nowhere, which is flagged, from readable code that
  // simply has no symbol, which is not.
  if (!b_Read(address, &probe, 1)) {
    CrashReport_Format(out, 1024, "0x%08llx", static_cast<ull>(address));
    *badPointer = 1;
    return;
  }
  char name[kSymbolNameSize];
  if (CrashReport_b_GetSymbolName(address, name))
    CrashReport_Format(out, kValueSize, "0x%08llx [Function : %s]", static_cast<ull>(address), name);
  else
    CrashReport_Format(out, kValueSize, "0x%08llx <FUNCTION NAME COULD NOT BE EXTRACTED>", static_cast<ull>(address));
}

void CrashReport_WriteVariable(const crash::SymbolInfo& symbol, u64 address) {
  const i32 xml = S().i32_Xml;
  const char* name = symbol.pz_Name;
  crash::TypeRef type = symbol.t_Type;
  u32 levels = 0;
  // Each turn reads an eight-byte pointer and moves address to where it leads. A pointer to
  // pointer to int at 0x1000, holding 0x2000 where 0x3000 is stored, leaves the loop with address
  // 0x3000, levels 2 and the int type. A failed read reports the address reached so far, which
  // need not be the variable's own.
  while (crash::Symbols::e_Tag(type) == crash::TypeTag::kPointer) {
    ++levels;
    u64 target = 0;
    if (!b_Read(address, &target, sizeof target)) {
      CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\" badpointer=\"true\">0x%08llx</variable>\r\n", name,
                         static_cast<ull>(address));
      return;
    }
    address = target;
    type = crash::Symbols::t_Target(type);
  }
  char value[kValueSize];
  u32 bad = 0;
  switch (crash::Symbols::e_Tag(type)) {
    case crash::TypeTag::kNone:
      CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\">0x%08llx</variable>\r\n", name, static_cast<ull>(address));
      return;
    case crash::TypeTag::kClass: {
      const char* typeName = crash::Symbols::pz_TypeName(type);
      const u64 length = crash::Symbols::u64_Length(type);
      if (typeName == nullptr || length == 0) return;
      const char* indent = "\t\t\t";
      CrashReport_Printf(xml, "%s<function_group>\r\n", indent);
      // CrashReport_WriteCallStack closes whatever this counter says is still open, so it goes up
      // with the opening tag and down only after the closing one.
      ++S().u32_OpenGroups;
      u8 probe;
      // Both ends are probed because an object may start in readable memory and run out of it:
      // 0x30 bytes at 0x1000 test 0x1000 and 0x102f. Bytes between them go untested.
      if (b_Read(address, &probe, 1) && b_Read(address + length - 1, &probe, 1))
        CrashReport_Printf(xml, "%s\t<class name=\"%s\" block=\"0\"><![CDATA[", indent, name);
      else
        CrashReport_Printf(xml, "%s\t<class name=\"%s\" badpointer=\"true\" block=\"0\"><![CDATA[", indent, name);
      // Indexed by u32_ClassKind, so the order struct, class, union has to match its numbers 0, 1
      // and 2.
      static constexpr const char* kKinds[] = {"0x%08llx [Struct : ENCODED:[%s]]", "0x%08llx [Class : ENCODED:[%s]]",
                                               "0x%08llx [Union : ENCODED:[%s]]"};
      char* scratch = static_cast<char*>(CrashReport_p_ScratchAlloc(kEncodeMax));
      char local[kEncodeMax];
      char* encoded = scratch != nullptr ? scratch : local;
      pz_Encode(typeName, encoded);
      CrashReport_Printf(xml, kKinds[crash::Symbols::u32_ClassKind(type)], static_cast<ull>(address), encoded);
      CrashReport_ScratchFree();
      CrashReport_Printf(xml, "]]></class>\r\n");
      CrashReport_Printf(xml, "%s</function_group>\r\n", indent);
      --S().u32_OpenGroups;
      return;
    }
    case crash::TypeTag::kEnum: {
      i32 enumValue = 0;
      if (b_Read(address, &enumValue, 4))
        CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\">0x%08llx [Enum value : %d]</variable>\r\n", name,
                           static_cast<ull>(address), enumValue);
      else
        CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\" badpointer=\"true\">0x%08llx</variable>\r\n", name,
                           static_cast<ull>(address));
      return;
    }
    case crash::TypeTag::kFunction:
      CrashReport_FormatFunctionPointer(&bad, address, value);
      CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\"><![CDATA[%s]]></variable>\r\n", name, value);
      return;
    case crash::TypeTag::kArray:
    case crash::TypeTag::kBase:
      if (crash::Symbols::e_Tag(type) == crash::TypeTag::kArray)
        CrashReport_FormatArray(address, type, &bad, value);
      else
        CrashReport_FormatBaseTypePointer(address, type, levels, &bad, value);
      CrashReport_Printf(xml,
                         bad ? "\t\t\t<variable name=\"%s\" badpointer=\"true\"><![CDATA[%s]]></variable>\r\n"
                             : "\t\t\t<variable name=\"%s\"><![CDATA[%s]]></variable>\r\n",
                         name, value);
      return;
    default: CrashReport_Printf(xml, "\t\t\t<variable name=\"%s\" noinfo=\"true\"></variable>\r\n", name); return;
  }
}

u32 CrashReport_EnumSymbolCallback(const crash::SymbolInfo& symbol, u32 /*symbolSize*/, u64 frameBase) {
  if (symbol.u32_Flags & (crash::kSymbolFrameRelative | crash::kSymbolInRegister)) return 1;
  // A register-relative symbol holds an offset from the frame base. The unsigned sum wraps, so an
  // offset of -0x10 with base 0x7000 gives 0x6ff0.
  const u64 address =
      (symbol.u32_Flags & crash::kSymbolRegisterRelative) ? frameBase + symbol.u64_Address : symbol.u64_Address;
  CrashReport_WriteVariable(symbol, address);
  return 1;
}

u32 CrashReport_b_HasScriptStack() {
  const CrashReport_tt_Facts* facts = S().pst_Facts;
  return facts != nullptr && facts->b_HasScriptStack;
}

u32 CrashReport_b_GetScriptStackLine(u32 level, char* out) {
  out[0] = 0;
  const CrashReport_tt_Facts* facts = S().pst_Facts;
  // The level is held against the array's size as well as the stated count, so a count that is too
  // large cannot index past the lines.
  if (facts == nullptr || level >= facts->u32_ScriptLevels || level >= CrashReport_kScriptLevels) return 0;
  CrashReport_Format(out, CrashReport_kScriptLineSize, "%s", facts->aaz_ScriptLines[level]);
  return out[0] != 0;
}

void CrashReport_WriteGeneral(const char* longVersion, const char* device, u32 startTick, const char* exceptionName,
                              u32 worldKey) {
  const i32 xml = S().i32_Xml;
  const CrashReport_tt_Facts* facts = S().pst_Facts;
  char date[16];
  char time[16];
  DateAndTime(date, time);
  CrashReport_Printf(xml, "<report>\r\n\t<general>\r\n\t\t<date>%s ", date);
  CrashReport_Printf(xml, "%s</date>\r\n", time);
  // Unsigned subtraction survives one wrap of the tick counter: start 0xFFFFFF00 and now 0x100
  // give 0x200.
  const u32 t = sys::u32_TickCount() - startTick;
  char exectime[64];
  // Ticks are split as milliseconds: 3723456 gives 01:02:03, and the remaining 456 are dropped.
  CrashReport_Format(exectime, static_cast<u32>(sizeof exectime), "\t\t<exectime>%02u:%02u:%02u</exectime>\r\n",
                     t / 3600000, (t % 3600000) / 60000, (t % 60000) / 1000);
  CrashReport_Printf(xml, "%s\t\t<version>%s</version>\r\n", exectime, longVersion);
  CrashReport_Printf(xml, "\t\t<version_add>RELEASE");
  CrashReport_Printf(xml, "</version_add>\r\n");
  CrashReport_Printf(xml, "\t\t<exception>%s</exception>\r\n", exceptionName);
  CrashReport_Printf(xml, "\t\t<device>%s</device>\r\n", device);
  char computer[CrashReport_kComputerNameSize];
  CrashReport_GetComputerName(computer);
  CrashReport_Printf(xml, "\t\t<user>%s</user>\r\n", computer);
  // A world in the facts takes precedence; worldKey serves only as the one still loading, and 0
  // there writes no element.
  if (facts != nullptr && facts->b_HasCurrentWorld)
    CrashReport_Printf(xml, "\t\t<world>0x%X</world>\r\n", facts->u32_CurrentWorldKey);
  else if (worldKey != 0)
    CrashReport_Printf(xml, "\t\t<world>0x%X (LOADING)</world>\r\n", worldKey);
  if (facts != nullptr && facts->az_BigFilePath[0] != 0) {
    // Only the part after the last & is reported, so a&b&c becomes c; a path without one is
    // written whole.
    const char* amp = std::strrchr(facts->az_BigFilePath, '&');
    CrashReport_Printf(xml, "\t\t<bigfile>%s</bigfile>\r\n", amp != nullptr ? amp + 1 : facts->az_BigFilePath);
  }
  CrashReport_Printf(xml, "\t</general>\r\n\r\n");
}

namespace {

// Carries the frame base through the untyped user pointer of b_EnumSymbols to OnSymbol.
struct FrameSymbols {
  u64 frameBase;
};

void OnSymbol(const crash::SymbolInfo& symbol, void* user) {
  CrashReport_EnumSymbolCallback(symbol, sizeof symbol, static_cast<FrameSymbols*>(user)->frameBase);
}

}  // namespace

void CrashReport_WriteCallStack(const crash::ExceptionPointers* exception) {
  CrashReport_tt_State& state = S();
  CrashReport_Printf(state.i32_Text, "\r\n[CallStack]\r\n");
  crash::Symbols* symbols = state.st_Target.po_Symbols;
  // Returning here still leaves the section heading in the text report, but no callstack element
  // in the XML one.
  if (symbols == nullptr || exception == nullptr || exception->pst_Record == nullptr) return;
  // Static storage keeps 128 frames off the stack; the array is shared between calls, so this
  // function must not run twice at once.
  static crash::Frame frames[kMaxFrames];
  const u32 count = symbols->u32_Walk(exception->pst_Record->au64_Registers, frames, kMaxFrames);
  CrashReport_Printf(state.i32_Xml, "\t<callstack>\r\n");
  state.u32_OpenGroups = 0;
  char name[kSymbolNameSize];
  char encoded[kEncodeMax];
  for (u32 i = 0; i < count; ++i) {
    const crash::Frame& frame = frames[i];
    // A caller's frame holds its return address, which may already lie past the end of the
    // function when the call was its last instruction. A five-byte call at 0x1000 returns to
    // 0x1005, and 0x1004 is still inside it. Frame 0 holds the faulting instruction itself and is
    // used as it is.
    const u64 lookup = i == 0 ? frame.u64_Pc : frame.u64_Pc - 1;
    const char* file = nullptr;
    u32 line = 0;
    // The text line of the frame, kept to recognise the first frame.
    char textLine[CrashReport_kWorkSize];
    if (symbols->b_GetLine(frame, i, &file, &line)) {
      ++state.u32_Block;
      // The tag stays open: the name lookup below adds the name attribute and the closing bracket
      // on either outcome.
      CrashReport_Printf(state.i32_Xml, "\t\t<function path=\"%s (%u)\" block=\"%d\" ", file, line, state.u32_Block);
      CrashReport_Format(textLine, static_cast<u32>(sizeof textLine), "Stack=%s (%u) : ", file, line);
    } else {
      CrashReport_Printf(state.i32_Xml, "\t\t<function path=\"Unknown (Error %d 0x%x)\" block=\"0\" ", kNoInformation,
                         kNoInformation);
      CrashReport_Format(textLine, static_cast<u32>(sizeof textLine), "Stack=Unknown : ");
    }
    if (symbols->b_GetFunctionName(lookup, name, 512)) {
      CrashReport_Printf(state.i32_Xml, "name=\"ENCODED:[%s]\">\r\n", pz_Encode(name, encoded));
      const std::size_t used = std::strlen(textLine);
      std::snprintf(textLine + used, sizeof textLine - used, "%s\r\n", name);
      CrashReport_Printf(state.i32_Text, "%s", textLine);
      FrameSymbols context{0};
      symbols->b_EnumSymbols(frame, i, &context.frameBase, &OnSymbol, &context);
      // CrashReport_WriteVariable brings the counter back to 0 when it runs through, in which case
      // nothing is written here; a group left open is closed so that the function element stays
      // well formed.
      for (; state.u32_OpenGroups > 0; --state.u32_OpenGroups)
        CrashReport_Printf(state.i32_Xml, "\t\t<exception_triggered /></function_group>\r\n");
    } else {
      CrashReport_Printf(state.i32_Xml, "name=\"Unknown function name (Error %d 0x%x)\">\r\n", kNoInformation,
                         kNoInformation);
      const std::size_t used = std::strlen(textLine);
      std::snprintf(textLine + used, sizeof textLine - used, "Unknown function name\r\n");
      CrashReport_Printf(state.i32_Text, "%s", textLine);
    }
    CrashReport_Printf(state.i32_Xml, "\t\t</function>\r\n");
    CrashReport_Printf(state.i32_Xml, "\r\n\r\n");
    if (i == 0) {
      static constexpr const char* kEndMarks[] = {"CloseThemeData", "DbgBreakPoint", "RtlInitializeSListHead",
                                                  "RtlDeleteAce"};
      bool stop = false;
      for (const char* mark : kEndMarks) stop = stop || std::strstr(textLine, mark) != nullptr;
      // A match on the first frame ends the text report and the walk after one frame; the
      // callstack element is still closed after the loop.
      if (stop) {
        CrashReport_CloseFile(&state.i32_Text);
        break;
      }
    }
  }
  CrashReport_Printf(state.i32_Xml, "\t</callstack>\r\n\r\n");
}

void CrashReport_WriteReport(const crash::ExceptionPointers* exception, const char* longVersion, u32 startTick,
                             const char* exceptionName, u32 worldKey, u64 traceBuffer) {
  CrashReport_tt_State& state = S();
  const CrashReport_tt_Facts* facts = state.pst_Facts;
  // The XML report: name + ".txt", made empty before.
  char* path = CrashReport_pz_PathBuffer();
  const std::size_t length = std::strlen(path);
  static constexpr char kTextExtension[] = ".rep.txt";
  // Turns name.rep.txt into name.txt in the shared path buffer; the new ending is shorter, so it
  // fits. The length test keeps the pointer from starting before the buffer, and a path with
  // another ending is used unchanged.
  if (length >= sizeof kTextExtension - 1 &&
      std::strcmp(path + length - (sizeof kTextExtension - 1), kTextExtension) == 0)
    std::strcpy(path + length - (sizeof kTextExtension - 1), ".txt");
  state.i32_Xml = CrashReport_i32_CreateFile(path);
  // Without the XML file the text report gets no further sections either, since both are written
  // side by side from here on.
  if (state.i32_Xml == CrashReport_kInvalidFile) return;
  CrashReport_WriteGeneral(longVersion, facts != nullptr ? facts->az_Device : "", startTick, exceptionName, worldKey);
  CrashReport_Printf(state.i32_Text, "\r\n[Settings]\r\nShowUI=1\r\n");
  CrashReport_WriteCallStack(exception);
  if (traceBuffer != 0) {
    CrashReport_Printf(state.i32_Xml, "\t<zem_log>\r\n");
    for (u32 i = 0; i < CrashReport_kTraceLines; ++i) {
      char line[CrashReport_kTraceLineSize];
      // traceBuffer is an address in the faulting process, holding fixed-size lines back to back.
      // The first unreadable one ends the log, while an empty one is merely skipped.
      if (!b_Read(traceBuffer + static_cast<u64>(i) * CrashReport_kTraceLineSize, line, sizeof line)) break;
      line[sizeof line - 1] = 0;
      char encoded[kEncodeMax];
      if (line[0] != 0)
        CrashReport_Printf(state.i32_Xml, "\t\t<trace_log>ENCODED:[%s]</trace_log>\r\n", pz_Encode(line, encoded));
    }
    CrashReport_Printf(state.i32_Xml, "\t</zem_log>\r\n\r\n");
  }
  if (CrashReport_b_HasScriptStack()) {
    CrashReport_Printf(state.i32_Xml, "\t<ia_callstack>\r\n");
    CrashReport_Printf(state.i32_Text, "\r\n[IACallstack]\r\n");
    // Runs from the highest level down to 0. The index is signed so that it can reach -1 and stop,
    // and a count of 0 starts there and writes nothing. facts is not null here, as
    // CrashReport_b_HasScriptStack has tested the same pointer.
    for (i32 level = static_cast<i32>(facts->u32_ScriptLevels) - 1; level >= 0; --level) {
      char line[CrashReport_kScriptLineSize];
      char encoded[kEncodeMax];
      if (!CrashReport_b_GetScriptStackLine(static_cast<u32>(level), line)) continue;
      CrashReport_Printf(state.i32_Text, "stackia=%s\r\n", line);
      // The first of the three closing brackets ends the ENCODED form and the other two belong to
      // the CDATA end mark.
      CrashReport_Printf(state.i32_Xml, "\t\t<ia_trace><![CDATA[ENCODED:[%s]]]></ia_trace>\r\n",
                         pz_Encode(line, encoded));
    }
    CrashReport_Printf(state.i32_Xml, "\t</ia_callstack>\r\n\r\n");
  }
  if (facts != nullptr && facts->b_NetKitRunning) {
    CrashReport_Printf(state.i32_Xml, "\t<net_z>\r\n");
    const struct {
      u32 present;
      u32 count;
      const char (*lines)[CrashReport_kNetLineSize];
      const char* open;
      const char* close;
    } logs[] = {{facts->b_HasNetTraces, facts->u32_NetTraceCount, facts->aaz_NetTraces, "\t<net_z_traces>\r\n",
                 "\t</net_z_traces>\r\n\r\n"},
                {facts->b_HasNetEvents, facts->u32_NetEventCount, facts->aaz_NetEvents, "\t<net_z_events>\r\n",
                 "\t</net_z_events>\r\n\r\n"}};
    for (const auto& log : logs) {
      if (!log.present) continue;
      CrashReport_Printf(state.i32_Xml, "%s", log.open);
      // The count is capped by the array size, and the precision given to the format stops a line
      // without a terminator at its own end.
      for (u32 i = 0; i < log.count && i < CrashReport_kNetLines; ++i)
        CrashReport_Printf(state.i32_Xml, "\t\t<net_z_line>%.*s</net_z_line>\r\n",
                           static_cast<int>(CrashReport_kNetLineSize), log.lines[i]);
      CrashReport_Printf(state.i32_Xml, "%s", log.close);
    }
    CrashReport_Printf(state.i32_Xml, "\t</net_z>\r\n\r\n");
  }
  // Sections may be skipped or cut short above, but none of them returns, so the report element
  // opened by CrashReport_WriteGeneral gets its end.
  CrashReport_Printf(state.i32_Xml, "</report>");
  CrashReport_CloseFile(&state.i32_Xml);
}
