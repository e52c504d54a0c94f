#pragma once
// The document's commands as the application target carries them out: New, Open, Save, Save As
// and Exit with the save question a changed layout asks first, Undo, Create CD From Layout,
// Create CD Jewel Case and the two discforge commands. UI thread; the commands reach the frame
// only while it lives.
#include <QPointer>

#include <filesystem>

#include "apps/pcdforge/app/main_frame.h"
#include "apps/pcdforge/doc/cdcat_doc.h"
#include "ui/core/command.h"

namespace photocd::app {

class DocumentCommands {
 public:
  // Binds the commands on `target` and the save question to the frame's closing.
  DocumentCommands(CCdcatDoc& doc, CMainFrame& frame, ui::CCmdTarget& target);

  // True when the layout may be replaced or the program end: unchanged, saved, or not to be
  // saved; false for Cancel or a save that did not happen.
  bool SaveModified();
  // Save (to the layout's file when it has one) or Save As.
  bool DoSave(bool askName);
  // A layout that cannot be read is named with the reason, and a new one takes its place.
  bool OpenLayout(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }
  // The frame's title names the layout as the document does now ("Untitled", the file's name, a
  // "*" once changed).
  void ShowTitle();

 private:
  CCdcatDoc& doc_;
  QPointer<CMainFrame> frame_;
  std::filesystem::path path_;
};

}  // namespace photocd::app
