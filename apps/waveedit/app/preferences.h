#pragma once
// The Preferences sheet (32782): four pages over the one settings record. Each page copies its
// fields out of the record when first shown and writes them back only on OK; the record reaches
// the registry at exit. UI thread.
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <string>

#include "apps/waveedit/model/riff_wave_file.h"
#include "apps/waveedit/model/wave_settings.h"
#include "ui/core/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace waveedit {

class CMainFrame;

// A spin button attached to the edit before it: arrows and the Up/Down keys step its position
// within its range; when `writesBuddy` it prints the position into the edit.
class CSpinButtonCtrl : public QWidget {
  Q_OBJECT
 public:
  CSpinButtonCtrl(unsigned id, QLineEdit* buddy, bool writesBuddy, QWidget* parent);
  void SetRange(int lower, int upper);
  void SetPos(int pos);  // clamped to the range
  int GetPos() const { return pos_; }
  // Increments by elapsed hold time: {seconds, increment}, the first at 0.
  void SetAccel(std::vector<std::pair<int, int>> accel) { accel_ = std::move(accel); }
  // One step as an arrow or a key gives it: +1 up, -1 down (times the current increment).
  void Step(int direction);

 signals:
  void positionChanged(int pos);  // after a step, not after SetPos

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int increment() const;
  QLineEdit* buddy_;
  bool writesBuddy_;
  int lower_ = 0, upper_ = 100, pos_ = 0;
  std::vector<std::pair<int, int>> accel_;
  QElapsedTimer held_;
  QToolButton* up_;
  QToolButton* down_;
};

class CMemPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CMemPage(CWAVESettings& settings);
  void OnOK() override;
  CSpinButtonCtrl* Spin(unsigned id) const;  // 1128..1131
  QLineEdit* Edit(unsigned id) const;        // 1160, 1161, 1165, 1166

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void PowerOfTwoStep(CSpinButtonCtrl* spin, int& lastPos);
  CWAVESettings& settings_;
  int blockSize_ = 0, blocks_ = 0, undo_ = 0, workCopy_ = 0, background_ = 0, zoom_ = 0, preview_ = 0;
  int lastBlockPos_ = -1, lastZoomPos_ = -1;
  bool attached_ = false;
  QLineEdit *blockEdit_, *blocksEdit_, *zoomEdit_, *previewEdit_;
  CSpinButtonCtrl *blockSpin_, *blocksSpin_, *zoomSpin_, *previewSpin_;
  QCheckBox *workCopyBox_, *undoBox_, *backgroundBox_;
};

class CGeneralPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CGeneralPage(CWAVESettings& settings);
  void OnOK() override;
  bool QueryInputFormat() const;
  QString BuildFormatText() const;
  // The controls, for the frame's keyboard and for tests.
  QRadioButton* Radio(unsigned id) const;  // 1173..1176
  QComboBox* RateCombo() const { return combo_; }
  CSpinButtonCtrl* RateSpin() const { return spin_; }
  QLineEdit* RateEdit() const { return rateEdit_; }
  QLabel* NewFormat() const { return newFormat_; }
  QLabel* CurrentFormat() const { return current_; }
  void OnRateStep(int offset);
  void OnRateChosen(int index);
  void OnRadio(unsigned id);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CWAVESettings& settings_;
  QString currentText_;
  int channels_ = -1, size_ = -1;
  unsigned rate_ = 0;
  QLabel *current_, *newFormat_;
  QLineEdit* rateEdit_;
  CSpinButtonCtrl* spin_;
  QComboBox* combo_;
  QRadioButton *bits8_, *bits16_, *mono_, *stereo_;
};

class CDisplayPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CDisplayPage(CWAVESettings& settings);
  void OnOK() override;
  QCheckBox* Box(unsigned id) const;  // 1177, 1178, 1195

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CWAVESettings& settings_;
  int main_ = 0, transport_ = 0, meter_ = 0;
  QCheckBox *mainBox_, *transportBox_, *meterBox_;
};

// The working folder as a tree of the file system: the root item, under it the mount points that
// hold files (fixed, remote or RAM; removable and optical left out), their folders below.
class CDirectoriesPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CDirectoriesPage(CWAVESettings& settings);
  void OnOK() override;
  QTreeWidget* Tree() const { return tree_; }
  QTreeWidgetItem* RootItem() const { return root_; }
  QPushButton* CollapseAllButton() const { return collapse_; }

  QTreeWidgetItem* InsertFolderItem(QTreeWidgetItem* parent, const QString& text);
  QTreeWidgetItem* FindChildItem(QTreeWidgetItem* parent, const QString& text) const;
  void FillDrives();
  void FillFolders(QTreeWidgetItem* item);
  void MarkExpandable(QTreeWidgetItem* item);
  // The folder's full path with a final "/".
  std::string GetItemPath(QTreeWidgetItem* item) const;
  void OnCollapseAll();

 protected:
  bool OnInitDialog() override;

 private:
  void InsertRoot();
  void ExpandByProgram(QTreeWidgetItem* item);
  CWAVESettings& settings_;
  QTreeWidget* tree_;
  QPushButton* collapse_;
  QTreeWidgetItem* root_ = nullptr;
  bool programmatic_ = false;
};

// Preferences (32782): the sheet over `settings`; after OK the frame's bars follow the Display
// flags. `frame` may be null.
void RunPreferences(CWAVESettings& settings, CMainFrame* frame, QWidget* parent);

}  // namespace waveedit
