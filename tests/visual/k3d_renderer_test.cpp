// The render passes and the mesh's drawing: which instances and elements a
// pass takes, what it brackets them with, batches, colour streams, the
// world constants a draw sees and the release of old device data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"
#include "mesh_draw_fixture.h"
#include "visual/geometry/k3d_vertex_format.h"

namespace {

using drawtest::MakeInstance;
using drawtest::OwnedMaterial;
using drawtest::RecordingTemplate;

// The basic pass with every call it gets recorded.
class RecordingBasic : public K3D_renderer_Basic {
 public:
  // The log is borrowed, not owned, so the vector must outlive the pass. Templates given the same
  // vector mix their apply and restore entries with the ones written here.
  explicit RecordingBasic(std::vector<std::string>* log) : mpo_Log(log) {}
  // Only logs; unlike the three overrides below it does not go on to the base class.
  void PrepareInstance() override { mpo_Log->push_back("prepare"); }
  // The bias goes in after the base has begun the instance, and only when it is not 0, so a pass
  // with the default leaves the camera's depth bias alone. Nothing in this class takes the bias
  // back; the test that sets it checks that it is zero once the frame is over.
  void BeginInstance() override {
    mpo_Log->push_back("begin");
    K3D_renderer_Basic::BeginInstance();
    if (mf32_Bias != 0.0f) K3D_gpo_Display->CameraLinearDepthBias(mf32_Bias);
  }
  void EndInstance() override {
    mpo_Log->push_back("end");
    K3D_renderer_Basic::EndInstance();
  }
  // The entry is written before the base draws, so the log holds the elements the pass picked, in
  // order, whether or not a draw reaches the device. An element whose mask does not suit the pass
  // leaves no entry.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override {
    mpo_Log->push_back("element " + std::to_string(element));
    K3D_renderer_Basic::DrawElement(element, atomic);
  }
  std::vector<std::string>* mpo_Log;
  // Bias handed to the camera in BeginInstance; 0 means none.
  f32 mf32_Bias = 0.0f;
};

// Fixture for the tests that need a device. Create must run before Draw, which uses the display it
// sets up. Tests read results from two places: the device trace, for what was drawn, and the log,
// for the calls made on the way.
class Passes : public drawtest::DrawFixture {
 protected:
  // One view: the pass draws the list between BeforeFrame and AfterFrame.
  void Draw(K3D_renderer* pass, K3D_RenderList& list) {
    // The trace is not cleared here, so draws of several calls add up until the test clears it.
    // Tests that must look at the state between two passes of one frame spell these steps out
    // themselves.
    K3D_S& d = *mpo_Display;
    d.Render_BeginScene();
    d.BeforeFrame();
    d.PrepareClassicRendering(1);
    pass->Render(&list);
    d.AfterFrame();
    d.Render_EndScene();
  }
  // Counts the draws recorded since the trace was last cleared.
  u32 DrawCount() { return static_cast<u32>(Trace().draws().size()); }

  // Shared by the recording templates and the recording pass of a test. It keeps growing, so tests
  // that compare it case by case clear it first.
  std::vector<std::string> mo_Log;
};

