/*
 * Stores and loads the CD Plus information objects, and copies or prefills some of them. Each
 * Serialize keeps one field order for both directions, so a change to one branch must be matched
 * in the other or the rest of the archive is read out of step. Containers own their objects
 * through unique_ptr; arrays go through SerializeOwnedArray, while the sub-information map has its
 * own loop of keys and objects.
 */
#include "discforge/engine/cdplus_info.h"


#include "discforge/engine/ob_array.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CC_Group, CObject, 1)
IMPLEMENT_SERIAL(CInfoCDP, CObject, 1)
IMPLEMENT_SERIAL(CInfoPacket, CObject, 1)
IMPLEMENT_SERIAL(CInfoPacketHeader, CObject, 1)
IMPLEMENT_SERIAL(CSubInfo, CInfoPacketHeader, 1)

void CC_Group::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    ar << countryCode << subInfoBlock << subInfoSize;
  else
    ar >> countryCode >> subInfoBlock >> subInfoSize;
}

CInfoCDP::CInfoCDP(const CInfoCDP& other) : CObject() { *this = other; }

// Copies deeply: every CC_Group is cloned, so the two objects share none. Each source pointer is
// dereferenced and must not be null.
CInfoCDP& CInfoCDP::operator=(const CInfoCDP& other) {
  // Without this test, groups.clear() below would destroy the source's groups before they were
  // copied.
  if (this == &other) return *this;
  identifier = other.identifier;
  version = other.version;
  productCode = other.productCode;
  firstNumber = other.firstNumber;
  secondNumber = other.secondNumber;
  groupCount = other.groupCount;
  groups.clear();
  for (const auto& g : other.groups) groups.push_back(std::make_unique<CC_Group>(*g));
  return *this;
}

void CInfoCDP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Refreshed from the vector, so a stale groupCount never reaches the archive.
    groupCount = static_cast<std::uint8_t>(groups.size());
    ar << identifier << version << productCode << firstNumber << secondNumber << groupCount;
  } else {
    ar >> identifier >> version >> productCode >> firstNumber >> secondNumber >> groupCount;
  }
  SerializeOwnedArray(ar, groups);
  if (ar.IsLoading() && groups.size() > kMaxGroups)
    throw CArchiveException(CArchiveException::generic, "more than 200 CD Plus countries");
}

void CInfoPacket::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    ar << packType << length << text;
  else
    ar >> packType >> length >> text;
}

CInfoPacketHeader::CInfoPacketHeader(int n) {
  auto first = std::make_unique<CInfoPacket>();
  // The unsigned remainder keeps both characters within '0' to '9': 7 gives "07", 123 gives "23".
  const unsigned two = static_cast<unsigned>(n) % 100;
  const char digits[3] = {static_cast<char>('0' + two / 10), static_cast<char>('0' + two % 10), 0};
  first->packType = 1;
  first->text = digits;
  first->length = 2;
  packets.push_back(std::move(first));
}

void CInfoPacketHeader::Serialize(CArchive& ar) { SerializeOwnedArray(ar, packets); }

void CSubInfo::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    ar << identifier << version << thirdText << reserved;
  else
    ar >> identifier >> version >> thirdText >> reserved;
  CInfoPacketHeader::Serialize(ar);
}

void SerializeSubInfoMap(CArchive& ar, std::map<std::string, std::unique_ptr<CSubInfo>>& map) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(map.size()));
    for (const auto& [key, info] : map) {
      ar << key;
      ar.WriteObject(info.get());
    }
    return;
  }
  map.clear();
  const std::uint32_t n = ar.ReadCount(3);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string key;
    ar >> key;
    std::unique_ptr<CSubInfo> info = ar.ReadOwned<CSubInfo>();
    if (!info) throw CArchiveException(CArchiveException::generic, "null CD Plus sub-information");
    // A repeated key replaces the earlier object, which is then freed.
    map[key] = std::move(info);
  }
}

}  // namespace engine
