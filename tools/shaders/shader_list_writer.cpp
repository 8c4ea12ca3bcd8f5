/*
 * Serializes techniques and then parameters into one byte vector, in a fixed order with no offsets
 * or padding, so a reader must consume the fields in exactly this sequence.
 */
#include "shaders/shader_list_writer.h"

namespace shaderlist {

namespace {

class Out {
 public:
  // Low byte first, keeping only the low 16 bits: 0x0102 becomes 02 01.
  void U16(size_t v) {
    bytes.push_back(static_cast<u8>(v));
    bytes.push_back(static_cast<u8>(v >> 8));
  }
  // The length leaves out the closing zero: "abc" takes six bytes, 03 00, the letters, 00.
  void Str(const std::string& s) {
    U16(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  void Shader(const Code& code) {
    U16(code.size());
    bytes.insert(bytes.end(), code.begin(), code.end());
  }
  std::vector<u8> bytes;
};

}  // namespace

std::vector<u8> Write(bool permutations, const std::vector<Technique>& techniques, const std::vector<Param>& params) {
  Out o;
  o.U16(permutations ? 1 : 0);
  o.U16(techniques.size());
  for (const Technique& t : techniques) {
    o.Str(t.name);
    if (permutations) {
      o.U16(t.vertexSwitches.size());
      o.U16(t.pixelSwitches.size());
      for (const std::string& s : t.vertexSwitches) o.Str(s);
      for (const std::string& s : t.pixelSwitches) o.Str(s);
      // Unlike the other branch, no shader count is written before these.
      for (const Code& c : t.vertex) o.Shader(c);
      for (const Code& c : t.pixel) o.Shader(c);
    } else {
      o.U16(t.entries.size());
      for (const auto& e : t.entries) {
        o.Shader(e.first);
        o.Shader(e.second);
      }
    }
  }
  o.U16(params.size());
  for (const Param& p : params) {
    o.Str(p.name);
    o.U16(p.text.size());
    // Empty text is just a zero length with no terminator, which Str would add.
    if (!p.text.empty()) {
      o.bytes.insert(o.bytes.end(), p.text.begin(), p.text.end());
      o.bytes.push_back(0);
    }
    o.U16(p.reg);
  }
  return o.bytes;
}

}  // namespace shaderlist
