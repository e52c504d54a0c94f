#pragma once
// Scripted faults of a simulated drive. A script is text, one fault a line (or between ";"), "#"
// starts a comment:
//
//   unit-attention 5     the next 5 commands (not INQUIRY or REQUEST SENSE) get UNIT ATTENTION
//   not-ready 1          the next medium command gets NOT READY, becoming ready
//   no-disc              the drive holds no disc
//   medium-error 1234    reads of block 1234 fail with an unrecovered read error
//   slow-read 5000       every read takes 5000 ms (a time-out below that ends it first)
//
// Other drives add kinds of their own (the recorder's buffer underrun, write error) through
// `extraKinds`. Scripts are outside data: at most kMaxFaultLines lines, numbers below 2^32.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace scsi {

inline constexpr std::size_t kMaxFaultLines = 1000;
inline constexpr std::size_t kMaxFaultScriptBytes = 64 * 1024;

struct FaultKind {
  std::string_view name;
  int arguments;  // numbers after the name
};

struct Fault {
  std::string kind;
  std::vector<std::uint32_t> args;
};

platform::Result parseFaultScript(std::string_view text, std::vector<Fault>& out,
                                  const std::vector<FaultKind>& extraKinds = {});

}  // namespace scsi
