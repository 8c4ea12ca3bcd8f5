// The compressed pose evaluator: a blend tree over a stack of poses whose
// leaves decode compressed clips (EVE_AnimClip blocks of track lists) for an
// evaluator skeleton (EVE_AnimSkeleton blocks of skeleton models), and the
// write-back of the resulting pose into a skeleton's bones
// (EVE_AnimEvaluator, declared with the track player).
//
// Stored blocks are little-endian; an offset inside them is relative to the
// field that holds it, 0 meaning absent. Every block is checked against its
// size before use: a block that does not fit is refused with a report naming
// the block, the field and the fault, and the pose keeps the base pose.
//
// All of this runs on the main thread; the evaluator's two work buffers are
// shared without locks.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

inline constexpr u32 EVE_kAnimClipTag = 0x45413033u;
// Size of each of the evaluator's two buffers (spill area, output buffer).
inline constexpr u32 EVE_kAnimBufferSize = 0x20000u;
inline constexpr u32 EVE_kAnimCacheEntries = 6;
// Most frames between a chunk's start and end values (the key bits of a
// channel are searched as one 128-bit mask).
inline constexpr u32 EVE_kAnimMaxChunkFrames = 128;

// One joint of a pose: rotation x, y, z, w; translation x, y, z, w; scale x,
// y, z, w.
struct EVE_AnimJoint {
  f32 af32_Rot[4];
  f32 af32_Trans[4];
  f32 af32_Scale[4];
};
static_assert(sizeof(EVE_AnimJoint) == 48);

// The spill-cache table: entry 0 is the evaluator's work area.
struct EVE_AnimCacheEntry {
  u32 u32_Size;
  void* p_Data;
};
struct alignas(16) EVE_AnimPoseCache {
  EVE_AnimCacheEntry ast_Entries[EVE_kAnimCacheEntries];
};
void EVE_AnimClearPoseCache(EVE_AnimPoseCache* cache);
void EVE_AnimSetPoseCache(EVE_AnimPoseCache* cache, u32 index, void* data, u32 size);
// Total bytes of the entries of mask (bit i: entry i, of the first count
// entries) at entrySize bytes each, rounded up to 16.
u32 EVE_AnimPoseCacheSize(u32 count, u32 mask, u32 entrySize);

// An evaluator skeleton, checked (EVE_b_AnimReadSkeleton): counts and the
// addresses of its tables inside the block.
struct EVE_AnimSkeleton {
  const u8* pu8_Data = nullptr;
  u32 u32_Size = 0;
  u32 u32_JointCount = 0;
  u32 u32_UserCount = 0;
  const u8* pu8_BasePose = nullptr;     // J joints of 48 bytes
  const u8* pu8_JointHashes = nullptr;  // J u32, or null
  const u8* pu8_UserHashes = nullptr;   // U u32, or null
  const u8* pu8_UserNodeHashes = nullptr;
  const u8* pu8_UserFlags = nullptr;  // U bytes, or null (all 0)
};
// Checks an evaluator skeleton block and fills out; 0 with fault set (a
// static text naming the field and the fault) when it does not fit.
u32 EVE_b_AnimReadSkeleton(const void* data, u32 size, EVE_AnimSkeleton* out, const char** fault);

// A compressed clip, checked against its block and a skeleton
// (EVE_b_AnimReadClip): header values and table addresses.
struct EVE_AnimClip {
  const u8* pu8_Data = nullptr;
  u32 u32_Size = 0;
  f32 f32_SampleRate = 0;
  u16 u16_Word = 0;
  u32 u32_FrameEntries = 0;  // F
  u32 au32_Const[4] = {};    // constant rotations, translations, scales, user channels
  u32 au32_Anim[4] = {};     // animated rotations, translations, scales, user channels
  u32 b_Weighted = 0;        // the clip carries joint weights (a partial animation)
  u32 b_NotDecoded = 0;      // the field at 0x4C: the pose keeps the base pose
  const u8* pu8_ChunkTable = nullptr;
  const u8* pu8_FrameTable = nullptr;
  const u8* apu8_ConstValues[4] = {};
  const u8* apu8_Indices[8] = {};  // Cr, Ct, Cs, Cu, Ar, At, As, Au
};
// Checks a clip's header, its tables and their indices (below the
// skeleton's joint and user-channel counts); chunks are checked when used
// (EVE_b_AnimCheckChunk). A wrong tag is not a fault (the clip is
// reported and decoded anyway): *badTag is set to 1 and every other check
// still runs.
u32 EVE_b_AnimReadClip(const void* data, u32 size, const EVE_AnimSkeleton* skeleton, EVE_AnimClip* out,
                       const char** fault, u32* badTag);
