/*
 * Collects pages and their button masks, then shows one page at a time over a shared row of
 * buttons. Pages have to be added before create(), which measures the font, activates the starting
 * page and has CreateButtons build the row. A click runs a virtual handler; Back and Next ask the
 * page's OnKillActive, let it redirect the index and go through SetActivePage, which swaps the
 * pages, sets currentMask_ and lays the window out again. Alongside this, the application's focus
 * signal feeds CheckDefaultButton, with focusWindow_ remembering where the focus last was.
 */
#include "ui/wizard/halvane_wizard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "ui/core/command.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"

namespace wizard {

namespace {

// The index of a row is also the index of its button in buttons_. A labelId of 0 skips the string
// table, so that row takes its fallback.
struct ButtonRow {
  std::uint32_t bit;
  unsigned id;
  unsigned labelId;
  const char* fallback;  // when the program's table lacks the label
};
// Table order is the order of the row, left to right.
constexpr ButtonRow kRows[8] = {
    {kButtonBack, kIdBack, 21591, "<&Back"},      {kButtonNext, kIdNext, 21534, "&Next>"},
    {kButtonYes, kIdYes, 21536, "&Yes"},          {kButtonNo, kIdNo, 21535, "&No"},
    {kButtonFinish, kIdFinish, 21537, "&Finish"}, {kButtonOK, kIdOK, 0, "OK\n50"},
    {kButtonCancel, kIdCancel, 0, "Cancel\n50"},  {kButtonHelp, kIdHelp, 0, "&Help\n50"},
};

// The width after the label's line break, in dialog units (50 without one).
int labelWidth(const QString& label) {
  // "OK\n62" gives 62; a width that is not a number, or is zero or negative, gives 50.
  const int nl = label.indexOf('\n');
  if (nl < 0) return 50;
  bool ok = false;
  const int w = label.mid(nl + 1).trimmed().toInt(&ok);
  return ok && w > 0 ? w : 50;
}

// True for the ancestor itself too; a null widget is inside nothing.
bool inside(const QWidget* w, const QWidget* ancestor) {
  for (; w; w = w->parentWidget())
    if (w == ancestor) return true;
  return false;
}

}  // namespace

CWizardPage::CWizardPage(unsigned templateId, unsigned captionId)
    : ui::CPropertyPage(templateId, captionId ? ui::loadString(captionId) : QString()) {}

// The initial page is only stored, since no page exists yet; create() checks its range. The signal
// connected here reports focus changes of the whole application, so the slot filters them.
CHalvaneWizard::CHalvaneWizard(unsigned captionId, QWidget* parent, int initialPage)
    : ui::CDialog(parent), current_(initialPage) {
  setWindowTitle(ui::loadString(captionId));
  connect(qApp, &QApplication::focusChanged, this, &CHalvaneWizard::focusChanged);
}

CHalvaneWizard::~CHalvaneWizard() {
  // The pages die after this body; focus leaving them must not reach a half-destroyed wizard.
  qApp->disconnect(this);
}

// masks_ starts as a single 0, and each call overwrites the last entry and appends a new 0. Two
// pages thus leave {m0, m1, 0}, and masks_[i] belongs to pages_[i].
void CHalvaneWizard::AddPage(CWizardPage* page, std::uint32_t buttonMask) {
  page->wizard_ = this;
  page->setParent(this);
  page->hide();
  pages_.push_back(page);
  masks_.back() = buttonMask;
  masks_.push_back(0);
  unionMask_ |= buttonMask;
}

// Null for an index out of range, which SetActivePage relies on to turn down a bad target.
CWizardPage* CHalvaneWizard::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[std::size_t(index)] : nullptr;
}

int CHalvaneWizard::GetPageIndex(const CWizardPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (pages_[std::size_t(i)] == page) return i;
  return -1;
}

// Returns the text with its width part still attached: CreateButtons cuts the width off,
// RecalcLayout reads it.
QString CHalvaneWizard::buttonLabel(int row) {
  const ButtonRow& r = kRows[row];
  if (r.labelId && ui::hasString(r.labelId)) return ui::loadString(r.labelId).left(255);
  return QString::fromUtf8(r.fallback);
}

// Both conversions round to the nearest pixel: with baseX_ 7, 50 units are (350 + 2) / 4 = 88.
// They give 0 for these small sizes until create() has set the base units.
int CHalvaneWizard::dluX(int units) const { return (units * baseX_ + 2) / 4; }
int CHalvaneWizard::dluY(int units) const { return (units * baseY_ + 4) / 8; }

bool CHalvaneWizard::OnInitDialog() { return create(); }

