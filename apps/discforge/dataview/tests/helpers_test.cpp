// The view's helpers without a window: the URI decoder, path shortening, name patterns, family
// markers and the "Default Priority Levels" reading.
#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/path_display.h"
#include "apps/discforge/dataview/uri_list.h"
#include "model/preferences/profile_store.h"

using namespace discforge::dataview;

// An empty host and localhost both mean this machine, and the scheme is matched without regard to
// case. Escapes become raw bytes, so %2F turns into a real slash, while a query or fragment is cut
// off. A zero byte is refused along with broken escapes such as %G1 or the cut-off %4.
TEST(UriList, LocalFilesDecodeToBytesOtherSchemesAreRefused) {
  struct Case {
    const char* uri;
    bool ok;
    std::string path;
  } cases[] = {
      {"file:///home/u/My%20Files/a.txt", true, "/home/u/My Files/a.txt"},
      {"FILE://localhost/tmp/x", true, "/tmp/x"},
      {"file:/tmp/short", true, "/tmp/short"},
      {"file:///tmp/caf%C3%A9", true, "/tmp/caf\xC3\xA9"},
      {"file:///tmp/%FF%fe", true, "/tmp/\xFF\xFE"},  // not UTF-8: the bytes as they are
      {"file:///tmp/a%2Fb%25", true, "/tmp/a/b%"},
      {"file:///tmp/q?query#frag", true, "/tmp/q"},
      {"file://server/share/x", false, ""},
      {"http://example.com/a", false, ""},
      {"file:///tmp/%00nul", false, ""},
      {"file:///tmp/%G1", false, ""},
      {"file:///tmp/%4", false, ""},
      {"file:relative", false, ""},
      {"file://", false, ""},
  };
  for (const Case& c : cases) {
    // A fresh string for each row means the comparison below also checks that a refused URI leaves
    // the path empty.
    std::string path;
    EXPECT_EQ(decodeFileUri(c.uri, path), c.ok) << c.uri;
    EXPECT_EQ(path, c.path) << c.uri;
  }
  // Of the six lines only the http one counts as refused. The comment and the blank line are
  // skipped without being counted, spaces around a URI are trimmed, and the last line needs no
  // line ending.
  int refused = 0;
  const auto paths =
      decodeUriList("# a comment\r\nfile:///a\r\n\r\nhttp://x/y\r\n  file:///b%20c  \r\nfile:///d", &refused);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b c", "/d"}));
  EXPECT_EQ(refused, 1);
}

