#pragma once
// The check of the disc in a recorder before a layout is written, a creation goes on, a table of
// contents is written, a session is imported or a recorder is tested (CMediaCheck): it compares
// the disc with the expected record, asks for another disc until one fits or the user gives up,
// and offers to fixate an unfinished session. Its dialogs (MediaCheckDialogs) are given to each
// check by whoever makes it: the program passes its windows, tests a script.
// User-interface thread.
#include <cstdint>
#include <string>

#include "model/device/target_device.h"
#include "model/device/target_disc.h"
#include "model/recording/cdrom_autorun.h"

namespace engine {
class SesnDescriptor;
class DiscDescriptor;
}  // namespace engine

namespace recording {

class MediaCheckDialogs {
 public:
  virtual ~MediaCheckDialogs() = default;
  // "Check Media": waits for the recorder (wait mode 1 ready, 0 not ready); true when it closed
  // by itself (or Retry found the state), false when the user cancelled.
  virtual bool RunCheckMedia(std::uint32_t waitMode, device::TargetDevice& device, const std::string& message) = 0;
  // "Unfixated session": 1 "&Fix it", anything else the user's refusal.
  virtual int RunUnfixatedSession(bool allowUnfixated) = 0;
  virtual void Beep() {}
};

// The generator's identification of a recorded session (its GetDiscID); replaceable for tests.
// Answers the disc identifier, `readResult` 0 when the disc could not be read.
using DiscIdReader = std::uint32_t (*)(engine::SesnDescriptor& session, device::TargetDevice& device, int& readResult,
                                       std::string& fileSystemName);
void SetDiscIdReader(DiscIdReader reader);
// Asks the installed reader.
std::uint32_t ReadDiscId(engine::SesnDescriptor& session, device::TargetDevice& device, int& readResult,
                         std::string& fileSystemName);

class CMediaCheck {
 public:
  // Without dialogs nobody can be asked for another disc: the disc's state is reported instead,
  // and an unfinished session is reported as a missing service.
  CMediaCheck(device::TargetDevice* device, MediaCheckDialogs* dialogs) : device(device), dialogs(dialogs) {}

  // 1 when a suitable disc is in the recorder (expected then holds what was found), 0 when the
  // user gave up or the disc is unusable and nobody can be asked (userRefused tells which). Purposes: 0 recorder test,
  // 1 import, 2 new creation, 3 going on, 4 fixation.
  int CheckTargetDisc(engine::SesnDescriptor* session, device::CTargetDisc* expected, int purpose,
                      std::uint32_t dataMode, int askFirst);
  void UpdateFoundDisc(common::CMediaInfo* info, std::uint32_t dataMode, int readAgain);
  static int IsBlankDisc(const common::CMediaInfo* info) { return info->firstTrack == 0 && info->lastTrack == 0; }
  // 1 go on, 0 cancelled.
  int AskForDisc(std::uint16_t problem, device::CTargetDisc* expected, int purpose);

  // The comparisons; each answers a problem code (0 the disc fits).
  int HasRoom(const device::CTargetDisc* expected) const;
  int IsCdRomDisc();
  std::uint16_t CheckBlankDisc(const device::CTargetDisc* expected) const;
  std::uint16_t CheckSession(const device::CTargetDisc* expected);
  std::uint16_t CheckDisc(engine::SesnDescriptor* session, const device::CTargetDisc* expected);
  std::uint16_t CheckDataSession(engine::SesnDescriptor* session, const device::CTargetDisc* expected, int purpose);
  std::uint16_t CompareDisc(engine::SesnDescriptor* session, const device::CTargetDisc* expected, int purpose);
  std::uint16_t PrepareDisc(engine::SesnDescriptor* session, const device::CTargetDisc* expected, int purpose) {
    return CompareDisc(session, expected, purpose);
  }
  std::uint16_t GetDiscMode(std::uint32_t* mode);
  std::uint16_t CheckDataMode(engine::SesnDescriptor* session);
  std::uint16_t CheckDiscIdentity(engine::SesnDescriptor* session, int purpose);
  // 0 nothing to fixate, 1 fixated, 2 cannot be fixated or failed, 3 declined.
  int OfferFixation(common::CMediaInfo* info, int allowUnfixated);

  device::TargetDevice* device;
  MediaCheckDialogs* dialogs;
  device::CTargetDisc foundDisc;
  std::uint32_t dataModeChanged = 0;
  std::uint32_t offerFixation = 1;
  std::string discFileSystemName;
  std::string layoutFileSystemName;
  // How the last refused check ended: the user declined the disc (true), or nobody could be
  // asked and the disc's state was reported instead (false).
  bool userRefused = false;
};

// The recorder output's check before its first track: the mixed-form test, then purpose 2.
// 1 go on, 0 stop. `ownCopy` receives the accepted record.
int CheckMixedFormSupport(device::TargetDevice& device, engine::DiscDescriptor& disc);
int CheckRecorderDisc(CMediaCheck& check, engine::DiscDescriptor& disc, engine::SesnDescriptor* session,
                      device::CTargetDisc& ownCopy);

}  // namespace recording
