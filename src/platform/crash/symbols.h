// Symbols of another process, read from its modules' debug information
// (elfutils libdwfl and libdw): the stack walk from a set of registers, the
// source line and function name of a program counter, the parameters and
// locals of a frame, and their types.
//
// Used by the crash helper on the process that faulted. Memory of that
// process is read with b_ReadMemory only, so a bad address never faults.
#pragma once

#include <elfutils/libdw.h>

#include <cstdint>

#include "platform/crash/fault_signals.h"
#include "platform/sys/types.h"

struct Dwfl;

namespace crash {

// Symbol tags of a type, as the report sorts them.
enum class TypeTag : u32 {
  kNone = 0,    // no type (void, or a type the reader does not know)
  kClass = 11,  // structure, class or union
  kEnum = 12,
  kFunction = 13,  // a function type (reached through a pointer)
  kPointer = 14,   // pointers and references
  kArray = 15,
  kBase = 16,  // a base type
};

// Base types of a base-type symbol.
enum class BaseType : u32 {
  kNone = 0,
  kChar = 2,
  kWChar = 3,
  kInt = 6,
  kUInt = 7,
  kFloat = 8,
  kBool = 10,
  kLong = 13,
  kULong = 14,
};

// A type of the debug information (typedefs and qualifiers are looked
// through). Valid while the Symbols object lives.
struct TypeRef {
  Dwarf_Die die;
  u32 b_Valid;
};

// One frame of a walk.
struct Frame {
  u64 u64_Pc;   // the program counter (frame 0) or the return address
  u64 u64_Cfa;  // the canonical frame address (0 when unknown)
  u64 au64_Registers[kRegisterCount];
  u32 u32_Known;  // bit i: register i is known
};

// A parameter or local of a frame.
inline constexpr u32 kSymbolParameter = 0x40;         // a parameter rather than a local
inline constexpr u32 kSymbolRegisterRelative = 0x10;  // address is an offset from the frame base
inline constexpr u32 kSymbolFrameRelative = 0x20;
inline constexpr u32 kSymbolInRegister = 0x08;  // held in a register: no address

struct SymbolInfo {
  const char* pz_Name;
  u64 u64_Address;  // absolute, or relative to the frame base (kSymbolRegisterRelative)
  u32 u32_Flags;
  TypeRef t_Type;
};

class Symbols {
 public:
  Symbols() = default;
  ~Symbols();
  Symbols(const Symbols&) = delete;
  Symbols& operator=(const Symbols&) = delete;

  // Reports the modules mapped in `pid`. 0 when they could not be read.
  [[nodiscard]] u32 b_Init(i32 pid);
  void Cleanup();

  // Walks the stack from the registers of frame 0. Fills at most `max`
  // frames; answers their number.
  u32 u32_Walk(const u64* registers, Frame* frames, u32 max);

  // Source file and line of a frame's program counter (frame 0: the
  // counter itself; others: the call before the return address).
  u32 b_GetLine(const Frame& frame, u32 index, const char** file, u32* line);
  // The function containing an address: its name with namespaces, without
  // parameters (out: `size` bytes). 0 when no symbol covers it.
  u32 b_GetFunctionName(u64 address, char* out, u32 size);
  // The symbol at an address as the module names it (mangled).
  u32 b_GetRawSymbolName(u64 address, char* out, u32 size);
  // Undecorates a mangled name in full (parameters included). 0 when `name`
  // is not a mangled name or does not demangle.
  static u32 b_Demangle(const char* name, char* out, u32 size);

  // Visits the parameters and locals of a frame, innermost scope last
  // (parameters first). `frameBase` receives the function's frame base.
  using SymbolVisitor = void (*)(const SymbolInfo& symbol, void* user);
  u32 b_EnumSymbols(const Frame& frame, u32 index, u64* frameBase, SymbolVisitor visit, void* user);

  // Type queries.
  static TypeTag e_Tag(const TypeRef& type);
  // Pointer target, array element or enumeration's underlying type.
  static TypeRef t_Target(const TypeRef& type);
  static u64 u64_Length(const TypeRef& type);
  static BaseType e_BaseType(const TypeRef& type);
  // Element count of an array's first dimension (0 when unknown); 1 in
  // `nested` when its elements are arrays themselves.
  static u64 u64_ArrayCount(const TypeRef& type, u32* nested);
  // 0 structure, 1 class, 2 union.
  static u32 u32_ClassKind(const TypeRef& type);
  static const char* pz_TypeName(const TypeRef& type);

 private:
  Dwfl* mp_Dwfl = nullptr;
  i32 mi32_Pid = 0;
};

}  // namespace crash
