/*
 * Builds the jewel case preference sheet and its three pages: margins and colours with a live
 * preview, units and grid, and fonts. Each page keeps its values in members; on the first two,
 * UpdateData moves them to and from the controls through DoDataExchange, while the font page
 * writes its labels directly. The flag filling_ marks changes made by code, so that the spin box
 * handlers react to the user alone, and m_bInitialised holds back the handlers for typing until
 * the controls are filled. Apply reads the active page and then calls the sheet's applied
 * callback.
 */
#include "apps/discforge/jewelcase/view/jewel_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "apps/discforge/jewelcase/view/jewel_mapping.h"
#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_profile.h"

namespace discforge::jewel {

namespace {

// The decimal id becomes the object name, by which the pages' edit() finds the control again. A
// maxChars of 0 keeps Qt's own length limit.
QLineEdit* lineEdit(QWidget* parent, unsigned id, int maxChars = 0) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  if (maxChars > 0) e->setMaxLength(maxChars);
  return e;
}

QPushButton* pushButton(QWidget* parent, const char* text, unsigned id) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::number(id));
  // Keeps Enter from pressing one of these buttons merely because it has the focus in the dialog.
  b->setAutoDefault(false);
  return b;
}

// An up-down control: a spin box whose arrows set its buddy edit's value.
QSpinBox* upDown(QWidget* parent, unsigned id, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::number(id));
  s->setRange(lo, hi);
  s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Leaves room for little more than the arrows, as the value is read and typed in the edit beside
  // them.
  s->setFixedWidth(22);
  return s;
}

// A field's label that names it: its mnemonic and a screen reader reach the edit beside it.
QLabel* buddyLabel(QWidget* parent, const char* text, QWidget* field) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setBuddy(field);
  return l;
}

// Two decimals, so a value that has passed through an edit comes back rounded: 12.3456 is shown
// and read again as 12.35.
QString number(double v) { return QString::number(v, 'f', 2); }

// A double within [lo, hi]; the standard message and the control keep the page open otherwise.
void exchangeDouble(ui::CDataExchange& dx, QLineEdit* e, double& v, double lo, double hi) {
  if (!dx.m_bSaveAndValidate) {
    e->setText(number(v));
    return;
  }
  bool ok = false;
  // Like number(), this uses the C locale: the decimal separator is a point whatever the system's
  // language. Spaces around the number are accepted, an empty field is not.
  const double d = e->text().trimmed().toDouble(&ok);
  if (!ok) dx.Fail(e, QStringLiteral("Please enter a number."));
  if (d < lo || d > hi) dx.Fail(e, QStringLiteral("Please enter a number between %1 and %2.").arg(lo).arg(hi));
  v = d;
}

// Indexed by m_nPage, so the order must stay that of the page combo: front, back, disc printer.
const char* const kMarginX[3] = {"Margin\\FrontX", "Margin\\BackX", "Margin\\DiscPrinterX"};
const char* const kMarginY[3] = {"Margin\\FrontY", "Margin\\BackY", "Margin\\DiscPrinterY"};

}  // namespace

// The preview.

CPagePreviewWnd::CPagePreviewWnd(CJewelView* view, CViewPrefs& page, QWidget* parent)
    : QWidget(parent), view_(view), page_(page) {
  setObjectName(QStringLiteral("4100"));
  // Qt then does not clear the widget before painting, so paintEvent has to cover every pixel; it
  // does so with an image of the full size.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(260, 210);
}

// Draws into an image and copies it to the widget in one step, which avoids flicker. Without a
// view, or while m_bPreview is 0, the result is a plain area in the window colour.
void CPagePreviewWnd::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  if (view_ && page_.m_bPreview) {
    // The inner block ends this painter before the image is copied below.
    QPainter p(&image);
    view_->DrawOptionsPreview(p, size(), page_);
  }
  QPainter(this).drawImage(0, 0, image);
}

// Margins.

