// The headless client kit of the UI library: everything a client gives
// the library, without a window, a device or files. A recording render
// turns every quad into one printable record (the golden quad lists of the
// tests), a 3x3 affine matrix stack transforms the corners, a table key
// mapper answers key queries, textures come from a table of names and
// sizes, and files from memory. ClientScope does the engine's share of the
// set-up for tests: it obtains the factory, render, matrix stack and key
// mapper from the client factory, makes the display stack, interpolator
// and material manager, and publishes all seven.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velum/displaystack.h"
#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/interpolator.h"
#include "velum/material.h"
#include "velum/materialmanager.h"
#include "velum/render.h"

namespace uikit {

// A 2D affine transform: rows of a 3x3 matrix whose last row is (0, 0, 1);
// a point (x, y) maps to (m[0][0] x + m[0][1] y + m[0][2], m[1][0] x +
// m[1][1] y + m[1][2]).
struct Matrix {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Matrix operator*(const Matrix& o) const;
  void Apply(float x, float y, float* outX, float* outY) const;
  static Matrix Translation(float x, float y);
  static Matrix Scaling(float x, float y);
  static Matrix Rotation(float radians);
};

class KitMatrixStack : public velum::MatrixStack {
 public:
  KitMatrixStack();
  // One identity level.
  bool Init() override;
  void GetMatrix(const void** matrix) override;
  void Push() override;
  // A pop of the last level is counted and leaves it.
  void Pop() override;
  void Translate(float x, float y, float z) override;
  void Scale(float x, float y, float z) override;
  void Rotate(float x, float y, float z, float angle) override;

  const Matrix& Top() const { return stack_.back(); }
  std::size_t Depth() const { return stack_.size(); }
  std::size_t PushCount() const { return pushes_; }
  std::size_t UnbalancedPops() const { return unbalancedPops_; }

 private:
  std::vector<Matrix> stack_;
  std::size_t pushes_ = 0;
  std::size_t unbalancedPops_ = 0;
};

// What a texture file is: its size and whether it can be drawn.
struct TextureInfo {
  unsigned width = 0;
  unsigned height = 0;
  bool ready = true;
};

// Texture files by name (compared as the library's file names are:
// without regard to case, "\" = "/").
class TextureTable {
 public:
  void Add(const std::string& name, TextureInfo info) { entries_[Fold(name)] = info; }
  const TextureInfo* Find(const std::string& name) const;
  static std::string Fold(const std::string& name);

 private:
  std::map<std::string, TextureInfo> entries_;
};

class KitTexture : public velum::Texture {
 public:
  explicit KitTexture(const TextureTable& table) : table_(table) {}
  // Looks the file up in the table; a name the table lacks leaves the
  // texture unloaded (not ready, size 0) and answers false.
  bool Load(const velum::FileName& fileName, velum::UInt32 loadMode) override;
  velum::UInt16 GetWidth() const override { return width_; }
  velum::UInt16 GetHeight() const override { return height_; }
  bool IsReady() const override { return ready_; }

  const std::string& GetName() const { return name_; }
  unsigned LoadCount() const { return loads_; }
  velum::UInt32 LastLoadMode() const { return lastMode_; }

 private:
  const TextureTable& table_;
  std::string name_;
  velum::UInt16 width_ = 0;
  velum::UInt16 height_ = 0;
  bool ready_ = false;
  unsigned loads_ = 0;
  velum::UInt32 lastMode_ = 0;
};

// Files in memory by name (compared as the library's file names are).
class FileStore {
 public:
  void Add(const std::string& name, std::vector<unsigned char> bytes) {
    files_[TextureTable::Fold(name)] = std::move(bytes);
  }
  const std::vector<unsigned char>* Find(const std::string& name) const;

 private:
  std::map<std::string, std::vector<unsigned char>> files_;
};

// Reads a file of the store: packages (kinds 1 and 2) and fonts (kind 6);
// other kinds do not open. Reads go on from where the last one stopped.
class MemoryFileReader : public velum::FileReader {
 public:
  explicit MemoryFileReader(const FileStore& store) : store_(store) {}
  bool Open(const velum::FileName& name) override;
  void Close() override;
  // False (nothing copied) when fewer bytes are left.
  bool Read(void* data, velum::UInt32 length) override;
  velum::UInt32 GetFileSize() const override;

 private:
  const FileStore& store_;
  const std::vector<unsigned char>* file_ = nullptr;
  std::size_t position_ = 0;
};

class KitFactory : public velum::Factory {
 public:
  KitFactory(const TextureTable& textures, const FileStore& files) : textures_(textures), files_(files) {}
  // A KitTexture over the table (null while GiveNoTextures is set).
  velum::Texture* CreateTexture() override;
  velum::FileReader* CreateFileReader(velum::UInt32 flag) override;
  void GiveNoTextures(bool none) { noTextures_ = none; }

