/*
 * Inspects another process through libdwfl: its stack frames, source lines, function names,
 * variables and types. b_Init must come first, as it opens the session that the lookups by address
 * go through. u32_Walk then turns a set of registers into frames, each with its recovered
 * registers, a mask of the known ones and its canonical frame address (CFA). b_EnumSymbols feeds
 * these back into the same DWARF expression evaluator to locate variables, and the type queries
 * follow the TypeRef it hands out. Names and TypeRefs point into the session's data, so they must
 * not be used after Cleanup or another b_Init.
 */
#include "platform/crash/symbols.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cstring>

#include "platform/crash/helper_process.h"

namespace crash {
namespace {

char* g_debugInfoPath = nullptr;

const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &g_debugInfoPath,
};

// A push beyond this depth fails the whole evaluation instead of writing past the array.
constexpr u32 kEvalStack = 16;

// Evaluates a DWARF expression of the subset that call-frame tables and the
// locations of locals use. `frameBase` and `cfa` feed DW_OP_fbreg and
// DW_OP_call_frame_cfa. Answers 1 with the result in `out`; `isValue` tells
// whether the result is the value itself (DW_OP_stack_value, DW_OP_regN)
// rather than the address holding it.
struct Evaluation {
  i32 pid;
  const u64* registers;
  // Bit r is set when registers[r] holds a recovered value.
  u32 known;
  // 0 means unknown here and in frameBase; an expression that needs either one then fails.
  u64 cfa;
  u64 frameBase;
  // Added to the addresses written in the module's file to get those of the running process.
  u64 bias;
};

// Runs the operations on a small stack and answers its top. With rsp at 0x1000, the single
// operation DW_OP_breg7 with offset 8 gives 0x1008, an address. On failure `out` is left
// untouched, which u32_Walk relies on.
u32 b_Evaluate(const Evaluation& e, const Dwarf_Op* ops, std::size_t nops, u64* out, u32* isValue) {
  u64 stack[kEvalStack];
  u32 depth = 0;
  *isValue = 0;
  auto push = [&](u64 v) {
    if (depth == kEvalStack) return false;
    stack[depth++] = v;
    return true;
  };
  auto reg = [&](u32 r, u64* v) {
    // The range test comes first and keeps the shift below 32. An unknown register fails the
    // expression, so that its zero is not taken for a value.
    if (r >= kRegisterCount || !(e.known & (1u << r))) return false;
    *v = e.registers[r];
    return true;
  };
  for (std::size_t i = 0; i < nops; ++i) {
    const Dwarf_Op& op = ops[i];
    const u8 atom = op.atom;
    u64 v = 0;
    if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
      if (!push(atom - DW_OP_lit0)) return 0;
    } else if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
      // Negative offsets arrive as large unsigned numbers and work by wrapping: 0x1000 plus -16
      // gives 0xff0.
      if (!reg(atom - DW_OP_breg0, &v) || !push(v + op.number)) return 0;
    } else if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31) {
      if (!reg(atom - DW_OP_reg0, &v) || !push(v)) return 0;
      *isValue = 1;
    } else {
      switch (atom) {
        case DW_OP_bregx:
          if (!reg(static_cast<u32>(op.number), &v) || !push(v + op.number2)) return 0;
          break;
        case DW_OP_call_frame_cfa:
          if (e.cfa == 0 || !push(e.cfa)) return 0;
          break;
        case DW_OP_fbreg:
          if (e.frameBase == 0 || !push(e.frameBase + op.number)) return 0;
          break;
        case DW_OP_addr:
          if (!push(op.number + e.bias)) return 0;
          break;
        case DW_OP_const1u:
        case DW_OP_const2u:
        case DW_OP_const4u:
        case DW_OP_const8u:
        case DW_OP_constu:
        case DW_OP_const1s:
        case DW_OP_const2s:
        case DW_OP_const4s:
        case DW_OP_const8s:
        case DW_OP_consts:
          if (!push(op.number)) return 0;
          break;
        case DW_OP_plus_uconst:
          if (depth == 0) return 0;
          stack[depth - 1] += op.number;
          break;
        case DW_OP_deref:
          if (depth == 0 || !b_ReadMemory(e.pid, stack[depth - 1], &v, sizeof v)) return 0;
          stack[depth - 1] = v;
          break;
        case DW_OP_dup:
          if (depth == 0 || !push(stack[depth - 1])) return 0;
          break;
        case DW_OP_plus:
        case DW_OP_minus:
        case DW_OP_and:
        case DW_OP_or:
        case DW_OP_shl:
        case DW_OP_ge:
        case DW_OP_mul: {
          if (depth < 2) return 0;
          // The top of the stack is the right operand: 10, then 3, then DW_OP_minus leaves 7.
          const u64 b = stack[--depth];
          u64& a = stack[depth - 1];
          switch (atom) {
            case DW_OP_plus: a += b; break;
            case DW_OP_minus: a -= b; break;
            case DW_OP_and: a &= b; break;
            case DW_OP_or: a |= b; break;
            case DW_OP_mul: a *= b; break;
            // C++ leaves a 64-bit shift by 64 or more undefined, so that case is answered with 0.
            case DW_OP_shl: a = b >= 64 ? 0 : a << b; break;
            // DW_OP_ge compares signed values. In a CFA of rsp + 8 + (((rip & 15) >= 11) << 3), a
            // rip ending in 0xb gives rsp + 16 and one ending in 0xa gives rsp + 8.
            default: a = static_cast<i64>(a) >= static_cast<i64>(b) ? 1 : 0; break;
          }
          break;
        }
        case DW_OP_stack_value: *isValue = 1; break;
        default: return 0;  // not needed by the code we walk
      }
    }
  }
  if (depth == 0) return 0;
  *out = stack[depth - 1];
  return 1;
}

