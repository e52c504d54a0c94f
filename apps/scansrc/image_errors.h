#pragma once
// The exceptions of the image pipeline: the image buffer, the DIB holder, the image information
// object and the temporary paths. Each names its own codes and passes others to the base.
#include <string>

#include "apps/scansrc/exceptions.h"

namespace scansrc {

enum : std::uint32_t {  // CCImageException
  EX_OUT_OF_SEQ = 0x100,
  EX_FILE_SEEK = 0x200,
  EX_FILE_READ = 0x300,
  EX_FILE_WRITE = 0x400,
  EX_ILLEGAL_SIZE = 0x500,
  EX_BAD_DATA_TYPE = 0x600,
  EX_BAD_TRANSFORM = 0xC00,
};
enum : std::uint32_t {  // CCDIBUtilException
  EX_DIB_EXISTS = 0x100,
  EX_DIB_NOT_EXIST = 0x200,
  EX_GDI_FAIL = 0x300,
};
enum : std::uint32_t {  // CCImageInfoException
  EX_IMAGE_FILE = 0x100,
  EX_SCANNER = 0x200,
  EX_NO_IMAGE_FILE_NAME = 0x300,
  EX_NO_INTERLEAVE = 0x400,
  EX_NO_INTEGRAL_LINE_READ = 0x500,
  EX_NO_IMAGE_FILE = 0x600,
};
enum : std::uint32_t {  // CCPathHelpException
  EX_TMPFILES_OVERFLOW = 256,
  EX_FILENAME_OVERFLOW = 512,
};

// An exception whose report goes to a log given at construction, with one culprit line.
class CCLoggedException : public CCException {
 public:
  CCLoggedException(const void* culprit, std::uint32_t code, std::string text, CErrorLog* log, const char* culpritLine)
      : CCException(culprit, code, std::move(text)), log_(log), culpritLine_(culpritLine) {}
  CErrorLog* GetLog() const override { return log_; }
  void LogCulprit() const override { LogText(culpritLine_); }

 private:
  CErrorLog* log_;
  const char* culpritLine_;
};

class CCImageException : public CCLoggedException {
 public:
  CCImageException(const void* image, std::uint32_t code, std::string text, CErrorLog* log)
      : CCLoggedException(image, code, std::move(text), log, "   CImage.") {}
  std::string_view GetName() const override;
};

class CCDIBUtilException : public CCLoggedException {
 public:
  CCDIBUtilException(const void* dib, std::uint32_t code, std::string text, CErrorLog* log)
      : CCLoggedException(dib, code, std::move(text), log, "   CCDIBUtil.") {}
  std::string_view GetName() const override;
};

class CCImageInfoException : public CCLoggedException {
 public:
  CCImageInfoException(const void* info, std::uint32_t code, std::string text, CErrorLog* log)
      : CCLoggedException(info, code, std::move(text), log, "   CImageInfo.") {}
  std::string_view GetName() const override;
};

class CCPathHelpException : public CCLoggedException {
 public:
  CCPathHelpException(std::uint32_t code, std::string text)
      : CCLoggedException(nullptr, code, std::move(text), nullptr, "   PathHelp.") {}
  std::string_view GetName() const override;
};

}  // namespace scansrc
