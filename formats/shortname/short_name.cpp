/*
 * Cuts a path down to its last component, splits that at its last dot, and filters both parts to
 * upper-case allowed characters. The flags that the filter sets decide whether the name stays
 * whole or takes the six-character form.
 */
#include "formats/shortname/short_name.h"

namespace shortname {

namespace {

bool allowed(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The allowed characters of `s`, upper case, at most `n`; `all` tells whether none was left out.
std::string keep(const std::string& s, std::size_t n, bool* all = nullptr) {
  std::string out;
  bool whole = true;
  for (char c : s) {
    if (!allowed(c) || out.size() == n) {
      whole = false;
      continue;
    }
    out += upper(c);
  }
  if (all) *all = whole;
  return out;
}

}  // namespace

std::string ShortFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "a.b.c" splits into "a.b" and "c"; the dot left in the base is not allowed, so the result is
  // "AB_1.C".
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  bool baseWhole = false, extWhole = false;
  const std::string b8 = keep(base, 8, &baseWhole), e3 = keep(ext, 3, &extWhole);
  // An empty extension counts as whole, so the last test is what sends "name." to the cut form.
  const bool isShort = !b8.empty() && baseWhole && extWhole && (dot == std::string::npos || !e3.empty());
  std::string out;
  if (isShort) {
    out = e3.empty() ? b8 : b8 + "." + e3;
  } else {
    const std::string b6 = keep(base, 6);
    if (b6.empty() && e3.empty()) return {};
    out = b6 + "~1" + (e3.empty() ? "" : "." + e3);
  }
  for (char& c : out)
    if (c == '~') c = '_';
  return out;
}

}  // namespace shortname
