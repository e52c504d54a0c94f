#pragma once
// CDataView: the "Data Files" tab. The layout database's directory tree on the left, the selected
// directory's contents on the right, the commands that edit the data layout, and the operations
// the frame (dropped files), the disc wizard, automation and the CD Plus code call: open or empty
// the layout database, select directories, add files and folders from the user's disks, create
// and remove nodes.
//
// UI thread only. The view holds node handles, never layout data; it stops the background worker
// before each change and marks the document modified after it.
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "apps/discforge/dataview/view_sort.h"
#include "ui/core/document.h"

class QAction;
class QMenu;
class QSplitter;

namespace fsgen {
class FileSystem;
}
namespace layoutdb {
class AllNode;
class Database;
class DNode;
class Family;
class FNode;
struct FileParams;
}  // namespace layoutdb

namespace discforge::dataview {

class CAddingDlg;
class CCueCardWnd;
class CDataListCtrl;
class CDataTreeCtrl;
class CDataViewDrag;
class DataDocument;
class FolderPrefetcher;
struct SourceEntry;

// The disc model's session import with its dialog; the view offers Import Session only while one
// is installed. Answers whether a session was imported into the layout's file system.
class SessionImportService {
 public:
  virtual ~SessionImportService() = default;
  virtual bool RunImportDialog(DataDocument& doc, QWidget* parent) = 0;
};
void setSessionImportService(SessionImportService* service);  // nullptr: none

// Hints the view sends to the other views.
enum : long { kHintItemsAdded = 0x4000, kHintItemsDeleted = 0x8000, kHintPriorities = 0x10000 };

class CDataView : public ui::CView {
  Q_OBJECT
 public:
  explicit CDataView(QWidget* parent = nullptr);
  ~CDataView() override;

  // The layout.
  fsgen::FileSystem* GetFileSystem() const;
  layoutdb::Database* GetDatabase() const;
  bool CanAddData() const;
  bool IsLayoutEmpty() const;
  layoutdb::Database* OpenLayoutDatabase();
  // What the tree's root shows: the volume label, else the disc's name, else the layout's title.
  QString RootName();
  // The tree and the list from the layout's root, unless the tree holds that root already.
  void ShowLayoutRoot();
  void ResetView();
  void StopOptimizer();

  // Directories.
  layoutdb::DNode* GetSelectedDirectory() const;
  void SelectDirectory(layoutdb::DNode* dir);
  // Walks a layout path ("\A\B" from the root, "A\B" from the selected directory) and selects it.
  bool SetCurrentDirectory(const std::string& path);
  void RefreshFileList();
  static std::string GetNodePath(layoutdb::AllNode* node);
  void CreateDirectoryPath(std::string path);
  // 0 no such name, 1 a pattern matched nothing, 2 found (appended unless present).
  int FindItems(layoutdb::DNode* dir, const std::string& pattern, std::vector<layoutdb::AllNode*>& out);
  static bool MatchPattern(const std::string& pattern, const std::string& name);
  void RemoveNode(layoutdb::AllNode* node, bool refreshList, bool checkEmpty);
  void RemoveNodes(layoutdb::DNode* dir, const std::vector<layoutdb::AllNode*>& nodes, bool checkEmpty);
  void RenameNode(layoutdb::AllNode* node, const std::string& name);
  // Whether the nodes may go into `target` as a whole; nothing is shown.
  bool CanMoveOrCopy(layoutdb::DNode* target, const std::vector<layoutdb::AllNode*>& nodes) const;
  // Whether anything moved or was copied.
  bool MoveNodes(layoutdb::DNode* target, const std::vector<layoutdb::AllNode*>& nodes);
  bool CopyNodes(layoutdb::DNode* target, const std::vector<layoutdb::AllNode*>& nodes);
  // The end of a label edit of a tree item (`inList` false) or a list row: the new text, named
  // as the adder names a source (`LayoutNameOf`), is checked and applied. False when refused; editing then starts again
  // on the item with the (corrected) text selected.
  bool EndLabelEdit(layoutdb::AllNode* node, const QString& text, bool inList);
  // The text a restarted edit begins with.
  const std::optional<QString>& restartText() const { return restartText_; }
  // The File or Directory Properties dialog; applies what changed.
  void EditNodeProperties(layoutdb::AllNode* node);
  // 1 the (possibly corrected) name may be used, 0 refused.
  int CheckFileName(layoutdb::DNode* dir, std::string& name, const std::string& location);
  // A source's name as this layout holds it: in capitals letter for letter, on Joliet as it is.
  std::string LayoutNameOf(const std::string& sourceName);

