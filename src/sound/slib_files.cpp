// Sound files: the base slots, the sample files of this platform, the
// registry, the file load callback and the file tables.

#include "sound/slib_files.h"

#include <algorithm>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_file_set.h"
#include "sound/slib_parts.h"
#include "sound/slib_instance.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

// ---- References.

void SLib_FileAddRef(SLib_file* file) {
  if (file == nullptr) return;
  // A non-zero loader count means the loader manages this address, so the reference goes there.
  // Other files count in mu32_RefCount. SLib_b_FileDropRef makes the same choice, so a reference
  // is dropped from the count that took it.
  if (LOA_u32_GetRefCount(file) != 0)
    LOA_AddRefToAddress(file, 1);
  else
    ++file->mu32_RefCount;
}

// Returns non-zero when the file should now be destroyed, which is how ReleaseFile knows to go on.
// Null gives 0, and a file whose own count is already 0 also gives 0, so the count cannot wrap
// below zero.
u32 SLib_b_FileDropRef(SLib_file* file) {
  if (file == nullptr) return 0;
  if (LOA_u32_GetRefCount(file) != 0) return LOA_b_DeleteAddress(file);
  if (file->mu32_RefCount == 0) return 0;
  return --file->mu32_RefCount == 0;
}

// ---- Base.

SLib_file::SLib_file() = default;

SLib_file::~SLib_file() {
  mpt_Data.reset();
  mu32_Flags &= ~SLib_kFileDataLoadStarted;
}

// The kind must be set before the call, since it decides what is read. A hole succeeds without any
// wave data, so pt_GetData gives null for it. Any kind other than hole, memory or stream is
// refused.
u32 SLib_file::b_Load(LOA_tt_Ref* ref) {
  mu32_Key = ref->h_Key;
  if (mu16_Kind == SLib_kFileHole) return 1;
  if (mu16_Kind != SLib_kFileMemory && mu16_Kind != SLib_kFileStream) return 0;
  auto data = std::make_unique<SLib_wave_data>();
  if (!data->b_ReadHeader(ref->p_Big, ref->h_Key, mu16_Kind)) return 0;
  if (data->po_Codec() != nullptr)
    data->po_Codec()->SetFlags(mu16_Kind == SLib_kFileStream ? SLib_kCodecLocking : SLib_kCodecWholeFile, 0);
  mu32_Frequency = data->mu32_SamplesPerSecond;
  mu32_Channels = data->mu16_Channels;
  mpt_Data = std::move(data);
  return 1;
}

void SLib_file::Unload() {
  mpt_Data.reset();
  // Clearing the flag lets b_LoadData run again after the file is loaded anew.
  mu32_Flags &= ~SLib_kFileDataLoadStarted;
}

SLib_wave_data* SLib_file::pt_GetData() {
  return (mu16_Kind == SLib_kFileMemory || mu16_Kind == SLib_kFileStream) ? mpt_Data.get() : nullptr;
}

u32 SLib_file::u32_GetMemorySize(u32) {
  u32 size = 16;
  if (SLib_wave_data* data = pt_GetData()) size += data->u32_GetMemorySize();
  return size;
}

// Only streams have work here: the prefetcher loads their first data. The flag is set before the
// prefetcher is looked for, so a later call returns 0 even when there was none.
u32 SLib_file::b_LoadData() {
  if ((mu32_Flags & SLib_kFileDataLoadStarted) || pt_GetData() == nullptr || mu16_Kind != SLib_kFileStream) return 0;
  mu32_Flags |= SLib_kFileDataLoadStarted;
  SLib* library = SLib_gpo_Main;
  return library != nullptr && library->mpo_Prefetcher != nullptr ? library->mpo_Prefetcher->LoadWithData(this) : 0;
}

// In a streamed load a u32 byte count stands before each file's data. Whatever b_LoadData leaves
// unread is skipped, so the next file's count is found in its place: with 4096 bytes announced and
// 1000 read, 3096 are skipped. Outside streaming no count is read.
u32 SLib_file::LoadDataTimed() {
  if (!LOA_b_IsStreaming()) return b_LoadData();
  const u32 bytes = LOA_u32_Read(nullptr, LOA_kModeAlways);
  const u32 before = LOA_u32_GetStreamBytesRead();
  const u32 result = b_LoadData();
  const u32 used = LOA_u32_GetStreamBytesRead() - before;
  if (used < bytes) LOA_StreamSkip(bytes - used);
  return result;
}

