// The Video CD wizard's pages, their two dialogs, the preview and the side pictures.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/panes/layout_list.h"
#include "apps/vcdforge/picture/dib_qt.h"
#include "apps/vcdforge/wizard/vcd_wizard.h"
#include "ui/core/message_box.h"

namespace vcdforge::wizard {

using ::wizard::CHalvaneWizard;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Sets the object name the control goes by, so id 1010 becomes "control_1010". The ids given here
// are the same numbers that calls such as EnableDlgItem(this, 1010, ...) pass, so changing one
// means changing both.
QWidget* named(QWidget* w, unsigned id) {
  w->setObjectName(QStringLiteral("control_%1").arg(id));
  return w;
}

// The open-file dialog of the pages, the views' own.
std::vector<std::string> askMediaFiles() { return panes::AskMediaFiles(WizardString(358), WizardString(400)); }

// Gives a null image when the play item has no picture; callers test isNull() before making an
// icon from it.
QImage pictureOf(const CReelfxDoc& doc, int item) {
  const CDib* dib = doc.m_playItems.GetItemPicture(item);
  return dib ? DibToQImage(*dib) : QImage();
}

}  // namespace

// ---- pictures

QImage WizardPicture(unsigned bitmapId) {
  // The pixels of a new QImage are uninitialised, so the gradient has to cover the whole rectangle
  // before anything else is drawn. The size is 4 less each way than the 124 x 214 window that
  // CVwPage sets up for it.
  QImage img(120, 210, QImage::Format_RGB32);
  QLinearGradient back(0, 0, 0, 210);
  back.setColorAt(0, QColor(0x20, 0x10, 0x40));
  back.setColorAt(1, QColor(0x70, 0x30, 0x80));
  QPainter p(&img);
  p.fillRect(img.rect(), back);
  p.setRenderHint(QPainter::Antialiasing);
  // A strip of film with three frames.
  p.setBrush(QColor(0x18, 0x18, 0x18));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(30, 40, 60, 130));
  p.setBrush(QColor(0xE0, 0xE0, 0xE0));
  // Eight pairs of holes, 16 apart: the first starts at y 45 and the last at 45 + 7 * 16 = 157,
  // ending at 165, inside the strip that runs from 40 to 170.
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(33, 45 + i * 16, 6, 8));
    p.drawRect(QRectF(81, 45 + i * 16, 6, 8));
  }
  const QColor frames[3] = {QColor(0x50, 0xA0, 0xE0), QColor(0xE0, 0xB0, 0x40), QColor(0x60, 0xC0, 0x70)};
  // The frames start at y 46, 88 and 130; with a height of 34 the last one ends at 164, still on
  // the strip.
  for (int i = 0; i < 3; ++i) {
    p.setBrush(frames[i]);
    p.drawRect(QRectF(43, 46 + i * 42, 34, 34));
  }
  // 7514 is the bitmap id the final page passes; every other id gets the play sign.
  if (bitmapId == 7514) {
    // Ready: a check mark over the strip.
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(36, 182), QPointF(52, 198));
    p.drawLine(QPointF(52, 198), QPointF(86, 168));
  } else {
    // A play sign.
    QPainterPath play;
    play.moveTo(50, 178);
    play.lineTo(74, 190);
    play.lineTo(50, 202);
    play.closeSubpath();
    p.fillPath(play, QColor(0xFF, 0xFF, 0xFF));
  }
  // The play sign branch leaves the painter with Qt::NoPen and the check mark branch with a thick
  // pen, so the caption sets a pen of its own.
  p.setPen(QColor(0xFF, 0xFF, 0xFF));
  QFont f(QStringLiteral("sans-serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 8, 120, 26), Qt::AlignCenter, QStringLiteral("Video CD"));
  return img;
}

// ---- preview

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent) { setMinimumSize(96, 72); }

// Only the pointer is kept, no copy is made, so the picture must stay alive for as long as it is
// shown here. Null clears the preview.
void CPreviewWnd::SetPicture(const CDib* dib) {
  dib_ = dib;
  update();
}

// Fits the picture into the widget less a 2 pixel margin on each side, keeping its proportions,
// and places it at the top left rather than centred. An empty rectangle means there is nothing to
// draw: no picture, a picture without size, or a widget too small.
QRect CPreviewWnd::PictureRect(QSize size) const {
  if (!dib_ || dib_->Width() <= 0 || dib_->Height() <= 0) return {};
  const long pw = dib_->Width(), ph = dib_->Height();
  long w = size.width() - 4, h = size.height() - 4;
  if (w <= 0 || h <= 0) return {};
  // Compares the two proportions by cross multiplication, which avoids fractions. For a 160 x 120
  // widget and a 352 x 288 picture, w is 156 and h is 116; 116 * 352 = 40832 is less than 156 *
  // 288 = 44928, so the height is the limit and w becomes 40832 / 288 = 141.
  if (h * pw < w * ph)
    w = h * pw / ph;
  else
    h = w * ph / pw;
  return QRect(2, 2, int(w), int(h));
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect r = PictureRect(size());
  // Also covers a very narrow or flat picture whose scaled side was rounded down to 0, as well as
  // the case of no picture, so dib_ is only dereferenced when it is set.
  if (r.isEmpty()) return;
  p.drawImage(r, DibToQImage(*dib_));
}

// ---- page base

