// Shader lists: named techniques, each one vertex and one pixel shader in
// every combination of a few boolean compile switches, and the externally
// set shader constants with their registers. A list is built from shader
// source text (parsed, then every wanted permutation compiled by the
// project's shader compiler) or read from its precompiled form inside a
// loaded resource; either way it ends by creating the device's shader
// objects. The renderer's effect wrapper owns one list per effect.
//
// Permutation i of a shader kind has bit j set when switch j (in the order
// the switches were declared) is on. A mask table (2^n bytes) marks the
// wanted permutations; without one every permutation is wanted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace gfx {
class Object;
namespace x {
class Include;
}
}  // namespace gfx

// Limits of the model: switch names of a kind per technique, switches a
// mask can cover, characters of a mask pattern and of a switch name, and
// the bytes of one compiled shader (its size is kept in 16 bits).
inline constexpr u32 K3D_kSLMaxSwitches = 15;
inline constexpr u32 K3D_kSLMaxMaskSwitches = 12;
inline constexpr u32 K3D_kSLMaxPattern = 31;
inline constexpr u32 K3D_kSLMaxSwitchName = 49;
inline constexpr u32 K3D_kSLMaxShaderBytes = 0xFFFF;
inline constexpr u32 K3D_kSLMaxName = 255;
inline constexpr u16 K3D_kSLNoRegister = 0xFFFF;
inline constexpr u16 K3D_kSLNotFound = 0xFFFF;
// Shader kinds.
inline constexpr u32 K3D_kSLVertex = 0;
inline constexpr u32 K3D_kSLPixel = 1;

struct SL_Shader {
  SL_Shader() = default;
  SL_Shader(const SL_Shader&) = delete;
  SL_Shader& operator=(const SL_Shader&) = delete;
  SL_Shader(SL_Shader&& other) noexcept;
  SL_Shader& operator=(SL_Shader&&) = delete;
  ~SL_Shader() { Release(); }
  // Releases the device object.
  void Release();

  u32 u32_Kind = K3D_kSLVertex;
  gfx::Object* po_Object = nullptr;  // the device's vertex or pixel shader
  u16 u16_Size = 0;                  // bytecode bytes; 0: no shader
  std::vector<u32> au32_Code;        // the bytecode, whole words
  std::string o_Disassembly;         // kept for inspection only
};

struct SL_Technique {
  std::string o_VSEntry, o_PSEntry;      // entry functions (empty when loaded precompiled)
  std::string o_VSProfile, o_PSProfile;  // compile targets
  std::string o_Name;
  u16 u16_NbVSBool = 0;
  u16 u16_NbPSBool = 0;
  u16 u16_NbVSPerm = 1;
  u16 u16_NbPSPerm = 1;
  std::vector<SL_Shader> ao_VS;  // one per vertex permutation
  std::vector<SL_Shader> ao_PS;  // one per pixel permutation
  std::vector<std::string> ao_VSBool;
  std::vector<std::string> ao_PSBool;
  std::vector<u8> au8_VSMask;  // non-zero entry: wanted; empty: all wanted
  std::vector<u8> au8_PSMask;
};

struct SL_Param {
  std::string o_Text;  // carried by the precompiled form only
  std::string o_Name;
  u16 u16_Register = K3D_kSLNoRegister;
};

class K3D_ShaderList {
 public:
  K3D_ShaderList() = default;
  ~K3D_ShaderList();
  K3D_ShaderList(const K3D_ShaderList&) = delete;
  K3D_ShaderList& operator=(const K3D_ShaderList&) = delete;

