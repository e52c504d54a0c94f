// The one 8.3 rule: names that are 8.3 already stay, others are cut to six characters and "~1"
// (written "_1"), with up to three characters of their extension.
#include <gtest/gtest.h>

#include "formats/shortname/short_name.h"

namespace shortname {
namespace {

TEST(ShortFileName, EightThreeNamesStayOthersAreCut) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/home/a/COPYRIGHT.TXT", "COPYRI_1.TXT"},  // 9 characters: not 8.3
      {"/home/a/COPYRITE.TXT", "COPYRITE.TXT"},
      {"/home/a/readme.txt", "README.TXT"},
      {"/home/a/README", "README"},
      {"/home/a/Long Abstract File.text", "LONGAB_1.TEX"},
      {"/home/a/my-notes.tx", "MYNOTE_1.TX"},
      {"C:\\DOCS\\BIBLIO.DOC", "BIBLIO.DOC"},
      {"/home/a/a.b.c", "AB_1.C"},
      {"/home/a/name.", "NAME_1"},
      {"/home/a/---", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortFileName(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace shortname
