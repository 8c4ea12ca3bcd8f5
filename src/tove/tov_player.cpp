/*
 * Holds the storage for the movie player's log verbosity setting.
 */
#include "tove/tov_player.h"

u32 TOV::s_LogVerbosityLevel = 1;
