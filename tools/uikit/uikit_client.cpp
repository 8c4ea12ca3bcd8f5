/*
 * Implements the client side of the UI library in memory and records what the library draws. A
 * quad is gathered in next_ by the render's setters; DrawQuad moves its corners through the matrix
 * last taken by LoadMatrix and appends the result, which Print turns into text. Textures and files
 * are looked up by folded name in tables that the factory's objects refer to, so the tables must
 * outlive those objects. ClientScope owns both the tables and the objects and ties their lifetimes
 * together.
 */
#include "uikit/uikit_client.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace uikit {

// ---- Matrix

Matrix Matrix::operator*(const Matrix& o) const {
  // Points are column vectors, so a * b applies b first and then a.
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
  return r;
}

void Matrix::Apply(float x, float y, float* outX, float* outY) const {
  *outX = m[0][0] * x + m[0][1] * y + m[0][2];
  *outY = m[1][0] * x + m[1][1] * y + m[1][2];
}

Matrix Matrix::Translation(float x, float y) {
  Matrix r;
  r.m[0][2] = x;
  r.m[1][2] = y;
  return r;
}

Matrix Matrix::Scaling(float x, float y) {
  Matrix r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  return r;
}

Matrix Matrix::Rotation(float radians) {
  // A positive angle turns the x axis towards the y axis: at 90 degrees (1, 0) goes to (0, 1).
  Matrix r;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  return r;
}

// ---- KitMatrixStack

KitMatrixStack::KitMatrixStack() { Init(); }

// Calling it again drops the pushed levels but keeps the push and pop counters.
bool KitMatrixStack::Init() {
  stack_.assign(1, Matrix{});
  return true;
}

// The pointer leads into the vector, so a later Push may leave it dangling; copy the matrix at
// once, as LoadMatrix does.
void KitMatrixStack::GetMatrix(const void** matrix) {
  if (matrix != nullptr) *matrix = &stack_.back();
}

void KitMatrixStack::Push() {
  // The new level starts as a copy of its parent, so transforms accumulate and Pop brings the
  // parent's back.
  stack_.push_back(stack_.back());
  ++pushes_;
}

void KitMatrixStack::Pop() {
  if (stack_.size() <= 1) {
    ++unbalancedPops_;
    return;
  }
  stack_.pop_back();
}

// Each operation applies to points before the ones already on the level.
void KitMatrixStack::Translate(float x, float y, float) { stack_.back() = stack_.back() * Matrix::Translation(x, y); }

void KitMatrixStack::Scale(float x, float y, float) { stack_.back() = stack_.back() * Matrix::Scaling(x, y); }

// Turns by degrees about the pivot (x, y): the rightmost factor first brings the pivot to the
// origin. With pivot (10, 0) and 90 degrees, (11, 0) becomes (1, 0), then (0, 1), then (10, 1).
void KitMatrixStack::Rotate(float x, float y, float, float angle) {
  stack_.back() = stack_.back() * Matrix::Translation(x, y) * Matrix::Rotation(angle * 0.017453292f) *
                  Matrix::Translation(-x, -y);
}

// ---- Textures and files

