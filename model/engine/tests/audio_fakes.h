/*
 * Stands in for everything around the audio sources, so that a test scripts answers through public
 * fields and afterwards reads what was asked from public vectors and counters. ScopedAudioServices
 * owns the player, cache, volumes, host and callback and publishes pointers to them globally, so
 * it has to exist before the code under test looks a service up. The window, recorder device and
 * automation client are not installed there; a test passes them in itself. An extraction by the
 * player leaves a real file on disk, and cache entries name real paths, so wave code can open
 * both.
 */
#pragma once
// Fakes for the audio sources' tests: volume facts by path prefix, a host with "Transfer Rate
// Tests" values, a CD player whose extraction writes given WAV bytes, a music cache, a progress
// window that answers the missing-file request, a recorder device and an automation client.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/database/host_services.h"
#include "model/device/target_device.h"
#include "model/device/testing/stub_recorder.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/wave_file.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {

// A path that matches no prefix counts as lying on a fixed drive with root "/", so a test lists
// just its special volumes. Free space is one figure for all paths.
class FakeVolumes : public VolumeFacts {
 public:
  struct Volume {
    platform::DriveType type;
    std::string root;
  };
  platform::DriveType GetDriveType(const std::string& path) override { return find(path).type; }
  std::string GetRoot(const std::string& path) override { return find(path).root; }
  std::uint64_t GetFreeBytes(const std::string&) override { return freeBytes; }
  std::map<std::string, Volume> byPrefix;  // path prefix -> volume
  std::uint64_t freeBytes = std::uint64_t{1} << 40;

 private:
  // The longest matching prefix wins: with "/a" and "/a/b" listed, "/a/b/c" gets the second. The
  // match is on plain characters, not path parts, so "/cd" also covers "/cdrom/x". The >= lets an
  // empty prefix replace the default volume.
  Volume find(const std::string& path) const {
    Volume best{platform::DriveType::fixed, "/"};
    std::size_t longest = 0;
    for (const auto& [prefix, v] : byPrefix)
      if (path.rfind(prefix, 0) == 0 && prefix.size() >= longest) best = v, longest = prefix.size();
    return best;
  }
};

class FakeHost : public layoutdb::HostServices {
 public:
  // Looks the drive up by its exact name; an unlisted drive has no stored rates and answers
  // nullopt.
  std::optional<layoutdb::TransferRateKey> transferRates(const std::string& drive) override {
    auto it = rates.find(drive);
    if (it == rates.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, layoutdb::TransferRateKey> rates;
};

// With the default fields every check and extraction succeeds; a test changes a field to script a
// failure.
class FakePlayer : public CdPlayer {
 public:
  bool HasDrive() const override { return hasDrive; }
  bool CanReadDigitalAudio() const override { return digitalAudio; }
  void LockDrive(bool on) override { locks.push_back(on); }
  int CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                const std::string& drive) override {
    // Recorded before the answer, so a check that finds the disc absent still shows up in the
    // list.
    checked.push_back({signature, artist, title, drive});
    return discPresent ? 1 : 0;
  }
  std::string QueryCurrentDrive() override { return "sim:cd"; }
  int CopyTrackToWave(int trackIndex, std::uint32_t, std::uint32_t blocks, const std::string& path, int,
                      ProgressWindow*) override {
    copies.push_back({trackIndex, blocks, path});
    // A file appears only for the success answer 1; with another answer the call is recorded but
    // the path stays untouched. The bytes are written as given, whatever `blocks` says, so a test
    // has to match the two itself.
    if (copyAnswer == 1) platform::testing::writeFile(path, waveBytes);
    return copyAnswer;
  }
  // Writes nothing into the image and answers 1 whatever copyAnswer holds. The path "<image>"
  // tells these records apart from extractions to a file.
  int CopyTrackToImage(int trackIndex, std::uint32_t, std::uint32_t blocks, CDiscImageFile&, int,
                       ProgressWindow*) override {
    copies.push_back({trackIndex, blocks, "<image>"});
    return 1;
  }
  int PlayTrack(int, int) override { return 0; }
  int Pause() override { return 0; }
  int Resume() override { return 0; }
  int Stop() override { return 0; }
  int GetAudioStatus() const override { return 0; }
  std::uint32_t GetCurrentTrackPosition(int&) override { return 0; }
  std::uint32_t GetTrailingBlocks(int, int) override { return trailing; }

  struct Check {
    std::uint32_t signature;
    std::string artist, title, drive;
  };
  struct Copy {
    int trackIndex;
    std::uint32_t blocks;
    std::string path;
  };
  bool hasDrive = true, digitalAudio = true, discPresent = true;
  int copyAnswer = 1;
  std::uint32_t trailing = 0;
  std::vector<std::uint8_t> waveBytes;  // what an extraction writes
  std::vector<bool> locks;
  std::vector<Check> checked;
  std::vector<Copy> copies;
};

// Keeps what the setters receive in public fields, while the path is fixed at construction. Saving
// just counts, so no information file appears.
class FakeEntry : public MusicCacheEntry {
 public:
  explicit FakeEntry(std::string path) : path_(std::move(path)) {}
  CWaveFile& Wave() override { return wave; }
  std::string GetWavePath() const override { return path_; }
  int GetLockState() const override { return lock; }
  void SetLockState(int state) override { lock = state; }
  void SetSignature(std::uint32_t s) override { signature = s; }
  void SetTrackNumber(int n) override { number = n; }
  void SetTrackTitle(const std::string& t) override { trackTitle = t; }
  void SetArtist(const std::string& a) override { artist = a; }
  void SetTitle(const std::string& t) override { title = t; }
  bool SaveInfo() override { return ++saves, true; }
  void SetLastUse(std::time_t when) override { lastUse = when; }
  void GetErrorText(int, std::string& text) const override { text = "cache entry text"; }

