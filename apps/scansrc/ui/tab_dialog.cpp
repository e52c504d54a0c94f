/*
 * Runs a tabbed dialog whose pages are built from dialog templates as Qt widgets placed directly
 * on the dialog. A tab choice goes from the strip's selChanged to OnTabChanged, which stores the
 * old page's data, deletes its controls and builds those of the new page. Commands go to the
 * dialog first and then to the current page, while broadcasts reach all pages in the list.
 * CDriverPage passes the same calls on to a driver, which reads and writes controls through the
 * Exchange functions. Dialogs and exchange records are named by handles from one process-wide
 * table, and whoever adds a handle removes it again.
 */
#include "apps/scansrc/ui/tab_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimerEvent>

#include <cstring>
#include <map>
#include <optional>

#include "apps/scansrc/dlg_template.h"
#include "apps/scansrc/ui/controls.h"
#include "platform/core/handle_table.h"
#include "ui/core/message_box.h"

namespace scansrc::ui {
namespace {

// Made on first use, so it exists even for a caller that runs during static initialisation.
std::map<std::uint16_t, std::vector<std::uint8_t>>& templates() {
  static std::map<std::uint16_t, std::vector<std::uint8_t>> t;
  return t;
}

int strips = 0;

// Answers a * b / c rounded to the nearest, halves away from zero, for a positive c: 5 * 6 / 4 is
// 7.5 and gives (30 + 2) / 4 = 8, and -7.5 gives -8. The product is made in 64 bits so it cannot
// overflow.
int dialogMulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// A Windows caption with its "&" marks as a plain label text.
QString plainCaption(const QString& s) {
  // "B&rowse" becomes "Browse" and "A&&B" becomes "A&B", as the character after a mark is copied
  // unseen; a lone "&" at the end is dropped.
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size())
      ++i;
    else if (s[i] == '&')
      continue;
    out += s[i];
  }
  return out;
}

