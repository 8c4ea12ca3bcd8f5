// The session layer with its world, camera and natives against peer
// stations in memory: creation and its published properties, joining,
// ready and leave events, join approval, world messages and their peer
// checks, sectors, and the session list filter.

#include <cstring>

#include "online/natives/onl_natives.h"
#include "online/onl_camera.h"
#include "engine/core/command_line.h"
#include "online/onl_world.h"
#include "online_fixture.h"

namespace {

using onltest::Fields;
using onltest::OnlineTest;
using onltest::Peer;
using onltest::Raised;

constexpr u32 kReady = ONL_kEventStationReady;
constexpr u32 kLeft = ONL_kEventStationLeft;

// With no session the queries fall back to fixed answers. The station name is a null pointer here,
// while a running session answers "none" for an unknown id, so callers have two cases to handle.
TEST_F(OnlineTest, WithoutASessionTheFrameAndTheFunctionsChangeNothing) {
  ONL_OneFrame();
  EXPECT_EQ(ONL_b_IsSessionActive(), 0u);
  EXPECT_EQ(ONL_IsInSession_C(), 0);
  EXPECT_EQ(ONL_GetLocalStationId_C(), 0);
  EXPECT_EQ(ONL_StationList_C(), 0);
  EXPECT_EQ(ONL_PlayerNameStationGet_C(5), nullptr);
  EXPECT_EQ(ONL_LagGet_C(0), 250);
  // The add has no effect without a session: the query that follows still answers 0 for the same
  // sector.
  ONL_SectorAdd_C(3);
  EXPECT_EQ(ONL_IsSectorActive_C(3), 0);
  ONL_JoinSessionDisable_C();
  EXPECT_TRUE(Take().empty());
}

TEST_F(OnlineTest, CreatePublishesTheWorldAndTheSessionProperties) {
  // Set before creation, because the world takes its key from the engine's current list when the
  // session is created.
  mpo_Engine->mh_CurrentListKey = 0x5C000010;
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  EXPECT_EQ(ONL_IsSessionMaster_C(), 1);
  EXPECT_EQ(ONL_IsWorldMaster_C(), 1);
  NetZWorld* world = ONL_po_GetWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(world->b_GetJoinAllowed());
  EXPECT_EQ(world->u32_GetMaxPlayers(), 8u);
  EXPECT_EQ(world->u32_GetWorldKey(), 0x5C000010u);
  EXPECT_EQ(ONL_gb_KeepSessionOnReinit, 1u);

  Peer b(mo_Net, "bravo");
  std::vector<netkit::SessionDescription> found;
  // The properties are read from the discovered description, before b has joined, so they are what
  // a station sees while it is still choosing a session.
  ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &found), 1u);
  ASSERT_NE(found[0].p_Property("WorldKey"), nullptr);
  // The key is published as decimal text: 0x5C000010 is 1543503888. A hexadecimal string would
  // fail this comparison.
  EXPECT_EQ(*found[0].p_Property("WorldKey"), "1543503888");
  EXPECT_EQ(*found[0].p_Property("JoinSession"), "Enable");
  ASSERT_TRUE(b.kit->b_JoinSession(found[0]));
  Frame();
  // The joiner holds the world under the well-known handle, with its data.
  const netkit::Handle handle = b.World();
  EXPECT_EQ(handle, NetZWorld::WellKnownHandle());
  // The dataset pointer is used between Lock and Unlock only. The bytes are decoded into a local
  // copy, which can be examined after the lock is released.
  b.kit->Lock();
  auto* ds = b.kit->p_DatasetAs<netkit::BytesDataset>(handle, 0);
  ASSERT_NE(ds, nullptr);
  Quazal::NetZWorldData data;
  data.Read(ds->Bytes().data());
  b.kit->Unlock();
  EXPECT_EQ(data.m_ulWorldKey, 0x5C000010u);
  EXPECT_EQ(data.m_ulPlayersNumberAllowed, 8u);

  // The master's change reaches the joiner (sent upon request).
  ONL_MaxPlayersNumberAllowedSet_C(4);
  Frame();
  Frame();
  b.kit->Lock();
  // The dataset is looked up afresh under the new lock; the pointer from the first read is not
  // reused across frames.
  data.Read(b.kit->p_DatasetAs<netkit::BytesDataset>(handle, 0)->Bytes().data());
  b.kit->Unlock();
  EXPECT_EQ(data.m_ulPlayersNumberAllowed, 4u);
}

