/*
 * Collects errors and warnings in one list, in the order reported, and renders them as text.
 * Recording is capped, but the error count keeps running.
 */
#include "platform/gfx/hlsl/diagnostics.h"

#include <cstdio>

namespace gfx::hlsl {

Diagnostics::Diagnostics() { files_.emplace_back("\\memory"); }

u16 Diagnostics::AddFile(std::string_view name) {
  // Past 65535 files every further one shares the last number; include depth
  // and the expanded-text limit stop a compile long before that.
  if (files_.size() < 0xFFFF) files_.emplace_back(name);
  return static_cast<u16>(files_.size() - 1);
}

// An unknown number falls back to entry 0, which the constructor has already added, so the index
// is valid.
const std::string& Diagnostics::FileName(u16 file) const { return files_[file < files_.size() ? file : 0]; }

void Diagnostics::Error(Code code, Location where, std::string message) {
  // Counted before the cap is tested: a 65th error is not stored but still raises ErrorCount.
  ++errorCount_;
  if (errorCount_ > kMaxErrors) return;
  all_.push_back({Severity::Error, code, where, std::move(message)});
}

void Diagnostics::Warning(Code code, Location where, std::string message) {
  // The list is shared with errors, so warnings stop once it holds 256 entries of either kind.
  if (all_.size() >= 4 * kMaxErrors) return;
  all_.push_back({Severity::Warning, code, where, std::move(message)});
}

const Diagnostic* Diagnostics::FirstError() const {
  for (const Diagnostic& d : all_)
    if (d.severity == Severity::Error) return &d;
  return nullptr;
}

std::string Diagnostics::Line(const Diagnostic& d, std::string_view fileName) {
  // The numbers need at most 41 characters here; name and message are appended outside the buffer,
  // so they can be of any length.
  char head[64];
  std::snprintf(head, sizeof head, "(%u,%u): %s X%04u: ", d.where.line, d.where.column,
                d.severity == Severity::Error ? "error" : "warning", static_cast<unsigned>(d.code));
  std::string line(fileName);
  line += head;
  line += d.message;
  line += '\n';
  return line;
}

std::string Diagnostics::Text() const {
  std::string text;
  for (const Diagnostic& d : all_) text += Line(d, FileName(d.where.file));
  return text;
}

}  // namespace gfx::hlsl
