#pragma once
// CD-XA subheaders for Mode 2 data made from plain data: each step of the source (2048 bytes for
// Form 1, 2324 for Form 2) gets an 8-byte subheader {file 0, channel 0, submode, coding 0} written
// twice in front of it. The submode is 0x08 (data), with 0x20 added for Form 2; a final step
// shorter than a whole step in the last chunk of a file also gets 0x81 (end of file, end of record).
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

enum class SubheaderForm { form1, form2 };

constexpr std::size_t kSubheaderStep = 2048;
constexpr std::size_t kForm2SubheaderStep = 2324;
constexpr std::size_t kSubheaderSize = 8;
constexpr std::uint8_t kSubmodeData = 0x08;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::uint8_t kSubmodeEndOfFile = 0x81;  // with data: 0x89

constexpr std::size_t SubheaderStep(SubheaderForm form) {
  return form == SubheaderForm::form2 ? kForm2SubheaderStep : kSubheaderStep;
}

// Bytes AddSubheaders writes for `count` source bytes.
constexpr std::size_t SubheadedSize(std::size_t count, SubheaderForm form = SubheaderForm::form1) {
  const std::size_t step = SubheaderStep(form);
  return count + kSubheaderSize * ((count + step - 1) / step);
}

// The 8 subheader bytes for one step.
void MakeSubheader(std::uint8_t* out, SubheaderForm form, bool endOfFile);

// Converts `source` into `output` (at least SubheadedSize(source.size(), form) bytes) and answers
// the bytes written. A chunk other than the last should hold whole steps.
std::size_t AddSubheaders(std::span<const std::uint8_t> source, std::uint8_t* output, bool lastChunk,
                          SubheaderForm form = SubheaderForm::form1);

}  // namespace engine
