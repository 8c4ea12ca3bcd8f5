// The shader database: handles, technique tables, the lookup with its
// recently-used cache, the shader map, installing a description and the
// build sequence from the shader folder.
#include "driver/grd_shader_database.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "driver/grd_driver.h"
#include "platform/sys/crc32.h"
#include "platform/sys/file.h"

namespace {

GRD_ShaderDatabase* gpo_Database = nullptr;

// Null until a database exists and has a description installed; the handle constructors then leave
// their default value.
const GRD_FxDescription* CurrentDescription() {
  return gpo_Database != nullptr ? gpo_Database->po_GetDescription() : nullptr;
}

// A byte comparison is enough because the key's members fill its 16 bytes without padding.
bool KeysEqual(const GRD_ShaderKey& a, const GRD_ShaderKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// ---- Handles ----

GRD_FX_HANDLE::GRD_FX_HANDLE(const char* fileName) {
  const GRD_FxDescription* d = CurrentDescription();
  if (d == nullptr || fileName == nullptr) return;
  // Effects are stored under their normalised names, so the asked name takes the same form before
  // the search. Index 255 is kept free because it means no effect in a key.
  const i32 i = d->i32_Find(GRD_o_NormaliseName(fileName));
  if (i >= 0 && i < 255) mu8_Index = static_cast<u8>(i);
}

GRD_TECH_HANDLE::GRD_TECH_HANDLE(GRD_FX_HANDLE effect, const char* name) {
  const GRD_FxDescription* d = CurrentDescription();
  if (d == nullptr || name == nullptr || effect.mu8_Index >= d->mo_Effects.size()) return;
  const auto& techniques = d->mo_Effects[effect.mu8_Index].o_Techniques;
  // Technique names are compared exactly, and the first match gives the index. Index 255 is left
  // out because it means none.
  for (size_t i = 0; i < techniques.size() && i < 255; ++i)
    if (techniques[i].o_Name == name) {
      mu8_Index = static_cast<u8>(i);
      return;
    }
}

// Turns a define name into its bit mask. The effect's own defines are searched first, so they hide
// a global define of the same name; the global handle skips straight to the global tables.
GRD_MACRO_HANDLE::GRD_MACRO_HANDLE(GRD_FX_HANDLE effect, const char* name) {
  if (gpo_Database == nullptr || name == nullptr) return;
  const GRD_FxDescription* d = gpo_Database->po_GetDescription();
  if (effect.mu8_Index != kGlobal && d != nullptr && effect.mu8_Index < d->mo_Effects.size()) {
    const auto& defines = d->mo_Effects[effect.mu8_Index].o_Defines;
    for (size_t i = 0; i < defines.size() && i < 32; ++i) {
      // An unnamed slot ends the effect's list.
      if (defines[i].o_Name.empty()) break;
      // An aged define is passed over but still takes up its position, so the bits of the defines
      // after it do not move.
      if (defines[i].u8_Age != 0) continue;
      if (defines[i].o_Name == name) {
        // The bit is the position in the list, the same rule b_BuildDefineList uses to read the
        // mask back: the define at index 5 gives 0x20.
        mu32_Mask = 1u << i;
        return;
      }
    }
  }
  // The vertex table comes before the pixel table, so a name found in both gives the vertex mask.
  for (const auto& table : gpo_Database->t_GetSources().ao_Globals)
    for (const GRD_tt_GlobalMacroEntry& e : table)
      if (std::strcmp(e.az_Name, name) == 0) {
        mu32_Mask = e.u32_Mask;
        return;
      }
}

u32 GRD_u32_MRTMacros(const GRD_FX_HANDLE& effect, u32 count) {
  static const char* const kNames[4] = {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3"};
  u32 mask = 0;
  // A count of 2 joins the masks of USE_MRT0 and USE_MRT1; counts above 4 give the same result as
  // 4.
  for (u32 i = 0; i < count && i < 4; ++i) mask |= GRD_MACRO_HANDLE(effect, kNames[i]).u32_GetBitMask();
  return mask;
}

// ---- Pairs ----

GRD_Shader::~GRD_Shader() {
  // The shader map is keyed by the pair's address, so the entry must go with the pair. After the
  // database is gone there is no map to clear.
  if (gpo_Database != nullptr) gpo_Database->ForgetShader(this);
}

// Builds the key, has the database find or make both shaders, then records the key under this
// pair's address. The shader pointers are borrowed: no reference is added for the pair.
u32 GRD_Shader::Init(const GRD_FX_HANDLE& effect, const GRD_TECH_HANDLE& technique, u32 vertexMask, u32 pixelMask) {
  GRD_ShaderKey key;
  key.u8_Effect = effect.mu8_Index;
  key.u8_Technique = technique.mu8_Index;
  key.u32_VertexMask = vertexMask;
  key.u32_PixelMask = pixelMask;
  // Cleared first, so that a pair set up without a database holds null shaders and not those of an
  // earlier key.
  mpo_VertexShader = nullptr;
  mpo_PixelShader = nullptr;
  u32 added = 0;
  if (gpo_Database != nullptr) {
    gpo_Database->GetShaders(key, &mpo_VertexShader, &mpo_PixelShader);
    added = gpo_Database->b_MapShader(this, key);
  }
  // Set even when there was no database or a shader did not compile; resolved means looked up, not
  // usable.
  mu32_Flags |= kFlag_Resolved;
  return added;
}

// ---- Technique tables ----

GRD_ShaderTechList::GRD_ShaderTechList(GRD_ShaderDatabase* database, u8 effect, u8 technique)
    : mpo_Database(database), mu8_Effect(effect), mu8_Technique(technique) {
  // The second argument is the key of a free slot, which is why po_GetShader and the cache loader
  // turn away a mask with each bit set.
  mo_Vertex.Create(3, 0xFFFFFFFFu);
  mo_Pixel.Create(3, PixelKey{0xFFFFFFFFu, 0xFFFFFFFFu});
  mo_LoadedVertex.Create(3, 0xFFFFFFFFu);
  mo_LoadedPixel.Create(3, 0xFFFFFFFFu);
}

GRD_ShaderTechList::~GRD_ShaderTechList() { Empty(); }

// Releases the table's reference of each shader, then clears the tables. The loaded tables hold
// plain indices into the database's records, so they have nothing to release. The list itself
// stays usable.
void GRD_ShaderTechList::Empty() {
  for (u32 i = mo_Vertex.GetFirstIterator(); i != kTOO_BadIndex; i = mo_Vertex.GetNextIterator(i))
    if (mo_Vertex.GetValue(i) != nullptr) mo_Vertex.GetValue(i)->Release();
  for (u32 i = mo_Pixel.GetFirstIterator(); i != kTOO_BadIndex; i = mo_Pixel.GetNextIterator(i))
    if (mo_Pixel.GetValue(i) != nullptr) mo_Pixel.GetValue(i)->Release();
  mo_Vertex.Empty();
  mo_Pixel.Empty();
  mo_LoadedVertex.Empty();
  mo_LoadedPixel.Empty();
  mo_LoadedPixelBools.Empty();
}

// Looks at made shaders alone; a permutation still waiting as a cache record gives null here. The
// returned pointer carries no new reference.
GRD_VertexShader* GRD_ShaderTechList::po_FindVertex(u32 mask) const {
  GRD_VertexShader* s = nullptr;
  return mo_Vertex.bGetValue(mask, &s) ? s : nullptr;
}

GRD_PixelShader* GRD_ShaderTechList::po_FindPixel(u32 mask, u32 bools) const {
  GRD_PixelShader* s = nullptr;
  return mo_Pixel.bGetValue(PixelKey{mask, bools}, &s) ? s : nullptr;
}

// Loaded permutations are found by a word hash of the mask, except pixel
// keys with boolean-constant words (never written for this platform) or
// whose mask is the word table's empty key, which take the table of mask
// and constants, made when first needed. The byte hash of two words costs
// the start-up 8% with 2,000 cached permutations.
TOOhash<u32, u32, 4>* GRD_ShaderTechList::po_LoadedTable(u32 pixel, u32 mask, u32 bools) {
  // Null tells the caller to use mo_LoadedPixelBools. A pixel mask of 0x3 with bools 0 goes to the
  // word table, while the same mask with bools 1 does not.
  if (!pixel) return &mo_LoadedVertex;
  return bools == 0 && mask != 0xFFFFFFFFu ? &mo_LoadedPixel : nullptr;
}

// Files a cache record's index for a later lookup. Returns 1 when the permutation is new to this
// list, and 0 when it is already made or waiting, in which case LoadFxListRecord applies the
// record at once.
u32 GRD_ShaderTechList::b_AddLoaded(u32 pixel, u32 mask, u32 bools, u32 index) {
  // The made tables are empty while the cache loads, unless it repeats a
  // permutation or shares code.
  if (pixel ? mo_Pixel.u32_GetCount() != 0 && po_FindPixel(mask, bools) != nullptr
            : mo_Vertex.u32_GetCount() != 0 && po_FindVertex(mask) != nullptr)
    return 0;
  if (TOOhash<u32, u32, 4>* table = po_LoadedTable(pixel, mask, bools))
    return !table->bFind(mask) && table->bAddValue(mask, index);
  const PixelKey key{mask, bools};
  // A slot count of 0 shows that the table was not created yet.
  if (mo_LoadedPixelBools.u32_GetSlotCount() == 0) mo_LoadedPixelBools.Create(3, PixelKey{0xFFFFFFFFu, 0xFFFFFFFFu});
  return !mo_LoadedPixelBools.bFind(key) && mo_LoadedPixelBools.bAddValue(key, index);
}

// Turns a waiting cache record into a shader and moves it to the made table. Null means that no
// record was waiting or that the device refused its code.
GRD_Resource* GRD_ShaderTechList::po_MakeLoaded(u32 pixel, u32 mask, u32 bools) {
  u32 index = 0;
  if (TOOhash<u32, u32, 4>* table = po_LoadedTable(pixel, mask, bools)) {
    if (!table->bGetValue(mask, &index)) return nullptr;
    // Taken out before the shader is made: if the device refuses the code, the next lookup goes on
    // to the compiler and does not try the same record again.
    table->bRemoveValue(mask);
  } else {
    if (!mo_LoadedPixelBools.bGetValue(PixelKey{mask, bools}, &index)) return nullptr;
    mo_LoadedPixelBools.bRemoveValue(PixelKey{mask, bools});
  }
  // The new object arrives with its first reference, which passes to the table in the insert
  // below.
  GRD_Resource* shader = mpo_Database->po_MakeLoadedShader(index);
  if (shader == nullptr) return nullptr;
  if (pixel)
    InsertPixel(mask, bools, static_cast<GRD_PixelShader*>(shader));
  else
    InsertVertex(mask, static_cast<GRD_VertexShader*>(shader));
  return shader;
}

// The table holds one reference of each shader it names; a shader that
// takes the place of another lets the other's reference go.
void GRD_ShaderTechList::InsertVertex(u32 mask, GRD_VertexShader* shader) {
  // Must be read before the add, which overwrites the slot and with it the last way to reach the
  // old pointer.
  GRD_VertexShader* previous = po_FindVertex(mask);
  mo_Vertex.bAddValue(mask, shader);
  if (previous != nullptr) previous->Release();
}

void GRD_ShaderTechList::InsertPixel(u32 mask, u32 bools, GRD_PixelShader* shader) {
  GRD_PixelShader* previous = po_FindPixel(mask, bools);
  mo_Pixel.bAddValue(PixelKey{mask, bools}, shader);
  // Released after the new shader is in place, so the slot does not name a freed object in
  // between.
  if (previous != nullptr) previous->Release();
}

namespace {

// Packs the two words with the first in the low half: {1, 2} becomes 0x00020001.
u32 BoolWord(const GRD_ShaderKey& key) { return key.au16_Bools[0] | (static_cast<u32>(key.au16_Bools[1]) << 16); }

}  // namespace

// Finds or makes one shader of a pair; bit 0 of the flags picks pixel or vertex. The order is made
// shaders, waiting cache records, then the compiler, so the dearest step comes last. The result
// belongs to the table, and callers get no reference of their own.
GRD_Resource* GRD_ShaderTechList::po_GetShader(const GRD_ShaderKey& asked) {
  GRD_ShaderKey key = asked;
  // With the second word at 0, requests that differ in nothing else share one shader.
  key.au16_Bools[1] = 0;
  const bool pixel = (key.u16_Flags & 1) != 0;
  // The tables' empty keys name no permutation (every define on).
  if (pixel ? key.u32_PixelMask == 0xFFFFFFFFu && BoolWord(key) == 0xFFFFFFFFu : key.u32_VertexMask == 0xFFFFFFFFu)
    return pixel ? static_cast<GRD_Resource*>(mpo_Database->po_GetEmptyPixel()) : mpo_Database->po_GetEmptyVertex();
  const u32 mask = pixel ? key.u32_PixelMask : key.u32_VertexMask;
  GRD_Resource* found = pixel ? static_cast<GRD_Resource*>(po_FindPixel(mask, BoolWord(key)))
                              : static_cast<GRD_Resource*>(po_FindVertex(mask));
  if (found == nullptr) found = po_MakeLoaded(pixel, mask, BoolWord(key));
  if (found != nullptr) return found;
  // Reached after both lookups missed, so the key list gains the permutations that had to go to
  // the compiler.
  mpo_Database->AppendKey(key);
  GRD_Resource* result = po_Compile(key);
  if (result == nullptr) {
    if (pixel) {
      auto* empty = new GRD_PixelShader();
      empty->mt_Key = key;
      InsertPixel(key.u32_PixelMask, BoolWord(key), empty);
      result = empty;
    } else {
      auto* empty = new GRD_VertexShader();
      InsertVertex(key.u32_VertexMask, empty);
      result = empty;
    }
  }
  if (pixel) static_cast<GRD_PixelShader*>(result)->mt_Key = key;
  return result;
}

// Compiles one permutation and stores the outcome. A shader object goes into the table even when
// the compiler or the device fails, so a broken permutation is found as not compiled next time and
// is not compiled again on each lookup.
GRD_Resource* GRD_ShaderTechList::po_Compile(const GRD_ShaderKey& asked) {
  const bool pixel = (asked.u16_Flags & 1) != 0;
  GRD_ShaderKey key = asked;
  // Pixel shaders are compiled without the boolean constants and stored under bools 0. The key
  // therefore changes here, and both tables are asked once more under the reduced key.
  if (pixel) {
    key.u16_Flags = 1;
    key.au16_Bools[0] = key.au16_Bools[1] = 0;
    if (GRD_PixelShader* held = po_FindPixel(key.u32_PixelMask, BoolWord(key))) return held;
    if (GRD_Resource* loaded = po_MakeLoaded(1, key.u32_PixelMask, BoolWord(key))) return loaded;
  }
  const GRD_FxDescription* d = mpo_Database->po_GetDescription();
  // An effect or technique index outside the description leaves these null; compiling is then
  // skipped and the stored object has no device shader.
  const GRD_tt_Fx_Enum* effect = d != nullptr && mu8_Effect < d->mo_Effects.size() ? &d->mo_Effects[mu8_Effect] : nullptr;
  const GRD_tt_Tech_Enum* tech =
      effect != nullptr && mu8_Technique < effect->o_Techniques.size() ? &effect->o_Techniques[mu8_Technique] : nullptr;
  gfx::x::Buffer* code = nullptr;
  const u32 mask = pixel ? key.u32_PixelMask : key.u32_VertexMask;
  // Fails when the mask switches on more defines than the list can hold, which also ends in a not
  // compiled shader.
  if (tech != nullptr && mpo_Database->b_BuildDefineList(mu8_Effect, mask, pixel, mat_Defines)) {
    const std::string& entry = pixel ? tech->o_PixelEntry : tech->o_VertexEntry;
    // Indices into the profile table: 14 is ps_3_0 and 5 is vs_3_0.
    code = mpo_Database->po_CompileShader(effect->o_Name.c_str(), pixel ? 14 : 5, mat_Defines, entry.c_str());
  }
  GRD_Resource* result;
  if (pixel) {
    auto* shader = new GRD_PixelShader();
    shader->mt_Key = key;
    // The record is written after the device accepted the code, so refused code does not enter the
    // cache. It carries the effect's stamp, by which CompactFxList drops it once the source has
    // changed. `effect` cannot be null here, since code exists only when a technique was found.
    if (code != nullptr && shader->b_CreateFromCode(static_cast<const u32*>(code->GetBufferPointer()), code->GetBufferSize()))
      mpo_Database->AppendFxListRecord(key, effect->u32_Stamp, code->GetBufferPointer(), code->GetBufferSize());
    InsertPixel(key.u32_PixelMask, BoolWord(key), shader);
    result = shader;
  } else {
    auto* shader = new GRD_VertexShader();
    // As for pixel shaders: the device must take the code before it is cached.
    if (code != nullptr && shader->b_CreateFromCode(static_cast<const u32*>(code->GetBufferPointer()), code->GetBufferSize()))
      mpo_Database->AppendFxListRecord(key, effect->u32_Stamp, code->GetBufferPointer(), code->GetBufferSize());
    InsertVertex(key.u32_VertexMask, shader);
    result = shader;
  }
  // Kept until here because both the device call and the cache record read from this buffer.
  if (code != nullptr) code->Release();
  return result;
}

// ---- The database ----

GRD_ShaderDatabase* GRD_ShaderDatabase::po_Current() { return gpo_Database; }

// The newest database becomes the current one, which the handles, pairs and descriptions reach
// through gpo_Database. Nothing is read from disk here; StartUp does that.
GRD_ShaderDatabase::GRD_ShaderDatabase(const char* shaderPath, const char* cachePath, const char* fxListName)
    : mo_ShaderPath(shaderPath != nullptr ? shaderPath : ""),
      mo_CachePath(cachePath != nullptr ? cachePath : ""),
      mo_FxListName(fxListName != nullptr ? fxListName : "fxlist_PC.fxl") {
  while (!mo_ShaderPath.empty() && (mo_ShaderPath.back() == '/' || mo_ShaderPath.back() == '\\')) mo_ShaderPath.pop_back();
  // Keyed by pair address, with null as the free slot.
  mo_ShaderMap.Create(6, nullptr);
  ResetMRU();
  // These two objects never receive code. They stand in for keys that name no technique list or no
  // permutation, so lookups can return an object and not null.
  mpo_EmptyVertex = new GRD_VertexShader();
  mpo_EmptyPixel = new GRD_PixelShader();
  gpo_Database = this;
}

GRD_ShaderDatabase::~GRD_ShaderDatabase() {
  // Cleared first, so that pairs destroyed after the database do not call into it. A newer
  // database that took over as the current one is left in place.
  if (gpo_Database == this) gpo_Database = nullptr;
  for (auto& techniques : mo_Effects)
    for (GRD_ShaderTechList* list : techniques) delete list;
  delete mpo_Description;
  if (mpo_EmptyVertex != nullptr) mpo_EmptyVertex->Release();
  if (mpo_EmptyPixel != nullptr) mpo_EmptyPixel->Release();
}

// Each message is kept in the database's own list, and also goes to the driver's error text when a
// driver exists.
void GRD_ShaderDatabase::Log(const std::string& text, u32 value) {
  mo_Messages.push_back(text);
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->AppendErrorText((text + "\n").c_str(), value);
}

// An empty name gives the folder with its separator, which Save uses to create the folder.
std::string GRD_ShaderDatabase::o_CacheFile(const char* name) const { return mo_CachePath + "/" + name; }
std::string GRD_ShaderDatabase::o_ShaderFile(const char* name) const { return mo_ShaderPath + "/" + name; }

// Fills the slots with a key that GRD_Shader::Init cannot ask for. Even a pair with effect and
// technique 255 and full masks has flags 0, while a cleared slot has 0xFFFF, so it cannot match
// and hand out null pointers.
void GRD_ShaderDatabase::ResetMRU() {
  for (MruSlot& slot : mat_Mru) {
    slot.t_Key.u8_Effect = slot.t_Key.u8_Technique = 0xFF;
    slot.t_Key.u16_Flags = 0xFFFF;
    slot.t_Key.u32_VertexMask = slot.t_Key.u32_PixelMask = 0xFFFFFFFFu;
    slot.t_Key.au16_Bools[0] = slot.t_Key.au16_Bools[1] = 0xFFFF;
    slot.po_Vertex = nullptr;
    slot.po_Pixel = nullptr;
  }
  mu32_Cursor = 0;
}

// Does not create anything; null for an index out of range, including those of empty handles.
GRD_ShaderTechList* GRD_ShaderDatabase::po_GetTechList(u32 effect, u32 technique) const {
  if (effect >= mo_Effects.size() || technique >= mo_Effects[effect].size()) return nullptr;
  return mo_Effects[effect][technique];
}

// Returns the list and makes it when needed, growing the table to fit. The database owns the lists
// and deletes them in its destructor.
GRD_ShaderTechList* GRD_ShaderDatabase::po_MakeTechList(u32 effect, u32 technique) {
  if (effect >= 255 || technique >= 255) return nullptr;
  if (mo_Effects.size() <= effect) mo_Effects.resize(effect + 1);
  auto& techniques = mo_Effects[effect];
  // Lists are created without gaps, each with its own index: asking for technique 2 of an empty
  // effect makes 0, 1 and 2.
  while (techniques.size() <= technique)
    techniques.push_back(new GRD_ShaderTechList(this, static_cast<u8>(effect), static_cast<u8>(techniques.size())));
  return techniques[technique];
}

// Gives both shaders of a key. Recent keys are compared whole, before any flags are changed, so a
// repeated request skips the hash lookups. The pointers are borrowed from the technique tables.
void GRD_ShaderDatabase::GetShaders(const GRD_ShaderKey& asked, GRD_VertexShader** vertexShader,
                                    GRD_PixelShader** pixelShader) {
  for (const MruSlot& slot : mat_Mru)
    if (KeysEqual(slot.t_Key, asked)) {
      *vertexShader = slot.po_Vertex;
      *pixelShader = slot.po_Pixel;
      return;
    }
  GRD_ShaderTechList* list = po_GetTechList(asked.u8_Effect, asked.u8_Technique);
  if (list == nullptr) {
    // A key naming no technique list draws with the default shader.
    *vertexShader = mpo_EmptyVertex;
    *pixelShader = mpo_EmptyPixel;
    // Not entered among the recent keys, so a list made later is found by the next request.
    return;
  }
  // One key serves both lookups; the flags tell po_GetShader which mask to read.
  GRD_ShaderKey key = asked;
  key.u16_Flags = 0;
  *vertexShader = static_cast<GRD_VertexShader*>(list->po_GetShader(key));
  key.u16_Flags = 1;
  *pixelShader = static_cast<GRD_PixelShader*>(list->po_GetShader(key));
  // The cursor steps backwards and wraps from 0 to kMruSlots - 1; adding kMruSlots first keeps the
  // unsigned value from going below zero. Slots are reused in the order they were filled, since a
  // hit does not move the cursor.
  mu32_Cursor = (mu32_Cursor + kMruSlots - 1) % kMruSlots;
  // Stored under the key as asked, because that is what the scan at the top compares.
  mat_Mru[mu32_Cursor] = {asked, *vertexShader, *pixelShader};
}

u32 GRD_ShaderDatabase::b_MapShader(GRD_Shader* pair, const GRD_ShaderKey& key) {
  // A pair set up again keeps one entry: its key is overwritten and the result is 0.
  return mo_ShaderMap.bAddValue(pair, key);
}

u32 GRD_ShaderDatabase::b_GetMappedKey(const GRD_Shader* pair, GRD_ShaderKey* key) const {
  return mo_ShaderMap.bGetValue(pair, key);
}

void GRD_ShaderDatabase::ForgetShader(const GRD_Shader* pair) { mo_ShaderMap.bRemoveValue(pair); }

// Lets the shaders go but keeps the lists, so later requests compile into the same tables.
void GRD_ShaderDatabase::EmptyEffect(u32 effect) {
  if (effect >= mo_Effects.size()) return;
  for (GRD_ShaderTechList* list : mo_Effects[effect]) list->Empty();
}

// Takes ownership of the description and deletes the one before, unless it is the same object.
// Lists are made for each technique first; a rebuild then also drops what belonged to changed
// effects.
void GRD_ShaderDatabase::SetDescription(GRD_FxDescription* description, u32 startUp) {
  if (description != mpo_Description) delete mpo_Description;
  mpo_Description = description;
  const size_t effects = description->mo_Effects.size();
  for (size_t e = 0; e < effects; ++e) {
    const size_t techniques = description->mo_Effects[e].o_Techniques.size();
    // Asking for the last technique makes the earlier ones too: 3 techniques ask for index 2.
    if (techniques != 0) po_MakeTechList(static_cast<u32>(e), static_cast<u32>(techniques - 1));
    else if (mo_Effects.size() <= e) mo_Effects.resize(e + 1);
  }
  // At start-up the cached shaders are loaded after this call, so there is nothing to drop yet.
  if (startUp) return;
  for (size_t e = 0; e < effects; ++e)
    if (description->mo_Effects[e].u32_Changed) EmptyEffect(static_cast<u32>(e));
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetShaders();
  // The slots hold pointers without references, and some of those shaders may just have been
  // released. The whole cache is cleared, unchanged effects included; those are found again in
  // their tables.
  ResetMRU();
  // Pairs of changed effects resolve again when next used.
  for (u32 i = mo_ShaderMap.GetFirstIterator(); i != kTOO_BadIndex; i = mo_ShaderMap.GetNextIterator(i)) {
    const u32 e = mo_ShaderMap.GetValue(i).u8_Effect;
    // The bound also passes over pairs whose effect index is 255. The pair keeps its old pointers
    // until it is resolved again, so callers must check b_IsResolved.
    if (e < effects && description->mo_Effects[e].u32_Changed)
      const_cast<GRD_Shader*>(mo_ShaderMap.GetKey(i))->Invalidate();
  }
}

// ---- Build ----

void GRD_ShaderDatabase::ScanFolder(const std::string& folder, const std::string& relative) {
  // The error-code forms are used throughout, so a missing or unreadable folder ends the scan of
  // that folder without an exception.
  std::error_code error;
  // Each entry with its name.
  std::vector<std::pair<std::string, std::filesystem::directory_entry>> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.emplace_back(it->path().filename().string(), *it);
  // Byte order of the names, as the platform's folder search lists them.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The order matters beyond looks: BuildShaderDatabase numbers the scanned effects in the order
  // the files are added here. A subfolder is walked at the place where its own name sorts.
  for (const auto& [name, entry] : entries) {
    // Names are relative to the shader folder: `a.fx` inside `sub` becomes `sub/a.fx`.
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (entry.is_directory(error)) {
      ScanFolder(entry.path().string(), path);
      continue;
    }
    const std::string normalised = GRD_o_NormaliseName(path.c_str());
    // The size test comes first so that compare does not start before the string's beginning; a
    // file called just `.fx` is not a source.
    const bool source = (normalised.size() > 3 && normalised.compare(normalised.size() - 3, 3, ".fx") == 0) ||
                        (normalised.size() > 4 && normalised.compare(normalised.size() - 4, 4, ".fxh") == 0);
    if (!source || !entry.is_regular_file(error)) continue;
    // Names are compared without case: of two files that differ only in
    // case, the first in scan order stands for the name.
    const bool taken = std::any_of(mt_Sources.o_Files.begin(), mt_Sources.o_Files.end(),
                                   [&](const auto& file) { return file.first == normalised; });
    if (taken) {
      Log(path + ": another file has the same name but for case; it is left out");
      continue;
    }
    // Read without asking the size first: on machines where each system
    // call is dear, the size query of every source costs the start-up with
    // 50 effects about 14%.
    size_t bytes = 0;
    // One buffer serves the whole scan, and the text is copied out of it at once. A file that
    // cannot be read is left out without a message.
    if (sys::b_ReadListedFile(entry.path().c_str(), &mo_ScanBuffer, &bytes))
      mt_Sources.o_Files.emplace_back(normalised, GRD_o_StripComments(std::string_view(mo_ScanBuffer.data(), bytes)));
  }
}

// Brings the description in line with the shader folder. It reads the global defines and the
// stored description, scans the sources, reuses or parses each effect, merges, saves and installs.
// The global tables come first because the stored description is checked against their stamps and
// the parser uses them.
void GRD_ShaderDatabase::BuildShaderDatabase(u32 startUp) {
  // 1. The global define tables.
  static const char* const kDefineFiles[2] = {"VS_defines.txt", "PS_defines.txt"};
  for (u32 k = 0; k < 2; ++k) {
    mt_Sources.ao_Globals[k].clear();
    std::string text;
    if (GRD_b_ReadWholeFile(o_ShaderFile(kDefineFiles[k]), &text))
      mt_Sources.au32_Stamps[k] = GRD_u32_ReadDefines(text, &mt_Sources.ao_Globals[k]);
  }
  // 2. The stored description.
  static const char* const kDescriptionFile = "FxDescription_PC.fxd";
  auto* old = new GRD_FxDescription();
  bool haveOld = false;
  std::string stored;
  if (GRD_b_ReadWholeFile(o_CacheFile(kDescriptionFile), &stored)) {
    const GRD_tt_ReadResult r = old->t_Read(reinterpret_cast<const u8*>(stored.data()), stored.size(), 0,
                                            mt_Sources.au32_Stamps[0], mt_Sources.au32_Stamps[1]);
    // From here on `old` counts only when it was read in full; otherwise each effect is parsed and
    // `old` is deleted below.
    haveOld = r.b_Ok != 0;
    if (!haveOld) {
      Log(std::string(kDescriptionFile) + ": " + r.o_Fault + "; rebuilt from the sources");
      // A file of another version is removed now; one with another fault stays until Save writes
      // over it.
      if (r.b_OtherVersion) {
        std::error_code ignored;
        std::filesystem::remove(o_CacheFile(kDescriptionFile), ignored);
      }
    }
  }
  // 3. Sources and effects.
  mt_Sources.o_Files.clear();
  ScanFolder(mo_ShaderPath, "");
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<char>().swap(mo_ScanBuffer);
  auto* scanned = new GRD_FxDescription();
  for (const auto& file : mt_Sources.o_Files) {
    const std::string& name = file.first;
    // Header sources stay in the list for include expansion but do not become effects: the last
    // three characters of `.fxh` are `fxh`.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".fx") != 0) continue;
    if (scanned->mo_Effects.size() >= GRD_FxDescription::kMaxEffects) break;
    const size_t index = scanned->mo_Effects.size();
    scanned->mo_Effects.emplace_back();
    GRD_tt_Fx_Enum& effect = scanned->mo_Effects.back();
    // The scan is complete by now, so an include can name a file that sorts after this one.
    const std::string expanded = mt_Sources.o_ExpandIncludes(file.second);
    effect.o_Name = name;
    // Taken over the expanded text, so editing a shared header changes the stamp of each effect
    // that includes it, and their cached shaders are dropped as out of date.
    effect.u32_Stamp = sys::u32_Crc32(expanded.data(), expanded.size());
    const i32 same = haveOld ? old->i32_Find(name) : -1;
    if (haveOld && index < old->mo_Effects.size() && old->mo_Effects[index].u32_Stamp == effect.u32_Stamp && same >= 0) {
      const GRD_tt_Fx_Enum& from = old->mo_Effects[static_cast<size_t>(same)];
      // These lists come from parsing the text, so an effect taken over from the stored
      // description skips the parser.
      effect.o_Techniques = from.o_Techniques;
      effect.o_Defines = from.o_Defines;
      effect.o_Bools = from.o_Bools;
      continue;
    }
    GRD_ParseEffect(expanded, mt_Sources, &effect);
  }
  // 4, 5. Merge and write.
  GRD_FxDescription* result = scanned;
  bool write = true;
  if (haveOld) {
    // The scan is merged into `old`, which becomes the result. Either way one of the two objects
    // is deleted and the other passes to SetDescription.
    write = GRD_b_MergeDescription(old, *scanned) != 0;
    result = old;
    delete scanned;
  } else {
    delete old;
  }
  // When the merge reports nothing to write, the stored file is left untouched. Without a stored
  // description the file is written in any case.
  if (write) result->Save(kDescriptionFile, 0);
  // 6. Install.
  SetDescription(result, startUp);
}

// Reads a description from the cache folder of the current database, checked against the stamps of
// its define tables. Returns 0 without a database, or when the file is missing or refused.
u32 GRD_FxDescription::b_Load(const char* fileName) {
  GRD_ShaderDatabase* db = gpo_Database;
  if (db == nullptr) return 0;
  std::string stored;
  if (!GRD_b_ReadWholeFile(db->o_CacheFile(fileName), &stored)) return 0;
  const auto& s = db->t_GetSources();
  return t_Read(reinterpret_cast<const u8*>(stored.data()), stored.size(), 0, s.au32_Stamps[0], s.au32_Stamps[1]).b_Ok;
}

// Writes this description into the cache folder of the current database, and does nothing when
// there is none.
void GRD_FxDescription::Save(const char* fileName, u32 targetPlatform) {
  GRD_ShaderDatabase* db = gpo_Database;
  if (db == nullptr) return;
  const auto& s = db->t_GetSources();
  const std::vector<u8> bytes = o_Write(targetPlatform == 2 || targetPlatform == 3, s.au32_Stamps[0], s.au32_Stamps[1]);
  std::error_code ignored;
  // Made beforehand because opening a stream does not create folders; if it fails, the open below
  // fails too and is reported.
  std::filesystem::create_directories(db->o_CacheFile(""), ignored);
  const std::string path = db->o_CacheFile(fileName);
  // Written over from the start: a longer old file keeps its tail, which the
  // body length tells readers to ignore.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  // Opening for both reading and writing fails when the file does not exist, so a first save
  // creates it here.
  if (!out) out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a stream that could not be opened, since writing to it leaves it in a failed
  // state.
  if (!out) db->Log(std::string(fileName) + ": could not be written");
}
