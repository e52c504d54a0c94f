#include "plugins/isogen/session_import.h"

#include <array>
#include <limits>
#include <unordered_set>

#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/oem_text.h"

namespace fsgen::isogen {

struct SessionImport::Bounds {
  std::uint64_t end = 0;  // the session's end as a byte position on the disc
  std::uint32_t blockSize = 2048;
  bool holds(std::uint64_t begin, std::uint64_t length) const { return begin <= end && length <= end - begin; }
};

namespace {

bool validName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A file identifier without its version (from the first ';'), and without the final '.' a writer
// adds to a name that has no other: the name the entry was written for, which the next session
// writes as the same identifier ("a..;1" stays "a..", where readers drop the last dot of the two).
std::string fileName(std::string name) {
  if (auto semicolon = name.find(';'); semicolon != std::string::npos) name.resize(semicolon);
  if (!name.empty() && name.back() == '.' && name.find('.') == name.size() - 1) name.pop_back();
  return name;
}

bool isSelfOrParent(const std::string& id) { return id.size() == 1 && (id[0] == '\0' || id[0] == '\1'); }

// The second the record holds, in the zone its offset gives (the writer's, not ours): a source of
// that time is the file written then.
std::int32_t timeValue(const CDFileTime& t) { return static_cast<std::int32_t>(t.toRecordedTime()); }

}  // namespace

SessionImport::Decoders SessionImport::isoDecoders() {
  return Decoders{[] { return std::unique_ptr<FormatPtRec>(new TypeL_IsoPtRec); },
                  [] { return std::unique_ptr<FormatDirRec>(new IsoDirRec); },
                  [](std::string_view id) { return oemToUtf8(id); }};
}

SessionImport::SessionImport(device::TargetDevice* device, CWnd* progress, Decoders decoders)
    : device_(device), progress_(progress), decoders_(std::move(decoders)) {}

SessionImport::Result SessionImport::fail(std::string why) {
  problem_ = std::move(why);
  return Result::unreadable;
}

SessionImport::Result SessionImport::read(const CDIsoPrimaryVd& vd, std::uint32_t sessionStart) {
  dirs_.clear();
  depth_.clear();
  files_.clear();
  problem_.clear();
  const std::uint32_t lbs = vd.logicalBlockSize;
  if (lbs != 512 && lbs != 1024 && lbs != 2048) return fail("logical block size " + std::to_string(lbs));
  Bounds bounds;
  bounds.blockSize = lbs;
  bounds.end = std::uint64_t(sessionStart) * kDiscBlockSize + std::uint64_t(vd.volumeSpaceSize) * lbs;

  const std::uint64_t tableStart = std::uint64_t(vd.typeLTable) * lbs;
  if (!bounds.holds(tableStart, vd.pathTableSize)) return fail("path table outside the session");
  if (vd.pathTableSize > 0 && !onMedium(tableStart + vd.pathTableSize - 1)) return fail("path table past the medium");
  PathTableFromCD table(std::make_unique<DeviceBlockReader>(device_), decoders_.typeLPathTable(),
                        static_cast<std::uint32_t>(tableStart / kDiscBlockSize),
                        static_cast<std::uint16_t>(tableStart % kDiscBlockSize), vd.pathTableSize, CDPtType::typeL);
  if (!table.HasMore()) return fail("empty path table");

  std::unordered_set<std::uint64_t> seen;  // byte positions of the directories read
  while (table.HasMore()) {
    if (progress_ && progress_->MessageWaiting()) progress_->PumpMessage();
    CDPtRecord rec;
    std::uint64_t position = 0;
    std::uint32_t number = 0;
    table.GetPtRecordInSequence(rec, position, number);
    if (table.Failed()) return fail("path table record " + std::to_string(number + 1) + " unreadable");
    // Directory n (from 1) must name a parent before it; the root is its own parent.
    const std::uint32_t index = number - 1;
    std::string name;
    std::uint8_t depth = 0;
    if (number == 1) {
      if (rec.parentNumber != 1 || !rec.name.empty()) return fail("first path table record is not the root");
    } else {
      if (rec.parentNumber < 1 || rec.parentNumber >= number) {
        return fail("directory " + std::to_string(number) + " has parent " + std::to_string(rec.parentNumber));
      }
      if (decoders_.ucs2 && rec.idLength % 2 != 0) {
        return fail("directory " + std::to_string(number) + " has a name of odd length");
      }
      name = decoders_.name(rec.name);
      if (!validName(name)) return fail("directory " + std::to_string(number) + " has no usable name");
      depth = static_cast<std::uint8_t>(depth_[rec.parentNumber - 1]);
      if (depth >= kMaxDepth) return fail("directories nested too deep");
      ++depth;
    }
    const std::uint64_t dirStart = std::uint64_t(rec.extent) * lbs;
    if (!seen.insert(dirStart).second) return fail("directory extent listed twice");
    dirs_.push_back(Directory{std::move(name), number == 1 ? 0u : rec.parentNumber - 1u, CDFileTime{}, false});
    depth_.push_back(depth);
    if (Result r = readDirectory(bounds, index, rec.extent); r != Result::complete) return r;
  }
  return Result::complete;
}

SessionImport::Result SessionImport::readDirectory(const Bounds& bounds, std::uint32_t index, std::uint32_t extent) {
  const std::uint64_t start = std::uint64_t(extent) * bounds.blockSize;
  const std::string where = "directory " + std::to_string(index + 1);
  // Its first record ("."), read before its length is known, must lie in the session's first block
  // after the start.
  if (!bounds.holds(start, DirFileFromCD::kMinRecordSize)) return fail(where + " outside the session");
  const auto firstBlock = static_cast<std::uint32_t>(start / kDiscBlockSize);
  const auto offset = static_cast<std::uint16_t>(start % kDiscBlockSize);
  const auto blockLimit = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(kDiscBlockSize, bounds.end - std::uint64_t(firstBlock) * kDiscBlockSize));
  DirFileFromCD reader(std::make_unique<DeviceBlockReader>(device_), decoders_.dirRecord(), firstBlock);
  reader.ReSetEveryThing(firstBlock, offset, blockLimit);
  CDDirRecord self;
  std::uint64_t position = 0;
  std::uint32_t sequence = 0;
  if (!reader.GetDirRecordInSequence(self, position, sequence)) return fail(where + " has an unreadable block");
  // The one-byte identifier 0; the Joliet window reads it back as an empty name.
  const bool ownRecord = self.idLength == 1 && (self.name.empty() || self.name == std::string(1, '\0'));
  if (!ownRecord) return fail(where + " does not begin with its own record");
  if (self.dataLength > kMaxDirectoryBytes) return fail(where + " is longer than any directory");
  if (!bounds.holds(start, self.dataLength) || self.dataLength < position - start + self.recordSize) {
    return fail(where + " has a length outside the session");
  }
  if (!onMedium(start + self.dataLength - 1)) return fail(where + " runs past the medium");
  dirs_[index].time = self.time;
  dirs_[index].hidden = self.IsHidden();
  const std::uint64_t end = start + self.dataLength;
  const std::string path = layoutPath(index);

