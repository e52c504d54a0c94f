/*
 * Links the panes of one layout to each other, to their document and to the main window. A pane
 * enters itself in a shared list when built and leaves it when destroyed; update hints and changes
 * of the current item are handed out by walking that list. A popup command is offered to the view
 * first and then to the window's command route. A file drop runs from the Qt event through
 * DropFilesOn into the document, and comes back to the pane through PaneDocumentUi::ItemAdded.
 */
#include "apps/vcdforge/panes/layout_views.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

LayoutPane::LayoutPane(CLayoutViews& views) : views_(views) { views_.panes_.push_back(this); }

LayoutPane::~LayoutPane() { std::erase(views_.panes_, this); }

void CLayoutViews::UpdateAllViews(LayoutPane* sender, long hint, void* hintObject) {
  // A pane may go while others update; walk a copy and skip the gone.
  std::vector<LayoutPane*> panes = panes_;
  for (LayoutPane* pane : panes) {
    if (pane == sender || std::find(panes_.begin(), panes_.end(), pane) == panes_.end()) continue;
    pane->OnUpdate(sender, hint, hintObject);
  }
}

// Unlike UpdateAllViews this does not skip the pane that made the change; that pane can recognise
// itself by `from`.
void CLayoutViews::CurrentItemChanged(int index, LayoutPane* from) {
  std::vector<LayoutPane*> panes = panes_;
  for (LayoutPane* pane : panes)
    if (std::find(panes_.begin(), panes_.end(), pane) != panes_.end()) pane->CurrentItemChanged(index, from);
}

LayoutPane* CLayoutViews::PaneOf(QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (auto* pane = dynamic_cast<LayoutPane*>(widget)) return pane;
  return nullptr;
}

bool PopupCommandEnabled(ui::CCmdTarget& own, QWidget* view, unsigned id) {
  ui::CCmdUI state(id);
  // If the view handles the id its answer is final, so a command it greys is not offered to the
  // main window.
  if (own.OnCmdMsg(id, &state)) return state.enabled();
  auto* route = dynamic_cast<ui::CommandRoute*>(view->window());
  return route && route->update(state) && state.enabled();
}

void RunPopupCommand(ui::CCmdTarget& own, QWidget* view, unsigned id) {
  if (own.OnCmdMsg(id, nullptr)) return;
  // The view the menu was opened on is the active one the frame's commands work on.
  view->setFocus(Qt::PopupFocusReason);
  if (auto* route = dynamic_cast<ui::CommandRoute*>(view->window())) route->execute(id);
}

}  // namespace vcdforge::panes

namespace vcdforge::panes {

int PaneDocumentUi::MessageBox(int id, const std::string& text, Buttons buttons) {
  ui::MessageBoxRequest request;
  request.text = QString::fromStdString(text);
  // Titled with the program's name, as every other box of the program is.
  request.caption = ui::loadString(57344);
  request.stringId = static_cast<unsigned>(id);
  request.flags = buttons == kOkCancel ? ui::MB_OKCANCEL : ui::MB_OK;
  int answer = ui::messageBoxes()->show(request);
  // Anything but IDCANCEL counts as OK.
  return answer == ui::IDCANCEL ? kCancel : kOk;
}

void PaneDocumentUi::UpdateAllViews(int hint) {
  // With a null sender no pane is left out.
  if (views_) views_->UpdateAllViews(nullptr, hint);
}

void PaneDocumentUi::SetModified() {
  if (views_) views_->modified = true;
}

void PaneDocumentUi::ItemAdded(void* target, int index, Point) {
  // The pointer must have been a LayoutPane* when it became void*, as DropFilesOn passes it. A
  // pane with several base classes can have its LayoutPane part at another address, and this cast
  // could not correct for that.
  if (target) static_cast<LayoutPane*>(target)->PlayItemAdded(index);
}

}  // namespace vcdforge::panes

namespace vcdforge::panes {

std::vector<std::string> DroppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

void DropFilesOn(CReelfxDoc& doc, LayoutPane* pane, QWidget* window, const std::vector<std::string>& paths,
                 QPoint point, int hint) {
  if (window) window->activateWindow();
  DroppedFiles drop{paths, {point.x(), point.y()}};
  doc.DropFiles(&drop, pane, hint);
}

void AcceptFileDrag(QDropEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void DropFileEvent(QDropEvent* e, CReelfxDoc& doc, LayoutPane* pane, QWidget* window, int hint) {
  std::vector<std::string> paths = DroppedPaths(e->mimeData());
  // AcceptFileDrag lets through any URLs, so a drag of web links gets this far with no local path.
  if (paths.empty()) return;
  e->acceptProposedAction();
  DropFilesOn(doc, pane, window, paths, e->position().toPoint(), hint);
}

}  // namespace vcdforge::panes
