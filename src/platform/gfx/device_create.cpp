// Creation of textures, surfaces, buffers, declarations, shaders and queries.

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/gfx/capabilities.h"
#include "platform/gfx/device_impl.h"

namespace gfx::detail {
namespace {

// Checks creation requests and builds the device's textures, surfaces, buffers, vertex
// declarations, shaders and queries. The public calls take a CallGuard, do the work themselves or
// through a shared helper such as NewTexture or NewBuffer, and report the outcome through Done. A
// new object is held by a unique_ptr until it is complete, entered in the device's tables by
// Register, and then released to the caller as a raw pointer, so a refused request frees what it
// had built. Shaders made from the same tokens share one validated program, found through
// m_Programs.
constexpr u32 kMaxTextureSize = 8192;
constexpr u32 kMaxVolumeSize = 2048;
constexpr u32 kMaxBufferBytes = 256u << 20;

bool b_ValidPool(Pool pool) { return pool == Pool::Default || pool == Pool::Managed || pool == Pool::SystemMem; }

// Bytes of a declaration type; 0 for types that do not exist here.
u32 u32_DeclTypeBytes(u8 type) {
  switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::D3DColor:
    case DeclType::UByte4:
    case DeclType::Short2:
    case DeclType::UByte4N:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::Float16_2: return 4;
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::UShort4N:
    case DeclType::Float16_4: return 8;
    // CreateVertexDeclaration relies on this 0 to refuse an element of unknown type.
    default: return 0;
  }
}

// Used to require that an end element matches kDeclEnd in every one of these fields, not just by
// its stream number.
bool b_SameElement(const VertexElement& a, const VertexElement& b) {
  return a.Stream == b.Stream && a.Offset == b.Offset && a.Type == b.Type && a.Method == b.Method &&
         a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

}  // namespace

// Makes the table in the unnamed namespace callable from other source files.
u32 u32_DeclarationTypeBytes(u8 type) { return u32_DeclTypeBytes(type); }

// Enters an object in the id map and the object list, both of which hold plain pointers and do not
// own it. Call it only once nothing can fail any more, or the tables would keep a pointer to a
// freed object.
void DeviceImpl::Register(ObjectBase& object, Pool pool, bool hasPool, u32 usage) {
  object.mu32_Id = mu32_NextId++;
  m_ById[object.mu32_Id] = &object;
  object.me_Pool = pool;
  object.mb_HasPool = hasPool;
  object.mu32_Usage = usage;
  // The slot is the object's index in m_Objects, so it must be read before the push_back: the
  // third object gets slot 2.
  object.mu_Slot = m_Objects.size();
  m_Objects.push_back(&object);
}

// ---- Textures ----

Result DeviceImpl::CreateTextureData(ObjectBase& object, TextureData& data, const TextureShape& shape) {
  // The names bind by position and must stay in the order of TextureShape's fields.
  const auto [type, width, height, depth, levels, faces, usage, format, pool] = shape;
  const u32 maxSize = type == ResourceType::VolumeTexture ? kMaxVolumeSize : kMaxTextureSize;
  if (width == 0 || height == 0 || depth == 0 || width > maxSize || height > maxSize || depth > maxSize ||
      !b_ValidPool(pool)) {
    return InvalidCall;
  }
  const u32 known = type == ResourceType::VolumeTexture
                        ? Usage::Dynamic
                        : Usage::RenderTarget | Usage::DepthStencil | Usage::Dynamic | Usage::AutoGenMipMap;
  if ((usage & ~known) != 0) return InvalidCall;
  const bool target = (usage & (Usage::RenderTarget | Usage::DepthStencil)) != 0;
  const bool dynamic = (usage & Usage::Dynamic) != 0;
  const bool autoGen = (usage & Usage::AutoGenMipMap) != 0;
  if ((usage & Usage::RenderTarget) != 0 && (usage & Usage::DepthStencil) != 0) return InvalidCall;
  if (target && pool != Pool::Default) return InvalidCall;
  if (dynamic && pool == Pool::Managed) return InvalidCall;
  // Level counts 0 and 1 are both accepted with AutoGenMipMap, as the stored count is the full
  // chain either way.
  if (autoGen && (pool == Pool::SystemMem || levels > 1)) return InvalidCall;
  if (po_FindFormat(format) == nullptr || !b_FormatSupported(m_Config, usage, type, format)) return InvalidCall;
  const u32 fullChain = u32_FullChain(width, height, depth);
  // More levels than the full chain would go on past the smallest one. A count of 0 passes and
  // means the whole chain.
  if (levels > fullChain) return InvalidCall;
  // With a full chain of 9, a request for 0 levels stores 9, one for 3 stores 3, and an
  // AutoGenMipMap request for 1 stores 9 but shows only 1.
  const u32 stored = levels == 0 || autoGen ? fullChain : levels;
  // Asked after the argument checks, so an invalid request gets InvalidCall whatever fault is set,
  // and before any memory is allocated.
  if (const std::optional<Result> fault = FaultFor(FaultKind::Create)) return *fault;
  const Result allocated = data.storage.Allocate(format, width, height, depth, stored, faces);
  if (Failed(allocated)) return allocated;
  data.shownLevels = autoGen ? 1 : stored;
  data.autoGenMipMap = autoGen;
  // Targets are never lockable, and a texture in the default pool is lockable only if it is
  // dynamic.
  data.lockable = !target && (pool != Pool::Default || dynamic);
  // The texture takes its id before its surfaces do. With 10 as the next id, a two-level texture
  // gets 10 and its levels 11 and 12.
  Register(object, pool, true, usage);
  if (type != ResourceType::VolumeTexture) {
    // Surfaces are stored face by face, so level l of face f is at index f * stored + l. Levels
    // that an AutoGenMipMap texture does not show get a surface and an id as well.
    for (u32 face = 0; face < faces; ++face) {
      for (u32 level = 0; level < stored; ++level) {
        auto surface = std::make_unique<SurfaceImpl>(this, &object, &data.storage, face, level);
        // Level surfaces do not go through Register: they get an id and a place in m_ById but no
        // slot in m_Objects, because the texture's data owns them.
        surface->mu32_Id = mu32_NextId++;
        m_ById[surface->mu32_Id] = surface.get();
        surface->me_Pool = pool;
        surface->mb_HasPool = true;
        surface->mu32_Usage = usage;
        surface->mb_Lockable = data.lockable;
        data.surfaces.push_back(std::move(surface));
      }
    }
  }
  return Ok;
}

template <class Impl, class Interface>
Result DeviceImpl::NewTexture(Interface** texture, void* shared, const TextureShape& shape) {
  if (texture == nullptr || shared != nullptr) return InvalidCall;
  *texture = nullptr;
  auto created = std::make_unique<Impl>(this);
  // CreateTextureData returns its failures before it registers anything, so dropping the
  // unique_ptr leaves no stale pointer in the tables.
  const Result result = CreateTextureData(*created, created->m_Data, shape);
  if (Succeeded(result)) {
    // The capture record of a volume texture also needs the pool.
    if (shape.type == ResourceType::VolumeTexture) CaptureU32(static_cast<u32>(shape.pool));
    CaptureU32(created->mu32_Id);
    *texture = created.release();
  }
  return result;
}

Result DeviceImpl::CreateTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                                 Texture** texture, void* shared) {
  CallGuard guard(*this);
  const TextureShape shape{ResourceType::Texture, width, height, 1, levels, 1, usage, format, pool};
  // NewTexture runs as an argument of Done, so the values it captures are written before Done is
  // entered.
  return Done(Op::CreateTexture, NewTexture<TextureImpl>(texture, shared, shape),
              {width, height, levels, usage, static_cast<u32>(format), static_cast<u32>(pool)});
}

