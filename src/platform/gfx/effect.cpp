// The effect runtime: handles and reflection, parameter values, the device
// calls of Begin/BeginPass/CommitChanges/End, pools, and the plane
// transform.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/effect_impl.h"

namespace gfx::x {

namespace detail {
namespace {

using hlsl::ScalarKind;

// Runs compiled effects: it hands out handles for their parts, stores parameter values and turns
// passes into device calls. CreateEffect builds the data, creates the shaders, joins shared
// parameters to a pool and wraps the result in an EffectImpl. Setters raise a value's version, and
// Send compares it with the version last sent, so CommitChanges uploads only what changed. Calls
// run Begin, BeginPass, CommitChanges as needed, EndPass, End; unless told otherwise, Begin saves
// the device state the technique touches and End puts it back.
constexpr u32 kIndexMask = 0x00FFFFFFu;

// The kind sits in the top 8 bits and index + 1 in the low 24, so a handle with zero low bits is
// never valid. Index 4 of a kind numbered 2 becomes 0x02000005.
Handle MakeHandle(HandleKind kind, size_t index) {
  return (static_cast<u32>(kind) << 24) | static_cast<u32>(index + 1);
}

// The index a handle of that kind names, or -1.
i64 IndexOf(Handle h, HandleKind kind, size_t count) {
  // Undoes MakeHandle: low bits of 5 give index 4. A wrong kind, zero low bits or an index past
  // count all end as -1, so callers need only one test.
  if ((h >> 24) != static_cast<u32>(kind) || (h & kIndexMask) == 0) return -1;
  const size_t index = (h & kIndexMask) - 1;
  return index < count ? static_cast<i64>(index) : -1;
}

// Every type other than Bool and Int counts as float, object types included; Numeric keeps those
// away from the conversions.
ScalarKind ScalarOfType(ParameterType t) {
  return t == ParameterType::Bool ? ScalarKind::Bool : t == ParameterType::Int ? ScalarKind::Int : ScalarKind::Float;
}

// Values are stored as raw 32-bit words and the kind says how to read them: an Int word of 3 gives
// 3.0f, and a Float word of 0x3F800000 gives 1.0f.
f32 FloatOf(u32 word, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::Bool: return word != 0 ? 1.0f : 0.0f;
    case ScalarKind::Int: return static_cast<f32>(static_cast<i32>(word));
    default: return std::bit_cast<f32>(word);
  }
}

u32 WordOfFloat(f32 v, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::Bool: return v != 0.0f ? 1u : 0u;
    // The conversion truncates toward zero: 2.9 is stored as 2, and -2.9 as -2, which is the word
    // 0xFFFFFFFE.
    case ScalarKind::Int: return static_cast<u32>(static_cast<i32>(v));
    default: return std::bit_cast<u32>(v);
  }
}

u32 WordOfInt(i32 v, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::Bool: return v != 0 ? 1u : 0u;
    case ScalarKind::Int: return static_cast<u32>(v);
    // An integer written to a float parameter is converted by value before its bits are stored, so
    // 1 becomes 0x3F800000.
    default: return std::bit_cast<u32>(static_cast<f32>(v));
  }
}

i32 IntOf(u32 word, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::Bool: return word != 0 ? 1 : 0;
    case ScalarKind::Int: return static_cast<i32>(word);
    default: return static_cast<i32>(std::bit_cast<f32>(word));
  }
}

// A value a Get*/Set* call works on: a parameter's or an annotation's.
struct Target {
  const ParameterDesc* desc = nullptr;
  // Points at the live storage inside the effect or a shared value, so writing through it changes
  // the parameter directly.
  std::vector<u32>* words = nullptr;
  const std::string* text = nullptr;
  Value* value = nullptr;  // parameters only (annotations cannot be set)
  // Null for annotations, which makes Scalar fall back to the type in the description.
  const std::vector<Leaf>* leaves = nullptr;

  // Guards the accessors that read words[0]: it is true only for a non-object value with at least
  // one word.
  bool Numeric() const {
    return desc != nullptr && desc->Class != ParameterClass::Object && words != nullptr && !words->empty();
  }
  ScalarKind Scalar(size_t i) const {
    // Each word has its own scalar kind, so a struct that mixes ints and floats converts member by
    // member.
    if (leaves != nullptr && i < leaves->size()) return static_cast<ScalarKind>((*leaves)[i].scalar);
    return ScalarOfType(desc->Type);
  }
};

// Starts with one reference, which belongs to the caller of CreateEffect. The destructor is
// private, so an effect ends only through Release. It holds references to its device, its pool and
// its shaders for its whole life.
class EffectImpl final : public Effect {
 public:
  EffectImpl(Device* device, gfx::detail::DeviceImpl* impl, EffectPoolImpl* pool, EffectData&& data)
      : mpo_Device(device), mpo_Impl(impl), mpo_Pool(pool), m_Data(std::move(data)) {
    mpo_Device->AddRef();
    if (mpo_Pool != nullptr) mpo_Pool->AddRef();
    m_Sent.assign(m_Data.parameters.size(), 0);
    // Counts this effect as ready on the device. OnLostDevice or the destructor takes the count
    // back, with mb_Lost ensuring that it happens once.
    mpo_Impl->CountReadyEffect(1);
  }

  u32 AddRef() override { return ++mu32_Refs; }
  u32 Release() override {
    const u32 left = --mu32_Refs;
    if (left == 0) delete this;
    return left;
  }

  // ---- Reflection ----

