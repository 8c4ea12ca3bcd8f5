// Tasks: adding with the duplicate test, the AND/OR state computation, the
// per-frame monitor, evaluation and execution passes, destruction, and the
// task natives.

#include "script/scr_task.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/collision/cob_collision.h"
#include "script/scr_adapter.h"
#include "script/scr_com.h"
#include "script/scr_modifier.h"

// Outcome of the last SCR_TaskAdd_C: -1 when an equal task exists under the same mother, 1 when an
// equal task is the mother or one of her ancestors, 2 when the task limit was reached. It stays 0
// on success, but also when the add fails for a bad handle, a monitor that already holds, or lack
// of memory.
i32 SCR_gl_TaskAddError = 0;
SCR_tt_Task_* SCR_gpt_TaskAddErrorTask = nullptr;
// Shared by the tasks of every modifier. It starts at 1 because SCR_TaskIDGet_C answers 0 for an
// invalid handle.
u32 SCR::mu32_IDTask = 1;

namespace {

// Advanced whenever a modifier's tasks are all freed: an update that finds
// it changed after a callback stops walking tasks that no longer exist.
u32 gu32_DestroyAllCount = 0;
// Updates running (a callback of one update may run another modifier's),
// and the tasks destroyed while one runs: a callback still holds its task's
// stock, so they are freed when the outermost update returns.
u32 gu32_UpdateDepth = 0;
// Chained through pt_Next, which is free for this use once the task has left its modifier's list.
SCR_tt_Task_* gpt_Deferred = nullptr;

struct UpdateScope {
  UpdateScope() { ++gu32_UpdateDepth; }
  ~UpdateScope() {
    // A nested update leaves the chain alone, since a callback further out may still be using the
    // stock of a task on it.
    if (--gu32_UpdateDepth != 0) return;
    while (gpt_Deferred != nullptr) {
      SCR_tt_Task_* next = gpt_Deferred->pt_Next;
      SCR::TaskDestroyOne(gpt_Deferred);
      gpt_Deferred = next;
    }
  }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
};

using Task = SCR_tt_Task_;

bool b_Dying(const Task* t) { return (t->u32_Flags & SCR_kTaskDying) != 0; }

// Absolute tolerance: 1.0 and 1.0005 match, 1.0 and 1.002 do not. A NaN on either side compares as
// different.
bool b_Near(f32 a, f32 b) { return std::fabs(a - b) <= 0.001f; }

// Whether the task equals the given one under the options of the add.
bool b_Equal(const Task* t, const SCR_tt_Signal_* signal, i32 command, const ViD_tt_Stock_* stock, u32 options) {
  // Command, monitor entry and monitor modifier are compared whatever the options say; a dying
  // task matches nothing, so its replacement can be added before it is freed.
  if (b_Dying(t) || t->i32_Command != command || t->st_Monitor.u32_Entry != signal->u32_Entry ||
      t->st_Monitor.po_Modifier.get() != signal->po_Modifier.get())
    return false;
  const ViD_tt_Stock_& a = t->st_Stock;
  // Each option bit selects one stock field. For i = 2, bit 0x40000 compares reals 6 to 8 and bit
  // 0x800000 compares object 2. Words 0 to 2, reference 0 and float 0 have no bit, because the
  // engine writes the first four and float 0 is the weight that evaluation sets.
  for (u32 i = 0; i < 5; ++i) {
    if ((options & (0x10000u << i)) != 0)
      for (u32 k = 0; k < 3; ++k)
        if (!b_Near(a.af32_Reals[3 * i + k], stock->af32_Reals[3 * i + k])) return false;
    if ((options & (0x200000u << i)) != 0 && a.apo_Objects[i].get() != stock->apo_Objects[i].get()) return false;
  }
  for (u32 i = 1; i < 5; ++i)
    if ((options & (0x4000000u << (i - 1))) != 0 && a.apv_Refs[i].get() != stock->apv_Refs[i].get()) return false;
  const struct {
    u32 bit;
    u32 index;
  } floats[] = {{0x40000000u, 1}, {0x80000000u, 2}, {0x1000, 3}, {0x2000, 4}};
  for (const auto& f : floats)
    if ((options & f.bit) != 0 && !b_Near(a.af32_Floats[f.index], stock->af32_Floats[f.index])) return false;
  if ((options & 0x4000) != 0 && a.au32_Words[3] != stock->au32_Words[3]) return false;
  if ((options & 0x8000) != 0 && a.au32_Words[4] != stock->au32_Words[4]) return false;
  return true;
}

// The member state of a task in its mother's computation.
u32 u32_MemberState(const Task* x) {
  const u32 f = x->u32_Flags;
  // Returns 0 for failed, 1 for succeeded and 2 for undecided. A failed task that is due again
  // still counts as failed until its evaluation has run, whereas a succeeded one that is due falls
  // back to undecided.
  if ((f & SCR_kTaskDue) != 0 && (f & SCR_kTaskFailed) != 0) return 0;
  if ((f & (SCR_kTaskDue | SCR_kTaskRunning)) != 0) return 2;
  if ((f & SCR_kTaskActive) != 0 && (f & SCR_kTaskSucceeded) != 0) return 1;
  return 0;
}

// Clears the whole state group first, so failed, succeeded and running exclude one another.
void SetState(Task* t, u32 bit) { t->u32_Flags = (t->u32_Flags & ~SCR_kTaskStateBits) | bit; }

// Stock words the engine fills before each callback.
void FillStock(SCR* owner, Task* t, u32 result, bool withOwner) {
  // Word 0 carries the answer in both directions: the value preset here is what the caller reads
  // back if the callback writes nothing.
  t->st_Stock.au32_Words[0] = result;
  t->st_Stock.au32_Words[1] = sys::ToU32(t);
  t->st_Stock.au32_Words[2] = static_cast<u32>(t->i32_Command);
  if (withOwner) t->st_Stock.apv_Refs[0] = static_cast<MDF*>(owner);
}

bool b_HasAncestor(const Task* t, const Task* ancestor) {
  // The walk starts at the task itself, so a task counts as its own ancestor.
  for (; t != nullptr; t = t->pt_Mother)
    if (t == ancestor) return true;
  return false;
}

// Ends a task: dying, its descendants too, then the state from its mother.
void EndTask(SCR* owner, Task* t) {
  // The flag must be set before the mother is recomputed, because dying children are left out of
  // her state. The task stays on the list, and its memory is released by a later step of the
  // evaluation pass.
  t->u32_Flags |= SCR_kTaskDying;
  SCR_TaskMarkDying(owner, t);
  SCR_TaskUpdateState(t->pt_Mother);
}

}  // namespace

