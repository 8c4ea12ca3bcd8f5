// Semantic analysis. AnalyzeUnit types a whole parsed text (names, types,
// overloads, implicit conversions, constant folding); AnalyzeEntry then
// checks what one entry point reaches for one profile: stage, semantics,
// registers and the lowering rules (loops that unroll, no recursion,
// break/continue only under compile-time conditions, return last).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/hlsl/ast.h"
#include "platform/gfx/hlsl/diagnostics.h"

namespace gfx::hlsl {

enum class Stage : u8 { Vertex, Pixel };

// Compile flags the front end reads.
inline constexpr u32 kFlagPackRowMajor = 0x8;
inline constexpr u32 kFlagPackColumnMajor = 0x10;

// Loops unroll up to this many iterations.
inline constexpr i32 kMaxLoopIterations = 256;

// One input or output of an entry point.
struct Varying {
  const VarDecl* param = nullptr;      // null for the return value
  const StructField* field = nullptr;  // the member, when the value is a struct
  std::string name;                    // semantic name, upper case, without its index
  u32 index = 0;
  Type type;
  Location where;
};

struct EntryInfo {
  FunctionDecl* entry = nullptr;
  Stage stage = Stage::Vertex;
  std::string profile;
  std::vector<FunctionDecl*> functions;  // what the entry reaches, callees before callers, the entry last
  std::vector<VarDecl*> uniforms;        // global uniforms that code uses, in declaration order
  std::vector<VarDecl*> uniformParams;   // entry parameters declared uniform
  std::vector<Varying> inputs;
  std::vector<Varying> outputs;
};

// The stage a profile compiles for; false for profiles outside vs/ps 2_0, 2_a, 2_b, 3_0.
bool ProfileStage(std::string_view profile, Stage* stage);

// A semantic split into upper-case name and index ("TEXCOORD3" -> "TEXCOORD", 3).
void SplitSemantic(std::string_view text, std::string* name, u32* index);

bool AnalyzeUnit(TranslationUnit& unit, Diagnostics& diags, u32 flags);
bool AnalyzeEntry(TranslationUnit& unit, Diagnostics& diags, std::string_view entry, std::string_view profile,
                  EntryInfo* out);

}  // namespace gfx::hlsl
