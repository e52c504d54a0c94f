/*
 * Carries out automation calls on the data view: finding, adding, moving and removing layout
 * items, and running the view's own commands. A call gets the live view through BeginCall, which
 * answers 11035 when there is none and, unless told otherwise, stops the optimizer before the
 * layout is touched. FindNode folds a layout path to upper case and resolves it in the current
 * database, which GetDatabase opens when the view has none yet. Results go out as directory, file
 * or priority objects that are given a reference to this view object.
 */
#include "apps/discforge/automation/auto_view.h"

#include <QObject>
#include <QString>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/automation/auto_files.h"
#include "apps/discforge/automation/auto_priorities.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_resource.h"
#include "ui/core/wait_cursor.h"

namespace discforge::automation {

using dataview::CDataView;
using layoutdb::AllNode;
using layoutdb::Database;
using layoutdb::DNode;
using layoutdb::Family;
using layoutdb::FNode;

namespace {

CAutoView& V(CAutoObject& s) { return static_cast<CAutoView&>(s); }

// Sizes are 32-bit in the layout: the view refuses larger files.
constexpr std::uint64_t kLargestFile = 0x7FFFFFFF;

// Looks at the whole path, so a '*' or '?' in a folder part counts as well.
bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Removes one slash at most and leaves the root alone: "/data/" becomes "/data", and "/" stays.
void dropTrailingSlash(std::string& path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
}

// A priority argument: a family object of this server with a family, else 11033.
Family* familyArgument(const Variant& v) {
  auto* priority = FromDispatch<CAutoFilePriority>(v);
  if (!priority) ThrowAutoError(11033);
  return priority->family();
}

template <class T, class... A>
Variant make(A&&... args) {
  T* made = new (std::nothrow) T(std::forward<A>(args)...);
  if (!made) ThrowAutoError(11030);
  return Variant::Dispatch(Ref<CAutoObject>::Adopt(made));
}

// Clears nothing of its own: every call ends through here so the view's worker stop and the
// wait cursor end on every path (the destructors do it).
struct Call {
  // Stopping the optimizer is the default, so a handler that can leave it running has to pass
  // false. Since BeginCall runs in the initializer, 11035 ends the handler before its next line.
  explicit Call(CAutoObject& s, bool stop = true) : view(V(s).BeginCall(stop)) {}
  CDataView& view;
};

}  // namespace

// Folds a layout path for lookup: "\Docs\a.txt" becomes "\DOCS\A.TXT". Valid UTF-8 is folded as
// Unicode, which can change the length, as "ß" becomes "SS", so offsets into the given path do not
// hold for the result.
std::string UpperLayoutPath(const std::string& path) {
  bool ascii = true;
  for (char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out = path;
  if (!ascii) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 are replaced in decoding and do not survive the way back. The
    // comparison detects this and leaves such a path to the ASCII loop, which keeps its other
    // bytes.
    if (text.toUtf8() == bytes) return text.toUpper().toStdString();
  }
  // ASCII, or not UTF-8: only the ASCII letters change.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// A null app withdraws the registration. That has to happen before the app goes away, because the
// registered function keeps the bare pointer and uses it on each request.
void RegisterDataViewObject(shell::CCDWriterApp* app) {
  if (!app) {
    CAutoDocument::SetViewObject("CDataView", nullptr);
    return;
  }
  CAutoDocument::SetViewObject("CDataView", [app]() -> Ref<CAutoObject> {
    // The view is looked up on each request, not at registration, so a request made before the
    // main frame or its data view exists gets an empty reference.
    CDataView* view = app->mainFrame() ? app->mainFrame()->dataView() : nullptr;
    return view ? Ref<CAutoObject>(CAutoView::Of(*view).get()) : Ref<CAutoObject>();
  });
}

CAutoView::CAutoView(CDataView* view) : view_(view) {}

Ref<CAutoView> CAutoView::Of(CDataView& view) {
  return ObjectOfView<CAutoView>(view, [&] { return new CAutoView(&view); });
}

CDataView& CAutoView::BeginCall(bool stopOptimizer) {
  if (!view_) ThrowAutoError(11035);
  if (stopOptimizer) view_->StopOptimizer();
  return *view_;
}

// Not a plain getter: when the view has no database, this opens one. The result can still be null,
// so callers test it. The optimizer is left running, and callers about to change the layout stop
// it themselves.
Database* CAutoView::GetDatabase() {
  CDataView& view = BeginCall(false);
  Database* db = view.GetDatabase();
  return db ? db : view.OpenLayoutDatabase();
}

// Folds the path itself, so callers may pass either letter case. An empty path finds nothing; it
// does not stand for the root, which GetRootDirectory returns.
DNode* CAutoView::FindNode(const std::string& path) {
  const std::string upper = UpperLayoutPath(path);
  if (upper.empty()) return nullptr;
  Database* db = GetDatabase();
  return db ? db->GetTheNode(upper) : nullptr;
}

DNode* CAutoView::GetRootDirectory() {
  BeginCall(true);
  Database* db = GetDatabase();
  return db ? db->GetRootNode() : nullptr;
}

// Answers false only for a null node. Callers must not use the node afterwards; the document is
// marked modified and its views are told once the node is out.
bool CAutoView::RemoveNode(AllNode* node) {
  if (!node) return false;
  CDataView& view = BeginCall(true);
  view.RemoveNode(node, true, true);
  if (ui::CDocument* doc = view.GetDocument()) {
    doc->SetModifiedFlag();
    doc->UpdateAllViews(&view, dataview::kHintItemsDeleted);
  }
  return true;
}

bool CAutoView::RemovePath(const std::string& path) {
  // The worker is stopped before the lookup and not just before the removal, so it cannot change
  // the layout between the two.
  BeginCall(true);
  return RemoveNode(FindNode(path));
}

bool CAutoView::MoveNode(AllNode* node, DNode* target) {
  CDataView& view = BeginCall(true);
  return view.MoveNodes(target, {node});
}

DNode* CAutoView::AddSources(DNode* dir, const std::vector<std::string>& sources, const std::string& name,
                             bool subfolders, Family* family) {
  CDataView& view = BeginCall(true);
  // AddFiles is given no directory below, so the target is selected first; it remains the view's
  // selection after the call.
  view.SelectDirectory(dir);
  if (!sources.empty()) view.AddFiles(sources, false, family, false, nullptr, subfolders);
  // The added item is found again by its path: with "\DOCS" selected and the name "Photos" that is
  // "\DOCS\PHOTOS". A path that ends in a backslash gets no second one. Without a name the
  // selected directory itself is returned.
  std::string path = CDataView::GetNodePath(view.GetSelectedDirectory());
  if (!name.empty()) {
    if (path.empty() || path.back() != '\\') path += '\\';
    path += UpperLayoutPath(name);
  }
  return FindNode(path);
}

DNode* CAutoView::AddSourceFolder(DNode* dir, std::string source, bool subfolders, Family* family) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted as a folder.
  if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) ThrowAutoError(11033);
  dropTrailingSlash(source);
  const std::size_t slash = source.rfind('/');
  // A folder that exists is still refused when its path contains '*' or '?', or when it is a bare
  // name without a slash.
  if (slash == std::string::npos || hasWildcard(source)) ThrowAutoError(11033);
  // For "/srv/music/" the slash has been dropped above and the name is "music", under which
  // AddSources then looks for the new directory.
  const std::string name = source.substr(slash + 1);
  ui::CWaitCursor wait;
  return AddSources(dir, {source}, name, subfolders, family);
}

