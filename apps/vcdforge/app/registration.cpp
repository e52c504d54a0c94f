/*
 * Builds one description of the layout type and its program, then hands it to the shared layoutreg
 * code for registering and unregistering alike, so removal works from the same names that were
 * written. The description is made on first use and kept until the process ends. Registering
 * passes it straight on, while unregistering first deletes the program's settings from both hives.
 */
#include "apps/vcdforge/app/registration.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <sstream>

#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/registry_helpers.h"
#include "apps/vcdforge/model/document.h"
#include "model/layoutreg/layout_program_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"

namespace vcdforge::app {

namespace fs = std::filesystem;
using platform::Hive;
using platform::Result;

namespace {

constexpr const char* kMark = "X-Halvane-Reelforge-Registered=true";

// A film strip over a disc: the program's and the layout's picture.
std::string iconPng() {
  QImage img(48, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved below, so that drawing is
    // complete by then.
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
    // Seven pairs of sprocket holes, at x = 4, 10 and so on to 40; the last ends at 43, inside the
    // strip's right edge at 46.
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
  // The length is passed explicitly because PNG data holds zero bytes, at which a plain C string
  // would end.
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

const layoutreg::LayoutProgram& program() {
  // A function-local static is initialised once even when threads race for it, so the icon is
  // drawn a single time.
  static const layoutreg::LayoutProgram p = [] {
    layoutreg::LayoutProgram r;
    r.mimeType = kLayoutMimeType;
    r.desktopFile = kDesktopFile;
    r.mimePackage = kMimePackage;
    r.icon = kAppIcon;
    r.iconPng = iconPng();
    r.mark = kMark;
    r.name = AppString(57344);
    r.genericName = "Video CD Layout";
    r.comment = AppString(135);
    r.categories = "AudioVideo;DiscBurning;";
    r.progId = AppString(140);
    r.typeComment = AppString(141);
    // Only the star is added here, so string 139 has to bring its own dot.
    r.glob = "*" + AppString(139);
    // Two bytes only: a tie-breaker where patterns disagree, never ahead of a file's name.
    r.header = {{0, {char(kLayoutMagic0), char(kLayoutMagic1)}}};
    r.commandLineKey = kCommandLineKey;
    r.commandLineValue = "ReelforgeCmdLine";
    r.extensionKey = kExtensionKey;
    r.listText = AppString(135);
    r.launchText = AppString(136);
    return r;
  }();
  return p;
}

}  // namespace

std::string ProgramCommand(const std::string& program) { return layoutreg::QuotedProgramCommand(program); }

Result RegisterReelforge(const std::string& program, const std::string& dataHome, const std::string& configHome) {
  // The qualified name is needed: the parameter `program` hides the function of the same name.
  return layoutreg::RegisterLayoutProgram(vcdforge::app::program(), program, dataHome, configHome);
}

Result UnregisterReelforge(const std::string& dataHome, const std::string& configHome) {
  const std::string company = "Software\\Halvane Corp";
  // Neither deletion reports back, so the returned result speaks only for the layoutreg step.
  DeleteRegistryTree(Hive::currentUser, company, "Halvane Reelforge");
  DeleteRegistryTree(Hive::localMachine, company, "Halvane Reelforge");
  return layoutreg::UnregisterLayoutProgram(vcdforge::app::program(), dataHome, configHome);
}

bool IsDiscforgeInstalled() { return layoutreg::IsDiscforgeInstalled(); }

}  // namespace vcdforge::app
