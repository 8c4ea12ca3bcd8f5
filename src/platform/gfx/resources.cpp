// The objects' own calls: descriptions, levels, locks, shader functions and
// queries.

#include <cstring>
#include <new>

#include "platform/gfx/device_impl.h"

namespace gfx::detail {

using CallGuard = DeviceImpl::CallGuard;

namespace {

constexpr u32 kKnownLockFlags =
    Lock::ReadOnly | Lock::NoSysLock | Lock::NoOverwrite | Lock::Discard | Lock::DoNotWait | Lock::NoDirtyUpdate;

u32 Id(const ObjectBase& object) { return object.mu32_Id; }

}  // namespace

// ---- Storage ----

Result PixelStorage::Allocate(Format format, u32 width, u32 height, u32 depth, u32 levels, u32 faces) {
  // Sets up the layout first and the memory second. After a failure the lock flags and generations
  // have not been sized for this layout, so the storage must not be used.
  const FormatInfo* info = po_FindFormat(format);
  if (info == nullptr) return InvalidCall;
  me_Format = format;
  // Layouts, pitches and offsets follow the stored format, which may differ from the one asked
  // for; descriptions still report the latter.
  me_Stored = info->storedAs;
  mu32_Faces = faces;
  m_Levels.clear();
  m_Offsets.clear();
  // Offsets count from the start of a face. One set of layouts and offsets serves all faces, since
  // their levels have the same sizes.
  u64 offset = 0;
  for (u32 level = 0; level < levels; ++level) {
    LevelLayout layout{};
    b_LevelLayout(me_Stored, u32_LevelSize(width, level), u32_LevelSize(height, level), u32_LevelSize(depth, level),
                  &layout);
    m_Levels.push_back(layout);
    m_Offsets.push_back(offset);
    offset += layout.bytes;
  }
  mu64_FaceBytes = offset;
  const u64 total = offset * faces;
  // Exactly 4 GiB still passes; only a larger total is refused before the allocation is tried.
  if (total > (u64{1} << 32)) return OutOfVideoMemory;
  // A format whose levels take no bytes gets no memory. p_Data then returns null, which LockPixels
  // turns into InvalidCall.
  if (total > 0) {
    // The nothrow form gives null instead of an exception, so failure can be returned as a Result.
    // The trailing parentheses zero the memory.
    m_Memory.reset(new (std::nothrow) u8[total]());
    if (m_Memory == nullptr) return OutOfVideoMemory;
  }
  // One entry for each face and level, in the order that Index computes: all levels of face 0,
  // then those of face 1.
  m_Locked.assign(static_cast<size_t>(levels) * faces, 0);
  m_Generations.assign(static_cast<size_t>(levels) * faces, 0);
  return Ok;
}

u8* PixelStorage::p_Data(u32 face, u32 level) const {
  if (m_Memory == nullptr) return nullptr;
  // Faces lie one after another, each with its full chain of levels. If the levels take 64, 16 and
  // 4 bytes, a face has 84 bytes, and face 2, level 1 starts at 2 * 84 + 64 = 232.
  return m_Memory.get() + face * mu64_FaceBytes + m_Offsets[level];
}

bool PixelStorage::b_AnyLocked() const {
  for (u8 locked : m_Locked) {
    if (locked != 0) return true;
  }
  return false;
}

// ---- Locks ----

PixelRegion RegionOf(const PixelStorage& storage, u32 level, const Box& box) {
  const LevelLayout& layout = storage.Level(level);
  // The lookup result is used unchecked, so the storage must have been allocated with a known
  // format.
  const FormatInfo& info = *po_FindFormat(storage.e_Stored());
  // Starts at the front slice; the branches below add the row and column and fill in rowBytes and
  // rows, which are 0 until then.
  PixelRegion region{
      static_cast<size_t>(box.Front) * layout.slicePitch, 0, 0, box.Back - box.Front, layout.pitch, layout.slicePitch};
  if (info.blockBytes != 0) {
    // Blocks cover 4x4 pixels, so positions are divided by 4. With 8-byte blocks, a box from (4,
    // 8) to (12, 16) starts 2 pitches and 8 bytes into its slice and has 2 rows of 16 bytes.
    region.offset +=
        static_cast<size_t>(box.Top / 4) * layout.pitch + static_cast<size_t>(box.Left / 4) * info.blockBytes;
    // Rounds up, so that a level narrower than a block still counts as one: a width of 2 gives (2
    // + 3) / 4 = 1 block.
    region.rowBytes = (box.Right - box.Left + 3) / 4 * info.blockBytes;
    region.rows = (box.Bottom - box.Top + 3) / 4;
  } else {
    const u32 pixelBytes = info.bitsPerPixel / 8;
    region.offset += static_cast<size_t>(box.Top) * layout.pitch + static_cast<size_t>(box.Left) * pixelBytes;
    region.rowBytes = (box.Right - box.Left) * pixelBytes;
    region.rows = box.Bottom - box.Top;
  }
  return region;
}

Result DeviceImpl::LockSurfaceRect(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, const Rect* rect,
                                   u32 flags, bool lockable, LockedRect* locked) {
  const LevelLayout& layout = storage.Level(level);
  // Without a rect the whole level is locked. Surfaces have a single slice, hence the depth range
  // 0 to 1.
  Box box{0, 0, layout.width, layout.height, 0, 1};
  bool valid = locked != nullptr;
  if (valid && rect != nullptr) {
    const Rect& r = *rect;
    // The signs are checked before the casts: left >= 0 and left < right make right positive, so
    // its conversion to unsigned keeps the value. Empty rects are refused too.
    valid = r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
            static_cast<u32>(r.right) <= layout.width && static_cast<u32>(r.bottom) <= layout.height;
    // An edge may leave the 4-pixel grid only where the level itself ends. In a level 6 wide, 0 to
    // 4 and 4 to 6 are accepted, but 0 to 5 is not.
    if (valid && po_FindFormat(storage.e_Stored())->blockBytes != 0) {
      // Compressed levels lock whole blocks.
      valid = r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || static_cast<u32>(r.right) == layout.width) &&
              (r.bottom % 4 == 0 || static_cast<u32>(r.bottom) == layout.height);
    }
    if (valid) {
      box = {static_cast<u32>(r.left),
             static_cast<u32>(r.top),
             static_cast<u32>(r.right),
             static_cast<u32>(r.bottom),
             0,
             1};
    }
  }
  LockedBox result{};
  // LockPixels reports through Done itself, so Done is called here only when LockPixels is not;
  // each call is reported once.
  const Result outcome = valid ? LockPixels(object, storage, face, level, &box, flags, lockable, Op::LockRect, &result)
                               : Done(Op::LockRect, InvalidCall, {Id(object), face, level, flags});
  // Written on failure as well: result is then still empty, and the caller gets a zero pitch and a
  // null pointer rather than stale values.
  if (locked != nullptr) *locked = {result.RowPitch, result.pBits};
  return outcome;
}

