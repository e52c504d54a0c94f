#pragma once
// RIFF WAVE files of the sound editor: the document's own file, its work copy and its undo copy.
// Frames (one sample point of every channel) are read and written by index within the "data"
// chunk; the chunk walk goes through formats/riff, so every chunk is bounded by its parent.
// Only PCM with 8 or 16 bits and one or two channels opens: anything else is not a WAV file
// this editor can edit. One thread at a time per object (the sequence's mutex serialises them).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace waveedit {

// The 'fmt ' chunk body of a PCM WAVE file (16 bytes, little-endian on disk).
struct WaveFormat {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t samplesPerSec = 22050;
  std::uint32_t avgBytesPerSec = 88200;
  std::uint16_t blockAlign = 4;
  std::uint16_t bitsPerSample = 16;

  void encode(std::uint8_t out[16]) const;
  static WaveFormat decode(const std::uint8_t in[16]);
  // PCM, 8 or 16 bits, mono or stereo, a block align that matches, a rate above 0.
  bool isEditablePcm() const;
  bool operator==(const WaveFormat&) const = default;
};

// The framework's file exception: a cause and the system's error number.
class CFileException : public std::runtime_error {
 public:
  enum Cause { generic = 1, endOfFile = 8, diskFull = 7, accessDenied = 5, badSeek = 6 };
  CFileException(Cause cause, int osError, const std::string& path);
  Cause cause() const { return cause_; }
  int osError() const { return osError_; }
  const std::string& path() const { return path_; }

 private:
  Cause cause_;
  int osError_;
  std::string path_;
};

// The frame-level operations every sound file offers, in the order of the file types' operation tables.
class CAudioFile {
 public:
  virtual ~CAudioFile() = default;
  virtual bool Create(bool exclusive = false) = 0;
  virtual bool Exists() const = 0;
  virtual bool Delete() = 0;
  virtual std::uint32_t ReadFrames(void* buffer, std::uint32_t first, std::uint32_t count) = 0;
  virtual void WriteFrames(const void* data, std::uint32_t first, std::uint32_t count) = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual void SetDataSize(std::uint32_t bytes) = 0;
  virtual std::uint32_t GetFrameCount() const = 0;
  virtual std::uint16_t GetChannels() const = 0;
  virtual void SetChannels(std::uint16_t channels) = 0;
  virtual std::uint32_t GetSampleRate() const = 0;
  virtual std::uint16_t GetBytesPerSample() const = 0;
  virtual std::uint16_t GetBitsPerSample() const = 0;
  bool IsReadOnly() const { return readOnly_; }

 protected:
  bool readOnly_ = true;
};

class CRiffWaveFile : public CAudioFile {
 public:
  // A chunk of the file at the top level of the RIFF form, in file order.
  struct Chunk {
    std::uint32_t id = 0;
    std::uint64_t headerOffset = 0;  // the chunk's id field
    std::uint32_t size = 0;          // bytes of data, without the pad byte
  };

  explicit CRiffWaveFile(std::string path, const WaveFormat* format = nullptr);
  ~CRiffWaveFile() override;  // closes the descriptor without writing sizes: Close() first
  CRiffWaveFile(const CRiffWaveFile&) = delete;
  CRiffWaveFile& operator=(const CRiffWaveFile&) = delete;

  // A new canonical file (44-byte header) with the data chunk open. `exclusive` makes it with
  // O_EXCL|O_NOFOLLOW and mode 0600 and fails when the name is taken.
  bool Create(bool exclusive = false) override;
  bool Exists() const override;
  // Deletes the file and removes it from the editor's temporary-file list.
  bool Delete() override;
  // Frames past the data are silence (0x80 for 8 bits, else 0); answers the frames present.
  std::uint32_t ReadFrames(void* buffer, std::uint32_t first, std::uint32_t count) override;
  // Throws CFileException: endOfFile beyond the end of an append-only file's data, or when the
  // data would grow over a chunk that follows it; the system's error for a failed write.
  void WriteFrames(const void* data, std::uint32_t first, std::uint32_t count) override;
  std::uint32_t GetDataSize() const override { return dataSize_; }
  void SetDataSize(std::uint32_t bytes) override { dataSize_ = bytes; }
  std::uint32_t GetFrameCount() const override { return blockAlign_ ? dataSize_ / blockAlign_ : 0; }
  std::uint16_t GetChannels() const override { return format_.channels; }
  void SetChannels(std::uint16_t channels) override { format_.channels = channels; }
  std::uint32_t GetSampleRate() const override { return format_.samplesPerSec; }
  std::uint16_t GetBytesPerSample() const override {
    return format_.channels ? static_cast<std::uint16_t>(blockAlign_ / format_.channels) : 0;
  }
  std::uint16_t GetBitsPerSample() const override { return format_.bitsPerSample; }

