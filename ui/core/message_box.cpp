#include "ui/core/message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <vector>

#include "ui/core/dialog.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"

namespace ui {

namespace {

MessageBoxes* installedBoxes = nullptr;

int firstButtonAnswer(unsigned flags) {
  switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

// A message box takes its size while it shows: centred then, with that size.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous()) CentreDialog(*this);
  }
};

}  // namespace

MessageBoxes* messageBoxes() {
  static QtMessageBoxes real;
  return installedBoxes ? installedBoxes : &real;
}

void setMessageBoxes(MessageBoxes* service) { installedBoxes = service; }

QString elidedForDisplay(const QString& text) {
  QString out;
  const qsizetype end = text.size();
  for (qsizetype i = 0; i < end && out.size() <= kLongestShownText;) {
    qsizetype j = i;
    const bool space = text[i].isSpace();
    while (j < end && text[j].isSpace() == space) ++j;
    const qsizetype n = j - i;
    if (!space && n > kLongestShownWord) {
      const qsizetype keep = (kLongestShownWord - 1) / 2;
      out += QStringView(text).mid(i, keep);
      out += QChar(0x2026);
      out += QStringView(text).mid(j - keep, keep);
    } else {
      out += QStringView(text).mid(i, std::min(n, kLongestShownText + 1));
    }
    i = j;
  }
  if (out.size() > kLongestShownText) {
    out.truncate(kLongestShownText - 1);
    out += QChar(0x2026);
  }
  return out;
}

int QtMessageBoxes::show(const MessageBoxRequest& r) {
  using B = QMessageBox::StandardButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (r.flags & 0xF0) {
    case MB_ICONSTOP: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
  }
  std::vector<B> order;
  switch (r.flags & 0xF) {
    case MB_OKCANCEL: order = {B::Ok, B::Cancel}; break;
    case MB_ABORTRETRYIGNORE: order = {B::Abort, B::Retry, B::Ignore}; break;
    case MB_YESNOCANCEL: order = {B::Yes, B::No, B::Cancel}; break;
    case MB_YESNO: order = {B::Yes, B::No}; break;
    case MB_RETRYCANCEL: order = {B::Retry, B::Cancel}; break;
    default: order = {B::Ok}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (B b : order) buttons |= b;
  QWidget* owner = ActiveMainWindow();
  CentredMessageBox box(icon, elidedForDisplay(r.caption), elidedForDisplay(r.text), buttons, owner);
  // A message belongs to the window in front, else to the main window while it shows. Without
  // either (a start's message), it is a window of its own, as an ownerless message box is: a dialog
  // would be made transient for the whole program, and a window manager then keeps it below the
  // window the user works in, another program's or another instance's.
  // A message names files and discs as they are: their '&' and '<' are never Alt keys or markup.
  box.setTextFormat(Qt::PlainText);
  // Either way its frame offers Move and Close only.
  box.setWindowFlags((owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (r.flags & MB_HELP) {
    // Help answers nothing: its press opens the help, not the box's end, so the box's own
    // handling of its buttons never hears of it.
    auto* help = new QPushButton(QStringLiteral("&Help"), &box);
    box.addButton(help, QMessageBox::HelpRole);
    if (auto* row = box.findChild<QDialogButtonBox*>()) QObject::disconnect(help, nullptr, row, nullptr);
    BindHelpButton(*help, box);
  }
  for (std::size_t i = 0; i < order.size() && i < std::size_t(r.buttonTexts.size()); ++i)
    if (!r.buttonTexts[qsizetype(i)].isEmpty()) box.button(order[i])->setText(r.buttonTexts[qsizetype(i)]);
  // Enter presses the default button: the first, or the second or third the flags name.
  const std::size_t def = (r.flags & 0xF00) == MB_DEFBUTTON3 ? 2 : (r.flags & 0xF00) == MB_DEFBUTTON2 ? 1 : 0;
  box.setDefaultButton(order[def < order.size() ? def : 0]);
  switch (box.exec()) {
    case B::Ok: return IDOK;
    case B::Cancel: return IDCANCEL;
    case B::Abort: return IDABORT;
    case B::Retry: return IDRETRY;
    case B::Ignore: return IDIGNORE;
    case B::Yes: return IDYES;
    case B::No: return IDNO;
    default: return IDCANCEL;
  }
}

ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(installedBoxes) { installedBoxes = this; }

ScriptedMessageBoxes::~ScriptedMessageBoxes() { installedBoxes = previous_; }

int ScriptedMessageBoxes::show(const MessageBoxRequest& request) {
  shown_.push_back(request);
  if (answers_.empty()) return firstButtonAnswer(request.flags);
  int a = answers_.front();
  answers_.pop_front();
  return a;
}

std::vector<unsigned> ScriptedMessageBoxes::shownIds() const {
  std::vector<unsigned> ids;
  for (const auto& r : shown_) ids.push_back(r.stringId);
  return ids;
}

int AfxMessageBox(const QString& text, unsigned flags, unsigned helpId) {
  return messageBoxes()->show({text, loadString(57344), flags, 0, helpId, {}});
}

int AfxMessageBox(unsigned stringId, unsigned flags, unsigned helpId) {
  if (helpId == unsigned(-1)) helpId = stringId;
  return messageBoxes()->show({loadString(stringId), loadString(57344), flags, stringId, helpId, {}});
}

int messageBox(unsigned stringId, const QStringList& args, unsigned flags) {
  return messageBoxes()->show({formatMessage(stringId, args), loadString(57344), flags, stringId, stringId, {}});
}

}  // namespace ui