// The common end of surface and volume locks. The caller has already checked level and box, and
// box and locked must not be null, as both are used at once.
Result DeviceImpl::LockPixels(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, const Box* box, u32 flags,
                              bool lockable, Op op, LockedBox* locked) {
  *locked = {};
  const auto done = [&](Result result) {
    return Done(op, result, {Id(object), face, level, flags, box->Right - box->Left, box->Bottom - box->Top});
  };
  u8* data = storage.p_Data(face, level);
  // A level holds one lock at a time, whatever its box: a second lock fails even if the two areas
  // do not overlap.
  if ((flags & ~kKnownLockFlags) != 0 || !lockable || data == nullptr || storage.b_Locked(face, level)) {
    return done(InvalidCall);
  }
  // Asked only after the call has proved valid and before any state changes, so an injected
  // failure leaves the level unlocked.
  if (const std::optional<Result> fault = FaultFor(FaultKind::Lock)) return done(*fault);
  // Has to come before the pointer is handed out, because from then on the application may change
  // the memory at any moment.
  FlushFor(storage);
  // ReadOnly and Discard change nothing here: the memory is always there and
  // writable.
  const LevelLayout& layout = storage.Level(level);
  const size_t offset = RegionOf(storage, level, *box).offset;
  storage.SetLocked(face, level, true);
  if (CaptureWriter* capture = po_Capture()) {
    // Keeps the box for UnlockPixels, which is not told the area. The box is captured now, but the
    // pixels only at unlock, once the application has written them.
    capture->m_PixelLocks[{&storage, face, level}] = *box;
    CaptureBytes(box, sizeof *box);
  }
  *locked = {static_cast<i32>(layout.pitch), static_cast<i32>(layout.slicePitch), data + offset};
  return done(Ok);
}