TEST_F(OnlineTest, ReadyAndLeaveReachTheWorldScriptsOncePerStation) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo"), c(mo_Net, "charlie");
  ASSERT_TRUE(b.b_Join());
  ASSERT_TRUE(c.b_Join());
  Frame();
  // Discards what was raised up to here, so that the comparison below holds nothing but the ready
  // events.
  Take();
  // Ready twice from b in one frame counts once (P6); c after it.
  ASSERT_TRUE(b.b_CallWorld("ProcessReady", {}));
  ASSERT_TRUE(b.b_CallWorld("ProcessReady", {}));
  ASSERT_TRUE(c.b_CallWorld("ProcessReady", {}));
  Frame();
  const netkit::Handle sb = b.kit->LocalStation(), sc = c.kit->LocalStation();
  // Three calls give two events, in order of arrival. The second call from b neither adds an event
  // nor moves b behind c.
  EXPECT_EQ(Take(), (std::vector<Raised>{{kReady, sb}, {kReady, sc}}));
  Frame();
  EXPECT_TRUE(Take().empty()) << "the ready list is emptied";

  // Stations, names and lag.
  EXPECT_EQ(ONL_StationList_C(), 3);
  // The station's own lag is 0. The value 250 stands for no known lag, both for id 0 and for an id
  // that belongs to no station.
  EXPECT_EQ(ONL_LagGet_C(ONL_GetLocalStationId_C()), 0);
  EXPECT_EQ(ONL_LagGet_C(0), 250);
  EXPECT_EQ(ONL_LagGet_C(0x7777), 250) << "not a station";
  EXPECT_STREQ(ONL_PlayerNameStationGet_C(static_cast<i32>(sb)), "bravo");
  EXPECT_STREQ(ONL_PlayerNameStationGet_C(0x7777), "none");
  i32 ids[5];
  // The count is 2 although the station list has 3, because the local station is left out here.
  // Slots past the result are set to -1, which lets a script find the end without the count.
  EXPECT_EQ(ONL_ConnectedStationsGet_C(ids, 5), 2);
  EXPECT_EQ(ids[2], -1);
  EXPECT_EQ(ids[4], -1);
  u32 names[3] = {};
  i32 stationIds[3] = {};
  // The third argument limits the characters of a name and the fourth the number of slots. With no
  // slots the result is 0, whatever the name length.
  EXPECT_EQ(ONL_StationListFill_C(names, stationIds, 64, 0), 0);
  ASSERT_EQ(ONL_StationListFill_C(names, stationIds, 3, 3), 3);
  // The name slots are 32-bit values that FromU32 turns back into pointers. With a length of 3,
  // "bravo" arrives as "bra"; the terminator is not counted in that length.
  EXPECT_STREQ(sys::FromU32<char>(names[1]), "bra") << "len cuts the name";
  EXPECT_EQ(stationIds[1], static_cast<i32>(sb));
  // A second fill frees only the blocks it handed out.
  ASSERT_EQ(ONL_StationListFill_C(names, stationIds, 10, 3), 3);
  EXPECT_STREQ(sys::FromU32<char>(names[2]), "charlie");
  // Gives back the name blocks of the last fill, so the pointers in names must not be read after
  // this.
  ONL_FreeListNames();

  // Two stations leaving in one frame: two events, in order, then the
  // slots are free again.
  ASSERT_TRUE(b.b_Leave());
  ASSERT_TRUE(c.b_Leave());
  Frame();
  EXPECT_EQ(Take(), (std::vector<Raised>{{kLeft, sb}, {kLeft, sc}}));
  Frame();
  EXPECT_TRUE(Take().empty());
}

// Which script modifier (its tag) received which departure.
std::vector<std::pair<u32, u32>>& DeparturesSeen() {
  // The callback is a plain function and cannot capture a local, so its results go into this
  // static list. It outlives a single test, hence the clear before use.
  static std::vector<std::pair<u32, u32>> seen;
  return seen;
}
void RecordDeparture(ViD_tt_EngCallback_* record, void* parameter) {
  // The first parameter of the record is the tag given to u32_AddCallback, 'A' or 'B'. The first
  // word of the event's parameter is the station that left.
  DeparturesSeen().emplace_back(record->au32_Params[0], static_cast<const ViD_tt_Stock_*>(parameter)->au32_Words[0]);
}

