#pragma once
// Printing the jewel case insert: the print and preview commands of the view, at true size (one
// logical unit is 0.1 mm on paper), through dialogs tests may replace. UI thread only.
#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace discforge::jewel {

class CJewelView;

// The print and preview dialogs, replaceable so that tests print to a file. Each answers false
// when the user cancelled.
class JewelPrintRunner {
 public:
  virtual ~JewelPrintRunner() = default;
  // The print dialog over the page range [minPage, maxPage]; sets the printer's range.
  virtual bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent);
  // The preview window; `paint` draws the job on the printer it is given, `onPaper` when the window's
  // own Print sends the job to the printer rather than to the preview.
  virtual bool RunPreview(QPrinter& printer, const std::function<void(QPrinter*, bool onPaper)>& paint,
                          QWidget* parent);
};
void SetJewelPrintRunner(JewelPrintRunner* runner);  // null: the real dialogs

// The application's printer settings: the orientation (1 portrait, 2 landscape) stays for later
// jobs of the program; 0 until a job set it.
void SetPrinterOrientation(int orientation);
int PrinterOrientation();

// The view's printing: the page shown is the job (both pages of the case, or the disc label).
class JewelPrinting {
 public:
  explicit JewelPrinting(CJewelView& view) : view_(view) {}

  void OnFilePrint();         // ID_FILE_PRINT
  void OnFilePrintPreview();  // ID_FILE_PRINT_PREVIEW
  // The job's page range: 1 to 1 for the disc label, 1 to 2 otherwise.
  int MaxPrintPage() const;
  // Draws sheet `page` (1-based) of the job on the painter, which maps at true size.
  void OnPrint(QPainter& painter, int page);
  bool PrintTo(QPrinter& printer);

 private:
  // What a print and a preview share: the job's kind, the orientation and the program's settings.
  void SetUpPrinter(QPrinter& printer, bool preview);

  CJewelView& view_;
};

}  // namespace discforge::jewel
