// The object's matrices: storage of the global, initial and previous-frame
// blocks, the global and local setters with their bookkeeping (matrix-state
// bits, display and ray-cast change lists, stale marks of the descendants,
// dirty-position calls), the initial matrix, restoring and the getters.

#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"

namespace {

// Tolerance handed to the orthonormalising of an initial matrix in SetLocalMatrixInit.
constexpr f32 kInitOrthonormalEpsilon = 0.00001f;

MTH_tt_TrMatrix Identity() {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  return m;
}

// The dirty-position call of the global setters.
void DirtyPosCall(OBJ* o) {
  // Two conditions gate the call: the able bit, which RecomputeAbleFlags mirrors from the
  // modifiers, and a clear dirty bit. While the dirty bit stays set, further setter calls do not
  // reach DirtyPos.
  if ((o->mu32_Control & OBJ_kControlDirtyPosAble) != 0 && (o->mu32_Status & OBJ_kStatusDirty) == 0) o->DirtyPos();
}

// Step 1 of a global setter. A whole-matrix write only needs the father up
// to date (the global matrix is about to be overwritten); a component write
// brings the object itself up to date. Either way the stale mark goes.
void BeginGlobalWrite(OBJ* o, u32 propagate, bool whole) {
  if ((o->mu32_Status & OBJ_kStatusMatrixStale) == 0) return;
  if (propagate != 0) {
    if (!whole)
      o->HieValidate(1, 1);
    else if (OBJ* father = o->po_HieGetEffectiveFather())
      father->HieValidate(1, 1);
  }
  // With propagate 0 nothing was validated, yet the mark is cleared all the same: the global block
  // as it stands counts as current from here on.
  o->mu32_Status &= ~OBJ_kStatusMatrixStale;
}

enum class LocalFromGlobal { kWhole, kTranslation };

// Steps 3 to 6 of a global setter.
void EndGlobalWrite(OBJ* o, u32 scaleChanged, u32 computeLocal, u32 propagate, LocalFromGlobal local) {
  // Only the descendants go stale here. The object's own global matrix was just written and stays
  // valid, unlike in EndLocalWrite. The local matrix is then derived from that global one, in full
  // or for the translation alone.
  o->MarkDisplayMatrixChange(scaleChanged);
  if (propagate != 0) o->HieUnvalidateChildren(1, scaleChanged);
  if (computeLocal != 0) {
    if (local == LocalFromGlobal::kWhole)
      o->HieComputeLocalWithGlobal();
    else
      o->HieComputeLocalTranslationWithGlobal();
  }
  DirtyPosCall(o);
}

// The bookkeeping of a local setter: the object and its descendants stale.
void EndLocalWrite(OBJ* o, u32 scaleChanged) {
  o->MarkDisplayMatrixChange(scaleChanged);
  // The new global matrix is not computed here. It waits for the next HieValidate, so several
  // local writes in a row cost one update, and a caller that needs the global matrix must ask for
  // validation.
  o->mu32_Status |= OBJ_kStatusMatrixStale;
  o->HieUnvalidateChildren(1, scaleChanged);
}

}  // namespace

// ---- Display marks.

void OBJ::MarkDisplayMatrixChange(u32 scaleChanged) {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  // While the change bit is set the object is not listed again, but a scale change must not get
  // lost. A move followed by a scaling lists the object with scaleChanged 0, and the second call
  // then adds the scale bit.
  if ((mu32_Status & OBJ_kStatusMatrixChange) == 0)
    engine->AddToListObjectsMatrixChange(this, scaleChanged);
  else if (scaleChanged != 0)
    mu32_Status |= OBJ_kStatusScaleChanged;
  // The ray-cast list has its own status bit, so an object already in the display list can still
  // join this one. Objects without a ray-cast box never do.
  if (mpst_RayCastBox != nullptr && (mu32_Status & OBJ_kStatusRayCastMove) == 0)
    engine->AddToListObjectsRaycastMatrixChange(this);
}

