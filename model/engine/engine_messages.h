#pragma once
// The messages the engine and the recording layer put before the user, by name: the texts stand in
// the engine's string table (engine_strings.cpp, disc_check_strings.cpp) under these numbers, and a
// program's own table may give them other words under the same numbers.

namespace engine {

// Adding sources and preparing tracks.
inline constexpr int kMsgSourceListNoMemory = 50;
inline constexpr int kMsgSourceListNoDiskSpace = 51;
inline constexpr int kMsgNotAValidWav = 60;
inline constexpr int kMsgWavNotConvertible = 63;
inline constexpr int kMsgSourceListNotBuilt = 1220;
inline constexpr int kMsgTempFileNotCreated = 1302;
inline constexpr int kTextTrackPregap = 1290;

// Planning the write.
inline constexpr int kMsgExceedsBlankDisc = 95;
inline constexpr int kMsgTrackUnderFourSeconds = 101;
inline constexpr int kAskDiscUnderTwentyMinutes = 110;
inline constexpr int kMsgDriveCannotReadAudio = 136;
inline constexpr int kAskDataTrackWithoutFiles = 166;
inline constexpr int kMsgTempSpaceShort = 1282;

// CD Plus files.
inline constexpr int kMsgCdPlusCountriesFull = 234;
inline constexpr int kAskCdPlusFilesFailed = 256;
inline constexpr int kMsgImageLibraryMissing = 1394;
inline constexpr int kMsgCdPlusComponentMissing = 1397;

// Disc images and copies of discs.
inline constexpr int kMsgSourceDiscUnreadable = 1413;
inline constexpr int kMsgSourceCannotReadAudio = 1414;
inline constexpr int kMsgSourceCannotReadMode2 = 1415;
inline constexpr int kMsgSourceModeUnknown = 1416;
inline constexpr int kMsgTrackNotAddedToSources = 1465;
inline constexpr int kMsgSourceFirstSectorUnreadable = 1468;
inline constexpr int kMsgTooManyFormTransitions = 1471;
inline constexpr int kMsgImageSpaceShort = 1355;

// The disc in the recorder, recorders and the run.
inline constexpr int kMsgAllRemainingTracksLackSource = 1175;
inline constexpr int kMsgTrackNotPreparedNoMoreTracks = 1188;
inline constexpr int kAskDiscNotBlankAddVolume = 1261;
inline constexpr int kMsgNoRecorders = 1276;
inline constexpr int kMsgDiscModeDiffers = 1287;
inline constexpr int kMsgFixDiscFailed = 1340;
inline constexpr int kMsgUnfixatedSessionUnsupported = 1342;
inline constexpr int kMsgRecorderCannotMixForms = 1391;
inline constexpr int kMsgNotADataDisc = 1467;
inline constexpr int kTextSelectImportRecorder = 1367;

// A question whose text tells the user to click OK or Cancel is asked with those buttons; the
// others with Yes and No.
inline constexpr bool AsksOkOrCancel(int id) { return id == kAskCdPlusFilesFailed; }

}  // namespace engine