// The lock state belongs to the storage, not to the object called. A level locked through its
// surface can therefore be unlocked through its texture, and the other way round.
Result DeviceImpl::UnlockPixels(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, Op op) {
  const auto done = [&](Result result) { return Done(op, result, {Id(object), face, level}); };
  if (!storage.b_Locked(face, level)) return done(InvalidCall);
  if (CaptureWriter* capture = po_Capture()) {
    // The bytes of the locked region as they are now.
    const auto found = capture->m_PixelLocks.find({&storage, face, level});
    // There is no entry if no capture was running when the lock was taken; the unlock then goes on
    // without capturing pixels.
    if (found != capture->m_PixelLocks.end()) {
      const PixelRegion region = RegionOf(storage, level, found->second);
      const u8* base = storage.p_Data(face, level);
      for (u32 slice = 0; slice < region.slices; ++slice) {
        for (u32 row = 0; row < region.rows; ++row) {
          // Copies row by row to leave out the padding between rows: 2 rows of 16 bytes give 32
          // bytes, whatever the pitch.
          CaptureBytes(base + region.offset + static_cast<size_t>(slice) * region.slicePitch +
                           static_cast<size_t>(row) * region.pitch,
                       region.rowBytes);
        }
      }
      capture->m_PixelLocks.erase(found);
    }
  }
  storage.SetLocked(face, level, false);
  // The lock's flags are not kept, so a ReadOnly lock raises the generation as well.
  storage.Touch(face, level);
  // A level's surface has no TextureData of its own; Owner leads from it to the texture. For a
  // surface that stands alone this stays null and no mipmaps are made.
  TextureData* texture = object.Owner().mpo_Texture;
  // Only a change to level 0 rebuilds the chain, and only for the face that was unlocked.
  if (texture != nullptr && texture->autoGenMipMap && level == 0) GenerateMipMaps(*texture, face);
  return done(Ok);
}

// Serves vertex and index buffers. A buffer has one lock at a time, and the data pointer is
// cleared before the other checks, so a failed call leaves it null.
Result DeviceImpl::LockBuffer(ObjectBase& object, BufferData& buffer, bool dynamic, bool writeOnly, u32 offset,
                              u32 size, void** data, u32 flags) {
  const auto done = [&](Result result) { return Done(Op::Lock, result, {Id(object), offset, size, flags}); };
  if (data == nullptr) return done(InvalidCall);
  *data = nullptr;
  // The offset is checked first, so buffer.size - offset cannot wrap. In a buffer of 100 bytes,
  // offset 40 allows a size up to 60.
  if ((flags & ~kKnownLockFlags) != 0 || buffer.locked || offset > buffer.size ||
      (size != 0 && size > buffer.size - offset)) {
    return done(InvalidCall);
  }
  if ((flags & Lock::ReadOnly) != 0 && writeOnly) return done(InvalidCall);
  if (const std::optional<Result> fault = FaultFor(FaultKind::Lock)) return done(*fault);
  // A size of 0 means everything from offset to the end: offset 40 in 100 bytes gives 60.
  const u32 length = size != 0 ? size : buffer.size - offset;
  // Discard and NoOverwrite only mean something on dynamic buffers. In
  // checked builds a discarded range reads 0xCD, so stale reads show.
  if (dynamic && (flags & Lock::Discard) != 0 && m_Config.fillDiscarded) {
    // Fills only the locked range; bytes outside it keep their values even though the flag is
    // Discard.
    std::memset(buffer.memory.get() + offset, 0xCD, length);
  }
  buffer.locked = true;
  // Stores the resolved length, not the size passed in, so UnlockBuffer captures the right bytes
  // after a lock with size 0.
  if (CaptureWriter* capture = po_Capture()) capture->m_BufferLocks[&buffer] = {offset, length};
  *data = buffer.memory.get() + offset;
  return done(Ok);
}