CViewPrefs::CViewPrefs(CJewelView* view, preferences::ProfileStore* profile)
    : CPropertyPage(0, QStringLiteral("Margins")), view_(view), profile_(profile) {
  setObjectName(QStringLiteral("CViewPrefs"));
  auto* layout = new QGridLayout(this);
  auto* form = new QFormLayout;
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("4144"));
  combo_->addItems({QStringLiteral("Front Cover"), QStringLiteral("Back Cover"), QStringLiteral("Disc Printer")});
  form->addRow(QStringLiteral("&Page Selection:"), combo_);
  // Builds one line of edit and spin box, and advances index so that spins_ holds X margin, Y
  // margin, inner radius and outer radius in that order. OnInitDialog and OnGetDefaults fill the
  // spins by these positions.
  auto row = [&](QWidget* parent, QFormLayout* f, const char* label, unsigned edit, unsigned spin, int& index) {
    auto* h = new QHBoxLayout;
    auto* e = lineEdit(parent, edit, 6);
    spins_[index] = upDown(parent, spin, 0, 100);
    h->addWidget(e);
    h->addWidget(spins_[index]);
    f->addRow(buddyLabel(parent, label, e), h);
    QSpinBox* s = spins_[index];
    connect(s, &QSpinBox::valueChanged, this, [this, e](int v) {
      // The spin box holds whole numbers. Without this test, filling it from 12.75 would put 12.00
      // into the edit and lose the fraction.
      if (filling_) return;
      e->setText(number(v));
      UpdateData(true);
    });
    ++index;
  };
  int index = 0;
  row(this, form, "&X- Margin", 4066, 4112, index);
  row(this, form, "&Y-Margin", 4067, 4113, index);
  disc_ = new QGroupBox(QStringLiteral("Disc"), this);
  disc_->setObjectName(QStringLiteral("4107"));
  auto* discForm = new QFormLayout(disc_);
  row(disc_, discForm, "&Inner radius", 4108, 4115, index);
  row(disc_, discForm, "&Outer radius", 4109, 4116, index);
  auto* colours = new QHBoxLayout;
  colours->addWidget(pushButton(this, "Background Color", 4099));
  colours->addWidget(pushButton(this, "Front Cover Color", 4030));
  auto* defaults = new QHBoxLayout;
  defaults->addWidget(pushButton(this, "Get defaults", 4086));
  defaults->addWidget(pushButton(this, "Save as defaults", 4087));
  // The preview gets the page itself and reads its members at each paint, so it shows values that
  // have not been applied yet.
  preview_ = new CPagePreviewWnd(view, *this, this);
  layout->addLayout(form, 0, 0);
  layout->addWidget(disc_, 1, 0);
  layout->addLayout(colours, 2, 0);
  layout->addLayout(defaults, 3, 0);
  layout->addWidget(preview_, 0, 1, 4, 1);

  // Qt emits activated for a choice by the user only, so the setCurrentIndex in DoDataExchange
  // does not run OnSelectPage again.
  connect(combo_, &QComboBox::activated, this, [this](int i) { OnSelectPage(i); });
  connect(button(4099), &QPushButton::clicked, this, &CViewPrefs::OnBackgroundColor);
  connect(button(4030), &QPushButton::clicked, this, &CViewPrefs::OnFrontCoverColor);
  connect(button(4086), &QPushButton::clicked, this, &CViewPrefs::OnGetDefaults);
  connect(button(4087), &QPushButton::clicked, this, &CViewPrefs::OnSaveDefaults);
  connect(edit(4066), &QLineEdit::textEdited, this, [this] { edited(true, true); });
  connect(edit(4067), &QLineEdit::textEdited, this, [this] { edited(true, false); });
  connect(edit(4108), &QLineEdit::textEdited, this, [this] { edited(false, false); });
  connect(edit(4109), &QLineEdit::textEdited, this, [this] { edited(false, false); });
}

// The search goes through nested children too, so it also finds the radius edits inside the disc
// group.
QLineEdit* CViewPrefs::edit(unsigned id) const { return findChild<QLineEdit*>(QString::number(id)); }
QPushButton* CViewPrefs::button(unsigned id) const { return findChild<QPushButton*>(QString::number(id)); }
QWidget* CViewPrefs::discControls() const { return disc_; }