  Result GetDesc(EffectDesc* desc) override {
    if (desc == nullptr) return InvalidCall;
    desc->Creator = "effect compiler";
    desc->Parameters = static_cast<u32>(m_Data.parameters.size());
    desc->Techniques = static_cast<u32>(m_Data.techniques.size());
    desc->Functions = m_Data.functions;
    return Ok;
  }

  Result GetParameterDesc(Handle h, ParameterDesc* desc) override {
    // TargetOf resolves parameter and annotation handles alike, so both can be described here.
    const Target t = TargetOf(h);
    if (t.desc == nullptr || desc == nullptr) return InvalidCall;
    *desc = *t.desc;
    return Ok;
  }

  Result GetTechniqueDesc(Handle h, TechniqueDesc* desc) override {
    const TechniqueInfo* t = TechniqueOf(h);
    if (t == nullptr || desc == nullptr) return InvalidCall;
    // The name points into the effect's own storage and is valid only as long as the effect lives.
    desc->Name = t->name.c_str();
    desc->Passes = static_cast<u32>(t->passes.size());
    desc->Annotations = static_cast<u32>(t->annotations.size());
    return Ok;
  }

  Result GetPassDesc(Handle h, PassDesc* desc) override {
    const PassInfo* p = PassOf(h);
    if (p == nullptr || desc == nullptr) return InvalidCall;
    desc->Name = p->name.c_str();
    desc->Annotations = static_cast<u32>(p->annotations.size());
    // A negative program index means the pass has no such shader. Otherwise the pointer refers to
    // the token stream kept by the effect.
    desc->pVertexShaderFunction = p->vertexProgram >= 0 ? Function(p->vertexProgram) : nullptr;
    desc->pPixelShaderFunction = p->pixelProgram >= 0 ? Function(p->pixelProgram) : nullptr;
    return Ok;
  }

  Handle GetParameter(Handle parent, u32 index) override {
    // Only top-level parameters have handles, so any parent other than null finds nothing.
    if (parent != kNullHandle || index >= m_Data.parameters.size()) return kNullHandle;
    return MakeHandle(HandleKind::Parameter, index);
  }

  Handle GetParameterByName(Handle parent, const char* name) override {
    if (parent != kNullHandle || name == nullptr) return kNullHandle;
    for (size_t i = 0; i < m_Data.parameters.size(); ++i)
      if (m_Data.parameters[i].name == name) return MakeHandle(HandleKind::Parameter, i);
    return kNullHandle;
  }

  Handle GetParameterBySemantic(Handle parent, const char* semantic) override {
    if (parent != kNullHandle || semantic == nullptr) return kNullHandle;
    // Parameters without a semantic are skipped, and the comparison ignores case, unlike the name
    // lookup above.
    for (size_t i = 0; i < m_Data.parameters.size(); ++i)
      if (!m_Data.parameters[i].semantic.empty() && EqualNoCase(semantic, m_Data.parameters[i].semantic))
        return MakeHandle(HandleKind::Parameter, i);
    return kNullHandle;
  }

  Handle GetAnnotation(Handle object, u32 index) override {
    const std::vector<u32>* list = AnnotationsOf(object);
    if (list == nullptr || index >= list->size()) return kNullHandle;
    // The lists of all objects hold indices into one common annotation array, so the handle
    // carries that array's index and not the position in the list.
    return MakeHandle(HandleKind::Annotation, (*list)[index]);
  }

  Handle GetAnnotationByName(Handle object, const char* name) override {
    const std::vector<u32>* list = AnnotationsOf(object);
    if (list == nullptr || name == nullptr) return kNullHandle;
    for (u32 a : *list)
      if (m_Data.annotations[a].name == name) return MakeHandle(HandleKind::Annotation, a);
    return kNullHandle;
  }

  Handle GetTechnique(u32 index) override {
    return index < m_Data.techniques.size() ? MakeHandle(HandleKind::Technique, index) : kNullHandle;
  }

  Handle GetTechniqueByName(const char* name) override {
    if (name == nullptr) return kNullHandle;
    for (size_t i = 0; i < m_Data.techniques.size(); ++i)
      if (m_Data.techniques[i].name == name) return MakeHandle(HandleKind::Technique, i);
    return kNullHandle;
  }

  // Pass handles number the passes of all techniques in order.
  Handle GetPass(Handle technique, u32 index) override {
    const i64 t = IndexOf(technique, HandleKind::Technique, m_Data.techniques.size());
    if (t < 0 || index >= m_Data.techniques[static_cast<size_t>(t)].passes.size()) return kNullHandle;
    // With techniques of 2 and 3 passes, pass 1 of the second technique gets index 2 + 1 = 3.
    // PassOf walks the same order to undo this.
    return MakeHandle(HandleKind::Pass, FirstPass(static_cast<size_t>(t)) + index);
  }

  Handle GetPassByName(Handle technique, const char* name) override {
    const i64 t = IndexOf(technique, HandleKind::Technique, m_Data.techniques.size());
    if (t < 0 || name == nullptr) return kNullHandle;
    const std::vector<PassInfo>& passes = m_Data.techniques[static_cast<size_t>(t)].passes;
    for (size_t i = 0; i < passes.size(); ++i)
      if (passes[i].name == name) return MakeHandle(HandleKind::Pass, FirstPass(static_cast<size_t>(t)) + i);
    return kNullHandle;
  }

  bool IsParameterUsed(Handle parameter, Handle technique) override {
    const i64 p = IndexOf(parameter, HandleKind::Parameter, m_Data.parameters.size());
    const TechniqueInfo* t = TechniqueOf(technique);
    if (p < 0 || t == nullptr) return false;
    for (const PassInfo& pass : t->passes)
      if (std::binary_search(pass.used.begin(), pass.used.end(), static_cast<u32>(p))) return true;
    return false;
  }

