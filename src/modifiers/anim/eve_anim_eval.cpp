// The compressed pose evaluator's pure part: block checks, the context and
// its pose stack, tree flattening and the three-stage runner, clip decoding,
// blends, mirroring and the name look-ups.

#include "modifiers/anim/eve_anim_eval.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/config/cfg_text.h"

namespace {

// Turns stored skeleton and clip blocks into joint poses and user-channel values by running a
// small stack program. A tree is flattened into commands with children before their parent; a leaf
// command pushes a pose, fills it from the skeleton and decodes its clip over it, a branch blends
// the top two poses into the lower one and pops, and a mirror command rewrites the top pose.
// EVE_AnimContext is the shared state: a ring of pose slots whose oldest entries go to a spill
// area. Order matters: the skeleton is read before a clip, whose indices are checked against its
// counts, and a chunk must pass EVE_pu8_AnimCheckChunk before EVE_AnimEvaluateClip, which lays it
// out without a size limit.
__extension__ typedef unsigned __int128 AnimBits;

// Copies the bytes instead of casting the pointer, so p may have any alignment; the value comes
// out in the processor's own byte order. The two readers below work the same way.
u16 RdU16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, 2);
  return v;
}
u32 RdU32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
f32 RdF32(const u8* p) {
  f32 v;
  std::memcpy(&v, p, 4);
  return v;
}
void RdF32x3(const u8* p, f32* out) { std::memcpy(out, p, 12); }

// The address of a part named by the offset field at `at` (relative to the
// field), checked to hold `bytes` inside the block; null when absent (0) or
// out of the block (fault set).
const u8* Part(const u8* base, u32 size, u32 at, u64 bytes, const char* outside, const char** fault) {
  // The offset counts from the field itself: a field at 0x14 holding 0x30 names byte 0x44. *fault
  // is written on failure and otherwise left alone, so a caller can read several parts in a row
  // and test the fault once afterwards.
  const u32 offset = RdU32(base + at);
  if (offset == 0) return nullptr;
  // Added in 64 bits, because a large stored offset would wrap a 32-bit sum back into the block.
  const u64 start = static_cast<u64>(at) + offset;
  // The start is tested first: with start past size, the subtraction in the second test would wrap
  // to a huge room.
  if (start > size || bytes > size - start) {
    *fault = outside;
    return nullptr;
  }
  return base + start;
}

// Rounds up to a multiple of to, which must be a power of two for the mask to work: Pad(5, 4) is
// 8, Pad(8, 4) stays 8 and Pad(0, 4) stays 0.
constexpr u32 Pad(u32 value, u32 to) { return (value + to - 1) & ~(to - 1); }

// Sizes of the value kinds: packed rotation, translation, scale, user value.
constexpr u32 kValueBytes[4] = {6, 12, 12, 4};

}  // namespace

// ---- Spill cache.

void EVE_AnimClearPoseCache(EVE_AnimPoseCache* cache) {
  for (EVE_AnimCacheEntry& e : cache->ast_Entries) e = {0, nullptr};
}

// Stores the pointer, not a copy, so the memory has to outlive the contexts that spill into it. An
// index past the table is ignored without a report.
void EVE_AnimSetPoseCache(EVE_AnimPoseCache* cache, u32 index, void* data, u32 size) {
  if (index < EVE_kAnimCacheEntries) cache->ast_Entries[index] = {size, data};
}

// Adds entrySize for every set bit of mask below count. With count 3, mask 0b101 and entrySize 100
// the sum is 200, rounded up to 208. The i < 32 test keeps the shift within the width of mask.
u32 EVE_AnimPoseCacheSize(u32 count, u32 mask, u32 entrySize) {
  u64 total = 0;
  for (u32 i = 0; i < count && i < 32; ++i)
    if ((mask >> i) & 1u) total += entrySize;
  total = (total + 15) & ~static_cast<u64>(15);
  // Saturates at the largest multiple of 16 that a u32 holds, so a huge request cannot come back
  // as a small size.
  return total > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(total);
}

// ---- Stored blocks.

u32 EVE_b_AnimReadSkeleton(const void* data, u32 size, EVE_AnimSkeleton* out, const char** fault) {
  const auto* b = static_cast<const u8*>(data);
  *out = {};
  // 0x2C is the end of the last header field read below (0x28 plus its four bytes), so the field
  // reads need no further checks.
  if (b == nullptr || size < 0x2C) {
    *fault = "evaluator skeleton: header cut short";
    return 0;
  }
  const char* f = nullptr;
  out->pu8_Data = b;
  out->u32_Size = size;
  // Both counts are 16 bits wide, which keeps the table sizes computed from them far below the
  // 64-bit limit.
  out->u32_JointCount = RdU16(b + 0x0C);
  out->u32_UserCount = RdU16(b + 0x0E);
  const u32 J = out->u32_JointCount, U = out->u32_UserCount;
  // The part pointers lead into the caller's block and nothing is copied, so the block must stay
  // in place as long as the skeleton is used.
  out->pu8_BasePose = Part(b, size, 0x14, static_cast<u64>(J) * 48, "evaluator skeleton: base pose past the block", &f);
  out->pu8_JointHashes = Part(b, size, 0x1C, static_cast<u64>(J) * 4, "evaluator skeleton: joint hashes past the block", &f);
  out->pu8_UserHashes = Part(b, size, 0x20, static_cast<u64>(U) * 4, "evaluator skeleton: user-channel hashes past the block", &f);
  out->pu8_UserNodeHashes =
      Part(b, size, 0x24, static_cast<u64>(U) * 4, "evaluator skeleton: user-channel node hashes past the block", &f);
  out->pu8_UserFlags = Part(b, size, 0x28, U, "evaluator skeleton: user-channel flags past the block", &f);
  // A missing base pose is a fault only when there are joints, since leaves start from it. The
  // hash tables may be absent: the look-ups test for null and answer -1.
  if (f == nullptr && J > 0 && out->pu8_BasePose == nullptr) f = "evaluator skeleton: joints without a base pose";
  if (f != nullptr) {
    *fault = f;
    return 0;
  }
  return 1;
}

u32 EVE_b_AnimReadClip(const void* data, u32 size, const EVE_AnimSkeleton* skeleton, EVE_AnimClip* out,
                       const char** fault, u32* badTag) {
  const auto* b = static_cast<const u8*>(data);
  *out = {};
  *badTag = 0;
  // The fixed header ends at 0x60, where the index tables begin.
  if (b == nullptr || size < 0x60) {
    *fault = "clip: header cut short";
    return 0;
  }
  // A wrong tag is reported by the caller; the clip is decoded anyway when
  // the rest of it fits its block.
  if (RdU32(b) != EVE_kAnimClipTag) *badTag = 1;
  const char* f = nullptr;
  out->pu8_Data = b;
  out->u32_Size = size;
  out->f32_SampleRate = RdF32(b + 0x08);
  out->u16_Word = RdU16(b + 0x0C);
  out->u32_FrameEntries = RdU16(b + 0x12);
  // Both count groups run in the order rotation, translation, scale, user value, the same order as
  // kValueBytes and the index tables.
  for (u32 i = 0; i < 4; ++i) {
    out->au32_Const[i] = RdU16(b + 0x16 + 2 * i);
    out->au32_Anim[i] = RdU16(b + 0x1E + 2 * i);
  }
  out->b_Weighted = RdU32(b + 0x28) != 0;
  out->b_NotDecoded = RdU32(b + 0x4C) != 0;
  const u32 F = out->u32_FrameEntries;
  // Leaf times are multiplied by this rate to pick a chunk and a frame, so an infinite or NaN rate
  // is stopped here.
  if (!std::isfinite(out->f32_SampleRate)) f = "clip: sample rate not finite";
  else if (F == 0) f = "clip: no frame-table entry";
  out->pu8_FrameTable = Part(b, size, 0x38, static_cast<u64>(F) * 4, "clip: frame table past the block", &f);
  if (f == nullptr && out->pu8_FrameTable == nullptr) f = "clip: no frame table";
  // F entries bound F - 1 chunks, so a clip with a single entry has no chunk and delivers constant
  // channels alone.
  if (f == nullptr && F >= 2) {
    out->pu8_ChunkTable = Part(b, size, 0x34, static_cast<u64>(F - 1) * 8, "clip: chunk table past the block", &f);
    if (f == nullptr && out->pu8_ChunkTable == nullptr) f = "clip: no chunk table";
  }
  // The limit matches the widest key word: a channel has one key bit per frame, and ReadKeyBits
  // and TopBits handle at most 128 of them.
  if (f == nullptr)
    for (u32 j = 0; j < F; ++j)
      if (RdU16(out->pu8_FrameTable + 4 * j + 2) > EVE_kAnimMaxChunkFrames) {
        f = "clip: chunk frame count above 128";
        break;
      }
  static const char* const kConstOutside[4] = {
      "clip: constant rotations past the block", "clip: constant translations past the block",
      "clip: constant scales past the block", "clip: constant user values past the block"};
  for (u32 i = 0; i < 4 && f == nullptr; ++i) {
    out->apu8_ConstValues[i] = Part(b, size, 0x3C + 4 * i, static_cast<u64>(out->au32_Const[i]) * kValueBytes[i],
                                    kConstOutside[i], &f);
    if (f == nullptr && out->au32_Const[i] != 0 && out->apu8_ConstValues[i] == nullptr)
      f = "clip: constant channels without their values";
  }
  // Index tables from 0x60: Cr padded to 8 entries, the others to 4.
  u64 at = 0x60;
  // The eight tables lie back to back without stored offsets, so each position follows from the
  // padded sizes before it. Three constant rotations pad to 8 entries or 16 bytes and put the
  // translation table at 0x70; five translations pad to 8 as well and put the next one at 0x80.
  for (u32 t = 0; t < 8 && f == nullptr; ++t) {
    const u32 count = t < 4 ? out->au32_Const[t] : out->au32_Anim[t - 4];
    const u32 padded = t == 0 ? Pad(count, 8) : Pad(count, 4);
    if (at + static_cast<u64>(padded) * 2 > size) {
      f = "clip: index tables past the block";
      break;
    }
    out->apu8_Indices[t] = b + at;
    // Checking the indices once here is what lets the decoders write to the pose without testing a
    // target again. The clip therefore has to be used with a skeleton, and a pose, of at least
    // these counts.
    const u32 limit = (t & 3) == 3 ? skeleton->u32_UserCount : skeleton->u32_JointCount;
    for (u32 i = 0; i < count; ++i)
      if (RdU16(b + at + 2 * i) >= limit) {
        f = (t & 3) == 3 ? "clip: user-channel index above the skeleton's count"
                         : "clip: joint index above the skeleton's joint count";
        // Leaves just the inner loop; the outer loop then stops on its own test of f.
        break;
      }
    at += static_cast<u64>(padded) * 2;
  }
  if (f != nullptr) {
    *fault = f;
    return 0;
  }
  return 1;
}