void OBJ::MarkDisplayMatrixChangeNoScale() { MarkDisplayMatrixChange(0); }

// ---- Global matrix.

void OBJ::SetMatrix(const MTH_tt_TrMatrix* matrix, u32 computeLocal, u32 propagate) {
  BeginGlobalWrite(this, propagate, true);
  // The incoming matrix is not known to be identity or the restored one, so the global bits go. A
  // caller that knows better sets them again afterwards, as RestoreMatrixFromInit does.
  mu32_MatrixState &= ~OBJ_kMatrixGlobalBits;
  MTH_TrMatrixCopy(mpst_GlobalMatrix, matrix);
  EndGlobalWrite(this, 0, computeLocal, propagate, LocalFromGlobal::kWhole);
}

void OBJ::SetMatrixTranslation(const MTH_tt_Vector3* vector, u32 computeLocal, u32 propagate) {
  // The rotation and scale already in the global block survive this write, so the object itself
  // has to be brought up to date first, not just its father.
  BeginGlobalWrite(this, propagate, false);
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredGlobalTranslation | OBJ_kMatrixGlobalIdentityTranslation);
  mpst_GlobalMatrix->t_Translation = *vector;
  EndGlobalWrite(this, 0, computeLocal, propagate, LocalFromGlobal::kTranslation);
}

void OBJ::SetMatrixRotation(const MTH_tt_Matrix44* rotation, u32 computeLocal, u32 propagate) {
  BeginGlobalWrite(this, propagate, false);
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredGlobalRotation | OBJ_kMatrixGlobalIdentityRotation);
  MTH_TrMatrixSetRotation(mpst_GlobalMatrix, rotation);
  // A new rotation needs the whole local matrix derived again. The translation shortcut of
  // SetMatrixTranslation would leave the local rotation at its old value.
  EndGlobalWrite(this, 0, computeLocal, propagate, LocalFromGlobal::kWhole);
}

void OBJ::SetMatrixScale(const MTH_tt_Matrix44* scale, u32 computeLocal, u32 propagate) {
  BeginGlobalWrite(this, propagate, false);
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredGlobalScale | OBJ_kMatrixGlobalIdentityScale);
  MTH_TrMatrixSetScale(mpst_GlobalMatrix, scale);
  EndGlobalWrite(this, 1, computeLocal, propagate, LocalFromGlobal::kWhole);
}

void OBJ::SetMatrixIdentity(u32 computeLocal, u32 propagate) {
  BeginGlobalWrite(this, propagate, true);
  // The shortcut needs the full identity mask. If only the translation bit is set, the comparison
  // fails and the matrix is written.
  if ((mu32_MatrixState & OBJ_kMatrixGlobalIdentity) == OBJ_kMatrixGlobalIdentity) return;
  mu32_MatrixState = (mu32_MatrixState & ~OBJ_kMatrixRestoredGlobal) | OBJ_kMatrixGlobalIdentity;
  MTH_TrMatrixSetIdentity(mpst_GlobalMatrix);
  EndGlobalWrite(this, 0, computeLocal, propagate, LocalFromGlobal::kWhole);
}

void OBJ::SetMatrixTranslationNull(u32 computeLocal, u32 propagate) {
  BeginGlobalWrite(this, propagate, false);
  // Tested after BeginGlobalWrite, because validating the object may change what the global matrix
  // holds and with it this bit.
  if ((mu32_MatrixState & OBJ_kMatrixGlobalIdentityTranslation) != 0) return;
  mu32_MatrixState = (mu32_MatrixState & ~OBJ_kMatrixRestoredGlobalTranslation) | OBJ_kMatrixGlobalIdentityTranslation;
  mpst_GlobalMatrix->t_Translation = {0.0f, 0.0f, 0.0f};
  EndGlobalWrite(this, 0, computeLocal, propagate, LocalFromGlobal::kTranslation);
}

