/*
 * Answers the player kit's calls by turning its handles into library objects and passing the work
 * on. Entries that get a kit player first look up its SIContext; from a context the path runs to
 * the Movie and on to the owning PlayerPrivate, whose stack, profiler and tweens do the work.
 * Where that chain ends early, the memory, time, profiler and tween entries answer with null,
 * zero, an error code or no action, or go to the stub without a player. Both tables are built on
 * first use, and InstallKitInterface hands them to the kit.
 */
#include "tove/lib/tove_system_interface.h"

#include <atomic>
#include <cstdarg>

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_fonts.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_movie_data.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_si_exchanges.h"
#include "tove/lib/tove_si_rendering.h"
#include "tove/lib/tove_tween.h"
#include "tove/lib/wisp_clock.h"
#include "tove/lib/wisp_format.h"
#include "tove/lib/wisp_string.h"

namespace tove {

namespace {

// One kit error: the name for the log, the result that SI_ReportError stores in the movie, and
// whether the code also raises an internal error.
struct KitErrorEntry {
  u16 u16_Code;
  const char* pz_Name;
  i32 i32_Result;
  bool b_Assert;
};
// Searched by code, not indexed, so gaps are allowed: 14 has no entry and is treated as unknown.
// Several codes share a result, so a result does not lead back to one code.
const KitErrorEntry kSystemKitErrors[] = {
    {1, "OutOfMemoryError", -2, false},
    {2, "StackLimitReachedError", -7, false},
    {3, "CorruptSWFDataError", -8, false},
    {4, "ActionScriptStuckError", -30, false},
    {5, "InvalidKeyError", -1, true},
    {6, "BadImageDataError", -10, false},
    {7, "BadSoundDataError", -1, true},
    {8, "RootMovieUnloadedError", -11, false},
    {9, "ImageDecodeMemoryError", -3, false},
    {10, "CorruptDataError -- Unsupported KEL/SWF version", -1, false},
    {11, "NetworkMemoryError", -4, false},
    {12, "InvalidFrameBufferError", -1, true},
    {13, "InvalidFrameNumberError", -29, false},
    {15, "AS3Error", -22, false},
    {16, "RenderingStuckError", -22, false},
    {254, "", 3, false},
    {255, "Next_ErrorCode", -1, true},
};

const KitErrorEntry* SystemFindKitError(u16 code) {
  for (const KitErrorEntry& entry : kSystemKitErrors) {
    if (entry.u16_Code == code) return &entry;
  }
  return nullptr;
}

// One flag for each line of kSystemLatin1Lines, at the same index. The flags are global, so the
// advice is shared by all players and not repeated for each.
std::atomic<bool> g_systemLatin1Once[4];

const char* const kSystemLatin1Lines[4] = {
    "String conversion to Unicode assuming Latin-1 code page which will cause data corruption if the data is not "
    "Latin-1 encoded.\n",
    "-> This will happen when loading external files in ActionScript with System.useCodePage set to true.\n",
    "-> To prevent this warning and potential data corruption, save all external files with a Unicode encoding "
    "(UTF-8 or UTF-16) and set System.useCodePage to false.\n",
    "-> If you have not set System.useCodePage to true and you are encountering this message, please contact the "
    "Tove team.\n",
};

// One common bit is enough, so a level made of several bits passes when any of them is enabled.
bool SystemInMask(u32 level) { return (Engine::u32_GetLogMask() & level) != 0; }

// Goes from the private part to the Player that allocations are made for; null when the context
// leads to no player.
Player* SystemOwnerOf(const flkit::SIContext* context) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  return owner != nullptr ? owner->mp_Owner : nullptr;
}

// Hands a converted text of `count` units (and its terminator) to the
// receiver, then frees it.
template <class Char, class Source>
u16 SystemConvert(const flkit::SIContext* context, const Source* text, flkit::TextReceiver* receiver) {
  // A null text counts as zero units, so the receiver still gets an empty, terminated text.
  u32 count = 0;
  while (text != nullptr && text[count] != 0) ++count;
  // Room for the terminator is included: "abc" as char16_t takes (3 + 1) * 2 = 8 bytes. The block
  // ends with this function, so the receiver must not keep the pointer after its call.
  StubBlock block((count + 1) * static_cast<u32>(sizeof(Char)), 8, SystemOwnerOf(context), TOVE_SOURCE_LOCATION);
  Char* converted = static_cast<Char*>(block.p_Get());
  if (converted == nullptr) return 0;
  for (u32 i = 0; i < count; ++i) converted[i] = static_cast<Char>(static_cast<u32>(text[i]) & 0xFFFFu);
  converted[count] = 0;
  if (receiver != nullptr && receiver->pfn_Receive != nullptr) receiver->pfn_Receive(receiver, converted);
  return 1;
}

// The entries marked "context": they take the kit player.
void SystemSetFramePeriodEntry(flkit::KitPlayer* player, u32 periodMs) {
  SI_SetFramePeriod(p_ContextOfKitPlayer(player), periodMs);
}
void SystemReportErrorEntry(flkit::KitPlayer* player, u16 code) { SI_ReportError(p_ContextOfKitPlayer(player), code); }
u16 SystemCapabilitiesEntry(flkit::KitPlayer* player) { return SI_GetCapabilities(p_ContextOfKitPlayer(player)); }
u16 SystemToUnicodeEntry(flkit::KitPlayer* player, const char* text, flkit::TextReceiver* receiver) {
  return SI_CStringToUnicode(p_ContextOfKitPlayer(player), text, receiver);
}
u16 SystemToCStringEntry(flkit::KitPlayer* player, const char16_t* text, flkit::TextReceiver* receiver) {
  return SI_UnicodeToCString(p_ContextOfKitPlayer(player), text, receiver);
}
void SystemLogAdviceEntry(flkit::KitPlayer* player, const char* text, u32 unused, u32 level) {
  SI_LogAdvice(p_ContextOfKitPlayer(player), text, unused, level);
}
u16 SystemPlatformEntry(flkit::KitPlayer* player, char* buffer128) {
  return SI_GetPlatformString(p_ContextOfKitPlayer(player), buffer128);
}

}  // namespace

