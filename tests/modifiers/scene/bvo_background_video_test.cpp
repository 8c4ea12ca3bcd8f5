// The background-video modifier: records of versions 0 to 4 laid down
// field by field, refusals, a video of the bigfile (zvid container) played
// by index, and what the display is handed each frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/demo_events.h"
#include "bigfile/bigfile_writer.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/scene/bvo_background_video.h"
#include "modifiers/scene/scene_record_test.h"
#include "records/record_writer.h"
#include "video/zvid_writer.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kBvoKey = 0x0C002E00;
constexpr u32 kFirstVideo = 0x0B000001;
constexpr u32 kSecondVideo = 0x0B000002;

// The video generator's parameter block: W 1, options 0x01, second options
// 0x07, two ignored bytes, a key count and the keys.
void BvoParams(rec::Writer& w, const std::vector<u32>& keys) {
  w.U32(1).U8(0x01).U8(0x07).U8(0).U8(0).U8(static_cast<uint8_t>(keys.size()));
  for (const u32 k : keys) w.U32(k);
}

// The record after the common header for data version v: the generator
// names kFirstVideo; offsets 0.1 0.2, scales 0.9 0.8, fit mode 1, (v 0: a
// byte 0xEE), viewports 0x0F, (v >= 1: sync object 0x02000077, rank 3),
// (v >= 2: no background 1), (v >= 3: the list), (v >= 4: auto-play 1).
std::vector<uint8_t> BvoBytes(u16 v, const std::vector<u32>& list) {
  // The writes follow the record's layout, so moving one shifts everything the loader reads after
  // it. Version 0 comes to 32 bytes: 13 for the parameter block with its one key, 16 for the four
  // floats, then the fit mode, the extra byte and the viewports.
  rec::Writer w;
  BvoParams(w, {kFirstVideo});
  w.F32(0.1f).F32(0.2f).F32(0.9f).F32(0.8f).U8(1);
  if (v == 0) w.U8(0xEE);
  w.U8(0x0F);
  if (v >= 1) w.U32(0x02000077).U32(3);
  if (v >= 2) w.U8(1);
  if (v >= 3) {
    w.U32(static_cast<u32>(list.size()));
    for (const u32 k : list) w.U32(k);
  }
  if (v >= 4) w.U8(1);
  return w.take();
}

// Frames are 4 x 4 at 30 per second, so 6 frames last 0.2 s and 3 frames 0.1 s. The check inside
// is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> BvoVideo(u32 frames) {
  std::string error;
  std::vector<uint8_t> bytes = zvidw::Encode(zvidw::Synthetic(4, 4, frames, false, 30, 1), &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// The same value that BvoBytes stores as the sync object. The record test only compares it, while
// the event track test registers an object under it.
constexpr u32 kMoverKey = 0x02000077;

// A display whose background-video settings the test reads.
class BgDisplay : public K3D_S {
 public:
  using K3D_S::mb_BgVideoOnBackground;
  using K3D_S::mu8_BgVideoViewports;
};

// Saves the project and display globals so that a test may point them at its own bigfile or
// display. Both are put back before the base fixture tears down.
class BvoTest : public scenetest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    mpo_SavedProject = ViD_gpo_Project;
    mpo_SavedDisplay = K3D_gpo_Display;
  }
  void TearDown() override {
    K3D_gpo_Display = mpo_SavedDisplay;
    ViD_gpo_Project = mpo_SavedProject;
    RecordTest::TearDown();
  }
  // The project bigfile holds two videos.
  void OpenVideos() {
    // The videos differ in length, 6 frames against 3, so the length alone tells a test which one
    // is open.
    bfw::Entry first, second;
    first.name = "first.zvid";
    first.key = kFirstVideo;
    first.data = BvoVideo(6);
    second.name = "second.zvid";
    second.key = kSecondVideo;
    second.data = BvoVideo(3);
    Open({first, second});
    ViD_gpo_Project = static_cast<BIG_S_P4*>(Big());
  }
  // Gives a modifier that already has its video generator although no record was read. A BVO
  // declared directly on the stack has none, which is the case the end of the run test needs.
  static std::unique_ptr<BVO, Destroy> Fresh() {
    return std::unique_ptr<BVO, Destroy>(BVO::po_Make(nullptr, nullptr, 0));
  }

  BIG_S_P4* mpo_SavedProject = nullptr;
  K3D_S* mpo_SavedDisplay = nullptr;
};

