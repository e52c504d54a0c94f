/*
 * Runs the Add Tracks sheet, which adds tracks to the open layout from a CD, from WAV files or
 * from the Music Cache, one page for each source. The sheet's OnOK passes Add Now to the active
 * page, which walks its selected rows, hands each to the document and deselects the row once it is
 * added. A timer owned by the sheet polls the CD drive and fills the CD page's list when a disc
 * appears. Adding from CD pumps events between tracks so that the Stop button works, and a busy
 * flag keeps the poll from rebuilding the list meanwhile. The sheet owns the progress window and
 * the stop flag that the CD page reads.
 */
#include "apps/discforge/shell/add_tracks_sheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/shell/add_tracks_dialogs.h"
#include "apps/discforge/shell/bitmap_push_button.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/audio/cd_player.h"
#include "model/cdrom/cdrom_driver.h"
#include "model/engine/audio_resource.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/music_cache.h"
#include "model/preferences/profile_store.h"
#include "model/recording/cdrom_autorun.h"
#include "platform/core/disc_time.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"
#include "ui/core/window_timer.h"

namespace discforge::shell {

namespace {

constexpr unsigned kCaption = 210, kDoneText = 121, kDataTrack = 138;
constexpr unsigned kNoDisc = 32, kDefaultTrackName = 34, kCurrentDisc = 149, kUnknownDisc = 120;
constexpr unsigned kMsgSessionFull = 93, kMsgNeedDiscNames = 96, kMsgNoAudio = 106;
constexpr unsigned kMsgNoTracksSelected = 118, kMsgNoFilesSelected = 119;
// Pixel layout of a row. The text starts to the right of the note's click zone, so a point at
// kTextLeft is never taken for a click on the note.
constexpr int kItemHeight = 18, kImageRight = 15, kTextLeft = 20;

// The model layer uses std::string and the windows use QString; these two convert in UTF-8 both
// ways.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// "Track %d", "%2.2d" and the like, with no fixed buffer.
QString withNumber(const QString& format, int n) {
  // Both patterns may occur in one format. With n = 7, "Track %d" gives "Track 7" and "%2.2d"
  // gives "07"; a format with neither comes back unchanged.
  QString out = format;
  out.replace(QStringLiteral("%2.2d"), QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
  out.replace(QStringLiteral("%d"), QString::number(n));
  return out;
}

// A layout track's name: the artist goes in front when it is not the layout's own.
std::string layoutTrackName(const std::string& layoutArtist, const std::string& artist, const std::string& title) {
  // With layout artist "A", a track "Song" by "B" becomes "B - Song", while one by "A" stays
  // "Song". The comparison is exact, so a difference in case alone also adds the prefix.
  return layoutArtist != artist ? artist + " - " + title : title;
}

// Adds a slash only where one is missing: "/music" and "a.wav" give "/music/a.wav", "/" and
// "a.wav" give "/a.wav". An empty directory yields the bare name, which is then a relative path.
QString joinedPath(const QString& directory, const QString& name) {
  if (directory.isEmpty() || directory.endsWith(QLatin1Char('/'))) return directory + name;
  return directory + QLatin1Char('/') + name;
}

// Installs the page's vertical layout, with the instructions on top when there are any. The page
// constructors add their controls through layout() afterwards, and the WAV page casts it to
// QVBoxLayout, so this must run first and keep that layout type.
QWidget* pageBody(QWidget* page, const QString& instructions) {
  auto* v = new QVBoxLayout(page);
  if (!instructions.isEmpty()) {
    auto* l = new QLabel(instructions, page);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  return page;
}

// Paints a row from the list box's current data rather than from the item's stored text, so a
// renamed CD track shows its new name after a plain repaint. Data tracks get no note and no
// highlight even when their item is selected, since they can't be added.
class TrackRowDelegate : public QStyledItemDelegate {
 public:
  explicit TrackRowDelegate(CTrackListBox* box) : QStyledItemDelegate(box), box_(box) {}
  // The fixed height suits setUniformItemSizes in the list's constructor, which lets the view
  // measure one row and use it for all.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kItemHeight}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const bool data = box_->IsDataTrack(row);
    const bool highlighted = (option.state & QStyle::State_Selected) && !data;
    const QPalette& pal = option.palette;
    p->fillRect(option.rect, pal.color(highlighted ? QPalette::Highlight : QPalette::Base));
    if (!data) {
      const QRect src(0, 0, 16, 15);
      // Draws the first 16 x 15 image of the strip, centred vertically: in an 18 pixel row it sits
      // (18 - 15) / 2 = 1 pixel below the top.
      p->drawPixmap(option.rect.left() + 2, option.rect.top() + (option.rect.height() - 15) / 2, strip_, src.x(),
                    src.y(), src.width(), src.height());
    }
    p->setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    const QRect text = option.rect.adjusted(kTextLeft, 0, 0, 0);
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextExpandTabs, box_->ItemText(row));
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      // drawRect with a one pixel pen reaches one pixel past the rectangle's width and height, so
      // the frame is shrunk to stay inside the row.
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
  }

 private:
  CTrackListBox* box_;
  QPixmap strip_ = TrackListStrip();
};

}  // namespace

// ---- the track list

CTrackListBox::CTrackListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  setItemDelegate(new TrackRowDelegate(this));
}