TEST_F(OnlineTest, EachScriptModifierReceivesEveryDepartureBeforeTheNext) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo"), c(mo_Net, "charlie");
  ASSERT_TRUE(b.b_Join());
  ASSERT_TRUE(c.b_Join());
  Frame();
  // The ids are taken while both peers are still in the session, for the comparison after they
  // have left.
  const netkit::Handle sb = b.kit->LocalStation(), sc = c.kit->LocalStation();
  // Script modifier A is the fixture's, B a second one on the same world.
  mpo_Script->u32_AddCallback(&RecordDeparture, kLeft, 'A', 0, 0, 0, 0);
  enginetest::RecordingMdf* second = NewModifier("scr2", nullptr, 0);
  second->u32_AddCallback(&RecordDeparture, kLeft, 'B', 0, 0, 0, 0);
  // Added after the fixture's modifier, and the expected order relies on that: modifiers are
  // served in the order in which they joined the world.
  mpo_World->b_AddModifier(second);
  DeparturesSeen().clear();
  ASSERT_TRUE(b.b_Leave());
  ASSERT_TRUE(c.b_Leave());
  Frame();
  // The outer walk is over modifiers and the inner one over departures, giving A-b, A-c, B-b, B-c.
  // Walking departures first would give A-b, B-b, A-c, B-c and fail here.
  EXPECT_EQ(DeparturesSeen(), (std::vector<std::pair<u32, u32>>{{'A', sb}, {'A', sc}, {'B', sb}, {'B', sc}}));
  second->DelAllCallback();
}

TEST_F(OnlineTest, TheJoinerTakesTheHostsWorldListAndReportsReady) {
  // A host of its own: its world names world list 0x5C000077.
  std::vector<u32> served;
  // The handler records the method number of each call the host serves. It captures the list by
  // reference, so the list is declared before the host and outlives it.
  Peer host(mo_Net, "host", 9876, [&](netkit::ServedCall& call) {
    served.push_back(call.u32_Method());
    return netkit::kCallSuccess;
  });
  netkit::Facade& k = *host.kit;
  ASSERT_TRUE(k.b_CreateSession("Host", true));
  const netkit::Handle world = k.CreateObject(k.u32_ClassId("NetZWorld"), 1);
  ASSERT_NE(world, 0u);
  Quazal::NetZWorldData data;
  data.m_ulWorldKey = 0x5C000077;
  std::vector<u8> bytes(Quazal::NetZWorldData::kWireSize);
  data.Write(bytes.data());
  // The world's data is stored before the object is published, so the joiner finds the key in
  // place as soon as it receives the world. The player limit is left at the structure's default.
  ASSERT_TRUE(k.p_DatasetAs<netkit::BytesDataset>(world, 0)->b_Set(bytes));
  ASSERT_TRUE(k.b_Publish(world));

  // The host refuses the layer's first request; the layer's facade asks
  // again and is taken.
  u32 asked = 0;
  k.SetJoinApproval([&asked](const netkit::JoinRequest&) {
    netkit::JoinAnswer answer;
    // The counter rises with each request: the first sees 0 and is refused, the second sees 1 and
    // is accepted, which leaves asked at 2.
    answer.decision = asked++ == 0 ? netkit::kJoinRefuse : netkit::kJoinAccept;
    return answer;
  });
  // The start key is global, so it is saved for the comparison after the refusal and put back once
  // the successful join has replaced it.
  const u32 savedKey = ViD_gt_CommandLine.u32_StartKey;
  EXPECT_EQ(ONL_b_JoinSessionByName("HOST"), 0u);
  EXPECT_EQ(ONL_gpo_Facade->LastError(), netkit::kJoinRefused);
  // A refused join must not touch the start key; otherwise the player would start the world list
  // of a session that was not entered.
  EXPECT_EQ(ViD_gt_CommandLine.u32_StartKey, savedKey);
  ASSERT_EQ(ONL_b_JoinSessionByName("HOST"), 1u);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(ViD_gt_CommandLine.u32_StartKey, 0x5C000077u);
  ViD_gt_CommandLine.u32_StartKey = savedKey;
  ASSERT_NE(ONL_po_GetWorld(), nullptr);
  EXPECT_EQ(ONL_IsWorldMaster_C(), 0);
  EXPECT_EQ(ONL_IsSessionMaster_C(), 0);
  EXPECT_EQ(ONL_GetSessionMasterStationId_C(), static_cast<i32>(k.LocalStation()));
  ONL_MaxPlayersNumberAllowedSet_C(1);  // not the world's master: nothing
  // Still the default of 8 from the host's data. The setter ignores a station that does not own
  // the world, so the local copy cannot drift from the master's.
  EXPECT_EQ(ONL_po_GetWorld()->u32_GetMaxPlayers(), 8u);
  mo_Net.Step(100);  // past the layer's bundling time
  // Exactly one call is expected. Joining by itself reports ready, without a script asking for it,
  // and does so once.
  EXPECT_EQ(served, (std::vector<u32>{k.u32_MethodId("NetZWorld::ProcessReady")}));
  // Seen from the host, the joiner's camera is a duplica, since its master lives on the joining
  // station.
  EXPECT_EQ(k.Select(k.u32_ClassId("NetCamera"), netkit::Selection::Duplicas).size(), 1u) << "the joiner's camera";
  // The host leaving ends the session; the layer stays up without one.
  ASSERT_TRUE(host.b_Leave());
  Frame();
  EXPECT_EQ(ONL_IsInSession_C(), 0);
}

