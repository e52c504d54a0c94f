/*
 * Lets the user edit a track's title and number, or pick one audio source from several. Both
 * dialogs fill a list whose rows carry a pointer to their source, and a delegate follows that
 * pointer to draw two lines of text and an icon. Track Properties checks the entries on OK and
 * leaves the results in its public fields without touching the track itself. From there the CD
 * Plus sheet can be opened for the selected source, and that sheet does its own saving. The list
 * owns none of the sources, so they must outlive the dialog.
 */
#include "apps/discforge/audioview/track_properties_dlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdio>

#include "apps/discforge/audioview/track_item_delegate.h"
#include "apps/discforge/audioview/track_sheet.h"
#include "model/engine/audio_resource.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::audioview {

namespace {

constexpr unsigned kTrackInfoCaption = 238, kBadTrackNumber = 202, kNonNullString = 4037, kTrackFromMessage = 36;
constexpr int kSourceRole = Qt::UserRole + 1;

// The function-local static is built on first use and keeps a replacement until the next one.
// While it is empty, beep falls back to the application's beep.
std::function<void()>& beeper() {
  static std::function<void()> b;
  return b;
}
void beep() {
  if (beeper())
    beeper()();
  else
    QApplication::beep();
}

// Computes a * b / c rounded to the nearest integer, halves up, for values that are not negative:
// 10, 13, 4 gives (260 + 4) / 8 = 33. The product is taken in 64 bits so it cannot overflow an
// int. A divisor of 0 or less gives -1.
int roundedMulDiv(int a, int b, int c) {
  const long long n = (long long)a * b;
  return c > 0 ? int((2 * n + c) / (2 * c)) : -1;
}

// A CD source names its track, with the number padded to two digits, and its artist and disc
// title. A WAV source shows its format text, and a source of another kind gets an empty line.
QString secondLine(const engine::AudioResource& s) {
  if (auto* cd = dynamic_cast<const engine::CDResource*>(&s))
    return ui::formatMessage(kTrackFromMessage,
                             {QStringLiteral("%1").arg(int(cd->GetTrackNumber()), 2, 10, QLatin1Char('0')),
                              QString::fromStdString(cd->GetArtist() + " - " + cd->GetDiscTitle())});
  std::string text;
  if (auto* wav = dynamic_cast<const engine::WAVResource*>(&s)) wav->GetFormatText(text);
  return QString::fromStdString(text);
}

// Draws a row from the source behind it instead of the item's own text. The list is also the
// parent, so the delegate goes away with it and list_ stays valid.
class SourceDelegate : public QStyledItemDelegate {
 public:
  explicit SourceDelegate(CFontListBox* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The width of 1 asks for no horizontal room, so a long name is cut off rather than making the
    // list scroll sideways. The height is read from the list on each call, so a new layout picks
    // up a changed font.
    return QSize(1, list_->itemHeight());
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const engine::AudioResource* s = list_->sourceAt(index.row());
    p->save();
    const QPalette& pal = list_->palette();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor back = pal.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor fore = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The highlight starts 22 pixels in, which leaves room for the icon: it begins at 3 and is 16
    // wide, so it ends at 19.
    const QRect q = r.adjusted(22, 0, 0, 0);
    p->fillRect(r, pal.color(QPalette::Base));
    if (s) {
      const QFontMetrics fm(list_->font());
      const QString first = QString::fromStdString(s->GetName()) + QStringLiteral("     ") +
                            QString::fromStdString(ItemLengthText(s->GetLengthInBlocks()));
      // The first line's opaque drawing fills the whole text rectangle, so the second line, drawn
      // in the same colours, shows on the selection's background too.
      p->fillRect(q, back);
      p->setPen(fore);
      // Long text is cut at the text rectangle. The clipping has to be off again before the icon
      // is drawn, because the icon lies to the left of that rectangle.
      p->setClipRect(q);
      p->drawText(q.left() + 2, q.top() + fm.ascent(), first);
      p->drawText(q.left() + 2, q.top() + 16 + fm.ascent(), secondLine(*s));
      p->setClipping(false);
      const int image = dynamic_cast<const engine::WAVResource*>(s) ? 0 : 1;
      p->drawPixmap(r.left() + 3, r.top() + (r.height() - 15) / 2, SourceIcon(image));
    }
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      p->setBrush(Qt::NoBrush);
      // drawRect with a one-pixel pen covers one pixel more than the rectangle's size in each
      // direction, hence the -1.
      p->drawRect((s ? q : r).adjusted(0, 0, -1, -1));
    }
    p->restore();
  }

 private:
  CFontListBox* list_;
};

// The control id becomes the object name, as with the edit fields, so a button can be looked up by
// its number.
QPushButton* dialogButton(QWidget* parent, const QString& text, unsigned id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

}  // namespace

