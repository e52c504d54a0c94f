// Reading a source CD into a free-standing disc model, and reading blocks of the source for the
// generators' multisession readers.
#include "model/engine/source_disc.h"

#include <algorithm>
#include <cstdio>

#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "model/engine/file_system.h"
#include "model/engine/installed_file_systems.h"
#include "platform/core/disc_time.h"

namespace engine {
namespace {

std::string g_probeLibrary = "isogen";

std::string format(const char* fmt, auto... args) {
  char line[160];
  std::snprintf(line, sizeof line, fmt, args...);
  return line;
}

// A track entry whose addresses lie inside a disc.
bool readTrack(cdrom::CdromAccess& drive, int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) {
  if (!drive.GetTrackEntry(n, start, length, control)) return false;
  return start <= kMaxSourceDiscBlocks && length <= kMaxSourceDiscBlocks - start;
}

// The disc's last track is copied up to the lead-out, audio or data, whatever a drive's table gives
// it, or the copy would lose the source's last block. `start` counts from the lead-in, as the
// drive's table does. (A drive that cannot read a data track's last block takes it off again by its
// capability.)
void takeLastBlock(cdrom::CdromAccess& drive, int n, std::uint32_t start, std::uint32_t& length) {
  int count = 0, first = 0, last = 0;
  const std::uint32_t leadOut = drive.GetLeadOut();
  if (leadOut > start && leadOut - start <= kMaxSourceDiscBlocks - start && drive.GetTocSummary(count, first, last) &&
      n == count)
    length = std::max(length, leadOut - start);
}

}  // namespace

void SetSessionProbeLibrary(const std::string& bareName) { g_probeLibrary = bareName; }

std::unique_ptr<SessionTable> BuildSessionTable(cdrom::CdromAccess& drive, DiscDescriptor& disc, int& first,
                                                int& last) {
  int count = 0, firstTrack = 0, lastTrack = 0;
  if (!drive.GetTocSummary(count, firstTrack, lastTrack) || count < 1 || count > 99) return nullptr;

  std::unique_ptr<fsgen::GeneratorLibrary> library;
  if (!fsgen::GeneratorLibrary::load(g_probeLibrary, library).isOk() || !library->initializeDefaultFileSystem())
    return nullptr;
  std::unique_ptr<fsgen::FileSystem> generator(library->initializeDefaultFileSystem()());
  if (!generator) return nullptr;

  auto table = std::make_unique<SessionTable>();
  std::array<std::uint32_t, 100> starts{}, lengths{};
  SourceSession* current = &(*table)[0];
  *current = {1, 1, static_cast<std::uint32_t>(count), 0, 0};
  std::uint8_t control = 0;
  bool ok = true;
  for (int t = 1; t <= count && ok; ++t) {
    std::uint32_t start = 0, length = 0;
    if (!readTrack(drive, t, start, length, control) || start < platform::kMsfOffset) {
      ok = false;
      break;
    }
    takeLastBlock(drive, t, start, length);
    std::uint32_t pregap = 0;
    if (t != count && drive.GetTrackPregap(t, pregap) == 0) {
      if (pregap > length) {
        ok = false;
        break;
      }
      length -= pregap;
    }
    const bool data = control & 0x40;
    bool newSession = false;
    if (data && t >= 2) {
      std::string label;
      fsgen::CTime created = 0;
      fsgen::FSysType kind = fsgen::kFSysNone;
      generator->GetSessionInfo(&disc, start - platform::kMsfOffset, label, created, kind);
      newSession = kind != fsgen::kFSysNone;
    }
    start -= platform::kMsfOffset;
    if (data && t == 1) start = 0;
    if (newSession) {
      const std::uint32_t cut = current->number == 1 ? kFirstSessionCut : kLaterSessionCut;
      const std::uint32_t prevEnd = starts[t - 1] + lengths[t - 1];
      if (current->number >= 99 || prevEnd < cut || prevEnd - cut < starts[t - 1]) {
        ok = false;
        break;
      }
      current->lastTrack = static_cast<std::uint32_t>(t - 1);
      current->end = prevEnd - cut;
      lengths[t - 1] = current->end - starts[t - 1];
      drive.SetTrackEntry(t - 1, starts[t - 1], lengths[t - 1]);
      SourceSession* next = current + 1;
      *next = {static_cast<std::uint8_t>(current->number + 1), static_cast<std::uint32_t>(t),
               static_cast<std::uint32_t>(count), 0, start};
      current = next;
    }
    if (t == count) {
      if (data && drive.LastDataBlockUnreadable() && length > 0) length -= 1;
      std::uint32_t end = start + length;
      if (current->number != 1) {
        if (end < kLaterSessionCut) {
          ok = false;
          break;
        }
        end -= kLaterSessionCut;
      }
      current->end = end;
    }
    starts[t] = start;
    lengths[t] = length;
  }
  if (!ok) return nullptr;
  for (int t = 1; t <= count; ++t) drive.SetTrackEntry(t, starts[t], lengths[t]);
  first = 1;
  last = current->number;
  return table;
}

int ReadSessionTracks(cdrom::CdromAccess& drive, DiscCopyServices& services, DiscDescriptor& disc,
                      const SourceSession& record, const std::string& volume, std::uint32_t identity, int direct,
                      std::uint32_t driveAddress, bool tableAddresses) {
  WriteCreationLogLine(format("Session = %d, First track = %lu, Last track = %lu", record.number,
                              static_cast<unsigned long>(record.firstTrack),
                              static_cast<unsigned long>(record.lastTrack)));
  WriteCreationLogLine(format("Start = %lu, Leadout = %lu", static_cast<unsigned long>(record.start),
                              static_cast<unsigned long>(record.end)));
  if (record.firstTrack < 1 || record.lastTrack > 99 || record.firstTrack > record.lastTrack) return 0;
  auto session = std::make_unique<SesnDescriptor>();
  for (std::uint32_t n = record.firstTrack; n <= record.lastTrack; ++n) {
    std::uint32_t start = 0, length = 0;
    std::uint8_t control = 0;
    if (!readTrack(drive, static_cast<int>(n), start, length, control)) return 0;
    // The drive's own table runs a track up to the next one's start, over that track's pregap: the
    // gap after a data track is not data the drive reads back as this track's, so it is left out,
    // as the session probe does.
    std::uint32_t gap = 0;
    if (tableAddresses && (control & 0x40) && n < record.lastTrack &&
        drive.GetTrackPregap(static_cast<int>(n), gap) == 0 && gap < length)
      length -= gap;
    // A session's last track runs on, in that table, over its session's lead-out, the next
    // session's lead-in and the next track's pregap to that track: it ends where its session does,
    // as the session probe cuts it.
    std::uint32_t nextStart = 0, nextLength = 0;
    std::uint8_t nextControl = 0;
    const std::uint32_t cut = (record.number == 1 ? kFirstSessionCut : kLaterSessionCut) + platform::kMsfOffset;
    if (tableAddresses && n == record.lastTrack &&
        readTrack(drive, static_cast<int>(n) + 1, nextStart, nextLength, nextControl) && nextStart > start + cut &&
        nextStart - cut - start < length)
      length = nextStart - cut - start;
    if (tableAddresses) takeLastBlock(drive, static_cast<int>(n), start, length);
    WriteCreationLogLine(format("Track = %d, Start = %lu, Length = %lu", static_cast<int>(n),
                                static_cast<unsigned long>(start), static_cast<unsigned long>(length)));
    auto track = std::make_unique<TrackDescriptor>();
    std::uint8_t mode = 0, form = 0;
    if (drive.GetTrackMode(static_cast<int>(n), mode, form) != 0) return 0;
    std::uint32_t type = 5;
    if (mode == 1)
      type = 1;
    else if (mode == 2 && form == 0)
      type = 2;
    else if (mode == 2 && form == 0x20)
      type = 3;
    else if (mode == 3)
      type = 0;
    // A data track is read by logical block, as the session probe's table already gives it; the
    // drive's own table counts from the lead-in.
    if (tableAddresses && type != 0) start = start >= platform::kMsfOffset ? start - platform::kMsfOffset : 0;
    auto source =
        std::make_unique<CdTrackCopySource>(services, start, length, volume, identity, static_cast<std::uint8_t>(n));
    source->SetKind(type);
    source->SetBlockBytes(drive.GetBlockSize(static_cast<int>(n)));
    if (direct) source->SetDirect(driveAddress);
    track->SetTrackType(type == 5 ? 1 : type);
    if (!track->AddSource(std::move(source))) return 0;
    if (!session->AddTrack(std::move(track))) return 0;
  }
  session->SetDiscFormatForCopy();
  return disc.AppendSession(std::move(session)) ? 1 : 0;
}

int DiscDescriptor::ReadSourceToc(DiscCopyServices& services, const std::string& driveName, std::uint32_t discIdentity,
                                  int direct) {
  // The session probe reads the data tracks through ReadBlocks.
  copyServices_ = &services;
  cdrom::CdromAccess* drive = services.CurrentDrive();
  int result = 0;
  bool present = false, usable = false;
  if (drive && drive->OpenDrive(driveName) && drive->GetDiscInfo(present, usable) && present && usable) {
    std::uint32_t address = 0;
    if (direct) {
      std::uint8_t adapter = 0, target = 0, lun = 0;
      if (drive->GetScsiAddress(adapter, target, lun) == 0)
        address = std::uint32_t{target} | std::uint32_t{lun} << 8 | std::uint32_t{adapter} << 16 |
                  std::uint32_t{drive->GetDriveIndex()} << 24;
    }
    drive->SetReadMode(drive->LastDataBlockUnreadable() ? 1 : 0);
    if (!drive->ReportsMultisession() || ProfileInt("Advanced", "OverrideDriveCaps", 0) != 0) {
      int first = 0, last = 0;
      if (auto table = BuildSessionTable(*drive, *this, first, last)) {
        result = 1;
        for (int s = first; s <= last && result; ++s)
          result =
              ReadSessionTracks(*drive, services, *this, (*table)[s - 1], GetDiscName(), discIdentity, direct, address);
      }
    } else {
      int first = 0, last = 0;
      if (drive->GetSessionRange(first, last) && first >= 1 && last <= 99 && first <= last) {
        WriteCreationLogLine(format("First session = %d, Last session = %d", first, last));
        result = 1;
        // Track numbers run on from session to session: a record that goes back over tracks
        // already read would copy them again, and past 99 tracks in all.
        int nextTrack = 1;
        for (int s = first; s <= last && result; ++s) {
          cdrom::SessionRecord r;
          result = drive->GetSessionRecord(s, r) && r.firstTrack >= nextTrack ? 1 : 0;
          if (result)
            result = ReadSessionTracks(*drive, services, *this,
                                       {r.number, r.firstTrack, r.lastTrack, r.leadOut, r.firstTrackStart},
                                       GetDiscName(), discIdentity, direct, address, true);
          nextTrack = r.lastTrack + 1;
        }
      }
    }
  }
  if (drive) drive->CloseDrive();
  if (!result) ShowMessage(kMsgSourceDiscUnreadable);
  return result;
}

int DiscDescriptor::ReadBlocks(std::uint32_t address, std::uint16_t count, void* buffer) {
  cdrom::CdromAccess* drive = copyServices_ ? copyServices_->CurrentDrive() : nullptr;
  return drive && drive->IsAvailable() && drive->ReadSectors(address, count, buffer) == 0 ? 1 : 0;
}

}  // namespace engine
