// The generic algorithms of the driver back-ends: drives, tables of contents, track modes and
// gaps, audio play and position, sector reads and chunked audio extraction.
#include <algorithm>
#include <array>
#include <cstring>

#include "model/cdrom/cdrom_cl.h"
#include "platform/core/disc_time.h"

namespace cdrom {
namespace {

// Builds complete drive operations out of the primitive calls a back-end supplies, such as
// GetTrackToc, StopPlay and ReadBlocks. OpenDrive creates the disc record and sets state to 2, a
// successful table read fills it and raises state to 3, and CloseDrive drops both. Track modes and
// audio lengths are found out on first use and cached in the track entries, so those calls need a
// filled table. Starts stored by ReadDiscInfo include platform::kMsfOffset, which playback and
// audio reads take off again before they call the back-end.
constexpr std::uint32_t kRaw = 2352;

}  // namespace

extCdrom_cl::extCdrom_cl() = default;

extCdrom_cl::~extCdrom_cl() = default;

// ---- drives ----

int extCdrom_cl::GetDriveList(int filter1, int filter2, std::uint8_t* letters) {
  std::uint16_t count = 0;
  std::array<std::uint8_t, kMaxLetters> all{};
  // The order matters: in the cCdromio back-end the count call builds the list that the
  // enumeration copies. A failure of either is reported as no drives.
  if (CountDrives(&count) != 0 || EnumDrives(all.data()) != 0) return 0;
  // Only the pair 255, 255 yields a list; with other filters the answer is 0 and letters is not
  // written.
  if (filter1 != 255 || filter2 != 255) return 0;
  count = std::min<std::uint16_t>(count, kMaxLetters);
  if (letters) std::copy_n(all.begin(), count, letters);
  return count;
}

int extCdrom_cl::GetDriveCount() { return GetDriveLetters(nullptr); }

// Drives are numbered from 1, and 0 also means the first. On failure state, unit and the disc
// record stay as they were.
int extCdrom_cl::OpenDrive(int n) {
  std::array<std::uint8_t, kMaxLetters> letters{};
  const int count = GetDriveLetters(letters.data());
  if (count == 0) return kFailed;
  if (n == 0) n = 1;
  if (n < 0 || n > count) return kFailed;
  state = 2;
  unit = letters[static_cast<std::size_t>(n - 1)];
  CreateDiscInfo();
  return 0;
}

// Without an open drive this only clears the name flag, so a repeated close does no harm.
int extCdrom_cl::CloseDrive() {
  nameOpened_ = false;
  if (state == 2 || state == 3) {
    FreeDiscInfo();
    unit = 0xFFFF;
    state = 1;
  }
  return 0;
}

// Replaces an existing record, so pointers to its track entries are invalid afterwards.
void extCdrom_cl::CreateDiscInfo() {
  recordCount = 1;
  discInfo = std::make_unique<discInfo_cl>();
}

void extCdrom_cl::FreeDiscInfo() {
  recordCount = 0;
  discInfo.reset();
}

int extCdrom_cl::CheckMedia() {
  std::uint8_t scratch = 0;
  return CheckMediaChange(&scratch);
}

// ---- table of contents ----

int extCdrom_cl::ReadDiscInfo() {
  cdrom_cl::ReadDiscInfo();
  if (!discInfo) return kFailed;
  discInfo_cl& d = *discInfo;
  std::uint8_t first = 0, last = 0;
  int leadOut = 0;
  if (int r = GetDiscToc(&first, &last, &leadOut); r != 0) return r;
  const std::uint32_t leadOutBlock = FramesFromMsf(static_cast<std::uint32_t>(leadOut));
  // The drive's table is outside data: an order or a count no disc has is refused.
  if (last == 0 || first > last || last > 99 || leadOutBlock == 0) {
    d.Reset();
    state = 2;
    return kFailed;
  }
  d.trackCount = last;
  // The lead-out is the first block after the tracks, so the last usable address is one less.
  d.endAddress = leadOutBlock - 1;
  d.SetTrackCount(1);
  // Drops a half-filled table and sets state to 2, drive open but no table, so that GetDiscInfo
  // reads the table again at its next call.
  auto refuse = [&] {
    d.Reset();
    state = 2;
    return kFailed;
  };
  for (int t = 1; t <= d.trackCount; ++t) {
    int start = 0;
    std::uint8_t control = 0;
    std::uint32_t block = 0;
    // A start below kMsfOffset is raised to it, and one beyond the lead-out is refused. That bound
    // also keeps the last track's length from wrapping below zero.
    if (GetTrackToc(t, &start, &control) != 0 ||
        (block = std::max<std::uint32_t>(FramesFromMsf(static_cast<std::uint32_t>(start)), platform::kMsfOffset)) >
            leadOutBlock)
      return refuse();
    trackInfo_cl& e = d.tracks[t - 1];
    // Only bit 6, which marks a data track, is kept from the control byte.
    e.control = control & 0x40;
    e.start = block;
    // Zero here and in mode means "not determined yet"; GetTrackAudioLength and GetTrackMode fill
    // them in on demand.
    e.audioLength = 0;
    e.mode = 0;
    if (t > 1) {
      trackInfo_cl& p = d.tracks[t - 2];
      // A track's length is known once the next one's start is, and descending starts would make
      // the unsigned difference wrap. Starts of 150 and 15150 give the first track 15000 blocks.
      if (block < p.start) return refuse();
      p.length = block - p.start;
    }
  }
  d.firstStart = d.tracks[0].start;
  d.playLength = d.endAddress - d.firstStart;
  // The last track's last block is the one before the lead-out.
  trackInfo_cl& lastEntry = d.tracks[d.trackCount - 1];
  lastEntry.length = leadOutBlock - lastEntry.start;
  state = 3;
  // Computed last, when all starts and lengths are in place.
  d.signature = d.ComputeSignature();
  return 0;
}

// Builds the table session by session, so that the last track of a session ends at that session's
// lead-out and not at the first track of the next one.
int extCdrom_cl::ReadSessionDiscInfo() {
  cdrom_cl::ReadDiscInfo();
  if (!discInfo) return kFailed;
  discInfo_cl& d = *discInfo;
  std::uint8_t first = 0, last = 0;
  int leadOut = 0;
  if (int r = GetDiscToc(&first, &last, &leadOut); r != 0) return r;
  const std::uint32_t leadOutBlock = FramesFromMsf(static_cast<std::uint32_t>(leadOut));
  if (last == 0 || first > last || last > 99 || leadOutBlock == 0) {
    d.Reset();
    return kFailed;
  }
  d.trackCount = last;
  d.endAddress = leadOutBlock - 1;
  d.SetTrackCount(1);

  // Session 1's record also tells which sessions exist, and this range drives the loop below.
  SessionToc toc{};
  if (int r = GetSessionInfo(1, &toc); r != 0) {
    d.Reset();
    return r;
  }
  if (toc.lastSession < toc.firstSession) {
    d.Reset();
    return kFailed;
  }
  int error = 0;
  for (int s = toc.firstSession; s <= toc.lastSession && error == 0; ++s) {
    state = 3;
    bool startsWithData = false;
    // Each session's track range is checked against the disc's count, because the track numbers
    // index the entries directly.
    if (toc.firstTrack < 1 || toc.lastTrack > d.trackCount || toc.firstTrack > toc.lastTrack) {
      error = kFailed;
      break;
    }
    for (int t = static_cast<int>(toc.firstTrack); t <= static_cast<int>(toc.lastTrack) && error == 0; ++t) {
      int raw = 0;
      std::uint8_t control = 0;
      if (GetTrackToc(t, &raw, &control) != 0) {
        error = kFailed;
        break;
      }
      trackInfo_cl& e = d.tracks[t - 1];
      e.control = control & 0x40;
      const bool data = e.control != 0;
      if (t == static_cast<int>(toc.firstTrack) && data) startsWithData = true;
      std::uint32_t start = FramesFromMsf(static_cast<std::uint32_t>(raw));
      // In a session that begins with data, the first track takes its start from the session
      // record and later data tracks move back by 150 blocks, so 20150 becomes 20000. Audio tracks
      // keep the converted address.
      if (startsWithData) {
        if (t == static_cast<int>(toc.firstTrack))
          start = toc.firstDataStart;
        else if (data)
          start -= 150;
      }
      e.start = start;
      e.audioLength = 0;
      e.mode = 0;
      // Zero marks the track as still open. The branch for the session's last track or the next
      // pass of the loop closes it.
      e.length = 0;
      // A session's last track runs to the session's lead-out; a data track's run-out is no data.
      if (t == static_cast<int>(toc.lastTrack)) {
        e.length = toc.leadOut - start;
        if (data) e.length -= dataGap;
      }
      if (t >= 2) {
        trackInfo_cl& p = d.tracks[t - 2];
        // A previous track that ended a session already has its length, and the space between
        // sessions must not be added to it.
        if (p.length == 0) {
          // For a data track GetTrackGap compares its mode with that of the current track and may
          // read a sector at either start. Both entries therefore need their start and control by
          // now.
          int gap = 0;
          if (int r = GetTrackGap(t - 1, &gap); r != 0) {
            error = r;
            break;
          }
          p.length = start - p.start - static_cast<std::uint32_t>(gap);
          // A data track followed by an audio track gives up a further dataGap blocks on top of
          // the gap just measured.
          if ((p.control & 0x40) && !data) p.length -= dataGap;
        }
      }
    }
    if (error) break;
    SessionToc next{};
    // A following session that cannot be read ends the walk without an error, and the tracks
    // gathered so far are kept.
    if (GetSessionInfo(s + 1, &next) != 0) break;
    toc = next;
  }
  if (error) {
    d.Reset();
    state = 2;
    return error;
  }
  d.firstStart = d.tracks[0].start;
  d.playLength = d.endAddress - d.firstStart;
  d.signature = d.ComputeSignature();
  return 0;
}

int extCdrom_cl::GetSessionInfo(int session, SessionToc* toc) {
  if (!toc) return kFailed;
  int flags = 0;
  if (int r = GetSessionToc(session, toc, &flags); r != 0) return r;
  // Flag bit 1 must be set and the record must carry the number asked for; otherwise the answer
  // describes something else and is refused.
  if (!(flags & 2) || toc->session != session) return kFailed;
  // Callers get the lead-out in blocks, while firstDataStart stays as the back-end delivered it.
  toc->leadOut = FramesFromMsf(toc->leadOut);
  return 0;
}

// ---- status and audio ----

int extCdrom_cl::GetDeviceCaps(std::uint16_t* caps) {
  int status = 0;
  if (int r = GetDeviceStatus(&status); r != 0) return r;
  // Bit 0 is set for every drive that answers, and four status bits are moved to new places.
  // Status 0x104 has bits 2 and 8, which gives 1 + 8 + 0x10 = 0x19.
  std::uint16_t c = 1;
  if (status & (1 << 2)) c |= 8;
  if (status & (1 << 3)) c |= 4;
  if (status & (1 << 4)) c |= 2;
  if (status & (1 << 8)) c |= 0x10;
  if (caps) *caps = c;
  return 0;
}

int extCdrom_cl::GetStatus(std::uint16_t* disc, int* audio) {
  std::uint16_t d = 0;
  int a = 0;
  // Cleared before the first request, so a failure leaves zeros in both outputs.
  if (disc) *disc = 0;
  if (audio) *audio = 0;
  int status = 0;
  if (int r = GetDeviceStatus(&status); r != 0) return r;
  if (status & (1 << 11)) {
    if (disc) *disc = 2;
    // With disc code 2 the stored table no longer counts as valid. Leaving state 3 makes
    // GetDiscInfo read a new one when a disc is reported again.
    state = 2;
    return 0;
  }
  std::uint16_t play = 0;
  int s = 0, e = 0;
  if (int r = GetAudioPlayStatus(&play, &s, &e); r != 0) return r;
  d = 1;
  // Playing gives 2, a non-zero play word without playing gives 3, and a zero word gives 1.
  a = IsAudioPlaying() ? 2 : play ? 3 : 1;
  if (disc) *disc = d;
  if (audio) *audio = a;
  return 0;
}

// Track 0 starts at the head's present position and lastTrack 0 means the last track of the disc.
// The offset is added to the start only, so a larger one shortens the playing time and does not
// move the end.
int extCdrom_cl::PlayTrack(int track, int lastTrack, std::uint32_t offset) {
  if (!discInfo) return kFailed;
  discInfo_cl& d = *discInfo;
  std::uint16_t disc = 0;
  int audio = 0;
  GetStatus(&disc, &audio);
  if (audio == 2) PauseAudio();
  std::uint32_t start = 0;
  if (track == 0) {
    int head = 0;
    if (GetHeadLocation(0, &head) != 0) return kFailed;
    // The head position comes without the offset that the table's starts include, so it is added
    // here to bring both cases to the same base.
    start = static_cast<std::uint32_t>(head) + platform::kMsfOffset;
  } else {
    const trackInfo_cl* t = track <= d.trackCount ? d.Track(track) : nullptr;
    if (!t) return kFailed;
    start = t->start;
  }
  const std::uint32_t from = start + offset;
  if (lastTrack == 0) lastTrack = d.trackCount;
  const trackInfo_cl* l = lastTrack >= 1 && lastTrack <= d.trackCount ? d.Track(lastTrack) : nullptr;
  if (!l) return kFailed;
  const std::uint32_t end = l->start + l->length;
  // With an offset of 150, a track at 150 with 15000 blocks and a skip of 75 gives from 225 and
  // end 15150, so the call is for block 75 and 14925 blocks.
  return PlayBlocks(from - platform::kMsfOffset, end - from, 0);
}

int extCdrom_cl::PlayAudio(std::uint32_t start, std::uint32_t length) {
  // A start of 0 means "from where the head is". Audio is paused first, so the position does not
  // move on while it is read.
  if (start == 0) {
    PauseAudio();
    int head = 0;
    if (GetHeadLocation(0, &head) != 0) return kFailed;
    start = static_cast<std::uint32_t>(head) + platform::kMsfOffset;
  }
  // Length 0 plays on to the lead-out.
  if (length == 0) {
    // Without a table the lead-out counts as 0, and the comparison below then gives length 0
    // instead of a wrapped difference.
    const std::uint32_t leadOut = discInfo && discInfo->trackCount ? discInfo->endAddress + 1 : 0;
    length = leadOut > start ? leadOut - start : 0;
  }
  return PlayBlocks(start - platform::kMsfOffset, length, 0);
}

int extCdrom_cl::PauseAudio() { return StopPlay(); }
int extCdrom_cl::ResumeAudio() { return ResumePlay(); }
int extCdrom_cl::StopAudio() {
  const int r = StopPlay();
  StopPlay();  // the second stop makes the driver forget the play range
  return r;
}

// Gives the absolute position in blocks, or the distance from the track's start when relative is
// set. Track 0 yields position 0.
int extCdrom_cl::GetPlayPosition(std::uint8_t* track, std::uint8_t* index, int* pos, int relative) {
  std::uint8_t adr = 0, t = 0, i = 0, rm = 0, rs = 0, rf = 0, am = 0, as = 0, af = 0;
  if (int r = GetQChannel(&adr, &t, &i, &rm, &rs, &rf, &am, &as, &af); r != 0) return r;
  int p = 0;
  if (t != 0) {
    p = static_cast<int>(platform::Msf{am, as, af}.blocks());
    if (relative) {
      // A track number the table lacks leaves the position absolute.
      const trackInfo_cl* e = discInfo && t <= discInfo->trackCount ? discInfo->Track(t) : nullptr;
      if (e) p -= static_cast<int>(e->start);
    }
  }
  if (track) *track = t;
  if (index) *index = i;
  if (pos) *pos = p;
  return 0;
}

int extCdrom_cl::GetTrackPosition(std::uint8_t* track, int* pos, int relative) {
  std::uint8_t adr = 0, t = 0, i = 0, rm = 0, rs = 0, rf = 0, am = 0, as = 0, af = 0;
  if (int r = GetQChannel(&adr, &t, &i, &rm, &rs, &rf, &am, &as, &af); r != 0) return r;
  // The pregap of the next track still belongs to the one before.
  if (i == 0 && t > 1) --t;
  int p = 0;
  if (t != 0) {
    p = static_cast<int>(platform::Msf{am, as, af}.blocks());
    if (relative) {
      // Looked up after the track number was stepped back, so in a pregap the relative position
      // goes on counting from the start of the track before.
      const trackInfo_cl* e = discInfo && t <= discInfo->trackCount ? discInfo->Track(t) : nullptr;
      if (e) p -= static_cast<int>(e->start);
    }
  }
  if (track) *track = t;
  if (pos) *pos = p;
  return 0;
}

int extCdrom_cl::EjectDisc() { return EjectMedia(); }
int extCdrom_cl::CloseTray() { return CloseTrayRequest(); }
int extCdrom_cl::LockDoor(int lock) { return LockMedia(lock); }
int extCdrom_cl::SelectSession(std::uint32_t length, std::uint32_t flags, std::uint32_t start) {
  return SelectSessionRequest(length, flags, start);
}
int extCdrom_cl::GetScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) {
  return QueryScsiAddress(adapter, target, lun);
}

