/*
 * Keeps a list of techniques and parameters, with one vertex or pixel shader per combination of
 * on/off switches, built from effect source or read from a precompiled block. From source,
 * InitParamFromSource rewrites and parses the text, CompileShaders compiles the wanted
 * combinations, and CheckError then keeps the new lists or brings back the saved ones; these three
 * must run in that order, as InitFromSource does. Load fills the same lists through a
 * bounds-checked reader. Both ways end in CreateShaders, which makes device objects from the
 * stored bytecode. Bit j of a shader's index says whether switch j is on.
 */
#include "visual/shaders/k3d_shader_list.h"

#include <cstdio>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_driver.h"
#include "platform/gfx/gfxx.h"
#include "platform/gfx/shader/program.h"
#include "visual/shaders/k3d_text_stream.h"

namespace {

// Size of the token buffers, closing zero included.
constexpr u32 kSLToken = 256;

bool b_SLBlank(char c) { return c == ' ' || c == '\t'; }
bool b_SLDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at p read as an integer that stops growing at u32's top
// (text is outside input); *end is past the digits.
u32 u32_SLReadDecimal(const char* p, const char** end) {
  // The value is held in 64 bits and cut back after each digit, so the multiplication cannot
  // overflow: "4294967296" gives 4294967295 and further digits leave it there.
  u64 value = 0;
  while (b_SLDigit(*p)) {
    value = value * 10 + static_cast<u64>(*p - '0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
    ++p;
  }
  *end = p;
  return static_cast<u32>(value);
}

// Copies n characters and adds a zero, in memory from MEM_gpo_Main; texts handed out this way are
// given back through FreeText. Null when the allocation fails.
char* pz_SLArenaText(const char* text, size_t n) {
  auto* out = static_cast<char*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(n + 1)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

// "register" at p: the clause "register ( cN )" (blanks allowed) is written
// compactly with N cut to 16 bits; 0 when p holds no such clause.
const char* pz_SLRegisterClause(const char* p, std::string& out) {
  // Skips the 8 letters of "register". Nothing is added to out until the whole clause has been
  // checked, so on null the caller can still copy the text as it stands.
  const char* q = p + 8;
  while (b_SLBlank(*q)) ++q;
  if (*q != '(') return nullptr;
  ++q;
  while (b_SLBlank(*q)) ++q;
  // The digits must follow the "c" directly; other register letters are not rewritten here.
  if (*q != 'c' || !b_SLDigit(q[1])) return nullptr;
  const u32 number = u32_SLReadDecimal(q + 1, &q);
  while (b_SLBlank(*q)) ++q;
  if (*q != ')') return nullptr;
  // For example, "register ( c65541 )" becomes "register(c5)", since 65541 is 65536 + 5.
  out += "register(c" + std::to_string(number & 0xFFFFu) + ")";
  return q + 1;
}

// "M_DECL_FCONST" or "M_DECL_ARRFCONST" at p: copied through the second
// comma, then up to a digit, comma or ")"; a number there is written again
// in decimal and what follows it up to the next comma or ")" dropped.
const char* pz_SLDeclMacro(const char* p, std::string& out) {
  // "M_DECL_FCONST(float4, tint, 007 + 1)" is copied through the second comma and the blank, then
  // 007 is written as 7 and " + 1" is dropped. Counting commas first keeps the digit in "float4"
  // from being taken for the register.
  u32 commas = 0;
  while (*p != '\0' && commas < 2) {
    if (*p == ',') ++commas;
    out += *p++;
  }
  while (*p != '\0' && !b_SLDigit(*p) && *p != ',' && *p != ')') out += *p++;
  if (b_SLDigit(*p)) {
    out += std::to_string(u32_SLReadDecimal(p, &p));
    while (*p != '\0' && *p != ',' && *p != ')') ++p;
  }
  // Points at the comma, the ")" or the end of the text, which the caller goes on to copy.
  return p;
}

// Switches and mask of one shader kind while a pass is read.
struct SL_PendingKind {
  // The position of a name is its bit in the permutation index. An empty mask means that all
  // permutations are wanted; otherwise it has one byte per permutation.
  std::vector<std::string> names;
  std::vector<u8> mask;
};

// The annotation value after "=": the token after it, or empty.
bool b_SLReadValue(K3D_TextStream& s, char* value) {
  char token[kSLToken];
  // When the next token is not "=", it has been consumed and value is left unset, so callers must
  // not look at value after false.
  if (s.u16_ReadToken(token, kSLToken) == K3D_kTokenEnd || std::strcmp(token, "=") != 0) return false;
  s.u16_ReadToken(value, kSLToken);
  return true;
}

// Calls f on each non-empty comma-separated piece shorter than 50
// characters; stops at the first false.
template <typename F>
bool b_SLPieces(const char* value, F f) {
  const char* p = value;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    const size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p);
    // Empty and overlong pieces are passed over without an error: "A,,B" calls f with "A" and then
    // "B".
    if (n != 0 && n <= K3D_kSLMaxSwitchName && !f(std::string(p, n))) return false;
    if (comma == nullptr) return true;
    p = comma + 1;
  }
}

// "VS_BOOL" / "PS_BOOL" = "A,B": appends switch names. An error text when
// the kind would have more than 15.
std::string ParseShaderBool(K3D_TextStream& s, SL_PendingKind& kind) {
  char value[kSLToken];
  // An annotation without a value adds no switches and is not an error.
  if (!b_SLReadValue(s, value)) return {};
  std::string fault;
  b_SLPieces(value, [&](std::string piece) {
    if (kind.names.size() >= K3D_kSLMaxSwitches) {
      fault = "more than 15 switches of a kind";
      return false;
    }
    // The mask was sized for the switches known at that time; one more switch would double the
    // number of permutations and leave the mask too short.
    if (!kind.mask.empty()) {
      fault = "switch declared after a mask of its kind";
      return false;
    }
    kind.names.push_back(std::move(piece));
    return true;
  });
  return fault;
}

// "xS_MASKADD" / "xS_MASKSUB" = "01?,1": the kind's wanted permutations
// matching a pattern become `set`. An error text past the model's limits.
std::string ParseShaderBoolMask(K3D_TextStream& s, SL_PendingKind& kind, u8 set) {
  const u32 n = static_cast<u32>(kind.names.size());
  if (n > K3D_kSLMaxMaskSwitches) return "mask over more than 12 switches";
  // The first mask annotation of a kind starts with everything wanted, so adding has an effect
  // only after something was subtracted. Two switches give 4 bytes.
  if (kind.mask.empty()) kind.mask.assign(size_t{1} << n, 1);
  char value[kSLToken];
  if (!b_SLReadValue(s, value) || value[0] == '\0') return {};
  std::string fault;
  b_SLPieces(value, [&](const std::string& pattern) {
    if (pattern.size() > K3D_kSLMaxPattern) {
      fault = "mask pattern over 31 characters";
      return false;
    }
    for (u32 i = 0; i < kind.mask.size(); ++i) {
      bool match = true;
      // The first character of a pattern tests bit 0, the next one bit 1. With three switches
      // "01?" matches index 2 (binary 010) and 6 (binary 110). Switches beyond a short pattern are
      // free, so "1" matches all odd indices.
      for (u32 j = 0; j < n && j < pattern.size() && match; ++j)
        match = !((pattern[j] == '0' && (i >> j & 1u)) || (pattern[j] == '1' && !(i >> j & 1u)));
      if (match) kind.mask[i] = set;
    }
    return true;
  });
  return fault;
}

// One permutation of one kind compiled; the shader gets its bytecode and
// disassembly, or *error the failure's text when it holds none yet.
void CompilePermutation(const char* text, const SL_Technique& t, u32 kind, u32 index, SL_Shader& shader,
                        gfx::x::Include* include, char** error) {
  // Switches whose bit is set are defined as "1" and the others stay undefined: index 5 with
  // switches A, B, C defines A and C.
  const auto& names = kind == K3D_kSLVertex ? t.ao_VSBool : t.ao_PSBool;
  std::vector<gfx::x::Macro> macros;
  for (u32 j = 0; j < names.size(); ++j)
    if (index >> j & 1u) macros.push_back({names[j].c_str(), "1"});
  // The pair of nulls ends the macro list for the compiler.
  macros.push_back({nullptr, nullptr});
  const std::string& entry = kind == K3D_kSLVertex ? t.o_VSEntry : t.o_PSEntry;
  const std::string& profile = kind == K3D_kSLVertex ? t.o_VSProfile : t.o_PSProfile;
  gfx::x::Buffer* code = nullptr;
  gfx::x::Buffer* messages = nullptr;
  const gfx::Result result = gfx::x::CompileShader(text, static_cast<u32>(std::strlen(text)), macros.data(), include,
                                                   entry.c_str(), profile.c_str(), 0, &code, &messages, nullptr);
  std::string failure;
  if (result == gfx::Ok && code != nullptr) {
    const u32 bytes = code->GetBufferSize();
    // Checked before the size is narrowed to 16 bits below.
    if (bytes > K3D_kSLMaxShaderBytes) {
      failure = "technique " + t.o_Name + ": shader too large (" + std::to_string(bytes) + " bytes)";
    } else {
      // Rounds up to whole words and zeroes the padding: 10 bytes take 3 words.
      shader.au32_Code.assign((bytes + 3) / 4, 0);
      std::memcpy(shader.au32_Code.data(), code->GetBufferPointer(), bytes);
      shader.u16_Size = static_cast<u16>(bytes);
      gfx::x::Buffer* listing = nullptr;
      // The listing is optional: when disassembly fails, the text stays empty and the shader still
      // counts as compiled.
      if (gfx::x::DisassembleShader(shader.au32_Code.data(), false, nullptr, &listing) == gfx::Ok && listing != nullptr)
        shader.o_Disassembly.assign(static_cast<const char*>(listing->GetBufferPointer()));
      if (listing != nullptr) listing->Release();
    }
  } else if (messages != nullptr) {
    failure = static_cast<const char*>(messages->GetBufferPointer());
  } else {
    failure = "technique " + t.o_Name + ": the compiler failed without a message";
  }
  if (messages != nullptr) {
    // Messages are reported after a successful compile too, so that warnings show.
    CFG_Report("%s", static_cast<const char*>(messages->GetBufferPointer()));
    messages->Release();
  }
  if (code != nullptr) code->Release();
  // Only the first failure is kept, although the remaining permutations are still compiled and
  // their messages reported.
  if (!failure.empty() && *error == nullptr) *error = pz_SLArenaText(failure.data(), failure.size());
}

// Little-endian reads inside [cursor, end); the first fault is reported
// with the resource key and kept.
class SL_Reader {
 public:
  SL_Reader(const u8* cursor, u32 size, u32 key) : mpu8_Cursor(cursor), mpu8_End(cursor + size), mu32_Key(key) {}

