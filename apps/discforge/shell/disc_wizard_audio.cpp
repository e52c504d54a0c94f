// The disc wizard's audio pages and the "Remove Audio Tracks" dialog.
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/disc_wizard_pages.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/sys_utils.h"
#include "model/engine/track_descriptor.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

using wizard::CHalvaneWizard;

// ---- AudioTrans

CDwAudioTransPage::CDwAudioTransPage() : CDwPage(7505, 7517, QStringLiteral("Adding Audio...")) {
  addText(QStringLiteral("Disc Wizard will now help you select which audio tracks you want recorded to CD."));
  body()->addStretch();
}

bool CDwAudioTransPage::OnInitDialog() {
  const bool ok = CDwPage::OnInitDialog();
  if (shell()) shell()->ShowAudioView();
  return ok;
}

// Writes `index` only when it answers 1, which names the page to go to; 0 leaves `index` as it
// came in. An audio disc goes from page 11 straight back to page 2, past the extension, image and
// data pages that lie between.
int CDwAudioTransPage::GetPrevPage(CHalvaneWizard&, int& index) {
  const CDiscWizType* t = shell() ? shell()->selectedType() : nullptr;
  if (!t) return 0;
  if (t->kind == CDiscWizType::kAudio) {
    index = kPageFineType;
    return 1;
  }
  // A mixed disc comes here from the data anchor page, whose GetNextPage brought up the audio
  // view; going back has to undo that switch.
  if (t->kind == CDiscWizType::kMixed) shell()->ShowDataView();
  return 0;
}

// ---- AudioInfo

CDwAudioInfoPage::CDwAudioInfoPage() : CDwPage(7510, 7517, QString()) {
  addText(QStringLiteral("What artist and disc names do you want to use for your audio CD?"));
  // Each label names its field, so its "&" letter is a shortcut to it and not shown as an "&".
  QLabel* artistLabel = addText(QStringLiteral("&Artist Name"));
  artist_ = new QLineEdit(this);
  artist_->setObjectName(QStringLiteral("control_1006"));
  artistLabel->setBuddy(artist_);
  body()->addWidget(artist_);
  QLabel* discLabel = addText(QStringLiteral("&Disc Name:"));
  disc_ = new QLineEdit(this);
  disc_->setObjectName(QStringLiteral("control_1007"));
  discLabel->setBuddy(disc_);
  body()->addWidget(disc_);
  body()->addStretch();
}

// Loading takes both names from the document and saving writes them back. Without a shell there is
// no document, and the fields then show and keep just the page's own strings.
void CDwAudioInfoPage::DoDataExchange(ui::CDataExchange& dx) {
  CCDWriterDoc* doc = shell() ? &shell()->document() : nullptr;
  if (!dx.m_bSaveAndValidate) {
    if (doc) {
      artistName = doc->GetArtistName();
      discName = doc->GetDiscName();
    }
    // The same 40 characters are checked again on saving, so the limit here and the MaxChars calls
    // below must change together.
    artist_->setMaxLength(40);
    disc_->setMaxLength(40);
  }
  dx.Text(artist_, artistName);
  if (dx.m_bSaveAndValidate) dx.MaxChars(artist_, artistName, 40);
  dx.Text(disc_, discName);
  if (dx.m_bSaveAndValidate) {
    dx.MaxChars(disc_, discName, 40);
    // One call sets both names, so it has to wait until both fields are read; earlier, it would
    // store the old disc name beside the new artist.
    if (doc) doc->SetArtistAndDiscName(artistName, discName);
  }
}

// ---- AudioAnchor

CDwAudioAnchor::CDwAudioAnchor() : CDwPage(7509, 7521, QStringLiteral("Adding Audio Tracks")) {
  addText(
      QStringLiteral("Click \"Add\" to add one or more audio tracks to your CD Layout.  You can also add WAV "
                     "files to your layout by dragging them from a file manager to this window."));
  auto* buttons = new QHBoxLayout;
  QPushButton* add = addButton(7013, QStringLiteral("&Add..."));
  remove_ = addButton(7015, QStringLiteral("&Remove..."));
  buttons->addWidget(add);
  buttons->addWidget(remove_);
  buttons->addStretch();
  body()->addLayout(buttons);
  auto* info = new QGroupBox(QStringLiteral("Disc Info"), this);
  info->setObjectName(QStringLiteral("control_7022"));
  auto* il = new QVBoxLayout(info);
  graph_ = new CDwCapacityGraph(info);
  il->addWidget(graph_);
  body()->addWidget(info);
  body()->addStretch();
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
  setAcceptDrops(true);
}

