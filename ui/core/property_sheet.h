#pragma once
// Property sheets: a tabbed dialog of pages, each page exchanging its data with its controls.
// OK validates the active page, then asks every page that was shown to apply (OnOK); Cancel asks
// each such page to drop its changes (OnCancel). Apply does what OK does without closing and is
// enabled while a page is marked modified. UI thread only.
#include <QString>
#include <QWidget>

#include <vector>

#include "ui/core/dialog.h"

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace ui {

class CPropertySheet;

class CPropertyPage : public QWidget {
  Q_OBJECT
 public:
  explicit CPropertyPage(unsigned templateId = 0, const QString& caption = {});
  unsigned templateId() const { return templateId_; }
  const QString& caption() const { return caption_; }
  CPropertySheet* sheet() const { return sheet_; }

  bool UpdateData(bool saveAndValidate = true);
  void SetModified(bool modified = true);
  bool isModified() const { return modified_; }
  bool wasShown() const { return shown_; }

  // Called when the page becomes active (the first time: after OnInitDialog); false keeps the
  // previous page.
  virtual bool OnSetActive();
  // Called when the page stops being active; false keeps it active. The base saves its data.
  virtual bool OnKillActive();
  virtual void OnOK() { SetModified(false); }
  virtual void OnCancel() {}
  // Apply: the base calls OnOK and answers true.
  virtual bool OnApply();

 protected:
  virtual bool OnInitDialog();  // UpdateData(false)
  virtual void DoDataExchange(CDataExchange& dx) { (void)dx; }

 private:
  friend class CPropertySheet;
  unsigned templateId_;
  QString caption_;
  CPropertySheet* sheet_ = nullptr;
  bool modified_ = false;
  bool shown_ = false;
};

class CPropertySheet : public CDialog {
  Q_OBJECT
 public:
  explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, int startPage = 0);

  // The sheet does not own its pages' lifetime beyond Qt's parenting: pages become children of
  // the sheet's tab widget, so they go with the sheet unless the caller takes them back.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return int(pages_.size()); }
  CPropertyPage* GetPage(int index) const { return pages_.at(std::size_t(index)); }
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  bool SetActivePage(int index);  // answers false when the current page refuses to go

  QPushButton* applyButton() const { return apply_; }
  // What the OK, Cancel and Apply buttons do; tests call these directly.
  void OnOK() override;
  void OnCancel() override;
  bool OnApply();
  void pageModifiedChanged();

 protected:
  bool OnInitDialog() override;
  // For sheets that lay out a button row of their own.
  QDialogButtonBox* buttonBox() const { return buttons_; }

 private:
  bool activate(int index);
  std::vector<CPropertyPage*> pages_;
  QTabWidget* tabs_;
  QDialogButtonBox* buttons_;
  QPushButton* apply_ = nullptr;
  int startPage_;
  int active_ = -1;
  bool switching_ = false;
};

}  // namespace ui
