// The shader database: names to handles, lookups and the recently-used
// cache, the text scans of the shader sources, the description file and the
// compiled-shader cache across start-ups (compile once, then load), and
// damaged or broken input. Stored files are written field by field with the
// fixture writers of tools/shaders.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/grd_shader_database.h"
#include "driver_test_support.h"
#include "platform/sys/crc32.h"
#include "records/record_writer.h"
#include "shaders/fx_cache_writer.h"

namespace {

namespace fs = std::filesystem;
using grdtest::DriverTest;

// A small effect of the fixture folder: two techniques, one own define.
const char* const kSample =
    "#include \"system/registers.fxh\"\n"
    "float4 VS_Sample(float4 p : POSITION) : POSITION { return p; }\n"
    "float4 PS_Sample() : COLOR0 {\n"
    "#ifdef USE_RED\n"
    "  return float4(1, 0, 0, 1);\n"
    "#else\n"
    "  return float4(0, 1, 0, 1);\n"
    "#endif\n"
    "}\n";
// Builds the text of a one-pass technique. The defaults name the two entries of kSample, so a test
// can append it to kSample and get an effect that compiles; passing "pnull" as the pixel entry
// asks for no pixel shader.
std::string Technique(const char* name, const char* vs = "VS_Sample", const char* ps = "PS_Sample") {
  return std::string("technique ") + name + " { pass p0 { VertexShader = compile vs_3_0 " + vs +
         "(); PixelShader = compile ps_3_0 " + ps + "(); } }\n";
}

// A file that cannot be opened gives an empty vector, not an error, so a test that indexes the
// result checks the size or the file's existence where that is in doubt.
std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file and creates its folder first, which lets tests write into subfolders or
// a cache folder that does not exist yet. The stream is a temporary: it closes at the end of the
// statement, so the bytes are on disk before a following Start reads them.
void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// SetUp leaves the driver uncreated on purpose: a test first writes its effects or stored files
// and then calls Start, because the database scans the sources and reads the caches at start-up.
// Helpers that go through Db() or Driver() need a successful Start before them.
class ShaderDatabaseTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The tests add and edit shader files, so they work on a copy. Without the recursive option
    // the subfolders would be left out, and with them "system/registers.fxh", which kSample
    // includes.
    fs::copy(ZEM_SHADERS_DIR, Shaders(), fs::copy_options::recursive);
  }
  std::string Shaders() const { return mo_Temp.File("Shaders"); }
  void WriteShader(const std::string& name, const std::string& text) {
    WriteBytes(Shaders() + "/" + name, std::vector<u8>(text.begin(), text.end()));
  }
  std::string Cache(const char* name) const { return CacheFolder() + "/" + name; }
  u32 Start() { return Create(grdtest::WindowedSettings(), gfxtest::RecordingConfig(), Shaders().c_str()); }
  // Ends one driver and starts the next on the same shader and cache folders, so the new database
  // sees what the old one stored. Its compile count and messages start afresh. Shader pointers
  // taken earlier belong to the destroyed driver; handles are plain indices and can be compared
  // across the restart.
  void Restart() {
    GRD_DestroyDriver();
    ASSERT_EQ(Start(), 1u);
  }
  // Asks the current driver at each call, so it stays right after Restart; a reference kept across
  // a restart would not.
  GRD_ShaderDatabase& Db() { return *Driver().po_GetShaderDatabase(); }
  // Looks for a part of a message, so tests need not spell out the full text. It searches the
  // messages of the running database, not those from before a restart.
  bool Logged(const std::string& part) {
    for (const std::string& m : Db().o_GetMessages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Messages() {
    std::string all;
    for (const std::string& m : Db().o_GetMessages()) all += m + "\n";
    return all;
  }
  // Offsets of the records of the compiled-shader cache.
  std::vector<size_t> RecordOffsets() {
    // Reads the file as it is on disk at this moment, which works while the driver runs, since new
    // records are appended when shaders are compiled.
    const std::vector<u8> bytes = ReadBytes(Cache("fxlist_PC.fxl"));
    std::vector<size_t> offsets;
    GRD_tt_FxListRecord r;
    // Starts at 2, behind the 16-bit version. The read moves "at" to the next record, so the
    // offset is stored before it, inside the loop condition; the comma expression makes that part
    // true in any case. A file with nothing but the version gives an empty list.
    for (size_t at = 2; at < bytes.size() && (offsets.push_back(at), true);)
      if (!GRD_b_ReadFxListRecord(bytes.data(), bytes.size(), &at, 0, &r, nullptr)) {
        // The offset was pushed before the record proved readable, so it is taken back. A damaged
        // record and whatever follows it are not counted.
        offsets.pop_back();
        break;
      }
    return offsets;
  }
  // Resolves the names through handles, so it needs a running driver and gives the indices of that
  // start-up. The flags and the boolean words keep the values the key is constructed with; tests
  // that need others set them afterwards.
  GRD_ShaderKey Key(const char* effect, const char* technique, u32 vertexMask = 0, u32 pixelMask = 0) {
    const GRD_FX_HANDLE fx(effect);
    GRD_ShaderKey key;
    key.u8_Effect = fx.mu8_Index;
    key.u8_Technique = GRD_TECH_HANDLE(fx, technique).mu8_Index;
    key.u32_VertexMask = vertexMask;
    key.u32_PixelMask = pixelMask;
    return key;
  }
  std::pair<GRD_VertexShader*, GRD_PixelShader*> Get(const GRD_ShaderKey& key) {
    // Both start as null so that a lookup that sets no pointer shows up in the tests' null checks.
    GRD_VertexShader* vs = nullptr;
    GRD_PixelShader* ps = nullptr;
    Db().GetShaders(key, &vs, &ps);
    return {vs, ps};
  }
  // The pixel shader the driver would draw for a pair with this member.
  gfx::PixelShader* DrawnPixelShader(GRD_PixelShader* ps) {
    GRD_VertexShader* vs = nullptr;
    // The default vertex shader merely completes the pair. SetShaders decides which device shader
    // is really set, and the driver's shadow state then shows that choice, so a default put in for
    // a shader without code becomes visible.
    Driver().GetDefaultShaders(&vs, nullptr, 1);
    Driver().SetShaders(vs, ps);
    return Driver().t_GetShadow().po_PixelShader;
  }
};

TEST_F(ShaderDatabaseTest, FirstStartUpCompilesAndWritesTheCachesTheNextCompilesNothing) {
  ASSERT_EQ(Start(), 1u);
  // The count is taken before any lookup by the test, so it covers the shaders the driver itself
  // asks for during start-up.
  const u32 compiled = Db().u32_GetCompileCount();
  EXPECT_GT(compiled, 0u);
  for (const char* f : {"FxDescription_PC.fxd", "fxlist_PC.fxl", "keyList_PC.kl"})
    EXPECT_TRUE(fs::exists(Cache(f))) << f;
  const std::vector<u8> list = ReadBytes(Cache("fxlist_PC.fxl"));
  ASSERT_GE(list.size(), 2u);
  // The version is a little-endian 16-bit number: 8 is stored as the bytes 8, 0.
  EXPECT_EQ(list[0], 8);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(RecordOffsets().size(), compiled);  // one record per compiled shader
  const auto keyListSize = fs::file_size(Cache("keyList_PC.kl"));
  // Each compile here was a miss, and a miss appends its 16-byte key to the key list; ten compiles
  // would give 160 bytes.
  EXPECT_EQ(keyListSize, compiled * 16u);
  EXPECT_TRUE(Db().o_GetMessages().empty()) << Messages();

  Restart();
  EXPECT_EQ(Db().u32_GetCompileCount(), 0u);
  EXPECT_EQ(fs::file_size(Cache("keyList_PC.kl")), keyListSize);  // no miss, nothing appended
  GRD_PixelShader* ps = nullptr;
  // No compile took place in this start-up, so a compiled default pixel shader must have come from
  // the stored cache.
  Driver().GetDefaultShaders(nullptr, &ps, 1);
  ASSERT_NE(ps, nullptr);
  EXPECT_TRUE(ps->b_IsCompiled());
  EXPECT_TRUE(Db().o_GetMessages().empty()) << Messages();
}

TEST_F(ShaderDatabaseTest, EditingOneEffectDropsOnlyItsRecords) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First"));
  ASSERT_EQ(Start(), 1u);
  // The baseline of start-up compiles. Measuring against it keeps the test independent of how many
  // system shaders there are.
  const u32 system = Db().u32_GetCompileCount();
  Get(Key("test/sample.fx", "tech_First"));
  // One vertex and one pixel shader make two compiles for the pair.
  EXPECT_EQ(Db().u32_GetCompileCount(), system + 2);
  Restart();
  Get(Key("test/sample.fx", "tech_First"));
  // The count belongs to the new database, so 0 says that neither the start-up nor the lookup
  // compiled anything.
  EXPECT_EQ(Db().u32_GetCompileCount(), 0u);

  // A change of the code (comments do not count) drops its two records.
  std::string edited = std::string(kSample) + Technique("tech_First");
  // 18 is the length of the text searched for, and the replacement has the same length. It is the
  // colour in the #else branch, the one a pixel mask of 0 compiles, since USE_RED is not set.
  edited.replace(edited.find("float4(0, 1, 0, 1)"), 18, "float4(0, 0, 1, 1)");
  WriteShader("test/sample.fx", edited);
  Restart();
  EXPECT_EQ(Db().u32_GetCompileCount(), 0u);  // the system effects load from the cache
  // Checked before the lookup: the start-up itself has already removed the edited effect's two
  // records from the file and kept those of the system effects.
  EXPECT_EQ(RecordOffsets().size(), system);
  const auto pair = Get(Key("test/sample.fx", "tech_First"));
  EXPECT_EQ(Db().u32_GetCompileCount(), 2u);
  EXPECT_TRUE(pair.first->b_IsCompiled() && pair.second->b_IsCompiled());
}

