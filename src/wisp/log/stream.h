// The library's buffered stream: callers on any thread append bytes under one
// lock into one half of a double buffer while the other half is handed to a
// write delegate. It is a chunk reader of the movie library whose chunks are
// the halves, so its reads and writes both go through the reader. The stream
// writers (the memory logger, the pad recorder) derive from it.
//
// Locking is owner-aware: the thread that flushes the stream (its owner)
// never takes the lock, so writing while flushing cannot recurse, and what
// that thread would log is dropped by the writers.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/sys/types.h"
#include "tove/chunk/chunk_reader.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class Stream;

// What the write delegate receives: the stream, the start of the half and
// the bytes in it.
struct StreamWrite {
  Stream* p_Stream;
  u8* p_Data;
  u32 u32_Length;
};

class Stream : public ToveWisp::ChunkReader {
 public:
  // No buffer: the halves stay empty and flushing writes nothing.
  Stream() = default;
  // Halves of size / 2 bytes each over the caller's buffer.
  Stream(u8* buffer, u32 size) { SetBuffer(buffer, size); }
  ~Stream() override = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Slot 1: flushes the used part of the current half, then raises the
  // flush notification again.
  virtual void FlushUsed();
  // Slot 2: flushes the whole current half.
  virtual void FlushFull();
  // The chunk reader's next chunk: the current half is used up.
  void Refill() final { FlushFull(); }
  // Slot 3: nothing to release in the base stream.
  virtual void Close() {}

  // Halves over the two buffers given (each `halfSize` bytes, the second
  // right after the first when they come from one buffer).
  void SetHalves(u8* first, u8* second, u32 halfSize);
  void SetBuffer(u8* buffer, u32 size) { SetHalves(buffer, buffer + size / 2, size / 2); }

  // Raises the flush notification; hands the current half's first `bytes`
  // to the write delegate when there is a buffer; switches halves.
  void Flush(u32 bytes);

  // Owner-aware locking: false (and nothing taken) on the owner thread.
  bool Lock();
  void Unlock();
  bool TryLock(Wisp::Lock* section);
  bool IsOwnerThread() const;
  void SetOwnerThread(i32 id) { mi32_Owner.store(id); }
  i32 GetOwnerThread() const { return mi32_Owner.load(); }

  // Primitives: a fast path when the current half holds enough room, the
  // chunked copy otherwise. Reads return false when the stream has no more.
  bool Read(void* data, u32 n);
  bool Read8(u8* value) { return Read(value, 1); }
  bool Read16(u16* value) { return Read(value, 2); }
  bool Read32(u32* value) { return Read(value, 4); }
  bool Read64(u64* value) { return Read(value, 8); }
  bool ReadFloat(f32* value) { return Read(value, 4); }
  bool Skip(u32 n);
  bool Write(const void* data, u32 n);
  bool Write8(u8 value) { return Write(&value, 1); }
  bool Write16(u16 value) { return Write(&value, 2); }
  bool Write32(u32 value) { return Write(&value, 4); }
  bool Write64(u64 value) { return Write(&value, 8); }
  bool WriteFloat(f32 value) { return Write(&value, 4); }
  // Characters without terminator; nothing for an empty or null text.
  bool WriteText(const char* text);
  // Two bytes per character, no terminator.
  bool WriteWideText(const char16_t* text);
  bool Fill(u8 byte, u32 n);
  bool WriteVector2(const f32* v) { return Write(v, 8); }
  bool WriteVector3(const f32* v) { return Write(v, 12); }
  struct Piece {
    u32 u32_Length;
    const void* p_Data;
  };
  // Each piece whole, in order; a piece that cannot be written whole sets
  // Overflow and gives false.
  bool WritePieces(const Piece* pieces, u32 count);
  // False on the owner thread; otherwise takes the lock (left to the
  // caller to release) and writes `second` then `first`.
  bool LockAndWritePair(u32 first, u32 second);

  u32 GetHalfSize() const { return mu32_HalfSize; }
  u8* GetFirstHalf() const { return mp_First; }
  u8* GetSecondHalf() const { return mp_Second; }
  u8* GetCurrentHalf() const { return mp_Current; }
  u32 GetUsed() const { return mu32_HalfSize - mu32_Remaining; }

  // As a log output: the device it writes to (opened by the logger writer)
  // and the writer's record of it.
  void SetDeviceName(const char* name) { m_DeviceName = name != nullptr ? name : ""; }
  // Whether the writer is in the log-output registry (the registry sets it).
  bool IsRegistered() const { return mb_Registered.load(); }
  void SetRegistered(bool on) { mb_Registered.store(on); }
  const char* GetDeviceName() const { return m_DeviceName.c_str(); }
  void* mp_WriterData = nullptr;

  std::function<void(Stream*)> m_FlushNotification;
  std::function<void(const StreamWrite&)> m_WriteDelegate;
  std::function<void(Stream*, const char*)> m_NameNotification;

 private:
  bool Move(void* data, u32 n, ToveWisp::CopyFunction copy);

  u8* mp_First = nullptr;
  u8* mp_Second = nullptr;
  u8* mp_Current = nullptr;
  u32 mu32_HalfSize = 0;
  Wisp::Lock m_Lock;
  u32 mu32_Nesting = 0;
  std::atomic<i32> mi32_Owner{-1};
  std::atomic<bool> mb_Registered{false};
  std::string m_DeviceName;
};

// Locks a stream (or a section) for the scope unless on its owner thread.
class StreamLockScope {
 public:
  explicit StreamLockScope(Stream* stream) : mp_Stream(stream), mb_Locked(stream->Lock()) {}
  ~StreamLockScope() {
    if (mb_Locked) mp_Stream->Unlock();
  }
  StreamLockScope(const StreamLockScope&) = delete;
  StreamLockScope& operator=(const StreamLockScope&) = delete;
  bool Locked() const { return mb_Locked; }

 private:
  Stream* mp_Stream;
  bool mb_Locked;
};

class SectionLockScope {
 public:
  SectionLockScope(Stream* stream, Wisp::Lock* section) : mp_Section(section), mb_Locked(stream->TryLock(section)) {}
  ~SectionLockScope() {
    if (mb_Locked) mp_Section->Leave();
  }
  SectionLockScope(const SectionLockScope&) = delete;
  SectionLockScope& operator=(const SectionLockScope&) = delete;
  bool Locked() const { return mb_Locked; }

 private:
  Wisp::Lock* mp_Section;
  bool mb_Locked;
};

}  // namespace Wisp
