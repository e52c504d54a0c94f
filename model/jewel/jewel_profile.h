#pragma once
// The jewel-case editor's profile values: page colours, page origins and radii, and the four
// default fonts. All go through the application profile.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/jewel/jewel_types.h"
#include "model/preferences/profile_store.h"

namespace discforge::jewel {

inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Section "Color", entries named with the section ("Color\\InsideJacket"); default white.
std::uint32_t ReadColorProfile(const preferences::ProfileStore& profile, const std::string& entry);
void WriteColorProfile(preferences::ProfileStore& profile, const std::string& entry, std::uint32_t colour);

// Section "Margin", entries "Margin\\BackX" ... stored as length x 100. Returns the length in
// 0.1 mm: the stored value (unsigned) x 0.01. Defaults: 100 for the six origin entries, 225 for
// "Margin\\InnerRadius", 590 for "Margin\\OuterRadius", 0 for any other.
double ReadMarginSetting(const preferences::ProfileStore& profile, const std::string& entry);
void WriteMarginProfile(preferences::ProfileStore& profile, const std::string& entry, double value);

// Sections "Font\\Track", "Font\\Title", "Font\\BoxEdge", "Font\\Artist". A missing "Height" gives
// 12-point Arial. Every font read comes back TrueType, draft quality, variable pitch, with a
// positive height.
void ReadFontProfile(const preferences::ProfileStore& profile, const std::string& section, LogFont& font);
void WriteFontProfile(preferences::ProfileStore& profile, const std::string& section, const LogFont& font);

}  // namespace discforge::jewel
