// The disc wizard's page base, its pictures, and the choice and finish pages.
#include "apps/discforge/shell/disc_wizard_pages.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include "apps/discforge/dataview/path_display.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/sys_utils.h"
#include "model/engine/disc_image_file.h"
#include "model/preferences/volume_info.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

using wizard::CHalvaneWizard;

// ---- pictures

QImage DiscWizardPicture(unsigned bitmapId) {
  // The new image holds undefined pixels, so the gradient fill must cover the whole rectangle
  // before anything else is drawn.
  QImage img(112, 200, QImage::Format_RGB32);
  QLinearGradient sky(0, 0, 0, 200);
  sky.setColorAt(0, QColor(0x18, 0x30, 0x70));
  sky.setColorAt(1, QColor(0x60, 0x90, 0xD0));
  QPainter p(&img);
  p.fillRect(img.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // A disc, and over it the sign of the page's subject.
  const QRectF disc(14, 60, 84, 84);
  QRadialGradient shine(disc.center(), 42);
  shine.setColorAt(0, QColor(0xF0, 0xF0, 0xF8));
  shine.setColorAt(0.6, QColor(0xB8, 0xC8, 0xE0));
  shine.setColorAt(1, QColor(0xE8, 0xD8, 0xF0));
  p.setPen(QPen(QColor(0x30, 0x30, 0x40), 1.5));
  p.setBrush(shine);
  p.drawEllipse(disc);
  // The hole uses the sky's bottom colour, so it looks cut through the disc.
  p.setBrush(QColor(0x60, 0x90, 0xD0));
  p.drawEllipse(disc.center(), 9, 9);
  // This yellow pen and empty brush are the starting point for the signs below; the folder
  // replaces both, the note only the brush, and the others draw lines with the pen as it is.
  p.setPen(QPen(QColor(0xFF, 0xD0, 0x40), 3));
  p.setBrush(Qt::NoBrush);
  switch (bitmapId) {
    case 7518:
    case 7520:  // data: a folder
      p.setBrush(QColor(0xF0, 0xC8, 0x50));
      p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1.5));
      p.drawRect(QRectF(34, 150, 44, 30));
      p.drawRect(QRectF(34, 144, 18, 8));
      break;
    case 7517:
    case 7521:  // audio: a note
      p.setBrush(QColor(0xFF, 0xD0, 0x40));
      p.drawEllipse(QRectF(40, 168, 14, 10));
      p.drawLine(QPointF(53, 172), QPointF(53, 148));
      p.drawLine(QPointF(53, 148), QPointF(68, 154));
      break;
    case 7523:
    case 7514:  // image and finish: a check mark
      p.drawLine(QPointF(38, 164), QPointF(52, 178));
      p.drawLine(QPointF(52, 178), QPointF(78, 148));
      break;
    case 7519:  // hand-over: an arrow
      p.drawLine(QPointF(30, 164), QPointF(80, 164));
      p.drawLine(QPointF(68, 152), QPointF(80, 164));
      p.drawLine(QPointF(68, 176), QPointF(80, 164));
      break;
    default:  // welcome and choices: a star
      for (int i = 0; i < 4; ++i) {
        QTransform t;
        // Points are rotated about the origin first and then moved to (56, 164), so the four lines
        // cross there and form eight rays, 45 degrees apart.
        t.translate(56, 164).rotate(45.0 * i);
        p.drawLine(t.map(QPointF(-14, 0)), t.map(QPointF(14, 0)));
      }
      break;
  }
  p.setPen(QColor(0xFF, 0xFF, 0xFF));
  QFont f = p.font();
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 14, 112, 30), Qt::AlignCenter, QStringLiteral("Disc Wizard"));
  return img;
}

// ---- the page base

CDwPage::CDwPage(unsigned templateId, unsigned bitmapId, const QString& title)
    : CWizardPage(templateId), bitmapId_(bitmapId) {
  // The picture stands on the left and a column on the right, holding the title, if there is one,
  // above the body layout. Derived pages add their controls to the body in the order they should
  // appear.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  picture_ = new wizard::CPictureWnd(this);
  picture_->setObjectName(QStringLiteral("control_1002"));
  picture_->setFixedSize(116, 204);
  row->addWidget(picture_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  row->addLayout(column, 1);
  if (!title.isEmpty()) {
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("control_7000"));
    column->addWidget(title_);
  }
  body_ = new QVBoxLayout;
  column->addLayout(body_, 1);
  setMinimumSize(440, 220);
}