// Returns a reference to the current page's own margin, so the same call serves for reading and
// storing. m_dX and m_dY are working copies for the two edits and have to be loaded again whenever
// m_nPage changes.
double& CViewPrefs::originX() { return m_nPage == kFront ? m_dFrontX : m_nPage == kBack ? m_dBackX : m_dDiscX; }
double& CViewPrefs::originY() { return m_nPage == kFront ? m_dFrontY : m_nPage == kBack ? m_dBackY : m_dDiscY; }

// The front has two colours and the other pages one. Button 4099 therefore serves all three pages
// and changes its text, in step with the colour that OnBackgroundColor picks.
void CViewPrefs::showControls() {
  disc_->setVisible(m_nPage == kDisc);
  button(4030)->setVisible(m_nPage == kFront);
  button(4099)->setText(m_nPage == kFront ? QStringLiteral("Inside Jacket Color") : QStringLiteral("Background Color"));
}

bool CViewPrefs::OnInitDialog() {
  // Starts on the side the view is showing; without a view m_nPage keeps its value.
  if (view_) m_nPage = view_->m_bShowFront ? kFront : view_->m_bShowBack ? kBack : kDisc;
  showControls();
  m_dX = originX();
  m_dY = originY();
  filling_ = true;
  // The spins take the whole part only: 12.75 sets the arrows to 12, while the edit shows 12.75.
  for (auto [s, v] : {std::pair{spins_[0], m_dX}, std::pair{spins_[1], m_dY}, std::pair{spins_[2], m_dInnerRadius},
                      std::pair{spins_[3], m_dOuterRadius}})
    s->setValue(int(v));
  filling_ = false;
  const bool ok = CPropertyPage::OnInitDialog();
  // Set last, so that edited() ignores whatever happens while the page is being set up.
  m_bInitialised = true;
  return ok;
}

bool CViewPrefs::OnSetActive() {
  // Asked before the base call, so that it tells about earlier activations. On a return to the
  // page the edits are filled again from the members, which may have changed in the meantime.
  const bool first = !wasShown();
  CPropertyPage::OnSetActive();
  if (!first) {
    m_dX = originX();
    m_dY = originY();
    UpdateData(false);
  }
  return true;
}

void CViewPrefs::DoDataExchange(ui::CDataExchange& dx) {
  filling_ = true;
  // The selection changes only through OnSelectPage, which stores the old page's values first.
  if (!dx.m_bSaveAndValidate) combo_->setCurrentIndex(m_nPage);
  // Without the catch, an exception from a field would leave filling_ set, and the spin arrows and
  // edited() would ignore the user from then on.
  try {
    exchangeDouble(dx, edit(4066), m_dX, 0, 800);
    exchangeDouble(dx, edit(4067), m_dY, 0, 800);
    // The radii are exchanged on the front and back pages as well, although their group is hidden
    // there.
    exchangeDouble(dx, edit(4108), m_dInnerRadius, 0, 400);
    exchangeDouble(dx, edit(4109), m_dOuterRadius, 0, 400);
  } catch (...) {
    filling_ = false;
    throw;
  }
  // The current page's margins are stored only after all four fields have passed, so a rejected
  // radius leaves them as they were.
  if (dx.m_bSaveAndValidate) {
    originX() = m_dX;
    originY() = m_dY;
  }
  filling_ = false;
}

void CViewPrefs::repaintPreview() {
  // Does nothing while the preview is off, so callers set m_bPreview back to 1 before they call
  // this.
  if (m_bPreview) preview_->update();
}

void CViewPrefs::edited(bool origin, bool) {
  if (!m_bInitialised || filling_) return;
  (void)origin;
  // A value being typed may not parse yet: then the controls are not read.
  bool ok = true;
  // All four fields have to parse, because UpdateData reads them together. Ranges are not looked
  // at here: an empty margin is passed over quietly, whereas 900 goes on to the range check in
  // exchangeDouble.
  for (unsigned id : {4066u, 4067u, 4108u, 4109u}) {
    bool good = false;
    edit(id)->text().trimmed().toDouble(&good);
    ok = ok && good;
  }
  if (ok) UpdateData(true);
  repaintPreview();
  // Set even when the text does not parse yet, since the user has changed something; the members
  // then keep their last values.
  SetModified(true);
}