// For memory files start and count are bytes per channel, not samples, so dest must hold count *
// channels bytes. Planar output puts channel c at count * c; interleaved output alternates 16-bit
// samples. The decoded data may itself be in either layout, which gives the four copy cases below.
u32 SLib_file::u32_ReadFrames(void* dest, u32 start, u32 count, u32 interleaved, u32 wait) {
  SLib_wave_data* data = pt_GetData();
  if (data == nullptr || dest == nullptr) return 0;
  if (mu16_Kind == SLib_kFileStream) return data->u32_ReadFrames(dest, start, count, interleaved, wait);
  const u32 channels = data->mu16_Channels;
  u32 size = 0;
  const u8* decoded = data->pu8_GetDecoded(&size);
  if (channels == 0) return 0;
  u8* out = static_cast<u8*>(dest);
  const u64 total = static_cast<u64>(count) * channels;
  // The whole output is cleared first, so each copy below only has to write what exists, and
  // missing decoded data gives silence.
  std::memset(out, 0, static_cast<size_t>(total));
  if (decoded == nullptr) return count;
  // Everything read stays inside the decoded samples; what lies beyond them
  // reads as silence.
  const u32 plane = (size / channels) & ~1u;
  // The bytes each channel can really supply, kept even for 16-bit samples. With a plane of 4000,
  // start 3000 and count 2048 this is 1000, and the other 1048 bytes stay silent. A start at or
  // past the plane's end gives 0.
  const u32 inPlane = start < plane ? std::min(count, plane - start) & ~1u : 0;
  if (data->mu32_Flags & SLib_kWaveInterleaved) {
    const u64 at = static_cast<u64>(start) * channels;
    if (interleaved) {
      if (at < size) std::memcpy(out, decoded + at, static_cast<size_t>(std::min<u64>(total, size - at)));
    } else if (inPlane != 0) {
      for (u32 c = 0; c < channels; ++c)
        data->po_Codec()->Deinterleave(reinterpret_cast<i16*>(out + static_cast<size_t>(count) * c), decoded + at,
                                       inPlane, c);
    }
  } else if (interleaved) {
    if (inPlane != 0) {
      // Gathers one sample per channel from planes laid end to end. In stereo, sample 3 of channel
      // 1 goes to byte (3 * 2 + 1) * 2 = 14 and comes from byte start + 6 of the second plane.
      for (u32 i = 0; i < inPlane / 2; ++i)
        for (u32 c = 0; c < channels; ++c)
          std::memcpy(out + (static_cast<size_t>(i) * channels + c) * 2, decoded + static_cast<size_t>(c) * plane + start + i * 2, 2);
    }
  } else {
    for (u32 c = 0; c < channels && inPlane != 0; ++c)
      std::memcpy(out + static_cast<size_t>(count) * c, decoded + static_cast<size_t>(c) * plane + start, inPlane);
  }
  // The full count is returned even where silence was filled in, so a caller cannot tell the end
  // of the sound from the result.
  return count;
}

// ---- Sample files of this platform.

SLib_file_S::~SLib_file_S() { ReleaseBuffers(); }

void SLib_file_S::ReleaseBuffers() {
  for (audio::Buffer* buffer : mapo_Buffers)
    if (buffer != nullptr) buffer->Release();
  mapo_Buffers.clear();
  mu32_BufferBytes = 0;
}

u32 SLib_file_S::b_Load(LOA_tt_Ref* ref) {
  if (!SLib_file::b_Load(ref)) return 0;
  // Only streams get the semaphore, and only once the base load has created the wave data that
  // holds it.
  if (mu16_Kind == SLib_kFileStream && mpt_Data) mpt_Data->CreateReadSemaphore();
  return 1;
}

