#pragma once
// The insert's print and preview dialogs answered by printing into a PDF file.
#include <QPrinter>

#include <filesystem>
#include <functional>
#include <utility>

#include "apps/discforge/jewelcase/view/jewel_view.h"

namespace discforge::jewel::testing {

// Prints (and previews) into a PDF file, optionally over a page range.
class PdfRunner : public JewelPrintRunner {
 public:
  explicit PdfRunner(std::filesystem::path out) : out_(std::move(out)) {}
  bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget*) override {
    offered = {minPage, maxPage};
    toPdf(printer);
    if (range.first) printer.setFromTo(range.first, range.second);
    return true;
  }
  // The preview's pages land in the PDF file; with `previewPrinted` its Print then prints them too.
  bool RunPreview(QPrinter& printer, const std::function<void(QPrinter*, bool)>& paint, QWidget*) override {
    toPdf(printer);
    paint(&printer, previewPrinted);
    return true;
  }
  bool previewPrinted = false;
  std::pair<int, int> offered{0, 0}, range{0, 0};

 private:
  void toPdf(QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out_.string()));
  }
  std::filesystem::path out_;
};

}  // namespace discforge::jewel::testing
