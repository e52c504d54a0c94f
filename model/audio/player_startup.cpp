#include "model/audio/player_startup.h"

namespace audio {

std::unique_ptr<CDPlayer> CreateApplicationPlayer(CDPlayer::ProfileInt profileInt, const ProfileString& profileString,
                                                  std::function<void(unsigned)> showMessage, const PlayerMaker& make) {
  auto player = make ? make(std::move(profileInt), std::move(showMessage))
                     : std::make_unique<CDPlayer>(std::move(profileInt), std::move(showMessage));
  // A failure leaves a player without a back-end (and message 57 shown when the drive would not
  // open); the program runs on without CD audio.
  (void)player->CreateCdromBackend(profileString("CD Database", "Path", ""));
  const std::string drive = profileString("Settings", "CDROM_Drive", "");
  if (!drive.empty()) (void)player->SelectDriveByLetter(drive);
  engine::AudioServices audio = engine::CurrentAudioServices();
  audio.player = &player->engineLink();
  engine::SetAudioServices(audio);
  return player;
}

void ReleaseApplicationPlayer(CDPlayer& player) {
  engine::AudioServices audio = engine::CurrentAudioServices();
  if (audio.player == &player.engineLink()) {
    audio.player = nullptr;
    engine::SetAudioServices(audio);
  }
}

}  // namespace audio
