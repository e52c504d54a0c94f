#pragma once
// Drag and drop in the "Data Files" view: directories of the tree and rows of the list are
// dragged onto a directory of the tree or of the list and moved (copied with Ctrl; the right
// button asks). Files a file manager drags in are taken too, into the directory under the cursor.
//
// The drag block is "application/x-discforge-dataview": a 16-bit count, then one 32-bit entry per
// node. An entry is a handle of platform/core's handle table that lives only while its drag runs;
// a drop takes the block only from the drag this view is running, and only handles of that drag.
// UI thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDrag;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

namespace layoutdb {
class AllNode;
class DNode;
}  // namespace layoutdb

namespace discforge::dataview {

class CDataView;

inline constexpr char kDataViewFormat[] = "application/x-discforge-dataview";
inline constexpr char kFamilyListFormat[] = "application/x-discforge-familylist";

// Runs a drag to its end and answers the action the drop took (Qt::IgnoreAction: none). The
// default runs QDrag::exec; tests install one that sends the drag events themselves.
using DragRunner = std::function<Qt::DropAction(QDrag&, Qt::DropActions allowed)>;
void setDragRunner(DragRunner runner);  // empty: QDrag::exec
Qt::DropAction runDrag(QDrag& drag, Qt::DropActions allowed);

// The handles of the dragged nodes, in the block's form.
class CNodeDragArray {
 public:
  void AddNode(std::uint32_t handle, bool unique);
  const std::vector<std::uint32_t>& handles() const { return handles_; }
  QByteArray Store() const;
  // Nothing for a block that is not exactly a count and that many entries.
  static std::optional<CNodeDragArray> Load(const QByteArray& block);

 private:
  std::vector<std::uint32_t> handles_;
};

// The outlines of several dragged rows: rectangles relative to the hot spot.
class CDragRectList {
 public:
  void Add(const QRect& rect) { rects_.append(rect); }
  const QList<QRect>& rects() const { return rects_; }
  // The outlines drawn as focus rectangles on a clear picture; `hotSpot` is where the cursor sits.
  QPixmap Render(QPoint& hotSpot) const;

 private:
  QList<QRect> rects_;
};

// The drag source's start rule: when a press turns into a drag. (Qt's drag shows the forbidden
// cursor where nothing can be dropped.)
class CDataDropSource {
 public:
  // A press at `at` (in a control's viewport) becomes a drag once the mouse leaves the start
  // distance or the drag delay has passed.
  void Press(const QPoint& at, Qt::MouseButton button, std::uint32_t tick);
  void Release() { pressed_ = Qt::NoButton; }
  bool OnBeginDrag(const QPoint& now, std::uint32_t tick) const;
  Qt::MouseButton button() const { return pressed_; }
  const QPoint& pressPoint() const { return press_; }

 private:
  QPoint press_;
  Qt::MouseButton pressed_ = Qt::NoButton;
  std::uint32_t pressTick_ = 0;
};

class CDataViewDrag : public QObject {
  Q_OBJECT
 public:
  enum Control { kNone, kTree, kList };

  explicit CDataViewDrag(CDataView* view);
  ~CDataViewDrag() override;

  // Files dropped from a file manager go to the sink once the drag has ended (the frame, which
  // asks with "_addfiles_" for a right-button drop and adds them); without one they are refused.
  using DroppedFilesSink = std::function<void(const std::vector<std::string>& paths, bool right, const QPoint& global)>;
  void setDroppedFilesSink(DroppedFilesSink sink) { filesSink_ = std::move(sink); }

  // Begin-drag of the list (the rows selected) and of the tree (one item), at a viewport point,
  // with either button (the drop side reads the button). True when the drop took the nodes.
  bool OnListBeginDrag(const QPoint& at);
  bool OnTreeBeginDrag(QTreeWidgetItem* item, const QPoint& at);

  // The drop side, in the view's coordinates.
  void OnDragEnter(QDragEnterEvent* e);
  void OnDragOver(QDragMoveEvent* e);
  void OnDragLeave();
  bool OnDrop(QDropEvent* e);

  // Each control's part: the directory under a viewport point, with drop highlight and
  // auto-scroll.
  layoutdb::DNode* TreeDragOver(const QPoint& at);
  void TreeDragLeave();
  layoutdb::DNode* ListDragOver(const QPoint& at);
  void ListDragLeave();
  Control ControlAt(const QPoint& global) const;
  QPixmap CreateRowDragImage(int row, const QPoint& at, QPoint& hotSpot) const;
  QPixmap CreateTreeDragImage(QTreeWidgetItem* item, const QPoint& at, QPoint& hotSpot) const;
  void FillDragRects(CDragRectList& rects, const std::vector<layoutdb::AllNode*>& nodes, const QPoint& at) const;

  // State for tests.
  bool dragging() const { return started_; }
  layoutdb::DNode* dropNode() const { return dropNode_; }
  Control control() const { return control_; }
  // One tick of the auto-scroll timer (it runs while the cursor rests in an edge zone).
  void OnScrollTick();
  bool scrollTimerActive() const { return scrollTimer_.isActive(); }
  static constexpr int kEdgeZone = 10;
  static constexpr int kScrollTickMs = 60;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool runNodeDrag(const std::vector<layoutdb::AllNode*>& nodes, QPixmap image, const QPoint& hotSpot);
  // The nodes of the running drag named by the block; nothing unless every entry is one of them.
  std::optional<std::vector<layoutdb::AllNode*>> nodesOf(const QMimeData* data) const;
  Qt::DropAction effectFor(const QMimeData* data, Qt::KeyboardModifiers keys) const;
  void trackPoint(const QPoint& viewPoint, bool scroll = true);
  bool scrollEdges(QTreeWidget* control, const QPoint& at, bool report);
  void setHighlight(QTreeWidgetItem* item, bool on);
  void takeFiles(const QMimeData* data, const QPoint& viewPoint);

  CDataView* view_;
  CDataDropSource source_;
  DroppedFilesSink filesSink_;
  // The running drag (this view's): its data and its handles.
  bool started_ = false;
  const QMimeData* offered_ = nullptr;
  std::set<std::uint32_t> handles_;
  // The cursor over the view.
  bool over_ = false;
  bool right_ = false;
  Control control_ = kNone;
  layoutdb::DNode* dropNode_ = nullptr;
  // What carries the drop highlight (looked up again, never kept as an item).
  layoutdb::DNode* treeLit_ = nullptr;
  layoutdb::AllNode* listLit_ = nullptr;
  QPoint lastPoint_;  // view coordinates
  QTimer scrollTimer_;
};

}  // namespace discforge::dataview
