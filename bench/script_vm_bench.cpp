// The script interpreter against Lua 5.4 on the same small programs: an
// integer loop, recursive Fibonacci, float arithmetic, filling and summing an
// array, and calls of a two-argument function. Each round runs the whole
// program once on each side, in turns; the streams are assembled from the
// text form.
//
// Lua runs each program twice, as two rows: written as the script is
// (while loops counting by hand, the array's table made in each run), and
// as a Lua programmer writes it (numeric for loops, the table and the
// functions made once, when the chunk is loaded; each run calls the
// function the chunk returns).
//
// The arithmetic differs in width: the script computes in 32-bit integers
// and 32-bit floats, Lua in 64-bit integers and doubles. Before timing, each
// program's result is compared between the sides, integers modulo 2^32 (the
// integer loop's sum passes 2^31); a difference prints "answers differ",
// gives that program no ratios and fails the program.

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/compare.h"
#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "scriptasm/script_asm.h"

namespace {

constexpr int kLoop = 100000;
constexpr int kFib = 22;
constexpr int kArray = 1000;

u32* Assemble(const std::string& body) {
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<uint32_t> words;
  scrasm::Error error;
  if (!scrasm::AssembleBody(lines, 1, {}, &words, &error)) {
    std::fprintf(stderr, "script_vm_bench: line %u: %s\n", error.line, error.text.c_str());
    std::exit(1);
  }
  auto* stream = static_cast<u32*>(SCR_p_AllocZero(static_cast<u32>(4 * words.size())));
  std::memcpy(stream, words.data(), 4 * words.size());
  if (SCR::ResolveNodes(stream, static_cast<u32>(words.size()), nullptr, 0) == 0) std::exit(1);
  return stream;
}

// Locals: n 4-byte variables at offsets 0, 4, ...
SCR_tt_Var_* Locals(u32 n) {
  auto* t = SCR_pt_New<SCR_tt_Var_>();
  t->u32_Count = n;
  t->pt_Infos = SCR_pt_New<SCR_tt_VarInfo_>(n);
  for (u32 i = 0; i < n; ++i) {
    t->pt_Infos[i].u32_Offset = 4 * i;
    t->pt_Infos[i].u32_Size = 4;
  }
  t->u32_BlockSize = 4 * n;
  return t;
}

SCR_tt_Function_* Function(const std::string& body, u32 locals) {
  auto* f = SCR_pt_New<SCR_tt_Function_>();
  f->pu32_Stream = Assemble(body);
  f->pt_Locals = Locals(locals);
  f->u16_LocalSize = static_cast<u16>(4 * locals);
  return f;
}

const std::string N = std::to_string(kLoop);

// The instance the programs run on: its model holds the procedures Fib and
// Add, its block the array.
SCR* Instance() {
  static SCR* s = [] {
    auto* model = SCR_pt_New<SCR_tt_Model_>();
    auto* list = SCR_pt_New<SCR_tt_ProcedureList_>();
    list->u32_Mark = SCR_kProcListMark;
    list->u16_Count = 2;
    list->pt_Procs = SCR_pt_New<SCR_tt_Procedure_>(2);
    const char* names[] = {"Fib", "Add"};
    const std::string bodies[] = {
        "bind 4 0\ndrop\nlocal 0\nint 2\nlt.i\njz @rec\nlocal 0\nret 4\nrec:\nmark\nlocal 0\nsub.ik 1\ncall \"Fib\"\n"
        "mark\nlocal 0\nsub.ik 2\ncall \"Fib\"\nadd.i\nret 4",
        "bind 4 4\nbind 4 0\ndrop\nlocal 0\nlocal 1\nadd.i\nret 4",
    };
    for (u32 i = 0; i < 2; ++i) {
      SCR_tt_Procedure_& p = list->pt_Procs[i];
      char* name = static_cast<char*>(SCR_p_AllocZero(8));
      std::strcpy(name, names[i]);
      p.pz_Name = name;
      p.pu32_Stream = Assemble(bodies[i]);
      p.pt_Locals = Locals(2);
      p.u16_LocalSize = 8;
      p.pt_List = list;
    }
    model->ppt_ProcLists = SCR_pt_New<SCR_tt_ProcedureList_*>(1);
    model->ppt_ProcLists[0] = list;
    model->u32_ProcListCount = 1;
    auto* instance = new SCR;
    instance->mpt_Model = model;
    instance->mpu8_CurBlock = static_cast<u8*>(SCR_p_AllocZero(4 * kArray));
    return instance;
  }();
  return s;
}

i32 RunScript(SCR_tt_Function_* f) {
  SCR::ApplyInit(Instance());
  if (SCR_u32_ResultCode(SCR_pu32_RunFrame(f->pu32_Stream, f, nullptr, nullptr, 0)) != 2) std::abort();
  i32 v;
  std::memcpy(&v, SCR_TopRef(), 4);
  return v;
}

struct Program {
  const char* name;
  std::string script;
  u32 locals;
  std::string lua;           // a chunk run whole, written as the script is
  std::string idiomaticLua;  // a chunk returning the function each run calls
};

const Program kPrograms[] = {
    {"IntLoop",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nlocal 0\naddset.i\n"
         "inc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2, "local i, s = 0, 0 while i < " + N + " do s = s + i i = i + 1 end return s",
     "return function() local s = 0 for i = 0, " + N + " - 1 do s = s + i end return s end"},
    {"Fib", "mark\nint " + std::to_string(kFib) + "\ncall \"Fib\"\nret 4", 1,
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(" +
         std::to_string(kFib) + ")",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
     "return function() return fib(" +
         std::to_string(kFib) + ") end"},
    {"FloatArith",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nlocal 1\nmul.fk 0.999\n"
         "add.fk 1.5\nset\ninc.local 0\njmp @loop\ndone:\nlocal 1\nftoi\nret 4",
     2, "local i, x = 0, 0.0 while i < " + N + " do x = x * 0.999 + 1.5 i = i + 1 end return math.floor(x)",
     "local floor = math.floor return function() local x = 0.0 for _ = 1, " + N +
         " do x = x * 0.999 + 1.5 end return floor(x) end"},
    {"ArrayFillSum",
     "local 0\nset.k 0\nfill:\nlocal 0\nint " + std::to_string(kArray) + "\nlt.i\njz @sum\nlocal 0\nmember.at 0 " +
         std::to_string(4 * kArray) + " " + std::to_string(kArray) + "\nlocal 0\nset\ninc.local 0\njmp @fill\nsum:\n" +
         "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + std::to_string(kArray) + "\nlt.i\njz @done\n" +
         "local 1\nlocal 0\nmember.at 0 " + std::to_string(4 * kArray) + " " + std::to_string(kArray) +
         "\naddset.i\ninc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2,
     "local a = {} local i = 0 while i < " + std::to_string(kArray) + " do a[i + 1] = i i = i + 1 end " +
         "local s = 0 i = 0 while i < " + std::to_string(kArray) + " do s = s + a[i + 1] i = i + 1 end return s",
     "local a = {} return function() for i = 1, " + std::to_string(kArray) + " do a[i] = i - 1 end " +
         "local s = 0 for i = 1, " + std::to_string(kArray) + " do s = s + a[i] end return s end"},
    {"Calls",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nmark\nlocal 1\n"
         "local 0\ncall \"Add\"\nset\ninc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2,
     "local function add(a, b) return a + b end local i, s = 0, 0 while i < " + N +
         " do s = add(s, i) i = i + 1 end return s",
     "local function add(a, b) return a + b end return function() local s = 0 for i = 0, " + N +
         " - 1 do s = add(s, i) end return s end"},
};

// A Lua state holding a program's function: the chunk itself (as the
// script is written) or the function the idiomatic chunk returns, made once.
class LuaProgram {
 public:
  LuaProgram(const Program& p, bool idiomatic) : mp_State(luaL_newstate()) {
    luaL_openlibs(mp_State);
    if (luaL_loadstring(mp_State, (idiomatic ? p.idiomaticLua : p.lua).c_str()) != LUA_OK) std::abort();
    if (idiomatic && lua_pcall(mp_State, 0, 1, 0) != LUA_OK) std::abort();
    mi_Function = luaL_ref(mp_State, LUA_REGISTRYINDEX);
  }
  ~LuaProgram() { lua_close(mp_State); }
  LuaProgram(const LuaProgram&) = delete;
  LuaProgram& operator=(const LuaProgram&) = delete;

  long long Run() {
    lua_rawgeti(mp_State, LUA_REGISTRYINDEX, mi_Function);
    if (lua_pcall(mp_State, 0, 1, 0) != LUA_OK) std::abort();
    const long long result = lua_tointeger(mp_State, -1);
    lua_pop(mp_State, 1);
    return result;
  }

 private:
  lua_State* mp_State;
  int mi_Function = LUA_NOREF;
};

// The programs whose results agree on both sides (Check).
std::vector<bool> g_SameAnswers(std::size(kPrograms), false);

// One benchmark per program and way of writing the Lua side: rounds that run
// the script and the Lua function in turns, so that both meet the same state
// of the machine; the ratio is the median of the rounds' ratios.
void BM_Program(benchmark::State& state, std::size_t index, bool idiomatic) {
  if (!g_SameAnswers[index]) {
    state.SkipWithError("answers differ");
    return;
  }
  const Program& p = kPrograms[index];
  SCR_tt_Function_* f = Function(p.script, p.locals);
  LuaProgram lua(p, idiomatic);
  bench::RunPaired(
      state, 1, [&](int) { benchmark::DoNotOptimize(RunScript(f)); },
      [&](int) { benchmark::DoNotOptimize(lua.Run()); });
}

// Both sides compute the same result, in 32 bits: each Lua chunk's (run
// twice: the idiomatic one keeps its table) against the script's.
void Check() {
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
    const Program& p = kPrograms[i];
    const i32 got = RunScript(Function(p.script, p.locals));
    g_SameAnswers[i] = true;
    for (const bool idiomatic : {false, true}) {
      LuaProgram lua(p, idiomatic);
      for (int run = 0; run < 2; ++run) {
        const long long expected = lua.Run();
        if (got != static_cast<i32>(static_cast<u32>(expected))) {
          bench::ReportDifferentAnswers("%s gives %d, Lua (%s) %lld", p.name, got,
                                        idiomatic ? "idiomatic" : "as the script", expected);
          g_SameAnswers[i] = false;
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!scrasm::StartRegistration(nullptr, 0)) return 1;
  Check();
  std::printf("arithmetic: the script in 32-bit integers and floats, Lua 5.4 in 64-bit integers and doubles\n");
  std::vector<bench::Comparison> comparisons;
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
    const Program& p = kPrograms[i];
    for (const bool idiomatic : {false, true}) {
      const std::string name = std::string(idiomatic ? "ScriptVsIdiomaticLua/" : "ScriptVsLua/") + p.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_Program, i, idiomatic);
      const char* how = idiomatic ? " vs Lua 5.4 as Lua is written" : " vs Lua 5.4 as the script";
      comparisons.push_back({std::string(p.name) + how, name, "", "equal results (integers modulo 2^32)"});
    }
  }
  const int rc = bench::RunAndCompare(argc, argv, comparisons);
  scrasm::StopRegistration();
  return rc;
}
