// The document's build items and encoding jobs, and the clean-up of a creation's files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/model/strings.h"
#include "formats/clipserve/job_script.h"
#include "formats/media/mpeg_info.h"
#include "platform/core/text.h"

namespace vcdforge {

namespace fs = std::filesystem;

namespace {

// Deletes as far as it can: a missing file or a failed delete goes unreported, and an empty path
// is ignored, so callers can pass names that were never filled in.
void removeFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

// The path with its last character replaced by "1": the high-resolution picture's name.
std::string hiResName(std::string path) {
  if (!path.empty()) path.back() = '1';
  return path;
}

std::string format1(int id, const std::string& a) { return platform::formatMessage(LoadString(id), {a}); }

// A start past the end of the text counts as not found, so callers can pass offsets computed from
// a fixed layout without checking them first.
bool contains(const std::string& text, const char* word, std::size_t from = 0) {
  return from <= text.size() && text.find(word, from) != std::string::npos;
}

// A decimal number at `at` (leading blanks skipped, an optional sign, at most 9 digits); false
// when there is none inside the text.
bool numberAt(const std::string& text, std::size_t at, std::int64_t& out) {
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  std::int64_t v = 0;
  std::size_t digits = 0;
  // Stopping after nine digits keeps the value below 1,000,000,000; any further digits are left
  // unread. `out` is written only on success, so a caller's initial value survives a failed read.
  while (at < text.size() && digits < 9 && text[at] >= '0' && text[at] <= '9') {
    v = v * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

// Reads two forms of status text by fixed offsets. In "encoding: completed 45", "encoding" starts
// at 0, so p is 10, "com" is found there, and the number is read from p + 9 = 19, giving 45
// percent. The other form carries the remaining and total amounts after "go" and "end". Text that
// fits neither comes back with the result's defaults.
EncodingProgress ReadEncodingProgress(const std::string& text) {
  EncodingProgress r;
  const std::size_t start = text.find("encoding");
  if (start == std::string::npos) return r;
  const std::size_t p = start + 10;
  if (p > text.size()) return r;
  if (contains(text, "com", p)) {
    r.completedForm = true;
    std::int64_t v = 0;
    // A missing, zero or negative number leaves percent at its default, which PollEncodingJob
    // answers by keeping the last percentage it saw.
    if (numberAt(text, p + 9, v) && v > 0) r.percent = int(std::min<std::int64_t>(v, 1000));
    return r;
  }
  const std::size_t go = text.find("go", p);
  if (go == std::string::npos) return r;
  std::int64_t remaining = 0, total = 0;
  numberAt(text, go + 3, remaining);
  // The sign has to be noted before the clamp below wipes it out: a negative remaining amount
  // means that the total is still to do, which gives 0 percent.
  const bool totalIsRemaining = remaining < 0;
  remaining = std::max<std::int64_t>(remaining, 0);
  const std::size_t end = text.find("end", go + 2);
  if (end != std::string::npos) {
    numberAt(text, end + 4, total);
    total = std::max<std::int64_t>(total, 0);
    if (totalIsRemaining) remaining = total;
    // With "go 30000 end 120000" this is 90000 / 1200 = 75 percent, and 30 seconds remain. A total
    // under 100 would divide by zero and is skipped. The truncated divisor can push the result
    // over 100 (total 199, remaining 0 gives 199), so PollEncodingJob clamps it.
    if (total / 100 != 0) r.percent = int((remaining >= total ? 0 : total - remaining) / (total / 100));
  }
  r.remainingSeconds = remaining / 1000;
  return r;
}

// Rebuilds the build items from scratch out of the play items that the lists use, then numbers
// them and checks the disc's limits. With a `report` target problems go there as lines, and a null
// line marks a stage; without one, some problems become messages and the rest show only in the
// result. Checking goes on after an error so that one run reports several, and the items collected
// stay in place even when the result is false.
bool CReelfxDoc::CollectBuildItems(const ReportTarget& report) {
  const auto stage = [&] {
    if (report) report(nullptr, 0);
  };
  stage();
  // AddBuildItem reads this mark to tell whether a resource may already have an item, so it is
  // reset together with the list.
  for (int i = 0; i < m_resources.GetSize(); ++i) m_resources.GetAt(i)->buildFlags = 0;
  FreeBuildItems();
  stage();
  bool error = false;
  const auto reportItem = [&](int playItem, int percent) {
    error = true;
    if (!report) return;
    const std::string line = m_playItems.GetItemName(playItem) + LoadString(IDS_ITEM_HAS_ERRORS);
    report(&line, percent);
  };
  // An MPEG file goes to the disc as it is (a system stream) or is only multiplexed (a video
  // stream): one a player cannot play stops the creation here, saying why, once per file.
  std::set<const CVideoResource*> checked;
  const auto checkStream = [&](int playItem, int percent) {
    const CVideoResource* res = GetItemResource(playItem);
    const std::uint16_t type = res ? res->GetTypeCode() : std::uint16_t(kMediaUnknown);
    // The type test comes before the insert, so only MPEG streams enter the set. A missing
    // resource has the unknown type and leaves here, before `res` is used below.
    if ((type != kMediaMpegSystem && type != kMediaMpegVideo) || !checked.insert(res).second) return;
    const std::string why = VideoCdStreamProblem(res->sourcePath, res->GetFrameCount() == 1);
    if (why.empty()) return;
    error = true;
    const std::string line =
        m_playItems.GetItemName(playItem) + platform::formatMessage(LoadString(IDS_NOT_VIDEO_CD_STREAM), {why});
    if (report)
      report(&line, percent);
    else
      message(IDS_NOT_VIDEO_CD_STREAM, line);
  };
  // The stream is examined only once its item has been accepted, so a rejected play item yields
  // one line and not two.
  const auto add = [&](int playItem, int percent) {
    if (!AddBuildItem(playItem))
      reportItem(playItem, percent);
    else
      checkStream(playItem, percent);
  };
  for (int i = 0; i < m_lists.GetSize(); ++i) {
    CPSDList* l = m_lists.GetAt(i);
    if (auto* sel = dynamic_cast<CPSDSelList*>(l)) {
      // A selection list stores its play item counted from 1, with 0 for none; play lists below
      // hold indexes counted from 0.
      if (sel->playItem != 0) add(sel->playItem - 1, 30);
    } else if (auto* play = dynamic_cast<CPSDPlayList*>(l)) {
      for (std::uint16_t entry : play->playItems) add(entry, 50);
    }
  }
  stage();
  // Tracks and segments are numbered separately, each from 1, in the order the lists first use
  // them: track, segment, track become 1, 1, 2.
  int track = 1, segment = 1;
  if (m_pBuildItems)
    for (auto& item : *m_pBuildItems) item->number = std::uint8_t((item->flags & kBuildSegment) ? segment++ : track++);
  stage();
  // The counters are tested rather than the list, because AddBuildItem creates the list before it
  // may reject the item: an existing list can still be empty.
  if (track == 1 && segment == 1) {
    const std::string text = LoadString(IDS_LAYOUT_EMPTY);
    if (report)
      report(&text, 100);
    else
      message(IDS_LAYOUT_EMPTY, text);
    return false;
  }
  // Fields of the disc that the layout would overflow; the numbers above wrap past 255, so count.
  const auto reportLine = [&](int id, const std::string& line) {
    error = true;
    if (report)
      report(&line, 100);
    else
      message(id, line);
  };
  // The counter stands one past the last number given out, hence the minus one.
  if (track - 1 > kMaxMpegTracks) reportLine(IDS_TOO_MANY_TRACKS, LoadString(IDS_TOO_MANY_TRACKS));
  if (m_lists.NextListId() > kMaxListIdCounter) reportLine(IDS_TOO_MANY_LIST_IDS, LoadString(IDS_TOO_MANY_LIST_IDS));
  for (int i = 0; i < m_lists.GetSize(); ++i)
    if (auto* play = dynamic_cast<CPSDPlayList*>(m_lists.GetAt(i)); play && play->playItems.size() > kMaxPlayListItems)
      reportLine(IDS_PLAY_LIST_TOO_LONG, m_lists.GetListName(i) + LoadString(IDS_PLAY_LIST_TOO_LONG));
  // A play list waits only after its last item, so a still before it is not held on the disc: the
  // validation says so, the disc is made all the same.
  if (report)
    for (int i = 0; i < m_lists.GetSize(); ++i) {
      auto* play = dynamic_cast<CPSDPlayList*>(m_lists.GetAt(i));
      if (!play) continue;
      // Written as k + 1 < size because size() - 1 would wrap around for an empty play list. The
      // last entry is left out, since a still is held there.
      for (std::size_t k = 0; k + 1 < play->playItems.size(); ++k) {
        const CVideoResource* r = GetItemResource(play->playItems[k]);
        if (!r || r->GetFrameCount() != 1) continue;
        const std::string line = m_playItems.GetItemName(play->playItems[k]) +
                                 platform::formatMessage(LoadString(IDS_STILL_NOT_LAST), {m_lists.GetListName(i)});
        report(&line, 50);
      }
    }
  return !error;
}

namespace {

// A system stream goes to the disc as it is, so its own audio decides the item's audio mode. A
// layout loaded from its file has not analysed the stream in this run: its headers are read.
std::uint8_t audioModeOf(CMPEGRes& mpeg) {
  // The mode found in the headers is stored in the resource, so later calls need not read the file
  // again once it is nonzero. A failed read leaves the mode as it was.
  if (mpeg.AudioChannelMode() == 0 && mpeg.HasAudio()) {
    media::MpegInfo info;
    if (media::ReadMpegInfo(mpeg.sourcePath, info)) mpeg.audioChannelMode = info.audioChannelMode;
  }
  return mpeg.AudioChannelMode() & 3;
}

}  // namespace

// Counts whole blocks of 2332 bytes and rounds up to groups of 150: 349800 bytes are 150 blocks
// and take 1 slot, 352132 bytes are 151 blocks and take 2, and 0 bytes take none.
std::uint64_t SegmentSlotCount(std::uint64_t dataBytes) { return (dataBytes / 2332 + 149) / 150; }

// Turns a play item into a build item whose flags name the encoding steps still to run;
// SubmitNextEncodingJob picks from them and PollEncodingJob clears them. True means that an item
// exists, whether new or already there. False means a bad index, no resource, or a resource with
// conformance 0.
bool CReelfxDoc::AddBuildItem(int playItemIndex) {
  const CPlayItem* play = m_playItems.GetAt(playItemIndex);
  if (!play) return false;
  // resourceRef counts from 1, while GetAt counts from 0.
  CVideoResource* res = m_resources.GetAt(int(play->resourceRef) - 1);
  if (!res) return false;
  if (!m_pBuildItems) m_pBuildItems = std::make_unique<BuildItemList>();
  // The video format sits above the low four bits of the item flags. It is part of an item's
  // identity: one resource used in formats 1 and 4 gives two items, used twice in format 1 just
  // one.
  const std::uint8_t format = std::uint8_t(play->itemFlags >> 4);
  if (res->buildFlags & 1) {
    for (auto& item : *m_pBuildItems)
      if (item->resource == res && item->videoFormat == format) return true;
  } else {
    res->buildFlags |= 1;
  }
  // The mark is already set at this point, but no item was added, so a second use of the same
  // resource finds no match above and is rejected again.
  if (res->GetConformance() == 0) return false;
  auto item = std::make_unique<BuildItem>();
  item->resource = res;
  item->videoFormat = format;
  std::uint8_t& f = item->flags;
  const bool oneFrame = res->GetFrameCount() == 1;
  const CAudioResource* audio = res->audio.get();
  // Decides what a separate sound file means for the item: wave sound has to be encoded, MPEG
  // sound is multiplexed as it is and passes on its channel mode. No sound file, or one of another
  // format, makes the item a segment.
  const auto attachedAudio = [&] {
    if (!audio) {
      f |= kBuildSegment;
    } else if (audio->GetFormatCode() == kAudioWave) {
      f |= kBuildAudio;
    } else if (audio->GetFormatCode() == kAudioMpeg) {
      item->audioMode = audio->channelMode;
    } else {
      f |= kBuildSegment;
    }
  };
  const std::uint16_t type = res->GetTypeCode();
  if (dynamic_cast<CAVIRes*>(res) || dynamic_cast<CStillRes*>(res)) {
    f |= kBuildVideo | kBuildSystem;
    // Formats 4 and 5 are treated as stills whatever the frame count; submitVideo encodes these in
    // two resolutions.
    if (oneFrame || format == 4 || format == 5) f |= kBuildStill | kBuildSegment;
    // Sound inside the source takes precedence here: an attached file is looked at only when the
    // source has none.
    if (res->HasAudio())
      f |= kBuildAudio;
    else
      attachedAudio();
  } else if (auto* mpeg = dynamic_cast<CMPEGRes*>(res)) {
    // A system stream gets no encoding flag, so no job is submitted for it. A bare video stream
    // below needs multiplexing, and its sound encoding if that is a wave file.
    if (type == kMediaMpegSystem) {
      item->audioMode = audioModeOf(*mpeg);
      if (oneFrame) f |= kBuildStill | kBuildSegment;
    } else if (type == kMediaMpegVideo) {
      attachedAudio();
      f |= kBuildSystem;
      if (oneFrame) f |= kBuildStill | kBuildSegment;
    } else if (type == kMediaVcdSegment) {
      f |= kBuildSegment;
    }
  }
  // Short material becomes a segment: 29 frames do, 30 frames do not unless the conformance is 2
  // or a rule above has set the flag. Finished tracks are exempt.
  if (type != kMediaVcdTrack && (res->GetConformance() == 2 || res->GetFrameCount() < 30)) f |= kBuildSegment;
  m_pBuildItems->push_back(std::move(item));
  return true;
}

// Drops the items but no files; those stay listed for RemoveGeneratedFiles.
void CReelfxDoc::FreeBuildItems() { m_pBuildItems.reset(); }

// Reserves the space, makes a name in the directory chosen and notes it for the later clean-up.
// The size is in kilobytes and is capped to fit 32 bits. An empty result covers every failure: no
// directories, no space or no name.
std::string CReelfxDoc::tempFile(std::uint64_t kilobytes) {
  if (!m_pTempDirs) return {};
  const std::string* dir = m_pTempDirs->ReserveSpace(std::uint32_t(std::min<std::uint64_t>(kilobytes, 0xFFFFFFFFu)));
  if (!dir) return {};
  fs::path name;
  if (!MakeTempFileName(*dir, name).isOk()) return {};
  NoteGeneratedFile(name.string());
  return name.string();
}

// Converts at most one still per call, starting at m_nBuildIndex, which the caller must have set.
// A result of 0 with the index at 0 or above means call again; an index of -1 means that all
// stills are done. This has to run before the encoding jobs, since submitVideo reads a still from
// the AVI made here.
int CReelfxDoc::PrepareNextStill() {
  if (!m_pBuildItems) {
    m_nBuildIndex = -1;
    return 0;
  }
  for (; m_nBuildIndex >= 0 && m_nBuildIndex < int(m_pBuildItems->size()); ++m_nBuildIndex) {
    BuildItem& item = *(*m_pBuildItems)[std::size_t(m_nBuildIndex)];
    if (!dynamic_cast<CStillRes*>(item.resource) || !(item.flags & kBuildStill)) continue;
    const std::string source = item.resource->sourcePath;
    // Moved on before the work starts, so a call after a failure continues with the next item
    // instead of meeting the same still again.
    ++m_nBuildIndex;
    if (CheckSourceDisk(source, item.resource->sourceVolume) != kDiskPresent || GetFileSize(source) == 0)
      return kStillMissing;
    std::string avi = tempFile(100);
    if (avi.empty()) return kNoTempFile;
    const std::size_t dot = avi.rfind('.'), slash = avi.rfind('/');
    // Cuts the extension only when the dot lies inside the file name and is not its first
    // character: "/t/ab.tmp" becomes "/t/ab.AVI", "/t.d/ab" becomes "/t.d/ab.AVI", and "/t/.x"
    // becomes "/t/.x.AVI".
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) avi.erase(dot);
    avi += ".AVI";
    if (!WriteStillAsAVI(source, avi, item.videoFormat)) return kStillNotWritten;
    item.dataFile = avi;
    return 0;
  }
  m_nBuildIndex = -1;
  return 0;
}

// Submits one step of the first item at or after `first` that has work left, in the order video,
// audio, system, as each step consumes the output of those before it. The flags stay set until
// PollEncodingJob sees the job finish. A result of 0 with m_nEncodeJob also 0 means that nothing
// is left to encode.
int CReelfxDoc::SubmitNextEncodingJob(int first, std::string& status) {
  m_nEncodeJob = 0;
  status.clear();
  if (!m_pBuildItems) return 0;
  for (int i = std::max(first, 0); i < int(m_pBuildItems->size()); ++i) {
    BuildItem& item = *(*m_pBuildItems)[std::size_t(i)];
    if (!(item.flags & (kBuildVideo | kBuildAudio | kBuildSystem))) continue;
    // Set before submitting, because PollEncodingJob uses it to find the item that the finished
    // job belongs to.
    m_nBuildIndex = i;
    try {
      // Thrown inside the try block so that a missing server takes the same path, message and
      // result as a server that fails during the call.
      if (!services_.encoder) throw std::runtime_error("no encoding server");
      const int error = (item.flags & kBuildVideo)   ? submitVideo(item, status)
                        : (item.flags & kBuildAudio) ? submitAudio(item, status)
                                                     : submitSystem(item, status);
      if (error) return error;
    } catch (const std::exception&) {
      message(IDS_CLIPSERVE_OLE_ERROR, LoadString(IDS_CLIPSERVE_OLE_ERROR));
      return kServerFailed;
    }
    return m_nEncodeJob == 0 ? kJobRefused : 0;
  }
  return 0;
}

// A still is read from the AVI that PrepareNextStill left in dataFile, so the source disk matters
// only for other material.
int CReelfxDoc::submitVideo(BuildItem& item, std::string& status) {
  CVideoResource& res = *item.resource;
  const bool still = dynamic_cast<CStillRes*>(&res) != nullptr;
  std::string source = still ? item.dataFile : res.sourcePath;
  if (!still && CheckSourceDisk(source, res.sourceVolume) != kDiskPresent) return kVideoSourceMissing;
  const std::uint64_t size = GetFileSize(source);
  if (size == 0) return kVideoSourceMissing;
  item.encodedVideo = tempFile(size / 1024 + 100);
  if (item.encodedVideo.empty()) return kNoTempFile;
  std::string audioOut;
  if (res.HasAudio() && !(item.flags & kBuildStill)) {
    fs::path second;
    if (!MakeTempFileName(fs::path(item.encodedVideo).parent_path(), second).isOk()) return kNoTempFile;
    NoteGeneratedFile(second.string());
    // The encoder writes the source's own sound here. submitAudio takes it from dataFile when no
    // sound file is attached.
    item.dataFile = audioOut = second.string();
  }
  const bool oneFrameStill = (item.flags & kBuildStill) != 0;
  // Stills in formats 1 and 2 are sent as kinds 8 and 9, and so are formats 4 and 5 for their
  // first picture; other formats pass through unchanged.
  int kind = item.videoFormat;
  switch (item.videoFormat) {
    case 1: kind = oneFrameStill ? 8 : 1; break;
    case 2: kind = oneFrameStill ? 9 : 2; break;
    case 4: kind = 8; break;
    case 5: kind = 9; break;
    default: break;
  }
  m_nEncodeJob = services_.encoder->SubmitVideoJob(kind, source, item.encodedVideo, audioOut);
  // Format 4 thus sends two jobs: kind 8 into a file such as "ab0", then kind 4 into "ab1". The
  // second number replaces the first, so polling follows the later job. If the first is refused,
  // its 0 stands and the second is not sent.
  if ((item.videoFormat == 4 || item.videoFormat == 5) && m_nEncodeJob != 0)
    m_nEncodeJob = services_.encoder->SubmitVideoJob(item.videoFormat, source, hiResName(item.encodedVideo), "");
  status = format1(IDS_ENCODING_VIDEO, GetFileNamePart(res.sourcePath));
  return 0;
}

int CReelfxDoc::submitAudio(BuildItem& item, std::string& status) {
  CVideoResource& res = *item.resource;
  std::string source;
  // Without an attached file the sound is what submitVideo had extracted into dataFile, while the
  // status line still names the user's own source.
  if (!res.audio) {
    source = item.dataFile;
    status = format1(IDS_ENCODING_AUDIO, GetFileNamePart(res.sourcePath));
  } else {
    source = res.audio->path;
    if (const int e = CheckSourceDisk(source, res.audio->sourceVolume); e != kDiskPresent) return e;
    status = format1(IDS_ENCODING_AUDIO, GetFileNamePart(source));
  }
  const std::uint64_t size = GetFileSize(source);
  if (size == 0) return kAudioSourceMissing;
  item.encodedAudio = tempFile(size / 1024 + 100);
  if (item.encodedAudio.empty()) return kNoTempFile;
  item.audioMode = 2;
  // 112 kbit/s per channel, two channels, read as 16-bit samples: 224 kbit/s stereo Layer II.
  m_nEncodeJob = services_.encoder->SubmitAudioJob(source, item.encodedAudio, 112, 2, 16);
  return 0;
}

// Multiplexes the encoded streams, falling back on the user's own files for a stream that needed
// no encoding. Stills go through a script file, everything else straight to the server.
int CReelfxDoc::submitSystem(BuildItem& item, std::string& status) {
  CVideoResource& res = *item.resource;
  std::string video = item.encodedVideo;
  if (video.empty()) {
    video = res.sourcePath;
    if (const int e = CheckSourceDisk(video, res.sourceVolume); e != kDiskPresent) return e;
  }
  std::string audio = item.encodedAudio;
  if (audio.empty() && res.audio) {
    audio = res.audio->path;
    if (const int e = CheckSourceDisk(audio, res.audio->sourceVolume); e != kDiskPresent) return e;
  }
  const bool still = (item.flags & kBuildStill) != 0;
  if (res.audio)
    status = platform::formatMessage(LoadString(IDS_ENCODING_VIDEO_AND_AUDIO),
                                     {GetFileNamePart(res.sourcePath), GetFileNamePart(res.audio->path)});
  else
    status = format1(still            ? IDS_ENCODING_STILL
                     : res.HasAudio() ? IDS_ENCODING_VIDEO_AUDIO
                                      : IDS_ENCODING_SYSTEM,
                     GetFileNamePart(res.sourcePath));
  const std::uint64_t videoSize = GetFileSize(video);
  if (videoSize == 0) return kVideoSourceMissing;
  // Without sound the video's size stands in for it, so the reservation stays generous: a video of
  // 1048576 bytes reserves 2048 * 102 / 100 + 100 = 2188 kilobytes.
  const std::uint64_t audioSize = audio.empty() ? videoSize : GetFileSize(audio);
  if (!audio.empty() && audioSize == 0) return kAudioSourceMissing;
  item.dataFile = tempFile((videoSize + audioSize) / 1024 * 102 / 100 + 100);
  if (item.dataFile.empty()) return kNoTempFile;
  if (!still) {
    m_nEncodeJob = services_.encoder->SubmitSystemStreamJob(video, audio, item.dataFile, 0);
    return 0;
  }
  const std::string script = tempFile(1);
  if (script.empty()) return kNoTempFile;
  clipserve::JobScript lines;
  lines.picture = video;
  if (item.videoFormat == 4 || item.videoFormat == 5) lines.hiResPicture = hiResName(video);
  if (!audio.empty()) lines.hold = 1200;
  {
    // The inner block closes the script before its path is handed to the server. The flush brings
    // out a failed open or write while the job can still be called off.
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << clipserve::FormatJobScript(lines);
    if (!out.flush()) return kScriptNotCreated;
  }
  m_nEncodeJob = services_.encoder->SubmitStillJob(script, audio, item.dataFile);
  return 0;
}

// Asks after the current job, and when it has finished cleans up and submits the next step. The
// caller must pass the same `seconds` each time, as the countdown below works on its previous
// value. False means that polling should stop; `error` is written only when the server fails or a
// next step is submitted.
bool CReelfxDoc::PollEncodingJob(std::string& status, int& error, std::int64_t& seconds) {
  if (m_nBuildIndex < 0 || !m_pBuildItems || m_pBuildItems->empty()) return false;
  std::string text;
  try {
    if (!services_.encoder) throw std::runtime_error("no encoding server");
    text = services_.encoder->GetJobStatus(m_nEncodeJob);
  } catch (const std::exception&) {
    message(IDS_CLIPSERVE_OLE_ERROR, LoadString(IDS_CLIPSERVE_OLE_ERROR));
    error = kServerFailed;
    m_nBuildPercent = 0;
    seconds = 0;
    return false;
  }
  if (contains(text, "finished")) {
    if (m_nBuildIndex < int(m_pBuildItems->size())) {
      BuildItem& item = *(*m_pBuildItems)[std::size_t(m_nBuildIndex)];
      // The flags are tested in the order in which SubmitNextEncodingJob chose the step, so the
      // first one set belongs to the job that just finished. Each branch removes the temporary
      // input that its step has used up.
      if (item.flags & kBuildVideo) {
        item.flags &= std::uint8_t(~kBuildVideo);
        // Limited to stills, whose dataFile is the converted AVI. For other video dataFile may
        // hold the extracted sound, which the audio step still needs.
        if (dynamic_cast<CStillRes*>(item.resource)) removeFile(item.dataFile);
      } else if (item.flags & kBuildAudio) {
        item.flags &= std::uint8_t(~kBuildAudio);
        removeFile(item.dataFile);
        item.dataFile.clear();
      } else if (item.flags & kBuildSystem) {
        item.flags &= std::uint8_t(~kBuildSystem);
        // The name is empty when the video came straight from the user's file, so that file is not
        // deleted.
        removeFile(item.encodedVideo);
        if (item.videoFormat == 4 || item.videoFormat == 5) removeFile(hiResName(item.encodedVideo));
        item.encodedVideo.clear();
        removeFile(item.encodedAudio);
        item.encodedAudio.clear();
      }
    }
    // Starts again at the same item, not the next one, since it may have steps left.
    error = SubmitNextEncodingJob(m_nBuildIndex, status);
    m_nBuildPercent = 0;
    seconds = 0;
    // The next job needs its own starting time and percentage for the estimate.
    poll_ = {};
    return error == 0;
  }
  if (contains(text, "waiting")) return true;
  if (!contains(text, "encoding")) return false;
  const EncodingProgress p = ReadEncodingProgress(text);
  if (p.completedForm) {
    // A report without a usable percentage repeats the last one, so the progress does not fall
    // back to 0.
    const int percent = p.percent > 0 ? p.percent : std::max(poll_.lastPercent, 0);
    const std::int64_t t = now();
    if (poll_.start == 0) {
      poll_.start = t;
      poll_.firstPercent = poll_.lastPercent = percent;
      seconds = 0;
    } else if (percent > poll_.lastPercent && percent <= 100) {
      poll_.lastPercent = percent;
      // Projects the pace since the first report onto the rest: from 10 percent at time 100 to 30
      // percent at time 140 gives 40 * 70 / 20 = 140. Up to 2 percent there is too little to judge
      // by, and the second test keeps the divisor above zero.
      if (percent > 2 && percent > poll_.firstPercent)
        seconds = (t - poll_.start) * (100 - percent) / (percent - poll_.firstPercent);
    } else if (poll_.lastPercent > 0 && seconds > 0) {
      // With no progress since the last poll, the estimate counts down by one per call until it
      // reaches 0.
      --seconds;
    }
    m_nBuildPercent = std::clamp(poll_.lastPercent, 0, 100);
  } else {
    m_nBuildPercent = std::clamp(p.percent, 0, 100);
    seconds = p.remainingSeconds;
  }
  return true;
}

void CReelfxDoc::NoteGeneratedFile(const std::string& path) {
  if (!path.empty()) generated_.push_back(path);
}

// Deletes each noted file together with the files named after it. Files already removed during
// encoding do no harm, and failures are passed over; the list is emptied either way.
void CReelfxDoc::RemoveGeneratedFiles() {
  for (const std::string& path : generated_) {
    const fs::path noted(path);
    // The dot keeps the match to true derivatives: a noted "ab1" takes "ab1.AVI" with it but
    // leaves "ab12" alone.
    const std::string derived = noted.filename().string() + ".";
    std::error_code ec;
    fs::remove(noted, ec);
    for (fs::directory_iterator it(noted.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(derived, 0) == 0 && !it->is_directory(ec)) fs::remove(it->path(), ec);
    }
  }
  generated_.clear();
}

}  // namespace vcdforge
