// The navigation modifiers: node networks and grids. Here only what the
// engine-type registry needs of them: each class, the engine type id its
// constructor writes and the able flags it answers. The navigation subsystem
// gives them their behaviour.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "modifiers/navigation/gri_grid.h"
#include "world/mdf_modifier.h"

class OBJ;

// Node network. Least form until navigation lands: its identifier and the
// objects that detection zones add as nodes (no boxes kept, no links).
class NET : public MDF_StandIn<5, 0> {
 public:
  // Adds the object once as a node.
  void AddPathNode(OBJ* object, const MTH_tt_Box* box);
  // Removes the object's node.
  void DeleteObj(OBJ* object);

  u32 mu32_Identifier = 0;
  std::vector<OBJ*> mo_Nodes;
};

// Installs the detection zones' node-network hooks: every network of the
// current world whose identifier is the zone's key takes (or drops) the
// zone's owner. Called by start-up.
void NAV_InstallZoneHooks();

// Adds the navigation types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 NAV_RegisterEngineTypes();