bool CDwAudioAnchor::OnInitDialog() {
  graph_->Init();
  if (shell()) graph_->SetDocument(&shell()->document());
  graph_->SetMode(0);
  const bool ok = CDwPage::OnInitDialog();
  // Needs to be settled at the start too, since the document can already hold audio tracks when
  // the page is made.
  remove_->setEnabled(shell() && shell()->document().CountAudioTracks() > 0);
  return ok;
}

// Runs the frame's own Add Tracks command instead of a dialog of the page. The command's outcome
// is not looked at, so the graph and the Remove button are brought up to date even when nothing
// was added.
void CDwAudioAnchor::OnAdd() {
  if (CMainFrame* frame = shell() ? shell()->frame() : nullptr) frame->executeCommand(ID_ADD_TRACKS);
  graph_->Refresh();
  remove_->setEnabled(shell()->document().CountAudioTracks() > 0);
}

// The dialog deletes the chosen tracks and updates the views in its own OnOK; what is left to do
// here is the page's graph, the disc info bar and the button.
void CDwAudioAnchor::OnRemove() {
  CCDWriterDoc& doc = shell()->document();
  if (!doc.CountAudioTracks()) return;
  CDwRemoveTracksDlg dlg(doc, this);
  if (dlg.DoModal() != ui::IDOK) return;
  graph_->Refresh();
  shell()->RefreshDiscInfoBar();
  remove_->setEnabled(doc.GetTrackCount() > 0);
}

// Takes each path by itself, so one bad file does not stop the others. If "a.WAV", "b.txt" and
// "c.wav" are dropped and both WAV files are accepted, two tracks are added and message 60 is
// shown for "b.txt".
void CDwAudioAnchor::OnDropFiles(const std::vector<std::string>& paths) {
  if (paths.empty() || !shell()) return;
  activateWindow();
  CCDWriterDoc& doc = shell()->document();
  int added = 0;
  for (const std::string& path : paths) {
    const bool wav =
        QString::fromStdString(GetFileExtension(path)).compare(QLatin1String(".wav"), Qt::CaseInsensitive) == 0;
    // The result is 0 for success and otherwise the number of the message to show. A file without
    // the .wav extension gets 60 and does not reach the document.
    const int result = wav ? doc.AddWaveTrack(path) : 60;
    if (result == 0) {
      ++added;
      continue;
    }
    ui::messageBox(unsigned(result), {QString::fromStdString(path)}, ui::MB_ICONEXCLAMATION);
    // Code 98 ends the whole drop after its message; the tracks added before it stay and still get
    // the refresh below.
    if (result == 98) break;
  }
  if (!added) return;
  graph_->Refresh();
  remove_->setEnabled(doc.CountAudioTracks() > 0);
  // Sent once after the loop, so a drop of many files redraws the views a single time.
  doc.UpdateAllViews(nullptr, 1);
}

