// The world: construction, the passes over its modifiers and objects, the
// restoring of object matrices, sector publication, and its lists.

#include "world/wor_world.h"

#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

// A father chain longer than this is taken to loop (damaged links).
constexpr u32 kMaxFatherHops = 1024;

// Calls a pass on every world modifier, owned by the world.
template <class Call>
void ForEachWorldModifier(WOR* world, Call call) {
  // The count is read again on each turn, so a modifier appended by the pass itself is visited
  // too, while one that leaves the list ahead of the index moves later ones past it.
  for (u32 i = 0; i < world->u32_ModifierGetCount(); ++i) {
    MDF* m = world->po_ModifierGetAt(i);
    if (m == nullptr) continue;
    // Set on each pass because b_AddModifier and the loader store the pointer without touching the
    // modifier's owner.
    m->mpo_Owner = world;
    m->mu32_Control |= MDF_kControlWorldOwned;
    call(m);
  }
}

template <class Call>
void ForEachObject(const WOR* world, Call call) {
  for (u32 i = 0; i < world->u32_OBJGetCount(); ++i)
    if (OBJ* o = world->po_OBJGetAt(i)) call(o);
}

}  // namespace

WOR::WOR() : mh_Key(0) {
  ViD::ResetRenderParams(&mst_RenderParams);
  mst_TextList.b_Create(kTOO_PointerSize, WOR_kTextListStep, 0);
  mst_Modifiers.b_Create(kTOO_PointerSize, 10, 0);
  mo_Objects.b_Create(kTOO_PointerSize, 10, 0);
}

// Frees storage only: the arrays hold plain pointers, and WOR::Destroy has dealt with the
// modifiers and objects before it deletes the world. The sector records go before the block that
// holds their pointer.
WOR::~WOR() {
  mst_TextList.Destroy();
  mst_Modifiers.Destroy();
  mo_Objects.Destroy();
  if (mpst_Secto != nullptr) {
    MEM_gpo_Main->Free(mpst_Secto->pst_Sectors);
    MEM_gpo_Main->Free(mpst_Secto);
  }
  MEM_gpo_Main->Free(mpst_Portals);
}

// ---- Passes.

void WOR::AfterLoading() {
  if (mb_AfterLoadingDone != 0) return;
  // Set before the passes run, so a nested call returns at once.
  mb_AfterLoadingDone = 1;
  // Sectors are published first, so the modifiers and objects find them in the engine's table
  // during their own pass.
  SectoAfterLoading();
  ForEachWorldModifier(this, [](MDF* m) { m->AfterLoading(); });
  ForEachObject(this, [](OBJ* o) { o->AfterLoading(); });
  // A separate loop, so geometry is cleaned only once the AfterLoading pass over the whole list
  // has ended.
  ForEachObject(this, [](OBJ* o) { o->CleanGeometricData(); });
  // Members of a group belong to their group, which keeps them.
  for (u32 i = 0; i < u32_OBJGetCount();) {
    OBJ* o = po_OBJGetAt(i);
    if (o == nullptr || o->mpo_Group == nullptr) {
      ++i;
      continue;
    }
    // The object leaves the list before Destroy, so the list never holds a released pointer. The
    // index stays, since the next object has moved into this position.
    mo_Objects.RemoveAtOrdered(i);
    o->Destroy(0, 0);
  }
  ReinitObjMatrix();
}

void WOR::AfterLoadingPass2() {
  ForEachWorldModifier(this, [](MDF* m) { m->AfterLoadingPass2(); });
  ForEachObject(this, [](OBJ* o) { o->AfterLoadingPass2(); });
}

void WOR::ComputingPass() {
  ForEachWorldModifier(this, [](MDF* m) { m->ComputingPass(); });
  ForEachObject(this, [](OBJ* o) { o->ComputingPass(); });
}

void WOR::AfterReinitPass() {
  ForEachWorldModifier(this, [](MDF* m) { m->AfterReinitPass(); });
  ForEachObject(this, [](OBJ* o) { o->AfterReinitPass(); });
}

void WOR::Reinit() {
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i)) {
      // Only the owner is set here; unlike the other passes, the control bit is left alone.
      m->mpo_Owner = this;
      m->Reinit();
    }
}

void WOR::AfterLoadingObjects() {
  ForEachObject(this, [](OBJ* o) { o->AfterLoading(); });
}
void WOR::AddInitCallCallbacks() {
  ForEachObject(this, [](OBJ* o) { o->AddInitCallCallbacks(); });
}
void WOR::Detach() {
  ForEachObject(this, [](OBJ* o) { o->Detach(); });
}
void WOR::CallCallback(int key) {
  ForEachObject(this, [key](OBJ* o) { o->CallCallback(static_cast<u32>(key), nullptr); });
}

void WOR::Apply() { ViD::ModifierApply(&mst_Modifiers, this); }

void WOR::ApplyAlways() { ViD::ModifierApplyAlways(&mst_Modifiers, this); }

