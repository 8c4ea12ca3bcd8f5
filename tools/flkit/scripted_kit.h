// The scripted player kit: a test double of flkit::Kit. It records every
// call the library makes on it (name and arguments, in order), answers from
// settings a test chooses, and runs scripted steps during a named call -
// system-interface calls into the library such as kit errors, frame periods
// and element registrations - as a real kit would from inside the call.
//
// Movie data goes through the library's header rules: a root movie whose
// version is not 8 reports kit error 10 and puts the placeholder movie (a
// version 7 "FWS" movie of 3032 bytes) in its place, which the header check
// then refuses.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/flkit/flkit.h"

namespace flkittest {

struct KitCall {
  std::string name;
  std::vector<double> args;
};

class ScriptedKit : public flkit::Kit {
 public:
  using Step = std::function<void(ScriptedKit& kit, flkit::KitPlayer* player)>;

  // Installs itself as the kit; the previous kit comes back when it goes.
  ScriptedKit();
  ~ScriptedKit() override;
  ScriptedKit(const ScriptedKit&) = delete;
  ScriptedKit& operator=(const ScriptedKit&) = delete;

  // Runs `step` during the next call named `call` (once; steps of one call
  // run in the order given).
  void During(const std::string& call, Step step);

  // What the library called, in order; names of the calls only.
  std::vector<std::string> Names() const;
  u32 Count(const std::string& name) const;
  void ClearCalls() { calls.clear(); }

  // System-interface calls a step may make.
  void ReportError(flkit::KitPlayer* player, u16 code);
  void SetFramePeriod(flkit::KitPlayer* player, u32 periodMs);
  void RegisterElement(flkit::KitPlayer* player, flkit::DisplayObject* object, const char16_t* id, bool hidden);
  void UnregisterElement(flkit::KitPlayer* player, flkit::DisplayObject* object, bool hidden);

  // A display object with its two element slots.
  flkit::DisplayObject* p_NewDisplayObject();
  void* p_Slot(flkit::DisplayObject* object, flkit::ElementSlot slot) const;
  u32 u32_LivePlayers() const { return static_cast<u32>(m_Players.size()); }
  flkit::KitPlayer* p_LastPlayer() const { return mp_LastPlayer; }
  const flkit::SystemInterface* p_GetTable() const { return mp_Table; }
  const flkit::LibraryServices* p_GetServices() const { return mp_Services; }

  // Answers (defaults: everything succeeds).
  bool b_CreateFails = false;
  u32 u32_MetadataReply = 0;
  bool b_RefuseData = false;
  u16 u16_Width = 640;
  u16 u16_Height = 480;
  u32 u32_InitRendering = flkit::kInitRenderingSuccess;
  std::deque<i32> advanceAnswers;  // then 0
  std::deque<i32> renderAnswers;   // then 0
  u32 u32_EventHandled = 1;
  u32 u32_MouseStatus = flkit::EventStatus::SUCCESS;
  u32 u32_KeyStatus = flkit::EventStatus::SUCCESS;
  bool b_PropertySucceeds = true;
  bool b_Busy = false;
  bool b_BitmapSucceeds = true;
  u32 u32_StreamAnswer = 1;  // DeliverStreamData: 1 accepted, 2 unsupported format
  u8 au8_Background[3] = {0x10, 0x20, 0x30};

  std::vector<KitCall> calls;
  // The last event's strings, as UTF-16.
  std::vector<std::u16string> lastEvent;

  // flkit::Kit
  void SetSystemInterface(const flkit::SystemInterface* table, const flkit::DirectFunctions* direct,
                          const flkit::LibraryServices* services) override;
  flkit::KitPlayer* CreatePlayer(void* movie, u32 flags, const flkit::KitAllocator& allocator) override;
  void DestroyPlayer(flkit::KitPlayer* player) override;
  flkit::SIContext* p_GetContext(flkit::KitPlayer* player) override;
  bool IsBusy(flkit::KitPlayer* player) override;
  void SetOption(flkit::KitPlayer* player, u32 option) override;
  u32 SetOptionByte(flkit::KitPlayer* player, u8 value) override;
  void SetAntiAliasing(flkit::KitPlayer* player, u32 mask) override;
  u32 ReadMetadata(flkit::KitPlayer* player, const u8* data, u32 size, flkit::MetadataRecord* record) override;
  u32 SetMovieData(flkit::KitPlayer* player, const char* url, const u8* data, u32 size, u32 reserved, bool copy,
                   u32 mode) override;
  u16 u16_GetMovieWidth(flkit::KitPlayer* player) override;
  u16 u16_GetMovieHeight(flkit::KitPlayer* player) override;
  u32 InitRendering(flkit::KitPlayer* player, u32 width, u32 height, u32 limit) override;
  i32 Advance(flkit::KitPlayer* player, bool alternate) override;
  i32 Render(flkit::KitPlayer* player) override;
  u32 SendEvent(flkit::KitPlayer* player, u32 count, const flkit::KitString* strings) override;
  u32 MouseEvent(flkit::KitPlayer* player, u16 x, u16 y, u32 code, i32 wheelDelta) override;
  u32 KeyEvent(flkit::KitPlayer* player, u32 keyRecord, u32 event) override;
  bool SetProperty(flkit::KitPlayer* player, flkit::DisplayObject* object, u32 index, f64 value) override;
  bool GetBackgroundColor(flkit::KitPlayer* player, u8 colour[3]) override;
  void* CreateBitmap(flkit::KitPlayer* player, const char* name, u32 width, u32 height) override;
  void SetElementSlot(flkit::DisplayObject* object, void* element, flkit::ElementSlot slot) override;
  u32 DeliverStreamData(flkit::KitPlayer* player, u16 streamId, u32 reserved, const u8* data, u32 size) override;
  void SetTextColour(flkit::KitPlayer* player, const u8 colour[4]) override;
  void SetTextTexture(flkit::KitPlayer* player, void* texture) override;
  void ApplyTextState(flkit::KitPlayer* player) override;

  // The placeholder movie put in place of data of an unsupported version.
  static const std::vector<u8>& Placeholder();

 private:
  struct PlayerRecord;
  void Record(const std::string& name, std::vector<double> args);
  void RunSteps(const std::string& name, flkit::KitPlayer* player);
  PlayerRecord* p_Record(flkit::KitPlayer* player) const;

  flkit::Kit* mp_Previous;
  const flkit::SystemInterface* mp_Table = nullptr;
  const flkit::DirectFunctions* mp_Direct = nullptr;
  const flkit::LibraryServices* mp_Services = nullptr;
  std::map<std::string, std::deque<Step>> m_Steps;
  std::map<flkit::KitPlayer*, std::unique_ptr<PlayerRecord>> m_Players;
  std::vector<std::unique_ptr<struct DisplayRecord>> m_Objects;
  flkit::KitPlayer* mp_LastPlayer = nullptr;
};

}  // namespace flkittest
