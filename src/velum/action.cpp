/*
 * Carries out the built-in actions and keeps the registry that makes actions from kind ids. An id
 * has to be registered before CreateAction is asked for it; otherwise the result is a plain Action
 * whose Execute does nothing. The built-in Execute methods read their parameters, then act on a
 * linked area or on the current page stack. They return false on every path; Stop and the two Goto
 * kinds hand back the answer of SetCurrentFrame through the changed pointer instead.
 */
#include "velum/action.h"
#include "velum/pagestack.h"

#include "velum/area.h"
#include "velum/fulllink.h"
#include "velum/page.h"

namespace velum {

ObjectTypeInfo Action::Type("Action", {&UserData::GetStaticType});
ObjectTypeInfo ActionContinue::Type("ActionContinue", {&Action::GetStaticType});
ObjectTypeInfo ActionStop::Type("ActionStop", {&Action::GetStaticType});
ObjectTypeInfo ActionPopPage::Type("ActionPopPage", {&Action::GetStaticType});
ObjectTypeInfo ActionPushPage::Type("ActionPushPage", {&Action::GetStaticType});
ObjectTypeInfo ActionGotoFrameIndex::Type("ActionGotoFrameIndex", {&Action::GetStaticType});
ObjectTypeInfo ActionGotoKeyFrame::Type("ActionGotoKeyFrame", {&Action::GetStaticType});

// An object that is not an Action leaves the enabled flag as it was. The kind id is not copied
// here.
void Action::CopyFrom(const EngineObject& other) {
  UserData::CopyFrom(other);
  if (const Action* from = other.As<Action>()) m_enabled = from->m_enabled;
}

bool Action::Execute(ActionEvent*, bool*) { return false; }

namespace {

// The variant of parameter index when there is one (its type is checked by
// the caller's typed read).
const Variant* ParameterAt(const Action& action, UInt32 index) {
  if (index >= action.GetNbParameters()) return nullptr;
  const UserDataItem* item = action.GetParameter(index);
  return item != nullptr ? &item->m_variant : nullptr;
}

// A wrong count is only reported: the Execute methods drop the result and go on, so their later
// reads must cope with a missing parameter, as ParameterAt does by giving null.
bool CheckCount(const Action& action, UInt32 count, const char* text) {
  return VELUM_CHECK_AS(action.GetNbParameters() == count, text);
}

// The link of a parameter read by index: reported when it is not one.
FullLink* LinkAt(const Action& action, UInt32 index, UInt32 code) {
  const Variant* variant = ParameterAt(action, index);
  if (variant == nullptr) return nullptr;
  if (code == Variant::TYPE_KEYFRAME_FULL_LINK) return variant->GetKeyframeFullLink();
  return variant->GetAreaFullLink();
}

Area* TargetArea(const FullLink* link) { return link != nullptr ? link->GetTargetArea() : nullptr; }

// A keyframe's actions carry its start time; events of the library carry -1.
bool FromKeyframe(const ActionEvent* data) { return data != nullptr && data->m_index >= 0; }

void SetChanged(bool* changed, bool value) {
  if (changed != nullptr) *changed = value;
}

// Gives each kind a plain function that fits CreateFunction.
template <class T>
Action* CreateKind() {
  return new T();
}

}  // namespace

bool ActionStop::Execute(ActionEvent* data, bool* changed) {
  CheckCount(*this, 1, "GetNbParameters() == 1");
  // Set before the first early return, so that the caller finds false whenever nothing moves.
  SetChanged(changed, false);
  FullLink* fullLink = LinkAt(*this, 0, Variant::TYPE_AREA_FULL_LINK);
  if (!VELUM_CHECK(fullLink != 0)) return false;
  Area* area = TargetArea(fullLink);
  if (area == nullptr) return false;
  area->SetPlaying(false, 0);
  // The index is already a time, so it is passed as it stands: a keyframe starting at 200 puts the
  // area at 200. An event without a keyframe leaves the area where it stopped.
  if (FromKeyframe(data)) SetChanged(changed, area->SetCurrentFrame(static_cast<UInt32>(data->m_index), false, 0));
  return false;
}

bool ActionContinue::Execute(ActionEvent*, bool*) {
  CheckCount(*this, 1, "GetNbParameters() == 1");
  Area* area = nullptr;
  if (GetArea("Area to start", area) && area != nullptr) area->SetPlaying(true, 0);
  return false;
}

bool ActionPopPage::Execute(ActionEvent*, bool*) {
  CheckCount(*this, 1, "GetNbParameters() == 1");
  const Variant* variant = ParameterAt(*this, 0);
  if (variant == nullptr) return false;
  // The low byte is read as a signed number: 255 gives layer -1 and 256 gives layer 0.
  const Int8 layer = static_cast<Int8>(static_cast<UInt8>(variant->GetInt32() & 0xFF));
  if (PageStack* stack = PageStack::GetCurrent()) stack->Pop(false, layer, false);
  return false;
}

// Nothing is pushed unless the link leads to a Page and a stack is current. The other parameters
// may be missing: exclusive then counts as false, the layer as 0, and no defaults are selected.
bool ActionPushPage::Execute(ActionEvent*, bool*) {
  CheckCount(*this, 4, "GetNbParameters() == 4");
  Area* area = TargetArea(LinkAt(*this, 0, Variant::TYPE_AREA_FULL_LINK));
  Page* page = area != nullptr ? area->As<Page>() : nullptr;
  PageStack* stack = PageStack::GetCurrent();
  if (page == nullptr || stack == nullptr) return false;
  const Variant* exclusive = ParameterAt(*this, 1);
  const Variant* layer = ParameterAt(*this, 2);
  const Variant* selectDefaults = ParameterAt(*this, 3);
  stack->Push(page, exclusive != nullptr && exclusive->GetBool(),
              static_cast<Int8>(static_cast<UInt8>((layer != nullptr ? layer->GetInt32() : 0) & 0xFF)));
  if (selectDefaults != nullptr && selectDefaults->GetBool()) page->SelectDefaults(stack->GetActiveControllers());
  return false;
}

bool ActionGotoFrameIndex::Execute(ActionEvent* data, bool* changed) {
  CheckCount(*this, 2, "GetNbParameters() == 2");
  SetChanged(changed, false);
  FullLink* link = nullptr;
  Area* area = GetAreaLink("Area", link) ? TargetArea(link) : nullptr;
  Int32 frame = 0;
  if (!GetInt("Frame", frame)) frame = 0;
  if (area == nullptr) return false;
  const UInt32 duration = area->GetFrameDuration();
  // A jump from a keyframe to its own frame would loop. To find this, the start time is turned
  // into a frame: 200 with a duration of 40 gives frame 5, which matches a "Frame" of 5. The zero
  // test protects the division.
  if (FromKeyframe(data) && duration != 0 &&
      static_cast<Int32>(static_cast<UInt32>(data->m_index) / duration) == frame) {
    EngineObject* parent = GetParent();
    const Element* element = parent != nullptr ? parent->As<Element>() : nullptr;
    // It is a loop only when the action's parent element belongs to the target area. The area then
    // stops playing, but the move below still takes place.
    if (element != nullptr && area->GetElementIndex(element) >= 0) {
      VELUM_ASSERT_TEXT("!\"the action is trying to loop on its keyframe\"");
      area->SetPlaying(false, 0);
    }
  }
  SetChanged(changed, area->SetCurrentFrame(duration * static_cast<UInt32>(frame), true, 0));
  return false;
}

bool ActionGotoKeyFrame::Execute(ActionEvent* data, bool* changed) {
  CheckCount(*this, 1, "GetNbParameters() == 1");
  SetChanged(changed, false);
  FullLink* fullLink = LinkAt(*this, 0, Variant::TYPE_KEYFRAME_FULL_LINK);
  if (!VELUM_CHECK(fullLink != 0)) return false;
  Area* area = fullLink->GetTargetArea();
  Element* element = fullLink->GetTargetElement();
  Keyframe* keyframe = area != nullptr ? fullLink->GetKeyframe() : nullptr;
  if (area == nullptr || keyframe == nullptr) return false;
  // Here the loop is found by comparing the frame of the element's current keyframe with that of
  // the link. The method returns without moving the area, so changed stays false.
  if (FromKeyframe(data) && element != nullptr && element == GetParent()) {
    const Keyframe* current = element->GetCurrentKeyframe();
    if (current != nullptr && current->GetFrameIdx() == keyframe->GetFrameIdx()) {
      VELUM_ASSERT_TEXT("!\"the action is trying to loop on its keyframe\"");
      area->SetPlaying(false, 0);
      return false;
    }
  }
  // SetCurrentFrame takes a time: frame 12 with a duration of 40 gives 480.
  SetChanged(changed, area->SetCurrentFrame(UInt32{area->GetFrameDuration()} * keyframe->GetFrameIdx(), true, 0));
  return false;
}

ActionServer::~ActionServer() {
  for (CreateEntry* entry : m_entries) Delete(entry);
  m_entries.release();
}

Int32 ActionServer::FindActionCreateFunc(Id id) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i]->m_id == id) return static_cast<Int32>(i);
  return -1;
}

