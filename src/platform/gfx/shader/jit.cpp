#include "platform/gfx/shader/jit.h"

#include <llvm/ExecutionEngine/JITEventListener.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/RTDyldObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/SROA.h>
#include <llvm/Transforms/Scalar/SimplifyCFG.h>
#include <llvm/Transforms/Utils/Mem2Reg.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gfx/shader/mathfn.h"

namespace gfx::shader {

namespace {

static_assert(kLanes == 8, "the compiled code works on 8 lanes");

constexpr f64 kNaturalLogOf2 = 0.69314718055994530942;
// What a program's point reads load their level's fields from when a
// sampler hands out no level.
const InlineLevel kNoLevel{};

// Texture reads from compiled code: the interpreter's request, made by the
// same rules ((0, 0, 0, 1) without a source).
void JitSample(TextureSource* source, u32 sampler, u32 textureType, u32 control, const LaneVector* coords,
               const LaneVector* ddx, const LaneVector* ddy, u32 laneCount, LaneVector* out) {
  if (source == nullptr) {
    for (u32 c = 0; c < 4; ++c)
      for (u32 l = 0; l < kLanes; ++l) (*out)[c][l] = c == 3 ? 1.0f : 0.0f;
    return;
  }
  TextureRequest request{};
  request.sampler = sampler;
  request.textureType = textureType;
  request.control = control;
  request.coords = coords;
  request.ddx = ddx;
  request.ddy = ddy;
  request.laneCount = laneCount;
  source->Sample(request, out);
}

// The level (sources[0]) or the chain of levels (sources[1]) plain reads of
// all lanes of `sampler` may filter in compiled code, each null when none.
void JitInlineSources(TextureSource* source, u32 sampler, const void** sources) {
  if (source == nullptr) {
    sources[0] = sources[1] = nullptr;
    return;
  }
  source->InlineSources(sampler, sources);
}

void DefaultLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool HasSse41() { return __builtin_cpu_supports("sse4.1") != 0; }

// The code runs with flush-to-zero and denormals-are-zero: the optimiser
// must not fold anything as if denormals were kept.
void SetShaderAttributes(llvm::Function* function) {
  function->addFnAttr("denormal-fp-math", "preserve-sign,preserve-sign");
  function->addFnAttr("denormal-fp-math-f32", "preserve-sign,preserve-sign");
  function->addFnAttr(llvm::Attribute::NoUnwind);
}

// Lowers one program to an LLVM function of CompiledProgram's shape.
class Lowering {
 public:
  // `sharedRead` is the read all programs share (BuildSharedRead), null to
  // call the sampler for what a program does not read in place.
  Lowering(const Program& program, llvm::LLVMContext& context, llvm::Module& module, const void* sharedRead)
      : m_Program(program), m_Context(context), m_Module(module), m_B(context), mp_SharedRead(sharedRead) {
    m_F32 = llvm::Type::getFloatTy(context);
    m_F64 = llvm::Type::getDoubleTy(context);
    m_I32 = llvm::Type::getInt32Ty(context);
    m_I8 = llvm::Type::getInt8Ty(context);
    m_I64 = llvm::Type::getInt64Ty(context);
    m_V = llvm::FixedVectorType::get(m_F32, kLanes);
    m_VI = llvm::FixedVectorType::get(m_I32, kLanes);
    m_VB = llvm::FixedVectorType::get(llvm::Type::getInt1Ty(context), kLanes);
    m_VD = llvm::FixedVectorType::get(m_F64, kLanes);
    m_V4 = llvm::FixedVectorType::get(m_F32, 4);
    m_VL = llvm::FixedVectorType::get(m_I64, kLanes);
    m_Ptr = llvm::PointerType::getUnqual(m_I8);
  }

  // Builds the function; false with `why` on anything it cannot lower.
  bool b_Build(const std::string& name, std::string* why) {
    llvm::FunctionType* type =
        llvm::FunctionType::get(llvm::Type::getVoidTy(m_Context), {m_Ptr, m_Ptr, m_Ptr, m_Ptr}, false);
    m_Function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, m_Module);
    SetShaderAttributes(m_Function);
    auto arg = m_Function->arg_begin();
    m_Regs = &*arg++;
    m_Textures = &*arg++;
    m_Floats = &*arg++;
    m_Bools = &*arg++;
    m_Entry = llvm::BasicBlock::Create(m_Context, "entry", m_Function);
    m_B.SetInsertPoint(m_Entry);
    for (u32 r = 0; r < kTempRegisters; ++r)
      for (u32 c = 0; c < 4; ++c) {
        m_Temps[r][c] = m_B.CreateAlloca(m_V);
        m_B.CreateStore(llvm::Constant::getNullValue(m_V), m_Temps[r][c]);
      }
    for (u32 c = 0; c < 4; ++c) {
      m_A0[c] = m_B.CreateAlloca(m_VI);
      m_B.CreateStore(llvm::Constant::getNullValue(m_VI), m_A0[c]);
    }
    m_Killed = m_B.CreateAlloca(m_VB);
    m_B.CreateStore(llvm::Constant::getNullValue(m_VB), m_Killed);
    for (u32 o = 0; o < kOutputs; ++o)
      for (u32 c = 0; c < 4; ++c) {
        m_Outputs[o][c] = m_B.CreateAlloca(m_V);
        m_Original[o][c] =
            m_B.CreateAlignedLoad(m_V, RegsPointer(offsetof(LaneRegisters, outputs), o, c), llvm::Align(4));
        m_B.CreateStore(m_Original[o][c], m_Outputs[o][c]);
      }
    llvm::Value* laneCount = m_B.CreateLoad(m_I32, Byte(m_Regs, offsetof(LaneRegisters, laneCount)));
    m_LaneCount = m_B.CreateSelect(m_B.CreateICmpUGT(laneCount, m_B.getInt32(kLanes)), m_B.getInt32(kLanes), laneCount);
    m_LaneMask = m_B.CreateICmpULT(LaneIndices(), m_B.CreateVectorSplat(kLanes, m_LaneCount));
    m_CoordsSlot = ArraySlot();
    m_DdxSlot = ArraySlot();
    m_DdySlot = ArraySlot();
    m_ResultSlot = ArraySlot();
    LoadInlineSources();

    for (const Instruction& ins : m_Program.code) {
      if (!b_Instruction(ins, why)) return false;
    }
    if (!m_Ifs.empty()) return Refuse(why, "if without endif");
    // Outputs: lanes from laneCount on keep what they held.
    for (u32 o = 0; o < kOutputs; ++o)
      for (u32 c = 0; c < 4; ++c) {
        if (((m_WrittenOutputs[o] >> c) & 1u) == 0) continue;
        llvm::Value* value = m_B.CreateLoad(m_V, m_Outputs[o][c]);
        m_B.CreateAlignedStore(m_B.CreateSelect(m_LaneMask, value, m_Original[o][c]),
                               RegsPointer(offsetof(LaneRegisters, outputs), o, c), llvm::Align(4));
      }
    llvm::Value* killed = m_B.CreateAnd(m_B.CreateLoad(m_VB, m_Killed), m_LaneMask);
    m_B.CreateAlignedStore(m_B.CreateZExt(killed, llvm::FixedVectorType::get(m_I8, kLanes)),
                           Byte(m_Regs, offsetof(LaneRegisters, killed)), llvm::Align(1));
    m_B.CreateRetVoid();
    std::string problems;
    llvm::raw_string_ostream stream(problems);
    if (llvm::verifyFunction(*m_Function, &stream)) return Refuse(why, "IR does not verify: " + stream.str());
    return true;
  }

 private:
  static constexpr u32 kOutputs = 12;
  using Vec4 = std::array<llvm::Value*, 4>;

  static bool Refuse(std::string* why, const std::string& text) {
    *why = text;
    return false;
  }

  llvm::Value* Byte(llvm::Value* base, u64 offset) { return m_B.CreateConstGEP1_64(m_I8, base, offset); }

  // The lanes of component c of register n of an array in LaneRegisters.
  llvm::Value* RegsPointer(u64 arrayOffset, u32 n, u32 c) {
    return Byte(m_Regs, arrayOffset + (u64{n} * 4 + c) * kLanes * sizeof(f32));
  }

  // The lanes of an input register component. A pixel program's inputs are
  // written by the pixel loop just before the call, one quad (four lanes,
  // 16 bytes) at a time: read in one 32-byte load, the two halves could not
  // be taken from the stores in flight and the load waited for them to
  // reach the cache (at eight workers 7% of W1's processor time sat on that
  // load, at one worker almost none). Read as the same two halves, each is
  // forwarded from its store; volatile keeps the code generator from
  // joining them.
  llvm::Value* LoadInput(llvm::Value* pointer) {
    if (m_Program.vertex || kLanes != 8) return m_B.CreateAlignedLoad(m_V, pointer, llvm::Align(4));
    llvm::Value* low = m_B.CreateAlignedLoad(m_V4, pointer, llvm::Align(4), true);
    llvm::Value* high = m_B.CreateAlignedLoad(m_V4, Byte(pointer, 16), llvm::Align(4), true);
    return m_B.CreateShuffleVector(low, high, llvm::ArrayRef<int>{0, 1, 2, 3, 4, 5, 6, 7});
  }

  llvm::Value* LaneIndices() {
    std::vector<llvm::Constant*> lanes;
    for (u32 l = 0; l < kLanes; ++l) lanes.push_back(m_B.getInt32(l));
    return llvm::ConstantVector::get(lanes);
  }

  // Four vectors in memory, laid out as a LaneVector.
  llvm::Value* ArraySlot() {
    llvm::AllocaInst* slot = m_B.CreateAlloca(llvm::ArrayType::get(m_V, 4));
    slot->setAlignment(llvm::Align(32));
    return slot;
  }

  llvm::Value* Splat(f32 v) { return llvm::ConstantFP::get(m_V, static_cast<double>(v)); }

  llvm::Value* Intrinsic(llvm::Intrinsic::ID id, llvm::Value* v) {
    llvm::Function* fn = llvm::Intrinsic::getDeclaration(&m_Module, id, {v->getType()});
    return m_B.CreateCall(fn, {v});
  }

