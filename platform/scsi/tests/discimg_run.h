#pragma once
// Runs the discimg program as a user does, for the tests of its commands.
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"

namespace discimg_run {

// discimg under timeout(1), so a program that blocks fails the test instead of hanging it.
inline int discimg(const std::vector<std::string>& args, std::string& out) {
  std::vector<std::string> argv = {"timeout", "-k", "5", "30", std::string(DISCFORGE_BINARY_DIR) + "/bin/discimg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::testing::runTool(argv, &out);
}

}  // namespace discimg_run