Result DeviceImpl::CreateCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool, CubeTexture** texture,
                                     void* shared) {
  CallGuard guard(*this);
  // A cube is square and has 6 faces; with 4 stored levels it gets 24 surfaces.
  const TextureShape shape{ResourceType::CubeTexture, edge, edge, 1, levels, 6, usage, format, pool};
  return Done(Op::CreateCubeTexture, NewTexture<CubeTextureImpl>(texture, shared, shape),
              {edge, levels, usage, static_cast<u32>(format), static_cast<u32>(pool)});
}

Result DeviceImpl::CreateVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format,
                                       Pool pool, VolumeTexture** texture, void* shared) {
  CallGuard guard(*this);
  const TextureShape shape{ResourceType::VolumeTexture, width, height, depth, levels, 1, usage, format, pool};
  return Done(Op::CreateVolumeTexture, NewTexture<VolumeTextureImpl>(texture, shared, shape),
              {width, height, depth, levels, usage, static_cast<u32>(format)});
}

// ---- Surfaces ----

Result DeviceImpl::NewSurface(u32 width, u32 height, Format format, u32 usage, Pool pool, bool lockable,
                              SurfaceImpl** out) {
  // Standalone surfaces may be twice as wide and high as textures: 2 * 8192 = 16384.
  if (width == 0 || height == 0 || width > kMaxTextureSize * 2 || height > kMaxTextureSize * 2) return InvalidCall;
  if (po_FindFormat(format) == nullptr || !b_FormatSupported(m_Config, usage, ResourceType::Surface, format)) {
    return InvalidCall;
  }
  auto surface = std::make_unique<SurfaceImpl>(this);
  // A standalone surface owns its pixels through m_Own and reaches them through mpo_Storage.
  // Surfaces of a texture level are given the texture's storage instead.
  surface->m_Own = std::make_unique<PixelStorage>();
  const Result allocated = surface->m_Own->Allocate(format, width, height, 1, 1, 1);
  if (Failed(allocated)) return allocated;
  surface->mpo_Storage = surface->m_Own.get();
  surface->mb_Lockable = lockable;
  Register(*surface, pool, true, usage);
  *out = surface.release();
  return Ok;
}