  // a < b ? a : b and a >= b ? a : b (NaN and signed-zero rules of the
  // interpreter); saturate is min(max(x, 0), 1).
  llvm::Value* Min(llvm::Value* a, llvm::Value* b) { return m_B.CreateSelect(m_B.CreateFCmpOLT(a, b), a, b); }
  llvm::Value* Max(llvm::Value* a, llvm::Value* b) { return m_B.CreateSelect(m_B.CreateFCmpOGE(a, b), a, b); }
  llvm::Value* Saturate(llvm::Value* a) { return Min(Max(a, Splat(0.0f)), Splat(1.0f)); }
  llvm::Value* Rsq(llvm::Value* a) {
    return m_B.CreateFDiv(Splat(1.0f), Intrinsic(llvm::Intrinsic::sqrt, Intrinsic(llvm::Intrinsic::fabs, a)));
  }

  // A scalar function of the interpreter applied to each lane.
  llvm::Value* PerLane(f32 (*fn)(f32), llvm::Value* a) {
    llvm::FunctionType* type = llvm::FunctionType::get(m_F32, {m_F32}, false);
    llvm::Value* callee = Address(reinterpret_cast<const void*>(fn), type);
    llvm::Value* out = llvm::UndefValue::get(m_V);
    for (u32 l = 0; l < kLanes; ++l) {
      llvm::Value* r = m_B.CreateCall(type, callee, {m_B.CreateExtractElement(a, l)});
      out = m_B.CreateInsertElement(out, r, l);
    }
    return out;
  }

  // The transcendentals of mathfn.cpp on all lanes at once: the same double
  // operations in the same order (range reduction, Horner polynomials, the
  // two-step scaling), so each lane gives the bits of the one-lane function;
  // the special cases become selects. Lanes outside a function's range are
  // computed on a harmless stand-in value and replaced.
  llvm::Value* SplatD(f64 v) { return llvm::ConstantFP::get(m_VD, v); }
  llvm::Value* SplatI(i32 v) { return m_B.CreateVectorSplat(kLanes, m_B.getInt32(static_cast<u32>(v))); }

  llvm::Value* Horner(llvm::Value* x, std::initializer_list<f64> coefficients) {
    auto it = coefficients.begin();
    llvm::Value* p = SplatD(*it++);
    for (; it != coefficients.end(); ++it) p = m_B.CreateFAdd(m_B.CreateFMul(p, x), SplatD(*it));
    return p;
  }

  // 2^n for integer lanes n (the exponent field of a double).
  llvm::Value* Pow2Int(llvm::Value* n) {
    llvm::Value* bits = m_B.CreateShl(m_B.CreateSExt(m_B.CreateAdd(n, SplatI(1023)), m_VL), 52);
    return m_B.CreateBitCast(bits, m_VD);
  }

  // 2^x for doubles with |x| below 1100.
  llvm::Value* Exp2Double(llvm::Value* x) {
    constexpr f64 kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    llvm::Value* n = m_B.CreateFSub(m_B.CreateFAdd(x, SplatD(kShift)), SplatD(kShift));
    llvm::Value* f = m_B.CreateFMul(m_B.CreateFSub(x, n), SplatD(kNaturalLogOf2));
    llvm::Value* p =
        Horner(f, {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                   1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0});
    llvm::Value* e = m_B.CreateFPToSI(n, m_VI);
    llvm::Value* half = m_B.CreateSDiv(e, SplatI(2));
    return m_B.CreateFMul(m_B.CreateFMul(p, Pow2Int(half)), Pow2Int(m_B.CreateSub(e, half)));
  }

  // log2(x) for positive, finite, normal doubles.
  llvm::Value* Log2Double(llvm::Value* x) {
    llvm::Value* bits = m_B.CreateBitCast(x, m_VL);
    llvm::Value* exponent = m_B.CreateTrunc(
        m_B.CreateAnd(m_B.CreateLShr(bits, 52), m_B.CreateVectorSplat(kLanes, m_B.getInt64(0x7FF))), m_VI);
    exponent = m_B.CreateSub(exponent, SplatI(1023));
    llvm::Value* mantissa =
        m_B.CreateOr(m_B.CreateAnd(bits, m_B.CreateVectorSplat(kLanes, m_B.getInt64(0x000FFFFFFFFFFFFFull))),
                     m_B.CreateVectorSplat(kLanes, m_B.getInt64(u64{1023} << 52)));
    llvm::Value* m = m_B.CreateBitCast(mantissa, m_VD);  // [1, 2)
    llvm::Value* high = m_B.CreateFCmpOGT(m, SplatD(1.41421356237309504880));
    m = m_B.CreateSelect(high, m_B.CreateFMul(m, SplatD(0.5)), m);
    exponent = m_B.CreateSelect(high, m_B.CreateAdd(exponent, SplatI(1)), exponent);
    llvm::Value* s = m_B.CreateFDiv(m_B.CreateFSub(m, SplatD(1.0)), m_B.CreateFAdd(m, SplatD(1.0)));
    llvm::Value* p = Horner(m_B.CreateFMul(s, s), {1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0,
                                                   1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0});
    llvm::Value* ln = m_B.CreateFMul(m_B.CreateFMul(SplatD(2.0), s), p);
    return m_B.CreateFAdd(m_B.CreateSIToFP(exponent, m_VD), m_B.CreateFDiv(ln, SplatD(kNaturalLogOf2)));
  }

  llvm::Value* IsNan(llvm::Value* v) { return m_B.CreateFCmpUNO(v, v); }
  llvm::Value* Infinity() { return llvm::ConstantFP::getInfinity(m_V); }

  // f32_Exp2.
  llvm::Value* Exp2(llvm::Value* x) {
    llvm::Value* over = m_B.CreateFCmpOGE(x, Splat(129.0f));
    llvm::Value* under = m_B.CreateFCmpOLE(x, Splat(-151.0f));
    llvm::Value* inside = m_B.CreateAnd(m_B.CreateFCmpOGT(x, Splat(-151.0f)), m_B.CreateFCmpOLT(x, Splat(129.0f)));
    llvm::Value* safe = m_B.CreateSelect(inside, x, Splat(0.0f));
    llvm::Value* r = m_B.CreateFPTrunc(Exp2Double(m_B.CreateFPExt(safe, m_VD)), m_V);
    r = m_B.CreateSelect(under, Splat(0.0f), r);
    r = m_B.CreateSelect(over, Infinity(), r);
    return m_B.CreateSelect(IsNan(x), x, r);
  }

  // f32_Log2Abs.
  llvm::Value* Log2Abs(llvm::Value* x) {
    llvm::Value* a = Intrinsic(llvm::Intrinsic::fabs, x);
    llvm::Value* zero = m_B.CreateFCmpOEQ(a, Splat(0.0f));
    llvm::Value* infinite = m_B.CreateFCmpOEQ(a, Infinity());
    llvm::Value* normal = m_B.CreateNot(m_B.CreateOr(m_B.CreateOr(zero, infinite), IsNan(x)));
    llvm::Value* safe = m_B.CreateSelect(normal, a, Splat(1.0f));
    llvm::Value* r = m_B.CreateFPTrunc(Log2Double(m_B.CreateFPExt(safe, m_VD)), m_V);
    r = m_B.CreateSelect(infinite, a, r);
    r = m_B.CreateSelect(zero, m_B.CreateFNeg(Infinity()), r);
    return m_B.CreateSelect(IsNan(x), x, r);
  }

  // f32_Pow.
  llvm::Value* Pow(llvm::Value* x, llvm::Value* y) {
    llvm::Value* a = Intrinsic(llvm::Intrinsic::fabs, x);
    llvm::Value* nan = m_B.CreateOr(IsNan(x), IsNan(y));
    llvm::Value* yZero = m_B.CreateFCmpOEQ(y, Splat(0.0f));
    llvm::Value* yPositive = m_B.CreateFCmpOGT(y, Splat(0.0f));
    llvm::Value* aZero = m_B.CreateFCmpOEQ(a, Splat(0.0f));
    llvm::Value* aInfinite = m_B.CreateFCmpOEQ(a, Infinity());
    llvm::Value* normal = m_B.CreateNot(m_B.CreateOr(m_B.CreateOr(aZero, aInfinite), IsNan(x)));
    llvm::Value* safeA = m_B.CreateSelect(normal, a, Splat(1.0f));
    llvm::Value* e = m_B.CreateFMul(m_B.CreateFPExt(y, m_VD), Log2Double(m_B.CreateFPExt(safeA, m_VD)));
    llvm::Value* over = m_B.CreateFCmpOGE(e, SplatD(129.0));
    llvm::Value* under = m_B.CreateFCmpOLE(e, SplatD(-151.0));
    llvm::Value* inside = m_B.CreateAnd(m_B.CreateFCmpOGT(e, SplatD(-151.0)), m_B.CreateFCmpOLT(e, SplatD(129.0)));
    llvm::Value* r = m_B.CreateFPTrunc(Exp2Double(m_B.CreateSelect(inside, e, SplatD(0.0))), m_V);
    // A NaN product (an infinite y times log2(1) = 0) gives NaN, as the one-lane code does.
    r = m_B.CreateSelect(m_B.CreateFCmpUNO(e, e), m_B.CreateFPTrunc(e, m_V), r);
    r = m_B.CreateSelect(under, Splat(0.0f), r);
    r = m_B.CreateSelect(over, Infinity(), r);
    r = m_B.CreateSelect(aInfinite, m_B.CreateSelect(yPositive, a, Splat(0.0f)), r);
    r = m_B.CreateSelect(aZero, m_B.CreateSelect(yPositive, Splat(0.0f), Infinity()), r);
    r = m_B.CreateSelect(yZero, Splat(1.0f), r);
    return m_B.CreateSelect(nan, llvm::ConstantFP::getNaN(m_V), r);
  }

