/*
 * Paints a push button into an image and then copies the finished picture to the widget.
 * paintEvent hands the widget's pressed, enabled and focus state to render, which lays down frame,
 * bevel, image, embossing and focus rectangle in that order, each over the one before.
 */
#include "apps/discforge/shell/bitmap_push_button.h"

#include <QPainter>

#include "apps/discforge/shell/sys_colors.h"

namespace discforge::shell {

CBitmapPushButton::CBitmapPushButton(QWidget* parent) : QAbstractButton(parent) { SetImageSize(16, 15); }

void CBitmapPushButton::SetImageSize(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
}

QImage CBitmapPushButton::render(bool pressed, bool disabled, bool focused) const {
  SysColors c = SysColors::of(this);
  int W = width(), H = height();
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(c.btnFace);
  QPainter p(&img);
  const int L = 1, T = 1;
  // Frame and face.
  p.fillRect(L, T - 1, W - 2, 1, c.windowFrame);
  p.fillRect(L, T + H - 2, W - 2, 1, c.windowFrame);
  p.fillRect(L - 1, T, 1, H - 2, c.windowFrame);
  p.fillRect(L + W - 2, T, 1, H - 2, c.windowFrame);
  p.fillRect(L, T, W - 2, H - 2, c.btnFace);
  // With W 40 and one 16-pixel image, dx is (40 - 2 - 16 - 1) >> 1 = 10, so the image starts at x
  // 11 once L is added. Images wider than the button make dx negative.
  int dx = (W - 2 - imageCount * imageWidth_ - 1) >> 1;
  int dy = (H - 2 - imageHeight_) >> 1;
  if (pressed) {
    p.fillRect(L, T, 1, H - 2, c.btnShadow);
    p.fillRect(L, T, W - 2, 1, c.btnShadow);
    ++dx;
    ++dy;
  } else {
    p.fillRect(L, T, 1, H - 3, c.btnHighlight);
    p.fillRect(L, T, W - 3, 1, c.btnHighlight);
    p.fillRect(L + 1, T + 1, 1, H - 4, c.btnHighlight);
    p.fillRect(L + 1, T + 1, W - 4, 1, c.btnHighlight);
    p.fillRect(L + W - 3, T, 1, H - 2, c.btnShadow);
    p.fillRect(L, T + H - 3, W - 2, 1, c.btnShadow);
    p.fillRect(L + W - 4, T + 1, 1, H - 4, c.btnShadow);
    p.fillRect(L + 1, T + H - 4, W - 4, 1, c.btnShadow);
  }
  QRect src(firstImage * imageWidth_, 0, imageCount * imageWidth_, imageHeight_);
  QImage images = strip.isNull() || imageCount <= 0 ? QImage() : strip.toImage().copy(src);
  // A disabled button that isn't pressed skips the coloured image and shows only the embossed mask
  // drawn below.
  if (!images.isNull() && (pressed || !disabled)) p.drawImage(L + dx, T + dy, images);
  if (!images.isNull() && !(pressed && !disabled && !focused) && ((style & kAlwaysEmbossed) || disabled)) {
    // The mask: black where an image pixel is neither the face colour nor the highlight colour.
    QImage mask(W - 2, H - 2, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    for (int y = 0; y < images.height(); ++y)
      for (int x = 0; x < images.width(); ++x) {
        QColor px = images.pixelColor(x, y);
        bool face = px.alpha() == 0 || px.rgb() == c.btnFace.rgb() || px.rgb() == c.btnHighlight.rgb();
        int mx = dx + x, my = dy + y;
        // setPixelColor needs coordinates inside the mask, so parts hanging over the edge are
        // dropped.
        if (!face && mx >= 0 && my >= 0 && mx < mask.width() && my < mask.height())
          mask.setPixelColor(mx, my, Qt::black);
      }
    auto paintMask = [&](int x, int y, const QColor& colour) {
      QImage tinted = mask;
      QPainter tp(&tinted);
      // SourceIn keeps the mask's alpha and swaps its black for the given colour.
      tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tp.fillRect(tinted.rect(), colour);
      tp.end();
      p.drawImage(x, y, tinted);
    };
    // The highlight goes down first, one pixel lower and further right, so the shadow covers all
    // but its rim.
    if (disabled || (style & kEmbossExtra)) paintMask(L + 1, T + 1, c.btnHighlight);
    paintMask((style & kEmbossExtra) ? L - 1 : L, (style & kEmbossExtra) ? T - 1 : T, c.btnShadow);
    if (style & kEmbossExtra) paintMask(L, T, Qt::black);
  }
  if (focused && !(pressed && !disabled && !focused)) {
    QPen pen(c.windowFrame, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // For an image covering x 11 to 26, the outline runs at x 9 and x 28, which leaves one pixel
    // free on each side.
    p.drawRect(QRect(QPoint(L + dx - 2, T + dy - 2),
                     QPoint(L + dx + imageCount * imageWidth_ + 1 - 1, T + dy + imageHeight_ + 1 - 1)));
  }
  return img;
}

void CBitmapPushButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render(isDown(), !isEnabled(), hasFocus()));
}

}  // namespace discforge::shell
