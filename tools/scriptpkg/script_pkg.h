// Script package writer: the stored entries of scripts (variable tables,
// functions, procedure lists, rule lists, data-set lists, models, instances),
// written from the field tables of their formats, not from the loaders.
// Every field carries its read mode, so one writer makes the entry form
// (variant 0) and the streamed-load variants (rec::Writer leaves out what
// they do not carry). Strings are a u32 length and the bytes without a
// terminator; everything is little-endian.
//
// Variable table:
//   header: none (the first word is the count; base 0xFFFFFFFF, format 0),
//   0xC0DEC0DE base count (format 0) or 0xC0DEC0DF base count format;
//   per description: slot, type; format >= 1: dimension; format >= 2: a u32
//   (mode 1); offset, size, array flag, two further words; name length and
//   three further lengths; u16 flags; stored byte; save structure byte;
//   format >= 3: save id byte; member-table word; the name; the three further
//   texts (mode 1); for a structure (0x2F0000, or 0x4D0000 in format >= 2)
//   0xABCD6666 or its member table;
//   then block size, initial-value size and, when that is not 0, the
//   block-size bytes of initial values.
//
// A package text names entries and their streams (scr-pkg reads it):
//   .model Name key=K [parent=@@P] [dll="x.dll" factory="Make"] [base=B]
//          [format=F]  base= stores the table with 0xC0DEC0DE and the base,
//                      format= with 0xC0DEC0DF (base 0 unless given)
//   .var name type offset size [flags=F] [array=N]     (to the latest owner;
//                                                      offsets from the base)
//   .init offset w ...                                 initial words
//   .function Name key=K [default=n] [flags=F] ... .end   (a stream body)
//   .proclist Name key=K / .proc Name [flags=F] ... .end
//   .rulelist Name key=K [format=F] / .groups mode ... /
//     .rule Name [flags=F group=G order=O sector=S] start: ... stop: ... action: ... .end
//   .datasetlist Name key=K [flag=1] / .dataset Name [second=Name]
//   .instance Name key=K model=@@M [control=C] [base=B] [format=F]
//   .library Name key=K            the global library: the procedure lists
//                                  that follow are its references (kind
//                                  0xFFFFFFFF); its entry holds no data
// Functions, procedure lists, rule lists and data-set lists belong to the
// latest model or library (its reference table); every name is a symbol
// (@@Name) for the streams. Models and libraries are written last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace scrpkg {

constexpr uint32_t kVarHeaderDE = 0xC0DEC0DE;
constexpr uint32_t kVarHeaderDF = 0xC0DEC0DF;
constexpr uint32_t kNoMembers = 0xABCD6666;
constexpr uint32_t kTypeStruct = 0x2F0000;
constexpr uint32_t kTypeList = 0x4D0000;
// Kinds of a model's references.
constexpr uint32_t kRefFunction = 0xFFFFFFFF;
constexpr uint32_t kRefProcList = 0xFFFFFFFE;
constexpr uint32_t kRefRuleList = 0xFFFFFFFD;
constexpr uint32_t kRefDataSetList = 0xFFFFFFFC;

enum class VarHeader { None, DE, DF };

struct VarTable;

struct VarDesc {
  uint32_t slot = 0;
  uint32_t type = 0x140000;
  uint32_t dimension = 0x10000;
  uint32_t offset = 0;
  uint32_t size = 4;
  uint32_t arrayFlag = 0;
  uint32_t further1 = 0, further2 = 0;
  std::string name;
  std::string furtherTexts[3];
  uint16_t flags = 0;
  uint8_t storedByte = 0;
  uint8_t saveStruct = 0;
  uint8_t saveId = 0;
  uint32_t memberWord = 0;
  std::shared_ptr<VarTable> members;  // structures: null writes 0xABCD6666
};

struct VarTable {
  VarHeader header = VarHeader::None;
  uint32_t base = 0;
  uint32_t format = 0;  // DF only
  std::vector<VarDesc> vars;
  uint32_t blockSize = 0;
  std::vector<uint8_t> initial;  // empty, or blockSize bytes
};

struct Function {
  bool header = true;  // 0xC0DEC0DE, version, flags, name
  uint32_t version = 1;
  uint32_t flags = 0;  // bit 1: overridable; bit 2: runs once more on a switch
  std::string name;
  VarTable locals;
  std::vector<uint32_t> stream;
};

struct Procedure {
  VarTable locals;
  std::string name;
  uint16_t flags = 1;  // bits 0-1: callable through a signal
  std::vector<uint32_t> stream;
};

struct ProcList {
  VarTable vars;
  std::vector<Procedure> procs;
  uint32_t trailing = 0;
};

struct Rule {
  uint16_t flags = 0;
  uint16_t group = 0xFFFF;
  uint16_t order = 0;
  VarTable vars;
  std::string name;
  std::vector<uint32_t> start, stop, action;
  uint16_t sector = 0;
};

struct RuleList {
  bool header = true;  // 0xC0DE and the format; without it the format is 0
  uint16_t format = 3;
  std::vector<Rule> rules;
  std::vector<uint32_t> groupModes;  // format >= 1
  uint32_t trailing = 0;
};

struct DataSet {
  std::string name;
  std::string second;  // stored when the list's flag is not 0
  VarTable vars;
};

struct DataSetList {
  uint32_t flag = 0;
  std::vector<DataSet> sets;
};

struct Model {
  uint32_t parent = 0;
  VarTable vars;
  std::vector<uint32_t> defaults;  // default-function keys, at most 5
  std::string dll, factory;        // at most 127 characters each
};

struct Instance {
  uint32_t control = 0;
  uint16_t version = 0;  // modifier data version: 1 and later store the extra bytes
  uint32_t model = 0;
  VarTable vars;
  std::vector<uint8_t> extra;
};

void WriteVarTable(rec::Writer& w, const VarTable& t);
void WriteFunction(rec::Writer& w, const Function& f);
void WriteProcList(rec::Writer& w, const ProcList& p);
void WriteRuleList(rec::Writer& w, const RuleList& r);
void WriteDataSetList(rec::Writer& w, const DataSetList& d);
void WriteModel(rec::Writer& w, const Model& m);
void WriteInstance(rec::Writer& w, const Instance& i);

// A package text made into bigfile entries (the model references included).
// False, with "line: reason" in *error, when the text is refused.
bool BuildPackage(const std::string& text, std::vector<bfw::Entry>* entries, std::string* error);

}  // namespace scrpkg
