/*
 * Turns a loaded package into indented text, one object or value a line, with objects told apart
 * by type name and hexadecimal id. Dump walks the package from top to bottom, DumpArea goes down
 * through elements and keyframes to states and widgets, and shared helpers print parameters,
 * executers and links. They all append to one Printer, so the order of the calls is the order of
 * the output. LoadAndDump sets up an engine around bytes held in memory, loads them as a package
 * and returns either the dump or the reason there is none.
 */
#include "uipkg/uipkg_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "uikit/uikit_client.h"
#include "velum/actionexecuter.h"
#include "velum/arealink.h"
#include "velum/binaryloadvisitor.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/engine.h"
#include "velum/font.h"
#include "velum/fulllink.h"
#include "velum/genericobject.h"
#include "velum/material.h"
#include "velum/page.h"
#include "velum/pageinstance.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/text.h"
#include "velum/timingstrategy.h"
#include "velum/variantcontainer.h"
#include "velum/window.h"
#include "velum/windowsection.h"

namespace uipkg {
namespace {

using namespace velum;  // NOLINT: the dump speaks the library's names

// Collects the output. Line formats into a buffer of 512 bytes, so the formatted part is cut after
// 511 characters; the indent of two spaces per depth is added apart from it. The format attribute
// lets the compiler check the arguments, with positions 3 and 4 because the implicit this counts
// as the first.
class Printer {
 public:
  std::string text;
  void Line(int depth, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    text.append(static_cast<std::size_t>(depth) * 2, ' ');
    text += line;
    text += '\n';
  }
};

// Keeps ASCII and writes '?' for each unit from 128 up, so the text has as many characters as the
// string has units and the dump stays plain ASCII here.
std::string Narrow(const WString& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) out += s[i] < 128 ? static_cast<char>(s[i]) : '?';
  return out;
}

// Gives 0 for a missing object, so callers can print optional references without a test of their
// own.
unsigned IdOf(const NamedObject* object) { return object != nullptr ? object->GetId().GetValue() : 0u; }

// Prints the type of the link's last object and then the ids of its path in order. A null link
// skips the loop and prints "-" with no ids; a link without a last object type prints "-" as well,
// but keeps its ids.
void DumpLink(Printer& p, int depth, const char* what, const FullLink* link) {
  std::string ids;
  for (UInt32 i = 0; link != nullptr && i < link->GetItemCount(); ++i) {
    // Each piece is a space and eight hexadecimal digits, 9 characters and the terminator, which
    // fits in 16.
    char word[16];
    std::snprintf(word, sizeof(word), " %08x", static_cast<unsigned>(link->GetItemId(i).GetValue()));
    ids += word;
  }
  const char* target = link != nullptr && link->GetLastObjectType() != nullptr ? link->GetLastObjectType()->GetName() : "-";
  p.Line(depth, "%s %s%s", what, target, ids.c_str());
}

// Prints one line per parameter, with a format chosen by the variant's type so that the matching
// getter is called. Link types go through DumpLink, whose line carries the link's ids and not the
// parameter's name id.
void DumpUserData(Printer& p, int depth, const UserData& data) {
  for (UInt32 i = 0; i < data.GetNbParameters(); ++i) {
    const UserDataItem* item = data.GetParameter(i);
    const Variant& v = item->m_variant;
    const unsigned name = item->m_nameId.GetValue();
    switch (v.GetVariableType()) {
      case Variant::TYPE_INT32: p.Line(depth, "param %08x int %d", name, v.GetInt32()); break;
      case Variant::TYPE_FLOAT32: p.Line(depth, "param %08x float %g", name, static_cast<double>(v.GetFloat32())); break;
      case Variant::TYPE_BOOL: p.Line(depth, "param %08x bool %d", name, v.GetBool() ? 1 : 0); break;
      case Variant::TYPE_STRING: p.Line(depth, "param %08x string \"%s\"", name, v.GetString()->c_str()); break;
      case Variant::TYPE_AREA_FULL_LINK: DumpLink(p, depth, "param area link", v.GetAreaFullLink()); break;
      case Variant::TYPE_ELEMENT_FULL_LINK: DumpLink(p, depth, "param element link", v.GetElementFullLink()); break;
      case Variant::TYPE_KEYFRAME_FULL_LINK: DumpLink(p, depth, "param keyframe link", v.GetKeyframeFullLink()); break;
      case Variant::TYPE_STRINGRESOURCE_EXTERNALID: {
        // The two ids are printed as zeros when the variant has none, which keeps the line's shape
        // the same.
        const UInt32* ids = v.GetStringResourceExternalId();
        p.Line(depth, "param %08x string resource %08x %08x", name, ids != nullptr ? ids[0] : 0u,
               ids != nullptr ? ids[1] : 0u);
        break;
      }
      // Only the presence of a pointer is printed; its address would differ from run to run and
      // make dumps hard to compare.
      case Variant::TYPE_POINTER: p.Line(depth, "param %08x pointer", name); break;
      // A type without a case above still leaves a line with its code number, so no parameter
      // vanishes from the dump.
      default: p.Line(depth, "param %08x code %u", name, static_cast<unsigned>(v.GetVariableType())); break;
    }
  }
}

// Prints the caller's own parameters first, then its executer with the actions one level deeper
// and their parameters two levels deeper. Without an executer it stops after the parameters.
void DumpCaller(Printer& p, int depth, const ActionCaller& caller) {
  DumpUserData(p, depth, caller);
  const ActionExecuter* executer = caller.GetActionExecuter();
  if (executer == nullptr) return;
  p.Line(depth, "executer %s actions %u", executer->GetType()->GetName(), executer->GetNbActions());
  for (UInt32 i = 0; i < executer->GetNbActions(); ++i) {
    const Action* action = executer->GetAction(i);
    p.Line(depth + 1, "action %s %08x", action->GetType()->GetName(), IdOf(action));
    DumpUserData(p, depth + 2, *action);
  }
  // Only an event executer maps events to actions, so other kinds end with the action list.
  if (const auto* events = dynamic_cast<const ActionExecuterEvent*>(executer)) {
    for (UInt32 e = 0; e < events->GetNbEvents(); ++e) {
      // Events without actions are skipped, and the number printed is the real event index, so
      // gaps are normal: with actions on events 0 and 3 only, the lines read "event 0:" and "event
      // 3:", each followed by its action indices.
      if (events->GetNbEventActions(e) == 0) continue;
      std::string list;
      // The position within the event comes first and the event number second.
      for (UInt32 k = 0; k < events->GetNbEventActions(e); ++k) list += " " + std::to_string(events->GetActionIndex(k, e));
      p.Line(depth + 1, "event %u:%s", e, list.c_str());
    }
  }
}

// Builds a single line out of parts. The casts are separate ifs and not an else chain, so a state
// that derives from several of these classes adds a part for each, in the order of the tests. Each
// part is formatted into a buffer of 160 bytes and appended before the buffer is used again.
void DumpState(Printer& p, int depth, const State& s) {
  std::string line = std::string("state ") + s.GetType()->GetName();
  char part[160];
  std::snprintf(part, sizeof(part), " mask %x color %08x", s.m_properties.m_interpolationMask,
                s.m_properties.m_color.ToWord());
  line += part;
  if (const auto* r = dynamic_cast<const RotationState*>(&s)) {
    std::snprintf(part, sizeof(part), " rotation %g origin %d,%d", static_cast<double>(r->RotationState::m_properties.m_rotation),
                  r->RotationState::m_properties.m_origin.x, r->RotationState::m_properties.m_origin.y);
    line += part;
  }
  if (const auto* ps = dynamic_cast<const PosState*>(&s)) {
    std::snprintf(part, sizeof(part), " position %d,%d", ps->GetPosition().x, ps->GetPosition().y);
    line += part;
  }
  if (const auto* sc = dynamic_cast<const ScaleState*>(&s)) {
    std::snprintf(part, sizeof(part), " scale %g,%g", static_cast<double>(sc->ScaleState::m_properties.m_scaleX),
                  static_cast<double>(sc->ScaleState::m_properties.m_scaleY));
    line += part;
  }
  if (const auto* rs = dynamic_cast<const RectState*>(&s)) {
    // The order is left, right, top, bottom, the same as for the "rect" word of the text
    // description and for the area's box below.
    const Rect& r = rs->GetRect();
    std::snprintf(part, sizeof(part), " rect %d,%d,%d,%d", r.left, r.right, r.top, r.bottom);
    line += part;
  }
  if (const auto* ts = dynamic_cast<const TextState*>(&s)) {
    // The font size, spacing and shadow come from the TextState record; the offsets in the same
    // part are read from the TextBaseState one.
    const auto& t = ts->TextState::m_properties;
    std::snprintf(part, sizeof(part), " offset %g,%d size %g leading %d tracking %d shadow %08x %d,%d",
                  static_cast<double>(ts->TextBaseState::m_properties.m_relativeOffsetY),
                  ts->TextBaseState::m_properties.m_absoluteOffsetY, static_cast<double>(t.m_fontSize), t.m_leading,
                  t.m_tracking, t.m_shadowColor.ToWord(), t.m_shadowX, t.m_shadowY);
    line += part;
  }
  if (const auto* is = dynamic_cast<const ImageState*>(&s)) {
    const auto& i = is->ImageState::m_properties;
    // The three flip digits are flip x, flip y and actual size, in that order: "flips 100" means
    // flipped in x only.
    std::snprintf(part, sizeof(part), " region %g,%g,%g,%g flips %d%d%d corners %08x %08x %08x %08x shadow %08x %d,%d",
                  static_cast<double>(i.m_region.left), static_cast<double>(i.m_region.top),
                  static_cast<double>(i.m_region.right), static_cast<double>(i.m_region.bottom), i.m_flipX, i.m_flipY,
                  i.m_actualSize, i.m_colors[0].ToWord(), i.m_colors[1].ToWord(), i.m_colors[2].ToWord(),
                  i.m_colors[3].ToWord(), i.m_shadowColor.ToWord(), i.m_shadowX, i.m_shadowY);
    line += part;
  }
  if (const auto* rs = dynamic_cast<const RectShapeState*>(&s)) {
    const auto& r = rs->RectShapeState::m_properties;
    std::snprintf(part, sizeof(part), " outline %u %08x corners %08x %08x %08x %08x shadow %08x %d,%d",
                  r.m_outlineWeight, r.m_outlineColor.ToWord(), r.m_colors[0].ToWord(), r.m_colors[1].ToWord(),
                  r.m_colors[2].ToWord(), r.m_colors[3].ToWord(), r.m_shadowColor.ToWord(), r.m_shadowX, r.m_shadowY);
    line += part;
  }
  // The finished line goes in as an argument and not as the format, so a percent sign in it would
  // be printed as it is.
  p.Line(depth, "%s", line.c_str());
}

// Prints nothing for a null link.
void DumpAreaLink(Printer& p, int depth, const char* what, const AreaLink* link) {
  if (link == nullptr) return;
  // A solved link has no tags record any more: its targets name it.
  const AreaLink::LinkTags* tags = link->GetLinkTags();
  // A link with neither tags nor targets refers to nothing and leaves no line.
  if (tags == nullptr && link->GetArea() == nullptr && link->GetPackage() == nullptr) return;
  // Tags are preferred while they exist; otherwise the ids come from the solved area and package,
  // and a missing one prints as 0.
  const unsigned area = tags != nullptr ? tags->m_areaId.GetValue() : IdOf(link->GetArea());
  const unsigned package = tags != nullptr ? tags->m_packageId.GetValue() : IdOf(link->GetPackage());
  const char* timing = link->GetTimingStrategy() != nullptr ? link->GetTimingStrategy()->GetType()->GetName() : "-";
  p.Line(depth, "%s %s area %08x package %08x flags %u", what, timing, area, package, link->GetFlags());
}

// The first class that matches decides the line, and the last branch prints just the type name, so
// a widget of another class still shows up.
void DumpWidget(Printer& p, int depth, const Widget& w) {
  const std::string cls = w.GetType()->GetName();
  if (const auto* t = dynamic_cast<const Text*>(&w)) {
    const ExternalStringId ids = t->GetStringResourceIds();
    p.Line(depth, "widget Text \"%s\" resource %08x %08x%s align %d,%d flags %x family %08x style %x blend %d first %d",
           Narrow(t->GetOwnString()).c_str(), ids.m_tableId, ids.m_stringId,
           t->GetStringResource() != nullptr ? " (found)" : "", t->GetAlignmentX(), t->GetAlignmentY(), t->GetFlags(),
           IdOf(t->GetFontFamily()), t->GetStyle(), static_cast<int>(t->GetBlendingMode()), t->GetAlphaBlendFirst());
  } else if (const auto* i = dynamic_cast<const Image*>(&w)) {
    p.Line(depth, "widget Image material %08x blend %d first %d address %d,%d", IdOf(i->GetMaterial()),
           static_cast<int>(i->GetBlendingMode()), i->GetAlphaBlendFirst(), static_cast<int>(i->GetAddressingModeU()),
           static_cast<int>(i->GetAddressingModeV()));
  } else if (const auto* r = dynamic_cast<const RectShape*>(&w)) {
    p.Line(depth, "widget RectShape outline %d filled %d blend %d", r->IsOutlined(), r->IsFilled(),
           static_cast<int>(r->GetBlendingMode()));
  } else if (const auto* win = dynamic_cast<const Window*>(&w)) {
    p.Line(depth, "widget Window corner %d edge %d", win->GetSingleCorner(), win->GetSingleEdge());
    // The nine section slots are visited in order and empty ones skipped; the slot number in each
    // line tells which ones are filled.
    for (UInt32 s = 0; s < 9; ++s) {
      const WindowSection* section = win->GetSection(s);
      if (section == nullptr) continue;
      const auto* stretch = dynamic_cast<const StretchableWindowSection*>(section);
      // The four flags are packed into one hexadecimal digit: 1 alpha first, 2 flip x, 4 flip y, 8
      // rotate. A section with flip x and rotate gives 2 + 8 = 10 and prints as "a". A stretch of
      // -1 marks a section that is not stretchable.
      p.Line(depth + 1, "section %u material %08x blend %d flags %x stretch %d", s, IdOf(section->GetMaterial()),
             section->GetBlendingMode(),
             (section->HasFlag(WindowSection::kAlphaFirst) ? 1 : 0) | (section->HasFlag(WindowSection::kFlipX) ? 2 : 0) |
                 (section->HasFlag(WindowSection::kFlipY) ? 4 : 0) | (section->HasFlag(WindowSection::kRotate) ? 8 : 0),
             stretch != nullptr ? stretch->GetStretchMode() : -1);
    }
  } else if (const auto* sl = dynamic_cast<const Slider*>(&w)) {
    p.Line(depth, "widget Slider range %d,%d margin %d orientation %d order %d snap %d", sl->GetMinimum(),
           sl->GetMaximum(), sl->GetMargin(), sl->GetOrientation(), sl->GetOrder(), sl->IsSnapping());
    // All four links are tried, and DumpAreaLink drops the unset ones.
    for (UInt32 part = 0; part < 4; ++part) DumpAreaLink(p, depth + 1, "part", sl->GetLink(part));
  } else if (const auto* ai = dynamic_cast<const AreaInstance*>(&w)) {
    const ExternalStringId ids = ai->m_stringId;
    p.Line(depth, "widget %s label \"%s\" resource %08x %08x%s material %08x frame %u", cls.c_str(),
           Narrow(ai->GetOwnLabel()).c_str(), ids.m_tableId, ids.m_stringId,
           ai->GetDefaultLabelStringResource() != nullptr ? " (found)" : "", IdOf(ai->GetDefaultMaterial()),
           ai->GetInstanceFrame());
    DumpAreaLink(p, depth + 1, "link", ai->GetLink());
    // A page instance gets one line more, on top of what every area instance prints.
    if (const auto* pi = dynamic_cast<const PageInstance*>(&w))
      p.Line(depth + 1, "focus bindings %u", pi->GetPackageDefaultFocusCount());
  } else {
    p.Line(depth, "widget %s", cls.c_str());
  }
}

// Prints the area's own line and parameters, then the lines that only a page, button or cursor
// has, then its elements. Each element is followed by its keyframes, with their state one level
// deeper, and by its widget last.
void DumpArea(Printer& p, const Area& area) {
  const Rect& box = area.GetStaticBoundingBox();
  p.Line(0, "area %s %08x duration %u time %u box %d,%d,%d,%d elements %u", area.GetType()->GetName(), IdOf(&area),
         area.GetFrameDuration(), area.GetCurrentTime(), box.left, box.right, box.top, box.bottom,
         area.GetElementCount());
  DumpCaller(p, 1, area);
  if (const auto* page = dynamic_cast<const Page*>(&area))
    p.Line(1, "page defaults %u single %d", page->GetDefaultElementsCount(), page->GetSingleGlobalSelection());
  // The frame times share one line; a button without any prints just "frames".
  if (const auto* button = dynamic_cast<const Button*>(&area)) {
    std::string frames;
    for (UInt32 i = 0; i < button->GetTimingCount(); ++i) frames += " " + std::to_string(button->GetTiming(i));
    p.Line(1, "frames%s", frames.c_str());
  }
  if (const auto* cursor = dynamic_cast<const Cursor*>(&area))
    p.Line(1, "hot spot %d,%d", cursor->GetHotSpot().x, cursor->GetHotSpot().y);
  for (UInt32 e = 0; e < area.GetElementCount(); ++e) {
    const Element* element = area.GetElement(static_cast<Int32>(e));
    p.Line(1, "element %s %08x visible %d clone %d mask %d keyframes %d", element->GetType()->GetName(),
           IdOf(element), element->IsVisible(), element->GetCloneOnDuplication(),
           static_cast<int>(element->GetMaskMode()), element->GetNbKeyframe());
    DumpCaller(p, 2, *element);
    // The enabled line appears only for focusable elements, so its absence means the element
    // cannot be disabled this way.
    if (const auto* focusable = dynamic_cast<const Focusable*>(element))
      p.Line(2, "enabled %d", focusable->IsEnabled());
    for (Int32 k = 0; k < element->GetNbKeyframe(); ++k) {
      const Keyframe* keyframe = element->GetKeyframe(k);
      p.Line(2, "keyframe %08x frame %u interpolation %d", IdOf(keyframe), keyframe->GetFrameIdx(),
             keyframe->GetInterpolationType());
      DumpCaller(p, 3, *keyframe);
      DumpState(p, 3, *keyframe->GetState());
    }
    DumpWidget(p, 2, *element->GetWidget());
  }
}

}  // namespace

