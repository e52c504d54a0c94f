/*
 * Lists the entries of a music cache and lets the user lock, delete and preview them. The dialog
 * fills the list with raw entry pointers in cache order, so a row number doubles as the entry's
 * cache index until the next refill. Size, path and status are first kept as strings and reach the
 * labels only through DoDataExchange, so code that changes the cache recomputes the strings and
 * then calls UpdateData(false). Lock clicks act on the entry directly, while preview clicks go
 * through the onPreview callback to the dialog, which hands a new source to the preview window.
 */
#include "apps/discforge/audioview/music_cache_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

#include "apps/discforge/audioview/preview_wnd.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_signatures.h"
#include "model/preferences/music_cache.h"
#include "model/preferences/profile_store.h"
#include "platform/core/disc_time.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::audioview {

namespace {

// The role holds a bare void pointer, so each reader must cast it back to CMusicCacheEntry, the
// type addEntry stored.
constexpr int kEntryRole = Qt::UserRole + 1;

// Returning the local static by reference lets the setter and formatBytes share one formatter,
// which stays empty until one is installed.
std::function<std::string(std::uint64_t)>& byteSizeFormatter() {
  static std::function<std::string(std::uint64_t)> format;
  return format;
}

std::string formatBytes(std::uint64_t n) {
  if (byteSizeFormatter()) return byteSizeFormatter()(n);
  return std::to_string(n) + " bytes";
}

// The numeric id becomes the object name, so findChild can look the button up; the parent widget
// owns it.
QPushButton* button(QWidget* parent, const char* text, unsigned id) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::number(id));
  return b;
}

QLabel* label(QWidget* parent, unsigned id) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::number(id));
  return l;
}

// Paints each row straight from the entry its item points to, so a changed lock state needs only a
// repaint and no new item data. The columns stand at the same fixed x positions that
// mousePressEvent tests, so the images and their click areas have to move together.
class EntryDelegate : public QStyledItemDelegate {
 public:
  explicit EntryDelegate(CCacheEntryListBox* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, list_->itemHeight()}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const auto* entry = static_cast<const preferences::CMusicCacheEntry*>(index.data(kEntryRole).value<void*>());
    // A row without an entry pointer stays unpainted, since everything below dereferences it.
    if (!entry) return;
    const QPalette& pal = list_->palette();
    const QRect q(QPoint(CCacheEntryListBox::kTextLeft, r.top()), r.bottomRight());
    // Centres the 15-pixel images in the row: a height of 17 puts them 1 pixel below its top.
    const int y = r.top() + (r.height() - 15) / 2;
    // Any state other than kLockedByUser shows the open padlock, the half of the strip that starts
    // at x 16.
    const bool locked = entry->GetLockState() == engine::MusicCacheEntry::kLockedByUser;
    p->drawPixmap(QPoint(CCacheEntryListBox::kLockLeft, y), list_->lockImages(), QRect(locked ? 0 : 16, 0, 16, 15));
    p->drawPixmap(QPoint(CCacheEntryListBox::kPreviewLeft, y), list_->previewImage(), QRect(0, 0, 16, 15));
    const bool selected = option.state & QStyle::State_Selected;
    // The highlight starts at kTextLeft, so the images keep their Base background in a selected
    // row too.
    p->fillRect(q, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->save();
    p->setClipRect(q);
    p->drawText(q.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                CCacheEntryListBox::EntryText(*entry));
    p->restore();
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      // A one-pixel pen draws the right and bottom edges just outside the given rectangle, so it
      // is shrunk by 1 to keep the frame within the row.
      p->drawRect(q.adjusted(0, 0, -1, -1));
    }
  }

 private:
  CCacheEntryListBox* list_;
};

}  // namespace

// ---- CCacheEntryListBox

CCacheEntryListBox::CCacheEntryListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("1105"));
  // With MultiSelection a plain click toggles one row and leaves the others, which is how rows are
  // gathered for the lock and delete buttons.
  setSelectionMode(QAbstractItemView::MultiSelection);
  setUniformItemSizes(true);
  // The minimum of 17 leaves room for the 15-pixel images under a small font; a font 20 pixels
  // high gives rows of 22.
  itemHeight_ = std::max(17, fontMetrics().height() + 2);
  setItemDelegate(new EntryDelegate(this));
  makeImages();
}

