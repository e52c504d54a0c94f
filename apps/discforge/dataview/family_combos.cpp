/*
 * Fills and paints two combo boxes, one of plain colour swatches and one of families with swatch
 * and name. Both keep each row's colour under kColourRole, where SwatchDelegate reads it to paint
 * the popup rows. Family rows also carry the Family pointer as item data, which selection and
 * lookup compare by address. A box has no rows until one of its fill methods runs, and each fill
 * clears the earlier rows first.
 */
#include "apps/discforge/dataview/family_combos.h"

#include <QBitmap>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "apps/discforge/dataview/data_prefs.h"
#include "model/database/database.h"
#include "model/database/family.h"

namespace discforge::dataview {

using layoutdb::Family;

// The lowest byte is red and the top byte is ignored: 0x0000FF80 gives red 128, green 255, blue 0.
QColor familyColour(std::uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

namespace {

// addItem puts its user data under Qt::UserRole, where CFamilyCombo keeps the Family pointer, so
// the colour needs a role of its own.
constexpr int kColourRole = Qt::UserRole + 1;

const std::uint32_t kColours[13] = {rgb(255, 255, 255), rgb(128, 0, 0),   rgb(0, 0, 128),   rgb(0, 128, 0),
                                    rgb(128, 0, 128),   rgb(128, 128, 0), rgb(0, 128, 128), rgb(255, 0, 0),
                                    rgb(0, 0, 255),     rgb(0, 255, 0),   rgb(255, 0, 255), rgb(255, 255, 0),
                                    rgb(0, 255, 255)};

// A swatch filled with the colour as the family list draws it, framed when selected.
class SwatchDelegate : public QStyledItemDelegate {
 public:
  SwatchDelegate(bool named, QObject* parent) : QStyledItemDelegate(parent), named_(named) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const QVariant v = index.data(kColourRole);
    const bool selected = opt.state & QStyle::State_Selected;
    // Without names the swatch covers nearly the whole row, so a highlight behind it would hardly
    // show; the frame drawn further down marks the selection instead.
    p->fillRect(opt.rect, opt.palette.color(selected && named_ ? QPalette::Highlight : QPalette::Base));
    if (!v.isValid()) return;
    QRect swatch = named_ ? QRect(opt.rect.left() + 2, opt.rect.top() + 2, 16, opt.rect.height() - 4)
                          : opt.rect.adjusted(1, 1, -1, -1);
    p->fillRect(swatch, familyColour(v.toUInt()));
    p->setPen(opt.palette.color(QPalette::WindowText));
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence the
    // -1.
    p->drawRect(swatch.adjusted(0, 0, -1, -1));
    if (named_) {
      p->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
      // The text starts at 22: 2 of margin, 16 of swatch and a gap of 4.
      p->drawText(opt.rect.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                  index.data(Qt::DisplayRole).toString());
    } else if (selected) {
      p->setPen(opt.palette.color(QPalette::WindowText));
      p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), 18);
  }

 private:
  bool named_;
};

}  // namespace

CColorCombo::CColorCombo(QWidget* parent) : QComboBox(parent) { setItemDelegate(new SwatchDelegate(false, this)); }

void CColorCombo::FillColors() {
  clear();
  for (std::uint32_t c : kColours) {
    addItem(QString());
    setItemData(count() - 1, c, kColourRole);
  }
}

// The top byte is masked off before comparing. A colour with no row leaves the current selection
// as it was, unlike SelectFamily, which clears it.
void CColorCombo::SelectColor(std::uint32_t colour) {
  for (int i = 0; i < count(); ++i)
    if (itemData(i, kColourRole).toUInt() == (colour & 0xFFFFFF)) {
      setCurrentIndex(i);
      return;
    }
}

// The closed box shows the chosen swatch, as the rows do.
void CColorCombo::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  if (currentIndex() < 0) return;
  const QRect r =
      style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).adjusted(2, 2, -2, -2);
  p.fillRect(r, familyColour(GetSelectedColor()));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

std::uint32_t CColorCombo::GetSelectedColor() const {
  // The table has no black, so 0 can stand for "nothing selected".
  return currentIndex() < 0 ? 0 : itemData(currentIndex(), kColourRole).toUInt();
}

CFamilyCombo::CFamilyCombo(QWidget* parent) : QComboBox(parent) { setItemDelegate(new SwatchDelegate(true, this)); }

void CFamilyCombo::add(Family* f) {
  if (!f) return;
  // The row holds a bare pointer and does not own the family; refill the box before its families
  // are destroyed. Name and colour are copied, so later edits show only after a refill.
  addItem(QString::fromStdString(f->GetName()), QVariant::fromValue<void*>(f));
  setItemData(count() - 1, std::uint32_t(f->GetColor()) & 0xFFFFFF, kColourRole);
  // The closed box draws the swatch from the icon.
  QPixmap swatch(16, 12);
  swatch.fill(familyColour(std::uint32_t(f->GetColor())));
  QPainter p(&swatch);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 15, 11);
  setItemIcon(count() - 1, QIcon(swatch));
}

void CFamilyCombo::FillFromDatabase(layoutdb::Database* db, Family* select) {
  FillWithOptions(db, select, kOthers | kNormal);
}

// Rows run from the highest group down to the negative one: with two positive and one negative
// family, kOthers | kNormal gives 1, 2, 0, -1.
void CFamilyCombo::FillWithOptions(layoutdb::Database* db, Family* select, int flags) {
  clear();
  // Without a database or without kNormal there is no default, and a pointer from an earlier fill
  // must not remain.
  default_ = nullptr;
  setEnabled(db != nullptr);
  if (!db) return;
  if (flags & kFixed) add(db->GetFixedFamilyPtr());
  const int above = db->GetFamilyCountPositive(), below = db->GetFamilyCountNegative();
  if (flags & kOthers)
    for (int n = 1; n <= above; ++n) add(db->GetFamilyAt(n));
  if (flags & kNormal) {
    default_ = db->GetFamilyAt(0);
    add(default_);
  }
  if (flags & kOthers)
    for (int n = 1; n <= below; ++n) add(db->GetFamilyAt(-n));
  // Qt makes the first row added to an empty box current, so the selection has to be set even when
  // `select` is null.
  SelectFamily(select);
}

void CFamilyCombo::SelectFamily(Family* family) {
  Family* want = family ? family : default_;
  for (int i = 0; i < count(); ++i)
    if (want && FamilyAt(i) == want) {
      setCurrentIndex(i);
      return;
    }
  // A family the box does not offer: no row stands for it.
  setCurrentIndex(-1);
}

Family* CFamilyCombo::FamilyAt(int index) const {
  return index < 0 || index >= count() ? nullptr : static_cast<Family*>(itemData(index).value<void*>());
}

Family* CFamilyCombo::GetSelectedFamily() const { return FamilyAt(currentIndex()); }

}  // namespace discforge::dataview
