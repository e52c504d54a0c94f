#pragma once
// Bitmaps from the program's resources (":/discforge/bitmaps/<id>.png"; each program adds its own) with colour
// replacement, and CPictureWnd, a control that draws one picture centred with an optional sunken edge.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace wizard {

struct ColorMapping {
  QRgb from;  // compared with the picture's colours (alpha ignored)
  QColor to;
};

// Loads `resource` (a path, or a bitmap id as "<id>") and replaces colours: for an indexed picture
// the colour-table entries (the first mapping that matches an entry wins); for a true-colour picture
// every pixel of a mapped colour. A null image when the resource cannot be read.
QImage LoadRemappedBitmap(const QString& resource, const std::vector<ColorMapping>& mappings = {});
QImage LoadRemappedBitmap(unsigned bitmapId, const std::vector<ColorMapping>& mappings = {});
QString bitmapResource(unsigned bitmapId);

class CPictureWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPictureWnd(QWidget* parent = nullptr);

  // Answers false and keeps the current picture when the resource cannot be loaded.
  bool LoadBitmapFrom(const QString& resource);
  bool LoadBitmap(unsigned bitmapId);
  // As LoadBitmap, with one colour replaced (dialogs pass light grey and the button face).
  bool LoadBitmapReplacing(unsigned bitmapId, QRgb from, const QColor& to);
  // A picture made in memory (pictures the program draws itself).
  bool SetPicture(QImage img) { return take(std::move(img)); }
  void SetEdge(bool on = true) {
    edge_ = on;
    update();
  }

  const QImage& picture() const { return picture_; }
  QImage render() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool take(QImage img);
  QImage picture_;
  bool edge_ = false;
};

}  // namespace wizard
