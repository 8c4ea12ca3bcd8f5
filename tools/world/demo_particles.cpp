/*
 * Builds the fountain as a chain of entries linked by key: a small square mesh supplies the
 * material, the model names that material, the record's one emitter names the model, and the
 * object's modifier names the record. The first entry that cannot be added ends the chain, and
 * nothing here takes back those added before it.
 */
#include "world/demo_particles.h"

#include "effects/particle_writers.h"
#include "records/record_writer.h"
#include "world/demo_mesh.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kParticleType = 10;

effects::Model FountainModel(uint32_t materialKey) {
  effects::Model m;
  // With rate and life in the same time unit, 20 new sprites over a longest life of 2.5 make about
  // 50 alive at once, within the pool of 60.
  m.maxParticles = kDemoParticlePool;
  m.rate = 20.0f;
  m.speedMin = 0.6f;
  m.speedMax = 1.0f;
  m.spreadA = 0.4f;
  m.spreadB = 0.4f;
  m.speedAxis = {0, 0, 1, 0, 0, 0};
  m.type = 0;         // sprites
  m.orientation = 0;  // facing the camera
  m.materialKey = materialKey;
  // At the top speed of 1.0 for a life of 2.5 a sprite travels 2.5, short of the box's top at 3.
  m.box.min = {-2, -2, -1};
  m.box.max = {2, 2, 3};
  effects::Phase phase;
  phase.lifeMin = 2.0f;
  phase.lifeMax = 2.5f;
  phase.colorMin.fill(0xFFFFFFFFu);
  phase.colorMax.fill(0xFFFFFFFFu);
  phase.sizeMin = {0.05f, 0.05f, 0.05f};
  phase.sizeMax = {0.08f, 0.08f, 0.08f};
  m.phases.push_back(phase);
  return m;
}

}  // namespace

bool AddDemoParticles(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  // The material comes with a small square mesh of its own (never placed).
  DemoTexture texture;
  texture.texels = {kDemoParticleTexel};
  const DemoMeshKeys keys{kDemoParticleKeys, kDemoParticleKeys + 1, kDemoParticleKeys + 2, kDemoParticleKeys + 3,
                          kDemoParticleKeys + 4};
  if (!AddDemoMesh(writer, error, "particle_square", keys, DemoSquareMesh(0.1f), texture)) return false;
  rec::Writer model;
  effects::WriteModel(model, FountainModel(keys.material));
  if (!writer.Add(MakeEntry("fountain.pmd", kDemoParticleModel, model.take(), {}), error)) return false;
  effects::Par par;
  effects::Emitter emitter;
  emitter.modelKey = kDemoParticleModel;
  par.emitters = {{emitter}};
  rec::Writer record;
  effects::WritePar(record, par);
  if (!writer.Add(MakeEntry("fountain.par", kDemoParticleRecord, record.take(), {}), error)) return false;
  return AddDemoObject(writer, error, "fountain.gao", kDemoParticles, kDemoParticlePosition, kDemoParticleRecord,
                       kParticleType, objects);
}

}  // namespace wtool
