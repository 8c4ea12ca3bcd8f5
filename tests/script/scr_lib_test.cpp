// The base library: tracks changed from their own run, script callbacks,
// rules paused by name, instance globals, bounded text and checked formats,
// and data sets that inherit fields. Streams are assembled from the text
// form; models and instances are built in the arena.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "native_call.h"
#include "script/scr_exec.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "assembled_script_test.h"
#include "script_test_support.h"

using scripttest::At;
using scripttest::Hex;
using scripttest::NativeCall;
using scripttest::NativeRunKey;

namespace {

// Keys of the base library have 0 as their second part, where the modifiers' natives are keyed
// with their own engine type.
u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// Registers the base library anew for each test, since NativeCall finds a native by its key. Tests
// then either let ApplyCommon run streams on an instance's tracks, or call a native directly after
// setting the context or default receiver it acts on. Both ways leave their results in the
// instance's block, which Member reads back.
class ScriptLib : public scripttest::AssembledScriptTest {
 protected:
  void SetUp() override {
    AssembledScriptTest::SetUp();
    // Keywords, fields and functions must all be registered between the begin and end calls. The
    // end call answers 1 on success; the assertion otherwise stops the test before its body runs.
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  char* Text(const std::string& s) {
    char* p = New<char>(static_cast<u32>(s.size()) + 1);
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  // The function table has one slot more than the count, so a model without functions still gets a
  // table to point to.
  SCR_tt_Model_* Model(SCR_tt_Model_* parent = nullptr, u32 key = 0, std::vector<SCR_tt_Function_*> functions = {}) {
    SCR_tt_Model_* m = New<SCR_tt_Model_>();
    m->pt_Parent = parent;
    m->h_Key = key;
    m->u32_FunctionCount = static_cast<u32>(functions.size());
    m->ppt_Functions = New<SCR_tt_Function_*>(m->u32_FunctionCount + 1);
    for (u32 i = 0; i < functions.size(); ++i) m->ppt_Functions[i] = functions[i];
    return m;
  }
  SCR* Instance(SCR_tt_Model_* model) { return AssembledScriptTest::Instance(model, 64); }
  // The offset is the first operand of "member" in the streams: what "member 8 4" addresses is
  // read here with offset 8.
  static u32 Member(SCR* s, u32 offset) {
    u32 v;
    std::memcpy(&v, s->mpu8_CurBlock + offset, 4);
    return v;
  }
  // Function and resume address are set together, the latter to the stream's start, so the track
  // begins at the first instruction. The wait timer is left as it is.
  void StartTrack(SCR* s, u32 track, SCR_tt_Function_* f) {
    s->mapt_TrackFunction[track] = f;
    s->mapu32_TrackResume[track] = f->pu32_Stream;
  }
};

// ---- Tracks.

TEST_F(ScriptLib, AChangeLetsTheStepFinishAndAChangeNowRestartsTheTrackAtOnce) {
  SCR* s = Instance(Model());
  // Member 8 counts the runs of Next, which shows in which frame the changed track first reaches
  // it.
  SCR_tt_Function_* next = Function("Next", "member 8 4\ninc.i\nfloat 10.0\nwait");
  // Member 0 counts the rest of the step after the change.
  SCR_tt_Function_* later = Function("Later", "int " + Hex(next) + "\nSCR_TrackCurChange_C\nmember 0 4\ninc.i");
  // The increment of member 0 follows the change-now, so it must never be reached.
  SCR_tt_Function_* now = Function("Now", "int " + Hex(next) + "\nSCR_TrackCurChangeNow_C\nmember 0 4\ninc.i");
  StartTrack(s, 1, later);
  // A non-zero timer gives the later check for 0 its meaning; the negative value does not hold the
  // track back, as member 0 shows.
  s->maf32_TrackWait[1] = -1.0f;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 1u) << "the step went on after the change";
  EXPECT_EQ(Member(s, 8), 0u) << "the new function runs from the next frame";
  EXPECT_EQ(s->mapt_TrackFunction[1], next);
  EXPECT_EQ(s->maf32_TrackWait[1], 0.0f) << "a change clears the wait timer";
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 8), 1u);