  for (std::uint64_t blockStart = std::uint64_t(firstBlock) * kDiscBlockSize; blockStart < end;
       blockStart += kDiscBlockSize) {
    if (progress_) {
      if (progress_->OnStatusText(formatMessage(hostString(kHostProcessing), {path})) != 0) return Result::stopped;
    }
    const auto begin = static_cast<std::uint16_t>(std::max(start, blockStart) - blockStart);
    const auto stop = static_cast<std::uint16_t>(std::min<std::uint64_t>(end - blockStart, kDiscBlockSize));
    reader.ReSetEveryThing(static_cast<std::uint32_t>(blockStart / kDiscBlockSize), begin, stop);
    CDDirRecord rec;
    while (reader.GetDirRecordInSequence(rec, position, sequence)) {
      if (decoders_.ucs2 && rec.idLength != 1 && rec.idLength % 2 != 0) {
        return fail(where + " holds a name of odd length");
      }
      if (isSelfOrParent(rec.name) || rec.IsSubdir()) continue;  // directories come from the path table
      std::string name = fileName(decoders_.name(rec.name));
      if (!validName(name)) return fail(where + " holds a file without a usable name");
      constexpr auto kMax = std::uint32_t(std::numeric_limits<std::int32_t>::max());  // what the layout holds
      if (rec.dataLength > kMax || rec.extent > kMax ||
          !bounds.holds(std::uint64_t(rec.extent) * bounds.blockSize, rec.dataLength)) {
        return fail(where + ": file " + name + " lies outside the session");
      }
      files_.push_back(File{index, std::move(name), rec.dataLength, rec.extent, rec.time, rec.IsHidden()});
    }
    if (reader.Failed()) return fail(where + " has an unreadable block");
  }
  return Result::complete;
}