void OBJ::SetMatrixSpecial(const MTH_tt_TrMatrix* matrix) {
  // Copied first because the pointer may lead into a matrix that the validations below rewrite,
  // for instance this object's own global block.
  const MTH_tt_TrMatrix m = *matrix;
  HieValidate(1, 1);
  // The children stay where they are seen now.
  for (u32 i = 0; i < u32_GetChildCount(); ++i) po_GetChildAt(i)->HieValidate(1, 1);
  *mpst_GlobalMatrix = m;
  mu32_MatrixState &= ~OBJ_kMatrixGlobalBits;
  // The children's global matrices are kept and their local ones derived again from the father's
  // new place. With plain translations, an object at x=1 with a child at x=3 moves to x=5: the
  // child's local x goes from 2 to -2 and the child stays at 3. Direct children are enough, since
  // deeper objects are relative to fathers that did not move.
  for (u32 i = 0; i < u32_GetChildCount(); ++i) po_GetChildAt(i)->HieComputeLocalWithGlobal();
  MarkDisplayMatrixChange(0);
  HieComputeLocalWithGlobal();
  DirtyPosCall(this);
}

// ---- Local matrix.

void OBJ::SetLocalMatrix(const MTH_tt_TrMatrix* matrix) {
  // An object without a hierarchy block has no local matrix, so the local setters return without
  // touching anything.
  if (mpst_Hierarchy == nullptr) return;
  mu32_MatrixState &= ~OBJ_kMatrixLocalBits;
  MTH_TrMatrixCopy(mpst_Hierarchy->pst_LocalMatrix, matrix);
  EndLocalWrite(this, 0);
  DirtyPosCall(this);
}

void OBJ::SetLocalMatrixTranslation(const MTH_tt_Vector3* vector) {
  if (mpst_Hierarchy == nullptr) return;
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredTranslation | OBJ_kMatrixLocalIdentityTranslation);
  mpst_Hierarchy->pst_LocalMatrix->t_Translation = *vector;
  // No dirty-position call here, unlike SetLocalMatrix. ReinitTranslation makes that call itself
  // once this setter returns.
  EndLocalWrite(this, 0);
}

void OBJ::SetLocalMatrixRotation(const MTH_tt_Matrix44* rotation) {
  if (mpst_Hierarchy == nullptr) return;
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredRotation | OBJ_kMatrixLocalIdentityRotation);
  MTH_TrMatrixSetRotation(mpst_Hierarchy->pst_LocalMatrix, rotation);
  EndLocalWrite(this, 0);
}

void OBJ::SetLocalMatrixScale(const MTH_tt_Matrix44* scale) {
  if (mpst_Hierarchy == nullptr) return;
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredScale | OBJ_kMatrixLocalIdentityScale);
  MTH_TrMatrixSetScale(mpst_Hierarchy->pst_LocalMatrix, scale);
  EndLocalWrite(this, 1);
}

void OBJ::SetLocalMatrixScaleIdentity() {
  if (mpst_Hierarchy == nullptr || (mu32_MatrixState & OBJ_kMatrixLocalIdentityScale) != 0) return;
  mu32_MatrixState = (mu32_MatrixState & ~OBJ_kMatrixRestoredScale) | OBJ_kMatrixLocalIdentityScale;
  MTH_tt_TrMatrix* local = mpst_Hierarchy->pst_LocalMatrix;
  // With an identity scale the scaled block equals the plain rotation, so a copy and the cleared
  // flag remove the scale without a matrix product.
  local->t_Scaled = local->t_Rotation;
  local->u32_Flags &= ~MTH_kTrMatrixHasScale;
  EndLocalWrite(this, 1);
}

// ---- Initial and previous matrices.