TEST_F(BvoTest, EachVersionReadsItsFields) {
  // The 0 in the middle shows that an empty entry survives loading in its place. The list is
  // passed for all five versions, but BvoBytes writes it only from version 3 on.
  const std::vector<u32> list = {kSecondVideo, 0, kFirstVideo};
  for (u16 v = 0; v <= 4; ++v) {
    SCOPED_TRACE(v);
    std::unique_ptr<BVO, Destroy> bvo = Fresh();
    std::vector<uint8_t> bytes = BvoBytes(v, list);
    // Reading must use up exactly the bytes written, so a field skipped or read twice shows here
    // even if the values checked below happen to match.
    ASSERT_EQ(Read(*bvo, v, bytes, kBvoKey), static_cast<long>(bytes.size()));
    EXPECT_EQ(bvo->mf_OffsetV, 0.2f);
    EXPECT_EQ(bvo->mf_ScaleU, 0.9f);
    EXPECT_EQ(bvo->mu8_FitMode, 1u);
    EXPECT_EQ(bvo->mu8_Viewports, 0x0Fu) << "version 0's extra byte is skipped";
    EXPECT_EQ(bvo->mh_SyncObject, v >= 1 ? 0x02000077u : 0u);
    EXPECT_EQ(bvo->mu32_SyncRank, v >= 1 ? 3u : 0u);
    EXPECT_EQ(bvo->mu8_NoBackground, v >= 2 ? 1u : 0u);
    // Below version 3 the list is the generator's first video.
    EXPECT_EQ(bvo->mao_Videos, v >= 3 ? list : std::vector<u32>{kFirstVideo});
    EXPECT_EQ(bvo->mu8_AutoPlay, v >= 4 ? 1u : 0u);
    ASSERT_NE(bvo->mpo_Video, nullptr);
    // The generator's block names kFirstVideo, yet loading opens nothing: below version 3 that key
    // only ends up in the list, and playing starts with a run.
    EXPECT_EQ(bvo->mpo_Video->mu32_Key, 0u) << "the video starts closed";
    EXPECT_EQ(bvo->mpo_Video->mu8_Options2, 0x07u);
  }
}

TEST_F(BvoTest, CutShortRecordsAndOversizedListsAreRefused) {
  const std::vector<uint8_t> whole = BvoBytes(4, {kFirstVideo, kSecondVideo});
  // The whole record is 53 bytes. The cuts fall inside the parameter block (5), the first offset
  // (14), the second offset (20), the sync rank (37) and the first list key (45); the last one
  // lacks only the auto-play byte.
  for (const size_t cut : {size_t{5}, size_t{14}, size_t{20}, size_t{37}, size_t{45}, whole.size() - 1}) {
    std::unique_ptr<BVO, Destroy> bvo = Fresh();
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(Read(*bvo, 4, bytes, kBvoKey), -1) << cut;
    EXPECT_NE(worldtest::Reports().back().find("$kc002e00"), std::string::npos) << worldtest::Reports().back();
  }
  rec::Writer w;
  BvoParams(w, {});
  // The record ends right after a count of 0x40000000. At four bytes a key that is 0x100000000
  // bytes, which wraps to 0 in 32 bits, so a size check done in 32 bits would let the count
  // through.
  w.F32(0).F32(0).F32(1).F32(1).U8(2).U8(255).U32(0).U32(0).U8(0).U32(0x40000000u);
  std::vector<uint8_t> huge = w.take();
  std::unique_ptr<BVO, Destroy> bvo = Fresh();
  EXPECT_EQ(Read(*bvo, 3, huge, kBvoKey), -1);
  EXPECT_NE(worldtest::Reports().back().find("video count"), std::string::npos) << worldtest::Reports().back();
}

