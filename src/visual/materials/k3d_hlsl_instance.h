// Effect instances: a use of an effect (K3D_HLSL): a technique choice and a
// block of saved parameter values laid out like the effect's default block,
// stored as a tagged chunk. Reading the chunk queues the effect's load and a
// resolve step that queues the loads of the textures the saved block names.
// Execute (k3d_shader_script.cpp) runs the technique's post-process script.
#pragma once

#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class BIG;
class K3D_HLSL;
struct LOA_tt_Ref;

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

// One saved item: a data block, two values and a second block. What they
// mean belongs to the post-process scripts; the instance only keeps them.
struct K3D_HLSL_tt_SavedItem {
  std::vector<u8> au8_Data;
  u8 u8_First = 0;
  u8 u8_Second = 0;
  std::vector<u8> au8_Second;  // its size is a u16 in data
};

// Allocated from the engine arena: event records hold it in 32-bit slots.
class K3D_HLSL_Instance : public MEM_Allocator_S {
 public:
  K3D_HLSL_Instance() = default;
  K3D_HLSL_Instance(const K3D_HLSL_Instance&) = delete;
  K3D_HLSL_Instance& operator=(const K3D_HLSL_Instance&) = delete;

  // Reads an instance chunk at the cursor and advances it past the chunk.
  // Null when the first word is not the start tag (that word is read), or
  // when the chunk is refused (cut short, a size larger than the data, a
  // name over 260 bytes or without its zero; reported): the loader's
  // read-failed state is then set and nothing it queued stays queued.
  static K3D_HLSL_Instance* p_CreateFromBuffer(char** cursor);
  // Reads the chunk's tags after the start tag; null when refused. The end
  // tag queues the resolve step.
  char* pc_LoadFromBuffer(char* cursor);
  // The resolve step (its parameter is the instance's 32-bit address): the
  // generation of the effect, and the texture loads of the saved block.
  static void* p_Callback_ResolveInstance(LOA_tt_Ref* ref);
  // Registers the saved block's loaded textures in the display's texture
  // list.
  void AfterLoading(BIG* bigfile);
  // Forgets the resolution and frees the saved block (its textures leave
  // the texture list).
  void FreeVar();
  // Frees both saved-item lists.
  void FreeSaveVar();
  // FreeVar and lets go of the effect.
  void DestroyModel();
  // Frees everything and the instance.
  void Destroy();

  // Runs the script of the technique (the last one for an index past the
  // count) over the display's main target and its two swap targets. Nothing
  // without an effect, a technique with a script, or any of the targets.
  void Execute();

  // The saved data block's bytes for a parameter of the effect: the saved
  // block when it holds the whole parameter, else the effect's defaults
  // (a saved block shorter than the defaults keeps the defaults' tail).
  const u8* pu8_GetVarData(u32 offset, u32 size) const;

  u32 h_Effect = 0;           // key of the effect (0: none)
  u8 u8_Technique = 0;        // low byte of the stored index
  std::vector<char> ac_Name;  // the stored engine shader name, when named so
  std::vector<u8> au8_Saved;  // the saved data block (empty: the defaults)
  u32 u32_Value = 0xFFFFFFFFu;  // tag 0xC0DE0016 (a stored 0 reads 10)
  u32 u32_Generation = 0xFFFFFFFFu;
  K3D_HLSL* po_HLSL = nullptr;  // the effect once loaded (shared through the loader)
  std::vector<K3D_HLSL_tt_SavedItem> at_Items[2];
};