// ---- Tree operations.

void SCR_TaskMarkDying(SCR* owner, Task* task) {
  // Flags the descendants but not `task` itself. It descends through children that are already
  // dying too, so live tasks below them are not missed.
  for (Task* c = task->pt_FirstChild; c != nullptr; c = c->pt_NextSibling) {
    if (!b_Dying(c)) c->u32_Flags |= SCR_kTaskDying;
    SCR_TaskMarkDying(owner, c);
  }
}

void SCR_TaskUpdateState(Task* t) {
  // Computes a mother's state as an AND over her children, where each ring of alternatives counts
  // as one OR group. With child A succeeded and a ring of B failed and C running, the groups give
  // 1 and 2, so the mother is running; once C succeeds she succeeds, and if C fails she fails. A
  // mother without live children succeeds.
  while (t != nullptr && !b_Dying(t)) {
    u32 a = 1;
    for (Task* k = t->pt_FirstChild; k != nullptr; k = k->pt_NextSibling) {
      if (b_Dying(k) || (k->u32_Flags & SCR_kTaskMark) != 0) continue;
      u32 b = u32_MemberState(k);
      // The mark keeps a ring from being counted again when the loop reaches its other members as
      // children.
      k->u32_Flags |= SCR_kTaskMark;
      for (Task* r = k->pt_NextAlt; r != nullptr && r != k; r = r->pt_NextAlt) {
        if (b_Dying(r)) continue;
        r->u32_Flags |= SCR_kTaskMark;
        const u32 f = r->u32_Flags;
        if ((f & SCR_kTaskDue) != 0 && (f & SCR_kTaskFailed) != 0) continue;
        if ((f & (SCR_kTaskDue | SCR_kTaskRunning)) != 0) {
          // An undecided alternative lifts a failed group but does not lower one that has already
          // succeeded.
          if (b == 0) b = 2;
        } else if ((f & SCR_kTaskActive) != 0 && (f & SCR_kTaskSucceeded) != 0) {
          b = 1;
        }
      }
      // Failure wins for good: once `a` is 0, the next test can no longer turn it into 2.
      if (b == 0) a = 0;
      if (b == 2 && a != 0) a = 2;
    }
    // The marks are cleared on the children and on their rings.
    for (Task* k = t->pt_FirstChild; k != nullptr; k = k->pt_NextSibling) {
      // A mark left behind would make the next computation skip the task.
      k->u32_Flags &= ~SCR_kTaskMark;
      for (Task* r = k->pt_NextAlt; r != nullptr && r != k; r = r->pt_NextAlt) r->u32_Flags &= ~SCR_kTaskMark;
    }
    const u32 bit = a == 0 ? SCR_kTaskFailed : a == 1 ? SCR_kTaskSucceeded : SCR_kTaskRunning;
    // The climb ends at the first mother whose state stays the same, so a change travels up only
    // as far as it has an effect.
    if ((t->u32_Flags & bit) != 0) return;
    SetState(t, bit);
    t = t->pt_Mother;
  }
}

void SCR_TaskLinkChild(SCR*, Task* task, Task* mother) {
  task->pt_Mother = mother;
  // f32_Pound is the sum of the weights from the root down to the task. A mother at 3 with a child
  // of weight 2 puts the child at 5.
  task->f32_Pound = mother->f32_Pound + task->st_Stock.af32_Floats[0];
  task->pt_NextSibling = nullptr;
  if (mother->pt_LastChild != nullptr)
    mother->pt_LastChild->pt_NextSibling = task;
  else
    mother->pt_FirstChild = task;
  mother->pt_LastChild = task;
  SCR_TaskUpdateState(mother);
}

