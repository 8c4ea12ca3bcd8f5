// Texture data from a world's texture stream, written field by field: a u16
// record count, then per record the data key and the loader's record {key,
// body size, body = data size + texture-data entry}. A listed texture reads
// its record (with its skipped levels) and is uploaded; records of no
// listed texture, of a texture already on the device and records holding
// another key are skipped; a stream cut short ends the pass.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "streams/stream_builder.h"
#include "texture_list_fixture.h"
#include "texture_readback.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

constexpr u32 kWorldKey = 0x00C0FFE;

// A texture-data entry of a 4 x 4 A8R8G8B8 texture of 3 levels; the bytes
// of each level count up from a seed.
std::vector<uint8_t> DataEntry(uint8_t seed) {
  rec::Writer w;
  w.U32(1).U8(0).U8(3).U8(0).U8(0).U8(0);  // version, format, levels, flags, compression, byte
  for (const uint16_t side : {4, 2, 1}) {
    w.U16(side).U16(side);
    for (u32 b = 0; b < side * side * 4u; ++b) w.U8(static_cast<uint8_t>(seed + b));
  }
  return w.take();
}

// One stream record: data key, loader record key, body size, data size, data.
void Record(rec::Writer& w, u32 dataKey, u32 recordKey, const std::vector<uint8_t>& data) {
  w.U32(dataKey).U32(recordKey).U32(static_cast<u32>(data.size()) + 4).U32(static_cast<u32>(data.size()));
  for (const uint8_t b : data) w.U8(b);
}

class TextureStream : public k3dtest::TextureListFixture {
 protected:
  void SetUp() override {
    TextureListFixture::SetUp();
    mpo_Previous = k3dtest::StartCapture();
    LOA_ClearReadFailed();
  }
  void TearDown() override {
    LOA_EndStream(nullptr);
    LOA_gu32_StreamVariant = 0;
    LOA_ClearReadFailed();
    CFG_SetReportFunction(mpo_Previous);
    TextureListFixture::TearDown();
  }
  // A listed 4 x 4 plain texture of 3 levels with a data key.
  K3D_texture* Listed(u32 dataKey, u8 skipped = 0) {
    auto* t = new K3D_texture;
    t->mu32_Flags = K3D_kTexFlag_DataLoaded | K3D_kTexFlag_CreatedByCode;
    t->mu16_Width = t->mu16_Height = 4;
    t->mu8_MipCount = 3;
    t->mu32_DataKey = dataKey;
    t->mu8_FirstMip = skipped;
    mo_List.AddTex(t);
    return t;
  }
  // Opens the texture stream of kWorldKey holding `content`.
  void Open(const std::vector<uint8_t>& content, std::vector<bfw::Entry> extra = {}) {
    bfw::Writer writer;
    ASSERT_TRUE(writer.Add(lsb::StreamEntry(kWorldKey, 1, LOA_kStreamTextures, content, false)));
    for (bfw::Entry& e : extra) ASSERT_TRUE(writer.Add(std::move(e)));
    const std::string path = mo_Folder.File("stream.bf");
    std::string error;
    ASSERT_TRUE(writer.Write(path, &error)) << error;
    mpo_Big = new BIG_S_P4;
    ASSERT_TRUE(mpo_Big->b_Open(path.c_str(), 0, 1));
    LOA_gu32_StreamVariant = 1;
    ASSERT_NE(LOA_h_BeginStream(mpo_Big, kWorldKey, LOA_kStreamTextures), 0u);
  }
  static std::vector<u8> Level0(K3D_texture& t, u32 side) { return k3dtest::ReadLevel(t, 0, 0, side, side * 4); }

  CFG_tdpfn_Report mpo_Previous = nullptr;
};