// Looks through typedefs and qualifiers.
Dwarf_Die* p_Strip(Dwarf_Die* die, Dwarf_Die* storage) {
  // The limit ends the loop on damaged data whose types refer to each other in a circle.
  for (int guard = 0; guard < 32 && die != nullptr; ++guard) {
    const int tag = dwarf_tag(die);
    if (tag != DW_TAG_typedef && tag != DW_TAG_const_type && tag != DW_TAG_volatile_type &&
        tag != DW_TAG_restrict_type && tag != DW_TAG_atomic_type)
      return die;
    Dwarf_Attribute attribute;
    if (dwarf_attr_integrate(die, DW_AT_type, &attribute) == nullptr) return nullptr;  // const void
    // From the second turn on, die points at storage itself; overwriting it is fine because the
    // attribute has already been copied out.
    die = dwarf_formref_die(&attribute, storage);
  }
  return die;
}

// An invalid result stands for void as well as for a missing type: DWARF gives void no type entry,
// and p_Strip answers null for const void.
TypeRef t_TypeOf(Dwarf_Die* die) {
  TypeRef result{};
  Dwarf_Attribute attribute;
  Dwarf_Die storage;
  if (dwarf_attr_integrate(die, DW_AT_type, &attribute) == nullptr) return result;
  Dwarf_Die* type = dwarf_formref_die(&attribute, &storage);
  Dwarf_Die stripped;
  type = p_Strip(type, &stripped);
  if (type == nullptr) return result;
  // Copied by value, since the pointer refers to one of the two locals above.
  result.die = *type;
  result.b_Valid = 1;
  return result;
}

// The module and bias of an address, and the address to look it up at.
Dwfl_Module* p_ModuleOf(Dwfl* dwfl, u64 address) { return dwfl == nullptr ? nullptr : dwfl_addrmodule(dwfl, address); }

// Outer frames hold return addresses, which may already belong to the next line or function. A
// 5-byte call at 0x1000 returns to 0x1005, and looking up 0x1004 lands inside the call. Frame 0
// holds the exact instruction, so it is used unchanged.
u64 u64_LookupPc(const Frame& frame, u32 index) { return index == 0 ? frame.u64_Pc : frame.u64_Pc - 1; }