  SCR* t = Instance(Model());
  StartTrack(t, 2, now);
  t->ApplyCommon();
  EXPECT_EQ(Member(t, 0), 0u) << "nothing after the change-now ran";
  EXPECT_EQ(Member(t, 8), 1u) << "the new function ran in the same frame";
  EXPECT_EQ(t->mapt_TrackFunction[2], next);
}

// Both functions are named Walk and only the base one is marked overridable. The script passes the
// base's address, yet the track must receive the function of the instance's own model; the values
// 1 and 2 tell which one ran.
TEST_F(ScriptLib, ChangingToAnOverridableBaseFunctionRunsTheDerivedOne) {
  SCR_tt_Function_* base = Function("Walk", "member 0 4\nset.k 1", SCR_kFunctionOverridable);
  SCR_tt_Function_* derived = Function("Walk", "member 0 4\nset.k 2");
  SCR* s = Instance(Model(Model(nullptr, 0x10, {base}), 0x20, {derived}));
  StartTrack(s, 0, Function("Start", "int 3\nint " + Hex(base) + "\nSCR_TrackChange_C"));
  s->ApplyCommon();
  EXPECT_EQ(s->mapt_TrackFunction[3], derived);
  // Member 0 is read only after this second pass, so the result does not depend on whether track 3
  // already ran in the frame that changed it.
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 2u);
  // The track queries of the running frame; a stop and out-of-range tracks.
  StartTrack(s, 0,
             Function("Q",
                      "member 4 4\nSCR_TrackCurIdxGet_C\nset\nmember 8 4\nint 3\nSCR_TrackGet_C\nset\n"
                      "member 12 4\nint 5\nSCR_TrackGet_C\nset\nint 9\nSCR_TrackStop_C\nint 3\nSCR_TrackStop_C"));
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 4), 0u);
  // The query comes before the stop in the same stream, so it still sees the function on track 3.
  // Track 5 was never started and gives 0.
  EXPECT_EQ(Member(s, 8), sys::ToU32(derived));
  EXPECT_EQ(Member(s, 12), 0u);
  // A stop clears the function and the resume address together, so no stale position in the old
  // stream remains.
  EXPECT_EQ(s->mapt_TrackFunction[3], nullptr);
  EXPECT_EQ(s->mapu32_TrackResume[3], nullptr);
}

// ---- Callbacks.