void CViewPrefs::OnSelectPage(int page) {
  if (page < 0 || page > 2) return;
  // Has to come before m_nPage changes, because the exchange stores through originX() and
  // originY(). With 5 typed for the front and 8 held for the back, the 5 goes to m_dFrontX and 8
  // is then loaded; the other way round, the 5 would overwrite the back's 8.
  UpdateData(true);
  // Keeps the preview off while page, members and controls disagree; it is drawn once at the end.
  m_bPreview = 0;
  m_nPage = page;
  showControls();
  m_dX = originX();
  m_dY = originY();
  filling_ = true;
  spins_[0]->setValue(int(m_dX));
  spins_[1]->setValue(int(m_dY));
  filling_ = false;
  UpdateData(false);
  m_bPreview = 1;
  repaintPreview();
  SetModified(true);
}

void CViewPrefs::OnBackgroundColor() {
  // The dialog works on the member of the current page. On the front this button stands for the
  // inside jacket, as showControls labels it.
  std::uint32_t& c = m_nPage == kBack ? m_crBackCover : m_nPage == kDisc ? m_crDiscPrinter : m_crInsideJacket;
  if (!RunColorDialog(c, this)) return;
  // Takes over the numbers in the edits too, so the preview is drawn with the new colour and the
  // current margins together.
  UpdateData(true);
  repaintPreview();
  SetModified(true);
}

void CViewPrefs::OnFrontCoverColor() {
  // The button is hidden on the other pages; the test also keeps a direct call from changing the
  // colour there.
  if (m_nPage != kFront || !RunColorDialog(m_crFrontCover, this)) return;
  UpdateData(true);
  repaintPreview();
  SetModified(true);
}

// Loads the stored margins and colours of the current page only; the other two pages keep theirs.
// The profile holds lengths in a fixed unit that is divided by the unit factor for display: a
// stored 50 with a factor of 10 shows as 5.00, and OnSaveDefaults multiplies back.
void CViewPrefs::OnGetDefaults() {
  if (!profile_) return;
  m_bPreview = 0;
  const double u = m_nUnitX;
  originX() = ReadMarginSetting(*profile_, kMarginX[m_nPage]) / u;
  originY() = ReadMarginSetting(*profile_, kMarginY[m_nPage]) / m_nUnitY;
  m_dX = originX();
  m_dY = originY();
  if (m_nPage == kDisc) {
    m_dInnerRadius = ReadMarginSetting(*profile_, "Margin\\InnerRadius") / u;
    m_dOuterRadius = ReadMarginSetting(*profile_, "Margin\\OuterRadius") / u;
  }
  switch (m_nPage) {
    case kFront:
      m_crFrontCover = ReadColorProfile(*profile_, "Color\\FrontCover");
      m_crInsideJacket = ReadColorProfile(*profile_, "Color\\InsideJacket");
      break;
    case kBack: m_crBackCover = ReadColorProfile(*profile_, "Color\\BackCover"); break;
    default: m_crDiscPrinter = ReadColorProfile(*profile_, "Color\\DiscPrinter"); break;
  }
  // Guards the spins, whose handlers would otherwise cut the loaded values to whole numbers and
  // read the edits back before UpdateData(false) has filled them.
  filling_ = true;
  spins_[0]->setValue(int(m_dX));
  spins_[1]->setValue(int(m_dY));
  spins_[2]->setValue(int(m_dInnerRadius));
  spins_[3]->setValue(int(m_dOuterRadius));
  filling_ = false;
  UpdateData(false);
  m_bPreview = 1;
  repaintPreview();
  SetModified(true);
}

