// The compiler interface: buffers, CompileShader, DisassembleShader and
// GetShaderInputSemantics.

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gfx/gfxx.h"
#include "platform/gfx/hlsl/codegen.h"
#include "platform/gfx/hlsl/front_end.h"
#include "platform/gfx/shader/program.h"

namespace gfx::x {

namespace {

// Turns shader source into token code, and token code into text or a list of inputs. CompileShader
// sends the source through the front end, analyses one entry point for a profile and passes the
// result to the code generator, while the disassembler and the semantics query read finished
// tokens up to shader::kMaxTokens. Results travel in reference-counted byte buffers that start
// with one reference and delete themselves when the last is released.
class BufferImpl final : public Buffer {
 public:
  explicit BufferImpl(u32 bytes) : m_Bytes(bytes, 0) {}
  u32 AddRef() override { return ++mu32_Refs; }
  // The count is kept in a local because no member may be read after the delete. The decrement is
  // atomic, so when two threads release together only one of them sees 0.
  u32 Release() override {
    const u32 left = --mu32_Refs;
    if (left == 0) delete this;
    return left;
  }
  void* GetBufferPointer() override { return m_Bytes.data(); }
  u32 GetBufferSize() override { return static_cast<u32>(m_Bytes.size()); }

 private:
  // Private, so that a buffer can end only through Release.
  ~BufferImpl() override = default;
  std::vector<u8> m_Bytes;
  std::atomic<u32> mu32_Refs{1};
};

// Null when the object cannot be allocated. Zero bytes skip the copy, so data may then be null.
Buffer* NewBuffer(const void* data, size_t bytes) {
  auto* b = new (std::nothrow) BufferImpl(static_cast<u32>(bytes));
  if (b != nullptr && bytes != 0) std::memcpy(b->GetBufferPointer(), data, bytes);
  return b;
}

// Text with its NUL.
Buffer* TextBuffer(const std::string& text) { return NewBuffer(text.c_str(), text.size() + 1); }

}  // namespace

Result CreateBuffer(u32 bytes, Buffer** buffer) {
  if (buffer == nullptr) return InvalidCall;
  *buffer = new (std::nothrow) BufferImpl(bytes);
  return *buffer != nullptr ? Ok : OutOfMemory;
}

Result CompileShader(const char* text, u32 length, const Macro* macros, Include* include, const char* entry,
                     const char* profile, u32 flags, Buffer** code, Buffer** errors, void* constantTable) {
  // Outputs are cleared before the arguments are checked, so a refused call leaves null and not a
  // stale pointer.
  if (code != nullptr) *code = nullptr;
  if (errors != nullptr) *errors = nullptr;
  if ((text == nullptr && length != 0) || code == nullptr || constantTable != nullptr) return InvalidCall;
  hlsl::FrontEnd front;
  const std::string_view source(text != nullptr ? text : "", length);
  std::vector<u32> tokens;
  bool ok = false;
  // Parsing runs here only for its messages; ok stays false, so the call ends in Fail.
  if (entry == nullptr || profile == nullptr) {
    // Reported like a missing entry or an unknown profile.
    front.Parse(source, macros, include, flags);
  } else if (front.Parse(source, macros, include, flags)) {
    // Tokens are taken only after generation succeeded, so partial code never reaches the caller.
    if (const hlsl::EntryInfo* info = front.AnalyzeEntry(entry, profile)) {
      hlsl::GeneratedCode generated;
      if (hlsl::GenerateCode(*info, front.Diags(), &generated)) {
        tokens = std::move(generated.tokens);
        ok = true;
      }
    }
  }
  std::string messages = front.Messages();
  // Source that parses without complaint leaves no message when the entry or profile is null, so
  // one is supplied. With both null the entry is named.
  if (!ok && messages.empty()) {
    messages = entry == nullptr ? "\\memory(1,1): error X3501: no entry point given\n"
                                : "\\memory(1,1): error X3502: no profile given\n";
  }
  if (ok) {
    *code = NewBuffer(tokens.data(), tokens.size() * sizeof(u32));
    if (*code == nullptr) return OutOfMemory;
    // On success *errors stays null unless there is something to report.
    if (errors != nullptr && !messages.empty()) *errors = TextBuffer(messages);
    return Ok;
  }
  if (errors != nullptr) *errors = TextBuffer(messages);
  return Fail;
}

Result DisassembleShader(const u32* function, bool /*colour*/, const char* /*comments*/, Buffer** text) {
  if (text != nullptr) *text = nullptr;
  if (function == nullptr || text == nullptr) return InvalidCall;
  std::string out;
  if (!shader::Disassemble(function, shader::kMaxTokens, &out)) return InvalidCall;
  *text = TextBuffer(out);
  return *text != nullptr ? Ok : OutOfMemory;
}

Result GetShaderInputSemantics(const u32* function, Semantic* semantics, u32* count) {
  if (function == nullptr || count == nullptr) return InvalidCall;
  shader::InputSemantic found[kMaxSemantics];
  // A negative count refuses the function. A larger count than found can hold is cut to
  // kMaxSemantics before the copy.
  const i32 n = shader::InputSemantics(function, shader::kMaxTokens, found, kMaxSemantics);
  if (n < 0) return InvalidCall;
  const u32 given = static_cast<u32>(n) < kMaxSemantics ? static_cast<u32>(n) : kMaxSemantics;
  // Null semantics asks for the count alone. *count is not read as a capacity, so the array needs
  // room for kMaxSemantics entries.
  if (semantics != nullptr)
    for (u32 i = 0; i < given; ++i) semantics[i] = {found[i].usage, found[i].usageIndex};
  *count = given;
  return Ok;
}

}  // namespace gfx::x