TEST_F(ScriptLib, ScriptCallbacksRunWithTheirTypeAndAreDeletedAtTheNextPass) {
  SCR* s = Instance(Model());
  auto* list = New<SCR_tt_ProcedureList_>();
  list->u16_Count = 1;
  list->pt_Procs = New<SCR_tt_Procedure_>();
  SCR_tt_Procedure_& proc = list->pt_Procs[0];
  // The procedure has a single local, a 4-byte reference, and u16_LocalSize below states the same
  // 4 bytes.
  proc.pt_Locals = New<SCR_tt_Var_>();
  proc.pt_Locals->u32_Count = 1;
  proc.pt_Locals->pt_Infos = New<SCR_tt_VarInfo_>();
  proc.pt_Locals->pt_Infos[0] = {};
  proc.pt_Locals->pt_Infos[0].u32_Size = 4;
  proc.pt_Locals->pt_Infos[0].u16_Flags = SCR_kVarLocalRef;
  proc.u16_LocalSize = 4;
  proc.pt_List = list;
  // Counts its calls, records the callback type, and deletes its own
  // callback (handle in member 8) on the second call.
  proc.pu32_Stream = Code(
      "bind.ref 140 0\ndrop\nmember 0 4\ninc.i\nmember 4 4\nSCR_CBTypeGet_C\nset\n"
      "member 0 4\nint 2\neq.i\njz @end\nmember 8 4\nSCR_CBDel_C\nend:\nint 0\ndrop");
  // The signal joins the code to run, as the procedure's 32-bit address, with the instance it runs
  // on. It is used again below for the engine list.
  auto* signal = New<SCR_tt_Signal_>();
  signal->u32_Entry = sys::ToU32(&proc);
  signal->po_Modifier = s;

  SCR::ApplyInit(s);
  // No script is running here, so the test itself names the modifier for which the native adds the
  // callback.
  SCR_gst_Context.po_CurModifier = s;
  const i32 handle = NativeCall<i32>(Key(0x1bc8), i32{0x77}, At(signal, 84));
  ASSERT_NE(handle, 0);
  // The stream reads its own handle from member 8 when it deletes itself, so the handle must be
  // stored before the second call.
  std::memcpy(s->mpu8_CurBlock + 8, &handle, 4);
  EXPECT_EQ(SCR_CBTypeGet_C(), 0) << "outside any callback";
  ViD_tt_Stock_ stock{};
  s->CallCallback(0x77, &stock);
  // Type 0x78 does not match the registered 0x77, so the count stays at 1.
  s->CallCallback(0x78, &stock);
  EXPECT_EQ(Member(s, 0), 1u);
  EXPECT_EQ(Member(s, 4), 0x77u);
  EXPECT_EQ(SCR_CBTypeGet_C(), 0) << "set back after the call";
  // The first call raised member 0 to 1, and the comparison with 2 jumped over the deletion. This
  // one raises it to 2 and deletes. The entry must outlive its own running code, so it is only
  // taken off the list by the next pass.
  s->CallCallback(0x77, &stock);  // deletes itself: still linked
  EXPECT_EQ(Member(s, 0), 2u);
  EXPECT_NE(s->mpt_CallbackList, nullptr);
  s->CallCallback(0x77, &stock);  // freed by this pass without a call
  EXPECT_EQ(Member(s, 0), 2u);
  EXPECT_EQ(s->mpt_CallbackList, nullptr);

  // On an engine list: called by type, unlinked and freed by its handle.
  std::memset(s->mpu8_CurBlock, 0, 12);
  EXPECT_EQ(NativeCall<i32>(Key(0x1beb), i32{64}, i32{0x55}, At(signal, 84)), 0) << "lists 0 to 63";
  // The block was cleared, so the count starts again at 0 and the single call below stops short of
  // the self-deletion at 2.
  const i32 global = NativeCall<i32>(Key(0x1beb), i32{3}, i32{0x55}, At(signal, 84));
  ASSERT_NE(global, 0);
  NativeCall(Key(0x1c04), i32{0x55}, stock);
  EXPECT_EQ(Member(s, 0), 1u);
  EXPECT_EQ(Member(s, 4), 0x55u);
  NativeCall(Key(0x1bed), global);
  // Were the callback still linked, this call would raise member 0 to 2.
  NativeCall(Key(0x1c04), i32{0x55}, stock);
  EXPECT_EQ(Member(s, 0), 1u);
}

// ---- Rules.

TEST_F(ScriptLib, RulesArePausedByNameIgnoringCaseAndPauseMeEndsThePiece) {
  SCR* s = Instance(Model());
  const char* names[] = {"Guard", "Patrol"};
  auto* rules = New<SCR_tt_Rule_>(2);
  s->mpt_RuleExecs = New<SCR_tt_RuleExec_>(2);
  s->mu32_RuleExecCount = 2;
  for (u32 i = 0; i < 2; ++i) {
    rules[i].pz_Name = Text(names[i]);
    s->mpt_RuleExecs[i].pt_Rule = &rules[i];
    s->mpt_RuleExecs[i].u32_Flags = SCR_kRuleExecRunning;
  }
  // The rule natives are called without naming an instance, so they act on the default receiver
  // set here.
  SCR_SetDefaultReceivers(nullptr, s);
  auto* rule = New<SCR_tt_TypeRule_>();
  std::strcpy(rule->az_Name, "PATROL");
  NativeCall(Key(0x1bdb), At(rule, 68));
  // The index is the position plus one: Patrol is at position 1 and gets 2. That leaves 0 for a
  // name that was not found, as "Sleep" shows below.
  EXPECT_EQ(rule->u32_Index, 2u) << "the descriptor keeps its index";
  // Equality with the paused flag alone also proves that the running flag was taken away.
  EXPECT_EQ(s->mpt_RuleExecs[1].u32_Flags, SCR_kRuleExecPaused);
  EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags, SCR_kRuleExecRunning);
  NativeCall(Key(0x1bda), At(rule, 68));
  // Resuming only lifts the pause; it does not set the running flag again.
  EXPECT_EQ(s->mpt_RuleExecs[1].u32_Flags, 0u);
  auto* unknown = New<SCR_tt_TypeRule_>();
  std::strcpy(unknown->az_Name, "Sleep");
  NativeCall(Key(0x1bdb), At(unknown, 68));
  EXPECT_EQ(unknown->u32_Index, 0u);
  EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags, SCR_kRuleExecRunning);

  // Pause-me from rule 0, paused or not before, ends the piece with code 4.
  SCR::ApplyInit(s);
  for (int pass = 0; pass < 2; ++pass) {
    // Pause-me takes no descriptor: it finds its rule through the index in the current frame,
    // where -1 means that no rule is running.
    SCR_gst_Context.ast_Frames[0].i32_Rule = 0;
    EXPECT_EQ(NativeRunKey(Key(0x1be1)).u32_Code, 4u) << "pass " << pass;
    EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags, SCR_kRuleExecPaused);
  }
  SCR_gst_Context.ast_Frames[0].i32_Rule = -1;
  EXPECT_EQ(NativeRunKey(Key(0x1be1)).u32_Code, 0xFFFFFFFFu) << "outside a rule the run goes on";
}