Result DeviceImpl::CreateRenderTarget(u32 width, u32 height, Format format, u32 multiSample, u32 multiSampleQuality,
                                      u32 lockable, Surface** surface, void* shared) {
  CallGuard guard(*this);
  Result result = InvalidCall;
  SurfaceImpl* created = nullptr;
  if (surface != nullptr && shared == nullptr && multiSample == MultiSample::None && multiSampleQuality == 0) {
    *surface = nullptr;
    // A fault replaces the call to NewSurface altogether, so size and format are not even looked
    // at. created then stays null and the call is recorded with id 0.
    const std::optional<Result> fault = FaultFor(FaultKind::Create);
    result =
        fault ? *fault : NewSurface(width, height, format, Usage::RenderTarget, Pool::Default, lockable != 0, &created);
  }
  if (Succeeded(result)) *surface = created;
  return Done(Op::CreateRenderTarget, result,
              {width, height, static_cast<u32>(format), lockable, created != nullptr ? created->mu32_Id : 0});
}

Result DeviceImpl::CreateDepthStencilSurface(u32 width, u32 height, Format format, u32 multiSample,
                                             u32 multiSampleQuality, u32 discard, Surface** surface, void* shared) {
  CallGuard guard(*this);
  Result result = InvalidCall;
  SurfaceImpl* created = nullptr;
  if (surface != nullptr && shared == nullptr && multiSample == MultiSample::None && multiSampleQuality == 0) {
    *surface = nullptr;
    const std::optional<Result> fault = FaultFor(FaultKind::Create);
    // Depth surfaces are made non-lockable. The discard argument goes into the record of the call
    // and changes nothing else.
    result = fault ? *fault : NewSurface(width, height, format, Usage::DepthStencil, Pool::Default, false, &created);
  }
  if (Succeeded(result)) *surface = created;
  return Done(Op::CreateDepthStencilSurface, result,
              {width, height, static_cast<u32>(format), discard, created != nullptr ? created->mu32_Id : 0});
}

// ---- Buffers ----

namespace {

constexpr u32 kBufferUsages = Usage::WriteOnly | Usage::Points | Usage::NPatches | Usage::Dynamic;

Result AllocateBuffer(BufferData& buffer, u32 bytes) {
  // The nothrow form returns null on failure, so that it can be reported as a result and not as an
  // exception. The empty parentheses fill the memory with zeros.
  buffer.memory.reset(new (std::nothrow) u8[bytes]());
  if (buffer.memory == nullptr) return OutOfVideoMemory;
  buffer.size = bytes;
  return Ok;
}

}  // namespace

template <class Impl, class Interface>
Result DeviceImpl::NewBuffer(Interface** buffer, void* shared, bool valid, u32 bytes, u32 usage, Pool pool,
                             Impl** made) {
  // Cleared before the checks, so every refused request leaves the caller with null.
  if (buffer != nullptr) *buffer = nullptr;
  if (!valid || buffer == nullptr || shared != nullptr || bytes == 0 || !b_ValidPool(pool) ||
      (usage & ~kBufferUsages) != 0 || ((usage & Usage::Dynamic) != 0 && pool == Pool::Managed)) {
    return InvalidCall;
  }
  // A size above 256 << 20 = 268435456 bytes counts as a lack of memory, not as an invalid call;
  // exactly that size still passes.
  if (bytes > kMaxBufferBytes) return OutOfVideoMemory;
  if (const std::optional<Result> fault = FaultFor(FaultKind::Create)) return *fault;
  auto created = std::make_unique<Impl>(this);
  const Result result = AllocateBuffer(created->m_Data, bytes);
  if (Failed(result)) return result;
  Register(*created, pool, true, usage);
  CaptureU32(created->mu32_Id);
  *made = created.get();
  *buffer = created.release();
  return Ok;
}

