#pragma once
// The audio-CD title database: artist, disc title, track names, play order and selection of every
// audio CD seen, keyed by the disc signature. A description file (INI, section [CAUDIODB]) names
// three dBASE tables: discs (CDAUDIOD), tracks (CDAUDIOT) and play programs (CDAUDIOP), each a
// name.DBF with its tag list name.CDX (formats/xbase). A disc not in the tables is imported from
// the CD player's INI ("MUSICBOX.INI" in the configuration root) when that file knows it.
//
// Answers follow the table engine the code was written for: 0 success, 1 not found, 2 kept (add
// mode found the record already there), negative an engine error (xbase's codes).
// One thread at a time; the disc record and program list passed in must outlive the call, the
// attached disc record must outlive the object.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/audiodb/title_disc.h"
#include "formats/xbase/table.h"

namespace audiodb {

// "caudiodb.cdb" in the data folder; a relative configured path lies below the data folder.
std::filesystem::path descriptionPath(const std::string& configured);
// The CD player's INI: "MUSICBOX.INI" in the configuration root.
std::filesystem::path musicBoxPath();

// The three schemas, for callers that check tables.
const std::vector<xbase::FieldDef>& discFields();
const std::vector<xbase::FieldDef>& trackFields();
const std::vector<xbase::FieldDef>& programFields();
const std::vector<xbase::TagDef>& discTags();
const std::vector<xbase::TagDef>& trackTags();
const std::vector<xbase::TagDef>& programTags();

class CAudioTitleDB {
 public:
  enum TableKind { kDisc = 0, kTrack = 1, kProgram = 2 };
  enum WriteMode { kAddOnly = 1, kReplace = 2 };
  enum OpenMode { kModeOpen = 0, kModeCreate = 1 };

  explicit CAudioTitleDB(TitleDisc* disc);
  virtual ~CAudioTitleDB();
  CAudioTitleDB(const CAudioTitleDB&) = delete;
  CAudioTitleDB& operator=(const CAudioTitleDB&) = delete;

  virtual bool IsOpen() const;
  virtual int GetError() const { return error_; }
  virtual int Open(const std::filesystem::path& description) { return OpenTables(kModeOpen, description); }
  virtual int Create(const std::filesystem::path& description) { return OpenTables(kModeCreate, description); }
  virtual int OpenTables(OpenMode mode, const std::filesystem::path& description);
  // Open, and when that fails, close and create anew (a broken table is rebuilt, one lacking a
  // field was backed up to name.BAK by the open).
  int OpenOrCreate(const std::filesystem::path& description);
  virtual void Close();
  // name: the table's path without extension.
  virtual std::unique_ptr<xbase::Table> OpenTableFile(const std::filesystem::path& name,
                                                      const std::vector<xbase::FieldDef>& fields,
                                                      const std::vector<xbase::TagDef>& tags);
  virtual std::unique_ptr<xbase::Table> CreateTable(const std::filesystem::path& name,
                                                    const std::vector<xbase::FieldDef>& fields,
                                                    const std::vector<xbase::TagDef>& tags);
  virtual void CloseTable(std::unique_ptr<xbase::Table>& table);
  virtual int ReadDiscRecord(TitleDisc& disc, bool withAddresses);
  virtual int WriteDiscRecord(TitleDisc& disc);
  virtual int ReadTrackRecords(TitleDisc& disc, bool withAddresses);
  virtual int WriteTrackRecords(TitleDisc& disc);

  // 0 when the attached disc's titles were found (tables or the CD player's INI), else non-zero.
  int LookupDisc();
  int LoadProgram(TitleDisc& disc, ProgramList& list);
  int SaveProgram(TitleDisc& disc, const ProgramList& list);
  // 0 found (the disc record is current), 1 not found, negative an error.
  int FindDisc(TitleDisc& disc);
  // Without a disc the attached one is used, its signature computed afresh.
  int AddTitles(TitleDisc* disc = nullptr);
  int SaveTitles(TitleDisc* disc = nullptr);
  int ImportMusicBox(TitleDisc& disc);

  void Attach(TitleDisc* disc) { disc_ = disc; }
  TitleDisc* disc() const { return disc_; }
  // Where ImportMusicBox looks; musicBoxPath() unless set.
  void setMusicBoxPath(std::filesystem::path p) { musicBox_ = std::move(p); }
  xbase::Table* table(TableKind kind) const;

  static void InitEngine();
  static void CloseEngine();
  static bool EngineReady();

 private:
  int writeTitles(TitleDisc* disc, WriteMode mode);
  int deleteFrom(xbase::Table& table, std::uint32_t signature, unsigned firstNumber);

  std::unique_ptr<xbase::Table> discTable_, trackTable_, programTable_;
  TableKind opening_ = kDisc;
  bool rebuildAllowed_ = true;
  TitleDisc* disc_ = nullptr;
  WriteMode writeMode_ = kAddOnly;
  int error_ = 0;
  std::filesystem::path musicBox_;
};

}  // namespace audiodb
