// Script resources: the in-memory records the script loaders build from the
// stored entries (variable tables, functions, procedure lists, rule lists,
// data-set lists, models), the loaders themselves and the signal helpers.
//
// Functions, procedure lists, rule lists, data-set lists and models are
// shared, reference-counted loaded resources: loading a key twice gives the
// same record. Every record, stream and block is allocated from the engine
// arena, since resolved streams and variable blocks hold their addresses in
// 32-bit words. The pointers inside the records are native (runtime only).
//
// Stored forms (little-endian; strings are a u32 length then the bytes):
//   variable table  [0xC0DEC0DE base count | 0xC0DEC0DF base count format |
//                   count] descriptions, block size, initial-value size,
//                   initial values
//   function        [0xC0DEC0DE version flags name] | any word; 2 words;
//                   locals; stream
//   procedure list  variables; u16 count; per procedure: locals, name, u16
//                   flags, stream; trailing word
//   rule list       [u16 0xC0DE, u16 format] u16 count; rules; groups;
//                   trailing word
//   data-set list   flag, count; per set: name, [second name], variables
//   model           parent key, variables, default functions, plug-in
//                   names; the entry's reference table lists its parts
//   instance        modifier header, model key, overrides, [extra bytes]
#pragma once

#include "base/containers/too_sarray.h"
#include "base/loader/loa_loader.h"
#include "platform/sys/types.h"
#include "script/scr_records.h"

class MDF;
class OBJ;
class SCR;
struct ViD_tt_Stock_;

// ---- Type keys of variables (id << 16).

inline constexpr u32 SCR_kTypeObject = 0x190000;
inline constexpr u32 SCR_kTypeModifier = 0x1A0000;
inline constexpr u32 SCR_kTypeStock = 0x1D0000;
inline constexpr u32 SCR_kTypeCurve = 0x210000;
inline constexpr u32 SCR_kTypeStruct = 0x2F0000;
inline constexpr u32 SCR_kTypeTrigger = 0x310000;
inline constexpr u32 SCR_kTypeEventTrack = 0x370000;
inline constexpr u32 SCR_kTypeTrackList = 0x4A0000;
inline constexpr u32 SCR_kTypeTga = 0x4C0000;
inline constexpr u32 SCR_kTypeList = 0x4D0000;
inline constexpr u32 SCR_kTypeBuffer = 0x640000;
inline constexpr u32 SCR_kTypeJpeg = 0x690000;
inline constexpr u32 SCR_kTypeFixedBuffer = 0x6A0000;

// Header words of stored tables and lists.
inline constexpr u32 SCR_kVarHeader = 0xC0DEC0DE;
inline constexpr u32 SCR_kVarHeaderFormat = 0xC0DEC0DF;
inline constexpr u32 SCR_kNoMembers = 0xABCD6666;
inline constexpr u16 SCR_kRuleListHeader = 0xC0DE;
inline constexpr u32 SCR_kNoBase = 0xFFFFFFFF;
// Reference kinds of a model entry's reference table.
inline constexpr u32 SCR_kRefFunction = 0xFFFFFFFF;
inline constexpr u32 SCR_kRefProcList = 0xFFFFFFFE;
inline constexpr u32 SCR_kRefRuleList = 0xFFFFFFFD;
inline constexpr u32 SCR_kRefDataSetList = 0xFFFFFFFC;
inline constexpr u32 SCR_kRefSkipped = 0x10000000;

inline constexpr u32 SCR_kTrackCount = 5;
inline constexpr u32 SCR_kNameSize = 64;
inline constexpr u32 SCR_kPlugInNameSize = 128;

// Variable-description flags.
inline constexpr u16 SCR_kVarResetOnUniverse = 0x200;
inline constexpr u16 SCR_kVarSaved = 0x400;
inline constexpr u16 SCR_kVarLocalRef = 0x2000;
// The slot holds a pointer to the first element of an array.
inline constexpr u16 SCR_kVarLocalArrayPtr = 0x4000;

