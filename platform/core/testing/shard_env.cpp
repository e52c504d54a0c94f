// Linked into every test program when CTest runs it in shards (DISCFORGE_TEST_SHARDS). GoogleTest
// has picked this process's share of the tests before a global environment is set up; the
// variables are then dropped so that a test starting this program again for one test of its own
// (--gtest_filter) runs that test and not its share of it. A program that starts itself again
// before running its tests (under its own session bus) keeps them.
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class UnshardChildren : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
  }
};

[[maybe_unused]] ::testing::Environment* const kUnshardChildren =
    ::testing::AddGlobalTestEnvironment(new UnshardChildren);

}  // namespace