CVwPage::CVwPage(unsigned templateId, unsigned bitmapId, const QString& title)
    : CWizardPage(templateId), bitmapId_(bitmapId) {
  // Builds the frame the pages share: the side picture on the left if there is one, then a column
  // with the title and, below it, the body layout that each derived constructor fills through
  // body().
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // A bitmap id of 0 means a page without a side picture, which gives its whole width to the body;
  // the sequence page uses this for its two lists.
  if (bitmapId_) {
    picture_ = new ::wizard::CPictureWnd(this);
    named(picture_, 1004);
    picture_->setFixedSize(124, 214);
    row->addWidget(picture_, 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  row->addLayout(column, 1);
  title_ = new QLabel(title, this);
  named(title_, 7000);
  // An empty title takes no room. The text page starts this way and shows the label once it knows
  // its title.
  if (title.isEmpty()) title_->hide();
  column->addWidget(title_);
  body_ = new QVBoxLayout;
  column->addLayout(body_, 1);
  setMinimumSize(470, 240);
}

// The cast is unchecked, so these pages may only be put into a CVCDWizard. doc() and host()
// dereference the result without a test and therefore need a page that already belongs to its
// wizard; work that needs the document waits for OnInitDialog or later instead of running in the
// constructors.
CVCDWizard* CVwPage::vcd() const { return static_cast<CVCDWizard*>(wizard()); }
CReelfxDoc& CVwPage::doc() const { return vcd()->doc(); }
WizardHost& CVwPage::host() const { return vcd()->host(); }

// The picture is handed over here and not in the constructor; pages that override this call it
// first and return its result.
bool CVwPage::OnInitDialog() {
  const bool ok = CWizardPage::OnInitDialog();
  if (vcd()) vcd()->SetTitleFont(this, 7000);
  if (picture_) {
    picture_->SetPicture(WizardPicture(bitmapId_));
    picture_->SetEdge(true);
  }
  return ok;
}

QLabel* CVwPage::addText(const QString& text) {
  auto* l = new QLabel(text, this);
  l->setWordWrap(true);
  body_->addWidget(l);
  return l;
}

// Creates the button but puts it in no layout; unlike addText, the caller has to place it. With
// autoDefault off, pressing Enter in the dialog does not trigger one of these buttons just because
// it has the focus.
QPushButton* CVwPage::addButton(unsigned id, const QString& text) {
  auto* b = new QPushButton(text, this);
  named(b, id);
  b->setAutoDefault(false);
  return b;
}

// ---- welcome

CVwFirstPage::CVwFirstPage(bool launched, int loadOnLaunch) : CVwPage(7501, 7511, QStringLiteral("Welcome")) {
  addText(QStringLiteral("Welcome to the Reelforge Wizard."));
  addText(
      QStringLiteral("The wizard will guide you step by step through the layout of a Video CD: its play "
                     "items, its play sequences and, if you wish, a menu."));
  addText(QStringLiteral("To begin, click \"Next >\"."));
  body()->addStretch();
  check_ = new QCheckBox(QStringLiteral("Do no&t run Wizard at startup."), this);
  named(check_, 7003);
  body()->addWidget(check_);
  check_->setVisible(launched);
  // The check box asks the opposite of the stored value: loadOnLaunch 1 gives dontRun 0
  // (unchecked), and 0 gives 1 (checked). When the wizard was not launched at start-up the box is
  // hidden and dontRun keeps its initial value.
  if (launched) dontRun = loadOnLaunch ? 0 : 1;
}

void CVwFirstPage::DoDataExchange(ui::CDataExchange& dx) { dx.Check(check_, dontRun); }

// Reads the check box into dontRun on cancel too, so the choice about start-up is available even
// if the user goes no further than this page.
void CVwFirstPage::OnCancel() { UpdateData(true); }

// ---- type

CVwVcdTypePage::CVwVcdTypePage() : CVwPage(7502, 7511, QStringLiteral("Type of Video CD")) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("What kind of Video CD would you like to create?"));
  const char* texts[3] = {"Simple Video Sequence", "One Level Menu Structure", "Common Structure"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(texts[i]), this);
    named(r, 1038 + unsigned(i));
    // The button's id in the group is the type value itself, 0 to 2, while its object name counts
    // from 1038 to 1040. DoDataExchange relies on the group ids.
    group_->addButton(r, i);
    body()->addWidget(r);
  }
  // The third type stays in the group but can't be picked, which leaves the user with 0 and 1, the
  // two values GetNextPage has a route for.
  group_->button(2)->hide();
  group_->button(2)->setEnabled(false);
  body()->addStretch();
}

void CVwVcdTypePage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    // checkedId() is -1 when no button is checked; that counts as type 0.
    type = std::max(0, group_->checkedId());
  } else if (QAbstractButton* b = group_->button(type)) {
    b->setChecked(true);
  }
}

// Copies the type to the wizard only if the base class lets the page go, so a refused page change
// leaves the wizard's value alone.
bool CVwVcdTypePage::OnKillActive() {
  if (!CVwPage::OnKillActive()) return false;
  vcd()->vcdType = std::uint8_t(type);
  return true;
}

// Builds the route, the ordered list of page indexes the wizard walks from here, starting with
// this page's own index. It is rebuilt on each Next, so going back and choosing another type
// replaces the old path completely.
int CVwVcdTypePage::GetNextPage(CHalvaneWizard& w, int& index) {
  CVCDWizard& z = static_cast<CVCDWizard&>(w);
  z.vcdType = std::uint8_t(type);
  z.route.clear();
  z.route.push_back(std::uint16_t(z.FindPage(this)));
  if (z.vcdType == 0) {
    // Counting this page as position 0, the entries 7 fall on positions 2 and 4 here, and on 2, 4,
    // 8 and 10 in the type 1 route. The table in CVwTempl::OnSetActive is keyed by these
    // positions, so a page added to or taken from a route must be matched there.
    z.route.insert(z.route.end(), {2, 7, 3, 7, 8});
  } else if (z.vcdType == 1) {
    z.route.insert(z.route.end(), {2, 7, 3, 7, 4, 5, 6, 7, 3, 7, 8});
  } else {
    // A type without a route leads back to this same page.
    index = z.FindPage(this);
    return 1;
  }
  // routePos is always read as one past the current page: 2 means that the page at route[1] is
  // being shown. Code that jumps within the route has to keep to this.
  z.routePos = 2;
  index = kPageAddPI;
  return 1;
}

// ---- play items