  // ---- Values ----

  Result SetValue(Handle h, const void* data, u32 bytes) override {
    Target t = TargetOf(h);
    // The size must match the parameter exactly; partial writes are refused. Annotations fail here
    // because their value pointer is null.
    if (t.value == nullptr || !t.Numeric() || data == nullptr || bytes != t.desc->Bytes) return InvalidCall;
    std::memcpy(t.words->data(), data, bytes);
    // The copy above converts nothing, so bool words are reduced to 0 or 1 here to match what the
    // typed setters store.
    if (t.leaves != nullptr)
      for (size_t i = 0; i < t.leaves->size(); ++i)
        if (t.Scalar(i) == ScalarKind::Bool) (*t.words)[i] = (*t.words)[i] != 0 ? 1u : 0u;
    return Changed(t);
  }

  Result GetValue(Handle h, void* data, u32 bytes) override {
    const Target t = TargetOf(h);
    if (!t.Numeric() || data == nullptr || bytes != t.desc->Bytes) return InvalidCall;
    std::memcpy(data, t.words->data(), bytes);
    return Ok;
  }

  // WordFor yields 0 for a handle it cannot use, but that 0 is never stored, because SetFirst
  // checks the handle again and refuses.
  Result SetBool(Handle h, i32 value) override { return SetFirst(h, WordFor(h, value != 0 ? 1 : 0)); }
  Result SetInt(Handle h, i32 value) override { return SetFirst(h, WordFor(h, value)); }
  Result SetFloat(Handle h, f32 value) override {
    const Target t = TargetOf(h);
    if (!t.Numeric()) return InvalidCall;
    return SetFirst(h, WordOfFloat(value, t.Scalar(0)));
  }

  // Tests the value as a float, so a float parameter of 0.5 reads as 1; going through IntOf would
  // truncate it to 0.
  Result GetBool(Handle h, i32* value) override {
    const Target t = TargetOf(h);
    if (!t.Numeric() || value == nullptr) return InvalidCall;
    *value = FloatOf((*t.words)[0], t.Scalar(0)) != 0.0f ? 1 : 0;
    return Ok;
  }
  Result GetInt(Handle h, i32* value) override {
    const Target t = TargetOf(h);
    if (!t.Numeric() || value == nullptr) return InvalidCall;
    *value = IntOf((*t.words)[0], t.Scalar(0));
    return Ok;
  }
  Result GetFloat(Handle h, f32* value) override {
    const Target t = TargetOf(h);
    if (!t.Numeric() || value == nullptr) return InvalidCall;
    *value = FloatOf((*t.words)[0], t.Scalar(0));
    return Ok;
  }

  Result SetVector(Handle h, const f32* vector) override {
    Target t = TargetOf(h);
    // The comparison relies on the enumeration order of ParameterClass, where the classes up to
    // Vector are those this call accepts.
    if (t.value == nullptr || !t.Numeric() || vector == nullptr || t.desc->Class > ParameterClass::Vector)
      return InvalidCall;
    // Only as many components as the parameter has are taken: a three-column vector uses vector[0]
    // to vector[2] and ignores the fourth.
    const size_t n = std::min<size_t>(4, std::min<size_t>(t.desc->Columns, t.words->size()));
    for (size_t i = 0; i < n; ++i) (*t.words)[i] = WordOfFloat(vector[i], t.Scalar(i));
    return Changed(t);
  }
  Result GetVector(Handle h, f32* vector) override {
    const Target t = TargetOf(h);
    if (!t.Numeric() || vector == nullptr || t.desc->Class > ParameterClass::Vector) return InvalidCall;
    const size_t n = std::min<size_t>(4, std::min<size_t>(t.desc->Columns, t.words->size()));
    // Components the parameter lacks are returned as 0, so all four floats are always written on
    // success.
    for (size_t i = 0; i < 4; ++i) vector[i] = i < n ? FloatOf((*t.words)[i], t.Scalar(i)) : 0.0f;
    return Ok;
  }
  Result SetMatrix(Handle h, const f32* matrix) override {
    Target t = TargetOf(h);
    if (t.value == nullptr || !IsMatrix(t) || matrix == nullptr) return InvalidCall;
    for (u32 r = 0; r < t.desc->Rows; ++r)
      for (u32 c = 0; c < t.desc->Columns; ++c) {
        // The caller's matrix has a fixed stride of 4, while the stored words are packed by the
        // column count. In a 3 by 3 parameter, row 1 column 2 is word 5 and comes from matrix[6].
        const size_t i = r * t.desc->Columns + c;
        (*t.words)[i] = WordOfFloat(matrix[r * 4 + c], t.Scalar(i));
      }
    return Changed(t);
  }
  Result GetMatrix(Handle h, f32* matrix) override {
    const Target t = TargetOf(h);
    if (!IsMatrix(t) || matrix == nullptr) return InvalidCall;
    // Clears all 16 cells first, so that those outside a smaller matrix read as 0.
    for (u32 k = 0; k < 16; ++k) matrix[k] = 0.0f;
    for (u32 r = 0; r < t.desc->Rows; ++r)
      for (u32 c = 0; c < t.desc->Columns; ++c) {
        const size_t i = r * t.desc->Columns + c;
        matrix[r * 4 + c] = FloatOf((*t.words)[i], t.Scalar(i));
      }
    return Ok;
  }

