#pragma once
// The error an automation member raises: the code of the error table and its text. Thrown inside
// the model and caught where the automation call came in, which hands both to the client.
// Header only, so that libraries without Qt can raise it.
#include <stdexcept>
#include <string>

namespace platform {

class AutomationException : public std::runtime_error {
 public:
  AutomationException(int code, std::string description)
      : std::runtime_error(description), code_(code), description_(std::move(description)) {}
  int code() const noexcept { return code_; }
  const std::string& description() const noexcept { return description_; }

 private:
  int code_;
  std::string description_;
};

}  // namespace platform
