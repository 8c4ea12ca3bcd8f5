// The script loaders: variable tables, functions, procedure lists, rule
// lists, data-set lists, models and instances, read through the typed
// readers (on entries and on load streams alike), and the signals stored in
// buffers.
//
// Stored data is outside input: every count is checked against the bytes
// left before anything is allocated for it, descriptions must name a slot
// of their table once and lie inside its block, and a loader that finds its
// data cut short or inconsistent reports it, frees what it built and yields
// null (the slot stays null).

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "script/scr2cpp.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// Every typed read names the mode its bytes belong to. A field read with the wrong mode shifts the
// cursor for whatever follows it on one of the sources.
constexpr u8 kAlways = LOA_kModeAlways;
constexpr u8 kMode1 = LOA_kModeNotIn23;
constexpr u8 kMode3 = LOA_kModeNotIn3;

// Smallest stored sizes, used to bound counts before allocating.
constexpr u32 kMinVarInfoBytes = 52;
// A count word of 0, the block size and the initial size: 3 words.
constexpr u32 kMinVarTableBytes = 12;
// An empty variable table, a name length, the flags and an empty stream's count: 12 + 4 + 2 + 4 =
// 22 bytes.
constexpr u32 kMinProcBytes = kMinVarTableBytes + 4 + 2 + 4;
// Like a procedure but with three stream counts: 12 + 4 + 2 + 12 = 30 bytes. Fields that only
// later formats have are left out, so the bound holds for old data too.
constexpr u32 kMinRuleBytes = kMinVarTableBytes + 4 + 2 + 3 * 4;
constexpr u32 kMinDataSetBytes = 4 + kMinVarTableBytes;
// Structures nest member tables; deeper nesting is refused.
constexpr u32 kMaxMemberDepth = 16;
// Higher format numbers are read as this one.
constexpr u32 kMaxFormat = 3;

