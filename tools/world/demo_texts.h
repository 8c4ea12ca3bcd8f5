// The demo's texts: a text modifier on the world with one text group whose
// lines exist in French and English (text lists of version 4) and a
// dialogue descriptor of version 8: a greeting (item 1) whose two links are
// the answers (items 2 and 3), offered in turn (sequential mode 0x10) while
// the greeting stays current (0x800). All three are enabled by default and
// have no delay, so a context offers the greeting, then answer 2, answer 3,
// answer 2, ... The demo's script (demo/script.txt, the root's second
// track) takes one offer every kDemoTalkPeriod frames from frame
// kDemoTalkFirst on, validates it and shows the first text of its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoTexts = 0x2F000001;       // the text modifier record
constexpr uint32_t kDemoTextGroup = 0x2F000002;   // the text group
constexpr uint32_t kDemoTextListFr = 0x2F000003;  // its French list
constexpr uint32_t kDemoTextListEn = 0x2F000004;  // its English list
constexpr uint32_t kDemoDialogue = 0x2F000005;    // the dialogue descriptor
constexpr uint32_t kDemoTalkFirst = 150;
constexpr uint32_t kDemoTalkPeriod = 120;
// The items and the lines, in the order of the text ids 1 to 3.
constexpr uint32_t kDemoGreeting = 1, kDemoAnswers[2] = {2, 3};
inline const char16_t* const kDemoLinesFr[3] = {u"Bonjour, voyageur !", u"Bonjour a vous.", u"Au revoir."};
inline const char16_t* const kDemoLinesEn[3] = {u"Hello, traveller!", u"Hello to you.", u"Goodbye."};

// Adds the texts' entries and the modifier to the world's modifiers.
bool AddDemoTexts(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* worldModifiers);

}  // namespace wtool
