#pragma once
// Wrappers around the four capability containers of a TW_CAPABILITY. "Open" wraps the block the
// application sent (its handle's length is checked against ItemType and NumItems: a block that
// claims more than it holds is refused with BadContainer); "Create" allocates a block of an item
// type, stores its handle and container type into the capability, and belongs to the
// application from then on. Typed operations whose type or index test fails change nothing.
// One request at a time; the capability record must outlive the wrapper.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/twain/twain.h"

namespace scansrc {

using platform::twain::TW_CAPABILITY;
using platform::twain::TW_FIX32;
using platform::twain::TW_FRAME;

// An application's container that does not hold what it claims.
struct BadContainer : std::runtime_error {
  BadContainer() : std::runtime_error("bad container") {}
};

std::size_t ItemSize(std::uint16_t itemType);  // 0 for a type outside the protocol's table
TW_FIX32 FloatToFix32(float f);
float Fix32ToFloat(TW_FIX32 x);

class CTwContainer {
 public:
  explicit CTwContainer(TW_CAPABILITY* cap) : cap_(cap) {}
  virtual ~CTwContainer() = default;
  CTwContainer(const CTwContainer&) = delete;
  CTwContainer& operator=(const CTwContainer&) = delete;
  std::uint16_t ItemType() const;

 protected:
  std::span<std::uint8_t> open();  // the application's block; BadContainer when there is none
  std::span<std::uint8_t> create(std::uint16_t conType, std::size_t size);  // bad_alloc when short
  TW_CAPABILITY* cap_;
  std::span<std::uint8_t> block_;
};

class CTwOneValue : public CTwContainer {
 public:
  explicit CTwOneValue(TW_CAPABILITY* cap);                 // open
  CTwOneValue(TW_CAPABILITY* cap, std::uint16_t itemType);  // create
  void SetValue(std::uint32_t v);
  void GetValue(std::uint32_t& v) const;
  void GetValueU16(std::uint16_t& v) const;
  void SetFix32(TW_FIX32 v);
  void GetFix32(TW_FIX32& v) const;
  void SetFloat(float f);
  void GetFloat(float& f) const;
  void SetFrame(const TW_FRAME& f);
  void GetFrame(TW_FRAME& f) const;
  std::uint8_t* ItemPointer() { return block_.data() + 2; }
};

// The enumeration's and the array's items.
class CTwItemList : public CTwContainer {
 public:
  std::uint32_t NumItems() const;
  void AppendInteger(std::uint32_t v);
  void AppendString(const char* buffer);  // item-size bytes
  void AppendFix32(TW_FIX32 v);
  void AppendFloat(float f) { AppendFix32(FloatToFix32(f)); }
  void AppendFrame(const TW_FRAME& f);
  void AppendFrameInts(const std::int32_t v[4]);
  bool GetInteger(std::uint32_t i, std::uint32_t& out) const;
  bool GetIntegerU16(std::uint32_t i, std::uint16_t& out) const;
  bool GetString(std::uint32_t i, char* out) const;
  bool GetFix32(std::uint32_t i, TW_FIX32& out) const;
  bool GetFloat(std::uint32_t i, float& out) const;
  bool GetFrame(std::uint32_t i, TW_FRAME& out) const;
  bool GetFrameInts(std::uint32_t i, std::int32_t out[4]) const;
  std::uint8_t* ItemListPointer() { return block_.data() + listAt_; }
  std::uint32_t AppendCount() const { return appended_; }

 protected:
  CTwItemList(TW_CAPABILITY* cap, std::size_t listAt) : CTwContainer(cap), listAt_(listAt) {}
  void openList();
  void createList(std::uint16_t conType, std::uint16_t itemType, std::uint32_t count, std::size_t extra);
  std::uint8_t* slot(std::uint32_t i) const { return block_.data() + listAt_ + i * itemSize_; }
  bool appendable(bool typeOk) const { return typeOk && appended_ < NumItems(); }
  bool readable(bool typeOk, std::uint32_t i) const { return typeOk && i < NumItems(); }
  bool isInteger() const { return ItemType() <= 6; }
  bool isString() const { return ItemType() >= 9 && ItemType() <= 12; }

  std::size_t listAt_;
  std::size_t itemSize_ = 0;
  std::uint32_t appended_ = 0;
};

class CTwEnumeration : public CTwItemList {
 public:
  explicit CTwEnumeration(TW_CAPABILITY* cap);
  CTwEnumeration(TW_CAPABILITY* cap, std::uint16_t itemType, std::uint32_t count);
  void SetCurrentIndex(std::uint32_t i);
  void SetDefaultIndex(std::uint32_t i);
  std::uint32_t GetCurrentIndex() const;
  std::uint32_t GetDefaultIndex() const;
};

class CTwArray : public CTwItemList {
 public:
  explicit CTwArray(TW_CAPABILITY* cap);
  CTwArray(TW_CAPABILITY* cap, std::uint16_t itemType, std::uint32_t count);
};

class CTwRange : public CTwContainer {
 public:
  enum Field { kMin = 2, kMax = 6, kStep = 10, kDefault = 14, kCurrent = 18 };
  explicit CTwRange(TW_CAPABILITY* cap);
  CTwRange(TW_CAPABILITY* cap, std::uint16_t itemType);
  void Set(Field f, std::uint32_t v);
  std::uint32_t Get(Field f) const;
  void SetFloat(Field f, float v);
  float GetFloat(Field f) const;
};

}  // namespace scansrc
