/*
 * A message is one raw block, with the payload behind an 8-byte header for kind 2 and at its start
 * otherwise. Create builds a complete message through Init; Resize and Assign replace the block of
 * an existing object, so pointers from Data or Block must be fetched again after them.
 */
#include "wisp/net/message.h"

#include <cstring>

#include "wisp/memory/memory_manager.h"

namespace Wisp {

MessageBuffer* MessageBuffer::Create(u32 length, u32 kind) {
  MessageBuffer* m = NewObject<MessageBuffer>(nullptr, "Wisp::MessageBuffer");
  if (m == nullptr) return nullptr;
  if (!m->Init(length, kind)) {
    DeleteObject(m);
    return nullptr;
  }
  // Set last, since channels send only messages in this state.
  m->mu32_State = kComplete;
  return m;
}

bool MessageBuffer::Init(u32 length, u32 kind) {
  mu32_Kind = kind;
  mu32_Length = length;
  mi32_Count.store(1, std::memory_order_relaxed);
  const u32 header = kind == kHeaderKind ? kHeaderSize : 0;
  mu32_Size = length + header;
  // Ten payload bytes of kind 2 take 18, with mp_Data at offset 8. An empty message still gets one
  // byte, so null means failure alone.
  mp_Block = static_cast<u8*>(MemoryFacade::Allocate(kAllocateRaw, mu32_Size == 0 ? 1 : mu32_Size));
  if (mp_Block == nullptr) {
    mp_Data = nullptr;
    mu32_Length = mu32_Size = mu32_Kind = 0;
    return false;
  }
  mp_Data = mp_Block + header;
  if (header != 0) SetHeader(0);
  return true;
}

Result MessageBuffer::Resize(u32 length, u32 kind) {
  const u32 header = kind == kHeaderKind ? kHeaderSize : 0;
  const u32 size = length + header;
  u8* block = static_cast<u8*>(MemoryFacade::Reallocate(mp_Block, size == 0 ? 1 : size));
  if (block == nullptr) {
    Free();
    return kOutOfMemory;
  }
  mp_Block = block;
  mp_Data = block + header;
  mu32_Length = length;
  mu32_Size = size;
  mu32_Kind = kind;
  return MakeSuccess(Facility::kMessage);
}

void MessageBuffer::Free() {
  if (mp_Block != nullptr) MemoryFacade::Free(kFreeRaw, mp_Block);
  mp_Block = mp_Data = nullptr;
  mu32_Length = mu32_Size = mu32_Kind = 0;
}

bool MessageBuffer::Assign(const MessageBuffer& other) {
  Free();
  // Init resets the count to 1; saving it keeps the other holders' references counted.
  const i32 count = RefCount();
  if (!Init(other.mu32_Length, other.mu32_Kind)) return false;
  mi32_Count.store(count, std::memory_order_relaxed);
  if (other.mu32_Length != 0) std::memcpy(mp_Data, other.mp_Data, other.mu32_Length);
  return true;
}

void MessageBuffer::Release() {
  // fetch_sub returns the count before the drop, so 1 marks the last holder.
  if (mi32_Count.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteObject(this);
}

// Free zeroes the kind, so a freed message gives 0 here instead of reading a null block.
u32 MessageBuffer::HeaderTag() const { return mu32_Kind == kHeaderKind ? ReadWord(mp_Block) : 0; }

void MessageBuffer::SetHeader(u32 tag) {
  if (mu32_Kind != kHeaderKind) return;
  WriteWord(mp_Block, tag);
  WriteWord(mp_Block + 4, mu32_Length);
}

}  // namespace Wisp