TEST_F(BvoTest, RunPlaysByIndexAndTheCurrentOneOnlyResumes) {
  OpenVideos();
  std::unique_ptr<BVO, Destroy> bvo = Fresh();
  // Valid indices are 0 to 2, and entry 1 is empty. This gives three different refusals: past the
  // end, negative, and a key of 0.
  bvo->mao_Videos = {kFirstVideo, 0, kSecondVideo};
  EXPECT_EQ(BVO_Run_C(bvo.get(), 3), 0) << "index = count";
  EXPECT_NE(worldtest::Reports().back().find("[BackgroundVideO]ERR0005: Invalid Bink Index: 3"), std::string::npos);
  EXPECT_EQ(BVO_Run_C(bvo.get(), -1), 0);
  EXPECT_EQ(BVO_Run_C(bvo.get(), 1), 0) << "an empty entry";
  // None of the three refused runs may have started anything.
  EXPECT_EQ(BVO_IsRunning_C(bvo.get()), 0);
  ASSERT_EQ(BVO_Run_C(bvo.get(), 0), 1);
  K3D_texpro_bink* video = bvo->mpo_Video;
  ASSERT_NE(video->mh_Bink, nullptr) << (worldtest::Reports().empty() ? "" : worldtest::Reports().back());
  EXPECT_EQ(BVO_IsRunning_C(bvo.get()), 1);
  EXPECT_FLOAT_EQ(BVO_LengthGet_C(bvo.get()), 6.0f / 30.0f);
  EXPECT_EQ(BVO_Pause_C(bvo.get()), 1);
  EXPECT_EQ(BVO_IsPaused_C(bvo.get()), 2);
  EXPECT_EQ(BVO_IsRunning_C(bvo.get()), 0);
  // The handle is kept across a second run of index 0 while paused. An unchanged handle with the
  // pause gone means the video was resumed; reopening it would lose its position.
  const HBINK handle = video->mh_Bink;
  ASSERT_EQ(BVO_Run_C(bvo.get(), 0), 1);
  EXPECT_EQ(video->mh_Bink, handle) << "the current video is not opened again";
  EXPECT_EQ(BVO_IsPaused_C(bvo.get()), 0);
  // Another index replaces the video in the same generator object, so the pointer taken earlier
  // stays usable and only its key and length change.
  ASSERT_EQ(BVO_Run_C(bvo.get(), 2), 1);
  EXPECT_EQ(video->mu32_Key, kSecondVideo);
  EXPECT_FLOAT_EQ(BVO_LengthGet_C(bvo.get()), 3.0f / 30.0f);
  EXPECT_EQ(BVO_Stop_C(bvo.get(), 0), 1);
  EXPECT_EQ(BVO_IsRunning_C(bvo.get()), 0);
  // Without a generator every native answers 0.
  BVO bare;
  EXPECT_EQ(BVO_Run_C(&bare, 0), 0);
  EXPECT_EQ(BVO_Pause_C(&bare), 0);
  EXPECT_EQ(BVO_CursorGet_C(&bare), 0.0f);
  EXPECT_EQ(BVO_FrameGet_C(&bare), 0);
}

