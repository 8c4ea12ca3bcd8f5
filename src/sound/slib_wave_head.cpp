// The RIFF WAVE head reader of memory and stream files.

#include <algorithm>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "sound/slib_wave.h"

namespace {

constexpr u32 FourCC(const char (&id)[5]) {
  return static_cast<u32>(static_cast<u8>(id[0])) | static_cast<u32>(static_cast<u8>(id[1])) << 8 |
         static_cast<u32>(static_cast<u8>(id[2])) << 16 | static_cast<u32>(static_cast<u8>(id[3])) << 24;
}

constexpr u32 kRiff = FourCC("RIFF");
constexpr u32 kWave = FourCC("WAVE");
constexpr u32 kFmt = FourCC("fmt ");
constexpr u32 kFact = FourCC("fact");
constexpr u32 kCue = FourCC("cue ");
constexpr u32 kList = FourCC("LIST");
constexpr u32 kAdtl = FourCC("adtl");
constexpr u32 kLabl = FourCC("labl");
constexpr u32 kLtxt = FourCC("ltxt");
constexpr u32 kData = FourCC("data");

constexpr u8 kStored = LOA_kModeAlways;
constexpr u8 kSkipped = LOA_kModeNotIn23;

// The tags an extensible sub-format maps to, in the order of comparison.
constexpr u16 kExtensibleTags[] = {SLib_kTagPcm, SLib_kTagOggVorbis, SLib_kTagAdpcm, SLib_kTagNoCodec166,
                                   SLib_kTagNoCodec5051};
// The standard wave sub-format GUID after its first field.
constexpr u16 kGuidWord2 = 0x0000;
constexpr u16 kGuidWord3 = 0x0010;
constexpr u8 kGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

u32 b_TagAccepted(u16 tag) {
  return tag == SLib_kTagPcm || tag == SLib_kTagOggVorbis || tag == SLib_kTagAdpcm || tag == SLib_kTagNoCodec166 ||
         tag == SLib_kTagNoCodec5051;
}

void Skip(char** cursor, u64 n) {
  while (n > 0) {
    const u32 step = n > 0x40000000u ? 0x40000000u : static_cast<u32>(n);
    LOA_SkipBytes(step, cursor, kSkipped);
    n -= step;
    if (LOA_b_ReadFailed()) return;
  }
}

SLib_marker* pt_FindMarker(std::vector<SLib_marker>& markers, u32 id) {
  for (SLib_marker& marker : markers)
    if (marker.u32_Id == id) return &marker;
  return nullptr;
}

}  // namespace

void SLib_ParseLabel(const char* text, SLib_marker* marker) {
  std::memset(marker->ac_Prefix, 0, sizeof marker->ac_Prefix);
  marker->u32_Number = 0;
  u32 i = 0;
  for (; i < 4; ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z')
      marker->ac_Prefix[i] = static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z')
      marker->ac_Prefix[i] = c;
    else
      break;
  }
  for (u32 d = 0; d < 4; ++d) {
    const char c = text[i + d];
    if (c < '0' || c > '9') break;
    marker->u32_Number = marker->u32_Number * 10 + static_cast<u32>(c - '0');
  }
}

