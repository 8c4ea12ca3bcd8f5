// Value and comment events: lists written field by field, values handed to a
// recording modifier's setters.

#include <string>
#include <vector>

#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "eve_list_writer.h"
#include "eve_tracklist_test_support.h"
#include "modifiers/anim/eve_events.h"
#include "script/scr_adapter.h"
#include "script/scr_stack.h"
#include "script/scr_module.h"

namespace {

using animtest::TrackListTest;
using evetest::ListWriter;

// Records the last value each setter got.
class Recorder : public MDF {
 public:
  // The setters share one field slot, so it names the target of the latest call, whatever its
  // type.
  void IFVSetf(i32 field, f32 value) override { mi32_Field = field, mf32_Value = value; }
  void IFVSeti(i32 field, i32 value) override { mi32_Field = field, mu32_Value = static_cast<u32>(value); }
  // Copies the vector, so the record does not depend on the caller's pointer staying valid.
  void IFVSetv(i32 field, MTH_tt_Vector3* value) override { mi32_Field = field, mst_Value = *value; }
  i32 mi32_Field = -1;
  f32 mf32_Value = 0.0f;
  u32 mu32_Value = 0;
  MTH_tt_Vector3 mst_Value{};
};

// Loads value lists and plays single events straight through the handler table, with a Recorder
// standing in as the modifier so that a test can read what was set.
class ValueTest : public TrackListTest {
 protected:
  ValueTest() : TrackListTest(0x4D0001) {}
  // Plays event `index` of track 0 at a time inside it, into the recorder.
  void PlayAt(EVE_tt_ListTracks* list, u16 index, f32 time) {
    // Parameters are reused while the same list is played. The pointer below is taken after this
    // step because adding an entry may move the earlier ones.
    if (mast_Params.empty() || mast_Params.back().first != list) NewParams(list);
    EVE_tt_ListParams* params = &mast_Params.back().second;
    EVE_tt_Param* p = &params->pst_Params[0];
    p->po_Modifier = &mo_Recorder;
    p->f32_Time = time;
    p->u16_CurrentEvent = index;
    // The handler is called directly, so nothing here advances time or picks the event; both come
    // from the fields set above.
    EVE::mapfn_PlayEvent[list->pst_Tracks[0].u8_Kind](list, &list->pst_Tracks[0], index, params, p, 0.0f);
  }
  Recorder mo_Recorder;
};

// Three value keys one second apart: 12 value bytes each (the value id is
// the track's kind word, 0 here).
std::vector<uint8_t> ValueList(uint8_t kind, const std::vector<std::vector<uint32_t>>& values, uint16_t flags0 = 0) {
  ListWriter l(25, 0, kind, static_cast<uint16_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    // Only the first key takes the given flags, and the last key has no duration.
    l.Key(i == 0 ? flags0 : 0, i + 1 < values.size() ? 10 : 0);
    for (uint32_t w : values[i]) l.w.U32(w);
  }
  return l.End();
}

uint32_t Bits(float f) {
  uint32_t w;
  // Copies the bit pattern, as a cast would convert the value instead.
  std::memcpy(&w, &f, 4);
  return w;
}

TEST_F(ValueTest, FloatsBlendAndStepKeysHold) {
  const std::vector<std::vector<uint32_t>> values = {{Bits(1.0f), 0, 0}, {Bits(3.0f), 0, 0}, {Bits(9.0f), 0, 0}};
  EVE_tt_ListTracks* list = Load(ValueList(EVE_kKindValueFloat, values));
  ASSERT_NE(list, nullptr);
  PlayAt(list, 0, 0.25f);
  // A quarter of the way from 1 to 3.
  EXPECT_FLOAT_EQ(mo_Recorder.mf32_Value, 1.5f);
  // The second-to-last key heads for the first.
  PlayAt(list, 1, 0.5f);
  // Halfway from 3 back to 1; heading for the third key would give 6.
  EXPECT_FLOAT_EQ(mo_Recorder.mf32_Value, 2.0f);
  EVE_tt_ListTracks* step = Load(ValueList(EVE_kKindValueFloat, values, EVE_kEventStep));
  ASSERT_NE(step, nullptr);
  PlayAt(step, 0, 0.75f);
  // The step flag holds the key's own value, where a blend at 0.75 would give 2.5.
  EXPECT_EQ(mo_Recorder.mf32_Value, 1.0f);
}

TEST_F(ValueTest, ColoursBlendPerChannelWithExactEnds) {
  const std::vector<std::vector<uint32_t>> values = {{0x00000000u, 0, 0}, {0xFFFFFFFFu, 0, 0}, {0, 0, 0}};
  EVE_tt_ListTracks* list = Load(ValueList(EVE_kKindValueColour, values));
  ASSERT_NE(list, nullptr);
  // A plain blend would already give about 4 in each channel here, so a zero shows that times near
  // the start take the key's exact colour. The same holds near the end, where a blend would give
  // about 250.
  PlayAt(list, 0, 0.019f);
  EXPECT_EQ(mo_Recorder.mu32_Value, 0x00000000u);
  PlayAt(list, 0, 0.981f);
  EXPECT_EQ(mo_Recorder.mu32_Value, 0xFFFFFFFFu);
  PlayAt(list, 0, 0.5f);
  const u32 mid = mo_Recorder.mu32_Value;
  // Checks the four bytes separately with a loose range, so the exact rounding of the midpoint is
  // left open.
  for (int c = 0; c < 4; ++c) {
    const u32 channel = (mid >> (8 * c)) & 0xFF;
    EXPECT_GT(channel, 100u);
    EXPECT_LT(channel, 160u);
  }
}

TEST_F(ValueTest, VectorsGoToTheModifierByTheTracksValueId) {
  ListWriter l(25, 0, EVE_kKindValueVector, 3);
  l.Key(0, 10).w.Vector3({0, 0, 0});
  l.Key(0, 10).w.Vector3({2, 4, 6});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr);
  // Changed after loading, since the writer stores 0 here; the handler must pass this word on as
  // the field number.
  list->pst_Tracks[0].u32_KindWord = 42;
  PlayAt(list, 0, 0.5f);
  EXPECT_EQ(mo_Recorder.mi32_Field, 42);
  EXPECT_FLOAT_EQ(mo_Recorder.mst_Value.y, 2.0f);
}