int extCdrom_cl::SetChannelVolume(int channel, int volume) {
  std::uint8_t a = 0, b = 0, c = 0, d = 0;
  // The back-end sets all four values at once, so the present ones are read first and a and c go
  // back unchanged.
  if (int r = GetAudioChannels(&a, &b, &c, &d); r != 0) return r;
  const auto v = static_cast<std::uint8_t>(volume);
  // Channel 1 changes b, channel 2 changes d, and any other number changes both.
  if (channel == 1)
    b = v;
  else if (channel == 2)
    d = v;
  else
    b = d = v;
  return SetAudioChannels(a, b, c, d);
}

int extCdrom_cl::SetChannelOn(int channel, int on) { return SetChannelVolume(channel, on ? 255 : 0); }

// ---- audio extraction ----

void extCdrom_cl::SetReadSize(int bytes) {
  bytesPerRead = static_cast<std::uint16_t>(bytes);
  // Rounds down to whole raw sectors: 24000 bytes give 10 blocks, which fill 23520.
  blocksPerRead = static_cast<std::uint16_t>(bytes / 2352);
}

void extCdrom_cl::ResetReadSize() {
  bytesPerRead = 23520;
  blocksPerRead = 10;
}

void extCdrom_cl::BeginAudioRead(std::uint32_t start, std::uint32_t count, int* totalBytes, int* reads,
                                 int* bufferBytes, int format, int select) {
  // Only prepares the transfer. The data comes from repeated ReadAudioChunk calls, which use up
  // audioBlocksLeft; a count of 0 makes the next of them report no bytes.
  audioBlocksRequested = audioBlocksLeft = count;
  if (count == 0) {
    if (totalBytes) *totalBytes = 0;
    if (reads) *reads = 0;
    if (bufferBytes) *bufferBytes = 0;
    return;
  }
  nextAudioAddress = start;
  channelSelect = select;
  audioFormat = format;
  const std::uint32_t per = blocksPerRead ? blocksPerRead : 1;
  if (totalBytes) *totalBytes = static_cast<int>(count * FormatBytesPerBlock(format));
  // Rounds up so that a short last chunk counts as a read: 25 blocks at 10 per read make 3.
  if (reads) *reads = static_cast<int>((count + per - 1) / per);
  // Sized for raw sectors whatever the format, because ReadAudioChunk reads raw data into the
  // caller's buffer and converts it there.
  if (bufferBytes) *bufferBytes = static_cast<int>(blocksPerRead * kRaw);
}

