// The dialogs of a disc creation's errors, missing sources and preparation failures.
#include "apps/discforge/recording_ui/creation_dialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include "apps/discforge/dataview/path_display.h"
#include "apps/discforge/recording_ui/media_dialogs.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/database/node.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/wave_file.h"
#include "platform/core/disc_time.h"
#include "platform/core/volume.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {
using ::ui::IDCANCEL;
using ::ui::IDOK;
using ::ui::IDYES;

namespace {

// While this is empty, openHelp opens a local help file itself.
std::function<void(const HelpRequest&)> g_help;

// An installed service receives the whole request, including the id. Otherwise an empty file name
// stands for the main help page in the help folder, the id is not used, and a file that does not
// exist opens nothing.
void openHelp(const HelpRequest& r) {
  if (g_help) {
    g_help(r);
    return;
  }
  const QString file = r.file.isEmpty() ? QDir(HelpFolder()).filePath(QString::fromLatin1(::ui::kHelpPage)) : r.file;
  if (QFileInfo::exists(file)) ::ui::OpenHelpUrl(QUrl::fromLocalFile(file));
}

// "Name (*.EXT)|*.EXT|...||" in Qt's form; "*.*" matches every name, extensions both cases.
QString qtFilter(const QString& filter) {
  // Skipping empty parts drops the closing "||", which leaves names and patterns in turn. "Sound
  // (*.WAV)|*.WAV|All (*.*)|*.*||" becomes "Sound (*.WAV) (*.wav *.WAV);;All (*.*) (*)". A last
  // name without a pattern is dropped by the loop's bound.
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) {
        patterns << QStringLiteral("*");
      } else {
        patterns << p.toLower();
        // The given spelling is added only when it differs from the lower-case one, so "*.wav"
        // yields one pattern and "*.WAV" two.
        if (p.toLower() != p) patterns << p;
      }
    }
    out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

// The leading stretch pushes the buttons to the right. The row has no parent until the caller adds
// it to a layout, which then owns it.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// Puts the middle of the window on the middle of its parent, and leaves a window without a parent
// where it is. For a parent at 100,100 of 800x600 and a window of 400x200 the centres are 499,399
// and 199,99, so the window moves to 300,300.
void centre(QWidget& w) {
  if (QWidget* p = w.parentWidget()) w.move(p->geometry().center() - w.rect().center());
}

// The result is for display in `control` only. Callers keep the full path elsewhere, because the
// shortened one cannot be used to open the file.
QString compacted(const QWidget* control, const QString& path) {
  QString out;
  discforge::dataview::CompactPathForWindow(control, path, out, 0);
  return out;
}

}  // namespace

// Replaces the service for all dialogs here; an empty function brings back the local help file.
void SetHelpService(std::function<void(const HelpRequest&)> service) { g_help = std::move(service); }
void SetHelpFolder(const QString& folder) { ::ui::SetHelpFolder(folder); }
QString HelpFolder() { return ::ui::HelpFolder(); }

// ---- Disc Creation Errors

CDiscErrorsDlg::CDiscErrorsDlg(std::vector<ErrorEntry> entries, QWidget* parent)
    : CDialog(parent, 2003),
      entries_(std::move(entries)),
      list_(new QListWidget(this)),
      save_(new QPushButton(QStringLiteral("&Save As..."), this)) {
  setWindowTitle(QStringLiteral("Disc Creation Errors"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("The following errors occurred while creating the disc:"), this));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setMinimumSize(460, 160);
  column->addWidget(list_);
  column->addWidget(wrapped(QStringLiteral("For more information on a specific error, double-click on the entry in the "
                                           "above list, or select the entry and click \"Help\"."),
                            this));
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  column->addLayout(buttonRow({save_, help, ok}));
  connect(save_, &QPushButton::clicked, this, [this] { OnSaveAs(); });
  connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
  connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  // The press that begins a double-click makes the entry current, so OnHelp finds it through
  // currentRow() just as it does for the button.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnHelp(); });
}

