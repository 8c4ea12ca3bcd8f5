/*
 * Gives scripts their functions for texts, dialogues and dialogue contexts. The functions ending
 * in _C do the work on plain C++ values, and kTxtNatRows wraps them in adapters that convert the
 * script's operands and results. TXT_InstallScript hands the text modifier a set of callbacks, one
 * of which registers those rows. Text and dialogue references are 8-byte pairs of an id and a key,
 * where a key of 0 means null. Contexts travel through scripts as 32-bit handles that are looked
 * up again at each use, so a stale handle is ignored and not followed.
 */
#include "ui/natives/txt_natives.h"

#include <cstring>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "script/scr_modifier.h"
#include "script/scr_natives.h"
#include "world/obj_object.h"

namespace {

// Passed as the category by DIAL_GetHelper_C. A script that gives -1 to DIAL_GetValidableList_C
// arrives at the same value through the cast to unsigned.
constexpr u32 kTxtNatAny = 0xFFFFFFFF;
// The most texts one call returns. DIAL_GetTextList_C takes no count from the script, so the array
// given to it must have room for this many.
constexpr u32 kTxtNatMaxTexts = 4;

// Argument kinds of the rows: an 8-byte reference by value, a dialogue
// reference through its address (4 value bytes), arrays by address.
template <class T>
struct TxtNatByValue {
  static constexpr u32 kBytes = 8;
  using Param = T;
  // A missing operand is accepted, because Read turns a null pointer into an all-zero reference,
  // which counts as null.
  static bool b_Valid(const u8*) { return true; }
  static T Read(const u8* p) {
    T v{};
    // Copied bytewise, so the operand needs no particular alignment.
    if (p != nullptr) std::memcpy(&v, p, sizeof v);
    return v;
  }
};
using TxtNatText = TxtNatByValue<TXT_tt_TextEval_>;
using TxtNatDial = TxtNatByValue<TXT_tt_DialogId_>;
using TxtNatDialAt = SCR_Kinds::ByAddress<TXT_tt_DialogId_, 4>;
using TxtNatTextVar = SCR_Kinds::ByAddress<TXT_tt_TextEval_, 8>;
using TxtNatTexts = SCR_Kinds::Arr<TXT_tt_TextEval_>;
using TxtNatDials = SCR_Kinds::Arr<TXT_tt_DialogId_>;
using TxtNatWords = SCR_Kinds::Arr<u32>;

// Result kind: an 8-byte reference pushed by value.
template <class T>
struct TxtNatResult {
  template <class F>
  struct For {
    using Ret = T;
    using Params = scr_detail::TL<>;
    using Value = T;
    static constexpr u32 kBytes = sizeof(T);
    static constexpr bool kRecord = false;
    static Value Convert(T v) { return v; }
  };
};
using TxtNatTextRes = TxtNatResult<TXT_tt_TextEval_>;
using TxtNatDialRes = TxtNatResult<TXT_tt_DialogId_>;

// The context a script value names, with its text modifier; null when the
// handle names no live context or the context has no modifier.
TXT::DIAL_Context* po_TxtNatContext(u32 handle, TXT** txt) {
  TXT::DIAL_Context* context = TXT::po_FindDialogContext(handle);
  *txt = context != nullptr ? context->po_Txt : nullptr;
  return *txt != nullptr ? context : nullptr;
}

// The type id is compared before the downcast, so null and modifiers of other types both give
// null.
TXT* po_TxtNatModifier(MDF* modifier) {
  return modifier != nullptr && modifier->u16_GetType() == TXT::kEngineType ? static_cast<TXT*>(modifier) : nullptr;
}

// The item a reference names; an entry item stands for its referenced item.
const TXT_tt_DialogItem_* pt_TxtNatItem(const TXT* txt, u32 id) {
  const TXT_tt_DialogItem_* item = txt->ItemGetPointer(id);
  // Follows a single step. A reference without a target gives null, which the callers report as
  // -1.
  if (item != nullptr && (item->u32_Flags & TXT_kItemReference)) item = item->pt_Referenced;
  return item;
}

// The record carries the owner, target, priority, facial and animation values. It starts as null,
// so a reference that resolves to nothing gives null.
const TXT_tt_TextID_* pt_TxtNatRecord(TXT_tt_TextEval_ ref) {
  TXT_tt_TextID_* record = nullptr;
  TXT_tt_TextLang_* group = nullptr;
  TXT::EvalToInternal(ref, &record, &group);
  return record;
}

// Finds the line by its id in the group that the reference resolves to. Sound and delay come from
// here, and not from the record.
const TXT_tt_TextIDSpec_* pt_TxtNatLine(TXT_tt_TextEval_ ref) {
  TXT_tt_TextID_* record = nullptr;
  TXT_tt_TextLang_* group = nullptr;
  TXT::EvalToInternal(ref, &record, &group);
  return TXT::pt_IDToTextIDSpec(ref.u32_Id, group);
}

OBJ* po_TxtNatObject(u32 key) { return key != 0 ? static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(key, 0)) : nullptr; }

}  // namespace

