// The CD Plus files of a disc: INFO.CDP and a sub-information file per country, written into
// temporary files of their own, put into the layout's "CDPLUS" through the data view, and given
// their disc addresses in the pre-write step once the file system has placed them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/audio_resource.h"
#include "model/engine/data_layout_view.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace engine {

namespace {

constexpr const char* kCdPlusDir = "CDPLUS";
constexpr const char* kInfoName = "INFO.CDP";
constexpr const char* kInfoPrefix = "CDP";
// The layout block that markCdPlusFile fixes for INFO.CDP; the sub-information files are placed
// freely and found through it.
constexpr std::int32_t kInfoBlock = 75;
constexpr long kHintItemsDeleted = 32768;
constexpr long kHintPriorities = 65536;
// The packet type under which FillJacketTable stores its table in each country's packet list.
constexpr std::uint8_t kJacketTableType = 48;

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The layout name a temporary file stands for: "INFO.CDP" for the "CDP" file, else
// "SUB_INFO." and the country code its name begins with.
std::string layoutNameOf(const std::string& path) {
  const std::string name = platform::upperAscii(fileNameOf(path));
  if (name.rfind(kInfoPrefix, 0) == 0) return kInfoName;
  // "UK_1A2F.TMP" becomes "SUB_INFO.UK". This relies on WriteSubInfoFile naming its files with the
  // code first, and on codes of two characters.
  return "SUB_INFO." + name.substr(0, 2);
}

// A new empty file "<prefix>XXXX.TMP" in the application's temporary folder, made exclusively so
// that nobody else's file (or link) is taken over. "" when none can be made.
std::string makeTempFile(const std::string& prefix) {
  const std::string dir = TempFolder();
  if (dir.empty()) return {};
  static std::mt19937 random{std::random_device{}()};
  // A name already taken leads to another random one, up to 200 times. Any other error, such as a
  // missing folder or no permission, would not go away with a new name and ends the search at
  // once.
  for (int attempt = 0; attempt < 200; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%04X.TMP", unsigned(random() & 0xFFFF));
    const std::string path = (std::filesystem::path(dir) / (prefix + tail)).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// Writes `bytes` over the temporary file (which must be a plain file of ours, not a link).
bool writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += std::size_t(n);
  }
  return ::close(fd) == 0;
}

// The packets of a list as the file holds them: type, length, text, a pad byte after odd ones.
void appendPackets(std::vector<std::uint8_t>& out, const CInfoPacketHeader& list) {
  for (const auto& p : list.packets) {
    // The length field is a single byte, so longer text is cut to 255. Five bytes of text take 2 +
    // 5 + 1 = 8 bytes in the file, and the pad byte is not included in the stored length.
    const std::size_t n = std::min<std::size_t>(p->text.size(), 255);
    out.push_back(p->packType);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), p->text.begin(), p->text.begin() + long(n));
    if (n % 2) out.push_back(0);
  }
}

// The file of that name in a directory whose file cache the caller holds.
layoutdb::FNode* fileIn(layoutdb::DNode* dir, const std::string& name) {
  for (int i = 0; i < dir->GetFileCount(); ++i) {
    layoutdb::FNode* f = dir->GetFileAt(i);
    if (f && f->GetName() == name) return f;
  }
  return nullptr;
}

// Holds a directory's file cache while the CD Plus code walks it.
class CachedFiles {
 public:
  explicit CachedFiles(layoutdb::DNode* dir) : dir_(dir) {
    if (dir_) dir_->CacheFiles(1);
  }
  ~CachedFiles() {
    if (dir_) dir_->CacheFiles(0);
  }
  CachedFiles(const CachedFiles&) = delete;
  CachedFiles& operator=(const CachedFiles&) = delete;

 private:
  layoutdb::DNode* dir_;
};

// The data mode set here makes RefreshFileNode record the file's true byte size. Files marked not
// deletable must have that mark lifted before RemoveNode, as the removal code below does.
void markCdPlusFile(layoutdb::FNode* f, bool info) {
  f->SetCDPlus(1);
  f->SetNotDeletable(1);
  f->SetDataMode(layoutdb::kMode2Form1);
  if (info) f->SetFixedLBN(kInfoBlock);
}

}  // namespace

