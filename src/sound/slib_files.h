// Sound files: the base of the eight file kinds, shared by reference count
// and kept by the library in a registry sorted by resource key; the memory
// and stream sample files (kinds 1 and 2), whose sample data is a wave data
// record (slib_wave.h); the file tables that the sound modifiers load, which
// scripts may override for a while with another table.
//
// References. A file that the resource loader loaded carries the loader's
// reference count (LOA_b_DeleteAddress); a file made by other code (the hole
// file, a test's file) carries its own count in mu32_RefCount.
#pragma once

#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/audio/audio.h"
#include "platform/sys/types.h"

struct LOA_tt_Ref;
class SLib_wave_data;

// Kinds.
constexpr u16 SLib_kFileMemory = 1;
constexpr u16 SLib_kFileStream = 2;
constexpr u16 SLib_kFileSet = 3;
constexpr u16 SLib_kFileHole = 4;
constexpr u16 SLib_kFileSceneMix = 5;
constexpr u16 SLib_kFileMicrophone = 6;
constexpr u16 SLib_kFileSampleParams = 7;
constexpr u16 SLib_kFileVariables = 8;

// Flags.
constexpr u32 SLib_kFileLoaded = 0x1;
constexpr u32 SLib_kFileDataLoadStarted = 0x2;
constexpr u32 SLib_kFileImmunePause0 = 0x8;
constexpr u32 SLib_kFileImmunePause1 = 0x10;
constexpr u32 SLib_kFileStopWithOwner = 0x100;

class SLib_file : public MEM_Allocator_S {
 public:
  SLib_file();
  // Kinds 1 and 2: the sample data goes.
  virtual ~SLib_file();
  SLib_file(const SLib_file&) = delete;
  SLib_file& operator=(const SLib_file&) = delete;

  // Stores the request's key; kinds 1 and 2 read the wave head into a new
  // record and set their codec's mode. 1 on success; kind 4: 1; else 0.
  virtual u32 b_Load(LOA_tt_Ref* ref);
  // Kinds 1 and 2: the sample data goes.
  virtual void Unload();
  virtual void ReleaseContents() {}
  virtual void CopyFrom(SLib_file*) {}
  virtual SLib_file* po_Duplicate() { return nullptr; }
  // The sample data of kinds 1 and 2, else null.
  virtual SLib_wave_data* pt_GetData();
  virtual void MarkLoaded() { mu32_Flags |= SLib_kFileLoaded; }
  virtual u32 u32_GetVersion() { return 0; }
  virtual u32 u32_GetMemorySize(u32 flag);
  // A stream file hands itself to the prefetcher once; otherwise 0.
  virtual u32 b_LoadData();
  // Called when the last reference goes (after it left the registry).
  virtual void Destroy() {}

  // The data load used while loading: keeps an open load stream aligned on
  // the record that follows the file's data.
  u32 LoadDataTimed();
  // The voices' sample read: start and count in bytes per channel; returns
  // the bytes per channel.
  u32 u32_ReadFrames(void* dest, u32 start, u32 count, u32 interleaved, u32 wait);

  u32 mu32_Key = 0;
  u16 mu16_Kind = 0;
  u32 mu32_Flags = 0;
  u32 mu32_RefCount = 1;
  u32 mu32_Frequency = 44100;
  u32 mu32_Channels = 1;
  std::unique_ptr<SLib_wave_data> mpt_Data;
};

// The memory and stream sample files of this platform: a memory file keeps
// one sound-device buffer per channel.
class SLib_file_S : public SLib_file {
 public:
  ~SLib_file_S() override;
  // The base load; a stream file then gets its read semaphore.
  u32 b_Load(LOA_tt_Ref* ref) override;
  u32 u32_GetMemorySize(u32 flag) override;
  // Memory files: decodes once, fills one mono buffer per channel and frees
  // the samples. Other kinds: the base operation.
  u32 b_LoadData() override;
  // Loaded files are freed at their last reference.
  void Destroy() override { delete this; }

  // The buffer of a channel (null when none).
  audio::Buffer* po_Buffer(u32 channel) const { return channel < mapo_Buffers.size() ? mapo_Buffers[channel] : nullptr; }
  u32 u32_BufferBytes() const { return mu32_BufferBytes; }

 private:
  void ReleaseBuffers();
  std::vector<audio::Buffer*> mapo_Buffers;
  u32 mu32_BufferBytes = 0;
};

// The load callback of sound files of kinds 1, 2, 5, 6, 7 and 8 (the kind is
// the reference's parameter): the file is loaded and registered, or null
// (reported with the key and the fault).
void* SLib_p_Callback_LoadFile(LOA_tt_Ref* ref);

// One more reference to a file (the loader's when it loaded the file).
void SLib_FileAddRef(SLib_file* file);
// Drops one reference: 1 when it was the last.
u32 SLib_b_FileDropRef(SLib_file* file);

// ---- File tables.

constexpr u32 SLib_kTableReplace = 0x1;
constexpr u32 SLib_kTableKeep = 0x4;
constexpr u32 SLib_kTableModeMask = 0x7;
// A stored reference with this flag leaves no entry.
constexpr u32 SLib_kTableRefSkipped = 0x10000000;

struct SLib_tt_FileTable : public MEM_Allocator_S {
  u32 u32_Count = 0;
  std::unique_ptr<SLib_file*[]> ppo_Files;
  std::unique_ptr<SLib_file*[]> ppo_Saved;  // the table's own files while an override is in force
  u32 u32_Flags = 0;
};

// The load callback of file-table resources.
void* SLib_FileTable_p_Load(LOA_tt_Ref* ref);
u32 SLib_FileTable_b_Override(SLib_tt_FileTable* table, const SLib_tt_FileTable* other, u32 mode);
void SLib_FileTable_Restore(SLib_tt_FileTable* table);
void SLib_FileTable_RestoreUnlessKept(SLib_tt_FileTable* table);

// 32 + 4 x the curve's element count.
struct MTH_tt_Curve;
u32 SLib_u32_GetCurveMemorySize(const MTH_tt_Curve* curve);
