/*
 * Turns frames and discovery datagrams into bytes and back, for input that may be short, oversized
 * or malformed. The encoders push fields through a Writer, which cuts what is too long; the
 * decoders pull the same fields in the same order through a Reader. The Reader keeps its first
 * fault and refuses every later read, so a decoder can read a run of fields and test b_Ok at the
 * end. Nothing in the bytes marks where one field ends and the next begins, so an encoder's case
 * and its decoder's case have to change together.
 */
#include "platform/netkit/netkit_wire.h"

#include <cstring>

namespace netkit::wire {

// The low byte goes first: 0x1234 becomes 34 12. U32 and U64 split into halves in the same order,
// so the whole value comes out little-endian on any host.
void Writer::U16(u16 v) {
  U8(static_cast<u8>(v));
  U8(static_cast<u8>(v >> 8));
}
void Writer::U32(u32 v) {
  U16(static_cast<u16>(v));
  U16(static_cast<u16>(v >> 16));
}
void Writer::U64(u64 v) {
  U32(static_cast<u32>(v));
  U32(static_cast<u32>(v >> 32));
}
// The length is a single byte, so max must not exceed 255; the largest bound in use is 71 for
// station names and 95 for property values. The cut counts bytes, not characters. Control bytes
// are written as they are although Reader::Text refuses them, so texts from outside go through
// CleanText first.
void Writer::Text(const std::string& text, u32 max) {
  const std::size_t n = text.size() < max ? text.size() : max;
  U8(static_cast<u8>(n));
  Bytes(reinterpret_cast<const u8*>(text.data()), n);
}
void Writer::Session(const SessionRecord& session) {
  U32(session.sessionId);
  U32(session.versionField);
  Text(session.name, kMaxSessionName);
  // Properties past the eighth are left out and the count written is the clipped one, so the
  // reader finds exactly as many pairs as announced.
  const std::size_t count = session.properties.size() < kMaxProperties ? session.properties.size() : kMaxProperties;
  U8(static_cast<u8>(count));
  for (std::size_t i = 0; i < count; ++i) {
    Text(session.properties[i].first, kMaxPropertyKey);
    Text(session.properties[i].second, kMaxPropertyValue);
  }
}

// Every read passes through here before touching m_Data. Comparing Left() with n, rather than
// m_Pos + n with the size, cannot wrap around, and m_Pos never moves past m_Size. After a fault it
// answers false without a new text, so the position stays where the first fault was found.
bool Reader::b_Need(std::size_t n, const char* field) {
  if (!b_Ok()) return false;
  if (Left() < n) {
    Fail(std::string(field) + ": " + std::to_string(n) + " bytes announced, " + std::to_string(Left()) + " left");
    return false;
  }
  return true;
}
u8 Reader::U8() {
  if (!b_Need(1, "byte")) return 0;
  return m_Data[m_Pos++];
}
u16 Reader::U16() {
  if (!b_Need(2, "16-bit word")) return 0;
  const u16 v = static_cast<u16>(m_Data[m_Pos] | (m_Data[m_Pos + 1] << 8));
  m_Pos += 2;
  return v;
}
u32 Reader::U32() {
  if (!b_Need(4, "32-bit word")) return 0;
  u32 v = 0;
  // Goes from the highest byte down, so the first byte in memory ends up lowest: 5A 4E 4B 44 gives
  // 0x444B4E5A.
  for (int i = 3; i >= 0; --i) v = (v << 8) | m_Data[m_Pos + static_cast<std::size_t>(i)];
  m_Pos += 4;
  return v;
}
u64 Reader::U64() {
  // The low half is read in its own statement because the operands of | have no fixed order of
  // evaluation; two reads in one expression could swap the halves.
  const u64 low = U32();
  return low | (static_cast<u64>(U32()) << 32);
}
f32 Reader::F32() {
  const u32 bits = U32();
  f32 v;
  // Copies the bit pattern without breaking the aliasing rules. Any pattern passes, NaN and
  // infinity included, so a range check is up to the caller.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// Hands out a pointer into the caller's buffer, not a copy, so it is valid only as long as that
// buffer. A size of 0 succeeds and *out may then point at the very end.
bool Reader::b_Take(const char* field, std::size_t size, const u8** out) {
  if (!b_Need(size, field)) return false;
  *out = m_Data + m_Pos;
  m_Pos += size;
  return true;
}
std::string Reader::Text(const char* field, u32 max) {
  const u8 n = U8();
  if (!b_Ok()) return {};
  // The bound is tested before the bytes are taken, so an overlong text is reported as such even
  // when the data is also too short for it.
  if (n > max) {
    Fail(std::string(field) + ": " + std::to_string(n) + " bytes, at most " + std::to_string(max));
    return {};
  }
  const u8* bytes = nullptr;
  if (!b_Take(field, n, &bytes)) return {};
  // Bytes from 0x80 up pass, so UTF-8 text survives. A length of 0 skips the loop and gives an
  // empty text without a fault.
  for (u8 i = 0; i < n; ++i) {
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) {
      Fail(std::string(field) + ": control byte " + std::to_string(bytes[i]));
      return {};
    }
  }
  return std::string(reinterpret_cast<const char*>(bytes), n);
}
void Reader::Session(SessionRecord* session) {
  session->sessionId = U32();
  session->versionField = U32();
  session->name = Text("session name", kMaxSessionName);
  // A failed read gives 0 here, which passes the bound below and runs no loop. On a fault the
  // record may be partly filled, so it counts only if b_Ok still holds afterwards.
  const u8 count = U8();
  if (count > kMaxProperties) {
    Fail("property count: " + std::to_string(count) + ", at most " + std::to_string(kMaxProperties));
    return;
  }
  session->properties.clear();
  // Testing b_Ok in the condition stops at the first bad pair instead of adding blank ones up to
  // the count.
  for (u8 i = 0; i < count && b_Ok(); ++i) {
    std::string key = Text("property key", kMaxPropertyKey);
    std::string value = Text("property value", kMaxPropertyValue);
    session->properties.emplace_back(std::move(key), std::move(value));
  }
}

std::string CleanText(const std::string& text, u32 max) {
  std::string out = text.substr(0, max);
  // The cast matters where char is signed: a byte such as 0xC3 would be negative, compare below
  // 0x20 and be replaced, ruining UTF-8 text.
  for (char& c : out)
    if (static_cast<u8>(c) < 0x20 || static_cast<u8>(c) == 0x7F) c = '?';
  return out;
}

namespace {

// Shared by Call and CallRelay, whose layouts differ only in the caller station written ahead of
// this part. The bound of 16384 fits the u16 length, so the cast loses nothing.
void WriteCall(Writer& w, const Frame& f) {
  w.U32(f.a);
  w.U32(f.b);
  w.U32(f.c);
  w.U32(f.d);
  const std::size_t n = f.fields.size() < kMaxCallFields ? f.fields.size() : kMaxCallFields;
  w.U16(static_cast<u16>(n));
  w.Bytes(f.fields.data(), n);
}

void ReadCall(Reader& r, Frame* f) {
  f->a = r.U32();
  f->b = r.U32();
  f->c = r.U32();
  f->d = r.U32();
  const u16 n = r.U16();
  if (!r.b_Ok()) return;
  // Without this test a u16 length could ask for up to 65535 bytes, and any that were present
  // would be copied.
  if (n > kMaxCallFields) {
    r.Fail("call fields: " + std::to_string(n) + " bytes, at most " + std::to_string(kMaxCallFields));
    return;
  }
  const u8* bytes = nullptr;
  if (r.b_Take("call fields", n, &bytes)) f->fields.assign(bytes, bytes + n);
}

void WriteData(Writer& w, const std::vector<u8>& data) {
  const std::size_t n = data.size() < kMaxObjectData ? data.size() : kMaxObjectData;
  w.U16(static_cast<u16>(n));
  w.Bytes(data.data(), n);
}

// The caller's field name goes into the fault text, since creation data and dataset updates share
// this reader. When an earlier field has already failed it leaves out untouched.
void ReadData(Reader& r, const char* field, std::vector<u8>* out) {
  const u16 n = r.U16();
  if (!r.b_Ok()) return;
  if (n > kMaxObjectData) {
    r.Fail(std::string(field) + ": " + std::to_string(n) + " bytes, at most " + std::to_string(kMaxObjectData));
    return;
  }
  const u8* bytes = nullptr;
  if (r.b_Take(field, n, &bytes)) out->assign(bytes, bytes + n);
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enumerators point out a new
// type that has no case here.
std::vector<u8> EncodeFrame(const Frame& f) {
  Writer w;
  w.U8(kWireVersion);
  w.U8(static_cast<u8>(f.type));
  switch (f.type) {
    case FrameType::JoinRequest:
      w.U32(f.a);
      w.U32(f.b);
      w.U32(f.c);
      w.Text(f.text, kMaxStationName);
      break;
    case FrameType::Accept:
      w.U32(f.a);
      w.U32(f.b);
      w.U64(f.t0);
      w.Session(f.session);
      break;
    case FrameType::Refuse:
    case FrameType::StationRemove:
      w.U32(f.a);
      break;
    case FrameType::StationAdd:
      w.U32(f.a);
      w.U8(f.small);
      w.Text(f.text, kMaxStationName);
      break;
    case FrameType::ObjectCreate:
      w.U32(f.a);
      w.U32(f.b);
      WriteData(w, f.fields);
      break;
    case FrameType::ObjectUpdate:
      w.U32(f.a);
      w.U8(f.small);
      w.U64(f.t0);
      WriteData(w, f.fields);
      break;
    case FrameType::Migrate:
      w.U32(f.a);
      w.U32(f.b);
      w.U32(f.c);
      break;
    case FrameType::MigrateAsk:
      w.U32(f.a);
      w.U32(f.b);
      break;
    case FrameType::ObjectRemove:
    case FrameType::StationState:
      w.U32(f.a);
      w.U8(f.small);
      break;
    case FrameType::CallRelay:
      w.U32(f.e);
      WriteCall(w, f);
      break;
    case FrameType::Call:
      WriteCall(w, f);
      break;
    case FrameType::Ping:
      w.U64(f.t0);
      break;
    case FrameType::Pong:
      w.U64(f.t0);
      w.U64(f.t1);
      break;
    case FrameType::SessionUpdate:
      w.Session(f.session);
      break;
    case FrameType::Synced:
      break;
  }
  // Out returns a reference to the writer's vector, so without the move the bytes would be copied.
  return std::move(w.Out());
}

// On false, *f may hold some fields already and must not be used; on true, *fault is left as it
// was.
bool b_DecodeFrame(const u8* data, std::size_t size, Frame* f, std::string* fault) {
  *f = Frame{};
  Reader r(data, size);
  const u8 version = r.U8();
  const u8 type = r.U8();
  if (!r.b_Ok()) {
    *fault = "frame header: " + r.Fault();
    return false;
  }
  // Tested before the type, so that a frame of another version is reported by its version and not
  // as an unknown type.
  if (version != kWireVersion) {
    *fault = "wire version " + std::to_string(version) + ", expected " + std::to_string(kWireVersion);
    return false;
  }
  // Relies on the types being numbered without gaps from JoinRequest (1) to MigrateAsk (17). A
  // type added after the last needs this upper bound moved, or its frames are refused.
  if (type < static_cast<u8>(FrameType::JoinRequest) || type > static_cast<u8>(FrameType::MigrateAsk)) {
    *fault = "frame type " + std::to_string(type) + " unknown";
    return false;
  }
  f->type = static_cast<FrameType>(type);
  switch (f->type) {
    case FrameType::JoinRequest:
      f->a = r.U32();
      f->b = r.U32();
      f->c = r.U32();
      f->text = r.Text("station name", kMaxStationName);
      break;
    case FrameType::Accept:
      f->a = r.U32();
      f->b = r.U32();
      f->t0 = r.U64();
      r.Session(&f->session);
      break;
    case FrameType::Refuse:
    case FrameType::StationRemove:
      f->a = r.U32();
      break;
    case FrameType::StationAdd:
      f->a = r.U32();
      f->small = r.U8();
      f->text = r.Text("station name", kMaxStationName);
      break;
    case FrameType::ObjectCreate:
      f->a = r.U32();
      f->b = r.U32();
      ReadData(r, "creation data", &f->fields);
      break;
    case FrameType::ObjectUpdate:
      f->a = r.U32();
      f->small = r.U8();
      f->t0 = r.U64();
      // Indexes run from 0 to 31, so 32 is refused. The ReadData that follows then does nothing,
      // and the index fault is the one reported.
      if (r.b_Ok() && f->small >= kMaxDatasets)
        r.Fail("dataset index " + std::to_string(f->small) + ", at most " + std::to_string(kMaxDatasets - 1));
      ReadData(r, "dataset update", &f->fields);
      break;
    case FrameType::Migrate:
      f->a = r.U32();
      f->b = r.U32();
      f->c = r.U32();
      break;
    case FrameType::MigrateAsk:
      f->a = r.U32();
      f->b = r.U32();
      break;
    case FrameType::ObjectRemove:
      f->a = r.U32();
      f->small = r.U8();
      if (r.b_Ok() && f->small > 1) r.Fail("removal reason " + std::to_string(f->small) + " unknown");
      break;
    case FrameType::StationState:
      f->a = r.U32();
      f->small = r.U8();
      break;
    case FrameType::CallRelay:
      f->e = r.U32();
      ReadCall(r, f);
      break;
    case FrameType::Call:
      ReadCall(r, f);
      break;
    case FrameType::Ping:
      f->t0 = r.U64();
      break;
    case FrameType::Pong:
      f->t0 = r.U64();
      f->t1 = r.U64();
      break;
    case FrameType::SessionUpdate:
      r.Session(&f->session);
      break;
    case FrameType::Synced:
      break;
  }
  // A frame has to be used up exactly: Refuse is 2 header bytes and a u32, so 6 bytes pass and a
  // seventh is a fault. Testing b_Ok first keeps an earlier fault from being taken for leftover
  // bytes.
  if (r.b_Ok() && r.Left() != 0) r.Fail(std::to_string(r.Left()) + " bytes after the frame's fields");
  if (!r.b_Ok()) {
    *fault = "frame type " + std::to_string(type) + ": " + r.Fault();
    return false;
  }
  return true;
}

// A probe is always 10 bytes: 4 of magic, 1 of version, 1 of type and 4 of nonce. An announcement
// carries its session record after them.
std::vector<u8> EncodeDatagram(const Datagram& d) {
  Writer w;
  w.U32(kDatagramMagic);
  w.U8(kWireVersion);
  w.U8(static_cast<u8>(d.type));
  w.U32(d.nonce);
  if (d.type == DatagramType::Announce) w.Session(d.session);
  return std::move(w.Out());
}

bool b_DecodeDatagram(const u8* data, std::size_t size, Datagram* d, std::string* fault) {
  *d = Datagram{};
  Reader r(data, size);
  const u32 magic = r.U32();
  const u8 version = r.U8();
  const u8 type = r.U8();
  d->nonce = r.U32();
  // The whole header is read before any of it is judged, so fewer than 10 bytes fail here whatever
  // the magic. The nonce is already in *d when a later test refuses the datagram.
  if (!r.b_Ok()) {
    *fault = "datagram header: " + r.Fault();
    return false;
  }
  if (magic != kDatagramMagic) {
    *fault = "datagram magic unknown";
    return false;
  }
  if (version != kWireVersion) {
    *fault = "datagram wire version " + std::to_string(version) + ", expected " + std::to_string(kWireVersion);
    return false;
  }
  // Compared value by value, so an unknown number never becomes a DatagramType. Only an
  // announcement reads further; a probe with a record behind it fails the leftover test below.
  if (type == static_cast<u8>(DatagramType::Probe)) {
    d->type = DatagramType::Probe;
  } else if (type == static_cast<u8>(DatagramType::Announce)) {
    d->type = DatagramType::Announce;
    r.Session(&d->session);
  } else {
    *fault = "datagram type " + std::to_string(type) + " unknown";
    return false;
  }
  if (r.b_Ok() && r.Left() != 0) r.Fail(std::to_string(r.Left()) + " bytes after the datagram's fields");
  if (!r.b_Ok()) {
    *fault = "datagram: " + r.Fault();
    return false;
  }
  return true;
}

}  // namespace netkit::wire
