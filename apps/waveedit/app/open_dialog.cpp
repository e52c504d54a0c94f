/*
 * Extends Qt's file dialog with labels that describe the chosen WAV file and a preview that plays
 * it. A new current file, selection or typed name leads to OnSelChange, which reads the file's
 * header and remembers the path for OnPreview. A preview borrows the process-wide Transport() that
 * document playback also uses, so it starts when no device exists there. Returned buffers are
 * queued back to OnPreviewDone until EndPreview clears everything. previewIdle_ is false from the
 * start to EndPreview, and done() waits on it before closing.
 */
#include "apps/waveedit/app/open_dialog.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/wave_resources.h"
#include "apps/waveedit/model/status_texts.h"
#include "ui/core/strings.h"

namespace waveedit {

namespace {
// Controls in the order of the captions 5001..5006.
constexpr unsigned kLineIds[6] = {1139, 1140, 1141, 1142, 1144, 1143};

// Reads name and pattern pairs up to an empty name. "Wave Files (*.wav)|*.wav|All|*.*||" gives
// "Wave Files (*.wav)" and "All (*)": the name is cut at its bracket so that a pattern it already
// holds isn't shown twice.
QStringList filtersOf(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    out << parts[i].section('(', 0, 0).trimmed() + " (" + QString(parts[i + 1]).replace(';', ' ').replace("*.*", "*") +
               ")";
  }
  return out;
}

// A failed stat, or a text too long for buf, gives an empty string, and the date line then shows
// its caption alone.
std::string modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const std::time_t tt = st.st_mtime;
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[128];
  return std::strftime(buf, sizeof buf, "%x  %X", &tm) ? buf : "";
}
}  // namespace

COpenFileDlg::COpenFileDlg(bool open, QWidget* parent, const QString& filter, const QString& defaultExtension,
                           const CWAVESettings& settings)
    : QFileDialog(parent), open_(open), settings_(settings) {
  InstallWaveStrings();
  // The grid layout, listView and fileNameEdit used below belong to Qt's own dialog; a native one
  // has no such widgets to extend.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The string table's "Name|pattern|..." form, or Qt's.
  if (filter.contains('|'))
    setNameFilters(filtersOf(filter));
  else if (!filter.isEmpty())
    setNameFilter(filter);
  setDefaultSuffix(QString(defaultExtension).remove("*.").remove('.'));
  auto* group = new QGroupBox(QStringLiteral("Information"), this);
  group->setObjectName(QStringLiteral("information"));
  auto* box = new QVBoxLayout(group);
  for (int i = 0; i < 6; ++i) {
    lines_[i] = new QLabel(ui::loadString(5001 + i), group);
    lines_[i]->setObjectName(QString::number(kLineIds[i]));
    box->addWidget(lines_[i]);
  }
  preview_ = new QPushButton(QStringLiteral("Preview"), group);
  preview_->setObjectName(QStringLiteral("1041"));
  preview_->setEnabled(false);
  box->addWidget(preview_);
  box->addStretch(1);
  group->setMinimumWidth(
      group->fontMetrics().horizontalAdvance(QStringLiteral("Date & Time: 00/00/0000  00:00:00 PM")) + 24);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(group, 0, grid->columnCount(), grid->rowCount(), 1);
  if (!open) {
    preview_->hide();
    setWindowTitle(QStringLiteral("Save As"));
  }
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& p) { OnSelChange(p); });
  // A name typed into the name field, or the one Save As proposes, selects its row without making
  // it current: the information follows the selection too.
  auto chosen = [this] {
    // Save As can name a file that doesn't exist yet; isFile() then leaves the labels and the
    // remembered path alone.
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && QFileInfo(files.front()).isFile()) OnSelChange(files.front());
  };
  if (auto* list = findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, chosen);
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name, &QLineEdit::textChanged, this, chosen);
  connect(preview_, &QPushButton::clicked, this, [this] { OnPreview(); });
}

// Members are destroyed after this body has run, so the device is closed while buffers_ and
// sequence_ still exist.
COpenFileDlg::~COpenFileDlg() {
  if (!previewIdle_) {
    Transport().busy = false;
    if (Transport().device) Transport().device->Close();
  }
  if (madeDevice_) Transport().device.reset();
}

