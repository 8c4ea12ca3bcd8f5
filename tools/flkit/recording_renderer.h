// A recording tove::Renderer: every call the movie library makes on it,
// with its arguments, in order, as a line of text; the answers, the
// supported vertex formats and the cache handles are set by the test. The
// vertex data of feeds and direct draws is kept as floats, and every draw
// records the shape matrix the renderer reads through its state pointer.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tove/lib/tove_engine.h"

namespace flkittest {

class RecordingRenderer : public tove::Renderer {
 public:
  struct Call {
    std::string line;              // "Name arg arg ..."
    std::vector<f32> vertices;     // feeds and direct draws: the vertex data as floats
    std::vector<f32> shapeMatrix;  // draws: the top of the shape stack, 16 values
  };

  RecordingRenderer();

  // Lines of the calls, in order; the calls whose line starts with `name`.
  std::vector<std::string> Lines() const;
  std::vector<const Call*> CallsNamed(const std::string& name) const;
  void Clear() { calls.clear(); }

  // Answers. Every operation succeeds unless named in `failures` (with its
  // result); caches get handles 1, 2, ... with their vertex count x vertex
  // size as size, or `u32_HandleOverride` and `u32_SizeOverride` when set.
  std::set<tove::VertexFormat> formats;
  u32 u32_XYMinimum = 8;
  std::map<std::string, i32> failures;
  bool b_OverrideHandle = false;
  u32 u32_HandleOverride = 0;
  bool b_OverrideSize = false;
  u32 u32_SizeOverride = 0;
  std::vector<Call> calls;

  tove::Result BeginRendering(tove::Player* player) override;
  tove::Result EndRendering() override;
  u32 CreateVertexCache(u32 vertexCount, tove::VertexFormat format, u32* size) override;
  tove::Result DeleteVertexCache(u32 handle) override;
  tove::Result FeedVertexCache(u32 handle, const void* vertices, u32 first, u32 vertexCount,
                               tove::VertexFormat format) override;
  tove::Result RenderVertexCache(u32 handle, u32 first, u32 vertexCount, tove::VertexFormat format, u32 mode) override;
  tove::Result RenderDirect(const void* vertices, u32 vertexCount, tove::VertexFormat format, u32 mode) override;
  tove::Result RenderBitmapList(const void* vertices, u32 vertexCount) override;
  tove::Result SetColor(u32 colour) override;
  tove::Result ApplyTexture(tove::Texture* texture, u32 mode) override;
  tove::Result SetAddressingMode(u32 modeU, u32 modeV) override;
  tove::Result SetPixelHandling(const f32 transform[8], u32 pixelHandling) override;
  tove::Result ApplyGradient(tove::Gradient* gradient) override;
  tove::Result StartMask() override;
  tove::Result IncrementMask() override;
  tove::Result EndMask() override;
  tove::Result StartMasked() override;
  tove::Result EndMasked() override;
  bool SupportsVertexFormat(tove::VertexFormat format) override;
  u32 GetXYFormatMinVertexCount() override;

 private:
  tove::Result Answer(const std::string& name, const std::string& line);
  void KeepVertices(const void* vertices, u32 count, tove::VertexFormat format);
  void KeepShapeMatrix();
  u32 mu32_NextHandle = 1;
};

}  // namespace flkittest
