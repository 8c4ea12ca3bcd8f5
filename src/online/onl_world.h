// The session world object: one duplicated object per session, made and
// mastered by the creating station, duplicated to every joiner under one
// well-known handle. Its dataset carries whether joining is allowed, the
// maximum number of players and the key of the world list every station
// loads; its master collects the "ready" calls of joining stations; its
// message methods carry script messages to stored, non-replicated objects.
#pragma once

#include <mutex>

#include "online/onl_messages.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/types.h"

inline constexpr u32 ONL_kReadySlots = 32;

namespace Quazal {

// The class object: its declaration (dataset "NetZWorldData", the nine
// methods) and the dispatcher of its served calls.
class _DOC_NetZWorld {
 public:
  static constexpr const char* kClassName = "NetZWorld";
  static constexpr u32 kMethodCount = 9;
  static const char* const kMethods[kMethodCount];
  // Class id, set when the declaration sets initialise (from 3 upwards).
  static u32 su32_ClassId;
  // Object id of the well-known handle.
  static constexpr u32 kWellKnownId = 1;
  static netkit::ClassDecl Declaration();
  // Dataset class name by index (1: "NetZWorldData").
  static const char* pz_DatasetName(u32 index);
  // A dataset member's value as text ("%d"); false for another name.
  static bool b_FieldText(const char* member, u32 value, char* out, u32 size);
  // Serves a call on the kit thread: the method's index in kMethods
  // (by the method id the facade gave it); answers 0x60001 when served.
  static netkit::Result Serve(netkit::Facade* facade, netkit::ServedCall& call);
};

// The dataset's values and their wire form (9 bytes: join flag, maximum
// players, world key, little-endian).
struct NetZWorldData {
  bool m_bJoinSessionAllowed = true;
  u32 m_ulPlayersNumberAllowed = 8;
  u32 m_ulWorldKey = 0;
  static constexpr u32 kWireSize = 9;
  void Write(u8* out) const;
  void Read(const u8* in);
};

class _DO_NetZWorld {
 public:
  explicit _DO_NetZWorld(netkit::Facade* facade, netkit::Handle handle) : mpo_Facade(facade), m_Handle(handle) {}
  virtual ~_DO_NetZWorld() = default;
  netkit::Handle Handle() const { return m_Handle; }
  netkit::Facade* po_Facade() const { return mpo_Facade; }
  // m_dsData through the kit (under its lock).
  NetZWorldData GetData() const;
  void SetData(const NetZWorldData& data);

 protected:
  netkit::Facade* mpo_Facade;
  netkit::Handle m_Handle;
};

}  // namespace Quazal

class NetZWorld : public Quazal::_DO_NetZWorld {
 public:
  // Sets ONL's world to this object; the ready list starts empty.
  NetZWorld(netkit::Facade* facade, netkit::Handle handle);
  ~NetZWorld() override;

  // The kit's well-known handle of the class.
  static netkit::Handle WellKnownHandle();
  // The world object for a fresh session: created as the well-known
  // object, published. Null on failure (the kit's last error tells).
  static NetZWorld* po_Create(netkit::Facade* facade);

  bool b_IsMaster() const;
  bool b_IsReachable() const;
  u32 u32_GetWorldKey() const { return GetData().m_ulWorldKey; }
  u32 u32_GetMaxPlayers() const { return GetData().m_ulPlayersNumberAllowed; }
  bool b_GetJoinAllowed() const { return GetData().m_bJoinSessionAllowed; }
  void SetWorldKey(u32 key);
  // Master only, no migration: the others do nothing.
  void SetMaxPlayers(u32 count);
  void SetJoinAllowed(bool allowed);

  // Kit thread: a station reported ready; false when it was refused (not a
  // station of the session, already listed, or the list full).
  bool b_AddReady(netkit::Handle station);
  // Main thread: the ready stations in order; the list is emptied.
  u32 u32_TakeReady(u32* out);
  // Main thread: ready events, then the dataset update or refresh.
  void OneFrame();

  // Senders.
  bool b_SendReady();
  bool b_SendMessage(i32 target, u32 dstKey, i8 mdfIdx, u16 msgId, u32 sender, u8 ctrlFlags,
                     const ONL_tt_MessageValues& values, u32 reliable);

 private:
  mutable std::mutex m_ReadyLock;
  u32 mau32_Ready[ONL_kReadySlots] = {};
};

// Serves method `index` of NetZWorld (the order of _DOC_NetZWorld::kMethods)
// on the kit thread; callerIsStation: the calling station is a station of
// the session. Every field is checked: a call that does not decode, a
// negative queue rank, a packed message of more than 30 words or a form
// other than whole is dropped. Answers 0x60001 when it was served.
netkit::Result ONL_ServeWorldMethod(u32 index, netkit::ServedCall& call, bool callerIsStation);