  CWaveFile wave;
  int lock = 0, number = 0, saves = 0;
  std::uint32_t signature = 0;
  std::string trackTitle, artist, title;
  std::time_t lastUse = 0;

 private:
  std::string path_;
};

// An entry passes through two stages: CreateEntry makes and owns it, and UpdateEntry puts it among
// those that FindTrack can return. Entries are never erased, so pointers handed out stay valid as
// long as the cache.
class FakeCache : public MusicCache {
 public:
  explicit FakeCache(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  bool FreeSpace(std::uint64_t bytes, bool allowInUse) override {
    // Just notes the request: no entry goes away and usedBytes keeps its value, so the outcome is
    // whatever canFree says.
    freeRequests.push_back({bytes, allowInUse});
    return canFree;
  }
  std::string GetPath() const override { return folder_.string(); }
  bool IsEnabled() const override { return enabled; }
  std::uint64_t GetUsedBytes() const override { return usedBytes; }
  MusicCacheEntry* FindTrack(std::uint32_t signature, int number, std::uint32_t) override {
    // Entries that were created but not yet updated are skipped, and the first match in order of
    // creation wins. The third argument plays no part.
    for (auto& e : entries)
      if (e->signature == signature && e->number == number && updated.count(e.get())) return e.get();
    return nullptr;
  }
  MusicCacheEntry* CreateEntry() override {
    entries.push_back(
        std::make_unique<FakeEntry>((folder_ / ("ENTRY" + std::to_string(entries.size()) + ".WAV")).string()));
    return entries.back().get();
  }
  // Records the removal without carrying it out: the entry stays alive for the test to inspect,
  // and FindTrack still returns it if it had been updated.
  void RemoveEntry(MusicCacheEntry* e) override { removed.push_back(e); }
  void UpdateEntry(MusicCacheEntry* e) override {
    // The cast needs an entry made by this cache, which are all FakeEntry. Updating one twice
    // leaves it once in the set but counts two updates.
    updated.insert(static_cast<FakeEntry*>(e));
    ++updates;
  }
  // An entry that the cache holds already.
  FakeEntry& add(std::uint32_t signature, int number, int lock, const std::vector<std::uint8_t>& wave) {
    auto* e = static_cast<FakeEntry*>(CreateEntry());
    // The file has to be written before the wave object opens it. Inserting into `updated`
    // directly leaves the `updates` counter at what the code under test caused.
    platform::testing::writeFile(e->GetWavePath(), wave);
    e->wave.Open(e->GetWavePath());
    e->signature = signature, e->number = number, e->lock = lock;
    updated.insert(e);
    return *e;
  }

  bool enabled = true, canFree = true;
  std::uint64_t usedBytes = 0;
  int updates = 0;
  std::vector<std::unique_ptr<FakeEntry>> entries;
  std::set<FakeEntry*> updated;  // in the cache
  std::vector<MusicCacheEntry*> removed;
  std::vector<std::pair<std::uint64_t, bool>> freeRequests;

 private:
  std::filesystem::path folder_;
};

// Answers the missing-file request with the queued answers (Cancel when none are left), and
// records every message.
class AnsweringWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    sent.push_back({message, std::vector<std::uint32_t>(values.begin(), values.end())});
    // A message without a scripted answer gets 0; a scripted one gets the same answer each time,
    // unlike the queue for missing files.
    auto it = answers.find(message);
    return it == answers.end() ? 0 : it->second;
  }
  long LocateFile(LocateFileRequest& request) override {
    locateTexts.push_back(request.text);
    long answer = kLocateCancel;
    if (!locateAnswers.empty()) answer = locateAnswers.front(), locateAnswers.erase(locateAnswers.begin());
    // Cancel skips the hook. For other answers it runs before the return, so the caller finds the
    // file restored or the request changed when it tries again.
    if (answer != kLocateCancel && onLocate) onLocate(request);
    return answer;
  }
  std::vector<std::pair<ProgressMessage, std::vector<std::uint32_t>>> sent;
  std::map<ProgressMessage, long> answers;
  std::vector<long> locateAnswers;
  std::vector<std::string> locateTexts;
  // Runs before a Retry/Find answer (e.g. restores the file or names another).
  std::function<void(LocateFileRequest&)> onLocate;
};

