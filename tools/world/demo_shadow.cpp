/*
 * Adds a plate, a cube that casts a shadow on it and a glowing cube, each as five mesh entries
 * plus an object that refers to their visual. The first two differ from a plain mesh in the visual
 * modifier's values, the third in its material. The meshes of plate and caster go in before either
 * object, and a failure stops the chain with earlier references still in `objects`.
 */
#include "world/demo_shadow.h"

#include "records/material_kind_writer.h"
#include "records/record_writer.h"
#include "world/demo_cube.h"
#include "world/demo_mesh.h"
#include "world/demo_world.h"
#include "world/vis_writer.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kVisualType = 3;
constexpr uint32_t kTakesNoShadow = 0x40000;  // draw-mask bit

// The visual takes the base key itself, which is why AddDemoShadow can pass a base key as an
// object's modifier key.
DemoMeshKeys Keys(uint32_t base) { return DemoMeshKeys{base, base + 1, base + 2, base + 3, base + 4}; }

bool AddGlowCube(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  DemoTexture texture;
  texture.width = 4;
  texture.texels.assign(4, kDemoGlowTexel);
  const DemoMeshKeys keys = Keys(kDemoGlowKeys);
  const std::vector<uint8_t> material = DemoGlowMaterial(keys.texture);
  // A null `vis` keeps the default visual values; the material bytes replace the single-template
  // material AddDemoMesh would otherwise build.
  return AddDemoMesh(writer, error, "glow_cube", keys, DemoCubeMesh(kDemoGlowHalf), texture, nullptr, &material) &&
         AddDemoObject(writer, error, "glow_cube.gao", kDemoGlowCube, kDemoGlowPosition, keys.visual, kVisualType,
                       objects);
}

}  // namespace

std::vector<uint8_t> DemoGlowMaterial(uint32_t textureKey) {
  // The fields are written in the order they are read, so none can move. The count of two must
  // match the templates that follow, and both refer to the same texture.
  rec::Writer w;
  w.U16(0).U16(0xFFFF).U16(3).U16(1);          // flags, marker, version 3, one sub-material
  w.U32(0).U16(0x80).F32(1.0f).U32(0).U16(2);  // value, two-sided, factor, seed, two templates
  w.Chars("K3D_material_BasicTex", 64).U32(0).U32(textureKey).U32(0xFFFFFFFF);
  w.Chars("K3D_material_WiiGlow", 64);
  rec::GlowRecord glow;
  glow.body.layers.resize(1);
  glow.body.layers[0].flags = 0xB;  // enabled, base texture
  glow.body.layers[0].baseKey = textureKey;
  rec::WriteGlow(w, glow);
  w.Bytes(std::vector<uint8_t>(64, 0), rec::kModeNotIn3);
  return w.take();
}

bool AddDemoShadow(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  // The plate: one square of two triangles in its object's plane.
  DemoTexture plateTexture;
  plateTexture.texels = {kDemoShadowPlateTexel};
  VisValues plateVis;
  // Clears one bit and keeps the rest of the default mask.
  plateVis.drawMask &= ~kTakesNoShadow;
  // The cube: every face the one colour.
  DemoTexture cubeTexture;
  cubeTexture.width = 4;
  cubeTexture.texels.assign(4, kDemoShadowCasterTexel);
  VisValues cubeVis;
  cubeVis.shadow = true;
  cubeVis.shadowValues.flags = kDemoShadowFlags;
  cubeVis.shadowValues.intensity = kDemoShadowIntensity;
  // The cube's centre is 1.2 above the plate (-0.4 against -1.6), so a length of 3 reaches well
  // through it.
  cubeVis.shadowValues.params[3] = 3.0f;  // the length, past the plate
  const DemoMesh plate = DemoSquareMesh(kDemoShadowPlateHalf);
  return AddDemoMesh(writer, error, "shadow_plate", Keys(kDemoShadowPlateKeys), plate, plateTexture, &plateVis) &&
         AddDemoMesh(writer, error, "shadow_cube", Keys(kDemoShadowCasterKeys), DemoCubeMesh(kDemoShadowCasterHalf),
                     cubeTexture, &cubeVis) &&
         AddDemoObject(writer, error, "shadow_plate.gao", kDemoShadowPlate, kDemoShadowPlatePosition,
                       kDemoShadowPlateKeys, kVisualType, objects) &&
         AddDemoObject(writer, error, "shadow_cube.gao", kDemoShadowCaster, kDemoShadowCasterPosition,
                       kDemoShadowCasterKeys, kVisualType, objects) &&
         AddGlowCube(writer, error, objects);
}

}  // namespace wtool
