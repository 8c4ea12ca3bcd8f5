/*
 * Turns a package text into bigfile entries. Builder goes over the text twice: first it gathers
 * the name and key of the entries, so that @@Name can refer forward, then it runs the directives
 * line by line. A directive fills one pending object, reached through member pointers to the
 * current variable table and stream; the next entry directive, or the end of the text, flushes
 * that object through its Write function into an entry. Models are written after the rest, because
 * their references and default functions gather while the entries that follow them are read.
 */
#include "scriptpkg/script_pkg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "scriptasm/script_asm.h"

namespace scrpkg {

namespace {

constexpr uint8_t kAlways = rec::kModeAlways;
constexpr uint8_t kMode1 = rec::kModeNotIn23;
constexpr uint8_t kMode3 = rec::kModeNotIn3;

// The length counts the characters without a terminating NUL, and both parts are written with the
// same mode.
void Text(rec::Writer& w, const std::string& s, uint8_t mode = kAlways) {
  w.U32(static_cast<uint32_t>(s.size()), mode);
  w.Chars(s, s.size(), mode);
}

// The count is in words, not bytes: a stream of 3 words takes 16 bytes with its count.
void Stream(rec::Writer& w, const std::vector<uint32_t>& stream) {
  w.U32(static_cast<uint32_t>(stream.size()));
  w.U32Array(stream);
}

}  // namespace

// Writes one variable table and, by recursion, its member tables, so a table must not be reachable
// from itself. The format decides which fields a record has, and counts as 0 unless the header is
// DF: a format set on a None or DE table has no effect. From format 1 a record has its dimension,
// from 2 an extra zero word, from 3 the saveId byte.
void WriteVarTable(rec::Writer& w, const VarTable& t) {
  const uint32_t count = static_cast<uint32_t>(t.vars.size());
  const uint32_t format = t.header == VarHeader::DF ? t.format : 0;
  if (t.header == VarHeader::None) {
    w.U32(count);
  } else {
    w.U32(t.header == VarHeader::DE ? kVarHeaderDE : kVarHeaderDF).U32(t.base).U32(count);
    if (t.header == VarHeader::DF) w.U32(t.format);
  }
  for (const VarDesc& d : t.vars) {
    w.U32(d.slot).U32(d.type);
    if (format >= 1) w.U32(d.dimension);
    if (format >= 2) w.U32(0, kMode1);
    w.U32(d.offset).U32(d.size).U32(d.arrayFlag).U32(d.further1).U32(d.further2);
    // All the lengths stand here, ahead of the fixed fields; the characters come after memberWord
    // in the same order, the name first and then the further texts.
    w.U32(static_cast<uint32_t>(d.name.size()));
    for (const std::string& s : d.furtherTexts) w.U32(static_cast<uint32_t>(s.size()));
    w.U16(d.flags).U8(d.storedByte).U8(d.saveStruct);
    if (format >= 3) w.U8(d.saveId);
    w.U32(d.memberWord);
    w.Chars(d.name, d.name.size());
    for (const std::string& s : d.furtherTexts) w.Chars(s, s.size(), kMode1);
    // A struct has a nested table at any format, a list only from format 2 on. A null members
    // pointer is stored as kNoMembers in the table's place. The nested table goes by its own
    // header and format, not by this one's.
    if (d.type == kTypeStruct || (d.type == kTypeList && format >= 2)) {
      if (d.members == nullptr)
        w.U32(kNoMembers);
      else
        WriteVarTable(w, *d.members);
    }
  }
  // The second word is the size of the initial values: an 8-byte block gives 8, 8 with values and
  // 8, 0 without, and in the second case no bytes follow.
  w.U32(t.blockSize).U32(t.initial.empty() ? 0u : t.blockSize);
  if (!t.initial.empty()) {
    // A .var after the last .init can make the block larger than the values gathered so far, so a
    // copy is padded with zeros and the table itself stays as it is.
    std::vector<uint8_t> block = t.initial;
    block.resize(t.blockSize / 4 * 4, 0);
    w.Bytes(block);
  }
}

// With the header, the version, flags and name precede the code; without it a single 0 word takes
// their place and the name is not stored.
void WriteFunction(rec::Writer& w, const Function& f) {
  if (f.header) {
    w.U32(kVarHeaderDE).U32(f.version).U32(f.flags);
    Text(w, f.name);
  } else {
    w.U32(0);
  }
  w.U32(0).U32(0);
  WriteVarTable(w, f.locals);
  Stream(w, f.stream);
  w.U32(0, kMode3);
  // One zero word for each stream word, so a stream of 3 words is followed by three of them.
  for (size_t i = 0; i < f.stream.size(); ++i) w.U32(0, kMode1);
}

void WriteProcList(rec::Writer& w, const ProcList& p) {
  WriteVarTable(w, p.vars);
  // The count goes into 16 bits, so a list has to stay at 65535 procedures or fewer.
  w.U16(static_cast<uint16_t>(p.procs.size()));
  for (const Procedure& proc : p.procs) {
    WriteVarTable(w, proc.locals);
    Text(w, proc.name);
    w.U16(proc.flags).U32(0, kMode1);
    Stream(w, proc.stream);
    for (size_t i = 0; i < proc.stream.size(); ++i) w.U32(0, kMode1);
  }
  w.U32(p.trailing);
}

// The place of a rule's flags, group and order depends on the format: from 3 on they lead the
// rule, below 3 the flags follow the name, and group and order join them only from format 1.
// Without the header the format counts as 0 whatever r.format holds, so group, order, sector and
// the group modes are all left out.
void WriteRuleList(rec::Writer& w, const RuleList& r) {
  const uint16_t format = r.header ? r.format : 0;
  if (r.header)
    w.U16(0xC0DE).U16(r.format).U16(static_cast<uint16_t>(r.rules.size()));
  else
    w.U16(static_cast<uint16_t>(r.rules.size()));
  for (const Rule& rule : r.rules) {
    if (format >= 3) w.U16(rule.flags).U16(rule.group).U16(rule.order);
    WriteVarTable(w, rule.vars);
    Text(w, rule.name);
    if (format < 3) {
      w.U16(rule.flags);
      if (format >= 1) w.U16(rule.group).U16(rule.order);
    }
    // The order start, stop, action is part of the layout. An empty stream still writes its count
    // of 0, which keeps the next one in its place.
    for (const std::vector<uint32_t>* s : {&rule.start, &rule.stop, &rule.action}) {
      Stream(w, *s);
      for (size_t i = 0; i < s->size(); ++i) w.U32(0, kMode1);
    }
    if (format >= 2) w.U16(rule.sector).U16(0);
  }
  if (format >= 1) {
    w.U32(static_cast<uint32_t>(r.groupModes.size()));
    w.U32Array(r.groupModes);
  }
  w.U32(r.trailing);
}

// The flag decides the shape of every set: when it is 0 the second text is dropped, even if a set
// has one.
void WriteDataSetList(rec::Writer& w, const DataSetList& d) {
  w.U32(d.flag).U32(static_cast<uint32_t>(d.sets.size()));
  for (const DataSet& set : d.sets) {
    Text(w, set.name);
    if (d.flag != 0) Text(w, set.second);
    WriteVarTable(w, set.vars);
  }
}

void WriteModel(rec::Writer& w, const Model& m) {
  w.U32(m.parent);
  WriteVarTable(w, m.vars);
  w.U32(static_cast<uint32_t>(m.defaults.size()));
  w.U32Array(m.defaults);
  // Cutting at 127 characters keeps the last of the 128 bytes free for a NUL.
  w.Chars(m.dll.substr(0, 127), 128).Chars(m.factory.substr(0, 127), 128);
  w.Chars("", 128, kMode1).Chars("", 128, kMode1);
}

void WriteInstance(rec::Writer& w, const Instance& i) {
  // The modifier header (short form): control, data version, engine type 0.
  w.U32(i.control).U16(i.version).U16(0);
  w.U32(i.model);
  WriteVarTable(w, i.vars);
  // At version 0 not even the size of the extra bytes is stored.
  if (i.version >= 1) {
    w.U32(static_cast<uint32_t>(i.extra.size()));
    w.Bytes(i.extra, kMode3);
  }
}

// ---- Package text

namespace {

struct Attrs {
  // The first token, provided it has no '='. For "key=1 Door" the name stays empty and Door goes
  // to plain.
  std::string name;
  // A repeated attribute keeps its last value.
  std::map<std::string, std::string> values;
  std::vector<std::string> plain;  // tokens without '='
};

// Splits "head Name a=1 b=\"x y\" c" into the name, a=, b= and plain tokens.
bool ParseAttrs(const std::string& rest, Attrs* out, std::string* why) {
  size_t i = 0;
  bool first = true;
  while (i < rest.size()) {
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    // A ';' begins a comment only where a token would start; in the middle of a token, as in a;b,
    // it is an ordinary character.
    if (i >= rest.size() || rest[i] == ';') break;
    std::string token;
    bool quoted = false;
    while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) {
      // A quoted stretch joins the token without its quotes and may hold spaces, so dll="a b" is
      // one token with the value a b. There is no escape: the next quote ends the stretch.
      if (rest[i] == '"') {
        quoted = true;
        const size_t end = rest.find('"', i + 1);
        if (end == std::string::npos) {
          *why = "unterminated string";
          return false;
        }
        token += rest.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      token += rest[i++];
    }
    (void)quoted;
    // The first '=' splits, so x=a=b gives x the value a=b. The quotes are gone by now, so a
    // quoted token with '=' in it is an attribute too.
    const size_t eq = token.find('=');
    if (eq != std::string::npos) {
      out->values[token.substr(0, eq)] = token.substr(eq + 1);
    } else if (first) {
      out->name = token;
    } else {
      out->plain.push_back(token);
    }
    first = false;
  }
  return true;
}

// Keeps the state between lines. One Builder serves one text, as the symbols and models are not
// reset; the entry list and the error string belong to the caller and must outlive it.
class Builder {
 public:
  Builder(std::vector<bfw::Entry>* entries, std::string* error) : m_Entries(entries), m_Error(error) {}
  bool Build(const std::string& text);

