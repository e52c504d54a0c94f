#pragma once
// The main frame's bars and small windows: the disc information bar with its ruler, the tool bar
// that draws its own tips, the tip box, the caption note, the pane title bars, the splash window
// and the tool bar's combo box. UI thread.
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Profile;
}

namespace photocd::app {

// ---- disc information bar

// What the active document's layout holds; `active` false without a document.
struct LayoutTotals {
  bool active = false;
  std::uint64_t bytes = 0;
  int pictures = 0;
  int discs = 0;
};

// Blocks below this count leave the layout comfortably small.
inline constexpr std::uint32_t kWarningBlocks = 283501;

struct DiscBarState {
  std::uint32_t used = 0;        // blocks of 2048 bytes
  std::uint32_t rulerTotal = 0;  // 0 for an empty layout
  int picture = -1;              // 0 fits, 1 nearly full, 2 over; -1 without a document
  bool over = false;
  std::string line1, line2;
};
DiscBarState ComputeDiscBar(const LayoutTotals& totals, std::uint32_t capacity, char decimal = '.');

// The ruler of disc sizes under the fill bar.
class CDiscScale : public QWidget {
 public:
  explicit CDiscScale(QWidget* parent);
  void SetTotal(std::uint32_t blocks);
  void SetUnits(std::uint32_t perSecond);
  std::uint32_t Total() const { return total_; }
  std::uint32_t Step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override {}
  void mouseDoubleClickEvent(QMouseEvent*) override {}

 private:
  std::uint32_t units_ = 75, total_ = 0, step_ = 0;
};

class CDiscInfoBar : public QWidget {
 public:
  using TotalsSource = std::function<LayoutTotals()>;
  using CapacitySource = std::function<std::uint32_t()>;
  CDiscInfoBar(QWidget* parent, TotalsSource totals, CapacitySource capacity);
  // The idle refresh: takes a changed used-block count.
  void IdleUpdate();
  const DiscBarState& State() const { return state_; }
  CDiscScale* Scale() const { return scale_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void refreshState();
  TotalsSource totals_;
  CapacitySource capacity_;
  CDiscScale* scale_;
  DiscBarState state_;
  std::uint32_t lastUsed_ = 0;
};

// ---- tool bar tips

struct TipSettings {
  bool flyBy = true;
  bool tips = true;
  std::uint32_t wait = 500;
  int boxStyle = 0;
  bool display = true;
  bool systemFont = false;
};
// Profile section "ToolTips".
TipSettings ReadTipSettings(const platform::Profile* profile);
void WriteTipSettings(platform::Profile* profile, const TipSettings& s);

// Where the mouse is, as one idle pass sees it.
struct HoverProbe {
  bool usable = true;       // the main window enabled and shown, the bar visible, no button down
  bool inBar = false;       // the cursor inside the bar's rectangle
  unsigned command = 0;     // the button's command under the cursor, 0 for none or a separator
  bool onBarItself = true;  // false: another window on the bar (the combo box) is under the cursor
};

// The tips' timing, apart from any window. `Idle` answers what the bar does now.
class TipTracker {
 public:
  struct Step {
    unsigned prompt = 0;   // post this command's prompt to the status bar (57345: the idle prompt)
    bool showTip = false;  // open the tip box for `current()`
    bool hideTip = false;  // close the tip box
    bool keepGoing = false;
  };
  explicit TipTracker(TipSettings s) : s_(s) {}
  Step Idle(const HoverProbe& probe, std::uint32_t now);
  unsigned current() const { return current_; }
  bool shown() const { return shown_; }
  TipSettings& settings() { return s_; }

