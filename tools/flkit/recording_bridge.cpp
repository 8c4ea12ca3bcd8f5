/*
 * Stands in for the script bridge: each callback copies its arguments into a new Exchange through
 * Record, then returns the answer preset for it.
 */
#include "flkit/recording_bridge.h"

namespace flkittest {

RecordingBridge::Exchange& RecordingBridge::Record(const char* kind, u32 count, const char16_t* const* texts,
                                                   const tove::EventInfo* event) {
  Exchange exchange;
  exchange.kind = kind;
  for (u32 i = 0; i < count; ++i) {
    exchange.nullTexts.push_back(texts[i] == nullptr);
    // A null text is stored as empty; nullTexts at the same index tells the two apart.
    exchange.texts.emplace_back(texts[i] != nullptr ? texts[i] : u"");
  }
  if (event != nullptr) {
    exchange.event = *event;
    // The copied event still holds the caller's keyName pointer, so later checks should read this
    // string instead.
    if (event->keyName != nullptr) exchange.keyName = event->keyName;
  }
  exchanges.push_back(std::move(exchange));
  // Refers into the vector, so it is good only until the next Record; SetVariable uses it at once.
  return exchanges.back();
}

tove::Result RecordingBridge::ReceiveEvent(tove::Player*, u32 count, const char16_t* const* texts,
                                           const tove::EventInfo& event) {
  Record("ReceiveEvent", count, texts, &event);
  return i32_ReceiveAnswer;
}

tove::Result RecordingBridge::GetVariable(tove::Player*, u32 count, const char16_t* const* texts,
                                          tove::WideStringReceiver* value) {
  Record("GetVariable", count, texts, nullptr);
  if (getValue.has_value() && value != nullptr) value->Set(getValue->c_str());
  return i32_GetAnswer;
}

tove::Result RecordingBridge::SetVariable(tove::Player*, u32 nameCount, const char16_t* const* names,
                                          const char16_t* value, const tove::EventInfo& event) {
  Record("SetVariable", nameCount, names, &event).value = value != nullptr ? value : u"";
  return i32_SetAnswer;
}

}  // namespace flkittest