TEST_F(ValueTest, CommentsLoadAndCutRecordsAreRefused) {
  ListWriter l(25, 0, EVE_kKindComment, 2);
  l.Key(0, 10).w.Chars("first cue", 128).U32(1).U32(2);
  l.Key(0, 0).w.Chars("", 128).U32(0).U32(0);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(static_cast<EVE_tt_CommentEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], 0))->az_Text,
               "first cue");
  ListWriter cut(25, 0, EVE_kKindValueFloat, 2);
  // Writes 8 of the 12 value bytes and no second key, so the data ends inside key 0.
  cut.Key(0, 10).w.U32(0).U32(0);
  EXPECT_EQ(Load(cut.w.take()), nullptr);
}

// A native that notes the receivers a script event runs with.
OBJ* g_SeenObject = nullptr;
// Starts at a value the test does not expect, so a probe that never ran cannot pass for depth 0.
u32 g_SeenDepth = 0xFFFF;
void EVETEST_Probe_C(OBJ* object) {
  g_SeenObject = object;
  // The depth has to be read while the script runs, because the caller's depth is back in place
  // once the event returns.
  g_SeenDepth = SCR_gst_Context.u32_Depth;
}
constexpr u32 kProbeId = 0x7FF0;
const SCR_tt_NodeRow kProbeRows[] = {SCR_NATIVE(kProbeId, 0, Obj, EVETEST_Probe_C, None)};

TEST_F(ValueTest, ScriptKeysRunOnTheTracksObjectAndRestoreTheContext) {
  // The probe must be registered before the list that refers to its node is loaded and played.
  ASSERT_EQ(SCR_b_Init(), 1u);
  SCR_BeginRegistration();
  ASSERT_EQ(SCR_RegisterRows(kProbeRows), 1u);
  ASSERT_EQ(SCR_EndRegistration(), 1u);
  ListWriter l(25, 0, EVE_kKindScript, 2);
  l.Key(0, 10).w.U32(3).U32(SCR_u32_Key(kProbeId, 0)).U32(0);  // word count, the probe node, end
  l.Key(0, 0).w.U32(0);                                        // no block
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr);
  EVE::AfterLoadingTrl(list);
  OBJ* target = Obj({0, 0, 0});
  OBJ* before = Obj({1, 0, 0});
  // The context is filled with a different object and a depth of 1, so that both the switch to the
  // target and the later restore can be seen.
  SCR_gst_Context.po_CurObject = before;
  SCR_gst_Context.po_DefaultObject = before;
  SCR_gst_Context.u32_Depth = 1;
  // The entry is added first and then initialised in place. The pointer p taken from it below
  // holds as long as the vector does not grow.
  mast_Params.emplace_back(list, EVE_tt_ListParams{});
  EVE::InitParamsTrl(&mast_Params.back().second, list, 1, nullptr);
  EVE_tt_Param* p = &mast_Params.back().second.pst_Params[0];
  // The script's receiver comes from the parameter's target, which PlayAt does not set, so this
  // test fills the parameters itself.
  p->po_Target = target;
  EVE::mapfn_PlayEvent[EVE_kKindScript](list, &list->pst_Tracks[0], 0, &mast_Params.back().second, p, 0.0f);
  EXPECT_EQ(g_SeenObject, target);
  // The event runs at depth 0 although the caller was at depth 1.
  EXPECT_EQ(g_SeenDepth, 0u);
  EXPECT_EQ(SCR_gst_Context.po_CurObject, before);
  EXPECT_EQ(SCR_gst_Context.po_DefaultObject, before);
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 1u);
  // A key without a block runs nothing.
  g_SeenObject = nullptr;
  EVE::mapfn_PlayEvent[EVE_kKindScript](list, &list->pst_Tracks[0], 1, &mast_Params.back().second, p, 0.0f);
  EXPECT_EQ(g_SeenObject, nullptr);
  // The context still points at an object deleted below, so it is cleared first.
  SCR_gst_Context.po_CurObject = SCR_gst_Context.po_DefaultObject = nullptr;
  SCR_gst_Context.u32_Depth = 0;
  delete target;
  delete before;
  SCR_Destroy();
}

}  // namespace
