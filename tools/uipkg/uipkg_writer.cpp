/*
 * Turns a package description into the bytes of a UI package file and builds two ready-made
 * descriptions. Writer writes the body first, because the class list in the header is known only
 * after each record has asked for its class index, and then puts the header in front. The object
 * counts that open the body come from a separate walk by Counter, so a change to what the writer
 * emits may need the same change there. Object names are stored as computed ids, and numbers pass
 * through Out, which applies the byte order.
 */
#include "uipkg/uipkg_writer.h"

#include <cstring>
#include <map>

#include "velum/id.h"

namespace uipkg {
namespace {

// An empty name becomes id 0 without a call to Compute, so unnamed objects, such as a keyframe
// without a name, are stored as 0.
std::uint32_t Crc(const std::string& name) { return name.empty() ? 0 : velum::Id::Compute(name.c_str()); }

// The class an element of a widget class is.
std::string ElementClass(const std::string& widget) {
  // Besides its counter slot, the result decides what Writer::Element writes: anything other than
  // "Element" gets a neighbor list and an enabled flag. AreaInstance and AutonomousAreaInstance
  // fall through to "Element" and get neither.
  if (widget == "ButtonInstance" || widget == "Slider") return "Focusable";
  if (widget == "PageInstance") return "PageFocusable";
  if (widget == "CheckBoxInstance") return "Checkable";
  if (widget == "RadioButtonInstance") return "Radioable";
  return "Element";
}

// The state class of a widget class.
std::string StateClass(const std::string& widget) {
  // Sliders and all instance classes fall through to ScaleState, which stores a position and a
  // scale where the other states store a box.
  if (widget == "Image") return "ImageState";
  if (widget == "Text") return "TextState";
  if (widget == "RectShape") return "RectShapeState";
  if (widget == "Placeholder" || widget == "Window") return "RectState";
  return "ScaleState";
}

// Goes by the text of the name, which covers the six classes ending in Instance. A new widget
// class with that word in its name would be written with the instance layout.
bool IsInstance(const std::string& widget) { return widget.find("Instance") != std::string::npos; }

// Gives the slot of a class in the 65 counts at the start of the body, so these numbers are part
// of the file layout. A class without a slot gives -1, which Counter::Add ignores.
int CountIndexOf(const std::string& cls) {
  static const std::map<std::string, int> kIndex = {
      {"Area", 0},          {"Page", 1},        {"Button", 2},          {"CheckBox", 3},
      {"Cursor", 4},        {"Element", 5},     {"Focusable", 6},       {"Checkable", 7},
      {"Radioable", 8},     {"ScaleState", 11}, {"RectState", 12},      {"TextState", 13},
      {"ImageState", 15},   {"RectShapeState", 16}, {"Image", 17},      {"Text", 18},
      {"RectShape", 20},    {"Slider", 23},     {"Placeholder", 24},    {"Window", 25},
      {"AreaInstance", 26}, {"AutonomousAreaInstance", 27}, {"ButtonInstance", 28},
      {"CheckBoxInstance", 29}, {"RadioButtonInstance", 30}, {"Keyframe", 31},
      {"StringResource", 49}, {"PageInstance", 50}, {"PageFocusable", 51},
      {"ActionExecuter", 55}, {"ActionExecuterEvent", 56}, {"ActionExecuterInputable", 57},
      {"ActionExecuterFocusable", 58}, {"ActionExecuterPage", 59}, {"ActionExecuterEditbox", 60},
      {"ActionExecuterListbox", 61}, {"ActionExecuterPageInstance", 62}, {"ActionExecuterSlider", 63}};
  auto it = kIndex.find(cls);
  return it == kIndex.end() ? -1 : it->second;
}

// Tallies objects per slot. Slots 52, 53, 54 and 64 have no name in CountIndexOf and are raised
// directly: non-empty parameter lists, link parameters, single parameters and event lists.
class Counter {
 public:
  std::array<std::int32_t, 65> counts{};
  void Add(const std::string& cls) {
    const int i = CountIndexOf(cls);
    if (i >= 0) ++counts[static_cast<std::size_t>(i)];
  }
  void Link(const FullLinkDesc&) { ++counts[53]; }
  // An empty list adds nothing, although the writer still stores its zero length. The nine
  // parameters of the page Main in EveryKindPackage add 1 to slot 52, 9 to slot 54 and 4 to slot
  // 53; the fourth link is NoLink, which counts even though its path is empty.
  void Params(const std::vector<ParamDesc>& params) {
    if (params.empty()) return;
    ++counts[52];
    for (const ParamDesc& p : params) {
      ++counts[54];
      if (p.code == ParamDesc::AREA_LINK || p.code == ParamDesc::ELEMENT_LINK || p.code == ParamDesc::KEYFRAME_LINK)
        Link(p.link);
    }
  }
  void Caller(const CallerDesc& caller) {
    Params(caller.params);
    if (!caller.executer) return;
    Add(caller.executer->cls);
    // A plain ActionExecuter is stored without event lists, so they are not counted either.
    // Writer::Caller makes the same test, and the two must stay alike.
    if (caller.executer->cls != "ActionExecuter") counts[64] += static_cast<std::int32_t>(caller.executer->events.size());
    for (const ActionDesc& action : caller.executer->actions) Params(action.params);
  }
};

// Bytes in the chosen order.
class Out {
 public:
  explicit Out(bool big) : big_(big) {}
  std::vector<unsigned char> bytes;
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void I16(std::int16_t v) { Put(static_cast<std::uint16_t>(v), 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void I32(std::int32_t v) { Put(static_cast<std::uint32_t>(v), 4); }
  // Copies the bits into an integer so that Put can order them: 1.5 is 0x3FC00000 and is written
  // 3F C0 00 00 in big-endian order.
  void F32(float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    Put(w, 4);
  }
  void Raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  // The length is in bytes, and no terminating zero follows.
  void Str8(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s);
  }
  // The length counts 16-bit units, not bytes: "Go" writes 2 and then four bytes. Each unit
  // follows the chosen byte order.
  void Str16(const std::u16string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
  }
  std::size_t Size() const { return bytes.size(); }

 private:
  void Put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      // For 0x1234 in two bytes, big-endian shifts by 8 and then 0, giving 12 34; little-endian
      // shifts by 0 and then 8, giving 34 12.
      const int shift = big_ ? (n - 1 - i) * 8 : i * 8;
      bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  bool big_;
};

// Keeps references to the description and the options, so both must outlive it. Run works once per
// object: a second call would append to the finished file and shift the stored offsets again.
class Writer {
 public:
  Writer(const PackageDesc& package, const WriteOptions& options) : p_(package), o_(options), out_(options.bigEndian) {}

