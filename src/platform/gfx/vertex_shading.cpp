// Vertex fetch and vertex shading: every draw that is not skipped fetches
// its vertices through the declaration and runs the bound vertex shader over
// them with the interpreter, 8 at a time. Fetch rules: D3DColor swizzles B,
// G, R, A into r, g, b, a; UByte4 and Short are unnormalised; ShortN / 32767
// clamped to -1; UShortN / 65535; UByte4N / 255; Float16 exact; missing
// components are (0, 0, 0, 1); a stride of 0 repeats one element; a fetch
// outside its buffer (already reported by the draw's checks) and an input the
// declaration does not give read (0, 0, 0, 1).

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/shader/interpreter.h"
#include "platform/gfx/shader/mathfn.h"

namespace gfx {

const f32* ShadedVertices::find(u32 vertex, u8 usage, u8 usageIndex) const {
  if (vertex >= vertexCount) return nullptr;
  for (size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].usage == usage && outputs[i].usageIndex == usageIndex)
      return values.data() + (static_cast<size_t>(vertex) * outputs.size() + i) * 4;
  return nullptr;
}

}  // namespace gfx

namespace gfx::detail {

u32 u32_DeclarationTypeBytes(u8 type);  // device_create.cpp

namespace {

template <class T>
T Read(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

f32 SignedNorm(i32 v, f32 scale) {
  const f32 r = static_cast<f32>(v) / scale;
  return r < -1.0f ? -1.0f : r;
}

// Decodes one element; `p` holds u32_DeclarationTypeBytes(type) bytes.
void DecodeElement(u8 type, const u8* p, f32 out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (type) {
    case DeclType::Float1:
    case DeclType::Float2:
    case DeclType::Float3:
    case DeclType::Float4:
      for (u32 i = 0; i <= static_cast<u32>(type - DeclType::Float1); ++i) out[i] = Read<f32>(p + 4 * i);
      break;
    case DeclType::D3DColor:
      out[0] = static_cast<f32>(p[2]) / 255.0f;
      out[1] = static_cast<f32>(p[1]) / 255.0f;
      out[2] = static_cast<f32>(p[0]) / 255.0f;
      out[3] = static_cast<f32>(p[3]) / 255.0f;
      break;
    case DeclType::UByte4:
      for (u32 i = 0; i < 4; ++i) out[i] = static_cast<f32>(p[i]);
      break;
    case DeclType::UByte4N:
      for (u32 i = 0; i < 4; ++i) out[i] = static_cast<f32>(p[i]) / 255.0f;
      break;
    case DeclType::Short2:
    case DeclType::Short4:
      for (u32 i = 0; i < (type == DeclType::Short2 ? 2u : 4u); ++i) out[i] = static_cast<f32>(Read<i16>(p + 2 * i));
      break;
    case DeclType::Short2N:
    case DeclType::Short4N:
      for (u32 i = 0; i < (type == DeclType::Short2N ? 2u : 4u); ++i) out[i] = SignedNorm(Read<i16>(p + 2 * i), 32767.0f);
      break;
    case DeclType::UShort2N:
    case DeclType::UShort4N:
      for (u32 i = 0; i < (type == DeclType::UShort2N ? 2u : 4u); ++i)
        out[i] = static_cast<f32>(Read<u16>(p + 2 * i)) / 65535.0f;
      break;
    case DeclType::Float16_2:
    case DeclType::Float16_4:
      for (u32 i = 0; i < (type == DeclType::Float16_2 ? 2u : 4u); ++i) out[i] = f32_FloatFromHalf(Read<u16>(p + 2 * i));
      break;
    default:
      break;
  }
}

}  // namespace

void DeviceImpl::ShadeVertices(const DrawCall& call, ShadedVertices* out) {
  const VertexShaderImpl* vs = m_State.vertexShader;
  const DeclarationImpl* declaration = m_State.declaration;
  if (vs == nullptr || declaration == nullptr) return;
  const shader::Program& program = *vs->m_Data.program;
  const bool user = call.op == Op::DrawPrimitiveUP;
  const bool indexed = call.op == Op::DrawIndexedPrimitive;
  const u32 instances = indexed ? std::max<u32>(call.instances, 1) : 1;
  const u64 total = u64{call.vertexCount} * instances;
  // Far beyond any draw the engine makes; keeps the record's size sane.
  if (total > (1u << 24)) {
    Warn(call.op, "draw of %llu vertices not shaded", static_cast<unsigned long long>(total));
    return;
  }

  // The element each declared input reads.
  struct Input {
    u16 reg;
    const VertexElement* element;
  };
  std::vector<Input> inputs;
  for (const shader::Declaration& d : program.inputs) {
    const VertexElement* found = nullptr;
    for (const VertexElement& e : declaration->m_Elements)
      if (e.Usage == d.usage && e.UsageIndex == d.usageIndex) found = &e;
    if (found == nullptr)
      Warn(call.op, "vertex shader input (usage %u, index %u) is not in the declaration", d.usage, d.usageIndex);
    inputs.push_back({d.number, found});
  }
  for (const shader::Declaration& d : program.outputs) out->outputs.push_back({d.usage, d.usageIndex});
  out->vertexCount = static_cast<u32>(total);
  // Every value is written below: the reused array is not cleared first.
  out->values.resize(static_cast<size_t>(total) * out->outputs.size() * 4);

  const u8* indexData = nullptr;
  u32 indexBytes = 0;
  if (indexed) {
    indexData = m_State.indices->m_Data.memory.get();
    indexBytes = m_State.indices->u32_IndexBytes();
  }
  // Fetches input element `e` of vertex `vertex` (index into the geometry
  // streams, may be negative) for instance `instance`.
  auto fetch = [&](const VertexElement& e, i64 vertex, u32 instance, u32 slot, f32 v[4]) {
    v[0] = v[1] = v[2] = 0.0f;
    v[3] = 1.0f;
    const u32 bytes = u32_DeclarationTypeBytes(e.Type);
    if (user) {
      if (u32{e.Offset} + bytes > call.userStride) return;
      DecodeElement(e.Type, call.userData + static_cast<size_t>(slot) * call.userStride + e.Offset, v);
      return;
    }
    const StreamBinding& stream = m_State.streams[e.Stream];
    if (stream.buffer == nullptr) return;
    i64 index = vertex;
    if (stream.stride == 0) {
      index = 0;
    } else if (indexed && (stream.frequency & StreamFreq::InstanceData) != 0) {
      const u32 step = std::max<u32>(stream.frequency & ~StreamFreq::InstanceData, 1);
      index = instance / step;
    }
    if (index < 0) return;
    const u64 at = u64{stream.offset} + static_cast<u64>(index) * stream.stride + e.Offset;
    if (at + bytes > stream.buffer->m_Data.size) return;
    DecodeElement(e.Type, stream.buffer->m_Data.memory.get() + at, v);
  };

  // The vertex a slot names (before the instance's offset).
  auto slotVertex = [&](u32 slot) {
    i64 vertex = i64{call.startVertex} + slot;
    if (indexed) vertex = i64{u32_ReadIndex(indexData, indexBytes, size_t{call.startIndex} + slot)} + call.baseVertex;
    return vertex;
  };
  // An indexed mesh names most vertices several times (a corner of about six
  // triangles): each vertex of each instance is shaded once, for the first
  // slot naming it, and the other slots copy its outputs (the same inputs
  // through the same program give the same outputs). With the screen
  // vertices shared the same way (SoftBackend::Assemble), fill bench one
  // worker, W2 (64 indexed spheres): +5%. Skipped when the indices spread
  // far wider than the draw.
  std::vector<u32> shadeSlots;
  out->sameAs.clear();
  if (indexed && call.vertexCount > 0 && call.indexLow <= call.indexHigh) {
    // The draw's checks found its least and greatest index.
    const i64 low = i64{call.indexLow} + call.baseVertex, high = i64{call.indexHigh} + call.baseVertex;
    if (high - low <= i64{4} * call.vertexCount + 1024) {
      std::vector<u32> firstSlot(static_cast<size_t>(high - low + 1), ~0u);
      std::vector<u32> firstOfSlot(call.vertexCount);
      std::vector<u32> unique;
      for (u32 slot = 0; slot < call.vertexCount; ++slot) {
        u32& first = firstSlot[static_cast<size_t>(slotVertex(slot) - low)];
        if (first == ~0u) {
          first = slot;
          unique.push_back(slot);
        }
        firstOfSlot[slot] = first;
      }
      out->sameAs.resize(static_cast<size_t>(total));
      shadeSlots.reserve(unique.size() * instances);
      for (u32 instance = 0; instance < instances; ++instance) {
        const u32 base = instance * call.vertexCount;
        for (u32 slot = 0; slot < call.vertexCount; ++slot) out->sameAs[base + slot] = base + firstOfSlot[slot];
        for (u32 slot : unique) shadeSlots.push_back(base + slot);
      }
    }
  }
  const u64 work = out->sameAs.empty() ? total : shadeSlots.size();

  shader::ConstantFile constants;
  constants.floats = m_State.vsFloat;
  constants.floatCount = kVertexFloatRegisters;
  constants.bools = m_State.vsBool;
  const shader::Executor executor(program, constants,
                                  shader::LaneModeFor(m_Config.simdLanes, m_Config.jit));
  // Vertex textures (samplers 257-260), decoded as the draw starts.
  SamplerBinding samplers[kVertexSamplerCount];
  for (u32 s = 0; s < kVertexSamplerCount; ++s) {
    ObjectBase* texture = m_State.textures[kPixelSamplerCount + s];
    if (program.samplerTypes[s] == 0 || texture == nullptr || texture->mpo_Texture == nullptr) continue;
    samplers[s].texture = m_Textures.Get(*texture, m_Backend.get());
    std::copy(std::begin(m_State.samplerStates[kPixelSamplerCount + s]),
              std::end(m_State.samplerStates[kPixelSamplerCount + s]), samplers[s].states);
  }
  // Chunks of vertices are independent: each writes only its own outputs,
  // so any worker count gives the same values.
  const size_t outputCount = out->outputs.size();
  constexpr u32 kChunk = 64;  // vertices, a multiple of the lanes
  static_assert(kChunk % shader::kLanes == 0, "chunks hold whole lane groups");
  const auto shadeChunk = [&](u32 chunk) {
    const shader::ShaderFloatMode floatMode;
    Sampler sampler(samplers, kVertexSamplerCount, false);
    // Registers are cleared once per chunk: each run sets the inputs the
    // program reads (lanes past the last vertex to 0) and writes the same
    // output components (its branches follow constants), so the rest stays
    // 0 from run to run.
    shader::LaneRegisters regs;
    std::memset(regs.inputs, 0, sizeof regs.inputs);
    std::memset(regs.outputs, 0, sizeof regs.outputs);
    const u64 end = std::min<u64>(work, u64{chunk} * kChunk + kChunk);
    u64 slots[shader::kLanes];
    for (u64 first = u64{chunk} * kChunk; first < end; first += shader::kLanes) {
      const u32 lanes = static_cast<u32>(std::min<u64>(shader::kLanes, work - first));
      for (u32 l = 0; l < lanes; ++l) slots[l] = shadeSlots.empty() ? first + l : shadeSlots[first + l];
      for (const Input& in : inputs)
        for (u32 c = 0; c < 4; ++c)
          for (u32 l = lanes; l < shader::kLanes; ++l) regs.inputs[in.reg][c][l] = 0.0f;
      for (u32 l = 0; l < lanes; ++l) {
        const u64 n = slots[l];
        const u32 instance = static_cast<u32>(n / call.vertexCount);
        const u32 slot = static_cast<u32>(n % call.vertexCount);
        const i64 vertex = slotVertex(slot);
        for (const Input& in : inputs) {
          f32 v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
          if (in.element != nullptr) fetch(*in.element, vertex, instance, slot, v);
          for (u32 c = 0; c < 4; ++c) regs.inputs[in.reg][c][l] = v[c];
        }
      }
      regs.laneCount = lanes;
      executor.RunInFloatMode(regs, &sampler);
      for (u32 l = 0; l < lanes; ++l) {
        f32* dst = out->values.data() + static_cast<size_t>(slots[l]) * outputCount * 4;
        for (size_t i = 0; i < outputCount; ++i)
          for (u32 c = 0; c < 4; ++c) dst[i * 4 + c] = regs.outputs[program.outputs[i].number][c][l];
      }
    }
  };
  // A draw of fewer chunks than this is shaded on the calling thread: W1's
  // draw of 19 chunks, with the workers asleep, is quicker alone than woken
  // onto them.
  constexpr u32 kCallerChunks = 64;
  const u32 chunks = static_cast<u32>((work + kChunk - 1) / kChunk);
  if (chunks < kCallerChunks) {
    for (u32 c = 0; c < chunks; ++c) shadeChunk(c);
  } else {
    m_Backend->ParallelFor(chunks, shadeChunk);
  }
  const size_t floats = outputCount * 4;
  for (size_t n = 0; n < out->sameAs.size(); ++n) {
    if (out->sameAs[n] != n) {
      std::memcpy(out->values.data() + n * floats, out->values.data() + size_t{out->sameAs[n]} * floats,
                  floats * sizeof(f32));
    }
  }
}

}  // namespace gfx::detail