// A recorder whose capability word 1 and pregap size are set by the test.
class FakeDevice : public device::testing::StubRecorder {
 public:
  std::uint32_t PreparePregap(const std::string& name) override {
    pregapNames.push_back(name);
    // With pregapBytes at 0 no file is made and 0 is answered; otherwise the file holds exactly
    // that many zero bytes.
    if (pregapBytes) platform::testing::writeFile(name, std::vector<std::uint8_t>(pregapBytes, 0));
    return pregapBytes;
  }
  bool PrepareSession(const common::SesnAttributes&) override { return ++sessions, true; }
  bool PrepareTrack(std::uint32_t blocks) override {
    preparedTracks.push_back(blocks);
    // The list already includes this call. With refuseTrackAt at 2, the first call compares 1 < 2
    // and passes, the second compares 2 < 2 and is refused, as is each later one. A negative value
    // refuses none.
    return refuseTrackAt < 0 || static_cast<int>(preparedTracks.size()) < refuseTrackAt;
  }
  std::uint32_t pregapBytes = 0;
  std::vector<std::string> pregapNames;
  int sessions = 0;
  std::vector<std::uint32_t> preparedTracks;
  int refuseTrackAt = -1;  // the n-th track (1-based) is refused
};

class FakeDispatch : public AutomationDispatch {
 public:
  bool GetIdOfName(const std::string& name, std::uint32_t locale, std::int32_t& id) override {
    asked.push_back(name), locales.push_back(locale);
    // The id is set even for an unknown name, so the returned flag alone tells whether it counts.
    id = 7;
    return knowsName;
  }
  // The id is recorded even when invokeOk makes the call fail.
  bool Invoke(std::int32_t id) override { return invoked.push_back(id), invokeOk; }
  bool knowsName = true, invokeOk = true;
  std::vector<std::string> asked;
  std::vector<std::uint32_t> locales;
  std::vector<std::int32_t> invoked;
};

// Installs the fakes for the life of the object.
class ScopedAudioServices {
 public:
  // The members are fully built before this body runs, so their addresses can be published. The
  // two lambdas hold `this`, so the object must stay where it was constructed.
  explicit ScopedAudioServices(const std::filesystem::path& cacheFolder) : cache(cacheFolder) {
    AudioServices s;
    s.player = &player;
    s.cache = &cache;
    s.volumes = &volumes;
    s.activeCallback = [this] { return &callback; };
    s.writeLogLine = [this](const std::string& l) { log.push_back(l); };
    SetAudioServices(s);
    layoutdb::HostServices::set(&host);
  }
  // Runs before the members are destroyed, so the global pointers are gone before what they point
  // to. It clears the services instead of restoring earlier ones, so two of these objects should
  // not overlap.
  ~ScopedAudioServices() {
    SetAudioServices({});
    layoutdb::HostServices::set(nullptr);
  }
  FakePlayer player;
  FakeCache cache;
  FakeVolumes volumes;
  FakeHost host;
  AutomationCallback callback;
  std::vector<std::string> log;
};

}  // namespace engine::testing
