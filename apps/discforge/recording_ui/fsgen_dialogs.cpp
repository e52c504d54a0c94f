// The layout validation and session import windows.
#include "apps/discforge/recording_ui/fsgen_dialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "apps/discforge/recording_ui/named_control.h"
#include "apps/discforge/recording_ui/setup_strings.h"
#include "model/device/target_device.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "platform/core/disc_time.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"

namespace recording::ui {
namespace {

constexpr unsigned kValidationClip = 2055;
// A session entry read from the full table of contents: its A0 point, whose minute is the
// session's first track.
constexpr std::uint8_t kPointA0 = 100;

}  // namespace

// --- File System Generation ------------------------------------------------------------------

CFsGenProgressDlg::CFsGenProgressDlg(fsgen::FileSystem* fileSystem, QWidget* parent, int mode)
    : CDialog(parent, 2036),
      fileSystem_(fileSystem),
      mode_(mode),
      bar_(named(new QProgressBar(this), 2106)),
      pass_(named(new QLabel(this), 2107)),
      item_(named(new QLabel(this), 2108)),
      animationLabel_(named(new QLabel(this), 2158)),
      cancelButton_(named(new QPushButton(QStringLiteral("Cancel"), this), 2)),
      animation_(animationLabel_) {
  setWindowTitle(QStringLiteral("File System Generation"));
  auto* help = named(new QPushButton(QStringLiteral("Help"), this), 57669);
  ::ui::BindHelpButton(*help, *this);
  // The range matches the percentage OnProgress computes.
  bar_->setRange(0, 100);
  bar_->setValue(0);
  animationLabel_->setFixedSize(48, 48);
  item_->setMinimumWidth(300);
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(animationLabel_);
  auto* texts = new QVBoxLayout;
  texts->addWidget(pass_);
  texts->addWidget(item_);
  top->addLayout(texts, 1);
  column->addLayout(top);
  column->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cancelButton_);
  row->addWidget(help);
  column->addLayout(row);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

bool CFsGenProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The validation starts once the dialog runs (a posted call: it goes with the dialog).
  QMetaObject::invokeMethod(
      this, [this] { OnStart(); }, Qt::QueuedConnection);
  return true;
}

// Runs the whole validation inside this one call. The dialog stays responsive only because the
// generator calls back into PumpMessage, which also lets OnCancel run nested in here.
void CFsGenProgressDlg::OnStart() {
  // Events are processed during the validation, so a second call could arrive while the first is
  // still running; it must not start the generator again.
  if (started_) return;
  started_ = true;
  animation_.Play(kValidationClip, -1);
  setWindowTitle(setupText(1295));
  // The dialog passes itself as the window that receives the progress calls. result_ stays false
  // for another mode, a null file system or any answer but kIsoOk.
  if (mode_ == 0 && fileSystem_ && fileSystem_->ValidateFileSys(this) == fsgen::kIsoOk) result_ = true;
  animation_.Close();
  // The dialog ends with IDOK after a failed or cancelled validation too, so callers have to read
  // result() and cancelled() for the outcome.
  EndDialog(::ui::IDOK);
}

// Only records the wish to stop. The generator is still on the call stack below, so the dialog is
// not ended here; the next progress call answers 1 and OnStart closes the window once the
// generator returns.
void CFsGenProgressDlg::OnCancel() {
  QApplication::beep();
  animation_.Pause();
  if (setupBox(1268, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) == ::ui::IDYES) {
    cancel_ = true;
    cancelButton_->setEnabled(false);
  }
  animation_.Resume();
}

// Once cancelled, the text is left as it is and the answer is 1.
long CFsGenProgressDlg::OnStatusText(const std::string& text) {
  if (cancel_) return 1;
  item_->setText(QString::fromStdString(text));
  return 0;
}

long CFsGenProgressDlg::OnProgress(const fsgen::ProgressRecord& record) {
  if (cancel_) return 1;
  const std::uint32_t span = record.high - record.low;
  // The product is taken in 64 bits because a position above 42,949,672 times 100 no longer fits
  // in 32. With a span of 200, position 50 gives 25; an empty span gives 0, and results above 100
  // are capped.
  const int percent = span ? int(std::min<std::uint64_t>(100, std::uint64_t(record.position) * 100 / span)) : 0;
  bar_->setValue(percent);
  // Paints at once; a normal update would wait until events are next processed.
  bar_->repaint();
  return 0;
}

long CFsGenProgressDlg::OnFileDone() { return cancel_ ? 1 : 0; }

