#pragma once
// discforge's one CD player: the CD-ROM back-end of the drive chosen for audio, the tracks of the
// disc in it with their titles, and what the program does with that drive: select it, notice disc
// changes, play and locate audio, make sure a wanted disc is there, keep other programs off it,
// measure the silence after a track. Created at start-up and kept until shut-down.
// User-interface thread; reading threads of an extraction call the back-end through it while
// that thread waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/cdrom/cdrom_cl.h"
#include "model/cdtracks/cd_track_list.h"
#include "model/engine/asynch_io_mgr.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "platform/core/profile.h"
#include "platform/core/unique_fd.h"

namespace engine {
class CDiscImageFile;
class ProgressWindow;
}  // namespace engine

namespace audio {

inline constexpr unsigned kMsgCdromNotControlled = 57;

// The texts of the player's own messages (the extraction's and its dialogs'), verbatim.
std::string PlayerText(unsigned id);

class CDPlayer;

// Where a data read delivers its bytes. Write runs on the consumer thread; false is a failed write.
class DataOutput {
 public:
  virtual ~DataOutput() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t bytes) = 0;
  // After the last block (user-interface thread).
  virtual void Finish() {}
};

// A data read into an open file descriptor (not closed here).
class FdDataOutput : public DataOutput {
 public:
  explicit FdDataOutput(int fd) : fd_(fd) {}
  bool Write(const std::uint8_t* data, std::size_t bytes) override;

 private:
  int fd_;
};

struct DataReadRequest {
  std::uint32_t nextAddress = 0;
  std::uint32_t count = 0;
  std::uint16_t blocksPerRead = 10;
  std::uint16_t readSize = 2048;
  std::uint16_t userSize = 2048;
  std::uint32_t done = 0;
  DataOutput* output = nullptr;
  std::uint32_t raw = 0;
  std::uint32_t mixed = 0;
  std::uint32_t mode = 1;
  std::uint32_t delivered = 0;
  std::vector<engine::FormChange>* formChanges = nullptr;
};

// The ring-buffer managers of an audio extraction and of a data read: the producer reads from the
// drive, the consumer writes, both through the player that made them.
class CDaxMgr : public engine::CAsynchIoMgr {
 public:
  CDaxMgr(CDPlayer& owner, std::uint32_t ringBytes) : CAsynchIoMgr(ringBytes), owner_(owner) {}
  ~CDaxMgr() override { Stop(true); }
  int Produce(Region& chunk) override;
  int Consume(Region& chunk) override;
  void ThreadEnded() override;

 private:
  CDPlayer& owner_;
};

class CDataIoMgr : public engine::CAsynchIoMgr {
 public:
  CDataIoMgr(CDPlayer& owner, std::uint32_t ringBytes) : CAsynchIoMgr(ringBytes), owner_(owner) {}
  ~CDataIoMgr() override { Stop(true); }
  int Produce(Region& chunk) override;
  int Consume(Region& chunk) override;
  void ThreadEnded() override;

 private:
  CDPlayer& owner_;
};

class CDPlayer {
 public:
  using BackendFactory = std::function<std::unique_ptr<cdrom::cdrom_cl>()>;
  // Reads a number of the application profile (section, value, default).
  using ProfileInt = std::function<int(const std::string&, const std::string&, int)>;
  // `profileInt` empty: discforge's profile in the registry. `showMessage` shows a string-table
  // message (57).
  explicit CDPlayer(ProfileInt profileInt = {}, std::function<void(unsigned)> showMessage = {});
  virtual ~CDPlayer();
  CDPlayer(const CDPlayer&) = delete;
  CDPlayer& operator=(const CDPlayer&) = delete;

  // Replaces how the back-end is made (tests); by default the driver back-end, or the native one
  // when no driver device opens.
  void SetBackendFactory(BackendFactory f) { makeBackend_ = std::move(f); }
  static std::unique_ptr<cdrom::cdrom_cl> MakeDefaultBackend();

  bool CreateCdromBackend(const std::string& databasePath);
  int GetDriveCount();
  std::string GetDriveLetter(int n);
  int GetCurrentDrive() const { return currentDrive; }
  std::string QueryCurrentDrive();
  bool SelectDrive(int n);
  bool SelectDriveByLetter(const std::string& letter);

  // 0 unchanged, 1 a disc to read, 2 the disc is gone, 3 still no disc or an error.
  int GetDiscChange(bool keepState);
  bool UpdateDiscStatus(bool keepState);

  void PlayTrack(int position, unsigned seconds);
  void Stop();
  void Pause();
  void Resume();
  void StopAndEject();
  // 1 stopped, 2 playing, 3 paused, 0 otherwise.
  int GetAudioState();
  std::uint32_t GetCurrentTrackPosition(std::uint8_t* track);
  int StoreDiscTitles(cdrom::discInfo_cl& disc) { return trackList.StoreDisc(disc); }

