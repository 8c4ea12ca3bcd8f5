/*
 * Runs lists of actions, either all in order or only those tied to an event. The base executer
 * owns the actions; the event executer adds one list per event id, holding 8-bit indices into the
 * action list. Adding, removing or swapping an action therefore has to renumber these lists in the
 * same call. CreateEventLists must come before actions are tied to events. TriggerEvent walks the
 * list of an event and offers each enabled action to DispatchEvent, where every executer class
 * handles its own range of ids and passes lower ones to its base. Execute runs only when the hook
 * returns false.
 */
#include "velum/actionexecuter.h"

namespace velum {

ObjectTypeInfo ActionExecuter::Type("ActionExecuter", {});
MemoryPool<ActionExecuter> ActionExecuter::ms_pool(1, 0, nullptr);
ObjectTypeInfo ActionExecuterEvent::Type("ActionExecuterEvent", {&ActionExecuter::GetStaticType});
MemoryPool<ActionExecuterEvent> ActionExecuterEvent::ms_pool(1, 0, nullptr);

#define VELUM_EXECUTER_STATICS(Name, Base)                  \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
VELUM_EXECUTER_STATICS(ActionExecuterInputable, ActionExecuterEvent)
VELUM_EXECUTER_STATICS(ActionExecuterFocusable, ActionExecuterInputable)
VELUM_EXECUTER_STATICS(ActionExecuterPage, ActionExecuterInputable)
VELUM_EXECUTER_STATICS(ActionExecuterEditbox, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterListbox, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterPageInstance, ActionExecuterFocusable)
VELUM_EXECUTER_STATICS(ActionExecuterSlider, ActionExecuterFocusable)
#undef VELUM_EXECUTER_STATICS

namespace {

// The key input of a widget event: the sender's, or the default one.
const KeyInput& KeyOf(const ActionEvent* data) {
  // Static because a reference to it is returned, which must outlive this call.
  static const KeyInput kDefaultKeyInput;
  return data != nullptr && data->m_keyInput != nullptr ? *data->m_keyInput : kDefaultKeyInput;
}

UInt32 ButtonOf(const ActionEvent* data) { return data != nullptr ? data->m_pointerInput.m_buttonCode : 0; }

}  // namespace

// Actions still in the list are deleted with the executer. RemoveAction only takes an action out,
// so the caller has to look after it from then on.
ActionExecuter::~ActionExecuter() {
  for (Action* action : m_actions) delete action;
  m_actions.release();
}

// A negative index appends; otherwise the index may be at most the current size. After a false
// result the action is not in the list, so the executer will not delete it.
bool ActionExecuter::AddAction(Action* action, const UInt32*, Int32 index) {
  if (!VELUM_CHECK(action != 0)) return false;
  if (!VELUM_CHECK(index <= static_cast<Int32>(m_actions.size()))) return false;
  // Indices are 8-bit: a 256th action could not be named.
  if (!VELUM_CHECK_AS(m_actions.size() < kMaxActions, "m_actions.size() < 255")) return false;
  const std::size_t at = index < 0 ? m_actions.size() : static_cast<std::size_t>(index);
  return m_actions.insert(at, action);
}

void ActionExecuter::RemoveAction(Action* action) {
  if (!VELUM_CHECK_AS(action != 0, "actionToRemove != 0")) return;
  const Int32 index = FindActionIndex(action);
  if (index < 0) {
    VELUM_ASSERT_TEXT("!\"Action not found\"");
    return;
  }
  m_actions.erase(static_cast<std::size_t>(index));
}

// Only the two pointers change places here; the event executer adjusts its lists before calling
// this.
void ActionExecuter::SwapActions(Action* firstAction, Action* secondAction) {
  const Int32 i = FindActionIndex(firstAction);
  const Int32 j = FindActionIndex(secondAction);
  if (!VELUM_CHECK_AS(i != -1, "firstAction != -1") || !VELUM_CHECK_AS(j != -1, "secondAction != -1")) return;
  m_actions[static_cast<std::size_t>(i)] = secondAction;
  m_actions[static_cast<std::size_t>(j)] = firstAction;
}

// The size is read anew on each round, so an action that shortens the list does not push the loop
// past its end. All actions share one changed flag, so a later one can overwrite what an earlier
// one wrote. The hooks are not asked here.
bool ActionExecuter::ExecuteAll(ActionEvent* data, bool* changed) {
  for (std::size_t index = 0; index < m_actions.size(); ++index) {
    Action* action = m_actions[index];
    if (!VELUM_CHECK(action != 0)) continue;
    if (action->IsEnabled()) action->Execute(data, changed);
  }
  return false;
}

Action* ActionExecuter::GetAction(UInt32 index) const {
  if (!VELUM_CHECK(index < m_actions.size())) return nullptr;
  return m_actions[index];
}

Int32 ActionExecuter::FindActionIndex(const Action* action) const {
  // The 8-bit count holds because AddAction stops at 255 actions. With 256 it would wrap to 0 and
  // nothing would be found.
  const UInt8 count = static_cast<UInt8>(m_actions.size());
  for (UInt8 i = 0; i < count; ++i)
    if (m_actions[i] == action) return i;
  return -1;
}

ActionExecuterEvent::~ActionExecuterEvent() {
  for (Vector<UInt8>* list : m_actionIndex) Delete(list);
  m_actionIndex.release();
}

// The position of a list is its event id, so a failure ends the loop: skipping one list would
// shift the ids of all later ones. Events left without a list get null from EventList. Lists are
// appended, so a second call would add another set.
void ActionExecuterEvent::CreateEventLists() {
  m_actionIndex.reserve(GetNbEvents());
  for (UInt32 i = 0; i < GetNbEvents(); ++i) {
    Vector<UInt8>* list = New<Vector<UInt8>>();
    if (list == nullptr || !m_actionIndex.push_back(list)) {
      Delete(list);
      return;
    }
  }
}

Vector<UInt8>* ActionExecuterEvent::EventList(UInt32 event) const {
  return event < m_actionIndex.size() ? m_actionIndex[event] : nullptr;
}

// The base inserts the action first, since its final index is needed for the lists. An unknown
// event id is reported and skipped without changing the result.
bool ActionExecuterEvent::AddAction(Action* action, const UInt32* eventIds, Int32 index) {
  if (!ActionExecuter::AddAction(action, nullptr, index)) return false;
  const Int32 k = FindActionIndex(action);
  // Entries at or above the new index move up by one to keep naming the same actions. Inserting at
  // 1 turns a list {0, 2} into {0, 3}. The value 0xFF is left alone, as adding one would wrap it
  // to 0.
  for (Vector<UInt8>* list : m_actionIndex)
    for (UInt8& entry : *list)
      if (entry >= k && entry != 0xFF) ++entry;
  // This has to follow the renumbering, or the new action's own entries would be moved up as well.
  // The id array must end with kEndOfEvents.
  if (eventIds != nullptr)
    for (const UInt32* e = eventIds; *e != kEndOfEvents; ++e) AddActionToEvent(*e, action);
  return true;
}

void ActionExecuterEvent::RemoveAction(Action* action) {
  if (!VELUM_CHECK_AS(action != 0, "actionToRemove != 0")) return;
  const Int32 k = FindActionIndex(action);
  if (k < 0) {
    VELUM_ASSERT_TEXT("!\"Action not found\"");
    return;
  }
  // Going backwards keeps the positions still to be visited valid after an erase. Every entry of
  // the action goes, including repeated ones.
  for (Vector<UInt8>* list : m_actionIndex)
    for (std::size_t position = list->size(); position > 0; --position)
      if ((*list)[position - 1] == k) list->erase(position - 1);
  ActionExecuter::RemoveAction(action);
  // Later actions have moved down by one, so their entries follow. Removing action 1 turns {0, 1,
  // 3} first into {0, 3} and then into {0, 2}.
  for (Vector<UInt8>* list : m_actionIndex)
    for (UInt8& entry : *list)
      if (entry > k) --entry;
}

// An action keeps its events when it changes places. With actions 0 and 2 swapped, a list that
// holds only 0 gets 2 in the same position, because that is where the action now is. A list
// holding both needs no change: both still run, in exchanged order.
void ActionExecuterEvent::SwapActions(Action* firstAction, Action* secondAction) {
  const Int32 i = FindActionIndex(firstAction);
  const Int32 j = FindActionIndex(secondAction);
  if (!VELUM_CHECK_AS(i != -1, "firstAction != -1") || !VELUM_CHECK_AS(j != -1, "secondAction != -1")) return;
  for (Vector<UInt8>* list : m_actionIndex) {
    Int32 firstIndex = -1;
    Int32 secondIndex = -1;
    for (std::size_t position = 0; position < list->size(); ++position) {
      if ((*list)[position] == i) {
        // Each action is expected at most once per list; only the last position found would be
        // renamed.
        VELUM_ASSERT(firstIndex == -1);
        firstIndex = static_cast<Int32>(position);
      } else if ((*list)[position] == j) {
        VELUM_ASSERT(secondIndex == -1);
        secondIndex = static_cast<Int32>(position);
      }
    }
    if (firstIndex >= 0 && secondIndex < 0) (*list)[static_cast<std::size_t>(firstIndex)] = static_cast<UInt8>(j);
    if (secondIndex >= 0 && firstIndex < 0) (*list)[static_cast<std::size_t>(secondIndex)] = static_cast<UInt8>(i);
  }
  ActionExecuter::SwapActions(firstAction, secondAction);
}

bool ActionExecuterEvent::TriggerEvent(UInt32 event, ActionEvent* data, bool* changed) {
  if (!VELUM_CHECK(event < GetNbEvents())) return false;
  const Vector<UInt8>* list = EventList(event);
  if (list == nullptr) return false;
  // The count taken at the start keeps entries added by a running action from prolonging the loop,
  // and the live size keeps the loop within a list that has become shorter.
  const std::size_t count = list->size();
  for (std::size_t position = 0; position < count && position < list->size(); ++position) {
    const UInt32 index = (*list)[position];
    // An entry naming no action (a bad list) runs nothing.
    if (!VELUM_CHECK(index < m_actions.size())) continue;
    Action* action = m_actions[index];
    if (!VELUM_CHECK(action != 0)) continue;
    // A hook that returns true has handled the event, and Execute is skipped. The built-in kinds
    // override no hooks, so their Execute runs for whichever event they are tied to.
    if (action->IsEnabled() && !DispatchEvent(action, event, data)) action->Execute(data, changed);
  }
  return false;
}

// An action that is not in this executer is ignored without a report.
void ActionExecuterEvent::AddActionToEvent(UInt32 event, Action* action) {
  if (!VELUM_CHECK(action != 0)) return;
  const Int32 k = FindActionIndex(action);
  if (k < 0) return;
  AddActionIndexToEvent(event, static_cast<UInt32>(k));
}

void ActionExecuterEvent::AddActionIndexToEvent(UInt32 event, UInt32 actionIndex) {
  if (!VELUM_CHECK(actionIndex < GetNbActions())) return;
  Vector<UInt8>* list = EventList(event);
  if (!VELUM_CHECK_AS(list != nullptr, "indexEvent < GetNbEvents()")) return;
  // The index goes behind all leading entries that are not greater, so adding 2 to {0, 1, 3} gives
  // {0, 1, 2, 3}. Actions thus run in the order of the action list, not in the order they were
  // tied to the event. An equal index is not refused and would run twice.
  std::size_t at = 0;
  while (at < list->size() && (*list)[at] <= actionIndex) ++at;
  list->insert(at, static_cast<UInt8>(actionIndex));
}

// Takes out the first matching entry only; the action itself stays in the executer.
void ActionExecuterEvent::RemoveActionFromEvent(UInt32 event, Action* action) {
  if (!VELUM_CHECK(action != 0)) return;
  const Int32 k = FindActionIndex(action);
  Vector<UInt8>* list = EventList(event);
  if (k < 0 || list == nullptr) return;
  for (std::size_t position = 0; position < list->size(); ++position) {
    if ((*list)[position] != k) continue;
    list->erase(position);
    return;
  }
}

void ActionExecuterEvent::RemoveEventEntry(UInt32 event, UInt32 position) {
  static_cast<void>(VELUM_CHECK_AS(position < GetNbActions(), "actionIndex < GetNbActions()"));
  Vector<UInt8>* list = EventList(event);
  // The size of the list decides whether anything is erased; the check above only reports.
  if (list != nullptr && position < list->size()) list->erase(position);
}

// The count comes first and the event second, while RemoveEventEntry takes the event first. Both
// are UInt32, so the compiler does not notice swapped arguments.
void ActionExecuterEvent::ReserveEventEntries(UInt32 count, UInt32 event) {
  if (Vector<UInt8>* list = EventList(event)) list->reserve(count);
}

UInt32 ActionExecuterEvent::GetNbEventActions(UInt32 event) const {
  if (!VELUM_CHECK_AS(event < GetNbEvents(), "indexEvent < GetNbEvents()")) return 0;
  const Vector<UInt8>* list = EventList(event);
  return list != nullptr ? static_cast<UInt32>(list->size()) : 0;
}

// The position must be below GetNbEventActions(event). The 0 given after a failed check cannot be
// told apart from the index of the first action.
UInt32 ActionExecuterEvent::GetActionIndex(UInt32 position, UInt32 event) const {
  if (!VELUM_CHECK_AS(event < GetNbEvents(), "indexEvent < GetNbEvents()")) return 0;
  const Vector<UInt8>* list = EventList(event);
  if (!VELUM_CHECK_AS(list != nullptr && position < list->size(), "indexAction < m_actionIndex[indexEvent]->size()"))
    return 0;
  return (*list)[position];
}

Action* ActionExecuterEvent::GetEventAction(UInt32 position, UInt32 event) const {
  return GetAction(GetActionIndex(position, event));
}

// The end of the chain: ids 0 to 2 are common to all event executers, and an id that no class has
// claimed is reported here. None of these hooks needs the event data.
bool ActionExecuterEvent::DispatchEvent(Action* action, UInt32 event, ActionEvent*) {
  if (!VELUM_CHECK(action != 0)) return false;
  switch (event) {
    case 0: return action->OnLoaded();
    case 1: return action->OnDrawBegin();
    case 2: return action->OnDrawEnd();
    default: VELUM_ASSERT_TEXT("!\"Unhandled event\""); return false;
  }
}

// Claims ids 3 to 10. All of them read the event record, so a null one is refused, and Execute
// then runs instead of the hook. The key input pointer is passed on as it is and may be null.
bool ActionExecuterInputable::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 3 || event > 10) return ActionExecuterEvent::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (!VELUM_CHECK_AS(data != 0, "actionIOState != 0")) return false;
  const PointerInput& pointer = data->m_pointerInput;
  switch (event) {
    case 3: return action->OnKeyPress(data->m_keyInput);
    case 4: return action->OnKeyRelease(data->m_keyInput);
    case 5: return action->OnPointerPress(pointer);
    case 6: return action->OnPointerRelease(pointer);
    case 7: return action->OnPointerAction(pointer);
    case 8: return action->OnPointerMove(pointer);
    case 9: return action->OnPointerEnter(pointer);
    default: return action->OnPointerLeave(pointer);
  }
}

