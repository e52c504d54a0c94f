/*
 * Looks up message texts by numeric id and fills in their placeholders. Both formatting functions
 * start from DocString, so an id without an entry passes through them as its "ResId" text instead
 * of failing. There are two kinds of placeholder: %1 and %2 go through platform::formatMessage,
 * while the printf-like %08lX is replaced by hand in FormatStatusString.
 */
#include "apps/pcdforge/doc/doc_strings.h"

#include <cstdio>
#include <map>

#include "apps/pcdforge/layout/image_names.h"
#include "platform/core/text.h"

namespace photocd {

namespace {

// Built on the first call and shared afterwards. Of two entries with the same id only one would
// survive, without any error.
const std::map<unsigned, const char*>& table() {
  static const std::map<unsigned, const char*> t = {
      {IDS_ADD_FILE_FAILED, "Discforge reported an error trying to add a file."},
      {IDS_DISCFORGE_NOT_STARTED,
       "Discforge could not be started.  Check to make sure that Discforge still functions, and then try running "
       "Photoforge again.  (automation error code 0x%08lX)."},
      {IDS_OLE_ERROR, "An automation error occurred while trying to talk to Discforge."},
      {IDS_LAYOUT_TOO_BIG,
       "Your PCD Layout is too big to fit onto a CD.  Remove some images from the layout and try again."},
      {IDS_KIND_PHOTO_CD, "Kodak PhotoCD"},
      {IDS_KIND_LIBRARY, "Halvane Pictorum"},
      {IDS_KIND_PCD_FILE, "PCD File"},
      {IDS_OLE_ERROR_CODE, "An automation error occurred while trying to talk to Discforge (error 0x%08lX)."},
      {IDS_CREATING_JEWEL_CASE, "Creating Jewel Case from PCD Layout ..."},
      {IDS_ADDING_IMAGE, "Adding \"%1\" image file to Photoforge Layout..."},
      {kNameTakenMessage, "There is already a file named \"%1\" in your PCD Layout. Please enter a different name."},
      {kRenameFailedMessage, "Can't rename file named \"%1\" into \"%2\". Please enter a different name."},
      {IDS_REBUILDING, "Rebuilding the PCD Layout..."},
      {IDS_REMOVE_JEWEL_OBJECTS, "Remove all objects from Discforge Jewel Case Insert?"},
  };
  return t;
}

}  // namespace

std::string DocString(unsigned id) {
  const auto it = table().find(id);
  return it != table().end() ? it->second : "ResId = " + std::to_string(id);
}

std::string FormatDocString(unsigned id, const std::vector<std::string>& args) {
  return platform::formatMessage(DocString(id), std::span<const std::string>(args));
}

std::string FormatStatusString(unsigned id, std::uint32_t code) {
  std::string text = DocString(id);
  const auto at = text.find("%08lX");
  // A text without the placeholder comes back unchanged and the code is dropped.
  if (at == std::string::npos) return text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(code));
  // 5 is the length of "%08lX". The "0x" in front belongs to the text, so 0x80080005 reads
  // "0x80080005".
  return text.replace(at, 5, hex);
}

}  // namespace photocd
