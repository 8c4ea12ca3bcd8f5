/*
 * Moves dataset values between a master and its duplicas in checked wire forms, and sums recent
 * traffic over a sliding window. For an extrapolated value the master's path is Set, b_Due, Write,
 * then Sent, which records what receivers now extrapolate from; a receiver's path is b_Read, then
 * At for the moment it shows. Both sides use the same Model arithmetic, so b_Due can estimate a
 * receiver's error without hearing from it. Creation data identifies datasets by position alone,
 * so writer and reader need the same list in the same order.
 */
#include "platform/netkit/netkit_dataset.h"

#include <algorithm>
#include <cstring>

namespace netkit {

// ---- BytesDataset ----

bool BytesDataset::b_Set(const std::vector<u8>& bytes) {
  if ((m_Size != 0 && bytes.size() != m_Size) || bytes.size() > kMaxDatasetBytes) return false;
  m_Bytes = bytes;
  return true;
}

void BytesDataset::Write(wire::Writer& out, bool) { out.Bytes(m_Bytes.data(), m_Bytes.size()); }

bool BytesDataset::b_Read(const u8* data, std::size_t size, i64, std::string* fault) {
  if ((m_Size != 0 && size != m_Size) || size > kMaxDatasetBytes) {
    *fault = "dataset of " + std::to_string(size) + " bytes, expected " +
             (m_Size != 0 ? std::to_string(m_Size) : "at most " + std::to_string(kMaxDatasetBytes));
    return false;
  }
  m_Bytes.assign(data, data + size);
  return true;
}

// ---- Elements and lists ----

void ElementCodec<ElementBlock>::Write(wire::Writer& w, const ElementBlock& v) {
  // Cut to the 127 bytes that Read accepts: a block of 200 goes out as its first 127, with 127 as
  // the length.
  const std::size_t n = std::min<std::size_t>(v.bytes.size(), 127);
  w.U8(static_cast<u8>(n));
  w.Bytes(v.bytes.data(), n);
}

void ElementCodec<ElementBlock>::Read(wire::Reader& r, ElementBlock* v) {
  const u8 n = r.U8();
  if (!r.b_Ok()) return;
  if (n > 127) {
    r.Fail("element block: " + std::to_string(n) + " bytes, at most 127");
    return;
  }
  const u8* bytes = nullptr;
  if (r.b_Take("element block", n, &bytes)) v->bytes.assign(bytes, bytes + n);
}

// Walks from the end, so the element moved into a gap has already been checked. Removing 5 from
// [5, 7, 5, 8] gives [5, 7, 8], then [8, 7]: order is not kept. Going through Replace and
// RemoveLast lets the change list record each step.
void IntegerList::RemoveEqual(i32 value) {
  MemberVector<i32>& v = Vector();
  for (std::size_t i = v.size(); i-- > 0;) {
    if (v[i] != value) continue;
    const i32 last = v[v.size() - 1];
    if (i != v.size() - 1) v.Replace(i, last);
    v.RemoveLast();
  }
}

bool IntegerList::b_Contains(i32 value) const {
  const auto& e = Vector().Elements();
  return std::find(e.begin(), e.end(), value) != e.end();
}

// ---- Dead reckoning ----

bool DeadReckoning::b_SetConvergenceDelays(i32 minMs, i32 maxMs) {
  if (minMs < 0 || maxMs < 1 || minMs > maxMs) return false;
  convergenceMinMs = static_cast<u32>(minMs);
  convergenceMaxMs = static_cast<u32>(maxMs);
  return true;
}

void ExtrapolatedDataset::Model::Add(i64 t, const f32* v, u32 axes, bool restart) {
  if (restart || samples == 0 || t <= t1) {
    // A break, the first sample or one not newer: no slope to follow.
    samples = 1;
    t1 = t;
    std::copy(v, v + axes, v1);
    return;
  }
  t0 = t1;
  std::copy(v1, v1 + axes, v0);
  t1 = t;
  std::copy(v, v + axes, v1);
  samples = 2;
}

void ExtrapolatedDataset::Model::At(i64 t, u32 axes, f32* out) const {
  for (u32 a = 0; a < axes; ++a) {
    if (samples < 2) {
      out[a] = v1[a];
      continue;
    }
    // Add leaves samples at 2 only when t1 is later than t0, so this never divides by zero. With
    // 10 at 1000 ms and 12 at 1100 ms the slope is 0.02 per ms, and time 1150 gives 13.
    const f64 slope = (static_cast<f64>(v1[a]) - v0[a]) / static_cast<f64>(t1 - t0);
    out[a] = static_cast<f32>(v1[a] + slope * static_cast<f64>(t - t1));
  }
}

// The loops and copies over m_Axes rely on this clamp, as the arrays hold kMaxAxes floats.
ExtrapolatedDataset::ExtrapolatedDataset(u32 axes) : m_Axes(std::clamp<u32>(axes, 1, kMaxAxes)) {}

void ExtrapolatedDataset::Set(i64 time, const f32* values, bool continuityBreak) {
  std::copy(values, values + m_Axes, m_Current);
  m_CurrentTime = time;
  mb_HasCurrent = true;
  // Only raised here, never lowered: a later Set without a break must not hide a jump that has not
  // been sent yet.
  if (continuityBreak) mb_Break = true;
}

bool ExtrapolatedDataset::b_Due(const DeadReckoning& dr, i64 now, f32 lagMs) const {
  if (!mb_HasCurrent) return false;
  if (mb_Break || m_LastSent < 0) return true;
  const i64 since = now - m_LastSent;
  if (since > static_cast<i64>(dr.maximumDelayMs)) return true;
  if (dr.minimumDelayMs != 0 && since < static_cast<i64>(dr.minimumDelayMs)) return false;
  f32 predicted[kMaxAxes];
  // Predicts for the time of the current value, not for now, so that both sides of the comparison
  // belong to the same moment.
  m_Sent.At(m_CurrentTime, m_Axes, predicted);
  f64 error = 0.0;
  for (u32 a = 0; a < m_Axes; ++a) {
    const f64 d = static_cast<f64>(m_Current[a]) - predicted[a];
    error += d * d;
  }
  const f64 tolerance = dr.tolerance.At(lagMs);
  // Comparing squares spares the root: errors of 3 and 4 on two axes sum to 25, which passes a
  // tolerance of 4 (16) but not 6 (36).
  return error > tolerance * tolerance;
}

void ExtrapolatedDataset::Write(wire::Writer& out, bool) {
  out.U8(mb_Break ? 1 : 0);
  for (u32 a = 0; a < m_Axes; ++a) {
    u32 bits;
    std::memcpy(&bits, &m_Current[a], sizeof bits);
    out.U32(bits);
  }
}

void ExtrapolatedDataset::MasterChanged() {
  // The new master goes on from the last value; every station starts a new
  // model from its next update.
  m_Received = m_Before = m_Sent = Model{};
  m_ConvergeMs = 0;
  m_LastSent = -1;
  mb_Break = false;
}

// Belongs after Write, which still needs mb_Break for its state byte. Adding the same sample and
// break that receivers get keeps m_Sent in step with their model.
void ExtrapolatedDataset::Sent() {
  m_Sent.Add(m_CurrentTime, m_Current, m_Axes, mb_Break);
  m_LastSent = m_CurrentTime;
  mb_Break = false;
}

bool ExtrapolatedDataset::b_Read(const u8* data, std::size_t size, i64 stamp, std::string* fault) {
  wire::Reader r(data, size);
  const u8 state = r.U8();
  f32 values[kMaxAxes];
  for (u32 a = 0; a < m_Axes; ++a) values[a] = r.F32();
  if (r.b_Ok() && r.Left() != 0) r.Fail(std::to_string(r.Left()) + " bytes after the values");
  if (r.b_Ok() && state > 1) r.Fail("extrapolation state " + std::to_string(state) + " unknown");
  for (u32 a = 0; a < m_Axes && r.b_Ok(); ++a)
    if (!std::isfinite(values[a])) r.Fail("axis " + std::to_string(a) + " is not a finite number");
  if (!r.b_Ok()) {
    *fault = "extrapolated dataset: " + r.Fault();
    return false;
  }
  const i64 t = stamp + m_StampDelay;
  const bool restart = state != 0;
  const i64 previous = m_Received.samples ? m_Received.t1 : t;
  m_Before = m_Received;
  m_Received.Add(t, values, m_Axes, restart);
  // What a relay writes whole, and where this station starts from should it
  // become the master.
  std::copy(values, values + m_Axes, m_Current);
  m_CurrentTime = t;
  mb_HasCurrent = true;
  m_Arrival = t;
  if (restart || !m_Reckoning.convergence || m_Before.samples == 0) {
    m_ConvergeMs = 0;
  } else {
    // The blend lasts as long as the gap between the last two updates, within the limits: with 250
    // and 1000, a gap of 400 ms gives 400 and a gap of 100 gives 250. std::clamp requires min <=
    // max.
    m_ConvergeMs = std::clamp<i64>(t - previous, m_Reckoning.convergenceMinMs, m_Reckoning.convergenceMaxMs);
  }
  return true;
}

void ExtrapolatedDataset::At(i64 time, f32* out) const {
  // The master shows its own value.
  if (m_Received.samples == 0) {
    std::copy(m_Current, m_Current + m_Axes, out);
    return;
  }
  m_Received.At(time, m_Axes, out);
  if (m_ConvergeMs <= 0 || time >= m_Arrival + m_ConvergeMs) return;
  f32 before[kMaxAxes];
  m_Before.At(time, m_Axes, before);
  // Weight of the new model, from 0 at arrival to 1 at the end of the delay. 100 ms into a delay
  // of 400 it is 0.25, so 10 from the old model and 14 from the new show as 11.
  const f64 w = time <= m_Arrival ? 0.0 : static_cast<f64>(time - m_Arrival) / static_cast<f64>(m_ConvergeMs);
  for (u32 a = 0; a < m_Axes; ++a) out[a] = static_cast<f32>(before[a] + (out[a] - before[a]) * w);
}

// ---- Creation data ----

std::vector<u8> WriteCreationData(const std::vector<Dataset*>& datasets) {
  wire::Writer w;
  for (Dataset* d : datasets) {
    wire::Writer one;
    d->Write(one, true);
    w.U16(static_cast<u16>(one.Out().size()));
    w.Bytes(one.Out().data(), one.Out().size());
  }
  return std::move(w.Out());
}

bool b_ReadCreationData(const u8* data, std::size_t size, const std::vector<Dataset*>& datasets, i64 stamp,
                        std::string* fault) {
  wire::Reader r(data, size);
  for (std::size_t i = 0; i < datasets.size(); ++i) {
    const u16 n = r.U16();
    const u8* bytes = nullptr;
    if (!r.b_Take("dataset in the creation data", n, &bytes)) break;
    std::string why;
    // Datasets before the refused one have already taken their new values, so after a false the
    // caller has to discard the whole set.
    if (!datasets[i]->b_Read(bytes, n, stamp, &why)) {
      *fault = "creation data, dataset " + std::to_string(i) + ": " + why;
      return false;
    }
  }
  if (r.b_Ok() && r.Left() != 0) r.Fail(std::to_string(r.Left()) + " bytes after the datasets");
  if (!r.b_Ok()) {
    *fault = "creation data: " + r.Fault();
    return false;
  }
  return true;
}

// ---- BandwidthSampler ----

void BandwidthSampler::DropOld(i64 now) {
  std::lock_guard<std::mutex> lock(m_Lock);
  DropOldLocked(now);
}

// The caller holds m_Lock, which is not recursive. Stops at the first sample young enough, so it
// counts on samples being added in time order. At 5000 a sample from 2999 goes and one from 3000
// stays.
void BandwidthSampler::DropOldLocked(i64 now) {
  std::size_t keep = 0;
  while (keep < m_Samples.size() && now - m_Samples[keep].time > kWindowMs) ++keep;
  m_Samples.erase(m_Samples.begin(), m_Samples.begin() + static_cast<std::ptrdiff_t>(keep));
}

void BandwidthSampler::Add(u32 amount, i64 now) {
  std::lock_guard<std::mutex> lock(m_Lock);
  DropOldLocked(now);
  if (amount != 0) m_Samples.push_back(Sample{amount, now});
}

void BandwidthSampler::Reset() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Samples.clear();
}

// Drops nothing itself, so call DropOld first when the sum has to reflect the present moment.
u64 BandwidthSampler::u64_Sum() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  u64 sum = 0;
  for (const Sample& s : m_Samples) sum += s.amount;
  return sum;
}

std::size_t BandwidthSampler::Samples() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Samples.size();
}

}  // namespace netkit