  // Adding: source paths as raw bytes. Answers the number of files and directories entered.
  int AddFiles(const std::vector<std::string>& paths, bool drop = false, layoutdb::Family* family = nullptr,
               bool progress = true, QWidget* parent = nullptr, bool intoFolders = true);
  // A drop's target directory (the one under the cursor), taken by the next drop add.
  void SetDropTarget(layoutdb::DNode* dir) { dropTarget_ = dir; }
  // The directory under a point of the screen (a tree item, or a folder row of the list) becomes
  // the drop target; elsewhere there is none.
  void SetDropTargetAt(const QPoint& globalPos);
  // What the frame last handed over for a drop, as it came.
  const std::vector<std::string>& droppedPaths() const { return dropped_; }
  void recordDrop(const std::vector<std::string>& paths) { dropped_ = paths; }
  CAddingDlg* addingDialog() const { return adding_; }
  // The frame's Disc Info Bar refresh (the Add Data Items dialog asks for it).
  void setDiscInfoRefresh(std::function<void()> refresh) { discInfoRefresh_ = std::move(refresh); }
  void refreshDiscInfo() {
    if (discInfoRefresh_) discInfoRefresh_();
  }
  // The conflict modes, for the commands that set them and for tests.
  int replaceMode() const { return replaceMode_; }
  int mergeMode() const { return mergeMode_; }
  int invalidMode() const { return invalidMode_; }
  // A drag's answers hold for its one drop.
  void ResetConflictModes() { replaceMode_ = invalidMode_ = 0; }
  // Drag and drop of nodes and of files from a file manager.
  CDataViewDrag* dragDrop() const { return drag_; }

  // The Data Files commands.
  void OnAddItems();
  void OnCreateDirectory();
  void OnDelete();
  void OnMove();
  void OnCopy();
  void OnRename();
  void OnChangePriority();
  void OnValidateLayout();
  void OnImportSession();
  bool CanImportSession() const;
  void OnProperties();

  // The pop-up menus: 0 the tree's, 1 the list's. Items are enabled as the commands' update
  // handlers say; the chosen command goes to the sink (the frame routes it to the active view).
  QMenu* makePopupMenu(int which, QWidget* parent);
  void setCommandSink(std::function<void(unsigned)> sink) { commandSink_ = std::move(sink); }
  // Tests answer pop-up menus: the runner gets the menu and the screen point and answers the
  // chosen action (nullptr: none).
  using PopupRunner = std::function<QAction*(QMenu&, const QPoint&)>;
  static void setPopupRunner(PopupRunner runner);
  static QAction* runPopup(QMenu& menu, const QPoint& global);

  // Controls and state for the frame, the wizard and tests.
  CDataTreeCtrl* tree() const { return tree_; }
  CDataListCtrl* list() const { return list_; }
  CViewSort& sort() { return *sort_; }
  CCueCardWnd* cueCard() const { return cueCard_; }
  QWidget* lastFocus() const { return lastFocus_; }
  void setLastFocus(QWidget* w) { lastFocus_ = w; }
  void ShowCueCardIfEmpty();

  // The document behind the view.
  DataDocument* dataDocument() const;

  void OnUpdate(ui::CView* sender, long hint, platform::CObject* hintObject) override;
  void OnInitialUpdate() override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct AddUnit;
  struct StopAdding {};
  struct DriveRecord {
    std::string label;
    bool labelRead = false;
    int driveType = -1;
  };

  void bindCommands();
  void closeCueCard();
  int profileInt(const char* section, const char* entry, int def) const;
  void writeProfileInt(const char* section, const char* entry, int value);
  void columnClicked(int column);
  void setSortKey(int key);
  void afterChange(long hint);
  // A full update of a CD Plus layout: the information files written again and, when both could
  // be, put into the layout afresh with the jacket pictures taken out.
  void RefreshCdPlusFiles();
  bool moveOrCopy(bool move, layoutdb::DNode* target, const std::vector<layoutdb::AllNode*>& nodes);
  bool replaceCheck(layoutdb::DNode* target, layoutdb::AllNode* node);
  void moveCopyCommand(bool move);
  void popup(int which, QWidget* control, const QPoint& at);
  void restartLabelEdit(layoutdb::AllNode* node, bool inList, const QString& text);

