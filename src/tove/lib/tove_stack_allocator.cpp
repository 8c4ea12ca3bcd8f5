/*
 * Hands out memory by moving a marker up through the top block of a stack of blocks, and takes it
 * back by moving the marker down again. A request that does not fit pushes a new block from the
 * stub, whatever room the old one has left. Callers take GetMarker before they allocate and hand
 * it to FreeMarker afterwards, innermost first, because everything above the marker goes at once.
 */
#include "tove/lib/tove_stack_allocator.h"

namespace tove {

namespace {
u8 g_emptyMarkerByte;
constexpr u32 kFirstBlockSize = 4096;
constexpr char kOutOfOrder[] = "Invalid stack allocation marker passed to FreeMarker. Out of order free?";
}  // namespace

// The address of a static byte lies in no block, so this marker cannot be mistaken for a position
// in one.
u8* const StackAllocator::ms_emptyMarker = &g_emptyMarkerByte;

StackAllocator::StackAllocator(Player* player) : mp_Player(player), m_Blocks(DefaultContainerInterface(player)) {}

StackAllocator::~StackAllocator() {
  if (m_Blocks.IsEmpty()) return;
  if (m_Blocks.Size() > 1) {
    ToveWisp::ReportAssert("m_blocks.Size() <= 1",
                           "Memory Leak: Stack allocator destroyed before all markers were freed.", "stackallocator",
                           __LINE__);
  } else if (m_Blocks.Back().p_Address != mp_4kMarker) {
    ToveWisp::ReportAssert("block.address == m_4kMarker", "", "stackallocator", __LINE__);
  }
  while (!m_Blocks.IsEmpty()) PopBlock();
}

bool StackAllocator::b_PushBlock(u32 size) {
  void* memory = MemAllocStub::Allocate(size, 8, mp_Player, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  if (!m_Blocks.PushBack(Block{static_cast<u8*>(memory), size, static_cast<u8*>(memory)})) {
    // Without an entry in m_Blocks nothing would ever free this memory.
    MemAllocStub::Free(memory);
    return false;
  }
  return true;
}

void StackAllocator::PopBlock() {
  MemAllocStub::Free(m_Blocks.Back().p_Address);
  m_Blocks.PopBack();
}

void* StackAllocator::Allocate(u32 size) {
  // A block pushed for n bytes is (n + 4096) rounded down to 4096: always
  // more than n.
  const u32 fitted = (size + kFirstBlockSize) & ~(kFirstBlockSize - 1);
  if (m_Blocks.IsEmpty()) {
    if (size >= kFirstBlockSize) {
      if (!b_PushBlock(fitted)) return nullptr;
    } else {
      if (!b_PushBlock(kFirstBlockSize)) return nullptr;
      mp_4kMarker = m_Blocks.Back().p_Address;
    }
  }
  Block* top = &m_Blocks.Back();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(top->p_Marker) + 7) & ~uintptr_t{7};
  const uintptr_t end = reinterpret_cast<uintptr_t>(top->p_Address) + top->u32_Size;
  u8* candidate = top->p_Marker + (aligned - reinterpret_cast<uintptr_t>(top->p_Marker));
  // An exact fit counts as no fit. The marker thus stays below the block's end and cannot equal
  // the address of a block lying directly behind it, which would confuse the search in FreeMarker.
  // A fresh block of 4096 takes 4095 bytes; 4096 bytes get a block of 8192.
  if (aligned + size >= end) {
    if (!b_PushBlock(fitted)) return nullptr;
    top = &m_Blocks.Back();
    candidate = top->p_Address;
  }
  top->p_Marker = candidate + size;
  return candidate;
}

u8* StackAllocator::GetMarker() const {
  return m_Blocks.IsEmpty() ? ms_emptyMarker : m_Blocks[m_Blocks.Size() - 1].p_Marker;
}

void StackAllocator::FreeMarker(u8* marker) {
  if (m_Blocks.IsEmpty()) {
    if (marker != ms_emptyMarker)
      ToveWisp::ReportAssert("marker == ms_emptyMarker", kOutOfOrder, "stackallocator", __LINE__);
    return;
  }
  // The marker was taken before the first block existed, so it now means the start of the bottom
  // block.
  if (marker == ms_emptyMarker) marker = m_Blocks[0].p_Address;
  // The block holding the marker, at or below its first free byte: a
  // marker above it, or in a block already given back, is out of order.
  u32 holder = m_Blocks.Size();
  while (holder > 0) {
    const Block& block = m_Blocks[holder - 1];
    if (block.p_Address <= marker && marker <= block.p_Marker) break;
    --holder;
  }
  if (holder == 0) {
    ToveWisp::ReportAssert("block != m_blocks.REnd()", kOutOfOrder, "stackallocator", __LINE__);
    return;
  }
  while (m_Blocks.Size() > holder) PopBlock();
  Block& block = m_Blocks.Back();
  block.p_Marker = marker;
  if (marker == block.p_Address && block.p_Address != mp_4kMarker) PopBlock();
}

}  // namespace tove