  std::vector<unsigned char> Run() {
    // Class indices in the order of first need: a first pass fills them.
    Out body(o_.bigEndian);
    // The helpers all write to out_, so an empty buffer is swapped in to collect the body. The
    // second swap leaves the body in `body` and gives out_ back empty for the header.
    std::swap(out_, body);
    Body();
    std::swap(out_, body);
    out_.Raw(o_.magic);
    out_.U32(o_.endianWord);
    out_.U32(o_.version);
    out_.U8(0);
    // Class indices start at 1, so the stored number is one above the number of ids that follow:
    // three classes write 4 and then three ids. It must fit in one byte, as must each index.
    out_.U8(static_cast<std::uint8_t>(classes_.size() + 1));
    for (const std::string& cls : classes_) out_.U32(Crc(cls));
    headerSize_ = out_.Size();
    // Mark ran while the body stood alone, so its positions start at 0 there. Adding the header
    // size makes them positions in the finished file, and Offsets is meaningful only after Run.
    for (std::size_t& offset : offsets_) offset += headerSize_;
    out_.bytes.insert(out_.bytes.end(), body.bytes.begin(), body.bytes.end());
    return out_.bytes;
  }
  const std::vector<std::size_t>& Offsets() const { return offsets_; }

 private:
  void Mark() { offsets_.push_back(out_.Size()); }
  // Returns the existing index or appends the class, so the order of first use fixes the
  // numbering. In EveryKindPackage the substitute's PixmapFont gets 1, then Button 2 and RectShape
  // 3.
  std::uint8_t ClassIndex(const std::string& cls) {
    for (std::size_t i = 0; i < classes_.size(); ++i)
      if (classes_[i] == cls) return static_cast<std::uint8_t>(i + 1);
    classes_.push_back(cls);
    return static_cast<std::uint8_t>(classes_.size());
  }
  void Class(const std::string& cls) { out_.U8(ClassIndex(cls)); }

