#pragma once
// The wizard framework: CHalvaneWizard shows one CWizardPage at a time with a row of push buttons
// under it (Back, Next, Yes, No, Finish, OK, Cancel, Help). Each page's button mask, given to
// AddPage, says which buttons are visible while it is active; only buttons of the union of all
// masks are created. Pages may redirect Back and Next. Sizes are dialog units converted with the
// font of the page active when the window is made. UI thread only; the wizard does not delete its
// pages' objects beyond Qt's parenting (pages become its children).
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <vector>

#include "ui/core/property_sheet.h"

namespace ui {
class CommandRoute;
}

namespace wizard {

class CHalvaneWizard;

// Button bits and control ids.
enum : std::uint32_t {
  kButtonBack = 0x80,
  kButtonNext = 0x40,
  kButtonYes = 0x20,
  kButtonNo = 0x10,
  kButtonFinish = 0x08,
  kButtonOK = 0x04,
  kButtonCancel = 0x02,
  kButtonHelp = 0x01,
};
enum : unsigned {
  kIdBack = 21591,
  kIdNext = 21534,
  kIdYes = 6,
  kIdNo = 7,
  kIdFinish = 21537,
  kIdOK = 1,
  kIdCancel = 2,
  kIdHelp = 57669,
};

class CWizardPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CWizardPage(unsigned templateId, unsigned captionId = 0);
  CHalvaneWizard* wizard() const { return wizard_; }

  // Non-zero: the page ends the wizard (Next is disabled when it is reached by Next).
  virtual int IsLastPage() { return 0; }
  // Next calls it with `index` = current + 1; non-zero answers mean `index` was replaced.
  virtual int GetNextPage(CHalvaneWizard& wizard, int& index) {
    (void)wizard, (void)index;
    return 0;
  }
  // Back, with current - 1.
  virtual int GetPrevPage(CHalvaneWizard& wizard, int& index) {
    (void)wizard, (void)index;
    return 0;
  }

  // Fills the controls from the members (what the class library's initialisation does).
  void fillControls() { UpdateData(false); }

 private:
  friend class CHalvaneWizard;
  CHalvaneWizard* wizard_ = nullptr;
};

class CHalvaneWizard : public ui::CDialog {
  Q_OBJECT
 public:
  CHalvaneWizard(unsigned captionId, QWidget* parent = nullptr, int initialPage = 0);
  ~CHalvaneWizard() override;

  // All pages are added before the window is made: buttons come from the union of the masks.
  void AddPage(CWizardPage* page, std::uint32_t buttonMask);
  int GetPageCount() const { return int(pages_.size()); }
  CWizardPage* GetPage(int index) const;
  CWizardPage* GetActivePage() const { return GetPage(current_); }
  int GetActiveIndex() const { return current_; }
  int GetPageIndex(const CWizardPage* page) const;
  // 1, or 0 when the page refused activation (the current index then stays).
  int SetActivePage(int index);

  // The window: buttons made, first page shown, laid out. DoModal does it; tests that only look
  // at the window call it themselves. False when a button could not be made.
  bool create();
  bool isCreated() const { return created_; }

  virtual void OnBack();
  virtual void OnNext();
  virtual void OnYes() { OnNext(); }
  virtual void OnNo() { OnCancel(); }
  virtual void OnFinish() { OnOK(); }
  // The base sheet's OK: the active page's OnKillActive, then its OnOK, then the OK result.
  void OnOK() override;
  // Cancel and Close: the active page's OnCancel, then the Cancel result.
  void OnCancel() override;
  // Help (57669) to the owner window's command route; enabled when that route takes it.
  virtual void OnHelp();
  bool helpAvailable() const;

  // Buttons.
  QPushButton* button(unsigned id) const;
  // The first visible of Finish, Next, Back, OK, Cancel; nullptr when none is visible.
  QPushButton* GetDefaultButton() const;
  // The id the wizard answers for the default push button (0 without buttons).
  unsigned defaultButtonId() const;
  void CheckDefaultButton(QWidget* focusBefore, QWidget* focusAfter);
  static void EnableDlgItem(QWidget* window, unsigned controlId, bool enable);
  std::uint32_t unionMask() const { return unionMask_; }
  std::uint32_t currentMask() const { return currentMask_; }
  // Metrics in pixels.
  int gap() const { return gap_; }
  int marginX() const { return marginX_; }
  int marginY() const { return marginY_; }
  int buttonHeight() const { return buttonHeight_; }
  // Dialog units of the active page's font to pixels.
  int dluX(int units) const;
  int dluY(int units) const;
  void setModeless(bool on) { modeless_ = on; }

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* e) override;
  // Button widths are part of each label: "text\nwidth".
  static QString buttonLabel(int row);
  void RecalcLayout();

 private:
  bool CreateButtons();
  void ShowButtons();
  void focusChanged(QWidget* before, QWidget* after);
  // The focus into the active page (or onto the default button) after the page it was in went.
  void focusActivePage();

  std::vector<CWizardPage*> pages_;
  std::vector<std::uint32_t> masks_{0};  // one more than there are pages
  std::uint32_t unionMask_ = 0;
  std::uint32_t currentMask_ = 0;
  int current_ = 0;
  bool created_ = false;
  bool modeless_ = false;
  int baseX_ = 0, baseY_ = 0;  // dialog base units of the first active page
  int gap_ = 0, buttonWidth_ = 0, buttonHeight_ = 0, marginX_ = 0, marginY_ = 0;
  QPushButton* buttons_[8] = {};
  // Watched: the focus may have gone to a dialog over the wizard that is deleted since.
  QPointer<QPushButton> defaultButton_;
  QPointer<QWidget> focusWindow_;
};

}  // namespace wizard