  // Filters an InlineLevel for 8 lanes of (u, v) in the code being built,
  // from the current block: `ok` is false (and the values undefined) when a
  // coordinate lies 2^22 texels or more from the origin (or is NaN). The
  // operations are those of the sampler's four-lane read (b_FilterLanes), so
  // each lane gets the sampler's bits: t = u * width (less 0.5 when
  // bilinear), the floor by truncation and correction, clamp or wrap on the
  // indices, the border colour for a tap outside the level under the border
  // mode (before any blend), lerps a + f * (b - a) along x, then y. Ends in
  // a block of its own, which the caller continues from.
  struct Filtered {
    llvm::Value* ok;
    Vec4 values;
  };
  // An InlineLevel's fields as the filter uses them, loaded at the current
  // point (a program loads those of its point reads once a run).
  struct LevelFields {
    llvm::Value *level, *texels, *width, *height, *clampU, *clampV, *isLinear;
    // Under the border mode (borderU, borderV, either: `bordered`), the
    // reads test their indices against the level; the others pass by (a
    // test at every read cost W3 of the fill bench 5%).
    llvm::Value *borderU, *borderV, *bordered;
    llvm::Value *widthLanes, *heightLanes, *rowLength;
    // A level of one byte a texel (L8 or A8: `alpha`), read at `bytes`.
    llvm::Value *isBytes, *alpha, *bytes;
  };
  LevelFields LoadLevel(llvm::Value* level, bool withLinear) {
    auto& B = m_B;
    const auto field = [&](u64 offset) { return B.CreateAlignedLoad(m_I32, Byte(level, offset), llvm::Align(4)); };
    LevelFields f{};
    f.texels = B.CreateAlignedLoad(m_Ptr, Byte(level, offsetof(InlineLevel, texels)), llvm::Align(8));
    f.width = field(offsetof(InlineLevel, width));
    f.height = field(offsetof(InlineLevel, height));
    f.clampU = B.CreateICmpNE(field(offsetof(InlineLevel, clampU)), B.getInt32(0));
    f.clampV = B.CreateICmpNE(field(offsetof(InlineLevel, clampV)), B.getInt32(0));
    f.level = level;
    f.borderU = B.CreateICmpNE(field(offsetof(InlineLevel, borderU)), B.getInt32(0));
    f.borderV = B.CreateICmpNE(field(offsetof(InlineLevel, borderV)), B.getInt32(0));
    f.bordered = B.CreateOr(f.borderU, f.borderV);
    f.isLinear = withLinear ? B.CreateICmpNE(field(offsetof(InlineLevel, linear)), B.getInt32(0)) : B.getFalse();
    llvm::Value* store = field(offsetof(InlineLevel, store));
    f.isBytes = B.CreateICmpNE(store, B.getInt32(kInlineFloats));
    f.alpha = B.CreateICmpEQ(store, B.getInt32(kInlineA8));
    f.bytes = B.CreateAlignedLoad(m_Ptr, Byte(level, offsetof(InlineLevel, bytes)), llvm::Align(8));
    f.widthLanes = B.CreateVectorSplat(kLanes, B.CreateSIToFP(f.width, m_F32));
    f.heightLanes = B.CreateVectorSplat(kLanes, B.CreateSIToFP(f.height, m_F32));
    f.rowLength = B.CreateVectorSplat(kLanes, f.width);
    return f;
  }
  Filtered EmitFilter(llvm::Value* level, llvm::Value* u, llvm::Value* v, bool withLinear) {
    return EmitFilter(LoadLevel(level, withLinear), u, v, withLinear);
  }
  Filtered EmitFilter(const LevelFields& fields, llvm::Value* u, llvm::Value* v, bool withLinear) {
    auto& B = m_B;
    llvm::Function* function = B.GetInsertBlock()->getParent();
    llvm::BasicBlock* work = llvm::BasicBlock::Create(m_Context, "filter", function);
    llvm::BasicBlock* point = llvm::BasicBlock::Create(m_Context, "point", function);
    llvm::BasicBlock* linear = withLinear ? llvm::BasicBlock::Create(m_Context, "linear", function) : nullptr;
    llvm::BasicBlock* done = llvm::BasicBlock::Create(m_Context, "filtered", function);
    llvm::Value* texels = fields.texels;
    llvm::Value* width = fields.width;
    llvm::Value* height = fields.height;
    llvm::Value* clampU = fields.clampU;
    llvm::Value* clampV = fields.clampV;
    llvm::Value* isLinear = fields.isLinear;
    llvm::Value* tx = B.CreateFMul(u, fields.widthLanes);
    llvm::Value* ty = B.CreateFMul(v, fields.heightLanes);
    tx = B.CreateSelect(isLinear, B.CreateFSub(tx, Splat(0.5f)), tx);
    ty = B.CreateSelect(isLinear, B.CreateFSub(ty, Splat(0.5f)), ty);
    llvm::Value* inside = B.CreateAnd(B.CreateFCmpOLT(Intrinsic(llvm::Intrinsic::fabs, tx), Splat(4194304.0f)),
                                      B.CreateFCmpOLT(Intrinsic(llvm::Intrinsic::fabs, ty), Splat(4194304.0f)));
    llvm::Value* all = B.CreateICmpEQ(B.CreateBitCast(inside, m_I8), B.getInt8(0xFF));
    llvm::BasicBlock* entry = B.GetInsertBlock();
    B.CreateCondBr(all, work, done);

    B.SetInsertPoint(work);
    const auto floorLanes = [&](llvm::Value* t) {
      llvm::Value* i = B.CreateFPToSI(t, m_VI);
      return B.CreateAdd(i, B.CreateSExt(B.CreateFCmpOGT(B.CreateSIToFP(i, m_V), t), m_VI));
    };
    const auto address = [&](llvm::Value* i, llvm::Value* n, llvm::Value* clamp) {
      llvm::Value* last = B.CreateVectorSplat(kLanes, B.CreateSub(n, B.getInt32(1)));
      llvm::Value* low =
          B.CreateSelect(B.CreateICmpSLT(i, llvm::Constant::getNullValue(m_VI)), llvm::Constant::getNullValue(m_VI), i);
      llvm::Value* clamped = B.CreateSelect(B.CreateICmpSGT(low, last), last, low);
      return B.CreateSelect(clamp, clamped, B.CreateAnd(i, last));
    };
    // The lanes whose index i, addressed as `at`, lies outside the level
    // under the border mode (clamp moved it).
    const auto outside = [&](llvm::Value* i, llvm::Value* at, llvm::Value* border) {
      return B.CreateAnd(B.CreateVectorSplat(kLanes, border), B.CreateICmpNE(i, at));
    };
    // The border colour in the lanes of `out`.
    const auto bordered = [&](llvm::Value* out, const Vec4& values) {
      Vec4 r{};
      for (u32 c = 0; c < 4; ++c) {
        llvm::Value* channel = B.CreateAlignedLoad(
            m_F32, Byte(fields.level, offsetof(InlineLevel, border) + c * sizeof(f32)), llvm::Align(4));
        r[c] = B.CreateSelect(out, B.CreateVectorSplat(kLanes, channel), values[c]);
      }
      return r;
    };
    llvm::Value* ix = floorLanes(tx);
    llvm::Value* iy = floorLanes(ty);
    llvm::Value* x0 = address(ix, width, clampU);
    llvm::Value* y0 = address(iy, height, clampV);
    llvm::Value* rowLength = fields.rowLength;
    // The texel (r, g, b, a) of lane l at columns xs and rows ys (float
    // offsets (y * width + x) * 4 of the 8 lanes computed together).
    const auto offsets = [&](llvm::Value* xs, llvm::Value* ys) {
      return B.CreateShl(B.CreateAdd(B.CreateMul(ys, rowLength), xs), 2);
    };
    const auto texel = [&](llvm::Value* at, u32 l) {
      llvm::Value* pointer = B.CreateGEP(m_F32, texels, B.CreateZExt(B.CreateExtractElement(at, l), m_I64));
      return B.CreateAlignedLoad(m_V4, pointer, llvm::Align(4));
    };
    // Lane l's (r, g, b, a) vectors as the four channel vectors of 8 lanes:
    // lanes l and l + 4 share a 256-bit vector, and one 4 x 4 transpose
    // within the 128-bit halves gives each channel's 8 lanes.
    const auto channels = [&](const std::array<llvm::Value*, kLanes>& colours) {
      const auto shuffle = [&](llvm::Value* x, llvm::Value* y, std::initializer_list<int> mask) {
        return B.CreateShuffleVector(x, y, llvm::ArrayRef<int>(mask.begin(), mask.size()));
      };
      llvm::Value* pairs[4];
      for (u32 l = 0; l < 4; ++l) pairs[l] = shuffle(colours[l], colours[l + 4], {0, 1, 2, 3, 4, 5, 6, 7});
      llvm::Value* low01 = shuffle(pairs[0], pairs[1], {0, 8, 1, 9, 4, 12, 5, 13});
      llvm::Value* high01 = shuffle(pairs[0], pairs[1], {2, 10, 3, 11, 6, 14, 7, 15});
      llvm::Value* low23 = shuffle(pairs[2], pairs[3], {0, 8, 1, 9, 4, 12, 5, 13});
      llvm::Value* high23 = shuffle(pairs[2], pairs[3], {2, 10, 3, 11, 6, 14, 7, 15});
      return Vec4{
          shuffle(low01, low23, {0, 1, 8, 9, 4, 5, 12, 13}), shuffle(low01, low23, {2, 3, 10, 11, 6, 7, 14, 15}),
          shuffle(high01, high23, {0, 1, 8, 9, 4, 5, 12, 13}), shuffle(high01, high23, {2, 3, 10, 11, 6, 7, 14, 15})};
    };
    llvm::Value* at00 = offsets(x0, y0);
    if (withLinear) {
      B.CreateCondBr(isLinear, linear, point);
    } else {
      B.CreateBr(point);
    }

    // A point read of floats, or of one byte a texel: the eight lanes'
    // bytes as integers, divided by 255 (each quotient correctly rounded:
    // the sampler's kUnorm8), put in the channels the store names.
    B.SetInsertPoint(point);
    llvm::BasicBlock* pointFloats = llvm::BasicBlock::Create(m_Context, "point_floats", function);
    llvm::BasicBlock* pointBytes = llvm::BasicBlock::Create(m_Context, "point_bytes", function);
    llvm::BasicBlock* pointRead = llvm::BasicBlock::Create(m_Context, "point_read", function);
    B.CreateCondBr(fields.isBytes, pointBytes, pointFloats);
    B.SetInsertPoint(pointFloats);
    std::array<llvm::Value*, kLanes> colours{};
    for (u32 l = 0; l < kLanes; ++l) colours[l] = texel(at00, l);
    const Vec4 floatValues = channels(colours);
    B.CreateBr(pointRead);
    B.SetInsertPoint(pointBytes);
    llvm::Value* byteAt = B.CreateAdd(B.CreateMul(y0, rowLength), x0);
    llvm::Value* byteLanes = llvm::Constant::getNullValue(m_VI);
    for (u32 l = 0; l < kLanes; ++l) {
      llvm::Value* pointer =
          B.CreateGEP(B.getInt8Ty(), fields.bytes, B.CreateZExt(B.CreateExtractElement(byteAt, l), m_I64));
      llvm::Value* byte = B.CreateZExt(B.CreateAlignedLoad(B.getInt8Ty(), pointer, llvm::Align(1)), m_I32);
      byteLanes = B.CreateInsertElement(byteLanes, byte, l);
    }
    llvm::Value* unorm = B.CreateFDiv(B.CreateUIToFP(byteLanes, m_V), Splat(255.0f));
    llvm::Value* colour = B.CreateSelect(fields.alpha, Splat(0.0f), unorm);
    const Vec4 byteValues{colour, colour, colour, B.CreateSelect(fields.alpha, unorm, Splat(1.0f))};
    B.CreateBr(pointRead);
    B.SetInsertPoint(pointRead);
    const Vec4 pointValues = Join(floatValues, pointFloats, byteValues, pointBytes);
    point = pointRead;
    llvm::BasicBlock* pointBorder = llvm::BasicBlock::Create(m_Context, "point_border", function);
    B.CreateCondBr(fields.bordered, pointBorder, done);
    B.SetInsertPoint(pointBorder);
    const Vec4 pointBorderValues =
        bordered(B.CreateOr(outside(ix, x0, fields.borderU), outside(iy, y0, fields.borderV)), pointValues);
    B.CreateBr(done);

    Vec4 linearValues{};
    Vec4 borderValues{};
    llvm::BasicBlock* linearBorder = nullptr;
    if (withLinear) {
      B.SetInsertPoint(linear);
      llvm::Value* ix1 = B.CreateAdd(ix, SplatI(1));
      llvm::Value* iy1 = B.CreateAdd(iy, SplatI(1));
      llvm::Value* x1 = address(ix1, width, clampU);
      llvm::Value* y1 = address(iy1, height, clampV);
      llvm::Value* fx = B.CreateFSub(tx, B.CreateSIToFP(ix, m_V));
      llvm::Value* fy = B.CreateFSub(ty, B.CreateSIToFP(iy, m_V));
      llvm::Value* at10 = offsets(x1, y0);
      llvm::Value* at01 = offsets(x0, y1);
      llvm::Value* at11 = offsets(x1, y1);
      // Reads with a tap outside a bordered level blend channel vectors, the
      // border put in each tap first; the others blend texels as they are.
      llvm::BasicBlock* check = llvm::BasicBlock::Create(m_Context, "linear_check", function);
      linearBorder = llvm::BasicBlock::Create(m_Context, "linear_border", function);
      llvm::BasicBlock* inner = llvm::BasicBlock::Create(m_Context, "linear_inside", function);
      B.CreateCondBr(fields.bordered, check, inner);
      B.SetInsertPoint(check);
      llvm::Value* outX0 = outside(ix, x0, fields.borderU);
      llvm::Value* outY0 = outside(iy, y0, fields.borderV);
      llvm::Value* outX1 = outside(ix1, x1, fields.borderU);
      llvm::Value* outY1 = outside(iy1, y1, fields.borderV);
      llvm::Value* anyOutside = B.CreateOr(B.CreateOr(outX0, outX1), B.CreateOr(outY0, outY1));
      B.CreateCondBr(B.CreateICmpNE(B.CreateBitCast(anyOutside, m_I8), B.getInt8(0)), linearBorder, inner);

      B.SetInsertPoint(inner);
      const auto lerp = [&](llvm::Value* a, llvm::Value* b, llvm::Value* f) {
        return B.CreateFAdd(a, B.CreateFMul(B.CreateVectorSplat(4, f), B.CreateFSub(b, a)));
      };
      for (u32 l = 0; l < kLanes; ++l) {
        llvm::Value* fxl = B.CreateExtractElement(fx, l);
        llvm::Value* top = lerp(texel(at00, l), texel(at10, l), fxl);
        llvm::Value* bottom = lerp(texel(at01, l), texel(at11, l), fxl);
        colours[l] = lerp(top, bottom, B.CreateExtractElement(fy, l));
      }
      linearValues = channels(colours);
      linear = inner;
      B.CreateBr(done);

      B.SetInsertPoint(linearBorder);
      const auto tap = [&](llvm::Value* at, llvm::Value* out) {
        std::array<llvm::Value*, kLanes> taps{};
        for (u32 l = 0; l < kLanes; ++l) taps[l] = texel(at, l);
        return bordered(out, channels(taps));
      };
      const Vec4 c00 = tap(at00, B.CreateOr(outX0, outY0));
      const Vec4 c10 = tap(at10, B.CreateOr(outX1, outY0));
      const Vec4 c01 = tap(at01, B.CreateOr(outX0, outY1));
      const Vec4 c11 = tap(at11, B.CreateOr(outX1, outY1));
      const auto lerpLanes = [&](llvm::Value* a, llvm::Value* b, llvm::Value* f) {
        return B.CreateFAdd(a, B.CreateFMul(f, B.CreateFSub(b, a)));
      };
      for (u32 c = 0; c < 4; ++c) {
        borderValues[c] = lerpLanes(lerpLanes(c00[c], c10[c], fx), lerpLanes(c01[c], c11[c], fx), fy);
      }
      B.CreateBr(done);
    }

    B.SetInsertPoint(done);
    Filtered result{};
    llvm::PHINode* ok = B.CreatePHI(llvm::Type::getInt1Ty(m_Context), 5);
    ok->addIncoming(B.getFalse(), entry);
    ok->addIncoming(B.getTrue(), point);
    ok->addIncoming(B.getTrue(), pointBorder);
    if (withLinear) {
      ok->addIncoming(B.getTrue(), linear);
      ok->addIncoming(B.getTrue(), linearBorder);
    }
    result.ok = ok;
    for (u32 c = 0; c < 4; ++c) {
      llvm::PHINode* value = B.CreatePHI(m_V, 5);
      value->addIncoming(llvm::UndefValue::get(m_V), entry);
      value->addIncoming(pointValues[c], point);
      value->addIncoming(pointBorderValues[c], pointBorder);
      if (withLinear) {
        value->addIncoming(linearValues[c], linear);
        value->addIncoming(borderValues[c], linearBorder);
      }
      result.values[c] = value;
    }
    return result;
  }

