// Track lists: the stored form (fixtures written field by field from the
// format's table), signal tracks, and the track player's event road.

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anim/trl_builder.h"
#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "records/record_writer.h"

namespace {

using animtest::AnimTest;

constexpr uint8_t kM1 = rec::kModeNotIn23;
constexpr uint8_t kM3 = rec::kModeNotIn3;

// Gathers report text for the whole process. SetUp empties it for each test, and the refusal test
// empties it again before each case, so a search can't match text left by an earlier case.
std::string g_Reports;
void Collect(const char* text) { g_Reports += text; }

// Fixture for lists built from bytes. The report function and the three event tables are global to
// EVE and CFG, so each is saved in SetUp and put back in TearDown; a test may change table entries
// freely in between.
class TrlTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    g_Reports.clear();
    mpfn_Previous = CFG_SetReportFunction(&Collect);
    // The lists and the player are tested without the event kinds that
    // start-up installs: every event is its common frame alone.
    std::memcpy(mapfn_Load, EVE::mapfn_LoadEvent, sizeof mapfn_Load);
    std::memcpy(mapfn_Play, EVE::mapfn_PlayEvent, sizeof mapfn_Play);
    std::memcpy(mapfn_Destroy, EVE::mapfn_DestroyEvent, sizeof mapfn_Destroy);
    // The byte counts come from the fixture's own arrays of EVE_kKindCount entries. They are real
    // arrays, so sizeof covers the whole table; turned into pointers or vectors, they would clear
    // and restore only a few bytes.
    std::memset(EVE::mapfn_LoadEvent, 0, sizeof mapfn_Load);
    std::memset(EVE::mapfn_PlayEvent, 0, sizeof mapfn_Play);
    std::memset(EVE::mapfn_DestroyEvent, 0, sizeof mapfn_Destroy);
  }
  void TearDown() override {
    CFG_SetReportFunction(mpfn_Previous);
    // Lists are destroyed while the destroy table is still in its test state, because their events
    // were loaded without the installed kinds. Restoring the tables first would hand these bare
    // records to handlers that never loaded them.
    for (EVE_tt_ListTracks* list : mapst_Lists) EVE::DestroyTrl(list);
    std::memcpy(EVE::mapfn_LoadEvent, mapfn_Load, sizeof mapfn_Load);
    std::memcpy(EVE::mapfn_PlayEvent, mapfn_Play, sizeof mapfn_Play);
    std::memcpy(EVE::mapfn_DestroyEvent, mapfn_Destroy, sizeof mapfn_Destroy);
    AnimTest::TearDown();
  }
  EVE_tdpfn_LoadEvent mapfn_Load[EVE_kKindCount];
  EVE_tdpfn_PlayEvent mapfn_Play[EVE_kKindCount];
  EVE_tdpfn_DestroyEvent mapfn_Destroy[EVE_kKindCount];
  // Loads a list under a fixed key and keeps it for TearDown; a refused list gives null and is not
  // kept. Callers pass temporaries and read the list afterwards, so the loaded list must not
  // depend on the bytes. The key appears in reports as "$k4a0001", which the refusal test looks
  // for.
  EVE_tt_ListTracks* Load(const std::vector<uint8_t>& bytes) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    EVE_tt_ListTracks* list = EVE::pt_LoadTrl(0x4A0001, reinterpret_cast<const u32*>(bytes.data()));
    if (list != nullptr) mapst_Lists.push_back(list);
    return list;
  }
  std::vector<EVE_tt_ListTracks*> mapst_Lists;
  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

// ---- Fixtures of the stored form, field by field.

struct Ev {
  // Bit 0x1000 makes the stored delay one byte wide instead of two.
  uint16_t flags;
  // Frames from this event to the next, not an absolute frame. The loader turns delays into
  // running sums, so the last event's delay places nothing.
  uint16_t delay;
};

// The header of a versioned list up to the track records.
void Header(rec::Writer& w, uint32_t v, uint32_t tracks, uint32_t flags, uint8_t fps) {
  // Version 0 has no marker and starts straight with the track count. Later versions put
  // 0xFFFFFFFF and the version in front, which moves the track count to byte 8.
  if (v > 0) w.U32(0xFFFFFFFFu).U32(v);
  w.U32(tracks).U32(flags);
  // Below version 4 the rate is not stored and the fps argument is ignored; such lists load at 60
  // frames per second.
  if (v >= 4) w.U8(fps);
  // The gates follow the order of the fields, not of the versions: the word added in version 18
  // stands before the one added in version 15. Sorting these lines by version would change the
  // layout.
  if (v >= 18) w.U32(7, kM1);
  if (v >= 15) w.U32(7, kM1);
  if (v >= 17) {
    w.Bytes(std::vector<uint8_t>(64, 0xAB), kM1);
    w.U32(1, kM1).U32(0, kM1).U32(0, kM1).F32(0.0f, kM1);
  }
}

