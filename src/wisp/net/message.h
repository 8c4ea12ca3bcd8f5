// Result codes of the message channels and remote objects, and the
// reference-counted message buffer that both carry.
//
// A result code is 32 bits: bit 31 marks a failure, bit 25 a library code,
// bits 16 to 23 the component (facility) and bits 0 to 15 the detail. A
// success with detail 1 means "nothing to do".
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

using Result = u32;

namespace Facility {
enum : u32 {
  kMessage = 0,
  kChannel = 1,
  kSocketServer = 2,
  kSocketClient = 3,
  kRemote = 4,
  kFactory = 5,
  kGeneral = 7,
  kPipeServer = 9,
  kPipeClient = 10,
  kPipeArgument = 15,
};
}  // namespace Facility

namespace Detail {
enum : u32 {
  kOutOfMemory = 0x000E,
  kInvalidArgument = 0x0057,
  kNotSupported = 0x4001,
  kMissingCallback = 0x4003,
  kTooShort = 0x4005,
  kAlreadyStarted = 0x5000,
  kNotOpen = 0x5001,
  kTimeOut = 0x5004,
  kNotFound = 0x5009,
  kCannotConnect = 0x5014,
  kNoFactory = 0x501D,
  kAlreadyListening = 0x501F,
  kNotConnected = 0x5020,
  kNotStarted = 0x5021,
  kUnexpectedReply = 0xFFFF,
};
}  // namespace Detail

constexpr Result MakeSuccess(u32 facility, u32 detail = 0) { return 0x02000000u | (facility << 16) | detail; }
constexpr Result MakeFailure(u32 facility, u32 detail) { return 0x82000000u | (facility << 16) | detail; }
constexpr bool Failed(Result r) { return (r & 0x80000000u) != 0; }

// Codes used by many operations.
constexpr Result kBadArgument = MakeFailure(Facility::kGeneral, Detail::kInvalidArgument);  // 0x82070057
constexpr Result kOutOfMemory = MakeFailure(Facility::kGeneral, Detail::kOutOfMemory);      // 0x8207000E
constexpr Result kPipeBadArgument = MakeFailure(Facility::kPipeArgument, Detail::kInvalidArgument);
constexpr Result kPipeOutOfMemory = MakeFailure(Facility::kPipeArgument, Detail::kOutOfMemory);
constexpr Result kRemoteDone = MakeSuccess(Facility::kRemote);            // 0x02040000
constexpr Result kRemoteNothingToDo = MakeSuccess(Facility::kRemote, 1);  // 0x02040001
constexpr Result kRemoteUnsupported = MakeFailure(Facility::kRemote, Detail::kNotSupported);
constexpr Result kUnexpectedReply = MakeFailure(Facility::kRemote, Detail::kUnexpectedReply);  // 0x8204FFFF
// The standard codes of the thread start operations.
constexpr Result kInvalidArg = 0x80070057u;
constexpr Result kFail = 0x80004005u;
constexpr Result kHandle = 0x80070006u;
constexpr Result kAlreadyStartedPlain = 0x80005000u;
// A wait for remote calls that ended without a call.
constexpr Result kWaitNoCall = 0x80005021u;

// Message kinds (the first header word).
namespace Tag {
enum : u32 {
  kConnectRequest = 0xF0000000u,
  kUser = 0xF0000001u,  // channel frames: a user message
  kPing = 0xF0000002u,  // channel frames; in remote-object payloads: the close notice
  kPong = 0xF0000003u,  // channel frames; in remote-object payloads: a call with reply
  kCallNoReply = 0xF0000004u,
  kCallOther = 0xF0000005u,
  kReply = 0xE0000000u,
};
}  // namespace Tag
constexpr u32 kCloseNotice = Tag::kPing;
constexpr u32 kCallWithReply = Tag::kPong;

// A message: a block from the library's memory manager (kind 1, the default
// heap). Kind 2 keeps an 8-byte header (tag, payload length, little-endian)
// in front of the payload. Holders share it through the reference count;
// the holder that brings the count to 0 frees it (Release).
class MessageBuffer {
 public:
  static constexpr u32 kHeaderKind = 2;
  static constexpr u32 kHeaderSize = 8;
  // The state of a message that may be sent.
  static constexpr u32 kComplete = 2;

  // A new buffer of `length` payload bytes (state complete); null when no
  // memory is left.
  static MessageBuffer* Create(u32 length, u32 kind = kHeaderKind);

  MessageBuffer() = default;
  ~MessageBuffer() { Free(); }
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  // Stores kind and length, count 1, allocates the block; on failure every
  // field is 0 and false is returned.
  bool Init(u32 length, u32 kind);
  // Reallocates, keeping the content up to the smaller size: 0x02000000, or
  // 0x8207000E with every field 0.
  Result Resize(u32 length, u32 kind);
  // Frees the block; the count is not touched.
  void Free();
  // Frees the block and copies other's payload and kind.
  bool Assign(const MessageBuffer& other);
  void AddRef() { mi32_Count.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; at 0 the buffer (made by Create) is destroyed.
  void Release();

  u8* Data() const { return mp_Data; }
  u8* Block() const { return mp_Block; }
  u32 Length() const { return mu32_Length; }
  u32 Size() const { return mu32_Size; }
  u32 Kind() const { return mu32_Kind; }
  i32 RefCount() const { return mi32_Count.load(std::memory_order_relaxed); }
  u32 State() const { return mu32_State; }
  void SetState(u32 state) { mu32_State = state; }
  // Header words of a kind-2 buffer.
  u32 HeaderTag() const;
  void SetHeader(u32 tag);

 private:
  u8* mp_Data = nullptr;
  u8* mp_Block = nullptr;
  u32 mu32_Length = 0;
  u32 mu32_Size = 0;
  std::atomic<i32> mi32_Count{1};
  u32 mu32_Kind = 0;
  u32 mu32_State = 0;
};

// Little-endian 32-bit words in byte buffers.
inline u32 ReadWord(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}
inline void WriteWord(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

}  // namespace Wisp
