// TXT: the text module and the text modifier.
//
// The module holds every text line of the game in one language. A text
// modifier (engine type 8) on an object or a world refers to shared text
// groups (one per group of lines, language independent) and dialogue
// descriptors; a group owns the text list of the language loaded for it: the
// 16-bit texts of its lines, each with an optional voice sound, two
// event-track lists and a delay. Scripts name a text by {text id, group key}.
//
// The module also owns the program's language state: the table of 32
// two-letter codes, the current language (whose texts are loaded) and the
// next one (which the next texts step of a load list switches to).
//
// Groups, text lists and descriptors are loader-managed: each is shared by
// reference count through the resource loader, and its Destroy* function
// drops one reference and frees it at the last one. A modifier holds one
// reference on each group and descriptor of its tables, a group holds its
// text-list load count of references on its text list, a descriptor one on
// each of its own groups.
//
// The sound library and the scripts lie above this module: the voice sounds
// are loaded, released and filled through TXT::mst_SoundOps, and the
// dialogue triggers are read through the events' trigger reader
// (EVE::mpfn_LoadTrigger); start-up installs both.
#pragma once

#include <cstdint>
#include <utility>

#include "base/containers/too_sarray.h"
#include "base/memory/mem_owned.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;
struct EVE_tt_ListTracks;
class OBJ;
class WOR;

// A text reference (8 bytes, passed by value in scripts): null when its group
// key is 0. A dialogue id has the same layout (item id, descriptor key).
struct TXT_tt_TextEval_ {
  u32 u32_Id;
  u32 h_GroupKey;
};
struct TXT_tt_DialogId_ {
  u32 u32_Id;
  u32 h_DescriptorKey;
};

// A line of a text group: who says it to whom, and how.
struct TXT_tt_TextID_ {
  u32 u32_Id;
  u32 h_OwnerKey;   // key of the object that speaks the line (0: none)
  u32 h_TargetKey;  // key of the object spoken to
  u8 u8_Priority;
  u8 u8_Facial;
  u8 u8_Anim;
  u8 u8_Spare;  // stored, not interpreted
};

// An entry of a group's language table (the group entry's reference table).
struct TXT_tt_LangRef_ {
  u32 h_Key;      // key of the text list
  u32 u32_Flags;  // TXT_kLangRefUnused: not to be used
  u32 u32_Lang;   // language index
};
static_assert(sizeof(TXT_tt_LangRef_) == 12);
inline constexpr u32 TXT_kLangRefUnused = 0x10000000;

// The voice-sound field of a line that has no sound (stored key -1): a
// marker, never dereferenced nor released.
inline void* TXT_p_NoSound() { return reinterpret_cast<void*>(~std::uintptr_t{0}); }
// 1 when the field holds a loaded sound (neither null nor the marker).
inline u32 TXT_b_HasSound(const void* sound) { return sound != nullptr && sound != TXT_p_NoSound(); }

// A line of a text list.
struct TXT_tt_TextIDSpec_ {
  u32 u32_Id;
  u32 u32_Offset;  // in characters into the pool; TXT_kNoText: no text
  void* p_Sound;   // a sound-library file, null, or TXT_p_NoSound()
  EVE_tt_ListTracks* pt_Tracks1;
  EVE_tt_ListTracks* pt_Tracks2;
  f32 f32_Delay;
  u32 u32_SoundKind;  // the sound library's file kind (2 when not stored)
};
inline constexpr u32 TXT_kNoText = 0xFFFFFFFF;

// The text list of one language. The pool holds u32_PoolLength stored
// characters followed by a terminating 0 the loader adds.
struct TXT_tt_Text_ : MEM_Allocator_S {
  MEM_Owned<TXT_tt_TextIDSpec_> pst_Entries;
  u32 u32_Count = 0;
  MEM_Owned<char16_t> pwc_Pool;
  u32 u32_PoolLength = 0;
};

// A text group: its lines and, until the texts step after its load, the
// language table naming its text list per language.
struct TXT_tt_TextLang_ : MEM_Allocator_S {
  u32 h_Key = 0;
  MEM_Owned<TXT_tt_TextID_> pst_Texts;
  u32 u32_Count = 0;
  u16 u16_Word0 = 0;  // stored, not interpreted
  u16 u16_Word1 = 0;
  MEM_Owned<TXT_tt_LangRef_> pst_LangTable;
  u32 u32_LangCount = 0;
  u32 u32_TextLoadCount = 0;  // references this group holds on pt_Text
  TXT_tt_Text_* pt_Text = nullptr;
};

// ---- Dialogue descriptors (their runtime is the dialogue system's).