// The limit is a goal and not a hard bound: the file name stays whole, so a name of 20 characters
// with a limit of 20 gives a result of 25. Code that lays out the result must not count on it
// being at most max long.
TEST(PathDisplay, CompactKeepsRootLastFoldersAndName) {
  struct Case {
    const char* path;
    int max;
    const char* out;
  } cases[] = {
      {"/aaa/bbb/ccc/file.txt", 18, "/.../ccc/file.txt"},
      {"/aaa/bbb/ccc/file.txt", 20, "/.../bbb/ccc/file.txt"},  // whole folders only
      {"/aaa/bbb/ccc/file.txt", 40, "/aaa/bbb/ccc/file.txt"},  // fits
      {"/aaa/bbb/ccc/", 5, "/aaa/bbb/ccc/"},                   // ends with a separator
      {"/file.txt", 3, "/file.txt"},                           // root and file only
      {"/aaa/bbb/ccc/a-long-file-name.txt", 20, "/.../a-long-file-name.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(compactPath(c.path, c.max).toStdString(), c.out) << c.path << " " << c.max;
  // Long paths are shortened only for display, never cut to a fixed length elsewhere.
  const std::string deep(600, 'x');
  // The two slashes and the f add three characters to the 600, and 603 is under the limit of 1000,
  // so the path must come back at full length.
  EXPECT_EQ(compactPath(QString::fromStdString("/" + deep + "/f"), 1000).size(), qsizetype(deep.size() + 3));
}

// Since a star cannot cross a dot, *.* demands exactly one dot: README has none and A.B.C has one
// too many. A question mark stands for exactly one character, so ?.TXT rejects AB.TXT.
TEST(NamePatterns, StarStopsAtTheDot) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "A.TXT", true},     {"*.*", "README", false},    {"*.*", "A.B.C", false},
      {"*", "README", true},      {"*", "A.TXT", false},       {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false}, {"A*.T?T", "ABC.TXT", true}, {"a*", "ABC", false},  // case counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDataView::MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The match is exact, not to the nearest colour: rgb(1, 2, 3) is almost black, yet it gives 0
// rather than black's 1.
TEST(FamilyMarkers, PaletteColoursGiveTheirStateImage) {
  EXPECT_EQ(markerImageForColour(rgb(0, 128, 0)), 5);     // green
  EXPECT_EQ(markerImageForColour(rgb(255, 255, 0)), 15);  // yellow
  EXPECT_EQ(markerImageForColour(rgb(0, 0, 0)), 1);       // black
  EXPECT_EQ(markerImageForColour(rgb(255, 255, 255)), 2);
  EXPECT_EQ(markerImageForColour(rgb(1, 2, 3)), 0);
}

// A value is a hexadecimal colour, a space and a name that may itself contain spaces. The number
// in the entry's name becomes the position, so when Priority1 is passed over, Priority2 still gets
// position 2. A missing entry is different from a bad one: without Priority2, Priority3 is not
// read at all.
TEST(DataPrefs, DefaultPriorityLevels) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    std::vector<std::tuple<std::string, std::uint32_t, int>> expected;
  } cases[] = {
      {"none: the built-in two", {}, {{"Fastest Access", rgb(0, 128, 0), 1}, {"Faster Access", rgb(0, 0, 128), 2}}},
      {"above and below",
       {{"Priority1", "ff First"}, {"Priority2", "8000 Second one"}, {"Priority-1", "0 Last"}},
       {{"First", 0xff, 1}, {"Second one", 0x8000, 2}, {"Last", 0, -1}}},
      {"a gap ends the reading", {{"Priority1", "ff A"}, {"Priority3", "ff C"}}, {{"A", 0xff, 1}}},
      {"no name is passed over, the count goes on", {{"Priority1", "ff"}, {"Priority2", "ff B"}}, {{"B", 0xff, 2}}},
      {"no colour is passed over", {{"Priority1", "zz A"}, {"Priority2", "1 B"}}, {{"B", 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Profile and prefs are created anew for each case, so entries of one case cannot fill a gap
    // that the next one relies on.
    discforge::preferences::MemoryProfile profile;
    for (auto [entry, value] : c.values) profile.writeString("Default Priority Levels", entry, value);
    CDataPrefs prefs;
    prefs.LoadDefaultFamilies(profile, 1);
    // The loop below indexes expected by the size of prefs, so a mismatch has to stop the test
    // here before it reads past the end.
    ASSERT_EQ(prefs.GetSize(), int(c.expected.size()));
    for (int i = 0; i < prefs.GetSize(); ++i) {
      EXPECT_EQ(prefs.GetAt(i).name, std::get<0>(c.expected[std::size_t(i)]));
      EXPECT_EQ(prefs.GetAt(i).colour, std::get<1>(c.expected[std::size_t(i)]));
      EXPECT_EQ(prefs.GetAt(i).position, std::get<2>(c.expected[std::size_t(i)]));
    }
  }
}

// Commas and spaces both separate, and a run of them counts as one break, so text made only of
// separators gives no parts instead of empty ones. Quotes are removed from the result.
TEST(MoveItemsText, QuotesKeepSpacesAndCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  } cases[] = {
      {"A.TXT, B.TXT", {"A.TXT", "B.TXT"}},
      {"A.TXT B.TXT ", {"A.TXT", "B.TXT"}},
      {"\"MY FILE.TXT\" B.TXT", {"MY FILE.TXT", "B.TXT"}},
      {"\"X,Y\",Z", {"X,Y", "Z"}},
      {"  ,, ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitItemsText(c.text), c.parts) << c.text;
  // Quoting and splitting must undo each other. Without quotes A,B would come back as two names;
  // the added space checks that a separator after the name yields no extra empty part.
  for (const char* name : {"PLAIN.TXT", "MY FILE.TXT", "A,B"})
    EXPECT_EQ(splitItemsText(quoteItemName(name) + " "), std::vector<std::string>{name});
}
