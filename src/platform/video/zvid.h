// The zvid video container: a fixed header, then for every frame its planes
// in the order Y, Cr, Cb and (with alpha) A, each stored raw or deflated.
//
// All numbers are little-endian u32.
//   header (28 bytes): magic "ZVD1", width, height, frame count, frame-rate
//     numerator, frame-rate divisor, alpha (0 or 1)
//   plane record: encoding (0 raw, 1 zlib stream), stored byte count, then
//     the stored bytes. A plane unpacks to its width x height bytes, rows
//     contiguous: Y and A at the video's size, Cr and Cb at half the size
//     rounded up.
//
// The reader checks the whole layout when it opens (every count, size and
// encoding against the limits and the data present) and refuses bad data
// with a text naming the field and the fault; a stored zlib stream is only
// unpacked when its frame is decoded.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/types.h"

namespace zvid {

inline constexpr u8 kMagic[4] = {'Z', 'V', 'D', '1'};
inline constexpr u32 kHeaderBytes = 28;
inline constexpr u32 kPlaneRecordBytes = 8;
inline constexpr u32 kMaxSide = 8192;
inline constexpr u32 kMaxFrames = 1000000;

enum Plane : u32 { kPlaneY = 0, kPlaneCr = 1, kPlaneCb = 2, kPlaneA = 3, kPlaneCount = 4 };
enum Encoding : u32 { kRaw = 0, kDeflate = 1 };

// Name of a plane in reports ("Y", "Cr", "Cb", "A").
const char* pz_PlaneName(u32 plane);

struct Header {
  u32 u32_Width = 0;
  u32 u32_Height = 0;
  u32 u32_Frames = 0;
  u32 u32_RateNumerator = 0;
  u32 u32_RateDivisor = 0;
  u32 u32_Alpha = 0;
};

// Width and height of a plane of a video of the given size.
u32 u32_PlaneWidth(u32 plane, u32 width);
u32 u32_PlaneHeight(u32 plane, u32 height);

// Where the container's bytes come from: reads at an offset from its start,
// safe to call from several threads at once.
class Source {
 public:
  virtual ~Source() = default;
  virtual u64 u64_Size() const = 0;
  // False unless all n bytes were read.
  virtual bool b_Read(u64 offset, void* out, u32 n) const = 0;
};

// A container in memory (not copied).
class MemorySource : public Source {
 public:
  MemorySource(const u8* data, size_t size) : mpu8_Data(data), mu64_Size(size) {}
  u64 u64_Size() const override { return mu64_Size; }
  bool b_Read(u64 offset, void* out, u32 n) const override;

 private:
  const u8* mpu8_Data;
  u64 mu64_Size;
};

// A container in an open file from its current position, `limit` bytes
// long (0: to the file's end, as is a limit past it); the handle stays the
// caller's and reads never move its position.
class FileSource : public Source {
 public:
  // False when the position or size cannot be read.
  bool b_Attach(sys::FileHandle file, u64 limit = 0);
  u64 u64_Size() const override { return mu64_Size; }
  bool b_Read(u64 offset, void* out, u32 n) const override;

 private:
  sys::FileHandle mh_File = sys::kInvalidFileHandle;
  u64 mu64_Base = 0;
  u64 mu64_Size = 0;
};

class Reader {
 public:
  // Reads and checks the header and every plane record; false with *error
  // naming the field and the fault. The source must outlive the reader.
  bool b_Open(const Source* source, std::string* error);
  const Header& rt_Header() const { return mt_Header; }
  // 4 with alpha, else 3.
  u32 u32_PlanesPerFrame() const { return mt_Header.u32_Alpha != 0 ? 4u : 3u; }

  // Unpacks plane `plane` of frame `frame` (0-based) into rows of `pitch`
  // bytes at dst; scratch holds the stored bytes of a deflated plane. Safe
  // from several threads at once with separate scratch buffers. False with
  // *error when the frame, plane or pitch is out of range or the stored
  // stream is corrupt (dst may then be partly written).
  bool b_DecodePlane(u32 frame, u32 plane, u8* dst, u32 pitch, std::vector<u8>* scratch, std::string* error) const;

 private:
  struct PlaneRecord {
    u64 u64_Offset;  // of the stored bytes
    u32 u32_Encoding;
    u32 u32_Stored;
  };
  const Source* mpo_Source = nullptr;
  Header mt_Header;
  std::vector<PlaneRecord> mat_Planes;  // frames x planes per frame
};

}  // namespace zvid