  // After a fault this returns 0 and the cursor stays put, so callers may read several fields in a
  // row and test b_Failed once afterwards.
  u16 u16_Read(const char* field) {
    if (!b_Has(2)) return Fail(field, "is cut short"), 0;
    // Put together from bytes, so the data needs no alignment: 34 12 (hex) reads as 0x1234.
    const u16 v = static_cast<u16>(mpu8_Cursor[0] | mpu8_Cursor[1] << 8);
    mpu8_Cursor += 2;
    return v;
  }
  const u8* pu8_Take(u32 bytes, const char* field) {
    if (!b_Has(bytes)) return Fail(field, "runs past the end of the data"), nullptr;
    // The returned pointer goes into the caller's data; nothing is copied here.
    const u8* at = mpu8_Cursor;
    mpu8_Cursor += bytes;
    return at;
  }
  // A u16 length L, then L characters and their NUL.
  std::string o_String(const char* field) {
    const u16 n = u16_Read(field);
    if (n > K3D_kSLMaxName) return Fail(field, "is longer than 255 characters"), std::string();
    // The length does not count the zero byte, hence n + 1: a name of 3 characters takes 2 + 4
    // bytes.
    const u8* at = pu8_Take(n + 1u, field);
    if (at == nullptr) return {};
    if (at[n] != 0) return Fail(field, "has no terminating zero"), std::string();
    return std::string(reinterpret_cast<const char*>(at), n);
  }
  // A u16 size S, then S bytes of one whole shader function.
  void Shader(SL_Shader& shader, const char* field) {
    const u16 size = u16_Read(field);
    // Size 0 stands for a permutation without a shader. It leaves u16_Size as it was, and a failed
    // size read also ends here.
    if (size == 0) return;
    const u8* at = pu8_Take(size, field);
    if (at == nullptr) return;
    if (size % 4 != 0) return Fail(field, "is not a whole number of words");
    // Copied into a word vector because the input may start at an odd address.
    shader.au32_Code.assign(size / 4u, 0);
    std::memcpy(shader.au32_Code.data(), at, size);
    // The function's own length must equal the stored size; a shorter function with bytes after it
    // is refused.
    if (gfx::shader::FunctionTokens(shader.au32_Code.data(), size / 4u) != size / 4u)
      return Fail(field, "is not one whole shader function");
    // Set last, so a shader that failed a check above does not get a size.
    shader.u16_Size = size;
  }
  void Fail(const char* field, const char* fault) {
    // Later faults mostly follow from the first, so only that one is reported.
    if (mb_Failed) return;
    mb_Failed = true;
    CFG_Report("[K3D]ERR0160: shader list %08X: %s %s\n", mu32_Key, field, fault);
  }
  bool b_Failed() const { return mb_Failed; }
  const u8* pu8_Cursor() const { return mpu8_Cursor; }
  // Compares with the bytes left instead of moving the pointer, so a large count cannot carry it
  // past the end.
  bool b_Has(u64 bytes) const { return !mb_Failed && bytes <= static_cast<u64>(mpu8_End - mpu8_Cursor); }

