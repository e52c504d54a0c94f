/*
 * Turns a message id into text and passes it, with its arguments filled in, to the environment's
 * message sink. Discforge's own texts come from the installed string table first, and from
 * hostCopy when that table answers with an empty string.
 */
#include "fsgen/isogen/isogen_messages.h"

#include <vector>

#include "discforge/engine/engine_env.h"
#include "fsgen/isogen/isogen_strings.h"
#include "platform/core/text.h"

namespace fsgen::isogen {
namespace {

const char* hostCopy(int id) {
  switch (id) {
    case kHostStrProcessing: return "Processing %1 for file system generation";
    case kHostStrNoFileSystem:
      return "The disc currently in the recorder does not contain a recognizable file system. Please insert another "
             "disc.";
    default: return "";
  }
}

}  // namespace

std::string hostString(int id) {
  std::string text = engine::CurrentEnvironment().strings->Text(id);
  return text.empty() ? std::string(hostCopy(id)) : text;
}

void showMessage(int id, std::initializer_list<std::string_view> args) {
  // The id alone picks the table: 10027 is looked up by isogenString, 1242 by hostString.
  const std::string text = id >= 10000 ? std::string(isogenString(static_cast<unsigned>(id))) : hostString(id);
  engine::CurrentEnvironment().messages->Show(id, platform::formatMessage(text, args));
}

}  // namespace fsgen::isogen
