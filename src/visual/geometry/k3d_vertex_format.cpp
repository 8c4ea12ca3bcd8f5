/*
 * Turns a word of vertex flags into a byte layout and the stream declarations that describe it,
 * and shares one counted format per flag word. Two tables drive the layout: components interleaved
 * in the main stream, then components that take a stream of their own, both numbered in table
 * order. A format builds its declarations in its constructor, one per mask; a mask hides elements
 * but does not move offsets or stream numbers. The manager finds formats by flag word in linked
 * buckets, and the release of the last use deletes the format.
 */
#include "visual/geometry/k3d_vertex_format.h"

#include <new>

namespace {

// Engine vertex element types and usages (the driver maps them).
enum : u8 {
  kFloat2 = 2,
  kFloat3 = 3,
  kFloat4 = 4,
  kUByte4N = 6,
  kUByte4 = 7,
  kShort2 = 8,
  kShort4 = 9,
  kHalf2 = 12,
  kHalf4 = 13,
};
enum : u8 {
  kPosition = 1,
  kBlendWeight = 2,
  kNormal = 4,
  kTexCoord = 6,
  kTangent = 7,
  kColor = 11,
};

struct MainComponent {
  u32 bit;
  u8 size;
  u8 compressedSize;  // with 0x800
  u8 type;
  u8 compressedType;
  u8 usage;
  u8 usageIndex;
  u32 leftOutBy;  // flag bits whose presence drops the element
};

// The row order is the byte order inside a main-stream vertex, so moving a row changes the layout
// that stored data must match. A component hidden by leftOutBy still takes up its bytes.
constexpr MainComponent kMain[] = {
    {K3D_kVF_Pos2D, 8, 8, kFloat2, kFloat2, kPosition, 0, 0},
    {K3D_kVF_Pos, 12, 12, kFloat3, kFloat3, kPosition, 0, K3D_kVF_DeformedPos},
    {K3D_kVF_UV0, 8, 4, kFloat2, kHalf2, kTexCoord, 0, K3D_kVF_UV0Stream},
    {K3D_kVF_UV1, 8, 4, kFloat2, kHalf2, kTexCoord, 1, K3D_kVF_UV1Stream | K3D_kVF_UV1Stream2},
    {K3D_kVF_Color0, 4, 4, kUByte4N, kUByte4N, kColor, 0, K3D_kVF_RLI1 | K3D_kVF_DynColor0},
    {K3D_kVF_Color1, 4, 4, kUByte4N, kUByte4N, kColor, 1, K3D_kVF_RLI2 | K3D_kVF_DynColor1},
    {K3D_kVF_Normal, 4, 4, kUByte4N, kUByte4N, kNormal, 0, K3D_kVF_DeformedNormal},
    {K3D_kVF_Attr4F, 16, 16, kFloat4, kFloat4, kTexCoord, 2, 0},
    {K3D_kVF_Attr4S, 8, 8, kShort4, kShort4, kTexCoord, 3, 0},
    {K3D_kVF_Attr3FA, 12, 12, kFloat3, kFloat3, kTexCoord, 5, 0},
    {K3D_kVF_Attr3FB, 12, 12, kFloat3, kFloat3, kTexCoord, 6, 0},
};

struct Element {
  u8 offset;
  u8 type;
  u8 usage;
  u8 usageIndex;
};

struct OwnStream {
  u32 bit;
  u8 stride;
  u8 count;
  Element elements[5];
};

// The instance streams' colour element (offset 48) takes its usage index
// from the declaration; it is written out by hand below.
constexpr OwnStream kOwn[] = {
    {K3D_kVF_Sprite,
     24,
     5,
     {{0, kFloat2, kTexCoord, 0}, {8, kUByte4N, kTexCoord, 1}, {12, kUByte4, kTexCoord, 2}, {16, kUByte4N, kTexCoord, 3},
      {20, kUByte4N, kTexCoord, 4}}},
    {K3D_kVF_RLI1, 4, 1, {{0, kUByte4N, kColor, 0}}},
    {K3D_kVF_RLI2, 4, 1, {{0, kUByte4N, kColor, 1}}},
    {K3D_kVF_UV1Stream, 8, 1, {{0, kFloat2, kTexCoord, 1}}},
    {K3D_kVF_InstanceColor,
     64,
     4,
     {{0, kFloat4, kTexCoord, 3}, {16, kFloat4, kTexCoord, 4}, {32, kFloat4, kTexCoord, 5}, {52, kFloat3, kTexCoord, 7}}},
    {K3D_kVF_Instance,
     64,
     4,
     {{0, kFloat4, kTexCoord, 3}, {16, kFloat4, kTexCoord, 4}, {32, kFloat4, kTexCoord, 5}, {52, kFloat3, kTexCoord, 7}}},
    {K3D_kVF_DeformedPos, 12, 1, {{0, kFloat3, kPosition, 0}}},
    {K3D_kVF_DeformedNormal, 12, 1, {{0, kFloat3, kNormal, 0}}},
    {K3D_kVF_Tangent, 16, 1, {{0, kFloat4, kTangent, 0}}},
    {K3D_kVF_DynColor0, 4, 1, {{0, kUByte4N, kColor, 0}}},
    {K3D_kVF_DynColor1, 4, 1, {{0, kUByte4N, kColor, 1}}},
    {K3D_kVF_UV0Stream, 8, 1, {{0, kFloat2, kTexCoord, 0}}},
    {K3D_kVF_UV1Stream2, 8, 1, {{0, kFloat2, kTexCoord, 1}}},
    {K3D_kVF_Weights0, 8, 1, {{0, kHalf4, kBlendWeight, 0}}},
    {K3D_kVF_Weights1, 8, 1, {{0, kHalf4, kBlendWeight, 1}}},
};

// Per-bit sizes of ux_GetSize: plain, then with 0x800.
struct BitSize {
  u32 bit;
  u8 plain;
  u8 compressed;
};
// These sizes are added for every set bit, whichever stream the data lives in, so the total is not
// the main stride. Flags 0x3 give 12 + 8 = 20, and 0x803 gives 12 + 4 = 16.
constexpr BitSize kSizes[] = {
    {0x1, 12, 12},       {0x2, 8, 4},         {0x4, 8, 4},          {0x8, 4, 4},          {0x10, 12, 4},
    {0x20, 12, 4},       {0x40, 12, 8},       {0x80, 16, 16},       {0x100, 8, 8},        {0x200, 12, 4},
    {0x400, 12, 4},      {0x1000, 4, 4},      {0x2000, 4, 4},       {0x4000, 8, 4},       {0x20000, 4, 4},
    {0x40000, 64, 64},   {0x80000, 64, 64},   {0x100000, 12, 12},   {0x200000, 12, 4},    {0x400000, 12, 4},
    {0x800000, 4, 4},    {0x1000000, 4, 4},   {0x2000000, 8, 4},    {0x4000000, 8, 4},    {0x8000000, 6, 6},
    {0x10000000, 6, 6},  {0x20000000, 8, 8},  {0x40000000, 20, 20},
};

}  // namespace

