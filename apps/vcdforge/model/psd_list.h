#pragma once
// Play sequence descriptor lists: play lists and selection lists (menu pages), linked to each other
// by list id (0 = no list), holding play items by their index in the document's play item array.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"

namespace vcdforge {

// Link types: 0 default, 1 previous, 2 next, 3 return, 4 timeout, 5 + n selection n (1..99).
enum PSDLinkType : int {
  kLinkDefault = 0,
  kLinkPrevious = 1,
  kLinkNext = 2,
  kLinkReturn = 3,
  kLinkTimeout = 4,
  kLinkSelection = 5,
};

// Bit t of the set is link type t.
struct PSDLinkMask {
  std::array<std::uint32_t, 4> words{};
  bool Test(int type) const { return type >= 0 && type < 128 && (words[type / 32] >> (type % 32)) & 1u; }
  void Set(int type) {
    if (type >= 0 && type < 128) words[type / 32] |= 1u << (type % 32);
  }
  void Clear() { words = {}; }
  bool Any() const { return words[0] || words[1] || words[2] || words[3]; }
};

// The highest list id a layout may hold; 0 is "no list" and ids wrap at 16 bits.
constexpr std::uint16_t kMaxListId = 65534;

class CPSDList : public platform::CObject {
 public:
  DECLARE_SERIAL(CPSDList)

  std::string name;
  std::uint16_t listId = 0;
  std::uint16_t prevList = 0;
  std::uint16_t nextList = 0;
  std::uint16_t returnList = 0;

  virtual bool SetLink(std::uint16_t id, int type);
  virtual bool GetLinkMask(PSDLinkMask* mask) const;
  virtual std::uint16_t GetLink(int type) const;
  virtual bool HasLinkTo(std::uint16_t id, PSDLinkMask* mask, int type) const;
  virtual void RemoveLinksTo(std::uint16_t id);
  virtual bool IsEmpty() const { return true; }
  void Serialize(platform::CArchive& ar) override;
};

class CPSDPlayList : public CPSDList {
 public:
  DECLARE_SERIAL(CPSDPlayList)

  std::uint16_t playTimeWord = 0;
  std::uint8_t waitTime = 0;
  std::uint8_t autoPauseWait = 0;
  std::vector<std::uint16_t> playItems;

  bool IsEmpty() const override { return playItems.empty(); }
  // Moves entry `from` behind the entry that was at `after` (-1: to the front); its new position,
  // or -1 when nothing moved.
  int MoveItem(int from, int after);
  void Serialize(platform::CArchive& ar) override;
};

class CPSDSelList : public CPSDList {
 public:
  DECLARE_SERIAL(CPSDSelList)

  std::uint16_t playItem = 0;  // play item index + 1; 0 none
  std::uint16_t defaultList = 0;
  std::uint16_t timeoutList = 0;
  std::uint8_t waitTime = 0;
  std::uint8_t loopCount = 0;
  std::vector<std::uint32_t> selections;  // target << 16 | number, ascending numbers
  std::uint16_t firstSelection = 1;
  std::uint16_t lastSelection = 1;

  bool SetLink(std::uint16_t id, int type) override;
  bool GetLinkMask(PSDLinkMask* mask) const override;
  std::uint16_t GetLink(int type) const override;
  bool HasLinkTo(std::uint16_t id, PSDLinkMask* mask, int type) const override;
  void RemoveLinksTo(std::uint16_t id) override;
  // Target of entry i (selection-number order) and its number; 0 with `number` untouched past the end.
  std::uint16_t GetSelection(int i, std::uint16_t& number) const;
  void RemoveSelection(std::uint16_t number);
  void Serialize(platform::CArchive& ar) override;
};

class CPSDListArray {
 public:
  int GetSize() const { return static_cast<int>(lists_.size()); }
  CPSDList* GetAt(int i) const { return i >= 0 && i < GetSize() ? lists_[static_cast<std::size_t>(i)].get() : nullptr; }
  std::uint16_t NextListId() const { return nextListId_; }

  // Takes the list and gives it the next id; its index. A list already held answers its index.
  // -1 (and the list is not taken) once every id up to kMaxListId has been handed out.
  int AddList(std::unique_ptr<CPSDList> list);
  int IndexOfList(const CPSDList* list) const;
  int FindListById(std::uint16_t id) const;
  int FindListByName(const std::string& name) const;
  std::string GetListName(int index) const;
  // Clears every other list's links to it and hands it back out of the array.
  std::unique_ptr<CPSDList> RemoveList(CPSDList* list);
  bool IsListReferenced(int id) const;
  bool IsPlayItemUsed(int itemIndex) const;
  void OnPlayItemRemoved(int itemIndex);
  // The n-th selection list, counting only selection lists; null when there are fewer.
  CPSDSelList* GetSelList(int n) const;
  void RemoveAll();
  void Serialize(platform::CArchive& ar);

 private:
  std::vector<std::unique_ptr<CPSDList>> lists_;
  std::uint16_t nextListId_ = 1;
};

}  // namespace vcdforge