// ---- Globals, models, main actors.

TEST_F(ScriptLib, GlobalsAreClearedByReinitAndIndicesOutsideTheTableDoNothing) {
  SCR* s = Instance(Model(Model(nullptr, 0x10), 0x20));
  SCR_SetDefaultReceivers(nullptr, s);
  // Index 3 is the last slot of the integer table. The writes to 4 and -1 below are dropped, and
  // reading 4 gives 0 rather than the 9.
  NativeCall(Key(0x1bca), i32{3}, i32{42});
  NativeCall(Key(0x1bcb), i32{0}, 2.5f);
  NativeCall(Key(0x1bcc), i32{1}, MTH_tt_Vector3{1, 2, 3});
  NativeCall(Key(0x1bca), i32{4}, i32{9});
  NativeCall(Key(0x1bca), i32{-1}, i32{9});
  EXPECT_EQ(NativeCall<i32>(Key(0x1bcd), i32{3}), 42);
  EXPECT_EQ(NativeCall<f32>(Key(0x1bce), i32{0}), 2.5f);
  EXPECT_EQ(NativeCall<MTH_tt_Vector3>(Key(0x1bcf), i32{1}).z, 3.0f);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bcd), i32{4}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1bdc), u32{0x10}), 1) << "a parent model counts";
  EXPECT_EQ(NativeCall<i32>(Key(0x1bdc), u32{0x30}), 0);
  // This gives the key of the instance's own model, not that of the parent 0x10.
  EXPECT_EQ(NativeCall<u32>(Key(0x1bea)), 0x20u);
  s->Reinit();
  EXPECT_EQ(SCR_GlobalIntGet_C(s, 3), 0);
  EXPECT_EQ(SCR_GlobalFloatGet_C(s, 0), 0.0f);
  // The vector starts with nines, so a getter that wrote nothing would give a sum of 27 instead of
  // 0.
  MTH_tt_Vector3 v{9, 9, 9};
  SCR_GlobalVectorGet_C(s, 1, &v);
  EXPECT_EQ(v.x + v.y + v.z, 0.0f);

  OBJ* fake = reinterpret_cast<OBJ*>(s->mpu8_CurBlock);  // only its address is kept
  NativeCall(Key(0x1bc5), i32{2}, sys::ToU32(fake));
  // Index 4 lies outside the table: the write is ignored and the read below gives 0.
  NativeCall(Key(0x1bc5), i32{4}, sys::ToU32(fake));
  EXPECT_EQ(NativeCall<u32>(Key(0x1bc7), i32{2}), sys::ToU32(fake));
  EXPECT_EQ(NativeCall<u32>(Key(0x1bc7), i32{4}), 0u);
  NativeCall(Key(0x1bc6), i32{2});
  EXPECT_EQ(SCR_MainActorGet_C(2), nullptr);
}

// ---- Text.

