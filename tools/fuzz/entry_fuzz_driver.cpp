/*
 * Wraps fuzzed bytes as the single entry of a freshly written bigfile, lets the loader resolve a
 * reference to it through the callback under test, and hands a loaded object to the caller's
 * release function. Start-up must come first, since it creates the arena, the loader and the
 * temporary folder that the rest share. Loader state is cleared after each input so that one input
 * cannot affect the next.
 */
#include "fuzz/entry_fuzz_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "bigfile/bigfile_writer.h"

namespace entryfuzz {

namespace {

std::string g_Folder;
std::vector<std::string> g_Inner;  // folders made inside it

// Folders go in reverse order of making, so one made inside another goes first. rmdir removes only
// empty folders, so files must be gone by then.
void RemoveFolder() {
  for (auto inner = g_Inner.rbegin(); inner != g_Inner.rend(); ++inner) ::rmdir(inner->c_str());
  if (!g_Folder.empty()) ::rmdir(g_Folder.c_str());
}

uint32_t u32_Word(const uint8_t* p) {
  uint32_t value = 0;
  std::memcpy(&value, p, 4);
  return value;
}

}  // namespace

// Exit handlers run in reverse order of registration: what a target registers after this call
// still finds the loader and the arena in place.
int i_Start(Setup setup) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  if (setup == Setup::kLoader) {
    if (LOA_b_Init() == 0) return 1;
    // Before the arena goes at exit.
    std::atexit(LOA_Destroy);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zem_fuzz_XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

const std::string& Folder() { return g_Folder; }

bool MakeFolder(const char* name) {
  const std::string path = g_Folder + "/" + name;
  if (::mkdir(path.c_str(), 0700) != 0) return false;
  g_Inner.push_back(path);
  return true;
}

std::string WriteFile(const char* name, const uint8_t* data, size_t size) {
  const std::string path = g_Folder + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = (size == 0 || std::fwrite(data, 1, size, f) == size);
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too; an
  // empty path tells the caller of a failure.
  if (std::fclose(f) != 0 || !written) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

void RemoveFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

void LoadEntry(const uint8_t* data, size_t size, LOA_tdpfn_LoadCallback callback, void (*release)(void*),
               Refs refs) {
  LoadEntryIn(g_Folder, kEntryKey, data, size, callback, release, refs);
  // The loader forgets every key, so that the next input loads afresh: what
  // a release left registered (a freed address among it) is never found
  // again as already loaded.
  LOA_Destroy();
  LOA_b_Init();
}

// The first byte is taken modulo count: with three loaders, 7 picks loader 1.
void LoadChosenEntry(const uint8_t* data, size_t size, const Loader* loaders, size_t count, Refs refs) {
  if (size == 0 || count == 0) return;
  const Loader& loader = loaders[data[0] % count];
  LoadEntry(data + 1, size - 1, loader.load, loader.release, refs);
}

void LoadEntryIn(const std::string& folder, uint32_t key, const uint8_t* data, size_t size,
                 LOA_tdpfn_LoadCallback callback, const std::function<void(void*)>& use, Refs refs) {
  bfw::Entry entry;
  entry.name = "fuzz.bin";
  entry.key = key;
  if (refs == Refs::kFromInput) {
    if (size == 0) return;
    const size_t count = data[0] < kMaxRefs ? data[0] : kMaxRefs;
    // One count byte and twelve bytes per reference: a count of 2 needs 25 bytes, and the entry's
    // data starts at offset 25. Shorter inputs are dropped.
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
  const std::string path = folder + "/entry_fuzz.bf";
  if (!writer.Write(path)) return;
  auto* big = new BIG_S_P4;
  if (big->b_Open(path.c_str(), 0, 1) != 0) {
    void* loaded = nullptr;
    // The loader keeps the address of loaded until LOA_Resolve; it stays null if the entry is
    // refused, and use is then skipped.
    LOA_MakeFileRef(key, &loaded, callback, 0, 0);
    LOA_Resolve(big, 0);
    LOA_ClearReadFailed();
    if (loaded != nullptr) use(loaded);
    big->Destroy();
  }
  delete big;
  LOA_Reset();
  ::unlink(path.c_str());
}

// Expects whole triples, at most kMaxRefs of them, as the reader caps the count. Words go out low
// byte first, so 0x12 becomes 12 00 00 00.
std::vector<uint8_t> WithRefs(const std::vector<uint32_t>& refWords, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> input{static_cast<uint8_t>(refWords.size() / 3)};
  for (const uint32_t word : refWords)
    for (int shift = 0; shift < 32; shift += 8) input.push_back(static_cast<uint8_t>(word >> shift));
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

}  // namespace entryfuzz
