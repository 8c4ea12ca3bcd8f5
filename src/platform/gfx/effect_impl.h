// Inside of effects: what creation builds from the effect text (parameters
// with their register layouts, annotations, techniques and passes with their
// states and programs) and the values that parameters and pools hold.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfxx.h"
#include "platform/gfx/hlsl/ast.h"
#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/parser.h"

namespace gfx::x::detail {

using hlsl::EqualNoCase;

// One value: 4-byte words in logical row-major order (f32 bits for floats,
// i32 for ints and bools), or a texture, or a string. Every change counts up
// `version`; effects compare it with the version they last sent.
class Value {
 public:
  Value() = default;
  ~Value() { SetTexture(nullptr); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  std::vector<u32> words;
  std::string text;
  u64 version = 1;

  BaseTexture* Texture() const { return mpo_Texture; }
  void SetTexture(BaseTexture* texture) {
    if (texture != nullptr) texture->AddRef();
    if (mpo_Texture != nullptr) mpo_Texture->Release();
    mpo_Texture = texture;
  }

 private:
  BaseTexture* mpo_Texture = nullptr;
};

// Where one logical component of a value goes in a register file.
struct Leaf {
  u32 reg;       // register offset from the value's first register
  u8 component;  // 0-3
  u8 scalar;     // hlsl::ScalarKind
};

struct ParameterInfo {
  std::string name;
  hlsl::Location where;
  std::string semantic;  // empty: none
  ParameterDesc desc{};
  hlsl::Type type;
  std::vector<Leaf> leaves;  // numeric values: every component in logical order
  std::vector<u32> annotations;
  // Samplers: the states of their sampler_state block, and the texture
  // parameter its Texture state names (-1: none).
  std::vector<std::pair<SS, u32>> samplerStates;
  i32 textureParameter = -1;
  std::shared_ptr<Value> value;
};

struct AnnotationInfo {
  std::string name;
  ParameterDesc desc{};
  std::vector<u32> words;
  std::string text;
};

// One upload of a program: a parameter's value (or a compile argument's
// literal) into registers starting at `first` of class c or b.
struct Upload {
  char registerClass;  // 'c' or 'b'
  u32 first;
  i32 parameter;           // -1: a compile argument
  std::vector<u32> words;  // compile argument: its words
  std::vector<Leaf> leaves;
};

// A sampler a program reads, at its device stage (0-15, 257-260).
struct SamplerUse {
  u32 stage;
  u32 parameter;  // the sampler parameter
};

struct Program {
  bool vertex = false;
  std::vector<u32> tokens;
  Object* shader = nullptr;  // VertexShader or PixelShader on the device
  std::vector<Upload> uploads;
  std::vector<SamplerUse> samplers;
};

struct PassState {
  RS state;
  u32 value;
  i32 parameter = -1;  // the value comes from this parameter at BeginPass
  bool floatState = false;
};

struct PassInfo {
  std::string name;
  std::vector<u32> annotations;
  bool setsVertexShader = false, setsPixelShader = false;
  i32 vertexProgram = -1, pixelProgram = -1;  // -1 with sets*: NULL
  std::vector<PassState> states;
  std::vector<u32> used;  // parameters the pass reads, ascending
};

struct TechniqueInfo {
  std::string name;
  std::vector<u32> annotations;
  std::vector<PassInfo> passes;
};

// Everything creation gives, before device objects exist.
struct EffectData {
  std::vector<ParameterInfo> parameters;
  std::vector<AnnotationInfo> annotations;
  std::vector<TechniqueInfo> techniques;
  std::vector<Program> programs;
  u32 functions = 0;
};

// Compiles effect text into `out`; errors go to the returned text (empty
// when it succeeded; warnings are dropped).
bool BuildEffect(std::string_view text, const Macro* macros, Include* include, u32 flags, EffectData* out,
                 std::string* messages);

// ---- Pass and sampler states (effect_states.cpp) ----

enum class StateValue : u8 {
  Bool,
  UInt,
  Float,
  Color,
  Blend,
  BlendOp,
  Cmp,
  StencilOp,
  Cull,
  Fill,
  Mask,
  Address,
  Filter
};

struct StateName {
  const char* name;
  u32 id;  // RS or SS number
  StateValue kind;
};

// The render state or sampler state of that name (without case), or null.
const StateName* FindRenderState(std::string_view name);
const StateName* FindSamplerState(std::string_view name);

// The value of a state assignment's parts (joined by '|'); false with a
// diagnostic when a part is not a value of that kind.
bool StateValueOf(const StateName& state, const hlsl::StateAssignment& assignment, hlsl::Diagnostics& diags,
                  u32* value);

// ---- The pool ----

class EffectPoolImpl final : public EffectPool {
 public:
  u32 AddRef() override { return ++mu32_Refs; }
  u32 Release() override {
    const u32 left = --mu32_Refs;
    if (left == 0) delete this;
    return left;
  }

  struct Entry {
    ParameterDesc desc;
    std::shared_ptr<Value> value;
  };
  std::map<std::string, Entry> entries;

 private:
  ~EffectPoolImpl() override = default;
  std::atomic<u32> mu32_Refs{1};
};

}  // namespace gfx::x::detail
