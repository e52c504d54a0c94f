// pcdforge's picture sources on folders the tests write: the catalogue's bytes and its reader,
// title files, detection, Photo CD discs that cannot be read, and folders of image packs.
#include <cstring>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "apps/pcdforge/source/catalog.h"
#include "platform/core/atomic_file.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;
namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::writeFile;

namespace {

// Low byte first. Neither reader checks the length, so a test must make sure that the bytes are
// there.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened before the shift; as a plain int, a value of 0x80 or more would reach
  // the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::tm march1996() {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so this is 1 March 1996, 13:45:30. A fixed time
  // keeps the catalogue bytes the same on each run.
  t.tm_year = 96, t.tm_mon = 2, t.tm_mday = 1, t.tm_hour = 13, t.tm_min = 45, t.tm_sec = 30;
  return t;
}

// A 24-bit thumbnail whose bytes count up.
CDib thumb(int w, int h, int seed) {
  CDib d(w, h, 24, nullptr, false);
  // The padding at the end of each row is filled too, so comparing whole buffers also covers it.
  // The seed sets the pictures of one test apart.
  for (std::size_t i = 0; i < std::size_t(h) * DibStride(w, 24); ++i)
    d.Bits()[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return d;
}

// Collects the ids of source messages while it lives. The sink holds a pointer to this object, so
// the object must stay in place, and the destructor puts in an empty sink before the pointer goes
// stale.
struct Messages {
  Messages() {
    SetSourceMessageSink([this](unsigned id, const std::string&) { ids.push_back(id); });
  }
  ~Messages() { SetSourceMessageSink({}); }
  std::vector<unsigned> ids;
};

// Records what a disc does to its title list: the items with their data values, the selection and
// whether the list is shown.
class Selector : public CDiscSelector {
 public:
  void ResetContent() override { items.clear(), selected = -1; }
  int AddString(const std::string& text, int data) override {
    if (refuseAfter >= 0 && int(items.size()) >= refuseAfter) return -1;
    items.emplace_back(text, data);
    // The index of the new item, counted from 0, is the answer to a successful add.
    return int(items.size()) - 1;
  }
  void SetCurSel(int index) override { selected = index; }
  void Show(bool v) override { visible = v; }
  std::vector<std::pair<std::string, int>> items;
  int selected = -1, refuseAfter = -1;
  bool visible = true;
};

VolumeFacts facts(std::uint32_t serial, const std::string& label, bool remote = false, const std::string& source = {}) {
  // Everything is captured by value, since the callback is used after the arguments of this call
  // are gone. The path is ignored: each volume gets the same facts.
  return [=](const std::string&, platform::VolumeInfo& v) {
    v.serial = serial, v.label = label, v.remote = remote, v.source = source;
    return true;
  };
}

}  // namespace

