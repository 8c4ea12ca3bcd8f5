// Effect creation without the device: the text is parsed and analysed once,
// its uniform globals become parameters (with defaults, annotations and the
// register layout of their values), and every pass's programs are compiled
// once per distinct (profile, entry, arguments), with the list of what each
// program reads: constants by register, samplers by stage.

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "platform/gfx/effect_impl.h"
#include "platform/gfx/hlsl/codegen.h"
#include "platform/gfx/hlsl/front_end.h"

namespace gfx::x::detail {

namespace {

using hlsl::Code;
using hlsl::Expr;
using hlsl::ExprKind;
using hlsl::ScalarKind;
using hlsl::Shape;
using hlsl::Type;
using hlsl::TypeKind;

// Every numeric component of a value of type t, in logical order, with its
// place in registers of class `cls` starting at `base`.
void LeavesOf(const Type& t, char cls, u32 base, std::vector<Leaf>* out) {
  // The cap is tested per value, not per component, so a list can end slightly above 65536. Past
  // it, later values add nothing and no error is raised here.
  if (out->size() > 65536) return;
  // Elements follow one another at a fixed step: the element's register count in class 'c', one
  // register in the other classes. A bool array of 3 in class 'b' at base 4 gives registers 4, 5
  // and 6.
  if (t.IsArray()) {
    const Type e = t.Element();
    const u32 step = cls == 'c' ? hlsl::RegisterCount(e) : 1;
    for (u32 k = 0; k < t.arraySize && out->size() <= 65536; ++k) LeavesOf(e, cls, base + k * step, out);
    return;
  }
  // Members are laid out in class 'c' whatever class the caller passed.
  if (t.kind == TypeKind::Struct) {
    u32 reg = base;
    if (t.structDecl != nullptr) {
      for (const hlsl::StructField& f : t.structDecl->fields) {
        if (f.type.Element().kind == TypeKind::Numeric || f.type.Element().kind == TypeKind::Struct)
          LeavesOf(f.type, 'c', reg, out);
        // The register advances for skipped members too, so the members after them keep the places
        // that RegisterCount gives them.
        reg += hlsl::RegisterCount(f.type);
      }
    }
    return;
  }
  if (t.kind != TypeKind::Numeric) return;
  const u8 scalar = static_cast<u8>(t.scalar);
  // A value in class 'b' gives a single leaf at component 0, without looking at its rows or
  // columns.
  if (cls == 'b') {
    out->push_back({base, 0, scalar});
    return;
  }
  for (u32 r = 0; r < t.rows; ++r) {
    for (u32 c = 0; c < t.cols; ++c) {
      // Leaves come out row by row for both layouts; the layout changes just their place. Row 1,
      // column 2 goes to register base + 2, component 1 when column-major, and to base + 1,
      // component 2 when row-major. Values can therefore be paired with leaves by index without
      // knowing the layout.
      if (t.shape == Shape::Matrix)
        out->push_back(t.rowMajor ? Leaf{base + r, static_cast<u8>(c), scalar}
                                  : Leaf{base + c, static_cast<u8>(r), scalar});
      else
        out->push_back({base, static_cast<u8>(c), scalar});
    }
  }
}

// An array is classed by its element. Scalar bools get 'b', while bool vectors, ints, floats and
// structs share 'c'. Textures and strings also fall through to 'c', but AddParameter collects no
// leaves for them.
char RegisterClassOf(const Type& t) {
  const Type e = t.Element();
  if (e.kind == TypeKind::Sampler) return 's';
  if (e.IsScalar() && e.scalar == ScalarKind::Bool) return 'b';
  return 'c';
}

// Rows and Columns describe one element, while Bytes covers the whole array because leafCount
// does: a float4x4 array of 2 has 32 leaves, so 4 rows, 4 columns and 128 bytes. Objects keep the
// 1 by 1, 4-byte defaults. Name and Semantic are left for FixNames.
ParameterDesc DescOf(const Type& t, u32 leafCount) {
  ParameterDesc d{};
  d.Elements = t.arraySize;
  const Type e = t.Element();
  d.Rows = 1;
  d.Columns = 1;
  d.Bytes = 4;
  switch (e.kind) {
    case TypeKind::Numeric:
      d.Class = e.shape == Shape::Scalar   ? ParameterClass::Scalar
                : e.shape == Shape::Vector ? ParameterClass::Vector
                : e.rowMajor               ? ParameterClass::MatrixRows
                                           : ParameterClass::MatrixColumns;
      // Scalar kinds other than Bool and Int are reported as Float.
      d.Type = e.scalar == ScalarKind::Bool  ? ParameterType::Bool
               : e.scalar == ScalarKind::Int ? ParameterType::Int
                                             : ParameterType::Float;
      d.Rows = e.rows;
      d.Columns = e.cols;
      d.Bytes = leafCount * 4;
      break;
    case TypeKind::Struct:
      d.Class = ParameterClass::Struct;
      d.Type = ParameterType::Void;
      // Counts direct members, including those that have no leaves; members of nested structs are
      // not added.
      d.StructMembers = e.structDecl != nullptr ? static_cast<u32>(e.structDecl->fields.size()) : 0;
      d.Bytes = leafCount * 4;
      break;
    case TypeKind::Sampler:
      d.Class = ParameterClass::Object;
      d.Type = e.sampler == hlsl::SamplerDim::Tex2D   ? ParameterType::Sampler2D
               : e.sampler == hlsl::SamplerDim::Tex3D ? ParameterType::Sampler3D
               : e.sampler == hlsl::SamplerDim::Cube  ? ParameterType::SamplerCube
                                                      : ParameterType::Sampler;
      break;
    case TypeKind::Texture:
      d.Class = ParameterClass::Object;
      d.Type = ParameterType::Texture;
      break;
    case TypeKind::String:
      d.Class = ParameterClass::Object;
      d.Type = ParameterType::String;
      break;
    default:
      d.Class = ParameterClass::Object;
      d.Type = ParameterType::Void;
      break;
  }
  return d;
}

// Packs a component into the 32-bit form its scalar kind is stored in. For 2.5 that is 1 as Bool,
// 2 as Int (the fraction is dropped) and the float's own bits otherwise.
u32 WordOf(f32 v, u8 scalar) {
  switch (static_cast<ScalarKind>(scalar)) {
    case ScalarKind::Bool: return v != 0.0f ? 1u : 0u;
    case ScalarKind::Int: return static_cast<u32>(static_cast<i32>(v));
    default: return std::bit_cast<u32>(v);
  }
}

// The folded components of an analysed initializer, or false.
bool FoldedComponents(const Expr* e, std::vector<f32>* out) {
  // Components are appended, so after a false return the output may hold a partial list that
  // callers must not use.
  if (e == nullptr) return false;
  if (e->folded) {
    out->insert(out->end(), e->value.v, e->value.v + e->value.count);
    return true;
  }
  // Nested lists are flattened in order: {{1, 2}, 3} gives 1, 2, 3. An empty list succeeds with no
  // components, which is why callers also compare the count.
  if (e->kind == ExprKind::InitList) {
    for (const Expr* element : static_cast<const hlsl::InitListExpr*>(e)->elements)
      if (!FoldedComponents(element, out)) return false;
    return true;
  }
  return false;
}

// Components of an unanalysed literal expression (compile arguments): numbers,
// true/false, negation and constructors of those.
bool LiteralComponents(const Expr* e, std::vector<f32>* out) {
  // The expression must not be null. As in FoldedComponents, a false return may leave partial
  // output behind.
  switch (e->kind) {
    case ExprKind::Literal: {
      const auto* l = static_cast<const hlsl::LiteralExpr*>(e);
      if (l->literal == hlsl::LiteralKind::String) return false;
      out->push_back(l->number);
      return true;
    }
    case ExprKind::Unary: {
      const auto* u = static_cast<const hlsl::UnaryExpr*>(e);
      if (u->op != hlsl::UnaryOp::Negate && u->op != hlsl::UnaryOp::Plus) return false;
      // Remembers where the operand's components begin, so that the negation leaves earlier ones
      // alone. In float3(5, -float2(1, 2)) the start is 1, and the result is 5, -1, -2.
      const size_t at = out->size();
      if (!LiteralComponents(u->operand, out)) return false;
      if (u->op == hlsl::UnaryOp::Negate)
        for (size_t i = at; i < out->size(); ++i) (*out)[i] = -(*out)[i];
      return true;
    }
    // The constructor's type is not compared with its arguments: float3(1, 2) simply yields two
    // components. CompileProgram compares the count with the entry parameter it fills.
    case ExprKind::Constructor:
      for (const Expr* a : static_cast<const hlsl::ConstructorExpr*>(e)->args)
        if (!LiteralComponents(a, out)) return false;
      return true;
    // Unanalysed true and false are still plain names here. They become 1 and 0, and WordOf later
    // converts them to the parameter's scalar kind.
    case ExprKind::Name: {
      const std::string_view n = static_cast<const hlsl::NameExpr*>(e)->name;
      if (n != "true" && n != "false") return false;
      out->push_back(n == "true" ? 1.0f : 0.0f);
      return true;
    }
    default: return false;
  }
}

// Fills the tables of one EffectData from a parsed unit. Entries refer to each other by index, so
// the tables are only appended to; removing or reordering entries would break stored indices.
class Builder {
 public:
  Builder(hlsl::FrontEnd& front, EffectData& out) : front_(front), unit_(front.Unit()), d_(front.Diags()), out_(out) {}