namespace {

// One chunk of a clip (a block of frames), as where its sections start,
// relative to the chunk: start values, key bits, keys, end-size table and
// end values.
struct EVE_AnimChunk {
  u32 start[4];  // start values by kind
  u32 bits;      // key bits
  u32 keys[4];   // keys by kind
  u32 end[4];    // end values by kind
  // Offset of the 16-byte table whose first three 16-bit words give the sizes of the end
  // rotations, translations and scales.
  u32 endTable;
  u64 total;     // bytes the chunk spans
};

// Reads the end-size table only when it lies inside room bytes; total is
// then past room.
EVE_AnimChunk Layout(const u8* chunk, const u32 anim[4], u32 n, u64 room) {
  EVE_AnimChunk l{};
  // The chunk opens with 16 bytes: four 16-bit start-section sizes, then four 16-bit key-section
  // sizes.
  u64 at = 16;
  for (u32 i = 0; i < 4; ++i) {
    l.start[i] = static_cast<u32>(at);
    at += RdU16(chunk + 2 * i);
  }
  l.bits = static_cast<u32>(at);
  const u64 channels = static_cast<u64>(anim[0]) + anim[1] + anim[2] + anim[3];
  // One bit per channel and frame, packed without gaps between channels and rounded up to whole
  // bytes: 3 channels of 10 frames take 30 bits, so 4 bytes.
  at += (channels * n + 7) / 8;
  for (u32 i = 0; i < 4; ++i) {
    // User keys start on a 4-byte boundary and the end-size table on a 16-byte one. Both are
    // measured from the chunk's start, not from its memory address.
    if (i == 3) at = (at + 3) & ~static_cast<u64>(3);
    l.keys[i] = static_cast<u32>(at);
    at += RdU16(chunk + 8 + 2 * i);
  }
  at = (at + 15) & ~static_cast<u64>(15);
  l.endTable = static_cast<u32>(at);
  at += 16;
  // Leaves before the table is read. The caller recognises this case by total exceeding room; the
  // end offsets are still zero then.
  if (at > room) {
    l.total = at;
    return l;
  }
  for (u32 i = 0; i < 4; ++i) {
    l.end[i] = static_cast<u32>(at);
    // The fourth size is not stored: the end user values follow the scales.
    at += i < 3 ? RdU16(chunk + l.endTable + 2 * i) : static_cast<u64>(anim[3]) * 4;
  }
  l.total = at;
  return l;
}

// TopBits(3) has its three highest bits set. Zero is handled apart because shifting by the full
// 128 bits is undefined; n must not exceed 128.
AnimBits TopBits(u32 n) { return n == 0 ? AnimBits(0) : ~AnimBits(0) << (128 - n); }

// The swap makes the first byte in memory the most significant one, so the first bit of the stream
// ends up leftmost and leading-zero counts become frame positions.
u64 LoadBigEndian64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The n key bits of a channel starting at bit `offset` of the key-bit field,
// top-aligned. Reads 17 bytes from the channel's first byte: a checked chunk
// always has its 16-byte end-size table after the key bits.
AnimBits ReadKeyBits(const u8* field, u64 offset, u32 n) {
  if (n == 0) return 0;
  const u8* q = field + (offset >> 3);
  // A channel can start inside a byte. At offset 13 the read begins at byte 1 and skips 5 bits, so
  // 16 bytes leave 123 useful bits and the missing 5 come from the top of byte 16. The final mask
  // removes the bits of the following channel.
  const u32 skip = static_cast<u32>(offset & 7);
  AnimBits k = (static_cast<AnimBits>(LoadBigEndian64(q)) << 64) | LoadBigEndian64(q + 8);
  if (skip != 0) k = (k << skip) | static_cast<AnimBits>(q[16] >> (8 - skip));
  return k & TopBits(n);
}

// Inlined into the clip decoder, whose clone for processors with the
// bit-count instruction turns this into that instruction.
[[gnu::always_inline]] inline u32 PopCount64(u64 v) { return static_cast<u32>(__builtin_popcountll(v)); }

[[gnu::always_inline]] inline u32 PopCount(AnimBits v) {
  return PopCount64(static_cast<u64>(v >> 64)) + PopCount64(static_cast<u64>(v));
}
// The built-in count is undefined for zero, so each half is tested first. The 128 for an empty
// word is relied on when a 128-frame chunk has no later key.
u32 LeadingZeros(AnimBits v) {
  const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
  if (hi != 0) return static_cast<u32>(__builtin_clzll(hi));
  if (lo != 0) return 64 + static_cast<u32>(__builtin_clzll(lo));
  return 128;
}
// v must not be zero: the low half is tested, but an empty high half would reach the undefined
// built-in. The decoder tests its mask before asking.
u32 TrailingZeros(AnimBits v) {
  const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
  if (lo != 0) return static_cast<u32>(__builtin_ctzll(lo));
  return 64 + static_cast<u32>(__builtin_ctzll(hi));
}

// The second word of a frame-table entry counts the frames strictly between a chunk's start and
// end values, so a chunk with count n spans n + 1 frame steps.
u32 FrameCount(const EVE_AnimClip* clip, u32 c) { return RdU16(clip->pu8_FrameTable + 4 * c + 2); }
u32 FirstFrame(const EVE_AnimClip* clip, u32 c) { return RdU16(clip->pu8_FrameTable + 4 * c); }

}  // namespace

const u8* EVE_pu8_AnimCheckChunk(const EVE_AnimClip* clip, u32 c, const char** fault) {
  if (clip->u32_FrameEntries < 2 || c + 1 >= clip->u32_FrameEntries) {
    *fault = "clip: chunk index outside the chunk table";
    return nullptr;
  }
  const u32 offset = RdU32(clip->pu8_ChunkTable + 8 * c + 4);
  // 32 bytes are the least a chunk can take, its 16-byte header plus the 16-byte end-size table.
  // This makes the header reads in Layout valid before the total is known.
  if (static_cast<u64>(offset) + 32 > clip->u32_Size) {
    *fault = "clip: chunk offset past the block";
    return nullptr;
  }
  const u8* chunk = clip->pu8_Data + offset;
  const u32 n = FrameCount(clip, c);
  const u32* anim = clip->au32_Anim;
  const u64 room = clip->u32_Size - offset;
  const EVE_AnimChunk l = Layout(chunk, anim, n, room);
  if (l.total > room) {
    *fault = "clip: chunk sections past the block";
    return nullptr;
  }
  for (u32 i = 0; i < 4; ++i) {
    // A stored section may be longer than its channels need but not shorter, because the decoder
    // finds a start or end value by channel number without a further check. The end user values
    // have no stored size; Layout already counted them in the total.
    const u64 need = static_cast<u64>(anim[i]) * kValueBytes[i];
    if (RdU16(chunk + 2 * i) < need) {
      *fault = "clip: chunk start values fewer than the animated channels";
      return nullptr;
    }
    if (i < 3 && RdU16(chunk + l.endTable + 2 * i) < need) {
      *fault = "clip: chunk end values fewer than the animated channels";
      return nullptr;
    }
  }
  // Whether the key sections hold the keys the bits call for is checked by
  // the decoding, channel by channel, before any key is read.
  return chunk;
}

u32 EVE_u32_AnimFindChunk(const EVE_AnimClip* clip, f32 time) {
  const f32 scaled = time * clip->f32_SampleRate;
  // The comparison turns negative and NaN products into frame 0.
  const f32 phi = std::trunc(scaled > 0.0f ? scaled : 0.0f);
  const u32 F = clip->u32_FrameEntries;
  if (F <= 2) return 0;
  u32 low = 0, high = F - 1;
  // Searches for the last chunk starting at or before phi. With first frames 0, 10, 20, 30 and phi
  // 25, mid 1 raises low to 1, mid 2 raises it to 2, and 2 is returned. The last entry only closes
  // the final chunk and is not returned, so a time past the end stays in that chunk. The first
  // frames must ascend.
  while (low + 1 < high) {
    const u32 mid = (low + high) / 2;
    if (phi < static_cast<f32>(FirstFrame(clip, mid)))
      high = mid;
    else
      low = mid;
  }
  return low;
}

