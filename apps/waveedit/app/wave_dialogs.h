#pragma once
// The application's two dialogs: About (dialog 100) and "Registering Tonewright" (dialog 192),
// which offers to make the editor the default program for WAVE files. UI thread.
#include <QString>

#include "ui/core/dialog.h"

class QCheckBox;
class QRadioButton;

namespace waveedit {

class CAboutDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

class CRegisterDefaultDlg : public ui::CDialog {
  Q_OBJECT
 public:
  enum { IDD = 192, IDC_DONT_SHOW = 1205, IDC_YES = 1206, IDC_NO = 1207 };
  // `configHome` is where mimeapps.list lives.
  explicit CRegisterDefaultDlg(QString configHome, QWidget* parent = nullptr);

  // OK: "Default Dialog" := "" when the box is checked, else "SHOW"; with Yes the editor becomes
  // the default. Cancel writes nothing.
  void OnOK() override;

  QRadioButton* yesButton() const { return yes_; }
  QRadioButton* noButton() const { return no_; }
  QCheckBox* dontShowBox() const { return dontShow_; }
  bool m_bYes = true;
  int m_dontShow = 0;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QString configHome_;
  QRadioButton* yes_;
  QRadioButton* no_;
  QCheckBox* dontShow_;
};

}  // namespace waveedit
