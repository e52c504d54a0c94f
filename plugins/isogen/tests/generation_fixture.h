#pragma once
// Fixtures of the validation and generation tests: source files made in a scratch folder and the
// layout that names them, scripted answers to the generator's questions, a disc that records the
// tracks handed to it, and a controller that runs a generation on the worker thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "model/database/database.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/vbt.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"

namespace fsgen::testing {

// Answers questions by id from queued replies, then from standing ones; records every question.
// Thread-safe (validation asks on the test thread, the worker's service on the test thread too,
// but QuestionWaiting comes from the worker).
class ScriptedQuestions : public engine::VbtQuestions {
 public:
  int Ask(const engine::VbtQuestion& q) override;
  void answer(int id, int reply);  // once, in order
  void always(int id, int reply);  // whenever nothing is queued
  std::vector<int> askedIds() const;
  std::vector<engine::VbtQuestion> asked() const;
  void reset();  // forgets answers and questions

 private:
  mutable std::mutex lock_;
  std::map<int, std::deque<int>> queued_;
  std::map<int, int> standing_;
  std::vector<engine::VbtQuestion> asked_;
};

// Installs a ScriptedQuestions for validation for the life of the object.
struct ScopedUiRequests {
  ScopedUiRequests() { setUiRequests(&questions); }
  ~ScopedUiRequests() { setUiRequests(nullptr); }
  ScriptedQuestions questions;
};

// A progress window that records what it was sent and can answer stop to a chosen message.
class RecordingWindow : public CWnd {
 public:
  long OnStatusText(const std::string& text) override;
  long OnProgress(const ProgressRecord& record) override;
  long OnFileDone() override;
  long OnSourceVolume(const std::string& label) override;

  std::vector<std::string> log;  // "600 text", "601 position", "604", "606 label"
  int stopAtFileDone = -1;       // answer 1 to this (0-based) WM_USER+604
  int filesDone = 0;
};

// Deterministic bytes for a file of `size` bytes (different for each seed).
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed);

// Source files in a scratch folder and a layout database naming them, as the data view would
// enter them: size, last-write time, the full source path and the label of the source volume.
class SourceLayout {
 public:
  SourceLayout();
  ~SourceLayout();

  // A layout directory ("\A\B"), made with its parents.
  layoutdb::DNode* dir(const std::string& layoutPath);
  // A source file with `bytes`, entered at `layoutPath` ("\A\NAME.TXT"). The source is named
  // after the layout name unless `sourceName` is given.
  layoutdb::FNode* file(const std::string& layoutPath, const std::vector<std::uint8_t>& bytes,
                        const std::string& sourceName = {});
  layoutdb::FNode* file(const std::string& layoutPath, std::size_t size) {
    return file(layoutPath, patternBytes(size, seed_++));
  }
  std::filesystem::path sourceOf(const std::string& layoutPath) const { return sources_.at(layoutPath); }
  const std::map<std::string, std::filesystem::path>& sources() const { return sources_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  platform::testing::TempDir dir_;
  int result = 0;
  layoutdb::Database db{"LAYOUT.TMP", result, 1};
  CVBTPrefs prefs;

 private:
  std::map<std::string, std::filesystem::path> sources_;
  std::uint32_t seed_ = 1;
  int sourceCounter_ = 0;
};

// A generated track's source as the disc model sees it: records what the generator tells it.
class RecordingSource : public engine::FileSysTrackSource {
 public:
  RecordingSource(std::uint8_t number, std::string image) : number(number), image(std::move(image)) {}
  bool HasImageFile() const override { return !image.empty(); }
  void SetDataMode(engine::DataMode m) override { mode = m; }
  void CountFile(const layoutdb::FNode& node) override { files.push_back(node.GetRecordNumber()); }
  void SetLengthInBlocks(std::uint32_t blocks) override { length = blocks; }
  std::uint32_t GetLengthInBlocks() const override { return length; }

  std::uint8_t number;
  std::string image;
  engine::DataMode mode = 0;
  std::vector<int> files;  // record numbers, in placement order
  std::uint32_t length = 300;
};

// The disc the generator hands its tracks to.
class RecordingDisc : public engine::DiscDescriptorBase {
 public:
  struct Track {
    std::unique_ptr<engine::TrackDescriptor> track;
    RecordingSource* source = nullptr;  // owned by `owner`
    std::unique_ptr<engine::TrackResource> owner;
    engine::DataMode mode = 0;
  };

  std::uint32_t GetSessionStartAddress() override { return sessionStart; }
  device::CTargetDisc* GetTargetDisc() override { return &target; }
  void SetCloseDisc(std::uint32_t, int) override {}
  int BeginFileSysTrack(engine::tagTRACK_N_RESOURCE& out, std::uint8_t number, const std::string& image) override;
  int AddTrack(engine::tagTRACK_N_RESOURCE& record, engine::DataMode mode) override;
  int PlanWrite(std::uint32_t tempBytes, std::uint32_t fileBlocks, std::uint16_t trackCount) override;
  std::uint32_t GetTrackBufferSize() override { return trackBuffer; }
  void SetTrackBufferSize(std::uint32_t size) override { trackBuffer = size; }
  int ReadBlocks(std::uint32_t, std::uint16_t, void*) override { return 0; }
  std::uint32_t GetWriteValue() override { return 0; }
  void SetWriteValue(std::uint32_t) override {}

  std::vector<Track> tracks;
  std::vector<std::uint8_t> begun;
  int refuseBeginAt = 0;  // a track number BeginFileSysTrack refuses (0: none)
  int refuseAddAt = 0;    // a track number AddTrack refuses (0: none)
  int planResult = 0;
  std::uint32_t plannedTemp = 0, plannedBlocks = 0, plannedTracks = 0;
  std::uint32_t sessionStart = 0;
  std::uint32_t trackBuffer = 0;
  device::CTargetDisc target;
};

// The application side of the worker: the temporary image goes into a scratch folder.
class TestOwner : public engine::VbtOwner {
 public:
  explicit TestOwner(std::filesystem::path image) : image_(std::move(image)) {}
  std::uint16_t GetWritingSpeed() override { return 1; }
  void SetPreparedSpeed(std::uint16_t) override {}
  std::string NewTempFileName() override { return image_.string(); }

 private:
  std::filesystem::path image_;
};

// Runs a generation of `fs` on the worker's thread and plays the controller on this one:
// continues every request and answers every question through `questions`. The worker's state.
std::uint32_t runGeneration(engine::CVbt& worker, FileSystem& fs, engine::DiscDescriptorBase& disc,
                            engine::VbtQuestions& questions);

// Runs a generation as runGeneration does, with a worker whose temporary image is `image`.
std::uint32_t runGenerationTo(const std::filesystem::path& image, FileSystem& fs, engine::DiscDescriptorBase& disc,
                              engine::VbtQuestions& questions);

// Where a file was placed: its block, padding and track.
struct Placed {
  std::int32_t lbn, padding;
  std::uint8_t track;
  bool operator==(const Placed&) const = default;
};
Placed placed(layoutdb::FNode* f);
std::ostream& operator<<(std::ostream& o, const Placed& p);

// Root: A.TXT (empty), B.DAT (2048), C.DAT (2049), SUB\D (5000, no extension).
void fourFiles(SourceLayout& layout);

}  // namespace fsgen::testing
