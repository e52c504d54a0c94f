// The log's settings and where its lines go, the protocol trace's lines and the exceptions'
// reports, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/image.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "platform/core/paths.h"

namespace scansrc {
namespace {

using testing::ScansrcTest;
using namespace platform::twain;

TEST_F(ScansrcTest, NoProfileMeansSilentLogAndDefaultsWrittenAtExit) {
  const std::string defaultFile = (platform::cacheRoot() / "halvaneds.log").string();
  {
    // The settings reach the profile only when the log is destroyed, so the block has to end
    // before the file is read below.
    CErrorLog l;
    EXPECT_EQ(l.GetMode(), 3);
    EXPECT_FALSE(l.IsEnabled());
    EXPECT_EQ(l.Log("nothing"), 0);
    EXPECT_EQ(l.GetFileName(), defaultFile);
  }
  EXPECT_FALSE(std::filesystem::exists(defaultFile));
  const std::string ini = testing::readIniWithPython();
  EXPECT_NE(ini.find("Error Logging/LOGMODE=3\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Error Logging/Debug=Off\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Error Logging/LogFileName=" + defaultFile + "\n"), std::string::npos) << ini;
}

TEST_F(ScansrcTest, ModesDecideWhereLinesGo) {
  profile::writeString(kErrorLoggingSection, "LOGMODE", "1");
  profile::writeString(kErrorLoggingSection, "LogFileName", logPath());
  {
    // Log answers 0 here although LOGMODE asks for a file. Afterwards the profile says "On", which
    // lets the second log in this test write. With mode 3, as in the test above, "Off" is stored
    // instead.
    CErrorLog l;  // "Debug" missing: disabled for this run
    EXPECT_EQ(l.Log("first run"), 0);
  }
  EXPECT_EQ(profile::readString(kErrorLoggingSection, "Debug", ""), "On");
  {
    CErrorLog l;
    EXPECT_EQ(l.Log("second run"), 1);
    l.LogInt(-42);
    l.LogResource("");
    l.SetMode(2);
    // An answer of 1 does not mean that the line reached the file: neither this one nor the one in
    // mode three appears in the text compared below.
    EXPECT_EQ(l.Log("mode two"), 1);
    EXPECT_TRUE(l.IsEnabled());
    l.SetMode(3);
    EXPECT_EQ(l.Log("mode three"), 1);
    EXPECT_FALSE(l.IsEnabled());
    // The profile gets its settings when a log is destroyed, and the next log in this test has to
    // start in mode 1 to write to a file.
    l.SetMode(1);
  }
  EXPECT_EQ(logText(), "second run\n    -42\nunknown error!\n");
  // The default file's folder is made when the first line needs it.
  profile::writeString(kErrorLoggingSection, "LogFileName", "");
  {
    CErrorLog l;
    EXPECT_EQ(l.Log("into the cache"), 1);
    EXPECT_TRUE(std::filesystem::exists(l.GetFileName())) << l.GetFileName();
  }
}

TEST_F(ScansrcTest, TraceLines) {
  logToFile();
  CErrorLog l;
  CTwainTrace t;
  // The answer tells whether a log is attached. Without one the trace calls are harmless and write
  // nothing.
  EXPECT_EQ(t.SetLog(nullptr), 0);
  t.ReturnCode(0);  // no log yet: nothing
  ASSERT_EQ(t.SetLog(&l), 1);
  t.StateChange(3, 4);
  t.ReturnCode(1);
  t.ReturnCode(9);
  // Codes without a name are still reported, except that an unknown return code loses its number
  // while an unknown condition code keeps it.
  t.ConditionCode(5);
  t.ConditionCode(11);
  t.Triplet(1, 3, 0x401);
  // Unknown values are printed in decimal, so 0x200 appears as 512 and 0x99 as 153. Each of the
  // three parts is looked up by itself.
  t.Triplet(7, 0x200, 0x99);
  TW_IDENTITY id{};
  id.Id = 7;
  // The fields are major, minor, language, country and info; the first two are joined as "1.2" in
  // the report.
  id.Version = {1, 2, 13, 1, "v1"};
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = 3;
  CopyTwainString(id.Manufacturer, "Maker");
  CopyTwainString(id.ProductFamily, "Family");
  CopyTwainString(id.ProductName, "Name");
  t.Identity(&id);
  EXPECT_EQ(logText(),
            "State change from 3 to 4.\n"
            "*** TWAIN Return Code = TWRC_FAILURE\n"
            "Unknown TWAIN Return Code.\n"
            "Unknown TWAIN Condition Code 5\n"
            "*** TWAIN Condition Code = TWCC_SEQERROR\n"
            "\n*** Twain Triplet:\n  DG = DG_CONTROL   DAT = DAT_IDENTITY   MSG = MSG_OPENDS\n"
            "\n*** Twain Triplet:\n  DG = Unknown Twain Data Group 7   DAT = Unknown Twain Data Type 512   MSG = "
            "Unknown Twain Message 153\n"
            "*** TWAIN Identity Structure:\n   ID = 7\n   Version = 1.2\n   Lanuage = 13\n   Country = 1\n"
            "   Info = v1\n   Protocol = 1.9\n   Supported Groups = 3\n   Manufacturer =Maker\n"
            "   ProductFamily =Family\n   ProductName =Name\n");
}

// The image buffer tells the log what it allocates, and what it was when it goes.
TEST_F(ScansrcTest, ImageBufferLines) {
  logToFile();
  {
    CErrorLog l;
    // Declared after the log, the image is destroyed first, so its release report still finds a
    // living log. The values are those of an image that was never opened: no size, 1 bit,
    // interleave 1.
    CImage image(&l);
  }
  EXPECT_EQ(logText(),
            "--IMGMSG: Allocated 131072\n--IMGMSG: Releasing image:\nImage Info:\n\n      width:0\n      length:0\n"
            "      bpp:1\n      interleave:1\n      transform:0\n");
}

TEST_F(ScansrcTest, ExceptionReports) {
  logToFile();
  log = std::make_unique<CErrorLog>();
  ScannerDS binding;
  // An exception has no log of its own and finds one through its culprit. The binding must
  // therefore have the log before the exceptions report.
  binding.SetLog(log.get());
  CCScannerDSException page(&binding, EX_PAGE_FAILED, "ScannerDS::Read");
  // Constructing the exception writes nothing; the report comes from this call.
  page.Log();
  // Long operation texts are reported whole.
  const std::string longText(300, 'x');
  // A code without a name is reported as _UNKNOWN_. The 300 characters would show any cut made by
  // a buffer of fixed length.
  CCScannerDSException unknown(&binding, 0x900, longText);
  unknown.Log();
  CCException silent(nullptr, EX_FILE, "no log");  // a culprit without a log reports nothing
  silent.Log();
  // Here the culprit is itself an exception: the log is reached through page and its binding, and
  // the report names "CCException." as the culprit.
  CCMemoryException memory(&page, "CCException::Log");
  memory.Log();
  EXPECT_EQ(logText(),
            "** exception EX_PAGE_FAILED in ScannerDS::Read!\n** Culprit:\n \n"
            "** exception _UNKNOWN_ in " +
                longText +
                "!\n** Culprit:\n \n"
                "** exception EX_MEMORY in CCException::Log!\n** Culprit:\n   CCException.\n \n");
}

}  // namespace
}  // namespace scansrc
