// The renderer's effect wrapper: one effect of the driver's device, made in
// the display's shared effect pool from compiled effect data (effect text
// flattened by the effect flattener: includes resolved, nothing left to
// open), with tables of its own: per technique its handle, pass count and
// "Script" annotations; per parameter its type, semantic, size and offset in
// a block of defaults. Parameters whose semantic the engine knows (times,
// matrices, fog, viewport size, bound textures, camera) are filled by the
// display before each use (K3D_S::HLSL_SetParameters); the others take the
// values an effect instance saved.
//
// An effect resource (a bigfile entry, or a file of the engine shader
// folder) holds the keys of the effect's source and compiled data, a shader
// list and the vertex inputs its passes read. Effects loaded from the engine
// shader folder are not validated: only their shader list serves.
#pragma once

#include <string>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/gfx/gfxx.h"
#include "platform/sys/types.h"
#include "visual/shaders/k3d_shader_list.h"

class BIG;
struct LOA_tt_Ref;

// Parameter flags.
inline constexpr u8 K3D_kHLSLVarShared = 0x01;
inline constexpr u8 K3D_kHLSLVarLiteral = 0x02;
inline constexpr u8 K3D_kHLSLVarIgnored = 0x10;  // no description, an annotation or an unsupported type
inline constexpr u8 K3D_kHLSLVarEngine = 0x20;   // filled by the engine

// Parameter types.
inline constexpr u8 K3D_kHLSLString = 1;
inline constexpr u8 K3D_kHLSLBool = 2;
inline constexpr u8 K3D_kHLSLInt = 3;
inline constexpr u8 K3D_kHLSLFloat = 4;
inline constexpr u8 K3D_kHLSLFloat2 = 5;
inline constexpr u8 K3D_kHLSLFloat3 = 6;
inline constexpr u8 K3D_kHLSLFloat4 = 7;
inline constexpr u8 K3D_kHLSLFloat2x2 = 8;
inline constexpr u8 K3D_kHLSLFloat3x3 = 9;
inline constexpr u8 K3D_kHLSLFloat4x4 = 10;
inline constexpr u8 K3D_kHLSLTexture = 11;
inline constexpr u8 K3D_kHLSLGlobalGizmo = 12;
inline constexpr u8 K3D_kHLSLGizmo = 13;
inline constexpr u8 K3D_kHLSLGlobalLight = 14;
inline constexpr u8 K3D_kHLSLFloat3Value = 15;
inline constexpr u8 K3D_kHLSLFloat4Value = 16;
inline constexpr u8 K3D_kHLSLFloat4x3 = 17;
inline constexpr u8 K3D_kHLSLDynamicLight = 18;
inline constexpr u8 K3D_kHLSLUnsupported = 255;

// Semantic codes (names compared without case).
enum K3D_HLSL_Semantic : u8 {
  K3D_kSemNone = 0,
  K3D_kSemTime = 2,
  K3D_kSemLastTime = 3,
  K3D_kSemElapsedTime = 4,
  K3D_kSemRandom = 5,
  K3D_kSemProjection = 6,
  K3D_kSemProjectionInverse = 7,
  K3D_kSemProjectionInverseTranspose = 8,
  K3D_kSemView = 9,
  K3D_kSemViewInverse = 10,
  K3D_kSemViewInverseTranspose = 11,
  K3D_kSemViewProjection = 12,
  K3D_kSemViewProjectionInverse = 13,
  K3D_kSemViewProjectionInverseTranspose = 14,
  K3D_kSemWorld = 15,
  K3D_kSemWorldInverse = 16,
  K3D_kSemWorldInverseTranspose = 17,
  K3D_kSemWorldView = 18,
  K3D_kSemWorldViewInverse = 19,
  K3D_kSemWorldViewInverseTranspose = 20,
  K3D_kSemWorldViewProjection = 21,
  K3D_kSemWorldViewProjectionInverse = 22,
  K3D_kSemWorldViewProjectionInverseTranspose = 23,
  K3D_kSemPosition = 24,
  K3D_kSemDiffuse = 25,
  K3D_kSemSpecular = 26,
  K3D_kSemAmbient = 27,
  K3D_kSemColor = 28,
  K3D_kSemLightColor = 29,
  K3D_kSemLightParam = 30,
  K3D_kSemLightData = 31,
  K3D_kSemViewportPixelSize = 32,
  K3D_kSemDepthStencilBuffer = 33,
  K3D_kSemTexture0 = 34,
  K3D_kSemTexture7 = 41,
  K3D_kSemFogMode = 42,
  K3D_kSemFogColor = 43,
  K3D_kSemFogStart = 44,
  K3D_kSemFogEnd = 45,
  K3D_kSemFogDensity = 46,
  K3D_kSemWorldMatrixArray = 49,
  K3D_kSemUseSkin = 50,
  K3D_kSemConstant = 51,
  K3D_kSemColorOperation = 52,
  K3D_kSemBackBuffer = 53,
  K3D_kSemDepthBuffer = 54,
  K3D_kSemAlpha = 55,
  K3D_kSemUseUserAlpha = 56,
  K3D_kSemUseMultiLayers = 58,
  K3D_kSemUntweak = 59,
  K3D_kSemUseMask = 60,
  K3D_kSemDiffuseTexture = 61,
  K3D_kSemSpecularTexture = 62,
  K3D_kSemNormalTexture = 63,
  K3D_kSemAmbientTexture = 64,
  K3D_kSemCameraParam = 65,
  K3D_kSemUsePlanar = 74,
  K3D_kSemUseChrome = 75,
  K3D_kSemUsePhaloff = 76,
};

