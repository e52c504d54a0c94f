/*
 * Moves the settings record between memory and the registry, one section key at a time. Load fills
 * each stored field from its value or a default, and Save writes the same names back in the same
 * forms, so a name or a width has to change in both. Unregister deletes the product key and blocks
 * later saves through the save-at-exit flag.
 */
#include "apps/waveedit/model/wave_settings.h"

#include "platform/core/paths.h"
#include "platform/core/registry.h"

namespace waveedit {

using platform::Hive;
using platform::RegKey;

namespace {

std::string sectionPath(std::string_view section) { return std::string(kProductKey) + "\\" + std::string(section); }

// The field is assigned in every case: a closed key or an unreadable value gives the default.
void readDword(const RegKey& k, std::string_view name, std::uint32_t& field, std::uint32_t def) {
  std::uint32_t v;
  field = k.isOpen() && k.queryDword(name, v) ? v : def;
}

void readWord(const RegKey& k, std::string_view name, std::uint16_t& field, std::uint16_t def) {
  std::vector<std::uint8_t> b;
  // The low byte comes first: 22050 is stored as 0x22 0x56 and read back as 34 + 86 * 256.
  field = k.isOpen() && k.queryBinary(name, b) && b.size() == 2 ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : def;
}

void writeWord(RegKey& k, std::string_view name, std::uint16_t v) {
  // Split by hand into the order readWord expects, so the stored form does not depend on the
  // machine's byte order.
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  (void)k.setBinary(name, b);
}

// Creates the section when it is missing. A failure is not returned; the readers notice it through
// isOpen and fall back to their defaults.
RegKey section(std::string_view name) {
  RegKey k;
  (void)RegKey::create(Hive::currentUser, sectionPath(name), k);
  return k;
}

}  // namespace

std::string SystemTempPath() {
  std::string t = platform::temporaryDirectory().string();
  // The empty test has to come first, because back() may not be called on an empty string. "/tmp"
  // becomes "/tmp/".
  if (t.empty() || t.back() != '/') t += '/';
  return t;
}

void CWAVESettings::Load() {
  RegKey product;
  (void)RegKey::create(Hive::currentUser, kProductKey, product);
  // The defaults passed below repeat the member initialisers of the class and should be changed
  // together with them.
  RegKey k = section("Performance");
  readDword(k, "EnableWorkCopy", m_enableWorkCopy, 1);
  readDword(k, "EnableUndo", m_enableUndo, 1);
  readDword(k, "NumberOfBlocks", m_numberOfBlocks, 16);
  readDword(k, "BlockSize", m_blockSize, 131072);
  readDword(k, "BackgroundProcessing", m_backgroundProcessing, 1);
  readWord(k, "PreviewLength", m_previewLength, 5);
  readDword(k, "MaxZoomOnOpen", m_maxZoomOnOpen, 512);
  k = section("Defaults");
  readWord(k, "SamplingRate", m_samplingRate, 22050);
  readWord(k, "NumberOfChannels", m_channels, 2);
  readWord(k, "BytesPerSample", m_bytesPerSample, 2);
  readWord(k, "WaveFormat", m_waveFormat, 1);
  k = section("Display");
  readDword(k, "ShowMainToolbar", m_showMainToolbar, 1);
  readDword(k, "ShowTransportToolbar", m_showTransportToolbar, 1);
  readDword(k, "ShowLevelMeter", m_showLevelMeter, 1);
  k = section("Directories");
  std::string dir;
  // An empty stored directory counts as missing. Only the fallback is sure to end in a slash; a
  // stored path is taken as it stands, up to 259 characters.
  if (!k.isOpen() || !k.queryString("WorkingDirectory", dir) || dir.empty()) dir = SystemTempPath();
  m_workingDirectory = dir.substr(0, 259);
}

void CWAVESettings::Save() const {
  // Needed after Unregister: opening the sections below creates them, which would bring the
  // deleted key back at exit.
  if (!m_saveAtExit) return;
  RegKey k = section("Performance");
  (void)k.setDword("EnableWorkCopy", m_enableWorkCopy);
  (void)k.setDword("EnableUndo", m_enableUndo);
  (void)k.setDword("NumberOfBlocks", m_numberOfBlocks);
  (void)k.setDword("BlockSize", m_blockSize);
  (void)k.setDword("BackgroundProcessing", m_backgroundProcessing);
  writeWord(k, "PreviewLength", m_previewLength);
  (void)k.setDword("MaxZoomOnOpen", m_maxZoomOnOpen);
  k = section("Defaults");
  writeWord(k, "SamplingRate", m_samplingRate);
  writeWord(k, "NumberOfChannels", m_channels);
  writeWord(k, "BytesPerSample", m_bytesPerSample);
  writeWord(k, "WaveFormat", m_waveFormat);
  k = section("Display");
  (void)k.setDword("ShowMainToolbar", m_showMainToolbar);
  (void)k.setDword("ShowTransportToolbar", m_showTransportToolbar);
  (void)k.setDword("ShowLevelMeter", m_showLevelMeter);
  k = section("Directories");
  (void)k.setString("WorkingDirectory", m_workingDirectory);
}

void CWAVESettings::Unregister() {
  // Set before the early returns, so that nothing is saved at exit even when there was no key to
  // delete.
  m_saveAtExit = 0;
  RegKey maker;
  if (!RegKey::open(Hive::currentUser, kMakerKey, maker)) return;
  // Opened only to see that the product key exists. The deletion goes through the maker's key by
  // the product's last path part, which must match the end of kProductKey.
  RegKey product;
  if (!RegKey::open(Hive::currentUser, kProductKey, product)) return;
  (void)maker.deleteTree("Tonewright 1.0");
}

}  // namespace waveedit