// Cached permutations get their device shaders at their first lookup: code
// the device refuses then counts as a miss and is compiled again. A record
// repeated in the cache loads as the same permutation.
TEST_F(ShaderDatabaseTest, CachedCodeTheDeviceRefusesIsCompiledAtItsFirstLookup) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First"));
  ASSERT_EQ(Start(), 1u);
  Get(Key("test/sample.fx", "tech_First"));
  std::vector<u8> list = ReadBytes(Cache("fxlist_PC.fxl"));
  // The last record reaches to the end of the file, so the bytes from its offset on are exactly
  // one record, and appending them gives a well-formed duplicate.
  const std::vector<u8> last(list.begin() + static_cast<std::ptrdiff_t>(RecordOffsets().back()), list.end());
  list.insert(list.end(), last.begin(), last.end());
  WriteBytes(Cache("fxlist_PC.fxl"), list);
  Restart();
  EXPECT_EQ(Db().u32_GetCompileCount(), 0u);
  const auto keys = fs::file_size(Cache("keyList_PC.kl"));
  // Set after Restart so that the refusal hits the creation done by the next lookup and not one
  // made during start-up. The vertex shader is created first and takes the fault.
  Trace().faults().calls.push_back({gfx::FaultKind::CreateShader, 1, gfx::InvalidCall});
  const auto pair = Get(Key("test/sample.fx", "tech_First"));
  EXPECT_EQ(Db().u32_GetCompileCount(), 1u);  // the vertex shader; the pixel shader came from the cache
  ASSERT_TRUE(pair.first != nullptr && pair.second != nullptr);
  EXPECT_TRUE(pair.first->b_IsCompiled() && pair.second->b_IsCompiled());
  // The refused vertex shader adds one 16-byte key; the pixel shader was found and adds none.
  EXPECT_EQ(fs::file_size(Cache("keyList_PC.kl")), keys + 16);  // the miss's key
  // Otherwise the second lookup could be answered by the recently-used cache. With that reset, the
  // same pointers must come from the tables, which shows that the recompiled shader has been kept
  // there.
  Db().ResetMRU();
  EXPECT_EQ(Get(Key("test/sample.fx", "tech_First")), pair);
  EXPECT_EQ(Db().u32_GetCompileCount(), 1u);
}

// Pixel records with boolean-constant words, or with the mask of every
// define, load and are found by their whole key.
TEST_F(ShaderDatabaseTest, CachedPixelKeysWithConstantsOrEveryDefineLoad) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First"));
  ASSERT_EQ(Start(), 1u);
  Get(Key("test/sample.fx", "tech_First"));
  std::vector<u8> list = ReadBytes(Cache("fxlist_PC.fxl"));
  // The reader takes the offset by pointer and moves it past the record, so it is held in a
  // variable of its own.
  size_t at = RecordOffsets().back();
  GRD_tt_FxListRecord pixel;  // the sample's pixel shader, compiled last
  ASSERT_EQ(GRD_b_ReadFxListRecord(list.data(), list.size(), &at, 0, &pixel, nullptr), 1u);
  // Flag 1 marks a pixel key and 0 a vertex key. Checking it here makes sure that the code reused
  // below is pixel shader code.
  ASSERT_EQ(pixel.t_Key.u16_Flags, 1);
  const GRD_ShaderKey& k = pixel.t_Key;
  struct Case {
    u32 mask;
    u16 bools;
  };
  const Case cases[] = {{0, 5}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 9}};
  fxcache::FxListWriter w;
  // The new records borrow the stamp of a record that is up to date, because records whose stamp
  // does not fit the effect's source are dropped at start-up. The code is borrowed too: the test
  // is about the keys, not about what the shader draws.
  for (const Case& c : cases) w.Code({k.u8_Effect, k.u8_Technique, 1, 0, c.mask, c.bools, 0}, pixel.u32_Stamp, pixel.o_Code);
  const std::vector<u8> added = w.Build();
  // Build writes a complete file with its own version in front. The first two bytes are skipped,
  // since the existing file already has one.
  list.insert(list.end(), added.begin() + 2, added.end());
  WriteBytes(Cache("fxlist_PC.fxl"), list);
  Restart();
  for (const Case& c : cases) {
    GRD_ShaderKey key = Key("test/sample.fx", "tech_First", 0, c.mask);
    // The first boolean word is part of a pixel key, so the mask 0xFFFFFFFF with 0 and the same
    // mask with 9 must lead to two different shaders.
    key.au16_Bools[0] = c.bools;
    const auto pair = Get(key);
    ASSERT_NE(pair.second, nullptr) << c.mask << " " << c.bools;
    EXPECT_TRUE(pair.second->b_IsCompiled()) << c.mask << " " << c.bools;
    EXPECT_EQ(pair.second->mt_Key.au16_Bools[0], c.bools);
    EXPECT_EQ(pair.second->mt_Key.u32_PixelMask, c.mask);
  }
  // Covers the vertex half as well: the three keys share vertex mask 0, which the first start-up's
  // lookup compiled and stored.
  EXPECT_EQ(Db().u32_GetCompileCount(), 0u);
}

