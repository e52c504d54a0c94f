#pragma once
// The system colours the owner-drawn controls read at every paint, taken from the widget's palette.
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace discforge::shell {

struct SysColors {
  QColor btnFace, btnText, btnHighlight, btnShadow, highlight, highlightText, windowFrame, window;
  static SysColors of(const QWidget* w) {
    const QPalette& p = w->palette();
    return {p.color(QPalette::Active, QPalette::Button),    p.color(QPalette::Active, QPalette::ButtonText),
            p.color(QPalette::Active, QPalette::Light),     p.color(QPalette::Active, QPalette::Dark),
            p.color(QPalette::Active, QPalette::Highlight), p.color(QPalette::Active, QPalette::HighlightedText),
            p.color(QPalette::Active, QPalette::Shadow),    p.color(QPalette::Active, QPalette::Base)};
  }
};

}  // namespace discforge::shell
