/*
 * Builds and runs the four prompts numbered 10020 to 10023 from one table of titles, texts,
 * buttons and results. showGeneratorPrompt checks the number, constructs the dialog and runs it
 * modally. The constructor turns the table row into labels and buttons and keeps the row's stop
 * result, which OnCancel later ends the dialog with. The caller gets the number of the pressed
 * button back, and what a number means depends on the prompt.
 */
#include "apps/discforge/shell/prompt_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "ui/core/help.h"

namespace discforge::shell {

namespace {

// One row of the prompt table. `stop` must equal the result of the row's Stop button, because
// closing the window returns it.
struct Prompt {
  const char* title;
  std::vector<std::pair<int, QString>> texts;  // control id, text ("" the message)
  std::vector<std::pair<const char*, int>> buttons;
  int stop;
};

// The default row has a null title and no buttons, so the constructor tests the title before
// converting it.
Prompt promptOf(int id) {
  switch (id) {
    case 10020:
      return {"Validating Layout",
              {{6049, {}}},
              {{"&Update", 1},
               {"Update &all", 6040},
               {"&Delete", 6032},
               {"Delete a&ll", 6033},
               {"&Stop", 2},
               {"&Help", 57669}},
              2};
    // Here 2 is the answer No, so Stop needs a number of its own, 6042.
    case 10021:
      return {"Validating Layout", {{6050, {}}}, {{"&Yes", 1}, {"&No", 2}, {"&Stop", 6042}, {"&Help", 57669}}, 6042};
    // Stop is 1 and Continue is 2 here, while in 10020 Stop is 2. A caller must read the result
    // together with the prompt's number.
    case 10022:
      return {"Halvane Discforge",
              {{2151,
                QStringLiteral("WARNING: Some source files have changed since the disc layout was created. You should "
                               "choose to stop now, then select \"Validate Layout...\" from the Disc menu.  This will "
                               "provide details of files which have changed.")},
               {2153,
                QStringLiteral("If you choose to continue, the files will be temporarily updated in the disc layout to "
                               "reflect the changes.")}},
              {{"&Stop", 1}, {"&Continue", 2}, {"&Help", 57669}},
              1};
    case 10023:
      return {"Halvane Discforge",
              {{2151, QStringLiteral(
                          "WARNING: Some source files have been moved or deleted since the disc layout was created. "
                          "You should choose to stop now, then select \"Validate Layout...\" from the Disc menu.  "
                          "This will provide details of files which cannot be found.")},
               {2154,
                QStringLiteral("If you choose to continue, the missing or moved files will be temporarily removed from "
                               "the disc layout to reflect the changes.")}},
              {{"&Stop", 1}, {"&Continue", 2}, {"&Help", 57669}},
              1};
    default: return {nullptr, {}, {}, 0};
  }
}

}  // namespace

CGeneratorPromptDlg::CGeneratorPromptDlg(int id, const QString& message, QWidget* parent)
    : CDialog(parent, unsigned(id)), id_(id) {
  const Prompt p = promptOf(id);
  stop_ = p.stop;
  setWindowTitle(QString::fromLatin1(p.title ? p.title : ""));
  auto* v = new QVBoxLayout(this);
  for (const auto& [control, text] : p.texts) {
    // An empty table text marks the place of the caller's message; fixed texts ignore it.
    auto* l = new QLabel(text.isEmpty() ? message : text, this);
    l->setObjectName(QString::number(control));
    l->setWordWrap(true);
    l->setMinimumWidth(420);
    v->addWidget(l);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (auto [text, result] : p.buttons) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::number(result));
    row->addWidget(b);
    // Help gets no EndDialog connection here, so it is no answer to the prompt. The other buttons
    // copy their result into the lambda, since the loop variable is gone when the click comes.
    if (result == 57669)
      ui::BindHelpButton(*b, *this);  // the program's help, where the window owning the prompt sends Help
    else
      connect(b, &QPushButton::clicked, this, [this, result = result] { EndDialog(result); });
  }
  v->addLayout(row);
}

bool CGeneratorPromptDlg::OnInitDialog() {
  if (id_ == 10022 || id_ == 10023) {
    // The size has to be settled first, because the centring below uses rect().
    adjustSize();
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area =
        over ? over->frameGeometry()
             : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect());
    // Centres the prompt: over an 800 x 600 window at (100, 100), whose centre is (499, 399), a
    // 440 x 200 prompt with centre (219, 99) moves to (280, 300). With neither a parent nor a
    // screen the rectangle is invalid and the position is left alone.
    if (area.isValid()) move(area.center() - rect().center());
    QApplication::beep();
  }
  return CDialog::OnInitDialog();
}

int showGeneratorPrompt(int id, const QString& message, QWidget* parent) {
  // A new prompt needs a row in promptOf and a wider range here; otherwise it is answered with -1
  // and never shown.
  if (id < 10020 || id > 10023) return -1;
  CGeneratorPromptDlg dlg(id, message, parent);
  return dlg.DoModal();
}

}  // namespace discforge::shell