// ---- Context and pose stack.

u32 EVE_AnimContextInit(EVE_AnimContext* ctx, const EVE_AnimPoseCache* cache, u32 cacheEntry, void* buffer,
                        u32 bufferSize, u32 jointCount, u32 userCount, u32 stagingSize, u32 extraSize) {
  *ctx = {};
  auto* out = static_cast<u8*>(buffer);
  // A 16-byte aligned start keeps the staging areas and pose slots aligned too, as their sizes are
  // multiples of 16. The context was cleared above, so a failed set-up leaves a capacity of 0,
  // which the tree runners refuse.
  if (out == nullptr || reinterpret_cast<uintptr_t>(out) % 16 != 0) return 0;
  const u64 extra = (static_cast<u64>(extraSize) + 15) & ~static_cast<u64>(15);
  const u64 staging = ((static_cast<u64>(stagingSize) + 15) & ~static_cast<u64>(15)) + 256;
  const u64 area = staging + extra;
  // Also guards the capacity computation below, whose subtraction would wrap if the three areas
  // did not fit.
  if (3 * area > bufferSize) return 0;
  ctx->u32_CacheEntry = cacheEntry;
  for (u32 i = 0; i < 3; ++i) ctx->apu8_Staging[i] = out + i * area;
  ctx->u32_StagingSize = static_cast<u32>(staging);
  ctx->u32_ExtraSize = static_cast<u32>(extra);
  ctx->pu8_StackBase = out + 3 * area;
  // Adding 4 before clearing the low bits leaves at least one spare entry: 3 joints give 4 places,
  // but 4 joints give 8.
  ctx->u32_JointBlockSize = ((jointCount + 4) & ~3u) * 48;
  ctx->u32_UserBlockSize = ((userCount + 4) & ~3u) * 4;
  ctx->u32_JointWeightBytes = (jointCount + 3) & ~3u;
  ctx->u32_HeaderSize = 16;
  // The sum must cover what PartsAt lays out. With 5 joints and 2 user channels: 384 bytes of
  // joints, 8 + 4 weight bytes padded to 16, 16 bytes of user values and the 16-byte header, 432
  // in all.
  ctx->u32_PoseSize =
      ctx->u32_JointBlockSize + Pad(ctx->u32_JointWeightBytes + Pad(userCount, 4), 16) + ctx->u32_UserBlockSize + 16;
  ctx->u32_Capacity = static_cast<u32>((bufferSize - 3 * area) / ctx->u32_PoseSize);
  // Without a cache entry that has memory the spill capacity stays 0, and the pose stack is
  // limited to the slots in the buffer.
  if (cache != nullptr && cacheEntry < EVE_kAnimCacheEntries && cache->ast_Entries[cacheEntry].p_Data != nullptr) {
    ctx->pu8_Spill = static_cast<u8*>(cache->ast_Entries[cacheEntry].p_Data);
    ctx->u32_SpillCapacity = cache->ast_Entries[cacheEntry].u32_Size / ctx->u32_PoseSize;
  }
  ctx->u32_JointCount = jointCount;
  ctx->u32_UserCount = userCount;
  ctx->u32_Depth = 0;
  // Starting on the last slot makes the first push wrap around to slot 0.
  ctx->u32_Top = ctx->u32_Capacity - 1;
  return ctx->u32_Capacity != 0;
}

namespace {

// Order inside a slot: joints, user values, header, joint weights, user weights. The results point
// into the slot, so they go stale in meaning once a later push or reload reuses it.
void PartsAt(const EVE_AnimContext* ctx, u8* slot, EVE_AnimPose* out) {
  out->pst_Joints = reinterpret_cast<EVE_AnimJoint*>(slot);
  out->pf32_User = reinterpret_cast<f32*>(slot + ctx->u32_JointBlockSize);
  out->pu32_Header = reinterpret_cast<u32*>(slot + ctx->u32_JointBlockSize + ctx->u32_UserBlockSize);
  out->pu8_JointWeights = slot + ctx->u32_JointBlockSize + ctx->u32_UserBlockSize + 16;
  out->pu8_UserWeights = out->pu8_JointWeights + ctx->u32_JointWeightBytes;
}

u8* Slot(const EVE_AnimContext* ctx, u32 index) {
  return ctx->pu8_StackBase + static_cast<size_t>(index) * ctx->u32_PoseSize;
}

}  // namespace

// Moves to the next ring slot without clearing it; the caller has to fill the pose. u32_Depth
// counts spilled poses as well and can exceed the number of slots.
void EVE_AnimPushPose(EVE_AnimContext* ctx, EVE_AnimPose* out) {
  const u32 N = ctx->u32_Capacity;
  ctx->u32_Top = (ctx->u32_Top + 1) % N;
  ++ctx->u32_Depth;
  // The slot after the new top is the one the next push will overwrite, so it is saved one push
  // ahead. With 3 slots the third push copies slot 0 to record 0, and the fourth push then takes
  // slot 0 and copies slot 1 to record 1. Reaching depth D thus needs D - N + 1 records in the
  // spill area.
  if (ctx->u32_Depth >= N) {
    const u32 spill = ctx->u32_Depth - N;
    if (spill < ctx->u32_SpillCapacity)
      std::memcpy(ctx->pu8_Spill + static_cast<size_t>(spill) * ctx->u32_PoseSize, Slot(ctx, (ctx->u32_Top + 1) % N),
                  ctx->u32_PoseSize);
  }
  if (out != nullptr) PartsAt(ctx, Slot(ctx, ctx->u32_Top), out);
}

void EVE_AnimPopPose(EVE_AnimContext* ctx, EVE_AnimPose* out) {
  const u32 N = ctx->u32_Capacity;
  if (ctx->u32_Depth == 0) return;
  const u32 left = ctx->u32_Top;
  ctx->u32_Top = ctx->u32_Top == 0 ? N - 1 : ctx->u32_Top - 1;
  // Above N, the slot being left had replaced an older pose, which is read back into it. With 3
  // slots and depth 4 that is record 0, after which the ring again holds the three newest poses.
  if (ctx->u32_Depth > N) {
    const u32 spill = ctx->u32_Depth - N - 1;
    if (spill < ctx->u32_SpillCapacity)
      std::memcpy(Slot(ctx, left), ctx->pu8_Spill + static_cast<size_t>(spill) * ctx->u32_PoseSize,
                  ctx->u32_PoseSize);
  }
  --ctx->u32_Depth;
  if (out != nullptr) PartsAt(ctx, Slot(ctx, ctx->u32_Top), out);
}

void EVE_AnimGetPose(const EVE_AnimContext* ctx, EVE_AnimPose* out, u32 depth) {
  const u32 N = ctx->u32_Capacity;
  // Depth 0 is the top. N is added before subtracting so the unsigned value cannot wrap: with N 4,
  // top 1 and depth 3 the slot is 2. Depths of N or more would name a slot already counted.
  const u32 index = (ctx->u32_Top + N - depth % N) % N;
  PartsAt(ctx, Slot(ctx, index), out);
}

// ---- Flattening.

namespace {

// Writes the tree in post-order, which is what the pose stack needs: both operands are pushed
// before the command that combines them. Two leaves, the second mirrored, under one branch give
// the codes 2, 2, 4, 3 and then the end mark 0.
struct Flattener {
  EVE_AnimCommand* list;
  u32 capacity;  // entries before the end mark
  u32 count;
  const EVE_AnimBranch* branches;
  u32 branchCount;
  const EVE_AnimLeaf* leaves;
  u32 leafCount;

  // A full list drops the command without a report; the end mark has its own reserved place.
  void Put(u32 code, const void* node) {
    if (count < capacity) list[count++] = {code, node};
  }
  // depth bounds the walk on a tree whose references form a loop.
  void Child(u16 ref, u32 depth) {
    // A path without a loop passes through a branch at most once, so this limit does not cut a
    // proper tree.
    if (depth > branchCount + 1 || count >= capacity) return;
    // The leaf mark is tested first; a leaf index takes 15 bits, a branch index 14. A reference
    // with neither mark, or with an index past its array, adds no command.
    if ((ref & EVE_kAnimRefLeaf) != 0) {
      const u32 i = ref & 0x7FFFu;
      if (i >= leafCount) return;
      Put(2, &leaves[i]);
      if ((leaves[i].u16_Flags & 1u) != 0) Put(4, &leaves[i]);
    } else if ((ref & EVE_kAnimRefBranch) != 0) {
      const u32 i = ref & 0x3FFFu;
      if (i >= branchCount) return;
      // The first child is pushed first and so lies below the second, the arrangement
      // EVE_AnimBlendPoses counts on when it chooses its operands.
      Child(branches[i].u16_First, depth + 1);
      Child(branches[i].u16_Second, depth + 1);
      Put(3, &branches[i]);
      if ((branches[i].u8_Flags & 1u) != 0) Put(4, &branches[i]);
    }
  }
};

}  // namespace

