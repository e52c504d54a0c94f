/*
 * Describes the layout program once and hands that description to the shared layoutreg functions,
 * which carry out registering and unregistering. The description is built on first use and
 * combines fixed names, texts from AppString and an icon painted in code. Registering and
 * unregistering pass the same object, so both work from the same names and keys. Only the profile
 * keys are removed here directly.
 */
#include "apps/pcdforge/app/registration.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <sstream>

#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/layout/pcl_file.h"
#include "model/layoutreg/layout_program_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"

namespace photocd::app {

namespace fs = std::filesystem;
using platform::Hive;
using platform::Result;

namespace {

constexpr const char* kMark = "X-Halvane-Photoforge-Registered=true";

// A slide over a disc: the program's and the layout's picture.
std::string iconPng() {
  QImage img(48, 48, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved, so that all drawing is finished
    // by then.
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

const layoutreg::LayoutProgram& program() {
  // A function-local static is initialized once, even with several threads, and the texts and icon
  // are produced only when first needed.
  static const layoutreg::LayoutProgram p = [] {
    layoutreg::LayoutProgram r;
    r.mimeType = kLayoutMimeType;
    r.desktopFile = kDesktopFile;
    r.mimePackage = kMimePackage;
    r.icon = kAppIcon;
    r.iconPng = iconPng();
    r.mark = kMark;
    r.name = AppString(57344);
    r.genericName = "Photo CD Layout";
    r.comment = AppString(134);
    r.categories = "Graphics;Photography;";
    r.progId = AppString(132);
    r.typeComment = AppString(133);
    r.glob = "*.pcl";
    // The explicit length copies the whole magic, including any zero bytes. sizeof works here only
    // while kLayoutFileMagic is an array and not a pointer.
    r.header = {{0, std::string(kLayoutFileMagic, sizeof kLayoutFileMagic)}};
    r.strongHeader = true;
    r.commandLineKey = kCommandLineKey;
    r.commandLineValue = "PhotoforgeCmdLine";
    r.extensionKey = kExtensionKey;
    r.listText = AppString(134);
    r.launchText = AppString(135);
    return r;
  }();
  return p;
}

}  // namespace

std::string ProgramCommand(const std::string& program) { return layoutreg::QuotedProgramCommand(program); }

Result RegisterPhotoforge(const std::string& program, const std::string& dataHome, const std::string& configHome) {
  // The parameter `program` hides the function of that name, hence the full qualification.
  return layoutreg::RegisterLayoutProgram(photocd::app::program(), program, dataHome, configHome);
}

Result UnregisterPhotoforge(const std::string& dataHome, const std::string& configHome) {
  // The results are dropped on purpose: a hive where the deletion fails does not stop the rest,
  // and the answer comes from layoutreg alone.
  for (Hive hive : {Hive::currentUser, Hive::localMachine}) (void)platform::deleteKeyTree(hive, kProfileKey);
  return layoutreg::UnregisterLayoutProgram(photocd::app::program(), dataHome, configHome);
}

bool IsDiscforgeInstalled() { return layoutreg::IsDiscforgeInstalled(); }

}  // namespace photocd::app
