// The layout model: finding and adding source discs, adding, removing, moving and sorting images.
#include "apps/pcdforge/layout/cdcat.h"

#include <gtest/gtest.h>

#include "apps/pcdforge/layout/tests/fake_source.h"

using namespace photocd;
using photocd::testing::FakeSource;

namespace {

// A source with four images: sizes rise from 1000 to 4000 while times fall from 49 to 46, so each
// image can be told by its size, time or title. Tests change the returned copy freely.
FakeSource photoCd(std::string root = "/media/cdrom0/") {
  FakeSource s(CSourceDisc::photoCd, "DISC0001", "PHOTO_CD", 812345678, std::move(root));
  for (int i = 1; i <= 4; ++i)
    s.add({"IMG000" + std::to_string(i) + ".PCD", "t" + std::to_string(i), 1000u * i, 50 - i});
  return s;
}

std::vector<std::string> names(const CCDcat& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.ImageCount(); ++i) out.push_back(c.Image(i).fileName);
  return out;
}

}  // namespace

TEST(CCDcat, AddDiscAndImageTakeTheSourcesFacts) {
  FakeSource src = photoCd();
  src.discTitle = "Holidays";
  CCDcat cat;
  ASSERT_EQ(cat.AddDisc(src), 0);
  const CDiskInfo& d = cat.Disc(0);
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.discId, "DISC0001");
  EXPECT_EQ(d.volumeLabel, "PHOTO_CD");
  EXPECT_EQ(d.imageCount, 4);
  EXPECT_EQ(d.created, 812345678u);
  EXPECT_EQ(d.rootPath, "/media/cdrom0/");
  EXPECT_EQ(d.imageDir, "PHOTO_CD/IMAGES/");
  EXPECT_EQ(d.infoFile, "INFO.PCD");
  EXPECT_EQ(cat.MaxValue(), 119) << "a Photo CD's rows are sized for 119, not its reader's 96";

  // Three ways to give a position: -1 appends, 7 is past the end and appends too, 0 inserts in
  // front. The images go in as 2, 3, 1 and end up as 1, 2, 3, with sizes 1000 + 2000 + 3000.
  EXPECT_EQ(cat.AddImage(src, 0, 2, -1, nullptr), 0);
  EXPECT_EQ(cat.AddImage(src, 0, 3, 7, nullptr), 1);
  CDib given(124, 82, 24, nullptr, false);
  EXPECT_EQ(cat.AddImage(src, 0, 1, 0, &given), 0) << "inserted before the others";
  EXPECT_EQ(names(cat), (std::vector<std::string>{"IMG0001.PCD", "IMG0002.PCD", "IMG0003.PCD"}));
  EXPECT_EQ(cat.TotalSize(), 6000u);
  const CImageInfo& first = cat.Image(0);
  EXPECT_EQ(first.sourceIndex, 1);
  EXPECT_EQ(first.imageTitle, "t1");
  EXPECT_EQ(first.discTitle, "Holidays");
  EXPECT_EQ(first.time, 49u);
  // Adding does not name the image for the new disc; that is left to the namer.
  EXPECT_TRUE(first.newName.empty());
  ASSERT_TRUE(first.thumbnail);
  EXPECT_EQ(first.thumbnail->Width(), 124) << "the given picture is copied";
  // Images 2 and 3 came without a picture and asked the source; image 1 brought its own and did
  // not.
  EXPECT_EQ(src.thumbnailsAsked, 2);

  // When the source has no thumbnails, even a picture handed in is not kept, and the image is
  // added with a null thumbnail.
  src.noThumbnails = true;
  cat.AddImage(src, 0, 4, -1, &given);
  EXPECT_FALSE(cat.Image(3).thumbnail);
  EXPECT_EQ(cat.AddImage(src, 1, 4, -1, nullptr), -1) << "no such disc";

  FakeSource folder(CSourceDisc::pcdFolder, "1234-ABCD", "DATA", 0, "/home/u/pics/");
  folder.maxThumbnailSide = 150;
  // The second disc takes the value from 119 to 150, the folder's own thumbnail side.
  EXPECT_EQ(cat.AddDisc(folder), 1);
  EXPECT_EQ(cat.MaxValue(), 150);
}

