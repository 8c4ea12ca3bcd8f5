/*
 * Turns one analysed vertex or pixel shader entry point into bytecode tokens by running its syntax
 * tree symbolically. Each variable's current value is a list of slots, one per scalar component,
 * so an assignment only rebinds slots, known values fold away, calls are inlined and loops are
 * unrolled. Expressions that need the hardware append instructions on unlimited virtual temps.
 * Uniforms get their registers first, because literals later take constant registers from what is
 * left. After the body has run, the passes remove dead code, write outputs directly, map temps to
 * real registers and encode and validate the tokens. The first error stops the work, and no later
 * pass runs.
 */
#include "platform/gfx/hlsl/codegen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "platform/gfx/hlsl/intrinsics.h"
#include "platform/gfx/shader/bytecode.h"
#include "platform/gfx/shader/mathfn.h"
#include "platform/gfx/shader/program.h"

namespace gfx::hlsl {

namespace {

using shader::Op;
using shader::RegType;

// ---- Values: one slot per scalar component ----

enum class File : u8 { Literal, Temp, Input, Const, Bool, Sampler, Misc };
// Modifier bits of a register slot. With both set the absolute value is taken first and then
// negated, so -|x| can be expressed but |-x| needs no form of its own.
enum : u8 { kNeg = 1, kAbs = 2 };

// Either a known number in lit or component comp of register reg in the given file. Literals carry
// their sign in lit and leave mod at 0, so code that builds operands looks at mod for registers
// only.
struct Slot {
  File file = File::Literal;
  u8 mod = 0;
  u8 comp = 0;
  u32 reg = 0;
  f32 lit = 0;

  // Literals compare by bits: 0 and -0 count as different, and a NaN equals the same NaN. The
  // branch merges rely on this, since they drop a select only when both sides are really the same
  // value.
  bool operator==(const Slot& o) const {
    if (file != o.file) return false;
    if (file == File::Literal) return std::memcmp(&lit, &o.lit, sizeof lit) == 0;
    return mod == o.mod && comp == o.comp && reg == o.reg;
  }
  bool operator!=(const Slot& o) const { return !(*this == o); }
};

using Value = std::vector<Slot>;

Slot Lit(f32 v) {
  Slot s;
  s.lit = v;
  return s;
}

Slot RegSlot(File f, u32 reg, u32 comp) {
  Slot s;
  s.file = f;
  s.reg = reg;
  s.comp = static_cast<u8>(comp);
  return s;
}

// Toggling the bit makes a double negation cancel, and no instruction is needed: the sign is
// applied wherever the slot is read.
Slot Negated(Slot s) {
  if (s.file == File::Literal) s.lit = -s.lit;
  else s.mod ^= kNeg;
  return s;
}

// Assigns the modifier instead of adding to it, because a pending negation no longer matters under
// an absolute value: |-x| is |x|.
Slot Absolute(Slot s) {
  if (s.file == File::Literal) s.lit = std::fabs(s.lit);
  else s.mod = kAbs;
  return s;
}

// True for an empty value as well, which is why code that goes on to read element 0 of a condition
// or index tests for empty too.
bool AllLiteral(const Value& v) {
  for (const Slot& s : v)
    if (s.file != File::Literal) return false;
  return true;
}

// Slots a value of this type takes in flattened form; an arraySize of 0 means no array. A struct
// of a float3 and a float2x2[2] takes 3 + 4 * 2 = 11. Member offsets, stores and uniform layout
// all assume this order and count, so a change here must be matched there.
u32 SlotCount(const Type& t) {
  u32 one = 0;
  switch (t.kind) {
    case TypeKind::Numeric: one = t.Components(); break;
    case TypeKind::Struct:
      if (t.structDecl)
        for (const StructField& f : t.structDecl->fields) one += SlotCount(f.type);
      break;
    case TypeKind::Sampler: one = 1; break;
    default: one = 0; break;
  }
  return one * (t.arraySize ? t.arraySize : 1);
}

// ---- Instructions before register allocation (temps are virtual) ----

struct Operand {
  RegType type = RegType::Temp;
  u32 reg = 0;
  u8 swizzle = shader::kSwizzleIdentity;
  u8 mod = shader::kModNone;
  // The register number is offset by a0.x at run time; WriteTokens then adds one more token that
  // names the address register.
  bool relative = false;
};

// While dtype is Temp, dreg is a virtual number until AllocateTemps replaces it. The mask tells
// which components are written. TexKill is the exception: it keeps its register in the destination
// fields but reads it, so each pass over temps treats it apart.
struct Inst {
  Op op = Op::Mov;
  u8 control = 0;
  bool hasDest = false;
  RegType dtype = RegType::Temp;
  u32 dreg = 0;
  u8 mask = 0xF;
  bool sat = false;
  u8 nsrc = 0;
  Operand src[4];
};

// Packs 2 bits per component, the first in the lowest bits, and repeats the last one given: {2, 0}
// with n = 2 gives x from z and the rest from x, or 0x02. One component {1} gives 0x55, a spread
// of y. n must be at least 1, or n - 1 wraps.
u8 MakeSwizzle(const u8* comps, u32 n) {
  u8 s = 0;
  for (u32 k = 0; k < 4; ++k) s |= static_cast<u8>((comps[k < n ? k : n - 1] & 3u) << (2 * k));
  return s;
}

u8 OperandMod(u8 mod) {
  switch (mod) {
    case kNeg: return shader::kModNegate;
    case kAbs: return shader::kModAbs;
    case kNeg | kAbs: return shader::kModAbsNegate;
    default: return shader::kModNone;
  }
}

RegType TypeOfFile(File f) {
  switch (f) {
    case File::Temp: return RegType::Temp;
    case File::Input: return RegType::Input;
    case File::Const: return RegType::Const;
    case File::Bool: return RegType::ConstBool;
    case File::Sampler: return RegType::Sampler;
    case File::Misc: return RegType::Misc;
    default: return RegType::Const;
  }
}

// The match is exact and case-sensitive, and a name outside the table counts as a texture
// coordinate. The pixel shader's VPOS and VFACE end up there too, but their declarations are
// written without a usage.
u8 UsageOf(const std::string& name) {
  static const std::pair<const char*, u8> kUsages[] = {
      {"POSITION", shader::UsagePosition}, {"BLENDWEIGHT", shader::UsageBlendWeight},
      {"BLENDINDICES", shader::UsageBlendIndices}, {"NORMAL", shader::UsageNormal},
      {"PSIZE", shader::UsagePSize}, {"TEXCOORD", shader::UsageTexCoord}, {"TANGENT", shader::UsageTangent},
      {"BINORMAL", shader::UsageBinormal}, {"COLOR", shader::UsageColor}, {"FOG", shader::UsageFog},
      {"DEPTH", shader::UsageDepth}};
  for (const auto& u : kUsages)
    if (name == u.first) return u.second;
  return shader::UsageTexCoord;
}

// Compile-time result of a componentwise instruction (the interpreter's arithmetic).
f32 Evaluate(Op op, f32 a, f32 b, f32 c) {
  switch (op) {
    case Op::Mov: return a;
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    // In separate statements, so a compiler that fuses only within one expression rounds the
    // product before the add.
    case Op::Mad: {
      const f32 p = a * b;
      return p + c;
    }
    case Op::Min: return shader::f32_Min(a, b);
    case Op::Max: return shader::f32_Max(a, b);
    case Op::Slt: return a < b ? 1.0f : 0.0f;
    case Op::Sge: return a >= b ? 1.0f : 0.0f;
    case Op::Frc: return shader::f32_Frc(a);
    case Op::Abs: return std::fabs(a);
    // Zero and -0 pick b, a negative number or NaN picks c. The selects in this file are built
    // around this test and often negate a 0 or 1 condition to fit it.
    case Op::Cmp: return a >= 0.0f ? b : c;
    // The weight comes first and belongs to b: a = 0 gives c and a = 1 gives b. Lerp therefore
    // passes its arguments in the order t, y, x.
    case Op::Lrp: return c + a * (b - c);
    case Op::Rcp: return shader::f32_Rcp(a);
    case Op::Rsq: return shader::f32_Rsq(a);
    case Op::Exp: return shader::f32_Exp2(a);
    case Op::Log: return shader::f32_Log2Abs(a);
    case Op::Pow: return shader::f32_Pow(a, b);
    // Dsx and Dsy of known values arrive here from Apply, and 0 is right for them: a constant has
    // no slope.
    default: return 0.0f;
  }
}

// Largest element count for which GenIndex builds a chain of compares. Each element after the
// first costs a subtraction and a cmp per 4 slots, so the cost grows with the length.
constexpr u32 kMaxSelectElements = 64;

// The variables' current values, kept in the order variables first got
// one so that every walk over them (and so the output) is deterministic.
class Env {
 public:
  // The pointer leads into entries_ and is valid until another variable is added, which may move
  // the storage.
  Value* Find(const VarDecl* v) {
    auto it = index_.find(v);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // Throws when the variable has no entry. The branch merges can use it because both branch
  // environments start as copies of the saved one and entries are never removed, so a variable of
  // the saved one is in both.
  const Value& At(const VarDecl* v) const { return entries_[index_.at(v)].second; }
  // A new variable starts with an empty value that the caller has to fill. The reference is
  // invalid once another new variable is added, so don't hold it across code that generates
  // expressions.
  Value& operator[](const VarDecl* v) {
    auto it = index_.find(v);
    if (it != index_.end()) return entries_[it->second].second;
    index_.emplace(v, entries_.size());
    entries_.emplace_back(v, Value{});
    return entries_.back().second;
  }
  std::vector<std::pair<const VarDecl*, Value>>& Entries() { return entries_; }

 private:
  std::vector<std::pair<const VarDecl*, Value>> entries_;
  std::unordered_map<const VarDecl*, size_t> index_;
};

// Meant for one shader: registers, code, counters and the failed state build up over a run and are
// never reset. It keeps references to the entry and the diagnostics, which must outlive it.
class Generator {
 public:
  Generator(const EntryInfo& entry, Diagnostics& diags) : e_(entry), d_(diags) {}

  // The order matters. Statics may read uniforms and so come after them, and their code precedes
  // the body. Output moves must exist before dead code is removed, since they are what keeps the
  // rest alive. Temps are mapped after the passes that drop instructions, so that live ranges are
  // as short as possible. Failure is tested after WriteOutputs as well, since that can run out of
  // constant registers.
  bool Run(GeneratedCode* out) {
    vs_ = e_.stage == Stage::Vertex;
    if (!AllocateUniforms(out)) return false;
    SetUpInputs();
    InitialiseStatics();
    returnValue_ = nullptr;
    Value result;
    CallBody(e_.entry, &result);
    if (!failed_) WriteOutputs(result);
    if (failed_) return false;
    RemoveDeadCode();
    WriteOutputsDirectly();
    if (!AllocateTemps(out)) return false;
    return WriteTokens(out);
  }

 private:
  // Reports the first error; generation then winds down and fails.
  void Fail(Code code, Location where, std::string message) {
    if (!failed_) d_.Error(code, where, std::move(message));
    failed_ = true;
  }

  // ---- Uniform registers ----

  bool BindingApplies(const RegisterBinding& r) const {
    if (!r.present) return false;
    // A binding without a profile holds for both stages. Otherwise the first letter decides, so
    // one uniform can have a register for vertex shaders that a pixel shader ignores.
    if (r.profile.empty()) return true;
    const char c = r.profile[0];
    return vs_ ? (c == 'v' || c == 'V') : (c == 'p' || c == 'P');
  }

  // Arrays are classed by their element. Only scalar bools and arrays of them go to the b
  // registers; a bool vector or matrix is kept in c registers like other numbers.
  static char ClassOf(const Type& t) {
    const Type e = t.Element();
    if (e.kind == TypeKind::Sampler) return 's';
    if (e.IsScalar() && e.scalar == ScalarKind::Bool) return 'b';
    return 'c';
  }