// No offset yet; no shared-registry index.
inline constexpr u32 K3D_kHLSLNoOffset = 0xFFFFFFFFu;
inline constexpr u8 K3D_kHLSLNoShared = 255;
// The generation of an instance that resolved no effect.
inline constexpr u32 K3D_kHLSLNoGeneration = 0xFFFFFFFFu;

struct K3D_HLSL_tt_Var {
  std::string o_Name;
  u8 u8_Flags = K3D_kHLSLVarIgnored;
  u8 u8_Type = K3D_kHLSLUnsupported;
  u8 u8_Semantic = K3D_kSemNone;
  u8 u8_Shared = K3D_kHLSLNoShared;
  u16 u16_Size = 0;  // bytes, times the element count for arrays
  u16 u16_Elements = 0;
  u32 u32_Offset = K3D_kHLSLNoOffset;
  gfx::x::Handle h_Handle = gfx::x::kNullHandle;

  // Has an offset and data (flags are not exactly "ignored").
  bool b_Usable() const { return u8_Flags != K3D_kHLSLVarIgnored; }
};

struct K3D_HLSL_tt_Technique {
  std::string o_Script;
  bool b_Script = false;  // the technique has a "Script" annotation
  u32 u32_Passes = 0;
  std::vector<std::string> ao_PassScripts;  // empty text: no annotation
  gfx::x::Handle h_Handle = gfx::x::kNullHandle;
};

// The display's registry of shared parameters: 64 names (60 bytes each,
// the last one zero) with the effect frame counter at which each was last
// filled.
struct K3D_HLSL_SharedRegistry {
  static constexpr u32 kEntries = 64;
  static constexpr u32 kNameBytes = 60;
  struct Entry {
    char az_Name[kNameBytes];
    u32 u32_Stamp;
  };
  // The name's index, a new entry when unknown (stamp 0xFFFFFFFF), or 255
  // when the registry is full.
  u8 u8_Find(const char* name);
  void Clear() { u32_Count = 0; }

  Entry at_Entries[kEntries] = {};
  u32 u32_Count = 0;
};

// Allocated from the engine arena (the loader keeps its address in 32-bit
// slots of stored records).
class K3D_HLSL : public MEM_Allocator_S {
 public:
  explicit K3D_HLSL(u32 fromFolder = 0) : mb_FromFolder(fromFolder) {}
  ~K3D_HLSL() { Release(); }
  K3D_HLSL(const K3D_HLSL&) = delete;
  K3D_HLSL& operator=(const K3D_HLSL&) = delete;

  // ---- Loading.

  // The load callback of an effect resource key: the file of the engine
  // shader folder with that key, else the bigfile entry. The body is read
  // (pu32_LoadFromBuffer); an effect of the bigfile is validated; the
  // effect joins the display's effect list. Null (reported with the key)
  // when the body is refused.
  static void* p_Callback_LoadHLSL(LOA_tt_Ref* ref);
  // Reads the body of an effect resource (`version` as read before it) at
  // the cursor, within the thread's read bounds. Returns the cursor after
  // it, or null (reported with the key, the effect left without shader
  // list) when cut short or refused.
  u32* pu32_LoadFromBuffer(u32* cursor, u16 version);
  // The compiled effect data: from the engine shader folder by key, else the
  // bigfile entry (with a zero byte after it, in the thread's read buffer).
  // Null and size 0 for compiled key 0 or 0xFFFFFFFF or a missing entry.
  char* pc_LoadCompiled(BIG* bigfile, u32* size);
  // With a device: with recreate set the effect is made again from the
  // compiled data (binary effects are refused, named with the key); then
  // the tables are rebuilt from whatever effect exists.
  void Validate(BIG* bigfile, u32 recreate);
  // Makes the effect from effect text (`length` bytes) in the display's
  // pool and builds the tables; 0 without a device or when the text does
  // not compile (the diagnostics in *errors when given).
  u32 b_Create(const char* text, u32 length, std::string* errors = nullptr, gfx::x::Include* include = nullptr);
  // Releases the effect and empties the tables.
  void Release();
  // Only when the loader's count lets it go: removed from the effect list,
  // the shader list and effect released, the object freed.
  void Destroy();
  static void DestroyHLSL(K3D_HLSL* effect);

