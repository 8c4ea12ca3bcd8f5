// The factory: the one place where the library creates its objects, so
// that a client can put its own classes in their place. The client derives
// from it, supplies the texture and the platform file reader, and may
// replace any other creation operation. Beside the creation operations,
// dispatchers map a class descriptor to the right operation, walking from
// the class through its ancestors to the first class that has a row.
// A creation operation answers null when allocation fails, and for a class
// whose behaviour is not in the library yet.
#pragma once

#include "velum/id.h"
#include "velum/singleton.h"
#include "velum/visitor.h"

namespace velum {

class ObjectTypeInfo;
class EngineObjectGroup;
class FileName;
class FileReader;
class Serializer;
class BinaryLoadVisitor;
class ExternalFont;

class Factory : public Singleton<Factory> {
 public:
  Factory() = default;
  ~Factory() override = default;

  virtual Texture* CreateTexture() = 0;
  virtual FileReader* CreateFileReader(UInt32 flag) = 0;
  virtual State* CreateState(ObjectTypeInfo* type);
  virtual FontFamily* CreateFontFamily();
  virtual StringTable* CreateStringTable();
  virtual StringResource* CreateStringResource();
  virtual GenericObjectTable* CreateGenericObjectTable();
  virtual GenericObject* CreateGenericObject();
  virtual EngineObjectGroup* CreateEngineObjectGroup();
  virtual FileReader* CreateBufferedFileReader(UInt32 flag);
  virtual FileName* CreateFileName(UInt32 purpose);
  virtual Serializer* CreateReadSerializer();
  virtual Serializer* CreateInvertReadSerializer();
  virtual BinaryLoadVisitor* CreateLoadVisitor(Package* package, const FileName* baseFileName);
  virtual Material* CreateMaterial();
  virtual Keyframe* CreateKeyframe(State* state);
  virtual Package* CreatePackage();
  virtual Area* CreateArea();
  virtual Button* CreateButton();
  virtual Cursor* CreateCursor();
  virtual Page* CreatePage();
  virtual CheckBox* CreateCheckBox();
  virtual Element* CreateElementFor(Widget* widget);
  virtual Focusable* CreateFocusableFor(Widget* widget);
  virtual PageFocusable* CreatePageFocusableFor(Widget* widget);
  virtual Checkable* CreateCheckableFor(Widget* widget);
  virtual Radioable* CreateRadioableFor(Widget* widget);
  virtual ImageState* CreateImageState();
  virtual TextState* CreateTextState();
  virtual RectShapeState* CreateRectShapeState();
  virtual ScaleState* CreateScaleState();
  virtual RectState* CreateRectState();
  virtual ActionExecuter* CreateActionExecuterBase();
  virtual ActionExecuterEvent* CreateActionExecuterEvent();
  virtual ActionExecuterInputable* CreateActionExecuterInputable();
  virtual ActionExecuterFocusable* CreateActionExecuterFocusable();
  virtual ActionExecuterPage* CreateActionExecuterPage();
  virtual ActionExecuterPageInstance* CreateActionExecuterPageInstance();
  virtual ActionExecuterListbox* CreateActionExecuterListbox();
  virtual ActionExecuterEditbox* CreateActionExecuterEditbox();
  virtual ActionExecuterSlider* CreateActionExecuterSlider();
  virtual AreaHandler* CreateAreaHandler();
  virtual DrawHandler* CreateDrawHandler();
  virtual PageHandler* CreatePageHandler();
  virtual Image* CreateImage();
  virtual Text* CreateText();
  virtual RectShape* CreateRectShape();
  virtual Placeholder* CreatePlaceholder();
  virtual ButtonInstance* CreateButtonInstance();
  virtual CheckBoxInstance* CreateCheckBoxInstance();
  virtual RadioButtonInstance* CreateRadioButtonInstance();
  virtual AreaInstance* CreateAreaInstance();
  virtual AutonomousAreaInstance* CreateAutonomousAreaInstance();
  virtual PageInstance* CreatePageInstance();
  virtual Slider* CreateSlider();
  virtual Window* CreateWindow();
  virtual PixmapFont* CreatePixmapFont();
  // Not supported: reported, null.
  virtual ExternalFont* CreateExternalFont();
  // The action server's new action of that kind.
  virtual Action* CreateAction(Id id);

  // The dispatchers.
  Widget* CreateWidget(ObjectTypeInfo* widgetClass);
  State* CreateStateForWidget(ObjectTypeInfo* widgetClass);
  Keyframe* CreateKeyframeForWidget(ObjectTypeInfo* widgetClass);
  Element* CreateElement(ObjectTypeInfo* widgetClass);
  Area* CreateArea(ObjectTypeInfo* areaClass);
  ActionExecuter* CreateActionExecuter(ObjectTypeInfo* executerClass);
  Font* CreateFont(ObjectTypeInfo* fontClass);
};

}  // namespace velum
