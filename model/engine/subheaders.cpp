/*
 * Walks the source one step at a time, writing a subheader and then that step's bytes, so the
 * output outgrows the source and the two buffers must not overlap.
 */
#include "model/engine/subheaders.h"

#include <cstring>

namespace engine {

void MakeSubheader(std::uint8_t* out, SubheaderForm form, bool endOfFile) {
  std::uint8_t submode = kSubmodeData;
  if (form == SubheaderForm::form2) submode |= kSubmodeForm2;
  if (endOfFile) submode |= kSubmodeEndOfFile;
  const std::uint8_t sub[kSubheaderSize] = {0, 0, submode, 0, 0, 0, submode, 0};
  std::memcpy(out, sub, kSubheaderSize);
}

std::size_t AddSubheaders(std::span<const std::uint8_t> source, std::uint8_t* output, bool lastChunk,
                          SubheaderForm form) {
  const std::size_t whole = SubheaderStep(form);
  std::size_t in = 0, out = 0;
  while (in < source.size()) {
    const std::size_t step = source.size() - in < whole ? source.size() - in : whole;
    // 2050 Form 1 bytes in a last chunk give steps of 2048 and 2, submodes 0x08 and 0x89, and 2066
    // bytes out.
    MakeSubheader(output + out, form, lastChunk && step < whole);
    out += kSubheaderSize;
    std::memcpy(output + out, source.data() + in, step);
    out += step;
    in += step;
  }
  return out;
}

}  // namespace engine