void OBJ::SetLocalMatrixInit(const MTH_tt_TrMatrix* matrix) {
  // When the object has no initial block this is the global matrix itself, and the write lands
  // there. AllocMatrixOld checks the control bit before calling for that reason.
  MTH_tt_TrMatrix* init = pt_GetMatrixInit();
  MTH_TrMatrixCopy(init, matrix);
  MTH_TrMatrixOrthonormalizeWithEpsilon(init, kInitOrthonormalEpsilon);
  mu32_MatrixState &= ~OBJ_kMatrixInitBits;
}

void OBJ::SetMatrixInit(const MTH_tt_TrMatrix* matrix) {
  OBJ* initialFather = po_HieGetFatherInit();
  if (initialFather == nullptr) {
    SetLocalMatrixInit(matrix);
    return;
  }
  initialFather->HieValidate(1, 1);
  // The initial matrix is stored relative to the initial father, so the father's global matrix is
  // divided out, child on the left and father on the right. Without rotation, a father at x=10 and
  // a wanted x=12 store x=2.
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(initialFather->mpst_GlobalMatrix);
  MTH_tt_TrMatrix relative;
  MTH_TrMatrixMul(&relative, matrix, &inverse);
  SetLocalMatrixInit(&relative);
}

void OBJ::SetMatrixInitTranslation(const MTH_tt_Vector3* vector) {
  MTH_tt_TrMatrix* init = pt_GetMatrixInit();
  if (OBJ* initialFather = po_HieGetFatherInit()) {
    initialFather->HieValidate(1, 1);
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(initialFather->mpst_GlobalMatrix);
    // The copy keeps the input intact if the vector is the very translation that the transform
    // writes.
    const MTH_tt_Vector3 world = *vector;
    MTH_TrMatrixVertex3Transform(&init->t_Translation, &inverse, &world);
  } else {
    init->t_Translation = *vector;
  }
  // Just the translation counts as not restored now. Rotation and scale keep their bits, so
  // ReinitRotation and ReinitScale may still skip their write.
  mu32_MatrixState &= ~(OBJ_kMatrixRestoredTranslation | OBJ_kMatrixRestoredGlobalTranslation);
}

void OBJ::SetMatrixOld(const MTH_tt_TrMatrix* matrix) {
  MTH_tt_TrMatrix* old = pt_GetMatrixOld();
  // Without a previous-frame block the target is the global matrix, so a caller passing that same
  // matrix would copy it onto itself.
  if (old != matrix) *old = *matrix;
}

void OBJ::RestoreMatrixFromInit() {
  // Each restored part has its own bit, and the return needs the full mask: one part moved since
  // the last restore is enough to write the whole matrix again.
  if ((mu32_MatrixState & OBJ_kMatrixRestored) == OBJ_kMatrixRestored) return;
  MarkDisplayMatrixChange(0);
  // Taken by value because without an initial block the pointer is the global matrix, which
  // SetMatrix is about to overwrite.
  const MTH_tt_TrMatrix init = *pt_GetMatrixInit();
  if (po_HieGetFatherInit() != nullptr) {
    SetLocalMatrix(&init);
  } else {
    SetMatrix(&init, 0, 1);
    // Set after SetMatrix, which clears the global bits on its way.
    mu32_MatrixState |= OBJ_kMatrixRestoredGlobal;
  }
  if ((mu32_Control & OBJ_kControlOldPos) != 0) *pt_GetMatrixOld() = *mpst_GlobalMatrix;
  mu32_MatrixState |= OBJ_kMatrixRestored;
}

void OBJ::ReinitTranslation() {
  if ((mu32_MatrixState & OBJ_kMatrixRestoredTranslation) == 0) {
    const MTH_tt_Vector3 translation = pt_GetMatrixInit()->t_Translation;
    // A father makes the initial translation a local one. Without a father it is written as the
    // global one and the local matrix is derived from it.
    if (po_HieGetFather() != nullptr) {
      SetLocalMatrixTranslation(&translation);
    } else {
      SetMatrixTranslation(&translation, 1, 1);
      mu32_MatrixState |= OBJ_kMatrixRestoredGlobalTranslation;
    }
  }
  mu32_MatrixState |= OBJ_kMatrixRestoredTranslation;
  // Made even when the translation was already restored and nothing was written.
  DirtyPosCall(this);
}