inline constexpr u32 TXT_kItemGlobal = 0x1;          // in the global item map
inline constexpr u32 TXT_kItemNeverAgain = 0x2;      // validating it makes it unavailable for good
inline constexpr u32 TXT_kItemEnabled = 0x4;         // valid in a context holding no state for it
inline constexpr u32 TXT_kItemResolved = 0x8;        // run time: its lists point at items
inline constexpr u32 TXT_kLinkSequential = 0x10;     // link modes, tested in the order
inline constexpr u32 TXT_kLinkRandom = 0x20;         //   0x20, 0x40, 0x80, 0x400, 0x10
inline constexpr u32 TXT_kLinkRandomNotLast = 0x40;
inline constexpr u32 TXT_kLinkRandomNoRepeat = 0x80;
inline constexpr u32 TXT_kItemConditionResolved = 0x100;  // run time
inline constexpr u32 TXT_kItemActionResolved = 0x200;     // run time
inline constexpr u32 TXT_kLinkOnce = 0x400;
inline constexpr u32 TXT_kItemKeepParent = 0x800;  // validating a link keeps this item current
inline constexpr u32 TXT_kItemContainer = 0x1000;  // its texts come from one of its variants
inline constexpr u32 TXT_kItemRuntimeFlags = TXT_kItemResolved | TXT_kItemConditionResolved | TXT_kItemActionResolved;
inline constexpr u32 TXT_kItemReference = 0x2000;  // a reference item (not level 0)
inline constexpr u32 TXT_kVariantSequential = 0x4000;  // variant modes, tested in the order
inline constexpr u32 TXT_kVariantRandom = 0x8000;      //   0x8000, 0x10000, 0x20000, 0x4000
inline constexpr u32 TXT_kVariantRandomNotLast = 0x10000;
inline constexpr u32 TXT_kVariantRandomNoRepeat = 0x20000;
inline constexpr u32 TXT_kItemOldVersion = 0x80000;  // set for descriptors before version 7; re-initialising
                                                     // the modifier resets such a container's history
inline constexpr u32 TXT_kDescriptorAfterLoading = 0x10000;
inline constexpr u32 TXT_kItemFlagCount = 8;  // entries of the reset and set lists
inline constexpr u32 TXT_kNoIndex = 0xFFFFFFFF;

// A dialogue item. Its id lists (enable, disable, links, variants) lie in the
// descriptor's id pool at the item's offsets; its triggers in the
// descriptor's trigger pool (TXT_kNoIndex: none).
struct TXT_tt_DialogItem_ {
  u32 u32_Id;
  u32 u32_Flags;
  u8 u8_Category;
  u8 u8_EnableCount;
  u8 u8_DisableCount;
  u8 u8_LinkCount;
  u8 u8_VariantCount;
  f32 f32_Delay;
  TXT_tt_TextEval_ ast_Texts[4];
  u32 u32_EnableAt;
  u32 u32_DisableAt;
  u32 u32_LinkAt;
  u32 u32_VariantAt;
  u32 u32_ReferencedId;  // with TXT_kItemReference; else 0
  u32 u32_ForbiddingFlag;
  u32 u32_RequiredFlag;
  u32 au32_ResetFlags[TXT_kItemFlagCount];  // -1 ends a list
  u32 au32_SetFlags[TXT_kItemFlagCount];
  u32 u32_Spare;  // stored, not interpreted
  u32 u32_ConditionAt;
  u32 u32_ActionAt;
  u16 u16_User0;
  u16 u16_User1;
  // Set at after-loading, the stored ids kept: the items the four lists
  // name, in the descriptor's pointer pool (null where an id was not
  // found: every walk skips them), the referenced item, and the triggers
  // once resolved (null when absent or not bound).
  TXT_tt_DialogItem_** ppt_Enable;
  TXT_tt_DialogItem_** ppt_Disable;
  TXT_tt_DialogItem_** ppt_Links;
  TXT_tt_DialogItem_** ppt_Variants;
  TXT_tt_DialogItem_* pt_Referenced;
  void* p_Condition;
  void* p_Action;
};

struct TXT_tt_DialogDescriptor_ : MEM_Allocator_S {
  u32 h_Key = 0;
  u32 u32_Flags = 0;
  MEM_Owned<TXT_tt_DialogItem_> pst_Items;
  u32 u32_ItemCount = 0;
  MEM_Owned<TXT_tt_TextLang_*> ppt_Groups;
  u32 u32_GroupCount = 0;
  u32 u32_Level0Count = 0;  // items without TXT_kItemReference
  MEM_Owned<u32> pu32_Ids;  // the items' id lists
  u32 u32_IdCount = 0;
  MEM_Owned<u8> pu8_Triggers;  // script trigger records, TXT_kTriggerBytes each
  u32 u32_TriggerCount = 0;
  MEM_Owned<TXT_tt_DialogItem_*> ppt_ItemPointers;  // the id pool resolved (u32_IdCount)
  MEM_Owned<TXT_tt_DialogItem_*> ppt_Level0;        // items without TXT_kItemReference, in order