// Bytes the current read may still take: the open stream's, or those of the
// read bounds after the cursor.
u32 BytesLeft(char* cursor) {
  if (LOA_b_IsStreaming() != 0) return LOA_u32_StreamBytesLeft();
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  const std::less<const char*> less;
  // A cursor outside the bounds has nothing left, so the count checks refuse it. std::less orders
  // pointers of unrelated blocks, which the plain operator does not promise.
  if (cursor == nullptr || bounds.pc_Begin == nullptr || less(cursor, bounds.pc_Begin) || less(bounds.pc_End, cursor))
    return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

// 1 when count items of at least `each` bytes may follow; else the data is
// reported as bad.
u32 b_CountFits(char* cursor, u32 count, u32 each, const char* what) {
  // The product is taken in 64 bits; in 32 bits a count of 0x40000000 with 4 bytes each would wrap
  // to 0 and pass. A count of 0 fits even at the very end of the data.
  if (count == 0 || static_cast<u64>(count) * each <= BytesLeft(cursor)) return 1;
  SCR_ReportBadData(what);
  return 0;
}

// A stored string: u32 length and the bytes; a zero-terminated arena copy,
// or null for the empty string.
char* ReadString(char** cursor, u8 mode = kAlways) {
  // Null stands for an empty string, bad data and a failed allocation alike; LOA_b_ReadFailed
  // tells bad data from the other two.
  const u32 n = LOA_u32_Read(cursor, mode);
  if (n == 0 || LOA_b_ReadFailed()) return nullptr;
  if (n >= BytesLeft(*cursor) + 1u) {
    SCR_ReportBadData("a name runs past the data");
    return nullptr;
  }
  char* text = static_cast<char*>(SCR_p_AllocZero(n + 1));
  if (text == nullptr) {
    // Without memory the name is only skipped, so the cursor stays in step and the load goes on
    // with a null name.
    LOA_SkipBytes(n, cursor, mode);
    return nullptr;
  }
  LOA_ReadCharArray(text, cursor, static_cast<i32>(n), mode);
  return text;
}

// A stream of m words; the words of the entry-only copy that follows some
// streams are skipped by the caller.
u32* ReadStream(char** cursor, u32* words) {
  // The word count is set only together with a stream, so words != 0 means that the stream exists.
  // Unlike a missing name, a stream that finds no memory fails the load.
  const u32 m = LOA_u32_Read(cursor, kAlways);
  *words = 0;
  if (m == 0 || LOA_b_ReadFailed()) return nullptr;
  if (b_CountFits(*cursor, m, 4, "a node stream runs past the data") == 0) return nullptr;
  u32* stream = SCR_pt_New<u32>(m);
  if (stream == nullptr) {
    LOA_SetReadFailed();
    return nullptr;
  }
  LOA_ReadU32Array(stream, cursor, m, kAlways);
  *words = m;
  return stream;
}

// The stream, then m words of mode 1 (entries only).
u32* ReadStreamAndCopy(char** cursor, u32* words) {
  u32* stream = ReadStream(cursor, words);
  // The copy is as long as the stream and is absent for an empty one. After a failed read words is
  // 0 and nothing is skipped.
  if (*words != 0) LOA_SkipBytes(4 * *words, cursor, kMode1);
  return stream;
}

// Member tables are released through SCR_FreeVarTable, which comes back here for their own
// members. The null test matters because LoadVars sets the count before it has the array.
void FreeVarInfos(SCR_tt_Var_* table) {
  if (table->pt_Infos == nullptr) return;
  for (u32 i = 0; i < table->u32_Count; ++i) {
    SCR_Free(table->pt_Infos[i].pz_Name);
    SCR_FreeVarTable(table->pt_Infos[i].pt_Members);
  }
  SCR_Free(table->pt_Infos);
}

// Every description lies inside the table's block; a structure's elements
// are whole member blocks.
u32 b_VarTableConsistent(const SCR_tt_Var_& table) {
  // SCR_u32_ElementCount and the data-set readers rely on what is checked here when they divide
  // sizes and add offsets.
  const u32 base = SCR_u32_BaseOf(table);
  for (u32 i = 0; i < table.u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table.pt_Infos[i];
    // An offset below the base would wrap in the subtraction of the next test.
    if (info.u32_Offset < base) return 0;
    if (static_cast<u64>(info.u32_Offset - base) + info.u32_Size > table.u32_BlockSize) return 0;
    // With member blocks of 12 bytes a size of 36 is three elements and passes, while 40 is
    // refused. A member block of size 0 is left out, as it cannot divide.
    if (info.pt_Members != nullptr && info.pt_Members->u32_BlockSize != 0 &&
        info.u32_Size % info.pt_Members->u32_BlockSize != 0)
      return 0;
  }
  return 1;
}

// Declared ahead because descriptions and tables call each other for nested structures.
SCR_tt_Var_* LoadVars(char** cursor, u32 first, u32 depth);

// One description into the table's slots; 0 on bad data.
u32 b_LoadVarInfo(char** cursor, SCR_tt_Var_* table, u32 format, std::vector<u8>* used, u32 depth) {
  const u32 slot = LOA_u32_Read(cursor, kAlways);
  const u32 type = LOA_u32_Read(cursor, kAlways);
  if (LOA_b_ReadFailed()) return 0;
  // Descriptions may come in any order. As there are exactly count of them and none may repeat a
  // slot, a finished table has every slot filled. A repeat would also overwrite a name and member
  // table that nothing else holds.
  if (slot >= table->u32_Count || (*used)[slot] != 0) {
    SCR_ReportBadData("a variable description names a slot outside its table or twice");
    return 0;
  }
  (*used)[slot] = 1;
  SCR_tt_VarInfo_& info = table->pt_Infos[slot];
  info.u32_Type = type;
  // Format 0 stores no dimension word; reading one there would shift all following fields.
  info.u32_Dimension = format >= 1 ? LOA_u32_Read(cursor, kAlways) : 0x10000;
  if (format >= 2) LOA_u32_Read(cursor, kMode1);
  info.u32_Offset = LOA_u32_Read(cursor, kAlways);
  info.u32_Size = LOA_u32_Read(cursor, kAlways);
  info.u32_D0 = LOA_u32_Read(cursor, kAlways);
  info.u32_D1 = LOA_u32_Read(cursor, kAlways);
  info.u32_D2 = LOA_u32_Read(cursor, kAlways);
  const u32 nameLength = LOA_u32_Read(cursor, kAlways);
  u32 further[3];
  // Lengths of three more texts, which lie behind the name in mode 1 data and are skipped below,
  // once the name has been read.
  for (u32& n : further) n = LOA_u32_Read(cursor, kAlways);
  info.u16_Flags = LOA_u16_Read(cursor, kAlways);
  info.mu8_Compression = LOA_u8_Read(cursor, kAlways);
  info.u8_SaveStruct = LOA_u8_Read(cursor, kAlways);
  if (format >= 3) info.u8_SaveId = LOA_u8_Read(cursor, kAlways);
  info.u32_MemberWord = LOA_u32_Read(cursor, kAlways);
  if (LOA_b_ReadFailed()) return 0;
  if (nameLength != 0) {
    // Checked before the allocation, so a broken length cannot ask for a huge block.
    if (nameLength > BytesLeft(*cursor)) {
      SCR_ReportBadData("a variable name runs past the data");
      return 0;
    }
    info.pz_Name = static_cast<char*>(SCR_p_AllocZero(nameLength + 1));
    // The zero return is enough here: LoadVars answers it with its fail path, which marks the read
    // as failed and frees the table.
    if (info.pz_Name == nullptr) return 0;
    LOA_ReadCharArray(info.pz_Name, cursor, static_cast<i32>(nameLength), kAlways);
  }
  for (u32 n : further) LOA_SkipBytes(n, cursor, kMode1);
  if (type == SCR_kTypeStruct || (type == SCR_kTypeList && format >= 2)) {
    // This word is either the mark for no members or already the first word of the nested table.
    // It has been consumed, so it is handed on as first.
    const u32 w2 = LOA_u32_Read(cursor, kAlways);
    if (LOA_b_ReadFailed()) return 0;
    if (w2 != SCR_kNoMembers) {
      // Each level is a recursive call, so the limit bounds the stack that stored data can use up.
      if (depth >= kMaxMemberDepth) {
        SCR_ReportBadData("structures nest too deep");
        return 0;
      }
      info.pt_Members = LoadVars(cursor, w2, depth + 1);
      if (LOA_b_ReadFailed()) return 0;
    }
  }
  return LOA_b_ReadFailed() == 0 ? 1u : 0u;
}

// Reads a whole table: header, descriptions, block sizes and initial values. Null is also the
// result for an empty table, so callers must ask LOA_b_ReadFailed to tell it from a failure.
SCR_tt_Var_* LoadVars(char** cursor, u32 first, u32 depth) {
  // 0xFFFFFFFF says that the caller has not read the first word yet; other values are that word
  // itself.
  const u32 w = first == 0xFFFFFFFF ? LOA_u32_Read(cursor, kAlways) : first;
  u32 base = SCR_kNoBase;
  u32 count = w;
  u32 format = 0;
  // A first word that is no header mark is the count itself, with no base and format 0: a 3 means
  // that three descriptions follow. The header marks put a base and a count behind them, the
  // second one also a format number.
  if (w == SCR_kVarHeader || w == SCR_kVarHeaderFormat) {
    base = LOA_u32_Read(cursor, kAlways);
    count = LOA_u32_Read(cursor, kAlways);
    if (w == SCR_kVarHeaderFormat) format = LOA_u32_Read(cursor, kAlways);
  }
  if (LOA_b_ReadFailed()) return nullptr;
  if (format > kMaxFormat) format = kMaxFormat;

  SCR_tt_Var_* table = nullptr;
  // The one way out on errors. It accepts a table in any state of completion, null included,
  // because SCR_FreeVarTable skips the parts that are null.
  auto fail = [&]() -> SCR_tt_Var_* {
    SCR_FreeVarTable(table);
    LOA_SetReadFailed();
    return nullptr;
  };
  if (count != 0) {
    // A description takes at least 52 bytes, so 10 of them need 520 bytes left. This comes before
    // the arrays that are sized by the count.
    if (b_CountFits(*cursor, count, kMinVarInfoBytes, "a variable count runs past the data") == 0) return fail();
    table = SCR_pt_New<SCR_tt_Var_>();
    if (table == nullptr) return fail();
    table->u32_Base = base;
    table->u32_Count = count;
    table->pt_Infos = SCR_pt_New<SCR_tt_VarInfo_>(count);
    if (table->pt_Infos == nullptr) return fail();
    std::vector<u8> used(count, 0);
    for (u32 i = 0; i < count; ++i)
      if (b_LoadVarInfo(cursor, table, format, &used, depth) == 0) return fail();
  }
  const u32 blockSize = LOA_u32_Read(cursor, kAlways);
  const u32 initSize = LOA_u32_Read(cursor, kAlways);
  if (LOA_b_ReadFailed()) return fail();
  // No block at all: a table without descriptions stays null, and existing descriptions pass only
  // with size 0 at the base.
  if (blockSize == 0 && initSize == 0) {
    if (table != nullptr && b_VarTableConsistent(*table) == 0) {
      SCR_ReportBadData("a variable lies outside its block");
      return fail();
    }
    return table;
  }
  if (blockSize > 0x7FFFFFFF) {
    SCR_ReportBadData("a variable block size is negative");
    return fail();
  }
  // A block may come without descriptions; it still needs a table to carry its size and values.
  if (table == nullptr) {
    table = SCR_pt_New<SCR_tt_Var_>();
    if (table == nullptr) return fail();
    table->u32_Base = base;
  }
  table->u32_BlockSize = blockSize;
  table->u32_InitSize = initSize;
  // Done before the initial values are read, so later passes over them can take offsets and sizes
  // as checked.
  if (b_VarTableConsistent(*table) == 0) {
    SCR_ReportBadData("a variable lies outside its block");
    return fail();
  }
  if (initSize != 0 && blockSize != 0) {
    // The initial size only says whether values follow; their amount comes from the block size.
    // They are stored as whole words, so a block of 10 bytes reads 2 words and its last 2 bytes
    // stay 0.
    const u32 words = blockSize / 4;
    if (b_CountFits(*cursor, words, 4, "initial values run past the data") == 0) return fail();
    table->pu8_Init = static_cast<u8*>(SCR_p_AllocZero(blockSize));
    if (table->pu8_Init == nullptr) return fail();
    LOA_ReadU32Array(reinterpret_cast<u32*>(table->pu8_Init), cursor, words, kAlways);
    if (LOA_b_ReadFailed()) return fail();
  }
  return table;
}

BIG* Project() { return ViD_gpo_Project; }

// The callback of each resource type an initial value may hold.
LOA_tdpfn_LoadCallback ResourceCallback(u32 type) {
  switch (type) {
    case SCR_kTypeCurve: return MTH_p_Callback_LoadCurve;
    case SCR_kTypeEventTrack:
    case SCR_kTypeTrackList: return EVE::p_Callback_LoadTrl;
    case SCR_kTypeTga: return K3D_texture::p_Callback_LoadTga;
    case SCR_kTypeJpeg: return K3D_texture::p_Callback_LoadJpeg;
    default: return nullptr;
  }
}

char* OpenEntry(LOA_tt_Ref* ref) {
  // The entry's size is not kept, because later checks ask BytesLeft for the read bounds. The
  // fourth argument 0 asks for the entry's data; LoadModel passes 1 for the reference table.
  u32 size = 0;
  return static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
}

void ReportRefused(const char* kind, u32 key) {
  CFG_Report("[SCR]ERR0010: Script %s with key $k%x is malformed or cut short\n", kind, key);
}

}  // namespace

