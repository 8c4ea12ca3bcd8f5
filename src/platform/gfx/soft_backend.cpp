// The Soft back end: primitive assembly, clipping, the viewport transform,
// snapping, culling and binning on the calling thread; a queue of tiles that
// the worker threads rasterize. Binned commands are handed to the workers in
// batches (with several workers, after each draw that brings enough of them;
// otherwise at the flush points), so the workers rasterize queued draws while
// the calling thread sets up the next ones. A worker takes a whole tile and
// runs its commands of every batch handed out so far, batch after batch; no
// other worker takes the tile meanwhile. A tile so runs its commands in draw
// order and writes only its own pixels, so the bytes do not depend on the
// worker count or on when the batches were handed out.
//
// A large draw is assembled and binned in chunks of primitives on the
// workers, each chunk into its own arrays; the chunks are then joined in
// draw order (vertices, primitives and every tile's commands), so the tiles
// get the same commands in the same order as from the calling thread alone.
//
// Clipping: near (z >= 0), far (z <= w) and the enabled user planes clip
// geometrically, as do x and y against a guard band of 16384 pixels around
// the viewport; the clip rectangle (viewport, target 0, scissor) cuts the
// rest. Clipped vertices interpolate every output linearly in clip space.
// Screen positions snap to 1/256 pixel, rounding half to even.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/gfx/shader/mathfn.h"
#include "platform/gfx/soft_raster.h"
#include "platform/gfx/surface_fill.h"

namespace gfx::detail {
namespace {

constexpr f32 kGuardBand = 16384.0f;

bool b_FloatFormat(Format format) {
  switch (format) {
    case Format::R16F:
    case Format::G16R16F:
    case Format::A16B16G16R16F:
    case Format::R32F:
    case Format::G32R32F:
    case Format::A32B32G32R32F: return true;
    default: return false;
  }
}

i64 FloorDiv(i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
i64 CeilDiv(i64 a, i64 b) { return -FloorDiv(-a, b); }

// A clip-space vertex: position then attributes, 4 floats each.
using ClipVertex = std::vector<f32>;

// The signed distance of a clip-space vertex to a clip plane (inside >= 0).
f32 f32_PlaneDistance(const std::array<f32, 4>& plane, const ClipVertex& v) {
  f32 d = plane[0] * v[0];
  d = d + plane[1] * v[1];
  d = d + plane[2] * v[2];
  return d + plane[3] * v[3];
}

// Per slot of the draw being assembled: the job vertex made for it,
// kUnmade, or kOutside when it lies outside a clip plane or not in front of
// the eye; `made` lists the slots set, so that a chunk's entries can be
// reset.
constexpr u32 kUnmade = ~0u;
constexpr u32 kOutside = ~1u;
struct SharedScreen {
  std::vector<u32> of;
  std::vector<u32> made;
};

// Draws of at least two chunks of primitives are assembled on the workers
// (smaller ones on the calling thread). The chunks' bounds depend only on
// the draw, never on the worker count.
constexpr u64 kChunkPrimitives = 4096;

// Commands binned since the last batch that make a new batch after a draw.
constexpr u64 kBatchCommands = 256;

// Sleeping workers a batch handed out between draws wakes at most: the
// workers awake take the queued tiles one after another, a flush or a wait
// for the tiles wakes the others. On this kind of virtual machine a wake-up
// costs the waking thread dearly: with a wake for each queued tile, W2 at
// eight workers spent some 40% of its calling thread's time (which sets its
// pace) waking workers that then found little to do.
constexpr u32 kSetUpWakes = 2;

// Task rounds of fewer tasks than this run on the calling thread while
// tiles are being drawn rather than wait for them.
constexpr u32 kCallerTasks = 64;

class SoftBackend final : public Backend {
 public:
  explicit SoftBackend(DeviceImpl& device) : m_Device(device) {
    const u32 tile = std::max<u32>(device.config().tileSize, 8);
    mu32_Tile = (tile + 1) & ~1u;  // quads never straddle tiles
    u32 workers = device.config().workers;
    if (workers == 0) workers = std::thread::hardware_concurrency();
    mu32_Workers = std::clamp<u32>(workers, 1, kMaxWorkers);
  }

  ~SoftBackend() override {
    Flush();
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      mb_Stop = true;
    }
    m_Wake.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
  }

  void PrepareDraw(const DeviceState& state) override {
    if (m_Written.empty()) return;
    const PixelShaderImpl* ps = state.pixelShader;
    const VertexShaderImpl* vs = state.vertexShader;
    for (u32 slot = 0; slot < kSamplerSlots; ++slot) {
      const ObjectBase* texture = state.textures[slot];
      if (texture == nullptr || texture->mpo_Texture == nullptr) continue;
      const bool pixel = slot < kPixelSamplerCount;
      const u8 type = pixel ? (ps != nullptr ? ps->m_Data.program->samplerTypes[slot] : 0)
                            : (vs != nullptr ? vs->m_Data.program->samplerTypes[slot - kPixelSamplerCount] : 0);
      if (type == 0 || m_Written.count(&texture->mpo_Texture->storage) == 0) continue;
      m_Device.Warn(Op::DrawPrimitive, "texture %u is sampled while queued draws write it: flushed first",
                    texture->mu32_Id);
      Flush();
      return;
    }
  }

  void Draw(const DeviceState& state, const DrawCall& call) override;

  bool b_Writes(const PixelStorage& storage) const override { return m_Written.count(&storage) != 0; }

  // A round of tasks (vertex chunks of a draw, bands of a decode) runs on
  // the workers while the calling thread waits. While the
  // workers still rasterize handed-out tiles, up to kCallerTasks tasks run
  // on the calling thread instead, and more wait for the tiles first: W2's
  // draws of 9 vertex chunks were slower woken onto four busy workers than
  // alone, and at two workers, waiting for the tiles before each draw took
  // away the overlap (1.0x of one worker; on the calling thread 2.2x).
  void ParallelFor(u32 count, const std::function<void(u32)>& body) override {
    if (mu32_Workers <= 1 || count <= 1 || (count < kCallerTasks && b_TilesInFlight())) {
      for (u32 i = 0; i < count; ++i) body(i);
      return;
    }
    WaitForTiles();
    const u32 wanted = std::min(mu32_Workers, count);
    StartWorkers(wanted);
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      mp_Task = &body;
      mu32_TaskCount = count;
      mu32_NextTask.store(0, std::memory_order_relaxed);
      mu32_Busy = static_cast<u32>(m_Threads.size());
      ++mu64_Round;
    }
    m_Wake.notify_all();
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [this] { return mu32_Busy == 0; });
    mp_Task = nullptr;
  }