Result DeviceImpl::UnlockBuffer(ObjectBase& object, BufferData& buffer) {
  if (!buffer.locked) return Done(Op::Unlock, InvalidCall, {Id(object)});
  if (CaptureWriter* capture = po_Capture()) {
    const auto found = capture->m_BufferLocks.find(&buffer);
    if (found != capture->m_BufferLocks.end()) {
      // The pair holds the offset and length from LockBuffer. The bytes are taken before the
      // buffer is marked unlocked.
      CaptureBytes(buffer.memory.get() + found->second.first, found->second.second);
      capture->m_BufferLocks.erase(found);
    }
  }
  buffer.locked = false;
  // Raised at each successful unlock, including that of a ReadOnly lock, so a changed generation
  // does not prove changed bytes.
  ++buffer.generation;
  return Done(Op::Unlock, Ok, {Id(object)});
}

// ---- Surfaces ----

SurfaceImpl::SurfaceImpl(DeviceImpl* device, ObjectBase* container, PixelStorage* storage, u32 face, u32 level)
    : ObjectImpl(device, ObjectKind::Surface), mpo_Storage(storage), mu32_Face(face), mu32_Level(level) {
  // With a container set, Owner returns the texture, which then carries this surface's counts.
  // m_Own stays empty because the storage belongs to the texture too.
  mpo_Container = container;
}

SurfaceDesc SurfaceImpl::Desc() const {
  const LevelLayout& layout = Layout();
  // Gives the format asked for, not the stored one, with the size of this level rather than of
  // level 0.
  return {mpo_Storage->e_Format(), ResourceType::Surface, mu32_Usage, me_Pool, 0, 0, layout.width, layout.height};
}

Result SurfaceImpl::GetDesc(SurfaceDesc* desc) {
  // The guard comes before any state is touched and lasts until Done has run. Device functions
  // such as LockPixels and LockBuffer take none themselves and rely on the calling method to hold
  // it.
  CallGuard guard(*mpo_Device);
  if (desc == nullptr) return mpo_Device->Done(Op::GetDesc, InvalidCall, {Id(*this)});
  *desc = Desc();
  return mpo_Device->Done(Op::GetDesc, Ok, {Id(*this)});
}

Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, u32 flags) {
  CallGuard guard(*mpo_Device);
  return mpo_Device->LockSurfaceRect(*this, *mpo_Storage, mu32_Face, mu32_Level, rect, flags, mb_Lockable, locked);
}

Result SurfaceImpl::UnlockRect() {
  CallGuard guard(*mpo_Device);
  return mpo_Device->UnlockPixels(*this, *mpo_Storage, mu32_Face, mu32_Level, Op::UnlockRect);
}

// ---- Textures ----

namespace {

Result LevelDesc(DeviceImpl& device, ObjectBase& object, const TextureData& data, u32 face, u32 level,
                 SurfaceDesc* desc) {
  // The limit is shownLevels, the count the application sees, not the number of levels in the
  // storage. The face is not checked here; both callers pass 0.
  if (desc == nullptr || level >= data.shownLevels)
    return device.Done(Op::GetLevelDesc, InvalidCall, {Id(object), level});
  *desc = data.surfaces[face * data.storage.u32_Levels() + level]->Desc();
  return device.Done(Op::GetLevelDesc, Ok, {Id(object), level});
}

Result LevelSurface(DeviceImpl& device, ObjectBase& object, const TextureData& data, Op op, u32 face, u32 level,
                    Surface** surface) {
  // On failure the caller's surface pointer is left as it was, unlike the lock calls, which clear
  // their output.
  if (surface == nullptr || face >= data.storage.u32_Faces() || level >= data.shownLevels) {
    return device.Done(op, InvalidCall, {Id(object), face, level});
  }
  // Surfaces are stored face by face with all stored levels, so the step is u32_Levels and not
  // shownLevels. With 5 stored levels, face 2, level 1 is entry 11.
  SurfaceImpl* found = data.surfaces[face * data.storage.u32_Levels() + level].get();
  // The caller gets a reference of its own and has to Release it; for a level's surface the
  // texture does the counting.
  device.AddPublic(*found);
  *surface = found;
  return device.Done(op, Ok, {Id(object), face, level, Id(*found)});
}

}  // namespace