// Draws the column images in the palette's current colours. They are opaque and filled with the
// Base colour, so after a palette change they would stand out as patches unless changeEvent drew
// them again.
void CCacheEntryListBox::makeImages() {
  const QColor window = palette().color(QPalette::Base), text = palette().color(QPalette::Text);
  lockImages_ = QPixmap(32, 15);
  lockImages_.fill(window);
  {
    QPainter p(&lockImages_);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 2; ++i) {
      const int x = i * 16;
      p.setPen(QPen(QColor(0x80, 0x60, 0), 1.6));
      p.setBrush(Qt::NoBrush);
      // The shackle: closed over the body, or swung open.
      QPainterPath shackle;
      shackle.moveTo(x + 5, 7);
      shackle.lineTo(x + 5, 4);
      // Starts at the left of the circle, 180 degrees, and sweeps clockwise over the top to x +
      // 11, y 4, where the right leg begins.
      shackle.arcTo(QRectF(x + 5, 1, 6, 6), 180, -180);
      shackle.lineTo(x + 11, i == 0 ? 7 : 4.5);
      if (i == 1) shackle.translate(3, -1);
      p.drawPath(shackle);
      p.setPen(QColor(0x60, 0x48, 0));
      p.setBrush(QColor(0xE0, 0xB0, 0x20));
      p.drawRect(QRectF(x + 3.5, 7, 9, 7));
    }
  }
  previewImage_ = QPixmap(16, 15);
  previewImage_.fill(window);
  {
    QPainter p(&previewImage_);
    p.setRenderHint(QPainter::Antialiasing);
    // A loudspeaker.
    QPainterPath speaker;
    speaker.moveTo(2, 5.5);
    speaker.lineTo(5, 5.5);
    speaker.lineTo(9, 2);
    speaker.lineTo(9, 13);
    speaker.lineTo(5, 9.5);
    speaker.lineTo(2, 9.5);
    speaker.closeSubpath();
    p.fillPath(speaker, text);
    p.setPen(QPen(text, 1.2));
    // Qt counts arc angles in sixteenths of a degree; starting at -60 and spanning 120 centres the
    // arc on the right-hand side, facing away from the speaker.
    p.drawArc(QRectF(8, 4, 5, 7), -60 * 16, 120 * 16);
    p.drawArc(QRectF(8, 2, 7, 11), -60 * 16, 120 * 16);
  }
}

void CCacheEntryListBox::changeEvent(QEvent* e) {
  QListWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) makeImages();
}

// Constructing the item with the list as parent appends it and makes the list its owner; the entry
// itself is only pointed to.
void CCacheEntryListBox::addEntry(preferences::CMusicCacheEntry* entry) {
  auto* item = new QListWidgetItem(this);
  item->setData(kEntryRole, QVariant::fromValue<void*>(entry));
}

// Gives null for a row out of range, because item() returns null there.
preferences::CMusicCacheEntry* CCacheEntryListBox::entryAt(int row) const {
  const QListWidgetItem* it = item(row);
  return it ? static_cast<preferences::CMusicCacheEntry*>(it->data(kEntryRole).value<void*>()) : nullptr;
}

// The precision in %2.2d supplies leading zeros, so 3 minutes 7 seconds reads "03:07". The
// const_cast only serves to reach the wave's length through a const entry.
QString CCacheEntryListBox::EntryText(const preferences::CMusicCacheEntry& entry) {
  const platform::Msf length =
      platform::Msf::fromBlocks(const_cast<preferences::CMusicCacheEntry&>(entry).Wave().GetLength());
  return QString::asprintf("%2.2d:%2.2d   ", int(length.minute), int(length.second)) +
         QString::fromStdString(entry.GetTrackName()) + QStringLiteral(" (") +
         QString::fromStdString(entry.GetArtist()) + QStringLiteral(" - ") +
         QString::fromStdString(entry.GetDiscTitle()) + QStringLiteral(")");
}

// Handles left clicks in the two image columns itself and leaves all other clicks to the base
// class, which does the selecting.
void CCacheEntryListBox::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // The lookup uses the text column's x, so only the height of the click picks the row. Below the
  // last entry the row is -1 and the click goes to the base class.
  const int row = indexAt(QPoint(kTextLeft, at.y())).row();
  if (e->button() == Qt::LeftButton && at.x() > 0 && at.x() < kTextLeft && row >= 0) {
    preferences::CMusicCacheEntry* entry = entryAt(row);
    // From x 1 to 19 the click previews the entry; from 20 to 37 it toggles the lock.
    if (at.x() < kLockLeft) {
      if (onPreview) onPreview(entry);
    } else {
      const int state = entry->GetLockState();
      entry->SetLockState(state == engine::MusicCacheEntry::kLockedByUser ? engine::MusicCacheEntry::kFree
                                                                          : engine::MusicCacheEntry::kLockedByUser);
      viewport()->update(visualRect(model()->index(row, 0)));
    }
    // Returning before the base class runs keeps a click on an image from changing the selection.
    e->accept();
    return;
  }
  QListWidget::mousePressEvent(e);
}