TEST(PcdCatalog, HeaderAndRecordBytes) {
  const auto empty = CatalogBytes({}, march1996());
  // A catalogue without images is header only: 20 bytes up to the header's data and 1006 of data.
  // The RIFF size leaves out the first 8 bytes, hence 1018.
  ASSERT_EQ(empty.size(), 1026u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "RIFF");
  EXPECT_EQ(get32(empty, 4), 1018u);
  EXPECT_EQ(std::string(empty.begin() + 8, empty.begin() + 16), "TQLzcath");
  EXPECT_EQ(get32(empty, 16), 1006u);
  EXPECT_EQ(get16(empty, 20), 88);
  // The length of the text field that starts at 62, which therefore ends at 190.
  EXPECT_EQ(get16(empty, 60), 128);
  EXPECT_EQ(std::string(empty.begin() + 62, empty.begin() + 64), "\033 ");
  // A table of 26 entries of 32 bytes follows from byte 194, and 194 + 26 * 32 = 1026 is where the
  // records begin.
  EXPECT_EQ(get16(empty, 190), 26);
  EXPECT_EQ(get16(empty, 194 + 3 * 32), 15);

  const CDib t = thumb(8, 2, 1);
  const std::vector<CatalogImage> images = {{"IMG0001.PCD", "", 4000, &t}, {"AB.PCD", "", 7, nullptr}};
  const auto b = CatalogBytes(images, march1996());
  std::size_t at = 1026;
  // What each record should hold: length of the padded name field, name, count of zeros after it,
  // file size and bitmap length. The 8 x 2 picture needs no row padding: 40 + 2 * 24 = 88 bytes.
  struct Expect {
    std::uint16_t l1;
    const char* name;
    std::size_t zeros;
    std::uint32_t size;
    std::uint32_t d;
  } expect[] = {{12, "IMG0001.PCD", 1, 4000, 40 + 2 * 24}, {8, "AB.PCD", 2, 7, 0}};
  for (const auto& e : expect) {
    SCOPED_TRACE(e.name);
    ASSERT_LE(at + 8, b.size());
    EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "cate");
    const std::uint32_t chunk = get32(b, at + 4);
    EXPECT_EQ(get16(b, at + 8), 0);
    ASSERT_EQ(get16(b, at + 10), e.l1);
    // Read as a C string, which works because the name field has at least one closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 12])), e.name);
    // The name is closed with a zero and padded to an even length: AB.PCD has 6 characters, 7 with
    // the zero, and takes 8.
    for (std::size_t z = 0; z < e.zeros; ++z) EXPECT_EQ(b[at + 12 + std::strlen(e.name) + z], 0);
    ASSERT_EQ(get16(b, at + 12 + e.l1), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 14 + e.l1])), "D:\\HALVANE\\");
    // Start of the fixed fields: 8 bytes of chunk head, the deleted mark, two length words, and
    // the two names.
    const std::size_t p = at + 14 + e.l1 + 12;
    EXPECT_EQ(get32(b, p), e.size);
    // The time as a DOS word, in steps of two seconds: 13 * 2048 + 45 * 32 + 15 = 28079.
    EXPECT_EQ(get16(b, p + 4), 28079);
    // The date as a DOS word, years from 1980: 16 * 512 + 3 * 32 + 1 = 8289.
    EXPECT_EQ(get16(b, p + 6), 8289);
    EXPECT_EQ(get32(b, p + 16), 24u);
    // The stored length takes in the two-byte type that follows it, so a record without a
    // thumbnail holds 2 and not 0.
    EXPECT_EQ(get32(b, p + 32), e.d + 2);
    EXPECT_EQ(get16(b, p + 36), e.d ? 3 : 0);
    if (e.d) {
      EXPECT_EQ(get32(b, p + 20), 8u);
      EXPECT_EQ(get32(b, p + 24), 2u);
      EXPECT_EQ(get32(b, p + 28), 24u);
      EXPECT_EQ(std::memcmp(&b[p + 38], t.Data(), e.d), 0);
    }
    EXPECT_EQ(get32(b, p + 38 + e.d), 0u);
    // The chunk size leaves out its own 8-byte head. For the first record it is 12 + 60 + 88 =
    // 160.
    EXPECT_EQ(chunk, p + 42 + e.d - at - 8);
    at += 8 + chunk;
  }
  // The records must fill the file to its last byte, with nothing between or after them.
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(get32(b, 4), b.size() - 8);
}