  // Gives each uniform a range of registers in its class, then builds the slots that stand for it
  // during generation. Uniform parameters of the entry are treated just like global uniforms.
  // Errors go straight to the diagnostics here, because returning false ends the run at once.
  bool AllocateUniforms(GeneratedCode* out) {
    std::vector<VarDecl*> all = e_.uniforms;
    for (VarDecl* p : e_.uniformParams) all.push_back(p);
    const u32 limits[3] = {vs_ ? shader::kVertexConsts : shader::kPixelConsts, shader::kBoolConsts,
                           vs_ ? shader::kVertexSamplers : shader::kPixelSamplers};
    auto classIndex = [](char c) { return c == 'c' ? 0 : c == 'b' ? 1 : 2; };
    auto countOf = [](const VarDecl* v, char cls) {
      return cls == 'c' ? RegisterCount(v->type) : (v->type.arraySize ? v->type.arraySize : 1);
    };
    std::vector<u32> base(all.size(), 0);
    // Uniforms with a usable binding go in the first pass and the others fill the gaps in the
    // second. In a single pass an unbound uniform could take c0 before a later one that is bound
    // to it.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < all.size(); ++i) {
        VarDecl* v = all[i];
        const char cls = ClassOf(v->type);
        if (v->type.kind != TypeKind::Numeric && v->type.kind != TypeKind::Struct &&
            v->type.kind != TypeKind::Sampler)
          continue;
        const int k = classIndex(cls);
        const u32 count = countOf(v, cls);
        // A binding whose class does not fit the type, such as a sampler register on a float, is
        // ignored, and the uniform is placed like an unbound one.
        const bool bound = BindingApplies(v->reg) && v->reg.registerClass == cls;
        if ((pass == 0) != bound || count == 0) continue;
        u32 first = 0;
        if (bound) {
          first = v->reg.number;
        } else {
          bool found = false;
          // First fit: the lowest run of count free registers. With c0 to c3 taken by a bound
          // matrix, a uniform of 2 registers lands in c4 and c5.
          for (u32 s = 0; s + count <= limits[k] && !found; ++s) {
            bool free = true;
            for (u32 r = s; r < s + count && free; ++r) free = !used_[k][r];
            if (free) {
              first = s;
              found = true;
            }
          }
          if (!found) {
            d_.Error(Code::ResourceLimit, v->where,
                     "no room for '" + std::string(v->name) + "' in the " + std::string(1, cls) + " registers");
            return false;
          }
        }
        // Added in 64 bits so a huge register number in a binding cannot wrap around and pass. The
        // test has to stand before the marking loop, which indexes used_ with these numbers.
        if (static_cast<u64>(first) + count > limits[k]) {
          d_.Error(Code::ResourceLimit, v->where, "'" + std::string(v->name) + "' does not fit its registers");
          return false;
        }
        for (u32 r = first; r < first + count; ++r) used_[k][r] = true;
        base[i] = first;
        // The caller's table of where each uniform lives, in order of allocation: bound ones
        // first, then the rest.
        out->registers.push_back({std::string(v->name), cls, first, count});
      }
    }
    for (size_t i = 0; i < all.size(); ++i) {
      VarDecl* v = all[i];
      const char cls = ClassOf(v->type);
      Value slots;
      UniformSlots(v->type, cls, base[i], &slots);
      env_[v] = slots;
      if (cls == 's') {
        const u32 n = v->type.arraySize ? v->type.arraySize : 1;
        const SamplerDim dim = v->type.Element().sampler;
        // A sampler whose declaration gives no dimension keeps 0 here, and the first intrinsic
        // that samples it settles the type in Texture.
        for (u32 k = 0; k < n; ++k)
          samplerType_[base[i] + k] = dim == SamplerDim::Cube    ? shader::kTextureCube
                                      : dim == SamplerDim::Tex3D ? shader::kTextureVolume
                                      : dim == SamplerDim::Tex2D ? shader::kTexture2D
                                                                 : 0;
      }
      // Remembered so that GenIndex can use relative addressing when a vertex shader indexes the
      // array with a value known only at run time.
      if (cls == 'c' && v->type.IsArray()) constArrays_[v] = base[i];
    }
    return true;
  }

  // Appends the slots of a uniform that starts at register base, in the same flat order that
  // SlotCount counts. Arrays and structs recurse, so base is the first register of the part at
  // hand.
  void UniformSlots(const Type& t, char cls, u32 base, Value* out) {
    if (t.IsArray()) {
      const Type e = t.Element();
      // Each element starts on a register of its own. With a step of 1, the elements of a float
      // array at c4 are c4.x, c5.x and c6.x, never packed into one register.
      const u32 step = cls == 'c' ? RegisterCount(e) : 1;
      for (u32 k = 0; k < t.arraySize; ++k) UniformSlots(e, cls, base + k * step, out);
      return;
    }
    if (cls == 's') {
      out->push_back(RegSlot(File::Sampler, base, 0));
      return;
    }
    if (cls == 'b') {
      out->push_back(RegSlot(File::Bool, base, 0));
      return;
    }
    if (t.kind == TypeKind::Struct) {
      u32 reg = base;
      if (t.structDecl) {
        for (const StructField& f : t.structDecl->fields) {
          if (f.type.Element().kind == TypeKind::Numeric || f.type.Element().kind == TypeKind::Struct) {
            UniformSlots(f.type, 'c', reg, out);
          } else {
            // Members that are not numeric read as 0 here, yet still take their slots, so the
            // offsets of the members after them stay right.
            for (u32 k = 0; k < SlotCount(f.type); ++k) out->push_back(Lit(0));
          }
          reg += RegisterCount(f.type);
        }
      }
      return;
    }
    if (t.kind != TypeKind::Numeric) return;
    for (u32 r = 0; r < t.rows; ++r)
      for (u32 c = 0; c < t.cols; ++c) {
        // Slots are pushed row by row for both layouts, so the code after this never needs to know
        // which one a matrix has. Element [1][2] is register base + 1, component z, when
        // row-major, and base + 2, component y, otherwise.
        if (t.shape == Shape::Matrix)
          out->push_back(t.rowMajor ? RegSlot(File::Const, base + r, c) : RegSlot(File::Const, base + c, r));
        else
          out->push_back(RegSlot(File::Const, base, c));
      }
  }

  // ---- Inputs, outputs and globals ----

  void SetUpInputs() {
    // Numbers the ordinary inputs only. The pixel shader's position and face live in the misc
    // register file and take no number, so they leave no gap.
    u32 next = 0;
    for (const Varying& v : e_.inputs) {
      InputDecl decl;
      decl.usage = UsageOf(v.name);
      decl.index = static_cast<u8>(v.index);
      // One bit per component, from x up: 3 components give 8 - 1 = 7, that is xyz.
      decl.mask = static_cast<u8>((1u << v.type.Components()) - 1);
      if (!vs_ && v.name == "VPOS") {
        decl.misc = true;
        decl.reg = shader::kMiscPosition;
        decl.mask = 0x3;
      } else if (!vs_ && v.name == "VFACE") {
        decl.misc = true;
        decl.reg = shader::kMiscFace;
        decl.mask = 0x1;
      } else {
        decl.reg = next++;
      }
      inputs_.push_back(decl);
    }
    // Entry parameters take their inputs in the order analysis listed them.
    size_t at = 0;
    for (VarDecl* p : e_.entry->params) {
      // These already got their slots in AllocateUniforms and have no entry among the inputs, so
      // they must not move the cursor.
      if (p->storage & kStorageUniform) continue;
      const bool output = (p->storage & kStorageOut) != 0;
      // A parameter that is both in and out starts from an input like a plain one. One that is out
      // only starts as zeros, so reading it before it is written gives 0.
      const bool input = !output || (p->storage & kStorageIn);
      Value v;
      if (input) {
        BindInputs(p->type, &at, &v);
      } else {
        v.assign(SlotCount(p->type), Lit(0));
      }
      env_[p] = v;
    }
  }

  // Takes one declared input per non-struct member, depth first. The cursor is shared by all
  // parameters, so this walk has to visit members in the order e_.inputs lists them. If the list
  // runs out, the remaining components read as 0.
  void BindInputs(const Type& t, size_t* at, Value* out) {
    if (t.IsStruct()) {
      for (const StructField& f : t.structDecl->fields) BindInputs(f.type, at, out);
      return;
    }
    if (*at >= inputs_.size()) {
      for (u32 k = 0; k < SlotCount(t); ++k) out->push_back(Lit(0));
      return;
    }
    const InputDecl& d = inputs_[(*at)++];
    // The face register has a single component, so each component of a wider variable reads x.
    for (u32 k = 0; k < t.Components(); ++k)
      out->push_back(RegSlot(d.misc ? File::Misc : File::Input, d.reg, d.misc && d.reg == shader::kMiscFace ? 0 : k));
  }

  void InitialiseStatics() {
    // Collects the non-uniform globals that the listed functions use, each one once even when
    // several functions share it: declaring it again would generate its initialiser twice.
    std::vector<VarDecl*> globals;
    for (FunctionDecl* f : e_.functions)
      for (VarDecl* v : f->globalsUsed)
        if (!v->IsUniform() && std::find(globals.begin(), globals.end(), v) == globals.end()) globals.push_back(v);
    // In declaration order.
    std::sort(globals.begin(), globals.end(), [](const VarDecl* a, const VarDecl* b) {
      return a->where.file != b->where.file ? a->where.file < b->where.file
             : a->where.line != b->where.line ? a->where.line < b->where.line
                                              : a->where.column < b->where.column;
    });
    // An initialiser may use a global declared before it, whose value is then already in env_.
    // Sorting by source position rather than by pointer also keeps the output the same from run to
    // run.
    for (VarDecl* v : globals) DeclareLocal(v);
  }

  // The counterpart of BindInputs: splits a flattened value into one value per non-struct member,
  // depth first. Components missing from a short value become 0.
  void CollectOutputs(const Type& t, const Value& value, u32 offset, std::vector<Value>* out) {
    if (t.IsStruct()) {
      for (const StructField& f : t.structDecl->fields) {
        CollectOutputs(f.type, value, offset, out);
        offset += SlotCount(f.type);
      }
      return;
    }
    Value v;
    for (u32 k = 0; k < t.Components(); ++k) v.push_back(offset + k < value.size() ? value[offset + k] : Lit(0));
    out->push_back(v);
  }

  void WriteOutputs(const Value& result) {
    std::vector<Value> values;
    // Values are matched to e_.outputs by position alone: out parameters in order, then the return
    // value. The list from analysis has to follow the same order, or outputs get each other's
    // semantics.
    for (VarDecl* p : e_.entry->params)
      if (!(p->storage & kStorageUniform) && (p->storage & kStorageOut)) CollectOutputs(p->type, env_[p], 0, &values);
    if (e_.entry->returnType.kind != TypeKind::Void) CollectOutputs(e_.entry->returnType, result, 0, &values);
    u32 next = 0;
    for (size_t i = 0; i < e_.outputs.size() && i < values.size(); ++i) {
      const Varying& o = e_.outputs[i];
      const Value& v = values[i];
      const u32 n = static_cast<u32>(v.size());
      if (n == 0) continue;
      RegType type;
      u32 reg;
      if (vs_) {
        type = RegType::Output;
        // Vertex outputs are numbered as they come. An empty value is skipped before this point
        // and uses up no register.
        reg = next++;
        outputs_.push_back({UsageOf(o.name), static_cast<u8>(o.index), static_cast<u8>((1u << n) - 1), reg});
      } else if (o.name == "DEPTH") {
        type = RegType::DepthOut;
        reg = 0;
      } else {
        type = RegType::ColorOut;
        reg = o.index;
      }
      for (u32 k = 0; k < n; k += 4) {
        const u32 m = std::min<u32>(4, n - k);
        Value chunk(v.begin() + k, v.begin() + k + m);
        Inst ins;
        ins.op = Op::Mov;
        ins.hasDest = true;
        ins.dtype = type;
        ins.dreg = reg;
        ins.mask = static_cast<u8>((1u << m) - 1);
        ins.nsrc = 1;
        // Src may append moves of its own to code_ to gather the components, so the output move
        // can only be added afterwards.
        ins.src[0] = Src(chunk);
        code_.push_back(ins);
      }
    }
  }

  // ---- Literal pool ----

  struct DefReg {
    u32 reg;
    f32 v[4];
    // How many entries of v are taken, filled from x upwards. The others are written as 0 in the
    // def instruction.
    u32 used;
  };

