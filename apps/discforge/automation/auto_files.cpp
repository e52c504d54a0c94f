/*
 * Answers automation calls on a data layout's directories and files by turning them into
 * operations on database nodes and on the data view. A call first passes through Check, which
 * announces it to the view and then resolves the weak handle, so code after Check works with a
 * live node. Adding, renaming, moving and removing go through the view, while attributes of a file
 * are set on its node directly. The objects handed out share one reference to the automation view.
 * Files can be counted or indexed only while their directory's file list is loaded, and the file
 * object takes its own use of a loaded list to keep its handle alive.
 */
#include "apps/discforge/automation/auto_files.h"

#include <sys/stat.h>

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_priorities.h"
#include "apps/discforge/dataview/data_view.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "ui/core/wait_cursor.h"

namespace discforge::automation {

using dataview::CDataView;
using layoutdb::AllNode;
using layoutdb::DNode;
using layoutdb::Family;
using layoutdb::FNode;

namespace {

// The DataMode value that stands for a real-time file towards clients. It is never stored as a
// mode: the file keeps kMode2Form2 and a separate flag, and the property translates both ways.
constexpr int kRealTimeMode = 100;

// Makes an automation object and wraps it for the return value. The arguments are evaluated before
// the allocation, so a Check among them that throws leaves nothing to free. A failed allocation is
// reported to the client as 11030 instead of std::bad_alloc.
template <class T, class... A>
Variant newFileObject(A&&... args) {
  T* made = new (std::nothrow) T(std::forward<A>(args)...);
  if (!made) ThrowAutoError(11030);
  return Variant::Dispatch(Ref<CAutoObject>::Adopt(made));
}

// Takes the family out of a priority object passed by the client. A value that holds no
// CAutoFilePriority is refused with 11033.
Family* fileFamilyArgument(const Variant& v) {
  auto* priority = FromDispatch<CAutoFilePriority>(v);
  if (!priority) ThrowAutoError(11033);
  return priority->family();
}

// A dialog of the view: whatever it throws is 11032.
template <class F>
void dialog(F run) {
  // Automation errors are caught first and passed on, so a number already chosen, for example by
  // BeginCall, reaches the client unchanged. Other standard exceptions lose their own text and
  // become 11032.
  try {
    run();
  } catch (const AutomationException&) {
    throw;
  } catch (const std::exception&) {
    ThrowAutoError(11032);
  }
}

// CAutoDir's AddSubDirectory and CAutoDirs' Add.
Variant addSubdirectory(CAutoView& view, DNode* dir, Args& a) {
  // The arguments are name, flag and priority, in that order. The priority is examined before
  // anything is added, so a wrong object leaves the layout as it was.
  Family* family = fileFamilyArgument(a[2]);
  DNode* made = view.AddSourceFolder(dir, a[0].bstr(), a[1].boolVal(), family);
  // A folder that could not be made is answered with a null object, not with an error, so the
  // client has to test the result.
  if (!made) return Variant::Dispatch(nullptr);
  // On success the view moves to the new directory and reloads its list. This is a visible side
  // effect of both callers.
  CDataView& v = view.BeginCall(false);
  v.SelectDirectory(made);
  v.RefreshFileList();
  return newFileObject<CAutoDir>(Ref<CAutoView>(&view), made);
}

// A file of D by name: subdirectories first, as the database looks; names the layout keeps in
// upper case are found in any case.
FNode* findFile(DNode* dir, const std::string& name) {
  // The name is tried as given and only then in upper case, so "readme.txt" can still find
  // "README.TXT". Because subdirectories come first, a directory of the wanted name makes the
  // lookup end in file not found. The test for 'F' is also what makes the cast to FNode valid.
  AllNode* node = dir->ValidateName(name);
  if (!node) node = dir->ValidateName(UpperLayoutPath(name));
  if (!node || node->GetType() != 'F') ThrowFileNotFound(name);
  return static_cast<FNode*>(node);
}

}  // namespace

// ---- CAutoDir

DNode* CAutoDir::Check() {
  // The handle is read after BeginCall, not before, so a directory that went by the end of that
  // call is caught here. Callers must not keep the returned pointer beyond their own call.
  view_->BeginCall(true);
  DNode* dir = dir_.get();
  if (!dir) ThrowAutoError(11001);
  return dir;
}

// The map is built at the first request and then shared by all CAutoDir objects. Its functions
// must therefore hold no object of their own; they reach the current one through the argument s.
const DispatchMap& CAutoDir::dispatchMap() const {
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoDir& { return static_cast<CAutoDir&>(s); };
    DispatchMap m;
    m.property(
         "Name", VT_BSTR, [self](CAutoObject& s, Args&) { return Variant::Bstr(self(s).Check()->GetName()); },
         [self](CAutoObject& s, const Variant& v) {
           DNode* dir = self(s).Check();
           // The root is the directory without a parent, and its name cannot be changed this way:
           // 11003.
           if (!dir->GetParent()) ThrowAutoError(11003);
           CDataView& view = self(s).view_->BeginCall(false);
           view.RenameNode(dir, view.LayoutNameOf(v.bstr()));  // on Joliet as given
         })
        .method("GetSubDirectories", VT_DISPATCH, {},
                [self](CAutoObject& s, Args&) { return newFileObject<CAutoDirs>(self(s).view_, self(s).Check()); })
        .method("Files", VT_DISPATCH, {},
                [self](CAutoObject& s, Args&) { return newFileObject<CAutoFiles>(self(s).view_, self(s).Check()); })
        .method("ShowProperties", VT_EMPTY, {},
                [self](CAutoObject& s, Args&) {
                  // Check has already stopped the worker, so the BeginCall(false) inside the
                  // dialog only fetches the view without asking for that again.
                  DNode* dir = self(s).Check();
                  dialog([&] { self(s).view_->BeginCall(false).EditNodeProperties(dir); });
                  return Variant();
                })
        .method("Remove", VT_BOOL, {},
                [self](CAutoObject& s, Args&) {
                  DNode* dir = self(s).Check();
                  const bool removed = self(s).view_->RemoveNode(dir);
                  // The handle is dropped whatever RemoveNode answered. After this call the object
                  // is spent: further calls on it end in 11001, and the client must fetch the
                  // directory again if it still exists.
                  self(s).dir_.reset();
                  return Variant::Bool(removed);
                })
        .method("Move", VT_BOOL, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  DNode* dir = self(s).Check();
                  DNode* target = self(s).view_->FindNode(a[0].bstr());
                  // A target path that names no directory is an error here, whereas CAutoFile's
                  // Move answers false for it.
                  if (!target) ThrowAutoError(11033);
                  return Variant::Bool(self(s).view_->MoveNode(dir, target));
                })
        .method("AddSubDirectory", VT_DISPATCH, {VT_BSTR, VT_BOOL, VT_DISPATCH},
                [self](CAutoObject& s, Args& a) { return addSubdirectory(*self(s).view_, self(s).Check(), a); })
        .method("GetParentDirectory", VT_DISPATCH, {}, [self](CAutoObject& s, Args&) {
          DNode* parent = self(s).Check()->GetParent();
          // The root has nothing above it and answers 11050.
          if (!parent) ThrowAutoError(11050);
          // The result is made before the view is touched, so a failed allocation leaves the
          // selection where it was. Afterwards the view shows the parent, which means that asking
          // for the parent also navigates.
          Variant r = newFileObject<CAutoDir>(self(s).view_, parent);
          CDataView& v = self(s).view_->BeginCall(false);
          v.SelectDirectory(parent);
          v.RefreshFileList();
          return r;
        });
    return m;
  }();
  return map;
}

