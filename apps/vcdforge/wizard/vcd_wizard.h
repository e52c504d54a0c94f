#pragma once
// The Video CD wizard: CVCDWizard builds the layout of the open document page by page (play items,
// the start sequence, a one-level menu of numbered choices and their sequences) along a route
// chosen on the type page. Every page changes the document at once; Cancel undoes nothing. In menu
// page mode (start page 4) it adds one menu page. Controls carry their ids as object names
// ("control_<id>"). UI thread only; the document and the host outlive the wizard.
#include <QFont>
#include <QListWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/wizard/wizard_host.h"
#include "ui/core/dialog.h"
#include "ui/core/strings.h"
#include "ui/wizard/halvane_wizard.h"
#include "ui/wizard/picture_wnd.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace vcdforge::wizard {

class CVCDWizard;

enum WizardPage : int {
  kPageFirst = 0,
  kPageType,
  kPageAddPI,
  kPageEditSeq,
  kPageNewMenuPage,
  kPageMenuNumSel,
  kPageMenuSeq,
  kPageTempl,
  kPageTerm,
  kPageCount
};

// The wizard's texts by id (messages, titles, button captions).
const ui::StringTable& WizardStrings();
QString WizardString(unsigned id);
// A side picture drawn for the pages (7511, or 7514 for the final page).
QImage WizardPicture(unsigned bitmapId);

// The catalogue picture of a play item, scaled into a preview.
class CPreviewWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPreviewWnd(QWidget* parent = nullptr);
  void SetPicture(const CDib* dib);
  const CDib* picture() const { return dib_; }
  // Where the picture goes in a client rectangle of `size` (empty without a picture).
  QRect PictureRect(QSize size) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const CDib* dib_ = nullptr;
};

class CVwPage : public ::wizard::CWizardPage {
  Q_OBJECT
 public:
  // `bitmapId` 0: no side picture.
  CVwPage(unsigned templateId, unsigned bitmapId, const QString& title);
  CVCDWizard* vcd() const;
  CReelfxDoc& doc() const;
  WizardHost& host() const;
  QLabel* titleLabel() const { return title_; }

 protected:
  bool OnInitDialog() override;
  QVBoxLayout* body() const { return body_; }
  QLabel* addText(const QString& text);
  QPushButton* addButton(unsigned id, const QString& text);
  QLabel* title_ = nullptr;

 private:
  unsigned bitmapId_;
  ::wizard::CPictureWnd* picture_ = nullptr;
  QVBoxLayout* body_;
};

class CVwFirstPage : public CVwPage {
  Q_OBJECT
 public:
  CVwFirstPage(bool launched, int loadOnLaunch);
  int dontRun = 0;
  QCheckBox* check() const { return check_; }
  void OnCancel() override;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QCheckBox* check_;
};

class CVwVcdTypePage : public CVwPage {
  Q_OBJECT
 public:
  CVwVcdTypePage();
  int type = 0;
  QButtonGroup* group() const { return group_; }
  bool OnKillActive() override;
  int GetNextPage(::wizard::CHalvaneWizard& wizard, int& index) override;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
};

class CVwAddPI : public CVwPage {
  Q_OBJECT
 public:
  CVwAddPI();
  void OnAdd();
  void OnRemove();
  void AddFiles(const std::vector<std::string>& paths);
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;

 protected:
  bool OnInitDialog() override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void enableRemove();
};

// Rows: the layout's play items, each "NN   name" and its file name.
class CRemovePlayItemsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CRemovePlayItemsDlg(CReelfxDoc& doc, WizardHost& host, QWidget* parent);
  QListWidget* list() const { return list_; }
  void OnOK() override;

 private:
  CReelfxDoc& doc_;
  WizardHost& host_;
  QListWidget* list_;
};

class CVwEditSeq : public CVwPage {
  Q_OBJECT
 public:
  CVwEditSeq();
  bool OnSetActive() override;
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  void OnAddItems();
  void OnRemoveItems();
  void OnAddFile();

  std::vector<std::uint16_t> copy;  // the page's copy of the sequence (play item indexes)
  // The side of the square the lists' thumbnails fit in, a third of the list's inner width rounded
  // up to four pixels; measured once, as the page first shows (0 until then).
  int thumbSize = 0;
  QListWidget* itemList() const { return items_; }
  QListWidget* seqList() const { return seq_; }
  QString label() const;

 private:
  void showEvent(QShowEvent* event) override;
  void refill();
  void enableButtons();
  QListWidget* items_;
  QListWidget* seq_;
  QLabel* label_;
};

class CVwNewMenuPage : public CVwPage {
  Q_OBJECT
 public:
  explicit CVwNewMenuPage(int preset);
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  void OnAddFromFile();
  // The chosen play item (-1 none) and whether its picture is shown.
  int SelectedItem() const;
  bool HasBackground() const;
  QComboBox* combo() const { return combo_; }
  CPreviewWnd* preview() const { return preview_; }

 protected:
  bool OnInitDialog() override;

 private:
  void fill(int wanted);
  void selectionChanged();
  int preset_;
  QComboBox* combo_;
  CPreviewWnd* preview_;
};

