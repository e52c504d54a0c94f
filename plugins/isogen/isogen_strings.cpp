/*
 * Turns numeric ids into the texts shown to the user and fills in their arguments. The generator's
 * own texts are compiled in and returned as they stand, while a host text is looked up first in
 * the current environment's table and falls back to a compiled copy. Both lookups give an empty
 * text for an id they do not know, not a null pointer. Texts with %1 or %2 are templates: the
 * caller fetches one, passes it through the formatter and shows the result.
 */
#include "plugins/isogen/isogen_strings.h"

#include "model/engine/engine_env.h"

namespace fsgen::isogen {

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed or written to.
const char* isogenString(unsigned id) {
  switch (id) {
    case kStrPropertiesKey: return "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\";
    // CheckImportBlockSize supplies %1: for 512 byte blocks the text reads "recorded using Mode 2
    // with 512 byte blocks".
    case kStrImportMode2BlockSize:
      return "The session you selected to import was recorded using Mode 2 with %1 byte blocks. Discforge can only "
             "import Mode 2 sessions that were written with 2048 byte blocks.";
    case kStrSheetCaption: return "ISO 9660 Properties";
    // Two fields in one string: the caption stands before the line feed, the width 62 after it. A
    // changed caption has to keep the second field.
    case kStrSaveAsDefault: return "&Save As Default\n62";
    case kMsgNamesLocked:
      return "Changing the Valid File Names option is not allowed while there is data in the layout.";
    case kMsgModeLocked: return "Changing the Sector Mode is not allowed on an imported layout.";
    case kMsgSizeLocked: return "Changing the Sector Size is not allowed on an imported layout.";
    case kMsgLongNamesWarning:
      return "The disc you are about to create may not be read correctly on systems that show only MS-DOS 8.3 names.  "
             "For each long file name, the first 8 characters of the file name plus the 3 character file extension "
             "must be unique within that directory.";
    case kMsgBadDate: return "The date \"%1\" is invalid.";
    case kMsgBadTime: return "The time \"%1\" is invalid.";
    case kMsgFileNotFound: return "The file \"%1\" could not be found. Would you like to delete it from the layout?";
    // Argument order matters: %1 is the entry's name in the layout, %2 the path of its source.
    case kMsgEntryModified: return "The layout file entry \"%1\" from \"%2\" has been modified.";
    // Ends in a blank because ValidateFileSys appends the drive name after formatting; the drive
    // is not an argument of the template.
    case kMsgInsertDisk: return "Please insert the disk labeled \"%1\" into drive ";
    // The 8 in this text is the limit that kDeepestFileLevel sets in the validation, so the two
    // have to change together.
    case kMsgTooDeep:
      return "The layout has a directory that exceeds the maximum depth of directories (8). This may cause problems "
             "reading the CD in some operating systems. Do you wish to continue?";
    case kMsgBiblioMissing:
      return "The file \"%1\" specified in the Bibliography field of the Disc Properties does not exist. Do you wish "
             "to continue?";
    case kMsgAbstractMissing:
      return "The file \"%1\" specified in the Abstract field of the Disc Properties does not exist. Do you wish to "
             "continue?";
    case kMsgCopyrightMissing:
      return "The file \"%1\" specified in the Copyright field of the Disc Properties does not exist. Do you wish to "
             "continue?";
    case kMsgPublisherMissing:
      return "The file \"%1\" specified in the Publisher Name field of the Disc Properties does not exist. Do you "
             "wish to continue?";
    case kMsgPreparerMissing:
      return "The file \"%1\" specified in the Prepared By field of the Disc Properties does not exist. Do you wish "
             "to continue?";
    case kMsgValidating: return "Validating layout";
    case kMsgPathTooLong:
      return "The complete path \"%1\" is longer than 255 characters. The disc creation cannot "
             "continue.";
    case kMsgFileTooLarge:
      return "The operation cannot be completed because the file \"%1\" is too large to fit in one track. Increase "
             "the amount of usable temp space and try again.";
    case kMsgFixedLocation:
      return "The procedure cannot continue because the file \"%1\" is at a fixed location. This area is required "
             "for file system information. Please delete some files or directories from the layout and try again.";
    default: return "";
  }
}

namespace {

const char* hostCopy(unsigned id) {
  switch (id) {
    case kHostProcessing: return "Processing %1 for file system generation";
    case kHostTempTooSmall:
      return "There is not enough free space in your TEMP directory to write all files in a single data track.";
    case kHostTempUnusable:
      return "There is not enough usable free space on your TEMP drive to create the disc. Please increase the "
             "amount of usable free space and retry.";
    case kHostTooBigForDisc:
      return "The files in the layout will not fit on a single disc. Please remove some files from the layout and "
             "retry.";
    case kHostTooBigForTarget:
      return "The files in the layout will not fit on the target disc. Please remove some files from the layout and "
             "retry.";
    case kHostNextAddressUnknown:
      return "The next writeable address on the target disc could not be determined.  Discforge will abort disc "
             "creation.";
    case kHostTempWriteFailed:
      return "An error occurred attempting to write to the temporary file \"%1\". Disc creation will be aborted.";
    case kHostTempCreateFailed:
      return "An error occurred attempting to create the temporary file \"%1\". Disc creation will be aborted.";
    case kHostNoFileSystem:
      return "The disc currently in the recorder does not contain a recognizable file system. Please insert another "
             "disc.";
    default: return "";
  }
}

}  // namespace

// The environment is asked again at each call and nothing is cached, so the result follows the
// table in force at that moment.
std::string hostString(unsigned id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  std::string text = table ? table->Text(static_cast<int>(id)) : std::string();
  // An entry that is present but empty counts as absent: the host cannot blank out a text that has
  // a copy here.
  return text.empty() ? std::string(hostCopy(id)) : text;
}

// The result is a string of its own, so the views in `args` need to live only until the call
// returns.
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
  return engine::FormatText(text, args);
}

}  // namespace fsgen::isogen