// The window a template control names; null for a class nothing makes.
QWidget* makeControl(const DlgItem& item, QWidget* parent, QButtonGroup*& radios) {
  const QString caption = QString::fromStdString(item.caption);
  const std::uint32_t s = item.style;
  const std::string& cls = item.className;
  if (cls == "button") {
    // The low four bits are the Windows button type: 2 and 3 are check boxes, 5 and 6 have a third
    // state, 4 and 9 are radio buttons, 7 is a group box, and the rest become push buttons, with 1
    // as the default one.
    switch (s & 0xF) {
      case 2:
      case 3:
      case 5:
      case 6: {
        auto* box = new QCheckBox(caption, parent);
        box->setTristate((s & 0xF) >= 5);
        return box;
      }
      case 4:
      case 9: {
        auto* radio = new QRadioButton(caption, parent);
        // All radio buttons share one parent, where Qt would let them exclude each other, so each
        // set gets its own group. A button with the group style starts a set and those after it
        // join. A group box or a control of another class ends the set; check boxes and push
        // buttons do not.
        if (!radios || (s & kWsGroup)) {
          radios = new QButtonGroup(parent);
          radios->setExclusive(true);
        }
        radios->addButton(radio);
        return radio;
      }
      case 7: {
        radios = nullptr;
        auto* group = new QGroupBox(caption, parent);
        group->setFlat(false);
        return group;
      }
      default: {
        auto* button = new QPushButton(caption, parent);
        // Qt may turn auto-default on for push buttons in a dialog; here only the template's style
        // decides which one Enter presses.
        button->setAutoDefault(false);
        button->setDefault((s & 0xF) == 1);
        return button;
      }
    }
  }
  if (!(cls == "button")) radios = nullptr;
  if (cls == "edit") {
    // Of the Windows edit styles, 4 is multi-line, 0x800 read-only and 0x20 password; the low two
    // bits give the alignment.
    if (s & 0x4) {
      auto* edit = new QPlainTextEdit(caption, parent);
      edit->setReadOnly(s & 0x800);
      return edit;
    }
    auto* edit = new QLineEdit(caption, parent);
    edit->setReadOnly(s & 0x800);
    if (s & 0x20) edit->setEchoMode(QLineEdit::Password);
    if ((s & 3) == 2)
      edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if ((s & 3) == 1)
      edit->setAlignment(Qt::AlignCenter);
    return edit;
  }
  if (cls == "static") {
    auto* label = new QLabel(parent);
    // Kinds 0 to 2 are left, centred and right text that wraps; 0xB and 0xC are text kept on one
    // line.
    const std::uint32_t kind = s & 0x1F;
    if (kind <= 2 || kind == 0xB || kind == 0xC) {  // text
      label->setText(plainCaption(caption));
      label->setWordWrap(kind <= 2);
      label->setAlignment((kind == 1 ? Qt::AlignHCenter : kind == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    } else if (kind >= 4 && kind <= 9) {  // rectangles and frames
      label->setFrameStyle(kind >= 7 ? QFrame::Box | QFrame::Plain : QFrame::Panel | QFrame::Plain);
    } else if (kind >= 0x10 && kind <= 0x12) {  // etched lines and frames
      label->setFrameStyle((kind == 0x12   ? QFrame::Box
                            : kind == 0x10 ? QFrame::HLine
                                           : QFrame::VLine) |
                           QFrame::Sunken);
    }
    return label;
  }
  if (cls == "listbox") return new QListWidget(parent);
  if (cls == "scrollbar") return new QScrollBar((s & 1) ? Qt::Vertical : Qt::Horizontal, parent);
  if (cls == "combobox") {
    auto* combo = new QComboBox(parent);
    // Types 1 and 2 have a field to type in; type 3 only offers its list.
    combo->setEditable((s & 3) == 1 || (s & 3) == 2);
    return combo;
  }
  // Other class names go to the program's own controls. CreateAt keeps a null entry for what comes
  // back null.
  if (cls.empty()) return nullptr;
  return CreateControl(cls, parent, s, item.id);
}

}  // namespace

// Returns a copy, so the text outlives the broadcast. A zero handle, or one that yields no string,
// gives an empty text.
std::string BroadcastText(std::uint32_t lParam) {
  const std::string* s = lParam ? platform::HandleTable::process().get<std::string>(lParam) : nullptr;
  return s ? *s : std::string();
}

void RegisterDlgTemplate(std::uint16_t id, std::vector<std::uint8_t> bytes) { templates()[id] = std::move(bytes); }

// The span points into the table's own bytes, so registering the same id again ends its use. An
// unknown id gives an empty span.
std::span<const std::uint8_t> FindDlgTemplate(std::uint16_t id) {
  const auto it = templates().find(id);
  return it == templates().end() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(it->second);
}

QRect MapDialogRect(const QFont& font, QRect units) {
  const QFontMetrics fm(font);
  // A dialog unit is a quarter of the average letter width and an eighth of the font height. The
  // average is rounded: 365 pixels for the 52 letters give (14 + 1) / 2 = 7.
  const int baseX = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  const int baseY = fm.height();
  const int left = dialogMulDiv(units.x(), baseX, 4), top = dialogMulDiv(units.y(), baseY, 8);
  // The far edges are mapped and the near ones subtracted, so controls that touch in units also
  // touch in pixels. With baseX 7, x = 14 and a width of 146 run from 25 to 280, which is 255
  // wide; mapping the width alone would give 256.
  return QRect(left, top, dialogMulDiv(units.x() + units.width(), baseX, 4) - left,
               dialogMulDiv(units.y() + units.height(), baseY, 8) - top);
}

// ---- CTabStrip

CTabStrip::CTabStrip(QWidget* parent) : QWidget(parent) {
  ++strips;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CTabStrip::~CTabStrip() { --strips; }

int CTabStrip::Registrations() { return strips; }

// Eight pixels are kept on each side of the text, which paintEvent starts at left + 8.
int CTabStrip::measure(const QString& label) const {
  return label.isEmpty() ? 16 : 16 + QFontMetrics(font()).horizontalAdvance(plainCaption(label));
}

void CTabStrip::AddTab(const QString& label) { InsertTab(GetTabCount(), label); }

void CTabStrip::InsertTab(int index, const QString& label) {
  if (index < 0 || index > GetTabCount()) index = GetTabCount();
  tabs_.insert(tabs_.begin() + index, Tab{label, measure(label)});
  updateArrows();
  update();
}

void CTabStrip::DeleteTab(int index) {
  if (index < 0 || index >= GetTabCount()) return;
  tabs_.erase(tabs_.begin() + index);
  if (first_ >= index && first_ != 0) --first_;
  const int old = selection_;
  selection_ = -1;  // so the old index can be chosen again
  // If the last tab was selected and is deleted, say 3 of 0 to 3, choosing 3 again fails and 2 is
  // taken. selChanged runs from in here.
  if (SetCurSel(old) == -1 && old > 0) SetCurSel(old - 1);
  updateArrows();
  update();
}

// selChanged is not called, so an owner has to deal with the lost selection itself.
void CTabStrip::DeleteAllTabs() {
  tabs_.clear();
  selection_ = -1;
  first_ = 0;
  arrows_ = false;
  update();
}

int CTabStrip::FindTab(const QString& label) const {
  for (int i = 0; i < GetTabCount(); ++i)
    if (tabs_[i].label == label) return i;
  return -1;
}

QString CTabStrip::GetTabLabel(int index) const {
  return index >= 0 && index < GetTabCount() ? tabs_[index].label : QString();
}

// From tab 0 the whole width counts, as a strip that shows everything needs no arrows; from a
// later start the arrows' room is taken off.
bool CTabStrip::fitsFrom(int start) const {
  const int edge = start == 0 ? width() : width() - kArrowReserve;
  int x = 0;
  for (int i = start; i < GetTabCount(); ++i) {
    if (x + tabs_[i].width >= edge) return false;
    x += tabs_[i].width + 1;
  }
  return true;
}

// Has to follow a change of width, labels or font. Once everything fits, scrolling goes back to
// tab 0, as there would be no arrow to return by.
void CTabStrip::updateArrows() {
  arrows_ = !fitsFrom(0);
  if (!arrows_) first_ = 0;
}

bool CTabStrip::RightArrowShown() const {
  int lastFit = 0;
  layout(&lastFit);
  return arrows_ && lastFit < GetTabCount();
}

// Gives one rectangle per tab, left empty for tabs scrolled away or without room; SetCurSel and
// HitTest take empty to mean not visible. lastFit receives the first tab that does not fit, or the
// tab count. With 130 pixels and three tabs of 60, they would start at 0, 61 and 122, so the third
// does not fit and lastFit is 2.
std::vector<QRect> CTabStrip::layout(int* lastFit) const {
  std::vector<QRect> rects(tabs_.size());
  const int available = arrows_ ? width() - kArrowReserve : width();
  int x = 0;
  int stop = GetTabCount();
  for (int i = first_; i < GetTabCount(); ++i) {
    const QRect t(x, 0, tabs_[i].width, height());
    if (x + tabs_[i].width > available) {
      stop = i;
      break;
    }
    rects[i] = t;
    x += tabs_[i].width + 1;
  }
  if (lastFit) *lastFit = stop;
  return rects;
}

QRect CTabStrip::GetTabRect(int index) const {
  if (index < 0 || index >= GetTabCount()) return {};
  return layout()[index];
}

int CTabStrip::HitTest(QPoint p) const {
  const auto rects = layout();
  for (int i = 0; i < GetTabCount(); ++i)
    if (!rects[i].isEmpty() && rects[i].contains(p)) return i;
  return -1;
}

int CTabStrip::SetCurSel(int index) {
  // Refusing the tab already selected also means that selChanged runs only for a real change.
  if (index < 0 || index >= GetTabCount() || index == selection_) return -1;
  // Scrolls one tab at a time until the chosen one has a rectangle. Reaching first_ == index ends
  // the loop even for a tab wider than the strip. A strip without width is left alone, as nothing
  // would fit.
  if (index != first_ && width() > 0) {
    while (GetTabRect(index).isEmpty() && first_ != index) first_ += index < first_ ? -1 : 1;
  }
  previous_ = selection_;
  selection_ = index;
  update();
  // Called after both indexes are set, because the handler reads them and may choose another tab
  // from inside. The index asked for is returned even then.
  if (selChanged) selChanged();
  return index;
}

bool CTabStrip::ScrollLeft() {
  if (first_ <= 0) return false;
  --first_;
  update();
  return true;
}

bool CTabStrip::ScrollRight() {
  // Scrolling stops as soon as the tabs from first_ on all fit.
  if (fitsFrom(first_)) return false;
  ++first_;
  update();
  return true;
}

// Two cells of 16 pixels start at 40 and 24 from the right edge, in rows 5 to 19. The two hit
// tests below and paintEvent repeat these numbers, so they change together.
QRect CTabStrip::arrowArea() const { return QRect(width() - 40, 5, 40, 15); }
bool CTabStrip::onLeftArrow(QPoint p) const {
  return p.x() >= width() - 40 && p.x() < width() - 24 && p.y() >= 5 && p.y() < 20;
}
bool CTabStrip::onRightArrow(QPoint p) const {
  return p.x() >= width() - 24 && p.x() < width() - 8 && p.y() >= 5 && p.y() < 20;
}

void CTabStrip::mousePressEvent(QMouseEvent* e) {
  pressed_ = 0;
  const QPoint p = e->position().toPoint();
  const int hit = HitTest(p);
  if (hit >= 0 && hit != selection_) {
    SetCurSel(hit);
  } else if (arrows_) {
    if (onLeftArrow(p))
      pressed_ = 1;
    else if (onRightArrow(p))
      pressed_ = 2;
    update(arrowArea());
  }
  setFocus(Qt::MouseFocusReason);
}

void CTabStrip::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (pressed_ == 1 && onLeftArrow(p))
    ScrollLeft();
  else if (pressed_ == 2 && onRightArrow(p))
    ScrollRight();
  pressed_ = 0;
  update(arrowArea());
}

void CTabStrip::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
      // SetCurSel refuses an index off either end, so the arrow keys stop there. Enter and Space
      // scroll without choosing.
      if (selection_ >= 0) SetCurSel(selection_ - 1);
      break;
    case Qt::Key_Right:
      if (selection_ >= 0) SetCurSel(selection_ + 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ScrollLeft(); break;
    case Qt::Key_Space: ScrollRight(); break;
    default: QWidget::keyPressEvent(e);
  }
}