// A repeated name is still appended after the report. An entry that cannot be stored is freed at
// once, so the list holds no null entry, which FindActionCreateFunc relies on.
void ActionServer::RegisterAction(const char* name, CreateFunction create) {
  const Id id(name);
  VELUM_ASSERT(FindActionCreateFunc(id) == -1);
  CreateEntry* entry = New<CreateEntry>();
  if (entry == nullptr) return;
  entry->m_id = id;
  entry->m_create = create;
  if (!m_entries.push_back(entry)) Delete(entry);
}

// Kind ids are made from these strings, so a changed string no longer matches the packages that
// use it, and their actions become plain ones.
void ActionServer::RegisterBuiltInActions() {
  m_entries.reserve(m_entries.size() + 6);
  RegisterAction("Stop", &CreateKind<ActionStop>);
  RegisterAction("Continue", &CreateKind<ActionContinue>);
  RegisterAction("PushPage", &CreateKind<ActionPushPage>);
  RegisterAction("PopPage", &CreateKind<ActionPopPage>);
  RegisterAction("GotoFrameIndex", &CreateKind<ActionGotoFrameIndex>);
  RegisterAction("GotoKeyframe", &CreateKind<ActionGotoKeyFrame>);
}

Action* ActionServer::CreateAction(Id id) const {
  const Int32 index = FindActionCreateFunc(id);
  Action* action = index >= 0 && m_entries[static_cast<std::size_t>(index)]->m_create != nullptr
                       ? m_entries[static_cast<std::size_t>(index)]->m_create()
                       : new Action();
  // The fallback gets the id too, so an action of an unknown kind still tells which kind was asked
  // for.
  if (action != nullptr) action->SetKindId(id);
  return action;
}

}  // namespace velum