  // The order matters. Samplers are linked once all parameters exist, so a sampler may name a
  // texture declared after it, and passes come next because they read those links. Errors collect
  // in the diagnostics and are tested after the techniques, so one run can report several.
  bool Run() {
    out_.functions = static_cast<u32>(unit_.functions.size());
    for (hlsl::VarDecl* v : unit_.globals) AddParameter(v);
    LinkSamplers();
    for (hlsl::TechniqueDecl* t : unit_.techniques) AddTechnique(*t);
    if (d_.HasErrors()) return false;
    FixNames();
    return true;
  }

 private:
  // The match is exact in case, and the first one wins. Returns -1 if there is none, which
  // includes globals that AddParameter skipped.
  i32 ParameterByName(std::string_view name) const {
    for (size_t i = 0; i < out_.parameters.size(); ++i)
      if (out_.parameters[i].name == name) return static_cast<i32>(i);
    return -1;
  }

  // Appends to the table shared by parameters, techniques and passes, and returns the indices of
  // the new entries. An annotation with a bad value is reported and left out, so the result can be
  // shorter than the list.
  std::vector<u32> Annotations(const std::vector<hlsl::Annotation>& list) {
    std::vector<u32> indices;
    for (const hlsl::Annotation& a : list) {
      AnnotationInfo info;
      info.name = std::string(a.name);
      std::vector<Leaf> leaves;
      // The register places are not used for annotations; the leaves give the component count and
      // the scalar kind of each word.
      LeavesOf(a.type, 'c', 0, &leaves);
      info.desc = DescOf(a.type, static_cast<u32>(leaves.size()));
      info.desc.Flags = ParameterFlag::Annotation;
      if (a.type.kind == TypeKind::String) {
        if (a.value != nullptr && a.value->kind == ExprKind::Literal)
          info.text = std::string(static_cast<const hlsl::LiteralExpr*>(a.value)->text);
      } else if (a.type.kind == TypeKind::Numeric) {
        std::vector<f32> values;
        // The counts must agree exactly, since words are made by pairing values[i] with leaves[i].
        if (!FoldedComponents(a.value, &values) || values.size() != leaves.size()) {
          d_.Error(Code::CannotConvert, a.where, "annotation '" + info.name + "' needs a constant value");
          continue;
        }
        for (size_t i = 0; i < leaves.size(); ++i) info.words.push_back(WordOf(values[i], leaves[i].scalar));
      }
      indices.push_back(static_cast<u32>(out_.annotations.size()));
      out_.annotations.push_back(std::move(info));
    }
    return indices;
  }