void CTabStrip::focusInEvent(QFocusEvent*) {
  focus_ = true;
  update();
}

void CTabStrip::focusOutEvent(QFocusEvent*) {
  focus_ = false;
  update();
}

void CTabStrip::resizeEvent(QResizeEvent*) {
  updateArrows();
  update();
}

void CTabStrip::paintEvent(QPaintEvent*) {
  if (first_ < 0 || first_ >= GetTabCount()) first_ = 0;
  // Widths are measured again at each paint, so a new font is picked up here; the need for arrows
  // depends on them and is worked out next.
  for (Tab& t : tabs_) t.width = measure(t.label);
  updateArrows();
  QPainter p(this);
  const QPalette& pal = palette();
  const QColor highlight = pal.color(QPalette::Light), frame = pal.color(QPalette::WindowText),
               shadow = pal.color(QPalette::Dark);
  const int right = width(), bottom = height() - 1;  // the last row inside, as Windows' lines end
  p.fillRect(rect(), pal.color(QPalette::Button));
  p.setFont(font());
  // drawLine includes its end point, so x1 is made exclusive here and an empty stretch draws
  // nothing.
  const auto hline = [&](const QColor& c, int y, int x0, int x1) {
    p.setPen(c);
    if (x1 > x0) p.drawLine(x0, y, x1 - 1, y);
  };
  const auto poly = [&](const QColor& c, std::initializer_list<QPoint> pts) {
    p.setPen(c);
    const std::vector<QPoint> v(pts);
    for (std::size_t i = 1; i < v.size(); ++i) p.drawLine(v[i - 1], v[i]);
  };
  int lastFit = 0;
  const auto rects = layout(&lastFit);
  lastDrawn_ = lastFit;
  bool selectedDrawn = false;
  const QFontMetrics fm(font());
  for (int i = first_; i < lastFit; ++i) {
    const QRect& r = rects[i];
    const int l = r.left(), rr = r.left() + r.width(), top = 0;
    const bool selected = i == selection_;
    const int y = r.height() / 2 - fm.height() / 2 - (selected ? 1 : 0);
    if (selected) {
      selectedDrawn = true;
      // The base line is drawn in two pieces, left and right of the selected tab, so that the tab
      // looks open towards the page.
      if (i != first_) {
        poly(frame, {{2, bottom}, {2, bottom - 3}, {l, bottom - 3}});
        hline(highlight, bottom - 1, 2, l + 1);
        hline(highlight, bottom - 2, 2, l + 1);
      }
      if (rr < right - 2) {
        hline(frame, bottom - 3, rr, right);
        hline(highlight, bottom - 1, rr - 2, right);
        hline(highlight, bottom - 2, rr - 2, right);
      }
      poly(frame, {{l, bottom - 3}, {l, top}, {rr, top}, {rr, bottom - 3}});
      poly(highlight, {{l + 1, bottom - 1}, {l + 1, top + 1}, {rr - 2, top + 1}});
      poly(highlight, {{l + 2, bottom}, {l + 2, top + 2}, {rr - 2, top + 2}});
      poly(shadow, {{rr - 1, top + 1}, {rr - 1, bottom - 2}});
      poly(shadow, {{rr - 2, top + 1}, {rr - 2, bottom - 2}});
    } else {
      poly(frame, {{l, bottom - 3}, {l, top + 2}, {rr, top + 2}, {rr, bottom - 3}});
      poly(highlight, {{l + 1, bottom - 3}, {l + 1, top + 3}, {rr - 1, top + 3}});
      poly(shadow, {{rr - 1, top + 3}, {rr - 1, bottom - 3}});
      hline(frame, bottom - 3, l, rr);
      hline(highlight, bottom - 1, l, rr);
      hline(highlight, bottom - 2, l, rr);
    }
    p.setPen(pal.color(QPalette::ButtonText));
    p.setClipRect(r);
    p.drawText(l + 8, y + fm.ascent(), plainCaption(tabs_[i].label));
    p.setClipping(false);
    if (selected && focus_) {
      p.setPen(QPen(pal.color(QPalette::ButtonText), 1, Qt::DotLine));
      p.drawRect(r.adjusted(4, 4, -5, -5));
    }
  }
  // With the selected tab scrolled out of sight no gap is wanted, so the base line runs the whole
  // width.
  if (!selectedDrawn) {
    hline(frame, bottom - 3, 0, right);
    hline(highlight, bottom - 1, 0, right);
    hline(highlight, bottom - 2, 0, right);
  }
  if (arrows_) {
    // A pressed arrow swaps its light and dark edges and moves the triangle by one pixel. The
    // point lies three pixels from the centre on side d, the base one pixel on the other side.
    const auto arrow = [&](int x, bool left, bool pressed) {
      const QRect cell(x, 5, 16, 15);
      p.fillRect(cell, pal.color(QPalette::Button));
      p.setPen(pressed ? shadow : highlight);
      p.drawLine(cell.topLeft(), cell.topRight());
      p.drawLine(cell.topLeft(), cell.bottomLeft());
      p.setPen(pressed ? highlight : frame);
      p.drawLine(cell.bottomLeft(), cell.bottomRight());
      p.drawLine(cell.topRight(), cell.bottomRight());
      const int cx = x + 8 + (pressed ? 1 : 0), cy = 12 + (pressed ? 1 : 0);
      const int d = left ? -1 : 1;  // the side the point faces
      const QPoint tri[3] = {QPoint(cx + 3 * d, cy), QPoint(cx - d, cy - 4), QPoint(cx - d, cy + 4)};
      p.setBrush(pal.color(QPalette::ButtonText));
      p.setPen(Qt::NoPen);
      p.drawPolygon(tri, 3);
      p.setBrush(Qt::NoBrush);
    };
    if (first_ != 0) arrow(right - 40, true, pressed_ == 1);
    if (lastFit < GetTabCount()) arrow(right - 24, false, pressed_ == 2);
  }
  poly(frame, {{0, bottom}, {0, 2}});
  poly(highlight, {{1, bottom}, {1, bottom - 1}});
}

