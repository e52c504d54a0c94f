// The hive parser on arbitrary text: no crash, and what it reads is written back in a form that
// reads the same again (format, parse, format gives the same text).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  if (size > 0 && (data[0] & 1)) {
    // Mostly grammar characters, so the parser gets past its first checks.
    static const char kAlphabet[] = "[]\\\"=@:,;-() \n\rhexdwordHKEY_CURRENT_USER0123456789abcdefABCDEF\xc3\xa4";
    text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n";
    for (std::size_t i = 1; i < size; ++i) text.push_back(kAlphabet[data[i] % (sizeof kAlphabet - 1)]);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  platform::RegKeyNode root;
  (void)platform::parseHive(text, "HKEY_CURRENT_USER", root);
  const std::string once = platform::formatHive(root, "HKEY_CURRENT_USER");
  platform::RegKeyNode again;
  if (!platform::parseHive(once, "HKEY_CURRENT_USER", again).isOk()) std::abort();
  if (platform::formatHive(again, "HKEY_CURRENT_USER") != once) std::abort();
  return 0;
}