// Cuts the text to fit and ends it: "abcdef" into 4 bytes gives "abc". Nothing is written when
// size is 0.
void CopyText(const char* text, char* out, u32 size) {
  if (size == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

Symbols::~Symbols() { Cleanup(); }

void Symbols::Cleanup() {
  if (mp_Dwfl != nullptr) dwfl_end(mp_Dwfl);
  mp_Dwfl = nullptr;
}

u32 Symbols::b_Init(i32 pid) {
  Cleanup();
  mi32_Pid = pid;
  mp_Dwfl = dwfl_begin(&kCallbacks);
  if (mp_Dwfl == nullptr) return 0;
  dwfl_report_begin(mp_Dwfl);
  const int error = dwfl_linux_proc_report(mp_Dwfl, pid);
  // dwfl_report_end stands first in the condition so that it runs even when the report failed,
  // closing what dwfl_report_begin opened.
  if (dwfl_report_end(mp_Dwfl, nullptr, nullptr) != 0 || error != 0) {
    Cleanup();
    return 0;
  }
  return 1;
}

// Each round finds the call-frame entry for the program counter, computes the CFA, stores the
// frame and rebuilds the caller's registers from it. `registers` must hold kRegisterCount values.
// The walk ends at max frames, at a program counter of 0, or where the tables give no further
// caller.
u32 Symbols::u32_Walk(const u64* registers, Frame* frames, u32 max) {
  if (max == 0) return 0;
  Frame current{};
  std::memcpy(current.au64_Registers, registers, sizeof current.au64_Registers);
  // All 17 registers of the innermost frame are known: (1 << 17) - 1 = 0x1ffff.
  current.u32_Known = (1u << kRegisterCount) - 1;
  current.u64_Pc = registers[kRegisterRip];
  u32 count = 0;
  while (count < max && current.u64_Pc != 0) {
    const u64 lookup = u64_LookupPc(current, count);
    Dwfl_Module* module = p_ModuleOf(mp_Dwfl, lookup);
    Dwarf_Frame* cfiFrame = nullptr;
    if (module != nullptr) {
      Dwarf_Addr bias = 0;
      // The exception-handling tables are tried first, then the debug ones. Each call sets its own
      // bias, so lookup - bias has to be computed anew for each table.
      Dwarf_CFI* cfi = dwfl_module_eh_cfi(module, &bias);
      if (cfi == nullptr || dwarf_cfi_addrframe(cfi, lookup - bias, &cfiFrame) != 0) {
        cfiFrame = nullptr;
        cfi = dwfl_module_dwarf_cfi(module, &bias);
        if (cfi != nullptr && dwarf_cfi_addrframe(cfi, lookup - bias, &cfiFrame) != 0) cfiFrame = nullptr;
      }
    }
    Evaluation e{mi32_Pid, current.au64_Registers, current.u32_Known, 0, 0, 0};
    u64 cfa = 0;
    u32 isValue = 0;
    Dwarf_Op* ops = nullptr;
    std::size_t nops = 0;
    if (cfiFrame != nullptr && dwarf_frame_cfa(cfiFrame, &ops, &nops) == 0 && nops > 0)
      b_Evaluate(e, ops, nops, &cfa, &isValue);
    current.u64_Cfa = cfa;
    // Stored before the checks that may stop the walk, so the last frame is reported too, possibly
    // with a CFA of 0.
    frames[count++] = current;
    if (cfiFrame == nullptr || cfa == 0) {
      std::free(cfiFrame);
      break;
    }
    // The caller's registers.
    e.cfa = cfa;
    Frame caller{};
    // On x86-64 the CFA is the stack pointer's value in the caller before the call, so rsp needs
    // no rule of its own. The other registers start unknown and gain their bit only once
    // recovered.
    caller.au64_Registers[kRegisterRsp] = cfa;
    caller.u32_Known = 1u << kRegisterRsp;
    const int returnColumn = dwarf_frame_info(cfiFrame, nullptr, nullptr, nullptr);
    u32 hasReturn = 0;
    for (u32 r = 0; r < kRegisterCount; ++r) {
      if (r == kRegisterRsp) continue;
      Dwarf_Op opsMem[3];
      ops = nullptr;
      nops = 0;
      const int column = r == kRegisterRip ? returnColumn : static_cast<int>(r);
      if (column < 0 || dwarf_frame_register(cfiFrame, column, opsMem, &ops, &nops) != 0) continue;
      u64 value = 0;
      // libdw reports both "same value" and "undefined" with no operations; a null ops pointer
      // marks the first. An undefined register stays unknown in the caller.
      if (nops == 0) {
        if (ops == nullptr && (current.u32_Known & (1u << r)))
          value = current.au64_Registers[r];  // same value
        else
          continue;  // undefined
      } else {
        // The rule usually gives the address where the register was saved: with a CFA of 0x7000
        // and rbp saved at CFA - 16, the value is read from 0x6ff0. When isValue is set, the
        // result is the register itself and nothing is read.
        if (!b_Evaluate(e, ops, nops, &value, &isValue)) continue;
        if (!isValue && !b_ReadMemory(mi32_Pid, value, &value, sizeof value)) continue;
      }
      caller.au64_Registers[r] = value;
      caller.u32_Known |= 1u << r;
      if (r == kRegisterRip) hasReturn = 1;
    }
    std::free(cfiFrame);
    // The stack grows down, so a caller's CFA must lie above the current rsp. Stopping otherwise
    // keeps damaged tables from sending the walk round in circles.
    if (!hasReturn || cfa <= current.au64_Registers[kRegisterRsp]) break;
    caller.u64_Pc = caller.au64_Registers[kRegisterRip];
    current = caller;
  }
  return count;
}

// Sets file and line only on success. The file name belongs to the session and must not be freed.
u32 Symbols::b_GetLine(const Frame& frame, u32 index, const char** file, u32* line) {
  const u64 lookup = u64_LookupPc(frame, index);
  Dwfl_Module* module = p_ModuleOf(mp_Dwfl, lookup);
  if (module == nullptr) return 0;
  Dwfl_Line* entry = dwfl_module_getsrc(module, lookup);
  if (entry == nullptr) return 0;
  int lineNumber = 0;
  const char* name = dwfl_lineinfo(entry, nullptr, &lineNumber, nullptr, nullptr, nullptr);
  if (name == nullptr) return 0;
  *file = name;
  *line = static_cast<u32>(lineNumber);
  return 1;
}

// Looks the address up as given, without the step back that b_GetLine makes, so for an outer frame
// the caller has to subtract 1 itself. The output is emptied first, so a failure leaves an empty
// text.
u32 Symbols::b_GetRawSymbolName(u64 address, char* out, u32 size) {
  if (size > 0) out[0] = 0;
  Dwfl_Module* module = p_ModuleOf(mp_Dwfl, address);
  const char* name = module != nullptr ? dwfl_module_addrname(module, address) : nullptr;
  if (name == nullptr) return 0;
  CopyText(name, out, size);
  return 1;
}

u32 Symbols::b_Demangle(const char* name, char* out, u32 size) {
  if (size > 0) out[0] = 0;
  // Names of C functions lack this prefix; they answer 0 with an empty output.
  if (std::strncmp(name, "_Z", 2) != 0) return 0;
  int status = -1;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  const u32 done = status == 0 && plain != nullptr;
  if (done) CopyText(plain, out, size);
  std::free(plain);
  return done;
}

// Keeps the raw name when it cannot be demangled. "Map<int (*)(char)>::Find(int)" becomes "Map<int
// (*)(char)>::Find": the brackets inside <> are at depth 1 and are passed over. A '(' at the very
// start does not cut either, since that would leave nothing.
u32 Symbols::b_GetFunctionName(u64 address, char* out, u32 size) {
  if (!b_GetRawSymbolName(address, out, size)) return 0;
  char plain[2048];
  if (b_Demangle(out, plain, sizeof plain)) CopyText(plain, out, size);
  // Drop the parameter list: the '(' at nesting depth 0 of template brackets.
  int depth = 0;
  for (char* c = out; *c != 0; ++c) {
    if (*c == '<')
      ++depth;
    else if (*c == '>')
      --depth;
    else if (*c == '(' && depth == 0 && c != out) {
      *c = 0;
      break;
    }
  }
  return 1;
}

// Finds the scopes around the frame's instruction, works out the function's frame base, then
// visits each named parameter and variable that has a location there. Answers 1 even when nothing
// was visited; a frameBase of 0 means that it could not be computed.
u32 Symbols::b_EnumSymbols(const Frame& frame, u32 index, u64* frameBase, SymbolVisitor visit, void* user) {
  *frameBase = 0;
  const u64 lookup = u64_LookupPc(frame, index);
  Dwfl_Module* module = p_ModuleOf(mp_Dwfl, lookup);
  if (module == nullptr) return 0;
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = dwfl_module_addrdie(module, lookup, &bias);
  if (cu == nullptr) return 0;
  Dwarf_Die* scopes = nullptr;
  const int nscopes = dwarf_getscopes(cu, lookup - bias, &scopes);
  if (nscopes <= 0) return 0;
  // The innermost function (not an inlined copy): its frame base.
  int function = -1;
  // libdw lists scopes from the innermost outwards, so the first subprogram met is the nearest
  // one.
  for (int i = 0; i < nscopes; ++i)
    if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram) {
      function = i;
      break;
    }
  Evaluation e{mi32_Pid, frame.au64_Registers, frame.u32_Known, frame.u64_Cfa, 0, bias};
  if (function >= 0) {
    Dwarf_Attribute attribute;
    Dwarf_Op* ops = nullptr;
    std::size_t nops = 0;
    u32 isValue = 0;
    u64 base = 0;
    if (dwarf_attr_integrate(&scopes[function], DW_AT_frame_base, &attribute) != nullptr &&
        dwarf_getlocation_addr(&attribute, lookup - bias, &ops, &nops, 1) > 0 &&
        b_Evaluate(e, ops, nops, &base, &isValue))
      *frameBase = base;
  }
  // Set only now, because the frame base expression had to be evaluated without it.
  e.frameBase = *frameBase;
  // Stopping at the function leaves out the globals of its compilation unit.
  const int last = function >= 0 ? function : nscopes - 1;
  // Outer scopes first, so that parameters come before the locals.
  for (int s = last; s >= 0; --s) {
    Dwarf_Die child;
    if (dwarf_child(&scopes[s], &child) != 0) continue;
    do {
      const int tag = dwarf_tag(&child);
      // `continue` in a do-while jumps to the condition, so the loop still advances to the next
      // sibling.
      if (tag != DW_TAG_formal_parameter && tag != DW_TAG_variable) continue;
      const char* name = dwarf_diename(&child);
      Dwarf_Attribute attribute;
      if (name == nullptr || dwarf_attr_integrate(&child, DW_AT_location, &attribute) == nullptr) continue;
      Dwarf_Op* ops = nullptr;
      std::size_t nops = 0;
      // Picks the location valid at this instruction. A variable that has none here, as in
      // optimised code, is skipped.
      if (dwarf_getlocation_addr(&attribute, lookup - bias, &ops, &nops, 1) <= 0 || nops == 0) continue;
      SymbolInfo symbol{};
      symbol.pz_Name = name;
      symbol.t_Type = t_TypeOf(&child);
      symbol.u32_Flags = tag == DW_TAG_formal_parameter ? kSymbolParameter : 0;
      // For this common case u64_Address carries the offset from frameBase, not an address: with a
      // base of 0x7010 and an offset of -20, the variable lies at 0x6ffc.
      if (nops == 1 && ops[0].atom == DW_OP_fbreg) {
        symbol.u32_Flags |= kSymbolRegisterRelative;
        symbol.u64_Address = ops[0].number;
      } else {
        u32 isValue = 0;
        u64 address = 0;
        // Values without an address and expressions that cannot be evaluated are flagged alike,
        // with u64_Address left at 0.
        if (!b_Evaluate(e, ops, nops, &address, &isValue) || isValue)
          symbol.u32_Flags |= kSymbolInRegister;
        else
          symbol.u64_Address = address;
      }
      visit(symbol, user);
    } while (dwarf_siblingof(&child, &child) == 0);
  }
  std::free(scopes);
  return 1;
}

// References count as pointers, and structures and unions as classes. Typedefs and qualifiers are
// already gone from references built by t_TypeOf.
TypeTag Symbols::e_Tag(const TypeRef& type) {
  if (!type.b_Valid) return TypeTag::kNone;
  Dwarf_Die die = type.die;
  switch (dwarf_tag(&die)) {
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type: return TypeTag::kPointer;
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type: return TypeTag::kClass;
    case DW_TAG_enumeration_type: return TypeTag::kEnum;
    case DW_TAG_subroutine_type: return TypeTag::kFunction;
    case DW_TAG_array_type: return TypeTag::kArray;
    case DW_TAG_base_type: return TypeTag::kBase;
    default: return TypeTag::kNone;
  }
}

// Gives the pointed-to type of a pointer, the element type of an array or the return type of a
// function. A void target comes back invalid.
TypeRef Symbols::t_Target(const TypeRef& type) {
  if (!type.b_Valid) return type;
  Dwarf_Die die = type.die;
  return t_TypeOf(&die);
}

// 0 means that the size is unknown, as for a type that is only declared.
u64 Symbols::u64_Length(const TypeRef& type) {
  if (!type.b_Valid) return 0;
  Dwarf_Die die = type.die;
  if (dwarf_tag(&die) == DW_TAG_pointer_type || dwarf_tag(&die) == DW_TAG_reference_type) return sizeof(void*);
  Dwarf_Word size = 0;
  if (dwarf_aggregate_size(&die, &size) != 0) return 0;
  return size;
}

// The DWARF encoding gives the kind and the length picks the width: a signed type of 8 bytes is
// kLong, while one of 2 or 4 bytes is kInt. Callers need u64_Length to tell those last two apart.
BaseType Symbols::e_BaseType(const TypeRef& type) {
  if (e_Tag(type) != TypeTag::kBase) return BaseType::kNone;
  Dwarf_Die die = type.die;
  Dwarf_Attribute attribute;
  Dwarf_Word encoding = 0;
  if (dwarf_attr(&die, DW_AT_encoding, &attribute) == nullptr || dwarf_formudata(&attribute, &encoding) != 0)
    return BaseType::kNone;
  const u64 length = u64_Length(type);
  switch (encoding) {
    case DW_ATE_signed_char:
    case DW_ATE_unsigned_char: return BaseType::kChar;
    // 16-bit characters are the wide characters of the report; wider ones
    // (wchar_t, char32_t) are numbers to it.
    case DW_ATE_UTF: return length == 1 ? BaseType::kChar : length == 2 ? BaseType::kWChar : BaseType::kUInt;
    case DW_ATE_signed: return length == 8 ? BaseType::kLong : BaseType::kInt;
    case DW_ATE_unsigned: return length == 8 ? BaseType::kULong : BaseType::kUInt;
    case DW_ATE_float: return BaseType::kFloat;
    case DW_ATE_boolean: return BaseType::kBool;
    default: return BaseType::kNone;
  }
}

// Counts the first dimension only: int[3][4] gives 3 with nested set. An array without a stated
// bound gives 0.
u64 Symbols::u64_ArrayCount(const TypeRef& type, u32* nested) {
  *nested = 0;
  if (e_Tag(type) != TypeTag::kArray) return 0;
  Dwarf_Die die = type.die;
  Dwarf_Die child;
  u64 count = 0;
  u32 dimensions = 0;
  if (dwarf_child(&die, &child) == 0) {
    do {
      if (dwarf_tag(&child) != DW_TAG_subrange_type) continue;
      if (++dimensions > 1) continue;
      Dwarf_Attribute attribute;
      Dwarf_Word value = 0;
      // Compilers state either a count or the highest index, so an upper bound of 9 means 10
      // elements.
      if (dwarf_attr_integrate(&child, DW_AT_count, &attribute) != nullptr && dwarf_formudata(&attribute, &value) == 0)
        count = value;
      else if (dwarf_attr_integrate(&child, DW_AT_upper_bound, &attribute) != nullptr &&
               dwarf_formudata(&attribute, &value) == 0)
        count = value + 1;
    } while (dwarf_siblingof(&child, &child) == 0);
  }
  // A two-dimensional array is an array of arrays.
  *nested = dimensions > 1 || e_Tag(t_Target(type)) == TypeTag::kArray;
  return count;
}

// 0 covers structures and also types that are no class at all, so check for TypeTag::kClass with
// e_Tag first.
u32 Symbols::u32_ClassKind(const TypeRef& type) {
  Dwarf_Die die = type.die;
  switch (dwarf_tag(&die)) {
    case DW_TAG_class_type: return 1;
    case DW_TAG_union_type: return 2;
    default: return 0;
  }
}

// Null for types without a name, such as pointers, arrays and anonymous structures. The text
// belongs to the session.
const char* Symbols::pz_TypeName(const TypeRef& type) {
  if (!type.b_Valid) return nullptr;
  Dwarf_Die die = type.die;
  return dwarf_diename(&die);
}

}  // namespace crash