TEST(PcdCatalog, WrittenThenReadWithTitlesAndThumbnails) {
  platform::testing::TempDir dir;
  const CDib a = thumb(124, 82, 3), odd = thumb(61, 92, 5);
  // The three records differ in what they lack: the second has no title, the third no thumbnail.
  const std::vector<CatalogImage> images = {
      {"IMG0001.PCD", "Harbour at dawn", 100, &a}, {"BEACH.PCD", "", 200, &odd}, {"X.PCD", "Last one", 300, nullptr}};
  fs::create_directories(dir / "UTILS");
  ASSERT_EQ(WriteCatalog(images, (dir / "PHOTOS.TQL").string(), march1996()), 1);
  // Both files must be in place before the disc is opened, as names come from the catalogue and
  // titles from this one. The last argument becomes the section name; the titles are found
  // although the volume is labelled otherwise.
  ASSERT_EQ(WriteCatalogMarker(images, (dir / "UTILS" / "INFO.INI").string(), "HOLIDA_1A2B"), 1);
  const auto ini = readFile(dir / "UTILS" / "INFO.INI");
  EXPECT_EQ(std::string(ini.begin(), ini.end()),
            "[HOLIDA_1A2B]\r\nCatalog=1\r\nIMG0001.PCD=Harbour at dawn\r\nBEACH.PCD=\r\nX.PCD=Last one\r\n");

  Selector selector;
  CCatalogDisc disc(dir.path().string(), (dir / "PHOTOS.TQL").string(), &selector, nullptr, facts(0x1A2B3C4D, "PICS"));
  ASSERT_EQ(disc.GetImageCount(), 3);
  EXPECT_EQ(disc.kind, CSourceDisc::catalog);
  EXPECT_EQ(disc.maxThumbnailSide, 124);
  EXPECT_EQ(disc.volumeLabel, "PICS");
  std::string s;
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(disc.GetImageName(n, s));
    EXPECT_EQ(s, images[n - 1].name);
    EXPECT_EQ(disc.GetImageTitle(n), images[n - 1].title);
    EXPECT_EQ(disc.FindImage(images[n - 1].name), n);
  }
  // Images are numbered from 1, so both 0 and one past the last are refused.
  EXPECT_FALSE(disc.GetImageName(4, s));
  EXPECT_FALSE(disc.GetImageName(0, s));
  // Names are matched with their case here, unlike the keys of a title file.
  EXPECT_EQ(disc.FindImage("img0001.pcd"), -1);
  EXPECT_EQ(disc.GetDiscInfo(2, s), 0u);
  EXPECT_EQ(s, "PHOTOS");
  // A thumbnail 124 wide comes back as written; one 61 wide grows by 3 bytes a row.
  const auto t1 = disc.GetThumbnail(1);
  ASSERT_NE(t1, nullptr);
  ASSERT_EQ(t1->Length(), a.Length());
  EXPECT_EQ(std::memcmp(t1->Data(), a.Data(), a.Length()), 0);
  const auto t2 = disc.GetThumbnail(2);
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->Length(), odd.Length() + 3 * 92);
  // The written pixel bytes come back as one unbroken run from the start, so the 3 * 92 = 276
  // added bytes lie after them and not between the rows. The 40 taken off is the bitmap header.
  EXPECT_EQ(std::memcmp(t2->Bits(), odd.Bits(), odd.Length() - 40), 0);
  // A record without a thumbnail and a number without a record give the same answer.
  EXPECT_EQ(disc.GetThumbnail(3), nullptr);
  EXPECT_EQ(disc.GetThumbnail(4), nullptr);
  // The image files lie in HALVANE below the root, found whatever their case.
  fs::create_directories(dir / "halvane");
  writeFile(dir / "halvane" / "beach.pcd", std::vector<std::uint8_t>(1234));
  // The size comes from the file on disk and not from the record, which says 200. The folder was
  // made after the disc was opened, so the lookup happens at the call.
  EXPECT_EQ(disc.GetImageSize(2), 1234u);
  EXPECT_NE(disc.GetImageTime(2), 0);
  // With no file on disk the answer is 0, though the record holds 100.
  EXPECT_EQ(disc.GetImageSize(1), 0u);

  // The selector lists the titled records in order, the first selected.
  ASSERT_EQ(selector.items.size(), 2u);
  EXPECT_EQ(selector.items[0], std::make_pair(std::string("Harbour at dawn"), 1));
  EXPECT_EQ(selector.items[1], std::make_pair(std::string("Last one"), 3));
  EXPECT_EQ(selector.selected, 0);
}

TEST(PcdCatalog, TitleFilesWithEitherLineEnd) {
  // The text has keys in both cases, a line without an equals sign, and a last line without a line
  // end.
  const std::string crlf = "[V]\r\nCatalog=1\r\nA.PCD=First\r\nb.pcd=Second\r\nNOEQUALS\r\nC.PCD=Third";
  std::string lf = crlf;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  for (const std::string& text : {crlf, lf}) {
    // Carries the place reached from one search to the next, so keys asked for in file order are
    // found without starting over.
    std::size_t from = 0;
    EXPECT_EQ(FindIniValue(text, "a.pcd", &from), "First");
    EXPECT_EQ(FindIniValue(text, "B.PCD", &from), "Second");
    EXPECT_EQ(FindIniValue(text, "C.PCD", &from), "Third");
    EXPECT_EQ(FindIniValue(text, "A.PCD", &from), "First");  // wraps to the start
    // A missing key and a line without an equals sign both give an empty value.
    EXPECT_EQ(FindIniValue(text, "MISSING", &from), "");
    EXPECT_EQ(FindIniValue(text, "NOEQUALS", &from), "");
    // The position may be left out with a null pointer.
    EXPECT_EQ(FindIniValue(text, "CATALOG", nullptr), "1");
  }
  // A selector that refuses an item is emptied.
  const CDib t = thumb(4, 4, 0);
  std::vector<CatalogImage> images = {{"A.PCD", "", 1, &t}, {"B.PCD", "", 1, &t}, {"C.PCD", "", 1, &t}};
  // Made from bytes alone, without a folder or a title file, so the titles have to be handed over
  // afterwards.
  CCatalogDisc disc(CatalogBytes(images, march1996()));
  ASSERT_EQ(disc.GetImageCount(), 3);
  disc.SetTitles(crlf);
  // The record is B.PCD and the key b.pcd: titles are matched without regard to case.
  EXPECT_EQ(disc.GetImageTitle(2), "Second");
}

