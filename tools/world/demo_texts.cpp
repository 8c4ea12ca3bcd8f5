/*
 * Builds the demo's texts in memory and passes them to the bigfile writer as five entries: the
 * text group, its two lists, the dialogue and the text modifier. The header's constants fill value
 * structs, which the txttool writers turn into bytes and references. A shared number ties the
 * parts together: group record n, line n of each list and dialogue item n belong to the same text.
 */
#include "world/demo_texts.h"

#include "texts/text_writers.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kTextType = 8;
constexpr uint32_t kFr = 0, kEn = 1;
constexpr uint32_t kEnabled = 0x4, kSequential = 0x10, kKeepCurrent = 0x800;

// The parameter type accepts only arrays of exactly three lines. Ids start at 1, so lines[0]
// becomes text 1, the greeting's.
txttool::TextListValues DemoList(const char16_t* const (&lines)[3]) {
  txttool::TextListValues list;
  list.version = 4;
  for (uint32_t i = 0; i < 3; ++i) {
    txttool::TextLineValues line;
    line.id = i + 1;
    line.offset = txttool::TextListWriter::AddText(list, lines[i]);
    list.lines.push_back(line);
  }
  return list;
}

// The item's id doubles as the text id within the group, so renumbering an item also changes the
// line it shows.
txttool::DialogItemValues DemoItem(uint32_t id, uint32_t flags, std::vector<uint32_t> links) {
  txttool::DialogItemValues item;
  item.id = id;
  item.flags = flags;
  item.links = std::move(links);
  item.texts[0][0] = kDemoTextGroup;
  item.texts[0][1] = id;
  item.presence = 0;
  return item;
}

}  // namespace

bool AddDemoTexts(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* worldModifiers) {
  txttool::TextGroupValues group;
  for (uint32_t id = 1; id <= 3; ++id) {
    txttool::TextRecordValues record;
    record.id = id;
    record.priority = 1;
    group.records.push_back(record);
  }
  group.languages = {{kDemoTextListFr, 0, kFr}, {kDemoTextListEn, 0, kEn}};
  txttool::DialogueValues dialogue;
  // The greeting's flags add up to 0x814; the answers carry 0x4 alone and link nowhere.
  dialogue.items = {DemoItem(kDemoGreeting, kEnabled | kSequential | kKeepCurrent, {kDemoAnswers[0], kDemoAnswers[1]}),
                    DemoItem(kDemoAnswers[0], kEnabled, {}), DemoItem(kDemoAnswers[1], kEnabled, {})};
  txttool::TxtRecordValues record;
  record.groups = {kDemoTextGroup};
  record.descriptors = {kDemoDialogue};
  // The chain stops at the first entry refused, leaving its reason in the error.
  if (!writer.Add(MakeEntry("demo.txg", kDemoTextGroup, txttool::TextGroupWriter::Bytes(group),
                            txttool::TextGroupWriter::Refs(group)),
                  error) ||
      !writer.Add(MakeEntry("demo_fr.txl", kDemoTextListFr, txttool::TextListWriter::Bytes(DemoList(kDemoLinesFr))),
                  error) ||
      !writer.Add(MakeEntry("demo_en.txl", kDemoTextListEn, txttool::TextListWriter::Bytes(DemoList(kDemoLinesEn))),
                  error) ||
      !writer.Add(MakeEntry("demo.txd", kDemoDialogue, txttool::DialogueWriter::Bytes(dialogue)), error) ||
      !writer.Add(MakeEntry("demo.txt", kDemoTexts, txttool::TxtRecordWriter::Bytes(record),
                            txttool::TxtRecordWriter::Refs(record)),
                  error))
    return false;
  // Reached only once all five entries are in, so a failure leaves the caller's list untouched.
  worldModifiers->push_back({kDemoTexts, 0, kTextType});
  return true;
}

}  // namespace wtool
