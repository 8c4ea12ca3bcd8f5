/*
 * Turns a clip given as full poses for each frame into a compact binary clip, and a joint list
 * into a binary skeleton. WriteClip first separates channels that hold still from those that move,
 * then cuts the frames into chunks that store start values, end values and, where blending between
 * them is not close enough, the inner frames. Values carry no channel number, so each section must
 * list its channels in the order of the index tables. Sizes and offsets known only later are
 * patched into space reserved in the Bytes buffer.
 */
#include "anim/anim_clip_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace animclip {
namespace {

// Growing little-endian byte buffer with patchable fields.
struct Bytes {
  std::vector<uint8_t> b;
  size_t size() const { return b.size(); }
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    // The low half goes first, which together with u16 gives little-endian order on any host.
    u16(static_cast<uint16_t>(v >> 16));
  }
  void f32(float v) {
    // Copying the bits keeps the exact float pattern without breaking the aliasing rules.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
  }
  void raw(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
  void alignTo(size_t a, size_t base = 0) {
    while ((b.size() - base) % a != 0) u8(0);
  }
  // Overwrites bytes that must already exist; the buffer does not grow here.
  void put16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  // An offset field holds the distance from itself to its target.
  void link(size_t field, size_t target) { put32(field, static_cast<uint32_t>(target - field)); }
};

// These numbers index the per-kind arrays and set the order of header counts, tables and chunk
// sections, so renumbering them changes the stored layout.
enum Kind { kRot = 0, kTrans = 1, kScale = 2, kUser = 3 };

// One channel: its kind and the joint or user channel it drives.
struct Channel {
  Kind kind;
  uint32_t target;
};

// The channel's value at a frame, as up to four floats.
void Value(const DenseClip& c, const Channel& ch, uint32_t f, double out[4]) {
  if (ch.kind == kUser) {
    // A user channel sets out[0] alone and leaves the rest unset, so readers of the result must
    // stop at Width of the kind.
    out[0] = c.users[f][ch.target];
    return;
  }
  const Joint& j = c.frames[f][ch.target];
  switch (ch.kind) {
    case kRot:
      for (int i = 0; i < 4; ++i) out[i] = j.rot[i];
      break;
    case kTrans:
      for (int i = 0; i < 3; ++i) out[i] = j.trans[i];
      break;
    case kScale:
      for (int i = 0; i < 3; ++i) out[i] = j.scale[i];
      break;
    case kUser:
      break;
  }
}

int Width(Kind k) { return k == kRot ? 4 : k == kUser ? 1 : 3; }

// Distance of two values (rotations up to sign).
double Distance(Kind k, const double a[4], const double b[4]) {
  // d is the largest component gap, and s is the same gap with b negated. A quaternion and its
  // negative are the same rotation, so the smaller of the two counts.
  double d = 0, s = 0;
  for (int i = 0; i < Width(k); ++i) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    s = std::max(s, std::fabs(a[i] + b[i]));
  }
  return k == kRot ? std::min(d, s) : d;
}

// The straight blend the evaluator makes between two values at t.
void Blend(Kind k, const double a[4], const double b[4], double t, double out[4]) {
  if (k != kRot) {
    for (int i = 0; i < Width(k); ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return;
  }
  double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  double a2[4] = {a[0], a[1], a[2], a[3]};
  // Negating one end makes the blend take the shorter arc; the dot product then has to change sign
  // too, because the angle is computed from it.
  if (dot <= 0) {
    for (double& v : a2) v = -v;
    dot = -dot;
  }
  // Rounding can push the dot product of two equal rotations just above 1, where acos would return
  // NaN.
  dot = std::min(dot, 1.0);
  const double th = std::acos(dot);
  double w0 = 1 - t, w1 = t;
  // For a nearly zero angle the sine quotients would be 0/0, so the plain weights 1 - t and t stay
  // in use.
  if (th > 1e-9) {
    w0 = std::sin((1 - t) * th) / std::sin(th);
    w1 = std::sin(t * th) / std::sin(th);
  }
  for (int i = 0; i < 4; ++i) out[i] = w0 * a2[i] + w1 * b[i];
}

uint16_t Quantise(double v) {
  // Maps -0.7071 to 0 and +0.7071 to 32767. That range is enough because, in a unit quaternion, no
  // component other than the largest can exceed the square root of one half.
  const double q = std::round((v + 0.70710677) / 4.3159689e-05);
  return static_cast<uint16_t>(std::clamp(q, 0.0, 32767.0));
}

void PutValue(Bytes& out, Kind k, const double v[4]) {
  if (k == kRot) {
    const float q[4] = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
    uint8_t packed[6];
    PackQuat(q, packed);
    out.raw(packed, 6);
  } else {
    for (int i = 0; i < Width(k); ++i) out.f32(static_cast<float>(v[i]));
  }
}

}  // namespace

