// The still-job script: paths quoted so blanks and quotes survive, the older bare form read, and
// everything else refused.
#include <gtest/gtest.h>

#include "formats/clipserve/job_script.h"

namespace clipserve {
namespace {

TEST(JobScript, WrittenPathsWithBlanksAndQuotesReadBack) {
  const JobScript s{"/tmp/my stills/a \"b\".MPG", "/tmp/my stills/a \"b\".MP1", 1200};
  const std::string text = FormatJobScript(s);
  EXPECT_EQ(text, "\"/tmp/my stills/a \"\"b\"\".MPG\" HI-RES \"/tmp/my stills/a \"\"b\"\".MP1\" HOLD 1200\r\n");
  const auto back = ParseJobScript(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->picture, s.picture);
  EXPECT_EQ(back->hiResPicture, s.hiResPicture);
  EXPECT_EQ(back->hold, 1200u);
  EXPECT_EQ(FormatJobScript({"/t/X.MPG", "", 0}), "\"/t/X.MPG\"\r\n");
}

TEST(JobScript, ReadsTheBareFormAndRefusesWhatItCannotRead) {
  const auto bare = ParseJobScript("/tmp/RFX1.MPG HI-RES /tmp/RFX1.MP1\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->picture, "/tmp/RFX1.MPG");
  EXPECT_EQ(bare->hiResPicture, "/tmp/RFX1.MP1");
  EXPECT_EQ(bare->hold, 0u);
  // A quoted "HI-RES" is a path, not the word.
  EXPECT_FALSE(ParseJobScript("\"/a\" \"HI-RES\" \"/b\"\n"));
  const char* refused[] = {
      "",                          // no picture
      "\"\"\n",                    // an empty picture
      "\"/a b\n",                  // unclosed quote
      "\"/a\"b\n",                 // text glued to a quote
      "\"/a\" HI-RES\n",           // HI-RES without its picture
      "\"/a\" HOLD\n",             // HOLD without a number
      "\"/a\" HOLD 0\n",           // out of range
      "\"/a\" HOLD 65536\n",       //
      "\"/a\" HOLD 12x\n",         //
      "\"/a\" FAST\n",             // an unknown word
      "\"/a\" HOLD 5 HI-RES /b\n"  // words out of order
  };
  for (const char* t : refused) EXPECT_FALSE(ParseJobScript(t)) << t;
  EXPECT_FALSE(ParseJobScript(std::string("/a\0b", 4)));
  EXPECT_FALSE(ParseJobScript(std::string(kMaxScriptBytes + 1, 'a')));
  // Only the first line counts.
  EXPECT_EQ(ParseJobScript("/a\ngarbage \"\n")->picture, "/a");
}

}  // namespace
}  // namespace clipserve