u32 K3D_u32_PackUnitVector(f32 x, f32 y, f32 z) {
  // Maps -1 to 0, 0 to 127 and 1 to 255, so (0, 0, 1) packs to 0x00FF7F7F. Components must lie
  // within -1 to 1, because the mask wraps larger results instead of clamping them.
  auto byte = [](f32 v) { return static_cast<u32>(static_cast<i32>((v * 0.5f + 0.5f) * 255.0f)) & 0xFFu; };
  return byte(x) | byte(y) << 8 | byte(z) << 16;
}

u32 K3D_VertexFormat::ux_GetSize(u32 flags) {
  const bool compressed = (flags & K3D_kVF_Compressed) != 0;
  u32 size = 0;
  for (const BitSize& s : kSizes)
    if (flags & s.bit) size += compressed ? s.compressed : s.plain;
  return size;
}

K3D_VertexFormat_G1_G0PC::K3D_VertexFormat_G1_G0PC(u32 flags) : K3D_VertexFormat(flags) {
  for (u32 i = 0; i < K3D_kVertexFormatDeclarations; ++i) BuildDeclaration(i);
}

// Runs once per mask and rewrites the strides and offsets each time. They depend on the flags
// alone, so every run stores the same values and only the declared elements differ.
void K3D_VertexFormat_G1_G0PC::BuildDeclaration(u32 index) {
  const u32 flags = mu32_Flags;
  const u32 mask = K3D_kVertexFormatDeclMasks[index];
  GRD_StreamDecl& decl = mao_Declarations[index];
  for (u32& stride : mau32_Strides) stride = 0;
  u32 stream = 0;

  if (flags & K3D_kVF_VertexIndex) {
    if (mask & K3D_kVF_VertexIndex) decl.AddAttribute(GRD_StreamAttribute(0, 0, kShort2, kTexCoord, 4));
    // The vertex index takes stream 0 even when the mask hides it, which moves the main stream to
    // 1 in every declaration of the format.
    mau32_Strides[0] = 4;
    stream = 1;
  }

  const bool compressed = (flags & K3D_kVF_Compressed) != 0;
  u32 offset = 0;
  for (const MainComponent& c : kMain) {
    if (!(flags & c.bit)) continue;
    switch (c.bit) {
      case K3D_kVF_Pos2D: mu8_PosOffset = 0; break;
      case K3D_kVF_Pos: mu8_PosOffset = static_cast<u8>(offset); break;
      case K3D_kVF_UV0: mu8_UV0Offset = static_cast<u8>(offset); break;
      case K3D_kVF_UV1: mu8_UV1Offset = static_cast<u8>(offset); break;
      case K3D_kVF_Color0: mu8_ColorOffset = static_cast<u8>(offset); break;
      case K3D_kVF_Normal: mu8_NormalOffset = static_cast<u8>(offset); break;
      case K3D_kVF_Attr4F: mau8_AttrOffsets[0] = static_cast<u8>(offset); break;
      case K3D_kVF_Attr4S: mau8_AttrOffsets[1] = static_cast<u8>(offset); break;
      case K3D_kVF_Attr3FA: mau8_AttrOffsets[2] = static_cast<u8>(offset); break;
      case K3D_kVF_Attr3FB: mau8_AttrOffsets[3] = static_cast<u8>(offset); break;
      default: break;
    }
    if ((mask & c.bit) && !(flags & c.leftOutBy))
      decl.AddAttribute(GRD_StreamAttribute(stream, offset, compressed ? c.compressedType : c.type, c.usage, c.usageIndex));
    // The offset advances even for elements left undeclared, since their bytes are still in the
    // vertex. Position, UV0 and normal land at 0, 12 and 20 with stride 24; compressed, UV0
    // shrinks to 4 bytes, giving 0, 12 and 16 with stride 20.
    offset += compressed ? c.compressedSize : c.size;
  }
  mau32_Strides[stream] = offset;
  // All main components together come to 96 bytes, so offsets and stride fit in 8 bits.
  mu8_MainStride = static_cast<u8>(offset);

  // The RLI streams use colour indices 0 and 1, so the instance colour moves to 2 when this
  // declaration shows either of them.
  const u32 colourIndex = (flags & mask & (K3D_kVF_RLI1 | K3D_kVF_RLI2)) ? 2u : 0u;
  for (const OwnStream& s : kOwn) {
    if (!(flags & s.bit)) continue;
    // Seventeen streams cannot be bound: a flag word asking for more than
    // the device has keeps the first sixteen.
    if (stream + 1 >= K3D_kVertexFormatStreams) break;
    ++stream;
    if (mask & s.bit) {
      for (u32 e = 0; e < s.count; ++e) {
        const Element& el = s.elements[e];
        decl.AddAttribute(GRD_StreamAttribute(stream, el.offset, el.type, el.usage, el.usageIndex));
        // Added after the third element so that attributes stay in offset order: 0, 16, 32, 48,
        // 52. K3D_kVF_Instance has the same stride but leaves offset 48 undeclared.
        if (e == 2 && (s.bit == K3D_kVF_InstanceColor))
          decl.AddAttribute(GRD_StreamAttribute(stream, 48, kUByte4N, kColor, colourIndex));
      }
    }
    mau32_Strides[stream] = s.stride;
  }
  decl.Build();
}

