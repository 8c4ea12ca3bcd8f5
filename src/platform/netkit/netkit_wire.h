// The kit's wire: versioned frames on the connected channels and discovery
// datagrams, all little-endian. Every decoder checks each length, count and
// bound against the bytes it was given and refuses what does not fit, with
// a text naming the field and the fault.
//
// Frame: u8 wire version (kWireVersion), u8 type, then the type's fields.
// Datagram: u32 kDatagramMagic, u8 wire version, u8 type, u32 nonce, then
// (announce) the session record.
// Text: u8 length, then that many bytes, none below 0x20 nor 0x7F.
// Session record: u32 session id, u32 version field, text name, u8 property
// count, then per property text key and text value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/sys/types.h"

namespace netkit::wire {

inline constexpr u8 kWireVersion = 1;
inline constexpr u32 kDatagramMagic = 0x444B4E5Au;  // "ZNKD"

// Bounds of what peers may send.
inline constexpr u32 kMaxStationName = 71;
inline constexpr u32 kMaxSessionName = 63;
inline constexpr u32 kMaxPropertyKey = 31;
inline constexpr u32 kMaxPropertyValue = 95;
inline constexpr u32 kMaxProperties = 8;
inline constexpr u32 kMaxCallFields = 16384;
// Creation data and dataset updates.
inline constexpr u32 kMaxObjectData = 16384;
// Datasets of one class.
inline constexpr u32 kMaxDatasets = 32;

enum class FrameType : u8 {
  JoinRequest = 1,    // u32 protocol, u32 engine version, u32 class digest, text station name
  Accept = 2,         // u32 station, u32 host station, u64 session time, session record
  Refuse = 3,         // u32 code
  StationAdd = 4,     // u32 station, u8 state, text name
  StationRemove = 5,  // u32 station
  ObjectCreate = 6,   // u32 object, u32 master station, u16 data bytes, creation data
  ObjectRemove = 7,   // u32 object, u8 deleted (1) or irrelevant (0)
  Call = 8,           // u32 object, u32 method, u32 flags, u32 target station, u16 field bytes, fields
  CallRelay = 9,      // u32 caller station, then the Call fields
  Ping = 10,          // u64 sender's time
  Pong = 11,          // u64 echoed time, u64 session time
  SessionUpdate = 12, // session record
  Synced = 13,        // nothing: the joiner has the whole session
  StationState = 14,  // u32 station, u8 state (a station's own departure, relayed by the host)
  ObjectUpdate = 15,  // u32 object, u8 dataset index, u64 time stamp, u16 bytes, the dataset's update
  Migrate = 16,       // u32 object, u32 old master, u32 new master
  MigrateAsk = 17,    // u32 object, u32 asking station
};

enum class DatagramType : u8 { Probe = 1, Announce = 2 };

struct SessionRecord {
  u32 sessionId = 0;
  u32 versionField = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> properties;
  bool operator==(const SessionRecord& o) const {
    return sessionId == o.sessionId && versionField == o.versionField && name == o.name && properties == o.properties;
  }
};

// One decoded frame: the fields its type uses are set, the others are 0.
struct Frame {
  FrameType type = FrameType::Ping;
  u32 a = 0, b = 0, c = 0, d = 0, e = 0;  // in the order of the type's fields above
  u64 t0 = 0, t1 = 0;
  u8 small = 0;  // StationAdd state, ObjectRemove reason
  std::string text;
  SessionRecord session;
  std::vector<u8> fields;  // Call and CallRelay fields, creation data, a dataset's update
};

struct Datagram {
  DatagramType type = DatagramType::Probe;
  u32 nonce = 0;
  SessionRecord session;  // Announce
};

// Little-endian writer.
class Writer {
 public:
  void U8(u8 v) { m_Bytes.push_back(v); }
  void U16(u16 v);
  void U32(u32 v);
  void U64(u64 v);
  void Bytes(const u8* data, std::size_t size) { m_Bytes.insert(m_Bytes.end(), data, data + size); }
  // Texts longer than max are cut to max bytes.
  void Text(const std::string& text, u32 max);
  void Session(const SessionRecord& session);
  std::vector<u8>& Out() { return m_Bytes; }

 private:
  std::vector<u8> m_Bytes;
};

// Bounded reader: a read past the end, a text over its bound or a bad byte
// sets the fault (the first one is kept) and yields 0.
class Reader {
 public:
  Reader(const u8* data, std::size_t size) : m_Data(data), m_Size(size) {}
  u8 U8();
  u16 U16();
  u32 U32();
  u64 U64();
  f32 F32();
  std::string Text(const char* field, u32 max);
  void Session(SessionRecord* session);
  bool b_Take(const char* field, std::size_t size, const u8** out);
  void Fail(const std::string& fault) {
    if (m_Fault.empty()) m_Fault = fault;
  }
  std::size_t Left() const { return m_Size - m_Pos; }
  bool b_Ok() const { return m_Fault.empty(); }
  const std::string& Fault() const { return m_Fault; }

 private:
  bool b_Need(std::size_t n, const char* field);
  const u8* m_Data;
  std::size_t m_Size;
  std::size_t m_Pos = 0;
  std::string m_Fault;
};

// Text for peers: cut to max bytes, control bytes replaced by '?'.
std::string CleanText(const std::string& text, u32 max);

std::vector<u8> EncodeFrame(const Frame& frame);
// False with *fault naming the field and the fault when the bytes are not a
// whole frame of a known type (trailing bytes included).
bool b_DecodeFrame(const u8* data, std::size_t size, Frame* frame, std::string* fault);

std::vector<u8> EncodeDatagram(const Datagram& datagram);
bool b_DecodeDatagram(const u8* data, std::size_t size, Datagram* datagram, std::string* fault);

}  // namespace netkit::wire
