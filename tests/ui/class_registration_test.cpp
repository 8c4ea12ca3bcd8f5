// The class registration: every class at its fixed id with its parent, the
// shared and own bindings, a second start in one process, the name tables.
#include <cstring>

#include "velum/classregistration.h"
#include "velum/element.h"
#include "velum/font.h"
#include "velum/handler.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// One expected row of the type table, compared with the registered descriptor of the same id.
struct ClassRow {
  // Kept as an int for readable traces and narrowed to UInt8 only for the lookup.
  int id;
  // The text of the descriptor, which need not be unique: many value types share
  // SpecificType<ClassType>, so only the id tells them apart.
  const char* name;
  const char* parent;  // "" for none
};

// Class id, descriptor name and direct parent of every registered class.
const ClassRow kClasses[] = {
    {0, "BaseObject", ""},
    {1, "SpecificType<ClassType>", "AnonymousType"},
    {2, "SpecificType<ClassType>", "AnonymousType"},
    {3, "SpecificType<ClassType>", "AnonymousType"},
    {4, "SpecificType<ClassType>", "AnonymousType"},
    {5, "SpecificType<ClassType>", "AnonymousType"},
    {6, "SpecificType<ClassType>", "AnonymousType"},
    {7, "SpecificType<ClassType>", "AnonymousType"},
    {8, "SpecificType<ClassType>", "AnonymousType"},
    {9, "SpecificType<ClassType>", "AnonymousType"},
    {10, "SpecificType<ClassType>", "AnonymousType"},
    {11, "SpecificType<ClassType>", "AnonymousType"},
    {12, "SpecificType<ClassType>", "AnonymousType"},
    {13, "SpecificType<ClassType>", "AnonymousType"},
    {14, "SpecificType<ClassType>", "AnonymousType"},
    {15, "SpecificType<ClassType>", "AnonymousType"},
    {16, "SpecificType<ClassType>", "AnonymousType"},
    {17, "SpecificType<ClassType>", "AnonymousType"},
    {18, "SpecificType<ClassType>", "AnonymousType"},
    {19, "SpecificType<ClassType>", "AnonymousType"},
    {20, "Page", "Area"},
    {21, "Area", "ActionCaller"},
    {22, "SpecificType<ClassType>", "AnonymousType"},
    {23, "SpecificType<ClassType>", "AnonymousType"},
    {24, "EngineRoot", "EngineObject"},
    {25, "Package", "DisplayConfiguration"},
    {26, "AnonymousType", ""},
    {27, "SpecificType<void>", "AnonymousType"},
    {28, "SpecificType<ClassType>", "AnonymousType"},
    {29, "SpecificType<ClassType>", "AnonymousType"},
    {30, "SpecificType<ClassType>", "AnonymousType"},
    {31, "SpecificType<ClassType>", "AnonymousType"},
    {32, "SpecificType<ClassType>", "AnonymousType"},
    {33, "SpecificType<ClassType>", "AnonymousType"},
    {34, "SpecificType<ClassType>", "AnonymousType"},
    {35, "SpecificType<ClassType>", "AnonymousType"},
    {36, "SpecificType<ClassType>", "AnonymousType"},
    {37, "FullLink", "EngineObject"},
    {38, "Texture", "EngineObject"},
    {39, "EngineObject", "Acceptor"},
    {40, "Acceptor", ""},
    {41, "NamedObject", "EngineObject"},
    {42, "UserData", "NamedObject"},
    {43, "ActionCaller", "UserData"},
    {44, "Focusable", "Element"},
    {45, "PageInstance", "AreaInstance"},
    {46, "PageHandler", "AreaHandler"},
    {47, "AreaHandler", "Handler"},
    {48, "Element", "ActionCaller"},
    {49, "AreaInstance", "Widget"},
    {50, "DisplayConfiguration", "UserData"},
    {51, "Material", "NamedObject"},
    {52, "EventTriggeredTimingStrategy", "TimingStrategy"},
    {53, "SyncTimingStrategy", "TimingStrategy"},
    {54, "TickTimingStrategy", "TimingStrategy"},
    {55, "NoTimingStrategy", "TimingStrategy"},
    {56, "Keyframe", "ActionCaller"},
    {57, "Action", "UserData"},
    {58, "ActionContinue", "Action"},
    {59, "ActionStop", "Action"},
    {60, "ActionPopPage", "Action"},
    {61, "ActionPushPage", "Action"},
    {62, "ActionGotoFrameIndex", "Action"},
    {63, "ActionGotoKeyFrame", "Action"},
    {64, "ActionExecuterEvent", "ActionExecuter"},
    {65, "Widget", "EngineObject"},
    {66, "PageFocusable", "Focusable"},
    {67, "AreaLink", "EngineObject"},
    {68, "Handler", "EngineObject"},
    {69, "StringResource", "NamedObject"},
    {70, "TextBase", "IScrollable"},
    {71, "ActionExecuter", ""},
    {72, "GenericObject", "NamedObject"},
    {73, "ActionExecuterInputable", "ActionExecuterEvent"},
    {74, "ActionExecuterFocusable", "ActionExecuterInputable"},
    {75, "ActionExecuterEditbox", "ActionExecuterFocusable"},
    {76, "ActionExecuterListbox", "ActionExecuterFocusable"},
    {77, "ActionExecuterPage", "ActionExecuterInputable"},
    {78, "ActionExecuterPageInstance", "ActionExecuterFocusable"},
    {79, "ActionExecuterSlider", "ActionExecuterFocusable"},
    {80, "Button", "Area"},
    {81, "AutonomousAreaInstance", "AreaInstance"},
    {82, "ButtonInstance", "AutonomousAreaInstance"},
    {83, "Checkable", "Focusable"},
    {84, "CheckBox", "Button"},
    {85, "CheckBoxInstance", "ButtonInstance"},
    {86, "Cursor", "Area"},
    {87, "Image", "Widget"},
    {88, "RectState", "RotationState"},
    {89, "ImageState", "RectState"},
    {90, "Placeholder", "Widget"},
    {91, "Radioable", "Checkable"},
    {92, "RadioButtonInstance", "CheckBoxInstance"},
    {93, "RectShapeState", "RectState"},
    {94, "RectShape", "Widget"},
    {95, "ScaleState", "PosState"},
    {96, "Slider", "Widget"},
    {97, "Text", "TextBase"},
    {98, "TextState", "TextBaseState"},
    {99, "Window", "Widget"},
    {100, "DrawHandler", "Handler"},
    {101, "StringTable", "NamedObject"},
    {102, "PixmapFont", "GlyphFont"},
    {103, "FontFamily", "NamedObject"},
    {104, "State", "EngineObject"},
    {105, "ExternalFont", "Font"},
    {106, "Font", "NamedObject"},
    {107, "EngineObjectGroup", "UserData"},
    {108, "TimingStrategy", ""},
    {109, "IScrollable", "Widget"},
    {110, "TextScrollerPageHandler", "PageHandler"},
    {111, "TextScrollerEventHandler", "EventHandler"},
    {112, "TextScrollerDrawHandler", "DrawHandler"},
    {113, "EventHandler", "Handler"},
    {114, "UserDataItem", "EngineObject"},
    {115, "RotationState", "State"},
    {116, "PosState", "RotationState"},
    {117, "TextBaseState", "RectState"},
    {118, "WindowSection", "NamedObject"},
    {119, "StretchableWindowSection", "WindowSection"},
    {120, "GlyphFont", "Font"},
};