TEST_F(OnlineTest, ReadyFromACallerThatIsNoStationIsRefused) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  // The call is built by hand and given to the handler directly. A peer that had joined would be a
  // station, and this refusal could not be reached through it.
  netkit::ServedCall call(NetZWorld::WellKnownHandle(), 0, 0, {});
  EXPECT_NE(ONL_ServeWorldMethod(7, call, false), netkit::kCallSuccess);
  Frame();
  EXPECT_TRUE(Take().empty());
}

TEST_F(OnlineTest, JoinApprovalFollowsTheWorld) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  ONL_JoinSessionDisable_C();
  Peer b(mo_Net, "bravo");
  std::vector<netkit::SessionDescription> found;
  ASSERT_EQ(b.kit->u32_DiscoverSessions(1000, &found), 1u);
  // A closed session can still be discovered; the property merely announces its state. The refusal
  // below comes from the host's own answer to the request.
  EXPECT_EQ(*found[0].p_Property("JoinSession"), "Disable");
  EXPECT_FALSE(b.kit->b_JoinSession(found[0]));
  EXPECT_EQ(b.kit->LastError(), netkit::kJoinRefused);
  // Refused once, the same facade asks again at once and is taken.
  ONL_JoinSessionEnable_C();
  // The description is the old one that still says "Disable". The join succeeds all the same,
  // because the host decides by its state at the time of the request.
  EXPECT_TRUE(b.kit->b_JoinSession(found[0])) << netkit::ErrorText(b.kit->LastError());
  // The leave and the frame bring the session back to the host alone, which the player counts
  // below depend on.
  ASSERT_TRUE(b.b_Leave());
  Frame();

  // The host counts towards the limit: with a limit of 1 and the host playing, no place is left
  // for charlie.
  ONL_MaxPlayersNumberAllowedSet_C(1);
  Peer c(mo_Net, "charlie");
  EXPECT_FALSE(c.b_Join()) << "one station already plays";
  EXPECT_EQ(c.kit->LastError(), netkit::kJoinRefused);
  // A station the host itself records as leaving (state 4) passes the cap.
  netkit::JoinRequest leaving{netkit::MakeHandle(1, 9), "x", netkit::kStationLeaving};
  // Asked directly while the limit is still 1, so nothing but the leaving state can explain the
  // acceptance.
  EXPECT_EQ(ONL_ApproveJoinRequest(leaving).decision, netkit::kJoinAccept);
  // Charlie was refused and takes no place, so one station plays against a limit of 2 and delta
  // fits.
  ONL_MaxPlayersNumberAllowedSet_C(2);
  Peer d(mo_Net, "delta");
  EXPECT_TRUE(d.b_Join());
}