std::vector<std::string> CAutoView::ListSources(std::string source, bool subfolders) {
  dropTrailingSlash(source);
  // A path without wildcards comes back as the only entry and is not examined; the filters below
  // apply to wildcard matches alone.
  if (!hasWildcard(source)) return {source};
  const std::size_t slash = source.rfind('/');
  if (slash == std::string::npos) ThrowAutoError(11033);
  const std::string prefix = source.substr(0, slash + 1);
  // Only '*' and '?' are wildcards: '[' and '\\' are ordinary characters of a name here.
  std::string pattern;
  // In fnmatch a '[' opens a set, and "[[]" is the set that holds just that character, so "a[1]*"
  // becomes "a[[]1]*". FNM_NOESCAPE does the same service for the backslash.
  for (const char ch : source.substr(slash + 1)) pattern += ch == '[' ? std::string("[[]") : std::string(1, ch);
  std::vector<std::string> out;
  DIR* folder = ::opendir(prefix.c_str());
  // A folder that cannot be opened gives an empty list, the same answer as a pattern without
  // matches.
  if (!folder) return out;
  while (const dirent* e = ::readdir(folder)) {
    const std::string name = e->d_name;
    // A name beginning with '.' is an ordinary file: the pattern matches it as any other.
    if (name == "." || name == ".." || ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) != 0) continue;
    struct stat st {};
    const std::string path = prefix + name;
    // A link is judged by what it points to; a dangling one, or an entry deleted since it was
    // listed, is skipped.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A matching folder is listed as one entry and not descended into here.
      if (!subfolders) continue;
    } else if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kLargestFile) {
      // Devices, FIFOs and sockets are system files; larger files the layout cannot hold.
      continue;
    }
    out.push_back(path);
  }
  ::closedir(folder);
  // readdir promises no order, so sorting makes the same folder and pattern give the same sequence
  // each time.
  std::sort(out.begin(), out.end());
  return out;
}