  void Flush() override {
    if (mu64_Commands != 0 && !mb_DrawsBinned && mu64_Submitted != mu64_Commands) {
      // Clears queued since the last batch with no draw after them are
      // filled here, each whole, once the tiles are done: waking the
      // workers for a fill costs a program paced by its frames more
      // processor time than the fill.
      WaitForTiles();
      for (const SurfaceFill& fill : m_Fills) fill.FillArea();
    } else if (mu64_Commands != 0) {
      Submit(false);
      WaitForTiles();
    }
    Finish();
  }

  bool b_QueueClear(std::vector<SurfaceFill>& fills, u32 width, u32 height) override {
    SetGrid(width, height);
    const i32 coveredX = static_cast<i32>(mu32_TilesX * mu32_Tile),
              coveredY = static_cast<i32>(mu32_TilesY * mu32_Tile);
    for (const SurfaceFill& fill : fills)
      if (fill.area.right > coveredX || fill.area.bottom > coveredY) return false;
    for (SurfaceFill& fill : fills) {
      const u32 number = static_cast<u32>(m_Fills.size());
      const u32 tx0 = static_cast<u32>(fill.area.left) / mu32_Tile,
                tx1 = static_cast<u32>(fill.area.right - 1) / mu32_Tile;
      const u32 ty0 = static_cast<u32>(fill.area.top) / mu32_Tile,
                ty1 = static_cast<u32>(fill.area.bottom - 1) / mu32_Tile;
      for (u32 ty = ty0; ty <= ty1; ++ty) {
        for (u32 tx = tx0; tx <= tx1; ++tx) {
          m_Tiles[static_cast<size_t>(ty) * mu32_TilesX + tx].push_back({nullptr, number});
          ++mu64_Commands;
        }
      }
      NoteWritten(fill.surface);
      m_Fills.push_back(std::move(fill));
    }
    return true;
  }

