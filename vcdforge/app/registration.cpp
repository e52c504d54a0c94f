/*
 * Registers the program with the desktop and the registry, and takes that back. Registering writes
 * the icon, the MIME package and the desktop entry under the data folder, makes the program the
 * default for layouts, and then writes two machine-wide registry keys. Unregistering removes the
 * keys, the document type and the icon. File names and key paths are shared constants, so both
 * directions must go on using the same ones. A separate check tells whether Discforge is
 * installed.
 */
#include "vcdforge/app/registration.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <sstream>

#include "common/desktop_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"
#include "vcdforge/app/app_strings.h"
#include "vcdforge/app/registry_helpers.h"

namespace vcdforge::app {

namespace fs = std::filesystem;
using platform::Errc;
using platform::Hive;
using platform::RegKey;
using platform::Result;

namespace {

// Written into both the desktop entry and the MIME package, and handed to UnregisterDocumentType
// through documentType(). It sits inside an XML comment there, so it must not contain two hyphens
// in a row.
constexpr const char* kMark = "X-Halvane-Reelforge-Registered=true";

DesktopDocumentType documentType() { return {kLayoutMimeType, kDesktopFile, kMimePackage, kMark}; }

// A film strip over a disc: the program's and the layout's picture.
std::string iconPng() {
  QImage img(48, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 205, 215));
    p.setPen(QColor(60, 60, 70));
    p.drawEllipse(QRectF(4, 4, 40, 40));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(20, 20, 8, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(2, 30, 44, 14));
    p.setBrush(QColor(250, 250, 250));
    // Seven holes along each edge, at x 4, 10 and so on to 40; the last ends at 43, inside the
    // strip that ends at 46.
    for (int x = 4; x < 44; x += 6) {
      p.drawRect(QRectF(x, 31.5, 3, 2));
      p.drawRect(QRectF(x, 40.5, 3, 2));
    }
    p.setBrush(QColor(70, 130, 200));
    p.drawRect(QRectF(6, 34.5, 16, 5));
    p.drawRect(QRectF(26, 34.5, 16, 5));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  // The length is passed explicitly because PNG data contains zero bytes, which would cut a plain
  // C string short.
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The MimeType line names the type that mimePackage() defines, which ties the program to layout
// files; %f hands it one file per start.
std::string desktopEntry(const std::string& program, const fs::path& icon) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << AppString(57344) << "\n"
    << "GenericName=Video CD Layout\n"
    << "Comment=" << AppString(135) << "\n"
    << "Exec=" << common::desktopExecArgument(program) << " %f\n"
    << "Icon=" << icon.string() << "\n"
    << "Terminal=false\n"
    << "Categories=AudioVideo;DiscBurning;\n"
    << "MimeType=" << kLayoutMimeType << ";\n"
    << "X-Halvane-ProgId=" << AppString(140) << "\n"
    << kMark << "\n";
  return d.str();
}

// The pattern joins a star to text 139, giving *.vcl, so that text must keep its leading dot.
std::string mimePackage() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<!-- " << kMark << " -->\n"
    << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    << "  <mime-type type=\"" << kLayoutMimeType << "\">\n"
    << "    <comment>" << common::xmlEscape(AppString(141)) << "</comment>\n"
    << "    <generic-icon name=\"application-x-executable\"/>\n"
    << "    <glob pattern=\"*" << AppString(139) << "\"/>\n"
    << "  </mime-type>\n"
    << "</mime-info>\n";
  return x.str();
}

}  // namespace

// Quotes a path with a space or tab so that it stays one word once arguments are added: /opt/my
// apps/vcdforge gets quotes, /usr/bin/vcdforge stays bare.
std::string ProgramCommand(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

Result RegisterReelforge(const std::string& program, const std::string& dataHome, const std::string& configHome) {
  if (program.empty() || program[0] != '/') return Result::error(Errc::invalidArgument, "program path is not absolute");
  Result result = Result::ok();
  // Keeps the first failure only. Later steps still run, so one file that cannot be written does
  // not stop the rest of the registration.
  auto keep = [&](Result r) {
    if (!r && result) result = r;
  };
  const fs::path base(dataHome);
  const fs::path icon = base / kAppIcon;
  keep(common::writeRegistrationFile(icon.string(), iconPng()));
  keep(common::writeRegistrationFile((base / kMimePackage).string(), mimePackage()));
  keep(common::writeRegistrationFile((base / "applications" / kDesktopFile).string(), desktopEntry(program, icon)));
  // The database is rebuilt from the package files, so this has to follow the writing of the
  // package.
  common::refreshMimeDatabase((base / "mime").string());
  keep(common::setMimeDefault(configHome, {kLayoutMimeType}, kDesktopFile));

  const std::string cmd = ProgramCommand(program);
  auto failed = [](const char* what) { return Result::error(Errc::io, std::string("cannot write ") + what); };
  RegKey line;
  if (!RegKey::create(Hive::localMachine, kCommandLineKey, line) ||
      !SetRegistryString(&line, "ReelforgeCmdLine", (cmd + " %s").c_str()))
    keep(failed(kCommandLineKey));
  RegKey ext;
  // The chain stops at the first value that fails; values written before it stay, and the whole
  // key is reported as one error.
  const bool extOk =
      RegKey::create(Hive::localMachine, kExtensionKey, ext).isOk() &&
      SetRegistryString(&ext, "AppName", AppString(57344).c_str()) &&
      SetRegistryString(&ext, "ListText", AppString(135).c_str()) &&
      SetRegistryString(&ext, "LaunchText", AppString(136).c_str()) && SetRegistryDword(&ext, "GrossType", 0) &&
      SetRegistryString(&ext, "CmdLine", (cmd + " /WINDOW:%1,%2").c_str()) &&
      SetRegistryString(&ext, "ListIcon", (icon.string() + ",0").c_str());
  if (!extOk) keep(failed(kExtensionKey));
  return result;
}

// Failures to remove registry keys are not reported; the result covers the document type and the
// icon only.
Result UnregisterReelforge(const std::string& dataHome, const std::string& configHome) {
  const std::string company = "Software\\Halvane Corp";
  DeleteRegistryTree(Hive::currentUser, company, "Halvane Reelforge");
  DeleteRegistryTree(Hive::localMachine, company, "Halvane Reelforge");
  for (const char* key : {kExtensionKey, kCommandLineKey}) {
    RegKey probe;
    // The key is opened first, so deletion is tried only on one that is there.
    if (RegKey::open(Hive::localMachine, key, probe)) (void)platform::deleteKey(Hive::localMachine, key);
  }
  Result result = UnregisterDocumentType(documentType(), dataHome, configHome);
  const fs::path icon = fs::path(dataHome) / kAppIcon;
  // Only an icon with exactly the bytes drawn now is removed. After a change to the drawing in
  // iconPng, an icon from an earlier registration no longer matches and stays behind.
  if (fs::exists(icon) && common::readTextFile(icon.string()) == iconPng()) {
    std::error_code ec;
    fs::remove(icon, ec);
    if (ec && result) result = Result::ioError(icon.string(), ec.value());
  }
  return result;
}

// Looks only for the D-Bus service file named after Discforge's ProgID and starts nothing. With
// the error code passed, a failed lookup counts as not installed instead of throwing.
bool IsDiscforgeInstalled() {
  namespace automation = platform::automation;
  std::error_code ec;
  return fs::exists(automation::ServiceFolder() / (automation::DBusNameFromProgId("Discforge.Document.1") + ".service"),
                    ec);
}

}  // namespace vcdforge::app