u32 SLib_wave_data::b_ParseHead(char** cursor, const char** fault) {
  *fault = "";
  if (LOA_u32_Read(cursor, kStored) != kRiff) {
    *fault = LOA_b_ReadFailed() ? "the head is cut short" : "no RIFF tag";
    return 0;
  }
  LOA_u32_Read(cursor, kStored);
  if (LOA_u32_Read(cursor, kStored) != kWave) {
    *fault = "no WAVE tag";
    return 0;
  }
  // Positions are counted in 64 bits, so a chunk size near 2^32 cannot wrap
  // back into the window.
  u64 position = 12;

  // The format chunk, after any other chunks.
  for (;;) {
    if (position > SLib_kHeaderWindow) {
      *fault = "no format chunk within the head window";
      return 0;
    }
    const u32 id = LOA_u32_Read(cursor, kStored);
    if (LOA_b_ReadFailed()) {
      *fault = "no format chunk before the head ends";
      return 0;
    }
    if (id == kFmt) break;
    const u32 size = LOA_u32_Read(cursor, kStored);
    const u64 skipped = static_cast<u64>(size) + (size & 1u);
    position += 8 + skipped;
    if (position > SLib_kHeaderWindow) continue;
    Skip(cursor, skipped);
  }
  const u32 formatSize = LOA_u32_Read(cursor, kStored);
  position += 8;
  if (formatSize < 14) {
    *fault = "the format chunk is shorter than 14 bytes";
    return 0;
  }
  mu16_FormatTag = LOA_u16_Read(cursor, kStored);
  mu16_Channels = LOA_u16_Read(cursor, kStored);
  mu32_SamplesPerSecond = LOA_u32_Read(cursor, kStored);
  Skip(cursor, 6);
  u32 consumed = 14;
  if (mu16_Channels > 1) mu32_Flags |= SLib_kWaveMultiChannel;
  if (mu16_FormatTag == SLib_kTagExtensible) {
    if (formatSize < 40) {
      *fault = "the extensible format chunk is shorter than 40 bytes";
      return 0;
    }
    Skip(cursor, 6);
    mu32_ChannelMask = LOA_u32_Read(cursor, kStored);
    const u32 first = LOA_u32_Read(cursor, kStored);
    const u16 second = LOA_u16_Read(cursor, kStored);
    const u16 third = LOA_u16_Read(cursor, kStored);
    u8 tail[8];
    for (u8& b : tail) b = LOA_u8_Read(cursor, kStored);
    consumed = 40;
    u16 mapped = 0;
    for (u16 tag : kExtensibleTags) {
      if (first == tag && second == kGuidWord2 && third == kGuidWord3 && std::memcmp(tail, kGuidTail, 8) == 0) {
        mapped = tag;
        break;
      }
    }
    if (mapped == 0) {
      *fault = "the extensible sub-format is not known";
      return 0;
    }
    mu16_FormatTag = mapped;
  } else if (!b_TagAccepted(mu16_FormatTag)) {
    *fault = "the format tag is not known";
    return 0;
  }
  Skip(cursor, formatSize - consumed);
  position += formatSize;
  if (LOA_b_ReadFailed()) {
    *fault = "the format chunk is cut short";
    return 0;
  }

  // The chunks up to the data chunk.
  u32 sawCues = 0;
  for (;;) {
    if (position & 1u) {
      Skip(cursor, 1);
      ++position;
    }
    if (position > SLib_kHeaderWindow) {
      *fault = "the data chunk lies beyond the head window";
      return 0;
    }
    const u32 id = LOA_u32_Read(cursor, kStored);
    const u32 size = LOA_u32_Read(cursor, kStored);
    if (LOA_b_ReadFailed()) {
      *fault = "no data chunk before the head ends";
      return 0;
    }
    position += 8;
    u64 rest = size;
    switch (id) {
      case kData:
        mu32_DataSize = size;
        mu32_DataOffset = static_cast<u32>(position);
        return 1;
      case kFact:
        if (size >= 8) {
          mu32_SampleCount = LOA_u32_Read(cursor, kStored);
          Skip(cursor, 4);
          rest -= 8;
        }
        break;
      case kCue: {
        if (size < 4) {
          *fault = "the cue chunk is shorter than its count";
          return 0;
        }
        const u32 count = LOA_u32_Read(cursor, kStored);
        // The count is bounded by the chunk; a second cue chunk replaces the
        // markers of the first.
        if (count > (size - 4) / 24 || position + 4 + static_cast<u64>(count) * 24 > SLib_kHeaderWindow) {
          *fault = "the cue count exceeds its chunk";
          return 0;
        }
        mat_Markers.assign(count, SLib_marker{});
        for (SLib_marker& marker : mat_Markers) {
          marker.u32_Id = LOA_u32_Read(cursor, kStored);
          marker.u32_Position = LOA_u32_Read(cursor, kStored);
          Skip(cursor, 16);
        }
        rest -= 4 + static_cast<u64>(count) * 24;
        sawCues = 1;
        break;
      }
      case kList: {
        if (size < 4) {
          *fault = "the list chunk is shorter than its type";
          return 0;
        }
        const u32 type = LOA_u32_Read(cursor, kStored);
        rest -= 4;
        if (type == kAdtl || size == 4) {
          // Entered: the chunks inside are walked like top-level chunks.
          position += 4;
          continue;
        }
        break;
      }
      case kLabl:
      case kLtxt: {
        if (size < (id == kLabl ? 4u : 8u)) {
          *fault = "a label chunk is shorter than its fields";
          return 0;
        }
        const u32 cueId = LOA_u32_Read(cursor, kStored);
        SLib_marker* marker = sawCues ? pt_FindMarker(mat_Markers, cueId) : nullptr;
        if (marker == nullptr) {
          *fault = sawCues ? "a label names no cue point" : "a label comes before the cue points";
          return 0;
        }
        rest -= 4;
        if (id == kLtxt) {
          marker->u32_Length = LOA_u32_Read(cursor, kStored);
          rest -= 4;
          break;
        }
        // The text up to its terminator, inside the chunk; a longer one than
        // the buffer keeps its first 1023 characters.
        char text[SLib_kLabelBuffer] = {};
        u32 length = 0;
        while (rest > 0) {
          const char c = static_cast<char>(LOA_u8_Read(cursor, kStored));
          --rest;
          if (c == 0 || LOA_b_ReadFailed()) break;
          if (length < SLib_kLabelBuffer - 1) text[length++] = c;
        }
        SLib_ParseLabel(text, marker);
        break;
      }
      default:
        break;
    }
    position += size;
    if (LOA_b_ReadFailed()) {
      *fault = "a chunk is cut short";
      return 0;
    }
    if (position > SLib_kHeaderWindow) continue;
    Skip(cursor, rest);
  }
}