void CViewPrefs::OnSaveDefaults() {
  // A rejected field stops the save before anything is written, so the profile does not receive
  // part of a page.
  if (!profile_ || !UpdateData(true)) return;
  // Written to the profile right away, without waiting for Apply.
  WriteMarginProfile(*profile_, kMarginX[m_nPage], originX() * m_nUnitX);
  WriteMarginProfile(*profile_, kMarginY[m_nPage], originY() * m_nUnitY);
  if (m_nPage == kDisc) {
    WriteMarginProfile(*profile_, "Margin\\InnerRadius", m_dInnerRadius * m_nUnitX);
    WriteMarginProfile(*profile_, "Margin\\OuterRadius", m_dOuterRadius * m_nUnitX);
  }
  // Saves the same colours that OnGetDefaults reads for this page, so the two switches have to
  // change together.
  switch (m_nPage) {
    case kFront:
      WriteColorProfile(*profile_, "Color\\FrontCover", m_crFrontCover);
      WriteColorProfile(*profile_, "Color\\InsideJacket", m_crInsideJacket);
      break;
    case kBack: WriteColorProfile(*profile_, "Color\\BackCover", m_crBackCover); break;
    default: WriteColorProfile(*profile_, "Color\\DiscPrinter", m_crDiscPrinter); break;
  }
}

// Units.

CPrefsUnits::CPrefsUnits() : CPropertyPage(0, QStringLiteral("Units")) {
  setObjectName(QStringLiteral("CPrefsUnits"));
  auto* layout = new QFormLayout(this);
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("4074"));
  // The combo index is used directly as the unit index, so the order must match the table in
  // GetUnitName.
  combo_->addItems({QStringLiteral("inch"), QStringLiteral("cm"), QStringLiteral("pica"), QStringLiteral("mm")});
  layout->addRow(QStringLiteral("&Units"), combo_);
  auto divisions = [&](const char* label, unsigned edit, unsigned spin, unsigned unit) {
    auto* h = new QHBoxLayout;
    auto* e = lineEdit(this, edit, 4);
    // The same limits as in DoDataExchange, so the arrows cannot produce a number that the
    // exchange rejects.
    auto* s = upDown(this, spin, 1, 20);
    auto* per = new QLabel(QStringLiteral("Per"), this);
    auto* name = new QLabel(this);
    name->setObjectName(QString::number(unit));
    h->addWidget(e);
    h->addWidget(s);
    h->addWidget(per);
    h->addWidget(name);
    layout->addRow(buddyLabel(this, label, e), h);
    connect(s, &QSpinBox::valueChanged, this, [this, e](int v) {
      if (filling_) return;
      e->setText(QString::number(v));
      changed();
    });
    connect(e, &QLineEdit::textEdited, this, [this] {
      // This handler tests m_bInitialised and the spin handler filling_, because Qt sends
      // textEdited for typing only, but valueChanged for setValue as well.
      if (m_bInitialised) changed();
    });
  };
  divisions("&Horizontal", 4080, 4081, 4082);
  divisions("&Vertical", 4083, 4084, 4085);
  auto* grid = new QCheckBox(QStringLiteral("Show grid"), this);
  grid->setObjectName(QStringLiteral("4096"));
  auto* snap = new QCheckBox(QStringLiteral("Snap to grid"), this);
  snap->setObjectName(QStringLiteral("4098"));
  layout->addRow(grid);
  layout->addRow(snap);
  connect(grid, &QCheckBox::clicked, this, [this] { changed(); });
  connect(snap, &QCheckBox::clicked, this, [this] { changed(); });
  connect(combo_, &QComboBox::activated, this, [this](int i) {
    // Stores typed divisions first; the UpdateData(false) below would otherwise replace them with
    // the old members.
    UpdateData(true);
    m_nUnits = i;
    // The singular form, as the label reads on from "Per": "Per Inch".
    m_unitX = m_unitY = QString::fromStdString(GetUnitName(i, false, false));
    SetModified(true);
    UpdateData(false);
  });
}

QLineEdit* CPrefsUnits::edit(unsigned id) const { return findChild<QLineEdit*>(QString::number(id)); }
QCheckBox* CPrefsUnits::box(unsigned id) const { return findChild<QCheckBox*>(QString::number(id)); }
QLabel* CPrefsUnits::unitLabel(unsigned id) const { return findChild<QLabel*>(QString::number(id)); }

