// The CD Plus jacket pictures: from the insert's front page to the four files in "PICTURES".
#include "model/engine/jacket_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "formats/riff/avi.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/data_layout_view.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "platform/core/dynlib.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/core/work_files.h"

namespace imagekit {
class Image;  // the image library's, only passed back to it
}  // namespace imagekit

namespace engine {

namespace {

namespace fs = std::filesystem;

// One output unit is 8 bytes of subheader followed by one piece of 2324 data bytes.
constexpr std::size_t kUnit = 2332;
constexpr std::size_t kPiece = 2324;
constexpr long kHintPicturesDeleted = 32768;
constexpr const char* kPictures = "PICTURES";
// This list, the prefixes below and jacketPaths share one order: the JPEG first, then the three
// stills. An index found in one is used in the others.
constexpr std::array<const char*, 4> kLayoutNames{"JACKET01.00J", "JACKET01.00N", "JACKET01.00T", "JACKET01.00S"};
constexpr std::array<const char*, 4> kPrefixes{"JPG", "MPN", "MPT", "MPS"};

JacketServices& jacketServices() {
  static JacketServices s;
  return s;
}

// The top byte is widened before the shift, since 0x80 << 24 does not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
void append16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(std::uint8_t(x));
  v.push_back(std::uint8_t(x >> 8));
}
void append32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  append16(v, std::uint16_t(x));
  append16(v, std::uint16_t(x >> 16));
}

// The parts of a packed picture; false when its header does not fit what it holds.
struct PictureParts {
  std::int32_t width = 0, height = 0;
  int bitCount = 0;
  std::size_t headerSize = 0, paletteBytes = 0, bitsOffset = 0, bitsSize = 0;
};
// Finds where the header, palette and pixel rows lie and checks that they fit inside the buffer,
// so callers may use the offsets without checks of their own.
bool splitPicture(const std::vector<std::uint8_t>& packed, PictureParts& out) {
  if (packed.size() < 40) return false;
  out.headerSize = le32(packed.data());
  if (out.headerSize < 40 || out.headerSize > packed.size()) return false;
  out.width = std::int32_t(le32(packed.data() + 4));
  out.height = std::int32_t(le32(packed.data() + 8));
  out.bitCount = packed[14] | packed[15] << 8;
  const std::uint32_t used = le32(packed.data() + 32);
  if (out.width <= 0 || out.height == 0 || out.width > 65535 || std::abs(out.height) > 65535) return false;
  if (out.bitCount != 1 && out.bitCount != 4 && out.bitCount != 8 && out.bitCount != 24 && out.bitCount != 32)
    return false;
  // A count of 0 means the full palette: 8 bits give 256 entries, 1024 bytes. Above 8 bits no
  // palette is counted.
  std::size_t entries = out.bitCount <= 8 ? (used ? used : 1u << out.bitCount) : 0;
  if (entries > 256) return false;
  out.paletteBytes = entries * 4;
  out.bitsOffset = out.headerSize + out.paletteBytes;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take 16.
  const std::size_t stride = (std::size_t(out.width) * std::size_t(out.bitCount) + 31) / 32 * 4;
  // A negative height marks a bitmap stored from the top down, so its size comes from the absolute
  // value.
  out.bitsSize = stride * std::size_t(std::abs(out.height));
  return out.bitsOffset + out.bitsSize <= packed.size();
}

// A new empty file "<prefix>XXXX.TMP" in `dir`, made exclusively.
std::string makePictureTempFile(const std::string& dir, const std::string& prefix) {
  if (dir.empty()) return {};
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 200; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%04X.TMP", unsigned(random() & 0xFFFF));
    const std::string path = (fs::path(dir) / (prefix + tail)).string();
    // O_EXCL makes the test for an existing file and the creation one step, so two runs cannot get
    // the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name already taken is worth another try; a missing or read-only folder would fail the
    // same way 200 times.
    if (errno != EEXIST) return {};
  }
  return {};
}

