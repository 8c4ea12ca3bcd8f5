// The graphics device's compiler interface (namespace gfx::x): shader
// compilation from our shader language into the device's bytecode,
// disassembly, input reflection and the buffers they hand out; effects
// (techniques and passes of device states and shaders, with parameters
// uploaded as shader constants), effect pools and the plane transform.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/hlsl/compile_types.h"

namespace gfx::x {

// A block of bytes handed out by the calls below; Release frees it.
class Buffer : public Object {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual u32 GetBufferSize() = 0;
};

// A buffer of `bytes` zero bytes.
Result CreateBuffer(u32 bytes, Buffer** buffer);

// Compile flags: matrices packed by rows (0x8) or by columns (0x10, the
// default); every other bit (0x8000 optimisation level 3 among them) is
// accepted and ignored, so the output stays one function of the input.
inline constexpr u32 kCompilePackRowMajor = 0x8;
inline constexpr u32 kCompilePackColumnMajor = 0x10;
inline constexpr u32 kCompileOptimizationLevel3 = 0x8000;

// Compiles `entry` of `text` (`length` bytes) for `profile` (vs_3_0, ps_3_0;
// 2_0, 2_a and 2_b compile to the 3_0 model). `macros` ends with {null, null}
// and may be null; `include` may be null (then #include fails). Ok: `code`
// holds the function and `errors` the warnings, if any (else null). Fail:
// `code` is null and `errors` holds the diagnostics, one per line
// ("\memory(LINE,COL): error X####: message"), NUL-terminated.
// `constantTable` must be null. The output is the same for the same input.
Result CompileShader(const char* text, u32 length, const Macro* macros, Include* include, const char* entry,
                     const char* profile, u32 flags, Buffer** code, Buffer** errors, void* constantTable);

// The function as text (see docs/shader-language.md, "Bytecode"), NUL-
// terminated. `colour` and `comments` are ignored.
Result DisassembleShader(const u32* function, bool colour, const char* comments, Buffer** text);

struct Semantic {
  u32 Usage;
  u32 UsageIndex;
};
inline constexpr u32 kMaxSemantics = 64;

// The (usage, index) pairs of the function's input declarations in token
// order (vPos and vFace left out), at most 64. `semantics` may be null; then
// only the count is given.
Result GetShaderInputSemantics(const u32* function, Semantic* semantics, u32* count);

// ---- Effects ----

// Names a parameter, annotation, technique or pass of one effect: 0 is null;
// bits 24-31 give the kind, bits 0-23 the index + 1. A handle of the wrong
// kind or out of range gives InvalidCall or a null result.
using Handle = u32;
inline constexpr Handle kNullHandle = 0;
enum class HandleKind : u32 { Parameter = 1, Annotation = 2, Technique = 3, Pass = 4 };

enum class ParameterClass : u32 { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4, Struct = 5 };
enum class ParameterType : u32 {
  Void = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  String = 4,
  Texture = 5,
  Texture2D = 7,
  Texture3D = 8,
  TextureCube = 9,
  Sampler = 10,
  Sampler2D = 12,
  Sampler3D = 13,
  SamplerCube = 14,
};
namespace ParameterFlag {
inline constexpr u32 Shared = 1, Literal = 2, Annotation = 4;
}

struct EffectDesc {
  const char* Creator;
  u32 Parameters;
  u32 Techniques;
  u32 Functions;
};

// Names and semantics stay valid as long as the effect.
struct ParameterDesc {
  const char* Name;
  const char* Semantic;  // null when none
  ParameterClass Class;
  ParameterType Type;
  u32 Rows;
  u32 Columns;
  u32 Elements;  // array elements, 0 when not an array
  u32 Annotations;
  u32 StructMembers;
  u32 Flags;  // ParameterFlag bits
  u32 Bytes;  // of the value as GetValue gives it (objects: 4)
};

struct TechniqueDesc {
  const char* Name;
  u32 Passes;
  u32 Annotations;
};

struct PassDesc {
  const char* Name;  // "" for a pass without a name
  u32 Annotations;
  const u32* pVertexShaderFunction;  // null when the pass sets none
  const u32* pPixelShaderFunction;
};

// Begin flag: do not record and restore the states the technique changes.
inline constexpr u32 kEffectDoNotSaveState = 1;

// Holds the values of `shared` parameters for every effect created with it.
class EffectPool : public Object {};

// An effect: parameters with values, techniques of passes. Values are set
// and read in logical row-major order (bools and ints 4 bytes each, arrays
// element after element); setting one marks it for upload. On the device,
// BeginPass sets the pass's shaders, its render states in source order, the
// textures and sampler states of the samplers its programs read, then the
// constants its programs read (ascending registers, contiguous runs in one
// call); CommitChanges, inside a pass, sends again only what was set since.
class Effect : public Object {
 public:
  virtual Result GetDesc(EffectDesc* desc) = 0;
  // Parameter and annotation handles.
  virtual Result GetParameterDesc(Handle parameter, ParameterDesc* desc) = 0;
  virtual Result GetTechniqueDesc(Handle technique, TechniqueDesc* desc) = 0;
  virtual Result GetPassDesc(Handle pass, PassDesc* desc) = 0;

