// Datasets of duplicated objects: the kit's machinery that the program's
// classes declare their replicated state with.
//
// A dataset is the unit of replication: the master writes it, a filter
// decides when an update passes, and the duplicas read it. Creation data is
// every dataset of the object in index order, each written whole.
//
// The pieces here hold no facade state, so they are usable (and tested) on
// their own: plain byte datasets, member vectors with their change lists,
// integer lists, extrapolated (dead-reckoned) datasets and the bandwidth
// sampler.
//
// Member vector wire form: u8 form, then
//   form 1 (whole): u32 count, the elements in order;
//   form 0 (changes): u32 change count, per change u8 kind, u32 index, one
//   element and u32 repeat count.
// Change kinds: 8 append (index = size before), 10 remove the last element
// (index = size - 1), 15 clear (index 0), 16 replace the element at the
// index; a repeat count n (1 or more) applies the change n times (replace:
// the n elements from the index on).
//
// Extrapolated dataset wire form: u8 state (bit 0: continuity break), then
// one 4-byte float per axis. The time stamp travels in the update frame.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netkit/netkit_wire.h"
#include "platform/sys/types.h"

namespace netkit {

// ---- Update filters ----
enum class UpdateFilter : u8 {
  Basic = 0,         // passes each time the dataset was marked changed
  Const = 1,         // never: the dataset travels only in the creation data
  UponRequest = 2,   // passes once per request (mark changed), then clears it
  Dirty = 3,         // passes while the dirty flag (mark changed) is set, then clears it
  Extrapolated = 4,  // dead reckoning over an extrapolated dataset, unreliable
};

// Largest wire form of one dataset.
inline constexpr u32 kMaxDatasetBytes = 4096;
// Largest member vector a peer may make us hold.
inline constexpr u32 kMaxVectorElements = 4096;
inline constexpr u32 kMaxAxes = 4;

// The operation types the dataset hook sees.
inline constexpr u32 kOpDatasetUpdate = 8;

// ---- Dataset ----
class Dataset {
 public:
  virtual ~Dataset() = default;
  // Writes the dataset's wire form; whole: the creation data or a full
  // refresh (a member vector then writes form 1).
  virtual void Write(wire::Writer& out, bool whole) = 0;
  // Reads an update. False, with *fault naming the field and the fault,
  // refuses it and leaves the dataset as it was.
  virtual bool b_Read(const u8* data, std::size_t size, i64 stamp, std::string* fault) = 0;
  // After an update was written (not the creation data).
  virtual void Sent() {}
  // After the master changed (a member vector's next update carries the
  // whole vector).
  virtual void MasterChanged() {}
};

// A dataset of plain bytes (fixed size when size is not 0).
class BytesDataset : public Dataset {
 public:
  explicit BytesDataset(u32 size = 0) : m_Size(size), m_Bytes(size, 0) {}
  const std::vector<u8>& Bytes() const { return m_Bytes; }
  // False when the size does not fit the dataset.
  bool b_Set(const std::vector<u8>& bytes);
  void Write(wire::Writer& out, bool whole) override;
  bool b_Read(const u8* data, std::size_t size, i64 stamp, std::string* fault) override;

 private:
  u32 m_Size;
  std::vector<u8> m_Bytes;
};

// ---- Member vectors ----
inline constexpr u8 kVectorChanges = 0;
inline constexpr u8 kVectorWhole = 1;
inline constexpr u8 kChangeAppend = 8;
inline constexpr u8 kChangeRemoveLast = 10;
inline constexpr u8 kChangeClear = 15;
inline constexpr u8 kChangeReplace = 16;

// How one element goes on the wire. b_Read leaves a fault in the reader
// when the bytes do not make an element.
template <typename T>
struct ElementCodec;

template <>
struct ElementCodec<u32> {
  static constexpr u32 kMinBytes = 4;
  static void Write(wire::Writer& w, const u32& v) { w.U32(v); }
  static void Read(wire::Reader& r, u32* v) { *v = r.U32(); }
};
template <>
struct ElementCodec<i32> {
  static constexpr u32 kMinBytes = 4;
  static void Write(wire::Writer& w, const i32& v) { w.U32(static_cast<u32>(v)); }
  static void Read(wire::Reader& r, i32* v) { *v = static_cast<i32>(r.U32()); }
};
// A byte block: u8 length (at most 127), then the bytes.
struct ElementBlock {
  std::vector<u8> bytes;
  bool operator==(const ElementBlock& o) const { return bytes == o.bytes; }
};
template <>
struct ElementCodec<ElementBlock> {
  static constexpr u32 kMinBytes = 1;
  static void Write(wire::Writer& w, const ElementBlock& v);
  static void Read(wire::Reader& r, ElementBlock* v);
};

// A vector whose changes are recorded so that an update may carry only
// them. The recorded list is dropped (and the whole vector sent) when it
// grows past the vector itself.
template <typename T>
class MemberVector {
 public:
  struct Change {
    u8 kind = 0;
    u32 index = 0;
    T element{};
  };