  static bool SameBits(f32 a, f32 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  // Places 1 to 4 literals in a def register and returns an operand whose swizzle picks them in
  // order. Repeated values share an entry: {1, 0, 1} in a new register stores 1 and 0 and is read
  // as xyxx. Registers are shared by the whole shader, which keeps their number low.
  Operand DefOperand(const Value& chunk) {
    // Distinct values needed.
    std::vector<f32> need;
    for (const Slot& s : chunk) {
      bool seen = false;
      for (f32 x : need) seen = seen || SameBits(x, s.lit);
      if (!seen) need.push_back(s.lit);
    }
    DefReg* found = nullptr;
    for (DefReg& d : defs_) {
      u32 missing = 0;
      for (f32 x : need) {
        bool has = false;
        for (u32 k = 0; k < d.used; ++k) has = has || SameBits(d.v[k], x);
        missing += has ? 0 : 1;
      }
      // An older register serves only if it already holds every value; the newest may also take
      // the missing ones while there is room. Adding to a register never changes entries in use,
      // so earlier operands stay right.
      if (missing == 0 || (&d == &defs_.back() && d.used + missing <= 4)) {
        found = &d;
        break;
      }
    }
    if (found == nullptr) {
      const u32 top = vs_ ? shader::kVertexConsts : shader::kPixelConsts;
      u32 reg = top;
      // Searches from the top down, away from the uniforms, which are placed from the bottom. The
      // loop tests before it decrements, so r runs from top - 1 to 0 without wrapping.
      for (u32 r = top; r-- > 0;) {
        if (!used_[0][r]) {
          reg = r;
          break;
        }
      }
      if (reg == top) {
        Fail(Code::ResourceLimit, e_.entry->where, "no constant register left for literals");
        return Operand{};
      }
      used_[0][reg] = true;
      defs_.push_back({reg, {0, 0, 0, 0}, 0});
      found = &defs_.back();
    }
    for (f32 x : need) {
      bool has = false;
      for (u32 k = 0; k < found->used; ++k) has = has || SameBits(found->v[k], x);
      if (!has) found->v[found->used++] = x;
    }
    u8 comps[4] = {};
    // Entries of a register differ in their bits, so one entry matches each literal.
    for (size_t i = 0; i < chunk.size(); ++i)
      for (u32 k = 0; k < found->used; ++k)
        if (SameBits(found->v[k], chunk[i].lit)) comps[i] = static_cast<u8>(k);
    Operand o;
    o.type = RegType::Const;
    o.reg = found->reg;
    o.swizzle = MakeSwizzle(comps, static_cast<u32>(chunk.size()));
    return o;
  }

  // ---- Emission helpers ----

  u32 NewTemp() { return tempCount_++; }

  void Emit(const Inst& ins) {
    if (failed_) return;
    // A loose cap of four times the real limit, since dead code removal may still shrink the
    // program. It keeps a runaway expansion from eating memory; the exact limit is tested in
    // WriteTokens. After a failure instructions are dropped silently, so callers need no test of
    // their own.
    if (code_.size() >= 4 * shader::kMaxInstructionSlots) {
      Fail(Code::TooLarge, e_.entry->where,
           "shader needs more than " + std::to_string(shader::kMaxInstructionSlots) + " instruction slots");
      return;
    }
    code_.push_back(ins);
  }

  void EmitControl(Op op, u32 boolReg = 0) {
    // Gathers of one branch are not written on the other path.
    gathered_.clear();
    Inst ins;
    ins.op = op;
    if (op == Op::If) {
      ins.nsrc = 1;
      ins.src[0].type = RegType::ConstBool;
      ins.src[0].reg = boolReg;
    }
    Emit(ins);
  }

  // A source operand for up to 4 slots; gathers them into a temp when they
  // do not lie in one register.
  Operand Src(const Value& chunk) {
    if (AllLiteral(chunk)) return DefOperand(chunk);
    const Slot& f = chunk[0];
    // Bool and sampler registers cannot be read as arithmetic operands, so they never take the
    // direct way, not even when all slots lie in one register.
    bool one = f.file != File::Bool && f.file != File::Sampler && f.file != File::Literal;
    // An instruction source has one register and one modifier for all its components. {r3.x, r3.z}
    // can be read as r3.xzzz, but {r3.x, -r3.z} has to be gathered.
    for (const Slot& s : chunk) one = one && s.file == f.file && s.reg == f.reg && s.mod == f.mod;
    if (one) {
      u8 comps[4];
      for (size_t i = 0; i < chunk.size(); ++i) comps[i] = chunk[i].comp;
      Operand o;
      o.type = TypeOfFile(f.file);
      o.reg = f.reg;
      o.mod = OperandMod(f.mod);
      o.swizzle = MakeSwizzle(comps, static_cast<u32>(chunk.size()));
      return o;
    }
    // A gather made before on this path of the code is still valid (temps are
    // written once).
    std::vector<u64> key;
    // The key holds the file in the top byte, then the modifier, the component and, in the low 32
    // bits, the register number or the literal's bits. Two chunks share a key only when they read
    // exactly the same things in the same order.
    for (const Slot& s : chunk) {
      u32 bits;
      std::memcpy(&bits, &s.lit, sizeof bits);
      key.push_back((u64{static_cast<u8>(s.file)} << 56) | (u64{s.mod} << 48) | (u64{s.comp} << 40) |
                    (s.file == File::Literal ? bits : s.reg));
    }
    if (auto it = gathered_.find(key); it != gathered_.end()) return it->second;
    const u32 t = NewTemp();
    const u32 n = static_cast<u32>(chunk.size());
    std::vector<bool> done(n, false);
    // Each component not yet done starts a group of all those that one move can bring in. {r1.x,
    // c2.y, r1.z} takes two moves: t.xz from r1.xxzz, then t.y from c2.yyyy.
    for (u32 i = 0; i < n; ++i) {
      if (done[i]) continue;
      const Slot& s = chunk[i];
      if (s.file == File::Bool) {
        u32 mask = 0;
        for (u32 j = i; j < n; ++j)
          if (!done[j] && chunk[j].file == File::Bool && chunk[j].reg == s.reg && chunk[j].mod == s.mod) {
            done[j] = true;
            mask |= 1u << j;
          }
        // A bool register can only steer a branch, so its value is written by an if and else: 1,
        // or -1 for a negated slot, when it is set and 0 otherwise. EmitControl empties gathered_
        // here, which does no harm to this gather, as its own entry is added at the end.
        EmitControl(Op::If, s.reg);
        EmitMove(t, mask, DefOperand({Lit((s.mod & kNeg) ? -1.0f : 1.0f)}));
        EmitControl(Op::Else);
        EmitMove(t, mask, DefOperand({Lit(0.0f)}));
        EmitControl(Op::EndIf);
        continue;
      }
      // Every slot of the same register (or every literal) in one move.
      u8 comps[4] = {0, 0, 0, 0};
      u8 mask = 0;
      Value lits;
      for (u32 j = i; j < n; ++j) {
        const Slot& o = chunk[j];
        const bool same = s.file == File::Literal ? o.file == File::Literal
                                                  : (o.file == s.file && o.reg == s.reg && o.mod == s.mod);
        if (!same || done[j]) continue;
        done[j] = true;
        mask |= static_cast<u8>(1u << j);
        comps[j] = o.comp;
        if (s.file == File::Literal) lits.push_back(o);
      }
      Operand src;
      if (s.file == File::Literal) {
        // The pool gives the values in order; spread them to the mask's components.
        Operand pool = DefOperand(lits);
        // A move reads each source component at the position it writes. For literals bound for x
        // and w, the pool's first swizzle entry must go to position 0 and its second to position
        // 3.
        u8 spread[4] = {0, 0, 0, 0};
        u32 k = 0;
        for (u32 j = 0; j < 4; ++j)
          if ((mask >> j) & 1u) spread[j] = static_cast<u8>((pool.swizzle >> (2 * k++)) & 3u);
        src = pool;
        src.swizzle = 0;
        for (u32 j = 0; j < 4; ++j) src.swizzle |= static_cast<u8>(spread[j] << (2 * j));
      } else {
        src.type = TypeOfFile(s.file);
        src.reg = s.reg;
        src.mod = OperandMod(s.mod);
        // Components outside the mask repeat the last one read (a tidy swizzle).
        u8 last = comps[i];
        for (u32 j = 0; j < 4; ++j) {
          if ((mask >> j) & 1u) last = comps[j];
          else comps[j] = last;
        }
        src.swizzle = 0;
        for (u32 j = 0; j < 4; ++j) src.swizzle |= static_cast<u8>((comps[j] & 3u) << (2 * j));
      }
      EmitMove(t, mask, src);
    }
    Operand o;
    o.type = RegType::Temp;
    o.reg = t;
    const u8 comps[4] = {0, 1, 2, 3};
    o.swizzle = MakeSwizzle(comps, n);
    gathered_[key] = o;
    return o;
  }

  void EmitMove(u32 temp, u32 mask, const Operand& src) {
    Inst ins;
    ins.op = Op::Mov;
    ins.hasDest = true;
    ins.dreg = temp;
    ins.mask = static_cast<u8>(mask);
    ins.nsrc = 1;
    ins.src[0] = src;
    Emit(ins);
  }

  // Slot i of a value, a one-slot value standing for every component (0 past its end).
  static Slot At(const Value& v, size_t i) {
    if (v.size() == 1) return v[0];
    return i < v.size() ? v[i] : Lit(0);
  }

  static Value Chunk(const Value& v, u32 start, u32 m) {
    Value c;
    for (u32 k = 0; k < m; ++k) c.push_back(At(v, start + k));
    return c;
  }

  static Value Fresh(u32 temp, u32 n, u32 first = 0) {
    Value v;
    for (u32 k = 0; k < n; ++k) v.push_back(RegSlot(File::Temp, temp, first + k));
    return v;
  }

  // A componentwise instruction over n components (operands of 1 slot are
  // spread); folded when every operand is known.
  Value Apply(Op op, std::initializer_list<const Value*> srcs, u32 n, bool sat = false) {
    Value out;
    // Values wider than a register, such as matrices, are handled 4 components at a time: 9
    // components give chunks of 4, 4 and 1.
    for (u32 start = 0; start < n; start += 4) {
      const u32 m = std::min<u32>(4, n - start);
      std::vector<Value> chunks;
      bool literal = true;
      for (const Value* s : srcs) {
        chunks.push_back(Chunk(*s, start, m));
        literal = literal && AllLiteral(chunks.back());
      }
      if (literal) {
        for (u32 k = 0; k < m; ++k) {
          const f32 a = chunks[0][k].lit;
          const f32 b = chunks.size() > 1 ? chunks[1][k].lit : 0.0f;
          const f32 c = chunks.size() > 2 ? chunks[2][k].lit : 0.0f;
          f32 r = Evaluate(op, a, b, c);
          if (sat) r = shader::f32_Saturate(r);
          out.push_back(Lit(r));
        }
        // Folding is decided per chunk, so a matrix with one constant group of four still saves
        // that instruction.
        continue;
      }
      Inst ins;
      ins.op = op;
      ins.hasDest = true;
      ins.sat = sat;
      ins.mask = static_cast<u8>((1u << m) - 1);
      ins.nsrc = static_cast<u8>(chunks.size());
      // Done before the result temp is numbered. The result is always a new temp, which keeps the
      // rule that a temp component is written once per path, and slots held by other variables
      // stay valid for that reason.
      for (size_t i = 0; i < chunks.size(); ++i) ins.src[i] = Src(chunks[i]);
      ins.dreg = NewTemp();
      Emit(ins);
      for (const Slot& s : Fresh(ins.dreg, m)) out.push_back(s);
    }
    return out;
  }

  Value Apply1(Op op, const Value& a, u32 n) { return Apply(op, {&a}, n); }
  Value Apply2(Op op, const Value& a, const Value& b, u32 n) { return Apply(op, {&a, &b}, n); }
  Value Apply3(Op op, const Value& a, const Value& b, const Value& c, u32 n) { return Apply(op, {&a, &b, &c}, n); }

  // A scalar instruction (rcp, rsq, exp, log, pow, sincos) once per component.
  Value Scalar(Op op, const Value& a, const Value* b = nullptr, u8 sincosMask = 0) {
    const u32 n = static_cast<u32>(a.size());
    Value out(n);
    u32 temp = 0;
    // Starts as full so that the first component to be emitted takes a new temp. Later ones fill
    // its next components: for four inputs of which the second is known, the results are t.x, t.y
    // and t.z.
    u32 used = 4;
    for (u32 k = 0; k < n; ++k) {
      const Value x{a[k]};
      const Value y = b ? Value{(*b)[b->size() == 1 ? 0 : k]} : Value{};
      if (AllLiteral(x) && (!b || AllLiteral(y))) {
        if (op == Op::SinCos) out[k] = Lit(sincosMask == 1 ? shader::f32_Cos(x[0].lit) : shader::f32_Sin(x[0].lit));
        else out[k] = Lit(Evaluate(op, x[0].lit, b ? y[0].lit : 0.0f, 0.0f));
        continue;
      }
      // Sincos has fixed places for its results, cosine in x and sine in y, so each one takes a
      // temp of its own instead of the next free component.
      if (used >= 4 || op == Op::SinCos) {
        temp = NewTemp();
        used = 0;
      }
      Inst ins;
      ins.op = op;
      ins.hasDest = true;
      ins.dreg = temp;
      // A sincosMask of 1 asks for the cosine and 2 for the sine; the two are emitted as separate
      // instructions even for the same angle.
      const u32 comp = op == Op::SinCos ? (sincosMask == 1 ? 0u : 1u) : used;
      ins.mask = static_cast<u8>(1u << comp);
      ins.nsrc = b ? 2 : 1;
      ins.src[0] = Src(x);
      if (b) ins.src[1] = Src(y);
      Emit(ins);
      out[k] = RegSlot(File::Temp, temp, comp);
      ++used;
    }
    return out;
  }

  Value Splat(f32 v, u32 n) { return Value(n, Lit(v)); }

  // A value holding bool slots in a temp (the bools become 1 or 0 there).
  Value Materialise(const Value& v) {
    Value out;
    for (u32 start = 0; start < v.size(); start += 4) {
      const u32 m = std::min<u32>(4, static_cast<u32>(v.size()) - start);
      // Bools are gathered into a fresh temp by Src.
      const Operand o = Src(Chunk(v, start, m));
      // Reads back where Src put the components. Each chunk needs a bool slot in it: that forces
      // the gather, and o is then a temp. A chunk that Src can name directly would give a register
      // number of another file.
      for (u32 k = 0; k < m; ++k) out.push_back(RegSlot(File::Temp, o.reg, (o.swizzle >> (2 * k)) & 3u));
    }
    return out;
  }

  Value Negate(const Value& v) {
    Value r;
    for (const Slot& s : v) r.push_back(Negated(s));
    return r;
  }

  Value Add(const Value& a, const Value& b, u32 n) { return Apply2(Op::Add, a, b, n); }
  Value Sub(const Value& a, const Value& b, u32 n) { return Apply2(Op::Sub, a, b, n); }
  Value Mul(const Value& a, const Value& b, u32 n) { return Apply2(Op::Mul, a, b, n); }

  // x minus its fraction, where the fraction is never negative: -1.25 has the fraction 0.75 and
  // gives -2.
  Value Floor(const Value& x) {
    const u32 n = static_cast<u32>(x.size());
    return Sub(x, Apply1(Op::Frc, x, n), n);
  }

  // Toward zero: x >= 0 ? floor(x) : -floor(-x).
  Value Trunc(const Value& x) {
    const u32 n = static_cast<u32>(x.size());
    const Value down = Floor(x);
    // For -1.5 this is -floor(1.5) = -1. Both versions are computed and the cmp keeps one per
    // component.
    const Value up = Negate(Floor(Negate(x)));
    return Apply3(Op::Cmp, x, down, up, n);
  }

  // x != 0 as 1 or 0.
  Value ToBool(const Value& x) {
    // -|x| reaches 0 only when x is 0, so the cmp gives 0 there and 1 for any other number.
    Value minusAbs;
    for (const Slot& s : x) minusAbs.push_back(Negated(Absolute(s)));
    return Apply3(Op::Cmp, minusAbs, Splat(0, 1), Splat(1, 1), static_cast<u32>(x.size()));
  }

  // Conversion between numeric types (as the front end folds it).
  Value Convert(const Value& v, const Type& from, const Type& to) {
    // A scalar cast to a struct, such as the common (S)0, fills every slot with that scalar. Other
    // conversions that involve a type that is not numeric pass the slots on unchanged.
    if (to.kind == TypeKind::Struct && from.IsNumeric() && from.Components() == 1) {
      return Value(SlotCount(to), v.empty() ? Lit(0) : v[0]);
    }
    if (!from.IsNumeric() || !to.IsNumeric()) return v;
    Value r;
    const u32 n = to.Components();
    if (from.Components() == 1) {
      r.assign(n, v.empty() ? Lit(0) : v[0]);
    } else if (from.shape == Shape::Matrix && to.shape == Shape::Matrix) {
      // Keeps the upper left part of a larger matrix. Slots lie row by row at the source's width,
      // so from a 4x4 to a 3x3 the element [1][0] comes from slot 4, not 3.
      for (u32 row = 0; row < to.rows; ++row)
        for (u32 c = 0; c < to.cols; ++c) r.push_back(At(v, row * from.cols + c));
    } else {
      // A longer value loses its last components and a shorter one is filled up with 0.
      for (u32 i = 0; i < n; ++i) r.push_back(i < v.size() ? v[i] : Lit(0));
    }
    // No code is needed for these: ints and bools are already held as floats, and a bool is
    // exactly 0 or 1, which is valid for every type.
    if (to.scalar == from.scalar || to.scalar == ScalarKind::Float || from.scalar == ScalarKind::Bool) return r;
    if (to.scalar == ScalarKind::Bool) return ToBool(r);
    return Trunc(r);  // to int
  }

  // The dot product, written to component `comp` of `temp` when given.
  Value Dot(const Value& a, const Value& b, const u32* temp = nullptr, u32 comp = 0) {
    const u32 n = static_cast<u32>(std::min(a.size(), b.size()));
    if (n == 0) return {Lit(0)};
    if (AllLiteral(a) && AllLiteral(b)) {
      // Summed from left to right. Since float addition is not associative, another order could
      // give other last bits.
      f32 s = a[0].lit * b[0].lit;
      for (u32 i = 1; i < n; ++i) s = s + a[i].lit * b[i].lit;
      return {Lit(s)};
    }
    // With a target temp the product still has to land in the given component, so this shortcut is
    // left to calls without one.
    if (n == 1 && temp == nullptr) return Mul(a, b, 1);
    Inst ins;
    ins.hasDest = true;
    ins.mask = static_cast<u8>(1u << (temp ? comp : 0));
    if (n == 1) {
      ins.op = Op::Mul;
      ins.nsrc = 2;
      ins.src[0] = Src(a);
      ins.src[1] = Src(b);
      ins.dreg = *temp;
      Emit(ins);
      return {RegSlot(File::Temp, *temp, comp)};
    }
    const Value ca(a.begin(), a.begin() + n), cb(b.begin(), b.begin() + n);
    if (n == 2) {
      ins.op = Op::Dp2Add;
      ins.nsrc = 3;
      ins.src[0] = Src(ca);
      ins.src[1] = Src(cb);
      // Dp2Add adds a third operand to the dot product of two components, so it gets a literal 0.
      ins.src[2] = Src({Lit(0)});
    } else {
      ins.op = n == 3 ? Op::Dp3 : Op::Dp4;
      ins.nsrc = 2;
      ins.src[0] = Src(ca);
      ins.src[1] = Src(cb);
    }
    // A caller's temp lets several dot products share one register, each with its own mask bit;
    // GenMul uses this.
    ins.dreg = temp ? *temp : NewTemp();
    Emit(ins);
    return {RegSlot(File::Temp, ins.dreg, temp ? comp : 0)};
  }

  // The reciprocal of the reciprocal square root: 16 gives 0.25 and then 4. Both steps work on one
  // component at a time.
  Value Sqrt(const Value& x) { return Scalar(Op::Rcp, Scalar(Op::Rsq, x)); }

  // ---- Variables and stores ----

  void DeclareLocal(VarDecl* v) {
    // The value was worked out by the front end, so the initialiser is not generated again and
    // each use can fold.
    if (v->constant && v->type.IsNumeric()) {
      Value val;
      for (u32 i = 0; i < v->type.Components(); ++i) val.push_back(Lit(v->constantValue.v[i]));
      env_[v] = val;
      return;
    }
    if (v->init) {
      Value val = Gen(v->init);
      // Fits the initialiser to the type, as a short list is padded with 0. The declaration runs
      // afresh in each unrolled iteration and each inlined call, so a local without an initialiser
      // starts at 0 each time.
      val.resize(SlotCount(v->type), Lit(0));
      env_[v] = val;
    } else {
      env_[v] = Value(SlotCount(v->type), Lit(0));
    }
  }

  // A variable that was never declared on this path reads as zeros of the right length. The
  // reference has the same short life as one from Env.
  Value& VarSlots(VarDecl* v) {
    if (Value* found = env_.Find(v)) return *found;
    Value& made = env_[v];
    made.assign(SlotCount(v->type), Lit(0));
    return made;
  }

  // The slots of an lvalue inside its root variable.
  VarDecl* Path(Expr* e, std::vector<u32>* slots) {
    // The name at the root lists all its slots, and each level outward picks some of them. For
    // m[1].zw on a float4x4 the list goes from 0..15 to 4..7 and then to 6, 7. A null result means
    // nothing can be stored, and the caller drops the store.
    switch (e->kind) {
      case ExprKind::Name: {
        VarDecl* v = static_cast<NameExpr*>(e)->var;
        slots->clear();
        for (u32 i = 0; i < SlotCount(v->type); ++i) slots->push_back(i);
        return v;
      }
      case ExprKind::Member: {
        auto* m = static_cast<MemberExpr*>(e);
        VarDecl* root = Path(m->base, slots);
        if (root == nullptr) return nullptr;
        const StructDecl* s = m->base->type.structDecl;
        u32 offset = 0;
        for (u32 i = 0; i < m->field; ++i) offset += SlotCount(s->fields[i].type);
        const u32 n = SlotCount(s->fields[m->field].type);
        if (offset + n > slots->size()) return nullptr;
        *slots = std::vector<u32>(slots->begin() + offset, slots->begin() + offset + n);
        return root;
      }
      case ExprKind::Swizzle: {
        auto* s = static_cast<SwizzleExpr*>(e);
        VarDecl* root = Path(s->base, slots);
        if (root == nullptr) return nullptr;
        std::vector<u32> picked;
        for (u32 i = 0; i < s->count; ++i) {
          const u32 k = ComponentIndex(s->base->type, s->components[i]);
          if (k >= slots->size()) return nullptr;
          picked.push_back((*slots)[k]);
        }
        *slots = picked;
        return root;
      }
      case ExprKind::Index: {
        auto* x = static_cast<IndexExpr*>(e);
        VarDecl* root = Path(x->base, slots);
        const Value index = Gen(x->index);
        if (root == nullptr) return nullptr;
        // Which slots change must be known here, because a store only rebinds slots. Indices that
        // come from an unrolled loop counter are literals by now and pass.
        if (index.empty() || !AllLiteral(index)) {
          Fail(Code::Unsupported, x->where, "assignment through an index not known at compile time");
          return nullptr;
        }
        const u32 k = static_cast<u32>(index[0].lit);
        const u32 n = SlotCount(x->type);
        if (static_cast<u64>(k + 1) * n > slots->size()) {
          Fail(Code::BadSubscript, x->where, "subscript out of range");
          return nullptr;
        }
        *slots = std::vector<u32>(slots->begin() + k * n, slots->begin() + (k + 1) * n);
        return root;
      }
      default:
        Fail(Code::Unsupported, e->where, "cannot assign to this expression");
        return nullptr;
    }
  }

  void Store(Expr* target, const Value& value) {
    // An argument for an out parameter of another type is wrapped in an implicit cast. The value
    // is converted the opposite way, to the variable's own type, before it is stored.
    if (target->kind == ExprKind::Cast && static_cast<CastExpr*>(target)->implicit) {
      auto* c = static_cast<CastExpr*>(target);
      Store(c->operand, Convert(value, c->type, c->operand->type));
      return;
    }
    std::vector<u32> slots;
    VarDecl* root = Path(target, &slots);
    if (root == nullptr) return;
    // Taken only after Path has run: its index expressions may bring new variables into env_,
    // which can move the storage under a reference.
    Value& v = VarSlots(root);
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] < v.size()) v[slots[i]] = i < value.size() ? value[i] : (value.size() == 1 ? value[0] : Lit(0));
  }