TEST_F(OnlineTest, AWorldMessageWithKeyZeroReachesTheUniverseWorldsQueue) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  Frame();
  // ProcessMsgBw: i1 = 7, vec1 = (0, 2.5, 0).
  Fields ok;
  // The header's fourth value is the message id. The mask 0x801 has bits 0 and 11 set, followed by
  // form 1 and a count of 2, then one word per set bit from the lowest up: 7 for the first integer
  // and 0x40200000, which is 2.5, for y of the first vector.
  ok.Header(0, 0, 0, 0x1234, 0).U32(0x801).U8(1).U32(2).U32(7).U32(0x40200000);
  ASSERT_TRUE(b.b_CallWorld("ProcessMsgBw", ok.b));
  // Refused: rank 1 names no queue (dropped on arrival), 31 words, form 0.
  Fields rank = ok;
  // Byte 8 is the rank within the header. The rest is a copy of the good message, so the rank
  // alone causes the drop.
  rank.b[8] = 1;
  ASSERT_TRUE(b.b_CallWorld("ProcessMsgBw", rank.b));
  Fields many;
  // The mask 0x3FFFFFFF has 30 bits set, so a count of 31 is one word more than the mask can
  // place.
  many.Header(0, 0, 0, 1, 0).U32(0x3FFFFFFF).U8(1).U32(31);
  for (u32 i = 0; i < 31; ++i) many.U32(1);
  ASSERT_TRUE(b.b_CallWorld("ProcessMsgBw", many.b));
  Fields form;
  form.Header(0, 0, 0, 1, 0).U32(1).U8(0).U32(1).U32(5);
  // A true result from b_CallWorld says nothing about acceptance. Whether the host took the
  // message shows in the queue further down.
  ASSERT_TRUE(b.b_CallWorld("ProcessMsgBw", form.b));
  // ProcessMsg1v delivers only vec1.
  Fields vec;
  // This form has neither mask nor count, just three floats after the header: 1, 2 and 3.
  vec.Header(0, 0, 0, 9, 0).U32(0x3F800000).U32(0x40000000).U32(0x40400000);
  ASSERT_TRUE(b.b_CallWorld("ProcessMsg1v", vec.b));
  Frame();
  Frame();
  // Five messages were sent and two arrive, ids 0x1234 and 9 in sending order. The three refused
  // ones between them do not hold up the last.
  ASSERT_EQ(mpo_Queue->u32_GetCount(), 2u);
  const MSSG_tt_Struct_& m = *mpo_Queue->pt_GetAt(0);
  EXPECT_EQ(m.Id, 0x1234);
  EXPECT_EQ(m.Int[0], 7);
  EXPECT_EQ(m.Vec[0].y, 2.5f);
  // No word was sent for x, and a value without a word reads as zero.
  EXPECT_EQ(m.Vec[0].x, 0.0f);
  // The header carried zeros besides the id, so the source is filled in from the station that made
  // the call.
  EXPECT_EQ(m.IdStationSource, static_cast<i32>(b.kit->LocalStation()));
  const MSSG_tt_Struct_& v = *mpo_Queue->pt_GetAt(1);
  EXPECT_EQ(v.Id, 9);
  EXPECT_EQ(v.Vec[0].z, 3.0f);
  EXPECT_EQ(v.Int[0], 0);
  // The dropped messages must not stay behind in the layer's event queue either.
  EXPECT_EQ(ONL_go_EventQueue.u32_Count(), 0u);
}

TEST_F(OnlineTest, TheLayersOwnWorldMessageTravelsPacked) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  // Everything not set below starts as zero, and zero values are not sent.
  ONL_tt_MessageValues values{};
  values.ai32_Int[2] = -3;
  values.af32_Float[0] = -0.0f;
  values.ast_Vec[4] = {0.0f, 0.0f, 1.5f};
  // Target -1 includes the sending station.
  ONL_SendWorldMessage(-1, 1, 0, 0, 0, 0x42, 0, &values);
  Frame();
  // No peer has joined, so the one message in the queue can only be the sender's own copy.
  ASSERT_EQ(mpo_Queue->u32_GetCount(), 1u);
  const MSSG_tt_Struct_& m = *mpo_Queue->pt_GetAt(0);
  EXPECT_EQ(m.Id, 0x42);
  EXPECT_EQ(m.Int[2], -3);
  EXPECT_EQ(m.Vec[4].z, 1.5f);
  u32 bits;
  // The bits are copied out because -0.0f == 0.0f is true, and a float comparison could not tell
  // whether the sign was lost.
  std::memcpy(&bits, &m.Float[0], 4);
  EXPECT_EQ(bits, 0u) << "-0.0 travels as empty";
}