// Which differences make a source another disc. A match may rewrite the root in the record, so
// each row starts with a new catalogue and new sources.
TEST(CCDcat, IsSameDiscTable) {
  struct Case {
    const char* what;
    std::function<void(FakeSource&)> change;
    bool same;
  } cases[] = {
      {"identical", [](FakeSource&) {}, true},
      {"other kind", [](FakeSource& s) { s.kind = CSourceDisc::catalog; }, false},
      {"more images",
       [](FakeSource& s) {
         // The count goes from 4 to 5, which is enough to make a Photo CD another disc.
         s.add({"IMG0005.PCD", "", 1, 1});
       },
       false},
      {"other time", [](FakeSource& s) { s.created += 1; }, false},
      {"other id", [](FakeSource& s) { s.discId = "DISC0002"; }, false},
      {"other label", [](FakeSource& s) { s.volumeLabel = "photo_cd"; }, false},
      {"moved to another mount", [](FakeSource& s) { s.rootPath = "/media/cdrom1/"; }, true},
  };
  for (const auto& c : cases) {
    FakeSource known = photoCd();
    CCDcat cat;
    cat.AddDisc(known);
    FakeSource seen = photoCd();
    c.change(seen);
    EXPECT_EQ(CCDcat::IsSameDisc(cat.Disc(0), seen), c.same) << c.what;
    EXPECT_EQ(cat.FindDisc(seen), c.same ? 0 : -1) << c.what;
    // Only the moved row has two different roots: there the record must end with /media/cdrom1/.
    EXPECT_EQ(cat.Disc(0).rootPath, c.same ? seen.rootPath : known.rootPath) << c.what;
  }

  FakeSource folder(CSourceDisc::pcdFolder, "1234-ABCD", "DATA", 0, "/home/u/pics/");
  folder.add({"A.PCD", "", 1, 1});
  CCDcat cat;
  cat.AddDisc(folder);
  // The record was taken with one file and the source now has two. The same growth refuses a Photo
  // CD in the table above, so the count does not decide for a folder.
  folder.add({"B.PCD", "", 1, 1});
  EXPECT_EQ(cat.FindDisc(folder), 0) << "a folder that gained files is still the same source";
}