// Without a track list the rows are WAV files, so the answer is false, as it is for a row past the
// end. The row must not be negative; Preview checks that before it asks.
bool CTrackListBox::IsDataTrack(int row) const {
  return trackList && row < trackList->GetSize() && !trackList->IsAudioTrack(row);
}

// In CD mode the text is built from the track list on each call; in WAV mode it is the item's file
// name. A row outside the list gives an empty string.
QString CTrackListBox::ItemText(int row) const {
  if (!trackList) {
    const QListWidgetItem* it = item(row);
    return it ? it->text() : QString();
  }
  if (row < 0 || row >= trackList->GetSize()) return {};
  if (!trackList->IsAudioTrack(row)) return ui::loadString(kDataTrack);
  const platform::Msf length = platform::Msf::fromBlocks(trackList->GetTrackLength(row));
  // The first track at 3 minutes 5 seconds reads "01   03:05   name"; the leftover frames are
  // dropped, not rounded. The name is substituted last, so a "%1" inside a title isn't mistaken
  // for a placeholder.
  return QStringLiteral("%1   %2:%3   %4")
      .arg(row + 1, 2, 10, QLatin1Char('0'))
      .arg(length.minute, 2, 10, QLatin1Char('0'))
      .arg(length.second, 2, 10, QLatin1Char('0'))
      .arg(qs(trackList->GetTrackName(row)));
}

// Returns the row whose note lies under the point, or -1. The row is looked up at the text's x
// with the same y, so only the height decides which row it is; a point below the last row gives
// -1.
int CTrackListBox::HitImage(const QPoint& p) const {
  if (p.x() < 1 || p.x() > kImageRight) return -1;
  const int row = indexAt(QPoint(kTextLeft, p.y())).row();
  return row >= 0 && row < count() ? row : -1;
}

// Plays one row in the preview window. A CD track is described by disc signature and track number,
// a WAV file by its path; the source is built before a window is opened, so a file that fails to
// open only brings up a message.
void CTrackListBox::Preview(int row) {
  if (row < 0 || row >= count() || IsDataTrack(row)) return;
  // True when no preview window exists yet, so this call has to open one. An existing window is
  // reused for the new source.
  const bool opened = audioview::CMiniPreviewWnd::instance() == nullptr;
  std::unique_ptr<engine::AudioResource> source;
  if (trackList) {
    auto cd = std::make_unique<engine::CDResource>();
    (void)cd->SetDiscSignature(trackList->GetDiscSignature());
    cd->SetTitle(trackList->GetTrackName(row));
    // Rows count from 0 and CD tracks from 1. A CD has at most 99 tracks, so the number fits in a
    // byte.
    cd->SetTrackNumber(static_cast<std::uint8_t>(row + 1));
    cd->SetCdLength(trackList->GetTrackLength(row));
    // Links the signature to artist and disc title, since the resource itself is only given the
    // signature and the track's own name.
    engine::RegisterDiscSignature(trackList->GetDiscSignature(), trackList->GetArtist(), trackList->GetDiscTitle());
    source = std::move(cd);
  } else {
    auto wav = std::make_unique<engine::WAVResource>();
    const QString path = joinedPath(waveDirectory ? *waveDirectory : QString(), item(row)->text());
    wav->SetName(ss(path));
    wav->SetSourceFile(ss(path));
    const int code = int(wav->GetOpenResult());
    // Codes 0 and -1 both let the preview go on; any other code is turned into text and ends it.
    if (code != 0 && code != -1) {
      std::string text;
      wav->GetErrorText(code, text);
      ui::AfxMessageBox(qs(text), ui::MB_ICONEXCLAMATION);
      if (opened) audioview::ClosePreviewWindow();
      return;
    }
    (void)wav->Refresh();
    source = std::move(wav);
  }
  if (opened && !audioview::OpenPreviewWindow(this)) return;
  audioview::PreviewSource(this, std::move(source));
}

