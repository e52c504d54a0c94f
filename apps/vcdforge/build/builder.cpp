/*
 * Builds a Video CD from the document by driving discforge through automation, one numbered step
 * at a time. CreateFromLayout prepares items and temporary folders, lets a runner such as
 * RunBuildSteps work through BuildStep, then has discforge make the disc or image and cleans up.
 * The early steps prepare stills, encoding and the VCD information files; step 5 starts one
 * conversion at a time on a worker thread, which TakeConversion collects; step 6 places the
 * results. The steps share `psd_`, `nextSector_` and the document's build index, so their order
 * matters.
 */
#include "apps/vcdforge/build/builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "apps/vcdforge/build/vcd_file_io.h"
#include "apps/vcdforge/model/strings.h"
#include "formats/shortname/short_name.h"
#include "platform/core/text.h"

namespace vcdforge {

namespace fs = std::filesystem;
using namespace autoclient;

namespace {

// Gives 0 when the file cannot be read, so a file without a time is still added to the layout.
std::int32_t modificationTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? std::int32_t(st.st_mtime) : 0;
}

// Errors are dropped on purpose: the error code overload does not throw, and a file already gone
// is no problem.
void removeFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

// The precision pads with zeros: "ITEM%.4d.DAT" with 12 gives ITEM0012.DAT. A name longer than 31
// characters would be cut.
std::string numbered(const char* pattern, int n) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

// Sectors of a Form 2 data file as discforge counts its logical size.
std::uint64_t logicalSize(std::uint64_t bytes) { return bytes / kForm2SectorSize * 2048; }

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool isSegment(const BuildItem& item) { return item.flags & kBuildSegment; }

// The root names of the copyright, abstract and bibliography files: their short names, kept apart
// ("_2", "_3") where two files shorten alike (info.txt from two folders), so each reaches the disc
// and the volume descriptor names each. One file chosen twice keeps one name; a file that is
// missing or empty has none.
std::array<std::string, 3> rootFileNames(const std::array<const std::string*, 3>& paths) {
  std::array<std::string, 3> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = *paths[i];
    // The slot stays empty rather than being closed up: callers match names to paths by index.
    if (path.empty() || GetFileSize(path) == 0) continue;
    std::string name = shortname::ShortFileName(path);
    // The same path takes over the name given earlier, including any "_2" it received.
    for (std::size_t j = 0; j < i; ++j)
      if (*paths[j] == path) name = names[j];
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    // With INFO.TXT taken, n = 2 gives INFO_2.TXT; if that is taken as well, n = 3 gives
    // INFO_3.TXT. Cutting the base to six characters keeps it within eight: README12.TXT becomes
    // README_2.TXT. An equal path is not a clash, so a repeated file keeps its name.
    for (int n = 2; !name.empty() && n <= 9; ++n) {
      bool taken = false;
      for (std::size_t j = 0; j < i; ++j) taken = taken || (names[j] == name && *paths[j] != path);
      if (!taken) break;
      name = base.substr(0, 6) + "_" + std::to_string(n) + ext;
    }
    names[i] = name;
  }
  return names;
}

}  // namespace

// ConversionWorker

std::int64_t ConversionSecondsLeft(std::int64_t elapsedSeconds, int percent, bool mpegTrack) {
  // Below 5 percent there is no estimate, which also keeps zero out of the division. After 30
  // seconds at 25 percent an MPEG track gives 30 * 75 / 25 = 90, plus 2 for the track and 1 for
  // being under 40 percent: 93.
  if (percent < 5) return 0;
  return elapsedSeconds * (100 - percent) / percent + (mpegTrack ? 2 : 0) + (percent < 20 ? 2 : percent < 40 ? 1 : 0);
}

void ConversionWorker::Start(std::function<platform::Result(const ConversionRun&)> work, bool mpegTrack) {
  // An earlier thread must have ended before the fields below are reset, because it writes the
  // same ones.
  Cancel();
  mpegTrack_ = mpegTrack;
  percent_ = 0;
  done_ = false;
  ok_ = false;
  error_.clear();
  thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    ConversionRun run;
    run.percent = &percent_;
    run.pause = &pause_;
    run.stop = stop;
    const platform::Result r = work(run);
    ok_ = r.isOk();
    // A cancelled run leaves the error text empty, and TakeConversion relies on that to stay
    // silent.
    if (!ok_ && r.code() != platform::Errc::canceled) error_ = r.message();
    // Set last, so a thread that sees it true can also read the finished `ok_` and `error_`.
    done_.store(true);
  });
}

// Blocks until the work ends. Gives false when no thread is running to be joined, so a second call
// does not repeat an earlier success.
bool ConversionWorker::Join() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return ok_;
}

