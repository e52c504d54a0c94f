#include "ui/core/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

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

QWidget* ActiveMainWindow() {
  if (QWidget* front = QApplication::activeWindow()) return front;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

CDialog::CDialog(QWidget* parent, unsigned templateId) : QDialog(parent), templateId_(templateId) {
  if (templateId) setObjectName(QStringLiteral("dialog_%1").arg(templateId));
  // Move and Close, as a dialog's system menu has them; no Minimize or Maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
}

void CentreDialog(QWidget& dialog) {
  // An owner hidden or minimised has no place a user sees.
  const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();
  const QScreen* on = overOwner ? owner->screen() : dialog.screen();
  const QRect available = on ? on->availableGeometry() : QRect();
  // Not framed yet, it will get the frame its owner has; till then a move places its inside.
  QSize size = dialog.frameGeometry().size();
  QPoint inside;
  if (overOwner && dialog.frameGeometry() == dialog.geometry()) {
    size += owner->frameGeometry().size() - owner->geometry().size();
    inside = owner->geometry().topLeft() - owner->frameGeometry().topLeft();
  }
  QRect frame(QPoint(), size);
  frame.moveCenter(overOwner ? owner->frameGeometry().center() : available.center());
  if (!available.isEmpty()) {
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
  }
  dialog.move(frame.topLeft() + inside);
}

namespace {

void settleDialog(QDialog& dialog, bool resizable) {
  if (!resizable) {
    // The size the dialog was given, or else its layout's, is its size for good; a layout that
    // grows (a page shown later) takes the window with it.
    if (dialog.testAttribute(Qt::WA_Resized) || !dialog.layout()) {
      // A layout that sets the least size (a sheet's) would undo the fixed one at its next pass.
      if (QLayout* l = dialog.layout(); l && l->sizeConstraint() == QLayout::SetMinimumSize)
        l->setSizeConstraint(QLayout::SetDefaultConstraint);
      dialog.setFixedSize(dialog.size());
    } else {
      dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
      dialog.layout()->activate();  // the size it is centred with
    }
  }
  if (!dialog.testAttribute(Qt::WA_Moved)) CentreDialog(dialog);
}

// Sees the dialog's show before the dialog does (and before QDialog's own placement).
class Settler : public QObject {
 public:
  Settler(QDialog& dialog, bool resizable) : QObject(&dialog), resizable_(resizable) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent())
      settleDialog(*static_cast<QDialog*>(watched), resizable_);
    return false;
  }

 private:
  bool resizable_;
};

}  // namespace

void SettleAtShow(QDialog& dialog, bool resizable) { dialog.installEventFilter(new Settler(dialog, resizable)); }

void CDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) settleDialog(*this, resizable_);
  QDialog::showEvent(event);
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
  // A dialog made without a parent belongs to the program's window in front while it runs (and
  // only then: the caller's dialog outlives no window it was lent to).
  QWidget* lent = nullptr;
  if (!runner() && !parentWidget()) {
    lent = ActiveMainWindow();
    if (lent == this) lent = nullptr;
    if (lent) setParent(lent, windowFlags());
  }
  OnInitDialog();
  if (runner()) {
    int r = runner()(*this);
    return ended_ ? result_ : r;
  }
  // A dialog that ended while it opened is not shown.
  if (!ended_) exec();
  if (lent && parentWidget() == lent) setParent(nullptr, windowFlags());
  return ended_ ? result_ : IDCANCEL;
}

}  // namespace ui
