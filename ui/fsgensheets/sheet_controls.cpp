/*
 * Builds the controls both sheets share and moves their values between widgets, fields and
 * container. In SectorAndDates, load() fills the fields from the container, exchange() copies them
 * to or from the widgets, parse() checks a typed date, and store() writes the fields back with the
 * time that parse() gave, so parse() has to come first. The click handlers update the choice
 * fields at once, which lets a refused choice be undone by showing the fields again. The widgets
 * belong to their Qt parents; the pointers here do not own them.
 */
#include "ui/fsgensheets/sheet_controls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QValidator>

#include "plugins/isogen/isogen_strings.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/sheets/fancy_property_sheet.h"

namespace fsgen::sheets {

namespace {

// Typed letters become capitals.
class UpperCase : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    // The edit takes over the changed text, and as every text is acceptable nothing typed is
    // refused.
    input = input.toUpper();
    return Acceptable;
  }
};

}  // namespace

int showMessage(unsigned id, const QStringList& args, unsigned flags) {
  ui::MessageBoxRequest request;
  request.text = ui::formatString(QString::fromUtf8(isogen::isogenString(id)), args);
  request.caption = ui::loadString(57344);
  request.flags = flags;
  request.stringId = id;
  request.helpId = id;
  return ui::messageBoxes()->show(request);
}

void exchangeRadio(ui::CDataExchange& dx, const std::vector<QRadioButton*>& group, int& index) {
  if (dx.m_bSaveAndValidate) {
    // Stays -1 when no radio of the group is checked.
    index = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (group[i]->isChecked()) index = int(i);
    return;
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Exclusive radios cannot all be cleared while exclusive.
    group[i]->setAutoExclusive(false);
    // An index of -1 matches no radio, so the whole group ends up cleared.
    group[i]->setChecked(int(i) == index);
    group[i]->setAutoExclusive(true);
  }
}

void exchangeText(ui::CDataExchange& dx, QLineEdit* edit, QString& value, int maxChars) {
  dx.Text(edit, value);
  // Comes after Text(), so that the limit is applied to the value just exchanged.
  dx.MaxChars(edit, value, maxChars);
}

QLineEdit* makeEdit(QWidget* parent, unsigned id, bool upper) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  // The edit is the validator's parent and deletes it.
  if (upper) e->setValidator(new UpperCase(e));
  return e;
}

QRadioButton* makeRadio(QWidget* parent, unsigned id, const QString& text) {
  auto* r = new QRadioButton(text, parent);
  r->setObjectName(QString::number(id));
  return r;
}

SectorAndDates::SectorAndDates(QWidget* page, const QString& mode1Text, const QString& mode2Text) {
  sectorGroup = new QGroupBox(QStringLiteral("Data Sector Format"), page);
  auto* sl = new QGridLayout(sectorGroup);
  mode1 = makeRadio(sectorGroup, 1137, mode1Text);
  mode2 = makeRadio(sectorGroup, 1138, mode2Text);
  sizes = new QComboBox(sectorGroup);
  sizes->setObjectName(QStringLiteral("10000"));
  // The order defines sizeIndex: 0 is 2048, 1 is 1024, 2 is 512. load() and store() depend on it.
  sizes->addItems(
      {QStringLiteral("2048 Byte Sector"), QStringLiteral("1024 Byte Sector"), QStringLiteral("512 Byte Sector")});
  sl->addWidget(mode1, 0, 0);
  sl->addWidget(mode2, 1, 0);
  sl->addWidget(sizes, 0, 1);

  datesGroup = new QGroupBox(QStringLiteral("File Dates"), page);
  auto* dl = new QGridLayout(datesGroup);
  // The place in this list is the value of dateChoice, and specificDate() relies on the specific
  // date being 2.
  dateRadios = {makeRadio(datesGroup, 1115, QStringLiteral("Use original file date")),
                makeRadio(datesGroup, 1116, QStringLiteral("Use date when disc is written")),
                makeRadio(datesGroup, 1117, QStringLiteral("Use specific date:"))};
  date = makeEdit(datesGroup, 1114, false);
  time = makeEdit(datesGroup, 1118, false);
  dl->addWidget(dateRadios[0], 0, 0, 1, 4);
  dl->addWidget(dateRadios[1], 1, 0, 1, 4);
  dl->addWidget(dateRadios[2], 2, 0);
  dl->addWidget(date, 2, 1);
  auto* timeLabel = new QLabel(QStringLiteral("&time:"), datesGroup);
  timeLabel->setBuddy(time);
  dl->addWidget(timeLabel, 2, 2);
  dl->addWidget(time, 2, 3);
}

void SectorAndDates::exchange(ui::CDataExchange& dx) {
  exchangeText(dx, date, dateText, 15);
  exchangeText(dx, time, timeText, 15);
  exchangeRadio(dx, dateRadios, dateChoice);
  exchangeRadio(dx, {mode1, mode2}, modeIndex);
  dx.CBIndex(sizes, sizeIndex);
}

