// The recorder test: its preparation (the temporary folder's rate, the transport libraries, the
// recorder) and its write loop, speed by speed, growing a speed's sizes when the recorder runs
// short of data.
#include "apps/discforge/recording_ui/recorder_check.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

#include "apps/discforge/recording_ui/media_dialogs.h"
#include "apps/discforge/recording_ui/recorder_setup.h"
#include "model/device/null_device.h"
#include "model/recording/media_check.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_list.h"
#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/core/volume.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {

// Finds the fastest writing speed at which the recorder gets through simulated writes of a test
// file, and keeps the buffer sizes that made it work. Run picks the device and the file and opens
// the progress window, which queues Prepare; StartNextSpeed, StartAttempt, AttemptDone and
// SpeedDone then hand over to one another until Finish closes the window. They share state_ (0 the
// last attempt passed, 1 not passed, 2 stopped) and results_, where 8004 marks a speed still to be
// tested. The device, the file and progress_ must last until the window has closed.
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
  auto* advice = new QLabel(
      "Before attempting to create a disc with Discforge, please exit Discforge and start it "
      "again. If the error persists, try reinstalling Discforge.",
      this);
  advice->setWordWrap(true);
  layout->addWidget(advice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
  ::ui::BindHelpButton(*buttons->button(QDialogButtonBox::Help), *this);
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
  ::ui::BindHelpButton(*buttons->button(QDialogButtonBox::Help), *this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

// The rate the temporary folder must exceed for a speed: 150 per single speed, times the safety
// factor numerator/denominator. Code 8 stands for six times speed. With 3/2, code 4 gives 600 / 2
// * 3 = 900 and code 8 gives 900 / 2 * 3 = 1350. The division comes before the multiplication and
// drops any remainder.
std::uint16_t RequiredRate(std::uint16_t code, std::uint32_t numerator, std::uint32_t denominator) {
  // A zero denominator from the profile would divide by zero, so it becomes 2.
  if (denominator == 0) denominator = 2;
  const std::uint32_t n = code == 8 ? 6 : code;
  return std::uint16_t(150 * n / denominator * numerator);
}

// Sorts the speeds before any write: 8037 when the recorder's mask lacks the code, 8004 when the
// folder is fast enough, 8038 when it is too slow. The comparison is strict. With factor 3/2 and a
// measured rate of 1000, code 4 (900) is to be tested and code 8 (1350) is not; a rate of exactly
// 900 would rule out code 4 too.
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

// Names the registry value by the real speed and not by the code: code 8 gives WriteBuf_6X, code 4
// gives WriteBuf_4X or ReadBuf_4X.
std::string SpeedValueName(bool write, std::uint16_t code) {
  return std::string(write ? "WriteBuf_" : "ReadBuf_") + std::to_string(code == 8 ? 6 : code) + "X";
}

namespace {
// Indexed like results_, so this order must match kTestSpeedCodes; otherwise a result appears
// beside the wrong speed.
const char* const kSpeedLabels[4] = {"X6 (900 KB/sec)", "X4 (600 KB/sec)", "X2 (300 KB/sec)", "X1 (150 KB/sec)"};
}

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

// The first passed speed is the fastest, because the labels run downwards: results 8038, 8039,
// 8040, 8040 name X2. This agrees with SpeedDone, which stores DefaultSpeed for the first speed
// that passes.
QString CRecorderTestResultsDlg::defaultSpeedText() const {
  for (std::size_t p = 0; p < results_.size(); ++p)
    if (results_[p] == 8040) return kSpeedLabels[p];
  return systestText(8048);
}

CRecorderTest::CRecorderTest(SystemTestEnv env, RecorderChooser chooser)
    : env_(std::move(env)), libraries_{"aspilink", "trackio"}, chooser_(std::move(chooser)) {}

CRecorderTest::~CRecorderTest() {
  // The run goes first, while this object is still registered, because its write may still report
  // through the handle. After the removal OnProgress has no object to look up.
  run_.reset();
  if (handle_) platform::HandleTable::process().remove(handle_);
}

// Prepare and StartAttempt both ask for discs through this, so they share one set of dialogs; the
// Qt ones are made on first need.
recording::MediaCheckDialogs* CRecorderTest::DiscDialogs() {
  if (env_.mediaCheck) return env_.mediaCheck;
  if (!ownDiscDialogs_) ownDiscDialogs_ = std::make_unique<QtMediaCheckDialogs>();
  return ownDiscDialogs_.get();
}

std::unique_ptr<device::TargetDevice> CRecorderTest::SelectTestRecorder() {
  recording::CBusScanner scanner;
  if (!scanner.IsReady()) {
    QApplication::beep();
    return nullptr;
  }
  // A stored default of kind 0 is used straight away, which saves the bus scan. A default of
  // another kind is passed over and the scan decides.
  if (auto def = scanner.GetDefaultEntry(); def && def->GetKind() == 0) return scanner.CreateRecorder(*def);
  scanner.ScanBus();
  std::vector<std::size_t> recorders;
  for (std::size_t i = 0; i < scanner.GetCount(); ++i)
    if (scanner.GetEntryAt(i) && scanner.GetEntryAt(i)->GetKind() == 0) recorders.push_back(i);
  if (recorders.size() == 1) {
    // A single recorder leaves nothing to choose, so it is stored as the default and the next test
    // skips the scan.
    scanner.SaveDefaultEntry(*scanner.GetEntryAt(recorders.front()));
    return scanner.CreateRecorderAt(recorders.front());
  }
  if (recorders.size() > 1) {
    // The user chooses; the simulated recorder is no recorder to test.
    CRecorderSetupDlg dlg(systestText(8097), true, env_.mainWindow);
    if (!dlg.IsScannerReady()) return nullptr;
    dlg.SetSimulateTwoSpeed(0);
    if (dlg.DoModal() != ::ui::IDOK) return nullptr;
    return dlg.CreateSelectedRecorder();
  }
  if (scanner.HasConfiguredRecorder()) {
    CNoRecorderDlg dlg(env_.mainWindow);
    dlg.DoModal();
  } else {
    ::ui::MessageBoxRequest r;
    r.text = systestText(1259);
    r.caption = ::ui::loadString(57344);
    r.flags = ::ui::MB_ICONSTOP;
    r.stringId = 1259;
    ::ui::messageBoxes()->show(r);
  }
  return nullptr;
}

void CRecorderTest::AddPage(::ui::CPropertySheet& sheet) {
  // The page is made once and stays owned by this object, so the test must outlive the sheet's use
  // of it.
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
  // Stops at the first library that does not load, so the user sees one dialog at a time. The
  // loaded library is held just for its pass of the loop: this checks that it can be loaded and
  // does not keep it for later.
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

namespace {

int showMessage(unsigned id, const QString& text, unsigned flags = ::ui::MB_OK) {
  ::ui::MessageBoxRequest r;
  r.text = text;
  r.caption = ::ui::loadString(57344);
  r.flags = flags;
  r.stringId = id;
  return ::ui::messageBoxes()->show(r);
}

}  // namespace

// ---- the progress window

CRecorderTestDlg::CRecorderTestDlg(CRecorderTest& test, QWidget* parent) : CDialog(parent, 8031), test_(test) {
  setWindowTitle("Recorder test progress");
  auto* layout = new QVBoxLayout(this);
  attempt_ = new QLabel("Attempt nn", this);
  attempt_->setObjectName("8090");
  attempt_->setMinimumWidth(360);
  layout->addWidget(attempt_);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("8098");
  bar_->setRange(0, 100);
  layout->addWidget(bar_);
  auto* buttons = new QDialogButtonBox(this);
  stop_ = buttons->addButton("&Stop", QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(stop_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

bool CRecorderTestDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // From here on Cancel asks before stopping. Prepare is queued and not called, so it runs from
  // the window's event loop; it can open further dialogs and even end this one.
  started = true;
  stopRequested = false;
  Post([this] { test_.Prepare(); });
  return true;
}

// The steps of the test are chained through here. Queuing lets the caller return first and gives
// the window a chance to repaint and take a click on Stop between attempts. A step posted from
// another thread runs on the window's thread, and steps still waiting when the window is destroyed
// are dropped by Qt.
void CRecorderTestDlg::Post(std::function<void()> step) {
  QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void CRecorderTestDlg::SetAttemptText(const QString& text) { attempt_->setText(text); }
void CRecorderTestDlg::SetProgress(int percent) { bar_->setValue(percent); }
QString CRecorderTestDlg::attemptText() const { return attempt_->text(); }
int CRecorderTestDlg::progress() const { return bar_->value(); }

void CRecorderTestDlg::OnCancel() {
  if (!started) {
    CDialog::OnCancel();
    return;
  }
  // A second click while the stop is pending must not ask again. The stop is just a flag: a
  // running write goes on to its end, and the next queued step sees the flag and sets state_ to 2.
  if (stopRequested) return;
  QApplication::beep();
  if (showMessage(8105, systestText(8105), ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) == ::ui::IDYES) {
    stopRequested = true;
    stop_->setEnabled(false);
  }
}

// ---- running the test

int CRecorderTest::Run(int) {
  // The folder's rate is looked up by the root of its volume, where the transfer rate test is
  // expected to have stored it. A missing value reads as 0, and without a rate no speed can be
  // judged, so the test does not start.
  const std::string drive = platform::volumeRoot(env_.tempDir).string();
  tempRate_ = 0;
  if (!drive.empty())
    tempRate_ = platform::RegistryKey(platform::Hive::currentUser,
                                      std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                    .subKey(drive)
                    .getDword("Rate", 0);
  if (tempRate_ == 0) {
    // The folder to test is the temporary one, whatever volume holds it.
    showMessage(8084, ::ui::formatString(systestText(8084), {QString::fromStdString(env_.tempDir)}));
    return 0;
  }
  if (!CheckLibraries()) return 0;
  // A result of 0 tells the caller that the test could not begin, for want of a rate, a library or
  // a test file. It stays 1 when the user stops or when no speed passes; those outcomes are in
  // results_ and state_.
  int result = 1;
  bool created = false;
  results_ = {8004, 8004, 8004, 8004};
  state_ = 1;
  device_ = chooser_ ? chooser_() : SelectTestRecorder();
  LogTitle(8030);
  testFilePath_.clear();
  if (device_ && device_->IsValid()) {
    LogFormat(8017, QString::fromStdString(device_->GetName()), {});
    common::DriveCaps caps;
    device_->GetDriveCaps(caps);
    // A recorder without this capability bit gets message 8036, and neither a test file nor the
    // progress window is made for it.
    if (!(caps.flags & 0x0002)) {
      showMessage(8036, systestText(8036));
    } else {
      result = PrepareTestFile(created);
      if (result == 1) {
        CRecorderTestDlg dlg(*this, env_.mainWindow);
        progress_ = &dlg;
        dlg.DoModal();
        // A write still under way when the window went is waited for before the device goes.
        run_.reset();
        timer_.reset();
        progress_ = nullptr;
      }
    }
  }
  device_.reset();
  // `created` is true only for a file made by this run, so a file the user picked is left alone.
  // The deletion comes after the write and the device are gone.
  if (created) DeleteTestFile(testFilePath_);
  return result;
}

int CRecorderTest::PrepareTestFile(bool& created) {
  // The size is kept in megabytes and shifted into bytes: the default of 20 becomes 20971520.
  const int sizeMB = env_.profileInt("Advanced", "TestFileSizeInMB", 20);
  testFileSize_ = 0;
  if (env_.profileInt("Advanced", "CreateTestFile", 1) != 0) {
    testFileSize_ = CreateTestFile(testFilePath_, env_.tempDir, std::uint32_t(sizeMB) << 20);
    // A size of 0 means the file could not be made; the user may then pick one of at least the
    // same size. Declining gives 0, and Run opens no progress window.
    if (testFileSize_ != 0) {
      created = true;
      return 1;
    }
    if (showMessage(8021, ::ui::formatString(systestText(8021), {QString::fromStdString(testFilePath_)}),
                    ::ui::MB_YESNO) != ::ui::IDYES)
      return 0;
  }
  return SelectTestFile(std::uint32_t(sizeMB) << 20) ? 1 : 0;
}

// Asks until the user picks a regular file of at least `minimum` bytes or cancels. A file that is
// too small is explained before the dialog returns; a path that is no file just brings the dialog
// back.
bool CRecorderTest::SelectTestFile(std::uint32_t minimum) {
  for (;;) {
    ::ui::FileDialogRequest request;
    request.caption = systestText(8081);
    request.filter = "All Files (*)";
    request.fileName = QString::fromStdString(env_.tempDir);
    request.prompt = ::ui::formatString(systestText(8082), {QString::number(minimum >> 20)});
    request.sizeReadout =
        ::ui::FileDialogRequest::SizeReadout{minimum, 0, systestText(8054), systestText(8055), systestText(8056)};
    const QString path = ::ui::fileDialogs()->getFileName(request);
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) continue;
    if (std::uint64_t(info.size()) < minimum) {
      showMessage(8082, ::ui::formatString(systestText(8082), {QString::number(minimum >> 20)}));
      continue;
    }
    testFilePath_ = path.toStdString();
    testFileSize_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(info.size()), 0xFFFFFFFFu));
    return true;
  }
}

bool CRecorderTest::BuildTestSources() {
  try {
    engine::SourceDescriptor piece(testFilePath_);
    // The same file serves as a data track and as an audio track, padded to whole blocks of 2048
    // and 2352 bytes. For 20971520 bytes the data length is already even at 10240 blocks, while
    // audio needs 8917 blocks, which is 20972784 bytes.
    piece.end = testFileSize_;
    dataList_ = std::make_unique<recording::CMemSourceList>(0);
    piece.padTo = (testFileSize_ + 2047) / 2048 * 2048;
    dataList_->Append(piece);
    audioList_ = std::make_unique<recording::CMemSourceList>(0);
    piece.padTo = (testFileSize_ + 2351) / 2352 * 2352;
    audioList_->Append(piece);
    // Thrown so that an unusable list takes the same way out as a failed allocation: log 8083 and
    // answer false, upon which Prepare stops the test.
    if (!dataList_->IsValid() || !audioList_->IsValid()) throw std::bad_alloc();
    return true;
  } catch (const std::exception&) {
    LogString(8083);
    return false;
  }
}

// The values are kept per recorder under the machine's key, so driveName_ must be set before
// anything here is read or written; Prepare does that.
platform::RegistryKey CRecorderTest::RecorderKey() const {
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
      .subKey(driveName_);
}

std::uint16_t CRecorderTest::ReadSpeedValue(bool write, std::uint16_t speed, std::uint32_t def) {
  return std::uint16_t(RecorderKey().getDword(SpeedValueName(write, speed), def));
}

void CRecorderTest::WriteSpeedValue(bool write, std::uint16_t speed, std::uint16_t value) {
  (void)RecorderKey().setDword(SpeedValueName(write, speed), value);
}

void CRecorderTest::Prepare() {
  // State 2 makes Finish skip the results window, since there is nothing to show.
  if (!BuildTestSources()) {
    state_ = 2;
    Finish();
    return;
  }
  common::TrackWriterSource source;
  device_->GetSource(source);
  const char* name = device_->GetDriveName();
  driveName_ = name ? name : "";
  const std::uint32_t sleepTime = recording::ReadProgramRegDword(driveName_, "SleepTime", 50);
  // A missing value also reads as 50, so writing it back leaves the default visible in the
  // registry; any other value is left untouched.
  if (sleepTime == 50) (void)RecorderKey().setDword("SleepTime", 50);
  useThread_ = env_.profileInt("advanced", "UseThread", 0) != 0;
  updateInterval_ = std::uint32_t(env_.profileInt("advanced", "UpdateInterval", 2000));
  // The device gets a 32-bit handle in place of a pointer. It is taken once and kept until the
  // destructor, so repeated runs reuse it.
  if (!handle_) handle_ = platform::HandleTable::process().add(this);
  // The handle table stores the addresses of these two variables, so they must be static; as
  // locals they would be gone when the write calls back.
  static device::TrackProgressCallback progressCallback = &CRecorderTest::OnProgress;
  static device::TrackCompletionCallback completionCallback = &CRecorderTest::OnComplete;
  static const std::uint32_t progressHandle = platform::HandleTable::process().add(&progressCallback);
  static const std::uint32_t completionHandle = platform::HandleTable::process().add(&completionCallback);
  // The writes are simulated, so the same blank disc can serve one attempt after another.
  source.simulation = 1;
  source.reservedWord = std::uint16_t(sleepTime);
  // On a thread the progress is polled by a timer, so the callback is switched off. Without a
  // thread WriteTrack holds up the window's event loop, no timer could fire, and the callback
  // moves the bar instead.
  source.progressCallback = useThread_ ? 0 : progressHandle;
  source.progressValue = handle_;
  source.completionCallback = completionHandle;
  source.completionValue = handle_;
  device_->SetSource(source);

  const bool mediaCheckOff = env_.profileInt("advanced", "TurnOffMediaCheck", 0) != 0;
  vxdBufSize_ = std::uint16_t(recording::ReadProgramRegDword("advanced", "VxdBufSize", 4096));
  readIncrement_ = std::uint16_t(env_.profileInt("advanced", "ReadBufferIncrementInBytes", 2048));
  writeIncrement_ = std::uint16_t(env_.profileInt("advanced", "WriteBufferIncrementInBytes", 2048));
  bool ok = true;
  if (!mediaCheckOff) {
    progress_->SetAttemptText(systestText(8047));
    recording::CMediaCheck check(device_.get(), DiscDialogs());
    device::CTargetDisc expected;
    // The disc must hold the longer of the two tracks. The added block covers the remainder that
    // the division drops: 20972784 / 2048 gives 10240, so 10241 blocks are asked for.
    expected.blocks = std::max(dataList_->GetByteTotal(), audioList_->GetByteTotal()) / 2048 + 1;
    expected.tracks = 1;
    ok = check.CheckTargetDisc(nullptr, &expected, 0, 1, 0) != 0;
    progress_->repaint();
  }
  if (!ok) {
    state_ = 2;
    Finish();
    return;
  }
  defaultWritten_ = false;
  trialCount_ = std::uint16_t(env_.profileInt("advanced", "TrialCount", 15));
  speedIndex_ = 0;
  common::DriveCaps caps;
  device_->GetDriveCaps(caps);
  progress_->SetAttemptText(systestText(8033));
  // Replaces the placeholders set in Run. Only speeds that come out as 8004 here are written at.
  results_ = InitialSpeedResults(caps.speedMask, tempRate_, std::uint32_t(env_.profileInt("Advanced", "Numerator", 3)),
                                 std::uint32_t(env_.profileInt("Advanced", "Denominator", 2)));
  StartNextSpeed();
}

void CRecorderTest::StartNextSpeed() {
  if (state_ == 2 || speedIndex_ >= results_.size()) {
    Finish();
    return;
  }
  state_ = 1;
  // A speed ruled out beforehand keeps its result; SpeedDone just moves the index on and calls
  // back here, until the index passes the end and Finish runs.
  if (results_[speedIndex_] != 8004) {
    SpeedDone();
    return;
  }
  attempt_ = 0;
  // The sizes before the test, 32768 when none is stored. They are written back at once so that
  // both values exist, and SpeedDone restores them if the speed does not pass.
  savedReadBuf_ = ReadSpeedValue(false, code(), 32768);
  savedWriteBuf_ = ReadSpeedValue(true, code(), 32768);
  WriteSpeedValue(false, code(), savedReadBuf_);
  WriteSpeedValue(true, code(), savedWriteBuf_);
  readIncreases_ = writeIncreases_ = 0;
  audioPass_ = false;
  // StartAttempt goes on only when a retry is due, so the first attempt has to be granted here.
  retry_ = true;
  progress_->Post([this] {
    if (progress_->stopRequested) {
      state_ = 2;
      SpeedDone();
    } else {
      StartAttempt();
    }
  });
}

void CRecorderTest::StartAttempt() {
  // A speed ends when the user stopped, when the trials are used up, or when the last attempt gave
  // no reason to try again. The last case covers both success after the audio pass and a failure
  // that larger buffers cannot cure.
  if (state_ == 2 || attempt_ >= trialCount_ || !retry_) {
    SpeedDone();
    return;
  }
  falling_ = false;
  // Cleared before the attempt, so that the early ways out below, which leave state_ at 1, end the
  // speed as failed (8039) at the next step. AttemptDone sets it again when another attempt makes
  // sense.
  retry_ = false;
  state_ = 1;
  auto next = [this] {
    progress_->Post([this] {
      if (progress_->stopRequested) {
        state_ = 2;
        SpeedDone();
      } else {
        StartAttempt();
      }
    });
  };
  // Must come before the memory and disc checks, which use the blockSize_ and totalBlocks_ it
  // sets.
  PrepareAttempt();
  device::WriterMemoryInfo memory;
  memory.requestA = blockSize_;
  memory.requestB = code();
  // AnalyzeErrors judges the whole error list, so errors of an earlier attempt must not remain in
  // it.
  device_->ClearErrors();
  if (!device_->CheckWriterMemory(memory)) {
    next();
    return;
  }
  if (memory.answerFlags & 0x0070) {
    showMessage(8049, systestText(8049));
    next();
    return;
  }
  const QString rate = QString::asprintf("%3d", code() == 8 ? 900 : code() * 150);
  const QString number = QString::asprintf("%-4d", attempt_ + 1);
  progress_->SetAttemptText(::ui::formatString(systestText(audioPass_ ? 8035 : 8034), {rate, number}));
  progress_->SetProgress(0);
  common::CMediaInfo media;
  device_->GetMediaInfo(media);
  // The disc must have room for one more track of this length. Otherwise the tray is opened and
  // the user is asked for another disc.
  if (media.GetFreeTrackCount() < 1 || media.blocks < totalBlocks_) {
    device_->LockTray(0);
    device_->EjectMedia(1);
    // The wait for the test disc can be abandoned: its Cancel stops the test.
    if (!DiscDialogs()->RunCheckMedia(1, *device_, systestText(8051).toStdString())) {
      state_ = 2;
      next();
      return;
    }
  }
  // Locked for the length of the write; AttemptDone unlocks it again.
  device_->LockTray(1);
  common::TrackWriterSource source;
  device_->GetSource(source);
  if (useThread_)
    WriteOnThread(source);
  else
    WriteDirect(source);
}

void CRecorderTest::WriteDirect(const common::TrackWriterSource& source) {
  attemptEnded_ = false;
  device_->SetSource(source);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  device_->WriteTrack();
  QApplication::restoreOverrideCursor();
  // The end of the attempt runs here whether or not the device called back.
  AttemptDone();
}

void CRecorderTest::WriteOnThread(const common::TrackWriterSource& source) {
  attemptEnded_ = false;
  // An earlier run must be gone before a new one takes the same device.
  run_.reset();
  recording::TrackWriteRun::Options options;
  options.raisePriority = true;
  options.threadPriority = platform::ThreadPriority::aboveNormal;
  CRecorderTestDlg* window = progress_;
  // The run reports its end through the window's queue, so AttemptDone runs on the window's thread
  // and not on the writing one.
  run_ = std::make_unique<recording::TrackWriteRun>(
      *device_, [window](std::function<void()> step) { window->Post(std::move(step)); },
      [this](bool, bool) { AttemptDone(); }, options);
  timer_ = std::make_unique<QTimer>();
  QObject::connect(timer_.get(), &QTimer::timeout, progress_, [this] { PollProgress(); });
  // At least 1 ms, because a Qt timer of 0 fires on every pass of the event loop.
  timer_->start(int(std::max<std::uint32_t>(updateInterval_, 1)));
  if (!run_->Start(source)) {
    // The write did not start, so the attempt is ended by hand to keep the chain of steps going.
    timer_.reset();
    run_.reset();
    AttemptDone();
  }
}

void CRecorderTest::PrepareAttempt() {
  common::TrackAttributes track;
  device_->GetTrackAttributes(track);
  common::TrackWriterSource source;
  device_->GetSource(source);
  recording::CMemSourceList& list = audioPass_ ? *audioList_ : *dataList_;
  // The first pass writes data blocks, the second audio blocks. The total and the margin below are
  // counted in these blocks, so they are worked out anew for each attempt.
  blockSize_ = audioPass_ ? 2352 : 2048;
  track.SetBlockSize(blockSize_);
  track.SetTrackType(audioPass_ ? 0 : 1);
  list.FillSource(source);
  source.trackLength = list.GetByteTotal();
  source.sourceCount = list.GetCount();
  source.speedCode = code();
  device_->SetTrackAttributes(track);
  device_->SetSource(source);
  totalBlocks_ = source.trackLength / blockSize_;
  // The stretch at either end of the track where the buffer level is not judged, taken from a size
  // in kilobytes: 4096 gives 4194304 / 2048 = 2048 data blocks or 1783 audio blocks.
  margin_ = std::uint16_t(std::uint32_t(vxdBufSize_) * 1024 / blockSize_);
  lastLevel_ = dips_ = 0;
}

void CRecorderTest::MonitorBuffer(std::uint32_t blocksDone, std::uint16_t level) {
  // While the buffer fills at the start and drains at the end, a low level means nothing. With a
  // margin of 2048 and 10240 blocks, only blocks 2049 to 8191 count. The sum is 64-bit so that it
  // cannot wrap.
  if (!(margin_ < blocksDone && std::uint64_t(blocksDone) + margin_ < totalBlocks_) || level == 0) return;
  // Below 90 and not rising is a dip. Levels of 88, 80, 80, 84 set falling_ at the first 80, keep
  // it at the second and clear it at 84, so after the write falling_ tells how the last judged
  // reports went. Equal readings add up in dips_, and a drop after four or more of them is not
  // noted.
  if (level < 90 && lastLevel_ >= level) {
    ++dips_;
    if (dips_ < 5 && lastLevel_ > level) {
      falling_ = true;
      lastLevel_ = level;
      dips_ = 0;
    }
  } else {
    falling_ = false;
    lastLevel_ = level;
    dips_ = 0;
  }
}

void CRecorderTest::ProgressAt(std::uint32_t position, std::uint16_t level) {
  const std::uint32_t blocksDone = position / blockSize_;
  MonitorBuffer(blocksDone, level);
  // A position beyond the end is ignored and leaves the bar where it is. Byte 10485760 of a data
  // track is block 5120, which out of 10240 shows 50 percent.
  if (blocksDone != 0 && blocksDone <= totalBlocks_ && totalBlocks_ != 0)
    progress_->SetProgress(int(std::uint64_t(blocksDone) * 100 / totalBlocks_));
}

std::int32_t CRecorderTest::OnProgress(std::int32_t phase, std::uint32_t user, std::uint8_t* block) {
  auto* self = platform::HandleTable::process().get<CRecorderTest>(user);
  // The lookup may find no object, and progress_ is null once the window has gone; such reports
  // are dropped, as are those of another phase.
  if (!self || !block || phase != 0 || !self->progress_) return 0;
  // The block is read byte by byte, low byte first, so neither its alignment nor the machine's
  // byte order matters.
  const auto u16 = [block](std::size_t at) { return std::uint16_t(block[at] | block[at + 1] << 8); };
  const auto u32 = [block](std::size_t at) {
    return std::uint32_t(block[at]) | std::uint32_t(block[at + 1]) << 8 | std::uint32_t(block[at + 2]) << 16 |
           std::uint32_t(block[at + 3]) << 24;
  };
  self->ProgressAt(u32(device::CNullDevice::kTrackOffsetAt), u16(device::CNullDevice::kLevelAt));
  return 0;
}

void CRecorderTest::OnComplete(std::uint32_t) {
  // The end of an attempt runs on the window's thread once the write has returned.
}

// The threaded write's counterpart of OnProgress: the timer fetches the same position and level
// from the device.
void CRecorderTest::PollProgress() {
  std::uint32_t position = 0;
  std::uint16_t level = 0;
  device_->GetProgressParams(&position, &level);
  ProgressAt(position, level);
}

void CRecorderTest::AttemptDone() {
  // The end of an attempt may be announced more than once; a second pass would count the attempt
  // twice and queue two next steps.
  if (attemptEnded_) return;
  attemptEnded_ = true;
  timer_.reset();
  device_->LockTray(0);
  // A buffer that was still draining calls for a larger read buffer even if no error was reported.
  // This comes before AnalyzeErrors, which leaves underruns alone while falling_ is set, so the
  // same shortage does not enlarge a buffer twice.
  if (falling_) retry_ = IncreaseReadBuf();
  if (AnalyzeErrors()) retry_ = true;
  ++attempt_;
  // The data pass succeeded, so the audio pass begins with a full set of trials and fresh growth
  // counts. The enlarged buffer sizes stay in force.
  if (state_ == 0 && !audioPass_) {
    audioPass_ = true;
    retry_ = true;
    attempt_ = 0;
    readIncreases_ = writeIncreases_ = 0;
  }
  progress_->Post([this] {
    // Done in the queued step because AttemptDone may have been called by this very run, which
    // must not be destroyed inside its own callback.
    run_.reset();
    if (progress_->stopRequested) {
      state_ = 2;
      SpeedDone();
    } else {
      StartAttempt();
    }
  });
}

bool CRecorderTest::AnalyzeErrors() {
  const int n = device_->GetErrorCount();
  // Passed means no errors and a buffer that was not falling at the end. In all other cases state_
  // stays at 1, set when the attempt began.
  if (n == 0 && !falling_) {
    state_ = 0;
    return false;
  }
  recording::CProgramDiscCreationLog& log = recording::GetDiscCreationLog();
  // The log is switched on for these errors even if the user has it off, and put back afterwards.
  const bool usable = log.IsUsable();
  log.Enable(true);
  bool increased = false, hard = false;
  // Stops at the first growth, so one attempt's errors enlarge one buffer by one step and the next
  // attempt shows whether that was enough.
  for (int i = 0; i < n && !increased; ++i) {
    std::unique_ptr<device::CRecorderError> error = device_->GetError(i);
    if (!error) continue;
    LogText(QString::fromStdString(error->GetText()));
    auto* scsi = error->GetKind() == 1 ? dynamic_cast<device::CScsiError*>(error.get()) : nullptr;
    if (scsi && scsi->IsBufferUnderrun()) {
      if (falling_) continue;
      // An underrun with a write timeout enlarges the read buffer, any other underrun the write
      // buffer. Setting falling_ makes the loop skip later underruns if the read buffer could not
      // grow.
      if (scsi->IsWriteTimeout()) {
        falling_ = true;
        increased = IncreaseReadBuf();
      } else {
        increased = IncreaseWriteBuf();
      }
    } else {
      hard = true;
    }
  }
  log.Enable(usable);
  // An error that is no underrun cannot be cured by larger buffers. The user is told, and with no
  // retry due the speed ends as failed.
  if (hard && !increased && !falling_) showMessage(8050, systestText(8050));
  return increased;
}

bool CRecorderTest::IncreaseBuf(bool write) {
  const std::uint16_t current = ReadSpeedValue(write, code(), 32768);
  std::uint16_t& increases = write ? writeIncreases_ : readIncreases_;
  std::uint32_t step = write ? writeIncrement_ : readIncrement_;
  // After three single steps in a row on one side the fourth is five times as large, if it still
  // fits. From 32768 with a step of 2048 the sizes are 34816, 36864, 38912 and then 49152.
  if (increases == 3) {
    increases = 0;
    if (65535u - current >= std::uint16_t(5 * step)) step = std::uint16_t(5 * step);
  }
  // The sizes are 16-bit, so growth ends where the next step would pass 65535; 63488 + 2048 no
  // longer fits. The caller then sees no reason to retry. When one side does grow, the other
  // side's count starts over.
  if (65535u - current < step) return false;
  (write ? readIncreases_ : writeIncreases_) = 0;
  WriteSpeedValue(write, code(), std::uint16_t(current + step));
  ++increases;
  return true;
}

void CRecorderTest::SpeedDone() {
  // Speeds ruled out before the test were not written at, so neither their result nor their
  // registry values are touched.
  if (results_[speedIndex_] == 8004) {
    const std::uint16_t read = ReadSpeedValue(false, code(), 32768);
    const std::uint16_t write = ReadSpeedValue(true, code(), 32768);
    if (state_ == 0) {
      // The speeds are tried in table order, so the first to pass becomes the default and later
      // ones leave it alone.
      if (!defaultWritten_) {
        (void)RecorderKey().setDword("DefaultSpeed", code());
        defaultWritten_ = true;
      }
      WriteSpeedValue(false, code(), read);
      WriteSpeedValue(true, code(), write);
      results_[speedIndex_] = 8040;
    } else {
      // After a stop the result stays 8004, since the speed was not judged, but the enlarged sizes
      // are taken back just as after a failure.
      if (state_ == 1) results_[speedIndex_] = 8039;
      if (read != savedReadBuf_) WriteSpeedValue(false, code(), savedReadBuf_);
      if (write != savedWriteBuf_) WriteSpeedValue(true, code(), savedWriteBuf_);
    }
  }
  ++speedIndex_;
  StartNextSpeed();
}

void CRecorderTest::Finish() {
  // Every way out of the window's steps comes through here, so the tray ends up unlocked and the
  // disc is handed back even after a stop or a refused disc.
  device_->LockTray(0);
  device_->EjectMedia(1);
  dataList_.reset();
  audioList_.reset();
  if (state_ != 2) {
    QApplication::beep();
    CRecorderTestResultsDlg results(results_, progress_);
    progress_->hide();
    results.DoModal();
  }
  // Queued, so that the calls which led here return before the modal loop ends and Run clears
  // progress_.
  progress_->Post([this] { progress_->EndDialog(::ui::IDOK); });
}

}  // namespace recording::ui
