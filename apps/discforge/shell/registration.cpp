/*
 * Writes and removes the desktop entries, MIME package and icons that tie the program to its two
 * document types. Registering first builds the bytes of all six files, then writes them one by one
 * and refreshes the MIME database. Unregistering asks of each file whether it is still the
 * program's own, by a mark in the text files and by the picture bytes for the icons. The relative
 * paths are shared by both directions and by the removal record, so a file added to one has to be
 * added to the others.
 */
#include "apps/discforge/shell/registration.h"

#include <QFile>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "apps/discforge/shell/shell_strings.h"
#include "model/common/desktop_registration.h"
#include "model/document/layout_container.h"
#include "platform/core/files.h"

namespace discforge::shell {

namespace fs = std::filesystem;
using platform::Errc;
using platform::Result;

namespace {

// Written as the last line of both desktop entries and searched for on removal. Changing the text
// would make entries written with the old one unrecognisable to this check; the same holds for the
// XML comment below.
constexpr const char* kMark = "X-Halvane-Discforge-Registered=true";
constexpr const char* kMimeMark = "<!-- registered by discforge; /UNREGSERVER removes it -->";
constexpr const char* kDesktop = "applications/halvane-discforge.desktop";
constexpr const char* kRecordDesktop = "applications/halvane-discforge-record.desktop";
constexpr const char* kMimePackage = "mime/packages/halvane-discforge.xml";
constexpr const char* kAppIcon = "icons/hicolor/48x48/apps/halvane-discforge.png";
// The base names of this icon and the next are repeated in the icon elements of mimePackage and
// must stay equal to them.
constexpr const char* kLayoutIcon = "icons/hicolor/48x48/mimetypes/application-x-discforge-layout.png";
constexpr const char* kImageIcon = "icons/hicolor/48x48/mimetypes/application-x-discforge-discimage.png";

Result writeAtomically(const fs::path& target, const std::string& bytes) {
  return common::writeRegistrationFile(target.string(), bytes);
}

// Gives an empty string when the resource cannot be opened; RegisterDocumentTypes takes that as a
// missing resource.
std::string resourceBytes(const char* name) {
  QFile f(QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray b = f.readAll();
  return std::string(b.constData(), std::size_t(b.size()));
}

// An unreadable file gives an empty string, so contains finds no mark in it and the file does not
// count as ours.
std::string fileBytes(const fs::path& p) {
  std::ifstream in;
  if (!platform::openRegularStream(p, in)) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const fs::path& p, const std::string& mark) { return fileBytes(p).find(mark) != std::string::npos; }

// %f passes a single file, so opening several starts the program once for each. The icon is an
// absolute path and needs no theme lookup.
std::string desktopEntry(const std::string& program, const fs::path& icon) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << shellString(57344) << "\n"
    << "GenericName=CD Layout\n"
    << "Comment=Lay out compact discs and record them\n"
    << "Exec=" << desktopExecArgument(program) << " %f\n"
    << "Icon=" << icon.string() << "\n"
    << "Terminal=false\n"
    << "Categories=AudioVideo;DiscBurning;\n"
    << "MimeType=" << kLayoutMimeType << ";" << kDiscImageMimeType << ";\n"
    << kMark << "\n";
  return d.str();
}

// NoDisplay keeps this second entry out of the menus while the desktop can still offer it for disc
// images.
std::string recordEntry(const std::string& program, const fs::path& icon) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << shellString(251) << "\n"
    << "Comment=" << shellString(250) << "\n"
    << "Exec=" << desktopExecArgument(program) << " %f\n"
    << "Icon=" << icon.string() << "\n"
    << "Terminal=false\n"
    << "NoDisplay=true\n"
    << "MimeType=" << kDiscImageMimeType << ";\n"
    << kMark << "\n";
  return d.str();
}

// A layout without embedded objects starts with their count (u16 0), the reserved word (u32 0)
// and the first marker (little-endian); a disc image file is a RIFF file of form "imag".
std::vector<common::MimeHeaderBytes> layoutHeader() {
  // Six zero bytes stand for the count and the reserved word. The loop then adds the marker's
  // lowest byte first: 0x11223344 would become 44 33 22 11 at offset 6, which makes ten bytes to
  // match from the start of the file.
  std::string bytes(6, '\0');
  for (int shift = 0; shift < 32; shift += 8) bytes += char((document::kLayoutMarker >> shift) & 0xFF);
  return {{0, bytes}};
}
// Bytes 4 to 7 hold the RIFF size, which differs from file to file, so the match skips them and
// goes on at offset 8.
const std::vector<common::MimeHeaderBytes> kDiscImageHeader = {{0, "RIFF"}, {8, "imag"}};

std::string mimePackage() {
  // The layout's name comes from the last field of the document template string.
  std::string tmpl = shellString(2);
  // "a\nb\nName" gives "Name". Without a newline find_last_of returns npos, npos + 1 wraps to 0
  // and the whole string is used.
  std::string layoutName = tmpl.substr(tmpl.find_last_of('\n') + 1);
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << kMimeMark << "\n"
    << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    << "  <mime-type type=\"" << kLayoutMimeType << "\">\n"
    << "    <comment>" << common::xmlEscape(layoutName) << "</comment>\n"
    << "    <icon name=\"application-x-discforge-layout\"/>\n"
    << common::mimeTypeMatches("*.cl2", layoutHeader(), true) << "  </mime-type>\n"
    << "  <mime-type type=\"" << kDiscImageMimeType << "\">\n"
    << "    <comment>" << common::xmlEscape(shellString(250)) << "</comment>\n"
    << "    <icon name=\"application-x-discforge-discimage\"/>\n"
    << common::mimeTypeMatches("*.cif", kDiscImageHeader, true) << "  </mime-type>\n"
    << "</mime-info>\n";
  return x.str();
}

}  // namespace

