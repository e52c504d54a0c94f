// A data disc copied CD to CD as discdup has discforge do it: discforge's application in process
// over the simulated drives, its automation document's DuplicateDisc with the disc-creation
// preferences discdup sets (direct from the reader, or through the hard disk), OK pressed in the
// progress dialog once the run has ended. Prints the seconds DuplicateDisc took.
// Usage: disc_copy_bench direct|disk SOURCE.disc   (DISCFORGE_HOME: a fresh folder)
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/setup_sheet.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/preferences/profile_store.h"
#include "platform/scsi/devices.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace {

using namespace platform::automation;

Variant call(CAutoObject& o, const char* name, Args args = {},
             unsigned short how = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  Variant r;
  ExcepInfo e;
  if (o.Invoke(o.GetIDOfName(name), how, args, &r, &e) != S_OK)
    std::fprintf(stderr, "%s failed: %d %s\n", name, e.code, e.description.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "direct" && std::string(argv[1]) != "disk")) {
    std::fprintf(stderr, "usage: disc_copy_bench direct|disk SOURCE.disc\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  if (!scsi::seedDevices().isOk() || !scsi::insertDisc("sim:CD-ROM", argv[2]).isOk()) {
    std::fprintf(stderr, "cannot put %s into the simulated CD-ROM drive\n", argv[2]);
    return 1;
  }
  // The questions a run asks are answered with their first button (the short-disc question: Yes).
  ui::ScriptedMessageBoxes boxes;
  bool recorded = false;
  ui::CDialog::setModalRunner([&recorded](ui::CDialog& d) {
    if (auto* dlg = dynamic_cast<recording::ui::CDiscProgressDlg*>(&d)) {
      recording::ui::testing::RunToEnd(*dlg);
      recorded = dlg->succeeded();
      return recorded ? ui::IDOK : ui::IDCANCEL;
    }
    return ui::IDCANCEL;
  });
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  profile->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
  discforge::shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::move(profile));
  if (!app.InitInstance()) return 1;
  int status = 1;
  {
    auto doc = Ref<discforge::automation::CAutoDocument>::Adopt(new discforge::automation::CAutoDocument(app));
    Ref<CAutoObject> recorders = call(*doc, "GetRecorders").dispatchRef();
    call(*recorders, "ScanBus");
    Ref<CAutoObject> recorder = call(*recorders, "ItemByID", {Variant::I2(0)}).dispatchRef();
    Ref<CAutoObject> prefs =
        call(*call(*doc, "GetGlobalPreferences").dispatchRef(), "GetDiscCreationPreferences").dispatchRef();
    if (recorder && prefs) {
      Args direct{Variant::Bool(std::string(argv[1]) == "direct")};
      call(*prefs, "DirectCopy", direct, DISPATCH_PROPERTYPUT);
      const auto t0 = std::chrono::steady_clock::now();
      const bool answered = call(*doc, "DuplicateDisc",
                                 {Variant::Bstr("sim:CD-ROM"), Variant::Bstr("BENCH"), Variant::Dispatch(recorder),
                                  Variant::Dispatch(prefs)})
                                .boolVal();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (answered && recorded) {
        std::printf("%.2f\n", seconds);
        status = 0;
      } else {
        for (const auto& b : boxes.shown()) std::fprintf(stderr, "message: %s\n", b.text.toStdString().c_str());
      }
    }
  }
  if (app.document()) app.document()->SetModifiedFlag(false);
  app.ExitInstance();
  ui::CDialog::setModalRunner(nullptr);
  return status;
}
