// Runs a menu as a user would try it: packages loaded in order on the
// headless kit, a script of timed keys, pointer moves and page pushes
// played through the page stack, every frame's quads printed.
//
// Script: one command a line, '#' starts a comment.
//   step MS                 the frame time (default 250 ms)
//   push PAGE [exclusive] [layer N]
//   pop [layer N]           the top page of the layer (default 0)
//   select PAGE ELEMENT     controller 0's selection
//   key KEY                 press and release: up down left right validate cancel
//   pointer move|press|release X Y
//   wait MS                 frames of the step until MS have passed (each drawn)
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace uipkg {

struct PlayFile {
  std::string name;
  std::vector<unsigned char> bytes;
};

struct PlayResult {
  std::string frames;  // "frame N time T quads Q" then one line a quad
  std::string error;   // a load or script fault (empty when none)
  std::vector<std::size_t> quadsPerFrame;
};

// Plays the script over the packages. The allocation hooks must be set.
// Everything the run made is gone again when it returns.
bool Play(const std::vector<PlayFile>& files, const std::string& script, PlayResult& result);

}  // namespace uipkg
