/*
 * Decides what one start of the program does and reports it as a RunOutcome. The two registration
 * switches do their work and return without a window; otherwise the wizard opens only if the
 * discforge service file is found. Bringing the drives up and down is separate: RunDiscdup calls
 * neither StartDrives nor StopDrives, so its caller must.
 */
#include "apps/discdup/app/discdup_app.h"
#include "apps/discdup/app/discforge_link.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>

#include "apps/discdup/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/devices.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"

namespace discdup::app {

namespace automation = platform::automation;

namespace {

// The disc wizard's picture of the entry: a disc and its copy, 32 x 32, as PNG bytes.
std::string listIconPng() {
  QImage img(32, 32, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so the area around the discs must be cleared explicitly.
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The second disc is shifted by 8 and drawn last, so it overlaps the first. Its far edge is at
    // 9 + 22 = 31, inside the 32 pixel picture.
    const QRectF discs[2] = {QRectF(1, 1, 22, 22), QRectF(9, 9, 22, 22)};
    const QColor faces[2] = {QColor(176, 196, 222), QColor(220, 220, 228)};
    for (int i = 0; i < 2; ++i) {
      p.setPen(QPen(QColor(60, 60, 80), 1));
      p.setBrush(faces[i]);
      p.drawEllipse(discs[i]);
      p.setBrush(Qt::white);
      // The hole is 7 wide around the disc's centre: for the first disc, centred at 12, it runs
      // from 8.5 to 15.5.
      p.drawEllipse(QRectF(discs[i].center() - QPointF(3.5, 3.5), QSizeF(7, 7)));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// False when the desktop entry, the list picture or the removal record could not be written (said
// on stderr).
bool registerAll(const std::string& program) {
  // A failed step only clears ok; the later steps still run, so as much as possible gets
  // registered.
  bool ok = true;
  const std::string icon = ListIconPath(common::registrationDataHome());
  if (platform::Result r = common::writeRegistrationFile(icon, listIconPng()); !r) {
    std::fprintf(stderr, "discdup: the disc wizard's picture could not be written: %s\n", r.message().c_str());
    ok = false;
  }
  if (platform::Result r = RegisterFileType(program, common::registrationDataHome(), common::registrationConfigHome());
      !r) {
    std::fprintf(stderr, "discdup: the disc image type could not be registered: %s\n", r.message().c_str());
    ok = false;
  }
  RegisterWizardExtension(program, icon);
  if (platform::Result r = platform::RecordRemoval(RegistrationRecord(program, common::registrationDataHome())); !r) {
    std::fprintf(stderr, "discdup: the removal record could not be written: %s\n", r.message().c_str());
    ok = false;
  }
  return ok;
}
}  // namespace

bool IsDiscforgeRegistered() {
  // With the error code overload, a folder that cannot be examined counts as not registered
  // instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(
      automation::ServiceFolder() / (automation::DBusNameFromProgId(kDiscforgeProgId) + ".service"), ec);
}

bool StartDrives() {
  (void)scsi::seedDevices();
  if (const auto r = nt::startStorage(); !r.isOk()) {
    std::fprintf(stderr, "discdup: the drives could not be brought up: %s\n", r.message().c_str());
    return false;
  }
  return true;
}

// A CD-ROM driver that is not loaded is passed over, and the storage is stopped all the same.
void StopDrives() {
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
  nt::stopStorage();
}

// The register switch is tested first and wins if both are given. On an ordinary start a failed
// registration write is only reported on stderr; the wizard still runs.
RunOutcome RunDiscdup(const std::vector<std::string>& args, const std::string& program,
                      const DiscdupServices& services) {
  const CommandLine line = ParseCommandLine(args);
  if (line.regServer) {
    return registerAll(program) ? RunOutcome::registered : RunOutcome::registrationFailed;
  }
  if (line.unregServer) {
    // Collects the lines Unregister hands back for printing. Neither they nor a failure change the
    // outcome, which is unregistered in every case.
    std::vector<std::string> kept;
    if (platform::Result r = Unregister(common::registrationDataHome(), common::registrationConfigHome(), &kept); !r)
      std::fprintf(stderr, "discdup: %s\n", r.message().c_str());
    for (const std::string& line : kept) std::fprintf(stderr, "discdup: %s\n", line.c_str());
    return RunOutcome::unregistered;
  }
  bool registered = false;
  {
    // The block limits the wait cursor to the check, so it is gone before the message box opens.
    ui::CWaitCursor wait;
    registered = IsDiscforgeRegistered();
  }
  if (!registered) {
    ui::AfxMessageBox(130, ui::MB_OK);
    return RunOutcome::notInstalled;
  }
  (void)registerAll(program);
  CDiscdup sheet(services, line);
  sheet.DoModal();
  return sheet.recorded() ? RunOutcome::recorded : RunOutcome::ran;
}

}  // namespace discdup::app