void SCR::UpdatePound(Task* task, f32 oldWeight, f32 newWeight) {
  // Swaps one weight in the sums of the whole subtree. With an old weight of 2 and a new one of 4,
  // a task at 5 moves to 7 and each descendant also gains 2.
  task->f32_Pound = (task->f32_Pound - oldWeight) + newWeight;
  for (Task* c = task->pt_FirstChild; c != nullptr; c = c->pt_NextSibling) UpdatePound(c, oldWeight, newWeight);
}

void SCR::TaskPickOne() {
  Task* best = nullptr;
  for (Task* t = mpt_FirstTask; t != nullptr; t = t->pt_Next) {
    const u32 f = t->u32_Flags;
    // Candidates are active, executable leaves. A dying child still on the list keeps its mother
    // from being a leaf until it is freed.
    if ((f & SCR_kTaskActive) == 0 || (f & SCR_kTaskExecutable) == 0 || t->pt_FirstChild != nullptr || b_Dying(t))
      continue;
    bool mothersOk = true;
    for (const Task* m = t->pt_Mother; m != nullptr && mothersOk; m = m->pt_Mother)
      mothersOk = (m->u32_Flags & SCR_kTaskActive) != 0 && (m->u32_Flags & SCR_kTaskSucceeded) != 0;
    // The lowest sum wins, and the strict comparison lets the task nearer the list head win a tie.
    if (mothersOk && (best == nullptr || t->f32_Pound < best->f32_Pound)) best = t;
  }
  mpt_CurTask = best;
}

void SCR::TaskUnlinkParent(Task* task) {
  Task* mother = task->pt_Mother;
  if (mother == nullptr) return;
  // Siblings are linked forwards only, so removing any but the first child needs a search for the
  // one before it. pt_LastChild has to follow, since SCR_TaskLinkChild appends through it.
  if (mother->pt_FirstChild == task) {
    mother->pt_FirstChild = task->pt_NextSibling;
    if (mother->pt_LastChild == task) mother->pt_LastChild = nullptr;
  } else {
    Task* previous = mother->pt_FirstChild;
    while (previous != nullptr && previous->pt_NextSibling != task) previous = previous->pt_NextSibling;
    if (previous != nullptr) {
      previous->pt_NextSibling = task->pt_NextSibling;
      if (mother->pt_LastChild == task) mother->pt_LastChild = previous;
    }
  }
  task->pt_NextSibling = nullptr;
  task->pt_Mother = nullptr;
}

void SCR::TaskUnlink(Task* task) {
  if (mpt_CurTask == task) mpt_CurTask = nullptr;
  (task->pt_Prev != nullptr ? task->pt_Prev->pt_Next : mpt_FirstTask) = task->pt_Next;
  if (task->pt_Next != nullptr) task->pt_Next->pt_Prev = task->pt_Prev;
  task->pt_Prev = task->pt_Next = nullptr;
  --mu32_TaskCount;
  // Children can outlive their mother: they stand before her in the list, so a kill request
  // handled at the mother marks them after the evaluation pass has gone by. Cutting the pointer
  // keeps them from reaching freed memory until the next update frees them.
  for (Task* c = task->pt_FirstChild; c != nullptr; c = c->pt_NextSibling) c->pt_Mother = nullptr;
  if (task->pt_NextAlt != nullptr) {
    // Finds the predecessor by going round the ring. Removing A from A-B-C-A leaves B-C-B;
    // removing it from A-B-A leaves B alone, which is stored as null and not as a ring of one.
    Task* before = task->pt_NextAlt;
    while (before->pt_NextAlt != task) before = before->pt_NextAlt;
    before->pt_NextAlt = task->pt_NextAlt == before ? nullptr : task->pt_NextAlt;
    task->pt_NextAlt = nullptr;
  }
  TaskUnlinkParent(task);
}

// The task's link is broken and its navigation path deleted with it.
void SCR::TaskDestroyOne(Task* task) {
  // Touches no list, so the caller must have unlinked the task or be dropping the whole list. A
  // path id of -1 means that there is no path to delete.
  if (SCR_b_ComIsValid(&task->st_ComLink) != 0) SCR_ComBreakLink(SCR_pt_ComGetSlot(&task->st_ComLink));
  if (task->i32_PathId != -1) COB::NavPathDel(static_cast<u16>(task->i32_PathId));
  SCR_Free(task->pi32_UserInts);
  SCR_Free(task);
}

void SCR::TaskDestroyAll() {
  // Counted only when there was something to destroy; updates compare this count with the value
  // they saw at their start.
  if (mpt_FirstTask != nullptr) ++gu32_DestroyAllCount;
  for (Task* t = mpt_FirstTask; t != nullptr;) {
    Task* next = t->pt_Next;
    if (gu32_UpdateDepth != 0) {
      // pt_Next is reused for the deferred chain, which is why `next` is read beforehand and why
      // an update must not continue its walk from such a task.
      t->pt_Next = gpt_Deferred;
      gpt_Deferred = t;
    } else {
      TaskDestroyOne(t);
    }
    t = next;
  }
  mpt_FirstTask = nullptr;
  mpt_CurTask = nullptr;
  mu32_TaskCount = 0;
}

