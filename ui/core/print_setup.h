#pragma once
// The program's printer settings and its Print Setup command: the printer, paper, orientation and
// margins the user chose there, which the program's print and preview commands start from. The
// dialog is Qt's page setup dialog through a replaceable runner, so tests answer it without one.
// UI thread only.
#include <functional>

class QPrinter;
class QWidget;

namespace ui {

// The settings Print Setup keeps for the rest of the run (high resolution).
QPrinter& applicationPrinter();
// Copies the chosen printer, paper, orientation and margins into `printer` before it prints.
void applyPrintSetup(QPrinter& printer);
// Print Setup: the page setup dialog on the application's printer; true when the user accepted.
bool runPrintSetup(QWidget* parent);

using PrintSetupRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
// Replaces the dialog; an empty runner restores it.
void setPrintSetupRunner(PrintSetupRunner runner);

}  // namespace ui