class ScriptText : public ScriptLib {
 protected:
  // An array of n elements filled with 0x7F bytes (so that a missing
  // terminator or a write past the text shows), with a guard element after.
  i32* Array(u32 n) {
    i32* a = New<i32>(n + 1);
    std::memset(a, 0x7F, 4 * (n + 1));
    return a;
  }
  // One element holds four narrow or two wide characters, so an array of 2 takes 7 narrow or 3
  // wide characters and a terminator.
  static const char* S(const i32* a) { return reinterpret_cast<const char*>(a); }
  static const char16_t* W(const i32* a) { return reinterpret_cast<const char16_t*>(a); }
  // The array is rounded up to hold the terminator too: 11 characters need 11 / 4 + 1 = 3
  // elements, or 12 bytes, and 8 characters also need 3.
  i32* Put(const std::string& text) {
    i32* a = Array(static_cast<u32>(text.size() / 4 + 1));
    std::memcpy(a, text.c_str(), text.size() + 1);
    return a;
  }
  // With two characters to an element, 9 characters need 9 / 2 + 1 = 5 elements, room for 10 with
  // the terminator.
  i32* PutW(const std::u16string& text) {
    i32* a = Array(static_cast<u32>(text.size() / 2 + 1));
    std::memcpy(a, text.c_str(), 2 * (text.size() + 1));
    return a;
  }
  // Element n lies just past the size told to the native; changed fill bytes there reveal a write
  // beyond the array.
  static bool b_Guarded(const i32* a, u32 n) { return static_cast<u32>(a[n]) == 0x7F7F7F7Fu; }
};

TEST_F(ScriptText, CopiesAndConcatenationsStayInsideTheArray) {
  i32* a = Array(2);
  // Sizes are passed in elements, not characters: 2 elements are 8 bytes, so 7 of the 11
  // characters are kept.
  NativeCall(Key(0x2198), At(a, 4), At(Put("abcdefghijk"), 4), i32{2});
  EXPECT_STREQ(S(a), "abcdefg");
  NativeCall(Key(0x2199), At(a, 4), At(Put("xyz"), 4), i32{2});
  EXPECT_STREQ(S(a), "abcdefg") << "an array already full takes nothing";
  EXPECT_TRUE(b_Guarded(a, 2));
  NativeCall(Key(0x219b), At(a, 4), sys::ToU32("ab"), i32{2});
  // Two characters are already there, so only five of the nine fit before the terminator.
  NativeCall(Key(0x2199), At(a, 4), At(Put("123456789"), 4), i32{2});
  EXPECT_STREQ(S(a), "ab12345");
  EXPECT_EQ(NativeCall<i32>(Key(0x219a), At(a, 4)), 7);
  NativeCall(Key(0x219f), At(a, 4), i32{2}, i32{-5});
  EXPECT_STREQ(S(a), "ab12345");
  NativeCall(Key(0x2198), At(a, 4), At(Put("n="), 4), i32{2});
  // The number is cut like any text: "n=" leaves room for five of the seven digits.
  NativeCall(Key(0x219f), At(a, 4), i32{2}, i32{1234567});
  EXPECT_STREQ(S(a), "n=12345") << "appends are cut at the array's end";
  NativeCall(Key(0x21a1), At(a, 4), i32{0}, sys::ToU32("zz"));
  EXPECT_STREQ(S(a), "n=12345") << "a size of 0 writes nothing";
  std::memset(a, 'x', 8);  // no terminator: the last character becomes one
  NativeCall(Key(0x2199), At(a, 4), At(Put("y"), 4), i32{2});
  EXPECT_STREQ(S(a), "xxxxxxx");
  EXPECT_TRUE(b_Guarded(a, 2));

  i32* w = Array(2);
  NativeCall(Key(0x21ca), At(w, 4), At(PutW(u"wide text"), 4), i32{2});
  EXPECT_EQ(std::u16string(W(w)), u"wid");
  EXPECT_EQ(NativeCall<i32>(Key(0x21cc), At(w, 4)), 3);
  NativeCall(Key(0x21ca), At(w, 4), At(PutW(u"a"), 4), i32{2});
  // The "a" leaves room for two characters, so 98765 is cut to 98.
  NativeCall(Key(0x21d1), At(w, 4), i32{2}, i32{98765});
  EXPECT_EQ(std::u16string(W(w)), u"a98");
  EXPECT_EQ(W(w)[3], 0) << "character 2n - 1 is always 0";
  NativeCall(Key(0x21d3), At(w, 4), i32{2}, sys::ToU32(u"q"));
  EXPECT_EQ(std::u16string(W(w)), u"a98");
  EXPECT_TRUE(b_Guarded(w, 2));
}

