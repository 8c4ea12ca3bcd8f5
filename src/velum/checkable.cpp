// Checkable elements: the checked flag, the checked states and validation
// that toggles; radios, whose checking unchecks their group.
#include "velum/focusable.h"

namespace velum {

namespace {

RefPtr<AnonymousType> CheckableGetChecked(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<Checkable*>(o)->IsChecked());
}
void CheckableSetChecked(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  // A value that is not a bool unchecks the element.
  const bool* on = v.As<bool>();
  static_cast<Checkable*>(o)->SetChecked(on != nullptr && *on);
}

// The blank first record is included in the count of 2 given to the binding.
const Property kCheckableRecords[] = {
    {},
    {genericproperty::CHECKED, 0, CheckableGetChecked, CheckableSetChecked},
};

}  // namespace

void Checkable::InitBinding() { ms_binding = GenericPropertiesBinding(kCheckableRecords, 2); }

void Checkable::SetCheckedFlag(bool checked) {
  // Setting the same value again must not report a state change.
  if (IsChecked() == checked) return;
  m_checked = checked ? 1 : 0;
  StateChanged();
}

void Checkable::SetChecked(bool checked) { SetCheckedFlag(checked); }

// The first match decides: disabled, pressed, over, then selected. One controller pressing or over
// is enough.
Int32 Checkable::GetState() const {
  if (!IsChecked()) return Focusable::GetState();
  const UInt8 any = InputType::ANY_CONTROLLER;
  if (!IsEnabled()) return CHKDISABLED;
  if (IsPressed(any)) return CHKPRESSED;
  if (IsOver(any)) return IsSelected(any) ? CHKOVER_SELECTED : CHKOVER;
  return IsSelected(any) ? CHKSELECTED : CHKENABLED;
}

bool Checkable::Validate() {
  if (!IsEnabled()) return false;
  // Toggles before the base validation, which therefore runs with the new checked state.
  SetChecked(!IsChecked());
  return Focusable::Validate();
}

void Radioable::SetChecked(bool checked) {
  // The group is unchecked first, so two radios are not checked at once on the way.
  if (checked) UncheckGroup();
  SetCheckedFlag(checked);
}

bool Radioable::Validate() {
  // Validating a checked radio is refused, so a user cannot uncheck it this way.
  if (!IsEnabled() || IsChecked()) return false;
  SetChecked(true);
  return Focusable::Validate();
}

void Radioable::UncheckGroup() {
  // Breadth first over the neighbour bindings in map order, each radio
  // once: the same end state as following every path through the group.
  Vector<Radioable*> reached;
  // Starting with this radio marks it as seen: a ring A, B, A ends, and the walk does not uncheck
  // A itself.
  reached.push_back(this);
  // Goes by index because `push_back` may move the vector's storage while the walk is still
  // reading it.
  for (std::size_t next = 0; next < reached.size(); ++next) {
    const InputMapper& neighbors = reached[next]->m_neighbors.m_runtime;
    for (UInt32 i = 0; i < neighbors.GetCount(); ++i) {
      auto* neighbor = static_cast<Focusable*>(neighbors.GetEntry(i).object);
      Radioable* radio = neighbor != nullptr ? neighbor->As<Radioable>() : nullptr;
      // A neighbour that is no radio ends the path, so radios reached solely through it are not
      // unchecked.
      if (radio == nullptr) continue;
      bool seen = false;
      for (const Radioable* r : reached) seen = seen || r == radio;
      if (seen) continue;
      radio->SetCheckedFlag(false);
      reached.push_back(radio);
    }
  }
}

}  // namespace velum