void OBJ::ReinitRotation() {
  if ((mu32_MatrixState & OBJ_kMatrixRestoredRotation) == 0) {
    const MTH_tt_Matrix44 rotation = pt_GetMatrixInit()->t_Rotation;
    if (po_HieGetFather() != nullptr) {
      SetLocalMatrixRotation(&rotation);
    } else {
      SetMatrixRotation(&rotation, 1, 1);
      // The setter has just cleared this bit, so the order matters: set earlier, it would be lost.
      mu32_MatrixState |= OBJ_kMatrixRestoredGlobalRotation;
    }
  }
  mu32_MatrixState |= OBJ_kMatrixRestoredRotation;
  DirtyPosCall(this);
}

void OBJ::ReinitScale() {
  if ((mu32_MatrixState & OBJ_kMatrixRestoredScale) == 0) {
    MTH_tt_Matrix44 scale;
    // The scale is extracted on its own because the scale setters take a pure scale matrix, not
    // the combined rotation and scale.
    pt_GetMatrixInit()->getScale(scale);
    if (po_HieGetFather() != nullptr) {
      SetLocalMatrixScale(&scale);
    } else {
      SetMatrixScale(&scale, 1, 1);
      mu32_MatrixState |= OBJ_kMatrixRestoredGlobalScale;
    }
  }
  mu32_MatrixState |= OBJ_kMatrixRestoredScale;
  DirtyPosCall(this);
}

// ---- Storage.

void OBJ::AllocMatrix(const MTH_tt_TrMatrix* matrix) {
  // The source may lie in the block freed below, so it is copied before the free.
  const MTH_tt_TrMatrix fill = matrix != nullptr ? *matrix : Identity();
  mu32_MatrixState = 0;
  MEM_gpo_Main->Free(mpst_GlobalMatrix);
  // One allocation holds the blocks in a fixed order: global, then initial if its control bit is
  // set, then previous-frame if its bit is set. With both bits that makes 3 matrices.
  // pt_GetMatrixInit and pt_GetMatrixOld compute their offsets from the same bits, so these must
  // not change without a new allocation.
  const u32 blocks = 1 + ((mu32_Control & OBJ_kControlInitMatrix) != 0 ? 1 : 0) +
                     ((mu32_Control & OBJ_kControlOldPos) != 0 ? 1 : 0);
  mpst_GlobalMatrix = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(blocks * sizeof(MTH_tt_TrMatrix)));
  // On failure the pointer stays null and the matrix state 0. The block getters then return null.
  if (mpst_GlobalMatrix == nullptr) return;
  for (u32 i = 0; i < blocks; ++i) mpst_GlobalMatrix[i] = fill;
}

void OBJ::AllocMatrixInit(u32 on) {
  const MTH_tt_TrMatrix global = mpst_GlobalMatrix != nullptr ? *mpst_GlobalMatrix : Identity();
  // Both matrices are saved before the control bit changes, since that bit decides the offset: the
  // previous-frame block sits at index 1 without an initial block and at index 2 with one.
  const MTH_tt_TrMatrix old = mpst_GlobalMatrix != nullptr ? *pt_GetMatrixOld() : global;
  if (on != 0)
    mu32_Control |= OBJ_kControlInitMatrix;
  else
    mu32_Control &= ~OBJ_kControlInitMatrix;
  AllocMatrix(&global);
  if (mpst_GlobalMatrix != nullptr && (mu32_Control & OBJ_kControlOldPos) != 0) *pt_GetMatrixOld() = old;
  // The storage has moved, so pointers taken from the getters earlier no longer hold. The
  // modifiers are told here.
  AfterMatrixReAlloc();
}