 private:
  const TextureTable& textures_;
  const FileStore& files_;
  bool noTextures_ = false;
};

// One quad as the render received it.
struct QuadRecord {
  std::string primitive;  // the drawing widget's class
  int blendingMode = -1;
  bool alphaFirst = false;
  int addressingU = -1;  // -1: not set since the last quad
  int addressingV = -1;
  int maskMode = -1;
  float z = 0;
  float x[4] = {}, y[4] = {};  // corners through the loaded matrix
  unsigned color[4] = {};
  bool hasUV = false;
  float u[4] = {}, v[4] = {};
  std::string texture;  // the material's texture name; "-" without material

  // "Image blend 0 first 0 addr 2,2 mask 0 z 1 | 10,20 110,20 110,60 10,60 |
  //  ffffffff ... | 0,0 1,0 1,1 0,1 | tex.tga"
  std::string ToString() const;
};

class RecordingRender : public velum::Render {
 public:
  bool Init() override { return true; }
  void SetMaskMode(velum::MaskMode mode) override;
  void SetBlendingMode(velum::BlendingMode mode, bool alphaFirst) override;
  void SetAddressingMode(velum::AddressingMode u, velum::AddressingMode v) override;
  void LoadMatrix() override;
  void ResetMatrix() override;
  void BeginFrame(velum::UInt32 flag) override;
  void EndFrame() override;
  void BeginLayer() override;
  void EndLayer() override;
  void SetMaterial(velum::Material* material) override;
  void DrawQuad() override;
  void SetPrimitive(velum::ObjectTypeInfo* primitive) override;
  void SetVertexPosition(velum::UInt32 index, float x, float y, float z) override;
  void SetVertexColor(velum::UInt32 index, velum::UInt32 color) override;
  void SetVertexUV(velum::UInt32 index, float u, float v) override;

  const std::vector<QuadRecord>& Quads() const { return quads_; }
  // The records, one line each.
  std::string Print() const;
  void Clear() { quads_.clear(); }
  // Mask modes applied while the display stack was dirty.
  std::size_t AppliedMaskModes() const { return appliedMasks_; }
  int Frames() const { return frames_; }

 private:
  QuadRecord next_;
  Matrix matrix_;
  float pz_[4] = {};
  std::vector<QuadRecord> quads_;
  std::size_t appliedMasks_ = 0;
  int frames_ = 0;
  int frameWord_ = 0;
};

// Semantic keys from a table of key codes.
class TableKeyMapper : public velum::KeyMapper {
 public:
  void Bind(velum::UInt32 key, velum::UInt32 code) { keys_.insert({key, code}); }
  void BindSlider(velum::UInt32 key, velum::UInt32 code) { sliderKeys_.insert({key, code}); }
  bool IsKey(velum::UInt32 key, const velum::UInt32* keyCode) override;
  bool IsSliderKey(velum::UInt32 key, const velum::UInt32* keyCode) override;

 private:
  std::multimap<velum::UInt32, velum::UInt32> keys_;
  std::multimap<velum::UInt32, velum::UInt32> sliderKeys_;
};

// Fills each null out-pointer with the kit's object.
class KitClientFactory : public velum::ClientFactory {
 public:
  KitClientFactory(const TextureTable& textures, const FileStore& files) : textures_(textures), files_(files) {}
  void CreateObjects(velum::Factory** factory, velum::Render** render, velum::MatrixStack** matrixStack,
                     velum::KeyMapper** keyMapper) override;

 private:
  const TextureTable& textures_;
  const FileStore& files_;
};

// The engine's share of a client's set-up, for tests: the client factory's
// four objects and the display stack, interpolator and material manager,
// made, initialised and published; withdrawn and destroyed in reverse.
class ClientScope {
 public:
  ClientScope();
  ~ClientScope();
  ClientScope(const ClientScope&) = delete;
  ClientScope& operator=(const ClientScope&) = delete;

  TextureTable& Textures() { return textures_; }
  FileStore& Files() { return files_; }
  KitFactory& Factory() { return *static_cast<KitFactory*>(factory_); }
  RecordingRender& Render() { return *static_cast<RecordingRender*>(render_); }
  KitMatrixStack& Matrices() { return *static_cast<KitMatrixStack*>(matrices_); }
  TableKeyMapper& Keys() { return *static_cast<TableKeyMapper*>(keys_); }
  velum::DisplayStack& Display() { return *display_; }
  velum::Interpolator& Interpolator() { return *interpolator_; }
  velum::MaterialManager& Materials() { return *materials_; }

 private:
  TextureTable textures_;
  FileStore files_;
  velum::Factory* factory_ = nullptr;
  velum::Render* render_ = nullptr;
  velum::MatrixStack* matrices_ = nullptr;
  velum::KeyMapper* keys_ = nullptr;
  velum::DisplayStack* display_ = nullptr;
  velum::Interpolator* interpolator_ = nullptr;
  velum::MaterialManager* materials_ = nullptr;
};

}  // namespace uikit
