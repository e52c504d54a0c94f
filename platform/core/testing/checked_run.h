#pragma once
// An outside tool that must succeed: its exit status other than 0 is a failure of the calling
// test, with the tool's output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"

namespace platform::testing {

// What the tool wrote (stdout and stderr together).
inline std::string runChecked(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << (argv.empty() ? std::string() : argv[0]) << ": " << out;
  return out;
}

// The dynamic symbols a shared library defines, in nm's order: what another library loaded beside
// it could bind.
inline std::vector<std::string> definedDynamicSymbols(const std::string& nm, const std::string& library) {
  std::istringstream lines(runChecked({nm, "-D", "--defined-only", "--format=just-symbols", library}));
  std::vector<std::string> names;
  for (std::string n; std::getline(lines, n);) names.push_back(n);
  return names;
}

}  // namespace platform::testing
