/*
 * Splits one fuzzed byte string into a main bigfile and an optional shadow bigfile on disk, drives
 * the bigfile reader over them and counts the whole-file reads that succeed. The configuration is
 * loaded and queried first, then two registered threads read the same entries at once, and one
 * thread reads them again under a read limit. The configuration and the limit are process-wide, so
 * both are put back before the bigfile goes. The seed builder works the other way: it writes sound
 * bigfiles and packs them in the layout the splitter expects.
 */
#include "fuzz/bigfile_fuzz_driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "bigfile/bigfile_writer.h"

namespace bfz {
namespace {

void Ignore(u32, void*) {}

// The configuration readers over the keys the engine and the bigfile use.
void ReadConfiguration() {
  static constexpr const char* kKeys[] = {"BIG_ShadowList", "BIG_SwapRefList", "BIG_SwapRef[11]", "CFG_Target",
                                          "<data>",         "ANSWER",          "K"};
  for (const char* key : kKeys) {
    u32 found = 0;
    (void)CFG_GetVal(key, &found);
    (void)CFG_f32_GetFloatVal(key, &found);
    (void)CFG_pz_GetStringVal(key, &found);
    if (const char* value = CFG_pz_GetTrimmedStringVal(key)) (void)CFG_pz_ExpandPath(value);
  }
  CFG_ReadTarget();
  CFG_ReadSwapRefList();
  for (u32 key = 0; key < 0x20; ++key) (void)LOA_h_SwapRef(key);
}

// Every read of one entry.
u32 ReadEntry(BIG_S_P4* big, u32 key) {
  // Only the first read counts, at most one per entry, so the five entries of a seed add up to
  // kSeedReads.
  u32 good = 0;
  const i64_ position = big->i64_KeySearchPos(key);
  u32 size = 0;
  if (big->p_ReadFileTmpWPos(position, &size, 0, 0)) ++good;
  // A persistent copy from the temporary stack.
  if (void* copy = big->p_ReadFileTmpWPos(position, &size, 1, 1)) MEM_gpo_Main->FreeTmp(copy);
  u32 refs = 0;
  big->pt_RefsReadFileTmpWPos(position, &refs, 0);
  BIG_tt_DynAccess access;
  if (big->b_OpenDynAccess(&access, key, 0)) {
    u8 bytes[64];
    big->b_ReadDynAccess(&access, bytes, 0, sizeof(bytes));
    big->SeekDynAccess(&access, 5);
    big->b_ReadDynAccessAsyncWait(&access, bytes, 1, 32, nullptr);
    big->b_ReadDynAccessAsyncNoWait(&access, bytes, 3, 16, Ignore, nullptr);
    // The no-wait read was given the local array, so it is cancelled before the access closes and
    // the array goes out of scope.
    big->CancelDynAccessAsyncNoWait(&access);
    big->CloseDynAccess(&access);
  }
  return good;
}

}  // namespace

uint32_t ExerciseBigfile(const char* path, uint32_t maxEntries) {
  BIG_S_P4* big = new BIG_S_P4;
  uint32_t good = 0;
  if (big->b_Open(path, 0, 0)) {
    CFG_Load(big, big->GetHeader().h_CfgKey);
    ReadConfiguration();
    const u32 count = big->u32_GetKeyCount() < maxEntries ? big->u32_GetKeyCount() : maxEntries;
    // This thread reads through a slot of its own while a second one reads
    // every entry through its own slot (shadow bigfiles opened meanwhile
    // register them too).
    big->RegisterThread();
    // The second thread drops its counts, so good belongs to this thread alone and needs no lock.
    std::thread second([big, count] {
      big->RegisterThread();
      for (u32 i = 0; i < count; ++i) ReadEntry(big, big->h_GetKeyAt(i));
      big->UnregisterThread();
    });
    for (u32 i = 0; i < count; ++i) good += ReadEntry(big, big->h_GetKeyAt(i));
    second.join();
    // Reads under a read limit, once no other thread reads: the limit is a
    // process-wide setting that every read looks at.
    LOA_gu32_MaxBytesRead = 7;
    // These copies are asked for with a last argument of 0 and go back through Free; ReadEntry
    // passes 1 and uses FreeTmp.
    for (u32 i = 0; i < count; ++i) {
      u32 size = 0;
      if (void* copy = big->p_ReadFileTmpWPos(big->i64_KeySearchPos(big->h_GetKeyAt(i)), &size, 1, 0))
        MEM_gpo_Main->Free(copy);
    }
    // Left at 7, the limit would also hold for the swap list read below and for every later input.
    LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;
    big->UnregisterThread();
    LOA_ReadSwapRef(big, count ? big->h_GetKeyAt(0) : 0);
    CFG_Reset(0);
  }
  big->Destroy();
  delete big;
  return good;
}

std::vector<uint8_t> PackInput(const std::vector<uint8_t>& main, const std::vector<uint8_t>& shadow) {
  std::vector<uint8_t> input(4);
  const uint32_t n = static_cast<uint32_t>(main.size());
  std::memcpy(input.data(), &n, 4);
  input.insert(input.end(), main.begin(), main.end());
  input.insert(input.end(), shadow.begin(), shadow.end());
  return input;
}

// With 354 bytes and n = 300, the main file gets 300 bytes and the shadow the last 50; with n =
// 1000 the main file gets all 350 and no shadow is written. An input of 1 to 3 bytes has no length
// word: n stays 0, the main file is empty and the bytes go to the shadow. If a file cannot be
// written nothing is read and the result is 0.
uint32_t ExerciseInput(const uint8_t* data, size_t size, const std::string& folder) {
  uint32_t n = 0;
  if (size >= 4) std::memcpy(&n, data, 4);
  const uint8_t* rest = size >= 4 ? data + 4 : data;
  const size_t restSize = size >= 4 ? size - 4 : size;
  const size_t mainSize = n <= restSize ? n : restSize;
  const std::string mainPath = folder + "/fuzz.bf";
  const std::string shadowPath = bfw::ShadowPath(mainPath, kShadowBranch, kShadowExtension);
  // The close stands first in the condition so that the file is closed even after a short write.
  auto write = [](const std::string& path, const uint8_t* bytes, size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, count, f) == count;
    return std::fclose(f) == 0 && ok;
  };
  uint32_t good = 0;
  const bool hasShadow = restSize > mainSize;
  if (write(mainPath, rest, mainSize) && (!hasShadow || write(shadowPath, rest + mainSize, restSize - mainSize)))
    good = ExerciseBigfile(mainPath.c_str());
  ::unlink(mainPath.c_str());
  if (hasShadow) ::unlink(shadowPath.c_str());
  return good;
}

