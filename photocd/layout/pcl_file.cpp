/*
 * Reads and writes a CCDcat layout as a file that opens with a ten-byte magic. One routine serves
 * both directions, so the magic and the layout keep the same order in each. Loading turns archive
 * and memory failures into false and a cause; saving ends in commit(), which a failed write never
 * reaches.
 */
#include "photocd/layout/pcl_file.h"

#include <fcntl.h>

#include <cstring>
#include <new>

#include "platform/core/atomic_file.h"
#include "platform/core/unique_fd.h"

namespace photocd {

using platform::CArchive;
using platform::CArchiveException;

namespace {
constexpr char kMagic[10] = "CDCATALOG";  // with its terminating zero
}

void SerializeLayoutFile(CArchive& ar, CCDcat& layout) {
  if (ar.IsStoring()) {
    ar.Write(kMagic, sizeof kMagic);
  } else {
    char magic[sizeof kMagic];
    ar.Read(magic, sizeof magic);
    // Checked before the layout is touched, so a file of another kind leaves it as it was.
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
      throw CArchiveException(CArchiveException::badIndex, "not a Photo CD layout");
  }
  layout.Serialize(ar);
}

bool LoadLayoutFile(const std::filesystem::path& path, CCDcat& layout, int* cause) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (cause) *cause = CArchiveException::generic;
    return false;
  }
  try {
    platform::FdArchiveStream stream(fd.get());
    CArchive ar(stream, CArchive::load);
    // Fills the caller's layout in place: a failure past the magic can leave it partly read.
    SerializeLayoutFile(ar, layout);
  } catch (const CArchiveException& e) {
    if (cause) *cause = e.m_cause;
    return false;
  } catch (const std::bad_alloc&) {
    if (cause) *cause = CArchiveException::generic;
    return false;
  }
  if (cause) *cause = CArchiveException::none;
  return true;
}

platform::Result SaveLayoutFile(const std::filesystem::path& path, CCDcat& layout) {
  platform::AtomicFile out(path);
  if (auto r = out.status(); !r.isOk()) return r;
  try {
    platform::FdArchiveStream stream(out.fd());
    {
      // The inner scope destroys the archive first, so anything it hands on at destruction is in
      // the stream before flush().
      CArchive ar(stream, CArchive::store);
      SerializeLayoutFile(ar, layout);
    }
    stream.flush();
  } catch (const CArchiveException& e) {
    return platform::Result::error(platform::Errc::io, std::string("layout not written: ") + e.what());
  }
  return out.commit();
}

}  // namespace photocd
