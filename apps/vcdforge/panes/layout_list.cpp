/*
 * Gives the layout's thumbnail views their common handling of commands, pictures, menus and file
 * drops. Commands go through OnCmdMsg, which runs them or, when handed a state object, only
 * reports whether they are enabled. Items come from the shared document, and the derived view
 * supplies the hint that goes with a drop.
 */
#include "apps/vcdforge/panes/layout_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "apps/vcdforge/panes/pane_strings.h"
#include "apps/vcdforge/picture/dib_qt.h"
#include "ui/core/file_dialog.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

CLayoutList::CLayoutList(CLayoutViews& views, QWidget* parent)
    : imglist::CImgList(imglist::Variant::Video, parent), LayoutPane(views) {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

bool CLayoutList::Enabled(unsigned id) {
  ui::CCmdUI ui(id);
  OnCmdMsg(id, &ui);
  return ui.enabled();
}

// Null means there is no such item; an item whose picture is missing or fails to convert gets the
// icon.
QImage CLayoutList::PlayItemImage(int index) const {
  if (!Doc().m_playItems.GetAt(index)) return {};
  // An item without a picture of its own (audio alone) shows the program's icon.
  const CDib* dib = Doc().m_playItems.GetItemPicture(index);
  const QImage picture = dib ? DibToQImage(*dib) : QImage();
  return picture.isNull() ? ProgramIcon() : picture;
}

std::vector<std::string> CLayoutList::AskMediaFiles() {
  return panes::AskMediaFiles(ui::loadString(IDS_ADD_PLAY_ITEMS), ui::loadString(IDS_MEDIA_FILTER));
}

std::vector<std::string> AskMediaFiles(const QString& caption, const QString& filterList, bool multiple) {
  ui::FileDialogRequest request;
  request.caption = caption;
  request.filter = QtFilter(filterList);
  request.multiple = multiple;
  QString answer = ui::fileDialogs()->getFileName(request);
  std::vector<std::string> paths;
  // The dialog returns its paths as one string, a line for each; skipping empty parts turns an
  // empty answer into no paths.
  for (const QString& p : answer.split('\n', Qt::SkipEmptyParts)) paths.push_back(p.toStdString());
  return paths;
}

void CLayoutList::ShowItemMenu(QPoint global) {
  QMenu menu(this);
  menu.setTitle("_PIPopup_");
  struct Entry {
    const char* text;
    unsigned id;
  } entries[] = {{"Copy", ID_EDIT_COPY},
                 {"Paste", ID_EDIT_PASTE},
                 {"&Delete", ID_REMOVE},
                 {"Play", ID_PLAY},
                 {"Properties...", ID_PROPERTIES}};
  for (const Entry& e : entries) {
    QAction* a = menu.addAction(QString::fromUtf8(e.text));
    a->setObjectName(QString("cmd_%1").arg(e.id));
    // The state is fixed while the menu is built, so each showing builds a new one.
    a->setEnabled(PopupCommandEnabled(*this, this, e.id));
    // Copied so that the handler does not refer to the loop's entry.
    unsigned id = e.id;
    connect(a, &QAction::triggered, this, [this, id] { RunPopupCommand(*this, this, id); });
  }
  // The menu lives on this function's stack, so a hook must not keep the reference.
  if (menuHook_)
    menuHook_(menu);
  else
    menu.exec(global);
}

void CLayoutList::ShowItems(int n, std::uint32_t style) {
  if (n > 0) {
    SetList(n, Doc().m_nThumbSize + 9, style);
    // The list's selection is the document's index plus one: item 2 is selected as 3. A current
    // item of -1 or beyond the list selects nothing.
    if (Doc().m_nCurrentItem >= 0 && Doc().m_nCurrentItem < n) SetSelection(Doc().m_nCurrentItem + 1, 0);
    shown_ = true;
  } else {
    // Reset only after items were shown; the scroll sizes are cleared either way.
    if (shown_) ResetList(false);
    SetZeroScrollSizes();
    shown_ = false;
  }
}

// Skips the drag events and takes the paths directly, with the same document, window and hint as a
// real drop.
void CLayoutList::DropFiles(const std::vector<std::string>& paths, QPoint point) {
  DropFilesOn(Doc(), this, window(), paths, point, DropHint());
}

void CLayoutList::dragEnterEvent(QDragEnterEvent* e) { AcceptFileDrag(e); }

void CLayoutList::dragMoveEvent(QDragMoveEvent* e) { AcceptFileDrag(e); }

void CLayoutList::dropEvent(QDropEvent* e) { DropFileEvent(e, Doc(), this, window(), DropHint()); }

}  // namespace vcdforge::panes