  Result GetString(Handle h, const char** text) override {
    const Target t = TargetOf(h);
    if (t.desc == nullptr || t.desc->Type != ParameterType::String || text == nullptr) return InvalidCall;
    *text = t.text->c_str();
    return Ok;
  }

  Result SetTexture(Handle h, BaseTexture* texture) override {
    const i64 p = IndexOf(h, HandleKind::Parameter, m_Data.parameters.size());
    if (p < 0 || m_Data.parameters[static_cast<size_t>(p)].desc.Type != ParameterType::Texture) return InvalidCall;
    Value& v = *m_Data.parameters[static_cast<size_t>(p)].value;
    v.SetTexture(texture);
    // Texture changes raise the version just as numeric ones do, so the next CommitChanges in a
    // pass that samples it rebinds the texture.
    ++v.version;
    return Ok;
  }

  Result GetTexture(Handle h, BaseTexture** texture) override {
    const i64 p = IndexOf(h, HandleKind::Parameter, m_Data.parameters.size());
    if (p < 0 || texture == nullptr || m_Data.parameters[static_cast<size_t>(p)].desc.Type != ParameterType::Texture)
      return InvalidCall;
    *texture = m_Data.parameters[static_cast<size_t>(p)].value->Texture();
    // The caller owns this reference and must release it.
    if (*texture != nullptr) (*texture)->AddRef();
    return Ok;
  }

  // ---- Techniques and passes on the device ----

  Result SetTechnique(Handle technique) override {
    const i64 t = IndexOf(technique, HandleKind::Technique, m_Data.techniques.size());
    // The technique is fixed between Begin and End, because CurrentPass looks passes up through it
    // and the saved states were collected for it.
    if (t < 0 || mb_Begun) return InvalidCall;
    mu32_Technique = static_cast<u32>(t);
    return Ok;
  }

  Handle GetCurrentTechnique() override {
    return m_Data.techniques.empty() ? kNullHandle : MakeHandle(HandleKind::Technique, mu32_Technique);
  }

  Result Begin(u32* passes, u32 flags) override {
    if (mb_Begun || m_Data.techniques.empty()) return InvalidCall;
    const TechniqueInfo& t = m_Data.techniques[mu32_Technique];
    if (passes != nullptr) *passes = static_cast<u32>(t.passes.size());
    mb_Begun = true;
    mb_InPass = false;
    // Remembers whether this Begin saved anything, since End has no flags of its own to consult.
    mb_Saved = (flags & kEffectDoNotSaveState) == 0;
    if (mb_Saved) SaveStates(t);
    return Ok;
  }

  Result BeginPass(u32 index) override {
    // Passes do not nest: the previous one must be closed with EndPass before another can start.
    if (!mb_Begun || mb_InPass || index >= m_Data.techniques[mu32_Technique].passes.size()) return InvalidCall;
    mu32_Pass = index;
    mb_InPass = true;
    const PassInfo& pass = CurrentPass();
    Device& d = *mpo_Device;
    // setsVertexShader separates a pass that sets a null shader, which unbinds the current one,
    // from a pass that does not mention it and leaves the binding as it is.
    if (pass.setsVertexShader)
      d.SetVertexShader(pass.vertexProgram >= 0 ? static_cast<VertexShader*>(ShaderOf(pass.vertexProgram)) : nullptr);
    if (pass.setsPixelShader)
      d.SetPixelShader(pass.pixelProgram >= 0 ? static_cast<PixelShader*>(ShaderOf(pass.pixelProgram)) : nullptr);
    // Sends everything, whatever the recorded versions say, because the device may have been
    // changed by others since the last pass.
    Send(pass, false);
    return Ok;
  }

  Result CommitChanges() override {
    // Outside a pass there is nothing to update, and the call still reports success.
    if (mb_InPass) Send(CurrentPass(), true);
    return Ok;
  }

  Result EndPass() override {
    if (!mb_InPass) return InvalidCall;
    // Leaves the pass's state on the device; restoring waits for End.
    mb_InPass = false;
    return Ok;
  }

  Result End() override {
    if (!mb_Begun) return InvalidCall;
    mb_Begun = false;
    // End also closes a pass that is still open.
    mb_InPass = false;
    if (mb_Saved) RestoreStates();
    mb_Saved = false;
    return Ok;
  }

  Result OnLostDevice() override {
    // The flag makes repeated calls harmless: the ready count drops once per loss, and
    // OnResetDevice raises it again once.
    if (!mb_Lost) {
      mb_Lost = true;
      mpo_Impl->CountReadyEffect(-1);
    }
    return Ok;
  }

  Result OnResetDevice() override {
    if (mb_Lost) {
      mb_Lost = false;
      mpo_Impl->CountReadyEffect(1);
    }
    return Ok;
  }

  Result GetDevice(Device** device) override {
    if (device == nullptr) return InvalidCall;
    mpo_Device->AddRef();
    *device = mpo_Device;
    return Ok;
  }

  Result GetPool(EffectPool** pool) override {
    if (pool == nullptr) return InvalidCall;
    *pool = mpo_Pool;
    // An effect without a pool returns null with success; otherwise the caller gets a reference of
    // its own.
    if (mpo_Pool != nullptr) mpo_Pool->AddRef();
    return Ok;
  }

