/*
 * Turns stored effect entries into live effects and describes what each effect needs. The load
 * callback reads the body from the engine shader folder or the bigfile, and Validate then builds
 * the effect from its compiled key; b_Create does the same from text in memory. Both finish by
 * rebuilding the tables in a fixed order: techniques first, since the parameter table and the
 * vertex input flags are worked out by walking them. Parameters are sorted by type and semantic,
 * and their default values are packed into one byte block. A shared registry gives parameter names
 * a common index across effects, and the effect list passes device loss and reset on to the loaded
 * effects.
 */
#include "visual/materials/k3d_hlsl.h"

#include <algorithm>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "platform/gfx/hlsl/parser.h"
#include "visual/materials/k3d_hlsl_display.h"
#include "visual/shaders/k3d_engineshader.h"

namespace {

// Which parameter kinds a semantic names.
constexpr u8 kHLSLKindBool = 0x01, kHLSLKindInt = 0x02, kHLSLKindFloat = 0x04, kHLSLKindFloat2 = 0x08, kHLSLKindFloatN = 0x10,
             kHLSLKindFloat4x4 = 0x20, kHLSLKindFloat4x3 = 0x40, kHLSLKindTexture = 0x80;

struct HLSLSemanticName {
  u8 u8_Code;
  const char* pz_Name;
  u8 u8_Kinds;
};

// The search takes the first row whose name and kind both match, so a name may appear twice:
// "Diffuse" is 25 on a float vector and 61 on a texture. The codes have to agree with the K3D_kSem
// constants that the Treat methods compare against.
constexpr HLSLSemanticName kHLSLSemantics[] = {
    {2, "Time", kHLSLKindFloat},
    {3, "LastTime", kHLSLKindFloat},
    {4, "ElapsedTime", kHLSLKindFloat},
    {5, "Random", kHLSLKindFloat},
    {6, "Projection", kHLSLKindFloat4x4},
    {7, "ProjectionInverse", kHLSLKindFloat4x4},
    {8, "ProjectionInverseTranspose", kHLSLKindFloat4x4},
    {9, "View", kHLSLKindFloat4x4},
    {10, "ViewInverse", kHLSLKindFloat4x4},
    {11, "ViewInverseTranspose", kHLSLKindFloat4x4},
    {12, "ViewProjection", kHLSLKindFloat4x4},
    {13, "ViewProjectionInverse", kHLSLKindFloat4x4},
    {14, "ViewProjectionInverseTranspose", kHLSLKindFloat4x4},
    {15, "World", kHLSLKindFloat4x4},
    {16, "WorldInverse", kHLSLKindFloat4x4},
    {17, "WorldInverseTranspose", kHLSLKindFloat4x4},
    {18, "WorldView", kHLSLKindFloat4x4},
    {19, "WorldViewInverse", kHLSLKindFloat4x4},
    {20, "WorldViewInverseTranspose", kHLSLKindFloat4x4},
    {21, "WorldViewProjection", kHLSLKindFloat4x4},
    {22, "WorldViewProjectionInverse", kHLSLKindFloat4x4},
    {23, "WorldViewProjectionInverseTranspose", kHLSLKindFloat4x4},
    {24, "Position", kHLSLKindFloatN},
    {25, "Diffuse", kHLSLKindFloatN},
    {26, "Specular", kHLSLKindFloatN},
    {27, "Ambient", kHLSLKindFloatN},
    {28, "Color", kHLSLKindFloatN},
    {29, "LightColor", kHLSLKindFloatN},
    {30, "LightParam", kHLSLKindFloatN},
    {31, "LightData", kHLSLKindFloat4x4},
    {32, "ViewportPixelSize", kHLSLKindFloat2},
    {33, "DepthStencilBuffer", kHLSLKindTexture},
    {34, "Texture0", kHLSLKindTexture},
    {35, "Texture1", kHLSLKindTexture},
    {36, "Texture2", kHLSLKindTexture},
    {37, "Texture3", kHLSLKindTexture},
    {38, "Texture4", kHLSLKindTexture},
    {39, "Texture5", kHLSLKindTexture},
    {40, "Texture6", kHLSLKindTexture},
    {41, "Texture7", kHLSLKindTexture},
    {42, "fogmode", kHLSLKindInt},
    {43, "fogcolor", kHLSLKindFloatN},
    {44, "fogstart", kHLSLKindFloat},
    {45, "fogend", kHLSLKindFloat},
    {46, "fogdensity", kHLSLKindFloat},
    {49, "WORLDMATRIXARRAY", kHLSLKindFloat4x3},
    {50, "UseSkin", kHLSLKindBool},
    {51, "Constant", kHLSLKindFloatN},
    {52, "ColorOperation", kHLSLKindInt},
    {53, "BackBuffer", kHLSLKindTexture},
    {54, "DepthBuffer", kHLSLKindTexture},
    {55, "Alpha", kHLSLKindFloat | kHLSLKindFloatN},
    {56, "UseUserAlpha", kHLSLKindBool},
    {58, "UseMultiLayers", kHLSLKindInt},
    {59, "UNTWEAK", kHLSLKindInt | kHLSLKindTexture},
    {60, "UseMask", kHLSLKindBool},
    {61, "Diffuse", kHLSLKindTexture},
    {62, "Specular", kHLSLKindTexture},
    {63, "Normal", kHLSLKindTexture},
    {64, "Ambient", kHLSLKindTexture},
    {65, "CameraParam", kHLSLKindFloatN},
    {74, "UsePlanar", kHLSLKindBool},
    {75, "UseChrome", kHLSLKindBool},
    {76, "UsePhaloff", kHLSLKindBool},
};

bool b_HLSLSameNoCase(const char* a, const char* b) { return gfx::hlsl::EqualNoCase(a, b); }

// An unknown name, or a known one on the wrong kind of parameter, gives K3D_kSemNone, and the
// parameter is then handled as one without a semantic.
u8 u8_HLSLSemantic(const char* name, u8 kind) {
  if (name == nullptr || name[0] == '\0') return K3D_kSemNone;
  for (const HLSLSemanticName& s : kHLSLSemantics)
    if ((s.u8_Kinds & kind) != 0 && b_HLSLSameNoCase(s.pz_Name, name)) return s.u8_Code;
  return K3D_kSemNone;
}

void RefuseHLSL(u32 key, const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0150: effect $k%x: %s %s\n", key, field, fault);
}

// Bytes left between the cursor and the end of the thread's read bounds.
u32 u32_HLSLLeft(const char* cursor) {
  // A cursor outside the current bounds counts as having nothing left, so the loader refuses the
  // body instead of reading on. The bounds therefore have to cover the data before a body is
  // parsed.
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

constexpr u32 kHLSLBinaryMagic = 0xFEFF0901u;

}  // namespace

K3D_HLSLDisplay* (*K3D_gpfn_HLSLDisplay)() = nullptr;

// ---- The shared-parameter registry

u8 K3D_HLSL_SharedRegistry::u8_Find(const char* name) {
  if (u32_Count >= kEntries || name == nullptr) return K3D_kHLSLNoShared;
  // The name is cut to kNameBytes - 1 characters before both the search and the store, so two long
  // names that differ only after that point share one entry. An unseen name is appended, and its
  // position is the index handed back.
  char key[kNameBytes];
  std::strncpy(key, name, kNameBytes);
  key[kNameBytes - 1] = '\0';
  for (u32 i = 0; i < u32_Count; ++i)
    if (std::strcmp(at_Entries[i].az_Name, key) == 0) return static_cast<u8>(i);
  Entry& e = at_Entries[u32_Count];
  std::memcpy(e.az_Name, key, kNameBytes);
  e.u32_Stamp = 0xFFFFFFFFu;
  return static_cast<u8>(u32_Count++);
}

// ---- Loading

u32* K3D_HLSL::pu32_LoadFromBuffer(u32* cursor, u16 version) {
  // The body is two keys, then shader lists from version 1 on, then vertex inputs from version 2
  // on. The result is the cursor just past the body, or null once a part is refused. mh_Key must
  // be set beforehand, since each message names it.
  char* c = reinterpret_cast<char*>(cursor);
  const u32 key = mh_Key;
  if (u32_HLSLLeft(c) < 8) return RefuseHLSL(key, "keys", "are cut short"), nullptr;
  mh_SourceKey = LOA_u32_Read(&c, LOA_kModeAlways);
  mh_CompiledKey = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 1) {
    // Version 3 carries three lists, the other versions with lists carry one.
    const u32 lists = version == 3 ? 3u : 1u;
    for (u32 i = 0; i < lists; ++i) {
      const u32 left = u32_HLSLLeft(c);
      if (left == 0) return RefuseHLSL(key, "shader list", "is missing"), nullptr;
      const u8* at = reinterpret_cast<const u8*>(c);
      const u8* end = nullptr;
      if (i == 0) {
        end = mo_ShaderList.Load(at, left, key);
      } else {
        // The extra lists still have to be parsed, because the end pointer from Load is the only
        // way to learn where the next part begins.
        K3D_ShaderList dropped;  // older bodies carry two more lists nobody reads
        end = dropped.Load(at, left, key);
      }
      if (end == nullptr) return RefuseHLSL(key, "shader list", "is refused"), nullptr;
      c += end - at;
    }
  }
  if (version > 1) {
    // Seven flag bytes and a four-byte mask make the 11 bytes.
    if (u32_HLSLLeft(c) < 11) return RefuseHLSL(key, "vertex inputs", "are cut short"), nullptr;
    mb_BlendWeights = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_BlendIndices = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_Normal = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_Tangent = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_Binormal = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_Color0 = LOA_u8_Read(&c, LOA_kModeAlways);
    mb_Color1 = LOA_u8_Read(&c, LOA_kModeAlways);
    mu32_TexCoordMask = LOA_u32_Read(&c, LOA_kModeAlways);
  }
  // The size checks cover the fixed parts; this catches a read that failed in spite of them.
  if (LOA_b_ReadFailed()) return RefuseHLSL(key, "body", "is cut short"), nullptr;
  return reinterpret_cast<u32*>(c);
}

