#pragma once
// The CD Plus information objects as the disc model keeps and archives them: the information-file
// header with its country table (CInfoCDP, CC_Group), text packets (CInfoPacket) and packet lists
// (CInfoPacketHeader, CSubInfo). Here their data, defaults and archives; editing them and writing
// the CD Plus files belong to the CD Plus code. User-interface thread.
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
  // The packets as an object list.
  void Serialize(platform::CArchive& ar) override;

  std::vector<std::unique_ptr<CInfoPacket>> packets;  // ascending pack type
};

class CSubInfo : public CInfoPacketHeader {
  DECLARE_SERIAL(CSubInfo)
 public:
  CSubInfo() : CInfoPacketHeader(0) {}
  // Identifier, version, third text, reserved word, then the packet list (replacing the
  // initial packet on loading).
  void Serialize(platform::CArchive& ar) override;

  std::string identifier = "SUB_INFO";
  std::string version = "0090";
  std::string thirdText;
  std::uint16_t reserved = 0;
};

// The disc's sub-information by country code (only "US" is used). Archive: count, then each key
// and its object.
void SerializeSubInfoMap(platform::CArchive& ar, std::map<std::string, std::unique_ptr<CSubInfo>>& map);

}  // namespace engine
