#pragma once
// Node handles: AllNode names one record of a layout database (database, parent handle, record
// number) and never owns it; FNode is a file's handle. Every accessor takes the database's node
// lock for its duration. A handle is used by one thread at a time and must not be used after its
// record was removed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/archive.h"

namespace layoutdb {

using platform::CObject;

class Database;
class DNode;
class Family;

// Sector format of a file (or of a layout).
enum DataMode : std::int32_t {
  kMode1 = 1,          // 2048-byte blocks
  kMode2Form1 = 2,     // 2056 bytes on the image (subheader + 2048)
  kMode2Form2 = 3,     // 2332 bytes on the image (subheader + 2324)
  kMode2Mixed = 4,     // a track of Form 1 and Form 2 files
  kUseGlobalMode = 5,  // in a file record: the layout's global mode
};

// How the file's data reaches the recorder (set by the file-order iterator).
enum eCopyType : std::int32_t {
  kCopyUndecided = 0,
  kCopyToTemp = 1,     // copied to the temporary area before recording
  kReadDirect = 2,     // read from the source while recording
  kNothingToCopy = 3,  // empty file
  kCopyUnknown = 4,    // record beyond the copy-status array
  kRealTime = 5,       // real-time file of ready-made sectors
};

// A new file or directory. For a directory, `familyId` is its directory id and `dataMode` its
// not-deletable count.
struct FileParams {
  std::int32_t familyId = 0;
  std::int32_t size = 0;
  std::int32_t time = 0;
  std::int32_t lbn = 0;
  std::int32_t onFileSystem = 0;  // already on the disc's file system (imported)
  std::int32_t removable = 0;     // source on removable media
  std::string name;               // at most 64 characters; for DNode::AddItem a layout path
  std::string sourcePath;         // the source file's directory
  std::string volumeLabel;        // the source volume's label
  std::uint8_t attributes = 0;    // 0x02 hidden, 0x10 directory
  std::int32_t embeddedSubheaders = 0;
  std::int32_t dataMode = kUseGlobalMode;
  // The source file's own size when the source carries its subheaders; -1: the same as `size`.
  std::int32_t sourceFileSize = -1;
};

// A file's record fields as one consistent reading (FNode::GetFacts).
struct FileFacts {
  std::int32_t parent = -1;
  std::int32_t familyId = 0;
  std::int32_t volumeIndex = -1;
  std::int32_t size = 0;
  std::int32_t time = 0;
  std::int32_t lbn = 0;
  std::int32_t padding = 0;
  std::int32_t flags = 0;  // bit 0 CD Plus, bit 1 real time, bits 8.. file number
  std::int32_t embeddedSubheaders = 0;
  DataMode dataMode = kMode1;  // the global mode where the record says so
  std::int32_t sourceFileSize = 0;
  std::int32_t sourceDirId = 0;
  std::uint8_t attributes = 0;
  std::uint8_t track = 0;
  bool onFileSystem = false;
  bool removable = false;
};

class AllNode : public CObject {
 public:
  AllNode(Database* db, DNode* parent, int record) : db_(db), parent_(parent), record_(record) {}
  ~AllNode() override;
  AllNode(const AllNode&) = delete;
  AllNode& operator=(const AllNode&) = delete;

  std::string& GetName(std::string& out) const;
  std::string GetName() const;
  // Renames the record. False for a name over 64 characters or one that another entry of the same
  // directory has, also in another letter case.
  virtual bool SetName(const std::string& name);
  // Names from the root's child down, joined by '\'; "" for the root.
  std::string& GetCompletePathInLayout(std::string& out) const;
  std::uint8_t GetTheLevel() const;  // 0 for the root
  int GetFDirID() const;             // parent record number, -1 for the root
  DNode* GetParent() const { return parent_; }
  virtual int GetType() const { return 'A'; }