Result DeviceImpl::CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer, void* shared) {
  CallGuard guard(*this);
  // The type of made tells NewBuffer which class to create.
  VertexBufferImpl* made = nullptr;
  // Vertices are described by declarations only: no FVF code.
  const Result result = NewBuffer(buffer, shared, fvf == 0, bytes, usage, pool, &made);
  return Done(Op::CreateVertexBuffer, result, {bytes, usage, fvf, static_cast<u32>(pool)});
}

Result DeviceImpl::CreateIndexBuffer(u32 bytes, u32 usage, Format format, Pool pool, IndexBuffer** buffer,
                                     void* shared) {
  CallGuard guard(*this);
  IndexBufferImpl* made = nullptr;
  const bool known = format == Format::Index16 || format == Format::Index32;
  const u32 indexBytes = format == Format::Index32 ? 4 : 2;
  // The buffer must hold at least one index: 3 bytes are refused for Index32, 4 are accepted.
  const Result result = NewBuffer(buffer, shared, known && bytes >= indexBytes, bytes, usage, pool, &made);
  // made is set only on success. The format is stored here because NewBuffer serves vertex buffers
  // too and knows nothing of indices.
  if (made != nullptr) made->me_Format = format;
  return Done(Op::CreateIndexBuffer, result, {bytes, usage, static_cast<u32>(format), static_cast<u32>(pool)});
}

// ---- Declarations ----

Result DeviceImpl::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) {
  CallGuard guard(*this);
  if (declaration != nullptr) *declaration = nullptr;
  if (elements == nullptr || declaration == nullptr) return Done(Op::CreateVertexDeclaration, InvalidCall);
  auto created = std::make_unique<DeclarationImpl>(this);
  bool ended = false;
  bool valid = true;
  // Read at most kMaxVertexElements elements and the end element.
  for (u32 i = 0; i <= kMaxVertexElements && valid; ++i) {
    const VertexElement& e = elements[i];
    // Tested before the other fields, since the end element would fail the stream check below. A
    // list that never reaches it within the limit leaves ended false and is refused.
    if (e.Stream == 0xFF) {
      valid = b_SameElement(e, kDeclEnd);
      ended = true;
      break;
    }
    const u32 bytes = u32_DeclTypeBytes(e.Type);
    // The end of the element may be at most 65535: a 4-byte type passes at offset 65531 and fails
    // at 65532.
    valid = e.Stream < kStreamCount && bytes != 0 && e.Usage <= DeclUsage::Sample && u32{e.Offset} + bytes <= 65535;
    if (valid) {
      created->m_Elements.push_back(e);
      // One bit for each stream in use: elements on streams 0 and 2 give 5. The stream was checked
      // against kStreamCount before it is used as a shift.
      created->mu32_StreamMask |= 1u << e.Stream;
    }
  }
  // A list with nothing but the end element is accepted and gives an empty declaration.
  Result result = valid && ended ? Ok : InvalidCall;
  if (Succeeded(result)) {
    if (const std::optional<Result> fault = FaultFor(FaultKind::Create)) result = *fault;
  }
  if (Failed(result)) return Done(Op::CreateVertexDeclaration, result);
  Register(*created, Pool::Managed, false, 0);
  // The id is read before release(), which leaves created empty.
  const u32 id = created->mu32_Id;
  const u32 count = static_cast<u32>(created->m_Elements.size());
  CaptureBytes(created->m_Elements.data(), count * sizeof(VertexElement));
  *declaration = created.release();
  return Done(Op::CreateVertexDeclaration, Ok, {count, id});
}

// ---- Shaders ----