void CTrackListBox::mousePressEvent(QMouseEvent* e) {
  const int row = e->button() == Qt::LeftButton ? HitImage(e->position().toPoint()) : -1;
  if (row < 0) {
    QListWidget::mousePressEvent(e);
    return;
  }
  // The press isn't passed to the base class, so listening to a track leaves the selection as it
  // was. The flag tells the release handler that the matching release belongs to the note.
  imagePressed_ = true;
  grabMouse();
  Preview(row);
}

void CTrackListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (!imagePressed_) {
    QListWidget::mouseReleaseEvent(e);
    return;
  }
  releaseMouse();
  if (HitImage(e->position().toPoint()) >= 0) viewport()->update(visualItemRect(currentItem()));
  imagePressed_ = false;
}

// ---- From CD-ROM

CTrackAddPage::CTrackAddPage(CCDWriterDoc& doc, audio::CDPlayer* player, CEasyDupSheet& sheet)
    : CPropertyPage(149, QStringLiteral("From CD-ROM")), doc_(doc), player_(player), sheet_(sheet) {
  pageBody(this, QStringLiteral("Select the tracks of the CD in your CD-ROM drive that you want to add, then press "
                                "Add Now.  Click a track's note to listen to it."));
  group_ = new QGroupBox(this);
  group_->setObjectName(QStringLiteral("1087"));
  auto* g = new QVBoxLayout(group_);
  list_ = new CTrackListBox(group_);
  list_->setObjectName(QStringLiteral("1014"));
  list_->setMinimumSize(360, 200);
  g->addWidget(list_);
  layout()->addWidget(group_);
}

bool CTrackAddPage::OnInitDialog() {
  const bool r = CPropertyPage::OnInitDialog();
  // The list points into the player's own track list, so the player must outlive this page.
  // Without a player the pointer stays null and RefreshDisc returns at once.
  if (player_) list_->trackList = &player_->trackList;
  // Back to the state "no disc seen", so the next timer tick reads the drive afresh.
  firstPoll_ = true;
  signature_ = 0;
  noAudio_ = discPresent_ = false;
  return r;
}

// While the page waits for a disc, the desktop does not open the discs put in.
bool CTrackAddPage::OnSetActive() {
  const bool r = CPropertyPage::OnSetActive();
  UpdateData(false);
  ::recording::DisableCdromAutorun();
  sheet_.ShowEject(true);
  return r;
}

bool CTrackAddPage::OnKillActive() {
  ::recording::RestoreCdromAutorun();
  return CPropertyPage::OnKillActive();
}

// Undoes OnSetActive's change when the sheet is cancelled, as OnKillActive does when the page is
// left.
void CTrackAddPage::OnCancel() {
  ::recording::RestoreCdromAutorun();
  CPropertyPage::OnCancel();
}

QString CTrackAddPage::discCaption() const { return group_->title(); }

// Chooses between three captions: no disc, "artist - title" for a disc with a title, and unknown
// disc. The drive is asked again here, so the caption doesn't depend on discPresent_.
void CTrackAddPage::UpdateCaption() {
  QString text;
  if (!player_ || !player_->UpdateDiscStatus(true))
    text = ui::loadString(kNoDisc);
  else if (!title_.isEmpty())
    text = ui::loadString(kCurrentDisc).replace(QStringLiteral("%s"), artist_ + QStringLiteral(" - ") + title_);
  else
    text = ui::loadString(kUnknownDisc);
  group_->setTitle(text);
}

