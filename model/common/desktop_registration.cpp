/*
 * Finds the per-user desktop folders, quotes values for desktop entries, edits default
 * applications in mimeapps.list and builds MIME type descriptions. Setting and dropping a default
 * both run through editDefaults, which reads the whole file, passes the matching entries to a
 * callback and writes the result back through writeRegistrationFile only if the text changed.
 * mimeDefault reads the same section without changing it. Nothing is cached between calls, so each
 * one sees the file as it is on disk.
 */
#include "model/common/desktop_registration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/core/atomic_file.h"
#include "platform/core/control_chars.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/process.h"

namespace common {

namespace fs = std::filesystem;
using platform::Result;

std::string registrationDataHome() {
  // Only an absolute path counts; a relative or empty XDG_DATA_HOME falls through to the next
  // choice.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  if (const char* h = std::getenv("DISCFORGE_HOME"); h && *h) return platform::dataRoot().string();
  const char* home = std::getenv("HOME");
  // With HOME unset or empty this gives /.local/share.
  return (fs::path(home && *home ? home : "/") / ".local/share").string();
}

std::string registrationConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
  if (const char* h = std::getenv("DISCFORGE_HOME"); h && *h)
    return (platform::configurationRoot() / "config").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : "/") / ".config").string();
}

// A file added to one of the registrations has to be listed here too, or the remover will leave it
// behind.
std::vector<std::string> suiteRegistrationFiles() {
  return {
      "applications/halvane-discforge.desktop",
      "applications/halvane-discforge-record.desktop",
      "applications/halvane-discdup.desktop",
      "applications/halvane-waveedit.desktop",
      "applications/halvane-shellmenu.desktop",
      "applications/halvane-pcdforge.desktop",
      "applications/halvane-vcdforge.desktop",
      "kio/servicemenus/halvane-shellmenu.desktop",
      "mime/packages/halvane-discforge.xml",
      "mime/packages/halvane-pcdforge.xml",
      "mime/packages/halvane-vcdforge.xml",
      "icons/hicolor/48x48/apps/halvane-discforge.png",
      "icons/hicolor/48x48/apps/halvane-pcdforge.png",
      "icons/hicolor/48x48/apps/halvane-vcdforge.png",
      "icons/hicolor/32x32/apps/halvane-discdup.png",
      "icons/hicolor/48x48/mimetypes/application-x-discforge-layout.png",
      "icons/hicolor/48x48/mimetypes/application-x-discforge-discimage.png",
  };
}

// Escapes in two layers, first for the quoted argument and then for the key file. In "/opt/a b$c"
// the space forces quotes, the dollar sign gets one backslash, and the second pass doubles it, so
// two backslashes stand before the dollar sign. A backslash in the path ends up as four.
std::string desktopExecArgument(const std::string& path) {
  bool needsQuotes = false;
  for (char c : path)
    if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos) needsQuotes = true;
  std::string out;
  for (char c : path) {
    // A single percent sign would start a field code in an Exec key, so it is doubled whether or
    // not the argument is quoted: "50%" becomes "50%%".
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (!needsQuotes) return out;
  // Inside a quoted argument the key-file level doubles each backslash once more.
  std::string keyValue;
  for (char c : out) {
    if (c == '\\')
      keyValue += "\\\\";
    else
      keyValue += c;
  }
  return "\"" + keyValue + "\"";
}

Result checkDesktopValues(std::initializer_list<std::string_view> values) {
  // Stops at the first value with a control character and names it in the error.
  for (std::string_view v : values)
    if (platform::hasControlCharacter(v))
      return Result::error(platform::Errc::invalidArgument,
                           "cannot be written into a desktop entry (it holds a control character): " + std::string(v));
  return Result::ok();
}

