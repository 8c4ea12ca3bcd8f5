// The sound library's small records: aux effects (chunk lists, defaults,
// blend, equality, levels), global inserts, parameter modulators (legacy
// numbers, run states, writes), the sound variables file and the variable
// values.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/slib_aux.h"
#include "sound/slib_ginsert.h"
#include "sound/slib_instance.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"
#include "sound/sound_records_writer.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// The factory hands over ownership. A type it does not know gives an empty pointer, so callers
// check for null.
std::unique_ptr<SLib_aux> Aux(i32 type) { return std::unique_ptr<SLib_aux>(SLib_aux_pt_Create(type)); }

// The block's 32-bit words.
std::vector<u32> BlockWords(const SLib_aux& aux) {
  // The no-effect kind has size 0 and a null block, hence the test before the copy. Copying raw
  // words lets integer and float parameters be compared bit for bit.
  std::vector<u32> words(aux.u32_GetParametersSize() / 4);
  if (!words.empty()) std::memcpy(words.data(), aux.pt_GetParameters(), 4 * words.size());
  return words;
}

// Distinct parameter words for a kind (float-looking bit patterns).
std::vector<u32> Params(int type, u32 base) {
  // Consecutive words make a swapped or shifted parameter visible: base 0x3F000000 gives
  // 0x3F000000, 0x3F000001 and so on. The level is not among them; WithLevel puts it in front.
  std::vector<u32> p;
  for (u32 i = 0; i < AuxParamCount(type); ++i) p.push_back(base + i);
  return p;
}

std::vector<u32> WithLevel(i32 level, const std::vector<u32>& params) {
  // The level is the first word of a block and keeps its two's complement bits, so -500 is
  // compared as 0xFFFFFE0C.
  std::vector<u32> w{static_cast<u32>(level)};
  w.insert(w.end(), params.begin(), params.end());
  return w;
}

// Loads a chunk list; the bytes consumed, or -1 when refused.
long l_Load(SLib_aux* aux, Bytes data) {
  // The scope announces the buffer and its size to the loader and has to live until the load
  // returns. The bytes are taken by value because the loader wants a writable pointer.
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  char* begin = reinterpret_cast<char*>(data.data());
  char* end = aux->pu32_Load(begin);
  // Zero and -1 mean different things: the no-effect kind accepts any list and consumes 0 bytes,
  // while a refused list returns null and becomes -1.
  return end == nullptr ? -1 : static_cast<long>(end - begin);
}

class SoundRecords : public LoaderTest {};

// Sets the library's frame time while it lives.
class FrameTime {
 public:
  // The frame time belongs to the shared library object. Restoring it in the destructor also works
  // when a failed ASSERT leaves the test early.
  explicit FrameTime(f32 seconds) : mf32_Saved(SLib_gpo_Main->mf32_FrameTime) {
    SLib_gpo_Main->mf32_FrameTime = seconds;
  }
  ~FrameTime() { SLib_gpo_Main->mf32_FrameTime = mf32_Saved; }

 private:
  f32 mf32_Saved;
};

}  // namespace

// ---- Aux effects.

TEST_F(SoundRecords, FactoryGivesEachKindItsDefaultsAndAnEndTagKeepsThem) {
  for (i32 type = 0; type < SLib_kAuxTypes; ++type) {
    SCOPED_TRACE(type);
    auto aux = Aux(type);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->mi32_Type, type);
    auto fresh = Aux(type);
    // The list holds nothing but its end tag, a single 4-byte word. Comparing with a fresh effect
    // then shows that loading by itself does not disturb the factory's defaults.
    const long used = l_Load(aux.get(), AuxChunks().End());
    // The no-effect kind has no chunk list at all.
    EXPECT_EQ(used, type == SLib_kAuxNoEffect ? 0 : 4);
    EXPECT_EQ(aux->b_IsEqual(*fresh), 1u);
  }
  EXPECT_EQ(SLib_aux_pt_Create(-1), nullptr);
  // Kinds run from 0 to 12, so -1 and 13 are the nearest numbers outside the range.
  EXPECT_EQ(SLib_aux_pt_Create(13), nullptr);
  auto reverb = Aux(SLib_kAuxReverb);
  const auto& r = *static_cast<SLib_tt_AuxReverb*>(reverb->pt_GetParameters());
  EXPECT_EQ(r.i32_Room, 0);
  EXPECT_EQ(r.u32_Flags, 0u);
  EXPECT_EQ(r.u32_Environment, 26u);
  EXPECT_EQ(r.i32_Reflections, -2602);
  EXPECT_FLOAT_EQ(r.f32_DecayTime, 1.49f);
  auto chorus = Aux(SLib_kAuxChorus);
  const auto& c = *static_cast<SLib_tt_AuxChorus*>(chorus->pt_GetParameters());
  EXPECT_EQ(c.u32_Waveform, 1u);
  EXPECT_EQ(c.i32_Phase, 90);
  EXPECT_FLOAT_EQ(c.f32_Delay, 0.016f);
  auto pitch = Aux(SLib_kAuxPitchShifter);
  EXPECT_EQ(static_cast<SLib_tt_AuxPitchShifter*>(pitch->pt_GetParameters())->i32_CoarseTune, 12);
}