// Each case renders one instance through both passes. The only template has mask 0x2000, which the
// basic pass takes and the transparency pass does not, so the second pass must draw nothing in
// every case and the first follows the table.
TEST_F(Passes, AcceptanceFollowsTheDrawMaskTheMaterialAndTheDisplayInfos) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "t", 0x2000));
  K3D_geometric* quad = Keep(drawtest::po_MakeQuad(1.0f, 0));
  struct Case {
    const char* what;
    bool withMaterial;
    // Display info bits in force while the pass renders.
    u32 infos;
    u32 clearMask;  // bits taken out of the instance's internal draw mask
    u32 setMask;
    bool drawn;
  };
  const Case cases[] = {
      {"with a material", true, 0, 0, 0, true},
      {"without a material", false, 0, 0, 0, false},
      {"coarse levels, instance without 0x80000", true, K3D_kInfosCoarseLevels, 0x80000, 0, false},
      {"coarse levels, instance with 0x80000", true, K3D_kInfosCoarseLevels, 0, 0x80000, true},
      {"reflection, instance with 0x8000", true, K3D_kInfosReflection, 0, 0x8000, false},
      {"no reflection, instance with 0x8000", true, 0, 0, 0x8000, true},
  };
  for (const Case& c : cases) {
    K3D_VisualInstance* instance = Place(quad, c.withMaterial ? &material.mo_Material : nullptr, {0.0f, 5.0f, 0.0f});
    // Bits are cleared before they are set, so a bit named in both masks would end up set. Each
    // case places its own instance, and these edits do not carry over to the next one.
    instance->mu32_InternalDrawMask = (instance->mu32_InternalDrawMask & ~c.clearMask) | c.setMask;
    K3D_RenderList list;
    list.Add(instance);
    for (K3D_renderer* pass : {d.mpo_RendererBasic, d.mpo_RendererBasicTransparency}) {
      // Cleared for each pass, so that the count below belongs to this pass alone.
      Trace().clearTrace();
      d.SetDrawInfosMask(c.infos);
      d.Render_BeginScene();
      d.BeforeFrame();
      // Set a second time so that the pass sees exactly these bits, whatever BeforeFrame did to
      // the mask.
      d.SetDrawInfosMask(c.infos);
      pass->Render(&list);
      d.AfterFrame();
      const bool basic = pass == d.mpo_RendererBasic;
      EXPECT_EQ(DrawCount(), c.drawn && basic ? 1u : 0u) << c.what << (basic ? " (basic)" : " (transparency)");
    }
    // Keeps the bits of this case out of the placing of the next instance.
    d.SetDrawInfosMask(0);
  }
}

// The template's mask 0x8 is not one the basic pass draws, so the instance is accepted but none of
// its elements is. The prepare, begin and end calls must still come, because the bias set in begin
// has to be undone even when nothing is drawn.
TEST_F(Passes, UnmatchedElementsStillBracketTheInstanceAndTheBiasGoesBackToZero) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "blended", 0x8));
  K3D_VisualInstance* instance = Place(Keep(drawtest::po_MakeQuad(1.0f, 0)), &material.mo_Material, {0.0f, 5.0f, 0.0f});
  RecordingBasic pass(&mo_Log);
  // Any value other than 0 would do: it makes BeginInstance move the bias, so that the zero found
  // after the frame proves a reset.
  pass.mf32_Bias = 2.5f;
  K3D_RenderList list;
  list.Add(instance);
  Trace().clearTrace();
  Draw(&pass, list);
  EXPECT_EQ(mo_Log, (std::vector<std::string>{"prepare", "begin", "end"}));
  EXPECT_EQ(DrawCount(), 0u);
  EXPECT_EQ(d.f32_GetCameraDepthBias(), 0.0f);
  // The world matrix is the instance's again, without the bias.
  EXPECT_FLOAT_EQ(d.getWorldMatrix()->m31, 5.0f);
}

// One element carries five templates. Masks 0x2000 and 0x40 both belong to the basic pass, 0x8 to
// the transparency pass, and the one switched off is skipped although its mask matches. Each
// remaining template is applied, drawn and restored before the next one starts, which gives two
// draws per pass.
TEST_F(Passes, EveryEnabledTemplateMeetingTheElementMaskDrawsInTemplateOrder) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "A", 0x8));
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "off", 0x8))->mu8_Flags = K3D_material_template::kFlagOff;
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "opaque", 0x2000));
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "second opaque", 0x40));
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "B", 0x8));
  K3D_VisualInstance* instance = Place(Keep(drawtest::po_MakeQuad(1.0f, 0)), &material.mo_Material, {0.0f, 5.0f, 0.0f});
  K3D_RenderList list;
  list.Add(instance);
  struct Case {
    K3D_renderer* pass;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {d.mpo_RendererBasicTransparency, {"apply A", "restore A", "apply B", "restore B"}},
      {d.mpo_RendererBasic, {"apply opaque", "restore opaque", "apply second opaque", "restore second opaque"}},
  };
  for (const Case& c : cases) {
    mo_Log.clear();
    Trace().clearTrace();
    Draw(c.pass, list);
    EXPECT_EQ(mo_Log, c.log);
    EXPECT_EQ(DrawCount(), 2u);
  }
}