TEST_F(ScriptText, FormatsFromScriptsAreCheckedBeforeUse) {
  struct Case {
    const char* format;
    bool floating;
    const char* expected;
  };
  // A format must hold exactly one conversion of the native's own kind, with width and precision
  // written as digits; "%%" does not count as one. Anything else gives an empty text, not a
  // partial one.
  const Case cases[] = {
      {"hp %05d!", false, "hp 00042!"},
      {"%x%%", false, "2a%"},
      {"%-4i|", false, "42  |"},
      {"%.2f m", true, "1.50 m"},
      {"%+e", true, "+1.500000e+00"},
      {"plain", false, ""},   // no conversion
      {"%d %d", false, ""},   // two
      {"%s", false, ""},      // reads memory
      {"%n", false, ""},      // writes memory
      {"%ld", false, ""},     // a length modifier
      {"%*d", false, ""},     // a width from the arguments
      {"%1000d", false, ""},  // width of four digits
      {"%f", false, ""},      // the other kind
      {"%d", true, ""},
      {"%", false, ""},
  };
  for (const Case& c : cases) {
    // The array is filled with 0x7F first, so an expected empty text proves that a refused format
    // still writes a terminator.
    i32* out = Array(8);
    if (c.floating)
      NativeCall(Key(0x219d), At(out, 4), At(Put(c.format), 4), i32{8}, 1.5f);
    else
      NativeCall(Key(0x219c), At(out, 4), At(Put(c.format), 4), i32{8}, i32{42});
    EXPECT_STREQ(S(out), c.expected) << c.format;
    EXPECT_TRUE(b_Guarded(out, 8)) << c.format;
  }
  // Long results are cut inside the array, narrow and wide.
  i32* out = Array(2);
  // The result has 200 digits, of which 7 fit into 8 bytes with the terminator.
  NativeCall(Key(0x219c), At(out, 4), At(Put("%0200d"), 4), i32{2}, i32{7});
  EXPECT_EQ(std::strlen(S(out)), 7u);
  EXPECT_TRUE(b_Guarded(out, 2));
  // The full text would have five characters; three fit, and the character outside ASCII counts as
  // one.
  NativeCall(Key(0x21cf), At(out, 4), At(PutW(u"\u00e9=%.1f"), 4), i32{2}, 2.25f);
  EXPECT_EQ(std::u16string(W(out)), u"\u00e9=2");
  NativeCall(Key(0x21ce), At(out, 4), At(PutW(u"%ls"), 4), i32{2}, i32{1});
  EXPECT_EQ(W(out)[0], 0);
  EXPECT_TRUE(b_Guarded(out, 2));
}

TEST_F(ScriptText, PackedLetterCodesAndStringIdentifiers) {
  // Letters are packed from the lowest byte up and turned to lower case, so "Door" gives the code
  // of "door".
  const u32 door = 'd' | 'o' << 8 | 'o' << 16 | static_cast<u32>('r') << 24;
  EXPECT_EQ(NativeCall<u32>(Key(0x21a3), sys::ToU32("Door"), i32{4}), door);
  // Packing stops at the first character that is not a letter: the c after the digit is not taken.
  EXPECT_EQ(NativeCall<u32>(Key(0x21a3), sys::ToU32("ab1c"), i32{4}), static_cast<u32>('a' | 'b' << 8));
  EXPECT_EQ(NativeCall<u32>(Key(0x21a3), sys::ToU32("Doors"), i32{2}), static_cast<u32>('d' | 'o' << 8));
  // Wide letters take 16 bits each, so two fill the code, however large the limit passed.
  EXPECT_EQ(NativeCall<u32>(Key(0x21d5), sys::ToU32(u"OK!"), i32{9}), static_cast<u32>('o' | 'k' << 16));

  auto* id = New<SCR_tt_StringID_>(2);
  const MTH_tt_Vector3 v{1.0f, -2.0f, 3.0f};
  NativeCall(Key(0x226a), v, At(&id[0], 8));
  EXPECT_EQ(id[0].au32_Words[1], 0xC0000000u) << "the bits of y";
  EXPECT_EQ(NativeCall<i32>(Key(0x226c), At(&id[0], 8)), 1);
  // The second identifier has not been written yet and counts as unset.
  EXPECT_EQ(NativeCall<i32>(Key(0x226c), At(&id[1], 8)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x226b), At(&id[0], 8), At(&id[1], 8)), 0);
  id[1] = id[0];
  EXPECT_EQ(NativeCall<i32>(Key(0x226b), At(&id[0], 8), At(&id[1], 8)), 1);
}