bool SessionImport::onMedium(std::uint64_t lastByte) {
  if (lastByte / kDiscBlockSize > std::numeric_limits<std::uint32_t>::max()) return false;
  std::array<std::uint8_t, kDiscBlockSize> block;
  return DeviceBlockReader(device_).ReadBlocks(static_cast<std::uint32_t>(lastByte / kDiscBlockSize), 1,
                                               block.data()) == 1;
}

std::string SessionImport::layoutPath(std::uint32_t directory) const {
  if (directory >= dirs_.size() || directory == 0) return "\\";
  std::vector<std::uint32_t> chain;
  // Parents come before their children, so the walk ends at the root.
  for (std::uint32_t d = directory; d != 0; d = dirs_[d].parent) chain.push_back(d);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "\\" + dirs_[*it].name;
  return path;
}

namespace {

// `name` with "~n" before its extension.
std::string numberedName(const std::string& name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot != 0;
  return (hasExt ? name.substr(0, dot) : name) + "~" + std::to_string(n) + (hasExt ? name.substr(dot) : "");
}

constexpr unsigned kMostNumbers = 999;

}  // namespace

int SessionImport::enter(layoutdb::Database& db) const {
  DNode* root = db.GetRootNode();
  if (!root) return static_cast<int>(dirs_.size() + files_.size());
  int refused = 0;
  std::size_t nextFile = 0;
  // Two names of one directory that the layout takes for one (they differ only in case, or in a
  // final '.') would leave an entry out: the later one gets "~n", and its contents follow it.
  std::vector<std::string> paths(dirs_.size());
  for (std::uint32_t d = 0; d < dirs_.size(); ++d) {
    const std::string parentPath = d == 0 ? std::string() : paths[dirs_[d].parent];
    const auto pathWith = [&](const std::string& name) {
      return d == 0 ? std::string("\\") : parentPath + "\\" + name;
    };
    layoutdb::FileParams dir;
    dir.name = pathWith(dirs_[d].name);
    dir.attributes = static_cast<std::uint8_t>(0x10 | (dirs_[d].hidden ? 0x02 : 0));
    dir.time = timeValue(dirs_[d].time);
    dir.onFileSystem = 1;
    bool entered = root->AddItem(&dir, 0) == 1;
    if (!entered && d != 0) {
      // The same directory entered before (an import into a layout that holds it) is used as it is.
      DNode* same = db.GetTheNode(dir.name);
      entered = same && same->GetName() == dirs_[d].name;
      for (unsigned n = 1; !entered && n <= kMostNumbers; ++n) {
        dir.name = pathWith(numberedName(dirs_[d].name, n));
        entered = root->AddItem(&dir, 0) == 1;
      }
    }
    if (!entered) ++refused;
    paths[d] = d == 0 ? std::string() : dir.name;
    // Files were read directory by directory, in path-table order.
    for (; nextFile < files_.size() && files_[nextFile].directory == d; ++nextFile) {
      const File& f = files_[nextFile];
      layoutdb::FileParams file;
      file.name = paths[d] + "\\" + f.name;
      file.size = static_cast<std::int32_t>(f.size);
      file.lbn = static_cast<std::int32_t>(f.extent);
      file.time = timeValue(f.time);
      file.attributes = f.hidden ? 0x02 : 0;
      file.onFileSystem = 1;
      bool added = root->AddItem(&file, 1) == 1;
      for (unsigned n = 1; !added && n <= kMostNumbers; ++n) {
        file.name = paths[d] + "\\" + numberedName(f.name, n);
        added = root->AddItem(&file, 1) == 1;
      }
      if (!added) ++refused;
    }
  }
  return refused;
}

}  // namespace fsgen::isogen