u32 TextureImpl::GetLevelCount() {
  CallGuard guard(*mpo_Device);
  return m_Data.shownLevels;
}

Result TextureImpl::GetLevelDesc(u32 level, SurfaceDesc* desc) {
  CallGuard guard(*mpo_Device);
  return LevelDesc(*mpo_Device, *this, m_Data, 0, level, desc);
}

Result TextureImpl::GetSurfaceLevel(u32 level, Surface** surface) {
  CallGuard guard(*mpo_Device);
  return LevelSurface(*mpo_Device, *this, m_Data, Op::GetSurfaceLevel, 0, level, surface);
}

Result TextureImpl::LockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) {
  CallGuard guard(*mpo_Device);
  // Must be checked before LockSurfaceRect, which reads the level's layout straight away without a
  // range check.
  if (level >= m_Data.shownLevels) {
    if (locked != nullptr) *locked = {0, nullptr};
    return mpo_Device->Done(Op::LockRect, InvalidCall, {Id(*this), 0, level, flags});
  }
  return mpo_Device->LockSurfaceRect(*this, m_Data.storage, 0, level, rect, flags, m_Data.lockable, locked);
}

Result TextureImpl::UnlockRect(u32 level) {
  CallGuard guard(*mpo_Device);
  if (level >= m_Data.shownLevels) return mpo_Device->Done(Op::UnlockRect, InvalidCall, {Id(*this), 0, level});
  return mpo_Device->UnlockPixels(*this, m_Data.storage, 0, level, Op::UnlockRect);
}

u32 CubeTextureImpl::GetLevelCount() {
  CallGuard guard(*mpo_Device);
  return m_Data.shownLevels;
}

Result CubeTextureImpl::GetLevelDesc(u32 level, SurfaceDesc* desc) {
  CallGuard guard(*mpo_Device);
  // Face 0 answers for all six, because the faces share one set of level layouts.
  return LevelDesc(*mpo_Device, *this, m_Data, 0, level, desc);
}

Result CubeTextureImpl::GetCubeMapSurface(u32 face, u32 level, Surface** surface) {
  CallGuard guard(*mpo_Device);
  return LevelSurface(*mpo_Device, *this, m_Data, Op::GetCubeMapSurface, face, level, surface);
}

Result CubeTextureImpl::LockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) {
  CallGuard guard(*mpo_Device);
  // A face of 6 or more would index past the lock flags and the memory, and the device functions
  // do not check it.
  if (face >= 6 || level >= m_Data.shownLevels) {
    if (locked != nullptr) *locked = {0, nullptr};
    return mpo_Device->Done(Op::LockRect, InvalidCall, {Id(*this), face, level, flags});
  }
  return mpo_Device->LockSurfaceRect(*this, m_Data.storage, face, level, rect, flags, m_Data.lockable, locked);
}

Result CubeTextureImpl::UnlockRect(u32 face, u32 level) {
  CallGuard guard(*mpo_Device);
  // UnlockPixels reads the lock flag of this face and level at once, so both have to be in range
  // here.
  if (face >= 6 || level >= m_Data.shownLevels) {
    return mpo_Device->Done(Op::UnlockRect, InvalidCall, {Id(*this), face, level});
  }
  return mpo_Device->UnlockPixels(*this, m_Data.storage, face, level, Op::UnlockRect);
}

u32 VolumeTextureImpl::GetLevelCount() {
  CallGuard guard(*mpo_Device);
  return m_Data.shownLevels;
}

Result VolumeTextureImpl::GetLevelDesc(u32 level, VolumeDesc* desc) {
  CallGuard guard(*mpo_Device);
  if (desc == nullptr || level >= m_Data.shownLevels) {
    return mpo_Device->Done(Op::GetLevelDesc, InvalidCall, {Id(*this), level});
  }
  // Volumes have no level surfaces to ask, so the description is built from the layout, which also
  // holds the depth.
  const LevelLayout& layout = m_Data.storage.Level(level);
  *desc = {
      m_Data.storage.e_Format(), ResourceType::Volume, mu32_Usage, me_Pool, layout.width, layout.height, layout.depth};
  return mpo_Device->Done(Op::GetLevelDesc, Ok, {Id(*this), level});
}

