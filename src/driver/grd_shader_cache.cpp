// Shader compilation and the two cache files: the define list of a
// permutation, the include handler over the shader folder, compiling with
// the device compiler and logging its messages, the compiled-shader cache
// (version check, compaction, loading, appending) and the key list.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "platform/sys/file.h"

namespace {

const char* const kProfiles[17] = {"undefined shader version", "vs_1_1", "xvs.1.1", "vs_2_0", "vs_2_a", "vs_3_0",
                                   "vs_3_0", "sce_vp_rsx", "ps_1_1", "xps.1.1", "ps_1_4", "ps_2_0",
                                   "ps_2_a", "ps_2_b", "ps_3_0", "ps_3_0", "sce_fp_rsx"};

// At most this many defines of a permutation: the list holds 32 pairs, two
// taken by the driver's own defines and one by the end pair.
constexpr u32 kMaxDefines = 29;

// Include names from shader text stay inside the shader folder.
bool IsInsideName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':') != nullptr)
    return false;
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (part == "..") return false;
      part.clear();
      if (*p == '\0') return true;
    } else {
      if (static_cast<unsigned char>(*p) < 0x20) return false;
      part += *p;
    }
  }
}

// Reads included files from the shader folder (prefix = folder and a
// separator), each whole with a terminating zero.
class GRD_ShaderInclude_PC : public gfx::x::Include {
 public:
  explicit GRD_ShaderInclude_PC(const std::string& folder) : mo_Prefix(folder + "/") {}
  i32 Open(gfx::x::IncludeType, const char* name, const void*, const void** data, u32* bytes) override {
    if (!IsInsideName(name)) return 1;
    std::string path = mo_Prefix + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    std::string text;
    if (!GRD_b_ReadWholeFile(path, &text)) return 1;
    char* block = new char[text.size() + 1];
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    *data = block;
    *bytes = static_cast<u32>(text.size());
    return 0;
  }
  i32 Close(const void* data) override {
    delete[] static_cast<const char*>(data);
    return 0;
  }

 private:
  std::string mo_Prefix;
};

void AppendBytes(const std::string& path, const void* data, size_t size, u16 headVersion) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const bool exists = std::filesystem::exists(path, ignored);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!exists && headVersion != 0) {
    const u8 head[2] = {static_cast<u8>(headVersion), static_cast<u8>(headVersion >> 8)};
    out.write(reinterpret_cast<const char*>(head), 2);
  }
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

// ---- Compilation ----

u32 GRD_ShaderDatabase::b_BuildDefineList(u32 effect, u32 mask, u32 pixel, gfx::x::Macro* list) {
  u32 n = 0;
  auto add = [&](const char* name) {
    if (n < kMaxDefines) list[n] = {name, "1"};
    ++n;
  };
  if (mask != 0 && mpo_Description != nullptr && effect < mpo_Description->mo_Effects.size()) {
    const auto& defines = mpo_Description->mo_Effects[effect].o_Defines;
    for (size_t i = 0; i < defines.size() && i < 32; ++i)
      if (defines[i].u8_Age == 0 && (mask & (1u << i))) add(defines[i].o_Name.c_str());
    for (const GRD_tt_GlobalMacroEntry& e : mt_Sources.ao_Globals[pixel ? 1 : 0])
      if (e.u32_Mask & mask) add(e.az_Name);
  }
  if (n > kMaxDefines) {
    Log("mask 0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", mask);
      return std::string(hex);
    }() + " switches on " + std::to_string(n) + " defines, more than " + std::to_string(kMaxDefines) +
        ": the permutation is not compiled");
    list[0] = {nullptr, nullptr};
    return 0;
  }
  list[n] = {nullptr, nullptr};
  return 1;
}

gfx::x::Buffer* GRD_ShaderDatabase::po_CompileShader(const char* effectName, u32 profileIndex, gfx::x::Macro* defines,
                                                     const char* entry) {
  ++mu32_Compiles;
  const std::string* text = mt_Sources.po_Find(effectName);
  if (text == nullptr || profileIndex >= 17) return nullptr;
  GRD_ShaderInclude_PC include(mo_ShaderPath);
  // The driver's own defines go before the end pair.
  u32 n = 0;
  while (defines[n].Name != nullptr) ++n;
  defines[n] = {"GRD_DX9", "1"};
  defines[n + 1] = {"_PC_", "1"};
  defines[n + 2] = {nullptr, nullptr};
  gfx::x::Buffer* code = nullptr;
  gfx::x::Buffer* errors = nullptr;
  const gfx::Result result =
      gfx::x::CompileShader(text->data(), static_cast<u32>(text->size()), defines, &include, entry, kProfiles[profileIndex],
                            gfx::x::kCompileOptimizationLevel3 | gfx::x::kCompilePackColumnMajor, &code, &errors, nullptr);
  defines[n] = {nullptr, nullptr};
  if (gfx::Succeeded(result) && code != nullptr) {
    if (errors != nullptr) errors->Release();
    return code;
  }
  if (code != nullptr) code->Release();
  std::string message = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
  if (errors != nullptr) errors->Release();
  std::string lower = message;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const size_t at = lower.find("\\memory");
  if (at != std::string::npos) {
    const std::string rest = message.substr(at + 7);
    Log(rest, static_cast<u32>(std::strtoul(rest.c_str() + (rest.empty() ? 0 : 1), nullptr, 10)));
  } else {
    Log(message, 0);
  }
  char line[512];
  std::snprintf(line, sizeof line, "|___ %s shader, compilation failed !", effectName);
  Log(line, 0);
  return nullptr;
}