// ---- CAutoDirs

DNode* CAutoDirs::Check() {
  // Only the directory that owns the collection is checked. Its subdirectories are looked up
  // afresh at each access, so the collection itself holds no handles to them.
  view_->BeginCall(true);
  DNode* dir = dir_.get();
  if (!dir) ThrowAutoError(11001);
  return dir;
}

// The number is read from the directory each time and may differ between two calls when the layout
// changes in between.
std::int32_t CAutoDirs::EnumCount() { return Check()->GetSDirCount(); }

// A position without a subdirectory raises 11001, while ItemByID answers the same case with a null
// object.
Ref<CAutoObject> CAutoDirs::EnumItem(std::int32_t n) {
  DNode* sub = Check()->GetSDirAt(n);
  if (!sub) ThrowAutoError(11001);
  return Ref<CAutoObject>::Adopt(new CAutoDir(view_, sub));
}

const DispatchMap& CAutoDirs::dispatchMap() const {
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoDirs& { return static_cast<CAutoDirs&>(s); };
    DispatchMap m;
    m.method("Count", VT_I4, {}, [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check()->GetSDirCount()); })
        // A layout path from the root, not a name below this directory.
        .method("Item", VT_DISPATCH, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  // The result is not needed, since the path starts at the root. The call still
                  // makes a collection whose directory is gone fail with 11001, and it stops the
                  // worker before the search.
                  self(s).Check();
                  DNode* dir = self(s).view_->FindNode(a[0].bstr());
                  return dir ? newFileObject<CAutoDir>(self(s).view_, dir) : Variant::Dispatch(nullptr);
                })
        .method("ItemByID", VT_DISPATCH, {VT_I4},
                [self](CAutoObject& s, Args& a) {
                  DNode* dir = self(s).Check();
                  // Negative numbers are turned into no object here and never reach GetSDirAt. A
                  // null from GetSDirAt itself gives the client the same answer.
                  DNode* sub = a[0].i4() < 0 ? nullptr : dir->GetSDirAt(a[0].i4());
                  return sub ? newFileObject<CAutoDir>(self(s).view_, sub) : Variant::Dispatch(nullptr);
                })
        // "\A\B" from the root; any other text a name below this directory.
        .method("Remove", VT_BOOL, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  DNode* dir = self(s).Check();
                  const std::string& arg = a[0].bstr();
                  // Without this test front() would read an empty string, and the path built below
                  // would name this directory itself instead of something in it.
                  if (arg.empty()) ThrowAutoError(11033);
                  std::string path = arg;
                  if (arg.front() != '\\') {
                    // With this directory at "\A", the argument "B" becomes "\A\B". A path that
                    // already ends in a backslash gets no second one. The call to back() relies on
                    // GetNodePath giving at least one character.
                    path = CDataView::GetNodePath(dir);
                    if (path.back() != '\\') path += '\\';
                    path += arg;
                  }
                  return Variant::Bool(self(s).view_->RemovePath(path));
                })
        .method("Add", VT_DISPATCH, {VT_BSTR, VT_BOOL, VT_DISPATCH},
                [self](CAutoObject& s, Args& a) { return addSubdirectory(*self(s).view_, self(s).Check(), a); })
        .method("GetBaseName", VT_BSTR, {},
                [self](CAutoObject& s, Args&) { return Variant::Bstr(self(s).Check()->GetName()); })
        .newEnum([self](CAutoObject& s, Args&) {
          // The check comes first so that a directory that has gone is reported when the
          // enumeration starts, not at its first item.
          self(s).Check();
          return newFileObject<CCollectionEnum<CAutoDirs, std::int32_t>>("CDirEnum", self(s));
        })
        .defaultItem();
    return m;
  }();
  return map;
}

