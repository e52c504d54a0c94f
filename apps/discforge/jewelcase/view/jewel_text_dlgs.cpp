/*
 * Converts fonts and colours between LogFont, with heights in 0.1 mm, and Qt's types, and builds
 * the text style and alignment dialogs. The fonts dialog edits a working m_attr: its colour and
 * font buttons and the Transparent box change it at once and pass it to CTextPreview, while the
 * other boxes reach their members through DoDataExchange. RunFontDialog and RunColorDialog leave
 * the caller's values alone on cancel. Controls are named by their number and box() finds them by
 * that name, so a number must agree wherever it is used.
 */
#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "ui/core/common_dialogs.h"
#include "ui/core/strings.h"

namespace discforge::jewel {

// These numbers are a separate set from the control numbers below: 4005 is a title here and the
// Fill Color button in the fonts dialog. Callers refer to a text by number, as CJewelFontsDialog
// does for its header.
void AddJewelTextStrings(ui::StringTable& table) {
  table.add({
      {4001, "When the Disc Name is edited, all references to the Disc Name will also be updated."},
      {4002, "When the Track Name is edited, all references to the Track Name will also be updated."},
      {4004, "Disc Title"},
      {4005, "Track Title"},
      {4008, "When the Artist Name is edited, all references to the Artist Name will also be updated."},
      {4009, "Artist Name"},
      {4010,
       "Font selections are applied to text objects on the curent page only.                                       "},
      {4012, "When the left box edge text is modified the right box edge text is not (and vice versa) "},
      {4013, "Jewel case crease text."},
      {4014, "The object you have selected cannot be modified from this program.  "},
      {4032, "When an attribute of the CD is edited, all references to that object will be updated."},
      {4033, "CD information."},
      {4036,
       "Please refresh the data view by selecting the 'Data Files' tab.  Ensure that what is displayed in the "
       "lefthand pane is the image you wish to take a snapshot of.  When finished, switch back to the 'Jewel "
       "Case Insert' and retry."},
  });
}

// Computes a * b / c rounded to nearest, halves away from zero, with the product held in 64 bits.
// MulDiv(42, 72, 254) is 3024 / 254 = 11.9, hence 12. A zero divisor answers -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  // Divides magnitudes and restores the sign afterwards, so negative values round the same way as
  // positive ones.
  long long q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  if ((p < 0) != (c < 0)) q = -q;
  return static_cast<int>(q);
}

// Builds a text such as "Arial Bold Italic 12pts". Weights from 600 count as bold; lighter ones
// read as Regular unless italic.
QString DescribeFont(const LogFont& lf) {
  QString s = QString::fromStdString(lf.faceName());
  if (lf.lfWeight > 599) {
    s += QStringLiteral(" Bold");
    if (lf.lfItalic) s += QStringLiteral(" Italic");
  } else {
    s += lf.lfItalic ? QStringLiteral(" Italic") : QStringLiteral(" Regular");
  }
  // The magnitude of INT32_MIN does not fit in 32 bits, so it is replaced before std::abs. An inch
  // is 254 units or 72 points, which gives the factor below.
  const int height = lf.lfHeight == INT32_MIN ? INT32_MAX : std::abs(lf.lfHeight);
  return s + QStringLiteral(" %1pts").arg(MulDiv(height, 72, 254));
}

