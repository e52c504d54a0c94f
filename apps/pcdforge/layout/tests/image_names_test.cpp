// Image names on the new disc against a fake "\HALVANE" that refuses renames of missing files
// and onto taken names, as discforge does.
#include "apps/pcdforge/layout/image_names.h"

#include <set>

#include <gtest/gtest.h>

#include "apps/pcdforge/layout/tests/fake_source.h"

using namespace photocd;
using photocd::testing::FakeSource;

namespace {

struct Halvane {
  bool rename(const std::string& from, const std::string& to) {
    // Logged before the decision, so refused attempts show up in calls as well. A rename onto the
    // same name is refused too, because the target is then already in files.
    calls.push_back(from + ">" + to);
    if (refuse || !files.count(from) || files.count(to)) return false;
    files.erase(from), files.insert(to);
    return true;
  }
  std::set<std::string> files;
  std::vector<std::string> calls;
  bool refuse = false;
};

struct Layout {
  // `names` are the source files, all on one Photo CD.
  explicit Layout(const std::vector<std::string>& names, bool longNames)
      : source(CSourceDisc::photoCd, "ID", "PHOTO_CD", 1, "/media/cd/") {
    for (const auto& n : names) source.add({n, "", 10, 1});
    cat.AddDisc(source);
    // Both callbacks capture this, so a Layout has to stay where it was built; the tests construct
    // it in place and never move it.
    namer = std::make_unique<CImageNamer>(
        cat, longNames, [this](const std::string& a, const std::string& b) { return halvane.rename(a, b); },
        [this](unsigned id, const std::vector<std::string>& args) { shown.emplace_back(id, args); });
    for (int i = 1; i <= int(names.size()); ++i) {
      // The source counts its images from 1 while the catalogue index at counts from 0.
      const int at = cat.AddImage(source, 0, i, -1, nullptr);
      EXPECT_TRUE(namer->MakeUniqueNewName(at, nullptr));
      // Put straight into the set, since a new image has no earlier name to be renamed from.
      halvane.files.insert(cat.Image(at).newName);
    }
    // Each test then sees only the renames it caused itself.
    halvane.calls.clear();
  }
  std::vector<std::string> newNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < cat.ImageCount(); ++i) out.push_back(cat.Image(i).newName);
    return out;
  }
  FakeSource source;
  CCDcat cat;
  Halvane halvane;
  std::vector<std::pair<unsigned, std::vector<std::string>>> shown;
  // Declared last, so it is destroyed first, while halvane and shown, which its callbacks use,
  // still exist.
  std::unique_ptr<CImageNamer> namer;
};

}  // namespace

TEST(ImageNames, TildeFormsKeepNamesUnique) {
  // The tilde and its number count towards the eight characters: IMG0001 is cut to six letters for
  // ~1 to ~9 and to five for ~10 and ~11, so the part before the dot stays eight long.
  Layout dos(std::vector<std::string>(12, "IMG0001.PCD"), false);
  auto names = dos.newNames();
  EXPECT_EQ(names[0], "IMG0001.PCD");
  EXPECT_EQ(names[1], "IMG000~1.PCD");
  EXPECT_EQ(names[2], "IMG000~2.PCD");
  EXPECT_EQ(names[9], "IMG000~9.PCD");
  EXPECT_EQ(names[10], "IMG00~10.PCD");
  EXPECT_EQ(names[11], "IMG00~11.PCD");

  // Long names keep the whole base in front of the tilde. The lower-case source name collides as
  // well, so uniqueness ignores case.
  Layout lng({"IMG0001.PCD", "IMG0001.PCD", "img0001.pcd"}, true);
  EXPECT_EQ(lng.newNames(), (std::vector<std::string>{"IMG0001.PCD", "IMG0001~1.PCD", "IMG0001~2.PCD"}));

  // Both names come down to HOLIDAY_ at eight characters, the space turned into an underscore; the
  // second then keeps six letters and takes ~1.
  Layout source83({"Holiday Picture One.pcd", "Holiday Picture Two.pcd"}, false);
  EXPECT_EQ(source83.newNames(), (std::vector<std::string>{"HOLIDAY_.PCD", "HOLIDA~1.PCD"}));

  // Twelve images have indexes 0 to 11, so 12 is the first one out of range.
  EXPECT_FALSE(dos.namer->MakeUniqueNewName(12, nullptr));
}