  const std::vector<T>& Elements() const { return m_Elements; }
  std::size_t size() const { return m_Elements.size(); }
  const T& operator[](std::size_t i) const { return m_Elements[i]; }

  void Append(const T& element) {
    Record(kChangeAppend, static_cast<u32>(m_Elements.size()), element);
    m_Elements.push_back(element);
  }
  void RemoveLast() {
    if (m_Elements.empty()) return;
    Record(kChangeRemoveLast, static_cast<u32>(m_Elements.size() - 1), T{});
    m_Elements.pop_back();
  }
  void Clear() {
    Record(kChangeClear, 0, T{});
    m_Elements.clear();
  }
  void Replace(std::size_t index, const T& element) {
    if (index >= m_Elements.size()) return;
    Record(kChangeReplace, static_cast<u32>(index), element);
    m_Elements[index] = element;
  }
  // The next write carries the whole vector; the change list is emptied.
  void MarkWhole() {
    m_Changes.clear();
    mb_Whole = true;
  }
  bool b_WholeMarked() const { return mb_Whole; }
  const std::vector<Change>& Changes() const { return m_Changes; }

  // Writes form 1 when whole is asked or marked, else form 0; either way
  // the change list is emptied and the mark cleared.
  void Write(wire::Writer& w, bool whole) {
    if (whole || mb_Whole) {
      w.U8(kVectorWhole);
      w.U32(static_cast<u32>(m_Elements.size()));
      for (const T& e : m_Elements) ElementCodec<T>::Write(w, e);
    } else {
      w.U8(kVectorChanges);
      w.U32(static_cast<u32>(m_Changes.size()));
      for (const Change& c : m_Changes) {
        w.U8(c.kind);
        w.U32(c.index);
        ElementCodec<T>::Write(w, c.element);
        w.U32(1);
      }
    }
    m_Changes.clear();
    mb_Whole = false;
  }

  // Reads either form into a copy and keeps it only when all of it fits:
  // counts bounded by the bytes left, indices by the vector, kinds known.
  bool b_Read(wire::Reader& r) {
    const u8 form = r.U8();
    const u32 count = r.U32();
    if (!r.b_Ok()) return false;
    std::vector<T> next;
    if (form == kVectorWhole) {
      if (count > kMaxVectorElements || count > r.Left() / ElementCodec<T>::kMinBytes) {
        r.Fail("member vector: " + std::to_string(count) + " elements announced, " + std::to_string(r.Left()) +
               " bytes left");
        return false;
      }
      next.resize(count);
      for (u32 i = 0; i < count && r.b_Ok(); ++i) ElementCodec<T>::Read(r, &next[i]);
    } else if (form == kVectorChanges) {
      if (count > r.Left() / (9 + ElementCodec<T>::kMinBytes)) {
        r.Fail("member vector: " + std::to_string(count) + " changes announced, " + std::to_string(r.Left()) +
               " bytes left");
        return false;
      }
      next = m_Elements;
      for (u32 i = 0; i < count && r.b_Ok(); ++i) {
        const u8 kind = r.U8();
        const u32 index = r.U32();
        T element{};
        ElementCodec<T>::Read(r, &element);
        const u32 repeat = r.U32();
        if (!r.b_Ok()) break;
        Apply(r, &next, kind, index, element, repeat);
      }
    } else {
      r.Fail("member vector: form " + std::to_string(form) + " unknown");
    }
    if (!r.b_Ok()) return false;
    m_Elements = std::move(next);
    m_Changes.clear();
    mb_Whole = false;
    return true;
  }

