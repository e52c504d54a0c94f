#pragma once
// The CD Plus information objects as the disc model keeps and archives them: the information-file
// header with its country table (CInfoCDP, CC_Group), text packets (CInfoPacket) and packet lists
// (CInfoPacketHeader, CSubInfo): their data, defaults, archives and editing. Writing the CD Plus
// files is the disc's (cdplus_files.cpp). User-interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"

namespace engine {

class CC_Group : public platform::CObject {
  DECLARE_SERIAL(CC_Group)
 public:
  CC_Group() = default;
  // Country code, then the two DWORDs.
  void Serialize(platform::CArchive& ar) override;

  std::string countryCode;
  std::uint32_t subInfoBlock = 0;  // held big-endian
  std::uint32_t subInfoSize = 0;   // held big-endian
};

class CInfoCDP : public platform::CObject {
  DECLARE_SERIAL(CInfoCDP)
 public:
  static constexpr std::size_t kMaxGroups = 200;
  CInfoCDP() = default;
  CInfoCDP(const CInfoCDP& other);
  CInfoCDP& operator=(const CInfoCDP& other);

  // An empty text empties the product code.
  void SetProductCode(const std::string& code) { productCode = code; }
  // The array's size, also kept in the group count.
  int GetGroupCount();
  // Appends {code, 0, 0}. With 200 countries present shows message 234 and answers 0.
  int AddGroup(const std::string& code);
  // No range checks: callers stay below the count.
  void GetGroup(int index, CC_Group& out) const;
  void SetGroup(int index, const CC_Group& group);
  const std::string& GetGroupCode(int index) const { return groups[std::size_t(index)]->countryCode; }
  // Identifier, version, product code, two words, the group count byte, then the groups as an
  // object array.
  void Serialize(platform::CArchive& ar) override;

  std::string identifier = "CD_PLUS ";
  std::string version = "0090";
  std::string productCode;
  std::uint16_t firstNumber = 1;
  std::uint16_t secondNumber = 1;
  std::uint8_t groupCount = 0;
  std::vector<std::unique_ptr<CC_Group>> groups;
};

class CInfoPacket : public platform::CObject {
  DECLARE_SERIAL(CInfoPacket)
 public:
  CInfoPacket() = default;
  // Pack type, length, text.
  void Serialize(platform::CArchive& ar) override;

  std::uint8_t packType = 0;
  std::uint8_t length = 0;
  std::string text;  // binary packets keep their bytes here, zeros included
};

class CInfoPacketHeader : public platform::CObject {
  DECLARE_SERIAL(CInfoPacketHeader)
 public:
  // A list for number n (0 for the disc, the track number for a track): one packet of type 1
  // holding n as two digits.
  explicit CInfoPacketHeader(int n = 0);
  CInfoPacketHeader(const CInfoPacketHeader& other);
  CInfoPacketHeader& operator=(const CInfoPacketHeader& other);

  // Before the first packet of a higher type, so equal types keep the order they came in.
  void InsertPacket(std::uint8_t type, const std::string& text);
  std::uint16_t GetCount() const { return static_cast<std::uint16_t>(packets.size()); }
  // Iteration: a position is an index; GetCount() is the end.
  std::size_t GetHeadPosition() const { return 0; }
  // The packet's type and text; advances the position.
  std::uint8_t GetNextPacket(std::size_t& position, std::string& text) const;
  void GetNext(std::size_t& position, CInfoPacket& out) const;
  // The first packet's text of that type, or "".
  std::string GetText(std::uint8_t type) const;
  // The packets as an object list.
  void Serialize(platform::CArchive& ar) override;

  std::vector<std::unique_ptr<CInfoPacket>> packets;  // ascending pack type
};

class CSubInfo : public CInfoPacketHeader {
  DECLARE_SERIAL(CSubInfo)
 public:
  CSubInfo() : CInfoPacketHeader(0) {}
  CSubInfo(const CSubInfo& other) = default;
  CSubInfo& operator=(const CSubInfo& other) = default;

  // Replaces every packet of the type by the first `length` bytes of the text (0: all of it) in
  // packets of 255 bytes; the last one holds the rest, even when nothing is left.
  void SetText(std::uint8_t type, const std::string& text, std::size_t length = 0);
  void RemoveType(std::uint8_t type);
  // Identifier, version, third text, reserved word, then the packet list (replacing the
  // initial packet on loading).
  void Serialize(platform::CArchive& ar) override;

  std::string identifier = "SUB_INFO";
  std::string version = "0090";
  std::string thirdText;
  std::uint16_t reserved = 0;
};

// Big-endian on the disc: reverse the byte order in place.
void SwapWord(void* two);
void SwapDword(void* four);
std::uint16_t SwapWord(std::uint16_t v);
std::uint32_t SwapDword(std::uint32_t v);

// The disc's sub-information by country code (only "US" is used). Archive: count, then each key
// and its object.
void SerializeSubInfoMap(platform::CArchive& ar, std::map<std::string, std::unique_ptr<CSubInfo>>& map);

}  // namespace engine