  void AddParameter(hlsl::VarDecl* v) {
    // Globals that are not uniform, or whose type is an error, get no parameter, so lookups by
    // their name return -1.
    if (!v->IsUniform() || v->type.IsError()) return;
    ParameterInfo p;
    p.name = std::string(v->name);
    p.where = v->where;
    if (v->semantic.present) p.semantic = std::string(v->semantic.text);
    p.type = v->type;
    const char cls = RegisterClassOf(v->type);
    if (v->type.Element().kind == TypeKind::Numeric || v->type.Element().kind == TypeKind::Struct)
      LeavesOf(v->type, cls, 0, &p.leaves);
    p.desc = DescOf(v->type, static_cast<u32>(p.leaves.size()));
    if (v->storage & hlsl::kStorageShared) p.desc.Flags |= ParameterFlag::Shared;
    p.annotations = Annotations(v->annotations);
    p.desc.Annotations = static_cast<u32>(p.annotations.size());
    // words[i] holds the component placed by leaves[i]. Everything starts at zero, which is the
    // value a numeric parameter keeps when it has no initializer.
    p.value = std::make_shared<Value>();
    p.value->words.assign(p.leaves.size(), 0);
    if (v->init != nullptr && v->type.kind == TypeKind::String && v->init->kind == ExprKind::Literal) {
      p.value->text = std::string(static_cast<const hlsl::LiteralExpr*>(v->init)->text);
    } else if (v->init != nullptr && !p.leaves.empty()) {
      std::vector<f32> values;
      // A bad default is reported, but the parameter is still added below, so later references to
      // its name resolve and cause no follow-on errors.
      if (FoldedComponents(v->init, &values) && values.size() == p.leaves.size()) {
        for (size_t i = 0; i < values.size(); ++i) p.value->words[i] = WordOf(values[i], p.leaves[i].scalar);
      } else {
        d_.Error(Code::CannotConvert, v->where, "the default of '" + p.name + "' is not a constant");
      }
    }
    // The key is the index this parameter is about to receive, so it must be taken before the
    // push_back.
    if (v->samplerState) sampler_[out_.parameters.size()] = v;
    out_.parameters.push_back(std::move(p));
  }