// capacity includes the end mark, so at most capacity - 1 commands are written, and the returned
// count leaves the mark out. With capacity 0 the list is not touched.
u32 EVE_AnimFlattenTree(EVE_AnimCommand* list, u32 capacity, u16 root, const EVE_AnimBranch* branches,
                        u32 branchCount, const EVE_AnimLeaf* leaves, u32 leafCount) {
  if (capacity == 0) return 0;
  Flattener f{list, capacity - 1, 0, branches, branchCount, leaves, leafCount};
  f.Child(root, 0);
  list[f.count] = {0, nullptr};
  return f.count;
}

// ---- Quaternions.

void EVE_AnimDecodeQuat(const u8* p, f32 out[4]) {
  // Six bytes, most significant first: a 16-bit word (a in its low 15
  // bits), then a 32-bit word (b, c and the omitted component's index).
  const u32 w0 = (static_cast<u32>(p[0]) << 8) | p[1];
  const u32 w1 = (static_cast<u32>(p[2]) << 24) | (static_cast<u32>(p[3]) << 16) | (static_cast<u32>(p[4]) << 8) | p[5];
  // Maps the 15-bit range to about -0.7071 to 0.7071: 0 gives the bias alone and 32767 the upper
  // end. That is enough for three components when the largest one of a unit quaternion is left
  // out.
  constexpr f32 kScale = 4.3159689e-05f, kBias = 0.70710677f;
  const f32 a = static_cast<f32>(w0 & 0x7FFFu) * kScale - kBias;
  const f32 b = static_cast<f32>((w1 >> 17) & 0x7FFFu) * kScale - kBias;
  const f32 c = static_cast<f32>((w1 >> 2) & 0x7FFFu) * kScale - kBias;
  // The omitted component goes back into its own place and the others keep their order: index 1
  // gives (a, d, b, c).
  const u32 omitted = w1 & 3u;
  // The fourth component follows from unit length. Rounding can push the rest slightly below zero,
  // hence the clamp before the root; the root's positive sign is taken as it is.
  const f32 rest = 1.0f - a * a - b * b - c * c;
  const f32 d = std::sqrt(rest > 0.0f ? rest : 0.0f);
  // a, b, c fill the other three places in order; written as selects, not
  // as a loop over the places (the loop's branches cost a quarter of a
  // whole pose's time in the benchmark).
  out[0] = omitted == 0 ? d : a;
  out[1] = omitted == 0 ? a : omitted == 1 ? d : b;
  out[2] = omitted <= 1 ? b : omitted == 2 ? d : c;
  out[3] = omitted == 3 ? d : c;
}

// Splits the mask into two words after limiting n to 128, beyond which the shift would be
// undefined. For n 70 the high word is full and the low word has its top 6 bits set.
void EVE_AnimTopBitsMask(u32 n, u64* hi, u64* lo) {
  const AnimBits m = TopBits(n > 128 ? 128 : n);
  *hi = static_cast<u64>(m >> 64);
  *lo = static_cast<u64>(m);
}

