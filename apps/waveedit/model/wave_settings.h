#pragma once
// The editor's settings record: read from the registry once at start, changed in place by the
// preference pages, written back at exit. HKEY_CURRENT_USER "Software\Halvane Corp\Tonewright 1.0"
// with the sections "Performance", "Defaults", "Display" and "Directories"; the 16-bit fields are
// two-byte REG_BINARY values (any other size reads as missing). UI thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace waveedit {

inline constexpr std::string_view kProductKey = "Software\\Halvane Corp\\Tonewright 1.0";
inline constexpr std::string_view kMakerKey = "Software\\Halvane Corp";

class CWAVESettings {
 public:
  std::uint32_t m_backgroundProcessing = 1;
  std::uint32_t m_enableWorkCopy = 1;
  std::uint32_t m_enableUndo = 1;
  std::uint16_t m_samplingRate = 22050;
  std::uint16_t m_channels = 2;
  std::uint16_t m_bytesPerSample = 2;
  std::uint16_t m_waveFormat = 1;
  std::uint32_t m_blockSize = 131072;
  std::uint32_t m_numberOfBlocks = 16;
  std::uint16_t m_previewLength = 5;
  std::uint32_t m_maxZoomOnOpen = 512;
  std::uint32_t m_showMainToolbar = 1;
  std::uint32_t m_showTransportToolbar = 1;
  std::uint32_t m_showLevelMeter = 1;
  std::string m_workingDirectory;  // ends with "/" when it is the system's temporary folder
  std::uint32_t m_saveAtExit = 1;

  void Load();
  void Save() const;  // nothing when the save-at-exit flag is 0
  // "/UNREGSERVER": the product key with all its sections (the maker's key stays); settings are
  // no longer saved at exit. The desktop side is waveedit's registration's.
  void Unregister();

  std::uint32_t GetBackgroundProcessing() const { return m_backgroundProcessing; }
  std::uint32_t GetEnableWorkCopy() const { return m_enableWorkCopy; }
  std::uint32_t GetEnableUndo() const { return m_enableUndo; }
  std::uint16_t GetSamplingRate() const { return m_samplingRate; }
  std::uint16_t GetNumberOfChannels() const { return m_channels; }
  std::uint16_t GetBytesPerSample() const { return m_bytesPerSample; }
  std::uint16_t GetWaveFormat() const { return m_waveFormat; }
  std::uint32_t GetBlockSize() const { return m_blockSize; }
  std::uint32_t GetNumberOfBlocks() const { return m_numberOfBlocks; }
  std::uint16_t GetPreviewLength() const { return m_previewLength; }
  std::uint32_t GetMaxZoomOnOpen() const { return m_maxZoomOnOpen; }
  std::string GetWorkingDirectory() const { return m_workingDirectory; }
};

// The system's temporary folder with a final "/".
std::string SystemTempPath();

}  // namespace waveedit
