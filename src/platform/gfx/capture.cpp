// Capture files of the device's call stream: the writer the device uses, the
// reader that checks a whole file, and the replay into a new device.

#include "platform/gfx/capture.h"

#include <zlib.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "platform/gfx/device_impl.h"

namespace gfx {
namespace {

// Spelled as single characters so that there is no terminator and sizeof gives exactly the eight
// bytes that Open writes and Parse compares.
constexpr char kMagic[8] = {'Z', 'G', 'F', 'X', 'C', 'A', 'P', '1'};
// Marks the end record in the field where other records carry their Op. It must stay outside the
// range of Op, and Parse has to test for it before its range check, which would refuse it as
// unknown.
constexpr u16 kEndOp = 0xFFFF;
// op, counts, result.
constexpr u32 kFixedBody = 8;

// Writer and reader both run this over the body alone. The length and checksum in front of the
// body are not covered.
u32 u32_Crc(const u8* data, size_t bytes) { return static_cast<u32>(crc32(0, data, static_cast<uInt>(bytes))); }

// Appends the raw bytes of the value, so the width and byte order of T on this machine become the
// file format. Changing the type of an argument at a call changes the layout that Parse reads.
template <class T>
void Put(std::vector<u8>& out, const T& value) {
  const u8* p = reinterpret_cast<const u8*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Copies instead of casting the pointer, because record data has no padding and the next record
// may start at any address. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Get(const u8* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
  // Longer messages are cut to 511 characters; vsnprintf still terminates them.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

// ---- Writer ----

namespace detail {

// Gives null when the file cannot be created. Otherwise an existing file is emptied and the magic
// goes out first, since Parse expects the first record right behind it.
std::unique_ptr<CaptureWriter> CaptureWriter::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  std::fwrite(kMagic, 1, sizeof kMagic, file);
  return std::unique_ptr<CaptureWriter>(new CaptureWriter(file));
}

// Closing writes out what stdio still buffers but adds no end record. A file closed without a call
// of End is refused by Parse as truncated.
CaptureWriter::~CaptureWriter() { std::fclose(mp_File); }

void CaptureWriter::Record(Op op, Result result, std::initializer_list<i64> ints, std::initializer_list<f32> floats,
                           const std::vector<u8>& data) {
  Write(static_cast<u16>(op), result, ints, floats, data);
}

// The end record has no arguments, so its body is just the 8 fixed bytes. The flush hands the
// finished capture to the system without waiting for the destructor.
void CaptureWriter::End() {
  Write(kEndOp, Ok, {}, {}, {});
  Flush();
}

void CaptureWriter::Flush() { std::fflush(mp_File); }

// Lays out one record: body length and checksum as two u32, then the body with op (2 bytes), the
// two counts (1 byte each), the result, the integers, the floats and the data. Two integers and 4
// data bytes make a body of 8 + 16 + 4 = 28 bytes.
void CaptureWriter::Write(u16 op, Result result, std::initializer_list<i64> ints, std::initializer_list<f32> floats,
                          const std::vector<u8>& data) {
  // The limits of 6 and 4 are the ones Parse enforces. Further arguments are dropped here, so an
  // operation with more of them has to put the rest into data.
  const u8 intCount = static_cast<u8>(ints.size() < 6 ? ints.size() : 6);
  const u8 floatCount = static_cast<u8>(floats.size() < 4 ? floats.size() : 4);
  // The body is built in a member, so its memory is reused from call to call. It has to be
  // complete before the header, which needs its size and checksum.
  m_Body.clear();
  Put(m_Body, op);
  Put(m_Body, intCount);
  Put(m_Body, floatCount);
  Put(m_Body, result);
  for (u8 i = 0; i < intCount; ++i) Put(m_Body, ints.begin()[i]);
  for (u8 i = 0; i < floatCount; ++i) Put(m_Body, floats.begin()[i]);
  m_Body.insert(m_Body.end(), data.begin(), data.end());
  const u32 header[2] = {static_cast<u32>(m_Body.size()), u32_Crc(m_Body.data(), m_Body.size())};
  std::fwrite(header, sizeof header, 1, mp_File);
  std::fwrite(m_Body.data(), 1, m_Body.size(), mp_File);
}

}  // namespace detail

// ---- Reader ----

std::optional<CaptureFile> CaptureFile::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "capture refused: cannot open " + path;
    return std::nullopt;
  }
  // The extra parentheses keep this from being read as a function declaration. The stream buffer
  // iterators take the bytes as they are, without skipping white space.
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(std::move(bytes), error);
}

