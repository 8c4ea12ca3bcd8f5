// The parameter operations of the particle modifier and its emitters: small
// integer ids address model and emitter fields for scripts. An id's low 16
// bits are the parameter; the high 16 bits are the sub-argument s, whose
// high byte numbers a phase (1 the first) and whose low byte a constraint
// (1 the first). A phase or constraint number outside the model's range
// addresses nothing: a set does nothing and a get answers 0.
//
// The modifier forwards to its current emitter, or for sets to every
// emitter and for gets to its first entry when none is current. Emitter
// handles given to scripts are the emitters' 32-bit addresses; a handle is
// honoured only when it names an emitter of the table.

#include <cstring>

#include "modifiers/effects/par_modifier.h"
#include "platform/sys/address32.h"

namespace {

// A field of 0x02000066 splits into id 0x66 and sub-argument 0x0200, which names phase 2, held at
// index 1.
u32 u32_Id(i32 field) { return static_cast<u32>(field) & 0xFFFF; }
// The cast to unsigned comes before the shift, so a field with its top bit set yields a
// sub-argument from 0 to 0xFFFF and not a negative number.
i32 i32_Sub(i32 field) { return static_cast<i32>((static_cast<u32>(field) >> 16) & 0xFFFF); }

// Number 0 must be refused here, since subtracting 1 would wrap to 0xFFFFFFFF; the upper bound is
// left to pt_GetPhase. Callers must expect null.
PAR_tt_Phase* pt_Phase(const K3D_PArticleModel* m, i32 sub) {
  const u32 number = (static_cast<u32>(sub) >> 8) & 0xFF;
  return number >= 1 ? m->pt_GetPhase(number - 1) : nullptr;
}

// Only the low byte counts, so sub-argument 0x0003 gives mast_Constraints[2] whatever phase the
// high byte names.
PAR_tt_Constraint* pt_Constraint(K3D_PArticleModel* m, i32 sub) {
  const u32 number = static_cast<u32>(sub) & 0xFF;
  return number >= 1 && number <= PAR_kConstraintCount ? &m->mast_Constraints[number - 1] : nullptr;
}

// Constraint parameters are stored as 32-bit words, so floats pass through bit for bit with no
// numeric conversion: the word 0x3F800000 reads as 1.0f.
f32 f32_Bits(u32 w) {
  f32 f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

u32 u32_Bits(f32 f) {
  u32 w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// The model's float of an id that names a plain field, or null.
f32* pf32_ModelFloat(K3D_PArticleModel* m, u32 id, i32 sub) {
  // Ids of model-wide fields are matched first and ignore the sub-argument; an id not found here
  // falls through to the phase fields below.
  switch (id) {
    case 1: return &m->mf32_CurRate;
    case 2: return &m->mf32_SpeedMin;
    case 3: return &m->mf32_SpeedMax;
    case 4: return &m->mf32_SpreadAngleA;
    case 5: return &m->mf32_SpreadAngleB;
    case 6: return &m->mf32_RotSpeedMinX;
    case 7: return &m->mf32_RotSpeedMaxX;
    case 8: return &m->mf32_RotSpeedMinY;
    case 9: return &m->mf32_RotSpeedMaxY;
    case 10: return &m->mf32_RotSpeedMinZ;
    case 11: return &m->mf32_RotSpeedMaxZ;
    case 0x32:
    case 0x3C: return &m->mst_SpawnVolume.t_Sphere.f32_Radius;
    case 0x33:
    case 0x3E: return &m->mst_InnerVolume.t_Sphere.f32_Radius;
    case 0x3D: return &m->mst_SpawnVolume.t_Cylinder.f32_Height;
    case 0x50: return &m->mf32_AutoStopTime;
    // Serves reads only: IFVSetf catches id 0x51 before it asks for this pointer and goes through
    // SetAutoStopLoop.
    case 0x51: return &m->mf32_AutoStopLoop;
    default: break;
  }
  PAR_tt_Phase* phase = pt_Phase(m, sub);
  if (phase != nullptr) {
    // The z sizes sit apart from x and y: 0x66, 0x67 and 0x6A are the minimum's x, y and z, and
    // 0x68, 0x69 and 0x6B the maximum's.
    switch (id) {
      case 0x64: return &phase->mf32_LifeMin;
      case 0x65: return &phase->mf32_LifeMax;
      case 0x66: return &phase->mv_SizeMin.x;
      case 0x67: return &phase->mv_SizeMin.y;
      case 0x6A: return &phase->mv_SizeMin.z;
      case 0x68: return &phase->mv_SizeMax.x;
      case 0x69: return &phase->mv_SizeMax.y;
      case 0x6B: return &phase->mv_SizeMax.z;
      default: break;
    }
  }
  return nullptr;
}

}  // namespace

// A limit of zero switches that test off, so with both at zero the emitter never counts as
// finished. With a count limit of 100 and 100 generated, the answer stays 0 while 3 particles live
// and becomes 1 once they are gone.
u32 PAR_subsystem::b_IsFinished() const {
  if (mpo_Model == nullptr || mu32_LiveCount != 0) return 0;
  const K3D_PArticleModel* m = mpo_Model;
  const bool byCount = m->mu32_AutoStopCount != 0 && mo_Elem.mu32_Generated >= m->mu32_AutoStopCount;
  const bool byTime = m->mf32_AutoStopTime != 0.0f && mo_Elem.mf32_RunningTime >= m->mf32_AutoStopTime;
  return byCount || byTime ? 1 : 0;
}

// ---- Emitter.

void PAR_subsystem::IFVSeti(i32 id, i32 sub, i32 value) {
  K3D_PArticleModel* m = mpo_Model;
  // Without a model even the emitter's own switches (0x38 to 0x3A) and the restart (0x3C) are
  // ignored. With one, writes to model fields show in each emitter that links the same model.
  if (m == nullptr) return;
  const u32 v = static_cast<u32>(value);
  // Integer, float and vector ids are separate number spaces: 0x66 sets phase flags here but is
  // the minimum x size in IFVSetf.
  switch (id) {
    case 1:
      // The raw code is kept so that IFVGeti can return it; the shape and orientation fields are
      // derived from it and must be refreshed with it.
      m->mu8_SpawnShapeCode = static_cast<u8>(v);
      K3D_PArticleModel::patch_ConvertOldSpawnShapeType(m->mu8_SpawnShapeCode, &m->me_SpawnShape, &m->me_OrientShape);
      return;
    case 2: m->mu32_SpeedMode = v; return;
    case 3:
      // This byte belongs to the modifier's renderer, not to the emitter, so all emitters of the
      // modifier share it and the last write wins.
      if (mpo_PAR != nullptr) mpo_PAR->mo_Renderer.mu8_RenderByte1 = static_cast<u8>(v);
      return;
    // Ids 4 and 5 set and clear bits without touching the rest: from 0x5, id 4 with 0x2 gives 0x7,
    // then id 5 with 0x4 gives 0x3.
    case 4: m->mu32_Flags |= v; return;
    case 5: m->mu32_Flags &= ~v; return;
    // The pool is sized from the model, so a new count goes through SetMaxPart instead of being
    // stored straight into the model field.
    case 6: SetMaxPart(v, 1); return;
    case 7: SetNumPhase(v, 1); return;
    case 8: m->me_OrientType = PAR_ORIENTTYPE{v}; return;
    case 9: m->SetAutoStopCount(v); return;
    case 10: m->me_Type = PAR_TYPE{v}; return;
    case 0x38: RenderSet(v); return;
    case 0x39: UpdateSet(v); return;
    case 0x3A: GenerateSet(v); return;
    case 0x3C: Reinit(); return;
    case 0xC9: {
      const u32 number = static_cast<u32>(sub) & 0xFF;
      if (number >= 1 && number <= PAR_kConstraintCount) SetConstraintId(number - 1, v);
      return;
    }
    default: break;
  }
  PAR_tt_Phase* phase = pt_Phase(m, sub);
  if (phase == nullptr) return;
  switch (id) {
    // Phase words are 16 bits wide, so the upper half of the script's value is dropped: 0x10002
    // stores 2.
    case 0x65: phase->mu16_SubMaterial = static_cast<u16>(v); break;
    case 0x66: phase->mu16_Flags = static_cast<u16>(phase->mu16_Flags | v); break;
    case 0x67: phase->mu16_Flags = static_cast<u16>(phase->mu16_Flags & ~v); break;
    case 0x68: phase->mau32_ColorMin[0] = v; break;
    case 0x69: phase->mau32_ColorMax[0] = v; break;
    default: break;
  }
}

i32 PAR_subsystem::IFVGeti(i32 id, i32 sub) {
  const K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return 0;
  switch (id) {
    case 1: return m->mu8_SpawnShapeCode;
    case 2: return static_cast<i32>(m->mu32_SpeedMode & 0xFF);
    case 3: return mpo_PAR != nullptr ? mpo_PAR->mo_Renderer.mu8_RenderByte1 : 0;
    // Ids 4 and 5 differ only as sets; as gets both answer the whole flag word.
    case 4:
    case 5: return static_cast<i32>(m->mu32_Flags);
    case 6: return static_cast<i32>(m->mu32_MaxParticles);
    case 7: return static_cast<i32>(m->mu32_NumPhases);
    case 8: return static_cast<i32>(static_cast<u32>(m->me_OrientType) & 0xFF);
    case 9: return static_cast<i32>(m->mu32_AutoStopCount);
    case 10: return static_cast<i32>(static_cast<u32>(m->me_Type) & 0xFF);
    // The switches live in the emitter's flags, not the model's. When on, 0x38 answers 1, 0x39
    // answers 2 and 0x3A answers 4, so callers should test for non-zero.
    case 0x38: return (mu32_Flags & PAR_kSubRender) != 0 ? 1 : 0;
    case 0x39: return static_cast<i32>(mu32_Flags & PAR_kSubUpdate);
    case 0x3A: return static_cast<i32>(mu32_Flags & PAR_kSubGenerate);
    case 0x3B: return static_cast<i32>(b_IsFinished());
    case 0xC9: {
      const u32 number = static_cast<u32>(sub) & 0xFF;
      return number >= 1 && number <= PAR_kConstraintCount ? static_cast<i32>(m->mast_Constraints[number - 1].mu32_Kind)
                                                          : 0;
    }
    default: break;
  }
  const PAR_tt_Phase* phase = pt_Phase(m, sub);
  if (phase == nullptr) return 0;
  switch (id) {
    case 0x65: return phase->mu16_SubMaterial;
    case 0x66:
    case 0x67: return phase->mu16_Flags;
    case 0x68: return static_cast<i32>(phase->mau32_ColorMin[0]);
    case 0x69: return static_cast<i32>(phase->mau32_ColorMax[0]);
    default: return 0;
  }
}

void PAR_subsystem::IFVSetf(i32 id, i32 sub, f32 value) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return;
  // Must stay ahead of the general lookup, which would also find this field and write it without
  // SetAutoStopLoop.
  if (id == 0x51) {
    m->SetAutoStopLoop(value);
    return;
  }
  // Ids 200 to 215 map to parameter words 0 to 15, so id 203 is word 3. The range returns even
  // when the constraint number is invalid, and never reaches the model floats.
  if (id >= 200 && id < 216) {
    if (PAR_tt_Constraint* k = pt_Constraint(m, sub)) k->mau32_Params[id - 200] = u32_Bits(value);
    return;
  }
  if (f32* f = pf32_ModelFloat(m, static_cast<u32>(id), sub)) *f = value;
}

f32 PAR_subsystem::IFVGetf(i32 id, i32 sub) {
  K3D_PArticleModel* m = mpo_Model;
  // A missing model answers -1, which differs from the 0 given for an unknown id or an invalid
  // phase or constraint.
  if (m == nullptr) return -1.0f;
  // Ids 8 and 10 are set only.
  if (id == 8 || id == 10) return 0.0f;
  if (id >= 200 && id < 216) {
    const PAR_tt_Constraint* k = pt_Constraint(m, sub);
    return k != nullptr ? f32_Bits(k->mau32_Params[id - 200]) : 0.0f;
  }
  const f32* f = pf32_ModelFloat(m, static_cast<u32>(id), sub);
  return f != nullptr ? *f : 0.0f;
}

void PAR_subsystem::IFVSetv(i32 id, i32 sub, const MTH_tt_Vector3* value) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || value == nullptr) return;
  // Three consecutive words are written, starting at id - 300; the last start, 313, covers words
  // 13 to 15. This must write the constraint directly, because IFVGetv hands out only a copy for
  // these ids.
  if (id >= 300 && id < 314) {
    if (PAR_tt_Constraint* k = pt_Constraint(m, sub)) {
      const f32 f[3] = {value->x, value->y, value->z};
      std::memcpy(&k->mau32_Params[id - 300], f, sizeof f);
    }
    return;
  }
  // The get doubles as the address lookup. That works because the ids left at this point yield
  // pointers into the model itself.
  MTH_tt_Vector3* field = IFVGetv(id, sub);
  if (field == nullptr) return;
  *field = *value;
  // Moving the box or the spawn volume through these ids can change the modifier's bounds, so they
  // are marked for recomputing; the accelerations (ids 1 and 2) do not mark them.
  if (mpo_PAR != nullptr && ((id >= 30 && id <= 31) || (id >= 50 && id <= 52))) mpo_PAR->mb_BVDirty = 1;
}

