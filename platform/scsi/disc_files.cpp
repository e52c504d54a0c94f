#include "platform/scsi/disc_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/unique_fd.h"
#include "platform/core/utf8.h"
#include "platform/core/volume.h"

namespace scsi {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kIsoBlock = 2048;
constexpr int kMaxDepth = 64;                  // far above ISO 9660's 8 levels
constexpr std::size_t kMaxEntries = 200000;    // a disc of 1 KiB files holds fewer
constexpr std::uint32_t kMaxDescriptors = 64;  // volume descriptors before the terminator
constexpr std::uint32_t kCopyRun = 32;         // sectors read at once

// Offsets in an ISO 9660 directory record.
constexpr std::size_t kRecExtent = 2, kRecSize = 10, kRecDate = 18, kRecFlags = 25, kRecNameLength = 32, kRecName = 33;
constexpr std::uint8_t kFlagDirectory = 0x02, kFlagMultiExtent = 0x80;
// CD-ROM XA attributes in a record's system use area (big-endian), after "XA" at offset 6.
constexpr std::uint16_t kXaForm2 = 0x1000, kXaAudio = 0x4000;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// Reads disc sectors as the file system sees them: 2048 user bytes of a Mode 1 or Form 1 sector,
// or the whole raw sector.
class SectorReader {
 public:
  explicit SectorReader(const DiscFile& disc) : disc_(disc) {}

  Result block(std::uint32_t lba, std::vector<std::uint8_t>& out) {
    std::uint8_t raw[kRawSectorSize];
    if (Result r = disc_.readRaw(lba, raw); !r) return r;
    const DiscTrack* t = disc_.description().trackAt(lba);
    const UserSpan s = userDataOf(std::span<const std::uint8_t, kRawSectorSize>(raw), t ? t->mode : TrackMode::mode1);
    if (s.kind != SectorKind::mode1 && s.kind != SectorKind::mode2Form1)
      return Result::error(Errc::corrupt, "block " + std::to_string(lba) + " holds no file-system data");
    out.assign(raw + s.offset, raw + s.offset + kIsoBlock);
    return Result::ok();
  }
  // `count` sectors from `lba`, raw or as user data, to the end of `fd`; `bytes` limits the user data.
  Result copy(std::uint32_t lba, std::uint32_t count, std::uint64_t bytes, bool raw, int fd) {
    std::vector<std::uint8_t> run(std::size_t(kCopyRun) * kRawSectorSize);
    std::vector<std::uint8_t> out;
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t n = std::min(kCopyRun, count - done);
      const std::span<std::uint8_t> span(run.data(), std::size_t(n) * kRawSectorSize);
      if (Result r = disc_.readRaw(lba + done, span); !r) return r;
      out.clear();
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* sector = run.data() + std::size_t(i) * kRawSectorSize;
        if (raw) {
          out.insert(out.end(), sector, sector + kRawSectorSize);
          continue;
        }
        const DiscTrack* t = disc_.description().trackAt(lba + done + i);
        const UserSpan s = userDataOf(std::span<const std::uint8_t, kRawSectorSize>(sector, kRawSectorSize),
                                      t ? t->mode : TrackMode::mode1);
        const std::size_t take = std::size_t(std::min<std::uint64_t>(bytes, kIsoBlock));
        out.insert(out.end(), sector + s.offset, sector + s.offset + take);
        bytes -= take;
      }
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t w = ::write(fd, out.data() + at, out.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return Result::ioError("disc files", errno ? errno : EIO);
        at += std::size_t(w);
      }
      done += n;
    }
    return Result::ok();
  }

 private:
  const DiscFile& disc_;
};

// Joliet's UCS-2, big-endian, as UTF-8.
std::string utf8FromUcs2(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i + 1 < n; i += 2) platform::appendUtf8(char32_t((p[i] << 8) | p[i + 1]), out);
  return out;
}

// A name from a directory record: Joliet's UCS-2 as UTF-8, or the ISO name; without ";1" and
// a bare trailing ".". Empty for a name no folder may hold.
std::string entryName(const std::uint8_t* p, std::size_t n, bool joliet) {
  std::string name = joliet ? utf8FromUcs2(p, n) : std::string(reinterpret_cast<const char*>(p), n);
  if (const auto semi = name.rfind(';'); semi != std::string::npos) name.erase(semi);
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  return name;
}

// The Rock Ridge name of a record ("NM" entries of its system use area, `su` from its start), or
// "" when it has none.
std::string rockRidgeName(const std::uint8_t* rec, std::size_t length, std::size_t su) {
  std::string name;
  bool found = false;
  for (std::size_t at = su; at + 4 <= length;) {
    const std::uint8_t* e = rec + at;
    const std::size_t n = e[2];
    if (n < 4 || at + n > length) break;
    if (e[0] == 'N' && e[1] == 'M' && n >= 5) {
      if (e[4] & 0x06) return {};  // "." or ".."
      name.append(reinterpret_cast<const char*>(e + 5), n - 5);
      found = true;
      if (!(e[4] & 0x01)) break;  // no continuation
    }
    at += n;
  }
  return found ? name : std::string();
}