TEST_F(TextureStream, ListedTexturesReadTheirRecordsOthersAreSkipped) {
  K3D_texture* a = Listed(0x100);
  K3D_texture* skipping = Listed(0x200, 1);
  K3D_texture* mismatched = Listed(0x300);
  K3D_texture* onDevice = Listed(0x400);
  mpo_Display->TexCreateDevice(onDevice);
  GRD_BaseTexture* kept = onDevice->mpo_DeviceTexture;
  ASSERT_NE(kept, nullptr);
  K3D_texture* last = Listed(0x500);
  rec::Writer w;
  w.U16(6);
  Record(w, 0x100, 0x100, DataEntry(10));
  Record(w, 0x999, 0x999, DataEntry(20));  // no texture has it
  Record(w, 0x300, 0x301, DataEntry(30));  // holds another entry
  Record(w, 0x200, 0x200, DataEntry(40));
  Record(w, 0x400, 0x400, DataEntry(50));
  Record(w, 0x500, 0x500, DataEntry(60));
  Open(w.take());
  EXPECT_EQ(mo_List.u32_LoadBinData(mpo_Big), 0u);
  EXPECT_EQ(LOA_b_ReadFailed(), 0u);

  std::vector<u8> expected(64);
  for (u32 b = 0; b < 64; ++b) expected[b] = static_cast<u8>(10 + b);
  ASSERT_NE(a->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(a->mpo_DeviceTexture->ux_GetMipCount(), 3u);
  EXPECT_EQ(Level0(*a, 4), expected);
  // One level skipped: the device texture starts at 2 x 2.
  ASSERT_NE(skipping->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(skipping->mpo_DeviceTexture->ux_GetWidth(), 2u);
  std::vector<u8> level1(16);
  for (u32 b = 0; b < 16; ++b) level1[b] = static_cast<u8>(40 + b);
  EXPECT_EQ(Level0(*skipping, 2), level1);
  EXPECT_EQ(mismatched->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(onDevice->mpo_DeviceTexture, kept);
  EXPECT_EQ(Level0(*onDevice, 4), std::vector<u8>(64, 0));
  ASSERT_NE(last->mpo_DeviceTexture, nullptr);  // the records after the skipped ones still line up
  expected.assign(64, 0);
  for (u32 b = 0; b < 64; ++b) expected[b] = static_cast<u8>(60 + b);
  EXPECT_EQ(Level0(*last, 4), expected);
  for (K3D_texture* t : {a, skipping, mismatched, onDevice, last}) EXPECT_EQ(t->mpst_TexData, nullptr);
  ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"00000300"}));
}

