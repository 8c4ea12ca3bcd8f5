// The effect flattener: includes resolved, macros expanded, comments gone,
// and the text creates the same effect without an include handler.

#include <gtest/gtest.h>

#include <string>

#include "shaders/memory_include.h"
#include "zfxc/effect_flatten.h"

namespace {

// Feeds FlattenEffect an effect whose include, macros and comments come from three places (the
// memory include, the macro array and the source itself), then searches the returned text for what
// must be gone and what must survive.
TEST(EffectFlatten, IncludesMacrosAndCommentsAreResolved) {
  shadertools::MemoryInclude include;
  include.Add("system/common.fxh", "// shared helpers\n#define HALF 0.5\nfloat4 Half() { return HALF; }\n");
  const std::string source = R"(#include "system/common.fxh"
/* the effect */
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS() : COLOR0 { return Half() * SCALE; }  // scaled
technique T < string Script = "Pass=P;"; > { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
  // The null pair ends the array, since no count is passed.
  const gfx::x::Macro macros[] = {{"SCALE", "2"}, {nullptr, nullptr}};
  const effecttools::FlattenResult r = effecttools::FlattenEffect(source, macros, &include);
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.techniques, 1u);
  EXPECT_EQ(r.passes, 1u);
  // The search is case-sensitive, so the function name Half may stay while the macro HALF may not.
  for (const char* gone : {"#include", "#define", "//", "/*", "HALF", "SCALE"})
    EXPECT_EQ(r.text.find(gone), std::string::npos) << gone << " in\n" << r.text;
  // HALF was defined in the include and used there; the blank before the semicolon is part of the
  // flattened form.
  EXPECT_NE(r.text.find("return 0.5 ;"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("\"Pass=P;\""), std::string::npos) << r.text;

  // Errors of the effect come back as the compiler's diagnostics.
  const effecttools::FlattenResult bad =
      effecttools::FlattenEffect("technique T { pass { Wobble = 1; } }", nullptr, nullptr);
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.messages.find("error X3004"), std::string::npos) << bad.messages;
  // A path that climbs out with ".." must fail even with an include handler present.
  const effecttools::FlattenResult escape = effecttools::FlattenEffect("#include \"../x.fxh\"\n", nullptr, &include);
  EXPECT_FALSE(escape.ok);
  EXPECT_NE(escape.messages.find("X1507"), std::string::npos) << escape.messages;
}

}  // namespace
