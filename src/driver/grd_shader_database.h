// The shader database: the effect description built from the shader folder
// (effects, their techniques with entry names, their own defines and boolean
// constants, the global define tables), the per-technique tables of compiled
// permutations, the lookup with its recently-used cache, and the two cache
// files that keep the description and the compiled code between runs.
//
// Renderers resolve names to handles once (GRD_FX_HANDLE, GRD_TECH_HANDLE,
// GRD_MACRO_HANDLE) and at draw time look a 16-byte key up. A permutation
// that the tables do not hold is compiled on the spot, appended to the
// compiled-shader cache and kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/containers/too_hash.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_shader.h"
#include "platform/gfx/gfxx.h"
#include "platform/sys/types.h"

// ---- Handles ----

// One effect of the description, by index (255: none).
class GRD_FX_HANDLE {
 public:
  // The effect whose stored name equals the normalised file name (A-Z to
  // lower case, '/' to '\').
  explicit GRD_FX_HANDLE(const char* fileName);
  explicit GRD_FX_HANDLE(u32 value) : mu8_Index(static_cast<u8>(value)) {}
  u32 b_IsValid() const { return mu8_Index != 255; }
  bool operator==(const GRD_FX_HANDLE& other) const { return mu8_Index == other.mu8_Index; }
  u8 mu8_Index = 255;
};

// One technique of an effect, by index (255: none).
class GRD_TECH_HANDLE {
 public:
  // The first technique of the effect with exactly this name.
  GRD_TECH_HANDLE(GRD_FX_HANDLE effect, const char* name);
  explicit GRD_TECH_HANDLE(u32 value) : mu8_Index(static_cast<u8>(value)) {}
  u32 b_IsValid() const { return mu8_Index != 255; }
  bool operator==(const GRD_TECH_HANDLE& other) const { return mu8_Index == other.mu8_Index; }
  u8 mu8_Index = 255;
};

// A define's mask (0xFFFFFFFF: invalid; 0: not found, which combines as
// nothing).
class GRD_MACRO_HANDLE {
 public:
  // Effect index 254 searches the global tables only.
  static constexpr u8 kGlobal = 254;
  GRD_MACRO_HANDLE(GRD_FX_HANDLE effect, const char* name);
  explicit GRD_MACRO_HANDLE(u32 mask) : mu32_Mask(mask) {}
  u32 u32_GetBitMask() const { return mu32_Mask; }
  operator u32() const { return mu32_Mask; }
  GRD_MACRO_HANDLE& operator|=(u32 mask) {
    mu32_Mask |= mask;
    return *this;
  }
  GRD_MACRO_HANDLE& operator&=(u32 mask) {
    mu32_Mask &= mask;
    return *this;
  }
  bool operator==(const GRD_MACRO_HANDLE& other) const { return mu32_Mask == other.mu32_Mask; }
  void SetInvalid() { mu32_Mask = 0xFFFFFFFFu; }
  u32 b_IsValid() const { return mu32_Mask != 0xFFFFFFFFu; }
  u32 mu32_Mask = 0;
};

// ---- The effect description ----

struct GRD_tt_GlobalMacroEntry {
  char az_Name[64] = {};
  u32 u32_Mask = 0;
};

struct GRD_tt_Tech_Enum {
  std::string o_Name;
  std::string o_VertexEntry;  // empty: none
  std::string o_PixelEntry;   // empty: none
  // Signed-texture mask, register count, two always 0.
  u16 au16_Flags[4] = {};
  u8 u8_Age = 0;
};

struct GRD_tt_Fx_Macros_Elem {
  std::string o_Name;
  u8 u8_Age = 0;  // only defines of age 0 are found by name and compiled in
};

struct tt_BoolParsingInfo {
  char az_Name[128] = {};
  u8 u8_FirstRegister = 255;
  u8 u8_Count = 1;
  u32 u32_Offset = 0;
};

struct GRD_tt_Fx_Enum {
  std::vector<GRD_tt_Tech_Enum> o_Techniques;
  std::vector<GRD_tt_Fx_Macros_Elem> o_Defines;  // position = bit in the masks
  std::vector<tt_BoolParsingInfo> o_Bools;
  std::string o_Name;
  u32 u32_Stamp = 0;    // CRC-32 of the text with its includes expanded
  u32 u32_Changed = 0;  // parsed from its text in this run
  u16 u16_BoolMask = 0;
  u8 u8_Age = 0;  // start-ups in a row without the file
};

