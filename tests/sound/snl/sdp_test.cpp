// The sound prefetch modifier: its record (written field by field), its
// modes, and the requests and drops as a listener moves.

#include <gtest/gtest.h>

#include "records/record_writer.h"
#include "snl_test_support.h"
#include "sound/sdp_writer.h"
#include "sound/slib_files.h"
#include "sound/slib_mix.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_prefetch.h"
#include "world/obj_object.h"
#include "world/world_writers.h"

namespace snltest {
namespace {

using Prefetch = LinkTest;

constexpr u32 kKey = 0x0C00D000;

// Serializes the values to raw entry bytes, so a test can store them as they are or shorten them
// first.
std::vector<uint8_t> Record(const sndw::SdpValues& v) {
  rec::Writer w;
  sndw::WriteSdp(w, v);
  return w.take();
}

// Three entries share one archive: distances in the wrong order, a single distance, and a record
// one byte short. The refused one must also leave a report that names the prefetch and the cause.
TEST_F(Prefetch, TheRecordSwapsDistancesGivenTheWrongWayAndRefusesCutShortOnes) {
  sndw::SdpValues swapped;
  swapped.listener = 0xFFFFFFFFu;
  swapped.requestDistance = 10.0f;
  swapped.releaseDistance = 5.0f;
  sndw::SdpValues mic = swapped;
  mic.listener = 101;
  mic.requestDistance = 0.0f;  // one distance: kept as it is
  std::vector<uint8_t> cut = Record(swapped);
  cut.resize(cut.size() - 1);
  Open({wtool::MakeEntry("a.sdp", kKey, Record(swapped)), wtool::MakeEntry("b.sdp", kKey + 1, Record(mic)),
        wtool::MakeEntry("c.sdp", kKey + 2, cut)});
  SDP* sdp = Load<SDP>(kKey, &SDP::p_Callback_LoadSDP);
  ASSERT_NE(sdp, nullptr);
  // Written as request 10 and release 5, loaded as 5 and 10: the request distance must be the
  // smaller one when both are given.
  EXPECT_EQ(sdp->mf32_RequestDistance, 5.0f);
  EXPECT_EQ(sdp->mf32_ReleaseDistance, 10.0f);
  // The stored listener of all ones loads as 0.
  EXPECT_EQ(sdp->mu32_Listener, 0u);
  sdp->Reinit();
  // Mode 3 means both distances are set; the tests below show 1 for a request distance alone and 2
  // for a release distance alone.
  EXPECT_EQ(sdp->mu32_Mode, 3u);
  SDP* other = Load<SDP>(kKey + 1, &SDP::p_Callback_LoadSDP);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->mf32_ReleaseDistance, 5.0f);
  EXPECT_EQ(other->mu32_Listener, 101u);
  EXPECT_EQ(Load<SDP>(kKey + 2, &SDP::p_Callback_LoadSDP), nullptr);
  bool named = false;
  for (const std::string& r : worldtest::Reports())
    named = named || (r.find("Sound prefetch") != std::string::npos && r.find("cut short") != std::string::npos);
  EXPECT_TRUE(named);
  sdp->Destroy(1, 0);
  other->Destroy(1, 0);
}

// Builds a prefetch modifier by hand over two stream files, so the table, the listener and its
// resolved flag are set here instead of by a load.
class PrefetchModes : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    mpo_Lib->mpo_Prefetcher->mu32_Budget = 0x100000;
    for (u32 i = 0; i < 2; ++i) {
      SLib_file* file = po_File(0x500 + i, 1000);
      file->mu16_Kind = SLib_kFileStream;
      mpo_Lib->AddFile(file);
    }
    mo_Table.u32_Count = 3;
    // The empty middle slot makes the modifier walk past a null entry whenever it requests or
    // drops the table.
    mo_Table.ppo_Files.reset(new SLib_file*[3]{mat_Files[0].get(), nullptr, mat_Files[1].get()});
    mpo_Owner = new OBJ;
    mpo_Owner->b_Create(0, nullptr);
    mpo_Sdp = SDP::spo_GetNewSDPInstance(mpo_Owner, nullptr);
    mpo_Sdp->mpt_FileTable = &mo_Table;
    mpo_Sdp->mu32_Listener = SDP_kListenerMicrophone;  // microphone 0
    mpo_Sdp->mb_ListenerResolved = 1;
  }
  void TearDown() override {
    // Requests are released while their files are still registered. The table is a member of the
    // fixture, so the modifier's pointer to it is cleared before Destroy.
    mpo_Lib->mpo_Prefetcher->ReleaseAll();
    for (auto& f : mat_Files) mpo_Lib->RemoveFile(f.get());
    mpo_Sdp->mpt_FileTable = nullptr;
    mpo_Sdp->Destroy(1, 0);
    delete mpo_Owner;
    LinkTest::TearDown();
  }
  // The microphone at distance d from the owner (at the origin); one frame.
  void At(f32 d) {
    // Writes the slot's published position directly, so the Apply that follows already measures
    // the new distance.
    mpo_Lib->mpo_Mix->pt_Slot(0)->t_PublishedPosition = MTH_tt_Vector3{d, 0.0f, 0.0f};
    mpo_Sdp->Apply();
  }
  u32 Requested() const {
    const SLib_prefetch* p = mpo_Lib->mpo_Prefetcher;
    const u32 a = p->pt_FindRequest(0x500) != nullptr, b = p->pt_FindRequest(0x501) != nullptr;
    // The table is requested and dropped as a whole, so one file's state stands for both; a
    // difference fails the test here.
    EXPECT_EQ(a, b);
    return a;
  }

  SLib_tt_FileTable mo_Table;
  OBJ* mpo_Owner = nullptr;
  SDP* mpo_Sdp = nullptr;
};