CVwAddPI::CVwAddPI() : CVwPage(7505, 7511, QStringLiteral("Adding Play Items")) {
  addText(
      QStringLiteral("Play items are the video clips and still pictures of your Video CD. Add MPEG, AVI or "
                     "bitmap files with \"Add...\", or drop them on this page."));
  auto* row = new QHBoxLayout;
  QPushButton* add = addButton(1071, QStringLiteral("&Add..."));
  QPushButton* remove = addButton(1010, QStringLiteral("&Remove..."));
  row->addWidget(add);
  row->addWidget(remove);
  row->addStretch();
  body()->addLayout(row);
  body()->addStretch();
  connect(add, &QPushButton::clicked, this, &CVwAddPI::OnAdd);
  connect(remove, &QPushButton::clicked, this, &CVwAddPI::OnRemove);
}

bool CVwAddPI::OnInitDialog() {
  const bool ok = CVwPage::OnInitDialog();
  // Needs the document, which the constructor can't reach yet.
  enableRemove();
  setAcceptDrops(true);
  return ok;
}

void CVwAddPI::enableRemove() { CHalvaneWizard::EnableDlgItem(this, 1010, doc().m_playItems.GetSize() > 0); }

// Adds files for both the button and the drop. A path the document refuses (a negative index) is
// skipped and the rest go on; the document is marked modified and the views are updated only for
// files that were added.
void CVwAddPI::AddFiles(const std::vector<std::string>& paths) {
  // One drive object serves the whole batch: it is passed to each AddMediaFile call and released
  // when the method ends.
  std::unique_ptr<SourceDrive> drive;
  for (const std::string& path : paths) {
    if (doc().AddMediaFile(path, drive) < 0) continue;
    host().SetModified();
    host().UpdateAllViews(1);
  }
  enableRemove();
}

void CVwAddPI::OnAdd() { AddFiles(askMediaFiles()); }

void CVwAddPI::OnRemove() {
  if (doc().m_playItems.GetSize() == 0) return;
  CRemovePlayItemsDlg dlg(doc(), host(), window());
  dlg.DoModal();
  // The dialog may have removed the last play item, in which case the Remove button has to go
  // grey.
  enableRemove();
}

// Qt delivers a drop only if the enter event was accepted. Here any URL will do; whether it is a
// local file is decided in dropEvent.
void CVwAddPI::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CVwAddPI::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths;
  // URLs that are not local files are left out. If none remain, AddFiles runs with an empty list
  // and changes nothing in the document.
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  e->acceptProposedAction();
  activateWindow();
  AddFiles(paths);
}

int CVwAddPI::GetNextPage(CHalvaneWizard&, int& index) { return vcd()->NextByRoute(index); }
int CVwAddPI::GetPrevPage(CHalvaneWizard&, int& index) { return vcd()->PrevByRoute(index); }

// ---- Remove Play Items

CRemovePlayItemsDlg::CRemovePlayItemsDlg(CReelfxDoc& doc, WizardHost& host, QWidget* parent)
    : ui::CDialog(parent, 7513), doc_(doc), host_(host) {
  setWindowTitle(QStringLiteral("Remove Play Items"));
  auto* v = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  named(list_, 7029);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  list_->setFont(mono);
  for (int i = 0; i < doc_.m_playItems.GetSize(); ++i) {
    const CVideoResource* res = doc_.GetItemResource(i);
    const QString file = res ? QFileInfo(qs(res->sourcePath)).fileName() : QString();
    // The row shows a number counted from 1 with at least two digits, so item 0 reads "01", then
    // the item's name and, if the item has a resource with a path, its file name without the
    // folder.
    auto* row = new QListWidgetItem(QString::asprintf("%2.2d   ", i + 1) + qs(doc_.m_playItems.GetItemName(i)) +
                                    (file.isEmpty() ? QString() : QStringLiteral("    ") + file));
    // Keeps the play item index with the row; OnOK works from this value and not from the text.
    // The indexes are those at the time the dialog was filled, which holds because it closes after
    // one removal pass.
    row->setData(Qt::UserRole, i);
    list_->addItem(row);
  }
  v->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::AcceptRole);
  named(ok, 1);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  named(cancel, 2);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  v->addWidget(buttons);
  resize(360, 260);
}

// Removes the selected items that no list uses, reports each of the others by name, and closes the
// dialog with IDOK whatever the outcome, also when nothing was selected.
void CRemovePlayItemsDlg::OnOK() {
  std::vector<int> chosen;
  for (QListWidgetItem* row : list_->selectedItems()) chosen.push_back(row->data(Qt::UserRole).toInt());
  std::sort(chosen.begin(), chosen.end());
  bool deleted = false;
  // Goes from the highest index to the lowest, because removing an item moves the ones after it
  // down by one. With 1 and 3 chosen, 3 goes first and 1 still names the right item; the other way
  // round, 3 would by then be the old item 4.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    const int index = *it;
    // An item that a list still refers to is kept. The loop continues after the message, so one
    // used item does not stop the removal of the rest.
    if (doc_.m_lists.IsPlayItemUsed(index)) {
      ui::MessageBoxRequest r;
      r.stringId = 497;
      r.text = ui::formatString(WizardString(497), {qs(doc_.m_playItems.GetItemName(index))});
      r.caption = WizardString(57344);
      r.flags = ui::MB_OK;
      ui::messageBoxes()->show(r);
      continue;
    }
    if (!doc_.m_playItems.RemoveAt(index)) continue;
    // The lists are told only after the removal has succeeded; a failed RemoveAt must not reach
    // them.
    doc_.m_lists.OnPlayItemRemoved(index);
    // Keeps the current item inside the array after it has shrunk. When the last remaining item
    // goes, the size is 0 and the current item becomes -1.
    if (doc_.m_nCurrentItem >= doc_.m_playItems.GetSize()) doc_.m_nCurrentItem = doc_.m_playItems.GetSize() - 1;
    deleted = true;
  }
  if (deleted) {
    host_.SetModified();
    host_.UpdateAllViews(0);
  }
  // Sent whenever something was selected, even if every item was refused; the modified flag and
  // hint 0 above need a real removal.
  if (!chosen.empty()) host_.UpdateAllViews(1);
  EndDialog(ui::IDOK);
}

// ---- sequence