  // Opens an existing file: read and write, or read only when writing is not allowed. When it
  // fails, OpenError() says why in words a user can follow.
  bool Open();
  const std::string& OpenError() const { return openError_; }
  bool Rename(const std::string& newPath);
  long ReadRaw(void* buffer, std::uint32_t bytes);                // at the position; -1 on error
  std::uint32_t WriteRaw(const void* data, std::uint32_t bytes);  // at the position; throws
  std::uint16_t GetBlockAlign() const { return blockAlign_; }
  void SetBlockAlign(std::uint16_t align) {
    format_.blockAlign = align;
    blockAlign_ = align;
  }
  void SetSampleRate(std::uint32_t rate) { format_.samplesPerSec = rate; }
  void SetBitsPerSample(std::uint16_t bits) { format_.bitsPerSample = bits; }
  void SetAvgBytesPerSec(std::uint32_t v) { format_.avgBytesPerSec = v; }
  void SetFormat(const WaveFormat& f) {
    format_ = f;
    blockAlign_ = f.blockAlign;
  }
  const WaveFormat& Format() const { return format_; }

  // The position relative to the data offset, and seeking there.
  std::uint64_t GetPosition() const { return position_; }
  void SeekData(std::uint64_t offset) { position_ = offset; }
  // Ends the data chunk at the current position and writes both chunk sizes (FinishFile).
  void FinishData();
  // Writes the format record into the 'fmt ' chunk (after a format conversion).
  void WriteFormatChunk();
  // Writes the sizes when the data chunk is open, then closes. Throws on a failed write.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  const std::string& GetPath() const { return path_; }
  std::uint32_t GetDataOffset() const { return dataOffset_; }
  bool IsDataChunkOpen() const { return dataChunkOpen_; }
  void SetDataChunkOpen(bool open) { dataChunkOpen_ = open; }
  bool IsAppendOnly() const { return appendOnly_; }
  void SetAppendOnly(bool v) { appendOnly_ = v; }
  bool IsConverted() const { return converted_; }
  void SetConverted(bool v) { converted_ = v; }
  // The top-level chunks as opened (or as created), in file order.
  const std::vector<Chunk>& Chunks() const { return chunks_; }
  // The first bytes of the 'fmt ' body beyond the 16 of the format record, kept as they were.
  const std::vector<std::uint8_t>& FormatExtra() const { return formatExtra_; }
  int fd() const { return fd_; }

  // Test seam: called before every write to a file with its path; a non-zero errno fails that
  // write as the system would. nullptr removes it.
  using WriteFault = std::function<int(const std::string& path)>;
  static void setWriteFault(WriteFault fault);
  static int writeFault(const std::string& path);

 private:
  void writeAt(std::uint64_t offset, const void* data, std::size_t n);
  bool hasWaveHeader() const;
  bool parse();
  bool dataIsLast() const;

  std::string path_;
  std::string openError_;
  int fd_ = -1;
  WaveFormat format_;
  std::uint32_t dataSize_ = 0;
  std::uint32_t dataOffset_ = 0;
  std::uint16_t blockAlign_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t riffEnd_ = 0;        // end of the RIFF form as opened
  std::uint32_t dataChunkSize_ = 0;  // the data chunk's size as opened or last written
  bool dataChunkOpen_ = false;
  bool appendOnly_ = true;
  bool converted_ = false;
  std::vector<Chunk> chunks_;
  std::vector<std::uint8_t> formatExtra_;
};

}  // namespace waveedit