bool CDiscErrorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  centre(*this);
  // Rows are added in the order of entries_, and OnHelp depends on that when it uses the row
  // number as an index. Clearing first keeps the two in step if the dialog is initialised again.
  list_->clear();
  for (const ErrorEntry& e : entries_) list_->addItem(e.text);
  save_->setVisible(!entries_.empty());
  return true;
}

void CDiscErrorsDlg::OnHelp() {
  const int row = list_->currentRow();
  // With nothing selected the row is -1, and help opens for the dialog itself by its template id.
  if (row < 0 || row >= static_cast<int>(entries_.size())) {
    openHelp({QString(), templateId()});
    return;
  }
  const ErrorEntry& e = entries_[static_cast<std::size_t>(row)];
  // A driver's record names its help file: only a bare name in our own help folder is opened.
  const QString name = e.longText.trimmed();
  // A separator of either kind, or a dot name, could lead out of the help folder. "drive.htm" is
  // looked up there, while "../drive.htm" falls through to the general page with the entry's
  // message id.
  const bool bare = !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                    name != QLatin1String(".") && name != QLatin1String("..");
  if (bare)
    openHelp({QDir(HelpFolder()).filePath(name), e.messageId});
  else
    openHelp({QString(), e.messageId});
}

void CDiscErrorsDlg::OnSaveAs() {
  if (entries_.empty()) return;
  ::ui::FileDialogRequest request;
  request.save = true;
  request.filter = qtFilter(progressText(1181));
  request.fileName = progressText(1183);
  QString path = ::ui::fileDialogs()->getFileName(request);
  if (path.isEmpty()) return;
  // A name typed without an extension gets the one from string 1182; a name that has one is kept
  // as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + progressText(1182);
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
  // midway leaves an existing file intact.
  QSaveFile file(path);
  bool ok = file.open(QIODevice::WriteOnly);
  // The first failing step clears `ok`, which ends the loop and skips the commit. Each line is
  // written as UTF-8 with a CR LF ending, and empty rows are left out.
  for (int i = 0; ok && i < list_->count(); ++i) {
    const QString line = list_->item(i)->text();
    if (line.isEmpty()) continue;
    ok = file.write(line.toUtf8() + "\r\n") >= 0;
  }
  if (ok && file.commit()) return;
  // The reason is fetched while the file still holds the failure that stopped the saving.
  // Cancelling then keeps a partly written text from replacing the target.
  const QString reason = file.errorString();
  file.cancelWriting();
  ::ui::MessageBoxRequest r;
  r.text = QStringLiteral("The file \"%1\" could not be written: %2").arg(path, reason);
  r.caption = ::ui::loadString(57344);
  r.flags = ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION;
  ::ui::messageBoxes()->show(r);
}

// ---- Find WAV file