MTH_tt_Vector3* PAR_subsystem::IFVGetv(i32 id, i32 sub) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return nullptr;
  switch (id) {
    case 1: return &m->mv_AccelMin;
    case 2: return &m->mv_AccelMax;
    case 30: return &m->mst_Box.t_Min;
    case 31: return &m->mst_Box.t_Max;
    case 50: return &m->mst_SpawnVolume.t_Box.t_Min;
    case 51: return &m->mst_SpawnVolume.t_Box.t_Max;
    case 52:
    case 100:
    case 200: return &m->mst_SpawnVolume.t_Point;
    default: break;
  }
  if (id >= 300 && id < 314) {
    // The constraint's words are floats here: handed out through a copy.
    const PAR_tt_Constraint* k = pt_Constraint(m, sub);
    if (k == nullptr) return nullptr;
    // The emitter has one such buffer, so the next constraint get overwrites the previous result,
    // and writing through the returned pointer does not change the constraint.
    std::memcpy(&mv_ConstraintVector, &k->mau32_Params[id - 300], sizeof mv_ConstraintVector);
    return &mv_ConstraintVector;
  }
  return nullptr;
}

void PAR_subsystem::IFVSetmat(i32, K3D_material* material) {
  // The id is ignored and the model only acts as a gate: the material goes to this emitter's
  // render element.
  if (mpo_Model != nullptr) mo_Elem.SetMaterial(material);
}