// Painted anew on each call, so it follows the current palette. The background is the Base colour,
// the same role the delegate fills behind the icon.
QPixmap SourceIcon(int image) {
  QPixmap pm(16, 15);
  pm.fill(QApplication::palette().color(QPalette::Base));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (image == 0) {
    // A sound wave.
    p.setPen(QPen(QColor(0, 0, 0x80), 1.2));
    QPainterPath path(QPointF(0.5, 7.5));
    // The line zigzags around the middle height 7.5. Odd steps swing wider than even ones, and the
    // sign flips from x = 8 on: x = 3 gives 12.5 and x = 11 gives 2.5, both inside the 15 pixels.
    for (int x = 1; x <= 15; ++x)
      path.lineTo(x + 0.5, 7.5 + ((x % 4) - 1.5) * (x % 2 ? 5.0 : 2.5) * (x < 8 ? 1 : -1) / 1.5);
    p.drawPath(path);
  } else {
    // A disc with its hole.
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawEllipse(QRectF(1, 0.5, 14, 14));
    p.setBrush(QColor(0xE8, 0xE8, 0xF8));
    p.drawEllipse(QRectF(4, 3.5, 8, 8));
    // The hole takes the background colour, so it looks cut through.
    p.setBrush(QApplication::palette().color(QPalette::Base));
    p.drawEllipse(QRectF(6.5, 6, 3, 3));
  }
  return pm;
}

// Passing an empty function brings back the application's beep.
void SetTrackDialogBeeper(std::function<void()> b) { beeper() = std::move(b); }

// ---- CFontListBox

CFontListBox::CFontListBox(QWidget* parent) : QListWidget(parent) {
  setProperty("controlId", 1012);
  setObjectName(QStringLiteral("1012"));
  // Valid because the delegate gives every row the same height; the view may then measure one row
  // for all.
  setUniformItemSizes(true);
  setItemDelegate(new SourceDelegate(this));
  itemHeight_ = 32;
}

void CFontListBox::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) {
    const QFontMetrics fm(font());
    // Two and a half text lines: a line of 13 pixels gives 32.5, rounded to 33. Until a font
    // change arrives the height stays at 32.
    itemHeight_ = roundedMulDiv(10, fm.leading() + fm.height(), 4);
    // The rows keep their old height until they are laid out again with the new size hint.
    doItemsLayout();
  }
  QListWidget::changeEvent(e);
}

void CFontListBox::addSource(engine::AudioResource* source) {
  auto* item = new QListWidgetItem(QString::fromStdString(source->GetName()), this);
  // The pointer travels as an integer, and sourceAt casts it back through the same type. Ownership
  // stays where it was.
  item->setData(kSourceRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(source)));
}

// Null for a row outside the list, including the current row -1 of an empty list.
engine::AudioResource* CFontListBox::sourceAt(int row) const {
  const QListWidgetItem* it = item(row);
  return it ? reinterpret_cast<engine::AudioResource*>(it->data(kSourceRole).value<quintptr>()) : nullptr;
}

// ---- Track Properties

CTrackPropertiesDlg::CTrackPropertiesDlg(engine::DiscDescriptor& disc, engine::TrackDescriptor& track, QWidget* parent)
    : CDialog(parent, 104), title(QString::fromStdString(track.GetName())), disc_(disc), track_(track) {
  // The title already holds the track's name here, while trackNumber stays 0 unless it is set from
  // outside.
  setWindowTitle(QStringLiteral("Track Properties"));
  auto* top = new QVBoxLayout(this);
  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel(QStringLiteral("Track &Title:"), this);
  titleEdit_ = new QLineEdit(this);
  titleEdit_->setObjectName(QStringLiteral("1010"));
  titleLabel->setBuddy(titleEdit_);
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(titleEdit_, 1);
  auto* numberLabel = new QLabel(QStringLiteral("Track &Number:"), this);
  numberEdit_ = new QLineEdit(this);
  numberEdit_->setObjectName(QStringLiteral("1009"));
  numberEdit_->setMaximumWidth(48);
  numberLabel->setBuddy(numberEdit_);
  titleRow->addWidget(numberLabel);
  titleRow->addWidget(numberEdit_);
  top->addLayout(titleRow);
  auto* group = new QGroupBox(QStringLiteral("Audio &Sources"), this);
  auto* groupLayout = new QVBoxLayout(group);
  sources_ = new CFontListBox(group);
  groupLayout->addWidget(sources_);
  top->addWidget(group, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = dialogButton(this, QStringLiteral("OK"), 1);
  auto* cancel = dialogButton(this, QStringLiteral("Cancel"), 2);
  auto* help = dialogButton(this, QStringLiteral("&Help"), 57669);
  ui::BindHelpButton(*help, *this);
  cdPlus_ = dialogButton(this, QStringLiteral("&CD Plus Info"), 1218);
  ok->setDefault(true);
  for (QPushButton* b : {ok, cancel, help, cdPlus_}) buttons->addWidget(b);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(cdPlus_, &QPushButton::clicked, this, [this] { OnCDPlusInfo(); });
  resize(420, 260);
}

bool CTrackPropertiesDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  // Sources that are not audio are skipped, so a row number need not equal the source's index in
  // the track. That is why rows carry pointers.
  for (int i = 0; i < track_.GetSourceCount(); ++i)
    if (auto* audio = dynamic_cast<engine::AudioResource*>(track_.GetSourceAt(i))) sources_->addSource(audio);
  // Selecting the first row gives CD Plus Info a source to work on at once.
  if (sources_->count() > 0) sources_->setCurrentRow(0);
  cdPlus_->setEnabled(disc_.GetDiscType() == engine::kDiscCdPlus);
  return r;
}

