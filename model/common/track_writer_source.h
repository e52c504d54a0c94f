#pragma once
// Where the recorder driver's track writer takes one track's data from: speed and simulation,
// the source list (a list file or a list in memory), callbacks and the track-buffer file. The
// recorder device keeps a copy and packs it into the driver's 68-byte record; the driver copies
// the record back into its own object. Fields that held addresses hold 32-bit handles
// (platform/core/handle_table.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

class TrackWriterSource {
 public:
  enum : std::uint32_t { kListFile = 0, kListInMemory = 1 };
  static constexpr std::size_t kRecordSize = 68;

  TrackWriterSource() = default;
  ~TrackWriterSource();
  // A copy of a list-file source gets a handle of its own name: the original may go while a
  // device holds the copy. Moving copies.
  TrackWriterSource(const TrackWriterSource& other);
  TrackWriterSource& operator=(const TrackWriterSource& other);

  // The list is the named file; the list pointer then refers to this object's own name, so a
  // copy never points into the record it was copied from. Change the name only through here.
  void SetSourceFile(const std::string& listFile);
  // The list is in memory (a handle); the list file name is emptied.
  void SetBufferSource(std::uint32_t memoryListHandle);
  // The disc's track-buffer file: the name pointer then refers to this object's own copy of it
  // (the driver's default data file, which entries without a name are read from); "" clears both.
  void SetTrackBufferFile(const std::string& name);

  // For a list file, the name the list pointer stands for; for a memory list, "".
  const std::string& listPointerName() const { return listFile; }

  // The handle the list-pointer field carries: the memory list's for a list in memory, else the
  // handle of this object's own list file name (a NUL-terminated char range; 0 without a name).
  std::uint32_t ListPointer() const { return listKind == kListFile ? nameHandle_ : memoryList; }

  // The packed record, little-endian, with this object's list pointer.
  void ToRecord(std::uint8_t (&out)[kRecordSize]) const { ToRecord(out, ListPointer()); }
  // The same with `listPointer` in the list-pointer field (the driver's own copy, which holds
  // the handle it was given).
  void ToRecord(std::uint8_t (&out)[kRecordSize], std::uint32_t listPointer) const;
  // Loads every field the record has; answers the list-pointer field. A list in memory also
  // becomes memoryList; the names stay as they were.
  std::uint32_t FromRecord(const std::uint8_t (&in)[kRecordSize]);

  std::uint16_t formatWord = 1;
  std::uint16_t speedCode = 0;  // 1, 2, 4, 8: single, double, quad, six-fold
  std::uint32_t simulation = 0;
  std::uint16_t sourceCount = 0;
  std::uint32_t trackLength = 0;  // bytes
  std::uint32_t unused = 0;
  std::uint32_t listKind = kListFile;
  std::uint32_t memoryList = 0;  // handle of the memory list when listKind is 1
  std::uint32_t progressCallback = 0, progressValue = 0;
  std::uint32_t completionCallback = 0, completionValue = 0;
  std::uint32_t pregapFlag = 0;
  std::uint32_t reserved1 = 0, reserved2 = 0;
  std::uint16_t reservedWord = 0;
  std::uint32_t namePointer = 0;  // a NUL-terminated char range: the track-buffer file name
  std::uint32_t rawFlag = 0;
  std::uint32_t cdPlusFlag = 0;
  std::string listFile;
  std::string trackBufferFile;

 private:
  void registerName();
  void releaseName();
  void registerBufferName();
  void releaseBufferName();
  std::uint32_t nameHandle_ = 0;        // listFile's characters with their NUL, while listKind is 0
  std::uint32_t bufferNameHandle_ = 0;  // trackBufferFile's characters with their NUL, while set
};

}  // namespace common
