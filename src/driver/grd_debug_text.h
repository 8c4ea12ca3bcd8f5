// The debug-text overlay in the least form the frame needs: it keeps the
// lines queued within the frame and forgets them when the frame's text is
// drawn. Drawing the text with its font comes with the overlay module.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class GRD_DebugText : public MEM_Allocator_S {
 public:
  static constexpr u32 kMaxLines = 32;
  static constexpr u32 kLineBytes = 256;
  // Height of a character cell in pixels.
  static constexpr u32 kCellHeight = 16;

  struct Line {
    f32 f32_X, f32_Y;
    u32 u32_Color, u32_Color2;
    char az_Text[kLineBytes];
  };

  // Queues a line (lines past kMaxLines are dropped, texts cut to fit).
  void Print(f32 x, f32 y, u32 color, u32 color2, const char* text);
  // Draws and forgets the queued lines.
  void Draw() { mu32_Count = 0; }

  u32 u32_GetLineCount() const { return mu32_Count; }
  const Line& t_GetLine(u32 i) const { return mat_Lines[i]; }

 private:
  Line mat_Lines[kMaxLines];
  u32 mu32_Count = 0;
};
