// Compiled scripts and the checked module loader: the loader's refusals on a
// temporary folder; a package whose model the test module cs_ok_f.so knows
// runs one track compiled beside an interpreted one, a rule with a compiled
// action and an interpreted start condition, and a compiled trigger
// handler; the universe's compiled state is made once; modules missing an
// export or refusing the game are released; "nocpp" never looks.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/command_line.h"
#include "module_fixture.h"
#include "platform/sys/modules.h"
#include "records/record_writer.h"
#include "script/scr2cpp.h"
#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "package_test_support.h"
#include "script_test_support.h"
#include "scriptasm/script_asm.h"
#include "scriptpkg/script_pkg.h"
#include "world/vid_engine_types.h"
#include "startup/stu_startup.h"

namespace {

namespace fs = std::filesystem;
using scripttest::HeldModule;
using scripttest::ModulePath;
using sys::ModuleRefusal;

// Keys the test module knows (tests/script/fixtures/cs_module.cpp).
constexpr u32 kModel = 0x51000001;
constexpr u32 kCompiledFunction = 0x51000002;
// The key is known to the tests but the module supplies no code for it: after loading, this
// function has no compiled entry and still has its stream.
constexpr u32 kInterpretedFunction = 0x51000003;
constexpr u32 kRuleList = 0x51000004;
constexpr u32 kProcList = 0x51000005;
constexpr u32 kInstance = 0x51000010;
constexpr u32 kTypeInt = 0x140000;

// ---- The module loader.

void Copy(const std::string& from, const std::string& to, fs::perms mode) {
  // The mode is set after the copy because copying carries over the source's permissions; the
  // default replace option then leaves exactly the bits asked for, which the cases on writable
  // files depend on.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, mode);
}

// One loadable module is copied under several names, so each refusal can come only from the name,
// the mode, the link or the folder of its case, and never from the module's contents.
TEST(ModuleLoader, RefusesUnsafeNamesFilesAndFolders) {
  zemtest::TempFolder folder;
  const fs::perms file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const std::string source = ModulePath("ia_nofactory.so");
  Copy(source, folder.File("good.so"), file);
  Copy(source, folder.File("Mixed.so"), file);
  // These two names differ only in case, which makes "two.so" ambiguous when case is ignored. The
  // temporary folder must therefore be on a case-sensitive file system, or the second copy would
  // overwrite the first.
  Copy(source, folder.File("Two.so"), file);
  Copy(source, folder.File("TWO.so"), file);
  Copy(source, folder.File("shared.so"), file | fs::perms::group_write);
  fs::create_symlink(folder.File("good.so"), folder.File("link.so"));
  fs::create_directory(folder.File("open"));
  Copy(source, folder.File("open/good.so"), file);
  // The folder is opened to everyone only after the copy inside it has been given an acceptable
  // mode, so the refusal expected for that case is due to the folder alone.
  fs::permissions(folder.File("open"), fs::perms::all);

  struct Case {
    const char* name;
    std::string folder;
    const char* file;
    bool anyCase;
    ModuleRefusal expected;
  };
  const std::string f = folder.Path();
  const Case cases[] = {
      {"plain name", f, "good.so", false, ModuleRefusal::kNone},
      {"one match ignoring case", f, "MIXED.SO", true, ModuleRefusal::kNone},
      {"case ignored only when asked", f, "MIXED.SO", false, ModuleRefusal::kNotFound},
      {"two matches ignoring case", f, "two.so", true, ModuleRefusal::kAmbiguous},
      {"missing", f, "none.so", true, ModuleRefusal::kNotFound},
      {"separator", f, "open/good.so", false, ModuleRefusal::kBadName},
      {"backslash", f, "open\\good.so", false, ModuleRefusal::kBadName},
      {"parent folder", f, "..good.so", false, ModuleRefusal::kBadName},
      {"leading dot", f, ".good.so", false, ModuleRefusal::kBadName},
      {"empty", f, "", false, ModuleRefusal::kBadName},
      {"unprintable", f, "go\tod.so", false, ModuleRefusal::kBadName},
      {"group-writable file", f, "shared.so", false, ModuleRefusal::kUnsafeFile},
      {"symbolic link", f, "link.so", false, ModuleRefusal::kSymbolicLink},
      {"world-writable folder", f + "/open", "good.so", false, ModuleRefusal::kUnsafeFolder},
      {"missing folder", f + "/none", "good.so", false, ModuleRefusal::kUnsafeFolder},
  };
  for (const Case& c : cases) {
    // The reason starts at a value that no case expects, so a call that leaves it unwritten fails
    // the comparison, even in the cases that expect success.
    ModuleRefusal why = ModuleRefusal::kLoadFailed;
    void* module = sys::ModuleOpenChecked(c.folder.c_str(), c.file, &why, c.anyCase);
    EXPECT_EQ(why, c.expected) << c.name;
    EXPECT_EQ(module != nullptr, c.expected == ModuleRefusal::kNone) << c.name;
    sys::ModuleClose(module);
  }
  // Names end within 128 bytes: 127 characters pass the name check, 128 do not.
  ModuleRefusal why = ModuleRefusal::kNone;
  // No file has this name, so kNotFound shows that the search of the folder was reached, whereas a
  // name refused by its length gives kBadName.
  EXPECT_EQ(sys::ModuleOpenChecked(f.c_str(), std::string(127, 'a').c_str(), &why), nullptr);
  EXPECT_EQ(why, ModuleRefusal::kNotFound);
  EXPECT_EQ(sys::ModuleOpenChecked(f.c_str(), std::string(128, 'a').c_str(), &why), nullptr);
  EXPECT_EQ(why, ModuleRefusal::kBadName);
}

TEST(ModuleLoader, TheCompiledModuleIsNamedAfterTheBigfile) {
  struct Case {
    const char* path;
    const char* expected;  // null: no name
  };
  // The folder is dropped at either kind of separator, and only the last dot of the file name
  // starts the extension: "v1.2.bf" keeps "v1.2", and the dot in "a.b/Levels" belongs to the
  // folder, so "Levels" stays whole. An empty path yields no name.
  const Case cases[] = {
      {"Data/Levels.bf", "Levels_f.so"},     {"Levels.bf", "Levels_f.so"},
      {"C:\\Game\\Levels.bf", "Levels_f.so"}, {"a.b/Levels", "Levels_f.so"},
      {"/x/v1.2.bf", "v1.2_f.so"},           {"", nullptr},
  };
  for (const Case& c : cases) {
    char name[64] = {};
    EXPECT_EQ(SCR2CPP_b_ModuleName(c.path, name, sizeof name), c.expected != nullptr) << c.path;
    if (c.expected != nullptr) {
      EXPECT_STREQ(name, c.expected) << c.path;
    }
  }
}

// ---- Compiled scripts.

using scripttest::Entry;

// Turns the text form into stream words, line by line. Unlike AssembledScriptTest::Code, it does
// not resolve them against the dispatch table, since they are to be written into a package. A text
// that does not assemble fails the test but still returns, so the package is built regardless.
std::vector<uint32_t> Assemble(const std::string& body) {
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<uint32_t> words;
  scrasm::Error error;
  EXPECT_TRUE(scrasm::AssembleBody(lines, 1, {}, &words, &error)) << error.text;
  return words;
}

// The script benchmark's programs (bench/script_vm_bench, smaller counts),
// each leaving its result in d: the module compiles the functions of keys
// kFirstProgram + i, the same streams under kFirstInterpreted + i are
// interpreted.
constexpr u32 kFirstProgram = 0x51000020;
constexpr u32 kFirstInterpreted = 0x51000030;
// ProgramStream answers the last program from its default branch, and the expected results are
// listed by the same index. A larger count needs a new case there, or the "Add" loop is repeated
// under the new keys.
constexpr u32 kProgramCount = 5;

// The loops share one frame: local 0 counts up from 0, local 1 gathers the result. The loop text
// opens the frame and tests the count, the case adds its body, and the next text steps the count,
// jumps back and, past the end, pushes d (byte 12) and local 1. The case then appends the final
// set. A body must leave the stacks as it found them, or they would drift with every pass.
std::string ProgramStream(u32 program) {
  auto loop = [](const char* n) {
    return "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + std::string(n) + "\nlt.i\njz @done\n";
  };
  const std::string next = "inc.local 0\njmp @loop\ndone:\nmember 12 4\nlocal 1\n";
  // The element index is taken from the operand pushed just before: e starts at byte 16 and its
  // 160 bytes hold 40 integers.
  const std::string element = "member.at 16 160 40\n";
  switch (program) {
    case 0: return loop("1000") + "local 1\nlocal 0\naddset.i\n" + next + "set";
    case 1: return "member 12 4\nmark\nint 12\ncall \"Fib\"\nset";
    case 2: return loop("1000") + "local 1\nlocal 1\nmul.fk 0.999\nadd.fk 1.5\nset\n" + next + "ftoi\nset";
    case 3:
      // Two loops in one stream need distinct labels, so the filling loop uses fill and sum while
      // the summing loop keeps loop and done. The shared opening also sets local 0 back to 0, as
      // the filling leaves it at 40.
      return "local 0\nset.k 0\nfill:\nlocal 0\nint 40\nlt.i\njz @sum\nlocal 0\n" + element +
             "local 0\nset\ninc.local 0\njmp @fill\nsum:\n" + loop("40") + "local 1\nlocal 0\n" + element + "addset.i\n" +
             next + "set";
    default: return loop("1000") + "local 1\nmark\nlocal 1\nlocal 0\ncall \"Add\"\nset\n" + next + "set";
  }
}

// Two integer locals.
scrpkg::VarTable TwoLocals() {
  // Produces i at byte 0 and j at byte 4, 8 bytes in all. Procedures use the same table for their
  // arguments, which their streams bind to these offsets.
  scrpkg::VarTable t;
  for (u32 i = 0; i < 2; ++i) {
    scrpkg::VarDesc d;
    d.name = std::string(1, static_cast<char>('i' + i));
    d.offset = 4 * i;
    d.slot = i;
    t.vars.push_back(d);
  }
  t.blockSize = 8;
  return t;
}

// The model (integers a, b, c, d and an array e of 40) runs the compiled
// function on track 0 and an interpreted one bumping b on track 1; its rule
// list's rule of order 1 starts on an interpreted condition; its procedure
// list holds "OnHit" and the benchmark's "Fib" and "Add". It also holds the
// benchmark programs, compiled and interpreted.
std::vector<bfw::Entry> Package() {
  scrpkg::Model model;
  // The variables lie one after another in 4-byte steps: a to d at bytes 0, 4, 8 and 12, then e at
  // 16 with 160 bytes, which gives the block size of 176. The member offsets in the streams and
  // the word indices given to Var rely on this layout.
  for (u32 i = 0; i < 5; ++i) {
    scrpkg::VarDesc d;
    d.name = std::string(1, static_cast<char>('a' + i));
    d.type = kTypeInt;
    d.offset = 4 * i;
    d.size = i == 4 ? 160 : 4;
    d.arrayFlag = i == 4 ? 1 : 0;
    d.slot = i;
    model.vars.vars.push_back(d);
  }
  model.vars.format = 3;
  model.vars.blockSize = 176;
  // The order decides the track: the first key goes to track 0 and the second to track 1. The
  // benchmark programs are left out, so they run only when a test puts one on a track.
  model.defaults = {kCompiledFunction, kInterpretedFunction};
  scrpkg::Function compiled;
  compiled.name = "Compiled";
  compiled.stream = Assemble("member 0 4\ninc.i");
  scrpkg::Function interpreted;
  interpreted.name = "Interpreted";
  interpreted.stream = Assemble("member 4 4\ninc.i");
  scrpkg::RuleList rules;
  scrpkg::Rule rule;
  rule.name = "Bump";
  rule.order = 1;
  // The condition returns 1 every time, so the action, which adds 1 to c at byte 8, runs on each
  // frame.
  rule.start = Assemble("int 1\nret 4");
  rule.action = Assemble("member 8 4\ninc.i");
  rules.rules = {rule};
  scrpkg::ProcList procs;
  scrpkg::Procedure hit;
  hit.name = "OnHit";
  hit.flags = 1;
  // The interpreted handler returns 1, deliberately unlike the 7 of the module's handler, so the
  // result of a trigger tells which of the two ran.
  hit.stream = Assemble("int 1\nret 4");
  scrpkg::Procedure fib;
  fib.name = "Fib";
  fib.locals = TwoLocals();
  // Arguments below 2 are returned as they are; others give Fib(n - 1) + Fib(n - 2). With Fib(0) =
  // 0 and Fib(1) = 1, the benchmark's Fib(12) is 144.
  fib.stream = Assemble(
      "bind 4 0\ndrop\nlocal 0\nint 2\nlt.i\njz @rec\nlocal 0\nret 4\nrec:\nmark\nlocal 0\nsub.ik 1\n"
      "call \"Fib\"\nmark\nlocal 0\nsub.ik 2\ncall \"Fib\"\nadd.i\nret 4");
  scrpkg::Procedure add;
  add.name = "Add";
  add.locals = TwoLocals();
  add.stream = Assemble("bind 4 4\nbind 4 0\ndrop\nlocal 0\nlocal 1\nadd.i\nret 4");
  procs.procs = {hit, fib, add};
  scrpkg::Instance instance;
  instance.model = kModel;
  std::vector<bfw::Ref> references = {{kCompiledFunction, 0, scrpkg::kRefFunction},
                                      {kInterpretedFunction, 0, scrpkg::kRefFunction},
                                      {kRuleList, 0, scrpkg::kRefRuleList},
                                      {kProcList, 0, scrpkg::kRefProcList}};
  std::vector<bfw::Entry> entries;
  // The first five entries take the compiled keys and the next five repeat the same streams under
  // the interpreted keys. For i = 7 the key is 0x51000032, the name "Program7" and the stream that
  // of program 2.
  for (u32 i = 0; i < 2 * kProgramCount; ++i) {
    const u32 key = (i < kProgramCount ? kFirstProgram : kFirstInterpreted) + i % kProgramCount;
    scrpkg::Function program;
    program.name = "Program" + std::to_string(i);
    program.locals = TwoLocals();
    program.stream = Assemble(ProgramStream(i % kProgramCount));
    references.push_back({key, 0, scrpkg::kRefFunction});
    entries.push_back(Entry(program.name, key, program, scrpkg::WriteFunction));
  }
  // The model is written here, after the loop, because its entry copies the reference list, which
  // must already hold the ten programs.
  entries.insert(entries.end(),
                 {Entry("Model", kModel, model, scrpkg::WriteModel, references),
                  Entry("Compiled", kCompiledFunction, compiled, scrpkg::WriteFunction),
                  Entry("Interpreted", kInterpretedFunction, interpreted, scrpkg::WriteFunction),
                  Entry("Rules", kRuleList, rules, scrpkg::WriteRuleList),
                  Entry("Procs", kProcList, procs, scrpkg::WriteProcList),
                  Entry("Instance", kInstance, instance, scrpkg::WriteInstance)});
  return entries;
}

// Reads a variable by word index, so word 3 is d at byte 12. The bytes are copied because the
// block is a plain byte array.
i32 Var(const SCR* s, u32 word) {
  i32 v = 0;
  std::memcpy(&v, s->mpu8_CurBlock + 4 * word, 4);
  return v;
}

class CompiledScripts : public scripttest::SubsystemsTest {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    m_SavedDT = TIM_gf_DT;
  }
  // Instances go first, while compiled mode is still on, because destroying one also has the
  // module destroy its compiled state. The project goes last, once the loader has been reset.
  // Lists are cleared and the project pointer is nulled, so a test may call TearDown and SetUp
  // itself to start over and the framework's own call still works.
  void TearDown() override {
    for (SCR* s : m_Instances) s->Destroy(1, 0);
    m_Instances.clear();
    SCR_DestroyUniverse();
    SCR2CPP_SetActive(0);
    TIM_gf_DT = m_SavedDT;
    LOA_Reset();
    LOA_ClearReadFailed();
    if (ViD_gpo_Project != nullptr) {
      ViD_gpo_Project->Destroy();
      delete ViD_gpo_Project;
      ViD_gpo_Project = nullptr;
    }
    SubsystemsTest::TearDown();
  }