// The result starts as the null reference, which is what the script gets if nothing is filled in.
TXT_tt_TextEval_ TXT_GetByRank_C(u32 groupKey, i32 rank) {
  TXT_tt_TextEval_ ref{};
  TXT::GetEvalByRank(&ref, groupKey, static_cast<u32>(rank));
  return ref;
}

// The id comes first in the reference, the reverse of the parameter order: group key 7 and id 5
// give {5, 7}.
TXT_tt_TextEval_ TXT_Construct_C(u32 groupKey, u32 id) { return {id, groupKey}; }
// The key alone decides, so a reference with id 0 and a valid key is not null.
i32 TXT_IsNull_C(TXT_tt_TextEval_ ref) { return ref.h_GroupKey == 0 ? 1 : 0; }

void TXT_LangSet_C(i32 index) {
  // Negative indexes leave the language unchanged; cast to unsigned, they would become huge ones.
  if (index >= 0) TXT::SetCurrentLang(static_cast<u32>(index));
}
i32 TXT_LangGet_C() { return static_cast<i32>(TXT::GetCurrentLang()); }

// Asks every text modifier of every object in the engine's list, in order, and returns the count
// from the first that has texts for the dialogue. Later ones are not asked, so results are not
// merged.
i32 DIAL_GetTextList_C(TXT_tt_DialogId_* ref, TXT_tt_TextEval_* array) {
  if (ViD_gpo_Engine == nullptr) return 0;
  const TOOarray& objects = ViD_gpo_Engine->mst_OBJList;
  for (u32 i = 0; i < objects.u32_GetCount(); ++i) {
    const OBJ* object = static_cast<const OBJ*>(objects.p_GetPointerAt(i));
    if (object == nullptr) continue;
    // 0xFFFFFFFF both starts the search and reports its end; passing the last hit back in goes on
    // behind it.
    for (u32 at = object->u32_ModifierFindByType(TXT::kEngineType, 0xFFFFFFFF); at != 0xFFFFFFFF;
         at = object->u32_ModifierFindByType(TXT::kEngineType, at)) {
      const auto* txt = static_cast<const TXT*>(object->po_ModifierGetAt(at));
      if (const u32 n = txt->GetDialogText(ref->u32_Id, array, kTxtNatMaxTexts)) return static_cast<i32>(n);
    }
  }
  return 0;
}

// Returns the handle that the other context functions take, or 0 when the modifier is not a text
// modifier or no context could be made.
u32 DIAL_CreateCtxt_C(MDF* modifier) {
  TXT* txt = po_TxtNatModifier(modifier);
  TXT::DIAL_Context* context = txt != nullptr ? TXT::CreateDialogContext(txt, nullptr, 0) : nullptr;
  return context != nullptr ? sys::ToU32(context) : 0;
}

u32 DIAL_CreateCtxtFromDialogs_C(MDF* modifier, u32* keys, i32 count) {
  TXT* txt = po_TxtNatModifier(modifier);
  if (txt == nullptr) return 0;
  // A negative count is taken as 0, since the cast would turn -1 into 4294967295 keys.
  TXT::DIAL_Context* context = TXT::CreateDialogContext(txt, keys, count > 0 ? static_cast<u32>(count) : 0);
  return context != nullptr ? sys::ToU32(context) : 0;
}