void* K3D_HLSL::p_Callback_LoadHLSL(LOA_tt_Ref* ref) {
  K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
  const u32 key = ref->h_Key;
  char* data = nullptr;
  u32 size = 0;
  u32 fromFolder = 0;
  LOA_tt_ReadBounds previous{};
  bool bounded = false;
  // The engine shader folder is tried first, and the bigfile entry is the fallback when no file
  // comes back from it.
  if (display != nullptr && K3DS_engineshader::b_IsEngineShaderKey(key) != 0) {
    data = display->o_GetEngineShader().p_LoadFile(ref->p_Big, key, &size, 0);
    if (data != nullptr) {
      fromFolder = 1;
      // The body reader measures what is left against the thread's bounds, so they are set to the
      // file for the parse. The earlier bounds return right after it, whether or not the body was
      // accepted.
      previous = LOA_SetReadBounds(data, size);
      bounded = true;
    }
  }
  if (data == nullptr) {
    data = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
    if (data == nullptr) return RefuseHLSL(key, "resource", "is missing"), nullptr;
    // The loader can answer with the address 1 instead of data; it must be caught before the
    // pointer is read.
    if (data == reinterpret_cast<char*>(1))
      return RefuseHLSL(key, "resource", "cannot be read from a load stream"), nullptr;
  }
  char* cursor = data;
  // An entry of exactly 8 bytes is just the two keys with no version word in front, so it is read
  // as version 0 from its first byte. Anything longer starts with a 16-bit version.
  const u16 version = size > 8 ? LOA_u16_Read(&cursor, LOA_kModeAlways) : 0;
  auto* effect = new K3D_HLSL(fromFolder);
  effect->mh_Key = key;
  const bool read = effect->pu32_LoadFromBuffer(reinterpret_cast<u32*>(cursor), version) != nullptr;
  if (bounded) LOA_RestoreReadBounds(previous);
  if (!read) {
    // Plain delete is enough here, since the effect joins the display's list only after a
    // successful read.
    delete effect;
    return nullptr;
  }
  if (fromFolder != 0) {
    // fromFolder is set only when a display exists, so display needs no test here. The compiled
    // key is cleared and Validate is skipped, so a folder effect leaves this callback without a
    // built effect, keeping the vertex inputs read from its body.
    effect->mh_SourceKey = display->o_GetEngineShader().u32_GetFileOtherExtKey(key, ".fx", nullptr);
    effect->mh_CompiledKey = 0;
  } else {
    effect->Validate(ref->p_Big, 1);
  }
  if (display != nullptr) display->o_GetHLSLList().AddHLSL(effect);
  return effect;
}

