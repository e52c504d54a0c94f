/*
 * Carries out the file, undo and disc commands between the document, the frame and the file
 * dialogs. New, Open and closing the frame first go through SaveModified, which may run DoSave; a
 * false from it stops what was asked for. path_ is the file Save writes to without asking, and is
 * empty for an unnamed layout.
 */
#include "apps/pcdforge/app/doc_commands.h"

#include <QString>

#include "apps/pcdforge/app/command_ids.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/open_failure.h"
#include "ui/core/strings.h"

namespace photocd::app {

namespace {

constexpr unsigned kAskToSave = 0xF103;
const QString kLayoutFilter = QStringLiteral("PCD Layout Files (*.pcl);;All Files (*)");

}  // namespace

// The bound lambdas hold this, so the object has to stay alive and in place as long as the target
// or the frame can call them.
DocumentCommands::DocumentCommands(CCdcatDoc& doc, CMainFrame& frame, ui::CCmdTarget& target)
    : doc_(doc), frame_(&frame) {
  frame.SetCanClose([this] { return SaveModified(); });
  target.onCommand(ID_FILE_NEW, [this] {
    if (!SaveModified()) return;
    doc_.OnNewDocument();
    path_.clear();
    ShowTitle();
  });
  target.onCommand(ID_FILE_OPEN, [this] {
    if (!SaveModified()) return;
    ui::FileDialogRequest request;
    request.caption = ui::loadString(0xF000);
    request.filter = kLayoutFilter;
    const QString chosen = ui::fileDialogs()->getFileName(request);
    if (!chosen.isEmpty()) OpenLayout(chosen.toStdString());
    ShowTitle();
  });
  target.onCommand(ID_FILE_SAVE, [this] { (void)DoSave(false); });
  target.onCommand(ID_FILE_SAVE_AS, [this] { (void)DoSave(true); });
  // The save question is left to the callback given to SetCanClose; asking here as well could put
  // it twice.
  target.onCommand(ID_APP_EXIT, [this] {
    if (frame_) frame_->close();
  });
  target.onCommand(ID_EDIT_UNDO, [this] { doc_.OnEditUndo(); });
  target.onUpdate(ID_EDIT_UNDO, [this](ui::CCmdUI& c) { c.Enable(doc_.PendingUndo() != nullptr); });
  target.onCommand(ID_CREATE_CD, [this] { doc_.CreateCDFromLayout(); });
  target.onCommand(ID_JEWEL_CASE, [this] { doc_.CreateJewelCase(); });
  target.onCommand(ID_SHOW_DISCFORGE, [this] { doc_.ShowDiscforge(); });
  target.onCommand(ID_ABOUT_DISCFORGE, [this] { doc_.ShowDiscforgeAbout(); });
}

void DocumentCommands::ShowTitle() {
  if (!frame_) return;
  const QString title = QString::fromStdString(doc_.Title()) + QStringLiteral(" - ") + ui::loadString(57344);
  if (frame_->windowTitle() != title) frame_->setWindowTitle(title);
}

bool DocumentCommands::OpenLayout(const std::filesystem::path& path) {
  int cause = 0;
  if (doc_.OnOpenDocument(path, &cause)) {
    path_ = path;
    return true;
  }
  ui::AfxMessageBox(ui::OpenFailureText(path, cause, QStringLiteral("Photo CD layout")),
                    ui::MB_OK | ui::MB_ICONEXCLAMATION);
  doc_.OnNewDocument();
  // With the path empty the next Save asks for a name, so the fresh layout does not overwrite the
  // file that failed to open.
  path_.clear();
  return false;
}

bool DocumentCommands::SaveModified() {
  if (!doc_.IsModified()) return true;
  const QString name = path_.empty() ? ui::loadString(0xF003) : QString::fromStdString(path_.filename().string());
  // Any answer but Cancel or Yes lets the changes go. Yes passes on DoSave's result, so cancelling
  // the file dialog also stops the caller.
  switch (ui::messageBox(kAskToSave, {name}, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION)) {
    case ui::IDCANCEL: return false;
    case ui::IDYES: return DoSave(false);
    default: return true;
  }
}

bool DocumentCommands::DoSave(bool askName) {
  std::filesystem::path target = path_;
  if (askName || target.empty()) {
    ui::FileDialogRequest request;
    request.save = true;
    request.caption = ui::loadString(0xF001);
    request.filter = kLayoutFilter;
    request.fileName =
        target.empty() ? ui::loadString(0xF003) + QStringLiteral(".pcl") : QString::fromStdString(target.string());
    const QString chosen = ui::fileDialogs()->getFileName(request);
    if (chosen.isEmpty()) return false;
    target = chosen.toStdString();
    // "disc" becomes "disc.pcl", while "disc.old" keeps its extension.
    if (!target.has_extension()) target += ".pcl";
  }
  const platform::Result r = doc_.OnSaveDocument(target);
  if (!r) {
    ui::AfxMessageBox(QStringLiteral("Failed to save document.\n") + QString::fromStdString(r.message()),
                      ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
  }
  // Set only after a successful save: when Save As fails, the next Save still goes to the earlier
  // file.
  path_ = target;
  ShowTitle();
  return true;
}

}  // namespace photocd::app