// One track record with plain (two-byte or one-byte) delays.
void TrackRecord(rec::Writer& w, uint32_t v, uint32_t object, uint8_t kind, uint16_t trackFlags,
                 const std::vector<Ev>& events, uint32_t keyFlags = 0, bool shared = false) {
  if (v >= 17) w.U32(0, kM3).F32(0.0f, kM3);
  // Version 25 stores a 16-bit index into the default objects, while older versions store a 32-bit
  // object key. The object argument therefore changes meaning with the version and must fit 16
  // bits for version 25.
  if (v >= 25)
    w.U16(static_cast<uint16_t>(object));
  else
    w.U32(object);
  if (v >= 19 && v <= 24) w.U16(0);
  if (v >= 25) w.U16(0, kM3);
  w.U16(static_cast<uint16_t>(events.size()));
  // The kind takes two bytes before version 16. From 16 to 24 it is one byte followed by a zero
  // byte, so the fields after it keep their place; version 25 drops the extra byte.
  if (v < 16)
    w.U16(kind);
  else
    w.U8(kind);
  if (v >= 16 && v <= 24) w.U8(0);
  w.U16(trackFlags).U8(255).U8(0).U32(0).U32(0).U32(keyFlags);
  for (size_t i = 0; i < events.size(); ++i) {
    // With shared flags only event 0's flags are stored, and they also set the delay width for
    // every later event. For {0x1008, 3}, {0, 4}, {0, 0} this writes the word 0x1008 and then the
    // single bytes 3, 4 and 0. The shared argument only shapes the bytes; the caller must also
    // pass EVE_kTrackSharedFlags in trackFlags, or the loader would expect flags for each event.
    const uint16_t flags = shared ? events[0].flags : events[i].flags;
    if (i == 0 || !shared) w.U16(events[i].flags);
    if ((flags & 0x1000) != 0)
      w.U8(static_cast<uint8_t>(events[i].delay));
    else
      w.U16(events[i].delay);
  }
  w.U16(0, kM3).U8(0, kM3).U8(0, kM3).Bytes(std::vector<uint8_t>(24, 0), kM3);
  if (v >= 3) w.U32(0, kM3);
}

// After the tracks of a list without signal tracks.
void Tail(rec::Writer& w, uint32_t v) {
  // Lists from version 20 on end with two more words, both zero here. A default-object table, when
  // the list flags ask for one, is written by the test after this call.
  if (v >= 20) w.U32(0, kM1).U32(0);
}

// Reads frames through the accessor rather than from the records, so it works for one-byte records
// as well as for full ones.
std::vector<u16> Frames(const EVE_tt_Track& t) {
  std::vector<u16> frames;
  for (u16 i = 0; i < t.u16_EventCount; ++i) frames.push_back(EVE::u16_GetFrameOfEventTrl(&t, i));
  return frames;
}

TEST_F(TrlTest, LoadsEveryVersionGate) {
  struct Case {
    uint32_t version;
    uint32_t flags;
    uint8_t fps;
    uint32_t expectFlags;
    u8 expectFps;
  };
  // Two rows show flags changed by loading: 0x1 disappears, and 0x18 becomes 0x10, although 0x8
  // alone survives in versions 4 and 24. Versions 0 and 3 pass 25 as the rate and still expect 60.
  const Case cases[] = {
      {0, 0x0, 25, 0x0, 60},    {3, 0x1, 25, 0x0, 60},     {4, 0x8, 25, 0x8, 25},   {13, 0x18, 30, 0x10, 30},
      {15, 0x0, 30, 0x0, 30},   {16, 0x0, 30, 0x0, 30},    {17, 0x0, 30, 0x0, 30},  {19, 0x0, 24, 0x0, 24},
      {20, 0x0, 24, 0x0, 24},   {22, 0x0, 24, 0x0, 24},    {24, 0x8, 24, 0x8, 24},  {25, 0x18, 50, 0x10, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    rec::Writer w;
    Header(w, c.version, 1, c.flags, c.fps);
    // The delays 5, 0 and 10 add up to frames 0, 5, 5 and 15. A zero delay leaves two events on
    // one frame, and the third event's 0x1000 stores its delay in one byte, so both widths occur
    // in one track.
    TrackRecord(w, c.version, 0, EVE_kKindValueFloat, 0x200, {{0, 5}, {0, 0}, {0x1000, 10}, {0, 0}});
    Tail(w, c.version);
    EVE_tt_ListTracks* list = Load(w.take());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->u32_Version, c.version);
    // EVE_kListDefaultObjects is masked out, so the table of cases speaks only of the other flags.
    EXPECT_EQ(list->u32_Flags & ~EVE_kListDefaultObjects, c.expectFlags);
    EXPECT_EQ(list->u8_FramesPerSecond, c.expectFps);
    ASSERT_EQ(list->u32_TrackCount, 1u);
    const EVE_tt_Track& t = list->pst_Tracks[0];
    EXPECT_EQ(t.u8_Kind, EVE_kKindValueFloat);
    EXPECT_EQ(t.u16_Flags, 0x200);
    EXPECT_EQ(Frames(t), (std::vector<u16>{0, 5, 5, 15}));
    EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(&t, 2), 0x1000);
  }
}

TEST_F(TrlTest, SharedFlagsOfEventZeroAndTheirDelayWidth) {
  rec::Writer w;
  Header(w, 25, 1, 0, 30);
  // The zero flags given for events 1 and 2 are never written. All three events must answer
  // 0x1008, and the frames are 0, 0 + 3 and 3 + 4.
  TrackRecord(w, 25, 0, EVE_kKindSound, EVE_kTrackSharedFlags, {{0x1008, 3}, {0, 4}, {0, 0}}, 0, true);
  Tail(w, 25);
  EVE_tt_ListTracks* list = Load(w.take());
  ASSERT_NE(list, nullptr);
  const EVE_tt_Track& t = list->pst_Tracks[0];
  EXPECT_EQ(Frames(t), (std::vector<u16>{0, 3, 7}));
  for (u16 i = 0; i < 3; ++i) EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(&t, i), 0x1008);
}