TEST_F(SoundRecords, CurrentVersionedAndSetLevelChunksOfEveryKind) {
  for (int type = 0; type < 13; ++type) {
    if (type == kNoEffect) continue;
    SCOPED_TRACE(type);
    auto aux = Aux(type);
    const std::vector<u32> first = Params(type, 0x3F000000);
    const std::vector<u32> second = Params(type, 0x40000000);
    // A versioned block without its level keeps the current block's level;
    // an unknown tag is skipped alone.
    Bytes data = AuxChunks().Current(-500, first).Chunk(0x1234).Versioned(0, second, 77).End();
    // The versioned block replaces the parameters but its 77 must not arrive: the level stays at
    // the -500 of the current block. A return value equal to the list's size proves that the
    // unknown tag cost no more than its own word.
    EXPECT_EQ(l_Load(aux.get(), data), static_cast<long>(data.size()));
    EXPECT_EQ(BlockWords(*aux), WithLevel(-500, second));
    // The set-level chunk, then a versioned block with its level.
    data = AuxChunks().SetLevel(AuxSetLevelTag(type), -1200).Versioned(0, first, 0).End();
    // The same effect is loaded again, so it enters with level -500 and the second parameter set.
    // Both must change, the level through a tag that differs from kind to kind.
    EXPECT_EQ(l_Load(aux.get(), data), static_cast<long>(data.size()));
    EXPECT_EQ(BlockWords(*aux), WithLevel(-1200, first));
    data = AuxChunks().Versioned(1, second, -42).End();
    // With the first argument 1 the block's own level counts, so -42 replaces the -1200 left by
    // the previous list.
    EXPECT_EQ(l_Load(aux.get(), data), static_cast<long>(data.size()));
    EXPECT_EQ(BlockWords(*aux), WithLevel(-42, second));
  }
}

TEST_F(SoundRecords, EveryOlderChunkOfEveryKindParses) {
  for (int type = 0; type < 13; ++type) {
    for (u32 flag : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " flag " << flag);
      const std::vector<u32> params = Params(type, 0x41000000);
      for (const OldChunk& old : AuxOldChunks(type, -300, params, flag)) {
        SCOPED_TRACE(old.tag);
        auto aux = Aux(type);
        // The chunk, then a current block that must land where it is read.
        const std::vector<u32> after = Params(type, 0x42000000);
        // If the old chunk were read a word too short or too long, the next tag would be taken
        // from the wrong place. The block with level -7 and its own parameter range then could not
        // arrive whole.
        const Bytes data = AuxChunks().Chunk(old.tag, old.content).Current(-7, after).End();
        EXPECT_EQ(l_Load(aux.get(), data), static_cast<long>(data.size()));
        EXPECT_EQ(BlockWords(*aux), WithLevel(-7, after));
        // The chunks that carry a whole block (0xEA50) set it.
        if (old.tag == 0xEA50) {
          auto only = Aux(type);
          // The 8 extra bytes are the chunk's tag and the end tag, 4 bytes each. A fresh effect is
          // used because the one above already holds the later block.
          EXPECT_EQ(l_Load(only.get(), AuxChunks().Chunk(old.tag, old.content).End()),
                    static_cast<long>(old.content.size() + 8));
          EXPECT_EQ(BlockWords(*only), WithLevel(-300, params));
        }
      }
    }
  }
  // The reverb keeps its older blocks with their version word.
  auto reverb = Aux(SLib_kAuxReverb);
  const auto old = AuxOldChunks(kReverb, 0, Params(kReverb, 0), 2);
  // The older reverb chunks go into one list with one end tag, so a single load has to fill both
  // legacy arrays.
  AuxChunks list;
  for (const OldChunk& c : old) list.Chunk(c.tag, c.content);
  ASSERT_GT(l_Load(reverb.get(), list.End()), 0);
  auto* r = static_cast<SLib_aux_reverb*>(reverb.get());
  // The first word is the version, here the 2 passed to AuxOldChunks. The sum is spelled out by
  // groups of fields: 21 words in this array and 20 in the second.
  ASSERT_EQ(r->mau32_LegacyA.size(), 1u + 1 + 11 + 7 + 1);
  EXPECT_EQ(r->mau32_LegacyA[0], 2u);
  ASSERT_EQ(r->mau32_LegacyB.size(), 1u + 1 + 11 + 1 + 1 + 2 + 3);
}

TEST_F(SoundRecords, BlendRoundsIntegersHalfUpAndKeepsAWholeValue) {
  auto a = Aux(SLib_kAuxChorus);
  auto b = Aux(SLib_kAuxChorus);
  auto out = Aux(SLib_kAuxChorus);
  auto& pa = *static_cast<SLib_tt_AuxChorus*>(a->pt_GetParameters());
  auto& pb = *static_cast<SLib_tt_AuxChorus*>(b->pt_GetParameters());
  pa.u32_Waveform = 0;
  pa.i32_Phase = -90;
  pa.f32_Rate = 1.0f;
  pa.i32_Level = -1000;
  pb.u32_Waveform = 1;
  pb.i32_Phase = 0;
  pb.f32_Rate = 3.0f;
  pb.i32_Level = -2001;
  out->Blend(0.5f, *a, 0.5f, *b);
  // The reference stays on out's block through the blends below, so they are expected to write
  // into that block and not to replace it.
  const auto& po = *static_cast<SLib_tt_AuxChorus*>(out->pt_GetParameters());
  EXPECT_EQ(po.u32_Waveform, 1u);  // 0.5 + 0.5 = 1
  // Integers are blended as floats, then 0.5 is added and the result is rounded down. For the
  // phase, -45 + 0.5 = -44.5 goes down to -45; cutting toward zero would give -44.
  EXPECT_EQ(po.i32_Phase, -45);    // -45 stays -45
  EXPECT_FLOAT_EQ(po.f32_Rate, 2.0f);
  EXPECT_EQ(po.i32_Level, -1500);  // -1500.5 + 0.5
  // Scaling in place: A and B are the effect itself.
  out->Blend(0.0f, *out, 0.5f, *out);
  EXPECT_EQ(po.i32_Level, -750);  // -750 stays -750
  EXPECT_EQ(po.i32_Phase, -22);   // -22.5 rounds half up
  // Another kind changes nothing.
  auto echo = Aux(SLib_kAuxEcho);
  out->Blend(1.0f, *echo, 0.0f, *echo);
  EXPECT_EQ(po.i32_Level, -750);
  // A blend wholly towards A leaves its whole negative values as they are.
  out->Blend(1.0f, *a, 0.0f, *b);
  EXPECT_EQ(po.i32_Level, -1000);
  EXPECT_EQ(po.i32_Phase, -90);
}

