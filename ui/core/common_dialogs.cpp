/*
 * Gives the program one colour and font dialog service. The installed pointer picks between a
 * replacement and a Qt-backed default made on first use; a scripted service occupies that pointer
 * for its lifetime and answers from its queues.
 */
#include "ui/core/common_dialogs.h"

#include <QColorDialog>
#include <QFontDialog>

namespace ui {

namespace {
CommonDialogs* installed = nullptr;
}

CommonDialogs* commonDialogs() {
  static QtCommonDialogs real;
  return installed ? installed : &real;
}

void setCommonDialogs(CommonDialogs* service) { installed = service; }

std::optional<QColor> QtCommonDialogs::getColor(const QColor& initial, QWidget* parent) {
  const QColor c = QColorDialog::getColor(initial, parent);
  // Qt reports Cancel as an invalid colour.
  if (!c.isValid()) return std::nullopt;
  return c;
}

std::optional<FontChoice> QtCommonDialogs::getFont(const FontChoice& initial, bool effects, QWidget* parent) {
  QFontDialog dlg(initial.font, parent);
  dlg.setOption(QFontDialog::ScalableFonts);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // Starts from the request because Qt's font dialog returns no colour: the caller's passes
  // through unchanged.
  FontChoice out = initial;
  out.font = dlg.selectedFont();
  // The dialog offers underline and strike-out regardless, so the initial settings are put back.
  if (!effects) {
    out.font.setUnderline(initial.font.underline());
    out.font.setStrikeOut(initial.font.strikeOut());
  }
  return out;
}

ScriptedCommonDialogs::ScriptedCommonDialogs() : previous_(installed) { installed = this; }

// Nested instances must end in reverse order, as each restores what it found.
ScriptedCommonDialogs::~ScriptedCommonDialogs() { installed = previous_; }

std::optional<QColor> ScriptedCommonDialogs::getColor(const QColor& initial, QWidget*) {
  colorsAsked_.push_back(initial);
  if (colors_.empty()) return std::nullopt;
  auto a = colors_.front();
  colors_.pop_front();
  return a;
}

std::optional<FontChoice> ScriptedCommonDialogs::getFont(const FontChoice& initial, bool, QWidget*) {
  fontsAsked_.push_back(initial);
  if (fonts_.empty()) return std::nullopt;
  auto a = fonts_.front();
  fonts_.pop_front();
  return a;
}

}  // namespace ui
