// Start-up of the subsystems: each library above objects and worlds offers
// its registration (its engine types) and its hooks; the program's start-up,
// and the tests that need the whole engine, call them here before the engine
// is created. Libraries lower down never name the subsystems.
#pragma once

// Adds every subsystem's engine types to the registry
// (world/vid_engine_types.h) and installs every subsystem's hooks
// (engine/core/vid_hooks.h). Calling it again does nothing.
void STU_InstallSubsystems();