// Called on each timer tick and driven by signature_, where 0 means that no disc has been taken
// in. A disc that appears is read once into the list; while it stays, ticks change nothing. When
// it goes, names and list are cleared, so a swapped disc is read on a later tick.
void CTrackAddPage::RefreshDisc() {
  // AddOne pumps events and opens dialogs, so a tick can arrive in the middle of adding.
  // Rebuilding the list then would change the rows under the loop in AddSelectedTracks.
  if (busy_ || !player_) return;
  cdtracks::CDTrackList& tracks = player_->trackList;
  if (signature_ == 0) {
    if (player_->UpdateDiscStatus(!firstPoll_)) {
      // The system learns of the new disc's volume as well.
      if (auto* io = dynamic_cast<cdrom::cCdromio*>(player_->backend()); io && io->IsAvailable()) io->RefreshVolume();
      discPresent_ = true;
      signature_ = tracks.GetDiscSignature();
      artist_ = qs(tracks.GetArtist());
      title_ = qs(tracks.GetDiscTitle());
      UpdateCaption();
      list_->setUpdatesEnabled(false);
      list_->clear();
      bool audio = false;
      for (int i = 0; i < tracks.GetSize(); ++i) {
        list_->addItem(list_->ItemText(i));
        // Every track starts out selected, so Add Now on a fresh disc adds all its audio tracks.
        // Data tracks are selected too, but the adding loop skips them.
        tracks.SetTrackSelected(i, true);
        list_->item(i)->setSelected(true);
        audio = audio || tracks.IsAudioTrack(i);
      }
      noAudio_ = !audio;
      list_->setUpdatesEnabled(true);
    } else {
      // Only the first poll has to write the caption for an empty drive; later, the branch that
      // handles a removed disc has already done so.
      if (firstPoll_) UpdateCaption();
      discPresent_ = false;
    }
  } else if (!player_->UpdateDiscStatus(true)) {
    noAudio_ = discPresent_ = false;
    signature_ = 0;
    artist_.clear();
    title_.clear();
    UpdateCaption();
    list_->clear();
  }
  firstPoll_ = false;
}

// The dialog starts from the names known so far and closes with OK only when both are filled in.
// The typed names stay in the page even when CheckDisc then fails, so the next attempt offers them
// again.
bool CTrackAddPage::AskDiscName() {
  CDiscNameDlg dlg(this);
  dlg.m_artist = artist_;
  dlg.m_discName = title_;
  if (dlg.DoModal() != ui::IDOK) return false;
  artist_ = dlg.m_artist;
  title_ = dlg.m_discName;
  if (!player_->CheckDisc(signature_, ss(artist_), ss(title_), player_->GetDriveLetter(player_->GetCurrentDrive())))
    return false;
  UpdateCaption();
  return true;
}

bool CTrackAddPage::HasAudioTrack() {
  // Without an active view the answer is false and no message appears; the message is kept for a
  // disc that has no audio track.
  if (!doc_.HasActiveView()) return false;
  for (int i = 0; i < player_->trackList.GetSize(); ++i)
    if (player_->trackList.IsAudioTrack(i)) return true;
  ui::AfxMessageBox(kMsgNoAudio, ui::MB_ICONEXCLAMATION);
  return false;
}

// Puts the page's names into the track list before tracks are added. A disc not in the title
// database needs both names and is saved at once; for a known disc only names that are filled in
// and differ are replaced.
bool CTrackAddPage::StoreDiscNames() {
  cdtracks::CDTrackList& tracks = player_->trackList;
  auto refuse = [] {
    ui::AfxMessageBox(kMsgNeedDiscNames);
    AddTracksBeep(ui::MB_OK);
    return false;
  };
  if (signature_ == 0) return refuse();
  const std::string artist = ss(artist_), title = ss(title_);
  if (tracks.notInDatabase) {
    if (artist.empty() || title.empty()) return refuse();
    tracks.SetArtist(&artist);
    tracks.SetDiscTitle(&title);
    tracks.SaveTitles(true, false);
  } else {
    if (!artist.empty() && artist != tracks.GetArtist()) tracks.SetArtist(&artist);
    if (!title.empty() && title != tracks.GetDiscTitle()) tracks.SetDiscTitle(&title);
  }
  return true;
}