  u32 u32_TakeOcclusionSamples() override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const u64 samples = mu64_Samples;
    mu64_Samples = 0;
    return static_cast<u32>(std::min<u64>(samples, 0xFFFFFFFFu));
  }

 private:
  struct Written {
    PixelStorage* storage;
    u32 face, level;
  };

  // Commands handed to the workers at once: per tile, in draw order.
  struct Batch {
    std::vector<std::vector<TileCommand>> tiles;
    std::vector<SurfaceFill> fills;  // of the clears in the batch
  };
  // Where a tile stands: the batches before `next` are done; `busy` while
  // a worker runs it, `queued` while it waits in m_Ready.
  struct TileState {
    u32 next = 0;
    bool busy = false, queued = false;
  };

  // Whether handed-out tiles are still queued or running.
  bool b_TilesInFlight() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Ready.empty() || mu32_Running != 0;
  }

  // Waits until no tile is queued or running, with every sleeping worker
  // woken for the queued ones.
  void WaitForTiles() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Ready.empty() && mu32_Waiting != 0) m_Wake.notify_all();
    m_Done.wait(lock, [this] { return m_Ready.empty() && mu32_Running == 0; });
  }

  // Hands the commands binned since the last batch to the workers: a tile
  // with commands in it is queued unless it is queued already or running
  // (its worker then runs the new batch too before letting it go). `setUp`:
  // handed out between draws (wakes at most kSetUpWakes workers), not at a
  // flush.
  void Submit(bool setUp) {
    if (mu64_Submitted == mu64_Commands) return;
    mu64_Submitted = mu64_Commands;
    mb_DrawsBinned = false;
    std::unique_ptr<Batch> batch;
    if (!m_SpareBatches.empty()) {
      batch = std::move(m_SpareBatches.back());
      m_SpareBatches.pop_back();
    } else {
      batch = std::make_unique<Batch>();
    }
    batch->tiles.resize(m_Tiles.size());
    for (size_t t = 0; t < m_Tiles.size(); ++t) {
      batch->tiles[t].clear();
      batch->tiles[t].swap(m_Tiles[t]);  // the tile keeps the batch's old storage
    }
    batch->fills.clear();
    batch->fills.swap(m_Fills);
    // One worker: the calling thread draws the tiles itself (commands are
    // then binned up to the flush, so a worker thread would only take over
    // while the caller sleeps: the hand-over, its wake-up and the move to
    // another processor cost W3 a tenth to a quarter of its processor time
    // at one thread).
    if (mu32_Workers == 1) {
      std::vector<const Batch*> batches = {batch.get()};
      u64 samples = 0;
      for (u32 t = 0; t < batch->tiles.size(); ++t) {
        if (!batch->tiles[t].empty()) samples += u64_RunTile(t, batches);
      }
      std::lock_guard<std::mutex> lock(m_Mutex);
      mu64_Samples += samples;
      m_Batches.push_back(std::move(batch));
      return;
    }
    // Threads start with the first batch, at most one per tile.
    const u32 wanted = std::min<u32>(mu32_Workers, mu32_TilesX * mu32_TilesY);
    StartWorkers(wanted);
    u32 queued = 0, wake = 0;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      mu32_Owners = static_cast<u32>(m_Threads.size());
      for (u32 t = 0; t < batch->tiles.size(); ++t) {
        TileState& state = m_TileStates[t];
        if (batch->tiles[t].empty() || state.busy || state.queued) continue;
        state.queued = true;
        m_Ready.push_back(t);
        ++queued;
      }
      // The tiles with the most commands first, so that the last tiles
      // taken are short ones and the workers finish close together (W1's
      // quads pile up unevenly: at eight workers its frame waited on the
      // last tiles, 0.69 -> 0.77 of the peer).
      const Batch& queuedBatch = *batch;
      std::stable_sort(m_Ready.end() - queued, m_Ready.end(),
                       [&](u32 a, u32 b) { return queuedBatch.tiles[a].size() > queuedBatch.tiles[b].size(); });
      m_Batches.push_back(std::move(batch));
      wake = std::min(queued, mu32_Waiting);
      if (setUp) wake = std::min(wake, kSetUpWakes);
    }
    for (u32 i = 0; i < wake; ++i) m_Wake.notify_one();
  }

  // The tile grid covers target 0: a new size flushes the queue.
  void SetGrid(u32 width, u32 height) {
    const u32 tilesX = (width + mu32_Tile - 1) / mu32_Tile;
    const u32 tilesY = (height + mu32_Tile - 1) / mu32_Tile;
    if (tilesX == mu32_TilesX && tilesY == mu32_TilesY) return;
    Flush();
    mu32_TilesX = tilesX;
    mu32_TilesY = tilesY;
    m_Tiles.assign(static_cast<size_t>(tilesX) * tilesY, {});
    m_SpareBatches.clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TileStates.assign(m_Tiles.size(), {});
  }

  // Makes workers up to `wanted`; each knows its number (u32_TileOwner).
  void StartWorkers(u32 wanted) {
    while (m_Threads.size() < wanted) {
      const u32 index = static_cast<u32>(m_Threads.size());
      m_Threads.emplace_back([this, round = mu64_Round, index] { WorkerLoop(round, index); });
    }
  }

  // A worker runs rounds of tasks (ParallelFor) and queued tiles. It joins
  // the rounds after `seen`, the round current when it was made (rounds
  // are only started by the calling thread, which makes the workers, and
  // only while no tile is queued or running). A tile's sample count is
  // added under the mutex (an integer, so the sum is exact in any order);
  // the mutex orders each batch before the workers that run it and their
  // pixels before Finish.
  void WorkerLoop(u64 seen, u32 index) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    std::vector<const Batch*> batches;
    for (;;) {
      ++mu32_Waiting;
      m_Wake.wait(lock, [&] { return mu64_Round != seen || mb_Stop || !m_Ready.empty(); });
      --mu32_Waiting;
      if (mb_Stop) return;
      if (mu64_Round != seen) {
        seen = mu64_Round;
        const std::function<void(u32)>* task = mp_Task;
        lock.unlock();
        for (u32 i = mu32_NextTask.fetch_add(1, std::memory_order_relaxed); i < mu32_TaskCount;
             i = mu32_NextTask.fetch_add(1, std::memory_order_relaxed)) {
          (*task)(i);
        }
        lock.lock();
        if (--mu32_Busy == 0) m_Done.notify_all();
        continue;
      }
      // A worker takes the same tiles frame after frame where it can, so
      // that their target rows are still in its own cache.
      auto pick = m_Ready.begin();
      for (auto it = m_Ready.begin(); it != m_Ready.end(); ++it) {
        if (u32_TileOwner(*it) == index) {
          pick = it;
          break;
        }
      }
      const u32 tile = *pick;
      m_Ready.erase(pick);
      TileState& state = m_TileStates[tile];
      state.queued = false;
      state.busy = true;
      ++mu32_Running;
      u64 samples = 0;
      for (;;) {
        const u32 upto = static_cast<u32>(m_Batches.size());
        batches.clear();
        for (u32 b = state.next; b < upto; ++b) batches.push_back(m_Batches[b].get());
        lock.unlock();
        samples += u64_RunTile(tile, batches);
        lock.lock();
        state.next = upto;
        bool more = false;
        for (u32 b = upto; b < m_Batches.size() && !more; ++b) more = !m_Batches[b]->tiles[tile].empty();
        if (!more) break;
      }
      state.busy = false;
      mu64_Samples += samples;
      if (--mu32_Running == 0 && m_Ready.empty()) m_Done.notify_all();
    }
  }

  // The worker a tile goes to first: bands of whole tile rows, one a worker.
  // Under the mutex.
  u32 u32_TileOwner(u32 tile) const {
    const u32 row = tile / mu32_TilesX;
    return static_cast<u32>(static_cast<u64>(row) * mu32_Owners / mu32_TilesY);
  }

  // Runs the tile's commands of the given batches in order.
  u64 u64_RunTile(u32 tile, const std::vector<const Batch*>& batches) {
    const shader::ShaderFloatMode mode;
    const i32 x0 = static_cast<i32>(tile % mu32_TilesX * mu32_Tile);
    const i32 y0 = static_cast<i32>(tile / mu32_TilesX * mu32_Tile);
    u64 samples = 0;
    // One sampler for a run of commands of one job: W2's small triangles
    // spent 5% of their time decoding the sampler states once per
    // primitive.
    std::optional<Sampler> sampler;
    const DrawJob* samplerJob = nullptr;
    for (const Batch* batch : batches) {
      const std::vector<TileCommand>& commands = batch->tiles[tile];
      const size_t commandCount = commands.size();
      for (size_t i = 0; i < commandCount; ++i) {
        // A tile's commands reach far apart into a large draw's primitives
        // and vertices: the primitive of a later command and the vertices of
        // a nearer one are fetched ahead (tiny triangles spent a fifth of
        // their time waiting for them).
        if (i + 8 < commandCount && commands[i + 8].job != nullptr) {
          const TileCommand& later = commands[i + 8];
          const char* at = reinterpret_cast<const char*>(&later.job->primitives[later.primitive]);
          __builtin_prefetch(at);
          __builtin_prefetch(at + sizeof(Primitive) - 1);
        }
        if (i + 4 < commandCount && commands[i + 4].job != nullptr) {
          const TileCommand& next = commands[i + 4];
          const Primitive& p = next.job->primitives[next.primitive];
          const u32 corners = p.kind == PrimKind::Triangle ? 3 : p.kind == PrimKind::Line ? 2 : 1;
          for (u32 k = 0; k < corners; ++k) __builtin_prefetch(next.job->Vertex(p.v[k]));
        }
        const TileCommand& command = commands[i];
        if (command.job == nullptr) {
          batch->fills[command.primitive].FillRect(x0, y0, x0 + static_cast<i32>(mu32_Tile),
                                                   y0 + static_cast<i32>(mu32_Tile));
          continue;
        }
        if (command.job != samplerJob) {
          sampler.emplace(command.job->samplers, kPixelSamplerCount, true, command.job->simdLanes);
          samplerJob = command.job;
        }
        samples += u64_RasterizePrimitive(*command.job, *sampler, command.job->primitives[command.primitive], x0, y0,
                                          x0 + static_cast<i32>(mu32_Tile), y0 + static_cast<i32>(mu32_Tile));
      }
    }
    return samples;
  }

  // After the workers: publishes what the draws wrote and drops the queue.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      for (std::unique_ptr<Batch>& batch : m_Batches)
        if (m_SpareBatches.size() < kSpareArrays) m_SpareBatches.push_back(std::move(batch));
      m_Batches.clear();
      for (TileState& state : m_TileStates) state.next = 0;
    }
    for (const Written& w : m_WrittenLevels) w.storage->Touch(w.face, w.level);
    m_WrittenLevels.clear();
    m_Written.clear();
    // The jobs' vertex and primitive arrays serve the next draws: large
    // draws then reuse memory instead of faulting fresh pages in each frame.
    for (std::unique_ptr<DrawJob>& job : m_Jobs) {
      if (m_SpareVertices.size() >= kSpareArrays) break;
      job->vertices.clear();
      job->primitives.clear();
      m_SpareVertices.push_back(std::move(job->vertices));
      m_SparePrimitives.push_back(std::move(job->primitives));
    }
    m_Jobs.clear();
    for (std::vector<TileCommand>& tile : m_Tiles) tile.clear();
    mu64_Commands = 0;
    mu64_Submitted = 0;
    mb_DrawsBinned = false;
    m_Fills.clear();
  }

  void NoteWritten(SurfaceImpl* surface) {
    if (surface == nullptr) return;
    PixelStorage* storage = &surface->Storage();
    for (const Written& w : m_WrittenLevels)
      if (w.storage == storage && w.face == surface->mu32_Face && w.level == surface->mu32_Level) return;
    m_WrittenLevels.push_back({storage, surface->mu32_Face, surface->mu32_Level});
    m_Written.insert(storage);
  }

  // One chunk of a large draw: its own vertices and primitives (vertex
  // numbers local to the chunk) and per tile its primitives' local numbers.
  struct Chunk {
    DrawJob job;
    std::vector<std::vector<u32>> tiles;
    u64 commands = 0;
  };

  bool b_SetUpJob(const DeviceState& state, const DrawCall& call, DrawJob& job,
                  std::vector<std::pair<u32, bool>>* attributeSources);
  // Assembles the primitives [first, last) of the draw, counted over its
  // instances one after the other.
  void Assemble(const DeviceState& state, const DrawCall& call, DrawJob& job,
                const std::vector<std::pair<u32, bool>>& sources, u32 positionSlot, u64 first, u64 last,
                SharedScreen& screenOf) const;
  void AssembleInChunks(const DeviceState& state, const DrawCall& call, DrawJob& job,
                        const std::vector<std::pair<u32, bool>>& sources, u32 positionSlot, u64 total);
  void AddPolygon(const DeviceState& state, DrawJob& job, std::vector<ClipVertex>& polygon, bool triangle) const;
  // Whether the vertex lies inside every clip plane and in front of the eye
  // (a triangle of such corners is drawn unclipped).
  bool b_Unclipped(const ClipVertex& v) const {
    for (const std::array<f32, 4>& plane : m_Planes)
      if (!(f32_PlaneDistance(plane, v) >= 0.0f)) return false;
    return v[3] > 0.0f;
  }
  static void AddScreenPolygon(const DeviceState& state, DrawJob& job, const u32* screen, u32 n);
  static u32 PushScreenVertex(const DeviceState& state, DrawJob& job, const ClipVertex& v);
  // Sets the primitive's pixel bounds and calls `push` with each tile it
  // may touch, row by row.
  template <class Push>
  void BinPrimitive(const DrawJob& job, Primitive& p, Push&& push) const;

  DeviceImpl& m_Device;
  u32 mu32_Tile = 64;
  u32 mu32_TilesX = 0, mu32_TilesY = 0;
  // Per tile, the commands binned since the last batch (calling thread).
  std::vector<std::vector<TileCommand>> m_Tiles;
  std::vector<std::unique_ptr<DrawJob>> m_Jobs;
  static constexpr size_t kSpareArrays = 256;
  std::vector<std::vector<f32>> m_SpareVertices;
  std::vector<std::vector<Primitive>> m_SparePrimitives;
  std::vector<Written> m_WrittenLevels;
  std::set<const PixelStorage*> m_Written;
  u64 mu64_Commands = 0;   // binned since the last flush
  u64 mu64_Submitted = 0;  // of those, handed to the workers
  bool mb_DrawsBinned = false;       // a draw's commands are among those not handed out
  std::vector<SurfaceFill> m_Fills;  // the fills of the clears among them
  u64 mu64_Samples = 0;

  static constexpr u32 kMaxWorkers = 256;
  u32 mu32_Workers = 1;
  std::vector<std::thread> m_Threads;
  std::mutex m_Mutex;
  std::condition_variable m_Wake, m_Done;
  // Under the mutex: the batches handed out since the last flush (each
  // unchanged until Finish), the tiles' states, the queued tiles and the
  // number of tiles being run.
  std::vector<std::unique_ptr<Batch>> m_Batches;
  std::vector<TileState> m_TileStates;
  std::deque<u32> m_Ready;
  u32 mu32_Running = 0;
  // Workers asleep in m_Wake: a batch wakes no more of them than it queued
  // tiles, and between draws no more than kSetUpWakes.
  u32 mu32_Waiting = 0;
  u32 mu32_Owners = 1;                                 // workers the tiles' rows are shared out to (u32_TileOwner)
  std::vector<std::unique_ptr<Batch>> m_SpareBatches;  // calling thread
  u32 mu32_Busy = 0;                                   // workers still in the current task round
  u64 mu64_Round = 0;                                  // task rounds handed to the workers
  // The task of a ParallelFor round, its count and the next index to take.
  const std::function<void(u32)>* mp_Task = nullptr;
  u32 mu32_TaskCount = 0;
  std::atomic<u32> mu32_NextTask{0};
  bool mb_Stop = false;

  // Clip planes of the current draw: a vertex is inside when the dot
  // product with each is >= 0.
  std::vector<std::array<f32, 4>> m_Planes;
  // Per slot of the draw being assembled on the calling thread: the job
  // vertex made for it (SharedScreen).
  SharedScreen m_ScreenOf;
  // A large draw's chunks (kept from draw to draw for their memory).
  std::vector<std::unique_ptr<Chunk>> m_Chunks;
};