 private:
  ~EffectImpl() override {
    // An effect released between Begin and End gives up its saved references but does not restore
    // the device state.
    if (mb_Begun && mb_Saved) DropSaved();
    for (Program& p : m_Data.programs)
      if (p.shader != nullptr) p.shader->Release();
    // A lost effect has already been taken off the ready count.
    if (!mb_Lost) mpo_Impl->CountReadyEffect(-1);
    m_Data.parameters.clear();  // textures go before the device
    if (mpo_Pool != nullptr) mpo_Pool->Release();
    // The device goes last, because the shaders, the textures and the ready count released above
    // all still need it.
    mpo_Device->Release();
  }

  // ---- Lookups ----

  Target TargetOf(Handle h) {
    // Starts with all pointers null, so an unknown handle gives a target that fails the callers'
    // checks on desc, value or Numeric.
    Target t;
    if (const i64 p = IndexOf(h, HandleKind::Parameter, m_Data.parameters.size()); p >= 0) {
      ParameterInfo& info = m_Data.parameters[static_cast<size_t>(p)];
      t.desc = &info.desc;
      t.words = &info.value->words;
      t.text = &info.value->text;
      t.value = info.value.get();
      t.leaves = &info.leaves;
    } else if (const i64 a = IndexOf(h, HandleKind::Annotation, m_Data.annotations.size()); a >= 0) {
      // value stays null for an annotation, and that alone makes the setters refuse it while the
      // getters work.
      AnnotationInfo& info = m_Data.annotations[static_cast<size_t>(a)];
      t.desc = &info.desc;
      t.words = &info.words;
      t.text = &info.text;
    }
    return t;
  }

  // Also checks that Rows times Columns words are present, which is what keeps the loops of
  // SetMatrix and GetMatrix within the storage.
  static bool IsMatrix(const Target& t) {
    return t.Numeric() &&
           (t.desc->Class == ParameterClass::MatrixRows || t.desc->Class == ParameterClass::MatrixColumns) &&
           t.words->size() >= static_cast<size_t>(t.desc->Rows) * t.desc->Columns;
  }

  u32 WordFor(Handle h, i32 value) {
    const Target t = TargetOf(h);
    return t.Numeric() ? WordOfInt(value, t.Scalar(0)) : 0;
  }

  Result SetFirst(Handle h, u32 word) {
    Target t = TargetOf(h);
    if (t.value == nullptr || !t.Numeric()) return InvalidCall;
    (*t.words)[0] = word;
    return Changed(t);
  }

  static Result Changed(Target& t) {
    // Needs a non-null value, which callers have already tested. The version belongs to the value
    // and not to the effect, so a change to a pooled parameter shows up in every effect that
    // shares it.
    ++t.value->version;
    return Ok;
  }

  const TechniqueInfo* TechniqueOf(Handle h) const {
    const i64 t = IndexOf(h, HandleKind::Technique, m_Data.techniques.size());
    return t < 0 ? nullptr : &m_Data.techniques[static_cast<size_t>(t)];
  }

  // Sums the pass counts of all earlier techniques, giving the effect-wide number of this
  // technique's pass 0.
  size_t FirstPass(size_t technique) const {
    size_t first = 0;
    for (size_t i = 0; i < technique; ++i) first += m_Data.techniques[i].passes.size();
    return first;
  }

  const PassInfo* PassOf(Handle h) const {
    if ((h >> 24) != static_cast<u32>(HandleKind::Pass) || (h & kIndexMask) == 0) return nullptr;
    size_t index = (h & kIndexMask) - 1;
    for (const TechniqueInfo& t : m_Data.techniques) {
      if (index < t.passes.size()) return &t.passes[index];
      // Steps over a whole technique: with 2 and 3 passes, index 3 becomes 1 in the second
      // technique. Running out of techniques means the handle is invalid.
      index -= t.passes.size();
    }
    return nullptr;
  }

  const std::vector<u32>* AnnotationsOf(Handle h) const {
    // A handle carries one kind, so at most one of these lookups can succeed and their order does
    // not matter.
    if (const i64 p = IndexOf(h, HandleKind::Parameter, m_Data.parameters.size()); p >= 0)
      return &m_Data.parameters[static_cast<size_t>(p)].annotations;
    if (const TechniqueInfo* t = TechniqueOf(h)) return &t->annotations;
    if (const PassInfo* p = PassOf(h)) return &p->annotations;
    return nullptr;
  }

  // Needs a non-negative program index here and in ShaderOf; callers test for that first.
  const u32* Function(i32 program) const { return m_Data.programs[static_cast<size_t>(program)].tokens.data(); }
  Object* ShaderOf(i32 program) const { return m_Data.programs[static_cast<size_t>(program)].shader; }
  const PassInfo& CurrentPass() const { return m_Data.techniques[mu32_Technique].passes[mu32_Pass]; }

  // Each effect keeps its own list of sent versions, so one effect sending a shared value does not
  // hide the change from another.
  bool Dirty(u32 parameter) const { return m_Sent[parameter] != m_Data.parameters[parameter].value->version; }

  // The samplers of a pass's programs by ascending stage.
  std::vector<SamplerUse> SamplersOf(const PassInfo& pass) const {
    std::vector<SamplerUse> all;
    for (const i32 program : {pass.vertexProgram, pass.pixelProgram}) {
      if (program < 0) continue;
      const std::vector<SamplerUse>& s = m_Data.programs[static_cast<size_t>(program)].samplers;
      all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end(), [](const SamplerUse& a, const SamplerUse& b) { return a.stage < b.stage; });
    return all;
  }