TEST_F(TrlTest, ByteFrameTracksKeepTheLowByteAndSharedFlags) {
  // Key flags 0x80020000, track flag 0x4000: the flags once, then one-byte
  // delays.
  rec::Writer x;
  Header(x, 25, 1, EVE_kListAnim, 30);
  x.U32(0, kM3).F32(0.0f, kM3).U16(0).U16(0, kM3).U16(3).U8(EVE_kKindRotation);
  // The record is written by hand because TrackRecord picks the delay width from the event flags
  // alone. Here the shared flags are 0x0010, without bit 0x1000, yet the delays are one byte wide
  // because of the key flags.
  x.U16(EVE_kTrackSharedFlags).U8(1).U8(0).U32(0).U32(0).U32(0x80020000u);
  x.U16(0x0010).U8(200).U8(100).U8(0);
  x.U16(0, kM3).U8(0, kM3).U8(0, kM3).Bytes(std::vector<uint8_t>(24, 0), kM3).U32(0, kM3);
  Tail(x, 25);
  EVE_tt_ListTracks* list = Load(x.take());
  ASSERT_NE(list, nullptr);
  const EVE_tt_Track& t = list->pst_Tracks[0];
  EXPECT_EQ(EVE::u32_GetSizeOfEventTrl(&t), 1u);
  // The delays 200 and 100 add up to frame 300, but the record is a single byte, so the last event
  // reads back as 300 - 256 = 44. Frames of such a track need not increase.
  EXPECT_EQ(Frames(t), (std::vector<u16>{0, 200, 300 & 0xFF}));
  EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(&t, 2), 0x0010);
  // A compact rotation track of an animation list gets its value block: 16
  // bytes for each event but the last without a format flag.
  EXPECT_NE(t.p_Companion, nullptr);
  // Three events give two value entries of 16 bytes, hence 32. The allocator may round a block up,
  // so this is a lower bound.
  EXPECT_EQ(MEM_gpo_Main->u32_BlockSizeOf(t.p_Companion) >= 32u, true);
}

TEST_F(TrlTest, ObjectKeysBecomeTheDefaultObjects) {
  // Up to version 20 every track appends its key, so two tracks naming one
  // key get two entries.
  rec::Writer w;
  Header(w, 20, 2, 0, 30);
  TrackRecord(w, 20, 0x77, EVE_kKindValueFloat, 0, {{0, 1}, {0, 0}});
  TrackRecord(w, 20, 0x77, EVE_kKindValueFloat, 0, {{0, 1}, {0, 0}});
  Tail(w, 20);
  EVE_tt_ListTracks* list = Load(w.take());
  ASSERT_NE(list, nullptr);
  EVE_tt_ObjArray* objects = EVE::pt_TRLGetDefaultObjects(list);
  ASSERT_NE(objects, nullptr);
  ASSERT_EQ(objects->u32_Count, 2u);
  EXPECT_EQ(objects->pst_Entries[0].u32_Raw(), 0x77u);
  EXPECT_EQ(objects->pst_Entries[1].u32_Raw(), 0x77u);
  // The key stored in the record has been replaced by a position in the default objects: the
  // second track points to the second entry, though both entries hold 0x77.
  EXPECT_EQ(list->pst_Tracks[1].u16_ObjectIndex, 1);

  // Version 25: indexes, and the table of row 14.
  rec::Writer x;
  Header(x, 25, 1, EVE_kListDefaultObjects, 30);
  TrackRecord(x, 25, 1, EVE_kKindValueFloat, 0, {{0, 1}, {0, 0}});
  Tail(x, 25);
  // The table is a count followed by the keys. The track's object value 1 is an index into it and
  // so selects 0x52.
  x.U32(2).U32(0x51).U32(0x52);
  list = Load(x.take());
  ASSERT_NE(list, nullptr);
  objects = EVE::pt_TRLGetDefaultObjects(list);
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->u32_Count, 2u);
  EXPECT_EQ(objects->pst_Entries[1].u32_Raw(), 0x52u);
}

TEST_F(TrlTest, RefusesBadListsNamingTheKeyAndTheFault) {
  // Always writes exactly one track record, whatever track count goes into the header. Every event
  // has delay 1, and an event count of 0 gives a track without records.
  const auto list = [](uint32_t v, uint32_t tracks, uint8_t kind, uint16_t events) {
    rec::Writer w;
    Header(w, v, tracks, 0, 30);
    std::vector<Ev> e(events, Ev{0, 1});
    TrackRecord(w, v, 0, kind, 0, e);
    Tail(w, v);
    return w.take();
  };
  std::vector<uint8_t> truncated = list(25, 1, EVE_kKindValueFloat, 4);
  truncated.resize(truncated.size() - 40);
  std::vector<uint8_t> countPast = list(25, 1, EVE_kKindValueFloat, 2);
  // Marker and version fill bytes 0 to 7, so these two writes turn the track count 1 into 65535
  // while one record follows.
  countPast[8] = 0xFF;  // the track count's low byte
  countPast[9] = 0xFF;
  std::vector<uint8_t> eventsPast = list(25, 1, EVE_kKindValueFloat, 2);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {"newer version", list(26, 1, EVE_kKindValueFloat, 2), "version newer"},
      {"cut short", truncated, "cut short"},
      {"track count", countPast, "track count larger"},
      {"kind 6", list(25, 1, 6, 2), "event kind without records"},
      {"kind 14", list(25, 1, EVE_kKindOldBoneSnap, 2), "event kind without records"},
      {"kind 40", list(25, 1, 40, 2), "event kind without records"},
      {"empty", {}, "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_Reports.clear();
    EXPECT_EQ(Load(c.bytes), nullptr);
    EXPECT_NE(g_Reports.find("$k4a0001"), std::string::npos) << g_Reports;
    EXPECT_NE(g_Reports.find(c.fault), std::string::npos) << g_Reports;
  }
  // A track of kind 6 without events is fine.
  EXPECT_NE(Load(list(25, 1, 6, 0)), nullptr);
}

