#pragma once
// Calls of automation objects in process, as a client's calls arrive through Invoke.
#include <gtest/gtest.h>

#include <utility>

#include "platform/automation/auto_object.h"

namespace discforge::automation::testing {

using namespace platform::automation;

// The result of a member; an automation error's code goes to `code` (0 when none), or fails the
// test when no place for it is given.
inline Variant Call(CAutoObject& o, const char* name, Args args = {}, std::int32_t* code = nullptr,
                    std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  const DISPID id = o.GetIDOfName(name);
  EXPECT_NE(id, DISPID_UNKNOWN) << o.className() << "." << name;
  Variant r;
  ExcepInfo e;
  const HRESULT hr = o.Invoke(id, kind, args, &r, &e);
  if (code)
    *code = hr == DISP_E_EXCEPTION ? e.code : (hr == S_OK ? 0 : -1);
  else
    EXPECT_EQ(hr, S_OK) << o.className() << "." << name << ": " << e.description;
  return r;
}
inline void Put(CAutoObject& o, const char* name, Variant v, std::int32_t* code = nullptr) {
  Call(o, name, {std::move(v)}, code, DISPATCH_PROPERTYPUT);
}
// The error code of a call (0 when it succeeded).
inline std::int32_t ErrorOf(CAutoObject& o, const char* name, Args args = {},
                            std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  std::int32_t code = 0;
  Call(o, name, std::move(args), &code, kind);
  return code;
}
inline std::int32_t PutError(CAutoObject& o, const char* name, Variant v) {
  std::int32_t code = 0;
  Put(o, name, std::move(v), &code);
  return code;
}
inline Ref<CAutoObject> ObjectOf(const Variant& v) { return v.vt() == VT_DISPATCH ? v.dispatchRef() : nullptr; }

}  // namespace discforge::automation::testing