TEST_F(VelumObjects, EveryClassHasItsFixedIdAndParent) {
  // Both counts are asserted before the loop. The rows run from 0 to 120 without gaps or repeats,
  // so a matching count of 121 means that no registered class escapes the comparison. A class
  // added to the registration needs a row here too.
  ASSERT_EQ(objecttypemanager::GetCount(), kRegisteredClassCount);
  ASSERT_EQ(std::size(kClasses), std::size_t{kRegisteredClassCount});
  for (const ClassRow& row : kClasses) {
    // Names the id in a failure message, since the class name would not identify the row for the
    // many value types.
    SCOPED_TRACE(row.id);
    const ObjectTypeInfo* type = objecttypemanager::GetTypeByClassId(static_cast<UInt8>(row.id));
    // Ends the test at a missing descriptor, because the next lines dereference it.
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), row.name);
    EXPECT_EQ(type->GetIdentifier(), row.id);
    // Reads the first character without a null check, so a root class must give an empty string
    // and not null. The roots are BaseObject, AnonymousType, Acceptor, ActionExecuter and
    // TimingStrategy.
    if (row.parent[0] == 0) {
      EXPECT_EQ(type->GetParentCount(), 0);
    } else {
      // Asserted because GetParent(0) below needs an entry. Exactly one parent is expected, so
      // this also fails for a class registered with two.
      ASSERT_EQ(type->GetParentCount(), 1);
      EXPECT_STREQ(type->GetParent(0)->GetName(), row.parent);
    }
  }
  // The loop finds descriptors by number and compares texts. These lines go the other way, from
  // the C++ class to its id, at both ends of the table and at one class between.
  EXPECT_EQ(Page::Type.GetIdentifier(), 20);
  EXPECT_EQ(GlyphFont::Type.GetIdentifier(), 120);
  EXPECT_EQ(BaseObject::Type.GetIdentifier(), 0);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, BindingsAreSharedOrOwnAsTheClassesSay) {
  // PageFocusable answers Focusable's binding object; the inheritance does
  // not merge a class into itself.
  EXPECT_EQ(GenericPropertiesBinding::FindClassBinding(&PageFocusable::Type), &Focusable::ms_binding);
  // An Image widget gives an element that is not focusable, which serves as the contrast: its
  // binding must differ from the one that Focusable and PageFocusable share.
  Element* plain = factory().CreateElementFor(new Image());
  PageFocusable pageFocusable;
  Focusable focusable;
  EXPECT_EQ(pageFocusable.GetPropertiesBinding(), focusable.GetPropertiesBinding());
  EXPECT_NE(plain->GetPropertiesBinding(), focusable.GetPropertiesBinding());
  // The element was not added to an area, so the test has to delete it.
  delete plain;
  // Classes that use a base's binding answer the base's object.
  Area area;
  Page page;
  // The qualified call bypasses virtual dispatch and runs ActionCaller's version. An unqualified
  // call would answer for Area, which has a binding of its own.
  EXPECT_EQ(area.ActionCaller::GetPropertiesBinding(), &NamedObject::ms_binding);
  EXPECT_EQ(GenericPropertiesBinding::FindClassBinding(&ActionCaller::Type), &NamedObject::ms_binding);
  // The same sharing higher up: EngineRoot adds no properties and is registered with the binding
  // of its parent.
  EXPECT_EQ(GenericPropertiesBinding::FindClassBinding(&EngineRoot::Type), &EngineObject::ms_binding);
  // A page answers "Frame Rate" through the inherited rows and its id through NamedObject's.
  page.SetName("menu");
  EXPECT_EQ(GetInt(page, genericproperty::FRAME_RATE), 10);
  RefPtr<AnonymousType> id = page.GetProperty(GenericProperty(genericproperty::ID, nullptr));
  // Asserted because the next line dereferences the value.
  ASSERT_TRUE(id);
  // Setting the name also sets the id, so the property must equal the id built from the same text.
  EXPECT_EQ(id->As<Id>()->GetValue(), Id("menu").GetValue());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, ASecondStartBehavesAsTheFirst) {
  Area first;
  // Reads through the bindings once before the shutdown, so that the second start follows a first
  // one that was really in use.
  EXPECT_EQ(GetInt(first, genericproperty::FRAME_RATE), 10);
  // Shut down and start again in the same process.
  GenericPropertiesBinding::Shutdown();
  objecttypemanager::DestroyKeyMap();
  MemoryPoolManager::Get().Shutdown();
  Start();
  StartProperties();
  EXPECT_EQ(Page::Type.GetIdentifier(), 20);
  EXPECT_EQ(objecttypemanager::GetCount(), kRegisteredClassCount);
  // The key map was destroyed above, so finding the class by its key shows that the second start
  // filled it again.
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("Area")), Area::Type.GetIdentifier());
  // A second merge on top of the first one's result would raise this count, so 8 shows that the
  // inheritance began again from the class's own rows.
  EXPECT_EQ(Area::ms_binding.GetPropertyCount(), 8);  // seven rows and the inherited ID
  // A new object, created after the restart. Its rate comes from Area's rows, so reading 10 shows
  // that Page inherited them again.
  Page page;
  EXPECT_EQ(GetInt(page, genericproperty::FRAME_RATE), 10);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Checks the size of each name table and one pair from it. The pair for IScrollable shows that the