TEST_F(TrlTest, AnimationListsDropBoneSnapTracksAndRefuseScripts) {
  rec::Writer w;
  Header(w, 25, 3, EVE_kListAnim, 30);
  TrackRecord(w, 25, 0, EVE_kKindMorphing, 0, {{0, 1}, {0, 0}});
  TrackRecord(w, 25, 0, EVE_kKindAnimSnap, 0, {{0, 1}, {0, 0}});
  TrackRecord(w, 25, 0, EVE_kKindValueFloat, 0, {{0, 1}, {0, 0}});
  Tail(w, 25);
  EVE_tt_ListTracks* list = Load(w.take());
  ASSERT_NE(list, nullptr);
  // Only the bone-snap track is dropped and the later track moves down from index 2 to 1. Track
  // positions in a loaded animation list can therefore differ from the stored ones.
  ASSERT_EQ(list->u32_TrackCount, 2u);
  EXPECT_EQ(list->pst_Tracks[1].u8_Kind, EVE_kKindValueFloat);
  EXPECT_EQ(list->u32_Flags & EVE_kListBeforePlay, 0u);

  rec::Writer s;
  Header(s, 25, 1, EVE_kListAnim, 30);
  TrackRecord(s, 25, 0, EVE_kKindScript, 0, {{0, 1}, {0, 0}});
  Tail(s, 25);
  // Unlike a bone-snap track, a script track is not dropped: it makes the whole list fail to load.
  EXPECT_EQ(Load(s.take()), nullptr);
}

TEST_F(TrlTest, UsersGrowByFiveAndGoWithTheLastRemoval) {
  EVE_tt_ListTracks list{};
  // Only the addresses of these ints matter; they serve as six distinct users.
  int users[6];
  for (int& u : users) EVE::TrlAddUser(&list, &u, 1, 0);
  EXPECT_EQ(list.u32_UserCount, 6u);
  // The sixth user no longer fits the first five places, so the array has grown to ten.
  EXPECT_GE(MEM_gpo_Main->u32_BlockSizeOf(list.pst_Users), 10 * sizeof(EVE_tt_TrlUser));
  for (int& u : users) EVE::TrlRemoveUser(&list, &u);
  EXPECT_EQ(list.u32_UserCount, 0u);
  EXPECT_EQ(list.pst_Users, nullptr);
}

// ---- Signal tracks.

TEST_F(TrlTest, OldFormSignalsBecomeSpansAndAnswerQueries) {
  // The list has no tracks, only two signal tracks, one in each stored form.
  rec::Writer w;
  Header(w, 25, 0, EVE_kListSignals, 30);
  w.U16(0).U32(2);
  // Old form: id, count, {frame, id, u32 flags}, 24 skipped bytes.
  w.U32(9).U32(3);
  w.U16(10).U16(3).U32(0);
  // Same id as the entry at frame 10, with flag 1 set: the two become one span. Both ends count,
  // so its length is 20 - 10 + 1 = 11. The entry of id 5 has no partner and becomes a span of
  // length 1.
  w.U16(20).U16(3).U32(1);
  w.U16(30).U16(5).U32(0);
  w.Bytes(std::vector<uint8_t>(24, 0), kM3);
  // Format 1001: spans {frame, id, length, flags}, no callbacks, no triggers.
  w.U32(4).U32(1001).U32(3);
  // With start and length, the three spans cover frames 10 to 14, 40 to 41, and 50 alone.
  w.U16(10).U16(7).U16(5).U16(0);
  w.U16(40).U16(8).U16(2).U16(0);
  w.U16(50).U16(7).U16(1).U16(0);
  w.U32(0).U32(0).U32(0x1234);
  w.Bytes(std::vector<uint8_t>(24, 0), kM3);
  Tail(w, 25);
  EVE_tt_ListTracks* list = Load(w.take());
  ASSERT_NE(list, nullptr);

  EVE_tt_SignalTrack* old = EVE::pt_FindSignalTrack(list, 9);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->u32_SignalCount, 2u);
  EXPECT_EQ(old->pst_Signals[0].u16_Id, 3);
  EXPECT_EQ(old->pst_Signals[0].u16_Frame, 10);
  EXPECT_EQ(old->pst_Signals[0].u16_Length, 11);
  EXPECT_EQ(old->pst_Signals[1].u16_Id, 5);
  EXPECT_EQ(old->pst_Signals[1].u16_Length, 1);

  EVE_tt_SignalTrack* t = EVE::pt_FindSignalTrack(list, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->u32_Word, 0x1234u);
  for (u16 frame = 9; frame <= 15; ++frame) {
    EVE_tt_Signal* found = nullptr;
    EXPECT_EQ(EVE::b_GetSignalAtFrame(t, frame, &found), frame >= 10 && frame <= 14 ? 1u : 0u) << frame;
  }
  // Both ends of a range are inclusive. Frames 15 to 39 fall exactly into the gap between two
  // spans, while moving the start to 14 touches the last frame of the first one.
  EXPECT_EQ(EVE::b_HasSignalsAtFrameRange(t, 15, 39), 0u);
  EXPECT_EQ(EVE::b_HasSignalsAtFrameRange(t, 14, 39), 1u);
  EXPECT_EQ(EVE::b_HasSignalIdAtFrameRange(t, 8, 0, 40), 1u);
  EXPECT_EQ(EVE::b_HasSignalIdAtFrameRange(t, 8, 0, 39), 0u);

  EVE_tt_SignalInterval around{};
  // Frame 20 lies in no span. The span that ended at 14 is not reported as the previous one; the
  // id 0xFFFF marks that side as empty.
  EXPECT_EQ(EVE::b_GetSignalsAroundFrame(t, 20, around), 1u);
  EXPECT_EQ(around.st_Prev.u16_Id, 0xFFFF);
  EXPECT_EQ(around.st_Next.u16_Id, 8);
  EXPECT_EQ(around.st_Next.u16_Frame, 40);
  // Inside a span both sides come from that span: the previous side is its start and the next side
  // its last frame, 10 + 5 - 1 = 14.
  EXPECT_EQ(EVE::b_GetSignalsAroundFrame(t, 12, around), 1u);
  EXPECT_EQ(around.st_Prev.u16_Id, 7);
  EXPECT_EQ(around.st_Next.u16_Frame, 14);

  // Index 0 is never found, whatever its id.
  EXPECT_EQ(EVE::u32_FindSignal(t, 7, 0), 2u);
  // The search begins after the given index. Id 8 sits at index 1 itself, so starting from 1
  // misses it, just as id 7 at index 0 is passed over above.
  EXPECT_EQ(EVE::u32_FindSignal(t, 8, 1), 0xFFFFFFFFu);
  EXPECT_EQ(EVE::u32_FindSignal(t, 7, 3), 0xFFFFFFFFu);

  // The span 40..50 of ids 8 -> 7 maps 45 onto the matching span of this
  // track: 1.5 s at 30 fps lies halfway, and signal 1 to 2 runs 40 to 50.
  EVE_tt_SignalInterval other{};
  // In memory a signal holds its id before its frame, the reverse of the stored span. Time 1.5 s
  // is frame 45, and (45 - 30) / (60 - 30) = 0.5; half of 40 to 50 is again frame 45.
  other.st_Prev = {8, 30, 1, 0};
  other.st_Next = {7, 60, 1, 0};
  EXPECT_FLOAT_EQ(EVE::f32_FindMostRelevantTime(list, t, other, 1.5f), 45.0f / 30.0f);
}

