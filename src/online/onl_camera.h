// The network camera and the sector duplication space. Each station
// publishes one NetCamera whose dataset lists the world sectors the station
// considers active; the NetSector space decides from it whether a
// replicated object is relevant to a station (the kit duplicates objects
// only where they are relevant).
#pragma once

#include <string>
#include <vector>

#include "online/onl_events.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/types.h"

namespace Quazal {

class _DOC_NetCamera {
 public:
  static constexpr const char* kClassName = "NetCamera";
  static u32 su32_ClassId;
  static netkit::ClassDecl Declaration();
  static const char* pz_DatasetName(u32 index);  // 1: "NetZSectorListDataset"
  // Duplication spaces of the class for a role: with role bit 2 the
  // NetSector space id comes first.
  static void AppendSpaces(u32 role, std::vector<u32>* out);
};

class _DO_NetCamera {
 public:
  _DO_NetCamera(netkit::Facade* facade, netkit::Handle handle) : mpo_Facade(facade), m_Handle(handle) {}
  virtual ~_DO_NetCamera() = default;
  netkit::Handle Handle() const { return m_Handle; }

 protected:
  netkit::Facade* mpo_Facade;
  netkit::Handle m_Handle;
};

// The duplication space: a name, the relevance rule, cell membership.
class _DUPSPACE_NetSector {
 public:
  virtual ~_DUPSPACE_NetSector() = default;
  virtual const char* pz_Name() const { return "NetSector"; }
  u32 mu32_SpaceId = 0;
  bool b_CellBelongs(u32 cellSpaceId) const { return cellSpaceId == mu32_SpaceId; }
};

}  // namespace Quazal

class NetCamera : public Quazal::_DO_NetCamera {
 public:
  using _DO_NetCamera::_DO_NetCamera;
  // A new camera of the local station, published; null on failure.
  static NetCamera* po_Create(netkit::Facade* facade);

  void AddSector(i32 n);
  // Removes every entry equal to n, keeping the order of the rest.
  void RemoveSector(i32 n);
  void ClearSectors();
  bool b_SectorActive(i32 n) const;
  std::vector<i32> Sectors() const;
  void OneFrame();
};

// The verdict of the relevance rule and its trace text ("->true
// (static)" and the others).
struct ONL_tt_RelevanceVerdict {
  bool b_Relevant;
  const char* pz_Why;
};
// The rule: P's relevance to a camera with that sector list, at the kit
// clock `now`, with the age grace when aged.
ONL_tt_RelevanceVerdict ONL_SectorRelevance(bool isReplicated, const ONL_tt_ReplicaRelevance& p, bool isCamera,
                                            const std::vector<i32>& sectors, bool aged, i64 now);

class NetSector : public Quazal::_DUPSPACE_NetSector {
 public:
  // Relevance of a duplicated object to a subscriber object (a station's
  // camera), as the kit asks it.
  bool b_Relevance(netkit::Facade* facade, netkit::Handle object, netkit::Handle subscriber, bool aged) const;
  // The kit's question: an object and a station (its camera is found).
  bool b_RelevanceToStation(netkit::Facade* facade, netkit::Handle object, netkit::Handle station, bool aged) const;
  // The session master's rule for its own display: the relevance to the
  // local camera without the age grace; true on other stations.
  bool b_MasterRelevance(netkit::Facade* facade, netkit::Handle object) const;
};

extern NetSector ONL_go_NetSector;
// The sector list of a station's camera as this station holds it (its own
// camera or a duplica); empty when the station has no camera here.
std::vector<i32> ONL_StationSectors(netkit::Facade* facade, netkit::Handle station);
// Trace flag 0x40 of the kit: relevance decisions go to the report.
extern u32 ONL_gu32_TraceFlags;