// The cast is unchecked, so these pages may only be put into a CDiscWizShell. Callers test the
// result for null before they use it.
CDiscWizShell* CDwPage::shell() const { return static_cast<CDiscWizShell*>(wizard()); }

bool CDwPage::OnInitDialog() {
  const bool ok = CWizardPage::OnInitDialog();
  if (shell()) shell()->SetTitleFont(this, 7000);
  picture_->SetPicture(DiscWizardPicture(bitmapId_));
  picture_->SetEdge(true);
  return ok;
}

QLabel* CDwPage::addText(const QString& text) {
  auto* l = new QLabel(text, this);
  l->setWordWrap(true);
  body_->addWidget(l);
  return l;
}

// The value becomes the button's id in the group, which is what checkedValue() returns and
// checkValue() looks up. It must be unique within the group and not negative, since Qt uses -1 for
// no button.
QRadioButton* CDwPage::addRadio(QButtonGroup* group, unsigned id, const QString& text, int value) {
  auto* r = new QRadioButton(text, this);
  r->setObjectName(QStringLiteral("control_%1").arg(id));
  group->addButton(r, value);
  body_->addWidget(r);
  return r;
}

// Unlike addText() and addRadio(), this leaves the button out of the body layout, so the caller
// has to place it. Auto-default is off so that Enter in the dialog does not press it.
QPushButton* CDwPage::addButton(unsigned id, const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(QStringLiteral("control_%1").arg(id));
  b->setAutoDefault(false);
  return b;
}

void CDwPage::dragEnterEvent(QDragEnterEvent* e) {
  // A page takes part in dropping only after it has called setAcceptDrops(true), and only drags
  // that carry URLs are accepted.
  if (acceptDrops() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// URLs that are not local files are left out, so OnDropFiles() may receive fewer paths than were
// dropped, or an empty list.
void CDwPage::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  e->acceptProposedAction();
  OnDropFiles(paths);
}

// Gives -1 while no button is checked; the pages turn that into choice 0.
int checkedValue(QButtonGroup* group) { return group->checkedId(); }

void checkValue(QButtonGroup* group, int value) {
  // A value without a matching button leaves the current selection as it is.
  if (QAbstractButton* b = group->button(value)) b->setChecked(true);
}

// ---- First

CDwFirstPage::CDwFirstPage() : CDwPage(7501, 7511, QStringLiteral("Welcome")) {
  addText(QStringLiteral("Welcome to the Discforge Disc Wizard."));
  addText(QStringLiteral("Disc Wizard can guide you step-by-step through creating many different types of CDs."));
  addText(
      QStringLiteral("If you wish, you may design and create CDs without using Disc Wizard by clicking \"Cancel\"."));
  addText(QStringLiteral("To begin, click \"Next>\""));
  body()->addStretch();
}

// ---- GrossType

CDwGrossType::CDwGrossType() : CDwPage(7502, 7511, QString()) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("What would you like to do?"));
  // The ids 0, 1 and 2 are the gross type numbers passed to the shell, and
  // CDwFineTypePage::SetPrompt() and the type list filter use the same numbering. Changing one
  // means changing them all.
  addRadio(group_, 7004, QStringLiteral("&Create or Author a new CD."), 0);
  addRadio(group_, 7005, QStringLiteral("&Duplicate an existing disc or disc image."), 1);
  addRadio(group_, 7006, QStringLiteral("&Add more data to an existing CD (multisession)."), 2);
  body()->addStretch();
}

QRadioButton* CDwGrossType::radio(int value) const { return static_cast<QRadioButton*>(group_->button(value)); }

bool CDwGrossType::OnInitDialog() {
  const bool ok = CDwPage::OnInitDialog();
  // The loop bound must match the radios made in the constructor, because radio() returns null for
  // an unknown id. Without a shell all three stay disabled.
  for (int g = 0; g < 3; ++g) radio(g)->setEnabled(shell() && shell()->HasGrossType(g));
  return ok;
}

// Loading copies the shell's gross type into the radios; saving goes the other way and hands the
// choice to the shell, with 0 standing in when nothing is checked.
void CDwGrossType::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) {
    if (shell()) choice = shell()->grossType();
    checkValue(group_, choice);
    return;
  }
  const int v = checkedValue(group_);
  choice = v < 0 ? 0 : v;
  if (shell()) shell()->SetGrossType(choice);
}

