/*
 * Writes a generated file system and the files it places into one image file. writeFlatImage
 * copies the temporary image to offset 0, then copies each placed source file to its block number
 * times the block size. In Mode 2 a file without embedded subheaders goes through
 * copyWithSubheaders, the rest through copyPlain. The generation must have run before, since block
 * numbers, source sizes and the end block come from it. The output is built under a temporary name
 * and renamed as the last step, so a failure before that leaves an existing target as it was.
 */
#include "fsgen/isogen/tools/flat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "database/iterators.h"
#include "fsgen/isogen/dir_file.h"
#include "fsgen/isogen/xa_subheader.h"
#include "platform/core/unique_fd.h"

namespace fsgen::isogen {

namespace {

using platform::Errc;
using platform::Result;
using platform::UniqueFd;

// One buffer of this size serves all copies. With 2056-byte blocks it holds 510 of them, and the
// 16 bytes left over stay unused.
constexpr std::size_t kCopyChunk = std::size_t(1) << 20;

struct Placement {
  std::uint32_t lbn;
  std::int64_t size;        // bytes the source must have
  bool subheaders;          // Mode 2: subheaders to make
  bool form2;
  std::string source;
};

// The placed files in block order (files of an earlier session are not written again).
std::vector<Placement> placements(Database& db, bool mode2) {
  std::vector<Placement> out;
  BFAllIterator it(db.GetRootNode());
  AllNode* node = nullptr;
  while (it.GetNext(node)) {
    if (!node || node->GetType() != 'F') continue;
    auto* f = static_cast<FNode*>(node);
    // Track number 0 marks a file that was given no place, so it has no block to be written to.
    if (f->IsAlreadyOnFSys() || f->GetTrackNumber() == 0) continue;
    Placement p;
    // A negative block number becomes 0 here; cast directly to unsigned it would turn into a huge
    // offset.
    p.lbn = static_cast<std::uint32_t>(std::max(f->GetLBN(), 0));
    p.size = f->GetSourceFileSize();
    p.subheaders = mode2 && !f->HasEmbeddedSubheaders();
    p.form2 = mode2 && f->GetDataMode() == kMode2Form2;
    f->GetSourcePath(p.source);
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const Placement& a, const Placement& b) { return a.lbn < b.lbn; });
  return out;
}

Result writeAll(int fd, std::int64_t offset, const void* bytes, std::size_t n, const std::string& path) {
  // A short write may leave errno at 0, and EIO then stands in so that the error still carries a
  // cause.
  if (writeAt(fd, offset, bytes, n) != n) return Result::ioError(path, errno ? errno : EIO);
  return Result::ok();
}

// Copies `n` bytes from `in` at 0 to `out` at `offset`; the kernel's copy where it can.
Result copyPlain(int in, int out, std::int64_t offset, std::int64_t n, const std::string& source,
                 const std::string& target, std::vector<char>& buffer) {
  // copy_file_range advances both positions itself, so when the kernel copy gives up half way the
  // loop through memory goes on from the same byte.
  loff_t inPos = 0, outPos = offset;
  while (n > 0) {
    const ssize_t c = ::copy_file_range(in, &inPos, out, &outPos, static_cast<std::size_t>(n), 0);
    if (c > 0) {
      n -= c;
      continue;
    }
    // Bytes are still owed here, so a return of 0 means that the source ended early.
    if (c == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
    if (errno == EINTR) continue;
    // These four codes say that the kernel cannot copy between this pair of files; other codes are
    // real failures and end the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Result::ioError(source, errno);
    break;  // no kernel copy between these files: copy through memory
  }
  while (n > 0) {
    const ssize_t r = ::pread(in, buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(n, buffer.size())), inPos);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Result::ioError(source, errno);
    if (r == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
    if (Result w = writeAll(out, outPos, buffer.data(), static_cast<std::size_t>(r), target); !w) return w;
    inPos += r;
    outPos += r;
    n -= r;
  }
  return Result::ok();
}

// Copies a file's data as Mode 2 blocks, each behind a subheader: data blocks 0x08, the last 0x89
// (Form 2: 0x28 and 0xA9, 2324 data bytes a block).
Result copyWithSubheaders(int in, int out, std::int64_t offset, std::int64_t n, bool form2, const std::string& source,
                          const std::string& target, std::vector<char>& buffer) {
  const std::size_t payload = form2 ? 2324 : 2048;
  const std::size_t unit = payload + kSubheaderSize;
  const std::size_t blocksPerChunk = buffer.size() / unit;
  std::int64_t inPos = 0, outPos = offset;
  std::vector<char> data(blocksPerChunk * payload);
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(n, std::int64_t(data.size())));
    std::size_t got = 0;
    // pread may return less than asked. The chunk is filled completely before it is cut into
    // blocks, since a short chunk in the middle of the file would put zero padding between data.
    while (got < want) {
      const ssize_t r = ::pread(in, data.data() + got, want - got, inPos + std::int64_t(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Result::ioError(source, errno);
      if (r == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
      got += static_cast<std::size_t>(r);
    }
    std::size_t used = 0;
    for (std::size_t at = 0; at < got; at += payload) {
      const std::size_t take = std::min(payload, got - at);
      // With 5000 bytes in Form 1 the blocks start at 0, 2048 and 4096. After the second 904 bytes
      // remain, after the third none, so the third is marked as the last.
      const bool last = n - std::int64_t(at + take) <= 0;
      const std::uint8_t submode = static_cast<std::uint8_t>((last ? kSubmodeEndOfFile : kSubmodeData) | (form2 ? 0x20 : 0));
      const auto sh = makeSubheader(submode);
      std::memcpy(buffer.data() + used, sh.data(), sh.size());
      std::memcpy(buffer.data() + used + kSubheaderSize, data.data() + at, take);
      // The tail of a short block is zeroed because the buffer still holds older data. 5000 bytes
      // thus become three whole blocks, 6168 bytes.
      std::memset(buffer.data() + used + kSubheaderSize + take, 0, payload - take);
      used += unit;
    }
    if (Result w = writeAll(out, outPos, buffer.data(), used, target); !w) return w;
    outPos += static_cast<std::int64_t>(used);
    inPos += static_cast<std::int64_t>(got);
    n -= static_cast<std::int64_t>(got);
  }
  return Result::ok();
}

}  // namespace

Result writeFlatImage(IsoFileSys& fs, const std::filesystem::path& target) {
  Database* db = fs.GetDatabasePtr();
  if (!db || !db->GetRootNode() || fs.temporaryImagePath().empty())
    return Result::error(Errc::invalidArgument, "no generated file system");
  const bool mode2 = fs.container().GetDataMode() == kMode2Form1;
  const std::uint32_t unit = mode2 ? kMode2ImageBlock : fs.GetLogicalBlockSize();
  const std::string targetName = target.string();

  // The new image beside the target, renamed over it once complete.
  std::string temp = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the X characters inside temp itself, so cleanup must take its copy of the
  // path after this call. A name in the target's folder keeps the later rename within one
  // directory.
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.valid()) return Result::ioError(temp, errno);
  struct Cleanup {
    std::string path;
    bool keep = false;
    // Runs on every return from here on and removes the unfinished file unless keep was set.
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{temp};
  std::vector<char> buffer(kCopyChunk);

  {
    UniqueFd image(::open(fs.temporaryImagePath().c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!image.valid() || ::fstat(image.get(), &st) != 0) return Result::ioError(fs.temporaryImagePath(), errno);
    if (Result r = copyPlain(image.get(), out.get(), 0, st.st_size, fs.temporaryImagePath(), temp, buffer); !r)
      return r;
  }

  // One writer: writes into one file are serialised by the kernel anyway.
  for (const Placement& p : placements(*db, mode2)) {
    UniqueFd in(::open(p.source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0) return Result::ioError(p.source, errno);
    // The blocks were given out for the size known at generation. A file that has grown since
    // could run over the blocks of the next one.
    if (st.st_size != p.size)
      return Result::error(Errc::io, p.source + ": the file changed size since the file system was generated");
    // Widened before multiplying: block 3000000 times 2048 is 6144000000, which does not fit 32
    // bits.
    const std::int64_t offset = std::int64_t(p.lbn) * unit;
    const Result r = p.subheaders ? copyWithSubheaders(in.get(), out.get(), offset, p.size, p.form2, p.source, temp, buffer)
                                  : copyPlain(in.get(), out.get(), offset, p.size, p.source, temp, buffer);
    if (!r) return r;
  }

  // Padding after plain files is not written, so those bytes are holes that read as zeros. Setting
  // the length here also covers the padding behind the last file.
  if (::ftruncate(out.get(), static_cast<off_t>(std::uint64_t(fs.sessionEndBlock()) * unit)) != 0)
    return Result::ioError(temp, errno);
  // Closed by hand before the rename so that a late write error is still reported; release keeps
  // the destructor from closing the descriptor again.
  if (::close(out.release()) != 0) return Result::ioError(temp, errno);
  if (::rename(temp.c_str(), targetName.c_str()) != 0) return Result::ioError(targetName, errno);
  cleanup.keep = true;
  return Result::ok();
}

}  // namespace fsgen::isogen