// A record's time (7 bytes: years since 1900, month, day, hour, minute, second, offset from GMT
// in quarter hours) as seconds since 1970.
std::time_t recordTime(const std::uint8_t* d) {
  std::tm tm{};
  tm.tm_year = d[0];
  tm.tm_mon = std::clamp<int>(d[1], 1, 12) - 1;
  tm.tm_mday = std::clamp<int>(d[2], 1, 31);
  tm.tm_hour = std::min<int>(d[3], 23);
  tm.tm_min = std::min<int>(d[4], 59);
  tm.tm_sec = std::min<int>(d[5], 59);
  return ::timegm(&tm) - static_cast<std::int8_t>(d[6]) * 15 * 60;
}

void setTime(const fs::path& p, std::time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  (void)::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Folders made read-only once filled; writable again to be removed.
void setTreeWritable(const fs::path& root, bool writable) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  std::vector<fs::path> dirs{root};
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) dirs.push_back(it->path());
  for (const fs::path& d : dirs) (void)::chmod(d.c_str(), writable ? 0755 : 0555);
}

void removeTree(const fs::path& root) {
  setTreeWritable(root, true);
  std::error_code ec;
  fs::remove_all(root, ec);
}

struct Descriptor {
  std::vector<std::uint8_t> bytes;
  bool joliet = false;
  bool rockRidge = false;  // names from the records' "NM" entries
};

Result readVolume(SectorReader& reader, std::uint32_t start, Descriptor& pvd, Descriptor& chosen) {
  bool found = false;
  for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
    Descriptor d;
    if (Result r = reader.block(start + 16 + i, d.bytes); !r) return found ? Result::ok() : r;
    if (std::memcmp(d.bytes.data() + 1, "CD001", 5) != 0) break;
    const std::uint8_t type = d.bytes[0];
    if (type == 255) break;
    if (type == 1 && !found) {
      pvd = d;
      chosen = d;
      found = true;
    } else if (type == 2 && found) {
      const std::uint8_t* esc = d.bytes.data() + 88;
      if (esc[0] == '%' && esc[1] == '/' && (esc[2] == '@' || esc[2] == 'C' || esc[2] == 'E')) {
        chosen = d;
        chosen.joliet = true;
      }
    }
  }
  if (!found) return Result::error(Errc::notFound, "no ISO 9660 file system");
  // Rock Ridge announces itself in the root's first record ("SP"); its names are the ones Linux
  // shows, before Joliet's.
  std::vector<std::uint8_t> root;
  const std::uint8_t* rootRecord = pvd.bytes.data() + 156;
  if (reader.block(le32(rootRecord + 2), root).isOk()) {
    const std::size_t length = root[0], nameLength = root[32];
    const std::size_t su = 33 + nameLength + ((nameLength & 1) ? 0 : 1);
    if (length >= su + 7 && root[su] == 'S' && root[su + 1] == 'P' && root[su + 4] == 0xBE && root[su + 5] == 0xEF) {
      chosen = pvd;
      chosen.rockRidge = true;
    }
  }
  return Result::ok();
}