// ---- CMusicCacheDlg

void CMusicCacheDlg::setByteSizeFormatter(std::function<std::string(std::uint64_t)> format) {
  byteSizeFormatter() = std::move(format);
}

// Builds the controls and prepares the size and path texts. The list stays empty here;
// OnInitDialog fills it.
CMusicCacheDlg::CMusicCacheDlg(preferences::CMusicCache* cache, const preferences::ProfileStore* profile,
                               QWidget* parent)
    : CDialog(parent, 154), cache_(cache) {
  setWindowTitle(QStringLiteral("Music Cache Control"));
  auto* v = new QVBoxLayout(this);
  auto* contents = new QGroupBox(QStringLiteral("Current Music Cache Contents"), this);
  auto* cv = new QHBoxLayout(contents);
  list_ = new CCacheEntryListBox(contents);
  list_->setMinimumSize(360, 150);
  cv->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(selectAll_ = button(contents, "Select &All", 1130));
  buttons->addWidget(deselectAll_ = button(contents, "D&eselect All", 1129));
  buttons->addWidget(lock_ = button(contents, "&Lock", 1133));
  buttons->addWidget(unlock_ = button(contents, "&Unlock", 1134));
  buttons->addWidget(delete_ = button(contents, "&Delete Selected", 1128));
  buttons->addStretch();
  cv->addLayout(buttons);
  v->addWidget(contents, 1);

  auto* config = new QGroupBox(QStringLiteral("Configuration"), this);
  auto* grid = new QGridLayout(config);
  // Each row pairs a caption with the address of a label member, so the loop below both creates
  // the label and sets the member. The ids array must keep the same order.
  const std::pair<const char*, QLabel**> rows[] = {{"Cache Size:", &size_},
                                                   {"Currently In Use:", &used_},
                                                   {"Cache Files Path:", &path_},
                                                   {"Cache status:", &status_}};
  const unsigned ids[] = {1110, 1132, 1131, 1219};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(rows[i].first), config), i, 0);
    grid->addWidget(*rows[i].second = label(config, ids[i]), i, 1);
  }
  grid->setColumnStretch(1, 1);
  v->addWidget(config);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  QPushButton* help = button(this, "Help", 57669);
  ui::BindHelpButton(*help, *this);
  bottom->addWidget(help);
  QPushButton* done = button(this, "Done", 1);
  done->setDefault(true);
  bottom->addWidget(done);
  v->addLayout(bottom);

  connect(selectAll_, &QPushButton::clicked, this, [this] { OnSelectAll(); });
  connect(deselectAll_, &QPushButton::clicked, this, [this] { OnDeselectAll(); });
  connect(lock_, &QPushButton::clicked, this, [this] { OnLock(); });
  connect(unlock_, &QPushButton::clicked, this, [this] { OnUnlock(); });
  connect(delete_, &QPushButton::clicked, this, [this] { OnDeleteSelected(); });
  connect(done, &QPushButton::clicked, this, [this] { OnOK(); });
  // Keeps the lock and delete buttons in step with clicks in the list, which do not pass through
  // the dialog's own handlers.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
  list_->onPreview = [this](preferences::CMusicCacheEntry* entry) { PreviewEntry(entry); };

  if (cache_) enabled_ = cache_->IsEnabled() ? 1 : 0;
  UpdateSizeTexts();
  // The folder the preferences name; the cache's own when they name none.
  const std::string fallback = cache_ ? cache_->GetPath() : std::string();
  pathText_ = QString::fromStdString(profile ? profile->getString("Music Cache", "Path", fallback) : fallback);
}

// CD audio runs at 44100 * 2 * 2 = 176400 bytes a second, or 10584000 a minute. For 20000000 bytes
// that is 1 minute and 113 % 60 = 53 seconds, giving " (01:53)".
QString CMusicCacheDlg::PlayingTimeText(std::uint64_t bytes) {
  return QString::asprintf(" (%02d:%02d)", int(bytes / 10584000), int(bytes / 176400 % 60));
}

// Changes only the strings; the labels follow at the next DoDataExchange. Without a cache both
// texts stay empty.
void CMusicCacheDlg::UpdateSizeTexts() {
  if (!cache_) return;
  const std::uint64_t max = cache_->GetMaxBytes();
  sizeText_ = QString::fromStdString(formatBytes(max)) + PlayingTimeText(max);
  const std::uint64_t used = cache_->GetUsedBytesOfClass(preferences::kCacheAllEntries, false);
  usedText_ = QString::fromStdString(formatBytes(used)) + PlayingTimeText(used);
}