// Both the kit and the player may be missing, for instance before a kit is installed; the entries
// then go on with a null context.
flkit::SIContext* p_ContextOfKitPlayer(flkit::KitPlayer* player) {
  flkit::Kit* kit = flkit::p_GetKit();
  return kit != nullptr && player != nullptr ? kit->p_GetContext(player) : nullptr;
}

// The player is reached only through the movie, so a context without a movie counts as having no
// player.
PlayerPrivate* p_PlayerOfContext(const flkit::SIContext* context) {
  Movie* movie = p_MovieOfContext(context);
  return movie != nullptr ? movie->p_GetOwner() : nullptr;
}

// ---- Memory ----

i32 i32_SizeClassOf(u32 size) {
  // Sizes up to 8 are split off first, which also keeps size 0 from wrapping in size - 1. For the
  // rest, 9 and 16 give class 1, 17 gives 2 and 80 gives 79 / 16 + 1 = 5.
  if (size > 80) return -1;
  return size <= 8 ? 0 : static_cast<i32>((size - 1) / 16 + 1);
}

// The kit's file and line are passed on, so the stub sees the place of the request and not this
// function. A given pool raises the internal error, but the request is still served by the stub.
void* SI_Alloc(void* playerPrivate, void* pool, u32 size, const char* file, u32 line) {
  auto* owner = static_cast<PlayerPrivate*>(playerPrivate);
  if (owner == nullptr) return MemAllocStub::Allocate(size, 8, nullptr, file, line);
  // SI_CreatePool answers none and the size-class pools stay empty (page
  // pools are not configured), so every request ends in the stub.
  if (pool != nullptr) TOVE_INTERNAL_ERROR("pool == 0");
  return MemAllocStub::Allocate(size, 8, owner->mp_Owner, file, line);
}

// Needs neither player nor pool, which holds only as long as every block from SI_Alloc comes from
// the stub. A pool added there would need a way to tell its blocks apart here.
void SI_Free(void* pointer) { MemAllocStub::Free(pointer); }

void* SI_CreatePool(void*, const char*, u32, u32) {
  (void)b_PagePoolsConfigured();
  return nullptr;
}

// The kit brackets its temporary memory with these three entries: it takes SI_StackGetTop,
// allocates, and gives that marker to SI_StackFree. Blocks from here must not go to SI_Free, since
// they are positions inside the player's stack.
void* SI_StackAlloc(flkit::SIContext* context, u32 size, const char*, u32) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  return owner != nullptr ? owner->m_Stack.Allocate(size) : nullptr;
}

void* SI_StackGetTop(flkit::SIContext* context) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  return owner != nullptr ? owner->m_Stack.GetMarker() : nullptr;
}