// The chunk of frame-table entry c, checked: its sections fit the clip and
// hold its start and end values (the keys are checked while decoding). Null
// with fault set otherwise.
const u8* EVE_pu8_AnimCheckChunk(const EVE_AnimClip* clip, u32 c, const char** fault);
// The frame-table entry (chunk) of a time: the halving search over the
// entries 0 .. F - 2.
u32 EVE_u32_AnimFindChunk(const EVE_AnimClip* clip, f32 time);

// One slot of the pose stack, split into its parts.
struct EVE_AnimPose {
  EVE_AnimJoint* pst_Joints;
  f32* pf32_User;
  u32* pu32_Header;  // bit 0: joint weights meaningful; bit 1: user-channel weights meaningful
  u8* pu8_JointWeights;
  u8* pu8_UserWeights;
};
inline constexpr u32 EVE_kAnimPoseJointWeights = 0x1;
inline constexpr u32 EVE_kAnimPoseUserWeights = 0x2;

// The layout of one evaluation over an output buffer.
struct EVE_AnimContext {
  u32 u32_CacheEntry;  // above 5: no spill cache
  u8* apu8_Staging[3];
  u32 u32_StagingSize;
  u32 u32_ExtraSize;
  u8* pu8_StackBase;
  u32 u32_Capacity;  // N poses
  u8* pu8_Spill;
  u32 u32_SpillCapacity;
  u32 u32_PoseSize;  // E
  u32 u32_JointBlockSize;
  u32 u32_UserBlockSize;
  u32 u32_JointWeightBytes;
  u32 u32_HeaderSize;
  u32 u32_Depth;
  u32 u32_Top;
  // Not part of the laid-out record: the counts the parts follow.
  u32 u32_JointCount;
  u32 u32_UserCount;
};
// Lays a context out; 0 when the buffer holds no pose (capacity 0) or is not
// 16-byte aligned.
u32 EVE_AnimContextInit(EVE_AnimContext* ctx, const EVE_AnimPoseCache* cache, u32 cacheEntry, void* buffer,
                        u32 bufferSize, u32 jointCount, u32 userCount, u32 stagingSize, u32 extraSize);
void EVE_AnimPushPose(EVE_AnimContext* ctx, EVE_AnimPose* out);
void EVE_AnimPopPose(EVE_AnimContext* ctx, EVE_AnimPose* out);
void EVE_AnimGetPose(const EVE_AnimContext* ctx, EVE_AnimPose* out, u32 depth);

// Blend-tree records. A reference is a u16: bit 14 names branch
// (value & 0x3FFF), bit 15 names leaf (value & 0x7FFF).
inline constexpr u16 EVE_kAnimRefBranch = 0x4000;
inline constexpr u16 EVE_kAnimRefLeaf = 0x8000;
struct EVE_AnimBranch {
  u16 u16_Operation;  // 0 interpolate, 1..6 additive (EVE_AnimBlendMode)
  u16 u16_First;
  u16 u16_Second;
  u8 u8_Flags;  // bit 0: mirror the result
  u8 u8_Pad;
  f32 f32_Alpha;
  u32 u32_Reserved;
};
static_assert(sizeof(EVE_AnimBranch) == 16);
// The leaf holds a native pointer to its clip (it lives only in memory) and
// the clip's size, so that the clip can be checked against its block.
struct EVE_AnimLeaf {
  const void* p_Clip;
  u32 u32_ClipSize;
  u16 u16_Word;
  u16 u16_Flags;  // bit 0: mirror the result
  f32 f32_Time;
  u32 u32_Reserved;
};

// One entry of a flattened tree: 1 evaluate a leaf into the top pose, 2 push
// a pose and evaluate, 3 blend (a branch), 4 mirror, 0 end.
struct EVE_AnimCommand {
  u32 u32_Code;
  const void* p_Node;
};
// Fills list (capacity entries, the last always code 0) in post-order;
// returns the number of commands before the end mark.
u32 EVE_AnimFlattenTree(EVE_AnimCommand* list, u32 capacity, u16 root, const EVE_AnimBranch* branches,
                        u32 branchCount, const EVE_AnimLeaf* leaves, u32 leafCount);

// Mirror-table entry: joint a and joint b swap rotation and translation
// through the seven 4-bit fields of the code.
struct EVE_AnimMirrorEntry {
  u16 u16_JointA;
  u16 u16_JointB;
  u32 u32_Code;
};

// A hook called at each pipeline stage (0 fetch, 1 prepare, 2 execute) of
// each command, and the hook that executes codes above 4.
using EVE_AnimStageCallback = void (*)(EVE_AnimContext* ctx, u32 stage, const EVE_AnimCommand* command);
using EVE_AnimCommandCallback = void (*)(EVE_AnimContext* ctx, const EVE_AnimCommand* command);