// The working files' folder: private to this run (mode 0700, a fresh name), so the fixed names
// inside cannot be raced through links; removed with everything in it.
class WorkFolder {
 public:
  WorkFolder() : path_(platform::MakeWorkFolder(TempFolder(), "JACKET").string()) {}
  ~WorkFolder() { platform::RemoveWorkFolder(path_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string operator/(const char* name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Ties the progress window to the scope, so each early return closes it. A null pointer is allowed
// and makes every step do nothing.
class ProgressWindowGuard {
 public:
  explicit ProgressWindowGuard(JacketProgress* p) : p_(p) {
    if (p_) p_->Create();
  }
  ~ProgressWindowGuard() {
    if (p_) p_->Destroy();
  }
  ProgressWindowGuard(const ProgressWindowGuard&) = delete;
  ProgressWindowGuard& operator=(const ProgressWindowGuard&) = delete;
  void Step() {
    if (p_) p_->Step();
  }

 private:
  JacketProgress* p_;
};

// Must be made only after Connect succeeded, so that Release always answers a connection.
class ServerGuard {
 public:
  explicit ServerGuard(MpegServer* s) : s_(s) {}
  ~ServerGuard() {
    if (s_) s_->Release();
  }
  ServerGuard(const ServerGuard&) = delete;
  ServerGuard& operator=(const ServerGuard&) = delete;

 private:
  MpegServer* s_;
};

// Replaces the content of the file, or makes it. With size 0 the loop never runs, so data may be
// null; the layout code uses that to make an empty file.
bool writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    // A write may be interrupted or take only part of the data, so the loop goes on from what was
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += std::size_t(n);
  }
  // Some file systems report a failed write only at close, so its result counts.
  return ::close(fd) == 0;
}

// The image library's three functions, bound by name. Their types must be the library's own:
// a call through a pointer of another function type is undefined (clang's UBSan checks it).
using CreateImageFn = imagekit::Image* (*)(const char*);
using WriteJpegFn = int (*)(imagekit::Image*, const char*);
using DeleteImageFn = void (*)(imagekit::Image*);

bool writeJpeg(const std::string& library, const std::string& bmp, const std::string& jpeg) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  CreateImageFn create = nullptr;
  WriteJpegFn write = nullptr;
  DeleteImageFn destroy = nullptr;
  if (platform::DynamicLibrary::load(library, lib).isOk()) {
    create = lib->function<CreateImageFn>("CreateImage");
    write = lib->function<WriteJpegFn>("WriteJPEG");
    destroy = lib->function<DeleteImageFn>("DeleteImage");
  }
  // A library that did not load and one that lacks a function both leave a null pointer here and
  // show the same message.
  if (!create || !write || !destroy) {
    ShowMessage(kMsgImageLibraryMissing);
    return false;
  }
  imagekit::Image* image = create(bmp.c_str());
  const int rc = image ? write(image, jpeg.c_str()) : -1;
  destroy(image);
  return rc == 0;
}

}  // namespace

void SetJacketServices(const JacketServices& s) { jacketServices() = s; }
const JacketServices& CurrentJacketServices() { return jacketServices(); }

// Builds a 40-byte header, the palette and the rows. The input rows carry no padding, and width
// times bitCount should be a multiple of 8, since the division drops a partial byte: 12 pixels of
// 1 bit would copy 1 byte of each row.
std::vector<std::uint8_t> MakePackedPicture(int width, int height, int bitCount,
                                            const std::vector<std::uint32_t>& palette,
                                            const std::vector<std::uint8_t>& rowsTopDown) {
  const std::size_t rowBytes = std::size_t(width) * std::size_t(bitCount) / 8;
  const std::size_t stride = (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  append32(out, 40);
  append32(out, std::uint32_t(width));
  append32(out, std::uint32_t(height));
  append16(out, 1);
  append16(out, std::uint16_t(bitCount));
  append32(out, 0);
  append32(out, std::uint32_t(stride * std::size_t(height)));
  append32(out, 2835);
  append32(out, 2835);
  append32(out, bitCount <= 8 ? std::uint32_t(palette.size()) : 0);
  append32(out, 0);
  // Each colour goes out lowest byte first: 0x00112233 is stored as 33 22 11 00.
  for (std::uint32_t c : palette) append32(out, c);
  // A positive height means the bottom row is stored first, so the rows are taken in reverse. The
  // resize fills the padding with zeros.
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t at = out.size();
    out.resize(at + stride, 0);
    std::memcpy(out.data() + at, rowsTopDown.data() + std::size_t(y) * rowBytes, rowBytes);
  }
  return out;
}

bool WriteBmpFile(const std::vector<std::uint8_t>& packed, const std::string& path) {
  PictureParts parts;
  if (!splitPicture(packed, parts)) return false;
  std::vector<std::uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  append32(file, std::uint32_t(14 + packed.size()));
  append32(file, 0);
  // The pixel offset counts from the start of the file: a 40-byte header with no palette puts the
  // pixels at 54.
  append32(file, std::uint32_t(14 + parts.bitsOffset));
  file.insert(file.end(), packed.begin(), packed.end());
  return writeWholeFile(path, file.data(), file.size());
}

