/*
 * Creates the library's objects in two layers. The virtual operations each make one kind of
 * object, and the dispatchers look a class descriptor up in a table and call the matching
 * operation on this factory, so a client's override takes effect in both. Creating an element runs
 * through most of it: the element row is chosen, CreateWidget makes the widget and gives it a
 * state, and the element is then wrapped around the widget. Tables are searched from the asked
 * class upwards, so a class without a row is served by its nearest listed ancestor.
 */
#include "velum/factory.h"

#include "velum/binaryloadvisitor.h"
#include "velum/engineobjectgroup.h"
#include "velum/font.h"
#include "velum/genericobject.h"
#include "velum/handler.h"
#include "velum/material.h"
#include "velum/package.h"
#include "velum/page.h"
#include "velum/serializer.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/window.h"

namespace velum {
namespace {

// One line of a dispatch table: a class descriptor and a plain function that creates through the
// factory it is handed. Result is the common base type, which lets rows for different classes
// share one array.
template <class Result>
struct CreateRow {
  ObjectTypeInfo* type;
  Result* (*create)(Factory& factory);
};

// The first row whose class the walk from the class towards its ancestors
// meets; null when none.
template <class Result, std::size_t n>
const CreateRow<Result>* FindRow(ObjectTypeInfo* type, const CreateRow<Result> (&rows)[n]) {
  // A null class gets the same answer as a class without a row, so the dispatchers need one check
  // for both.
  if (type == nullptr) return nullptr;
  // Classes form the outer loop and rows the inner one, so nearness to the asked class decides and
  // not the order of the table. CreateArea lists Area before Button, yet a class derived from
  // Button gets the Button row, because the walk meets Button first.
  for (HierarchyIterator it(type, nullptr, HierarchyIterator::TOWARDS_PARENTS); !it.IsEndOfList(); it.Next())
    for (const CreateRow<Result>& row : rows)
      if (row.type == it.GetCurrent()) return &row;
  return nullptr;
}

// The lambda captures nothing, so it converts to the row's function pointer. Its explicit return
// type turns the derived pointer into Result*, which the pointer type demands. It calls the
// virtual operation on the factory passed in, so overrides are honoured.
#define VELUM_ROW(Result, Class, operation) \
  { &Class::Type, [](Factory& f) -> Result* { return f.operation(); } }

// Builds an element of kind E around the widget: null without a widget
// (an element never exists without one) or without memory.
template <class E>
E* CreateElementAround(Widget* widget) {
  // When null comes back, the widget still belongs to the caller; CreateElement relies on that
  // when it deletes the widget after a failure. An override of one of the creation operations
  // built on this has to keep the same rule.
  if (!VELUM_CHECK(widget != 0)) return nullptr;
  E* element = new E();
  if (element == nullptr) return nullptr;
  element->SetWidget(widget);
  return element;
}

}  // namespace

State* Factory::CreateState(ObjectTypeInfo* type) {
  // The table can be static and shared by all factories because its rows hold only descriptor
  // addresses and functions; the factory itself arrives at the call below.
  static const CreateRow<State> kRows[] = {
      VELUM_ROW(State, ImageState, CreateImageState),     VELUM_ROW(State, TextState, CreateTextState),
      VELUM_ROW(State, RectShapeState, CreateRectShapeState), VELUM_ROW(State, ScaleState, CreateScaleState),
      VELUM_ROW(State, RectState, CreateRectState),
  };
  const CreateRow<State>* row = FindRow(type, kRows);
  // Both a null type and a type with no listed ancestor end here with null.
  if (!VELUM_CHECK_AS(row != nullptr, "false")) return nullptr;
  return row->create(*this);
}

// Behaviour that comes with fonts, readers, pages and widgets: null until then.
FontFamily* Factory::CreateFontFamily() { return new FontFamily(); }
GenericObjectTable* Factory::CreateGenericObjectTable() { return new GenericObjectTable(); }
GenericObject* Factory::CreateGenericObject() { return new GenericObject(); }
FileReader* Factory::CreateBufferedFileReader(UInt32 flag) {
  // The inner reader comes from the client's own CreateFileReader with the same flag; without one
  // there is nothing to buffer.
  FileReader* inner = CreateFileReader(flag);
  if (inner == nullptr) return nullptr;
  return new FileReaderBuffered(inner);
}
Serializer* Factory::CreateReadSerializer() { return new BinaryReadSerializer(); }
Serializer* Factory::CreateInvertReadSerializer() { return new BinaryInvertReadSerializer(); }
BinaryLoadVisitor* Factory::CreateLoadVisitor(Package* package, const FileName* baseFileName) {
  return new BinaryLoadVisitor(package, baseFileName);
}
Material* Factory::CreateMaterial() { return new Material(); }
Button* Factory::CreateButton() { return new Button(); }
Cursor* Factory::CreateCursor() { return new Cursor(); }
Page* Factory::CreatePage() { return new Page(); }
CheckBox* Factory::CreateCheckBox() { return new CheckBox(); }
// This and the next three operations differ only in the element class they build; CreateElement
// picks among them by widget class.
Focusable* Factory::CreateFocusableFor(Widget* widget) { return CreateElementAround<Focusable>(widget); }
PageFocusable* Factory::CreatePageFocusableFor(Widget* widget) {
  return CreateElementAround<PageFocusable>(widget);
}
Checkable* Factory::CreateCheckableFor(Widget* widget) { return CreateElementAround<Checkable>(widget); }
Radioable* Factory::CreateRadioableFor(Widget* widget) { return CreateElementAround<Radioable>(widget); }
// The five state operations from here on are also what the rows of CreateState call, so replacing
// one changes the states that new widgets and keyframes receive.
ImageState* Factory::CreateImageState() { return new ImageState(); }
TextState* Factory::CreateTextState() { return new TextState(); }
RectShapeState* Factory::CreateRectShapeState() { return new RectShapeState(); }
ScaleState* Factory::CreateScaleState() { return new ScaleState(); }
RectState* Factory::CreateRectState() { return new RectState(); }
ActionExecuter* Factory::CreateActionExecuterBase() { return new ActionExecuter(); }
ActionExecuterEvent* Factory::CreateActionExecuterEvent() { return new ActionExecuterEvent(); }
ActionExecuterInputable* Factory::CreateActionExecuterInputable() { return new ActionExecuterInputable(); }
ActionExecuterFocusable* Factory::CreateActionExecuterFocusable() { return new ActionExecuterFocusable(); }
ActionExecuterPage* Factory::CreateActionExecuterPage() { return new ActionExecuterPage(); }
ActionExecuterPageInstance* Factory::CreateActionExecuterPageInstance() { return new ActionExecuterPageInstance(); }
ActionExecuterListbox* Factory::CreateActionExecuterListbox() { return new ActionExecuterListbox(); }
ActionExecuterEditbox* Factory::CreateActionExecuterEditbox() { return new ActionExecuterEditbox(); }
ActionExecuterSlider* Factory::CreateActionExecuterSlider() { return new ActionExecuterSlider(); }
AreaHandler* Factory::CreateAreaHandler() { return new AreaHandler(true); }
DrawHandler* Factory::CreateDrawHandler() { return new DrawHandler(true); }
PageHandler* Factory::CreatePageHandler() { return new PageHandler(true); }
// The widget operations from here on set no state themselves. CreateWidget does that after the
// call, so an override that returns another class need not do it.
Image* Factory::CreateImage() { return new Image(); }
Text* Factory::CreateText() { return new Text(); }
RectShape* Factory::CreateRectShape() { return new RectShape(); }
Placeholder* Factory::CreatePlaceholder() { return new Placeholder(); }
ButtonInstance* Factory::CreateButtonInstance() { return new ButtonInstance(); }
CheckBoxInstance* Factory::CreateCheckBoxInstance() { return new CheckBoxInstance(); }
RadioButtonInstance* Factory::CreateRadioButtonInstance() { return new RadioButtonInstance(); }
AreaInstance* Factory::CreateAreaInstance() { return new AreaInstance(); }
AutonomousAreaInstance* Factory::CreateAutonomousAreaInstance() { return new AutonomousAreaInstance(); }
PageInstance* Factory::CreatePageInstance() { return new PageInstance(); }
Slider* Factory::CreateSlider() { return new Slider(); }
Window* Factory::CreateWindow() { return new Window(); }
PixmapFont* Factory::CreatePixmapFont() { return new PixmapFont(); }

Action* Factory::CreateAction(Id id) {
  // The server has to exist before S() is used, so an action asked for too early gives null.
  if (!VELUM_CHECK(ActionServer::IsAvailable())) return nullptr;
  return ActionServer::S().CreateAction(id);
}

// The ExternalFont row of CreateFont calls this operation, so a client that overrides it makes
// that class available through the dispatcher too.
ExternalFont* Factory::CreateExternalFont() {
  VELUM_ASSERT(false);
  return nullptr;
}

StringTable* Factory::CreateStringTable() { return new StringTable(); }
StringResource* Factory::CreateStringResource() { return new StringResource(); }
EngineObjectGroup* Factory::CreateEngineObjectGroup() { return new EngineObjectGroup(); }
// The purpose is ignored here: every value gives the same class. An override may tell the purposes
// apart.
FileName* Factory::CreateFileName(UInt32) { return new FileNameStd(); }
Package* Factory::CreatePackage() { return new Package(); }
Area* Factory::CreateArea() { return new Area(); }
Element* Factory::CreateElementFor(Widget* widget) { return CreateElementAround<Element>(widget); }

Keyframe* Factory::CreateKeyframe(State* state) {
  // A keyframe is built around its state and is refused without one.
  if (!VELUM_CHECK(state)) return nullptr;
  return new Keyframe(state);
}

// Makes the widget through the nearest row, then gives it a state that suits its class.
Widget* Factory::CreateWidget(ObjectTypeInfo* widgetClass) {
  static const CreateRow<Widget> kRows[] = {
      VELUM_ROW(Widget, Image, CreateImage),
      VELUM_ROW(Widget, Text, CreateText),
      VELUM_ROW(Widget, RectShape, CreateRectShape),
      VELUM_ROW(Widget, Placeholder, CreatePlaceholder),
      VELUM_ROW(Widget, ButtonInstance, CreateButtonInstance),
      VELUM_ROW(Widget, CheckBoxInstance, CreateCheckBoxInstance),
      VELUM_ROW(Widget, RadioButtonInstance, CreateRadioButtonInstance),
      VELUM_ROW(Widget, AreaInstance, CreateAreaInstance),
      VELUM_ROW(Widget, AutonomousAreaInstance, CreateAutonomousAreaInstance),
      VELUM_ROW(Widget, PageInstance, CreatePageInstance),
      VELUM_ROW(Widget, Slider, CreateSlider),
      VELUM_ROW(Widget, Window, CreateWindow),
  };
  const CreateRow<Widget>* row = FindRow(widgetClass, kRows);
  // A missing row and a failed creation both become null here, so the single check below covers
  // both.
  Widget* newWidget = row != nullptr ? row->create(*this) : nullptr;
  if (!VELUM_CHECK(newWidget != 0)) return nullptr;
  // The state is chosen by the class of the object that was made, not by the class asked for. A
  // class derived from Image without a row yields an Image, whose type leads to ImageState; a
  // class supplied by a client's override is resolved through its own ancestors.
  State* state = CreateStateForWidget(newWidget->GetType());
  newWidget->SetState(state);
  return newWidget;
}

State* Factory::CreateStateForWidget(ObjectTypeInfo* widgetClass) {
  // Pairs of widget class and state class. The second is not created here but handed to
  // CreateState, so a state class named in this table also needs a row, or a listed ancestor, in
  // that one.
  static ObjectTypeInfo* const kStates[][2] = {
      {&Image::Type, &ImageState::Type},
      {&Text::Type, &TextState::Type},
      {&RectShape::Type, &RectShapeState::Type},
      {&AreaInstance::Type, &ScaleState::Type},
      {&AutonomousAreaInstance::Type, &ScaleState::Type},
      {&ButtonInstance::Type, &ScaleState::Type},
      {&PageInstance::Type, &ScaleState::Type},
      {&CheckBoxInstance::Type, &ScaleState::Type},
      {&RadioButtonInstance::Type, &ScaleState::Type},
      {&Slider::Type, &ScaleState::Type},
      {&Placeholder::Type, &RectState::Type},
      {&Window::Type, &RectState::Type},
  };
  if (widgetClass != nullptr) {
    // The same nearest-class search as FindRow, written for pairs of descriptors: for a class
    // derived from Slider the walk reaches Slider, and the answer is a ScaleState.
    for (HierarchyIterator it(widgetClass, nullptr, HierarchyIterator::TOWARDS_PARENTS); !it.IsEndOfList();
         it.Next())
      for (const auto& row : kStates)
        if (row[0] == it.GetCurrent()) return CreateState(row[1]);
  }
  // Reached for a null class as well as for one with no listed ancestor.
  VELUM_ASSERT(false);
  return nullptr;
}

// The state has to come first, since CreateKeyframe refuses to work without one. For Text this
// makes a TextState and then a keyframe around it.
Keyframe* Factory::CreateKeyframeForWidget(ObjectTypeInfo* widgetClass) {
  State* state = CreateStateForWidget(widgetClass);
  if (state == nullptr) return nullptr;
  return CreateKeyframe(state);
}

// Works in the order row, widget, element. The row is settled first so that an unknown class is
// turned away before anything is allocated.
Element* Factory::CreateElement(ObjectTypeInfo* widgetClass) {
  using ElementCreate = Element* (*)(Factory& factory, Widget* widget);
  // Like CreateRow, except that the function also takes the widget the element is to hold.
  struct ElementRow {
    ObjectTypeInfo* type;
    ElementCreate create;
  };
  // These lambdas call the virtual operations on the factory passed in, so a client's own element
  // classes are used here as well.
  const ElementCreate plain = [](Factory& f, Widget* w) -> Element* { return f.CreateElementFor(w); };
  const ElementCreate focusable = [](Factory& f, Widget* w) -> Element* { return f.CreateFocusableFor(w); };
  const ElementCreate pageFocusable = [](Factory& f, Widget* w) -> Element* {
    return f.CreatePageFocusableFor(w);
  };
  const ElementCreate checkable = [](Factory& f, Widget* w) -> Element* { return f.CreateCheckableFor(w); };
  const ElementCreate radioable = [](Factory& f, Widget* w) -> Element* { return f.CreateRadioableFor(w); };
  // Every class listed here also has a row in CreateWidget, which is called with the same class
  // below. A new widget class needs both, and a row in CreateStateForWidget unless an ancestor's
  // state suits it.
  const ElementRow rows[] = {
      {&Image::Type, plain},          {&Text::Type, plain},
      {&AreaInstance::Type, plain},   {&AutonomousAreaInstance::Type, plain},
      {&RectShape::Type, plain},      {&Placeholder::Type, plain},
      {&Window::Type, plain},         {&ButtonInstance::Type, focusable},
      {&Slider::Type, focusable},     {&PageInstance::Type, pageFocusable},
      {&CheckBoxInstance::Type, checkable}, {&RadioButtonInstance::Type, radioable},
  };
  const ElementRow* found = nullptr;
  if (widgetClass != nullptr) {
    for (HierarchyIterator it(widgetClass, nullptr, HierarchyIterator::TOWARDS_PARENTS);
         found == nullptr && !it.IsEndOfList(); it.Next())
      for (const ElementRow& row : rows)
        if (row.type == it.GetCurrent()) {
          // The break leaves only the inner loop; the test of found in the outer condition ends
          // the walk. Without that test, a listed ancestor further up would replace the nearer
          // match.
          found = &row;
          break;
        }
  }
  if (!VELUM_CHECK_AS(found != nullptr, "false")) return nullptr;
  Widget* widget = CreateWidget(widgetClass);
  if (widget == nullptr) return nullptr;
  Element* element = found->create(*this, widget);
  // Until an element holds the widget, this function has the only pointer to it, so it would leak
  // if it were not deleted here.
  if (element == nullptr) delete widget;  // no element took it
  return element;
}

Area* Factory::CreateArea(ObjectTypeInfo* areaClass) {
  // The first row calls CreateArea without an argument, which selects the virtual operation and
  // not this dispatcher of the same name. It is also the fallback: a class derived from Area with
  // no nearer row becomes a plain Area.
  static const CreateRow<Area> kRows[] = {
      {&Area::Type, [](Factory& f) -> Area* { return f.CreateArea(); }},
      VELUM_ROW(Area, Button, CreateButton),
      VELUM_ROW(Area, Cursor, CreateCursor),
      VELUM_ROW(Area, Page, CreatePage),
      VELUM_ROW(Area, CheckBox, CreateCheckBox),
  };
  const CreateRow<Area>* row = FindRow(areaClass, kRows);
  if (!VELUM_CHECK_AS(row != nullptr, "false")) return nullptr;
  return row->create(*this);
}

ActionExecuter* Factory::CreateActionExecuter(ObjectTypeInfo* executerClass) {
  // The row for ActionExecuter itself catches derived classes that have no nearer row. It can
  // stand first without hiding the others, since the walk reaches the more derived classes
  // earlier.
  static const CreateRow<ActionExecuter> kRows[] = {
      VELUM_ROW(ActionExecuter, ActionExecuter, CreateActionExecuterBase),
      VELUM_ROW(ActionExecuter, ActionExecuterEvent, CreateActionExecuterEvent),
      VELUM_ROW(ActionExecuter, ActionExecuterInputable, CreateActionExecuterInputable),
      VELUM_ROW(ActionExecuter, ActionExecuterFocusable, CreateActionExecuterFocusable),
      VELUM_ROW(ActionExecuter, ActionExecuterPage, CreateActionExecuterPage),
      VELUM_ROW(ActionExecuter, ActionExecuterPageInstance, CreateActionExecuterPageInstance),
      VELUM_ROW(ActionExecuter, ActionExecuterListbox, CreateActionExecuterListbox),
      VELUM_ROW(ActionExecuter, ActionExecuterEditbox, CreateActionExecuterEditbox),
      VELUM_ROW(ActionExecuter, ActionExecuterSlider, CreateActionExecuterSlider),
  };
  const CreateRow<ActionExecuter>* row = FindRow(executerClass, kRows);
  if (!VELUM_CHECK_AS(row != nullptr, "false")) return nullptr;
  return row->create(*this);
}

Font* Factory::CreateFont(ObjectTypeInfo* fontClass) {
  static const CreateRow<Font> kRows[] = {
      VELUM_ROW(Font, PixmapFont, CreatePixmapFont),
      VELUM_ROW(Font, ExternalFont, CreateExternalFont),
  };
  // Finding a row does not promise a font: ExternalFont has one, yet its operation answers null
  // unless a client replaces it.
  const CreateRow<Font>* row = FindRow(fontClass, kRows);
  if (!VELUM_CHECK_AS(row != nullptr, "false")) return nullptr;
  return row->create(*this);
}

#undef VELUM_ROW

}  // namespace velum
