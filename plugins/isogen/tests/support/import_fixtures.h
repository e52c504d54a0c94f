#pragma once
// Fixtures shared by the import tests of isogen and joliet: the messages an import shows, seeded
// source bytes, and isoinfo's directory listing read as layout items.
#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/engine/ui_requests.h"
#include "model/engine/vbt.h"

namespace fsgen::testing {

// Records the messages shown (through the user-interface service) and answers OK.
class RecordedMessages : public engine::VbtQuestions {
 public:
  int Ask(const engine::VbtQuestion& q) override {
    shown.emplace_back(q.id, q.text);
    return kIdOk;
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& [id, text] : shown) out.push_back(id);
    return out;
  }
  std::vector<std::pair<int, std::string>> shown;
};

// Deterministic bytes of a source file (different for each seed).
inline std::vector<std::uint8_t> seededBytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed * 17) ^ (i >> 7));
  return out;
}

// An entry of isoinfo's listing, or of an imported layout: "SUB\\DATA.BIN" -> {type, size, extent}
// (size and extent 0 for directories).
struct Listed {
  char type;
  std::int32_t size;
  std::int32_t extent;
  bool operator==(const Listed&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Listed& l) {
  return o << "{" << l.type << " " << l.size << " @" << l.extent << "}";
}
inline Listed listedItem(char type, std::int32_t size, std::int32_t lbn) {
  return Listed{type, type == 'F' ? size : 0, type == 'F' ? lbn : 0};
}

// isoinfo's listing (-l) as layout paths ("Sub Dir\\File name.txt"); names with blanks are whole,
// the version and a trailing '.' are dropped.
inline std::map<std::string, Listed> isoinfoListing(const std::string& text) {
  std::map<std::string, Listed> out;
  const std::regex heading(R"(^Directory listing of /(.*)$)");
  const std::regex entry(R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s\s(.*?)\s*$)");
  std::istringstream in(text);
  std::string line, dirPath;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, heading)) {
      dirPath = m[1];
      if (!dirPath.empty() && dirPath.back() == '/') dirPath.pop_back();
      std::replace(dirPath.begin(), dirPath.end(), '/', '\\');
      continue;
    }
    if (!std::regex_match(line, m, entry)) continue;
    std::string name = m[4];
    if (name == "." || name == "..") continue;
    if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
    if (!name.empty() && name.back() == '.') name.pop_back();
    const bool isDir = m[1] == "d";
    out[dirPath.empty() ? name : dirPath + "\\" + name] =
        Listed{isDir ? 'D' : 'F', isDir ? 0 : std::stoi(m[2]), isDir ? 0 : std::stoi(m[3])};
  }
  return out;
}

}  // namespace fsgen::testing