TEST_F(SoundRecords, EqualityToleratesTinyFloatDifferencesOnly) {
  // The float tolerance lies between the first two differences, 0.00000005 and 0.0000002. The
  // level is an integer and gets no tolerance: a difference of 1 already makes the effects
  // unequal.
  struct Case {
    f32 delta;
    i32 level;
    u32 equal;
  } cases[] = {{0.00000005f, 0, 1}, {0.0000002f, 0, 0}, {0.0f, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    auto a = Aux(SLib_kAuxEcho);
    auto b = Aux(SLib_kAuxEcho);
    static_cast<SLib_tt_AuxEcho*>(b->pt_GetParameters())->f32_Delay += c.delta;
    b->SetLevel(c.level);
    EXPECT_EQ(a->b_IsEqual(*b), c.equal);
  }
  auto echo = Aux(SLib_kAuxEcho);
  auto reverb = Aux(SLib_kAuxReverb);
  // Both effects are cleared first, so the inequality cannot come from their different default
  // values.
  echo->Clear();
  reverb->Clear();
  EXPECT_EQ(echo->b_IsEqual(*reverb), 0u);
}

TEST_F(SoundRecords, LevelsMemoryAndTheNoEffectKind) {
  auto ring = Aux(SLib_kAuxRingModulator);
  ring->SetLevel(-300);
  // The ring modulator reads back twice the level that was set: -300 becomes -600.
  EXPECT_EQ(ring->i32_GetLevel(), -600);
  // Clear: everything 0, except that the AGC compressor keeps its level.
  auto agc = Aux(SLib_kAuxAgcCompressor);
  agc->SetLevel(-250);
  agc->Clear();
  // The AGC compressor's block is two words, the level and one parameter. Clear zeroes the
  // parameter and leaves -250 in place.
  EXPECT_EQ(BlockWords(*agc), (std::vector<u32>{static_cast<u32>(-250), 0u}));
  ring->Clear();
  EXPECT_EQ(BlockWords(*ring), std::vector<u32>(4, 0u));
  // No effect: no chunk list, no block, level 0.
  auto none = Aux(SLib_kAuxNoEffect);
  // The list is well formed, yet nothing of it is consumed, because this kind returns the pointer
  // it was given.
  EXPECT_EQ(l_Load(none.get(), AuxChunks().Current(5, {}).End()), 0);
  EXPECT_EQ(none->pt_GetParameters(), nullptr);
  EXPECT_EQ(none->i32_GetLevel(), 0);
  EXPECT_EQ(none->u32_GetMemorySize(), 312u);
  // Memory: 312 + 28 per modulator, for every kind.
  ModulatorRecord m;
  m.flags = 0x3100;
  auto echo = Aux(SLib_kAuxEcho);
  ASSERT_GT(l_Load(echo.get(), AuxChunks().Modulators({m, m, m}).End()), 0);
  EXPECT_EQ(echo->u32_GetModulatorCount(), 3u);
  // Three modulators make 312 + 84 = 396 bytes, counted the same whatever the effect's own block
  // measures.
  EXPECT_EQ(echo->u32_GetMemorySize(), 312u + 28 * 3);
  // Copies carry their own modulators.
  std::unique_ptr<SLib_aux> copy(echo->pt_Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->u32_GetModulatorCount(), 3u);
  // Different addresses show that the copy does not share the source's modulators. Each effect can
  // then be destroyed without touching the other's, and the caller owns the copy.
  EXPECT_NE(copy->pt_GetModulator(0), echo->pt_GetModulator(0));
  EXPECT_EQ(copy->b_IsEqual(*echo), 1u);
}

TEST_F(SoundRecords, BadChunkListsAreRefusedWithTheFault) {
  ModulatorRecord newer;
  newer.version = 3;
  ModulatorRecord withCurve;
  // The curve key creates a reference for the loader to resolve later. It is used in the case with
  // two lists, where the first list loads before the second is refused.
  withCurve.curveKey = 0x777;
  Bytes huge;
  // This list claims a million modulators with a single word behind the count, so the count has to
  // be checked against the bytes that are left and not be taken at its word.
  U32(huge, 0xEA52);
  U32(huge, 1000000);
  U32(huge, 0xFFFFFFFFu);
  Bytes cutBlock = AuxChunks().Current(0, Params(kEcho, 0)).End();
  // Twelve bytes end inside the parameter block, well before the end tag.
  cutBlock.resize(12);
  struct Case {
    const char* name;
    Bytes data;
    const char* report;
  } cases[] = {
      {"no end tag", AuxChunks().Current(0, Params(kEcho, 0)).b, "cut short before its end tag"},
      {"block cut short", cutBlock, "cut short"},
      {"modulator count", huge, "modulator count (1000000)"},
      {"newer modulator", AuxChunks().Modulators({newer}).End(), "version 3 is newer"},
      {"two modulator lists", AuxChunks().Modulators({withCurve}).Modulators({}).End(), "second modulator list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reports are emptied for each case, so a message left by an earlier case cannot satisfy a
    // later check.
    mo_Reports.Clear();
    auto aux = Aux(SLib_kAuxEcho);
    EXPECT_EQ(l_Load(aux.get(), c.data), -1);
    EXPECT_TRUE(b_Reported(c.report));
    EXPECT_TRUE(b_Reported("$k"));
    // A refusal leaves no modulators behind, even where a first list had already been read in
    // full.
    EXPECT_EQ(aux->u32_GetModulatorCount(), 0u);
    // The curve references of a refused list are taken back.
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
  }
}

// ---- Global inserts.

TEST_F(SoundRecords, GlobalInsertRecordsDefaultsAndCopies) {
  const auto load = [](SLib_ginsert* g, Bytes data) {
    LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
    char* begin = reinterpret_cast<char*>(data.data());
    char* end = g->pu32_Load(begin);
    return end == nullptr ? -1L : static_cast<long>(end - begin);
  };
  std::unique_ptr<SLib_ginsert> pan(SLib_ginsert_pt_Create(SLib_kGInsertPan));
  // A version 0 pan record is just its version word, so 4 bytes are consumed and the ranges take
  // their defaults of -1 to 1.
  EXPECT_EQ(load(pan.get(), GInsertPan(0, {})), 4);
  auto* p = static_cast<SLib_ginsert_pan*>(pan.get());
  EXPECT_EQ(p->mf32_MinLR, -1.0f);
  EXPECT_EQ(p->mf32_MaxFB, 1.0f);
  // Version 1 adds six floats: 4 + 6 * 4 = 28 bytes. The values differ from one another, so a
  // field read from the wrong place would be noticed.
  EXPECT_EQ(load(pan.get(), GInsertPan(1, {0.5f, 0.25f, -0.5f, -0.25f, 0.75f, 0.125f})), 28);
  EXPECT_EQ(p->mf32_GainFB, 0.25f);
  EXPECT_EQ(p->mf32_MaxFB, 0.125f);
  std::unique_ptr<SLib_ginsert> volume(SLib_ginsert_pt_Create(SLib_kGInsert3DVolume));
  EXPECT_EQ(load(volume.get(), GInsert3DVolume(1, {0.5f, 0.1f, 2.0f, 3.0f})), 20);
  EXPECT_EQ(static_cast<SLib_ginsert_3dvolume*>(volume.get())->mf32_MaxDistanceFactor, 0.1f);
  // Filter: version 0 stores a level that the cut-off table turns into hertz.
  struct FilterCase {
    u32 version;
    u32 stored;
    u32 hertz;
  } filters[] = {{1, 1234, 1234},
                 {0, 0, 20000},
                 {0, static_cast<u32>(-10000), 50},
                 {0, static_cast<u32>(-1500), SLib_u32_LevelToCutoff(-1500)}};
  for (const FilterCase& f : filters) {
    std::unique_ptr<SLib_ginsert> filter(SLib_ginsert_pt_Create(SLib_kGInsertFilter));
    // Both versions take 8 bytes, the version and one word. Version 1 stores hertz directly;
    // version 0 stores a level, with 0 giving 20000 Hz and -10000 giving 50 Hz.
    EXPECT_EQ(load(filter.get(), GInsertFilter(f.version, f.stored)), 8);
    EXPECT_EQ(static_cast<SLib_ginsert_filter*>(filter.get())->mu32_Cutoff, f.hertz);
  }
  // The expected value for -1500 comes from the table function itself, so this check makes sure
  // the function really lowers the cut-off there.
  EXPECT_LT(SLib_u32_LevelToCutoff(-1500), 20000u);
  // Cut short: refused and reported.
  EXPECT_EQ(load(volume.get(), GInsert3DVolume(1, {1.0f})), -1);
  EXPECT_TRUE(b_Reported("Global 3D volume insert"));
  // Clone and copy carry the parameters and the weight.
  pan->mf32_Weight = 0.75f;
  std::unique_ptr<SLib_ginsert> clone(pan->pt_Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->mi32_Kind, SLib_kGInsertPan);
  EXPECT_EQ(clone->mf32_Weight, 0.75f);
  EXPECT_EQ(static_cast<SLib_ginsert_pan*>(clone.get())->mf32_GainFB, 0.25f);
  std::unique_ptr<SLib_ginsert> other(SLib_ginsert_pt_Create(SLib_kGInsertPan));
  EXPECT_EQ(other->Copy(*pan), 0u);
  EXPECT_EQ(static_cast<SLib_ginsert_pan*>(other.get())->mf32_MinLR, -0.5f);
  // Copy returns 0 for a matching kind and for a foreign one alike, so the result says nothing
  // about whether a copy took place. The field checks do: MinLR keeps its -0.5.
  EXPECT_EQ(other->Copy(*volume), 0u);  // another kind: nothing
  EXPECT_EQ(static_cast<SLib_ginsert_pan*>(other.get())->mf32_MinLR, -0.5f);
  EXPECT_EQ(SLib_ginsert_pt_Create(3), nullptr);
}

// ---- Modulators.

namespace {

// Gives the loaded modulator, or null when the record is refused. A record that loads must also be
// consumed to its last byte. That check is an EXPECT because gtest's ASSERT can only be used in
// functions returning void.
std::unique_ptr<SLib_tt_Modulator> LoadModulator(const ModulatorRecord& record) {
  Bytes data = Modulator(record);
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  std::unique_ptr<SLib_tt_Modulator> m(new SLib_tt_Modulator);
  char* end = m->pu32_Load(reinterpret_cast<char*>(data.data()));
  if (end == nullptr) return nullptr;
  EXPECT_EQ(end, reinterpret_cast<char*>(data.data()) + data.size());
  return m;
}

}  // namespace

TEST_F(SoundRecords, LegacyParameterNumbersGiveKindAndDestination) {
  struct Case {
    u32 number;
    u32 kind;  // flags & 0xFFF00 after loading
    u32 destination;
    u32 runnable;
  } cases[] = {
      {2, 0x3100, 24, 1}, {59, 0x4100, 0, 1}, {32, 0x2100, 16, 1},  {30, 0x3100, 104, 1},
      {88, 0x2100, 8, 1}, {7, 7u << 8, 0, 0}, {57, 57u << 8, 0, 0}, {89, 89u << 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ModulatorRecord record;
    record.version = 1;
    // The legacy number sits above the low eight bits, which hold the source, here 49. Number 2
    // starts as 0x200 in that field and comes out as kind 0x3100 with destination 24; 7, 57 and 89
    // have no entry and stay as they are, not runnable.
    record.flags = (c.number << 8) | 49 | SLib_kModWrap;
    auto m = LoadModulator(record);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->u32_Flags & 0xFFF00, c.kind);
    // Translation may rewrite the bits under 0xFFF00 alone; the source and the wrap flag must come
    // through unchanged.
    EXPECT_EQ(m->u32_Flags & ~0xFFF00u, 49u | SLib_kModWrap);
    EXPECT_EQ(m->u32_Destination, c.destination);
    EXPECT_EQ(m->b_IsRunnable(), c.runnable);
  }
  // Every number with an entry gives one of the three runnable kinds.
  for (u32 n = 1; n <= 88; ++n) {
    u32 flags = n << 8;
    // A marker no real entry gives: if it is still there after the call, the number had no entry
    // and the destination was not written.
    u32 destination = 0xDEAD;
    SLib_TranslateLegacyModulator(&flags, &destination);
    if (n == 7 || n == 8 || n == 57) {
      EXPECT_EQ(destination, 0xDEADu);
      continue;
    }
    const u32 kind = flags & 0xFFF00;
    EXPECT_TRUE(kind == 0x2100 || kind == 0x3100 || kind == 0x4100) << n;
    EXPECT_LE(destination, 104u) << n;
  }
  // Version 2 reads its destination and keeps its flags.
  ModulatorRecord v2;
  v2.flags = 0x7100 | 3;
  v2.destination = 12;
  v2.id = 77;
  auto m = LoadModulator(v2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->u32_Flags, 0x7103u);
  EXPECT_EQ(m->u32_Destination, 12u);
  EXPECT_EQ(m->u32_Id, 77u);
  // Newer versions and records cut short are refused.
  ModulatorRecord v3;
  v3.version = 3;
  EXPECT_EQ(LoadModulator(v3), nullptr);
  Bytes cut = Modulator(v2);
  // Two bytes less cut the last word in half, so a partly present field must be refused too. The
  // load is done by hand here because LoadModulator always builds a whole record.
  cut.resize(cut.size() - 2);
  LOA_ReadBufferScope scope(cut.data(), static_cast<u32>(cut.size()));
  SLib_tt_Modulator bad;
  EXPECT_EQ(bad.pu32_Load(reinterpret_cast<char*>(cut.data())), nullptr);
  EXPECT_TRUE(b_Reported("Modulator in $k"));
}

TEST_F(SoundRecords, ModulatorWritesInItsValueKindInsideTheBlock) {
  // The kind decides scaling and width. 0x2000 adds 0.5 and cuts: 2.6 becomes 3. 0x4000 stores
  // hundredths, so 1.234 becomes 123. 0x5000 writes two bytes, 300 being 0x012C with the low byte
  // first, and 0x8000 and 0x7000 write one. An unknown kind such as 0x9000 writes nothing.
  struct Case {
    u32 kind;
    u32 destination;
    // A write must fit as a whole: four bytes at 24 end exactly at 28 and are written, while at 26
    // they would pass the end and are dropped.
    f32 value;
    std::vector<u8> bytes;  // at the destination; empty: the block unchanged
  } cases[] = {
      {0x2000, 4, 2.6f, {3, 0, 0, 0}},
      {0x1000, 4, -2.6f, {0xFE, 0xFF, 0xFF, 0xFF}},  // -2.1 truncated toward zero
      {0x4000, 0, 1.234f, {123, 0, 0, 0}},
      {0x5000, 2, 300.0f, {0x2C, 0x01}},
      {0x8000, 3, 5.5f, {6}},
      {0x7000, 3, 1000.0f, {127}},  // saturates at the field's range
      {0x9000, 0, 1.0f, {}},
      {0x3000, 26, 1.0f, {}},  // 26 + 4 passes the 28-byte block
      {0x2000, 24, 1.0f, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The 0xAA filling and the comparison of the whole block reveal a write that is too wide or
    // lands beside its destination.
    std::vector<u8> block(28, 0xAA);
    SLib_WriteModulated(block.data(), 28, c.destination, c.kind | 0x100, c.value);
    std::vector<u8> expected(28, 0xAA);
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.destination);
    EXPECT_EQ(block, expected);
  }
}

TEST_F(SoundRecords, TimeSourcedWrapRepeatsOverTheCurveRange) {
  FrameTime frame(0.25f);  // the library's frame time drives time sources
  // The line runs from 0 to 10 over two seconds, so the output is five times the time: the first
  // quarter second gives 1.25.
  LinearCurve line(0.0f, 2.0f, 0.0f, 10.0f);
  SLib_tt_Modulator m;
  m.u32_Flags = SLib_kModSourceTime | 0x3100 | SLib_kModWrap | SLib_kModStartActive;
  m.u32_Destination = 24;  // the chorus delay
  m.pt_Curve = &line.curve;
  auto chorus = Aux(SLib_kAuxChorus);
  SLib_tt_ModulatorState state;
  state.pt_Modulator = &m;
  // Evaluating does not start a modulator. The delay keeps its default until the activate event
  // finds the start-active flag.
  state.Event(SLib_kModEventEvaluate, nullptr, chorus.get());
  EXPECT_EQ(state.u32_State, SLib_kModIdle);  // idle: nothing written
  EXPECT_FLOAT_EQ(static_cast<SLib_tt_AuxChorus*>(chorus->pt_GetParameters())->f32_Delay, 0.016f);
  state.Event(SLib_kModEventActivate, nullptr, chorus.get());
  ASSERT_EQ(state.u32_State, SLib_kModActive);
  std::vector<f32> outputs;
  // Sixteen frames of 0.25 s cover four seconds, twice the curve's range. Outputs eight frames
  // apart are two seconds apart and must therefore agree.
  for (int i = 0; i < 16; ++i) {
    state.Event(SLib_kModEventEvaluate, nullptr, chorus.get());
    outputs.push_back(static_cast<SLib_tt_AuxChorus*>(chorus->pt_GetParameters())->f32_Delay);
  }
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(outputs[i], outputs[i + 8], 1e-4f) << i;
  EXPECT_NEAR(outputs[0], 1.25f, 1e-4f);
  EXPECT_NEAR(outputs[8], 1.25f, 1e-4f);  // 2.25 s wraps to 0.25 s
  EXPECT_EQ(state.u32_State, SLib_kModActive);
  // The curve is a member of the local line, so the pointer is taken out before the modulator is
  // destroyed.
  m.pt_Curve = nullptr;
}

TEST_F(SoundRecords, GlideReachesItsTargetThenFinishes) {
  FrameTime frame(0.5f);
  // The curve is flat at 0 and ends after 0.5 s, one frame here. The glide therefore starts from 0
  // and its steps are easy to foresee.
  LinearCurve flat(0.0f, 0.5f, 0.0f, 0.0f);
  SLib_tt_Modulator m;
  m.u32_Flags = SLib_kModSourceTime | 0x3100 | SLib_kModGlide | SLib_kModStartActive;
  m.f32_Target = 10.0f;
  m.f32_GlideTime = 2.0f;
  m.u32_Destination = 12;  // the chorus rate
  m.pt_Curve = &flat.curve;
  auto chorus = Aux(SLib_kAuxChorus);
  const auto rate = [&] { return static_cast<SLib_tt_AuxChorus*>(chorus->pt_GetParameters())->f32_Rate; };
  SLib_tt_ModulatorState state;
  state.pt_Modulator = &m;
  state.Event(SLib_kModEventActivate, nullptr, chorus.get());
  state.Event(SLib_kModEventEvaluate, nullptr, chorus.get());  // 0.5 s: at the end of the range
  EXPECT_EQ(state.u32_State, SLib_kModActive);
  state.Event(SLib_kModEventEvaluate, nullptr, chorus.get());  // past it: the glide starts
  EXPECT_EQ(state.u32_State, SLib_kModGliding);
  // The frame that passes the end of the range only switches the state; the rate still holds the
  // curve's last value.
  EXPECT_EQ(rate(), 0.0f);
  // The glide covers 10 in 2 s, so a frame of 0.5 s adds 2.5.
  const f32 expected[] = {2.5f, 5.0f, 7.5f, 10.0f};
  for (f32 value : expected) {
    // The state is checked before each step, so the glide may not finish early. The fourth
    // evaluation writes the target and finishes in the same call.
    EXPECT_EQ(state.u32_State, SLib_kModGliding);
    state.Event(SLib_kModEventEvaluate, nullptr, chorus.get());
    EXPECT_FLOAT_EQ(rate(), value);
  }
  EXPECT_EQ(state.u32_State, SLib_kModFinished);
  m.pt_Curve = nullptr;
}

TEST_F(SoundRecords, ModulatorEventsAndEnable) {
  // Events are 0 for reset, 1 for start and 2 for activate. Source 49 is time: it returns to 0
  // when a start or an activation sets the modulator running from a stopped state, but not when it
  // is already active. Source 3 is a user parameter and keeps its 5 through a start. State 4 is a
  // disabled modulator, which Enable leaves as it is.
  struct Case {
    const char* name;
    u32 flags;
    u32 from;
    int event;  // -1: Enable(1), -2: Enable(0)
    u32 to;
    f32 source;  // afterwards (it starts at 5)
  } cases[] = {
      {"start restarts time", SLib_kModRestartOnStart | 49, 0, 1, 1, 0.0f},
      {"start while active", SLib_kModRestartOnStart | 49, 1, 1, 1, 5.0f},
      {"start without the bit", 49, 0, 1, 0, 5.0f},
      {"start keeps a user source", SLib_kModRestartOnStart | 3, 3, 1, 1, 5.0f},
      {"activate disabled", SLib_kModDisabled | SLib_kModStartActive | 49, 1, 2, 4, 5.0f},
      {"activate start-active", SLib_kModStartActive | 49, 3, 2, 1, 0.0f},
      {"activate otherwise", 49, 3, 2, 3, 5.0f},
      {"reset", 49, 2, 0, 0, 5.0f},
      {"enable from finished", 49, 3, -1, 1, 5.0f},
      {"enable leaves off", 49, 4, -1, 4, 5.0f},
      {"disable", 49, 1, -2, 0, 5.0f},
      {"disable a disabled one", SLib_kModDisabled | 49, 1, -2, 4, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLib_tt_Modulator m;
    m.u32_Flags = c.flags | 0x3100;
    SLib_tt_ModulatorState state;
    state.pt_Modulator = &m;
    state.u32_State = c.from;
    // The source starts at 5 rather than 0, so a restart of the time can be told from no change.
    state.f32_Source = 5.0f;
    // These events have to work without an effect, since null is passed for it; the negative codes
    // call Enable instead.
    if (c.event >= 0)
      state.Event(static_cast<u32>(c.event), nullptr, nullptr);
    else
      state.Enable(c.event == -1);
    EXPECT_EQ(state.u32_State, c.to);
    EXPECT_EQ(state.f32_Source, c.source);
  }
}

TEST_F(SoundRecords, UserParameterAndGlobalVariableSources) {
  LinearCurve line(0.0f, 10.0f, 0.0f, 100.0f);
  SLib_tt_Modulator m;
  m.pt_Curve = &line.curve;
  m.u32_Destination = 0;
  SLib_tt_ModulatorState state;
  state.pt_Modulator = &m;
  auto echo = Aux(SLib_kAuxEcho);
  // Global sound variable 3 (source 20), scaled by 2, written as a level.
  SLib_gaf32_GlobalSoundVariables[3] = 8.0f;
  m.u32_Flags = 20 | 0x2100;
  m.f32_SourceScale = 2.0f;
  // The state is set directly, as this test is about sources and needs no start or activate event.
  state.u32_State = SLib_kModActive;
  state.Event(SLib_kModEventEvaluate, nullptr, echo.get());
  EXPECT_EQ(echo->i32_GetLevel(), 40);
  // The variables are globals shared with other tests, so each one is put back to 0 after use.
  SLib_gaf32_GlobalSoundVariables[3] = 0.0f;
  // Clamp at the range's end.
  SLib_gaf32_GlobalSoundVariables[0] = 30.0f;
  // Sources count up from 17 for variable 0, which makes variable 3 source 20. The value 30 lies
  // beyond the range's end at 10, so clamping gives the line's last value, 100.
  m.u32_Flags = 17 | 0x2100 | SLib_kModClamp;
  m.f32_SourceScale = 0.0f;
  state.Event(SLib_kModEventEvaluate, nullptr, echo.get());
  EXPECT_EQ(echo->i32_GetLevel(), 100);
  EXPECT_EQ(state.u32_State, SLib_kModActive);
  // The same value with the other flag ends the modulator, where plain clamping left it active.
  m.u32_Flags = 17 | 0x2100 | SLib_kModClampFinish;
  state.Event(SLib_kModEventEvaluate, nullptr, echo.get());
  EXPECT_EQ(state.u32_State, SLib_kModFinished);
  SLib_gaf32_GlobalSoundVariables[0] = 0.0f;
  m.pt_Curve = nullptr;
}

// ---- Sound variables file and values.

namespace {

std::unique_ptr<SLib_sound_variable_file> LoadVariables(Bytes data) {
  std::unique_ptr<SLib_sound_variable_file> file(new SLib_sound_variable_file);
  // The data does not come through the loader, so the key is set by hand. Refusal messages name
  // it, which is why a case below looks for $k800.
  file->mu32_Key = 0x800;
  // Empty data may come with a null pointer and size 0; that has to load as a file without
  // variables and not count as a failure.
  if (!file->b_LoadFrom(reinterpret_cast<char*>(data.data()), static_cast<u32>(data.size()))) return nullptr;
  return file;
}

// The fields are version, id, scope and the allowed values, the first of which is the default. One
// record of version 1 and one of version 0 show that both load.
const std::vector<SoundVariableRecord> kTwoVariables = {
    {1, 10, 1, {4, 2, 9}},  // global, default 4
    {0, 11, 0, {7, 8}},     // per modifier, default 7
};

}  // namespace

TEST_F(SoundRecords, VariablesFileLoadsAndRefusesBadData) {
  auto file = LoadVariables(SoundVariablesFile(1, kTwoVariables));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->u16_GetCount(), 2u);
  const SLib_tt_SoundVariable* global = file->pt_FindVariable(10);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->u32_Scope, 1u);
  EXPECT_EQ(global->u8_GetDefault(), 4);
  EXPECT_EQ(global->b_IsAllowed(9), 1u);
  EXPECT_EQ(global->b_IsAllowed(5), 0u);
  EXPECT_EQ(file->pt_FindVariable(12), nullptr);
  // The count is 6 bytes for the file, 4 for each variable and 11 more than the number of values
  // for each: 6 + 8 + 14 + 13 = 41.
  EXPECT_EQ(file->u32_GetMemorySize(0), 6u + 4 * 2 + (3 + 11) + (2 + 11));
  // An empty entry is an empty file.
  auto empty = LoadVariables({});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->u16_GetCount(), 0u);
  // A copy rebuilds the value lists.
  SLib_sound_variable_file copy;
  copy.CopyFrom(file.get());
  ASSERT_EQ(copy.u16_GetCount(), 2u);
  EXPECT_EQ(copy.pt_FindVariable(11)->au8_Values, (std::vector<u8>{7, 8}));

  Bytes cut = SoundVariablesFile(1, kTwoVariables);
  cut.resize(cut.size() - 70);
  Bytes bigCount = SoundVariablesFile(1, {});
  // Byte 4 is the low byte of the count, behind the 4-byte version. The file now claims 255
  // variables with none following.
  bigCount[4] = 0xFF;
  struct Case {
    const char* name;
    Bytes data;
    const char* report;
  } cases[] = {
      {"version 2", SoundVariablesFile(2, kTwoVariables), "version is newer"},
      {"variable version 2", SoundVariablesFile(1, {{2, 1, 1, {1}}}), "variable's version is newer"},
      {"cut short", cut, "$k800 is refused"},
      {"count", bigCount, "variable count is larger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mo_Reports.Clear();
    EXPECT_EQ(LoadVariables(c.data), nullptr);
    EXPECT_TRUE(b_Reported(c.report));
  }
}

TEST_F(SoundRecords, VariableValueListAddsOnceAndHoldsAtMost255) {
  SLib_tt_SoundVariable v;
  EXPECT_EQ(v.u8_GetDefault(), 0);
  EXPECT_EQ(v.b_AddValue(3), 1u);
  EXPECT_EQ(v.b_AddValue(3), 0u);
  EXPECT_EQ(v.au8_Values, (std::vector<u8>{3}));
  // With 3 already in the list, the loop adds 0, 1, 2 and 4 to 254, which makes 255 values. The
  // list is then full and 255 itself no longer fits.
  for (u32 i = 0; i < 256; ++i) v.b_AddValue(static_cast<u8>(i));
  EXPECT_EQ(v.au8_Values.size(), 255u);
  EXPECT_EQ(v.b_IsAllowed(255), 0u);  // the 256th distinct value was refused
  // The argument is a position, not a value: the 3 at the front goes and the 0 behind it becomes
  // the default.
  v.RemoveValue(0);
  EXPECT_EQ(v.u8_GetDefault(), 0);
  EXPECT_EQ(v.au8_Values.size(), 254u);
}

TEST_F(SoundRecords, VariableValuesPerGlobalAndPerModifier) {
  auto file = LoadVariables(SoundVariablesFile(1, kTwoVariables));
  ASSERT_NE(file, nullptr);
  // The modifiers are made-up addresses. They serve as keys that tell two owners apart and must
  // never be followed.
  MDF* first = reinterpret_cast<MDF*>(0x1000);
  MDF* second = reinterpret_cast<MDF*>(0x2000);
  SLib_VariableValues values;
  // Without a file: 0, and writes are ignored.
  values.SetValue(nullptr, 10, 9);
  EXPECT_EQ(values.u8_GetValue(nullptr, 10), 0);
  EXPECT_EQ(values.u16_GetGlobalCount(), 0u);
  values.BindFile(file.get());
  // An unset global reads its default and gets its entry; a set changes it.
  EXPECT_EQ(values.u8_GetValue(first, 10), 4);
  EXPECT_EQ(values.u16_GetGlobalCount(), 1u);
  values.SetValue(nullptr, 10, 9);
  EXPECT_EQ(values.u8_GetValue(second, 10), 9);
  // An invalid value stores the default.
  values.SetValue(nullptr, 10, 5);
  EXPECT_EQ(values.u8_GetValue(nullptr, 10), 4);
  // Two modifiers keep two values; without a modifier nothing is stored.
  values.SetValue(first, 11, 8);
  EXPECT_EQ(values.u8_GetValue(first, 11), 8);
  EXPECT_EQ(values.u8_GetValue(second, 11), 7);
  values.SetValue(nullptr, 11, 8);
  EXPECT_EQ(values.u8_GetValue(nullptr, 11), 7);
  // The second modifier got its entry by being read, though it was never set; the accesses with a
  // null modifier added none. Entries stand in the order of their creation, so the second one is
  // at index 1.
  EXPECT_EQ(values.u32_GetModifierCount(), 2u);
  EXPECT_EQ(values.i32_FindModifier(second, 11), 1);
  EXPECT_EQ(values.u8_GetValue(first, 99), 0);  // no definition
  // Emptied keeping the file, then unbound.
  values.ClearKeepFile();
  EXPECT_EQ(values.u32_GetModifierCount(), 0u);
  // With the entries gone the first modifier reads the default 7 again and not its earlier 8,
  // which also proves that the file is still bound.
  EXPECT_EQ(values.u8_GetValue(first, 11), 7);
  values.Clear();
  EXPECT_EQ(values.pt_GetFile(), nullptr);
  // Without a file there is no definition to take a default from, so the result is 0 and not 4.
  EXPECT_EQ(values.u8_GetValue(nullptr, 10), 0);
}
