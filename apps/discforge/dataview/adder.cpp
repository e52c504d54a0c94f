// The adder: enters files and folders of the user's disks into the layout below a directory.
#include <QApplication>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "apps/discforge/dataview/add_dialogs.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/dataview_strings.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/folder_prefetch.h"
#include "apps/discforge/dataview/source_folder.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/file_system.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/profile_store.h"
#include "platform/core/volume.h"
#include "ui/core/message_box.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::DNode;
using layoutdb::FileParams;
using layoutdb::FNode;

struct CDataView::AddUnit {
  DNode* target = nullptr;
  std::vector<std::string> paths;
  std::unordered_set<std::string> names;  // the target's names, upper case
  // What this add gives the target, upper case: the names it entered, and the names its sources
  // keep as they are (read at the first correction, from `listing` or else `paths`).
  std::unordered_set<std::string> entered, kept;
  bool keptRead = false;
  const std::vector<SourceEntry>* listing = nullptr;
  std::unordered_map<std::string, unsigned> lastNumber;  // per correction that met one of them
  // The target's files imported from the disc, by the key of their identifier there: the names
  // they were written for spell alike.
  std::unordered_map<std::string, std::string> imported;
  std::string folder;  // the source folder walked into the target; empty for the chosen items
  // Which imported file or directory is which source's, where the names show it (read once):
  // the source path of each claimed name's key, and each source's claimed name.
  bool claimsRead = false;
  std::unordered_map<std::string, std::string> ownerOf, claimOf;
  // Sources that spell alike under the disc's convention (twins, or names the disc numbered): the
  // group of each source, and each group's imported files that its sources replace.
  std::unordered_map<std::string, std::string> groupOf;
  std::unordered_map<std::string, std::vector<std::string>> oldOfGroup;
};

namespace {

QString shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// Sizes and times are 32-bit in the layout.
constexpr std::uint64_t kLargestFile = 0x7FFFFFFF;
// "~999999" leaves an 8.3 name one character of its own.
constexpr unsigned kMaxCorrectionNumber = 999999;

// Closes a target's file cache on every way out of a walk.
struct CacheScope {
  explicit CacheScope(DNode* d) : dir(d) { dir->CacheFiles(1); }
  ~CacheScope() { dir->CacheFiles(0); }
  DNode* dir;
};

std::string leafOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The canonical path of a source (links resolved); empty when it cannot be resolved.
std::string realPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// Whether the folder `outer` is `inner` or holds it, both canonical.
bool holdsPath(const std::string& outer, const std::string& inner) {
  if (outer == "/" || outer == inner) return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

// The key of a name in a unit's map: names that differ only in case are one name there.
std::string nameKey(const std::string& name) {
  const QByteArray bytes = QByteArray::fromStdString(name);
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() == bytes) return text.toUpper().toStdString();
  std::string out = name;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Byte offsets where the characters of a UTF-8 name begin, and its end.
std::vector<std::size_t> charStarts(const std::string& s) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(s.size());
  return at;
}

// `base` with "~n" (or "_n" where '~' is no valid character) and `ext`, the base cut by whole
// characters until the file system takes the name; empty when it takes none.
std::string numberedName(const std::string& base, const std::string& ext, unsigned n,
                         const std::function<bool(const std::string&)>& valid) {
  const std::vector<std::size_t> starts = charStarts(base);
  for (const char* mark : {"~", "_"}) {
    const std::string tag = mark + std::to_string(n);
    for (std::size_t k = starts.size(); k-- > 0;) {
      const std::string name = base.substr(0, starts[k]) + tag + ext;
      if (valid(name)) return name;
    }
  }
  return {};
}

}  // namespace

void CDataView::readKeptNames(AddUnit& unit) {
  if (unit.keptRead) return;
  unit.keptRead = true;
  fsgen::FileSystem* fs = GetFileSystem();
  if (!fs) return;
  auto keep = [&](const std::string& sourceName) {
    std::string name = layoutName(sourceName), asDir = name;
    if (fs->IsFileNameValid(name) || fs->IsDirNameValid(asDir)) unit.kept.insert(nameKey(name));
  };
  if (unit.listing) {
    for (const SourceEntry& e : *unit.listing)
      if (!e.isSystem) keep(e.name);
  } else {
    for (const std::string& path : unit.paths) keep(leafOf(path));
  }
}