TEST(PcdCatalog, BrokenRecordsEndTheList) {
  const CDib t = thumb(8, 8, 0);
  const std::vector<CatalogImage> images = {{"ONE.PCD", "", 1, &t}, {"TWO.PCD", "", 2, &t}, {"THREE.PCD", "", 3, &t}};
  const auto good = CatalogBytes(images, march1996());
  // Each record starts 8 bytes plus its chunk size after the one before. With these pictures the
  // chunk is 8 + 60 + 232 = 300, so the second begins at 1334.
  const std::size_t first = 1026, second = first + 8 + get32(good, first + 4);
  // Collects names until the first number that is refused, which is how the end of the list shows.
  auto names = [](CCatalogDisc& d) {
    std::vector<std::string> out;
    std::string s;
    for (int n = 1; d.GetImageName(n, s); ++n) out.push_back(s);
    return out;
  };
  using V = std::vector<std::string>;
  // Each case damages a fresh copy of a sound catalogue. A record marked deleted is passed over,
  // while one that can't be followed ends the list and keeps those before it. A RIFF size beyond
  // the data does no harm, as the whole list is still read.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    V expect;
  } cases[] = {
      {"as written", [](auto&) {}, V{"ONE.PCD", "TWO.PCD", "THREE.PCD"}},
      {"first deleted", [&](auto& b) { b[first + 8] = 1; }, V{"TWO.PCD", "THREE.PCD"}},
      {"second not cate", [&](auto& b) { b[second] = 'x'; }, V{"ONE.PCD"}},
      {"name longer than its chunk", [&](auto& b) { b[second + 10] = 0xFF, b[second + 11] = 0xFF; }, V{"ONE.PCD"}},
      {"chunk past the end", [&](auto& b) { b[second + 7] = 0x7F; }, V{"ONE.PCD"}},
      {"riff size short",
       [&](auto& b) {
         // The RIFF data now ends exactly where the second record begins: 1334 - 8 = 1326. Two
         // bytes are enough, since the upper half of the size is already 0.
         b[4] = static_cast<std::uint8_t>(second - 8), b[5] = static_cast<std::uint8_t>((second - 8) >> 8);
       },
       V{"ONE.PCD"}},
      {"riff size huge", [&](auto& b) { b[7] = 0x7F; }, V{"ONE.PCD", "TWO.PCD", "THREE.PCD"}},
      {"riff size 0", [&](auto& b) { b[4] = b[5] = b[6] = b[7] = 0; }, V{}},
      {"cut in the third", [&](auto& b) { b.resize(b.size() - 20); }, V{"ONE.PCD", "TWO.PCD"}},
      {"header chunk huge", [&](auto& b) { b[19] = 0x7F; }, V{}},
  };
  for (const auto& c : cases) {
    auto b = good;
    c.change(b);
    CCatalogDisc disc(std::move(b));
    EXPECT_EQ(names(disc), c.expect) << c.what;
    // Nothing is asked of the results; the calls are there to show that reading thumbnails from
    // damaged data returns.
    for (int n = 1; n <= disc.GetImageCount(); ++n) disc.GetThumbnail(n);
  }
  // A thumbnail length past its chunk leaves the record without a thumbnail.
  auto b = good;
  const std::size_t p = first + 12 + 8 + 14 + 12;
  b[p + 32] = 0xFF, b[p + 33] = 0xFF;
  CCatalogDisc lying(std::move(b));
  ASSERT_EQ(lying.GetImageCount(), 3);
  EXPECT_EQ(lying.GetThumbnail(1), nullptr);
  // The damage costs one record its thumbnail: the list keeps its length and the next record still
  // gives its picture.
  EXPECT_NE(lying.GetThumbnail(2), nullptr);
}