u32 SLib_file_S::u32_GetMemorySize(u32 flag) {
  u32 size = 24;
  if ((mu16_Kind == SLib_kFileMemory || mu16_Kind == SLib_kFileStream) && mpt_Data)
    size += mpt_Data->u32_GetMemorySize();
  (void)flag;
  return size;
}

// Decodes a memory file and copies it into one mono device buffer per channel. Streams go to the
// base method. The started flag is set first, so a failed attempt is not repeated until Unload
// clears it.
u32 SLib_file_S::b_LoadData() {
  if (mu16_Kind != SLib_kFileMemory) return SLib_file::b_LoadData();
  if ((mu32_Flags & SLib_kFileDataLoadStarted) || !mpt_Data) return 0;
  mu32_Flags |= SLib_kFileDataLoadStarted;
  u32 size = 0;
  const u8* decoded = mpt_Data->pu8_GetDecoded(&size);
  const u32 channels = mpt_Data->mu16_Channels;
  if (decoded == nullptr || size == 0 || channels == 0) {
    mpt_Data->FreeDecoded();
    return 0;
  }
  // Rounded down to whole 16-bit samples: 2050 bytes in two channels give 1025, so 1024 are used.
  const u32 perChannel = (size / channels) & ~1u;
  // Without a library of this type there is no device; that counts as a failure below, and the
  // decoded samples are still freed.
  SLib_S* library = dynamic_cast<SLib_S*>(SLib_gpo_Main);
  audio::Device* device = library != nullptr ? library->po_Device() : nullptr;
  // One channel of 16 bits: 2 bytes per sample frame, so 48000 samples per second make 96000 bytes
  // per second.
  const audio::WaveFormat format{audio::kFormatPcm, 1, mpt_Data->mu32_SamplesPerSecond,
                                 mpt_Data->mu32_SamplesPerSecond * 2, 2, 16, 0};
  audio::BufferDesc desc;
  desc.flags = (library != nullptr ? library->u32_VoiceCreateFlags() : 0) |
               ((library != nullptr && (library->mu32_ProjectOptions & 0x2)) ? audio::kBufLocDefer : 0);
  desc.bufferBytes = perChannel;
  desc.format = &format;
  const u32 interleavedData = (mpt_Data->mu32_Flags & SLib_kWaveInterleaved) != 0;
  u32 failed = device == nullptr || perChannel == 0;
  for (u32 c = 0; c < channels && !failed; ++c) {
    audio::Buffer* buffer = nullptr;
    if (audio::Failed(device->CreateSoundBuffer(&desc, &buffer, nullptr))) {
      failed = 1;
      break;
    }
    // Stored before it is locked, so that ReleaseBuffers also finds this buffer when the lock or
    // unlock fails.
    mapo_Buffers.push_back(buffer);
    void* part1 = nullptr;
    void* part2 = nullptr;
    u32 bytes1 = 0;
    u32 bytes2 = 0;
    if (audio::Failed(buffer->Lock(0, perChannel, &part1, &bytes1, &part2, &bytes2, 0))) {
      failed = 1;
      break;
    }
    // The lock begins at 0 and asks for the whole buffer, so only the first part is filled, never
    // beyond perChannel and in whole samples.
    const u32 fill = std::min(bytes1, perChannel) & ~1u;
    if (interleavedData)
      mpt_Data->po_Codec()->Deinterleave(static_cast<i16*>(part1), decoded, fill, c);
    else
      std::memcpy(part1, decoded + static_cast<size_t>(c) * perChannel, fill);
    if (audio::Failed(buffer->Unlock(part1, bytes1, part2, bytes2))) {
      failed = 1;
      break;
    }
    mu32_BufferBytes += perChannel;
  }
  // All or nothing: one failing channel releases the buffers already made, so the file ends with a
  // buffer for each channel or with none.
  if (failed) ReleaseBuffers();
  mpt_Data->FreeDecoded();
  return 1;
}

// ---- Registry and load callback.