void CDataView::keepCorrectionApart(AddUnit& unit, std::string& name, bool directory, bool corrected,
                                    const std::string* source) {
  fsgen::FileSystem* fs = GetFileSystem();
  if (!fs) return;
  const std::string key = nameKey(name);
  // A file the disc's last session holds for another source is that one's, as if this add entered it.
  const bool othersFile = !directory && claimedByOther(unit, name, source);
  // A name the layout held before this add is no clash of this add's making: the replace question
  // decides. A name kept as it is meets only what this add entered: the source that keeps it is
  // among the kept ones.
  if (!corrected && !unit.entered.count(key) && !othersFile) return;
  readKeptNames(unit);
  if (!unit.entered.count(key) && !unit.kept.count(key) && !othersFile) return;
  const auto valid = [&](const std::string& candidate) {
    std::string n = candidate;
    return (directory ? fs->IsDirNameValid(n) : fs->IsFileNameValid(n)) != 0;
  };
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // Numbers go on from the last one this correction took: many names shortened alike stay linear.
  unsigned& n = unit.lastNumber[key];
  while (n < kMaxCorrectionNumber) {
    const std::string candidate = numberedName(base, ext, ++n, valid);
    if (candidate.empty()) return;
    const std::string k = nameKey(candidate);
    if (!unit.names.count(k) && !unit.kept.count(k)) {
      name = candidate;
      return;
    }
    // A number the layout held before: a folder added anew meets its own earlier numbering there
    // (the folder question decides), a file only where it came from this source.
    if (unit.names.count(k) && !unit.entered.count(k) &&
        (directory || (source && heldFrom(unit, candidate, *source)))) {
      name = candidate;
      return;
    }
  }
}

bool CDataView::heldFrom(AddUnit& unit, const std::string& name, const std::string& source) {
  AllNode* held = existingNamed(unit.target, name);
  if (!held) held = importedNamed(unit, name);
  if (!held || held->GetType() != 'F') return false;
  auto* file = static_cast<FNode*>(held);
  std::string path;
  if (file->GetSourcePath(path) == source) return true;
  // A file imported from the disc's last session knows no source: its name is the number this
  // folder's numbering gave one of its files when it was written, so the file that takes the
  // number again replaces it, unless the names show it is another source's (never unchanged: see
  // sameFile).
  if (!path.empty() || !file->IsAlreadyOnFSys()) return false;
  readClaims(unit);
  if (const auto owner = unit.ownerOf.find("F" + claimKey(file->GetName())); owner != unit.ownerOf.end())
    return owner->second == source;
  const auto group = unit.groupOf.find(source);
  for (const auto& [gkey, old] : unit.oldOfGroup)
    if (std::find(old.begin(), old.end(), file->GetName()) != old.end())
      return group != unit.groupOf.end() && group->second == gkey;
  return true;
}

int CDataView::sessionConvention() {
  if (sessionConvention_ >= 0) return sessionConvention_;
  fsgen::FileSystem* fs = GetFileSystem();
  layoutdb::Database* db = GetDatabase();
  sessionConvention_ = fs ? int(fs->GetFileSysType()) : int(fsgen::kFSysMsDos);
  importedDirs_.clear();
  if (!fs || !db || !fs->IsFSysImported()) return sessionConvention_;
  // The names the disc's last session holds: its files, and the folders on their way.
  std::vector<std::string> files, dirs;
  std::string source;
  const std::function<bool(DNode*)> walk = [&](DNode* d) {
    bool holds = false;
    d->ExpandNode(1);
    for (DNode* sub = d->GetFirstSubdir(); sub; sub = sub->GetNextSibling())
      if (walk(sub)) {
        holds = true;
        dirs.push_back(sub->GetName());
      }
    CacheScope cache(d);
    for (int i = 0; i < d->GetFileCount(); ++i) {
      FNode* f = d->GetFileAt(i);
      if (f && f->IsAlreadyOnFSys() && f->GetSourcePath(source).empty()) {
        holds = true;
        files.push_back(f->GetName());
      }
    }
    if (holds) importedDirs_.insert(d->GetRecordNumber());
    return holds;
  };
  if (keepCase_ || !walk(db->GetRootNode())) return sessionConvention_;
  // The narrowest convention that makes every one of them: the names its sources got are the
  // names they get under it. The layout took a convention at least as wide at the import.
  for (const fsgen::FSysType c : {fsgen::kFSysIso9660, fsgen::kFSysMsDos, fsgen::kFSysLongNames}) {
    bool all = true;
    for (const std::string& name : files) {
      // An identifier written for a name ending in '.' came back without it.
      std::string plain = name, dotted = name + ".";
      all = all && (fs->IsFileNameValid(plain, c) || fs->IsFileNameValid(dotted, c));
    }
    for (const std::string& name : dirs) all = all && fs->NameUnder(name, c, true) == name;
    if (all || c == fs->GetFileSysType()) {
      sessionConvention_ = int(c);
      break;
    }
  }
  return sessionConvention_;
}

std::string CDataView::nameUnderSession(const std::string& sourceName, bool directory) {
  std::string name = layoutName(sourceName);
  fsgen::FileSystem* fs = GetFileSystem();
  if (!fs) return name;
  if (keepCase_) {
    if (directory && !fs->IsDirNameValid(name)) fs->MakeDirNameValid(name);
    if (!directory && !fs->IsFileNameValid(name)) fs->MakeFileNameValid(name);
    return name;
  }
  return fs->NameUnder(name, fsgen::FSysType(sessionConvention()), directory);
}

