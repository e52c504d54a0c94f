/*
 * Enters the program with the desktop and in the registry, and takes it out again. Registering
 * builds an icon, a MIME package and a desktop entry as strings, writes them under the data
 * folder, makes the entry the default for the layout type and then fills two registry keys. A step
 * that fails there does not stop the later ones; the first failure kept is the one returned.
 * Unregistering recognises the two text files by a shared marker and the icon by its bytes, so
 * files of the same name with other content stay.
 */
#include "photocd/app/registration.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <sstream>

#include "common/desktop_registration.h"
#include "photocd/app/app_strings.h"
#include "photocd/helpers/helpers.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"

namespace photocd::app {

namespace fs = std::filesystem;
using platform::Errc;
using platform::Hive;
using platform::RegKey;
using platform::Result;

namespace {

// Written as a line of the desktop entry and inside an XML comment of the MIME package, and
// searched for by removeOurs. Files that carry a different text are not removed, so a changed
// marker orphans those already written. It must not contain a double hyphen, which XML forbids
// within a comment.
constexpr const char* kMark = "X-Halvane-Photoforge-Registered=true";

// A slide over a disc: the program's and the layout's picture.
std::string iconPng() {
  QImage img(48, 48, QImage::Format_ARGB32);
  // A QImage made from a size alone starts with undefined pixels. Without the fill the area around
  // the disc would be noise, and the bytes would not repeat for the comparison on unregistering.
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved below.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(210, 205, 190));
    p.setPen(QColor(70, 60, 50));
    p.drawEllipse(QRectF(4, 4, 40, 40));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(20, 20, 8, 8));
    p.setBrush(QColor(245, 245, 240));
    p.setPen(QColor(40, 40, 40));
    p.drawRect(QRectF(14, 24, 30, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 150, 210));
    p.drawRect(QRectF(17, 27, 24, 10));
    p.setBrush(QColor(80, 160, 80));
    p.drawPolygon(QPolygonF({QPointF(17, 37), QPointF(27, 30), QPointF(41, 37)}));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The icon is given by the path it was written to, so no icon theme has to know it. "%f" stands
// for a single file, and the marker closes the entry for removeOurs to find.
std::string desktopEntry(const std::string& program, const fs::path& icon) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << AppString(57344) << "\n"
    << "GenericName=Photo CD Layout\n"
    << "Comment=" << AppString(134) << "\n"
    << "Exec=" << common::desktopExecArgument(program) << " %f\n"
    << "Icon=" << icon.string() << "\n"
    << "Terminal=false\n"
    << "Categories=Graphics;Photography;\n"
    << "MimeType=" << kLayoutMimeType << ";\n"
    << "X-Halvane-ProgId=" << AppString(132) << "\n"
    << kMark << "\n";
  return d.str();
}

// The type's description comes from the string table and is escaped, as a "&" or "<" in it would
// break the XML.
std::string mimePackage() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<!-- " << kMark << " -->\n"
    << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    << "  <mime-type type=\"" << kLayoutMimeType << "\">\n"
    << "    <comment>" << common::xmlEscape(AppString(133)) << "</comment>\n"
    << "    <generic-icon name=\"application-x-executable\"/>\n"
    << "    <glob pattern=\"*.pcl\"/>\n"
    << "  </mime-type>\n"
    << "</mime-info>\n";
  return x.str();
}

// Removes a file only when our registration wrote it.
bool removeOurs(const fs::path& p, Result& result) {
  // False covers both a file without the marker and one that could not be deleted; only the second
  // touches the result, and only when no earlier failure is held there.
  if (common::readTextFile(p.string()).find(kMark) == std::string::npos) return false;
  std::error_code ec;
  fs::remove(p, ec);
  if (ec && result) result = Result::ioError(p.string(), ec.value());
  return !ec;
}

}  // namespace

