/*
 * Turns a tree of registry keys into REGEDIT4 text and back, and supplies the lookups and edits on
 * that tree. Writing walks down from the root and emits a header for a key followed by its values,
 * using hex where a readable form would not read back unchanged. Reading goes line by line: a
 * header selects the current key, creating it if needed, and the value lines after it are stored
 * there. Errors are counted while reading goes on, so a bad line costs only itself or, for a
 * header, the values under it.
 */
#include "platform/core/registry_text.h"

#include <cstdio>

#include "platform/core/text.h"
#include "platform/core/utf8.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Model

RegValue RegValue::string(std::string name, std::string_view text) {
  return RegValue{std::move(name), REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
}

RegValue RegValue::dword(std::string name, std::uint32_t v) {
  // Bytes go lowest first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12,
  // which appendValue puts together again.
  return RegValue{std::move(name),
                  REG_DWORD,
                  {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)}};
}

RegValue RegValue::binary(std::string name, std::span<const std::uint8_t> bytes) {
  return RegValue{std::move(name), REG_BINARY, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::string RegValue::text() const {
  std::string s(data.begin(), data.end());
  // Data read from a hex list may hold a terminator and bytes past it; 61 00 62 gives "a".
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

// Left to the default, destroying a key would destroy its map, which would destroy the children in
// turn, using more stack with each level of nesting. Moving the children to `pending` first keeps
// the call depth constant however deep the tree is.
RegKeyNode::~RegKeyNode() {
  // Children are detached onto a list before they die, so each dies without children.
  std::vector<std::unique_ptr<RegKeyNode>> pending;
  for (auto& [folded, sub] : subkeys) pending.push_back(std::move(sub));
  subkeys.clear();
  while (!pending.empty()) {
    std::unique_ptr<RegKeyNode> k = std::move(pending.back());
    pending.pop_back();
    // The child hands over its own children before `k` goes out of scope, so the nested destructor
    // call finds an empty map and has nothing to walk.
    for (auto& [folded, sub] : k->subkeys) pending.push_back(std::move(sub));
    k->subkeys.clear();
  }
}

// The map is keyed by folded name, so the argument must be folded the same way here, in addSubKey
// and in removeSubKey. The node lives on the heap, so the pointer outlasts the adding of other
// keys and ends when this key or one above it is removed.
RegKeyNode* RegKeyNode::findSubKey(std::string_view n) {
  auto it = subkeys.find(foldCase(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

const RegKeyNode* RegKeyNode::findSubKey(std::string_view n) const {
  auto it = subkeys.find(foldCase(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

RegKeyNode& RegKeyNode::addSubKey(std::string_view n) {
  // operator[] makes an empty slot for a new name, so a null pointer means the key was not there.
  // Only then is the spelling stored: adding "Software" and then "SOFTWARE" returns one node still
  // named "Software".
  auto& slot = subkeys[foldCase(n)];
  if (!slot) {
    slot = std::make_unique<RegKeyNode>();
    slot->name = std::string(n);
  }
  return *slot;
}

// The whole subtree below the key goes with it.
bool RegKeyNode::removeSubKey(std::string_view n) { return subkeys.erase(foldCase(n)) > 0; }

// A linear scan, because the values are a plain list that preserves the order of writing. The
// pointer goes into that list, so a setValue that appends or a removeValue can leave it dangling.
RegValue* RegKeyNode::findValue(std::string_view n) {
  for (auto& v : values)
    if (equalsNoCase(v.name, n)) return &v;
  return nullptr;
}

const RegValue* RegKeyNode::findValue(std::string_view n) const {
  for (const auto& v : values)
    if (equalsNoCase(v.name, n)) return &v;
  return nullptr;
}

void RegKeyNode::setValue(RegValue v) {
  // The old entry keeps its name and its place, so rewriting a value does not reorder the saved
  // text.
  if (RegValue* old = findValue(v.name)) {
    old->type = v.type;
    old->data = std::move(v.data);
  } else {
    values.push_back(std::move(v));
  }
}

bool RegKeyNode::removeValue(std::string_view n) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (equalsNoCase(it->name, n)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> splitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With two backslashes between A and B, `start` and `end` run 0-1 ("A"), 2-2 (empty, dropped)
  // and 3-4 ("B"); then `start` is 5, past the size of 4, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {

bool hasControl(std::string_view s) {
  // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative in a signed char and be
  // taken for control characters.
  for (unsigned char c : s)
    if (c < 0x20) return true;
  return false;
}

}  // namespace

Result checkKeyName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.find('\\') != std::string_view::npos || hasControl(name))
    return Result::error(Errc::invalidArgument, "invalid registry key name \"" + std::string(name) + "\"", 87);
  return Result::ok();
}

Result checkKeyDepth(std::size_t depth) {
  if (depth > kMaxKeyDepth)
    return Result::error(
        Errc::invalidArgument,
        "registry key nested " + std::to_string(depth) + " levels deep, more than " + std::to_string(kMaxKeyDepth), 87);
  return Result::ok();
}

Result checkValueName(std::string_view name) {
  // Unlike a key name, an empty name passes, as it stands for the default value, and so does a
  // backslash, which appendQuoted escapes.
  if (name.size() > 16383 || hasControl(name))
    return Result::error(Errc::invalidArgument, "invalid registry value name \"" + std::string(name) + "\"", 87);
  return Result::ok();
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// A REG_SZ goes in quotes when it reads back the same: valid UTF-8, no zero or control bytes
// other than tab.
bool quotable(const std::vector<std::uint8_t>& data) {
  std::string_view s(reinterpret_cast<const char*>(data.data()), data.size());
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t') return false;
  return isValidUtf8(s);
}

// `lineStart` is the offset in `out` where the current line begins, the value's name included, so
// the width test covers the whole line and not just the list.
void appendHex(std::string& out, std::size_t lineStart, std::string_view prefix,
               const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  out.append(prefix);
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
    // The last byte gets neither comma nor wrap, since readHexList refuses a list that ends in a
    // comma.
    if (i + 1 == data.size()) break;
    out.push_back(',');
    // Wrap like the system's editor: lines stay under 80 columns.
    if (out.size() - lineStart > 75) {
      out.append("\\\n  ");
      // The two spaces of indent count towards the new line. A full continuation line holds 25
      // bytes: 2 + 25 x 3 = 77 is the first width over 75, and the backslash makes it 78.
      lineStart = out.size() - 2;
    }
  }
}

void appendValue(std::string& out, const RegValue& v) {
  const std::size_t lineStart = out.size();
  if (v.name.empty())
    out.push_back('@');
  else
    appendQuoted(out, v.name);
  out.push_back('=');
  if (v.type == REG_SZ && quotable(v.data)) {
    appendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    const std::uint32_t d =
        v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<std::uint32_t>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out.append(buf);
  } else if (v.type == REG_BINARY) {
    appendHex(out, lineStart, "hex:", v.data);
  } else {
    // The longest prefix is "hex(ffffffff):", 14 characters and the terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    appendHex(out, lineStart, buf, v.data);
  }
  out.push_back('\n');
}

}  // namespace

std::string formatHive(const RegKeyNode& root, std::string_view hiveName) {
  std::string out = "REGEDIT4\n\n";
  std::string path(hiveName);
  // Uses `path` as it stands, so the walk must set it to the key's full path before the call.
  auto writeKey = [&](const RegKeyNode& key) {
    out.append("[").append(path).append("]\n");
    for (const RegValue& v : key.values) appendValue(out, v);
    out.push_back('\n');
  };
  if (!root.values.empty()) writeKey(root);
  // Depth first in name order, with an explicit stack: a key's header, then its subkeys.
  struct Frame {
    const RegKeyNode* key;
    std::map<std::string, std::unique_ptr<RegKeyNode>>::const_iterator next;
    std::size_t pathLength;
  };
  std::vector<Frame> stack{{&root, root.subkeys.begin(), path.size()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.key->subkeys.end()) {
      stack.pop_back();
      continue;
    }
    // The iterator moves on before the push, so this frame resumes at the next sibling. The push
    // may also move the frames and leave `top` dangling, so `top` must not be used after it; `sub`
    // lives in the tree and is not affected.
    const RegKeyNode& sub = *(top.next++)->second;
    // Cuts off what deeper keys appended: after HIVE\A\B the root's frame goes back to "HIVE", and
    // the next sibling becomes HIVE\C.
    path.resize(top.pathLength);
    path.append("\\").append(sub.name);
    writeKey(sub);
    stack.push_back({&sub, sub.subkeys.begin(), path.size()});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Also drops the carriage return, so text with CRLF line ends reads the same.
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads a quoted string at s[0] == '"'; on success `s` is left after the closing quote.
bool readQuoted(std::string_view& s, std::string& out) {
  out.clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    // Undoes the two escapes that appendQuoted writes, so C:\\logs and C:\logs both read as
    // C:\logs. A quote after a single backslash does not close the string, so "C:\" counts as
    // unterminated.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);  // any other backslash is taken as written
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readHexList(std::string_view s, std::vector<std::uint8_t>& out) {
  out.clear();
  s = trimLeft(trimRight(s));
  // An empty list is a value of no bytes, which is what appendHex writes for empty data.
  if (s.empty()) return true;
  while (true) {
    s = trimLeft(s);
    // Also reached after a comma, so "01,02," fails here while "01, 02" is accepted.
    if (s.size() < 2) return false;
    const int hi = hexDigit(s[0]), lo = hexDigit(s[1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    s = trimLeft(s.substr(2));
    if (s.empty()) return true;
    if (s[0] != ',') return false;
    s.remove_prefix(1);
  }
}

// The state that parseHive carries from line to line. `current` is the key that values go to; it
// is null before the first header and after a refused one.
struct Parser {
  std::string_view hiveName;
  RegKeyNode& root;
  RegKeyNode* current = nullptr;
  int firstErrorLine = 0;
  std::string firstError;
  int errors = 0;

  void fail(int line, std::string why) {
    if (errors++ == 0) {
      firstErrorLine = line;
      firstError = std::move(why);
    }
  }

  void header(int line, std::string_view s) {
    // Cleared before any check, so values under a refused header are refused too and do not land
    // in the key before it.
    current = nullptr;
    if (s.size() < 2 || s.back() != ']') return fail(line, "a key header must end with \"]\"");
    std::string_view inner = s.substr(1, s.size() - 2);
    if (!inner.empty() && inner[0] == '-') return fail(line, "key deletions are not stored in a hive");
    const std::size_t slash = inner.find('\\');
    // Without a backslash `slash` is npos, substr takes everything, and the header names the root
    // itself.
    std::string_view hive = inner.substr(0, slash);
    if (!equalsNoCaseAscii(hive, hiveName))
      return fail(line, "key of \"" + std::string(hive) + "\" in the hive of " + std::string(hiveName));
    RegKeyNode* k = &root;
    if (slash != std::string_view::npos) {
      const std::vector<std::string> parts = splitKeyPath(inner.substr(slash + 1));
      // Checked before the loop creates keys, so a path that is too deep adds nothing to the tree.
      if (Result r = checkKeyDepth(parts.size()); !r.isOk()) return fail(line, r.message() + ", not read");
      for (const std::string& part : parts) {
        if (!checkKeyName(part).isOk()) return fail(line, "invalid key name \"" + part + "\"");
        k = &k->addSubKey(part);
      }
    }
    current = k;
  }

  void value(int line, std::string_view s) {
    if (!current) return fail(line, "a value outside any key");
    RegValue v;
    if (s[0] == '@') {
      s.remove_prefix(1);
    } else if (s[0] == '"') {
      if (!readQuoted(s, v.name)) return fail(line, "unterminated value name");
    } else {
      return fail(line, "a value name must be quoted or @");
    }
    s = trimLeft(s);
    if (s.empty() || s[0] != '=') return fail(line, "\"=\" expected after the value name");
    s = trimLeft(s.substr(1));
    if (!s.empty() && s[0] == '"') {
      std::string text;
      if (!readQuoted(s, text)) return fail(line, "unterminated string");
      if (!trimLeft(s).empty()) return fail(line, "text after the closing quote");
      v.type = REG_SZ;
      v.data.assign(text.begin(), text.end());
    } else if (s.substr(0, 6) == "dword:") {
      std::string_view digits = s.substr(6);
      // Eight digits are all that 32 bits can hold, so the sum below cannot overflow; "1f" gives 1
      // x 16 + 15 = 31.
      if (digits.empty() || digits.size() > 8) return fail(line, "a dword needs 1 to 8 hex digits");
      std::uint32_t d = 0;
      for (char c : digits) {
        const int h = hexDigit(c);
        if (h < 0) return fail(line, "a dword needs 1 to 8 hex digits");
        d = d * 16 + static_cast<std::uint32_t>(h);
      }
      v = RegValue::dword(std::move(v.name), d);
    } else if (s.substr(0, 4) == "hex:" || s.substr(0, 4) == "hex(") {
      v.type = REG_BINARY;
      std::string_view rest = s.substr(4);
      if (s[3] == '(') {
        // For "hex(7):61,00" `rest` starts as "7):61,00", `close` is 1, the type becomes 7 and
        // `rest` ends as "61,00".
        const std::size_t close = rest.find("):");
        if (close == std::string_view::npos || close == 0 || close > 8) return fail(line, "bad hex(type)");
        std::uint32_t t = 0;
        for (char c : rest.substr(0, close)) {
          const int h = hexDigit(c);
          if (h < 0) return fail(line, "bad hex(type)");
          t = t * 16 + static_cast<std::uint32_t>(h);
        }
        v.type = t;
        rest = rest.substr(close + 2);
      }
      if (!readHexList(rest, v.data)) return fail(line, "bad hex byte list");
    } else {
      return fail(line, "unknown value data");
    }
    if (!checkValueName(v.name).isOk()) return fail(line, "invalid value name");
    // Values are stored only here, after the checks, so a refused line changes none. A name that
    // comes twice under a key keeps its first place and takes the later data.
    current->setValue(std::move(v));
  }
};

}  // namespace

Result parseHive(std::string_view text, std::string_view hiveName, RegKeyNode& root) {
  // The signature must match exactly, so a UTF-8 byte order mark has to go first.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Parser p{hiveName, root, nullptr, 0, {}, 0};
  bool sawSignature = false;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimRight(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    // Errors name the line where an entry starts, as `lineNo` moves on through the continuation
    // lines.
    const int startLine = lineNo;
    // A hex list continues on the next line after a trailing backslash.
    std::string joined;
    // Without the "=hex" test, a damaged string line ending in a backslash would swallow the line
    // after it.
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string_view::npos) {
      joined.assign(line.substr(0, line.size() - 1));
      while (pos < text.size()) {
        end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view next = trimLeft(trimRight(text.substr(pos, end - pos)));
        pos = end + 1;
        ++lineNo;
        if (!next.empty() && next.back() == '\\') {
          joined.append(next.substr(0, next.size() - 1));
        } else {
          joined.append(next);
          break;
        }
      }
      // `line` now views `joined`, which is declared outside the `if` so that it lives until the
      // entry is parsed.
      line = joined;
    }
    std::string_view body = trimLeft(line);
    if (!sawSignature) {
      // Blank lines may come before the signature; a ";" comment there is refused.
      if (body.empty()) continue;
      if (body != "REGEDIT4")
        return Result::error(Errc::corrupt, "line " + std::to_string(startLine) + ": not a REGEDIT4 file");
      sawSignature = true;
      continue;
    }
    if (body.empty() || body[0] == ';') continue;
    if (body[0] == '[')
      p.header(startLine, body);
    else
      p.value(startLine, body);
  }
  if (!sawSignature) return Result::error(Errc::corrupt, "empty file, no REGEDIT4 line");
  if (p.errors > 0) {
    std::string msg = "line " + std::to_string(p.firstErrorLine) + ": " + p.firstError;
    if (p.errors > 1) msg += " (and " + std::to_string(p.errors - 1) + " more)";
    return Result::error(Errc::corrupt, msg);
  }
  return Result::ok();
}

}  // namespace platform
