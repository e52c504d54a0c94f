/*
 * Keeps one process-wide Environment through which ShowMessage and ProfileInt reach their
 * services. SetEnvironment fills in the defaults for missing strings, messages or profile, so
 * those pointers are used without a null test.
 */
#include "discforge/engine/engine_env.h"

#include <cstdio>
#include <string>

namespace engine {
namespace {

class StderrSink : public MessageSink {
 public:
  void Show(int id, const std::string& text) override { std::fprintf(stderr, "discforge message %d: %s\n", id, text.c_str()); }
};

class DefaultProfile : public ProfileReader {
 public:
  int GetInt(std::string_view, std::string_view, int def) const override { return def; }
};

StderrSink stderrSink;
DefaultProfile defaultProfile;
Environment current{&EngineStrings(), &stderrSink, &defaultProfile};

}  // namespace

void SetEnvironment(const Environment& env) {
  current.strings = env.strings ? env.strings : &EngineStrings();
  current.messages = env.messages ? env.messages : &stderrSink;
  current.profile = env.profile ? env.profile : &defaultProfile;
}

const Environment& CurrentEnvironment() { return current; }

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only one digit is read: "%10" is argument 1 followed by "0". A placeholder without an
    // argument stays in the text, as "%2" does when one argument is given.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        // Inserted text is not scanned again, so a file name containing "%1" comes through
        // unchanged.
        out.append(*(args.begin() + n));
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void ShowMessage(int id, std::initializer_list<std::string_view> args) {
  const Environment& env = CurrentEnvironment();
  env.messages->Show(id, FormatText(env.strings->Text(id), args));
}

int ProfileInt(std::string_view section, std::string_view name, int def) {
  return CurrentEnvironment().profile->GetInt(section, name, def);
}

}  // namespace engine