  // JitSample's type.
  llvm::FunctionType* SampleType() {
    return llvm::FunctionType::get(llvm::Type::getVoidTy(m_Context),
                                   {m_Ptr, m_I32, m_I32, m_I32, m_Ptr, m_Ptr, m_Ptr, m_I32, m_Ptr}, false);
  }

  // The levels plain reads of each sampler may filter in place, asked of
  // the texture source once a run (they do not change while it lasts): for
  // every sampler a plain read names, the pointers JitInlineSources gives.
  void LoadInlineSources() {
    std::array<bool, kPixelSamplers> used{};
    for (const Instruction& ins : m_Program.code) {
      if (ins.op == Op::Tex && ins.control == kTexPlain && ins.src[1].number < kPixelSamplers) {
        used[ins.src[1].number] = true;
      }
    }
    llvm::FunctionType* type = llvm::FunctionType::get(llvm::Type::getVoidTy(m_Context), {m_Ptr, m_I32, m_Ptr}, false);
    llvm::AllocaInst* slot = m_B.CreateAlloca(llvm::ArrayType::get(m_Ptr, 2));
    for (u32 s = 0; s < kPixelSamplers; ++s) {
      if (!used[s]) continue;
      m_B.CreateCall(type, Address(reinterpret_cast<const void*>(&JitInlineSources), type),
                     {m_Textures, m_B.getInt32(s), m_B.CreatePointerCast(slot, m_Ptr)});
      m_InlineLevel[s] = m_B.CreateAlignedLoad(m_Ptr, slot, llvm::Align(8));
      m_InlineMips[s] = m_B.CreateAlignedLoad(m_Ptr, Byte(slot, sizeof(void*)), llvm::Align(8));
      // The point reads' level fields, once a run (from an empty level
      // when there is none: the reads then never use them).
      llvm::Value* present = m_B.CreateIsNotNull(m_InlineLevel[s]);
      llvm::Value* level =
          m_B.CreateSelect(present, m_InlineLevel[s],
                           llvm::ConstantExpr::getIntToPtr(m_B.getInt64(reinterpret_cast<u64>(&kNoLevel)), m_Ptr));
      m_PointFields[s] = LoadLevel(level, false);
      llvm::Value* linear = m_B.CreateAlignedLoad(m_I32, Byte(level, offsetof(InlineLevel, linear)), llvm::Align(4));
      m_PointLevel[s] = m_B.CreateAnd(present, m_B.CreateICmpEQ(linear, m_B.getInt32(0)));
    }
  }