// ---- FineType

namespace {
// Painting is passed on to CDwTypeListBox::drawRow(), which has the shell's icons at hand. The
// delegate only turns the style flags into selected and focused.
class TypeRowDelegate : public QStyledItemDelegate {
 public:
  explicit TypeRowDelegate(CDwTypeListBox* list) : QStyledItemDelegate(list), list_(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    list_->drawRow(*p, option.rect, index.row(), option.state & QStyle::State_Selected,
                   option.state & QStyle::State_HasFocus);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // A row always has room for the 16-pixel icon plus 4 pixels: a text height of 13 gives 20, and
    // 22 gives 26.
    return {s.width(), std::max(s.height(), 16) + 4};
  }

 private:
  CDwTypeListBox* list_;
};
}  // namespace

// Qt does not take ownership of an item delegate, so the list is made its parent and deletes it.
CDwTypeListBox::CDwTypeListBox(QWidget* parent) : QListWidget(parent) { setItemDelegate(new TypeRowDelegate(this)); }

// A row outside the list, such as the -1 of an empty selection, gives null. The pointer is
// borrowed from the shell's type list, so those entries must outlive the rows.
CDiscWizType* CDwTypeListBox::typeAt(int row) const {
  const QListWidgetItem* it = item(row);
  return it ? static_cast<CDiscWizType*>(it->data(Qt::UserRole).value<void*>()) : nullptr;
}

