#pragma once
// Dialogs with data exchange, run modally through a replaceable runner so tests can fill in and
// close a dialog without an event loop. UI thread only.
#include <QDialog>
#include <QString>

#include <functional>
#include <stdexcept>

#include "ui/core/message_box.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QWidget;

namespace ui {

// Data exchange between a dialog's member variables and its controls. Saving (controls to members)
// validates; a failure shows its message, puts the focus on the control and throws
// DataExchangeFailure, which UpdateData catches.
class DataExchangeFailure : public std::runtime_error {
 public:
  DataExchangeFailure() : std::runtime_error("data exchange failed") {}
};

class CDataExchange {
 public:
  explicit CDataExchange(bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}
  const bool m_bSaveAndValidate;

  void Text(QLineEdit* edit, QString& value);
  void Text(QLineEdit* edit, int& value);  // an integer; a non-number fails (message)
  void Text(QLineEdit* edit, unsigned& value);
  void Check(QAbstractButton* box, int& value);  // 0 clear, 1 checked
  void CBIndex(QComboBox* combo, int& index);    // -1 none
  void CBString(QComboBox* combo, QString& text);
  void LBIndex(QListWidget* list, int& index);
  // Validation of the value just saved from `control`.
  void MinMax(QWidget* control, int value, int minimum, int maximum);
  void MaxChars(QWidget* control, const QString& value, int maximum);
  // Shows `message` (unless empty), focuses the control and throws.
  [[noreturn]] void Fail(QWidget* control, const QString& message);
};

// The window a dialog made without a parent belongs to: the program's window in front, else its
// main window while it shows; null when neither (a message before the main window shows).
QWidget* ActiveMainWindow();

// For a dialog of plain QDialog, what CDialog does at each showing: unless `resizable`, its size is
// fixed (its layout's, or the one it was given); the first time, it is centred on its owner while
// the owner shows, else on the screen. Called once, when the dialog is made.
void SettleAtShow(QDialog& dialog, bool resizable = false);
// Moves `dialog` centred on its owner while the owner shows, else on the screen, and back onto
// the screen no further than it must; a frame not drawn yet is reckoned as its owner's.
void CentreDialog(QWidget& dialog);

// A dialog's frame keeps Move and Close and the dialog's own size, and opens centred on its owner
// while the owner shows, else on the screen. Dialogs a user sizes say so (SetResizable).
class CDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CDialog(QWidget* parent = nullptr, unsigned templateId = 0);
  unsigned templateId() const { return templateId_; }
  void SetResizable(bool resizable) { resizable_ = resizable; }

  // Runs the dialog modally (through the runner when one is installed); answers IDOK, IDCANCEL or
  // what EndDialog was given.
  int DoModal();
  void EndDialog(int result);
  // Controls to members (save) or members to controls; false when validation failed.
  bool UpdateData(bool saveAndValidate = true);

  // The runner tests install: it gets the initialised dialog and answers its result (it may set
  // controls and call OnOK/OnCancel itself, which end the dialog).
  using ModalRunner = std::function<int(CDialog&)>;
  static void setModalRunner(ModalRunner runner);
  static bool hasModalRunner();
  // Dialogs of the user-interface thread inside DoModal now (nested ones counted).
  static int ModalDepth();

  virtual void OnOK();      // UpdateData(true), then EndDialog(IDOK)
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  virtual bool OnInitDialog();  // UpdateData(false)
  virtual void DoDataExchange(CDataExchange& dx) { (void)dx; }
  void showEvent(QShowEvent* event) override;

 private:
  unsigned templateId_;
  bool resizable_ = false;
  int result_ = 0;
  bool ended_ = false;
};

}  // namespace ui
