// The script interpreter against Lua 5.4 on the same small programs: an
// integer loop, recursive Fibonacci, float arithmetic, filling and summing an
// array, and calls of a two-argument function. Each round runs the whole
// program once on each side, in turns; the streams are assembled from the
// text form.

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
  std::string lua;
};

const Program kPrograms[] = {
    {"IntLoop",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nlocal 0\naddset.i\n"
         "inc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2, "local i, s = 0, 0 while i < " + N + " do s = s + i i = i + 1 end return s"},
    {"Fib", "mark\nint " + std::to_string(kFib) + "\ncall \"Fib\"\nret 4", 1,
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(" +
         std::to_string(kFib) + ")"},
    {"FloatArith",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nlocal 1\nmul.fk 0.999\n"
         "add.fk 1.5\nset\ninc.local 0\njmp @loop\ndone:\nlocal 1\nftoi\nret 4",
     2, "local i, x = 0, 0.0 while i < " + N + " do x = x * 0.999 + 1.5 i = i + 1 end return math.floor(x)"},
    {"ArrayFillSum",
     "local 0\nset.k 0\nfill:\nlocal 0\nint " + std::to_string(kArray) + "\nlt.i\njz @sum\nlocal 0\nmember.at 0 " +
         std::to_string(4 * kArray) + " " + std::to_string(kArray) + "\nlocal 0\nset\ninc.local 0\njmp @fill\nsum:\n" +
         "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + std::to_string(kArray) + "\nlt.i\njz @done\n" +
         "local 1\nlocal 0\nmember.at 0 " + std::to_string(4 * kArray) + " " + std::to_string(kArray) +
         "\naddset.i\ninc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2,
     "local a = {} local i = 0 while i < " + std::to_string(kArray) + " do a[i + 1] = i i = i + 1 end " +
         "local s = 0 i = 0 while i < " + std::to_string(kArray) + " do s = s + a[i + 1] i = i + 1 end return s"},
    {"Calls",
     "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + N +
         "\nlt.i\njz @done\nlocal 1\nmark\nlocal 1\n"
         "local 0\ncall \"Add\"\nset\ninc.local 0\njmp @loop\ndone:\nlocal 1\nret 4",
     2,
     "local function add(a, b) return a + b end local i, s = 0, 0 while i < " + N +
         " do s = add(s, i) i = i + 1 end return s"},
};

// One benchmark per program: rounds that run the script and the Lua chunk
// in turns, so that both meet the same state of the machine; the ratio is the
// median of the rounds' ratios.
void BM_Program(benchmark::State& state, const Program* p) {
  SCR_tt_Function_* f = Function(p->script, p->locals);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, p->lua.c_str()) != LUA_OK) std::abort();
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  bench::RunPaired(
      state, 1, [&](int) { benchmark::DoNotOptimize(RunScript(f)); },
      [&](int) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
      });
  lua_close(L);
}

// Both sides compute the same result.
void Check() {
  for (const Program& p : kPrograms) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, p.lua.c_str()) != LUA_OK) std::abort();
    const long long expected = lua_tointeger(L, -1);
    lua_close(L);
    const i32 got = RunScript(Function(p.script, p.locals));
    if (static_cast<long long>(got) != static_cast<long long>(static_cast<i32>(expected)))
      std::fprintf(stderr, "script_vm_bench: %s gives %d, Lua %lld\n", p.name, got, expected);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!scrasm::StartRegistration(nullptr, 0)) return 1;
  Check();
  std::vector<bench::Comparison> comparisons;
  for (const Program& p : kPrograms) {
    const std::string name = std::string("ScriptVsLua/") + p.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_Program, &p);
    comparisons.push_back({p.name, name, ""});
  }
  const int rc = bench::RunAndCompare(argc, argv, comparisons);
  scrasm::StopRegistration();
  return rc;
}