Result writeRegistrationFile(const std::string& path, const std::string& bytes) {
  fs::path target(path);
  std::error_code ec;
  // Folders that already exist are no error here.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Result::ioError(target.parent_path().string(), ec.value());
  return platform::writeFileAtomically(target, bytes, 0644);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in;
  // A missing file reads like an empty one, which lets editDefaults start a new mimeapps.list from
  // nothing.
  if (!platform::openRegularStream(path, in)) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

std::string trim(const std::string& s) {
  // The carriage return is stripped too, so section headers and keys still match in a file with
  // CRLF line ends.
  std::size_t a = s.find_first_not_of(" \t\r");
  std::size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final line end yields no extra empty line, so writing each line back with "\n" does not make
  // the file grow.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string mimeappsPath(const std::string& configHome) { return (fs::path(configHome) / "mimeapps.list").string(); }

// Rewrites the "[Default Applications]" entries: `edit` gets the type and its current value and
// answers the new value ("" removes the entry). Types not present are added when `edit` gives one.
Result editDefaults(const std::string& configHome, const std::vector<std::string>& types,
                    const std::function<std::string(const std::string&, const std::string&)>& edit) {
  std::vector<std::string> in = lines(readTextFile(mimeappsPath(configHome)));
  std::vector<std::string> out;
  std::vector<bool> seen(types.size(), false);
  bool inDefaults = false, hadSection = false;
  // Offers the types that had no line yet to `edit`, with an empty current value. Each is marked
  // seen even if nothing is added, so a second section of the same name does not add it again.
  auto addMissing = [&] {
    for (std::size_t i = 0; i < types.size(); ++i)
      if (!seen[i]) {
        std::string v = edit(types[i], "");
        if (!v.empty()) out.push_back(types[i] + "=" + v);
        seen[i] = true;
      }
  };
  for (const std::string& l : in) {
    std::string t = trim(l);
    if (!t.empty() && t.front() == '[') {
      // The next header ends the section, so missing types must go in before that header is
      // copied.
      if (inDefaults) addMissing();
      inDefaults = t == "[Default Applications]";
      hadSection = hadSection || inDefaults;
      out.push_back(l);
      continue;
    }
    std::size_t eq = t.find('=');
    if (inDefaults && eq != std::string::npos) {
      std::string key = trim(t.substr(0, eq));
      bool handled = false;
      // Only the first line of a type goes to `edit`; seen[i] lets later ones through to be copied
      // as they are.
      for (std::size_t i = 0; i < types.size(); ++i)
        if (key == types[i] && !seen[i]) {
          seen[i] = true;
          handled = true;
          std::string v = edit(key, trim(t.substr(eq + 1)));
          // An empty answer drops the line. Otherwise it is rewritten without spaces around the
          // equals sign.
          if (!v.empty()) out.push_back(key + "=" + v);
        }
      if (handled) continue;
    }
    // Comments, blank lines, other types and other sections are copied untouched.
    out.push_back(l);
  }
  if (inDefaults) addMissing();
  // If the section was found, addMissing has marked every type seen, so types are left over only
  // when the file has no such section.
  bool any = false;
  for (std::size_t i = 0; i < types.size(); ++i) any = any || !seen[i];
  if (any && !hadSection) {
    std::vector<std::string> add;
    for (std::size_t i = 0; i < types.size(); ++i)
      if (std::string v = edit(types[i], ""); !v.empty()) add.push_back(types[i] + "=" + v);
    // The header is written only when there is something to put under it, so dropping a default
    // never creates an empty section.
    if (!add.empty()) {
      if (!out.empty() && !trim(out.back()).empty()) out.push_back("");
      out.push_back("[Default Applications]");
      out.insert(out.end(), add.begin(), add.end());
    }
  }
  std::string text;
  for (const std::string& l : out) text += l + "\n";
  // Unchanged text is not written. Dropping a default when there is no mimeapps.list compares ""
  // with "" and creates no file.
  if (text == readTextFile(mimeappsPath(configHome))) return Result::ok();
  return writeRegistrationFile(mimeappsPath(configHome), text);
}

std::string firstEntry(const std::string& value) {
  // Without a semicolon, find gives npos and substr keeps the whole value. " a.desktop;b.desktop;"
  // gives "a.desktop".
  std::string v = trim(value.substr(0, value.find(';')));
  return v;
}

}  // namespace

std::string mimeDefault(const std::string& configHome, const std::string& mimeType) {
  bool inDefaults = false;
  for (const std::string& l : lines(readTextFile(mimeappsPath(configHome)))) {
    std::string t = trim(l);
    if (!t.empty() && t.front() == '[') {
      inDefaults = t == "[Default Applications]";
      continue;
    }
    std::size_t eq = t.find('=');
    // The first line for the type decides, even when its value is empty.
    if (inDefaults && eq != std::string::npos && trim(t.substr(0, eq)) == mimeType) return firstEntry(t.substr(eq + 1));
  }
  return {};
}

Result setMimeDefault(const std::string& configHome, const std::vector<std::string>& mimeTypes,
                      const std::string& desktopFile) {
  // Replaces the whole list, whatever it held: "a.desktop;b.desktop;" becomes just the new file
  // and its semicolon.
  return editDefaults(configHome, mimeTypes, [&](const std::string&, const std::string&) { return desktopFile + ";"; });
}

Result dropMimeDefault(const std::string& configHome, const std::vector<std::string>& mimeTypes,
                       const std::string& desktopFile) {
  return editDefaults(configHome, mimeTypes, [&](const std::string&, const std::string& current) {
    // Only the first name in the list is compared. For x.desktop, "x.desktop;" is removed, while
    // "b.desktop;x.desktop;" comes back unchanged.
    return firstEntry(current) == desktopFile ? std::string() : current;
  });
}

// One pass over the input, so the ampersands it adds are not escaped again. Apostrophes stay as
// they are, so an attribute holding the result needs double quotes, as in mimeTypeMatches.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// A match value of shared-mime-info's "string" type: every byte outside printable ASCII, and the
// escape character itself, as \xHH.
std::string mimeStringValue(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    // Needed where char is signed: a byte such as 0x89 would be negative and index kHex out of
    // range. As unsigned it gives \x89.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  // XML escaping comes last because the XML reader undoes it first, leaving the \x sequences for
  // the matcher.
  return xmlEscape(out);
}

}  // namespace