  // Matrix components are numbered as if each row had 4 columns, while slots are packed to the
  // real width. Row 1, column 2 of a 3x3 is component 6 and slot 1 * 3 + 2 = 5. For a scalar every
  // component, as in s.xxx, is slot 0.
  static u32 ComponentIndex(const Type& base, u8 component) {
    if (base.shape == Shape::Matrix) return (component / 4u) * base.cols + (component % 4u);
    return base.Components() == 1 ? 0 : component;
  }

  // ---- Expressions ----

  Value Gen(Expr* e) {
    // Whatever the front end already folded becomes literals without a visit to the operands, so
    // no code is generated for them.
    if (e->folded && e->type.IsNumeric()) {
      Value v;
      for (u32 i = 0; i < e->type.Components(); ++i) v.push_back(Lit(e->value.v[i]));
      return v;
    }
    switch (e->kind) {
      case ExprKind::Literal: return {Lit(static_cast<LiteralExpr*>(e)->number)};
      // Returns a copy of the slots. A later store to the variable rebinds its own list and leaves
      // values that were read earlier as they were.
      case ExprKind::Name: return VarSlots(static_cast<NameExpr*>(e)->var);
      case ExprKind::Unary: return GenUnary(static_cast<UnaryExpr*>(e));
      case ExprKind::Binary: {
        auto* b = static_cast<BinaryExpr*>(e);
        const Value l = Gen(b->lhs);
        const Value r = Gen(b->rhs);
        return Binary(b->op, l, r, b->operandType, b->where);
      }
      case ExprKind::Assign: return GenAssign(static_cast<AssignExpr*>(e));
      // Both arms are generated in turn, so assignments inside either of them take effect whatever
      // the condition is. Only the result is selected.
      case ExprKind::Conditional: {
        auto* c = static_cast<ConditionalExpr*>(e);
        const Value cond = Gen(c->condition);
        const Value t = Gen(c->then);
        const Value o = Gen(c->otherwise);
        return Select(cond, t, o);
      }
      case ExprKind::Call: return GenCall(static_cast<CallExpr*>(e));
      case ExprKind::Constructor: return Concatenate(static_cast<ConstructorExpr*>(e)->args);
      case ExprKind::Cast: {
        auto* c = static_cast<CastExpr*>(e);
        return Convert(Gen(c->operand), c->operand->type, c->type);
      }
      case ExprKind::Member: {
        auto* m = static_cast<MemberExpr*>(e);
        const Value base = Gen(m->base);
        const StructDecl* s = m->base->type.structDecl;
        u32 offset = 0;
        for (u32 i = 0; i < m->field; ++i) offset += SlotCount(s->fields[i].type);
        const u32 n = SlotCount(s->fields[m->field].type);
        if (offset + n > base.size()) return Value(n, Lit(0));
        return Value(base.begin() + offset, base.begin() + offset + n);
      }
      case ExprKind::Swizzle: {
        auto* s = static_cast<SwizzleExpr*>(e);
        const Value base = Gen(s->base);
        Value v;
        for (u32 i = 0; i < s->count; ++i) {
          const u32 k = ComponentIndex(s->base->type, s->components[i]);
          v.push_back(k < base.size() ? base[k] : Lit(0));
        }
        return v;
      }
      case ExprKind::Index: return GenIndex(static_cast<IndexExpr*>(e));
      case ExprKind::InitList: return Concatenate(static_cast<InitListExpr*>(e)->elements);
    }
    return {};
  }

  // The components of the expressions one after the other.
  Value Concatenate(const std::vector<Expr*>& parts) {
    Value v;
    for (Expr* a : parts)
      for (const Slot& s : Gen(a)) v.push_back(s);
    return v;
  }

