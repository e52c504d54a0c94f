#pragma once
// The disc a recording expects or finds (CTargetDisc), and the table of contents read back from a
// recorder (CDiscToc). The disc model keeps one CTargetDisc as its write plan; the recorder output
// keeps one for the disc it expects and one for the disc in the recorder.
// Plain data: one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"

namespace device {

class CTargetDisc : public platform::CObject {
  DECLARE_SERIAL(CTargetDisc)
 public:
  CTargetDisc() = default;
  CTargetDisc(const CTargetDisc&) = default;
  CTargetDisc& operator=(const CTargetDisc&) = default;

  // Numbers to 0, name empty.
  void Reset();
  // Signature, blocks, tracks or next address differ (the blank flag and name are not compared).
  bool Differs(const CTargetDisc& other) const;

  // u16 version 0, u16 blank flag, u32 signature, u32 blocks, u16 tracks, u32 next address,
  // string name. Loading another version throws CArchiveException(badSchema).
  void Serialize(platform::CArchive& ar) override;

  // The first field: for a disc in the recorder or an expected disc, whether it is (must be)
  // blank; the write plan uses the same field as its close flag (1 = close the disc after this
  // session).
  std::uint32_t blankDisc = 0;
  std::uint32_t signature = 0;    // disc identifier; 0 when not known
  std::uint32_t blocks = 0;       // expected: blocks needed; found: free blocks
  std::uint16_t tracks = 0;       // expected: tracks needed; found: free tracks
  std::uint32_t nextAddress = 0;  // next writable block
  std::string name;               // what the user is asked for; empty: no name

  std::uint32_t closeFlag() const { return blankDisc; }
  void setCloseFlag(std::uint32_t v) { blankDisc = v; }
};

// One track of a table of contents.
struct CTocTrack {
  std::uint8_t number = 0;
  std::uint8_t control = 0;  // control nibble high; 0x40 marks a data track
  std::uint32_t start = 0;   // start address
};

// One session entry (and the closing entry) as the recorder driver reports it; nothing in the
// program interprets the four values beyond carrying them.
struct CTocSession {
  std::uint8_t byte0 = 0;
  std::uint8_t byte1 = 0;
  std::uint32_t value0 = 0;
  std::uint32_t value1 = 0;
};

class CDiscToc {
 public:
  static constexpr std::size_t kMaxEntries = 99;

  CDiscToc() = default;
  CDiscToc(const CDiscToc&) = delete;
  CDiscToc& operator=(const CDiscToc&) = delete;

  void Clear();
  // 1, or 0 without adding when 99 entries are held.
  int AddTrack(std::unique_ptr<CTocTrack> entry);
  int AddSession(std::unique_ptr<CTocSession> entry);
  void SetClosing(std::unique_ptr<CTocSession> entry);

  const CTocTrack* GetTrack(std::uint8_t index) const;  // nullptr past the end
  std::uint8_t GetTrackCount() const { return static_cast<std::uint8_t>(tracks_.size()); }
  const CTocSession* GetSession(std::uint8_t index) const;
  std::uint8_t GetSessionCount() const { return static_cast<std::uint8_t>(sessions_.size()); }
  const CTocSession* GetClosing() const { return closing_.get(); }

 private:
  std::vector<std::unique_ptr<CTocTrack>> tracks_;
  std::vector<std::unique_ptr<CTocSession>> sessions_;
  std::unique_ptr<CTocSession> closing_;
};

}  // namespace device