// The empty list is tried from both starting values, since a pass that set the flag and cleared it
// again would pass the first check and fail the second.
TEST_F(Passes, TransparencyPhaseFlagIsSetOnlyWhileANonEmptyListDraws) {
  K3D_S& d = Create();
  K3D_RenderList empty;
  d.SetDrawInfosMask(0);
  d.mpo_RendererBasicTransparency->Render(&empty);
  EXPECT_EQ(d.u32_GetDrawInfosMask(), 0u);
  d.SetDrawInfosMask(K3D_kInfosTransparentPhase);
  d.mpo_RendererBasicTransparency->Render(&empty);
  EXPECT_EQ(d.u32_GetDrawInfosMask(), K3D_kInfosTransparentPhase) << "an empty list leaves the flag alone";

  // Seen from inside a draw of a non-empty list.
  class Probe : public RecordingTemplate {
   public:
    using RecordingTemplate::RecordingTemplate;
    // Replaces the logging Apply: it samples the mask at the moment the element is about to be
    // drawn, which cannot be seen from outside Render.
    void Apply() override { mu32_Seen = K3D_gpo_Display->u32_GetDrawInfosMask(); }
    u32 mu32_Seen = 0;
  };
  OwnedMaterial material(1);
  Probe* probe = material.Add(0, std::make_unique<Probe>(&mo_Log, "probe", 0x8));
  K3D_RenderList list;
  list.Add(Place(Keep(drawtest::po_MakeQuad(1.0f, 0)), &material.mo_Material, {0.0f, 5.0f, 0.0f}));
  // Starts from a clear mask, so the bit the probe finds was set during the frame and not left
  // over from the checks above.
  d.SetDrawInfosMask(0);
  Draw(d.mpo_RendererBasicTransparency, list);
  EXPECT_NE(probe->mu32_Seen & K3D_kInfosTransparentPhase, 0u);
  EXPECT_EQ(d.u32_GetDrawInfosMask() & K3D_kInfosTransparentPhase, 0u);
}