std::string CDataView::claimKey(const std::string& name) {
  fsgen::FileSystem* fs = GetFileSystem();
  return nameKey(fs ? fs->DiscNameKey(name) : name);
}

void CDataView::readClaims(AddUnit& unit) {
  if (unit.claimsRead) return;
  unit.claimsRead = true;
  if (!GetFileSystem()) return;
  sessionConvention();
  // What the target holds from the disc: files, and folders that hold some.
  struct Held {
    std::string name;
    bool dir;
  };
  std::vector<Held> held;
  for (const auto& [key, name] : unit.imported) held.push_back({name, false});
  for (DNode* d = unit.target->GetFirstSubdir(); d; d = d->GetNextSibling())
    if (importedDirs_.count(d->GetRecordNumber())) held.push_back({d->GetName(), true});
  if (held.empty()) return;
  struct Source {
    std::string path, name;
    bool dir;
  };
  std::vector<Source> sources;
  if (unit.listing) {
    for (const SourceEntry& e : *unit.listing)
      if (!e.isSystem) sources.push_back({joinPath(unit.folder, e.name), e.name, e.isDir});
  } else {
    for (const std::string& path : unit.paths) {
      SourceEntry st;
      if (statSource(path, st)) sources.push_back({path, leafOf(path), st.isDir});
    }
  }
  // Sources grouped by the name the disc's convention gives them, folders apart from files.
  const auto kindOf = [](bool dir) { return std::string(dir ? "D" : "F"); };
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  std::vector<std::string> written(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    written[i] = nameUnderSession(sources[i].name, sources[i].dir);
    groups[kindOf(sources[i].dir) + claimKey(written[i])].push_back(i);
  }
  const auto split = [](const std::string& name, std::string& base, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    base = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : name.substr(dot);
  };
  // Each held entry belongs to the group whose name it is, or the one group whose name its "~n"
  // (or "_n") numbers.
  std::unordered_map<std::string, std::vector<std::string>> heldOf;
  for (const Held& h : held) {
    const std::string key = kindOf(h.dir) + claimKey(h.name);
    if (groups.count(key)) {
      heldOf[key].push_back(h.name);
      continue;
    }
    std::string base, ext;
    split(h.name, base, ext);
    std::size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    if (digits == base.size() || digits == 0 || (base[digits - 1] != '~' && base[digits - 1] != '_')) continue;
    const std::string stem = nameKey(base.substr(0, digits - 1));
    std::string found;
    int matches = 0;
    for (const auto& [gkey, members] : groups) {
      if (gkey[0] != kindOf(h.dir)[0]) continue;
      std::string gbase, gext;
      split(written[members.front()], gbase, gext);
      if (nameKey(gext) == nameKey(ext) && nameKey(gbase).rfind(stem, 0) == 0) {
        ++matches;
        found = gkey;
      }
    }
    if (matches == 1) heldOf[found].push_back(h.name);
  }
  for (const auto& [gkey, names] : heldOf) {
    const std::vector<std::size_t>& members = groups[gkey];
    // One source takes the name and the session numbered none: the entry is that source's.
    if (members.size() == 1 && names.size() == 1 && gkey.substr(1) == claimKey(names.front())) {
      unit.ownerOf[gkey[0] + claimKey(names.front())] = sources[members.front()].path;
      unit.claimOf[sources[members.front()].path] = names.front();
      continue;
    }
    // Twins: which old file is whose is not shown, so none counts as unchanged; while no more
    // old files than sources are held, they are the group's and its new files replace them all.
    if (gkey[0] == 'D' || names.size() > members.size()) continue;
    for (const std::size_t m : members) unit.groupOf[sources[m].path] = gkey;
    unit.oldOfGroup[gkey] = names;
  }
}

AllNode* CDataView::claimedBy(AddUnit& unit, const std::string& source, bool directory) {
  readClaims(unit);
  const auto own = unit.claimOf.find(source);
  if (own == unit.claimOf.end()) return nullptr;
  AllNode* held = unit.target->ValidateName(own->second);
  return held && (held->GetType() == 'D') == directory ? held : nullptr;
}

bool CDataView::sameFile(AddUnit& unit, AllNode* held, const FileParams& params) {
  auto* file = static_cast<FNode*>(held);
  std::string path;
  if (!file->IsAlreadyOnFSys() || !file->GetSourcePath(path).empty()) return held->GetTime() == params.time;
  // A file of the disc is unchanged only for the source it is shown to be, at the time the disc
  // holds for the source's (to the second, in the zone the record gives).
  fsgen::FileSystem* fs = GetFileSystem();
  return held == claimedBy(unit, params.sourcePath, false) && fs &&
         std::int64_t(held->GetTime()) == fs->RecordedTime(params.time);
}

bool CDataView::claimedByOther(AddUnit& unit, const std::string& name, const std::string* source) {
  readClaims(unit);
  const auto owner = unit.ownerOf.find("F" + claimKey(name));
  return owner != unit.ownerOf.end() && (!source || owner->second != *source);
}