void DIAL_DestroyCtxt_C(u32 context) {
  // Looking the handle up first makes a second destroy of the same context do nothing.
  if (TXT::DIAL_Context* c = TXT::po_FindDialogContext(context)) TXT::DestroyDialogContext(c);
}

// Counts 16-bit units, so a character stored as a surrogate pair counts as 2. A reference without
// text has length 0.
i32 TXT_StrLenGet_C(TXT_tt_TextEval_ ref) {
  const char16_t* text = TXT::pwz_EvalToWString(ref);
  i32 length = 0;
  if (text != nullptr)
    while (text[length] != 0) ++length;
  return length;
}

i32 DIAL_TextListGet_C(TXT* txt, TXT_tt_DialogId_* ref, TXT_tt_TextEval_* array, i32 count) {
  if (count <= 0) return 0;
  // A count of 10 becomes 4 and a count of 2 stays 2. The clamp compares as signed, which is sound
  // because counts of 0 or less have already returned.
  const u32 n = count > static_cast<i32>(kTxtNatMaxTexts) ? kTxtNatMaxTexts : static_cast<u32>(count);
  return static_cast<i32>(txt->GetDialogText(ref->u32_Id, array, n));
}

TXT_tt_DialogId_ DIAL_Construct_C(u32 descriptorKey, u32 id) { return {id, descriptorKey}; }
i32 DIAL_IsNull_C(TXT_tt_DialogId_ ref) { return ref.h_DescriptorKey == 0 ? 1 : 0; }

// -1 stands for no such item and cannot be confused with a stored category, which is an unsigned
// byte. The two user values below are 16-bit and work the same way.
i32 DIAL_CategoryGet_C(TXT* txt, TXT_tt_DialogId_ ref) {
  const TXT_tt_DialogItem_* item = pt_TxtNatItem(txt, ref.u32_Id);
  return item != nullptr ? item->u8_Category : -1;
}
i32 DIAL_User0Get_C(TXT* txt, TXT_tt_DialogId_ ref) {
  const TXT_tt_DialogItem_* item = pt_TxtNatItem(txt, ref.u32_Id);
  return item != nullptr ? item->u16_User0 : -1;
}
i32 DIAL_User1Get_C(TXT* txt, TXT_tt_DialogId_ ref) {
  const TXT_tt_DialogItem_* item = pt_TxtNatItem(txt, ref.u32_Id);
  return item != nullptr ? item->u16_User1 : -1;
}

// Clears only the key, which is all that TXT_IsNull_C tests; TXT_ItemKeyGet_C still returns the
// old id afterwards.
void TXT_SetNull_C(TXT_tt_TextEval_* ref) { ref->h_GroupKey = 0; }
i32 TXT_TxgKeyGet_C(TXT_tt_TextEval_ ref) { return static_cast<i32>(ref.h_GroupKey); }
i32 TXT_ItemKeyGet_C(TXT_tt_TextEval_ ref) { return static_cast<i32>(ref.u32_Id); }
void DIAL_SetNull_C(TXT_tt_DialogId_* ref) { ref->h_DescriptorKey = 0; }
i32 DIAL_TxdKeyGet_C(TXT_tt_DialogId_ ref) { return static_cast<i32>(ref.h_DescriptorKey); }
i32 DIAL_ItemKeyGet_C(TXT_tt_DialogId_ ref) { return static_cast<i32>(ref.u32_Id); }

void DIAL_RandomReset_C(u32 context, TXT_tt_DialogId_* ref) {
  TXT* txt = nullptr;
  if (TXT::DIAL_Context* c = po_TxtNatContext(context, &txt)) txt->RandomReset(c, ref);
}

// Falls back to the invalid-text string, so that a reference without text does not hand the script
// a null pointer.
const char16_t* TXT_cwstr_C(TXT_tt_TextEval_ ref) {
  const char16_t* text = TXT::pwz_EvalToWString(ref);
  return text != nullptr ? text : TXT::spwz_InvalidText();
}

