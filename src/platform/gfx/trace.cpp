// The call trace, its messages, scripted call faults and the read-back of
// the test surface.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace gfx::detail {

ErrorHandler StrictErrorHandler();  // config.cpp

namespace {

// Messages kept per device; later ones are dropped (a run-away loop of
// faults must not eat the memory).
constexpr size_t kMaxMessages = 10000;

// Text past 511 characters is cut, as the last byte of the buffer holds the terminator.
std::string FormatText(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

// Calls that only read: a capture leaves them out.
bool b_ReadOnly(Op op) {
  switch (op) {
    case Op::TestCooperativeLevel:
    case Op::GetViewport:
    case Op::GetScissorRect:
    case Op::GetRenderState:
    case Op::GetSamplerState:
    case Op::GetDesc:
    case Op::GetLevelDesc:
    case Op::GetFunction: return true;
    default: return false;
  }
}

}  // namespace

// Gathers the payload of the running call until Done hands it to the capture, so it has to run
// before that call's Done. At any guard depth but 1 the bytes are dropped, which keeps nested
// calls from adding to the outer call's record.
void DeviceImpl::CaptureBytes(const void* data, size_t bytes) {
  if (m_Capture == nullptr || mu32_GuardDepth != 1 || bytes == 0) return;
  const u8* from = static_cast<const u8*>(data);
  m_CaptureData.insert(m_CaptureData.end(), from, from + bytes);
}

Result DeviceImpl::Done(Op op, Result result, std::initializer_list<i64> ints, std::initializer_list<f32> floats) {
  // Only the outermost call is written (its data may be gathered around
  // calls nested in it).
  if (m_Capture != nullptr && mu32_GuardDepth == 1) {
    // A failed or read-only call leaves no record, yet its bytes are still cleared below;
    // otherwise they would end up in the next call's record.
    if (Succeeded(result) && !b_ReadOnly(op)) m_Capture->Record(op, result, ints, floats, m_CaptureData);
    m_CaptureData.clear();
  }
  // The number moves on even with the trace off, so events can have gaps but stay in rising order:
  // with calls 5 and 6 untraced, the next event is 7. since() searches by that order.
  const u32 seq = mu32_Seq++;
  if (me_Trace == TraceLevel::Off) return result;
  TraceEvent event{};
  event.seq = seq;
  event.op = op;
  event.result = result;
  for (i64 value : ints) {
    if (event.intCount == 6) break;
    event.ints[event.intCount++] = value;
  }
  for (f32 value : floats) {
    if (event.floatCount == 4) break;
    event.floats[event.floatCount++] = value;
  }
  m_Events.push_back(event);
  // Counted only while tracing, so count() leaves out calls made with the level at Off.
  ++m_OpCounts[static_cast<u32>(op)];
  return result;
}

void DeviceImpl::Warn(Op op, const char* format, ...) {
  if (m_Messages.size() >= kMaxMessages) return;
  va_list arguments;
  va_start(arguments, format);
  // mu32_Seq is the number the next Done will take, so a message raised before its call's Done
  // shares that event's number, unless a nested call finishes first.
  m_Messages.push_back({mu32_Seq, Severity::Warning, op, FormatText(format, arguments)});
  va_end(arguments);
}

// Unlike Warn, the text is formatted even when the list is full, since a strict handler still gets
// an error that is not stored.
void DeviceImpl::Error(Op op, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const TraceMessage message{mu32_Seq, Severity::Error, op, FormatText(format, arguments)};
  va_end(arguments);
  if (m_Messages.size() < kMaxMessages) m_Messages.push_back(message);
  if (m_Config.strict) {
    if (ErrorHandler handler = StrictErrorHandler(); handler != nullptr) handler(message);
  }
}

// Counts down each scripted fault of this kind and returns the result of one that is due. With nth
// 3, two calls lower it to 1 and the third returns its result and erases it; nth 0 acts like 1.
// The counts live in m_Config itself, so asking twice for one call would use up two steps.
std::optional<Result> DeviceImpl::FaultFor(FaultKind kind) {
  std::optional<Result> hit;
  std::vector<CallFault>& calls = m_Config.faults.calls;
  for (auto it = calls.begin(); it != calls.end();) {
    if (it->kind != kind) {
      ++it;
    } else if (it->nth <= 1) {
      // When several are due at once, the earliest in the list gives the result, but all of them
      // are erased.
      if (!hit) hit = it->result;
      it = calls.erase(it);
    } else {
      --it->nth;
      ++it;
    }
  }
  return hit;
}

// ---- Queries of the trace ----

TraceLevel DeviceImpl::traceLevel() {
  CallGuard guard(*this);
  return me_Trace;
}

void DeviceImpl::setTraceLevel(TraceLevel level) {
  CallGuard guard(*this);
  me_Trace = level;
}

u32 DeviceImpl::nextSeq() {
  CallGuard guard(*this);
  return mu32_Seq;
}

std::vector<TraceEvent> DeviceImpl::events() {
  CallGuard guard(*this);
  return m_Events;
}

u32 DeviceImpl::count(Op op) {
  CallGuard guard(*this);
  return static_cast<u32>(op) < static_cast<u32>(Op::Count) ? m_OpCounts[static_cast<u32>(op)] : 0;
}

std::optional<TraceEvent> DeviceImpl::last(Op op) { return last(op, nullptr); }

std::optional<TraceEvent> DeviceImpl::last(Op op, const std::function<bool(const TraceEvent&)>& predicate) {
  CallGuard guard(*this);
  for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it) {
    if (it->op == op && (!predicate || predicate(*it))) return *it;
  }
  return std::nullopt;
}