// "/opt/pcd" comes back unchanged, while "/opt/my app/pcd" is put in quotes so that the arguments
// appended later stay apart from the path.
std::string ProgramCommand(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

Result RegisterPhotoforge(const std::string& program, const std::string& dataHome, const std::string& configHome) {
  // Checked before the first write, so a refused path leaves nothing behind.
  if (program.empty() || program[0] != '/') return Result::error(Errc::invalidArgument, "program path is not absolute");
  Result result = Result::ok();
  // Holds on to the first failure; later ones are dropped, but their steps have still run.
  auto keep = [&](Result r) {
    if (!r && result) result = r;
  };
  const fs::path base(dataHome);
  const fs::path icon = base / kAppIcon;
  keep(common::writeRegistrationFile(icon.string(), iconPng()));
  keep(common::writeRegistrationFile((base / kMimePackage).string(), mimePackage()));
  keep(common::writeRegistrationFile((base / "applications" / kDesktopFile).string(), desktopEntry(program, icon)));
  // Has to follow the writing of the package, which the rebuilt database is meant to take in.
  common::refreshMimeDatabase((base / "mime").string());
  keep(common::setMimeDefault(configHome, {kLayoutMimeType}, kDesktopFile));

  const std::string cmd = ProgramCommand(program);
  auto failed = [](const char* what) { return Result::error(Errc::io, std::string("cannot write ") + what); };
  RegKey line;
  // The value is written only if the key could be created. For "/opt/pcd" it becomes "/opt/pcd
  // %s", with the placeholder left for the reader of the key.
  if (!RegKey::create(Hive::localMachine, kCommandLineKey, line) ||
      !SetRegString(line, "PhotoforgeCmdLine", (cmd + " %s").c_str()))
    keep(failed(kCommandLineKey));
  RegKey ext;
  // The chain stops at its first failure, which is reported once for the whole key; values set
  // before it remain.
  const bool extOk = RegKey::create(Hive::localMachine, kExtensionKey, ext).isOk() &&
                     SetRegString(ext, "AppName", AppString(57344).c_str()) &&
                     SetRegString(ext, "ListText", AppString(134).c_str()) &&
                     SetRegString(ext, "LaunchText", AppString(135).c_str()) && SetRegDword(ext, "GrossType", 0) &&
                     SetRegString(ext, "CmdLine", (cmd + " /WINDOW:%1,%2").c_str()) &&
                     SetRegString(ext, "ListIcon", (icon.string() + ",0").c_str());
  if (!extOk) keep(failed(kExtensionKey));
  return result;
}

Result UnregisterPhotoforge(const std::string& dataHome, const std::string& configHome) {
  // Results are discarded here and for the two keys below, so the returned result speaks only of
  // the MIME default and the files.
  for (Hive hive : {Hive::currentUser, Hive::localMachine}) (void)DeleteRegTree(hive, kProfileKey);
  for (const char* key : {kExtensionKey, kCommandLineKey}) {
    RegKey probe;
    if (RegKey::open(Hive::localMachine, key, probe)) (void)platform::deleteKey(Hive::localMachine, key);
  }
  Result result = common::dropMimeDefault(configHome, {kLayoutMimeType}, kDesktopFile);
  const fs::path base(dataHome);
  // The database is rebuilt only if the package was really deleted, not when it was absent or
  // someone else's.
  if (removeOurs(base / kMimePackage, result)) common::refreshMimeDatabase((base / "mime").string());
  removeOurs(base / "applications" / kDesktopFile, result);
  const fs::path icon = base / kAppIcon;
  // A PNG has no marker line, so the picture is drawn again and compared byte for byte.
  if (fs::exists(icon) && common::readTextFile(icon.string()) == iconPng()) {
    std::error_code ec;
    fs::remove(icon, ec);
    if (ec && result) result = Result::ioError(icon.string(), ec.value());
  }
  return result;
}

// Looks only for the D-Bus service file and starts nothing. With the error code overload a failed
// lookup does not throw but answers false.
bool IsDiscforgeInstalled() {
  namespace automation = platform::automation;
  std::error_code ec;
  return fs::exists(automation::ServiceFolder() / (automation::DBusNameFromProgId("Discforge.Document.1") + ".service"),
                    ec);
}

}  // namespace photocd::app