// A second call returns true and changes nothing.
bool CHalvaneWizard::create() {
  if (created_) return true;
  if (pages_.empty()) return false;
  if (current_ < 0 || current_ >= GetPageCount()) current_ = 0;
  // Pages share one rectangle: the largest any of them asks for.
  QSize pageSize(0, 0);
  for (CWizardPage* p : pages_) pageSize = pageSize.expandedTo(p->sizeHint()).expandedTo(p->minimumSizeHint());
  CWizardPage* first = pages_[std::size_t(current_)];
  // SetActivePage finds the first page still hidden and so has no rectangle to hand on;
  // RecalcLayout then takes this size as the page's.
  first->resize(pageSize);
  // Must precede SetActivePage, which otherwise only records the index and shows nothing.
  created_ = true;
  SetActivePage(current_);
  // Dialog base units of the active page's font, as the system computes them.
  const QFontMetrics fm(first->font());
  // Average letter width, rounded: an advance of 390 over the 52 letters gives 15, then (15 + 1) /
  // 2 = 8.
  baseX_ = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  baseY_ = fm.height();
  gap_ = dluX(4);
  buttonWidth_ = dluX(50);
  buttonHeight_ = dluY(14);
  marginX_ = dluX(4);
  marginY_ = dluY(4);
  if (!modeless_ && !CreateButtons()) {
    created_ = false;
    return false;
  }
  // Centred over its owner, else on the screen, as every dialog is when it shows.
  if (CWizardPage* page = GetActivePage()) page->setFocus();
  QWidget* f = QApplication::focusWidget();
  if (!f || f == GetActivePage() || f == this) {
    if (QPushButton* b = GetDefaultButton()) b->setFocus();
  }
  QWidget* now = QApplication::focusWidget();
  // When the focus signal has already followed the moves above, both are equal and the default
  // mark is up to date; otherwise it is set here.
  if (now != focusWindow_) CheckDefaultButton(focusWindow_, now);
  focusWindow_ = now;
  return true;
}

bool CHalvaneWizard::CreateButtons() {
  for (int row = 0; row < 8; ++row) {
    if (!(unionMask_ & kRows[row].bit)) continue;
    QString text = buttonLabel(row);
    const int nl = text.indexOf('\n');
    if (nl >= 0) text = text.left(nl);
    // The ampersand counts towards the ten characters: "&Configure Now" becomes "&Configure".
    if (text.size() >= 10) text = text.left(10);
    auto* b = new QPushButton(text, this);
    // EnableDlgItem finds the button by this name.
    b->setObjectName(QStringLiteral("button_%1").arg(kRows[row].id));
    // Keeps Qt from moving the default mark on its own; CheckDefaultButton does that.
    b->setAutoDefault(false);
    b->setFont(GetActivePage()->font());
    b->setGeometry(0, 0, 0, 0);
    b->show();
    buttons_[row] = b;
    const unsigned id = kRows[row].id;
    connect(b, &QPushButton::clicked, this, [this, id] {
      switch (id) {
        case kIdBack: OnBack(); break;
        case kIdNext: OnNext(); break;
        case kIdYes: OnYes(); break;
        case kIdNo: OnNo(); break;
        case kIdFinish: OnFinish(); break;
        case kIdOK: OnOK(); break;
        case kIdCancel: OnCancel(); break;
        default: OnHelp(); break;
      }
    });
  }
  if (QPushButton* help = button(kIdHelp)) help->setEnabled(helpAvailable());
  if (QPushButton* back = button(kIdBack); back && current_ == 0) back->setEnabled(false);
  if (QPushButton* next = button(kIdNext); next && current_ == GetPageCount() - 1) next->setEnabled(false);
  // Activates the same page again, now that buttons and metrics exist, so that the row is shown
  // and placed. The page's OnSetActive therefore runs a second time during creation.
  SetActivePage(current_);
  return true;
}

// Null also for a known id whose bit is in no page's mask.
QPushButton* CHalvaneWizard::button(unsigned id) const {
  for (int row = 0; row < 8; ++row)
    if (kRows[row].id == id) return buttons_[row];
  return nullptr;
}

int CHalvaneWizard::SetActivePage(int index) {
  CWizardPage* page = GetPage(index);
  if (!page) return 0;
  if (!created_) {
    current_ = index;
    return 1;
  }
  CWizardPage* old = GetActivePage();
  QRect rect;
  // Hiding the page that holds the focus hands it on along the focus chain, to the first button
  // of the row: that would make "Back" the default button.
  const bool focusLeavesPage = old && old != page && inside(focusWidget(), old);
  if (old && !old->isHidden()) {
    // The new page takes over this rectangle, so pages keep one common place and size.
    rect = old->geometry();
    old->hide();
  }
  if (!page->OnSetActive()) return 0;
  current_ = index;
  if (rect.isValid()) page->setGeometry(rect);
  page->show();
  page->setEnabled(true);
  // Set before the next two calls, which both read it.
  currentMask_ = masks_[std::size_t(index)];
  ShowButtons();
  RecalcLayout();
  // A focus left on a button ShowButtons hid or disabled would leave Enter to nothing.
  QWidget* focus = QApplication::focusWidget();
  if (focusLeavesPage || (inside(focus, this) && (!focus->isVisible() || !focus->isEnabled()))) focusActivePage();
  return 1;
}