void CDwTypeListBox::drawRow(QPainter& p, const QRect& rect, int row, bool selected, bool focused) const {
  const QPalette& pal = palette();
  CDiscWizType* type = typeAt(row);
  if (type) {
    p.fillRect(rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics fm(font());
    const int x = rect.left() + 16 + 8;
    const int y = rect.top() + (rect.height() - fm.height()) / 2;
    // Clipping keeps a long name inside its row; restoring the painter lifts the clip again before
    // the icon and focus frame are drawn.
    p.save();
    p.setClipRect(rect);
    p.drawText(QRect(x, y, rect.right() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, type->listText);
    p.restore();
    // An icon index outside the shell's images leaves the space empty, and the text still starts
    // 24 pixels in, so names stay aligned.
    if (shell_ && type->icon >= 0 && type->icon < int(shell_->typeImages().size()))
      p.drawImage(rect.left() + 2, rect.top() + (rect.height() - 16) / 2,
                  shell_->typeImages()[std::size_t(type->icon)]);
  }
  if (focused) {
    p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
    p.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

CDwFineTypePage::CDwFineTypePage() : CDwPage(7503, 7515, QString()) {
  promptLabel_ = addText(QString());
  promptLabel_->setObjectName(QStringLiteral("control_7007"));
  list_ = new CDwTypeListBox(this);
  list_->setObjectName(QStringLiteral("control_7005"));
  body()->addWidget(list_, 1);
}

// Before the page has been shown the text is only stored, and DoDataExchange() puts it on the
// label later. Any gross type other than 0 or 1 gets prompt 7018.
void CDwFineTypePage::SetPrompt(int grossType) {
  prompt = ui::loadString(grossType == 0 ? 7016 : grossType == 1 ? 7017 : 7018);
  if (wasShown()) fillControls();
}

void CDwFineTypePage::DoDataExchange(ui::CDataExchange& dx) {
  CDiscWizShell* w = shell();
  if (!dx.m_bSaveAndValidate) {
    // The list needs the shell before its rows are painted, since drawRow() fetches the icons
    // through it.
    list_->setShell(w);
    promptLabel_->setText(prompt);
    list_->clear();
    if (!w) return;
    for (const auto& t : w->discTypes()) {
      if (t->grossType != w->grossType()) continue;
      // Passing the list as parent already appends the item, so no addItem() call follows.
      auto* item = new QListWidgetItem(t->listText, list_);
      item->setData(Qt::UserRole, QVariant::fromValue<void*>(t.get()));
    }
    // Selecting the first row gives GetNextPage() a type to work with even if the user clicks
    // nothing.
    if (list_->count()) list_->setCurrentRow(0);
    return;
  }
  if (w) w->SelectType(list_->typeAt(list_->currentRow()));
}

// Returns 1 with the index set to the page to go to, or 0 with it untouched when no type is
// selected or its kind has no page here. The choice is read from the list itself, not from the
// shell's selected type. Mixed discs take the data page, and the view is switched along with the
// page.
int CDwFineTypePage::GetNextPage(CHalvaneWizard&, int& index) {
  CDiscWizType* type = list_->typeAt(list_->currentRow());
  if (!type || !shell()) return 0;
  switch (type->kind) {
    case CDiscWizType::kData:
    case CDiscWizType::kMixed:
      index = kPageDataTrans;
      shell()->ShowDataView();
      return 1;
    case CDiscWizType::kAudio:
      index = kPageAudioTrans;
      shell()->ShowAudioView();
      return 1;
    case CDiscWizType::kImage: index = kPageImageSel; return 1;
    default: return 0;
  }
}

// ---- ExtTerm

CDwExtTermPage::CDwExtTermPage() : CDwPage(7506, 7519, QStringLiteral("Transferring to...")) {
  launch_ = addText(QString());
  launch_->setObjectName(QStringLiteral("control_7020"));
  click_ = addText(QString());
  click_->setObjectName(QStringLiteral("control_7018"));
  close_ = addText(QString());
  close_->setObjectName(QStringLiteral("control_7019"));
  body()->addStretch();
}

void CDwExtTermPage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) return;
  // The texts are rebuilt from the selected type on each load; without one, the strings from the
  // previous load stay in place.
  if (CDiscWizType* t = shell() ? shell()->selectedType() : nullptr) {
    launchText = t->launchText;
    closeText = ui::formatMessage(7019, {t->appName});
    clickText = ui::formatMessage(7020, {t->appName});
  }
  launch_->setText(launchText);
  click_->setText(clickText);
  close_->setText(closeText);
}

// ---- ImageSel

CDwImageSelPage::CDwImageSelPage() : CDwPage(7514, 7523, QStringLiteral("Disc Image File")) {
  addText(
      QStringLiteral("Click \"Select\" to choose the image file you want to duplicate.  You can also drag a CD "
                     "Image File from a file manager to this window."));
  auto* box = new QGroupBox(QStringLiteral("Image File"), this);
  auto* l = new QHBoxLayout(box);
  path_ = new QLabel(box);
  path_->setObjectName(QStringLiteral("control_7032"));
  path_->setMinimumWidth(200);
  l->addWidget(path_, 1);
  QPushButton* select = addButton(7031, QStringLiteral("Select..."));
  // addButton() made the page the parent, so the button is moved into the group box whose layout
  // is to hold it.
  select->setParent(box);
  l->addWidget(select);
  body()->addWidget(box);
  body()->addStretch();
  connect(select, &QPushButton::clicked, this, [this] { OnSelect(); });
  setAcceptDrops(true);
}

// Only loads, because the path is stored in the shell as soon as a file is chosen or dropped. Next
// is enabled only while the shell has a path; shownPath keeps the full path, while the label may
// show a shortened one.
void CDwImageSelPage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate || !shell()) return;
  shownPath = shell()->discImagePath();
  QPushButton* next = shell()->button(wizard::kIdNext);
  if (!shownPath.isEmpty()) {
    QString shown;
    dataview::CompactPathForWindow(path_, shownPath, shown, 0);
    path_->setText(shown);
    if (next) next->setEnabled(true);
  } else {
    path_->setText(ui::loadString(7027));
    if (next) next->setEnabled(false);
  }
}

// Returns 1 for a .cif file, in any letter case, that opens for reading and lies on a local disk.
// Otherwise it shows the message itself and returns 0, so callers just stop. A wrong extension or
// a failed open gives 7029, a drive that is not local 7030.
int CDwImageSelPage::ValidateImage(const QString& path) {
  unsigned error = 0;
  const std::string p = path.toStdString();
  if (QString::fromStdString(GetFileExtension(p)).compare(QLatin1String(".cif"), Qt::CaseInsensitive) != 0) {
    error = 7029;
  } else {
    engine::CDiscImageFile image(p);
    if (!image.OpenForRead()) {
      error = 7029;
    } else {
      // The file is opened only to test it and closed at once; the drive is looked at only if that
      // worked.
      image.Close(false);
      const preferences::VolumeProbe& volumes = shell() ? shell()->volumes() : preferences::SystemVolumes();
      if (!preferences::IsLocalDisk(volumes.driveType(p))) error = 7030;
    }
  }
  if (!error) return 1;
  ui::messageBox(error, {path}, ui::MB_ICONEXCLAMATION);
  return 0;
}

