/*
 * Keeps the list of registered stream writers, with a flag on each writer that mirrors its
 * membership. List and flag change together under m_Lock. The notifications and Close run after
 * the lock is released, so they can call back into the registry.
 */
#include "wisp/log/log_output_registry.h"

#include "wisp/core/published.h"
#include "wisp/log/stream.h"

namespace Wisp {
namespace {
Published<LogOutputRegistry> g_pRegistry;
}  // namespace

LogOutputRegistry::LogOutputRegistry() : m_Writers(nullptr, "Wisp::WispVectorItem") { g_pRegistry.Publish(this); }

LogOutputRegistry::~LogOutputRegistry() {
  g_pRegistry.Withdraw(this);
  m_Lock.Enter();
  for (Stream* writer : m_Writers) writer->SetRegistered(false);
  m_Writers.Release();
  m_Lock.Leave();
}

bool LogOutputRegistry::Add(Stream* writer) {
  m_Lock.Enter();
  // The flag test comes first, so a writer already registered is not appended a second time.
  const bool added = !writer->IsRegistered() && m_Writers.Append(writer);
  if (added) writer->SetRegistered(true);
  m_Lock.Leave();
  if (added && m_Added) m_Added(writer);
  return added;
}

void LogOutputRegistry::Remove(Stream* writer) {
  bool removed = false;
  m_Lock.Enter();
  for (u32 i = 0; i < m_Writers.Count(); ++i) {
    if (m_Writers[i] != writer) continue;
    m_Writers.Erase(i);
    writer->SetRegistered(false);
    removed = true;
    break;
  }
  m_Lock.Leave();
  if (removed && m_Removed) m_Removed(writer);
}

Stream* LogOutputRegistry::TakeFirst() {
  m_Lock.Enter();
  Stream* writer = nullptr;
  if (!m_Writers.IsEmpty()) {
    writer = m_Writers[0];
    m_Writers.Erase(0);
    writer->SetRegistered(false);
  }
  m_Lock.Leave();
  return writer;
}

void LogOutputRegistry::DetachAll() {
  // Takes the front anew each round, so a handler may add or remove writers meanwhile: with A and
  // B listed, A is notified and closed before B is taken.
  while (Stream* writer = TakeFirst()) {
    if (m_Removed) m_Removed(writer);
    writer->Close();
  }
}

u32 LogOutputRegistry::GetOutputCount() const {
  m_Lock.Enter();
  const u32 count = m_Writers.Count();
  m_Lock.Leave();
  return count;
}

bool LogOutputRegistry::Contains(const Stream* writer) const {
  m_Lock.Enter();
  bool found = false;
  for (const Stream* w : m_Writers) found = found || w == writer;
  m_Lock.Leave();
  return found;
}

LogOutputRegistry* GetLogOutputRegistry() { return g_pRegistry.Get(); }

}  // namespace Wisp