// Turns the LogFont into a QFont, lets the user choose, and writes the choice back in 0.1 mm. On
// cancel it returns false with lf and the colour untouched. In kPreference mode, underline,
// strikeout and colour are not written back.
bool RunFontDialog(LogFont& lf, std::uint32_t* textColour, FontDialogMode mode, QWidget* window) {
  const int dpi = window ? window->logicalDpiY() : 96;
  const bool effects = mode != FontDialogMode::kPreference;
  ui::FontChoice in;
  in.font.setFamily(QString::fromStdString(lf.faceName()));
  // A height of 42 at 96 dpi becomes 42 * 96 / 254 = 16 pixels. The sign is dropped and the size
  // kept at 1 or more, because QFont refuses a pixel size of zero or less.
  in.font.setPixelSize(std::max(1, std::abs(MulDiv(lf.lfHeight, dpi, 254))));
  // Weight 0 in a LogFont means no preference and is shown as normal, 400; the clamp keeps to the
  // range QFont accepts.
  in.font.setWeight(QFont::Weight(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 1, 1000)));
  in.font.setItalic(lf.lfItalic != 0);
  in.font.setUnderline(lf.lfUnderline != 0);
  in.font.setStrikeOut(lf.lfStrikeOut != 0);
  if (textColour) in.color = ColorFromRef(*textColour);
  const auto out = ui::commonDialogs()->getFont(in, effects, window);
  if (!out) return false;
  const QFont& f = out->font;
  int px = f.pixelSize();
  // A QFont set in points reports a pixel size of -1, so the size is worked out here: 12 points at
  // 96 dpi are 16 pixels.
  if (px <= 0) px = int(std::lround(f.pointSizeF() * dpi / 72.0));
  const std::int32_t escapement = lf.lfEscapement;
  lf.setFaceName(f.family().toStdString());
  lf.lfWeight = f.weight();
  lf.lfItalic = f.italic();
  if (effects) {
    lf.lfUnderline = f.underline();
    lf.lfStrikeOut = f.strikeOut();
  }
  switch (mode) {
    case FontDialogMode::kTextEdit:
      // Truncates where the other modes round: 15 pixels at 96 dpi are 39.7 units, stored as 39
      // here and as 40 below.
      lf.lfHeight = std::abs(px) * 254 / dpi;
      lf.lfEscapement = escapement;
      break;
    case FontDialogMode::kSelection:
    case FontDialogMode::kPreference: lf.lfHeight = MulDiv(px, 254, dpi); break;
  }
  // The pointer may be null when the caller has no colour to edit, and an invalid colour leaves
  // the old one in place.
  if (effects && textColour && out->color.isValid()) {
    const QColor c = out->color;
    *textColour = std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
  }
  return true;
}

bool RunColorDialog(std::uint32_t& colour, QWidget* parent) {
  const auto c = ui::commonDialogs()->getColor(ColorFromRef(colour), parent);
  if (!c) return false;
  // Packs the colour with red in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
  colour = std::uint32_t(c->red()) | std::uint32_t(c->green()) << 8 | std::uint32_t(c->blue()) << 16;
  return true;
}

// The preview.

CTextPreview::CTextPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("4035"));
  setMinimumSize(240, 90);
}

void CTextPreview::setSample(const QString& text, const CTextAttr& attr) {
  text_ = text;
  attr_ = attr;
  update();
}

// Draws the sample centred, at its physical size according to the screen's reported resolution.
// The background is filled before the rotation test, so an angle that is not a quarter turn leaves
// an empty preview.
void CTextPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const int esc = attr_.m_lf.lfEscapement;
  if (esc != 0 && esc != 900 && esc != 1800 && esc != 2700) return;
  LogFont lf = attr_.m_lf;
  if (lf.lfHeight < 0) lf.lfHeight = -lf.lfHeight;
  // 0.1 mm at the screen's resolution, the origin in the middle, turned by the rotation.
  p.setClipRect(rect());
  p.translate(width() / 2.0, height() / 2.0);
  // One inch is 254 units, so at 96 dpi a height of 42 covers about 16 pixels.
  p.scale(logicalDpiX() / 254.0, logicalDpiY() / 254.0);
  // The escapement counts tenths of a degree counterclockwise while QPainter turns clockwise,
  // hence the sign: 900 becomes -90 and the text reads upward.
  p.rotate(-esc / 10.0);
  const QFont font = FontFromLogFont(lf);
  p.setFont(font);
  const QFontMetricsF m(font);
  // Centred on the translated origin, so the rotation turns the text about its own middle.
  const QRectF box(-m.horizontalAdvance(text_) / 2, -m.height() / 2, m.horizontalAdvance(text_), m.height());
  if (!attr_.m_bTransparent) p.fillRect(box, ColorFromRef(attr_.m_crBackground));
  p.setPen(ColorFromRef(attr_.m_crText));
  // This overload of drawText takes the baseline, so the ascent is added to the box's top.
  p.drawText(QPointF(box.left(), box.top() + m.ascent()), text_);
}