// What the readers of the stored formats report: 1 read, 0 refused with a
// text naming the fault.
struct GRD_tt_ReadResult {
  u32 b_Ok = 0;
  u32 b_OtherVersion = 0;  // a well-formed head with a version other than ours
  u32 b_OtherStamps = 0;   // made with other define files
  std::string o_Fault;
};

class GRD_FxDescription : public MEM_Allocator_S {
 public:
  static constexpr u32 kVersion = 6;
  static constexpr u32 kMaxEffects = 255;
  static constexpr u32 kMaxTechniques = 255;

  // Reads the description from the cache folder: 1 when a description of
  // version 6 made with these define stamps was read.
  u32 b_Load(const char* fileName);
  // Writes it to the cache folder (made when missing), over an existing
  // file from its start; target platforms 2 and 3 are big-endian.
  void Save(const char* fileName, u32 targetPlatform);

  // The stored form: body length, version, the two stamps, the effects.
  std::vector<u8> o_Write(u32 bigEndian, u32 vertexStamp, u32 pixelStamp) const;
  // Reads the stored form, checking every length and count against what is
  // left; the description is emptied first.
  GRD_tt_ReadResult t_Read(const u8* data, size_t size, u32 bigEndian, u32 vertexStamp, u32 pixelStamp);

  // Index of the effect with this stored name, or -1.
  i32 i32_Find(const std::string& name) const;

  std::vector<GRD_tt_Fx_Enum> mo_Effects;
  GRD_FxDescription* mpo_Link = nullptr;
};

// The shader sources and global define tables of one scan.
struct GRD_tt_ShaderSources {
  static constexpr u32 kVertexInitialStamp = 0xDEADBEEFu;
  static constexpr u32 kPixelInitialStamp = 0xBAADC0DEu;
  std::vector<std::pair<std::string, std::string>> o_Files;  // normalised name, text without comments
  std::vector<GRD_tt_GlobalMacroEntry> ao_Globals[2];        // 0 vertex, 1 pixel
  u32 au32_Stamps[2] = {kVertexInitialStamp, kPixelInitialStamp};

  // The text of a file by name (normalised here), or null.
  const std::string* po_Find(const char* name) const;
  // The text with every include of a file of the table replaced by that
  // file's expanded text; a missing file (or one already being expanded)
  // leaves the missing-file marker line.
  std::string o_ExpandIncludes(const std::string& text) const;
};

// Text scans, shared by the build and the tests.
// A copy without "/* ... */" and "// ..." comments; an unclosed "/*" ends the
// text.
std::string GRD_o_StripComments(std::string_view text);
// A-Z to lower case, '/' to '\'.
std::string GRD_o_NormaliseName(const char* name);
// Reads the defines-file text into the table; returns its stamp (CRC-32 of
// the text without comments). Entries with a zero mask are left out.
u32 GRD_u32_ReadDefines(const std::string& text, std::vector<GRD_tt_GlobalMacroEntry>* table);
// Parses an expanded effect text: techniques, own defines, boolean constants.
void GRD_ParseEffect(const std::string& text, const GRD_tt_ShaderSources& sources, GRD_tt_Fx_Enum* effect);
// Merges a new scan into the old description (indices of the old one win);
// 1 when something changed.
u32 GRD_b_MergeDescription(GRD_FxDescription* old, const GRD_FxDescription& scanned);

// ---- Cache records ----

struct GRD_tt_FxListRecord {
  GRD_ShaderKey t_Key;
  u32 u32_Stamp = 0;
  u32 u32_Size = 0;  // kNoCode, kSharedCode or the code bytes
  std::vector<u8> o_Code;
  u32 u32_Hash = 0;
  GRD_ShaderKey t_SharedKey;
  static constexpr u32 kNoCode = 0xFFFFFFFFu;
  static constexpr u32 kSharedCode = 0xFFFFFFFEu;
};

// Reads one record at *offset; 1 and the offset past it, or 0 with the fault
// (a record that does not fit or fails its hash).
u32 GRD_b_ReadFxListRecord(const u8* data, size_t size, size_t* offset, u32 targetPlatform, GRD_tt_FxListRecord* record,
                           std::string* fault);
// Appends one record in the target's byte order.
void GRD_WriteFxListRecord(std::vector<u8>* out, u32 targetPlatform, const GRD_ShaderKey& key, u32 stamp,
                           const void* code, u32 size, const GRD_ShaderKey* sharedKey);
// 1 when code of `bytes` bytes is a whole token stream whose end token lies
// inside it, so that the device never reads past the block.
u32 GRD_b_CodeEndsInside(const void* code, size_t bytes);