// A batch lets one element stand in for several. Element 3 here holds the triangles of 0 and 1, so
// drawing it as well as them would draw those triangles twice; each case checks that exactly one
// of the two ways is taken.
TEST_F(Passes, BatchElementDrawsOnceThenTheElementsAfterTheBatch) {
  Create();
  OwnedMaterial material(4);
  for (u32 i = 0; i < 4; ++i) {
    material.Add(i, std::make_unique<RecordingTemplate>(&mo_Log, "t", 0x2000));
    material.Sub(i).mb_CanBatch = 1;
  }
  // Four elements; the last holds the batch of elements 0 and 1.
  std::vector<drawtest::MeshElementDesc> elements;
  // Element i uses sub-material i, so that bits of the batch key and elements line up. All four
  // share one triangle, as only the order of the calls matters.
  for (u16 i = 0; i < 4; ++i) elements.push_back({{0, 1, 2}, i});
  K3D_geometric* mesh = Keep(drawtest::po_MakeMesh({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}}, {}, elements));
  // The batch covers elements 0 to 1 (first 0, count 2) and is drawn by element 3. Key 0x3 has a
  // bit for each of the two covered elements.
  mesh->mu8_BatchFlag = 1;
  mesh->mu8_FirstBatchedElement = 0;
  mesh->mu8_BatchedElementCount = 2;
  mesh->mu8_BatchDrawElement = 3;
  mesh->mo_BatchKey = {0x3};
  // All four sub-materials can batch, which gives bits 0 to 3, or 0xF. Without a material no bit
  // is set.
  EXPECT_EQ(mesh->u32_ComputeBatchKey(&material.mo_Material), 0xFu);
  EXPECT_EQ(mesh->u32_ComputeBatchKey(nullptr), 0u);
  struct Case {
    std::vector<u32> materialKey;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {{0x3}, {"element 3", "element 2"}},                // compatible: the batch, then 2 (3 holds the batch)
      {{0x7}, {"element 3", "element 2"}},                // a wider material key still takes the mesh's
      {{0x1}, {"element 0", "element 1", "element 2"}},  // bit 1 missing: no batch
  };
  RecordingBasic pass(&mo_Log);
  K3D_RenderList list;
  list.Add(Place(mesh, &material.mo_Material, {0.0f, 5.0f, 0.0f}));
  for (const Case& c : cases) {
    // The batch is used when the material's key has every bit of the mesh's: 0x7 & 0x3 is 0x3 and
    // passes, 0x1 & 0x3 is 0x1 and does not. In that last case elements 0 and 1 are drawn one by
    // one and element 3 is left out.
    material.mo_Material.mo_BatchKey.mo_Words = c.materialKey;
    mo_Log.clear();
    Draw(&pass, list);
    std::vector<std::string> drawn;
    // Keeps entries that start with "element" and drops the pass's bracket calls and the
    // templates' apply and restore entries.
    for (const std::string& entry : mo_Log)
      if (entry.rfind("element", 0) == 0) drawn.push_back(entry);
    EXPECT_EQ(drawn, c.elements);
  }
}

// The world constants each draw saw: (W.V)^T in c90-c93, (W.V.P)^T in
// c94-c97 and W^T in c98-c101.
TEST_F(Passes, DrawRecordsHoldTheWorldConstantsOfTheirInstance) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "t", 0x2000));
  K3D_geometric* quad = Keep(drawtest::po_MakeQuad(1.0f, 0));
  // The second place differs from the first on all three axes, so constants left over from the
  // first instance would show in the second draw.
  const MTH_tt_Vector3 places[2] = {{0.0f, 5.0f, 0.0f}, {2.0f, 9.0f, -1.0f}};
  K3D_RenderList list;
  for (const MTH_tt_Vector3& at : places) list.Add(Place(quad, &material.mo_Material, at));
  Trace().clearTrace();
  Draw(d.mpo_RendererBasic, list);
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 2u);
  // Plain row by column product, a first and then b, reading each matrix as 16 floats in row order
  // from m00. Points are row vectors here, which is why the translation sits in m30 to m32 and the
  // world matrix comes first.
  const auto product = [](const MTH_tt_Matrix44& a, const MTH_tt_Matrix44& b) {
    const f32* x = &a.m00;
    const f32* y = &b.m00;
    MTH_tt_Matrix44 out{};
    f32* o = &out.m00;
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) {
        f32 s = 0.0f;
        for (u32 k = 0; k < 4; ++k) s += x[r * 4 + k] * y[k * 4 + c];
        o[r * 4 + c] = s;
      }
    return out;
  };
  for (u32 i = 0; i < 2; ++i) {
    MTH_tt_Matrix44 world{};
    world.m00 = world.m11 = world.m22 = world.m33 = 1.0f;
    world.m30 = places[i].x;
    world.m31 = places[i].y;
    world.m32 = places[i].z;
    const MTH_tt_Matrix44 expected[3] = {product(world, *d.getViewMatrix()), product(world, *d.getViewProjMatrix()),
                                         world};
    for (u32 block = 0; block < 3; ++block) {
      const f32* m = &expected[block].m00;
      // The registers hold the transpose, so register r is column r of the matrix. For the first
      // instance, block 2 and r = 1 give c99, whose last component is m[3 * 4 + 1], or m31, the y
      // translation 5.
      for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
          EXPECT_NEAR(draws[i].vsFloat[90 + 4 * block + r][c], m[c * 4 + r], 1e-4f)
              << "draw " << i << " block " << block << " register " << 90 + 4 * block + r;
    }
  }
}

