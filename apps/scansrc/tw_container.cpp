/*
 * Reads and writes the little-endian blocks that carry capability values between an application
 * and the data source. A wrapper either opens the block the capability already holds, checking its
 * length before items are read, or allocates one and writes the item type that the typed calls
 * test. Lists are filled in order by the append calls, whose running count also limits the
 * enumeration's index setters, so items go in before the current and default index. Beneath the
 * wrappers sit the item-size table and the conversions between float and the 16.16 fixed-point
 * pair.
 */
#include "apps/scansrc/tw_container.h"

#include <cstring>
#include <new>

#include "platform/core/byte_order.h"

namespace scansrc {

namespace le = platform::le;
using namespace platform::twain;

// A string size is the full fixed slot, so a TWTY_STR32 item takes 34 bytes however short its text
// is. The list code refuses a type whose size is 0.
std::size_t ItemSize(std::uint16_t t) {
  switch (t) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    case TWTY_STR32: return 34;
    case TWTY_STR64: return 66;
    case TWTY_STR128: return 130;
    case TWTY_STR255: return 256;
    default: return 0;
  }
}

// Scales to 65536ths, adds half a step and splits the 32-bit result: 1.5 becomes 98304, giving
// Whole 1 and Frac 32768. The scaled value must fit in 32 bits, so f has to stay within what a
// signed 16-bit Whole can hold.
TW_FIX32 FloatToFix32(float f) {
  const auto v = static_cast<std::int32_t>(f * 65536.0 + 0.5);
  return TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
}

// Frac is unsigned and is added to a signed Whole, so -1.5 is held as Whole -2 and Frac 32768.
float Fix32ToFloat(TW_FIX32 x) { return static_cast<float>(x.Whole + x.Frac / 65536.0); }

namespace {
TW_FIX32 getFix(const std::uint8_t* p) { return {static_cast<TW_INT16>(le::get16(p)), le::get16(p + 2)}; }
void putFix(std::uint8_t* p, TW_FIX32 v) {
  le::put16(p, static_cast<std::uint16_t>(v.Whole));
  le::put16(p + 2, v.Frac);
}
void getFrameAt(const std::uint8_t* p, TW_FRAME& f) { f = {getFix(p), getFix(p + 4), getFix(p + 8), getFix(p + 12)}; }
void putFrameAt(std::uint8_t* p, const TW_FRAME& f) {
  putFix(p, f.Left);
  putFix(p + 4, f.Top);
  putFix(p + 8, f.Right);
  putFix(p + 12, f.Bottom);
}
}  // namespace

std::uint16_t CTwContainer::ItemType() const { return le::get16(block_.data()); }

std::span<std::uint8_t> CTwContainer::open() {
  block_ = TwainLock(cap_->hContainer);
  // Two bytes are the least that lets ItemType read its field; each constructor then checks the
  // length its own layout needs.
  if (block_.size() < 2) throw BadContainer();
  return block_;
}

std::span<std::uint8_t> CTwContainer::create(std::uint16_t conType, std::size_t size) {
  const TW_HANDLE h = TwainAlloc(size);
  if (!h) throw std::bad_alloc();
  cap_->hContainer = h;
  cap_->ConType = conType;
  block_ = TwainLock(h);
  return block_;
}

CTwOneValue::CTwOneValue(TW_CAPABILITY* cap) : CTwContainer(cap) {
  open();
  // The type takes two bytes. A frame adds four 4-byte fixed-point numbers, making 18; other types
  // are given one 4-byte slot, making 6.
  if (block_.size() < (ItemType() == TWTY_FRAME ? 18u : 6u)) throw BadContainer();
}

CTwOneValue::CTwOneValue(TW_CAPABILITY* cap, std::uint16_t itemType) : CTwContainer(cap) {
  create(TWON_ONEVALUE, itemType == TWTY_FRAME ? 18 : 6);
  le::put16(block_.data(), itemType);
}

