/*
 * Keeps the titles, track names and play programs of audio CDs in three indexed tables, whose rows
 * are tied together by a disc signature written as hexadecimal text. Opening the tables fills the
 * three slots that the other methods work on, and each table must have its signature tag selected
 * before rows are sought. A lookup seeks the disc row, then walks the numbered track rows, and
 * turns to an INI file when the disc row is not found. Writing goes the same way, disc row before
 * track rows, under a mode that decides whether existing rows are kept or replaced. Long names and
 * long play lists are spread over several numbered rows.
 */
#include "formats/audiodb/audio_title_db.h"

#include <cstdio>
#include <fstream>

#include "platform/core/ini_file.h"
#include "platform/core/paths.h"

namespace audiodb {
namespace {

using platform::Result;
using xbase::FieldDef;
using xbase::Table;
using xbase::TagDef;

constexpr char kSection[] = "CAUDIODB";
constexpr std::size_t kMaxTableName = 127;
// Equals the width of the NAME and PLAYLIST fields and is also the number of play list items in
// one program row, so it cannot change without the schemas.
constexpr std::size_t kNamePiece = 40;
constexpr unsigned kMaxRecordNumber = 999;  // TRACK and INDEX are three digits
// Width of the EXCLUDE field. At one bit per item, 13 bytes limit a program to 104 items, which
// take three rows of 40, 40 and 24.
constexpr unsigned kProgramBitmapBytes = 13;
constexpr unsigned kMaxProgramItems = kProgramBitmapBytes * 8;
constexpr std::uint8_t kContinuation = 0x80;

int engineError = 0;
bool engineReady = false;

// Pads with blanks on the left, not zeros: 0x1A2B becomes four blanks and "1A2B". Stored
// signatures and sought keys must share this form, or seeks miss.
std::string hex8(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%8lX", static_cast<unsigned long>(v));
  return b;
}
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%2X", v & 0xFFu);
  return b;
}
// Builds the same bytes as the tag expressions SIG+STR(number,3,0): signature 0x1A2B with number 7
// gives "    1A2B  7". A number above 999 would widen the key and match no row.
std::string numberKey(std::uint32_t sig, unsigned n) {
  char b[24];
  std::snprintf(b, sizeof b, "%8lX%3u", static_cast<unsigned long>(sig), n);
  return b;
}

// Hexadecimal text as the tables hold it: blanks around, up to 8 digits.
std::uint32_t parseHex(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::uint32_t v = 0;
  // Eight digits fill the 32 bits, so the value cannot overflow. The first other character, such
  // as a trailing blank, ends the number: " 1F " gives 31.
  for (std::size_t i = 0; i < s.size() && i < 8; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// Appends instead of replacing an extension, so a table named "cd.v2" becomes "cd.v2.DBF" and
// keeps its full name.
std::filesystem::path withExtension(const std::filesystem::path& name, const char* ext) {
  return std::filesystem::path(name.string() + ext);
}

// A name cut into pieces of at most 40 bytes at character boundaries. A piece that another follows
// does not end in a blank (the blanks open the next piece), since stored texts lose trailing blanks.
std::vector<std::string> namePieces(const std::string& name) {
  std::vector<std::string> pieces;
  std::string_view rest = name;
  while (!rest.empty()) {
    std::string piece = platform::cutUtf8(rest, kNamePiece);
    if (piece.size() < rest.size()) {
      // With a blank as byte 40 of a 45-byte name, the first piece shrinks to 39 bytes and the
      // blank starts the second. A piece of blanks alone is left whole, since trimming would empty
      // it.
      std::size_t keep = piece.find_last_not_of(' ');
      if (keep != std::string::npos) piece.resize(keep + 1);
    }
    // Takes at least one byte per round; an empty piece would leave the rest unchanged and the
    // loop would not end.
    if (piece.empty()) piece = std::string(rest.substr(0, 1));
    rest.remove_prefix(piece.size());
    pieces.push_back(std::move(piece));
  }
  // An empty name still yields one empty piece, which gives its track a row in WriteTrackRecords.
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

// OpenTableFile compares these names and widths with the file. Changing a width here makes it
// treat existing tables as outdated, back them up and remove them.
std::vector<FieldDef> makeDiscFields() {
  return {{"DISK_SIG", 'C', 8, 0},
          {"TRACKS", 'N', 3, 0},
          {"TOTAL", 'C', 8, 0},
          {"ARTIST", 'C', 40, 0},
          {"DISK", 'C', 40, 0}};
}
std::vector<FieldDef> makeTrackFields() {
  return {{"TRACK_SIG", 'C', 8, 0}, {"TRACK", 'N', 3, 0},  {"MODE", 'C', 3, 0},
          {"START", 'C', 8, 0},     {"LENGTH", 'C', 8, 0}, {"NAME", 'C', 40, 0}};
}
std::vector<FieldDef> makeProgramFields() {
  return {{"PROG_SIG", 'C', 8, 0}, {"INDEX", 'N', 3, 0}, {"EXCLUDE", 'C', 13, 0}, {"PLAYLIST", 'C', 40, 0}};
}

const char* primaryTag(CAudioTitleDB::TableKind k) {
  return k == CAudioTitleDB::kDisc ? "DISK_TAG" : k == CAudioTitleDB::kTrack ? "TRACK_TAG" : "PROG_TAG";
}

}  // namespace

const std::vector<FieldDef>& discFields() {
  static const auto f = makeDiscFields();
  return f;
}
const std::vector<FieldDef>& trackFields() {
  static const auto f = makeTrackFields();
  return f;
}
const std::vector<FieldDef>& programFields() {
  static const auto f = makeProgramFields();
  return f;
}
const std::vector<TagDef>& discTags() {
  static const std::vector<TagDef> t = {
      {"DISK_TAG", "DISK_SIG", "", true}, {"ARTIST", "UPPER(ARTIST)", "", false}, {"DISK", "UPPER(DISK)", "", false}};
  return t;
}
const std::vector<TagDef>& trackTags() {
  // The key expression has to agree with numberKey byte for byte, because track rows are found
  // through that text alone.
  static const std::vector<TagDef> t = {{"TRACK_TAG", "TRACK_SIG+STR(TRACK,3,0)", "", false},
                                        {"TRACK1", "LENGTH", "TRACK=1", false}};
  return t;
}
const std::vector<TagDef>& programTags() {
  static const std::vector<TagDef> t = {{"PROG_TAG", "PROG_SIG+STR(INDEX,3,0)", "", false}};
  return t;
}

std::filesystem::path descriptionPath(const std::string& configured) {
  if (configured.empty()) return platform::dataRoot() / "caudiodb.cdb";
  std::filesystem::path p(configured);
  return p.is_absolute() ? p : platform::dataRoot() / p;
}

std::filesystem::path musicBoxPath() { return platform::configurationRoot() / "MUSICBOX.INI"; }

void CAudioTitleDB::InitEngine() {
  engineReady = true;
  engineError = 0;
}
void CAudioTitleDB::CloseEngine() { engineReady = false; }
bool CAudioTitleDB::EngineReady() { return engineReady; }

CAudioTitleDB::CAudioTitleDB(TitleDisc* disc) : disc_(disc) {}

// In a destructor a virtual call stops at this class, so overrides of Close or CloseTable in a
// derived class do not run here.
CAudioTitleDB::~CAudioTitleDB() { Close(); }

// Looks at the process-wide engine flag and the attached disc, not at the tables; an answer of
// true does not mean that OpenTables succeeded.
bool CAudioTitleDB::IsOpen() const { return engineReady && disc_ != nullptr; }

// The object keeps ownership. The pointer is null while that table is not open and dangles once
// the table is closed or opened again.
xbase::Table* CAudioTitleDB::table(TableKind kind) const {
  return kind == kDisc ? discTable_.get() : kind == kTrack ? trackTable_.get() : programTable_.get();
}

// Opens discs, tracks and programs in that order and stops at the first failure. Tables opened
// before it stay open, which is why OpenOrCreate closes before it creates.
int CAudioTitleDB::OpenTables(OpenMode mode, const std::filesystem::path& description) {
  // Made absolute so that a bare file name also has a parent folder, against which relative table
  // names are resolved.
  const std::filesystem::path desc = std::filesystem::absolute(description);
  platform::IniFile ini;
  // A description that exists but cannot be read is not overwritten with the defaults.
  const Result loaded = ini.load(desc);
  bool writeBack = false;
  struct Spec {
    TableKind kind;
    const char* key;
    const std::vector<FieldDef>& fields;
    const std::vector<TagDef>& tags;
    // Refers to the member itself, so assigning to it in the loop installs the table in the
    // object.
    std::unique_ptr<Table>& slot;
  } specs[] = {{kDisc, "CDAUDIOD", discFields(), discTags(), discTable_},
               {kTrack, "CDAUDIOT", trackFields(), trackTags(), trackTable_},
               {kProgram, "CDAUDIOP", programFields(), programTags(), programTable_}};
  int answer = 0;
  for (Spec& s : specs) {
    opening_ = s.kind;
    std::string name = ini.getString(kSection, s.key, "", kMaxTableName);
    // A description without the entry gets the key as table name, so discs land in CDAUDIOD.DBF
    // beside it, and the name is noted for saving.
    if (name.empty()) {
      name = s.key;
      ini.set(kSection, s.key, name);
      writeBack = true;
    }
    std::filesystem::path p(name);
    if (!p.is_absolute()) p = desc.parent_path() / p;
    // Cleared per table, so that a null table with no code set can be told apart below and
    // reported as kErrOpen.
    error_ = 0;
    s.slot = mode == kModeOpen ? OpenTableFile(p, s.fields, s.tags) : CreateTable(p, s.fields, s.tags);
    if (!s.slot) {
      answer = error_ ? error_ : xbase::kErrOpen;
      break;
    }
    // The track and program methods seek without choosing a tag, so they depend on the one
    // selected here.
    if (!s.slot->selectTag(primaryTag(s.kind))) {
      CloseTable(s.slot);
      error_ = xbase::kErrTag;
      answer = error_;
      break;
    }
  }
  if (writeBack && (loaded.isOk() || loaded.code() == platform::Errc::notFound)) {
    std::error_code ec;
    // Only create mode makes the folder. A plain open of a place that does not exist leaves
    // nothing behind on disk.
    if (mode == kModeCreate) std::filesystem::create_directories(desc.parent_path(), ec);
    if (std::filesystem::exists(desc.parent_path(), ec)) (void)ini.save(desc);
  }
  engineError = error_;
  return answer;
}

// Create keeps an existing DBF and rebuilds its index, so a damaged index is replaced without
// losing the stored titles.
int CAudioTitleDB::OpenOrCreate(const std::filesystem::path& description) {
  int r = Open(description);
  if (r != 0) {
    Close();
    r = Create(description);
  }
  return r;
}

void CAudioTitleDB::Close() {
  CloseTable(programTable_);
  CloseTable(trackTable_);
  CloseTable(discTable_);
}

// Leaves error_ as it was, so that closing after a failure does not hide the failure's code.
void CAudioTitleDB::CloseTable(std::unique_ptr<Table>& table) {
  const int keep = error_;
  table.reset();
  error_ = keep;
}

// Accepts a table when the wanted fields exist with the wanted widths and the index has the wanted
// tags. Field types are not compared, and extra fields do no harm. On refusal error_ holds the
// reason and the answer is null.
std::unique_ptr<Table> CAudioTitleDB::OpenTableFile(const std::filesystem::path& name,
                                                    const std::vector<FieldDef>& fields,
                                                    const std::vector<TagDef>& tags) {
  const auto dbf = withExtension(name, ".DBF");
  const auto cdx = withExtension(name, ".CDX");
  std::error_code ec;
  if (!std::filesystem::exists(dbf, ec)) {
    error_ = xbase::kErrNoFile;
    return nullptr;
  }
  std::unique_ptr<Table> t;
  if (Result r = Table::open(dbf, t); !r) {
    error_ = r.legacyCode();
    return nullptr;
  }
  for (const FieldDef& f : fields) {
    int i = t->fieldIndex(f.name);
    if (i < 0 || t->fields()[static_cast<std::size_t>(i)].width != f.width) {
      error_ = xbase::kErrField;
      if (rebuildAllowed_) {
        // Back up and remove; the next Create makes the table anew.
        t.reset();
        // The table object was released first, so the file is no longer held open while it is
        // copied and deleted. An earlier backup of the same name is overwritten.
        std::filesystem::copy_file(dbf, withExtension(name, ".BAK"), std::filesystem::copy_options::overwrite_existing,
                                   ec);
        // The originals go only after the copy succeeded; otherwise the old table stays where it
        // is. The index goes too, as it describes the removed rows.
        if (!ec) {
          std::filesystem::remove(dbf, ec);
          std::filesystem::remove(cdx, ec);
        }
      }
      return nullptr;
    }
  }
  // A missing index is rebuilt from the rows, while an existing one is taken as it is and
  // therefore checked for its tags below.
  Result r = std::filesystem::exists(cdx, ec) ? t->openIndex(cdx) : t->createIndex(cdx, tags);
  if (!r) {
    error_ = r.legacyCode();
    return nullptr;
  }
  for (const TagDef& tag : tags)
    if (t->tagIndex(tag.name) < 0) {
      error_ = xbase::kErrTag;
      return nullptr;
    }
  return t;
}

// Creates the DBF only if there is none; an existing one is opened with its rows. The index is
// deleted first and built anew in both cases.
std::unique_ptr<Table> CAudioTitleDB::CreateTable(const std::filesystem::path& name,
                                                  const std::vector<FieldDef>& fields,
                                                  const std::vector<TagDef>& tags) {
  const auto dbf = withExtension(name, ".DBF");
  const auto cdx = withExtension(name, ".CDX");
  std::error_code ec;
  std::filesystem::remove(cdx, ec);
  std::unique_ptr<Table> t;
  Result r;
  if (!std::filesystem::exists(dbf, ec)) {
    std::filesystem::create_directories(dbf.parent_path(), ec);
    r = Table::create(dbf, fields, t);
  } else {
    r = Table::open(dbf, t);
  }
  if (!r) {
    error_ = r.legacyCode();
    return nullptr;
  }
  if (Result ri = t->createIndex(cdx, tags); !ri) {
    error_ = ri.legacyCode();
    return nullptr;
  }
  return t;
}

int CAudioTitleDB::FindDisc(TitleDisc& disc) {
  if (!discTable_) return xbase::kErrOpen;
  const std::uint32_t sig = disc.computeSignature();
  // The seek needs the signature tag, but the table may be ordered by artist or title. That order
  // is put back afterwards, while the found row has to stay current for ReadDiscRecord and
  // WriteDiscRecord.
  const std::string previous = discTable_->selectedTag();
  (void)discTable_->selectTag("DISK_TAG");
  int r = discTable_->seek(hex8(sig));
  if (!previous.empty()) (void)discTable_->selectTag(previous);
  return r;
}

int CAudioTitleDB::LookupDisc() {
  if (!disc_) return 1;
  TitleDisc& disc = *disc_;
  const std::uint32_t sig = disc.computeSignature();
  int r = FindDisc(disc);
  // Engine errors take this way as well as plain misses, so titles can still come from the INI
  // when no table is open.
  if (r != 0) return ImportMusicBox(disc);
  // ReadTrackRecords builds its keys from the signature stored in the disc, so it must be set
  // before the rows are read.
  disc.setSignature(sig);
  ReadDiscRecord(disc, false);
  // Tracks without a row would otherwise keep the names of an earlier lookup.
  disc.resetTrackNames();
  return ReadTrackRecords(disc, false);
}

// Needs an open disc table with the wanted row current, as FindDisc leaves it. Without addresses
// the disc keeps its own track count and layout.
int CAudioTitleDB::ReadDiscRecord(TitleDisc& disc, bool withAddresses) {
  Table& t = *discTable_;
  disc.setSignature(parseHex(t.raw(t.fieldIndex("DISK_SIG"))));
  disc.setArtist(t.text(t.fieldIndex("ARTIST")));
  disc.setTitle(t.text(t.fieldIndex("DISK")));
  if (withAddresses) {
    long tracks = t.number(t.fieldIndex("TRACKS"));
    // An audio CD has at most 99 tracks, so a count outside 0 to 99 is read as none.
    if (tracks < 0 || tracks > 99) tracks = 0;
    disc.setTrackCount(static_cast<unsigned>(tracks));
    const std::uint32_t play = parseHex(t.raw(t.fieldIndex("TOTAL")));
    // TOTAL holds just the play length; the last value is derived from it. A stored 3E8 gives 150,
    // 1000 and 1150.
    disc.setAddresses(150, play, play + 150);
  }
  return 0;
}

// Row numbers and track numbers drift apart when names are long. If track 1 has a 50-byte name,
// rows 1 and 2 belong to it, row 2 being marked as a continuation, and track 2 starts at row 3.
int CAudioTitleDB::ReadTrackRecords(TitleDisc& disc, bool withAddresses) {
  if (!trackTable_) return xbase::kErrOpen;
  Table& t = *trackTable_;
  const int fMode = t.fieldIndex("MODE"), fStart = t.fieldIndex("START"), fLength = t.fieldIndex("LENGTH"),
            fName = t.fieldIndex("NAME");
  const std::uint32_t sig = disc.signature();
  const unsigned count = disc.trackCount();
  unsigned track = 1;
  // Goes one step past the last track to collect its continuation rows. With two tracks, the first
  // row after them that is absent or opens another track raises the counter to 4 and ends the
  // loop.
  for (unsigned r = 1; track <= count + 1 && r <= kMaxRecordNumber; ++r) {
    const bool found = t.seek(numberKey(sig, r)) == 0;
    if (found) {
      const unsigned flags = parseHex(t.raw(fMode));
      if (flags & kContinuation) {
        // Continuations only extend a track of this disc.
        if (track >= 2 && track - 1 <= count) disc.setTrackName(track - 1, disc.trackName(track - 1) + t.text(fName));
        continue;
      }
      if (track <= count) {
        disc.setTrackName(track, t.text(fName));
        if (withAddresses)
          disc.setTrackAddresses(track, parseHex(t.raw(fStart)), parseHex(t.raw(fLength)), (flags & 1) != 0);
      }
    }
    // An absent row also uses up a track number, so the names after a gap still reach their own
    // tracks.
    ++track;
  }
  return 0;
}

int CAudioTitleDB::WriteDiscRecord(TitleDisc& disc) {
  if (!discTable_) return xbase::kErrOpen;
  Table& t = *discTable_;
  const int found = FindDisc(disc);
  // Negative is an error, 0 means the row is there and current, and 1 falls through to an append.
  if (found < 0) return found;
  if (found == 0 && writeMode_ == kAddOnly) return 2;
  t.blank();
  // Each step runs only if the one before succeeded, so the first error code survives and an
  // incomplete row is not written.
  Result r = t.assign(t.fieldIndex("DISK_SIG"), hex8(disc.computeSignature()));
  if (r) r = t.assign(t.fieldIndex("TRACKS"), static_cast<long>(disc.trackCount()));
  if (r) r = t.assign(t.fieldIndex("TOTAL"), hex8(disc.playLength()));
  if (r) r = t.assign(t.fieldIndex("ARTIST"), disc.artist());
  if (r) r = t.assign(t.fieldIndex("DISK"), disc.title());
  if (r) r = found == 0 ? t.replace() : t.append();
  return error_ = r ? 0 : r.legacyCode();
}

int CAudioTitleDB::deleteFrom(Table& t, std::uint32_t sig, unsigned first) {
  // Runs through all numbers up to 999 instead of stopping at the first gap, so stray rows beyond
  // a gap go too.
  for (unsigned n = first; n <= kMaxRecordNumber; ++n) {
    const std::string key = numberKey(sig, n);  // "%8lX%3d" and "%8lX%3u" agree from 0 up
    // The track and program tags allow several rows with one key, hence seeking again until none
    // is left.
    while (t.seek(key) == 0)
      if (Result r = t.remove(); !r) return r.legacyCode();
  }
  return 0;
}

int CAudioTitleDB::WriteTrackRecords(TitleDisc& disc) {
  if (!trackTable_) return xbase::kErrOpen;
  Table& t = *trackTable_;
  const std::uint32_t sig = disc.computeSignature();
  const int fSig = t.fieldIndex("TRACK_SIG"), fTrack = t.fieldIndex("TRACK"), fMode = t.fieldIndex("MODE"),
            fStart = t.fieldIndex("START"), fLength = t.fieldIndex("LENGTH"), fName = t.fieldIndex("NAME");
  bool kept = false;
  int last = 0;
  // Counts rows across all tracks, while n counts tracks; r goes on from one track to the next.
  unsigned r = 1;
  // One record at least per track, so that names keep their tracks when one is empty.
  for (unsigned n = 1; n <= disc.trackCount(); ++n) {
    const auto pieces = namePieces(disc.trackName(n));
    for (std::size_t p = 0; p < pieces.size(); ++p, ++r) {
      // Row 1000 would not fit the three-digit key. Rows written before this point stay in the
      // table.
      if (r > kMaxRecordNumber) return error_ = xbase::kErrField;
      const bool found = t.seek(numberKey(sig, r)) == 0;
      // In add mode an existing row is left alone, while missing ones around it are still written.
      if (found && writeMode_ == kAddOnly) {
        kept = true;
        continue;
      }
      t.blank();
      Result res = t.assign(fSig, hex8(sig));
      if (res) res = t.assign(fTrack, static_cast<long>(r));
      // Start, length and the data flag go into a track's first row. Further rows carry only the
      // continuation mark "80" and the next piece of the name.
      if (p == 0) {
        if (res) res = t.assign(fStart, hex8(disc.trackStart(n)));
        if (res) res = t.assign(fLength, hex8(disc.trackLength(n)));
        if (res) res = t.assign(fMode, hex2(disc.isDataTrack(n) ? 1 : 0));
      } else if (res) {
        res = t.assign(fMode, hex2(kContinuation));
      }
      if (res) res = t.assign(fName, pieces[p]);
      if (res) res = found ? t.replace() : t.append();
      last = res ? 0 : res.legacyCode();
      if (!res) return error_ = last;
    }
  }
  // Must come before the deletion: in add mode, rows with higher numbers belong to the entry being
  // kept.
  if (kept) return 2;
  // Records of an earlier, longer entry would join the last track's name.
  if (int d = deleteFrom(t, sig, r); d != 0) return error_ = d;
  return last;
}

int CAudioTitleDB::writeTitles(TitleDisc* disc, WriteMode mode) {
  TitleDisc* d = disc ? disc : disc_;
  if (!d) return xbase::kErrRecord;
  if (!disc) d->setSignature(d->computeSignature());
  writeMode_ = mode;
  int r = WriteDiscRecord(*d);
  // In add mode a disc row that exists answers 2, and the track rows are then not touched at all.
  if (r == 0) r = WriteTrackRecords(*d);
  return r;
}

int CAudioTitleDB::AddTitles(TitleDisc* disc) { return writeTitles(disc, kAddOnly); }
int CAudioTitleDB::SaveTitles(TitleDisc* disc) { return writeTitles(disc, kReplace); }

// Restores the order first, by swapping items in place, then the selection. If a row is missing it
// returns early, with the swaps made so far still in effect.
int CAudioTitleDB::LoadProgram(TitleDisc& disc, ProgramList& list) {
  if (!programTable_) return xbase::kErrOpen;
  Table& t = *programTable_;
  const int fExclude = t.fieldIndex("EXCLUDE"), fPlaylist = t.fieldIndex("PLAYLIST");
  const std::uint32_t sig = disc.computeSignature();
  const unsigned count = std::min(disc.trackCount(), std::min(list.itemCount(), kMaxProgramItems));
  std::string playlist, bitmap;
  int r = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (i % kNamePiece == 0) {
      // Row i / 40 holds the item at byte i % 40: item 45 is byte 5 of row 1.
      r = t.seek(numberKey(sig, i / kNamePiece));
      if (r != 0) return r;
      // Both are byte arrays: read all their bytes, zero bytes and trailing ones included.
      playlist = std::string(t.raw(fPlaylist));
      // SaveProgram lets the bitmap grow from row to row, so the last row read here covers all
      // positions up to count.
      bitmap = std::string(t.raw(fExclude));
    }
    const unsigned wanted = static_cast<unsigned char>(playlist[i % kNamePiece]);
    // With the list 1 2 3 and a stored order of 3 1 2, the first swap gives 3 2 1 and the second 3
    // 1 2. A stored track the list lacks is skipped.
    const int at = list.findTrack(wanted);
    if (at >= 0 && static_cast<unsigned>(at) != i) list.swapItems(i, static_cast<unsigned>(at));
  }
  if (count > 0)
    for (unsigned i = 0; i < count; ++i) {
      // Bits belong to play positions, not track numbers, so they mean something only once the
      // order is final. Position 10 is bit 2 of byte 1.
      const bool on = (static_cast<unsigned char>(bitmap[i / 8]) >> (i % 8)) & 1;
      if (list.selectedAt(i) != on) list.setSelectedAt(i, on);
    }
  return r;
}

int CAudioTitleDB::SaveProgram(TitleDisc& disc, const ProgramList& list) {
  if (!programTable_) return xbase::kErrOpen;
  Table& t = *programTable_;
  const int fSig = t.fieldIndex("PROG_SIG"), fIndex = t.fieldIndex("INDEX"), fExclude = t.fieldIndex("EXCLUDE"),
            fPlaylist = t.fieldIndex("PLAYLIST");
  const std::uint32_t sig = disc.computeSignature();
  const unsigned count = std::min(list.itemCount(), kMaxProgramItems);
  std::string bitmap(kProgramBitmapBytes, '\0');
  std::string playlist(kNamePiece, '\0');
  unsigned record = 0;
  int last = 0;
  for (unsigned i = 0; i < count; ++i) {
    // A set bit marks a selected item, although the field is called EXCLUDE.
    if (list.selectedAt(i))
      bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (1 << (i % 8)));
    else
      bitmap[i / 8] = static_cast<char>(bitmap[i / 8] & ~(1 << (i % 8)));
    playlist[i % kNamePiece] = static_cast<char>(list.trackNumberAt(i));
    // Writes a row when its 40 places are full or the list ends: 45 items give row 0 after item 39
    // and row 1 after item 44, its unused places zero.
    if (i % kNamePiece == kNamePiece - 1 || i + 1 == count) {
      const bool found = t.seek(numberKey(sig, record)) == 0;
      t.blank();
      Result r = t.assign(fSig, hex8(sig));
      if (r) r = t.assign(fIndex, static_cast<long>(record));
      if (r) r = t.assignBytes(fExclude, bitmap);
      if (r) r = t.assignBytes(fPlaylist, playlist);
      if (r) r = found ? t.replace() : t.append();
      if (!r) return error_ = r.legacyCode();
      // Only the play list starts afresh; the bitmap is carried on because LoadProgram takes it
      // from the last row it reads.
      playlist.assign(kNamePiece, '\0');
      ++record;
    }
  }
  // Removes rows of an earlier, longer program. An empty list writes nothing and so deletes the
  // whole program.
  if (int d = deleteFrom(t, sig, record); d != 0) return error_ = d;
  return last;
}

int CAudioTitleDB::ImportMusicBox(TitleDisc& disc) {
  const std::filesystem::path file = musicBox_.empty() ? musicBoxPath() : musicBox_;
  platform::IniFile ini;
  if (!ini.load(file)) return 1;
  // The section is named by the disc's id in decimal, not by the hexadecimal signature the tables
  // use.
  const std::string section = std::to_string(static_cast<unsigned long>(disc.musicBoxId()));
  auto title = ini.get(section, "DiscTitle");
  if (!title) return 1;
  const std::string text = platform::cutUtf8(*title, 127);
  // The INI has one title entry per disc, so the same text serves as artist and title.
  disc.setArtist(text);
  disc.setTitle(text);
  for (unsigned n = 1; n <= disc.trackCount(); ++n)
    if (auto v = ini.get(section, "Track" + std::to_string(n))) disc.setTrackName(n, platform::cutUtf8(*v, 127));
  // Copies the titles into the tables for later lookups, without replacing rows already there. The
  // result is ignored, because the disc has its titles even if storing them fails.
  AddTitles(&disc);
  return 0;
}

}  // namespace audiodb
