// Shader objects, shader pairs, float constant buffers, and the shader
// database in the least form the driver needs until the database with its
// source scan, compilation and caches takes its place.
//
// A vertex or pixel shader object holds one device shader (or none when its
// code could not be made: the object stays valid and counts as not
// compiled, and the driver draws with the default shader in its place). A
// pair names one of each; the renderer resolves a pair once from a key and
// hands it to the driver for every draw.
#pragma once

#include <string>
#include <vector>

#include "base/memory/memory_arena.h"
#include "driver/grd_resource.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfxx.h"
#include "platform/sys/types.h"

// ---- Shader objects ----

class GRD_BaseVertexShader : public GRD_Resource {
 public:
  GRD_BaseVertexShader() : GRD_Resource(Kind_VertexShader) {}
  // Shaders survive a reset: nothing to make again.
  u32 RestoreDeviceObject() override { return 1; }
  // Lets the device shader go.
  void ReleaseDeviceObject() override;
  // Makes the device shader from code (a device function): 1, or 0 with no
  // device shader.
  virtual u32 b_CreateFromCode(const u32* code) = 0;
  // The same from a compiler buffer (its pointer is the code).
  u32 b_CreateFromBuffer(gfx::x::Buffer* buffer);
  // Stores the CRC-32 of `length` bytes of code, then makes the shader.
  u32 b_CreateFromCode(const u32* code, u32 length);

  u32 b_IsCompiled() const { return mpo_DeviceObject != nullptr; }
  u32 u32_GetCRC() const { return mu32_CRC; }

 protected:
  u32 mu32_CRC = 0;
};

class GRD_VertexShader_DX9 : public GRD_BaseVertexShader {
 public:
  gfx::VertexShader* po_GetShader() const { return static_cast<gfx::VertexShader*>(mpo_DeviceObject); }
};

class GRD_VertexShader : public GRD_VertexShader_DX9 {
 public:
  using GRD_BaseVertexShader::b_CreateFromCode;
  ~GRD_VertexShader() override;
  u32 b_CreateFromCode(const u32* code) override;
};

// The permutation a pixel shader was compiled for: effect and technique
// indices (255: none), flags, the two define masks, the two boolean-constant
// words.
struct GRD_tt_PixelShaderKey {
  u8 u8_Effect = 255;
  u8 u8_Technique = 255;
  u16 u16_Flags = 0;
  u32 u32_VertexMask = 0;
  u32 u32_PixelMask = 0;
  u16 au16_Bools[2] = {};
};

class GRD_BasePixelShader : public GRD_Resource {
 public:
  GRD_BasePixelShader() : GRD_Resource(Kind_PixelShader) {}
  u32 RestoreDeviceObject() override { return 1; }
  void ReleaseDeviceObject() override;
  virtual u32 b_CreateFromCode(const u32* code) = 0;
  u32 b_CreateFromBuffer(gfx::x::Buffer* buffer);
  u32 b_CreateFromCode(const u32* code, u32 length);

  u32 b_IsCompiled() const { return mpo_DeviceObject != nullptr; }
  u32 u32_GetCRC() const { return mu32_CRC; }
  GRD_tt_PixelShaderKey mt_Key;

 protected:
  u32 mu32_CRC = 0;
};

class GRD_PixelShader_DX9 : public GRD_BasePixelShader {
 public:
  gfx::PixelShader* po_GetShader() const { return static_cast<gfx::PixelShader*>(mpo_DeviceObject); }
};

class GRD_PixelShader : public GRD_PixelShader_DX9 {
 public:
  using GRD_BasePixelShader::b_CreateFromCode;
  ~GRD_PixelShader() override;
  u32 b_CreateFromCode(const u32* code) override;
};

// ---- Float constant buffers ----