// The result tells whether there was a player to ask, not what became of the marker.
u32 SI_StackFree(flkit::SIContext* context, void* marker) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return 0;
  owner->m_Stack.FreeMarker(static_cast<u8*>(marker));
  return 1;
}

// ---- Time ----

u64 SI_u64_GetTimeMs() { return ToveWisp::u64_GetMicroseconds() / 1000u; }

// Movie time, not the clock that SI_u64_GetTimeMs reads. The elapsed microseconds are cut to whole
// milliseconds, so 16667 gives 16.
u64 SI_u64_ToMs(flkit::SIContext* context) {
  Movie* movie = p_MovieOfContext(context);
  return movie != nullptr ? movie->mu64_Elapsed / 1000u : 0;
}

void SI_SetFramePeriod(flkit::SIContext* context, u32 periodMs) {
  Movie* movie = p_MovieOfContext(context);
  if (movie != nullptr) movie->SetFramePeriod(periodMs);
}

// ---- Text and platform ----

u16 SI_CStringToUnicode(flkit::SIContext* context, const char* text, flkit::TextReceiver* receiver) {
  if (SystemInMask(LogLevel::ERROR)) {
    // The four lines form one message and are logged in order, before the text is looked at, so
    // plain ASCII text brings them out too.
    for (u32 i = 0; i < 4; ++i) LogOnce(g_systemLatin1Once[i], LogLevel::ERROR, "%s", kSystemLatin1Lines[i]);
  }
  // Reading the bytes as unsigned matters for Latin-1 letters: 0xE9 becomes 0x00E9, whereas a
  // signed char would be sign-extended and end up as 0xFFE9.
  return SystemConvert<char16_t>(context, reinterpret_cast<const u8*>(text), receiver);
}

u16 SI_UnicodeToCString(flkit::SIContext* context, const char16_t* text, flkit::TextReceiver* receiver) {
  Log(LogLevel::WARNING, "Conversion from UTF-16 to CString happened.  Please contact the Tove team.\n");
  // Any text other than null is reported as an internal error, yet the conversion below still
  // runs, so the receiver gets its answer.
  if (text != nullptr) TOVE_INTERNAL_ERROR("srcUnicodeString == 0");
  // The low byte of each unit.
  u32 count = 0;
  while (text != nullptr && text[count] != 0) ++count;
  StubBlock block(count + 1, 8, SystemOwnerOf(context), TOVE_SOURCE_LOCATION);
  char* converted = static_cast<char*>(block.p_Get());
  if (converted == nullptr) return 0;
  // One byte for each unit, so characters above 0xFF lose their high byte: 0x20AC becomes 0xAC.
  for (u32 i = 0; i < count; ++i) converted[i] = static_cast<char>(text[i] & 0xFF);
  converted[count] = 0;
  if (receiver != nullptr && receiver->pfn_Receive != nullptr) receiver->pfn_Receive(receiver, converted);
  return 1;
}

u16 SI_GetPlatformString(flkit::SIContext*, char* buffer128) {
  if (buffer128 != nullptr) ToveWisp::u32_StrCopyN(buffer128, "PC", 127, 128);
  return 1;
}

u16 SI_GetCapabilities(flkit::SIContext*) { return 0x58; }

// ---- Errors, log lines, profiling ----

const char* pz_KitErrorName(u16 code) {
  const KitErrorEntry* entry = SystemFindKitError(code);
  return entry != nullptr ? entry->pz_Name : "Unknown";
}

// Turns a kit error into the movie's pending result, with the assertion and the log line on the
// way. Code 2 stores -7; code 5 raises an internal error and stores -1; code 14, which has no
// entry, does the same under the name "Unknown".
void SI_ReportError(flkit::SIContext* context, u16 code) {
  const KitErrorEntry* entry = SystemFindKitError(code);
  if (entry == nullptr) TOVE_INTERNAL_ERROR("kit error code");
  if (code != flkit::KitError::MOVIE_LOADED)
    Log(LogLevel::ERROR, "Flash Lite notified Tove of the following error %s (%u).\n", pz_KitErrorName(code), code);
  // Code 0 leaves the movie's pending result as it was.
  if (code == 0) return;
  if (entry != nullptr && entry->b_Assert) TOVE_INTERNAL_ERROR("kit error code");
  Movie* movie = p_MovieOfContext(context);
  if (movie != nullptr) movie->SetPendingResult(entry != nullptr ? entry->i32_Result : -1);
}

