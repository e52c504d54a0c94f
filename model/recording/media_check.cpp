// The disc check before writing and its comparisons.
#include "model/recording/media_check.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "model/engine/file_system.h"
#include "model/engine/session_binding.h"
#include "platform/core/text.h"

namespace recording {
namespace {

// A session without a generator answers with readResult 0, so its identifier 0 is taken as a
// failed read and not as a disc's identity.
std::uint32_t generatorDiscId(engine::SesnDescriptor& session, device::TargetDevice& device, int& readResult,
                              std::string& name) {
  fsgen::FileSystem* generator = engine::GeneratorFileSystem::Of(session).GetGenerator();
  if (!generator) {
    readResult = 0;
    return 0;
  }
  return static_cast<std::uint32_t>(generator->GetDiscID(&device, readResult, name, 0));
}
DiscIdReader g_discId = &generatorDiscId;

std::string text(int id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return (table ? *table : engine::EngineStrings()).Text(id);
}

// A drive that has just finished a recording, or seen its disc change, answers for a moment as if
// it held none (its tray opened at the end of the recording, its unit attentions used up the look,
// or it is still becoming ready). A user waits
// that out before reading the drive's word as "no disc"; so does the check, for three of the
// intervals at which a waiting check looks at the drive.
bool becomesReady(device::TargetDevice& device) {
  // The max keeps the interval at 1 ms or more, whatever the profile holds. With the default of
  // 1000 the drive is looked at every 100 ms for up to 3 seconds; with 40 the step shrinks to 40
  // ms and the limit to 120 ms.
  const auto interval =
      std::chrono::milliseconds(std::max(1, engine::ProfileInt("Advanced", "MediaCheckInterval", 1000)));
  const auto step = std::min<std::chrono::milliseconds>(interval, std::chrono::milliseconds(100));
  const auto until = std::chrono::steady_clock::now() + 3 * interval;
  for (;;) {
    // Readiness is tested before the time, so a drive that is ready at once costs no wait and at
    // least one look is made.
    if (device.IsDriveReady()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
}

// The format must take exactly four values in this order: %lu, %u, %lu, %lu. The casts fit the
// record's fields to those types, and snprintf cuts a line that is too long for the buffer.
std::string logLine(const char* fmt, const device::CTargetDisc& d) {
  char line[200];
  std::snprintf(line, sizeof line, fmt, static_cast<unsigned long>(d.blocks), static_cast<unsigned>(d.tracks),
                static_cast<unsigned long>(d.nextAddress), static_cast<unsigned long>(d.signature));
  return line;
}

}  // namespace

// A null reader puts the generator's one back, so g_discId can be called without a test.
void SetDiscIdReader(DiscIdReader reader) { g_discId = reader ? reader : &generatorDiscId; }

std::uint32_t ReadDiscId(engine::SesnDescriptor& session, device::TargetDevice& device, int& readResult,
                         std::string& fileSystemName) {
  // Only a probe: a session the recorder cannot read back yet (an open one) is no fault of the
  // recording, so what the probe alone put into the device's error list leaves it again.
  const int before = device.GetErrorCount();
  const std::uint32_t id = g_discId(session, device, readResult, fileSystemName);
  // The errors are cleared only when the list was empty before the probe. If it already held some,
  // it stays as it is, the probe's additions included, so that no earlier error is lost.
  if (before == 0 && device.GetErrorCount() != 0) device.ClearErrors();
  return id;
}

// Each pass of the loop looks at the disc afresh, reduces what it finds to one problem code and
// asks for another disc unless that code is 0. The expected record is overwritten only on
// acceptance, so each retry is measured against the original demand. The record must not be null;
// a session may be null except for purpose 1, whose CheckDisc dereferences it.
int CMediaCheck::CheckTargetDisc(engine::SesnDescriptor* session, device::CTargetDisc* expected, int purpose,
                                 std::uint32_t dataMode, int askFirst) {
  DisableCdromAutorun();
  userRefused = false;
  layoutFileSystemName = engine::SesnDescriptor::CurrentFileSystemName();
  const bool real = !device->IsNullDevice();
  const int allowUnfixated = engine::ProfileInt("Advanced", "WriteToUnfixatedDisc", 0);
  common::CMediaInfo info;
  int accepted = 0;
  bool goOn = true;
  // The drive gets its time to settle once per check, not once per pass. A drive that is ready but
  // still reports status 1 on the second look therefore gets problem 1 instead of going round
  // without a prompt.
  bool settled = false;
  if (askFirst && real && !AskForDisc(11, expected, purpose)) goOn = false;
  while (!accepted && goOn) {
    // What was found on the previous disc must not take part in judging the next one. The name is
    // carried over because foundDisc replaces the whole expected record on acceptance.
    foundDisc.Reset();
    foundDisc.name = expected->name;
    dataModeChanged = 0;
    const int status = device->ConfirmMedia(info, expected->signature, 1);
    if (status == 1 && real && !settled) {
      settled = true;
      // A tray the recording opened holds the disc: it is closed first, as Retry closes it.
      device->EjectMedia(0);
      if (becomesReady(*device)) {
        device->ClearErrors();
        continue;  // settled: looked at again before a word is said
      }
    }
    bool usable = true;
    if (offerFixation) {
      switch (OfferFixation(&info, allowUnfixated)) {
        // Fixating changes the disc, so its record is read again before the flags are tested
        // below.
        case 1: device->GetMediaInfo(info); break;
        case 2: usable = false; break;
        // A declined fixation, or one that nobody could be asked about, still leaves the disc
        // usable when the profile allows writing to an unfixated disc.
        case 3: usable = allowUnfixated != 0; break;
        default: break;
      }
    }
    std::uint16_t problem = 0;
    if (!usable) {
      problem = 2;
    } else if (status == 1) {
      // The flags in info are consulted only when the status is not 1. The errors raised by
      // looking at the empty drive are dropped, since the prompt already tells the user.
      problem = 1;
      device->ClearErrors();
    } else if (!(info.flags & 0x0001)) {
      problem = 2;
    } else if (info.flags & 0x0002) {
      problem = 3;
    } else {
      // The comparisons below read foundDisc, so it is filled first. Its signature is not set here
      // but later, by CheckDiscIdentity or CompareDisc.
      UpdateFoundDisc(&info, dataMode, 0);
      switch (purpose) {
        case 0: problem = CheckSession(expected); break;
        case 1: problem = CheckDisc(session, expected); break;
        case 2:
        case 3:
        case 4:
          // With the null device, or without a session, purposes 2 to 4 compare nothing and the
          // problem stays 0.
          if (real && session) {
            switch (session->GetSessionType()) {
              case 1: problem = CheckDataSession(session, expected, purpose); break;
              case 2: problem = PrepareDisc(session, expected, purpose); break;
              case 3: problem = CompareDisc(session, expected, purpose); break;
              default: break;
            }
          }
          // Only going on and fixation can be overridden by the profile, and then whatever code
          // the comparison gave is dropped, not just the mismatch code 10.
          if ((purpose == 3 || purpose == 4) && problem != 0 &&
              engine::ProfileInt("Advanced", "IgnoreDiscMismatch", 0) != 0) {
            try {
              engine::WriteCreationLogLine(
                  logLine("Expected, Blocks = %lu, Tracks = %u,Next address = %lu, Disc Sig = %lu\n", *expected));
              engine::WriteCreationLogLine(logLine(
                  "Disc in recorder,Blocks = %lu, Tracks = %u,Next address = %lu, Disc Sig = %lu\n", foundDisc));
            } catch (...) {
              // The mismatch is ignored whether or not it could be logged.
            }
            problem = 0;
          }
          break;
        default: break;
      }
    }
    // A disc that needs no blank disc and passed no other test is taken when it has room.
    if (problem == 21) problem = HasRoom(expected) ? 0 : 5;
    if (problem != 0) {
      // The tray is unlocked first because AskForDisc opens it and the user has to be able to
      // change the disc.
      device->LockTray(0);
      if (!AskForDisc(problem, expected, purpose)) goOn = false;
      continue;
    }
    accepted = 1;
    // CheckDisc may have switched the session to the disc's mode. The next write address was asked
    // for with the old mode, so it is fetched again with the new one before the record is handed
    // out.
    if (dataModeChanged && session) UpdateFoundDisc(&info, session->GetDataMode(), 1);
    *expected = foundDisc;
  }
  RestoreCdromAutorun();
  return accepted;
}

// Without readAgain the caller's info is used as it stands and must already describe the disc in
// the drive. The signature is left alone, so a second call does not lose an identity already
// found.
void CMediaCheck::UpdateFoundDisc(common::CMediaInfo* info, std::uint32_t dataMode, int readAgain) {
  if (readAgain) device->GetMediaInfo(*info);
  foundDisc.blankDisc = static_cast<std::uint32_t>(IsBlankDisc(info));
  foundDisc.blocks = info->blocks;
  foundDisc.tracks = info->GetFreeTrackCount();
  foundDisc.nextAddress = static_cast<std::uint32_t>(device->GetNextWriteAddress(0, dataMode, 1));
}

// The message joins two sentences: what is wrong, and which disc to put in. For problem 5 and
// purpose 2, with no name, no blank disc wanted and signature 0, that is text 1038 followed by
// 1033 filled with the expected tracks and blocks.
int CMediaCheck::AskForDisc(std::uint16_t problem, device::CTargetDisc* expected, int purpose) {
  const bool named = !expected->name.empty();
  int i = 0;
  // For purposes 3 and 4 only the name decides. Otherwise a wanted blank disc outranks the name,
  // and the name outranks the signature.
  if (purpose == 3)
    i = named ? 1227 : 1032;
  else if (purpose == 4)
    i = named ? 1303 : 1304;
  else
    i = expected->blankDisc ? 1034 : named ? 1227 : expected->signature == 0 ? 1033 : 1032;

  // Id 0 yields an empty text, which is how one half of the message is left out. A text with
  // placeholders needs its own branch here, since other ids are returned unformatted.
  auto formatted = [&](int id) -> std::string {
    if (id == 0) return {};
    if (id == 1227 || id == 1303) return engine::FormatText(text(id), {expected->name});
    if (id == 1033)
      return engine::FormatText(text(id), {std::to_string(expected->tracks), std::to_string(expected->blocks)});
    if (id == 1396) return engine::FormatText(text(id), {layoutFileSystemName, discFileSystemName});
    return text(id);
  };
  int problemText = 0, instruction = i;
  std::uint32_t wait = 0;
  switch (problem) {
    case 1: problemText = 1037, wait = 1; break;
    case 2: problemText = 1035; break;
    case 3: problemText = 1036; break;
    case 4: problemText = 1039; break;
    case 5: problemText = 1038; break;
    case 7: problemText = 1178, instruction = 0; break;
    case 8: problemText = 1225; break;
    case 10:
      // When the instruction would only describe a size or a blank disc, it is replaced by a
      // sentence asking for the expected disc. With other instructions no problem text is set and
      // the instruction stands alone.
      if (i == 1033 || i == 1034) problemText = named ? 1227 : 1032, instruction = 0;
      break;
    case 11: problemText = expected->blankDisc ? 1258 : 1257, instruction = 0, wait = 1; break;
    case 12: problemText = 1260, instruction = 1267, wait = 1; break;
    case 13: problemText = 1289; break;
    case 14: problemText = 1288; break;
    case 15: problemText = 1296, instruction = 0, wait = 1; break;
    case 16: problemText = 1297, instruction = 0, wait = 1; break;
    case 17: problemText = 1395, instruction = 0, wait = 1; break;
    case 18: problemText = 1396, instruction = 0; break;
    case 19: problemText = 1395, instruction = 0; break;
    default: break;
  }
  // With the tray opened the drive is already not ready, and a dialog waiting for that state would
  // end at once. It therefore waits for ready, whatever the table above chose.
  if (device->EjectMedia(1)) wait = 1;
  const std::string message = platform::joinSentences(formatted(problemText), formatted(instruction));
  if (!dialogs) {
    // Nobody to put another disc in: what the drive or disc is, in its own words, not a user's
    // refusal.
    userRefused = false;
    // The request to insert another disc is left out when there is a problem text, and the id
    // passed along is that of the text shown.
    engine::CurrentEnvironment().messages->Show(problemText ? problemText : instruction,
                                                problemText ? formatted(problemText) : message);
    return 0;
  }
  dialogs->Beep();
  if (dialogs->RunCheckMedia(wait, *device, message)) return 1;
  userRefused = true;
  return 0;
}

// Both limits are inclusive: a disc with exactly the expected blocks and free tracks has room.
int CMediaCheck::HasRoom(const device::CTargetDisc* expected) const {
  return foundDisc.blocks >= expected->blocks && foundDisc.tracks >= expected->tracks ? 1 : 0;
}

int CMediaCheck::IsCdRomDisc() {
  common::CMediaInfo info;
  device->GetMediaInfo(info);
  return info.discKind == 1 ? 1 : 0;
}

// Code 21 is no fault; it says that no blank disc was demanded and leaves the decision to the
// caller. When one was demanded, a recorded disc gives 4 before its size is looked at, and a blank
// one that is too small gives 7.
std::uint16_t CMediaCheck::CheckBlankDisc(const device::CTargetDisc* expected) const {
  if (expected->blankDisc == 0) return 21;
  if (foundDisc.blankDisc == 0) return 4;
  if (expected->blocks > foundDisc.blocks || expected->tracks > foundDisc.tracks) return 7;
  return 0;
}

std::uint16_t CMediaCheck::CheckSession(const device::CTargetDisc* expected) {
  if (!HasRoom(expected)) return 5;
  if (foundDisc.blankDisc) return 0;
  return IsCdRomDisc() ? 0 : 4;
}

// An import needs a recorded disc, so a blank one is refused along with one that lacks room.
std::uint16_t CMediaCheck::CheckDisc(engine::SesnDescriptor* session, const device::CTargetDisc* expected) {
  if (foundDisc.blankDisc || !HasRoom(expected)) return 12;
  std::uint32_t mode = 0;
  const std::uint16_t r = GetDiscMode(&mode);
  // Codes 13 and 14 become 15 and 16, whose prompts carry no instruction and wait for the drive to
  // be ready.
  if (r == 13) return 15;
  if (r == 14) return 16;
  // A disc of unknown type gives no mode: the session keeps its own.
  if (mode != 0 && session->GetDataMode() != mode) {
    // The flag tells CheckTargetDisc to fetch the write address again for the new mode.
    dataModeChanged = 1;
    session->SetDataMode(mode);
  }
  return CheckDiscIdentity(session, 1);
}

// A signature of 0 means the expected disc has no identity yet. A new creation then tests room,
// mode and file system, while purposes 3 and 4 compare the records directly. With a signature, the
// disc's identity is read first so that Differs sees it in foundDisc.
std::uint16_t CMediaCheck::CheckDataSession(engine::SesnDescriptor* session, const device::CTargetDisc* expected,
                                            int purpose) {
  if (expected->signature == 0 && purpose == 2) {
    const std::uint16_t blank = CheckBlankDisc(expected);
    if (blank != 21) return blank;
    if (!HasRoom(expected)) return 5;
    // A blank disc with room fits even though none was demanded, and it has no recorded mode or
    // file system to test.
    if (foundDisc.blankDisc) return 0;
    if (engine::ProfileInt("Advanced", "BypassModeTest", 0) == 0)
      if (const std::uint16_t r = CheckDataMode(session)) return r;
    if (const std::uint16_t r = CheckDiscIdentity(session, purpose)) return r;
    // The user is asked last, once the disc has passed the other tests; a no becomes problem 8.
    return engine::AskMessage(engine::kAskDiscNotBlankAddVolume) ? 0 : 8;
  }
  if (expected->signature == 0) return foundDisc.Differs(*expected) ? 10 : 0;
  if (foundDisc.blankDisc) return 10;
  if (const std::uint16_t r = CheckDiscIdentity(session, purpose)) return r;
  return foundDisc.Differs(*expected) ? 10 : 0;
}

std::uint16_t CMediaCheck::CompareDisc(engine::SesnDescriptor*, const device::CTargetDisc* expected, int purpose) {
  // Outside a first creation the disc is recognised by the identifier in its media record, not by
  // the generator's. A new creation without a signature only needs the right blankness, and a 21
  // from there is settled by CheckTargetDisc.
  if (expected->signature != 0 || purpose != 2) {
    common::CMediaInfo info;
    device->GetMediaInfo(info);
    foundDisc.signature = info.discId;
    return foundDisc.Differs(*expected) ? 10 : 0;
  }
  return CheckBlankDisc(expected);
}

// An unknown disc kind, and kind 3, leave the mode as the caller set it, so its starting value
// matters: CheckDisc and CheckDataMode start with 0 to notice this, OfferFixation with 1 as its
// default.
std::uint16_t CMediaCheck::GetDiscMode(std::uint32_t* mode) {
  common::CMediaInfo info;
  device->GetMediaInfo(info);
  common::DriveCaps caps;
  device->GetDriveCaps(caps);
  switch (info.discKind) {
    case 1: *mode = 1; return 0;
    case 2: *mode = 2; return (caps.flags & common::kCapMode2) ? 0 : 13;
    case 3: return 14;
    default: return 0;
  }
}

std::uint16_t CMediaCheck::CheckDataMode(engine::SesnDescriptor* session) {
  std::uint32_t mode = 0;
  if (const std::uint16_t r = GetDiscMode(&mode)) return r;
  const std::uint32_t layout = session->GetDataMode();
  // Mode 0, from an unknown disc kind, does not count as a match even if the layout holds 0; it
  // ends in the second message.
  if (mode != 0 && layout == mode) return 0;
  if (mode >= 1 && mode <= 3)
    engine::ShowMessage(engine::kMsgDiscModeDiffers, {mode == 1 ? "1" : "2", layout == 1 ? "1" : "2"});
  else
    engine::ShowMessage(engine::kMsgNotADataDisc);
  // The reason has already been shown here. AskForDisc has no problem sentence for 20, so its
  // prompt holds only the instruction.
  return 20;
}

// On success the signature is in foundDisc, taken from the installed reader when the session has a
// file system and from the media record otherwise.
std::uint16_t CMediaCheck::CheckDiscIdentity(engine::SesnDescriptor* session, int purpose) {
  if (session && session->HasFileSystem()) {
    discFileSystemName.clear();
    int readResult = 0;
    const std::uint32_t id = g_discId(*session, *device, readResult, discFileSystemName);
    if (!readResult) return 17;
    // Only a new creation compares file system names, ignoring case: no name on the disc gives 19,
    // a different one 18, whose prompt shows both names.
    if (purpose == 2) {
      if (discFileSystemName.empty()) return 19;
      if (strcasecmp(discFileSystemName.c_str(), layoutFileSystemName.c_str()) != 0) return 18;
    }
    foundDisc.signature = id;
    return 0;
  }
  common::CMediaInfo info;
  device->GetMediaInfo(info);
  foundDisc.signature = info.discId;
  return 0;
}

int CMediaCheck::OfferFixation(common::CMediaInfo* info, int allowUnfixated) {
  if (!(info->flags & 0x0010)) return 0;
  std::uint32_t mode = 1;
  if (GetDiscMode(&mode) != 0) {
    engine::ShowMessage(engine::kMsgUnfixatedSessionUnsupported);
    return 2;
  }
  // Answering as declined lets the profile setting decide whether the disc can still be used.
  if (!dialogs) {
    engine::ReportMissingService("the \"Unfixated session\" question");
    return 3;
  }
  if (dialogs->RunUnfixatedSession(allowUnfixated != 0) != 1) return 3;
  common::SesnAttributes attributes;
  device->GetSesnAttributes(attributes);
  // Mode 1 gives format 1 and mode 2 gives format 3; an unknown disc kind keeps the starting 1 and
  // so gets format 1. The attributes are stored before FixateSession, so the session is closed
  // with them.
  attributes.SetDiscFormat(mode == 0 ? 0 : mode == 1 ? 1 : 3);
  device->SetSesnAttributes(attributes);
  if (device->FixateSession(0)) return 1;
  engine::ShowMessage(engine::kMsgFixDiscFailed);
  return 2;
}

// A layout without a mode 2 track passes whatever the drive's capabilities are.
int CheckMixedFormSupport(device::TargetDevice& device, engine::DiscDescriptor& disc) {
  common::DriveCaps caps;
  device.GetDriveCaps(caps);
  if (disc.HasMode2Track() && !(caps.moreFlags & 0x0010)) {
    engine::ShowMessage(engine::kMsgRecorderCannotMixForms);
    return 0;
  }
  return 1;
}

int CheckRecorderDisc(CMediaCheck& check, engine::DiscDescriptor& disc, engine::SesnDescriptor* session,
                      device::CTargetDisc& ownCopy) {
  if (!CheckMixedFormSupport(*check.device, disc)) return 0;
  // This points at the disc descriptor's own record, so acceptance updates that record as well as
  // ownCopy.
  device::CTargetDisc* expected = disc.GetTargetDisc();
  const int result = check.CheckTargetDisc(session, expected, 2, session ? session->GetDataMode() : 1, 0);
  if (result == 1) {
    ownCopy = *expected;
    // Later checks with the same object do not offer fixation again, since the recording itself
    // may leave the session open.
    check.offerFixation = 0;
  }
  check.device->LockTray(0);
  return result;
}

}  // namespace recording