// Checks the whole file before anything is replayed, and on the first problem sets the error and
// returns nothing. Records keep their arguments by value and their data as a position in the
// file's bytes, which the returned CaptureFile owns.
std::optional<CaptureFile> CaptureFile::Parse(std::vector<u8> bytes, std::string* error) {
  const auto refuse = [error](const std::string& why) -> std::optional<CaptureFile> {
    *error = "capture refused: " + why;
    return std::nullopt;
  };
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return refuse("not a capture file (no ZGFXCAP1 header)");
  }
  // Data positions are stored as u32, so each offset in the file has to fit in 32 bits.
  if (bytes.size() > 0xFFFFFFFFu) return refuse("larger than 4 GiB");
  CaptureFile file;
  size_t at = sizeof kMagic;
  bool ended = false;
  while (at < bytes.size()) {
    const size_t number = file.m_Records.size() + 1;
    // Written as a subtraction because at never passes the size, so the difference cannot wrap.
    // The same holds for the length test below.
    if (bytes.size() - at < 8) {
      return refuse(Text("truncated at byte %zu: record %zu needs an 8-byte header, %zu bytes are left", at, number,
                         bytes.size() - at));
    }
    const u32 length = Get<u32>(&bytes[at]);
    const u32 crc = Get<u32>(&bytes[at + 4]);
    at += 8;
    if (length > bytes.size() - at) {
      return refuse(
          Text("truncated at byte %zu: record %zu has %u bytes, %zu are left", at, number, length, bytes.size() - at));
    }
    const u8* body = &bytes[at];
    // The checksum comes before any field is read, so damaged bytes are reported as corruption and
    // not as a strange operation or count.
    if (u32_Crc(body, length) != crc) return refuse(Text("record %zu at byte %zu is corrupt (checksum)", number, at));
    if (length < kFixedBody) return refuse(Text("record %zu at byte %zu is shorter than its fields", number, at));
    CaptureRecord record{};
    const u16 op = Get<u16>(body);
    record.intCount = body[2];
    record.floatCount = body[3];
    record.result = Get<i32>(body + 4);
    // The counts are single bytes, so this sum stays small even for bad ones and cannot overflow
    // before the test below. With 2 integers and 1 float it is 8 + 16 + 4 = 28, and a body of 40
    // bytes then has 12 bytes of data.
    const u32 fields = kFixedBody + 8u * record.intCount + 4u * record.floatCount;
    if (record.intCount > 6 || record.floatCount > 4 || fields > length) {
      return refuse(Text("record %zu at byte %zu has bad argument counts", number, at));
    }
    for (u8 i = 0; i < record.intCount; ++i) record.ints[i] = Get<i64>(body + kFixedBody + 8u * i);
    for (u8 i = 0; i < record.floatCount; ++i) {
      record.floats[i] = Get<f32>(body + kFixedBody + 8u * record.intCount + 4u * i);
    }
    // Kept as an offset and not a pointer, so it stays valid when the bytes are moved into the
    // file object at the end.
    record.dataOffset = static_cast<u32>(at + fields);
    record.dataBytes = length - fields;
    at += length;
    // The end marker is noted but not stored, so the replay never gets it as a record and it has
    // no number of its own.
    if (op == kEndOp) {
      ended = true;
      continue;
    }
    if (op >= static_cast<u16>(Op::Count)) return refuse(Text("record %zu has unknown operation %u", number, op));
    record.op = static_cast<Op>(op);
    // True in both wrong cases: the first record is something other than CreateDevice, or a later
    // one is CreateDevice. The replay relies on this and creates its device without looking for an
    // older one.
    if ((record.op == Op::CreateDevice) != file.m_Records.empty()) {
      return refuse(Text("record %zu: a capture holds one device creation, first", number));
    }
    if (record.op == Op::Present) ++file.mu32_Presents;
    file.m_Records.push_back(record);
  }
  if (file.m_Records.empty()) return refuse("no device was created");
  if (!ended) return refuse("truncated: no end record (the file ends before the device was released)");
  // Moved only after the last check, since the loop above reads from bytes until it ends.
  file.m_Bytes = std::move(bytes);
  return file;
}

// ---- Replay ----

namespace {

using detail::ObjectBase;

// Runs the records of a checked capture against a new device and stops at the first answer that
// differs. Captured ids are mapped to the ids of the replay's own objects, and the references
// taken are counted so that they can be given back after a failure. It keeps references to the
// capture and the options, which must outlive it.
class Replayer {
 public:
  Replayer(const CaptureFile& capture, const ReplayOptions& options, std::string* error)
      : m_Capture(capture), m_Options(options), mp_Error(error) {}

  bool b_Run() {
    bool ok = true;
    for (const CaptureRecord& record : m_Capture.Records()) {
      mp_Record = &record;
      // Counts from 1, like the numbers in the messages of Parse, so both name the same record.
      ++mu32_Number;
      if (!b_Step()) {
        ok = false;
        break;
      }
    }
    // Held objects and the device go before the Direct3D object that created the device. After a
    // full run the capture's own Release records have dropped references, so this is needed only
    // when the replay stopped early.
    if (!ok) ReleaseHeld();
    if (mpo_D3D != nullptr) mpo_D3D->Release();
    return ok;
  }

 private:
  // Always returns false, so that a step can report and leave in one statement. The error pointer
  // is written without a test and must not be null.
  bool b_Fail(const std::string& why) {
    *mp_Error = Text("replay stopped at record %u (%s): %s", mu32_Number, OpName(mp_Record->op), why.c_str());
    return false;
  }

  // The counts are minimums, while the data size must match exactly unless it is given as -1.
  // Steps that work out the size themselves also call this with the expected value after a
  // mismatch, just to get the message.
  bool b_Need(u32 ints, u32 floats, i64 dataBytes) {
    const CaptureRecord& r = *mp_Record;
    if (r.intCount < ints || r.floatCount < floats || (dataBytes >= 0 && r.dataBytes != dataBytes)) {
      return b_Fail(Text("%u integers, %u floats and %u data bytes do not fit the operation", r.intCount, r.floatCount,
                         r.dataBytes));
    }
    return true;
  }

  // Keeps the low 32 bits. An argument captured as -1 comes out as 0xFFFFFFFF, and a cast to i32
  // makes it -1 again. The index is not checked against the count; since Parse zeroes each record,
  // an argument that was not captured reads as 0.
  u32 U(u32 i) const { return static_cast<u32>(mp_Record->ints[i]); }
  const u8* Data() const { return m_Capture.p_Data(*mp_Record); }