i32 TXG_CountGet_C(TXT* txt) { return static_cast<i32>(txt->mu32_GroupCount); }
i32 TXG_GetByRank_C(TXT* txt, i32 index) {
  // The sign is tested first, because the second comparison is unsigned. An index out of range and
  // an empty group slot both give 0.
  if (index < 0 || static_cast<u32>(index) >= txt->mu32_GroupCount) return 0;
  const TXT_tt_TextLang_* group = txt->mapt_Groups[static_cast<u32>(index)];
  return group != nullptr ? static_cast<i32>(group->h_Key) : 0;
}

i32 DIAL_GetValidableList_C(u32 context, i32 category, TXT_tt_DialogId_* array, i32 max) {
  TXT* txt = nullptr;
  TXT::DIAL_Context* c = po_TxtNatContext(context, &txt);
  // max must be positive before the cast below; as unsigned, -1 would claim room for billions of
  // entries. The category is cast without such a test.
  if (c == nullptr || max <= 0) return 0;
  return static_cast<i32>(txt->GetValidableDialogList(c, static_cast<u32>(category), array, static_cast<u32>(max)));
}

void DIAL_Validate_C(u32 context, TXT_tt_DialogId_* ref) {
  TXT* txt = nullptr;
  if (TXT::DIAL_Context* c = po_TxtNatContext(context, &txt)) txt->ValidateDialog(c, ref);
}

TXT_tt_DialogId_ DIAL_GetHelper_C(TXT_tt_DialogId_* ref) {
  TXT_tt_DialogId_ first{0, 0};
  TXT::DIAL_Context* context = TXT::CreateDialogContext(nullptr, nullptr, 0);
  if (context == nullptr || context->po_Txt == nullptr) return first;
  // The dialogue is validated in the context before the list is requested, so the list reflects
  // that step. With room for one entry, the first dialogue found is the result.
  context->po_Txt->ValidateDialog(context, ref);
  if (context->po_Txt->GetValidableDialogList(context, kTxtNatAny, &first, 1) == 0) first = {0, 0};
  return first;
}

// The reference names the dialogue's first item. A dialogue without items gives id 0 with a valid
// key, which DIAL_IsNull_C does not treat as null; a bad index gives a null reference.
TXT_tt_DialogId_ DIAL_GetByRank_C(TXT* txt, i32 index) {
  const TXT_tt_DialogDescriptor_* d = index >= 0 ? txt->pt_GetDialog(static_cast<u32>(index)) : nullptr;
  if (d == nullptr) return {0, 0};
  return {d->u32_ItemCount != 0 ? d->pst_Items[0].u32_Id : 0, d->h_Key};
}

TXT_tt_DialogId_ DIAL_EntryGetByRank_C(TXT* txt, i32 index, i32 row, i32 column) {
  const TXT_tt_DialogDescriptor_* d = index >= 0 ? txt->pt_GetDialog(static_cast<u32>(index)) : nullptr;
  if (d == nullptr || row < 0 || static_cast<u32>(row) >= d->u32_Level0Count) return {0, 0};
  // The level-0 item number row, then the item column + 1 places after it
  // in the descriptor's item order.
  u32 at = 0;
  // The flag is tested before seen is raised, so entries that are references are not counted as
  // rows. With items A, r, r, B, r, where r is a reference, row 1 skips both r and stops at B,
  // place 3. Column 0 is then place 4, and column 1 lies past the end and gives id 0.
  for (u32 seen = 0; at < d->u32_ItemCount; ++at)
    if ((d->pst_Items[at].u32_Flags & TXT_kItemReference) == 0 && seen++ == static_cast<u32>(row)) break;
  if (at == d->u32_ItemCount) return {0, d->h_Key};
  // Column -1 asks for the row's own item.
  if (column == -1) return {d->pst_Items[at].u32_Id, d->h_Key};
  // Computed in 64 bits, so that a very large column cannot overflow; the test below also rejects
  // columns under -1, which would point at or before the row.
  const i64 place = static_cast<i64>(at) + column + 1;
  const u32 id = place > static_cast<i64>(at) && place < d->u32_ItemCount ? d->pst_Items[place].u32_Id : 0;
  return {id, d->h_Key};
}