  u32 StateValueOf(const PassState& s) const {
    // A state without a parameter uses the fixed value stored with the pass.
    if (s.parameter < 0) return s.value;
    const ParameterInfo& p = m_Data.parameters[static_cast<size_t>(s.parameter)];
    const u32 word = p.value->words.empty() ? 0 : p.value->words[0];
    const ScalarKind kind = p.leaves.empty() ? ScalarKind::Float : static_cast<ScalarKind>(p.leaves[0].scalar);
    // Float states want the bits of a float, so an int parameter of 1 becomes 0x3F800000. For
    // other states a float parameter is truncated to an integer, so 2.0 becomes 2.
    if (s.floatState) return std::bit_cast<u32>(FloatOf(word, kind));
    return kind == ScalarKind::Float ? static_cast<u32>(std::bit_cast<f32>(word)) : word;
  }

  // BeginPass (everything) and CommitChanges (only what changed since it
  // was sent): states from parameters, textures with their sampler states,
  // then the constants of the vertex and the pixel program.
  void Send(const PassInfo& pass, bool onlyDirty) {
    Device& d = *mpo_Device;
    // Fixed states go out only with the full send; CommitChanges repeats just those driven by a
    // parameter that changed.
    for (const PassState& s : pass.states)
      if (!onlyDirty || (s.parameter >= 0 && Dirty(static_cast<u32>(s.parameter))))
        d.SetRenderState(s.state, StateValueOf(s));
    for (const SamplerUse& use : SamplersOf(pass)) {
      const ParameterInfo& sampler = m_Data.parameters[use.parameter];
      // A sampler names its texture through a second parameter, so it is that parameter's version
      // that decides whether to bind again.
      const i32 texture = sampler.textureParameter;
      if (texture >= 0 && (!onlyDirty || Dirty(static_cast<u32>(texture))))
        d.SetTexture(use.stage, m_Data.parameters[static_cast<size_t>(texture)].value->Texture());
      // Sampler states come from the effect's data and not from a value that setters change, so
      // one send per BeginPass is enough.
      if (!onlyDirty)
        for (const auto& [state, value] : sampler.samplerStates) d.SetSamplerState(use.stage, state, value);
    }
    for (const i32 program : {pass.vertexProgram, pass.pixelProgram})
      if (program >= 0) SendConstants(m_Data.programs[static_cast<size_t>(program)], onlyDirty);
    // Versions are recorded only after everything is sent. One parameter may feed a state and both
    // programs, and marking it earlier would make the later users skip it.
    for (const u32 p : pass.used) m_Sent[p] = m_Data.parameters[p].value->version;
  }

  void SendConstants(const Program& program, bool onlyDirty) {
    // Register images of what is sent, by register number.
    std::map<u32, std::array<f32, 4>> floats;
    std::map<u32, i32> bools;
    // An upload with a negative parameter carries its own constant words, which never change and
    // so go out only with a full send.
    for (const Upload& u : program.uploads) {
      if (u.parameter >= 0 && onlyDirty && !Dirty(static_cast<u32>(u.parameter))) continue;
      if (u.parameter < 0 && onlyDirty) continue;
      const std::vector<u32>& words =
          u.parameter >= 0 ? m_Data.parameters[static_cast<size_t>(u.parameter)].value->words : u.words;
      // Leaves and words run in parallel, one leaf for each word; the shorter list ends the loop.
      for (size_t i = 0; i < u.leaves.size() && i < words.size(); ++i) {
        const Leaf& leaf = u.leaves[i];
        const ScalarKind kind = static_cast<ScalarKind>(leaf.scalar);
        // Bool registers hold one value each. All other classes go to the float registers, so an
        // int value is converted to float on the way.
        if (u.registerClass == 'b') {
          bools[u.first + leaf.reg] = words[i] != 0 ? 1 : 0;
        } else {
          // try_emplace leaves an existing register untouched, so the components of one register
          // gather from several leaves, and those no leaf writes stay 0.
          auto [it, added] = floats.try_emplace(u.first + leaf.reg, std::array<f32, 4>{0, 0, 0, 0});
          it->second[leaf.component] = FloatOf(words[i], kind);
        }
      }
    }
    Device& d = *mpo_Device;
    // Contiguous runs, one call each.
    for (auto it = floats.begin(); it != floats.end();) {
      const u32 start = it->first;
      std::vector<f32> run;
      u32 next = start;
      // Relies on the map being ordered by register. Registers 4, 5, 6 and 9 become two calls, one
      // with start 4 and count 3 and one with start 9 and count 1; register 7 is not overwritten.
      for (; it != floats.end() && it->first == next; ++it, ++next)
        run.insert(run.end(), it->second.begin(), it->second.end());
      const u32 count = next - start;
      if (program.vertex)
        d.SetVertexShaderConstantF(start, run.data(), count);
      else
        d.SetPixelShaderConstantF(start, run.data(), count);
    }
    // The same grouping for bools, with one value per register instead of four.
    for (auto it = bools.begin(); it != bools.end();) {
      const u32 start = it->first;
      std::vector<i32> run;
      u32 next = start;
      for (; it != bools.end() && it->first == next; ++it, ++next) run.push_back(it->second);
      const u32 count = next - start;
      if (program.vertex)
        d.SetVertexShaderConstantB(start, run.data(), count);
      else
        d.SetPixelShaderConstantB(start, run.data(), count);
    }
  }

  // ---- State saving ----