CVwEditSeq::CVwEditSeq() : CVwPage(7514, 0, QStringLiteral("Creating a play sequence")) {
  label_ = new QLabel(this);
  named(label_, 1075);
  body()->addWidget(label_);
  auto* lists = new QHBoxLayout;
  items_ = new QListWidget(this);
  named(items_, 1047);
  seq_ = new QListWidget(this);
  named(seq_, 1046);
  for (QListWidget* l : {items_, seq_}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* middle = new QVBoxLayout;
  QPushButton* add = addButton(1072, QStringLiteral("&Add >>"));
  QPushButton* remove = addButton(1073, QStringLiteral("<< &Remove"));
  QPushButton* file = addButton(1074, QStringLiteral("Add &File..."));
  middle->addStretch();
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addSpacing(12);
  middle->addWidget(file);
  middle->addStretch();
  lists->addWidget(items_, 1);
  lists->addLayout(middle);
  lists->addWidget(seq_, 1);
  body()->addLayout(lists, 1);
  connect(add, &QPushButton::clicked, this, &CVwEditSeq::OnAddItems);
  connect(remove, &QPushButton::clicked, this, &CVwEditSeq::OnRemoveItems);
  connect(file, &QPushButton::clicked, this, &CVwEditSeq::OnAddFile);
  setMinimumSize(600, 240);
}

QString CVwEditSeq::label() const { return label_->text(); }

// Sets the thumbnail size the first time the page is shown; a thumbSize of 0 means it has not been
// measured yet. Later shows keep the first size.
void CVwEditSeq::showEvent(QShowEvent* event) {
  CVwPage::showEvent(event);
  // The page has its size once shown: the thumbnails follow the list's inner width.
  if (thumbSize != 0) return;
  // A third of the list's inner width, rounded up to a multiple of 4. A width of 200 gives 200 / 3
  // = 66, then (66 + 3) / 4 = 17, and 17 * 4 = 68.
  thumbSize = (items_->viewport()->width() / 3 + 3) / 4 * 4;
  for (QListWidget* l : {items_, seq_}) l->setIconSize(QSize(thumbSize, thumbSize));
}

// Opens the sequence that seqCounter points at and moves the counter on, so while the page is
// shown the counter is one past the sequence on it. GetNextPage and GetPrevPage both count on
// that. If there is no such sequence, the counter, the label and the working copy stay as they
// were.
bool CVwEditSeq::OnSetActive() {
  if (!CVwPage::OnSetActive()) return false;
  CVCDWizard* z = vcd();
  int listIndex = -1;
  if (CPSDPlayList* seq = z->PlaySequence(z->seqCounter, &listIndex)) {
    ++z->seqCounter;
    host().ShowSequencesTab();
    // The view's append and remove calls act on the sequence it shows, so the right one has to be
    // selected before the user can edit.
    if (host().HasSequenceView()) host().SelectSequence(listIndex);
    // The page edits its own copy of the play item indexes and passes each change on to the
    // sequence view, if there is one. Both must receive the same changes in the same order, or
    // their positions drift apart.
    copy = seq->playItems;
    label_->setText(WizardString(345) + qs(seq->name));
  }
  enableButtons();
  refill();
  return true;
}

void CVwEditSeq::enableButtons() {
  CHalvaneWizard::EnableDlgItem(this, 1072, doc().m_playItems.GetSize() > 0);
  CHalvaneWizard::EnableDlgItem(this, 1073, !copy.empty());
}

// Rebuilds both lists from the document and the working copy. This deletes the old rows and their
// selection, so callers must finish with any row pointers first. The last row of the sequence
// becomes current.
void CVwEditSeq::refill() {
  auto row = [this](int item) {
    auto* r = new QListWidgetItem(qs(doc().m_playItems.GetItemName(item)));
    const QImage pic = pictureOf(doc(), item);
    if (!pic.isNull()) r->setIcon(QIcon(QPixmap::fromImage(pic)));
    // The data is the play item index in both lists; a row's position in the sequence list is its
    // position in the working copy.
    r->setData(Qt::UserRole, item);
    return r;
  };
  items_->clear();
  for (int i = 0; i < doc().m_playItems.GetSize(); ++i) items_->addItem(row(i));
  seq_->clear();
  for (std::uint16_t i : copy) seq_->addItem(row(i));
  if (seq_->count()) seq_->setCurrentRow(seq_->count() - 1);
}

// Appends the selected play items to the end of the sequence. Nothing checks for duplicates, so an
// item may occur in it more than once. Without a selection the focus moves to the list, as a hint
// to choose something.
void CVwEditSeq::OnAddItems() {
  QList<QListWidgetItem*> chosen = items_->selectedItems();
  if (chosen.isEmpty()) {
    if (items_->count()) items_->setFocus();
    return;
  }
  // selectedItems() promises no order, so the rows are sorted to add the items as they stand in
  // the list.
  std::sort(chosen.begin(), chosen.end(), [this](auto* a, auto* b) { return items_->row(a) < items_->row(b); });
  for (QListWidgetItem* r : chosen) {
    const int item = r->data(Qt::UserRole).toInt();
    copy.push_back(std::uint16_t(item));
    if (host().HasSequenceView()) host().AppendToSequence(item);
  }
  refill();
  enableButtons();
}

void CVwEditSeq::OnRemoveItems() {
  std::vector<int> rows;
  for (QListWidgetItem* r : seq_->selectedItems()) rows.push_back(seq_->row(r));
  if (rows.empty()) {
    if (seq_->count()) seq_->setFocus();
    return;
  }
  std::sort(rows.begin(), rows.end());
  // Removes from the last row to the first, so the positions still to be removed stay valid in
  // both the view and the copy.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (host().HasSequenceView()) host().RemoveFromSequence(*it, 1);
    copy.erase(copy.begin() + *it);
  }
  refill();
  enableButtons();
  // Overrides the last row chosen by refill() with the one before the first removed: after
  // removing rows 2 and 3, row 1 is current; after removing row 0, row 0 is.
  if (!copy.empty()) seq_->setCurrentRow(std::max(0, rows.front() - 1));
}