bool SoftBackend::b_SetUpJob(const DeviceState& state, const DrawCall& call, DrawJob& job,
                             std::vector<std::pair<u32, bool>>* sources) {
  const shader::Program& program = *state.pixelShader->m_Data.program;
  job.program = &program;
  shader::ConstantFile constants;
  constants.floats = state.psFloat;
  constants.floatCount = kPixelFloatRegisters;
  constants.bools = state.psBool;
  const DeviceConfig& config = m_Device.config();
  job.executor =
      std::make_unique<shader::Executor>(program, constants, shader::LaneModeFor(config.simdLanes, config.jit));
  job.earlyDepth = config.earlyDepth;
  job.simdLanes = config.simdLanes;
  std::copy(std::begin(state.renderStates), std::end(state.renderStates), job.renderStates);
  for (u32 s = 0; s < kPixelSamplerCount; ++s) {
    ObjectBase* texture = state.textures[s];
    if (program.samplerTypes[s] == 0 || texture == nullptr || texture->mpo_Texture == nullptr) continue;
    job.samplers[s].texture = m_Device.Textures().Get(*texture, this);
    std::copy(std::begin(state.samplerStates[s]), std::end(state.samplerStates[s]), job.samplers[s].states);
  }
  for (u32 i = 0; i < kMaxRenderTargets; ++i) {
    SurfaceImpl* target = state.targets[i];
    if ((program.colorOutputs & (1u << i)) == 0) continue;
    if (target == nullptr) continue;
    const Format format = target->Storage().e_Stored();
    const FormatInfo* info = po_FindFormat(format);
    if (target->p_Data() == nullptr || info == nullptr || !info->colour) continue;
    const LevelLayout& layout = target->Layout();
    job.targets[i] = {target->p_Data(),       layout.pitch, layout.width,         layout.height,
                      u32_PixelBytes(format), format,       b_FloatFormat(format)};
    NoteWritten(target);
  }
  for (u32 i = 0; i < kMaxRenderTargets; ++i) {
    if (state.targets[i] != nullptr && (program.colorOutputs & (1u << i)) == 0) {
      m_Device.Warn(call.op, "render target %u is bound but the pixel shader does not write oC%u: left unchanged", i,
                    i);
    }
  }
  if (SurfaceImpl* depth = state.depthStencil; depth != nullptr && depth->p_Data() != nullptr) {
    const Format format = depth->Storage().e_Stored();
    const LevelLayout& layout = depth->Layout();
    job.depth = {depth->p_Data(),
                 layout.pitch,
                 layout.width,
                 layout.height,
                 u32_PixelBytes(format),
                 format,
                 po_FindFormat(format)->stencil};
    NoteWritten(depth);
  }
  // The clip rectangle.
  const Viewport& v = state.viewport;
  Rect clip{static_cast<i32>(v.X), static_cast<i32>(v.Y), static_cast<i32>(v.X + v.Width),
            static_cast<i32>(v.Y + v.Height)};
  const SurfaceImpl* target0 = state.targets[0];
  clip.right = std::min(clip.right, static_cast<i32>(target0->Layout().width));
  clip.bottom = std::min(clip.bottom, static_cast<i32>(target0->Layout().height));
  if (state.renderStates[static_cast<u32>(RS::ScissorTestEnable)] != 0) {
    clip = {std::max(clip.left, state.scissor.left), std::max(clip.top, state.scissor.top),
            std::min(clip.right, state.scissor.right), std::min(clip.bottom, state.scissor.bottom)};
  }
  job.clip = clip;
  PreparePixelStates(job);
  if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
  // Pixel inputs and the vertex outputs they read.
  const ShadedVertices& shaded = *call.shaded;
  for (const shader::Declaration& d : program.inputs) {
    if (d.type == shader::RegType::Misc) {
      job.inputs.push_back({d.number, true, -1});
      continue;
    }
    i32 slot = -1;
    for (u32 o = 0; o < shaded.outputs.size(); ++o) {
      if (shaded.outputs[o].usage == d.usage && shaded.outputs[o].usageIndex == d.usageIndex) {
        slot = static_cast<i32>(sources->size());
        sources->push_back({o, d.usage == shader::UsageColor});
        break;
      }
    }
    if (slot < 0) {
      m_Device.Warn(call.op, "pixel shader input (usage %u, index %u) is not written by the vertex shader: reads 0",
                    d.usage, d.usageIndex);
    }
    job.inputs.push_back({d.number, false, slot});
  }
  job.attributes = static_cast<u32>(sources->size());
  job.vertexFloats = 4 + 4 * job.attributes;
  return true;
}