void ConversionWorker::Cancel() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // A paused worker would not get round to seeing the stop request, and the join would hang. The
  // request comes first so that the worker wakes up to it.
  pause_.Resume();
  thread_.join();
}

// CVcdBuilder

CVcdBuilder::CVcdBuilder(CReelfxDoc& doc, DiscforgeObjects discforge, DocumentUi& ui, EncodingServer* encoder,
                         Options options)
    : doc_(doc), df_(discforge), ui_(ui), encoder_(encoder), options_(std::move(options)) {}

void CVcdBuilder::oleError() { ui_.MessageBox(IDS_OLE_ERROR, LoadString(IDS_OLE_ERROR), DocumentUi::kOkOnly); }

// Gives 1 when discforge reports the disc or image made and 0 otherwise. `runSteps` has to take
// the layout through to its last step and return true before anything is written; an empty
// function counts as failure.
int CVcdBuilder::CreateFromLayout(const std::string& imagePath, const std::function<bool(CVcdBuilder&)>& runSteps) {
  // The temporary files of the previous creation stay until here, so they are removed while their
  // folder set still exists.
  if (doc_.m_pTempDirs) {
    doc_.RemoveGeneratedFiles();
    doc_.m_pTempDirs.reset();
  }
  if (!doc_.CollectBuildItems()) return 0;
  if (options_.makeTempDirs) doc_.m_pTempDirs = options_.makeTempDirs();
  // FinishCreation is not reached on this path, so the items just collected are freed here.
  if (!doc_.m_pTempDirs || doc_.m_pTempDirs->failed()) {
    doc_.m_pTempDirs.reset();
    doc_.FreeBuildItems();
    return 0;
  }
  int result = 0;
  // The volume's fields are given again once every file is in: discforge may have made its file
  // system anew for the files (a layout it emptied before holds none), with its own defaults.
  if (runSteps && runSteps(*this) && setupIsoFileSystem()) {
    try {
      df_.discforge.SetForegroundWindow();
      const WireValue noRecorder = CAutoDriver().AsArgument();
      // An empty path asks for a real disc, any other for an image file at that path.
      const bool made =
          imagePath.empty() ? df_.discforge.CreateCD(noRecorder) : df_.discforge.CreateImage(imagePath, noRecorder);
      result = made ? 1 : 0;
    } catch (const std::exception&) {
      oleError();
    }
  }
  // Whatever happened above: no worker outlives the creation, and discforge is hidden again.
  worker_.Cancel();
  FinishCreation();
  try {
    df_.discforge.ShowWindow(false);
  } catch (const std::exception&) {
    oleError();
  }
  return result;
}

// A failing encoder is reported but does not stop the rest of the clean-up. Afterwards the build
// items and the ENTRIES.VCD path are gone, so PostDiscCreation can do its work only before this
// runs.
void CVcdBuilder::FinishCreation() {
  try {
    if (encoder_) encoder_->RemoveJob(0);
  } catch (const std::exception&) {
    ui_.MessageBox(IDS_CLIPSERVE_OLE_ERROR, LoadString(IDS_CLIPSERVE_OLE_ERROR), DocumentUi::kOkOnly);
  }
  doc_.FreeBuildItems();
  infoPath_.clear();
  entriesPath_.clear();
  psdPath_.clear();
}

// Carries out one step and says how to go on. The caller raises `step` on kStepNext and repeats
// the same step on kStepPollLater and kStepWorkerStarted. `status` is set after the work, so it
// names what comes next.
int CVcdBuilder::BuildStep(int& step, std::string& status, std::int64_t& secondsLeft) {
  switch (step) {
    case -1:
      status = LoadString(IDS_STEP_PREPARING);
      doc_.m_nBuildPercent = 10;
      return kStepNext;
    case 0:
      if (int r = step0(); r != kStepNext) return r;
      status = LoadString(IDS_STEP_STILLS);
      doc_.m_nBuildPercent = 20;
      return kStepNext;
    case 1: {
      bool again = false;
      if (int r = step1(again); r != kStepNext) return r;
      if (again) {
        // The caller adds one after kStepNext, so 1 becomes 0 and then 1 again. Without this the
        // build would go on with stills still unprepared.
        --step;  // the next still
        return kStepNext;
      }
      status = LoadString(IDS_STEP_INFO_FILES);
      doc_.m_nBuildPercent = 40;
      return kStepNext;
    }
    case 2:
      if (int r = step2(); r != kStepNext) return r;
      status = LoadString(IDS_STEP_PSD);
      doc_.m_nBuildPercent = 60;
      return kStepNext;
    case 3:
      if (int r = step3(); r != kStepNext) return r;
      // The text was set when step 1 submitted the encoding job. It is shown here because waiting
      // for that job comes next, and cleared so that it is used once.
      if (!doc_.m_strEncodeStatus.empty()) {
        status = doc_.m_strEncodeStatus;
        doc_.m_strEncodeStatus.clear();
      } else {
        status = LoadString(IDS_STEP_ENCODING);
      }
      doc_.m_nBuildPercent = 80;
      return kStepNext;
    case 4: {
      int error = 0;
      // True means the job is still running. Once it is false, `error` tells success from failure.
      if (doc_.PollEncodingJob(status, error, secondsLeft)) return kStepPollLater;
      if (error != 0) return error;
      status = LoadString(IDS_STEP_DATA_FILES);
      doc_.m_nBuildPercent = 100;
      // Preparing the stills left the index negative. Step 5 walks the items from this index and
      // would take a negative one as the end of the list, converting nothing.
      doc_.m_nBuildIndex = 0;
      return kStepNext;
    }
    case 5: return step5(status);
    case 6: return step6();
    default: return kStepUnknown;
  }
}