int extCdrom_cl::ReadAudioChunk(int* bytes, void* buffer) {
  const std::uint32_t n = std::min<std::uint32_t>(blocksPerRead, audioBlocksLeft);
  if (bytes) *bytes = 0;
  // The end of the transfer shows as success with zero bytes.
  if (n == 0) return 0;
  // Position and remainder move only after a successful read, so calling again after an error
  // tries the same chunk.
  if (int r = ReadAudioSectors(nextAudioAddress, n, buffer); r != 0) return r;
  nextAudioAddress += n;
  audioBlocksLeft -= n;
  if (bytes) *bytes = static_cast<int>(n * FormatBytesPerBlock(audioFormat));
  ConvertAudio(static_cast<std::uint8_t*>(buffer), n, audioFormat, channelSelect);
  return 0;
}

// ---- sectors ----

int extCdrom_cl::ReadAudioSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
  // Audio addresses include the offset, and the back-end counts without it. ReadSectors and
  // ReadRawSectors pass their address on unchanged.
  return ReadBlocks(address - platform::kMsfOffset, count, buffer, 0, 1);
}
int extCdrom_cl::ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
  return ReadBlocks(address, count, buffer, 0, 0);
}
int extCdrom_cl::ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
  return ReadBlocks(address, count, buffer, 0, 1);
}

