/*
 * Keeps, edits and archives the CD Plus information: a header with its country table, and text
 * packets in lists ordered by ascending pack type. The containers own their elements through
 * unique_ptr, so copying one clones the elements. Longer texts go in through SetText, which clears
 * the type and splits the text into pieces that InsertPacket puts in order; RemoveType relies on
 * that order. Where a Serialize has a storing and a loading branch, both must name the same fields
 * in the same order.
 */
#include "model/engine/cdplus_info.h"

#include <algorithm>

#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "model/engine/ob_array.h"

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

CInfoCDP& CInfoCDP::operator=(const CInfoCDP& other) {
  // Without this test, clear() below would destroy the very groups that are about to be copied.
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

int CInfoCDP::GetGroupCount() {
  groupCount = static_cast<std::uint8_t>(groups.size());
  return static_cast<int>(groups.size());
}

int CInfoCDP::AddGroup(const std::string& code) {
  // The limit of 200 also keeps the count within the byte groupCount, which ends at 255.
  if (groups.size() >= kMaxGroups) {
    ShowMessage(kMsgCdPlusCountriesFull);
    return 0;
  }
  auto g = std::make_unique<CC_Group>();
  g->countryCode = code;
  groups.push_back(std::move(g));
  groupCount = static_cast<std::uint8_t>(groups.size());
  return 1;
}

void CInfoCDP::GetGroup(int index, CC_Group& out) const {
  const CC_Group& g = *groups[std::size_t(index)];
  out.countryCode = g.countryCode;
  out.subInfoBlock = g.subInfoBlock;
  out.subInfoSize = g.subInfoSize;
}

void CInfoCDP::SetGroup(int index, const CC_Group& group) {
  CC_Group& g = *groups[std::size_t(index)];
  g.countryCode = group.countryCode;
  g.subInfoBlock = group.subInfoBlock;
  g.subInfoSize = group.subInfoSize;
}

void CInfoCDP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // groups is public and can change without groupCount, so the byte is taken afresh from the
    // array before it is written.
    groupCount = static_cast<std::uint8_t>(groups.size());
    ar << identifier << version << productCode << firstNumber << secondNumber << groupCount;
  } else {
    ar >> identifier >> version >> productCode >> firstNumber >> secondNumber >> groupCount;
  }
  SerializeOwnedArray(ar, groups);
  // Tests the array as loaded, not the stored count byte. By then the fields above are already
  // overwritten, so the object does not get its old state back when this throws.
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
  // The remainder keeps both digits between '0' and '9': 7 gives "07", 12 gives "12" and 100 gives
  // "00".
  const unsigned two = static_cast<unsigned>(n) % 100;
  const char digits[3] = {static_cast<char>('0' + two / 10), static_cast<char>('0' + two % 10), 0};
  first->packType = 1;
  first->text = digits;
  first->length = 2;
  packets.push_back(std::move(first));
}

CInfoPacketHeader::CInfoPacketHeader(const CInfoPacketHeader& other) : CObject() { *this = other; }

CInfoPacketHeader& CInfoPacketHeader::operator=(const CInfoPacketHeader& other) {
  if (this == &other) return *this;
  // Clones into a local vector first, so a failed allocation leaves the present packets untouched.
  std::vector<std::unique_ptr<CInfoPacket>> copy;
  copy.reserve(other.packets.size());
  for (const auto& p : other.packets) copy.push_back(std::make_unique<CInfoPacket>(*p));
  packets = std::move(copy);
  return *this;
}

void CInfoPacketHeader::InsertPacket(std::uint8_t type, const std::string& text) {
  auto p = std::make_unique<CInfoPacket>();
  p->packType = type;
  // The length field is one byte, so a text of 300 bytes loses its last 45 here; SetText cuts its
  // pieces to 255 beforehand.
  p->text = text.substr(0, 255);
  p->length = static_cast<std::uint8_t>(p->text.size());
  // Strictly greater puts the new packet behind its equals: type 2 into 1, 2, 5 lands just before
  // 5. With no higher type it goes to the end.
  const auto at = std::find_if(packets.begin(), packets.end(), [&](const auto& q) { return q->packType > type; });
  packets.insert(at, std::move(p));
}

std::uint8_t CInfoPacketHeader::GetNextPacket(std::size_t& position, std::string& text) const {
  const CInfoPacket& p = *packets[position++];
  text = p.text;
  return p.packType;
}

void CInfoPacketHeader::GetNext(std::size_t& position, CInfoPacket& out) const {
  const CInfoPacket& p = *packets[position++];
  out.packType = p.packType;
  out.length = p.length;
  out.text = p.text;
}

std::string CInfoPacketHeader::GetText(std::uint8_t type) const {
  for (const auto& p : packets)
    if (p->packType == type) return p->text;
  return {};
}

void CInfoPacketHeader::Serialize(CArchive& ar) { SerializeOwnedArray(ar, packets); }

void CSubInfo::SetText(std::uint8_t type, const std::string& text, std::size_t length) {
  // Copied before RemoveType runs, since text may refer to a string inside a packet that is about
  // to be erased.
  std::string rest = length == 0 ? text : text.substr(0, length);
  RemoveType(type);
  // 600 bytes become packets of 255, 255 and 90. Exactly 255 bytes give one full packet and then
  // an empty one.
  while (rest.size() >= 255) {
    InsertPacket(type, rest.substr(0, 255));
    rest.erase(0, 255);
  }
  InsertPacket(type, rest);
}

void CSubInfo::RemoveType(std::uint8_t type) {
  auto it = packets.begin();
  // The ascending order lets the loop stop at the first higher type.
  while (it != packets.end() && (*it)->packType <= type) {
    if ((*it)->packType == type)
      it = packets.erase(it);
    else
      ++it;
  }
}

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
    auto& slot = map[key];
    ar.Forget(slot.get());  // a key stored twice: the later object wins
    // The assignment destroys any earlier object under this key, so Forget has to come first,
    // while that pointer is still valid.
    slot = std::move(info);
  }
}

}  // namespace engine
