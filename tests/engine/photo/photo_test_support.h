// A fixture with an empty photo store of 10 photos in PHOTO_gpt_Store, and
// helpers that add photos with recognisable payloads and read them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vid_photo.h"
#include "math/math_records.h"
#include "visual/materials/photo_store.h"

namespace phototest {

class PhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MTH_Init();
    PHOTO_gst_Snapshot = {};
    PHOTO_gpt_Store = PHOTO_pt_NewStore(10);
    ASSERT_NE(PHOTO_gpt_Store, nullptr);
  }
  void TearDown() override {
    PHOTO_DestroyStore(&PHOTO_gpt_Store);
    PHOTO_gst_Snapshot = {};
  }

  // A photo whose payload is `n` bytes of `fill`.
  static void Add(u32 id, u32 n, u8 fill, u16 width = 64, u16 height = 48, u32 kind = PHOTO_kKindJpeg) {
    const std::vector<u8> payload(n, fill);
    ASSERT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, id, width, height, n, payload.data(), kind), 1u) << id;
  }
  static std::vector<u8> Payload(u32 id) {
    u32 size = 0;
    const u8* data = PHOTO_pu8_GetPhotoData(&PHOTO_gpt_Store, id, &size);
    if (data == nullptr) return {};
    return std::vector<u8>(data, data + size - sizeof(PHOTO_tt_Entry_));
  }
  // The ids in store order.
  static std::vector<u32> Ids() {
    std::vector<u32> ids;
    for (PHOTO_tt_Entry_* e = PHOTO_pt_NextEntry(PHOTO_gpt_Store, nullptr); e != nullptr;
         e = PHOTO_pt_NextEntry(PHOTO_gpt_Store, e))
      ids.push_back(e->u32_Id);
    return ids;
  }
  static std::vector<u8> StoreBytes() {
    const auto* p = reinterpret_cast<const u8*>(PHOTO_gpt_Store);
    return std::vector<u8>(p, p + PHOTO_gpt_Store->u32_TotalSize);
  }
};

}  // namespace phototest