// A volume identifier without its trailing blanks, and without control characters.
std::string volumeLabel(const Descriptor& d) {
  const std::uint8_t* p = d.bytes.data() + 40;
  std::string s = d.joliet ? utf8FromUcs2(p, 32) : std::string(reinterpret_cast<const char*>(p), 32);
  std::erase_if(s, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// udev's name for an ISO 9660 volume: its modification time, else its creation time.
std::string volumeUuid(const std::vector<std::uint8_t>& pvd) {
  for (std::size_t at : {std::size_t(830), std::size_t(813)}) {
    const char* d = reinterpret_cast<const char*>(pvd.data() + at);
    if (std::all_of(d, d + 16, [](char c) { return c == '0'; }) ||
        !std::all_of(d, d + 16, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // "YYYY-MM-DD-HH-MM-SS-cc"
    return std::string(d, 4) + '-' + std::string(d + 4, 2) + '-' + std::string(d + 6, 2) + '-' + std::string(d + 8, 2) +
           '-' + std::string(d + 10, 2) + '-' + std::string(d + 12, 2) + '-' + std::string(d + 14, 2);
  }
  return {};
}

struct Pending {
  std::uint32_t extent = 0, size = 0;
  fs::path folder;
  int depth = 0;
  std::time_t time = 0;
};

// One file of a directory: its pieces (a multi-extent file has several), how it reads.
struct FilePiece {
  std::uint32_t extent = 0, size = 0;
};

Result writeFile(SectorReader& reader, const fs::path& path, const std::vector<FilePiece>& pieces, bool form2,
                 const std::uint8_t* xa, std::uint32_t capacity) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
  if (!fd.valid()) return Result::ioError(path.string(), errno);
  std::uint64_t sectors = 0;
  for (const FilePiece& p : pieces) {
    const std::uint64_t n = (std::uint64_t(p.size) + kIsoBlock - 1) / kIsoBlock;
    if (p.extent + n > capacity)
      return Result::error(Errc::corrupt, path.filename().string() + ": its extent lies past the disc's end");
    sectors += n;
  }
  if (form2) {
    // RIFF "CDXA": the "fmt " chunk holds the record's XA attributes, "data" the raw sectors.
    const std::uint64_t data = sectors * kRawSectorSize;
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const std::uint32_t riff = static_cast<std::uint32_t>(data + 36);
    for (int i = 0; i < 4; ++i) h[4 + i] = std::uint8_t(riff >> (8 * i));
    std::memcpy(h + 20, xa, 14);
    std::memcpy(h + 36, "data", 4);
    for (int i = 0; i < 4; ++i) h[40 + i] = std::uint8_t(data >> (8 * i));
    if (::write(fd.get(), h, sizeof h) != ssize_t(sizeof h)) return Result::ioError(path.string(), errno);
  }
  for (const FilePiece& p : pieces) {
    const auto n = static_cast<std::uint32_t>((std::uint64_t(p.size) + kIsoBlock - 1) / kIsoBlock);
    if (Result r = reader.copy(p.extent, n, p.size, form2, fd.get()); !r)
      return Result::error(r.code(), path.filename().string() + ": " + r.message());
  }
  return Result::ok();
}

Result extractTree(SectorReader& reader, const Descriptor& volume, const fs::path& folder, std::uint32_t capacity) {
  const std::uint8_t* root = volume.bytes.data() + 156;
  std::deque<Pending> queue{{le32(root + kRecExtent), le32(root + kRecSize), folder, 0, recordTime(root + kRecDate)}};
  std::set<std::uint32_t> seen;
  std::vector<std::pair<fs::path, std::time_t>> folderTimes;
  std::size_t entries = 0;
  std::vector<std::uint8_t> block;
  while (!queue.empty()) {
    const Pending dir = queue.front();
    queue.pop_front();
    folderTimes.emplace_back(dir.folder, dir.time);
    if (!seen.insert(dir.extent).second) return Result::error(Errc::corrupt, "a folder of the disc holds itself");
    const std::uint32_t blocks = (dir.size + kIsoBlock - 1) / kIsoBlock;
    if (dir.extent + std::uint64_t(blocks) > capacity)
      return Result::error(Errc::corrupt, "a folder lies past the disc's end");
    std::set<std::string> names;
    std::vector<FilePiece> pieces;
    for (std::uint32_t b = 0; b < blocks; ++b) {
      if (Result r = reader.block(dir.extent + b, block); !r) return r;
      for (std::size_t at = 0; at + kRecName < kIsoBlock;) {
        const std::uint8_t* rec = block.data() + at;
        const std::size_t length = rec[0];
        if (length == 0) break;  // the rest of the block is padding
        const std::size_t nameLength = rec[kRecNameLength];
        if (length < kRecName + nameLength || at + length > kIsoBlock)
          return Result::error(Errc::corrupt, "a folder of the disc holds a damaged record");
        at += length;
        if (nameLength == 1 && (rec[kRecName] == 0 || rec[kRecName] == 1)) continue;  // itself, its parent
        if (++entries > kMaxEntries) return Result::error(Errc::corrupt, "the disc holds too many files");
        // The system use area (an XA record, Rock Ridge entries) follows the name and its padding byte.
        const std::size_t su = kRecName + nameLength + ((nameLength & 1) ? 0 : 1);
        std::string name = volume.rockRidge ? rockRidgeName(rec, length, su) : std::string();
        if (!name.empty() && (name == "." || name == ".." || name.find('/') != std::string::npos ||
                              name.find('\0') != std::string::npos))
          continue;
        if (name.empty()) name = entryName(rec + kRecName, nameLength, volume.joliet);
        if (name.empty()) continue;
        const std::uint8_t* xa = su + 14 <= length && rec[su + 6] == 'X' && rec[su + 7] == 'A' ? rec + su : nullptr;
        const std::uint16_t attributes = xa ? std::uint16_t((xa[4] << 8) | xa[5]) : 0;
        const FilePiece piece{le32(rec + kRecExtent), le32(rec + kRecSize)};
        if (rec[kRecFlags] & kFlagDirectory) {
          if (!names.insert(name).second) continue;
          if (dir.depth + 1 > kMaxDepth) return Result::error(Errc::corrupt, "the disc's folders nest too deep");
          const fs::path sub = dir.folder / name;
          std::error_code ec;
          if (!fs::create_directory(sub, ec) || ec) return Result::ioError(sub.string(), ec ? ec.value() : EEXIST);
          queue.push_back({piece.extent, piece.size, sub, dir.depth + 1, recordTime(rec + kRecDate)});
          continue;
        }
        if (attributes & kXaAudio) continue;  // a CD-DA track named in the file system
        pieces.push_back(piece);
        if (rec[kRecFlags] & kFlagMultiExtent) continue;  // more pieces of the same file follow
        if (!names.insert(name).second) {
          pieces.clear();
          continue;
        }
        const fs::path path = dir.folder / name;
        if (Result r = writeFile(reader, path, pieces, (attributes & kXaForm2) != 0, xa, capacity); !r) return r;
        setTime(path, recordTime(rec + kRecDate));
        pieces.clear();
      }
    }
  }
  for (auto it = folderTimes.rbegin(); it != folderTimes.rend(); ++it) setTime(it->first, it->second);
  return Result::ok();
}

std::string readSmall(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return s.size() > 65536 ? std::string() : s;
}

// What identifies a disc file's contents: its path and its description file as it stands.
std::string discStamp(const fs::path& disc) {
  struct stat st {};
  if (::stat(disc.c_str(), &st) != 0) return {};
  return disc.string() + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_size);
}

}  // namespace

Result extractDiscFiles(const DiscFile& disc, const fs::path& folder, DiscVolume& volume) {
  const DiscDescription& d = disc.description();
  // The last session with a data track holds the file system a drive mounts.
  const DiscTrack* first = nullptr;
  for (const DiscTrack& t : d.tracks)
    if (t.mode != TrackMode::audio && (!first || t.session > first->session)) first = &t;
  if (!first) return Result::error(Errc::notFound, "the disc holds no data track");
  SectorReader reader(disc);
  Descriptor pvd, chosen;
  if (Result r = readVolume(reader, first->start, pvd, chosen); !r) return r;
  std::error_code ec;
  if (!fs::create_directory(folder, ec) || ec) return Result::ioError(folder.string(), ec ? ec.value() : EEXIST);
  if (Result r = extractTree(reader, chosen, folder, d.capacity); !r) {
    removeTree(folder);
    return r;
  }
  setTreeWritable(folder, false);
  volume.label = volumeLabel(chosen);
  volume.uuid = volumeUuid(pvd.bytes);
  return Result::ok();
}

Result presentDiscFiles(const std::string& drive, const fs::path& disc, fs::path& out) {
  out.clear();
  const std::string name = drive.rfind("sim:", 0) == 0 ? drive.substr(4) : std::string();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Result::error(Errc::invalidArgument, "\"" + drive + "\" is no simulated drive whose files can be shown");
  const fs::path base = platform::simulatedDrivesFolder();
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return Result::ioError(base.string(), ec.value());
  const fs::path folder = base / name, facts = base / (name + ".volume"), fresh = base / ("." + name + ".new");
  platform::UniqueFd lock(::open((base / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return Result::ioError((base / (name + ".lock")).string(), errno);
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return Result::ioError((base / (name + ".lock")).string(), errno);

  const std::string stamp = disc.empty() ? std::string() : discStamp(disc);
  const std::string held = readSmall(facts);
  const std::string stampLine = "disc=" + stamp + "\n";
  if (!stamp.empty() && held.rfind(stampLine, 0) == 0) {
    if (fs::is_directory(folder, ec)) out = folder;
    return Result::ok();
  }
  fs::remove(facts, ec);
  removeTree(folder);
  removeTree(fresh);
  if (stamp.empty()) return Result::ok();
  DiscFile f;
  if (Result r = DiscFile::open(disc, f); !r) return r;
  DiscVolume volume;
  if (Result r = extractDiscFiles(f, fresh, volume); !r) {
    // A disc without a file system shows no files; that is no fault of the disc.
    if (r.code() != Errc::notFound) return r;
    return platform::writeFileAtomically(facts, stampLine, 0644);
  }
  if (::rename(fresh.c_str(), folder.c_str()) != 0) {
    const int e = errno;
    removeTree(fresh);
    return Result::ioError(folder.string(), e);
  }
  if (Result r = platform::writeFileAtomically(
          facts, stampLine + "label=" + volume.label + "\nuuid=" + volume.uuid + "\n", 0644);
      !r)
    return r;
  out = folder;
  return Result::ok();
}

}  // namespace scsi