class CVwMenuNumSel : public CVwPage {
  Q_OBJECT
 public:
  CVwMenuNumSel();
  bool OnSetActive() override;
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  int number = 1;
  int background = -1;
  QLineEdit* edit() const { return edit_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
  QSpinBox* spin_;
  CPreviewWnd* preview_;
};

// The choices of a menu page: the item data of a row is its choice number, its text the name of
// the list the choice leads to.
class CMenuChoiceList : public QListWidget {
  Q_OBJECT
 public:
  explicit CMenuChoiceList(QWidget* parent = nullptr);
};

class CVwMenuSeq : public CVwPage {
  Q_OBJECT
 public:
  CVwMenuSeq();
  bool OnSetActive() override;
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  void Refill();
  void OnEdit();
  int rowCount = 0;
  int background = -1;
  int firstChoice = 1;
  CMenuChoiceList* list() const { return list_; }

 private:
  CMenuChoiceList* list_;
  CPreviewWnd* preview_;
};

class CSeqNameDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CSeqNameDlg(const CReelfxDoc& doc, const QListWidget& choices, int row, QWidget* parent);
  QString name;
  QLineEdit* edit() const { return edit_; }
  QComboBox* combo() const { return combo_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
  QComboBox* combo_;
};

class CVwTempl : public CVwPage {
  Q_OBJECT
 public:
  CVwTempl();
  bool OnSetActive() override;
  bool OnKillActive() override;
  int GetNextPage(::wizard::CHalvaneWizard& w, int& index) override;
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  void OnButton();
  void PlayerMoved();
  int kind = 0;
  bool addPage = false;
  QPushButton* actionButton() const { return button_; }
  QLabel* bodyText() const { return text_; }

 private:
  QPoint playerAnchor() const;
  QLabel* text_;
  QPushButton* button_;
  QPushButton* hidden_;
  bool playing_ = false;
};

class CVwTerm : public CVwPage {
  Q_OBJECT
 public:
  CVwTerm();
  int IsLastPage() override { return 1; }
  int GetPrevPage(::wizard::CHalvaneWizard& w, int& index) override;
  int choice = 0;
  QButtonGroup* group() const { return group_; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* group_;
};

class CVCDWizard : public ::wizard::CHalvaneWizard {
  Q_OBJECT
 public:
  // `startPage` 0: the full wizard; 4: menu page mode.
  CVCDWizard(CReelfxDoc& doc, WizardHost& host, unsigned captionId, QWidget* parent, int startPage);
  ~CVCDWizard() override;

  bool CreatePages();
  void DeletePages();

  void OnBack() override;
  void OnNext() override;
  void OnFinish() override;
  void OnCancel() override;  // Cancel, Escape and closing the window
  // Asks before leaving (except on the welcome page); true when the wizard closed.
  bool ConfirmExit();

  int FindPage(const ::wizard::CWizardPage* page) const { return GetPageIndex(page); }
  void SetTitleFont(QWidget* page, unsigned controlId);
  bool IsMenuPageInLayout() const;
  void CommitMenuPage();

  // Route navigation shared by the pages: true when the route decided `index`.
  bool NextByRoute(int& index);
  bool PrevByRoute(int& index);
  // The play sequence with ordinal `n` (play lists only) and its index in the lists.
  CPSDPlayList* PlaySequence(int n, int* listIndex = nullptr) const;
  // Makes the layout's selection list of ordinal `n` the page under construction (or none).
  void ReopenMenuPage(int n);

  CReelfxDoc& doc() const { return doc_; }
  WizardHost& host() const { return host_; }
  int startPage() const { return startPage_; }
  CPSDSelList* menuPage() const { return menuPage_; }

  std::unique_ptr<QFont> titleFont;
  CVwFirstPage* first = nullptr;
  CVwVcdTypePage* type = nullptr;
  CVwAddPI* addPI = nullptr;
  CVwEditSeq* editSeq = nullptr;
  CVwNewMenuPage* newMenuPage = nullptr;
  CVwMenuNumSel* menuNumSel = nullptr;
  CVwMenuSeq* menuSeq = nullptr;
  CVwTempl* templ = nullptr;
  CVwTerm* term = nullptr;

  std::uint8_t vcdType = 0;
  int routePos = 0;
  std::vector<std::uint16_t> route;
  int seqCounter = 0;
  int menuPageCounter = 0;

 protected:
  bool OnInitDialog() override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void setMenuPage(CPSDSelList* inLayout);
  // Deletes list `index` and every list after it, last first.
  void deleteListsFrom(int index);

  CReelfxDoc& doc_;
  WizardHost& host_;
  int startPage_;
  CPSDSelList* menuPage_ = nullptr;
  std::unique_ptr<CPSDSelList> ownedMenuPage_;  // while it is not in the layout
};

// Runs the wizard modally over the open document: the full wizard (`startPage` 0, caption 7000)
// or menu page mode (4, caption 7001). The dialog's result (IDOK, IDCANCEL), IDCANCEL when the
// pages could not be made.
int RunVcdWizard(CReelfxDoc& doc, QWidget* parent, WizardHost& host, int startPage = 0);

}  // namespace vcdforge::wizard
