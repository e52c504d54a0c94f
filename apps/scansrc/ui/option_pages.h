#pragma once
// The "About" option page of the scanning dialog, its folder dialog and its memory figures.
// Texts travel in a broadcast's lParam as a handle (platform/core's table) of a std::string that
// lives for the call. UI thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "apps/scansrc/ui/broadcasts.h"
#include "apps/scansrc/ui/tab_dialog.h"

namespace scansrc {
class CErrorLog;
}

namespace scansrc::ui {

// 1234567 as "1,234,567".
QString GroupDigits(std::uint64_t n);

// The memory figures of the About page, from /proc/meminfo.
struct MemoryFigures {
  std::uint64_t freeSwap = 0, freePhysical = 0;
  std::uint32_t loadPercent = 0;
};
std::optional<MemoryFigures> ReadMemoryFigures(const std::string& meminfo = "/proc/meminfo");

// Picks a folder through ui/core's folder dialog; the answer keeps its case and ends in "/".
class CDirectoryDialog {
 public:
  explicit CDirectoryDialog(QString start) : start_(std::move(start)) {}
  bool DoModal();  // false on Cancel
  QString GetDirectory() const { return chosen_; }

 private:
  QString start_, chosen_;
};

// Template 6, tab "About": resource figures, the about box, the temporary folder and the error log.
class CAboutPage : public CTABPage {
 public:
  static constexpr std::uint16_t kTemplate = 6;
  CAboutPage(CErrorLog& log, std::string tempDirectory, CTabDialog* parent);

  int Choice() const { return choice_; }
  const QString& LogFileName() const { return logFile_; }
  const QString& TempDirectory() const { return temp_; }
  bool OnCmdMsg(int id, int code) override;
  void OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;
  void OnAfterCreate() override;
  // Shows the figures; a text already shown is not set again. Answers how many texts changed.
  int ShowFigures(const MemoryFigures& f);
  // Where the figures come from (tests replace it).
  std::function<std::optional<MemoryFigures>()> figures = [] { return ReadMemoryFigures(); };

 protected:
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  void enableLogFile(bool on);
  bool browseLogFile();
  CErrorLog& log_;
  int choice_;
  QString logFile_, temp_;
  bool firstUpdate_ = true;
};

// Writes the option pages' templates into the template table (once).
void RegisterOptionTemplates();

}  // namespace scansrc::ui