  Value GenUnary(UnaryExpr* u) {
    switch (u->op) {
      case UnaryOp::Negate: return Negate(Gen(u->operand));
      case UnaryOp::Plus: return Gen(u->operand);
      // Computes 1 - x, which is a logical not only because conditions are held as exactly 0 or 1.
      case UnaryOp::Not: {
        const Value x = Gen(u->operand);
        return Add(Negate(x), Splat(1, 1), static_cast<u32>(x.size()));
      }
      case UnaryOp::PreIncrement:
      case UnaryOp::PreDecrement:
      case UnaryOp::PostIncrement:
      case UnaryOp::PostDecrement: {
        // The old slots stay valid after the store, since the new value goes to a new temp or
        // literal; the postfix forms can simply return them.
        const Value old = Gen(u->operand);
        const bool up = u->op == UnaryOp::PreIncrement || u->op == UnaryOp::PostIncrement;
        const Value next = Add(old, Splat(up ? 1.0f : -1.0f, 1), static_cast<u32>(old.size()));
        Store(u->operand, next);
        return (u->op == UnaryOp::PreIncrement || u->op == UnaryOp::PreDecrement) ? next : old;
      }
      default:
        Fail(Code::Unsupported, u->where, "unsupported operator");
        return Gen(u->operand);
    }
  }

  // Comparisons give 1 or 0 as floats, and the logical operators build on that: a product is an
  // and, a maximum is an or. Both operands are generated by the caller beforehand, so nothing is
  // skipped when the left side already decides. A one-slot operand is spread over the other's
  // width.
  Value Binary(BinaryOp op, const Value& a, const Value& b, const Type& t, Location where) {
    const u32 n = static_cast<u32>(std::max(a.size(), b.size()));
    const bool isInt = t.scalar != ScalarKind::Float;
    switch (op) {
      case BinaryOp::Add: return Add(a, b, n);
      case BinaryOp::Sub: return Sub(a, b, n);
      case BinaryOp::Mul: return Mul(a, b, n);
      case BinaryOp::Div: {
        // Division is a multiplication by the reciprocal. For integers the quotient is cut toward
        // zero: 7 / 2 gives 3.5 and then 3.
        const Value q = Mul(a, Scalar(Op::Rcp, Spread(b, n)), n);
        return isInt ? Trunc(q) : q;
      }
      case BinaryOp::Mod: {
        // The result takes the sign of a, since the quotient is cut toward zero: for -7 and 3 it
        // is -2, and -7 - 3 * -2 = -1.
        const Value q = Trunc(Mul(a, Scalar(Op::Rcp, Spread(b, n)), n));
        return Sub(a, Mul(b, q, n), n);
      }
      case BinaryOp::Less: return Apply2(Op::Slt, a, b, n);
      case BinaryOp::Greater: return Apply2(Op::Slt, b, a, n);
      case BinaryOp::LessEqual: return Apply2(Op::Sge, b, a, n);
      case BinaryOp::GreaterEqual: return Apply2(Op::Sge, a, b, n);
      // Equal means a >= b and b >= a; the product of the two tests is 1 only when both hold.
      case BinaryOp::Equal: return Mul(Apply2(Op::Sge, a, b, n), Apply2(Op::Sge, b, a, n), n);
      case BinaryOp::NotEqual: {
        const Value eq = Mul(Apply2(Op::Sge, a, b, n), Apply2(Op::Sge, b, a, n), n);
        return Add(Negate(eq), Splat(1, 1), n);
      }
      case BinaryOp::LogicalAnd: return Mul(a, b, n);
      case BinaryOp::LogicalOr: return Apply2(Op::Max, a, b, n);
      default:
        Fail(Code::Unsupported, where, "unsupported operator");
        return a;
    }
  }

  static Value Spread(const Value& v, u32 n) {
    if (v.size() == 1 && n > 1) return Value(n, v[0]);
    return v;
  }

  Value GenAssign(AssignExpr* a) {
    Value value = Gen(a->value);
    if (a->compound) {
      // The right side was generated first, so the target is read with any change that side made.
      // The sum is done in the operator's type and then converted back: an int 3 times 1.5 becomes
      // 4.5 and is stored as 4.
      const Value current = Convert(Gen(a->target), a->target->type, a->operandType);
      value = Binary(a->op, current, value, a->operandType, a->where);
      value = Convert(value, a->operandType, a->target->type);
    }
    // A scalar is widened before the store, so the assignment as an expression also has the full
    // width of its target.
    value = Spread(value, SlotCount(a->target->type));
    Store(a->target, value);
    return value;
  }

  // cond ? then : otherwise, per component (a scalar condition covers all).
  Value Select(const Value& cond, const Value& then, const Value& otherwise) {
    const u32 n = static_cast<u32>(std::max(then.size(), otherwise.size()));
    // A known condition picks slots and needs no code, even when it differs from component to
    // component.
    if (AllLiteral(cond)) {
      Value r;
      for (u32 i = 0; i < n; ++i) {
        const f32 c = At(cond, i).lit;
        r.push_back(c != 0.0f ? At(then, i) : At(otherwise, i));
      }
      return r;
    }
    Value r;
    Value t, o;
    for (u32 i = 0; i < n; ++i) {
      t.push_back(At(then, i));
      o.push_back(At(otherwise, i));
    }
    // A bool register cannot be a source of cmp. It is read into a temp once, and all the cmps
    // below share that temp.
    const Value condition = cond.size() == 1 && cond[0].file == File::Bool ? Materialise(cond) : cond;
    // Only the components that differ need a cmp.
    std::vector<u32> differ;
    // Components with the same slot on both sides keep it. When an if changes only v.x, a single
    // component goes through the cmp and v.yzw stay as they are.
    for (u32 i = 0; i < n; ++i)
      if (t[i] != o[i]) differ.push_back(i);
    r = t;
    for (size_t k = 0; k < differ.size(); k += 4) {
      const size_t m = std::min<size_t>(4, differ.size() - k);
      Value c, a, b;
      for (size_t j = 0; j < m; ++j) {
        const u32 i = differ[k + j];
        // The cmp takes its second operand when the first is >= 0. The negated condition is -1 for
        // true, which picks b, the then side, and -0 for false, which picks a.
        c.push_back(Negated(At(condition, i)));
        a.push_back(o[i]);
        b.push_back(t[i]);
      }
      const Value s = Apply3(Op::Cmp, c, a, b, static_cast<u32>(m));
      for (size_t j = 0; j < m; ++j) r[differ[k + j]] = s[j];
    }
    return r;
  }

  // Three ways, from cheapest to dearest: a known index picks slots, a uniform array in a vertex
  // shader uses the address register, and anything else compares the index with each element
  // number in turn.
  Value GenIndex(IndexExpr* x) {
    const Type& bt = x->base->type;
    const Value index = Gen(x->index);
    const u32 n = SlotCount(x->type);
    if (index.empty()) return Value(n, Lit(0));
    // Indexing a matrix yields a row, so its element count is the number of rows.
    u32 elements = bt.IsArray() ? bt.arraySize : bt.IsVector() ? bt.cols : bt.rows;
    if (AllLiteral(index)) {
      const Value base = Gen(x->base);
      const u32 k = static_cast<u32>(index[0].lit);
      if (static_cast<u64>(k + 1) * n > base.size()) {
        Fail(Code::BadSubscript, x->where, "subscript out of range");
        return Value(n, Lit(0));
      }
      return Value(base.begin() + k * n, base.begin() + (k + 1) * n);
    }
    // A uniform array of a vertex shader: relative addressing.
    if (vs_ && x->base->kind == ExprKind::Name) {
      VarDecl* v = static_cast<NameExpr*>(x->base)->var;
      auto it = constArrays_.find(v);
      if (it != constArrays_.end()) return Relative(v, index, x->type);
    }
    if (elements > kMaxSelectElements || (bt.IsArray() && SlotCount(bt) == 0)) {
      Fail(Code::Unsupported, x->where, "index not known at compile time into " + bt.Name());
      return Value(n, Lit(0));
    }
    const Value base = Gen(x->base);
    if (base.size() < static_cast<size_t>(elements) * n || n == 0) {
      Fail(Code::Unsupported, x->where, "bad subscript");
      return Value(n, Lit(0));
    }
    // Starts with element 0 and lets each later one replace the result while the index has reached
    // it. For index 2 the tests give 1.5, 0.5 and -0.5 for k = 1, 2, 3, so element 2 remains. An
    // index beyond either end gives the first or last element.
    Value r(base.begin(), base.begin() + n);
    for (u32 k = 1; k < elements; ++k) {
      // index >= k - 0.5 picks element k (indices are whole numbers).
      const Value test = Sub(index, Splat(static_cast<f32>(k) - 0.5f, 1), 1);
      const Value el(base.begin() + k * n, base.begin() + (k + 1) * n);
      Value merged;
      for (u32 start = 0; start < n; start += 4) {
        const u32 m = std::min<u32>(4, n - start);
        const Value s = Apply3(Op::Cmp, Value(m, test[0]), Chunk(el, start, m), Chunk(r, start, m), m);
        for (const Slot& sl : s) merged.push_back(sl);
      }
      r = merged;
    }
    return r;
  }

  // Reads one element of a constant array at a run-time index. The slots of element 0 show which
  // registers and components an element uses; the address register shifts all of them by index *
  // step.
  Value Relative(VarDecl* v, const Value& index, const Type& elementType) {
    const Type e = v->type.Element();
    const u32 step = RegisterCount(e);
    Value first;
    UniformSlots(e, 'c', constArrays_[v], &first);
    // a0.x = index * step
    Value scaled = step == 1 ? index : Mul(index, Splat(static_cast<f32>(step), 1), 1);
    Inst mova;
    // There is one a0.x for all accesses, so the element is copied into temps directly behind this
    // instruction, before another access can load a new offset. Dead code removal looks at temps
    // only and leaves this write in place.
    mova.op = Op::Mova;
    mova.hasDest = true;
    mova.dtype = RegType::Address;
    mova.mask = 1;
    mova.nsrc = 1;
    mova.src[0] = Src({scaled[0]});
    Emit(mova);
    std::map<u32, u32> temps;  // constant register -> temp
    Value out;
    for (const Slot& s : first) {
      // Literal zeros that stand for members without a constant register need no read.
      if (s.file != File::Const) {
        out.push_back(s);
        continue;
      }
      auto it = temps.find(s.reg);
      if (it == temps.end()) {
        const u32 t = NewTemp();
        Operand src;
        src.type = RegType::Const;
        src.reg = s.reg;
        src.relative = true;
        // Copies the whole register once, however many of its components are used; the map sends
        // the other components to the same temp.
        EmitMove(t, 0xF, src);
        it = temps.emplace(s.reg, t).first;
      }
      out.push_back(RegSlot(File::Temp, it->second, s.comp));
    }
    out.resize(SlotCount(elementType), Lit(0));
    return out;
  }

  // ---- Calls ----

  Value GenCall(CallExpr* c) {
    if (c->function != nullptr) return Inline(c);
    return Intrinsic(c);
  }

  // Runs the body in place with the parameters as ordinary variables in env_. The arguments are
  // all generated before any parameter is bound: in f(a, f(b, c)) the inner call binds the same
  // parameters and would otherwise overwrite the first one.
  Value Inline(CallExpr* c) {
    FunctionDecl* f = c->function;
    std::vector<Value> args;
    for (size_t i = 0; i < c->args.size() && i < f->params.size(); ++i) {
      VarDecl* p = f->params[i];
      const bool out = (p->storage & kStorageOut) != 0;
      const bool in = !out || (p->storage & kStorageIn);
      args.push_back(in ? Gen(c->args[i]) : Value(SlotCount(p->type), Lit(0)));
    }
    for (size_t i = 0; i < args.size(); ++i) {
      args[i].resize(SlotCount(f->params[i]->type), Lit(0));
      env_[f->params[i]] = args[i];
    }
    Value result;
    CallBody(f, &result);
    // Out parameters are copied back after the body, from left to right, so if two arguments name
    // the same variable the later one wins.
    for (size_t i = 0; i < args.size(); ++i)
      if (f->params[i]->storage & kStorageOut) Store(c->args[i], env_[f->params[i]]);
    return result;
  }

  void CallBody(FunctionDecl* f, Value* result) {
    // Inlining recursion would never end, so the depth is capped. The statements of a recursive
    // function would otherwise be expanded until the stack ran out.
    if (depth_ >= 64) {
      Fail(Code::Unsupported, f->where, "calls nested too deeply");
      return;
    }
    ++depth_;
    // A call inside the body sets its own target, so the outer one is put back for a return
    // statement that follows the call.
    Value* saved = returnValue_;
    returnValue_ = result;
    GenStmt(f->body);
    returnValue_ = saved;
    --depth_;
    // A function that never set a value returns zeros, and callers can rely on the full number of
    // slots.
    result->resize(SlotCount(f->returnType), Lit(0));
  }

  // Register numbers are fixed in the instruction, so the sampler must come down to one register
  // during generation. On failure a slot for register 0 is returned, so callers can go on reading
  // element 0 until generation winds down.
  Value SamplerOf(Expr* e) {
    const Value s = Gen(e);
    if (s.size() != 1 || s[0].file != File::Sampler) {
      Fail(Code::Unsupported, e->where, "sampler not bound to a register");
      return {RegSlot(File::Sampler, 0, 0)};
    }
    return s;
  }

