// SCR: the script modifier (engine type 0, extension ".ins"). An instance
// binds a script model to per-instance state: the variable blocks of the
// model chain, five tracks each running one function at a time, execution
// records of the model's rules and rule groups, and the variable blocks of
// the model's procedure lists.
//
// Life cycle: the instance loader (or duplication) makes it; AfterLoading
// builds its blocks and records and resolves the shared parts of the model
// once; AddInitCallCallbacks registers the procedures that run once after
// loading; Reinit puts tracks, variables, rules and tasks at their start;
// the interpreter runs it every frame until Destroy. The universe is one
// instance without owner that lives for the whole run.
//
// Variable blocks: the whole model chain's variables lie in one block, the
// root model's first and the instance's own model's last; each model
// table's base is the offset of its first variable there.
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/types.h"
#include "script/scr_resources.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;
struct MTH_tt_Vector3;
struct SCR_tt_Signal_;
struct SCR_tt_Trigger_;
struct SCR_tt_Buffer_;
struct SCR_tt_TypeRule_;
struct SCR_tt_Task_;
struct SCR_tt_MemoContext_;
struct SCR_tt_RuleGroup_;
struct SCR_tt_RuleExec_;
struct SCR_tt_GroupExec_;
struct SCR_tt_ComLinkChannel_;
struct ViD_tt_Stock_;
struct ViD_tt_EngCallback_;

// Control bit of a script modifier: its tracks run in the apply-always pass
// instead of the apply pass.
inline constexpr u32 SCR_kControlApplyAlways = 0x10000;

// The plug-in record of an instance: the AI plug-in model it runs, if its
// model names one (script/scr_iadll.h).
struct SCR_IADll;

// The execution context's per-rule run state lives in the rule records; the
// interpreter reads the fields below directly.
class SCR : public MDF {
 public:
  static constexpr u16 kEngineType = 0;
  // The communication-link tables, one channel record per channel
  // (script/scr_com.h).
  static SCR_tt_ComLinkChannel_ mat_ComEmitters[128];
  static SCR_tt_ComLinkChannel_ mat_ComReceivers[128];

  // Every field null or zero, engine type 0.
  SCR();
  // Frees the heap-slot list's array and the procedure-list index.
  ~SCR() override;
  SCR(const SCR&) = delete;
  SCR& operator=(const SCR&) = delete;

