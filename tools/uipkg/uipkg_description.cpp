// The text description of `uipkg build`: one object or value a line (see
// kDescriptionHelp in uipkg_main.cpp for the words).
#include <sstream>

#include "uipkg/uipkg_writer.h"

namespace uipkg {
namespace {

// Splits a line into words; "..." is one word without its quotes; '#' starts a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#') {
      // A '#' counts as a comment only where a word would start; inside a word, as in a#b, it is
      // an ordinary character.
      break;
    } else if (line[i] == '"') {
      // Without a closing quote the word runs to the end of the line. An empty pair of quotes
      // still gives a word, an empty one, so a later value keeps its position.
      const std::size_t end = line.find('"', i + 1);
      words.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// Makes one UTF-16 unit from each byte without decoding UTF-8, so it suits ASCII text.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Fills a PackageDesc line by line and remembers where it is between lines. The area, element and
// caller pointers name the object that following lines apply to; a new area, element or keyframe
// moves them on. Helpers that read values record the first fault in error_ and return a neutral
// value, so a branch can run to its end before the fault is looked at.
class Parser {
 public:
  // Until an area begins, param and executer lines belong to the package.
  explicit Parser(PackageDesc& p) : p_(p) { caller_ = &p_.caller; }

  // False with the fault in error_.
  bool Line(const std::vector<std::string>& w) {
    // Arg, Int and Float read through this pointer, which is good only while the caller's word
    // list lives, that is, for this call.
    words_ = &w;
    const std::string& k = w[0];
    if (k == "package") {
      p_.caller.name = Arg(1);
      // Options take their values by advancing i, and the comma operator fixes the order: for
      // "size 640 480" the width reads 640, the height 480, and the loop goes on after them.
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "size") p_.width = Int16(++i), p_.height = Int16(++i);
        else if (w[i] == "origin") p_.originX = Int16(++i), p_.originY = Int16(++i);
        else return Bad("unknown package word " + w[i]);
      }
      caller_ = &p_.caller;
      executerOwner_ = nullptr;
    } else if (k == "material") {
      MaterialDesc m;
      m.name = Arg(1);
      std::size_t i = 2;
      // The texture is optional. A third word other than "region" is taken as its name; with
      // "region" there, the texture stays unset.
      if (i < w.size() && w[i] != "region") m.texture = w[i++];
      if (i < w.size() && w[i] == "region")
        for (int r = 0; r < 4; ++r) m.region[r] = Float(++i);
      p_.materials.push_back(m);
    } else if (k == "family") {
      p_.fontFamilies.push_back({Arg(1), w.size() > 2 ? w[2] : "", ""});
    } else if (k == "substitute") {
      p_.substitutes.push_back({"PixmapFont", Arg(1), Arg(2)});
    } else if (k == "area") {
      AreaDesc a;
      a.cls = Arg(1);
      a.caller.name = Arg(2);
      // "frames" takes every word left on the line, so it has to be the last option; the others
      // take a fixed number of values.
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "rate") a.frameRate = Int(++i);
        else if (w[i] == "frame") a.currentFrame = Int(++i);
        else if (w[i] == "box") for (int b = 0; b < 4; ++b) a.box[b] = Int16(++i);
        else if (w[i] == "hotspot") a.hotSpotX = Int16(++i), a.hotSpotY = Int16(++i);
        else if (w[i] == "single") a.singleSelection = true;
        else if (w[i] == "frames") while (i + 1 < w.size()) a.frames.push_back(Int(++i));
        else return Bad("unknown area word " + w[i]);
      }
      p_.areas.push_back(a);
      // The pointer is taken after push_back, because growing the vector can move the areas. The
      // element is cleared so that element lines cannot reach into the previous area.
      area_ = &p_.areas.back();
      element_ = nullptr;
      caller_ = &area_->caller;
      executerOwner_ = nullptr;
    } else if (k == "default") {
      if (!NeedArea()) return false;
      area_->defaults.push_back({static_cast<std::uint8_t>(Int(1)), Arg(2)});
    } else if (k == "element") {
      if (!NeedArea()) return false;
      ElementDesc e;
      e.widget.cls = Arg(1);
      e.caller.name = Arg(2);
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "hidden") e.hidden = true;
        else if (w[i] == "clone") e.clone = true;
        else if (w[i] == "disabled") e.enabled = false;
        else if (w[i] == "mask") e.maskMode = Int(++i);
        else return Bad("unknown element word " + w[i]);
      }
      area_->elements.push_back(e);
      // Taken from the vector's own copy, not the local e, so that later lines change the stored
      // element.
      element_ = &area_->elements.back();
      firstKeyframe_ = true;
      caller_ = &element_->caller;
      executerOwner_ = nullptr;
    } else if (k == "neighbor") {
      if (!NeedElement()) return false;
      element_->neighbors.push_back({static_cast<std::uint8_t>(Int(1)), static_cast<std::uint8_t>(Int(2)), Arg(3)});
    } else if (k == "keyframe") {
      if (!NeedElement()) return false;
      // The first keyframe line of an element fills the last entry its keyframe list already
      // holds; each later line appends a new one. The flag is set again by every element line.
      if (!firstKeyframe_) element_->keyframes.push_back(KeyframeDesc{});
      firstKeyframe_ = false;
      KeyframeDesc& kf = element_->keyframes.back();
      kf.caller.name = Arg(1);
      kf.frame = Int(2);
      StateDesc& s = kf.state;
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "interp") kf.interpolation = Int(++i);
        else if (w[i] == "rect") s.left = Int16(++i), s.right = Int16(++i), s.top = Int16(++i), s.bottom = Int16(++i);
        else if (w[i] == "pos") s.posX = Int16(++i), s.posY = Int16(++i);
        else if (w[i] == "scale") s.scaleX = Float(++i), s.scaleY = Float(++i);
        else if (w[i] == "color") s.color = static_cast<std::uint32_t>(std::stoul(Arg(++i), nullptr, 16));
        else if (w[i] == "rotation") s.rotation = Float(++i);
        else if (w[i] == "size") s.fontSize = static_cast<std::uint16_t>(Int(++i));
        else return Bad("unknown keyframe word " + w[i]);
      }
      caller_ = &kf.caller;
      executerOwner_ = nullptr;
    } else if (k == "text") {
      if (!NeedElement()) return false;
      // The word "table" selects a string resource, named by table and string; anything else is
      // the text itself.
      if (Arg(1) == "table") {
        element_->widget.fromTable = true;
        element_->widget.table = Arg(2);
        element_->widget.string = Arg(3);
      } else {
        element_->widget.text = Wide(Arg(1));
      }
    } else if (k == "align") {
      if (!NeedElement()) return false;
      element_->widget.alignX = Int(1);
      element_->widget.alignY = Int(2);
    } else if (k == "uses") {
      if (!NeedElement()) return false;
      element_->widget.material = {Arg(1), ""};
    } else if (k == "font") {
      if (!NeedElement()) return false;
      element_->widget.fontFamily = {Arg(1), ""};
    } else if (k == "link") {
      if (!NeedElement()) return false;
      element_->widget.link = AreaLinkDesc{Arg(1), Arg(2), std::nullopt, w.size() > 3 && w[3] == "duplicate"};
    } else if (k == "part") {
      if (!NeedElement()) return false;
      const int part = Int(1);
      // The part number indexes widget.parts, so it is checked before use.
      if (part < 0 || part > 3) return Bad("slider part outside 0 to 3");
      element_->widget.parts[part] = AreaLinkDesc{Arg(2), Arg(3), std::nullopt, false};
    } else if (k == "range") {
      if (!NeedElement()) return false;
      element_->widget.minimum = Int(1);
      element_->widget.maximum = Int(2);
    } else if (k == "executer") {
      // Assigning a whole ExecuterDesc drops the actions and events of an earlier executer line
      // for the same caller.
      caller_->executer = ExecuterDesc{Arg(1), {}, {}};
      if (Arg(1) == "ActionExecuter") caller_->executer->events.clear();
      // Action and event lines go through this owner. It is cleared whenever another object
      // becomes the caller, so each object needs its own executer line first.
      executerOwner_ = caller_;
    } else if (k == "action") {
      if (executerOwner_ == nullptr || !executerOwner_->executer) return Bad("action without an executer");
      executerOwner_->executer->actions.push_back({Arg(1), Arg(2), {}});
      // Points into the action just appended, and the next action line replaces it before it could
      // be used after a reallocation.
      actionParams_ = &executerOwner_->executer->actions.back().params;
      // Returns early to keep actionParams_, so the param lines that follow attach to this action.
      return true;
    } else if (k == "event") {
      if (executerOwner_ == nullptr || !executerOwner_->executer) return Bad("event without an executer");
      auto& events = executerOwner_->executer->events;
      const int e = Int(1);
      if (e < 0 || e > 255) return Bad("event outside 0 to 255");
      // Grows the list just far enough: "event 3 0 1" on an empty list makes four entries, leaves
      // 0 to 2 empty and gives entry 3 the action numbers 0 and 1.
      if (events.size() <= static_cast<std::size_t>(e)) events.resize(static_cast<std::size_t>(e) + 1);
      for (std::size_t i = 2; i < w.size(); ++i) events[static_cast<std::size_t>(e)].push_back(static_cast<std::uint32_t>(Int(i)));
    } else if (k == "param") {
      // Goes to the last action while nothing but param lines has come since it, otherwise to the
      // current caller.
      ParamDesc param;
      param.name = Arg(1);
      const std::string type = Arg(2);
      if (type == "int") param.code = ParamDesc::INT32, param.i = Int(3);
      else if (type == "float") param.code = ParamDesc::FLOAT32, param.f = Float(3);
      else if (type == "bool") param.code = ParamDesc::BOOL, param.b = Int(3) != 0;
      else if (type == "string") param.code = ParamDesc::STRING, param.s = Arg(3);
      else return Bad("unknown parameter type " + type);
      (actionParams_ != nullptr ? *actionParams_ : caller_->params).push_back(param);
      return true;
    } else if (k == "strings") {
      p_.stringTable = Arg(1);
    } else if (k == "string") {
      p_.strings.push_back({Arg(1), Wide(Arg(2))});
    } else if (k == "generic") {
      p_.genericTable = Arg(1);
    } else if (k == "object") {
      FullLinkDesc link{Arg(2), {}};
      // The words after the type form the link's path, in the order written.
      for (std::size_t i = 3; i < w.size(); ++i) link.path.push_back(w[i]);
      p_.genericObjects.push_back({Arg(1), link});
    } else if (k == "default-material") {
      p_.defaultMaterial = Arg(1);
    } else {
      return Bad("unknown word " + k);
    }
    // Any line that gets here ends the run of params of an action.
    actionParams_ = nullptr;
    // A missing or malformed value does not stop its branch; the fault it recorded turns into the
    // result here.
    return error_.empty();
  }
  const std::string& Error() const { return error_; }

 private:
  // Returns a reference to a static empty string when the word is missing, so callers can hold the
  // result by reference.
  const std::string& Arg(std::size_t i) {
    static const std::string kEmpty;
    if (i >= words_->size()) {
      if (error_.empty()) error_ = "missing value after " + (*words_)[words_->size() - 1];
      return kEmpty;
    }
    return (*words_)[i];
  }
  // For a missing value, std::stoi throws on the empty string, but error_ already holds the
  // "missing value" text and keeps it.
  int Int(std::size_t i) {
    const std::string& s = Arg(i);
    try {
      return std::stoi(s);
    } catch (...) {
      if (error_.empty()) error_ = "not a number: " + s;
      return 0;
    }
  }
  std::int16_t Int16(std::size_t i) { return static_cast<std::int16_t>(Int(i)); }
  float Float(std::size_t i) {
    const std::string& s = Arg(i);
    try {
      return std::stof(s);
    } catch (...) {
      if (error_.empty()) error_ = "not a number: " + s;
      return 0;
    }
  }
  // Keeps the first fault and returns false, so a caller can report and leave in one return
  // statement.
  bool Bad(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  // Short-circuits: Bad runs only when there is no area.
  bool NeedArea() { return area_ != nullptr || Bad("no area before this line"); }
  bool NeedElement() { return element_ != nullptr || Bad("no element before this line"); }

  PackageDesc& p_;
  const std::vector<std::string>* words_ = nullptr;
  AreaDesc* area_ = nullptr;
  ElementDesc* element_ = nullptr;
  CallerDesc* caller_ = nullptr;
  CallerDesc* executerOwner_ = nullptr;
  std::vector<ParamDesc>* actionParams_ = nullptr;
  bool firstKeyframe_ = true;
  std::string error_;
};

}  // namespace

// Stops at the first faulty line. The package then keeps what the lines before it, and possibly
// part of that line, have set; error is written only on failure.
bool ParseDescription(const std::string& text, PackageDesc& package, std::string& error) {
  Parser parser(package);
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are skipped, so the number matches the text as an
    // editor shows it.
    ++number;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (!parser.Line(words)) {
      error = "line " + std::to_string(number) + ": " + parser.Error();
      return false;
    }
  }
  return true;
}

}  // namespace uipkg
