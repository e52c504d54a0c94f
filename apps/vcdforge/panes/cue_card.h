#pragma once
// The cue card: a yellow note with a shadow that a view shows over its top right corner while it
// has nothing to show. A child of the view; the view places it again when its size changes.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

namespace vcdforge::panes {

class CCueCardWnd : public QWidget {
 public:
  CCueCardWnd(QWidget* parent, const QString& text);
  // Top of its siblings, 20 pixels below the parent's top, its shadow 14 pixels left of the
  // parent's right edge.
  void Reposition();
  void SetCornerColour(const QColor& colour);
  const QString& Text() const { return text_; }
  QSize TextSize() const { return text_size_; }  // measured text + 4

  // The card's client before measuring: the dialog template's 170 x 57 units.
  static constexpr int kTemplateWidth = 255;
  static constexpr int kTemplateHeight = 93;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QFont font_;
  QColor corner_;
  QSize text_size_;
};

}  // namespace vcdforge::panes
