#pragma once
// The automation error: what a method raises when it fails (code, description, help context), and
// the table of discforge's automation error texts, 11000 to 11050.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::automation {

inline constexpr int kFirstAutoError = 11000;
inline constexpr int kLastAutoError = 11050;

// The error's text as the table holds it (placeholders unformatted); "" outside the table.
const char* AutoErrorText(int code);

class AutomationException : public std::runtime_error {
 public:
  AutomationException(std::int32_t code, std::string description, std::int32_t helpContext, std::string source = {})
      : std::runtime_error(description),
        code_(code),
        description_(std::move(description)),
        helpContext_(helpContext),
        source_(std::move(source)) {}
  std::int32_t code() const { return code_; }
  const std::string& description() const { return description_; }
  std::int32_t helpContext() const { return helpContext_; }
  const std::string& source() const { return source_; }
  void setSource(std::string s) { source_ = std::move(s); }

 private:
  std::int32_t code_;
  std::string description_;
  std::int32_t helpContext_;
  std::string source_;
};

// Raises error `code` with its table text and help context `code`.
[[noreturn]] void ThrowAutoError(int code);
// The three formatted errors, help context 0.
[[noreturn]] void ThrowFileNotFound(const std::string& name);    // 11002
[[noreturn]] void ThrowDeviceErrors(int count);                  // 11013
[[noreturn]] void ThrowZoomOutOfRange(int lowest, int highest);  // 11016

}  // namespace platform::automation
