// The flexible-bone modifier: its bone list, kind blocks, record, value
// accessors, and the blend, follow and aim kinds (the chain, rope and
// spring solvers are flx_solvers.cpp).

#include "modifiers/anim/flx_flexi.h"

#include <cmath>
#include <memory>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_numeric_utils.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "modifiers/anim/animmods_load.h"
#include "modifiers/anim/loo_lookat.h"
#include "world/obj_object.h"

// The kind block that is set decides what the modifier does: Reinit, Step and the value accessors
// test the block pointers, not the kind number. SetKind must therefore run before the block is
// read and before ResizeBones, which sizes the per-bone arrays inside it. Loading goes through the
// kind, its block, the bone count and the bone keys, and AfterLoading then resolves the keys to
// objects. From then on ApplyAlways hands the global frame time to Step. A new instance starts as
// a chain without bones.
Flexi::Flexi() {
  SetType(kEngineType);
  SetKind(Flexi_kKindChain);
}

void Flexi::Destroy(u32 free, u32 keep) {
  // Kept while its owner is only starting to die, or while the data store
  // still holds another reference to it.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // Nothing may touch the object after this. With free 0 its memory stays allocated.
  if (free != 0) delete this;
}

// Every call replaces the blocks, even for the same kind, so settings return to their defaults and
// pointers into the old block go stale. The bones stay, but the new block's per-bone arrays are
// empty until ResizeBones runs.
void Flexi::SetKind(u32 kind) {
  mu32_Kind = kind;
  mpst_Chain.reset(kind == Flexi_kKindChain ? new Flexi_tt_Chain : nullptr);
  mpst_Rope.reset(kind == Flexi_kKindRope ? new Flexi_tt_Rope : nullptr);
  mpst_Blend.reset(kind == Flexi_kKindBlend ? new Flexi_tt_Blend : nullptr);
  mpst_Follow.reset(kind == Flexi_kKindFollow ? new Flexi_tt_Follow : nullptr);
  mpst_Aim.reset(kind == Flexi_kKindAim ? new Flexi_tt_Aim : nullptr);
  mpst_Springs.reset(kind == Flexi_kKindSprings ? new Flexi_tt_Springs : nullptr);
}

void Flexi::ResizeBones(u32 n) {
  // Taken before the resize, because it marks where new entries begin: going from 4 bones to 6
  // resets entries 4 and 5 and keeps 0 to 3.
  const u32 previous = static_cast<u32>(mast_Bones.size());
  mast_Bones.resize(n, Flexi_tt_Bone{});
  if (mpst_Chain != nullptr) mpst_Chain->af32_RestLengths.resize(n, 0.0f);
  if (mpst_Rope != nullptr) {
    mpst_Rope->ast_Corrections.resize(n, MTH_tt_Vector3{0, 0, 0});
    mpst_Rope->ast_Velocities.resize(n, MTH_tt_Vector3{0, 0, 0});
    mpst_Rope->ast_Previous.resize(n, MTH_tt_Vector3{0, 0, 0});
    mpst_Rope->ast_Matrices.resize(n, MTH_tt_TrMatrix{});
  }
  // Blend and spring entries follow the bone count when theirs differs;
  // those from the previous bone count on take the defaults (a spring's
  // flags 0).
  auto follow = [&](auto& entries) {
    // Equal sizes leave the entries alone, which preserves those a record or a duplicate has
    // already supplied for each bone.
    if (entries.size() == n) return;
    entries.resize(n);
    for (u32 i = previous; i < n; ++i) entries[i] = {};
  };
  if (mpst_Blend != nullptr) follow(mpst_Blend->ast_Entries);
  if (mpst_Springs != nullptr) follow(mpst_Springs->ast_Entries);
}

// Blend, follow and aim need no preparation because they work from the current matrices and store
// nothing in their blocks between steps.
void Flexi::Reinit() {
  MDF::Reinit();
  if (mast_Bones.empty()) return;
  if (mpst_Chain != nullptr) ReinitChain();
  if (mpst_Rope != nullptr) ReinitRope();
  if (mpst_Springs != nullptr) ReinitSprings();
}

void Flexi::ApplyAlways() { Step(TIM_gf_DT); }

