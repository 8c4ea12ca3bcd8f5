/*
 * Three visitors settle the references of a package by walking its objects. Most typed Visit
 * overloads cast to a base class and forward, so the real work sits in a few of them and a derived
 * object gets its base's treatment. The first visitor sets the targets of area links from their
 * tags; the second tests such targets, so it has to run later. The third settles full links and
 * default focus. The first and third count what they could not resolve, the second what it
 * refused.
 */
#include "velum/linksolvervisitor.h"

#include "velum/action.h"
#include "velum/actionexecuter.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/font.h"
#include "velum/fulllink.h"
#include "velum/genericobject.h"
#include "velum/page.h"
#include "velum/package.h"
#include "velum/pageinstance.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/util.h"
#include "velum/window.h"
#include "velum/windowsection.h"

namespace velum {
namespace {

// How deep the search for a page inside itself goes (far beyond any menu).
constexpr UInt32 kMaxShowDepth = 64;

// Depth-first search from one area through its elements, widgets and their links until the target
// turns up. If B shows C and C shows A, a search from B for A visits B, then C, then matches A.
// When the search cannot be finished it answers true, so that a caller drops the link and does not
// risk an endless walk.
bool AreaReaches(const Area* from, const Area* target, Vector<const Area*>& seen, UInt32 depth) {
  if (from == target) return true;
  if (depth >= kMaxShowDepth) return true;  // deeper than any sound menu: treat as a loop
  // An area already listed has been searched or is being searched further up the call chain, and a
  // hit there ends the whole search with true. Answering false here therefore loses nothing, and
  // it stops loops that do not contain the target.
  for (const Area* s : seen)
    if (s == from) return false;
  // Without memory to remember this area the search could circle, so failure counts as a loop,
  // like the depth limit.
  if (!seen.push_back(from)) return true;
  for (UInt32 i = 0; i < from->GetElementCount(); ++i) {
    const Element* element = from->GetElement(static_cast<Int32>(i));
    const Widget* widget = element != nullptr ? element->GetWidget() : nullptr;
    if (widget == nullptr) continue;
    for (UInt32 l = 0; l < widget->GetLinkCount(); ++l) {
      const AreaLink* link = widget->GetLink(l);
      if (link != nullptr && link->GetArea() != nullptr && AreaReaches(link->GetArea(), target, seen, depth + 1))
        return true;
    }
  }
  return false;
}

// Both callers run this after the element's own visit, so the widget syncs once that walk is done.
void SyncWidget(Element* element) {
  if (Widget* widget = element->GetWidget()) widget->SyncFocusableState(element);
}

}  // namespace

bool PageShowsItself(const Area* showingArea, const Area* shownPage) {
  // With either side missing there is nothing to loop through, so the link may stay.
  if (showingArea == nullptr || shownPage == nullptr) return false;
  Vector<const Area*> seen;
  // The search starts at the shown page and looks for the showing area. A page placed directly in
  // itself matches at once, before any element is read.
  return AreaReaches(shownPage, showingArea, seen, 0);
}

// ---------------------------------------------------------------------------
// Link solver

LinkSolverVisitor::LinkSolverVisitor(Package* currentPackage) : m_currentPackage(currentPackage) {
  // The check only reports; construction goes on and the pointer is kept as given.
  VELUM_CHECK_AS(currentPackage != 0, "currentPackage");
}

void LinkSolverVisitor::Visit(Package* package) {
  WidgetVisitor::Visit(package);
  if (package == nullptr) return;
  // Font families are walked after the base visit, so that Visit(FontFamily) can check the font
  // each one holds.
  for (Int32 i = 0; i < package->GetFontFamilyCount(); ++i)
    if (FontFamily* family = package->GetFontFamily(i)) family->Accept(*this);
}

void LinkSolverVisitor::Visit(Element* element) {
  if (!VELUM_CHECK_AS(element != 0, "element")) return;
  WidgetVisitor::Visit(element);
  // Keyframes follow the base visit; each leads on to its state, if it has one.
  for (Int32 i = 0; i < element->GetNbKeyframe(); ++i)
    if (Keyframe* keyframe = element->GetKeyframe(i)) keyframe->Accept(*this);
}

void LinkSolverVisitor::Visit(Keyframe* keyframe) {
  if (!VELUM_CHECK_AS(keyframe != 0, "keyframe")) return;
  if (State* state = keyframe->GetState()) state->Accept(*this);
}

void LinkSolverVisitor::Visit(Focusable* focusable) {
  if (!VELUM_CHECK_AS(focusable != 0, "focusable")) return;
  // The element's walk comes first, and the sync afterwards sees its result. The page, check and
  // radio overloads below all end here, so each gets exactly one sync.
  Visit(static_cast<Element*>(focusable));
  SyncWidget(focusable);
}
void LinkSolverVisitor::Visit(PageFocusable* focusable) { Visit(static_cast<Focusable*>(focusable)); }
void LinkSolverVisitor::Visit(Checkable* focusable) { Visit(static_cast<Focusable*>(focusable)); }
void LinkSolverVisitor::Visit(Radioable* focusable) { Visit(static_cast<Checkable*>(focusable)); }

void LinkSolverVisitor::Visit(Image* image) {
  if (!VELUM_CHECK_AS(image != 0, "image")) return;
  // An image without a material is fine and is not counted; only a material for which no package
  // is found is cleared.
  if (image->GetMaterial() != nullptr && Util::FindMaterialPackage(m_currentPackage, image->GetMaterial()) == nullptr) {
    image->SetMaterial(nullptr);
    ++m_unresolvedCount;
  }
}

// The font family and the string are checked independently, so one text can add two to the count.
// An unknown family is cleared, while an unknown string is only counted.
void LinkSolverVisitor::Visit(Text* text) {
  if (!VELUM_CHECK_AS(text != 0, "text")) return;
  if (text->GetFontFamily() != nullptr &&
      Util::FindFontFamilyPackage(m_currentPackage, text->GetFontFamily()) == nullptr) {
    text->SetFontFamily(nullptr);
    ++m_unresolvedCount;
  }
  const ExternalStringId ids = text->GetStringResourceIds();
  // A zero in either id means the text uses no string resource, which is not an error.
  if (ids.m_tableId == 0 || ids.m_stringId == 0) return;
  // The server is asked only when it is available; without one, every text with ids counts as
  // unresolved.
  if (StringServer::IsAvailable() && StringServer::S().FindString(ids) != nullptr)
    text->ApplyStringResource(ids);
  else
    ++m_unresolvedCount;
}

void LinkSolverVisitor::Visit(Window* window) {
  if (!VELUM_CHECK_AS(window != 0, "window != 0")) return;
  // Each section is judged alone, so one window can add up to nine to the count and keep its valid
  // sections.
  for (UInt32 i = 0; i < 9; ++i) {
    WindowSection* section = window->GetSection(i);
    if (section == nullptr || section->GetMaterial() == nullptr) continue;
    if (Util::FindMaterialPackage(m_currentPackage, section->GetMaterial()) != nullptr) continue;
    section->SetMaterial(nullptr);
    ++m_unresolvedCount;
  }
}

void LinkSolverVisitor::SolveAreaLink(AreaLink* areaLink) {
  if (!VELUM_CHECK_AS(areaLink != nullptr && areaLink->GetLinkTags() != nullptr,
                      "areaLink && areaLink->GetLinkTags()"))
    return;
  // Both start null because SetTargets runs even when Resolve fails: a target that Resolve does
  // not write ends up cleared and does not keep an old value.
  Package* package = nullptr;
  Area* area = nullptr;
  if (!areaLink->GetLinkTags()->Resolve(package, area, m_currentPackage)) ++m_unresolvedCount;
  areaLink->SetTargets(package, area);
}

void LinkSolverVisitor::DropTags(AreaLink* areaLink) { areaLink->DropLinkTags(); }

void LinkSolverVisitor::Visit(Slider* slider) {
  if (!VELUM_CHECK_AS(slider != 0, "slider")) return;
  for (UInt32 i = 0; i < slider->GetLinkCount(); ++i) {
    AreaLink* link = slider->GetLink(i);
    // A link without tags has nothing to resolve and keeps the targets it has.
    if (link == nullptr || link->GetLinkTags() == nullptr) continue;
    SolveAreaLink(link);
    // Tags go only after solving, which reads them. They are dropped for a failed link too.
    DropTags(link);
  }
}

// Settles three separate references: the link, the default material and the default label. Each
// can fail without stopping the next, so one instance can add three to the count. The link object
// itself is expected to exist, as it is used without a test.
void LinkSolverVisitor::Visit(AreaInstance* instance) {
  if (!VELUM_CHECK_AS(instance != 0, "areaInstance")) return;
  if (instance->GetLink()->GetLinkTags() != nullptr) {
    SolveAreaLink(instance->GetLink());
    DropTags(instance->GetLink());
  }
  if (instance->GetDefaultMaterial() != nullptr &&
      Util::FindMaterialPackage(m_currentPackage, instance->GetDefaultMaterial()) == nullptr) {
    instance->SetDefaultMaterial(nullptr);
    ++m_unresolvedCount;
  }
  const ExternalStringId ids = instance->m_stringId;
  // As for texts, a zero id means that no label was asked for, and nothing is counted.
  if (ids.m_tableId == 0 || ids.m_stringId == 0) return;
  if (StringServer::IsAvailable() && StringServer::S().FindString(ids) != nullptr)
    instance->SetDefaultLabel(ids);
  else
    ++m_unresolvedCount;
}
// The casts choose the overload, stepping from radio button to check box, button, autonomous area
// and area instance. Page instances go straight to the area instance. A step added in the middle
// affects every type that forwards through it.
void LinkSolverVisitor::Visit(AutonomousAreaInstance* instance) { Visit(static_cast<AreaInstance*>(instance)); }
void LinkSolverVisitor::Visit(ButtonInstance* instance) { Visit(static_cast<AutonomousAreaInstance*>(instance)); }
void LinkSolverVisitor::Visit(CheckBoxInstance* instance) { Visit(static_cast<ButtonInstance*>(instance)); }
void LinkSolverVisitor::Visit(RadioButtonInstance* instance) { Visit(static_cast<CheckBoxInstance*>(instance)); }
void LinkSolverVisitor::Visit(PageInstance* instance) { Visit(static_cast<AreaInstance*>(instance)); }

void LinkSolverVisitor::Visit(FontFamily* fontFamily) {
  if (!VELUM_CHECK(fontFamily != 0)) return;
  // Only the font is cleared; the family itself stays, so texts that use it keep their pointer.
  if (fontFamily->GetFont() != nullptr && Util::FindFontPackage(m_currentPackage, fontFamily->GetFont()) == nullptr) {
    fontFamily->SetFont(nullptr);
    ++m_unresolvedCount;
  }
}

// ---------------------------------------------------------------------------
// Invalid-link solver

InvalidLinkSolverVisitor::InvalidLinkSolverVisitor() = default;

// The table is shared by all the visits, so each one must call this just before CheckLink, or the
// link would be judged by the previous object's classes.
void InvalidLinkSolverVisitor::Allow(ObjectTypeInfo* const* classes, UInt32 count) {
  // A fresh table: every class back to 0, then the allowed ones.
  m_allowed = ObjectTypeMapper<UInt8>();
  for (UInt32 i = 0; i < count; ++i) m_allowed.Set(classes[i], 1);
}

void InvalidLinkSolverVisitor::CheckLink(AreaLink* areaLink) {
  if (!VELUM_CHECK(areaLink != 0)) return;
  // An empty link is valid here: it is neither counted nor changed, so links the first pass left
  // without an area are not counted again.
  Area* area = areaLink->GetArea();
  if (area == nullptr) return;
  if (m_allowed.Lookup(area->GetType()) == 1) return;
  ++m_invalidCount;
  // Package and area are cleared together, so that no link keeps a package without its area.
  areaLink->SetTargets(nullptr, nullptr);
}

// Goes to the widget alone, since the links tested here belong to widgets; keyframes are not
// walked.
void InvalidLinkSolverVisitor::Visit(Element* element) {
  if (!VELUM_CHECK_AS(element != 0, "element")) return;
  if (Widget* widget = element->GetWidget()) widget->Accept(*this);
}
// These go straight to the element, because this pass does no focus sync that would need the steps
// in between.
void InvalidLinkSolverVisitor::Visit(Focusable* focusable) { Visit(static_cast<Element*>(focusable)); }
void InvalidLinkSolverVisitor::Visit(PageFocusable* focusable) { Visit(static_cast<Element*>(focusable)); }
void InvalidLinkSolverVisitor::Visit(Checkable* focusable) { Visit(static_cast<Element*>(focusable)); }
void InvalidLinkSolverVisitor::Visit(Radioable* focusable) { Visit(static_cast<Element*>(focusable)); }

void InvalidLinkSolverVisitor::Visit(AreaInstance* instance) {
  if (!VELUM_CHECK_AS(instance != 0, "areaInstance")) return;
  ObjectTypeInfo* const allowed[] = {&Area::Type};
  Allow(allowed, 1);
  CheckLink(instance->GetLink());
}
void InvalidLinkSolverVisitor::Visit(AutonomousAreaInstance* instance) { Visit(static_cast<AreaInstance*>(instance)); }

// Does its own check and does not forward to the area instance, whose visit would fill the table
// with Area in place of Button.
void InvalidLinkSolverVisitor::Visit(ButtonInstance* instance) {
  if (!VELUM_CHECK_AS(instance != 0, "buttonInstance")) return;
  ObjectTypeInfo* const allowed[] = {&Button::Type};
  Allow(allowed, 1);
  CheckLink(instance->GetLink());
}

void InvalidLinkSolverVisitor::Visit(CheckBoxInstance* instance) {
  if (!VELUM_CHECK_AS(instance != 0, "checkBoxInstance")) return;
  ObjectTypeInfo* const allowed[] = {&CheckBox::Type};
  Allow(allowed, 1);
  CheckLink(instance->GetLink());
}
// A radio button instance is held to the check box's class list, as it has none of its own.
void InvalidLinkSolverVisitor::Visit(RadioButtonInstance* instance) { Visit(static_cast<CheckBoxInstance*>(instance)); }

void InvalidLinkSolverVisitor::Visit(PageInstance* instance) {
  if (!VELUM_CHECK_AS(instance != 0, "pageInstance")) return;
  ObjectTypeInfo* const allowed[] = {&Page::Type};
  Allow(allowed, 1);
  AreaLink* link = instance->GetLink();
  CheckLink(link);
  // A page shown inside itself (directly or through the pages it shows)
  // would make every walk into it endless: the link is cleared and counted.
  const Element* element = instance->GetParent() != nullptr ? instance->GetParent()->As<Element>() : nullptr;
  // The showing area is the parent of the element that holds this instance. If either parent is
  // missing or of another class this is null, and the loop test then answers false.
  const Area* showing = element != nullptr && element->GetParent() != nullptr ? element->GetParent()->As<Area>() : nullptr;
  // A link that CheckLink has just cleared has no area, so it is not counted twice. Clearing at
  // once also means that one cut breaks a loop: if A shows B and B shows A, visiting A's instance
  // first clears its link, and B's instance then finds no way back and keeps its own.
  if (link->GetArea() != nullptr && PageShowsItself(showing, link->GetArea())) {
    VELUM_ASSERT_TEXT("a page instance shows its own page");
    ++m_invalidCount;
    link->SetTargets(nullptr, nullptr);
  }
}

void InvalidLinkSolverVisitor::Visit(Slider* slider) {
  if (!VELUM_CHECK_AS(slider != 0, "slider")) return;
  ObjectTypeInfo* const allowed[] = {&Area::Type, &Button::Type, &CheckBox::Type, &Cursor::Type};
  // The count must match the array above; a class added there without raising it would be refused.
  Allow(allowed, 4);
  // Every link of the slider is held to the same four classes, whatever its index. A null link is
  // reported by CheckLink and passed over.
  for (UInt32 i = 0; i < slider->GetLinkCount(); ++i) CheckLink(slider->GetLink(i));
}

// ---------------------------------------------------------------------------
// Post-duplication link solver

PostDuplicationLinkSolverVisitor::PostDuplicationLinkSolverVisitor(Package* currentPackage)
    : m_currentPackage(currentPackage) {
  VELUM_CHECK_AS(currentPackage != 0, "currentPackage");
}

void PostDuplicationLinkSolverVisitor::SolveFullLink(FullLink* fullLink) {
  if (!VELUM_CHECK(fullLink != 0)) return;
  // A failure is only counted; the link is not cleared here.
  if (!fullLink->Resolve(m_currentPackage)) ++m_unresolvedCount;
}

void PostDuplicationLinkSolverVisitor::Visit(Package* package) { WidgetVisitor::Visit(package); }

void PostDuplicationLinkSolverVisitor::Visit(UserData* userData) {
  if (!VELUM_CHECK(userData != 0)) return;
  for (UInt32 i = 0; i < userData->GetNbParameters(); ++i) {
    UserDataItem* item = userData->GetParameter(i);
    // A missing item is reported and skipped, so the remaining parameters are still solved.
    if (!VELUM_CHECK_AS(item != 0, "userDataItem != 0")) continue;
    // Parameters whose variant holds no full link need no work and are not counted.
    if (FullLink* link = item->m_variant.GetAnyFullLink()) SolveFullLink(link);
  }
}

void PostDuplicationLinkSolverVisitor::Visit(Action* action) {
  if (!VELUM_CHECK(action != 0)) return;
  Visit(static_cast<UserData*>(action));
}

void PostDuplicationLinkSolverVisitor::Visit(ActionCaller* actionCaller) {
  if (!VELUM_CHECK(actionCaller != 0)) return;
  // The caller's own parameters come first, then the actions of its executer, if it has one.
  Visit(static_cast<UserData*>(actionCaller));
  if (ActionExecuter* executer = actionCaller->GetActionExecuter()) executer->Accept(*this);
}

void PostDuplicationLinkSolverVisitor::Visit(ActionExecuter* executer) {
  if (!VELUM_CHECK_AS(executer != 0, "actionExecuter != 0")) return;
  for (UInt32 i = 0; i < executer->GetNbActions(); ++i) {
    Action* action = executer->GetAction(i);
    // Accept lets each action reach the overload for its own class; a null one is reported and the
    // loop goes on.
    if (VELUM_CHECK(action != 0)) action->Accept(*this);
  }
}
// Each executer class forwards to its base until the action loop above is reached, so the actions
// are walked once per executer. Pages join at the inputable step, the other widgets at the
// focusable one.
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterEvent* e) { Visit(static_cast<ActionExecuter*>(e)); }
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterInputable* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterFocusable* e) {
  Visit(static_cast<ActionExecuterInputable*>(e));
}
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterPage* e) { Visit(static_cast<ActionExecuterInputable*>(e)); }
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterEditbox* e) {
  Visit(static_cast<ActionExecuterFocusable*>(e));
}
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterListbox* e) {
  Visit(static_cast<ActionExecuterFocusable*>(e));
}
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterPageInstance* e) {
  Visit(static_cast<ActionExecuterFocusable*>(e));
}
void PostDuplicationLinkSolverVisitor::Visit(ActionExecuterSlider* e) {
  Visit(static_cast<ActionExecuterFocusable*>(e));
}