// Runs a flattened list (ended by code 0) through the fetch, prepare and
// execute stages; returns the number of leaves refused.
u32 EVE_AnimRunCommands(EVE_AnimContext* ctx, const EVE_AnimCommand* list, const EVE_AnimSkeleton* skeleton,
                        const EVE_AnimMirrorEntry* mirror, u32 mirrorCount, EVE_AnimStageCallback stage,
                        EVE_AnimCommandCallback command);
// Flattens and runs a tree over the context. Returns the number of leaves
// that were refused (bad clip: reported, the pose kept at the base pose).
u32 EVE_AnimProcessTree(EVE_AnimContext* ctx, u16 root, const EVE_AnimBranch* branches, u32 branchCount,
                        const EVE_AnimLeaf* leaves, u32 leafCount, const EVE_AnimSkeleton* skeleton,
                        const EVE_AnimMirrorEntry* mirror, u32 mirrorCount, EVE_AnimStageCallback stage,
                        EVE_AnimCommandCallback command);

// ---- Pieces of the evaluation, exposed for their own checks.

// Decodes a 6-byte packed quaternion into x, y, z, w.
void EVE_AnimDecodeQuat(const u8* packed, f32 out[4]);
// The top n bits of a 128-bit mask (hi: bits 127..64).
void EVE_AnimTopBitsMask(u32 n, u64* hi, u64* lo);
// Shortest-path interpolation in single precision with approximated acos
// and sin; a plain (unnormalised) blend when |dot| > 0.99.
void EVE_AnimFastSlerp(const f32 a[4], const f32 b[4], f32 t, f32 out[4]);
// For i < count: decodes the packed rotations prev[i] and next[i] and
// blends them at t[i] into out[i] (EVE_AnimDecodeQuat twice, then
// EVE_AnimFastSlerp), four at a time with their operations lane by lane:
// the same bits as one at a time.
void EVE_AnimBlendPackedQuats(const u8* const* prev, const u8* const* next, const f32* t, f32* const* out, u32 count);
// Shortest-path spherical interpolation; linear weights when dot >= 0.999.
void EVE_AnimSlerp(const f32 a[4], const f32 b[4], f32 t, f32 out[4]);
// Hamilton product a (x) b.
void EVE_AnimQuatMul(const f32 a[4], const f32 b[4], f32 out[4]);
// 0 for operations 1 and 2, 0x10 for 3 and 4, 0x11 for 5 and 6.
u32 EVE_AnimBlendMode(u32 operation);
// Decodes a clip into a pose already holding the base pose: a chunk of the
// clip (checked with EVE_pu8_AnimCheckChunk), at the chunk frame k + fr.
// 0 when a channel's keys run past its key section (the pose is then
// partly written).
u32 EVE_AnimEvaluateClip(EVE_AnimPose* pose, const EVE_AnimClip* clip, const u8* chunk, u32 n, u32 k, f32 fr);
// Blends the two poses on top of the stack into the lower one and pops.
void EVE_AnimBlendPoses(EVE_AnimContext* ctx, const EVE_AnimBranch* branch, const EVE_AnimSkeleton* skeleton);
// The blends of one pair of poses into out, joint by joint and user channel
// by user channel (a pose without its header's weight bit weighs 255
// everywhere); mode as EVE_AnimBlendMode gives it.
void EVE_AnimInterpolateJoints(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out, u32 count, f32 alpha);
void EVE_AnimAddJoints(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out, u32 count, f32 alpha,
                       u32 mode);
void EVE_AnimInterpolateUserChannels(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out, u32 count,
                                     f32 alpha);
void EVE_AnimAddUserChannels(const EVE_AnimPose* a, const EVE_AnimPose* b, EVE_AnimPose* out, u32 count, f32 alpha,
                             u32 mode, const u8* userFlags);
void EVE_AnimMirror(EVE_AnimPose* pose, const EVE_AnimMirrorEntry* table, u32 count);

// Reflected CRC-32 (polynomial 0xEDB88320, register from 0xFFFFFFFF, no
// final complement); null gives 0xFFFFFFFF.
u32 EVE_AnimNameHash(const char* name);
u32 EVE_AnimNameHash(const char* name, size_t length);
i32 EVE_AnimFindJoint(const EVE_AnimSkeleton* skeleton, u32 hash);
i32 EVE_AnimFindUserChannel(const EVE_AnimSkeleton* skeleton, u32 nodeHash, u32 channelHash);
i32 EVE_AnimFindJointByName(const EVE_AnimSkeleton* skeleton, const char* name);
i32 EVE_AnimFindUserChannelByName(const EVE_AnimSkeleton* skeleton, const char* node, const char* channel);

// Sets (1) or clears (0) flush-to-zero in the SIMD control register and
// returns the previous state; the evaluation does not use it.
u32 EVE_AnimSetFlushToZero(u32 on);

// Installs the pose evaluator as the track player's hand-off for lists
// with evaluator blocks (called by the animation library's start-up).
void EVE_AnimInstallEvaluator();