void CTwOneValue::SetValue(std::uint32_t v) { le::put32(block_.data() + 2, v); }
void CTwOneValue::GetValue(std::uint32_t& v) const { v = le::get32(block_.data() + 2); }
void CTwOneValue::GetValueU16(std::uint16_t& v) const { v = le::get16(block_.data() + 2); }
void CTwOneValue::SetFix32(TW_FIX32 v) {
  if (ItemType() == TWTY_FIX32) putFix(block_.data() + 2, v);
}
void CTwOneValue::GetFix32(TW_FIX32& v) const {
  if (ItemType() == TWTY_FIX32) v = getFix(block_.data() + 2);
}
void CTwOneValue::SetFloat(float f) { SetFix32(FloatToFix32(f)); }
void CTwOneValue::GetFloat(float& f) const {
  if (ItemType() == TWTY_FIX32) f = Fix32ToFloat(getFix(block_.data() + 2));
}
void CTwOneValue::SetFrame(const TW_FRAME& f) {
  if (ItemType() == TWTY_FRAME) putFrameAt(block_.data() + 2, f);
}
void CTwOneValue::GetFrame(TW_FRAME& f) const {
  if (ItemType() == TWTY_FRAME) getFrameAt(block_.data() + 2, f);
}

std::uint32_t CTwItemList::NumItems() const { return le::get32(block_.data() + 2); }

void CTwItemList::openList() {
  open();
  // This test has to come first: NumItems reads bytes 2 to 5, and the subtraction below would wrap
  // round for a block shorter than its header.
  if (block_.size() < listAt_) throw BadContainer();
  itemSize_ = ItemSize(ItemType());
  // Dividing the room by the item size, instead of multiplying the claimed count, keeps a huge
  // count from overflowing. A 14-byte array of 16-bit items has room for (14 - 6) / 2 = 4, so a
  // count of 5 is refused.
  if (itemSize_ == 0 || NumItems() > (block_.size() - listAt_) / itemSize_) throw BadContainer();
}

void CTwItemList::createList(std::uint16_t conType, std::uint16_t itemType, std::uint32_t count, std::size_t extra) {
  itemSize_ = ItemSize(itemType);
  if (itemSize_ == 0) throw BadContainer();
  create(conType, count * itemSize_ + extra);
  le::put16(block_.data(), itemType);
  // The full count is written before any item and is the limit for appends. Reads are tested
  // against it too, not against the number appended, so the creator has to append exactly count
  // items.
  le::put32(block_.data() + 2, count);
}

