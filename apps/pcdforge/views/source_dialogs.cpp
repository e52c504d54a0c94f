/*
 * Collects the user's choices and shows properties in a set of small dialogs, and lets a layout
 * image be renamed in place. The dialogs hold their values in public members: the caller fills
 * them beforehand, DoDataExchange moves them to and from the controls, and the caller reads them
 * afterwards. Drive selection also writes its choices to the profile. Both ways of renaming pass
 * the text by reference to a callback that can refuse or change it, so the name kept is the one
 * the callback leaves behind.
 */
#include "apps/pcdforge/views/source_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/ui/status.h"
#include "apps/pcdforge/views/view_frame.h"
#include "platform/core/profile.h"
#include "ui/core/control_names.h"

namespace photocd {

using ui::NameControl;

namespace {
// Uses the same control numbers in each dialog, 1 for OK and 2 for Cancel. Dialogs that only
// display values pass false and get OK alone.
QDialogButtonBox* okCancel(QDialog* d, bool cancel = true) {
  auto* b = new QDialogButtonBox(cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, d);
  NameControl(b->button(QDialogButtonBox::Ok), 1);
  if (cancel) NameControl(b->button(QDialogButtonBox::Cancel), 2);
  QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return b;
}

QLineEdit* readOnly(int id, QWidget* parent) {
  auto* e = NameControl(new QLineEdit(parent), id);
  e->setReadOnly(true);
  return e;
}
}  // namespace

// --- Select CD-ROM drive ---------------------------------------------------------------------

CSelectDriveDlg::CSelectDriveDlg(SourceDrives& drives, QWidget* parent) : CDialog(parent, 102), drives_(drives) {
  setWindowTitle("Select CD-ROM drive");
  auto* v = new QVBoxLayout(this);
  auto* driveLabel = new QLabel("CD-ROM &Drive:", this);
  v->addWidget(driveLabel);
  combo_ = NameControl(new QComboBox(this), 1018);
  driveLabel->setBuddy(combo_);
  v->addWidget(combo_);
  network_ = NameControl(new QCheckBox("Include Network Drives", this), 1116);
  v->addWidget(network_);
  v->addWidget(okCancel(this));
  const platform::Profile profile(kPcdforgeProductKey);
  // Reduces any nonzero stored value to 1, so that toggling switches cleanly between 0 and 1.
  includeNetwork = profile.GetProfileInt("Paths", "SearchNetwork", 0) ? 1 : 0;
  // clicked comes only from the user, so the setChecked call in toggleNetwork does not set off
  // another toggle.
  connect(network_, &QCheckBox::clicked, this, [this] { toggleNetwork(); });
}

void CSelectDriveDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Check(network_, includeNetwork); }

bool CSelectDriveDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const platform::Profile profile(kPcdforgeProductKey);
  // Preselects the drive of the last saved image path; the list is first filled here, not in the
  // constructor.
  fill(drives_.DriveOfLocation(profile.GetProfileString("Paths", "ImagePath", "")));
  return true;
}

// Rebuilds the list from drive numbers 0 to 25. Positions skip the drives left out, so each item
// carries its drive number as data: with drives 3 and 5 listed, position 1 holds 5. If keepDrive
// is not listed, as with -1, the first entry is selected; an empty list has no selection.
void CSelectDriveDlg::fill(int keepDrive) {
  combo_->clear();
  for (int n = 0; n < 26; ++n) {
    if (!drives_.IsCdromDrive(n) && !(includeNetwork && drives_.IsNetworkCdrom(n))) continue;
    combo_->addItem(QString::fromStdString(drives_.DriveName(n)), n);
    if (n == keepDrive) combo_->setCurrentIndex(combo_->count() - 1);
  }
  if (combo_->currentIndex() < 0 && combo_->count()) combo_->setCurrentIndex(0);
}

// Notes the selected drive before fill clears the list, so the selection survives if that drive is
// still shown. The setting is saved at once, so cancelling the dialog does not bring the old one
// back.
void CSelectDriveDlg::toggleNetwork() {
  const int keep = combo_->currentIndex() >= 0 ? combo_->currentData().toInt() : -1;
  includeNetwork = includeNetwork ? 0 : 1;
  network_->setChecked(includeNetwork != 0);
  CheckSettingsWrite(platform::Profile(kPcdforgeProductKey).WriteProfileInt("Paths", "SearchNetwork", includeNetwork));
  fill(keep);
}