  void FullLink(const FullLinkDesc& link) {
    out_.U16(static_cast<std::uint16_t>(link.path.size()));
    // An empty path is just a zero count of two bytes; its target class is neither written nor
    // added to the class list. A path of three names takes 2 + 1 + 12 = 15 bytes.
    if (link.path.empty()) return;
    Class(link.targetClass);
    for (const std::string& id : link.path) out_.U32(Crc(id));
  }
  void Params(const std::vector<ParamDesc>& params) {
    out_.U32(static_cast<std::uint32_t>(params.size()));
    for (const ParamDesc& p : params) {
      out_.U32(Crc(p.name));
      // The code goes before the value because it alone tells how many bytes follow: one for a
      // bool, four for an int or float, a varying number for a string or link.
      out_.U32(static_cast<std::uint32_t>(p.code));
      switch (p.code) {
        case ParamDesc::INT32: out_.I32(p.i); break;
        case ParamDesc::FLOAT32: out_.F32(p.f); break;
        case ParamDesc::BOOL: out_.Bool(p.b); break;
        case ParamDesc::STRING: out_.Str8(p.s); break;
        case ParamDesc::AREA_LINK:
        case ParamDesc::ELEMENT_LINK:
        case ParamDesc::KEYFRAME_LINK: FullLink(p.link); break;
        case ParamDesc::STRING_RESOURCE:
          out_.U32(Crc(p.table));
          out_.U32(Crc(p.string));
          break;
        default: break;  // 20 and the unsupported codes of the negative files: no value
      }
    }
  }
  void Caller(const CallerDesc& c) {
    out_.U32(Crc(c.name));
    Params(c.params);
    out_.Bool(c.executer.has_value());
    if (!c.executer) return;
    const ExecuterDesc& e = *c.executer;
    Class(e.cls);
    out_.U32(static_cast<std::uint32_t>(e.actions.size()));
    for (const ActionDesc& a : e.actions) {
      out_.U32(Crc(a.kind));
      out_.U32(Crc(a.name));
      Params(a.params);
    }
    if (e.cls == "ActionExecuter") return;
    out_.U32(static_cast<std::uint32_t>(e.events.size()));
    // The position in the outer list is the event number, so empty lists are written too; leaving
    // one out would move the later events down. In the page Main, event 1 lists action 1 (Stop)
    // and then action 0 (PushPage).
    for (const auto& list : e.events) {
      out_.U32(static_cast<std::uint32_t>(list.size()));
      for (std::uint32_t index : list) out_.U32(index);
    }
  }
  // An empty name takes a single zero byte. Otherwise the name is stored as an id but the package
  // as text, unlike AreaLink, which stores the package as an id.
  void Ref(const RefDesc& r) {
    out_.Bool(!r.name.empty());
    if (r.name.empty()) return;
    out_.U32(Crc(r.name));
    out_.Str8(r.package);
  }
  // The layout depends on `cls`, but the class itself is not written, so a reader has to derive it
  // from the widget class. The fields up to the origin are common to all states.
  void State(const std::string& cls, const StateDesc& s) {
    out_.U32(s.mask);
    out_.U32(s.color);
    out_.F32(s.rotation);
    out_.I16(s.originX);
    out_.I16(s.originY);
    if (cls == "ScaleState") {
      out_.I16(s.posX);
      out_.I16(s.posY);
      out_.F32(s.scaleX);
      out_.F32(s.scaleY);
      return;
    }
    // The box is stored left, right, top, bottom. A RectState ends after it; the other classes add
    // their own fields below.
    out_.I16(s.left);
    out_.I16(s.right);
    out_.I16(s.top);
    out_.I16(s.bottom);
    if (cls == "TextState") {
      out_.F32(s.relativeOffsetY);
      out_.I16(s.absoluteOffsetY);
      out_.U32(s.shadowColor);
      out_.U16(s.fontSize);
      out_.U8(static_cast<std::uint8_t>(s.shadowX));
      out_.U8(static_cast<std::uint8_t>(s.shadowY));
      out_.I16(s.leading);
      out_.I16(s.tracking);
    } else if (cls == "ImageState") {
      out_.U32(s.shadowColor);
      out_.U8(static_cast<std::uint8_t>(s.shadowX));
      out_.U8(static_cast<std::uint8_t>(s.shadowY));
      // Entries 2 and 3 go before 0 and 1 here, while Body writes a material's region in array
      // order.
      out_.F32(s.region[2]);
      out_.F32(s.region[3]);
      out_.F32(s.region[0]);
      out_.F32(s.region[1]);
      out_.Bool(s.flipX);
      out_.Bool(s.flipY);
      out_.Bool(s.actualSize);
      for (std::uint32_t c : s.colors) out_.U32(c);
    } else if (cls == "RectShapeState") {
      out_.U8(s.outlineWeight);
      out_.U32(s.outlineColor);
      for (std::uint32_t c : s.colors) out_.U32(c);
      out_.U32(s.shadowColor);
      out_.U8(static_cast<std::uint8_t>(s.shadowX));
      out_.U8(static_cast<std::uint8_t>(s.shadowY));
    }
  }
  void AreaLink(const AreaLinkDesc& l) {
    Class(l.timing);
    out_.U32(Crc(l.area));
    // The flag separates a link without a package from one with an empty package name: the first
    // writes only 0, the second writes 1 and then id 0.
    out_.Bool(l.package.has_value());
    if (l.package) out_.U32(Crc(*l.package));
    out_.Bool(l.duplicate);
  }
  void Label(const WidgetDesc& w) {
    // The flag selects one form: two ids for a string table entry, or the text itself. With
    // fromTable set, any inline text in the description is left out.
    out_.Bool(w.fromTable);
    if (w.fromTable) {
      out_.U32(Crc(w.table));
      out_.U32(Crc(w.string));
    } else {
      out_.Str16(w.text);
    }
  }
  void Section(const SectionDesc& s, bool stretchable) {
    Ref(s.material);
    out_.I32(s.blending);
    out_.Bool(s.alphaFirst);
    out_.Bool(s.flipX);
    out_.Bool(s.flipY);
    out_.Bool(s.rotate);
    if (stretchable) out_.I32(s.stretch);
  }
  void Widget(const WidgetDesc& w) {
    // Marked for each widget, even a Placeholder, which matches no branch below and writes
    // nothing. Its offset then equals that of the next record.
    Mark();
    if (w.cls == "Text") {
      Label(w);
      out_.I32(w.alignX);
      out_.I32(w.alignY);
      out_.Bool(w.wrap);
      out_.Bool(w.clip);
      out_.Bool(w.ellipsis);
      out_.Bool(w.fit);
      // The optional word costs one flag byte when absent and five bytes when present.
      out_.Bool(w.extraWord.has_value());
      if (w.extraWord) out_.U32(*w.extraWord);
      Ref(w.fontFamily);
      out_.Bool(w.bold);
      out_.Bool(w.underline);
      out_.Bool(w.italic);
      out_.I32(w.blending);
      out_.Bool(w.alphaFirst);
    } else if (w.cls == "Image") {
      Ref(w.material);
      out_.I32(w.blending);
      out_.Bool(w.alphaFirst);
      out_.I32(w.addressU);
      out_.I32(w.addressV);
    } else if (w.cls == "RectShape") {
      out_.Bool(w.outline);
      out_.Bool(w.filled);
      out_.I32(w.blending);
    } else if (w.cls == "Window") {
      out_.Bool(w.singleCorner);
      out_.Bool(w.singleEdge);
      // Sections 0 and 5 to 8 carry a stretch value, sections 1 to 4 do not. A stretch set on one
      // of those four is dropped.
      for (int i = 0; i < 9; ++i) Section(w.sections[i], i == 0 || i >= 5);
    } else if (w.cls == "Slider") {
      out_.I32(w.minimum);
      out_.I32(w.maximum);
      out_.I32(w.margin);
      out_.I32(w.orientation);
      out_.I32(w.order);
      out_.Bool(w.snapping);
      // The place in the array tells which part it is, so a missing part still writes its zero
      // flag. A slider with only part 2 writes 0, 0, 1 with the link, and 0.
      for (const auto& part : w.parts) {
        out_.Bool(part.has_value());
        if (part) AreaLink(*part);
      }
    } else if (IsInstance(w.cls)) {
      Label(w);
      Ref(w.material);
      out_.Bool(w.link.has_value());
      if (w.link) AreaLink(*w.link);
      out_.U32(w.instanceFrame);
      if (w.cls == "PageInstance") {
        out_.U32(static_cast<std::uint32_t>(w.focusBindings.size()));
        for (const auto& b : w.focusBindings) {
          out_.U8(b.controller);
          out_.U8(b.slot);
          out_.U32(Crc(b.element));
        }
      }
    }
  }
  // Only the widget class is written. The class of the element and that of its states follow from
  // it through ElementClass and StateClass, so those mappings must agree with the reader.
  void Element(const ElementDesc& e) {
    Mark();
    Class(e.widget.cls);
    Caller(e.caller);
    out_.Bool(e.hidden);
    out_.Bool(e.clone);
    out_.I32(e.maskMode);
    out_.I32(static_cast<std::int32_t>(e.keyframes.size()));
    for (const KeyframeDesc& k : e.keyframes) {
      Mark();
      Caller(k.caller);
      out_.I32(k.frame);
      out_.I32(k.interpolation);
      State(StateClass(e.widget.cls), k.state);
    }
    // The widget's own data comes after all the keyframes, and the focus data after the widget.
    // Moving either would shift everything behind it.
    Widget(e.widget);
    if (ElementClass(e.widget.cls) != "Element") {
      out_.U32(static_cast<std::uint32_t>(e.neighbors.size()));
      for (const NeighborDesc& n : e.neighbors) {
        out_.U8(n.controller);
        out_.U8(n.direction);
        out_.U32(Crc(n.element));
      }
      out_.Bool(e.enabled);
    }
  }
  void Area(const AreaDesc& a) {
    Mark();
    Class(a.cls);
    Caller(a.caller);
    out_.I32(a.frameRate);
    out_.I32(a.currentFrame);
    // The elements are written in full before the area's box, and the fields particular to a Page,
    // Button, CheckBox or Cursor come last. A plain Area ends with the box.
    out_.I32(static_cast<std::int32_t>(a.elements.size()));
    for (const ElementDesc& e : a.elements) Element(e);
    for (std::int16_t v : a.box) out_.I16(v);
    if (a.cls == "Page") {
      out_.U32(static_cast<std::uint32_t>(a.defaults.size()));
      for (const auto& [controller, element] : a.defaults) {
        out_.U8(controller);
        out_.U32(Crc(element));
      }
      out_.Bool(a.singleSelection);
    } else if (a.cls == "Button" || a.cls == "CheckBox") {
      const std::size_t n = a.cls == "Button" ? 6 : 12;
      // Writes exactly 6 or 12 frames. Missing ones are filled with ten times their position and
      // surplus ones are dropped: a Button with frames 0 and 5 is written as 0, 5, 20, 30, 40, 50.
      for (std::size_t i = 0; i < n; ++i) out_.I32(i < a.frames.size() ? a.frames[i] : static_cast<std::int32_t>(i * 10));
    } else if (a.cls == "Cursor") {
      // Stored negated: hot spot (3, 4) is written (-3, -4).
      out_.I16(static_cast<std::int16_t>(-a.hotSpotX));
      out_.I16(static_cast<std::int16_t>(-a.hotSpotY));
    }
  }
  void Body() {
    // Counts given in the options replace the computed ones unchecked, so a file can be written
    // whose counts differ from its contents.
    const std::array<std::int32_t, 65> counts = o_.counts ? *o_.counts : CountObjects(p_);
    for (std::int32_t c : counts) out_.I32(c);
    Mark();
    out_.U32(Crc(p_.caller.name));
    Params(p_.caller.params);
    out_.I16(p_.width);
    out_.I16(p_.height);
    out_.I16(p_.originX);
    out_.I16(p_.originY);
    std::uint32_t textures = 0;
    // Counts only materials with a texture file. EveryKindPackage writes 2 materials and 1
    // texture, since Plain has none.
    for (const MaterialDesc& m : p_.materials) textures += m.texture.empty() ? 0 : 1;
    out_.U32(static_cast<std::uint32_t>(p_.materials.size()));
    out_.U32(textures);
    for (const MaterialDesc& m : p_.materials) {
      Mark();
      out_.U32(Crc(m.name));
      out_.Str8(m.texture);
      for (float f : m.region) out_.F32(f);
    }
    Mark();
    out_.U32(static_cast<std::uint32_t>(p_.substitutes.size()));
    for (const FontDesc& f : p_.substitutes) {
      Class(f.cls);
      out_.Str8(f.name);
      out_.Str8(f.other);
    }
    out_.U32(static_cast<std::uint32_t>(p_.externalFonts.size()));
    for (const FontDesc& f : p_.externalFonts) {
      Class(f.cls);
      out_.Str8(f.name);
      out_.Str8(f.other);
    }
    out_.U32(static_cast<std::uint32_t>(p_.fontFamilies.size()));
    for (const FontFamilyDesc& f : p_.fontFamilies) {
      Mark();
      out_.U32(Crc(f.name));
      out_.Str8(f.font);
      // Without a font name the package is not written at all, so the family named Empty takes
      // just its id and a zero length.
      if (!f.font.empty()) out_.Str8(f.package);
    }
    out_.U32(static_cast<std::uint32_t>(p_.areas.size()));
    for (const AreaDesc& a : p_.areas) Area(a);
    Mark();
    out_.Bool(p_.stringTable.has_value());
    if (p_.stringTable) {
      out_.U32(Crc(*p_.stringTable));
      out_.I32(static_cast<std::int32_t>(p_.strings.size()));
      for (const auto& [name, text] : p_.strings) {
        Mark();
        out_.U32(Crc(name));
        out_.Str16(text);
      }
    }
    Mark();
    out_.Bool(p_.genericTable.has_value());
    if (p_.genericTable) {
      out_.U32(Crc(*p_.genericTable));
      out_.I32(static_cast<std::int32_t>(p_.genericObjects.size()));
      for (const auto& [name, link] : p_.genericObjects) {
        Mark();
        out_.U32(Crc(name));
        FullLink(link);
      }
    }
    Mark();
    // Stored as text rather than as an id, and written even when empty, as a zero length.
    out_.Str8(p_.defaultMaterial);
  }