void CPrefsUnits::changed() {
  if (!m_bInitialised) return;
  bool good = false;
  for (unsigned id : {4080u, 4083u}) {
    edit(id)->text().trimmed().toDouble(&good);
    // Stops at the first bad field. Without the break, a good vertical value would hide a bad
    // horizontal one, and UpdateData would be called on text that does not parse.
    if (!good) break;
  }
  if (good) UpdateData(true);
  SetModified(true);
}

bool CPrefsUnits::OnInitDialog() {
  // Keeps the spin handlers quiet: a division of 2.5 sets the arrows to 2, which must not reach
  // the edit.
  filling_ = true;
  findChild<QSpinBox*>(QStringLiteral("4081"))->setValue(int(m_dGridDivX));
  findChild<QSpinBox*>(QStringLiteral("4084"))->setValue(int(m_dGridDivY));
  filling_ = false;
  const bool ok = CPropertyPage::OnInitDialog();
  m_bInitialised = true;
  return ok;
}

bool CPrefsUnits::OnSetActive() {
  const bool first = !wasShown();
  CPropertyPage::OnSetActive();
  // Needed on a return to the page only, since OnInitDialog prepares the first showing.
  if (!first) UpdateData(false);
  return true;
}

void CPrefsUnits::DoDataExchange(ui::CDataExchange& dx) {
  filling_ = true;
  // A unit the combo does not offer (the point) reads back as no selection and stays.
  int index = m_nUnits;
  dx.CBIndex(combo_, index);
  if (!dx.m_bSaveAndValidate || index >= 0) m_nUnits = index;
  try {
    exchangeDouble(dx, edit(4080), m_dGridDivX, 1, 20);
    exchangeDouble(dx, edit(4083), m_dGridDivY, 1, 20);
  } catch (...) {
    filling_ = false;
    throw;
  }
  // Replaces the two-decimal text that exchangeDouble has just set. The edits hold four
  // characters, so 10.00 would be cut, while the general format gives 10, and 2.5 stays 2.5.
  if (!dx.m_bSaveAndValidate) {
    edit(4080)->setText(QString::number(m_dGridDivX, 'g', 4));
    edit(4083)->setText(QString::number(m_dGridDivY, 'g', 4));
    unitLabel(4082)->setText(m_unitX.left(15));
    unitLabel(4085)->setText(m_unitY.left(15));
  }
  // The boxes come after the number fields, so an exception from a division leaves both flags
  // unchanged.
  dx.Check(box(4096), m_bGrid);
  dx.Check(box(4098), m_bSnapToGrid);
  filling_ = false;
}

// Fonts.

CFontPrefs::CFontPrefs(preferences::ProfileStore* profile)
    : CPropertyPage(0, QStringLiteral("Fonts")), profile_(profile) {
  setObjectName(QStringLiteral("CFontPrefs"));
  auto* layout = new QGridLayout(this);
  auto* note = new QLabel(
      QStringLiteral("These fonts are used for new disc information and track lines on the \"Front\", \"Back\" and "
                     "\"Disc Printer\" views."),
      this);
  note->setWordWrap(true);
  layout->addWidget(note, 0, 0, 1, 2);
  const struct {
    const char* text;
    unsigned button, label;
    Font font;
  } rows[] = {
      {"Artist Font...", 4086, 4126, kArtist},
      {"Title Font...", 4087, 4127, kTitle},
      {"Track Font...", 4088, 4128, kTrack},
      {"Edge Font...", 4090, 4129, kBoxEdge},
  };
  int r = 1;
  for (const auto& row : rows) {
    auto* b = pushButton(this, row.text, row.button);
    auto* l = new QLabel(this);
    l->setObjectName(QString::number(row.label));
    layout->addWidget(b, r, 0);
    layout->addWidget(l, r, 1);
    // The font is copied into the handler because the rows table ends with the constructor.
    connect(b, &QPushButton::clicked, this, [this, f = row.font] { OnFontButton(f); });
    ++r;
  }
  auto* save = pushButton(this, "Save as defaults", 4131);
  auto* get = pushButton(this, "Get defaults", 4132);
  layout->addWidget(save, r, 0);
  layout->addWidget(get, r, 1);
  // The note takes row 0, the fonts rows 1 to 4 and the two buttons row 5; the empty row 6 takes
  // up spare height and keeps the rest together at the top.
  layout->setRowStretch(r + 1, 1);
  connect(save, &QPushButton::clicked, this, &CFontPrefs::OnSaveDefaults);
  connect(get, &QPushButton::clicked, this, &CFontPrefs::OnGetDefaults);
}