  bool b_Device() {
    if (mpo_Device == nullptr) return b_Fail("there is no device");
    return true;
  }

  // The replay's object of a captured id while it exists, or null. Objects
  // are found by id in the device, never through a pointer kept here, so a
  // capture cannot make the replay touch an object that is gone.
  Object* po_Resolve(u32 id) const {
    const auto found = m_Objects.find(id);
    if (found == m_Objects.end() || mpo_Impl == nullptr || !detail::DeviceImpl::b_Alive(mpo_Impl)) return nullptr;
    // The device is asked on each lookup, so an id whose object is gone gives null even though its
    // entry stays in m_Objects.
    ObjectBase* base = mpo_Impl->po_Live(found->second);
    return base != nullptr ? base->mpo_Interface : nullptr;
  }

  // The object of a captured id; id 0 gives null. False when there is no
  // such object or it is of another kind.
  template <class T>
  bool b_Object(u32 id, T** out) {
    *out = nullptr;
    // Null is a valid argument for setters such as SetTexture, so id 0 succeeds. Callers that need
    // an object have to test the pointer themselves.
    if (id == 0) return true;
    *out = dynamic_cast<T*>(po_Resolve(id));
    if (*out == nullptr) return b_Fail(Text("object %u does not exist or is of another kind", id));
    return true;
  }

  // A call's result must be the captured one.
  bool b_Same(Result result) {
    if (result != mp_Record->result) {
      return b_Fail(Text("answered 0x%08X where the capture has 0x%08X", static_cast<u32>(result),
                         static_cast<u32>(mp_Record->result)));
    }
    return true;
  }

  // An object the replay now holds one more reference to.
  template <class T>
  bool b_Took(Result result, u32 id, T* object, u32 owner = 0) {
    // The result is compared first. After that, object and id must agree: a call that gave no
    // object has to be captured with id 0, and one that gave an object with a nonzero id.
    if (!b_Same(result)) return false;
    if (object == nullptr) return id == 0 ? true : b_Fail("no object was handed out");
    if (id == 0) return b_Fail("the capture names no object");
    // The same object may be handed out again, for instance by GetTexture. The mapping is then
    // written once more and only the held count grows.
    m_Objects[id] = dynamic_cast<ObjectBase*>(static_cast<Object*>(object))->mu32_Id;
    if (owner != 0) m_Owners[id] = owner;
    ++m_Held[id];
    return true;
  }

  // Gives the texture for a level surface and the id itself for everything else, so a level has
  // one lock key whichever way it is reached. With surface 7 belonging to texture 3, locks through
  // 7 and through 3 are both filed under 3.
  u32 u32_Owner(u32 id) const {
    const auto found = m_Owners.find(id);
    return found != m_Owners.end() ? found->second : id;
  }

  // After a failure: the references the replay still holds.
  void ReleaseHeld() {
    // Objects go before the device because po_Resolve needs a living device to find them.
    for (auto& [id, count] : m_Held) {
      // Resolved anew for each reference, since the Release before may have been the last one and
      // the object may be gone.
      for (; count > 0; --count) {
        if (Object* object = po_Resolve(id)) object->Release();
      }
    }
    m_Held.clear();
    for (; mu32_DeviceRefs > 0; --mu32_DeviceRefs) mpo_Device->Release();
  }

  // The pixel storage behind a surface or texture of the replay device.
  static const detail::PixelStorage* po_Storage(Object* object) {
    // A surface is asked for its storage directly; any other object is reached through the texture
    // part of its base. Null means that there are no pixels to lock.
    ObjectBase* base = dynamic_cast<ObjectBase*>(object);
    if (base == nullptr) return nullptr;
    if (auto* surface = dynamic_cast<detail::SurfaceImpl*>(object)) return &surface->Storage();
    return base->mpo_Texture != nullptr ? &base->mpo_Texture->storage : nullptr;
  }

  bool b_Step();
  bool b_Create();
  bool b_LockPixels();
  bool b_UnlockPixels();
  bool b_Buffer();

  // Where the pixels of an open lock are. The captured pixels come only with the unlock record, so
  // the address and the region have to be kept until then.
  struct PixelLock {
    u8* bits;
    detail::PixelRegion region;
  };