std::string CDataView::LayoutNameOf(const std::string& sourceName) {
  fsgen::FileSystem* fs = GetFileSystem();
  keepCase_ = fs && fs->GetFileSysType() == fsgen::kFSysJoliet;
  return layoutName(sourceName);
}

std::string CDataView::layoutName(const std::string& sourceName) const {
  // Joliet keeps names as the source spells them.
  if (keepCase_) return sourceName;
  const QByteArray bytes = QByteArray::fromStdString(sourceName);
  const QString text = QString::fromUtf8(bytes);
  std::string out = sourceName;
  if (text.toUtf8() != bytes) {
    // Not UTF-8: only the ASCII letters change.
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
  }
  // Letter by letter, so that no letter becomes two ('ß' stays, it does not become "SS").
  QList<uint> upper = text.toUcs4();
  for (uint& c : upper) c = QChar::toUpper(char32_t(c));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(upper.constData()), upper.size()).toStdString();
}

void CDataView::fillNames(AddUnit& unit) {
  DNode* dir = unit.target;
  dir->ExpandNode(1);
  for (DNode* d = dir->GetFirstSubdir(); d; d = d->GetNextSibling()) unit.names.insert(nameKey(d->GetName()));
  CacheScope cache(dir);
  fsgen::FileSystem* fs = GetFileSystem();
  std::string source;
  for (int i = 0; i < dir->GetFileCount(); ++i) {
    FNode* f = dir->GetFileAt(i);
    if (!f) continue;
    unit.names.insert(nameKey(f->GetName()));
    // An imported file carries the name its identifier was written for: that name's key is the
    // identifier's.
    if (fs && f->IsAlreadyOnFSys() && f->GetSourcePath(source).empty())
      unit.imported.emplace(fs->DiscNameKey(f->GetName()), f->GetName());
  }
}

bool CDataView::lookupName(AddUnit* unit, const std::string& name) const {
  return !unit || unit->names.count(nameKey(name)) != 0;
}

AllNode* CDataView::importedNamed(AddUnit& unit, const std::string& name) {
  fsgen::FileSystem* fs = GetFileSystem();
  if (unit.imported.empty() || !fs) return nullptr;
  const auto found = unit.imported.find(fs->DiscNameKey(name));
  if (found == unit.imported.end()) return nullptr;
  AllNode* held = unit.target->ValidateName(found->second);
  return held && held->GetType() == 'F' && static_cast<FNode*>(held)->IsAlreadyOnFSys() ? held : nullptr;
}

AllNode* CDataView::existingNamed(DNode* dir, const std::string& name) {
  if (AllNode* same = dir->ValidateName(name)) return same;
  layoutdb::Database* db = GetDatabase();
  if (!db) return nullptr;
  std::string stored;
  {
    layoutdb::Database::NodeGuard guard(db->NodeLock());
    const int r = db->nameTaken(dir->GetRecordNumber(), name, -1);
    if (r < 0) return nullptr;
    stored = std::string(db->nameOf(r, db->rec(r)));
  }
  return dir->ValidateName(stored);
}

CDataView::DriveRecord& CDataView::driveOf(const std::string& path, std::uint64_t device) {
  // The volume facts are read once per device and add; a file's device names its mount point.
  auto seen = mountOfDevice_.find(device);
  if (seen != mountOfDevice_.end()) return *seen->second;
  platform::VolumeInfo facts;
  const bool found = platform::volumeInfo(path, facts).isOk();
  DriveRecord& record = drives_[found ? facts.mountPoint.string() : std::string("/")];
  mountOfDevice_[device] = &record;
  const bool known = found;
  if (record.driveType < 0) record.driveType = known ? int(facts.driveType) : int(platform::DriveType::fixed);
  if (!record.labelRead && known) {
    record.label = facts.label;
    record.labelRead = true;
  }
  return record;
}

void CDataView::breathe() {
  if ((++breaths_ & 15) != 0 || !adding_) return;
  QApplication::processEvents();
  if (adding_ && adding_->stopRequested()) throw StopAdding{};
}

bool CDataView::tooLarge(const std::string& path, std::uint64_t size) {
  if (size <= kLargestFile) return false;
  ui::messageBox(kMsgFileTooLarge, {shown(path)}, ui::MB_ICONEXCLAMATION);
  return true;
}

