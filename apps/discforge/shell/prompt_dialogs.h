#pragma once
// The generator's prompt dialogs: a changed (10020) or missing (10021) source file while the
// layout is validated, and the warnings of generation's first pass about changed (10022) or
// moved and deleted (10023) sources. Each button ends the dialog with its result; Help does
// nothing. Closing the window answers Stop. UI thread.
#include <QString>

#include "ui/core/dialog.h"

namespace discforge::shell {

class CGeneratorPromptDlg : public ui::CDialog {
  Q_OBJECT
 public:
  // `message`: the formatted message of 10020 and 10021 (the others have fixed texts).
  CGeneratorPromptDlg(int id, const QString& message, QWidget* parent = nullptr);
  int stopResult() const { return stop_; }
  void OnCancel() override { EndDialog(stop_); }

 protected:
  bool OnInitDialog() override;

 private:
  int id_;
  int stop_;
};

// The answer for a dialog question of the generator, or -1 when `id` is none of these dialogs.
int showGeneratorPrompt(int id, const QString& message, QWidget* parent);

}  // namespace discforge::shell
