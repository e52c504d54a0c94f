#pragma once
// Automation values: the variant of the dispatch interface (VT_* types), and the intrusive
// reference count every automation object carries. Plain C++, no locks: automation objects live
// on one thread (the server's UI thread).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::automation {

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_BYTES = VT_ARRAY | VT_UI1;  // a safe array of bytes

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_OUTOFMEMORY = std::int32_t(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = std::int32_t(0x80070057);
inline constexpr HRESULT E_ACCESSDENIED = std::int32_t(0x80070005);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = std::int32_t(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = std::int32_t(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = std::int32_t(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = std::int32_t(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = std::int32_t(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = std::int32_t(0x8002000E);

// An automation object's reference count. A new object starts at one (its creator's reference);
// the last Release runs OnFinalRelease, which deletes the object.
class CRefCounted {
 public:
  CRefCounted() = default;
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;
  std::uint32_t AddRef() { return ++refs_; }
  std::uint32_t Release() {
    const std::uint32_t left = --refs_;
    if (left == 0) OnFinalRelease();
    return left;
  }
  std::uint32_t refCount() const { return refs_; }

 protected:
  virtual ~CRefCounted() = default;
  virtual void OnFinalRelease() { delete this; }

 private:
  std::uint32_t refs_ = 1;
};

// A counted reference. Adopt takes over a reference the caller already holds (a new object's);
// the constructor from a raw pointer adds one.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  template <class U>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

class CAutoObject;

// A variant. By-reference variants (VT_BYREF | t) point at the caller's variant, which the callee
// writes; everything else is held by value, a dispatch value with a reference.
class Variant {
 public:
  Variant() = default;
  static Variant I2(std::int16_t v) { return Variant(VT_I2, v); }
  static Variant I4(std::int32_t v) { return Variant(VT_I4, v); }
  static Variant Bool(bool v) { return Variant(VT_BOOL, v ? -1 : 0); }
  static Variant R8(double v) {
    Variant r(VT_R8, 0);
    r.real_ = v;
    return r;
  }
  // A date: days since 30 December 1899, the fraction the time of day.
  static Variant Date(double v) {
    Variant r = R8(v);
    r.vt_ = VT_DATE;
    return r;
  }
  static Variant Bstr(std::string s) {
    Variant r(VT_BSTR, 0);
    r.text_ = std::move(s);
    return r;
  }
  static Variant Dispatch(Ref<CAutoObject> d);
  static Variant Bytes(std::vector<std::uint8_t> b) {
    Variant r(VT_BYTES, 0);
    r.bytes_ = std::move(b);
    return r;
  }
  // A by-reference output of type `t` that writes into `target`.
  static Variant ByRef(VARTYPE t, Variant* target) {
    Variant r(VARTYPE(VT_BYREF | t), 0);
    r.ref_ = target;
    return r;
  }

  VARTYPE vt() const { return vt_; }
  bool isEmpty() const { return vt_ == VT_EMPTY; }
  std::int16_t i2() const { return std::int16_t(int_); }
  std::int32_t i4() const { return int_; }
  bool boolVal() const { return int_ != 0; }
  double r8() const { return real_; }
  const std::string& bstr() const { return text_; }
  CAutoObject* dispatch() const;
  Ref<CAutoObject> dispatchRef() const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  Variant* ref() const { return ref_; }

  void Clear() { *this = Variant(); }
  // The value converted to `t` (VT_VARIANT: unchanged). False when the value does not fit the type.
  bool ChangeType(VARTYPE t, Variant& out) const;
  bool operator==(const Variant& o) const;

 private:
  Variant(VARTYPE t, std::int32_t v) : vt_(t), int_(v) {}
  VARTYPE vt_ = VT_EMPTY;
  std::int32_t int_ = 0;
  double real_ = 0;
  std::string text_;
  std::vector<std::uint8_t> bytes_;
  Ref<CRefCounted> disp_;  // a CAutoObject
  Variant* ref_ = nullptr;
};

}  // namespace platform::automation
