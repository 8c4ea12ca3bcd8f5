/*
 * Logs reads and reinitialisation under separate names, touching no input device.
 */
#include "frame_recording.h"
#include "input/io_input.h"

void IO_ReadInputs() { framerec::Record("input"); }
void IO_Reinit() { framerec::Record("io.reinit"); }