  // Opens the package as the bigfile <folder>/<name>.
  void Open(const std::string& name, const std::string& folder = "") {
    // The file name matters beyond the file itself: the module sought is named after it,
    // "cs_ok.bf" leading to "cs_ok_f.so". A test therefore opens its package before it turns
    // compiled mode on.
    bfw::Writer writer;
    for (const bfw::Entry& e : Package()) ASSERT_TRUE(writer.Add(e));
    const std::string path = (folder.empty() ? m_Folder.Path() : folder) + "/" + name;
    bigtest::WriteOrFail(writer, path);
    auto* big = new BIG_S_P4;
    ASSERT_TRUE(big->b_Open(path.c_str(), 0, 0));
    // The project is published only once it has opened; from then on TearDown destroys and deletes
    // it. A failed assertion above leaves this helper but not the calling test.
    ViD_gpo_Project = big;
  }

  // Passes the fixture's list along so that TearDown can destroy the instance. The result may be
  // null, which callers check before using it.
  SCR* Instance() {
    return scripttest::LoadAndStartInstance(kInstance, &m_Instances);
  }

  std::vector<SCR*> m_Instances;
  zemtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
  f32 m_SavedDT = 0.0f;
};

TEST_F(CompiledScripts, ATrackRunsCompiledBesideAnInterpretedOne) {
  // This handle refers to the same mapped library that the engine opens, so the counters read
  // through it are the ones the engine's calls change.
  HeldModule module("cs_ok_f.so");
  Open("cs_ok.bf");
  SCR2CPP_SetActive(1);
  ASSERT_EQ(SCR2CPP_b_IsActive(), 1u);
  EXPECT_EQ(module.Counter("cs_InitializeGame"), 1);
  // Asking again for the mode already on does nothing.
  SCR2CPP_SetActive(1);
  EXPECT_EQ(module.Counter("cs_InitializeGame"), 1);

  SCR* s = Instance();
  ASSERT_NE(s, nullptr);
  const SCR_tt_Model_* model = s->mpt_Model;
  // The pieces the module compiles lose their streams; the others keep them.
  EXPECT_NE(model->p_CompiledCreate, nullptr);
  EXPECT_NE(model->apt_Defaults[0]->p_CompiledEntry, nullptr);
  EXPECT_EQ(model->apt_Defaults[0]->pu32_Stream, nullptr);
  EXPECT_EQ(model->apt_Defaults[1]->p_CompiledEntry, nullptr);
  EXPECT_NE(model->apt_Defaults[1]->pu32_Stream, nullptr);
  const SCR_tt_Rule_& rule = model->ppt_RuleLists[0]->pt_Rules[0];
  EXPECT_NE(rule.ap_CompiledEntries[SCR_kStreamAction], nullptr);
  EXPECT_EQ(rule.apu32_Streams[SCR_kStreamAction], nullptr);
  EXPECT_EQ(rule.ap_CompiledEntries[SCR_kStreamStart], nullptr);
  EXPECT_NE(rule.apu32_Streams[SCR_kStreamStart], nullptr);
  ASSERT_NE(s->mp_CompiledState, nullptr);
  EXPECT_EQ(module.Counter("cs_Created"), 1);

  // Five frames of 0.25 s: the compiled track waits half a second after each
  // run (frames 1, 3, 5); the interpreted track and the rule run every frame.
  TIM_gf_DT = 0.25f;
  for (int frame = 0; frame < 5; ++frame) s->Apply();
  // Words 0, 1 and 2 are a, b and c, bumped by the compiled track, the interpreted track and the
  // rule's compiled action in that order.
  EXPECT_EQ(Var(s, 0), 3);
  EXPECT_EQ(Var(s, 1), 5);
  EXPECT_EQ(Var(s, 2), 5);
  EXPECT_EQ(module.Counter("cs_TrackFlags"), 3);  // flag 1 from every track step

  // A signal resolves to the module's handler; one it does not know to none.
  SCR_tt_Signal_ hit{};
  hit.u32_ProcListKey = kProcList;
  std::strcpy(hit.az_ProcName, "OnHit");
  SCR::ResolveSignal(&hit, 0, "test");
  EXPECT_NE(hit.u32_Entry, 0u);
  // The copy starts with the entry already resolved for "OnHit", so the zero expected below also
  // shows that resolving an unknown name clears an earlier result.
  SCR_tt_Signal_ unknown = hit;
  std::strcpy(unknown.az_ProcName, "Nope");
  SCR::ResolveSignal(&unknown, 0, "test");
  EXPECT_EQ(unknown.u32_Entry, 0u);
  ViD_tt_Stock_ stock{};
  EXPECT_EQ(SCR::CallEGLTrigger(&hit, &stock, 0), 7u);
  EXPECT_EQ(SCR::CallEGLTrigger(&unknown, &stock, 0), 0u);

  s->Destroy(1, 0);
  // The instance has just been destroyed here so that the counter can be checked; emptying the
  // list keeps TearDown from destroying it again.
  m_Instances.clear();
  EXPECT_EQ(module.Counter("cs_Destroyed"), 1);
}