  Value Texture(Op op, u32 control, const Value& sampler, const Value& coords, u32 type,
                const Value* ddx = nullptr, const Value* ddy = nullptr) {
    const u32 s = sampler[0].reg;
    // The declared dimension has priority; without one, the first sampling call decides, and later
    // calls leave it alone.
    if (samplerType_[s] == 0) samplerType_[s] = type;
    Inst ins;
    ins.op = op;
    ins.control = static_cast<u8>(control);
    ins.hasDest = true;
    // The gradient form has the two derivatives after the coordinates and the sampler; the others
    // stop at the sampler. The result always has 4 components, and callers take what they need.
    ins.nsrc = ddx ? 4 : 2;
    ins.src[0] = Src(coords);
    ins.src[1].type = RegType::Sampler;
    ins.src[1].reg = s;
    if (ddx) {
      ins.src[2] = Src(*ddx);
      ins.src[3] = Src(*ddy);
    }
    ins.dreg = NewTemp();
    Emit(ins);
    return Fresh(ins.dreg, 4);
  }

  void Kill(const Value& x) {
    Value v = x;
    // Both sides of an if with an unknown condition run, so a kill must do nothing where its side
    // was not chosen. There the value is replaced by 0, which does not kill: for a discard, pred_
    // = 1 keeps -1 and pred_ = 0 gives 0.
    if (!(pred_.file == File::Literal && pred_.lit == 1.0f)) {
      const Value c{Negated(pred_)};
      v = Apply3(Op::Cmp, c, Splat(0, 1), x, static_cast<u32>(x.size()));
    }
    for (size_t start = 0; start < v.size(); start += 4) {
      const u32 m = static_cast<u32>(std::min<size_t>(4, v.size() - start));
      const Operand src = Src(Chunk(v, static_cast<u32>(start), m));
      // Texkill discards the pixel when a tested component is below 0. It names its register in
      // the destination field, which holds no swizzle or modifier, so the value is first moved in
      // plain order to a temp of its own.
      const u32 t = NewTemp();
      EmitMove(t, (1u << m) - 1, src);
      Inst ins;
      ins.op = Op::TexKill;
      ins.hasDest = true;
      ins.dreg = t;
      ins.mask = static_cast<u8>((1u << m) - 1);
      Emit(ins);
    }
  }

  Value Intrinsic(CallExpr* c) {
    std::vector<Expr*>& a = c->args;
    const u32 n = c->type.IsNumeric() ? c->type.Components() : 0;
    // Each call generates the argument anew, with its instructions and side effects. Cases that
    // need one twice keep it in a local.
    auto arg = [&](size_t i) { return Gen(a[i]); };
    switch (c->intrinsic) {
      case Intrinsic::Abs: {
        Value r;
        for (const Slot& s : arg(0)) r.push_back(Absolute(s));
        return r;
      }
      // The smallest whole number not below x is -floor(-x): 1.25 gives -(-2) = 2.
      case Intrinsic::Ceil: return Negate(Floor(Negate(arg(0))));
      case Intrinsic::Floor: return Floor(arg(0));
      case Intrinsic::Frac: return Apply1(Op::Frc, arg(0), n);
      // Halves go up: 2.5 gives 3 and -2.5 gives -2.
      case Intrinsic::Round: return Floor(Add(arg(0), Splat(0.5f, 1), n));
      // The instruction raises 2 to a power, so the exponent is first multiplied by log2(e). The
      // natural and base 10 logarithms below likewise scale a base 2 logarithm.
      case Intrinsic::Exp: return Scalar(Op::Exp, Mul(arg(0), Splat(1.44269504088896340736f, 1), n));
      case Intrinsic::Exp2: return Scalar(Op::Exp, arg(0));
      case Intrinsic::Log: return Mul(Scalar(Op::Log, arg(0)), Splat(0.693147180559945309417f, 1), n);
      case Intrinsic::Log2: return Scalar(Op::Log, arg(0));
      case Intrinsic::Log10: return Mul(Scalar(Op::Log, arg(0)), Splat(0.301029995663981195214f, 1), n);
      case Intrinsic::Pow: {
        const Value y = arg(1);
        return Scalar(Op::Pow, arg(0), &y);
      }
      case Intrinsic::Rsqrt: return Scalar(Op::Rsq, arg(0));
      case Intrinsic::Sqrt: return Sqrt(arg(0));
      case Intrinsic::Min: return Apply2(Op::Min, arg(0), arg(1), n);
      case Intrinsic::Max: return Apply2(Op::Max, arg(0), arg(1), n);
      case Intrinsic::Clamp: return Apply2(Op::Min, Apply2(Op::Max, arg(0), arg(1), n), arg(2), n);
      // The cast gives the temporary an address for the operand list; it lives until the end of
      // this statement, long enough for Apply to read it.
      case Intrinsic::Saturate: return Apply(Op::Mov, {&static_cast<const Value&>(arg(0))}, n, true);
      case Intrinsic::Sign: {
        const Value x = arg(0);
        // The difference of the tests 0 < x and x < 0: 1 for positive, -1 for negative and 0 for
        // zero.
        return Sub(Apply2(Op::Slt, Splat(0, 1), x, n), Apply2(Op::Slt, x, Splat(0, 1), n), n);
      }
      case Intrinsic::Step: return Apply2(Op::Sge, arg(1), arg(0), n);
      case Intrinsic::Lerp: {
        const Value x = arg(0), y = arg(1), t = arg(2);
        return Apply3(Op::Lrp, t, y, x, n);
      }
      case Intrinsic::Fmod: {
        const Value x = arg(0), y = arg(1);
        // The remainder in Binary does not look at the scalar type, so the int type passed here
        // changes nothing for floats: 5.5 and 2 give 5.5 - 2 * 2 = 1.5.
        return Binary(BinaryOp::Mod, x, y, Type::Vector(ScalarKind::Int, n), c->where);
      }
      case Intrinsic::Smoothstep: {
        const Value lo = arg(0), hi = arg(1), x = arg(2);
        const Value range = Scalar(Op::Rcp, Spread(Sub(hi, lo, n), n));
        // Clamped to 0..1 first, then shaped by t * t * (3 - 2t). From 0 to 4 with x = 1, t is
        // 0.25 and the result 0.0625 * 2.5 = 0.15625.
        const Value t = Apply(Op::Mov, {&static_cast<const Value&>(Mul(Sub(x, lo, n), range, n))}, n, true);
        const Value poly = Apply3(Op::Mad, Splat(-2.0f, 1), t, Splat(3.0f, 1), n);
        return Mul(Mul(t, t, n), poly, n);
      }
      case Intrinsic::Sin: return Scalar(Op::SinCos, arg(0), nullptr, 2);
      case Intrinsic::Cos: return Scalar(Op::SinCos, arg(0), nullptr, 1);
      case Intrinsic::Tan: {
        const Value x = arg(0);
        const Value s = Scalar(Op::SinCos, x, nullptr, 2), co = Scalar(Op::SinCos, x, nullptr, 1);
        return Mul(s, Scalar(Op::Rcp, co), static_cast<u32>(x.size()));
      }
      case Intrinsic::Sincos: {
        // Read once before either store, since an output argument may be the same variable as the
        // angle.
        const Value x = arg(0);
        Store(a[1], Scalar(Op::SinCos, x, nullptr, 2));
        Store(a[2], Scalar(Op::SinCos, x, nullptr, 1));
        return {};
      }
      case Intrinsic::Degrees: return Mul(arg(0), Splat(57.295779513082320876798f, 1), n);
      case Intrinsic::Radians: return Mul(arg(0), Splat(0.0174532925199432957692f, 1), n);
      case Intrinsic::All:
      case Intrinsic::Any: {
        // On values of 0 and 1 the product says whether all are set and the maximum whether any
        // is.
        const Value b = ToBool(arg(0));
        Value r{b[0]};
        for (size_t i = 1; i < b.size(); ++i)
          r = c->intrinsic == Intrinsic::All ? Mul(r, Value{b[i]}, 1) : Apply2(Op::Max, r, Value{b[i]}, 1);
        return r;
      }
      case Intrinsic::Cross: {
        const Value x = arg(0), y = arg(1);
        if (AllLiteral(x) && AllLiteral(y)) {
          return {Lit(x[1].lit * y[2].lit - x[2].lit * y[1].lit), Lit(x[2].lit * y[0].lit - x[0].lit * y[2].lit),
                  Lit(x[0].lit * y[1].lit - x[1].lit * y[0].lit)};
        }
        Inst ins;
        ins.op = Op::Crs;
        ins.hasDest = true;
        ins.mask = 7;
        ins.nsrc = 2;
        ins.src[0] = Src(x);
        ins.src[1] = Src(y);
        ins.dreg = NewTemp();
        Emit(ins);
        return Fresh(ins.dreg, 3);
      }
      case Intrinsic::Dot: return Dot(arg(0), arg(1));
      case Intrinsic::Length: {
        const Value x = arg(0);
        return Sqrt(Dot(x, x));
      }
      case Intrinsic::Distance: {
        const Value x = arg(0), y = arg(1);
        const Value d = Sub(x, y, static_cast<u32>(x.size()));
        return Sqrt(Dot(d, d));
      }
      case Intrinsic::Normalize: {
        const Value x = arg(0);
        // The nrm instruction handles three components. Other sizes, and known vectors that can
        // fold, multiply by the reciprocal length instead.
        if (x.size() == 3 && !AllLiteral(x)) {
          Inst ins;
          ins.op = Op::Nrm;
          ins.hasDest = true;
          ins.mask = 7;
          ins.nsrc = 1;
          ins.src[0] = Src(x);
          ins.dreg = NewTemp();
          Emit(ins);
          return Fresh(ins.dreg, 3);
        }
        const Value s = Scalar(Op::Rsq, Dot(x, x));
        return Mul(x, s, static_cast<u32>(x.size()));
      }
      case Intrinsic::Reflect: {
        const Value i = arg(0), nn = arg(1);
        // i - 2 * dot(n, i) * n, with the factor negated so that it fits a single mad.
        const Value d2 = Mul(Splat(2.0f, 1), Dot(nn, i), 1);
        return Apply3(Op::Mad, Negate(d2), nn, i, n);
      }
      case Intrinsic::Refract: {
        const Value i = arg(0), nn = arg(1), eta = arg(2);
        const Value d = Dot(nn, i);
        const Value e2 = Mul(eta, eta, 1);
        // k = 1 - eta^2 * (1 - d^2) is the squared cosine on the far side. Its root is taken even
        // when k is negative; the cmp at the end discards that result.
        const Value k = Sub(Splat(1, 1), Mul(e2, Sub(Splat(1, 1), Mul(d, d, 1), 1), 1), 1);
        const Value scale = Add(Mul(eta, d, 1), Sqrt(k), 1);
        const Value r = Sub(Mul(eta, i, n), Mul(scale, nn, n), n);
        // k < 0: total internal reflection gives 0.
        return Apply3(Op::Cmp, Value(1, k[0]), r, Splat(0, 1), n);
      }
      case Intrinsic::Faceforward: {
        const Value nn = arg(0), i = arg(1), ng = arg(2);
        // The normal is flipped when ng and i point the same way, and also when their dot product
        // is exactly 0.
        return Apply3(Op::Cmp, Dot(ng, i), Negate(nn), nn, n);
      }
      case Intrinsic::Transpose: {
        const Value m = arg(0);
        const Type& t = a[0]->type;
        Value r;
        // Reads the source column by column, which gives the rows of the result. The slots of a
        // 2x3 come out in the order 0, 3, 1, 4, 2, 5.
        for (u32 col = 0; col < t.cols; ++col)
          for (u32 row = 0; row < t.rows; ++row) r.push_back(m[row * t.cols + col]);
        return r;
      }
      case Intrinsic::ColorToUbyte4: {
        const Value x = arg(0);
        // Red and blue change places, then each component is scaled and cut to a whole number: 1.0
        // becomes 255.001953 and then 255.
        const Value swapped{x[2], x[1], x[0], x[3]};
        return Trunc(Mul(swapped, Splat(255.001953f, 1), 4));
      }
      case Intrinsic::Mul: return GenMul(c);
      case Intrinsic::Clip: {
        Kill(arg(0));
        return {};
      }
      case Intrinsic::Ddx: return Apply1(Op::Dsx, arg(0), n);
      case Intrinsic::Ddy: return Apply1(Op::Dsy, arg(0), n);
      case Intrinsic::Fwidth: {
        const Value x = arg(0);
        Value dx, dy;
        for (const Slot& s : Apply1(Op::Dsx, x, n)) dx.push_back(Absolute(s));
        for (const Slot& s : Apply1(Op::Dsy, x, n)) dy.push_back(Absolute(s));
        return Add(dx, dy, n);
      }
      case Intrinsic::Tex2D: return Texture(Op::Tex, shader::kTexPlain, SamplerOf(a[0]), arg(1), shader::kTexture2D);
      case Intrinsic::Tex2Dproj:
        return Texture(Op::Tex, shader::kTexProjected, SamplerOf(a[0]), arg(1), shader::kTexture2D);
      case Intrinsic::Tex2Dbias:
        return Texture(Op::Tex, shader::kTexBiased, SamplerOf(a[0]), arg(1), shader::kTexture2D);
      case Intrinsic::Tex2Dgrad: {
        const Value dx = arg(2), dy = arg(3);
        return Texture(Op::TexLdd, 0, SamplerOf(a[0]), arg(1), shader::kTexture2D, &dx, &dy);
      }
      case Intrinsic::Tex3D: return Texture(Op::Tex, shader::kTexPlain, SamplerOf(a[0]), arg(1), shader::kTextureVolume);
      case Intrinsic::TexCube: return Texture(Op::Tex, shader::kTexPlain, SamplerOf(a[0]), arg(1), shader::kTextureCube);
      case Intrinsic::TexCubeBias:
        return Texture(Op::Tex, shader::kTexBiased, SamplerOf(a[0]), arg(1), shader::kTextureCube);
      case Intrinsic::Tex2Dlod: return Texture(Op::TexLdl, 0, SamplerOf(a[0]), arg(1), shader::kTexture2D);
      case Intrinsic::Tex3Dlod: return Texture(Op::TexLdl, 0, SamplerOf(a[0]), arg(1), shader::kTextureVolume);
      case Intrinsic::TexCubeLod: return Texture(Op::TexLdl, 0, SamplerOf(a[0]), arg(1), shader::kTextureCube);
      default:
        Fail(Code::Unsupported, c->where, "intrinsic '" + std::string(c->name) + "' is not supported here");
        return Value(n, Lit(0));
    }
  }