  void SaveStates(const TechniqueInfo& t) {
    Device& d = *mpo_Device;
    bool vs = false, ps = false;
    // Looks through every pass first, since Begin saves once for the whole technique and does not
    // know which passes will run.
    for (const PassInfo& pass : t.passes) {
      vs = vs || pass.setsVertexShader;
      ps = ps || pass.setsPixelShader;
    }
    if (vs) {
      d.GetVertexShader(&mpo_SavedVS);
      // A separate flag is needed because a null shader is a legitimate saved binding that has to
      // be restored too.
      mb_SavedVS = true;
    }
    if (ps) {
      d.GetPixelShader(&mpo_SavedPS);
      mb_SavedPS = true;
    }
    for (const PassInfo& pass : t.passes) {
      for (const PassState& s : pass.states) {
        // A state set by several passes is saved once, so the list holds one entry for each state.
        if (std::any_of(m_SavedStates.begin(), m_SavedStates.end(), [&](const auto& e) { return e.first == s.state; }))
          continue;
        u32 value = 0;
        d.GetRenderState(s.state, &value);
        m_SavedStates.push_back({s.state, value});
      }
    }
    for (const PassInfo& pass : t.passes) {
      for (const SamplerUse& use : SamplersOf(pass)) {
        const ParameterInfo& sampler = m_Data.parameters[use.parameter];
        // A stage's texture is saved only if a sampler there has a texture parameter, and only
        // once per stage.
        if (sampler.textureParameter >= 0 && std::none_of(m_SavedTextures.begin(), m_SavedTextures.end(),
                                                          [&](const auto& e) { return e.first == use.stage; })) {
          BaseTexture* texture = nullptr;
          // The reference that comes with the texture is held until DropSaved, so the texture
          // survives even if the pass replaces it and its owner lets go.
          d.GetTexture(use.stage, &texture);
          m_SavedTextures.push_back({use.stage, texture});
        }
        for (const auto& entry : sampler.samplerStates) {
          const auto state = entry.first;
          // Entries are unique by stage and state together, as one state may be set on several
          // stages.
          if (std::any_of(m_SavedSamplerStates.begin(), m_SavedSamplerStates.end(),
                          [&](const SavedSampler& e) { return e.stage == use.stage && e.state == state; }))
            continue;
          u32 value = 0;
          d.GetSamplerState(use.stage, state, &value);
          m_SavedSamplerStates.push_back({use.stage, state, value});
        }
      }
    }
  }

  void RestoreStates() {
    Device& d = *mpo_Device;
    if (mb_SavedVS) d.SetVertexShader(mpo_SavedVS);
    if (mb_SavedPS) d.SetPixelShader(mpo_SavedPS);
    for (const auto& [state, value] : m_SavedStates) d.SetRenderState(state, value);
    // Stages that were empty were saved as null and are unbound again here.
    for (const auto& [stage, texture] : m_SavedTextures) d.SetTexture(stage, texture);
    for (const SavedSampler& s : m_SavedSamplerStates) d.SetSamplerState(s.stage, s.state, s.value);
    // References are dropped only after rebinding, when the device's own bindings keep the objects
    // alive.
    DropSaved();
  }

  // Shared by RestoreStates and the destructor. Emptying the lists matters for the next Begin:
  // SaveStates skips whatever is already listed and would otherwise keep old values.
  void DropSaved() {
    if (mpo_SavedVS != nullptr) mpo_SavedVS->Release();
    if (mpo_SavedPS != nullptr) mpo_SavedPS->Release();
    mpo_SavedVS = nullptr;
    mpo_SavedPS = nullptr;
    mb_SavedVS = mb_SavedPS = false;
    for (const auto& [stage, texture] : m_SavedTextures)
      if (texture != nullptr) texture->Release();
    m_SavedTextures.clear();
    m_SavedStates.clear();
    m_SavedSamplerStates.clear();
  }

  struct SavedSampler {
    u32 stage;
    SS state;
    u32 value;
  };

  Device* mpo_Device;
  // The same object as mpo_Device under its implementation type, used for the ready count; only
  // the one reference is held.
  gfx::detail::DeviceImpl* mpo_Impl;
  // Null when the effect was created without a pool.
  EffectPoolImpl* mpo_Pool;
  EffectData m_Data;
  std::vector<u64> m_Sent;  // per parameter: the value version last sent
  std::atomic<u32> mu32_Refs{1};
  // The first technique is current until SetTechnique chooses another.
  u32 mu32_Technique = 0;
  u32 mu32_Pass = 0;
  bool mb_Begun = false, mb_InPass = false, mb_Saved = false, mb_Lost = false;
  bool mb_SavedVS = false, mb_SavedPS = false;
  VertexShader* mpo_SavedVS = nullptr;
  PixelShader* mpo_SavedPS = nullptr;
  std::vector<std::pair<RS, u32>> m_SavedStates;
  std::vector<std::pair<u32, BaseTexture*>> m_SavedTextures;
  std::vector<SavedSampler> m_SavedSamplerStates;
};

Buffer* TextBuffer(const std::string& text) {
  Buffer* b = nullptr;
  // One byte more than the text, for the terminating zero. A failed allocation gives null, so an
  // error may arrive without its message.
  if (CreateBuffer(static_cast<u32>(text.size() + 1), &b) != Ok) return nullptr;
  std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
  return b;
}

// The caller owns the message buffer. With no errors pointer the text is dropped, and the result
// is Fail either way.
Result Refuse(Buffer** errors, const std::string& text) {
  if (errors != nullptr) *errors = TextBuffer(text);
  return Fail;
}

// Compares layout only; names, semantics and flags play no part in whether two declarations can
// share a value.
bool SameShape(const ParameterDesc& a, const ParameterDesc& b) {
  return a.Class == b.Class && a.Type == b.Type && a.Rows == b.Rows && a.Columns == b.Columns &&
         a.Elements == b.Elements;
}

}  // namespace
}  // namespace detail

