// Bigfile entries of script packages for the tests that load them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace scripttest {

// A bigfile entry holding one record, written by one of the package writers
// (write(writer, value)).
template <class T, class W>
bfw::Entry Entry(const std::string& name, uint32_t key, const T& value, W write, std::vector<bfw::Ref> refs = {}) {
  rec::Writer w;
  write(w, value);
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = w.take();
  e.refs = std::move(refs);
  return e;
}

}  // namespace scripttest