// Reads one raw sector and takes the type from its header. The buffer must have room for 2352
// bytes, since a sector without a known mode is handed over whole.
int extCdrom_cl::ReadSectorInfo(std::uint32_t address, std::uint32_t count, void* buffer, SectorInfo* info) {
  if (count != 1 || !buffer || !info) return kFailed;
  std::array<std::uint8_t, kRaw> sector{};
  // A failed read says nothing about the sector: the record and the buffer stay as they were.
  if (int r = ReadBlocks(address, 1, sector.data(), 0, 1); r != 0) return r;
  SectorInfo out{};
  // A raw data sector begins with 12 sync bytes and a 4-byte header whose last byte is the mode,
  // so the contents start at 16.
  const std::uint8_t* from = sector.data() + 16;
  switch (sector[15]) {
    case 1:
      out.mode = 1;
      out.userBytes = 2048;
      break;
    case 2:
      out.mode = 2;
      out.fileNumber = sector[16];
      out.channelNumber = sector[17];
      out.codingInfo = sector[19];
      // Bit 0x20 of the submode byte marks form 2. The field holds 0 or 0x20, not the form's
      // number.
      out.form = sector[18] & 0x20;
      // The subheader's 8 bytes are included: 8 + 2048 = 2056 for form 1 and 8 + 2324 = 2332 for
      // form 2.
      out.userBytes = out.form ? 2332 : 2056;
      break;
    default:
      out.mode = 4;
      out.userBytes = kRaw;
      from = sector.data();
      break;
  }
  std::memcpy(buffer, from, out.userBytes);
  *info = out;
  return 0;
}

