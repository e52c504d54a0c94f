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
  // The main frame's "make this the active view" (in place of the original's private message);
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
