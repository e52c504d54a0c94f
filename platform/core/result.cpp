/*
 * Builds a failed Result from an errno value: five known values map to specific codes, others stay
 * Errc::io, and the raw number is kept as legacy code.
 */
#include "platform/core/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

Result Result::ioError(const std::string& path, int errnoValue) {
  Errc code = Errc::io;
  if (errnoValue == ENOENT)
    code = Errc::notFound;
  else if (errnoValue == EEXIST)
    code = Errc::alreadyExists;
  else if (errnoValue == ENOSPC || errnoValue == EDQUOT)
    code = Errc::noSpace;
  else if (errnoValue == ENOMEM)
    code = Errc::noMemory;
  return error(code, path + ": " + std::strerror(errnoValue), errnoValue);
}

}  // namespace platform
