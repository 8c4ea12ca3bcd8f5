/*
 * Logs the drawing calls made on it and answers them from settings. Operations that return a
 * Result go through Answer, which appends a Call and looks up a preset failure; the Keep helpers
 * then add vertex data or the shape matrix to that newest entry. The order therefore matters:
 * Answer first, Keep afterwards.
 */
#include "flkit/recording_renderer.h"

#include <cstring>
#include <sstream>

#include "tove/lib/tove_renderer_private.h"

namespace flkittest {

namespace {

// Numbers use the stream's default six significant digits, so 0.5 stays "0.5" but 1234567 is
// written as "1.23457e+06". Expected lines in a test must follow the same rounding.
std::string RecordingLine(const std::string& name, std::initializer_list<double> args) {
  std::ostringstream line;
  line << name;
  for (double arg : args) line << ' ' << arg;
  return line.str();
}

}  // namespace

// Starts with all four of these formats supported; a test erases entries to make
// SupportsVertexFormat refuse them.
RecordingRenderer::RecordingRenderer()
    : formats{tove::VERTEX_XY32, tove::VERTEX_XY32UV32, tove::VERTEX_XY32C32, tove::VERTEX_XY32UV32C32} {}

std::vector<std::string> RecordingRenderer::Lines() const {
  std::vector<std::string> lines;
  for (const Call& call : calls) lines.push_back(call.line);
  return lines;
}

// The name must be followed by a space or the end of the line, so "StartMask" does not also find
// "StartMasked". The pointers lead into calls and go stale once another call is recorded or Clear
// runs.
std::vector<const RecordingRenderer::Call*> RecordingRenderer::CallsNamed(const std::string& name) const {
  std::vector<const Call*> found;
  for (const Call& call : calls) {
    if (call.line.compare(0, name.size(), name) == 0 &&
        (call.line.size() == name.size() || call.line[name.size()] == ' '))
      found.push_back(&call);
  }
  return found;
}

// The line is logged before the failure is looked up, so failed calls appear in the log too. The
// key is the bare name, and an entry keeps failing each such call until the test removes it.
tove::Result RecordingRenderer::Answer(const std::string& name, const std::string& line) {
  calls.push_back({line, {}, {}});
  auto failure = failures.find(name);
  return failure != failures.end() ? tove::Result(failure->second) : tove::Result(0);
}

void RecordingRenderer::KeepVertices(const void* vertices, u32 count, tove::VertexFormat format) {
  // Counts 4-byte units: 3 vertices of 8 bytes give 3 * 8 / 4 = 6 floats. The bytes are copied
  // unconverted, so a packed colour would show up as its raw bits.
  const u32 floats = count * tove::u32_VertexSize(format) / 4;
  std::vector<f32>& kept = calls.back().vertices;
  kept.resize(floats);
  // With null vertices the entry keeps its full length, filled with zeros by resize.
  if (vertices != nullptr && floats != 0) std::memcpy(kept.data(), vertices, floats * 4);
}

void RecordingRenderer::KeepShapeMatrix() {
  // Without a state the entry's matrix stays empty, which a test can tell from a recorded one of
  // 16 values.
  if (mp_State == nullptr) return;
  const tove::Matrix44 top = mp_State->GetShapeMatrix();
  calls.back().shapeMatrix.assign(top.af32_Values, top.af32_Values + 16);
}

tove::Result RecordingRenderer::BeginRendering(tove::Player*) { return Answer("BeginRendering", "BeginRendering"); }
tove::Result RecordingRenderer::EndRendering() { return Answer("EndRendering", "EndRendering"); }

u32 RecordingRenderer::CreateVertexCache(u32 vertexCount, tove::VertexFormat format, u32* size) {
  // An override leaves the counter alone: if the second of three caches is overridden, the others
  // get 1 and 2. This method bypasses Answer, so a "CreateVertexCache" entry in failures has no
  // effect.
  const u32 handle = b_OverrideHandle ? u32_HandleOverride : mu32_NextHandle++;
  const u32 bytes = b_OverrideSize ? u32_SizeOverride : vertexCount * tove::u32_VertexSize(format);
  calls.push_back({RecordingLine("CreateVertexCache", {double(vertexCount), double(format)}), {}, {}});
  if (size != nullptr) *size = bytes;
  return handle;
}

tove::Result RecordingRenderer::DeleteVertexCache(u32 handle) {
  return Answer("DeleteVertexCache", RecordingLine("DeleteVertexCache", {double(handle)}));
}

tove::Result RecordingRenderer::FeedVertexCache(u32 handle, const void* vertices, u32 first, u32 vertexCount,
                                                tove::VertexFormat format) {
  const tove::Result result =
      Answer("FeedVertexCache",
             RecordingLine("FeedVertexCache", {double(handle), double(first), double(vertexCount), double(format)}));
  // Kept even when the answer is a failure, so a test can inspect what was offered.
  KeepVertices(vertices, vertexCount, format);
  return result;
}

tove::Result RecordingRenderer::RenderVertexCache(u32 handle, u32 first, u32 vertexCount, tove::VertexFormat format,
                                                  u32 mode) {
  const tove::Result result = Answer(
      "RenderVertexCache", RecordingLine("RenderVertexCache", {double(handle), double(first), double(vertexCount),
                                                               double(format), double(mode)}));
  KeepShapeMatrix();
  return result;
}

tove::Result RecordingRenderer::RenderDirect(const void* vertices, u32 vertexCount, tove::VertexFormat format,
                                             u32 mode) {
  const tove::Result result =
      Answer("RenderDirect", RecordingLine("RenderDirect", {double(vertexCount), double(format), double(mode)}));
  KeepVertices(vertices, vertexCount, format);
  KeepShapeMatrix();
  return result;
}

tove::Result RecordingRenderer::RenderBitmapList(const void*, u32 vertexCount) {
  return Answer("RenderBitmapList", RecordingLine("RenderBitmapList", {double(vertexCount)}));
}

tove::Result RecordingRenderer::SetColor(u32 colour) {
  // Split from the lowest byte up: 0x80FF4020 is logged as "SetColor 32 64 255 128".
  return Answer("SetColor", RecordingLine("SetColor", {double(colour & 0xFF), double((colour >> 8) & 0xFF),
                                                       double((colour >> 16) & 0xFF), double(colour >> 24)}));
}

tove::Result RecordingRenderer::ApplyTexture(tove::Texture* texture, u32 mode) {
  // Only presence is logged, as an address would differ from run to run.
  return Answer("ApplyTexture", RecordingLine("ApplyTexture", {texture != nullptr ? 1.0 : 0.0, double(mode)}));
}

tove::Result RecordingRenderer::SetAddressingMode(u32 modeU, u32 modeV) {
  return Answer("SetAddressingMode", RecordingLine("SetAddressingMode", {double(modeU), double(modeV)}));
}

tove::Result RecordingRenderer::SetPixelHandling(const f32 transform[8], u32 pixelHandling) {
  return Answer("SetPixelHandling",
                RecordingLine("SetPixelHandling", {transform[0], transform[1], transform[2], transform[3], transform[4],
                                                   transform[5], transform[6], transform[7], double(pixelHandling)}));
}

tove::Result RecordingRenderer::ApplyGradient(tove::Gradient* gradient) {
  return Answer("ApplyGradient", RecordingLine("ApplyGradient", {gradient != nullptr ? 1.0 : 0.0}));
}

tove::Result RecordingRenderer::StartMask() { return Answer("StartMask", "StartMask"); }
tove::Result RecordingRenderer::IncrementMask() { return Answer("IncrementMask", "IncrementMask"); }
tove::Result RecordingRenderer::EndMask() { return Answer("EndMask", "EndMask"); }
tove::Result RecordingRenderer::StartMasked() { return Answer("StartMasked", "StartMasked"); }
tove::Result RecordingRenderer::EndMasked() { return Answer("EndMasked", "EndMasked"); }

// This query and the one below leave no entry in calls.
bool RecordingRenderer::SupportsVertexFormat(tove::VertexFormat format) { return formats.count(format) != 0; }
u32 RecordingRenderer::GetXYFormatMinVertexCount() { return u32_XYMinimum; }

}  // namespace flkittest