// ---- Arena records.

void* SCR_p_AllocZero(u32 n) {
  // A request for 0 bytes gives null, so a null result is not by itself a lack of memory.
  if (n == 0) return nullptr;
  void* p = MEM_gpo_Main->p_Alloc(n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

void SCR_Free(void* p) {
  if (p != nullptr) MEM_gpo_Main->Free(p);
}

// Also marks the current read as failed. Callers can thus go on to their next LOA_b_ReadFailed
// test without passing an error along.
void SCR_ReportBadData(const char* what) {
  CFG_Report("[SCR]ERR0011: %s\n", what);
  LOA_SetReadFailed();
}

// Frees the descriptions with their member tables, then the values, then the record. References
// still queued on slots in the values must be taken back before this call.
void SCR_FreeVarTable(SCR_tt_Var_* table) {
  if (table == nullptr) return;
  FreeVarInfos(table);
  SCR_Free(table->pu8_Init);
  SCR_Free(table);
}

// The caller chooses how variable tables are released; the loaders pass SCR_FreeVarTable.
// Everything else in the list is freed here, and parts that are still null are allowed, so
// half-read lists can be passed.
void SCR_FreeProcList(SCR_tt_ProcedureList_* list, void (*freeVars)(SCR_tt_Var_*)) {
  if (list == nullptr) return;
  freeVars(list->pt_Vars);
  for (u32 i = 0; list->pt_Procs != nullptr && i < list->u16_Count; ++i) {
    freeVars(list->pt_Procs[i].pt_Locals);
    SCR_Free(list->pt_Procs[i].pz_Name);
    SCR_Free(list->pt_Procs[i].pu32_Stream);
  }
  SCR_Free(list->pt_Procs);
  // These are cells that hold a block: the block goes first, as its address is only found in the
  // cell.
  for (u8** cell : {list->ppu8_LibCurrent, list->ppu8_LibInit}) {
    if (cell == nullptr) continue;
    SCR_Free(*cell);
    SCR_Free(cell);
  }
  SCR_Free(list);
}

void SCR_FreeRuleList(SCR_tt_RuleList_* list, void (*freeVars)(SCR_tt_Var_*)) {
  if (list == nullptr) return;
  for (u32 i = 0; list->pt_Rules != nullptr && i < list->u16_Count; ++i) {
    SCR_tt_Rule_& rule = list->pt_Rules[i];
    freeVars(rule.pt_Vars);
    SCR_Free(rule.pz_Name);
    for (u32* stream : rule.apu32_Streams) SCR_Free(stream);
  }
  // Groups point at rules inside the pt_Rules array, so only their pointer arrays are freed here;
  // the rules go once, with that array.
  for (u32 g = 0; list->pt_Groups != nullptr && g < list->u32_GroupCount; ++g) SCR_Free(list->pt_Groups[g].ppt_Rules);
  SCR_Free(list->pt_Groups);
  SCR_Free(list->pt_Rules);
  SCR_Free(list);
}

void SCR_FreeDataSetList(SCR_tt_DataSetList_* list, void (*freeVars)(SCR_tt_Var_*)) {
  if (list == nullptr) return;
  for (u32 i = 0; list->pt_Sets != nullptr && i < list->u32_Count; ++i) {
    SCR_Free(list->pt_Sets[i].pz_Name);
    SCR_Free(list->pt_Sets[i].pz_SecondName);
    freeVars(list->pt_Sets[i].pt_Vars);
    // The field cache of the data-set readers, one block made on the first lookup and null until
    // then.
    SCR_Free(list->pt_Sets[i].p_Runtime);
  }
  SCR_Free(list->pt_Sets);
  SCR_Free(list);
}

// A structure's element is its member block. Otherwise a first dimension other than 0 means an
// array of 4-byte elements: D0 = 5 with 20 bytes gives 5 elements. Without a dimension the whole
// variable is one element, so 12 bytes count as 1.
u32 SCR_u32_ElementSize(const SCR_tt_VarInfo_& info) {
  if (info.pt_Members != nullptr && info.pt_Members->u32_BlockSize != 0) return info.pt_Members->u32_BlockSize;
  return info.u32_D0 != 0 ? 4u : info.u32_Size;
}

u32 SCR_u32_ElementCount(const SCR_tt_VarInfo_& info) {
  const u32 element = SCR_u32_ElementSize(info);
  return element == 0 ? 0u : info.u32_Size / element;
}

SCR_tt_Procedure_* SCR_pt_FindSignalProc(SCR_tt_ProcedureList_* list, const char* name) {
  // ResolveSignal gets the list from a key search that returns an untyped address, so the mark is
  // tested before any field is used as a list's.
  if (list == nullptr || list->u32_Mark != SCR_kProcListMark) return nullptr;
  for (u32 i = 0; i < list->u16_Count; ++i) {
    SCR_tt_Procedure_& proc = list->pt_Procs[i];
    // Ordinary procedures are passed over even when the name matches; a signal can reach only
    // those with a signal flag.
    if ((proc.u16_Flags & SCR_kProcSignalMask) == 0 || proc.pz_Name == nullptr) continue;
    if (std::strncmp(proc.pz_Name, name, SCR_kNameSize) == 0) return &proc;
  }
  return nullptr;
}

// ---- Variable tables.

// Reading a table ends with queuing the resource keys its initial values
// hold. A load callback that refuses its entry afterwards, or frees a table
// it does not keep, takes those references back (LOA_DropPending) before
// the table goes.
SCR_tt_Var_* SCR::pt_LoadVars(void** cursor, u32 first, u32) {
  SCR_tt_Var_* table = LoadVars(reinterpret_cast<char**>(cursor), first, 0);
  // Only the outermost table gets here, after it has been read whole. Member tables are read
  // through LoadVars, which queues nothing.
  if (table != nullptr) ResolveOneBuf(table, table->pu8_Init);
  return table;
}

void SCR::ResolveOneBuf(SCR_tt_Var_* table, u8* initial) {
  if (table == nullptr || initial == nullptr) return;
  SCR_ForEachResource(*table, initial, [](u32* slot, u32 type) {
    // The slot holds a key and its address goes into the load queue, so the block must stay in
    // place until the load is done or LOA_DropPending takes it back. A key of 0 means no resource.
    if (*slot != 0) LOA_MakeFileRef(*slot, slot, ResourceCallback(type), 0, 0);
  });
}

// ---- Entries.

void* SCR::p_Callback_LoadFunction(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  SCR_tt_Function_* function = SCR_pt_New<SCR_tt_Function_>();
  if (function == nullptr) return nullptr;
  // The length of the queue before this entry adds to it; on failure LOA_DropPending cuts the
  // queue back to it.
  const u32 queued = LOA_u32_PendingCount();
  const u32 w = LOA_u32_Read(&cursor, kAlways);
  // Only entries that start with this mark carry flags and a name.
  if (w == SCR_kVarHeader) {
    LOA_u32_Read(&cursor, kAlways);
    const u32 flags = LOA_u32_Read(&cursor, kAlways);
    if ((flags & 0x2) != 0) function->u16_Flags |= SCR_kFunctionOverridable;
    if ((flags & 0x4) != 0) function->u16_Flags |= SCR_kFunctionRunOnSwitch;
    const u32 n = LOA_u32_Read(&cursor, kAlways);
    // Names are cut to 63 characters.
    const u32 kept = n < SCR_kNameSize - 1 ? n : SCR_kNameSize - 1;
    if (!LOA_b_ReadFailed() && n <= BytesLeft(cursor)) {
      LOA_ReadCharArray(function->az_Name, &cursor, static_cast<i32>(kept), kAlways);
      // The cursor must pass the full stored name: with 100 characters, 63 are read and 37
      // skipped. Otherwise the next word would be taken from inside the name.
      LOA_SkipBytes(n - kept, &cursor, kAlways);
    } else {
      LOA_SetReadFailed();
    }
  }
  LOA_u32_Read(&cursor, kAlways);
  LOA_u32_Read(&cursor, kAlways);
  if (!LOA_b_ReadFailed()) function->pt_Locals = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
  if (!LOA_b_ReadFailed()) {
    function->pu32_Stream = ReadStream(&cursor, &function->u32_StreamWords);
    // Here one more word stands between the stream and its copy, which is why ReadStreamAndCopy
    // does not fit.
    LOA_u32_Read(&cursor, kMode3);
    LOA_SkipBytes(4 * function->u32_StreamWords, &cursor, kMode1);
  }
  if (LOA_b_ReadFailed()) {
    ReportRefused("function", ref->h_Key);
    // Has to come before the frees, since the queue holds addresses of slots inside the locals'
    // initial values.
    LOA_DropPending(queued);
    SCR_FreeVarTable(function->pt_Locals);
    SCR_Free(function->pu32_Stream);
    SCR_Free(function);
    return nullptr;
  }
  if (function->pt_Locals != nullptr) function->u16_LocalSize = static_cast<u16>(function->pt_Locals->u32_BlockSize);
  // A function the compiled scripts run keeps no node stream.
  if (SCR2CPP_b_IsActive() != 0) {
    function->p_CompiledEntry = reinterpret_cast<void*>(SCR2CPP_CallGetModelTrackFunction(ref->h_Key));
    // Without a compiled entry the stream stays and the function is interpreted, so both kinds can
    // occur side by side.
    if (function->p_CompiledEntry != nullptr) {
      SCR_Free(function->pu32_Stream);
      function->pu32_Stream = nullptr;
      function->u32_StreamWords = 0;
    }
  }
  return function;
}

void* SCR::p_Callback_LoadProcList(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  SCR_tt_ProcedureList_* list = SCR_pt_New<SCR_tt_ProcedureList_>();
  if (list == nullptr) return nullptr;
  list->u32_Mark = SCR_kProcListMark;
  const u32 queued = LOA_u32_PendingCount();
  list->pt_Vars = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
  const u16 count = LOA_u16_Read(&cursor, kAlways);
  if (!LOA_b_ReadFailed() && count != 0 && b_CountFits(cursor, count, kMinProcBytes, "a procedure count runs past the data")) {
    list->pt_Procs = SCR_pt_New<SCR_tt_Procedure_>(count);
    if (list->pt_Procs != nullptr) list->u16_Count = count;
  }
  // Covers a count that did not fit as well as a failed allocation. A count of 0 is valid and
  // leaves the array null.
  if (count != 0 && list->pt_Procs == nullptr) LOA_SetReadFailed();
  for (u32 i = 0; i < list->u16_Count && !LOA_b_ReadFailed(); ++i) {
    SCR_tt_Procedure_& proc = list->pt_Procs[i];
    proc.pt_List = list;
    // A second mark besides queued: the compiled case below takes back only the references of this
    // procedure's locals, while those of the list's variables stay queued.
    const u32 queuedBefore = LOA_u32_PendingCount();
    proc.pt_Locals = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
    if (LOA_b_ReadFailed()) break;
    proc.pz_Name = ReadString(&cursor);
    proc.u16_Flags = LOA_u16_Read(&cursor, kAlways);
    LOA_u32_Read(&cursor, kMode1);
    if (LOA_b_ReadFailed()) break;
    // Read even when the procedure is compiled, because the next one starts behind the stream and
    // its copy.
    proc.pu32_Stream = ReadStreamAndCopy(&cursor, &proc.u32_StreamWords);
    if (proc.pt_Locals != nullptr) proc.u16_LocalSize = static_cast<u16>(proc.pt_Locals->u32_BlockSize);
    // Compiled procedure lists keep neither locals nor streams.
    if (SCR2CPP_b_IsWorCompiled() != 0) {
      LOA_DropPending(queuedBefore);
      SCR_FreeVarTable(proc.pt_Locals);
      SCR_Free(proc.pu32_Stream);
      proc.pt_Locals = nullptr;
      proc.pu32_Stream = nullptr;
      proc.u32_StreamWords = 0;
      proc.u16_LocalSize = 0;
    }
  }
  list->u32_Trailing = LOA_u32_Read(&cursor, kAlways);
  if (LOA_b_ReadFailed()) {
    ReportRefused("procedure list", ref->h_Key);
    LOA_DropPending(queued);
    SCR_FreeProcList(list, SCR_FreeVarTable);
    return nullptr;
  }
  return list;
}

namespace {

// The compiled entries of a rule: a stream whose entry the module gives is
// dropped; the others stay and are interpreted.
void TakeCompiledRule(SCR_tt_Rule_* rule, u32 listKey) {
  // The module returns the action entry and gives start and stop through pointers. The rule is
  // identified by its list's key and its order number, so the order must have been read before.
  SCR2CPP_tdpfn_Rule start = nullptr;
  SCR2CPP_tdpfn_Rule stop = nullptr;
  const SCR2CPP_tdpfn_Rule action = SCR2CPP_CallGetModelRuleFunctions(listKey, rule->u16_Order, &start, &stop);
  // Follows the stream order of a rule: 0 start, 1 stop, 2 action. Changing it here would free the
  // wrong stream.
  const SCR2CPP_tdpfn_Rule entries[3] = {start, stop, action};
  for (u32 s = 0; s < 3; ++s) {
    rule->ap_CompiledEntries[s] = reinterpret_cast<void*>(entries[s]);
    if (entries[s] == nullptr) continue;
    SCR_Free(rule->apu32_Streams[s]);
    rule->apu32_Streams[s] = nullptr;
    rule->au32_StreamWords[s] = 0;
  }
}

}  // namespace

void* SCR::p_Callback_LoadRuleList(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  SCR_tt_RuleList_* list = SCR_pt_New<SCR_tt_RuleList_>();
  if (list == nullptr) return nullptr;
  const u32 queued = LOA_u32_PendingCount();
  const u16 w = LOA_u16_Read(&cursor, kAlways);
  u32 format = 0;
  u16 count = w;
  // Without the mark the first word is already the rule count and the format is 0, which has
  // neither groups nor sectors.
  if (w == SCR_kRuleListHeader) {
    format = LOA_u16_Read(&cursor, kAlways);
    count = LOA_u16_Read(&cursor, kAlways);
  }
  if (format > kMaxFormat) format = kMaxFormat;
  if (!LOA_b_ReadFailed() && count != 0 && b_CountFits(cursor, count, kMinRuleBytes, "a rule count runs past the data")) {
    list->pt_Rules = SCR_pt_New<SCR_tt_Rule_>(count);
    if (list->pt_Rules != nullptr) list->u16_Count = count;
  }
  if (count != 0 && list->pt_Rules == nullptr) LOA_SetReadFailed();
  for (u32 i = 0; i < list->u16_Count && !LOA_b_ReadFailed(); ++i) {
    SCR_tt_Rule_& rule = list->pt_Rules[i];
    rule.pt_List = list;
    // Stands for rules of format 0, which store no group; the later formats overwrite it.
    rule.u16_Group = SCR_kNoGroup;
    // Format 3 puts flags, group and order ahead of the variables; the older formats have them
    // behind the name, where the second block reads them. The two conditions exclude each other,
    // so the fields are read once.
    if (format >= 3) {
      rule.u16_Flags = LOA_u16_Read(&cursor, kAlways);
      rule.u16_Group = LOA_u16_Read(&cursor, kAlways);
      rule.u16_Order = LOA_u16_Read(&cursor, kAlways);
    }
    rule.pt_Vars = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
    if (LOA_b_ReadFailed()) break;
    rule.pz_Name = ReadString(&cursor);
    if (format < 3) {
      rule.u16_Flags = LOA_u16_Read(&cursor, kAlways);
      if (format >= 1) {
        rule.u16_Group = LOA_u16_Read(&cursor, kAlways);
        rule.u16_Order = LOA_u16_Read(&cursor, kAlways);
      }
    }
    for (u32 s = 0; s < 3 && !LOA_b_ReadFailed(); ++s)
      rule.apu32_Streams[s] = ReadStreamAndCopy(&cursor, &rule.au32_StreamWords[s]);
    if (format >= 2) {
      rule.u16_Sector = LOA_u16_Read(&cursor, kAlways);
      LOA_u16_Read(&cursor, kAlways);
    }
    if (rule.pt_Vars != nullptr) rule.u16_VarSize = static_cast<u16>(rule.pt_Vars->u32_BlockSize);
    // Comes last because it needs the order number and frees streams that have been read.
    if (!LOA_b_ReadFailed() && SCR2CPP_b_IsActive() != 0) TakeCompiledRule(&rule, ref->h_Key);
  }
  if (format >= 1 && !LOA_b_ReadFailed()) {
    const u32 groups = LOA_u32_Read(&cursor, kAlways);
    if (!LOA_b_ReadFailed() && groups != 0 && b_CountFits(cursor, groups, 4, "a rule-group count runs past the data")) {
      list->pt_Groups = SCR_pt_New<SCR_tt_RuleGroup_>(groups);
      if (list->pt_Groups == nullptr) LOA_SetReadFailed();
      else list->u32_GroupCount = groups;
    }
    for (u32 g = 0; g < list->u32_GroupCount && !LOA_b_ReadFailed(); ++g) {
      SCR_tt_RuleGroup_& group = list->pt_Groups[g];
      group.u32_Mode = LOA_u32_Read(&cursor, kAlways);
      u32 members = 0;
      // Group g consists of the rules that name g. They are counted first so that the pointer
      // array fits exactly: rules with groups 1, 0, 1 give group 1 the rules 0 and 2, in stored
      // order.
      for (u32 i = 0; i < list->u16_Count; ++i) members += list->pt_Rules[i].u16_Group == g ? 1 : 0;
      // A group without rules keeps its mode, a null array and a count of 0.
      if (members == 0) continue;
      group.ppt_Rules = SCR_pt_New<SCR_tt_Rule_*>(members);
      if (group.ppt_Rules == nullptr) {
        LOA_SetReadFailed();
        break;
      }
      for (u32 i = 0; i < list->u16_Count; ++i)
        if (list->pt_Rules[i].u16_Group == g) group.ppt_Rules[group.u32_Count++] = &list->pt_Rules[i];
    }
  }
  list->u32_Trailing = LOA_u32_Read(&cursor, kAlways);
  if (LOA_b_ReadFailed()) {
    ReportRefused("rule list", ref->h_Key);
    LOA_DropPending(queued);
    SCR_FreeRuleList(list, SCR_FreeVarTable);
    return nullptr;
  }
  return list;
}

void* SCR::p_Callback_LoadDataSetList(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  SCR_tt_DataSetList_* list = SCR_pt_New<SCR_tt_DataSetList_>();
  if (list == nullptr) return nullptr;
  const u32 queued = LOA_u32_PendingCount();
  // One flag for the whole list: other than 0, each set has a second name, which names the set its
  // reads continue with.
  const u32 flag = LOA_u32_Read(&cursor, kAlways);
  const u32 count = LOA_u32_Read(&cursor, kAlways);
  if (!LOA_b_ReadFailed() && count != 0 && b_CountFits(cursor, count, kMinDataSetBytes, "a data-set count runs past the data")) {
    list->pt_Sets = SCR_pt_New<SCR_tt_DataSet_>(count);
    if (list->pt_Sets == nullptr) LOA_SetReadFailed();
    else list->u32_Count = count;
  }
  for (u32 i = 0; i < list->u32_Count && !LOA_b_ReadFailed(); ++i) {
    SCR_tt_DataSet_& set = list->pt_Sets[i];
    set.pz_Name = ReadString(&cursor);
    if (flag != 0) set.pz_SecondName = ReadString(&cursor);
    // Skipped after a failed name, so the set's table stays null and the free below passes over
    // it.
    if (!LOA_b_ReadFailed()) set.pt_Vars = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
  }
  if (LOA_b_ReadFailed()) {
    ReportRefused("data-set list", ref->h_Key);
    LOA_DropPending(queued);
    SCR_FreeDataSetList(list, SCR_FreeVarTable);
    return nullptr;
  }
  return list;
}

void* SCR::p_Callback_LoadModel(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  SCR_tt_Model_* model = SCR_pt_New<SCR_tt_Model_>();
  if (model == nullptr) return nullptr;
  const u32 queued = LOA_u32_PendingCount();
  // The parent is queued as soon as its key is read, before the resources
  // of the model's variables.
  const u32 parentKey = LOA_u32_Read(&cursor, kAlways);
  // Queued and not loaded by a direct call, so a long chain of parents does not deepen the stack
  // here. The slot lies inside the model, hence the drop before the model is freed.
  if (!LOA_b_ReadFailed() && parentKey != 0) LOA_MakeFileRef(parentKey, &model->pt_Parent, p_Callback_LoadModel, 0, 0);
  if (!LOA_b_ReadFailed()) model->pt_Vars = pt_LoadVars(reinterpret_cast<void**>(&cursor), 0xFFFFFFFF, 0);
  const u32 defaults = LOA_u32_Read(&cursor, kAlways);
  // The key array has one place per track. The report marks the read as failed, and the next line
  // then does not fill the array.
  if (!LOA_b_ReadFailed() && defaults > SCR_kTrackCount) SCR_ReportBadData("a model names more than 5 default functions");
  if (!LOA_b_ReadFailed()) LOA_ReadU32Array(model->au32_DefaultKeys, &cursor, defaults, kAlways);
  LOA_ReadCharArray(model->az_PlugInDll, &cursor, SCR_kPlugInNameSize, kAlways);
  LOA_ReadCharArray(model->az_PlugInFactory, &cursor, SCR_kPlugInNameSize, kAlways);
  // Both names are stored at fixed length and may fill it, so the last character is overwritten to
  // end them.
  model->az_PlugInDll[SCR_kPlugInNameSize - 1] = 0;
  model->az_PlugInFactory[SCR_kPlugInNameSize - 1] = 0;
  LOA_SkipBytes(2 * SCR_kPlugInNameSize, &cursor, kMode1);
  if (LOA_b_ReadFailed()) {
    ReportRefused("model", ref->h_Key);
    LOA_DropPending(queued);
    SCR_FreeVarTable(model->pt_Vars);
    SCR_Free(model);
    return nullptr;
  }
  model->h_Key = ref->h_Key;
  model->u32_ProcListsWithVars = 0xFFFFFFFF;
  // Asked only after the entry has been accepted, with the model's own key.
  if (SCR2CPP_b_IsActive() != 0)
    model->p_CompiledCreate = reinterpret_cast<void*>(SCR2CPP_CallGetCreateModelFunction(ref->h_Key));

  // The reference table names the model's parts (read last: it replaces
  // the data in the read buffer).
  u32 refCount = 0;
  // The fourth argument 1 selects the reference table. From here on cursor must not be used.
  // Without a table the model simply has no parts.
  const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &refCount, 1, 0, 0xFFFFFFFF));
  u32 counts[4] = {};
  auto kindIndex = [](u32 kind) -> u32 {
    switch (kind) {
      case SCR_kRefFunction: return 0;
      case SCR_kRefProcList: return 1;
      case SCR_kRefRuleList: return 2;
      case SCR_kRefDataSetList: return 3;
      default: return 4;
    }
  };
  // The same test serves the counting and the filling pass; if they differed, the arrays would be
  // too short or keep unused slots.
  auto usable = [&](u32 i) { return refs[i].h_Key != 0 && (refs[i].u32_Flags & SCR_kRefSkipped) == 0; };
  for (u32 i = 0; refs != nullptr && i < refCount; ++i)
    if (usable(i) && kindIndex(refs[i].u32_Kind) < 4) ++counts[kindIndex(refs[i].u32_Kind)];
  // The arrays get their final size before anything is queued, because the queue keeps slot
  // addresses and a later move would leave them stale.
  model->ppt_Functions = SCR_pt_New<SCR_tt_Function_*>(counts[0]);
  model->ppt_ProcLists = SCR_pt_New<SCR_tt_ProcedureList_*>(counts[1]);
  model->ppt_RuleLists = SCR_pt_New<SCR_tt_RuleList_*>(counts[2]);
  model->ppt_DataSetLists = SCR_pt_New<SCR_tt_DataSetList_*>(counts[3]);
  // The count follows the array: when there is none it stays 0, and neither the filling pass below
  // nor a later loop over the count touches the null array.
  if (model->ppt_Functions != nullptr) model->u32_FunctionCount = counts[0];
  if (model->ppt_ProcLists != nullptr) model->u32_ProcListCount = counts[1];
  if (model->ppt_RuleLists != nullptr) model->u32_RuleListCount = counts[2];
  if (model->ppt_DataSetLists != nullptr) model->u32_DataSetListCount = counts[3];

  u32 filled[4] = {};
  for (u32 i = 0; refs != nullptr && i < refCount; ++i) {
    if (!usable(i)) continue;
    const u32 kind = kindIndex(refs[i].u32_Kind);
    const u32 key = refs[i].h_Key;
    switch (kind) {
      case 0:
        // Takes the next slot in table order. The slot is filled later by the part's own loader
        // and remains null if that refuses its data, so users of these arrays must expect null
        // entries.
        if (filled[0] < model->u32_FunctionCount)
          LOA_MakeFileRef(key, &model->ppt_Functions[filled[0]++], p_Callback_LoadFunction, 0, 0);
        break;
      case 1:
        if (filled[1] < model->u32_ProcListCount)
          LOA_MakeFileRef(key, &model->ppt_ProcLists[filled[1]++], p_Callback_LoadProcList, 0, 0);
        break;
      case 2:
        if (filled[2] < model->u32_RuleListCount)
          LOA_MakeFileRef(key, &model->ppt_RuleLists[filled[2]++], p_Callback_LoadRuleList, 0, 0);
        break;
      case 3:
        if (filled[3] < model->u32_DataSetListCount)
          LOA_MakeFileRef(key, &model->ppt_DataSetLists[filled[3]++], p_Callback_LoadDataSetList, 0, 0);
        break;
      default: break;
    }
  }
  return model;
}