// ---- Cache files ----

void GRD_ShaderDatabase::AppendFxListRecord(const GRD_ShaderKey& key, u32 stamp, const void* code, u32 size) {
  std::vector<u8> record;
  GRD_WriteFxListRecord(&record, 0, key, stamp, code, size, nullptr);
  AppendBytes(o_CacheFile(mo_FxListName.c_str()), record.data(), record.size(), kFxListVersion);
}

void GRD_ShaderDatabase::AppendKey(const GRD_ShaderKey& key) {
  AppendBytes(o_CacheFile("keyList_PC.kl"), &key, sizeof key, 0);
}

u32 GRD_b_ReadWholeFile(const std::string& path, std::string* out) { return sys::b_ReadWholeFile(path.c_str(), out); }

void GRD_ShaderDatabase::StartUp() {
  const std::string path = o_CacheFile(mo_FxListName.c_str());
  // The cache is read whole once: its version is checked here and the same
  // bytes are compacted and loaded after the description is built (which
  // does not touch this file).
  std::string bytes;
  bool have = GRD_b_ReadWholeFile(path, &bytes);
  if (have) {
    const bool short_ = bytes.size() < 2;
    const u16 version = short_ ? 0 : static_cast<u16>(static_cast<u8>(bytes[0]) | (static_cast<u8>(bytes[1]) << 8));
    if (version != kFxListVersion) {
      Log(mo_FxListName + ": " + (short_ ? std::string("no version") : "version " + std::to_string(version)) + ", not " +
          std::to_string(kFxListVersion) + "; deleted");
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      have = false;
    }
  }
  BuildShaderDatabase(1);
  if (!have) return;
  u32 dropped = 0, shared = 0;
  CompactFxList(&dropped, &shared, 1, &bytes);
}

void GRD_ShaderDatabase::CompactFxList(u32* dropped, u32* shared) { CompactFxList(dropped, shared, 0, nullptr); }

// One pass over the file: each record is read (and its hash checked) once,
// kept or dropped, and made into a shader when loading. The file is written
// again only when it lost records or a broken tail.
void GRD_ShaderDatabase::CompactFxList(u32* dropped, u32* shared, u32 load, const std::string* read) {
  *dropped = 0;
  *shared = 0;
  const std::string path = o_CacheFile(mo_FxListName.c_str());
  std::string own;
  if (read == nullptr && !GRD_b_ReadWholeFile(path, &own)) return;
  const std::string& bytes = read != nullptr ? *read : own;
  const u8* data = reinterpret_cast<const u8*>(bytes.data());
  if (load && bytes.size() >= 2) mu16_FxListVersion = static_cast<u16>(data[0] | (data[1] << 8));
  // While nothing is left out, the kept bytes are the file's own up to `at`.
  std::vector<u8> kept;
  bool whole = true;
  size_t at = std::min<size_t>(bytes.size(), 2);
  GRD_tt_FxListRecord record;
  for (u32 n = 0; at < bytes.size(); ++n) {
    const size_t start = at;
    std::string fault;
    if (!GRD_b_ReadFxListRecord(data, bytes.size(), &at, 0, &record, &fault)) {
      Log(mo_FxListName + ": record " + std::to_string(n) + " at byte " + std::to_string(start) + ": " + fault +
          "; the cache ends there");
      if (whole) kept.assign(data, data + start);
      whole = false;
      break;
    }
    const u32 e = record.t_Key.u8_Effect;
    if (mpo_Description != nullptr && e < mpo_Description->mo_Effects.size() &&
        mpo_Description->mo_Effects[e].u32_Stamp == record.u32_Stamp) {
      if (!whole) kept.insert(kept.end(), data + start, data + at);
      if (load) LoadFxListRecord(record);
    } else {
      if (whole) kept.assign(data, data + start);
      whole = false;
      ++*dropped;
    }
  }
  if (whole) return;
  const std::string temporary = o_CacheFile("FxList.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    Log(mo_FxListName + ": could not be rewritten (" + error.message() + ")");
    std::filesystem::remove(temporary, error);
  }
}

u32 GRD_ShaderDatabase::b_LoadFxList() {
  u32 dropped = 0, shared = 0;
  CompactFxList(&dropped, &shared, 1, nullptr);
  return 1;
}

