// The loadable module as burnerdrv and the recorder test load it by bare name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"

namespace trackio {
namespace {

TEST(TrackioModule, ExportsOnlyTheEntryPoints) {
  // A C++ symbol bound from outside, or a unique one, would keep the module and its writer state
  // loaded after its last unload.
  REQUIRE_TOOL(nm, "nm");
  std::string out;
  ASSERT_EQ(platform::testing::runTool({nm, "-D", "--defined-only", "--format=just-symbols",
                                        platform::DynamicLibrary::pathFor("trackio")},
                                       &out),
            0)
      << out;
  std::istringstream lines(out);
  std::vector<std::string> names;
  for (std::string n; std::getline(lines, n);) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"TrkVexo_EnableIo", "TrkVexo_Free", "TrkVexo_Init", "TrkVexo_PreventIo",
                                             "TrkWrt_FlushCache", "TrkWrt_Free", "TrkWrt_Init", "TrkWrt_Write"}));
}

}  // namespace
}  // namespace trackio
