/*
 * Moves bytes through a double buffer: copies advance through the current half, and once it is
 * used up Refill hands it to the write delegate and switches to the other. SetHalves must supply
 * the halves before any bytes can be held. Write takes no lock itself, so threads that share a
 * stream must hold Lock around their writes.
 */
#include "wisp/log/stream.h"

#include <cstring>

#include "platform/sys/locks.h"
#include "wisp/core/error.h"

namespace Wisp {

namespace {

void CopyIn(void* data, u32 offset, u8* chunk, u32 n) { std::memcpy(chunk, static_cast<const u8*>(data) + offset, n); }
// Here the data pointer names a single byte to repeat, so the offset is ignored.
void FillWith(void* data, u32, u8* chunk, u32 n) { std::memset(chunk, *static_cast<const u8*>(data), n); }

}  // namespace

void Stream::SetHalves(u8* first, u8* second, u32 halfSize) {
  mp_First = first;
  mp_Second = second;
  mp_Current = first;
  mu32_HalfSize = halfSize;
  mp_Cursor = first;
  mu32_Remaining = halfSize;
}

void Stream::Flush(u32 bytes) {
  if (m_FlushNotification) m_FlushNotification(this);
  if (mp_Current != nullptr && m_WriteDelegate) m_WriteDelegate(StreamWrite{this, mp_Current, bytes});
  mp_Current = mp_Current == mp_First ? mp_Second : mp_First;
  mp_Cursor = mp_Current;
  mu32_Remaining = mu32_HalfSize;
}

void Stream::FlushUsed() {
  // With halves of 10240 bytes and 240 left, 10000 bytes are handed over.
  Flush(mu32_HalfSize - mu32_Remaining);
  if (m_FlushNotification) m_FlushNotification(this);
}

void Stream::FlushFull() { Flush(mu32_HalfSize); }

bool Stream::IsOwnerThread() const { return mi32_Owner.load() == static_cast<i32>(sys::u32_CurrentThreadId()); }

bool Stream::Lock() {
  if (IsOwnerThread()) return false;
  m_Lock.Enter();
  // The count is changed only while the lock is held, here and in Unlock.
  ++mu32_Nesting;
  return true;
}

void Stream::Unlock() {
  --mu32_Nesting;
  m_Lock.Leave();
}

bool Stream::TryLock(Wisp::Lock* section) {
  // Despite the name this waits for the section; false means only that the owner thread called.
  if (IsOwnerThread()) return false;
  section->Enter();
  return true;
}

bool Stream::Move(void* data, u32 n, ToveWisp::CopyFunction copy) {
  return n == 0 || u32_ReadBytes(data, n, copy) == n;
}

bool Stream::Read(void* data, u32 n) { return Move(data, n, MemoryCopy); }

bool Stream::Skip(u32 n) { return Move(nullptr, n, NoCopy); }

bool Stream::Write(const void* data, u32 n) {
  // The copy only reads from `data`.
  return Move(const_cast<void*>(data), n, CopyIn);
}

bool Stream::WriteText(const char* text) {
  if (text == nullptr) return true;
  return Write(text, static_cast<u32>(std::strlen(text)));
}

bool Stream::WriteWideText(const char16_t* text) {
  if (text == nullptr) return true;
  u32 n = 0;
  while (text[n] != 0) ++n;
  return Write(text, n * 2);
}

bool Stream::Fill(u8 byte, u32 n) { return Move(&byte, n, FillWith); }

bool Stream::WritePieces(const Piece* pieces, u32 count) {
  // Stops at the first failure; the pieces before it stay in the stream.
  for (u32 i = 0; i < count; ++i) {
    if (!Write(pieces[i].p_Data, pieces[i].u32_Length)) {
      SetError(Error::Overflow);
      return false;
    }
  }
  return true;
}

bool Stream::LockAndWritePair(u32 first, u32 second) {
  if (!Lock()) return false;
  Write32(second);
  Write32(first);
  return true;
}

}  // namespace Wisp
