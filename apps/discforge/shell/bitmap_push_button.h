#pragma once
// CBitmapPushButton: a push button that shows images cut from a horizontal strip (16x15 each by
// default): 3D frame, the images centred, pressed, disabled (embossed) and focus looks. The owner
// sets the members before the button shows. UI thread only.
#include <QAbstractButton>
#include <QPixmap>

namespace discforge::shell {

class CBitmapPushButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CBitmapPushButton(QWidget* parent = nullptr);

  enum Style { kEmbossExtra = 1, kAlwaysEmbossed = 4 };

  QPixmap strip;  // a shared pixmap, not owned
  int firstImage = 0;
  int imageCount = 0;
  int style = 0;
  void SetImageSize(int width, int height);
  int imageWidth() const { return imageWidth_; }
  int imageHeight() const { return imageHeight_; }

  // Draws the button in a given state into an image of its size (what paintEvent draws).
  QImage render(bool pressed, bool disabled, bool focused) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int imageWidth_ = 16;
  int imageHeight_ = 15;
};

}  // namespace discforge::shell
