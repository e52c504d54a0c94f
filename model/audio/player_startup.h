#pragma once
// The application's CD player as start-up makes it: the back-end on the first drive with the title
// database that "CD Database"/"Path" names (empty: the data folder's "caudiodb.cdb"), then the
// drive that "Settings"/"CDROM_Drive" names, and the player handed to the engine's audio sources.
// The drives must be on the bus already (platform/ntkernel's startStorage). UI thread.
#include <functional>
#include <memory>
#include <string>

#include "model/audio/cd_player.h"

namespace audio {

using ProfileString = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

// Makes the player object (the program's subclass with its dialogs); empty: a plain CDPlayer.
using PlayerMaker = std::function<std::unique_ptr<CDPlayer>(CDPlayer::ProfileInt, std::function<void(unsigned)>)>;

std::unique_ptr<CDPlayer> CreateApplicationPlayer(CDPlayer::ProfileInt profileInt, const ProfileString& profileString,
                                                  std::function<void(unsigned)> showMessage,
                                                  const PlayerMaker& make = {});
// Takes the player away from the engine's audio sources again (before it is destroyed).
void ReleaseApplicationPlayer(CDPlayer& player);

}  // namespace audio
