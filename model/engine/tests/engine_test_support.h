#pragma once
// Fakes shared by the engine's tests: a message recorder, a profile, a file system, a worker, a
// main window that queues hand-overs, a memory data source and a piece collector.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "model/engine/generation_worker.h"
#include "model/engine/session_file_system.h"
#include "model/engine/track_resource.h"

namespace engine::testing {

using Bytes = std::vector<std::uint8_t>;

class RecordingMessages : public MessageSink {
 public:
  // A message without words would reach the user as an empty box: no table holds its number.
  void Show(int id, const std::string& text) override {
    EXPECT_FALSE(text.empty()) << "message " << id << " has no text";
    shown.emplace_back(id, text);
  }
  // Questions are recorded like messages and answered in turn (Yes when none are left).
  int Ask(int id, const std::string& text) override {
    EXPECT_FALSE(text.empty()) << "question " << id << " has no text";
    shown.emplace_back(id, text);
    if (answers.empty()) return 1;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<int> answers;
  std::vector<int> ids() const;
  bool has(int id) const;
  std::vector<std::pair<int, std::string>> shown;
};

class FakeProfile : public ProfileReader {
 public:
  int GetInt(std::string_view section, std::string_view name, int def) const override;
  std::map<std::string, int> values;  // "Section/Name"
};

// Numbered work files "CDWO0000.TMP" ... in a folder of the test's own; records what is given
// back and whether it was kept.
class FolderTempFiles : public TempFileService {
 public:
  explicit FolderTempFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string MakeNewFileName() override;
  void ReleaseFile(const std::string& name, bool keep) override;
  std::string GetDirectory() const override { return folder_.string(); }
  std::vector<std::pair<std::string, bool>> released;
  bool failNames = false;

 private:
  std::filesystem::path folder_;
  unsigned next_ = 0;
};

// Installs recorders for the life of the object; work files go to a fresh folder.
class ScopedEnvironment {
 public:
  ScopedEnvironment();
  ~ScopedEnvironment();
  std::filesystem::path tempFolder;
  RecordingMessages messages;
  FakeProfile profile;
  FolderTempFiles temp;
};

// A file system whose archive is its name and a few numbers.
class FakeFileSystem : public SessionFileSystem {
 public:
  void Serialize(platform::CArchive& ar) override;
  void SetSerializePropertyContainerFlag(int flag) override { containerFlag = flag; }
  bool IsFSysImported() const override { return imported; }
  std::uint32_t GetDataMode() const override { return dataMode; }
  void SetDataMode(std::uint32_t mode) override { dataMode = mode; }
  void SetVolumeLabel(const std::string& l) override { label = l; }
  std::uint32_t EstimateFileSysSize() const override { return estimate; }
  std::uint32_t GetTotalFileCount() const override { return files; }
  std::uint32_t GetTotalSizeBlocks() const override { return sizeBlocks; }
  std::uint32_t GetTotalDirCount() const override { return dirs; }
  void SetFileSizeLimit(std::uint32_t limit) override { fileSizeLimit = limit; }
  std::uint32_t GetFileBlocksRemMedia() const override { return remMedia; }
  std::uint32_t GetFileSizeUnderLimit() const override { return underLimit; }
  std::uint32_t GetMinTempSpace() const override { return minTemp; }
  void SetFamilyIsOKToUpdate(int ok) override { familyOk = ok; }
  void SetVBTPrefsPtr(CVBTPrefs* p) override { prefs = p; }
  layoutdb::Database* GetLayoutDatabase() const override { return database; }

  bool imported = false;
  bool failLoad = false;
  std::uint32_t dataMode = 1, estimate = 0, files = 0, sizeBlocks = 0, fileSizeLimit = 0;
  std::uint32_t remMedia = 0, underLimit = 0, minTemp = 0, dirs = 1;
  int containerFlag = -1, familyOk = -1;
  std::string label, payload = "generator+database";
  CVBTPrefs* prefs = nullptr;
  layoutdb::Database* database = nullptr;
};

// Installs a file-system factory that makes FakeFileSystem objects.
class ScopedFileSystemFactory {
 public:
  ScopedFileSystemFactory();
  ~ScopedFileSystemFactory();
  std::vector<FakeFileSystem*> made;
  bool failLoads = false;
};

class FakeWorker : public GenerationWorker {
 public:
  void SetDisc(DiscDescriptor* d) override { disc = d; }
  bool TracksReady() const override { return tracksReady; }
  void StopThread() override { ++stops; }
  void EnableGeneration(bool enable) override { enabled = enable ? 1 : 0; }
  DiscDescriptor* disc = nullptr;
  bool tracksReady = false;
  int stops = 0;
  int enabled = -1;
};

// The main frame: queues what the worker posts, delivers it on demand.
class QueueWindow : public MainWindowLink {
 public:
  bool PostAddTrack(DataMode mode, std::unique_ptr<tagTRACK_N_RESOURCE>& record) override;
  // Hands every queued record to the disc; the answers in order.
  std::vector<int> deliver(DiscDescriptor& disc);
  std::deque<std::pair<DataMode, std::unique_ptr<tagTRACK_N_RESOURCE>>> queue;
  bool refuse = false;
};

// A source whose data is in memory. Writes itself into an image in runs of `runs` (mode, bytes,
// pad); with no runs, as one plain block. Archived: the version word, then its bytes.
class MemorySource : public TrackResource {
  DECLARE_SERIAL(MemorySource)
 public:
  struct Run {
    DataMode mode;
    std::size_t bytes;
    std::uint32_t pad;
  };
  MemorySource() = default;
  MemorySource(Bytes bytes, std::uint32_t blocks) : data(std::move(bytes)), blocks(blocks) {}
  void Serialize(platform::CArchive& ar) override;
  std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors) override;
  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;
  std::uint32_t GetLengthInBlocks() const override { return blocks; }

  Bytes data;
  std::uint32_t blocks = 0;
  std::vector<Run> runs;
  std::uint16_t recorderAnswer = kDelivered;
  int recorderCalls = 0;
};

// A generated track's source for the hand-over tests.
class FakeFileSysSource : public FileSysTrackSource {
 public:
  bool HasImageFile() const override { return !image.empty(); }
  void SetDataMode(DataMode m) override { mode = m; }
  std::string image;
  DataMode mode = 0;
};

class CollectingSink : public PieceSink {
 public:
  bool AddSource(const SourceDescriptor& p) override {
    if (refuseAfter >= 0 && static_cast<int>(pieces.size()) >= refuseAfter) return false;
    pieces.push_back(p);
    return true;
  }
  bool WasMemoryFailure() const override { return false; }
  std::vector<SourceDescriptor> pieces;
  int refuseAfter = -1;
};

// The bytes a list of pieces delivers: each file range, then zeros up to its pad-to.
Bytes deliveredBytes(const std::vector<SourceDescriptor>& pieces);

Bytes pattern(std::size_t n, std::uint8_t seed);

Bytes storeObject(platform::CObject& obj);
void loadObject(platform::CObject& obj, Bytes bytes);

}  // namespace engine::testing
