#pragma once
// isogen's string table (ids and texts fixed: messages are shown by id), and the few texts of the host's
// table that the generator shows.
#include <initializer_list>
#include <string>
#include <string_view>

#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

inline constexpr unsigned kStrPropertiesKey = 10020;         // registry key prefix of the user's defaults
inline constexpr unsigned kStrImportMode2BlockSize = 10027;  // %1: the session's block size

// The property sheet's caption and extra button, and its messages.
inline constexpr unsigned kStrSheetCaption = 10018;
inline constexpr unsigned kStrSaveAsDefault = 10019;  // text, line feed, width in dialog units
inline constexpr unsigned kMsgNamesLocked = 10023;
inline constexpr unsigned kMsgModeLocked = 10024;
inline constexpr unsigned kMsgSizeLocked = 10025;
inline constexpr unsigned kMsgLongNamesWarning = 10026;
inline constexpr unsigned kMsgBadDate = 10030;  // %1: the text typed
inline constexpr unsigned kMsgBadTime = 10031;  // %1: the text typed

// Messages of validation and generation.
inline constexpr unsigned kMsgFileNotFound = 10003;
inline constexpr unsigned kMsgEntryModified = 10004;
inline constexpr unsigned kMsgInsertDisk = 10005;
inline constexpr unsigned kMsgTooDeep = 10006;
inline constexpr unsigned kMsgBiblioMissing = 10013;
inline constexpr unsigned kMsgAbstractMissing = 10014;
inline constexpr unsigned kMsgCopyrightMissing = 10015;
inline constexpr unsigned kMsgPublisherMissing = 10016;
inline constexpr unsigned kMsgPreparerMissing = 10017;
inline constexpr unsigned kMsgValidating = 10022;
inline constexpr unsigned kMsgPathTooLong = 10028;
inline constexpr unsigned kMsgFileTooLarge = 10032;
inline constexpr unsigned kMsgFixedLocation = 10033;

// The host's (discforge's) texts.
inline constexpr unsigned kHostProcessing = 1242;
inline constexpr unsigned kHostTempTooSmall = 1246;
inline constexpr unsigned kHostTempUnusable = 1248;
inline constexpr unsigned kHostTooBigForDisc = 1253;
inline constexpr unsigned kHostTooBigForTarget = 1254;
inline constexpr unsigned kHostTempWriteFailed = 1301;
inline constexpr unsigned kHostTempCreateFailed = 1302;
inline constexpr unsigned kHostNextAddressUnknown = 1305;
inline constexpr unsigned kHostNoFileSystem = 1395;  // a disc without a recognizable file system

// The text of a string id, or "" when the table has none.
ISOGEN_EXPORT const char* isogenString(unsigned id);
// A host text: the host's string table when it has the id, else the generator's copy.
ISOGEN_EXPORT std::string hostString(unsigned id);
// `text` with %1, %2 ... replaced by the arguments.
ISOGEN_EXPORT std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace fsgen::isogen