namespace {

// Repeated words give the packed forms something to compress; the last word is cut so that exactly
// n bytes come back. The same seed gives the same bytes.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static constexpr const char* kWords[] = {"mesh ", "texture ", "world ", "script ", "sound "};
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  while (data.size() < n)
    for (const char* c = kWords[random() % 5]; *c && data.size() < n; ++c) data.push_back(static_cast<uint8_t>(*c));
  return data;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(n);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  return data;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bfw::Entry Entry(const char* name, uint32_t key, std::vector<uint8_t> data, bfw::Form form) {
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = std::move(data);
  e.form = form;
  return e;
}

}  // namespace

std::vector<std::vector<uint8_t>> SeedInputs(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  const std::string mainPath = folder + "/seed.bf";
  const std::string shadowPath = bfw::ShadowPath(mainPath, kShadowBranch, kShadowExtension);
  for (uint32_t s = 0; s < 3; ++s) {
    bfw::Writer writer;
    // The swap reference names key 0x12, the LZO entry below, and ReadConfiguration asks for these
    // same names.
    writer.AddConfig("config", 0xC0, "BIG_ShadowList = tga\nBIG_SwapRefList = 11\nBIG_SwapRef[11] = 0x12\n");
    writer.Add(Entry("plain", 0x11, Noise(200 + s, s), bfw::Form::Plain));
    writer.Add(Entry("lzo", 0x12, Text(3000, s), bfw::Form::Lzo));
    bfw::Entry chunked = Entry("chunked", 0x13, Text(2000, s), bfw::Form::Chunked);
    chunked.chunkRaw = s == 1 ? bfw::ChunkRaw::LastRaw : bfw::ChunkRaw::Auto;
    chunked.refs = {{0x11, 0, 1}, {0x12, 0, 2}};
    writer.Add(chunked);
    // Branch and extension must be the ones ExerciseInput builds its shadow path from, or the link
    // would not find the unpacked shadow file.
    bfw::Entry link = Entry("link", 0x14, Text(500, s), bfw::Form::Link);
    link.branch = kShadowBranch;
    link.extension = kShadowExtension;
    link.linkedForm = bfw::Form::Lzo;
    writer.Add(link);
    writer.layout().blockSlots = s == 2 ? std::vector<uint32_t>{2, 2, 3} : std::vector<uint32_t>{};
    writer.layout().emptySlots = s == 2 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{};
    // A bigfile that cannot be written is left out, so fewer than three seeds may come back.
    if (writer.Write(mainPath)) seeds.push_back(PackInput(ReadAll(mainPath), ReadAll(shadowPath)));
    ::unlink(mainPath.c_str());
    ::unlink(shadowPath.c_str());
  }
  return seeds;
}

}  // namespace bfz