// Reads a whole file into *out: 1, or 0 when it cannot be opened or read.
u32 GRD_b_ReadWholeFile(const std::string& path, std::string* out);

// ---- Technique tables and the database ----

class GRD_ShaderDatabase;

class GRD_ShaderTechList : public MEM_Allocator_S {
 public:
  GRD_ShaderTechList(GRD_ShaderDatabase* database, u8 effect, u8 technique);
  ~GRD_ShaderTechList();
  GRD_ShaderTechList(const GRD_ShaderTechList&) = delete;
  GRD_ShaderTechList& operator=(const GRD_ShaderTechList&) = delete;

  // The vertex (flags bit 0 clear) or pixel shader of a permutation,
  // compiled on a miss.
  GRD_Resource* po_GetShader(const GRD_ShaderKey& key);
  // Compiles one permutation, records it in the cache and the table.
  GRD_Resource* po_Compile(const GRD_ShaderKey& key);
  // Releases every shader of both tables.
  void Empty();

  // The shader the table holds for a permutation (null when none); a
  // permutation loaded from the compiled-shader cache and not asked for yet
  // is not made by these.
  GRD_VertexShader* po_FindVertex(u32 mask) const;
  GRD_PixelShader* po_FindPixel(u32 mask, u32 bools) const;
  // Permutations loaded from the compiled-shader cache get their shader
  // object and device shader when first asked for: b_AddLoaded records the
  // database's loaded record `index` for a permutation the table does not
  // hold yet, made or loaded (1), else adds nothing (0); po_MakeLoaded makes
  // the shader of the permutation's loaded record, if it has one, and puts
  // it in the table when the device takes the code (null otherwise).
  u32 b_AddLoaded(u32 pixel, u32 mask, u32 bools, u32 index);
  GRD_Resource* po_MakeLoaded(u32 pixel, u32 mask, u32 bools);
  void InsertVertex(u32 mask, GRD_VertexShader* shader);
  void InsertPixel(u32 mask, u32 bools, GRD_PixelShader* shader);
  u32 u32_GetVertexCount() const { return mo_Vertex.u32_GetCount(); }
  u32 u32_GetPixelCount() const { return mo_Pixel.u32_GetCount(); }

  struct PixelKey {
    u32 u32_Mask;
    u32 u32_Bools;  // first boolean-constant word in the low half
    bool operator==(const PixelKey& o) const { return u32_Mask == o.u32_Mask && u32_Bools == o.u32_Bools; }
  };
  gfx::x::Macro mat_Defines[32] = {};

 private:
  GRD_ShaderDatabase* mpo_Database;
  u8 mu8_Effect, mu8_Technique;
  TOOhash<u32, GRD_VertexShader*, 4> mo_Vertex;
  TOOhash<PixelKey, GRD_PixelShader*, 8> mo_Pixel;
  // Loaded and not yet made: the index of the database's loaded record, by
  // vertex mask, by pixel mask (keys without boolean-constant words) and by
  // pixel mask and constants (the others; made when first needed).
  TOOhash<u32, u32, 4>* po_LoadedTable(u32 pixel, u32 mask, u32 bools);
  TOOhash<u32, u32, 4> mo_LoadedVertex;
  TOOhash<u32, u32, 4> mo_LoadedPixel;
  TOOhash<PixelKey, u32, 8> mo_LoadedPixelBools;
};

class GRD_ShaderDatabase : public MEM_Allocator_S {
 public:
  static constexpr u16 kFxListVersion = 8;
  static constexpr u32 kMruSlots = 16;

  // shaderPath: the shader folder; cachePath: the cache folder; fxListName:
  // the compiled-shader cache's file name.
  GRD_ShaderDatabase(const char* shaderPath, const char* cachePath, const char* fxListName);
  ~GRD_ShaderDatabase();
  GRD_ShaderDatabase(const GRD_ShaderDatabase&) = delete;
  GRD_ShaderDatabase& operator=(const GRD_ShaderDatabase&) = delete;
  // The database of the driver (null when none).
  static GRD_ShaderDatabase* po_Current();

  // Start-up: deletes a compiled-shader cache of another version, builds
  // the description, compacts and loads the cache.
  void StartUp();
  // Reads the defines files, the old description and the sources, parses,
  // merges, writes the description when it changed and installs it.
  void BuildShaderDatabase(u32 startUp);
  void SetDescription(GRD_FxDescription* description, u32 startUp);
  u32 b_LoadFxList();
  // Drops the records of effects whose stamp changed: counts of dropped
  // records and of records made shared (always 0).
  void CompactFxList(u32* dropped, u32* shared);