std::string TextureTable::Fold(const std::string& name) {
  // Names are folded both when stored and when looked up, so "UI\A.TGA" finds "ui/a.tga". Only the
  // letters A-Z change case.
  std::string folded = name;
  for (char& c : folded) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

const TextureInfo* TextureTable::Find(const std::string& name) const {
  const auto it = entries_.find(Fold(name));
  return it != entries_.end() ? &it->second : nullptr;
}

// The count, mode and name are recorded before the result is known, so failed loads show up too.
// True means the table has the name; an entry marked not ready still loads, with its size, but
// IsReady stays false.
bool KitTexture::Load(const velum::FileName& fileName, velum::UInt32 loadMode) {
  ++loads_;
  lastMode_ = loadMode;
  name_ = fileName.GetFullName();
  const TextureInfo* info = table_.Find(name_);
  width_ = info != nullptr ? static_cast<velum::UInt16>(info->width) : 0;
  height_ = info != nullptr ? static_cast<velum::UInt16>(info->height) : 0;
  ready_ = info != nullptr && info->ready;
  return info != nullptr;
}

const std::vector<unsigned char>* FileStore::Find(const std::string& name) const {
  const auto it = files_.find(TextureTable::Fold(name));
  return it != files_.end() ? &it->second : nullptr;
}

bool MemoryFileReader::Open(const velum::FileName& name) {
  // Closing first means a refused or failed open leaves no earlier file readable.
  Close();
  const velum::UInt32 kind = name.GetFileKind();
  if (kind != 1 && kind != 2 && kind != 6) return false;
  file_ = store_.Find(name.GetFullName());
  return file_ != nullptr;
}

void MemoryFileReader::Close() {
  file_ = nullptr;
  position_ = 0;
}

bool MemoryFileReader::Read(void* data, velum::UInt32 length) {
  // Comparing with the bytes left, instead of adding length to the position, avoids overflow. A
  // null data pointer fails even for length 0.
  if (file_ == nullptr || data == nullptr || file_->size() - position_ < length) return false;
  if (length > 0) std::memcpy(data, file_->data() + position_, length);
  position_ += length;
  return true;
}

velum::UInt32 MemoryFileReader::GetFileSize() const {
  return file_ != nullptr ? static_cast<velum::UInt32>(file_->size()) : 0;
}

velum::Texture* KitFactory::CreateTexture() { return noTextures_ ? nullptr : new KitTexture(textures_); }

velum::FileReader* KitFactory::CreateFileReader(velum::UInt32) { return new MemoryFileReader(files_); }

// ---- RecordingRender

namespace {

std::string Number(float v) {
  char text[32];
  // Negative zero compares equal to 0.0 and so prints as "0", not "-0", which keeps equal quads
  // textually equal.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v) == 0.0 ? 0.0 : static_cast<double>(v));
  return text;
}

}  // namespace

std::string QuadRecord::ToString() const {
  std::string s = primitive + " blend " + std::to_string(blendingMode) + " first " + (alphaFirst ? "1" : "0");
  // The sign of addressingU alone decides whether the pair is printed, as both are set and reset
  // together.
  s += " addr " + (addressingU < 0 ? std::string("-") : std::to_string(addressingU) + "," + std::to_string(addressingV));
  s += " mask " + std::to_string(maskMode) + " z " + Number(z) + " |";
  for (int i = 0; i < 4; ++i) s += " " + Number(x[i]) + "," + Number(y[i]);
  s += " |";
  for (unsigned c : color) {
    char text[16];
    std::snprintf(text, sizeof text, " %08x", c);
    s += text;
  }
  s += " |";
  if (!hasUV) s += " -";
  for (int i = 0; hasUV && i < 4; ++i) s += " " + Number(u[i]) + "," + Number(v[i]);
  s += " | " + texture;
  return s;
}

void RecordingRender::SetMaskMode(velum::MaskMode mode) {
  next_.maskMode = mode;
  velum::DisplayStack* display = velum::DisplayStack::GetSingleton();
  // Clearing the flag makes each change of the display stack count once, however many mask modes
  // follow it.
  if (display != nullptr && display->IsDirty()) {
    ++appliedMasks_;
    display->ClearDirty();
  }
}

void RecordingRender::SetBlendingMode(velum::BlendingMode mode, bool alphaFirst) {
  next_.blendingMode = mode;
  next_.alphaFirst = alphaFirst;
}

void RecordingRender::SetAddressingMode(velum::AddressingMode u, velum::AddressingMode v) {
  next_.addressingU = u;
  next_.addressingV = v;
}

// Takes a copy, so later changes to the stack do not reach quads until the next call. Without a
// published stack the identity is used. The cast requires a stack whose GetMatrix yields a Matrix,
// as KitMatrixStack's does.
void RecordingRender::LoadMatrix() {
  const void* top = nullptr;
  if (velum::MatrixStack* stack = velum::MatrixStack::GetSingleton()) stack->GetMatrix(&top);
  matrix_ = top != nullptr ? *static_cast<const Matrix*>(top) : Matrix{};
}

void RecordingRender::ResetMatrix() { matrix_ = Matrix{}; }

void RecordingRender::BeginFrame(velum::UInt32) {
  frameWord_ = -1;
  ++frames_;
}

void RecordingRender::EndFrame() {}
void RecordingRender::BeginLayer() {}
void RecordingRender::EndLayer() {}

void RecordingRender::SetMaterial(velum::Material* material) {
  // "-" stands for no material, "?" for a material whose texture is null or not a KitTexture.
  next_.texture = "-";
  if (material == nullptr) return;
  const velum::Texture* texture = material->GetTexture();
  const KitTexture* kit = texture != nullptr ? dynamic_cast<const KitTexture*>(texture) : nullptr;
  next_.texture = kit != nullptr ? kit->GetName() : "?";
}

void RecordingRender::SetPrimitive(velum::ObjectTypeInfo* primitive) {
  next_.primitive = primitive != nullptr ? primitive->GetName() : "?";
}

// Corners are kept untransformed until DrawQuad, so the matrix that counts is the one loaded at
// the draw. An index above 3 is ignored.
void RecordingRender::SetVertexPosition(velum::UInt32 index, float x, float y, float z) {
  if (index >= 4) return;
  next_.x[index] = x;
  next_.y[index] = y;
  pz_[index] = z;
}

void RecordingRender::SetVertexColor(velum::UInt32 index, velum::UInt32 color) {
  if (index < 4) next_.color[index] = color;
}

void RecordingRender::SetVertexUV(velum::UInt32 index, float u, float v) {
  if (index >= 4) return;
  next_.hasUV = true;
  next_.u[index] = u;
  next_.v[index] = v;
}

void RecordingRender::DrawQuad() {
  QuadRecord record = next_;
  record.z = pz_[0];
  // Reads from next_ and writes to the copy, so drawing again without new corners does not
  // transform them twice. The z comes from corner 0 and bypasses the matrix.
  for (int i = 0; i < 4; ++i) matrix_.Apply(next_.x[i], next_.y[i], &record.x[i], &record.y[i]);
  quads_.push_back(record);
  // Per-quad data starts afresh; the primitive and the states stay.
  next_.hasUV = false;
  next_.addressingU = next_.addressingV = -1;
}

std::string RecordingRender::Print() const {
  std::string text;
  for (const QuadRecord& q : quads_) text += q.ToString() + "\n";
  return text;
}

// ---- Keys

namespace {

// A key may have several codes, and one match is enough. Keys at or above keyCount are refused
// even when bound.
bool KitKeyIn(const std::multimap<velum::UInt32, velum::UInt32>& table, velum::UInt32 key, velum::UInt32 keyCount,
              const velum::UInt32* keyCode) {
  if (keyCode == nullptr || key >= keyCount) return false;
  const auto range = table.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == *keyCode) return true;
  return false;
}

}  // namespace