// Visits the tables in a fixed order, so two packages with the same content and order give the
// same text and can be compared line by line. String and generic object tables are optional and
// print nothing when absent.
std::string Dump(const Package& package) {
  Printer p;
  p.Line(0, "package %08x size %d,%d origin %d,%d default material %08x", IdOf(&package), package.GetWidth(),
         package.GetHeight(), package.GetOriginX(), package.GetOriginY(),
         package.GetDefaultMaterial() != nullptr ? static_cast<const Material*>(package.GetDefaultMaterial())->GetId().GetValue() : 0u);
  // The package itself prints parameters only; executer lines come from areas, elements and
  // keyframes.
  DumpUserData(p, 1, package);
  for (UInt32 i = 0; i < package.GetMaterialCount(); ++i) {
    const Material* m = package.GetMaterial(i);
    const Region& r = m->GetRegion();
    // Shows whether a texture is attached, as 1 or 0, and not which one.
    p.Line(0, "material %08x texture %d region %g,%g,%g,%g", IdOf(m), m->GetTexture() != nullptr,
           static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
           static_cast<double>(r.bottom));
  }
  for (UInt32 i = 0; i < package.GetFontSubstituteCount(); ++i) {
    const Package::FontSubstitute* s = package.GetFontSubstitute(i);
    p.Line(0, "substitute \"%s\" font %s %08x", s->m_name.c_str(), s->m_font->GetType()->GetName(), IdOf(s->m_font));
  }
  p.Line(0, "fonts %d", package.GetFontCount());
  for (Int32 i = 0; i < package.GetFontFamilyCount(); ++i) {
    const FontFamily* f = package.GetFontFamily(i);
    p.Line(0, "font family %08x font %08x", IdOf(f), IdOf(f->GetFont()));
  }
  for (UInt32 i = 0; i < package.GetAreaCount(); ++i) DumpArea(p, *package.GetArea(i));
  if (const StringTable* table = package.GetStringTable()) {
    p.Line(0, "string table %08x strings %u", IdOf(table), table->GetCount());
    for (UInt32 i = 0; i < table->GetCount(); ++i) {
      const StringResource* s = table->GetString(static_cast<Int32>(i));
      p.Line(1, "string %08x \"%s\"", IdOf(s), Narrow(s->GetString()).c_str());
    }
  }
  if (const GenericObjectTable* table = package.GetGenericObjectTable()) {
    p.Line(0, "generic objects %08x count %u", table->GetId().GetValue(), table->GetGenericObjectCount());
    for (UInt32 i = 0; i < table->GetGenericObjectCount(); ++i) {
      const GenericObject* g = table->GetGenericObject(i);
      // The id is formatted first because DumpLink takes its label as ready text. "object " and
      // eight digits make 15 characters, well within the buffer.
      char what[32];
      std::snprintf(what, sizeof(what), "object %08x", IdOf(g));
      DumpLink(p, 1, what, &g->GetLink());
    }
  }
  return p.text;
}

