// The track-list tests' fixture: reports collected, lists loaded under the
// test's list key and their parameters, all released after each test; and
// an in-memory list of one track.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace animtest {

template <class Base>
class TrackListFixture : public Base {
 protected:
  explicit TrackListFixture(u32 listKey) : mu32_ListKey(listKey) {}

  void SetUp() override {
    Base::SetUp();
    Reports().clear();
    mpfn_Previous = CFG_SetReportFunction(&Collect);
  }
  void TearDown() override {
    CFG_SetReportFunction(mpfn_Previous);
    for (auto& p : mast_Params) EVE::DestroyParamsTrl(&p.second, p.first, 0);
    mast_Params.clear();
    for (EVE_tt_ListTracks* list : mapst_Lists) EVE::DestroyTrl(list);
    mapst_Lists.clear();
    Base::TearDown();
  }

  // The reports of the current test.
  static std::string& Reports() {
    static std::string reports;
    return reports;
  }

  // A list loaded from bytes under the list key, released after the test.
  EVE_tt_ListTracks* Load(const std::vector<uint8_t>& bytes) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    EVE_tt_ListTracks* list = EVE::pt_LoadTrl(mu32_ListKey, reinterpret_cast<const u32*>(bytes.data()));
    if (list != nullptr) mapst_Lists.push_back(list);
    return list;
  }

  // The keys of track 0 of a list loaded from bytes; null, with a failure
  // showing the reports, when the list is refused.
  template <class Key>
  const Key* LoadKeys(const std::vector<uint8_t>& bytes) {
    EVE_tt_ListTracks* list = Load(bytes);
    EXPECT_NE(list, nullptr) << Reports();
    return list == nullptr ? nullptr : static_cast<const Key*>(list->pst_Tracks[0].p_Events);
  }

  // Parameters of a list for one object, released after the test.
  EVE_tt_ListParams* NewParams(EVE_tt_ListTracks* list) {
    mast_Params.emplace_back(list, EVE_tt_ListParams{});
    EVE::InitParamsTrl(&mast_Params.back().second, list, 1, nullptr);
    return &mast_Params.back().second;
  }

  // Parameters of a list whose track 0 drives target; owner is the list
  // owner.
  EVE_tt_ListParams* Params(EVE_tt_ListTracks* list, OBJ* target = nullptr, OBJ* owner = nullptr) {
    EVE_tt_ListParams* params = NewParams(list);
    params->po_Owner = owner;
    params->pst_Params[0].po_Target = target;
    return params;
  }

  // Parameters in creation order (a deque: earlier ones stay in place).
  std::deque<std::pair<EVE_tt_ListTracks*, EVE_tt_ListParams>> mast_Params;

 private:
  static void Collect(const char* text) { Reports() += text; }

  u32 mu32_ListKey;
  std::vector<EVE_tt_ListTracks*> mapst_Lists;
  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

using TrackListTest = TrackListFixture<AnimTest>;

// Points a list at one track of count keys of a kind, 10 frames per second,
// on no channel.
template <class Key>
void OneTrackList(EVE_tt_ListTracks* list, EVE_tt_Track* track, u8 kind, Key* keys, size_t count) {
  track->u8_Kind = kind;
  track->u8_Channel = 255;
  track->p_Events = keys;
  track->u16_EventCount = static_cast<u16>(count);
  list->pst_Tracks = track;
  list->u32_TrackCount = 1;
  list->u8_FramesPerSecond = 10;
}

template <class Key>
void OneTrackList(EVE_tt_ListTracks* list, EVE_tt_Track* track, u8 kind, std::vector<Key>& keys) {
  OneTrackList(list, track, kind, keys.data(), keys.size());
}

}  // namespace animtest
