// The system-interface layer: the table and the direct functions through
// which the player kit calls the library. The general entries are here:
// memory, time, text conversion, kit errors, log lines, profiling, movie
// elements and tweens; the rendering entries are in tove_si_rendering.h.
// The font, file and script-exchange entries stay empty until their layers
// fill them.
//
// Entries marked "context" in the kit's table take the kit player and pass
// its SIContext on (null when it has none); a null context stands for no
// player.
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"

namespace tove {

class PlayerPrivate;

// The context of a kit player (null when it has none).
flkit::SIContext* p_ContextOfKitPlayer(flkit::KitPlayer* player);
// The player private part a context serves (null for none).
PlayerPrivate* p_PlayerOfContext(const flkit::SIContext* context);

// ---- Memory ----
// Without a player: the stub with no player. Otherwise a pool given, else
// the player's size-class pool of sizes up to 80, else the stub on behalf of
// the player. No pool is configured here: every block is the stub's.
void* SI_Alloc(void* playerPrivate, void* pool, u32 size, const char* file, u32 line);
void SI_Free(void* pointer);
// None: page pools are not configured.
void* SI_CreatePool(void* playerPrivate, const char* name, u32 objectSize, u32 alignment);
void* SI_StackAlloc(flkit::SIContext* context, u32 size, const char* file, u32 line);
void* SI_StackGetTop(flkit::SIContext* context);
u32 SI_StackFree(flkit::SIContext* context, void* marker);
// The size class of a request with a player and no pool: 0 up to 8 bytes,
// then (size - 1) / 16 + 1 up to 80 bytes; -1 above (the stub's).
i32 i32_SizeClassOf(u32 size);

// ---- Time ----
u64 SI_u64_GetTimeMs();
u64 SI_u64_ToMs(flkit::SIContext* context);
// The frame interval becomes period x 1000 us; a change reaches the owner's
// OnNotify.
void SI_SetFramePeriod(flkit::SIContext* context, u32 periodMs);

// ---- Text and platform ----
// Latin-1 bytes to UTF-16 (with once-only advice lines at level 8); 1.
u16 SI_CStringToUnicode(flkit::SIContext* context, const char* text, flkit::TextReceiver* receiver);
// The low byte of every unit; a null text gives the empty text; 1.
u16 SI_UnicodeToCString(flkit::SIContext* context, const char16_t* text, flkit::TextReceiver* receiver);
// "PC" into a buffer of 128 bytes; 1.
u16 SI_GetPlatformString(flkit::SIContext* context, char* buffer128);
// Always 0x58.
u16 SI_GetCapabilities(flkit::SIContext* context);

// ---- Errors, log lines, profiling ----
// Names the kit error, logs it and stores its result as the movie's
// pending result (see the table in the source).
void SI_ReportError(flkit::SIContext* context, u16 code);
const char* pz_KitErrorName(u16 code);
// The kit's message level 0 to 5 becomes log level 2, 4, 8, 16, 32, 64.
void SI_LogAdvice(flkit::SIContext* context, const char* text, u32 unused, u32 kitLevel);
u32 u32_LogLevelOfKitLevel(u32 kitLevel);
// SI_LogAdvice of a formatted text (at most 511 bytes).
void LogKitAdvice(flkit::SIContext* context, u32 kitLevel, const char* format, ...);
void SI_ProfilerBegin(flkit::SIContext* context, u32 kitContext);
void SI_ProfilerEnd(flkit::SIContext* context);
// Kit profiler contexts 0 to 4 stay, 5 to 11 become 6 to 12.
u32 u32_ProfilerContextOfKitContext(u32 kitContext);

// ---- Movie elements and tweens ----
void SI_RegisterMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id);
void SI_RegisterHiddenMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id);
u32 SI_UnregisterMovieElement(flkit::SIContext* context, void* element);
void SI_UnregisterHiddenMovieElement(flkit::SIContext* context, void* element);
const char16_t* SI_GetMovieElementId(flkit::SIContext* context, void* element);
i32 SI_MovieElementFrame(flkit::SIContext* context, void* element, u32 phase);
i32 SI_AddTween(flkit::SIContext* context, const char16_t* target, const char16_t* property, const char16_t* easing,
                f32 begin, f32 end, f32 duration, f32 point1, f32 point2, u32 yoyo, const char16_t* finishedEvent);
i32 SI_RemoveTween(flkit::SIContext* context, const char16_t* elementId, const char16_t* property);

const flkit::SystemInterface& GetSystemInterface();
const flkit::DirectFunctions& GetDirectFunctions();
// Hands the table, the direct functions and the library's services to the
// installed kit (the library's start does).
void InstallKitInterface();

}  // namespace tove
