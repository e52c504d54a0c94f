#pragma once
// The eight pages of the duplication wizard. The disc page (3) shows what discdup reads of the
// source disc: the reader, the disc's name, its read speed and the blank disc it needs. The
// recorder page (5) fills its lists from discforge through the sheet's link; the simulation page
// (6) keeps the sheet's simulation choice and copies; Finish records through discforge. UI thread.
#include <QString>

#include <cstdint>
#include <vector>

#include "apps/discdup/app/image_button.h"
#include "platform/automation/dispatch_driver.h"
#include "ui/wizard/halvane_wizard.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace discdup::app {

class CDiscdup;

enum PageIndex : int {
  kPageFirst = 0,
  kPageSource = 1,
  kPageImage = 2,
  kPageDisc = 3,
  kPageRedbook = 4,
  kPageDevice = 5,
  kPageSimulation = 6,
  kPageFinal = 7,
};

// A page: the picture at the left, the page's controls at the right.
class CDupPage : public wizard::CWizardPage {
  Q_OBJECT
 public:
  CDupPage(unsigned templateId, unsigned bitmapId);
  CDiscdup* sheet() const;
  CImageButton* picture() const { return picture_; }

 protected:
  bool OnInitDialog() override;
  QWidget* body() const { return body_; }
  QLabel* addText(const QString& text, int id = -1);

 private:
  unsigned bitmapId_;
  CImageButton* picture_;
  QWidget* body_;
};

class CFirstPage : public CDupPage {
  Q_OBJECT
 public:
  CFirstPage();
  QString version;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel* versionText_;
};

class CSelectSourcePage : public CDupPage {
  Q_OBJECT
 public:
  CSelectSourcePage();
  int choice = 0;  // 0 disc image file, 1 CD
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QRadioButton* image_;
  QRadioButton* cd_;
};

class CImageFilePage : public CDupPage {
  Q_OBJECT
 public:
  CImageFilePage();
  QString path;
  // The image check with its own messages; true when the file can be recorded.
  bool CheckImageFile(const QString& file);
  void OnSelect();
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
};

class CSpeedTestDlg;

class CDiscSelectPage : public CDupPage {
  Q_OBJECT
 public:
  CDiscSelectPage();
  QString discName;
  long readSpeed = 0;  // blocks per second; 0 none, -1 unreadable

  void UpdateDiscInfo(bool loaded);
  void UpdateDiscName(bool loaded);
  // Reads the disc in the drive now; when it is not the disc the page judged (another was put in,
  // or it was taken out), the page reads and shows it afresh. True when it changed.
  bool RereadDisc();
  // The string id the disc in the drive is refused with (166, 176, 177, 178, 179), 0 when it can be
  // copied; the checks Next and Finish make.
  unsigned DiscRefusal() const;
  void OnReaderChange();
  void OnRetestSpeed();
  void OnProperties();
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;

  QComboBox* readers() const { return readers_; }
  QString discText() const;
  QString mediaText() const;
  // The reader's speed is being measured (the poll waits).
  bool measuring() const { return measuring_ > 0; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void determine();
  int measuring_ = 0;
  // The disc the page read and judged last (CDPlayer::DiscLayout), empty for none.
  std::vector<std::uint32_t> judged_;
  QComboBox* readers_;
  QLabel* discText_;
  QLabel* mediaText_;
  QLineEdit* name_;
  QPushButton* properties_;
  QPushButton* retest_;
};

class CDiscRedbookPage : public CDupPage {
  Q_OBJECT
 public:
  CDiscRedbookPage();
};

class CDevSelectPage : public CDupPage {
  Q_OBJECT
 public:
  CDevSelectPage();
  int copyMethod = 1;  // 0 direct, 1 through the hard disk
  int backTarget = kPageImage;
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;
  // The "Disc Copy" group is shown for CD-to-CD copies only.
  void ShowCopyGroup(bool on);
  // Connects to discforge when needed and lists its recorders; without one (string 154), or
  // after a failed call, the wizard closes.
  void FillRecorders();
  // The speeds (and, for a disc copy, the copy methods) the chosen recorder allows.
  void OnRecorderChange();
  void AddSpeed(platform::automation::CDispatchDriver& recorder, int code, unsigned label);

  QComboBox* recorderBox() const { return recorders_; }
  QComboBox* speedBox() const { return speeds_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QComboBox* recorders_;
  QComboBox* speeds_;
  QWidget* copyGroup_;
  QRadioButton* direct_;
  QRadioButton* throughDisk_;
};

class CSimulationPage : public CDupPage {
  Q_OBJECT
 public:
  CSimulationPage();
  QLineEdit* copiesEdit() const { return copies_; }
  QRadioButton* radio(int choice) const { return radios_[choice]; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QRadioButton* radios_[3];
  QLineEdit* copies_;
};

class CFinalPage : public CDupPage {
  Q_OBJECT
 public:
  CFinalPage();
};

}  // namespace discdup::app
