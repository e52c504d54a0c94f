#pragma once
// Test support: a fresh configuration root with the log switched to a file, the simulated
// driver's script, and a session bound to it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "scansrc/error_log.h"
#include "scansrc/scan_parameters.h"
#include "scansrc/scanner_ds.h"
#include "scansrc/session.h"
#include "scansrc/source_profile.h"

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