// Each benchmark program runs on track 2 once compiled and once
// interpreted, and leaves the same result in d.
TEST_F(CompiledScripts, TheBenchmarkProgramsGiveTheSameResultsCompiledAndInterpreted) {
  HeldModule module("cs_ok_f.so");
  Open("cs_ok.bf");
  SCR2CPP_SetActive(1);
  ASSERT_EQ(SCR2CPP_b_IsActive(), 1u);
  SCR* s = Instance();
  ASSERT_NE(s, nullptr);
  const SCR_tt_Model_* model = s->mpt_Model;
  // Finds a program by its entry name, skipping empty slots: numbers 0 to 4 are the compiled ones,
  // 5 to 9 their interpreted twins. Null means that the model does not hold it.
  auto function = [&](u32 n) -> SCR_tt_Function_* {
    const std::string name = "Program" + std::to_string(n);
    for (u32 i = 0; i < model->u32_FunctionCount; ++i)
      if (model->ppt_Functions[i] != nullptr && name == model->ppt_Functions[i]->az_Name) return model->ppt_Functions[i];
    return nullptr;
  };
  // Puts the function on track 2 at its beginning; a compiled one has no stream, so its resume
  // pointer is null. Clearing the 164 bytes from d to the end of e keeps a previous result from
  // passing for a new one. Tracks 0 and 1 and the rule also run in this frame, but they touch only
  // a, b and c. One Apply must carry the program to its end.
  auto run = [&](SCR_tt_Function_* f) {
    s->mapt_TrackFunction[2] = f;
    s->mapu32_TrackResume[2] = f->pu32_Stream;
    std::memset(s->mpu8_CurBlock + 12, 0, 164);
    s->Apply();
    return Var(s, 3);
  };
  // In order: 0 + 1 + ... + 999; Fib(12); x = 0.999x + 1.5 repeated 1000 times from 0, which is
  // 1500 * (1 - 0.999^1000), about 948.4, cut to 948; 0 + 1 + ... + 39; and the first sum again,
  // made through "Add".
  const i32 expected[kProgramCount] = {499500, 144, 948, 780, 499500};
  for (u32 p = 0; p < kProgramCount; ++p) {
    SCR_tt_Function_* compiled = function(p);
    SCR_tt_Function_* interpreted = function(kProgramCount + p);
    ASSERT_NE(compiled, nullptr);
    ASSERT_NE(interpreted, nullptr);
    // Without these two checks a program that failed to bind to the module would be interpreted
    // twice and the comparison would agree for nothing.
    ASSERT_NE(compiled->p_CompiledEntry, nullptr) << p;
    ASSERT_EQ(interpreted->p_CompiledEntry, nullptr) << p;
    const i32 fromCompiled = run(compiled);
    const i32 fromInterpreted = run(interpreted);
    EXPECT_EQ(fromInterpreted, fromCompiled) << "program " << p;
    EXPECT_EQ(fromInterpreted, expected[p]) << "program " << p;
  }
}