void CTrackPropertiesDlg::DoDataExchange(ui::CDataExchange& dx) {
  // The number is checked before the fields take over any text. An empty entry, "abc", 0 and 100
  // are all refused, while 1 and 99 pass.
  if (dx.m_bSaveAndValidate) {
    const QByteArray text = numberEdit_->text().toLatin1();
    int n = 0;
    if (text.isEmpty() || std::sscanf(text.constData(), "%d", &n) != 1 || n < 1 || n > 99) {
      beep();
      ui::AfxMessageBox(kBadTrackNumber, ui::MB_OK | ui::MB_ICONEXCLAMATION);
      dx.Fail(numberEdit_, QString());
    }
  }
  dx.Text(numberEdit_, trackNumber);
  dx.Text(titleEdit_, title);
}

// UpdateData runs the exchange above, so the number is checked before the title. In both cases a
// refusal leaves the dialog open for correction.
void CTrackPropertiesDlg::OnOK() {
  if (!UpdateData(true)) return;
  // Trimming serves the test alone: a title of spaces is refused, but outer spaces around real
  // text are kept.
  if (title.isEmpty() || title.trimmed().isEmpty()) {
    ui::AfxMessageBox(kNonNullString, ui::MB_OK);
    return;
  }
  EndDialog(ui::IDOK);
}

void CTrackPropertiesDlg::OnCDPlusInfo() {
  engine::AudioResource* s = sources_->sourceAt(sources_->currentRow());
  if (!s) return;
  // Read straight from the field without the exchange, so an unfinished entry brings up no message
  // here; text that is not a number counts as 0.
  const int number = numberEdit_->text().toInt();
  CTrackSheet sheet(kTrackInfoCaption, disc_, *s, number, nullptr, 0);
  // These presets must be in place before DoModal. The sheet replaces them with the stored texts
  // where the source has any, and otherwise starts a new header from the title.
  sheet.generalPage().title.text = QString::fromStdString(s->GetName());
  sheet.generalPage().artist.text = QString::fromStdString(disc_.GetArtistName());
  sheet.DoModal();
}

// ---- the audio source chooser

CAudioSourceDlg::CAudioSourceDlg(const std::vector<engine::TrackResource*>& offered, QWidget* parent)
    : CDialog(parent, 131), offered_(offered) {
  // offered_ is a reference, so the caller's vector must live as long as the dialog.
  setWindowTitle(QStringLiteral("Halvane Discforge"));
  auto* top = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("&Please select an audio source:"), this);
  top->addWidget(prompt);
  sources_ = new CFontListBox(this);
  prompt->setBuddy(sources_);
  top->addWidget(sources_, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = dialogButton(this, QStringLiteral("OK"), 1);
  auto* cancel = dialogButton(this, QStringLiteral("Cancel"), 2);
  auto* help = dialogButton(this, QStringLiteral("&Help"), 57669);
  ui::BindHelpButton(*help, *this);
  ok->setDefault(true);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  resize(380, 220);
}

bool CAudioSourceDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  for (engine::TrackResource* s : offered_)
    if (auto* audio = dynamic_cast<engine::AudioResource*>(s)) sources_->addSource(audio);
  if (sources_->count() > 0) sources_->setCurrentRow(0);
  return r;
}

void CAudioSourceDlg::DoDataExchange(ui::CDataExchange& dx) {
  // Starting from the list's own row means that an exchange towards the controls leaves the
  // selection as it is.
  int index = sources_->currentRow();
  dx.LBIndex(sources_, index);
  // With nothing selected the index is -1 and chosen_ is left alone.
  if (dx.m_bSaveAndValidate && index >= 0 && index < int(offered_.size())) chosen_ = offered_[size_t(index)];
}

}  // namespace discforge::audioview