// ---- CTABPage

CTABPage::CTABPage(std::uint16_t templateId, CTabDialog* parent) : templateId_(templateId), parent_(parent) {}

void CTABPage::OnControlCreated(QWidget* control) {
  if (parent_) parent_->OnPageControlCreated(control);
}

int CTABPage::Create(int placeholderId, CTabDialog* parent) {
  if (parent) parent_ = parent;
  if (!parent_) return 0;
  // Found by its number as object name, which the dialog's constructor gives it. It supplies only
  // the position.
  const QWidget* placeholder = parent_->findChild<QWidget*>(QString::number(placeholderId), Qt::FindDirectChildrenOnly);
  if (!placeholder) return 0;
  return CreateAt(placeholder->x(), placeholder->y(), parent_);
}

int CTABPage::CreateAt(int x, int y, CTabDialog* parent) {
  if (parent) parent_ = parent;
  if (!parent_) return 0;
  OnBeforeCreate();
  const std::optional<DlgTemplate> t = ReadDlgTemplate(FindDlgTemplate(templateId_));
  if (!t) return 0;
  // Painting is held back while the controls are made, and the earlier state is put back
  // afterwards, so a dialog already held stays held.
  const bool updates = parent_->updatesEnabled();
  parent_->setUpdatesEnabled(false);
  const QFont font = parent_->font();
  controls_.clear();
  controls_.reserve(t->items.size());
  QButtonGroup* radios = nullptr;
  for (const DlgItem& item : t->items) {
    QWidget* w = makeControl(item, parent_, radios);
    // A control that was not made keeps its null entry, so the list follows the template's order.
    // QPointer turns null by itself if a control is deleted elsewhere.
    controls_.emplace_back(w);
    if (!w) continue;
    // The number as object name is what later lookups by id search for.
    w->setObjectName(QString::number(item.id));
    w->setFont(font);
    QRect r = MapDialogRect(font, QRect(item.x, item.y, item.cx, item.cy)).translated(x, y);
    if (qobject_cast<QComboBox*>(w)) r.setHeight(w->sizeHint().height());  // the template's is the list's
    w->setGeometry(r);
    w->setEnabled(!(item.style & kWsDisabled));
    // A control without the tab-stop style can still take the focus by a click, unless its class
    // takes none, as a label does.
    w->setFocusPolicy((item.style & kWsTabStop)         ? Qt::StrongFocus
                      : w->focusPolicy() == Qt::NoFocus ? Qt::NoFocus
                                                        : Qt::ClickFocus);
    w->setVisible(item.style & kWsVisible);
    // Clicks and list choices reach the dialog's command routing as BN_CLICKED and CBN_SELCHANGE.
    const int id = item.id;
    // The connections hold the dialog and the id but not the page; RouteCommand looks up the
    // current page when the click comes.
    CTabDialog* dialog = parent_;
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog, id] { dialog->RouteCommand(id, 0); });
    else if (auto* combo = qobject_cast<QComboBox*>(w))
      QObject::connect(combo, &QComboBox::activated, dialog, [dialog, id] { dialog->RouteCommand(id, 1); });
    OnControlCreated(w);
  }
  parent_->setUpdatesEnabled(updates);
  built_ = true;
  OnAfterCreate();
  return 1;
}