TEST_F(OnlineTest, SectorsOfTheLocalCamera) {
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  for (i32 n : {5, 3, 5, 7}) ONL_SectorAdd_C(n);
  // Sector 5 was added twice, yet one delete is enough to make it inactive.
  ONL_SectorDel_C(5);
  EXPECT_EQ(ONL_IsSectorActive_C(5), 0);
  EXPECT_EQ(ONL_po_GetCamera()->Sectors(), (std::vector<i32>{3, 7})) << "order kept";
  ONL_SectorClear_C();
  EXPECT_EQ(ONL_IsSectorActive_C(3), 0);
  ONL_SectorAdd_C(8);
  // The joiner's camera and the host's reach the other side.
  Peer b(mo_Net, "bravo");
  ASSERT_TRUE(b.b_Join());
  Frame();
  const auto cams = b.kit->Select(b.kit->u32_ClassId("NetCamera"), netkit::Selection::Duplicas);
  ASSERT_EQ(cams.size(), 1u);
  b.kit->Lock();
  // Sector 8 was added before b joined, so the list has to arrive with the camera's initial state
  // and not as a later change.
  EXPECT_TRUE(b.kit->p_DatasetAs<netkit::IntegerList>(cams[0], 0)->b_Contains(8));
  b.kit->Unlock();
}

TEST(OnlineRelevance, TheSectorRuleInOrder) {
  // A dynamic object in sector 7, last relevant at time 1000. The cases below vary one condition
  // at a time from this base.
  ONL_tt_ReplicaRelevance dyn{1, 7, 1000, 0, 0};
  struct Case {
    ONL_tt_ReplicaRelevance p;
    bool replicated, camera;
    std::vector<i32> sectors;
    bool aged;
    i64 now;
    bool relevant;
    const char* why;
  } cases[] = {
      {dyn, true, true, {3, 7}, false, 5000, true, "->true"},
      {dyn, true, true, {3}, false, 5000, false, "->false"},
      {dyn, true, true, {3}, true, 2200, true, "->true (relevance)"},  // 1200 ms old
      {dyn, true, true, {3}, true, 2499, true, "->true (relevance)"},  // 1499
      {dyn, true, true, {3}, true, 2500, false, "->false"},             // 1500
      {dyn, true, true, {3}, true, 900, true, "->true (relevance)"},   // negative age
      {{0, 7, 0, 0, 0}, true, true, {}, false, 5000, true, "->true (static)"},
      {{1, -1, 0, 0, 0}, true, true, {}, false, 5000, true, "->true (sector=-1)"},
      {dyn, false, true, {}, false, 5000, true, "->true (default)"},
      {dyn, true, false, {}, false, 5000, true, "->true (default)"},
  };
  for (const Case& c : cases) {
    // With aging on, an object outside the camera's sectors stays relevant until 1500 ms have
    // passed: at 2499 its age is 1499 and it stays, at 2500 it goes. An age below zero, as at 900,
    // counts as recent.
    const ONL_tt_RelevanceVerdict v = ONL_SectorRelevance(c.replicated, c.p, c.camera, c.sectors, c.aged, c.now);
    EXPECT_EQ(v.b_Relevant, c.relevant) << c.why << " at " << c.now;
    // Several rules answer true, so the reason text is compared as well; it shows which rule
    // decided.
    EXPECT_STREQ(v.pz_Why, c.why);
  }
}