TEST(CCDcat, IndexOfImageMatchesDiscAndNameOnly) {
  FakeSource a = photoCd(), b = photoCd();
  b.discId = "DISC0002";
  CCDcat cat;
  cat.AddDisc(a), cat.AddDisc(b);
  cat.AddImage(a, 0, 1, -1, nullptr);
  cat.AddImage(b, 1, 1, -1, nullptr);
  cat.AddImage(a, 0, 3, -1, nullptr);
  // The third row asks for source index 9 and still finds the image by its name, at layout
  // position 2. IMG0003.PCD was added from disc 0 alone, so disc 1 does not have it.
  struct Case {
    int disc, index;
    const char* name;
    int found;
  } cases[] = {
      {0, 1, "IMG0001.PCD", 0},  {1, 1, "IMG0001.PCD", 1},  {0, 9, "IMG0003.PCD", 2},
      {0, 1, "img0001.pcd", -1}, {1, 3, "IMG0003.PCD", -1}, {2, 1, "IMG0001.PCD", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(cat.IndexOfImage(c.disc, c.index, c.name), c.found) << c.disc << " " << c.name;
}

TEST(CCDcat, SortTable) {
  // Images as (disc, source index, name, time).
  struct Img {
    int disc, index;
    const char* name;
    std::uint32_t time;
  };
  // By name the bytes 0x41, 0x61, 0x62, 0xC4 give A, a, b and the high byte last, which holds only
  // if bytes compare as unsigned. By date the two images of time 10 are ordered by source index, 1
  // before 3, although 3 was added first.
  const std::vector<Img> two = {{1, 2, "b.PCD", 30}, {0, 3, "A.PCD", 10}, {1, 1, "\xC4.PCD", 10}, {0, 1, "a.PCD", 20}};
  // With a single disc, sorting by source leaves the order of adding, 3, 1, 2. Sorting by date
  // puts B first, then orders the two images of time 5 by source index.
  const std::vector<Img> one = {{0, 3, "C", 5}, {0, 1, "A", 5}, {0, 2, "B", 1}};
  struct Case {
    const char* what;
    const std::vector<Img>* images;
    int command;
    std::vector<int> order;  // source indexes after the sort
  } cases[] = {
      {"name, byte-wise", &two, kSortByName, {3, 1, 2, 1}},
      {"source", &two, kSortBySource, {1, 3, 1, 2}},
      {"date, then source index", &two, kSortByDate, {1, 3, 1, 2}},
      {"source with one disc", &one, kSortBySource, {3, 1, 2}},
      {"date with one disc", &one, kSortByDate, {2, 1, 3}},
      {"other command", &two, 32789, {2, 3, 1, 1}},
  };
  for (const auto& c : cases) {
    FakeSource d0 = photoCd(), d1 = photoCd();
    d1.discId = "OTHER";
    CCDcat cat;
    cat.AddDisc(d0);
    // The second disc is left out for the other list, because the number of discs changes what a
    // sort by source does.
    if (c.images == &two) cat.AddDisc(d1);
    for (const Img& i : *c.images) {
      FakeSource& s = i.disc ? d1 : d0;
      // Every image passes through slot 0 of its source, overwritten each time; the model holds
      // its own strings, so earlier images keep theirs. All are added as source index 1 and get
      // the index of the table afterwards.
      s.images[0] = {i.name, "", 1, static_cast<std::time_t>(i.time)};
      const int at = cat.AddImage(s, i.disc, 1, -1, nullptr);
      cat.Image(at).sourceIndex = static_cast<std::uint16_t>(i.index);
    }
    cat.Sort(c.command);
    std::vector<int> got;
    for (int i = 0; i < cat.ImageCount(); ++i) got.push_back(cat.Image(i).sourceIndex);
    EXPECT_EQ(got, c.order) << c.what;
  }
}

TEST(CCDcat, RemoveInsertAndMove) {
  FakeSource src = photoCd();
  CCDcat cat;
  cat.AddDisc(src);
  for (int i = 1; i <= 4; ++i) cat.Image(cat.AddImage(src, 0, i, -1, nullptr)).newName = "N" + std::to_string(i);
  // Marks are indexed by the 1-based source index, so four images need five entries and entry 0
  // belongs to none. Removing positions 1 and 2 clears entries 2 and 3.
  std::vector<std::uint8_t> marks(5, 1);
  std::vector<std::string> removed;
  // These references keep the two images alive after their removal, as an undo record does, so
  // that they can be inserted again below.
  const ImagePtr second = cat.ImageRef(1), third = cat.ImageRef(2);
  EXPECT_EQ(cat.RemoveImages(1, 2, &marks, 0, [&](const std::string& n) { removed.push_back(n); }), 2);
  EXPECT_EQ(removed, (std::vector<std::string>{"N2", "N3"}));
  EXPECT_EQ(marks, (std::vector<std::uint8_t>{1, 1, 0, 0, 1}));
  EXPECT_EQ(cat.TotalSize(), 5000u);
  // Images 1 and 4 are left, so the range 1..9 takes only the one at position 1. The reversed
  // range after it removes nothing.
  EXPECT_EQ(cat.RemoveImages(1, 9, nullptr, 0), 1) << "a range past the end is clipped";
  EXPECT_EQ(cat.RemoveImages(3, 1, nullptr, 0), 0);

  cat.InsertImages(1, {second, third});
  EXPECT_EQ(names(cat), (std::vector<std::string>{"IMG0001.PCD", "IMG0002.PCD", "IMG0003.PCD"}));
  EXPECT_EQ(cat.TotalSize(), 6000u);

  // The rows build on each other: each move starts from the order the row above left. Moving
  // towards the end, the image lands at the target's old position, since its own removal shifts
  // the target down by one; moving towards the front, it lands at target + 1. The last row names
  // position 3 of three images and changes nothing.
  struct Case {
    int target, index, at;
    std::vector<std::string> order;
  } moves[] = {
      {2, 0, 2, {"IMG0002.PCD", "IMG0003.PCD", "IMG0001.PCD"}},  // after the last
      {0, 2, 1, {"IMG0002.PCD", "IMG0001.PCD", "IMG0003.PCD"}},  // right after the first
      {1, 1, 1, {"IMG0002.PCD", "IMG0001.PCD", "IMG0003.PCD"}},
      {3, 0, -1, {"IMG0002.PCD", "IMG0001.PCD", "IMG0003.PCD"}},
  };
  for (const auto& m : moves) {
    EXPECT_EQ(cat.MoveImage(m.target, m.index), m.at) << m.target << "<-" << m.index;
    EXPECT_EQ(names(cat), m.order) << m.target << "<-" << m.index;
  }
}

TEST(CCDcat, ClearAndCopyFromShareObjects) {
  CCDcat cat;
  EXPECT_FALSE(cat.Clear());
  FakeSource src = photoCd();
  cat.AddDisc(src);
  // The disc is dropped although the answer is false: the result tells whether there were images,
  // not whether anything changed.
  EXPECT_FALSE(cat.Clear()) << "a disc without images";
  EXPECT_EQ(cat.DiscCount(), 0);
  cat.AddDisc(src);
  cat.AddImage(src, 0, 1, -1, nullptr);
  CCDcat snapshot;
  snapshot.CopyFrom(cat);
  // Equal pointers show that the image itself is shared. Clearing the layout then only lets go of
  // its own references, while the snapshot has its own lists and total; the undo of an emptied
  // layout rests on this.
  EXPECT_EQ(snapshot.ImageRef(0), cat.ImageRef(0));
  EXPECT_TRUE(cat.Clear());
  EXPECT_EQ(cat.TotalSize(), 0u);
  EXPECT_EQ(cat.MaxValue(), 0);
  EXPECT_EQ(snapshot.Image(0).fileName, "IMG0001.PCD") << "the snapshot keeps its objects";
  EXPECT_EQ(snapshot.TotalSize(), 1000u);
}

TEST(CCDcat, DiscsBeyondAnImagesByteAreRefused) {
  CCDcat cat;
  FakeSource src = photoCd();
  for (int i = 0; i < 256; ++i) {
    src.discId = "D" + std::to_string(i);
    ASSERT_EQ(cat.AddDisc(src), i);
  }
  // An image stores its disc in one byte, so indexes 0..255 name 256 discs. The next index, 256,
  // would be cut to 0 and point at the first disc; the call is refused and the count stays.
  EXPECT_EQ(cat.AddDisc(src), -1);
  EXPECT_EQ(cat.DiscCount(), 256);
}