i32 DIAL_DialogsCountGet_C(TXT* txt) { return static_cast<i32>(txt->mu32_DescriptorCount); }

// Finds the descriptor by its key in the loader, so it needs no text modifier. A key with no
// loaded address counts as 0 items.
i32 DIAL_Level0ItemsCountGet_C(TXT_tt_DialogId_* ref) {
  if (ref->h_DescriptorKey == 0) return 0;
  const LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(ref->h_DescriptorKey, 0);
  const auto* d = entry != nullptr ? static_cast<const TXT_tt_DialogDescriptor_*>(entry->p_Address) : nullptr;
  return d != nullptr ? static_cast<i32>(d->u32_Level0Count) : 0;
}

// Looks at the named item itself and, unlike the category and user getters, does not go on to a
// referenced item. -1 means no such item or one that is not a container.
i32 DIAL_VariantsContainerCountGet_C(TXT* txt, TXT_tt_DialogId_ ref) {
  const TXT_tt_DialogItem_* item = txt->ItemGetPointer(ref.u32_Id);
  if (item == nullptr || (item->u32_Flags & TXT_kItemContainer) == 0) return -1;
  return item->u8_VariantCount;
}

// Stores narrow characters packed four to a word, not one character per word. A count of 2 words
// holds 7 characters and the terminator; bytes behind the terminator keep their old values. A
// reference without text writes the fixed message instead.
void TXT_text2unichar_C(u32* array, TXT_tt_TextEval_ ref, i32 count) {
  if (count <= 0) return;
  const char16_t* wide = TXT::pwz_EvalToWString(ref);
  const char* narrow = wide != nullptr ? TXT::TEMP_WideCharTextToCharText(wide) : "INVALID TEXT\n";
  auto* bytes = reinterpret_cast<u8*>(array);
  const u64 room = static_cast<u64>(count) * 4 - 1;
  u64 i = 0;
  for (; i < room && narrow[i] != 0; ++i) bytes[i] = static_cast<u8>(narrow[i]);
  bytes[i] = 0;
}

// Null both when the reference has no record and when the record's key is 0 or finds no object.
// TXT_TargetGet_C behaves the same.
OBJ* TXT_OwnerGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextID_* record = pt_TxtNatRecord(ref);
  return record != nullptr ? po_TxtNatObject(record->h_OwnerKey) : nullptr;
}
OBJ* TXT_TargetGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextID_* record = pt_TxtNatRecord(ref);
  return record != nullptr ? po_TxtNatObject(record->h_TargetKey) : nullptr;
}
// 0 is also the answer for a missing record, so a script cannot tell it from a stored 0; the
// facial and animation getters share this.
i32 TXT_PriorityGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextID_* record = pt_TxtNatRecord(ref);
  return record != nullptr ? record->u8_Priority : 0;
}
i32 TXT_FacialGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextID_* record = pt_TxtNatRecord(ref);
  return record != nullptr ? record->u8_Facial : 0;
}
i32 TXT_AnimGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextID_* record = pt_TxtNatRecord(ref);
  return record != nullptr ? record->u8_Anim : 0;
}

i32 TXT_SoundGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextIDSpec_* line = pt_TxtNatLine(ref);
  // The sound is stored as an address, so its key has to be searched for; lines without a sound
  // return 0 before that.
  if (line == nullptr || TXT_b_HasSound(line->p_Sound) == 0) return 0;
  u32 branch = 0;
  return static_cast<i32>(LOA_h_AddressSearchKey(line->p_Sound, &branch));
}

f32 TXT_DelayGet_C(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextIDSpec_* line = pt_TxtNatLine(ref);
  return line != nullptr ? line->f32_Delay : 0.0f;
}