// Fonts Selection.

namespace {
QCheckBox* check(QWidget* parent, const char* text, unsigned id) {
  auto* b = new QCheckBox(QString::fromLatin1(text), parent);
  // The decimal number as object name is what box() searches for.
  b->setObjectName(QString::number(id));
  return b;
}
QPushButton* button(QWidget* parent, const char* text, unsigned id) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::number(id));
  // Keeps Enter from pressing this button in place of the dialog's default one.
  b->setAutoDefault(false);
  return b;
}
}  // namespace

CJewelFontsDialog::CJewelFontsDialog(unsigned header, QWidget* parent) : CDialog(parent, 4000) {
  setObjectName(QStringLiteral("CJewelFontsDialog"));
  setWindowTitle(QStringLiteral("Fonts Selection for Jewel Case Text"));
  auto* layout = new QVBoxLayout(this);
  header_ = new QLabel(ui::loadString(header), this);
  header_->setObjectName(QStringLiteral("4055"));
  header_->setWordWrap(true);
  layout->addWidget(header_);
  preview_ = new CTextPreview(this);
  layout->addWidget(preview_);
  auto* grid = new QGridLayout;
  auto* fill = button(this, "&Fill Color...", 4005);
  auto* colour = button(this, "&Text Color...", 4006);
  auto* font = button(this, "Font...", 4010);
  grid->addWidget(fill, 0, 0);
  grid->addWidget(colour, 0, 1);
  grid->addWidget(font, 0, 2);
  grid->addWidget(check(this, "Transparent", 4007), 1, 0);
  grid->addWidget(check(this, "Update Selected Items", 4054), 2, 0);
  grid->addWidget(check(this, "Update Titles", 4051), 2, 1);
  grid->addWidget(check(this, "Update Tracks", 4052), 3, 0);
  grid->addWidget(check(this, "Update Box Edge", 4053), 3, 1);
  grid->addWidget(check(this, "Best Fit", 4030), 4, 0);
  layout->addLayout(grid);
  layout->addWidget(okCancel(this));
  connect(fill, &QPushButton::clicked, this, &CJewelFontsDialog::OnFillColor);
  connect(colour, &QPushButton::clicked, this, &CJewelFontsDialog::OnTextColor);
  connect(font, &QPushButton::clicked, this, &CJewelFontsDialog::OnFont);
  // Listens to clicked, which a setChecked call does not emit. Code that changes the box itself,
  // as OnFillColor does, must therefore update m_attr and the preview too.
  connect(box(4007), &QCheckBox::clicked, this, [this](bool on) {
    m_attr.m_bTransparent = on;
    preview_->setSample(QStringLiteral("ABCabc"), m_attr);
  });
  connect(box(4052), &QCheckBox::clicked, this, [this] { tracksClicked(); });
}

QCheckBox* CJewelFontsDialog::box(unsigned id) const { return findChild<QCheckBox*>(QString::number(id)); }

// The base class runs first because Best Fit is enabled according to the state of the Update
// Tracks box at this point. The m_bEnable flags must be set before the dialog is initialised.
bool CJewelFontsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  preview_->setSample(QStringLiteral("ABCabc"), m_attr);
  box(4053)->setEnabled(m_bEnableBoxEdge);
  box(4054)->setEnabled(m_bEnableSelected);
  box(4052)->setEnabled(m_bEnableTracks);
  box(4051)->setEnabled(m_bEnableTitles);
  if (m_bEnableBestFit)
    box(4030)->setEnabled(box(4052)->isChecked());
  else
    box(4030)->setEnabled(false);
  return true;
}