 private:

  const u8* mpu8_Cursor;
  const u8* mpu8_End;
  u32 mu32_Key;
  bool mb_Failed = false;
};

}  // namespace

// ---- Shaders

SL_Shader::SL_Shader(SL_Shader&& other) noexcept
    : u32_Kind(other.u32_Kind),
      po_Object(other.po_Object),
      u16_Size(other.u16_Size),
      au32_Code(std::move(other.au32_Code)),
      o_Disassembly(std::move(other.o_Disassembly)) {
  // The object now belongs to the new shader; if both kept the pointer, it could be released twice
  // for one reference.
  other.po_Object = nullptr;
}

void SL_Shader::Release() {
  if (po_Object != nullptr) po_Object->Release();
  // Cleared so that releasing twice does no harm; CreateShaders relies on this when it starts with
  // ReleaseShaders.
  po_Object = nullptr;
}

// ---- The list

K3D_ShaderList::~K3D_ShaderList() {
  ReleaseShaders();
  Reset();
}

void K3D_ShaderList::FreeText(char* text) {
  if (text != nullptr) MEM_gpo_Main->Free(text);
}

// Empties both lists. Load and the destructor call ReleaseShaders first, while the shaders can
// still be reached.
void K3D_ShaderList::Reset() {
  mo_Techniques.clear();
  mo_Params.clear();
}