void CTwItemList::AppendInteger(std::uint32_t v) {
  if (!appendable(isInteger())) return;
  std::uint8_t* p = slot(appended_++);
  // Stores the low itemSize_ bytes, lowest first: 0x1234 as a 16-bit item becomes 34 12, and
  // higher bits are dropped.
  for (std::size_t i = 0; i < itemSize_; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void CTwItemList::AppendString(const char* buffer) {
  if (!buffer || !appendable(isString())) return;
  std::memcpy(slot(appended_++), buffer, itemSize_);
}
void CTwItemList::AppendFix32(TW_FIX32 v) {
  if (appendable(ItemType() == TWTY_FIX32)) putFix(slot(appended_++), v);
}
void CTwItemList::AppendFrame(const TW_FRAME& f) {
  if (appendable(ItemType() == TWTY_FRAME)) putFrameAt(slot(appended_++), f);
}
void CTwItemList::AppendFrameInts(const std::int32_t v[4]) {
  const auto fix = [](std::int32_t n) { return TW_FIX32{static_cast<TW_INT16>(n), 0}; };
  AppendFrame(TW_FRAME{fix(v[0]), fix(v[1]), fix(v[2]), fix(v[3])});
}
// Zero-extends, so a TWTY_INT16 of -1 comes out as 65535; a caller wanting the sign has to narrow
// the result itself.
bool CTwItemList::GetInteger(std::uint32_t i, std::uint32_t& out) const {
  if (!readable(isInteger(), i)) return false;
  const std::uint8_t* p = slot(i);
  out = 0;
  for (std::size_t k = 0; k < itemSize_; ++k) out |= std::uint32_t{p[k]} << (8 * k);
  return true;
}
bool CTwItemList::GetIntegerU16(std::uint32_t i, std::uint16_t& out) const {
  std::uint32_t v = 0;
  if (!GetInteger(i, v)) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}
// The copy neither stops at a terminator nor adds one, so out needs room for the whole slot, 256
// bytes for TWTY_STR255.
bool CTwItemList::GetString(std::uint32_t i, char* out) const {
  if (!out || !readable(isString(), i)) return false;
  std::memcpy(out, slot(i), itemSize_);
  return true;
}
bool CTwItemList::GetFix32(std::uint32_t i, TW_FIX32& out) const {
  if (!readable(ItemType() == TWTY_FIX32, i)) return false;
  out = getFix(slot(i));
  return true;
}
bool CTwItemList::GetFloat(std::uint32_t i, float& out) const {
  TW_FIX32 x{};
  if (!GetFix32(i, x)) return false;
  out = Fix32ToFloat(x);
  return true;
}
bool CTwItemList::GetFrame(std::uint32_t i, TW_FRAME& out) const {
  if (!readable(ItemType() == TWTY_FRAME, i)) return false;
  getFrameAt(slot(i), out);
  return true;
}
// Fractions are cut off toward zero, so an edge of 8.5 comes back as 8.
bool CTwItemList::GetFrameInts(std::uint32_t i, std::int32_t out[4]) const {
  TW_FRAME f{};
  if (!GetFrame(i, f)) return false;
  out[0] = static_cast<std::int32_t>(Fix32ToFloat(f.Left));
  out[1] = static_cast<std::int32_t>(Fix32ToFloat(f.Top));
  out[2] = static_cast<std::int32_t>(Fix32ToFloat(f.Right));
  out[3] = static_cast<std::int32_t>(Fix32ToFloat(f.Bottom));
  return true;
}

CTwEnumeration::CTwEnumeration(TW_CAPABILITY* cap) : CTwItemList(cap, 14) { openList(); }
CTwEnumeration::CTwEnumeration(TW_CAPABILITY* cap, std::uint16_t itemType, std::uint32_t count) : CTwItemList(cap, 14) {
  createList(TWON_ENUMERATION, itemType, count, 16);
}
void CTwEnumeration::SetCurrentIndex(std::uint32_t i) {
  // An index is accepted only once its item has been appended. createList does not write the index
  // fields, so the creator sets both.
  if (i < appended_) le::put32(block_.data() + 6, i);
}
void CTwEnumeration::SetDefaultIndex(std::uint32_t i) {
  if (i < appended_) le::put32(block_.data() + 10, i);
}
std::uint32_t CTwEnumeration::GetCurrentIndex() const { return le::get32(block_.data() + 6); }
std::uint32_t CTwEnumeration::GetDefaultIndex() const { return le::get32(block_.data() + 10); }

CTwArray::CTwArray(TW_CAPABILITY* cap) : CTwItemList(cap, 6) { openList(); }
CTwArray::CTwArray(TW_CAPABILITY* cap, std::uint16_t itemType, std::uint32_t count) : CTwItemList(cap, 6) {
  createList(TWON_ARRAY, itemType, count, 8);
}

CTwRange::CTwRange(TW_CAPABILITY* cap) : CTwContainer(cap) {
  open();
  // The type's 2 bytes and five 4-byte fields make 22; the Field values are the byte offsets of
  // those fields.
  if (block_.size() < 22) throw BadContainer();
}
CTwRange::CTwRange(TW_CAPABILITY* cap, std::uint16_t itemType) : CTwContainer(cap) {
  create(TWON_RANGE, 22);
  le::put16(block_.data(), itemType);
}
void CTwRange::Set(Field f, std::uint32_t v) { le::put32(block_.data() + f, v); }
std::uint32_t CTwRange::Get(Field f) const { return le::get32(block_.data() + f); }
void CTwRange::SetFloat(Field f, float v) {
  const TW_FIX32 x = FloatToFix32(v);
  // Whole goes in the low half so that it comes first in memory, as putFix lays it out: 1.5 is
  // 0x80000001. The cast to 16 bits stops a negative Whole from filling the upper half with sign
  // bits.
  Set(f, static_cast<std::uint16_t>(x.Whole) | std::uint32_t{x.Frac} << 16);
}
float CTwRange::GetFloat(Field f) const {
  const std::uint32_t v = Get(f);
  return Fix32ToFloat(TW_FIX32{static_cast<TW_INT16>(v & 0xFFFF), static_cast<TW_UINT16>(v >> 16)});
}

}  // namespace scansrc
