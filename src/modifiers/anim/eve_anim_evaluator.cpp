// The compressed pose evaluator singleton and its write-back into a
// skeleton's bones; the track player hands it lists with evaluator blocks.

#include <algorithm>
#include <cstring>
#include <new>

#include "base/config/cfg_text.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "modifiers/anim/eve_anim_eval.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Turns a compressed clip and a time into local bone matrices. A list's evaluator block arrives
// through EvaluateListPose; EvaluatePose checks the model's skeleton block, lays a pose stack over
// the shared output buffer, runs a tree of one leaf and copies the resulting joints into the
// bones. Both buffers live as long as the instance and are reused by each evaluation, so a pose
// must be consumed before the next one starts.
EVE_AnimEvaluator* gpo_AnimEvaluator = nullptr;

u8* AllocBuffer(u32 size) { return static_cast<u8*>(::operator new[](size, std::align_val_t{16})); }
// The aligned delete has to match the aligned new in AllocBuffer. The 16-byte alignment matters
// because EVE_AnimContextInit refuses a buffer without it.
void FreeBuffer(u8* p) {
  if (p != nullptr) ::operator delete[](p, std::align_val_t{16});
}

// Writes joint j into the bone's local matrix and marks the bone moved.
void WriteBone(OBJ* bone, const EVE_AnimJoint& joint) {
  MTH_tt_TrMatrix* local = bone->pt_GetMatrixLocal();
  if (local == nullptr) return;
  const MTH_tt_Quaternion q{joint.af32_Rot[0], joint.af32_Rot[1], joint.af32_Rot[2], joint.af32_Rot[3]};
  MTH_QuaternionToMatrix44(&local->t_Rotation, &q);
  local->t_Translation = {joint.af32_Trans[0], joint.af32_Trans[1], joint.af32_Trans[2]};
  MTH_TrMatrixSetScale(local, joint.af32_Scale[0], joint.af32_Scale[1], joint.af32_Scale[2]);
  bone->mu32_Status |= OBJ_kStatusMatrixStale;
  bone->mu32_MatrixState &= ~OBJ_kMatrixLocalBits;
  // Read after the scale is set, so the flags are those of the new local matrix; a scale on the
  // global matrix alone also counts.
  const u32 scaled = (local->u32_Flags & MTH_kTrMatrixHasScale) != 0 ||
                     (bone->mpst_GlobalMatrix != nullptr && (bone->mpst_GlobalMatrix->u32_Flags & MTH_kTrMatrixHasScale) != 0);
  bone->MarkDisplayMatrixChange(scaled);
}

void EvaluateListPose(EVE_tt_ListTracks* list, SKL* skl, f32 time) {
  EVE_AnimEvaluator::po_Get()->EvaluatePose(skl, list->p_Evaluator, list->u32_EvaluatorSize, time);
}

}  // namespace

EVE_AnimEvaluator::EVE_AnimEvaluator() {
  mpst_Cache = new EVE_AnimPoseCache;
  EVE_AnimClearPoseCache(mpst_Cache);
  // With a count of 1 only entry 0 is summed, whatever the mask holds: 0x20000 bytes, already a
  // multiple of 16.
  const u32 workSize = EVE_AnimPoseCacheSize(1, 0xFFFFFFFFu, EVE_kAnimBufferSize);
  mpu8_WorkArea = AllocBuffer(workSize);
  EVE_AnimSetPoseCache(mpst_Cache, 0, mpu8_WorkArea, workSize);
  mpu8_Output = AllocBuffer(EVE_kAnimBufferSize);
}

EVE_AnimEvaluator::~EVE_AnimEvaluator() {
  FreeBuffer(mpu8_WorkArea);
  FreeBuffer(mpu8_Output);
  delete mpst_Cache;
}

EVE_AnimEvaluator* EVE_AnimEvaluator::po_Get() {
  if (gpo_AnimEvaluator == nullptr) gpo_AnimEvaluator = new EVE_AnimEvaluator;
  return gpo_AnimEvaluator;
}

void EVE_AnimEvaluator::Release() {
  if (gpo_AnimEvaluator != nullptr) gpo_AnimEvaluator->Destroy();
}

void EVE_AnimEvaluator::Destroy() {
  // The global is cleared before the delete, so a later po_Get builds a new instance instead of
  // returning a freed one.
  if (this == gpo_AnimEvaluator) gpo_AnimEvaluator = nullptr;
  delete this;
}

void EVE_AnimEvaluator::EvaluatePose(SKL* skl, const void* clip, u32 clipSize, f32 time) {
  SKL_tt_Model* model = skl != nullptr ? skl->mpst_Model : nullptr;
  if (model == nullptr || model->pu8_Evaluator == nullptr) return;
  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  if (!EVE_b_AnimReadSkeleton(model->pu8_Evaluator.get(), model->u32_EvaluatorSize, &skeleton, &fault)) {
    CFG_Report("[EVE]ERR0011: Evaluator skeleton refused, bones left as they are: %s\n", fault);
    return;
  }
  EVE_AnimContext ctx;
  // Cache entry 0 makes the work area the spill space, while the pose stack itself lies in the
  // output buffer.
  if (!EVE_AnimContextInit(&ctx, mpst_Cache, 0, mpu8_Output, EVE_kAnimBufferSize, skeleton.u32_JointCount,
                           skeleton.u32_UserCount, 8192, 0)) {
    CFG_Report("[EVE]ERR0011: Evaluator skeleton refused, bones left as they are: %u joints leave no room for a pose\n",
               skeleton.u32_JointCount);
    return;
  }
  // The leaf carries the clip's word at 0x0C (checked with the clip).
  u16 word = 0;
  // The word takes bytes 0x0C and 0x0D, hence the minimum of 0x0E bytes; a shorter or null clip
  // leaves it 0 and still goes to the tree, which does the refusing.
  if (clip != nullptr && clipSize >= 0x0E) std::memcpy(&word, static_cast<const u8*>(clip) + 0x0C, 2);
  const EVE_AnimLeaf leaf{clip, clipSize, word, 0, time, 0};
  // The root reference 0x8000 names leaf 0. The count of refused leaves is not needed here: a
  // refused clip leaves the base pose, and that is what the bones then receive.
  EVE_AnimProcessTree(&ctx, EVE_kAnimRefLeaf, nullptr, 0, &leaf, 1, &skeleton, nullptr, 0, nullptr, nullptr);
  if (ctx.u32_Depth == 0) return;
  EVE_AnimPose pose;
  EVE_AnimGetPose(&ctx, &pose, 0);
  const u32 count = std::min<u32>(skeleton.u32_JointCount, skl->u32_GetBoneCount());
  // Starts at 1, so joint 0 is never written to a bone; the smaller of the two counts keeps both
  // the pose and the bone list in range.
  for (u32 i = 1; i < count; ++i) {
    // With LOD active, a bone whose LOD is above the play level keeps its matrix: LOD 2 is skipped
    // at level 1. A rank beyond ast_Bones has no LOD to test and is written.
    if (SKL::mb_ActivateLOD != 0 && i < model->ast_Bones.size() && model->ast_Bones[i].u16_LOD > skl->mu32_PlayLevel)
      continue;
    OBJ* bone = skl->po_GetBoneObjByRank(i);
    if (bone != nullptr) WriteBone(bone, pose.pst_Joints[i]);
  }
  skl->HasBeenPlayedAll();
}

void EVE_AnimInstallEvaluator() { EVE::mpfn_EvaluatePose = EvaluateListPose; }