Result VolumeTextureImpl::LockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) {
  CallGuard guard(*mpo_Device);
  bool valid = locked != nullptr && level < m_Data.shownLevels;
  Box region{};
  if (valid) {
    const LevelLayout& layout = m_Data.storage.Level(level);
    region = {0, 0, layout.width, layout.height, 0, layout.depth};
    if (box != nullptr) {
      const Box& b = *box;
      // Box members are unsigned, so unlike a Rect there is no sign to test; front and back are
      // checked like the other edges.
      valid = b.Left < b.Right && b.Top < b.Bottom && b.Front < b.Back && b.Right <= layout.width &&
              b.Bottom <= layout.height && b.Back <= layout.depth;
      if (valid && po_FindFormat(m_Data.storage.e_Stored())->blockBytes != 0) {
        // Front and Back need no alignment: blocks span only width and height, and RegionOf counts
        // single slices.
        valid = b.Left % 4 == 0 && b.Top % 4 == 0 && (b.Right % 4 == 0 || b.Right == layout.width) &&
                (b.Bottom % 4 == 0 || b.Bottom == layout.height);
      }
      region = b;
    }
  }
  if (!valid) {
    if (locked != nullptr) *locked = {};
    return mpo_Device->Done(Op::LockBox, InvalidCall, {Id(*this), 0, level, flags});
  }
  // Goes straight to LockPixels, since LockSurfaceRect can only describe a single slice. Volumes
  // have one face, number 0.
  return mpo_Device->LockPixels(*this, m_Data.storage, 0, level, &region, flags, m_Data.lockable, Op::LockBox, locked);
}

Result VolumeTextureImpl::UnlockBox(u32 level) {
  CallGuard guard(*mpo_Device);
  if (level >= m_Data.shownLevels) return mpo_Device->Done(Op::UnlockBox, InvalidCall, {Id(*this), 0, level});
  return mpo_Device->UnlockPixels(*this, m_Data.storage, 0, level, Op::UnlockBox);
}

// ---- Buffers ----

Result VertexBufferImpl::Lock(u32 offset, u32 size, void** data, u32 flags) {
  CallGuard guard(*mpo_Device);
  // The usage bits are reduced to two flags so that LockBuffer need not know which kind of buffer
  // it locks.
  return mpo_Device->LockBuffer(*this, m_Data, (mu32_Usage & Usage::Dynamic) != 0, (mu32_Usage & Usage::WriteOnly) != 0,
                                offset, size, data, flags);
}

Result VertexBufferImpl::Unlock() {
  CallGuard guard(*mpo_Device);
  return mpo_Device->UnlockBuffer(*this, m_Data);
}

Result VertexBufferImpl::GetDesc(VertexBufferDesc* desc) {
  CallGuard guard(*mpo_Device);
  if (desc == nullptr) return mpo_Device->Done(Op::GetDesc, InvalidCall, {Id(*this)});
  *desc = {Format::VertexData, ResourceType::VertexBuffer, mu32_Usage, me_Pool, m_Data.size, 0};
  return mpo_Device->Done(Op::GetDesc, Ok, {Id(*this)});
}

Result IndexBufferImpl::Lock(u32 offset, u32 size, void** data, u32 flags) {
  CallGuard guard(*mpo_Device);
  return mpo_Device->LockBuffer(*this, m_Data, (mu32_Usage & Usage::Dynamic) != 0, (mu32_Usage & Usage::WriteOnly) != 0,
                                offset, size, data, flags);
}

Result IndexBufferImpl::Unlock() {
  CallGuard guard(*mpo_Device);
  return mpo_Device->UnlockBuffer(*this, m_Data);
}

