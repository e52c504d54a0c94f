// pcdforge: lays out Photo CDs from existing discs and image packs and has discforge write them.
#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <filesystem>

#include "apps/pcdforge/app/about_dlg.h"
#include "apps/pcdforge/app/app.h"
#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/app/bars.h"
#include "apps/pcdforge/app/command_ids.h"
#include "apps/pcdforge/app/doc_commands.h"
#include "apps/pcdforge/app/formats.h"
#include "apps/pcdforge/app/main_frame.h"
#include "apps/pcdforge/app/registration.h"
#include "apps/pcdforge/app/startup.h"
#include "apps/pcdforge/app/view_panes.h"
#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/ui/status.h"
#include "model/cdrom/cdrom_cl.h"
#include "model/common/desktop_registration.h"
#include "platform/core/profile.h"
#include "platform/core/work_files.h"
#include "platform/ntkernel/scsiport.h"
#include "ui/core/clock.h"
#include "ui/core/enable_window.h"
#include "ui/core/idle.h"
#include "ui/core/message_box.h"
#include "ui/core/settings_notice.h"
#include "ui/core/version_info.h"

namespace {

using namespace photocd::app;

}  // namespace

int main(int argc, char** argv) {
  InstallAppStrings();
  ui::setProgramVersionTable(&photocd::PcdforgeVersionTable());
  const CommandLine line = ParseCommandLine(JoinArguments(std::vector<std::string>(argv + 1, argv + argc)));
  std::error_code ec;
  const std::string program = std::filesystem::canonical("/proc/self/exe", ec).string();

  // Registration needs no screen: it runs before the application object, which wants one.
  if (line.regServer || line.unregServer) {
    const platform::Result r =
        line.regServer ? RegisterPhotoforge(program, common::registrationDataHome(), common::registrationConfigHome())
                       : UnregisterPhotoforge(common::registrationDataHome(), common::registrationConfigHome());
    if (r) return 0;
    std::fprintf(stderr, "pcdforge: %s failed: %s\n", line.regServer ? "registration" : "unregistration",
                 r.message().c_str());
    return 1;
  }

  QApplication qapp(argc, argv);
  // What a killed run of the suite left goes before this one makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  // The CD-ROM drives a Photo CD can come from are the storage stack's.
  const bool storage = nt::startStorage().isOk();
  struct StopStorage {
    bool on;
    ~StopStorage() {
      if (on) nt::stopStorage();
    }
  } stopStorage{storage};
  StartupCheck check = CheckStartup(IsDiscforgeInstalled, MakeCdromObject);
  if (check.message) {
    std::fprintf(stderr, "pcdforge: %s\n", AppString(check.message).c_str());
    // Without a screen to show it on, stderr alone carries the message.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) ui::AfxMessageBox(check.message, ui::MB_OK);
    return 1;
  }

  ui::TellOfSettingsSetAside();
  auto* splash = new CSplashWnd;
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  QApplication::processEvents();
  SplashTimer splashTime(ui::tickCount());

  platform::Profile profile(photocd::kPcdforgeProductKey);
  ViewDocUi docUi;
  photocd::CCdcatDoc doc(docUi, photocd::BusChannels());
  if (const int status = doc.Connect()) return status;

  photocd::CdromSourceDrives drives(check.cdrom.get());
  ViewPanes panes(doc, drives, FormatsFromLocale(QLocale()));

  ui::CCmdTarget appTarget;
  CMainFrame frame(panes.Panes(), DocumentForFrame(doc, panes), &profile, &appTarget);
  docUi.frame = &frame;
  docUi.panes = &panes;
  photocd::SetMainStatusBar(frame.statusBar());
  DocumentCommands commands(doc, frame, appTarget);
  appTarget.onCommand(ID_APP_ABOUT, [&] {
    CCdcatAboutDlg about(
        {[&frame] { return frame.sourcePane().link ? frame.sourcePane().link->ImageCount() : 0; },
         [&frame](int n) { return frame.sourcePane().link ? frame.sourcePane().link->Thumbnail(n) : nullptr; }},
        &frame);
    about.DoModal();
  });

  const bool placed = frame.RestorePlacement();
  if (!placed) frame.resize(960, 720);
  frame.OnCreateClient(frame.width());
  panes.Attach(frame);
  ui::EnableWindow(&frame, false);
  frame.show();

  // Any switch ("/WINDOW:x,y" of the disc wizard among them) is passed over. A layout that cannot
  // be read is named with the reason, and the user goes on with an empty one.
  if (line.file)
    (void)commands.OpenLayout(*line.file);
  else
    doc.OnNewDocument();
  commands.ShowTitle();
  splashTime.StartupDone();

  QPointer<CSplashWnd> splashRef(splash);
  ui::IdleDriver idle([&](long) {
    bool more = frame.OnIdle();
    commands.ShowTitle();
    if (splashRef) {
      if (splashTime.KeepSplash(ui::tickCount())) return true;
      splashRef->close();
    }
    ui::EnableWindow(&frame, true);
    return more;
  });
  const int status = qapp.exec();
  // The document outlives the frame: what it tells the windows on its way out goes nowhere.
  docUi.frame = nullptr;
  docUi.panes = nullptr;
  photocd::SetMainStatusBar(nullptr);
  return status;
}