// ---- The track player.

// A list of tracks in memory (kind 1, script, unless given), with their
// parameters; the event records are zeroed but for their frames.
struct Played {
  // The tracks point into these buffers, the list points to the tracks, and the destructor
  // releases the parameters. So the vectors must not be resized after construction, and a Played
  // must not be copied.
  std::vector<std::vector<uint8_t>> events;
  std::vector<EVE_tt_Track> tracks;
  EVE_tt_ListTracks list{};
  EVE_tt_ListParams params{};

  Played(const std::vector<std::vector<u16>>& frames, u8 fps, u16 trackFlags, const std::vector<u8>& kinds = {}) {
    events.resize(frames.size());
    tracks.resize(frames.size());
    for (size_t t = 0; t < frames.size(); ++t) {
      EVE_tt_Track& track = tracks[t];
      track.u8_Kind = t < kinds.size() ? kinds[t] : u8{EVE_kKindScript};
      track.u16_Flags = trackFlags;
      track.u8_Channel = 255;
      // The record size depends on the track, so kind and flags have to be set before this call.
      // Each record is taken to start with a 16-bit frame.
      const u32 stride = EVE::u32_GetSizeOfEventTrl(&track);
      events[t].assign(frames[t].size() * stride, 0);
      for (size_t i = 0; i < frames[t].size(); ++i) std::memcpy(&events[t][i * stride], &frames[t][i], 2);
      track.p_Events = events[t].data();
      track.u16_EventCount = static_cast<u16>(frames[t].size());
    }
    list.pst_Tracks = tracks.data();
    list.u32_TrackCount = static_cast<u32>(tracks.size());
    list.u8_FramesPerSecond = fps;
    EVE::InitParamsTrl(&params, &list, 0, nullptr);
    // Replaces all flags with the running flag. A test that needs another flag must set it after
    // construction.
    for (u32 i = 0; i < params.u32_Count; ++i) params.pst_Params[i].u16_Flags = EVE_kParamRunning;
  }
  ~Played() { EVE::DestroyParamsTrl(&params, &list, 0); }
  EVE_tt_Param& P(u32 t = 0) { return params.pst_Params[t]; }
  // Returns the part of the step that was not used. Recorded events are not cleared here, so
  // successive calls add to the same record.
  f32 Play(f32 dt, u32 t = 0) { return EVE::f32_PlayOneTrackTrl(&list, &params, t, &P(t), dt, 0); }
  // A position is an event index plus the seconds since that event's frame, not a time from the
  // start of the track.
  void Set(u16 event, f32 time, u32 t = 0) {
    P(t).u16_CurrentEvent = event;
    P(t).f32_Time = time;
  }
  void SetFlags(u32 t, u16 event, u16 flags) {
    // The flags follow the two-byte frame, hence the offset of 2 into the record.
    std::memcpy(&events[t][event * EVE::u32_GetSizeOfEventTrl(&tracks[t]) + 2], &flags, 2);
  }
};

std::vector<u16> g_PlayedEvents;
u32 g_SetTimeChanged = 0;
void RecordPlay(EVE_tt_ListTracks*, EVE_tt_Track*, u16 index, EVE_tt_ListParams*, EVE_tt_Param* param, f32) {
  g_PlayedEvents.push_back(index);
  // A play step that sets its track's time from inside (as a script may).
  if (g_SetTimeChanged) {
    // Set on every call, so the player sees a changed time after each restart too and would never
    // finish the step without a limit of its own.
    param->u16_Flags |= EVE_kParamTimeChanged;
    param->f32_Time = 0.0f;
  }
}

// Adds recording handlers for the script and sound kinds. The base SetUp must run first because it
// clears the play table and would erase them. A test using another kind has to install its own
// handler.
class PlayerTest : public TrlTest {
 protected:
  void SetUp() override {
    TrlTest::SetUp();
    g_PlayedEvents.clear();
    g_SetTimeChanged = 0;
    EVE::mapfn_PlayEvent[EVE_kKindScript] = &RecordPlay;
    EVE::mapfn_PlayEvent[EVE_kKindSound] = &RecordPlay;
  }
  void TearDown() override {
    EVE::mapfn_PlayEvent[EVE_kKindScript] = nullptr;
    EVE::mapfn_PlayEvent[EVE_kKindSound] = nullptr;
    TrlTest::TearDown();
  }
};

