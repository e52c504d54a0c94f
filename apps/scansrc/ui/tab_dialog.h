#pragma once
// The tabbed dialog framework of the scanning dialog. Pages are not child dialogs: a page builds
// its controls straight into the dialog, at the place of an invisible placeholder, from its dialog
// template (apps/scansrc/dlg_template.h), and destroys them when another tab is chosen. Each control's
// object name is its id. Pages and the dialog tell one another of setting changes through the
// page broadcast (a command from 4096 up and two 32-bit words). UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "apps/scansrc/targets.h"
#include "platform/core/handle_table.h"
#include "ui/core/dialog.h"

namespace scansrc::ui {

class CTabDialog;

// The templates pages are built from, by id (the data source's resources).
void RegisterDlgTemplate(std::uint16_t id, std::vector<std::uint8_t> bytes);
std::span<const std::uint8_t> FindDlgTemplate(std::uint16_t id);  // empty when unknown

// The text a broadcast's lParam names (a handle of platform/core's table naming a std::string that
// lives for the call); empty for 0 or a stale handle.
std::string BroadcastText(std::uint32_t lParam);

// Dialog units to pixels with the metrics of `font` (what MapDialogRect does with a dialog's font).
QRect MapDialogRect(const QFont& font, QRect units);

// The row of tabs ("DLLClassTabList"). Selecting a tab tells `selChanged` (the parent's
// notification, code 1 from the strip's id).
class CTabStrip : public QWidget {
 public:
  static constexpr int kArrowReserve = 42;

  explicit CTabStrip(QWidget* parent = nullptr);
  ~CTabStrip() override;

  void AddTab(const QString& label);
  void InsertTab(int index, const QString& label);  // appends when index is out of range
  void DeleteTab(int index);
  void DeleteAllTabs();
  int FindTab(const QString& label) const;
  int GetTabCount() const { return static_cast<int>(tabs_.size()); }
  QString GetTabLabel(int index) const;
  int GetCurSel() const { return selection_; }
  int PreviousSel() const { return previous_; }
  int SetCurSel(int index);  // -1 when out of range or already selected
  bool ScrollLeft();
  bool ScrollRight();
  int HitTest(QPoint p) const;
  QRect GetTabRect(int index) const;  // empty when the tab is not shown
  bool ArrowsShown() const { return arrows_; }
  int FirstVisible() const { return first_; }
  int LastDrawn() const { return lastDrawn_; }
  int PressedArrow() const { return pressed_; }
  bool LeftArrowShown() const { return arrows_ && first_ != 0; }
  bool RightArrowShown() const;

  std::function<void()> selChanged;

  // How many strips exist (the class registration count).
  static int Registrations();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  struct Tab {
    QString label;
    int width;
  };
  int measure(const QString& label) const;
  void updateArrows();
  bool fitsFrom(int start) const;
  // Tab rectangles as the painter lays them out; `lastFit` gets the first tab that does not fit.
  std::vector<QRect> layout(int* lastFit = nullptr) const;
  QRect arrowArea() const;
  bool onLeftArrow(QPoint p) const;
  bool onRightArrow(QPoint p) const;

  std::vector<Tab> tabs_;
  int selection_ = -1, previous_ = -1, first_ = 0, lastDrawn_ = 0, pressed_ = 0;
  bool arrows_ = false, focus_ = false;
};

// One page: a command target that builds its controls from a template into its dialog.
class CTABPage {
 public:
  CTABPage(std::uint16_t templateId, CTabDialog* parent);
  virtual ~CTABPage() = default;
  CTABPage(const CTABPage&) = delete;
  CTABPage& operator=(const CTABPage&) = delete;

  virtual void OnControlCreated(QWidget* control);
  virtual int Create(int placeholderId, CTabDialog* parent);
  virtual int CreateAt(int x, int y, CTabDialog* parent);
  virtual int UpdateData(bool save);
  virtual void CallDataExchange(::ui::CDataExchange& dx) { DoDataExchange(dx); }
  virtual int DestroyControls();
  virtual std::int32_t OnDialogMessage(std::uint32_t, std::uint32_t, std::uint32_t) { return -1; }
  virtual bool OnCmdMsg(int id, int code) {
    (void)id, (void)code;
    return false;
  }
  virtual void OnBeforeCreate() { destroying_ = false; }
  virtual void OnAfterCreate() {}
  virtual void OnBeforeDestroy() {}
  virtual void OnAfterDestroy() { destroying_ = false; }
  virtual void OnBroadcast(std::uint32_t, std::uint32_t, std::uint32_t) {}
  virtual void SendBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam);
  virtual void ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam);
  // A broadcast whose lParam names `value` for the length of the call.
  template <class T>
  void SendBroadcastWith(std::uint32_t command, std::uint32_t wParam, T& value) {
    auto& table = platform::HandleTable::process();
    const std::uint32_t h = table.add(&value);
    SendBroadcast(command, wParam, h);
    table.remove(h);
  }
  void SendText(std::uint32_t command, std::uint32_t wParam, std::string text) {
    SendBroadcastWith(command, wParam, text);
  }

  std::uint16_t TemplateId() const { return templateId_; }
  std::uint16_t Kind() const { return kind_; }
  CTabDialog* Parent() const { return parent_; }
  // The controls built, in template order; null where a control could not be made.
  const std::vector<QPointer<QWidget>>& Controls() const { return controls_; }
  bool HasControls() const { return built_; }
  // A control of this page by id inside the dialog; null when absent or of another type.
  template <class T = QWidget>
  T* Item(int id) const;

 protected:
  // Controls to members (save) or back; a failure throws DataExchangeFailure after telling the user.
  virtual void DoDataExchange(::ui::CDataExchange& dx) { (void)dx; }
  bool sending_ = false;
  std::uint16_t kind_ = 0;
  bool destroying_ = false;
  bool built_ = false;

 private:
  std::uint16_t templateId_;
  CTabDialog* parent_;
  std::vector<QPointer<QWidget>> controls_;
};