namespace {

// Four f32 lanes (a compiler vector: each operation is the f32 operation
// of every lane).
using F4 = f32 __attribute__((vector_size(16)));
using I4 = i32 __attribute__((vector_size(16)));

// The two overloads let one template body serve a single value and four lanes.
inline f32 Sqrt(f32 x) { return std::sqrt(x); }
inline F4 Sqrt(F4 x) { return _mm_sqrt_ps(x); }

// acos on [0, 1] (error below 1e-7 rad) and sin on [0, pi/2] (below 1e-7),
// for one value or four lanes with the same operations.
template <class T>
T FastAcos(T x) {
  // T{} plus a constant spreads it over all lanes. The polynomial is multiplied by the square root
  // of 1 - x, which brings the result to exactly 0 at x = 1 and to about pi/2 at x = 0.
  T r = T{} + -0.0012624911f;
  r = r * x + 0.0066700901f;
  r = r * x - 0.0170881256f;
  r = r * x + 0.0308918810f;
  r = r * x - 0.0501743046f;
  r = r * x + 0.0889789874f;
  r = r * x - 0.2145988016f;
  r = r * x + 1.5707963050f;
  const T s = 1.0f - x;
  // A dot product of unit quaternions can round to just above 1; the clamp keeps the root from
  // becoming NaN.
  return Sqrt(s > 0.0f ? s : 0.0f) * r;
}

template <class T>
T FastSin(T x) {
  // Taylor series of the sine up to the eleventh power, evaluated in x squared. It suits the first
  // quarter turn, where the slerp angles lie.
  const T x2 = x * x;
  T r = T{} + -2.5052108e-08f;
  r = r * x2 + 2.7557319e-06f;
  r = r * x2 - 1.9841270e-04f;
  r = r * x2 + 8.3333333e-03f;
  r = r * x2 - 1.6666667e-01f;
  return x + x * x2 * r;
}

f32 Dot4(const f32 a[4], const f32 b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

}  // namespace

void EVE_AnimFastSlerp(const f32 a[4], const f32 b[4], f32 t, f32 out[4]) {
  f32 q0[4] = {a[0], a[1], a[2], a[3]};
  f32 dot = Dot4(a, b);
  // q and -q are the same rotation, so a is negated to take the shorter way. Written as a negated
  // test, it also flips at exactly 0, which the lane version must match. Here the result takes the
  // sign of b, whereas EVE_AnimSlerp keeps that of a.
  if (!(dot > 0.0f)) {
    for (f32& v : q0) v = -v;
    dot = -dot;
  }
  // For nearly equal rotations the sine used as divisor gets close to zero, so a straight blend is
  // used. Its result is not brought back to unit length.
  if (dot > 0.99f) {
    for (u32 i = 0; i < 4; ++i) out[i] = q0[i] + t * (b[i] - q0[i]);
    return;
  }
  const f32 theta = FastAcos(dot);
  const f32 inv = 1.0f / FastSin(theta);
  const f32 w0 = FastSin((1.0f - t) * theta) * inv, w1 = FastSin(t * theta) * inv;
  for (u32 i = 0; i < 4; ++i) out[i] = w0 * q0[i] + w1 * b[i];
}

namespace {

// EVE_AnimDecodeQuat on four packed rotations, its operations lane by lane:
// q[c] holds component c (x, y, z, w) of the four.
[[gnu::always_inline]] inline void DecodeQuatLanes(const u8* const p[4], F4 q[4]) {
  using U4 = u32 __attribute__((vector_size(16)));
  U4 w0, w1;
  // The packed bytes are gathered lane by lane; from here on the arithmetic runs on four rotations
  // at once. Constants and selects must stay equal to those in EVE_AnimDecodeQuat for both to give
  // the same rotation.
  for (u32 l = 0; l < 4; ++l) {
    const u8* b = p[l];
    w0[l] = (static_cast<u32>(b[0]) << 8) | b[1];
    w1[l] = (static_cast<u32>(b[2]) << 24) | (static_cast<u32>(b[3]) << 16) | (static_cast<u32>(b[4]) << 8) | b[5];
  }
  constexpr f32 kScale = 4.3159689e-05f, kBias = 0.70710677f;
  const F4 a = __builtin_convertvector(w0 & 0x7FFFu, F4) * kScale - kBias;
  const F4 b = __builtin_convertvector((w1 >> 17) & 0x7FFFu, F4) * kScale - kBias;
  const F4 c = __builtin_convertvector((w1 >> 2) & 0x7FFFu, F4) * kScale - kBias;
  const U4 omitted = w1 & 3u;
  const F4 rest = 1.0f - a * a - b * b - c * c;
  const F4 zero = F4{};
  const F4 d = Sqrt(rest > 0.0f ? rest : zero);
  q[0] = omitted == 0 ? d : a;
  q[1] = omitted == 0 ? a : omitted == 1 ? d : b;
  q[2] = omitted <= 1 ? b : omitted == 2 ? d : c;
  q[3] = omitted == 3 ? d : c;
}

// EVE_AnimFastSlerp on four lanes: each lane takes the way its dot product
// chooses; the angle's way is computed only when a lane needs it (keys of
// neighbouring frames are mostly within the plain blend's 0.99: computing
// both ways for every run left bench/anim_eval_bench where one at a time
// was, 0.44-0.49 of the peer against 0.47-0.53; skipping it gave 0.56-0.66).
[[gnu::always_inline]] inline void FastSlerpLanes(const F4 a[4], const F4 b[4], F4 t, F4 out[4]) {
  F4 dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // Lane comparisons give all-ones or zero masks, so the complement matches the scalar test,
  // including for a NaN dot product.
  const I4 flip = ~(dot > 0.0f);
  F4 q0[4];
  for (u32 i = 0; i < 4; ++i) q0[i] = flip ? -a[i] : a[i];
  dot = flip ? -dot : dot;
  const I4 plain = dot > 0.99f;
  // The combined mask is nonzero only if all four lanes chose the straight blend.
  if ((plain[0] & plain[1] & plain[2] & plain[3]) != 0) {
    for (u32 i = 0; i < 4; ++i) out[i] = q0[i] + t * (b[i] - q0[i]);
    return;
  }
  const F4 theta = FastAcos(dot);
  const F4 inv = 1.0f / FastSin(theta);
  const F4 w0 = FastSin((1.0f - t) * theta) * inv, w1 = FastSin(t * theta) * inv;
  // Both results exist here and the mask picks per lane. A lane with dot 1 has angle 0 and a
  // useless angle-based value, which the select throws away.
  for (u32 i = 0; i < 4; ++i) out[i] = plain ? q0[i] + t * (b[i] - q0[i]) : w0 * q0[i] + w1 * b[i];
}

}  // namespace

// Works in groups of four, and a short last group repeats its final entry to fill the lanes. For
// count 6 the second group loads entries 4, 5, 5, 5 and stores just the first two, so nothing is
// read or written past the arrays.
void EVE_AnimBlendPackedQuats(const u8* const* prev, const u8* const* next, const f32* t, f32* const* out, u32 count) {
  for (u32 first = 0; first < count; first += 4) {
    const u32 lanes = count - first < 4 ? count - first : 4;
    const u8 *p[4], *q[4];
    F4 tl;
    for (u32 l = 0; l < 4; ++l) {
      const u32 i = first + (l < lanes ? l : lanes - 1);
      p[l] = prev[i];
      q[l] = next[i];
      tl[l] = t[i];
    }
    F4 a[4], b[4], r[4];
    DecodeQuatLanes(p, a);
    DecodeQuatLanes(q, b);
    FastSlerpLanes(a, b, tl, r);
    // The lanes are held by component, so storing turns them back into one quaternion per output.
    for (u32 l = 0; l < lanes; ++l)
      for (u32 c = 0; c < 4; ++c) out[first + l][c] = r[c][l];
  }
}

void EVE_AnimSlerp(const f32 a[4], const f32 b[4], f32 t, f32 out[4]) {
  f32 q1[4] = {b[0], b[1], b[2], b[3]};
  f32 dot = Dot4(a, b);
  // The more exact counterpart of EVE_AnimFastSlerp, used for pose blends: library trigonometry, a
  // straight blend only from 0.999 upwards, and the sign change applied to b. Testing dot before
  // acos also keeps values rounded above 1 away from it.
  if (dot < 0.0f) {
    for (f32& v : q1) v = -v;
    dot = -dot;
  }
  f32 w0 = 1.0f - t, w1 = t;
  if (dot < 0.999f) {
    const f32 theta = std::acos(dot);
    const f32 inv = 1.0f / std::sin(theta);
    w0 = std::sin((1.0f - t) * theta) * inv;
    w1 = std::sin(t * theta) * inv;
  }
  for (u32 i = 0; i < 4; ++i) out[i] = w0 * a[i] + w1 * q1[i];
}

// Product a * b with components in the order x, y, z, w. The results wait in locals, so out may be
// the same array as a or b.
void EVE_AnimQuatMul(const f32 a[4], const f32 b[4], f32 out[4]) {
  const f32 x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const f32 y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const f32 z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const f32 w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// ---- Clip decoding.

namespace {

// Key masks in one word type: u64 (n <= 64) or the 128-bit type.
template <class W>
struct KeyWord {
  static constexpr u32 kWidth = sizeof(W) * 8;
  static W Top(u32 n) { return n == 0 ? W(0) : ~W(0) << (kWidth - n); }
  // For a 64-bit word up to 9 bytes are read, the last one only when the channel starts inside a
  // byte. n must not exceed kWidth, or the mask's shift would be undefined.
  static W Read(const u8* field, u64 offset, u32 n) {
    if constexpr (kWidth == 64) {
      if (n == 0) return 0;
      const u8* q = field + (offset >> 3);
      const u32 skip = static_cast<u32>(offset & 7);
      u64 k = LoadBigEndian64(q);
      if (skip != 0) k = (k << skip) | static_cast<u64>(q[8] >> (8 - skip));
      return k & Top(n);
    } else {
      return ReadKeyBits(field, offset, n);
    }
  }
  static u32 Pop(W v) {
    if constexpr (kWidth == 64)
      return PopCount64(v);
    else
      return PopCount(v);
  }
  // An empty word gives the full width, whereas Ctz needs a nonzero word.
  static u32 Clz(W v) {
    if constexpr (kWidth == 64)
      return v == 0 ? 64 : static_cast<u32>(__builtin_clzll(v));
    else
      return LeadingZeros(v);
  }
  static u32 Ctz(W v) {
    if constexpr (kWidth == 64)
      return static_cast<u32>(__builtin_ctzll(v));
    else
      return TrailingZeros(v);
  }
};

// Blends every animated channel between the keys around frame k + fr. The start value counts as
// frame 0, the end value as frame n + 1, and key bit i from the top, counted from 1, says whether
// frame i has a stored key. k must lie in 0 to n. Returns 0 when a key section is too short;
// channels before that point are already written then, so the caller has to restore the pose.
template <class W>
[[gnu::always_inline]] inline u32 DecodeAnimated(EVE_AnimPose* pose, const EVE_AnimClip* clip, const u8* chunk, const EVE_AnimChunk& l, u32 n,
                   u32 k, f32 fr) {
  using B = KeyWord<W>;
  EVE_AnimJoint* joints = pose->pst_Joints;
  const W Mn = B::Top(n), Mk = B::Top(k);
  const f32 at = static_cast<f32>(k) + fr;
  // Runs on through all four kinds, since the key bits form one continuous field.
  u64 bit = 0;
  // Rotation channels are found here and decoded and blended in runs of
  // kRun (EVE_AnimBlendPackedQuats, four lanes at a time): one at a time,
  // unpacking and blending took about half of a pose's time.
  constexpr u32 kRun = 8;
  const u8 *runPrev[kRun], *runNext[kRun];
  f32 runT[kRun];
  f32* runOut[kRun];
  u32 run = 0;
  // Resetting run here allows flushing at any time; an empty run does nothing.
  const auto flush = [&] {
    EVE_AnimBlendPackedQuats(runPrev, runNext, runT, runOut, run);
    run = 0;
  };
  for (u32 kind = 0; kind < 4; ++kind) {
    const u32 size = kValueBytes[kind];
    const u8* keys = chunk + l.keys[kind];
    const u8* const keysEnd = keys + RdU16(chunk + 8 + 2 * kind);
    const u8* indices = clip->apu8_Indices[4 + kind];
    for (u32 ch = 0; ch < clip->au32_Anim[kind]; ++ch, bit += n) {
      const W K = B::Read(chunk + l.bits, bit, n);
      const u32 inChunk = B::Pop(K & Mn);
      const W before = K & Mk;
      const u32 keysBefore = B::Pop(before);
      // The stored section size must cover the keys that the bits announce before one is read.
      // Pending rotations are written out first.
      if (static_cast<size_t>(keysEnd - keys) < static_cast<size_t>(size) * inChunk) {
        flush();
        return 0;
      }
      // p and q are the frames of the surrounding keys. With n 4, keys at frames 2 and 4, k 2 and
      // fr 0.5, the last bit up to k gives p 2, the first one after it gives q 4, and t is (2.5 -
      // 2) / 2 = 0.25. Without a later key the complement of Mn yields q = n + 1. As p <= k < q,
      // the division cannot be by zero.
      const u32 p = before == 0 ? 0 : B::kWidth - B::Ctz(before);
      const u32 q = B::Clz((K & Mn & ~Mk) | ~Mn) + 1;
      // Keys are stored by channel, so the number of earlier keys is also the index of the next
      // one. With none before, the chunk's start value serves; with none after, its end value.
      const u8* prev = keysBefore == 0 ? chunk + l.start[kind] + size * ch : keys + size * (keysBefore - 1);
      const u8* next = keysBefore == inChunk ? chunk + l.end[kind] + size * ch : keys + size * keysBefore;
      const f32 t = (at - static_cast<f32>(p)) / static_cast<f32>(q - p);
      // Steps over all of this channel's keys, used or not, to reach those of the next channel.
      keys += static_cast<size_t>(size) * inChunk;
      const u32 target = RdU16(indices + 2 * ch);
      if (kind == 0) {
        runPrev[run] = prev;
        runNext[run] = next;
        runT[run] = t;
        runOut[run] = joints[target].af32_Rot;
        if (++run == kRun) flush();
      } else if (kind == 3) {
        pose->pf32_User[target] = (1.0f - t) * RdF32(prev) + t * RdF32(next);
      } else {
        f32 a[3], b[3];
        RdF32x3(prev, a);
        RdF32x3(next, b);
        f32* v = kind == 1 ? joints[target].af32_Trans : joints[target].af32_Scale;
        for (u32 i = 0; i < 3; ++i) v[i] = a[i] + (b[i] - a[i]) * t;
        // Stored scales have three components, so the fourth is set here. For translations the
        // fourth keeps what the pose already held.
        if (kind == 2) v[3] = 1.0f;
      }
    }
    // Writes the last incomplete run, which no full run of 8 would flush.
    if (kind == 0) flush();
  }
  return 1;
}

// Animated channels: with at most 64 frames between a chunk's ends the key
// masks fit one 64-bit word. Made twice, and the processor's kind chooses
// at load time: with the bit-count instruction whole poses run about a
// quarter faster than counting bits by arithmetic (bench/anim_eval_bench:
// 0.43 -> 0.55 of the dense sampler's rate at 128 joints). Made once under
// ThreadSanitizer: the choosing routine runs while the program is still
// being loaded, before the sanitizer's run-time is up.
#if defined(__SANITIZE_THREAD__)
#define EVE_POPCNT_CLONES
#else
#define EVE_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif
EVE_POPCNT_CLONES u32 DecodeAnimatedChannels(EVE_AnimPose* pose,
                                             const EVE_AnimClip* clip,
                                             const u8* chunk, const EVE_AnimChunk& l,
                                             u32 n, u32 k, f32 fr) {
  return n <= 64 ? DecodeAnimated<u64>(pose, clip, chunk, l, n, k, fr)
                 : DecodeAnimated<AnimBits>(pose, clip, chunk, l, n, k, fr);
}

}  // namespace

// The pose must already hold the base pose, because joints and user channels the clip does not
// name are left as they are. chunk has to come from EVE_pu8_AnimCheckChunk, with n the frame count
// of that same chunk.
u32 EVE_AnimEvaluateClip(EVE_AnimPose* pose, const EVE_AnimClip* clip, const u8* chunk, u32 n, u32 k, f32 fr) {
  if (clip->b_NotDecoded) return 1;
  EVE_AnimJoint* joints = pose->pst_Joints;
  // Constant channels.
  for (u32 i = 0; i < clip->au32_Const[0]; ++i)
    EVE_AnimDecodeQuat(clip->apu8_ConstValues[0] + 6 * i, joints[RdU16(clip->apu8_Indices[0] + 2 * i)].af32_Rot);
  for (u32 i = 0; i < clip->au32_Const[1]; ++i)
    RdF32x3(clip->apu8_ConstValues[1] + 12 * i, joints[RdU16(clip->apu8_Indices[1] + 2 * i)].af32_Trans);
  for (u32 i = 0; i < clip->au32_Const[2]; ++i) {
    f32* s = joints[RdU16(clip->apu8_Indices[2] + 2 * i)].af32_Scale;
    RdF32x3(clip->apu8_ConstValues[2] + 12 * i, s);
    s[3] = 1.0f;
  }
  for (u32 i = 0; i < clip->au32_Const[3]; ++i)
    pose->pf32_User[RdU16(clip->apu8_Indices[3] + 2 * i)] = RdF32(clip->apu8_ConstValues[3] + 4 * i);
  // Constant channels are complete at this point, and a clip without a chunk has nothing more to
  // add.
  if (clip->u32_FrameEntries < 2 || chunk == nullptr) return 1;

  // The unlimited room skips the size test in Layout, since the chunk was checked when it was
  // prepared.
  const EVE_AnimChunk l = Layout(chunk, clip->au32_Anim, n, ~static_cast<u64>(0));
  return DecodeAnimatedChannels(pose, clip, chunk, l, n, k, fr);
}

// ---- Blending.

u32 EVE_AnimBlendMode(u32 operation) {
  // Gives the additive mode: 0x10 adds and 0x11 subtracts, both at full strength, while 0 adds
  // scaled by weight and alpha. Within a pair the even operation differs only by swapped operands,
  // which EVE_AnimBlendPoses handles.
  if (operation == 3 || operation == 4) return 0x10;
  if (operation == 5 || operation == 6) return 0x11;
  return 0;
}

namespace {

constexpr f32 kInv255 = 0.003921569f;

// Adds a half to round to the nearest byte, so 0.5 gives 128. The range is tested before the
// conversion, as converting a negative or too large value would be undefined.
u8 WeightByte(f32 w) {
  const f32 v = w * 255.0f + 0.5f;
  return static_cast<u8>(v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<u32>(v));
}

// What one channel's blend does, from its two weights.
enum class Case { kKeep, kCopyA, kCopyB, kBlend };

// kKeep leaves the value in the output pose untouched. The weight is stored in the output
// whichever case was chosen.
struct Outcome {
  Case what;
  u32 weight;  // for every case but kBlend with interpolation
  f32 t;       // interpolation factor, or the additive weight w
};

Outcome Interpolation(u32 wA, u32 wB, f32 alpha) {
  // The zero cases come first because the formula below divides by a weight.
  if (wA == 0 && wB == 0) return {Case::kKeep, 0, 0};
  if (wA == 0) return {Case::kCopyB, wB, 0};
  if (wB == 0) return {Case::kCopyA, wA, 0};
  const f32 fA = static_cast<f32>(wA) * kInv255, fB = static_cast<f32>(wB) * kInv255;
  // Shifts alpha towards the heavier side; equal weights leave it unchanged. With wA 255, wB 51
  // and alpha 0.5, t is 0.2 * 0.5 = 0.1 and the new weight 0.9 + 0.1 * 0.2 = 0.92, stored as 235.
  // With the weights exchanged t becomes 0.9. The two formulas meet at equal weights.
  const f32 t = fB <= fA ? (fB / fA) * alpha : (fB - fA + fA * alpha) / fB;
  return {Case::kBlend, WeightByte((1.0f - t) * fA + t * fB), t};
}

Outcome Addition(u32 wA, u32 wB, f32 alpha, u32 mode) {
  const bool full = mode == 0x10 || mode == 0x11, subtract = mode == 0x11;
  if (wA == 0) return wB != 0 && full && !subtract ? Outcome{Case::kCopyB, wB, 0} : Outcome{Case::kKeep, 0, 0};
  if (wB == 0) return subtract ? Outcome{Case::kKeep, 0, 0} : Outcome{Case::kCopyA, wA, 0};
  // The full modes ignore both alpha and the weight of B. In mode 0 a weight of 128 with alpha 0.5
  // gives about 0.25. The summed weight is capped so it fits a byte: 200 + 100 is stored as 255.
  const f32 w = full ? 1.0f : static_cast<f32>(wB) * kInv255 * alpha;
  return {Case::kBlend, std::min<u32>(wA + wB, 255), w};
}

}  // namespace

namespace {

void BlendJoints(const EVE_AnimPose* A, const EVE_AnimPose* B, EVE_AnimPose* out, u32 count, f32 alpha,
                 bool additive, u32 mode) {
  const bool aWeights = (*A->pu32_Header & EVE_kAnimPoseJointWeights) != 0;
  const bool bWeights = (*B->pu32_Header & EVE_kAnimPoseJointWeights) != 0;
  const bool subtract = mode == 0x11;
  const f32 s = subtract ? -1.0f : 1.0f;
  for (u32 j = 0; j < count; ++j) {
    // A pose whose header lacks the weight flag counts as fully weighted, and its weight bytes are
    // not read.
    const u32 wA = aWeights ? A->pu8_JointWeights[j] : 255, wB = bWeights ? B->pu8_JointWeights[j] : 255;
    const Outcome o = additive ? Addition(wA, wB, alpha, mode) : Interpolation(wA, wB, alpha);
    // Copies, because out may be the same pose as A or B; EVE_AnimBlendPoses writes into its lower
    // operand.
    const EVE_AnimJoint a = A->pst_Joints[j], b = B->pst_Joints[j];
    EVE_AnimJoint& r = out->pst_Joints[j];
    if (o.what == Case::kCopyA) r = a;
    if (o.what == Case::kCopyB) r = b;
    if (o.what == Case::kBlend && !additive) {
      EVE_AnimSlerp(a.af32_Rot, b.af32_Rot, o.t, r.af32_Rot);
      for (u32 i = 0; i < 4; ++i) {
        r.af32_Trans[i] = a.af32_Trans[i] + (b.af32_Trans[i] - a.af32_Trans[i]) * o.t;
        r.af32_Scale[i] = a.af32_Scale[i] + (b.af32_Scale[i] - a.af32_Scale[i]) * o.t;
      }
    } else if (o.what == Case::kBlend) {
      f32 target[4];
      if (subtract) {
        // The conjugate of a unit quaternion is its inverse, so this takes the rotation of B out
        // of A from the left, while adding multiplies B on from the right.
        const f32 conj[4] = {-b.af32_Rot[0], -b.af32_Rot[1], -b.af32_Rot[2], b.af32_Rot[3]};
        EVE_AnimQuatMul(conj, a.af32_Rot, target);
      } else {
        EVE_AnimQuatMul(a.af32_Rot, b.af32_Rot, target);
      }
      // The strength is applied by turning from A towards the complete result, so a factor of 1
      // arrives at the target itself.
      EVE_AnimSlerp(a.af32_Rot, target, o.t, r.af32_Rot);
      for (u32 i = 0; i < 3; ++i) {
        r.af32_Trans[i] = a.af32_Trans[i] + s * b.af32_Trans[i] * o.t;
        // Scales combine as factors, not sums: 2 and 1.5 at strength 0.5 aim for 3 and arrive at
        // 2.5.
        const f32 scaled = subtract ? a.af32_Scale[i] / b.af32_Scale[i] : a.af32_Scale[i] * b.af32_Scale[i];
        r.af32_Scale[i] = a.af32_Scale[i] + (scaled - a.af32_Scale[i]) * o.t;
      }
      r.af32_Trans[3] = a.af32_Trans[3];
      r.af32_Scale[3] = a.af32_Scale[3];
    }
    out->pu8_JointWeights[j] = static_cast<u8>(o.weight);
  }
}

void BlendUserChannels(const EVE_AnimPose* A, const EVE_AnimPose* B, EVE_AnimPose* out, u32 count,
                       f32 alpha, bool additive, u32 mode, const u8* userFlags) {
  const bool aWeights = (*A->pu32_Header & EVE_kAnimPoseUserWeights) != 0;
  const bool bWeights = (*B->pu32_Header & EVE_kAnimPoseUserWeights) != 0;
  const bool subtract = mode == 0x11;
  const f32 s = subtract ? -1.0f : 1.0f;
  for (u32 u = 0; u < count; ++u) {
    const u32 wA = aWeights ? A->pu8_UserWeights[u] : 255, wB = bWeights ? B->pu8_UserWeights[u] : 255;
    const Outcome o = additive ? Addition(wA, wB, alpha, mode) : Interpolation(wA, wB, alpha);
    const f32 a = A->pf32_User[u], b = B->pf32_User[u];
    f32& r = out->pf32_User[u];
    const u8 flags = userFlags != nullptr ? userFlags[u] : 0;
    if (o.what == Case::kCopyA) r = a;
    if (o.what == Case::kCopyB) r = b;
    if (o.what == Case::kBlend && !additive) {
      r = a + (b - a) * o.t;
    } else if (o.what == Case::kBlend) {
      // Flag bit 2 replaces the sum by the larger value, or the smaller one when subtracting, and
      // the strength o.t plays no part. Flag bit 1 then limits the result to 0 to 1. Copied and
      // interpolated values skip both.
      if ((flags & 2u) != 0)
        r = subtract ? std::min(a, b) : std::max(a, b);
      else
        r = a + s * b * o.t;
      if ((flags & 1u) != 0) r = std::clamp(r, 0.0f, 1.0f);
    }
    out->pu8_UserWeights[u] = static_cast<u8>(o.weight);
  }
}

}  // namespace

void EVE_AnimInterpolateJoints(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out,
                               u32 count, f32 alpha) {
  BlendJoints(a, b, out, count, alpha, false, 0);
}

void EVE_AnimAddJoints(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out, u32 count,
                       f32 alpha, u32 mode) {
  BlendJoints(a, b, out, count, alpha, true, mode);
}

void EVE_AnimInterpolateUserChannels(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out,
                                     u32 count, f32 alpha) {
  BlendUserChannels(a, b, out, count, alpha, false, 0, nullptr);
}

void EVE_AnimAddUserChannels(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out,
                             u32 count, f32 alpha, u32 mode, const u8* userFlags) {
  BlendUserChannels(a, b, out, count, alpha, true, mode, userFlags);
}

// Replaces the top two poses by their blend; with fewer than two the stack stays as it is. The
// result goes to the lower slot even when the operands are swapped, since the pop gives up the
// upper one. The weight flags are raised after both blends: raised earlier, a lower pose without
// weights would have its unfilled weight bytes read.
void EVE_AnimBlendPoses(EVE_AnimContext* ctx, const EVE_AnimBranch* branch, const EVE_AnimSkeleton* skeleton) {
  if (ctx->u32_Depth < 2) return;
  EVE_AnimPose lower, upper;
  EVE_AnimGetPose(ctx, &lower, 1);
  EVE_AnimGetPose(ctx, &upper, 0);
  const u32 op = branch->u16_Operation;
  const bool swap = op == 2 || op == 4 || op == 6;
  const EVE_AnimPose* A = swap ? &upper : &lower;
  const EVE_AnimPose* B = swap ? &lower : &upper;
  const f32 alpha = branch->f32_Alpha;
  const u8* flags = skeleton != nullptr ? skeleton->pu8_UserFlags : nullptr;
  // Operation 0 and values above 6 interpolate; the even ones from 2 to 6 take the upper pose as
  // A.
  if (op >= 1 && op <= 6) {
    const u32 mode = EVE_AnimBlendMode(op);
    EVE_AnimAddJoints(A, B, &lower, ctx->u32_JointCount, alpha, mode);
    EVE_AnimAddUserChannels(A, B, &lower, ctx->u32_UserCount, alpha, mode, flags);
  } else {
    EVE_AnimInterpolateJoints(A, B, &lower, ctx->u32_JointCount, alpha);
    EVE_AnimInterpolateUserChannels(A, B, &lower, ctx->u32_UserCount, alpha);
  }
  *lower.pu32_Header |= EVE_kAnimPoseJointWeights | EVE_kAnimPoseUserWeights;
  EVE_AnimPopPose(ctx, nullptr);
}

// ---- Mirroring.

void EVE_AnimMirror(EVE_AnimPose* pose, const EVE_AnimMirrorEntry* table, u32 count) {
  // Fields from the most significant: rotation x, translation x, rotation
  // y, translation y, rotation z, translation z, rotation w.
  static constexpr struct {
    u32 shift;
    bool rotation;
    u32 component;
  } kFields[7] = {{28, true, 0}, {24, false, 0}, {20, true, 1}, {16, false, 1}, {12, true, 2}, {8, false, 2}, {4, true, 3}};
  for (u32 e = 0; e < count; ++e) {
    // Both joints are copied before writing because each is built from the old values of the
    // other. An entry may name one joint twice, which mirrors it onto itself. Scales and weights
    // are not exchanged.
    const EVE_AnimJoint a = pose->pst_Joints[table[e].u16_JointA];
    const EVE_AnimJoint b = pose->pst_Joints[table[e].u16_JointB];
    EVE_AnimJoint& ra = pose->pst_Joints[table[e].u16_JointA];
    EVE_AnimJoint& rb = pose->pst_Joints[table[e].u16_JointB];
    for (const auto& f : kFields) {
      // In each 4-bit field the low two bits choose the source component and the top bit negates
      // it: 9 means minus component 1. Bit 2 of a field and the lowest field of the code are not
      // read.
      const u32 field = (table[e].u32_Code >> f.shift) & 0xFu;
      const u32 source = field & 3u;
      const f32 sign = (field & 8u) != 0 ? -1.0f : 1.0f;
      if (f.rotation) {
        ra.af32_Rot[f.component] = sign * b.af32_Rot[source];
        rb.af32_Rot[f.component] = sign * a.af32_Rot[source];
      } else {
        ra.af32_Trans[f.component] = sign * b.af32_Trans[source];
        rb.af32_Trans[f.component] = sign * a.af32_Trans[source];
      }
    }
  }
}

// ---- Running a tree.

namespace {

// What the prepare stage found for a leaf.
struct Prepared {
  const EVE_AnimCommand* command = nullptr;
  // Its pointers lead into the leaf's block, so that block has to stay in place until the command
  // has been executed.
  EVE_AnimClip clip;
  const u8* chunk = nullptr;
  u32 c = 0;
  u32 ok = 0;
};

// An empty stage counts as the end code, so the runner needs no special case while its stages fill
// and drain.
u32 Code(const EVE_AnimCommand* command) { return command != nullptr ? command->u32_Code : 0; }

void Prepare(Prepared* p, const EVE_AnimSkeleton* skeleton) {
  p->ok = 0;
  p->chunk = nullptr;
  const u32 code = Code(p->command);
  // Only codes 1 and 2 carry a leaf; the node of another command must not be read as one.
  if (code != 1 && code != 2) return;
  const auto* leaf = static_cast<const EVE_AnimLeaf*>(p->command->p_Node);
  const char* fault = nullptr;
  u32 badTag = 0;
  const u32 read = EVE_b_AnimReadClip(leaf->p_Clip, leaf->u32_ClipSize, skeleton, &p->clip, &fault, &badTag);
  // A wrong tag is reported once for the leaf's evaluation and
  // the clip is decoded anyway; the block checks still refuse what does not
  // fit.
  if (badTag) std::printf("edgeAnim: unexpected animation tag\n");
  if (!read) {
    CFG_Report("[EVE]ERR0010: Compressed clip refused, pose kept: %s\n", fault);
    return;
  }
  p->c = EVE_u32_AnimFindChunk(&p->clip, leaf->f32_Time);
  // A clip that will not be decoded needs no chunk, so its chunk table is not consulted.
  if (p->clip.u32_FrameEntries >= 2 && !p->clip.b_NotDecoded) {
    p->chunk = EVE_pu8_AnimCheckChunk(&p->clip, p->c, &fault);
    if (p->chunk == nullptr) {
      CFG_Report("[EVE]ERR0010: Compressed clip refused, pose kept: %s\n", fault);
      return;
    }
  }
  p->ok = 1;
}

// 0 when the leaf's clip is refused (the pose keeps the base pose).
u32 EvaluateLeaf(EVE_AnimContext* ctx, const Prepared& p, const EVE_AnimSkeleton* skeleton) {
  EVE_AnimPose pose;
  EVE_AnimGetPose(ctx, &pose, 0);
  const u32 J = ctx->u32_JointCount, U = ctx->u32_UserCount;
  // The pose is reset before ok is looked at, so a refused clip still leaves a usable pose.
  // Clearing the header drops weight flags left by an earlier use of the slot.
  if (skeleton->pu8_BasePose != nullptr) std::memcpy(pose.pst_Joints, skeleton->pu8_BasePose, static_cast<size_t>(J) * 48);
  std::memset(pose.pf32_User, 0, static_cast<size_t>(U) * 4);
  *pose.pu32_Header = 0;
  if (!p.ok) return 0;
  if (p.clip.b_Weighted) {
    // The clip's own weights are not read; the pose weighs fully until they
    // are.
    *pose.pu32_Header = EVE_kAnimPoseJointWeights | EVE_kAnimPoseUserWeights;
    std::memset(pose.pu8_JointWeights, 255, J);
    std::memset(pose.pu8_UserWeights, 255, U);
  }
  const auto* leaf = static_cast<const EVE_AnimLeaf*>(p.command->p_Node);
  // Finds the position inside the chunk. At time 0.75 and rate 30 the frame is 22.5; a chunk
  // starting at 20 with n 9 gives r 2.5, hence k 2 and fr 0.5. The time is read again here, so it
  // must not change between preparing and executing, or it would no longer match the chosen chunk.
  const f32 scaled = leaf->f32_Time * p.clip.f32_SampleRate;
  const u32 n = FrameCount(&p.clip, p.c);
  f32 r = (scaled > 0.0f ? scaled : 0.0f) - static_cast<f32>(FirstFrame(&p.clip, p.c));
  if (r < 0.0f) r = 0.0f;
  u32 k;
  f32 fr;
  // Past the chunk's end, or with a NaN, k = n and fr = 1 select the end values. Keeping k at most
  // n also keeps the decoder's mask shifts valid.
  if (!(r < static_cast<f32>(n + 1))) {
    k = n;
    fr = 1.0f;
  } else {
    k = static_cast<u32>(r);
    fr = r - static_cast<f32>(k);
    if (k > n) {
      k = n;
      fr = 1.0f;
    }
  }
  // Decoding can fail after the constants and some channels are written, so joints, user values
  // and header are all reset to avoid a half-decoded pose.
  if (!EVE_AnimEvaluateClip(&pose, &p.clip, p.chunk, n, k, fr)) {
    CFG_Report("[EVE]ERR0010: Compressed clip refused, pose kept: %s\n",
               "clip: chunk key section smaller than its key bits call for");
    if (skeleton->pu8_BasePose != nullptr)
      std::memcpy(pose.pst_Joints, skeleton->pu8_BasePose, static_cast<size_t>(J) * 48);
    std::memset(pose.pf32_User, 0, static_cast<size_t>(U) * 4);
    *pose.pu32_Header = 0;
    return 0;
  }
  return 1;
}

}  // namespace

u32 EVE_AnimProcessTree(EVE_AnimContext* ctx, u16 root, const EVE_AnimBranch* branches, u32 branchCount,
                        const EVE_AnimLeaf* leaves, u32 leafCount, const EVE_AnimSkeleton* skeleton,
                        const EVE_AnimMirrorEntry* mirror, u32 mirrorCount, EVE_AnimStageCallback stage,
                        EVE_AnimCommandCallback command) {
  // Nothing can be evaluated here, so every leaf is reported as refused.
  if (skeleton == nullptr || ctx->u32_Capacity == 0) return leafCount;
  // The command list lives on the stack; a tree too large for it is cut
  // short like a full list.
  constexpr u32 kMaxCommands = 512;
  EVE_AnimCommand list[kMaxCommands];
  // A node emits at most itself and a mirror command, and the end mark needs a place too: 3
  // branches and 4 leaves ask for 16 entries.
  const u64 wanted = (static_cast<u64>(branchCount) + leafCount) * 2 + 2;
  EVE_AnimFlattenTree(list, static_cast<u32>(std::min<u64>(wanted, kMaxCommands)), root, branches, branchCount,
                      leaves, leafCount);

  return EVE_AnimRunCommands(ctx, list, skeleton, mirror, mirrorCount, stage, command);
}

u32 EVE_AnimRunCommands(EVE_AnimContext* ctx, const EVE_AnimCommand* list, const EVE_AnimSkeleton* skeleton,
                        const EVE_AnimMirrorEntry* mirror, u32 mirrorCount, EVE_AnimStageCallback stage,
                        EVE_AnimCommandCallback command) {
  if (skeleton == nullptr || ctx->u32_Capacity == 0) return 0;
  // Mirror entries naming joints outside the pose are not used.
  u32 mirrorUsable = mirror != nullptr ? mirrorCount : 0;
  // Lowering the limit to e ends the loop and drops that entry together with those after it: a bad
  // entry 2 leaves entries 0 and 1 in use.
  for (u32 e = 0; e < mirrorUsable; ++e)
    if (mirror[e].u16_JointA >= ctx->u32_JointCount || mirror[e].u16_JointB >= ctx->u32_JointCount) mirrorUsable = e;
  u32 refused = 0;
  const EVE_AnimCommand* fetched = nullptr;
  // A command moves one stage per round. The stages run from last to first so that each takes what
  // the previous round left: a single command is fetched in round 1, prepared in round 2 and
  // executed in round 3, and round 4 finds the stages empty.
  Prepared prepared, executing;
  u32 next = 0;
  do {
    // Execute stage.
    executing = prepared;
    if (Code(executing.command) != 0) {
      if (stage != nullptr) stage(ctx, 2, executing.command);
      switch (executing.command->u32_Code) {
        case 2:
          // Code 2 makes a new pose and then evaluates like code 1, which overwrites the current
          // top.
          EVE_AnimPushPose(ctx, nullptr);
          [[fallthrough]];
        case 1:
          if (ctx->u32_Depth == 0) break;
          if (!EvaluateLeaf(ctx, executing, skeleton)) ++refused;
          break;
        case 3:
          EVE_AnimBlendPoses(ctx, static_cast<const EVE_AnimBranch*>(executing.command->p_Node), skeleton);
          break;
        case 4:
          if (mirrorUsable != 0 && ctx->u32_Depth != 0) {
            EVE_AnimPose top;
            EVE_AnimGetPose(ctx, &top, 0);
            EVE_AnimMirror(&top, mirror, mirrorUsable);
          }
          break;
        default:
          // Codes the runner does not know are handed to the caller, which may work on the pose
          // stack through ctx.
          if (command != nullptr) command(ctx, executing.command);
          break;
      }
    }
    // Prepare stage.
    prepared = {};
    prepared.command = fetched;
    if (Code(fetched) != 0) {
      if (stage != nullptr) stage(ctx, 1, fetched);
      Prepare(&prepared, skeleton);
    }
    // Fetch stage.
    fetched = &list[next];
    // The position stays on the end mark, so further fetches deliver empty commands while earlier
    // ones finish. A list without an end mark would be read past its end.
    if (list[next].u32_Code != 0) {
      if (stage != nullptr) stage(ctx, 0, fetched);
      ++next;
    }
  } while (Code(executing.command) != 0 || Code(prepared.command) != 0 || Code(fetched) != 0);
  return refused;
}

// ---- Look-ups.

u32 EVE_AnimNameHash(const char* name, size_t length) {
  // Table for the reflected CRC-32 polynomial, built once on the first call.
  static const auto kTable = [] {
    struct T {
      u32 v[256];
    } t{};
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (u32 b = 0; b < 8; ++b) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  u32 crc = 0xFFFFFFFFu;
  if (name == nullptr) return crc;
  // The cast keeps characters above 127 from becoming negative indices. The usual final inversion
  // of CRC-32 is left out, so these hashes are the complement of the standard ones, and stored
  // hashes must follow the same form to match.
  for (size_t i = 0; i < length; ++i) crc = kTable.v[(crc ^ static_cast<u8>(name[i])) & 0xFFu] ^ (crc >> 8);
  return crc;
}

u32 EVE_AnimNameHash(const char* name) { return EVE_AnimNameHash(name, name != nullptr ? std::strlen(name) : 0); }

// Linear search in which the first match wins if a hash occurs twice. -1 means not found or no
// hash table.
i32 EVE_AnimFindJoint(const EVE_AnimSkeleton* skeleton, u32 hash) {
  if (skeleton->pu8_JointHashes == nullptr) return -1;
  for (u32 i = 0; i < skeleton->u32_JointCount; ++i)
    if (RdU32(skeleton->pu8_JointHashes + 4 * i) == hash) return static_cast<i32>(i);
  return -1;
}

// A channel is identified by both hashes at the same index, so channels of the same name on
// different nodes stay apart.
i32 EVE_AnimFindUserChannel(const EVE_AnimSkeleton* skeleton, u32 nodeHash, u32 channelHash) {
  if (skeleton->pu8_UserHashes == nullptr || skeleton->pu8_UserNodeHashes == nullptr) return -1;
  for (u32 i = 0; i < skeleton->u32_UserCount; ++i)
    if (RdU32(skeleton->pu8_UserNodeHashes + 4 * i) == nodeHash && RdU32(skeleton->pu8_UserHashes + 4 * i) == channelHash)
      return static_cast<i32>(i);
  return -1;
}

i32 EVE_AnimFindJointByName(const EVE_AnimSkeleton* skeleton, const char* name) {
  return EVE_AnimFindJoint(skeleton, EVE_AnimNameHash(name));
}

i32 EVE_AnimFindUserChannelByName(const EVE_AnimSkeleton* skeleton, const char* node, const char* channel) {
  return EVE_AnimFindUserChannel(skeleton, EVE_AnimNameHash(node), EVE_AnimNameHash(channel));
}

// Returns the former state so that a caller can put it back afterwards. The mode belongs to the
// calling thread's SSE control register and replaces denormal results with zero.
u32 EVE_AnimSetFlushToZero(u32 on) {
  const u32 previous = _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON ? 1u : 0u;
  _MM_SET_FLUSH_ZERO_MODE(on != 0 ? _MM_FLUSH_ZERO_ON : _MM_FLUSH_ZERO_OFF);
  return previous;
}
