#pragma once
// The main frame's status bar as pcdforge's helpers use it: its text and a progress row drawn
// over it, and pcdforge's version strings.
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "apps/pcdforge/helpers/helpers.h"
#include "platform/core/result.h"
#include "ui/core/strings.h"
#include "ui/core/version_info.h"

namespace photocd {

// The status bar the helpers write to (the main frame's); nullptr when there is none.
void SetMainStatusBar(QStatusBar* bar);
QStatusBar* MainStatusBar();
// The status bar's text, or the idle prompt (string 57345) for an empty text; shown at once.
void SetStatusText(const QString& text);
// Whether a settings write succeeded; when it failed (the profile's file could not be saved), a
// message box says why.
bool CheckSettingsWrite(const platform::Result& r);

// A progress row over the main frame's status bar: the text at the left, then navy blocks
// filled up to the share done. Without a status bar it draws nothing. Destroying it gives the
// status bar back its own text.
class CStatusBarProgress {
 public:
  explicit CStatusBarProgress(const QString& text);
  ~CStatusBarProgress();
  CStatusBarProgress(const CStatusBarProgress&) = delete;
  CStatusBarProgress& operator=(const CStatusBarProgress&) = delete;

  int Step(std::uint16_t done, std::uint16_t total);
  // The drawing arithmetic, for the library's progress callback (PcdProgressCallback).
  CStatusProgress* Progress() { return progress_.get(); }
  int BlockCount() const { return blockCount_; }

 private:
  class Row;
  QPointer<Row> row_;
  std::unique_ptr<CStatusProgress> progress_;
  int blockCount_ = 0;
};

// pcdforge's strings the helpers show, and its version table.
const ui::StringTable& PcdforgeStrings();
const ui::VersionTable& PcdforgeVersionTable();
// "Version %1" (string 68) with the running program's "FileVersion"; "" when it has none.
QString ProgramVersionText();

}  // namespace photocd