// Returns true with the dump in out, or false with a message there: the load's error code and
// text, or a note that the engine did not start.
bool LoadAndDump(const std::string& name, const std::vector<unsigned char>& bytes, std::string& out) {
  // Both hooks are set as a pair before the engine exists, so blocks taken from malloc go back to
  // free. The lambdas capture nothing, which is what lets them convert to plain function pointers.
  // They stay installed after the return.
  g_pfnVelumAlloc = [](UInt32 size, UInt32) -> void* { return std::malloc(size); };
  g_pfnVelumFree = [](void* block) { std::free(block); };
  uikit::TextureTable textures;
  uikit::FileStore files;
  // The bytes are stored under the name that the load below asks for.
  files.Add(name, bytes);
  uikit::KitClientFactory client(textures, files);
  // The engine gets a pointer to the client, a local object, so it is deleted by hand below,
  // before the locals go out of scope.
  auto* engine = new Engine(&client);
  Engine::SetSingleton(engine);
  bool loaded = false;
  if (engine->Init()) {
    FileNameStd fileName;
    fileName.SetFullName(name.c_str());
    Int32 error = 0;
    Package* package = engine->LoadPackageFile(&fileName, &error);
    if (package != nullptr) {
      // Dumped while the engine is still there; out receives a copy of the text, which does not
      // depend on the package afterwards.
      out = Dump(*package);
      loaded = true;
    } else {
      out = "load result " + std::to_string(error) + ": " + engine->GetLastLoadErrorText();
    }
  } else {
    out = "the UI engine did not start";
  }
  // Reached on every outcome, including a failed Init. The messages above were built first because
  // the error text is asked from the engine, and the type manager is reset only once the engine is
  // gone.
  delete engine;
  objecttypemanager::Reset();
  return loaded;
}

}  // namespace uipkg