void* SCR::p_Callback_LoadInstance(LOA_tt_Ref* ref) {
  char* cursor = OpenEntry(ref);
  if (cursor == nullptr) return nullptr;
  // The owner's address travels as the reference's 32-bit parameter, put there by SCR::Load.
  SCR* instance = po_GetNewSCRInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr);
  if (instance == nullptr) return nullptr;
  const u32 queued = LOA_u32_PendingCount();
  // Hands back the cursor behind the common modifier part, or null when the load cannot go on. The
  // version tested below belongs to the instance too, so it is used only after this call.
  char* c = instance->pu32_BeginLoad(cursor, ref->h_Key);
  if (c != nullptr) {
    instance->h_Key = ref->h_Key;
    // The model is queued as soon as its key is read, before the resources
    // of the instance's variables.
    const u32 modelKey = LOA_u32_Read(&c, kAlways);
    if (!LOA_b_ReadFailed()) LOA_MakeFileRef(modelKey, &instance->mpt_Model, p_Callback_LoadModel, 0, 0);
    if (!LOA_b_ReadFailed()) instance->mpt_InstanceVars = pt_LoadVars(reinterpret_cast<void**>(&c), 0xFFFFFFFF, 0);
    // Version 0 instances end with their variables; later ones add a counted run of bytes that is
    // passed over.
    if (instance->mu16_Version >= 1 && !LOA_b_ReadFailed()) {
      const u32 n = LOA_u32_Read(&c, kAlways);
      LOA_SkipBytes(n, &c, kMode3);
    }
  }
  if (c == nullptr || LOA_b_ReadFailed()) {
    ReportRefused("instance", ref->h_Key);
    // The queue may hold the address of the instance's model slot and of slots in its variables,
    // so it is cut back before Destroy.
    LOA_DropPending(queued);
    instance->Destroy(1, 0);
    return nullptr;
  }
  return instance;
}

