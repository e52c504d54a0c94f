// The application's commands around the layout rather than in it: the Preferences and Options
// sheets, Validate Layout, View > Discforge, the recent-file list and Help Topics.
#include <QMenu>

#include <filesystem>
#include <system_error>

#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/create/validate_dlg.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/prefs/pref_pages.h"
#include "apps/vcdforge/prefs/temp_dir_pages.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/property_sheet.h"
#include "ui/core/recent_files.h"
#include "ui/core/strings.h"

namespace vcdforge::app {

namespace {
constexpr unsigned kPreferencesCaption = 144;
constexpr unsigned kOptionsCaption = 145;

// A setting the sheet could not write is told, not lost in silence: the sheet closed as if it had.
void ReportUnsavedSettings(const platform::Result& stored) {
  if (stored) return;
  ui::AfxMessageBox(QStringLiteral("The settings could not be saved: %1").arg(QString::fromStdString(stored.message())),
                    ui::MB_OK | ui::MB_ICONEXCLAMATION);
}
}  // namespace

void CReelfxApp::bindSettingsCommands() {
  const auto withDocument = [this](ui::CCmdUI& cmd) { cmd.Enable(doc_ != nullptr); };
  onCommand(ID_PREFERENCES, [this] { OnPreferences(); });
  onUpdate(ID_PREFERENCES, withDocument);
  onCommand(ID_VIEW_OPTIONS, [this] { OnViewOptions(); });
  onUpdate(ID_VIEW_OPTIONS, withDocument);
  // Always offered: an empty layout is one of the things it reports.
  onCommand(ID_VALIDATE_LAYOUT, [this] {
    if (!doc_) return;
    CValidateDlg dlg(*doc_, frame_.get());
    dlg.DoModal();
  });
  onUpdate(ID_VALIDATE_LAYOUT, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_SHOW_DISCFORGE, [this] {
    if (doc_) doc_->ShowDiscforge();
  });
  onUpdate(ID_SHOW_DISCFORGE, withDocument);
  recent_->BindCommands(*this, [this](const QString& path) {
    if (!doc_ || !SaveModified()) return true;  // kept: nothing was tried
    if (OpenLayout(path.toStdString())) return true;
    newLayout();
    return false;
  });
  // Help Topics and F1.
  for (unsigned id : {ui::kHelpTopicsCommand, 57669u}) ui::BindHelpTopics(*this, QStringLiteral("vcdforge"), id);
  ui::SetProgramHelpSection(QStringLiteral("vcdforge"));
  // Context Help (Shift+F1, the tool bar's question mark): the next click opens the section.
  ui::BindContextHelp(*this, QStringLiteral("vcdforge"));
}

void CReelfxApp::attachRecentFileMenu() {
  ui::CommandBars& bars = frame_->bars();
  QMenu* file = bars.popup(0);
  if (!file) return;
  QObject::connect(file, &QMenu::aboutToShow, frame_.get(), [this] {
    if (frame_) recent_->UpdateMenu(frame_->bars(), frame_->bars().popup(0));
  });
  recent_->UpdateMenu(bars, file);
}

void CReelfxApp::addRecentFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  recent_->Add(QString::fromStdString((ec ? path : full).lexically_normal().string()));
  if (frame_) recent_->UpdateMenu(frame_->bars(), frame_->bars().popup(0));
}

void CReelfxApp::OnPreferences() {
  if (!doc_) return;
  std::string systemTemp = services_.systemTemp;
  if (systemTemp.empty()) {
    std::error_code ec;
    systemTemp = std::filesystem::temp_directory_path(ec).string();
  }
  ui::CPropertySheet sheet(ui::loadString(kPreferencesCaption), frame_.get());
  auto* general = new CPrefGen;
  auto* discCreation = new CPrefDiscCr(systemTemp);
  general->Load(profile_);
  discCreation->Load(profile_);
  sheet.AddPage(general);
  sheet.AddPage(discCreation);
  if (sheet.DoModal() != ui::IDOK) return;
  platform::Result stored = discCreation->Store(profile_);
  platform::keepFirstFailure(stored, general->Store(profile_));
  ReportUnsavedSettings(stored);
}

void CReelfxApp::OnViewOptions() {
  if (!doc_) return;
  ui::CPropertySheet sheet(ui::loadString(kOptionsCaption), frame_.get());
  auto* layout = new CViewOpt;
  layout->Load(profile_);
  sheet.AddPage(layout);
  if (sheet.DoModal() != ui::IDOK) return;
  ReportUnsavedSettings(layout->Store(profile_));
  doc_->m_nThumbSize = CReelfxDoc::ThumbSizeFromSetting(profile_.GetProfileInt("View Options", "nImageSizeVal", 1),
                                                        profile_.GetProfileInt("View Options", "nImageCustomSize", 50));
  views_->UpdateAllViews(nullptr, 0);
}

}  // namespace vcdforge::app