  // Treats x as ar rows of k and y as k rows of bc. A vector on the left is one row and on the
  // right one column, so two vectors give a plain dot product. A scalar on either side is
  // componentwise instead.
  Value GenMul(CallExpr* c) {
    const Type ta = c->args[0]->type, tb = c->args[1]->type;
    const Value x = Gen(c->args[0]), y = Gen(c->args[1]);
    if (ta.Components() == 1 || tb.Components() == 1) return Mul(x, y, c->type.Components());
    const bool ma = ta.shape == Shape::Matrix, mb = tb.shape == Shape::Matrix;
    const u32 ar = ma ? ta.rows : 1, k = ma ? ta.cols : ta.Components();
    const u32 bc = mb ? tb.cols : 1;
    if (x.size() < static_cast<size_t>(ar) * k || y.size() < static_cast<size_t>(k) * bc) {
      Fail(Code::Unsupported, c->where, "bad operands of mul");
      return Value(c->type.Components(), Lit(0));
    }
    auto row = [&](u32 r) { return Value(x.begin() + r * k, x.begin() + (r + 1) * k); };
    auto column = [&](u32 col) {
      Value v;
      for (u32 j = 0; j < k; ++j) v.push_back(y[j * bc + col]);
      return v;
    };
    Value out;
    u32 temp = 0;
    for (u32 r = 0; r < ar; ++r)
      for (u32 col = 0; col < bc; ++col) {
        // Packs four results into each temp: result 5 of a 3x3 product is component y of the
        // second temp. A product of known values comes back from Dot as a literal and leaves its
        // component unwritten.
        const u32 k4 = static_cast<u32>(out.size() % 4);
        if (k4 == 0) temp = NewTemp();
        out.push_back(Dot(row(r), column(col), &temp, k4)[0]);
      }
    return out;
  }

  // ---- Statements ----

  enum class Flow { Normal, Break, Continue };