// Adds files as play items and also appends them to the sequence. The views are updated after each
// file, before the sequence view is given the new index; the modified flag is set once at the end,
// and not at all if no file was accepted.
void CVwEditSeq::OnAddFile() {
  std::unique_ptr<SourceDrive> drive;
  bool added = false;
  for (const std::string& path : askMediaFiles()) {
    const int item = doc().AddMediaFile(path, drive);
    if (item < 0) continue;
    host().UpdateAllViews(1);
    copy.push_back(std::uint16_t(item));
    if (host().HasSequenceView()) host().AppendToSequence(item);
    added = true;
  }
  if (!added) return;
  host().SetModified();
  refill();
  enableButtons();
}

// The page follows itself while further sequences exist, without moving routePos. seqCounter is
// already one past the sequence shown, so PlaySequence(seqCounter) asks for the next one. After
// the first sequence the counter is 1 and the route goes on instead; a later visit that opens
// sequence 1 raises it to 2, and from then on the remaining sequences follow one after another.
int CVwEditSeq::GetNextPage(CHalvaneWizard&, int& index) {
  CVCDWizard* z = vcd();
  if (z->routePos >= 0 && z->routePos < int(z->route.size()) && z->seqCounter > 1 && z->PlaySequence(z->seqCounter)) {
    index = kPageEditSeq;
    return 1;
  }
  return z->NextByRoute(index);
}

int CVwEditSeq::GetPrevPage(CHalvaneWizard&, int& index) {
  CVCDWizard* z = vcd();
  // Returning 0 means there is no previous page.
  if (z->routePos <= 1 || z->routePos > int(z->route.size())) return 0;
  if (z->seqCounter > 2) {
    // Two steps back, because OnSetActive will add one again. With sequence 2 on the page the
    // counter is 3; it drops to 1, sequence 1 is opened and the counter ends at 2.
    z->seqCounter -= 2;
    index = kPageEditSeq;
    return 1;
  }
  // Takes back this page's own increment before leaving it, so that coming forward again opens the
  // same sequence.
  if (z->seqCounter > 0) --z->seqCounter;
  return z->PrevByRoute(index);
}

// ---- menu page background

CVwNewMenuPage::CVwNewMenuPage(int preset)
    : CVwPage(130, 7511, QStringLiteral("Menu page background")), preset_(preset) {
  addText(QStringLiteral("Choose the play item whose picture is the background of the menu page."));
  combo_ = new QComboBox(this);
  named(combo_, 1042);
  body()->addWidget(combo_);
  QPushButton* add = addButton(1045, QStringLiteral("&Add from file..."));
  auto* row = new QHBoxLayout;
  row->addWidget(add);
  row->addStretch();
  body()->addLayout(row);
  preview_ = new CPreviewWnd(this);
  named(preview_, 1041);
  preview_->setFixedSize(160, 120);
  body()->addWidget(preview_);
  body()->addStretch();
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] { selectionChanged(); });
  connect(add, &QPushButton::clicked, this, &CVwNewMenuPage::OnAddFromFile);
}

bool CVwNewMenuPage::OnInitDialog() {
  const bool ok = CVwPage::OnInitDialog();
  // The proposed background was only stored by the constructor, since filling the box needs the
  // document. A preset of -1 matches no row, and the first one is chosen.
  fill(preset_);
  return ok;
}

// Refills the box and selects play item `wanted`, or the first row if it is not there, or nothing
// when there are no play items.
void CVwNewMenuPage::fill(int wanted) {
  // Holds back the signals of clearing, adding and selecting, which would otherwise update the
  // preview for passing states; selectionChanged() is called once at the end instead.
  QSignalBlocker block(combo_);
  combo_->clear();
  // A sorted list: rows by name.
  std::vector<std::pair<QString, int>> rows;
  for (int i = 0; i < doc().m_playItems.GetSize(); ++i) rows.emplace_back(qs(doc().m_playItems.GetItemName(i)), i);
  // Ignores case; the stable sort keeps play items with equal names in document order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  // Sorting breaks the link between row and play item, so each row carries its index as data.
  // SelectedItem() reads that data, never the row number.
  for (const auto& [name, index] : rows) combo_->addItem(name, index);
  const int at = combo_->findData(wanted);
  combo_->setCurrentIndex(at >= 0 ? at : (combo_->count() ? 0 : -1));
  block.unblock();
  selectionChanged();
}

void CVwNewMenuPage::selectionChanged() {
  const int item = SelectedItem();
  preview_->SetPicture(item >= 0 ? doc().m_playItems.GetItemPicture(item) : nullptr);
}

int CVwNewMenuPage::SelectedItem() const { return combo_->currentIndex() >= 0 ? combo_->currentData().toInt() : -1; }

// Judged by the preview and not by the selection: a selected play item that has no picture does
// not count as a background.
bool CVwNewMenuPage::HasBackground() const { return preview_->picture() != nullptr; }

void CVwNewMenuPage::OnAddFromFile() {
  // One file: the background is one play item.
  const std::vector<std::string> paths = panes::AskMediaFiles(WizardString(358), WizardString(400), false);
  if (paths.empty()) return;
  std::unique_ptr<SourceDrive> drive;
  preset_ = doc().AddMediaFile(paths.front(), drive);
  // The file was not accepted. Clearing the preview makes HasBackground() false, although the box
  // keeps its row.
  if (preset_ < 0) {
    preview_->SetPicture(nullptr);
    return;
  }
  host().SetModified();
  host().UpdateAllViews(1);
  fill(preset_);
}

int CVwNewMenuPage::GetNextPage(CHalvaneWizard&, int& index) { return vcd()->NextByRoute(index); }

