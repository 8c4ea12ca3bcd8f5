#include "fuzz/entry_fuzz_driver.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "bigfile/bigfile_writer.h"

namespace entryfuzz {

namespace {

std::string g_Folder;

void RemoveFolder() {
  if (!g_Folder.empty()) ::rmdir(g_Folder.c_str());
}

uint32_t u32_Word(const uint8_t* p) {
  uint32_t value = 0;
  std::memcpy(&value, p, 4);
  return value;
}

}  // namespace

int i_Start() {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  if (LOA_b_Init() == 0) return 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/entry_fuzz_XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

void LoadEntry(const uint8_t* data, size_t size, LOA_tdpfn_LoadCallback callback, void (*release)(void*),
               Refs refs) {
  bfw::Entry entry;
  entry.name = "fuzz.bin";
  entry.key = kEntryKey;
  if (refs == Refs::kFromInput) {
    if (size == 0) return;
    const size_t count = data[0] < kMaxRefs ? data[0] : kMaxRefs;
    if (size < 1 + count * 12) return;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = data + 1 + i * 12;
      entry.refs.push_back({u32_Word(p), u32_Word(p + 4), u32_Word(p + 8)});
    }
    data += 1 + count * 12;
    size -= 1 + count * 12;
  }
  entry.data.assign(data, data + size);
  bfw::Writer writer;
  if (!writer.Add(std::move(entry))) return;
  const std::string path = g_Folder + "/entry_fuzz.bf";
  if (!writer.Write(path)) return;
  auto* big = new BIG_S_P4;
  if (big->b_Open(path.c_str(), 0, 1) != 0) {
    void* loaded = nullptr;
    LOA_MakeFileRef(kEntryKey, &loaded, callback, 0, 0);
    LOA_Resolve(big, 0);
    LOA_ClearReadFailed();
    if (loaded != nullptr) release(loaded);
    big->Destroy();
  }
  delete big;
  LOA_Reset();
  ::unlink(path.c_str());
}

std::vector<uint8_t> WithRefs(const std::vector<uint32_t>& refWords, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> input{static_cast<uint8_t>(refWords.size() / 3)};
  for (const uint32_t word : refWords)
    for (int shift = 0; shift < 32; shift += 8) input.push_back(static_cast<uint8_t>(word >> shift));
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

}  // namespace entryfuzz