// With save true the controls are read into the page, with false the page is written to them. An
// answer of 0 makes OnTabChanged stay on the page.
int CTABPage::UpdateData(bool save) {
  // A control being deleted may still send a signal that leads here, when others of the page are
  // already gone.
  if (destroying_) return 0;
  ::ui::CDataExchange dx(save);
  try {
    DoDataExchange(dx);
  } catch (const ::ui::DataExchangeFailure&) {
    return 0;  // the failing exchange has told the user
  } catch (const std::exception&) {
    ::ui::AfxMessageBox(QStringLiteral("Internal Application Error"), ::ui::MB_ICONSTOP);
    return 0;
  }
  return 1;
}

int CTABPage::DestroyControls() {
  OnBeforeDestroy();
  destroying_ = true;
  for (const QPointer<QWidget>& w : controls_) delete w.data();  // at once: the next page reuses ids
  controls_.clear();
  // Button groups are children of the dialog, so deleting the buttons leaves them behind. Deleted
  // buttons drop out of their group, and the empty groups are removed here.
  if (parent_)
    for (QButtonGroup* g : parent_->findChildren<QButtonGroup*>(Qt::FindDirectChildrenOnly))
      if (g->buttons().isEmpty()) delete g;
  built_ = false;
  destroying_ = false;
  OnAfterDestroy();
  return 1;
}

// sending_ is raised for the length of the call so that ReceiveBroadcast keeps the page from
// hearing its own broadcast.
void CTABPage::SendBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  sending_ = true;
  if (parent_) parent_->Broadcast(command, wParam, lParam);
  sending_ = false;
}

void CTABPage::ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  if (!sending_) OnBroadcast(command, wParam, lParam);
}

// ---- CTabDialog