// ---- The per-frame update.

void SCR::TaskUpdate() {
  // Declared first so that each return below passes through its destructor, which frees the
  // deferred tasks once the outermost update ends.
  const UpdateScope scope;
  mb_TaskDestroyAll = 0;
  // The flag alone is not enough: an update nested in a callback resets it, and the changed count
  // still tells the outer update. The count covers all modifiers, so emptying another modifier's
  // tasks in a callback ends this update as well.
  const u32 epoch = gu32_DestroyAllCount;
  // After a callback: whether the tasks were destroyed under the update.
  auto destroyed = [epoch] {
    if (mb_TaskDestroyAll == 0 && gu32_DestroyAllCount == epoch) return false;
    mb_TaskDestroyAll = 0;
    return true;
  };
  bool choose = false;

  // Monitor pass.
  for (Task* t = mpt_FirstTask; t != nullptr; t = t->pt_Next) {
    t->u32_Flags |= SCR_kTaskInCallback;
    // The preset 0 means "not reached", so a task without a monitor entry, or one whose monitor
    // writes nothing, goes on living.
    FillStock(this, t, 0, false);
    if (t->st_Monitor.u32_Entry != 0) static_cast<void>(CallEGLTrigger(&t->st_Monitor, &t->st_Stock, 1));
    // Has to come before any further use of t, which may already be on the deferred chain.
    if (destroyed()) return;
    t->u32_Flags &= ~SCR_kTaskInCallback;
    if (t->st_Stock.au32_Words[0] != 1) continue;
    if (t->pt_Mother != nullptr) {
      // With a nonzero period, the mother becomes due in the evaluation pass below and can react
      // to the finished child in the same update.
      t->pt_Mother->f32_Countdown = 0.0f;
      choose = true;
    }
    // The task stays linked here, so the loop can still step to its pt_Next.
    EndTask(this, t);
  }

  // Evaluation pass.
  for (Task* t = mpt_FirstTask; t != nullptr;) {
    // Read now because t may be freed below. A child added to t by its callback is inserted in
    // front of t, so this pass does not reach it and its first evaluation comes with the next
    // update.
    Task* next = t->pt_Next;
    t->u32_Flags &= ~SCR_kTaskTried;
    // The request came from SCR_TaskChildMustMaintain_C and no equal add has withdrawn it since,
    // so the task goes with its subtree.
    if ((t->u32_Flags & SCR_kTaskKillRequested) != 0) {
      t->u32_Flags = (t->u32_Flags & ~SCR_kTaskKillRequested) | SCR_kTaskDying;
      SCR_TaskMarkDying(this, t);
      SCR_TaskUpdateState(t->pt_Mother);
    }
    if (b_Dying(t)) {
      if (mpt_CurTask == t) mpt_CurTask = nullptr;
      UpdatePound(t, t->st_Stock.af32_Floats[0], 0.0f);
      TaskUnlink(t);
      TaskDestroyOne(t);
      t = next;
      continue;
    }
    // Taken before the timer can set the due bit. It serves to restore the task on answer 3 and to
    // tell whether the mother needs a new computation.
    const u32 before = t->u32_Flags;
    // A period of 0 switches the timer off, and the task is evaluated only when its due bit is set
    // otherwise, as it is on adding. After an evaluation with period 0.5 and steps of 0.2, the
    // countdown runs 0.3, 0.1, -0.1, so the third update evaluates again.
    if (t->f32_Period != 0.0f) {
      t->f32_Countdown -= TIM_gf_DT;
      if (t->f32_Countdown <= 0.0f) t->u32_Flags |= SCR_kTaskDue;
    }
    if ((t->u32_Flags & SCR_kTaskDue) != 0) {
      // Restarts from the full period; the overshoot is not carried over.
      t->f32_Countdown = t->f32_Period;
      t->u32_Flags &= ~(SCR_kTaskActive | SCR_kTaskDue | SCR_kTaskExecutable);
      if (t == mpt_CurTask) choose = true;
      const f32 weight = t->st_Stock.af32_Floats[0];
      // The weight is an output of the evaluation: a callback that does not write it leaves the
      // task with weight 0.
      t->st_Stock.af32_Floats[0] = 0.0f;
      // Preset to 1, so a callback that gives no answer leaves the task active but not executable.
      FillStock(this, t, 1, true);
      t->u32_Flags |= SCR_kTaskInCallback;
      CallCallback(SCR_kTaskEvaluate, &t->st_Stock);
      if (destroyed()) return;
      t->u32_Flags &= ~SCR_kTaskInCallback;
      const f32 newWeight = t->st_Stock.af32_Floats[0];
      // Answer 0 makes the task inactive, 1 active, 2 active and executable, 3 postpones the
      // decision and 4 ends the task.
      switch (t->st_Stock.au32_Words[0]) {
        case 0:
          UpdatePound(t, weight, newWeight);
          // Only a leaf takes its state from its own evaluation; with children, the state remains
          // the one computed from them.
          if (t->pt_FirstChild == nullptr) SetState(t, SCR_kTaskFailed);
          if ((before & (SCR_kTaskActive | SCR_kTaskDue)) != 0) SCR_TaskUpdateState(t->pt_Mother);
          break;
        case 1:
        case 2:
          t->u32_Flags |= SCR_kTaskActive;
          if (t->st_Stock.au32_Words[0] == 2) t->u32_Flags |= SCR_kTaskExecutable;
          UpdatePound(t, weight, newWeight);
          if (t->pt_FirstChild == nullptr) SetState(t, SCR_kTaskSucceeded);
          // An active task that was merely re-evaluated by its timer changes nothing for the
          // mother, so her computation is skipped.
          if ((before & SCR_kTaskActive) == 0 || (before & SCR_kTaskDue) != 0) SCR_TaskUpdateState(t->pt_Mother);
          break;
        case 3:
          // Puts the task back as it was before the evaluation, weight included. The zero
          // countdown makes a task with a period due again in the next update.
          t->u32_Flags = before;
          t->st_Stock.af32_Floats[0] = weight;
          t->f32_Countdown = 0.0f;
          if (t == mpt_CurTask) choose = false;
          break;
        case 4: EndTask(this, t); break;
        default: break;
      }
    }
    t = next;
  }

  if (mpt_FirstTask == nullptr) {
    mpt_CurTask = nullptr;
    return;
  }
  // A task that ran as a replacement keeps the place for one update only, after which the choice
  // is made afresh.
  if (mpt_CurTask != nullptr &&
      (choose || (mpt_CurTask->u32_Flags & SCR_kTaskProvisional) != 0 || b_Dying(mpt_CurTask)))
    mpt_CurTask = nullptr;
  if (mpt_CurTask == nullptr) TaskPickOne();
  if (mpt_CurTask == nullptr) return;

  // Execution.
  Task* first = mpt_CurTask;
  bool replaced = false;
  for (;;) {
    Task* cur = mpt_CurTask;
    // Cleared for each surviving task by the evaluation pass, so a task is offered as a
    // replacement at most once per update.
    cur->u32_Flags |= SCR_kTaskTried;
    FillStock(this, cur, 0, true);
    cur->u32_Flags |= SCR_kTaskInCallback;
    CallCallback(SCR_kTaskExecute, &cur->st_Stock);
    if (destroyed()) return;
    cur->u32_Flags &= ~SCR_kTaskInCallback;
    const u32 result = cur->st_Stock.au32_Words[0];
    // Answer 1 means the task is finished; its successor is chosen in the next update, not in this
    // one.
    if (result == 1) {
      EndTask(this, cur);
      mpt_CurTask = nullptr;
      return;
    }
    // Answer 2 passes the turn to the untried executable task with the lowest sum; here a tie goes
    // to the one later in the list.
    if (result == 2 && first != nullptr) {
      Task* other = nullptr;
      for (Task* t = mpt_FirstTask; t != nullptr; t = t->pt_Next)
        if ((t->u32_Flags & SCR_kTaskExecutable) != 0 && (t->u32_Flags & SCR_kTaskTried) == 0 && !b_Dying(t) &&
            (other == nullptr || t->f32_Pound <= other->f32_Pound))
          other = t;
      // When no other task is left, the first one runs a second time, and nulling `first` makes a
      // further answer 2 end the loop. If A, B and C with sums 1, 2 and 3 all answer 2, the order
      // is A, B, C, A, and A remains current but provisional.
      if (other == nullptr) {
        other = first;
        first = nullptr;
      }
      mpt_CurTask = other;
      replaced = true;
      continue;
    }
    if (replaced) cur->u32_Flags |= SCR_kTaskProvisional;
    return;
  }
}