int extCdrom_cl::GetTrackMode(int track, SectorInfo* info) {
  if (!discInfo || !info) return kFailed;
  trackInfo_cl* e = track >= 1 && track <= discInfo->trackCount ? discInfo->Track(track) : nullptr;
  if (!e) return kFailed;
  // The mode is worked out once per track. Audio tracks get 3 without a read, while data tracks
  // are judged by the sector at their start; a failed read leaves the mode at 0, so the next call
  // tries again.
  if (e->mode == 0) {
    if (!(e->control & 0x40)) {
      e->mode = 3;
    } else {
      std::array<std::uint8_t, kRaw> data{};
      SectorInfo probe{};
      if (int r = ReadSectorInfo(e->start, 1, data.data(), &probe); r != 0) return r;
      e->mode = probe.mode;
      if (probe.mode == 2) e->form = probe.form;
    }
  }
  SectorInfo out{};
  out.mode = e->mode;
  if (e->mode == 2) out.form = e->form;
  // Only mode and form are cached, so the size is derived again with the same values
  // ReadSectorInfo uses; the other fields of the result keep their defaults.
  out.userBytes = e->mode == 1 ? 2048 : e->mode == 2 ? (e->form & 0x20 ? 2332 : 2056) : kRaw;
  *info = out;
  return 0;
}