// The switch counts must not exceed 15: 1 << 15 is 32768 and still fits the 16-bit permutation
// counts, while 1 << 16 would be cut to 0. Two vertex switches and one pixel switch give 4 and 2
// shaders.
SL_Technique* K3D_ShaderList::po_AddNewTechnique(const char* name, u16 vsBools, u16 psBools) {
  auto t = std::make_unique<SL_Technique>();
  t->o_Name = name;
  t->u16_NbVSBool = vsBools;
  t->u16_NbPSBool = psBools;
  t->u16_NbVSPerm = static_cast<u16>(1u << vsBools);
  t->u16_NbPSPerm = static_cast<u16>(1u << psBools);
  t->ao_VS = std::vector<SL_Shader>(t->u16_NbVSPerm);
  t->ao_PS = std::vector<SL_Shader>(t->u16_NbPSPerm);
  for (SL_Shader& s : t->ao_PS) s.u32_Kind = K3D_kSLPixel;
  t->ao_VSBool.resize(vsBools);
  t->ao_PSBool.resize(psBools);
  mo_Techniques.push_back(std::move(t));
  // The list holds pointers to techniques, so this one stays valid while more are added, until the
  // technique itself is removed.
  return mo_Techniques.back().get();
}

SL_Param* K3D_ShaderList::po_AddNewParam(const char* name) {
  auto p = std::make_unique<SL_Param>();
  p->o_Name = name;
  mo_Params.push_back(std::move(p));
  return mo_Params.back().get();
}

