/*
 * Parses INI text into an ordered list of sections, each holding its lines in order, and writes
 * that list back out. Section 0 holds the lines before any header; lookups by name start at
 * section 1, so those lines survive a save but cannot be queried. Where a section or value name
 * occurs twice, get and set use the first. Changes made with set stay in memory until save, which
 * hands the output of text to an atomic file write.
 */
#include "platform/core/ini_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace platform {
namespace {

bool sameName(std::string_view a, std::string_view b) { return equalsNoCaseAscii(a, b); }

// A CR is cut only at the end, so CRLF files parse like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string cutUtf8(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  // s[n] is the first byte dropped. For "a" and "é" (61 C3 A9) with a limit of 2, s[2] is A9, so n
  // backs off to 1, where C3 stops the loop, and only "a" is kept.
  std::size_t n = maxBytes;
  // Back off continuation bytes, then the lead byte whose sequence would not fit.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

Result IniFile::load(const std::filesystem::path& path) {
  // Cleared first, so a failed load leaves the object empty; set still works on it because it adds
  // section 0 itself.
  sections_.clear();
  std::string text;
  if (Result r = readRegularFile(path, kMaxBytes, text); !r) {
    if (r.code() == Errc::outOfRange)
      return Result::error(Errc::corrupt, path.string() + ": too large for an INI file");
    if (r.code() == Errc::notFound) return Result::error(Errc::notFound, path.string() + ": no such file");
    return r;
  }
  parse(text);
  return Result::ok();
}

void IniFile::parse(std::string_view text) {
  sections_.clear();
  sections_.push_back({});
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    std::string_view t = trim(raw);
    // A "[" without a "]" falls through and is treated as an ordinary line. Text after the "]" is
    // dropped, and a save does not bring it back.
    if (!t.empty() && t.front() == '[') {
      std::size_t close = t.find(']');
      if (close != std::string_view::npos) {
        sections_.push_back({std::string(trim(t.substr(1, close - 1))), {}});
        continue;
      }
    }
    Line line;
    line.raw = std::string(raw);
    std::size_t eq = t.find('=');
    // The first "=" splits, so "a=b=c" has the value "b=c". A line starting with "=" has no name
    // and is kept raw.
    if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && eq > 0) {
      line.isValue = true;
      line.name = std::string(trim(t.substr(0, eq)));
      line.value = std::string(trim(t.substr(eq + 1)));
    }
    sections_.back().lines.push_back(std::move(line));
  }
}

std::string IniFile::text() const {
  std::string out;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (i > 0) out += "[" + s.name + "]\n";
    // Value lines are rebuilt without their outer blanks and CR; the others come out as read.
    for (const Line& l : s.lines) out += (l.isValue ? l.name + "=" + l.value : l.raw) + "\n";
  }
  return out;
}

Result IniFile::save(const std::filesystem::path& path) const { return writeFileAtomically(path, text()); }

const IniFile::Section* IniFile::find(std::string_view section) const {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (sameName(sections_[i].name, section)) return &sections_[i];
  return nullptr;
}

bool IniFile::hasSection(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> IniFile::names(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const Line& l : s->lines)
      if (l.isValue) out.push_back(l.name);
  return out;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view name) const {
  const Section* s = find(section);
  if (!s) return std::nullopt;
  for (const Line& l : s->lines)
    if (l.isValue && sameName(l.name, name)) return l.value;
  return std::nullopt;
}

std::string IniFile::getString(std::string_view section, std::string_view name, std::string_view def,
                               std::size_t maxChars) const {
  auto v = get(section, name);
  return cutUtf8(v ? *v : std::string(def), maxChars);
}

void IniFile::set(std::string_view section, std::string_view name, std::string_view value) {
  if (sections_.empty()) sections_.push_back({});
  Section* s = const_cast<Section*>(find(section));
  if (!s) {
    // Appending may move the sections in memory, so the pointer is taken from the new last one
    // afterwards.
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  for (Line& l : s->lines)
    if (l.isValue && sameName(l.name, name)) {
      l.value = std::string(value);
      return;
    }
  Line line;
  line.isValue = true;
  line.name = std::string(name);
  line.value = std::string(value);
  // Before trailing blank lines, so the section stays together.
  auto it = s->lines.end();
  while (it != s->lines.begin() && !std::prev(it)->isValue && trim(std::prev(it)->raw).empty()) --it;
  s->lines.insert(it, std::move(line));
}

}  // namespace platform