int CDataView::AddFiles(const std::vector<std::string>& paths, bool drop, layoutdb::Family* family, bool progress,
                        QWidget* parent, bool intoFolders) {
  DataDocument* doc = dataDocument();
  // The questions and the breathing of an add run the event loop: a drop that arrives then waits
  // for no one and is refused.
  if (!doc || adding_ || prefetch_) return 0;
  StopOptimizer();
  int count = 0;
  layoutdb::Database* db = GetDatabase() ? GetDatabase() : OpenLayoutDatabase();
  if (!db) return 0;
  ShowLayoutRoot();
  closeCueCard();
  fsgen::FileSystem* fs = GetFileSystem();
  longNames_ = fs ? fs->LongNames() : 1;
  keepCase_ = fs && fs->GetFileSysType() == fsgen::kFSysJoliet;

  DNode* target = GetSelectedDirectory();
  if (drop && dropTarget_) {
    target = dropTarget_;
    SelectDirectory(target);
  }
  dropTarget_ = nullptr;
  if (!target) target = db->GetRootNode();
  if (QTreeWidgetItem* item = tree_->GetItemOf(target)) item->setExpanded(true);

  const SharedUnit unit = std::make_shared<AddUnit>();
  unit->target = target;
  unit->paths = paths;
  fillNames(*unit);
  replaceMode_ = invalidMode_ = mergeMode_ = promptForAll_ = 0;
  sessionConvention_ = -1;
  for (auto& [root, record] : drives_)
    if (record.driveType == int(platform::DriveType::removable) || record.driveType == int(platform::DriveType::cdrom))
      record.labelRead = false;
  entered_.clear();
  mountOfDevice_.clear();
  links_.clear();
  linksLeftOut_.clear();
  holders_.clear();
  for (const std::string& path : paths) {
    const std::string holder = realPathOf(folderOf(path));
    if (!holder.empty()) holders_.push_back(holder);
  }

  QWidget* owner = parent ? parent : this;
  if (progress) {
    adding_ = new CAddingDlg(owner);
    owner->setEnabled(false);
    adding_->setEnabled(true);
    adding_->show();
  }
  tree_->setUpdatesEnabled(false);
  prefetch_ = std::make_unique<FolderPrefetcher>();
  try {
    CacheScope cache(target);
    processTopUnit(unit, family, count, intoFolders);
    enterLinkedFolders(family, count, intoFolders);
  } catch (const StopAdding&) {
  }
  links_.clear();
  prefetch_.reset();
  tree_->setUpdatesEnabled(true);
  if (adding_) {
    owner->setEnabled(true);
    delete adding_;
    adding_ = nullptr;
  }
  replaceMode_ = invalidMode_ = mergeMode_ = promptForAll_ = 0;
  entered_.clear();
  if (!linksLeftOut_.isEmpty()) {
    constexpr qsizetype kShownLinks = 12;
    QStringList lines = linksLeftOut_.mid(0, kShownLinks);
    if (linksLeftOut_.size() > kShownLinks)
      lines.append(QStringLiteral("... and %1 more.").arg(linksLeftOut_.size() - kShownLinks));
    linksLeftOut_.clear();
    ui::messageBox(kMsgLinksLeftOut, {lines.join(QLatin1Char('\n'))}, ui::MB_ICONINFORMATION);
  }

  tree_->viewport()->update();
  list_->ShowDirectory(target, true);
  afterChange(kHintItemsAdded);
  if (IsLayoutEmpty()) {
    ResetView();
    ShowCueCardIfEmpty();
  } else {
    doc->CheckMixedModeOptimizer();
  }
  return count;
}

DNode* CDataView::makeDirectory(AddUnit& unit, const std::string& name, bool hidden, int& count) {
  DNode* made = nullptr;
  if (!unit.target->AddNode(name, &made, std::int32_t(std::time(nullptr))) || !made) return nullptr;
  made->SetAttributes(hidden ? 0x12 : 0x10);
  ++count;
  tree_->InsertDirectory(unit.target, made, nullptr, false);
  unit.names.insert(nameKey(name));
  unit.entered.insert(nameKey(name));
  return made;
}

DNode* CDataView::mergedInto(AddUnit& unit, AllNode* existing, const std::string& name) {
  // The folder this add gives the name now: another source folder of that name is kept apart.
  unit.entered.insert(nameKey(name));
  return static_cast<DNode*>(existing);
}

void CDataView::processTopUnit(const SharedUnit& shared, layoutdb::Family* family, int& count, bool intoFolders) {
  DataDocument* doc = dataDocument();
  AddUnit& unit = *shared;
  for (const std::string& path : unit.paths) {
    SourceEntry st;
    if (!statSource(path, st)) continue;
    std::string name = layoutName(leafOf(path));
    if (st.isDir) {
      if (st.isLink) {
        deferLink(shared, path, name, st);
        continue;
      }
      const FolderKey key{std::uint64_t(st.device), std::uint64_t(st.inode)};
      // The same folder chosen twice (a folder mounted in two places): once is enough.
      if (entered_.count(key)) continue;
      if (!enterFolder(unit, name, path, st.hidden, key, family, count, intoFolders)) return;
      if (doc->fileWatcher()) doc->fileWatcher()->AddDirectory(path);
      continue;
    }
    if (tooLarge(path, st.size)) continue;
    FileParams p;
    p.name = name;
    p.sourcePath = path;
    p.size = std::int32_t(st.size);
    p.attributes = st.attributes;
    const DriveRecord& drive = driveOf(path, std::uint64_t(st.device));
    p.removable = drive.driveType != int(platform::DriveType::fixed);
    p.volumeLabel = drive.label;
    if (st.mtime < INT32_MIN || st.mtime > INT32_MAX)
      p.time = -1;
    else
      p.time = std::int32_t(st.mtime);
    if (addFileEntry(unit.target, p, unit, family) == 1) {
      ++count;
      if (doc->fileWatcher()) doc->fileWatcher()->AddDirectory(folderOf(path));
    }
  }
}