void SoftBackend::Draw(const DeviceState& state, const DrawCall& call) {
  const shader::ShaderFloatMode mode;
  const ShadedVertices* shaded = call.shaded;
  if (shaded == nullptr || shaded->vertexCount == 0 || state.targets[0] == nullptr) return;
  u32 positionSlot = ~0u;
  for (u32 o = 0; o < shaded->outputs.size(); ++o)
    if (shaded->outputs[o].usage == shader::UsagePosition && shaded->outputs[o].usageIndex == 0) positionSlot = o;
  if (positionSlot == ~0u) return;
  SetGrid(state.targets[0]->Layout().width, state.targets[0]->Layout().height);
  auto job = std::make_unique<DrawJob>();
  if (!m_SpareVertices.empty()) {
    job->vertices = std::move(m_SpareVertices.back());
    job->primitives = std::move(m_SparePrimitives.back());
    m_SpareVertices.pop_back();
    m_SparePrimitives.pop_back();
  }
  std::vector<std::pair<u32, bool>> sources;
  if (!b_SetUpJob(state, call, *job, &sources)) return;
  bool srgb = state.renderStates[static_cast<u32>(RS::SRGBWriteEnable)] != 0;
  for (u32 s = 0; s < kPixelSamplerCount; ++s)
    srgb = srgb ||
           (job->samplers[s].texture != nullptr && job->samplers[s].states[static_cast<u32>(SS::SRGBTexture)] != 0);
  if (srgb) m_Device.Warn(call.op, "sRGB reads and writes are not applied");
  // Clip planes: near, far, guard band, user planes.
  const Viewport& v = state.viewport;
  const f32 gx = 1.0f + 2.0f * kGuardBand / static_cast<f32>(std::max<u32>(v.Width, 1));
  const f32 gy = 1.0f + 2.0f * kGuardBand / static_cast<f32>(std::max<u32>(v.Height, 1));
  m_Planes = {{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, gx},
              {-1.0f, 0.0f, 0.0f, gx},  {0.0f, 1.0f, 0.0f, gy},    {0.0f, -1.0f, 0.0f, gy}};
  const u32 userPlanes = state.renderStates[static_cast<u32>(RS::ClipPlaneEnable)];
  for (u32 i = 0; i < kClipPlaneCount; ++i) {
    if ((userPlanes & (1u << i)) != 0) {
      m_Planes.push_back(
          {state.clipPlanes[i][0], state.clipPlanes[i][1], state.clipPlanes[i][2], state.clipPlanes[i][3]});
    }
  }
  const u64 total =
      static_cast<u64>(call.vertexCount != 0 ? shaded->vertexCount / call.vertexCount : 0) * call.primitiveCount;
  if (mu32_Workers > 1 && total >= 2 * kChunkPrimitives) {
    AssembleInChunks(state, call, *job, sources, positionSlot, total);
    if (job->primitives.empty()) return;
  } else {
    m_ScreenOf.of.assign(shaded->sameAs.empty() ? 0 : shaded->vertexCount, kUnmade);
    Assemble(state, call, *job, sources, positionSlot, 0, total, m_ScreenOf);
    m_ScreenOf.made.clear();
    if (job->primitives.empty()) return;
    DrawJob& drawn = *job;
    for (u32 i = 0; i < drawn.primitives.size(); ++i) {
      BinPrimitive(drawn, drawn.primitives[i], [&](size_t tile) {
        m_Tiles[tile].push_back({&drawn, i});
        ++mu64_Commands;
      });
    }
  }
  mb_DrawsBinned = true;
  m_Jobs.push_back(std::move(job));
  // With several workers the draw's tiles go out now, unless it brought
  // too few commands to be worth a batch: the workers rasterize them while
  // this thread sets up the next draws.
  if (mu32_Workers > 1 && mu64_Commands - mu64_Submitted >= kBatchCommands) Submit(true);
}

