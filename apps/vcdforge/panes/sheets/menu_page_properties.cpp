/*
 * Edits one menu page in a modal sheet with two property pages. EditMenuPageProperties copies the
 * page's values into public members of the two, runs the sheet and copies them back only after OK,
 * so Cancel leaves the menu page untouched. The stored form differs from the edited one: loop
 * count 0 means endless, the wait time is a one-byte code, and the play item counts from 1 where
 * the list counts from 0.
 */
#include "apps/vcdforge/panes/sheets/menu_page_properties.h"
#include "apps/vcdforge/panes/sheets/controls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "apps/vcdforge/picture/dib_qt.h"

namespace vcdforge::panes {

// Code 61 gives 610 - 540 = 70 and code 254 gives 2000. The infinite code 255 would come out as
// 2010, so callers must sort it out first.
int WaitCodeToSeconds(int code) { return code <= 60 ? code : code * 10 - 540; }

// Above 60 the division drops what is left of a ten: 65 becomes code 60. The highest input
// allowed, 2000, gives 194 + 60 = 254, just short of the infinite code.
int SecondsToWaitCode(int seconds) { return seconds <= 60 ? seconds : (seconds - 60) / 10 + 60; }

// ---- General

CMenuPropGen::CMenuPropGen() : CPropertyPage(7523, QStringLiteral("General")) {
  auto* grid = new QGridLayout(this);
  repeat_ = Named(new QRadioButton(QStringLiteral("&Repeat")), 1131);
  infinite_ = Named(new QRadioButton(QStringLiteral("&Loop infinitely")), 1132);
  loop_ = Named(new QSpinBox, 1134);
  loop_->setRange(1, 127);
  grid->addWidget(repeat_, 0, 0);
  grid->addWidget(loop_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("times")), 0, 2);
  grid->addWidget(infinite_, 1, 0, 1, 3);
  auto* waitLabel = new QLabel(QStringLiteral("Wait &for:"));
  wait_ = Named(new QLineEdit, 1045);
  waitLabel->setBuddy(wait_);
  grid->addWidget(waitLabel, 2, 0);
  grid->addWidget(wait_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("seconds")), 2, 2);
  waitInfinite_ = Named(new QCheckBox(QStringLiteral("&Wait infinitely")), 1137);
  grid->addWidget(waitInfinite_, 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
  // clicked, unlike toggled, is not emitted by setChecked, so filling the controls does not run
  // rules(); OnInitDialog calls it afterwards instead.
  connect(repeat_, &QRadioButton::clicked, this, [this] { rules(); });
  connect(infinite_, &QRadioButton::clicked, this, [this] { rules(); });
  connect(waitInfinite_, &QCheckBox::clicked, this, [this] { rules(); });
}

bool CMenuPropGen::OnInitDialog() {
  // The stored 0 is split into the mode and a count the spin box can show, as its range starts at
  // 1. This has to come before the base call, after which the controls show the members.
  if (m_nLoopCount == 0) {
    m_nLoopMode = 1;
    m_nLoopCount = 1;
  }
  bool ok = CPropertyPage::OnInitDialog();
  rules();
  return ok;
}

void CMenuPropGen::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(wait_, m_nWaitTime);
  if (dx.m_bSaveAndValidate) dx.MinMax(wait_, m_nWaitTime, 0, 2000);
  // The spin box's inner edit is read as text, because value() stays within the range and would
  // hide an entry such as 128 from the check.
  QLineEdit* loopEdit = loop_->findChild<QLineEdit*>();
  if (dx.m_bSaveAndValidate) {
    dx.Text(loopEdit, m_nLoopCount);
    dx.MinMax(loop_, m_nLoopCount, 1, 127);
  } else {
    loop_->setValue(m_nLoopCount);
  }
  if (dx.m_bSaveAndValidate) {
    m_nLoopMode = infinite_->isChecked() ? 1 : 0;
  } else {
    repeat_->setChecked(m_nLoopMode == 0);
    infinite_->setChecked(m_nLoopMode == 1);
  }
  dx.Check(waitInfinite_, m_bWaitInfinite);
}

void CMenuPropGen::rules() {
  // The controls are read back without validation: a half-typed number must not block a click.
  m_nLoopMode = infinite_->isChecked() ? 1 : 0;
  m_bWaitInfinite = waitInfinite_->isChecked() ? 1 : 0;
  loop_->setEnabled(m_nLoopMode == 0);
  wait_->setEnabled(m_bWaitInfinite == 0);
}

// ---- Background

