/*
 * Turns the numeric code carried by an image pipeline exception into its symbolic name. The four
 * classes reuse the same numbers, so the name depends on the class as well as on the code: 0x300
 * is EX_FILE_READ in CCImageException but EX_GDI_FAIL in CCDIBUtilException. A code that a class
 * does not list goes on to CCException::GetName.
 */
#include "apps/scansrc/image_errors.h"

namespace scansrc {

std::string_view CCImageException::GetName() const {
  switch (GetCode()) {
    case EX_OUT_OF_SEQ: return "EX_OUT_OF_SEQ";
    case EX_FILE_SEEK: return "EX_FILE_SEEK";
    case EX_FILE_READ: return "EX_FILE_READ";
    case EX_FILE_WRITE: return "EX_FILE_WRITE";
    case EX_ILLEGAL_SIZE: return "EX_ILLEGAL_SIZE";
    case EX_BAD_DATA_TYPE: return "EX_BAD_DATA_TYPE";
    case EX_BAD_TRANSFORM: return "EX_BAD_TRANSFORM";
    default: return CCException::GetName();
  }
}

std::string_view CCDIBUtilException::GetName() const {
  switch (GetCode()) {
    case EX_DIB_EXISTS: return "EX_DIB_EXISTS";
    case EX_DIB_NOT_EXIST: return "EX_DIB_NOT_EXIST";
    case EX_GDI_FAIL: return "EX_GDI_FAIL";
    default: return CCException::GetName();
  }
}

std::string_view CCImageInfoException::GetName() const {
  switch (GetCode()) {
    case EX_IMAGE_FILE: return "EX_IMAGE_FILE";
    case EX_SCANNER: return "EX_SCANNER";
    case EX_NO_IMAGE_FILE_NAME: return "EX_NO_IMAGE_FILE_NAME";
    case EX_NO_INTERLEAVE: return "EX_NO_INTERLEAVE";
    case EX_NO_INTEGRAL_LINE_READ: return "EX_NO_INTEGRAL_LINE_READ";
    case EX_NO_IMAGE_FILE: return "EX_NO_IMAGE_FILE";
    default: return CCException::GetName();
  }
}

// A new code needs its own case here. It must differ from these two and from the common codes of
// the base, whose names this switch would otherwise hide.
std::string_view CCPathHelpException::GetName() const {
  switch (GetCode()) {
    case EX_TMPFILES_OVERFLOW: return "EX_TMPFILES_OVERFLOW";
    case EX_FILENAME_OVERFLOW: return "EX_FILENAME_OVERFLOW";
    default: return CCException::GetName();
  }
}

}  // namespace scansrc