void K3D_VertexFormat_G1_G0PC::BigEndianReorderMeshVertices(void* data, u32 byteCount) {
  if (!(mu32_Flags & K3D_kVF_Compressed) || !(mu32_Flags & K3D_kVF_UV0) || mu8_MainStride == 0 || data == nullptr) return;
  const u32 count = byteCount / mu8_MainStride;
  // Exchanges the two 16-bit halves of a 4-byte UV, so bytes 1 2 3 4 become 3 4 1 2. Only
  // compressed UVs have this size, hence the early return for other formats. A second pass would
  // undo the first.
  auto swapHalves = [](u8* p) {
    for (u32 i = 0; i < 2; ++i) {
      const u8 a = p[i];
      p[i] = p[i + 2];
      p[i + 2] = a;
    }
  };
  u8* vertex = static_cast<u8*>(data);
  for (u32 v = 0; v < count; ++v, vertex += mu8_MainStride) {
    swapHalves(vertex + mu8_UV0Offset);
    if (mu32_Flags & K3D_kVF_UV1) swapHalves(vertex + mu8_UV1Offset);
  }
}

// ---- Manager

K3D_VertexFormatManager::~K3D_VertexFormatManager() {
  for (K3D_VertexFormat*& head : mapo_Buckets) {
    while (head != nullptr) {
      // The link is read before the delete, as it lives inside the format. Formats go whatever
      // their use count, so no user may keep a pointer beyond the manager.
      K3D_VertexFormat* next = head->mpo_Next;
      delete head;
      head = next;
    }
  }
}

