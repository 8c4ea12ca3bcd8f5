// The node shapes the execute loop runs as one step (two locals and an
// operator, `+=`, an assignment, operators with constants, a return of a
// local or of an operator's result) against the same nodes run one by one:
// a jump to the next node between the first two keeps the loop from joining
// them. Both runs must give the same code, result, locals and stack counts,
// also where a local cannot be joined (a reference, one of 8 bytes, one
// outside the frame).

#include <cstring>
#include <string>
#include <vector>

#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "assembled_script_test.h"

namespace {

std::string Bits(f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  return std::to_string(v);
}

class ScriptShapes : public scripttest::AssembledScriptTest {
 protected:
  void SetUp() override {
    AssembledScriptTest::SetUp();
    RegisterLanguage();
    m_Instance = Instance(New<SCR_tt_Model_>(), 64);
  }

  // What a run leaves: its code, the top operand, the locals, the counts.
  struct Outcome {
    u32 code;
    u32 top;
    std::vector<u8> locals;
    u32 values;
    u32 entries;
    bool operator==(const Outcome&) const = default;
  };

  // Locals: 4-byte variables at 0, 4, 8, a reference at 12 (to local 0),
  // an 8-byte one at 16, and one past the frame's 24 bytes.
  Outcome Run(const std::string& body) {
    auto* locals = New<SCR_tt_Var_>();
    locals->u32_Count = 6;
    locals->pt_Infos = New<SCR_tt_VarInfo_>(6);
    const u32 offsets[] = {0, 4, 8, 12, 16, 24};
    const u32 sizes[] = {4, 4, 4, 4, 8, 4};
    for (u32 i = 0; i < 6; ++i) {
      locals->pt_Infos[i].u32_Offset = offsets[i];
      locals->pt_Infos[i].u32_Size = sizes[i];
    }
    locals->pt_Infos[3].u16_Flags = SCR_kVarLocalRef;
    SCR_tt_Function_* f = Function("Shape", body);
    f->pt_Locals = locals;
    f->u16_LocalSize = 24;
    SCR::ApplyInit(m_Instance);
    Outcome o{};
    o.code = SCR_u32_ResultCode(SCR_pu32_RunFrame(f->pu32_Stream, f, nullptr, nullptr, 0));
    if (o.code == 2 && SCR_TopRef() != nullptr) std::memcpy(&o.top, SCR_TopRef(), 4);
    const u8* slots = SCR_gpau8_LocalStack;
    o.locals.assign(slots, slots + 24);
    o.values = SCR_gu32_NumGlobalStack_Val;
    o.entries = SCR_gu32_NumGlobalStack_Addr;
    return o;
  }

