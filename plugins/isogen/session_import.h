#pragma once
// Reading the directory hierarchy of a recorded session for a multisession import: the path table
// names every directory and its parent, each directory's records name its files. What is read is
// kept until it is entered into a layout database, so a session found unreadable part-way leaves
// the layout as it was.
//
// The reading trusts nothing on the disc: a directory's parent must come before it in the path
// table (so the hierarchy is a tree, at most kMaxDepth levels deep); the path table, every
// directory and every file must lie inside the session (from block 0 of the disc to the end of
// the session's volume space), and the path table and every directory on the medium, which must
// read their last blocks; no directory may be longer than kMaxDirectoryBytes or listed twice; names must be non-empty
// and hold no '\' or zero byte. Any violation, like a failed read, makes the session unreadable.
//
// The ISO 9660 import decodes with the ISO windows and converts names from the OEM character set;
// the joliet import hands in its windows and its conversion. User-interface thread only; the
// device and the progress window must outlive the reading.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/database/database.h"
#include "model/engine/ui_requests.h"
#include "plugins/isogen/iso_date.h"
#include "plugins/isogen/session_reader.h"

namespace device {
class TargetDevice;
}  // namespace device

namespace fsgen::isogen {

class ISOGEN_EXPORT SessionImport {
 public:
  static constexpr unsigned kMaxDepth = 255;  // levels below the root; the layout counts levels in a byte
  // No directory is longer: 65535 records of the largest size fit.
  static constexpr std::uint32_t kMaxDirectoryBytes = 16u << 20;

  struct Decoders {
    std::function<std::unique_ptr<FormatPtRec>()> typeLPathTable;  // a type L path-table record window
    std::function<std::unique_ptr<FormatDirRec>()> dirRecord;      // a directory record window
    std::function<std::string(std::string_view)> name;             // an identifier as UTF-8
    bool ucs2 = false;  // identifiers are UCS-2: one of odd length (but for '.' and '..') is broken
  };
  // ISO 9660 windows, names converted from code page 437.
  static Decoders isoDecoders();

  struct Directory {
    std::string name;      // "" for the root
    std::uint32_t parent;  // index into directories(); the root is its own parent
    CDFileTime time;
    bool hidden = false;
  };
  struct File {
    std::uint32_t directory;  // index into directories()
    std::string name;         // version and a trailing '.' removed
    std::uint32_t size = 0;
    std::uint32_t extent = 0;
    CDFileTime time;
    bool hidden = false;
  };
  enum class Result { complete, stopped, unreadable };

  SessionImport(device::TargetDevice* device, CWnd* progress, Decoders decoders);

  // Reads the hierarchy that the descriptor `vd` of the session at `sessionStart` describes.
  // `vd.logicalBlockSize` must be 512, 1024 or 2048, else the session is unreadable. A status
  // text goes to the progress window for every directory block; a non-zero answer stops.
  Result read(const CDIsoPrimaryVd& vd, std::uint32_t sessionStart);

  // Adds every directory and file read to the layout below its root, marked as already on the
  // disc. A name the layout takes for one it holds already (it differs only in case) gets "~n";
  // items the layout refuses otherwise (a name it cannot hold) are left out; answers how many.
  int enter(layoutdb::Database& db) const;

  const std::vector<Directory>& directories() const { return dirs_; }
  const std::vector<File>& files() const { return files_; }
  // The layout path of a directory read: "\" for the root, else "\A\B".
  std::string layoutPath(std::uint32_t directory) const;
  // Why the session is unreadable (for diagnostics and tests), "" otherwise.
  const std::string& problem() const { return problem_; }

 private:
  struct Bounds;
  Result fail(std::string why);
  Result readDirectory(const Bounds& bounds, std::uint32_t index, std::uint32_t extent);
  // Whether the medium holds the block with byte `lastByte`: a descriptor may claim more than was
  // recorded, and a sparse image reads zeros anywhere.
  bool onMedium(std::uint64_t lastByte);

  device::TargetDevice* device_;
  CWnd* progress_;
  Decoders decoders_;
  std::vector<Directory> dirs_;
  std::vector<std::uint8_t> depth_;  // per directory
  std::vector<File> files_;
  std::string problem_;
};

}  // namespace fsgen::isogen