bool CDataView::enterFolder(AddUnit& unit, std::string name, const std::string& source, bool hidden, FolderKey key,
                            layoutdb::Family* family, int& count, bool intoFolders) {
  AllNode* existing = nullptr;
  const int answer = checkDirName(unit.target, name, source, &unit, existing);
  if (answer == 1) return true;
  if (answer == 2 && existing) RemoveNode(existing, true, false);
  DNode* dir = answer == 3 ? mergedInto(unit, existing, name) : makeDirectory(unit, name, hidden, count);
  if (!dir) {
    ui::AfxMessageBox(115, ui::MB_ICONEXCLAMATION);
    return false;
  }
  if (adding_) adding_->SetFolderText(source);
  entered_[key] = source;
  const SharedUnit sub = std::make_shared<AddUnit>();
  sub->target = dir;
  fillNames(*sub);
  walkFolder(sub, source, family, count, intoFolders);
  return true;
}

void CDataView::deferLink(const SharedUnit& unit, const std::string& source, const std::string& name,
                          const SourceEntry& e) {
  // The names of the folder the link lies in are read now, while its listing is at hand.
  readKeptNames(*unit);
  links_.push_back(LinkedFolder{unit, unit->target->LifeToken(), source, name, e.hidden,
                                FolderKey{std::uint64_t(e.device), std::uint64_t(e.inode)}});
}

void CDataView::enterLinkedFolders(layoutdb::Family* family, int& count, bool intoFolders) {
  DataDocument* doc = dataDocument();
  // Entering a linked folder may meet further links: they join the end of the list.
  for (std::size_t i = 0; i < links_.size(); ++i) {
    const LinkedFolder link = links_[i];
    if (!link.alive || !*link.alive) continue;
    const std::string leadsTo = realPathOf(link.source);
    const std::string lying = realPathOf(folderOf(link.source));
    if (leadsTo.empty() || lying.empty()) continue;
    bool holds = holdsPath(leadsTo, lying);
    for (const std::string& holder : holders_) holds = holds || holdsPath(leadsTo, holder);
    const auto before = entered_.find(link.key);
    if (holds || before != entered_.end()) {
      linksLeftOut_.append(holds ? QStringLiteral("\"%1\" leads to \"%2\", a folder that holds it.")
                                       .arg(shown(link.source), shown(leadsTo))
                                 : QStringLiteral("\"%1\" leads to \"%2\", added from \"%3\".")
                                       .arg(shown(link.source), shown(leadsTo), shown(before->second)));
      continue;
    }
    AddUnit& unit = *link.unit;
    CacheScope cache(unit.target);
    if (!enterFolder(unit, link.name, link.source, link.hidden, link.key, family, count, intoFolders))
      throw StopAdding{};
    if (doc->fileWatcher()) doc->fileWatcher()->AddDirectory(link.source);
  }
}

void CDataView::walkFolder(const SharedUnit& shared, const std::string& folder, layoutdb::Family* family, int& count,
                           bool intoFolders) {
  AddUnit& unit = *shared;
  unit.folder = folder;
  CacheScope cache(unit.target);
  breathe();
  // The listing is read whole first (no folder stays open while the walk goes deeper), and the
  // listings of the folders it holds are read ahead while this one is entered.
  const std::vector<SourceEntry> entries = prefetch_ ? prefetch_->take(folder) : std::vector<SourceEntry>();
  unit.listing = &entries;
  if (prefetch_ && intoFolders)
    for (const SourceEntry& e : entries)
      if (e.isDir && !e.isSystem && !e.isLink && !entered_.count({std::uint64_t(e.device), std::uint64_t(e.inode)}))
        prefetch_->expect(joinPath(folder, e.name));
  struct ListingScope {
    AddUnit& unit;
    ~ListingScope() { unit.listing = nullptr; }
  } listingScope{unit};
  for (const SourceEntry& e : entries) {
    if (e.isSystem) continue;
    std::string source = joinPath(folder, e.name);
    std::string name = layoutName(e.name);
    if (!e.isDir) {
      if (tooLarge(source, e.size)) continue;
      FileParams p;
      p.name = std::move(name);
      p.size = std::int32_t(e.size);
      p.time = e.mtime < INT32_MIN || e.mtime > INT32_MAX ? -1 : std::int32_t(e.mtime);
      p.attributes = e.hidden ? 0x02 : 0;
      const DriveRecord& drive = driveOf(source, std::uint64_t(e.device));
      p.removable = drive.driveType != int(platform::DriveType::fixed);
      p.volumeLabel = drive.label;
      p.sourcePath = std::move(source);
      if (unit.names.empty()) fillNames(unit);
      if (addFileEntry(unit.target, p, unit, family) == 1) ++count;
      continue;
    }
    if (!intoFolders) continue;
    if (e.isLink) {
      deferLink(shared, source, name, e);
      continue;
    }
    // A folder met again without a link (a mount seen twice) is entered once.
    const FolderKey key{std::uint64_t(e.device), std::uint64_t(e.inode)};
    if (entered_.count(key)) continue;
    if (!enterFolder(unit, name, source, e.hidden, key, family, count, intoFolders)) throw StopAdding{};
  }
}

