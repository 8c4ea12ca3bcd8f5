// The writer of UI package files: a package described as plain values
// (areas, elements, keyframes, states, widgets, executers, materials,
// fonts, string and generic-object tables) written in either byte order.
// Class indices are given in the order the classes are first needed; the
// object-count table is computed from the described objects, the widgets'
// current states included. The reader's tests and fuzz seeds come from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uipkg {

// A full link: the target's class and the ids on its path (as names).
struct FullLinkDesc {
  std::string targetClass = "Area";
  std::vector<std::string> path;  // empty: an empty link
};

// A named parameter of user data.
struct ParamDesc {
  enum Kind { INT32 = 2, FLOAT32 = 7, BOOL = 12, STRING = 16, AREA_LINK = 17, ELEMENT_LINK = 18,
              STRING_RESOURCE = 19, POINTER = 20, KEYFRAME_LINK = 21 };
  std::string name;
  int code = INT32;
  std::int32_t i = 0;
  float f = 0;
  bool b = false;
  std::string s;
  FullLinkDesc link;
  std::string table, string;  // a string resource's table and string names
};

struct ActionDesc {
  std::string kind = "Stop";
  std::string name;
  std::vector<ParamDesc> params;
};

struct ExecuterDesc {
  std::string cls = "ActionExecuter";
  std::vector<ActionDesc> actions;
  // Event kinds: the action indices of events 0, 1, ... (at least one event).
  std::vector<std::vector<std::uint32_t>> events{{}};
};

struct CallerDesc {
  std::string name;
  std::vector<ParamDesc> params;
  std::optional<ExecuterDesc> executer;
};

