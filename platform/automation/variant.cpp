/*
 * Converts and compares variants, and casts between the stored CRefCounted reference and
 * CAutoObject. Conversions to integers and booleans pass through one 64-bit value, which the
 * integer targets then range-check. A failed conversion leaves `out` untouched.
 */
#include "platform/automation/variant.h"

#include <cmath>
#include <limits>

#include "platform/automation/auto_object.h"

namespace platform::automation {

Variant Variant::Dispatch(Ref<CAutoObject> d) {
  Variant r(VT_DISPATCH, 0);
  // Detach and Adopt move the reference without changing the count; null stays null.
  r.disp_ = Ref<CRefCounted>::Adopt(d.Detach());
  return r;
}

CAutoObject* Variant::dispatch() const { return static_cast<CAutoObject*>(disp_.get()); }

Ref<CAutoObject> Variant::dispatchRef() const { return Ref<CAutoObject>(dispatch()); }

bool Variant::ChangeType(VARTYPE t, Variant& out) const {
  if (t == VT_VARIANT || t == vt_) {
    out = *this;
    return true;
  }
  auto integral = [&](std::int64_t& v) {
    switch (vt_) {
      case VT_I2:
      case VT_I4:
      case VT_BOOL: v = int_; return true;
      case VT_R8: {
        // NaN, infinities and large magnitudes must be stopped before llround, whose result is
        // unspecified when it does not fit.
        if (!std::isfinite(real_) || std::fabs(real_) > 2147483647.0) return false;
        // Halves round away from zero: 2.5 gives 3, -2.5 gives -3. 0.4 gives 0, hence false as
        // VT_BOOL.
        v = std::llround(real_);
        return true;
      }
      default: return false;
    }
  };
  std::int64_t v = 0;
  switch (t) {
    case VT_I2:
      // An I4 of 40000 fails here instead of wrapping.
      if (!integral(v) || v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        return false;
      out = I2(std::int16_t(v));
      return true;
    case VT_I4:
      if (!integral(v) || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
      out = I4(std::int32_t(v));
      return true;
    case VT_BOOL:
      if (!integral(v)) return false;
      out = Bool(v != 0);
      return true;
    case VT_R8:
    case VT_DATE:
      if (vt_ == VT_R8 || vt_ == VT_DATE) {
        out = t == VT_R8 ? R8(real_) : Date(real_);
        return true;
      }
      // Booleans are refused, although they do convert to integers.
      if (vt_ != VT_I2 && vt_ != VT_I4) return false;
      out = t == VT_R8 ? R8(int_) : Date(int_);
      return true;
    case VT_DISPATCH:
      // No object is a null dispatch argument.
      if (vt_ != VT_EMPTY) return false;
      out = Dispatch(nullptr);
      return true;
    default: return false;
  }
}

bool Variant::operator==(const Variant& o) const {
  // Nothing is converted first, so I2(5) and I4(5) differ.
  if (vt_ != o.vt_) return false;
  switch (vt_ & ~VT_BYREF) {
    case VT_R8:
    case VT_DATE: return real_ == o.real_;
    case VT_BSTR: return text_ == o.text_;
    case VT_DISPATCH: return disp_.get() == o.disp_.get();
    case VT_BYTES: return bytes_ == o.bytes_;
    default: return int_ == o.int_ && ref_ == o.ref_;
  }
}

}  // namespace platform::automation
