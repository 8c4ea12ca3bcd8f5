// Aux effects: the kinds' descriptions, the chunk-list reader, the field by
// field operations and the factory.

#include "sound/slib_aux.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"

namespace {

// Reads sound effect parameters from a tagged chunk list, keeps them as a flat block of 4-byte
// words, and copies, blends and compares them without knowing the concrete effect. Per-kind layout
// strings, with one letter per word, drive the block size and the arithmetic on each field. The
// factory builds an effect and fills in its defaults, and loading then overwrites only what the
// chunks supply. Word 0 is the level in every layout. The kind, default and old-tag tables, the
// layout strings and the parameter structs must therefore change together.
constexpr u8 kAuxRead = LOA_kModeAlways;

// ---- Kinds.

const SLib_tt_AuxOldTag kEchoTags[] = {
    {0xEA50, "IIFLIIFP"},
    {0xEA54, "UFFFF?I"},
    {0xEA56, "IIFFFIFFFIFFFFFFIFFFFFFIFFFFFFIFFFFFFFFI"},
    {0xEA57, "IIFF"},
};
// Tags 0xEA55 and 0xEA56 are not listed because the reverb class overrides b_LoadKindChunk and
// picks their form from a version word. The other tags reach this table through the base method.
const SLib_tt_AuxOldTag kReverbTags[] = {
    {0xEA50, "LIFP"},
    {0xEA54, "UIFFIFFFFFF?I"},
};
// Content letters other than L and P only move the cursor when no kept list is passed, so both
// chunks are stepped over and the block stays as it was. The 0xEA55 string has 17 letters, so it
// consumes 68 bytes.
const SLib_tt_AuxOldTag kEqualizerTags[] = {
    {0xEA55, "IIFFFIFFFIFFFIFFF"},
    {0xEA56, "IIIFFIFFIFFIFF"},
};
// For 0xEA50, L sets the level, three words are skipped, and P fills words 1 to 6 of the
// seven-word block. That is 1 + 3 + 6 = 10 words, or 40 bytes.
const SLib_tt_AuxOldTag kChorusTags[] = {
    {0xEA50, "LIIFP"},
    {0xEA54, "UFFFF?I"},
};
const SLib_tt_AuxOldTag kDistortionTags[] = {
    {0xEA55, "IFFFFFFI"},
    {0xEA56, "IFFFFFFI"},
};
const SLib_tt_AuxOldTag kFlangerTags[] = {{0xEA55, "IIIFFFFI"}};
const SLib_tt_AuxOldTag kVocalMorpherTags[] = {{0xEA55, "IIIFI"}};
const SLib_tt_AuxOldTag kPitchShifterTags[] = {{0xEA55, "IFI"}};
const SLib_tt_AuxOldTag kRingModulatorTags[] = {{0xEA55, "IIFF"}};

// N is deduced from the array, so the stored tag count cannot drift from the table when a row is
// added.
template <size_t N>
constexpr SLib_tt_AuxKindInfo Kind(const char* layout, u32 setLevel, const SLib_tt_AuxOldTag (&tags)[N]) {
  return {layout, setLevel, tags, static_cast<u32>(N)};
}
constexpr SLib_tt_AuxKindInfo Kind(const char* layout, u32 setLevel) { return {layout, setLevel, nullptr, 0}; }

// clang-format off
const SLib_tt_AuxKindInfo kKinds[SLib_kAuxTypes] = {
    Kind("IFFFFF", 0xEA55, kEchoTags),
    Kind("IUFFIIIFFFIFFFFIFFFFFFFFFFFFU", 0xEA57, kReverbTags),
    Kind("IIFIFFIFFIF", 0xEA54, kEqualizerTags),
    Kind("", 0),
    Kind("IU", 0xEA54),
    Kind("IFFII", 0xEA54),
    Kind("IUIFFFF", 0xEA55, kChorusTags),
    Kind("IFIFFF", 0xEA54, kDistortionTags),
    Kind("IUIFFFF", 0xEA54, kFlangerTags),
    Kind("IFUU", 0xEA54),
    Kind("IUIUIUF", 0xEA54, kVocalMorpherTags),
    Kind("III", 0xEA54, kPitchShifterTags),
    Kind("IFFU", 0xEA54, kRingModulatorTags),
};
// clang-format on

static_assert(sizeof(SLib_tt_AuxEcho) == 6 * 4);
// These sizes equal the letter counts of the layout strings times 4. Block copies take their byte
// count from the string, so a field added to a struct needs a letter at the same position, a
// default value and a new number here.
static_assert(sizeof(SLib_tt_AuxReverb) == 29 * 4);
static_assert(sizeof(SLib_tt_AuxEqualizer) == 11 * 4);
static_assert(sizeof(SLib_tt_AuxAgcCompressor) == 2 * 4);
static_assert(sizeof(SLib_tt_AuxAutoWah) == 5 * 4);
static_assert(sizeof(SLib_tt_AuxChorus) == 7 * 4);
static_assert(sizeof(SLib_tt_AuxDistortion) == 6 * 4);
static_assert(sizeof(SLib_tt_AuxFreqShifter) == 4 * 4);
static_assert(sizeof(SLib_tt_AuxVocalMorpher) == 7 * 4);
static_assert(sizeof(SLib_tt_AuxPitchShifter) == 3 * 4);
static_assert(sizeof(SLib_tt_AuxRingModulator) == 4 * 4);

// ---- Defaults.

const SLib_tt_AuxEcho kEchoDefaults = {0, 0.1f, 0.1f, 0.5f, 0.5f, -1.0f};
// clang-format off
const SLib_tt_AuxReverb kReverbDefaults = {
    0,                              // level
    26, 7.5f, 1.0f,                 // environment, size, diffusion
    0, -100, 0,                     // room, room HF, room LF
    1.49f, 0.83f, 1.0f,             // decay time, HF ratio, LF ratio
    -2602, 0.007f, {0, 0, 0},       // reflections, delay, pan
    200, 0.011f, {0, 0, 0},         // reverb, delay, pan
    0.25f, 0.0f, 0.25f, 0.0f,       // echo time, depth, modulation time, depth
    -5.0f, 5000.0f, 250.0f, 0.0f,   // air absorption HF, HF and LF reference, room rolloff
    0};                             // flags
// clang-format on
const SLib_tt_AuxEqualizer kEqualizerDefaults = {0, 0, 200.0f, 0, 500.0f, 1.0f, 0, 3000.0f, 1.0f, 0, 6000.0f};
const SLib_tt_AuxAgcCompressor kAgcDefaults = {0, 1};
const SLib_tt_AuxAutoWah kAutoWahDefaults = {0, 0.06f, 0.06f, 6000, 2100};
const SLib_tt_AuxChorus kChorusDefaults = {0, 1, 90, 1.1f, 0.1f, 0.25f, 0.016f};
const SLib_tt_AuxDistortion kDistortionDefaults = {0, 0.2f, -2600, 8000.0f, 3600.0f, 3600.0f};
const SLib_tt_AuxFlanger kFlangerDefaults = {0, 1, 0, 0.27f, 1.0f, -0.5f, 0.002f};
const SLib_tt_AuxFreqShifter kFreqShifterDefaults = {0, 0.0f, 0, 0};
const SLib_tt_AuxVocalMorpher kVocalMorpherDefaults = {0, 0, 0, 10, 0, 0, 1.41f};
const SLib_tt_AuxPitchShifter kPitchShifterDefaults = {0, 12, 0};
const SLib_tt_AuxRingModulator kRingModulatorDefaults = {0, 440.0f, 800.0f, 0};

// Indexed by effect type in the same order as kKinds. The null entry belongs to the kind with the
// empty layout, and SetDefaults tests for it before copying.
const void* const kDefaults[SLib_kAuxTypes] = {
    &kEchoDefaults,         &kReverbDefaults,       &kEqualizerDefaults,     nullptr,           &kAgcDefaults,
    &kAutoWahDefaults,      &kChorusDefaults,       &kDistortionDefaults,    &kFlangerDefaults, &kFreqShifterDefaults,
    &kVocalMorpherDefaults, &kPitchShifterDefaults, &kRingModulatorDefaults,
};

// ---- Field arithmetic.

template <class T>
T tSaturate(f64 value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<f64>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // For i64 the maximum rounds up to 2^63 as a double, a value that does not fit the type. The
  // test must therefore be >= so that exactly 2^63 saturates instead of being cast.
  if (value >= static_cast<f64>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// memcpy lets one routine read any parameter struct as raw words without breaking the aliasing
// rules. The index is not checked, so callers stay below the layout length.
u32 u32_Word(const void* block, u32 index) {
  u32 word;
  std::memcpy(&word, static_cast<const u8*>(block) + 4 * index, 4);
  return word;
}
f32 f32_Word(const void* block, u32 index) {
  f32 value;
  std::memcpy(&value, static_cast<const u8*>(block) + 4 * index, 4);
  return value;
}
template <class T>
void PutWord(void* block, u32 index, T value) {
  // A wider type, such as a double literal, would overwrite the following field, so it is rejected
  // at compile time.
  static_assert(sizeof(T) == 4);
  std::memcpy(static_cast<u8*>(block) + 4 * index, &value, 4);
}

// The field as a float of the blend: integers by their value.
f32 f32_FieldValue(const void* block, u32 index, char kind) {
  const u32 word = u32_Word(block, index);
  if (kind == 'F') return f32_Word(block, index);
  if (kind == 'U') return static_cast<f32>(word);
  // The signed cast matters: a stored -100 has the bits 0xFFFFFF9C and would otherwise blend as
  // 4294967196. Integers beyond 2^24 may lose their low bits in the float.
  return static_cast<f32>(static_cast<i32>(word));
}

// Bytes the data being read holds after the cursor.
u64 u64_DataLeft(const char* cursor) {
  // While streaming, the remaining count comes from the stream and the cursor is not consulted.
  if (LOA_b_IsStreaming()) return LOA_u32_StreamBytesLeft();
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // A cursor outside the known bounds counts as no data left, so a size test made against the
  // result fails closed. A cursor exactly at the end is valid and also gives 0.
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u64>(bounds.pc_End - cursor);
}

void ReportAux(const char* fault, i32 type) {
  CFG_Report("[SND]ERR0010: Aux effect (type %d) in $k%x is refused: %s\n", type, LOA_gh_CurFile, fault);
}

}  // namespace

const SLib_tt_AuxKindInfo* SLib_pt_AuxKindInfo(i32 type) {
  // The no-effect type yields null like an out-of-range one, so callers need just one test before
  // using the layout.
  if (type < 0 || type >= SLib_kAuxTypes || type == SLib_kAuxNoEffect) return nullptr;
  return &kKinds[type];
}

// ---- Base.

SLib_aux::SLib_aux() = default;
SLib_aux::~SLib_aux() = default;

void SLib_aux::AddModulator(std::unique_ptr<SLib_tt_Modulator> modulator) {
  if (modulator) mapt_Modulators.push_back(std::move(modulator));
}

u32 SLib_aux::u32_GetParametersSize() const {
  const SLib_tt_AuxKindInfo* info = pt_Info();
  // For example, the echo layout IFFFFF has six letters, which gives 24 bytes. A kind without info
  // has size 0.
  return info != nullptr ? static_cast<u32>(4 * std::strlen(info->pz_Layout)) : 0;
}

u32 SLib_aux::b_ReadContent(const char* content, char** cursor, std::vector<u32>* kept) {
  const SLib_tt_AuxKindInfo* info = pt_Info();
  void* block = pt_GetParameters();
  const u32 words = u32_GetParametersSize() / 4;
  // Starting at 1 means that a '?' with no U before it keeps the field that follows.
  u32 lastFlag = 1;
  u32 present = 1;
  for (const char* c = content; *c != 0; ++c) {
    if (*c == '?') {
      present = lastFlag != 0;
      continue;
    }
    // Only the one letter after '?' is skipped, without moving the cursor; reading then resumes as
    // normal.
    if (!present) {
      present = 1;
      continue;
    }
    switch (*c) {
      case 'B': {
        const u8 byte = LOA_u8_Read(cursor, kAuxRead);
        // A byte is widened to a full word, so the kept list has one entry per B or plain letter
        // whatever its size in the data. L and P values are not added to it.
        if (kept != nullptr) kept->push_back(byte);
        break;
      }
      case 'L': SetLevel(static_cast<i32>(LOA_u32_Read(cursor, kAuxRead))); break;
      case 'P':
        // P starts at word 1, leaving the level to an L in the same string or to its earlier
        // value.
        if (info != nullptr && block != nullptr)
          for (u32 i = 1; i < words; ++i) PutWord(block, i, LOA_u32_Read(cursor, kAuxRead));
        break;
      default: {
        const u32 word = LOA_u32_Read(cursor, kAuxRead);
        if (*c == 'U') lastFlag = word;
        if (kept != nullptr) kept->push_back(word);
        break;
      }
    }
    if (LOA_b_ReadFailed()) return 0;
  }
  return !LOA_b_ReadFailed();
}

u32 SLib_aux::b_LoadKindChunk(u32 tag, char** cursor) {
  const SLib_tt_AuxKindInfo* info = pt_Info();
  if (info == nullptr) return 0;
  for (u32 i = 0; i < info->u32_OldTagCount; ++i) {
    if (info->pt_OldTags[i].u32_Tag != tag) continue;
    // The result is dropped because 1 here means that the tag was recognised. A short read is
    // still caught by the read-failure test that pu32_Load makes after each chunk.
    b_ReadContent(info->pt_OldTags[i].pz_Content, cursor, nullptr);
    return 1;
  }
  return 0;
}

u32 SLib_aux::b_LoadModulators(char** cursor) {
  const u32 count = LOA_u32_Read(cursor, kAuxRead);
  if (LOA_b_ReadFailed()) return 0;
  // The product is formed in 64 bits because a large count could wrap to a small number in 32.
  // Testing before reserve also stops a corrupt count from asking for a huge allocation.
  if (static_cast<u64>(count) * SLib_kModulatorMinBytes > u64_DataLeft(*cursor)) {
    CFG_Report("[SND]ERR0011: Aux effect (type %d) in $k%x has a modulator count (%u) larger than its data\n",
               mi32_Type, LOA_gh_CurFile, count);
    return 0;
  }
  std::vector<std::unique_ptr<SLib_tt_Modulator>> list;
  list.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    std::unique_ptr<SLib_tt_Modulator> modulator(new SLib_tt_Modulator);
    char* next = modulator->pu32_Load(*cursor);
    // Returning here frees the modulators read so far with the local list. The member list is
    // replaced only after the whole list has loaded, and the caller's cursor stays at the last
    // good modulator.
    if (next == nullptr) return 0;
    *cursor = next;
    list.push_back(std::move(modulator));
  }
  mapt_Modulators = std::move(list);
  return 1;
}

char* SLib_aux::pu32_Load(char* cursor) {
  const SLib_tt_AuxKindInfo* info = pt_Info();
  void* block = pt_GetParameters();
  // A kind without parameters consumes nothing, not even an end tag, and this is not an error.
  if (info == nullptr || block == nullptr) return cursor;
  const u32 words = u32_GetParametersSize() / 4;
  // Curve references queued by modulators of a refused list are taken back
  // with the list.
  const u32 pending = LOA_u32_PendingCount();
  // A second modulator list would free modulators whose curve references
  // are still queued: such a list is refused.
  u32 modulatorLists = 0;
  // Null tells the caller that the load was refused. Queued references and modulators are undone,
  // but parameters that earlier chunks wrote into the block remain.
  const auto refuse = [&](const char* fault) -> char* {
    ReportAux(fault, mi32_Type);
    LOA_DropPending(pending);
    mapt_Modulators.clear();
    return nullptr;
  };
  // Chunks apply in data order, so a later one overwrites what an earlier one set. Fields that no
  // chunk supplies keep their previous values.
  for (;;) {
    const u32 tag = LOA_u32_Read(&cursor, kAuxRead);
    // This is tested before the tag is compared, since the value of a failed read means nothing.
    if (LOA_b_ReadFailed()) return refuse("its chunk list is cut short before its end tag");
    if (tag == SLib_kAuxTagEnd) break;
    if (tag == SLib_kAuxTagCurrent) {
      for (u32 i = 0; i < words; ++i) PutWord(block, i, LOA_u32_Read(&cursor, kAuxRead));
    } else if (tag == SLib_kAuxTagVersioned) {
      // Here the level comes last and is optional. An echo chunk holds the flag, five words and,
      // if the flag is nonzero, the level: six or seven words after the tag. With a zero flag the
      // old level stays.
      const u32 hasLevel = LOA_u32_Read(&cursor, kAuxRead);
      for (u32 i = 1; i < words; ++i) PutWord(block, i, LOA_u32_Read(&cursor, kAuxRead));
      if (hasLevel != 0) PutWord(block, 0, LOA_u32_Read(&cursor, kAuxRead));
    } else if (tag == SLib_kAuxTagModulators) {
      if (++modulatorLists > 1) return refuse("it holds a second modulator list");
      if (!b_LoadModulators(&cursor)) return refuse("its modulator list is bad or cut short");
    } else if (tag == info->u32_SetLevelTag) {
      // The level tag differs by kind, so it is compared with the kind's own entry: 0xEA55 carries
      // just a level for the echo but an old parameter block for the equalizer.
      SetLevel(static_cast<i32>(LOA_u32_Read(&cursor, kAuxRead)));
    } else {
      b_LoadKindChunk(tag, &cursor);
    }
    if (LOA_b_ReadFailed()) return refuse("a chunk is cut short");
  }
  return cursor;
}

void SLib_aux::Clear() {
  // Zeroes the parameters, which differs from SetDefaults, and leaves the modulators in place.
  if (void* block = pt_GetParameters()) std::memset(block, 0, u32_GetParametersSize());
}

void SLib_aux::Copy(const SLib_aux& other) {
  // Blocks of different types differ in size and meaning, so a mismatch leaves this effect
  // unchanged.
  if (other.mi32_Type != mi32_Type || &other == this) return;
  std::vector<std::unique_ptr<SLib_tt_Modulator>> list;
  for (const auto& modulator : other.mapt_Modulators) list.emplace_back(modulator->pt_Duplicate());
  // Each effect owns its own duplicates. The old modulators are released only once the new list is
  // complete.
  mapt_Modulators = std::move(list);
  if (void* block = pt_GetParameters()) std::memcpy(block, other.pt_GetParameters(), u32_GetParametersSize());
}

void SLib_aux::Blend(f32 wA, const SLib_aux& a, f32 wB, const SLib_aux& b) {
  const SLib_tt_AuxKindInfo* info = pt_Info();
  void* block = pt_GetParameters();
  // All three effects must share a type because one layout interprets every block. Otherwise
  // nothing is written.
  if (info == nullptr || block == nullptr || a.mi32_Type != mi32_Type || b.mi32_Type != mi32_Type) return;
  const void* blockA = a.pt_GetParameters();
  const void* blockB = b.pt_GetParameters();
  // A and B may be this effect: every result is computed before it is stored.
  const u32 words = u32_GetParametersSize() / 4;
  std::vector<u32> out(words);
  for (u32 i = 0; i < words; ++i) {
    const char kind = info->pz_Layout[i];
    // The weights are used as given and need not add up to 1. Modulators take no part in the
    // blend.
    const f32 productA = wA * f32_FieldValue(blockA, i, kind);
    const f32 productB = wB * f32_FieldValue(blockB, i, kind);
    const f32 sum = productA + productB;
    if (kind == 'F') {
      std::memcpy(&out[i], &sum, 4);
    } else if (kind == 'U') {
      // Adding 0.5 and truncating rounds positive values to the nearest integer: a flag of 0 and
      // one of 1 at weights 0.5 give 0.5 + 0.5 = 1. Going through i64 keeps the upper half of the
      // u32 range, which an i32 conversion would lose.
      out[i] = static_cast<u32>(tSaturate<i64>(static_cast<f64>(sum + 0.5f)));
    } else {
      out[i] = static_cast<u32>(SLib_i32_RoundHalfUp(static_cast<f64>(sum)));
    }
  }
  std::memcpy(block, out.data(), 4 * words);
}

u32 SLib_aux::b_IsEqual(const SLib_aux& other) const {
  if (other.mi32_Type != mi32_Type) return 0;
  const SLib_tt_AuxKindInfo* info = pt_Info();
  const void* mine = pt_GetParameters();
  const void* theirs = other.pt_GetParameters();
  // Two effects of the same type without parameters count as equal. Modulators are not compared
  // here or below.
  if (info == nullptr || mine == nullptr || theirs == nullptr) return 1;
  const u32 words = u32_GetParametersSize() / 4;
  for (u32 i = 0; i < words; ++i) {
    if (info->pz_Layout[i] == 'F') {
      // The negated form makes a NaN on either side unequal. Neighbouring floats from 1.0 upwards
      // are more than 0.0000001 apart, so the tolerance only matters for smaller values; larger
      // ones must match exactly.
      if (!(std::fabs(f32_Word(mine, i) - f32_Word(theirs, i)) < 0.0000001f)) return 0;
    } else if (u32_Word(mine, i) != u32_Word(theirs, i)) {
      return 0;
    }
  }
  return 1;
}

i32 SLib_aux::i32_GetLevel() const {
  const void* block = pt_GetParameters();
  return block != nullptr ? static_cast<i32>(u32_Word(block, 0)) : 0;
}

void SLib_aux::SetLevel(i32 level) {
  if (void* block = pt_GetParameters()) PutWord(block, 0, level);
}

void SLib_aux::SetDefaults() {
  void* block = pt_GetParameters();
  // The type is checked here because kDefaults is indexed directly, without the range test in
  // SLib_pt_AuxKindInfo.
  if (block != nullptr && mi32_Type >= 0 && mi32_Type < SLib_kAuxTypes && kDefaults[mi32_Type] != nullptr)
    std::memcpy(block, kDefaults[mi32_Type], u32_GetParametersSize());
}

u32 SLib_aux::u32_GetMemorySize() const { return 312 + 28 * u32_GetModulatorCount(); }

SLib_aux* SLib_aux::pt_Duplicate() const {
  SLib_aux* copy = SLib_aux_pt_Create(mi32_Type);
  // The factory has already set defaults, and Copy then replaces the whole block and the modulator
  // list. The caller owns the result, which is null for an unknown type.
  if (copy != nullptr) copy->Copy(*this);
  return copy;
}

// ---- Reverb: the two older blocks, whose form depends on their version.

u32 SLib_aux_reverb::b_LoadKindChunk(u32 tag, char** cursor) {
  if (tag != 0xEA55 && tag != 0xEA56) return SLib_aux::b_LoadKindChunk(tag, cursor);
  std::vector<u32>& kept = tag == 0xEA55 ? mau32_LegacyA : mau32_LegacyB;
  // A repeated chunk with the same tag replaces the earlier words instead of adding to them.
  kept.clear();
  const u32 version = LOA_u32_Read(cursor, kAuxRead);
  // The version is kept as entry 0, since the forms of the remaining words cannot be told apart
  // without it.
  kept.push_back(version);
  const char* content;
  // For both tags, version 1 is the version 0 form plus one trailing word, and higher versions use
  // a different form. None of these strings has an L or P, so the values go to the kept list and
  // not into the parameter block.
  if (tag == 0xEA55)
    content = version > 1 ? "IFFFFFFFFFFFBBBBBBBF" : version == 1 ? "IBBBBBBBBBBBBFFFFFFFFI" : "IBBBBBBBBBBBBFFFFFFFF";
  else
    content = version < 2 ? (version == 1 ? "FFFFFFFFFFFI" : "FFFFFFFFFFF") : "IFFFFFFFFFFFIFIIFFF";
  b_ReadContent(content, cursor, &kept);
  return 1;
}

// ---- Factory.

SLib_aux* SLib_aux_pt_Create(i32 type) {
  SLib_aux* aux = nullptr;
  switch (type) {
    case SLib_kAuxEcho: aux = new SLib_aux_echo; break;
    case SLib_kAuxReverb: aux = new SLib_aux_reverb; break;
    case SLib_kAuxEqualizer: aux = new SLib_aux_equalizer; break;
    case SLib_kAuxNoEffect: aux = new SLib_aux_nofx; break;
    case SLib_kAuxAgcCompressor: aux = new SLib_aux_agccompressor; break;
    case SLib_kAuxAutoWah: aux = new SLib_aux_autowah; break;
    case SLib_kAuxChorus: aux = new SLib_aux_chorus; break;
    case SLib_kAuxDistortion: aux = new SLib_aux_distortion; break;
    case SLib_kAuxFlanger: aux = new SLib_aux_flanger; break;
    case SLib_kAuxFreqShifter: aux = new SLib_aux_freqshifter; break;
    case SLib_kAuxVocalMorpher: aux = new SLib_aux_vocalmorpher; break;
    case SLib_kAuxPitchShifter: aux = new SLib_aux_pitchshifter; break;
    case SLib_kAuxRingModulator: aux = new SLib_aux_ringmodulator; break;
    // An unknown type gives null before anything is allocated, so callers must test the result.
    default: return nullptr;
  }
  // Defaults are set before any loading, so they survive for fields whose chunks are absent or
  // merely stepped over.
  aux->SetDefaults();
  return aux;
}