// Ids 4086 and 4087 also name buttons on the margins page. That causes no mix-up, as only this
// page's children are searched.
QPushButton* CFontPrefs::button(unsigned id) const { return findChild<QPushButton*>(QString::number(id)); }

QLabel* CFontPrefs::description(Font f) const {
  // Indexed by Font: track, title, box edge, artist. This differs from the order of the rows on
  // the page, and each id must match the label given to that font in the constructor.
  static const unsigned ids[kFonts] = {4128, 4127, 4129, 4126};
  return findChild<QLabel*>(QString::number(ids[f]));
}

bool CFontPrefs::OnInitDialog() {
  // There are no fields to exchange here; the fonts are in m_lf and the labels are written
  // straight from it.
  describe();
  return true;
}

void CFontPrefs::describe() {
  for (int f = 0; f < kFonts; ++f) {
    m_description[f] = DescribeFont(m_lf[f]);
    description(Font(f))->setText(m_description[f]);
  }
}

void CFontPrefs::OnFontButton(Font f) {
  // A false result leaves the labels and the modified state as they are.
  if (!RunFontDialog(m_lf[f], nullptr, FontDialogMode::kPreference, this)) return;
  describe();
  SetModified(true);
}

// Indexed by Font, in the same order as the label ids in description().
static const char* const kFontSections[CFontPrefs::kFonts] = {"Font\\Track", "Font\\Title", "Font\\BoxEdge",
                                                              "Font\\Artist"};

void CFontPrefs::OnGetDefaults() {
  if (!profile_) return;
  // Reads all four fonts at once, unlike the margins page, which loads just the page selected.
  // Nothing is passed on until Apply.
  for (int f = 0; f < kFonts; ++f) ReadFontProfile(*profile_, kFontSections[f], m_lf[f]);
  describe();
  SetModified(true);
}

void CFontPrefs::OnSaveDefaults() {
  if (!profile_) return;
  // No UpdateData is needed first, because m_lf already holds each choice made in the font dialog.
  for (int f = 0; f < kFonts; ++f) WriteFontProfile(*profile_, kFontSections[f], m_lf[f]);
}

// The sheet.

CJewelPreferenceSheet::CJewelPreferenceSheet(CJewelView* view, preferences::ProfileStore* profile, int startPage)
    : CPropertySheet(QStringLiteral("Jewel case preferences"), view, startPage),
      margins(*new CViewPrefs(view, profile)),
      units(*new CPrefsUnits),
      fonts(*new CFontPrefs(profile)) {
  setObjectName(QStringLiteral("CJewelPreferenceSheet"));
  // The order of these calls is the order of the tabs, and startPage counts in it.
  AddPage(&margins);
  AddPage(&units);
  AddPage(&fonts);
  // Removes the connections between the Apply button and this sheet, so that a click runs
  // OnApplyNow once. It has to come before the connect below, which it would otherwise remove as
  // well.
  QObject::disconnect(applyButton(), nullptr, this, nullptr);
  connect(applyButton(), &QPushButton::clicked, this, [this] { OnApplyNow(); });
}

void CJewelPreferenceSheet::OnApplyNow() {
  // If the active page rejects a field, applied is not called and the pages stay marked as
  // modified, so the user can correct the entry and press Apply again.
  if (ui::CPropertyPage* cur = GetActivePage(); cur && !cur->UpdateData(true)) return;
  if (applied) applied();
  // The marks are cleared after the callback, for every page, because applied covers the sheet as
  // a whole.
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->SetModified(false);
}

}  // namespace discforge::jewel
