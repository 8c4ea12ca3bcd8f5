// Writer of the background-video modifier's record (".bvo", versions 0 to
// 4): the common modifier header (short form: u32 control, u16 data
// version, u16 engine type 46), the video generator's parameter block (u32
// 1, options, second options, two zero bytes, a u8 key count and the keys),
// then the picture fit, viewports, sync object, background flag, video list
// and auto-play as the version has them (see
// modifiers/scene/bvo_background_video.h). The videos themselves are zvid
// entries (tools/video/zvid_writer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct BvoValues {
  uint32_t control = 0xF;
  uint16_t version = 4;
  uint8_t options = 0x01;
  uint8_t options2 = 0;
  std::vector<uint32_t> generatorKeys;  // the first becomes current (closed at load)
  float offsetU = 0, offsetV = 0, scaleU = 1, scaleV = 1;
  uint8_t fitMode = 2;
  uint8_t viewports = 255;
  uint32_t syncObject = 0, syncRank = 0;  // version 1 on
  uint8_t noBackground = 0;               // version 2 on
  std::vector<uint32_t> videos;           // version 3 on
  uint8_t autoPlay = 0;                   // version 4 on
};

void WriteBvo(rec::Writer& w, const BvoValues& v);

}  // namespace wtool