TEST_F(PlayerTest, StepsGiveTheSpecifiedPositions) {
  struct Case {
    const char* name;
    std::vector<u16> frames;
    u8 fps;
    bool loop;
    f32 dt;
    u16 startEvent;
    f32 startTime;
    // From here on the fields are expectations: the position after the step, the unused time, the
    // running flag, and the events played in order.
    u16 event;
    f32 time;
    f32 left;
    bool running;
    std::vector<u16> played;
  };
  // Looping backwards, frames 0, 30 and 60 at 60 fps last 1 s: 0.25 - 0.5 = -0.25 wraps to 0.75,
  // which is event 1 at 0.25. Without a loop, a step of -1.0 from 0.25 stops at 0 with -0.75 left.
  // On the last event nothing plays, the whole step is left, and the track still counts as
  // running.
  const Case cases[] = {
      {"past the end", {0, 60}, 60, false, 1.5f, 0, 0.0f, 0, 1.0f, 0.5f, false, {0}},
      {"loop of 60 frames by 1.5 s", {0, 60}, 60, true, 1.5f, 0, 0.0f, 0, 0.5f, 0.0f, true, {0, 0}},
      {"zero step", {0, 30, 60}, 60, false, 0.0f, 0, 0.25f, 0, 0.25f, 0.0f, true, {0}},
      {"over several events", {0, 10, 20, 30}, 10, false, 2.5f, 0, 0.0f, 2, 0.5f, 0.0f, true, {0, 1, 2}},
      {"backwards", {0, 30, 60}, 60, false, -0.5f, 1, 0.25f, 0, 0.25f, 0.0f, true, {1, 0}},
      {"backwards past the start", {0, 30, 60}, 60, false, -1.0f, 0, 0.25f, 0, 0.0f, -0.75f, false, {0}},
      {"backwards looping", {0, 30, 60}, 60, true, -0.5f, 0, 0.25f, 1, 0.25f, 0.0f, true, {0, 1}},
      {"on the last event", {0, 30}, 60, false, 0.5f, 1, 0.0f, 1, 0.0f, 0.5f, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_PlayedEvents.clear();
    Played p({c.frames}, c.fps, c.loop ? EVE_kTrackLoop : u16{0});
    p.Set(c.startEvent, c.startTime);
    const f32 left = p.Play(c.dt);
    EXPECT_NEAR(left, c.left, 1e-5f);
    EXPECT_EQ(p.P().u16_CurrentEvent, c.event);
    EXPECT_NEAR(p.P().f32_Time, c.time, 1e-5f);
    EXPECT_EQ((p.P().u16_Flags & EVE_kParamRunning) != 0, c.running);
    EXPECT_EQ(g_PlayedEvents, c.played);
    // Holds for negative steps as well: the stopped backward case consumes -0.25 and leaves -0.75
    // of -1.0.
    EXPECT_FLOAT_EQ(p.params.f32_Consumed + p.params.f32_Remaining, c.dt);
  }
}

TEST_F(PlayerTest, ZeroStepSkipsAnEventPlayedOnce) {
  Played p({{0, 30, 60}}, 60, 0);
  // Without this flag a zero step plays the current event, as the zero-step case above shows. With
  // it, the second call must stay silent.
  p.SetFlags(0, 0, EVE_kEventOnce);
  p.Play(0.0f);
  p.Play(0.0f);
  EXPECT_EQ(g_PlayedEvents, (std::vector<u16>{0}));
}

TEST_F(PlayerTest, RestartsOfAStepAreCapped) {
  g_SetTimeChanged = 1;
  Played p({{0, 30, 60}}, 60, 0);
  p.Play(0.1f);
  // The first play and 16 restarts.
  EXPECT_EQ(g_PlayedEvents.size(), 17u);
}

TEST_F(PlayerTest, SettingTimes) {
  struct Case {
    f32 t;
    bool loop;
    f32 expect;
  };
  // The track lasts 2 s. A negative time counts back from the end, -0.5 giving 1.5, and a time
  // past the end is held at 2.0 unless the track loops. A looping time that is a positive multiple
  // of the length lands on the end, not the start: 4.0 gives 2.0. In float, 1e9 + 1 rounds back to
  // 1e9, an even number, so it gives 2.0 too, while -1e9 gives 0.
  const Case cases[] = {{-0.5f, false, 1.5f}, {3.0f, false, 2.0f}, {3.0f, true, 1.0f}, {4.0f, true, 2.0f},
                        {-1e9f, true, std::fmod(2.0f - std::fmod(1e9f, 2.0f), 2.0f)}, {1e9f + 1.0f, true, 2.0f},
                        {0.75f, false, 0.75f}, {1.0f, false, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Played p({{0, 30, 60, 120}}, 60, c.loop ? EVE_kTrackLoop : u16{0});
    EVE::SetCurTimeTrackTrl(&p.list, &p.params, 0, c.t, 1, 0);
    EXPECT_NEAR(EVE::f32_GetCurTimeTrackTrl(&p.list, &p.params, 0), c.expect, 1e-4f);
  }
  // Exactly on an event's end: the next event at time 0.
  Played p({{0, 30, 60, 120}}, 60, 0);
  // One second is frame 60, where event 1 ends and event 2 starts.
  EVE::SetCurTimeTrackTrl(&p.list, &p.params, 0, 1.0f, 1, 0);
  EXPECT_EQ(p.P().u16_CurrentEvent, 2);
  EXPECT_EQ(p.P().f32_Time, 0.0f);
  // With snap at 60 fps, 0.0249 s becomes frame 1.
  EVE::SetCurTimeTrackTrl(&p.list, &p.params, 0, 0.0249f, 1, 1);
  // 0.0249 s is 1.494 frames, which snaps down to 1.
  EXPECT_NEAR(p.P().f32_Time, 1.0f / 60.0f, 1e-6f);
}

TEST_F(PlayerTest, FrameToEvent) {
  Played p({{10, 20, 20, 40}}, 60, 0);
  u16 offset = 0;
  // Two events share frame 20. An exact hit returns the first of them, whereas frame 30, which
  // lies after both, counts from the second with an offset of 10.
  EXPECT_EQ(EVE::u16_FrameToEvent(&p.tracks[0], 20, &offset), 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(EVE::u16_FrameToEvent(&p.tracks[0], 30, &offset), 2);
  EXPECT_EQ(offset, 10);
  // Frames before the first event or after the last belong to no event; the result is then 0xFFFF,
  // and so is the offset.
  EXPECT_EQ(EVE::u16_FrameToEvent(&p.tracks[0], 5, &offset), 0xFFFF);
  EXPECT_EQ(offset, 0xFFFF);
  EXPECT_EQ(EVE::u16_FrameToEvent(&p.tracks[0], 41, &offset), 0xFFFF);
}

// The sound library's operations, recorded.
std::vector<const void*> g_Stopped;
// Accepts any pointer, because the test's sound instance is only the address of an int. Neither
// stub may look inside it.
u32 b_ValidSound(const SLib_instance*) { return 1; }
void StopSound(SLib_instance* s) { g_Stopped.push_back(s); }

TEST_F(PlayerTest, SoundSyncFollowsTheMasterAndStopsSoundsOfChangedTracks) {
  // The operations are global and the fixture does not save them, so this test restores them
  // itself. Apart from the two set below, they are empty during the test.
  const EVE_tt_SoundOps saved = EVE::mst_SoundOps;
  EVE::mst_SoundOps = {};
  EVE::mst_SoundOps.pfn_IsInstanceValid = &b_ValidSound;
  EVE::mst_SoundOps.pfn_StopInstance = &StopSound;
  g_Stopped.clear();
  OBJ* target = Obj({0, 0, 0});
  // Track 0: a sound track whose time was changed from outside (its sound
  // stops); track 1 the master; track 2 0.2 s ahead of the master.
  Played p({{0, 120}, {0, 120}, {0, 120}}, 60, 0, {EVE_kKindSound, EVE_kKindSound});
  for (u32 i = 0; i < 3; ++i) p.P(i).po_Target = target;
  p.P(0).u16_Flags |= EVE_kParamTimeChanged;
  // The extended block must exist before the sound pointer can be stored in it.
  EVE::CreateExtendedParam(&p.P(0));
  int sound = 0;
  p.P(0).pst_Ext->po_Sound = reinterpret_cast<SLib_instance*>(&sound);
  p.Set(0, 1.0f, 1);
  p.Set(0, 1.2f, 2);
  EVE::PlayTre(&p.list, &p.params, 0.0f, 0);
  // The master is the track at index 1, so the stored number counts from one.
  EXPECT_EQ(p.params.u32_SoundMaster, 2u);
  // The track that was ahead at 1.2 s is pulled back to the master's 1.0 s. The step is zero, so
  // this change comes from the synchronising alone.
  EXPECT_NEAR(p.P(2).f32_Time, 1.0f, 1e-5f);
  EXPECT_EQ(g_Stopped, (std::vector<const void*>{&sound}));
  EXPECT_EQ(p.P(0).pst_Ext->po_Sound, nullptr);
  EXPECT_EQ(EVE::mb_EventPlayTrl, 0u);
  EVE::mst_SoundOps = saved;
  target->Destroy(0, 0);
}

TEST_F(PlayerTest, RandomStepsKeepTimeAndLoopModulo) {
  // The fixed seed repeats the same steps in every run of a given library.
  std::mt19937 random(92);
  std::uniform_real_distribution<f32> step(0.0f, 0.7f);
  // Frames 0 to 60 at 30 fps make a loop of 2 s. The doubled frame 12 adds an event of zero length
  // that steps must cross without losing time.
  Played looping({{0, 12, 12, 30, 45, 60}}, 30, EVE_kTrackLoop);
  Played once({{0, 12, 12, 30, 45, 60}}, 30, 0);
  f64 total = 0.0;
  for (int i = 0; i < 400; ++i) {
    const f32 dt = step(random);
    total += dt;
    looping.Play(dt);
    EXPECT_FLOAT_EQ(looping.params.f32_Consumed + looping.params.f32_Remaining, dt);
    const f64 expect = std::fmod(total, 2.0);
    const f64 got = EVE::f32_GetCurTimeTrackTrl(&looping.list, &looping.params, 0);
    const f64 distance = std::fabs(got - expect);
    // Distance is measured around the loop. A position of 1.9995 against an expected 0.0005
    // differs by 1.999, yet is only 0.001 away across the seam.
    EXPECT_LT(std::min(distance, 2.0 - distance), 2e-3) << i;
    const f32 left = once.Play(dt);
    EXPECT_FLOAT_EQ(once.params.f32_Consumed + left, dt);
  }
  EXPECT_NEAR(EVE::f32_GetCurTimeTrackTrl(&once.list, &once.params, 0), 2.0f, 1e-5f);
}

// ---- The builder, read back (it serves seeds and demo data).

TEST_F(TrlTest, BuilderListsLoad) {
  // Three delays give four events, at frames 0, 5, 5 and 15. The same list is then written once
  // for each version, and its frames and signal track must survive in all of them.
  trlb::List list = trlb::OneTrack(EVE_kKindValueFloat, {5, 0, 10}, 30, EVE_kTrackLoop);
  list.flags = EVE_kListSignals | EVE_kListDefaultObjects;
  list.defaultObjects = {0x11};
  list.signals.push_back({3, 1002, {{10, 1, 4, 0}}, {}, 0});
  list.evaluator = std::vector<uint8_t>(20, 1);
  for (const uint32_t v : {0u, 4u, 13u, 17u, 21u, 25u}) {
    SCOPED_TRACE(v);
    list.version = v;
    EVE_tt_ListTracks* loaded = Load(trlb::Bytes(list));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Frames(loaded->pst_Tracks[0]), (std::vector<u16>{0, 5, 5, 15}));
    ASSERT_NE(EVE::pt_FindSignalTrack(loaded, 3), nullptr);
    // The 20 evaluator bytes reach the loaded list only from version 20 on; older versions load
    // without them.
    EXPECT_EQ(loaded->u32_EvaluatorSize, v >= 20 ? 20u : 0u);
  }
}

}  // namespace

namespace {

TEST_F(PlayerTest, SortPutsChannelZeroFirstAndFathersBeforeChildren) {
  OBJ* root = Obj({0, 0, 0});
  OBJ* arm = Obj({0, 0, 1}, root);
  OBJ* hand = Obj({0, 0, 2}, arm);
  Played p({{0, 1}, {0, 1}, {0, 1}, {0, 1}}, 30, 0);
  // Tracks: hand, arm, root on channel 0, arm again.
  const u8 channels[] = {7, 5, 0, 5};
  OBJ* targets[] = {hand, arm, root, arm};
  for (u32 i = 0; i < 4; ++i) {
    p.tracks[i].u8_Channel = channels[i];
    p.P(i).po_Target = targets[i];
  }
  // Tracks and parameters must be reordered together, since one index serves both; the next two
  // checks look at each side of slot 0.
  EVE::SortTrl(&p.params, &p.list);
  EXPECT_EQ(p.tracks[0].u8_Channel, 0);
  EXPECT_EQ(p.P(0).po_Target, root);
  // Every track's target's father comes before it.
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = i + 1; j < 4; ++j) EXPECT_NE(p.P(i).po_Target->po_HieGetFatherInit(), p.P(j).po_Target) << i << j;
  // Children are destroyed before their fathers.
  hand->Destroy(0, 0);
  arm->Destroy(0, 0);
  root->Destroy(0, 0);
}

TEST_F(TrlTest, SharedObjectSlotsBecomeIndependent) {
  EVE_tt_Track tracks[3] = {};
  tracks[0].u16_ObjectIndex = 1;
  tracks[1].u16_ObjectIndex = 5;
  tracks[2].u16_ObjectIndex = 1;
  EVE_tt_ListTracks list{};
  list.pst_Tracks = tracks;
  list.u32_TrackCount = 3;
  EVE_tt_ObjArray objects{};
  ASSERT_EQ(objects.b_Append(0x10), 1u);
  ASSERT_EQ(objects.b_Append(0x11), 1u);
  EVE::SetIndependantObjTrack(&list, &objects);
  // Tracks 0 and 2 share slot 1. The earlier one moves to a new slot at the end, which receives a
  // copy of the key 0x11, and the last user keeps the old slot. Track 1 shares with nobody and
  // keeps its index 5, though the table has no such entry.
  EXPECT_EQ(tracks[0].u16_ObjectIndex, 2);
  EXPECT_EQ(tracks[1].u16_ObjectIndex, 5);
  EXPECT_EQ(tracks[2].u16_ObjectIndex, 1);
  ASSERT_EQ(objects.u32_Count, 3u);
  EXPECT_EQ(objects.pst_Entries[2].u32_Raw(), 0x11u);
  objects.Clear();
}

}  // namespace