// ---- Modifier.

void PAR::IFVSeti(i32 field, i32 value) {
  if (mapo_SubSystems == nullptr) return;
  const u32 id = u32_Id(field);
  const i32 sub = i32_Sub(field);
  // Ids that concern the modifier itself are handled first; those that return here never reach an
  // emitter. 0x32 to 0x34 exist only as gets.
  switch (id) {
    case 0x32:
    case 0x33:
    case 0x34: return;
    // Value 0 clears the selection, after which sets go to every emitter. A handle that matches
    // nothing leaves the earlier selection in place.
    case 0x35:
      // A handle that names no emitter of the table selects nothing.
      if (value == 0)
        mpo_CurSubSystem = nullptr;
      else if (PAR_subsystem* e = po_FromHandle(static_cast<u32>(value)))
        mpo_CurSubSystem = e;
      return;
    // Unlike a bad handle, a lookup by id or index that yields null replaces the selection, so
    // later sets address all emitters.
    case 0x36: mpo_CurSubSystem = po_SubSystem_GetByID(static_cast<u8>(value)); return;
    case 0x37: mpo_CurSubSystem = po_SubSystem_Get(static_cast<u32>(value) & 0xFF); return;
    // Breaks instead of returning: the modifier records the value, then the same id also goes on
    // to the emitters' generate switch.
    case 0x3A: mb_Active = static_cast<u32>(value); break;
    default: break;
  }
  if (mpo_CurSubSystem != nullptr) {
    mpo_CurSubSystem->IFVSeti(static_cast<i32>(id), sub, value);
    return;
  }
  // Table entries may be null, so each is tested before the call.
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->IFVSeti(static_cast<i32>(id), sub, value);
}