// Two instances share one mesh and one colour set and are drawn in two frames. The four draws must
// use a single stream, built once, and its contents must follow the way the set stores its
// colours: by point or by light point.
TEST_F(Passes, ColourStreamsAreBuiltOncePerSetAndFollowTheirPoints) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "t", 0x2000));
  struct Case {
    const char* what;
    u32 perLightPoint;
    bool lightPoints;
    std::vector<u32> expected;  // per device vertex
  };
  const std::vector<u32> colours = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080};
  const Case cases[] = {
      {"per point", 0, true, colours},
      // Light points (i, i): vertex i finds light point i.
      {"per light point", 1, true, colours},
      {"per light point, light points cleaned", 1, false, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
  };
  for (const Case& c : cases) {
    K3D_geometric* quad = Keep(drawtest::po_MakeQuad(1.0f, 0));
    quad->mo_Normals.assign(4, MTH_tt_Vector3{0.0f, -1.0f, 0.0f});
    // Vertex i comes from point i and light point i, so both lookups give colour i and the
    // expected list equals the source colours. With the light points gone the lookup finds nothing
    // and each vertex gets opaque black, 0xFF000000.
    for (u16 i = 0; i < 4; ++i) {
      quad->mao_VertexSources[2].push_back(i);
      if (c.lightPoints) quad->mo_LightPoints.push_back({i, i});
    }
    quad->mo_RLI.push_back({});
    quad->mo_RLI[0].b_PerLightPoint = c.perLightPoint;
    quad->mo_RLI[0].mo_Colours = colours;
    K3D_RenderList list;
    for (u32 n = 0; n < 2; ++n) {
      K3D_VisualInstance* instance = Place(quad, &material.mo_Material, {0.0f, 5.0f + n, 0.0f});
      instance->mai32_RLISelected[0] = 0;
      // The colour stream is used only if the instance's own format asks for it; selecting a set
      // is not enough, as the next test shows.
      d.mpo_VertexFormats->SetVertexFormat(&instance->mpo_VertexFormat, 0x803u | K3D_kVF_RLI1);
      list.Add(instance);
    }
    Trace().clearTrace();
    Draw(d.mpo_RendererBasic, list);
    Draw(d.mpo_RendererBasic, list);
    EXPECT_EQ(Trace().count(gfx::Op::CreateVertexBuffer), 1u) << c.what << ": one stream for the set";
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    ASSERT_EQ(draws.size(), 4u) << c.what;
    for (const gfx::DrawRecord& r : draws) EXPECT_EQ(r.streams[1].buffer, draws[0].streams[1].buffer) << c.what;
    K3D_VertexBuffer* stream = quad->mo_RLI[0].mpo_ColourVB;
    ASSERT_NE(stream, nullptr) << c.what;
    void* data = nullptr;
    // Reads the stream back from the device buffer: 16 bytes are four vertices of one 32-bit
    // colour each.
    ASSERT_EQ(stream->mpo_Buffer->b_Lock(&data, 0, 16, GRD_kLock_ReadOnly), 1u) << c.what;
    std::vector<u32> got(4);
    std::memcpy(got.data(), data, 16);
    stream->mpo_Buffer->Unlock();
    EXPECT_EQ(got, c.expected) << c.what;
    mo_Instances.clear();
  }
}