  const u32* pu32_IdsAt(u32 at) const { return at < u32_IdCount ? pu32_Ids.Get() + at : nullptr; }
  u8* p_TriggerAt(u32 at) const {
    return at < u32_TriggerCount ? pu8_Triggers.Get() + static_cast<std::size_t>(at) * kTriggerBytes : nullptr;
  }
  static constexpr u32 kTriggerBytes = 224;
};

// What the module needs of the sound library (installed at start-up; a null
// member leaves that step out: no voice is queued, released or filled).
struct TXT_tt_SoundOps {
  // The sound library's file load callback (the file kind is the parameter).
  void* (*pfn_LoadFile)(LOA_tt_Ref* ref);
  void (*pfn_ReleaseFile)(void* file);
  // Loads the file's sample data (from the open load stream when one is open).
  void (*pfn_LoadFileData)(void* file);
};

// What the module needs of the scripts (installed by the text natives'
// library at start-up; a null member leaves that step out: triggers stay
// unresolved and are dropped, script flags read as clear and are not
// changed, no native is registered).
struct TXT_tt_ScriptOps {
  // Resolves a trigger record; 1 when its signal is bound afterwards.
  u32 (*pfn_ResolveTrigger)(void* trigger);
  // Runs a trigger; its result.
  u32 (*pfn_CallTrigger)(void* trigger);
  u32 (*pfn_FlagTest)(u32 flag);
  void (*pfn_FlagSet)(u32 flag);
  void (*pfn_FlagReset)(u32 flag);
  // Enters the text and dialogue natives (TXT::RegisterScript).
  void (*pfn_RegisterScript)();
};

// A sorted array (TOOsarray, growth step 10) that owns its storage: freed
// with it. It takes no storage until the first add, so module state can be
// made before the arena exists; the module frees its own at CloseModule.
class TXT_SortedArray : public TOOsarray {
 public:
  explicit TXT_SortedArray(u32 payload) {
    mu32_ElemSize = payload + 4;
    mu32_Step = 10;
  }
  ~TXT_SortedArray();
  TXT_SortedArray(const TXT_SortedArray&) = delete;
  TXT_SortedArray& operator=(const TXT_SortedArray&) = delete;
};

// A block of module state: freed like MEM_Owned, or only forgotten when the
// arena is already gone (at exit).
template <class T>
class TXT_ModuleOwned : public MEM_Owned<T> {
 public:
  TXT_ModuleOwned() = default;
  ~TXT_ModuleOwned() {
    if (MEM_gpo_Main == nullptr) (void)this->p_Release();
  }
  TXT_ModuleOwned& operator=(MEM_Owned<T>&& other) noexcept {
    MEM_Owned<T>::operator=(std::move(other));
    return *this;
  }
};

// A history record: how long the item stays unavailable (> 0: seconds of
// frame time left, -1: never again) and the choice state of its links or
// variants: a mask of used positions (bit i = position i; positions of 64
// or more keep no state), the bit of the last position, or the last
// position, by mode; u8_Last the position used last.
struct TXT_tt_History_ {
  f32 f32_Time;
  u64 u64_Flag;
  u8 u8_Last;
};
inline constexpr u64 TXT_kHistoryNoFlag = ~u64{0};
inline constexpr u8 TXT_kHistoryNoLast = 255;

class TXT : public MDF {
 public:
  static constexpr u16 kEngineType = 8;
  static constexpr u32 kLanguageCount = 32;

  TXT() { SetType(kEngineType); }
  TXT(const TXT&) = delete;
  TXT& operator=(const TXT&) = delete;

  // A dialogue context: which items one conversation enabled or disabled,
  // and its current item (0: at the top level). Scripts hold its address
  // in a 32-bit value; the natives check it against the context table.
  struct DIAL_Context : MEM_Allocator_S {
    TXT_SortedArray o_State{4};  // item id -> u32 (1 enabled, 0 disabled)
    u32 u32_Current = 0;
    TXT* po_Txt = nullptr;  // null for the default context
    // The descriptors it covers: the modifier's own table (b_All), or a
    // list of its own.
    TXT_tt_DialogDescriptor_** ppt_Descriptors = nullptr;
    u32 u32_DescriptorCount = 0;
    u32 b_All = 0;
    MEM_Owned<TXT_tt_DialogDescriptor_*> ppt_OwnList;