CTabDialog::CTabDialog(QWidget* parent, unsigned templateId, int stripId, int placeholderId)
    : ::ui::CDialog(parent, templateId),
      strip_(new CTabStrip(this)),
      placeholder_(new QWidget(this)),
      stripId_(stripId),
      placeholderId_(placeholderId) {
  strip_->setObjectName(QString::number(stripId));
  placeholder_->setObjectName(QString::number(placeholderId));
  placeholder_->hide();
  strip_->selChanged = [this] { OnTabChanged(); };
  // Registered as BroadcastTarget, so FromHandle has to ask for that type and then cast to the
  // dialog.
  handle_ = platform::HandleTable::process().add<BroadcastTarget>(this);
}

CTabDialog::~CTabDialog() {
  // Goes before the handle is removed: a driver page was given that handle and may still look the
  // dialog up while it takes its controls away.
  DestroyPageControls();
  platform::HandleTable::process().remove(handle_);
}

CTabDialog* CTabDialog::FromHandle(std::uint32_t handle) {
  return dynamic_cast<CTabDialog*>(platform::HandleTable::process().get<BroadcastTarget>(handle));
}

void CTabDialog::FitPlaceholder() {
  const QRect s = strip_->geometry();
  // QRect's bottom is the last row inside, so one more puts the placeholder directly under the
  // strip.
  placeholder_->setGeometry(s.left(), s.bottom() + 1, s.width(), placeholder_->height());
}

void CTabDialog::AddPage(const QString& label, CTABPage* page) { InsertPage(label, page, PageCount()); }

// Uses the same rule for a bad index as the strip, so both lists keep the same order. The page
// pointer is only stored; the destructor does not delete it, so the caller must keep the page
// alive.
void CTabDialog::InsertPage(const QString& label, CTABPage* page, int index) {
  if (index < 0 || index > PageCount()) index = PageCount();
  strip_->InsertTab(index, label);
  pages_.insert(pages_.begin() + index, page);
}

CTABPage* CTabDialog::GetPage(const QString& label) const { return PageAt(FindPage(label)); }

CTABPage* CTabDialog::PageAt(int index) const { return index >= 0 && index < PageCount() ? pages_[index] : nullptr; }

void CTabDialog::SelectPage(int index) {
  if (!current_ && PageAt(index)) {
    // The first page becomes current before the strip reports the choice. OnTabChanged then finds
    // it already current and does not build it twice.
    current_ = pages_[index];
    current_->Create(placeholderId_, this);
  }
  strip_->SetCurSel(index);
}

void CTabDialog::OnTabChanged() {
  CTABPage* page = PageAt(strip_->GetCurSel());
  if (!page || page == current_) return;
  // A page whose data is refused stays. Putting the strip back calls this method again, and that
  // call ends at the test for the current page.
  if (current_ && !current_->UpdateData(true)) {
    QWidget* focus = focusWidget();
    strip_->SetCurSel(strip_->PreviousSel());
    if (focus) focus->setFocus();
    return;
  }
  if (current_) current_->DestroyControls();
  // Set before Create, as a page may compare itself with CurrentPage while it is being built;
  // CAboutPage does so in OnAfterCreate.
  current_ = page;
  page->Create(placeholderId_, this);
  page->UpdateData(false);
  update();
}

void CTabDialog::DestroyPageControls() {
  if (current_ && current_->HasControls()) current_->DestroyControls();
  current_ = nullptr;
}

// The dialog hears it first, then the pages from the last to the first, whether or not their
// controls exist.
void CTabDialog::Broadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  if (!broadcasting_) OnBroadcast(command, wParam, lParam);
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) (*it)->ReceiveBroadcast(command, wParam, lParam);
}

// The flag leaves the dialog itself out. It also does so for a broadcast that a page sends in
// answer during this call.
void CTabDialog::BroadcastToPages(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  broadcasting_ = true;
  Broadcast(command, wParam, lParam);
  broadcasting_ = false;
}

namespace {
// Counts how many handlers of a dialog are on the stack. The destructor lowers the count on each
// way out, exceptions included.
struct HandlerScope {
  explicit HandlerScope(int& depth) : depth_(depth) { ++depth_; }
  ~HandlerScope() { --depth_; }
  int& depth_;
};
}  // namespace

bool CTabDialog::RouteCommand(int id, int code) {
  const HandlerScope scope(handling_);
  // A command the dialog handles does not reach the page; the answer is false when neither took
  // it.
  if (OnCommand(id, code)) return true;
  return current_ && current_->OnCmdMsg(id, code);
}

void CTabDialog::DrawPageFrame(QPainter& p, QRect r) {
  // The sides start two rows above r so that they meet the strip, and no top line is drawn because
  // the strip's base line stands there.
  const int left = r.left(), right = r.left() + r.width(), bottom = r.top() + r.height(), e = r.top() - 2;
  const auto line = [&](const QColor& c, std::initializer_list<QPoint> pts) {
    p.setPen(c);
    const std::vector<QPoint> v(pts);
    for (std::size_t i = 1; i < v.size(); ++i) p.drawLine(v[i - 1], v[i]);
  };
  const QColor highlight = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
  line(Qt::black, {{left, e}, {left, bottom}, {right, bottom}, {right, e}});
  line(highlight, {{left + 1, e}, {left + 1, bottom - 1}});
  line(highlight, {{left + 2, e}, {left + 2, bottom - 2}});
  line(shadow, {{left + 1, bottom - 1}, {right - 1, bottom - 1}, {right - 1, e - 1}});
  line(shadow, {{left + 2, bottom - 2}, {right - 2, bottom - 2}, {right - 2, e - 1}});
}

