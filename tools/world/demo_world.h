// The demo project's world: a world list naming one world whose three
// objects hang in a hierarchy (root, child, grandchild). `make run` packs it
// with the demo folder (demobf) and starts the engine on the list.
#pragma once

#include <cstdint>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoWorldList = 0x2A000001;
constexpr uint32_t kDemoWorld = 0x2A000002;
// The objects, fathers before children.
constexpr uint32_t kDemoObjects[3] = {0x2B000001, 0x2B000002, 0x2B000003};

// Adds the list, the world and its objects; false with a reason when an
// entry cannot be added.
bool AddDemoWorld(bfw::Writer& writer, std::string* error);

}  // namespace wtool