// ---- Data sets.

class ScriptDataSets : public ScriptLib {
 protected:
  struct Field {
    const char* name;
    u32 type;
    u32 size;
  };
  // A data set whose fields lie one after another in its values.
  void Set(SCR_tt_DataSet_* set, const char* name, const char* second, std::vector<Field> fields) {
    set->pz_Name = Text(name);
    set->pz_SecondName = second != nullptr ? Text(second) : nullptr;
    auto* vars = New<SCR_tt_Var_>();
    vars->u32_Count = static_cast<u32>(fields.size());
    vars->pt_Infos = New<SCR_tt_VarInfo_>(vars->u32_Count);
    // Offsets are the running sum of the sizes. For Base, speed lies at 0, dir at 4 and hp at 28,
    // 36 bytes in all.
    u32 offset = 0;
    for (u32 i = 0; i < fields.size(); ++i) {
      SCR_tt_VarInfo_& info = vars->pt_Infos[i];
      info.pz_Name = Text(fields[i].name);
      info.u32_Type = fields[i].type;
      info.u32_Offset = offset;
      info.u32_Size = fields[i].size;
      offset += fields[i].size;
    }
    vars->u32_BlockSize = offset;
    vars->pu8_Init = New<u8>(offset);
    for (u32 i = 0; i < offset / 4; ++i) {
      // Word i holds the float i + 1, so a value read tells where it came from: dir index 1 starts
      // at byte 4 + 12 = 16, which is word 4, and its x is 5.0.
      const f32 value = static_cast<f32>(i + 1);
      std::memcpy(vars->pu8_Init + 4 * i, &value, 4);
    }
    set->pt_Vars = vars;
  }
  void TearDown() override {
    // The runtime data is freed through SCR_Free, apart from the arena, and while the sets that
    // point to it still exist.
    for (SCR_tt_DataSet_* set : m_Sets) SCR_Free(set->p_Runtime);
    ScriptLib::TearDown();
  }
  std::vector<SCR_tt_DataSet_*> m_Sets;
};