 private:
  static void Apply(wire::Reader& r, std::vector<T>* v, u8 kind, u32 index, const T& element, u32 repeat) {
    const std::size_t size = v->size();
    auto bad = [&](const char* why) {
      r.Fail("member vector change kind " + std::to_string(kind) + " at " + std::to_string(index) + " (size " +
             std::to_string(size) + ", repeat " + std::to_string(repeat) + "): " + why);
    };
    if (repeat == 0) return bad("repeat count 0");
    switch (kind) {
      case kChangeAppend:
        if (index != size) return bad("index is not the end");
        if (repeat > kMaxVectorElements - size) return bad("vector too long");
        v->insert(v->end(), repeat, element);
        return;
      case kChangeRemoveLast:
        if (size == 0 || index != size - 1) return bad("index is not the last element");
        if (repeat > size) return bad("more removals than elements");
        v->resize(size - repeat);
        return;
      case kChangeClear:
        if (index != 0 || repeat != 1) return bad("clear takes index 0 once");
        v->clear();
        return;
      case kChangeReplace:
        if (index >= size || repeat > size - index) return bad("index outside the vector");
        for (u32 k = 0; k < repeat; ++k) (*v)[index + k] = element;
        return;
      default:
        return bad("kind unknown");
    }
  }
  void Record(u8 kind, u32 index, const T& element) {
    if (mb_Whole) return;
    // A change list longer than the vector costs more than the vector.
    if (m_Changes.size() + 1 > m_Elements.size() + 1) {
      MarkWhole();
      return;
    }
    m_Changes.push_back(Change{kind, index, element});
  }

  std::vector<T> m_Elements;
  std::vector<Change> m_Changes;
  bool mb_Whole = false;
};

// A dataset holding one member vector.
template <typename T>
class VectorDataset : public Dataset {
 public:
  MemberVector<T>& Vector() { return m_Vector; }
  const MemberVector<T>& Vector() const { return m_Vector; }
  void Write(wire::Writer& out, bool whole) override { m_Vector.Write(out, whole); }
  bool b_Read(const u8* data, std::size_t size, i64, std::string* fault) override {
    // Into a copy: bytes after a vector that read well refuse it too.
    wire::Reader r(data, size);
    MemberVector<T> next = m_Vector;
    if (next.b_Read(r) && r.Left() != 0) r.Fail(std::to_string(r.Left()) + " bytes after the member vector");
    if (!r.b_Ok()) {
      *fault = r.Fault();
      return false;
    }
    m_Vector = std::move(next);
    return true;
  }
  void MasterChanged() override { m_Vector.MarkWhole(); }

 private:
  MemberVector<T> m_Vector;
};

// An integer list: a member vector of 32-bit integers.
class IntegerList : public VectorDataset<i32> {
 public:
  void Add(i32 value) { Vector().Append(value); }
  // Removes every element equal to value (the last element moves in).
  void RemoveEqual(i32 value);
  void Clear() { Vector().Clear(); }
  bool b_Contains(i32 value) const;
};

// ---- Dead reckoning ----

// Tolerance = min(constant + linear t + quadratic t^2, maximum), t the lag
// of the receiver in ms; a maximum of -1 (any negative) means no cap.
struct Tolerance {
  f32 constant = 0.001f;
  f32 linear = 0.0f;
  f32 quadratic = 0.0f;
  f32 maximum = -1.0f;
  f32 At(f32 lagMs) const {
    const f32 t = constant + linear * lagMs + quadratic * lagMs * lagMs;
    return maximum < 0.0f ? t : std::min(t, maximum);
  }
  bool b_DependsOnTime() const { return linear != 0.0f || quadratic != 0.0f; }
};

// How a dataset is dead-reckoned. Convergence: a receiver moves from its
// own extrapolation to each new update over a delay between min and max
// (the time since the previous update, clamped); off: it snaps.
struct DeadReckoning {
  Tolerance tolerance;
  u32 minimumDelayMs = 150;  // no update sooner after the last (unless a break)
  u32 maximumDelayMs = 2000; // an update at the latest this long after the last
  bool convergence = true;
  u32 convergenceMinMs = 250;
  u32 convergenceMaxMs = 1000;
  // Accepts a convergence pair unless min < 0, max < 1 or min > max; a
  // refused pair leaves the previous one.
  bool b_SetConvergenceDelays(i32 minMs, i32 maxMs);
};

// A dataset of 1 to 4 floats, extrapolated per axis, linearly, from the
// last two stamped samples.
class ExtrapolatedDataset : public Dataset {
 public:
  explicit ExtrapolatedDataset(u32 axes = 3);
  u32 u32_Axes() const { return m_Axes; }