bool TableKeyMapper::IsKey(velum::UInt32 key, const velum::UInt32* keyCode) {
  return KitKeyIn(keys_, key, NB_KEYS, keyCode);
}

bool TableKeyMapper::IsSliderKey(velum::UInt32 key, const velum::UInt32* keyCode) {
  return KitKeyIn(sliderKeys_, key, NB_SLIDER_KEYS, keyCode);
}

// ---- Client factory and scope

void KitClientFactory::CreateObjects(velum::Factory** factory, velum::Render** render,
                                     velum::MatrixStack** matrixStack, velum::KeyMapper** keyMapper) {
  // A slot that is already filled is left alone, so a caller can supply its own object.
  if (factory != nullptr && *factory == nullptr) *factory = new KitFactory(textures_, files_);
  if (render != nullptr && *render == nullptr) *render = new RecordingRender();
  if (matrixStack != nullptr && *matrixStack == nullptr) *matrixStack = new KitMatrixStack();
  if (keyMapper != nullptr && *keyMapper == nullptr) *keyMapper = new TableKeyMapper();
}

ClientScope::ClientScope() {
  // The factory object may be local because what it creates refers to the scope's tables, not to
  // it. The four pointers start null, so each gets the kit's type that the accessors cast to.
  KitClientFactory client(textures_, files_);
  client.CreateObjects(&factory_, &render_, &matrices_, &keys_);
  velum::Factory::SetSingleton(factory_);
  velum::Render::SetSingleton(render_);
  velum::MatrixStack::SetSingleton(matrices_);
  velum::KeyMapper::SetSingleton(keys_);
  display_ = new velum::DisplayStack();
  velum::DisplayStack::SetSingleton(display_);
  interpolator_ = new velum::Interpolator();
  velum::Interpolator::SetSingleton(interpolator_);
  materials_ = new velum::MaterialManager();
  velum::MaterialManager::SetSingleton(materials_);
  // Initialising starts only after all seven are published, so an Init can reach the others
  // through their singletons.
  factory_->Init();
  render_->Init();
  matrices_->Init();
  keys_->Init();
  display_->Init();
  interpolator_->Init();
  materials_->Init();
}

ClientScope::~ClientScope() {
  // Runs opposite to creation, with the factory last. The tables are members, so they outlive this
  // body and the objects that refer to them.
  delete materials_;
  delete interpolator_;
  delete display_;
  delete keys_;
  delete matrices_;
  delete render_;
  delete factory_;
}

}  // namespace uikit