    u32 b_CoversDescriptor(u32 key) const;
    u32 b_CoversItem(u32 id) const;
  };

  // ---- Virtual operations.
  void Destroy(u32 deleteSelf, u32 keep) override;
  void Reinit() override;
  void RegisterScript() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewTXTInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 flags, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // `reuse` owned by the object, or a new modifier.
  static TXT* spo_GetNewTXTInstance(OBJ* owner, MDF* reuse);

  // ---- Module life.
  static void OpenModule();
  static void OneFrame();
  static void CloseModule();
  static u32 b_IsModuleOpen();

  // ---- Languages.
  // Next language := index (below 32; otherwise nothing).
  static void SetCurrentLang(u32 index);
  // Next language := the first table entry whose code matches the code's
  // first two characters without regard to case; nothing when none does
  // (a code of fewer than two characters, or null, matches none).
  static void SetCurrentLang(const char* code);
  // Current language := index (below 32; otherwise nothing).
  static void ForceCurrentLang(u32 index);
  // Current language := next language.
  static void ValidateLastLangSetting();
  static u32 GetCurrentLang() { return mu32_CurrentLang; }
  // The lower-case code of a language, "" past the table.
  static const char* pz_GetLangCode(u32 index);

  static u32 mu32_CurrentLang;
  static u32 mu32_NextCurrentLang;

  // ---- Lookups (linear, shortened by a last-hit index per function).
  static u32 u32_SearchID(const TXT_tt_TextLang_* group, u32 id);
  static u32 u32_SearchIDSpec(const TXT_tt_Text_* list, u32 id);
  static TXT_tt_TextIDSpec_* pt_IDToTextIDSpec(u32 id, const TXT_tt_TextLang_* group);
  static TXT_tt_TextID_* pt_IDToTextID(u32 id, const TXT_tt_TextLang_* group);
  static void EvalToInternal(TXT_tt_TextEval_ ref, TXT_tt_TextID_** record, TXT_tt_TextLang_** group);
  // The text of a reference: a pointer into its text list's pool, the empty
  // text for a line without text, or null.
  static const char16_t* pwz_EvalToWString(TXT_tt_TextEval_ ref);
  // The low byte of every character, in a module buffer valid until the
  // next call (null text: the empty text).
  static const char* TEMP_WideCharTextToCharText(const char16_t* wide);
  static void GetEvalByRank(TXT_tt_TextEval_* out, u32 groupKey, u32 rank);
  // The last-hit indices of the two searches (shared by all groups).
  static u32 su32_SearchIDCache;
  static u32 su32_SearchIDSpecCache;

  // ---- Language switch (the texts step of a load list).
  u32 TXT_LoadLangData(u32 lang);
  void TXT_LoadLangData2(u32 lang);
  void TXT_AfterLoadingLangData();
  static u32 TXG_LoadLangData(TXT_tt_TextLang_* group, u32 lang);
  static void TXG_LoadLangData2(TXT_tt_TextLang_* group, u32 lang);
  static void TXL_LoadLangData2(TXT_tt_Text_* list);
  static void TXG_AfterLoadingLangData(TXT_tt_TextLang_* group, u32 lang);
  static void TXD_AfterLoadingLangData(TXT_tt_DialogDescriptor_* descriptor);

  // ---- Loaders and destruction (txt_loaders.cpp).
  static void* p_Callback_LoadTXT(LOA_tt_Ref* ref);
  static void* p_Callback_LoadTxg(LOA_tt_Ref* ref);
  static void* p_Callback_LoadTxl(LOA_tt_Ref* ref);
  static void* p_Callback_LoadTxd(LOA_tt_Ref* ref);
  static void DestroyTxg(TXT_tt_TextLang_* group);
  static void DestroyTxl(TXT_tt_Text_* list);
  static void DestroySpecId(TXT_tt_TextIDSpec_* entry);
  static void DestroyTxd(TXT_tt_DialogDescriptor_* descriptor);

  static TXT_tt_SoundOps mst_SoundOps;
  static TXT_tt_ScriptOps mst_ScriptOps;