Result CreateEffectPool(EffectPool** pool) {
  if (pool == nullptr) return InvalidCall;
  *pool = new (std::nothrow) detail::EffectPoolImpl();
  return *pool != nullptr ? Ok : OutOfMemory;
}

Result CreateEffect(Device* device, const void* data, u32 length, const Macro* macros, Include* include, u32 flags,
                    EffectPool* pool, Effect** effect, Buffer** errors) {
  // Both outputs are cleared before any check, so a failed call never leaves an old pointer
  // behind.
  if (effect != nullptr) *effect = nullptr;
  if (errors != nullptr) *errors = nullptr;
  // The cast also serves as validation: a null device, or one of another implementation, gives
  // null and is refused below. A null pool is allowed, but a foreign one is not.
  auto* impl = dynamic_cast<gfx::detail::DeviceImpl*>(device);
  auto* poolImpl = dynamic_cast<detail::EffectPoolImpl*>(pool);
  if (impl == nullptr || effect == nullptr || (data == nullptr && length != 0) ||
      (pool != nullptr && poolImpl == nullptr))
    return InvalidCall;
  const char* text = static_cast<const char*>(data);
  while (length > 0 && text[length - 1] == '\0') --length;
  if (length > 0) {
    u32 magic = 0;
    // Copied bytewise because the caller's data need not be aligned for a u32; with fewer than 4
    // bytes magic stays 0.
    if (length >= 4) std::memcpy(&magic, text, 4);
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // A first byte below 0x20 other than tab, line feed or carriage return cannot start effect
    // source text, so such input is refused before parsing.
    if (magic == 0xFEFF0901u || (first < 0x20 && first != '\t' && first != '\n' && first != '\r'))
      return detail::Refuse(errors, "\\memory(1,1): error X3000: binary effects are not supported\n");
  }
  detail::EffectData built;
  std::string messages;
  if (!detail::BuildEffect(std::string_view(text != nullptr ? text : "", length), macros, include, flags, &built,
                           &messages))
    return detail::Refuse(errors, messages);

  // Shared parameters must agree with the pool before anything is made.
  if (poolImpl != nullptr) {
    for (const detail::ParameterInfo& p : built.parameters) {
      if ((p.desc.Flags & ParameterFlag::Shared) == 0) continue;
      const auto found = poolImpl->entries.find(p.name);
      // A parameter the pool does not know yet is fine; it is added further down.
      if (found != poolImpl->entries.end() && !detail::SameShape(found->second.desc, p.desc)) {
        char where[48];
        std::snprintf(where, sizeof where, "\\memory(%u,%u): error X3003: ", p.where.line, p.where.column);
        return detail::Refuse(errors, std::string(where) + "shared parameter '" + p.name +
                                          "' differs from its declaration in the pool\n");
      }
    }
  }

  for (detail::Program& program : built.programs) {
    Result r = Ok;
    if (program.vertex) {
      VertexShader* shader = nullptr;
      r = device->CreateVertexShader(program.tokens.data(), &shader);
      program.shader = shader;
    } else {
      PixelShader* shader = nullptr;
      r = device->CreatePixelShader(program.tokens.data(), &shader);
      program.shader = shader;
    }
    if (Failed(r)) {
      // The pointer is stored before the result is tested, so this loop releases the shaders made
      // so far and skips programs that have none.
      for (detail::Program& made : built.programs)
        if (made.shader != nullptr) made.shader->Release();
      if (errors != nullptr)
        *errors = detail::TextBuffer("\\memory(1,1): error X3000: a shader could not be created\n");
      return r;
    }
  }

  if (poolImpl != nullptr) {
    // Joins the pool only once all shaders exist, so an effect that fails to build leaves no
    // entries behind.
    for (detail::ParameterInfo& p : built.parameters) {
      if ((p.desc.Flags & ParameterFlag::Shared) == 0) continue;
      // The first effect to declare a name supplies the value, initial contents included. Later
      // effects drop their own and adopt the pool's, which is how a set in one becomes visible in
      // the others.
      auto [it, added] = poolImpl->entries.try_emplace(p.name, detail::EffectPoolImpl::Entry{p.desc, p.value});
      if (!added) p.value = it->second.value;
      // The pool can outlive the effect whose strings these pointers refer to, so its copy of the
      // description keeps none. SameShape does not need them.
      it->second.desc.Name = nullptr;
      it->second.desc.Semantic = nullptr;
    }
  }
  *effect = new (std::nothrow) detail::EffectImpl(device, impl, poolImpl, std::move(built));
  return *effect != nullptr ? Ok : OutOfMemory;
}

void PlaneTransform(f32 out[4], const f32 plane[4], const f32 m[16]) {
  // Working from a copy lets out and plane be the same array.
  const f32 p[4] = {plane[0], plane[1], plane[2], plane[3]};
  // Multiplies the plane as a row vector by the matrix, taking column j from m[j], m[4 + j], m[8 +
  // j] and m[12 + j]. For plane {1, 0, 0, 2} and an identity matrix with m[12] = 5, out[0] is 1 +
  // 2 * 5 = 11 and out[3] is 2.
  for (int j = 0; j < 4; ++j) {
    // Summed left to right, one rounding per operation.
    f32 sum = p[0] * m[j];
    sum = sum + p[1] * m[4 + j];
    sum = sum + p[2] * m[8 + j];
    sum = sum + p[3] * m[12 + j];
    out[j] = sum;
  }
}

}  // namespace gfx::x
