// The passes that turn a freshly read package's ids into pointers. The
// link solver resolves area links and checks material, font, font-family
// and string references (what no loaded package provides is cleared and
// counted); the invalid-link solver clears area links whose target is of a
// class the owner cannot show, and page-instance links that would show a
// page inside itself; the post-duplication solver resolves full links and
// default focus once the copies exist, so that they can point into them.
#pragma once

#include "velum/objecttypemapper.h"
#include "velum/universalvisitor.h"

namespace velum {

class LinkSolverVisitor : public WidgetVisitor {
 public:
  explicit LinkSolverVisitor(Package* currentPackage);
  using WidgetVisitor::Visit;
  void Visit(Package* package) override;
  void Visit(Element* element) override;
  void Visit(Keyframe* keyframe) override;
  void Visit(Focusable* focusable) override;
  void Visit(PageFocusable* focusable) override;
  void Visit(Checkable* focusable) override;
  void Visit(Radioable* focusable) override;
  void Visit(Image* image) override;
  void Visit(Text* text) override;
  void Visit(Window* window) override;
  void Visit(Slider* slider) override;
  void Visit(AreaInstance* instance) override;
  void Visit(AutonomousAreaInstance* instance) override;
  void Visit(ButtonInstance* instance) override;
  void Visit(CheckBoxInstance* instance) override;
  void Visit(RadioButtonInstance* instance) override;
  void Visit(PageInstance* instance) override;
  void Visit(FontFamily* fontFamily) override;
  UInt32 GetUnresolvedCount() const { return m_unresolvedCount; }

 private:
  void SolveAreaLink(AreaLink* areaLink);
  void DropTags(AreaLink* areaLink);

  UInt32 m_unresolvedCount = 0;
  Package* m_currentPackage;
};

class InvalidLinkSolverVisitor : public WidgetVisitor {
 public:
  InvalidLinkSolverVisitor();
  using WidgetVisitor::Visit;
  void Visit(Element* element) override;
  void Visit(Focusable* focusable) override;
  void Visit(PageFocusable* focusable) override;
  void Visit(Checkable* focusable) override;
  void Visit(Radioable* focusable) override;
  void Visit(AreaInstance* instance) override;
  void Visit(AutonomousAreaInstance* instance) override;
  void Visit(ButtonInstance* instance) override;
  void Visit(CheckBoxInstance* instance) override;
  void Visit(RadioButtonInstance* instance) override;
  void Visit(PageInstance* instance) override;
  void Visit(Slider* slider) override;
  UInt32 GetInvalidCount() const { return m_invalidCount; }

 private:
  void Allow(ObjectTypeInfo* const* classes, UInt32 count);
  void CheckLink(AreaLink* areaLink);

  UInt32 m_invalidCount = 0;
  ObjectTypeMapper<UInt8> m_allowed;
};

class PostDuplicationLinkSolverVisitor : public WidgetVisitor {
 public:
  explicit PostDuplicationLinkSolverVisitor(Package* currentPackage);
  using WidgetVisitor::Visit;
  void Visit(Package* package) override;
  void Visit(UserData* userData) override;
  void Visit(Action* action) override;
  void Visit(ActionCaller* actionCaller) override;
  void Visit(ActionExecuter* executer) override;
  void Visit(ActionExecuterEvent* executer) override;
  void Visit(ActionExecuterInputable* executer) override;
  void Visit(ActionExecuterFocusable* executer) override;
  void Visit(ActionExecuterPage* executer) override;
  void Visit(ActionExecuterEditbox* executer) override;
  void Visit(ActionExecuterListbox* executer) override;
  void Visit(ActionExecuterPageInstance* executer) override;
  void Visit(ActionExecuterSlider* executer) override;
  void Visit(Element* element) override;
  void Visit(Keyframe* keyframe) override;
  void Visit(Focusable* focusable) override;
  void Visit(PageFocusable* focusable) override;
  void Visit(Checkable* focusable) override;
  void Visit(Radioable* focusable) override;
  void Visit(Area* area) override;
  void Visit(Page* page) override;
  void Visit(PageInstance* instance) override;
  void Visit(GenericObject* genericObject) override;
  UInt32 GetUnresolvedCount() const { return m_unresolvedCount; }

 private:
  void SolveFullLink(FullLink* fullLink);

  UInt32 m_unresolvedCount = 0;
  Package* m_currentPackage;
};

// Whether a page shown inside the area would show itself: the page is the
// area, or the area lies inside the page through page instances (at any
// depth). Such a link would make every walk into shown pages endless.
bool PageShowsItself(const Area* showingArea, const Area* shownPage);

}  // namespace velum
