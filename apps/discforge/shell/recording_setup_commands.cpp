// The recorder setup and Disc Properties commands of the layout document.
#include "apps/discforge/shell/recording_setup_commands.h"

#include <QApplication>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/recording_ui/disc_properties.h"
#include "apps/discforge/recording_ui/recorder_setup.h"
#include "apps/discforge/recording_ui/setup_strings.h"
#include "apps/discforge/shell/cdwriter_doc.h"

namespace discforge::shell {

// Both handlers hold the document by reference, so it must outlive any call of them.
void BindRecordingSetupCommands(CCDWriterDoc& doc) {
  doc.onCommand(ID_RECORDER_SETUP, [&doc] {
    recording::ui::CRecorderSetupDlg dlg(recording::ui::setupText(1368), false, QApplication::activeWindow());
    // Read at each opening, so a changed profile counts the next time; without a profile the value
    // is 0.
    dlg.SetSimulateTwoSpeed(doc.profile() ? doc.profile()->getInt("Advanced", "SimulateTwoSpeed", 0) : 0);
    if (!dlg.IsScannerReady()) {
      QApplication::beep();
      return;
    }
    dlg.DoModal();
  });
  doc.onCommand(ID_DISC_PROPERTIES, [&doc] {
    // Declared before the sheet, which uses it, and therefore destroyed after it.
    const auto worker = recording::ui::MakeWorkerControl(doc.worker());
    recording::ui::CDiscPropertiesSheet sheet(doc.disc(), *worker, QApplication::activeWindow());
    // Any result but OK leaves the document unmarked and its views as they are.
    if (sheet.DoModal() != ui::IDOK) return;
    doc.SetModifiedFlag();
    doc.UpdateAllViews(nullptr);
  });
}

}  // namespace discforge::shell