// ---- CAutoFiles

DNode* CAutoFiles::Check(bool stopOptimizer) {
  // Passing false lets a pure lookup, such as Item, go on without stopping the optimizer. Calls
  // that change the layout keep the default.
  view_->BeginCall(stopOptimizer);
  DNode* dir = dir_.get();
  if (!dir) ThrowAutoError(11001);
  return dir;
}

std::int32_t CAutoFiles::EnumCount() {
  DNode* dir = Check();
  // Takes a use of the file list for the count and gives it back afterwards, so the number of
  // users is the same as before. The count has to be read between the two calls, while the list is
  // sure to be loaded.
  dir->CacheFiles(1);
  const int count = dir->GetFileCount();
  dir->CacheFiles(0);
  return count;
}

Ref<CAutoObject> CAutoFiles::EnumItem(std::int32_t n) {
  DNode* dir = Check();
  // The list is loaded if nobody uses it and is deliberately not released here. The CAutoFile made
  // below takes its own use only of a loaded list, and the node handle goes when the list is
  // released.
  if (dir->CacheUsers() == 0) dir->CacheFiles(1);
  // Positions start at 0: with three files, 0 to 2 are valid and 3 raises 11000.
  if (n < 0 || n >= dir->GetFileCount()) ThrowAutoError(11000);
  return Ref<CAutoObject>::Adopt(new CAutoFile(view_, dir->GetFileAt(n)));
}