std::string registrationDataHome() { return common::registrationDataHome(); }

std::vector<std::string> registrationFiles() {
  return {kDesktop, kRecordDesktop, kMimePackage, kAppIcon, kLayoutIcon, kImageIcon};
}

std::string desktopExecArgument(const std::string& path) { return common::desktopExecArgument(path); }

platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome) {
  platform::RemovalRecord record{"discforge", fs::path(program), true, {}, {}, {}};
  // Taken from registrationFiles, so the record names the same paths, joined to the data folder,
  // that registering writes.
  for (const std::string& rel : registrationFiles()) record.files.push_back(fs::path(dataHome) / rel);
  return record;
}

Result RegisterDocumentTypes(const std::string& program, const std::string& dataHome) {
  if (program.empty() || program[0] != '/') return Result::error(Errc::invalidArgument, "program path is not absolute");
  // Checked before anything is written, so a refused path leaves the data folder untouched.
  if (Result r = common::checkDesktopValues({program, dataHome}); !r) return r;
  fs::path base(dataHome);
  // Icons and the MIME package come before the desktop entries that refer to them. The loop stops
  // at the first failure, and files written up to then stay in place.
  const std::pair<const char*, std::string> files[] = {
      {kAppIcon, resourceBytes(":/discforge/icons/discforge.png")},
      {kLayoutIcon, resourceBytes(":/discforge/icons/layout.png")},
      {kImageIcon, resourceBytes(":/discforge/icons/discimage.png")},
      {kMimePackage, mimePackage()},
      {kDesktop, desktopEntry(program, base / kAppIcon)},
      {kRecordDesktop, recordEntry(program, base / kImageIcon)},
  };
  for (const auto& [rel, bytes] : files) {
    if (bytes.empty()) return Result::error(Errc::notFound, std::string("missing resource for ") + rel);
    if (Result r = writeAtomically(base / rel, bytes); !r) return r;
  }
  // Comes after the writes, since the database is built from the packages found in this folder.
  common::refreshMimeDatabase((base / "mime").string());
  return Result::ok();
}

Result UnregisterDocumentTypes(const std::string& dataHome, std::vector<std::string>* kept) {
  fs::path base(dataHome);
  Result result = Result::ok();
  // Returns true when something stood at the path before and is gone afterwards. symlink_status
  // does not follow links, so a dangling link also counts as present. The first error is kept for
  // the result, and the remaining files are still tried.
  auto remove = [&](const fs::path& p, const std::function<bool()>& ours) {
    std::error_code ec;
    const bool was = fs::exists(fs::symlink_status(p, ec));
    if (Result r = platform::RemoveWrittenFile(p, ours, kept); !r && result) result = r;
    return was && !fs::exists(fs::symlink_status(p, ec));
  };
  for (const char* rel : {kDesktop, kRecordDesktop}) remove(base / rel, [&] { return contains(base / rel, kMark); });
  // A package that was absent or was kept gives false, and the MIME database is then not
  // refreshed.
  const bool hadPackage = remove(base / kMimePackage, [&] { return contains(base / kMimePackage, kMimeMark); });
  // Icons only when they are still the pictures registration put there.
  const std::pair<const char*, const char*> icons[] = {{kAppIcon, ":/discforge/icons/discforge.png"},
                                                       {kLayoutIcon, ":/discforge/icons/layout.png"},
                                                       {kImageIcon, ":/discforge/icons/discimage.png"}};
  for (const auto& [rel, res] : icons)
    remove(base / rel, [&, rel = rel, res = res] { return fileBytes(base / rel) == resourceBytes(res); });
  if (hadPackage) common::refreshMimeDatabase((base / "mime").string());
  return result;
}

}  // namespace discforge::shell