// From the second menu page on, Back leads to the choices page of the menu page before, not to the
// page that precedes this one on the route. The counter is lowered first, since the reopening
// works with the lowered number.
int CVwNewMenuPage::GetPrevPage(CHalvaneWizard&, int& index) {
  CVCDWizard* z = vcd();
  if (z->menuPageCounter > 0) {
    --z->menuPageCounter;
    z->ReopenMenuPage(z->menuPageCounter);
    auto six = std::find(z->route.begin(), z->route.end(), std::uint16_t(kPageMenuSeq));
    if (z->menuPage() && six != z->route.end()) {
      index = kPageMenuSeq;
      // Restores the rule that routePos is one past the page shown, now for the page found by
      // search.
      z->routePos = int(six - z->route.begin()) + 1;
      return 1;
    }
  }
  return z->PrevByRoute(index);
}

// ---- number of choices

CVwMenuNumSel::CVwMenuNumSel() : CVwPage(7503, 7511, QStringLiteral("Menu choices")) {
  addText(
      QStringLiteral("How many choices should the menu page offer? The viewer picks one with the number "
                     "keys of the Video CD player."));
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Number of menu &choices:"), this);
  edit_ = new QLineEdit(this);
  label->setBuddy(edit_);
  named(edit_, 1044);
  edit_->setMaximumWidth(60);
  spin_ = new QSpinBox(this);
  named(spin_, 1043);
  // The same limits as the check in DoDataExchange; change them together.
  spin_->setRange(0, 99);
  spin_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Narrow enough to leave just the arrows visible; the number itself is shown in the edit box
  // beside it, which the arrows fill through the connection below and which DoDataExchange reads.
  spin_->setFixedWidth(22);
  row->addWidget(label);
  row->addWidget(edit_);
  row->addWidget(spin_);
  row->addStretch();
  body()->addLayout(row);
  preview_ = new CPreviewWnd(this);
  named(preview_, 1041);
  preview_->setFixedSize(160, 120);
  body()->addWidget(preview_);
  body()->addStretch();
  // The spin control is the edit box's buddy.
  connect(spin_, &QSpinBox::valueChanged, this, [this](int v) { edit_->setText(QString::number(v)); });
}

void CVwMenuNumSel::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(edit_, number);
  if (dx.m_bSaveAndValidate) dx.MinMax(edit_, number, 0, 99);
}

// Takes the number of choices from the open menu page if it already has selections; otherwise the
// earlier number stays, with 1 in place of a negative one. Without a menu page both number and
// background keep their values.
bool CVwMenuNumSel::OnSetActive() {
  if (!CVwPage::OnSetActive()) return false;
  if (CPSDSelList* page = vcd()->menuPage()) {
    if (!page->selections.empty())
      number = int(page->selections.size());
    else if (number < 0)
      number = 1;
    // The menu page counts play items from 1, this page from 0. A playItem of 0 becomes -1, for
    // which no picture is shown.
    background = int(page->playItem) - 1;
  }
  {
    // Sets the arrows without firing valueChanged; the edit box gets its text from
    // UpdateData(false) just after. The clamp limits the spin value alone and leaves `number`
    // untouched.
    QSignalBlocker block(spin_);
    spin_->setValue(std::clamp(number, 0, 99));
  }
  UpdateData(false);
  preview_->SetPicture(background >= 0 && background < doc().m_playItems.GetSize()
                           ? doc().m_playItems.GetItemPicture(background)
                           : nullptr);
  return true;
}

int CVwMenuNumSel::GetNextPage(CHalvaneWizard&, int& index) { return vcd()->NextByRoute(index); }
int CVwMenuNumSel::GetPrevPage(CHalvaneWizard&, int& index) { return vcd()->PrevByRoute(index); }

// ---- choices

namespace {

// A row: its number right-aligned in a column as wide as "99", a small sign, the name.
class ChoiceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints the row completely without calling the base class, so the background, the selection
  // colours and the focus frame all have to be drawn here. The number comes from the row's user
  // data and the name from its text.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(option.rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QFontMetrics fm(option.font);
    const int numberWidth = fm.horizontalAdvance(QStringLiteral("99"));
    QRect r = option.rect;
    p->drawText(QRect(r.left() + 3, r.top(), numberWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(index.data(Qt::UserRole).toInt()));
    // A 15 pixel square, centred in the height: in a row 19 high it starts 2 pixels below the top.
    // The text after it is placed relative to this square.
    const QRect sign(r.left() + 3 + numberWidth + 2, r.top() + (r.height() - 15) / 2, 15, 15);
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(QColor(0x40, 0x80, 0xC0));
    p->setPen(Qt::NoPen);
    p->drawEllipse(sign.adjusted(1, 1, -1, -1));
    p->setBrush(Qt::white);
    p->drawPolygon(
        QPolygon({sign.topLeft() + QPoint(5, 4), sign.topLeft() + QPoint(11, 7), sign.topLeft() + QPoint(5, 10)}));
    p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    p->drawText(QRect(sign.right() + 5, r.top(), r.right() - sign.right() - 5, r.height()), Qt::AlignVCenter,
                index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      p->setBrush(Qt::NoBrush);
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The base size knows only the name; 40 more pixels make room for the number and the sign, and
    // a height of at least 19 lets the 15 pixel sign fit.
    return {s.width() + 40, std::max(s.height(), 19)};
  }
};

}  // namespace

// setItemDelegate does not take ownership, so the delegate is made a child of the list and is
// deleted with it.
CMenuChoiceList::CMenuChoiceList(QWidget* parent) : QListWidget(parent) { setItemDelegate(new ChoiceDelegate(this)); }

CVwMenuSeq::CVwMenuSeq() : CVwPage(7504, 7511, QStringLiteral("Menu choices and play sequences")) {
  addText(
      QStringLiteral("Each menu choice starts a play sequence. Click \"Edit\" to choose or name the "
                     "sequence of the selected choice."));
  auto* row = new QHBoxLayout;
  list_ = new CMenuChoiceList(this);
  named(list_, 1046);
  row->addWidget(list_, 1);
  auto* side = new QVBoxLayout;
  QPushButton* edit = addButton(1048, QStringLiteral("&Edit"));
  side->addWidget(edit);
  preview_ = new CPreviewWnd(this);
  named(preview_, 1041);
  preview_->setFixedSize(120, 90);
  side->addWidget(preview_);
  side->addStretch();
  row->addLayout(side);
  body()->addLayout(row, 1);
  connect(edit, &QPushButton::clicked, this, &CVwMenuSeq::OnEdit);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
}