 private:
  void hide(Step& step, bool reset);
  TipSettings s_;
  std::uint32_t hoverStart_ = 0;
  bool hoverTimed_ = false;
  bool shown_ = false;
  unsigned current_ = 0;
};

// The tip's text: the tip table's string, else the menu item's text (cut at "...", "(&" and the
// tab, "&" removed), else the prompt's word in parentheses or its first word, else "Not Defined";
// at most 63 characters.
std::string TipText(unsigned command, const std::vector<std::pair<unsigned, unsigned>>& table,
                    const std::function<std::string(unsigned)>& menuText,
                    const std::function<std::string(unsigned)>& stringText);

class CTipWnd : public QWidget {
 public:
  CTipWnd(const QString& text, const QFont& font, int boxStyle);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int boxStyle_;
};

class CToolTipBar : public QToolBar {
 public:
  using Clock = std::function<std::uint32_t()>;
  // Reads "ToolTips" from `profile` (may be null) and writes it back when destroyed.
  CToolTipBar(QWidget* parent, platform::Profile* profile, Clock clock = {});
  ~CToolTipBar() override;
  void SetWait(std::uint32_t ms) { tracker_.settings().wait = ms; }
  void SetSystemFont(bool on);
  void SetTipTable(std::vector<std::pair<unsigned, unsigned>> table) { table_ = std::move(table); }
  // Where prompts go (the frame's status bar).
  void SetPromptSink(std::function<void(unsigned)> sink) { prompt_ = std::move(sink); }
  void SetMenuText(std::function<std::string(unsigned)> f) { menuText_ = std::move(f); }
  // One idle pass with the mouse as the probe says; answers whether more passes are wanted.
  bool IdlePass(const HoverProbe& probe, const QPoint& cursor);
  // One idle pass with the real cursor.
  bool IdlePass();
  CTipWnd* tipWindow() const { return tip_; }
  const TipTracker& tracker() const { return tracker_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TipTracker tracker_;
  platform::Profile* profile_;
  Clock clock_;
  std::vector<std::pair<unsigned, unsigned>> table_;
  std::function<void(unsigned)> prompt_;
  std::function<std::string(unsigned)> menuText_;
  QPointer<CTipWnd> tip_;
  QFont tipFont_;
  bool buttonDown_ = false;
};

// ---- the small windows

// A yellow note with a drop shadow inside its owner view; `*backPointer` is cleared when it goes.
class CCaptionWnd : public QWidget {
 public:
  CCaptionWnd(QWidget* owner, unsigned stringId, CCaptionWnd** backPointer = nullptr);
  ~CCaptionWnd() override;
  void Reposition();
  const QString& text() const { return text_; }
  static int LiveCount();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  CCaptionWnd** back_;
  QSize textSize_;
};

// A pane: a sunken title strip over its one child view.
class CTitleWnd : public QWidget {
 public:
  explicit CTitleWnd(QWidget* parent = nullptr);
  void SetChild(QWidget* child, unsigned stringId);
  void SetTitle(const QString& title);
  QWidget* Child() const { return child_; }
  const QString& Title() const { return title_; }
  int StripHeight() const { return textHeight_ + 13; }
  // A double click on the strip: the child's "title clicked" call (the layout view's).
  void SetDoubleClick(std::function<void()> f) { doubleClick_ = std::move(f); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  QString title_;
  QPointer<QWidget> child_;
  QFont font_;
  int textWidth_ = 0, textHeight_ = 0;
  std::function<void()> doubleClick_;
};

// Start-up's picture; a click closes it.
class CSplashWnd : public QWidget {
 public:
  explicit CSplashWnd(QWidget* parent = nullptr);
  // 135 for more than 16 colours (or more than 8 bits a pixel), 141 for two colours, else 140.
  static int BitmapFor(int colours, int bitsPerPixel);

 protected:
  void mousePressEvent(QMouseEvent*) override;
};

// The tool bar's combo box: Tab and Enter report 2, Escape 1, then the box handles the key.
class CDiscComboBox : public QComboBox {
 public:
  CDiscComboBox(QWidget* parent, std::function<void(int)> keyReport);
  // The list closed up; the box lost the focus.
  std::function<void()> closedUp, lostFocus;
  void hidePopup() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;

 private:
  std::function<void(int)> report_;
};

}  // namespace photocd::app