  // Master: the current value at a time (a break: the value jumps, so the
  // next update goes at once and receivers do not extrapolate across it).
  void Set(i64 time, const f32* values, bool continuityBreak = false);
  const f32* p_Current() const { return m_Current; }
  // Master: whether an update is due at now for a receiver with the given
  // lag (see DeadReckoning).
  bool b_Due(const DeadReckoning& dr, i64 now, f32 lagMs) const;
  // The value a receiver shows at time (its extrapolation, converging).
  void At(i64 time, f32* out) const;
  // Receiver: the convergence settings in force.
  void SetReckoning(const DeadReckoning& dr) { m_Reckoning = dr; }
  // Receiver: a delay added (signed) to every received stamp.
  void SetStampDelay(i32 ms) { m_StampDelay = ms; }
  i64 i64_LastSent() const { return m_LastSent; }

  void Write(wire::Writer& out, bool whole) override;
  bool b_Read(const u8* data, std::size_t size, i64 stamp, std::string* fault) override;
  void Sent() override;
  void MasterChanged() override;
  // Stamp of the value being written (the master's time of Set).
  i64 i64_Stamp() const { return m_CurrentTime; }

 private:
  struct Model {
    u32 samples = 0;  // 0, 1 or 2
    i64 t0 = 0, t1 = 0;
    f32 v0[kMaxAxes] = {}, v1[kMaxAxes] = {};
    void Add(i64 t, const f32* v, u32 axes, bool restart);
    void At(i64 t, u32 axes, f32* out) const;
  };

  u32 m_Axes;
  // Master side.
  f32 m_Current[kMaxAxes] = {};
  i64 m_CurrentTime = 0;
  bool mb_Break = false;
  bool mb_HasCurrent = false;
  Model m_Sent;  // what the receivers extrapolate from
  i64 m_LastSent = -1;
  // Receiver side.
  Model m_Received;
  Model m_Before;  // the model in force before the last update, for convergence
  i64 m_Arrival = 0;
  i64 m_ConvergeMs = 0;
  DeadReckoning m_Reckoning;
  i32 m_StampDelay = 0;
};

// ---- Creation data ----

// Every dataset whole, in index order, each as u16 byte count and its form.
std::vector<u8> WriteCreationData(const std::vector<Dataset*>& datasets);
// Reads creation data into the datasets (made fresh for it); false, with
// *fault naming the dataset and the fault, when any of it does not fit.
bool b_ReadCreationData(const u8* data, std::size_t size, const std::vector<Dataset*>& datasets, i64 stamp,
                        std::string* fault);

// ---- Counters ----

// Sums of the amounts added over the last 2000 ms of the kit clock. A
// sample exactly 2000 ms old stays; older ones go.
class BandwidthSampler {
 public:
  static constexpr i64 kWindowMs = 2000;
  void Add(u32 amount, i64 now);
  void DropOld(i64 now);
  void Reset();
  u64 u64_Sum() const;
  std::size_t Samples() const;

 private:
  void DropOldLocked(i64 now);
  struct Sample {
    u32 amount;
    i64 time;
  };
  mutable std::mutex m_Lock;
  std::vector<Sample> m_Samples;
};

// The statistics of one dataset of a class: a name, its updates sent and
// received, refused updates, and the bytes it sent over the last 2000 ms.
// Readable from any thread.
struct DatasetCounter {
  std::string name;
  std::atomic<u64> sent{0};
  std::atomic<u64> received{0};
  std::atomic<u64> refused{0};
  BandwidthSampler bandwidth;
};

}  // namespace netkit
