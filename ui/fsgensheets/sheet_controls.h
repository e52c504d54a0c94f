#pragma once
// Pieces the ISO 9660 and Joliet sheets share: radio groups and limited edits in data exchange, the
// sector format and file dates controls with their rules, and messages from isogen's string table.
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QStringList>

#include <ctime>
#include <vector>

#include "model/common/intl_formats.h"
#include "plugins/isogen/property_container.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

class QComboBox;
class QGroupBox;

namespace fsgen::sheets {

using isogen::IsoPropertyContainer;

// A message of isogen's string table, shown by id so tests can answer it.
int showMessage(unsigned id, const QStringList& args = {}, unsigned flags = 0);

// The index of the checked radio of a group (-1: none) in either direction.
void exchangeRadio(ui::CDataExchange& dx, const std::vector<QRadioButton*>& group, int& index);
// A text with the most characters its edit takes.
void exchangeText(ui::CDataExchange& dx, QLineEdit* edit, QString& value, int maxChars);

// An edit with an id and a limit; `upper` turns typed letters into capitals.
QLineEdit* makeEdit(QWidget* parent, unsigned id, bool upper);
QRadioButton* makeRadio(QWidget* parent, unsigned id, const QString& text);

// The "Identification" and "Special Files" groups of a page: six capitalising edits (volume label,
// publisher, preparer, copyright, abstract, bibliography) into `edits`, each at least
// `minWidthDlu` dialog units wide when given.
struct IdentifierGroups {
  QGroupBox* identification;
  QGroupBox* specialFiles;
};
IdentifierGroups makeIdentifierEdits(QWidget* page, QLineEdit* (&edits)[6], int minWidthDlu = 0);

// "Data Sector Format" and "File Dates" of a page: controls, page fields and their rules.
class SectorAndDates {
 public:
  SectorAndDates(QWidget* page, const QString& mode1Text, const QString& mode2Text);

  QGroupBox* sectorGroup;
  QGroupBox* datesGroup;
  QRadioButton* mode1;
  QRadioButton* mode2;
  QComboBox* sizes;
  std::vector<QRadioButton*> dateRadios;  // own date, date when written, specific date
  QLineEdit* date;
  QLineEdit* time;

  QString dateText, timeText;
  int dateChoice = -1, modeIndex = -1, sizeIndex = -1;

  void exchange(ui::CDataExchange& dx);
  // The fields from the container; a container in Mode 2 is set to 2048-byte blocks at once.
  void load(IsoPropertyContainer& container, const common::CIntlFormats& formats);
  // With a specific date: the typed date and time, or a message and false. Nothing is stored.
  bool parse(const common::CIntlFormats& formats, std::time_t& when) const;
  // Mode, size, date choice and (with a specific date) `when` into the container.
  void store(IsoPropertyContainer& container, std::time_t when);
  bool specificDate() const { return dateChoice == 2; }

  // Wires the date, mode and size choices of `page`. On an imported layout a change of mode or
  // block size is refused with its message and the page shows its fields again.
  void connectChoices(ui::CPropertyPage* page, const IsoPropertyContainer* container);
};

}  // namespace fsgen::sheets