void SoftBackend::AssembleInChunks(const DeviceState& state, const DrawCall& call, DrawJob& job,
                                   const std::vector<std::pair<u32, bool>>& sources, u32 positionSlot, u64 total) {
  const ShadedVertices& shaded = *call.shaded;
  const u32 chunks = static_cast<u32>((total + kChunkPrimitives - 1) / kChunkPrimitives);
  const size_t tiles = m_Tiles.size();
  while (m_Chunks.size() < chunks) m_Chunks.push_back(std::make_unique<Chunk>());
  // Each chunk assembles and bins its primitives into its own arrays. The
  // shared-vertex map is the worker's own: a chunk shares screen vertices
  // only among its primitives (a vertex made again holds the same values).
  ParallelFor(chunks, [&](u32 c) {
    Chunk& chunk = *m_Chunks[c];
    chunk.job.vertices.clear();
    chunk.job.primitives.clear();
    chunk.job.vertexFloats = job.vertexFloats;
    chunk.job.clip = job.clip;
    chunk.tiles.resize(tiles);
    for (std::vector<u32>& tile : chunk.tiles) tile.clear();
    chunk.commands = 0;
    thread_local SharedScreen screenOf;
    if (!shaded.sameAs.empty() && screenOf.of.size() < shaded.vertexCount) {
      screenOf.of.resize(shaded.vertexCount, kUnmade);
    }
    const u64 first = c * kChunkPrimitives;
    Assemble(state, call, chunk.job, sources, positionSlot, first, std::min(total, first + kChunkPrimitives), screenOf);
    for (const u32 slot : screenOf.made) screenOf.of[slot] = kUnmade;
    screenOf.made.clear();
    for (u32 i = 0; i < chunk.job.primitives.size(); ++i) {
      BinPrimitive(chunk.job, chunk.job.primitives[i], [&](size_t tile) {
        chunk.tiles[tile].push_back(i);
        ++chunk.commands;
      });
    }
  });
  // Where each chunk's vertices and primitives go in the draw's arrays.
  std::vector<size_t> vertexBase(chunks), primitiveBase(chunks);
  size_t floats = job.vertices.size(), primitives = job.primitives.size();
  for (u32 c = 0; c < chunks; ++c) {
    vertexBase[c] = floats;
    primitiveBase[c] = primitives;
    floats += m_Chunks[c]->job.vertices.size();
    primitives += m_Chunks[c]->job.primitives.size();
    mu64_Commands += m_Chunks[c]->commands;
  }
  if (primitives == 0) return;
  job.vertices.resize(floats);
  job.primitives.resize(primitives);
  // Joined in draw order: tasks [0, chunks) copy a chunk's vertices and
  // primitives (renumbering their vertices), the others append one tile's
  // commands chunk after chunk.
  ParallelFor(static_cast<u32>(chunks + tiles), [&](u32 task) {
    if (task < chunks) {
      const DrawJob& from = m_Chunks[task]->job;
      std::copy(from.vertices.begin(), from.vertices.end(),
                job.vertices.begin() + static_cast<std::ptrdiff_t>(vertexBase[task]));
      const u32 offset = static_cast<u32>(vertexBase[task] / job.vertexFloats);
      Primitive* to = job.primitives.data() + primitiveBase[task];
      for (const Primitive& p : from.primitives) {
        *to = p;
        for (u32& v : to->v) v += offset;
        ++to;
      }
      return;
    }
    const size_t tile = task - chunks;
    std::vector<TileCommand>& commands = m_Tiles[tile];
    size_t added = 0;
    for (u32 c = 0; c < chunks; ++c) added += m_Chunks[c]->tiles[tile].size();
    commands.reserve(commands.size() + added);
    for (u32 c = 0; c < chunks; ++c) {
      const u32 base = static_cast<u32>(primitiveBase[c]);
      for (const u32 i : m_Chunks[c]->tiles[tile]) commands.push_back({&job, base + i});
    }
  });
}

