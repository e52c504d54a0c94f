#pragma once
// Test support: a fresh configuration root with the log switched to a file, the simulated
// driver's script, and a session bound to it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/source_profile.h"
#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/twain/twain.h"

namespace scansrc::testing {

class ScansrcTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(platform::DynamicLibrary::load("simscan", sim).isOk());
    script = sim->function<void (*)(const char*)>("SimScan_Script");
    block = sim->function<std::uint8_t* (*)()>("SimScan_Block");
    ASSERT_TRUE(script && block);
    script("");
  }
  void TearDown() override {
    session.reset();
    trace.reset();
    log.reset();
    sim.reset();
    HomeFixture::TearDown();
  }
  // Lines go to a file in the test's home from the next log made on.
  void logToFile() {
    profile::writeString(kErrorLoggingSection, "LOGMODE", "1");
    profile::writeString(kErrorLoggingSection, "Debug", "On");
    profile::writeString(kErrorLoggingSection, "LogFileName", logPath());
  }
  std::string logPath() const { return (home() / "scansrc.log").string(); }
  std::string logText() const {
    std::ifstream in(logPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A session on the simulated driver as `lines` scripts it; the driver is bound.
  CSourceSession& bind(const std::string& lines = "", const std::string& driver = "simscan") {
    script(lines.c_str());
    if (!log) log = std::make_unique<CErrorLog>();
    if (!trace) {
      trace = std::make_unique<CTwainTrace>();
      trace->SetLog(log.get());
    }
    session = std::make_unique<CSourceSession>(*log, *trace, driver, "Test Scanner");
    EXPECT_TRUE(session->InitDriverObject());
    return *session;
  }

  std::shared_ptr<platform::DynamicLibrary> sim;  // first: outlives the session bound to it
  void (*script)(const char*) = nullptr;
  std::uint8_t* (*block)() = nullptr;
  std::unique_ptr<CErrorLog> log;
  std::unique_ptr<CTwainTrace> trace;
  std::unique_ptr<CSourceSession> session;
};

// The final parameter set of a small scan in the profile: `pixelType` at 75 dpi, `width` x
// `height` pixels from the bed's corner, rotated by `rotation` quarter turns.
inline void WriteFinalSet(int pixelType, std::uint32_t width, std::uint32_t height, int rotation = 0) {
  const int bits = pixelType == platform::twain::TWPT_RGB ? 24 : pixelType == platform::twain::TWPT_BW ? 1 : 8;
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, int>>{{"FINALXResolution", 75},
                                                {"FINALYResolution", 75},
                                                {"FINALXOrigin", 0},
                                                {"FINALYOrigin", 0},
                                                {"FINALImageWidth", static_cast<int>(width * 16)},
                                                {"FINALImageHeight", static_cast<int>(height * 16)},
                                                {"FINALPixelType", pixelType},
                                                {"FINALBitsPerPix", bits},
                                                {"FINALRotation", rotation}}) {
    profile::writeInt("simscan", key, value);
  }
}

// Opens the source manager for `app` with `parent` and, through it, the simulated scanner's
// source into `source`.
inline void OpenSimulatedSource(platform::twain::DSMENTRYPROC dsm, platform::twain::TW_IDENTITY& app,
                                platform::twain::TW_IDENTITY& source, platform::twain::TW_HANDLE& parent) {
  using namespace platform::twain;
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
  TW_UINT16 rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
  while (rc == TWRC_SUCCESS && TwainString(source.ProductName, 34) != "Halvane Simulated Scanner")
    rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
  ASSERT_EQ(rc, TWRC_SUCCESS) << "the simulated scanner's source is not listed";
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
}

// Runs python3's configparser over scansrc.ini and prints "section/key=value" lines, names as written.
inline std::string readIniWithPython() {
  std::string out;
  const std::string code =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  for k,v in c.items(s): print(s+'/'+k+'='+v)\n";
  const int rc = platform::testing::runTool({"/usr/bin/python3", "-c", code, profile::path().string()}, &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

}  // namespace scansrc::testing