// A colour set is present and selected, but the instance has no format of its own. It must fall
// back to the mesh's format, 0x803 without a colour flag, and no colour buffer may be made.
TEST_F(Passes, AnInstanceWithoutItsOwnFormatDrawsWithTheMeshFormatAndNoColourStream) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "t", 0x2000));
  K3D_geometric* quad = Keep(drawtest::po_MakeQuad(1.0f, 0));
  quad->mo_RLI.push_back({});
  quad->mo_RLI[0].mo_Colours.assign(4, 0xFF123456);
  K3D_VisualInstance* instance = Place(quad, &material.mo_Material, {0.0f, 5.0f, 0.0f});
  instance->mai32_RLISelected[0] = 0;
  K3D_RenderList list;
  list.Add(instance);
  Trace().clearTrace();
  Draw(d.mpo_RendererBasic, list);
  ASSERT_NE(quad->mpo_VertexFormat, nullptr);
  EXPECT_EQ(quad->mpo_VertexFormat->mu32_Flags, 0x803u);
  EXPECT_EQ(quad->GetVertexComponents(), 0x803u);
  EXPECT_EQ(quad->mo_RLI[0].mpo_ColourVB, nullptr);
  EXPECT_EQ(DrawCount(), 1u);
  EXPECT_EQ(quad->mu32_Static, 1u);
}

// The sorted set rewrites its order at every draw into the shared index
// buffer: the blended element's triangles farthest first (the camera at the
// origin, in mesh space), the opaque element's as stored before it; both
// elements' first indices move to their place in the shared buffer.
TEST_F(Passes, SortedSetOrdersBlendedTrianglesFarthestFirstAndCopiesTheOthers) {
  // The mesh is placed at the origin, so the camera's place in mesh space is the origin too and a
  // triangle's depth is simply its y.
  K3D_S& d = Create();
  OwnedMaterial material(2);
  material.Add(0, std::make_unique<RecordingTemplate>(&mo_Log, "opaque", 0x2000));
  // A template that binds shaders: the device then records the shaded
  // corners of the draw.
  material.Add(1, std::make_unique<K3D_material_BasicTex>(K3D_material_BasicTex::kTransparent));
  // Triangles at depths 2, 9, 5 (element 1) and 9, 2 (element 0).
  std::vector<MTH_tt_Vector3> points;
  for (const f32 y : {9.0f, 2.0f, 2.0f, 9.0f, 5.0f})
    for (const MTH_tt_Vector3& c : {MTH_tt_Vector3{-1, 0, -1}, MTH_tt_Vector3{1, 0, -1}, MTH_tt_Vector3{0, 0, 1}})
      points.push_back({c.x, c.y + y, c.z});
  // Points come in threes in the order of the depths above: 0 to 5 are the opaque triangles at 9
  // and 2, 6 to 14 the blended ones at 2, 9 and 5. The blended ones are thus stored in an order
  // that sorting must change.
  const std::vector<u16> opaque = {0, 1, 2, 3, 4, 5};
  const std::vector<u16> blended = {6, 7, 8, 9, 10, 11, 12, 13, 14};
  K3D_geometric* mesh = Keep(drawtest::po_MakeMesh(points, {}, {{opaque, 0}, {blended, 1}}, true));
  K3D_RenderList list;
  list.Add(Place(mesh, &material.mo_Material, {0.0f, 0.0f, 0.0f}));
  Draw(d.mpo_RendererBasicTransparency, list);

  const K3D_IndexBufferSet& set = *mesh->mpo_IBSet;
  const u32 first0 = set.t_GetElement(0).mu16_FirstIndex;
  const u32 first1 = set.t_GetElement(1).mu16_FirstIndex;
  // The opaque element has 6 indices and comes first, so the blended one starts 6 later wherever
  // the whole set lands in the shared buffer.
  EXPECT_EQ(first1, first0 + 6) << "the elements keep their places relative to each other";
  // The blended element's draw starts at its new first index; its shaded
  // corners, in index order, lie at depths (clip w) 9, 5 and 2.
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].startIndex, first1);
  ASSERT_EQ(draws[0].shaded.vertexCount, 9u);
  const f32 depths[3] = {9.0f, 5.0f, 2.0f};
  for (u32 t = 0; t < 3; ++t) {
    // Corner 3 * t is the first of triangle t in drawn order, and its fourth component is the clip
    // w. One corner is enough, because all three of a triangle lie at the same depth.
    const f32* position = draws[0].shaded.find(3 * t, 0, 0);
    ASSERT_NE(position, nullptr);
    EXPECT_NEAR(position[3], depths[t], 1e-3f) << "triangle " << t;
  }
  EXPECT_TRUE(mo_Log.empty()) << "the opaque element is not drawn by the transparency pass";
}