void Flexi::Step(f32 dt) {
  if (mpst_Chain != nullptr) StepChain(dt);
  if (mpst_Rope != nullptr) StepRope(dt);
  if (mpst_Blend != nullptr) StepBlend();
  if (mpst_Follow != nullptr) StepFollow();
  if (mpst_Aim != nullptr) StepAim();
  if (mpst_Springs != nullptr) StepSprings(dt);
}

// Needs bones 0 and 1 to be present; later bones may be missing and are skipped. Position,
// rotation and scale are averaged separately, each with its own weights and flag.
void Flexi::StepBlend() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || mast_Bones.size() < 2 || po_Bone(0) == nullptr || po_Bone(1) == nullptr) return;
  const std::vector<Flexi_tt_BlendEntry>& entries = mpst_Blend->ast_Entries;
  // These starting values remain for a part that no bone contributes to: the origin, no rotation
  // and identity scale.
  MTH_tt_Vector3 position{0, 0, 0};
  MTH_tt_Matrix44 rotation, scale;
  MTH_Matrix44SetIdentity(&rotation);
  MTH_Matrix44SetIdentity(&scale);
  // A running weighted mean per part: W the weight so far, each next bone
  // pulls by w / (W + w).
  f32 wp = -1, wr = -1, ws = -1;
  for (u32 i = 0; i < mast_Bones.size() && i < entries.size(); ++i) {
    OBJ* bone = po_Bone(i);
    if (bone == nullptr) continue;
    const Flexi_tt_BlendEntry& e = entries[i];
    MTH_tt_TrMatrix* m = bone->pt_GetMatrix(0, 1);
    if ((e.u8_Flags & 0x1) != 0) {
      // A negative total means no bone has supplied this part yet, so the first one is copied
      // whole, whatever its weight.
      if (wp < 0) {
        position = m->t_Translation;
        wp = e.f32_Position;
      } else {
        // With weights 1, 1, 2 and x values 0, 4, 10, the factors are 1/2 and 2/4, so the mean
        // goes 0, 2, 6, the same as (0 + 4 + 20) / 4.
        const f32 t = e.f32_Position / (wp + e.f32_Position);
        position = {MTH_f32_FloatBlend(position.x, m->t_Translation.x, t),
                    MTH_f32_FloatBlend(position.y, m->t_Translation.y, t),
                    MTH_f32_FloatBlend(position.z, m->t_Translation.z, t)};
        wp += e.f32_Position;
      }
    }
    if ((e.u8_Flags & 0x2) != 0) {
      if (wr < 0) {
        rotation = m->t_Rotation;
        wr = e.f32_Rotation;
      } else {
        const f32 t = e.f32_Rotation / (wr + e.f32_Rotation);
        if (t >= 1.0f) {
          rotation = m->t_Rotation;
        } else if (t > 0.0f) {
          MTH_tt_Matrix44 blended;
          MTH_Matrix44Blend(&blended, &rotation, &m->t_Rotation, t);
          rotation = blended;
        }
        wr += e.f32_Rotation;
      }
    }
    if ((e.u8_Flags & 0x4) != 0) {
      MTH_tt_Matrix44 s;
      MTH_TrMatrixGetScale(&s, m);
      if (ws < 0) {
        scale = s;
        ws = e.f32_Scale;
      } else {
        const f32 t = e.f32_Scale / (ws + e.f32_Scale);
        // A factor of 1 or more takes the bone's scale, a negative one (or
        // none) leaves it.
        if (t >= 0.0f) {
          f32* to = &scale.m00;
          const f32* from = &s.m00;
          // Only these nine values, the 3 by 3 part, are blended; indices 3, 7 and 11 to 15 stay
          // as copied from the first bone.
          for (u32 k : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) to[k] = MTH_f32_FloatBlend(to[k], from[k], t);
        }
        ws += e.f32_Scale;
      }
    }
  }
  MTH_tt_TrMatrix result;
  MTH_TrMatrixSetIdentity(&result);
  MTH_TrMatrixSetRotation(&result, &rotation);
  MTH_TrMatrixSetScale(&result, &scale);
  MTH_TrMatrixSetTranslation(&result, &position);
  // The aim bone can be any index a record held, since loading does not compare it with the bone
  // count. This test is what keeps a bad one out.
  const u32 aim = mpst_Blend->u32_AimBone;
  if ((mu32_Control & Flexi_kOrient) != 0 && aim < mast_Bones.size() && po_Bone(aim) != nullptr &&
      mpst_Blend->u8_OrientAxis <= 2)
    MTH_TrMatrixOrientTo(&result, po_Bone(aim)->pt_GetTranslation(1), mpst_Blend->u8_OrientAxis);
  owner->SetMatrix(&result, 1, 1);
}