char* K3D_HLSL::pc_LoadCompiled(BIG* bigfile, u32* size) {
  *size = 0;
  // Both 0 and 0xFFFFFFFF stand for no compiled data.
  if (mh_CompiledKey == 0 || mh_CompiledKey == 0xFFFFFFFFu) return nullptr;
  K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
  if (display != nullptr) {
    if (char* data = display->o_GetEngineShader().p_LoadFile(bigfile, mh_CompiledKey, size, 0)) return data;
  }
  if (bigfile == nullptr) return nullptr;
  LOA_tt_Ref ref{};
  ref.p_Big = bigfile;
  ref.h_Key = mh_CompiledKey;
  // Loading another entry can move the thread's read bounds, so they are put back for a caller
  // that is still parsing its own data.
  const LOA_tt_ReadBounds previous = LOA_GetReadBounds();
  char* data = static_cast<char*>(LOA_p_LoadRef(bigfile, &ref, size, 0, 0, 0xFFFFFFFF));
  LOA_RestoreReadBounds(previous);
  if (data == reinterpret_cast<char*>(1)) data = nullptr;
  if (data == nullptr) *size = 0;
  return data;
}

void K3D_HLSL::Validate(BIG* bigfile, u32 recreate) {
  // Without a device nothing is touched: an existing effect, its tables and the vertex inputs read
  // from the body all stay as they were.
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return;
  // With recreate set, the old effect is released before the new data is looked up, so a failed
  // load leaves no effect and the tables below come out empty. With recreate 0 only the tables are
  // rebuilt from the effect at hand.
  if (recreate != 0) {
    if (mpo_Effect != nullptr) mpo_Effect->Release();
    mpo_Effect = nullptr;
    u32 size = 0;
    const char* data = mh_CompiledKey != 0 ? pc_LoadCompiled(bigfile, &size) : nullptr;
    if (data != nullptr) {
      u32 first = 0;
      if (size >= 4) std::memcpy(&first, data, 4);
      const auto lead = static_cast<unsigned char>(data[0]);
      // Only effect text is accepted. Besides the known leading word, a first byte below 0x20
      // marks the data as binary unless it is a tab or a line break: 0x01 is refused, 0x09 passes.
      if (size == 0 || first == kHLSLBinaryMagic || (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')) {
        CFG_Report("[K3D]ERR0151: effect $k%x: compiled data $k%x is binary effect data, which is not read\n", mh_Key,
                   mh_CompiledKey);
      } else {
        K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
        gfx::x::Buffer* errors = nullptr;
        gfx::x::CreateEffect(device, data, size, nullptr, nullptr, 0,
                             display != nullptr ? display->po_GetEffectPool() : nullptr, &mpo_Effect, &errors);
        if (errors != nullptr) errors->Release();
        if (mpo_Effect == nullptr)
          CFG_Report("[K3D]ERR0151: effect $k%x: compiled data $k%x does not make an effect\n", mh_Key, mh_CompiledKey);
      }
    }
  }
  // The order matters: GetVars drops parameters that no listed technique uses, and GetVertexFormat
  // visits the passes of the listed techniques.
  GetTechniques();
  GetVars();
  GetVertexFormat();
}

u32 K3D_HLSL::b_Create(const char* text, u32 length, std::string* errors, gfx::x::Include* include) {
  // The old effect and tables go first, so each failing return leaves the object empty rather than
  // holding its former effect.
  Release();
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return 0;
  K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
  gfx::x::Buffer* messages = nullptr;
  const gfx::Result result = gfx::x::CreateEffect(device, text, length, nullptr, include, 0,
                                                  display != nullptr ? display->po_GetEffectPool() : nullptr,
                                                  &mpo_Effect, &messages);
  // Messages can arrive with a successful build too. The text is copied into *errors before the
  // buffer that owns it is released.
  if (messages != nullptr) {
    if (errors != nullptr) *errors = static_cast<const char*>(messages->GetBufferPointer());
    messages->Release();
  }
  // Success needs both a good result and an effect; an effect that came with a failing result is
  // released here.
  if (result != gfx::Ok || mpo_Effect == nullptr) {
    if (mpo_Effect != nullptr) mpo_Effect->Release();
    mpo_Effect = nullptr;
    return 0;
  }
  GetTechniques();
  GetVars();
  GetVertexFormat();
  return 1;
}

void K3D_HLSL::Release() {
  // The tables hold handles into the effect, so they are emptied along with it. The pointer is
  // nulled, which makes a second call harmless.
  FreeTechniques();
  FreeVars();
  if (mpo_Effect != nullptr) mpo_Effect->Release();
  mpo_Effect = nullptr;
}

void K3D_HLSL::Destroy() {
  // A zero answer from the loader means the object has to stay, so nothing is released yet.
  if (LOA_b_DeleteAddress(this) == 0) return;
  // Must come before the delete, or the list would keep a dead pointer and call through it at the
  // next device loss or reset.
  if (K3D_HLSLDisplay* display = K3D_po_HLSLDisplay()) display->o_GetHLSLList().DelHLSL(this);
  delete this;
}

void K3D_HLSL::DestroyHLSL(K3D_HLSL* effect) {
  if (effect != nullptr) effect->Destroy();
}

// ---- Tables

void K3D_HLSL::FreeTechniques() { mo_Techniques.clear(); }

void K3D_HLSL::FreeVars() {
  mo_Vars.clear();
  mau8_Default.clear();
}

void K3D_HLSL::GetTechniques() {
  FreeTechniques();
  if (mpo_Effect == nullptr) return;
  gfx::x::EffectDesc desc{};
  if (mpo_Effect->GetDesc(&desc) != gfx::Ok) return;
  for (u32 i = 0; i < desc.Techniques; ++i) {
    K3D_HLSL_tt_Technique t;
    t.h_Handle = mpo_Effect->GetTechnique(i);
    const gfx::x::Handle script = mpo_Effect->GetAnnotationByName(t.h_Handle, "Script");
    const char* text = nullptr;
    // b_Script tells a technique with an empty script from one that has none.
    if (script != gfx::x::kNullHandle && mpo_Effect->GetString(script, &text) == gfx::Ok && text != nullptr) {
      t.o_Script = text;
      t.b_Script = true;
    }
    gfx::x::TechniqueDesc td{};
    if (mpo_Effect->GetTechniqueDesc(t.h_Handle, &td) == gfx::Ok) t.u32_Passes = td.Passes;
    // One string is pushed per pass, empty where the pass has no script, so that a pass number
    // indexes this list directly.
    for (u32 p = 0; p < t.u32_Passes; ++p)
      t.ao_PassScripts.push_back(b_GetAnnotationStringByName(mpo_Effect->GetPass(t.h_Handle, p), "Script"));
    mo_Techniques.push_back(std::move(t));
  }
}

void K3D_HLSL::GetVars() {
  FreeVars();
  // Counts each rebuild, including one that ends with an empty table.
  ++mu32_Generation;
  if (mpo_Effect == nullptr) return;
  gfx::x::EffectDesc desc{};
  if (mpo_Effect->GetDesc(&desc) != gfx::Ok) return;
  u32 total = 0;
  for (u32 i = 0; i < desc.Parameters; ++i) {
    const gfx::x::Handle h = mpo_Effect->GetParameter(gfx::x::kNullHandle, i);
    // With techniques present, a parameter that none of them uses is left out; with none listed,
    // all parameters are kept.
    if (!mo_Techniques.empty()) {
      bool used = false;
      for (const K3D_HLSL_tt_Technique& t : mo_Techniques) used = used || mpo_Effect->IsParameterUsed(h, t.h_Handle);
      if (!used) continue;
    }
    K3D_HLSL_tt_Var var;
    var.h_Handle = h;
    mo_Vars.push_back(std::move(var));
    // The entry is pushed before it is filled, because GetVar works on an index into mo_Vars.
    GetVar(static_cast<u32>(mo_Vars.size() - 1));
    total += mo_Vars.back().u16_Size;
  }
  // Sizes are summed in the first loop so the block gets its full length before GetVarData writes
  // into it. A float, a float4 and a texture take 4, 16 and 8 bytes, which gives offsets 0, 4 and
  // 20 in a block of 28.
  mau8_Default.assign(total, 0);
  // GetVarData numbers the dynamic lights from this counter, so it starts again at 0 for each
  // rebuild.
  mu32_DynamicLights = 0;
  u32 offset = 0;
  for (u32 i = 0; i < mo_Vars.size(); ++i) {
    K3D_HLSL_tt_Var& v = mo_Vars[i];
    if (!v.b_Usable()) continue;
    v.u32_Offset = offset;
    offset += v.u16_Size;
    GetVarData(i);
  }
}

void K3D_HLSL::GetVar(u32 index) {
  K3D_HLSL_tt_Var& v = mo_Vars[index];
  // The entry starts as ignored, unsupported and of size 0. Each early return below leaves it so,
  // and it then takes no room in the default block.
  v.u8_Flags = K3D_kHLSLVarIgnored;
  v.u8_Type = K3D_kHLSLUnsupported;
  v.u16_Size = 0;
  gfx::x::ParameterDesc d{};
  if (mpo_Effect == nullptr || mpo_Effect->GetParameterDesc(v.h_Handle, &d) != gfx::Ok) return;
  v.o_Name = d.Name != nullptr ? d.Name : "";
  if ((d.Flags & gfx::x::ParameterFlag::Annotation) != 0) return;
  const char* semantic = d.Semantic != nullptr ? d.Semantic : "";
  using PT = gfx::x::ParameterType;
  using PC = gfx::x::ParameterClass;
  u8 type = K3D_kHLSLUnsupported;
  u32 size = 0;
  u8 flags = 0;
  v.u8_Semantic = K3D_kSemNone;
  // A vector may be declared as a row or a column, so the larger dimension is its component count.
  const u32 n = std::max(d.Rows, d.Columns);
  const bool matrix = d.Class == PC::MatrixRows || d.Class == PC::MatrixColumns;
  if (d.Type == PT::Bool && d.Class == PC::Scalar) {
    type = K3D_kHLSLBool;
    size = 4;
    v.u8_Semantic = u8_GetBoolSemantic(semantic);
    if (v.u8_Semantic != 0) flags |= K3D_kHLSLVarEngine;
  } else if (d.Type == PT::Int && d.Class == PC::Scalar) {
    type = K3D_kHLSLInt;
    size = 4;
    v.u8_Semantic = u8_GetIntSemantic(semantic);
    // UseMultiLayers is recognised but does not get the engine flag, unlike the other integer
    // semantics.
    if (v.u8_Semantic != 0 && v.u8_Semantic != K3D_kSemUseMultiLayers) flags |= K3D_kHLSLVarEngine;
  } else if (d.Type == PT::Float && d.Class == PC::Scalar) {
    type = K3D_kHLSLFloat;
    size = 4;
    v.u8_Semantic = u8_GetFloatSemantic(semantic);
    if (v.u8_Semantic != 0) flags |= K3D_kHLSLVarEngine;
  } else if (d.Type == PT::Float && d.Class == PC::Vector && n >= 2 && n <= 4) {
    if (n == 2) {
      type = K3D_kHLSLFloat2;
      size = 8;
      v.u8_Semantic = u8_GetFloat2Semantic(semantic);
      if (v.u8_Semantic != 0) flags |= K3D_kHLSLVarEngine;
    } else {
      type = n == 3 ? K3D_kHLSLFloat3 : K3D_kHLSLFloat4;
      size = n * 4;
      // No engine flag yet: for three and four components TreatFloatNSemantic decides, as it
      // depends on which semantic it is.
      v.u8_Semantic = u8_GetFloatNSemantic(semantic);
    }
  } else if (d.Type == PT::Float && matrix) {
    // Only these four shapes are taken; any other, such as 3x4, stays unsupported. The 2x2 and 3x3
    // shapes are not looked up for a semantic.
    if (d.Rows == 2 && d.Columns == 2) {
      type = K3D_kHLSLFloat2x2;
      size = 16;
    } else if (d.Rows == 3 && d.Columns == 3) {
      type = K3D_kHLSLFloat3x3;
      size = 36;
    } else if (d.Rows == 4 && d.Columns == 3) {
      type = K3D_kHLSLFloat4x3;
      size = 48;
      v.u8_Semantic = u8_GetFloat4x3Semantic(semantic);
    } else if (d.Rows == 4 && d.Columns == 4) {
      type = K3D_kHLSLFloat4x4;
      size = 64;
      v.u8_Semantic = u8_GetFloat4x4Semantic(semantic);
    }
  } else if (d.Type == PT::String && d.Class == PC::Object) {
    const char* text = nullptr;
    if (mpo_Effect->GetString(v.h_Handle, &text) == gfx::Ok && text != nullptr) {
      type = K3D_kHLSLString;
      // The terminator is counted, so "abc" takes 4 bytes.
      size = static_cast<u32>(std::strlen(text)) + 1;
      flags |= K3D_kHLSLVarLiteral;
    }
  } else if (d.Class == PC::Object && (d.Type == PT::Texture || d.Type == PT::Texture2D || d.Type == PT::Texture3D ||
                                       d.Type == PT::TextureCube)) {
    type = K3D_kHLSLTexture;
    size = 8;
    v.u8_Semantic = u8_GetTextureSemantic(semantic);
  }
  if (type == K3D_kHLSLUnsupported) return;
  v.u16_Elements = static_cast<u16>(std::min<u32>(d.Elements, 0xFFFF));
  // The size so far is for one element. A float4x4 array of 1023 elements takes 65472 bytes and
  // fits the 16-bit size field, while 1024 elements take 65536 and are left out.
  if (type != K3D_kHLSLString && d.Elements > 1) size *= d.Elements;
  if (size > 0xFFFF) return;  // too large for the table: left out
  v.u8_Type = type;
  v.u16_Size = static_cast<u16>(size);
  v.u8_Flags = flags;
  // The Treat methods rewrite the type, size and flags just stored, so they have to run after
  // those assignments.
  if (type == K3D_kHLSLFloat3 || type == K3D_kHLSLFloat4) TreatFloatNSemantic(&v);
  if (type == K3D_kHLSLFloat4x4) TreatFloat4x4Semantic(&v);
  if (type == K3D_kHLSLFloat4x3) TreatFloat4x3Semantic(&v);
  if (type == K3D_kHLSLTexture) TreatTextureSemantic(&v);
  if ((d.Flags & gfx::x::ParameterFlag::Shared) != 0) {
    // A shared parameter also gets its name's index in the display's registry, so effects that
    // declare the same name arrive at the same index. Without a display it gets K3D_kHLSLNoShared.
    v.u8_Flags |= K3D_kHLSLVarShared;
    K3D_HLSLDisplay* display = K3D_po_HLSLDisplay();
    v.u8_Shared = display != nullptr ? display->o_GetHLSLShared().u8_Find(v.o_Name.c_str()) : K3D_kHLSLNoShared;
  }
  if ((d.Flags & gfx::x::ParameterFlag::Literal) != 0) v.u8_Flags |= K3D_kHLSLVarLiteral;
}

void K3D_HLSL::TreatFloatNSemantic(K3D_HLSL_tt_Var* var) {
  const u8 s = var->u8_Semantic;
  const auto annotated = [&](const char* name) {
    return b_GetAnnotationByNameTypeAndClass(var->h_Handle, name, gfx::x::ParameterType::Int,
                                             gfx::x::ParameterClass::Scalar) != 0;
  };
  // With one of these annotations the parameter stops being a vector and becomes a 4-byte index
  // whose start value GetVarData sets. The first match wins, and the two gizmo names count only
  // for Position. Without an annotation it stays a plain vector with no engine flag.
  if (s == K3D_kSemPosition || s == K3D_kSemLightColor || s == K3D_kSemLightParam) {
    u8 type = 0;
    if (s == K3D_kSemPosition && annotated("Gizmo")) type = K3D_kHLSLGizmo;
    else if (s == K3D_kSemPosition && annotated("GlobalGizmo")) type = K3D_kHLSLGlobalGizmo;
    else if (annotated("GlobalLight")) type = K3D_kHLSLGlobalLight;
    else if (annotated("DynamicLight")) type = K3D_kHLSLDynamicLight;
    if (type != 0) {
      var->u8_Type = type;
      var->u16_Size = 4;
    }
    return;
  }
  if (s == K3D_kSemNone) return;
  // The other semantics turn the vector into its Value type. Only the five tested next get the
  // engine flag as well, so Diffuse or Color ends as a Value type without it.
  var->u8_Type = var->u8_Type == K3D_kHLSLFloat3 ? K3D_kHLSLFloat3Value : K3D_kHLSLFloat4Value;
  if (s == K3D_kSemAmbient || s == K3D_kSemFogColor || s == K3D_kSemConstant || s == K3D_kSemAlpha ||
      s == K3D_kSemCameraParam)
    var->u8_Flags |= K3D_kHLSLVarEngine;
}

void K3D_HLSL::TreatFloat4x4Semantic(K3D_HLSL_tt_Var* var) {
  const u8 s = var->u8_Semantic;
  // Only View and LightData can stand for a light. Without a light annotation they fall through
  // and get the engine flag like the other matrix semantics.
  if (s == K3D_kSemView || s == K3D_kSemLightData) {
    const auto annotated = [&](const char* name) {
      return b_GetAnnotationByNameTypeAndClass(var->h_Handle, name, gfx::x::ParameterType::Int,
                                               gfx::x::ParameterClass::Scalar) != 0;
    };
    u8 type = 0;
    if (annotated("GlobalLight")) type = K3D_kHLSLGlobalLight;
    else if (annotated("DynamicLight")) type = K3D_kHLSLDynamicLight;
    if (type != 0) {
      var->u8_Type = type;
      var->u16_Size = 4;
      return;
    }
  }
  if (s != K3D_kSemNone) var->u8_Flags |= K3D_kHLSLVarEngine;
}

void K3D_HLSL::TreatFloat4x3Semantic(K3D_HLSL_tt_Var* var) {
  if (var->u8_Semantic != K3D_kSemNone) var->u8_Flags |= K3D_kHLSLVarEngine;
}

void K3D_HLSL::TreatTextureSemantic(K3D_HLSL_tt_Var* var) {
  // Size 0 means no bytes in the default block; GetVarData then returns without writing.
  if (var->u8_Semantic == K3D_kSemDepthBuffer) var->u16_Size = 0;
  if (var->u8_Semantic != K3D_kSemNone) var->u8_Flags |= K3D_kHLSLVarEngine;
}

void K3D_HLSL::GetVarData(u32 index) {
  K3D_HLSL_tt_Var& v = mo_Vars[index];
  // u32_Offset and the block must already be set by GetVars; a range that would run past the end
  // of the block is left unwritten.
  if (!v.b_Usable() || v.u16_Size == 0 || v.u32_Offset + v.u16_Size > mau8_Default.size()) return;
  u8* at = mau8_Default.data() + v.u32_Offset;
  std::memset(at, 0, v.u16_Size);
  switch (v.u8_Type) {
    case K3D_kHLSLTexture: return;
    case K3D_kHLSLGlobalGizmo:
    case K3D_kHLSLGizmo:
    // Four 0xFF bytes make the index 0xFFFFFFFF, whereas a dynamic light starts with a real
    // number.
    case K3D_kHLSLGlobalLight: std::memset(at, 0xFF, 4); return;
    case K3D_kHLSLDynamicLight: {
      // Numbers follow the order of the table: the first dynamic light parameter gets 0, the next
      // 1.
      const u32 n = mu32_DynamicLights++;
      std::memcpy(at, &n, 4);
      return;
    }
    case K3D_kHLSLString: {
      const char* text = nullptr;
      if (mpo_Effect->GetString(v.h_Handle, &text) == gfx::Ok && text != nullptr)
        std::memcpy(at, text, std::min<size_t>(std::strlen(text) + 1, v.u16_Size));
      return;
    }
    default:
      // A failed read may have written part of the value, so the range is zeroed again.
      if (mpo_Effect->GetValue(v.h_Handle, at, v.u16_Size) != gfx::Ok) std::memset(at, 0, v.u16_Size);
      return;
  }
}

void K3D_HLSL::GetVertexFormat() {
  // The inputs are cleared and then gathered over all passes of all techniques, so the result is
  // what any one of them reads. This replaces the values taken from the stored body.
  mb_BlendWeights = mb_BlendIndices = mb_Normal = mb_Tangent = mb_Binormal = 0;
  mu32_TexCoordMask = 0;
  mb_Color0 = mb_Color1 = 0;
  if (mpo_Effect == nullptr) return;
  for (const K3D_HLSL_tt_Technique& t : mo_Techniques) {
    for (u32 p = 0; p < t.u32_Passes; ++p) {
      gfx::x::PassDesc pd{};
      if (mpo_Effect->GetPassDesc(mpo_Effect->GetPass(t.h_Handle, p), &pd) != gfx::Ok ||
          pd.pVertexShaderFunction == nullptr)
        continue;
      // Room for 64 inputs; the loop below stops there even if count says more.
      gfx::x::Semantic semantics[64];
      u32 count = 0;
      if (gfx::x::GetShaderInputSemantics(pd.pVertexShaderFunction, semantics, &count) != gfx::Ok) continue;
      for (u32 i = 0; i < count && i < 64; ++i) {
        // The usage numbers are those of the Direct3D vertex declaration: 5 is a texture
        // coordinate and 10 a colour. Coordinates 0 and 2 give a mask of 5.
        const u32 usage = semantics[i].Usage, n = semantics[i].UsageIndex;
        if (usage == 1) mb_BlendWeights = 1;
        if (usage == 2) mb_BlendIndices = 1;
        if (usage == 3) mb_Normal = 1;
        if (usage == 5 && n < 32) mu32_TexCoordMask |= 1u << n;
        if (usage == 6) mb_Tangent = 1;
        if (usage == 7) mb_Binormal = 1;
        if (usage == 10 && n == 0) mb_Color0 = 1;
        if (usage == 10 && n == 1) mb_Color1 = 1;
      }
    }
  }
}

// Names are compared with case, unlike semantics. The pointer refers to an element of mo_Vars, so
// it is good only until the table is next rebuilt or freed.
K3D_HLSL_tt_Var* K3D_HLSL::FindVar(const char* name) {
  if (name == nullptr) return nullptr;
  for (K3D_HLSL_tt_Var& v : mo_Vars)
    if (v.o_Name == name) return &v;
  return nullptr;
}

u32 K3D_HLSL::b_GetAnnotationByNameTypeAndClass(gfx::x::Handle object, const char* name, gfx::x::ParameterType type,
                                                gfx::x::ParameterClass cls) {
  if (mpo_Effect == nullptr) return 0;
  const gfx::x::Handle a = mpo_Effect->GetAnnotationByName(object, name);
  gfx::x::ParameterDesc d{};
  if (a == gfx::x::kNullHandle || mpo_Effect->GetParameterDesc(a, &d) != gfx::Ok) return 0;
  // Only the annotation's presence, type and class count. Its value is not read, so an int
  // GlobalLight set to 0 still answers 1.
  return d.Type == type && d.Class == cls ? 1u : 0u;
}

std::string K3D_HLSL::b_GetAnnotationStringByName(gfx::x::Handle object, const char* name) {
  // An empty result can mean no effect, no object, no such annotation or an empty string; callers
  // cannot tell these apart.
  if (mpo_Effect == nullptr || object == gfx::x::kNullHandle) return {};
  const gfx::x::Handle a = mpo_Effect->GetAnnotationByName(object, name);
  const char* text = nullptr;
  if (a == gfx::x::kNullHandle || mpo_Effect->GetString(a, &text) != gfx::Ok || text == nullptr) return {};
  return text;
}

// Each wrapper fixes the kind, which settles names with two meanings: "Specular" gives 26 through
// the float vector lookup and 62 through the texture one.
u8 K3D_HLSL::u8_GetBoolSemantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindBool); }
u8 K3D_HLSL::u8_GetIntSemantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindInt); }
u8 K3D_HLSL::u8_GetFloatSemantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindFloat); }
u8 K3D_HLSL::u8_GetFloat2Semantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindFloat2); }
u8 K3D_HLSL::u8_GetFloatNSemantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindFloatN); }
u8 K3D_HLSL::u8_GetFloat4x4Semantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindFloat4x4); }
u8 K3D_HLSL::u8_GetFloat4x3Semantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindFloat4x3); }
u8 K3D_HLSL::u8_GetTextureSemantic(const char* name) { return u8_HLSLSemantic(name, kHLSLKindTexture); }

