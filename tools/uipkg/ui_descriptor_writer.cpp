/*
 * Serialises descriptor and modifier values field by field and returns the bytes. A count
 * override, when set, replaces only the number written; the entries follow the list itself.
 * Version checks decide which fields are present, and the order of the write calls is the layout.
 */
#include "uipkg/ui_descriptor_writer.h"

#include "records/record_writer.h"

namespace uidesc {
namespace {

constexpr size_t kNameBytes = 64;

// Cuts the name to the field width first: a name of 70 characters keeps its first 64.
void Name(rec::Writer& w, const std::string& name) { w.Chars(name.substr(0, kNameBytes), kNameBytes); }

void Dependences(rec::Writer& w, const std::vector<Dependence>& list, const std::optional<uint32_t>& count) {
  w.U32(count.value_or(static_cast<uint32_t>(list.size())));
  for (const Dependence& e : list) {
    w.U32(e.key);
    Name(w, e.name);
  }
}

void Indices(rec::Writer& w, const std::vector<IndexEntry>& list) {
  for (const IndexEntry& e : list) w.U32(e.index).U32(e.id);
}

}  // namespace

std::vector<uint8_t> WriteDescriptor(const DescriptorValues& d) {
  rec::Writer w;
  const uint32_t p = d.platformCount.value_or(static_cast<uint32_t>(d.platforms.size()));
  const uint32_t l = d.languageCount.value_or(static_cast<uint32_t>(d.languages.size()));
  w.U16(d.version).U32(p).U32(l);
  if (d.version > 1) Name(w, d.name);
  Indices(w, d.platforms);
  Indices(w, d.languages);
  // The grid follows the lists' sizes, not the overridden counts: 2 platforms and 3 languages make
  // 6 cells, and a table of 4 values leaves the last two 0.
  const size_t cells = d.platforms.size() * d.languages.size();
  for (size_t i = 0; i < cells; ++i) w.U32(i < d.table.size() ? d.table[i] : 0);
  Dependences(w, d.textures, d.textureCount);
  Dependences(w, d.fonts, d.fontCount);
  Dependences(w, d.packages, d.packageCount);
  if (d.version > 2) Dependences(w, d.alphaTextures, d.alphaCount);
  if (d.version > 3) w.U32(d.languageDependent);
  return w.take();
}

std::vector<uint8_t> WriteVlmRecord(const VlmValues& v) {
  rec::Writer w;
  w.U32(v.control).U16(v.version).U16(kVlmEngineType);
  if (v.version >= 1) {
    w.U32(v.count.value_or(static_cast<uint32_t>(v.keys.size())));
    for (uint32_t key : v.keys) w.U32(key).U32(v.unused);
  }
  return w.take();
}

}  // namespace uidesc