bool CMusicCacheDlg::OnInitDialog() {
  // The status string has to be set before DoDataExchange copies it into its label.
  statusText_ = ui::loadString(enabled_ ? 241 : 242);
  const bool ok = CDialog::OnInitDialog();
  FillEntryList(cache_, *list_);
  updateButtons();
  return ok;
}

void CMusicCacheDlg::DoDataExchange(ui::CDataExchange& dx) {
  // The labels are output only, so there is nothing to read back in the saving direction.
  if (dx.m_bSaveAndValidate) return;
  size_->setText(sizeText_);
  used_->setText(usedText_);
  path_->setText(pathText_);
  status_->setText(statusText_);
}

// Clears the list even when there is no cache, so no old entry pointers remain. Callers depend on
// row i being cache entry i.
void CMusicCacheDlg::FillEntryList(preferences::CMusicCache* cache, CCacheEntryListBox& list) {
  list.clear();
  if (!cache) return;
  const unsigned count = cache->GetEntryCount() & 0xFFFF;
  for (unsigned i = 0; i < count; ++i) list.addEntry(cache->GetEntry(i));
}

void CMusicCacheDlg::updateButtons() {
  const bool any = !list_->selectedItems().isEmpty();
  for (QPushButton* b : {lock_, unlock_, delete_}) b->setEnabled(any);
}

void CMusicCacheDlg::OnSelectAll() {
  list_->selectAll();
  updateButtons();
}

void CMusicCacheDlg::OnDeselectAll() {
  list_->clearSelection();
  updateButtons();
}

// Changes the selected entries in memory and repaints once at the end, since the items themselves
// hold no lock state that would trigger a repaint.
void CMusicCacheDlg::setLock(int state) {
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected()) list_->entryAt(row)->SetLockState(state);
  list_->viewport()->update();
}

void CMusicCacheDlg::OnLock() { setLock(engine::MusicCacheEntry::kLockedByUser); }
void CMusicCacheDlg::OnUnlock() { setLock(engine::MusicCacheEntry::kFree); }

void CMusicCacheDlg::OnDeleteSelected() {
  if (!cache_) return;
  // Going from the last row up keeps the remaining row numbers valid as cache indexes: with rows 2
  // and 5 selected, removing 5 first leaves 2 in place, while removing 2 first would move 5 to 4.
  for (int row = list_->count() - 1; row >= 0; --row)
    if (list_->item(row)->isSelected()) cache_->RemoveEntryAt(unsigned(row));
  // The old rows still point at removed entries, so the list is refilled before anything else
  // reads it.
  FillEntryList(cache_, *list_);
  UpdateSizeTexts();
  UpdateData(false);
  updateButtons();
}

// Saves every listed entry, selected or not. The results are ignored, so a failed save does not
// keep the dialog open.
void CMusicCacheDlg::OnOK() {
  for (int row = 0; row < list_->count(); ++row)
    if (preferences::CMusicCacheEntry* entry = list_->entryAt(row)) (void)entry->SaveInfo();
  EndDialog(ui::IDOK);
}

void CMusicCacheDlg::PreviewEntry(preferences::CMusicCacheEntry* entry) {
  if (!entry) return;
  // Must be noted before OpenPreviewWindow, which creates the panel; it decides whether a failure
  // below may close the window.
  const bool opened = CPreviewPanel::instance() == nullptr;
  CPreviewPanel* panel = OpenPreviewWindow(list_);
  auto source = std::make_unique<engine::CDResource>();
  (void)source->SetDiscSignature(entry->GetDiscSignature());
  source->SetTitle(entry->GetTrackName());
  source->SetTrackNumber(entry->GetTrackNumber());
  source->SetPreRecordedFile(entry->GetWavePath(), nullptr);
  // The open result is read after the cached file is set, and 0 means it can be played. Otherwise
  // the source is destroyed on return and its error text is shown.
  if (source->GetOpenResult() == 0) {
    engine::RegisterDiscSignature(entry->GetDiscSignature(), entry->GetArtist(), entry->GetDiscTitle());
    if (panel) panel->PlaySource(std::move(source));
    return;
  }
  std::string text;
  source->GetErrorText(int(source->GetOpenResult()), text);
  ui::AfxMessageBox(QString::fromStdString(text), ui::MB_ICONEXCLAMATION);
  // Closes only a window this call opened, so a preview that was already playing goes on.
  if (opened) ClosePreviewWindow();
}

}  // namespace discforge::audioview
