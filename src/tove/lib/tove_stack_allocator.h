// A player's stack allocator: blocks taken from the stub, handed out in
// order and given back to markers. The first block of 4096 bytes stays
// until the allocator goes.
#pragma once

#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"

namespace tove {

class StackAllocator {
 public:
  explicit StackAllocator(Player* player);
  ~StackAllocator();
  StackAllocator(const StackAllocator&) = delete;
  StackAllocator& operator=(const StackAllocator&) = delete;

  // Memory aligned to 8 bytes, or null when the stub gave none.
  void* Allocate(u32 size);
  // The top block's first free byte, or the empty marker without blocks.
  u8* GetMarker() const;
  // Gives back everything allocated since the marker was taken. An
  // out-of-order marker is reported and frees nothing.
  void FreeMarker(u8* marker);

  u32 u32_GetBlockCount() const { return m_Blocks.Size(); }
  u32 u32_GetBlockSize(u32 index) const { return m_Blocks[index].u32_Size; }

  // The marker of the state without blocks.
  static u8* const ms_emptyMarker;

 private:
  struct Block {
    u8* p_Address;
    u32 u32_Size;
    u8* p_Marker;  // the first free byte
  };
  bool b_PushBlock(u32 size);
  void PopBlock();

  Player* mp_Player;
  Array<Block> m_Blocks;
  u8* mp_4kMarker = nullptr;
};

}  // namespace tove
