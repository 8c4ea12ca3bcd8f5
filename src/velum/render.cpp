/*
 * Supplies the fallback behaviour behind the client's drawing classes. Render's calls do nothing,
 * so a client may override only those it needs, while MatrixStack and KeyMapper raise an assertion
 * through MustImplement when a method is not overridden.
 */
#include "velum/render.h"

namespace velum {

namespace {
void MustImplement() { VELUM_ASSERT_TEXT("!\"You must implement this method\""); }
}  // namespace

void Render::SetMaskMode(MaskMode) {}
void Render::SetBlendingMode(BlendingMode, bool) {}
void Render::SetAddressingMode(AddressingMode, AddressingMode) {}
void Render::LoadMatrix() {}
void Render::ResetMatrix() {}
void Render::BeginFrame(UInt32) {}
void Render::EndFrame() {}
void Render::BeginLayer() {}
void Render::EndLayer() {}
void Render::SetMaterial(Material*) {}
void Render::DrawQuad() {}
void Render::SetPrimitive(ObjectTypeInfo*) {}
void Render::SetVertexPosition(UInt32, Float32, Float32, Float32) {}
void Render::SetVertexColor(UInt32, UInt32) {}
void Render::SetVertexUV(UInt32, Float32, Float32) {}

void MatrixStack::GetMatrix(const void** matrix) {
  MustImplement();
  // Gives the caller a defined null instead of an unset pointer if execution goes on after the
  // assertion.
  if (matrix != nullptr) *matrix = nullptr;
}
void MatrixStack::Push() { MustImplement(); }
void MatrixStack::Pop() { MustImplement(); }
void MatrixStack::Translate(Float32, Float32, Float32) { MustImplement(); }
void MatrixStack::Scale(Float32, Float32, Float32) { MustImplement(); }
void MatrixStack::Rotate(Float32, Float32, Float32, Float32) { MustImplement(); }

// If execution continues past the assertion, false means that no key matches.
bool KeyMapper::IsKey(UInt32, const UInt32*) {
  MustImplement();
  return false;
}

bool KeyMapper::IsSliderKey(UInt32, const UInt32*) {
  MustImplement();
  return false;
}

}  // namespace velum