long CFsGenProgressDlg::OnSourceVolume(const std::string& text) {
  if (cancel_) return 1;
  pass_->setText(QString::fromStdString(text));
  return 0;
}

// Delivers pending events, such as a click on Cancel, for at most about 5 ms, so the generator
// soon gets control back.
void CFsGenProgressDlg::PumpMessage() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// --- Import Session ----------------------------------------------------------------------------

CImportSessionDlg::CImportSessionDlg(device::TargetDevice* device, engine::SesnDescriptor* session,
                                     std::string* discName, QWidget* parent)
    : CDialog(parent, 2041),
      device_(device),
      session_(session),
      discName_(discName),
      list_(named(new QListWidget(this), 2132)),
      status_(named(new QLabel(QStringLiteral("Importing ...."), this), 2130)),
      name_(named(new QLineEdit(this), 2135)),
      import_(named(new QPushButton(QStringLiteral("&Import"), this), 1)),
      stop_(named(new QPushButton(QStringLiteral("&Stop"), this), 2)) {
  setWindowTitle(QStringLiteral("Import Session"));
  auto* help = named(new QPushButton(QStringLiteral("Help"), this), 57669);
  ::ui::BindHelpButton(*help, *this);
  // The row number doubles as the session index in OnImport, so the rows must keep the order of
  // the table of contents.
  list_->setSortingEnabled(false);
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Select Session to import"), this));
  left->addWidget(list_, 1);
  left->addWidget(status_);
  auto* group = new QGroupBox(QStringLiteral("Source disc name"), this);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->addWidget(name_);
  left->addWidget(group);
  top->addLayout(left, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {import_, stop_, help}) buttons->addWidget(b);
  buttons->addStretch();
  top->addLayout(buttons);
  import_->setDefault(true);
  resize(520, 280);
  connect(import_, &QPushButton::clicked, this, [this] { OnImport(); });
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnImport(); });
}

CImportSessionDlg::~CImportSessionDlg() = default;

// Looked up afresh on each call because OnImport may switch the session's file system halfway. The
// result can be null, which callers have to check.
fsgen::FileSystem* CImportSessionDlg::generator() const {
  return session_ ? engine::GeneratorFileSystem::Of(*session_).GetGenerator() : nullptr;
}

std::uint32_t SessionStartBlock(const device::CDiscToc& toc, int index) {
  const device::CTocSession* s = toc.GetSession(std::uint8_t(index));
  if (!s) return 0;
  if (s->byte1 != kPointA0) return s->value0;
  // Turns the block number back into minutes, seconds and frames to reach the minute. If that is
  // 5, the start of the track numbered 5 is returned.
  const std::uint32_t firstTrack = platform::Msf::fromLba(std::int32_t(s->value0)).minute;
  for (std::uint8_t i = 0; i < toc.GetTrackCount(); ++i)
    if (toc.GetTrack(i)->number == firstTrack) return toc.GetTrack(i)->start;
  return 0;
}

std::uint32_t CImportSessionDlg::sessionStart(int index) const { return SessionStartBlock(toc_, index); }

void CImportSessionDlg::DoDataExchange(::ui::CDataExchange& dx) { dx.Text(name_, nameText_); }

bool CImportSessionDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The table of contents is read once and kept in toc_, from which OnImport later takes the start
  // of the chosen session. Without a device or a readable table the dialog reports it and cancels
  // itself.
  if (!device_ || !device_->ReadToc(toc_)) {
    setupBox(1262, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION);
    EndDialog(::ui::IDCANCEL);
    return true;
  }
  fsgen::FileSystem* fs = generator();
  for (int i = 0; i < toc_.GetSessionCount(); ++i) {
    std::string label;
    fsgen::CTime created = 0;
    // Stays kFSysNone when there is no generator to ask, so such sessions are listed with the text
    // that OnImport refuses.
    fsgen::FSysType kind = fsgen::kFSysNone;
    if (fs) fs->GetSessionInfo(device_, sessionStart(i), label, created, kind);
    QString line;
    if (kind == fsgen::kFSysNone) {
      line = setupText(1378);
    } else {
      // Sessions are counted from 1 on screen: row 0 is shown as session 1.
      line = ::ui::formatString(setupText(1279), {QString::number(i + 1)});
      const std::time_t t = static_cast<std::time_t>(created);
      const QString when = ::ui::formatString(setupText(1284), {QString::fromStdString(formats_.FormatDate(t)),
                                                                QString::fromStdString(formats_.FormatTime(t))});
      line += label.empty() ? ::ui::formatString(setupText(1280), {when})
                            : ::ui::formatString(setupText(1281), {when, QString::fromStdString(label)});
      line += setupText(kind == fsgen::kFSysJoliet ? 1274 : 1292);
    }
    list_->insertItem(i, line);
  }
  list_->setCurrentRow(list_->count() ? 0 : -1);
  return true;
}