bool WriteJacketAvi(const std::vector<std::uint8_t>& packed, std::size_t paletteBytes, const std::string& path) {
  PictureParts parts;
  if (!splitPicture(packed, parts) || paletteBytes > parts.paletteBytes) return false;
  // The picture's header with the palette the caller gives (none on a true-colour screen).
  std::vector<std::uint8_t> strf(packed.begin(), packed.begin() + long(parts.headerSize + paletteBytes));
  // The colour count must not announce entries that were left out. It is cleared only above 8
  // bits, because below that 0 would mean a full palette.
  if (paletteBytes == 0 && parts.bitCount > 8) std::memset(strf.data() + 32, 0, 4);
  // The pixels are found by the full palette of the packed picture, even when the header above
  // carries less of it.
  return riff::WriteOneFrameAvi(strf, {packed.data() + parts.bitsOffset, parts.bitsSize}, path);
}

// Cuts the stream into pieces of 2324 bytes and puts a subheader before each: 5000 bytes make
// three units, 6996 bytes in all. An empty source gives an empty target and counts as success.
// Each piece is expected to begin with an MPEG pack header, as its clock field is rewritten in
// place.
bool ConvertMpegStillToSectors(const std::string& source, const std::string& target, int kind) {
  static constexpr std::uint8_t kCoding[4] = {0x0F, 0x1F, 0x2F, 0x3F};
  if (kind < 1 || kind > 3) return false;
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::array<std::uint8_t, kUnit> unit{};
  for (std::uint32_t index = 0;; ++index) {
    std::uint8_t* data = unit.data() + 8;
    in.read(reinterpret_cast<char*>(data), kPiece);
    const std::size_t got = std::size_t(in.gcount());
    if (got == 0) break;
    // The buffer still holds the piece before, so a short last piece would otherwise end in old
    // data.
    std::fill(data + got, data + kPiece, std::uint8_t(0));
    // The end codes are judged where the stream ends, before any padding.
    std::uint32_t tail = 0;
    if (got >= 4) tail = std::uint32_t(data[got - 4]) << 24 | data[got - 3] << 16 | data[got - 2] << 8 | data[got - 1];
    // The last four bytes are compared as one big-endian number. 0x62 is the plain value; a
    // sequence end code (1B7) sets the lowest bit as well, and a program end code (1B9) sets the
    // top bit too.
    const std::uint8_t submode = tail == 0x000001B9 ? 0xE3 : tail == 0x000001B7 ? 0x63 : 0x62;
    // The first unit has the same coding byte for all three kinds; only the later ones tell them
    // apart.
    const std::uint8_t coding = index == 0 ? kCoding[0] : kCoding[kind];
    // A Mode 2 subheader is stored twice, which fills the 8 bytes before the data.
    for (int half = 0; half < 2; ++half) {
      unit[std::size_t(half) * 4 + 0] = 1;
      unit[std::size_t(half) * 4 + 1] = 1;
      unit[std::size_t(half) * 4 + 2] = submode;
      unit[std::size_t(half) * 4 + 3] = coding;
    }
    const std::uint32_t s = 1200 * index;
    // The clock rises by 1200 a unit. Its low 15 bits go to the lower half and the rest to the
    // upper, each shifted left by one with a marker bit of 1 below. Unit 1 gives 0x00010961; unit
    // 28, where the clock is 33600, gives 0x00030681.
    const std::uint32_t scr = ((s >> 15) * 2 + 1) * 65536 + ((s * 2 + 1) % 65536);
    data[5] = std::uint8_t(scr >> 24);
    data[6] = std::uint8_t(scr >> 16);
    data[7] = std::uint8_t(scr >> 8);
    data[8] = std::uint8_t(scr);
    out.write(reinterpret_cast<const char*>(unit.data()), kUnit);
    if (got < kPiece) break;
  }
  out.close();
  // Closing flushes the buffer, so the state is read only afterwards.
  return !out.fail();
}