// A block of float4 registers uploaded as one: reference count, flags (bits
// 0-13 register count, bit 14 not registered, bit 15 changed since the last
// upload), id, register data (16 bytes a register).
class GRD_ConstantFBuffer : public MEM_Allocator_S {
 public:
  static constexpr u16 kFlag_CountMask = 0x3FFF;
  static constexpr u16 kFlag_Unregistered = 0x4000;
  static constexpr u16 kFlag_Changed = 0x8000;

  // An unregistered buffer of `count` registers (1 to 0x3FFF), zeroed;
  // null for other counts or when memory runs out.
  static GRD_ConstantFBuffer* po_Create(u32 count);
  // Enters the buffer in the driver's registry under `id` (1, or 0 when the
  // registry is missing or the id is taken).
  u32 b_Register(u32 id);
  void AddRef() { ++mu16_RefCount; }
  // Frees the buffer with its last reference (leaving the registry first).
  void Release();

  u32 u32_GetCount() const { return mu16_Flags & kFlag_CountMask; }
  f32* pf32_GetData() const { return mpf32_Data; }

  u16 mu16_RefCount = 1;
  u16 mu16_Flags = 0;
  u32 mu32_Id = 0;

 private:
  GRD_ConstantFBuffer() = default;
  ~GRD_ConstantFBuffer();
  f32* mpf32_Data = nullptr;
};

// The registry of float constant buffers (64 slots from id to buffer), made
// with the driver and dropped with it.
u32 GRD_b_CreateConstantBufferRegistry();
void GRD_DestroyConstantBufferRegistry();
GRD_ConstantFBuffer* GRD_po_FindConstantBuffer(u32 id);

// ---- Keys, pairs and the least database ----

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

// A shader pair resolved from a key: vertex shader, pixel shader, flags (bit
// 0 resolved).
class GRD_Shader {
 public:
  static constexpr u32 kFlag_Resolved = 0x1;

  // Resolves the key through the database; 1 when both shaders exist.
  u32 Init(const GRD_ShaderKey& key);
  const GRD_ShaderKey& t_GetKey() const { return mt_Key; }
  GRD_VertexShader* po_GetVertexShader() const { return mpo_VertexShader; }
  GRD_PixelShader* po_GetPixelShader() const { return mpo_PixelShader; }
  u32 b_IsResolved() const { return (mu32_Flags & kFlag_Resolved) != 0; }
  // Marks the pair for resolving again (the database was flushed).
  void Invalidate() { mu32_Flags &= ~kFlag_Resolved; }

 private:
  GRD_VertexShader* mpo_VertexShader = nullptr;
  GRD_PixelShader* mpo_PixelShader = nullptr;
  u32 mu32_Flags = 0;
  GRD_ShaderKey mt_Key;
};

// The least database: it compiles nothing. It resolves a key to the pair
// given for it with Provide (compiled elsewhere, e.g. by the caller), or to
// an empty pair.
class GRD_ShaderDatabase : public MEM_Allocator_S {
 public:
  ~GRD_ShaderDatabase();
  // Keys resolved so far (start-up resolves the system shaders).
  u32 u32_GetResolveCount() const { return mu32_Resolves; }
  // Forgets the keys resolved within the frame (end of frame).
  void ResetRecentKeys() {}
  // Gives the pair for a file, technique and macro masks (the database holds
  // a reference to each shader). The names are copied.
  void Provide(const GRD_ShaderKey& key, GRD_VertexShader* vertexShader, GRD_PixelShader* pixelShader);
  // The pair for a key, or nulls; counts the resolve.
  void Resolve(const GRD_ShaderKey& key, GRD_VertexShader** vertexShader, GRD_PixelShader** pixelShader);

 private:
  struct Entry {
    std::string o_File, o_Technique;
    u32 u32_VertexMacros, u32_PixelMacros;
    GRD_VertexShader* po_VertexShader;
    GRD_PixelShader* po_PixelShader;
  };
  std::vector<Entry> mo_Entries;
  u32 mu32_Resolves = 0;
};