  virtual bool CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                         const std::string& driveLetter);
  virtual bool IsDiscInDrive(std::uint32_t signature);

  // ---- Reading: audio extraction and data reads (one at a time) ----
  // Results of a whole run: 1 finished, 2 failed, 0 cancelled.
  // trackIndex = track number - 1; offset counts blocks from the track's start.
  virtual int ExtractToWaveFile(int trackIndex, std::uint32_t offset, std::uint32_t count, const std::string& path,
                                int reserved, engine::ProgressWindow* window);
  virtual int ExtractToSink(int trackIndex, std::uint32_t offset, std::uint32_t count, engine::CDiscImageFile& sink,
                            int reserved, engine::ProgressWindow* window);
  // 1 when the file was written completely; 0 otherwise (an incomplete file is deleted).
  virtual std::uint16_t CopyTrackToWave(int trackIndex, std::uint32_t offset, std::uint32_t count,
                                        const std::string& path, int beep);
  // mode 1 Mode 1, 2 Mode 2 Form 1, 3 Mode 2 Form 2, 4 mixed Mode 2; start is a logical block.
  virtual int ReadDataTrack(int mode, std::uint32_t start, std::uint32_t count, DataOutput& output, int reserved,
                            engine::ProgressWindow* window, std::vector<engine::FormChange>* formChanges);

  bool BeginWaveExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count, const std::string& path);
  bool BeginSinkExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count, engine::CDiscImageFile& sink);
  // 0 running, 1 finished, 2 reading failed, 3 writing failed.
  int GetExtractionStatus() const;
  // Stops the running manager and waits for it, serving its threads' requests meanwhile.
  void StopManager();
  int WaitForExtraction(engine::ProgressWindow* window);
  int EndExtraction();
  bool BeginDataRead(int mode, std::uint32_t start, std::uint32_t count, DataOutput& output,
                     std::vector<engine::FormChange>* formChanges);
  int EndDataRead();

  // Producer and consumer sides (the managers' threads).
  int ReadAudioChunk(engine::CAsynchIoMgr::Region& chunk);
  int WriteAudioChunk(engine::CAsynchIoMgr::Region& chunk);
  int ReadDataChunk(engine::CAsynchIoMgr::Region& chunk);
  int DeliverDataChunk(engine::CAsynchIoMgr::Region& chunk);
  void SetDataMode(std::uint32_t mode);

  // Shows a message box: id, the formatted text, MB_ style bits; the answer (IDYES ...).
  using MessageBoxFn = std::function<int(unsigned, const std::string&, unsigned)>;
  void SetMessageBox(MessageBoxFn f) { messageBox_ = std::move(f); }
  // Message `id` of PlayerText with %1, %2; from a reading thread it is a request the
  // user-interface thread serves (ServeRequests), and the thread waits for it.
  int Message(unsigned id, const std::vector<std::string>& args = {}, unsigned style = 0);
  // Serves the reading threads' waiting requests; true when one was served. User-interface thread.
  bool ServeRequests();
  // A reading thread ended: wakes the user-interface thread's wait.
  void WakeWaiter();
  // The waiting loop's clock in milliseconds (tests replace it).
  std::function<std::uint64_t()> clockMs;

  engine::CAsynchIoMgr* manager() const { return manager_.get(); }
  const std::string& GetWavePath() const { return wavePath; }

  bool LockDrive(bool lock);
  int GetSessionOfTrack(int track);
  std::uint32_t MeasureTrackPregap(int position, bool mute);
  int ProbeTrackIndex(std::uint32_t address, int track);
  bool IsAudioBeforeData(int track);

  cdrom::cdrom_cl* backend() const { return backend_.get(); }
  // The player as the recording engine's audio sources reach it.
  engine::CdPlayer& engineLink() { return *link_; }

  cdtracks::CDTrackList trackList;
  int discState = 2;
  std::atomic<int> holdPolling{0};
  int currentDrive = 0;
  int blocksPerRead = 10;
  int toWaveFile = 1;
  int lockCount = 0;
  // The running extraction's counters; readsDone (blocks done, for a data read) grows on the
  // producer thread.
  std::uint32_t extractBlocks = 0;
  std::uint64_t bytesWritten = 0;
  std::atomic<std::uint32_t> readsDone{0};
  std::uint32_t readsNeeded = 0;
  std::uint32_t totalBytes = 0;

 protected:
  // The ring-buffer manager of an extraction (audio) or a data read; nullptr when it cannot be made.
  virtual std::unique_ptr<engine::CAsynchIoMgr> MakeManager(bool audio, std::uint32_t ringBytes);

  ProfileInt profileInt_;

 private:
  struct Request;
  bool BeginExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count);
  int waitLoop(engine::ProgressWindow* window, bool data);
  int readRetried(const std::function<int()>& read);
  void closeWave(bool remove);

  bool usable() const { return backend_ != nullptr; }
  void releaseLocks();

  std::function<void(unsigned)> showMessage_;
  MessageBoxFn messageBox_;
  std::thread::id uiThread_;
  std::mutex requestMutex_;
  std::condition_variable requestSignal_;
  std::deque<std::shared_ptr<Request>> requests_;
  std::string wavePath;
  platform::UniqueFd waveFile_;
  engine::CDiscImageFile* sink_ = nullptr;
  std::unique_ptr<engine::CAsynchIoMgr> manager_;
  std::unique_ptr<DataReadRequest> request_;
  std::uint8_t waveHeader_[44] = {};
  BackendFactory makeBackend_;
  std::unique_ptr<cdrom::cdrom_cl> backend_;
  std::unique_ptr<engine::CdPlayer> link_;
};

}  // namespace audio