// ---- Natives.

namespace {

// Whether the handle names a task of the modifier.
bool b_Valid(const SCR* s, const Task* task) {
  // Compares addresses without reading through the handle, so one whose task has been freed can be
  // tested. A dying task stays valid until it leaves the list.
  if (task == nullptr) return false;
  for (const Task* t = s->mpt_FirstTask; t != nullptr; t = t->pt_Next)
    if (t == task) return true;
  return false;
}

}  // namespace

Task* SCR_TaskAdd_C(SCR* s, Task* mother, Task* alternative, i32 command, SCR_tt_Signal_* signal, ViD_tt_Stock_* stock,
                    f32 period, u32 flags) {
  SCR_gl_TaskAddError = 0;
  SCR_gpt_TaskAddErrorTask = nullptr;
  // Null is allowed for both and means a task without a mother or without alternatives; anything
  // else must belong to this modifier.
  if ((mother != nullptr && !b_Valid(s, mother)) || (alternative != nullptr && !b_Valid(s, alternative)))
    return nullptr;
  // Reaching the limit empties the whole modifier instead of refusing one task, and the flag set
  // below makes an update in progress stop.
  if (s->mu32_TaskCount >= SCR_kTaskMax) {
    SCR_gl_TaskAddError = 2;
    s->TaskDestroyAll();
    SCR::mb_TaskDestroyAll = 1;
    return nullptr;
  }
  if ((flags & SCR_kTaskAddTestMonitor) != 0 && signal->u32_Entry != 0) {
    // The monitor is tried on a copy, so the caller's stock keeps its words. If it already answers
    // 1, the task would end at once and is not created.
    ViD_tt_Stock_ test = *stock;
    test.au32_Words[0] = 0;
    test.au32_Words[2] = static_cast<u32>(command);
    static_cast<void>(SCR::CallEGLTrigger(signal, &test, 0));
    if (test.au32_Words[0] == 1) return nullptr;
  }
  if (flags >= SCR_kTaskFailed) {
    for (Task* t = s->mpt_FirstTask; t != nullptr; t = t->pt_Next) {
      if (!b_Equal(t, signal, command, stock, flags)) continue;
      // An equal task under the same mother is kept in place of a new one. Withdrawing its kill
      // request is what lets a mother maintain a child simply by adding it again.
      if (t->pt_Mother == mother) {
        t->u32_Flags &= ~SCR_kTaskKillRequested;
        SCR_gl_TaskAddError = -1;
        SCR_gpt_TaskAddErrorTask = t;
        return nullptr;
      }
      // Refuses a task that would come up again below its equal, which could otherwise nest
      // without end. An equal task in another branch is no obstacle.
      if (mother != nullptr && b_HasAncestor(mother, t)) {
        SCR_gl_TaskAddError = 1;
        SCR_gpt_TaskAddErrorTask = t;
        return nullptr;
      }
    }
  }
  Task* task = SCR_pt_New<Task>();
  if (task == nullptr) return nullptr;
  task->i32_Command = command;
  task->st_Monitor = *signal;
  task->st_Stock = *stock;
  // The caller's weight is dropped, so the task starts at its mother's sum until its first
  // evaluation supplies a weight.
  task->st_Stock.af32_Floats[0] = 0.0f;
  task->f32_Countdown = task->f32_Period = period;
  // Due from the start, so the first evaluation does not wait for the period to run out.
  task->u32_Flags = flags | SCR_kTaskDue | SCR_kTaskRunning;
  task->i32_PathId = -1;
  task->u32_Id = SCR::mu32_IDTask++;
  task->po_Adder = s;
  // The ring is closed before the task is linked to its mother, because linking computes her state
  // and must see the OR group. Adding C as an alternative of A in A-B-A gives A-C-B-A.
  if (alternative != nullptr) {
    task->pt_NextAlt = alternative->pt_NextAlt != nullptr ? alternative->pt_NextAlt : alternative;
    alternative->pt_NextAlt = task;
  }
  if (mother != nullptr) SCR_TaskLinkChild(s, task, mother);
  Task* at = mother != nullptr ? mother : alternative;
  if (at != nullptr) {
    // Inserted directly in front of the mother, so children come before their mothers in the list
    // and the update passes meet them first.
    task->pt_Prev = at->pt_Prev;
    task->pt_Next = at;
    (at->pt_Prev != nullptr ? at->pt_Prev->pt_Next : s->mpt_FirstTask) = task;
    at->pt_Prev = task;
  } else {
    task->pt_Next = s->mpt_FirstTask;
    if (s->mpt_FirstTask != nullptr) s->mpt_FirstTask->pt_Prev = task;
    s->mpt_FirstTask = task;
  }
  ++s->mu32_TaskCount;
  SCR_TaskUpdateState(task->pt_Mother);
  return task;
}