// Runs twice per build. The first pass has no item numbers but gives the PSD size on which the
// sector layout rests; the second, in step 6, comes once the segments have their slots.
void CVcdBuilder::compile(bool withNumbers) {
  PlayItemNumbers numbers;
  if (withNumbers && doc_.m_pBuildItems)
    numbers = [this](int index) -> std::uint16_t {
      const CPlayItem* item = doc_.m_playItems.GetAt(index);
      // A list may refer to an item that is no longer there; number 0 is given for it.
      if (!item) return 0;
      return GetPlayItemNumber(*doc_.m_pBuildItems, doc_.GetItemResource(index),
                               std::uint8_t(item->OutputFormat() + 1));
    };
  // A still's resource keeps its play time in whole seconds, a clip's duration is in milliseconds.
  const PlayItemTimes times = [this](int index) -> PlayItemTime {
    const CVideoResource* r = doc_.GetItemResource(index);
    if (!r) return {};
    // One frame marks a still: 5 seconds become 5000 milliseconds and the flag is true. A clip's
    // duration is passed on unchanged.
    if (r->GetFrameCount() == 1) return {r->duration * 1000u, true};
    return {r->duration, false};
  };
  psd_ = CompilePSD(doc_.m_lists, numbers, times);
}

bool CVcdBuilder::startVideoCdLayout() {
  try {
    df_.discforge.NewLayout(true);
    df_.discforge.SetDiscFormat(5);
    return true;
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

// Calls come in pairs around a batch of added files. A failure is shown but not returned, so the
// step itself goes on.
void CVcdBuilder::holdOptimizer(bool hold) {
  try {
    if (hold)
      df_.discforge.StopOptimizerRestart();
    else
      df_.discforge.StartOptimizerRestart();
  } catch (const std::exception&) {
    oleError();
  }
}

int CVcdBuilder::step0() {
  if (!startVideoCdLayout()) return kStepNewLayout;
  // Needs only the lists, so it can run before a still or clip is ready. Steps 2 and 3 write files
  // from its result.
  compile(false);
  doc_.m_nBuildIndex = 0;
  return kStepNext;
}

int CVcdBuilder::step1(bool& again) {
  if (int r = doc_.PrepareNextStill(); r != 0) return r;
  // PrepareNextStill moves the index itself and makes it negative after the last still. Only then
  // is encoding submitted, so the encoder does not start while stills are outstanding.
  again = doc_.m_nBuildIndex >= 0;
  if (again) return kStepNext;
  doc_.m_nEncodeJob = 0;
  doc_.m_strEncodeStatus.clear();
  // The submission's own code is the step's result, so a refusal ends the build here.
  return doc_.SubmitNextEncodingJob(0, doc_.m_strEncodeStatus);
}

// Runs in step 2 and again just before the disc is made, so it has to bear repeating: the file
// system is switched only where it differs, and an empty document field leaves discforge's value
// alone.
bool CVcdBuilder::setupIsoFileSystem() {
  try {
    IAutoFileSystems systems(df_.discforge.GetFileSystems());
    if (!systems.IsAttached()) return false;
    if (systems.GetDefaultFileSystemType() != "ISO9660") systems.SetCurrentFileSystemType("ISO9660");
    IAutoFileSystem iso(systems.Item("ISO9660"));
    if (!iso.IsAttached()) return false;
    if (iso.GetFileSystemType() != 1) iso.SetFileSystemType(1);
    if (!doc_.m_strVolumeLabel.empty()) iso.SetVolumeLabel(doc_.m_strVolumeLabel);
    if (!doc_.m_strVolumeSet.empty()) iso.SetVolumeSetLabel(doc_.m_strVolumeSet);
    if (!doc_.m_strPublisher.empty()) iso.SetPublisher(doc_.m_strPublisher);
    if (!doc_.m_strPreparer.empty()) iso.SetPreparer(doc_.m_strPreparer);
    // Step 6 calls the same function for the files themselves, which keeps the volume descriptor
    // and the root folder in agreement.
    const std::array<std::string, 3> names =
        rootFileNames({&doc_.m_strCopyrightFile, &doc_.m_strAbstractFile, &doc_.m_strBibliographyFile});
    // A file that is missing or empty has no root name; the descriptor then gets the path as
    // entered.
    const auto nameOf = [&](std::size_t i, const std::string& path) { return names[i].empty() ? path : names[i]; };
    if (!doc_.m_strCopyrightFile.empty()) iso.SetCopyright(nameOf(0, doc_.m_strCopyrightFile));
    if (!doc_.m_strAbstractFile.empty()) iso.SetAbstract(nameOf(1, doc_.m_strAbstractFile));
    if (!doc_.m_strBibliographyFile.empty()) iso.SetBibliography(nameOf(2, doc_.m_strBibliographyFile));
    if (options_.cdi) {
      // A start-up file named cdi_app.app gives "CDI/CDI_APP.APP;1".
      const std::string startup = options_.cdi->GetStartupFile();
      // The application's identifier names the file as the disc does: discforge keeps its names
      // upper case, and a player compares them as they stand.
      if (!startup.empty()) iso.SetApplicationName("CDI/" + platform::upperAscii(GetFileNamePart(startup)) + ";1");
    }
    return true;
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

// The file goes into discforge's current directory, so the caller sets that first. PlaceLayoutFile
// then finds it there by name.
bool CVcdBuilder::addFileToLayout(const std::string& source, const std::string& name, std::uint64_t size) {
  try {
    const std::string label = GetPathVolumeLabel(source, doc_.Volumes());
    CAutoDriver priority(df_.priorities.ItemByPriorityID(0));
    // The size argument has 32 bits, so a file of 3 GB is passed as 2147483647 rather than turning
    // negative.
    return df_.dataObject.AddFile(source, name, priority.AsArgument(), label, label,
                                  std::int32_t(std::min<std::uint64_t>(size, INT32_MAX)), modificationTime(source),
                                  true);
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

// Fixes attributes of a file already in the layout, and gives false if the directory or the name
// is not found. It lets automation exceptions through, so callers need a handler.
bool CVcdBuilder::PlaceLayoutFile(const std::string& name, const std::string& directory, std::int16_t track,
                                  std::uint32_t sector, std::uint8_t flags, std::uint32_t physicalSize) {
  IAutoFiles files(df_.dataObject.GetFiles(directory));
  if (!files.IsAttached()) return false;
  IAutoFile file(files.Item(name));
  if (!file.IsAttached()) return false;
  if (flags & kPlaceNonDeletable) file.SetNonDeletable(true);
  // Real time wins where both flags are set, as for an RTF file of the CD-i application.
  if (flags & kPlaceRealTime)
    file.SetDataMode(100);
  else if (flags & kPlaceForm2)
    file.SetDataMode(3);
  if (flags & kPlaceSubheaders) {
    if (physicalSize != 0) file.SetEmbeddedSubheaders(true, std::int32_t(physicalSize));
    // Track 3 gives file number 2 and track 1 gives 1, the same numbers step 5 hands to the
    // conversion for MUSIC02.DAT and for segments. The two places must stay in step.
    file.SetFileNumber(track < 2 ? 1 : std::int16_t(track - 1));
  }
  // Track 1 and sector 0 mean that nothing is fixed, and discforge chooses for itself.
  if (track > 1) file.SetFixedTrackNumber(track);
  if (sector != 0) file.SetFixedLogicalBlockNumber(std::int32_t(sector));
  return true;
}

// Writes a generated file to a temporary folder and places it in \VCD at a fixed sector. `path`
// receives the temporary file, so later steps can patch it after the layout has taken it.
bool CVcdBuilder::writeVcdFile(const char* name, const Bytes& bytes, std::uint32_t kilobytes, std::uint32_t sector,
                               std::string& path) {
  const std::string* dir = doc_.m_pTempDirs ? doc_.m_pTempDirs->ReserveSpace(kilobytes) : nullptr;
  if (!dir) return false;  // the set has asked the user already
  // A name of its own in the shared folder, so creations at once never meet; the disc has `name`.
  fs::path unique;
  const bool made = MakeTempFileName(*dir, unique).isOk();
  // Noted before anything is written, so a file whose writing fails is still cleaned up.
  if (made) doc_.NoteGeneratedFile(unique.string());
  // The plain name serves only for the message: without a unique file nothing is written.
  const std::string full = made ? unique.string() : WithTrailingSlash(*dir) + name;
  if (!made || !WriteGeneratedFile(full, bytes).isOk()) {
    ui_.MessageBox(IDS_TEMP_FILE_FAILED, FormatString(IDS_TEMP_FILE_FAILED, name) + full, DocumentUi::kOkOnly);
    return false;
  }
  path = full;
  bool placed = false;
  try {
    df_.dataObject.SetCurrentDir1("\\VCD");
    placed = addFileToLayout(full, name, bytes.size()) && PlaceLayoutFile(name, "\\VCD", 1, sector, kPlaceInfoFile, 0);
  } catch (const std::exception&) {
    oleError();
    return false;
  }
  if (!placed) ui_.MessageBox(IDS_ADD_FILE_FAILED, LoadString(IDS_ADD_FILE_FAILED), DocumentUi::kOkOnly);
  return placed;
}

int CVcdBuilder::step2() {
  if (!setupIsoFileSystem()) return kStepIsoSetup;
  holdOptimizer(true);
  // The lambda gives the early returns a single way out, so the optimizer is started again after a
  // failure as well.
  const int result = [&]() -> int {
    // Segments begin behind the information files, so this depends on the PSD size from step 0.
    // Step 6 continues from the same counter.
    nextSector_ = FirstSegmentSector(std::uint32_t(psd_.psd.size()));
    InfoVcdFields info;
    info.albumId = doc_.m_strAlbumId;
    info.volumeCount = doc_.m_nVolumeCount;
    info.volumeNumber = doc_.m_nVolumeNumber;
    info.restriction = doc_.m_nRestriction;
    info.psdSize = std::uint32_t(psd_.psd.size());
    info.firstSegmentSector = nextSector_;
    info.listIdCounter = doc_.m_lists.NextListId();
    info.items = doc_.m_pBuildItems.get();
    if (!writeVcdFile("INFO.VCD", MakeInfoVcd(info), 2, kInfoVcdSector, infoPath_)) return kStepInfoVcd;
    // Written with no entries for now: where the tracks start is not known until discforge has
    // laid them out. PostDiscCreation fills in the table.
    if (!writeVcdFile("ENTRIES.VCD", MakeEntriesVcd({}), 2, kEntriesVcdSector, entriesPath_)) return kStepEntriesVcd;
    const std::optional<Bytes> lot = MakeLotVcd(psd_.lot.empty() ? nullptr : &psd_.lot);
    std::string lotPath;
    if (!lot || !writeVcdFile("LOT.VCD", *lot, 64, kLotVcdSector, lotPath)) return kStepLotVcd;
    return int(kStepNext);
  }();
  holdOptimizer(false);
  return result;
}

int CVcdBuilder::step3() {
  holdOptimizer(true);
  int result = kStepNext;
  // No PSD data means no PSD.VCD, which is no failure. The space is rounded up: 1025 bytes reserve
  // 2 kilobytes.
  if (!psd_.psd.empty() &&
      !writeVcdFile("PSD.VCD", psd_.psd, std::uint32_t((psd_.psd.size() + 1023) / 1024), kPsdVcdSector, psdPath_))
    result = kStepPsdVcd;
  holdOptimizer(false);
  return result;
}

int CVcdBuilder::step5(std::string& status) {
  BuildItemList* items = doc_.m_pBuildItems.get();
  // An index past the last item ends the conversions and lets step 6 begin.
  if (!items || doc_.m_nBuildIndex < 0 || doc_.m_nBuildIndex >= int(items->size())) {
    status = LoadString(IDS_STEP_ADDING);
    doc_.m_nBuildPercent = 100;
    return kStepNext;
  }
  BuildItem* item = (*items)[std::size_t(doc_.m_nBuildIndex)].get();
  if (!item || !item->resource) return kStepEmptyEntry;
  std::string input = item->dataFile;
  // An encoder's output is used when there is one. Otherwise the source itself is read, and its
  // disk may have to be asked for first.
  if (input.empty()) {
    input = item->resource->sourcePath;
    if (int r = doc_.CheckSourceDisk(input, item->resource->sourceVolume); r != kDiskPresent) return r;
  }
  // Every item must reach the disc: one without its input stops the creation.
  const std::uint64_t size = GetFileSize(input);
  if (size == 0) return kStepInputMissing;
  // Reserves one percent extra and 200 kilobytes on top: 10 MB is 10240 KB, which gives 10342 +
  // 200 = 10542.
  const std::string* dir =
      doc_.m_pTempDirs ? doc_.m_pTempDirs->ReserveSpace(std::uint32_t(size / 1024 * 101 / 100 + 200)) : nullptr;
  fs::path reserved;
  if (!dir || !MakeTempFileName(*dir, reserved).isOk()) return kStepNoTempFile;
  doc_.NoteGeneratedFile(reserved.string());
  // The conversion makes its output new: a name beside the unique one just made, which stays
  // until the creation's files go so that no other run takes the name.
  fs::path output = reserved;
  output += ".DAT";
  // Holds the output's path until TakeConversion makes it the item's data file.
  item->encodedAudio = output.string();

  // Only an original source can be a CD-XA file. Encoder output always goes through the MPEG
  // conversion, whatever type the resource has.
  const bool cdxa = item->dataFile.empty() && (item->resource->GetTypeCode() == kMediaVcdSegment ||
                                               item->resource->GetTypeCode() == kMediaVcdTrack);
  Form2Target target;
  target.segment = isSegment(*item);
  target.fileNumber = target.segment ? 1 : item->number;
  // The work takes copies of the paths and the target, so the thread does not touch the build
  // items.
  worker_.Start(
      [input, out = output, target, cdxa](const ConversionRun& run) {
        return cdxa ? ConvertCdxaFile(input, out, target, run) : ConvertMpegToForm2(input, out, target, run);
      },
      !target.segment);
  converting_ = item;
  status = platform::formatMessage(LoadString(IDS_STEP_CONVERTING), {GetFileNamePart(item->resource->sourcePath)});
  // Moved on while the worker is still running, so the next call takes the next item.
  // TakeConversion therefore finds its item through `converting_`, not through the index.
  ++doc_.m_nBuildIndex;
  return kStepWorkerStarted;
}

// Waits for the worker and has to be called once for each kStepWorkerStarted, before the next
// BuildStep. A second call finds no item and gives false.
bool CVcdBuilder::TakeConversion() {
  const bool ok = worker_.Join();
  BuildItem* item = std::exchange(converting_, nullptr);
  if (!item) return false;
  // The user learns which clip failed and why; a conversion the user stopped says nothing.
  if (!ok && !worker_.Error().empty()) {
    const std::string clip = item->resource ? GetFileNamePart(item->resource->sourcePath) : std::string();
    ui_.MessageBox(IDS_CONVERSION_FAILED,
                   platform::formatMessage(LoadString(IDS_CONVERSION_FAILED), {clip, worker_.Error()}),
                   DocumentUi::kOkOnly);
  }
  // An encoder's output is not needed once converted, nor after a failure.
  removeFile(item->dataFile);
  item->dataFile = item->encodedAudio;
  return ok;
}

// Patches INFO.VCD on disk, which already stands in the layout. No contents at all means there are
// no segments to list, and that counts as success.
bool CVcdBuilder::writeSegmentContents() {
  const std::optional<Bytes> contents = MakeSegmentContents(*doc_.m_pBuildItems);
  if (!contents) return false;
  if (contents->empty()) return true;
  // The count goes first with its high byte in front: 300 becomes 1, 44.
  Bytes tail{std::uint8_t(contents->size() >> 8), std::uint8_t(contents->size())};
  tail.insert(tail.end(), contents->begin(), contents->end());
  return !infoPath_.empty() && RewriteInPlace(infoPath_, 54, tail).isOk();
}

bool CVcdBuilder::rewritePsdVcd() {
  // With no PSD data or no file to write into this fails without a message; only a failed write is
  // shown.
  if (psd_.psd.empty() || psdPath_.empty() || GetFileSize(psdPath_) == 0) return false;
  if (RewriteInPlace(psdPath_, 0, psd_.psd).isOk()) return true;
  ui_.MessageBox(IDS_TEMP_FILE_FAILED, FormatString(IDS_TEMP_FILE_FAILED, "PSD.VCD") + psdPath_, DocumentUi::kOkOnly);
  return false;
}

bool CVcdBuilder::addCdiApplicationFiles() {
  const CdiFileList& list = *options_.cdi;
  try {
    df_.dataObject.SetCurrentDir1("\\CDI");
    // One pass per kind puts the start-up files first on the disc, then the real-time ones, then
    // the rest, whatever the order of the list.
    for (std::uint8_t kind : {kCdiStartup, kCdiRealTime, kCdiNormal}) {
      for (int i = 0; i < list.GetSize(); ++i) {
        std::string path;
        std::uint8_t k = 0;
        if (list.GetAt(i, path, k) < 0 || k != kind) continue;
        const std::uint64_t size = GetFileSize(path);
        if (size == 0) {
          ui_.MessageBox(IDS_CDI_FILE_MISSING, FormatString(IDS_CDI_FILE_MISSING, path), DocumentUi::kOkOnly);
          return false;
        }
        const bool realTime = kind == kCdiRealTime;
        // discforge keeps its names upper case. A player asks for the files by name, so two that
        // name alike (cdi_app and CDI_APP from two folders) cannot both go: the user is told.
        const std::string name = platform::upperAscii(GetFileNamePart(path));
        if (!addFileToLayout(path, name, realTime ? logicalSize(size) : size)) {
          ui_.MessageBox(IDS_ADD_FILE_FAILED, LoadString(IDS_ADD_FILE_FAILED), DocumentUi::kOkOnly);
          return false;
        }
        std::uint8_t flags = realTime ? kPlaceDataFile : kPlaceInfoFile;
        if (lower(GetFileExtension(path)).find("rtf") != std::string::npos) flags |= kPlaceRealTime;
        // A file that could not be placed takes no sectors, so the counter stays for the next one.
        if (!PlaceLayoutFile(name, "\\CDI", 1, nextSector_, flags, std::uint32_t(size))) continue;
        const std::uint32_t unit = CdiFileList::SectorUnit(kind);
        // Rounds up to whole sectors: with a unit of 2048, 5000 bytes take 3.
        nextSector_ += std::uint32_t((size + unit - 1) / unit);
      }
    }
    return true;
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

int CVcdBuilder::step6() {
  try {
    // \SEGMENT has to stay last: it remains the current directory, and the segment files below are
    // added to it.
    for (const char* dir : {"\\CDDA", "\\CDI", "\\KARAOKE", "\\MPEGAV", "\\SEGMENT"})
      df_.dataObject.SetCurrentDir1(dir);
  } catch (const std::exception&) {
    oleError();
    return kStepNotAdded;
  }
  holdOptimizer(true);
  const int result = [&]() -> int {
    const auto notPlaced = [&] {
      ui_.MessageBox(IDS_ADD_FILE_FAILED, LoadString(IDS_ADD_FILE_FAILED), DocumentUi::kOkOnly);
      return int(kStepNotAdded);
    };
    BuildItemList& items = *doc_.m_pBuildItems;
    try {
      // Counts slots of 150 sectors, starting at 1. If the first segment needs 3 slots, the next
      // one is ITEM0004.DAT and starts 450 sectors after the first.
      std::uint32_t slot = 1;
      for (auto& p : items) {
        if (!p || !isSegment(*p)) continue;
        const std::uint64_t s = GetFileSize(p->dataFile);
        if (s == 0) continue;
        const std::uint64_t k = SegmentSlotCount(s);
        // Checks both the single segment and the running total before a file is added or the count
        // is cut to a byte.
        if (k > std::uint64_t(kMaxSlotsPerSegment) || slot - 1 + k > std::uint64_t(kMaxSegmentSlots)) {
          ui_.MessageBox(
              IDS_SEGMENT_TOO_LONG,
              GetFileNamePart(p->resource ? p->resource->sourcePath : p->dataFile) + LoadString(IDS_SEGMENT_TOO_LONG),
              DocumentUi::kOkOnly);
          return int(kStepSegmentTable);
        }
        const std::string name = numbered("ITEM%.4d.DAT", int(slot));
        if (!addFileToLayout(p->dataFile, name, logicalSize(s))) return int(kStepNotAdded);
        if (!PlaceLayoutFile(name, "\\SEGMENT", 1, nextSector_ + (slot - 1) * 150, kPlaceDataFile, std::uint32_t(s)))
          return notPlaced();
        // For a segment the number becomes its count of slots; for a track it stays the track's
        // number.
        p->number = std::uint8_t(k);
        slot += std::uint32_t(k);
      }
      if (!writeSegmentContents()) return int(kStepSegmentTable);
      // Comes after the loop because only now are the segments numbered. PSD.VCD was placed in
      // step 3 and is overwritten where it lies.
      compile(true);
      if (!psd_.psd.empty() && !rewritePsdVcd()) return int(kStepPsdVcd);
      // Moved only now, since the loop used it as the fixed start of the segments.
      nextSector_ += (slot - 1) * 150;

      const std::array<const std::string*, 3> rootFiles = {&doc_.m_strCopyrightFile, &doc_.m_strAbstractFile,
                                                           &doc_.m_strBibliographyFile};
      if (std::any_of(rootFiles.begin(), rootFiles.end(), [](const std::string* p) { return !p->empty(); })) {
        df_.dataObject.SetCurrentDir1("\\");
        const std::array<std::string, 3> names = rootFileNames(rootFiles);
        for (std::size_t i = 0; i < rootFiles.size(); ++i) {
          const std::string& path = *rootFiles[i];
          const std::string& name = names[i];
          const std::uint64_t s = GetFileSize(path);
          if (s == 0 || name.empty()) continue;
          // One file chosen twice goes on the disc once.
          if (std::find(names.begin(), names.begin() + std::ptrdiff_t(i), name) != names.begin() + std::ptrdiff_t(i))
            continue;
          // A root file that cannot be added is left out, and the disc is made without it.
          if (!addFileToLayout(path, name, s)) continue;
          if (PlaceLayoutFile(name, "\\", 1, nextSector_, kPlaceInfoFile, 0))
            nextSector_ += std::uint32_t((s + 2047) / 2048);
        }
      }
      if (options_.cdi && !addCdiApplicationFiles()) return int(kStepCdiFiles);

      // The root and CD-i files changed the current directory, so it is set again for the tracks.
      df_.dataObject.SetCurrentDir1("\\MPEGAV");
      for (auto& p : items) {
        if (!p || isSegment(*p)) continue;
        const std::uint64_t s = GetFileSize(p->dataFile);
        if (s == 0) continue;
        const std::string name = numbered("MUSIC%.2d.DAT", p->number);
        if (!addFileToLayout(p->dataFile, name, logicalSize(s))) return int(kStepNotAdded);
        // MUSIC01.DAT goes to track 2, since track 1 holds the file system. Sector 0 leaves the
        // position to discforge.
        if (!PlaceLayoutFile(name, "\\MPEGAV", std::int16_t(p->number + 1), 0, kPlaceDataFile, std::uint32_t(s)))
          return notPlaced();
      }
    } catch (const std::exception&) {
      oleError();
      return int(kStepNotAdded);
    }
    return int(kStepsDone);
  }();
  holdOptimizer(false);
  return result;
}

// Fills in the ENTRIES.VCD table from the positions discforge gave the tracks. It needs the build
// items and the temporary file, so it has to run while CreateFromLayout is still waiting for the
// disc.
bool CVcdBuilder::PostDiscCreation() {
  try {
    df_.dataObject.SetCurrentDir1("\\MPEGAV");
    if (!doc_.m_pBuildItems || entriesPath_.empty()) return false;
    std::vector<TrackEntry> entries;
    for (const auto& p : *doc_.m_pBuildItems) {
      if (!p || isSegment(*p)) continue;
      // Tracks beyond the table's capacity are left out; the rest are still written.
      if (entries.size() == std::size_t(kMaxEntries)) break;
      IAutoFiles files(df_.dataObject.GetFiles("\\MPEGAV"));
      if (!files.IsAttached()) continue;
      IAutoFile file(files.Item(numbered("MUSIC%.2d.DAT", p->number)));
      if (!file.IsAttached()) continue;
      entries.push_back({p->number, std::uint32_t(file.GetLogicalBlockNumber())});
    }
    // A disc with segments alone has no tracks to enter, which is fine.
    if (entries.empty()) return true;
    // The throw leads to the handler below, so a failed write gives the same message as an
    // automation error.
    if (!RewriteInPlace(entriesPath_, 10, MakeEntryTable(entries)).isOk()) throw std::runtime_error("rewrite failed");
    return true;
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

// Takes a builder from the first step to the last and gives true only at kStepsDone. Without a
// `wait` function it polls the encoder with no pause.
bool RunBuildSteps(CVcdBuilder& builder, DocumentUi& ui, const std::function<void(int ms)>& wait) {
  int step = -1;
  std::string status;
  std::int64_t seconds = 0;
  for (;;) {
    const int r = builder.BuildStep(step, status, seconds);
    switch (r) {
      case kStepNext: ++step; continue;
      case kStepPollLater:
        if (wait) wait(kPollIntervalMs);
        continue;
      case kStepWorkerStarted:
        // Blocks here until the conversion is done; `step` is unchanged, so the next round starts
        // the next item.
        if (!builder.TakeConversion()) return false;  // it has said why
        continue;
      case kStepsDone: return true;
      default:
        // Only a positive code brings up the general message; a negative one ends the build
        // without it.
        if (r > 0) ui.MessageBox(IDS_BUILD_FAILED, LoadString(IDS_BUILD_FAILED), DocumentUi::kOkOnly);
        return false;
    }
  }
}

// "disc" becomes "disc.cif" and "disc.iso" becomes "disc.iso.cif", while "disc.CIF" stays as it
// is.
std::string ImageFilePath(const std::string& chosen) {
  if (chosen.size() >= 4 && lower(chosen.substr(chosen.size() - 4)) == ".cif") return chosen;
  return chosen + ".cif";
}

}  // namespace vcdforge
