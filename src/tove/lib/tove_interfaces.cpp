/*
 * Gives textures that lack their own size query a default that fails and leaves both outputs
 * unwritten.
 */
#include "tove/lib/tove_interfaces.h"

#include "tove/lib/wisp_log.h"

namespace tove {

Result Texture::GetSize(u32*, u32*) {
  ToveWisp::Log(8,
                "The method Texture::GetSize has been called but hasn't been implemented.This method should only be "
                "called when loading an external texture from ActionScript.\n");
  return -1;
}

}  // namespace tove