void CHalvaneWizard::focusActivePage() {
  CWizardPage* page = GetActivePage();
  if (!page) return;
  // The page's first control that takes the focus by tab, else the default button. Not a push
  // button of the page: one with the focus becomes the default, and Enter would press it.
  QWidget* to = nullptr;
  // The focus chain is a ring through the whole window, so the walk stops at the first widget
  // outside the page or on returning to the page.
  for (QWidget* w = page->nextInFocusChain(); w && w != page && !to; w = w->nextInFocusChain()) {
    if (!inside(w, page)) break;
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QPushButton*>(w))
      to = w;
  }
  if (!to) to = GetDefaultButton();
  if (!to) return;
  // Read before setFocus, because the focus signal can run inside that call and overwrite
  // focusWindow_.
  QWidget* before = focusWindow_ ? focusWindow_.data() : focusWidget();
  to->setFocus(Qt::OtherFocusReason);
  CheckDefaultButton(before, to);
  focusWindow_ = to;
}

// Changes visibility only; whether Back and Next are enabled is kept by CreateButtons, OnBack and
// OnNext.
void CHalvaneWizard::ShowButtons() {
  for (int row = 0; row < 8; ++row)
    if (buttons_[row]) buttons_[row]->setVisible((currentMask_ & kRows[row].bit) != 0);
}

void CHalvaneWizard::RecalcLayout() {
  CWizardPage* page = GetActivePage();
  if (!page) return;
  const QSize ps = page->size();
  int w = 2 * marginX_ + ps.width() + 3;
  int widths = 0, gaps = 0;
  if (!modeless_) {
    for (int row = 0; row < 8; ++row) {
      if (!(unionMask_ & kRows[row].bit) || !buttons_[row]) continue;
      if (!(currentMask_ & kRows[row].bit)) continue;
      widths += dluX(labelWidth(buttonLabel(row)));
      gaps += gap_;
    }
    // One gap was added per button, but n buttons have n - 1 gaps between them.
    if (gaps) gaps -= gap_;
    w = std::max(w, gaps + 2 * marginX_ + widths);
  }
  int h = marginY_ + ps.height();
  // Uses the union of the masks, so the height stays the same on a page that shows no buttons.
  if (unionMask_) h += 2 * marginY_ + 4 + buttonHeight_;
  setFixedSize(w, h);
  // A row wider than the page stretches the page. The next page inherits that rectangle, so the
  // window does not shrink back.
  page->setGeometry(marginX_ + 1, marginY_, w - 2 * marginX_ - 3, ps.height());
  if (modeless_) return;
  const bool backAndNext = (currentMask_ & kButtonBack) && (currentMask_ & kButtonNext);
  int x = w - marginX_ - gaps - widths;
  const int y = h - marginY_ - buttonHeight_;
  for (int row = 0; row < 8; ++row) {
    QPushButton* b = buttons_[row];
    if (!b || !(currentMask_ & kRows[row].bit)) continue;
    const int bw = dluX(labelWidth(buttonLabel(row)));
    // Shifting Back right by one gap makes it touch Next. With x 100, width 88 and gap 7, Back
    // covers 107 up to 195, and Next starts at 100 + 88 + 7 = 195.
    b->setGeometry(x + (kRows[row].bit == kButtonBack && backAndNext ? gap_ : 0), y, bw, buttonHeight_);
    x += bw + gap_;
  }
  update();
}

void CHalvaneWizard::paintEvent(QPaintEvent* e) {
  ui::CDialog::paintEvent(e);
  CWizardPage* page = GetActivePage();
  if (!page || !unionMask_ || !created_) return;
  const QRect r = page->geometry().adjusted(-1, -1, 1, 1);
  QPainter p(this);
  const int bottom = r.y() + r.height();  // one below the grown rectangle's last row
  p.setPen(palette().color(QPalette::Dark));
  // A dark line with a light one below it forms an etched separator. For a page at y 6 with height
  // 200 they lie at 207 and 208.
  p.drawLine(r.left(), bottom, r.left() + r.width() - 2, bottom);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(r.left() + r.width() - 2, bottom + 1, r.left(), bottom + 1);
}