// ---- The effect list

void K3D_HLSLlist::Init() {
  mu16_Capacity = kGrowth;
  mu16_Count = 0;
  mapo_List.assign(mu16_Capacity, nullptr);
}

void K3D_HLSLlist::Close() {
  // Only the pointers are dropped; the effects themselves are not destroyed.
  mapo_List.clear();
  mapo_List.shrink_to_fit();
  mu16_Capacity = mu16_Count = 0;
}

void K3D_HLSLlist::AddHLSL(K3D_HLSL* effect) {
  if (effect == nullptr) return;
  for (u16 i = 0; i < mu16_Count; ++i)
    if (mapo_List[i] == effect) return;
  if (mu16_Count == 0xFFFF) return;
  if (mu16_Count >= mu16_Capacity) {
    // Summed in 32 bits and capped, since a 16-bit capacity would wrap near 65535. Growth also
    // works from a capacity of 0, as after Close.
    mu16_Capacity = static_cast<u16>(std::min<u32>(static_cast<u32>(mu16_Capacity) + kGrowth, 0xFFFF));
    mapo_List.resize(mu16_Capacity, nullptr);
  }
  mapo_List[mu16_Count++] = effect;
}

void K3D_HLSLlist::DelHLSL(K3D_HLSL* effect) {
  for (u16 i = 0; i < mu16_Count; ++i) {
    if (mapo_List[i] != effect) continue;
    // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B. If
    // the effect is itself the last entry, it is copied onto itself and then nulled.
    mapo_List[i] = mapo_List[mu16_Count - 1];
    mapo_List[--mu16_Count] = nullptr;
    return;
  }
}

void K3D_HLSLlist::OnLostDevice() {
  // Listed effects may have no built effect, for example after a failed compile, and are skipped.
  for (u16 i = 0; i < mu16_Count; ++i)
    if (gfx::x::Effect* e = mapo_List[i]->po_GetEffect()) e->OnLostDevice();
}

void K3D_HLSLlist::OnResetDevice() {
  for (u16 i = 0; i < mu16_Count; ++i)
    if (gfx::x::Effect* e = mapo_List[i]->po_GetEffect()) e->OnResetDevice();
}