// For a data track the gap is one of two fixed lengths, chosen by whether the next track has the
// same mode. For an audio track it is the part of the length that GetTrackAudioLength does not
// count as audio.
int extCdrom_cl::GetTrackGap(int track, int* blocks) {
  if (!discInfo || !blocks) return kFailed;
  trackInfo_cl* e = track >= 1 && track <= discInfo->trackCount ? discInfo->Track(track) : nullptr;
  if (!e) return kFailed;
  if (e->control & 0x40) {
    SectorInfo own{}, next{};
    if (int r = GetTrackMode(track, &own); r != 0) return r;
    // The last track is compared with itself, so its modes agree and the gap is dataGap.
    const int n = track < discInfo->trackCount ? track + 1 : track;
    if (int r = GetTrackMode(n, &next); r != 0) return r;
    *blocks = static_cast<int>(own.mode == next.mode ? dataGap : longGapSeen ? longDataGap : dataGap);
    return 0;
  }
  int audio = 0;
  // This can start playback to search for the end of the audio, unless the length is already
  // cached.
  if (int r = GetTrackAudioLength(track, &audio); r != 0) return r;
  *blocks = static_cast<int>(e->length - static_cast<std::uint32_t>(audio));
  return 0;
}

// Finds the index at block p by playing two blocks there and polling the position. It returns 0
// once a poll has answered and non-zero otherwise, and the caller has to stop playback afterwards.
int extCdrom_cl::IndexAt(std::uint32_t p, std::uint8_t* index) {
  StopAudio();
  if (int r = PlayAudio(p, 2); r != 0) return r;
  int answered = 1;
  for (int i = 0; i < 20; ++i) {
    std::uint8_t track = 0, idx = 0;
    int pos = 0;
    // A failed poll uses up one of the 20 tries but does not end the search.
    if (GetPlayPosition(&track, &idx, &pos, 0) != 0) continue;
    *index = idx;
    answered = 0;
    // Earlier answers may still describe a place before p, so each one overwrites the last until
    // the position has reached p.
    if (static_cast<std::uint32_t>(pos) >= p) break;
  }
  return answered;
}