TEST_F(OnlineTest, SessionListsFilterOnVersionWorldKeyAndJoining) {
  // Four hosts on their own ports; the layer probes them all.
  std::snprintf(ONL_gst_Settings.az_DiscoveryAddresses, sizeof ONL_gst_Settings.az_DiscoveryAddresses,
                "127.0.0.1:9001,127.0.0.1:9002 127.0.0.1:9003;127.0.0.1:9004");
  struct Host {
    u16 port;
    u32 version;
    const char* key;
    const char* join;
  } hosts[] = {{9001, 0, "0", "Enable"}, {9002, 0, "5", "Enable"}, {9003, 0, "0", "Disable"}, {9004, 1, "0", "Enable"}};
  std::vector<std::unique_ptr<Peer>> peers;
  for (const Host& h : hosts) {
    // The peers are held by pointer, so growing the vector does not move them, and the vector
    // keeps the hosts up for the whole test.
    peers.push_back(std::make_unique<Peer>(mo_Net, "h", h.port));
    netkit::Facade& k = *peers.back()->kit;
    ASSERT_TRUE(k.b_CreateSession("S" + std::to_string(h.port), true));
    // An offset of 0 matches the layer's version. Host 9004 is one higher, which is its sole
    // difference from 9001.
    k.b_SetSessionVersion(ONL_u32_EngineVersion() + h.version);
    k.b_SetSessionProperty("WorldKey", h.key);
    k.b_SetSessionProperty("JoinSession", h.join);
    // Version and properties are set first and then committed together.
    k.b_CommitSession();
  }
  // Listing while in a session ends it.
  ASSERT_EQ(ONL_b_CreateSession("Mine"), 1u);
  // One of four passes: 9002 has another world key, 9003 is closed and 9004 has another version.
  EXPECT_EQ(ONL_SessionList_C(), 1);
  EXPECT_EQ(ONL_IsInSession_C(), 0);
  // The second slot holds the address of a static buffer, not a block the layer handed out. A fill
  // that freed or overwrote it would do harm or fail the check below.
  u32 names[2] = {0, sys::ToU32(ONL_gaz_PlayerName)};
  i32 ids[2] = {-1, -1};
  ASSERT_EQ(ONL_SessionListFill_C(names, ids, -4, 2), 1) << "a negative len takes no characters";
  EXPECT_STREQ(sys::FromU32<char>(names[0]), "");
  EXPECT_EQ(names[1], sys::ToU32(ONL_gaz_PlayerName)) << "a slot it did not fill is left alone";
  // The slots still hold the results of the first fill, so this call also replaces a name block
  // from before.
  ASSERT_EQ(ONL_SessionListFill_C(names, ids, 10, 2), 1);
  EXPECT_STREQ(sys::FromU32<char>(names[0]), "S9001");
  ONL_FreeListNames();
  // Joining by name ignores case; joining by id takes the discovered id.
  ASSERT_EQ(ONL_b_JoinSessionByName("s9001"), 1u);
  EXPECT_EQ(ONL_IsInSession_C(), 1);
  EXPECT_EQ(ONL_IsSessionMaster_C(), 0);
  EXPECT_EQ(ONL_b_JoinSessionByName("nowhere"), 0u);
}

TEST(OnlineNatives, NamesAndModemSettings) {
  char big[100];
  // The buffer holds 99 characters and a terminator; the stored name is cut to 64.
  std::memset(big, 'a', sizeof big - 1);
  big[99] = 0;
  ONL_PlayerNameSet_C(big);
  EXPECT_EQ(std::strlen(ONL_gaz_PlayerName), 64u);
  // A null name is accepted and clears the stored one.
  ONL_PlayerNameSet_C(nullptr);
  EXPECT_EQ(ONL_gaz_PlayerName[0], 0);
  struct {
    const char* station;
    const char* player;
  } names[] = {{"[user:bob]", "bob"}, {"x[user:al", "al"}, {"plain", "none"}, {"[user:]", ""}};
  // The name runs from behind "[user:" to the closing bracket, or to the end of the text if there
  // is none. The marker need not come first. An empty name stays empty, while a text without the
  // marker gives "none".
  for (const auto& n : names) {
    char out[72];
    ONL_PlayerNameOf(n.station, out, sizeof out);
    EXPECT_STREQ(out, n.player) << n.station;
  }
  // The settings are global and other tests write to them, so they are reset before the defaults
  // are checked.
  ONL_gst_Settings = ONL_tt_Settings{};
  EXPECT_EQ(ONL_gst_Settings.u32_KeepAliveTimeout, 5000u);
  ONL_ModemPacketDrop_C(25);
  // The native takes a percentage and stores a fraction: 25 becomes 0.25.
  EXPECT_FLOAT_EQ(ONL_gst_Settings.f32_PacketDrop, 0.25f);
  EXPECT_EQ(ONL_gst_Settings.b_ModemChanged, 1u);
  ONL_ModemMaxBps_C(-1);
  // The value is converted to unsigned without a lower bound, so -1 becomes the largest rate.
  EXPECT_EQ(ONL_gst_Settings.u32_Maxbps, 0xFFFFFFFFu);
  EXPECT_EQ(ONL_IsOnline_C(), 1);
  EXPECT_NE(ONL_GetConsoleName_C(), nullptr);
  // At most 15 characters, so the name and its terminator fit a 16-byte buffer.
  EXPECT_LT(std::strlen(ONL_GetConsoleName_C()), 16u);
}

}  // namespace
