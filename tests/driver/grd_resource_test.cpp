// Stream declarations and their shared device declarations, vertex and index
// buffers with their lock flags.

#include <cstring>
#include <vector>

#include "driver/grd_resource.h"
#include "driver_test_support.h"
#include "math/math_numeric_utils.h"

namespace {

using gfx::Op;
using grdtest::DriverTest;

// Each row varies one code while the others stay fixed, so a mismatch points at one mapping. Type
// codes 0 and 14 have no device type and must give Unused, while usage code 15 falls back to
// TessFactor, the same value as code 9.
TEST(StreamAttribute, CodesMapToDeviceValues) {
  const struct {
    u32 type;
    u8 device;
  } types[] = {{1, gfx::DeclType::Float1},   {4, gfx::DeclType::Float4},     {5, gfx::DeclType::D3DColor},
               {6, gfx::DeclType::UByte4N},  {7, gfx::DeclType::UByte4},     {11, gfx::DeclType::Short4N},
               {13, gfx::DeclType::Float16_4}, {0, gfx::DeclType::Unused},   {14, gfx::DeclType::Unused}};
  for (const auto& t : types) EXPECT_EQ(GRD_StreamAttribute(0, 0, t.type, 1, 0).u8_Type, t.device) << t.type;
  const struct {
    u32 usage;
    u8 device;
  } usages[] = {{1, gfx::DeclUsage::Position}, {6, gfx::DeclUsage::TexCoord}, {8, gfx::DeclUsage::Binormal},
                {9, gfx::DeclUsage::TessFactor}, {10, gfx::DeclUsage::PositionT}, {14, gfx::DeclUsage::Sample},
                {15, gfx::DeclUsage::TessFactor}};
  for (const auto& u : usages) EXPECT_EQ(GRD_StreamAttribute(0, 0, 1, u.usage, 0).u8_Usage, u.device) << u.usage;
  const GRD_StreamAttribute a(3, 200, 2, 6, 1);
  EXPECT_EQ(a.u16_Stream, 3);
  EXPECT_EQ(a.u16_Offset, 200);
  EXPECT_EQ(a.u8_Method, 0);
  EXPECT_EQ(a.u8_UsageIndex, 1);
}

// EXPECT_DEATH runs the constructor in a child process and matches the message against its error
// output, so the stop doesn't end the test run. Offset 200 in the test above is still accepted.
TEST(StreamAttributeDeathTest, OffsetsAbove255StopCheckedBuilds) {
  EXPECT_DEATH(GRD_StreamAttribute(0, 300, 1, 1, 0), "offset above 255");
}

// The attributes are added in list order, which decides the element order and so the key. The
// result isn't built yet: the caller calls Build() and later gives up its reference with
// Release().
GRD_StreamDecl* Declaration(std::initializer_list<GRD_StreamAttribute> attributes) {
  auto* d = new GRD_StreamDecl();
  for (const GRD_StreamAttribute& a : attributes) d->AddAttribute(a);
  return d;
}

TEST_F(DriverTest, EqualDeclarationsShareOneDeviceDeclaration) {
  ASSERT_EQ(Create(), 1u);
  // Counts are compared relative to these two values, because creating the driver has already put
  // a declaration in the cache.
  const u32 cached = GRD_u32_GetDeclarationCacheCount();  // the default declaration
  const u32 created = Trace().count(Op::CreateVertexDeclaration);
  GRD_StreamDecl* a = Declaration({{0, 0, 3, 1, 0}, {0, 12, 5, 11, 0}});
  GRD_StreamDecl* b = Declaration({{0, 0, 3, 1, 0}, {0, 12, 5, 11, 0}});
  ASSERT_NE(a->Build(), nullptr);
  ASSERT_EQ(b->Build(), a->po_GetDeclaration());
  EXPECT_EQ(Trace().count(Op::CreateVertexDeclaration), created + 1);
  EXPECT_EQ(GRD_u32_GetDeclarationCacheCount(), cached + 1);
  // The end element follows the attributes; the key covers the attributes.
  EXPECT_EQ(a->u32_GetAttributeCount(), 3u);
  EXPECT_EQ(a->pt_GetAttributes()[2].u16_Stream, 0xFF);
  // 16 bytes are the two attributes of 8 bytes each; the third element, the end marker, stays out
  // of the key.
  EXPECT_EQ(a->u32_GetKey(), MTH_u32_ComputeCRC32(a->pt_GetAttributes(), 16));
  // Two holders: the device declaration lives on after one goes.
  gfx::VertexDeclaration* shared = a->po_GetDeclaration();
  // Release() returns the remaining count, so an AddRef() and Release() pair reads it without
  // changing it: 2, up to 3, back to 2, one reference each for a and b. This has to happen before
  // a is released.
  shared->AddRef();
  EXPECT_EQ(shared->Release(), 2u);
  a->Release();
  // The first holder gone, its key left the cache: a new equal declaration
  // makes its own device declaration.
  EXPECT_EQ(GRD_u32_GetDeclarationCacheCount(), cached);
  GRD_StreamDecl* c = Declaration({{0, 0, 3, 1, 0}, {0, 12, 5, 11, 0}});
  ASSERT_NE(c->Build(), nullptr);
  EXPECT_NE(c->po_GetDeclaration(), b->po_GetDeclaration());
  b->Release();
  c->Release();
  EXPECT_EQ(GRD_u32_GetDeclarationCacheCount(), cached);
}

TEST_F(DriverTest, DeclarationsWithOneKeyButOtherElementsGetTheirOwn) {
  ASSERT_EQ(Create(), 1u);
  // Two valid attribute lists with one CRC-32. The CRC is affine in the
  // message bits, so flipping a set of bits whose CRC changes cancel out
  // keeps it: with 48 free bits (stream, offset and usage index of three
  // attributes) such a set exists and Gaussian elimination finds it.
  GRD_StreamAttribute base[3] = {{0, 0, 3, 1, 0}, {0, 12, 5, 11, 0}, {0, 16, 2, 6, 0}};
  // Address of one flippable bit: the byte counted from the start of the three-attribute array,
  // and the bit within that byte.
  struct Bit {
    u32 byte, bit;
  };
  std::vector<Bit> bits;
  // An element is 8 bytes, with the stream at byte 0, the offset at byte 2 and the usage index at
  // byte 7. Each element gives 4 + 8 + 4 = 16 bits, so index 16 in the list is bit 0 of byte 8,
  // the stream of the second attribute. The type, method and usage bytes are left alone so that
  // the changed list stays valid.
  for (u32 e = 0; e < 3; ++e) {
    for (u32 b = 0; b < 4; ++b) bits.push_back({e * 8 + 0, b});  // stream (below 16)
    for (u32 b = 0; b < 8; ++b) bits.push_back({e * 8 + 2, b});  // offset (below 256)
    for (u32 b = 0; b < 4; ++b) bits.push_back({e * 8 + 7, b});  // usage index
  }
  const u32 crc0 = MTH_u32_ComputeCRC32(base, sizeof base);
  std::vector<std::pair<u32, u64>> rows;  // CRC change, bits flipped
  u64 flips = 0;
  for (u32 i = 0; i < bits.size() && flips == 0; ++i) {
    GRD_StreamAttribute m[3];
    std::memcpy(m, base, sizeof m);
    reinterpret_cast<u8*>(m)[bits[i].byte] ^= static_cast<u8>(1u << bits[i].bit);
    // The mask in the second half records which entries of bits were flipped to get the CRC change
    // in the first half. XORing two rows combines both halves, so the pair stays consistent.
    std::pair<u32, u64> row{MTH_u32_ComputeCRC32(m, sizeof m) ^ crc0, 1ull << i};
    // The XOR makes the value smaller exactly when the row has the leading bit of r set: 0110
    // against 0100 becomes 0010. Stored rows lack the leading bits of all earlier ones, so one
    // pass in insertion order is enough. Their leading bits are distinct, so at most 32 rows can
    // be stored and the 33rd bit at the latest reduces to zero.
    for (const auto& r : rows)
      if ((row.first ^ r.first) < row.first) row = {row.first ^ r.first, row.second ^ r.second};
    // A zero change means the bits in the mask cancel out. The mask can't be zero itself, since it
    // holds bit i and earlier rows hold only lower bits; a non-zero flips therefore ends the
    // search.
    if (row.first == 0)
      flips = row.second;
    else
      rows.push_back(row);
  }
  ASSERT_NE(flips, 0u);
  GRD_StreamAttribute other[3];
  std::memcpy(other, base, sizeof other);
  for (u32 i = 0; i < bits.size(); ++i)
    if (flips & (1ull << i)) reinterpret_cast<u8*>(other)[bits[i].byte] ^= static_cast<u8>(1u << bits[i].bit);
  // Checks the combined flips on the real bytes, so the rest of the test doesn't depend on the
  // elimination being right.
  ASSERT_EQ(MTH_u32_ComputeCRC32(other, sizeof other), crc0);
  GRD_StreamDecl* a = Declaration({base[0], base[1], base[2]});
  GRD_StreamDecl* b = Declaration({other[0], other[1], other[2]});
  ASSERT_NE(a->Build(), nullptr);
  ASSERT_NE(b->Build(), nullptr);
  EXPECT_EQ(a->u32_GetKey(), b->u32_GetKey());
  EXPECT_NE(a->po_GetDeclaration(), b->po_GetDeclaration());
  // b's declaration is not the cached one: destroying b keeps a's entry.
  const u32 cached = GRD_u32_GetDeclarationCacheCount();
  b->Release();
  EXPECT_EQ(GRD_u32_GetDeclarationCacheCount(), cached);
  a->Release();
}

// bufferFlags are given at creation and lockFlags at the lock; deviceFlags is the exact value the
// device must then receive.
struct LockCase {
  const char* what;
  u32 bufferFlags, lockFlags, deviceFlags;
};

TEST_F(DriverTest, VertexBufferLockFlags) {
  ASSERT_EQ(Create(), 1u);
  using namespace gfx::Lock;
  // NoSysLock is expected in every case. Read-only is dropped on a write-only buffer, and discard
  // and no-overwrite reach the device only for dynamic buffers.
  const LockCase cases[] = {
      {"dynamic write-only, read-only and discard", GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly,
       GRD_kLock_ReadOnly | GRD_kLock_Discard, NoSysLock | Discard},
      {"dynamic, no-overwrite", GRD_kBuffer_Dynamic, GRD_kLock_NoOverwrite, NoSysLock | NoOverwrite},
      {"dynamic, read-only", GRD_kBuffer_Dynamic, GRD_kLock_ReadOnly, NoSysLock | ReadOnly},
      {"managed drops discard and no-overwrite", 0, GRD_kLock_Discard | GRD_kLock_NoOverwrite, NoSysLock},
      {"system memory, read-only", GRD_kBuffer_SystemMem, GRD_kLock_ReadOnly, NoSysLock | ReadOnly},
  };
  for (const LockCase& c : cases) {
    GRD_VertexBuffer vb(256, c.bufferFlags);
    ASSERT_NE(vb.po_GetBuffer(), nullptr) << c.what;
    void* data = nullptr;
    ASSERT_EQ(vb.b_Lock(&data, 16, 32, c.lockFlags), 1u) << c.what;
    EXPECT_NE(data, nullptr) << c.what;
    EXPECT_TRUE(vb.mu32_Flags & GRD_Resource::kFlag_Locked) << c.what;
    const gfx::TraceEvent lock = *Trace().last(Op::Lock);
    EXPECT_EQ(lock.ints[1], 16) << c.what;
    EXPECT_EQ(lock.ints[2], 32) << c.what;
    EXPECT_EQ(lock.ints[3], c.deviceFlags) << c.what;
    vb.Unlock();
    EXPECT_FALSE(vb.mu32_Flags & GRD_Resource::kFlag_Locked) << c.what;
  }
}

TEST_F(DriverTest, BufferPoolsUsagesAndRegistration) {
  ASSERT_EQ(Create(), 1u);
  // Points wins when both patch and point flags are set. Dynamic buffers go to the default pool,
  // the others here to managed or system memory.
  const struct {
    u32 flags;
    u32 usage;
    gfx::Pool pool;
  } cases[] = {{GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, gfx::Pool::Default},
               {GRD_kBuffer_Points | GRD_kBuffer_NPatches, gfx::Usage::Points, gfx::Pool::Managed},
               {GRD_kBuffer_NPatches | GRD_kBuffer_SystemMem, gfx::Usage::NPatches, gfx::Pool::SystemMem}};
  for (const auto& c : cases) {
    const u32 registered = Driver().u32_GetRegisteredCount();
    {
      // The inner block destroys the buffer before the last check, which shows that a dynamic
      // buffer takes itself off the driver's list.
      GRD_VertexBuffer vb(64, c.flags);
      gfx::VertexBufferDesc desc{};
      ASSERT_EQ(vb.po_GetBuffer()->GetDesc(&desc), gfx::Ok);
      EXPECT_EQ(desc.Usage, c.usage);
      EXPECT_EQ(desc.Pool, c.pool);
      EXPECT_EQ(vb.mu8_Kind, GRD_Resource::Kind_VertexBuffer);
      EXPECT_EQ(Driver().u32_GetRegisteredCount(), registered + ((c.flags & GRD_kBuffer_Dynamic) ? 1 : 0));
    }
    EXPECT_EQ(Driver().u32_GetRegisteredCount(), registered);
  }
}

// first and count are in indices, offset and size in bytes. Locking 10 indices from index 5 gives
// 10 and 20 bytes at 2 bytes an index, 20 and 40 at 4.
struct IndexCase {
  const char* what;
  u32 flags, first, count;
  i64 offset, size;
};

TEST_F(DriverTest, IndexBufferLocksInIndices) {
  ASSERT_EQ(Create(), 1u);
  const IndexCase cases[] = {{"16-bit", 0, 5, 10, 10, 20}, {"32-bit", GRD_kBuffer_Index32, 5, 10, 20, 40}};
  for (const IndexCase& c : cases) {
    GRD_IndexBuffer ib(100, c.flags);
    void* data = nullptr;
    ASSERT_EQ(ib.b_Lock(&data, c.first, c.count, GRD_kLock_Discard), 1u) << c.what;
    const gfx::TraceEvent lock = *Trace().last(Op::Lock);
    EXPECT_EQ(lock.ints[1], c.offset) << c.what;
    EXPECT_EQ(lock.ints[2], c.size) << c.what;
    EXPECT_EQ(lock.ints[3], gfx::Lock::NoSysLock) << c.what;  // not dynamic: no discard
    ib.Unlock();
  }
  // A 32-bit buffer of 1000 indices is 4000 bytes, before and after its
  // device buffer is made again.
  GRD_IndexBuffer big(1000, GRD_kBuffer_Index32 | GRD_kBuffer_Dynamic);
  EXPECT_EQ(big.mu32_Size, 4000u);
  EXPECT_EQ(big.u32_GetIndexCount(), 1000u);
  big.ReleaseDeviceObject();
  EXPECT_EQ(big.po_GetBuffer(), nullptr);
  ASSERT_EQ(big.RestoreDeviceObject(), 1u);
  gfx::IndexBufferDesc desc{};
  ASSERT_EQ(big.po_GetBuffer()->GetDesc(&desc), gfx::Ok);
  // The stored size is already in bytes, so restoring must not scale it by the index size again,
  // which would give 16000.
  EXPECT_EQ(desc.Size, 4000u);
  EXPECT_EQ(desc.Format, gfx::Format::Index32);
  EXPECT_EQ(big.mu32_Size, 4000u);
}

TEST_F(DriverTest, FailedCreationAndLocksReportFailure) {
  ASSERT_EQ(Create(), 1u);
  GRD_VertexBuffer vb(64, 0);
  // Queued after the buffer is made, so that its creation succeeds and the lock is what fails.
  Trace().faults().calls.push_back({gfx::FaultKind::Lock, 1, gfx::InvalidCall});
  // A non-null start value shows that the failing lock itself sets the pointer to null.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(vb.b_Lock(&data, 0, 16, 0), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(vb.mu32_Flags & GRD_Resource::kFlag_Locked);

  const u32 registered = Driver().u32_GetRegisteredCount();
  Trace().faults().calls.push_back({gfx::FaultKind::Create, 1, gfx::OutOfVideoMemory});
  // Dynamic on purpose: such a buffer would normally be registered, but one whose creation failed
  // must not be, and it reports no indices.
  GRD_IndexBuffer ib(50, GRD_kBuffer_Dynamic);
  EXPECT_EQ(ib.po_GetBuffer(), nullptr);
  EXPECT_EQ(ib.u32_GetIndexCount(), 0u);
  EXPECT_EQ(Driver().u32_GetRegisteredCount(), registered);
  data = reinterpret_cast<void*>(1);
  // No lock fault is queued here; the lock fails because there is no device buffer, and it still
  // clears the pointer.
  EXPECT_EQ(ib.b_Lock(&data, 0, 1, 0), 0u);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