void SCR_TaskReset_C(SCR* s) {
  // Stops an update that is running this call from one of its callbacks.
  SCR::mb_TaskDestroyAll = 1;
  s->TaskDestroyAll();
}
i32 SCR_HasTask_C(SCR* s) { return s->mpt_FirstTask != nullptr ? 1 : 0; }
i32 SCR_TaskNbGet_C(SCR* s) { return static_cast<i32>(s->mu32_TaskCount); }
Task* SCR_TaskCurGet_C(SCR* s) { return s->mpt_CurTask; }
i32 SCR_TaskAddErrorGet_C() { return SCR_gl_TaskAddError; }
i32 SCR_TaskIDGet_C(SCR* s, Task* task) { return b_Valid(s, task) ? static_cast<i32>(task->u32_Id) : 0; }
// An invalid handle yields an empty link, so `out` is written in either case.
void SCR_TaskComLinkGet_C(SCR* s, Task* task, SCR_tt_ComLinkID_* out) {
  *out = b_Valid(s, task) ? task->st_ComLink : SCR_tt_ComLinkID_{};
}
void SCR_TaskComLinkSet_C(SCR* s, Task* task, SCR_tt_ComLinkID_* link) {
  if (b_Valid(s, task)) task->st_ComLink = *link;
}
// Dying children do not count, although they are still linked until the evaluation pass frees
// them.
i32 SCR_TaskHasChild_C(SCR* s, Task* task) {
  if (!b_Valid(s, task)) return 0;
  for (const Task* c = task->pt_FirstChild; c != nullptr; c = c->pt_NextSibling)
    if (!b_Dying(c)) return 1;
  return 0;
}
void SCR_TaskStockGet_C(SCR* s, Task* task, ViD_tt_Stock_* out) {
  if (b_Valid(s, task))
    std::memmove(out, &task->st_Stock, sizeof *out);
  else
    std::memset(out, 0, sizeof *out);
}
void SCR_TaskStockSet_C(SCR* s, Task* task, ViD_tt_Stock_* stock) {
  if (b_Valid(s, task)) std::memmove(&task->st_Stock, stock, sizeof *stock);
}
i32 SCR_TaskIsValid_C(SCR* s, Task* task) { return b_Valid(s, task) ? 1 : 0; }
i32 SCR_TaskPathIDGet_C(SCR* s, Task* task) { return b_Valid(s, task) ? task->i32_PathId : 0; }
// The id held when the task is freed is the one TaskDestroyOne deletes; -1 stands for none.
void SCR_TaskPathIDSet_C(SCR* s, Task* task, i32 path) {
  if (b_Valid(s, task)) task->i32_PathId = path;
}
void SCR_TaskDeleteAllChilds_C(SCR* s, Task* task) {
  if (!b_Valid(s, task)) return;
  // Only marks the subtree; the memory goes in the evaluation pass. With no live child left, the
  // recomputation below turns a task that is not dying itself to succeeded.
  SCR_TaskMarkDying(s, task);
  SCR_TaskUpdateState(task);
}
i32 SCR_TaskSubTreeStateGet_C(SCR* s, Task* task) {
  if (!b_Valid(s, task)) return 0;
  // Gives 0 for failed, 1 for succeeded and 2 for running, with 0 for an invalid handle too.
  if ((task->u32_Flags & SCR_kTaskFailed) != 0) return 0;
  return (task->u32_Flags & SCR_kTaskSucceeded) != 0 ? 1 : 2;
}
i32 SCR_TaskIsChildOf_C(SCR* s, Task* task, Task* ancestor) {
  // A valid task passed as its own ancestor also gives 1.
  return ancestor != nullptr && b_Valid(s, task) && b_HasAncestor(task, ancestor) ? 1 : 0;
}
Task* SCR_TaskMotherGet_C(SCR* s, Task* task) { return b_Valid(s, task) ? task->pt_Mother : nullptr; }
Task* SCR_TaskAddErrorTaskGet_C() { return SCR_gpt_TaskAddErrorTask; }
void SCR_TaskEvalTimerSet_C(SCR* s, Task* task, f32 countdown) {
  // Setting 0 makes a task with a nonzero period due in the next evaluation pass; with period 0
  // the countdown is not read.
  if (b_Valid(s, task)) task->f32_Countdown = countdown;
}
void SCR_TaskCommandSet_C(SCR* s, Task* task, i32 command) {
  // The command is part of the duplicate test, so this also changes which later adds find the task
  // equal.
  if (b_Valid(s, task)) task->i32_Command = command;
}
MDF* SCR_TaskAdderMdfGet_C(SCR* s, Task* task) { return b_Valid(s, task) ? task->po_Adder : nullptr; }
void SCR_TaskChildMustMaintain_C(SCR* s, Task* task) {
  if (!b_Valid(s, task)) return;
  // First half of a mark and sweep: each child is condemned here, adding an equal one under the
  // same mother with matching options spares it, and the next evaluation pass to reach the others
  // destroys them.
  for (Task* c = task->pt_FirstChild; c != nullptr; c = c->pt_NextSibling) c->u32_Flags |= SCR_kTaskKillRequested;
}
void SCR_TaskUserIntsMaxSet_C(SCR* s, Task* task, i32 count) {
  if (!b_Valid(s, task)) return;
  const i32 n = count < 0 ? 0 : (count > SCR_kTaskUserIntsMax ? SCR_kTaskUserIntsMax : count);
  i32* ints = n > 0 ? SCR_pt_New<i32>(static_cast<u32>(n)) : nullptr;
  // The old array and its count stay in place when the new block cannot be allocated.
  if (n > 0 && ints == nullptr) return;
  // Shrinking from 5 to 3 keeps the first three values, and growing from 3 to 5 copies three. A
  // count of 0 copies nothing and leaves a null array.
  const i32 kept = n < task->i32_UserIntCount ? n : task->i32_UserIntCount;
  if (kept > 0) std::memcpy(ints, task->pi32_UserInts, 4 * static_cast<u32>(kept));
  SCR_Free(task->pi32_UserInts);
  task->pi32_UserInts = ints;
  task->i32_UserIntCount = n;
}
i32 SCR_TaskUserIntsMaxGet_C(SCR* s, Task* task) { return b_Valid(s, task) ? task->i32_UserIntCount : 0; }
void SCR_TaskUserIntsSet_C(SCR* s, Task* task, i32 index, i32 value) {
  // The count bounds the index, so a task without an array ignores each write.
  if (b_Valid(s, task) && index >= 0 && index < task->i32_UserIntCount) task->pi32_UserInts[index] = value;
}
i32 SCR_TaskUserIntsGet_C(SCR* s, Task* task, i32 index) {
  return b_Valid(s, task) && index >= 0 && index < task->i32_UserIntCount ? task->pi32_UserInts[index] : 0;
}

