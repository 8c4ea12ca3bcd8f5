// The program's declaration sets: the classes of duplicated objects and the
// duplication space, registered with the kit in a fixed order so that every
// station gives them the same ids.
#pragma once

#include <vector>

#include "platform/netkit/netkit.h"
#include "platform/sys/types.h"

// Class id of ReplicatedOBJ (0 before the kit's first start).
extern u32 ONL_gu32_ReplicatedOBJClassId;
// What serves ReplicatedOBJ's calls (the replicated object installs it;
// null: its calls are refused).
extern netkit::Result (*ONL_gpfn_ReplicatedServe)(netkit::ServedCall& call);
// What answers the kit's approval query on the master before a
// ReplicatedOBJ migrates away (installed likewise; null: approved).
extern bool (*ONL_gpfn_ReplicatedApprove)(netkit::Handle object);

// The declaration of ReplicatedOBJ: eight datasets, five methods.
netkit::ClassDecl ONL_ReplicatedOBJDeclaration();
// After a facade initialised: the class ids of the program's classes and,
// at the first start, the NetSector space id.
void ONL_TakeClassIds(const netkit::Facade& facade);
