/*
 * Gives tests two automation classes whose members are lambdas in a dispatch map; a lambda
 * receives the object as a CAutoObject& and casts it back to reach its fields. Lookups build a new
 * CTestItem from the string at a position, so asking twice for one name yields two distinct
 * objects. The names sit in a shared_ptr vector, so an Add shows in the test's list and the test's
 * own edits show in Count. Constructors and destructors of both classes adjust one global counter,
 * which exposes a reference that was not released.
 */
#pragma once
// A small collection of named items over a list the test owns, the way the real collections
// point into the layout: `Count`, `Item` (by name), `ItemByID`, `Add`, `_NewEnum`, the default
// `Item`; plus members that take and give every argument kind.
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/auto_enum.h"

namespace automation_test {

using namespace platform::automation;

// Inline, so all translation units share one counter; not atomic, so objects must live and die on
// one thread.
inline int liveObjects = 0;

class CTestItem : public CAutoObject {
 public:
  explicit CTestItem(std::string name) : name_(std::move(name)) { ++liveObjects; }
  ~CTestItem() override { --liveObjects; }
  const char* className() const override { return "CTestItem"; }
  const DispatchMap& dispatchMap() const override {
    // Built on the first call and shared by all instances, so a handler must use its argument and
    // cannot capture `this`.
    static const DispatchMap map = DispatchMap().property(
        "Name", VT_BSTR, [](CAutoObject& s, Args&) { return Variant::Bstr(static_cast<CTestItem&>(s).name_); });
    return map;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class CTestCollection : public CAutoObject, public EnumerableCollection {
 public:
  using Enum = CCollectionEnum<CTestCollection, std::int32_t>;
  explicit CTestCollection(std::shared_ptr<std::vector<std::string>> names) : names_(std::move(names)) {
    ++liveObjects;
  }
  ~CTestCollection() override { --liveObjects; }
  const char* className() const override { return "CTestCollection"; }
  std::int32_t EnumCount() override { return std::int32_t(names_->size()); }
  Ref<CAutoObject> EnumItem(std::int32_t n) override {
    // Positions are zero-based: with three names, 0 to 2 are valid, while -1 and 3 raise the
    // error.
    if (n < 0 || std::size_t(n) >= names_->size()) ThrowAutoError(11017);
    // Adopt takes over the count of one that a new object starts with; the raw-pointer constructor
    // would make it two and the item would never be deleted.
    return Ref<CAutoObject>::Adopt(new CTestItem((*names_)[std::size_t(n)]));
  }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map =
        DispatchMap()
            .property("Count", VT_I4, [](CAutoObject& s, Args&) { return Variant::I4(self(s).EnumCount()); })
            .method("Item", VT_DISPATCH, {VT_BSTR},
                    [](CAutoObject& s, Args& a) {
                      auto& names = *self(s).names_;
                      // Exact, case-sensitive scan. With duplicate names the first wins; later
                      // ones remain reachable by position.
                      for (std::size_t i = 0; i < names.size(); ++i)
                        if (names[i] == a[0].bstr()) return Variant::Dispatch(self(s).EnumItem(std::int32_t(i)));
                      ThrowFileNotFound(a[0].bstr());
                    })
            .method("ItemByID", VT_DISPATCH, {VT_I4},
                    [](CAutoObject& s, Args& a) { return Variant::Dispatch(self(s).EnumItem(a[0].i4())); })
            .method("Add", VT_EMPTY, {VT_BSTR},
                    [](CAutoObject& s, Args& a) {
                      self(s).names_->push_back(a[0].bstr());
                      return Variant();
                    })
            .newEnum([](CAutoObject& s, Args&) {
              return Variant::Dispatch(Ref<CAutoObject>::Adopt(new Enum("CTestEnum", self(s))));
            })
            // Every argument kind: a number, a flag, a text, bytes, an object, an output.
            .method("Describe", VT_BSTR, {VT_I2, VT_BOOL, VT_BSTR, VT_BYTES, VT_DISPATCH, VARTYPE(VT_BYREF | VT_I4)},
                    [](CAutoObject&, Args& a) {
                      auto* item = FromDispatch<CTestItem>(a[4]);
                      *a[5].ref() = Variant::I4(std::int32_t(a[3].bytes().size()) + a[0].i2());
                      return Variant::Bstr(std::to_string(a[0].i2()) + (a[1].boolVal() ? "+" : "-") + a[2].bstr() +
                                           ":" + (item ? item->name() : std::string("none")));
                    })
            .method("Reverse", VT_BYTES, {VT_BYTES},
                    [](CAutoObject&, Args& a) {
                      return Variant::Bytes(std::vector<std::uint8_t>(a[0].bytes().rbegin(), a[0].bytes().rend()));
                    })
            .property(
                "Zoom", VT_I2, [](CAutoObject& s, Args&) { return Variant::I2(self(s).zoom_); },
                [](CAutoObject& s, const Variant& v) {
                  // Both limits are accepted, and the check comes before the store so that a
                  // refused value leaves the old zoom.
                  if (v.i2() < 24 || v.i2() > 1600) ThrowZoomOutOfRange(24, 1600);
                  self(s).zoom_ = v.i2();
                })
            .method("Fail", VT_EMPTY, {},
                    [](CAutoObject&, Args&) -> Variant { throw std::runtime_error("work failed"); })
            // Calls a method of the caller's object; whether it ran.
            .method("Notify", VT_BOOL, {VT_DISPATCH, VT_BSTR},
                    [](CAutoObject&, Args& a) {
                      CAutoObject* target = a[0].dispatch();
                      if (!target) return Variant::Bool(false);
                      const DISPID id = target->GetIDOfName(a[1].bstr());
                      // An unknown name is answered with false, not an error.
                      if (id == DISPID_UNKNOWN) return Variant::Bool(false);
                      Args none;
                      // The target's own result and error details are dropped; a code other than
                      // S_OK just becomes false.
                      return Variant::Bool(target->Invoke(id, DISPATCH_METHOD, none, nullptr, nullptr) == S_OK);
                    })
            .defaultItem();
    return map;
  }

 private:
  // The unchecked cast holds because these handlers are reached through this class's own
  // dispatchMap().
  static CTestCollection& self(CAutoObject& s) { return static_cast<CTestCollection&>(s); }
  std::shared_ptr<std::vector<std::string>> names_;
  std::int16_t zoom_ = 100;
};

}  // namespace automation_test