// A record with code whose permutation is new to its table is kept for the
// first lookup, which makes its shader object and device shader: most cached
// permutations are not drawn soon after start-up, and a refused code then
// counts as a miss, as a record left out here would. Records meeting a
// permutation held before (or sharing code) are applied at once, in file
// order, so that what the table holds afterwards does not depend on this.
void GRD_ShaderDatabase::LoadFxListRecord(const GRD_tt_FxListRecord& r) {
  GRD_ShaderTechList* list = po_MakeTechList(r.t_Key.u8_Effect, r.t_Key.u8_Technique);
  if (list == nullptr) return;
  const u32 pixel = (r.t_Key.u16_Flags & 1) != 0;
  const u32 bools = r.t_Key.au16_Bools[0] | (static_cast<u32>(r.t_Key.au16_Bools[1]) << 16);
  const u32 mask = pixel ? r.t_Key.u32_PixelMask : r.t_Key.u32_VertexMask;
  // The tables' empty keys name no permutation.
  if (r.u32_Size != GRD_tt_FxListRecord::kSharedCode &&
      (pixel ? mask == 0xFFFFFFFFu && bools == 0xFFFFFFFFu : mask == 0xFFFFFFFFu))
    return;
  // Code from the file reaches the device only as a whole token stream.
  const bool hasCode = r.u32_Size != GRD_tt_FxListRecord::kNoCode && r.u32_Size != GRD_tt_FxListRecord::kSharedCode &&
                       GRD_b_CodeEndsInside(r.o_Code.data(), r.o_Code.size());
  // The reader checked the record's hash: it is the code's CRC-32.
  const u32 index = static_cast<u32>(mo_Loaded.size());
  if (hasCode) {
    const size_t first = mo_LoadedWords.size();
    mo_LoadedWords.resize(first + r.o_Code.size() / 4);
    std::memcpy(mo_LoadedWords.data() + first, r.o_Code.data(), r.o_Code.size());
    mo_Loaded.push_back({r.t_Key, r.u32_Hash, static_cast<u32>(r.o_Code.size() / 4), first});
    if (list->b_AddLoaded(pixel, mask, bools, index)) return;
  }
  list->po_MakeLoaded(pixel, mask, bools);
  if (r.u32_Size == GRD_tt_FxListRecord::kSharedCode) {
    GRD_ShaderKey s = r.t_SharedKey;
    GRD_ShaderTechList* from = po_GetTechList(s.u8_Effect, s.u8_Technique);
    if (from == nullptr) return;
    if (pixel) {
      if (mpo_Description != nullptr && s.u8_Effect < mpo_Description->mo_Effects.size())
        s.au16_Bools[1] = static_cast<u16>(s.au16_Bools[1] & mpo_Description->mo_Effects[s.u8_Effect].u16_BoolMask);
      const u32 sharedBools = s.au16_Bools[0] | (static_cast<u32>(s.au16_Bools[1]) << 16);
      from->po_MakeLoaded(1, s.u32_PixelMask, sharedBools);
      GRD_PixelShader* shader = from->po_FindPixel(s.u32_PixelMask, sharedBools);
      if (shader == nullptr || shader == list->po_FindPixel(mask, bools)) return;
      shader->AddRef();
      shader->mt_Key = r.t_Key;
      list->InsertPixel(mask, bools, shader);
    } else {
      from->po_MakeLoaded(0, s.u32_VertexMask, 0);
      GRD_VertexShader* shader = from->po_FindVertex(s.u32_VertexMask);
      if (shader == nullptr || shader == list->po_FindVertex(mask)) return;
      shader->AddRef();
      list->InsertVertex(mask, shader);
    }
    return;
  }
  if (pixel && r.u32_Size == GRD_tt_FxListRecord::kNoCode) {
    auto* shader = new GRD_PixelShader();
    shader->mt_Key = r.t_Key;
    list->InsertPixel(mask, bools, shader);
    return;
  }
  if (!hasCode) return;
  // A permutation met before: made now, replacing the one before when the
  // device takes the code.
  GRD_Resource* shader = po_MakeLoadedShader(index);
  if (shader == nullptr) return;
  if (pixel)
    list->InsertPixel(mask, bools, static_cast<GRD_PixelShader*>(shader));
  else
    list->InsertVertex(mask, static_cast<GRD_VertexShader*>(shader));
}

GRD_Resource* GRD_ShaderDatabase::po_MakeLoadedShader(u32 index) {
  if (index >= mo_Loaded.size()) return nullptr;
  const LoadedRecord& r = mo_Loaded[index];
  const u32* code = mo_LoadedWords.data() + r.z_First;
  const u32 bytes = r.u32_Words * 4;
  if (r.t_Key.u16_Flags & 1) {
    auto* shader = new GRD_PixelShader();
    shader->mt_Key = r.t_Key;
    if (shader->b_CreateFromCode(code, bytes, r.u32_Hash)) return shader;
    shader->Release();
    return nullptr;
  }
  auto* shader = new GRD_VertexShader();
  if (shader->b_CreateFromCode(code, bytes, r.u32_Hash)) return shader;
  shader->Release();
  return nullptr;
}
