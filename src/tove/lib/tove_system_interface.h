// The system-interface layer: the table and the direct functions through
// which the player kit calls the library. This file holds the general
// entries the runtime needs (frame period, kit errors, movie elements, the
// kit's clock); the rendering, font, file and script entries stay empty
// until their layers fill them.
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"

namespace tove {

// The context of a kit player (null when it has none).
flkit::SIContext* p_ContextOfKitPlayer(flkit::KitPlayer* player);

void SI_SetFramePeriod(flkit::SIContext* context, u32 periodMs);
// Names the kit error, logs it and stores its result as the movie's
// pending result (see the table in the source).
void SI_ReportError(flkit::SIContext* context, u16 code);
const char* pz_KitErrorName(u16 code);
void SI_RegisterMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id);
void SI_RegisterHiddenMovieElement(flkit::SIContext* context, flkit::DisplayObject* object, const char16_t* id);
u32 SI_UnregisterMovieElement(flkit::SIContext* context, void* element);
void SI_UnregisterHiddenMovieElement(flkit::SIContext* context, void* element);
const char16_t* SI_GetMovieElementId(flkit::SIContext* context, void* element);
u64 SI_u64_GetTimeMs();
u64 SI_u64_ToMs(flkit::SIContext* context);

const flkit::SystemInterface& GetSystemInterface();
const flkit::DirectFunctions& GetDirectFunctions();
// Hands the table, the direct functions and the library's services to the
// installed kit (the library's start does).
void InstallKitInterface();

}  // namespace tove
