// The loadable module as burnerdrv and the recorder test load it by bare name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"

namespace trackio {
namespace {

TEST(TrackioModule, ExportsOnlyTheEntryPoints) {
  // A C++ symbol bound from outside, or a unique one, would keep the module and its writer state
  // loaded after its last unload.
  REQUIRE_TOOL(nm, "nm");
  EXPECT_EQ(platform::testing::definedDynamicSymbols(nm, platform::DynamicLibrary::pathFor("trackio")),
            (std::vector<std::string>{"TrkVexo_EnableIo", "TrkVexo_Free", "TrkVexo_Init", "TrkVexo_PreventIo",
                                      "TrkWrt_FlushCache", "TrkWrt_Free", "TrkWrt_Init", "TrkWrt_Write"}));
}

}  // namespace
}  // namespace trackio
