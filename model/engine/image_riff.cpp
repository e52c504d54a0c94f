/*
 * Turns the calls of the RIFF layer into plain yes-or-no answers for one file that is either
 * written or read. While writing, the RIFF stream works on the descriptor of the atomic file, so
 * the stream must be gone before that file is committed or discarded. The nesting depth guards the
 * order of calls: a form starts at depth 0 and ends at depth 1, so forms never nest. Failures on
 * the writing side pass through kept, which remembers the system's error number; those on the
 * reading side do not.
 */
#include "model/engine/image_riff.h"

#include <cerrno>

#include <fcntl.h>

#include <span>

#include "formats/riff/stream.h"
#include "platform/core/atomic_file.h"

namespace engine {

using riff::ChunkInfo;
using riff::Find;
using riff::RiffFile;

ImageRiff::ImageRiff() = default;

ImageRiff::~ImageRiff() {
  if (IsOpen()) Close(false);
}

bool ImageRiff::toChunk(const ChunkInfo& info, RiffChunk& ck) {
  if (info.dataOffset > 0xFFFFFFFFu) return false;  // the format's offsets are 32-bit
  ck = {info.id, info.size, info.formType, static_cast<std::uint32_t>(info.dataOffset), info.flags};
  return true;
}

bool ImageRiff::kept(const platform::Result& r) {
  using platform::Errc;
  const Errc c = r.code();
  if (r.isOk()) return true;
  // The RIFF layer answers its own numbers (256 and up, as "cannot write") over the system's: the
  // kind of failure still says what the system said.
  const int legacy = r.legacyCode();
  // These two kinds are settled before the number is looked at, since the number may be the RIFF
  // layer's own. For the kinds below, 5 is stored as it is, while 256 leaves the earlier value
  // standing.
  if (c == Errc::noSpace)
    systemError_ = ENOSPC;
  else if (c == Errc::notFound)
    systemError_ = ENOENT;
  else if (legacy > 0 && legacy < 256 && (c == Errc::io || c == Errc::alreadyExists || c == Errc::noMemory))
    systemError_ = legacy;
  return false;
}

bool ImageRiff::CreateForWrite(const std::string& path) {
  if (IsOpen()) return false;
  systemError_ = 0;
  auto out = std::make_unique<platform::AtomicFile>(path);
  if (!kept(out->status())) return false;
  auto stream = std::make_unique<riff::FileStream>(out->fd(), true, false, path);
  // The members are set only after the status was good, so a failed creation leaves the object
  // closed and ready for another try.
  riff_ = std::make_unique<RiffFile>(std::move(stream));
  out_ = std::move(out);
  writeBackFrom_ = 0;
  return true;
}

bool ImageRiff::OpenForRead(const std::string& path) {
  if (IsOpen()) return false;
  std::unique_ptr<RiffFile> riff;
  if (!RiffFile::open(path, riff::OpenMode::read, riff).isOk()) return false;
  riff_ = std::move(riff);
  return true;
}

bool ImageRiff::CreateForm(std::uint32_t type, std::uint32_t sizeHint, RiffChunk& ck) {
  if (!IsWriting() || riff_->depth() != 0) return false;
  ChunkInfo info;
  return kept(riff_->createForm(riff::kRiff, type, sizeHint, &info)) && toChunk(info, ck);
}

bool ImageRiff::CloseForm(RiffChunk& ck) {
  if (!IsWriting() || riff_->depth() != 1) return false;
  ChunkInfo info;
  return kept(riff_->ascend(&info)) && toChunk(info, ck);
}

bool ImageRiff::Write(const void* data, std::size_t n) {
  // The end of the data must still fit a 32-bit offset: at 0xFFFFFFF0, 15 bytes are accepted and
  // 16 are refused.
  if (!IsWriting() || riff_->tell() + n > 0xFFFFFFFFu) return false;
  if (!kept(riff_->write(std::span(static_cast<const std::uint8_t*>(data), n)))) return false;
  startWriteBack();
  return true;
}

void ImageRiff::startWriteBack() {
  constexpr std::uint64_t kStep = 16u << 20;
  const std::uint64_t at = riff_->tell();
  // Works in steps of at least 16 MiB: at 10 MiB nothing happens, at 20 MiB the range 0 to 20 is
  // started and the next start is due at 36.
  if (at < writeBackFrom_ + kStep) return;
  // Asks only for the write to start; advice, so a refusal changes nothing.
  (void)::sync_file_range(out_->fd(), static_cast<off64_t>(writeBackFrom_), static_cast<off64_t>(at - writeBackFrom_),
                          SYNC_FILE_RANGE_WRITE);
  writeBackFrom_ = at;
}

int ImageRiff::CopyFromFile(int fd, std::uint64_t from, std::uint64_t n, std::uint64_t& copied) {
  copied = 0;
  if (!IsWriting() || riff_->tell() + n > 0xFFFFFFFFu) return 0;
  const platform::Result r = riff_->copyFromFile(fd, from, n, copied);
  // Bytes copied before a failure are in the file too, so this comes before the result is judged.
  if (copied > 0) startWriteBack();
  if (r.isOk()) return 1;
  if (r.code() != platform::Errc::unsupported) (void)kept(r);
  // -1 invites the caller to write the same range itself, so it is given only while nothing was
  // copied; after a partial copy the bytes would land twice.
  return r.code() == platform::Errc::unsupported && copied == 0 ? -1 : 0;
}

bool ImageRiff::FindForm(std::uint32_t type, RiffChunk& ck) {
  if (!IsOpen() || IsWriting() || riff_->depth() != 0) return false;
  ChunkInfo info;
  return riff_->descend(Find{riff::kRiff, type}, &info).isOk() && toChunk(info, ck);
}

bool ImageRiff::SkipForm(const RiffChunk&) {
  return IsOpen() && !IsWriting() && riff_->depth() == 1 && riff_->ascend().isOk();
}

bool ImageRiff::Read(void* into, std::size_t n) {
  return IsOpen() && !IsWriting() && riff_->readExact(std::span(static_cast<std::uint8_t*>(into), n)).isOk();
}

std::uint64_t ImageRiff::Position() const { return riff_ ? riff_->tell() : 0; }
std::uint64_t ImageRiff::Size() const { return riff_ ? riff_->fileSize() : 0; }

bool ImageRiff::Seek(std::uint64_t pos) {
  return IsOpen() && riff_->depth() == 0 && pos <= riff_->fileSize() && riff_->seek(pos).isOk();
}

bool ImageRiff::Close(bool commit) {
  if (!IsOpen()) return true;
  bool ok = true;
  if (IsWriting()) {
    if (commit) {
      ok = kept(riff_->close());
      riff_.reset();
      // Commit runs only when the RIFF layer closed without error; if either step fails, the file
      // is discarded below.
      ok = ok && kept(out_->commit());
    }
    riff_.reset();
    if (!commit || !ok) out_->discard();
    out_.reset();
  } else {
    riff_.reset();
  }
  return ok;
}

}  // namespace engine