// Claims ids 11 to 14, whose hooks take no data, so a null record is fine. The same ids mean other
// things in ActionExecuterPage: 12 is OnUnselect here but OnPageDeactivate there.
bool ActionExecuterFocusable::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 11 || event > 14) return ActionExecuterInputable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  switch (event) {
    case 11: return action->OnSelect();
    case 12: return action->OnUnselect();
    case 13: return action->OnValidate();
    default: return action->OnCancel();
  }
}

// Pages derive from the inputable executer, not the focusable one, which leaves ids 11 to 15 free
// for page events. Ids 11 and 12 come before the data check because they work without a record.
bool ActionExecuterPage::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 11 || event > 15) return ActionExecuterInputable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (event == 11) return action->OnPageActivate();
  if (event == 12) return action->OnPageDeactivate();
  if (!VELUM_CHECK_AS(data != 0, "actionIOState != 0")) return false;
  if (event == 13) return action->OnPageCover(data->m_page);
  if (event == 14) return action->OnPageUncover(data->m_page);
  return action->OnPageUpdate(data->m_elapsed);
}

// No data check is needed, since KeyOf and ButtonOf replace a null record with defaults. Every id
// above 15 ends in the last hook; TriggerEvent has already held the id below GetNbEvents().
bool ActionExecuterEditbox::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 15) return ActionExecuterFocusable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (event == 15) return action->OnEditboxEvent15(KeyOf(data), ButtonOf(data));
  return action->OnEditboxEvent16(KeyOf(data), ButtonOf(data));
}

