// Captures of a device's call stream and their replay (tools, tests and
// benchmarks; engine code never includes this header).
//
// A device whose configuration names a capture file (DeviceConfig::capturePath,
// ZEM_GFX_CAPTURE) writes every call that succeeded and changes what it
// draws or holds: creations with their new object ids, state and constant
// changes with their data, locks with the bytes written between lock and
// unlock, user-pointer vertices, draws, clears, copies, presents, queries,
// AddRef and Release. Reads (descriptions, state getters, shader functions)
// are left out. Replaying the file into a new device repeats those calls in
// order, so the same build gives byte-identical targets and presented images.
//
// The file: the 8 bytes "ZGFXCAP1", then records of
//   u32 body bytes, u32 CRC-32 of the body,
//   body: u16 operation (gfx::Op; 0xFFFF ends the capture), u8 integer count
//         (at most 6), u8 float count (at most 4), i32 result, the integers
//         as i64, the floats as f32, then the operation's data bytes,
// all little-endian. The end record is written when the device's last public
// reference goes; a capture without it is refused as truncated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_debug.h"

namespace gfx {

// One checked record of a capture; `data` indexes the capture's bytes.
struct CaptureRecord {
  Op op;
  Result result;
  u8 intCount;
  u8 floatCount;
  i64 ints[6];
  f32 floats[4];
  u32 dataOffset;
  u32 dataBytes;
};

class CaptureFile {
 public:
  // Reads and checks a whole file (framing, checksums, the first and the end
  // record). Refused: nullopt, and *error says why and where.
  static std::optional<CaptureFile> Load(const std::string& path, std::string* error);
  static std::optional<CaptureFile> Parse(std::vector<u8> bytes, std::string* error);

  const std::vector<CaptureRecord>& Records() const { return m_Records; }
  const u8* p_Data(const CaptureRecord& record) const { return m_Bytes.data() + record.dataOffset; }
  u32 u32_Presents() const { return mu32_Presents; }

 private:
  std::vector<u8> m_Bytes;
  std::vector<CaptureRecord> m_Records;  // the end record not included
  u32 mu32_Presents = 0;
};

struct ReplayOptions {
  // The device of the replay is created with this configuration.
  DeviceConfig config;
  // Called after every Present the replay makes, with the replay's device.
  std::function<void(Device& device, u32 presentNumber)> onPresent;
};

// Replays a capture into a new device, from its creation to its last
// Release. False when the replay leaves the capture (a call answers
// differently, an object id is unknown or gone, data does not fit its lock):
// *error says at which record. Nothing is called on an object the replay
// does not hold.
bool b_Replay(const CaptureFile& capture, const ReplayOptions& options, std::string* error);

}  // namespace gfx
