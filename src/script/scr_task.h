// Tasks of a script modifier: prioritised units of behaviour that scripts
// add, forming an AND/OR forest. A task succeeds when all its child groups
// succeed; a group of alternatives (a ring of siblings) succeeds when one
// member does. Once per apply, SCR::TaskUpdate runs three passes over the
// modifier's task list:
//  - monitor: each task's monitor signal is called with its stock; a result
//    of 1 ends the task;
//  - evaluation: each due task is offered to the modifier's callbacks of key
//    SCR_kTaskEvaluate (result 0 refused, 1 accepted, 2 accepted and
//    executable, 3 postponed, 4 killed; the weight in stock float 1);
//  - execution: the current task (the executable leaf of lowest pound whose
//    mothers all succeeded) goes to the callbacks of key SCR_kTaskExecute
//    (1 done, 2 cannot run now, anything else running).
// Dying tasks are unlinked and freed by the next evaluation pass. A callback
// may add tasks or destroy all tasks; the update returns as soon as it finds
// that every task was destroyed under it.
//
// Script handles of tasks are their addresses; every native checks that a
// handle names a task of the receiver (else it does nothing and answers 0).
#pragma once

#include "engine/records/vid_stock.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

class MDF;
class SCR;

inline constexpr u32 SCR_kTaskEvaluate = 0x3ea0000;
inline constexpr u32 SCR_kTaskExecute = 0x3eb0000;
inline constexpr u32 SCR_kTaskMax = 500;
inline constexpr i32 SCR_kTaskUserIntsMax = 1000;

// Flags of a task.
inline constexpr u32 SCR_kTaskActive = 0x1;
inline constexpr u32 SCR_kTaskDue = 0x2;
inline constexpr u32 SCR_kTaskAddTestMonitor = 0x4;
inline constexpr u32 SCR_kTaskMark = 0x8;
inline constexpr u32 SCR_kTaskExecutable = 0x10;
inline constexpr u32 SCR_kTaskInCallback = 0x20;
inline constexpr u32 SCR_kTaskDying = 0x40;
inline constexpr u32 SCR_kTaskKillRequested = 0x80;
inline constexpr u32 SCR_kTaskTried = 0x100;
inline constexpr u32 SCR_kTaskProvisional = 0x200;
inline constexpr u32 SCR_kTaskFailed = 0x1000;
inline constexpr u32 SCR_kTaskSucceeded = 0x2000;
inline constexpr u32 SCR_kTaskRunning = 0x4000;
inline constexpr u32 SCR_kTaskStateBits = 0x7000;

struct SCR_tt_Task_ {
  i32 i32_Command;
  u32 u32_Id;
  // Integer 1: callback result; integer 2: the task; integer 3: the command;
  // float 1: the weight; resource reference 1: the owning modifier.
  ViD_tt_Stock_ st_Stock;
  SCR_tt_Signal_ st_Monitor;
  SCR_tt_ComLinkID_ st_ComLink;
  i32 i32_PathId;  // -1: none
  SCR_tt_Task_* pt_Prev;
  SCR_tt_Task_* pt_Next;
  u32 u32_Flags;
  f32 f32_Period;  // 0: no periodic evaluation
  f32 f32_Countdown;
  SCR_tt_Task_* pt_Mother;
  SCR_tt_Task_* pt_NextAlt;  // ring of alternatives, null when alone
  SCR_tt_Task_* pt_FirstChild;
  SCR_tt_Task_* pt_LastChild;
  SCR_tt_Task_* pt_NextSibling;
  f32 f32_Pound;  // sum of the weights from the root down
  SCR* po_Adder;
  i32* pi32_UserInts;
  i32 i32_UserIntCount;
};

// The last add's error (0, 1, -1 or 2) and the task it concerns.
extern i32 SCR_gl_TaskAddError;
extern SCR_tt_Task_* SCR_gpt_TaskAddErrorTask;

// Appends the task as the mother's last child (pound: mother's + weight)
// and recomputes the mother's state.
void SCR_TaskLinkChild(SCR* owner, SCR_tt_Task_* task, SCR_tt_Task_* mother);
// The state computation from a task up its mothers.
void SCR_TaskUpdateState(SCR_tt_Task_* task);
// Marks every descendant dying (the task itself is not marked).
void SCR_TaskMarkDying(SCR* owner, SCR_tt_Task_* task);

// ---- Natives (receiver: the script modifier, except the two error getters).
SCR_tt_Task_* SCR_TaskAdd_C(SCR* s, SCR_tt_Task_* mother, SCR_tt_Task_* alternative, i32 command,
                            SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, f32 period, u32 flags);
void SCR_TaskReset_C(SCR* s);
i32 SCR_HasTask_C(SCR* s);
i32 SCR_TaskNbGet_C(SCR* s);
SCR_tt_Task_* SCR_TaskCurGet_C(SCR* s);
i32 SCR_TaskAddErrorGet_C();
i32 SCR_TaskIDGet_C(SCR* s, SCR_tt_Task_* task);
void SCR_TaskComLinkGet_C(SCR* s, SCR_tt_Task_* task, SCR_tt_ComLinkID_* out);
void SCR_TaskComLinkSet_C(SCR* s, SCR_tt_Task_* task, SCR_tt_ComLinkID_* link);
i32 SCR_TaskHasChild_C(SCR* s, SCR_tt_Task_* task);
void SCR_TaskStockGet_C(SCR* s, SCR_tt_Task_* task, ViD_tt_Stock_* out);
void SCR_TaskStockSet_C(SCR* s, SCR_tt_Task_* task, ViD_tt_Stock_* stock);
i32 SCR_TaskIsValid_C(SCR* s, SCR_tt_Task_* task);
i32 SCR_TaskPathIDGet_C(SCR* s, SCR_tt_Task_* task);
void SCR_TaskPathIDSet_C(SCR* s, SCR_tt_Task_* task, i32 path);
void SCR_TaskDeleteAllChilds_C(SCR* s, SCR_tt_Task_* task);
i32 SCR_TaskSubTreeStateGet_C(SCR* s, SCR_tt_Task_* task);
i32 SCR_TaskIsChildOf_C(SCR* s, SCR_tt_Task_* task, SCR_tt_Task_* ancestor);
SCR_tt_Task_* SCR_TaskMotherGet_C(SCR* s, SCR_tt_Task_* task);
SCR_tt_Task_* SCR_TaskAddErrorTaskGet_C();
void SCR_TaskEvalTimerSet_C(SCR* s, SCR_tt_Task_* task, f32 countdown);
void SCR_TaskCommandSet_C(SCR* s, SCR_tt_Task_* task, i32 command);
MDF* SCR_TaskAdderMdfGet_C(SCR* s, SCR_tt_Task_* task);
void SCR_TaskChildMustMaintain_C(SCR* s, SCR_tt_Task_* task);
// The count is clamped to 0..1000; kept entries survive, new ones are 0.
void SCR_TaskUserIntsMaxSet_C(SCR* s, SCR_tt_Task_* task, i32 count);
i32 SCR_TaskUserIntsMaxGet_C(SCR* s, SCR_tt_Task_* task);
void SCR_TaskUserIntsSet_C(SCR* s, SCR_tt_Task_* task, i32 index, i32 value);
i32 SCR_TaskUserIntsGet_C(SCR* s, SCR_tt_Task_* task, i32 index);

const SCR_tt_NodeRow* SCR_pst_TaskRows(u32* count);
