#pragma once
// UTF-8 decoding and encoding, one code point at a time. Pure functions, any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A byte that does not start a valid, shortest-form sequence decodes as kUtf8InvalidBase + byte,
// so every byte string can be walked and given back unchanged.
constexpr char32_t kUtf8InvalidBase = 0x110000;

// Decodes the code point at s[i] and advances i past it. Precondition: i < s.size().
char32_t decodeUtf8(std::string_view s, std::size_t& i);
// Appends a code point (or an undecodable byte as decodeUtf8 gave it).
void appendUtf8(char32_t cp, std::string& out);
bool isValidUtf8(std::string_view s);

}  // namespace platform