TEST_F(ShaderDatabaseTest, DamagedCompiledShaderCachesKeepTheRecordsBeforeTheFault) {
  ASSERT_EQ(Start(), 1u);
  const u32 all = Db().u32_GetCompileCount();
  // The cases below damage the third record. With at least four there are intact records on both
  // sides of it, so "kept before the fault" and "lost from the fault on" can be told apart.
  ASSERT_GE(all, 4u);
  const std::vector<u8> good = ReadBytes(Cache("fxlist_PC.fxl"));
  const std::vector<size_t> at = RecordOffsets();
  ASSERT_EQ(at.size(), all);
  // The fields after the file are the text the log must contain and the number of shaders the next
  // start-up has to compile again.
  struct Case {
    const char* what;
    std::vector<u8> file;
    const char* fault;
    u32 recompiled;
  };
  std::vector<Case> cases;
  {
    std::vector<u8> v7 = good;
    v7[0] = 7;
    cases.push_back({"version 7", v7, "version 7, not 8; deleted", all});
    // A record with code ends in a 4-byte hash. Cutting 3 bytes leaves that hash incomplete, so
    // the last record is lost and the ones before it load.
    std::vector<u8> cut(good.begin(), good.end() - 3);
    cases.push_back({"cut in the last record", cut, "runs past the end", 1});
    std::vector<u8> badHash = good;
    // The code follows 24 bytes of header: the 16-byte key, the 4-byte stamp and the 4-byte size.
    // Changing one bit of its first byte leaves the layout intact and breaks the hash alone.
    badHash[at[2] + 24] ^= 0x40;  // a code byte of the third record
    // Reading stops at the first bad record. The first two load, and the third and its successors
    // are compiled again: of 10 records, 8.
    cases.push_back({"third record's code changed", badHash, "code hash does not match", all - 2});
    std::vector<u8> longSize = good;
    // The size occupies the bytes 20 to 23 of a record, lowest byte first. Setting the highest one
    // to 0x7F makes the size at least 0x7F000000, far more than the file holds.
    longSize[at[2] + 23] = 0x7F;  // the third record's size far past the end
    cases.push_back({"third record's size past the end", longSize, "code runs past the end", all - 2});
    // A single byte cannot hold the 16-bit version, so there is nothing to read records from.
    cases.push_back({"no version", {8}, "no version", all});
  }
  for (const Case& c : cases) {
    // The old driver goes first, so it cannot write to the file after the damaged one has been put
    // in place.
    GRD_DestroyDriver();
    WriteBytes(Cache("fxlist_PC.fxl"), c.file);
    ASSERT_EQ(Start(), 1u) << c.what;
    // The message has to name the file as well as the fault, so that someone reading the log knows
    // which cache was affected.
    EXPECT_TRUE(Logged("fxlist_PC.fxl")) << c.what << "\n" << Messages();
    EXPECT_TRUE(Logged(c.fault)) << c.what << "\n" << Messages();
    EXPECT_EQ(Db().u32_GetCompileCount(), c.recompiled) << c.what;
    // The file holds whole records again, one per permutation.
    EXPECT_EQ(RecordOffsets().size(), all) << c.what;
    // The version is written anew too, which matters for the cases where the file came with
    // version 7 or with none that could be read.
    EXPECT_EQ(ReadBytes(Cache("fxlist_PC.fxl"))[0], 8) << c.what;
  }
}

TEST_F(ShaderDatabaseTest, DescriptionFilesThatCannotBeUsedAreRebuilt) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First"));
  std::vector<GRD_tt_GlobalMacroEntry> table;
  const std::vector<u8> vsText = ReadBytes(Shaders() + "/VS_defines.txt");
  const std::vector<u8> psText = ReadBytes(Shaders() + "/PS_defines.txt");
  // Computes the stamps from the define files the database will read. A stored description is
  // accepted only with matching stamps, so made-up numbers here would turn the "valid" case into a
  // refusal. The table is just somewhere to put the entries.
  const u32 vsStamp = GRD_u32_ReadDefines(std::string(vsText.begin(), vsText.end()), &table);
  const u32 psStamp = GRD_u32_ReadDefines(std::string(psText.begin(), psText.end()), &table);

  // An effect that is gone from the folder, stored at index 0.
  fxcache::FxDescriptionWriter w;
  w.vertexStamp = vsStamp;
  w.pixelStamp = psStamp;
  // The shader folder has no such file, so the effect's presence or absence after the start tells
  // whether the stored description was used.
  fxcache::Effect gone;
  gone.name = "old\\gone.fx";
  gone.stamp = 0x1234;
  gone.age = 2;
  gone.techniques.push_back({"tech_Gone", "VS_Gone", "PS_Gone", {0, 0, 0, 0}, 0});
  gone.defines.push_back({"USE_GONE", 0});
  w.effects.push_back(gone);
  const std::vector<u8> valid = w.Build();

  struct Case {
    const char* what;
    std::vector<u8> file;
    const char* fault;  // null: read and merged
  };
  std::vector<Case> cases;
  cases.push_back({"valid", valid, nullptr});
  // The length at the front still announces the full body, while only 40 bytes of file remain.
  cases.push_back({"truncated", std::vector<u8>(valid.begin(), valid.begin() + 40), "body length"});
  {
    // Each variant starts from a copy of the valid writer and changes one thing, so the fault
    // reported can come from that change alone.
    fxcache::FxDescriptionWriter longBody = w;
    longBody.overrideBodyLength = true;
    longBody.bodyLength = 100000;
    cases.push_back({"body length past the end", longBody.Build(), "body length 100000 runs past the end"});
    fxcache::FxDescriptionWriter v5 = w;
    v5.version = 5;
    cases.push_back({"version 5", v5.Build(), "version 5, not 6"});
    fxcache::FxDescriptionWriter stamps = w;
    // One flipped bit is enough: the stamps are compared for equality.
    stamps.vertexStamp ^= 1;
    cases.push_back({"other define files", stamps.Build(), "made with other define files"});
    fxcache::FxDescriptionWriter nameLength = w;
    nameLength.effects[0].name.assign(5000, 'x');
    cases.push_back({"name too long", nameLength.Build(), "effect name length 5000 is over"});
    fxcache::FxDescriptionWriter count = w;
    count.effects.resize(1);
    std::vector<u8> bytes = count.Build();
    // The effect count lies behind the body length (4 bytes), the version (4) and the two stamps
    // (8), so its low byte is at offset 16. The count goes from 1 to 255 while the body keeps its
    // size.
    bytes[16] = 0xFF;  // effect count 255: more than the body holds
    cases.push_back({"effect count past the end", bytes, "effect count 255 does not fit"});
  }
  for (const Case& c : cases) {
    GRD_DestroyDriver();
    // Clears what the previous case stored, so the start-up meets no file but the description
    // written next. WriteBytes creates the folder again.
    fs::remove_all(CacheFolder());
    WriteBytes(Cache("FxDescription_PC.fxd"), c.file);
    ASSERT_EQ(Start(), 1u) << c.what;
    const GRD_FX_HANDLE sample("test/sample.fx");
    // Holds in each case, since the effect is found by the scan of the shader folder and does not
    // depend on the stored description.
    EXPECT_TRUE(sample.b_IsValid()) << c.what;
    if (c.fault == nullptr) {
      // The old index stays reserved and ages; the present effects follow.
      EXPECT_TRUE(Db().o_GetMessages().empty()) << Messages();
      ASSERT_EQ(GRD_FX_HANDLE("old\\gone.fx").mu8_Index, 0) << c.what;
      // Stored with age 2; one start-up without the file makes it 3.
      EXPECT_EQ(Db().po_GetDescription()->mo_Effects[0].u8_Age, 3) << c.what;
      // Index 0 is still held by the missing effect. Giving it to another one would let stored
      // keys with effect 0 point at the wrong shaders.
      EXPECT_NE(sample.mu8_Index, 0) << c.what;
    } else {
      EXPECT_TRUE(Logged(std::string("FxDescription_PC.fxd: ") + c.fault)) << c.what << "\n" << Messages();
      EXPECT_FALSE(GRD_FX_HANDLE("old\\gone.fx").b_IsValid()) << c.what;
    }
    // Whatever was read, a description that reads back is written.
    GRD_FxDescription again;
    const std::vector<u8> stored = ReadBytes(Cache("FxDescription_PC.fxd"));
    // Read with the true stamps, so the "other define files" case also proves that the wrong stamp
    // has been replaced in the stored file.
    EXPECT_EQ(again.t_Read(stored.data(), stored.size(), 0, vsStamp, psStamp).b_Ok, 1u) << c.what;
  }
}