// Function flags.
inline constexpr u16 SCR_kFunctionResolved = 0x1;
inline constexpr u16 SCR_kFunctionOverridable = 0x2;
inline constexpr u16 SCR_kFunctionRunOnSwitch = 0x4;
// Procedure flags.
inline constexpr u16 SCR_kProcSignalMask = 0x3;
inline constexpr u16 SCR_kProcGlobalLibrary = 0x4;
inline constexpr u16 SCR_kProcInitCallA = 0x100;
inline constexpr u16 SCR_kProcInitCallB = 0x200;
// Resolved flag of procedure lists, rule lists and models.
inline constexpr u32 SCR_kResolved = 0x1;
// Rule flag: starts paused and is paused again whenever it stops.
inline constexpr u16 SCR_kRulePaused = 0x1;
inline constexpr u16 SCR_kNoGroup = 0xFFFF;

struct SCR_tt_Var_;

// A variable description. d0 is the array flag (non-zero: an array of size
// divided by the element size elements); d1 and d2 are kept as stored.
struct SCR_tt_VarInfo_ {
  u32 u32_Type;
  u32 u32_Dimension;  // 0x10000 when the stored format predates it
  u32 u32_Offset;     // in the block of the whole model chain (see the base)
  u32 u32_Size;       // bytes, all elements
  u32 u32_D0;
  u32 u32_D1;
  u32 u32_D2;
  char* pz_Name;  // null for an empty name
  u16 u16_Flags;
  u8 mu8_Compression;  // the stored byte
  u8 u8_SaveStruct;
  u8 u8_SaveId;
  u32 u32_MemberWord;           // as stored
  SCR_tt_Var_* pt_Members;      // structures and lists, else null
  SCR_tt_VarInfo_* pt_Link;     // instance overrides: the model variable
};

// A variable table.
struct SCR_tt_Var_ {
  u32 u32_Base;  // SCR_kNoBase when stored without a header
  u32 u32_Count;
  u32 u32_BlockSize;
  u32 u32_InitSize;
  u8* pu8_Init;  // block-size bytes, or null
  SCR_tt_VarInfo_* pt_Infos;
};

// The element size of a description: its member table's block size for a
// structure with members, else its whole size when it is no array, else 4.
u32 SCR_u32_ElementSize(const SCR_tt_VarInfo_& info);
// The number of elements of a description (at least 1 unless the size is 0).
u32 SCR_u32_ElementCount(const SCR_tt_VarInfo_& info);
// The base of a table for address arithmetic: 0 for a table without header.
inline u32 SCR_u32_BaseOf(const SCR_tt_Var_& table) { return table.u32_Base == SCR_kNoBase ? 0u : table.u32_Base; }

// Resource types: their initial values hold keys of loaded resources.
inline bool SCR_b_HoldsResource(u32 type) {
  return type == SCR_kTypeCurve || type == SCR_kTypeEventTrack || type == SCR_kTypeTrackList || type == SCR_kTypeTga ||
         type == SCR_kTypeJpeg;
}

// visit(address of a 4-byte element, type) for every element of a resource
// type in a table's values (values: the table's block), structures element
// by element.
template <class Visit>
void SCR_ForEachResource(const SCR_tt_Var_& table, u8* values, Visit visit) {
  const u32 base = SCR_u32_BaseOf(table);
  for (u32 i = 0; i < table.u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table.pt_Infos[i];
    u8* at = values + (info.u32_Offset - base);
    if (info.u32_Type == SCR_kTypeStruct) {
      if (info.pt_Members == nullptr || info.pt_Members->u32_BlockSize == 0) continue;
      const u32 element = info.pt_Members->u32_BlockSize;
      for (u32 e = 0; e < info.u32_Size / element; ++e) SCR_ForEachResource(*info.pt_Members, at + e * element, visit);
      continue;
    }
    if (!SCR_b_HoldsResource(info.u32_Type)) continue;
    for (u32 e = 0; e + 4 <= info.u32_Size; e += 4) visit(reinterpret_cast<u32*>(at + e), info.u32_Type);
  }
}