u32 u32_LogLevelOfKitLevel(u32 kitLevel) {
  // Each kit level is one bit: 0 gives 2, 2 gives 8 and 5 gives 64. A level above 5 raises the
  // internal error and is then logged as 32, like kit level 4.
  if (kitLevel <= 5) return 2u << kitLevel;
  TOVE_INTERNAL_ERROR("kit message level");
  return 32;
}

void SI_LogAdvice(flkit::SIContext* context, const char* text, u32, u32 kitLevel) {
  // The level is translated before the mask test, so a bad kit level is reported even when its
  // message would be muted. The player is looked up only for messages that will be logged.
  const u32 level = u32_LogLevelOfKitLevel(kitLevel);
  if (!SystemInMask(level)) return;
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner != nullptr) {
    // The text goes in as an argument and not as the format, so percent signs from a script are
    // printed as they are.
    Log(level, "\"%s\" on player %s.\n", text != nullptr ? text : "", owner->pz_GetName());
  } else {
    Log(level, "%s \n", text != nullptr ? text : "");
  }
}

void LogKitAdvice(flkit::SIContext* context, u32 kitLevel, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // The formatting happens before SI_LogAdvice tests the mask, so a muted message still costs this
  // work; longer texts are cut to the buffer.
  ToveWisp::s32_FormatV(text, sizeof(text), format, args);
  va_end(args);
  SI_LogAdvice(context, text, 0, kitLevel);
}

// The library's numbering leaves out 5, so 4 stays 4 while 5 becomes 6 and 11 becomes 12. An
// unknown context becomes 0 after the internal error, so that SI_ProfilerBegin still opens a
// section for the SI_ProfilerEnd that follows.
u32 u32_ProfilerContextOfKitContext(u32 kitContext) {
  if (kitContext <= 4) return kitContext;
  if (kitContext <= 11) return kitContext + 1;
  TOVE_INTERNAL_ERROR("kit profiler context");
  return 0;
}

void SI_ProfilerBegin(flkit::SIContext* context, u32 kitContext) {
  const u32 profilerContext = u32_ProfilerContextOfKitContext(kitContext);
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner != nullptr) owner->m_Profiler.Begin(profilerContext);
}

// Carries no context number, so the pairing with SI_ProfilerBegin rests on the order of the kit's
// calls alone.
void SI_ProfilerEnd(flkit::SIContext* context) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner != nullptr) owner->m_Profiler.End();
}

// ---- Movie elements and tweens ----

void SI_RegisterMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id) {
  // The element is found by its id under the context's player, or created, before the object is
  // attached, so an object can register for an id that has not been used yet.
  MovieElementPrivate::RegisterDisplayObject(MovieElementPrivate::p_GetOrCreate(p_PlayerOfContext(context), id),
                                             object);
}

void SI_RegisterHiddenMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id) {
  MovieElementPrivate::RegisterHiddenDisplayObject(MovieElementPrivate::p_GetOrCreate(p_PlayerOfContext(context), id),
                                                   object);
}

u32 SI_UnregisterMovieElement(flkit::SIContext*, void* element) {
  if (element == nullptr) return 0;
  // The kit holds elements as plain pointers. The casts in these entries are valid only for
  // pointers that were MovieElementPrivate when the kit got them.
  MovieElementPrivate::UnregisterDisplayObject(static_cast<MovieElementPrivate*>(element));
  return 1;
}

void SI_UnregisterHiddenMovieElement(flkit::SIContext*, void* element) {
  MovieElementPrivate::UnregisterHiddenDisplayObject(static_cast<MovieElementPrivate*>(element));
}

const char16_t* SI_GetMovieElementId(flkit::SIContext*, void* element) {
  return element != nullptr ? static_cast<MovieElementPrivate*>(element)->m_Id.c_str() : nullptr;
}

// Gives -12 without an element, 0 when the element has no draw callback for this phase, and
// otherwise the code of the callback's own result.
i32 SI_MovieElementFrame(flkit::SIContext* context, void* element, u32 phase) {
  auto* movieElement = static_cast<MovieElementPrivate*>(element);
  if (movieElement == nullptr) {
    TOVE_INTERNAL_ERROR("toveMovieElementPrivate != 0");
    return -12;
  }
  // Asked before the bitmap list is rendered, so elements without a callback do not force the
  // kit's collected bitmaps out early.
  if (!MovieElementPrivate::HasDrawCallback(movieElement, phase)) return 0;
  // What the kit drew before stays below what the callback draws.
  SI_RenderBitmapList(context);
  return MovieElementPrivate::InvokeDrawCallback(movieElement, phase).GetCode();
}