// With a release distance alone, Reinit sets the requested flag at once. The test then makes the
// two requests itself, keeps them at 8, and sees them dropped at 4, inside the distance of 5.
TEST_F(PrefetchModes, OnlyAReleaseDistanceStartsRequestedAndDropsWhenTheListenerComesNearer) {
  mpo_Sdp->mf32_ReleaseDistance = 5.0f;
  mpo_Sdp->Reinit();
  EXPECT_EQ(mpo_Sdp->mu32_Mode, 2u);
  EXPECT_EQ(mpo_Sdp->mu32_Requested, 1u);
  mpo_Lib->mpo_Prefetcher->RequestKey(0x500, 128, 0, 0);
  mpo_Lib->mpo_Prefetcher->RequestKey(0x501, 128, 0, 0);
  At(8.0f);
  EXPECT_EQ(Requested(), 1u);
  At(4.0f);
  EXPECT_EQ(Requested(), 0u);
  EXPECT_EQ(mpo_Sdp->mu32_Requested, 0u);
  At(1.0f);
  At(9.0f);  // never requests again
  EXPECT_EQ(Requested(), 0u);
}

// Between 5 and 10 the earlier state holds: 7 stays unrequested on the way in, 8 stays requested
// after 4, and after the drop at 11 a second 7 requests nothing.
TEST_F(PrefetchModes, BothDistancesRequestAndReleaseAsAMicrophoneMoves) {
  mpo_Sdp->mf32_RequestDistance = 5.0f;
  mpo_Sdp->mf32_ReleaseDistance = 10.0f;
  mpo_Sdp->Reinit();
  struct Step {
    f32 distance;
    u32 requested;
  } steps[] = {{20.0f, 0}, {7.0f, 0}, {4.0f, 1}, {8.0f, 1}, {11.0f, 0}, {7.0f, 0}, {3.0f, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.distance);
    At(s.distance);
    EXPECT_EQ(Requested(), s.requested);
    EXPECT_EQ(mpo_Sdp->mu32_Requested, s.requested);
  }
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->pt_FindRequest(0x500)->u32_Priority, SDP_kPriority);
}

// A duplicate shares the table pointer but not the mode. At distance 1, inside the request
// distance of 5, its Apply must still do nothing until Reinit derives mode 1.
TEST_F(PrefetchModes, ACopyHasNoModeUntilItsReinit) {
  mpo_Sdp->mf32_RequestDistance = 5.0f;
  mpo_Sdp->Reinit();
  SDP* copy = static_cast<SDP*>(mpo_Sdp->po_Duplicate(mpo_Owner, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mpt_FileTable, &mo_Table);
  EXPECT_EQ(copy->mu32_Mode, 0u);
  At(1.0f);
  copy->Apply();  // mode 0: nothing
  EXPECT_EQ(copy->mu32_Requested, 0u);
  copy->Reinit();
  EXPECT_EQ(copy->mu32_Mode, 1u);
  copy->mpt_FileTable = nullptr;
  copy->Destroy(1, 0);
}

TEST_F(PrefetchModes, TheScriptPrefetchNativesRequestReportAndDrop) {
  EXPECT_EQ(SND_PrefetchRequest_C(0x999), -1);  // no file under the key
  EXPECT_EQ(SND_PrefetchRequest_C(0x500), 0);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->pt_FindRequest(0x500)->u32_Priority, 128u);
  EXPECT_EQ(SND_PrefetchIsDone_C(0x500), 0);
  // The request is driven by hand: an Update, the timer task, then another Update, after which the
  // native reports it as done.
  mpo_Lib->mpo_Prefetcher->Update();
  SLib_prefetch_TimerTask(mpo_Lib.get());
  mpo_Lib->mpo_Prefetcher->Update();
  EXPECT_EQ(SND_PrefetchIsDone_C(0x500), 1);
  EXPECT_EQ(SND_PrefetchDestroy_C(0x500), 0);
  EXPECT_EQ(SND_PrefetchIsDone_C(0x500), 0);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->mu32_Used, 0u);
}

}  // namespace
}  // namespace snltest