namespace {

TEST_F(PlayerTest, KeyTracksJumpOverKeysAndEvaluateWhereTheStepEnds) {
  EVE::mapfn_PlayEvent[EVE_kKindTranslation] = &RecordPlay;
  Played p({{0, 10, 20, 30, 40}}, 10, 0, {EVE_kKindTranslation});
  // Each key lasts 1 s, so 2.5 s ends halfway through key 2. Only that key is evaluated, where the
  // ordinary player would have played 0, 1 and 2.
  f32 left = EVE::f32_PlayOneTrackTrlAni(&p.list, &p.params, 0, &p.P(), 2.5f, 0, nullptr);
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(p.P().u16_CurrentEvent, 2);
  EXPECT_NEAR(p.P().f32_Time, 0.5f, 1e-5f);
  EXPECT_EQ(g_PlayedEvents, (std::vector<u16>{2}));
  // Past the end: the last segment is evaluated, the track rests on its
  // last event and the rest of the step is left over.
  g_PlayedEvents.clear();
  // From 2.5 s a step of 2.0 s would reach 4.5, but the last key is at 4.0, leaving 0.5. The
  // handler gets event 3, since the last event has no following key to blend towards.
  left = EVE::f32_PlayOneTrackTrlAni(&p.list, &p.params, 0, &p.P(), 2.0f, 0, nullptr);
  EXPECT_NEAR(left, 0.5f, 1e-5f);
  EXPECT_EQ(p.P().u16_CurrentEvent, 4);
  EXPECT_EQ(g_PlayedEvents, (std::vector<u16>{3}));
  EVE::mapfn_PlayEvent[EVE_kKindTranslation] = nullptr;
}

TEST_F(PlayerTest, MagicBoxBlendsTheRootKeys) {
  Played p({{0, 10}, {0, 10}}, 10, 0, {EVE_kKindTranslation, EVE_kKindRotation});
  auto* t0 = reinterpret_cast<EVE_tt_TranslationEvent*>(p.events[0].data());
  t0[1].st_Value = {10, 0, 0};
  auto* r = reinterpret_cast<EVE_tt_RotationEvent*>(p.events[1].data());
  // The records start zeroed, which is a fine first translation but no valid rotation, so both
  // quaternions are set to identity.
  r[0].st_Value = {0, 0, 0, 1};
  r[1].st_Value = {0, 0, 0, 1};
  // Played puts tracks on channel 255; the box is taken from the tracks on channel 0.
  p.tracks[0].u8_Channel = 0;
  p.tracks[1].u8_Channel = 0;
  // A quarter of the one-second segment from 0 to 10 gives 2.5. The rotation track stays at time
  // 0.
  p.Set(0, 0.25f, 0);
  MTH_tt_TrMatrix box;
  EVE::GetMagicBoxCurrentInfos(&p.list, &p.params, &box);
  EXPECT_NEAR(box.t_Translation.x, 2.5f, 1e-5f);
  EXPECT_NEAR(box.t_Rotation.m00, 1.0f, 1e-5f);
}

}  // namespace
