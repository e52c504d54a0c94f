/*
 * Draws a two-channel level meter from small child widgets, each filling itself with its lit or
 * unlit colour. SetSegmentCount comes first, because SetRange divides by that count and place()
 * takes the segment width from it; AddSegments then fills both rows. SetLevel turns a value into a
 * number of lit segments, and only those that change repaint.
 */
#include "apps/waveedit/app/level_meter.h"

#include <QPainter>

namespace waveedit {

CLevelSegment::CLevelSegment(QColor lit, QColor unlit, QWidget* parent)
    : QWidget(parent), litColour_(lit), unlitColour_(unlit) {
  // A child made while its parent is already on screen stays hidden until it is shown.
  show();
}

void CLevelSegment::Light(bool on) {
  if (lit_ == on) return;
  lit_ = on;
  update();
}

void CLevelSegment::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), lit_ ? litColour_ : unlitColour_); }

CLevelMeterBar::CLevelMeterBar(QWidget* parent) : QWidget(parent) { setMinimumHeight(30); }

bool CLevelMeterBar::SetSegmentCount(int n) {
  count_ = n;
  return true;
}

int CLevelMeterBar::AddSegments(QColor lit, QColor unlit, int count) {
  for (int i = 0; i < count; ++i)
    for (auto& list : segments_) list.push_back(new CLevelSegment(lit, unlit, this));
  place();
  return static_cast<int>(segments_[1].size());
}

void CLevelMeterBar::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  perSegment_ = count_ ? (maximum - minimum) / count_ : 0;
}

void CLevelMeterBar::SetLevel(int value, int channel) {
  // With a range of 0 to 150 over 15 segments, perSegment_ is 10 and 37 lights the first 3. While
  // perSegment_ is 0 the row stays dark.
  const int k = perSegment_ ? value / perSegment_ : 0;
  const auto& list = segments_[channel ? 1 : 0];
  for (int i = 0; i < static_cast<int>(list.size()); ++i) list[i]->Light(i < k);
}

void CLevelMeterBar::Reset() {
  if (perSegment_ == 0) return;
  SetLevel(minimum_, 0);
  SetLevel(minimum_, 1);
}

CLevelMeterBar* CLevelMeterBar::MakeFrameMeter(QWidget* parent) {
  auto* bar = new CLevelMeterBar(parent);
  bar->SetSegmentCount(15);
  bar->AddSegments(QColor(0, 255, 0), QColor(0, 128, 0), 8);
  bar->AddSegments(QColor(255, 255, 0), QColor(128, 128, 0), 5);
  bar->AddSegments(QColor(255, 0, 0), QColor(128, 0, 0), 2);
  return bar;
}

void CLevelMeterBar::resizeEvent(QResizeEvent*) { place(); }

void CLevelMeterBar::place() {
  const int n = count_ ? count_ : 1;
  const int W = width(), H = height();
  // The left 15 pixels belong to the letters. At 240 by 30 with 15 segments, w is 15, gap 1 and s
  // 13; the rows span 6 to 13 and 16 to 23.
  const int w = (W - 15) / n, gap = w / 8, s = w - 2 * gap;
  const int rows[2][2] = {{H / 8 + 3, H / 8 + H / 4 + 3}, {H / 4 + 2 * (H / 8) + 3, 2 * (H / 8 + H / 4) + 3}};
  for (int c = 0; c < 2; ++c) {
    int x = 15;
    for (CLevelSegment* seg : segments_[c]) {
      x += gap;
      seg->setGeometry(x, rows[c][0], std::max(s, 1), std::max(rows[c][1] - rows[c][0], 1));
      x += s + gap;
    }
  }
}

void CLevelMeterBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics fm(font());
  p.drawText(4, 2 + fm.ascent(), QStringLiteral("L"));
  p.drawText(4, 15 + fm.ascent(), QStringLiteral("R"));
}

}  // namespace waveedit