void SectorAndDates::load(IsoPropertyContainer& c, const common::CIntlFormats& formats) {
  if (c.GetDataMode() == kMode1) {
    modeIndex = 0;
  } else {
    // Set before the size is read below, so sizeIndex comes out as 0 for every mode but Mode 1.
    c.SetLogicalBlockSize(2048);
    sizes->setEnabled(false);
    modeIndex = 1;
  }
  if (c.IsCDPlusDisc()) mode1->setEnabled(false);
  // A size other than 512 or 1024 is shown as 2048, and store() then writes 2048.
  sizeIndex = c.GetLogicalBlockSize() == 512 ? 2 : c.GetLogicalBlockSize() == 1024 ? 1 : 0;

  // Without a specific date the edits start with the current date and time, which gives the user a
  // valid text to change.
  std::time_t shown = std::time(nullptr);
  switch (c.GetSpecificDateType()) {
    case kUseFileDate: dateChoice = 0; break;
    case kUseSpecificDate:
      shown = std::time_t(c.GetDateToUse());
      dateChoice = 2;
      break;
    case kUseWriteDate: dateChoice = 1; break;
  }
  dateText = QString::fromStdString(formats.FormatDate(shown));
  timeText = QString::fromStdString(formats.FormatTime(shown));
}

bool SectorAndDates::parse(const common::CIntlFormats& formats, std::time_t& when) const {
  when = std::time(nullptr);
  // The texts are checked only for a specific date; with the other choices they may hold anything,
  // and `when` is the current time.
  if (!specificDate()) return true;
  if (!formats.ParseDate(dateText.toStdString(), when)) {
    showMessage(isogen::kMsgBadDate, {dateText}, ui::MB_ICONEXCLAMATION);
    return false;
  }
  // Both calls work on the same `when`, so the time is parsed into the value the date has already
  // set.
  if (!formats.ParseTime(timeText.toStdString(), when)) {
    showMessage(isogen::kMsgBadTime, {timeText}, ui::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void SectorAndDates::store(IsoPropertyContainer& c, std::time_t when) {
  if (modeIndex == 0) {
    c.SetDataMode(kMode1);
  } else if (modeIndex == 1) {
    c.SetDataMode(kMode2Form1);
    // Mode 2 is stored with 2048-byte blocks only: a sizeIndex of 2 left from Mode 1 becomes 0,
    // and 2048 is written instead of 512.
    sizeIndex = 0;
  }
  c.SetLogicalBlockSize(sizeIndex == 1 ? 1024 : sizeIndex == 2 ? 512 : 2048);
  // A dateChoice of -1 matches no branch and leaves the container's date type as it is; `when` is
  // used only for choice 2.
  if (dateChoice == 0) {
    c.SetSpecificDateType(kUseFileDate);
  } else if (dateChoice == 1) {
    c.SetSpecificDateType(kUseWriteDate);
  } else if (dateChoice == 2) {
    c.SetSpecificDateType(kUseSpecificDate);
    c.SetDateToUse(CTime(when));
  }
}

IdentifierGroups makeIdentifierEdits(QWidget* page, QLineEdit* (&edits)[6], int minWidthDlu) {
  struct Field {
    unsigned id;
    const char* label;
  };
  static constexpr Field kFields[6] = {{1127, "&Volume Label:"}, {1122, "P&ublisher Name:"}, {1123, "P&repared By:"},
                                       {1124, "Cop&yright:"},    {1125, "Abstra&ct:"},       {1126, "Biblio&graphy:"}};
  IdentifierGroups g{new QGroupBox(QStringLiteral("Identification"), page),
                     new QGroupBox(QStringLiteral("Special Files"), page)};
  auto* il = new QFormLayout(g.identification);
  auto* sl = new QFormLayout(g.specialFiles);
  // The first three edits go to the identification group, the rest to the special files. Callers
  // index their texts and limits by this order.
  for (int i = 0; i < 6; ++i) {
    edits[i] = makeEdit(i < 3 ? g.identification : g.specialFiles, kFields[i].id, true);
    if (minWidthDlu > 0)
      edits[i]->setMinimumWidth(::sheets::CFancyPropertySheet::dialogUnitsX(page->font(), minWidthDlu));
    (i < 3 ? il : sl)->addRow(QString::fromLatin1(kFields[i].label), edits[i]);
  }
  return g;
}

void SectorAndDates::connectChoices(ui::CPropertyPage* page, const IsoPropertyContainer* container) {
  // The lambdas keep a pointer to this object, so it must stay at its address as long as `page`
  // lives. Setting dateChoice at once keeps a later UpdateData(false) from bringing back the
  // previous radio.
  for (int i = 0; i < 3; ++i)
    QObject::connect(dateRadios[std::size_t(i)], &QRadioButton::clicked, page, [this, i] { dateChoice = i; });
  const auto chooseMode = [this, page, container](int index) {
    // The click has changed the radio but not modeIndex, which still holds the old mode. On an
    // imported Mode 1 layout a click on Mode 2 compares 0 with 1, shows the message and checks
    // Mode 1 again.
    if (container->IsFSysImported() && modeIndex != index) {
      showMessage(isogen::kMsgModeLocked);
      page->UpdateData(false);
      return;
    }
    modeIndex = index;
    // Choosing Mode 2 only disables the list; sizeIndex is kept, so going back to Mode 1 before
    // storing finds the same size.
    sizes->setEnabled(index == 0);
  };
  QObject::connect(mode1, &QRadioButton::clicked, page, [chooseMode] { chooseMode(0); });
  QObject::connect(mode2, &QRadioButton::clicked, page, [chooseMode] { chooseMode(1); });
  // Qt emits activated for a user's choice even when the item stays the same, hence the comparison
  // with sizeIndex before refusing.
  QObject::connect(sizes, &QComboBox::activated, page, [this, page, container](int index) {
    if (container->IsFSysImported() && index != sizeIndex) {
      showMessage(isogen::kMsgSizeLocked);
      page->UpdateData(false);
      return;
    }
    sizeIndex = index;
  });
}

}  // namespace fsgen::sheets