TEST_F(CompiledScripts, TheUniversesCompiledStateIsMadeOnce) {
  HeldModule module("cs_ok_f.so");
  Open("cs_ok.bf");
  SCR2CPP_SetActive(1);
  ASSERT_EQ(SCR2CPP_b_IsActive(), 1u);
  ASSERT_EQ(SCR_go_Universe.b_CreateUniverseInstance(kModel), 1u);
  // Its state comes at the end of the first load list that finds its model.
  SCR2CPP_CallDestroyModel(SCR_go_Universe.mp_CompiledState);
  // With its state destroyed and the pointer cleared, the universe looks as if its model had only
  // now been found, and the next call has to make a state.
  SCR_go_Universe.mp_CompiledState = nullptr;
  // States may have been made before this point, so the count is taken as a base and the two calls
  // below must add exactly one to it.
  const int created = module.Counter("cs_Created");
  SCR2CPP_AfterLoading();
  void* state = SCR_go_Universe.mp_CompiledState;
  EXPECT_NE(state, nullptr);
  SCR2CPP_AfterLoading();
  EXPECT_EQ(SCR_go_Universe.mp_CompiledState, state);
  EXPECT_EQ(module.Counter("cs_Created"), created + 1);
  EXPECT_EQ(module.Counter("cs_GlobalLibrary"), 2);
  EXPECT_EQ(SCR_go_GetNativeObject(&SCR_go_Universe), state);
}