// Measures how much of the track's end is the next track's pregap, which plays with index 0. It
// steps back from the end one second at a time until another index shows, then caches the result.
int extCdrom_cl::GetTrackAudioLength(int track, int* blocks) {
  if (!discInfo || !blocks) return kFailed;
  trackInfo_cl* e = track >= 1 && track <= discInfo->trackCount ? discInfo->Track(track) : nullptr;
  if (!e || (e->control & 0x40)) return kFailed;
  if (e->audioLength) {
    *blocks = static_cast<int>(e->audioLength);
    return 0;
  }
  std::uint16_t caps = 0;
  // The probes are audible, so the output is muted first when the drive reports channel control.
  const bool channels = GetDeviceCaps(&caps) == 0 && (caps & 0x10);
  if (channels) {
    StopAudio();
    SetChannelVolume(0, 0);
  }
  int k = 1;
  // The first probe lies 73 blocks before the track's end, inside its last second.
  std::uint32_t p = e->start + e->length - 73;
  for (;;) {
    std::uint8_t index = 1;
    // A failed probe ends the search just like a non-zero index, and the seconds counted so far
    // stand.
    if (IndexAt(p, &index) != 0 || index != 0) break;
    p -= platform::kBlocksPerSecond;
    // Limits the search to ten seconds of pregap.
    if (++k >= 11) break;
  }
  StopAudio();
  if (channels) SetChannelVolume(0, 255);
  // k starts at 1, so k - 1 is the number of probes that found index 0. Two of them followed by
  // index 1 leave k at 3, which makes 150 blocks.
  const std::uint32_t pregap = static_cast<std::uint32_t>(k - 1) * platform::kBlocksPerSecond;
  e->audioLength = e->length - pregap;
  *blocks = static_cast<int>(e->audioLength);
  return 0;
}

// Looks for a readable block near the end of the first track at three distances. The result is 1
// when no block can be read, when two or more reads failed before the first good one in its group,
// or when that sector's byte 15 is 32 or more.
int extCdrom_cl::ProbeFirstTrackEnd() {
  if (!discInfo || discInfo->trackCount < 1 || !discInfo->tracks) return 0;
  const trackInfo_cl& t = discInfo->tracks[0];
  const std::uint32_t s = (t.control & 0x40) ? t.start - 150 : t.start;
  const std::uint32_t l = t.length;
  // A lone track runs to the lead-out: its last block is the first tried.
  const std::uint32_t bases[3] = {discInfo->trackCount == 1 ? s + l - 1 : s + l - 150, s + l - 225, s + l - 11401};
  std::array<std::uint8_t, kRaw> sector{};
  // With several tracks, s = 0 and l = 20000, the groups begin at 19850, 19775 and 8599, and each
  // tries four blocks going backwards.
  for (int g = 0; g < 3; ++g) {
    int failed = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
      sector.fill(0);
      if (ReadBlocks(bases[g] - k, 1, sector.data(), 0, 1) != 0) {
        ++failed;
        continue;
      }
      // A first success in the second group is remembered for GetTrackGap, which then uses
      // longDataGap between data tracks of different modes.
      if (g == 1) longGapSeen = 1;
      return sector[15] >= 32 || failed >= 2 ? 1 : 0;
    }
  }
  return 1;
}

// ---- the disc reader's drive interface ----