int CDataView::addFileEntry(DNode* dir, FileParams& params, AddUnit& unit, layoutdb::Family* family) {
  breathe();
  std::time_t t = params.time;
  std::tm local{};
  if (params.time == -1 || !::localtime_r(&t, &local)) {
    if (ui::messageBox(6022, {shown(params.sourcePath)}, ui::MB_YESNO | ui::MB_ICONSTOP) == ui::IDYES) return 0;
    throw StopAdding{};
  }
  static const int addSwapFiles = profileInt("Advanced", "AddSwapFiles", 0);
  if (!addSwapFiles && isSwapFile(params.sourcePath)) return 0;
  AllNode* existing = nullptr;
  if (checkFileEntry(dir, params, unit, existing) != 2) return 0;
  // The disc's old files of the sources this one spells alike with there go as their new files
  // come: the one this replaces, or else one of them.
  std::string replaced = existing ? existing->GetName() : std::string();
  if (existing) RemoveNode(existing, true, false);
  if (const auto group = unit.groupOf.find(params.sourcePath); group != unit.groupOf.end()) {
    std::vector<std::string>& old = unit.oldOfGroup[group->second];
    auto at = std::find(old.begin(), old.end(), replaced);
    if (replaced.empty() || at == old.end()) {
      at = old.end();
      for (auto it = old.begin(); it != old.end() && at == old.end(); ++it)
        if (AllNode* stale = dir->ValidateName(*it); stale && stale->GetType() == 'F') {
          RemoveNode(stale, true, false);
          unit.names.erase(nameKey(*it));
          at = it;
        }
    }
    if (at != old.end()) old.erase(at);
  }
  if (params.removable)
    if (DataDocument* doc = dataDocument()) doc->NoteRemovableFileSize(std::uint32_t(params.size));
  FNode* made = nullptr;
  if (!dir->AddFile(&params, 0, &made, nullptr)) {
    ui::messageBox(kMsgFileNotAdded, {shown(params.sourcePath), QString::fromStdString(params.name)},
                   ui::MB_ICONEXCLAMATION);
    return 0;
  }
  unit.names.insert(nameKey(params.name));
  unit.entered.insert(nameKey(params.name));
  if (made && family) made->SetFamily(family);
  return 1;
}

int CDataView::checkFileEntry(DNode* dir, FileParams& params, AddUnit& unit, AllNode*& existing) {
  fsgen::FileSystem* fs = GetFileSystem();
  std::string name = params.name;
  bool valid = !fs || fs->IsFileNameValid(name);
  if (!valid && invalidMode_ == 1) {
    fs->MakeFileNameValid(name);
    keepCorrectionApart(unit, name, false, true, &params.sourcePath);
    valid = true;
  }
  bool unchanged = false;
  auto lookup = [&] {
    if (valid) keepCorrectionApart(unit, name, false, false, &params.sourcePath);
    existing = lookupName(&unit, name) ? existingNamed(dir, name) : nullptr;
    // A file the disc's last session brought in carries the name it was written for as the disc
    // spells it: the file of that name meets it again.
    if (!existing) existing = importedNamed(unit, name);
    // The file the disc holds for this source, under the name its session gave it, whatever the
    // layout's convention is now.
    if (AllNode* own = claimedBy(unit, params.sourcePath, false)) existing = own;
    unchanged = existing && existing->GetType() == 'F' && mergeMode_ == 2 && promptForAll_ == 0 &&
                existing->GetSize() == params.size && sameFile(unit, existing, params);
  };
  auto take = [&] {
    params.name = name;
    // A file that replaces its own on the disc under another identifier keeps the one it had
    // there, where the layout's rules take it: readers find it where they found it before.
    if (existing && existing == claimedBy(unit, params.sourcePath, false) &&
        claimKey(existing->GetName()) != claimKey(name)) {
      std::string kept = existing->GetName();
      if (!fs || fs->IsFileNameValid(kept)) params.name = kept;
    }
    return 2;
  };
  auto locked = [&] {
    ui::messageBox(6062, {QString::fromStdString(existing->GetName())}, ui::MB_ICONEXCLAMATION);
    return 1;
  };
  // The item stays as this add would enter it: its name is this add's, like a name entered.
  auto keepUnchanged = [&] {
    unit.entered.insert(nameKey(name));
    return 1;
  };
  lookup();
  if (valid && !existing) return take();
  if (valid && replaceMode_ == 1) return unchanged ? keepUnchanged() : existing->HasRO() ? locked() : take();
  if (!valid && invalidMode_ == 2) return 1;
  if (valid && replaceMode_ == 2) return 1;
  for (;;) {
    if (!valid) {
      CInvalidNameDlg dlg(false, fs, dir, false, this);
      dlg.m_currentName = QString::fromStdString(name);
      std::string proposal = name;
      if (fs) {
        fs->MakeFileNameValid(proposal);
        keepCorrectionApart(unit, proposal, false, true, &params.sourcePath);
      }
      dlg.m_newName = QString::fromStdString(proposal);
      dlg.m_location = shown(params.sourcePath);
      const int answer = dlg.DoModal();
      if (answer == ui::IDOK || answer == kIdChangeAll) {
        if (answer == kIdChangeAll) invalidMode_ = 1;
        name = layoutName(dlg.m_newName.toStdString());
        valid = true;
        lookup();
        continue;
      }
      if (answer == kIdCancelAll) invalidMode_ = 2;
      return 1;
    }
    if (!existing) return take();
    if (unchanged) return keepUnchanged();
    if (replaceMode_ == 1) return existing->HasRO() ? locked() : take();
    if (replaceMode_ == 2) return 1;
    if (existing->HasRO()) return locked();
    FileParams incoming = params;
    incoming.name = name;
    CReplaceItemDlg dlg(existing, incoming, this);
    switch (dlg.DoModal()) {
      case ui::IDOK: return take();
      case kIdYesToAll: replaceMode_ = 1; return take();
      case kIdNoToAll: replaceMode_ = 2; return 1;
      default: return 1;
    }
  }
}