TEST_F(CompiledScripts, ModulesThatFailValidationAreReleased) {
  struct Case {
    const char* bigfile;
    const char* module;
    int initializeGame;  // calls expected
  };
  // The first module is turned down before its game initialisation is called; the second is called
  // once and refuses.
  const Case cases[] = {{"cs_eight.bf", "cs_eight_f.so", 0}, {"cs_refuse.bf", "cs_refuse_f.so", 1}};
  for (const Case& c : cases) {
    // The engine lets go of a module it turns down, so this hold is what keeps the counters
    // readable afterwards.
    HeldModule module(c.module);
    Open(c.bigfile);
    SCR2CPP_SetActive(1);
    EXPECT_EQ(SCR2CPP_b_IsActive(), 0u) << c.module;
    EXPECT_EQ(module.Counter("cs_InitializeGame"), c.initializeGame) << c.module;
    // Pieces stay interpreted.
    SCR* s = Instance();
    // Turning the module down must not stop the package from loading: the instance exists, without
    // compiled entries or state.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mpt_Model->apt_Defaults[0]->p_CompiledEntry, nullptr);
    EXPECT_EQ(s->mp_CompiledState, nullptr);
    EXPECT_EQ(module.Counter("cs_Created"), 0);
    // Starts the engine afresh for the next bigfile. The framework calls TearDown once more after
    // the last case, which is why SetUp has to follow here.
    TearDown();
    SetUp();
  }
}