// An object is pending while its parity bit differs from the engine's parity or its forced bit is
// set. With parity 0, the bits in the list are first set to 1, each handled object goes back to 0,
// and the engine's parity ends at 1, so the same objects count as pending for the next round
// without another sweep.
void WOR::ReinitObjMatrix() {
  ViD* engine = ViD_gpo_Engine;
  const bool parity = engine != nullptr && engine->mu32_ApplyParity != 0;
  auto mark = [](const OBJ* o) { return (o->mu32_Status & OBJ_kStatusApplyParity) != 0; };
  auto setMark = [](OBJ* o, bool on) {
    o->mu32_Status = on ? o->mu32_Status | OBJ_kStatusApplyParity : o->mu32_Status & ~OBJ_kStatusApplyParity;
  };
  auto pending = [&](const OBJ* o) { return (o->mu32_Status & OBJ_kStatusForcedApply) != 0 || mark(o) != parity; };
  ForEachObject(this, [&](OBJ* o) { setMark(o, !parity); });
  for (u32 i = 0; i < u32_OBJGetCount();) {
    OBJ* o = po_OBJGetAt(i);
    if (o == nullptr) {
      ++i;
      continue;
    }
    // A static object met at its own position is marked as handled with its matrix left as it is,
    // so children examined later don't climb to it.
    if ((o->mu32_Status & OBJ_kStatusStatic) != 0) {
      o->mu32_Status &= ~OBJ_kStatusForcedApply;
      setMark(o, parity);
      ++i;
      continue;
    }
    if (!pending(o)) {
      ++i;
      continue;
    }
    // Climbs to the highest ancestor reachable through pending, loaded fathers and handles that
    // one alone. For a child listed before its father and grandfather, the position is examined
    // three times: grandfather, father, then the child, after which the index advances.
    OBJ* top = o;
    for (u32 hops = 0; hops < kMaxFatherHops; ++hops) {
      OBJ* father = top->po_HieGetFather();
      if (father == nullptr || father == top || (father->mu32_Status & OBJ_kStatusAfterLoadingDone) == 0 ||
          !pending(father))
        break;
      top = father;
    }
    // Both pending reasons must be cleared, even for an object without a global matrix. Otherwise
    // an ancestor would be chosen again each time and the loop would not end.
    top->mu32_Status &= ~OBJ_kStatusForcedApply;
    setMark(top, parity);
    if (top->mpst_GlobalMatrix != nullptr) top->RestoreMatrixFromInit();
    if (top == o) ++i;  // with an ancestor taken, this position is examined again
  }
  if (engine != nullptr) engine->mu32_ApplyParity = engine->mu32_ApplyParity != 0 ? 0 : 1;
}

void WOR::SectoAfterLoading() {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  if (mpst_Secto != nullptr && mpst_Secto->pst_Sectors != nullptr)
    for (u32 n = 0; n < WOR_kMaxSectors; ++n)
      if ((mpst_Secto->pst_Sectors[n].u32_Flags & WOR_kSectorOwned) != 0)
        engine->mapst_Sectors[n] = &mpst_Secto->pst_Sectors[n];
  // Done after the loop, because record 0 may carry the owned flag, while number 0 means no sector
  // in the sector lists.
  engine->mapst_Sectors[0] = nullptr;
}

// ---- World modifiers.

u32 WOR::u32_ModifierFindByType(u16 type, u32 start) const {
  return ViD::u32_ModifierFindByType(&mst_Modifiers, type, start);
}
MDF* WOR::po_ModifierFindByRank(u16 type, u32 rank) const {
  return ViD::po_ModifierFindByRank(&mst_Modifiers, type, rank);
}
MDF* WOR::po_ModifierFindByID(u16 type, u32 id) const { return ViD::po_ModifierFindByID(&mst_Modifiers, type, id); }
u32 WOR::u32_ModifierFind(MDF* modifier) const { return ViD::u32_ModifierFind(&mst_Modifiers, modifier, nullptr); }
void WOR::ModifierListInsert(MDF* modifier) { ViD::ModifierListInsert(&mst_Modifiers, modifier); }
void WOR::ModifierListRemove(MDF* modifier) { ViD::ModifierListRemove(&mst_Modifiers, modifier); }
void WOR::ModifierListRemoveAt(u32 index) { ViD::ModifierListRemoveAt(&mst_Modifiers, index); }
void WOR::ModifierDestroy(MDF* modifier) { ViD::ModifierDestroy(&mst_Modifiers, modifier); }

u32 WOR::b_AddModifier(MDF* modifier) { return mst_Modifiers.x_Add4(modifier) != kTOO_BadIndex ? 1u : 0u; }

// ---- Objects.

void WOR::OBJListInsert(OBJ* object) { mo_Objects.x_Add4(object); }

i32 WOR::i_OBJListSearch(OBJ* object) const {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (po_OBJGetAt(i) == object) return static_cast<i32>(i);
  return -1;
}

void WOR::OBJListRemove(OBJ* object) {
  const i32 index = i_OBJListSearch(object);
  if (index >= 0) mo_Objects.RemoveAtOrdered(static_cast<u32>(index));
}

// ---- Text lists.

void WOR::TXTAdd(TXT* modifier) { mst_TextList.x_Add4(modifier); }

void WOR::TXTDel(TXT* modifier) {
  // The search takes the address of a value to compare with the stored entries, hence the local
  // copy of the pointer.
  const void* entry = modifier;
  const u32 index = mst_TextList.u32_Search(&entry);
  if (index != kTOO_BadIndex) mst_TextList.RemoveAt(index);
}