// Two background videos follow one events modifier: the one frame number
// they share lets only the first of them move the tracks on a video frame.
TEST_F(BvoTest, TwoVideosSyncTheirEventTracksOncePerFrameNumber) {
  OpenVideos();
  OBJ mover;
  mover.b_Create(0, nullptr);
  mover.AllocMatrix(nullptr);
  std::vector<uint8_t> record = animtool::DemoEvents();
  LOA_ClearReadFailed();
  EVE* events = nullptr;
  {
    // Each buffer gets a read scope of its own, closed before the next one opens, so the loader's
    // limit matches the bytes it is reading.
    LOA_ReadBufferScope scope(record.data(), static_cast<u32>(record.size()));
    events = EVE::po_ReadEVE(0x4C0001, &mover, reinterpret_cast<char*>(record.data()));
  }
  ASSERT_NE(events, nullptr);
  std::vector<uint8_t> list = animtool::DemoTrackList();
  {
    LOA_ReadBufferScope scope(list.data(), static_cast<u32>(list.size()));
    events->mpst_ListTracks = EVE::pt_LoadTrl(animtool::kDemoTrackList, reinterpret_cast<const u32*>(list.data()));
  }
  ASSERT_NE(events->mpst_ListTracks, nullptr);
  events->AfterLoading();
  events->Reinit();
  ASSERT_EQ(mover.b_AddModifier(events), 1u);
  LOA_AddAddress(kMoverKey, &mover);
  ASSERT_NE(events->mst_Params.pst_Params[0].u16_Flags & EVE_kParamRunning, 0u);

  std::unique_ptr<BVO, Destroy> first = Fresh(), second = Fresh();
  // Both modifiers play the same video and name the same object, so the shared frame number is the
  // only thing that can make them act differently.
  for (BVO* b : {first.get(), second.get()}) {
    b->mao_Videos = {kFirstVideo};
    b->mh_SyncObject = kMoverKey;
    ASSERT_EQ(BVO_Run_C(b, 0), 1);
  }
  const u32 frame = first->mpo_Video->u32_GetFrameNum();
  // The test uses 0 to mean that no frame was synced yet, so the video's own number must differ
  // from it, and both videos must agree on theirs.
  ASSERT_NE(frame, 0u);
  ASSERT_EQ(second->mpo_Video->u32_GetFrameNum(), frame);
  const f32 videoTime = first->mpo_Video->f32_GetTime();
  const auto trackTime = [&] { return EVE::u16_GetCurFrameTrackTrl(events->mpst_ListTracks, &events->mst_Params, 0); };
  const u16 start = EVE::u16_TimeToFrameTrl(videoTime, 60, 0);

  // The number is static and outlives a test, so it is cleared before the first sync is measured.
  BVO::su32_LastSyncFrame = 0;
  EVE::PlayTre(events->mpst_ListTracks, &events->mst_Params, 0.5f, 1);
  const u16 played = trackTime();
  // Playing the tracks by 0.5 must have taken them away from the video's time; otherwise the sync
  // below would change nothing that could be seen.
  ASSERT_NE(played, start);
  first->ApplyAlways();
  EXPECT_EQ(BVO::su32_LastSyncFrame, frame);
  const u16 synced = trackTime();
  EXPECT_NE(synced, played) << "the first video moves the tracks to its time";
  // The tracks are moved off again, so that a sync by the second video would show as a change from
  // this point.
  EVE::PlayTre(events->mpst_ListTracks, &events->mst_Params, 0.5f, 1);
  const u16 later = trackTime();
  second->ApplyAlways();
  EXPECT_EQ(trackTime(), later) << "the same frame number: the second leaves them";
  // The videos do not advance here, so clearing the shared number makes the same frame count as
  // new. The second video stands at the same time as the first, hence the same track time.
  BVO::su32_LastSyncFrame = 0;
  second->ApplyAlways();
  EXPECT_EQ(trackTime(), synced) << "a new frame number: the second moves them too";

  // The mover is a local object, so its address is withdrawn and the events modifier taken off its
  // list before either of them goes away.
  LOA_b_DeleteAddress(&mover);
  mover.ModifierListRemove(events);
  events->Destroy(1, 0);
}

TEST_F(BvoTest, TheDisplayIsHandedNothingWhileAViewpointRenders) {
  // Declared before the modifier, so the display is still alive when the modifier is destroyed and
  // withdraws its video from it.
  std::unique_ptr<BgDisplay> display(new BgDisplay);
  K3D_gpo_Display = display.get();
  std::unique_ptr<BVO, Destroy> bvo = Fresh();
  bvo->mu8_Viewports = 0x3;
  bvo->mu8_NoBackground = 1;
  display->SetRenderMode(K3D_kRenderModeViewpoint);
  bvo->ApplyAlways();
  EXPECT_EQ(display->po_GetBgVideo(), nullptr);
  display->SetRenderMode(K3D_kRenderModeViewport);
  bvo->ApplyAlways();
  EXPECT_EQ(display->po_GetBgVideo(), bvo->mpo_Video);
  EXPECT_EQ(display->mu8_BgVideoViewports, 0x3u);
  // The display's setting is the inverse of the modifier's: no background 1 gives 0 here. The
  // viewport mask passes through unchanged.
  EXPECT_EQ(display->mb_BgVideoOnBackground, 0u);
  bvo.reset();
  EXPECT_EQ(display->po_GetBgVideo(), nullptr) << "a destroyed video is taken back";
  // The local display is freed at the end of the body, before TearDown restores the saved one, so
  // the global must not keep pointing at it.
  K3D_gpo_Display = nullptr;
}

}  // namespace
