#pragma once
// Size rules and worker steps shared by the generation passes of isogen and of the generators
// that derive from it (joliet).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/isogen_export.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/source_ahead.h"
#include "plugins/isogen/source_folder.h"

namespace fsgen::isogen {

inline constexpr std::uint32_t kForm1ImageBlock = 2056;  // subheader + 2048 data bytes
inline constexpr std::uint32_t kForm2ImageBlock = 2332;  // subheader + 2324 data bytes

inline constexpr std::uint32_t kMinimumTrackBlocks = 300;
inline constexpr std::uint32_t kTrackGapBlocks = 152;

inline std::uint32_t roundUp2048(std::uint32_t bytes) { return (bytes + 2047) / 2048 * 2048; }

// Where the next track begins after the one begun at `trackStart` whose files end at `end`: past
// `padBytes` of pad in `unit`-byte blocks, no nearer than `minimumLength` blocks from its start
// (a track handed over without a pad, the image alone, is still written that long), then past the
// gap between tracks, whose blocks are `gapUnit` bytes.
inline std::uint32_t nextTrackStart(std::uint32_t end, std::uint32_t trackStart, unsigned long padBytes,
                                    std::uint32_t unit, std::uint32_t gapUnit, std::uint32_t minimumLength) {
  std::uint32_t next = end + static_cast<std::uint32_t>((padBytes + unit - 1) / unit);
  next = std::max(next, trackStart + minimumLength);
  return next + (kTrackGapBlocks * gapUnit + unit - 1) / unit;
}

// A directory file of `size` bytes after one more record: a record never crosses a 2048-byte
// block, so one that does not fit in what is left of the block starts the next.
ISOGEN_EXPORT std::uint32_t appendDirRecord(std::uint32_t size, std::uint16_t record);

// What a file takes on the image: its stored bytes (with generated subheaders in Mode 2), the
// padding to its block boundary, and the block it is counted in. Without `form2Sectors` every
// Mode 2 file counts in Form 1 sectors, whatever its own form, except one that carries its own
// subheaders: that is its source's size in sectors of its own form.
struct FileSpan {
  std::uint64_t stored = 0;
  std::uint32_t padding = 0;
  std::uint32_t unit = 2048;
};
ISOGEN_EXPORT FileSpan fileSpan(const layoutdb::FNode& file, bool mode2, std::uint32_t logicalBlockSize,
                                bool form2Sectors = true);
// The same from a file's facts read beforehand.
ISOGEN_EXPORT FileSpan fileSpan(const layoutdb::FileFacts& file, bool mode2, std::uint32_t logicalBlockSize,
                                bool form2Sectors = true);

// A file name as its directory record spells it: a '.' when it has none, ";1" with versions.
inline std::string fileIdentifier(const std::string& name, bool withVersion) {
  std::string id = name;
  if (id.find('.') == std::string::npos) id += '.';
  if (withVersion) id += ";1";
  return id;
}

// A file's sector format within a layout: Mode 1 for every file of a Mode 1 layout; Form 2 or
// Form 1 in a Mode 2 layout.
inline layoutdb::DataMode layoutFileMode(const layoutdb::FNode& file, bool mode2) {
  if (!mode2) return layoutdb::kMode1;
  return file.GetDataMode() == layoutdb::kMode2Form2 ? layoutdb::kMode2Form2 : layoutdb::kMode2Form1;
}

// The data track pass 2 is building.
struct TrackInProgress {
  engine::tagTRACK_N_RESOURCE record;
  std::uint32_t start = 0;   // its first block (units as `length`)
  std::uint32_t length = 0;  // logical blocks in Mode 1, image blocks in Mode 2
  int lastFile = -1;         // record number of the last file placed in it
  bool form1 = false, form2 = false;

  engine::FileSysTrackSource* source() const { return dynamic_cast<engine::FileSysTrackSource*>(record.source.get()); }
  bool hasFiles() const { return lastFile >= 0; }
  // Counts a file into the track's source and its sector form into the track's mode; the file's
  // sector format.
  layoutdb::DataMode count(const layoutdb::FNode& file, bool mode2) {
    if (auto* s = source()) s->CountFile(file);
    const layoutdb::DataMode m = layoutFileMode(file, mode2);
    if (m == layoutdb::kMode2Form1) form1 = true;
    if (m == layoutdb::kMode2Form2) form2 = true;
    return m;
  }
  // The mode of the finished track: what its files are; a track of nothing but the file-system
  // image has the image's own mode.
  layoutdb::DataMode mode(bool mode2) const {
    if (form1 && form2) return layoutdb::kMode2Mixed;
    if (form1) return layoutdb::kMode2Form1;
    if (form2) return layoutdb::kMode2Form2;
    return hasFiles() || !mode2 ? layoutdb::kMode1 : layoutdb::kMode2Form1;
  }
};

// ---------------------------------------------------------------------------------------------
// The worker's side of the passes

// "ModifyLayoutInBackground": a changed source may update the layout without asking while the
// worker runs in the background.
ISOGEN_EXPORT bool modifyLayoutInBackground();

ISOGEN_EXPORT VbtQuestion question(VbtQuestion::Kind kind, int id, std::string text, unsigned flags,
                                   std::vector<std::string> args = {});
// Synchronises with the controller, then asks: nullopt when a cancel came first.
ISOGEN_EXPORT std::optional<int> askAfterSync(CVbt& worker, const VbtQuestion& q);
// Shows isogen's message `id` in an OK box after synchronising, unless a cancel came first.
ISOGEN_EXPORT void tellAfterSync(CVbt& worker, unsigned id, const std::string& arg);
inline void setProgress(CVbt& worker, std::uint32_t position) { worker.SetProgress({0, 100, position}); }

// Pass 1's check of a file's source before it is sized: a missing source is dropped from the
// layout, a changed one updates it, each after asking once per generation.
class ISOGEN_EXPORT SourceGate {
 public:
  enum class Verdict { keep, removed, stop };
  explicit SourceGate(bool compareTimes);
  ~SourceGate();
  SourceGate(const SourceGate&) = delete;
  SourceGate& operator=(const SourceGate&) = delete;
  Verdict check(CVbt& worker, layoutdb::FNode& file);
  // The same; `facts` gets the file's fields as they are after the check (when kept).
  Verdict check(CVbt& worker, layoutdb::FNode& file, layoutdb::FileFacts& facts);
  // For a walk over a large layout from directory `root`: the sources are looked at ahead on a
  // thread of their own. Call enterDirectory as the walk enters each directory.
  void lookAhead(layoutdb::Database& db, int root);
  void enterDirectory(int dir);

 private:
  std::unique_ptr<SourceLookAhead> ahead_;
  bool compareTimes_;
  bool background_;
  bool goPastMissing_ = false;
  bool goPastChanged_ = false;
  SourceFolders folders_;
};

// Pass 2's answer to a file that does not fit in the temporary space: kIsoStopped when a cancel
// came first, else kIsoFileTooLarge after telling the user.
ISOGEN_EXPORT ISORETURN refuseFileTooLarge(CVbt& worker, const std::string& name);

// Creates the temporary image of `bytes` zeros, its space taken at once (written `unit` at a time
// where the file system cannot allocate it), so a full disk shows before pass 3 writes into it.
// The descriptor, or -1 with `error` set after telling the user.
ISOGEN_EXPORT int createZeroedImage(CVbt& worker, const std::string& path, std::uint64_t bytes, std::uint32_t unit,
                                    ISORETURN& error);

}  // namespace fsgen::isogen