// A format with a deformed-position stream takes the dynamic path: the
// instance's point stream is filled from the mesh's points once a frame,
// reused by the other passes of the frame, and draws the same corners as
// the static path.
TEST_F(Passes, PerInstancePointStreamIsRefilledOncePerFrame) {
  K3D_S& d = Create();
  OwnedMaterial material(1);
  // A template that binds shaders is needed, since the test compares the shaded corners the device
  // records.
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  K3D_geometric* quad = Keep(drawtest::po_MakeQuad(1.0f, 0));
  K3D_VisualInstance* instance = Place(quad, &material.mo_Material, {0.5f, 5.0f, -0.25f});
  K3D_RenderList list;
  list.Add(instance);
  // Collects the clip positions, four floats a corner, of every draw in the trace. A quad gives 6
  // corners, or 24 floats.
  const auto corners = [&]() {
    std::vector<f32> out;
    for (const gfx::DrawRecord& r : Trace().draws())
      for (u32 v = 0; v < r.shaded.vertexCount; ++v) {
        const f32* p = r.shaded.find(v, 0, 0);
        if (p != nullptr) out.insert(out.end(), p, p + 4);
      }
    return out;
  };
  Trace().clearTrace();
  Draw(d.mpo_RendererBasic, list);
  const std::vector<f32> staticCorners = corners();
  ASSERT_EQ(staticCorners.size(), 6u * 4u);

  d.mpo_VertexFormats->SetVertexFormat(&instance->mpo_VertexFormat, 0x803u | K3D_kVF_DeformedPos);
  u32 stamps[2] = {};
  for (u32 frame = 0; frame < 2; ++frame) {
    Trace().clearTrace();
    d.Render_BeginScene();
    d.BeforeFrame();
    // Render is called directly instead of through Draw, so that the stream's stamp, offset and
    // lock count can be read between two passes of the same frame.
    d.mpo_RendererBasic->Render(&list);
    ASSERT_NE(instance->mapo_DynGeom[0], nullptr);
    stamps[frame] = instance->mapo_DynGeom[0]->mu32_KindFrame;
    const u32 offset = instance->mapo_DynGeom[0]->mu32_Offset;
    // Taken after the first pass as the mark for the second: an equal count afterwards means that
    // nothing was locked, and so nothing rewritten.
    const u32 locks = Trace().count(gfx::Op::Lock);
    EXPECT_GT(locks, 0u) << "the stream was filled";
    d.mpo_RendererBasic->Render(&list);  // a second pass of the same frame
    EXPECT_EQ(instance->mapo_DynGeom[0]->mu32_KindFrame, stamps[frame]);
    EXPECT_EQ(instance->mapo_DynGeom[0]->mu32_Offset, offset);
    EXPECT_EQ(Trace().count(gfx::Op::Lock), locks) << "not refilled within the frame";
    d.AfterFrame();
    d.Render_EndScene();
    const std::vector<f32> dynamicCorners = corners();
    // The trace now holds both passes, 48 floats: the first 24 come from the pass that filled the
    // stream, the rest from the one that reused it. Both halves must match the static path.
    ASSERT_EQ(dynamicCorners.size(), 2u * staticCorners.size());
    for (size_t i = 0; i < staticCorners.size(); ++i) {
      EXPECT_NEAR(dynamicCorners[i], staticCorners[i], 1e-4f) << i;
      EXPECT_NEAR(dynamicCorners[staticCorners.size() + i], staticCorners[i], 1e-4f) << i;
    }
  }
  EXPECT_NE(stamps[0], stamps[1]) << "refilled in the next frame";
}

// A display whose frame counter the test sets; no device.
class FrameDisplay : public K3D_S {
 public:
  void SetFrame(u32 frame) { mu32_FrameCounter = frame; }
};

