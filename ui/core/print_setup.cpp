/*
 * Keeps one printer for the whole program, which runPrintSetup lets the user change and
 * applyPrintSetup copies from. A runner, when set, stands in for the dialog and gets the same
 * printer, so what it changes is kept too.
 */
#include "ui/core/print_setup.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPrinter>

#include <memory>

namespace ui {

namespace {

PrintSetupRunner& setupRunner() {
  static PrintSetupRunner r;
  return r;
}

std::unique_ptr<QPrinter>& printerSlot() {
  static std::unique_ptr<QPrinter> printer;
  return printer;
}

}  // namespace

QPrinter& applicationPrinter() {
  std::unique_ptr<QPrinter>& printer = printerSlot();
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // A printer outlives no application: it goes with the application object.
    qAddPostRoutine([] { printerSlot().reset(); });
  }
  return *printer;
}

void applyPrintSetup(QPrinter& printer) {
  const QPrinter& chosen = applicationPrinter();
  // With no printer name to pass on, the target keeps its own printer and takes only the page
  // layout.
  if (!chosen.printerName().isEmpty()) printer.setPrinterName(chosen.printerName());
  printer.setPageLayout(chosen.pageLayout());
}

bool runPrintSetup(QWidget* parent) {
  if (setupRunner()) return setupRunner()(applicationPrinter(), parent);
  QPageSetupDialog dialog(&applicationPrinter(), parent);
  return dialog.exec() == QDialog::Accepted;
}

void setPrintSetupRunner(PrintSetupRunner r) { setupRunner() = std::move(r); }

}  // namespace ui