// Only queues the instance. The result of 1 says nothing about success: the slot is filled once
// the queued load has run.
u32 SCR::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadInstance, sys::ToU32(owner), 0);
  return 1;
}

// ---- Signals and triggers.

char* SCR::LoadSignal(SCR_tt_Signal_* signal, char* cursor) {
  signal->u32_ProcListKey = LOA_u32_Read(&cursor, kAlways);
  LOA_ReadCharArray(signal->az_ProcName, &cursor, SCR_kNameSize, kAlways);
  // The name has a fixed length and may come without a terminator.
  signal->az_ProcName[SCR_kNameSize - 1] = 0;
  signal->u32_ObjectKey = LOA_u32_Read(&cursor, kAlways);
  signal->u32_Rank = LOA_u32_Read(&cursor, kAlways);
  signal->po_Modifier = nullptr;
  // Modifier and entry are run-time values and are not stored. They stay empty until ResolveSignal
  // has looked them up.
  signal->u32_Entry = 0;
  return cursor;
}

char* SCR::LoadTrigger(SCR_tt_Trigger_* trigger, char* cursor) {
  // The stock follows the signal directly, so the cursor the first part returns is where the
  // second begins.
  cursor = LoadSignal(&trigger->st_Signal, cursor);
  return ViD::LoadStock(&trigger->st_Stock, cursor);
}