TEST(MeshCleaning, DeviceDataGoesAfterMoreThan300FramesWithoutADraw) {
  struct Case {
    u32 lastDrawn;
    u32 frame;
    u32 cleaned;
  };
  // The age is an unsigned difference, so it stays right when the frame counter wraps: from
  // 0xFFFFFFF0 to 284 is 16 + 284 = 300 frames, which keeps the data, and 285 makes 301, which
  // drops it. The last drawn value 0xFFFFFFFF is counted like any other, although cleaning also
  // writes it.
  const Case cases[] = {
      {100, 400, 0}, {100, 401, 1}, {0xFFFFFFFF, 299, 0}, {0xFFFFFFFF, 300, 1}, {0xFFFFFFF0, 284, 0}, {0xFFFFFFF0, 285, 1},
  };
  for (const Case& c : cases) {
    FrameDisplay display;
    display.SetFrame(c.frame);
    K3D_geometric mesh(nullptr);
    K3D_VertexBuffer record;  // no device buffer: only its word is marked
    // The word holds the kind in its upper bits and a frame in the lower 30. Cleaning keeps the
    // kind and fills the frame part with ones, 0x3FFFFFFF.
    record.mu32_KindFrame = K3D_kVB_Static | 5;
    mesh.mpo_StaticVB = &record;
    mesh.mu32_LastRenderFrame = c.lastDrawn;
    EXPECT_EQ(mesh.CleanIfOld(), c.cleaned) << c.lastDrawn << " at " << c.frame;
    EXPECT_EQ(mesh.mu32_LastRenderFrame, c.cleaned ? 0xFFFFFFFFu : c.lastDrawn);
    EXPECT_EQ(record.mu32_KindFrame, c.cleaned ? K3D_kVB_Static | 0x3FFFFFFFu : K3D_kVB_Static | 5u);
    // The record is a local declared after the mesh and is destroyed before it, so the mesh must
    // let go of the pointer before its own destructor runs.
    mesh.mpo_StaticVB = nullptr;
  }
}

TEST(MeshCleaning, SourceArraysGoOnceAndStayWhenFlagsKeepThem) {
  struct Case {
    u32 flags;
    bool normalsKept, uvsKept;
  };
  // With no flags both arrays go, the keep-normals flag saves only the normals, and the
  // no-source-arrays flag saves both. The light points go in all three cases, and the cleaned flag
  // is set in all three.
  const Case cases[] = {{0, false, false}, {K3D_geometric::kFlagKeepNormals, true, false},
                        {K3D_geometric::kFlagNoSourceArrays, true, true}};
  for (const Case& c : cases) {
    K3D_geometric mesh(nullptr);
    mesh.b_AddBox({1.0f, 1.0f, 1.0f}, 0);
    mesh.mo_Normals.assign(8, MTH_tt_Vector3{0.0f, 0.0f, 1.0f});
    mesh.mo_UVs.assign(8, K3D_geometric_tt_UV_{0.0f, 0.0f});
    mesh.mo_LightPoints.assign(8, K3D_geometric_tt_LightPoint_{0, 0});
    mesh.mu32_MeshFlags = c.flags;
    mesh.CleanGeometricData();
    EXPECT_EQ(!mesh.mo_Normals.empty(), c.normalsKept) << c.flags;
    EXPECT_EQ(!mesh.mo_UVs.empty(), c.uvsKept) << c.flags;
    EXPECT_TRUE(mesh.mo_LightPoints.empty()) << c.flags;
    EXPECT_NE(mesh.mu32_MeshFlags & K3D_geometric::kFlagCleaned, 0u);
    // Once cleaned, later calls leave the arrays alone.
    mesh.mo_Normals.assign(1, MTH_tt_Vector3{});
    // The one normal put back would be removed if cleaning ran again for the case with flags 0;
    // the cleaned flag makes this call do nothing to it.
    mesh.CleanGeometricData();
    EXPECT_EQ(mesh.mo_Normals.size(), 1u);
  }
}

}  // namespace
