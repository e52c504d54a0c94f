/*
 * Loads the layer library, binds its entry points by name and forwards each FUNCn to the pointer
 * of the same number, adding the object's own request where the entry point takes one. The
 * constructor loads, binds and then creates the request; a non-null srb_ therefore proves that
 * every pointer is bound, and the forwarding methods other than FUNC6 test it before they call.
 * The sense getters build on FUNC7 and share result_.
 */
#include "model/scsicmd/aspi_layer.h"

#include <string>

#include "platform/core/dynlib.h"

namespace scsicmd {

struct AspiLayer::Entries {
  Func1 f1 = nullptr;
  Func2 f2 = nullptr;
  Func3 f3 = nullptr;
  Func4 f4 = nullptr;
  Func5 f5 = nullptr;
  Func6 f6 = nullptr;
  Func7 f7 = nullptr;
  Func8 f8 = nullptr;
  Func9 f9 = nullptr;
  Func10 f10 = nullptr;
  Func11 f11 = nullptr;
  Func12 f12 = nullptr;
  Func13 f13 = nullptr;
  Func14 f14 = nullptr;
  Func15 f15 = nullptr;
  Func16 f16 = nullptr;
  Func17 f17 = nullptr;
  Func18 f18 = nullptr;
  Func19 f19 = nullptr;
  Func20 f20 = nullptr;
  Func21 f21 = nullptr;
  Func22 f22 = nullptr;
  Func23 f23 = nullptr;
  Func24 f24 = nullptr;
  Func25 f25 = nullptr;
  Func26 f26 = nullptr;
};

namespace {
// Number and field must belong together: bind(l, 7, e.f7) looks up "FUNC7" and gives it the type
// of f7, and nothing checks that type against the library.
template <class Fn>
bool bind(const platform::DynamicLibrary& lib, int n, Fn& out) {
  const std::string name = "FUNC" + std::to_string(n);
  out = lib.function<Fn>(name.c_str());
  return out != nullptr;
}
}  // namespace

AspiLayer::AspiLayer() : fn_(std::make_unique<Entries>()) {
  // The NT layer lies outside this system; aspilink serves every system.
  if (!platform::DynamicLibrary::load("aspilink", library_)) {
    library_.reset();
    error_ = 1;
    return;
  }
  Entries& e = *fn_;
  const auto& l = *library_;
  // The chain stops at the first missing name: without FUNC9, f1 to f8 are set, f9 to f26 stay
  // null and no request is created. The library stays loaded, so FUNC6 can still answer.
  const bool all = bind(l, 1, e.f1) && bind(l, 2, e.f2) && bind(l, 3, e.f3) && bind(l, 4, e.f4) && bind(l, 5, e.f5) &&
                   bind(l, 6, e.f6) && bind(l, 7, e.f7) && bind(l, 8, e.f8) && bind(l, 9, e.f9) && bind(l, 10, e.f10) &&
                   bind(l, 11, e.f11) && bind(l, 12, e.f12) && bind(l, 13, e.f13) && bind(l, 14, e.f14) &&
                   bind(l, 15, e.f15) && bind(l, 16, e.f16) && bind(l, 17, e.f17) && bind(l, 18, e.f18) &&
                   bind(l, 19, e.f19) && bind(l, 20, e.f20) && bind(l, 21, e.f21) && bind(l, 22, e.f22) &&
                   bind(l, 23, e.f23) && bind(l, 24, e.f24) && bind(l, 25, e.f25) && bind(l, 26, e.f26);
  if (!all) {
    error_ = 1;
    return;
  }
  srb_ = e.f2();
}

AspiLayer::~AspiLayer() {
  // Runs before the members are destroyed, while library_ still keeps the code behind f3 loaded.
  if (srb_ && fn_->f3) fn_->f3(srb_);
  srb_ = nullptr;
}

// The call is evaluated only with a request present, so an unbound pointer is never reached;
// otherwise the answer is 0.
#define WITH_SRB(call) (srb_ ? (call) : 0)

int AspiLayer::FUNC1(LayerInfo* info) { return WITH_SRB(fn_->f1(info)); }
// Passes on a request from the library without storing it; srb_ stays the one the other methods
// use.
Srb AspiLayer::FUNC2() { return srb_ ? fn_->f2() : nullptr; }
int AspiLayer::FUNC3(Srb srb) { return WITH_SRB(fn_->f3(srb)); }
int AspiLayer::FUNC4(HostInfo* info) { return WITH_SRB(fn_->f4(info)); }
// Without a request this answers the stored error word instead of 0, which tells a failed load or
// bind apart.
int AspiLayer::FUNC5() { return srb_ ? fn_->f5(srb_) : error_; }
// Needs no request, so it tests the library and its own pointer instead of srb_.
char* AspiLayer::FUNC6(std::int16_t code) { return library_ && fn_->f6 ? fn_->f6(code) : nullptr; }
int AspiLayer::FUNC7(CommandResult* result) { return WITH_SRB(fn_->f7(result, srb_)); }
int AspiLayer::FUNC8(const TargetAddress* address) { return WITH_SRB(fn_->f8(address, srb_)); }
int AspiLayer::FUNC9(TargetAddress* address) { return WITH_SRB(fn_->f9(address, srb_)); }
int AspiLayer::FUNC10(const std::uint8_t* cdb, std::uint32_t length) { return WITH_SRB(fn_->f10(cdb, length, srb_)); }
int AspiLayer::FUNC11(void* data, std::uint32_t length) { return WITH_SRB(fn_->f11(data, length, srb_)); }
int AspiLayer::FUNC12(std::int16_t direction) { return WITH_SRB(fn_->f12(direction, srb_)); }
std::uint32_t AspiLayer::FUNC13(std::uint32_t size) { return WITH_SRB(fn_->f13(size, srb_)); }
std::uint32_t AspiLayer::FUNC14(std::uint32_t size) { return WITH_SRB(fn_->f14(size, srb_)); }
int AspiLayer::FUNC15(void** out) { return WITH_SRB(fn_->f15(out, srb_)); }
int AspiLayer::FUNC16(void** out) { return WITH_SRB(fn_->f16(out, srb_)); }
int AspiLayer::FUNC17() { return WITH_SRB(fn_->f17(srb_)); }
int AspiLayer::FUNC18(std::uint32_t value) { return WITH_SRB(fn_->f18(value, srb_)); }
std::uint32_t AspiLayer::FUNC19() { return WITH_SRB(fn_->f19(srb_)); }
int AspiLayer::FUNC20() { return WITH_SRB(fn_->f20(srb_)); }
int AspiLayer::FUNC21() { return WITH_SRB(fn_->f21(srb_)); }
int AspiLayer::FUNC24(std::uint32_t value) { return WITH_SRB(fn_->f24(value, srb_)); }
std::uint32_t AspiLayer::FUNC25() { return WITH_SRB(fn_->f25(srb_)); }
int AspiLayer::FUNC26() { return WITH_SRB(fn_->f26()); }
int AspiLayer::FUNC22(std::uint32_t value, std::uint32_t ignored) { return WITH_SRB(fn_->f22(value, ignored, srb_)); }
int AspiLayer::FUNC23(std::uint32_t* out) { return WITH_SRB(fn_->f23(out, srb_)); }

#undef WITH_SRB

// Each of these three getters calls FUNC7 again and refills result_. A 0 can mean a failed call or
// a field that is really 0.
std::uint16_t AspiLayer::SenseKey() { return FUNC7(&result_) ? result_.senseKey : 0; }
std::uint16_t AspiLayer::AdditionalSenseCode() { return FUNC7(&result_) ? result_.asc : 0; }
std::uint16_t AspiLayer::AdditionalSenseQualifier() { return FUNC7(&result_) ? result_.ascq : 0; }

}  // namespace scsicmd