void CDwImageSelPage::OnSelect() {
  ui::FileDialogRequest request;
  request.caption = QStringLiteral("Open");
  request.filter = QStringLiteral("CD Image Files (*.CIF *.cif)");
  const QString chosen = ui::fileDialogs()->getFileName(request);
  // An empty name means the dialog was cancelled, and the path chosen earlier stays in force.
  if (chosen.isEmpty() || !shell()) return;
  // Made absolute so that the stored path does not depend on the current directory.
  const QString full = QFileInfo(chosen).absoluteFilePath();
  if (!ValidateImage(full)) return;
  shell()->setDiscImagePath(full);
  fillControls();
}

// Exactly one file is accepted; an empty or longer list is ignored without a message. The window
// is activated first, so a message from ValidateImage() appears over the active wizard.
void CDwImageSelPage::OnDropFiles(const std::vector<std::string>& paths) {
  if (paths.size() != 1 || !shell()) return;
  activateWindow();
  const QString path = QString::fromStdString(paths.front());
  if (!ValidateImage(path)) return;
  shell()->setDiscImagePath(path);
  fillControls();
}

int CDwImageSelPage::GetPrevPage(CHalvaneWizard& wizard, int& index) {
  index = kPageFineType;
  // Next belongs to the whole wizard, and this page disables it while no image is chosen. Without
  // this line it would still be disabled on the type page.
  if (QPushButton* next = wizard.button(wizard::kIdNext)) next->setEnabled(true);
  return 1;
}

// fillControls() also sets Next according to the image path. If another page is active, the
// button's earlier state is put back, so refreshing this page in the background does not change
// what the user can click there.
void CDwImageSelPage::Refresh() {
  if (!wasShown() || !shell()) return;
  QPushButton* next = shell()->button(wizard::kIdNext);
  const bool wasEnabled = next && next->isEnabled();
  fillControls();
  if (next && shell()->GetActivePage() != this) next->setEnabled(wasEnabled);
}

// ---- ImageTerm

CDwImageTermPage::CDwImageTermPage() : CDwPage(7515, 7514, QStringLiteral("Ready to Create CD.")) {
  addText(
      QStringLiteral("Your disc image file is ready to be recorded.  Click \"Finish\" to record your disc image "
                     "file to CD."));
  body()->addStretch();
}

// ---- MainTerm

CDwMainTermPage::CDwMainTermPage() : CDwPage(7507, 7514, QStringLiteral("Ready to Create CD.")) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("Your disc is ready to be created.  What would you like to do?"));
  addRadio(group_, 7036, QStringLiteral("&Create the CD now."), 0);
  addRadio(group_, 7037, QStringLiteral("Create a Disc Image File now."), 1);
  addRadio(group_, 7038, QStringLiteral("Make changes before creating the CD."), 2);
  addText(QStringLiteral("Click \"Finish\" to exit Disc Wizard."));
  addText(
      QStringLiteral("If you want to make changes, you can create your CD at any time by choosing \"Create CD "
                     "From Layout...\" from the File menu."));
  body()->addStretch();
}

QRadioButton* CDwMainTermPage::radio(int value) const { return static_cast<QRadioButton*>(group_->button(value)); }

void CDwMainTermPage::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) {
    checkValue(group_, choice);
    return;
  }
  const int v = checkedValue(group_);
  choice = v < 0 ? 0 : v;
  // The finish code is set only on saving: 0 creates the CD, 1 creates an image file, and 2 keeps
  // the layout for changes. With no radio checked, choice 0 applies.
  finishCode_ = choice == 0 ? kFinishCreateCD : choice == 1 ? kFinishCreateImage : kFinishKeep;
}

int CDwMainTermPage::GetPrevPage(CHalvaneWizard& wizard, int& index) {
  // Going back leads to the stored target page; if none is set or the wizard does not contain it,
  // the type page is used instead.
  const int target = backTarget_ ? wizard.GetPageIndex(backTarget_) : -1;
  index = target >= 0 ? target : kPageFineType;
  return 1;
}

}  // namespace discforge::shell
