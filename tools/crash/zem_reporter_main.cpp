// ZeMReporter: the crash reporter the engine starts after a fault.
//
// It reads ZeMReporter_Config.ini beside itself (the crash folder), tells
// the user where the report was kept, and appends one line per hand-over to
// ZeMReporter.log in the same folder. The report never leaves the machine:
// this reporter has no way to send anything, whatever the INI asks for.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string OwnFolder(const char* argv0) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
  const std::size_t slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// key -> value of every "key=value" line (sections do not matter here).
std::map<std::string, std::string> ReadIni(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equal = line.find('=');
    if (equal == std::string::npos || line.empty() || line[0] == '[') continue;
    values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = OwnFolder(argc > 0 ? argv[0] : "ZeMReporter");
  const std::map<std::string, std::string> ini = ReadIni(folder + "/ZeMReporter_Config.ini");
  const auto value = [&](const char* key) {
    const auto found = ini.find(key);
    return found == ini.end() ? std::string() : found->second;
  };
  std::string entry;
  if (value("Unrecoverable") == "1") {
    entry = "unrecoverable";
    std::fprintf(stderr, "ZeMReporter: the program faulted again too soon after a report; no new report was made.\n");
  } else {
    const std::string report = value("ReportFile");
    entry = "report " + report;
    std::fprintf(stderr, "ZeMReporter: the crash report is kept in %s/%s (nothing is sent).\n", folder.c_str(),
                 report.c_str());
  }
  std::ofstream log(folder + "/ZeMReporter.log", std::ios::app);
  log << entry << "\n";
  return log ? 0 : 1;
}
