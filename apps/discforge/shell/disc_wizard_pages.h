#pragma once
// The disc wizard's pages, their small dialogs and the capacity graph. Controls carry their
// template ids as object names ("control_<id>"); every page has a title (7000) and a picture
// (1002). UI thread only; a page lives as long as its wizard.
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "model/preferences/track_pattern.h"
#include "ui/core/dialog.h"
#include "ui/wizard/halvane_wizard.h"
#include "ui/wizard/picture_wnd.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace layoutdb {
class AllNode;
class Database;
class DNode;
}  // namespace layoutdb
namespace engine {
class TrackDescriptor;
}
namespace discforge::dataview {
class CDataListCtrl;
class CDataView;
class CDataTreeCtrl;
}  // namespace discforge::dataview

namespace discforge::shell {

class CCDWriterDoc;
class CDiscWizShell;
class CDiscWizType;

// A drawn picture for a page's bitmap id (the pictures are this program's own).
QImage DiscWizardPicture(unsigned bitmapId);
// The status icons of the capacity graph: 0 room left, 1 nearly full, 2 over the limit.
QImage CapacityIcon(int state);

class CDwPage : public wizard::CWizardPage {
  Q_OBJECT
 public:
  CDwPage(unsigned templateId, unsigned bitmapId, const QString& title);
  CDiscWizShell* shell() const;
  // The page accepts dropped files (local paths); `paths` as they came.
  virtual void OnDropFiles(const std::vector<std::string>& paths) { (void)paths; }

 protected:
  bool OnInitDialog() override;
  QVBoxLayout* body() const { return body_; }
  QLabel* addText(const QString& text);
  QRadioButton* addRadio(QButtonGroup* group, unsigned id, const QString& text, int value);
  QPushButton* addButton(unsigned id, const QString& text);
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  QLabel* title_ = nullptr;

 private:
  unsigned bitmapId_;
  wizard::CPictureWnd* picture_;
  QVBoxLayout* body_;
};

// The radio group's value (-1 none) and setting it.
int checkedValue(QButtonGroup* group);
void checkValue(QButtonGroup* group, int value);

class CDwFirstPage : public CDwPage {
  Q_OBJECT
 public:
  CDwFirstPage();
};

class CDwGrossType : public CDwPage {
  Q_OBJECT
 public:
  CDwGrossType();
  int choice = 0;
  QRadioButton* radio(int value) const;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
};

// The list of disc types: rows carry CDiscWizType pointers.
class CDwTypeListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CDwTypeListBox(QWidget* parent = nullptr);
  void setShell(CDiscWizShell* shell) { shell_ = shell; }
  CDiscWizType* typeAt(int row) const;
  // Draws one row as the list shows it (for tests and the delegate).
  void drawRow(QPainter& p, const QRect& rect, int row, bool selected, bool focused) const;

 private:
  CDiscWizShell* shell_ = nullptr;
};

class CDwFineTypePage : public CDwPage {
  Q_OBJECT
 public:
  CDwFineTypePage();
  void SetPrompt(int grossType);
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;
  CDwTypeListBox* list() const { return list_; }
  QString prompt;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel* promptLabel_;
  CDwTypeListBox* list_;
};

class CDwExtTermPage : public CDwPage {
  Q_OBJECT
 public:
  CDwExtTermPage();
  int IsLastPage() override { return 1; }
  QString launchText, clickText, closeText;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel* launch_;
  QLabel* click_;
  QLabel* close_;
};

class CDwImageSelPage : public CDwPage {
  Q_OBJECT
 public:
  CDwImageSelPage();
  // 1 when the path may become the disc image path; else its message was shown.
  int ValidateImage(const QString& path);
  void Refresh();
  void OnSelect();
  void OnDropFiles(const std::vector<std::string>& paths) override;
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;
  QString shownPath;
  QLabel* pathLabel() const { return path_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel* path_;
};

class CDwImageTermPage : public CDwPage {
  Q_OBJECT
 public:
  CDwImageTermPage();
  int IsLastPage() override { return 1; }
};

class CDwMainTermPage : public CDwPage {
  Q_OBJECT
 public:
  CDwMainTermPage();
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;
  void SetBackTarget(wizard::CWizardPage* page) { backTarget_ = page; }
  int GetFinishCode() const { return finishCode_; }
  QRadioButton* radio(int value) const;
  int choice = 0;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
  int finishCode_ = 1;
  wizard::CWizardPage* backTarget_ = nullptr;
};

// The "Disc Info" bar of the two "Adding" pages.
class CDwCapacityGraph : public QPushButton {
  Q_OBJECT
 public:
  explicit CDwCapacityGraph(QWidget* parent = nullptr);
  void Init() {}
  void SetDocument(CCDWriterDoc* doc) {
    doc_ = doc;
    Refresh();
  }
  void SetMode(int mode) {
    mode_ = mode;
    Refresh();
  }  // 0 audio, 1 data
  int mode() const { return mode_; }
  // Drawn again from the layout as it is now; the line under the bar is also the control's text,
  // so the room left reaches a screen reader.
  void Refresh();