// Best Fit applies only together with Update Tracks: clearing that box also clears and disables
// Best Fit. When the caller did not allow Best Fit, it stays disabled.
void CJewelFontsDialog::tracksClicked() {
  if (!m_bEnableBestFit) return;
  if (!box(4052)->isChecked()) box(4030)->setChecked(false);
  box(4030)->setEnabled(box(4052)->isChecked());
}

void CJewelFontsDialog::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(box(4030), m_bBestFit);
  dx.Check(box(4054), m_bSelected);
  dx.Check(box(4051), m_bTitles);
  dx.Check(box(4052), m_bTracks);
  dx.Check(box(4053), m_bBoxEdge);
  // Goes through an int because the attribute's field is 16 bits wide; it is written back only
  // when the exchange runs from the boxes to the members.
  int transparent = m_attr.m_bTransparent ? 1 : 0;
  dx.Check(box(4007), transparent);
  if (dx.m_bSaveAndValidate) m_attr.m_bTransparent = std::uint16_t(transparent);
}

void CJewelFontsDialog::OnFillColor() {
  if (!RunColorDialog(m_attr.m_crBackground, this)) return;
  // A fill shows only on text that is not transparent, so choosing one turns transparency off in
  // both the attribute and the box.
  m_attr.m_bTransparent = 0;
  box(4007)->setChecked(false);
  preview_->setSample(QStringLiteral("ABCabc"), m_attr);
}

void CJewelFontsDialog::OnTextColor() {
  if (!RunColorDialog(m_attr.m_crText, this)) return;
  preview_->setSample(QStringLiteral("ABCabc"), m_attr);
}

void CJewelFontsDialog::OnFont() {
  // The font dialog can change the text colour as well, so m_crText goes along with the font.
  if (!RunFontDialog(m_attr.m_lf, &m_attr.m_crText, FontDialogMode::kSelection, this)) return;
  preview_->setSample(QStringLiteral("ABCabc"), m_attr);
}

// Align.

CJewelAlignDialog::CJewelAlignDialog(QWidget* parent) : CDialog(parent, 4016) {
  setObjectName(QStringLiteral("CJewelAlignDialog"));
  setWindowTitle(QStringLiteral("Align"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  // Builds one titled column of check boxes and links them so that checking one clears the others.
  auto group = [&](const char* title, std::initializer_list<std::pair<const char*, unsigned>> boxes) {
    auto* g = new QGroupBox(QString::fromLatin1(title), this);
    auto* col = new QVBoxLayout(g);
    std::vector<QCheckBox*> members;
    for (auto [text, id] : boxes) {
      members.push_back(check(g, text, id));
      col->addWidget(members.back());
    }
    // Each group behaves as radio buttons that may all be clear.
    for (QCheckBox* b : members)
      connect(b, &QCheckBox::clicked, this, [b, members](bool on) {
        // Clicking Bottom while Top is checked clears Top; clicking Bottom again leaves the group
        // empty, as nothing is done when a box is turned off. The setChecked calls emit no
        // clicked, so the handlers do not trigger one another.
        if (on)
          for (QCheckBox* other : members)
            if (other != b) other->setChecked(false);
      });
    row->addWidget(g);
  };
  group("Vertically", {{"Top", 4021}, {"Center", 1051}, {"Bottom", 1052}});
  group("Horizontally", {{"Left", 1054}, {"Center", 1053}, {"Right", 1055}});
  layout->addLayout(row);
  layout->addWidget(okCancel(this));
}

QCheckBox* CJewelAlignDialog::box(unsigned id) const { return findChild<QCheckBox*>(QString::number(id)); }

// Copies the six values independently. The exclusion within a group comes from the click handlers
// alone, so a caller that presets members should set at most one per direction.
void CJewelAlignDialog::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(box(4021), m_bTop);
  dx.Check(box(1051), m_bVCenter);
  dx.Check(box(1052), m_bBottom);
  dx.Check(box(1054), m_bLeft);
  dx.Check(box(1053), m_bHCenter);
  dx.Check(box(1055), m_bRight);
}

}  // namespace discforge::jewel