  Flow GenStmt(Stmt* s) {
    switch (s->kind) {
      case StmtKind::Block:
        for (Stmt* c : static_cast<BlockStmt*>(s)->stmts) {
          // After a failure this unwinds through blocks and out of enclosing loops, so no more
          // iterations are expanded.
          if (failed_) return Flow::Break;
          const Flow f = GenStmt(c);
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      case StmtKind::Decl:
        for (VarDecl* v : static_cast<DeclStmt*>(s)->vars) DeclareLocal(v);
        return Flow::Normal;
      case StmtKind::Expr:
        Gen(static_cast<ExprStmt*>(s)->expr);
        return Flow::Normal;
      case StmtKind::If: return GenIf(static_cast<IfStmt*>(s));
      case StmtKind::For:
      case StmtKind::While: return GenLoop(static_cast<LoopStmt*>(s));
      case StmtKind::Return: {
        auto* r = static_cast<ReturnStmt*>(s);
        if (r->value && returnValue_) *returnValue_ = Gen(r->value);
        return Flow::Normal;
      }
      case StmtKind::Discard:
        // A discard is a clip of -1, so it goes through Kill and obeys the conditions around it.
        Kill({Lit(-1.0f)});
        return Flow::Normal;
      case StmtKind::Break: return Flow::Break;
      case StmtKind::Continue: return Flow::Continue;
      case StmtKind::Empty: return Flow::Normal;
    }
    return Flow::Normal;
  }

  // Repeats the body in the output until the condition, evaluated anew each time, is 0. This works
  // because a counter that starts from a literal and is stepped by a literal stays a literal in
  // env_. While loops take the same path.
  Flow GenLoop(LoopStmt* l) {
    if (l->init) GenStmt(l->init);
    for (u32 iteration = 0;; ++iteration) {
      if (l->condition) {
        const Value c = Gen(l->condition);
        if (c.empty() || !AllLiteral(c)) {
          Fail(Code::NotUnrollable, l->where, "loop condition not known at compile time");
          break;
        }
        if (c[0].lit == 0.0f) break;
      }
      // Comes after the condition, so a loop that runs exactly the allowed number of times still
      // passes.
      if (iteration >= static_cast<u32>(kMaxLoopIterations)) {
        Fail(Code::NotUnrollable, l->where, "loop runs more than " + std::to_string(kMaxLoopIterations) + " times");
        break;
      }
      // Counts iterations of all loops in the shader together. Nested loops multiply: three levels
      // of 100 each stay within their own limit but would run 1,000,000 times.
      if (++iterations_ > (1u << 16)) {
        Fail(Code::TooLarge, l->where, "unrolled loops run more than 65536 iterations in all");
        break;
      }
      if (failed_) break;
      const Flow f = l->body ? GenStmt(l->body) : Flow::Normal;
      if (f == Flow::Break) break;
      // Reached after a continue as well, as only a break leaves the loop above.
      if (l->step) Gen(l->step);
    }
    return Flow::Normal;
  }

  // A condition made only of uniform bools in b registers.
  const Expr* StripBoolCast(const Expr* e) const {
    // An implicit cast from a scalar bool does not change whether the condition holds, so the
    // register behind it can be tested directly.
    while (e->kind == ExprKind::Cast && static_cast<const CastExpr*>(e)->implicit &&
           static_cast<const CastExpr*>(e)->operand->type.IsScalar() &&
           static_cast<const CastExpr*>(e)->operand->type.scalar == ScalarKind::Bool)
      e = static_cast<const CastExpr*>(e)->operand;
    return e;
  }

  // Tells whether the condition can become real branches on b registers. Just uniform bools joined
  // by not, and, and or qualify. Folded expressions are refused, because GenIf can then drop one
  // side altogether.
  bool UniformBoolTree(const Expr* e) {
    e = StripBoolCast(e);
    if (e->folded) return false;
    switch (e->kind) {
      case ExprKind::Name:
      case ExprKind::Index: {
        if (!e->type.IsScalar() || e->type.scalar != ScalarKind::Bool) return false;
        const Expr* root = e->kind == ExprKind::Index ? static_cast<const IndexExpr*>(e)->base : e;
        if (root->kind != ExprKind::Name) return false;
        // The branch instruction names one fixed register, so the element must be known.
        if (e->kind == ExprKind::Index && !static_cast<const IndexExpr*>(e)->index->folded) return false;
        const VarDecl* v = static_cast<const NameExpr*>(root)->var;
        const Value* found = env_.Find(v);
        if (!v->IsUniform() || found == nullptr) return false;
        // The slots are tested as well as the variable, since a store to it would have replaced
        // its registers by other values.
        for (const Slot& s : *found)
          if (s.file != File::Bool) return false;
        return true;
      }
      case ExprKind::Unary:
        return static_cast<const UnaryExpr*>(e)->op == UnaryOp::Not &&
               UniformBoolTree(static_cast<const UnaryExpr*>(e)->operand);
      case ExprKind::Binary: {
        auto* b = static_cast<const BinaryExpr*>(e);
        return (b->op == BinaryOp::LogicalAnd || b->op == BinaryOp::LogicalOr) && UniformBoolTree(b->lhs) &&
               UniformBoolTree(b->rhs);
      }
      default: return false;
    }
  }

  using Branch = std::function<void()>;

  void UniformIf(Expr* cond, const Branch& then, const Branch& otherwise) {
    if (failed_) return;
    // `&&` and `||` repeat branches: a tree that would repeat them without end is too large.
    if (++branchCopies_ > shader::kMaxInstructionSlots) {
      Fail(Code::TooLarge, cond->where, "condition of uniform bools too complex");
      return;
    }
    Expr* e = const_cast<Expr*>(StripBoolCast(cond));
    // A not needs no code; the two branches change places.
    if (e->kind == ExprKind::Unary) {
      UniformIf(static_cast<UnaryExpr*>(e)->operand, otherwise, then);
      return;
    }
    if (e->kind == ExprKind::Binary) {
      auto* b = static_cast<BinaryExpr*>(e);
      if (b->op == BinaryOp::LogicalAnd) {
        // For a && b the else branch stands in two places: under a false b and under a false a.
        // Each copy is generated in full with the environment of its place. For || it is the then
        // branch that repeats.
        UniformIf(b->lhs, [&] { UniformIf(b->rhs, then, otherwise); }, otherwise);
      } else {
        UniformIf(b->lhs, then, [&] { UniformIf(b->rhs, then, otherwise); });
      }
      return;
    }
    const Value leaf = Gen(e);
    const u32 reg = leaf[0].reg;
    EmitControl(Op::If, reg);
    // Each branch starts from this state. Without the restore, the else side would see what the
    // then side stored.
    const auto saved = env_;
    then();
    const auto thenEnv = env_;
    const size_t thenEnd = code_.size();
    EmitControl(Op::Else);
    env_ = saved;
    otherwise();
    const auto elseEnv = env_;
    const size_t elseEnd = code_.size();
    EmitControl(Op::EndIf);
    // Values that differ between the branches meet in one temp.
    env_ = saved;
    // Which values need a common temp is known only after both branches have run, so the moves are
    // collected here and put in at the end of each branch later. Variables first met inside a
    // branch are not in env_ now and are dropped.
    std::vector<Inst> thenMoves, elseMoves;
    for (auto& [var, slots] : env_.Entries()) {
      const Value& t = thenEnv.At(var);
      const Value& o = elseEnv.At(var);
      std::vector<u32> differ;
      for (size_t i = 0; i < slots.size() && i < t.size() && i < o.size(); ++i)
        if (t[i] != o[i]) differ.push_back(static_cast<u32>(i));
      // A component that ends up with the same slot in both branches, such as the same literal,
      // takes it over without a move.
      for (size_t i = 0; i < slots.size(); ++i)
        if (i < t.size() && t[i] == o[i]) slots[i] = t[i];
      for (size_t k = 0; k < differ.size(); k += 4) {
        const u32 m = static_cast<u32>(std::min<size_t>(4, differ.size() - k));
        const u32 temp = NewTemp();
        Value tv, ov;
        for (u32 j = 0; j < m; ++j) {
          tv.push_back(t[differ[k + j]]);
          ov.push_back(o[differ[k + j]]);
          slots[differ[k + j]] = RegSlot(File::Temp, temp, j);
        }
        for (int side = 0; side < 2; ++side) {
          // A gather made for one side or inside a branch is not written on the other path, so
          // none may be reused for these moves.
          gathered_.clear();
          std::vector<Inst> scratch;
          // Puts an empty list in place of code_, so that the gathers Src makes and the move
          // itself are caught there, then swaps the real code back.
          code_.swap(scratch);
          const Operand src = Src(side == 0 ? tv : ov);
          EmitMove(temp, (1u << m) - 1, src);
          code_.swap(scratch);
          std::vector<Inst>& moves = side == 0 ? thenMoves : elseMoves;
          moves.insert(moves.end(), scratch.begin(), scratch.end());
        }
      }
    }
    gathered_.clear();
    // The later position goes first. Inserting the then moves before that would shift elseEnd and
    // put the else moves in the wrong place.
    code_.insert(code_.begin() + static_cast<std::ptrdiff_t>(elseEnd), elseMoves.begin(), elseMoves.end());
    code_.insert(code_.begin() + static_cast<std::ptrdiff_t>(thenEnd), thenMoves.begin(), thenMoves.end());
  }

  // A condition of uniform bools becomes real branches, a known one generates just the chosen
  // side, and for all others both sides are generated and each changed variable is selected
  // afterwards.
  Flow GenIf(IfStmt* s) {
    if (UniformBoolTree(s->condition)) {
      UniformIf(s->condition, [&] { GenStmt(s->then); }, [&] {
        if (s->otherwise) GenStmt(s->otherwise);
      });
      return Flow::Normal;
    }
    const Value c = Gen(s->condition);
    if (c.empty()) return Flow::Normal;
    if (AllLiteral(c)) {
      if (c[0].lit != 0.0f) return GenStmt(s->then);
      return s->otherwise ? GenStmt(s->otherwise) : Flow::Normal;
    }
    // Both sides run; the results are selected.
    const auto saved = env_;
    const Slot savedPred = pred_;
    // The product of all conditions around this point, with 1 - c for the other side. Kill is the
    // one that needs it: stores are undone by the select, but a discarded pixel cannot be brought
    // back.
    pred_ = Mul({savedPred}, {c[0]}, 1)[0];
    GenStmt(s->then);
    const auto thenEnv = env_;
    env_ = saved;
    pred_ = Mul({savedPred}, Add({Negated(c[0])}, Splat(1, 1), 1), 1)[0];
    if (s->otherwise) GenStmt(s->otherwise);
    const auto elseEnv = env_;
    pred_ = savedPred;
    // Back to the variables from before the if; locals declared inside the sides fall away. Each
    // remaining one is then merged from its two results.
    env_ = saved;
    for (auto& [var, slots] : env_.Entries()) {
      const Value& t = thenEnv.At(var);
      const Value& o = elseEnv.At(var);
      if (t == o) {
        slots = t;
        continue;
      }
      slots = Select(c, t, o);
    }
    return Flow::Normal;
  }

  // ---- After generation ----

  void RemoveDeadCode() {
    // Repeated until nothing changes, because removing an instruction takes away reads and can
    // leave the ones that fed it unused. A temp counts as a whole: if any component is read, all
    // writes to it stay. Writes to outputs and the address register and all control instructions
    // have no temp as their target and are kept.
    for (;;) {
      std::vector<u32> reads(tempCount_, 0);
      for (const Inst& ins : code_) {
        for (u32 i = 0; i < ins.nsrc; ++i)
          if (ins.src[i].type == RegType::Temp) ++reads[ins.src[i].reg];
        if (ins.op == Op::TexKill) ++reads[ins.dreg];
      }
      bool removed = false;
      std::vector<Inst> kept;
      kept.reserve(code_.size());
      for (const Inst& ins : code_) {
        if (ins.hasDest && ins.dtype == RegType::Temp && ins.op != Op::TexKill && reads[ins.dreg] == 0) {
          removed = true;
          continue;
        }
        kept.push_back(ins);
      }
      code_.swap(kept);
      // Empty if / else / endif blocks go too.
      std::vector<Inst> compact;
      // The new list serves as a stack, so an endif can look back at what directly precedes it.
      // Blocks that become empty only through removals further in are caught here or in the next
      // round.
      for (const Inst& ins : code_) {
        if (ins.op == Op::EndIf && compact.size() >= 2 && compact.back().op == Op::Else &&
            compact[compact.size() - 2].op == Op::If) {
          compact.resize(compact.size() - 2);
          removed = true;
          continue;
        }
        if (ins.op == Op::EndIf && !compact.empty() && compact.back().op == Op::If) {
          compact.pop_back();
          removed = true;
          continue;
        }
        compact.push_back(ins);
      }
      code_.swap(compact);
      if (!removed) break;
    }
  }

  // `mov oN, rT` where rT is read nowhere else: the instructions that write
  // rT write oN instead.
  void WriteOutputsDirectly() {
    std::vector<u32> reads(tempCount_, 0);
    for (const Inst& ins : code_) {
      for (u32 i = 0; i < ins.nsrc; ++i)
        if (ins.src[i].type == RegType::Temp) ++reads[ins.src[i].reg];
      // Counted as two so that such a temp can never look like one with a single reader; texkill
      // needs it to stay a temp.
      if (ins.op == Op::TexKill) reads[ins.dreg] += 2;
    }
    for (size_t k = 0; k < code_.size(); ++k) {
      Inst& mov = code_[k];
      if (mov.op != Op::Mov || !mov.hasDest || mov.sat || mov.dtype == RegType::Temp) continue;
      const Operand& src = mov.src[0];
      // The move must be the only reader, and a modifier would be lost if the writers went
      // straight to the output.
      if (src.type != RegType::Temp || src.relative || src.mod != shader::kModNone || reads[src.reg] != 1) continue;
      bool identity = true;
      // Writers keep their masks when they are redirected, so each component has to go to its own
      // place. A move o1.xy from r5.yx must stay.
      for (u32 c = 0; c < 4; ++c)
        if (((mov.mask >> c) & 1u) && ((src.swizzle >> (2 * c)) & 3u) != c) identity = false;
      if (!identity) continue;
      bool fits = true;
      // A writer that also fills components outside the move's mask would write them to the output
      // too, so then the temp is kept.
      for (size_t j = 0; j < k; ++j)
        if (code_[j].hasDest && code_[j].dtype == RegType::Temp && code_[j].dreg == src.reg &&
            ((code_[j].mask & ~mov.mask) != 0 || code_[j].op == Op::TexKill))
          fits = false;
      if (!fits) continue;
      for (size_t j = 0; j < k; ++j) {
        Inst& w = code_[j];
        if (w.hasDest && w.dtype == RegType::Temp && w.dreg == src.reg) {
          w.dtype = mov.dtype;
          w.dreg = mov.dreg;
        }
      }
      // The index steps back so that the loop's increment lands on the instruction that moved into
      // this place. With that, mul r5 followed by mov o1, r5 becomes mul o1.
      code_.erase(code_.begin() + static_cast<std::ptrdiff_t>(k));
      --k;
    }
  }

  bool AllocateTemps(GeneratedCode* out) {
    // First and last position at which each virtual temp is read or written. Loops are unrolled
    // and no jump goes backwards, so the order in the list covers every path and one range per
    // temp is enough.
    std::vector<i64> first(tempCount_, -1), last(tempCount_, -1);
    auto touch = [&](u32 t, i64 at) {
      if (first[t] < 0) first[t] = at;
      last[t] = at;
    };
    for (size_t i = 0; i < code_.size(); ++i) {
      const Inst& ins = code_[i];
      for (u32 k = 0; k < ins.nsrc; ++k)
        if (ins.src[k].type == RegType::Temp) touch(ins.src[k].reg, static_cast<i64>(i));
      if (ins.hasDest && ins.dtype == RegType::Temp) touch(ins.dreg, static_cast<i64>(i));
    }
    std::vector<u32> physical(tempCount_, 0);
    std::vector<i64> busyUntil(shader::kTempRegisters, -1);
    std::vector<u32> order;
    for (u32 t = 0; t < tempCount_; ++t)
      if (first[t] >= 0) order.push_back(t);
    // Handing out registers by starting position means that one with an ended range can be reused
    // at once. The number breaks ties and keeps the result reproducible.
    std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return first[a] != first[b] ? first[a] < first[b] : a < b; });
    u32 highest = 0;
    for (u32 t : order) {
      u32 r = 0;
      // A register is free when its last range ended before this one starts
      // (an instruction may read and write the same register).
      while (r < shader::kTempRegisters && busyUntil[r] >= first[t]) ++r;
      if (r == shader::kTempRegisters) {
        // Reading and writing at one instruction is allowed: try ranges that end exactly here.
        r = 0;
        while (r < shader::kTempRegisters && busyUntil[r] > first[t]) ++r;
        if (r == shader::kTempRegisters) {
          d_.Error(Code::ResourceLimit, e_.entry->where,
                   "shader needs more than " + std::to_string(shader::kTempRegisters) + " temporary registers");
          return false;
        }
      }
      physical[t] = r;
      busyUntil[r] = last[t];
      highest = std::max(highest, r + 1);
    }
    for (Inst& ins : code_) {
      for (u32 k = 0; k < ins.nsrc; ++k)
        if (ins.src[k].type == RegType::Temp) ins.src[k].reg = physical[ins.src[k].reg];
      if (ins.hasDest && ins.dtype == RegType::Temp) ins.dreg = physical[ins.dreg];
    }
    out->temporaries = highest;
    return true;
  }

  // Writes the version, the declarations, the literal definitions, the instructions and the end
  // token, then tests the limits and runs the validator on the result.
  bool WriteTokens(GeneratedCode* out) {
    std::vector<u32>& t = out->tokens;
    t.clear();
    t.push_back(vs_ ? shader::kVertexVersion : shader::kPixelVersion);
    auto dcl = [&](u32 usageToken, u32 reg) {
      t.push_back(shader::InstructionToken(Op::Dcl, 0, 2));
      t.push_back(usageToken);
      t.push_back(reg);
    };
    for (const InputDecl& d : inputs_) {
      if (d.misc) {
        // Misc registers are known by their number, so the usage token has nothing but its top
        // bit.
        dcl(0x80000000u, shader::DestToken(RegType::Misc, d.reg, d.mask, false));
      } else {
        dcl(0x80000000u | d.usage | (u32{d.index} << 16), shader::DestToken(RegType::Input, d.reg, d.mask, false));
      }
    }
    for (const OutputDecl& d : outputs_)
      dcl(0x80000000u | d.usage | (u32{d.index} << 16), shader::DestToken(RegType::Output, d.reg, d.mask, false));
    for (u32 s = 0; s < shader::kPixelSamplers; ++s) {
      // Only samplers that the remaining code reads are declared, which leaves out those whose
      // sampling was removed as dead.
      if (!samplerUsed(s)) continue;
      const u32 type = samplerType_[s] ? samplerType_[s] : shader::kTexture2D;
      dcl(0x80000000u | (type << 27), shader::DestToken(RegType::Sampler, s, 0xF, false));
    }
    for (const DefReg& d : defs_) {
      t.push_back(shader::InstructionToken(Op::Def, 0, 5));
      t.push_back(shader::DestToken(RegType::Const, d.reg, 0xF, false));
      // Literals are written as their bits, so -0 and other special values arrive exactly as they
      // were stored in the pool.
      for (u32 k = 0; k < 4; ++k) {
        const f32 v = k < d.used ? d.v[k] : 0.0f;
        u32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        t.push_back(bits);
      }
    }
    u32 count = 0;
    for (const Inst& ins : code_) {
      const size_t at = t.size();
      // A place for the instruction token, which contains the length and can be written only after
      // the operands. A mul with its destination and two sources has length 3; a relative source
      // adds one.
      t.push_back(0);
      if (ins.hasDest) t.push_back(shader::DestToken(ins.dtype, ins.dreg, ins.mask, ins.sat));
      for (u32 k = 0; k < ins.nsrc; ++k) {
        const Operand& o = ins.src[k];
        t.push_back(shader::SourceToken(o.type, o.reg, o.swizzle, o.mod, o.relative));
        if (o.relative) t.push_back(shader::SourceToken(RegType::Address, 0, 0x00, shader::kModNone, false));
      }
      t[at] = shader::InstructionToken(ins.op, ins.control, static_cast<u32>(t.size() - at - 1));
      ++count;
    }
    t.push_back(shader::kEndToken);
    out->instructions = count;
    // The real limit, tested on the code that is left. Declarations and definitions are not
    // counted.
    if (count > shader::kMaxInstructionSlots) {
      d_.Error(Code::TooLarge, e_.entry->where,
               "shader needs " + std::to_string(count) + " instruction slots, more than " +
                   std::to_string(shader::kMaxInstructionSlots));
      return false;
    }
    if (t.size() * 4 > shader::kMaxBytes) {
      d_.Error(Code::TooLarge, e_.entry->where,
               "shader takes " + std::to_string(t.size() * 4) + " bytes, more than " +
                   std::to_string(shader::kMaxBytes));
      return false;
    }
    shader::Program check;
    std::string why;
    // The tokens must pass the validator before they are handed on. An error here points at this
    // generator and not at the shader's source.
    if (!shader::Validate(t.data(), static_cast<u32>(t.size()), &check, &why)) {
      d_.Error(Code::Unsupported, e_.entry->where, "internal error: generated code is not valid (" + why + ")");
      return false;
    }
    return true;
  }

  bool samplerUsed(u32 s) const {
    for (const Inst& ins : code_)
      for (u32 k = 0; k < ins.nsrc; ++k)
        if (ins.src[k].type == RegType::Sampler && ins.src[k].reg == s) return true;
    return false;
  }

  struct InputDecl {
    u8 usage = 0;
    u8 index = 0;
    u8 mask = 0xF;
    // True for the pixel shader's position and face: reg is then a number in the misc file and
    // usage is not written.
    bool misc = false;
    u32 reg = 0;
  };
  struct OutputDecl {
    u8 usage;
    u8 index;
    u8 mask;
    u32 reg;
  };

  const EntryInfo& e_;
  Diagnostics& d_;
  bool vs_ = true;
  // Taken registers by class: 0 for c, 1 for b and 2 for s. Uniforms and the literal pool both
  // mark class 0, which is what keeps them apart.
  bool used_[3][256] = {};
  // Texture type per sampler register; 0 means it is not settled yet and is declared as 2D if it
  // stays so.
  u32 samplerType_[shader::kPixelSamplers] = {};
  std::map<VarDecl*, u32> constArrays_;
  Env env_;
  bool failed_ = false;
  std::vector<InputDecl> inputs_;
  std::vector<OutputDecl> outputs_;
  std::vector<DefReg> defs_;
  std::vector<Inst> code_;
  // The next virtual temp number. It never goes down, so the passes can size their tables by it
  // even after instructions are removed.
  u32 tempCount_ = 0;
  u32 depth_ = 0;
  // Branch expansions over the whole shader, not per condition.
  u32 branchCopies_ = 0;
  // Operands already gathered on the current path, by what they contain. Emptied at each control
  // instruction, as a temp written inside one branch has no value outside it.
  std::map<std::vector<u64>, Operand> gathered_;
  u32 iterations_ = 0;
  Value* returnValue_ = nullptr;
  // 1 while the current statement runs in any case, otherwise the value that says whether its side
  // of the flattened ifs was chosen.
  Slot pred_ = Lit(1.0f);
};

}  // namespace

// Clears the result before starting. When it returns false the reason is in diags, and out may be
// partly filled, so callers should use it only on success.
bool GenerateCode(const EntryInfo& entry, Diagnostics& diags, GeneratedCode* out) {
  *out = GeneratedCode{};
  Generator g(entry, diags);
  return g.Run(out);
}

}  // namespace gfx::hlsl
