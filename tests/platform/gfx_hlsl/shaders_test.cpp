// The project's own shader sources compile as the driver compiles them: the
// system effects in every colour-target count, with the register bindings the
// engine sets by number.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/hlsl/front_end.h"
#include "shaders/memory_include.h"

namespace gfx::hlsl {
namespace {

// Runs the front end over the shader sources on disk and checks what it reports for each entry
// point: outputs, uniform registers and the techniques in order. ReadShader loads the effect and
// the shared headers for DriverCompile, whose constructor parses once. The tests assert parsed
// first and only then call AnalyzeEntry, several times on the same front end. A file that does not
// open yields empty text, with no error at that point.
std::string ReadShader(const std::string& name) {
  std::ifstream in(std::string(ZEM_SHADERS_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles like the driver: defines valued "1" plus GRD_DX9 and _PC_, flags
// 0x8010, includes read from the shader folder.
struct DriverCompile {
  shadertools::MemoryInclude include;
  FrontEnd fe;
  bool parsed = false;

  DriverCompile(const std::string& effect, std::vector<std::string> defines) {
    for (const char* header : {"system/common.fxh", "system/registers.fxh", "system/mrt.fxh"})
      include.Add(header, ReadShader(header));
    // The macros hold raw pointers into the strings of defines, which as a by-value parameter
    // lives until the constructor ends and so covers the Parse call.
    std::vector<x::Macro> macros;
    // d has to stay a reference: a copy per iteration would leave its c_str() dangling in macros.
    for (const std::string& d : defines) macros.push_back({d.c_str(), "1"});
    macros.push_back({"GRD_DX9", "1"});
    macros.push_back({"_PC_", "1"});
    // Parse is given no count, so this null pair marks the end of the list.
    macros.push_back({nullptr, nullptr});
    parsed = fe.Parse(ReadShader(effect), macros.data(), &include, 0x8010);
  }
};

TEST(Shaders, DefaultShaderWritesOneOutputPerColourTarget) {
  const std::vector<std::string> mrt = {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3"};
  for (size_t targets = 0; targets <= 4; ++targets) {
    // Takes the first names of mrt: 0 targets gives no define, 2 gives USE_MRT0 and USE_MRT1.
    DriverCompile c("system/default.fx", std::vector<std::string>(mrt.begin(), mrt.begin() + targets));
    ASSERT_TRUE(c.parsed) << c.fe.Messages();
    const EntryInfo* ps = c.fe.AnalyzeEntry("PS_Default", "ps_3_0");
    ASSERT_NE(ps, nullptr) << c.fe.Messages();
    // Without a define there is still one output, so 0 to 4 targets expect 1, 1, 2, 3 and 4.
    EXPECT_EQ(ps->outputs.size(), std::max<size_t>(targets, 1)) << targets;
    const EntryInfo* vs = c.fe.AnalyzeEntry("VS_Default", "vs_3_0");
    ASSERT_NE(vs, nullptr) << c.fe.Messages();
    ASSERT_EQ(vs->uniforms.size(), 1u);
    EXPECT_EQ(vs->uniforms[0]->reg.registerClass, 'c');
    EXPECT_EQ(vs->uniforms[0]->reg.number, 94u);  // (W.V.P) transposed
  }
}

TEST(Shaders, SystemTechniquesBindTheEnginesRegisters) {
  for (const std::vector<std::string>& defines :
       {std::vector<std::string>{}, {"USE_PACKED_Z"}, {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3"}}) {
    DriverCompile c("system/system.fx", defines);
    ASSERT_TRUE(c.parsed) << c.fe.Messages();
    std::vector<std::string> techniques;
    for (TechniqueDecl* t : c.fe.Unit().techniques) techniques.emplace_back(t->name);
    EXPECT_EQ(techniques, (std::vector<std::string>{"tech_ZCopy", "tech_ClearColorBuffer", "tech_ClearMRTColorBuffer",
                                                     "tech_debug_text"}));
    for (const char* entry : {"VS_Quad", "VS_DebugText"}) EXPECT_NE(c.fe.AnalyzeEntry(entry, "vs_3_0"), nullptr) << entry;
    for (const char* entry : {"PS_ZCopy", "PS_ClearColor", "PS_DebugText"})
      EXPECT_NE(c.fe.AnalyzeEntry(entry, "ps_3_0"), nullptr) << entry;
    // The MRT clear reads its colours from c0-c3; the text projection is VS c0-c3.
    const EntryInfo* clear = c.fe.AnalyzeEntry("PS_ClearMRTColor", "ps_3_0");
    ASSERT_NE(clear, nullptr) << c.fe.Messages();
    ASSERT_EQ(clear->uniforms.size(), 1u);
    EXPECT_EQ(clear->uniforms[0]->reg.number, 0u);
    EXPECT_EQ(RegisterCount(clear->uniforms[0]->type), 4u);
    // Only the last define set has four entries; the empty set and USE_PACKED_Z alone expect a
    // single output.
    EXPECT_EQ(clear->outputs.size(), defines.size() == 4 ? 4u : 1u);
    const EntryInfo* text = c.fe.AnalyzeEntry("VS_DebugText", "vs_3_0");
    ASSERT_EQ(text->uniforms.size(), 1u);
    EXPECT_EQ(text->uniforms[0]->name, "PixelToClip");
    EXPECT_EQ(RegisterCount(text->uniforms[0]->type), 4u);
  }
}

}  // namespace
}  // namespace gfx::hlsl