  // A plain read of sampler s at `coords`, in the code being built: a read
  // of all lanes from a level the sampler hands out (InlineLevel) is
  // filtered in place; from a chain of levels (InlineMips) each lane's level
  // and filter are chosen first, and lanes that all agree are filtered in
  // place; the sampler takes the rest (`arguments`: JitSample's).
  //
  // The level choice is Sampler::Sample's `choose` with b_PointLevel, for a
  // point mip filter without bias: the gradient lengths of the quads, rho
  // the larger; rho <= 1 (or NaN) takes the base level and the magnifying
  // filter, else the minifying filter at the exponent of rho, plus one past
  // sqrt(2), clamped to the chain. A lane within 1e-4 of that edge (or with
  // an exponent out of range) takes the logarithm there: the sampler then
  // reads all lanes, as it does when they do not share one level and filter.
  Vec4 EmitPlainRead(llvm::Value* level, llvm::Value* mips, const Vec4& coords, llvm::Value* laneCount,
                     const std::function<Vec4()>& callSampler) {
    auto& B = m_B;
    llvm::Function* function = B.GetInsertBlock()->getParent();
    // A run of one quad (4 lanes) reads as two copies of it: the second
    // quad then takes the first one's level and passes its checks, and its
    // lanes are not kept. (The sampler chooses each quad's level from that
    // quad alone.)
    llvm::Value* oneQuad = B.CreateICmpEQ(laneCount, B.getInt32(4));
    const auto firstQuadTwice = [&](llvm::Value* x) {
      return B.CreateSelect(oneQuad, B.CreateShuffleVector(x, {0, 1, 2, 3, 0, 1, 2, 3}), x);
    };
    llvm::Value* u = firstQuadTwice(coords[0]);
    llvm::Value* v = firstQuadTwice(coords[1]);
    llvm::BasicBlock* filter = llvm::BasicBlock::Create(m_Context, "inline_read", function);
    llvm::BasicBlock* mipsCheck = llvm::BasicBlock::Create(m_Context, "mips_check", function);
    llvm::BasicBlock* mipsChoice = llvm::BasicBlock::Create(m_Context, "mips_choice", function);
    llvm::BasicBlock* call = llvm::BasicBlock::Create(m_Context, "sampler_call", function);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(m_Context, "read", function);
    llvm::Value* allLanes = B.CreateOr(B.CreateICmpEQ(laneCount, B.getInt32(kLanes)), oneQuad);
    llvm::BasicBlock* start = B.GetInsertBlock();
    B.CreateCondBr(B.CreateAnd(B.CreateIsNotNull(level), allLanes), filter, mipsCheck);

    B.SetInsertPoint(mipsCheck);
    B.CreateCondBr(B.CreateAnd(B.CreateIsNotNull(mips), allLanes), mipsChoice, call);
    B.SetInsertPoint(mipsChoice);
    llvm::Value* width = B.CreateAlignedLoad(m_F32, Byte(mips, offsetof(InlineMips, width)), llvm::Align(4));
    llvm::Value* height = B.CreateAlignedLoad(m_F32, Byte(mips, offsetof(InlineMips, height)), llvm::Align(4));
    llvm::Value* base = B.CreateAlignedLoad(m_I32, Byte(mips, offsetof(InlineMips, baseLevel)), llvm::Align(4));
    llvm::Value* last = B.CreateAlignedLoad(m_I32, Byte(mips, offsetof(InlineMips, lastLevel)), llvm::Align(4));
    const auto gradientLength = [&](bool x) {
      std::vector<int> first(kLanes), second(kLanes);
      for (u32 l = 0; l < kLanes; ++l) {
        const u32 q = l & ~3u, p = l & 3u;
        first[l] = static_cast<int>(x ? q + (p & 2u) : q + (p & 1u));
        second[l] = first[l] + (x ? 1 : 2);
      }
      llvm::Value* su = B.CreateFMul(B.CreateFSub(B.CreateShuffleVector(u, second), B.CreateShuffleVector(u, first)),
                                     B.CreateVectorSplat(kLanes, width));
      llvm::Value* sv = B.CreateFMul(B.CreateFSub(B.CreateShuffleVector(v, second), B.CreateShuffleVector(v, first)),
                                     B.CreateVectorSplat(kLanes, height));
      return B.CreateFAdd(B.CreateFMul(su, su), B.CreateFMul(sv, sv));
    };
    // The larger length is the root of the larger square (the root is
    // monotonic and correctly rounded; Max keeps its NaN rule): one root.
    llvm::Value* rho = Intrinsic(llvm::Intrinsic::sqrt, Max(gradientLength(true), gradientLength(false)));
    llvm::Value* minifies = B.CreateFCmpOGT(rho, Splat(1.0f));
    llvm::Value* bits = B.CreateBitCast(rho, m_VI);
    llvm::Value* exponent = B.CreateSub(B.CreateAnd(B.CreateLShr(bits, 23), SplatI(0xFF)), SplatI(127));
    llvm::Value* mantissa = B.CreateBitCast(B.CreateOr(B.CreateAnd(bits, SplatI(0x7FFFFF)), SplatI(0x3F800000)), m_V);
    constexpr f32 kLow = 1.41421356f * (1.0f - 1e-4f), kHigh = 1.41421356f * (1.0f + 1e-4f);
    llvm::Value* nearEdge =
        B.CreateAnd(B.CreateFCmpOGT(mantissa, Splat(kLow)), B.CreateFCmpOLT(mantissa, Splat(kHigh)));
    llvm::Value* exponentOk = B.CreateAnd(B.CreateICmpSGE(exponent, SplatI(0)), B.CreateICmpSLT(exponent, SplatI(60)));
    llvm::Value* laneOk = B.CreateOr(B.CreateNot(minifies), B.CreateAnd(exponentOk, B.CreateNot(nearEdge)));
    llvm::Value* k = B.CreateAdd(exponent, B.CreateZExt(B.CreateFCmpOGE(mantissa, Splat(kHigh)), m_VI));
    llvm::Value* baseLanes = B.CreateVectorSplat(kLanes, base);
    llvm::Value* lastLanes = B.CreateVectorSplat(kLanes, last);
    k = B.CreateSelect(B.CreateICmpSLT(k, baseLanes), baseLanes, k);
    k = B.CreateSelect(B.CreateICmpSGT(k, lastLanes), lastLanes, k);
    // Level and filter in one number: filter * kInlineMipLevels + level.
    llvm::Value* choice =
        B.CreateSelect(minifies, B.CreateAdd(k, SplatI(static_cast<i32>(kInlineMipLevels))), baseLanes);
    llvm::Value* first = B.CreateExtractElement(choice, u64{0});
    llvm::Value* agree = B.CreateAnd(laneOk, B.CreateICmpEQ(choice, B.CreateVectorSplat(kLanes, first)));
    const auto levelOf = [&](llvm::Value* index) {
      return B.CreateGEP(m_I8, mips,
                         B.CreateAdd(B.getInt64(offsetof(InlineMips, levels)),
                                     B.CreateMul(B.CreateZExt(index, m_I64), B.getInt64(sizeof(InlineLevel)))));
    };
    llvm::Value* chosen = levelOf(first);
    llvm::Value* allAgree = B.CreateICmpEQ(B.CreateBitCast(agree, m_I8), B.getInt8(0xFF));
    // The filter starts on the last read's level: its texel addresses need
    // not wait for the choice above, which only confirms it.
    llvm::Value* guessPointer = Byte(mips, offsetof(InlineMips, guess));
    llvm::Value* guess = B.CreateAlignedLoad(m_I32, guessPointer, llvm::Align(4));
    llvm::Value* guessed = levelOf(guess);
    llvm::Value* confirmed = B.CreateAnd(allAgree, B.CreateICmpEQ(first, guess));
    B.CreateBr(filter);

    // Entered with the level of a single-level read (confirmed), with the
    // guessed level of a chain, or again with the chosen one after a wrong
    // guess; a read the filter cannot take, or whose lanes do not agree,
    // goes to the sampler.
    B.SetInsertPoint(filter);
    llvm::BasicBlock* retry = llvm::BasicBlock::Create(m_Context, "mips_retry", function);
    llvm::BasicBlock* unconfirmed = llvm::BasicBlock::Create(m_Context, "mips_unconfirmed", function);
    llvm::PHINode* from = B.CreatePHI(m_Ptr, 3);
    llvm::PHINode* isConfirmed = B.CreatePHI(B.getInt1Ty(), 3);
    llvm::PHINode* canRetry = B.CreatePHI(B.getInt1Ty(), 3);
    llvm::PHINode* retryLevel = B.CreatePHI(m_Ptr, 3);
    llvm::PHINode* retryChoice = B.CreatePHI(m_I32, 3);
    llvm::Value* nullPointer = llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(m_Ptr));
    from->addIncoming(level, start);
    from->addIncoming(guessed, mipsChoice);
    from->addIncoming(retryLevel, retry);
    isConfirmed->addIncoming(B.getTrue(), start);
    isConfirmed->addIncoming(confirmed, mipsChoice);
    isConfirmed->addIncoming(B.getTrue(), retry);
    canRetry->addIncoming(B.getFalse(), start);
    canRetry->addIncoming(allAgree, mipsChoice);
    canRetry->addIncoming(B.getFalse(), retry);
    retryLevel->addIncoming(nullPointer, start);
    retryLevel->addIncoming(chosen, mipsChoice);
    retryLevel->addIncoming(nullPointer, retry);
    retryChoice->addIncoming(B.getInt32(0), start);
    retryChoice->addIncoming(first, mipsChoice);
    retryChoice->addIncoming(B.getInt32(0), retry);
    const Filtered filtered = EmitFilter(from, u, v, true);
    llvm::BasicBlock* filteredEnd = B.GetInsertBlock();
    B.CreateCondBr(B.CreateAnd(filtered.ok, isConfirmed), done, unconfirmed);

    B.SetInsertPoint(unconfirmed);
    B.CreateCondBr(B.CreateAnd(B.CreateNot(isConfirmed), canRetry), retry, call);
    B.SetInsertPoint(retry);
    B.CreateAlignedStore(retryChoice, Byte(mips, offsetof(InlineMips, guess)), llvm::Align(4));
    B.CreateBr(filter);

    B.SetInsertPoint(call);
    const Vec4 called = callSampler();
    llvm::BasicBlock* callEnd = B.GetInsertBlock();
    B.CreateBr(done);