  // The adder.
  using SharedUnit = std::shared_ptr<AddUnit>;
  using FolderKey = std::pair<std::uint64_t, std::uint64_t>;  // (device, inode)
  // A link to a folder met while adding, entered once the chosen items' own folders are.
  struct LinkedFolder {
    SharedUnit unit;  // the folder the link lies in
    std::shared_ptr<const std::atomic<bool>> alive;
    std::string source, name;
    bool hidden = false;
    FolderKey key;  // the folder it leads to
  };
  void processTopUnit(const SharedUnit& unit, layoutdb::Family* family, int& count, bool intoFolders);
  void walkFolder(const SharedUnit& unit, const std::string& folder, layoutdb::Family* family, int& count,
                  bool intoFolders);
  // Makes (or merges into) the directory for a source folder and walks the folder into it; false
  // when the layout refused the directory.
  bool enterFolder(AddUnit& unit, std::string name, const std::string& source, bool hidden, FolderKey key,
                   layoutdb::Family* family, int& count, bool intoFolders);
  // Links to folders wait until every folder the chosen items hold has been entered where it lies:
  // then a link to one of those, to a folder that holds the link, or to a folder another link
  // brought in adds nothing (the add says so at its end), and any other adds its folder once.
  void deferLink(const SharedUnit& unit, const std::string& source, const std::string& name, const SourceEntry& e);
  void enterLinkedFolders(layoutdb::Family* family, int& count, bool intoFolders);
  int addFileEntry(layoutdb::DNode* dir, layoutdb::FileParams& params, AddUnit& unit, layoutdb::Family* family);
  int checkFileEntry(layoutdb::DNode* dir, layoutdb::FileParams& params, AddUnit& unit, layoutdb::AllNode*& existing);
  int checkDirName(layoutdb::DNode* dir, std::string& name, const std::string& source, AddUnit* unit,
                   layoutdb::AllNode*& existing);
  layoutdb::DNode* makeDirectory(AddUnit& unit, const std::string& name, bool hidden, int& count);
  layoutdb::DNode* mergedInto(AddUnit& unit, layoutdb::AllNode* existing, const std::string& name);
  void fillNames(AddUnit& unit);
  // A corrected name that meets a name this add gives the target gets "~n", so that shortening
  // never makes two of the user's items one; so does a name kept as it is that meets one this add
  // entered (source names that differ only in case, which the disc folds together). A number the
  // layout gives the same source file already is taken again, so that adding a folder anew
  // updates its files instead of doubling them.
  void keepCorrectionApart(AddUnit& unit, std::string& name, bool directory, bool corrected = true,
                           const std::string* source = nullptr);
  void readKeptNames(AddUnit& unit);
  // Whether the add's target's entry named `name` is a file of the source `source`, or a file imported from
  // the disc (which names no source).
  bool heldFrom(AddUnit& unit, const std::string& name, const std::string& source);
  bool lookupName(AddUnit* unit, const std::string& name) const;
  // The entry of `dir` that holds `name` on a disc: the same name, or one that differs only in case.
  layoutdb::AllNode* existingNamed(layoutdb::DNode* dir, const std::string& name);
  // The file of the add's target imported from the disc under the identifier `name` is written as.
  layoutdb::AllNode* importedNamed(AddUnit& unit, const std::string& name);
  // The name convention of the disc's last session as its imported names show it (the narrowest
  // that makes them all), read once per add; on Joliet the layout's.
  int sessionConvention();
  std::string nameUnderSession(const std::string& sourceName, bool directory);
  std::string claimKey(const std::string& name);
  // Which of the target's imported entries is which source's: only where its name shows it (the
  // one source the session's convention gives that identifier); sources that name alike there
  // (twins) replace their group's old files instead, and none of those counts as unchanged.
  void readClaims(AddUnit& unit);
  layoutdb::AllNode* claimedBy(AddUnit& unit, const std::string& source, bool directory);
  bool claimedByOther(AddUnit& unit, const std::string& name, const std::string* source);
  // Whether a layout file is the source's file unchanged (the size is compared by the caller).
  bool sameFile(AddUnit& unit, layoutdb::AllNode* held, const layoutdb::FileParams& params);
  DriveRecord& driveOf(const std::string& path, std::uint64_t device);
  void breathe();
  bool tooLarge(const std::string& path, std::uint64_t size);
  std::string layoutName(const std::string& sourceName) const;

  QSplitter* splitter_;
  CDataTreeCtrl* tree_;
  CDataListCtrl* list_;
  QWidget* lastFocus_;
  CCueCardWnd* cueCard_ = nullptr;
  CDataViewDrag* drag_ = nullptr;
  std::unique_ptr<CViewSort> sort_;
  CAddingDlg* adding_ = nullptr;
  layoutdb::DNode* dropTarget_ = nullptr;
  std::vector<std::string> dropped_;
  std::function<void()> discInfoRefresh_;
  std::optional<QString> restartText_;
  std::function<void(unsigned)> commandSink_;

  // Conflict modes of one add: replace (0 ask, 1 all, 2 none), invalid names (0 ask, 1 correct,
  // 2 skip), directory merge (0 not chosen, 1 replace, 2 update), prompt for all.
  int replaceMode_ = 0;
  int invalidMode_ = 0;
  int mergeMode_ = 1;
  int promptForAll_ = 0;
  int longNames_ = 1;
  bool keepCase_ = false;                 // the layout's generator keeps the case of names (Joliet)
  int sessionConvention_ = -1;            // within one add, once read
  std::unordered_set<int> importedDirs_;  // records of the folders that hold imported files
  std::map<std::string, DriveRecord> drives_;
  std::map<std::uint64_t, DriveRecord*> mountOfDevice_;  // within one add
  // Folders entered during the current add, by (device, inode), with the source path entered from.
  std::map<FolderKey, std::string> entered_;
  // Within one add: the real paths of the folders the chosen items lie in, the links to folders
  // still to enter, and the lines of the report on the links that added nothing.
  std::vector<std::string> holders_;
  std::vector<LinkedFolder> links_;
  QStringList linksLeftOut_;
  int breaths_ = 0;
  std::unique_ptr<FolderPrefetcher> prefetch_;  // while an add runs
};

}  // namespace discforge::dataview