i32 PAR::IFVGeti(i32 field) {
  if (mapo_SubSystems == nullptr) return 0;
  const u32 id = u32_Id(field);
  const i32 sub = i32_Sub(field);
  // An address from 0x80000000 up appears as a negative integer; IFVSeti casts it back to
  // unsigned, so the handle still matches.
  const auto handle = [](const PAR_subsystem* e) -> i32 { return e != nullptr ? static_cast<i32>(sys::ToU32(e)) : 0; };
  switch (id) {
    case 0x32: return static_cast<i32>(mu32_SubSystemNumber);
    // The sub-argument is a table index from 0, not a number from 1 like phases: field 0x00020033
    // asks for entry 2.
    case 0x33: return handle(po_SubSystem_Get(static_cast<u32>(sub) & 0xFF));
    case 0x34: return handle(po_SubSystem_GetByID(static_cast<u8>(sub)));
    case 0x35: return handle(mpo_CurSubSystem);
    // Ids are bytes, so -1 cannot be mistaken for one.
    case 0x36: return mpo_CurSubSystem != nullptr ? mpo_CurSubSystem->mu8_ID : -1;
    case 0x37: return i32_IndexOf(mpo_CurSubSystem);
    case 0x3B:
      // With none selected the answer is 1 only if every existing emitter has finished. Null
      // entries are skipped, so a table without emitters answers 1, while an emitter without a
      // model answers 0 and holds the result back.
      if (mpo_CurSubSystem == nullptr) {
        for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
          if (mapo_SubSystems[i] != nullptr && mapo_SubSystems[i]->IFVGeti(0x3B, sub) != 1) return 0;
        return 1;
      }
      break;
    default: break;
  }
  // A get needs a single source, so without a selection only entry 0 is asked, even if a preceding
  // set went to all emitters.
  PAR_subsystem* e = mpo_CurSubSystem != nullptr ? mpo_CurSubSystem : mapo_SubSystems[0];
  return e != nullptr ? e->IFVGeti(static_cast<i32>(id), sub) : 0;
}