Result IndexBufferImpl::GetDesc(IndexBufferDesc* desc) {
  CallGuard guard(*mpo_Device);
  if (desc == nullptr) return mpo_Device->Done(Op::GetDesc, InvalidCall, {Id(*this)});
  *desc = {me_Format, ResourceType::IndexBuffer, mu32_Usage, me_Pool, m_Data.size};
  return mpo_Device->Done(Op::GetDesc, Ok, {Id(*this)});
}

// ---- Shaders ----

namespace {

Result Function(DeviceImpl& device, const ObjectBase& object, const ShaderData& shader, void* data, u32* bytes) {
  const std::vector<u32>& tokens = shader.program->function;
  const u32 size = static_cast<u32>(tokens.size() * sizeof(u32));
  // Null data asks for the size alone. A shader of 10 tokens needs 40 bytes: a capacity of 39
  // fails and leaves *bytes unchanged, while 64 succeeds and sets it to 40.
  if (bytes == nullptr || (data != nullptr && *bytes < size)) {
    return device.Done(Op::GetFunction, InvalidCall, {Id(object)});
  }
  if (data != nullptr) std::memcpy(data, tokens.data(), size);
  *bytes = size;
  return device.Done(Op::GetFunction, Ok, {Id(object), size});
}

}  // namespace

Result VertexShaderImpl::GetFunction(void* data, u32* bytes) {
  CallGuard guard(*mpo_Device);
  return Function(*mpo_Device, *this, m_Data, data, bytes);
}

Result PixelShaderImpl::GetFunction(void* data, u32* bytes) {
  CallGuard guard(*mpo_Device);
  return Function(*mpo_Device, *this, m_Data, data, bytes);
}

// ---- Queries ----

Result QueryImpl::Issue(u32 flags) {
  CallGuard guard(*mpo_Device);
  const auto done = [&](Result result) { return mpo_Device->Done(Op::QueryIssue, result, {Id(*this), flags}); };
  if (me_Type == QueryType::Event) {
    // An event only ends.
    if (flags != gfx::Issue::End) return done(InvalidCall);
    me_State = State::Issued;
    // Refilled at every End. With a count of 2, the next two GetData calls return False and the
    // third delivers the result.
    mu32_FalseLeft = mpo_Device->config().faults.eventQueryFalseCount;
    return done(Ok);
  }
  if (flags == gfx::Issue::Begin) {
    // The flush comes first so that draws made before Begin land in the count taken and dropped on
    // the next line, not in this query's result.
    mpo_Device->Flush();
    mpo_Device->TakeOcclusionSamples();
    me_State = State::Building;
    return done(Ok);
  }
  if (flags != gfx::Issue::End) return done(InvalidCall);
  mpo_Device->Flush();
  // Flushed just before, so the draws since Begin are counted. An End without a Begin, or a second
  // End in a row, gives 0.
  mu32_Samples = me_State == State::Building ? mpo_Device->TakeOcclusionSamples() : 0;
  me_State = State::Issued;
  return done(Ok);
}

Result QueryImpl::GetData(void* data, u32 size, u32 flags) {
  CallGuard guard(*mpo_Device);
  const auto done = [&](Result result) { return mpo_Device->Done(Op::QueryGetData, result, {Id(*this), size, flags}); };
  // Null data with size 0 is a valid way to poll for completion. Otherwise the buffer must hold
  // the 4 bytes that GetDataSize reports, and the query must have been ended.
  if ((flags & ~gfx::GetData::Flush) != 0 || (data == nullptr && size != 0) || (data != nullptr && size < 4) ||
      me_State != State::Issued) {
    return done(InvalidCall);
  }
  // Tested before the counter, so calls on a lost device do not use up scripted False answers.
  if (mpo_Device->b_Lost()) return done(DeviceLost);
  // Only events ever set this counter; occlusion queries find it at 0 and answer at once.
  if (mu32_FalseLeft > 0) {
    --mu32_FalseLeft;
    return done(False);
  }
  // Runs whether or not the caller passed the Flush flag, which is accepted but makes no
  // difference here.
  mpo_Device->Flush();
  // A finished event reports 1. The state stays Issued, so the result can be read again.
  const u32 value = me_Type == QueryType::Event ? 1u : mu32_Samples;
  if (data != nullptr) std::memcpy(data, &value, sizeof value);
  return done(Ok);
}

}  // namespace gfx::detail
