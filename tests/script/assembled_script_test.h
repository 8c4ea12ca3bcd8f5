// A script test whose streams are written in the text form and assembled at
// test time, with blocks, functions and instances built in the arena as the
// loaders would leave them; everything is freed at tear-down.
#pragma once

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script_test_support.h"
#include "scriptasm/script_asm.h"

namespace scripttest {

class AssembledScriptTest : public ScriptTest {
 protected:
  void TearDown() override {
    for (SCR* s : m_Instances) {
      s->mpt_Model = nullptr;
      s->mpu8_CurBlock = nullptr;
      s->mpt_RuleExecs = nullptr;
      s->mpt_GroupExecs = nullptr;
      delete s;
    }
    m_Instances.clear();
    for (void* p : m_Blocks) SCR_Free(p);
    m_Blocks.clear();
    m_Streams.clear();
    ScriptTest::TearDown();
  }

  // Registers the language's keywords, fields and functions (the dispatch
  // table the streams resolve against).
  void RegisterLanguage() {
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }

  template <class T>
  T* New(u32 count = 1) {
    T* p = SCR_pt_New<T>(count);
    m_Blocks.push_back(p);
    return p;
  }

  // Assembles a stream body and resolves it.
  u32* Code(const std::string& body) {
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<uint32_t> words;
    scrasm::Error error;
    EXPECT_TRUE(scrasm::AssembleBody(lines, 1, {}, &words, &error)) << error.line << ": " << error.text;
    m_Streams.push_back(std::make_unique<Stream>(std::vector<u32>(words.begin(), words.end())));
    u32* p = m_Streams.back()->p();
    EXPECT_EQ(SCR::ResolveNodes(p, m_Streams.back()->u32_Count(), nullptr, 0), 1u);
    return p;
  }

  SCR_tt_Function_* Function(const std::string& name, const std::string& body, u16 flags = 0) {
    auto* f = New<SCR_tt_Function_>();
    std::strncpy(f->az_Name, name.c_str(), sizeof f->az_Name - 1);
    f->pu32_Stream = Code(body);
    f->u16_Flags = flags;
    return f;
  }

  // An instance of the model with a current block of blockSize bytes.
  SCR* Instance(SCR_tt_Model_* model, u32 blockSize) {
    auto* s = new SCR;
    s->mpt_Model = model;
    s->mpu8_CurBlock = New<u8>(blockSize);
    m_Instances.push_back(s);
    return s;
  }

  std::vector<SCR*> m_Instances;
  std::vector<void*> m_Blocks;
  std::vector<std::unique_ptr<Stream>> m_Streams;
};

}  // namespace scripttest
