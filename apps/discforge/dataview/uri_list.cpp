/*
 * Turns dropped text into local paths, refusing whatever does not name a file on this machine. The
 * list decoder cuts the text into lines, trims them and passes each remaining one to the
 * single-URI decoder, which checks scheme and host, cuts off query and fragment, and then undoes
 * the escapes. One refused line does not stop the others.
 */
#include "apps/discforge/dataview/uri_list.h"

namespace discforge::dataview {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool decodeFileUri(std::string_view uri, std::string& path) {
  path.clear();
  if (!startsWithNoCase(uri, "file:")) return false;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !startsWithNoCase(host, "localhost")) return false;
    // The prefix test alone would accept "localhostx"; the length of 9 makes the match exact.
    if (!host.empty() && host.size() != 9) return false;
    rest.remove_prefix(slash);
  }
  // A query or fragment is not part of the path (a literal '?' or '#' is escaped).
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return false;
  std::string out;
  out.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must be present: "/%41" gives "/A" (4 * 16 + 1 = 65), while "/a%4" is refused.
      if (i + 2 >= rest.size()) return false;
      const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = char(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    out.push_back(c);
  }
  // Assigned only after the whole URI has decoded, so on failure `path` stays empty.
  path = std::move(out);
  return true;
}

std::vector<std::string> decodeUriList(std::string_view text, int* refused) {
  std::vector<std::string> out;
  int bad = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Blank lines and comments are skipped without counting as refused.
    if (line.empty() || line.front() == '#') continue;
    std::string path;
    if (decodeFileUri(line, path))
      out.push_back(std::move(path));
    else
      ++bad;
  }
  if (refused) *refused = bad;
  return out;
}

}  // namespace discforge::dataview