// Checks size first, then that there is an audio track at all, and asks the user last, so the
// question appears just when going on is possible. A layout without audio tracks is refused with
// no message.
bool CDwAudioAnchor::ConfirmNext() {
  CDiscWizShell* w = shell();
  if (w->layoutBlocks() > kDiscCapacityBlocks) {
    ui::AfxMessageBox(7035, ui::MB_ICONEXCLAMATION);
    return false;
  }
  if (!w->document().CountAudioTracks()) return false;
  if (ui::AfxMessageBox(7009, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return false;
  // The final page can be reached from the data or the audio anchor, so it has to be told which
  // one its Back button returns to.
  w->mainTermPage()->SetBackTarget(this);
  return true;
}

// Going back throws the audio tracks away, so the user is asked first; with none in the layout
// there is nothing to lose and no question.
bool CDwAudioAnchor::ConfirmBack() {
  CCDWriterDoc& doc = shell()->document();
  if (!doc.CountAudioTracks()) return true;
  if (ui::AfxMessageBox(7011, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return false;
  remove_->setEnabled(false);
  // The index moves on just when a track stays, because a deletion shifts the later ones down.
  // With audio, audio, data, index 0 is deleted twice, then the data track is passed over and the
  // loop ends with one track left.
  for (int i = 0; i < doc.GetTrackCount();) {
    engine::TrackDescriptor* t = doc.GetTrack(i);
    if (t && t->trackType() == 0)
      doc.DeleteTrack(t);
    else
      ++i;
  }
  shell()->RefreshDiscInfoBar();
  doc.UpdateAllViews(nullptr, 1);
  graph_->Refresh();
  return true;
}

// ---- the track list and its dialog

namespace {
class WizardTrackRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    p->fillRect(option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The clip is kept to the text: restoring here lets the focus frame below be drawn without it.
    p->save();
    p->setClipRect(option.rect);
    p->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    p->restore();
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
      // rectangle is made smaller to stay inside the row.
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
  }
};
}  // namespace

CDwTrackListBox::CDwTrackListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A Qt view does not own its delegate; giving it the list as parent is what gets it deleted.
  setItemDelegate(new WizardTrackRowDelegate(this));
}

// Numbers rows from 1 and leaves the frames out: row 0 with a track of 3 minutes 5 seconds reads
// "01   03:05   " and then the name.
QString CDwTrackListBox::rowText(int row, const engine::TrackDescriptor& track) {
  std::uint16_t m = 0, s = 0, f = 0;
  BlocksToMSF(track.GetLength(), m, s, f);
  return QString::asprintf("%2.2d   %2.2d:%2.2d   ", row + 1, int(m), int(s)) + QString::fromStdString(track.GetName());
}

void CDwTrackListBox::Fill(CCDWriterDoc& doc) {
  clear();
  setUpdatesEnabled(false);
  for (int i = 0; i < doc.GetTrackCount(); ++i) {
    engine::TrackDescriptor* t = doc.GetTrack(i);
    if (!t || t->trackType() != 0) continue;
    // count() is taken before the new item joins the list, so numbers run over the listed tracks
    // and not the document's: the first audio track after a data track is 01.
    auto* item = new QListWidgetItem(rowText(count(), *t), this);
    // The item holds a bare pointer that it does not own; it is good while the document keeps the
    // track.
    item->setData(Qt::UserRole, QVariant::fromValue<void*>(t));
  }
  setUpdatesEnabled(true);
  setEnabled(true);
}

engine::TrackDescriptor* CDwTrackListBox::trackAt(int row) const {
  const QListWidgetItem* it = item(row);
  return it ? static_cast<engine::TrackDescriptor*>(it->data(Qt::UserRole).value<void*>()) : nullptr;
}

CDwRemoveTracksDlg::CDwRemoveTracksDlg(CCDWriterDoc& doc, QWidget* parent) : ui::CDialog(parent, 7513), doc_(doc) {
  setWindowTitle(QStringLiteral("Remove Audio Tracks"));
  auto* l = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("Select one or more audio &tracks to remove:"), this);
  l->addWidget(prompt);
  list_ = new CDwTrackListBox(this);
  prompt->setBuddy(list_);
  list_->setObjectName(QStringLiteral("control_7029"));
  l->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  l->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  resize(360, 260);
}

bool CDwRemoveTracksDlg::OnInitDialog() {
  list_->Fill(doc_);
  return ui::CDialog::OnInitDialog();
}

// Closes with IDOK even when no row is selected; the document is then left alone and no view
// update is sent.
void CDwRemoveTracksDlg::OnOK() {
  std::vector<engine::TrackDescriptor*> chosen;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected()) chosen.push_back(list_->trackAt(row));
  // The pointers were gathered first, since the rows still refer to the deleted tracks from here
  // on and must not be read again before the dialog closes.
  for (engine::TrackDescriptor* t : chosen) doc_.DeleteTrack(t);
  if (!chosen.empty()) doc_.UpdateAllViews(nullptr, 1);
  EndDialog(ui::IDOK);
}

}  // namespace discforge::shell