void SLib::AddFile(SLib_file* file) {
  // The registry stays sorted by key, which the binary searches rely on, so a file's key must not
  // change while it is listed. A file with a key already present goes in front of the others, and
  // po_FindFile then returns the newest.
  auto at = std::lower_bound(mapo_Files.begin(), mapo_Files.end(), file->mu32_Key,
                             [](const SLib_file* f, u32 key) { return f->mu32_Key < key; });
  mapo_Files.insert(at, file);
}

void SLib::RemoveFile(SLib_file* file) {
  auto at = std::lower_bound(mapo_Files.begin(), mapo_Files.end(), file->mu32_Key,
                             [](const SLib_file* f, u32 key) { return f->mu32_Key < key; });
  // Several files may share a key, so the run of equal keys is walked until the very same file is
  // found. A file that is not listed changes nothing.
  for (; at != mapo_Files.end() && (*at)->mu32_Key == file->mu32_Key; ++at) {
    if (*at != file) continue;
    mapo_Files.erase(at);
    return;
  }
}

namespace {

// Whether the instance plays the file: its own file, or a region of it.
u32 b_InstancePlays(const SLib_instance* instance, const SLib_file* file) {
  if (instance->mpo_File == file) return 1;
  for (const std::vector<SLib_tt_Region>& list : instance->maat_Regions)
    for (const SLib_tt_Region& region : list)
      if (region.po_File == file) return 1;
  return 0;
}

template <class T, u32 N>
void ReleasePlaying(SLib::InstanceList<T, N>* list, SLib_file* file) {
  for (u32 i = 0; i < list->mu32_Count; ++i) {
    SLib_instance* instance = list->mapo_Entries[i];
    if (!b_InstancePlays(instance, file)) continue;
    // A child leaves its parent first.
    if ((instance->mu32_Flags & SLib_kInstAttachedChild) && instance->mpo_Parent != nullptr)
      instance->mpo_Parent->DetachChild(instance);
    // Stopped before it is released: a voice leaves the timer thread's
    // service list (waiting until the timer is done with it), so nothing
    // reads the file once it is gone.
    instance->Stop();
    instance->Release();
    // The entry stays in the list, so its pointer is cleared to keep it from naming a file about
    // to be destroyed.
    instance->mpo_File = nullptr;
  }
}

}  // namespace

// Nothing more happens until the last reference goes; null is accepted. The file then leaves the
// registry first, so no search can hand it out, next the instances playing it and the prefetcher
// let go of it, and only then is it destroyed.
void SLib::ReleaseFile(SLib_file* file) {
  if (!SLib_b_FileDropRef(file)) return;
  RemoveFile(file);
  ReleaseInstancesOf(file);
  if (file->mu16_Kind == SLib_kFileStream && mpo_Prefetcher != nullptr) mpo_Prefetcher->Drop(file);
  file->Destroy();
}

void SLib::ReleaseInstancesOf(SLib_file* file) {
  ReleasePlaying(&mo_Sounds, file);
  ReleasePlaying(&mo_Microphones, file);
  ReleasePlaying(&mo_SceneMixes, file);
}

SLib_file* SLib::po_FindFile(u32 key) const {
  auto at = std::lower_bound(mapo_Files.begin(), mapo_Files.end(), key,
                             [](const SLib_file* f, u32 k) { return f->mu32_Key < k; });
  return at != mapo_Files.end() && (*at)->mu32_Key == key ? *at : nullptr;
}

void SLib::LoadAllFileData(u32) {
  // By index: a data load may add files to the registry.
  for (size_t i = 0; i < mapo_Files.size() && mu32_AbortLoading == 0; ++i) mapo_Files[i]->LoadDataTimed();
}

// The stream holds a count, then for each file its key, a byte count and the data. A key that is
// not registered reads nothing, so all its bytes are skipped and the next key is still found.
void SLib::LoadFileDataFromStream(u32) {
  const u32 count = LOA_u32_Read(nullptr, LOA_kModeAlways);
  for (u32 i = 0; i < count && mu32_AbortLoading == 0 && !LOA_b_ReadFailed(); ++i) {
    const u32 key = LOA_u32_Read(nullptr, LOA_kModeAlways);
    const u32 bytes = LOA_u32_Read(nullptr, LOA_kModeAlways);
    // Stops before a byte count from a failed read can be used for a skip.
    if (LOA_b_ReadFailed()) break;
    const u32 before = LOA_u32_GetStreamBytesRead();
    if (SLib_file* file = po_FindFile(key)) file->b_LoadData();
    const u32 used = LOA_u32_GetStreamBytesRead() - before;
    if (used < bytes) LOA_StreamSkip(bytes - used);
  }
}