TEST_F(CompiledScripts, NoModuleIsLookedForWithNocppOrOutsideTheProgramsFolder) {
  // "nocpp" asks for compiled mode off: the module beside the program is not
  // opened.
  ViD_tt_CommandLine line;
  ParseCommandLine("cs_ok.bf /nocpp", &line);
  EXPECT_EQ(line.b_CompiledScripts, 0u);
  {
    // Holding the module maps it but does not initialise it, so a count of 0 shows that the engine
    // made no such call. The block ends the hold before the second half.
    HeldModule module("cs_ok_f.so");
    Open("cs_ok.bf");
    SCR2CPP_SetActive(line.b_CompiledScripts);
    EXPECT_EQ(SCR2CPP_b_IsActive(), 0u);
    EXPECT_EQ(module.Counter("cs_InitializeGame"), 0);
  }
  // A module beside the bigfile, but not beside the program, is not used.
  zemtest::TempFolder other;
  // The copy is a module accepted elsewhere, under the very name that "elsewhere.bf" leads to and
  // writable by its owner only, so its folder is what keeps it from being used.
  Copy(ModulePath("cs_ok_f.so"), other.File("elsewhere_f.so"), fs::perms::owner_read | fs::perms::owner_write);
  TearDown();
  SetUp();
  Open("elsewhere.bf", other.Path());
  SCR2CPP_SetActive(1);
  EXPECT_EQ(SCR2CPP_b_IsActive(), 0u);
}

}  // namespace