const DispatchMap& CAutoFiles::dispatchMap() const {
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoFiles& { return static_cast<CAutoFiles&>(s); };
    DispatchMap m;
    m.method("Count", VT_I4, {}, [self](CAutoObject& s, Args&) { return Variant::I4(self(s).EnumCount()); })
        .method("ItemByID", VT_DISPATCH, {VT_I4},
                [self](CAutoObject& s, Args& a) {
                  DNode* dir = self(s).Check();
                  // Loaded as the lookup by name loads it, and left loaded for the object.
                  if (dir->CacheUsers() == 0) dir->CacheFiles(1);
                  const std::int32_t n = a[0].i4();
                  // Out of range is a null object for this method, unlike EnumItem, which raises
                  // 11000 for the same number.
                  if (n < 0 || n >= dir->GetFileCount()) return Variant::Dispatch(nullptr);
                  return newFileObject<CAutoFile>(self(s).view_, dir->GetFileAt(n));
                })
        .method("Item", VT_DISPATCH, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  // The lookup throws when no such file exists, so a client never receives a null
                  // object from this method.
                  return newFileObject<CAutoFile>(self(s).view_, findFile(self(s).Check(false), a[0].bstr()));
                })
        .method("Remove", VT_BOOL, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  // A missing file raises an error here, so the method returns true or does not
                  // return at all. The pointer must not be used after RemoveNode below.
                  FNode* file = findFile(self(s).Check(), a[0].bstr());
                  CDataView& view = self(s).view_->BeginCall(true);
                  view.RemoveNode(file, true, false);
                  // The removal went straight to the data view, so the document is marked as
                  // modified and its views are told about it here.
                  if (ui::CDocument* doc = view.GetDocument()) {
                    doc->SetModifiedFlag();
                    doc->UpdateAllViews(&view, dataview::kHintItemsDeleted);
                  }
                  return Variant::Bool(true);
                })
        .method("Add", VT_DISPATCH, {VT_BSTR, VT_DISPATCH},
                [self](CAutoObject& s, Args& a) {
                  DNode* dir = self(s).Check();
                  // The priority is judged before the source path, so a call with both wrong gets
                  // 11033 and not the file error.
                  Family* family = fileFamilyArgument(a[1]);
                  std::string source = AbsolutePathArgument(a[0].bstr());
                  // Only an existing source that is not a directory is accepted. Folders are added
                  // through AddSubDirectory and the Add of CAutoDirs.
                  struct stat st {};
                  if (source.empty() || ::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                    ThrowFileNotFound(source);
                  if (source.size() > 1 && source.back() == '/') source.pop_back();
                  const std::size_t slash = source.rfind('/');
                  // Such characters are legal in a file name on this platform, so the file may
                  // well exist. It is still answered with a null object, and nothing is added.
                  if (source.find_first_of("*?") != std::string::npos || slash == std::string::npos)
                    return Variant::Dispatch(nullptr);
                  // For "/data/img/a.bin" the last slash is at 9 and the name is "a.bin". It is
                  // needed later to find the new node.
                  const std::string name = source.substr(slash + 1);
                  DNode* found = nullptr;
                  {
                    // The block limits the wait cursor to the adding itself, so it is gone before
                    // the view is refreshed.
                    ui::CWaitCursor wait;
                    found = self(s).view_->AddSources(dir, {source}, std::string(), false, family);
                  }
                  if (!found) return Variant::Dispatch(nullptr);
                  // The view is switched and refreshed before the node is looked up. Either step
                  // can release a file list together with its handles, so a node fetched earlier
                  // could be dead by the time it is wrapped. The search uses the directory that
                  // AddSources returned, not the one the call started from.
                  CDataView& view = self(s).view_->BeginCall(false);
                  view.SelectDirectory(found);
                  view.RefreshFileList();
                  AllNode* node = found->ValidateName(UpperLayoutPath(name));
                  if (!node || node->GetType() != 'F') return Variant::Dispatch(nullptr);
                  return newFileObject<CAutoFile>(self(s).view_, static_cast<FNode*>(node));
                })
        .newEnum([self](CAutoObject& s, Args&) {
          self(s).Check();
          return newFileObject<CCollectionEnum<CAutoFiles, std::int32_t>>("CFileEnum", self(s));
        })
        .defaultItem();
    return m;
  }();
  return map;
}

// ---- CAutoFile

CAutoFile::CAutoFile(Ref<CAutoView> view, FNode* file) : view_(std::move(view)), file_(file) {
  // A use is taken only if the list is loaded already; the constructor never loads it. held_ is
  // set only together with that use, so the destructor knows whether there is one to give back. A
  // null file leaves both handles empty.
  DNode* dir = file ? file->GetParent() : nullptr;
  if (dir && dir->CacheUsers() > 0) {
    dir->CacheFiles(1);
    held_.reset(dir);
  }
}