 private:
  struct Pending {  // an entry being filled
    enum Kind { None, Model, Function, ProcList, RuleList, DataSetList, Instance } kind = None;
    std::string name;
    uint32_t key = 0;
    // An index rather than a pointer, because m_Models may move its elements when it grows.
    size_t model = 0;  // index in m_Models of the owning model
  };
  struct ModelEntry {
    std::string name;
    uint32_t key = 0;
    bool library = false;  // the global library: procedure lists only, no data
    Model model;
    std::vector<bfw::Ref> refs;
    std::vector<std::pair<uint32_t, uint32_t>> defaults;  // slot, key
  };

  // Returns false so that a caller can write return Fail(...). The report takes its line from
  // m_Line, which Build sets before it handles a line.
  bool Fail(const std::string& why) {
    *m_Error = std::to_string(m_Line) + ": " + why;
    return false;
  }
  // Reads @@Name from the symbols, anything else as a C integer: 0x10 is 16, 010 is 8, 10 is 10.
  // On failure *out is left alone.
  bool Number(const std::string& text, uint32_t* out) {
    if (text.compare(0, 2, "@@") == 0) {
      auto it = m_Symbols.find(text.substr(2));
      if (it == m_Symbols.end()) return Fail("unknown symbol " + text);
      *out = it->second;
      return true;
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The whole text has to be used up, which refuses 12x. A -1 is refused by the range test,
    // since strtoull wraps it to a value far above 32 bits.
    if (text.empty() || end != text.c_str() + text.size() || v > 0xFFFFFFFFull)
      return Fail("bad number '" + text + "'");
    *out = static_cast<uint32_t>(v);
    return true;
  }
  // A missing attribute leaves *out untouched, so callers put the default there first. One that is
  // present but malformed fails even when it is not required.
  bool Attr(const Attrs& a, const char* name, uint32_t* out, bool required = false) {
    auto it = a.values.find(name);
    if (it == a.values.end()) return required ? Fail(std::string(name) + "= missing") : true;
    return Number(it->second, out);
  }
  // The header form of a model's or instance's variable table: base=N
  // stores 0xC0DEC0DE and the base; format=F (0 to 3) stores 0xC0DEC0DF,
  // the base (0 unless given) and the format. Offsets are then offsets in
  // the chain block, from the base on.
  bool TableHeader(const Attrs& a, VarTable* t) {
    const bool format = a.values.count("format") != 0;
    // With neither attribute, the table keeps the header form it was created with.
    if (!format && a.values.count("base") == 0) return true;
    t->header = format ? VarHeader::DF : VarHeader::DE;
    if (!Attr(a, "base", &t->base) || !Attr(a, "format", &t->format)) return false;
    if (t->format > 3) return Fail("variable-table format above 3");
    return true;
  }
  bool Close();  // ends the current stream body
  bool Assemble(std::vector<uint32_t>* words);
  void Flush();  // writes the pending entry
  bool Directive(const std::string& head, const std::string& rest);

  std::vector<bfw::Entry>* m_Entries;
  std::string* m_Error;
  uint32_t m_Line = 0;
  scrasm::Symbols m_Symbols;
  std::vector<ModelEntry> m_Models;
  Pending m_Pending;
  Function m_Function;
  ProcList m_ProcList;
  RuleList m_RuleList;
  DataSetList m_DataSetList;
  Instance m_Instance;
  VarTable* m_Vars = nullptr;  // where .var and .init go
  // Stream body being read, and where it goes.
  std::vector<uint32_t>* m_Target = nullptr;
  std::vector<std::string> m_Body;
  // The package line of the first line in m_Body; it lets the assembler's reports point into the
  // package text.
  uint32_t m_BodyLine = 0;
  bool m_InBody = false;
  // Set from .rule to its .end, where start:, stop: and action: open sections. In a function or
  // procedure the same words are passed on as node labels.
  bool m_InRule = false;
};

bool Builder::Assemble(std::vector<uint32_t>* words) {
  scrasm::Error e;
  // The assembler's own line and column go into the report. Fail would give m_Line, which by now
  // stands at the .end or at the next section's head.
  if (!scrasm::AssembleBody(m_Body, m_BodyLine, m_Symbols, words, &e)) {
    *m_Error = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.text;
    return false;
  }
  m_Body.clear();
  return true;
}

// A null target is no error here: it is a rule whose sections were never opened. The pending entry
// stays open, so another .proc or .rule can add to the same list.
bool Builder::Close() {
  if (m_Target != nullptr && !Assemble(m_Target)) return false;
  m_Target = nullptr;
  m_InBody = false;
  m_InRule = false;
  return true;
}

// Turns the pending object into an entry and records it in the owning model's references. A
// pending model is only dropped here, because Build writes the models at the end.
void Builder::Flush() {
  rec::Writer w;
  ModelEntry* owner = m_Models.empty() ? nullptr : &m_Models[m_Pending.model];
  uint32_t kind = 0;
  switch (m_Pending.kind) {
    case Pending::None:
    case Pending::Model: m_Pending = {}; return;
    case Pending::Function:
      WriteFunction(w, m_Function);
      kind = kRefFunction;
      break;
    case Pending::ProcList:
      WriteProcList(w, m_ProcList);
      kind = kRefProcList;
      break;
    case Pending::RuleList:
      WriteRuleList(w, m_RuleList);
      kind = kRefRuleList;
      break;
    case Pending::DataSetList:
      WriteDataSetList(w, m_DataSetList);
      kind = kRefDataSetList;
      break;
    case Pending::Instance: WriteInstance(w, m_Instance); break;
  }
  bfw::Entry e;
  e.name = m_Pending.name;
  e.key = m_Pending.key;
  e.data = w.take();
  m_Entries->push_back(std::move(e));
  if (owner != nullptr && owner->library) {
    // The global library names its procedure lists with the function kind.
    if (kind == kRefProcList) owner->refs.push_back({m_Pending.key, 0, kRefFunction});
  } else if (kind != 0 && owner != nullptr) {
    // An instance keeps kind 0 and so gets no reference, even when it follows a model in the text.
    owner->refs.push_back({m_Pending.key, 0, kind});
  }
  m_Pending = {};
  m_Vars = nullptr;
}

bool Builder::Directive(const std::string& head, const std::string& rest) {
  Attrs a;
  std::string why;
  if (!ParseAttrs(rest, &a, &why)) return Fail(why);
  const bool entry = head == ".model" || head == ".library" || head == ".function" || head == ".proclist" ||
                     head == ".rulelist" || head == ".datasetlist" || head == ".instance";
  if (entry) {
    // The previous entry has to be written first: the lines below overwrite m_Pending, and the
    // branches further down reset the object it was filled in.
    Flush();
    if (a.name.empty()) return Fail(head + " needs a name");
    uint32_t key = 0;
    if (!Attr(a, "key", &key, true)) return false;
    if (head != ".model" && head != ".library" && head != ".instance" && m_Models.empty())
      return Fail(head + " outside a model");
    if (head != ".model" && head != ".library" && head != ".instance" && head != ".proclist" && m_Models.back().library)
      return Fail(head + " inside the global library");
    m_Pending.name = a.name;
    m_Pending.key = key;
    // For a new model this is still the model before it, or 0; its own branch sets the index once
    // it is in the list.
    m_Pending.model = m_Models.empty() ? 0 : m_Models.size() - 1;
  }
  if (head == ".library") {
    ModelEntry m;
    m.name = a.name;
    m.key = m_Pending.key;
    m.library = true;
    m_Models.push_back(std::move(m));
    m_Pending.kind = Pending::Model;
    m_Pending.model = m_Models.size() - 1;
    return true;
  }
  if (head == ".model") {
    ModelEntry m;
    m.name = a.name;
    m.key = m_Pending.key;
    if (!Attr(a, "parent", &m.model.parent)) return false;
    m.model.dll = a.values.count("dll") ? a.values["dll"] : "";
    m.model.factory = a.values.count("factory") ? a.values["factory"] : "";
    if (m.model.dll.size() > 127 || m.model.factory.size() > 127) return Fail("plug-in name over 127 characters");
    if (!TableHeader(a, &m.model.vars)) return false;
    m_Models.push_back(std::move(m));
    m_Pending.kind = Pending::Model;
    m_Pending.model = m_Models.size() - 1;
    m_Vars = &m_Models.back().model.vars;
    return true;
  }
  if (head == ".function") {
    m_Function = {};
    m_Function.name = a.name;
    if (a.name.size() > 63) return Fail("function name over 63 characters");
    if (!Attr(a, "flags", &m_Function.flags)) return false;
    // 0xFFFFFFFF means that no default= was given.
    uint32_t slot = 0xFFFFFFFF;
    if (!Attr(a, "default", &slot)) return false;
    if (slot != 0xFFFFFFFF) {
      if (slot >= 5) return Fail("a model has at most 5 default functions");
      m_Models[m_Pending.model].defaults.emplace_back(slot, m_Pending.key);
    }
    m_Pending.kind = Pending::Function;
    m_Vars = &m_Function.locals;
    m_Target = &m_Function.stream;
    m_InBody = true;
    m_BodyLine = m_Line + 1;
    return true;
  }
  if (head == ".proclist") {
    m_ProcList = {};
    m_Pending.kind = Pending::ProcList;
    m_Vars = &m_ProcList.vars;
    return true;
  }
  if (head == ".proc") {
    if (m_Pending.kind != Pending::ProcList) return Fail(".proc outside a .proclist");
    Procedure p;
    p.name = a.name;
    // Without flags= a procedure is stored with flags 1.
    uint32_t flags = 1;
    if (!Attr(a, "flags", &flags)) return false;
    p.flags = static_cast<uint16_t>(flags);
    m_ProcList.procs.push_back(std::move(p));
    // Both pointers are taken after the push_back, which may move the earlier procedures. They
    // hold until .end, because no .proc is run while a body is being read.
    m_Vars = &m_ProcList.procs.back().locals;
    m_Target = &m_ProcList.procs.back().stream;
    m_InBody = true;
    m_BodyLine = m_Line + 1;
    return true;
  }
  if (head == ".rulelist") {
    m_RuleList = {};
    uint32_t format = 3;
    if (!Attr(a, "format", &format)) return false;
    m_RuleList.format = static_cast<uint16_t>(format);
    // The presence of the attribute counts, not its value: noheader=0 drops the header as well.
    m_RuleList.header = a.values.count("noheader") == 0;
    m_Pending.kind = Pending::RuleList;
    return true;
  }
  if (head == ".groups") {
    if (m_Pending.kind != Pending::RuleList) return Fail(".groups outside a .rulelist");
    // ParseAttrs takes the first mode for a name, so it is put back in front: ".groups 1 0 2"
    // gives 1, 0, 2. A second .groups line appends to the first.
    std::vector<std::string> modes = a.plain;
    if (!a.name.empty()) modes.insert(modes.begin(), a.name);
    for (const std::string& m : modes) {
      uint32_t v = 0;
      if (!Number(m, &v)) return false;
      m_RuleList.groupModes.push_back(v);
    }
    return true;
  }
  if (head == ".rule") {
    if (m_Pending.kind != Pending::RuleList) return Fail(".rule outside a .rulelist");
    Rule r;
    r.name = a.name;
    uint32_t v = 0;
    if (!Attr(a, "flags", &v)) return false;
    r.flags = static_cast<uint16_t>(v);
    // v is shared by the attributes, so each default is set again before its Attr call; without
    // group= the rule gets 0xFFFF.
    v = 0xFFFF;
    if (!Attr(a, "group", &v)) return false;
    r.group = static_cast<uint16_t>(v);
    v = 0;
    if (!Attr(a, "order", &v)) return false;
    r.order = static_cast<uint16_t>(v);
    v = 0;
    if (!Attr(a, "sector", &v)) return false;
    r.sector = static_cast<uint16_t>(v);
    m_RuleList.rules.push_back(std::move(r));
    m_Vars = &m_RuleList.rules.back().vars;
    // No stream is open yet. Until a section head comes, Build accepts only .var, .init, .end and
    // blank or comment lines.
    m_Target = nullptr;
    m_InBody = true;
    m_InRule = true;
    return true;
  }
  if (head == ".datasetlist") {
    m_DataSetList = {};
    if (!Attr(a, "flag", &m_DataSetList.flag)) return false;
    m_Pending.kind = Pending::DataSetList;
    return true;
  }
  if (head == ".dataset") {
    if (m_Pending.kind != Pending::DataSetList) return Fail(".dataset outside a .datasetlist");
    DataSet d;
    d.name = a.name;
    d.second = a.values.count("second") ? a.values["second"] : "";
    m_DataSetList.sets.push_back(std::move(d));
    m_Vars = &m_DataSetList.sets.back().vars;
    return true;
  }
  if (head == ".instance") {
    m_Instance = {};
    if (!Attr(a, "model", &m_Instance.model, true) || !Attr(a, "control", &m_Instance.control)) return false;
    if (!TableHeader(a, &m_Instance.vars)) return false;
    m_Pending.kind = Pending::Instance;
    m_Vars = &m_Instance.vars;
    return true;
  }
  if (head == ".var") {
    if (m_Vars == nullptr) return Fail(".var without an owner");
    std::vector<std::string> f = a.plain;
    if (f.size() != 3) return Fail(".var name type offset size");
    VarDesc d;
    d.name = a.name;
    // The slot is the variable's position in its table, so the order of the .var lines matters.
    d.slot = static_cast<uint32_t>(m_Vars->vars.size());
    if (!Number(f[0], &d.type) || !Number(f[1], &d.offset) || !Number(f[2], &d.size)) return false;
    uint32_t flags = 0;
    if (!Attr(a, "flags", &flags) || !Attr(a, "array", &d.arrayFlag)) return false;
    d.flags = static_cast<uint16_t>(flags);
    // Checked before the subtraction below, which is unsigned and would wrap.
    if (d.offset < m_Vars->base) return Fail(".var offset below the table's base");
    // The block starts at the base: with base 16, offset 20 and size 8 the end is 12. The sum is
    // made in 64 bits so that offset 0xFFFFFFFC with size 8 and base 0 is refused instead of
    // wrapping to 4.
    const uint64_t end = static_cast<uint64_t>(d.offset - m_Vars->base) + d.size;
    if (end > 0xFFFFFFFFull) return Fail(".var beyond the block");
    // The block reaches to the furthest end seen, so variables may come in any order of offsets,
    // with gaps between them.
    if (end > m_Vars->blockSize) m_Vars->blockSize = static_cast<uint32_t>(end);
    m_Vars->vars.push_back(std::move(d));
    return true;
  }
  if (head == ".init") {
    if (m_Vars == nullptr) return Fail(".init without an owner");
    // The first number is the offset and the others are consecutive words: with base 16, ".init 20
    // 1 2" puts 1 at byte 4 and 2 at byte 8 and needs a block of 12 bytes. The .var lines that
    // make this room must come earlier.
    uint32_t offset = 0;
    if (!Number(a.name, &offset)) return false;
    for (size_t i = 0; i < a.plain.size(); ++i) {
      uint32_t v = 0;
      if (!Number(a.plain[i], &v)) return false;
      if (offset < m_Vars->base) return Fail(".init below the table's base");
      const size_t at = offset - m_Vars->base + 4 * i;
      if (at + 4 > m_Vars->blockSize) return Fail(".init beyond the variable block");
      // The block size never shrinks, so this keeps the values set before and fills the new bytes
      // with 0.
      m_Vars->initial.resize(m_Vars->blockSize, 0);
      std::memcpy(&m_Vars->initial[at], &v, 4);
    }
    return true;
  }
  return Fail("unknown directive " + head);
}

bool Builder::Build(const std::string& text) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  // Symbols first: every entry's name and key.
  for (size_t i = 0; i < lines.size(); ++i) {
    m_Line = static_cast<uint32_t>(i + 1);
    std::istringstream in(lines[i]);
    std::string head, name;
    in >> head >> name;
    if (head != ".model" && head != ".library" && head != ".function" && head != ".proclist" && head != ".rulelist" &&
        head != ".datasetlist" && head != ".instance")
      continue;
    Attrs a;
    std::string why;
    const std::string rest = lines[i].substr(lines[i].find(head) + head.size());
    if (!ParseAttrs(rest, &a, &why)) return Fail(why);
    uint32_t key = 0;
    auto it = a.values.find("key");
    // The key has to be a literal here: the symbols are still being gathered, so whether an @@Name
    // is known would depend on the order of the lines.
    if (it == a.values.end() || it->second.compare(0, 2, "@@") == 0 || !Number(it->second, &key))
      return Fail("key= missing or not a number");
    // All kinds of entry share one set of names, so a model and a function cannot have the same
    // one.
    if (!m_Symbols.emplace(a.name, key).second) return Fail("name defined twice: " + a.name);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    m_Line = static_cast<uint32_t>(i + 1);
    const std::string& line = lines[i];
    const size_t first = line.find_first_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
    // A ';' ends the head too, so a comment line has an empty head and is treated like a blank
    // one.
    std::string head = trimmed.substr(0, trimmed.find_first_of(" \t;"));
    if (m_InBody) {
      if (head == ".end") {
        if (!Close()) return false;
        continue;
      }
      if (m_InRule && (head == "start:" || head == "stop:" || head == "action:")) {
        // The lines gathered so far belong to the section before, so they are assembled into its
        // stream before the target changes.
        if (m_Target != nullptr && !Assemble(m_Target)) return false;
        Rule& r = m_RuleList.rules.back();
        m_Target = head == "start:" ? &r.start : head == "stop:" ? &r.stop : &r.action;
        m_BodyLine = m_Line + 1;
        continue;
      }
      // These are run at once and kept out of m_Body: they fill the variable table and are not
      // nodes for the assembler.
      if (head == ".var" || head == ".init") {
        if (!Directive(head, trimmed.substr(head.size()))) return false;
        m_BodyLine = m_Line + 1;
        continue;
      }
      if (m_Target == nullptr) {
        if (head.empty()) continue;
        return Fail("a node outside start:, stop: or action:");
      }
      // Blank and comment lines are stored as well, since the assembler counts lines from this
      // one.
      if (m_Body.empty()) m_BodyLine = m_Line;
      m_Body.push_back(line);
      continue;
    }
    if (head.empty()) continue;
    if (head[0] != '.') return Fail("a directive expected");
    if (!Directive(head, trimmed.substr(head.size()))) return false;
  }
  if (m_InBody) return Fail("unterminated block: .end missing");
  // The last entry has no directive after it that would flush it.
  Flush();
  // The models last: their reference tables name what followed them.
  for (ModelEntry& m : m_Models) {
    for (const auto& [slot, key] : m.defaults) {
      // Slots become positions, with 0 where no function was named: default=2 alone gives 0, 0,
      // key. If two functions name the same slot, the later one stays.
      if (m.model.defaults.size() <= slot) m.model.defaults.resize(slot + 1, 0);
      m.model.defaults[slot] = key;
    }
    rec::Writer w;
    if (!m.library) WriteModel(w, m.model);
    bfw::Entry e;
    e.name = m.name;
    e.key = m.key;
    e.data = w.take();
    e.refs = m.refs;
    m_Entries->push_back(std::move(e));
  }
  return true;
}

}  // namespace

// A null error is allowed, and the message is then lost. On failure, entries may already hold what
// was flushed before the fault, so the caller should not use the list.
bool BuildPackage(const std::string& text, std::vector<bfw::Entry>* entries, std::string* error) {
  std::string local;
  Builder b(entries, error != nullptr ? error : &local);
  return b.Build(text);
}

}  // namespace scrpkg