namespace {

// clang-format off
const SCR_tt_NodeRow kTaskRows[] = {
    //         id      owner receiver native                        result  arguments
    SCR_NATIVE(0x1eaa, 0,    Mdf,     SCR_TaskAdd_C,                Ref,    Ref<Task>, Ref<Task>, I32, Signal, Stock, F32, U32),
    SCR_NATIVE(0x1eab, 0,    Mdf,     SCR_TaskReset_C,              None),
    SCR_NATIVE(0x1eac, 0,    Mdf,     SCR_HasTask_C,                I32),
    SCR_NATIVE(0x1ead, 0,    Mdf,     SCR_TaskNbGet_C,              I32),
    SCR_NATIVE(0x1eaf, 0,    Mdf,     SCR_TaskCurGet_C,             Ref),
    SCR_NATIVE(0x1eb0, 0,    None,    SCR_TaskAddErrorGet_C,        I32),
    SCR_NATIVE(0x1eb1, 0,    Mdf,     SCR_TaskIDGet_C,              I32,    Ref<Task>),
    SCR_NATIVE(0x1eb2, 0,    Mdf,     SCR_TaskComLinkGet_C,         ComId,  Ref<Task>),
    SCR_NATIVE(0x1eb3, 0,    Mdf,     SCR_TaskComLinkSet_C,         None,   Ref<Task>, ComId),
    SCR_NATIVE_NOOP_ON(0x1eb4, 0, "SCR_TaskUnnamed1eb4_C", MdfAny, None, I32, I32),
    SCR_NATIVE(0x1eb5, 0,    Mdf,     SCR_TaskHasChild_C,           I32,    Ref<Task>),
    SCR_NATIVE(0x1eb6, 0,    Mdf,     SCR_TaskStockGet_C,           Stock,  Ref<Task>),
    SCR_NATIVE(0x1eb7, 0,    Mdf,     SCR_TaskStockSet_C,           None,   Ref<Task>, Stock),
    SCR_NATIVE(0x1eb8, 0,    Mdf,     SCR_TaskIsValid_C,            I32,    Ref<Task>),
    SCR_NATIVE(0x1eb9, 0,    Mdf,     SCR_TaskPathIDGet_C,          I32,    Ref<Task>),
    SCR_NATIVE(0x1eba, 0,    Mdf,     SCR_TaskPathIDSet_C,          None,   Ref<Task>, I32),
    SCR_NATIVE(0x1ebb, 0,    Mdf,     SCR_TaskDeleteAllChilds_C,    None,   Ref<Task>),
    SCR_NATIVE(0x1ebc, 0,    Mdf,     SCR_TaskSubTreeStateGet_C,    I32,    Ref<Task>),
    SCR_NATIVE(0x1ebd, 0,    Mdf,     SCR_TaskIsChildOf_C,          I32,    Ref<Task>, Ref<Task>),
    SCR_NATIVE(0x1ebe, 0,    Mdf,     SCR_TaskMotherGet_C,          Ref,    Ref<Task>),
    SCR_NATIVE(0x1ebf, 0,    None,    SCR_TaskAddErrorTaskGet_C,    Ref),
    SCR_NATIVE(0x1ec0, 0,    Mdf,     SCR_TaskEvalTimerSet_C,       None,   Ref<Task>, F32),
    SCR_NATIVE(0x1ec1, 0,    Mdf,     SCR_TaskCommandSet_C,         None,   Ref<Task>, I32),
    SCR_NATIVE(0x1ec2, 0,    Mdf,     SCR_TaskAdderMdfGet_C,        Ref,    Ref<Task>),
    SCR_NATIVE(0x1ec3, 0,    Mdf,     SCR_TaskChildMustMaintain_C,  None,   Ref<Task>),
    SCR_NATIVE(0x1ec4, 0,    Mdf,     SCR_TaskUserIntsMaxSet_C,     None,   Ref<Task>, I32),
    SCR_NATIVE(0x1ec5, 0,    Mdf,     SCR_TaskUserIntsMaxGet_C,     I32,    Ref<Task>),
    SCR_NATIVE(0x1ec6, 0,    Mdf,     SCR_TaskUserIntsSet_C,        None,   Ref<Task>, I32, I32),
    SCR_NATIVE(0x1ec7, 0,    Mdf,     SCR_TaskUserIntsGet_C,        I32,    Ref<Task>, I32),
};
// clang-format on

}  // namespace

// The count comes from the table itself, so a new native needs only its row. The rows are static
// and the caller must not free them.
const SCR_tt_NodeRow* SCR_pst_TaskRows(u32* count) {
  *count = static_cast<u32>(std::size(kTaskRows));
  return kTaskRows;
}
