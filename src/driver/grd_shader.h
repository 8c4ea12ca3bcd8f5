// Shader objects, shader pairs, float constant buffers and the 16-byte key
// of a shader permutation (the database is in grd_shader_database.h).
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
  // The same when the CRC-32 of the code is known (a cache record's hash).
  u32 b_CreateFromCode(const u32* code, u32 length, u32 crc);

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

// A shader permutation, 16 bytes, stored unchanged in the key list and the
// compiled-shader cache: effect index and technique index (255: none), flags
// (bit 0: the pixel shader of the pair, else the vertex shader), the vertex
// and pixel define masks, the two boolean-constant words (the first always
// 0, the second forced to 0 before lookups on this platform).
struct GRD_ShaderKey {
  u8 u8_Effect = 255;
  u8 u8_Technique = 255;
  u16 u16_Flags = 0;
  u32 u32_VertexMask = 0;
  u32 u32_PixelMask = 0;
  u16 au16_Bools[2] = {};
};
static_assert(sizeof(GRD_ShaderKey) == 16);

class GRD_BasePixelShader : public GRD_Resource {
 public:
  GRD_BasePixelShader() : GRD_Resource(Kind_PixelShader) {}
  u32 RestoreDeviceObject() override { return 1; }
  void ReleaseDeviceObject() override;
  virtual u32 b_CreateFromCode(const u32* code) = 0;
  u32 b_CreateFromBuffer(gfx::x::Buffer* buffer);
  u32 b_CreateFromCode(const u32* code, u32 length);
  u32 b_CreateFromCode(const u32* code, u32 length, u32 crc);

  u32 b_IsCompiled() const { return mpo_DeviceObject != nullptr; }
  u32 u32_GetCRC() const { return mu32_CRC; }
  GRD_ShaderKey mt_Key;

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

// ---- Pairs ----

class GRD_FX_HANDLE;
class GRD_TECH_HANDLE;

// The render-target defines of an effect for a count of colour targets (0 to
// 4): USE_MRT0 for one, USE_MRT0 and USE_MRT1 for two, and so on.
u32 GRD_u32_MRTMacros(const GRD_FX_HANDLE& effect, u32 count);

// A shader pair resolved from a key: vertex shader, pixel shader, flags (bit
// 0 resolved). The database keeps the key of every initialised pair, so the
// pair can be resolved again after the description changed.
class GRD_Shader {
 public:
  static constexpr u32 kFlag_Resolved = 0x1;

  GRD_Shader() = default;
  ~GRD_Shader();
  GRD_Shader(const GRD_Shader&) = delete;
  GRD_Shader& operator=(const GRD_Shader&) = delete;

  // Looks the permutation up and records the pair's key: 1 when the pair
  // was not recorded before, 0 when its earlier record was overwritten.
  u32 Init(const GRD_FX_HANDLE& effect, const GRD_TECH_HANDLE& technique, u32 vertexMask, u32 pixelMask);
  GRD_VertexShader* po_GetVertexShader() const { return mpo_VertexShader; }
  GRD_PixelShader* po_GetPixelShader() const { return mpo_PixelShader; }
  u32 b_IsResolved() const { return (mu32_Flags & kFlag_Resolved) != 0; }
  // Marks the pair for resolving again.
  void Invalidate() { mu32_Flags &= ~kFlag_Resolved; }

 private:
  GRD_VertexShader* mpo_VertexShader = nullptr;
  GRD_PixelShader* mpo_PixelShader = nullptr;
  u32 mu32_Flags = 0;
};