u32 SLib_wave_data::b_ReadHeader(BIG* bigfile, u32 key, u32 fileType) {
  const char* fault = "";
  auto refuse = [&](const char* why) {
    CFG_Report("[SND]ERR0001: Sound file with key $k%x is refused: %s\n", key, why);
    return 0u;
  };
  LOA_tt_Ref ref{};
  ref.p_Big = bigfile;
  ref.h_Key = key;
  u32 size = 0;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  void* window = bigfile != nullptr ? LOA_p_LoadRef(bigfile, &ref, &size, 0, 0, SLib_kHeaderWindow) : nullptr;
  u32 parsed = 0;
  if (window != nullptr && size != 0) {
    char* cursor = static_cast<char*>(window);
    parsed = b_ParseHead(&cursor, &fault);
  } else {
    fault = "the entry holds no data";
  }
  LOA_RestoreReadBounds(bounds);
  LOA_ClearReadFailed();
  if (failedBefore) LOA_SetReadFailed();
  if (!parsed) return refuse(fault);

  SetSource(bigfile, key);
  const u64 end = static_cast<u64>(mu32_DataOffset) + mu32_DataSize;
  mu32_End = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(end);
  if (LOA_b_IsStreaming() && fileType == SLib_kFileTypeMemory) {
    mu32_AccessState = SLib_kAccessDeferred;
  } else if (!b_OpenAccess(fileType)) {
    return refuse("the streamed access cannot be opened");
  } else if (end > mu32_End) {
    // A data chunk that claims more than the entry holds is cut to it: no
    // decode reads, or sizes its output, past the entry.
    if (mu32_DataOffset > mu32_End) return refuse("the data chunk starts past the entry's end");
    mu32_DataSize = mu32_End - mu32_DataOffset;
  }
  mpo_Codec.reset(SLib_codec_po_Create(mu16_FormatTag, this));
  if (!mpo_Codec) return refuse("no codec decodes its format tag");
  if (mpo_Codec->pv_PrepareHeader(window) == nullptr) {
    mpo_Codec.reset();
    return refuse("its codec refuses the data");
  }
  mpo_Codec->UpdateSampleCount();
  if (!mat_Markers.empty()) {
    mau16_MarkerOrder.resize(mat_Markers.size());
    for (u32 i = 0; i < mau16_MarkerOrder.size(); ++i) mau16_MarkerOrder[i] = static_cast<u16>(i);
    std::stable_sort(mau16_MarkerOrder.begin(), mau16_MarkerOrder.end(), [&](u16 a, u16 b) {
      return mat_Markers[a].u32_Position < mat_Markers[b].u32_Position;
    });
  }
  return 1;
}
