// Shader keys, shader pairs and the shader database, in the least form the
// driver's start-up and clears need: a key names an effect file, a technique
// and the macros of each stage; resolving a key gives a shader pair.
//
// This form resolves no key to shaders (a pair stays empty, so the device
// skips draws made with it) and keeps the keys it was asked for; the shader
// database with its source scan, compilation and caches replaces it.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/gfx/gfx.h"
#include "platform/sys/types.h"

// Macro bits of the least database, one per macro name the driver uses.
inline constexpr u32 GRD_kMacro_USE_MRT0 = 0x1;
inline constexpr u32 GRD_kMacro_USE_MRT1 = 0x2;
inline constexpr u32 GRD_kMacro_USE_MRT2 = 0x4;
inline constexpr u32 GRD_kMacro_USE_MRT3 = 0x8;
inline constexpr u32 GRD_kMacro_USE_PACKED_Z = 0x10;

// The render-target macros for a count of colour targets (0 to 4).
u32 GRD_u32_MRTMacros(u32 count);

struct GRD_ShaderKey {
  const char* pz_File = nullptr;
  const char* pz_Technique = nullptr;
  u32 u32_VertexMacros = 0;
  u32 u32_PixelMacros = 0;
};

// A shader pair resolved from a key.
class GRD_Shader {
 public:
  // Resolves the key through the database; 1 when both shaders exist.
  u32 Init(const GRD_ShaderKey& key);
  const GRD_ShaderKey& t_GetKey() const { return mt_Key; }
  gfx::VertexShader* po_GetVertexShader() const { return mpo_VertexShader; }
  gfx::PixelShader* po_GetPixelShader() const { return mpo_PixelShader; }

 private:
  GRD_ShaderKey mt_Key;
  gfx::VertexShader* mpo_VertexShader = nullptr;
  gfx::PixelShader* mpo_PixelShader = nullptr;
};

class GRD_ShaderDatabase : public MEM_Allocator_S {
 public:
  // Keys resolved so far (start-up resolves the system shaders).
  u32 u32_GetResolveCount() const { return mu32_Resolves; }
  void CountResolve() { ++mu32_Resolves; }
  // Forgets the keys resolved within the frame (end of frame).
  void ResetRecentKeys() {}

 private:
  u32 mu32_Resolves = 0;
};