void SoftBackend::Assemble(const DeviceState& state, const DrawCall& call, DrawJob& job,
                           const std::vector<std::pair<u32, bool>>& sources, u32 positionSlot, u64 first, u64 last,
                           SharedScreen& screenOf) const {
  const ShadedVertices& shaded = *call.shaded;
  const size_t outputs = shaded.outputs.size();
  const u32 perInstance = call.vertexCount;
  // Filled in place: the polygon's vertices keep their storage from one
  // primitive to the next.
  auto clipVertex = [&](u32 n, ClipVertex& v) {
    v.resize(4 + 4 * sources.size());
    const f32* values = shaded.values.data() + static_cast<size_t>(n) * outputs * 4;
    for (u32 c = 0; c < 4; ++c) v[c] = values[positionSlot * 4 + c];
    for (size_t a = 0; a < sources.size(); ++a) {
      for (u32 c = 0; c < 4; ++c) {
        const f32 x = values[sources[a].first * 4 + c];
        v[4 + a * 4 + c] = sources[a].second ? shader::f32_Saturate(x) : x;
      }
    }
  };
  // Room for every primitive unclipped, so that the job's arrays grow once.
  const size_t expected = static_cast<size_t>(last - first);
  job.primitives.reserve(job.primitives.size() + expected);
  const size_t corners = call.primitive == Prim::PointList                                       ? 1
                         : call.primitive == Prim::LineList || call.primitive == Prim::LineStrip ? 2
                                                                                                 : 3;
  job.vertices.reserve(job.vertices.size() + expected * corners * job.vertexFloats);
  std::vector<ClipVertex> polygon;
  ClipVertex corner;
  std::vector<u32>& made = screenOf.of;
  for (u64 at = first; at < last; ++at) {
    const u32 base = static_cast<u32>(at / call.primitiveCount) * perInstance;
    const u32 p = static_cast<u32>(at % call.primitiveCount);
    u32 index[3];
    u32 count = 3;
    switch (call.primitive) {
      case Prim::PointList:
        index[0] = p;
        count = 1;
        break;
      case Prim::LineList:
        index[0] = 2 * p;
        index[1] = 2 * p + 1;
        count = 2;
        break;
      case Prim::LineStrip:
        index[0] = p;
        index[1] = p + 1;
        count = 2;
        break;
      case Prim::TriangleList:
        index[0] = 3 * p;
        index[1] = 3 * p + 1;
        index[2] = 3 * p + 2;
        break;
      case Prim::TriangleStrip:
        // Odd triangles swap their first two vertices to keep the winding.
        index[0] = (p & 1u) != 0 ? p + 1 : p;
        index[1] = (p & 1u) != 0 ? p : p + 1;
        index[2] = p + 2;
        break;
      case Prim::TriangleFan:
        index[0] = 0;
        index[1] = p + 1;
        index[2] = p + 2;
        break;
    }
    if (!shaded.sameAs.empty() && count == 3) {
      // Each shared vertex is tested against the clip planes once, at its
      // first triangle, and made into a screen vertex when it lies inside
      // them all (and in front of the eye). A triangle of three such
      // corners needs no clipping; one with a corner outside is clipped
      // with fresh vertices.
      bool outside = false;
      u32 screen[3];
      for (u32 k = 0; k < 3; ++k) {
        const u32 shared = shaded.sameAs[base + index[k]];
        u32& screenVertex = made[shared];
        if (screenVertex == kUnmade) {
          clipVertex(base + index[k], corner);
          screenVertex = b_Unclipped(corner) ? PushScreenVertex(state, job, corner) : kOutside;
          screenOf.made.push_back(shared);
        }
        outside = outside || screenVertex == kOutside;
        screen[k] = screenVertex;
      }
      if (!outside) {
        AddScreenPolygon(state, job, screen, 3);
        continue;
      }
    }
    polygon.resize(count);
    for (u32 k = 0; k < count; ++k) clipVertex(base + index[k], polygon[k]);
    AddPolygon(state, job, polygon, count == 3);
  }
}

// Clips the polygon (a point, a line or a triangle) and adds its primitives.
void SoftBackend::AddPolygon(const DeviceState& state, DrawJob& job, std::vector<ClipVertex>& polygon,
                             bool triangle) const {
  const size_t floats = polygon[0].size();
  const bool closed = polygon.size() > 2;
  std::vector<ClipVertex> next;
  for (const std::array<f32, 4>& plane : m_Planes) {
    bool allInside = true;
    for (const ClipVertex& v : polygon) allInside = allInside && f32_PlaneDistance(plane, v) >= 0.0f;
    if (allInside) continue;
    if (polygon.size() == 1) return;
    next.clear();
    const size_t n = polygon.size();
    const size_t edges = closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) {
      const ClipVertex& a = polygon[i];
      const ClipVertex& b = polygon[(i + 1) % n];
      const f32 da = f32_PlaneDistance(plane, a), db = f32_PlaneDistance(plane, b);
      if (da >= 0.0f) next.push_back(a);
      if ((da >= 0.0f) != (db >= 0.0f)) {
        const f32 t = da / (da - db);
        ClipVertex v(floats);
        for (size_t k = 0; k < floats; ++k) v[k] = a[k] + t * (b[k] - a[k]);
        next.push_back(std::move(v));
      }
      if (!closed && i == edges - 1 && db >= 0.0f) next.push_back(b);
    }
    polygon.swap(next);
    if (polygon.size() < (closed ? 3u : 2u)) return;
  }
  for (const ClipVertex& v : polygon)
    if (!(v[3] > 0.0f)) return;

  if (!triangle) {
    Primitive p{};
    p.kind = polygon.size() == 1 ? PrimKind::Point : PrimKind::Line;
    p.front = true;
    for (size_t i = 0; i < polygon.size(); ++i) p.v[i] = PushScreenVertex(state, job, polygon[i]);
    job.primitives.push_back(p);
    return;
  }
  // Screen vertices of the clipped polygon, its winding and culling.
  const u32 n = static_cast<u32>(polygon.size());
  constexpr u32 kOnStack = 16;
  u32 stackIndex[kOnStack];
  std::vector<u32> heapIndex;
  u32* screen = stackIndex;
  if (n > kOnStack) {
    heapIndex.resize(n);
    screen = heapIndex.data();
  }
  for (u32 i = 0; i < n; ++i) screen[i] = PushScreenVertex(state, job, polygon[i]);
  AddScreenPolygon(state, job, screen, n);
}