// The dialog base: the strip, the pages and the page area's frame. The derived dialog owns and
// deletes the pages after this base is gone or after DestroyPageControls.
class CTabDialog : public ::ui::CDialog, public BroadcastTarget {
 public:
  CTabDialog(QWidget* parent = nullptr, unsigned templateId = 0, int stripId = 4642, int placeholderId = 4644);
  ~CTabDialog() override;

  CTabStrip& Strip() { return *strip_; }
  QWidget& Placeholder() { return *placeholder_; }
  int StripId() const { return stripId_; }
  int PlaceholderId() const { return placeholderId_; }
  // Puts the page area under the strip: same left and right, top at the strip's bottom.
  void FitPlaceholder();

  void AddPage(const QString& label, CTABPage* page);
  void InsertPage(const QString& label, CTABPage* page, int index);
  int FindPage(const QString& label) const { return strip_->FindTab(label); }
  CTABPage* GetPage(const QString& label) const;
  CTABPage* PageAt(int index) const;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  CTABPage* CurrentPage() const { return current_; }
  void SelectPage(int index);
  void OnTabChanged();
  // The current page's controls go; no page is current after. The derived dialog calls it before
  // it deletes its pages.
  void DestroyPageControls();

  virtual void DrawPageFrame(QPainter& p, QRect r);
  void Broadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;
  virtual void OnBroadcast(std::uint32_t, std::uint32_t, std::uint32_t) {}
  virtual void OnPageControlCreated(QWidget*) {}
  void BroadcastToPages(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam);
  // A command the dialog does not handle itself goes to the current page.
  bool RouteCommand(int id, int code);
  // The handle a driver is given for this dialog (ExBroadCastMsg, CreateControls' parent): it
  // names a BroadcastTarget.
  std::uint32_t Handle() const { return handle_; }
  static CTabDialog* FromHandle(std::uint32_t handle);
  // One of the dialog's handlers is running (an event of its own, a command): whatever closes the
  // dialog then must leave its deletion until they have returned.
  bool Handling() const { return handling_ > 0; }

 protected:
  virtual bool OnCommand(int id, int code) {
    (void)id, (void)code;
    return false;
  }
  void paintEvent(QPaintEvent*) override;
  // The dialog's own mouse, key and timer events reach the current page's OnDialogMessage first,
  // as the window messages they stand for (WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN ...).
  bool event(QEvent* e) override;

 private:
  CTabStrip* strip_;
  QWidget* placeholder_;
  int stripId_, placeholderId_;
  std::vector<CTABPage*> pages_;
  CTABPage* current_ = nullptr;
  bool broadcasting_ = false;
  std::uint32_t handle_ = 0;
  int handling_ = 0;
};

template <class T>
T* CTABPage::Item(int id) const {
  return parent_ ? parent_->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

// What a driver page's calls reach: the scanner driver binding, or a test's stand-in.
class DriverPages {
 public:
  virtual ~DriverPages() = default;
  virtual std::int32_t CreateControls(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent) = 0;
  virtual std::int32_t DestroyControls(std::uint32_t page) = 0;
  virtual void SettingsDoData(std::uint32_t page, std::uint32_t exchange) = 0;
  virtual std::int32_t OnCommandMsg(std::uint32_t page, std::uint32_t id, std::uint32_t code, std::uint32_t extra,
                                    std::uint32_t handlerInfo) = 0;
  virtual std::int32_t ProcessExtraMsg(std::uint32_t page, std::uint32_t msg, std::uint32_t w, std::uint32_t l) = 0;
  virtual void ProcessNotification(std::uint32_t page, std::uint32_t cmd, std::uint32_t w, std::uint32_t l) = 0;
};

// The record a driver's SettingsDoData gets (through its handle) in place of the framework's data
// exchange: 1 when saving (controls to settings), 0 when loading, and the dialog's handle whose
// controls (found by id) the exchange functions below read or write.
struct DriverExchange {
  std::int32_t saveAndValidate;
  std::uint32_t dialog;
};

// What the driver's exchange calls do, by the handle of a DriverExchange record. Each answers 1,
// or 0 for an unknown record or control. Text: an edit's, a list's current or a label's text, in
// UTF-8 of at most size - 1 bytes cut on a character boundary; check: a button's state 0 or 1;
// index: a list's selection (-1 none) or a scroll bar's position.
std::int32_t ExchangeText(std::uint32_t exchange, std::int32_t id, char* text, std::uint32_t size);
std::int32_t ExchangeCheck(std::uint32_t exchange, std::int32_t id, std::int32_t* value);
std::int32_t ExchangeIndex(std::uint32_t exchange, std::int32_t id, std::int32_t* value);

// A page whose controls the scanner driver makes, feeds and destroys. A driver page record
// starts with the page's 32-bit sending flag, which the driver sets while it broadcasts.
class CDriverPage : public CTABPage {
 public:
  static constexpr std::uint16_t kKind = 0x81;
  CDriverPage(std::uint32_t pageRecord, DriverPages& driver, CTabDialog* parent);

  int Create(int placeholderId, CTabDialog* parent) override;
  int DestroyControls() override;
  bool OnCmdMsg(int id, int code) override;
  std::int32_t OnDialogMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override;
  void OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;
  void ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;
  std::uint32_t Record() const { return record_; }

 protected:
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  std::uint32_t record_;
  DriverPages& driver_;
  bool inside_ = false;
};

}  // namespace scansrc::ui
