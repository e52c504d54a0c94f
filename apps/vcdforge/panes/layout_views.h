#pragma once
// The panes of one open layout and what they do for each other: update hints from the document,
// the current play item, and the drop protocol between the lists (direct calls in place of
// private window messages). UI thread only; panes remove themselves on destruction.
#include <QPoint>
#include <QWidget>

class QDropEvent;
class QMimeData;

#include <string>
#include <vector>

#include "apps/vcdforge/model/document.h"
#include "ui/core/command.h"

namespace vcdforge::panes {

class CLayoutViews;

class LayoutPane {
 public:
  explicit LayoutPane(CLayoutViews& views);
  virtual ~LayoutPane();
  LayoutPane(const LayoutPane&) = delete;
  LayoutPane& operator=(const LayoutPane&) = delete;

  // Update hints: bit 0x1 play items, 0x8 sequences; 0 everything.
  virtual void OnUpdate(LayoutPane* sender, long hint, void* hintObject) = 0;
  // Whether a play item dragged from another pane may be dropped at `point` (screen coordinates).
  virtual bool AcceptsDrop(QPoint) { return false; }
  // A play item (by index in the document) dropped at `point` (screen coordinates).
  virtual void DropPlayItem(int, QPoint) {}
  // A play item was added from files dropped on this pane.
  virtual void PlayItemAdded(int) {}
  // Another pane made `index` the current play item.
  virtual void CurrentItemChanged(int, LayoutPane*) {}

  CLayoutViews& Views() const { return views_; }

 private:
  CLayoutViews& views_;
};

class CLayoutViews {
 public:
  explicit CLayoutViews(CReelfxDoc& doc) : doc_(doc) {}
  CReelfxDoc& Document() const { return doc_; }

  // Every pane but the sender, in the order they were made.
  void UpdateAllViews(LayoutPane* sender, long hint, void* hintObject = nullptr);
  void CurrentItemChanged(int index, LayoutPane* from);
  const std::vector<LayoutPane*>& Panes() const { return panes_; }
  // The pane a widget belongs to (the widget or one of its parents), or null.
  static LayoutPane* PaneOf(QWidget* widget);

  bool modified = false;

 private:
  friend class LayoutPane;
  CReelfxDoc& doc_;
  std::vector<LayoutPane*> panes_;
};

// A view's context menu belongs to the main window, as its menu bar does: a command the view
// `own` does not handle goes along the main window's route (the frame's Play, Properties...),
// and without a route it is greyed.
bool PopupCommandEnabled(ui::CCmdTarget& own, QWidget* view, unsigned id);
void RunPopupCommand(ui::CCmdTarget& own, QWidget* view, unsigned id);

// The local files of a drop (text/uri-list).
std::vector<std::string> DroppedPaths(const QMimeData* data);
// Files dropped on `pane` at `point`: the document adds each as a play item, tells the pane and
// announces `hint`.
void DropFilesOn(CReelfxDoc& doc, LayoutPane* pane, QWidget* window, const std::vector<std::string>& paths,
                 QPoint point, int hint);
// A drag (enter or move) that carries files is accepted.
void AcceptFileDrag(QDropEvent* e);
// A drop event's files, dropped on `pane` as DropFilesOn does.
void DropFileEvent(QDropEvent* e, CReelfxDoc& doc, LayoutPane* pane, QWidget* window, int hint);

// The document's window side for the panes: hints go to every pane, items added from dropped
// files to the pane they were dropped on, messages through ui/core's boxes.
class PaneDocumentUi : public DocumentUi {
 public:
  explicit PaneDocumentUi(CLayoutViews* views = nullptr) : views_(views) {}
  void SetViews(CLayoutViews* views) { views_ = views; }
  int MessageBox(int id, const std::string& text, Buttons buttons) override;
  void SetStatusText(const std::string&) override {}
  void UpdateAllViews(int hint) override;
  void SetModified() override;
  void ItemAdded(void* target, int index, Point drop) override;

 private:
  CLayoutViews* views_;
};

}  // namespace vcdforge::panes
