#pragma once
// The data source's exceptions: each is built with (culprit, code, operation text), writes a short
// report to its culprit's log, and is thrown by value; every export and triplet catches them and
// answers a protocol code instead. One subclass per module adds codes from 0x100 up.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace scansrc {

class CErrorLog;
class ScannerDS;

enum : std::uint32_t {
  EX_NONE = 0,
  EX_RES_NOT_ALLOC = 1,
  EX_MEMORY = 2,
  EX_NOT_SUPPORTED = 3,
  EX_FILE = 4,
  EX_FILE_READ_ONLY = 5,
  EX_FILE_NOT_FOUND = 6,
  EX_LOG = 7,
  EX_FILE_OPEN = 9,
  EX_ERROR = 10,
  EX_USER_CANCEL = 11,
};

class CCException : public std::exception {
 public:
  CCException(const void* culprit, std::uint32_t code, std::string text)
      : culprit_(culprit), text_(std::move(text)), code_(code) {}
  const char* what() const noexcept override { return text_.c_str(); }

  void SetCode(std::uint32_t code) { code_ = code; }
  std::uint32_t GetCode() const { return code_; }
  void SetCulprit(const void* culprit) { culprit_ = culprit; }
  const void* GetCulprit() const { return culprit_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& GetText() const { return text_; }

  virtual std::string_view GetName() const;
  // "** exception NAME in TEXT!", "** Culprit:", the culprit line(s), " ".
  virtual void Log() const;
  virtual void LogCulprit() const {}
  void LogText(std::string_view text) const;
  virtual CErrorLog* GetLog() const { return nullptr; }

 private:
  const void* culprit_;
  std::string text_;
  std::uint32_t code_;
};

// What is thrown when memory runs out while an exception is built or reported; its culprit is
// that exception, whose log it reports to.
class CCMemoryException : public CCException {
 public:
  explicit CCMemoryException(const CCException* culprit, std::string text)
      : CCException(culprit, EX_MEMORY, std::move(text)), log_(culprit ? culprit->GetLog() : nullptr) {}
  void Log() const override;
  CErrorLog* GetLog() const override { return log_; }

 private:
  CErrorLog* log_;
};

enum : std::uint32_t {
  EX_ENTRY_POINT = 0x100,
  EX_NOT_INITIALIZED = 0x200,
  EX_INVALID_PARAMS = 0x300,
  EX_UNUSABLE = 0x400,
  EX_CALLER_NOT_FOUND = 0x500,
  EX_SCAN_FAILED = 0x600,
  EX_PAGE_FAILED = 0x700,
};

class CCScannerDSException : public CCException {
 public:
  CCScannerDSException(const ScannerDS* culprit, std::uint32_t code, std::string text);
  std::string_view GetName() const override;
  CErrorLog* GetLog() const override { return log_; }

 private:
  CErrorLog* log_;
};

// The raising pattern: build, report, throw. Running out of memory on the way throws a
// CCMemoryException in its place.
template <class E, class... Args>
[[noreturn]] void Raise(Args&&... args) {
  try {
    E e(std::forward<Args>(args)...);
    e.Log();
    throw e;
  } catch (const std::bad_alloc&) {
    CCMemoryException m(nullptr, "CCException::Log");
    throw m;
  }
}

}  // namespace scansrc
