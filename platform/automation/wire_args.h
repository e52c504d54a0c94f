#pragma once
// Invoke across processes, without the bus: the values of a call as they travel (D-Bus basic
// types in variants) and the server side of one call: decode the arguments against the member's
// parameter types, call, encode the result and the by-reference outputs.
//
// On the bus: VT_I2 'n', VT_I4 'i', VT_BOOL 'b', VT_R8 and VT_DATE 'd', VT_BSTR 's' (UTF-8; a
// BSTR that is not UTF-8 travels as bytes, 'y'), byte arrays 'y' (ay), VT_DISPATCH 'o' (the
// object's path; kNullObjectPath for no object), VT_EMPTY an empty array of variants ('e').
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/auto_object.h"

namespace platform::automation {

inline constexpr const char* kNullObjectPath = "/none";

struct WireValue {
  char type = 'e';  // n i b d s o y e
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // 's' and 'o'
  std::vector<std::uint8_t> bytes;

  static WireValue Empty() { return {}; }
  static WireValue Int16(std::int16_t v) { return Of('n', v); }
  static WireValue Int32(std::int32_t v) { return Of('i', v); }
  static WireValue Boolean(bool v) { return Of('b', v ? 1 : 0); }
  static WireValue Double(double v) {
    WireValue w = Of('d');
    w.real = v;
    return w;
  }
  static WireValue String(std::string s) {
    WireValue w = Of('s');
    w.text = std::move(s);
    return w;
  }
  static WireValue Path(std::string s) {
    WireValue w = Of('o');
    w.text = std::move(s);
    return w;
  }
  static WireValue Bytes(std::vector<std::uint8_t> b) {
    WireValue w = Of('y');
    w.bytes = std::move(b);
    return w;
  }
  static WireValue Of(char type, std::int64_t integer = 0) {
    WireValue w;
    w.type = type;
    w.integer = integer;
    return w;
  }
};

// The object a path names for this call; a null Ref for kNullObjectPath; `known` false when the
// path names nothing the caller may use.
using ObjectResolver = std::function<Ref<CAutoObject>(const std::string& path, bool& known)>;
// The path under which an object goes to the caller (the server keeps a reference for it).
using ObjectPublisher = std::function<std::string(const Ref<CAutoObject>& object)>;

struct WireReply {
  HRESULT hr = S_OK;
  WireValue result;
  std::vector<WireValue> outputs;  // the by-reference outputs, in parameter order
  ExcepInfo excep;                 // when hr is DISP_E_EXCEPTION
};

bool IsValidUtf8(const std::string& s);
// A variant as it travels; an object is published.
WireValue ToWire(const Variant& v, const ObjectPublisher& publish);
// The same, taking the variant's bytes rather than copying them.
WireValue ToWire(Variant&& v, const ObjectPublisher& publish);
// A value as it arrives; DISP_E_TYPEMISMATCH when it names no object the caller may use.
HRESULT FromWire(const WireValue& w, const ObjectResolver& resolve, Variant& out);
HRESULT FromWire(WireValue&& w, const ObjectResolver& resolve, Variant& out);

// One call of a member by identifier and kind. Arguments for by-reference parameters carry the
// outputs' initial values (or anything, replaced by an empty variant of no use).
WireReply InvokeFromWire(CAutoObject& object, DISPID id, std::uint16_t kind, std::vector<WireValue> args,
                         const ObjectResolver& resolve, const ObjectPublisher& publish);

}  // namespace platform::automation