bool ActionExecuterListbox::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 15) return ActionExecuterFocusable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (!VELUM_CHECK_AS(data != 0, "actionIOState != 0")) return false;
  if (event == 15) return action->OnListboxEvent15(KeyOf(data), ButtonOf(data));
  return action->OnListboxEvent16(KeyOf(data), ButtonOf(data));
}

bool ActionExecuterPageInstance::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 15) return ActionExecuterFocusable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (!VELUM_CHECK_AS(data != 0, "actionIOState != 0")) return false;
  // The answer travels back in the record, because TriggerEvent itself returns false. Every action
  // of the event gets the same record, so a later hook can replace an earlier answer.
  return action->OnFindNeighbor(data->m_sourcePageInstance, data->m_sourceElement, data->m_pageInstance,
                                &data->m_answer);
}

// Adds a single hook above the focusable range. A record is required, but its key input may be
// null, in which case KeyOf supplies the default one.
bool ActionExecuterSlider::DispatchEvent(Action* action, UInt32 event, ActionEvent* data) {
  if (event < 15) return ActionExecuterFocusable::DispatchEvent(action, event, data);
  if (!VELUM_CHECK(action != 0)) return false;
  if (!VELUM_CHECK_AS(data != 0, "actionIOState != 0")) return false;
  return action->OnSliderValueChanged(KeyOf(data), ButtonOf(data));
}

}  // namespace velum
