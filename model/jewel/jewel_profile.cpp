/*
 * Reads and writes colours, lengths and fonts through the profile store passed in, keeping no
 * state of its own. The readers supply a default for a missing entry and convert the stored
 * integers; the writers convert the other way. Fonts are also normalised on reading, so one can
 * come back different from what was written.
 */
#include "model/jewel/jewel_profile.h"

#include <cstdlib>
#include <string>

namespace discforge::jewel {
namespace {

constexpr const char* kColor = "Color";
constexpr const char* kMargin = "Margin";

// Defaults are in 0.1 mm and names must match exactly; the caller scales the result by 100 to the
// stored form.
int marginDefault(std::string_view entry) {
  for (const char* e : {"Margin\\BackX", "Margin\\BackY", "Margin\\FrontX", "Margin\\FrontY", "Margin\\DiscPrinterX",
                        "Margin\\DiscPrinterY"})
    if (entry == e) return 100;
  if (entry == "Margin\\InnerRadius") return 225;
  if (entry == "Margin\\OuterRadius") return 590;
  return 0;
}

}  // namespace

std::uint32_t ReadColorProfile(const preferences::ProfileStore& profile, const std::string& entry) {
  return static_cast<std::uint32_t>(profile.getInt(kColor, entry, static_cast<int>(kWhite)));
}

void WriteColorProfile(preferences::ProfileStore& profile, const std::string& entry, std::uint32_t colour) {
  profile.writeInt(kColor, entry, static_cast<int>(colour));
}

// With no inner radius stored, 225 x 100 = 22500 goes through the same scaling and comes back as
// 225.
double ReadMarginSetting(const preferences::ProfileStore& profile, const std::string& entry) {
  const auto stored = static_cast<std::uint32_t>(profile.getInt(kMargin, entry, marginDefault(entry) * 100));
  return stored * 0.01;
}

// The cast cuts toward zero: 12.345 is stored as 1234.
void WriteMarginProfile(preferences::ProfileStore& profile, const std::string& entry, double value) {
  profile.writeInt(kMargin, entry, static_cast<int>(value * 100));
}

void ReadFontProfile(const preferences::ProfileStore& profile, const std::string& section, LogFont& font) {
  font = LogFont{};
  font.lfHeight = profile.getInt(section, "Height", 0);
  // Zero stands for no stored font, so the other entries are then ignored.
  if (font.lfHeight != 0) {
    font.lfWeight = profile.getInt(section, "Weight", 0);
    font.lfItalic = static_cast<std::uint8_t>(profile.getInt(section, "Italic", 0));
    font.lfUnderline = static_cast<std::uint8_t>(profile.getInt(section, "Underline", 0));
    font.lfPitchAndFamily = static_cast<std::uint8_t>(profile.getInt(section, "PitchAndFamily", 0));
    font.setFaceName(profile.getString(section, "FaceName", "System"));
  } else {
    font.lfHeight = 42;  // 12 points in 0.1 mm: 12 x 254 / 72, rounded
    font.lfWeight = 400;
    font.setFaceName("Arial");
  }
  font.lfOutPrecision = 7;  // TrueType only
  font.lfClipPrecision = 1;
  font.lfQuality = 1;         // draft
  font.lfPitchAndFamily = 2;  // variable pitch, whatever was stored
  // Negating INT32_MIN would overflow, so it becomes INT32_MAX; -42 becomes 42.
  if (font.lfHeight < 0) font.lfHeight = font.lfHeight == INT32_MIN ? INT32_MAX : -font.lfHeight;
}

// With a zero height the other entries keep their old values, but the next read takes the default
// font.
void WriteFontProfile(preferences::ProfileStore& profile, const std::string& section, const LogFont& font) {
  profile.writeInt(section, "Height", font.lfHeight);
  if (font.lfHeight == 0) return;
  profile.writeInt(section, "Height", font.lfHeight);
  profile.writeInt(section, "Weight", font.lfWeight);
  profile.writeInt(section, "Italic", font.lfItalic);
  profile.writeInt(section, "Underline", font.lfUnderline);
  profile.writeInt(section, "PitchAndFamily", font.lfPitchAndFamily);
  profile.writeString(section, "FaceName", font.faceName());
}

}  // namespace discforge::jewel