// One selected audio track: its name asked for when it has none, then added. False ends the loop.
bool CTrackAddPage::AddOne(int position, bool& prompt, int& result) {
  // prompt and result belong to the caller's loop: prompt = false stops the name question for the
  // remaining tracks, and result is what AddSelectedTracks will return.
  cdtracks::CDTrackList& tracks = player_->trackList;
  const std::string name = tracks.GetTrackName(position);
  const QString defaultName = withNumber(ui::loadString(kDefaultTrackName), position + 1);
  // A name equal to the numbered default counts as no name. For position 2 the default carries the
  // number 3.
  if (prompt && (name.empty() || qs(name) == defaultName)) {
    CTrackNameDlg dlg(this);
    dlg.m_discName = title_;
    dlg.m_artist = artist_;
    dlg.m_trackName = qs(name);
    dlg.m_trackNumber = withNumber(QStringLiteral("%2.2d"), position + 1);
    if (dlg.DoModal() != ui::IDOK) {
      result = 0;
      return false;
    }
    // busy_ holds off RefreshDisc while the name dialog is open, so signature_ still stands for
    // the disc the adding began with. CheckDisc gets it before the typed name is stored, as the
    // disc may have been changed meanwhile.
    if (player_->CheckDisc(signature_, ss(artist_), ss(title_), player_->GetDriveLetter(player_->GetCurrentDrive()))) {
      const std::string typed = ss(dlg.m_trackName);
      tracks.SetTrackName(position, &typed);
      if (dlg.m_noPrompt) prompt = false;
      tracks.SaveTitles(true, false);
    } else {
      result = 0;
    }
  }
  if (!sheet_.stopRequested()) {
    sheet_.ShowProgress(qs(tracks.GetTrackName(position)));
    // Stop arrives as a queued call, so events must be processed before the flag is tested again
    // below. Without this the button would have no effect during the loop.
    QCoreApplication::processEvents();
  }
  if (sheet_.stopRequested()) return false;
  engine::TrackDescriptor* added = nullptr;
  if (doc_.NewTrackFromCD(tracks, &added, position) != 0) {
    ui::AfxMessageBox(kMsgSessionFull, ui::MB_ICONEXCLAMATION);
    list_->viewport()->update();
    return false;
  }
  // Deselected only after success, so tracks left over after a stop or a full session remain
  // selected and Add Now can carry on with them.
  list_->item(position)->setSelected(false);
  doc_.RefreshDiscInfoBar();
  if (!sheet_.stopRequested() && sheet_.progress()) sheet_.progress()->SetText(QString());
  return true;
}

// Checks run from cheap to costly: disc present, audio on it, names known, names stored; only then
// does the loop start. Returns 0 when one of them fails or no audio track was selected.
int CTrackAddPage::AddSelectedTracks() {
  if (!discPresent_ || !player_) return 0;
  busy_ = true;
  // Clears busy_ on every way out, early returns included; if it stayed set, RefreshDisc would
  // never look at the drive again.
  struct Idle {
    bool& flag;
    ~Idle() { flag = false; }
  } idle{busy_};
  if (noAudio_) {
    ui::AfxMessageBox(kMsgNoAudio, ui::MB_ICONEXCLAMATION);
    return 0;
  }
  if ((artist_.isEmpty() || title_.isEmpty()) && !AskDiscName()) return 0;
  if (!HasAudioTrack() || !StoreDiscNames()) return 0;

  int result = 1;
  bool prompt = true, selected = false;
  list_->setUpdatesEnabled(false);
  for (int position = 0; position < list_->count(); ++position) {
    // Data tracks are passed over before selected is set, so a selection of data tracks alone ends
    // in the "nothing selected" message.
    if (!list_->item(position)->isSelected() || !player_->trackList.IsAudioTrack(position)) continue;
    selected = true;
    if (!AddOne(position, prompt, result)) break;
  }
  list_->setUpdatesEnabled(true);
  list_->viewport()->update();
  // The flag is cleared only after the loop, which reads it; left set, it would end the next Add
  // Now at its first track.
  sheet_.ClearStopRequest();
  sheet_.EndProgress();
  doc_.UpdateAllViews(nullptr, 1);
  if (!selected) {
    ui::AfxMessageBox(kMsgNoTracksSelected);
    result = 0;
  }
  doc_.RefreshDiscInfoBar();
  return result;
}

// ---- From WAV File

