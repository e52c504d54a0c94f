#pragma once
// Pane header bars: a band of controls above a view, inside a sunken frame, passing the band's
// commands on to the view. CHeadSequence holds the sequence box above the sequence view. UI
// thread only.
#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vcdforge::panes {

class CHeadView : public QWidget {
 public:
  explicit CHeadView(QWidget* parent = nullptr);
  QWidget* View() const { return m_pView; }
  int HeaderHeight() const { return m_nHeaderHeight; }
  // The main frame's "make this the active view" (a direct call, no private message);
  // nothing without a view.
  void Activate();
  void SetActivateHandler(std::function<void(QWidget*)> handler) { activate_ = std::move(handler); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // The rectangle the sunken frame goes around.
  virtual QRect FramedRect() const;
  void PlaceView();

  QPointer<QWidget> m_pView;
  int m_nHeaderHeight = 0;
  std::function<void(QWidget*)> activate_;
};

class CHeadSequence : public CHeadView {
  Q_OBJECT

 public:
  explicit CHeadSequence(QWidget* parent = nullptr);
  // Records the view (already this header's child) and answers the header height.
  int AttachView(QWidget* view);
  QComboBox* SequenceBox() const { return box_; }

 private:
  void selectionChanged(int index);
  QComboBox* box_;
};

}  // namespace vcdforge::panes

class QPushButton;

namespace vcdforge::panes {

class CColumnStrip;
class CViewMenu;

// The menu page pane's header: "New Page ..." and "Remove Page..." above the column strip and the
// menu page view.
class CHeadMenu : public CHeadView {
  Q_OBJECT

 public:
  explicit CHeadMenu(QWidget* parent = nullptr);
  void AttachView(CViewMenu* view);
  CColumnStrip* Strip() const { return strip_; }
  QPushButton* NewPageButton() const { return newPage_; }
  QPushButton* RemovePageButton() const { return removePage_; }
  // Bit 0x2 chooses "Remove Page...", else bit 0x1 "New Page ..."; bit 0x4 enables. A button that
  // is `except` (just taking the focus) is never disabled.
  void EnableButton(unsigned flags, QWidget* except);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  QRect FramedRect() const override;

 private:
  QPushButton* newPage_ = nullptr;
  QPushButton* removePage_ = nullptr;
  CColumnStrip* strip_ = nullptr;
  int stripHeight_ = 0;
};

}  // namespace vcdforge::panes
