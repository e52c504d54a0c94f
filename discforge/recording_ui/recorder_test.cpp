// The recorder test's preparation: the temporary folder's rate and the transport libraries.
#include "discforge/recording_ui/recorder_test.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include <memory>

#include "discforge/recording/recorder_list.h"
#include "platform/core/dynlib.h"
#include "platform/core/volume.h"
#include "platform/ui/message_box.h"
#include "platform/ui/strings.h"

namespace recording::ui {

namespace pui = platform::ui;

// Widgets created with `this` as parent are deleted by Qt together with the dialog, so none is
// kept in a member.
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

CNoRecorderDlg::CNoRecorderDlg(QWidget* parent) : CDialog(parent, 8013) {
  setWindowTitle("Test CD Recorder");
  auto* layout = new QVBoxLayout(this);
  for (const char* text :
       {"No supported CD recorders were detected on your system. Without a supported CD recorder, you will not be "
        "able to use Halvane Discforge to create a disc.",
        "If you do have a supported CD recorder which Discforge did not detect, you should:",
        "- check that the CD recorder is powered on.", "- check that all cables are securely and properly connected.",
        "- check that the SCSI bus is properly terminated.", "- retry the test."}) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

// Turns a speed code into a rate of 150 KB/sec per speed step, scaled by numerator/denominator; a
// denominator of 0 counts as 2. Code 4 with 3/2 gives 150 * 4 / 2 * 3 = 900. The integer division
// comes before the last multiplication, so code 1 with 3/4 gives 37 * 3 = 111, not 112.
std::uint16_t RequiredRate(std::uint16_t code, std::uint32_t numerator, std::uint32_t denominator) {
  if (denominator == 0) denominator = 2;
  // Codes are bits of a speed mask, so 8 is the fourth bit and stands for 6X, not 8X.
  const std::uint32_t n = code == 8 ? 6 : code;
  return std::uint16_t(150 * n / denominator * numerator);
}

// Gives a first verdict for each speed as a string id, with entry p belonging to
// kTestSpeedCodes[p]. With tempRate 1000 and a ratio of 3/2, code 4 needs 900 and gets 8004, while
// code 8 needs 1350 and gets 8038. An exact match also gets 8038, since the comparison is strict.
std::array<unsigned, 4> InitialSpeedResults(std::uint16_t speedMask, std::uint32_t tempRate, std::uint32_t numerator,
                                            std::uint32_t denominator) {
  std::array<unsigned, 4> out{};
  for (std::size_t p = 0; p < out.size(); ++p) {
    const std::uint16_t code = kTestSpeedCodes[p];
    if (!(speedMask & code))
      out[p] = 8037;
    else if (RequiredRate(code, numerator, denominator) < tempRate)
      out[p] = 8004;
    else
      out[p] = 8038;
  }
  return out;
}

// Maps codes as RequiredRate does: writing with code 8 gives "WriteBuf_6X", reading with code 2
// gives "ReadBuf_2X".
std::string SpeedValueName(bool write, std::uint16_t code) {
  return std::string(write ? "WriteBuf_" : "ReadBuf_") + std::to_string(code == 8 ? 6 : code) + "X";
}

namespace {
// Entry p labels results_[p], so this order, fastest first, must match that of the results array.
const char* const kSpeedLabels[4] = {"X6 (900 KB/sec)", "X4 (600 KB/sec)", "X2 (300 KB/sec)", "X1 (150 KB/sec)"};
}

// Row 0 holds the headings, rows 1 to 4 the speeds and row 5 the default. The result labels are
// named 8066 to 8069 by index.
CRecorderTestResultsDlg::CRecorderTestResultsDlg(const std::array<unsigned, 4>& results, QWidget* parent)
    : CDialog(parent, 8026), results_(results) {
  setWindowTitle("Recorder test results");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  grid->addWidget(new QLabel("Writing speed", this), 0, 0);
  grid->addWidget(new QLabel("Test result", this), 0, 1);
  for (int p = 0; p < 4; ++p) {
    grid->addWidget(new QLabel(kSpeedLabels[p], this), p + 1, 0);
    auto* result = new QLabel(systestText(results_[std::size_t(p)]), this);
    result->setObjectName(QString::number(8066 + p));
    grid->addWidget(result, p + 1, 1);
  }
  grid->addWidget(new QLabel("Speed selected as default:", this), 5, 0);
  auto* def = new QLabel(defaultSpeedText(), this);
  def->setObjectName("8062");
  grid->addWidget(def, 5, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

// The first entry marked 8040 wins, which is the fastest because the labels run downwards in
// speed. InitialSpeedResults never gives 8040, so its output unchanged leads to text 8048.
QString CRecorderTestResultsDlg::defaultSpeedText() const {
  for (std::size_t p = 0; p < results_.size(); ++p)
    if (results_[p] == 8040) return kSpeedLabels[p];
  return systestText(8048);
}

CRecorderTest::CRecorderTest(SystemTestEnv env, RecorderChooser chooser)
    : env_(std::move(env)), libraries_{"aspilink", "trackio"}, chooser_(std::move(chooser)) {}

// Takes the default entry if it is of kind 0 and scans the bus only otherwise. Where no recorder
// is found, the user gets a beep, a dialog or a message box before nullptr is returned.
std::unique_ptr<recording::TargetDevice> CRecorderTest::SelectTestRecorder() {
  recording::CBusScanner scanner;
  if (!scanner.IsReady()) {
    QApplication::beep();
    return nullptr;
  }
  if (auto def = scanner.GetDefaultEntry(); def && def->GetKind() == 0) return scanner.CreateRecorder(*def);
  scanner.ScanBus();
  // Holds scanner indexes, not positions among the recorders: if only entries 1 and 2 are of kind
  // 0, the pick is index 1.
  std::vector<std::size_t> recorders;
  for (std::size_t i = 0; i < scanner.GetCount(); ++i)
    if (scanner.GetEntryAt(i) && scanner.GetEntryAt(i)->GetKind() == 0) recorders.push_back(i);
  if (!recorders.empty()) {
    // Several recorders: the first is tested until the setup dialog's choosing form is offered here.
    scanner.SaveDefaultEntry(*scanner.GetEntryAt(recorders.front()));
    return scanner.CreateRecorderAt(recorders.front());
  }
  if (scanner.HasConfiguredRecorder()) {
    CNoRecorderDlg dlg(env_.mainWindow);
    dlg.DoModal();
  } else {
    pui::MessageBoxRequest r;
    r.text = systestText(1259);
    r.caption = pui::loadString(57344);
    r.flags = pui::MB_ICONSTOP;
    r.stringId = 1259;
    pui::messageBoxes()->show(r);
  }
  return nullptr;
}

void CRecorderTest::AddPage(pui::CPropertySheet& sheet) {
  // Built once and owned by page_; the sheet gets a bare pointer, so this object must outlive the
  // sheet's use of it.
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

// Stops at the first library that fails to load, so the dialog and log name that one and the rest
// are not tried. No handle is kept here: lib ends with each pass of the loop.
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

// Needs a rate already stored for the drive of the temporary folder; without one, or with a
// library missing, it returns 0 before looking for a recorder.
int CRecorderTest::Run(int) {
  const std::string drive = platform::volumeRoot(env_.tempDir).string();
  tempRate_ = 0;
  // An empty root leaves tempRate_ at 0, the same value a missing registry entry gives, so both
  // end in the message below.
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
  // A chooser handed to the constructor replaces the bus search; an empty one leaves it to
  // SelectTestRecorder.
  std::unique_ptr<recording::TargetDevice> device = chooser_ ? chooser_() : SelectTestRecorder();
  LogTitle(8030);
  if (device && device->IsValid()) {
    LogFormat(8017, QString::fromStdString(device->GetName()), {});
    recording::DriveCaps caps;
    device->GetDriveCaps(caps);
    // A missing bit only brings up a message; the run carries on and returns 1.
    if (!(caps.flags & 0x0002)) {
      pui::MessageBoxRequest r;
      r.text = systestText(8036);
      r.caption = pui::loadString(57344);
      r.stringId = 8036;
      pui::messageBoxes()->show(r);
    }
  }
  return 1;
}

}  // namespace recording::ui
