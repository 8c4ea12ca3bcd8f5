/*
 * Wraps device vertex and pixel shaders in resource objects and keeps blocks of float registers
 * that can be found by id. The creation paths end in the one-argument b_CreateFromCode, which lets
 * the old device shader go before it asks the driver for a new one; the longer forms set the
 * checksum first. Constant buffers start unregistered, and the shared registry must exist before
 * one can enter it. The registry holds bare pointers without a reference, so a registered buffer
 * takes itself out when its last reference goes.
 */
#include "driver/grd_shader.h"

#include <cstdio>
#include <cstring>

#include "base/containers/too_hash.h"
#include "driver/grd_driver.h"
#include "math/math_numeric_utils.h"

// ---- Shader objects ----

void GRD_BaseVertexShader::ReleaseDeviceObject() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  mpo_DeviceObject = nullptr;
}

// The stored CRC is left as it was, since the buffer's size is not passed on.
u32 GRD_BaseVertexShader::b_CreateFromBuffer(gfx::x::Buffer* buffer) {
  return buffer != nullptr ? b_CreateFromCode(static_cast<const u32*>(buffer->GetBufferPointer())) : b_CreateFromCode(nullptr);
}

// `length` counts bytes, not words. The CRC is stored before the device sees the code, so it stays
// set even when creation fails.
u32 GRD_BaseVertexShader::b_CreateFromCode(const u32* code, u32 length) {
  mu32_CRC = code != nullptr ? MTH_u32_ComputeCRC32(code, static_cast<i32>(length)) : 0;
  return b_CreateFromCode(code);
}

u32 GRD_BaseVertexShader::b_CreateFromCode(const u32* code, u32, u32 crc) {
  mu32_CRC = code != nullptr ? crc : 0;
  return b_CreateFromCode(code);
}

GRD_VertexShader::~GRD_VertexShader() { ReleaseDeviceObject(); }

u32 GRD_VertexShader::b_CreateFromCode(const u32* code) {
  // Letting go first allows the same object to be filled again, and a failure below leaves it with
  // no device shader and size 0.
  ReleaseDeviceObject();
  mu32_Size = 0;
  if (code == nullptr || GRD_gpo_Driver == nullptr) return 0;
  mpo_DeviceObject = GRD_gpo_Driver->CreateVertexShader(code, &mu32_Size);
  return mpo_DeviceObject != nullptr;
}

void GRD_BasePixelShader::ReleaseDeviceObject() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  mpo_DeviceObject = nullptr;
}

u32 GRD_BasePixelShader::b_CreateFromBuffer(gfx::x::Buffer* buffer) {
  return buffer != nullptr ? b_CreateFromCode(static_cast<const u32*>(buffer->GetBufferPointer())) : b_CreateFromCode(nullptr);
}

u32 GRD_BasePixelShader::b_CreateFromCode(const u32* code, u32 length) {
  mu32_CRC = code != nullptr ? MTH_u32_ComputeCRC32(code, static_cast<i32>(length)) : 0;
  return b_CreateFromCode(code);
}

u32 GRD_BasePixelShader::b_CreateFromCode(const u32* code, u32, u32 crc) {
  mu32_CRC = code != nullptr ? crc : 0;
  return b_CreateFromCode(code);
}

GRD_PixelShader::~GRD_PixelShader() { ReleaseDeviceObject(); }

u32 GRD_PixelShader::b_CreateFromCode(const u32* code) {
  ReleaseDeviceObject();
  mu32_Size = 0;
  if (code == nullptr || GRD_gpo_Driver == nullptr) return 0;
  mpo_DeviceObject = GRD_gpo_Driver->CreatePixelShader(code, &mu32_Size);
  return mpo_DeviceObject != nullptr;
}

// ---- Constant buffers ----

namespace {

constexpr u32 kBufferEmptyKey = 0xFFFFFFFFu;
TOOhash<u32, GRD_ConstantFBuffer*, 4>* gpo_ConstantBuffers = nullptr;

}  // namespace

u32 GRD_b_CreateConstantBufferRegistry() {
  if (gpo_ConstantBuffers != nullptr) return 1;
  auto* registry = new TOOhash<u32, GRD_ConstantFBuffer*, 4>();
  if (registry == nullptr) return 0;
  // The 6 is a power of two: 2^6 gives the 64 slots. The second argument marks a free slot, so
  // that value cannot serve as an id.
  if (!registry->Create(6, kBufferEmptyKey)) {
    delete registry;
    return 0;
  }
  gpo_ConstantBuffers = registry;
  return 1;
}

void GRD_DestroyConstantBufferRegistry() {
  delete gpo_ConstantBuffers;
  gpo_ConstantBuffers = nullptr;
}

GRD_ConstantFBuffer* GRD_po_FindConstantBuffer(u32 id) {
  GRD_ConstantFBuffer* buffer = nullptr;
  if (gpo_ConstantBuffers == nullptr || id == kBufferEmptyKey || !gpo_ConstantBuffers->bGetValue(id, &buffer)) return nullptr;
  return buffer;
}

GRD_ConstantFBuffer* GRD_ConstantFBuffer::po_Create(u32 count) {
  if (count == 0 || count > kFlag_CountMask) return nullptr;
  auto* buffer = new GRD_ConstantFBuffer();
  if (buffer == nullptr) return nullptr;
  // One register is four floats of 4 bytes, so 10 registers take 160 bytes.
  buffer->mpf32_Data = static_cast<f32*>(MEM_gpo_Main->p_Alloc(count * 16));
  if (buffer->mpf32_Data == nullptr) {
    delete buffer;
    return nullptr;
  }
  std::memset(buffer->mpf32_Data, 0, count * 16);
  // Count and state share one word: 10 registers give 0x000A | 0x4000 | 0x8000 = 0xC00A.
  buffer->mu16_Flags = static_cast<u16>(count | kFlag_Unregistered | kFlag_Changed);
  return buffer;
}

u32 GRD_ConstantFBuffer::b_Register(u32 id) {
  // A buffer can hold one id at a time, and a taken id is refused rather than replaced.
  if (gpo_ConstantBuffers == nullptr || !(mu16_Flags & kFlag_Unregistered) || id == kBufferEmptyKey ||
      GRD_po_FindConstantBuffer(id) != nullptr || !gpo_ConstantBuffers->bAddValue(id, this))
    return 0;
  mu32_Id = id;
  mu16_Flags &= static_cast<u16>(~kFlag_Unregistered);
  return 1;
}

GRD_ConstantFBuffer::~GRD_ConstantFBuffer() {
  if (mpf32_Data != nullptr) MEM_gpo_Main->Free(mpf32_Data);
}

void GRD_ConstantFBuffer::Release() {
  if (--mu16_RefCount != 0) return;
  // The entry must go before the memory does, or a later lookup of the id would return a freed
  // buffer.
  if (!(mu16_Flags & kFlag_Unregistered) && gpo_ConstantBuffers != nullptr) gpo_ConstantBuffers->bRemoveValue(mu32_Id);
  delete this;
}