void PAR::IFVSetf(i32 field, f32 value) {
  if (mapo_SubSystems == nullptr) return;
  if (mpo_CurSubSystem != nullptr) {
    mpo_CurSubSystem->IFVSetf(static_cast<i32>(u32_Id(field)), i32_Sub(field), value);
    return;
  }
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->IFVSetf(static_cast<i32>(u32_Id(field)), i32_Sub(field), value);
}

f32 PAR::IFVGetf(i32 field) {
  if (mapo_SubSystems == nullptr) return 0.0f;
  PAR_subsystem* e = mpo_CurSubSystem != nullptr ? mpo_CurSubSystem : mapo_SubSystems[0];
  // No emitter gives 0, whereas an emitter without a model gives -1.
  return e != nullptr ? e->IFVGetf(static_cast<i32>(u32_Id(field)), i32_Sub(field)) : 0.0f;
}

void PAR::IFVSetv(i32 field, MTH_tt_Vector3* value) {
  if (mapo_SubSystems == nullptr) return;
  if (mpo_CurSubSystem != nullptr) {
    mpo_CurSubSystem->IFVSetv(static_cast<i32>(u32_Id(field)), i32_Sub(field), value);
    return;
  }
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->IFVSetv(static_cast<i32>(u32_Id(field)), i32_Sub(field), value);
}

const MTH_tt_Vector3* PAR::IFVGetv(i32 field) {
  if (mapo_SubSystems == nullptr) return nullptr;
  PAR_subsystem* e = mpo_CurSubSystem != nullptr ? mpo_CurSubSystem : mapo_SubSystems[0];
  // The pointer leads into the model or the emitter's constraint buffer, so read it before the
  // next constraint get or any change to the model.
  return e != nullptr ? e->IFVGetv(static_cast<i32>(u32_Id(field)), i32_Sub(field)) : nullptr;
}

void PAR::IFVSetmat(i32 field, K3D_material* material) {
  if (mapo_SubSystems == nullptr) return;
  if (mpo_CurSubSystem != nullptr) {
    // The field is passed on unsplit, which is harmless because the emitter's IFVSetmat does not
    // read it.
    mpo_CurSubSystem->IFVSetmat(field, material);
    return;
  }
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->IFVSetmat(field, material);
}
