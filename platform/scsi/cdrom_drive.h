#pragma once
// A simulated CD-ROM drive: answers the CD-ROM commands from its disc file, as its personality
// says, with the faults of its script. It is the transport of a "sim:NAME" drive.
//
// One thread at a time (the Transport rule). The clock and the sleep used for slow reads are
// replaceable, so tests of playing audio and of time-outs need not wait.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cd_audio_out.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/faults.h"
#include "platform/scsi/personality.h"
#include "platform/scsi/transport.h"

namespace scsi {

class SimulatedCdrom : public Transport {
 public:
  // `disc` may be closed (the drive is empty).
  SimulatedCdrom(DeviceInfo info, Personality personality, DiscFile disc, std::vector<Fault> faults = {});

  const DeviceInfo& info() const override { return info_; }
  Outcome execute(Request& request) override;

  // Replaces the disc as a user would, the drive reporting a medium change once.
  virtual void changeDisc(DiscFile disc);
  const DiscFile& disc() const { return disc_; }
  // PREVENT ALLOW MEDIUM REMOVAL's state: the door is locked.
  bool removalPrevented() const { return prevent_; }

  // Where the drive learns which disc file is in it (a drive of the "devices" key: its "discFile",
  // which discimg and other programs change); asked before every command but the reads and writes
  // of data, while the door is not locked. nullopt: no answer now. An answer other than the last
  // one is a disc put in (or taken out, when empty), as changeDisc; a file it names that was made
  // anew or has come since is too. `current` is the answer for the disc the drive holds now.
  using DiscSource = std::function<std::optional<std::string>()>;
  void watchDiscSource(DiscSource source, std::string current);

  using Clock = std::function<std::uint64_t()>;  // milliseconds, monotonic
  using Sleep = std::function<void(std::uint32_t ms)>;
  void setClock(Clock now, Sleep sleep);
  // Where PLAY AUDIO's blocks go, at the pace of the clock; nullptr drops them. Blocks are
  // handed over when the drive next gets a command, up to where the play has come.
  void setAudioOut(std::unique_ptr<platform::CdAudioOut> out);

 protected:
  // A request the CD-ROM commands did not take: a recorder answers its own commands here.
  virtual Outcome executeOther(Request& request);
  // Runs after the unit attentions and before the CD-ROM commands; a recorder takes the commands
  // it answers differently. nullopt leaves the request to the CD-ROM drive.
  virtual std::optional<Outcome> executeFirst(Request& request);
  virtual Outcome inquiry(Request& r);
  // NOT READY or no disc, as a medium command meets them; nullopt when the drive is ready.
  std::optional<Outcome> mediumNotReady(Request& r);
  std::uint64_t nowMs() const { return now_(); }
  void sleepMs(std::uint32_t ms) { sleep_(ms); }
  Outcome startStop(Request& r);
  Outcome good(Request& r, std::size_t transferred = 0);
  Outcome check(Request& r, const SenseKey& s, std::uint32_t info = 0, bool infoValid = false,
                std::size_t transferred = 0);
  Outcome dataIn(Request& r, const std::vector<std::uint8_t>& bytes, std::size_t allocation);
  bool hasDisc() const;
  // The track READ and READ CD take block `lba` from; nullptr refuses the block. A recorder adds
  // the closed tracks of its open session.
  virtual const DiscTrack* readableTrack(std::uint32_t lba);

  DeviceInfo info_;
  Personality personality_;
  DiscFile disc_;

 private:
  struct Play {
    bool active = false, paused = false, completedReported = true;
    std::uint32_t start = 0, end = 0, pausedAt = 0;
    std::uint64_t startedMs = 0;
  };
  Outcome dispatch(Request& r);
  Outcome requestSense(Request& r);
  Outcome readCapacity(Request& r);
  Outcome read(Request& r, std::uint32_t lba, std::uint32_t count);
  // One raw sector of a readable block, outside the table of contents as written.
  bool readBlock(std::uint32_t lba, std::uint8_t* raw) const;
  Outcome readCd(Request& r, std::uint32_t lba, std::uint32_t count);
  Outcome readToc(Request& r);
  Outcome readSubChannel(Request& r);
  Outcome modeSense(Request& r, bool ten);
  Outcome modeSelect(Request& r, bool ten);
  Outcome playAudio(Request& r, std::uint32_t start, std::uint32_t end);
  Outcome pauseResume(Request& r);
  std::uint32_t playPosition();
  // A fault or a read that lies beyond its time-out; nullopt when it ends in time.
  std::optional<Outcome> slowRead(Request& r);
  std::vector<std::uint8_t> modePages(std::uint8_t page, bool& known) const;
  // The family's vendor commands and quirks (cdrom_vendor.cpp), a handler an opcode of a command
  // set; nullopt leaves the command to the SCSI-2 code.
  std::optional<Outcome> vendorCommand(Request& r);
  struct Vendor;
  struct QPosition {
    const DiscTrack* track = nullptr;
    std::uint32_t absolute = 0, relative = 0;
    bool playing = false;
  };
  QPosition qPosition();
  const DiscTrack* trackNumbered(std::uint8_t number) const;
  void swapAudio(Request& r, std::uint32_t lba, std::size_t moved);
  // Hands the played blocks up to the clock's position to the output; `newPlay` begins a play.
  void feedAudio(bool newPlay);

  // The disc the source names now taken, when it differs from the disc held.
  void followDiscSource();

  DiscSource discSource_;
  std::string sourceSaid_;  // the source's last answer
  std::vector<Fault> faults_;
  std::uint32_t unitAttentions_ = 0;
  std::uint32_t notReady_ = 0;
  bool noDisc_ = false;
  bool trayOpen_ = false;
  bool prevent_ = false;
  bool mediumChanged_ = false;
  std::uint32_t slowReadMs_ = 0;
  std::vector<std::uint32_t> mediumErrors_;
  std::uint32_t blockLength_ = 2048;
  std::uint8_t density_ = 0;
  std::uint8_t volume_[2] = {0xFF, 0xFF};
  SenseKey lastSense_{};
  std::uint32_t lastInfo_ = 0;
  bool lastInfoValid_ = false;
  Play play_;
  Clock now_;
  Sleep sleep_;
  std::unique_ptr<platform::CdAudioOut> audioOut_;
  bool audioOpen_ = false;
  std::uint32_t audioFed_ = 0, audioEnd_ = 0;  // next block to hand over, end of the play
};

}  // namespace scsi