CWaveAddPage::CWaveAddPage(CCDWriterDoc& doc, CEasyDupSheet& sheet)
    : CPropertyPage(1539, QStringLiteral("From WAV File")), doc_(doc), sheet_(sheet) {
  pageBody(this, QStringLiteral("Select the sound files you want to add, then press Add Now."));
  list_ = new CTrackListBox(this);
  list_->setObjectName(QStringLiteral("1090"));
  list_->setMinimumSize(360, 180);
  // A pointer to the member, not a copy, so previews use whatever folder the page shows at that
  // moment.
  list_->waveDirectory = &directory_;
  layout()->addWidget(list_);
  auto* row = new QHBoxLayout;
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("1092"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName(QStringLiteral("1093"));
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  auto* caption = new QLabel(QStringLiteral("D&irectory:"), this);  // Alt+D is Done's
  caption->setBuddy(edit_);  // the mnemonic is shown as such only for a label with a buddy
  row->addWidget(caption);
  row->addWidget(edit_, 1);
  row->addWidget(browse);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  const preferences::ProfileStore* profile = doc_.profile();
  // Starts in the folder remembered in the profile, or in the home directory when nothing is
  // stored or there is no profile.
  directory_ = profile ? qs(profile->getString("Settings", "WavePath", ss(QDir::homePath()))) : QDir::homePath();
}

void CWaveAddPage::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, directory_); }

bool CWaveAddPage::OnInitDialog() {
  const bool r = CPropertyPage::OnInitDialog();
  // RefreshFileList begins by reading the edit box, so the box must already hold the folder; the
  // base call therefore comes first.
  RefreshFileList();
  return r;
}

bool CWaveAddPage::OnSetActive() {
  const bool r = CPropertyPage::OnSetActive();
  UpdateData(false);
  sheet_.ShowEject(false);
  return r;
}

// Lists the WAV files of the folder in the edit box. The box is read first and overwrites
// directory_, so a caller that sets directory_ itself must write it to the box beforehand, as
// OnBrowse does.
void CWaveAddPage::RefreshFileList() {
  UpdateData(true);
  // A missing or unreadable folder puts the last listed one back in the box and beeps; the list
  // isn't touched and still matches that folder.
  auto restore = [this] {
    directory_ = lastGood_;
    UpdateData(false);
    AddTracksBeep(ui::MB_ICONSTOP);
  };
  const QFileInfo folder(directory_);
  if (directory_.isEmpty() || !folder.isDir()) {
    restore();
    return;
  }
  const QDir dir(folder.absoluteFilePath());
  if (!dir.isReadable()) {
    restore();
    return;
  }
  // A relative or untidy entry is replaced by its absolute path, so later joins don't depend on
  // the process's working directory.
  directory_ = dir.absolutePath();
  UpdateData(false);
  list_->clear();
  // Hidden files are listed as well. The suffix is compared without regard to case, so "a.wav" and
  // "B.WAV" both appear.
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& f : files)
    if (f.isFile() && f.fileName().endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) list_->addItem(f.fileName());
  lastGood_ = directory_;
}

void CWaveAddPage::OnBrowse() {
  UpdateData(true);
  ui::FileDialogRequest request;
  request.caption = ui::hasString(195) ? ui::loadString(195) : QStringLiteral("Browse");
  request.filter = QStringLiteral("Sound Files (*.wav *.WAV);;All Files (*)");
  request.fileName = directory_;
  const QString chosen = ui::fileDialogs()->getFileName(request);
  if (chosen.isEmpty()) return;
  // Only the folder of the chosen file is used: "/music/a.wav" lists "/music", and the file itself
  // isn't selected.
  directory_ = QFileInfo(chosen).absolutePath();
  if (preferences::ProfileStore* profile = doc_.profile()) profile->writeString("Settings", "WavePath", ss(directory_));
  UpdateData(false);
  RefreshFileList();
}

void CWaveAddPage::AddSelectedFiles() {
  // Enter in the folder box lists that folder.
  if (sheet_.focusWidget() == edit_) {
    UpdateData(true);
    if (preferences::ProfileStore* profile = doc_.profile())
      profile->writeString("Settings", "WavePath", ss(directory_));
    RefreshFileList();
    return;
  }
  ui::CWaitCursor wait;
  bool selected = false;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (!item->isSelected()) continue;
    selected = true;
    const int code = doc_.AddWaveTrack(ss(joinedPath(directory_, item->text())), nullptr);
    if (code != 0) {
      // The error code doubles as the message number, with the file name filled in. Code 98 ends
      // the loop; after any other code the next file is tried and the failed one stays selected.
      ui::messageBox(unsigned(code), {item->text()}, ui::MB_ICONEXCLAMATION);
      if (code == 98) break;
      continue;
    }
    item->setSelected(false);
    doc_.UpdateAllViews(nullptr, 1);
    doc_.RefreshDiscInfoBar();
  }
  if (!selected) ui::AfxMessageBox(kMsgNoFilesSelected);
}