void SCR::SaveTrigger(SCR_tt_Trigger_*) {}

void SCR::ResetTrigger(SCR_tt_Trigger_* trigger) {
  std::memset(&trigger->st_Signal, 0, sizeof trigger->st_Signal);
  ViD::ResetStock(&trigger->st_Stock);
}

// Turns the stored keys into what a call needs: the target modifier, found by object key and rank,
// and the entry of the handler. What the entry holds depends on the mode: a handler index with
// compiled scripts, the address of a procedure record when interpreting.
void SCR::ResolveSignal(SCR_tt_Signal_* signal, u32, const char*) {
  // Cleared first, so a signal whose list or procedure is not found ends with entry 0 and not with
  // an old one.
  signal->u32_Entry = 0;
  if (signal->u32_ProcListKey == 0) return;
  if (signal->u32_ObjectKey != 0) {
    MDF* target = nullptr;
    void* record = LOA_pt_KeySearchRealAddress(signal->u32_ObjectKey, 0);
    if (record != nullptr) {
      u32 first = 0;
      // A record whose first word equals its own key is taken as a world, any other as an object;
      // the two keep their modifier lists in different places.
      std::memcpy(&first, record, 4);
      const TOOarray* list = first == signal->u32_ObjectKey ? &static_cast<WOR*>(record)->mst_Modifiers
                                                            : &static_cast<OBJ*>(record)->mst_Modifiers;
      target = ViD::po_ModifierFindByRank(list, SCR::kEngineType, signal->u32_Rank);
    }
    // Set to null when no modifier matches. With an object key of 0 the field is left as it was.
    signal->po_Modifier = target;
  }
  char name[SCR_kNameSize];
  // A local copy, so the lookup has a terminated name whatever the signal holds, and the signal's
  // own text is not changed.
  std::memcpy(name, signal->az_ProcName, SCR_kNameSize);
  name[SCR_kNameSize - 1] = 0;
  // Compiled mode: the module's handler, never a procedure entry.
  if (SCR2CPP_b_IsActive() != 0) {
    signal->u32_Entry = SCR2CPP_u32_HandlerIndex(SCR2CPP_CallGetTriggerFunction(signal->u32_ProcListKey, name));
    return;
  }
  auto* list = static_cast<SCR_tt_ProcedureList_*>(LOA_pt_KeySearchRealAddress(signal->u32_ProcListKey, 0));
  // Accepts a null list, so a key that is not loaded simply leaves the entry at 0.
  SCR_tt_Procedure_* proc = SCR_pt_FindSignalProc(list, name);
  if (proc != nullptr) signal->u32_Entry = sys::ToU32(proc);
}

void SCR::ResolveStock(ViD_tt_Stock_* stock, u32 context, const char* name) {
  // Before an engine exists the stock keeps its stored keys.
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ResolveStock(Project(), stock, context, name);
}

void SCR::ResolveTrigger(SCR_tt_Trigger_* trigger, u32 context, const char* name) {
  ResolveSignal(&trigger->st_Signal, context, name);
  ResolveStock(&trigger->st_Stock, context, name);
}

// The reverse of ResolveStock: addresses in the stock are replaced by their keys, in the same
// slots. Afterwards these slots must not be followed as pointers until the stock is resolved
// again. Null slots stay as they are.
void SCR::InvResolveStock(ViD_tt_Stock_* stock) {
  for (sys::Ptr32<OBJ>& object : stock->apo_Objects) {
    OBJ* o = object.get();
    if (o != nullptr) object.SetRaw(LOA_h_AddressSearchKey(o, nullptr));
  }
  for (sys::Ptr32<void>& ref : stock->apv_Refs) {
    void* p = ref.get();
    if (p != nullptr) ref.SetRaw(LOA_h_AddressSearchKey(p, nullptr));
  }
}
