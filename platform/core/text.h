#pragma once
// Text helpers: case-blind comparison of names (registry keys and values, profile sections) and
// %1/%2 message formatting for string-table texts. Text is UTF-8 throughout. All functions are
// pure and may be called from any thread.
//
// File paths are never compared with these: paths are case-preserving and compared exactly.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// ASCII only: 'A'-'Z' equal 'a'-'z'; every other byte compares as itself. <0, 0 or >0.
int compareNoCaseAscii(std::string_view a, std::string_view b);
bool equalsNoCaseAscii(std::string_view a, std::string_view b);
// 'a'-'z' raised to 'A'-'Z'; every other byte stays (names on discs, switches, keywords).
std::string upperAscii(std::string s);

// UTF-8 with simple case folding for Latin, Greek, Cyrillic, Armenian and fullwidth Latin
// letters ("Ä" equals "ä", "Σ" equals "σ" and "ς"). Bytes that are not valid UTF-8 compare as
// themselves, so any byte string can be compared. Order is by folded code point.
int compareNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::string_view a, std::string_view b);
// The folded form: equal folded strings are equal case-blind. Usable as a map key.
std::string foldCase(std::string_view s);
// Simple case fold of one code point (identity where no folding is known).
char32_t foldCodePoint(char32_t c);

// Message formatting in the manner of the system's FormatMessage: "%1" to "%99" are replaced by
// argument 1 to 99 (at most two digits are taken), "%%" gives "%". A "%" followed by anything else,
// and a reference to a missing argument, are kept as written so a faulty text stays visible.
std::string formatMessage(std::string_view text, std::span<const std::string> args);
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args);

// Two texts shown as one message: a space between them unless either is empty or the first ends
// in white space (texts of the string tables end their last sentence without one).
std::string joinSentences(std::string_view first, std::string_view second);

}  // namespace platform
