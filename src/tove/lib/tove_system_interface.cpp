#include "tove/lib/tove_system_interface.h"

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_movie_data.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

namespace {

struct KitErrorEntry {
  u16 u16_Code;
  const char* pz_Name;
  i32 i32_Result;
  bool b_Assert;
};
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

PlayerPrivate* SystemPlayerOf(flkit::SIContext* context) {
  Movie* movie = p_MovieOfContext(context);
  return movie != nullptr ? movie->p_GetOwner() : nullptr;
}

void SystemSetFramePeriodEntry(flkit::KitPlayer* player, u32 periodMs) {
  SI_SetFramePeriod(p_ContextOfKitPlayer(player), periodMs);
}
void SystemReportErrorEntry(flkit::KitPlayer* player, u16 code) { SI_ReportError(p_ContextOfKitPlayer(player), code); }

}  // namespace

flkit::SIContext* p_ContextOfKitPlayer(flkit::KitPlayer* player) {
  flkit::Kit* kit = flkit::p_GetKit();
  return kit != nullptr && player != nullptr ? kit->p_GetContext(player) : nullptr;
}

void SI_SetFramePeriod(flkit::SIContext* context, u32 periodMs) {
  Movie* movie = p_MovieOfContext(context);
  if (movie != nullptr) movie->SetFramePeriod(periodMs);
}

const char* pz_KitErrorName(u16 code) {
  const KitErrorEntry* entry = SystemFindKitError(code);
  return entry != nullptr ? entry->pz_Name : "Unknown";
}

void SI_ReportError(flkit::SIContext* context, u16 code) {
  const KitErrorEntry* entry = SystemFindKitError(code);
  if (entry == nullptr) TOVE_INTERNAL_ERROR("kit error code");
  if (code != flkit::KitError::MOVIE_LOADED)
    Log(LogLevel::ERROR, "Flash Lite notified Tove of the following error %s (%u).\n", pz_KitErrorName(code), code);
  if (code == 0) return;
  if (entry != nullptr && entry->b_Assert) TOVE_INTERNAL_ERROR("kit error code");
  Movie* movie = p_MovieOfContext(context);
  if (movie != nullptr) movie->SetPendingResult(entry != nullptr ? entry->i32_Result : -1);
}

void SI_RegisterMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id) {
  MovieElementPrivate::RegisterDisplayObject(MovieElementPrivate::p_GetOrCreate(SystemPlayerOf(context), id), object);
}

void SI_RegisterHiddenMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id) {
  MovieElementPrivate::RegisterHiddenDisplayObject(MovieElementPrivate::p_GetOrCreate(SystemPlayerOf(context), id),
                                                   object);
}

u32 SI_UnregisterMovieElement(flkit::SIContext*, void* element) {
  if (element == nullptr) return 0;
  MovieElementPrivate::UnregisterDisplayObject(static_cast<MovieElementPrivate*>(element));
  return 1;
}

void SI_UnregisterHiddenMovieElement(flkit::SIContext*, void* element) {
  MovieElementPrivate::UnregisterHiddenDisplayObject(static_cast<MovieElementPrivate*>(element));
}

const char16_t* SI_GetMovieElementId(flkit::SIContext*, void* element) {
  return element != nullptr ? static_cast<MovieElementPrivate*>(element)->m_Id.c_str() : nullptr;
}

u64 SI_u64_GetTimeMs() { return ToveWisp::u64_GetMicroseconds() / 1000u; }

u64 SI_u64_ToMs(flkit::SIContext* context) {
  Movie* movie = p_MovieOfContext(context);
  return movie != nullptr ? movie->mu64_Elapsed / 1000u : 0;
}

const flkit::SystemInterface& GetSystemInterface() {
  static const flkit::SystemInterface table = [] {
    flkit::SystemInterface t{};
    t.SI_SetFramePeriod = SystemSetFramePeriodEntry;
    t.SI_ReportError = SystemReportErrorEntry;
    t.SI_RegisterMovieElement = SI_RegisterMovieElement;
    t.SI_UnregisterMovieElement = SI_UnregisterMovieElement;
    t.SI_RegisterHiddenMovieElement = SI_RegisterHiddenMovieElement;
    t.SI_UnregisterHiddenMovieElement = SI_UnregisterHiddenMovieElement;
    t.SI_GetMovieElementId = SI_GetMovieElementId;
    return t;
  }();
  return table;
}

const flkit::DirectFunctions& GetDirectFunctions() {
  static const flkit::DirectFunctions direct = [] {
    flkit::DirectFunctions d{};
    d.SI_u64_GetTimeMs = SI_u64_GetTimeMs;
    d.SI_u64_ToMs = SI_u64_ToMs;
    return d;
  }();
  return direct;
}

void InstallKitInterface() {
  flkit::Kit* kit = flkit::p_GetKit();
  if (kit != nullptr) kit->SetSystemInterface(&GetSystemInterface(), &GetDirectFunctions(), &GetLibraryServices());
}

}  // namespace tove
