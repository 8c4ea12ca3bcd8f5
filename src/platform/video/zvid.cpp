/*
 * Parses zvid containers and unpacks single planes, taking bytes from a Source that reads by
 * offset and refuses ranges outside its size. Reader::b_Open walks the whole chain of records
 * once, because each record's place depends on the stored size of the one before, and leaves a
 * flat table of payload offsets. b_DecodePlane then jumps to any plane through that table without
 * changing the reader, so threads can share one reader as long as each brings its own scratch and
 * error string. Failures come back as false, with the reason put in the caller's string.
 */
#include "platform/video/zvid.h"

#include <zlib.h>

#include <cstring>
#include <string>

namespace zvid {

namespace {

// The top byte is widened before its shift because, as a promoted int, a value of 0x80 or more
// would reach the sign bit. Building from bytes also frees the result from host byte order and
// alignment.
u32 ReadLE32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// The constant false lets callers report and leave in one return statement; a null error just
// drops the text.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// Frames are 0-based inside the reader but 1-based in messages: frame 0, plane 1 reads "frame 1
// plane Cr".
std::string PlaneField(u32 frame, u32 plane) {
  return "frame " + std::to_string(frame + 1) + " plane " + pz_PlaneName(plane);
}

}  // namespace

const char* pz_PlaneName(u32 plane) {
  static const char* const names[kPlaneCount] = {"Y", "Cr", "Cb", "A"};
  return plane < kPlaneCount ? names[plane] : "?";
}

// Chroma rounds up so that an odd last column or row still has a sample: a 5 x 3 video has 3 x 2
// chroma planes.
u32 u32_PlaneWidth(u32 plane, u32 width) { return plane == kPlaneCr || plane == kPlaneCb ? (width + 1) / 2 : width; }
u32 u32_PlaneHeight(u32 plane, u32 height) { return plane == kPlaneCr || plane == kPlaneCb ? (height + 1) / 2 : height; }

bool MemorySource::b_Read(u64 offset, void* out, u32 n) const {
  // Comparing n with the remaining bytes avoids a sum that could wrap. With size 100, offset 96
  // and n 8, 8 > 4 refuses the read.
  if (offset > mu64_Size || n > mu64_Size - offset) return false;
  // An empty source may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n != 0) std::memcpy(out, mpu8_Data + offset, n);
  return true;
}

bool FileSource::b_Attach(sys::FileHandle file, u64 limit) {
  i64 position = 0;
  i64 size = 0;
  // The seek by zero only asks for the position. Members are set after both queries succeed, so a
  // failed attach keeps the earlier state.
  if (!sys::b_SeekFile(file, 0, sys::kSeekCurrent, &position) || !sys::b_GetFileSize(file, &size)) return false;
  mh_File = file;
  mu64_Base = static_cast<u64>(position);
  // A position at or past the end gives size 0; a negative difference would turn into a huge
  // unsigned size.
  mu64_Size = size > position ? static_cast<u64>(size - position) : 0;
  if (limit != 0 && limit < mu64_Size) mu64_Size = limit;
  return true;
}

bool FileSource::b_Read(u64 offset, void* out, u32 n) const {
  if (offset > mu64_Size || n > mu64_Size - offset) return false;
  u32 done = 0;
  // A short read counts as a failure, as b_Read promises all n bytes or false.
  return sys::b_ReadFileAt(mh_File, mu64_Base + offset, out, n, &done) && done == n;
}

bool Reader::b_Open(const Source* source, std::string* error) {
  // State is cleared before any check, so after a failed open the null source makes b_DecodePlane
  // refuse every request.
  mpo_Source = nullptr;
  mat_Planes.clear();
  mt_Header = Header{};
  const u64 size = source->u64_Size();
  u8 head[kHeaderBytes];
  if (size < kHeaderBytes || !source->b_Read(0, head, kHeaderBytes))
    return Fail(error, "header: cut short (" + std::to_string(size) + " of 28 bytes)");
  if (std::memcmp(head, kMagic, 4) != 0) return Fail(error, "magic: not a zvid container");
  Header h;
  h.u32_Width = ReadLE32(head + 4);
  h.u32_Height = ReadLE32(head + 8);
  h.u32_Frames = ReadLE32(head + 12);
  h.u32_RateNumerator = ReadLE32(head + 16);
  h.u32_RateDivisor = ReadLE32(head + 20);
  h.u32_Alpha = ReadLE32(head + 24);
  // The first field out of range is the one reported. The side limit also keeps a plane to at most
  // 8192 x 8192 = 67108864 bytes, well within the u32 sizes used later.
  const struct {
    const char* name;
    u32 value, low, high;
  } limits[] = {
      {"width", h.u32_Width, 1, kMaxSide},
      {"height", h.u32_Height, 1, kMaxSide},
      {"frame count", h.u32_Frames, 1, kMaxFrames},
      {"rate numerator", h.u32_RateNumerator, 1, 0xFFFFFFFFu},
      {"rate divisor", h.u32_RateDivisor, 1, 0xFFFFFFFFu},
      {"alpha", h.u32_Alpha, 0, 1},
  };
  for (const auto& f : limits)
    if (f.value < f.low || f.value > f.high)
      return Fail(error, std::string(f.name) + ": " + std::to_string(f.value) + " outside " + std::to_string(f.low) +
                             ".." + std::to_string(f.high));
  const u32 perFrame = h.u32_Alpha != 0 ? 4u : 3u;
  // Every plane record takes at least its 8 bytes: a count the data cannot
  // hold is refused before anything is allocated for it.
  const u64 records = static_cast<u64>(h.u32_Frames) * perFrame;
  if (records * kPlaneRecordBytes > size - kHeaderBytes)
    return Fail(error, "frame count: " + std::to_string(h.u32_Frames) + " frames do not fit in " +
                           std::to_string(size - kHeaderBytes) + " bytes of frame data");
  mat_Planes.reserve(static_cast<size_t>(records));
  u64 offset = kHeaderBytes;
  // The offset moves only past bytes already checked to exist, so it never exceeds size and size -
  // offset cannot wrap.
  for (u32 frame = 0; frame < h.u32_Frames; ++frame) {
    for (u32 plane = 0; plane < perFrame; ++plane) {
      u8 record[kPlaneRecordBytes];
      // The comma expression empties the partly built table first, then returns Fail's false.
      if (size - offset < kPlaneRecordBytes || !source->b_Read(offset, record, kPlaneRecordBytes))
        return mat_Planes.clear(), Fail(error, PlaneField(frame, plane) + ": record cut short");
      const u32 encoding = ReadLE32(record);
      const u32 stored = ReadLE32(record + 4);
      offset += kPlaneRecordBytes;
      const u64 unpacked =
          static_cast<u64>(u32_PlaneWidth(plane, h.u32_Width)) * u32_PlaneHeight(plane, h.u32_Height);
      if (encoding != kRaw && encoding != kDeflate)
        return mat_Planes.clear(), Fail(error, PlaneField(frame, plane) + ": encoding " + std::to_string(encoding) +
                                                   " unknown");
      if (encoding == kRaw && stored != unpacked)
        return mat_Planes.clear(), Fail(error, PlaneField(frame, plane) + ": raw size " + std::to_string(stored) +
                                                   " is not the plane's " + std::to_string(unpacked));
      // compressBound is zlib's worst case for this many input bytes. Refusing more also bounds
      // the scratch memory b_DecodePlane will request.
      if (encoding == kDeflate && (stored == 0 || stored > compressBound(static_cast<uLong>(unpacked))))
        return mat_Planes.clear(), Fail(error, PlaneField(frame, plane) + ": deflated size " +
                                                   std::to_string(stored) + " impossible for " +
                                                   std::to_string(unpacked) + " bytes");
      if (stored > size - offset)
        return mat_Planes.clear(), Fail(error, PlaneField(frame, plane) + ": " + std::to_string(stored) +
                                                   " stored bytes run past the end of the data");
      // The offset is already past the 8 record bytes here, so the table points at the payload
      // itself.
      mat_Planes.push_back(PlaneRecord{offset, encoding, stored});
      offset += stored;
    }
  }
  // Header and source are published last: a non-null source means that the table is complete and
  // matches the header.
  mt_Header = h;
  mpo_Source = source;
  return true;
}

bool Reader::b_DecodePlane(u32 frame, u32 plane, u8* dst, u32 pitch, std::vector<u8>* scratch,
                           std::string* error) const {
  const u32 perFrame = u32_PlanesPerFrame();
  if (mpo_Source == nullptr || frame >= mt_Header.u32_Frames || plane >= perFrame)
    return Fail(error, "frame " + std::to_string(frame + 1) + " plane " + std::to_string(plane) + ": out of range");
  const u32 width = u32_PlaneWidth(plane, mt_Header.u32_Width);
  const u32 height = u32_PlaneHeight(plane, mt_Header.u32_Height);
  if (dst == nullptr || pitch < width) return Fail(error, PlaneField(frame, plane) + ": buffer pitch " +
                                                              std::to_string(pitch) + " below width " +
                                                              std::to_string(width));
  // Entries run frame by frame: with alpha, frame 2 plane 1 is entry 2 * 4 + 1 = 9.
  const PlaneRecord& record = mat_Planes[static_cast<size_t>(frame) * perFrame + plane];
  const size_t unpacked = static_cast<size_t>(width) * height;
  // Rows go straight into a contiguous buffer; otherwise through scratch.
  const bool direct = record.u32_Encoding == kRaw && pitch == width;
  if (direct) {
    if (!mpo_Source->b_Read(record.u64_Offset, dst, record.u32_Stored))
      return Fail(error, PlaneField(frame, plane) + ": read failed");
    return true;
  }
  // One buffer serves both stages, stored bytes first and unpacked bytes behind them: 100 stored
  // bytes for a 640-byte plane need 740. A raw plane needs only its stored bytes.
  const size_t need = record.u32_Stored + (record.u32_Encoding == kDeflate ? unpacked : 0);
  // Scratch only grows, so a reused buffer stops allocating once it has held the largest plane.
  if (scratch->size() < need) scratch->resize(need);
  u8* stored = scratch->data();
  if (!mpo_Source->b_Read(record.u64_Offset, stored, record.u32_Stored))
    return Fail(error, PlaneField(frame, plane) + ": read failed");
  const u8* rows = stored;
  if (record.u32_Encoding == kDeflate) {
    u8* out = stored + record.u32_Stored;
    uLongf outSize = static_cast<uLongf>(unpacked);
    const int result = uncompress(out, &outSize, stored, record.u32_Stored);
    // outSize goes in as the room available and comes back as the bytes written. A stream that
    // ends early still gives Z_OK, so only the size comparison catches it.
    if (result != Z_OK || outSize != unpacked)
      return Fail(error, PlaneField(frame, plane) + ": deflated data corrupt or not " + std::to_string(unpacked) +
                             " bytes");
    rows = out;
  }
  // Only width bytes of each row are written; the padding up to pitch keeps its old contents.
  for (u32 row = 0; row < height; ++row)
    std::memcpy(dst + static_cast<size_t>(row) * pitch, rows + static_cast<size_t>(row) * width, width);
  return true;
}

}  // namespace zvid
