// The client's drawing interfaces, published by the engine as singletons:
// `Render` draws primitives, `MatrixStack` keeps the 2D transforms and
// `KeyMapper` tells what a device key means. The library's own versions
// draw nothing; the matrix stack's and key mapper's queries report that the
// client must implement them. `ClientFactory` is how the engine obtains the
// client's factory and these three objects.
//
// A widget draws a quad in this order: SetPrimitive with its class,
// SetBlendingMode, SetAddressingMode (textured quads), SetMaskMode with the
// display stack's mode; the matrix stack's Push, Translate and Rotate; then
// LoadMatrix, SetMaterial, the four vertices' positions (z from the display
// stack), colours and texture coordinates, DrawQuad, ResetMatrix and the
// matrix stack's Pop.
#pragma once

#include "velum/singleton.h"
#include "velum/typetraits.h"

namespace velum {

class Factory;
class Material;

class Render : public Singleton<Render> {
 public:
  ~Render() override = default;
  bool Init() override = 0;
  // Applied by the client only while the display stack is dirty (it then
  // clears the flag).
  virtual void SetMaskMode(MaskMode mode);
  virtual void SetBlendingMode(BlendingMode mode, bool alphaFirst);
  virtual void SetAddressingMode(AddressingMode u, AddressingMode v);
  // Takes the matrix stack's current matrix.
  virtual void LoadMatrix();
  // After a primitive.
  virtual void ResetMatrix();
  virtual void BeginFrame(UInt32 flag);
  virtual void EndFrame();
  virtual void BeginLayer();
  virtual void EndLayer();
  // The material of the next quad, or null for an untextured one.
  virtual void SetMaterial(Material* material);
  virtual void DrawQuad();
  // The class of the widget that draws (a type object).
  virtual void SetPrimitive(ObjectTypeInfo* primitive);
  virtual void SetVertexPosition(UInt32 index, Float32 x, Float32 y, Float32 z);
  virtual void SetVertexColor(UInt32 index, UInt32 color);
  virtual void SetVertexUV(UInt32 index, Float32 u, Float32 v);
};

class MatrixStack : public Singleton<MatrixStack> {
 public:
  ~MatrixStack() override = default;
  bool Init() override = 0;
  // The current matrix (its format is the client's).
  virtual void GetMatrix(const void** matrix);
  // The new top is a copy of the current one.
  virtual void Push();
  virtual void Pop();
  virtual void Translate(Float32 x, Float32 y, Float32 z);
  virtual void Scale(Float32 x, Float32 y, Float32 z);
  // Turns by angle degrees around the z axis about the point (x, y, z).
  virtual void Rotate(Float32 x, Float32 y, Float32 z, Float32 angle);
};

class KeyMapper : public Singleton<KeyMapper> {
 public:
  // Semantic keys of IsKey.
  enum Key : UInt32 { KEY_UP = 0, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_VALIDATE, KEY_CANCEL, NB_KEYS };
  // Semantic keys of IsSliderKey.
  enum SliderKey : UInt32 {
    SLIDER_UP = 0, SLIDER_DOWN, SLIDER_LEFT, SLIDER_RIGHT, SLIDER_HOME, SLIDER_END, SLIDER_VALIDATE, SLIDER_CANCEL,
    NB_SLIDER_KEYS
  };

  ~KeyMapper() override = default;
  bool Init() override { return true; }
  // Whether the input's key code means the semantic key.
  virtual bool IsKey(UInt32 key, const UInt32* keyCode);
  virtual bool IsSliderKey(UInt32 key, const UInt32* keyCode);
};

// The client's source of the factory and the three drawing objects: fills
// each of the four out-pointers that is null with a new object of the
// client's classes (the engine owns them from then on).
class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  virtual void CreateObjects(Factory** factory, Render** render, MatrixStack** matrixStack,
                             KeyMapper** keyMapper) = 0;
};

}  // namespace velum