// ---- From Music Cache

CCacheAddPage::CCacheAddPage(CCDWriterDoc& doc, CEasyDupSheet& sheet)
    : CPropertyPage(1540, QStringLiteral("From Music Cache")), doc_(doc), sheet_(sheet) {
  pageBody(this, QStringLiteral("Select the Music Cache entries you want to add, then press Add Now."));
  list_ = new audioview::CCacheEntryListBox(this);
  list_->setObjectName(QStringLiteral("1107"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setMinimumSize(360, 200);
  layout()->addWidget(list_);
}

bool CCacheAddPage::OnInitDialog() {
  const bool r = CPropertyPage::OnInitDialog();
  audioview::CMusicCacheDlg::FillEntryList(preferences::GetMusicCache(), *list_);
  return r;
}

bool CCacheAddPage::OnSetActive() {
  const bool r = CPropertyPage::OnSetActive();
  UpdateData(false);
  sheet_.ShowEject(false);
  return r;
}

void CCacheAddPage::AddSelectedEntries() {
  ui::CWaitCursor wait;
  bool selected = false;
  // Read once before the loop, so all tracks of this run are named against the same layout artist.
  const std::string layoutArtist = doc_.disc().GetArtistName();
  for (int i = 0; i < list_->count(); ++i) {
    if (!list_->item(i)->isSelected()) continue;
    preferences::CMusicCacheEntry* entry = list_->entryAt(i);
    // A row without an entry isn't counted as selected, so a selection of such rows alone brings
    // up the message at the end.
    if (!entry) continue;
    selected = true;
    auto track = std::make_unique<engine::TrackDescriptor>();
    track->SetTrackType(0);
    // 2352 bytes is the size of one audio sector on a CD.
    track->SetBlockSize(2352);
    track->SetName(layoutTrackName(layoutArtist, entry->GetArtist(), entry->GetTrackName()));
    // The source describes the track on its original CD by signature, number and length, as for a
    // previewed CD track.
    auto cd = std::make_unique<engine::CDResource>();
    (void)cd->SetDiscSignature(entry->GetDiscSignature());
    cd->SetTitle(entry->GetTrackName());
    cd->SetTrackNumber(entry->GetTrackNumber());
    cd->SetCdLength(entry->Wave().GetLength());
    engine::RegisterDiscSignature(entry->GetDiscSignature(), entry->GetArtist(), entry->GetDiscTitle());
    track->AddSource(std::move(cd));
    if (!doc_.AppendTrack(track)) {
      ui::AfxMessageBox(kMsgSessionFull, ui::MB_ICONEXCLAMATION);
      break;
    }
    list_->item(i)->setSelected(false);
    doc_.UpdateAllViews(nullptr, 1);
    doc_.RefreshDiscInfoBar();
  }
  if (!selected) ui::AfxMessageBox(kMsgNoFilesSelected);
}

// ---- the sheet

CEasyDupSheet::CEasyDupSheet(audio::CDPlayer* player, CCDWriterDoc& doc, int captionStyle, QWidget* parent)
    : CPropertySheet(ui::loadString(kCaption), parent), player_(player), doc_(doc), captionStyle_(captionStyle) {
  cdPage_ = new CTrackAddPage(doc, player, *this);
  wavePage_ = new CWaveAddPage(doc, *this);
  cachePage_ = new CCacheAddPage(doc, *this);
  AddPage(cdPage_);
  AddPage(wavePage_);
  AddPage(cachePage_);
}

CEasyDupSheet::~CEasyDupSheet() {
  // The timer's callback holds this sheet's pointer, so it must be gone before the sheet is. After
  // OnCancel progress_ is already null and the delete does nothing.
  ui::windowTimers().kill(this, kDiscPollTimer);
  delete progress_;
}

// Add Now is the box's Ok button and Done its Cancel button, so they arrive at OnOK and OnCancel.
QPushButton* CEasyDupSheet::addNowButton() const { return buttonBox()->button(QDialogButtonBox::Ok); }
QPushButton* CEasyDupSheet::doneButton() const { return buttonBox()->button(QDialogButtonBox::Cancel); }

bool CEasyDupSheet::OnInitDialog() {
  progress_ = new CAddingProgressDlg(this, [this] { OnStopRequest(); });
  progress_->Create();
  progress_->hide();
  progressShown_ = stopRequest_ = false;
  // The apply button's place holds the player's Eject button.
  if (!eject_) {
    // Out of the row, still the sheet's.
    buttonBox()->removeButton(applyButton());
    // QDialogButtonBox::removeButton takes away the button's parent; with the sheet as parent
    // again it is deleted along with it.
    applyButton()->setParent(this);
    applyButton()->hide();
    eject_ = new CBitmapPushButton(this);
    eject_->setObjectName(QString::number(kEjectButton));
    eject_->setText(QStringLiteral("Eject"));
    eject_->setToolTip(QStringLiteral("Eject"));
    eject_->setMinimumSize(75, 23);
    buttonBox()->addButton(eject_, QDialogButtonBox::ApplyRole);
    connect(eject_, &QAbstractButton::clicked, this, [this] { OnEject(); });
  }
  eject_->setEnabled(true);
  SetTransportImage(*eject_, 3);
  addNowButton()->setText(QStringLiteral("Add Now"));
  doneButton()->setText(captionStyle_ == 0 ? ui::loadString(kDoneText) : QStringLiteral("Done"));
  const bool r = CPropertySheet::OnInitDialog();
  adjustSize();  // centred on its owner with this size as it shows
  ui::windowTimers().set(this, kDiscPollTimer, kDiscPollMs, [this] { OnTimer(); });
  return r;
}

// Polling starts only once the CD page has been shown, so a user who stays on the other pages
// causes no drive access from here. Eject is enabled only while a disc is known.
void CEasyDupSheet::OnTimer() {
  if (!cdPage_->wasShown()) return;
  cdPage_->RefreshDisc();
  eject_->setEnabled(cdPage_->discPresent());
}

void CEasyDupSheet::OnEject() {
  eject_->setEnabled(true);
  if (player_) player_->StopAndEject();
  cdPage_->ClearDiscFlags();
}

void CEasyDupSheet::ShowEject(bool show) {
  // The button is made in OnInitDialog; a page that becomes active before that changes nothing.
  if (eject_) eject_->setVisible(show);
}

// The base class isn't called, so the sheet stays open after adding and more tracks can be chosen.
void CEasyDupSheet::OnOK() {
  if (GetActivePage() == cdPage_)
    (void)cdPage_->AddSelectedTracks();
  else if (GetActivePage() == wavePage_)
    wavePage_->AddSelectedFiles();
  else if (GetActivePage() == cachePage_)
    cachePage_->AddSelectedEntries();
}

void CEasyDupSheet::OnCancel() {
  delete progress_;
  // AddOne and ShowProgress test this pointer before they use the window, so it must not be left
  // pointing at the deleted one.
  progress_ = nullptr;
  ui::windowTimers().kill(this, kDiscPollTimer);
  CPropertySheet::OnCancel();
}

// Only sets the flag and hides the window. AddOne tests the flag between steps, so a track already
// being copied into the layout is finished first.
void CEasyDupSheet::OnStopRequest() {
  progressShown_ = false;
  stopRequest_ = true;
  if (progress_) progress_->hide();
}

void CEasyDupSheet::ShowProgress(const QString& text) {
  if (!progress_) return;
  // Placement and the disabling of the buttons happen once per run; later tracks only change the
  // text. A run that got here must end in EndProgress, or both buttons stay disabled.
  if (!progressShown_) {
    // On the sheet's centre, as a dialog opens on its owner.
    progress_->adjustSize();
    progress_->move(frameGeometry().center() - QPoint(progress_->width() / 2, progress_->height() / 2));
    progress_->show();
    progressShown_ = true;
    doneButton()->setEnabled(false);
    addNowButton()->setEnabled(false);
  }
  progress_->PlayAnimation();
  progress_->SetText(text);
}

void CEasyDupSheet::EndProgress() {
  if (progressShown_ && progress_) {
    progress_->StopAnimation();
    progress_->hide();
    progressShown_ = false;
  }
  // Outside the condition on purpose: a stop has already cleared progressShown_, and the buttons
  // must come back all the same.
  doneButton()->setEnabled(true);
  addNowButton()->setEnabled(true);
}

}  // namespace discforge::shell