u16 K3D_ShaderList::u16_GetTechniqueIndex(const char* name) const {
  // Stops short of K3D_kSLNotFound so that a real index cannot equal that value. Of two equal
  // names the first is found.
  for (size_t i = 0; i < mo_Techniques.size() && i < K3D_kSLNotFound; ++i)
    if (mo_Techniques[i]->o_Name == name) return static_cast<u16>(i);
  return K3D_kSLNotFound;
}

u16 K3D_ShaderList::u16_GetParamIndex(const char* name) const {
  for (size_t i = 0; i < mo_Params.size() && i < K3D_kSLNotFound; ++i)
    if (mo_Params[i]->o_Name == name) return static_cast<u16>(i);
  return K3D_kSLNotFound;
}

u16 K3D_ShaderList::u16_GetTechniqueNbrVSBool(u16 index) const {
  return index < mo_Techniques.size() ? mo_Techniques[index]->u16_NbVSBool : u16{0};
}

u16 K3D_ShaderList::u16_GetTechniqueNbrPSBool(u16 index) const {
  return index < mo_Techniques.size() ? mo_Techniques[index]->u16_NbPSBool : u16{0};
}

u16 K3D_ShaderList::u16_GetParamRegister(u16 index) const {
  // Register 0 is also what an index outside the list gives, so callers that must tell them apart
  // have to check the index first.
  return index < mo_Params.size() ? mo_Params[index]->u16_Register : u16{0};
}

void K3D_ShaderList::SetTechnique(u16, u16, u16) const {}
void K3D_ShaderList::SetTechnique(const char*, u16, u16) const {}
void K3D_ShaderList::SetTechniqueVertexShaderOnly(u16, u16) const {}
void K3D_ShaderList::SetTechniqueVertexShaderOnly(const char*, u16) const {}

// ---- Device objects

void K3D_ShaderList::ReleaseShaders() {
  for (auto& t : mo_Techniques) {
    for (SL_Shader& s : t->ao_VS) s.Release();
    for (SL_Shader& s : t->ao_PS) s.Release();
  }
}

void K3D_ShaderList::CreateShaders() {
  // Drops the objects of an earlier call first, so the method can be run again on the same
  // bytecode.
  ReleaseShaders();
  gfx::Device* device = GRD_po_GetDevice();
  // Without a device the bytecode stays in place, and a later call can still make the objects.
  if (device == nullptr) return;
  for (auto& t : mo_Techniques) {
    for (SL_Shader& s : t->ao_VS) {
      // Permutations left out by a mask or stored with size 0 have no bytecode to create from.
      if (s.u16_Size == 0) continue;
      gfx::VertexShader* vs = nullptr;
      device->CreateVertexShader(s.au32_Code.data(), &vs);
      s.po_Object = vs;
    }
    for (SL_Shader& s : t->ao_PS) {
      if (s.u16_Size == 0) continue;
      gfx::PixelShader* ps = nullptr;
      device->CreatePixelShader(s.au32_Code.data(), &ps);
      s.po_Object = ps;
    }
  }
}

// ---- Build from source

std::string K3D_ShaderList::Preprocess(const char* source) {
  // Both rewrites give the number as plain decimal digits, which is the form RetrieveParam and the
  // compiler then see. Matching is by prefix only, so a macro definition such as "M_DECL_FCONST(t,
  // n, r)" gets here as well; having no digit after its second comma, it passes through unchanged.
  std::string out;
  out.reserve(std::strlen(source) + 16);
  const char* p = source;
  while (*p != '\0') {
    const char* next = nullptr;
    if (std::strncmp(p, "register", 8) == 0) {
      next = pz_SLRegisterClause(p, out);
      if (next == nullptr) {
        // Not a clause in the expected form: one character is copied and the search goes on from
        // the next.
        out += *p++;
        continue;
      }
    } else if (std::strncmp(p, "M_DECL_FCONST", 13) == 0 || std::strncmp(p, "M_DECL_ARRFCONST", 16) == 0) {
      next = pz_SLDeclMacro(p, out);
    } else {
      out += *p++;
      continue;
    }
    p = next;
  }
  return out;
}

