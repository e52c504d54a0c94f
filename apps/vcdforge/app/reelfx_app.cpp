/*
 * Starts the program, owns its document, views and frame, and carries out the file commands.
 * InitInstance builds these objects and leaves an idle driver that calls OnIdle, which ends the
 * splash and may offer the wizard. New, open and save each settle the path, the modified flag and
 * the title together once they succeed. SaveModified stands before whatever would discard the
 * layout: New, Open and closing the frame.
 */
#include "apps/vcdforge/app/reelfx_app.h"

#include <QFileInfo>
#include <QMetaObject>

#include <cstdio>
#include <utility>

#include "apps/vcdforge/app/about_dlg.h"
#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/cdi_settings.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/pi_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/splash.h"
#include "apps/vcdforge/panes/tab_window.h"
#include "model/common/desktop_registration.h"
#include "ui/core/clock.h"
#include "ui/core/enable_window.h"
#include "ui/core/file_dialog.h"
#include "ui/core/idle.h"
#include "ui/core/message_box.h"
#include "ui/core/open_failure.h"
#include "ui/core/recent_files.h"
#include "ui/core/strings.h"

namespace vcdforge::app {

namespace {

constexpr unsigned kNotInstalled = 134;
constexpr unsigned kFailedToSave = 0xF102;
constexpr unsigned kAskToSave = 0xF103;
constexpr unsigned kWizardCaption = 7000;
constexpr unsigned kMenuWizardCaption = 7001;
constexpr int kMenuPageMode = 4;
const char* const kLayoutFilter = "VCD Layout Files (*.vcl);;All Files (*)";

}  // namespace

CReelfxApp::CReelfxApp(Services services, platform::Profile& profile)
    : services_(std::move(services)),
      profile_(profile),
      recent_(std::make_unique<ui::CRecentFileList>(ui::CRecentFileList::ProfileStorage(profile), 4)) {
  recent_->ReadList();
  bindCommands();
  bindSettingsCommands();
}

CReelfxApp::~CReelfxApp() {
  // Idle calls stop first, so that none meets a half-destroyed program. The splash goes before the
  // frame that is its parent, the frame before the views it refers to, and the views before the
  // document they were built on. ui_ outlives the views here, so its pointer to them is cleared.
  idle_.reset();
  delete splash_.data();
  frame_.reset();
  views_.reset();
  if (ui_) ui_->SetViews(nullptr);
  doc_.reset();
}

std::uint32_t CReelfxApp::now() const { return services_.clock ? services_.clock() : ui::tickCount(); }

void CReelfxApp::errorLine(const std::string& line) const {
  if (services_.errorLine)
    services_.errorLine(line);
  else
    std::fprintf(stderr, "vcdforge: %s\n", line.c_str());
}

// Gives an exit code when the program should end at once, and nullopt when the frame is up and the
// event loop can run.
std::optional<int> CReelfxApp::InitInstance(const CommandLine& line, const std::string& program) {
  // Registration ends the program whatever else the command line says; "/REGSERVER" first.
  if (line.regServer || line.unregServer) {
    const std::string data = services_.dataHome.empty() ? common::registrationDataHome() : services_.dataHome;
    const std::string config = services_.configHome.empty() ? common::registrationConfigHome() : services_.configHome;
    const platform::Result r =
        line.regServer ? RegisterReelforge(program, data, config) : UnregisterReelforge(data, config);
    if (r) return 0;
    errorLine(std::string(line.regServer ? "registration" : "unregistration") + " failed: " + r.message());
    return 1;
  }
  const bool installed = services_.discforgeInstalled ? services_.discforgeInstalled() : IsDiscforgeInstalled();
  if (!installed) {
    errorLine(AppString(kNotInstalled));
    ui::AfxMessageBox(kNotInstalled, ui::MB_OK | ui::MB_ICONSTOP);
    return 1;
  }

  const bool showSplash = profile_.GetProfileInt("Settings", "bShowSplash", 1) != 0;
  const bool loadOnLaunch = profile_.GetProfileInt("Wizard", "bLoadOnLaunch", 1) != 0;
  // The plan's start time and the times OnIdle passes later must come from the same clock, hence
  // now() in both places.
  plan_.emplace(line, showSplash, loadOnLaunch, now());
  LoadCdiSettings(profile_, services_.programDir, cdi_);

  ui_ = std::make_unique<panes::PaneDocumentUi>();
  // A copy, so that setting `ui` leaves services_.document alone. A status other than 0 from
  // `connect` becomes the exit code, before there is a document or a window.
  CReelfxDoc::Services docServices = services_.document;
  docServices.ui = ui_.get();
  if (services_.connect) {
    if (const int status = services_.connect(*ui_, docServices); status != 0) return status;
  }
  encoder_ = docServices.encoder;
  doc_ = std::make_unique<CReelfxDoc>(docServices, &profile_);
  views_ = std::make_unique<panes::CLayoutViews>(*doc_);
  // Closes a circle: the document needs ui_, the views need the document, and ui_ needs the views,
  // so this link can only be set last.
  ui_->SetViews(views_.get());

  frame_ = std::make_unique<CMainFrame>(*views_, &profile_, this);
  frame_->SetWizard([this](int mode) { RunWizard(mode); });
  frame_->SetCanClose([this] { return SaveModified(); });
  frame_->SetCdiApplication(&cdi_);
  // The size has to be settled before OnCreateClient, which splits the width the frame has by
  // then.
  if (!frame_->RestorePlacement()) frame_->resize(800, 600);
  frame_->OnCreateClient(frame_->width());
  if (panes::CViewMenu* menu = frame_->menuView()) menu->SetWizardHook([this](int mode) { RunWizard(mode); });
  attachRecentFileMenu();

  if (plan_->splashShown()) {
    splash_ = new panes::CSplashWnd(&profile_, services_.displayColours, FileVersion(), frame_.get());
    splash_->SetWizardCommand([this] {
      wizardLaunched_ = true;
      postWizard();
    });
  }

  // A layout named on the command line gets no wizard here, even if it could not be read; only the
  // other branch asks wizardAtStart.
  if (line.file) {
    // A layout that cannot be read leaves a new one, not an empty window.
    if (!OpenLayout(*line.file)) newLayout();
  } else {
    newLayout();
    if (plan_->wizardAtStart()) {
      wizardLaunched_ = true;
      postWizard();
    }
  }
  frame_->show();
  if (splash_) {
    // The frame takes no input while the splash is up; OnIdle enables it again when the plan
    // reports the splash's end.
    ui::EnableWindow(frame_.get(), false);
    splash_->setEnabled(true);  // a window of its own: a click on it still closes it
    splash_->show();
    splash_->raise();
  }
  // Made last, so that the first idle call finds the plan, the frame and the splash in place.
  idle_ = std::make_unique<ui::IdleDriver>([this](long count) { return OnIdle(count); });
  return std::nullopt;
}

bool CReelfxApp::OnIdle(long) {
  if (!plan_) return false;
  // The result tells the idle driver whether to call again: while the splash has not ended the
  // plan decides, and after that it is false.
  const StartupPlan::IdleStep step = plan_->OnIdle(now());
  if (!step.splashEnded) return step.moreIdle;
  // A click on the splash window already closed it and made its own offer.
  const bool clickedAway = !splash_ || !splash_->isVisible();
  // clickedAway had to be worked out before this, since deleting the splash also clears splash_.
  // Deleting null does nothing, so a splash already gone is fine.
  delete splash_.data();
  if (frame_) {
    ui::EnableWindow(frame_.get(), true);
    frame_->QWidget::update();
  }
  // Skipped after a click on the splash, or the wizard would be offered twice.
  if (step.offerWizard && !clickedAway) {
    wizardLaunched_ = true;
    postWizard();
  }
  return false;
}

void CReelfxApp::postWizard() {
  if (!frame_) return;
  CMainFrame* frame = frame_.get();
  // Queued, so the wizard starts from the event loop after the current command or InitInstance has
  // returned. With the frame as context, the call is dropped if the frame is destroyed first.
  QMetaObject::invokeMethod(
      frame, [frame] { frame->Command(ID_WIZARD); }, Qt::QueuedConnection);
}

int CReelfxApp::RunWizard(int mode) {
  if (!services_.runWizard) return 2;
  const QString caption = ui::loadString(mode == kMenuPageMode ? kMenuWizardCaption : kWizardCaption);
  return services_.runWizard(mode, caption, frame_.get());
}

// The flag lives in the views object, so it reads false until InitInstance has made the views.
bool CReelfxApp::IsModified() const { return views_ && views_->modified; }

void CReelfxApp::SetModified(bool modified) {
  if (views_) views_->modified = modified;
}

void CReelfxApp::updateTitle() {
  if (!frame_) return;
  const QString name =
      path_.empty() ? ui::loadString(0xF003) : QFileInfo(QString::fromStdString(path_.string())).fileName();
  frame_->setWindowTitle(name + QStringLiteral(" - ") + QString::fromStdString(AppString(57344)));
}

// Needs doc_ and views_, which it does not check: the commands test doc_ first, and InitInstance
// calls it after making both. The empty path makes the next Save ask for a name.
void CReelfxApp::newLayout() {
  doc_->OnNewDocument();
  path_.clear();
  SetModified(false);
  views_->UpdateAllViews(nullptr, 0);
  updateTitle();
}

bool CReelfxApp::OpenLayout(const std::filesystem::path& path) {
  if (!doc_) return false;
  int cause = 0;
  // On failure the path, flag and title stay as they were, and the user has been told; both
  // callers then start a new layout.
  if (!doc_->OnOpenDocument(path, &cause)) {
    ui::AfxMessageBox(ui::OpenFailureText(path, cause, QStringLiteral("Video CD layout")),
                      ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
  }
  path_ = path;
  SetModified(false);
  views_->UpdateAllViews(nullptr, 0);
  updateTitle();
  addRecentFile(path);
  return true;
}

// True only once the layout is written. A cancelled dialog and a failed write both give false and
// keep the old path, so a failed Save As does not rename the layout.
bool CReelfxApp::DoSave(bool askName) {
  std::filesystem::path target = path_;
  if (askName || target.empty()) {
    ui::FileDialogRequest request;
    request.save = true;
    request.caption = ui::loadString(0xF001);
    request.filter = QString::fromLatin1(kLayoutFilter);
    request.fileName =
        target.empty() ? ui::loadString(0xF003) + QStringLiteral(".vcl") : QString::fromStdString(target.string());
    const QString chosen = ui::fileDialogs()->getFileName(request);
    if (chosen.isEmpty()) return false;
    target = chosen.toStdString();
    // "disc" becomes "disc.vcl", while "disc.old" keeps its extension.
    if (!target.has_extension()) target += ".vcl";
  }
  if (!doc_->OnSaveDocument(target)) {
    ui::AfxMessageBox(kFailedToSave, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
  }
  path_ = target;
  SetModified(false);
  updateTitle();
  addRecentFile(target);
  return true;
}

bool CReelfxApp::SaveModified() {
  if (!IsModified()) return true;
  const QString name =
      path_.empty() ? ui::loadString(0xF003) : QFileInfo(QString::fromStdString(path_.string())).fileName();
  // Yes passes on DoSave's result, so cancelling the file dialog or failing to write stops the
  // caller just as Cancel does. No goes ahead and gives up the changes.
  switch (ui::messageBox(kAskToSave, {name}, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION)) {
    case ui::IDCANCEL: return false;
    case ui::IDYES: return DoSave(false);
    default: return true;
  }
}

void CReelfxApp::bindCommands() {
  onCommand(ID_FILE_NEW, [this] {
    if (!doc_ || !SaveModified()) return;
    newLayout();
    // Posted after the new layout is in place, so the wizard starts on an empty path and a cleared
    // flag.
    if (profile_.GetProfileInt("Wizard", "bLoadOnFileNew", 1) != 0) postWizard();
  });
  onCommand(ID_FILE_OPEN, [this] {
    if (!doc_ || !SaveModified()) return;
    ui::FileDialogRequest request;
    request.caption = ui::loadString(0xF000);
    request.filter = QString::fromLatin1(kLayoutFilter);
    const QString chosen = ui::fileDialogs()->getFileName(request);
    if (chosen.isEmpty()) return;
    // OpenLayout has already shown the reason, so no second message is needed.
    if (!OpenLayout(chosen.toStdString())) newLayout();
  });
  onCommand(ID_FILE_SAVE, [this] {
    if (doc_) DoSave(false);
  });
  onCommand(ID_FILE_SAVE_AS, [this] {
    if (doc_) DoSave(true);
  });
  // Always offered: a layout with nothing to create says so itself.
  onCommand(ID_CREATE_CD, [this] { CreateFromLayout(false); });
  onCommand(ID_CREATE_IMAGE, [this] { CreateFromLayout(true); });
  onUpdate(ID_CREATE_CD, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onUpdate(ID_CREATE_IMAGE, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_APP_EXIT, [this] {
    // Saving is not asked about here: closing the frame asks through the SetCanClose hook, which
    // is SaveModified.
    if (frame_) frame_->close();
  });
  onCommand(ID_APP_ABOUT, [this] {
    CAboutDlg about(frame_.get());
    about.DoModal();
  });
}

}  // namespace vcdforge::app
