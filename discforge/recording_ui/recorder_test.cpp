// The recorder test's preparation: the temporary folder's rate and the transport libraries.
#include "discforge/recording_ui/recorder_test.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <memory>

#include "platform/core/dynlib.h"
#include "platform/core/volume.h"
#include "platform/ui/message_box.h"
#include "platform/ui/strings.h"

namespace recording::ui {

namespace pui = platform::ui;

CMissingLibraryDlg::CMissingLibraryDlg(const std::string& name, QWidget* parent) : CDialog(parent, 8010) {
  setWindowTitle("Test CD Recorder");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QString("The file named '%1' could not be loaded. This file is required by Halvane "
                                  "Discforge in order to access your CD recorder.")
                              .arg(QString::fromStdString(name)),
                          this);
  text->setObjectName("8037");
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* advice = new QLabel("Before attempting to create a disc with Discforge, please exit and restart Windows. If "
                            "the error persists, try reinstalling Discforge.",
                            this);
  advice->setWordWrap(true);
  layout->addWidget(advice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

CRecorderTest::CRecorderTest(SystemTestEnv env) : env_(std::move(env)), libraries_{"aspilink", "trackio"} {}

void CRecorderTest::AddPage(pui::CPropertySheet& sheet) {
  if (!page_)
    page_ = std::make_unique<CTestBlurb>(
        8034, "Recorder", 8016,
        QStringList{"This test ensures that a CD recorder is accessible on your system and that all the required "
                    "software is available and is loaded properly.",
                    "During this test, Discforge will perform a series of simulated recordings to your CD recorder in "
                    "order to determine the best combination of safest and fastest writing speeds for your system.",
                    "For this test, you will be required to insert a blank recordable disc in your CD recorder. "
                    "Although a disc is required for this test, no information will actually be recorded on the "
                    "disc."});
  sheet.AddPage(page_.get());
}

bool CRecorderTest::CheckLibraries() {
  for (const std::string& name : libraries_) {
    std::shared_ptr<platform::DynamicLibrary> lib;
    if (platform::DynamicLibrary::load(name, lib).isOk() && lib) continue;
    CMissingLibraryDlg dlg(name, nullptr);
    dlg.DoModal();
    LogFormat(8014, QString::fromStdString(name), {});
    return false;
  }
  LogString(8012);
  return true;
}

int CRecorderTest::Run(int) {
  const std::string drive = platform::volumeRoot(env_.tempDir).string();
  tempRate_ = 0;
  if (!drive.empty())
    tempRate_ = platform::RegistryKey(platform::Hive::currentUser,
                                      std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                    .subKey(drive)
                    .getDword("Rate", 0);
  if (tempRate_ == 0) {
    pui::MessageBoxRequest r;
    r.text = pui::formatString(systestText(8084), {QString::fromStdString(drive)});
    r.caption = pui::loadString(57344);
    r.stringId = 8084;
    pui::messageBoxes()->show(r);
    return 0;
  }
  if (!CheckLibraries()) return 0;
  LogTitle(8030);
  return 1;
}

}  // namespace recording::ui