  // ---- Virtual operations.
  void Destroy(u32 deleteAfter, u32 skip) override;
  void Reinit() override;
  // Applied every frame, or applied always in the apply-always mode.
  u32 u32_GetAbleFlags() override {
    return (mu32_Control & SCR_kControlApplyAlways) != 0 ? MDF_kAbleApplyAlways : MDF_kAbleApply;
  }
  // Registers the script's own keys (owner 0): the keywords, the field
  // selectors, then the natives. Each list is filled by the part of the
  // language that defines it; registration happens in fast mode.
  void RegisterScript() override;
  void Apply() override;
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* existing) override;
  MDF* po_Duplicate(OBJ* owner, u32 flags, MDF* existing) override;
  // Interface values 0 to 3; other indices are ignored.
  void IFVSeti(i32 index, i32 value) override;
  void IFVSetf(i32 index, f32 value) override;
  void IFVSetv(i32 index, MTH_tt_Vector3* value) override;
  void ChangeControlApply(u32 on, u32 fromSectors) override;
  void ChangeControlRender(u32 on) override;
  void ChangeReference(OBJ* from, OBJ* to) override;
  void AddInitCallCallbacks() override;
  // Queues the instance entry of `key`; the loaded instance goes to slot.
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // ---- Creation and duplication.
  static SCR* po_GetNewSCRInstance(OBJ* owner, MDF* existing);
  // Deep copy of a variable table; resources held by its initial values
  // gain one loader reference. Null stays null.
  static SCR_tt_Var_* pt_DuplicateVars(const SCR_tt_Var_* table);
  // Releases the resources a table's initial values hold, then frees it.
  static void DestroyVars(SCR_tt_Var_* table);

  // ---- Reinitialisation and references.
  void ReinitByFlag(u32 onlyFlagged);
  void ReinitByFlagBuf(u32 onlyFlagged, SCR_tt_Var_* table, u8* initial, u8* current);
  void ChangeReferenceVar(OBJ* from, OBJ* to, SCR_tt_Var_* table, u8* initial, u8* current, u32 offset);
  void DestroyCommon();

  // ---- Shared resources (freed at the loader's last reference).
  static void DestroyFunction(SCR_tt_Function_* function);
  static void DestroyProcList(SCR_tt_ProcedureList_* list);
  static void DestroyRuleList(SCR_tt_RuleList_* list);
  static void DestroyDataSetList(SCR_tt_DataSetList_* list);
  static void DestroyModel(SCR_tt_Model_* model);

  // ---- Loading.
  static void* p_Callback_LoadInstance(LOA_tt_Ref* ref);
  static void* p_Callback_LoadModel(LOA_tt_Ref* ref);
  static void* p_Callback_LoadFunction(LOA_tt_Ref* ref);
  static void* p_Callback_LoadProcList(LOA_tt_Ref* ref);
  static void* p_Callback_LoadRuleList(LOA_tt_Ref* ref);
  static void* p_Callback_LoadDataSetList(LOA_tt_Ref* ref);
  // Reads one variable table at the cursor (first: the word already read,
  // or 0xFFFFFFFF to read it). Null for an empty table or bad data (the
  // read is then marked failed).
  static SCR_tt_Var_* pt_LoadVars(void** cursor, u32 first, u32 compiled);
  // Queues the resource keys held by a table's initial values.
  static void ResolveOneBuf(SCR_tt_Var_* table, u8* initial);
  // Signals (76 stored bytes) and triggers (a signal and a stock) read from
  // a buffer; return the advanced cursor.
  static char* LoadSignal(SCR_tt_Signal_* signal, char* cursor);
  static char* LoadTrigger(SCR_tt_Trigger_* trigger, char* cursor);
  static void SaveTrigger(SCR_tt_Trigger_* trigger);
  static void ResetTrigger(SCR_tt_Trigger_* trigger);
  // Resolves a signal's target script modifier and procedure entry (`name`
  // names the caller in reports).
  static void ResolveSignal(SCR_tt_Signal_* signal, u32 context, const char* name);
  static void ResolveTrigger(SCR_tt_Trigger_* trigger, u32 context, const char* name);
  static void ResolveStock(ViD_tt_Stock_* stock, u32 context, const char* name);
  // Turns the object and resource references of a stock back into keys.
  static void InvResolveStock(ViD_tt_Stock_* stock);

  // ---- Resolution after loading.
  static void CheckVarRefs(SCR_tt_Model_* model);
  static void ResolveModelRefs(SCR_tt_Model_* model);
  static void ResolveVarsRefs(SCR_tt_Var_* table, u8* block, u8** second, u32 size, u32 context);
  void ResolveVarsInstance(u32 total);
  static void ResolveVarsStruct(u32 elementCount, SCR_tt_Var_* modelMembers, SCR_tt_Var_* instanceMembers,
                                u8* destination, const u8* source);
  void ResolveTypeRule(SCR_tt_TypeRule_* rule);
  static u32 FindVarByNameInModel(SCR_tt_Var_* table, SCR_tt_VarInfo_* info);
  // Offset of the first model variable of that name along the chain (from
  // the instance's model to the root, ignoring case); 0xFFFFFFFF when none.
  u32 u32_SearchPosVarByName(const char* name);
  // Its description, or null when absent (the sentinel of the stored
  // layout is not used: callers test for null).
  SCR_tt_VarInfo_* pt_SearchVarInfoVarByName(const char* name);
  // The procedure-list block index of a list, or 0xFFFFFFFF.
  u32 u32_ProcListIndex(const SCR_tt_ProcedureList_* list) const;

  // ---- Savable variables (scr_savevar.cpp). Variables of the model chain
  // flagged SCR_kVarSaved go into save slots by save structure (and save
  // id): as records {owner = h_Key, id = offset in the current block, size,
  // bytes} in the save system's record buffers, or as big-endian bytes
  // appended to a script buffer. References are saved as keys and resolved
  // again on restore; signals and triggers lose their resolved words, lists
  // their data; growable buffers are never saved; a fixed buffer saves its
  // capacity bytes.
  // Bytes the structure's slots need (records and user block); the slot
  // record buffer is emptied.
  u32 SAVComputeSlotSize(u32 structure);
  u32 SAVComputeSlotSizeVar(SCR_tt_VarInfo_* info, u32 structure, u32 base);
  // Append the records of the structure's variables (of one save id) to the
  // slot record buffer (toSlot non-zero) or the second one; the bytes added.
  u32 SAVValidate(u32 structure, u32 id, u32 toSlot);
  u32 SAVValidateAll(u32 structure, u32 toSlot);
  u32 SAVValidateVar(SCR_tt_VarInfo_* info, u32 toSlot, u32 base);
  // Restores one record when this instance owns it and the variable at the
  // id belongs to the structure; a record whose size is not the variable's
  // is ignored.
  void SAVUnValidate(u32 owner, u32 id, u32 size, void* data, i32 structure);
  // 1 when the id belongs to the variable at `elementBase` (written when the
  // size matches), else 0.
  u32 SAVUnValidateVar(SCR_tt_VarInfo_* info, u32 structure, u32 id, u32 size, void* data, u32 elementBase);
  void FillBufferWithSave(SCR_tt_Buffer_* buffer, i32 structure);
  void FillBufferWithSave_Var(SCR_tt_Buffer_* buffer, SCR_tt_VarInfo_* info, u32 base);
  // Bytes read from the buffer at `start`; -1, nothing restored, when the
  // buffer ends before the saved layout does.
  i32 RestoreSaveFromBuffer(SCR_tt_Buffer_* buffer, i32 structure, i32 start);
  // Reads one variable at *cursor (not beyond `end`); false when the bytes
  // run out. Values are written only when `apply`.
  bool RestoreSaveFromBuffer_Var(SCR_tt_VarInfo_* info, const u8** cursor, const u8* end, u32 base, bool apply);
  // Every variable of the chain but lists: current values become initial
  // ones.
  void CopyVarsCurrentToInit();
  // From another script instance of the same model: its current values
  // (buffers copied, not shared); nothing for any other modifier.
  void AssignCurrentValues(MDF* other);

  // ---- Universe.
  u32 b_CreateUniverseInstance(u32 modelKey);

  // ---- Execution (scr_exec.cpp).
  // The per-frame apply of an instance with a model: its five tracks, its
  // rules and rule groups, then its tasks.
  void ApplyCommon();
  // Empty stacks, depth 0, frame 0 on this instance, receivers on it and its
  // owner object.
  static void ApplyInit(SCR* instance);
  // The rule pass: stop conditions, then start conditions of the candidates.
  void ApplyProcessRules();
  // The group pass: fills the run list, one running rule per queued group.
  void ApplyProcessRulesGroups();
  // Running off, resume at the start of the action, paused again when the
  // rule is flagged so.
  static void RuleSetRunningFalse(SCR_tt_RuleExec_* record);
  // Looks up the group's remembered choice as a position in the group: its
  // execution record when that position is served by another rule's record,
  // else null (the memory is cleared).
  SCR_tt_RuleExec_* ResetApplyGrpRule(SCR_tt_RuleGroup_* group, SCR_tt_GroupExec_** exec);
  // Saves the default receivers and the current frame's instance, then runs
  // the frame on `modifier` (unless it already is the default modifier or the
  // frame's instance); PopContext restores them.
  static void PushContext(SCR_tt_MemoContext_& memo, MDF* modifier);
  static void PopContext(SCR_tt_MemoContext_& memo);
  // Runs a signal's procedure (with a stock argument pushed by the caller):
  // code 3 or 4 when the run ended so in the caller's own context, else
  // node + 1, or null when no node is given.
  static u32* CallSignal(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, u32* node);
  // Run a signal with a stock as its one argument: the procedure's 32-bit
  // result, 0 when the run ended with 3 or 4 (or returned nothing).
  static u32 CallTrigger(SCR_tt_Trigger_* trigger, u32 restore);
  static u32 CallEGLTrigger(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, u32 restore);
  static void LogLineError(i32 line, char* text);
  static void LogLineErrorOnce(i32 line, char* text);
  // An overridable function replaced by the first function of its name up
  // the instance's model chain (from the model with that key when non-zero).
  static SCR_tt_Function_* pt_ResolveVirtualFunction(SCR* instance, SCR_tt_Function_* function, u32 modelKey);

  // ---- Tasks (scr_task.cpp, script/scr_task.h).
  // The monitor, evaluation and execution passes, once per apply.
  void TaskUpdate();
  // Makes the current task the executable leaf of lowest pound (the earlier
  // in the list on a tie) whose mothers are all active and succeeded.
  void TaskPickOne();
  // Adds newWeight - oldWeight to the pound of the task and its descendants.
  static void UpdatePound(SCR_tt_Task_* task, f32 oldWeight, f32 newWeight);
  // Takes the task out of the list, its alternative ring and its mother's
  // children (its children lose their mother).
  void TaskUnlink(SCR_tt_Task_* task);
  static void TaskUnlinkParent(SCR_tt_Task_* task);
  static void TaskDestroyOne(SCR_tt_Task_* task);
  // Frees every task of the instance.
  void TaskDestroyAll();

  // ---- Callbacks (scr_callbacks.cpp).
  // The engine-callback entry of scripts: runs the signal stored in the
  // callback record (parameter 2) with the stock.
  static void ApplyCallback(ViD_tt_EngCallback_* record, void* stock);

  // ---- Keys of the language (filled by the parts that define them).
  static void RegisterKeywords();
  static void RegisterFields();
  static void RegisterFunctions();

  // ---- Node streams (scr_nodes.cpp).
  // Bit 1 of the info word of a key's element, as 0 or 1 (0 when the key is
  // not registered); the second argument is ignored.
  static u32 b_TypeKey(u32 key);
  static u32 b_TypeKeyInfo(u32 key, u32);
  // The node word after `node` in an unresolved stream (the key still in the
  // word): the node and its operands; an unregistered key advances one word.
  static u32* pu32_NextNode(u32* node);
  // The load-time pass over a stored stream of `wordCount` words: resource
  // keys of key operands become addresses, inline stocks and signals are
  // resolved (`context` is handed to the resolvers), node keys become ranks;
  // an unregistered key becomes 0 (a run that reaches it ends there) and the
  // pass goes on one word further, each later word that names no row also
  // becoming 0, so the keys after it are still resolved. A stream whose
  // operands run past its end, that has no final 0, holds a word that is no
  // node key (before any unregistered key), or jumps to a word that starts
  // no node is refused: reported,
  // it becomes a single 0 word and 0 is returned. A null stream does nothing.
  static u32 ResolveNodes(u32* stream, u32 wordCount, SCR_tt_Model_* model, u32 context);
  // Retargets object references of a resolved stream from `from` to `to`;
  // the ranks stay. A null stream does nothing.
  static void ChangeReferenceNodes(u32* stream, OBJ* from, OBJ* to);

  // ---- Engine-wide state.
  // Advanced whenever procedure entries may have moved.
  static u8 mu8_ProcLink;
  static u32 mb_TaskDestroyAll;
  // The serial id of the next task (from 1).
  static u32 mu32_IDTask;

  // ---- Fields.
  SCR_IADll* mpt_IADll;  // null for the universe
  SCR_tt_Model_* mpt_Model;
  // Tracks 0 to 4: the current function, where it resumes, its wait timer
  // and meta label; the same three for the previous frame's function; one
  // word cleared whenever the track's function changes.
  SCR_tt_Function_* mapt_TrackFunction[SCR_kTrackCount];
  u32* mapu32_TrackResume[SCR_kTrackCount];
  f32 maf32_TrackWait[SCR_kTrackCount];
  u32 mau32_TrackMeta[SCR_kTrackCount];
  SCR_tt_Function_* mapt_PrevFunction[SCR_kTrackCount];
  u32* mapu32_PrevResume[SCR_kTrackCount];
  f32 maf32_PrevWait[SCR_kTrackCount];
  u32 mau32_TrackExtra[SCR_kTrackCount];
  SCR_tt_Var_* mpt_InstanceVars;  // overrides stored in the instance entry
  u8* mpu8_InitBlock;
  u8* mpu8_CurBlock;
  // One initial and one current block per procedure list with variables.
  u8** mppu8_ProcInitBlocks;
  u8** mppu8_ProcCurBlocks;
  u32 mu32_ProcBlockCount;
  SCR_tt_RuleExec_* mpt_RuleExecs;
  u32 mu32_RuleExecCount;
  SCR_tt_RuleExec_* mpt_RunList;
  SCR_tt_GroupExec_* mpt_GroupExecs;
  u32 mu32_GroupExecCount;
  // Procedure-list address -> block index (u32 payload).
  TOOsarray mo_ProcListIndex;
  // The last list u32_ProcListIndex found and its index, forgotten whenever
  // the index changes: every call of a procedure asks for its list, mostly
  // the same one (on the script benchmark the search was a tenth of a call).
  mutable const SCR_tt_ProcedureList_* mpt_LastProcList = nullptr;
  mutable u32 mu32_LastProcListIndex = 0;
  i32 mai32_IFV[4];
  f32 maf32_IFV[4];
  f32 maf32_IFVVec[4][3];
  u32 h_Key;  // the instance entry's key
  SCR_tt_Task_* mpt_FirstTask;
  SCR_tt_Task_* mpt_CurTask;
  u32 mu32_TaskCount;
  // Addresses of the current-block slots holding heap buffers.
  void** mpp_HeapSlots;
  u32 mu32_HeapSlotCount;
  u32 mu32_HeapSlotCapacity;
  void* mp_CompiledState;

 private:
  void AppendHeapSlot(void* slot);
  void BuildProcListBlocks(const SCR* source);
  template <class Visit>
  void ForEachProcListWithVars(Visit visit);
};

// Copies the signal into a new arena block and adds to the receiver's own
// callback list a callback of that type running SCR::ApplyCallback with
// (running instance, signal copy, receiver, 0); the callback owns the copy.
// Returns the handle, 0 when nothing was added.
i32 SCR_CBAdd_C(MDF* receiver, i32 type, SCR_tt_Signal_* signal);

// The universe script: exists for the whole run of the program.
extern SCR SCR_go_Universe;

// The global library: engine-wide procedure lists.
extern SCR_tt_ProcedureList_** SCR_gapt_GlobalLibrary;
extern u32 SCR_gu32_NumGlobalLibrary;
