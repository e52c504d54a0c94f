#pragma once
// Disc-to-disc copying through the application's CD player: the source-disc reader reaches the
// player's back-end as its drive, the copy sources read data tracks through the player, and a
// missing source disc is asked for with "Insert source disc". The program installs them while
// its player lives (engine::SetDiscCopyServices). User-interface thread.
#include <memory>
#include <string>

#include "model/engine/disc_copy.h"

namespace audio {
class CDPlayer;
}

namespace discforge::shell {

class PlayerCopyServices : public engine::DiscCopyServices {
 public:
  explicit PlayerCopyServices(audio::CDPlayer& player);
  ~PlayerCopyServices() override;
  PlayerCopyServices(const PlayerCopyServices&) = delete;
  PlayerCopyServices& operator=(const PlayerCopyServices&) = delete;

  // nullptr when the player has no back-end.
  cdrom::CdromAccess* CurrentDrive() override;
  bool IsSourceDiscPresent(std::uint32_t identity) override;
  // Selects `drive` for the player; the disc signature of what it holds (0 without a disc).
  std::uint32_t DiscIdentity(const std::string& drive) override;
  int ReadDataTrack(int readMode, std::uint32_t start, std::uint32_t length, int fd, engine::ProgressWindow* window,
                    std::vector<engine::FormChange>& changes) override;
  bool AskForSourceDisc(std::uint32_t identity, const std::string& volumeName) override;

 private:
  class PlayerDrive;
  audio::CDPlayer& player_;
  std::unique_ptr<PlayerDrive> drive_;
};

}  // namespace discforge::shell