// Checks the chosen row, compares the disc's file system with the layout's, switches an empty
// layout over if they differ, and then lets the generator import. Each failed check after the name
// is stored clears go, and the dialog still closes.
void CImportSessionDlg::OnImport() {
  const int row = list_->currentRow();
  if (row < 0 || importing_) return;
  // A row without a known file system is recognised by its text alone, so this must be the same
  // string that OnInitDialog inserted.
  if (list_->item(row)->text().compare(setupText(1378), Qt::CaseInsensitive) == 0) {
    setupBox(1379, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION);
    return;
  }
  if (!UpdateData(true)) return;
  // Stored before the checks below, so the caller gets the name even if the import is then
  // refused.
  if (discName_) *discName_ = nameText_.toStdString();
  const std::uint32_t start = sessionStart(row);
  bool go = session_ != nullptr;
  std::string discSystem;
  if (fsgen::FileSystem* fs = generator()) {
    int found = 0;
    fs->GetDiscID(device_, found, discSystem, start);
  } else {
    go = false;
  }
  // A Joliet session cannot follow ISO 9660 ones: the disc's readers would take the new session's
  // Joliet tree and the old files would be reached through none.
  if (go && generator()->GetFileSysType() == fsgen::kFSysJoliet &&
      QString::fromStdString(discSystem).compare(QStringLiteral("ISO9660"), Qt::CaseInsensitive) == 0) {
    setupBox(
        1396, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION,
        {QString::fromStdString(engine::SesnDescriptor::CurrentFileSystemName()), QString::fromStdString(discSystem)});
    go = false;
  }
  const std::string current = engine::FileSystemBinding::GetDefaultFileSystemName();
  // The names are compared without regard to case. A layout that already has content cannot change
  // its file system, so a mismatch is then refused; an empty one takes over the disc's.
  if (go && QString::fromStdString(discSystem).compare(QString::fromStdString(current), Qt::CaseInsensitive) != 0) {
    const engine::SessionFileSystem* fs = session_->GetFileSystem();
    // A directory count of 1 still passes as empty; any file or a second directory does not.
    if (session_->GetTotalFileCount() > 0 || (fs && fs->GetTotalDirCount() > 1)) {
      setupBox(1401, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION,
               {QString::fromStdString(discSystem), QString::fromStdString(current)});
      go = false;
    } else {
      // Read before the switch and set again after it, so the layout keeps its data mode under the
      // new file system.
      const std::uint32_t mode = session_->GetDataMode();
      engine::GeneratorFileSystem::Of(*session_).SetFileSystemName(discSystem);
      if (session_->HasFileSystem())
        session_->SetDataMode(mode);
      else
        go = false;
    }
  }
  // The import processes events while it runs, so the controls that could start another one are
  // disabled first. Stop stays enabled.
  list_->setEnabled(false);
  import_->setEnabled(false);
  if (go) {
    // While this is set, OnStop asks and raises abort_ instead of closing the dialog under the
    // running generator.
    importing_ = true;
    // The generator is fetched again here, since the switch above may have changed it.
    importResult_ = generator()->ImportFileSystem(this, start, device_);
    importing_ = false;
  }
  // Also reached when the import was refused; importResult_ is then still 0, which is how a caller
  // can tell.
  EndDialog(::ui::IDOK);
}

// Serves the Stop button and OnCancel alike. With no import running it simply cancels the dialog;
// otherwise, after a Yes, the generator's next progress call answers 1 and OnImport closes the
// dialog when the import returns.
void CImportSessionDlg::OnStop() {
  if (!importing_) {
    EndDialog(::ui::IDCANCEL);
    return;
  }
  QApplication::beep();
  if (setupBox(1283, ::ui::MB_YESNO | ::ui::MB_ICONQUESTION) == ::ui::IDYES) {
    abort_ = true;
    stop_->setEnabled(false);
  }
}

long CImportSessionDlg::OnStatusText(const std::string& text) {
  if (abort_) return 1;
  status_->setText(QString::fromStdString(text));
  return 0;
}

// Lets a click on Stop get through during the import, which runs inside OnImport.
void CImportSessionDlg::PumpMessage() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

}  // namespace recording::ui
