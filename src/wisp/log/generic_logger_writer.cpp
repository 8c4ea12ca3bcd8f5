#include "wisp/log/generic_logger_writer.h"

#include "wisp/core/published.h"

namespace Wisp {
namespace {
Published<GenericLoggerWriter> g_pWriter;
}  // namespace

GenericLoggerWriter::GenericLoggerWriter() {
  SetName("Wisp::GenericLoggerWriter");
  SetPriority(kPriorityAboveNormal);
  g_pWriter.Publish(this);
}

GenericLoggerWriter::~GenericLoggerWriter() {
  Stop();
  g_pWriter.Withdraw(this);
}

bool GenericLoggerWriter::Stop() {
  if (GetState() == kNotStarted) return true;
  m_Stop.Set();
  return Join(0);
}

void GenericLoggerWriter::Run() { m_Stop.Wait(); }

GenericLoggerWriter* GetGenericLoggerWriter() { return g_pWriter.Get(); }

}  // namespace Wisp