std::string K3D_ShaderList::RetrieveParam(const char* text) {
  // Walks the text token by token and adds parameters and techniques to the lists as it meets
  // them. An empty result means success; on an error text the lists may be partly filled, and the
  // caller has to undo them.
  K3D_TextStream s(text);
  char token[kSLToken];
  // "Error line(N) : " + what + name, at most 511 characters.
  auto error = [&](const std::string& what, const std::string& name) {
    // The number is the line the stream has reached, which can be after the start of the faulty
    // declaration.
    std::string message = "Error line(" + std::to_string(s.u32_GetLineNumber()) + ") : " + what + name;
    if (message.size() > 511) message.resize(511);
    return message;
  };
  auto is = [&](const char* word) { return std::strcmp(token, word) == 0; };
  auto read = [&] { return s.u16_ReadToken(token, kSLToken); };

  while (read() != K3D_kTokenEnd) {
    if (is("extern")) {
      read();  // the type
      read();
      SL_Param* param = po_AddNewParam(token);
      read();
      if (is("[")) {
        // The array size is skipped and the token after "]" is read, so that ":" is tested alike
        // for arrays and single variables.
        while (read() != K3D_kTokenEnd && !is("]")) {
        }
        read();
      }
      if (is(":") && s.b_CheckToken("register", 0) && s.b_CheckToken("(", 0)) {
        s.SkipSpaceTabReturn();
        // The register letter is read as a single character so that the digits after it come as a
        // number token of their own.
        const char c = s.b_IsEnd() ? '\0' : s.c_ReadChar();
        if ((c == 'b' || c == 'c' || c == 'i' || c == 's') && read() == K3D_kTokenNumber) {
          const char* end = nullptr;
          const u32 number = u32_SLReadDecimal(token, &end);
          // A number too large for a register becomes K3D_kSLNoRegister and so ends in the error
          // below.
          param->u16_Register = static_cast<u16>(number < K3D_kSLNoRegister ? number : K3D_kSLNoRegister);
          s.SkipUntilCarriageReturn();
        }
      }
      if (param->u16_Register == K3D_kSLNoRegister)
        return error("miss register for variable ", param->o_Name);
    } else if (is("{")) {
      // Skips function and structure bodies, so words inside them are not taken for declarations.
      s.SkipToCurlyBraceOut();
    } else if (is("technique")) {
      read();
      const std::string name = token;
      read();
      if (is("<")) {
        // Annotations of the technique itself are passed over; only those of the pass carry
        // switches and masks.
        while (read() != K3D_kTokenEnd && !is(">")) {
        }
        read();
      }
      if (!is("{")) return error("miss '{' for technique ", name);
      const char* passError = "pass error for the technique ";
      // Only the first pass is used. A later one is met by the outer loop, which skips its body as
      // an ordinary block.
      while (read() != K3D_kTokenEnd && !is("pass") && !is("}")) {
      }
      if (!is("pass")) return error(passError, name);
      read();  // the pass name
      // Slot 0 collects the vertex switches and slot 1 the pixel switches; entries and profiles
      // below use the same order.
      SL_PendingKind kinds[2];
      read();
      if (is("<")) {
        while (read() != K3D_kTokenEnd && !is(">")) {
          std::string fault;
          const u32 kind = token[0] == 'P' ? K3D_kSLPixel : K3D_kSLVertex;
          if (is("VS_BOOL") || is("PS_BOOL")) {
            fault = ParseShaderBool(s, kinds[kind]);
          } else if (is("VS_MASKADD") || is("PS_MASKADD") || is("VS_MASKSUB") || is("PS_MASKSUB")) {
            // Character 7 tells the two apart: "VS_MASKADD" has "A" there and "VS_MASKSUB" has
            // "S".
            fault = ParseShaderBoolMask(s, kinds[kind], token[7] == 'A' ? 1 : 0);
          }
          if (!fault.empty()) return error(fault + " for the technique ", name);
        }
        read();
      }
      if (!is("{")) return error("miss '{' for pass of the technique ", name);
      std::string entries[2], profiles[2];
      while (read() != K3D_kTokenEnd && !is("}")) {
        const bool vertex = is("VertexShader");
        // Render states and other tokens in the pass are ignored.
        if (!vertex && !is("PixelShader")) continue;
        if (!s.b_CheckToken("=", 0)) return error("miss '=' for shader of the technique ", name);
        if (!s.b_CheckToken("compile", 0))
          return error("miss 'compile' for shader of the technique ", name);
        read();
        profiles[vertex ? 0 : 1] = token;
        read();
        entries[vertex ? 0 : 1] = token;
        // Drops the arguments and the ";" with the rest of the line, so the closing brace of the
        // pass has to stand on a later line.
        s.SkipUntilCarriageReturn();
      }
      // A pass must name both a vertex and a pixel shader.
      if (entries[0].empty() || entries[1].empty()) return error(passError, name);
      // Added only now because the number of switches fixes how many shaders the technique holds.
      // The names are moved in afterwards, so the counts have to be taken first.
      SL_Technique* t = po_AddNewTechnique(name.c_str(), static_cast<u16>(kinds[0].names.size()),
                                           static_cast<u16>(kinds[1].names.size()));
      t->o_VSEntry = entries[0];
      t->o_PSEntry = entries[1];
      t->o_VSProfile = profiles[0];
      t->o_PSProfile = profiles[1];
      t->ao_VSBool = std::move(kinds[0].names);
      t->ao_PSBool = std::move(kinds[1].names);
      t->au8_VSMask = std::move(kinds[0].mask);
      t->au8_PSMask = std::move(kinds[1].mask);
    }
  }
  return {};
}

