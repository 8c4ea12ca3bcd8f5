// The driver library has no code of its own yet beyond its headers.
#include "driver/grd_render_context.h"
