// libFuzzer target: a sound file entry (RIFF WAVE head and data), loaded with
// the sound file load callback as a memory file or a stream file (bit 0 of
// the input's first byte chooses), then decoded through its codec: PCM,
// DSP-ADPCM or multi-stream Ogg Vorbis, in whole and in pieces at several
// positions. With bit 1 set the entry is a sound file table instead, its
// reference table taken from the input's head.

#include <vector>

#include "base/loader/loa_loader.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/slib_files.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

namespace {

void* LoadAs(LOA_tt_Ref* ref, u32 kind) {
  LOA_tt_Ref copy = *ref;
  copy.u32_Param = kind;
  return SLib_p_Callback_LoadFile(&copy);
}
void* LoadMemory(LOA_tt_Ref* ref) { return LoadAs(ref, SLib_kFileMemory); }
void* LoadStream(LOA_tt_Ref* ref) { return LoadAs(ref, SLib_kFileStream); }

// Outputs larger than this are not decoded whole (a stream may claim any
// length).
constexpr u32 kWholeDecodeLimit = 8u << 20;

void Use(void* loaded) {
  auto* file = static_cast<SLib_file*>(loaded);
  SLib_wave_data* data = file->pt_GetData();
  if (data != nullptr && data->po_Codec() != nullptr) {
    std::vector<u8> out(4096 * 8);
    const u32 positions[] = {0, 28, 4000, 1, data->mu32_SampleCount / 2, data->mu32_SampleCount, 0};
    for (u32 position : positions)
      for (u32 interleave = 0; interleave < 2; ++interleave)
        file->u32_ReadFrames(out.data(), position * 2, 4096 / (data->mu16_Channels ? data->mu16_Channels : 1),
                             interleave, 0);
    if (data->u32_GetDecodedSize() <= kWholeDecodeLimit) file->b_LoadData();
  }
  SLib_gpo_Main->ReleaseFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 2) != 0)
    entryfuzz::LoadEntryIn(entryfuzz::Folder(), entryfuzz::kEntryKey, data + 1, size - 1, &SLib_FileTable_p_Load,
                           [](void* table) { SLib_gpo_Main->DestroyFileTable(static_cast<SLib_tt_FileTable*>(table)); },
                           entryfuzz::Refs::kFromInput);
  else
    entryfuzz::LoadEntryIn(entryfuzz::Folder(), entryfuzz::kEntryKey, data + 1, size - 1,
                           (data[0] & 1) ? &LoadStream : &LoadMemory, &Use);
  LOA_Destroy();
  LOA_b_Init();
  return 0;
}