std::string extCdrom_cl::GetDriveLetter(int n) {
  std::array<std::uint8_t, kMaxLetters> letters{};
  const int count = GetDriveLetters(letters.data());
  if (n == 0) n = 1;
  if (n < 1 || n > count) return {};
  return NameOfLetter(letters[static_cast<std::size_t>(n - 1)]);
}

// Searches the drive list for the name and opens the matching drive. If that open fails, the
// search ends without trying further entries.
bool extCdrom_cl::OpenDrive(const std::string& device) {
  if (state >= 2) CloseDrive();
  const int count = GetDriveCount();
  for (int n = 1; n <= count; ++n) {
    if (GetDriveLetter(n) != device) continue;
    if (OpenDrive(n) != 0) return false;
    nameOpened_ = true;
    // Asked only after the open, because the cCdromio back-end answers 0 until its driverDrive
    // flag is set.
    caps_.audio = CanReadAudio() == 1;
    caps_.mode2 = CanReadMode2() == 1;
    caps_.sessions = SupportsMultiSession() == 1;
    // The result is not checked, so a drive without a readable disc still counts as open;
    // GetDiscInfo tries the table again later.
    ReadDiscInfo();
    return true;
  }
  return false;
}

// False means that no drive is open or its status could not be read. A missing or unreadable disc
// still returns true and shows in present and usable.
bool extCdrom_cl::GetDiscInfo(bool& present, bool& usable) {
  present = usable = false;
  std::uint16_t disc = 0;
  int audio = 0;
  if (state < 2 || GetStatus(&disc, &audio) != 0) return false;
  present = disc == 1;
  // GetStatus may have lowered state just before, so the table is read again after a disc was gone
  // and is otherwise reused.
  if (present && state != 3) ReadDiscInfo();
  usable = present && state == 3 && discInfo && discInfo->trackCount > 0;
  return true;
}

bool extCdrom_cl::GetTocSummary(int& trackCount, int& first, int& last) {
  if (state != 3 || !discInfo || discInfo->trackCount == 0) return false;
  trackCount = discInfo->trackCount;
  first = 1;
  last = discInfo->trackCount;
  return true;
}

bool extCdrom_cl::GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) {
  int s = 0, l = 0;
  if (cdrom_cl::GetTrackEntry(n, &s, &l, &control) != 0) return false;
  start = static_cast<std::uint32_t>(s);
  length = static_cast<std::uint32_t>(l);
  return true;
}

void extCdrom_cl::SetTrackEntry(int n, std::uint32_t start, std::uint32_t length) { SetTrackAddress(n, start, length); }

int extCdrom_cl::GetTrackPregap(int track, std::uint32_t& blocks) {
  int gap = 0;
  if (int r = GetTrackGap(track, &gap); r != 0) return r;
  blocks = static_cast<std::uint32_t>(gap);
  return 0;
}

int extCdrom_cl::GetTrackMode(int track, std::uint8_t& mode, std::uint8_t& form) {
  SectorInfo info{};
  if (int r = GetTrackMode(track, &info); r != 0) return r;
  mode = info.mode;
  form = info.form;
  return 0;
}

bool extCdrom_cl::GetSessionRange(int& first, int& last) {
  SessionToc toc{};
  // The record of session 1 carries the first and last session numbers, so one request is enough.
  if (GetSessionInfo(1, &toc) != 0) return false;
  first = toc.firstSession;
  last = toc.lastSession;
  return true;
}

bool extCdrom_cl::GetSessionRecord(int number, SessionRecord& out) {
  SessionToc toc{};
  // The number is checked before the request because the cCdromio back-end keeps only its low
  // byte; 257 would otherwise ask for session 1.
  if (number < 1 || number > 99 || GetSessionInfo(number, &toc) != 0) return false;
  out.number = toc.session;
  out.firstTrack = static_cast<std::uint8_t>(toc.firstTrack);
  out.lastTrack = static_cast<std::uint8_t>(toc.lastTrack);
  out.leadOut = toc.leadOut;
  out.firstTrackStart = toc.firstDataStart;
  return true;
}

int extCdrom_cl::GetScsiAddress(std::uint8_t& adapter, std::uint8_t& target, std::uint8_t& lun) {
  return QueryScsiAddress(&adapter, &target, &lun);
}

}  // namespace cdrom
