// libFuzzer target: the video container reader. The input is a container;
// an open container has the planes of its first eight and its last frame
// unpacked into pitched buffers (pitch = width + 1).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/zvid.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvid::MemorySource source(data, size);
  zvid::Reader reader;
  std::string error;
  if (!reader.b_Open(&source, &error)) return 0;
  const zvid::Header& h = reader.rt_Header();
  if (static_cast<uint64_t>(h.u32_Width) * h.u32_Height > (1u << 20)) return 0;
  std::vector<u8> plane(static_cast<size_t>(h.u32_Width + 1) * h.u32_Height);
  std::vector<u8> scratch;
  std::vector<u32> frames;
  for (u32 frame = 0; frame < h.u32_Frames && frame < 8; ++frame) frames.push_back(frame);
  if (h.u32_Frames > 8) frames.push_back(h.u32_Frames - 1);
  for (u32 frame : frames)
    for (u32 p = 0; p < reader.u32_PlanesPerFrame(); ++p)
      reader.b_DecodePlane(frame, p, plane.data(), h.u32_Width + 1, &scratch, &error);
  return 0;
}
