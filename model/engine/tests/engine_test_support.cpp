#include "engine_test_support.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {

using platform::CArchive;
using platform::CArchiveException;

std::vector<int> RecordingMessages::ids() const {
  std::vector<int> out;
  for (const auto& m : shown) out.push_back(m.first);
  return out;
}

bool RecordingMessages::has(int id) const {
  return std::any_of(shown.begin(), shown.end(), [id](const auto& m) { return m.first == id; });
}

std::string FolderTempFiles::MakeNewFileName() {
  // An empty name is how a failure to make a file is reported.
  if (failNames) return {};
  char name[16];
  std::snprintf(name, sizeof name, "CDWO%04u.TMP", next_++);
  const std::filesystem::path p = folder_ / name;
  // The file is created at once and empty, so the name exists on disk before anyone writes to it.
  std::ofstream(p, std::ios::binary).flush();
  return p.string();
}

// Each release is noted, kept files included. The error code keeps a file that is already gone
// from throwing.
void FolderTempFiles::ReleaseFile(const std::string& name, bool keep) {
  released.emplace_back(name, keep);
  std::error_code ec;
  if (!keep) std::filesystem::remove(name, ec);
}

namespace {
std::filesystem::path makeTempFolder() {
  static std::atomic<unsigned> n{0};
  // The process id separates test programs running at once, the counter separates environments
  // within one program.
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("dfengine-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace

// `temp` is built on `tempFolder`, so the folder has to be declared first in the class, whatever
// the order here.
ScopedEnvironment::ScopedEnvironment() : tempFolder(makeTempFolder()), temp(tempFolder) {
  Environment env;
  env.messages = &messages;
  env.profile = &profile;
  env.temp = &temp;
  SetEnvironment(env);
}

ScopedEnvironment::~ScopedEnvironment() {
  // The global environment lets go of the fakes before their folder and they themselves disappear.
  SetEnvironment({});
  std::error_code ec;
  std::filesystem::remove_all(tempFolder, ec);
}

int FakeProfile::GetInt(std::string_view section, std::string_view name, int def) const {
  auto it = values.find(std::string(section) + "/" + std::string(name));
  return it == values.end() ? def : it->second;
}

void FakeFileSystem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << payload << dataMode << static_cast<std::uint16_t>(imported);
    return;
  }
  // Thrown before anything is read, so a failed load leaves the fields as they were.
  if (failLoad) throw CArchiveException(CArchiveException::generic, "database unreadable");
  std::uint16_t imp = 0;
  ar >> payload >> dataMode >> imp;
  imported = imp != 0;
}

ScopedFileSystemFactory::ScopedFileSystemFactory() {
  // The session owns the file system made here; `made` keeps bare pointers, good only while that
  // session holds it. The lambda uses this object, hence the destructor's reset of the factory.
  SesnDescriptor::SetFileSystemFactory([this](const std::string&, SesnDescriptor&) {
    auto fs = std::make_unique<FakeFileSystem>();
    fs->failLoad = failLoads;
    made.push_back(fs.get());
    return fs;
  });
}

ScopedFileSystemFactory::~ScopedFileSystemFactory() { SesnDescriptor::SetFileSystemFactory(nullptr); }

bool QueueWindow::PostAddTrack(DataMode mode, std::unique_ptr<tagTRACK_N_RESOURCE>& record) {
  // A refused record is not moved from, so it stays with the caller.
  if (refuse) return false;
  queue.emplace_back(mode, std::move(record));
  return true;
}

std::vector<int> QueueWindow::deliver(DiscDescriptor& disc) {
  std::vector<int> answers;
  while (!queue.empty()) {
    auto [mode, record] = std::move(queue.front());
    // The entry leaves the queue before the disc handles it, so a track posted during that call
    // lands behind the rest and is delivered in this same loop.
    queue.pop_front();
    answers.push_back(disc.OnAddTrack(mode, std::move(record)));
  }
  return answers;
}

using platform::CObject;
IMPLEMENT_SERIAL(MemorySource, TrackResource, 0)

void MemorySource::Serialize(CArchive& ar) {
  TrackResource::Serialize(ar);
  if (ar.IsStoring()) {
    ar << blocks;
    // The length goes ahead of the bytes, as loading needs it to size the buffer. Both directions
    // must keep the same order, base class first.
    ar.WriteCount(static_cast<std::uint32_t>(data.size()));
    if (!data.empty()) ar.Write(data.data(), data.size());
  } else {
    ar >> blocks;
    data.resize(ar.ReadCount());
    if (!data.empty()) ar.Read(data.data(), data.size());
  }
}

std::uint16_t MemorySource::WriteToImage(CDiscImageFile* image, ProgressWindow*, device::CErrorList*) {
  std::uint32_t written = 0;
  if (runs.empty()) return image->WriteBlock(data.data(), static_cast<std::uint32_t>(data.size()), written) ? 1 : 0;
  std::size_t at = 0;
  // Each run takes its bytes from where the previous one ended, then marks its end with a
  // transition without padding, and a second one if it has padding. A run of 0 bytes writes only
  // its transitions.
  for (const Run& r : runs) {
    if (r.bytes && !image->WriteBlock(data.data() + at, static_cast<std::uint32_t>(r.bytes), written)) return 0;
    at += r.bytes;
    if (!image->AddFormTransition(r.mode, 0)) return 0;
    if (r.pad && !image->AddFormTransition(r.mode, r.pad)) return 0;
  }
  return 1;
}

std::uint16_t MemorySource::WriteToRecorder(PieceSink&, ProgressWindow*, device::CErrorList*) {
  ++recorderCalls;
  return recorderAnswer;
}

Bytes deliveredBytes(const std::vector<SourceDescriptor>& pieces) {
  Bytes out;
  for (const SourceDescriptor& p : pieces) {
    const Bytes file = platform::testing::readFile(p.fileName);
    // One piece that reaches outside its file empties the whole result, so a test cannot pass on
    // partial data. Padding is returned as zeros, and padTo must not lie below end.
    if (p.end > file.size() || p.start > p.end) return {};
    out.insert(out.end(), file.begin() + p.start, file.begin() + p.end);
    out.insert(out.end(), p.padTo - p.end, 0);
  }
  return out;
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after a few steps, so the byte is taken from
    // bits 16 to 23. The same seed gives the same bytes on every run.
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

Bytes storeObject(CObject& obj) { return platform::testing::store(obj); }

void loadObject(CObject& obj, Bytes bytes) { platform::testing::load(obj, std::move(bytes)); }

}  // namespace engine::testing
