/*
 * Plays the player kit for a test: construction swaps it in, the library's calls land here, and
 * destruction restores the earlier kit. Many calls share one path: log through Record, run the
 * steps queued under that name, then return the answer the test chose. Steps can call back into
 * the library through the table kept by SetSystemInterface, so that call must come first for them
 * to have an effect. Player handles and display objects are really pointers to records this object
 * owns.
 */
#include "flkit/scripted_kit.h"

namespace flkittest {

// The record's address doubles as the player handle, and p_GetContext hands out a pointer to its
// context, so a record must not move while its player lives. Holding it by unique_ptr in the map
// ensures that.
struct ScriptedKit::PlayerRecord {
  flkit::SIContext context;
  flkit::KitAllocator allocator;
  std::vector<u8> data;
};

// The kit's display object: its two element slots.
struct DisplayRecord {
  // Indexed by the numeric value of ElementSlot, which must therefore stay below 2.
  void* ap_Slots[2] = {nullptr, nullptr};
};

namespace {
flkit::KitPlayer* ScriptedPlayerHandle(void* record) { return static_cast<flkit::KitPlayer*>(record); }
// Log arguments are doubles, so addresses are stored as numbers; these are exact up to 2^53.
double ScriptedPointer(const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// The previous kit is read before this one replaces it. Nested instances must go in reverse order
// of creation, or the wrong kit is put back.
ScriptedKit::ScriptedKit() : mp_Previous(flkit::p_GetKit()) { flkit::SetKit(this); }

ScriptedKit::~ScriptedKit() { flkit::SetKit(mp_Previous); }

void ScriptedKit::During(const std::string& call, Step step) { m_Steps[call].push_back(std::move(step)); }

std::vector<std::string> ScriptedKit::Names() const {
  std::vector<std::string> names;
  for (const KitCall& call : calls) names.push_back(call.name);
  return names;
}

u32 ScriptedKit::Count(const std::string& name) const {
  u32 n = 0;
  for (const KitCall& call : calls) n += call.name == name ? 1 : 0;
  return n;
}

void ScriptedKit::Record(const std::string& name, std::vector<double> args) {
  calls.push_back({name, std::move(args)});
}

void ScriptedKit::RunSteps(const std::string& name, flkit::KitPlayer* player) {
  auto found = m_Steps.find(name);
  if (found == m_Steps.end()) return;
  std::deque<Step> steps;
  // The queue is taken out of the map before any step runs, so a step may call During or re-enter
  // the same method without disturbing this loop. A step that queues another under "Advance" while
  // inside Advance sees it run in the next Advance.
  steps.swap(found->second);
  m_Steps.erase(found);
  for (Step& step : steps) step(*this, player);
}

// Gives null for a player that was never created here or is already destroyed.
ScriptedKit::PlayerRecord* ScriptedKit::p_Record(flkit::KitPlayer* player) const {
  auto found = m_Players.find(player);
  return found != m_Players.end() ? found->second.get() : nullptr;
}

void ScriptedKit::ReportError(flkit::KitPlayer* player, u16 code) {
  // Does nothing when no table is installed or its entry is empty.
  if (mp_Table != nullptr && mp_Table->SI_ReportError != nullptr) mp_Table->SI_ReportError(player, code);
}

void ScriptedKit::SetFramePeriod(flkit::KitPlayer* player, u32 periodMs) {
  if (mp_Table != nullptr && mp_Table->SI_SetFramePeriod != nullptr) mp_Table->SI_SetFramePeriod(player, periodMs);
}

void ScriptedKit::RegisterElement(flkit::KitPlayer* player, flkit::DisplayObject* object, const char16_t* id,
                                  bool hidden) {
  if (mp_Table == nullptr) return;
  // Null for an unknown player, and passed on to the library as it is.
  flkit::SIContext* context = p_GetContext(player);
  if (hidden) {
    mp_Table->SI_RegisterHiddenMovieElement(context, object, id);
  } else {
    mp_Table->SI_RegisterMovieElement(context, object, id);
  }
}

void ScriptedKit::UnregisterElement(flkit::KitPlayer* player, flkit::DisplayObject* object, bool hidden) {
  if (mp_Table == nullptr) return;
  flkit::SIContext* context = p_GetContext(player);
  // Passes back whatever SetElementSlot last stored, or null if the slot was never filled.
  void* element = p_Slot(object, hidden ? flkit::ElementSlot::HIDDEN : flkit::ElementSlot::NORMAL);
  if (hidden) {
    mp_Table->SI_UnregisterHiddenMovieElement(context, element);
  } else {
    mp_Table->SI_UnregisterMovieElement(context, element);
  }
}

flkit::DisplayObject* ScriptedKit::p_NewDisplayObject() {
  // Each object is allocated separately, so its address holds while the vector grows, and it lives
  // as long as this kit.
  m_Objects.push_back(std::make_unique<DisplayRecord>());
  return reinterpret_cast<flkit::DisplayObject*>(m_Objects.back().get());
}

void* ScriptedKit::p_Slot(flkit::DisplayObject* object, flkit::ElementSlot slot) const {
  return reinterpret_cast<DisplayRecord*>(object)->ap_Slots[static_cast<u32>(slot)];
}

const std::vector<u8>& ScriptedKit::Placeholder() {
  static const std::vector<u8> placeholder = [] {
    std::vector<u8> bytes(3032, 0);
    bytes[0] = 'F';
    bytes[1] = 'W';
    bytes[2] = 'S';
    bytes[3] = 7;
    // The length is little-endian: 3032 is 0x0BD8, giving 0xD8 then 0x0B, with the two higher
    // bytes left at zero.
    bytes[4] = 3032 & 0xFF;
    bytes[5] = 3032 >> 8;
    return bytes;
  }();
  return placeholder;
}

void ScriptedKit::SetSystemInterface(const flkit::SystemInterface* table, const flkit::DirectFunctions* direct,
                                     const flkit::LibraryServices* services) {
  // Only the pointers are kept, so the three tables must outlive their use here.
  mp_Table = table;
  mp_Direct = direct;
  mp_Services = services;
}

flkit::KitPlayer* ScriptedKit::CreatePlayer(void* movie, u32 flags, const flkit::KitAllocator& allocator) {
  Record("CreatePlayer", {static_cast<double>(flags)});
  if (b_CreateFails) {
    // Steps still run for a failed creation, but with a null player.
    RunSteps("CreatePlayer", nullptr);
    return nullptr;
  }
  auto record = std::make_unique<PlayerRecord>();
  flkit::KitPlayer* handle = ScriptedPlayerHandle(record.get());
  record->context.p_Movie = movie;
  record->context.p_Player = handle;
  record->context.u32_Flags = flkit::u32_ContextFlags(flags);
  record->allocator = allocator;
  // Stored before the steps run, so a step can already reach the new player's context. Moving the
  // unique_ptr leaves the handle's address unchanged.
  m_Players[handle] = std::move(record);
  mp_LastPlayer = handle;
  RunSteps("CreatePlayer", handle);
  return handle;
}

void ScriptedKit::DestroyPlayer(flkit::KitPlayer* player) {
  Record("DestroyPlayer", {ScriptedPointer(player)});
  // The steps come before the erase, so they can still use the context. Afterwards p_LastPlayer
  // may still return this handle, which is then fit only for comparison.
  RunSteps("DestroyPlayer", player);
  m_Players.erase(player);
}

flkit::SIContext* ScriptedKit::p_GetContext(flkit::KitPlayer* player) {
  PlayerRecord* record = p_Record(player);
  return record != nullptr ? &record->context : nullptr;
}

// Answered without a log entry, so polling does not disturb Names or Count.
bool ScriptedKit::IsBusy(flkit::KitPlayer*) { return b_Busy; }

// No steps run here, so one queued under this name stays waiting; the same goes for the other
// methods that only call Record.
void ScriptedKit::SetOption(flkit::KitPlayer*, u32 option) { Record("SetOption", {static_cast<double>(option)}); }

u32 ScriptedKit::SetOptionByte(flkit::KitPlayer*, u8 value) {
  Record("SetOptionByte", {static_cast<double>(value)});
  return 1;
}

void ScriptedKit::SetAntiAliasing(flkit::KitPlayer*, u32 mask) {
  Record("SetAntiAliasing", {static_cast<double>(mask)});
}

u32 ScriptedKit::ReadMetadata(flkit::KitPlayer* player, const u8*, u32 size, flkit::MetadataRecord* record) {
  Record("ReadMetadata", {static_cast<double>(size)});
  RunSteps("ReadMetadata", player);
  // The block comes from the record's own allocator, and only when the record has no data yet. Its
  // 16 bytes are not filled in, and the length is 0 if allocation fails. The reply is independent
  // of all this.
  if (record != nullptr && record->m_Allocator.pfn_Allocate != nullptr && record->p_Data == nullptr) {
    record->p_Data = record->m_Allocator.pfn_Allocate(record->m_Allocator.p_Context, 16);
    record->u32_Length = record->p_Data != nullptr ? 16 : 0;
  }
  return u32_MetadataReply;
}

u32 ScriptedKit::SetMovieData(flkit::KitPlayer* player, const char*, const u8* data, u32 size, u32, bool copy,
                              u32 mode) {
  Record("SetMovieData", {static_cast<double>(size), copy ? 1.0 : 0.0, static_cast<double>(mode)});
  RunSteps("SetMovieData", player);
  // Tested after the steps, so a step can switch refusal on for this very call. No kit error is
  // reported on this path.
  if (b_RefuseData || mp_Services == nullptr) return 0;
  if (mp_Services->pfn_MovieVersion(data, size) != 8) {
    ReportError(player, flkit::KitError::UNSUPPORTED_VERSION);
    // Data and size change together, so the header check below judges the 3032 placeholder bytes
    // and not the caller's movie.
    data = Placeholder().data();
    size = static_cast<u32>(Placeholder().size());
  }
  if (!mp_Services->pfn_CheckHeader(data, size, nullptr)) return 0;
  PlayerRecord* record = p_Record(player);
  // The bytes are kept only if a copy was asked for and the header passed; otherwise any earlier
  // copy stays.
  if (record != nullptr && copy) record->data.assign(data, data + size);
  return 1;
}

u16 ScriptedKit::u16_GetMovieWidth(flkit::KitPlayer*) { return u16_Width; }
u16 ScriptedKit::u16_GetMovieHeight(flkit::KitPlayer*) { return u16_Height; }

u32 ScriptedKit::InitRendering(flkit::KitPlayer* player, u32 width, u32 height, u32 limit) {
  Record("InitRendering", {static_cast<double>(width), static_cast<double>(height), static_cast<double>(limit)});
  RunSteps("InitRendering", player);
  // Read after the steps, so a step can still change the result of the current call.
  return u32_InitRendering;
}

i32 ScriptedKit::Advance(flkit::KitPlayer* player, bool alternate) {
  Record("Advance", {alternate ? 1.0 : 0.0});
  RunSteps("Advance", player);
  // The queue is looked at after the steps, so a step may push the answer for this call. With
  // answers {5, 6} the calls return 5, 6, then DONE from there on.
  if (advanceAnswers.empty()) return flkit::Answer::DONE;
  const i32 answer = advanceAnswers.front();
  advanceAnswers.pop_front();
  return answer;
}

i32 ScriptedKit::Render(flkit::KitPlayer* player) {
  Record("Render", {});
  RunSteps("Render", player);
  if (renderAnswers.empty()) return flkit::Answer::DONE;
  const i32 answer = renderAnswers.front();
  renderAnswers.pop_front();
  return answer;
}

u32 ScriptedKit::SendEvent(flkit::KitPlayer* player, u32 count, const flkit::KitString* strings) {
  Record("SendEvent", {static_cast<double>(count)});
  lastEvent.clear();
  // Copied by explicit length before the steps run, so a step can read lastEvent and the text
  // needs no terminator. The previous event's strings are replaced, not added to.
  for (u32 i = 0; i < count; ++i) lastEvent.emplace_back(strings[i].p_Text, strings[i].u32_Length);
  RunSteps("SendEvent", player);
  return u32_EventHandled;
}

u32 ScriptedKit::MouseEvent(flkit::KitPlayer* player, u16 x, u16 y, u32 code, i32 wheelDelta) {
  Record("MouseEvent",
         {static_cast<double>(x), static_cast<double>(y), static_cast<double>(code), static_cast<double>(wheelDelta)});
  RunSteps("MouseEvent", player);
  return u32_MouseStatus;
}

u32 ScriptedKit::KeyEvent(flkit::KitPlayer* player, u32 keyRecord, u32 event) {
  Record("KeyEvent", {static_cast<double>(keyRecord), static_cast<double>(event)});
  RunSteps("KeyEvent", player);
  return u32_KeyStatus;
}

bool ScriptedKit::SetProperty(flkit::KitPlayer* player, flkit::DisplayObject* object, u32 index, f64 value) {
  // The value is logged only; nothing is stored on the object.
  Record("SetProperty", {ScriptedPointer(object), static_cast<double>(index), value});
  RunSteps("SetProperty", player);
  return b_PropertySucceeds;
}

bool ScriptedKit::GetBackgroundColor(flkit::KitPlayer*, u8 colour[3]) {
  Record("GetBackgroundColor", {});
  for (u32 i = 0; i < 3; ++i) colour[i] = au8_Background[i];
  return true;
}

void* ScriptedKit::CreateBitmap(flkit::KitPlayer*, const char*, u32 width, u32 height) {
  Record("CreateBitmap", {static_cast<double>(width), static_cast<double>(height)});
  // One static byte gives a non-null token shared by all bitmaps; it has no pixels behind it, so
  // width and height matter only in the log.
  static u8 bitmap;
  return b_BitmapSucceeds ? &bitmap : nullptr;
}

void ScriptedKit::SetElementSlot(flkit::DisplayObject* object, void* element, flkit::ElementSlot slot) {
  Record("SetElementSlot", {ScriptedPointer(object), ScriptedPointer(element), static_cast<double>(slot)});
  // Lets p_Slot and UnregisterElement find the element later; a null element empties the slot.
  reinterpret_cast<DisplayRecord*>(object)->ap_Slots[static_cast<u32>(slot)] = element;
}

u32 ScriptedKit::DeliverStreamData(flkit::KitPlayer*, u16 streamId, u32, const u8*, u32 size) {
  // Only the stream id and size are logged, not the bytes.
  Record("DeliverStreamData", {static_cast<double>(streamId), static_cast<double>(size)});
  return u32_StreamAnswer;
}

void ScriptedKit::SetTextColour(flkit::KitPlayer*, const u8 colour[4]) {
  Record("SetTextColour", {static_cast<double>(colour[0]), static_cast<double>(colour[1]),
                           static_cast<double>(colour[2]), static_cast<double>(colour[3])});
}

void ScriptedKit::SetTextTexture(flkit::KitPlayer*, void* texture) {
  Record("SetTextTexture", {ScriptedPointer(texture)});
}

void ScriptedKit::ApplyTextState(flkit::KitPlayer*) { Record("ApplyTextState", {}); }

}  // namespace flkittest
