#pragma once
// A small result value for the libraries: ok, or a code with a reason. The legacy number for
// the same outcome is kept beside it for C boundaries and stored records.
#include <string>
#include <utility>

namespace platform {

enum class Errc {
  ok = 0,
  canceled,
  invalidArgument,
  notFound,
  alreadyExists,
  io,
  noSpace,
  corrupt,
  unsupported,
  outOfRange,
  busy,
  noMemory,
};

class [[nodiscard]] Result {
 public:
  Result() = default;
  static Result ok() { return {}; }
  static Result error(Errc code, std::string message, int legacy = -1) {
    Result r;
    r.code_ = code;
    r.message_ = std::move(message);
    r.legacy_ = legacy;
    return r;
  }
  // errno-based failure on a path; the message names both.
  static Result ioError(const std::string& path, int errnoValue);
  static Result canceled() { return error(Errc::canceled, "canceled"); }

  bool isOk() const { return code_ == Errc::ok; }
  explicit operator bool() const { return isOk(); }
  Errc code() const { return code_; }
  const std::string& message() const { return message_; }
  int legacyCode() const { return legacy_; }  // the number the C boundary returns; 0 when ok

 private:
  Errc code_ = Errc::ok;
  std::string message_;
  int legacy_ = 0;
};

// For a run of steps that all go on after one fails: keeps the first failure in `first`.
inline void keepFirstFailure(Result& first, Result next) {
  if (first && !next) first = std::move(next);
}

}  // namespace platform