void CSelectDriveDlg::OnOK() {
  if (!UpdateData(true)) return;
  // With no drive listed there is nothing to return, so the dialog stays open.
  if (combo_->currentIndex() < 0) return;
  const int n = combo_->currentData().toInt();
  // Only CD-ROM drives are checked for a disc; an entry listed purely as a network drive goes
  // straight through. Any answer but Yes returns to the dialog with nothing saved.
  if (drives_.IsCdromDrive(n) && !drives_.IsDiscPresent(n) &&
      ViewMessage(163, ui::MB_YESNO | ui::MB_ICONEXCLAMATION, {QString::fromStdString(drives_.DriveName(n))}) !=
          ui::IDYES)
    return;
  result = drives_.DriveName(n);
  CheckSettingsWrite(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", result));
  EndDialog(ui::IDOK);
}

// --- Source Disk Properties ------------------------------------------------------------------

CSourceDiskPropsDlg::CSourceDiskPropsDlg(QWidget* parent) : CDialog(parent, 103) {
  setWindowTitle("Source Disk Properties");
  auto* f = new QFormLayout(this);
  formatLabel_ = NameControl(new QLabel("CD Format:", this), 1002);
  labelLabel_ = NameControl(new QLabel("Volume Label:", this), 1003);
  format_ = readOnly(1012, this), label_ = readOnly(1011, this), count_ = readOnly(1009, this),
  time_ = readOnly(1010, this);
  f->addRow(formatLabel_, format_);
  f->addRow(labelLabel_, label_);
  f->addRow("Number of Images:", count_);
  f->addRow("Creation Date:", time_);
  f->addRow(okCancel(this, false));
}

bool CSourceDiskPropsDlg::OnInitDialog() {
  // The captions are not part of the data exchange, so they are changed directly when the source
  // is a folder or has no volume label.
  if (folderSource) formatLabel_->setText(ViewString(49));
  if (noVolumeLabel) labelLabel_->setText(ViewString(54));
  return CDialog::OnInitDialog();
}

void CSourceDiskPropsDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(time_, creationTime);
  dx.Text(format_, formatText);
  dx.Text(label_, labelText);
  dx.Text(count_, imageCount);
}

// --- Image Properties ------------------------------------------------------------------------

CImagePropsDlg::CImagePropsDlg(Rename rename, QWidget* parent) : CDialog(parent, 108), rename_(std::move(rename)) {
  setWindowTitle("Image Properties");
  auto* f = new QFormLayout(this);
  original_ = readOnly(1025, this);
  newName_ = NameControl(new QLineEdit(this), 1021);
  type_ = readOnly(1027, this);
  brief_ = NameControl(new QLineEdit(this), 1022);
  typeLabel_ = NameControl(new QLabel("Source CD Format:", this), 1036);
  f->addRow("Original Filename:", original_);
  f->addRow("&New Filename:", newName_);
  f->addRow(typeLabel_, type_);
  f->addRow("Image &Brief:", brief_);
  f->addRow(okCancel(this));
}

bool CImagePropsDlg::OnInitDialog() {
  if (folderSource) typeLabel_->setText(ViewString(49));
  // Remembers the name before the user can edit it; OnOK compares against this to see whether a
  // rename is needed.
  openingName_ = newName;
  return CDialog::OnInitDialog();
}

void CImagePropsDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(original_, originalName);
  dx.MaxChars(original_, originalName, 100);
  dx.Text(newName_, newName);
  dx.MaxChars(newName_, newName, 100);
  dx.Text(type_, sourceType);
  dx.MaxChars(type_, sourceType, 40);
  dx.Text(brief_, brief);
  dx.MaxChars(brief_, brief, 200);
}

// Calls the rename callback only for a changed name, so editing just the brief never triggers it.
// On refusal the dialog stays open with the focus on the name.
void CImagePropsDlg::OnOK() {
  if (!UpdateData(true)) return;
  if (newName != openingName_ && rename_) {
    // The callback works on a copy. If it accepts, its version becomes newName; if it refuses,
    // newName still holds what was typed and UpdateData(false) shows that again.
    std::string text = newName.toStdString();
    if (!rename_(text, position)) {
      UpdateData(false);
      newName_->setFocus();
      return;
    }
    newName = QString::fromStdString(text);
  }
  EndDialog(ui::IDOK);
}

// --- Find ------------------------------------------------------------------------------------