// Gives back the use taken in the constructor, and nothing if none was taken. The test of
// CacheUsers keeps the count from being lowered when the list has been dropped in the meantime.
CAutoFile::~CAutoFile() {
  // A directory handle that went took its file list with it.
  if (DNode* dir = held_.get(); dir && dir->CacheUsers() > 0) dir->CacheFiles(0);
}

FNode* CAutoFile::Check(bool stopOptimizer) {
  view_->BeginCall(stopOptimizer);
  FNode* file = file_.get();
  if (!file) {
    file_.reset();
    ThrowAutoError(11000);
  }
  return file;
}

const DispatchMap& CAutoFile::dispatchMap() const {
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoFile& { return static_cast<CAutoFile&>(s); };
    // Entries that go through this helper stop the optimizer, even when they only read a value.
    auto file = [self](CAutoObject& s) { return self(s).Check(); };
    // Shared by FileName and GetFullPath. FileName therefore reads as a full layout path, although
    // its setter takes the bare name.
    auto path = [file](CAutoObject& s, Args&) { return Variant::Bstr(CDataView::GetNodePath(file(s))); };
    DispatchMap m;
    m.property("FileName", VT_BSTR, path,
               [self, file](CAutoObject& s, const Variant& v) {
                 FNode* f = file(s);
                 if (v.bstr().empty()) ThrowAutoError(11033);
                 CDataView& view = self(s).view_->BeginCall(false);
                 std::string name = view.LayoutNameOf(v.bstr());  // on Joliet as given
                 // A name the disc refuses is corrected as Add Items corrects it; one that another
                 // item holds would hide that item on the disc.
                 std::string source;
                 // CheckFileName comes before the search for a clash because it may correct the
                 // name, and it is the corrected name that must be free.
                 if (!view.CheckFileName(f->GetParent(), name, f->GetSourcePath(source))) ThrowAutoError(11033);
                 // Finding the file itself is no clash, so setting the name it already has
                 // succeeds, and the next line then skips the rename.
                 if (AllNode* other = f->GetParent()->ValidateName(name); other && other != f) ThrowAutoError(11033);
                 if (name != f->GetName()) view.RenameNode(f, name);
               })
        .property(
            "TrackNumber", VT_I2, [file](CAutoObject& s, Args&) { return Variant::I2(file(s)->GetTrackNumber()); },
            [file](CAutoObject& s, const Variant& v) { file(s)->SetTrackNumber(std::uint8_t(v.i2() & 0xFF)); })
        .property(
            "FilePriority", VT_DISPATCH,
            [self, file](CAutoObject& s, Args&) {
              // A file without a family reads as a null object, but writing a null object back is
              // refused with 11033.
              Family* family = file(s)->GetFamily();
              return family ? newFileObject<CAutoFilePriority>(self(s).view_, family) : Variant::Dispatch(nullptr);
            },
            [file](CAutoObject& s, const Variant& v) {
              FNode* f = file(s);
              auto* priority = FromDispatch<CAutoFilePriority>(v);
              Family* family = priority ? priority->family() : nullptr;
              if (!family) ThrowAutoError(11033);
              // A family the file does not accept has its own number, 11041, so a client can tell
              // it from a wrong argument.
              if (!f->SetFamily(family)) ThrowAutoError(11041);
            })
        .property(
            "DataMode", VT_I2,
            [file](CAutoObject& s, Args&) {
              FNode* f = file(s);
              // The flag wins over the stored mode: a file that has it reads 100 whatever
              // GetDataMode says.
              return Variant::I2(std::int16_t(f->GetRealTimeFlag() ? kRealTimeMode : int(f->GetDataMode())));
            },
            // Real time is mode 3 with the flag; any other mode clears the flag, or the file would
            // read 100 for ever.
            [file](CAutoObject& s, const Variant& v) {
              FNode* f = file(s);
              const int mode = v.i2();
              if (mode == kRealTimeMode) {
                f->SetDataMode(layoutdb::kMode2Form2);
                f->SetRealTimeFlag(1);
              } else {
                f->SetDataMode(DataMode(mode));
                f->SetRealTimeFlag(0);
              }
            })
        .property(
            "Padding", VT_I4, [file](CAutoObject& s, Args&) { return Variant::I4(file(s)->GetPadding()); },
            [file](CAutoObject& s, const Variant& v) { file(s)->SetPadding(v.i4()); })
        .method("GetSourcePath", VT_BSTR, {},
                [file](CAutoObject& s, Args&) {
                  std::string out;
                  return Variant::Bstr(file(s)->GetSourcePath(out));
                })
        .method("GetVolumeLabel", VT_BSTR, {},
                [file](CAutoObject& s, Args&) {
                  std::string out;
                  return Variant::Bstr(file(s)->GetVolumeLabel(out));
                })
        .method("IsOnRemovableMedia", VT_BOOL, {},
                [file](CAutoObject& s, Args&) { return Variant::Bool(file(s)->IsOnRemovableMedia()); })
        .method("IsAlreadyOnFSys", VT_BOOL, {},
                [file](CAutoObject& s, Args&) { return Variant::Bool(file(s)->IsAlreadyOnFSys()); })
        // A null string (no value) is refused; a path that names no directory moves nothing.
        .method("Move", VT_BOOL, {VT_VARIANT},
                [self, file](CAutoObject& s, Args& a) {
                  // The argument is a variant, so anything that ChangeType can turn into text is
                  // taken as the path. Emptiness is tested separately, so that a missing value is
                  // refused whatever the conversion would make of it.
                  FNode* f = file(s);
                  Variant target;
                  if (a[0].isEmpty() || !a[0].ChangeType(VT_BSTR, target)) ThrowAutoError(11033);
                  DNode* dir = self(s).view_->FindNode(target.bstr());
                  return Variant::Bool(dir && self(s).view_->MoveNode(f, dir));
                })
        .method("ShowProperties", VT_EMPTY, {},
                [self, file](CAutoObject& s, Args&) {
                  FNode* f = file(s);
                  dialog([&] { self(s).view_->BeginCall(false).EditNodeProperties(f); });
                  return Variant();
                })
        .method("GetFullPath", VT_BSTR, {}, path)
        .method("IsFixed", VT_BOOL, {}, [file](CAutoObject& s, Args&) { return Variant::Bool(file(s)->IsFixed()); })
        .method("SetFixedLogicalBlockNumber", VT_I4, {VT_I4},
                [file](CAutoObject& s, Args& a) { return Variant::I4(file(s)->SetFixedLBN(a[0].i4())); })
        .method("SetNonDeletable", VT_EMPTY, {VT_BOOL},
                [file](CAutoObject& s, Args& a) {
                  file(s)->SetNotDeletable(a[0].boolVal() ? 1 : 0);
                  return Variant();
                })
        .method("IsNotDeletable", VT_BOOL, {},
                [file](CAutoObject& s, Args&) { return Variant::Bool(file(s)->IsNotDeletable()); })
        .method("SetFixedTrackNumber", VT_EMPTY, {VT_I2},
                [file](CAutoObject& s, Args& a) {
                  // Only the low byte is kept: 300 arrives as 44, and -1 as 255.
                  file(s)->SetFixedTrackNumber(std::uint8_t(a[0].i2() & 0xFF));
                  return Variant();
                })
        .method("GetLogicalFileSize", VT_I4, {},
                [file](CAutoObject& s, Args&) { return Variant::I4(file(s)->GetSize()); })
        .method("GetPhysicalFileSize", VT_I4, {},
                [file](CAutoObject& s, Args&) { return Variant::I4(file(s)->GetSourceFileSize()); })
        .method("GetEmbeddedSubheaders", VT_BOOL, {},
                [file](CAutoObject& s, Args&) { return Variant::Bool(file(s)->HasEmbeddedSubheaders()); })
        .method("SetEmbeddedSubheaders", VT_EMPTY, {VT_BOOL, VT_I4},
                [file](CAutoObject& s, Args& a) {
                  file(s)->SetEmbeddedSubheadersFlag(a[0].boolVal() ? 1 : 0, a[1].i4());
                  return Variant();
                })
        .method("GetLogicalBlockNumber", VT_I4, {},
                [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check(false)->GetLBN()); })
        .method("GetFileNumber", VT_I2, {},
                [file](CAutoObject& s, Args&) { return Variant::I2(file(s)->GetFileNumber()); })
        .method("SetFileNumber", VT_EMPTY, {VT_I2}, [file](CAutoObject& s, Args& a) {
          file(s)->SetFileNumber(a[0].i2());
          return Variant();
        });
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