template <class Impl, class Interface>
Result DeviceImpl::CreateShader(Op op, bool vertex, const u32* function, Interface** shader) {
  CallGuard guard(*this);
  if (shader != nullptr) *shader = nullptr;
  if (function == nullptr || shader == nullptr) return Done(op, InvalidCall);
  // A live shader of the same tokens already holds the validated program.
  std::shared_ptr<const shader::Program> program;
  u64 key = 0;
  // A count of 0 skips the lookup and leaves the decision to Validate.
  if (const u32 count = shader::FunctionTokens(function, shader::kMaxTokens); count != 0) {
    // The key is a hash of the raw token bytes. Different functions can share a key, so every
    // entry found under it is compared token by token.
    key = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(function), size_t{count} * sizeof(u32)));
    const auto [first, last] = m_Programs.equal_range(key);
    // The loop header does not advance the iterator, because erase already returns the next entry.
    // The search ends at the first match.
    for (auto it = first; it != last && program == nullptr;) {
      // The table does not keep programs alive. Locking holds this one while it is compared, and
      // an expired entry is removed on the way.
      std::shared_ptr<const shader::Program> live = it->second.lock();
      if (live == nullptr) {
        it = m_Programs.erase(it);
        continue;
      }
      // The lengths are compared first, so std::equal never reads past the end of the stored
      // function.
      if (live->function.size() == count && std::equal(function, function + count, live->function.begin()))
        program = std::move(live);
      ++it;
    }
  }
  if (program == nullptr) {
    auto decoded = std::make_shared<shader::Program>();
    std::string why;
    if (!shader::Validate(function, shader::kMaxTokens, decoded.get(), &why) || decoded->vertex != vertex) {
      // Validate may have accepted the function and left no reason; then the only thing wrong is
      // its kind, which is named here.
      if (why.empty()) why = vertex ? "a pixel shader function" : "a vertex shader function";
      Warn(op, "shader function refused: %s", why.c_str());
      return Done(op, InvalidCall);
    }
    program = std::move(decoded);
    // Entries of released shaders are swept whenever the table has doubled.
    if (m_Programs.size() >= mz_ProgramSweepAt) {
      std::erase_if(m_Programs, [](const auto& entry) { return entry.second.expired(); });
      // The next sweep comes at twice the number of live entries but not below 64: 100 survivors
      // give 200, 10 give 64.
      mz_ProgramSweepAt = std::max<size_t>(64, 2 * m_Programs.size());
    }
    // From here on only shader objects keep the program alive. If the creation below fails, the
    // program is freed and its entry expires.
    m_Programs.emplace(key, program);
  } else if (program->vertex != vertex) {
    // A program found in the table was validated for the other kind of shader, so it is refused
    // just like a newly decoded one.
    Warn(op, "shader function refused: %s", vertex ? "a pixel shader function" : "a vertex shader function");
    return Done(op, InvalidCall);
  }
  // Read now, because program is moved into the shader object before the count is needed again.
  const u32 tokens = program->tokenCount;
  if (const std::optional<Result> fault = FaultFor(FaultKind::CreateShader)) return Done(op, *fault, {tokens * 4});
  auto created = std::make_unique<Impl>(this);
  created->m_Data.program = std::move(program);
  Register(*created, Pool::Managed, false, 0);
  const u32 id = created->mu32_Id;
  CaptureBytes(function, tokens * sizeof(u32));
  *shader = created.release();
  return Done(op, Ok, {tokens * 4, id});
}

Result DeviceImpl::CreateVertexShader(const u32* function, VertexShader** shader) {
  return CreateShader<VertexShaderImpl>(Op::CreateVertexShader, true, function, shader);
}

Result DeviceImpl::CreatePixelShader(const u32* function, PixelShader** shader) {
  return CreateShader<PixelShaderImpl>(Op::CreatePixelShader, false, function, shader);
}

// ---- Queries ----

Result DeviceImpl::CreateQuery(QueryType type, Query** query) {
  CallGuard guard(*this);
  if (query != nullptr) *query = nullptr;
  // The type is checked before the pointer, so an unknown type gives NotAvailable even when query
  // is null.
  if (type != QueryType::Event && type != QueryType::Occlusion) {
    return Done(Op::CreateQuery, NotAvailable, {static_cast<u32>(type)});
  }
  // A null pointer only asks whether the type is supported: the answer is Ok and no object is
  // made.
  if (query == nullptr) return Done(Op::CreateQuery, Ok, {static_cast<u32>(type)});
  if (const std::optional<Result> fault = FaultFor(FaultKind::Create)) {
    return Done(Op::CreateQuery, *fault, {static_cast<u32>(type)});
  }
  auto created = std::make_unique<QueryImpl>(this, type);
  // The pool passed here is only nominal, as hasPool is false; the same goes for declarations and
  // shaders.
  Register(*created, Pool::Default, false, 0);
  const u32 id = created->mu32_Id;
  *query = created.release();
  return Done(Op::CreateQuery, Ok, {static_cast<u32>(type), id});
}

}  // namespace gfx::detail