// Every state value; a state record writes the levels its class has.
struct StateDesc {
  std::uint32_t mask = 0;
  std::uint32_t color = 0xFFFFFFFFu;
  float rotation = 0;
  std::int16_t originX = 0, originY = 0;
  std::int16_t posX = 0, posY = 0;
  float scaleX = 1, scaleY = 1;
  std::int16_t left = 0, right = 20, top = 0, bottom = 20;
  float relativeOffsetY = 0;
  std::int16_t absoluteOffsetY = 0;
  std::uint32_t shadowColor = 0;
  std::uint16_t fontSize = 10;
  std::int8_t shadowX = 0, shadowY = 0;
  std::int16_t leading = 10, tracking = 0;
  float region[4] = {0, 0, 1, 1};  // u, v, width, height
  bool flipX = false, flipY = false, actualSize = false;
  std::uint32_t colors[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::uint8_t outlineWeight = 1;
  std::uint32_t outlineColor = 0xFF000000u;
};

struct KeyframeDesc {
  CallerDesc caller;
  std::int32_t frame = 0;
  std::int32_t interpolation = 0;
  StateDesc state;
};

// A material, font-family reference: absent when the name is empty.
struct RefDesc {
  std::string name;
  std::string package;  // another package's file; empty: this package
};

struct AreaLinkDesc {
  std::string timing = "NoTimingStrategy";
  std::string area;
  std::optional<std::string> package;  // the second id
  bool duplicate = false;
};

struct SectionDesc {
  RefDesc material;
  std::int32_t blending = 0;
  bool alphaFirst = false, flipX = false, flipY = false, rotate = false;
  std::int32_t stretch = 0;
};

struct WidgetDesc {
  std::string cls = "Image";
  // Texts and area instances.
  bool fromTable = false;
  std::string table, string;  // the string resource when fromTable
  std::u16string text;
  std::int32_t alignX = 0, alignY = 0;
  bool wrap = false, clip = false, ellipsis = false, fit = false;
  std::optional<std::uint32_t> extraWord;
  RefDesc fontFamily;
  bool bold = false, underline = false, italic = false;
  // Images, texts, shapes.
  RefDesc material;
  std::int32_t blending = 0;
  bool alphaFirst = false;
  std::int32_t addressU = 0, addressV = 0;
  bool outline = false, filled = true;
  // Windows.
  bool singleCorner = false, singleEdge = false;
  SectionDesc sections[9];
  // Sliders.
  std::int32_t minimum = 0, maximum = 100, margin = 0, orientation = 0, order = 0;
  bool snapping = false;
  std::optional<AreaLinkDesc> parts[4];
  // Area instances.
  std::optional<AreaLinkDesc> link;
  std::uint32_t instanceFrame = 0;
  struct FocusBinding {
    std::uint8_t controller = 255;
    std::uint8_t slot = 0;
    std::string element;
  };
  std::vector<FocusBinding> focusBindings;  // page instances
};

struct NeighborDesc {
  std::uint8_t controller = 255;
  std::uint8_t direction = 0;
  std::string element;
};

struct ElementDesc {
  CallerDesc caller;
  bool hidden = false;
  bool clone = false;
  std::int32_t maskMode = 0;
  std::vector<KeyframeDesc> keyframes{KeyframeDesc{}};
  WidgetDesc widget;
  std::vector<NeighborDesc> neighbors;  // focusable elements
  bool enabled = true;
};

struct AreaDesc {
  std::string cls = "Area";  // Area, Page, Button, CheckBox, Cursor
  CallerDesc caller;
  std::int32_t frameRate = 10;
  std::int32_t currentFrame = 0;
  std::vector<ElementDesc> elements;
  std::int16_t box[4] = {0, 100, 0, 100};  // left, right, top, bottom
  std::vector<std::pair<std::uint8_t, std::string>> defaults;  // page: controller, element
  bool singleSelection = false;
  std::vector<std::int32_t> frames;  // button 6, check box 12
  std::int16_t hotSpotX = 0, hotSpotY = 0;  // cursor: the hot spot, stored negated
};

struct MaterialDesc {
  std::string name;
  std::string texture;
  float region[4] = {0, 0, 1, 1};
};

struct FontDesc {
  std::string cls = "PixmapFont";
  std::string name;
  std::string other;  // substitutes: the name substituted; external fonts: the file
};

struct FontFamilyDesc {
  std::string name;
  std::string font;  // empty: none
  std::string package;
};

struct PackageDesc {
  CallerDesc caller;  // the package's id and parameters (no executer)
  std::int16_t width = 640, height = 480, originX = 0, originY = 0;
  std::vector<MaterialDesc> materials;
  std::vector<FontDesc> substitutes;
  std::vector<FontDesc> externalFonts;
  std::vector<FontFamilyDesc> fontFamilies;
  std::vector<AreaDesc> areas;
  std::optional<std::string> stringTable;
  std::vector<std::pair<std::string, std::u16string>> strings;
  std::optional<std::string> genericTable;
  std::vector<std::pair<std::string, FullLinkDesc>> genericObjects;
  std::string defaultMaterial;
};

// The 65 pool counts the objects need (see the count table of the format).
std::array<std::int32_t, 65> CountObjects(const PackageDesc& package);

struct WriteOptions {
  bool bigEndian = false;
  // Replaces the computed counts.
  std::optional<std::array<std::int32_t, 65>> counts;
  // Header faults for the negative files.
  std::string magic = "VELUM";
  std::uint32_t version = 2010200;
  std::uint32_t endianWord = 0xAB000000u;
};

// The whole file.
std::vector<unsigned char> Write(const PackageDesc& package, const WriteOptions& options = {});

// The offsets at which each record of the body starts (areas, elements,
// keyframes, widgets, tables) in a written file: cut points for tests.
std::vector<std::size_t> RecordOffsets(const PackageDesc& package, const WriteOptions& options = {});

// A package of every record kind (every area, widget, state and executer
// class, parameters of every code, fonts, tables, links).
PackageDesc EveryKindPackage();

// A package of about n elements (for benchmarks).
PackageDesc LargePackage(int elements);

// The text description of `uipkg build` (see uipkg --help); false with a
// message naming the line on a fault.
bool ParseDescription(const std::string& text, PackageDesc& package, std::string& error);

}  // namespace uipkg