TEST(ImageNames, TypedNamesAndIndexOfNewName) {
  Layout dos({"A.PCD"}, false), lng({"A.PCD"}, true);
  // With 8.3 names the part from the first dot on is dropped, so abc.defgh.jpg gives ABC. With
  // long names a .pcd ending is replaced but the .2 of v1.2 stays, and the typed case is kept; the
  // capitals come only with RenameImage below.
  EXPECT_EQ(dos.namer->NormalizeName("MYPICTURE.JPG", "PCD"), "MYPICTUR.PCD");
  EXPECT_EQ(dos.namer->NormalizeName("abc.defgh.jpg", "PCD"), "ABC.PCD");
  EXPECT_EQ(lng.namer->NormalizeName("My Picture.pcd", "PCD"), "My Picture.PCD");
  EXPECT_EQ(lng.namer->NormalizeName("v1.2", "PCD"), "v1.2.PCD");

  // The text goes in as typed and comes back as the name really given, which the caller can then
  // show.
  std::string text = "My Picture.pcd";
  ASSERT_TRUE(lng.namer->RenameImage(text, 0));
  EXPECT_EQ(text, "MY PICTURE.PCD");
  EXPECT_EQ(lng.halvane.calls, (std::vector<std::string>{"A.PCD>MY PICTURE.PCD"}));

  text = std::string(40, 'x');
  ASSERT_TRUE(lng.namer->RenameImage(text, 0));
  EXPECT_EQ(text, std::string(26, 'X') + ".PCD") << "30 characters with the extension, as the disc keeps them";

  // Results are 1-based, with 0 for not found. TRIP0012.XYZ still finds the second image, so the
  // extension does not decide; longname.tmp finds nothing, so case does. An empty name yields the
  // first image.
  Layout idx({"LONGNAME.TMP", "TRIP0012.PCD"}, false);
  struct Case {
    const char* name;
    int found;
  } cases[] = {{"LONGNAME.PCD", 1}, {"TRIP0011.PCD", 0}, {"TRIP0012.XYZ", 2}, {"", 1}, {"longname.tmp", 0}};
  for (const auto& c : cases) EXPECT_EQ(idx.namer->IndexOfNewName(c.name), c.found) << c.name;
}

// A typed name, a source file's name and a Rename All base become names the disc holds as they
// stand (ISO 9660's long-name or MS-DOS characters, one '.'), so that the catalogue, INFO.INI and
// the disc name a picture alike: every other character is one '_'.
TEST(ImageNames, NamesAreSpelledAsTheDiscHoldsThem) {
  const std::string zoe = "Zo\xC3\xAB";  // a 2-byte character
  // The accented name is four bytes but three characters, so it becomes ZO_ and not ZO__. The
  // space survives only with long names. In v1.2 the dot gives way because just the one before the
  // extension may stay. Two 4-byte characters become two underscores, which leaves six of the
  // eight places for ABCDEF.
  struct Case {
    bool longNames;
    std::string typed, given;
  } cases[] = {
      {true, zoe + " ab;", "ZO_ AB_.PCD"},
      {false, zoe + " ab;", "ZO__AB_.PCD"},
      {true, "a*b?c<d>e[f]g\"h,i=j", "A_B_C_D_E_F_G_H_I_J.PCD"},
      {true, "v1.2", "V1_2.PCD"},
      {true, "  lead", "LEAD.PCD"},
      {true, "\xF0\x9F\x98\x80 party.pcd", "_ PARTY.PCD"},
      {false,
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "abcdefgh",
       "__ABCDEF.PCD"},
  };
  for (const Case& c : cases) {
    // A fresh layout for each case, so every rename starts from A.PCD and the log holds exactly
    // one call.
    Layout l({"A.PCD"}, c.longNames);
    std::string text = c.typed;
    ASSERT_TRUE(l.namer->RenameImage(text, 0)) << c.typed;
    EXPECT_EQ(text, c.given) << c.typed;
    EXPECT_EQ(l.halvane.calls, (std::vector<std::string>{"A.PCD>" + c.given})) << c.typed;
  }
  // Names from the source are respelled when the image is added: the accented letter and the
  // semicolon each give one underscore.
  Layout source({"Caf\xC3\xA9;1.pcd"}, true);
  EXPECT_EQ(source.newNames(), (std::vector<std::string>{"CAF__1.PCD"}));
  Layout all({"A.PCD", "B.PCD"}, true);
  // The base is respelled before the three-digit number is put on, so its dot does not start an
  // extension.
  all.namer->RenameAll(zoe + ".trip");
  EXPECT_EQ(all.newNames(), (std::vector<std::string>{"ZO__TRIP001.PCD", "ZO__TRIP002.PCD"}));
}

