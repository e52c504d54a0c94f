#pragma once
// Collections and their enumerators. A collection holds no copy of its items: it counts and
// fetches on every call. An enumerator holds a reference to its collection, so a client may let
// the collection go first; the count is taken anew on every Next and Skip, so an enumerator
// follows a collection that grows or shrinks between calls.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/automation/auto_object.h"

namespace platform::automation {

// What an enumerator reads of its collection.
class EnumerableCollection {
 public:
  virtual std::int32_t EnumCount() = 0;
  // A new item object for position n (reference count one), or an automation error.
  virtual Ref<CAutoObject> EnumItem(std::int32_t n) = 0;

 protected:
  ~EnumerableCollection() = default;
};

// The enumerator interface (IEnumVARIANT): no dispatch members of its own.
class CAutoEnum : public CAutoObject {
 public:
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap none;
    return none;
  }
  // Fills up to `count` variants with new item objects; S_FALSE when the end came first.
  // `fetched`, when given, gets the number filled.
  virtual HRESULT Next(std::uint32_t count, Variant* out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(Ref<CAutoEnum>* out) = 0;
};

// The one enumerator shape; `Position` is the width of the position (16 or 32 bits).
template <class Collection, class Position>
class CCollectionEnum : public CAutoEnum {
 public:
  CCollectionEnum(const char* name, Collection& collection, Position position = 0)
      : name_(name), collection_(&collection), pos_(position) {}
  const char* className() const override { return name_; }
  Position position() const { return pos_; }

  HRESULT Next(std::uint32_t count, Variant* out, std::uint32_t* fetched) override {
    for (std::uint32_t i = 0; i < count; ++i) out[i].Clear();
    const std::int64_t total = collection_->EnumCount();
    std::uint32_t filled = 0;
    HRESULT hr = S_OK;
    while (filled < count) {
      if (pos_ >= total) {
        hr = S_FALSE;
        break;
      }
      Ref<CAutoObject> item;
      try {
        item = collection_->EnumItem(std::int32_t(pos_));
      } catch (const AutomationException&) {
        // The collection shrank between the count and the fetch: the end came early.
        hr = S_FALSE;
        break;
      }
      out[filled++] = Variant::Dispatch(std::move(item));
      if (pos_ == std::numeric_limits<Position>::max()) {
        hr = filled < count ? S_FALSE : S_OK;
        break;
      }
      ++pos_;
    }
    if (fetched) *fetched = filled;
    return hr;
  }
  HRESULT Skip(std::uint32_t count) override {
    const std::int64_t total = std::min<std::int64_t>(collection_->EnumCount(), std::numeric_limits<Position>::max());
    const std::int64_t target = std::int64_t(pos_) + count;
    if (target >= total) {
      pos_ = Position(std::max<std::int64_t>(total, pos_));
      return S_FALSE;
    }
    pos_ = Position(target);
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Ref<CAutoEnum>* out) override {
    *out = Ref<CAutoEnum>::Adopt(new CCollectionEnum(name_, *collection_, pos_));
    return S_OK;
  }

 private:
  const char* name_;
  Ref<Collection> collection_;  // held: the enumerator keeps its collection alive
  Position pos_;
};

}  // namespace platform::automation