CMenuPropBkg::CMenuPropBkg(const CReelfxDoc& doc) : CPropertyPage(7525, QStringLiteral("Background")), doc_(doc) {
  auto* grid = new QGridLayout(this);
  list_ = Named(new QComboBox, 1042);
  previewLabel_ = Named(new QLabel, 1041);
  previewLabel_->setFixedSize(128, 104);
  previewLabel_->setFrameShape(QFrame::Panel);
  previewLabel_->setFrameShadow(QFrame::Sunken);
  previewLabel_->setAlignment(Qt::AlignCenter);
  auto* playItem = new QLabel(QStringLiteral("&Play item:"));
  playItem->setBuddy(list_);
  grid->addWidget(playItem, 0, 0);
  grid->addWidget(list_, 0, 1);
  grid->addWidget(previewLabel_, 1, 0, 1, 2, Qt::AlignCenter);
  grid->setRowStretch(2, 1);
  connect(list_, &QComboBox::currentIndexChanged, this, [this] { selectionChanged(); });
}

bool CMenuPropBkg::OnInitDialog() {
  bool ok = CPropertyPage::OnInitDialog();
  // The first item inserted into an empty box becomes current. Unblocked, that would run
  // selectionChanged and overwrite m_nBackground before findData looks it up. For the same reason
  // selectionChanged is called by hand at the end.
  QSignalBlocker block(list_);
  list_->clear();
  for (int i = 0; i < doc_.m_playItems.GetSize(); ++i) {
    QString name = QString::fromStdString(doc_.m_playItems.GetItemName(i));
    // Sorted by name without regard to case; the data keeps the play item's index.
    int at = 0;
    while (at < list_->count() && QString::compare(list_->itemText(at), name, Qt::CaseInsensitive) <= 0) ++at;
    list_->insertItem(at, name, i);
  }
  int row = list_->findData(m_nBackground);
  list_->setCurrentIndex(row >= 0 ? row : (list_->count() ? 0 : -1));
  selectionChanged();
  return ok;
}

void CMenuPropBkg::selectionChanged() {
  preview_ = QImage();
  // With nothing selected m_nBackground keeps its number, so an empty list does not change the
  // menu page.
  if (list_->currentIndex() >= 0) {
    m_nBackground = list_->currentData().toInt();
    if (const CDib* dib = doc_.m_playItems.GetItemPicture(m_nBackground)) preview_ = DibToQImage(*dib);
  }
  // Leaves room for the frame: the label of 128 by 104 gives the picture at most 120 by 96.
  previewLabel_->setPixmap(preview_.isNull() ? QPixmap()
                                             : QPixmap::fromImage(preview_.scaled(previewLabel_->size() - QSize(8, 8),
                                                                                  Qt::KeepAspectRatio)));
}

// ---- Filling and storing

void FillMenuPageProperties(const CPSDSelList& page, CMenuPropGen& gen, CMenuPropBkg& bkg) {
  // A count of 0 goes in with mode 0, and OnInitDialog turns it into the endless mode. Should that
  // not run, storing writes the same 0 back.
  gen.m_nLoopCount = page.loopCount;
  gen.m_nLoopMode = 0;
  bkg.m_nBackground = page.playItem - 1;
  if (page.waitTime == kWaitInfinite) {
    gen.m_bWaitInfinite = 1;
  } else {
    gen.m_nWaitTime = WaitCodeToSeconds(page.waitTime);
  }
}

bool StoreMenuPageProperties(const CMenuPropGen& gen, const CMenuPropBkg& bkg, CPSDSelList& page) {
  page.loopCount = static_cast<std::uint8_t>(gen.m_nLoopMode == 1 ? 0 : gen.m_nLoopCount);
  page.waitTime = static_cast<std::uint8_t>(gen.m_bWaitInfinite ? kWaitInfinite : SecondsToWaitCode(gen.m_nWaitTime));
  // A negative number means no choice. Number 1 on a menu page with play item 1 is a change and is
  // stored as 2.
  if (bkg.m_nBackground >= 0 && bkg.m_nBackground != page.playItem - 1) {
    page.playItem = static_cast<std::uint16_t>(bkg.m_nBackground + 1);
    return true;
  }
  return false;
}

bool EditMenuPageProperties(CReelfxDoc& doc, CPSDSelList* page, QWidget* parent) {
  if (!page) return false;
  ui::CPropertySheet sheet(QStringLiteral("Menu Page Properties"), parent);
  auto* gen = new CMenuPropGen;
  auto* bkg = new CMenuPropBkg(doc);
  FillMenuPageProperties(*page, *gen, *bkg);
  sheet.AddPage(gen);
  sheet.AddPage(bkg);
  if (sheet.DoModal() != ui::IDOK) return false;
  // The answer about the background is not passed on: OK returns true even when nothing changed.
  StoreMenuPageProperties(*gen, *bkg, *page);
  return true;
}

}  // namespace vcdforge::panes
