// A trace of the calls the engine makes into the renderer's stand-ins
// (display, scene, visibility manager): each call hands a short text of
// itself, such as "assignViewport(0,0,1,1)" or "scene.portal(3)", to the
// trace function when one is installed. Tests install one to see the order
// in which the engine drives the renderer; nothing is formatted otherwise.
#pragma once

#include "platform/sys/types.h"

using K3D_tdpfn_Trace = void (*)(const char* entry);

// Installs a trace function (null: none); returns the previous one.
K3D_tdpfn_Trace K3D_SetTrace(K3D_tdpfn_Trace trace);
u32 K3D_b_Tracing();
// Formats one entry (cut to 127 characters) and hands it over.
void K3D_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