TEST(PcdCatalog, UnsafeAndLongNames) {
  // Longer than one byte can count; the name length is a 16-bit field, so the name comes back
  // whole.
  const std::string longName(300, 'N');
  const std::vector<CatalogImage> images = {{"../UP.PCD", "", 1, nullptr},
                                            {"A\\B.PCD", "", 1, nullptr},
                                            {"C/D.PCD", "", 1, nullptr},
                                            {longName, "", 1, nullptr},
                                            {"OK.PCD", "", 1, nullptr}};
  CCatalogDisc disc(CatalogBytes(images, march1996()));
  // The three names with a path separator are dropped while reading, and the rest close up: the
  // long name becomes 1 and OK.PCD 2.
  ASSERT_EQ(disc.GetImageCount(), 2);
  std::string s;
  ASSERT_TRUE(disc.GetImageName(1, s));
  EXPECT_EQ(s, longName);
  ASSERT_TRUE(disc.GetImageName(2, s));
  EXPECT_EQ(s, "OK.PCD");
}

TEST(PcdCatalog, AFailedWriteLeavesTheOldFile) {
  platform::testing::TempDir dir;
  const auto path = dir / "PHOTOS.TQL";
  writeFile(path, {'o', 'l', 'd'});
  // The hook acts on every atomic write in the process, so it has to be cleared below. The checks
  // in between are non-fatal so that a failure can't leave the test before that happens.
  platform::AtomicFile::setCommitHook(
      [](const fs::path&) { return platform::Result::error(platform::Errc::io, "disc full"); });
  EXPECT_EQ(WriteCatalog({}, path.string(), march1996()), 0);
  EXPECT_EQ(WriteCatalogMarker({}, (dir / "INFO.INI").string(), "L"), 0);
  platform::AtomicFile::setCommitHook({});
  EXPECT_EQ(readFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(dir / "INFO.INI"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  // Only the old catalogue may remain: a failed commit leaves no temporary file behind.
  EXPECT_EQ(files, 1u);
  // The hook is gone by now; this write fails because its folder does not exist.
  EXPECT_EQ(WriteCatalog({}, (dir / "no" / "such" / "X.TQL").string(), march1996()), 0);
}

TEST(PcdSources, DetectionOrderAndBrokenPhotoCds) {
  platform::testing::TempDir dir;
  Messages messages;
  const auto root = dir.path().string() + "/";
  // Detection replaces the string with the path of the file it found, so it is set back to the
  // root before each call.
  std::string r = root;
  EXPECT_EQ(DetectSourceDisc(r, nullptr), 0);

  fs::create_directories(dir / "photo_cd");
  writeFile(dir / "photo_cd" / "info.pcd", std::vector<std::uint8_t>(64, 'x'));  // not "PHOTO_CD"
  std::unique_ptr<CSourceDisc> src;
  r = root;
  // The presence of the file decides the kind. Its content is judged on opening, which leaves a
  // disc with no images and a message.
  EXPECT_EQ(DetectSourceDisc(r, &src), CSourceDisc::photoCd);
  EXPECT_EQ(r, (dir / "photo_cd" / "info.pcd").string());
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->GetImageCount(), 0);
  EXPECT_EQ(messages.ids, std::vector<unsigned>{20});

  std::vector<std::uint8_t> info(64, 0);
  std::memcpy(info.data(), "PHOTO_CD", 8);
  info[31] = 5;
  writeFile(dir / "photo_cd" / "info.pcd", info);
  writeFile(dir / "photo_cd" / "overview.pcd", std::vector<std::uint8_t>(100, 0));  // no "PCD_OPA"
  r = root;
  EXPECT_EQ(DetectSourceDisc(r, &src), CSourceDisc::photoCd);
  EXPECT_EQ(src->GetImageCount(), 0);
  // The messages pile up over the test, so the 20 from the first attempt is still in front.
  EXPECT_EQ(messages.ids, (std::vector<unsigned>{20, 22}));

  fs::create_directories(dir / "library");
  writeFile(dir / "library" / "qvbmp.dbf", {});
  r = root;
  // The broken Photo CD is still there, so this shows that the stock library is looked for first.
  // The file may be empty, as no disc is asked for.
  EXPECT_EQ(DetectSourceDisc(r, nullptr), CSourceDisc::stockLibrary);
  EXPECT_EQ(r, (dir / "library" / "qvbmp.dbf").string());

  ASSERT_EQ(WriteCatalog({{"A.PCD", "", 1, nullptr}}, (dir / "Photos.tql").string(), march1996()), 1);
  r = root;
  // Now all three kinds are present and the catalogue wins, found although its name is not in
  // capitals.
  EXPECT_EQ(DetectSourceDisc(r, &src), CSourceDisc::catalog);
  EXPECT_EQ(r, (dir / "Photos.tql").string());
  EXPECT_EQ(src->GetImageCount(), 1);
  writeFile(dir / "Photos.tql", std::vector<std::uint8_t>(40, 'R'));
  r = root;
  EXPECT_EQ(DetectSourceDisc(r, &src), CSourceDisc::catalog);
  EXPECT_EQ(src->GetImageCount(), 0);
  EXPECT_EQ(messages.ids.back(), 0u);  // "Unknown format of catalog TQL file"
}

TEST(PcdSources, FolderSourceSearchAndNames) {
  platform::testing::TempDir dir;
  // A tree with files to be passed over: another extension, a leading dot, and a picture of
  // another format.
  for (const char* f : {"b.pcd", "A.PCD", "notes.txt", ".hidden.pcd", "sub/IMG0001.PCD", "sub/deep/x.Pcd",
                        "other/IMG0001.PCD", "a_dir/z.pcd", "pick.jpg"}) {
    fs::create_directories((dir / f).parent_path());
    writeFile(dir / f, {1});
  }
  const std::string folder = dir.path().string();
  CPcdFolderSource all(folder, {}, facts(0x1A2B3C4D, "PICS"));
  EXPECT_EQ(all.kind, CSourceDisc::pcdFolder);
  EXPECT_EQ(all.formatName, "PCD File");
  std::vector<std::string> names;
  std::string s;
  for (int n = 1; all.GetImageName(n, s); ++n) names.push_back(s);
  // Names begin with this folder prefix, so the expected lists are built from it.
  const std::string rel = all.Folder();
  // Breadth first, names in byte order in each folder.
  EXPECT_EQ(names,
            (std::vector<std::string>{rel + "A.PCD", rel + "b.pcd", rel + "a_dir/z.pcd", rel + "other/IMG0001.PCD",
                                      rel + "sub/IMG0001.PCD", rel + "sub/deep/x.Pcd"}));
  EXPECT_EQ(all.maxThumbnailSide, 124);
  // The serial is written as eight hex digits with a dash in the middle, so 0 becomes 0000-0000
  // below.
  EXPECT_EQ(all.SerialText(), "1A2B-3C4D");
  std::string info;
  all.GetDiscInfo(0, info);
  EXPECT_EQ(info, "1A2B-3C4D");
  all.GetDiscInfo(3, info);
  EXPECT_EQ(info, "PICS");
  EXPECT_EQ(all.GetDiscInfo(1, info), 0u);
  EXPECT_EQ(all.FindImage(rel + "sub/IMG0001.PCD"), 5);
  // An unknown name gives 0 here, while the Photo CD and catalogue discs give -1.
  EXPECT_EQ(all.FindImage(rel + "sub/img0001.pcd"), 0);
  EXPECT_EQ(all.GetImageSize(1), 1u);
  EXPECT_EQ(all.GetImageSize(7), 0u);
  EXPECT_EQ(all.GetThumbnail(1), nullptr);  // not an image pack: nothing, no message
  // The volume facts say that the volume is not remote, so no network name is taken.
  EXPECT_TRUE(all.networkName.empty());

  // Chosen names: a file without the extension counts; a folder is searched; unsafe names go.
  CPcdFolderSource chosen(folder + "/", {"pick.jpg", "sub", "../x", "missing.pcd"}, facts(0, "", true, "//srv/share"));
  names.clear();
  for (int n = 1; chosen.GetImageName(n, s); ++n) names.push_back(s);
  // The name leading out of the folder and the missing file drop out without ending the list, and
  // the order of choice is kept.
  EXPECT_EQ(names, (std::vector<std::string>{rel + "pick.jpg", rel + "sub/IMG0001.PCD", rel + "sub/deep/x.Pcd"}));
  EXPECT_EQ(chosen.SerialText(), "0000-0000");
  EXPECT_EQ(chosen.networkName, "//srv/share");

  // No image pack at any depth: nothing, and no network name.
  CPcdFolderSource none((dir / "sub" / "deep").string() + "/../../a_dir/..", {"notes.txt/"},
                        facts(0, "", true, "//srv/share"));
  EXPECT_EQ(none.GetImageCount(), 0);
  EXPECT_EQ(none.maxThumbnailSide, 0);
  EXPECT_TRUE(none.networkName.empty());
  CPcdFolderSource missing(folder + "/nowhere", {});
  // A folder that does not exist leaves the kind at none, which tells it apart from one without
  // packs.
  EXPECT_EQ(missing.kind, CSourceDisc::none);
}