namespace {
// A Qt event as the window message it stands for; false for those pages are not told of.
bool asWindowMessage(QEvent* e, std::uint32_t& msg, std::uint32_t& w, std::uint32_t& l) {
  const auto mouse = [&](std::uint32_t left, std::uint32_t right, std::uint32_t middle) {
    const auto* m = static_cast<QMouseEvent*>(e);
    const QPoint p = m->position().toPoint();
    // Anything but the right or middle button counts as left. For a move the three codes are
    // equal, so the button does not matter.
    msg = m->button() == Qt::RightButton ? right : m->button() == Qt::MiddleButton ? middle : left;
    // These are the Windows key flags: 1 left, 2 right, 4 Shift, 8 Control, 0x10 middle button.
    w = (m->buttons() & Qt::LeftButton ? 1u : 0u) | (m->buttons() & Qt::RightButton ? 2u : 0u) |
        (m->modifiers() & Qt::ShiftModifier ? 4u : 0u) | (m->modifiers() & Qt::ControlModifier ? 8u : 0u) |
        (m->buttons() & Qt::MiddleButton ? 0x10u : 0u);
    // y goes in the high 16 bits and x in the low ones. Each is cut to 16 bits first so a negative
    // x does not spill into y: x = -1 and y = 2 give 0x0002FFFF.
    l = static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y())) << 16 | static_cast<std::uint16_t>(p.x());
    return true;
  };
  switch (e->type()) {
    case QEvent::MouseMove: return mouse(0x200, 0x200, 0x200);
    case QEvent::MouseButtonPress: return mouse(0x201, 0x204, 0x207);
    case QEvent::MouseButtonRelease: return mouse(0x202, 0x205, 0x208);
    case QEvent::MouseButtonDblClick: return mouse(0x203, 0x206, 0x209);
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* k = static_cast<QKeyEvent*>(e);
      msg = e->type() == QEvent::KeyPress ? 0x100 : 0x101;
      // Letters and digits are their own virtual keys; others go by Qt's key code.
      const int key = k->key();
      w = static_cast<std::uint32_t>(
          (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) ? key : key & 0xFFFF);
      // Windows sets bit 30 when the key was already down, which is what an automatic repeat
      // means.
      l = k->isAutoRepeat() ? 0x40000000u : 0u;
      return true;
    }
    case QEvent::Timer:
      msg = 0x113;
      w = static_cast<std::uint32_t>(static_cast<QTimerEvent*>(e)->timerId());
      l = 0;
      return true;
    default: return false;
  }
}
}  // namespace

bool CTabDialog::event(QEvent* e) {
  // No scope is opened for this event, as its destructor would touch handling_ after the dialog is
  // gone.
  if (e->type() == QEvent::DeferredDelete) return ::ui::CDialog::event(e);  // the dialog goes in there
  const HandlerScope scope(handling_);
  std::uint32_t msg = 0, w = 0, l = 0;
  // The page only looks on: its answer is dropped and Qt handles the event as usual.
  if (current_ && asWindowMessage(e, msg, w, l)) current_->OnDialogMessage(msg, w, l);
  return ::ui::CDialog::event(e);
}

void CTabDialog::paintEvent(QPaintEvent* e) {
  ::ui::CDialog::paintEvent(e);
  QPainter p(this);
  DrawPageFrame(p, placeholder_->geometry());
}

// ---- CDriverPage

CDriverPage::CDriverPage(std::uint32_t pageRecord, DriverPages& driver, CTabDialog* parent)
    : CTABPage(9, parent), record_(pageRecord), driver_(driver) {
  kind_ = kKind;
}

// Reads no template and leaves controls_ empty. The driver makes the controls at the placeholder's
// corner and gets the dialog as a handle, not as a pointer.
int CDriverPage::Create(int placeholderId, CTabDialog* parent) {
  (void)parent;  // the driver built its page for the dialog given at construction
  inside_ = false;
  CTabDialog* dialog = Parent();
  if (!dialog) return 0;
  const QWidget* placeholder = dialog->findChild<QWidget*>(QString::number(placeholderId), Qt::FindDirectChildrenOnly);
  if (!placeholder) return 0;
  built_ = true;
  return driver_.CreateControls(record_, placeholder->x(), placeholder->y(), dialog->Handle());
}

// The driver made the controls and takes them away, so the base method with its deletes and hooks
// is not run.
int CDriverPage::DestroyControls() {
  built_ = false;
  return driver_.DestroyControls(record_);
}

bool CDriverPage::OnCmdMsg(int id, int code) {
  return driver_.OnCommandMsg(record_, static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(code), 0, 0) != 0;
}