int CDataView::checkDirName(DNode* dir, std::string& name, const std::string& source, AddUnit* unit,
                            AllNode*& existing) {
  fsgen::FileSystem* fs = GetFileSystem();
  std::string candidate = name;
  bool valid = !fs || fs->IsDirNameValid(candidate);
  if (!valid && invalidMode_ == 1) {
    fs->MakeDirNameValid(candidate);
    if (unit) keepCorrectionApart(*unit, candidate, true);
    valid = true;
  }
  auto lookup = [&] {
    if (valid && unit) keepCorrectionApart(*unit, candidate, true, false);
    existing = lookupName(unit, candidate) ? existingNamed(dir, candidate) : nullptr;
    // The folder the disc's last session holds for this source, under the name it had there.
    if (!existing && unit)
      if (AllNode* own = claimedBy(*unit, source, true)) {
        existing = own;
        candidate = own->GetName();
      }
  };
  auto merges = [&] { return mergeMode_ == 2 && existing && existing->GetType() == 'D'; };
  auto take = [&](int result) {
    name = candidate;
    return result;
  };
  auto locked = [&] {
    ui::messageBox(6062, {QString::fromStdString(existing->GetName())}, ui::MB_ICONEXCLAMATION);
    return 1;
  };
  lookup();
  if (valid && !existing) return take(2);
  if (valid && replaceMode_ == 1) return merges() ? take(3) : existing->HasRO() ? locked() : take(2);
  if (!valid && invalidMode_ == 2) return 1;
  if (valid && replaceMode_ == 2) return 1;
  for (;;) {
    if (!valid) {
      CInvalidNameDlg dlg(true, fs, dir, false, this);
      dlg.m_currentName = QString::fromStdString(candidate);
      std::string proposal = candidate;
      if (fs) {
        fs->MakeDirNameValid(proposal);
        if (unit) keepCorrectionApart(*unit, proposal, true);
      }
      dlg.m_newName = QString::fromStdString(proposal);
      const int answer = dlg.DoModal();
      if (answer == ui::IDOK || answer == kIdChangeAll) {
        if (answer == kIdChangeAll) invalidMode_ = 1;
        candidate = layoutName(dlg.m_newName.toStdString());
        valid = true;
        lookup();
        continue;
      }
      if (answer == kIdCancelAll) invalidMode_ = 2;
      return 1;
    }
    if (!existing) return take(2);
    if (replaceMode_ == 1) return merges() ? take(3) : existing->HasRO() ? locked() : take(2);
    if (replaceMode_ == 2) return 1;
    CReplaceDirDlg dlg(existing, QString::fromStdString(candidate), shown(source), mergeMode_, promptForAll_, this);
    const int answer = dlg.DoModal();
    if (answer == ui::IDOK || answer == kIdYesToAll) {
      if (dlg.optionsOffered()) {
        mergeMode_ = dlg.mergeChoice() == 1 ? 2 : 1;
        promptForAll_ = dlg.promptOnlyChecked() ? 0 : 1;
      }
      if (answer == kIdYesToAll) replaceMode_ = 1;
      return merges() ? take(3) : existing->HasRO() ? locked() : take(2);
    }
    if (answer == kIdNoToAll) replaceMode_ = 2;
    return 1;
  }
}

}  // namespace discforge::dataview