bool CVwMenuSeq::OnSetActive() {
  if (!CVwPage::OnSetActive()) return false;
  // Choices go on counting after those of the view's existing pages; without a menu view they
  // start at 1. This has to be known before Refill(), which builds the default names from it.
  firstChoice = host().HasMenuView() ? host().NextChoiceNumber() : 1;
  if (CPSDSelList* page = vcd()->menuPage()) background = int(page->playItem) - 1;
  preview_->SetPicture(background >= 0 && background < doc().m_playItems.GetSize()
                           ? doc().m_playItems.GetItemPicture(background)
                           : nullptr);
  Refill();
  return true;
}

// Fills the list in one of two ways: from the selections of a menu page that is already in the
// layout, or with proposed names for rowCount new choices.
void CVwMenuSeq::Refill() {
  list_->clear();
  CVCDWizard* z = vcd();
  const CPSDListArray& lists = doc().m_lists;
  CPSDSelList* page = z->menuPage();
  auto add = [this](const std::string& name, int number) {
    auto* r = new QListWidgetItem(qs(name));
    r->setData(Qt::UserRole, number);
    list_->addItem(r);
  };
  // The order of the tests matters: the page is dereferenced only after the wizard has confirmed
  // that it is in the layout.
  if (z->IsMenuPageInLayout() && !page->selections.empty()) {
    rowCount = int(page->selections.size());
    for (int i = 0; i < rowCount; ++i) {
      std::uint16_t number = 0;
      const std::uint16_t target = page->GetSelection(i, number);
      // Selections hold list ids, not positions. One whose id is not found gets no row, so the
      // list can have fewer rows than rowCount.
      const int at = lists.FindListById(target);
      if (at >= 0) add(lists.GetListName(at), number);
    }
  } else {
    for (int i = 0; i < rowCount; ++i) {
      const int number = firstChoice + i;
      // Appended until the document has no list of that name. For number 3, a taken name gets
      // "_3", and if that is taken as well it ends in "_3_3".
      const std::string suffix = "_" + std::to_string(number);
      std::string name = FormatString(IDS_PLAY_SEQUENCE_NAME, long(number));
      while (lists.FindListByName(name) >= 0) name += suffix;
      add(name, number);
    }
  }
  if (list_->count()) list_->setCurrentRow(0);
}

// Changes only the text of the row in this page's list; no list in the document is renamed here. A
// cancelled dialog or an empty name leaves the row as it was.
void CVwMenuSeq::OnEdit() {
  const int row = list_->currentRow();
  if (row < 0) return;
  CSeqNameDlg dlg(doc(), *list_, row, window());
  if (dlg.DoModal() != ui::IDOK || dlg.name.isEmpty()) return;
  list_->item(row)->setText(dlg.name);
}

int CVwMenuSeq::GetNextPage(CHalvaneWizard&, int& index) { return vcd()->NextByRoute(index); }
int CVwMenuSeq::GetPrevPage(CHalvaneWizard&, int& index) { return vcd()->PrevByRoute(index); }

// ---- Edit Sequence Name