  // parent 0: the top-level parameters (structure members and array
  // elements have no handles).
  virtual Handle GetParameter(Handle parent, u32 index) = 0;
  virtual Handle GetParameterByName(Handle parent, const char* name) = 0;
  // The semantic compared without case.
  virtual Handle GetParameterBySemantic(Handle parent, const char* semantic) = 0;
  // Annotations of a parameter, technique or pass.
  virtual Handle GetAnnotation(Handle object, u32 index) = 0;
  virtual Handle GetAnnotationByName(Handle object, const char* name) = 0;
  virtual Handle GetTechnique(u32 index) = 0;
  virtual Handle GetTechniqueByName(const char* name) = 0;
  virtual Handle GetPass(Handle technique, u32 index) = 0;
  virtual Handle GetPassByName(Handle technique, const char* name) = 0;
  // Whether some pass of the technique reads the parameter: as a shader
  // constant, as a sampler, as the texture of a sampler it reads, or in a
  // state.
  virtual bool IsParameterUsed(Handle parameter, Handle technique) = 0;

  // bytes must be the parameter's size. Get* also read annotations.
  virtual Result SetValue(Handle parameter, const void* data, u32 bytes) = 0;
  virtual Result GetValue(Handle parameter, void* data, u32 bytes) = 0;
  // The first component of a numeric parameter, converted.
  virtual Result SetBool(Handle parameter, i32 value) = 0;
  virtual Result GetBool(Handle parameter, i32* value) = 0;
  virtual Result SetInt(Handle parameter, i32 value) = 0;
  virtual Result GetInt(Handle parameter, i32* value) = 0;
  virtual Result SetFloat(Handle parameter, f32 value) = 0;
  virtual Result GetFloat(Handle parameter, f32* value) = 0;
  // Up to 4 (vector) or 16 (matrix, row-major) floats: the parameter's own
  // components, converted; the rest of the value is left.
  virtual Result SetVector(Handle parameter, const f32* vector) = 0;
  virtual Result GetVector(Handle parameter, f32* vector) = 0;
  virtual Result SetMatrix(Handle parameter, const f32* matrix) = 0;
  virtual Result GetMatrix(Handle parameter, f32* matrix) = 0;
  // The text stays valid as long as the effect.
  virtual Result GetString(Handle parameter, const char** text) = 0;
  // The effect keeps a reference to the texture while it holds it.
  virtual Result SetTexture(Handle parameter, BaseTexture* texture) = 0;
  // Adds a reference (null when none is set).
  virtual Result GetTexture(Handle parameter, BaseTexture** texture) = 0;

  // Selects the technique Begin uses (the first one at creation); no
  // device call.
  virtual Result SetTechnique(Handle technique) = 0;
  virtual Handle GetCurrentTechnique() = 0;
  // Gives the pass count; unless kEffectDoNotSaveState, records through the
  // device's getters every state, sampler state, texture and shader any pass
  // of the technique sets, for End to put back.
  virtual Result Begin(u32* passes, u32 flags) = 0;
  virtual Result BeginPass(u32 pass) = 0;
  // Outside a pass it does nothing (values wait for the next BeginPass).
  virtual Result CommitChanges() = 0;
  virtual Result EndPass() = 0;
  virtual Result End() = 0;

  // The effect holds no default-pool objects: these only change its state.
  // A Reset while some effect was not told of the loss is a trace error.
  virtual Result OnLostDevice() = 0;
  virtual Result OnResetDevice() = 0;
  // Add a reference.
  virtual Result GetDevice(Device** device) = 0;
  virtual Result GetPool(EffectPool** pool) = 0;
};

Result CreateEffectPool(EffectPool** pool);

// Creates an effect from effect text (`length` bytes; a trailing NUL is
// allowed). Every pass of every technique is compiled and its shaders are
// created on the device; any error fails the creation (Fail) with the
// compiler's diagnostics in `errors` (when not null). Binary effect data is
// refused. `macros` and `include` as for CompileShader; `flags` as its
// packing flags. With a pool, `shared` parameters take their values from it:
// the first effect that declares one gives its default, later ones must
// declare it with the same class, type, rows, columns and elements.
Result CreateEffect(Device* device, const void* data, u32 length, const Macro* macros, Include* include, u32 flags,
                    EffectPool* pool, Effect** effect, Buffer** errors);

// ---- Plane transform ----

// out = plane (as a row vector) x m, m row-major 4x4. Callers pass the
// inverse transpose of the point transform. out may be plane.
void PlaneTransform(f32 out[4], const f32 plane[4], const f32 m[16]);

}  // namespace gfx::x