QLabel* COpenFileDlg::InfoLine(unsigned id) const {
  for (int i = 0; i < 6; ++i)
    if (kLineIds[i] == id) return lines_[i];
  return nullptr;
}

void COpenFileDlg::OnSelChange(const QString& path) {
  selected_ = path;
  CRiffWaveFile file(path.toStdString());
  if (!file.Open()) {
    preview_->setEnabled(false);
    return;
  }
  const WaveFormat f = file.Format();
  const std::uint32_t bytes = file.GetDataSize();
  // The header may give a blockAlign of zero, which can't be divided by. 176400 bytes at 4 per
  // frame make 44100 frames.
  const std::uint64_t frames = f.blockAlign ? bytes / f.blockAlign : 0;
  file.Close();
  const std::string texts[6] = {InfoRateText(f),
                                InfoSizeText(f),
                                InfoChannelsText(f),
                                InfoDataText(bytes),
                                modificationTime(path.toStdString()),
                                InfoDurationText(frames, f)};
  for (int i = 0; i < 6; ++i) lines_[i]->setText(ui::loadString(5001 + i) + QString::fromStdString(texts[i]));
  preview_->setEnabled(true);
}

// One button both starts and stops. Stopping leaves the device in place; EndPreview closes it once
// buffers_.Returned() answers true.
void COpenFileDlg::OnPreview() {
  TransportState& t = Transport();
  if (t.busy) {
    // A preview, or a document's playback: stop it; its own buffers end it.
    if (t.device) t.device->Reset();
    t.busy = false;
    preview_->setText(QStringLiteral("Preview"));
    return;
  }
  // A stopped transport's buffers are still coming back to their own window.
  if (selected_.isEmpty() || t.device) return;
  auto seq = std::make_unique<CAudioSequence>(selected_.toStdString(), settings_.GetBlockSize(),
                                              settings_.GetNumberOfBlocks(), settings_);
  if (!seq->OpenExisting() || seq->GetFrameCount() == 0) return;
  if (!t.device) {
    QPointer<COpenFileDlg> self(this);
    // EndPreview destroys the device, so the device's own callback must not lead to it directly:
    // the queued call runs later, from the dialog's event loop.
    t.device = std::make_unique<CWaveOutDevice>(seq->GetBlockSize(), [self](WaveHeader* h) {
      QMetaObject::invokeMethod(
          self.data(),
          [self, h] {
            if (self) self->OnPreviewDone(h);
          },
          Qt::QueuedConnection);
    });
    madeDevice_ = true;
  }
  // A failed open removes the new device again, since one left in the transport would make the
  // test above turn down later previews.
  if (!t.device->Open(seq->CurrentFormat())) {
    if (madeDevice_) t.device.reset();
    madeDevice_ = false;
    return;
  }
  // These are set before Start(), which works on *sequence_; if Start() fails, EndPreview undoes
  // them all.
  sequence_ = std::move(seq);
  previewIdle_ = false;
  t.busy = true;
  preview_->setText(QStringLiteral("Stop"));
  const std::uint32_t last = sequence_->GetLastBlockIndex();
  if (!buffers_.Start(*t.device, *sequence_, 0, last, last > 1 ? 2 : 1)) EndPreview();
}

void COpenFileDlg::OnPreviewDone(WaveHeader* header) {
  TransportState& t = Transport();
  if (buffers_.Returned(t.device.get(), header, t.busy)) EndPreview();
}

void COpenFileDlg::EndPreview() {
  TransportState& t = Transport();
  if (t.device) t.device->Close();
  t.device.reset();
  madeDevice_ = false;
  sequence_.reset();
  t.busy = false;
  preview_->setText(QStringLiteral("Preview"));
  previewIdle_ = true;
}

// Buffers come back as queued events, so the loop must pump them or EndPreview would not run. With
// busy already false a stop is under way and waiting is all that remains.
void COpenFileDlg::done(int result) {
  if (!previewIdle_) {
    if (Transport().busy) OnPreview();  // stop
    while (!previewIdle_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  QFileDialog::done(result);
}

}  // namespace waveedit