// The caller receives one use, whether the format was found or made, and must give it back through
// ReleaseVertexFormat or a slot.
K3D_VertexFormat* K3D_VertexFormatManager::GetVertexFormat(u32 flags) {
  K3D_VertexFormat*& head = mapo_Buckets[u32_Bucket(flags)];
  for (K3D_VertexFormat* f = head; f != nullptr; f = f->mpo_Next) {
    if (f->mu32_Flags == flags) {
      ++f->mu16_UseCount;
      return f;
    }
  }
  K3D_VertexFormat* format = CreateVertexFormat(flags);
  if (format == nullptr) return nullptr;
  format->mu16_UseCount = 1;
  format->mpo_Next = head;
  head = format;
  return format;
}

void K3D_VertexFormatManager::ReleaseVertexFormat(K3D_VertexFormat* format) {
  if (format == nullptr) return;
  if (--format->mu16_UseCount != 0) return;
  // Walking the links instead of the nodes lets the bucket head be unlinked in the same way as a
  // later entry.
  K3D_VertexFormat** link = &mapo_Buckets[u32_Bucket(format->mu32_Flags)];
  while (*link != nullptr && *link != format) link = &(*link)->mpo_Next;
  if (*link == format) *link = format->mpo_Next;
  delete format;
}

void K3D_VertexFormatManager::SetVertexFormat(K3D_VertexFormat** slot, K3D_VertexFormat* format) {
  // Without this test, setting a slot to the format it already holds could release the last use
  // and then store a deleted format.
  if (*slot == format) return;
  ReleaseVertexFormat(*slot);
  *slot = format;
  // The slot takes a use of its own; the caller's use, if it has one, remains to be released.
  if (format != nullptr) ++format->mu16_UseCount;
}

void K3D_VertexFormatManager::SetVertexFormat(K3D_VertexFormat** slot, u32 flags) {
  if (*slot != nullptr && (*slot)->mu32_Flags == flags) return;
  // No count is added here, because GetVertexFormat already returns the format with a use for the
  // slot.
  ReleaseVertexFormat(*slot);
  *slot = GetVertexFormat(flags);
}

u32 K3D_VertexFormatManager::u32_GetFormatCount() const {
  u32 count = 0;
  for (const K3D_VertexFormat* head : mapo_Buckets)
    for (const K3D_VertexFormat* f = head; f != nullptr; f = f->mpo_Next) ++count;
  return count;
}

K3D_VertexFormat* K3D_VertexFormatManager_S::CreateVertexFormat(u32 flags) {
  // The constructor builds all declarations, so making a format is the costly step that sharing by
  // flag word avoids repeating.
  return new K3D_VertexFormat_G1_G0PC(flags);
}