void SLib::MarkAllFilesLoaded() {
  // Marking a set may release members (and so registry entries): the walk
  // goes on after the file just marked, wherever it now is.
  for (size_t i = 0; i < mapo_Files.size();) {
    SLib_file* file = mapo_Files[i];
    // Files already marked are passed over, for instance a parent set that was marked early by one
    // of its children.
    if (file->mu32_Flags & SLib_kFileLoaded) {
      ++i;
      continue;
    }
    file->MarkLoaded();
    // The index is found anew because entries may have gone. If the file stood at 5 and two before
    // it were released, it is now at 3 and the walk goes on at 4.
    auto at = std::find(mapo_Files.begin(), mapo_Files.end(), file);
    i = at != mapo_Files.end() ? static_cast<size_t>(at - mapo_Files.begin()) + 1 : i;
  }
}

// Creates the object for the reference's kind, loads it and registers it. The result is the file,
// or null when the kind or the data is refused.
void* SLib_p_Callback_LoadFile(LOA_tt_Ref* ref) {
  const u32 kind = ref->u32_Param;
  SLib_file* kindFile = nullptr;
  if (kind == SLib_kFileVariables) kindFile = new SLib_sound_variable_file;
  if (kind == SLib_kFileSceneMix) kindFile = new SLib_smx;
  if (kind == SLib_kFileMicrophone) kindFile = new SLib_mic;
  if (kind == SLib_kFileSampleParams) kindFile = new SLib_smp;
  if (kind == SLib_kFileSet) kindFile = new SLib_set;
  if (kindFile != nullptr) {
    // A refused record leaves nothing: the file goes, the reference is null.
    if (!kindFile->b_Load(ref)) {
      delete kindFile;
      return nullptr;
    }
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->AddFile(kindFile);
    return kindFile;
  }
  if (kind != SLib_kFileMemory && kind != SLib_kFileStream) {
    CFG_Report("[SND]ERR0002: Sound file with key $k%x has a kind (%u) not loaded here\n", ref->h_Key, kind);
    return nullptr;
  }
  SLib_file_S* file = new SLib_file_S;
  // Set before the load, because b_Load chooses by the kind and the new object has not been told
  // it yet.
  file->mu16_Kind = static_cast<u16>(kind);
  if (!file->b_Load(ref)) {
    delete file;
    return nullptr;
  }
  // Registered only after a successful load: b_Load sets the key that AddFile sorts by, and a
  // refused file never enters the registry.
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->AddFile(file);
  return file;
}

// ---- File tables.

void* SLib_FileTable_p_Load(LOA_tt_Ref* ref) {
  u32 count = 0;
  // The references stay in the thread's read buffer until the data is read
  // below; queuing them reads nothing.
  const BIG_tt_Ref_* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 0, 0xFFFFFFFFu));
  if (refs == nullptr || count == 0) return nullptr;
  std::unique_ptr<SLib_tt_FileTable> table(new SLib_tt_FileTable);
  u32 kept = 0;
  for (u32 i = 0; i < count; ++i)
    if (!(refs[i].u32_Flags & SLib_kTableRefSkipped)) ++kept;
  table->u32_Count = kept;
  // The entries start as null. The queued references keep the addresses of these entries, so the
  // array must stay where it is until they are resolved.
  table->ppo_Files.reset(new SLib_file*[kept]());
  // Kept references fill the entries in order: a flagged one leaves none.
  const u32 pending = LOA_u32_PendingCount();
  u32 entry = 0;
  for (u32 i = 0; i < count; ++i) {
    if (refs[i].u32_Flags & SLib_kTableRefSkipped) continue;
    LOA_MakeFileRef(refs[i].h_Key, &table->ppo_Files[entry], &SLib_p_Callback_LoadFile, refs[i].u32_Kind, 0);
    ++entry;
  }
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor != nullptr) {
    LOA_u32_Read(&cursor, LOA_kModeAlways);
    // The data holds one u32 and 128 bytes per kept entry, all read past. Ten references with
    // three flagged leave seven, so 896 bytes are skipped.
    LOA_SkipBytes(128 * kept, &cursor, LOA_kModeAlways);
  }
  // The loader refuses a table whose data is cut short and could not free
  // it: it is refused here, with the file references it queued.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[SND]ERR0003: Sound file table with key $k%x is refused: its data is cut short\n", ref->h_Key);
    // The references queued since pending was taken must go before the return frees the table, or
    // the loader would later write files into freed entries.
    LOA_DropPending(pending);
    return nullptr;
  }
  return table.release();
}