// Each part comes from bone 0 if its flag is set and otherwise from the object's own matrix, so
// parts that are not followed are written back from the object itself.
void Flexi::StepFollow() {
  OBJ* owner = po_GetOwnerObject();
  OBJ* bone = po_Bone(0);
  if (owner == nullptr || bone == nullptr) return;
  MTH_tt_TrMatrix* from = bone->pt_GetMatrix(0, 1);
  MTH_tt_TrMatrix own = *owner->pt_GetMatrix(0, 1);
  MTH_tt_TrMatrix result = own;
  MTH_tt_Vector3 t = (mu32_Control & Flexi_kFollowPosition) != 0 ? from->t_Translation : own.t_Translation;
  if ((mu32_Control & Flexi_kFollowOffset) != 0) {
    const MTH_tt_Vector3& o = mpst_Follow->st_Offset;
    // The offset is added per component and not turned by the bone's rotation: a bone at (2, 0, 0)
    // with offset (0, 1, 0) gives (2, 1, 0) whichever way it faces.
    t = {t.x + o.x, t.y + o.y, t.z + o.z};
  }
  MTH_tt_Matrix44 scale;
  MTH_TrMatrixGetScale(&scale, (mu32_Control & Flexi_kFollowScale) != 0 ? from : &own);
  MTH_TrMatrixSetRotation(&result, (mu32_Control & Flexi_kFollowRotation) != 0 ? &from->t_Rotation : &own.t_Rotation);
  MTH_TrMatrixSetScale(&result, &scale);
  MTH_TrMatrixSetTranslation(&result, &t);
  owner->SetMatrix(&result, 1, 1);
}

void Flexi::StepAim() {
  OBJ* owner = po_GetOwnerObject();
  OBJ* target = po_Bone(0);
  // An object aimed at itself would have no direction to turn to.
  if (owner == nullptr || target == nullptr || target == owner) return;
  MTH_tt_Vector3 roll;
  LOO_AimAtObject(owner, target, mpst_Aim->u8_BuildMethod, mpst_Aim->u8_AimAxis, &roll);
}

// A reused instance is returned as it is, without its owner being set; it must be a Flexi, because
// po_Duplicate casts the result.
MDF* Flexi::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) return reuse;
  Flexi* flexi = new Flexi;
  flexi->mpo_Owner = owner;
  return flexi;
}

MDF* Flexi::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<Flexi*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, mode);
  // Makes the matching block in the copy first, because clone writes through the copy's pointer
  // without testing it.
  copy->SetKind(mu32_Kind);
  auto clone = [](auto& to, const auto& from) {
    if (from != nullptr) *to = *from;
  };
  clone(copy->mpst_Chain, mpst_Chain);
  clone(copy->mpst_Rope, mpst_Rope);
  clone(copy->mpst_Blend, mpst_Blend);
  clone(copy->mpst_Follow, mpst_Follow);
  clone(copy->mpst_Aim, mpst_Aim);
  clone(copy->mpst_Springs, mpst_Springs);
  copy->mast_Bones.clear();
  // Runs after the blocks are cloned, so entries that already match the bone count survive. The
  // bones copied next still refer to the same objects as the original's.
  copy->ResizeBones(static_cast<u32>(mast_Bones.size()));
  copy->mast_Bones = mast_Bones;
  return copy;
}

// Value accessors: the chain answers the float ids 1 to 9 and the integer
// id 10, the springs the vector id 100; everything else does nothing.
namespace {
f32* pf32_ChainFloat(Flexi_tt_Chain* c, i32 id) {
  if (c == nullptr || id < 1 || id > 9) return nullptr;
  // The order of this table is the numbering callers use: id 4 reaches index 3, the position speed
  // step. Reordering it would silently redirect their values.
  f32* fields[9] = {&c->f32_PosSpeed,     &c->f32_DirSpeed, &c->f32_LenSpeed, &c->f32_PosSpeedStep, &c->f32_DirSpeedStep,
                    &c->f32_LenScale,     &c->f32_Bend1,    &c->f32_Bend2,    &c->f32_BendStep};
  return fields[id - 1];
}
}  // namespace