    B.SetInsertPoint(done);
    return Join(filtered.values, filteredEnd, called, callEnd);
  }

  // The values of two blocks that branch to the current one.
  Vec4 Join(const Vec4& a, llvm::BasicBlock* fromA, const Vec4& b, llvm::BasicBlock* fromB) {
    Vec4 r{};
    for (u32 c = 0; c < 4; ++c) {
      llvm::PHINode* value = m_B.CreatePHI(m_V, 2);
      value->addIncoming(a[c], fromA);
      value->addIncoming(b[c], fromB);
      r[c] = value;
    }
    return r;
  }

  // The four vectors of a LaneVector in memory.
  Vec4 LoadSlot(llvm::Value* slot) {
    Vec4 r{};
    for (u32 c = 0; c < 4; ++c)
      r[c] = m_B.CreateAlignedLoad(m_V, Byte(slot, u64{c} * kLanes * sizeof(f32)), llvm::Align(4));
    return r;
  }

  // The shared read's type: (textures, sampler, texture type, lane count,
  // level, mips, coordinates, result), the last two LaneVectors.
  llvm::FunctionType* SharedReadType() {
    return llvm::FunctionType::get(llvm::Type::getVoidTy(m_Context),
                                   {m_Ptr, m_I32, m_I32, m_I32, m_Ptr, m_Ptr, m_Ptr, m_Ptr}, false);
  }