// The pointer forms swap in place and the value forms return the result: 0x12345678 becomes
// 0x78563412. Swapping twice restores the value, so a number must be swapped exactly once on its
// way to the file.
void SwapWord(void* two) {
  auto* b = static_cast<std::uint8_t*>(two);
  std::swap(b[0], b[1]);
}
void SwapDword(void* four) {
  auto* b = static_cast<std::uint8_t*>(four);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}
std::uint16_t SwapWord(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }
std::uint32_t SwapDword(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Replacing a code's entry destroys the earlier object, so a pointer obtained from LookupSubInfo
// for that code is no longer valid.
void DiscDescriptor::SetSubInfo(const std::string& code, std::unique_ptr<CSubInfo> info) {
  subInfoMap_[code] = std::move(info);
}

bool DiscDescriptor::LookupSubInfo(const std::string& code, CSubInfo*& out) const {
  const auto it = subInfoMap_.find(code);
  out = it == subInfoMap_.end() ? nullptr : it->second.get();
  return out != nullptr;
}

// Builds a 48-byte header followed by ten bytes per group, with unused groups as zeros, so the
// size does not depend on the number of groups. The existing temporary file is reused while it is
// there, which keeps the path that the layout node refers to. FillSubInfoLocations calls this
// again once the addresses are known.
bool DiscDescriptor::WriteInfoCDPFile() {
  if (!platform::isRegularFile(infoCdpPath)) {
    const std::string made = makeTempFile(kInfoPrefix);
    if (made.empty()) return false;
    infoCdpPath = made;
  }
  CInfoCDP& info = cdPlusInfo_;
  const int n = info.GetGroupCount();
  std::vector<std::uint8_t> out(48, 0);
  // Shorter texts leave zero bytes behind them and longer ones are cut, so each field keeps its
  // place: 0 to 7, 8 to 11 and 12 to 27.
  std::memcpy(out.data(), info.identifier.data(), std::min<std::size_t>(info.identifier.size(), 8));
  std::memcpy(out.data() + 8, info.version.data(), std::min<std::size_t>(info.version.size(), 4));
  std::memcpy(out.data() + 12, info.productCode.data(), std::min<std::size_t>(info.productCode.size(), 16));
  platform::be::put16(out.data() + 28, info.firstNumber);
  platform::be::put16(out.data() + 30, info.secondNumber);
  out[32] = std::uint8_t(n);
  for (int i = 0; i < n; ++i) {
    const CC_Group& g = *info.groups[std::size_t(i)];
    // Ten bytes per group need a code of exactly two characters: 2 + 4 + 4. Another length would
    // shift the groups that follow.
    out.insert(out.end(), g.countryCode.begin(), g.countryCode.end());
    // Held big-endian already: their bytes go out as they are in memory.
    const auto* block = reinterpret_cast<const std::uint8_t*>(&g.subInfoBlock);
    const auto* size = reinterpret_cast<const std::uint8_t*>(&g.subInfoSize);
    out.insert(out.end(), block, block + 4);
    out.insert(out.end(), size, size + 4);
  }
  // With two groups used, this adds (kMaxGroups - 2) * 10 zero bytes. The group count must not
  // exceed kMaxGroups, as the subtraction is unsigned.
  out.resize(out.size() + std::size_t(CInfoCDP::kMaxGroups - std::size_t(n)) * 10, 0);
  return writeWhole(infoCdpPath, out);
}

// Writes one file per country code: the disc's own packets first, then those of the first
// session's tracks in track order. A failure stops at that country, with the files before it
// already rewritten.
bool DiscDescriptor::WriteSubInfoFile() {
  for (const auto& [code, info] : subInfoMap_) {
    std::string path;
    for (auto it = subInfoPaths.begin(); it != subInfoPaths.end();) {
      // A file belongs to the code its name begins with. The first one still on disk is reused,
      // while entries whose file has gone are dropped from the list, so the layout is not offered
      // dead paths.
      if (platform::upperAscii(fileNameOf(*it)).rfind(platform::upperAscii(code), 0) != 0) {
        ++it;
        continue;
      }
      if (platform::isRegularFile(*it)) {
        path = *it;
        break;
      }
      it = subInfoPaths.erase(it);
    }
    if (path.empty()) {
      path = makeTempFile(code + "_");
      if (path.empty()) return false;
      subInfoPaths.push_back(path);
    }

    // The header is 8 + 4 + 32 bytes of text and a two-byte packet count at offset 44, which can
    // be filled in only after all lists are appended.
    std::vector<std::uint8_t> out(46, 0);
    std::memcpy(out.data(), info->identifier.data(), std::min<std::size_t>(info->identifier.size(), 8));
    std::memcpy(out.data() + 8, info->version.data(), std::min<std::size_t>(info->version.size(), 4));
    std::memcpy(out.data() + 12, info->thirdText.data(), std::min<std::size_t>(info->thirdText.size(), 32));
    std::uint32_t count = 0;
    // A list with fewer than two packets is left out altogether, here as for the tracks below.
    if (info->GetCount() >= 2) {
      count = info->GetCount();
      appendPackets(out, *info);
    }
    if (SesnDescriptor* first = GetFirstSession()) {
      for (int t = 0; t < first->GetTrackCount(); ++t) {
        TrackDescriptor* track = first->GetTrack(t);
        if (!track || track->trackType() != 0) continue;
        for (int s = 0; s < track->GetSourceCount(); ++s) {
          auto* audio = dynamic_cast<AudioResource*>(track->GetSourceAt(s));
          platform::CObject* object = nullptr;
          if (!audio || !audio->LookupSubInfo(code, object)) continue;
          const auto* list = dynamic_cast<const CInfoPacketHeader*>(object);
          if (!list || list->GetCount() <= 1) continue;
          count += list->GetCount();
          appendPackets(out, *list);
          // One list per track: the first source with a usable list for this country supplies it,
          // and further sources are not asked.
          break;
        }
      }
    }
    platform::be::put16(out.data() + 44, std::uint16_t(count));
    if (!writeWhole(path, out)) return false;
  }
  return true;
}

// Brings the node's time, attributes and size in line with its file on disk. False means that the
// node is null, has no source path or its file cannot be read by stat; AddCDPlusFilesToLayout then
// removes the node.
bool DiscDescriptor::RefreshFileNode(layoutdb::FNode* node) {
  if (!node) return false;
  std::string source;
  node->GetSourcePath(source);
  struct stat st {};
  if (source.empty() || ::stat(source.c_str(), &st) != 0) return false;
  node->SetTime(std::int32_t(st.st_mtime));
  std::uint8_t attributes = 0;
  // Without the owner's write permission bit 0x01 is set, and a name that starts with a dot sets
  // 0x02.
  if (!(st.st_mode & S_IWUSR)) attributes |= 0x01;
  if (fileNameOf(source).rfind('.', 0) == 0) attributes |= 0x02;
  node->SetAttributes(attributes);
  const std::int64_t size = st.st_size;
  // In other modes only whole units of 2332 bytes count, each as 2048: a file of 5000 bytes holds
  // 2 units and gets 4096.
  node->SetSize(std::int32_t(node->GetDataMode() == layoutdb::kMode2Form1 ? size : size / 2332 * 2048));
  return true;
}

// Opens the layout database if needed and leaves the folder selected in the view, which
// AddCDPlusFilesToLayout relies on when it adds files. The folder is looked up again after
// SetCurrentDirectory, so nullptr means that it still does not exist.
layoutdb::DNode* DiscDescriptor::SelectLayoutFolder(const char* name) {
  if (!layoutView_) return nullptr;
  DataLayoutView& view = *layoutView_;
  view.StopOptimizer();
  layoutdb::Database* db = view.GetDatabase();
  if (!db) db = view.OpenLayoutDatabase();
  if (!db || !db->GetRootNode()) return nullptr;
  if (!db->GetTheNode(name)) {
    view.SelectDirectory(db->GetRootNode());
    view.SetCurrentDirectory(name);
  }
  layoutdb::DNode* dir = db->GetTheNode(name);
  if (dir) view.SelectDirectory(dir);
  return dir;
}

void DiscDescriptor::RemoveLayoutFiles(layoutdb::DNode* dir, const std::vector<std::string>& names) {
  if (!layoutView_ || !dir) return;
  DataLayoutView& view = *layoutView_;
  bool removed = false;
  for (const std::string& name : names) {
    // The handle lives in the folder's file cache: held until the file is gone.
    CachedFiles hold(dir);
    layoutdb::FNode* node = fileIn(dir, name);
    if (!node) continue;
    node->SetNotDeletable(0);
    view.RemoveNode(node, false, false);
    removed = true;
  }
  if (dir->HasItems() < 0) {
    view.RemoveNode(dir, false, false);
    removed = true;
  }
  // The views are told once, after all removals, and not at all when nothing was removed.
  if (removed) {
    view.SetModifiedFlag();
    view.UpdateAllViews(kHintItemsDeleted);
  }
}

// A file already in the layout keeps its node and is only pointed at the current temporary file; a
// new one is added under its temporary name and then renamed. True means that the folder was
// reached, not that every file was added, since files that cannot be added are skipped.
bool DiscDescriptor::AddCDPlusFilesToLayout() {
  if (infoCdpPath.empty()) return false;
  layoutdb::DNode* dir = SelectLayoutFolder(kCdPlusDir);
  if (!dir) return false;
  DataLayoutView& view = *layoutView_;
  layoutdb::Database* db = view.GetDatabase();

  std::vector<std::string> paths{infoCdpPath};
  for (const std::string& p : subInfoPaths)
    if (std::find_if(paths.begin(), paths.end(), [&](const std::string& q) {
          return platform::upperAscii(q) == platform::upperAscii(p);
        }) == paths.end())
      paths.push_back(p);

  bool removed = false;
  for (const std::string& path : paths) {
    const std::string layoutName = layoutNameOf(path);
    const bool info = layoutName == kInfoName;
    {
      CachedFiles hold(dir);
      if (layoutdb::FNode* node = fileIn(dir, layoutName)) {
        std::string source;
        // Marks are set again only when the path changes, whereas the refresh below runs each
        // time, because the file may have been rewritten under the same path.
        if (node->GetSourcePath(source) != path) {
          node->SetSourcePath(path);
          markCdPlusFile(node, info);
          if (info) view.UpdateAllViews(kHintPriorities);
        }
        if (!RefreshFileNode(node)) {
          // Its temporary file has gone: the layout keeps no file it cannot write.
          node->SetNotDeletable(0);
          view.RemoveNode(node, false, false);
          removed = true;
        }
        continue;
      }
    }
    // The cache held above is released before AddFiles, and a new one is taken afterwards to look
    // for the added file.
    if (!platform::isRegularFile(path)) continue;
    if (view.AddFiles({path}) <= 0) continue;
    CachedFiles hold(dir);
    layoutdb::FNode* added = fileIn(dir, platform::upperAscii(fileNameOf(path)));
    // The view may list the file in capitals or as it is named on disk, so both spellings are
    // tried.
    if (!added) added = fileIn(dir, fileNameOf(path));
    if (!added) continue;
    added->SetName(layoutName);
    // Looked up again under the layout name, so that the marks go only to a node that really
    // carries it.
    added = fileIn(dir, layoutName);
    if (!added) continue;
    markCdPlusFile(added, info);
    if (info) view.UpdateAllViews(kHintPriorities);
  }
  if (removed) {
    view.SetModifiedFlag();
    view.UpdateAllViews(kHintItemsDeleted);
  }
  // SelectLayoutFolder left CDPLUS selected, so the view is put back to the root.
  view.SelectDirectory(db->GetRootNode());
  view.RefreshFileList();
  return true;
}

// Takes the files out of the layout only; the temporary files and their recorded paths remain, so
// AddCDPlusFilesToLayout can put them back.
void DiscDescriptor::RemoveCDPlusFiles() {
  if (!layoutView_) return;
  DataLayoutView& view = *layoutView_;
  view.StopOptimizer();
  layoutdb::Database* db = view.GetDatabase();
  if (!db || infoCdpPath.empty()) return;
  std::vector<std::string> names{kInfoName};
  for (const std::string& p : subInfoPaths) names.push_back(layoutNameOf(p));
  RemoveLayoutFiles(db->GetTheNode(kCdPlusDir), names);
}

// Builds four entries of ten bytes, one per ending: the index, a zero byte, the big-endian disc
// block and the big-endian size. A picture that is not in the layout leaves zeros after its index.
// The blocks are known only once the file system has placed the pictures.
bool DiscDescriptor::FillJacketTable() {
  static constexpr const char* kEndings[4] = {"00J", "00N", "00T", "00S"};
  std::string table(40, '\0');
  layoutdb::Database* db = layoutView_ ? layoutView_->GetDatabase() : nullptr;
  layoutdb::DNode* pictures = db ? db->GetTheNode("PICTURES") : nullptr;
  {
    CachedFiles hold(pictures);
    for (int i = 0; i < 4; ++i) {
      auto* entry = reinterpret_cast<std::uint8_t*>(table.data()) + i * 10;
      entry[0] = std::uint8_t(i);
      layoutdb::FNode* f = pictures ? fileIn(pictures, std::string("JACKET01.") + kEndings[i]) : nullptr;
      if (!f) continue;
      const std::uint32_t block = SwapDword(GetSessionStartAddress() + std::uint32_t(f->GetLBN()));
      const std::uint32_t size = SwapDword(std::uint32_t(f->GetSize()));
      std::memcpy(entry + 2, &block, 4);
      std::memcpy(entry + 6, &size, 4);
    }
  }
  for (auto& [code, info] : subInfoMap_) info->SetText(kJacketTableType, table, 40);
  // The new table can change a file's length, so the files are rewritten first and their nodes
  // refreshed after. FillSubInfoLocations copies those node sizes into INFO.CDP and therefore
  // belongs after this step.
  WriteSubInfoFile();
  layoutdb::DNode* dir = db ? db->GetTheNode(kCdPlusDir) : nullptr;
  if (dir) {
    CachedFiles hold(dir);
    for (const std::string& p : subInfoPaths) RefreshFileNode(fileIn(dir, layoutNameOf(p)));
  }
  return true;
}

// Needs the final block of each sub-information file, so it must run after placement. If a file is
// missing from the layout, it returns false before INFO.CDP is rewritten.
bool DiscDescriptor::FillSubInfoLocations() {
  layoutdb::Database* db = layoutView_ ? layoutView_->GetDatabase() : nullptr;
  layoutdb::DNode* dir = db ? db->GetTheNode(kCdPlusDir) : nullptr;
  if (!dir) return false;
  CachedFiles hold(dir);
  for (const std::string& p : subInfoPaths) {
    const std::string name = layoutNameOf(p);
    layoutdb::FNode* f = fileIn(dir, name);
    // Written without its place, INFO.CDP would send readers to block 0.
    if (!f) return false;
    CC_Group g;
    g.countryCode = name.substr(std::string("SUB_INFO.").size());
    // A reader looks the file up by its block on the disc; the layout counts from the data
    // session's start, which follows the audio session.
    g.subInfoBlock = SwapDword(GetSessionStartAddress() + std::uint32_t(f->GetLBN()));
    g.subInfoSize = SwapDword(std::uint32_t(f->GetSize()));
    if (cdPlusInfo_.GetGroupCount() >= 1 && cdPlusInfo_.GetGroupCode(0) == g.countryCode) cdPlusInfo_.SetGroup(0, g);
  }
  if (!WriteInfoCDPFile()) return false;
  return RefreshFileNode(fileIn(dir, kInfoName));
}

}  // namespace engine