void Flexi::IFVSetf(i32 field, f32 value) {
  if (f32* f = pf32_ChainFloat(mpst_Chain.get(), field)) *f = value;
}
f32 Flexi::IFVGetf(i32 field) {
  // An id without a field reads as 0, which cannot be told from a stored 0.
  const f32* f = pf32_ChainFloat(mpst_Chain.get(), field);
  return f != nullptr ? *f : 0.0f;
}
void Flexi::IFVSeti(i32 field, i32 value) {
  // Only the low byte is kept, so 258 sets axis 2; the range is not checked.
  if (mpst_Chain != nullptr && field == 10) mpst_Chain->u8_Axis = static_cast<u8>(value & 0xFF);
}
i32 Flexi::IFVGeti(i32 field) { return mpst_Chain != nullptr && field == 10 ? mpst_Chain->u8_Axis : 0; }
void Flexi::IFVSetv(i32 field, MTH_tt_Vector3* value) {
  if (mpst_Springs != nullptr && field == 100 && value != nullptr) mpst_Springs->st_Force = *value;
}
const MTH_tt_Vector3* Flexi::IFVGetv(i32 field) {
  // Points into the live block, so it is valid only until the kind is set again.
  return mpst_Springs != nullptr && field == 100 ? &mpst_Springs->st_Force : nullptr;
}

// Replaces every match, since one object may serve several bones. A null oldObject matches the
// empty bones.
void Flexi::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  for (Flexi_tt_Bone& b : mast_Bones)
    if (b.po_Object.get() == oldObject) b.po_Object = newObject;
}

u32 Flexi::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit value, which p_Callback_LoadTSR turns back into a pointer. The 1
  // returned says nothing about whether the record was readable.
  LOA_MakeFileRef(key, slot, p_Callback_LoadTSR, sys::ToU32(owner), 0);
  return 1;
}

void Flexi::AfterLoading() {
  if (ViD_gpo_Engine == nullptr) return;
  // Until this runs each bone holds a key in its pointer's 32 bits and must not be used as an
  // object. The cast relies on key and pointer sharing those bits.
  for (Flexi_tt_Bone& b : mast_Bones)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, reinterpret_cast<u32*>(&b.po_Object), 0, "flexible bone");
}