CSeqNameDlg::CSeqNameDlg(const CReelfxDoc& doc, const QListWidget& choices, int row, QWidget* parent)
    : ui::CDialog(parent, 133) {
  setWindowTitle(QStringLiteral("Edit Sequence Name"));
  auto* v = new QVBoxLayout(this);
  edit_ = new QLineEdit(this);
  named(edit_, 1069);
  // The same limit as the MaxChars check in DoDataExchange.
  edit_->setMaxLength(30);
  auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
  nameLabel->setBuddy(edit_);
  v->addWidget(nameLabel);
  v->addWidget(edit_);
  auto* available = new QLabel(QStringLiteral("&Available play sequences:"), this);
  v->addWidget(available);
  combo_ = new QComboBox(this);
  named(combo_, 1070);
  available->setBuddy(combo_);
  v->addWidget(combo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  named(buttons->button(QDialogButtonBox::Ok), 1);
  named(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  v->addWidget(buttons);
  // Adds a name unless an entry already in the box starts with it, ignoring case. "Part 1" is
  // therefore not offered after "Part 10", while in the opposite order both appear. Empty names
  // are skipped.
  auto offer = [this](const QString& text, int data) {
    if (text.isEmpty()) return;
    for (int i = 0; i < combo_->count(); ++i)
      if (combo_->itemText(i).startsWith(text, Qt::CaseInsensitive)) return;
    combo_->addItem(text, data);
  };
  for (int i = 0; i < choices.count(); ++i) offer(choices.item(i)->text(), i);
  // The data tells the two sources apart: rows of the choice list count from 0, the document's
  // lists from 100. They don't overlap as long as there are at most 100 choices.
  for (int i = 0; i < doc.m_lists.GetSize(); ++i) offer(qs(doc.m_lists.GetListName(i)), 100 + i);
  const QString current = choices.item(row) ? choices.item(row)->text() : QString();
  int at = 0;
  // Finds the current name by the same prefix rule by which offer() may have left it out, so a
  // name covered by a longer entry selects that entry. An empty name selects the first one.
  for (int i = 0; !current.isEmpty() && i < combo_->count(); ++i)
    if (combo_->itemText(i).startsWith(current, Qt::CaseInsensitive)) {
      at = i;
      break;
    }
  if (combo_->count()) combo_->setCurrentIndex(at);
  name = current;
  // `activated` fires for a choice made by the user and not for setCurrentIndex above, so the
  // preselection does not overwrite the name in the edit box.
  connect(combo_, &QComboBox::activated, this, [this](int i) { edit_->setText(combo_->itemText(i)); });
}

void CSeqNameDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(edit_, name);
  if (dx.m_bSaveAndValidate) dx.MaxChars(edit_, name, 30);
}

// ---- text page

CVwTempl::CVwTempl() : CVwPage(7500, 7511, QString()) {
  // One page object serves several places on the route, so title, text and button start empty and
  // are filled each time the page is activated.
  text_ = new QLabel(this);
  named(text_, 1076);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  body()->addWidget(text_, 1);
  auto* row = new QHBoxLayout;
  button_ = addButton(1010, QString());
  hidden_ = addButton(1008, QString());
  row->addStretch();
  row->addWidget(hidden_);
  row->addWidget(button_);
  body()->addLayout(row);
  button_->hide();
  hidden_->hide();
  hidden_->setEnabled(false);
  connect(button_, &QPushButton::clicked, this, &CVwTempl::OnButton);
}

// Finds out where on the route the page now stands and takes its texts and its button from the
// table. Without a matching row, kind stays 0, the title and button are hidden and the text is
// empty.
bool CVwTempl::OnSetActive() {
  if (!CVwPage::OnSetActive()) return false;
  CVCDWizard* z = vcd();
  struct Row {
    int type, at, kind;
    unsigned title, body, button;
  };
  // Columns: type of Video CD, position on the route, kind, then the string ids of title, text and
  // button, with 0 for no button. For type 1 with routePos 9 the position is 8, so kind 5, title
  // 485, text 490 and button 486 apply.
  static constexpr Row kRows[] = {{0, 2, 1, 482, 488, 0}, {0, 4, 3, 480, 487, 481}, {1, 2, 2, 483, 489, 0},
                                  {1, 4, 4, 484, 491, 0}, {1, 8, 5, 485, 490, 486}, {1, 10, 3, 480, 487, 481}};
  kind = 0;
  unsigned title = 0, text = 0, button = 0;
  for (const Row& r : kRows)
    if (r.type == z->vcdType && r.at == z->routePos - 1) {
      kind = r.kind, title = r.title, text = r.body, button = r.button;
      break;
    }
  // This kind stands ahead of the first sequence page of the type 1 route; the reset makes that
  // page begin with the first sequence, also after going back and forth.
  if (kind == 2) z->seqCounter = 0;
  title_->setText(title ? WizardString(title) : QString());
  title_->setVisible(title != 0);
  z->SetTitleFont(this, 7000);
  text_->setText(text ? WizardString(text) : QString());
  button_->setText(button ? WizardString(button) : QString());
  button_->setVisible(button != 0);
  return true;
}

// Screen position for the player's bottom-left corner, just outside the button's own.
// QRect::bottom() is top + height - 1, so a button at (300, 400) with a height of 24 gives (298,
// 425). It still works while the button is hidden during playback.
QPoint CVwTempl::playerAnchor() const {
  const QRect r(button_->mapToGlobal(QPoint(0, 0)), button_->size());
  return {r.left() - 2, r.bottom() + 2};
}

// The button has two uses, told apart by kind: 5 asks for another menu page, 3 plays the layout.
// For the other kinds it does nothing.
void CVwTempl::OnButton() {
  if (kind == 5) {
    // Must be set before OnNext(), because GetNextPage() reads the flag to leave the usual route.
    addPage = true;
    vcd()->OnNext();
    return;
  }
  if (kind != 3) return;
  const CPSDListArray& lists = doc().m_lists;
  // Nothing to play: no lists at all, or a single one that is empty.
  if (lists.GetSize() == 0 || (lists.GetSize() == 1 && lists.GetAt(0)->IsEmpty())) return;
  if (playing_) host().StopPlayback();
  playing_ = false;
  // The player may stop after the page has been deleted; the guarded pointer is then null and the
  // callback does nothing.
  QPointer<CVwTempl> self(this);
  const bool started = host().StartPlayback(this, playerAnchor(), [self] {
    if (!self) return;
    self->playing_ = false;
    self->button_->show();
  });
  // If no player could be opened, the button stays visible and can be pressed again.
  if (!started) return;
  playing_ = true;
  button_->hide();
}

void CVwTempl::PlayerMoved() {
  if (playing_) host().MovePlayback(playerAnchor());
}

// Stops the player before the page is left, so that it does not go on over another page. The
// button hidden for playback is shown again by the next OnSetActive.
bool CVwTempl::OnKillActive() {
  if (playing_) {
    host().StopPlayback();
    playing_ = false;
  }
  return CVwPage::OnKillActive();
}

int CVwTempl::GetNextPage(CHalvaneWizard&, int& index) {
  CVCDWizard* z = vcd();
  // At the end of the route, or without one, there is no next page.
  if (z->routePos < 0 || z->routePos >= int(z->route.size())) return 0;
  if (addPage) {
    // The flag counts for one step only; a later Next follows the route as usual.
    addPage = false;
    // Goes back to the menu background page for another round. The loop after it lowers routePos
    // until the entry before it is that page, so the rest of the route runs again from there.
    index = kPageNewMenuPage;
    while (z->routePos > 0 && z->route[std::size_t(z->routePos - 1)] != kPageNewMenuPage) --z->routePos;
    return 1;
  }
  return z->NextByRoute(index);
}

int CVwTempl::GetPrevPage(CHalvaneWizard&, int& index) { return vcd()->PrevByRoute(index); }

// ---- final page

CVwTerm::CVwTerm() : CVwPage(7507, 7514, QStringLiteral("Ready to Create CD.")) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("The layout of your Video CD is ready. What would you like to do now?"));
  const char* texts[3] = {"&Create the CD now.", "Create a Disc Image File now.",
                          "Make changes before creating the CD."};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(texts[i]), this);
    named(r, 7036 + unsigned(i));
    // The group id, 0 to 2 in the order of the texts, is the value stored in `choice`; reordering
    // the texts changes its meaning.
    group_->addButton(r, i);
    body()->addWidget(r);
  }
  body()->addStretch();
}

void CVwTerm::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    // With no button checked the result is 0, the first option.
    choice = std::max(0, group_->checkedId());
  } else if (QAbstractButton* b = group_->button(choice)) {
    b->setChecked(true);
  }
}

int CVwTerm::GetPrevPage(CHalvaneWizard&, int& index) { return vcd()->PrevByRoute(index); }

}  // namespace vcdforge::wizard