TEST_F(ScriptDataSets, FieldsAreReadThroughTheSecondNameWithTheirTypeAndBoundsChecked) {
  // Base (in the parent model): speed f32, dir 2 vectors, hp 2 ints.
  // Child: armor int, then inherits from Base. Loop names itself.
  auto* parentList = New<SCR_tt_DataSetList_>();
  parentList->u32_Count = 1;
  parentList->pt_Sets = New<SCR_tt_DataSet_>();
  Set(&parentList->pt_Sets[0], "Base", nullptr,
      {{"speed", SCR_kTypeDataFloat, 4}, {"dir", SCR_kTypeDataVector, 24}, {"hp", SCR_kTypeDataInt, 8}});
  auto* childList = New<SCR_tt_DataSetList_>();
  childList->u32_Count = 2;
  childList->pt_Sets = New<SCR_tt_DataSet_>(2);
  Set(&childList->pt_Sets[0], "Child", "Base", {{"armor", SCR_kTypeDataInt, 4}});
  Set(&childList->pt_Sets[1], "Loop", "Loop", {});
  // The sets are noted before the first lookup, so TearDown frees their runtime data even if an
  // assertion ends the test early.
  m_Sets = {&parentList->pt_Sets[0], &childList->pt_Sets[0], &childList->pt_Sets[1]};
  SCR_tt_Model_* parent = Model();
  parent->ppt_DataSetLists = New<SCR_tt_DataSetList_*>();
  parent->ppt_DataSetLists[0] = parentList;
  parent->u32_DataSetListCount = 1;
  SCR_tt_Model_* child = Model(parent);
  child->ppt_DataSetLists = New<SCR_tt_DataSetList_*>();
  child->ppt_DataSetLists[0] = childList;
  child->u32_DataSetListCount = 1;
  SCR* s = Instance(child);
  SCR_SetDefaultReceivers(nullptr, s);

  // A data set's identifier is its address. The search starts in the instance's model and goes on
  // to the parent, where Base is found.
  const u32 childId = NativeCall<u32>(Key(0x21fc), sys::ToU32("Child"));
  ASSERT_EQ(childId, sys::ToU32(&childList->pt_Sets[0]));
  EXPECT_EQ(NativeCall<u32>(Key(0x21fc), sys::ToU32("Base")), sys::ToU32(&parentList->pt_Sets[0]));
  EXPECT_EQ(NativeCall<u32>(Key(0x21fc), sys::ToU32("base")), 0u) << "names match exactly";
  EXPECT_EQ(NativeCall<u32>(Key(0x21fc), u32{0}), 0u);

  i32* error = New<i32>();
  const u32 loopId = sys::ToU32(&childList->pt_Sets[1]);
  struct Case {
    const char* what;
    u32 id;
    u32 native;
    const char* field;
    i32 index;
    f32 expected;  // the value as the float the fixture stored (0 on error)
    i32 error;
  };
  // Index 0x40000000 times 4 bytes wraps to 0 in 32 bits, so a check of the multiplied offset
  // alone would accept it. Loop names itself as its second name, and the search must still end
  // with an error.
  const Case cases[] = {
      {"own field", childId, 0x21fd, "armor", 0, 0, 1},  // an int read as a float
      {"inherited float", childId, 0x21fd, "speed", 0, 1.0f, 0},
      {"vector index 1 (bytes 12-23)", childId, 0x21ff, "dir", 1, 5.0f, 0},
      {"vector index 2", childId, 0x21ff, "dir", 2, 0.0f, 1},
      {"int past the end", childId, 0x21fe, "hp", 2, 0.0f, 1},
      {"huge index", childId, 0x21fe, "hp", 0x40000000, 0.0f, 1},
      {"no such field", childId, 0x21fe, "mana", 0, 0.0f, 1},
      {"a cycle of second names", loopId, 0x21fe, "hp", 0, 0.0f, 1},
      {"no data set", 0, 0x21fe, "hp", 0, 0.0f, 1},
  };
  for (const Case& c : cases) {
    *error = 5;
    // The flag was set to 5, which is neither outcome, so the native has to write it on success as
    // well as on failure.
    f32 got = 0.0f;
    if (c.native == 0x21ff) {
      got = NativeCall<MTH_tt_Vector3>(Key(c.native), c.id, sys::ToU32(c.field), c.index, At(error, 4)).x;
    } else if (c.native == 0x21fd) {
      got = NativeCall<f32>(Key(c.native), c.id, sys::ToU32(c.field), c.index, At(error, 4));
    } else {
      // The integer's bits are copied, not converted, to compare with the stored float; the 0
      // given on error becomes 0.0.
      const i32 raw = NativeCall<i32>(Key(c.native), c.id, sys::ToU32(c.field), c.index, At(error, 4));
      std::memcpy(&got, &raw, 4);
    }
    EXPECT_EQ(*error, c.error) << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // An int field read as an int: element 1 of hp is the fixture's word 8.
  EXPECT_EQ(SCR_DataSetIntGet_C(s, &childList->pt_Sets[0], "hp", 1, error), static_cast<i32>(0x41100000));
  EXPECT_EQ(*error, 0);
  // The same address with other contents is looked up again.
  char* name = Text("speed");
  // This first read succeeds, so a result remembered by the name's address alone would wrongly
  // give 1.0 again after the text changes.
  EXPECT_EQ(SCR_DataSetFloatGet_C(s, &parentList->pt_Sets[0], name, 0, error), 1.0f);
  std::strcpy(name, "hp");
  EXPECT_EQ(SCR_DataSetFloatGet_C(s, &parentList->pt_Sets[0], name, 0, error), 0.0f);
  EXPECT_EQ(*error, 1) << "hp is an int field";

  auto* ref = New<SCR_tt_DataSetRef_>();
  EXPECT_EQ(NativeCall<i32>(Key(0x2202), At(ref, 64)), 0);
  std::strcpy(ref->az_Name, "Child");
  EXPECT_EQ(NativeCall<i32>(Key(0x2202), At(ref, 64)), 1);
  // The name is handed back as an address inside the reference itself, not as a copy, so it lasts
  // only as long as the reference.
  EXPECT_EQ(NativeCall<u32>(Key(0x2200), At(ref, 64)), sys::ToU32(ref->az_Name));
}

}  // namespace