TEST(ImageNames, RenameImageRefusalsKeepTheOldName) {
  Layout l({"A.PCD", "B.PCD"}, false);
  // Completed and capitalised, this equals the current name, so it succeeds without asking the
  // disc.
  std::string text = "a.pcd";
  EXPECT_TRUE(l.namer->RenameImage(text, 0)) << "its own name";
  EXPECT_TRUE(l.halvane.calls.empty());

  // This becomes B.PCD, which the other image holds. The catalogue settles that itself: the user
  // gets a message with the full name and the disc is not called.
  text = "b";
  EXPECT_FALSE(l.namer->RenameImage(text, 0));
  ASSERT_EQ(l.shown.size(), 1u);
  EXPECT_EQ(l.shown[0].first, kNameTakenMessage);
  EXPECT_EQ(l.shown[0].second, (std::vector<std::string>{"B.PCD"}));
  EXPECT_TRUE(l.halvane.calls.empty());

  // Here the name is free but the disc says no. The message carries the old and the new name, and
  // both the catalogue and the typed text must stay as they were.
  l.halvane.refuse = true;
  text = "c";
  EXPECT_FALSE(l.namer->RenameImage(text, 0));
  EXPECT_EQ(l.shown.back().first, kRenameFailedMessage);
  EXPECT_EQ(l.shown.back().second, (std::vector<std::string>{"A.PCD", "C.PCD"}));
  EXPECT_EQ(l.cat.Image(0).newName, "A.PCD");
  EXPECT_EQ(text, "c");
}

TEST(ImageNames, RenameAll) {
  // Numbers follow the position in the layout, so the duplicate source name plays no part.
  Layout l({"IMG0001.PCD", "IMG0002.PCD", "IMG0001.PCD"}, false);
  l.namer->RenameAll("TRIP");
  EXPECT_EQ(l.newNames(), (std::vector<std::string>{"TRIP001.PCD", "TRIP002.PCD", "TRIP003.PCD"}));
  EXPECT_EQ(l.halvane.files, (std::set<std::string>{"TRIP001.PCD", "TRIP002.PCD", "TRIP003.PCD"}));
  l.halvane.calls.clear();
  l.namer->RenameAll("TRIP");
  EXPECT_TRUE(l.halvane.calls.empty()) << "run again it changes nothing";

  // The second image's target is held by the third: it is parked and gets its own name later.
  l.cat.MoveImage(0, 2);
  l.namer->RenameAll("TRIP");
  EXPECT_EQ(l.newNames(), (std::vector<std::string>{"TRIP001.PCD", "TRIP002.PCD", "TRIP003.PCD"}));
  // A parking name left behind on the disc would show up here as a wrong entry.
  EXPECT_EQ(l.halvane.files, (std::set<std::string>{"TRIP001.PCD", "TRIP002.PCD", "TRIP003.PCD"}));

  // An empty base goes back to names made from the source files, in the moved order: the two
  // IMG0001 pictures now stand first and the second of them takes ~1.
  l.namer->RenameAll("");
  const auto names = l.newNames();
  EXPECT_EQ(names, (std::vector<std::string>{"IMG0001.PCD", "IMG000~1.PCD", "IMG0002.PCD"}));
  EXPECT_EQ(l.halvane.files, std::set<std::string>(names.begin(), names.end()));
}

TEST(ImageNames, ShortenAllGivesEveryImageAnEightThreeName) {
  Layout lng({"Summer Holiday.PCD", "Summer Holidays.PCD", "IMG0001.PCD"}, true);
  EXPECT_EQ(lng.newNames(), (std::vector<std::string>{"SUMMER HOLIDAY.PCD", "SUMMER HOLIDAYS.PCD", "IMG0001.PCD"}));
  // A second namer works on the same catalogue under 8.3 rules. It has no callbacks, so only the
  // catalogue changes and halvane still lists the long names.
  CImageNamer dos(lng.cat, false, {}, {});
  dos.ShortenAll();
  // Both long names shorten to SUMMER_H; the first keeps it and the second becomes SUMMER~1.
  // IMG0001.PCD already fits and is left alone.
  EXPECT_EQ(lng.newNames(), (std::vector<std::string>{"SUMMER_H.PCD", "SUMMER~1.PCD", "IMG0001.PCD"}));
}
