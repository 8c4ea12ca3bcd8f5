// libFuzzer target: a compressed animation clip, evaluated for a small
// evaluator skeleton at a few times (before the start, inside, past the
// end); the same bytes are also read as an evaluator skeleton.

#include <cstring>
#include <new>
#include <vector>

#include "anim/anim_clip_writer.h"
#include "modifiers/anim/eve_anim_eval.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> skeletonBytes = [] {
    std::vector<animclip::SkeletonJoint> joints(3);
    joints[0].name = "root";
    joints[1].name = "spine";
    joints[2].name = "head";
    return animclip::WriteSkeleton(joints, {{"face", "smile", 1}, {"face", "blink", 2}});
  }();
  static u8* output = static_cast<u8*>(::operator new[](EVE_kAnimBufferSize, std::align_val_t{16}));
  const u32 length = size > 0x100000 ? 0x100000 : static_cast<u32>(size);
  // The input in its own 16-byte aligned block, as the loaders keep it.
  std::vector<uint8_t> copy(length + 16);
  u8* clip = copy.data() + (16 - reinterpret_cast<uintptr_t>(copy.data()) % 16) % 16;
  if (length != 0) std::memcpy(clip, data, length);

  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  EVE_b_AnimReadSkeleton(clip, length, &skeleton, &fault);
  if (!EVE_b_AnimReadSkeleton(skeletonBytes.data(), static_cast<u32>(skeletonBytes.size()), &skeleton, &fault))
    return 0;
  for (const f32 time : {-1.0f, 0.0f, 0.37f, 2.5f, 1e6f}) {
    EVE_AnimContext ctx;
    if (!EVE_AnimContextInit(&ctx, nullptr, 6, output, EVE_kAnimBufferSize, skeleton.u32_JointCount,
                             skeleton.u32_UserCount, 8192, 0))
      return 0;
    const EVE_AnimLeaf leaf{clip, length, 0, 0, time, 0};
    EVE_AnimProcessTree(&ctx, EVE_kAnimRefLeaf, nullptr, 0, &leaf, 1, &skeleton, nullptr, 0, nullptr, nullptr);
  }
  return 0;
}