CFindWavDlg::CFindWavDlg(engine::LocateFileRequest& request, QWidget* parent)
    : CDialog(parent, 2010),
      request_(request),
      path_(new QLabel(this)),
      error_(new QLabel(QStringLiteral("Cannot find file "), this)),
      useTrack_(new QPushButton(QStringLiteral("&Use Track"), this)) {
  setWindowTitle(QStringLiteral("Find WAV file"));
  auto* column = new QVBoxLayout(this);
  error_->setWordWrap(true);
  column->addWidget(error_);
  // The path is shortened later to suit this label, so the label is given a reasonable width up
  // front.
  path_->setMinimumWidth(360);
  column->addWidget(path_);
  column->addWidget(wrapped(QStringLiteral("Choose:\nFind to search for an alternate file from the directory tree\n"
                                           "Use Track to use the original CD track instead of the WAV file."),
                            this));
  auto* retry = new QPushButton(QStringLiteral("&Retry"), this);
  auto* find = new QPushButton(QStringLiteral("&Find..."), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  retry->setDefault(true);
  column->addLayout(buttonRow({retry, find, useTrack_, cancel, help}));
  connect(retry, &QPushButton::clicked, this, [this] { OnRetry(); });
  connect(find, &QPushButton::clicked, this, [this] { OnFind(); });
  connect(useTrack_, &QPushButton::clicked, this, [this] { OnUseTrack(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(help, &QPushButton::clicked, this, [this] { openHelp({QString(), templateId()}); });
}

bool CFindWavDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  centre(*this);
  const engine::CdPlayer* player = engine::CurrentAudioServices().player;
  // Use Track makes sense only if the source is something other than a plain WAV file and a player
  // with a drive is there to read the track. Otherwise the button stays disabled.
  const bool plainWave = dynamic_cast<engine::WAVResource*>(request_.source) != nullptr;
  useTrack_->setEnabled(!plainWave && player && player->HasDrive());
  // A request without a wave leaves the path empty, and Retry then does nothing.
  current_ = request_.wave ? QString::fromStdString(request_.wave->GetPath()) : QString();
  path_->setText(compacted(path_, current_));
  error_->setText(QString::fromStdString(request_.text));
  return true;
}

// Closes the dialog once the file is back at the same path. Until then a click has no effect and
// the dialog stays open. The contents are not compared here, unlike in OnFind.
void CFindWavDlg::OnRetry() {
  if (current_.isEmpty() || !QFileInfo(current_).isFile()) return;
  answer_ = kFound;
  EndDialog(IDOK);
}

// Accepts another file only if it matches the wave that is being sought, and then points the
// source at it. A cancelled choice, or one that is not a regular file, returns to the open dialog.
void CFindWavDlg::OnFind() {
  ::ui::FileDialogRequest request;
  request.caption = progressText(1179);
  request.filter = qtFilter(progressText(1172));
  request.fileName = current_;
  const QString chosen = ::ui::fileDialogs()->getFileName(request);
  if (chosen.isEmpty() || !QFileInfo(chosen).isFile()) return;
  engine::CWaveFile candidate;
  candidate.Open(chosen.toStdString());
  const std::string sourcePath = request_.wave ? request_.wave->GetPath() : std::string();
  // Without a wave in the request there is nothing to match, so the choice is refused as well. The
  // box names the chosen file and the wanted one, and the user can try again.
  if (!request_.wave || !candidate.Equals(*request_.wave)) {
    MessageBeep(::ui::MB_OK);
    progressBox(1171, {chosen, QString::fromStdString(sourcePath)}, ::ui::MB_OK | ::ui::MB_ICONINFORMATION);
    return;
  }
  // Paths are case-sensitive here: only another path switches the source.
  if (chosen.toStdString() != sourcePath && request_.source) request_.source->SetSourceFile(chosen.toStdString());
  // Picking the same path again also counts as found; the source is simply not touched.
  answer_ = kFound;
  EndDialog(IDOK);
}

// This closes with IDOK just as a found file does, so the caller needs answer_ to tell the two
// apart.
void CFindWavDlg::OnUseTrack() {
  answer_ = kUseTrack;
  EndDialog(IDOK);
}

void CFindWavDlg::OnCancel() {
  answer_ = kCancelled;
  EndDialog(IDCANCEL);
}

// ---- skipped tracks

CSkippedTracksDlg::CSkippedTracksDlg(const std::vector<engine::TrackDescriptor*>& tracks)
    : CDialog(nullptr, 2012),
      text_(new QLabel(QStringLiteral("The following tracks will be skipped"), this)),
      list_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Halvane Discforge"));
  auto* column = new QVBoxLayout(this);
  text_->setWordWrap(true);
  text_->setText(progressText(1174));
  column->addWidget(text_);
  column->addWidget(list_);
  // Null entries are passed over, so the list can be shorter than the vector.
  for (const engine::TrackDescriptor* t : tracks)
    if (t) list_->addItem(QString::fromStdString(t->GetName()));
  auto* write = new QPushButton(QStringLiteral("&Write the rest of the tracks"), this);
  auto* stop = new QPushButton(QStringLiteral("&Stop CD Creation"), this);
  write->setDefault(true);
  column->addLayout(buttonRow({write, stop}));
  // The dialog result carries the decision: IDOK writes the remaining tracks, IDCANCEL stops the
  // creation.
  connect(write, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  connect(stop, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

// ---- failing item

CPropsSheet::CPropsSheet(unsigned captionId, QWidget* parent, ::ui::CPropertyPage* page)
    : CPropertySheet(progressText(captionId), parent) {
  // A null page is allowed and leaves the sheet without this tab.
  if (page) AddPage(page);
  // The Apply button serves as the sheet's closing button, since OnInitDialog hides OK and Cancel.
  // Nothing is applied; the click just ends the dialog.
  connect(applyButton(), &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
}

bool CPropsSheet::OnInitDialog() {
  const bool r = CPropertySheet::OnInitDialog();
  if (QDialogButtonBox* buttons = buttonBox()) {
    if (QPushButton* b = buttons->button(QDialogButtonBox::Ok)) b->hide();
    if (QPushButton* b = buttons->button(QDialogButtonBox::Cancel)) b->hide();
  }
  // The button gets its new caption here and is enabled explicitly, because these pages only show
  // data and would never mark themselves as modified.
  applyButton()->setText(progressText(1338));
  applyButton()->setEnabled(true);
  applyButton()->setDefault(true);
  return r;
}

CFilePropsDlg::CFilePropsDlg(const QString& node, const QString& size, const QString& source)
    : CPropertyPage(2074, QStringLiteral("General")),
      fullSource_(source),
      node_(new QLabel(node, this)),
      size_(new QLabel(size, this)),
      source_(new QLabel(this)) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Node:"), this), 0, 0);
  grid->addWidget(node_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Source:"), this), 1, 0);
  grid->addWidget(source_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Size:"), this), 2, 0);
  grid->addWidget(size_, 2, 1);
  source_->setMinimumWidth(260);
  // The whole path stands here until OnInitDialog shortens it. fullSource_ is kept so that the
  // shortening starts from the complete path.
  source_->setText(fullSource_);
}

bool CFilePropsDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  source_->setText(compacted(source_, fullSource_));
  return true;
}

CTrackPropsDlg::CTrackPropsDlg()
    : CPropertyPage(2075, QStringLiteral("General")), name_(new QLabel(this)), length_(new QLabel(this)) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Length:"), this), 1, 0);
  grid->addWidget(length_, 1, 1);
}

// Delegates first, so the grid and the two labels exist before their texts are set.
CTrackPropsDlg::CTrackPropsDlg(const engine::TrackDescriptor& track) : CTrackPropsDlg() {
  name_->setText(QString::fromStdString(track.GetName()));
  length_->setText(LengthText(track.GetLength()));
}

// Shows the length as minutes, seconds and frames, followed by the plain block count. Only the
// minutes go without a leading zero: 3 minutes, 7 seconds and 5 frames read "3:07:05".
QString CTrackPropsDlg::LengthText(std::uint32_t blocks) {
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  const QString msf = QString::asprintf("%d:%02d:%02d", int(m.minute), int(m.second), int(m.frame));
  return ::ui::formatString(progressText(1029), {msf, QString::number(blocks)});
}

// ---- Find data file

CFindDataFileDlg::CFindDataFileDlg(Record record, QWidget* parent, bool skipDisabled)
    : CDialog(parent, 2032),
      record_(std::move(record)),
      file_(new QLabel(this)),
      retry_(new QPushButton(QStringLiteral("&Retry"), this)),
      find_(new QPushButton(QStringLiteral("&Find..."), this)),
      skip_(new QPushButton(QStringLiteral("&Skip"), this)),
      abort_(new QPushButton(QStringLiteral("&Abort"), this)) {
  setWindowTitle(QStringLiteral("Find data file"));
  auto* column = new QVBoxLayout(this);
  // The caller's reason heads the dialog; the fixed text fills in when it is empty.
  column->addWidget(wrapped(record_.reason.isEmpty() ? QStringLiteral("Cannot open file:") : record_.reason, this));
  file_->setMinimumWidth(360);
  column->addWidget(file_);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  retry_->setDefault(true);
  column->addLayout(buttonRow({retry_, find_, skip_, abort_, help}));
  // OnSkip tests this state again, so skipping stays barred even when the handler is called
  // without a click.
  skip_->setEnabled(!skipDisabled);
  connect(retry_, &QPushButton::clicked, this, [this] { OnRetry(); });
  connect(find_, &QPushButton::clicked, this, [this] { OnFind(); });
  connect(skip_, &QPushButton::clicked, this, [this] { OnSkip(); });
  connect(abort_, &QPushButton::clicked, this, [this] { OnAbort(); });
  connect(help, &QPushButton::clicked, this, [this] { openHelp({QString(), templateId()}); });
}

bool CFindDataFileDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Only the label gets the short form. record_.path stays complete for the file checks and for
  // the caller.
  file_->setText(compacted(file_, record_.path));
  return true;
}

void CFindDataFileDlg::OnRetry() {
  // On removable media the same path may exist on a different disc, so the mounted volume must
  // carry the label recorded in the node. With "DISC_1" recorded and "DISC_2" inserted, Retry
  // leaves the dialog open; a volume that cannot be read counts as a mismatch too.
  if (record_.node && record_.node->IsOnRemovableMedia()) {
    std::string recorded;
    record_.node->GetVolumeLabel(recorded);
    platform::VolumeInfo volume;
    if (!platform::volumeInfo(record_.path.toStdString(), volume).isOk() || volume.label != recorded) return;
  }
  if (!QFileInfo(record_.path).isFile()) return;
  // The dialog's result codes are 1 to go on with the path, 2 to skip the file and 0 to abort.
  result_ = 1;
  EndDialog(IDOK);
}

// Lets the user name a replacement and stores its path in the record and, if there is one, in the
// node. A cancelled, missing or irregular choice returns to the dialog without a message.
void CFindDataFileDlg::OnFind() {
  ::ui::FileDialogRequest request;
  request.caption = progressText(1201);
  request.filter = qtFilter(progressText(1249));
  request.fileName = record_.path;
  const QString chosen = ::ui::fileDialogs()->getFileName(request);
  if (chosen.isEmpty()) return;
  struct stat st {};
  // One stat call supplies both the file kind and the size compared below.
  const bool exists = ::stat(chosen.toLocal8Bit().constData(), &st) == 0 && S_ISREG(st.st_mode);
  if (!exists) return;
  // With a node, the replacement must have exactly the size recorded for its source: for 1000
  // bytes recorded, a file of 1001 is refused with box 1202. Without a node there is no size to
  // compare, and a regular file is enough.
  if (record_.node && st.st_size != static_cast<off_t>(record_.node->GetSourceFileSize())) {
    MessageBeep(::ui::MB_OK);
    progressBox(1202, {chosen, record_.path}, ::ui::MB_OK | ::ui::MB_ICONINFORMATION);
    return;
  }
  // The absolute form is stored, so the path does not depend on the working directory later. Node
  // and record change together to keep them in agreement.
  const QString full = QFileInfo(chosen).absoluteFilePath();
  if (full != record_.path) {
    if (record_.node) record_.node->SetSourcePath(full.toStdString());
    record_.path = full;
  }
  result_ = 1;
  EndDialog(IDOK);
}

void CFindDataFileDlg::OnSkip() {
  if (!skip_->isEnabled()) return;
  // Any answer but Yes returns to the dialog with the result unchanged.
  if (progressBox(1222, {}, ::ui::MB_YESNO) != IDYES) return;
  result_ = 2;
  EndDialog(IDOK);
}

void CFindDataFileDlg::OnAbort() {
  MessageBeep(::ui::MB_OK);
  // With nobody at the screen the question is left out, since it would wait for an answer that
  // cannot come, and the abort goes ahead at once. Otherwise only Yes aborts.
  if (!NobodyAtScreen() && progressBox(1198, {}, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) != IDYES) return;
  result_ = 0;
  EndDialog(IDCANCEL);
}

// ---- preparation errors

CFilePrepErrorDlg::CFilePrepErrorDlg(const QString& message, const QString& fileName, QWidget* parent)
    : CDialog(parent, 2034), fileName_(fileName), message_(new QLabel(message, this)), file_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("File preparation error"));
  auto* column = new QVBoxLayout(this);
  message_->setWordWrap(true);
  column->addWidget(message_);
  file_->setMinimumWidth(360);
  column->addWidget(file_);
  column->addWidget(wrapped(QStringLiteral("You may choose to either skip this file and continue writing the rest of "
                                           "the disc or to abort the CD creation process. If you choose to skip the "
                                           "file, Discforge will substitute zeroes for this file's data."),
                            this));
  auto* abort = new QPushButton(QStringLiteral("&Abort"), this);
  auto* skip = new QPushButton(QStringLiteral("&Skip"), this);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  column->addLayout(buttonRow({abort, skip, help}));
  // Abort ends with IDCANCEL and Skip with IDOK; ShowFileError translates these into its own
  // return codes.
  connect(abort, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
  connect(skip, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  connect(help, &QPushButton::clicked, this, [this] { openHelp({QString(), templateId()}); });
}

bool CFilePrepErrorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Shortens the name for the label; fileName_ keeps the full one.
  file_->setText(compacted(file_, fileName_));
  return true;
}

CTrackPrepErrorDlg::CTrackPrepErrorDlg(const QString& message, QWidget* parent)
    : CDialog(parent, 2017), message_(new QLabel(message, this)) {
  setWindowTitle(QStringLiteral("Track preparation error"));
  auto* column = new QVBoxLayout(this);
  message_->setWordWrap(true);
  message_->setMinimumWidth(360);
  column->addWidget(message_);
  column->addWidget(wrapped(QStringLiteral("You may choose to either skip this track and continue writing the rest of "
                                           "the disc, or to abort the CD creation process."),
                            this));
  auto* abort = new QPushButton(QStringLiteral("&Abort"), this);
  auto* skip = new QPushButton(QStringLiteral("&Skip"), this);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  column->addLayout(buttonRow({abort, skip, help}));
  // The same mapping as in the file dialog: IDOK means skip, and AskSkipTrack relies on it.
  connect(abort, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
  connect(skip, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  connect(help, &QPushButton::clicked, this, [this] { openHelp({QString(), templateId()}); });
}

// ---- the engine's questions

int QtFileSourcePrompts::AskForSourceFile(const std::string& text, std::string& path) {
  // The null node turns off the volume label check in Retry and the size check in Find. `path` is
  // written back whatever the answer, but it differs from the one passed in only after a
  // successful Find.
  CFindDataFileDlg dlg({nullptr, QString::fromStdString(text), QString::fromStdString(path)});
  dlg.DoModal();
  path = dlg.path().toStdString();
  return dlg.result();
}

int QtFileSourcePrompts::AskForSourceFile(layoutdb::FNode& node, const std::string& text, std::string& path) {
  // With the node given, label and size are checked, and a successful Find also changes the node's
  // source path to match the returned `path`.
  CFindDataFileDlg dlg({&node, QString::fromStdString(text), QString::fromStdString(path)});
  dlg.DoModal();
  path = dlg.path().toStdString();
  return dlg.result();
}

int QtFileSourcePrompts::ShowFileError(int messageId, const std::string& text, const std::string& path) {
  (void)messageId;
  CFilePrepErrorDlg dlg(QString::fromStdString(text), QString::fromStdString(path));
  // Here 1 means skip and 2 means abort, unlike AskForSourceFile, where 2 means skip and 0 abort.
  // Any way of closing other than Skip counts as abort.
  return dlg.DoModal() == IDOK ? 1 : 2;
}

int QtTrackPreparationPrompt::AskSkipTrack(const std::string& message) {
  CTrackPrepErrorDlg dlg(QString::fromStdString(message));
  // Returns 1 to skip the track and 0 to give up the creation; closing the dialog by other means
  // than Skip gives 0 as well.
  return dlg.DoModal() == IDOK ? 1 : 0;
}

}  // namespace recording::ui