namespace {


// Reads the kind block; null, or the fault's text when a count exceeds the
// data left or an index is out of range.
const char* pc_ReadKindBlock(Flexi* f, char** c, const ANIM_tt_RecordSpan& span) {
  // The reads must follow the record's order, and the version tells which fields exist; one read
  // too many or too few shifts everything after it. A failed read also returns null, so the caller
  // has to test for that separately.
  const u16 version = f->mu16_Version;
  auto r32 = [&] { return LOA_f32_Read(c, LOA_kModeAlways); };
  auto r8 = [&] { return LOA_u8_Read(c, LOA_kModeAlways); };
  auto rv = [&] {
    MTH_tt_Vector3 v;
    v.x = r32();
    v.y = r32();
    v.z = r32();
    return v;
  };
  if (Flexi_tt_Chain* ch = f->mpst_Chain.get()) {
    ch->f32_PosSpeed = r32();
    // Before version 3 one speed serves both position and direction, so the position speed has to
    // be read first; the steps work the same way.
    ch->f32_DirSpeed = version >= 3 ? r32() : ch->f32_PosSpeed;
    ch->f32_LenSpeed = r32();
    ch->f32_PosSpeedStep = r32();
    ch->f32_DirSpeedStep = version >= 3 ? r32() : ch->f32_PosSpeedStep;
    ch->f32_LenScale = r32();
    ch->u8_Axis = r8();
    if (version >= 4) {
      ch->f32_Bend1 = r32();
      ch->f32_Bend2 = r32();
      ch->f32_BendStep = r32();
    }
  }
  if (Flexi_tt_Rope* rp = f->mpst_Rope.get()) {
    rp->st_Gravity = rv();
    rp->f32_Segment = r32();
    rp->f32_PushFalloff = r32();
    rp->f32_PushStrength = r32();
    rp->f32_Damping = version >= 5 ? r32() : 0.0f;
    for (f32& l : rp->af32_Limit) l = r32();
    for (f32& fr : rp->af32_Friction) fr = r32();
    rp->u8_Axis = r8();
    // Fields an older record lacks get fixed values. Version 4, for example, has an iteration
    // count but no damping, which becomes 0, and no custom axis, which stays (0, 0, 1).
    rp->u8_Iterations = version >= 2 ? r8() : 10;
    if (version >= 6) rp->st_CustomAxis = rv();
    if (rp->u8_Axis > 3) return "rope axis out of range (0 to 3)";
  }
  if (Flexi_tt_Blend* bl = f->mpst_Blend.get()) {
    const u32 n = LOA_u32_Read(c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return nullptr;
    // An entry takes 13 bytes: one for the flags and three floats. The product is 64-bit because
    // 330382100 entries would wrap to 4 in 32 bits and pass.
    if (static_cast<u64>(n) * 13 > span.u64_Left(*c)) return "blend entry count exceeds the data";
    bl->ast_Entries.resize(n);
    for (Flexi_tt_BlendEntry& e : bl->ast_Entries) {
      e.u8_Flags = r8();
      e.f32_Position = r32();
      e.f32_Rotation = r32();
      e.f32_Scale = r32();
    }
    bl->u32_AimBone = LOA_u32_Read(c, LOA_kModeAlways);
    bl->u8_OrientAxis = r8();
  }
  if (Flexi_tt_Follow* fo = f->mpst_Follow.get()) {
    // The offset is in the record only when its flag is set, so mu32_Control must already be
    // loaded here.
    if ((f->mu32_Control & Flexi_kFollowOffset) != 0) fo->st_Offset = rv();
  }
  if (Flexi_tt_Aim* am = f->mpst_Aim.get()) {
    am->u8_BuildMethod = r8();
    am->u8_AimAxis = r8();
    am->au8_Unused[0] = r8();
    am->au8_Unused[1] = r8();
    if (!LOA_b_ReadFailed() && am->u8_AimAxis > 5) return "aim axis out of range (0 to 5)";
  }
  if (Flexi_tt_Springs* sp = f->mpst_Springs.get()) {
    const u32 n = LOA_u32_Read(c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return nullptr;
    // From version 7 an entry is 48 bytes: flags, reference, six limits, stiffness and three
    // follow factors. Before that only the last four floats are stored, 16 bytes, and the rest
    // keep their defaults.
    if (static_cast<u64>(n) * (version >= 7 ? 48 : 16) > span.u64_Left(*c)) return "spring entry count exceeds the data";
    sp->ast_Entries.resize(n);
    for (Flexi_tt_SpringEntry& e : sp->ast_Entries) {
      if (version >= 7) {
        e.u32_Flags = LOA_u32_Read(c, LOA_kModeAlways);
        e.i32_Reference = static_cast<i32>(LOA_u32_Read(c, LOA_kModeAlways));
        // The limits alternate by axis: x below, x above, then y and z.
        for (u32 a = 0; a < 3; ++a) {
          e.af32_Below[a] = r32();
          e.af32_Above[a] = r32();
        }
      }
      e.f32_Stiffness = r32();
      for (f32& fo : e.af32_Follow) fo = r32();
    }
  }
  return nullptr;
}

}  // namespace

void* Flexi::p_Callback_LoadTSR(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Owned here until release, so each early return frees the half-read modifier.
  std::unique_ptr<Flexi> f(new Flexi);
  f->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = f->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) return nullptr;
  const ANIM_tt_RecordSpan span{cursor, size};
  f->SetKind(LOA_u32_Read(&c, LOA_kModeAlways));
  const char* fault = LOA_b_ReadFailed() ? nullptr : pc_ReadKindBlock(f.get(), &c, span);
  u32 n = 0;
  if (fault == nullptr && !LOA_b_ReadFailed()) {
    n = LOA_u32_Read(&c, LOA_kModeAlways);
    if (!LOA_b_ReadFailed() && static_cast<u64>(n) * 4 > span.u64_Left(c)) fault = "bone count exceeds the data";
  }
  if (fault == nullptr && !LOA_b_ReadFailed()) {
    // Comes after the kind block, so blend or spring entries whose count equals n are kept. During
    // a load the previous count is 0, so any other count resets them all.
    f->ResizeBones(n);
    for (Flexi_tt_Bone& b : f->mast_Bones) b.po_Object.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
  }
  // A more specific fault keeps its own text; this one covers reads that simply ran out.
  if (fault == nullptr && LOA_b_ReadFailed()) fault = "cut short";
  if (fault != nullptr) {
    CFG_Report("[Flexi]ERR0001: flexible bones with key $k%x: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  f->EndLoad(ref->h_Key);
  return f.release();
}