// A record whose data is refused (a level count of 0) uploads nothing and
// keeps the stream in line; a stream cut inside a record ends the pass.
TEST_F(TextureStream, RefusedDataAndCutStreams) {
  K3D_texture* refused = Listed(0x100);
  K3D_texture* fine = Listed(0x200);
  K3D_texture* cut = Listed(0x300);
  std::vector<uint8_t> bad = DataEntry(1);
  bad[5] = 0;  // level count
  rec::Writer w;
  w.U16(3);
  Record(w, 0x100, 0x100, bad);
  Record(w, 0x200, 0x200, DataEntry(2));
  std::vector<uint8_t> bytes = w.take();
  rec::Writer tail;
  Record(tail, 0x300, 0x300, DataEntry(3));
  const std::vector<uint8_t> last = tail.take();
  bytes.insert(bytes.end(), last.begin(), last.begin() + 30);
  Open(bytes);
  EXPECT_EQ(mo_List.u32_LoadBinData(mpo_Big), 0u);
  EXPECT_EQ(refused->mpo_DeviceTexture, nullptr);
  EXPECT_NE(fine->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(cut->mpo_DeviceTexture, nullptr);
  EXPECT_EQ(cut->mpst_TexData, nullptr);
  bool named = false;
  for (const std::string& r : k3dtest::gCapturedReports) named |= r.find("00000100") != std::string::npos && r.find("level count") != std::string::npos;
  EXPECT_TRUE(named);
}

bfw::Entry Entry(u32 key, std::vector<uint8_t> bytes) {
  bfw::Entry e;
  e.name = "entry";
  e.key = key;
  e.data = std::move(bytes);
  return e;
}

// A JPEG entry loads as its u32 size followed by its bytes, from the
// bigfile and from a stream; the JPEG natives' look-up by key finds only
// textures, never such a block.
TEST_F(TextureStream, JpegEntriesAreSizedBlocksNotTextures) {
  rec::Writer tex;
  tex.U32(0xC0DEC0DE).U32(13).U32(0x1);
  tex.U16(4).U16(4).U8(0).U8(0).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U8(0).F32(0);
  tex.F32(0).F32(0).F32(0).F32(0).U32(0).U16(0).U16(0).U8(0).U32(0x702);
  rec::Writer stream;
  stream.U32(0x703).U32(7).U32(3).U8(0xAA).U8(0xBB).U8(0xCC);  // record {key, body size, body}
  Open(stream.take(), [&] {
    std::vector<bfw::Entry> extra;
    extra.push_back(Entry(0x700, {0xFF, 0xD8, 0xFF, 0xE0, 0x42}));
    extra.push_back(Entry(0x701, tex.take()));
    return extra;
  }());
  LOA_EndStream(mpo_Big);
  u8* jpeg = nullptr;
  K3D_texture* texture = nullptr;
  LOA_MakeFileRef(0x700, &jpeg, &K3D_texture::p_Callback_LoadJpeg, 0, 0);
  LOA_MakeFileRef(0x701, &texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  LOA_Resolve(mpo_Big, 0);
  ASSERT_NE(jpeg, nullptr);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(std::vector<u8>(jpeg, jpeg + 9), (std::vector<u8>{5, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0, 0x42}));
  EXPECT_EQ(K3D_texture::po_FindLoaded(0x700), nullptr);
  EXPECT_EQ(K3D_texture::po_FindLoaded(0x701), texture);
  EXPECT_EQ(K3D_texture::po_FindLoaded(0x7FF), nullptr);

  LOA_gu32_StreamVariant = 1;
  ASSERT_NE(LOA_h_BeginStream(mpo_Big, kWorldKey, LOA_kStreamTextures), 0u);
  u8* streamed = nullptr;
  LOA_MakeFileRef(0x703, &streamed, &K3D_texture::p_Callback_LoadJpeg, 0, 0);
  LOA_Resolve(mpo_Big, 0);
  LOA_EndStream(mpo_Big);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(std::vector<u8>(streamed, streamed + 7), (std::vector<u8>{3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
  K3D_texture::DestroyJpeg(jpeg);
  K3D_texture::DestroyJpeg(streamed);
  K3D_texture::DestroyTexture(texture);
  EXPECT_EQ(K3D_texture::po_FindLoaded(0x701), nullptr);
}

// Without an open stream nothing is read; in bin-load mode a reload loads
// nothing.
TEST_F(TextureStream, NoStreamReadsNothing) {
  K3D_texture* t = Listed(0x100);
  EXPECT_EQ(mo_List.u32_LoadBinData(nullptr), 0u);
  EXPECT_EQ(t->mpo_DeviceTexture, nullptr);
  K3D_texture* target = Listed(0);
  target->mu32_Flags = K3D_kTexFlag_Empty | K3D_kTexFlag_CreatedByCode;
  EXPECT_EQ(mo_List.LoadIsEnabled(), 1u);
  LOA_gu32_StreamVariant = 1;
  EXPECT_EQ(mo_List.LoadIsEnabled(), 0u);
  mo_List.Reload(nullptr);
  EXPECT_EQ(target->mpo_DeviceTexture, nullptr);
  LOA_gu32_StreamVariant = 0;
  mo_List.Reload(nullptr);
  EXPECT_NE(target->mpo_DeviceTexture, nullptr);
}

}  // namespace
