#pragma once
// The column caption strip above the menu page list: one caption per column, the columns' right
// edges dragged with the mouse. It writes the edges it is given; the owner redraws on
// ColumnsChanged. Never takes the focus. UI thread only.
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace vcdforge::panes {

class CColumnStrip : public QWidget {
 public:
  explicit CColumnStrip(QWidget* parent = nullptr);

  // `edges` (ascending right edges) must outlive the strip; `hidden` may be null.
  void SetColumns(int count, const QStringList& captions, std::uint16_t* edges, const std::uint8_t* hidden);
  // 0: no minimum; negative: a caption's text width + average character width + 1; positive: pixels.
  void SetMinimumWidthRule(int rule) { minRule_ = rule; }
  void SetOffset(int offset);
  int Offset() const { return offset_; }
  // Column `c` made to end at `e`; false when nothing changed.
  bool ResizeColumn(int c, int e);
  bool Tracking() const { return tracking_; }
  int DragX() const { return dragX_; }
  void SetColumnsChanged(std::function<void()> changed) { changed_ = std::move(changed); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent*) override {}

 private:
  int minimumWidth(int c) const;
  int edgeNear(int x) const;

  QFont font_;
  int minRule_ = 0;
  int offset_ = 0;
  int textHeight_ = 0, charWidth_ = 0;
  int count_ = 0;
  QStringList captions_;
  std::uint16_t* edges_ = nullptr;
  const std::uint8_t* hidden_ = nullptr;
  bool tracking_ = false;
  int dragX_ = -1;
  int dragColumn_ = 0;
  std::function<void()> changed_;
};

}  // namespace vcdforge::panes
