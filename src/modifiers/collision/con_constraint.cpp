// The constraint: its ".con" record, descriptors, references and the
// destructions deferred while the NOX mode is 1.

#include "modifiers/collision/con_constraint.h"

#include <utility>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "modifiers/collision/col_record_reader.h"
#include "platform/sys/address32.h"

namespace {

// Loads a constraint record into a descriptor chosen by its kind, then turns the two stored object
// keys into pointers once loading is over. The control bit for resolved references links the two
// steps: reading a record clears it and AfterLoading sets it again. Destruction goes through a
// latched mode: while it is 1, requests gather in a list, and latching 0 carries them out. The
// record reader remembers its first failure, so the loading code checks it at a few points instead
// of after each read.
u32 gu32_NoxMode = 0;
// Destructions asked while the mode was 1: the constraint and its delete
// argument.
std::vector<std::pair<CON*, u32>>& Pending() {
  static std::vector<std::pair<CON*, u32>> pending;
  return pending;
}

// The array's length sets how many values are read, so resizing a descriptor array also changes
// the stored layout expected.
template <size_t N>
void ReadF32(COL_RecordReader* r, f32 (&out)[N], const char* field) {
  for (f32& v : out) v = r->F32(field);
}

}  // namespace

// ---- Descriptors.

void CON_tt_DescriptorPair::LoadBlock(COL_RecordReader* r, u16) { ReadF32(r, af32_Values, "the kind's values"); }

void CON_tt_Descriptor1::LoadBlock(COL_RecordReader* r, u16) {
  u16_Head = r->U16("the kind-1 block");
  u16_Second = r->U16("the kind-1 block");
  for (u32& w : au32_Words) w = r->U32("the kind-1 block");
  ReadF32(r, af32_Values, "the kind-1 block");
  for (Group& g : ast_Groups) {
    g.u32_Word = r->U32("the kind-1 groups");
    ReadF32(r, g.af32_Values, "the kind-1 groups");
  }
  // Fills the matrix as 16 consecutive f32 starting at m00, in stored order.
  f32* m = &st_Matrix.m00;
  for (u32 i = 0; i < 16; ++i) m[i] = r->F32("the kind-1 matrix");
  // These are the kind's own two vectors, which hide the base descriptor's pair of the same name;
  // the base pair was already filled by pc_LoadRecord.
  for (MTH_tt_Vector3& v : ast_Vectors) v = r->Vec("the kind-1 vectors");
  u32_Word = r->U32("the kind-1 tail");
  ReadF32(r, af32_Tail, "the kind-1 tail");
}

void CON_tt_Descriptor2::LoadBlock(COL_RecordReader* r, u16 version) {
  au16_Head[0] = r->U16("the kind-2 block");
  au16_Head[1] = r->U16("the kind-2 block");
  ReadF32(r, af32_Values, "the kind-2 block");
  // Older records don't contain these values. Reading them anyway would take the bytes of the end
  // values that follow.
  if (version >= 13) ReadF32(r, af32_Late, "the kind-2 late values");
}

void CON_tt_Descriptor8::LoadBlock(COL_RecordReader* r, u16 version) {
  u16_Head = r->U16("the kind-8 block");
  u16_Second = r->U16("the kind-8 block");
  ReadF32(r, af32_Values, "the kind-8 block");
  // The tail comes after this part, so the version test also keeps the tail of older records in
  // step.
  if (version >= 14) {
    ReadF32(r, af32_Late, "the kind-8 late values");
    u32_Late = r->U32("the kind-8 late values");
  }
  u32_Word = r->U32("the kind-8 tail");
  ReadF32(r, af32_Tail, "the kind-8 tail");
}

void CON_tt_Descriptor9::LoadBlock(COL_RecordReader* r, u16) {
  u16_Head = r->U16("the kind-9 block");
  u16_Second = r->U16("the kind-9 block");
  st_Vector = r->Vec("the kind-9 block");
  ReadF32(r, af32_Values, "the kind-9 block");
  u32_Word = r->U32("the kind-9 tail");
  f32_Tail = r->F32("the kind-9 tail");
}

std::unique_ptr<CON_tt_Descriptor> CON_pt_NewDescriptor(u32 kind) {
  std::unique_ptr<CON_tt_Descriptor> d;
  switch (kind) {
    case 0:
    case 6: d = std::make_unique<CON_tt_DescriptorPair>(); break;
    case 1: d = std::make_unique<CON_tt_Descriptor1>(); break;
    case 2: d = std::make_unique<CON_tt_Descriptor2>(); break;
    case 3:
    case 4:
    case 5:
    case 7: d = std::make_unique<CON_tt_DescriptorPlain>(); break;
    case 8: d = std::make_unique<CON_tt_Descriptor8>(); break;
    case 9: d = std::make_unique<CON_tt_Descriptor9>(); break;
    default: return nullptr;
  }
  // Several kinds share a class, such as 0 and 6, so this field is what tells them apart later.
  d->u32_Kind = kind;
  return d;
}

// ---- The modifier.

CON::CON() {
  SetType(kEngineType);
  // A new constraint has no keys to look up, so it starts as resolved and AfterLoading leaves it
  // alone until a record is read.
  mu32_Control |= CON_kControlResolved;
}

CON::~CON() = default;

// Reused storage loses its old descriptor, along with any run-time object in it, but keeps its
// mu32_Value.
CON* CON::po_Create(OBJ* owner, CON* storage) {
  CON* c = storage != nullptr ? storage : new CON;
  c->mu32_Control |= CON_kControlResolved;
  c->mpo_Owner = owner;
  c->mpt_Descriptor.reset();
  return c;
}

