// Vertex formats: one 32-bit flag word names the components of a vertex, the
// ones interleaved in the main stream and the ones that come from streams of
// their own (per-instance matrices, colour sets, deformed positions and
// normals, weights). A K3D_VertexFormat turns a flag word into the offsets
// of the main stream, the stride of every stream and four device vertex
// declarations, one for each family of render passes (a pass names the
// declaration index it draws with). The display's K3D_VertexFormatManager
// keeps one format per distinct flag word, reference counted.
#pragma once

#include "base/memory/memory_arena.h"
#include "driver/grd_resource.h"
#include "platform/sys/types.h"

// ---- Flag bits. Main-stream components, in stream order.
inline constexpr u32 K3D_kVF_Pos2D = 0x40000000;
inline constexpr u32 K3D_kVF_Pos = 0x1;
inline constexpr u32 K3D_kVF_UV0 = 0x2;
inline constexpr u32 K3D_kVF_UV1 = 0x4;
inline constexpr u32 K3D_kVF_Color0 = 0x8;
inline constexpr u32 K3D_kVF_Normal = 0x10;
inline constexpr u32 K3D_kVF_Color1 = 0x20;
inline constexpr u32 K3D_kVF_Attr4F = 0x80;
inline constexpr u32 K3D_kVF_Attr4S = 0x100;
inline constexpr u32 K3D_kVF_Attr3FA = 0x200;
inline constexpr u32 K3D_kVF_Attr3FB = 0x400;
// Texture coordinates stored as two half floats.
inline constexpr u32 K3D_kVF_Compressed = 0x800;
// Streams of their own.
inline constexpr u32 K3D_kVF_VertexIndex = 0x20000;  // placed before the main stream
inline constexpr u32 K3D_kVF_Sprite = 0x80000000;
inline constexpr u32 K3D_kVF_RLI1 = 0x1000;
inline constexpr u32 K3D_kVF_RLI2 = 0x2000;
inline constexpr u32 K3D_kVF_UV1Stream = 0x4000;
inline constexpr u32 K3D_kVF_InstanceColor = 0x40000;
inline constexpr u32 K3D_kVF_Instance = 0x80000;
inline constexpr u32 K3D_kVF_DeformedPos = 0x100000;
inline constexpr u32 K3D_kVF_DeformedNormal = 0x200000;
inline constexpr u32 K3D_kVF_Tangent = 0x400000;
inline constexpr u32 K3D_kVF_DynColor0 = 0x800000;
inline constexpr u32 K3D_kVF_DynColor1 = 0x1000000;
inline constexpr u32 K3D_kVF_UV0Stream = 0x2000000;
inline constexpr u32 K3D_kVF_UV1Stream2 = 0x4000000;
inline constexpr u32 K3D_kVF_Weights0 = 0x8000000;
inline constexpr u32 K3D_kVF_Weights1 = 0x10000000;
// Read by the mesh's dynamic-geometry code; no element.
inline constexpr u32 K3D_kVF_DynamicGeometry = 0x20000000;

inline constexpr u32 K3D_kVertexFormatDeclarations = 4;
inline constexpr u32 K3D_kVertexFormatStreams = 16;
// Component masks of declarations 0 to 3.
inline constexpr u32 K3D_kVertexFormatDeclMasks[K3D_kVertexFormatDeclarations] = {0xFFFFFFFFu, 0xE21C0843u, 0xE73C6857u,
                                                                                  0xE79C784Fu};

// Packs a unit vector into a colour word: each component v becomes
// (v * 0.5 + 0.5) * 255 truncated; x in bits 0-7, y 8-15, z 16-23.
u32 K3D_u32_PackUnitVector(f32 x, f32 y, f32 z);

class K3D_VertexFormat : public MEM_Allocator_S {
 public:
  explicit K3D_VertexFormat(u32 flags) : mu32_Flags(flags) {}
  // Swaps the two 16-bit halves of the half-float texture coordinates of
  // every vertex of a block (nothing in this class).
  virtual void BigEndianReorderMeshVertices(void* data, u32 byteCount) {
    (void)data;
    (void)byteCount;
  }
  virtual ~K3D_VertexFormat() = default;
  K3D_VertexFormat(const K3D_VertexFormat&) = delete;
  K3D_VertexFormat& operator=(const K3D_VertexFormat&) = delete;

  // Number of bits set both in mask and in the flags.
  u32 uComputeAttributeNb(u32 mask) const { return static_cast<u32>(__builtin_popcount(mask & mu32_Flags)); }
  // Bytes of one vertex with these flags from the per-bit size table (the
  // compressed column for every bit when 0x800 is set).
  static u32 ux_GetSize(u32 flags);

  u32 mu32_Flags;
  u16 mu16_UseCount = 1;
  u8 mu8_MainStride = 0;
  u8 mu8_PosOffset = 0;
  u8 mu8_NormalOffset = 0;
  u8 mu8_Unused0 = 0;
  u8 mu8_ColorOffset = 0;
  u8 mu8_UV0Offset = 0;
  u8 mu8_UV1Offset = 0;
  u8 mau8_Unused1[2] = {};
  u8 mau8_AttrOffsets[4] = {};  // 0x80, 0x100, 0x200, 0x400
  K3D_VertexFormat* mpo_Next = nullptr;
};

// The format of this platform: the stream strides and the four device
// declarations.
class K3D_VertexFormat_G1_G0PC : public K3D_VertexFormat {
 public:
  explicit K3D_VertexFormat_G1_G0PC(u32 flags);
  void BigEndianReorderMeshVertices(void* data, u32 byteCount) override;

  u32 mau32_Strides[K3D_kVertexFormatStreams] = {};
  GRD_StreamDecl mao_Declarations[K3D_kVertexFormatDeclarations];

 private:
  void BuildDeclaration(u32 index);
};

class K3D_VertexFormatManager : public MEM_Allocator_S {
 public:
  static constexpr u32 kBuckets = 32;
  static u32 u32_Bucket(u32 flags) { return ((1u - flags) * 3u) & (kBuckets - 1); }

  K3D_VertexFormatManager() = default;
  // Deletes every format whatever its use count.
  virtual ~K3D_VertexFormatManager();
  // A new format with use count 1 (null when it cannot be allocated).
  virtual K3D_VertexFormat* CreateVertexFormat(u32 flags) = 0;
  K3D_VertexFormatManager(const K3D_VertexFormatManager&) = delete;
  K3D_VertexFormatManager& operator=(const K3D_VertexFormatManager&) = delete;

  // The shared format of these flags, one more use; null when a new one
  // cannot be allocated (callers then refuse the draw).
  K3D_VertexFormat* GetVertexFormat(u32 flags);
  // One use less; the last one unlinks and destroys it. Null is ignored.
  void ReleaseVertexFormat(K3D_VertexFormat* format);
  // The slot takes format (one more use), releasing what it held; nothing
  // when it holds format already.
  void SetVertexFormat(K3D_VertexFormat** slot, K3D_VertexFormat* format);
  // The slot takes the shared format of flags; nothing when it holds a
  // format of exactly these flags.
  void SetVertexFormat(K3D_VertexFormat** slot, u32 flags);
  // Formats alive (tests).
  u32 u32_GetFormatCount() const;

 protected:
  K3D_VertexFormat* mapo_Buckets[kBuckets] = {};
};

class K3D_VertexFormatManager_S : public K3D_VertexFormatManager {
 public:
  K3D_VertexFormat* CreateVertexFormat(u32 flags) override;
};