  void GetShaders(const GRD_ShaderKey& key, GRD_VertexShader** vertexShader, GRD_PixelShader** pixelShader);
  void ResetMRU();
  // Records the key a pair was made from: 1 when the pair was not known.
  u32 b_MapShader(GRD_Shader* pair, const GRD_ShaderKey& key);
  // The key recorded for a pair (1), or 0.
  u32 b_GetMappedKey(const GRD_Shader* pair, GRD_ShaderKey* key) const;
  void ForgetShader(const GRD_Shader* pair);

  // Compiles one shader of an effect (profile index of the profile table):
  // the code, or null with the compiler's messages logged.
  gfx::x::Buffer* po_CompileShader(const char* effectName, u32 profileIndex, gfx::x::Macro* defines, const char* entry);
  // Builds the define list of a mask into the technique list's scratch list;
  // 0 (logged) when more than 29 defines are on.
  u32 b_BuildDefineList(u32 effect, u32 mask, u32 pixel, gfx::x::Macro* list);
  // Appends a record to the compiled-shader cache, a key to the key list.
  void AppendFxListRecord(const GRD_ShaderKey& key, u32 stamp, const void* code, u32 size);
  void AppendKey(const GRD_ShaderKey& key);

  const GRD_FxDescription* po_GetDescription() const { return mpo_Description; }
  const GRD_tt_ShaderSources& t_GetSources() const { return mt_Sources; }
  GRD_ShaderTechList* po_GetTechList(u32 effect, u32 technique) const;
  GRD_ShaderTechList* po_MakeTechList(u32 effect, u32 technique);
  // Makes the shader object of a loaded record with its device shader: null
  // when the device refuses the code.
  GRD_Resource* po_MakeLoadedShader(u32 index);
  GRD_VertexShader* po_GetEmptyVertex() const { return mpo_EmptyVertex; }
  GRD_PixelShader* po_GetEmptyPixel() const { return mpo_EmptyPixel; }
  u32 u32_GetCompileCount() const { return mu32_Compiles; }
  u16 u16_GetFxListVersion() const { return mu16_FxListVersion; }
  // The recently-used cache: the key of a slot and the cursor.
  const GRD_ShaderKey& t_GetMruKey(u32 slot) const { return mat_Mru[slot % kMruSlots].t_Key; }
  u32 u32_GetMruCursor() const { return mu32_Cursor; }
  // Messages of the build and the caches, in order.
  const std::vector<std::string>& o_GetMessages() const { return mo_Messages; }
  void Log(const std::string& text, u32 value = 0);
  // The path of a file of the cache or shader folder.
  std::string o_CacheFile(const char* name) const;
  std::string o_ShaderFile(const char* name) const;

 private:
  void ScanFolder(const std::string& folder, const std::string& relative);
  std::vector<char> mo_ScanBuffer;  // the file being read by the scan
  // Compacts the compiled-shader cache (its bytes as read, or null to read
  // the file); with `load`, also loads the records kept.
  void CompactFxList(u32* dropped, u32* shared, u32 load, const std::string* read);
  void LoadFxListRecord(const GRD_tt_FxListRecord& record);
  void EmptyEffect(u32 effect);

  std::string mo_ShaderPath, mo_CachePath, mo_FxListName;
  std::vector<std::vector<GRD_ShaderTechList*>> mo_Effects;
  GRD_FxDescription* mpo_Description = nullptr;
  GRD_tt_ShaderSources mt_Sources;
  u16 mu16_FxListVersion = kFxListVersion;
  TOOhash<const GRD_Shader*, GRD_ShaderKey, 4> mo_ShaderMap;
  struct MruSlot {
    GRD_ShaderKey t_Key;
    GRD_VertexShader* po_Vertex;
    GRD_PixelShader* po_Pixel;
  };
  MruSlot mat_Mru[kMruSlots];
  u32 mu32_Cursor = 0;
  u32 mu32_Compiles = 0;
  GRD_VertexShader* mpo_EmptyVertex = nullptr;
  GRD_PixelShader* mpo_EmptyPixel = nullptr;
  std::vector<std::string> mo_Messages;
  // Records of the compiled-shader cache whose shaders are made when first
  // asked for (their code, as tokens, in one block).
  struct LoadedRecord {
    GRD_ShaderKey t_Key;
    u32 u32_Hash;
    u32 u32_Words;
    size_t z_First;
  };
  std::vector<LoadedRecord> mo_Loaded;
  std::vector<u32> mo_LoadedWords;
};
