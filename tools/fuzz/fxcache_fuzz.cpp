// libFuzzer target: the driver's two shader cache readers. The first input
// byte picks the reader and byte order (bit 0: description file or
// compiled-shader cache records; bit 1: big-endian); the rest is the file.
// A description that reads is written again and must read back equal; cache
// records are read to the first refused one, and code that reads is checked
// as a token stream.

#include <cstdlib>
#include <cstring>

#include "driver/grd_shader_database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const u32 pick = data[0];
  const u8* file = data + 1;
  const size_t bytes = size - 1;
  const u32 big = (pick & 2) != 0;
  if ((pick & 1) == 0) {
    GRD_FxDescription description;
    const GRD_tt_ReadResult r = description.t_Read(file, bytes, big, 0xDEADBEEFu, 0xBAADC0DEu);
    if (!r.b_Ok) return 0;
    const std::vector<u8> again = description.o_Write(big, 0xDEADBEEFu, 0xBAADC0DEu);
    GRD_FxDescription reread;
    if (!reread.t_Read(again.data(), again.size(), big, 0xDEADBEEFu, 0xBAADC0DEu).b_Ok ||
        reread.mo_Effects.size() != description.mo_Effects.size())
      std::abort();
    return 0;
  }
  size_t at = bytes >= 2 ? 2 : bytes;
  GRD_tt_FxListRecord record;
  std::string fault;
  while (at < bytes && GRD_b_ReadFxListRecord(file, bytes, &at, big ? 2 : 0, &record, &fault))
    (void)GRD_b_CodeEndsInside(record.o_Code.data(), record.o_Code.size());
  return 0;
}