  // Resolves the state blocks noted by AddParameter. The map is ordered by index, so samplers are
  // handled in parameter order.
  void LinkSamplers() {
    for (const auto& [index, v] : sampler_) {
      ParameterInfo& p = out_.parameters[index];
      for (const hlsl::StateAssignment& s : v->states) {
        if (EqualNoCase(s.name, "Texture")) {
          // State names ignore case, but the texture's name must match exactly. Anything other
          // than a reference becomes -1 and gets the same error as an unknown name. If Texture is
          // assigned twice, the later one wins.
          const i32 t = s.kind == hlsl::StateAssignment::Kind::Reference ? ParameterByName(s.reference) : -1;
          if (t < 0 || out_.parameters[static_cast<size_t>(t)].type.kind != TypeKind::Texture) {
            d_.Error(Code::Undeclared, s.where, "the Texture state of '" + p.name + "' must name a texture parameter");
            continue;
          }
          p.textureParameter = t;
          continue;
        }
        const StateName* state = FindSamplerState(s.name);
        // An assignment that carries an index is rejected along with unknown names.
        if (state == nullptr || s.index >= 0) {
          d_.Error(Code::Undeclared, s.where, "unknown sampler state '" + std::string(s.name) + "'");
          continue;
        }
        u32 value = 0;
        if (StateValueOf(*state, s, d_, &value)) p.samplerStates.push_back({static_cast<SS>(state->id), value});
      }
    }
  }

  void AddTechnique(const hlsl::TechniqueDecl& t) {
    TechniqueInfo info;
    info.name = std::string(t.name);
    info.annotations = Annotations(t.annotations);
    for (const hlsl::PassDecl* p : t.passes) info.passes.push_back(BuildPass(*p));
    out_.techniques.push_back(std::move(info));
  }