// Gathers the script's arguments into a TweenDescription, with the property and easing names
// turned into numbers, and gives the code of AddTween's result; -13 means that there is no player.
i32 SI_AddTween(flkit::SIContext* context, const char16_t* target, const char16_t* property, const char16_t* easing,
                f32 begin, f32 end, f32 duration, f32 point1, f32 point2, u32 yoyo, const char16_t* finishedEvent) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return -13;
  TweenDescription description;
  description.pz_Target = target;
  description.u32_Property = NameToProperty(property);
  description.u32_Ease = NameToEase(easing);
  description.f64_Begin = begin;
  description.f64_End = end;
  description.f64_Duration = duration;
  description.f64_Point1 = point1;
  description.f64_Point2 = point2;
  // Only the low byte is kept: 1 stays 1, but 256 would become 0.
  description.u8_Yoyo = static_cast<u8>(yoyo & 0xFF);
  description.pz_FinishedEvent = finishedEvent;
  return owner->m_Tweens.AddTween(description).GetCode();
}

i32 SI_RemoveTween(flkit::SIContext* context, const char16_t* elementId, const char16_t* property) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return -13;
  // The name passes through the same NameToProperty as in SI_AddTween, so both calls mean the same
  // property of the element.
  return owner->m_Tweens.RemoveTween(elementId, NameToProperty(property)).GetCode();
}

// ---- The table ----

const flkit::SystemInterface& GetSystemInterface() {
  // A function-local static is built once, on the first call, and lives until the program ends, so
  // the pointer given to the kit stays valid.
  static const flkit::SystemInterface table = [] {
    // The braces zero the whole table, so an entry that nothing below sets is a null pointer.
    flkit::SystemInterface t{};
    // Entries that receive a kit player need a System...Entry wrapper; those that receive a
    // context are stored directly. A new entry must follow the parameter type that the kit's table
    // declares.
    t.SI_SetFramePeriod = SystemSetFramePeriodEntry;
    t.SI_ReportError = SystemReportErrorEntry;
    t.SI_GetCapabilities = SystemCapabilitiesEntry;
    t.SI_CStringToUnicode = SystemToUnicodeEntry;
    t.SI_UnicodeToCString = SystemToCStringEntry;
    t.SI_RegisterMovieElement = SI_RegisterMovieElement;
    t.SI_UnregisterMovieElement = SI_UnregisterMovieElement;
    t.SI_RegisterHiddenMovieElement = SI_RegisterHiddenMovieElement;
    t.SI_UnregisterHiddenMovieElement = SI_UnregisterHiddenMovieElement;
    t.SI_GetMovieElementId = SI_GetMovieElementId;
    t.SI_MovieElementFrame = SI_MovieElementFrame;
    t.SI_AddTween = SI_AddTween;
    t.SI_RemoveTween = SI_RemoveTween;
    t.SI_LogAdvice = SystemLogAdviceEntry;
    t.SI_GetPlatformString = SystemPlatformEntry;
    // The rendering, exchange and font layers write their own entries into the same table, before
    // it is returned and becomes const.
    FillRenderingEntries(t);
    FillExchangeEntries(t);
    FillFontEntries(t);
    return t;
  }();
  return table;
}

const flkit::DirectFunctions& GetDirectFunctions() {
  static const flkit::DirectFunctions direct = [] {
    // These functions take a context, a player pointer or nothing, so none of them needs a
    // wrapper.
    flkit::DirectFunctions d{};
    d.SI_Alloc = SI_Alloc;
    d.SI_Free = SI_Free;
    d.SI_CreatePool = SI_CreatePool;
    d.SI_StackAlloc = SI_StackAlloc;
    d.SI_StackGetTop = SI_StackGetTop;
    d.SI_StackFree = SI_StackFree;
    d.SI_u64_GetTimeMs = SI_u64_GetTimeMs;
    d.SI_u64_ToMs = SI_u64_ToMs;
    d.SI_ProfilerBegin = SI_ProfilerBegin;
    d.SI_ProfilerEnd = SI_ProfilerEnd;
    return d;
  }();
  return direct;
}

void InstallKitInterface() {
  flkit::Kit* kit = flkit::p_GetKit();
  // Taking the references here builds both tables if nothing has asked for them yet. Without a kit
  // the call does nothing, so it has to come after the kit is installed.
  if (kit != nullptr) kit->SetSystemInterface(&GetSystemInterface(), &GetDirectFunctions(), &GetLibraryServices());
}

}  // namespace tove
