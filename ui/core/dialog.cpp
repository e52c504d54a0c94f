#include "ui/core/dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "ui/core/message_box.h"

namespace ui {

namespace {
CDialog::ModalRunner& runner() {
  static CDialog::ModalRunner r;
  return r;
}
}  // namespace

void CDataExchange::Fail(QWidget* control, const QString& message) {
  if (!message.isEmpty()) AfxMessageBox(message, MB_ICONEXCLAMATION);
  if (control) control->setFocus();
  if (auto* e = qobject_cast<QLineEdit*>(control)) e->selectAll();
  throw DataExchangeFailure();
}

void CDataExchange::Text(QLineEdit* edit, QString& value) {
  if (m_bSaveAndValidate)
    value = edit->text();
  else
    edit->setText(value);
}

void CDataExchange::Text(QLineEdit* edit, int& value) {
  if (!m_bSaveAndValidate) {
    edit->setText(QString::number(value));
    return;
  }
  bool ok = false;
  int v = edit->text().trimmed().toInt(&ok);
  if (!ok) Fail(edit, QStringLiteral("Please enter an integer."));
  value = v;
}

void CDataExchange::Text(QLineEdit* edit, unsigned& value) {
  if (!m_bSaveAndValidate) {
    edit->setText(QString::number(value));
    return;
  }
  bool ok = false;
  unsigned v = edit->text().trimmed().toUInt(&ok);
  if (!ok) Fail(edit, QStringLiteral("Please enter a positive integer."));
  value = v;
}

void CDataExchange::Check(QAbstractButton* box, int& value) {
  if (m_bSaveAndValidate)
    value = box->isChecked() ? 1 : 0;
  else
    box->setChecked(value != 0);
}

void CDataExchange::CBIndex(QComboBox* combo, int& index) {
  if (m_bSaveAndValidate)
    index = combo->currentIndex();
  else
    combo->setCurrentIndex(index);
}

void CDataExchange::CBString(QComboBox* combo, QString& text) {
  if (m_bSaveAndValidate) {
    text = combo->currentText();
  } else {
    int i = combo->findText(text, Qt::MatchStartsWith);
    if (i >= 0)
      combo->setCurrentIndex(i);
    else if (combo->isEditable())
      combo->setEditText(text);
  }
}

void CDataExchange::LBIndex(QListWidget* list, int& index) {
  if (m_bSaveAndValidate)
    index = list->currentRow();
  else
    list->setCurrentRow(index);
}

void CDataExchange::MinMax(QWidget* control, int value, int minimum, int maximum) {
  if (!m_bSaveAndValidate) return;
  if (value < minimum || value > maximum)
    Fail(control, QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum));
}

void CDataExchange::MaxChars(QWidget* control, const QString& value, int maximum) {
  if (!m_bSaveAndValidate) {
    if (auto* e = qobject_cast<QLineEdit*>(control)) e->setMaxLength(maximum);
    return;
  }
  if (value.size() > maximum) Fail(control, QStringLiteral("Enter no more than %1 characters.").arg(maximum));
}

CDialog::CDialog(QWidget* parent, unsigned templateId) : QDialog(parent), templateId_(templateId) {
  if (templateId) setObjectName(QStringLiteral("dialog_%1").arg(templateId));
}

void CDialog::setModalRunner(ModalRunner r) { runner() = std::move(r); }
bool CDialog::hasModalRunner() { return bool(runner()); }

bool CDialog::OnInitDialog() { return UpdateData(false); }

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(saveAndValidate);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeFailure&) {
    return false;
  }
  return true;
}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  done(result);
}

namespace {
int modalDepth = 0;  // the user-interface thread's only
struct ModalScope {
  ModalScope() { ++modalDepth; }
  ~ModalScope() { --modalDepth; }
};
}  // namespace

int CDialog::ModalDepth() { return modalDepth; }

int CDialog::DoModal() {
  const ModalScope scope;
  ended_ = false;
  result_ = IDCANCEL;
  OnInitDialog();
  if (runner()) {
    int r = runner()(*this);
    return ended_ ? result_ : r;
  }
  // A dialog that ended while it opened is not shown.
  if (!ended_) exec();
  return ended_ ? result_ : IDCANCEL;
}

}  // namespace ui
