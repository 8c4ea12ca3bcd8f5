// A recording tove::ActionScriptBridge: every exchange with its texts and
// event, in order; the answers (and the value GetVariable stores) are set
// by the test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tove/lib/tove_engine.h"

namespace flkittest {

class RecordingBridge : public tove::ActionScriptBridge {
 public:
  struct Exchange {
    std::string kind;  // "ReceiveEvent", "GetVariable", "SetVariable"
    std::vector<std::u16string> texts;
    std::vector<bool> nullTexts;  // which texts were null
    std::u16string value;         // SetVariable's value
    tove::EventInfo event{};
    std::u16string keyName;
  };

  i32 i32_ReceiveAnswer = 0;
  i32 i32_GetAnswer = 0;
  i32 i32_SetAnswer = 0;
  std::optional<std::u16string> getValue;  // stored by GetVariable when set
  std::vector<Exchange> exchanges;

  tove::Result ReceiveEvent(tove::Player* player, u32 count, const char16_t* const* texts,
                            const tove::EventInfo& event) override;
  tove::Result GetVariable(tove::Player* player, u32 count, const char16_t* const* texts,
                           tove::WideStringReceiver* value) override;
  tove::Result SetVariable(tove::Player* player, u32 nameCount, const char16_t* const* names, const char16_t* value,
                           const tove::EventInfo& event) override;

 private:
  Exchange& Record(const char* kind, u32 count, const char16_t* const* texts, const tove::EventInfo* event);
};

}  // namespace flkittest