std::string mimeTypeMatches(const std::string& glob, const std::vector<MimeHeaderBytes>& header, bool strongHeader) {
  // 40: below the default 50 that the system's own patterns carry. 90: above 80, the mark from
  // which desktops trust a content match over the file's name.
  std::ostringstream x;
  x << "    <glob pattern=\"" << xmlEscape(glob) << "\" weight=\"40\"/>\n";
  // With no header bytes the type is told by its file pattern alone, and the loops below can count
  // on at least one entry.
  if (header.empty()) return x.str();
  x << "    <magic priority=\"" << (strongHeader ? 90 : 50) << "\">\n";
  // Each further match nested in the one before: all of them must match.
  auto indent = [](std::size_t level) { return std::string(6 + 2 * level, ' '); };
  for (std::size_t i = 0; i < header.size(); ++i)
    x << indent(i) << "<match type=\"string\" offset=\"" << header[i].offset << "\" value=\""
      << mimeStringValue(header[i].bytes) << "\"" << (i + 1 == header.size() ? "/>\n" : ">\n");
  // The last match closed itself with "/>", so only the ones around it need an end tag, innermost
  // first. Three entries close levels 1 and 0; a single entry closes none.
  for (std::size_t i = header.size() - 1; i-- > 0;) x << indent(i) << "</match>\n";
  x << "    </magic>\n";
  return x.str();
}

void refreshMimeDatabase(const std::string& mimeDir) {
  platform::ProcessOptions options;
  // The tool expects the folder that contains "packages", not "packages" itself.
  options.argv = {"update-mime-database", mimeDir};
  options.captureOutput = false;
  platform::ProcessOutcome outcome;
  (void)platform::runProcess(options, outcome);
}

}  // namespace common
