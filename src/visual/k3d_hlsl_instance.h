// Effect instances: an effect (by its bigfile key until effects load) and a
// technique index, with the saved parameter data of the instance. The stored
// instance chunk is read whole (every tag, so the stream stays aligned) and
// kept; resolving the key to an effect belongs to the renderer's effects.
// Execute runs the technique's post-process script.
#pragma once

#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class K3D_HLSL;

// Tags of the stored instance chunk (u32, little-endian).
inline constexpr u32 K3D_kHLSLStart = 0xC0DE0005u;
inline constexpr u32 K3D_kHLSLEnd = 0xC0DE0006u;
inline constexpr u32 K3D_kHLSLEffectKey = 0xC0DE0007u;
inline constexpr u32 K3D_kHLSLSavedData = 0xC0DE0009u;
inline constexpr u32 K3D_kHLSLItems1 = 0xC0DE000Bu;
inline constexpr u32 K3D_kHLSLItems1End = 0xC0DE000Cu;
inline constexpr u32 K3D_kHLSLItem1 = 0xC0DE000Du;
inline constexpr u32 K3D_kHLSLEffectName = 0xC0DE0010u;
inline constexpr u32 K3D_kHLSLItems2 = 0xC0DE0012u;
inline constexpr u32 K3D_kHLSLItems2End = 0xC0DE0013u;
inline constexpr u32 K3D_kHLSLItem2 = 0xC0DE0014u;
inline constexpr u32 K3D_kHLSLValue = 0xC0DE0016u;
// Longest stored effect name, its terminating zero included.
inline constexpr u32 K3D_kHLSLNameMax = 260;

// Allocated from the engine arena: event records hold it in 32-bit slots.
class K3D_HLSL_Instance : public MEM_Allocator_S {
 public:
  // Reads an instance chunk at the cursor and advances it past the chunk.
  // Null when the first word is not the start tag (that word is read), or
  // when the chunk is cut short, holds a size larger than the data or finds
  // no memory; the loader's read-failed state is then set.
  static K3D_HLSL_Instance* p_CreateFromBuffer(char** cursor);
  // Reads the chunk's tags after the start tag; null when refused.
  char* pc_LoadFromBuffer(char* cursor);
  // Frees the instance.
  void Destroy();

  // Runs the script of the technique over the display's main target and
  // its two swap targets: chooses source and destination targets, copies
  // the main colour buffer when asked, loops, and draws each named pass of
  // the effect as a screen quad. Nothing without an effect, a technique
  // with a script, or any of the three targets. The script text is only
  // read.
  void Execute();

  u32 h_Effect = 0;         // bigfile key of the effect (0: none)
  u8 u8_Technique = 0;      // low byte of the stored index
  std::vector<char> ac_Name;  // the stored engine shader name, when named so
  std::vector<u8> au8_Saved;  // the saved data block
  u32 u32_Value = 10;
  K3D_HLSL* po_HLSL = nullptr;  // the effect once resolved (not owned)
};