const DispatchMap& CAutoView::dispatchMap() const {
  static const DispatchMap map = [] {
    auto currentPath = [](CDataView& view) -> std::string {
      DNode* dir = view.GetSelectedDirectory();
      return dir ? CDataView::GetNodePath(dir) : std::string();
    };
    // SetCurrentDir1 and SetCurrentDir2.
    auto setCurrent = [](CAutoObject& s, const std::string& given) {
      Call c(s, false);
      const std::string path = UpperLayoutPath(given);
      if (path.empty()) ThrowAutoError(11033);
      DNode* dir = V(s).FindNode(path);
      // Selecting the directory that is already current is skipped, which spares a rebuild of the
      // file list.
      if (dir && dir != c.view.GetSelectedDirectory()) {
        c.view.SelectDirectory(dir);
        c.view.RefreshFileList();
      }
      // A layout the tree has not shown yet selects nothing: the view opens it first.
      if (!dir || c.view.GetSelectedDirectory() != dir) {
        c.view.SetCurrentDirectory(path);
      }
      return Variant::Bool(true);
    };
    // A view command: whatever it throws is 11032.
    auto command = [](CAutoObject& s, void (CDataView::*handler)()) {
      Call c(s);
      try {
        (c.view.*handler)();
      } catch (const AutomationException&) {
        // An automation error keeps its own number; without this handler ahead of the general one
        // it could end as 11032.
        throw;
      } catch (const std::exception&) {
        ThrowAutoError(11032);
      }
      return Variant();
    };
    DispatchMap m;
    m.method("GetCurrentDir", VT_BSTR, {},
             [currentPath](CAutoObject& s, Args&) { return Variant::Bstr(currentPath(Call(s).view)); })
        .method("RebuildUIFileList", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  Call c(s);
                  // Without a selected directory there is no list to rebuild, but the cue card is
                  // considered in either case.
                  if (c.view.GetSelectedDirectory()) c.view.RefreshFileList();
                  c.view.ShowCueCardIfEmpty();
                  return Variant();
                })
        .method("GetDirectory", VT_DISPATCH, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  DNode* dir = V(s).FindNode(a[0].bstr());
                  if (!dir) return Variant::Dispatch(nullptr);
                  // The object is made before the selection moves, so a failed allocation leaves
                  // the view where it was. A successful call does change what the user sees
                  // selected.
                  Variant r = make<CAutoDir>(Ref<CAutoView>(&V(s)), dir);
                  c.view.SelectDirectory(dir);
                  c.view.RefreshFileList();
                  return r;
                })
        .method("AddItems1", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CDataView::OnAddItems); })
        .method("GetSubDirectories", VT_DISPATCH, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  // Here an empty string names the root, whereas in GetFiles it finds nothing and
                  // only a missing value names the root.
                  DNode* dir = a[0].bstr().empty() ? V(s).GetRootDirectory() : V(s).FindNode(a[0].bstr());
                  if (!dir) return Variant::Dispatch(nullptr);
                  return make<CAutoDirs>(Ref<CAutoView>(&V(s)), dir);
                })
        // A null string (no value) names the root; an empty one names nothing.
        .method("GetFiles", VT_DISPATCH, {VT_VARIANT},
                [](CAutoObject& s, Args& a) {
                  Call c(s, false);
                  DNode* dir = nullptr;
                  if (a[0].isEmpty()) {
                    Database* db = V(s).GetDatabase();
                    dir = db ? db->GetRootNode() : nullptr;
                  } else {
                    Variant text;
                    // A value of another type is converted to text first. Failing that is an
                    // argument error, while text that names no directory gives a null object.
                    if (!a[0].ChangeType(VT_BSTR, text)) ThrowAutoError(11033);
                    dir = V(s).FindNode(text.bstr());
                  }
                  if (!dir) return Variant::Dispatch(nullptr);
                  return make<CAutoFiles>(Ref<CAutoView>(&V(s)), dir);
                })
        .method("RemoveDirectory", VT_BOOL, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  // An empty path is an argument error; a path that names nothing answers false
                  // through RemovePath.
                  if (a[0].bstr().empty()) ThrowAutoError(11033);
                  return Variant::Bool(V(s).RemovePath(a[0].bstr()));
                })
        .method("MoveItem", VT_EMPTY, {}, [command](CAutoObject& s, Args&) { return command(s, &CDataView::OnMove); })
        .method("MoveDirectory", VT_BOOL, {VT_DISPATCH, VT_DISPATCH},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  auto* from = FromDispatch<CAutoDir>(a[0]);
                  auto* to = FromDispatch<CAutoDir>(a[1]);
                  if (!from || !to) ThrowAutoError(11033);
                  // Both objects are resolved before anything moves, so an error from the second
                  // leaves the layout unchanged.
                  DNode* node = from->Check();
                  DNode* target = to->Check();
                  return Variant::Bool(V(s).MoveNode(node, target));
                })
        .method("ImportMultisessionLayout", VT_BOOL, {},
                [command](CAutoObject& s, Args&) {
                  Call c(s);
                  dataview::DataDocument* doc = c.view.dataDocument();
                  engine::SesnDescriptor* first = doc ? doc->disc().GetFirstSession() : nullptr;
                  // A first session already imported answers false and the command does not run.
                  // Without a document or a first session, CanAddData alone decides.
                  if (!c.view.CanAddData() || (first && first->IsFSysImported())) return Variant::Bool(false);
                  command(s, &CDataView::OnImportSession);
                  return Variant::Bool(true);
                })
        .method("ValidateLayout", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CDataView::OnValidateLayout); })
        .method("SetCurrentDir1", VT_BOOL, {VT_BSTR},
                [setCurrent](CAutoObject& s, Args& a) { return setCurrent(s, a[0].bstr()); })
        .method("SetCurrentDir2", VT_BOOL, {VT_DISPATCH},
                [setCurrent](CAutoObject& s, Args& a) {
                  Call c(s);
                  auto* dir = FromDispatch<CAutoDir>(a[0]);
                  if (!dir) ThrowAutoError(11033);
                  // The object is turned into a path so that both forms share setCurrent. Unlike
                  // SetCurrentDir1, this form has stopped the optimizer by now.
                  return setCurrent(s, CDataView::GetNodePath(dir->Check()));
                })
        .method("GetPriorities", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  Call c(s);
                  return make<CAutoFilePriorities>(Ref<CAutoView>(&V(s)));
                })
        .method("AddItems2", VT_I4, {VT_BSTR, VT_BOOL, VT_DISPATCH},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  Family* family = familyArgument(a[2]);
                  if (AbsolutePathArgument(a[0].bstr()).empty()) ThrowAutoError(11033);
                  const bool subfolders = a[1].boolVal();
                  // Source paths are native: kept as given.
                  const std::vector<std::string> sources = CAutoView::ListSources(a[0].bstr(), subfolders);
                  ui::CWaitCursor wait;
                  // No match is not an error: the client gets 0, and otherwise the number that
                  // AddFiles returns.
                  if (sources.empty()) return Variant::I4(0);
                  return Variant::I4(c.view.AddFiles(sources, false, family, false, nullptr, subfolders));
                })
        .method("AddFile", VT_BOOL, {VT_BSTR, VT_BSTR, VT_DISPATCH, VT_BSTR, VT_BSTR, VT_I4, VT_I4, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  Call c(s);
                  ui::CWaitCursor wait;
                  // This may open the layout, so it comes before the selected directory is read
                  // below.
                  Database* db = V(s).GetDatabase();
                  Family* family = familyArgument(a[2]);
                  const std::string& source = AbsolutePathArgument(a[0].bstr());
                  const std::int32_t size = a[5].i4();
                  DNode* dir = c.view.GetSelectedDirectory();
                  // A refusal here is the answer false, not an error. The length test turns down
                  // "/ab", with 3 characters, and lets "/abc" pass; a size of 0 is refused.
                  if (!db || size <= 0 || source.size() <= 3 || source.find('/') == std::string::npos || !dir)
                    return Variant::Bool(false);
                  layoutdb::FileParams params;
                  params.familyId = 0;
                  // Size and time are taken from the client's arguments; they are not read from
                  // the source file here.
                  params.size = size;
                  params.time = a[6].i4();
                  // The sense is reversed: a true argument means that the source is not removable.
                  params.removable = a[7].boolVal() ? 0 : 1;
                  // Without a given name, "/srv/a/b.txt" yields "b.txt". The test above has made
                  // sure of a slash, so rfind finds one.
                  std::string name = a[1].bstr().empty() ? source.substr(source.rfind('/') + 1) : a[1].bstr();
                  // As Add Items names a source: on Joliet the name keeps its case.
                  params.name = c.view.LayoutNameOf(name);
                  params.sourcePath = source;
                  params.volumeLabel = UpperLayoutPath(a[3].bstr());
                  params.attributes = 0;
                  // The entry is stored under the folded label, the same form as in params, and
                  // only when label and value are both given.
                  if (!a[3].bstr().empty() && !a[4].bstr().empty())
                    engine::SetNameMapEntry(params.volumeLabel, a[4].bstr());
                  bool added = false;
                  // A name that is turned down here adds nothing, and the call ends with false
                  // after the view has been refreshed.
                  if (c.view.CheckFileName(dir, params.name, source)) {
                    if (params.removable)
                      if (dataview::DataDocument* doc = c.view.dataDocument())
                        doc->NoteRemovableFileSize(std::uint32_t(size));
                    FNode* made = nullptr;
                    added = dir->AddFile(&params, 0, &made, nullptr);
                    if (ui::CDocument* doc = c.view.GetDocument()) {
                      // Only a successful add marks the document as modified, but the views are
                      // told in both cases.
                      if (added) doc->SetModifiedFlag();
                      doc->UpdateAllViews(&c.view, dataview::kHintItemsAdded);
                    }
                    // The file was created with family id 0 and gets its family only here, once
                    // AddFile has supplied the node.
                    if (added && made && family) made->SetFamily(family);
                  }
                  c.view.SelectDirectory(dir);
                  c.view.RefreshFileList();
                  // GetDatabase above may have opened a layout for this call. If nothing was added
                  // and the layout is empty, the view is reset and the cue card considered again.
                  if (!added && c.view.IsLayoutEmpty()) {
                    c.view.ResetView();
                    c.view.ShowCueCardIfEmpty();
                  }
                  return Variant::Bool(added);
                })
        .method("GetFile", VT_DISPATCH, {VT_BSTR}, [](CAutoObject& s, Args& a) {
          Call c(s);
          const std::string path = UpperLayoutPath(a[0].bstr());
          // An empty path skips GetDatabase, so it cannot open a layout merely to find nothing.
          Database* db = path.empty() ? nullptr : V(s).GetDatabase();
          FNode* file = db ? db->GetFile(path) : nullptr;
          if (!file) return Variant::Dispatch(nullptr);
          return make<CAutoFile>(Ref<CAutoView>(&V(s)), file);
        });
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