  // Collects the states and programs of one pass, plus the parameters they depend on. Assignments
  // that fail are skipped and the rest are still processed, so further errors can be found.
  PassInfo BuildPass(const hlsl::PassDecl& decl) {
    PassInfo pass;
    pass.name = std::string(decl.name);
    pass.annotations = Annotations(decl.annotations);
    std::set<u32> used;
    for (const hlsl::StateAssignment& s : decl.states) {
      const bool vs = EqualNoCase(s.name, "VertexShader");
      if (vs || EqualNoCase(s.name, "PixelShader")) {
        // Stays -1 for NULL. Together with the sets flags this tells a pass that clears a shader
        // (flag true, program -1) from one that does not mention it (flag false).
        i32 program = -1;
        if (s.kind == hlsl::StateAssignment::Kind::Compile) {
          program = CompileProgram(s, vs);
          if (program < 0) continue;
        } else if (s.kind != hlsl::StateAssignment::Kind::Null) {
          d_.Error(Code::Syntax, s.where, std::string(s.name) + " takes 'compile PROFILE Entry()' or NULL");
          continue;
        }
        (vs ? pass.setsVertexShader : pass.setsPixelShader) = true;
        (vs ? pass.vertexProgram : pass.pixelProgram) = program;
        if (program >= 0) {
          // The reference is valid only while out_.programs does not grow, so CompileProgram must
          // not be called before these loops finish.
          const Program& prog = out_.programs[static_cast<size_t>(program)];
          // Uploads with parameter -1 carry compile arguments and depend on no parameter.
          for (const Upload& u : prog.uploads)
            if (u.parameter >= 0) used.insert(static_cast<u32>(u.parameter));
          for (const SamplerUse& su : prog.samplers) {
            used.insert(su.parameter);
            // The sampler's texture counts as a dependency of the pass too; the link was set by
            // LinkSamplers.
            const i32 texture = out_.parameters[su.parameter].textureParameter;
            if (texture >= 0) used.insert(static_cast<u32>(texture));
          }
        }
        continue;
      }
      const StateName* state = FindRenderState(s.name);
      if (state == nullptr || s.index >= 0) {
        d_.Error(Code::Undeclared, s.where, "unknown state '" + std::string(s.name) + "'");
        continue;
      }
      // Starts as a constant: value 0 and parameter -1. A reference below sets the parameter index
      // and leaves the value at 0.
      PassState ps{static_cast<RS>(state->id), 0, -1, state->kind == StateValue::Float};
      if (s.kind == hlsl::StateAssignment::Kind::Reference) {
        const i32 p = ParameterByName(s.reference);
        if (p < 0 || !out_.parameters[static_cast<size_t>(p)].type.IsScalar()) {
          d_.Error(Code::Undeclared, s.where, "state '" + std::string(state->name) + "' must name a scalar parameter");
          continue;
        }
        ps.parameter = p;
        used.insert(static_cast<u32>(p));
      } else if (!StateValueOf(*state, s, d_, &ps.value)) {
        continue;
      }
      pass.states.push_back(ps);
    }
    // The set makes the list ascending and free of duplicates: uses of 5, 2, 5 give 2, 5.
    pass.used.assign(used.begin(), used.end());
    return pass;
  }

  // Returns an index into out_.programs, or -1 on failure. BuildPass adds no message for -1, so
  // the error has to be reported here or in the functions called.
  i32 CompileProgram(const hlsl::StateAssignment& s, bool vertex) {
    // Arguments enter the key as the decimal form of their float bits, with ',' after each
    // component and ';' after each argument. Entry Main with argument 1 ends in
    // "Main(1065353216,;". The ';' keeps float2(1, 1) apart from two arguments of 1.
    std::string key = std::string(s.profile) + " " + std::string(s.entry) + "(";
    std::vector<std::vector<f32>> args;
    for (const Expr* a : s.parts) {
      std::vector<f32> values;
      if (!LiteralComponents(a, &values)) {
        d_.Error(Code::CannotConvert, a->where, "compile arguments must be literal values");
        return -1;
      }
      for (f32 f : values) key += std::to_string(std::bit_cast<u32>(f)) + ",";
      key += ";";
      args.push_back(std::move(values));
    }
    if (const auto found = compiled_.find(key); found != compiled_.end()) return found->second;
    hlsl::Stage stage;
    if (hlsl::ProfileStage(s.profile, &stage) && (stage == hlsl::Stage::Vertex) != vertex) {
      d_.Error(
          Code::BadProfile, s.where,
          "profile '" + std::string(s.profile) + "' does not compile a " + (vertex ? "vertex" : "pixel") + " shader");
      return -1;
    }
    const hlsl::EntryInfo* info = front_.AnalyzeEntry(s.entry, s.profile);
    if (info == nullptr) return -1;
    // The loops below pair args[k] with uniformParams[k], so the counts must be equal before any
    // indexing.
    if (info->uniformParams.size() != args.size()) {
      d_.Error(Code::NoOverload, s.entryWhere,
               "'" + std::string(s.entry) + "' has " + std::to_string(info->uniformParams.size()) +
                   " uniform parameters; the compile gives " + std::to_string(args.size()) + " arguments");
      return -1;
    }
    hlsl::GeneratedCode code;
    if (!hlsl::GenerateCode(*info, d_, &code)) return -1;
    Program program;
    program.vertex = vertex;
    program.tokens = std::move(code.tokens);
    // Each register range is matched by name, first against the globals and then, for classes
    // other than 's', against the entry's uniform parameters. Ranges that match nothing are
    // dropped.
    for (const hlsl::RegisterUse& r : code.registers) {
      const hlsl::VarDecl* global = nullptr;
      for (const hlsl::VarDecl* u : info->uniforms)
        if (u->name == r.name) global = u;
      if (r.registerClass == 's') {
        const i32 p = global != nullptr ? ParameterByName(global->name) : -1;
        if (p < 0) continue;
        // A range of several samplers gives one entry per register, all naming the same parameter.
        // Vertex stages are shifted by kVertexSampler0, so both shader kinds share one numbering.
        for (u32 k = 0; k < r.count; ++k)
          program.samplers.push_back({vertex ? kVertexSampler0 + r.first + k : r.first + k, static_cast<u32>(p)});
        continue;
      }
      Upload up;
      up.registerClass = r.registerClass;
      up.first = r.first;
      if (global != nullptr) {
        up.parameter = ParameterByName(global->name);
        if (up.parameter < 0) continue;
        // Leaves are placed from 0, relative to up.first, in the register class the generated code
        // uses for the range.
        LeavesOf(global->type, r.registerClass, 0, &up.leaves);
      } else {
        size_t k = 0;
        while (k < info->uniformParams.size() && info->uniformParams[k]->name != r.name) ++k;
        if (k == info->uniformParams.size()) continue;
        const hlsl::VarDecl* param = info->uniformParams[k];
        up.parameter = -1;
        LeavesOf(param->type, r.registerClass, 0, &up.leaves);
        // Components are not repeated or padded: float2(1, 2) for a float3 parameter is an error,
        // 2 against 3. Parameters without a register range do not reach this test.
        if (args[k].size() != up.leaves.size()) {
          d_.Error(Code::CannotConvert, s.entryWhere,
                   "compile argument " + std::to_string(k + 1) + " of '" + std::string(s.entry) + "' has " +
                       std::to_string(args[k].size()) + " components, '" + std::string(param->name) + "' takes " +
                       std::to_string(up.leaves.size()));
          return -1;
        }
        for (size_t i = 0; i < up.leaves.size(); ++i) up.words.push_back(WordOf(args[k][i], up.leaves[i].scalar));
      }
      program.uploads.push_back(std::move(up));
    }
    std::sort(program.samplers.begin(), program.samplers.end(),
              [](const SamplerUse& a, const SamplerUse& b) { return a.stage < b.stage; });
    // The index is taken before the push. The cache entry is written last, so failed compiles are
    // not remembered.
    const i32 index = static_cast<i32>(out_.programs.size());
    out_.programs.push_back(std::move(program));
    compiled_[key] = index;
    return index;
  }