 public:
  // The plain read that programs call for what they do not filter in place
  // (EmitPlainRead: bilinear levels, chains of levels, the sampler's
  // reads), compiled once for all programs. (Made in every program's
  // module, it tripled their compile time.)
  void BuildSharedRead(const std::string& name) {
    auto& B = m_B;
    llvm::Function* read = llvm::Function::Create(SharedReadType(), llvm::Function::ExternalLinkage, name, m_Module);
    SetShaderAttributes(read);
    std::vector<llvm::Value*> a;
    for (llvm::Argument& argument : read->args()) a.push_back(&argument);
    B.SetInsertPoint(llvm::BasicBlock::Create(m_Context, "entry", read));
    llvm::Value* coordsPointer = a[6];
    llvm::Value* out = a[7];
    const Vec4 coords = LoadSlot(coordsPointer);
    const auto callSampler = [&] {
      llvm::Value* none = llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(m_Ptr));
      B.CreateCall(SampleType(), Address(reinterpret_cast<const void*>(&JitSample), SampleType()),
                   {a[0], a[1], a[2], B.getInt32(kTexPlain), coordsPointer, none, none, a[3], out});
      return LoadSlot(out);
    };
    const Vec4 r = EmitPlainRead(a[4], a[5], coords, a[3], callSampler);
    for (u32 c = 0; c < 4; ++c) B.CreateAlignedStore(r[c], Byte(out, u64{c} * kLanes * sizeof(f32)), llvm::Align(4));
    B.CreateRetVoid();
  }

 private:
  // A plain read of sampler s in the program's own code: a point read of
  // all lanes from a level the sampler hands out is filtered in place (the
  // shader's other work overlaps it: the two-pass blur workload, five such
  // reads a pixel, runs about a quarter faster than with a call for each);
  // the rest goes to the shared read (or the sampler when there is none).
  // Only point reads: bilinear ones and the level choice of a chain, made
  // in place at every read, cost several milliseconds of compile time each.
  Vec4 EmitProgramRead(u32 s, const Vec4& coords, llvm::ArrayRef<llvm::Value*> arguments) {
    auto& B = m_B;
    llvm::Value* level = m_InlineLevel[s];
    llvm::BasicBlock* fast = llvm::BasicBlock::Create(m_Context, "point_read", m_Function);
    llvm::BasicBlock* slow = llvm::BasicBlock::Create(m_Context, "shared_read", m_Function);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(m_Context, "read", m_Function);
    llvm::Value* allLanes = B.CreateICmpEQ(m_LaneCount, B.getInt32(kLanes));
    B.CreateCondBr(B.CreateAnd(m_PointLevel[s], allLanes), fast, slow);
    B.SetInsertPoint(fast);
    const Filtered filtered = EmitFilter(m_PointFields[s], coords[0], coords[1], false);
    llvm::BasicBlock* fastEnd = B.GetInsertBlock();
    B.CreateCondBr(filtered.ok, done, slow);

    B.SetInsertPoint(slow);
    StoreSlot(m_CoordsSlot, coords);
    if (mp_SharedRead != nullptr) {
      B.CreateCall(
          SharedReadType(), Address(mp_SharedRead, SharedReadType()),
          {m_Textures, B.getInt32(s), B.getInt32(m_Program.samplerTypes[s]), m_LaneCount, level, m_InlineMips[s],
           B.CreatePointerCast(m_CoordsSlot, m_Ptr), B.CreatePointerCast(m_ResultSlot, m_Ptr)});
    } else {
      B.CreateCall(SampleType(), Address(reinterpret_cast<const void*>(&JitSample), SampleType()), arguments);
    }
    const Vec4 called = LoadSlot(m_ResultSlot);
    B.CreateBr(done);
    B.SetInsertPoint(done);
    return Join(filtered.values, fastEnd, called, slow);
  }

 private:
  llvm::Value* Address(const void* p, llvm::FunctionType* type) {
    return llvm::ConstantExpr::getIntToPtr(m_B.getInt64(reinterpret_cast<u64>(p)), type->getPointerTo());
  }

  bool b_Source(const Source& s, Vec4& out, std::string* why) {
    const u32 constLimit = m_Program.vertex ? kVertexConsts : kPixelConsts;
    for (u32 c = 0; c < 4; ++c) {
      const u32 comp = (s.swizzle >> (2 * c)) & 3u;
      llvm::Value* v = nullptr;
      switch (s.type) {
        case RegType::Temp:
          if (s.number >= kTempRegisters) return Refuse(why, "temp register out of range");
          v = m_B.CreateLoad(m_V, m_Temps[s.number][comp]);
          break;
        case RegType::Input:
          if (s.number >= 16) return Refuse(why, "input register out of range");
          v = LoadInput(RegsPointer(offsetof(LaneRegisters, inputs), s.number, comp));
          break;
        case RegType::Misc:
          if (s.number >= 2) return Refuse(why, "misc register out of range");
          v = m_B.CreateAlignedLoad(m_V, RegsPointer(offsetof(LaneRegisters, misc), s.number, comp), llvm::Align(4));
          break;
        case RegType::Const:
          if (s.number >= kVertexConsts) return Refuse(why, "constant register out of range");
          if (s.relative) {
            if (s.relComponent >= 4) return Refuse(why, "bad address component");
            llvm::Value* index = m_B.CreateAdd(m_B.CreateLoad(m_VI, m_A0[s.relComponent]),
                                               m_B.CreateVectorSplat(kLanes, m_B.getInt32(s.number)));
            llvm::Value* inside =
                m_B.CreateAnd(m_B.CreateICmpSGE(index, llvm::Constant::getNullValue(m_VI)),
                              m_B.CreateICmpSLT(index, m_B.CreateVectorSplat(kLanes, m_B.getInt32(constLimit))));
            llvm::Value* safe = m_B.CreateSelect(inside, index, llvm::Constant::getNullValue(m_VI));
            llvm::Value* element =
                m_B.CreateAdd(m_B.CreateShl(safe, 2), m_B.CreateVectorSplat(kLanes, m_B.getInt32(comp)));
            llvm::Value* pointers = m_B.CreateGEP(m_F32, m_Floats, element);
            v = m_B.CreateMaskedGather(m_V, pointers, llvm::Align(4), inside, llvm::Constant::getNullValue(m_V));
          } else {
            llvm::Value* p = m_B.CreateConstGEP1_64(m_F32, m_Floats, u64{s.number} * 4 + comp);
            v = m_B.CreateVectorSplat(kLanes, m_B.CreateAlignedLoad(m_F32, p, llvm::Align(4)));
          }
          break;
        default: v = Splat(0.0f); break;
      }
      switch (s.modifier) {
        case kModNegate: v = m_B.CreateFNeg(v); break;
        case kModAbs: v = Intrinsic(llvm::Intrinsic::fabs, v); break;
        case kModAbsNegate: v = m_B.CreateFNeg(Intrinsic(llvm::Intrinsic::fabs, v)); break;
        default: break;
      }
      out[c] = v;
    }
    return true;
  }

  // The vectors a destination writes, or false when it writes nothing.
  bool b_DestSlots(const Dest& d, std::array<llvm::Value*, 4>& slots, std::string* why) {
    u32 output = 0;
    switch (d.type) {
      case RegType::Temp:
        if (d.number >= kTempRegisters) return Refuse(why, "temp register out of range");
        for (u32 c = 0; c < 4; ++c) slots[c] = m_Temps[d.number][c];
        return true;
      case RegType::Output:
      case RegType::ColorOut: output = d.number; break;
      case RegType::DepthOut: output = 4; break;
      default: return false;
    }
    if (output >= kOutputs) return Refuse(why, "output register out of range");
    for (u32 c = 0; c < 4; ++c) slots[c] = m_Outputs[output][c];
    m_WrittenOutputs[output] |= d.mask;
    return true;
  }

  void StoreSlot(llvm::Value* slot, const Vec4& v) {
    for (u32 c = 0; c < 4; ++c)
      m_B.CreateAlignedStore(v[c], m_B.CreateConstGEP2_32(llvm::ArrayType::get(m_V, 4), slot, 0, c), llvm::Align(32));
  }

  bool b_Instruction(const Instruction& ins, std::string* why) {
    switch (ins.op) {
      case Op::If: {
        if (ins.src[0].number >= kBoolConsts) return Refuse(why, "bool register out of range");
        llvm::Value* flag = m_B.CreateLoad(m_I8, Byte(m_Bools, ins.src[0].number));
        IfBlocks blocks;
        blocks.otherwise = llvm::BasicBlock::Create(m_Context, "else", m_Function);
        blocks.end = llvm::BasicBlock::Create(m_Context, "endif", m_Function);
        llvm::BasicBlock* then = llvm::BasicBlock::Create(m_Context, "then", m_Function);
        m_B.CreateCondBr(m_B.CreateICmpNE(flag, m_B.getInt8(0)), then, blocks.otherwise);
        m_B.SetInsertPoint(then);
        m_Ifs.push_back(blocks);
        return true;
      }
      case Op::Else:
        if (m_Ifs.empty() || m_Ifs.back().hadElse) return Refuse(why, "else without if");
        m_B.CreateBr(m_Ifs.back().end);
        m_B.SetInsertPoint(m_Ifs.back().otherwise);
        m_Ifs.back().hadElse = true;
        return true;
      case Op::EndIf: {
        if (m_Ifs.empty()) return Refuse(why, "endif without if");
        const IfBlocks blocks = m_Ifs.back();
        m_Ifs.pop_back();
        m_B.CreateBr(blocks.end);
        if (!blocks.hadElse) {
          m_B.SetInsertPoint(blocks.otherwise);
          m_B.CreateBr(blocks.end);
        }
        m_B.SetInsertPoint(blocks.end);
        return true;
      }
      case Op::TexKill: {
        const bool temp = ins.dest.type == RegType::Temp;
        if (ins.dest.number >= (temp ? kTempRegisters : 16)) return Refuse(why, "texkill register out of range");
        llvm::Value* killed = m_B.CreateLoad(m_VB, m_Killed);
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          llvm::Value* v = temp ? m_B.CreateLoad(m_V, m_Temps[ins.dest.number][c])
                                : LoadInput(RegsPointer(offsetof(LaneRegisters, inputs), ins.dest.number, c));
          killed = m_B.CreateOr(killed, m_B.CreateFCmpOLT(v, Splat(0.0f)));
        }
        m_B.CreateStore(killed, m_Killed);
        return true;
      }
      default: break;
    }
    Vec4 src[4];
    for (u32 i = 0; i < ins.sourceCount && i < 4; ++i)
      if (ins.src[i].type != RegType::Sampler && !b_Source(ins.src[i], src[i], why)) return false;
    const Vec4& a = src[0];
    const Vec4& b = src[1];
    const Vec4& c3 = src[2];
    Vec4 r{};
    auto each = [&](auto fn) {
      for (u32 c = 0; c < 4; ++c) r[c] = fn(c);
    };
    auto all = [&](llvm::Value* v) {
      for (u32 c = 0; c < 4; ++c) r[c] = v;
    };
    auto& B = m_B;
    switch (ins.op) {
      case Op::Mov: each([&](u32 c) { return a[c]; }); break;
      case Op::Add: each([&](u32 c) { return B.CreateFAdd(a[c], b[c]); }); break;
      case Op::Sub: each([&](u32 c) { return B.CreateFSub(a[c], b[c]); }); break;
      case Op::Mul: each([&](u32 c) { return B.CreateFMul(a[c], b[c]); }); break;
      case Op::Mad: each([&](u32 c) { return B.CreateFAdd(B.CreateFMul(a[c], b[c]), c3[c]); }); break;
      case Op::Rcp: all(B.CreateFDiv(Splat(1.0f), a[0])); break;
      case Op::Rsq: all(Rsq(a[0])); break;
      case Op::Dp3:
      case Op::Dp4:
      case Op::Dp2Add: {
        llvm::Value* s = B.CreateFMul(a[0], b[0]);
        s = B.CreateFAdd(s, B.CreateFMul(a[1], b[1]));
        if (ins.op == Op::Dp2Add) {
          s = B.CreateFAdd(s, c3[0]);
        } else {
          s = B.CreateFAdd(s, B.CreateFMul(a[2], b[2]));
          if (ins.op == Op::Dp4) s = B.CreateFAdd(s, B.CreateFMul(a[3], b[3]));
        }
        all(s);
        break;
      }
      case Op::Min: each([&](u32 c) { return Min(a[c], b[c]); }); break;
      case Op::Max: each([&](u32 c) { return Max(a[c], b[c]); }); break;
      case Op::Slt:
        each([&](u32 c) { return B.CreateSelect(B.CreateFCmpOLT(a[c], b[c]), Splat(1.0f), Splat(0.0f)); });
        break;
      case Op::Sge:
        each([&](u32 c) { return B.CreateSelect(B.CreateFCmpOGE(a[c], b[c]), Splat(1.0f), Splat(0.0f)); });
        break;
      case Op::Exp: all(Exp2(a[0])); break;
      case Op::Log: all(Log2Abs(a[0])); break;
      case Op::Pow: all(Pow(a[0], b[0])); break;
      case Op::Lrp:
        each([&](u32 c) { return B.CreateFAdd(c3[c], B.CreateFMul(a[c], B.CreateFSub(b[c], c3[c]))); });
        break;
      case Op::Frc: each([&](u32 c) { return B.CreateFSub(a[c], Intrinsic(llvm::Intrinsic::floor, a[c])); }); break;
      case Op::Abs: each([&](u32 c) { return Intrinsic(llvm::Intrinsic::fabs, a[c]); }); break;
      case Op::Cmp: each([&](u32 c) { return B.CreateSelect(B.CreateFCmpOGE(a[c], Splat(0.0f)), b[c], c3[c]); }); break;
      case Op::Crs:
        r[0] = B.CreateFSub(B.CreateFMul(a[1], b[2]), B.CreateFMul(a[2], b[1]));
        r[1] = B.CreateFSub(B.CreateFMul(a[2], b[0]), B.CreateFMul(a[0], b[2]));
        r[2] = B.CreateFSub(B.CreateFMul(a[0], b[1]), B.CreateFMul(a[1], b[0]));
        r[3] = Splat(0.0f);
        break;
      case Op::Nrm: {
        llvm::Value* d = B.CreateFMul(a[0], a[0]);
        d = B.CreateFAdd(d, B.CreateFMul(a[1], a[1]));
        d = B.CreateFAdd(d, B.CreateFMul(a[2], a[2]));
        llvm::Value* isZero = B.CreateFCmpOEQ(d, Splat(0.0f));
        llvm::Value* scale = B.CreateSelect(isZero, Splat(0.0f), Rsq(d));
        each([&](u32 c) { return B.CreateSelect(isZero, Splat(0.0f), B.CreateFMul(a[c], scale)); });
        break;
      }
      case Op::SinCos:
        r[0] = (ins.dest.mask & 1u) ? PerLane(&f32_Cos, a[0]) : Splat(0.0f);
        r[1] = (ins.dest.mask & 2u) ? PerLane(&f32_Sin, a[0]) : Splat(0.0f);
        r[2] = r[3] = Splat(0.0f);
        break;
      case Op::Mova:
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          llvm::Value* v = a[c];
          // Far outside the constant file (and NaN) reads nothing.
          llvm::Value* inside = B.CreateAnd(B.CreateFCmpOGT(v, Splat(-65536.0f)), B.CreateFCmpOLT(v, Splat(65536.0f)));
          llvm::Value* safe = B.CreateSelect(inside, v, Splat(0.0f));
          llvm::Value* rounded = B.CreateFPToSI(Intrinsic(llvm::Intrinsic::nearbyint, safe), m_VI);
          B.CreateStore(B.CreateSelect(inside, rounded, B.CreateVectorSplat(kLanes, B.getInt32(1 << 20))), m_A0[c]);
        }
        return true;
      case Op::Dsx:
      case Op::Dsy: {
        const bool x = ins.op == Op::Dsx;
        std::vector<int> first(kLanes), second(kLanes);
        std::vector<llvm::Constant*> secondIndex;
        for (u32 l = 0; l < kLanes; ++l) {
          const u32 q = l & ~3u, p = l & 3u;
          first[l] = static_cast<int>(x ? q + (p & 2u) : q + (p & 1u));
          second[l] = first[l] + (x ? 1 : 2);
          secondIndex.push_back(B.getInt32(static_cast<u32>(second[l])));
        }
        llvm::Value* present =
            B.CreateICmpULT(llvm::ConstantVector::get(secondIndex), B.CreateVectorSplat(kLanes, m_LaneCount));
        each([&](u32 c) {
          llvm::Value* difference =
              B.CreateFSub(B.CreateShuffleVector(a[c], second), B.CreateShuffleVector(a[c], first));
          return B.CreateSelect(present, difference, Splat(0.0f));
        });
        break;
      }
      case Op::Tex:
      case Op::TexLdl:
      case Op::TexLdd: {
        const u32 s = ins.src[1].number;
        if (s >= kPixelSamplers) return Refuse(why, "sampler out of range");
        const u32 control = ins.op == Op::Tex ? ins.control : ins.op == Op::TexLdl ? kTexLod : kTexGrad;
        llvm::Value* none = llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(m_Ptr));
        llvm::Value* ddx = none;
        llvm::Value* ddy = none;
        if (ins.op == Op::TexLdd) {
          StoreSlot(m_DdxSlot, src[2]);
          StoreSlot(m_DdySlot, src[3]);
          ddx = m_DdxSlot;
          ddy = m_DdySlot;
        }
        llvm::Value* arguments[] = {m_Textures,
                                    B.getInt32(s),
                                    B.getInt32(m_Program.samplerTypes[s]),
                                    B.getInt32(control),
                                    B.CreatePointerCast(m_CoordsSlot, m_Ptr),
                                    B.CreatePointerCast(ddx, m_Ptr),
                                    B.CreatePointerCast(ddy, m_Ptr),
                                    m_LaneCount,
                                    B.CreatePointerCast(m_ResultSlot, m_Ptr)};
        // A plain read may be filtered in place.
        if (ins.op == Op::Tex && control == kTexPlain) {
          r = EmitProgramRead(s, a, arguments);
          break;
        }
        StoreSlot(m_CoordsSlot, a);
        B.CreateCall(SampleType(), Address(reinterpret_cast<const void*>(&JitSample), SampleType()), arguments);
        r = LoadSlot(m_ResultSlot);
        break;
      }
      default: return Refuse(why, "instruction " + std::to_string(static_cast<u32>(ins.op)) + " is not compiled");
    }
    std::array<llvm::Value*, 4> slots{};
    if (!b_DestSlots(ins.dest, slots, why)) return why->empty();
    for (u32 c = 0; c < 4; ++c) {
      if (((ins.dest.mask >> c) & 1u) == 0) continue;
      m_B.CreateStore(ins.dest.saturate ? Saturate(r[c]) : r[c], slots[c]);
    }
    return true;
  }

  struct IfBlocks {
    llvm::BasicBlock* otherwise = nullptr;
    llvm::BasicBlock* end = nullptr;
    bool hadElse = false;
  };

  const Program& m_Program;
  llvm::LLVMContext& m_Context;
  llvm::Module& m_Module;
  llvm::IRBuilder<> m_B;
  llvm::Type *m_F32, *m_F64, *m_I32, *m_I8, *m_I64;
  llvm::FixedVectorType *m_V, *m_VI, *m_VB, *m_VD, *m_VL, *m_V4;
  const void* mp_SharedRead;
  llvm::Value* m_InlineLevel[kPixelSamplers] = {};
  llvm::Value* m_InlineMips[kPixelSamplers] = {};
  LevelFields m_PointFields[kPixelSamplers] = {};
  llvm::Value* m_PointLevel[kPixelSamplers] = {};
  llvm::Type* m_Ptr;
  llvm::Function* m_Function = nullptr;
  llvm::BasicBlock* m_Entry = nullptr;
  llvm::Value *m_Regs = nullptr, *m_Textures = nullptr, *m_Floats = nullptr, *m_Bools = nullptr;
  llvm::Value* m_Temps[kTempRegisters][4] = {};
  llvm::Value* m_A0[4] = {};
  llvm::Value* m_Killed = nullptr;
  llvm::Value* m_Outputs[kOutputs][4] = {};
  llvm::Value* m_Original[kOutputs][4] = {};
  u8 m_WrittenOutputs[kOutputs] = {};
  llvm::Value* m_LaneCount = nullptr;
  llvm::Value* m_LaneMask = nullptr;
  llvm::Value *m_CoordsSlot = nullptr, *m_DdxSlot = nullptr, *m_DdySlot = nullptr, *m_ResultSlot = nullptr;
  std::vector<IfBlocks> m_Ifs;
};