void CHalvaneWizard::OnBack() {
  CWizardPage* page = GetActivePage();
  if (!page || !page->OnKillActive()) return;
  if (QPushButton* next = button(kIdNext); next && !next->isEnabled()) next->setEnabled(true);
  int target = current_ - 1;
  // The page changes target in place; its return value is not consulted.
  page->GetPrevPage(*this, target);
  SetActivePage(target);
  if (target == 0)
    if (QPushButton* back = button(kIdBack)) back->setEnabled(false);
}

void CHalvaneWizard::OnNext() {
  CWizardPage* page = GetActivePage();
  if (!page || !page->OnKillActive()) return;
  if (current_ == 0)
    if (QPushButton* back = button(kIdBack)) back->setEnabled(true);
  int target = current_ + 1;
  page->GetNextPage(*this, target);
  SetActivePage(target);
  CWizardPage* to = GetPage(target);
  // Tested on the index after any redirect by the page: of three pages, target 2 is the last.
  if (target == GetPageCount() - 1 || (to && to->IsLastPage()))
    if (QPushButton* next = button(kIdNext)) next->setEnabled(false);
}

void CHalvaneWizard::OnOK() {
  CWizardPage* page = GetActivePage();
  if (page && !page->OnKillActive()) return;
  if (page) page->OnOK();
  if (!modeless_) EndDialog(ui::IDOK);
}

// OnKillActive is not asked, so a page cannot refuse Cancel this way.
void CHalvaneWizard::OnCancel() {
  if (CWizardPage* page = GetActivePage()) page->OnCancel();
  if (!modeless_) EndDialog(ui::IDCANCEL);
}

// Help goes where the owner window sends its commands (its views and document, itself, then the
// application); a wizard without such an owner (the program's whole window) opens the program's
// section of the help page.
bool CHalvaneWizard::helpAvailable() const { return ui::HelpAvailable(parentWidget()); }

void CHalvaneWizard::OnHelp() {
  if (helpAvailable()) ui::RunHelp(parentWidget());
}

QPushButton* CHalvaneWizard::GetDefaultButton() const {
  for (unsigned id : {kIdFinish, kIdNext, kIdBack, kIdOK, kIdCancel}) {
    QPushButton* b = button(id);
    // isHidden rather than isVisible, so that the choice already works while the wizard itself is
    // not on screen.
    if (b && !b->isHidden()) return b;
  }
  return nullptr;
}

unsigned CHalvaneWizard::defaultButtonId() const {
  QPushButton* b = defaultButton_ ? defaultButton_.data() : GetDefaultButton();
  if (!b) return 0;
  // A default button that belongs to a page is not in the row and yields 0.
  for (int row = 0; row < 8; ++row)
    if (buttons_[row] == b) return kRows[row].id;
  return 0;
}

// A focused push button is the default itself; any other widget in the wizard leaves that to
// GetDefaultButton, and one outside gives none. Moving from an edit field to Back thus takes the
// mark from Next, if that was the default, and gives it to Back.
void CHalvaneWizard::CheckDefaultButton(QWidget* focusBefore, QWidget* focusAfter) {
  auto defaultFor = [this](QWidget* w) -> QPushButton* {
    if (!w || !inside(w, this)) return nullptr;
    if (auto* b = qobject_cast<QPushButton*>(w)) return b;
    return GetDefaultButton();
  };
  QPushButton* oldDefault = defaultFor(focusBefore);
  QPushButton* newDefault = defaultFor(focusAfter);
  if (oldDefault != newDefault && oldDefault && oldDefault->isDefault()) oldDefault->setDefault(false);
  if (newDefault && !newDefault->isDefault()) newDefault->setDefault(true);
  defaultButton_ = (newDefault && focusAfter == newDefault) ? newDefault : nullptr;
}

void CHalvaneWizard::focusChanged(QWidget* before, QWidget* after) {
  if (!created_) return;
  if (!inside(after, this) && !inside(before, this)) return;
  // The remembered widget goes first; `before` serves when there is none or it has been deleted.
  CheckDefaultButton(focusWindow_ ? focusWindow_.data() : before, after);
  focusWindow_ = after;
}

void CHalvaneWizard::EnableDlgItem(QWidget* window, unsigned controlId, bool enable) {
  if (!window) return;
  // A row button wins over a page control with the same id; an unknown id does nothing.
  for (const char* prefix : {"button_", "control_"}) {
    if (auto* w = window->findChild<QWidget*>(QString::fromLatin1(prefix) + QString::number(controlId))) {
      w->setEnabled(enable);
      return;
    }
  }
}

}  // namespace wizard