  // ---- Dialogues (txt_dialog.cpp).
  // Rebuilds the item map (id -> item) and the father map (id -> descriptor
  // key) from the descriptors, a later one overriding an earlier one.
  void UpdateItemPointerTable();
  // The item of this modifier's map, else of the global map; null when
  // absent or when the found item's id differs.
  TXT_tt_DialogItem_* ItemGetPointer(u32 id) const;
  u32 ItemGetFather(u32 id) const;  // 0 when absent
  TXT_tt_DialogDescriptor_* pt_GetDialog(u32 index) const;
  // Points the id lists of the descriptor's unresolved items at this
  // modifier's items (once per descriptor, flag 0x8).
  void ResolveItemLists(TXT_tt_DialogDescriptor_* descriptor) const;
  // Triggers, global items and the level-0 table, once (flag 0x10000).
  static void AfterLoadingTxd(TXT_tt_DialogDescriptor_* descriptor);

  static void GlobalSetDialogItem(TXT_tt_DialogItem_* item);
  // Removes the item from the global map when the map holds this item.
  static void GlobalResetDialogItem(TXT_tt_DialogItem_* item);

  static void HistoryAddItem(u32 id, f32 time, u64 flag, u8 last);
  static f32 HistoryGetItemTime(u32 id);  // 0.0 when absent
  static u64 HistoryGetItemFlag(u32 id);  // TXT_kHistoryNoFlag when absent
  static void HistorySetItemFlag(u32 id, u64 flag);
  static u8 HistoryGetItemLast(u32 id);  // 255 when absent
  static void HistoryResetItem(u32 id);
  static void HistoryUpdate(f32 dt);
  static void ReinitPeriods();

  // With a null owner, the default context in slot 0 (made when none
  // exists); else a new context over the owner's descriptors (keys null) or
  // over those the keys name.
  static DIAL_Context* CreateDialogContext(TXT* owner, const u32* keys, u32 count);
  static void DestroyDialogContext(u32 index);
  static void DestroyDialogContext(DIAL_Context* context);
  // The context a script value names, or null when the table holds none
  // at that address.
  static DIAL_Context* po_FindDialogContext(u32 handle);

  u32 bItemIsValidable(const DIAL_Context* context, const TXT_tt_DialogItem_* item, u32 deep) const;
  // The links the item offers now (at most max ids written); their number.
  u32 RandomizeLinkToItems(const DIAL_Context* context, const TXT_tt_DialogItem_* item, u32 category, u32* out,
                           u32 max) const;
  u32 GetValidableDialogList(const DIAL_Context* context, u32 category, u32* outIds, u32 max) const;
  u32 GetValidableDialogList(const DIAL_Context* context, u32 category, TXT_tt_DialogId_* out, u32 max) const;
  u32 ValidateDialog(DIAL_Context* context, const TXT_tt_DialogId_* id) const;
  void RandomReset(const DIAL_Context* context, const TXT_tt_DialogId_* id) const;
  // Chooses a variant of a container by its mode: 1 with the variant's id
  // (and its position) when one is chosen; 1 with out left 0 when none.
  static u32 RandomizeVariantsItems(const TXT_tt_DialogItem_* item, u32& out, u32* position = nullptr);
  // The item's texts (a container's from a chosen variant), count at most 4.
  u32 GetDialogText(u32 itemId, TXT_tt_TextEval_* out, u32 count) const;

  static TXT_SortedArray mo_History;     // item id -> TXT_tt_History_
  static TXT_SortedArray mo_GlobalItem;  // item id -> item
  static TXT_ModuleOwned<DIAL_Context*> map_DialogContextTable;
  static u32 mu_DialogContextNb;
  static u32 mu_DialogContextTableSize;
  // The module's constant texts, in the arena while the module is open (so
  // that their addresses fit script values): "INVALID TEXT" and the empty
  // text.
  static const char16_t* spwz_InvalidText();
  static const char16_t* spwz_EmptyText();

  // ---- Tables.
  u32 mu32_GroupCount = 0;
  MEM_Owned<TXT_tt_TextLang_*> mapt_Groups;
  MEM_Owned<TXT_tt_DialogDescriptor_*> mapt_Descriptors;
  u32 mu32_DescriptorCount = 0;
  TXT_SortedArray mo_FatherMap{4};               // item id -> descriptor key
  TXT_SortedArray mo_ItemMap{sizeof(void*)};     // item id -> item

  // The world whose text list holds this modifier (its owner world, or its
  // owner object's world), or null.
  WOR* po_GetTextWorld() const;
};

// Adds the text modifier type to the engine-type registry.
u32 TXT_RegisterEngineTypes();

// The dialogue state's part of TXT::OpenModule and TXT::CloseModule: the
// history, the global item map, the constant texts and the default context.
void TXT_OpenDialogs();
void TXT_CloseDialogs();
// Destroys every context of the modifier (TXT::Destroy), or every context
// of the program, the default one included (TXT::Reinit).
void TXT_DestroyContextsOf(const TXT* txt);
void TXT_DestroyAllContexts();
