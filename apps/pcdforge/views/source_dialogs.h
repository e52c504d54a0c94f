#pragma once
// The source view's dialogs (drive choice, disc and image properties, Find), the layout image's
// properties and the layout view's in-place rename box. UI thread only.
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>

#include "ui/core/dialog.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

namespace photocd {

class SourceDrives;

class CSelectDriveDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CSelectDriveDlg(SourceDrives& drives, QWidget* parent = nullptr);
  std::string result;  // "d:"
  int includeNetwork = 0;
  QComboBox* Drives() const { return combo_; }
  QCheckBox* NetworkBox() const { return network_; }
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void fill(int keepDrive);
  void toggleNetwork();
  SourceDrives& drives_;
  QComboBox* combo_;
  QCheckBox* network_;
};

class CSourceDiskPropsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CSourceDiskPropsDlg(QWidget* parent = nullptr);
  QString creationTime, formatText, labelText;
  int imageCount = 0;
  bool folderSource = false, noVolumeLabel = false;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit *time_, *format_, *label_, *count_;
  QLabel *formatLabel_, *labelLabel_;
};

// The layout image's properties; OK asks `rename` for a changed name and stays open when refused.
class CImagePropsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  using Rename = std::function<bool(std::string& text, int index)>;
  CImagePropsDlg(Rename rename, QWidget* parent = nullptr);
  QString originalName, newName, sourceType, brief;
  int position = 0;
  bool folderSource = false;
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  Rename rename_;
  QString openingName_;
  QLineEdit *original_, *newName_, *type_, *brief_;
  QLabel* typeLabel_;
};

class CFindDlg : public ui::CDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxText = 10;
  CFindDlg(bool up, QWidget* parent = nullptr);
  QString findText;
  int direction = 1;  // 0 up, 1 down

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* text_;
  QRadioButton *up_, *down_;
};

class CSourceImagePropsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CSourceImagePropsDlg(QWidget* parent = nullptr);
  QString fileName, size, created, brief;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QLineEdit *file_, *size_, *date_, *brief_;
};

// The rename box over image n (from 1) of the layout view.
class CInPlaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  struct Host {
    // The document's rename of image n - 1; true when it took the name (or nothing changed).
    std::function<bool(std::string& text, int image)> rename;
    // After a commit or Escape: select image n and take the focus.
    std::function<void(int image)> done;
    // A refused name on losing the focus: the box wants the focus back.
    std::function<void(CInPlaceEdit* box)> refocus;
  };
  CInPlaceEdit(const QString& text, int image, Host host, QWidget* parent);
  int Image() const { return image_; }
  const QString& OriginalText() const { return original_; }
  void SetOriginalText(const QString& text) { original_ = text; }
  // False when the document refused the name.
  bool Commit();
  bool CanUndo() const { return isUndoAvailable(); }

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QString original_;
  int image_;
  Host host_;
  bool committing_ = false;
  bool ending_ = false;
};

}  // namespace photocd