std::int32_t CDriverPage::OnDialogMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  // While the driver handles a message it may cause another dialog event, which would arrive here
  // again. Such a nested message is answered with -1 and not passed on.
  if (inside_) return -1;
  inside_ = true;
  const std::int32_t r = driver_.ProcessExtraMsg(record_, message, wParam, lParam);
  inside_ = false;
  return r;
}

void CDriverPage::OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  driver_.ProcessNotification(record_, command, wParam, lParam);
}

void CDriverPage::ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  const auto bytes = platform::HandleTable::process().range<std::uint8_t>(record_);
  // The record's first four bytes, low byte first, serve as its sending flag: while they are not
  // zero, the base method drops the broadcast. A record shorter than that leaves sending_ as it
  // was.
  if (bytes.size() >= 4) sending_ = (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24) != 0;
  CTABPage::ReceiveBroadcast(command, wParam, lParam);
}

void CDriverPage::DoDataExchange(::ui::CDataExchange& dx) {
  DriverExchange exchange{dx.m_bSaveAndValidate ? 1 : 0, Parent() ? Parent()->Handle() : 0};
  auto& table = platform::HandleTable::process();
  // The record lives on the stack and its handle only for this call, so the driver must not keep
  // it. The driver passes it to ExchangeText, ExchangeCheck and ExchangeIndex.
  const std::uint32_t h = table.add(&exchange);
  driver_.SettingsDoData(record_, h);
  table.remove(h);
}

namespace {
// The control `id` of the dialog an exchange record names, with the record.
QWidget* exchangeControl(std::uint32_t exchange, std::int32_t id, const DriverExchange*& record) {
  // The handle leads to the record, the record's own handle to the dialog, and the number to a
  // direct child; null at any step ends in null. A control found means that the record was found
  // too, so callers may read it after testing the control.
  record = platform::HandleTable::process().get<DriverExchange>(exchange);
  CTabDialog* dialog = record ? CTabDialog::FromHandle(record->dialog) : nullptr;
  return dialog ? dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}
}  // namespace

std::int32_t ExchangeText(std::uint32_t exchange, std::int32_t id, char* text, std::uint32_t size) {
  const DriverExchange* x = nullptr;
  QWidget* w = exchangeControl(exchange, id, x);
  if (!w || !text) return 0;
  auto* edit = qobject_cast<QLineEdit*>(w);
  auto* combo = qobject_cast<QComboBox*>(w);
  auto* label = qobject_cast<QLabel*>(w);
  if (x->saveAndValidate) {
    // size includes the closing zero, so a size of zero leaves no room for even an empty text.
    if (size == 0) return 0;
    const QString value = edit ? edit->text() : combo ? combo->currentText() : label ? label->text() : QString();
    QByteArray bytes = value.toUtf8();
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(bytes.size()), size - 1);
    // Steps back over UTF-8 continuation bytes so that no character is cut in half. A two-byte
    // letter with size 2 starts at n = 1, finds its second byte there and ends as an empty text.
    while (n > 0 && n < static_cast<std::uint32_t>(bytes.size()) &&
           (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
      --n;
    std::memcpy(text, bytes.constData(), n);
    text[n] = 0;
    return 1;
  }
  // The text may lack its closing zero if it fills size; a size of 0 means unknown, and the search
  // then stops at 0xFFFF bytes.
  const QString value = QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, size ? size : 0xFFFF)));
  // A combo box without a field selects the matching entry; a text not in its list gives index -1,
  // which leaves nothing selected.
  if (edit)
    edit->setText(value);
  else if (combo && combo->isEditable())
    combo->setEditText(value);
  else if (combo)
    combo->setCurrentIndex(combo->findText(value));
  else if (label)
    label->setText(value);
  else
    return 0;
  return 1;
}

std::int32_t ExchangeCheck(std::uint32_t exchange, std::int32_t id, std::int32_t* value) {
  const DriverExchange* x = nullptr;
  auto* b = qobject_cast<QAbstractButton*>(exchangeControl(exchange, id, x));
  if (!b || !value) return 0;
  // Saving stores 1 or 0, while loading takes any value other than zero as checked.
  if (x->saveAndValidate)
    *value = b->isChecked() ? 1 : 0;
  else
    b->setChecked(*value != 0);
  return 1;
}

// The value is the chosen entry of a combo box or list, with -1 for none, or the position of a
// scroll bar. Another kind of control answers 0 and leaves the value alone.
std::int32_t ExchangeIndex(std::uint32_t exchange, std::int32_t id, std::int32_t* value) {
  const DriverExchange* x = nullptr;
  QWidget* w = exchangeControl(exchange, id, x);
  if (!w || !value) return 0;
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (x->saveAndValidate)
      *value = c->currentIndex();
    else
      c->setCurrentIndex(*value);
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    if (x->saveAndValidate)
      *value = l->currentRow();
    else
      l->setCurrentRow(*value);
  } else if (auto* s = qobject_cast<QScrollBar*>(w)) {
    if (x->saveAndValidate)
      *value = s->value();
    else
      s->setValue(*value);
  } else {
    return 0;
  }
  return 1;
}

}  // namespace scansrc::ui