void K3D_ShaderList::InitParamFromSource(const char* source, char** preprocessed, char** error) {
  *error = nullptr;
  *preprocessed = nullptr;
  // The old content is set aside, not freed, so that a failed build leaves the list as it was.
  mo_SavedTechniques = std::move(mo_Techniques);
  mo_SavedParams = std::move(mo_Params);
  // A moved-from vector has no promised content; clearing makes both lists surely empty before
  // parsing.
  mo_Techniques.clear();
  mo_Params.clear();
  const std::string text = Preprocess(source);
  const std::string fault = RetrieveParam(text.c_str());
  if (!fault.empty()) {
    *error = pz_SLArenaText(fault.data(), fault.size());
    // Parse errors are undone right here, and *preprocessed stays null to tell the caller not to
    // go on to compiling or CheckError.
    Reset();
    mo_Techniques = std::move(mo_SavedTechniques);
    mo_Params = std::move(mo_SavedParams);
    mo_SavedTechniques.clear();
    mo_SavedParams.clear();
    return;
  }
  *preprocessed = pz_SLArenaText(text.data(), text.size());
}

void K3D_ShaderList::CompileShaders(const char* preprocessed, char** error, gfx::x::Include* include) {
  *error = nullptr;
  for (auto& t : mo_Techniques) {
    for (u32 kind = K3D_kSLVertex; kind <= K3D_kSLPixel; ++kind) {
      std::vector<SL_Shader>& shaders = kind == K3D_kSLVertex ? t->ao_VS : t->ao_PS;
      const std::vector<u8>& mask = kind == K3D_kSLVertex ? t->au8_VSMask : t->au8_PSMask;
      for (u32 i = 0; i < shaders.size(); ++i) {
        // An index outside a non-empty mask counts as not wanted. A skipped permutation keeps its
        // place in the vector, so the index still follows from the switch bits.
        if (!mask.empty() && (i >= mask.size() || mask[i] == 0)) continue;
        CompilePermutation(preprocessed, *t, kind, i, shaders[i], include, error);
      }
    }
  }
  // Objects are made only when every wanted permutation compiled; otherwise CheckError is about to
  // discard these techniques.
  if (*error == nullptr) CreateShaders();
}

void K3D_ShaderList::CheckError(char** error) {
  // Expects the saved lists from InitParamFromSource: an error puts them back in place of the new
  // ones, and without an error they are dropped below.
  if (*error != nullptr) {
    Reset();
    mo_Techniques = std::move(mo_SavedTechniques);
    mo_Params = std::move(mo_SavedParams);
  }
  mo_SavedTechniques.clear();
  mo_SavedParams.clear();
}

