/*
 * Carries one call from wire values to an object and back: arguments are decoded, matched with the
 * types the member declares, passed to Invoke, and the result and outputs encoded. Objects cross
 * as paths, through the resolver inwards and the publisher outwards. Text that is not valid UTF-8
 * leaves as bytes, and InvokeFromWire turns such bytes back into text where a BSTR is wanted. An
 * argument that fails to decode ends the call before the object is invoked.
 */
#include "platform/automation/wire_args.h"

namespace platform::automation {

bool IsValidUtf8(const std::string& s) {
  // What D-Bus takes as a string: no NUL, no overlong forms, no surrogates, nothing past U+10FFFF.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    // The lead byte gives the count of continuation bytes, `n`, and the top bits of the code
    // point. 0xC3 0xA9 has n = 1 and cp = 3, then (3 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the
    // string is refused before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs this length; 0xC0 0x80 decodes to 0, below 0x80, and is
    // refused.
    const std::uint32_t lowest = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

WireValue ToWire(const Variant& v, const ObjectPublisher& publish) {
  switch (v.vt()) {
    case VT_I2: return WireValue::Int16(v.i2());
    case VT_I4: return WireValue::Int32(v.i4());
    case VT_BOOL: return WireValue::Boolean(v.boolVal());
    case VT_R8:
    case VT_DATE: return WireValue::Double(v.r8());
    case VT_BSTR:
      if (IsValidUtf8(v.bstr())) return WireValue::String(v.bstr());
      return WireValue::Bytes(std::vector<std::uint8_t>(v.bstr().begin(), v.bstr().end()));
    case VT_DISPATCH: return WireValue::Path(v.dispatch() ? publish(v.dispatchRef()) : kNullObjectPath);
    case VT_BYTES: return WireValue::Bytes(v.bytes());
    // By-reference variants also end here, since their type carries the VT_BYREF bit.
    default: return WireValue::Empty();
  }
}

WireValue ToWire(Variant&& v, const ObjectPublisher& publish) {
  if (v.vt() == VT_BYTES) return WireValue::Bytes(std::move(v.bytes()));
  // The cast selects the copying overload; only byte arrays gain from the move.
  return ToWire(static_cast<const Variant&>(v), publish);
}

HRESULT FromWire(WireValue&& w, const ObjectResolver& resolve, Variant& out) {
  if (w.type == 'y') {
    out = Variant::Bytes(std::move(w.bytes));
    return S_OK;
  }
  return FromWire(static_cast<const WireValue&>(w), resolve, out);
}

HRESULT FromWire(const WireValue& w, const ObjectResolver& resolve, Variant& out) {
  switch (w.type) {
    case 'n': out = Variant::I2(std::int16_t(w.integer)); return S_OK;
    case 'i': out = Variant::I4(std::int32_t(w.integer)); return S_OK;
    case 'b': out = Variant::Bool(w.integer != 0); return S_OK;
    // Dates arrive as VT_R8 too, because both types travel as 'd'.
    case 'd': out = Variant::R8(w.real); return S_OK;
    case 's': out = Variant::Bstr(w.text); return S_OK;
    case 'y': out = Variant::Bytes(w.bytes); return S_OK;
    case 'o': {
      if (w.text == kNullObjectPath) {
        out = Variant::Dispatch(nullptr);
        return S_OK;
      }
      bool known = false;
      Ref<CAutoObject> o = resolve(w.text, known);
      // `known` decides, not the returned Ref: a resolver that leaves it false makes the argument
      // a type mismatch.
      if (!known) return DISP_E_TYPEMISMATCH;
      out = Variant::Dispatch(std::move(o));
      return S_OK;
    }
    case 'e': out.Clear(); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

WireReply InvokeFromWire(CAutoObject& object, DISPID id, std::uint16_t kind, std::vector<WireValue> args,
                         const ObjectResolver& resolve, const ObjectPublisher& publish) {
  WireReply reply;
  const DispatchEntry* entry = object.dispatchMap().Find(id);
  if (!entry || !entry->call) {
    reply.hr = DISP_E_MEMBERNOTFOUND;
    return reply;
  }
  const bool put = kind & DISPATCH_PROPERTYPUT;
  // Declared parameter types apply to method calls only. For a property put the first argument
  // takes the property's type, and anything else is passed as it came.
  const bool method = entry->kind == DispatchEntry::Kind::Method && !put;
  Args call(args.size());
  // Outputs live here while the call writes them; `call` points at them.
  std::vector<Variant> outputs(args.size());
  std::vector<std::size_t> outputAt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const VARTYPE want = method && i < entry->params.size()                              ? entry->params[i]
                         : put && entry->kind == DispatchEntry::Kind::Property && i == 0 ? entry->result
                                                                                         : VT_VARIANT;
    Variant v;
    if (HRESULT hr = FromWire(std::move(args[i]), resolve, v); hr != S_OK) {
      reply.hr = hr;
      return reply;
    }
    // A BSTR that travelled as bytes.
    if ((want & ~VT_BYREF) == VT_BSTR && v.vt() == VT_BYTES)
      v = Variant::Bstr(std::string(v.bytes().begin(), v.bytes().end()));
    if (want & VT_BYREF) {
      Variant init;
      // An initial value that does not convert is dropped without failing the call; the output
      // then starts empty.
      if (v.ChangeType(VARTYPE(want & ~VT_BYREF), init)) outputs[i] = std::move(init);
      // The pointer stays valid through the call because `outputs` got its full size up front and
      // never grows.
      call[i] = Variant::ByRef(VARTYPE(want & ~VT_BYREF), &outputs[i]);
      outputAt.push_back(i);
    } else {
      // No numeric conversion happens here: an 'i' sent for a VT_I2 parameter reaches Invoke as
      // VT_I4.
      call[i] = std::move(v);
    }
  }
  Variant result;
  reply.hr = object.Invoke(id, kind, call, &result, &reply.excep);
  // A failed call returns its code and error details alone; no result or output is encoded, so no
  // object is published.
  if (reply.hr != S_OK) return reply;
  reply.result = ToWire(std::move(result), publish);
  for (std::size_t i : outputAt) reply.outputs.push_back(ToWire(std::move(outputs[i]), publish));
  return reply;
}

}  // namespace platform::automation