  SCR* m_Instance = nullptr;
};

TEST_F(ScriptShapes, JoinedNodesLeaveWhatTheNodesOneByOneLeave) {
  // Local 0 holds 7 (or 2.5), local 1 holds -3 (or 0.75); local 3 refers
  // to local 0.
  const std::string ints = "local 0\nset.k 7\nlocal 1\nset.k -3\nlocal 0\nbind.ref 4 12\n";
  const std::string floats =
      "local 0\nset.k " + Bits(2.5f) + "\nlocal 1\nset.k " + Bits(0.75f) + "\nlocal 0\nbind.ref 4 12\n";
  struct Case {
    const char* shape;  // two nodes, then the rest, joined by the loop
    const std::string* init;
    u32 code = 2;  // 3: a fault ends the run
  };
  const Case cases[] = {
      // Two locals and an operator, the result returned or kept.
      {"local 0|local 1\nadd.i\nret 4", &ints},
      {"local 0|local 1\nsub.i\nret 4", &ints},
      {"local 0|local 1\nmul.i\nret 4", &ints},
      {"local 0|local 1\nlt.i\nret 4", &ints},
      {"local 1|local 0\nle.i\nret 4", &ints},
      {"local 0|local 1\ngt.i\nret 4", &ints},
      {"local 0|local 0\nge.i\nret 4", &ints},
      {"local 0|local 1\neq.i\nret 4", &ints},
      {"local 0|local 1\nne.i\nret 4", &ints},
      {"local 0|local 1\nadd.f\nret 4", &floats},
      {"local 0|local 1\nsub.f\nret 4", &floats},
      {"local 0|local 1\nmul.f\nret 4", &floats},
      {"local 0|local 1\nadd.i\nlocal 0\nret 4", &ints},
      {"local 0|local 1\nadd.i\nret 8", &ints, 3},
      // `+=`, assignments, operators with constants before an assignment.
      {"local 0|local 1\naddset.i\nlocal 0\nret 4", &ints},
      {"local 1|local 0\nset\nlocal 1\nret 4", &ints},
      {"local 0|local 1\nmul.fk 0.5\nadd.fk 1.5\nset\nlocal 0\nret 4", &floats},
      {"local 1|local 0\nadd.ik 5\nmul.ik -2\nsub.ik 1\nset\nlocal 1\nret 4", &ints},
      {"local 1|local 0\nadd.ik 5\nret 4", &ints},
      {"local 0|local 1\nlocal 0\nadd.i\nret 4", &ints},
      // Returns of a local.
      {"local 1|ret 4", &ints},
      {"local 1|ret 8", &ints, 3},
      // Locals that are not joined: a reference, 8 bytes, outside the frame.
      {"local 3|local 1\nadd.i\nret 4", &ints},
      {"local 0|local 3\naddset.i\nlocal 0\nret 4", &ints},
      {"local 4|local 1\nset\nlocal 1\nret 4", &ints},
      {"local 0|local 5\nadd.i\nret 4", &ints, 3},
      {"local 5|ret 4", &ints, 3},
  };
  for (const Case& c : cases) {
    const std::string shape = c.shape;
    const std::size_t bar = shape.find('|');
    const std::string first = shape.substr(0, bar);
    const std::string rest = shape.substr(bar + 1);
    const Outcome joined = Run(*c.init + first + "\n" + rest);
    const Outcome apart = Run(*c.init + first + "\njmp @apart\napart:\n" + rest);
    EXPECT_EQ(joined, apart) << c.shape;
    EXPECT_EQ(joined.code, c.code) << c.shape;
  }
}

// The loop's calls: a procedure returning the sum of its two locals, called
// with each argument shape, gives the same as the nodes one by one.
TEST_F(ScriptShapes, ACallReturningAJoinedResultComesBackToItsCaller) {
  auto* model = m_Instance->mpt_Model;
  auto* list = New<SCR_tt_ProcedureList_>();
  list->u32_Mark = SCR_kProcListMark;
  list->u16_Count = 2;
  list->pt_Procs = New<SCR_tt_Procedure_>(2);
  const char* names[] = {"Add", "Twice"};
  const char* bodies[] = {"bind 4 4\nbind 4 0\ndrop\nlocal 0\nlocal 1\nadd.i\nret 4",
                          "bind 4 0\ndrop\nlocal 1\nlocal 0\nlocal 0\nadd.i\nset\nlocal 1\nret 4"};
  auto* locals = New<SCR_tt_Var_>();
  locals->u32_Count = 2;
  locals->pt_Infos = New<SCR_tt_VarInfo_>(2);
  for (u32 i = 0; i < 2; ++i) {
    locals->pt_Infos[i].u32_Offset = 4 * i;
    locals->pt_Infos[i].u32_Size = 4;
  }
  for (u32 i = 0; i < 2; ++i) {
    SCR_tt_Procedure_& p = list->pt_Procs[i];
    char* name = New<char>(8);
    std::strcpy(name, names[i]);
    p.pz_Name = name;
    p.pu32_Stream = Code(bodies[i]);
    p.pt_Locals = locals;
    p.u16_LocalSize = 8;
    p.pt_List = list;
  }
  model->ppt_ProcLists = New<SCR_tt_ProcedureList_*>(1);
  model->ppt_ProcLists[0] = list;
  model->u32_ProcListCount = 1;
  const Outcome o = Run("local 0\nset.k 20\nlocal 1\nset.k 22\nmark\nlocal 0\nlocal 1\ncall \"Add\"\nmark\nint 5\n"
                        "call \"Twice\"\nadd.i\nret 4");
  EXPECT_EQ(o.code, 2u);
  EXPECT_EQ(o.top, 52u);
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u);
}

}  // namespace