struct SCR_tt_ProcedureList_;
struct SCR_tt_RuleList_;

// A function: one track runs one function at a time.
struct SCR_tt_Function_ {
  SCR_tt_Var_* pt_Locals;
  u32* pu32_Stream;
  u32 u32_StreamWords;  // stored node count
  char az_Name[SCR_kNameSize];
  u16 u16_LocalSize;
  u16 u16_Flags;
  void* p_CompiledEntry;
};

struct SCR_tt_Procedure_ {
  SCR_tt_Var_* pt_Locals;
  u32* pu32_Stream;
  u32 u32_StreamWords;
  u16 u16_LocalSize;
  u16 u16_Flags;
  char* pz_Name;
  SCR_tt_ProcedureList_* pt_List;
};

// Marks a loaded procedure list: a signal names its list by key, and a key
// of stored data may name another kind of resource.
inline constexpr u32 SCR_kProcListMark = 0x50524F43;

struct SCR_tt_ProcedureList_ {
  u32 u32_Mark;  // SCR_kProcListMark
  SCR_tt_Var_* pt_Vars;
  u16 u16_Count;
  u16 u16_Flags;
  SCR_tt_Procedure_* pt_Procs;
  u32 u32_Trailing;  // resolution context of the list's variables
  // The global library's blocks (one-pointer cells): current, reset source.
  u8** ppu8_LibCurrent;
  u8** ppu8_LibInit;
};

struct SCR_tt_Rule_;

inline constexpr u32 SCR_kGroupQueued = 0x10000;
inline constexpr u32 SCR_kGroupInOrder = 1;
inline constexpr u32 SCR_kGroupRandom = 2;
inline constexpr u32 SCR_kGroupRandomNoRepeat = 3;

struct SCR_tt_RuleGroup_ {
  u32 u32_Count;
  SCR_tt_Rule_** ppt_Rules;
  u32 u32_Mode;       // low 4 bits: selection mode; SCR_kGroupQueued: queued this frame
  u32 u32_ExecIndex;  // set after loading
  SCR_tt_RuleGroup_* pt_NextQueued;
};

struct SCR_tt_Rule_ {
  SCR_tt_Var_* pt_Vars;
  char* pz_Name;
  u16 u16_VarSize;
  u16 u16_Flags;
  u16 u16_Group;  // SCR_kNoGroup: none
  u16 u16_Order;
  u32 u32_ExecIndex;  // set after loading
  u32* apu32_Streams[3];  // start condition, stop condition, action
  u32 au32_StreamWords[3];
  SCR_tt_RuleList_* pt_List;
  u16 u16_Sector;
  void* ap_CompiledEntries[3];
};
inline constexpr u32 SCR_kStreamStart = 0;
inline constexpr u32 SCR_kStreamStop = 1;
inline constexpr u32 SCR_kStreamAction = 2;

struct SCR_tt_RuleList_ {
  u16 u16_Count;
  u16 u16_Flags;
  SCR_tt_Rule_* pt_Rules;
  u32 u32_Trailing;
  SCR_tt_RuleGroup_* pt_Groups;
  u32 u32_GroupCount;
};

struct SCR_tt_DataSet_ {
  char* pz_SecondName;
  char* pz_Name;
  SCR_tt_Var_* pt_Vars;
  void* p_Runtime;  // owned by the data-set natives
};

struct SCR_tt_DataSetList_ {
  u32 u32_Count;
  SCR_tt_DataSet_* pt_Sets;
};

// The per-model cache of named calls: 63 buckets (record address modulo 63),
// each a growable array of (record, procedure entry) pairs.
struct SCR_tt_CallCachePair_ {
  const u32* pu32_Record;
  i32 i32_Entry;  // the entry word (a slot), or -1
};
struct SCR_tt_CallCacheBucket_ {
  SCR_tt_CallCachePair_* pt_Pairs;
  u32 u32_Count;
  u32 u32_Capacity;
};
inline constexpr u32 SCR_kCallCacheBuckets = 63;
struct SCR_tt_CallCache_ {
  SCR_tt_CallCacheBucket_ ast_Buckets[SCR_kCallCacheBuckets];
};

