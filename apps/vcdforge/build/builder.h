#pragma once
// The Video CD builder: turns the document's layout into a disc layout of discforge, step by
// step, and hands it to discforge to record or to write as an image. Everything reaches the disc
// as files generated in the creation's temporary directories and added to discforge's layout
// with their fixed sectors, tracks, file numbers and data modes.
//
// The steps run on the UI thread, paced by the creation dialog (or `RunBuildSteps`); only the
// conversion of a play item into Form 2 sectors runs on a worker, one at a time, which touches
// nothing but its build item's files and its progress. The document, the discforge objects and
// the UI must outlive the builder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "apps/vcdforge/build/cdi_files.h"
#include "apps/vcdforge/build/form2.h"
#include "apps/vcdforge/build/vcd_files.h"
#include "apps/vcdforge/model/document.h"
#include "ui/autoclient/discforge_wrappers.h"

namespace vcdforge {

// What a step answers: go on, a worker was started (the same step runs when it has ended), ask
// again after kPollIntervalMs (an encoding job runs), all done; any other value ends creation, a
// positive one with message 158, a negative one already reported.
enum StepResult : int {
  kStepNext = 0,
  kStepWorkerStarted = 200,
  kStepPollLater = 201,
  kStepsDone = 999,
  kStepNewLayout = 1,
  kStepIsoSetup = 2,
  kStepInfoVcd = 3,
  kStepEntriesVcd = 4,
  kStepLotVcd = 5,
  kStepPsdVcd = 6,
  kStepWorkerFailed = 7,
  kStepEmptyEntry = 17,
  kStepSegmentTable = 19,
  kStepInputMissing = 20,
  kStepNoTempFile = 21,
  kStepUnknown = 100,
  kStepNotAdded = 400,
  kStepCdiFiles = -22,
};
constexpr int kPollIntervalMs = 1100;

// Placement flags of a generated file.
enum PlaceFlags : std::uint8_t {
  kPlaceNonDeletable = 0x01,
  kPlaceForm2 = 0x04,
  kPlaceSubheaders = 0x08,
  kPlaceRealTime = 0x10,
};
constexpr std::uint8_t kPlaceInfoFile = kPlaceNonDeletable;                                   // 1
constexpr std::uint8_t kPlaceDataFile = kPlaceNonDeletable | kPlaceForm2 | kPlaceSubheaders;  // 13

// discforge's objects the builder drives; they belong to the document's links.
struct DiscforgeObjects {
  autoclient::ICDWriterDoc& discforge;
  autoclient::IAutoView& dataObject;
  autoclient::IAutoFilePriorities& priorities;
};

// The conversion of one build item on a worker thread. UI thread only, but for what the worker
// itself sets (its percent and its seconds left, read at any time).
// Seconds a conversion has left, judged from the seconds it has run and the percent it has done:
// 0 below 5 %; else the time so far scaled to what is left, plus 2 for an MPEG track (its file
// ends with sectors the percent does not count) and 2 below 20 %, or 1 below 40 %.
std::int64_t ConversionSecondsLeft(std::int64_t elapsedSeconds, int percent, bool mpegTrack);

class ConversionWorker {
 public:
  ConversionWorker() = default;
  ~ConversionWorker() { Cancel(); }
  ConversionWorker(const ConversionWorker&) = delete;
  ConversionWorker& operator=(const ConversionWorker&) = delete;

  // `mpegTrack`: the work makes an MPEG track's file (else a segment's); the estimate allows for it.
  void Start(std::function<platform::Result(const ConversionRun&)> work, bool mpegTrack = false);
  bool ForMpegTrack() const { return mpegTrack_; }
  bool Running() const { return thread_.joinable() && !done_.load(); }
  // Waits for the worker to end: true when its conversion succeeded; false when none was started.
  bool Join();
  // Why the last conversion failed ("" when it succeeded or was stopped); read after Join.
  const std::string& Error() const { return error_; }
  // Ends a running worker between two sectors and joins it.
  void Cancel();
  // Holds the worker between sectors while the user is asked, and lets it go on.
  void Pause() { pause_.Pause(); }
  void Resume() { pause_.Resume(); }
  int Percent() const { return percent_.load(); }

