#pragma once
// The recorder's error records: what the driver's GetError answers (a 347-byte external form),
// turned into the texts of the disc-creation error list and log. Four kinds: the plain record
// (0), SCSI errors (1), file errors (2) and address errors (3). The engine's own file errors
// derive from the plain record and join the same list.
//
// External form, little-endian: 0 u16 code, 2 u8 kind, 3 u8 prefix character, then the kind's
// part (see each class). Loading never reads past the 347 bytes, and the driver's fixed-size texts
// are taken up to their zero byte or their end.
//
// A record is used by one thread at a time; CErrorList may be filled from several.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

inline constexpr std::size_t kErrorRecordSize = 347;
using ErrorRecordBytes = std::uint8_t[kErrorRecordSize];
// The upper half of a message id that names a string-table text.
inline constexpr std::uint32_t kStringIdMark = 0x30000;

// The messages about the recorder's driver and bus, shown by the recording layer.
inline constexpr int kMsgDriverNotConfigured = 1099;
inline constexpr int kMsgDriverNotLoaded = 1101;
inline constexpr int kMsgDriverNotValid = 1102;
inline constexpr int kMsgBusScanMissing = 1324;
inline constexpr int kMsgBusScanWrongVersion = 1325;
inline constexpr int kMsgTrackWriterFailed = 1328;

// Text `id` of the recorder's messages, verbatim; "" for an unknown id.
std::string RecorderText(int id);

// The track-writer error table: 46 codes from 0x7FA9 to 0x7FFE. The message id (1419 to 1464),
// or 0 for a code not in the table.
int TrackWriterMessageId(std::uint16_t code);
// "T%04X" in message 1073, then the table's text; "" for a code not in the table.
std::string TrackWriterText(std::uint16_t code);

class CRecorderError {
 public:
  CRecorderError() = default;
  virtual ~CRecorderError() = default;

  virtual int GetKind() const { return 0; }
  // The prefix character as a one-character text.
  virtual std::string GetPrefixText() const { return std::string(1, char(prefix)); }
  // The code text, then 1093 for code 2 or 1094 for code 3.
  virtual std::string GetText() const;
  virtual std::uint32_t GetMessageId() const { return messageId; }
  // nullptr: the record has no long text.
  virtual const char* GetLongText() const { return nullptr; }
  // Writes the external form (all 347 bytes; what the kind does not use is zero).
  virtual void Store(ErrorRecordBytes& out) const;
  // Reads the kind's fields from the external form.
  virtual void Load(const ErrorRecordBytes& in);
  virtual void SetMessageId(std::uint32_t id) { messageId = id; }

  // "%c%04X" of the prefix and the code, in message 1073 "%1: ".
  std::string CodeText() const;

  std::uint32_t messageId = 0;  // string id + kStringIdMark, or 0
  std::uint16_t code = 0;
  std::uint8_t prefix = ' ';
};

// Kind 1. Part: 4 request status, 5 host adapter status, 6 target status, 7 command length,
// 8-19 command bytes, 20 sense byte, 21 additional sense code, 22 its qualifier, 23 u32 value,
// 27 short text (60 bytes), 87 long text (256 bytes), 343 u32 message id (0: the record's own).
class CScsiError : public CRecorderError {
 public:
  static constexpr std::size_t kShortTextSize = 60;
  static constexpr std::size_t kLongTextSize = 256;

  int GetKind() const override { return 1; }
  std::string GetText() const override;
  // A track-writer code takes its table id; a check condition with a short text the loaded id.
  std::uint32_t GetMessageId() const override;
  const char* GetLongText() const override { return longText.c_str(); }
  void Store(ErrorRecordBytes& out) const override;
  void Load(const ErrorRecordBytes& in) override;

  // The record holds a track-writer error code (0x7F00 + sense byte): ASC 0x7F, sense above 159.
  bool HoldsTrackWriterCode() const { return asc == 0x7F && sense > 159; }
  bool IsBufferUnderrun() const;
  // A track-writer timeout while "Advanced"/"IncreaseWriteSize" is 0.
  bool IsWriteTimeout() const;
  void SetCommand(const std::uint8_t* bytes, std::uint8_t length);  // at most 12 kept

  std::uint8_t requestStatus = 0, hostStatus = 0, targetStatus = 0;
  std::uint8_t commandLength = 0;
  std::uint8_t command[12] = {};
  std::uint8_t sense = 0, asc = 0, ascq = 0;
  std::uint32_t value = 0;
  std::string shortText, longText;
  std::uint32_t loadedMessageId = 0;
};

// Kind 2. Part: 4 u16 code, 6 u32 value.
class CFileError : public CRecorderError {
 public:
  CFileError();
  int GetKind() const override { return 2; }
  std::string GetText() const override;
  void Store(ErrorRecordBytes& out) const override;
  void Load(const ErrorRecordBytes& in) override;
  // Chooses the message: by code below 0x7FA0 (and for negative codes), else the track-writer
  // table's (1087 for a code not in it).
  void SetCode(std::uint16_t c);
  void SetValue(std::uint32_t v);

  std::uint32_t value = 0;
  std::string valueText;  // "# %lu" of the value
};

// Kind 3. Part: 4 u32 value.
class CAddressError : public CRecorderError {
 public:
  int GetKind() const override { return 3; }
  std::string GetText() const override;
  void Store(ErrorRecordBytes& out) const override;
  void Load(const ErrorRecordBytes& in) override;

  std::uint32_t value = 0;
};

// The record of the external form's kind (byte 2), loaded from it.
std::unique_ptr<CRecorderError> MakeErrorRecord(const ErrorRecordBytes& in);

// The records of one disc creation, in the order they came. Any thread: every operation takes
// the list's lock; texts are copied out under it.
class CErrorList {
 public:
  CErrorList() = default;
  CErrorList(const CErrorList&) = delete;
  CErrorList& operator=(const CErrorList&) = delete;

  // Takes the record; 1, or 0 when the list could not grow (the record is dropped).
  int Add(std::unique_ptr<CRecorderError> record);
  std::size_t GetCount() const;
  void RemoveAll();
  // Past the end: "", 0 and nothing.
  std::string GetText(std::size_t index) const;
  std::uint32_t GetMessageId(std::size_t index) const;
  std::optional<std::string> GetLongText(std::size_t index) const;
  int GetKind(std::size_t index) const;  // -1 past the end

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<CRecorderError>> records_;  // guarded by lock_
};

}  // namespace device