  // One drawing's figures.
  struct Segment {
    std::uint32_t blocks;
    QRgb color;
    int left, right;  // pixels, inclusive outline
  };
  struct Figures {
    std::uint32_t total = 0;
    int state = 0;  // the status icon
    QRect bar;
    QPoint icon;
    std::vector<Segment> segments;
    QString text;
  };
  Figures compute(const QRect& control) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  CCDWriterDoc* doc_ = nullptr;
  int mode_ = 1;
};
// The blocks already used by earlier sessions (0 unless the layout continues an imported one).
std::uint32_t EarlierSessionBlocks(CCDWriterDoc& doc);

class CDwDataTransPage : public CDwPage {
  Q_OBJECT
 public:
  CDwDataTransPage();
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;

 protected:
  bool OnInitDialog() override;
};

class CDwFSysPage : public CDwPage {
  Q_OBJECT
 public:
  CDwFSysPage();
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;
  QRadioButton* radio(int value) const;
  QLabel* notes() const { return notes_; }
  int choice = 0;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
  QLabel* notes_;
};

class CDwFNames : public CDwPage {
  Q_OBJECT
 public:
  CDwFNames();
  bool OnSetActive() override;
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;
  QRadioButton* radio(int value) const;
  int choice = 1;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
  QLabel* notes_;
};

class CDwVolPage : public CDwPage {
  Q_OBJECT
 public:
  CDwVolPage();
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;
  void OnAdvanced();
  QLineEdit* labelEdit() const { return edit_; }
  QString volumeLabel;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
};

class CDwDataAnchor : public CDwPage {
  Q_OBJECT
 public:
  CDwDataAnchor();
  int GetNextPage(wizard::CHalvaneWizard& wizard, int& index) override;
  bool ConfirmNext();
  bool ConfirmBack();
  void DeleteAllDataItems();
  void OnTopLevel();
  void OnFolder();
  void OnBrowse();
  void OnAdd();
  void OnRemove();
  void OnDropFiles(const std::vector<std::string>& paths) override;
  CDwCapacityGraph* graph() const { return graph_; }
  QLineEdit* folderEdit() const { return folder_; }
  int where = 0;
  QString folderPath;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  // `dir` becomes the view's selected directory, where the next items are added.
  void selectInView(dataview::CDataView& view, layoutdb::DNode* dir);
  void afterChange();
  QButtonGroup* group_;
  QLineEdit* folder_;
  QPushButton* browse_;
  QPushButton* remove_;
  CDwCapacityGraph* graph_;
};

// "Select Folder": a tree of the layout's directories.
class CDwSelectFolderDlg : public ui::CDialog {
  Q_OBJECT
 public:
  // `rootName`: what the data view's tree shows for the root.
  CDwSelectFolderDlg(layoutdb::Database* db, layoutdb::DNode* start, QString rootName, QWidget* parent = nullptr);
  dataview::CDataTreeCtrl* tree() const { return tree_; }
  layoutdb::DNode* chosen = nullptr;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  layoutdb::Database* db_;
  QString rootName_;
  dataview::CDataTreeCtrl* tree_;
};

// The path of a directory from the root down, one row per level.
class CDwFolderPathCombo;

// "Remove Data Items": a folder combo and the folder's items.
class CDwRemoveItemsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  // `rootName`: what the data view's tree shows for the root (the disc's name, never "\").
  CDwRemoveItemsDlg(layoutdb::Database* db, layoutdb::DNode* start, QString rootName, QWidget* parent = nullptr);
  dataview::CDataListCtrl* list() const { return list_; }
  QComboBox* combo() const;
  void showDirectory(layoutdb::DNode* dir);
  layoutdb::DNode* directory = nullptr;
  std::vector<layoutdb::AllNode*> chosen;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  layoutdb::Database* db_;
  CDwFolderPathCombo* combo_;
  dataview::CDataListCtrl* list_;
};

class CDwAudioTransPage : public CDwPage {
  Q_OBJECT
 public:
  CDwAudioTransPage();
  int GetPrevPage(wizard::CHalvaneWizard& wizard, int& index) override;

 protected:
  bool OnInitDialog() override;
};

class CDwAudioInfoPage : public CDwPage {
  Q_OBJECT
 public:
  CDwAudioInfoPage();
  QString artistName, discName;
  QLineEdit* artistEdit() const { return artist_; }
  QLineEdit* discEdit() const { return disc_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* artist_;
  QLineEdit* disc_;
};

class CDwAudioAnchor : public CDwPage {
  Q_OBJECT
 public:
  CDwAudioAnchor();
  bool ConfirmNext();
  bool ConfirmBack();
  void OnAdd();
  void OnRemove();
  void OnDropFiles(const std::vector<std::string>& paths) override;
  CDwCapacityGraph* graph() const { return graph_; }
  QPushButton* removeButton() const { return remove_; }

 protected:
  bool OnInitDialog() override;

 private:
  QPushButton* remove_;
  CDwCapacityGraph* graph_;
};

// The first session's audio tracks, several selectable.
class CDwTrackListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CDwTrackListBox(QWidget* parent = nullptr);
  void Fill(CCDWriterDoc& doc);
  engine::TrackDescriptor* trackAt(int row) const;
  // "%2.2d   %2.2d:%2.2d   %s" for the row.
  static QString rowText(int row, const engine::TrackDescriptor& track);
};

class CDwRemoveTracksDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CDwRemoveTracksDlg(CCDWriterDoc& doc, QWidget* parent = nullptr);
  CDwTrackListBox* list() const { return list_; }
  void OnOK() override;

 protected:
  bool OnInitDialog() override;

 private:
  CCDWriterDoc& doc_;
  CDwTrackListBox* list_;
};

}  // namespace discforge::shell
