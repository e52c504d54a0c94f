// vcdforge: composes Video CDs and has discforge create them.
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "apps/vcdforge/app/about_dlg.h"
#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/command_line.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/app/wizard_link.h"
#include "apps/vcdforge/import/import_sheet.h"
#include "apps/vcdforge/links/callback_export.h"
#include "apps/vcdforge/links/document_links.h"
#include "apps/vcdforge/prefs/temp_dir_pages.h"
#include "platform/core/work_files.h"
#include "ui/core/message_box.h"
#include "ui/core/settings_notice.h"
#include "ui/core/strings.h"

namespace {

// Without a screen (the offscreen and minimal platforms) no one can answer a box: its text goes
// to stderr and the answer is the one that changes nothing.
class HeadlessMessageBoxes : public ui::MessageBoxes {
 public:
  int show(const ui::MessageBoxRequest& request) override {
    namespace ui = ui;
    std::fprintf(stderr, "vcdforge: %s\n", request.text.toLocal8Bit().constData());
    // The mask keeps the button set and drops the icon flags, so MB_YESNO with MB_ICONQUESTION
    // answers IDNO; the question whether to stop a creation thus lets it go on.
    switch (request.flags & 0xF) {
      case ui::MB_OK: return ui::IDOK;
      case ui::MB_YESNO: return ui::IDNO;
      case ui::MB_ABORTRETRYIGNORE: return ui::IDABORT;
      default: return ui::IDCANCEL;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vcdforge::app;
  QApplication qapp(argc, argv);
  // What a killed run of the suite left goes before this one makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  InstallVersionTable();
  ui::setStringTable(&ProgramStrings());
  // Lives in main's own scope because only its address is installed, and the boxes may be needed
  // until the program ends.
  HeadlessMessageBoxes headless;
  const QString platformName = QGuiApplication::platformName();
  if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
    ui::setMessageBoxes(&headless);
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(JoinArguments(args));
  std::error_code ec;
  // Resolves the link to the running executable; on an error the path is empty, and so is
  // programDir.
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", ec);

  if (!line.regServer && !line.unregServer) ui::TellOfSettingsSetAside();
  platform::Profile profile(kProfileKey);
  vcdforge::QtImportSheet importSheet;
  // Stays null until the connect service runs. The services below hold it by reference and test it
  // when they are called, so discforge's objects are simply absent before then.
  std::unique_ptr<vcdforge::DocumentLinksImpl> links;
  CReelfxApp::Services services;
  services.programDir = program.parent_path().string();
  services.document.importSheet = &importSheet;
  // discforge's "PostDiscCreation" call reaches the creation running, if any.
  vcdforge::CVcdBuilder* creation = nullptr;
  // Answers false while no creation is running; CreateFromLayout sets and clears the pointer
  // through services.creating.
  vcdforge::CallbackExport callback([&creation] { return creation && creation->PostDiscCreation(); });
  services.creating = [&creation](vcdforge::CVcdBuilder* builder) { creation = builder; };
  // The document gets plain pointers to the links, which main goes on owning. They are set
  // whatever status Connect() gives, and the caller receives that status.
  services.connect = [&links, &callback](vcdforge::DocumentUi& ui, vcdforge::CReelfxDoc::Services& doc) {
    links = std::make_unique<vcdforge::DocumentLinksImpl>(
        ui, vcdforge::BusChannels(), [&callback](const auto& d) { return callback.Export(d.Peer()); });
    const int status = links->Connect();
    doc.links = links.get();
    doc.encoder = links.get();
    return status;
  };
  // The services must be complete before the app is built from them, yet the wizard needs the app:
  // the pointer is filled in once the app exists, and until then the wizard service answers 2.
  CReelfxApp* running = nullptr;
  services.runWizard = [&running](int mode, const QString&, QWidget*) {
    return running ? RunPaneWizard(*running, mode) : 2;
  };
  services.discforge = [&links]() -> std::optional<vcdforge::DiscforgeObjects> {
    if (!links) return std::nullopt;
    return vcdforge::DiscforgeObjects{links->discforge(), links->dataObject(), links->priorities()};
  };
  vcdforge::UiTempDirServices tempServices;
  // Runs when a set is asked for, not at start-up, so it takes discforge's temporary path as it is
  // at that moment. If the system's temporary folder cannot be found, an empty path is passed on.
  services.makeTempDirs = [&links, &profile, &tempServices] {
    std::error_code tempError;
    const std::filesystem::path systemTemp = std::filesystem::temp_directory_path(tempError);
    return std::make_unique<vcdforge::CTempDirSet>(profile, tempServices, systemTemp.string(),
                                                   links ? links->GetDiscforgeTempPath() : std::nullopt);
  };
  int status = 0;
  {
    CReelfxApp app(services, profile);
    running = &app;
    // A value means that start-up has already decided the exit code, and the event loop is not
    // entered.
    if (const std::optional<int> ended = app.InitInstance(line, program.string())) return *ended;
    status = qapp.exec();
  }
  // The block above has destroyed the app by now, so the links go after the document that points
  // at them and while the callback they export still exists.
  links.reset();
  return status;
}