 private:
  std::atomic<int> percent_{0};
  std::atomic<bool> done_{false};
  bool mpegTrack_ = false;
  bool ok_ = false;    // written by the worker before done_
  std::string error_;  // likewise
  ConversionPause pause_;
  std::jthread thread_;
};

class CVcdBuilder {
 public:
  struct Options {
    const CdiFileList* cdi = nullptr;  // the CD-i application to write; null: none
    // Makes the temporary-directory set of a creation; null when the user stopped it.
    std::function<std::unique_ptr<CTempDirSet>()> makeTempDirs;
  };
  CVcdBuilder(CReelfxDoc& doc, DiscforgeObjects discforge, DocumentUi& ui, EncodingServer* encoder, Options options);
  CVcdBuilder(const CVcdBuilder&) = delete;
  CVcdBuilder& operator=(const CVcdBuilder&) = delete;

  // The whole creation: `imagePath` "" records a disc through discforge's own Create CD command,
  // else discforge writes that image file. `runSteps` paces BuildStep (the creation dialog) and
  // answers true when every step was done. 1 when discforge reported success, 0 otherwise.
  int CreateFromLayout(const std::string& imagePath, const std::function<bool(CVcdBuilder&)>& runSteps);

  // Runs the step `step` names; may hold `step` back so that it runs again. `status` gets the text
  // to show next, `secondsLeft` the time estimate.
  int BuildStep(int& step, std::string& status, std::int64_t& secondsLeft);
  // discforge's callback before it writes: ENTRIES.VCD gets the tracks' sectors.
  bool PostDiscCreation();
  void FinishCreation();

  // Waits for the conversion step 5 started and takes its output as the item's data file (the
  // input an encoder made is deleted); false when it failed, after telling the user why.
  bool TakeConversion();

  // The percentage of the stage in progress (the worker's while one runs).
  int Percent() const { return worker_.Running() ? worker_.Percent() : doc_.m_nBuildPercent; }
  ConversionWorker& Worker() { return worker_; }
  std::uint32_t NextSector() const { return nextSector_; }
  const CompiledPsd& Psd() const { return psd_; }
  const std::string& InfoPath() const { return infoPath_; }
  const std::string& EntriesPath() const { return entriesPath_; }
  const std::string& PsdPath() const { return psdPath_; }

  // Places a file already added: flags, data mode, file number, fixed track and sector. A
  // missing file is not placed: false. Raises on an automation failure.
  bool PlaceLayoutFile(const std::string& name, const std::string& directory, std::int16_t track, std::uint32_t sector,
                       std::uint8_t flags, std::uint32_t physicalSize);

 private:
  int step0();
  int step1(bool& again);  // `again`: a still was made, the step runs again
  int step2();
  int step3();
  int step4(std::int64_t& secondsLeft);
  int step5(std::string& status);
  int step6();
  bool startVideoCdLayout();
  bool setupIsoFileSystem();
  void holdOptimizer(bool hold);
  bool addFileToLayout(const std::string& source, const std::string& name, std::uint64_t size);
  // Writes a generated file into a temporary directory with room for `kilobytes` and adds it to
  // \VCD at `sector`; the path in `path`. Messages 105 and 106 on failure.
  bool writeVcdFile(const char* name, const Bytes& bytes, std::uint32_t kilobytes, std::uint32_t sector,
                    std::string& path);
  bool writeSegmentContents();
  bool rewritePsdVcd();
  bool addCdiApplicationFiles();
  void compile(bool withNumbers);
  void oleError();

  CReelfxDoc& doc_;
  DiscforgeObjects df_;
  DocumentUi& ui_;
  EncodingServer* encoder_;
  Options options_;
  std::uint32_t nextSector_ = 0;
  CompiledPsd psd_;
  std::string infoPath_, entriesPath_, psdPath_;
  BuildItem* converting_ = nullptr;  // the item the worker converts
  ConversionWorker worker_;
};

// The creation's steps without a dialog: each step in turn, a worker waited for, an encoding job
// polled after `wait(kPollIntervalMs)`; message 158 for a failed step. True when all were done.
bool RunBuildSteps(CVcdBuilder& builder, DocumentUi& ui, const std::function<void(int ms)>& wait);

// The image path the user chose, with ".cif" appended unless it ends so in any case.
std::string ImageFilePath(const std::string& chosen);

}  // namespace vcdforge