// text need not resemble the class name.
TEST_F(VelumObjects, NameTablesPairClassesWithTexts) {
  const struct {
    ClassNameTable table;
    // The expected number of entries in the table, not the position of the pair.
    UInt32 count;
    ObjectTypeInfo* type;
    const char* name;
  } cases[] = {
      {GetInstanceKindNames(), 13, &IScrollable::Type, "LIST"},
      {GetFontKindNames(), 2, &ExternalFont::Type, "External"},
      {GetTimingStrategyNames(), 4, &SyncTimingStrategy::Type, "Synchronized with page"},
      {GetHandlerKindNames(), 8, &TextScrollerPageHandler::Type, "TEXTSCROLLER_PAGE_HANDLER"},
  };
  for (const auto& c : cases) {
    // Asserted, so a table of the wrong size ends the test before its entries are searched.
    ASSERT_EQ(c.table.m_count, c.count);
    // Stays null when the class is not in the table. EXPECT_STREQ accepts null and then reports a
    // mismatch instead of crashing.
    const char* found = nullptr;
    // Entries match by the address of the type descriptor. The loop does not stop at a match, so
    // if a class were listed twice the later text would be compared.
    for (UInt32 i = 0; i < c.table.m_count; ++i)
      if (c.table.m_entries[i].m_type == c.type) found = c.table.m_entries[i].m_name;
    EXPECT_STREQ(found, c.name);
  }
}

}  // namespace
}  // namespace velumtest