// A `reuse` that is null or not a CON casts to null, and a new constraint is allocated.
MDF* CON::po_GetNewInstance(OBJ* owner, MDF* reuse) { return po_Create(owner, dynamic_cast<CON*>(reuse)); }

MDF* CON::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  CON* copy = po_Create(owner, dynamic_cast<CON*>(reuse));
  copy->mu32_Value = mu32_Value;
  MDF::Duplicate(owner, copy, mode);
  copy->mu32_Control |= CON_kControlResolved;
  return copy;
}

void CON::DestroyNow(u32 deleteSelf) {
  // A result of 0 from the loader stops here, leaving the constraint neither torn down nor
  // deleted.
  if (LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (deleteSelf != 0) delete this;
}

void CON::Destroy(u32 deleteSelf, u32 detachOnly) {
  if (detachOnly != 0) return;
  if (gu32_NoxMode == 1) {
    // A constraint is queued once. A repeated request is dropped, so the first `deleteSelf` is the
    // one that counts, and no entry can delete it twice.
    for (const auto& p : Pending())
      if (p.first == this) return;
    Pending().emplace_back(this, deleteSelf);
    return;
  }
  DestroyNow(deleteSelf);
}

void CON::Reinit() {
  if (mpt_Descriptor != nullptr) mpt_Descriptor->Reset();
  MDF::Reinit();
}

// Only the pointers follow the replacement; the stored keys stay. If A and B are the same object,
// both change.
void CON::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  if (mpt_Descriptor == nullptr) return;
  if (mpt_Descriptor->po_A == oldObject) mpt_Descriptor->po_A = newObject;
  if (mpt_Descriptor->po_B == oldObject) mpt_Descriptor->po_B = newObject;
}

// The owner travels as a 32-bit value and is turned back into a pointer in the callback. The 1
// says nothing about whether the record could be loaded.
u32 CON::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadCON, sys::ToU32(owner), 0);
  return 1;
}

void CON::AfterLoading() {
  if ((mu32_Control & CON_kControlResolved) != 0) return;
  if (CON_tt_Descriptor* d = mpt_Descriptor.get()) {
    auto resolve = [](u32 key) -> OBJ* {
      if (key == 0) return nullptr;
      const LOA_tt_KeyAdr* found = LOA_pt_KeySearchAddress(key, 0);
      return found != nullptr ? static_cast<OBJ*>(found->p_Address) : nullptr;
    };
    d->po_A = resolve(d->u32_KeyA);
    d->po_B = resolve(d->u32_KeyB);
  }
  // Set even when a key wasn't found, so a later call doesn't search again and that pointer stays
  // null.
  mu32_Control |= CON_kControlResolved;
}

void* CON::p_Callback_LoadCON(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  // Owned here until release() at the end, so each early return frees the half-loaded constraint.
  std::unique_ptr<CON> constraint(po_Create(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = constraint->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (constraint->pc_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  constraint->EndLoad(ref->h_Key);
  return constraint.release();
}

char* CON::pc_LoadRecord(char* cursor, const char* end, u32 key) {
  COL_RecordReader r{cursor, end, "[CON]ERR0001", "constraint", key};
  const u32 value = r.U32("the constraint value");
  const u32 kind = r.U32("the kind");
  // Must come before the kind is used: a failed read gives 0, which would pass as the valid kind
  // 0.
  if (r.b_Failed) return nullptr;
  std::unique_ptr<CON_tt_Descriptor> d = CON_pt_NewDescriptor(kind);
  if (d == nullptr) {
    CFG_Report("[CON]ERR0002: constraint $k%x: kind %u is not one of the ten kinds\n", key, kind);
    return nullptr;
  }
  d->u32_Value = r.U32("the descriptor value");
  d->u16_Flags = static_cast<u16>(r.U16("the descriptor flags") | 0x2);
  d->u16_Second = r.U16("the second half-word");
  d->u32_KeyA = r.U32("the key of object A");
  d->u32_KeyB = r.U32("the key of object B");
  d->ast_Vectors[0] = r.Vec("the first vector");
  d->ast_Vectors[1] = r.Vec("the second vector");
  d->LoadBlock(&r, mu16_Version);
  d->af32_End[0] = r.F32("the end values");
  d->af32_End[1] = r.F32("the end values");
  (void)r.U32("the reserved word");
  // One check covers all the reads above, since a failure is kept. The members are only set after
  // it, so a bad record leaves the constraint as it was.
  if (r.b_Failed) return nullptr;
  mu32_Value = value;
  mpt_Descriptor = std::move(d);
  mu32_Control &= ~CON_kControlResolved;
  return r.pc_Cursor;
}

// ---- The latched NOX mode.

void CON_LatchNoxMode(u32 mode) {
  gu32_NoxMode = mode;
  if (mode != 0) return;
  std::vector<std::pair<CON*, u32>> due;
  // The list is emptied before it is walked, so a destruction that reaches Pending() can't disturb
  // the loop. The mode is already 0 by then, so further Destroy calls run at once.
  due.swap(Pending());
  for (const auto& p : due) p.first->DestroyNow(p.second);
}

u32 CON_u32_LatchedNoxMode() { return gu32_NoxMode; }

u32 CON_u32_PendingDestroys() { return static_cast<u32>(Pending().size()); }