// The base visitor's walk is not used, so the widget and the keyframes must be reached from here.
// Their order is parameters and actions, then widget, then keyframes.
void PostDuplicationLinkSolverVisitor::Visit(Element* element) {
  if (!VELUM_CHECK_AS(element != 0, "element")) return;
  Visit(static_cast<ActionCaller*>(element));
  if (Widget* widget = element->GetWidget()) widget->Accept(*this);
  for (Int32 i = 0; i < element->GetNbKeyframe(); ++i)
    if (Keyframe* keyframe = element->GetKeyframe(i)) keyframe->Accept(*this);
}

void PostDuplicationLinkSolverVisitor::Visit(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe != 0)) return;
  // Only the keyframe's parameters and actions matter in this pass; its state is not visited,
  // unlike in the link solver.
  Visit(static_cast<ActionCaller*>(keyframe));
}

void PostDuplicationLinkSolverVisitor::Visit(Focusable* focusable) {
  if (!VELUM_CHECK_AS(focusable != 0, "focusable")) return;
  Visit(static_cast<Element*>(focusable));
  SyncWidget(focusable);
}

void PostDuplicationLinkSolverVisitor::Visit(PageFocusable* focusable) {
  if (!VELUM_CHECK_AS(focusable != 0, "focusable")) return;
  PageInstance* instance = focusable->GetPageInstance();
  Area* shown = instance != nullptr ? instance->GetLink()->GetArea() : nullptr;
  // The shown page is tied to this element before the walk below, so the parent is in place when
  // the page instance's default focus is resolved. An empty link, or one to an area that is not a
  // page, sets nothing.
  if (Page* inner = shown != nullptr ? shown->As<Page>() : nullptr) inner->SetParentElement(focusable);
  Visit(static_cast<Focusable*>(focusable));
}
void PostDuplicationLinkSolverVisitor::Visit(Checkable* focusable) { Visit(static_cast<Focusable*>(focusable)); }
void PostDuplicationLinkSolverVisitor::Visit(Radioable* focusable) { Visit(static_cast<Checkable*>(focusable)); }

void PostDuplicationLinkSolverVisitor::Visit(Area* area) { WidgetVisitor::Visit(area); }

void PostDuplicationLinkSolverVisitor::Visit(Page* page) {
  if (!VELUM_CHECK(page != 0)) return;
  Visit(static_cast<Area*>(page));
  // Comes after the area's walk, so that the page's contents have been visited before its default
  // focus is looked up.
  page->ResolveDefaultFocus();
}

void PostDuplicationLinkSolverVisitor::Visit(PageInstance* instance) {
  if (!VELUM_CHECK(instance != 0)) return;
  // The instance's own default focus is resolved, and a failure counts as unresolved. The shown
  // page is not walked from here.
  if (!instance->ResolveDefaultFocus()) ++m_unresolvedCount;
}

void PostDuplicationLinkSolverVisitor::Visit(GenericObject* genericObject) {
  if (!VELUM_CHECK(genericObject != 0)) return;
  // The link is a part of the object, so its address cannot be null.
  SolveFullLink(&genericObject->GetLink());
}

}  // namespace velum