std::vector<TraceEvent> DeviceImpl::since(u32 seq) {
  CallGuard guard(*this);
  // Finds the first event numbered seq or higher: of 3, 4 and 7, asking for 5 gives only 7.
  const auto first = std::lower_bound(m_Events.begin(), m_Events.end(), seq,
                                      [](const TraceEvent& event, u32 value) { return event.seq < value; });
  return std::vector<TraceEvent>(first, m_Events.end());
}

std::vector<TraceMessage> DeviceImpl::messages() {
  CallGuard guard(*this);
  return m_Messages;
}

std::vector<TraceMessage> DeviceImpl::errors() {
  CallGuard guard(*this);
  std::vector<TraceMessage> found;
  for (const TraceMessage& message : m_Messages) {
    if (message.severity == Severity::Error) found.push_back(message);
  }
  return found;
}

std::vector<DrawRecord> DeviceImpl::draws() {
  CallGuard guard(*this);
  return m_Draws;
}

// The numbering is left running, so a value taken from nextSeq() before the clear still works with
// since().
void DeviceImpl::clearTrace() {
  CallGuard guard(*this);
  m_Events.clear();
  m_Draws.clear();
  m_Messages.clear();
  std::fill(std::begin(m_OpCounts), std::end(m_OpCounts), 0u);
}

// ---- Read-back ----

u32 DeviceImpl::objectId(const Object* object) {
  CallGuard guard(*this);
  const ObjectBase* base = po_Base(object);
  return base != nullptr ? base->mu32_Id : 0;
}

SurfaceImage DeviceImpl::readSurface(Surface* surface) {
  CallGuard guard(*this);
  SurfaceImage image;
  SurfaceImpl* found = po_Mine<SurfaceImpl>(surface);
  if (found == nullptr) return image;
  // Has to come before the bytes are copied, or work still waiting for the flush would be absent
  // from the image.
  Flush();
  const LevelLayout& layout = found->Layout();
  image.desc = found->Desc();
  image.pitch = layout.pitch;
  image.rows = layout.rows;
  // With no data the description, pitch and rows are still filled in, and empty bytes are the only
  // sign.
  if (const u8* data = found->p_Data(); data != nullptr) image.bytes.assign(data, data + layout.slicePitch);
  return image;
}

SurfaceImage DeviceImpl::readLevel(BaseTexture* texture, u32 face, u32 level) {
  CallGuard guard(*this);
  SurfaceImage image;
  const ObjectBase* found = po_Base(texture);
  if (found == nullptr || found->mpo_Texture == nullptr) return image;
  const PixelStorage& storage = found->mpo_Texture->storage;
  if (face >= storage.u32_Faces() || level >= storage.u32_Levels()) return image;
  Flush();
  const LevelLayout& layout = storage.Level(level);
  image.desc = {storage.e_Format(), ResourceType::Surface, found->mu32_Usage, found->me_Pool, 0, 0,
                layout.width,       layout.height};
  image.pitch = layout.pitch;
  // The slices of a volume level are copied one after another, so 4 rows at depth 3 come out as
  // 12.
  image.rows = layout.rows * layout.depth;
  if (const u8* data = storage.p_Data(face, level); data != nullptr) image.bytes.assign(data, data + layout.bytes);
  return image;
}

std::optional<PresentedImage> DeviceImpl::presented(u32 window) {
  CallGuard guard(*this);
  const auto found = m_Presented.find(window);
  if (found == m_Presented.end()) return std::nullopt;
  return found->second;
}

u32 DeviceImpl::presentCount() {
  CallGuard guard(*this);
  return mu32_Presents;
}

Census DeviceImpl::census() {
  CallGuard guard(*this);
  Census result;
  for (const ObjectBase* object : m_Objects) {
    if (object->mu32_PublicRefs == 0) continue;
    const u32 column = object->mb_HasPool ? static_cast<u32>(object->me_Pool) : 3u;
    ++result.live[static_cast<u32>(object->me_Kind)][column];
    ++result.total;
    result.ids.push_back(object->mu32_Id);
  }
  // Sorted so that the ids do not depend on the order in which m_Objects is walked.
  std::sort(result.ids.begin(), result.ids.end());
  return result;
}

}  // namespace gfx::detail