  const CaptureFile& m_Capture;
  const ReplayOptions& m_Options;
  std::string* mp_Error;
  const CaptureRecord* mp_Record = nullptr;
  u32 mu32_Number = 0;
  Direct3D* mpo_D3D = nullptr;
  Device* mpo_Device = nullptr;
  detail::DeviceImpl* mpo_Impl = nullptr;
  // Device references the replay owns: 1 from CreateDevice, then moved by AddRef and Release
  // records with id 0.
  u32 mu32_DeviceRefs = 0;
  std::unordered_map<u32, u32> m_Objects;                       // captured id -> id in the replay
  std::unordered_map<u32, u32> m_Owners;                        // level surface -> its texture
  std::map<u32, u32> m_Held;                                    // references the replay holds
  std::map<std::tuple<u32, u32, u32>, PixelLock> m_PixelLocks;  // owner, face, level
  std::map<u32, std::pair<u8*, u32>> m_BufferLocks;             // buffer -> bytes, length
};

// Each case rebuilds the arguments, makes the object and passes it to b_Took with its captured id.
// Where the id is stored differs by operation: in an integer for some, in the data for others.
bool Replayer::b_Create() {
  const CaptureRecord& r = *mp_Record;
  if (!b_Device()) return false;
  Device& d = *mpo_Device;
  switch (r.op) {
    case Op::CreateTexture: {
      if (!b_Need(6, 0, 4)) return false;
      Texture* t = nullptr;
      const Result result =
          d.CreateTexture(U(0), U(1), U(2), U(3), static_cast<gfx::Format>(U(4)), static_cast<Pool>(U(5)), &t, nullptr);
      return b_Took(result, Get<u32>(Data()), t);
    }
    case Op::CreateCubeTexture: {
      if (!b_Need(5, 0, 4)) return false;
      CubeTexture* t = nullptr;
      const Result result =
          d.CreateCubeTexture(U(0), U(1), U(2), static_cast<gfx::Format>(U(3)), static_cast<Pool>(U(4)), &t, nullptr);
      return b_Took(result, Get<u32>(Data()), t);
    }
    case Op::CreateVolumeTexture: {
      // There are more arguments than the six integers a record can hold, so the pool and the id
      // travel as two u32 in the data.
      if (!b_Need(6, 0, 8)) return false;
      VolumeTexture* t = nullptr;
      const Result result = d.CreateVolumeTexture(U(0), U(1), U(2), U(3), U(4), static_cast<gfx::Format>(U(5)),
                                                  static_cast<Pool>(Get<u32>(Data())), &t, nullptr);
      return b_Took(result, Get<u32>(Data() + 4), t);
    }
    case Op::CreateRenderTarget: {
      if (!b_Need(5, 0, 0)) return false;
      Surface* s = nullptr;
      // The two zeros are fixed here and do not come from the record; the fourth integer is the
      // argument after them and the fifth the id.
      const Result result = d.CreateRenderTarget(U(0), U(1), static_cast<gfx::Format>(U(2)), 0, 0, U(3), &s, nullptr);
      return b_Took(result, U(4), s);
    }
    case Op::CreateDepthStencilSurface: {
      if (!b_Need(5, 0, 0)) return false;
      Surface* s = nullptr;
      const Result result =
          d.CreateDepthStencilSurface(U(0), U(1), static_cast<gfx::Format>(U(2)), 0, 0, U(3), &s, nullptr);
      return b_Took(result, U(4), s);
    }
    case Op::CreateVertexBuffer: {
      if (!b_Need(4, 0, 4)) return false;
      VertexBuffer* b = nullptr;
      const Result result = d.CreateVertexBuffer(U(0), U(1), U(2), static_cast<Pool>(U(3)), &b, nullptr);
      return b_Took(result, Get<u32>(Data()), b);
    }
    case Op::CreateIndexBuffer: {
      if (!b_Need(4, 0, 4)) return false;
      IndexBuffer* b = nullptr;
      const Result result =
          d.CreateIndexBuffer(U(0), U(1), static_cast<gfx::Format>(U(2)), static_cast<Pool>(U(3)), &b, nullptr);
      return b_Took(result, Get<u32>(Data()), b);
    }
    case Op::CreateVertexDeclaration: {
      if (!b_Need(2, 0, -1)) return false;
      if (U(0) > kMaxVertexElements || r.dataBytes != U(0) * sizeof(VertexElement)) return b_Need(2, 0, U(0) * 8);
      // The capture holds the elements without the end marker, hence one more slot that gets
      // kDeclEnd. The count was limited above, so the + 1 cannot wrap and the copy fits.
      std::vector<VertexElement> elements(U(0) + 1);
      std::memcpy(elements.data(), Data(), r.dataBytes);
      elements.back() = kDeclEnd;
      VertexDeclaration* declaration = nullptr;
      const Result result = d.CreateVertexDeclaration(elements.data(), &declaration);
      return b_Took(result, U(1), declaration);
    }
    case Op::CreateVertexShader:
    case Op::CreatePixelShader: {
      // The size is captured in bytes and must be a nonzero multiple of 4. 12 bytes give 3 tokens;
      // 10 would leave part of a token outside the vector that the copy fills.
      if (!b_Need(2, 0, U(0)) || U(0) % 4 != 0 || U(0) == 0) return b_Fail("the function is not whole tokens");
      std::vector<u32> tokens(U(0) / 4);
      std::memcpy(tokens.data(), Data(), U(0));
      if (r.op == Op::CreateVertexShader) {
        VertexShader* s = nullptr;
        const Result result = d.CreateVertexShader(tokens.data(), &s);
        return b_Took(result, U(1), s);
      }
      PixelShader* s = nullptr;
      const Result result = d.CreatePixelShader(tokens.data(), &s);
      return b_Took(result, U(1), s);
    }
    case Op::CreateQuery: {
      if (!b_Need(1, 0, 0)) return false;
      // A record with a single integer is a call that passed no place for the query. It is
      // repeated with null, so only the result is compared and no reference is taken.
      if (r.intCount == 1) return b_Same(d.CreateQuery(static_cast<QueryType>(U(0)), nullptr));
      Query* q = nullptr;
      const Result result = d.CreateQuery(static_cast<QueryType>(U(0)), &q);
      return b_Took(result, U(1), q);
    }
    default: return b_Fail("not a creation");
  }
}

// Repeats a lock and remembers its memory for the unlock record. The record always holds face,
// level and a box; a rectangle is a box of one slice, from 0 to 1.
bool Replayer::b_LockPixels() {
  const CaptureRecord& r = *mp_Record;
  if (!b_Need(4, 0, sizeof(Box))) return false;
  const Box box = Get<Box>(Data());
  const u32 id = U(0), face = U(1), level = U(2), flags = U(3);
  Object* object = nullptr;
  if (!b_Object(id, &object)) return false;
  if (object == nullptr) return b_Fail("no object");
  // Asked before the device is called, so that an entry of an open lock is never overwritten.
  if (m_PixelLocks.count({u32_Owner(id), face, level}) != 0) return b_Fail("the level is locked already");
  const Rect rect{static_cast<i32>(box.Left), static_cast<i32>(box.Top), static_cast<i32>(box.Right),
                  static_cast<i32>(box.Bottom)};
  LockedRect locked{};
  LockedBox lockedBox{};
  // Stays when the object is of a kind the operation does not fit. It is then compared with the
  // capture like an answer from the device.
  Result result = InvalidCall;
  if (r.op == Op::LockBox) {
    if (auto* volume = dynamic_cast<VolumeTexture*>(object)) result = volume->LockBox(level, &lockedBox, &box, flags);
  } else if (box.Front != 0 || box.Back != 1) {
    return b_Fail("a rectangle lock with a box of several slices");
  } else if (auto* surface = dynamic_cast<Surface*>(object)) {
    // A surface needs no level for its own lock. The level and face in the record still matter,
    // because the key and the region below are made from them.
    result = surface->LockRect(&locked, &rect, flags);
  } else if (auto* texture = dynamic_cast<Texture*>(object)) {
    result = texture->LockRect(level, &locked, &rect, flags);
  } else if (auto* cube = dynamic_cast<CubeTexture*>(object)) {
    result = cube->LockRect(face, level, &locked, &rect, flags);
  }
  if (!b_Same(result)) return false;
  // The storage checked the box against the level when it locked.
  const detail::PixelStorage* storage = po_Storage(object);
  if (storage == nullptr) return b_Fail("no pixels behind the object");
  u8* bits = static_cast<u8*>(r.op == Op::LockBox ? lockedBox.pBits : locked.pBits);
  m_PixelLocks[{u32_Owner(id), face, level}] = {bits, detail::RegionOf(*storage, level, box)};
  return true;
}

bool Replayer::b_UnlockPixels() {
  const CaptureRecord& r = *mp_Record;
  if (!b_Need(3, 0, -1)) return false;
  const u32 id = U(0), face = U(1), level = U(2);
  Object* object = nullptr;
  if (!b_Object(id, &object)) return false;
  if (object == nullptr) return b_Fail("no object");
  const auto found = m_PixelLocks.find({u32_Owner(id), face, level});
  if (found == m_PixelLocks.end()) return b_Fail("the level is not locked");
  const detail::PixelRegion& region = found->second.region;
  // Widened to 64 bits before the multiplication. 16 bytes per row, 4 rows and 1 slice expect 64
  // bytes of data.
  const u64 expected = u64{region.rowBytes} * region.rows * region.slices;
  if (r.dataBytes != expected) return b_Need(3, 0, static_cast<i64>(expected));
  const u8* from = Data();
  // The captured rows are packed without gaps, while the locked memory is spaced by its pitches.
  // With 16 bytes per row and a pitch of 256, row 2 is read at byte 32 and written at byte 512.
  for (u32 slice = 0; slice < region.slices; ++slice) {
    for (u32 row = 0; row < region.rows; ++row) {
      std::memcpy(
          found->second.bits + static_cast<size_t>(slice) * region.slicePitch + static_cast<size_t>(row) * region.pitch,
          from, region.rowBytes);
      from += region.rowBytes;
    }
  }
  // This has to follow the copy, because region refers into the entry that is erased. The copy in
  // turn has to come before the unlock, while the memory is still locked.
  m_PixelLocks.erase(found);
  Result result = InvalidCall;
  if (r.op == Op::UnlockBox) {
    if (auto* volume = dynamic_cast<VolumeTexture*>(object)) result = volume->UnlockBox(level);
  } else if (auto* surface = dynamic_cast<Surface*>(object)) {
    result = surface->UnlockRect();
  } else if (auto* texture = dynamic_cast<Texture*>(object)) {
    result = texture->UnlockRect(level);
  } else if (auto* cube = dynamic_cast<CubeTexture*>(object)) {
    result = cube->UnlockRect(face, level);
  }
  return b_Same(result);
}

// Lock and Unlock of vertex and index buffers work like the pixel locks: the lock keeps the
// address and length, and the unlock record brings the bytes to write.
bool Replayer::b_Buffer() {
  const CaptureRecord& r = *mp_Record;
  if (!b_Need(r.op == Op::Lock ? 4 : 1, 0, -1)) return false;
  Object* object = nullptr;
  if (!b_Object(U(0), &object)) return false;
  auto* vertices = dynamic_cast<VertexBuffer*>(object);
  auto* indices = dynamic_cast<IndexBuffer*>(object);
  if (vertices == nullptr && indices == nullptr) return b_Fail("not a buffer");
  if (r.op == Op::Lock) {
    if (!b_Need(4, 0, 0) || m_BufferLocks.count(U(0)) != 0) return b_Fail("the buffer is locked already");
    void* bits = nullptr;
    u32 size = 0;
    if (vertices != nullptr) {
      VertexBufferDesc desc{};
      vertices->GetDesc(&desc);
      size = desc.Size;
    } else {
      IndexBufferDesc desc{};
      indices->GetDesc(&desc);
      size = desc.Size;
    }
    const Result result =
        vertices != nullptr ? vertices->Lock(U(1), U(2), &bits, U(3)) : indices->Lock(U(1), U(2), &bits, U(3));
    if (!b_Same(result)) return false;
    // The buffer checked offset and size when it locked.
    m_BufferLocks[U(0)] = {static_cast<u8*>(bits), U(2) != 0 ? U(2) : size - U(1)};
    return true;
  }
  const auto found = m_BufferLocks.find(U(0));
  if (found == m_BufferLocks.end()) return b_Fail("the buffer is not locked");
  // The length kept from the lock limits the copy, so a record of any other size is refused before
  // a byte is written.
  if (r.dataBytes != found->second.second) return b_Need(1, 0, found->second.second);
  std::memcpy(found->second.first, Data(), r.dataBytes);
  m_BufferLocks.erase(found);
  return b_Same(vertices != nullptr ? vertices->Unlock() : indices->Unlock());
}

// Routes a record by its operation. Device creation comes first, then the operations on objects
// and the creations; what is left goes to the second switch, which needs a device.
bool Replayer::b_Step() {
  const CaptureRecord& r = *mp_Record;
  if (r.op == Op::CreateDevice) {
    PresentParameters parameters{};
    if (!b_Need(1, 0, sizeof parameters)) return false;
    std::memcpy(&parameters, Data(), sizeof parameters);
    mpo_D3D = Direct3DCreateWithConfig(kSdkVersion, m_Options.config);
    if (mpo_D3D == nullptr) return b_Fail("no Direct3D object");
    const Result result =
        mpo_D3D->CreateDevice(0, DevType::HAL, parameters.hDeviceWindow, U(0), &parameters, &mpo_Device);
    if (!b_Same(result)) return false;
    // Taken only after the result matched. Object lookups go through this pointer, and when the
    // device is later released it stays set and po_Resolve asks b_Alive before using it.
    mpo_Impl = dynamic_cast<detail::DeviceImpl*>(mpo_Device);
    mu32_DeviceRefs = 1;
    return true;
  }
  switch (r.op) {
    case Op::AddRef:
    case Op::Release: {
      if (!b_Need(2, 0, 0)) return false;
      const u32 id = U(0);
      const bool add = r.op == Op::AddRef;
      u32 count = 0;
      if (id == 0) {
        if (!b_Device()) return false;
        if (add) {
          count = mpo_Device->AddRef();
          ++mu32_DeviceRefs;
        } else {
          // Checked before the release, so a capture can give back only references that the replay
          // took itself. The same rule holds for objects through m_Held.
          if (mu32_DeviceRefs == 0) return b_Fail("the replay holds no device reference");
          --mu32_DeviceRefs;
          count = mpo_Device->Release();
          // With its last reference gone the device may no longer be used; b_Device then refuses
          // any later device call.
          if (mu32_DeviceRefs == 0) mpo_Device = nullptr;
        }
      } else {
        Object* object = nullptr;
        if (!b_Object(id, &object)) return false;
        if (add) {
          count = object->AddRef();
          ++m_Held[id];
        } else {
          if (m_Held[id] == 0) return b_Fail(Text("the replay holds no reference to object %u", id));
          --m_Held[id];
          count = object->Release();
        }
      }
      // The count after the call must match too, so a difference in how the device keeps
      // references shows up here even when the calls succeed.
      if (count != U(1)) return b_Fail(Text("count %u where the capture has %u", count, U(1)));
      return true;
    }
    case Op::CreateTexture:
    case Op::CreateCubeTexture:
    case Op::CreateVolumeTexture:
    case Op::CreateRenderTarget:
    case Op::CreateDepthStencilSurface:
    case Op::CreateVertexBuffer:
    case Op::CreateIndexBuffer:
    case Op::CreateVertexDeclaration:
    case Op::CreateVertexShader:
    case Op::CreatePixelShader:
    case Op::CreateQuery: return b_Create();
    case Op::LockRect:
    case Op::LockBox: return b_LockPixels();
    case Op::UnlockRect:
    case Op::UnlockBox: return b_UnlockPixels();
    case Op::Lock:
    case Op::Unlock: return b_Buffer();
    case Op::GetSurfaceLevel:
    case Op::GetCubeMapSurface: {
      if (!b_Need(4, 0, 0)) return false;
      Object* object = nullptr;
      if (!b_Object(U(0), &object)) return false;
      Surface* surface = nullptr;
      Result result = InvalidCall;
      if (auto* texture = dynamic_cast<Texture*>(object); texture != nullptr && r.op == Op::GetSurfaceLevel) {
        result = texture->GetSurfaceLevel(U(2), &surface);
      } else if (auto* cube = dynamic_cast<CubeTexture*>(object); cube != nullptr && r.op == Op::GetCubeMapSurface) {
        result = cube->GetCubeMapSurface(U(1), U(2), &surface);
      }
      // The owner is resolved before it is stored, so m_Owners leads to the texture in a single
      // lookup. A texture has no entry there and gives its own id.
      return b_Took(result, U(3), surface, u32_Owner(U(0)));
    }
    case Op::QueryIssue:
    case Op::QueryGetData: {
      if (!b_Need(r.op == Op::QueryIssue ? 2 : 3, 0, 0)) return false;
      Query* query = nullptr;
      if (!b_Object(U(0), &query)) return false;
      if (query == nullptr) return b_Fail("no query");
      if (r.op == Op::QueryIssue) return b_Same(query->Issue(U(1)));
      // Event answers depend on the replay's own fault script: not compared.
      u32 value = 0;
      // The captured size matters only as zero or nonzero: zero passes no buffer, anything else
      // asks for the 4 bytes of value.
      query->GetData(U(1) != 0 ? &value : nullptr, U(1) != 0 ? 4 : 0, U(2));
      return true;
    }
    default: break;
  }

  // Calls of the device.
  if (!b_Device()) return false;
  Device& d = *mpo_Device;
  switch (r.op) {
    case Op::Reset: {
      PresentParameters parameters{};
      if (!b_Need(0, 0, sizeof parameters)) return false;
      std::memcpy(&parameters, Data(), sizeof parameters);
      return b_Same(d.Reset(&parameters));
    }
    case Op::Present: {
      // The data is a u32 of flags, the two rectangles and the window. The rectangles are there
      // even when the call had none; bit 0 of the flags says that the source was given and bit 1
      // the destination, so flags of 2 pass only the destination.
      if (!b_Need(1, 0, 4 + 2 * sizeof(Rect) + 4)) return false;
      const u32 given = Get<u32>(Data());
      const Rect source = Get<Rect>(Data() + 4);
      const Rect dest = Get<Rect>(Data() + 4 + sizeof(Rect));
      const u32 window = Get<u32>(Data() + 4 + 2 * sizeof(Rect));
      if (!b_Same(
              d.Present((given & 1) != 0 ? &source : nullptr, (given & 2) != 0 ? &dest : nullptr, window, nullptr))) {
        return false;
      }
      // Called after the result has matched and before the next record runs, so the callback gets
      // the device as this Present left it.
      if (m_Options.onPresent) m_Options.onPresent(d, U(0));
      return true;
    }
    case Op::BeginScene: return b_Same(d.BeginScene());
    case Op::EndScene: return b_Same(d.EndScene());
    case Op::Clear:
      if (!b_Need(3, 1, 0)) return false;
      return b_Same(d.Clear(0, nullptr, U(0), U(1), r.floats[0], U(2)));
    case Op::GetBackBuffer: {
      if (!b_Need(3, 0, 0)) return false;
      Surface* surface = nullptr;
      const Result result = d.GetBackBuffer(U(0), U(1), 0, &surface);
      return b_Took(result, U(2), surface);
    }
    case Op::GetDepthStencilSurface: {
      if (!b_Need(1, 0, 0)) return false;
      Surface* surface = nullptr;
      const Result result = d.GetDepthStencilSurface(&surface);
      return b_Took(result, U(0), surface);
    }
    case Op::GetVertexShader: {
      if (!b_Need(1, 0, 0)) return false;
      VertexShader* shader = nullptr;
      const Result result = d.GetVertexShader(&shader);
      return b_Took(result, U(0), shader);
    }
    case Op::GetPixelShader: {
      if (!b_Need(1, 0, 0)) return false;
      PixelShader* shader = nullptr;
      const Result result = d.GetPixelShader(&shader);
      return b_Took(result, U(0), shader);
    }
    case Op::GetTexture: {
      if (!b_Need(2, 0, 0)) return false;
      BaseTexture* texture = nullptr;
      const Result result = d.GetTexture(U(0), &texture);
      return b_Took(result, U(1), texture);
    }
    case Op::SetRenderTarget: {
      Surface* surface = nullptr;
      // The count is checked before the id is used, and a failed lookup has set its message
      // already. Id 0 passes a null surface on to the device.
      if (!b_Need(2, 0, 0) || !b_Object(U(1), &surface)) return false;
      return b_Same(d.SetRenderTarget(U(0), surface));
    }
    case Op::SetDepthStencilSurface: {
      Surface* surface = nullptr;
      if (!b_Need(1, 0, 0) || !b_Object(U(0), &surface)) return false;
      return b_Same(d.SetDepthStencilSurface(surface));
    }
    case Op::SetViewport: {
      if (!b_Need(4, 2, 0)) return false;
      const Viewport viewport{U(0), U(1), U(2), U(3), r.floats[0], r.floats[1]};
      return b_Same(d.SetViewport(&viewport));
    }
    case Op::SetScissorRect: {
      if (!b_Need(4, 0, 0)) return false;
      const Rect rect{static_cast<i32>(U(0)), static_cast<i32>(U(1)), static_cast<i32>(U(2)), static_cast<i32>(U(3))};
      return b_Same(d.SetScissorRect(&rect));
    }
    case Op::SetGammaRamp: {
      if (!b_Need(2, 0, sizeof(GammaRamp))) return false;
      const GammaRamp ramp = Get<GammaRamp>(Data());
      return b_Same(d.SetGammaRamp(U(0), U(1), &ramp));
    }
    case Op::GetRenderTargetData: {
      Surface* from = nullptr;
      Surface* to = nullptr;
      if (!b_Need(2, 0, 0) || !b_Object(U(0), &from) || !b_Object(U(1), &to)) return false;
      return b_Same(d.GetRenderTargetData(from, to));
    }
    case Op::UpdateTexture: {
      BaseTexture* from = nullptr;
      BaseTexture* to = nullptr;
      if (!b_Need(2, 0, 0) || !b_Object(U(0), &from) || !b_Object(U(1), &to)) return false;
      return b_Same(d.UpdateTexture(from, to));
    }
    case Op::SetVertexDeclaration: {
      VertexDeclaration* declaration = nullptr;
      if (!b_Need(1, 0, 0) || !b_Object(U(0), &declaration)) return false;
      return b_Same(d.SetVertexDeclaration(declaration));
    }
    case Op::SetVertexShader: {
      VertexShader* shader = nullptr;
      if (!b_Need(1, 0, 0) || !b_Object(U(0), &shader)) return false;
      return b_Same(d.SetVertexShader(shader));
    }
    case Op::SetPixelShader: {
      PixelShader* shader = nullptr;
      if (!b_Need(1, 0, 0) || !b_Object(U(0), &shader)) return false;
      return b_Same(d.SetPixelShader(shader));
    }
    case Op::SetVertexShaderConstantF:
    case Op::SetVertexShaderConstantB:
    case Op::SetVertexShaderConstantI:
    case Op::SetPixelShaderConstantF:
    case Op::SetPixelShaderConstantB:
    case Op::SetPixelShaderConstantI: {
      const bool bools = r.op == Op::SetVertexShaderConstantB || r.op == Op::SetPixelShaderConstantB;
      if (!b_Need(2, 0, -1)) return false;
      // A boolean takes one 32-bit word, a float or integer constant four. For 3 registers that is
      // 12 or 48 bytes.
      const u64 bytes = u64{U(1)} * (bools ? 4 : 16);
      if (U(1) > 256 || r.dataBytes != bytes) return b_Need(2, 0, static_cast<i64>(bytes));
      // Copied into words so that the values are aligned when the device reads them as f32 or i32;
      // the record data may start at any address. With a count of 0 the vector is empty and there
      // is nothing to copy.
      std::vector<u32> values(r.dataBytes / 4);
      if (!values.empty()) std::memcpy(values.data(), Data(), r.dataBytes);
      const f32* floats = reinterpret_cast<const f32*>(values.data());
      const i32* words = reinterpret_cast<const i32*>(values.data());
      switch (r.op) {
        case Op::SetVertexShaderConstantF: return b_Same(d.SetVertexShaderConstantF(U(0), floats, U(1)));
        case Op::SetVertexShaderConstantB: return b_Same(d.SetVertexShaderConstantB(U(0), words, U(1)));
        case Op::SetVertexShaderConstantI: return b_Same(d.SetVertexShaderConstantI(U(0), words, U(1)));
        case Op::SetPixelShaderConstantF: return b_Same(d.SetPixelShaderConstantF(U(0), floats, U(1)));
        case Op::SetPixelShaderConstantB: return b_Same(d.SetPixelShaderConstantB(U(0), words, U(1)));
        default: return b_Same(d.SetPixelShaderConstantI(U(0), words, U(1)));
      }
    }
    case Op::SetRenderState:
      if (!b_Need(2, 0, 0)) return false;
      return b_Same(d.SetRenderState(static_cast<RS>(U(0)), U(1)));
    case Op::SetSamplerState:
      if (!b_Need(3, 0, 0)) return false;
      return b_Same(d.SetSamplerState(U(0), static_cast<SS>(U(1)), U(2)));
    case Op::SetTexture: {
      BaseTexture* texture = nullptr;
      if (!b_Need(2, 0, 0) || !b_Object(U(1), &texture)) return false;
      return b_Same(d.SetTexture(U(0), texture));
    }
    case Op::SetClipPlane: {
      if (!b_Need(1, 4, 0)) return false;
      return b_Same(d.SetClipPlane(U(0), r.floats));
    }
    case Op::SetStreamSource: {
      VertexBuffer* buffer = nullptr;
      if (!b_Need(4, 0, 0) || !b_Object(U(1), &buffer)) return false;
      return b_Same(d.SetStreamSource(U(0), buffer, U(2), U(3)));
    }
    case Op::SetStreamSourceFreq:
      if (!b_Need(2, 0, 0)) return false;
      return b_Same(d.SetStreamSourceFreq(U(0), U(1)));
    case Op::SetIndices: {
      IndexBuffer* indices = nullptr;
      if (!b_Need(1, 0, 0) || !b_Object(U(0), &indices)) return false;
      return b_Same(d.SetIndices(indices));
    }
    case Op::DrawPrimitive:
      if (!b_Need(3, 0, 0)) return false;
      return b_Same(d.DrawPrimitive(static_cast<Prim>(U(0)), U(1), U(2)));
    case Op::DrawIndexedPrimitive:
      if (!b_Need(6, 0, 0)) return false;
      // The second argument is signed and is taken straight from the 64-bit integer, so a negative
      // value is kept.
      return b_Same(
          d.DrawIndexedPrimitive(static_cast<Prim>(U(0)), static_cast<i32>(r.ints[1]), U(2), U(3), U(4), U(5)));
    case Op::DrawPrimitiveUP: {
      if (!b_Need(3, 0, -1)) return false;
      // The device reads exactly the vertices the primitives take.
      const u64 bytes = U(1) <= 0x3FFFFFFF ? u64{detail::u32_VertexCount(static_cast<Prim>(U(0)), U(1))} * U(2) : 0;
      if (bytes == 0 || r.dataBytes != bytes) return b_Need(3, 0, static_cast<i64>(bytes));
      // Rounded up to whole words, so a size that is no multiple of 4 still fits: 30 bytes take 8
      // words. The vector also aligns the vertices.
      std::vector<u32> vertices((r.dataBytes + 3) / 4);
      std::memcpy(vertices.data(), Data(), r.dataBytes);
      return b_Same(d.DrawPrimitiveUP(static_cast<Prim>(U(0)), U(1), vertices.data(), U(2)));
    }
    // An operation without a case stops the replay. Skipping it could leave the device in another
    // state than the capture had, and later answers would differ for no visible reason.
    default: return b_Fail("this operation is not replayed");
  }
}

}  // namespace

// Returns true when each record was replayed and its checks held. The error is written only on
// failure, and by then the references counted as held have been given back.
bool b_Replay(const CaptureFile& capture, const ReplayOptions& options, std::string* error) {
  Replayer replayer(capture, options, error);
  return replayer.b_Run();
}

}  // namespace gfx
