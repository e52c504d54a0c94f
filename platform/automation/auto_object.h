#pragma once
// Automation objects: a dispatch map binds member names to functions; dispatch identifiers are
// the 1-based positions of the entries (every entry counts), `_NewEnum` answers at -4 as well,
// and identifier 0 (the default value) is the first entry named `Item`. Names compare without
// regard to case. One thread: the server's UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/auto_errors.h"
#include "platform/automation/variant.h"

namespace platform::automation {

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Invoke kinds (flags).
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;

class CAutoObject;
// Arguments in call order (not reversed as a dispatch call's wire order has them).
using Args = std::vector<Variant>;
using MethodFn = std::function<Variant(CAutoObject& self, Args& args)>;
using SetterFn = std::function<void(CAutoObject& self, const Variant& value)>;

struct DispatchEntry {
  enum class Kind { Method, Property, Alias };
  std::string name;
  Kind kind = Kind::Method;
  VARTYPE result = VT_EMPTY;
  std::vector<VARTYPE> params;  // VT_BYREF | t for an output
  MethodFn call;                // a method, or a property's getter
  SetterFn set;                 // a property's setter; none: read-only
  DISPID fixedId = DISPID_UNKNOWN;
};

class DispatchMap {
 public:
  DispatchMap() = default;
  DispatchMap(std::initializer_list<DispatchEntry> entries) : entries_(entries) {}
  DispatchMap& method(std::string name, VARTYPE result, std::vector<VARTYPE> params, MethodFn fn);
  DispatchMap& property(std::string name, VARTYPE type, MethodFn get, SetterFn set = {});
  // `_NewEnum`: a method answering a new enumerator, at -4 and at its position.
  DispatchMap& newEnum(MethodFn fn);
  // The default-value entry `Item` that closes a collection's map.
  DispatchMap& defaultItem();

  // The identifier of a name; DISPID_UNKNOWN when no entry has it.
  DISPID GetIDOfName(const std::string& name) const;
  // The entry answering an identifier, nullptr when none does.
  const DispatchEntry* Find(DISPID id) const;
  const std::vector<DispatchEntry>& entries() const { return entries_; }

 private:
  std::vector<DispatchEntry> entries_;
};

// What Invoke answers besides the result: the exception of a failed call.
struct ExcepInfo {
  std::int32_t code = 0;
  std::string description;
  std::string source;
  std::int32_t helpContext = 0;
};

// The base of every automation object: the reference count, the class name and the dispatch map.
class CAutoObject : public CRefCounted {
 public:
  // The class's run-time name ("CAutoRecorders"), for kind tests of arguments.
  virtual const char* className() const = 0;
  virtual const DispatchMap& dispatchMap() const = 0;

  virtual DISPID GetIDOfName(const std::string& name) const { return dispatchMap().GetIDOfName(name); }
  // Calls a member: checks the kind and the argument count, converts the arguments to the
  // entry's types (outputs stay references), runs it. An automation error becomes
  // DISP_E_EXCEPTION with `excep` filled; any other exception raised by the work becomes 11032.
  // A proxy of another process's object overrides both.
  virtual HRESULT Invoke(DISPID id, std::uint16_t kind, Args& args, Variant* result, ExcepInfo* excep);
};

// The argument as the class a method expects, or nullptr: what a dispatch argument of another
// class or of another server gives.
template <class T>
T* FromDispatch(const Variant& v) {
  return v.vt() == VT_DISPATCH ? dynamic_cast<T*>(v.dispatch()) : nullptr;
}

}  // namespace platform::automation