// The rendered page goes out twice: as a BMP that becomes the JPEG, and as a one-frame AVI that
// the server turns into three MPG files, then three MPS files, which are cut into sectors. The
// steps depend on one another, so the first failure ends the run.
bool DiscDescriptor::MakeJacketPictures() {
  const JacketServices& svc = CurrentJacketServices();
  if (!svc.renderer) {
    ReportMissingService("the CD Plus jacket picture (the jewel case's front page)");
    return false;
  }
  ProgressWindowGuard progress(svc.progress);
  WorkFolder work;
  if (!work.ok()) return false;
  const std::string bmp = work / "JACKET.BMP";
  const std::string avi = work / "JACKET.AVI";
  const std::array<std::string, 3> mpg{work / "JACKET_N.MPG", work / "JACKET_T.MPG", work / "JACKET_S.MPG"};
  const std::array<std::string, 3> mps{work / "JACKET_N.MPS", work / "JACKET_T.MPS", work / "JACKET_S.MPS"};

  const std::vector<std::uint8_t> picture = svc.renderer->RenderFrontPage();
  PictureParts parts;
  if (!splitPicture(picture, parts) || !WriteBmpFile(picture, bmp)) return false;
  progress.Step();

  // One missing path is enough to make all four files anew; otherwise the existing files are
  // written over in place.
  const bool firstRun =
      std::any_of(jacketPaths.begin(), jacketPaths.end(), [](const std::string& p) { return p.empty(); });
  std::array<std::string, 4> targets = jacketPaths;
  std::vector<std::string> made;  // new targets, removed again when the run fails
  struct Cleanup {
    std::vector<std::string>& files;
    bool keep = false;
    // Holds a reference to the list, so files added later are covered too. A run that reuses old
    // targets leaves the list empty and deletes nothing.
    ~Cleanup() {
      if (keep) return;
      for (const std::string& f : files) ::unlink(f.c_str());
    }
  } cleanup{made};
  if (firstRun) {
    for (std::size_t i = 0; i < 4; ++i) {
      targets[i] = makePictureTempFile(TempFolder(), kPrefixes[i]);
      if (targets[i].empty()) return false;
      // Noted at once, so a failure at the third file still removes the first two.
      made.push_back(targets[i]);
    }
  }
  if (!writeJpeg(svc.imageLibrary, bmp, targets[0])) return false;
  progress.Step();

  if (!WriteJacketAvi(picture, parts.bitCount <= 8 ? parts.paletteBytes : 0, avi)) return false;
  progress.Step();

  if (!svc.server || !svc.server->Connect()) {
    ShowMessage(kMsgCdPlusComponentMissing);
    return false;
  }
  ServerGuard server(svc.server);
  static constexpr std::int32_t kKinds[3] = {6, 8, 4};
  for (std::size_t i = 0; i < 3; ++i) svc.server->SubmitConversion(kKinds[i], avi, mpg[i]);
  progress.Step();

  std::int32_t last = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The script is a file with one line, the path of the MPG. It lies in the work folder and goes
    // away with it.
    const std::string script = makePictureTempFile(work.path(), "SCR");
    if (script.empty()) return false;
    const std::string line = mpg[i] + "\n";
    if (!writeWholeFile(script, reinterpret_cast<const std::uint8_t*>(line.data()), line.size())) return false;
    last = svc.server->SubmitScript(script, mps[i]);
  }
  progress.Step();

  // A negative setting means the profile decides, in seconds: the default 180 becomes 180000 ms.
  // The steady clock keeps a change of the system time from cutting the wait short.
  const int timeoutMs = svc.timeoutMs >= 0 ? svc.timeoutMs : ProfileInt("CD Plus", "MpegServerTimeout", 180) * 1000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Only the last job is asked about, so this relies on the server finishing the earlier ones
    // first. The status is read before the deadline is tested, so even a timeout of 0 gets one
    // look.
    const std::string status = svc.server->GetJobStatus(last);
    if (status == "finished") break;
    if (status == "unknown" || status == "none") return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // At least 1 ms, so a poll setting of 0 does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, svc.pollMs)));
  }
  progress.Step();

  // Target 0 is the JPEG, so still i goes to target i + 1, and the same number is its kind.
  for (std::size_t i = 0; i < 3; ++i)
    if (!ConvertMpegStillToSectors(mps[i], targets[i + 1], int(i + 1))) return false;
  // The paths are stored only after every file is complete; a failed first run leaves jacketPaths
  // as it was.
  if (firstRun) jacketPaths = targets;
  cleanup.keep = true;
  progress.Step();
  return true;
}