void PackQuat(const float q[4], uint8_t out[6]) {
  // Drops the component of largest magnitude, the first one on a tie; for a unit quaternion it
  // follows from the other three.
  int big = 0;
  for (int i = 1; i < 4; ++i)
    if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
  // Flips the whole quaternion so that the dropped component is positive and its sign needs no
  // bit. For example, (0, 0, 0, -1) packs to the same bytes as (0, 0, 0, 1), with index 3.
  const double sign = q[big] < 0 ? -1.0 : 1.0;
  uint16_t v[3];
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != big) v[n++] = Quantise(sign * q[i]);
  // 48 bits, most significant byte first: a in the low 15 bits of the first
  // 16, then b (15 bits), c (15 bits) and the dropped component's index (2).
  const uint32_t second = (uint32_t(v[1]) << 17) | (uint32_t(v[2]) << 2) | uint32_t(big);
  out[0] = static_cast<uint8_t>(v[0] >> 8);
  out[1] = static_cast<uint8_t>(v[0]);
  out[2] = static_cast<uint8_t>(second >> 24);
  out[3] = static_cast<uint8_t>(second >> 16);
  out[4] = static_cast<uint8_t>(second >> 8);
  out[5] = static_cast<uint8_t>(second);
}

uint32_t NameHash(const std::string& name) {
  // A bitwise CRC-32 in reflected form that leaves out the usual final inversion, so a standard
  // CRC-32 routine gives the complement of this result.
  uint32_t r = 0xFFFFFFFFu;
  for (unsigned char ch : name) {
    r ^= ch;
    for (int i = 0; i < 8; ++i) r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
  }
  return r;
}