CFindDlg::CFindDlg(bool up, QWidget* parent) : CDialog(parent, 118), direction(up ? 0 : 1) {
  setWindowTitle("Find");
  auto* v = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  text_ = NameControl(new QLineEdit(this), 1051);
  f->addRow("Fi&nd what:", text_);
  v->addLayout(f);
  auto* g = new QGroupBox("Direction", this);
  auto* gl = new QHBoxLayout(g);
  up_ = NameControl(new QRadioButton("&Up", g), 1049);
  down_ = NameControl(new QRadioButton("&Down", g), 1050);
  gl->addWidget(up_), gl->addWidget(down_);
  v->addWidget(g);
  v->addWidget(okCancel(this));
}

void CFindDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(text_, findText);
  dx.MaxChars(text_, findText, kMaxText);
  // The radio buttons are exchanged by hand. Checking one clears the other, since they share a
  // parent, so setting the chosen one is enough.
  if (dx.m_bSaveAndValidate) {
    direction = up_->isChecked() ? 0 : 1;
  } else {
    (direction == 0 ? up_ : down_)->setChecked(true);
  }
}

// --- Source Image Properties -----------------------------------------------------------------

CSourceImagePropsDlg::CSourceImagePropsDlg(QWidget* parent) : CDialog(parent, 121) {
  setWindowTitle("Source Image Properties");
  auto* f = new QFormLayout(this);
  file_ = readOnly(1107, this), size_ = readOnly(1108, this), date_ = readOnly(1105, this),
  brief_ = readOnly(1046, this);
  f->addRow("File Name:", file_);
  f->addRow("Size:", size_);
  f->addRow("Creation Date:", date_);
  f->addRow("Brief:", brief_);
  f->addRow(okCancel(this, false));
}

void CSourceImagePropsDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(file_, fileName);
  dx.Text(size_, size);
  dx.Text(date_, created);
  dx.Text(brief_, brief);
}

// A click that reaches the dialog itself closes it just as OK does.
void CSourceImagePropsDlg::mousePressEvent(QMouseEvent* e) {
  (void)e;
  OnOK();
}

// --- In-place rename box ---------------------------------------------------------------------

CInPlaceEdit::CInPlaceEdit(const QString& text, int image, Host host, QWidget* parent)
    : QLineEdit(text, parent), original_(text), image_(image), host_(std::move(host)) {
  // Upper case, and none of the characters a name cannot hold.
  setValidator(new QRegularExpressionValidator(QRegularExpression("[^*/:\\\\\\t]*"), this));
  // setText moves the cursor to the end, so its position is saved and restored; otherwise typing a
  // lower-case letter in the middle of a name would throw the cursor to the end.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int at = cursorPosition();
      setText(t.toUpper());
      setCursorPosition(at);
    }
  });
}

// An unchanged name, or a host without a rename callback, counts as success and calls nothing.
// After a rename the accepted text becomes the new original, so a second Commit does nothing;
// after a refusal the typed text stays and original_ keeps the old name.
bool CInPlaceEdit::Commit() {
  if (text() == original_ || !host_.rename) return true;
  // The callback may take the focus away, for instance with a message box. The flag stops
  // focusOutEvent from starting a second rename inside the first.
  committing_ = true;
  std::string t = text().toStdString();
  const bool ok = host_.rename(t, image_);
  committing_ = false;
  if (ok) {
    original_ = QString::fromStdString(t);
    setText(original_);
  }
  return ok;
}

bool CInPlaceEdit::event(QEvent* e) {
  // Tab is the box's own, not the focus chain's.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QLineEdit::event(e);
}

// Tab, Return and Enter commit, and a refused name keeps the box open with the focus. Escape puts
// the original text back and ends without renaming. Other keys go to the line edit and skip the
// ending steps.
void CInPlaceEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!Commit()) {
        setFocus(Qt::OtherFocusReason);
        return;
      }
      break;
    case Qt::Key_Escape: setText(original_); break;
    default: QLineEdit::keyPressEvent(e); return;
  }
  // Moving the focus in done would bring focusOutEvent back here, so the flag holds it off. The
  // box must still exist when done returns, because the flag is cleared afterwards; a host that
  // removes it there has to defer the deletion.
  ending_ = true;
  if (host_.done) host_.done(image_);
  ending_ = false;
}

// Leaving the box by mouse or window switch commits too, but does not call done.
void CInPlaceEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (committing_ || ending_) return;
  if (!Commit() && host_.refocus) {
    QPointer<CInPlaceEdit> self(this);
    // The focus is still changing during this event, so the request to take it back waits for the
    // event loop. The box may be gone by then, which the context object and the QPointer both
    // cover.
    QTimer::singleShot(0, this, [self, this] {
      if (self) host_.refocus(this);
    });
  }
}

}  // namespace photocd