  // The whole build from source. After an error the list holds exactly
  // what it held before (with its device objects) and *error is a parse
  // error or the first compiler message, a text of the engine arena that
  // the caller frees (FreeText); after success only the new content, and
  // *error is null. `include` is handed to the compiler, which refuses
  // names that leave the shader folder ("..", absolute names).
  void InitFromSource(const char* source, char** error, gfx::x::Include* include);
  // The first half: the content is set aside, the source preprocessed
  // (*preprocessed, an arena text the caller frees) and parsed. On a parse
  // error the previous content is back, *preprocessed is null and *error
  // set.
  void InitParamFromSource(const char* source, char** preprocessed, char** error);
  // The second half: on an error the new content is dropped and the set
  // aside content put back; otherwise the set aside content is dropped.
  void CheckError(char** error);
  // Compiles every wanted permutation of the preprocessed text; on success
  // creates the device objects. *error gets the first failure's text.
  void CompileShaders(const char* preprocessed, char** error, gfx::x::Include* include);

  // Reads the precompiled form at the cursor (`size` bytes available) and
  // returns the cursor after it, then creates the device objects. Data cut
  // short, counts or sizes past the data, names over 255 characters, more
  // than 15 switches of a kind or bytecode that is not one whole shader
  // function are refused: the list is emptied, the fault reported with the
  // resource key, and null returned.
  const u8* Load(const u8* cursor, u32 size, u32 key = 0);

  // Releases the device objects, then creates a vertex or pixel shader for
  // every permutation with bytecode (the device's answers are ignored).
  void CreateShaders();
  void ReleaseShaders();

  u16 u16_GetNbrTechniques() const { return static_cast<u16>(mo_Techniques.size()); }
  u16 u16_GetNbrParam() const { return static_cast<u16>(mo_Params.size()); }
  SL_Technique* po_GetTechnique(u16 index) const { return mo_Techniques[index].get(); }
  SL_Param* po_GetParam(u16 index) const { return mo_Params[index].get(); }
  // The first entry of that exact name, or 0xFFFF.
  u16 u16_GetTechniqueIndex(const char* name) const;
  u16 u16_GetParamIndex(const char* name) const;
  // Switch counts and registers; index 0xFFFF or an unknown name gives 0.
  u16 u16_GetTechniqueNbrVSBool(u16 index) const;
  u16 u16_GetTechniqueNbrVSBool(const char* name) const { return u16_GetTechniqueNbrVSBool(u16_GetTechniqueIndex(name)); }
  u16 u16_GetTechniqueNbrPSBool(u16 index) const;
  u16 u16_GetTechniqueNbrPSBool(const char* name) const { return u16_GetTechniqueNbrPSBool(u16_GetTechniqueIndex(name)); }
  u16 u16_GetParamRegister(u16 index) const;
  u16 u16_GetParamRegister(const char* name) const { return u16_GetParamRegister(u16_GetParamIndex(name)); }
  // These do nothing: how permutations are made current on the device is
  // the renderer's business, which must not rely on them.
  void SetTechnique(u16 index, u16 vertexPermutation, u16 pixelPermutation) const;
  void SetTechnique(const char* name, u16 vertexPermutation, u16 pixelPermutation) const;
  void SetTechniqueVertexShaderOnly(u16 index, u16 vertexPermutation) const;
  void SetTechniqueVertexShaderOnly(const char* name, u16 vertexPermutation) const;

  // Frees a text handed out by the list.
  static void FreeText(char* text);
  // The source with its register clauses and constant-declaration macros
  // rewritten as the parser and compiler read them.
  static std::string Preprocess(const char* source);

 protected:
  using Techniques = std::vector<std::unique_ptr<SL_Technique>>;
  using Params = std::vector<std::unique_ptr<SL_Param>>;

  // Parses the preprocessed text; the first error's text or empty.
  std::string RetrieveParam(const char* text);
  // Frees every technique (releasing its device objects) and parameter.
  void Reset();
  SL_Technique* po_AddNewTechnique(const char* name, u16 vsBools, u16 psBools);
  SL_Param* po_AddNewParam(const char* name);

  Techniques mo_Techniques;
  Params mo_Params;
  Techniques mo_SavedTechniques;
  Params mo_SavedParams;
};