// The primitives of a polygon of job vertices `screen` (clipped, in front
// of the eye): its winding, culling and fill mode.
void SoftBackend::AddScreenPolygon(const DeviceState& state, DrawJob& job, const u32* screen, u32 n) {
  const u32 fill = state.renderStates[static_cast<u32>(RS::FillMode)];
  // Clipping adds at most one vertex per plane: the snapped positions fit
  // on the stack but for a polygon cut by many user planes.
  constexpr u32 kOnStack = 16;
  i64 stackX[kOnStack], stackY[kOnStack];
  std::vector<i64> heapX, heapY;
  i64* sx = stackX;
  i64* sy = stackY;
  if (n > kOnStack) {
    heapX.resize(n);
    heapY.resize(n);
    sx = heapX.data();
    sy = heapY.data();
  }
  for (u32 i = 0; i < n; ++i) {
    const f32* v = job.Vertex(screen[i]);
    sx[i] = static_cast<i64>(std::nearbyint(v[0] * 256.0f));
    sy[i] = static_cast<i64>(std::nearbyint(v[1] * 256.0f));
  }
  i64 total = 0;
  for (u32 i = 1; i + 1 < n; ++i) {
    const i64 x[3] = {sx[0], sx[i], sx[i + 1]}, y[3] = {sy[0], sy[i], sy[i + 1]};
    total += i64_Area(x, y);
  }
  if (total == 0) return;
  const bool front = total > 0;
  const u32 cull = state.renderStates[static_cast<u32>(RS::CullMode)];
  if ((cull == Cull::CCW && !front) || (cull == Cull::CW && front)) return;
  if (fill == Fill::Point || fill == Fill::Wireframe) {
    for (u32 i = 0; i < n; ++i) {
      Primitive p{};
      p.kind = fill == Fill::Point ? PrimKind::Point : PrimKind::Line;
      p.front = true;
      p.v[0] = screen[i];
      p.v[1] = screen[(i + 1) % n];
      job.primitives.push_back(p);
    }
    return;
  }
  for (u32 i = 1; i + 1 < n; ++i) {
    Primitive p{};
    p.kind = PrimKind::Triangle;
    p.front = front;
    u32 k[3] = {0, i, i + 1};
    i64 x[3] = {sx[0], sx[i], sx[i + 1]}, y[3] = {sy[0], sy[i], sy[i + 1]};
    i64 area = i64_Area(x, y);
    if (area == 0) continue;
    if (area < 0) {
      std::swap(k[1], k[2]);
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
      area = -area;
    }
    for (u32 j = 0; j < 3; ++j) {
      p.v[j] = screen[k[j]];
      p.x[j] = x[j];
      p.y[j] = y[j];
    }
    p.area = area;
    // The depth plane's slopes, for the slope-scaled depth bias.
    const f64 x1 = static_cast<f64>(x[1] - x[0]) / 256.0, y1 = static_cast<f64>(y[1] - y[0]) / 256.0;
    const f64 x2 = static_cast<f64>(x[2] - x[0]) / 256.0, y2 = static_cast<f64>(y[2] - y[0]) / 256.0;
    const f64 z0 = job.Vertex(p.v[0])[2];
    const f64 z1 = job.Vertex(p.v[1])[2] - z0, z2 = job.Vertex(p.v[2])[2] - z0;
    const f64 det = x1 * y2 - x2 * y1;
    p.dzdx = static_cast<f32>((z1 * y2 - z2 * y1) / det);
    p.dzdy = static_cast<f32>((x1 * z2 - x2 * z1) / det);
    job.primitives.push_back(p);
  }
}

u32 SoftBackend::PushScreenVertex(const DeviceState& state, DrawJob& job, const ClipVertex& v) {
  const Viewport& vp = state.viewport;
  const f32 w = v[3];
  const f32 oneOverW = 1.0f / w;
  const f32 halfW = static_cast<f32>(vp.Width) * 0.5f, halfH = static_cast<f32>(vp.Height) * 0.5f;
  const f32 x = static_cast<f32>(vp.X) + (v[0] / w + 1.0f) * halfW;
  const f32 y = static_cast<f32>(vp.Y) + (1.0f - v[1] / w) * halfH;
  const f32 z = vp.MinZ + (v[2] / w) * (vp.MaxZ - vp.MinZ);
  const u32 index = static_cast<u32>(job.vertices.size() / job.vertexFloats);
  // Made on the stack and appended in one copy (pixel shaders read at most
  // kPixelInputs attributes).
  constexpr size_t kMost = 4 + 4 * shader::kPixelInputs;
  const size_t n = std::min(v.size(), kMost);
  f32 out[kMost];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = oneOverW;
  for (size_t k = 4; k < n; ++k) out[k] = v[k] * oneOverW;
  job.vertices.insert(job.vertices.end(), out, out + n);
  for (size_t k = n; k < v.size(); ++k) job.vertices.push_back(v[k] * oneOverW);
  return index;
}

template <class Push>
void SoftBackend::BinPrimitive(const DrawJob& job, Primitive& p, Push&& push) const {
  i64 minX, minY, maxX, maxY;
  if (p.kind == PrimKind::Triangle) {
    const i64 loX = std::min({p.x[0], p.x[1], p.x[2]}), hiX = std::max({p.x[0], p.x[1], p.x[2]});
    const i64 loY = std::min({p.y[0], p.y[1], p.y[2]}), hiY = std::max({p.y[0], p.y[1], p.y[2]});
    minX = CeilDiv(loX, 256);
    maxX = FloorDiv(hiX, 256);
    minY = CeilDiv(loY, 256);
    maxY = FloorDiv(hiY, 256);
  } else {
    const u32 count = p.kind == PrimKind::Line ? 2 : 1;
    minX = minY = INT64_MAX;
    maxX = maxY = INT64_MIN;
    for (u32 k = 0; k < count; ++k) {
      const f32* v = job.Vertex(p.v[k]);
      const i64 px = static_cast<i64>(std::floor(v[0] + 0.5f)), py = static_cast<i64>(std::floor(v[1] + 0.5f));
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
    // A line may step one pixel past the rounded ends of its minor axis.
    minX -= 1;
    minY -= 1;
    maxX += 1;
    maxY += 1;
  }
  minX = std::max<i64>(minX, job.clip.left);
  minY = std::max<i64>(minY, job.clip.top);
  maxX = std::min<i64>(maxX, job.clip.right - 1);
  maxY = std::min<i64>(maxY, job.clip.bottom - 1);
  if (minX > maxX || minY > maxY) return;
  p.minX = static_cast<i32>(minX);
  p.minY = static_cast<i32>(minY);
  p.maxX = static_cast<i32>(maxX);
  p.maxY = static_cast<i32>(maxY);
  const u32 t = mu32_Tile;
  for (u32 ty = static_cast<u32>(minY) / t; ty <= static_cast<u32>(maxY) / t && ty < mu32_TilesY; ++ty) {
    for (u32 tx = static_cast<u32>(minX) / t; tx <= static_cast<u32>(maxX) / t && tx < mu32_TilesX; ++tx) {
      push(static_cast<size_t>(ty) * mu32_TilesX + tx);
    }
  }
}

}  // namespace

std::unique_ptr<Backend> NewSoftBackend(DeviceImpl& device) { return std::make_unique<SoftBackend>(device); }

}  // namespace gfx::detail
