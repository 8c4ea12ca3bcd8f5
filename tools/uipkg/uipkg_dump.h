// Prints a loaded UI package as an indented list of its objects and stored
// values (ids in hex: the file keeps ids, not names), and loads package
// files through the UI engine on the headless kit for `uipkg dump`.
#pragma once

#include <string>
#include <vector>

namespace velum {
class Package;
}

namespace uipkg {

std::string Dump(const velum::Package& package);

// Starts a UI engine on the headless kit, loads the bytes as the named
// file and dumps the package; false with the load result and the reader's
// text in `out` when it does not load.
bool LoadAndDump(const std::string& name, const std::vector<unsigned char>& bytes, std::string& out);

}  // namespace uipkg