struct SCR_tt_Model_ {
  SCR_tt_Model_* pt_Parent;
  // Keys as loaded, then functions once resolved.
  u32 au32_DefaultKeys[SCR_kTrackCount];
  SCR_tt_Function_* apt_Defaults[SCR_kTrackCount];
  SCR_tt_Function_** ppt_Functions;
  u32 u32_FunctionCount;
  SCR_tt_ProcedureList_** ppt_ProcLists;
  u32 u32_ProcListCount;
  SCR_tt_RuleList_** ppt_RuleLists;
  u32 u32_RuleListCount;
  SCR_tt_Var_* pt_Vars;
  u32 u32_Flags;
  u32 h_Key;
  SCR_tt_DataSetList_** ppt_DataSetLists;
  u32 u32_DataSetListCount;
  u32 u32_ProcListsWithVars;  // 0xFFFFFFFF until counted
  char az_PlugInDll[SCR_kPlugInNameSize];
  char az_PlugInFactory[SCR_kPlugInNameSize];
  SCR_tt_CallCache_ st_CallCache;
  void* p_CompiledCreate;
};

// Execution record of one rule of an instance (24 bytes stored in the
// 32-bit layout).
struct SCR_tt_RuleExec_ {
  u32 u32_Flags;  // SCR_kRuleExec* bits
  SCR_tt_Rule_* pt_Rule;
  u32* pu32_Resume;
  f32 f32_Wait;
  u32 u32_ExecIndex;
  SCR_tt_RuleExec_* pt_Next;  // the frame's run list
};
inline constexpr u32 SCR_kRuleExecRunning = 0x1;
inline constexpr u32 SCR_kRuleExecPaused = 0x2;
inline constexpr u32 SCR_kRuleExecCandidate = 0x4;
inline constexpr u32 SCR_kRuleExecRan = 0x8;  // already ran in its group's current cycle

// Execution record of one rule group: the order value of the rule chosen
// last, or 0xFFFFFFFF.
struct SCR_tt_GroupExec_ {
  SCR_tt_RuleGroup_* pt_Group;
  u32 u32_LastOrder;
};

// ---- Arena records.

// A zeroed block of n bytes from the engine arena (null on failure or n 0).
void* SCR_p_AllocZero(u32 n);
template <class T>
T* SCR_pt_New(u32 count = 1) {
  return static_cast<T*>(SCR_p_AllocZero(static_cast<u32>(sizeof(T)) * count));
}
void SCR_Free(void* p);

// ---- Loading.

// The loader reports a malformed script entry and marks the read as failed.
void SCR_ReportBadData(const char* what);

// Frees a variable table that no instance shares (member tables, names,
// initial values, descriptions). Resources held by the initial values are
// not released: SCR::DestroyVars does that.
void SCR_FreeVarTable(SCR_tt_Var_* table);

// Free a record and its parts; freeVars frees each variable table
// (SCR_FreeVarTable for a record refused while loading, SCR::DestroyVars
// for a loaded one, whose initial values hold resources).
void SCR_FreeProcList(SCR_tt_ProcedureList_* list, void (*freeVars)(SCR_tt_Var_*));
void SCR_FreeRuleList(SCR_tt_RuleList_* list, void (*freeVars)(SCR_tt_Var_*));
void SCR_FreeDataSetList(SCR_tt_DataSetList_* list, void (*freeVars)(SCR_tt_Var_*));

// The first procedure of a list whose flags allow a signal and whose name
// equals `name` (case-sensitive), or null.
SCR_tt_Procedure_* SCR_pt_FindSignalProc(SCR_tt_ProcedureList_* list, const char* name);