// Registers, temporaries and outputs live in allocas while lowering; these
// passes put them in registers and clean up, without touching the order or
// kind of any floating-point operation (no fast-math flags are ever set).
// `lean`: a program's list (see below).
void Optimise(llvm::Module& module, bool lean) {
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager cgscc;
  llvm::ModuleAnalysisManager modules;
  llvm::PassBuilder builder;
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(cgscc);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  builder.crossRegisterProxies(loops, functions, cgscc, modules);
  llvm::FunctionPassManager passes;
  // A program's code needs its registers promoted, repeated loads and
  // values merged and dead blocks dropped; the shared read, compiled once
  // and the hottest code of bilinear workloads, also gets InstCombine.
  // (Without SROA and InstCombine the blur's program, the slowest to
  // compile, takes 17 ms in place of 20, and its code runs as fast.)
  if (lean) {
    passes.addPass(llvm::PromotePass());
    passes.addPass(llvm::EarlyCSEPass());
  } else {
    passes.addPass(llvm::SROAPass());
    passes.addPass(llvm::EarlyCSEPass());
    passes.addPass(llvm::InstCombinePass());
  }
  passes.addPass(llvm::SimplifyCFGPass());
  for (llvm::Function& f : module)
    if (!f.isDeclaration()) passes.run(f, functions);
}

class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  CompiledProgram p_Compile(const Program& program) {
    const std::string key(reinterpret_cast<const char*>(program.function.data()),
                          program.function.size() * sizeof(u32));
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (const auto found = m_Cache.find(key); found != m_Cache.end()) return found->second;
    std::string why = m_Refusal;
    CompiledProgram code = nullptr;
    if (why.empty()) why = JitRefusal(program);
    if (why.empty()) code = p_Build(program, &why);
    if (code == nullptr) {
      (m_Log != nullptr ? m_Log : &DefaultLog)("gfx: shader of " + std::to_string(program.tokenCount) +
                                               " tokens runs on the interpreter: " + why);
    }
    m_Cache.emplace(key, code);
    return code;
  }

  void SetLog(JitLogHandler handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Log = handler;
  }

  JitStats Stats() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Stats;
  }

 private:
  Engine() {
    if (!HasSse41()) {
      m_Refusal = "the processor has no SSE4.1";
      return;
    }
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    auto machine = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!machine) {
      m_Refusal = "no target machine: " + llvm::toString(machine.takeError());
      return;
    }
    // Separate multiplies and adds stay separate (never fused).
    machine->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
    machine->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
    // The fast instruction selector takes the scalar and control code (the
    // vector work still goes through the full one): about a tenth less time
    // generating a program's code, the same speed of the code it makes.
    machine->getOptions().EnableFastISel = true;
    llvm::orc::LLJITBuilder builder;
    builder.setJITTargetMachineBuilder(std::move(*machine));
    // ZEM_GFX_JIT_PERF=1: the code's symbols go to a jitdump file for
    // `perf inject --jit` (profiles then name the programs' functions).
    if (const char* perf = std::getenv("ZEM_GFX_JIT_PERF"); perf != nullptr && std::strcmp(perf, "1") == 0) {
      builder.setObjectLinkingLayerCreator([](llvm::orc::ExecutionSession& session, const llvm::Triple&) {
        auto layer = std::make_unique<llvm::orc::RTDyldObjectLinkingLayer>(
            session, [] { return std::make_unique<llvm::SectionMemoryManager>(); });
        if (llvm::JITEventListener* listener = llvm::JITEventListener::createPerfJITEventListener()) {
          layer->registerJITEventListener(*listener);
        }
        return llvm::Expected<std::unique_ptr<llvm::orc::ObjectLayer>>(std::move(layer));
      });
    }
    auto jit = builder.create();
    if (!jit) {
      m_Refusal = "no JIT: " + llvm::toString(jit.takeError());
      return;
    }
    m_Jit = std::move(*jit);
  }

  CompiledProgram p_Build(const Program& program, std::string* why) {
    if (!mb_SharedReadTried) {
      const auto shared = std::chrono::steady_clock::now();
      mb_SharedReadTried = true;
      mp_SharedRead = p_BuildSharedRead();
      m_Stats.sharedMilliseconds =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shared).count();
    }
    const auto start = std::chrono::steady_clock::now();
    auto context = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("shader", *context);
    module->setDataLayout(m_Jit->getDataLayout());
    module->setTargetTriple(m_Jit->getTargetTriple().str());
    const std::string name = "zem_shader_" + std::to_string(m_Stats.programs + m_Failures);
    {
      Lowering lowering(program, *context, *module, mp_SharedRead);
      if (!lowering.b_Build(name, why)) {
        ++m_Failures;
        return nullptr;
      }
    }
    const auto lowered = std::chrono::steady_clock::now();
    Optimise(*module, true);
    const auto optimised = std::chrono::steady_clock::now();
    if (llvm::Error error = m_Jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
      *why = "cannot add the module: " + llvm::toString(std::move(error));
      ++m_Failures;
      return nullptr;
    }
    auto symbol = m_Jit->lookup(name);
    if (!symbol) {
      *why = "no code: " + llvm::toString(symbol.takeError());
      ++m_Failures;
      return nullptr;
    }
    const auto end = std::chrono::steady_clock::now();
    const auto milliseconds = [](auto from, auto to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    const double ms = milliseconds(start, end);
    ++m_Stats.programs;
    m_Stats.milliseconds += ms;
    m_Stats.loweringMilliseconds += milliseconds(start, lowered);
    m_Stats.optimisingMilliseconds += milliseconds(lowered, optimised);
    m_Stats.codeMilliseconds += milliseconds(optimised, end);
    m_Stats.slowestMilliseconds = std::max(m_Stats.slowestMilliseconds, ms);
    return symbol->toPtr<CompiledProgram>();
  }

  // The read all programs share, or null (the sampler then takes every
  // read a program does not make in place).
  const void* p_BuildSharedRead() {
    auto context = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("shared_read", *context);
    module->setDataLayout(m_Jit->getDataLayout());
    module->setTargetTriple(m_Jit->getTargetTriple().str());
    const std::string name = "zem_shared_read";
    {
      static const Program kNone{};
      Lowering lowering(kNone, *context, *module, nullptr);
      lowering.BuildSharedRead(name);
    }
    std::string problems;
    llvm::raw_string_ostream stream(problems);
    if (llvm::verifyModule(*module, &stream)) {
      DefaultLog("gfx: compiled texture reads are off: " + stream.str());
      return nullptr;
    }
    Optimise(*module, false);
    if (llvm::Error error = m_Jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
      llvm::consumeError(std::move(error));
      return nullptr;
    }
    auto symbol = m_Jit->lookup(name);
    if (!symbol) {
      llvm::consumeError(symbol.takeError());
      return nullptr;
    }
    return symbol->toPtr<const void*>();
  }

  std::mutex m_Mutex;
  bool mb_SharedReadTried = false;
  const void* mp_SharedRead = nullptr;
  std::unique_ptr<llvm::orc::LLJIT> m_Jit;
  std::string m_Refusal;
  std::unordered_map<std::string, CompiledProgram> m_Cache;
  JitLogHandler m_Log = nullptr;
  JitStats m_Stats;
  u32 m_Failures = 0;
};

}  // namespace

std::string JitRefusal(const Program& program) {
  if (program.function.empty()) return "no tokens to key the code by";
  if (program.code.size() > kJitMaxInstructions) {
    return std::to_string(program.code.size()) + " instructions, over the compiler's limit of " +
           std::to_string(kJitMaxInstructions);
  }
  return {};
}

CompiledProgram p_CompiledProgram(const Program& program) { return Engine::Get().p_Compile(program); }

void SetJitLogHandler(JitLogHandler handler) { Engine::Get().SetLog(handler); }

JitStats GetJitStats() { return Engine::Get().Stats(); }

}  // namespace gfx::shader