  // ---- Tables.

  void GetTechniques();
  void GetVars();
  void GetVar(u32 index);
  void GetVarData(u32 index);
  void GetVertexFormat();
  void FreeVars();
  void FreeTechniques();
  // The parameter of that exact name, or null.
  K3D_HLSL_tt_Var* FindVar(const char* name);
  // 1 when the object has an annotation of that name, type and class.
  u32 b_GetAnnotationByNameTypeAndClass(gfx::x::Handle object, const char* name, gfx::x::ParameterType type,
                                        gfx::x::ParameterClass cls);
  // A non-empty string annotation's text, or empty.
  std::string b_GetAnnotationStringByName(gfx::x::Handle object, const char* name);

  // Semantic readers: the code of the name among the semantics of that kind
  // (0 when none).
  static u8 u8_GetBoolSemantic(const char* name);
  static u8 u8_GetIntSemantic(const char* name);
  static u8 u8_GetFloatSemantic(const char* name);
  static u8 u8_GetFloat2Semantic(const char* name);
  static u8 u8_GetFloatNSemantic(const char* name);
  static u8 u8_GetFloat4x4Semantic(const char* name);
  static u8 u8_GetFloat4x3Semantic(const char* name);
  static u8 u8_GetTextureSemantic(const char* name);
  void TreatFloatNSemantic(K3D_HLSL_tt_Var* var);
  void TreatFloat4x4Semantic(K3D_HLSL_tt_Var* var);
  void TreatFloat4x3Semantic(K3D_HLSL_tt_Var* var);
  void TreatTextureSemantic(K3D_HLSL_tt_Var* var);

  gfx::x::Effect* po_GetEffect() const { return mpo_Effect; }
  u32 u32_GetNbrTechniques() const { return static_cast<u32>(mo_Techniques.size()); }
  gfx::x::Handle h_GetTechnique(u32 index) const {
    return index < mo_Techniques.size() ? mo_Techniques[index].h_Handle : gfx::x::kNullHandle;
  }
  // The technique's "Script" text, or null.
  const char* pz_GetScript(u32 index) const {
    return index < mo_Techniques.size() && mo_Techniques[index].b_Script ? mo_Techniques[index].o_Script.c_str()
                                                                        : nullptr;
  }
  const std::vector<K3D_HLSL_tt_Technique>& t_GetTechniques() const { return mo_Techniques; }
  u32 u32_GetNbrVars() const { return static_cast<u32>(mo_Vars.size()); }
  K3D_HLSL_tt_Var* pt_GetVar(u32 index) { return index < mo_Vars.size() ? &mo_Vars[index] : nullptr; }
  const std::vector<u8>& t_GetDefaultData() const { return mau8_Default; }
  std::vector<u8>& t_GetDefaultData() { return mau8_Default; }
  u32 u32_GetGeneration() const { return mu32_Generation; }
  K3D_ShaderList& o_GetShaderList() { return mo_ShaderList; }

  // Vertex inputs read by some pass.
  u32 mb_BlendWeights = 0, mb_BlendIndices = 0, mb_Normal = 0, mb_Tangent = 0, mb_Binormal = 0;
  u32 mu32_TexCoordMask = 0;  // bit n: texture-coordinate set n
  u32 mb_Color0 = 0, mb_Color1 = 0;
  u32 mb_FromFolder = 0;
  u32 mh_SourceKey = 0;
  u32 mh_CompiledKey = 0;
  u32 mh_Key = 0;  // the effect resource's own key
  u32 mu32_Reserved = 0;

 private:
  std::vector<K3D_HLSL_tt_Var> mo_Vars;
  std::vector<u8> mau8_Default;
  u32 mu32_Generation = 0;
  u32 mu32_DynamicLights = 0;
  std::vector<K3D_HLSL_tt_Technique> mo_Techniques;
  gfx::x::Effect* mpo_Effect = nullptr;
  K3D_ShaderList mo_ShaderList;
};

// The display's list of loaded effects, carried across device loss.
class K3D_HLSLlist {
 public:
  static constexpr u16 kGrowth = 50;
  void Init();
  void Close();
  // Appends unless present.
  void AddHLSL(K3D_HLSL* effect);
  // Removes by moving the last entry into the hole.
  void DelHLSL(K3D_HLSL* effect);
  void OnLostDevice();
  void OnResetDevice();
  u16 u16_GetCount() const { return mu16_Count; }
  K3D_HLSL* po_Get(u16 i) const { return i < mu16_Count ? mapo_List[i] : nullptr; }

 private:
  u16 mu16_Capacity = 0;
  u16 mu16_Count = 0;
  std::vector<K3D_HLSL*> mapo_List;
};
