// The driver wrapper's conversions (table of contents, media and capability records) and the
// recorder list's parsers over arbitrary bytes. Input: a selector byte, then the bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/recording/driver_device.h"
#include "model/recording/recorder_list.h"

// The first byte modulo 4 picks the parser or conversion, so 5 picks case 1, and only the bytes
// after it are used as that case's input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* p = data + 1;
  const std::size_t n = size - 1;
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  switch (data[0] % 4) {
    case 0: {
      std::uint8_t toc[recording::CDriverDevice::kTocSize] = {};
      // Input shorter than the table leaves the zeros of the initialiser behind it; longer input
      // is cut at the array's size.
      if (n) std::memcpy(toc, p, std::min(n, sizeof toc));
      device::CDiscToc out;
      recording::CDriverDevice::ConvertToc(toc, out);
      // The trap turns a count above 99 into a crash, which is the failure a fuzzer reports.
      if (out.GetTrackCount() > 99 || out.GetSessionCount() > 99) __builtin_trap();
      break;
    }
    case 1: {
      std::uint8_t media[17] = {}, caps[10] = {};
      if (n) std::memcpy(media, p, std::min(n, sizeof media));
      // Both records start at the same byte, so caps repeats the first ten bytes of media.
      if (n) std::memcpy(caps, p, std::min(n, sizeof caps));
      common::CMediaInfo info;
      info.FromDriverRecord(media);
      recording::CDriverDevice::AddSessionOverhead(info);
      common::DriveCaps c;
      c.FromDriverRecord(caps);
      break;
    }
    case 2: {
      const std::size_t cut = text.find('\n');
      // Without a newline cut is npos, so the whole text is the description and the inquiry stays
      // empty.
      const auto d = recording::RecorderDescription::Parse(text.substr(0, cut));
      const std::string_view inquiry = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
      // substr throws when its start lies past the end, hence the min for an inquiry shorter than
      // 8 characters.
      d.Matches(inquiry.substr(0, 8), inquiry.substr(std::min<std::size_t>(8, inquiry.size())), inquiry);
      break;
    }
    default: {
      const auto d = recording::ParseDefaultRecorder(text);
      (void)d;
      break;
    }
  }
  return 0;
}
