#pragma once
// CAutoView: the "Data Files" view as an automation object. A client fills the data part of a
// layout through it: adds files and folders from disk, finds, selects, moves and removes
// directories, and gets the directory, file and priority objects. It owns no layout data; every
// change goes through the view (which keeps tree and list in step) or the layout database.
//
// One object per view, made on the view's first request and told its view then; it lives as long
// as the view holds it, and a client reference that outlives the view answers 11035. UI thread
// only.
#include <QPointer>

#include <string>
#include <vector>

#include "platform/automation/auto_object.h"

namespace layoutdb {
class AllNode;
class Database;
class DNode;
class Family;
}  // namespace layoutdb
namespace discforge::dataview {
class CDataView;
}
namespace discforge::shell {
class CCDWriterApp;
}

namespace discforge::automation {

using namespace platform::automation;

// A layout path as lookups take it: upper case (names inside a layout follow the disc's rules).
std::string UpperLayoutPath(const std::string& path);

// The document's data getter hands out the object of `app`'s "Data Files" view; nullptr takes the
// registration back.
void RegisterDataViewObject(shell::CCDWriterApp* app);

class CAutoView : public CAutoObject {
 public:
  explicit CAutoView(dataview::CDataView* view);
  const char* className() const override { return "CAutoView"; }
  const DispatchMap& dispatchMap() const override;

  // The object of `view`, made on the first request and kept with the view.
  static Ref<CAutoView> Of(dataview::CDataView& view);

  // The start of every call: the view, or 11035 when it is gone; stops the background worker
  // when asked.
  dataview::CDataView& BeginCall(bool stopOptimizer = true);

  // The internal operations of the directory, file and priority objects.
  layoutdb::DNode* FindNode(const std::string& path);  // directories only; "" finds nothing
  layoutdb::Database* GetDatabase();                   // opens the layout database when missing
  layoutdb::DNode* GetRootDirectory();
  bool RemovePath(const std::string& path);
  bool RemoveNode(layoutdb::AllNode* node);
  bool MoveNode(layoutdb::AllNode* node, layoutdb::DNode* target);
  // A folder of the user's disks below `dir`: the new directory, or an existing one of that name.
  // 11033 for a source that is no folder, has no "/" or holds a wildcard.
  layoutdb::DNode* AddSourceFolder(layoutdb::DNode* dir, std::string source, bool subfolders, layoutdb::Family* family);
  layoutdb::DNode* AddSources(layoutdb::DNode* dir, const std::vector<std::string>& sources, const std::string& name,
                              bool subfolders, layoutdb::Family* family);
  // What AddItems2 lists for a source: a pattern's matches in its folder (devices, FIFOs and
  // sockets, files the layout cannot hold and, without subfolders, folders left out), else the
  // source itself. 11033 for a pattern without a folder.
  static std::vector<std::string> ListSources(std::string source, bool subfolders);

 private:
  QPointer<dataview::CDataView> view_;
};

}  // namespace discforge::automation