void K3D_ShaderList::InitFromSource(const char* source, char** error, gfx::x::Include* include) {
  char* preprocessed = nullptr;
  InitParamFromSource(source, &preprocessed, error);
  // A parse error has already put the previous content back.
  if (preprocessed == nullptr) return;
  // The preprocessed text is needed only for compiling and is freed at the end whether or not that
  // worked. An error text is left to the caller.
  CompileShaders(preprocessed, error, include);
  CheckError(error);
  FreeText(preprocessed);
}

// ---- Precompiled form

const u8* K3D_ShaderList::Load(const u8* cursor, u32 size, u32 key) {
  // The old content goes before anything is read, so after a fault the list is empty and not
  // restored, unlike a build from source.
  ReleaseShaders();
  Reset();
  SL_Reader r(cursor, size, key);
  // A mode other than 0 means techniques with switches and permutations; 0 means plain entries of
  // one vertex and one pixel shader.
  const u16 mode = r.u16_Read("mode");
  const u16 techniques = r.u16_Read("technique count");
  for (u32 ti = 0; ti < techniques && !r.b_Failed(); ++ti) {
    const std::string name = r.o_String("technique name");
    if (mode != 0) {
      const u16 nv = r.u16_Read("vertex switch count");
      const u16 np = r.u16_Read("pixel switch count");
      // Fail only marks the reader, so the code runs on to the size check, where "& 15" keeps the
      // shifts in range. Counts 2 and 1 need at least 2 * (4 + 2) = 12 bytes; short data is thus
      // refused before up to 65536 shaders are allocated.
      if (nv > K3D_kSLMaxSwitches || np > K3D_kSLMaxSwitches) r.Fail("switch count", "is over 15");
      // Each permutation takes at least its size word.
      if (!r.b_Has(2ull * ((1u << (nv & 15)) + (1u << (np & 15)))))
        r.Fail("permutation count", "runs past the end of the data");
      if (r.b_Failed()) break;
      SL_Technique* t = po_AddNewTechnique(name.c_str(), nv, np);
      // The order is fixed by the data: vertex names, pixel names, vertex permutations, pixel
      // permutations. The name loops need no fault test because reads after a fault return empty
      // strings.
      for (std::string& s : t->ao_VSBool) s = r.o_String("vertex switch name");
      for (std::string& s : t->ao_PSBool) s = r.o_String("pixel switch name");
      for (u32 i = 0; i < t->ao_VS.size() && !r.b_Failed(); ++i) r.Shader(t->ao_VS[i], "vertex permutation");
      for (u32 i = 0; i < t->ao_PS.size() && !r.b_Failed(); ++i) r.Shader(t->ao_PS[i], "pixel permutation");
    } else {
      const u16 entries = r.u16_Read("entry count");
      if (r.b_Failed()) break;
      SL_Technique* t = po_AddNewTechnique(name.c_str(), 0, 0);
      for (u32 e = 0; e < entries && !r.b_Failed(); ++e) {
        // Only the first entry is kept; the others are read and dropped.
        SL_Shader vs, ps;
        // Later entries still go through the reader, since the cursor must pass them to reach the
        // next technique.
        r.Shader(e == 0 ? t->ao_VS[0] : vs, "vertex shader");
        r.Shader(e == 0 ? t->ao_PS[0] : ps, "pixel shader");
      }
    }
  }
  // After a fault above this reads 0, so the loop is skipped.
  const u16 params = r.u16_Read("parameter count");
  for (u32 pi = 0; pi < params && !r.b_Failed(); ++pi) {
    const std::string name = r.o_String("parameter name");
    if (r.b_Failed()) break;
    SL_Param* p = po_AddNewParam(name.c_str());
    const u16 m = r.u16_Read("parameter text length");
    // A text of length 0 has no zero byte after it, unlike a name: length 0 takes 2 bytes in all,
    // length 5 takes 2 + 6.
    if (m > 0) {
      const u8* text = r.pu8_Take(m + 1u, "parameter text");
      if (text != nullptr) p->o_Text.assign(reinterpret_cast<const char*>(text), m);
    }
    p->u16_Register = r.u16_Read("parameter register");
  }
  // Techniques read before the fault are dropped as well, so a caller gets the whole list or
  // nothing.
  if (r.b_Failed()) {
    Reset();
    return nullptr;
  }
  CreateShaders();
  // The first byte after the list, from which a caller can go on reading.
  return r.pu8_Cursor();
}
