#pragma once
// The titled containers of the main frame's two panes (one pane, or several switched by tabs), and
// the tool button the simulator's remote control is made of. UI thread only.
#include <QAbstractButton>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <vector>

namespace vcdforge::panes {

class CTabWnd : public QWidget {
 public:
  explicit CTabWnd(QWidget* parent = nullptr);
  void InitTabWnd(bool withTabs, const QString& title);
  void SetTitle(const QString& title);
  // Appends a pane (a child of this window); with tabs, a tab labelled `label` ("NoNameTab" when
  // empty).
  void AddPane(QWidget* pane, const QString& label = {});
  // Shows pane `index` (nothing when it is already shown or does not exist).
  void SelectTab(int index);
  int Current() const { return current_; }
  QTabBar* Tabs() const { return tabs_; }
  QSize TitleSize() const { return titleSize_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  int current_ = 0;
  std::vector<QPointer<QWidget>> panes_;
  QTabBar* tabs_ = nullptr;
  QString title_;
  QSize titleSize_;
  QFont titleFont_;
};

// An owner-drawn push button showing `count` images of a strip, drawn like a tool bar button;
// disabled, the image is embossed.
class CToolButton : public QAbstractButton {
 public:
  explicit CToolButton(QWidget* parent = nullptr);
  void SetImage(const QPixmap& strip, int index, int count = 1);
  void SetImageSize(int width, int height) { imageSize_ = {width, height}; }
  enum Style { kPushedLook = 0x1, kDisabledLook = 0x4 };
  void SetStyleFlags(int flags) {
    style_ = flags;
    update();
  }
  QSize sizeHint() const override { return imageSize_ * 1 + QSize(imageSize_.width() * (count_ - 1) + 8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap strip_;
  int index_ = 0;
  int count_ = 1;
  int style_ = 0;
  QSize imageSize_{16, 15};
};

}  // namespace vcdforge::panes
