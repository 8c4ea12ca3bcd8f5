/*
 * Keeps a station's list of active sectors in a published camera object and decides from such
 * lists which replicated objects matter to which station. Sector changes edit the camera's dataset
 * under the facade lock and mark it changed; OneFrame then updates it on the station that masters
 * the camera. A relevance query finds the station's camera, copies its sector list and passes it
 * with the object's data to ONL_SectorRelevance. That rule answers true unless a dynamic object
 * lies in a sector the camera does not list.
 */
#include "online/onl_camera.h"

#include <algorithm>
#include <memory>

#include "online/onl_classes.h"
#include "online/onl_session.h"

NetSector ONL_go_NetSector;
u32 ONL_gu32_TraceFlags = 0;

namespace Quazal {

u32 _DOC_NetCamera::su32_ClassId = 0;

netkit::ClassDecl _DOC_NetCamera::Declaration() {
  netkit::ClassDecl decl;
  decl.name = kClassName;
  // The class has a single dataset, which the facade calls below address as index 0, although
  // pz_DatasetName counts it as 1.
  decl.datasets.emplace_back("NetZSectorListDataset", netkit::UpdateFilter::UponRequest, 0,
                             [] { return std::make_unique<netkit::IntegerList>(); });
  return decl;
}

const char* _DOC_NetCamera::pz_DatasetName(u32 index) {
  return index == 1 ? "NetZSectorListDataset" : "Invalid dataset index";
}

void _DOC_NetCamera::AppendSpaces(u32 role, std::vector<u32>* out) {
  if ((role & 2) != 0) out->push_back(ONL_go_NetSector.mu32_SpaceId);
}

}  // namespace Quazal

namespace {

netkit::IntegerList* List(netkit::Facade* facade, netkit::Handle handle) {
  return facade->p_DatasetAs<netkit::IntegerList>(handle, 0);
}

// Returns a copy taken under the lock, so callers can search it after the unlock. A missing
// dataset gives an empty list.
std::vector<i32> SectorsOf(netkit::Facade* facade, netkit::Handle camera) {
  facade->Lock();
  std::vector<i32> out;
  if (netkit::IntegerList* list = List(facade, camera)) out = list->Vector().Elements();
  facade->Unlock();
  return out;
}

}  // namespace

NetCamera* NetCamera::po_Create(netkit::Facade* facade) {
  const netkit::Handle handle = facade->CreateObject(Quazal::_DOC_NetCamera::su32_ClassId, -1);
  if (handle == 0) return nullptr;
  if (!facade->b_Publish(handle)) {
    // An object that could not be published is deleted again, so no unused handle stays behind. On
    // success the caller owns the returned wrapper, whose destructor does not delete the network
    // object.
    facade->b_DeleteObject(handle);
    return nullptr;
  }
  return new NetCamera(facade, handle);
}

void NetCamera::AddSector(i32 n) {
  mpo_Facade->Lock();
  if (netkit::IntegerList* list = List(mpo_Facade, m_Handle)) {
    // Duplicates are not filtered: adding 5 twice stores two entries, and one RemoveSector(5)
    // takes out both.
    list->Add(n);
    mpo_Facade->b_MarkChanged(m_Handle, 0);
  }
  mpo_Facade->Unlock();
}

void NetCamera::RemoveSector(i32 n) {
  mpo_Facade->Lock();
  if (netkit::IntegerList* list = List(mpo_Facade, m_Handle)) {
    netkit::MemberVector<i32>& v = list->Vector();
    // Compacts in place, then trims the tail. Removing 5 from 3, 5, 7, 5 moves 7 to index 1,
    // leaves kept at 2 and drops the last two entries, giving 3, 7.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == n) continue;
      if (kept != i) v.Replace(kept, v[i]);
      ++kept;
    }
    while (v.size() > kept) v.RemoveLast();
    mpo_Facade->b_MarkChanged(m_Handle, 0);
  }
  mpo_Facade->Unlock();
}

void NetCamera::ClearSectors() {
  mpo_Facade->Lock();
  if (netkit::IntegerList* list = List(mpo_Facade, m_Handle)) {
    list->Clear();
    mpo_Facade->b_MarkChanged(m_Handle, 0);
  }
  mpo_Facade->Unlock();
}