  // Names in the descriptions point into the finished tables.
  void FixNames() {
    // These pointers refer to strings inside the table entries, so this must run after the last
    // append. Copying the tables later would leave the copies pointing at the originals. A missing
    // semantic becomes null, not an empty string.
    for (ParameterInfo& p : out_.parameters) {
      p.desc.Name = p.name.c_str();
      p.desc.Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    }
    for (AnnotationInfo& a : out_.annotations) {
      a.desc.Name = a.name.c_str();
      a.desc.Semantic = nullptr;
    }
  }

  hlsl::FrontEnd& front_;
  hlsl::TranslationUnit& unit_;
  hlsl::Diagnostics& d_;
  EffectData& out_;
  // Parameters with a sampler state block, keyed by index in out_.parameters; the declarations
  // belong to the unit.
  std::map<size_t, hlsl::VarDecl*> sampler_;
  // Maps the key built in CompileProgram to an index in out_.programs.
  std::map<std::string, i32> compiled_;
};

}  // namespace

// On success messages is left untouched. If building fails after a good parse, out may be partly
// filled and its description names are not set, so callers should discard it.
bool BuildEffect(std::string_view text, const Macro* macros, Include* include, u32 flags, EffectData* out,
                 std::string* messages) {
  hlsl::FrontEnd front;
  bool ok = front.Parse(text, macros, include, flags);
  if (ok) {
    Builder builder(front, *out);
    ok = builder.Run();
  }
  if (!ok) {
    // Only the errors: warnings never fail a creation.
    std::string errors;
    // If the failure left no error in the diagnostics, a generic line is used, so a failed
    // creation still returns some text.
    for (const hlsl::Diagnostic& d : front.Diags().All())
      if (d.severity == hlsl::Severity::Error)
        errors += hlsl::Diagnostics::Line(d, front.Diags().FileName(d.where.file));
    *messages = errors.empty() ? "\\memory(1,1): error X3000: the effect could not be created\n" : errors;
  }
  return ok;
}

}  // namespace gfx::x::detail
