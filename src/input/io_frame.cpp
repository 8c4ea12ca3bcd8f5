// The input layer's per-frame entry points (a frame test links recording
// versions of IO_ReadInputs and IO_Reinit in place of this file).

#include "input/io_input.h"

void IO_OneFrame() {
  IO_KeyboardOneFrame();
  IO_JoystickOneFrame();
  IO_MouseOneFrame();
}

void IO_ReadInputs() { IO_OneFrame(); }

void IO_Reinit() {
  IO_ButtonMasksReset();
  IO_MouseReset();
}