  std::int32_t GetSize() const;
  // For a file also keeps its family's and the database's totals.
  virtual void SetSize(std::int32_t size);
  std::int32_t GetTime() const;
  void SetTime(std::int32_t time);
  std::int32_t GetLBN() const;
  void SetLBN(std::int32_t lbn);
  std::uint8_t GetAttributes() const;
  void SetAttributes(std::uint8_t attributes);
  int IsCDPlus() const;  // 0 or 1
  void SetCDPlus(int flag);
  virtual int HasRO();

  // Not-deletable counts of directories (the record's data-mode field).
  void SetNotDeletableCount(std::int32_t n);
  void AddNotDeletableCount(std::int32_t n);
  void DecNotDeletableCount();

  int GetRecordNumber() const { return record_; }
  Database* GetDatabase() const { return db_; }
  // For the walks that reuse one handle.
  void SetParent(DNode* parent) { parent_ = parent; }
  void SetRecordNumber(int record) { record_ = record; }
  // Turns false when this handle is deleted; what WeakNode holds. Made on first use, by the
  // thread that uses the handle.
  std::shared_ptr<const std::atomic<bool>> LifeToken() const;

 protected:
  friend class Database;
  Database* db_;
  DNode* parent_;
  int record_;

 private:
  mutable std::shared_ptr<std::atomic<bool>> alive_;
};

class FNode : public AllNode {
 public:
  FNode(Database* db, DNode* parent, int record) : AllNode(db, parent, record) {}

  int GetType() const override { return 'F'; }
  // Every field at once, under one taking of the node lock (for passes over many files). False,
  // and `out` untouched, when the record is gone.
  bool GetFacts(FileFacts& out) const;
  // Also moves the handle to its name-sorted place in its directory's file cache.
  bool SetName(const std::string& name) override;
  void SetSize(std::int32_t size) override;
  int HasRO() override { return IsNotDeletable(); }

  int GetRealTimeFlag() const;  // 0 or 2
  void SetRealTimeFlag(int flag);
  short GetFileNumber() const;
  void SetFileNumber(short number);
  unsigned long GetPacketNumber() const;
  void SetPacketNumber(unsigned long number);
  std::int32_t GetPadding() const;
  void SetPadding(std::int32_t padding);
  int HasEmbeddedSubheaders() const;
  void SetEmbeddedSubheadersFlag(int flag, std::int32_t size);
  std::int32_t GetSourceFileSize() const;
  DataMode GetDataMode() const;  // a stored 5 gives the global mode
  void SetDataMode(DataMode mode);
  int IsOnRemovableMedia() const;
  int IsAlreadyOnFSys() const;
  void IsAlreadyOnFSys(int flag);
  std::uint8_t GetTrackNumber() const;
  // Tracks 1 to 99 (0 clears the number); others are refused.
  void SetTrackNumber(std::uint8_t track);
  void SetFixedTrackNumber(std::uint8_t track);
  int IsFixedTrackNumber() const;
  int IsLastOnTrack() const { return 1; }
  std::string& GetSourcePath(std::string& out) const;
  std::int32_t GetSourceDirID() const;  // the source directory's path-tree element
  void SetSourcePath(const std::string& path);
  std::string& GetVolumeLabel(std::string& out) const;
  std::int32_t GetVolumeIndex() const;

  eCopyType GetCopyStatus() const;
  void SetCopyStatus(eCopyType status);
  int IsNotDeletable() const;
  void SetNotDeletable(int flag);

  Family* GetFamily() const;
  bool SetFamily(Family* family);
  int SetPositionInFamily(int position);
  int IsFixed() const;
  // 0, or the LBN of a fixed-location file whose extent the new one would overlap.
  std::int32_t SetFixedLBN(std::int32_t lbn);
  // True when the record is gone (or was already); false when it may not be deleted.
  bool RemoveFile();

  int GetFamilyIndex() const { return familyIndex_; }
  void SetFamilyIndex(int index) { familyIndex_ = index; }

 private:
  int familyIndex_ = -1;
};

}  // namespace layoutdb

using layoutdb::AllNode;
using layoutdb::DataMode;
using layoutdb::eCopyType;
using layoutdb::FileParams;
using layoutdb::FNode;