// Lays the other table's files over this one until SLib_FileTable_Restore. Refused with 0 when the
// other table has more entries; when it has fewer, the remaining entries keep their own files.
u32 SLib_FileTable_b_Override(SLib_tt_FileTable* table, const SLib_tt_FileTable* other, u32 mode) {
  if (table == nullptr || other == nullptr || other->u32_Count > table->u32_Count) return 0;
  // Only one set of saved files is held, so an earlier override is undone first and overrides do
  // not stack.
  if (table->ppo_Saved) SLib_FileTable_Restore(table);
  const u32 count = table->u32_Count;
  std::unique_ptr<SLib_file*[]> copy(new SLib_file*[count]);
  std::copy(table->ppo_Files.get(), table->ppo_Files.get() + count, copy.get());
  table->u32_Flags |= mode & SLib_kTableModeMask;
  for (u32 i = 0; i < count; ++i) {
    if (i < other->u32_Count) {
      SLib_file* theirs = other->ppo_Files[i];
      // With ours A, null, C and theirs X, Y, null, replacing gives X, Y, C, while filling only
      // the gaps gives A, Y, C. A null of theirs never removes a file.
      if ((mode & SLib_kTableReplace) ? theirs != nullptr : copy[i] == nullptr) copy[i] = theirs;
    }
    // Each entry takes a reference, even an unchanged one, so that Restore can release all of them
    // alike while the saved array keeps its own.
    SLib_FileAddRef(copy[i]);
  }
  table->ppo_Saved = std::move(table->ppo_Files);
  table->ppo_Files = std::move(copy);
  return 1;
}

void SLib_FileTable_Restore(SLib_tt_FileTable* table) {
  if (table == nullptr || !table->ppo_Saved) return;
  for (u32 i = 0; i < table->u32_Count; ++i)
    if (table->ppo_Files[i] != nullptr && SLib_gpo_Main != nullptr) SLib_gpo_Main->ReleaseFile(table->ppo_Files[i]);
  // The move leaves ppo_Saved empty, which marks the table as not overridden, so a second call
  // does nothing.
  table->ppo_Files = std::move(table->ppo_Saved);
  table->u32_Flags &= ~SLib_kTableModeMask;
}

void SLib_FileTable_RestoreUnlessKept(SLib_tt_FileTable* table) {
  if (table != nullptr && !(table->u32_Flags & SLib_kTableKeep)) SLib_FileTable_Restore(table);
}

void SLib::DestroyFileTable(SLib_tt_FileTable* table) {
  if (table == nullptr || !LOA_b_DeleteAddress(table)) return;
  // Undone first, so that the override's references are released and the loop below then releases
  // the table's own files. Without this the saved array's references would never be dropped.
  SLib_FileTable_Restore(table);
  for (u32 i = 0; i < table->u32_Count; ++i)
    if (table->ppo_Files[i] != nullptr) ReleaseFile(table->ppo_Files[i]);
  delete table;
}

// A fixed 32 bytes plus 4 for each key float: 10 floats give 72, and a null curve gives 32.
u32 SLib_u32_GetCurveMemorySize(const MTH_tt_Curve* curve) {
  return 32 + 4 * (curve != nullptr ? curve->u32_KeyFloatCount : 0);
}