namespace {

// The constants 1 and 2: the 8-byte value follows the node word; its
// address is the operand (8 value bytes reserved) and execution goes on
// three words after the node.
u32* pu32_TxtNatConstant(u32* node) {
  // If either push fails, execution goes to the end code instead of running on without the
  // operand. The pushed address points into the script's code, where the value itself lies.
  if (SCR_PushValue(8) == nullptr || SCR_PushRef(node + 1) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  return node + 3;
}
constexpr u32 kTxtNatConstantInfo = 0x10;
constexpr SCR_tt_NodeRow TxtNatConstantRow(u32 id, const char* name) {
  return {SCR_u32_Key(id, TXT::kEngineType), &pu32_TxtNatConstant, kTxtNatConstantInfo, name, SCR_Fixed(2), {},
          {0, 0, 8, 1}};
}

// Builds one row. The argument kinds must match the parameters of fn in order. With the receiver
// Mdf, the first parameter comes from the receiver and is left out of the list; with None, every
// parameter is listed. The lambda gives the using directive a scope, so rows can write U32 or Mdf
// without a prefix.
#define TXT_NATIVE_AS(id, name, recv, fn, res, ...)                                                            \
  ([] {                                                                                                        \
    using namespace SCR_Kinds;                                                                                 \
    using A = scr_detail::Adapter<&fn, TXT::kEngineType, SCR_Recv::recv, res __VA_OPT__(, ) __VA_ARGS__>;      \
    return scr_detail::NativeRow<A>(SCR_u32_Key(id, TXT::kEngineType), name, &A::Handler);                     \
  }())
// The usual form, where the script name is the C++ function's own name.
#define TXT_NATIVE(id, recv, fn, res, ...) TXT_NATIVE_AS(id, #fn, recv, fn, res __VA_OPT__(, ) __VA_ARGS__)

// An id and the text modifier's type form a row's key, so two rows with the same id would collide.
// Rows 121, 122 and 206 give dialogue names to text functions: both kinds of reference hold the id
// first and the key second, so the same code serves them.
const SCR_tt_NodeRow kTxtNatRows[] = {
    TxtNatConstantRow(1, "txt.ref"),
    TxtNatConstantRow(2, "dial.ref"),
    TXT_NATIVE(100, None, TXT_GetByRank_C, TxtNatTextRes, U32, I32),
    TXT_NATIVE(101, None, TXT_Construct_C, TxtNatTextRes, U32, U32),
    TXT_NATIVE(102, None, TXT_IsNull_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(103, None, TXT_LangSet_C, SCR_Res::None, I32),
    TXT_NATIVE(104, None, TXT_LangGet_C, SCR_Res::I32),
    TXT_NATIVE(106, None, DIAL_GetTextList_C, SCR_Res::I32, TxtNatDialAt, TxtNatTexts),
    TXT_NATIVE(107, None, DIAL_CreateCtxt_C, SCR_Res::U32, Mdf),
    TXT_NATIVE(108, None, DIAL_DestroyCtxt_C, SCR_Res::None, U32),
    TXT_NATIVE(109, None, TXT_StrLenGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(110, None, DIAL_CreateCtxtFromDialogs_C, SCR_Res::U32, Mdf, TxtNatWords, I32),
    TXT_NATIVE(111, Mdf, DIAL_TextListGet_C, SCR_Res::I32, TxtNatDialAt, TxtNatTexts, I32),
    TXT_NATIVE(112, None, DIAL_Construct_C, TxtNatDialRes, U32, U32),
    TXT_NATIVE(113, None, DIAL_IsNull_C, SCR_Res::I32, TxtNatDial),
    TXT_NATIVE(114, Mdf, DIAL_CategoryGet_C, SCR_Res::I32, TxtNatDial),
    TXT_NATIVE(115, Mdf, DIAL_User0Get_C, SCR_Res::I32, TxtNatDial),
    TXT_NATIVE(116, Mdf, DIAL_User1Get_C, SCR_Res::I32, TxtNatDial),
    TXT_NATIVE(117, None, TXT_SetNull_C, SCR_Res::None, TxtNatTextVar),
    TXT_NATIVE(118, None, TXT_TxgKeyGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(119, None, TXT_ItemKeyGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(120, None, DIAL_RandomReset_C, SCR_Res::None, U32, TxtNatDialAt),
    TXT_NATIVE_AS(121, "DIAL_ItemKeyGet_C", None, TXT_ItemKeyGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE_AS(122, "DIAL_TxdKeyGet_C", None, TXT_TxgKeyGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(123, None, TXT_cwstr_C, SCR_Res::Ref, TxtNatText),
    TXT_NATIVE(130, Mdf, TXG_CountGet_C, SCR_Res::I32),
    TXT_NATIVE(131, Mdf, TXG_GetByRank_C, SCR_Res::I32, I32),
    TXT_NATIVE(150, None, DIAL_GetValidableList_C, SCR_Res::I32, U32, I32, TxtNatDials, I32),
    TXT_NATIVE(151, None, DIAL_Validate_C, SCR_Res::None, U32, TxtNatDialAt),
    TXT_NATIVE(152, None, DIAL_GetHelper_C, TxtNatDialRes, TxtNatDialAt),
    TXT_NATIVE(153, Mdf, DIAL_GetByRank_C, TxtNatDialRes, I32),
    TXT_NATIVE(154, Mdf, DIAL_EntryGetByRank_C, TxtNatDialRes, I32, I32, I32),
    TXT_NATIVE(155, Mdf, DIAL_DialogsCountGet_C, SCR_Res::I32),
    TXT_NATIVE(156, None, DIAL_Level0ItemsCountGet_C, SCR_Res::I32, TxtNatDialAt),
    TXT_NATIVE(157, Mdf, DIAL_VariantsContainerCountGet_C, SCR_Res::I32, TxtNatDial),
    TXT_NATIVE(160, None, TXT_text2unichar_C, SCR_Res::None, TxtNatWords, TxtNatText, I32),
    TXT_NATIVE(200, None, TXT_OwnerGet_C, SCR_Res::Ref, TxtNatText),
    TXT_NATIVE(201, None, TXT_TargetGet_C, SCR_Res::Ref, TxtNatText),
    TXT_NATIVE(202, None, TXT_PriorityGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(203, None, TXT_FacialGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(204, None, TXT_AnimGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE(205, None, TXT_SoundGet_C, SCR_Res::I32, TxtNatText),
    TXT_NATIVE_AS(206, "DIAL_SetNull_C", None, TXT_SetNull_C, SCR_Res::None, TxtNatTextVar),
    TXT_NATIVE(207, None, TXT_DelayGet_C, SCR_Res::F32, TxtNatText),
};

#undef TXT_NATIVE
#undef TXT_NATIVE_AS

void TxtNatRegister() { SCR_RegisterRows(kTxtNatRows); }

// Returns 1 only if the trigger has a modifier after resolving. The pointer must be to an
// SCR_tt_Trigger_, as it is cast unchecked.
u32 u32_TxtNatResolveTrigger(void* trigger) {
  auto* t = static_cast<SCR_tt_Trigger_*>(trigger);
  SCR::ResolveTrigger(t, 0, "Dialogue trigger");
  return t->st_Signal.po_Modifier.get() != nullptr ? 1 : 0;
}
u32 u32_TxtNatCallTrigger(void* trigger) { return SCR::CallTrigger(static_cast<SCR_tt_Trigger_*>(trigger), 0); }
// Reduces whatever non-zero value the test returns to 1.
u32 u32_TxtNatFlagTest(u32 flag) { return SF_Test_C(static_cast<i32>(flag)) != 0 ? 1 : 0; }
void TxtNatFlagSet(u32 flag) { SF_Set_C(static_cast<i32>(flag)); }
void TxtNatFlagReset(u32 flag) { SF_Reset_C(static_cast<i32>(flag)); }

}  // namespace

// The callbacks are assigned by position. Several share a signature, such as flag set and flag
// reset, so swapping them would still compile. The script rows are not registered here but when
// the last callback is called.
void TXT_InstallScript() {
  TXT::mst_ScriptOps = {&u32_TxtNatResolveTrigger, &u32_TxtNatCallTrigger, &u32_TxtNatFlagTest,
                        &TxtNatFlagSet,            &TxtNatFlagReset,       &TxtNatRegister};
}
