// libFuzzer target: the chunked reads of the library's file streams (the
// chunk reader under them). The input's first byte picks the stream buffer
// (2 to 512 bytes), the next 16 bytes are a program of reads and skips
// (bits 0-5 of a byte: the size, bit 6: read 8-, 16-, 32- or 64-bit values
// instead of bytes, bit 7: skip), the rest is the file; the program runs
// until the file is used up.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/entry_fuzz_driver.h"
#include "fuzz/wisp_fuzz_env.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/log/file_stream.h"

namespace {
constexpr size_t kProgram = 16;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return entryfuzz::i_Start(entryfuzz::Setup::kArena) != 0 ? 1 : wispfuzz::i_Start();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Wisp::DeviceManager manager;
  static Wisp::DiskDevice disk;
  if (size < 1 + kProgram) return 0;
  const u32 bufferSize = 2u * (1u + data[0]);
  const uint8_t* program = data + 1;
  const std::string path = entryfuzz::WriteFile("chunks.bin", data + 1 + kProgram, size - 1 - kProgram);
  if (path.empty()) return 0;
  std::vector<u8> buffer(bufferSize);
  {
    Wisp::FileReadStream stream(buffer.data(), bufferSize);
    if (stream.Open(("disk:" + path).c_str())) {
      u8 bytes[64];
      bool more = true;
      for (size_t step = 0; more && step < 4096; ++step) {
        const uint8_t op = program[step % kProgram];
        const u32 n = op & 0x3F;
        if ((op & 0x80) != 0) {
          more = stream.Skip(n);
        } else if ((op & 0x40) != 0) {
          u64 wide = 0;
          u32 word = 0;
          u16 half = 0;
          u8 byte = 0;
          switch (n & 3) {
            case 0: more = stream.Read8(&byte); break;
            case 1: more = stream.Read16(&half); break;
            case 2: more = stream.Read32(&word); break;
            default: more = stream.Read64(&wide); break;
          }
        } else {
          more = stream.Read(bytes, n);
        }
      }
    }
  }
  entryfuzz::RemoveFile(path);
  return 0;
}