  const PackageDesc& p_;
  const WriteOptions& o_;
  Out out_;
  std::vector<std::string> classes_;
  std::vector<std::size_t> offsets_;
  std::size_t headerSize_ = 0;
};

// The caller still has to fill the field that matches `code`; the writer looks at no other value
// field.
ParamDesc Param(const std::string& name, int code) {
  ParamDesc param;
  param.name = name;
  param.code = code;
  return param;
}

}  // namespace

// Walks the description without writing it. An Image element with two keyframes adds 1 to Element,
// 1 to Image, 2 to Keyframe and 3 to ImageState: one state per keyframe and one for the widget
// itself.
std::array<std::int32_t, 65> CountObjects(const PackageDesc& package) {
  Counter c;
  c.Params(package.caller.params);
  for (const AreaDesc& a : package.areas) {
    c.Add(a.cls);
    c.Caller(a.caller);
    for (const ElementDesc& e : a.elements) {
      c.Add(ElementClass(e.widget.cls));
      c.Caller(e.caller);
      c.Add(e.widget.cls);
      c.Add(StateClass(e.widget.cls));  // the widget's current state
      for (const KeyframeDesc& k : e.keyframes) {
        c.Add("Keyframe");
        c.Caller(k.caller);
        c.Add(StateClass(e.widget.cls));
      }
    }
  }
  c.counts[49] += static_cast<std::int32_t>(package.strings.size());
  return c.counts;
}

std::vector<unsigned char> Write(const PackageDesc& package, const WriteOptions& options) {
  Writer writer(package, options);
  return writer.Run();
}

// Does a full write and keeps only the positions, in the order the records were begun. They fit
// the bytes from Write only for the same package and options, because the length of the magic and
// the number of classes set the header size.
std::vector<std::size_t> RecordOffsets(const PackageDesc& package, const WriteOptions& options) {
  Writer writer(package, options);
  writer.Run();
  return writer.Offsets();
}

// Many optional parts appear both ways, such as a material with and without a texture or a link
// with and without a package, so that both branches of the writer run. Links refer to areas and
// elements by plain text that nothing here checks, so a renamed object must be renamed in each
// link too.
PackageDesc EveryKindPackage() {
  PackageDesc p;
  p.caller.name = "Everything";
  ParamDesc title = Param("Title", ParamDesc::STRING);
  title.s = "menu";
  p.caller.params.push_back(title);
  p.materials.push_back({"Mat", "tex.tga", {0.25f, 0.5f, 0.5f, 0.25f}});
  p.materials.push_back({"Plain", "", {0, 0, 1, 1}});
  p.substitutes.push_back({"PixmapFont", "Sans", "Serif"});
  p.fontFamilies.push_back({"Body", "Serif", ""});
  p.fontFamilies.push_back({"Empty", "", ""});

  AreaDesc button;
  button.cls = "Button";
  button.caller.name = "Btn";
  button.frameRate = 20;
  button.frames = {0, 5, 10, 15, 20, 25};
  ElementDesc face;
  face.caller.name = "Face";
  face.widget.cls = "RectShape";
  face.widget.outline = true;
  // A new ElementDesc already has one keyframe, which is why keyframes[0] can be filled without a
  // push.
  face.keyframes[0].state.outlineWeight = 2;
  button.elements.push_back(face);
  p.areas.push_back(button);

  AreaDesc check;
  check.cls = "CheckBox";
  check.caller.name = "Check";
  for (int i = 0; i < 12; ++i) check.frames.push_back(i * 5);
  p.areas.push_back(check);

  AreaDesc cursor;
  cursor.cls = "Cursor";
  cursor.caller.name = "Pointer";
  cursor.hotSpotX = 3;
  cursor.hotSpotY = 4;
  p.areas.push_back(cursor);

  AreaDesc inner;
  inner.cls = "Page";
  inner.caller.name = "Inner";
  ElementDesc innerButton;
  innerButton.caller.name = "InnerButton";
  innerButton.widget.cls = "ButtonInstance";
  innerButton.widget.link = AreaLinkDesc{"TickTimingStrategy", "Btn", std::nullopt, false};
  inner.elements.push_back(innerButton);
  p.areas.push_back(inner);

  AreaDesc plain;
  plain.caller.name = "Plain";
  // `stop` is used again by the executers of Main, K1 and Go below, so a change here reaches all
  // four.
  ActionDesc stop{"Stop", "Halt", {}};
  plain.caller.executer = ExecuterDesc{"ActionExecuter", {stop}, {}};
  p.areas.push_back(plain);

  AreaDesc page;
  page.cls = "Page";
  page.caller.name = "Main";
  ParamDesc count = Param("Count", ParamDesc::INT32);
  count.i = -7;
  ParamDesc scale = Param("Scale", ParamDesc::FLOAT32);
  scale.f = 1.5f;
  ParamDesc flag = Param("Flag", ParamDesc::BOOL);
  flag.b = true;
  ParamDesc target = Param("Target", ParamDesc::AREA_LINK);
  target.link = {"Area", {"Everything", "Plain"}};
  ParamDesc item = Param("Item", ParamDesc::ELEMENT_LINK);
  item.link = {"Element", {"Everything", "Main", "Pic"}};
  ParamDesc key = Param("Key", ParamDesc::KEYFRAME_LINK);
  key.link = {"Keyframe", {"Everything", "Main", "Pic", "K1"}};
  ParamDesc res = Param("Res", ParamDesc::STRING_RESOURCE);
  res.table = "Strings";
  res.string = "Hello";
  // Ptr is written with its name and code but no value, and NoLink below it as a link with a zero
  // path length.
  ParamDesc ptr = Param("Ptr", ParamDesc::POINTER);
  ParamDesc none = Param("NoLink", ParamDesc::AREA_LINK);
  page.caller.params = {count, scale, flag, target, item, key, res, ptr, none};
  ActionDesc push{"PushPage", "Open", {}};
  page.caller.executer = ExecuterDesc{"ActionExecuterPage", {push, stop}, {{}, {1, 0}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {0}}};
  page.defaults = {{255, "Go"}, {1, "Go"}};
  page.singleSelection = true;

  ElementDesc pic;
  pic.caller.name = "Pic";
  pic.widget.cls = "Image";
  pic.widget.material = {"Mat", ""};
  pic.widget.addressU = 2;
  pic.widget.addressV = 1;
  pic.maskMode = 1;
  pic.keyframes[0].state.left = 10;
  pic.keyframes[0].state.right = 110;
  pic.keyframes[0].state.flipY = true;
  KeyframeDesc k1;
  k1.caller.name = "K1";
  k1.frame = 10;
  k1.interpolation = 6;
  k1.caller.executer = ExecuterDesc{"ActionExecuter", {stop}, {}};
  pic.keyframes.push_back(k1);
  page.elements.push_back(pic);

  ElementDesc label;
  label.caller.name = "Label";
  label.widget.cls = "Text";
  label.widget.fromTable = true;
  label.widget.table = "Strings";
  label.widget.string = "Hello";
  label.widget.fontFamily = {"Body", ""};
  label.widget.alignX = 1;
  label.widget.wrap = true;
  label.widget.bold = true;
  label.widget.extraWord = 99;
  label.keyframes[0].state.fontSize = 12;
  page.elements.push_back(label);

  ElementDesc inline_text;
  inline_text.caller.name = "Caption";
  inline_text.widget.cls = "Text";
  inline_text.widget.text = u"Caption";
  page.elements.push_back(inline_text);

  ElementDesc go;
  go.caller.name = "Go";
  go.widget.cls = "ButtonInstance";
  go.widget.text = u"Go";
  go.widget.link = AreaLinkDesc{"NoTimingStrategy", "Btn", std::string("Everything"), false};
  go.neighbors = {{255, 1, "Box"}};
  go.caller.executer = ExecuterDesc{"ActionExecuterFocusable", {stop}, {{0}}};
  page.elements.push_back(go);

  ElementDesc box;
  box.caller.name = "Box";
  box.widget.cls = "CheckBoxInstance";
  box.widget.fromTable = true;
  box.widget.table = "Strings";
  box.widget.string = "Hello";
  box.widget.link = AreaLinkDesc{"EventTriggeredTimingStrategy", "Check", std::nullopt, false};
  box.neighbors = {{255, 0, "Go"}};
  page.elements.push_back(box);

  ElementDesc radio;
  radio.caller.name = "Radio";
  radio.widget.cls = "RadioButtonInstance";
  page.elements.push_back(radio);

  ElementDesc shown;
  shown.caller.name = "Shown";
  shown.widget.cls = "PageInstance";
  shown.widget.link = AreaLinkDesc{"SyncTimingStrategy", "Inner", std::nullopt, false};
  shown.widget.focusBindings = {{255, 1, "InnerButton"}};
  page.elements.push_back(shown);

  ElementDesc plainInstance;
  plainInstance.caller.name = "Plainly";
  plainInstance.widget.cls = "AreaInstance";
  plainInstance.widget.material = {"Plain", ""};
  plainInstance.widget.instanceFrame = 2;
  page.elements.push_back(plainInstance);

  ElementDesc autonomous;
  autonomous.caller.name = "Auto";
  autonomous.widget.cls = "AutonomousAreaInstance";
  page.elements.push_back(autonomous);

  ElementDesc slider;
  slider.caller.name = "Volume";
  slider.widget.cls = "Slider";
  slider.widget.minimum = -10;
  slider.widget.maximum = 10;
  slider.widget.snapping = true;
  // Parts 0 and 1 stay empty, so the slider has both absent and present parts. Part 3 is the one
  // link here with `duplicate` set.
  slider.widget.parts[2] = AreaLinkDesc{"NoTimingStrategy", "Btn", std::nullopt, false};
  slider.widget.parts[3] = AreaLinkDesc{"NoTimingStrategy", "Plain", std::nullopt, true};
  page.elements.push_back(slider);

  ElementDesc window;
  window.caller.name = "Frame";
  window.widget.cls = "Window";
  window.widget.singleCorner = true;
  window.widget.sections[1].material = {"Mat", ""};
  window.widget.sections[5].stretch = 1;
  page.elements.push_back(window);

  ElementDesc placeholder;
  placeholder.caller.name = "Spot";
  placeholder.widget.cls = "Placeholder";
  placeholder.hidden = true;
  page.elements.push_back(placeholder);
  p.areas.push_back(page);

  p.stringTable = "Strings";
  // Bye has an empty text, stored as length 0, and the generic object Nothing below has an empty
  // link.
  p.strings = {{"Hello", u"Hello"}, {"Bye", u""}};
  p.genericTable = "Objects";
  p.genericObjects = {{"TheMain", {"Area", {"Everything", "Main"}}}, {"Nothing", {}}};
  p.defaultMaterial = "Mat";
  return p;
}

// Makes pages of up to 100 elements: 250 gives Page0 and Page1 with 100 each and Page2 with 50.
// Zero or a negative number gives no pages. Element names restart at E0 on each page, so they are
// unique only within their page.
PackageDesc LargePackage(int elements) {
  PackageDesc p;
  p.caller.name = "Large";
  p.materials.push_back({"Mat", "", {0, 0, 1, 1}});
  const int perArea = 100;
  for (int a = 0; a * perArea < elements; ++a) {
    AreaDesc area;
    area.cls = "Page";
    area.caller.name = "Page" + std::to_string(a);
    for (int e = 0; e < perArea && a * perArea + e < elements; ++e) {
      ElementDesc element;
      element.caller.name = "E" + std::to_string(e);
      // Even positions become images and odd ones texts. Material and text are set on both, but
      // the writer stores only what the class uses: the material for an Image, the text for a
      // Text.
      element.widget.cls = e % 2 == 0 ? "Image" : "Text";
      element.widget.material = {"Mat", ""};
      element.widget.text = u"Label text";
      KeyframeDesc second;
      second.frame = 10;
      second.interpolation = 1;
      // Added behind the keyframe each element starts with, so every element has two.
      element.keyframes.push_back(second);
      area.elements.push_back(element);
    }
    p.areas.push_back(area);
  }
  return p;
}

}  // namespace uipkg