bool DiscDescriptor::AddJacketPicturesToLayout() {
  if (std::any_of(jacketPaths.begin(), jacketPaths.end(), [](const std::string& p) { return p.empty(); })) return false;
  layoutdb::DNode* dir = SelectLayoutFolder(kPictures);
  if (!dir) return false;
  DataLayoutView& view = *layoutView_;
  layoutdb::Database* db = view.GetDatabase();

  // The names are compared exactly, case included. The lookups are made between CacheFiles(1) and
  // CacheFiles(0), and each path through this method keeps those calls paired.
  auto fileIn = [&](const std::string& name) -> layoutdb::FNode* {
    for (int i = 0; i < dir->GetFileCount(); ++i)
      if (layoutdb::FNode* f = dir->GetFileAt(i); f && f->GetName() == name) return f;
    return nullptr;
  };
  auto markStill = [&](layoutdb::FNode* f, const std::string& path) {
    struct stat st {};
    // A file that cannot be examined is marked with size 0.
    const std::int32_t size = ::stat(path.c_str(), &st) == 0 ? std::int32_t(st.st_size) : 0;
    f->SetEmbeddedSubheadersFlag(1, size);
  };

  bool removed = false;
  dir->CacheFiles(1);
  // The JPEG alone decides: if its name is in the folder the nodes are updated, otherwise all four
  // files are added.
  const bool present = fileIn(kLayoutNames[0]) != nullptr;
  if (present) {
    for (std::size_t i = 0; i < 4; ++i) {
      layoutdb::FNode* node = fileIn(kLayoutNames[i]);
      if (!node) continue;
      std::string source;
      if (node->GetSourcePath(source) != jacketPaths[i]) node->SetSourcePath(jacketPaths[i]);
      if (i > 0) markStill(node, jacketPaths[i]);
      if (!RefreshFileNode(node)) {
        // The flag was set when the picture was added, so it is lifted before the node is removed.
        node->SetNotDeletable(0);
        view.RemoveNode(node, false, false);
        removed = true;
      }
    }
    dir->CacheFiles(0);
  } else {
    dir->CacheFiles(0);
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string& path = jacketPaths[i];
      // A picture that is not there is replaced by an empty file so that a node can still be made;
      // if that fails too, it is left out.
      if (!platform::isRegularFile(path) && !writeWholeFile(path, nullptr, 0)) continue;
      if (view.AddFiles({path}) <= 0) continue;
      dir->CacheFiles(1);
      const std::string name = fs::path(path).filename().string();
      // The new node may carry the name in upper case or as it is on disk, so both are tried.
      layoutdb::FNode* added = fileIn(platform::upperAscii(name));
      if (!added) added = fileIn(name);
      // The layout name comes from the temporary file's prefix.
      std::size_t kind = 0;
      // MPT1A2B.TMP matches prefix 2 and becomes JACKET01.00T. A name that matches none keeps 0,
      // the JPEG.
      for (std::size_t k = 1; k < 4; ++k)
        if (platform::upperAscii(name).rfind(kPrefixes[k], 0) == 0) kind = k;
      // The node is looked up again under its new name. If the renaming fails, the node keeps its
      // old name and still gets the flags below.
      if (added && added->SetName(kLayoutNames[kind])) added = fileIn(kLayoutNames[kind]);
      if (added) {
        added->SetCDPlus(1);
        added->SetNotDeletable(1);
        if (kind > 0) {
          markStill(added, path);
          added->SetDataMode(layoutdb::kMode2Form2);
        } else {
          added->SetDataMode(layoutdb::kMode2Form1);
        }
        RefreshFileNode(added);
      }
      dir->CacheFiles(0);
    }
  }
  if (removed) {
    view.SetModifiedFlag();
    view.UpdateAllViews(kHintPicturesDeleted);
  }
  // The pictures folder was selected for the work above; this puts the view back at the root.
  view.SelectDirectory(db->GetRootNode());
  view.RefreshFileList();
  return true;
}

bool DiscDescriptor::PrepareJacketPicturesForImage() {
  // The question is asked only after a failure, and only a no stops the image. After a yes the
  // pictures are still offered to the layout, and the result of that does not matter.
  if (!MakeJacketPictures() && !AskMessage(kAskCdPlusFilesFailed)) return false;
  AddJacketPicturesToLayout();
  return true;
}

void DiscDescriptor::RemoveJacketPictures() {
  if (!layoutView_) return;
  DataLayoutView& view = *layoutView_;
  // The optimizer is stopped before nodes are taken out of the layout.
  view.StopOptimizer();
  layoutdb::Database* db = view.GetDatabase();
  RemoveLayoutFiles(db ? db->GetTheNode(kPictures) : nullptr, {kLayoutNames.begin(), kLayoutNames.end()});
}

}  // namespace engine