void OBJ::AllocMatrixOld(u32 on) {
  const MTH_tt_TrMatrix global = mpst_GlobalMatrix != nullptr ? *mpst_GlobalMatrix : Identity();
  const MTH_tt_TrMatrix init = mpst_GlobalMatrix != nullptr ? *pt_GetMatrixInit() : global;
  if (on != 0)
    mu32_Control |= OBJ_kControlOldPos;
  else
    mu32_Control &= ~OBJ_kControlOldPos;
  AllocMatrix(&global);
  if (mpst_GlobalMatrix == nullptr) return;
  // AllocMatrix cleared the state bits and filled the blocks by plain copies. Going through the
  // setter derives the local matrix again and marks the display lists and the descendants.
  SetMatrix(&global, 1, 1);
  // The initial block comes back as it was (relative to an initial father
  // when the object has one); without an initial block it was the global
  // matrix, already restored.
  if ((mu32_Control & OBJ_kControlInitMatrix) != 0) SetLocalMatrixInit(&init);
  if (ViD* engine = ViD_gpo_Engine) {
    // The engine's list is searched first so that repeated calls with the same value neither add
    // the object twice nor remove it when absent.
    const u32 index = engine->u32_SearchOldPosAbleObject(this);
    if (on == 0 && index != kTOO_BadIndex)
      engine->ResetOldPosAble(this, index);
    else if (on != 0 && index == kTOO_BadIndex)
      engine->SetOldPosAble(this);
  }
  AfterMatrixReAlloc();
}

// ---- Getters.

MTH_tt_TrMatrix* OBJ::pt_GetMatrix(u32, u32 validate) {
  if (validate != 0) HieValidate(1, 1);
  // The pointer leads into the object's own storage. Writing through it skips the state bits,
  // change lists and stale marks that the setters keep.
  return mpst_GlobalMatrix;
}

MTH_tt_Vector3* OBJ::pt_GetTranslation(u32 validate) { return &pt_GetMatrix(0, validate)->t_Translation; }

MTH_tt_Matrix44* OBJ::pt_GetRotation(u32 validate) { return &pt_GetMatrix(0, validate)->t_Rotation; }

MTH_tt_Matrix44* OBJ::pt_GetScale(MTH_tt_Matrix44* out, u32 validate) {
  MTH_TrMatrixGetScale(out, pt_GetMatrix(0, validate));
  return out;
}

MTH_tt_TrMatrix* OBJ::pt_GetMatrixInit() const {
  // Without its own block the initial matrix falls back to the global one, so callers need no
  // special case but must expect both pointers to be equal.
  if (mpst_GlobalMatrix == nullptr || (mu32_Control & OBJ_kControlInitMatrix) == 0) return mpst_GlobalMatrix;
  return mpst_GlobalMatrix + 1;
}

MTH_tt_TrMatrix* OBJ::pt_GetMatrixOld() const {
  if (mpst_GlobalMatrix == nullptr || (mu32_Control & OBJ_kControlOldPos) == 0) return mpst_GlobalMatrix;
  return mpst_GlobalMatrix + ((mu32_Control & OBJ_kControlInitMatrix) != 0 ? 2 : 1);
}

MTH_tt_TrMatrix* OBJ::pt_GetGlobalMatrixInit(MTH_tt_TrMatrix* scratch) const {
  if ((mu32_Control & OBJ_kControlInitMatrix) == 0) return mpst_GlobalMatrix;
  const OBJ* initialFather = po_HieGetFatherInit();
  if (initialFather == nullptr) return pt_GetMatrixInit();
  // The recursion uses the same scratch at each level, so the father's result is copied before
  // scratch is overwritten. With plain translations, initial values of 1, 2 and 3 down a chain
  // give 1, then 3, then 6.
  const MTH_tt_TrMatrix above = *initialFather->pt_GetGlobalMatrixInit(scratch);
  MTH_TrMatrixMul(scratch, pt_GetMatrixInit(), &above);
  return scratch;
}