bool NetCamera::b_SectorActive(i32 n) const {
  const std::vector<i32> s = Sectors();
  return std::find(s.begin(), s.end(), n) != s.end();
}

std::vector<i32> NetCamera::Sectors() const { return SectorsOf(mpo_Facade, m_Handle); }

void NetCamera::OneFrame() {
  // Only the station that masters the camera sends its state; on a duplica the call does nothing.
  if (mpo_Facade->b_IsMaster(m_Handle)) mpo_Facade->b_Update(m_Handle, mpo_Facade->i64_SessionTime());
}

// The order of the tests decides the reason given. The grace covers new objects only: created at
// 10000, an object passes at 11499, but at 11500 the remaining tests decide.
ONL_tt_RelevanceVerdict ONL_SectorRelevance(bool isReplicated, const ONL_tt_ReplicaRelevance& p, bool isCamera,
                                            const std::vector<i32>& sectors, bool aged, i64 now) {
  if (!isReplicated || !isCamera) return {true, "->true (default)"};
  if (aged && now - p.i64_CreationTime < 1500) return {true, "->true (relevance)"};
  if (p.b_Dynamic == 0) return {true, "->true (static)"};
  if (p.i32_Sector == -1) return {true, "->true (sector=-1)"};
  if (std::find(sectors.begin(), sectors.end(), p.i32_Sector) != sectors.end()) return {true, "->true"};
  return {false, "->false"};
}

bool NetSector::b_Relevance(netkit::Facade* facade, netkit::Handle object, netkit::Handle subscriber,
                            bool aged) const {
  if ((ONL_gu32_TraceFlags & 0x40) != 0) ONL_Report("PSMatch P=0x%x S=0x%x", object, subscriber);
  ONL_tt_ReplicaRelevance p;
  // The checks short-circuit, so the hook is called only for a valid replicated object. If any
  // fails, p holds no usable data, and the rule returns before reading it.
  const bool replicated = netkit::ClassIdOf(object) == ONL_gu32_ReplicatedOBJClassId && ONL_b_ReplicaValid(object) &&
                          ONL_gst_ReplicaHooks.pfn_GetRelevance != nullptr &&
                          ONL_gst_ReplicaHooks.pfn_GetRelevance(object, &p) != 0;
  // Subscriber 0 or any other object does not count as a camera, which makes the rule answer true:
  // a station without a camera receives everything.
  const bool camera = subscriber != 0 && netkit::ClassIdOf(subscriber) == Quazal::_DOC_NetCamera::su32_ClassId &&
                      facade->b_IsValid(subscriber);
  const std::vector<i32> sectors = camera ? SectorsOf(facade, subscriber) : std::vector<i32>{};
  const ONL_tt_RelevanceVerdict v = ONL_SectorRelevance(replicated, p, camera, sectors, aged, facade->i64_SessionTime());
  if ((ONL_gu32_TraceFlags & 0x40) != 0) ONL_Report("%s", v.pz_Why);
  return v.b_Relevant;
}

namespace {

// The camera a station masters, as this station holds it (0: none).
netkit::Handle CameraOf(netkit::Facade* facade, netkit::Handle station) {
  // If a station masters several cameras, the last one selected wins.
  netkit::Handle camera = 0;
  for (netkit::Handle c : facade->Select(Quazal::_DOC_NetCamera::su32_ClassId, netkit::Selection::All))
    if (facade->MasterStation(c) == station) camera = c;
  return camera;
}

}  // namespace

bool NetSector::b_RelevanceToStation(netkit::Facade* facade, netkit::Handle object, netkit::Handle station,
                                     bool aged) const {
  return b_Relevance(facade, object, CameraOf(facade, station), aged);
}

std::vector<i32> ONL_StationSectors(netkit::Facade* facade, netkit::Handle station) {
  if (facade == nullptr) return {};
  const netkit::Handle camera = CameraOf(facade, station);
  return camera != 0 ? SectorsOf(facade, camera) : std::vector<i32>{};
}

bool NetSector::b_MasterRelevance(netkit::Facade* facade, netkit::Handle object) const {
  // Only the session master filters its own display; without a local camera it passes handle 0,
  // which again yields true.
  if (!facade->b_IsMaster(netkit::kSessionHandle)) return true;
  NetCamera* camera = ONL_po_GetCamera();
  return b_Relevance(facade, object, camera != nullptr ? camera->Handle() : 0, false);
}
