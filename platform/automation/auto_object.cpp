#include "platform/automation/auto_object.h"

#include <strings.h>

#include "platform/automation/auto_errors.h"
#include "platform/automation/wire_args.h"

namespace platform::automation {

DispatchMap& DispatchMap::method(std::string name, VARTYPE result, std::vector<VARTYPE> params, MethodFn fn) {
  DispatchEntry e;
  e.name = std::move(name);
  e.result = result;
  e.params = std::move(params);
  e.call = std::move(fn);
  entries_.push_back(std::move(e));
  return *this;
}

DispatchMap& DispatchMap::property(std::string name, VARTYPE type, MethodFn get, SetterFn set) {
  DispatchEntry e;
  e.name = std::move(name);
  e.kind = DispatchEntry::Kind::Property;
  e.result = type;
  e.call = std::move(get);
  e.set = std::move(set);
  entries_.push_back(std::move(e));
  return *this;
}

DispatchMap& DispatchMap::newEnum(MethodFn fn) {
  method("_NewEnum", VT_DISPATCH, {}, std::move(fn));
  entries_.back().fixedId = DISPID_NEWENUM;
  return *this;
}

DispatchMap& DispatchMap::defaultItem() {
  DispatchEntry e;
  e.name = "Item";
  e.kind = DispatchEntry::Kind::Alias;
  e.result = VT_VARIANT;
  entries_.push_back(std::move(e));
  return *this;
}

DISPID DispatchMap::GetIDOfName(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (::strcasecmp(entries_[i].name.c_str(), name.c_str()) == 0) return DISPID(i + 1);
  return DISPID_UNKNOWN;
}

const DispatchEntry* DispatchMap::Find(DISPID id) const {
  if (id == DISPID_VALUE) {
    for (const DispatchEntry& e : entries_)
      if (e.name == "Item" && e.kind != DispatchEntry::Kind::Alias) return &e;
    return nullptr;
  }
  if (id < 0) {
    for (const DispatchEntry& e : entries_)
      if (e.fixedId == id) return &e;
    return nullptr;
  }
  if (std::size_t(id) > entries_.size()) return nullptr;
  const DispatchEntry& e = entries_[std::size_t(id) - 1];
  // The default-value entry answers by the first `Item`.
  return e.kind == DispatchEntry::Kind::Alias ? Find(DISPID_VALUE) : &e;
}

HRESULT CAutoObject::Invoke(DISPID id, std::uint16_t kind, Args& args, Variant* result, ExcepInfo* excep) {
  const DispatchEntry* e = dispatchMap().Find(id);
  if (!e || !e->call) return DISP_E_MEMBERNOTFOUND;
  const bool put = kind & DISPATCH_PROPERTYPUT;
  if (put && (e->kind != DispatchEntry::Kind::Property || !e->set)) return DISP_E_MEMBERNOTFOUND;
  if (!put && e->kind == DispatchEntry::Kind::Property && !(kind & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (!put && e->kind == DispatchEntry::Kind::Method && !(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  const std::vector<VARTYPE> setterParam{e->result};
  const std::vector<VARTYPE>& params =
      put ? setterParam : (e->kind == DispatchEntry::Kind::Property ? std::vector<VARTYPE>{} : e->params);
  if (args.size() != params.size()) return DISP_E_BADPARAMCOUNT;
  // Arguments of the member's types go as they are (byte arrays are not copied); the others are
  // converted into a copy.
  bool exact = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const VARTYPE want = params[i];
    if (want & VT_BYREF) {
      // An output: the caller's variant, written through.
      if (!(args[i].vt() & VT_BYREF) || !args[i].ref()) return DISP_E_TYPEMISMATCH;
    } else if (want == VT_BYTES) {
      if (args[i].vt() != VT_BYTES) return DISP_E_TYPEMISMATCH;
    } else if (want != VT_VARIANT && args[i].vt() != want) {
      exact = false;
    }
  }
  Args converted;
  if (!exact) {
    converted.resize(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      const VARTYPE want = params[i];
      if ((want & VT_BYREF) || want == VT_BYTES)
        converted[i] = args[i];
      else if (!args[i].ChangeType(want, converted[i]))
        return DISP_E_TYPEMISMATCH;
    }
  }
  Args& callArgs = exact ? args : converted;
  // A text is a name or a path: one with a NUL or bytes that are no UTF-8 names nothing the member
  // could act on (a NUL would cut it where the system reads it), so it is refused before any work.
  for (std::size_t i = 0; i < callArgs.size(); ++i)
    if (callArgs[i].vt() == VT_BSTR && !IsValidUtf8(callArgs[i].bstr())) {
      if (excep) *excep = {11033, AutoErrorText(11033), {}, 11033};
      return DISP_E_EXCEPTION;
    }
  try {
    // A copy of `this` keeps the object while its member runs (a member may let the last
    // outside reference go).
    Ref<CAutoObject> self(this);
    if (put) {
      e->set(*this, callArgs[0]);
      if (result) result->Clear();
    } else {
      Variant r = e->call(*this, callArgs);
      if (result) *result = std::move(r);
    }
    return S_OK;
  } catch (const AutomationException& x) {
    if (excep) *excep = {x.code(), x.description(), x.source(), x.helpContext()};
  } catch (const std::exception&) {
    if (excep) *excep = {11032, AutoErrorText(11032), {}, 11032};
  }
  return DISP_E_EXCEPTION;
}

}  // namespace platform::automation
