#pragma once
// The samples of one document. The document's file (the source) is never changed while the user
// edits: every block read is copied into a work copy, edits go there, a single-level undo copy
// keeps what an undoable operation read, and Save writes a new file from the source's and the
// work copy's blocks beside the source and renames it over. A few whole blocks are cached.
//
// Every block operation takes the one recursive mutex, so the overview thread may hold it across
// a run of reads while the UI thread waits. `settings` and `progress` must outlive the sequence.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "apps/waveedit/model/data_block.h"
#include "apps/waveedit/model/progress.h"
#include "apps/waveedit/model/riff_wave_file.h"
#include "apps/waveedit/model/wave_settings.h"

namespace waveedit {

class CAudioSequence {
 public:
  static constexpr std::uint32_t kNotSet = 0x40000000;
  enum CopyKind { kWorkCopy = 0, kUndoCopy = 1 };

  CAudioSequence(const std::string& path, std::uint32_t blockSize, std::uint32_t numberOfBlocks,
                 const CWAVESettings& settings, ProgressService* progress = nullptr);
  ~CAudioSequence();
  CAudioSequence(const CAudioSequence&) = delete;
  CAudioSequence& operator=(const CAudioSequence&) = delete;

  bool OpenExisting();
  bool CreateNew();
  // Makes the copy exclusively at `path`, or, when that name is taken, at the first free
  // "<stem> N<ext>" (N from 2). Answers 1 with the copy attached.
  bool CreateCopy(const std::string& path, int kind, const WaveFormat& format);
  bool DeleteCopy(int kind);

  // The caller sets the block's index and gives a block of block-size capacity.
  // `saveForUndo` false: a block the caller already saved in this undo recording, read again
  // after it changed (its first content must stay the one saved).
  bool ReadBlock(CDataBlock& block, bool saveForUndo = true);
  void WriteBlock(const CDataBlock& block);

  void BeginUndo();
  void EndUndo();
  void Undo();

  // Commits the edits into the document's file: 1, or 0 when refused (read only), stopped or
  // failed (LastError() says why); the file is then byte-identical to before.
  bool Save();
  // The same commit into another file; on success that file becomes the document's source.
  bool SaveTo(const std::string& path);
  const std::string& LastError() const { return lastError_; }

  void FinishFile(CRiffWaveFile& file);
  void UpdateCachedFormats();

  std::uint32_t GetLastBlockIndex() const;
  std::uint32_t GetFrameCount() const;
  void SetLength(std::uint32_t lastBlock, std::uint32_t bytesInIt);

  std::uint16_t GetBlockAlign() const;
  void SetBlockAlign(std::uint16_t align);
  std::uint16_t GetChannels() const;
  void SetChannels(std::uint16_t channels);
  void SetBitsPerSample(std::uint16_t bits);
  void SetAvgBytesPerSec(std::uint32_t v);
  const WaveFormat& CurrentFormat() const { return format_; }

  void Close();

  // Format conversion, on the work copy only. Writes bytes at a byte offset of the data; a block
  // the work copy lacks is copied in first, and the cached copies of the blocks touched are
  // dropped. A failed write deletes the work copy and throws.
  void WriteDataBytes(std::uint64_t offset, const std::uint8_t* data, std::uint32_t n);
  // Ends the work copy's data at `dataSize` bytes in the new format and writes that format into
  // its 'fmt ' chunk; every block then comes from the work copy. Throws on a failed write.
  void ApplyConvertedFormat(const WaveFormat& format, std::uint32_t dataSize);
  // After a failed conversion: no work copy, no cached block, the source's format.
  void RevertToSource();

  void AddToCache(const CDataBlock& block);
  void FlushCache();
  bool IsCacheFull() const { return cache_.size() >= capacity_; }
  CDataBlock* FindCachedBlock(std::uint32_t index);

  // Accessors for the document, the tests and the later views.
  CRiffWaveFile* GetSourceFile() { return source_.get(); }
  CRiffWaveFile* GetWorkCopy() { return work_.get(); }
  CRiffWaveFile* GetUndoCopy() { return undo_.get(); }
  bool IsReadOnly() const { return readOnly_; }
  std::uint32_t GetBlockSize() const { return blockSize_; }
  std::uint32_t GetFramesPerBlock() const { return framesPerBlock_; }
  CCacheTable& CachePresence() { return cachePresent_; }
  CCacheTable& WorkPresence() { return workPresent_; }
  std::list<CDataBlock>& CacheList() { return cache_; }
  bool UndoIncludesEnd() const { return undoIncludesEnd_; }
  void SetUndoWindow(std::uint32_t first, std::uint32_t last) {
    undoWindow_ = true;
    undoWindowFirst_ = first;
    undoWindowLast_ = last;
  }
  void ClearUndoWindow() { undoWindow_ = false; }
  std::uint32_t UndoFirst() const { return undoFirst_; }
  std::uint32_t UndoLast() const { return undoLast_; }
  std::recursive_mutex& Mutex() { return mutex_; }
  void SetProgress(ProgressService* p) { progress_ = p ? p : &NullProgress::instance(); }

 private:
  const CRiffWaveFile& measuringFile() const;
  CRiffWaveFile& editTarget() { return work_ ? *work_ : *source_; }
  BlockFormat blockFormat() const;
  void widenUndoRange(std::uint32_t i);
  bool commit(const std::string& target);

  const CWAVESettings& settings_;
  ProgressService* progress_;
  std::unique_ptr<CRiffWaveFile> source_;
  std::unique_ptr<CRiffWaveFile> work_;
  std::unique_ptr<CRiffWaveFile> undo_;
  bool readOnly_ = true;
  bool undoWindow_ = false;
  std::uint32_t undoWindowFirst_ = 0, undoWindowLast_ = 0;
  bool undoIncludesEnd_ = false;
  std::list<CDataBlock> cache_;
  std::uint32_t blockSize_;
  std::uint32_t capacity_;
  WaveFormat format_;
  std::uint32_t framesPerBlock_ = 0;
  mutable std::recursive_mutex mutex_;
  CCacheTable cachePresent_;
  CCacheTable workPresent_;
  bool undoRecording_ = false;
  std::uint32_t undoFirst_ = kNotSet, undoLast_ = kNotSet;
  std::string lastError_;
};

// The file title: the name without folder and extension.
std::string FileTitle(const std::string& path);

}  // namespace waveedit