// A length-prefixed name and a 16-byte key (effect, technique, flags, vertex
// mask, pixel mask, two boolean words), as the stored layouts give them.
rec::Writer& Text(rec::Writer& w, const char* s) { return w.U32(static_cast<u32>(std::strlen(s))).Chars(s); }
// The fields add up to 16 bytes: 1 + 1 + 2 + 4 + 4 and two boolean words of 2, written as 0 here.
// Returning the writer lets the caller chain the stamp and size behind the key.
rec::Writer& StoredKey(rec::Writer& w, u8 effect, u8 technique, u16 flags, u32 vertex, u32 pixel) {
  return w.U8(effect).U8(technique).U16(flags).U32(vertex).U32(pixel).U16(0).U16(0);
}

// The reflected CRC-32, bit by bit.
u32 Crc32(const std::vector<u8>& bytes) {
  // Starts with all bits set and inverts at the end, so empty input gives 0. It is written out
  // here so that the stored hash is checked against something other than the library function the
  // program uses.
  u32 crc = 0xFFFFFFFFu;
  for (const u8 b : bytes) {
    crc ^= b;
    // Eight steps per byte, lowest bit first; whenever a 1 is shifted out, the reflected
    // polynomial is mixed in.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

// Builds the files from single numbers, without the fixture writers, so a mistake shared by those
// writers and the reader would still be noticed.
TEST_F(ShaderDatabaseTest, StoredLayoutsWrittenByHandRead) {
  // Description: body length, version 6, the two stamps, one effect.
  rec::Writer body;
  body.U32(6).U32(0x11).U32(0x22).U32(1);
  Text(body, "a.fx").U32(0x99).U16(0x8001).U8(2);   // name, stamp, boolean mask, age
  body.U32(1).U32(1);                               // technique count, boolean-constant count
  // Nested calls write from the inside out: "T", then "VS", then the empty name, which is stored
  // as length 0 with no characters.
  Text(Text(Text(body, "T"), "VS"), "");            // technique, vertex entry, no pixel entry
  body.U8(4).U16(0x12).U16(7).U16(0).U16(0).U8(1);  // four flags, age
  Text(body.U32(1), "FOG").U8(3);                   // one define with its age
  Text(body, "bFog").U8(15).U8(1).U32(1234);        // one boolean constant
  const std::vector<u8> bodyBytes = body.take();
  // The length in front counts the body alone and not its own four bytes.
  const std::vector<u8> file = rec::Writer().U32(static_cast<u32>(bodyBytes.size())).Bytes(bodyBytes).take();
  GRD_FxDescription d;
  // The last two arguments are the stamps the reader expects; they must equal the 0x11 and 0x22
  // stored above.
  const GRD_tt_ReadResult r = d.t_Read(file.data(), file.size(), 0, 0x11, 0x22);
  ASSERT_EQ(r.b_Ok, 1u) << r.o_Fault;
  ASSERT_EQ(d.mo_Effects.size(), 1u);
  const GRD_tt_Fx_Enum& x = d.mo_Effects[0];
  EXPECT_EQ(x.o_Name, "a.fx");
  EXPECT_EQ(x.u32_Stamp, 0x99u);
  EXPECT_EQ(x.u16_BoolMask, 0x8001);
  EXPECT_EQ(x.u8_Age, 2);
  ASSERT_EQ(x.o_Techniques.size(), 1u);
  EXPECT_EQ(x.o_Techniques[0].o_VertexEntry, "VS");
  EXPECT_EQ(x.o_Techniques[0].o_PixelEntry, "");
  // The second of the four flags, to show that they are read as separate 16-bit words in their
  // stored order.
  EXPECT_EQ(x.o_Techniques[0].au16_Flags[1], 7);
  EXPECT_EQ(x.o_Techniques[0].u8_Age, 1);
  ASSERT_EQ(x.o_Defines.size(), 1u);
  EXPECT_EQ(x.o_Defines[0].o_Name, "FOG");
  EXPECT_EQ(x.o_Defines[0].u8_Age, 3);
  ASSERT_EQ(x.o_Bools.size(), 1u);
  EXPECT_EQ(x.o_Bools[0].u8_FirstRegister, 15);
  EXPECT_EQ(x.o_Bools[0].u32_Offset, 1234u);

  // Compiled-shader cache: version 8, then a record with code, one without
  // and one sharing the first one's code.
  const std::vector<u8> code = {1, 2, 3, 4, 5};
  rec::Writer w;
  w.U16(8);
  // Key, stamp, size, code and then the hash of the code.
  StoredKey(w, 1, 0, 1, 3, 5).U32(0x77).U32(static_cast<u32>(code.size())).Bytes(code).U32(Crc32(code));
  // The size 0xFFFFFFFF stands for "no code"; neither code nor hash follows, and the next record
  // starts at once.
  StoredKey(w, 1, 0, 0, 6, 0).U32(0x77).U32(0xFFFFFFFFu);
  // The size 0xFFFFFFFE stands for shared code: after it come the key of the record that has the
  // code and a closing 32-bit 0. The inner call is evaluated first, so the sharing record's own
  // key is written before the key it refers to.
  StoredKey(StoredKey(w, 1, 1, 1, 3, 5).U32(0x77).U32(0xFFFFFFFEu), 1, 0, 1, 3, 5).U32(0);
  std::vector<u8> cache = w.take();
  size_t at = 2;
  GRD_tt_FxListRecord record;
  std::string fault;
  ASSERT_EQ(GRD_b_ReadFxListRecord(cache.data(), cache.size(), &at, 0, &record, &fault), 1u) << fault;
  EXPECT_EQ(record.t_Key.u8_Effect, 1);
  EXPECT_EQ(record.t_Key.u16_Flags, 1);
  EXPECT_EQ(record.t_Key.u32_PixelMask, 5u);
  EXPECT_EQ(record.u32_Stamp, 0x77u);
  EXPECT_EQ(record.o_Code, code);
  ASSERT_EQ(GRD_b_ReadFxListRecord(cache.data(), cache.size(), &at, 0, &record, &fault), 1u) << fault;
  EXPECT_EQ(record.u32_Size, GRD_tt_FxListRecord::kNoCode);
  EXPECT_EQ(record.t_Key.u32_VertexMask, 6u);
  ASSERT_EQ(GRD_b_ReadFxListRecord(cache.data(), cache.size(), &at, 0, &record, &fault), 1u) << fault;
  EXPECT_EQ(record.u32_Size, GRD_tt_FxListRecord::kSharedCode);
  EXPECT_EQ(record.t_Key.u8_Technique, 1);
  EXPECT_EQ(record.t_SharedKey.u32_VertexMask, 3u);
  // The three reads together consumed the file exactly, including the closing 0 of the shared
  // record. A reader that took a field too many or too few would end elsewhere.
  EXPECT_EQ(at, cache.size());
  // A wrong hash refuses the record with code.
  cache[2 + 16 + 8 + code.size()] ^= 1;
  at = 2;
  EXPECT_EQ(GRD_b_ReadFxListRecord(cache.data(), cache.size(), &at, 0, &record, &fault), 0u);
}

TEST_F(ShaderDatabaseTest, StoredFormatsReadFieldByField) {
  // Description: every field, little- and big-endian; a technique with six
  // flags gives its first four.
  for (bool big : {false, true}) {
    // The numbers have different bytes in each position where possible, so a field read in the
    // wrong byte order cannot pass by chance.
    fxcache::FxDescriptionWriter w;
    w.bigEndian = big;
    w.vertexStamp = 0x11223344;
    w.pixelStamp = 0x55667788;
    fxcache::Effect e;
    e.name = "core\\water.fx";
    e.stamp = 0xCAFEF00D;
    e.boolMask = 0x8001;
    e.age = 4;
    e.techniques.push_back({"tech_A", "VS_A", "", {0x12, 7, 0, 0, 9, 9}, 1});
    e.techniques.push_back({"tech_B", "", "PS_B", {0, 0, 0, 0}, 0});
    e.defines = {{"USE_WAVES", 0}, {"USE_FOAM", 3}};
    e.bools = {{"bFog", 15, 1, 1234}, {"abLights", 2, 4, 77}};
    w.effects.push_back(e);
    const std::vector<u8> bytes = w.Build();
    GRD_FxDescription d;
    const GRD_tt_ReadResult r = d.t_Read(bytes.data(), bytes.size(), big, 0x11223344, 0x55667788);
    ASSERT_EQ(r.b_Ok, 1u) << r.o_Fault;
    ASSERT_EQ(d.mo_Effects.size(), 1u);
    const GRD_tt_Fx_Enum& x = d.mo_Effects[0];
    EXPECT_EQ(x.o_Name, "core\\water.fx");
    EXPECT_EQ(x.u32_Stamp, 0xCAFEF00Du);
    EXPECT_EQ(x.u16_BoolMask, 0x8001);
    EXPECT_EQ(x.u8_Age, 4);
    ASSERT_EQ(x.o_Techniques.size(), 2u);
    EXPECT_EQ(x.o_Techniques[0].o_Name, "tech_A");
    EXPECT_EQ(x.o_Techniques[0].o_VertexEntry, "VS_A");
    EXPECT_EQ(x.o_Techniques[0].o_PixelEntry, "");
    EXPECT_EQ(x.o_Techniques[0].au16_Flags[0], 0x12);
    EXPECT_EQ(x.o_Techniques[0].au16_Flags[1], 7);
    EXPECT_EQ(x.o_Techniques[0].u8_Age, 1);
    EXPECT_EQ(x.o_Techniques[1].o_PixelEntry, "PS_B");
    ASSERT_EQ(x.o_Defines.size(), 2u);
    EXPECT_EQ(x.o_Defines[1].o_Name, "USE_FOAM");
    EXPECT_EQ(x.o_Defines[1].u8_Age, 3);
    ASSERT_EQ(x.o_Bools.size(), 2u);
    EXPECT_STREQ(x.o_Bools[1].az_Name, "abLights");
    EXPECT_EQ(x.o_Bools[1].u8_FirstRegister, 2);
    EXPECT_EQ(x.o_Bools[1].u8_Count, 4);
    EXPECT_EQ(x.o_Bools[1].u32_Offset, 77u);
    // Written again with four flags, it is the writer's file with four.
    fxcache::FxDescriptionWriter four = w;
    four.effects[0].techniques[0].flags.resize(4);
    // Writing is compared byte for byte with the fixture writer. The flags are cut to four first
    // because the description keeps no more than that, so the fifth and sixth cannot come back.
    EXPECT_EQ(d.o_Write(big, 0x11223344, 0x55667788), four.Build());
    // Every shorter file is refused, none is read past its end.
    for (size_t n = 0; n < bytes.size(); ++n) {
      // Copied into a vector of exactly n bytes, so a read beyond the end would leave the
      // allocation, where a memory checker can notice it, and not just run on into the rest of the
      // full file.
      std::vector<u8> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_EQ(d.t_Read(cut.data(), cut.size(), big, 0x11223344, 0x55667788).b_Ok, 0u) << n;
    }
  }

  // Cache records: code, no code, shared code.
  for (bool big : {false, true}) {
    fxcache::FxListWriter w(big);
    fxcache::Key k{3, 1, 1, 0x10, 0x20003, 0, 0x40};
    // The code is compared as plain bytes in both rounds: the byte order of the file applies to
    // the numbers around it, not to the code itself.
    const std::vector<u8> code = {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    w.Code(k, 0xAABBCCDD, code);
    w.NoCode({4, 0, 0, 7, 0, 0, 0}, 5);
    w.Shared({4, 1, 1, 0, 8, 0, 0}, 6, k);
    const std::vector<u8> bytes = w.Build();
    // The 16-bit version 8 has its 8 in the first byte when little-endian and in the second when
    // big-endian.
    EXPECT_EQ(bytes[big ? 1 : 0], 8);
    size_t at = 2;
    GRD_tt_FxListRecord r;
    std::string fault;
    // The fourth argument selects the byte order: 2 reads a big-endian file, 0 a little-endian
    // one.
    ASSERT_EQ(GRD_b_ReadFxListRecord(bytes.data(), bytes.size(), &at, big ? 2 : 0, &r, &fault), 1u) << fault;
    EXPECT_EQ(r.t_Key.u8_Effect, 3);
    EXPECT_EQ(r.t_Key.u8_Technique, 1);
    EXPECT_EQ(r.t_Key.u16_Flags, 1);
    EXPECT_EQ(r.t_Key.u32_VertexMask, 0x10u);
    EXPECT_EQ(r.t_Key.u32_PixelMask, 0x20003u);
    EXPECT_EQ(r.t_Key.au16_Bools[1], 0x40);
    EXPECT_EQ(r.u32_Stamp, 0xAABBCCDDu);
    EXPECT_EQ(r.o_Code, code);
    EXPECT_EQ(r.u32_Hash, sys::u32_Crc32(code.data(), code.size()));
    ASSERT_EQ(GRD_b_ReadFxListRecord(bytes.data(), bytes.size(), &at, big ? 2 : 0, &r, &fault), 1u) << fault;
    EXPECT_EQ(r.u32_Size, GRD_tt_FxListRecord::kNoCode);
    EXPECT_EQ(r.t_Key.u32_VertexMask, 7u);
    ASSERT_EQ(GRD_b_ReadFxListRecord(bytes.data(), bytes.size(), &at, big ? 2 : 0, &r, &fault), 1u) << fault;
    EXPECT_EQ(r.u32_Size, GRD_tt_FxListRecord::kSharedCode);
    EXPECT_EQ(r.t_SharedKey.u32_PixelMask, 0x20003u);
    EXPECT_EQ(at, bytes.size());
  }
  // Token streams: the end token must lie inside the code.
  const u32 whole[] = {0xFFFF0300u, 0x01000001u, 0x80000000u, 0x0000FFFFu};
  // The comment token announces two tokens of content, so the 0x0000FFFF right behind it is
  // content and the one at index 4 is the real end.
  const u32 comment[] = {0xFFFF0300u, 0x0002FFFEu, 0x0000FFFFu, 0x0u, 0x0000FFFFu};
  // The instruction announces 15 operands, which is more than the code has left, so the last token
  // is taken as an operand and no end is found.
  const u32 open[] = {0xFFFF0300u, 0x0F000001u, 0x0000FFFFu};
  EXPECT_EQ(GRD_b_CodeEndsInside(whole, sizeof whole), 1u);
  EXPECT_EQ(GRD_b_CodeEndsInside(comment, sizeof comment), 1u);
  EXPECT_EQ(GRD_b_CodeEndsInside(comment, 12), 0u);  // the end token is inside the comment
  EXPECT_EQ(GRD_b_CodeEndsInside(open, sizeof open), 0u);
  // 15 bytes hold just three quarters of the end token, which does not count as an end.
  EXPECT_EQ(GRD_b_CodeEndsInside(whole, 15), 0u);
}

TEST_F(ShaderDatabaseTest, NamesResolveToHandles) {
  WriteShader("test/sample.fx", std::string(kSample) + "#ifdef USE_INSTANCING\n#endif\n" + Technique("tech_First") +
                                    Technique("tech_Second"));
  ASSERT_EQ(Start(), 1u);
  const GRD_FX_HANDLE sample("test/sample.fx");
  ASSERT_TRUE(sample.b_IsValid());
  // Effect names are matched without regard to case, and both kinds of slash are accepted.
  EXPECT_EQ(GRD_FX_HANDLE("TEST/Sample.FX"), sample);
  EXPECT_EQ(GRD_FX_HANDLE("test\\sample.fx"), sample);
  EXPECT_FALSE(GRD_FX_HANDLE("test/other.fx").b_IsValid());
  EXPECT_EQ(GRD_TECH_HANDLE(sample, "tech_Second").mu8_Index, 1);
  // Technique names, unlike effect names, must match in case.
  EXPECT_FALSE(GRD_TECH_HANDLE(sample, "TECH_SECOND").b_IsValid());
  // No effect has the index 200, and the lookup has to answer with an invalid handle instead of
  // reaching past the effect list.
  EXPECT_FALSE(GRD_TECH_HANDLE(GRD_FX_HANDLE(200u), "tech_First").b_IsValid());
  const struct {
    u32 effect;
    const char* name;
    u32 mask;
  } cases[] = {
      {sample.mu8_Index, "USE_RED", 1},                  // the effect's own define, bit 0
      {sample.mu8_Index, "USE_INSTANCING", 0x00010000},  // a global define has no bit of its own
      {GRD_MACRO_HANDLE::kGlobal, "USE_GEOM2", 0x00400000},
      {GRD_MACRO_HANDLE::kGlobal, "USE_RED", 0},         // global tables only
      {sample.mu8_Index, "USE_NOTHING", 0},
  };
  for (const auto& c : cases) {
    const GRD_MACRO_HANDLE m(GRD_FX_HANDLE(c.effect), c.name);
    EXPECT_EQ(m.u32_GetBitMask(), c.mask) << c.name;
    // An unknown name still gives a valid handle, with the mask 0; adding it to a permutation's
    // mask changes nothing.
    EXPECT_TRUE(m.b_IsValid()) << c.name;
  }
  GRD_MACRO_HANDLE m(0u);
  m |= 4;
  // Validity is not the same as having bits: the handle has bit 4 set and must be invalid all the
  // same.
  m.SetInvalid();
  EXPECT_FALSE(m.b_IsValid());
}

// Of two files whose names differ only in case, the first scanned stands
// for the name and the other is left out with a message.
TEST_F(ShaderDatabaseTest, FilesDifferingOnlyInCaseGiveOneEffect) {
  // The two files differ in their techniques so that the test can tell which one was kept. It
  // needs a file system that distinguishes case; elsewhere the second write would replace the
  // first file.
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First") + Technique("tech_Second"));
  WriteShader("test/Sample.fx", std::string(kSample) + Technique("tech_Second"));
  ASSERT_EQ(Start(), 1u);
  EXPECT_TRUE(Logged("test/sample.fx: another file has the same name but for case")) << Messages();
  const GRD_FX_HANDLE sample("test/sample.fx");
  ASSERT_TRUE(sample.b_IsValid());
  // 'S' sorts before 's' in byte order. In Sample.fx tech_Second is the sole technique and has
  // index 0; in sample.fx it would have index 1.
  EXPECT_EQ(GRD_TECH_HANDLE(sample, "tech_Second").mu8_Index, 0);  // Sample.fx, first in byte order
  EXPECT_FALSE(GRD_TECH_HANDLE(sample, "tech_First").b_IsValid());
}

TEST_F(ShaderDatabaseTest, RecentlyUsedCacheHoldsSixteenKeysOfOneFrame) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First"));
  ASSERT_EQ(Start(), 1u);
  // The start-up has made lookups of its own. The flip empties the recently-used cache and puts
  // the cursor back to 0, a known starting point.
  Driver().Flip();
  EXPECT_EQ(Db().u32_GetMruCursor(), 0u);
  std::vector<GRD_ShaderKey> keys;
  // The vertex masks 0, 0x100, 0x200 up to 0x1000 make 17 different keys, one more than the cache
  // has slots.
  for (u32 i = 0; i < 17; ++i) keys.push_back(Key("test/sample.fx", "tech_First", i << 8, 0));
  for (u32 i = 0; i < 16; ++i) Get(keys[i]);
  EXPECT_EQ(std::memcmp(&Db().t_GetMruKey(15), &keys[0], 16), 0);  // filled from slot 15 down
  EXPECT_EQ(std::memcmp(&Db().t_GetMruKey(0), &keys[15], 16), 0);
  // The cursor steps down before storing and wraps at 16: the first key went to slot 15, the
  // sixteenth to slot 0, and this one goes to 15 again, replacing keys[0].
  Get(keys[16]);  // the seventeenth takes the slot filled first
  EXPECT_EQ(std::memcmp(&Db().t_GetMruKey(15), &keys[16], 16), 0);
  const u32 cursor = Db().u32_GetMruCursor();
  const auto first = Get(keys[16]);  // a hit moves nothing
  EXPECT_EQ(Db().u32_GetMruCursor(), cursor);
  // After the frame's flip the lookup goes to the tables again.
  Driver().Flip();
  // Effect 0xFF marks an empty slot.
  EXPECT_EQ(Db().t_GetMruKey(15).u8_Effect, 0xFF);
  const u32 compiles = Db().u32_GetCompileCount();
  // The tables outlive the frame, so the same pointers come back and nothing is compiled.
  EXPECT_EQ(Get(keys[16]), first);
  EXPECT_EQ(Db().u32_GetCompileCount(), compiles);
  // The flip set the cursor to 0 and the one lookup since then moved it to 15.
  EXPECT_EQ(Db().u32_GetMruCursor(), 15u);

  // A key with a second boolean-constant word is looked up, recorded and
  // compiled as the same key with 0.
  GRD_ShaderKey withBools = Key("test/sample.fx", "tech_First", 0, 1);
  withBools.au16_Bools[1] = 5;
  const auto asked = Get(withBools);
  EXPECT_EQ(asked.second->mt_Key.au16_Bools[1], 0);
  EXPECT_EQ(asked.second->mt_Key.u32_PixelMask, 1u);
  const std::vector<u8> keyList = ReadBytes(Cache("keyList_PC.kl"));
  ASSERT_GE(keyList.size(), 16u);
  GRD_ShaderKey last;
  // The last 16 bytes are the newest miss. It is the pixel key (flag 1), because the vertex shader
  // with mask 0 has existed since keys[0].
  std::memcpy(&last, keyList.data() + keyList.size() - 16, 16);
  EXPECT_EQ(last.au16_Bools[1], 0);
  EXPECT_EQ(last.u16_Flags, 1);
  // Asking with the second word at 0 leads to the very same shader, so the two spellings do not
  // take up two permutations.
  EXPECT_EQ(Get(Key("test/sample.fx", "tech_First", 0, 1)).second, asked.second);
}

TEST_F(ShaderDatabaseTest, TextScansOfAnEffect) {
  GRD_tt_ShaderSources sources;
  // USE_NOT stands inside a comment and must not be taken as an entry.
  GRD_u32_ReadDefines("// comment 0x1\nUSE_GLOBAL 0x00010000 /* USE_NOT 0x2 */ USE_ZERO 0x0\n", &sources.ao_Globals[0]);
  ASSERT_EQ(sources.ao_Globals[0].size(), 1u);  // the zero mask is left out
  EXPECT_STREQ(sources.ao_Globals[0][0].az_Name, "USE_GLOBAL");
  // One made-up effect that puts the cases next to each other: a define the effect sets itself, a
  // global one, a repeated one, used and unused boolean constants, technique flags and missing
  // entries.
  const std::string text =
      "#define OWN_MACRO 1\n"
      "#ifdef OWN_MACRO\n#endif\n"
      "#if defined(USE_A) || defined(USE_GLOBAL)\n#elif USE_B\n#endif\n"
      "#ifdef USE_A\n#endif\n"
      "M_DECL_BCONST(bool, PS, bUsed, 3);\n"
      "M_DECL_BCONST(bool, PS, bUnused, 4);\n"
      "M_DECL_ARRBCONST(bool, abLights, 6, 2);\n"
      "float4 f() { return bUsed ? abLights[0] : 0; }\n"
      "technique tech_Flags < int COMPIL_FLAG_SIGNTEX = 1F; int COMPIL_FLAG_REGCOUNT = 12; > { pass p0 {\n"
      "  VertexShader = compile vs_3_0 VS_One(); PixelShader = compile ps_3_0 pnull(); } }\n"
      "technique tech_NoPixel { pass p0 { VertexShader = compile vs_3_0 pnull(); } }\n";
  GRD_tt_Fx_Enum effect;
  GRD_ParseEffect(text, sources, &effect);
  EXPECT_EQ(effect.u32_Changed, 1u);
  ASSERT_EQ(effect.o_Techniques.size(), 2u);
  EXPECT_EQ(effect.o_Techniques[0].o_Name, "tech_Flags");
  // This flag is written as 1F and read as hexadecimal, whereas the register count 12 in the next
  // check is read as decimal.
  EXPECT_EQ(effect.o_Techniques[0].au16_Flags[0], 0x1F);
  EXPECT_EQ(effect.o_Techniques[0].au16_Flags[1], 12);
  EXPECT_EQ(effect.o_Techniques[0].o_VertexEntry, "VS_One");
  EXPECT_EQ(effect.o_Techniques[0].o_PixelEntry, "");  // pnull
  EXPECT_EQ(effect.o_Techniques[1].o_VertexEntry, "");
  EXPECT_EQ(effect.o_Techniques[1].o_PixelEntry, "");  // no PixelShader further on
  // Own #defines and global defines get no bit; a repeated name one.
  std::vector<std::string> names;
  for (const auto& d : effect.o_Defines) names.push_back(d.o_Name);
  // The order matters, since a define's position decides its bit: USE_A gets bit 0 and USE_B bit
  // 1.
  EXPECT_EQ(names, (std::vector<std::string>{"USE_A", "USE_B"}));
  // The unused constant sets no bit.
  ASSERT_EQ(effect.o_Bools.size(), 3u);
  // The unused constant is still listed, which is why abLights is the third entry and not the
  // second.
  EXPECT_STREQ(effect.o_Bools[2].az_Name, "abLights");
  EXPECT_EQ(effect.o_Bools[2].u8_FirstRegister, 6);
  EXPECT_EQ(effect.o_Bools[2].u8_Count, 2);
  // bUsed sits in register 3, and abLights takes two registers from 6 on, so the mask is 0x08 +
  // 0x40 + 0x80 = 0xC8. Bit 4 of bUnused stays clear.
  EXPECT_EQ(effect.u16_BoolMask, (1u << 3) | (1u << 6) | (1u << 7));

  // Comments, includes.
  EXPECT_EQ(GRD_o_StripComments("a/*x*/b// y\nc/* open"), "ab\nc");
  // The stored names are lower case with backslashes, while the includes use slashes and, in one
  // case, capitals, so they match only after being normalised.
  sources.o_Files = {{"inc\\self.fxh", "S1 #include \"inc/self.fxh\" S2"},
                     {"inc\\b.fxh", "B #include \"inc/missing.fxh\" #include \"notes.txt\"."}};
  // The file is expanded once; its include of itself becomes the error marker, which stops the
  // recursion. The line break after the marker ends the // comment, so " S2!" remains code.
  EXPECT_EQ(sources.o_ExpandIncludes("#include \"INC/self.fxh\"!"),
            "S1 // ERROR! Missing included file!\n S2!");
  // The missing .fxh leaves a marker, but the include of "notes.txt" vanishes without one, leaving
  // just the space before it and the full stop.
  EXPECT_EQ(sources.o_ExpandIncludes("#include \"inc/b.fxh\""), "B // ERROR! Missing included file!\n .");
}

TEST_F(ShaderDatabaseTest, TechniqueAddedMidFileAndChangedDefineFiles) {
  WriteShader("test/sample.fx", std::string(kSample) + Technique("tech_First") + Technique("tech_Second"));
  ASSERT_EQ(Start(), 1u);
  // Kept across the restart below to compare the index the effect had then with the one it gets
  // afterwards.
  const GRD_FX_HANDLE sample("test/sample.fx");
  WriteShader("test/sample.fx",
              std::string(kSample) + Technique("tech_First") + Technique("tech_New") + Technique("tech_Second"));
  Restart();
  EXPECT_EQ(GRD_FX_HANDLE("test/sample.fx"), sample);
  EXPECT_EQ(GRD_TECH_HANDLE(sample, "tech_First").mu8_Index, 0);
  EXPECT_EQ(GRD_TECH_HANDLE(sample, "tech_Second").mu8_Index, 1);
  // Second in the text but last by index: known techniques keep their numbers and new ones are
  // appended. Cached keys name techniques by index, so renumbering by text order would make them
  // refer to the wrong technique.
  EXPECT_EQ(GRD_TECH_HANDLE(sample, "tech_New").mu8_Index, 2);
  EXPECT_TRUE(Db().o_GetMessages().empty()) << Messages();
  // A comment in a defines file changes nothing; an entry rebuilds.
  std::vector<u8> vs = ReadBytes(Shaders() + "/VS_defines.txt");
  ASSERT_EQ(vs[0], '/');
  const std::string comment = "/* another comment */";
  vs.insert(vs.begin(), comment.begin(), comment.end());
  WriteBytes(Shaders() + "/VS_defines.txt", vs);
  Restart();
  // The stamp of the define files ignores comments, so the stored description still fits and no
  // message appears.
  EXPECT_TRUE(Db().o_GetMessages().empty()) << Messages();
  const std::string entry = "USE_EXTRA 0x01000000\n";
  vs.insert(vs.end(), entry.begin(), entry.end());
  WriteBytes(Shaders() + "/VS_defines.txt", vs);
  Restart();
  EXPECT_TRUE(Logged("FxDescription_PC.fxd: made with other define files")) << Messages();
  // The mask comes straight from the entry just added, which shows that the rebuilt start-up reads
  // the define file anew.
  EXPECT_EQ(GRD_MACRO_HANDLE(GRD_FX_HANDLE(254u), "USE_EXTRA").u32_GetBitMask(), 0x01000000u);
}

TEST_F(ShaderDatabaseTest, BrokenSourcesDrawWithTheDefaultShader) {
  // Lies next to the shader folder, so "../outside.fxh" does exist on disk. That test/leaving.fx
  // still fails shows that includes are not followed out of the folder.
  WriteBytes(mo_Temp.File("outside.fxh"), {'/', '/', '\n'});
  WriteShader("test/self.fx", "#include \"test/self.fx\"\n" + std::string(kSample) + Technique("tech_T"));
  WriteShader("test/missing.fx", "#include \"test/none.fxh\"\n" + std::string(kSample) + Technique("tech_T"));
  WriteShader("test/leaving.fx", "#include \"../outside.fxh\"\n" + std::string(kSample) + Technique("tech_T"));
  WriteShader("test/syntax.fx", std::string(kSample) + "float4 PS_Bad() : COLOR0 { return float4(1, 1, 1 1); }\n" +
                                    Technique("tech_T", "VS_Sample", "PS_Bad"));
  WriteShader("test/pnull.fx", std::string(kSample) + Technique("tech_T", "VS_Sample", "pnull"));
  std::string many = kSample;
  // With USE_RED from kSample these make 31 defines of the effect's own, over the limit of 29; the
  // mask 0x7FFFFFFF used below asks for all 31 bits.
  for (int i = 0; i < 30; ++i) many += "#ifdef USE_D" + std::to_string(i) + "\n#endif\n";
  WriteShader("test/many.fx", many + Technique("tech_T"));
  ASSERT_EQ(Start(), 1u);
  GRD_PixelShader* defaultPs = nullptr;
  Driver().GetDefaultShaders(nullptr, &defaultPs, 1);
  // Has to be certain before the loop: if the default had no device shader, the comparisons below
  // could hold with null on both sides.
  ASSERT_TRUE(defaultPs != nullptr && defaultPs->b_IsCompiled());
  const struct {
    const char* effect;
    u32 pixelMask;
    const char* logged;
  } cases[] = {
      {"test/self.fx", 0, "|___ test\\self.fx shader, compilation failed !"},
      {"test/missing.fx", 0, "|___ test\\missing.fx shader, compilation failed !"},
      {"test/leaving.fx", 0, "|___ test\\leaving.fx shader, compilation failed !"},
      {"test/syntax.fx", 0, "(10,"},  // the line of the error, after "\memory"
      {"test/pnull.fx", 0, "|___ test\\pnull.fx shader, compilation failed !"},
      {"test/many.fx", 0x7FFFFFFF, "defines, more than 29"},
  };
  for (const auto& c : cases) {
    const GRD_FX_HANDLE fx(c.effect);
    ASSERT_TRUE(fx.b_IsValid()) << c.effect;
    GRD_Shader pair;
    pair.Init(fx, GRD_TECH_HANDLE(fx, "tech_T"), 0, c.pixelMask);
    ASSERT_NE(pair.po_GetPixelShader(), nullptr) << c.effect;
    // A failed compile gives a shader object without code, not a null pointer, so callers can keep
    // and set it like others.
    EXPECT_FALSE(pair.po_GetPixelShader()->b_IsCompiled()) << c.effect;
    // Compares device shaders: what the driver set for the broken pair is the default pixel
    // shader's own.
    EXPECT_EQ(DrawnPixelShader(pair.po_GetPixelShader()), defaultPs->po_GetShader()) << c.effect;
    EXPECT_TRUE(Logged(c.logged)) << c.effect << "\n" << Messages();
  }
  // The self-including effect still has its marker in the expanded text and
  // is described.
  EXPECT_EQ(GRD_TECH_HANDLE(GRD_FX_HANDLE("test/self.fx"), "tech_T").mu8_Index, 0);
  // A key naming no technique list gives shaders without code.
  GRD_ShaderKey outside;
  // No effect has this index, so no technique can be found for it. The lookup must still return
  // two objects, and drawing with them falls back to the default shader as in the cases above.
  outside.u8_Effect = 200;
  outside.u8_Technique = 3;
  const auto pair = Get(outside);
  ASSERT_TRUE(pair.first != nullptr && pair.second != nullptr);
  EXPECT_FALSE(pair.second->b_IsCompiled());
  EXPECT_EQ(DrawnPixelShader(pair.second), defaultPs->po_GetShader());
}

}  // namespace
