#pragma once
// What the play item view and the sequence view share on top of the thumbnail list: the layout's
// panes, command ids, files dropped from the file manager or the file browser bar (text/uri-list),
// the play items' pictures, the "Add Item" file dialog and the context menu. UI thread only.
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

#include "apps/vcdforge/panes/layout_views.h"
#include "ui/core/command.h"
#include "ui/imglist/img_list.h"

namespace vcdforge::panes {

class CLayoutList : public imglist::CImgList, public LayoutPane, public ui::CCmdTarget {
  Q_OBJECT

 public:
  CLayoutList(CLayoutViews& views, QWidget* parent);
  CReelfxDoc& Doc() const { return Views().Document(); }

  // Runs a command or fills its state; false when this view does not handle it.
  bool Command(unsigned id) { return OnCmdMsg(id, nullptr); }
  bool Enabled(unsigned id);

  // Tests look at the context menu instead of it being shown; null shows it.
  void SetMenuHook(std::function<void(QMenu&)> hook) { menuHook_ = std::move(hook); }
  // Files dropped at `point` (client coordinates), as a drop from the file manager delivers them.
  void DropFiles(const std::vector<std::string>& paths, QPoint point);

 protected:
  // Shows `n` items in `style` (nothing but an empty list without items) and selects the
  // document's current play item.
  void ShowItems(int n, std::uint32_t style);
  bool Shown() const { return shown_; }
  // The update hint that a drop of files announces.
  virtual int DropHint() const = 0;
  // The play item picture of document index `index`; a null image without one.
  QImage PlayItemImage(int index) const;
  // Paths chosen in the "Add Play Items" dialog.
  std::vector<std::string> AskMediaFiles();
  // The "_PIPopup_" menu at `global`, its entries enabled by this view's update handlers.
  void ShowItemMenu(QPoint global);

  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent*) override {}

 private:
  std::function<void(QMenu&)> menuHook_;
  bool shown_ = false;
};

// The "Add Play Items" file dialog of the views and the wizard: several files at once (one where
// `multiple` is false), `filterList` in the class library's form ("Name|*.A;*.B|...||"); every path
// chosen, none when cancelled.
std::vector<std::string> AskMediaFiles(const QString& caption, const QString& filterList, bool multiple = true);

}  // namespace vcdforge::panes