std::vector<uint8_t> WriteClip(const DenseClip& c, const ClipOptions& o, std::string* error) {
  // A failure is reported as an empty vector plus a text in *error, which must point to a string;
  // success leaves *error untouched.
  const auto fail = [&](const char* why) {
    *error = why;
    return std::vector<uint8_t>{};
  };
  const uint32_t frames = static_cast<uint32_t>(c.frames.size());
  if (frames == 0) return fail("no frame");
  // Frame numbers are stored in 16 bits.
  if (frames > 0xFFFF) return fail("more than 65535 frames");
  if (o.chunkFrames == 0 || o.chunkFrames > 128) return fail("chunk length outside 1..128");
  for (uint32_t f = 0; f < frames; ++f)
    if (c.frames[f].size() != c.jointCount || (c.userCount != 0 && (c.users.size() != frames || c.users[f].size() != c.userCount)))
      return fail("a frame without every joint or user channel");

  // Constant or animated, kind by kind.
  std::vector<Channel> constant[4], animated[4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t count = k == kUser ? c.userCount : c.jointCount;
    for (uint32_t t = 0; t < count; ++t) {
      const Channel ch{Kind(k), t};
      double first[4], v[4];
      Value(c, ch, 0, first);
      bool still = true;
      for (uint32_t f = 1; f < frames && still; ++f) {
        Value(c, ch, f, v);
        // Each frame is compared with frame 0 and not with its predecessor, so a slow drift still
        // counts as movement once its total passes the tolerance. A clip of one frame has only
        // constant channels.
        still = Distance(Kind(k), first, v) <= o.tolerance;
      }
      (still ? constant[k] : animated[k]).push_back(ch);
    }
  }
  for (int k = 0; k < 4; ++k)
    if (constant[k].size() > 0xFFFF || animated[k].size() > 0xFFFF) return fail("more than 65535 channels of a kind");

  // Chunks: first frames and inner-frame counts.
  std::vector<uint32_t> first, inner;
  if (frames >= 2)
    for (uint32_t f = 0; f < frames - 1;) {
      // Neighbouring chunks share a boundary frame. With 10 frames and chunkFrames 3, the chunks
      // run 0 to 4, 4 to 8 and 8 to 9, with 3, 3 and 0 inner frames.
      const uint32_t end = std::min(f + o.chunkFrames + 1, frames - 1);
      first.push_back(f);
      inner.push_back(end - f - 1);
      f = end;
    }
  // One entry per chunk plus the closing one: 4 for the three chunks of a 10-frame clip with
  // chunkFrames 3.
  const uint32_t F = frames >= 2 ? static_cast<uint32_t>(first.size()) + 1 : 1;

  Bytes out;
  // The header is zeroed first, so the offset of a kind without constant channels stays 0.
  out.b.assign(0x60, 0);
  out.put32(0x00, 0x45413033u);
  uint32_t rate;
  std::memcpy(&rate, &c.rate, 4);
  out.put32(0x08, rate);
  out.put16(0x0C, c.word);
  out.put16(0x12, static_cast<uint16_t>(F));
  for (int k = 0; k < 4; ++k) {
    out.put16(0x16 + 2 * k, static_cast<uint16_t>(constant[k].size()));
    out.put16(0x1E + 2 * k, static_cast<uint16_t>(animated[k].size()));
  }
  // Index tables: constant rotations padded to 8 entries, the rest to 4.
  for (int t = 0; t < 8; ++t) {
    const std::vector<Channel>& list = t < 4 ? constant[t] : animated[t - 4];
    for (const Channel& ch : list) out.u16(static_cast<uint16_t>(ch.target));
    const size_t pad = t == 0 ? 8 : 4;
    // Five translations are padded to 8 entries, while an empty list adds nothing. No offset is
    // stored for these tables, so their places follow from the header counts and this padding.
    for (size_t i = list.size(); i % pad != 0; ++i) out.u16(0);
  }
  // Constant values.
  for (int k = 0; k < 4; ++k) {
    // Packed rotations take 6 bytes each, so an odd number of them would leave the floats that
    // follow off a 4-byte boundary.
    out.alignTo(4);
    if (!constant[k].empty()) out.link(0x3C + 4 * k, out.size());
    for (const Channel& ch : constant[k]) {
      double v[4];
      Value(c, ch, 0, v);
      PutValue(out, Kind(k), v);
    }
  }
  // Frame table (the last entry marks the last frame), then the chunk table.
  out.alignTo(4);
  out.link(0x38, out.size());
  for (size_t j = 0; j < first.size(); ++j) {
    out.u16(static_cast<uint16_t>(first[j]));
    out.u16(static_cast<uint16_t>(inner[j]));
  }
  out.u16(static_cast<uint16_t>(frames - 1));
  out.u16(0);
  // A single frame has no chunks: the data ends here and the chunk table offset stays 0.
  if (first.empty()) return out.b;
  out.alignTo(8);
  out.link(0x34, out.size());
  const size_t chunkTable = out.size();
  // Reserves 8 bytes per chunk, filled in below once the position of each chunk is known.
  out.b.resize(out.size() + 8 * first.size(), 0);

  for (size_t j = 0; j < first.size(); ++j) {
    out.alignTo(16);
    const size_t base = out.size();
    const uint32_t f0 = first[j], n = inner[j], f1 = f0 + n + 1;
    out.put32(chunkTable + 8 * j, static_cast<uint32_t>(j));
    // This position counts from the start of the data, unlike the self-relative offsets made by
    // link.
    out.put32(chunkTable + 8 * j + 4, static_cast<uint32_t>(base));
    // Which channels key their inner frames.
    std::vector<bool> keyed[4];
    for (int k = 0; k < 4; ++k)
      for (const Channel& ch : animated[k]) {
        double a[4], b[4], v[4], blend[4];
        Value(c, ch, f0, a);
        Value(c, ch, f1, b);
        bool straight = !o.neverOmitKeys;
        for (uint32_t f = 1; f <= n && straight; ++f) {
          Value(c, ch, f0 + f, v);
          // With n = 3 the inner frames lie at 1/4, 2/4 and 3/4 between the start and end values.
          Blend(Kind(k), a, b, double(f) / double(n + 1), blend);
          straight = Distance(Kind(k), v, blend) <= o.tolerance;
        }
        // One inner frame outside the tolerance makes the channel store all n of them; a chunk
        // without inner frames never stores keys.
        keyed[k].push_back(n > 0 && !straight);
      }
    const int bytesOf[4] = {6, 12, 12, 4};
    size_t keyCount[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (bool kk : keyed[k]) keyCount[k] += kk ? n : 0;
    // The first four sizes cover start values, the last four keys. Two animated rotations, one of
    // them keyed over 3 inner frames, give 12 and 18 bytes.
    uint32_t sizes[8];
    for (int k = 0; k < 4; ++k) {
      sizes[k] = static_cast<uint32_t>(animated[k].size() * bytesOf[k]);
      sizes[4 + k] = static_cast<uint32_t>(keyCount[k] * bytesOf[k]);
    }
    for (uint32_t s : sizes)
      if (s > 0xFFFF) return fail("a chunk section above 65535 bytes: use shorter chunks");
    for (uint32_t s : sizes) out.u16(static_cast<uint16_t>(s));
    // Start values.
    for (int k = 0; k < 4; ++k)
      for (const Channel& ch : animated[k]) {
        double v[4];
        Value(c, ch, f0, v);
        PutValue(out, Kind(k), v);
      }
    // Key bits, n per channel, first frame in the most significant bit.
    std::vector<uint8_t> bits;
    // The position runs on across channels and kinds without padding: a keyed channel followed by
    // an unkeyed one, with n = 3, gives 11100000.
    size_t bit = 0;
    for (int k = 0; k < 4; ++k)
      for (bool kk : keyed[k])
        for (uint32_t f = 0; f < n; ++f, ++bit) {
          if (bit % 8 == 0) bits.push_back(0);
          if (kk) bits.back() |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    out.raw(bits.data(), bits.size());
    // Keys, channel by channel; user keys from a 4-byte boundary.
    for (int k = 0; k < 4; ++k) {
      if (k == kUser) out.alignTo(4, base);
      for (size_t i = 0; i < animated[k].size(); ++i)
        if (keyed[k][i])
          for (uint32_t f = 1; f <= n; ++f) {
            double v[4];
            Value(c, animated[k][i], f0 + f, v);
            PutValue(out, Kind(k), v);
          }
    }
    // End values after the second size table, on a 16-byte boundary.
    out.alignTo(16, base);
    for (int k = 0; k < 8; ++k) out.u16(static_cast<uint16_t>(k < 3 ? sizes[k] : 0));
    for (int k = 0; k < 4; ++k)
      for (const Channel& ch : animated[k]) {
        double v[4];
        // This frame is also the start of the next chunk, if there is one; storing it in both
        // gives each chunk both ends of its blends.
        Value(c, ch, f1, v);
        PutValue(out, Kind(k), v);
      }
  }
  out.alignTo(16);
  return out.b;
}

std::vector<uint8_t> WriteSkeleton(const std::vector<SkeletonJoint>& joints, const std::vector<UserChannel>& users) {
  Bytes out;
  out.b.assign(0x30, 0);
  out.put16(0x0C, static_cast<uint16_t>(joints.size()));
  out.put16(0x0E, static_cast<uint16_t>(users.size()));
  // The table starts right after the header, so the field at 0x14 holds 0x30 - 0x14 = 0x1C.
  out.link(0x14, out.size());
  for (const SkeletonJoint& j : joints) {
    for (float v : j.pose.rot) out.f32(v);
    for (float v : j.pose.trans) out.f32(v);
    out.f32(j.transW);
    for (float v : j.pose.scale) out.f32(v);
    // Fills the scale up to four floats, which makes each joint 12 floats or 48 bytes.
    out.f32(1.0f);
  }
  out.link(0x1C, out.size());
  for (const SkeletonJoint& j : joints) out.u32(NameHash(j.name));
  // Without user channels their three offsets stay 0.
  if (!users.empty()) {
    out.link(0x20, out.size());
    for (const UserChannel& u : users) out.u32(NameHash(u.name));
    out.link(0x24, out.size());
    for (const UserChannel& u : users) out.u32(NameHash(u.node));
    out.link(0x28, out.size());
    // The one-byte flags come last, so the 4-byte tables before them stay aligned without padding.
    for (const UserChannel& u : users) out.u8(u.flags);
  }
  out.alignTo(16);
  return out.b;
}

}  // namespace animclip
