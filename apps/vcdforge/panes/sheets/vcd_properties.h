#pragma once
// The "Video CD Properties" sheet: "Volume Info" (the ISO 9660 volume texts), "Album" (the album
// the disc belongs to and its viewing restriction) and "CD-I Application" (whether the CD-i player
// goes onto the disc, and its file list). UI thread only.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace platform {
class Profile;
}

namespace vcdforge {
class CReelfxDoc;
}

namespace vcdforge::panes {

// One file of the CD-i player application: 1 startup file, 2 normal file, 3 real-time file.
struct CdiFileEntry {
  std::string name;
  std::uint8_t type = 2;
  bool operator==(const CdiFileEntry&) const = default;
};

// The program's CD-i setting and file list, which the disc builder reads. The program hands its
// own in; the sheet only reads it and, on OK, gives it the new values.
class CdiApplication {
 public:
  virtual ~CdiApplication() = default;
  virtual bool Include() const = 0;
  virtual std::vector<CdiFileEntry> Files() const = 0;
  virtual void Set(bool include, const std::vector<CdiFileEntry>& files) = 0;
};

// A plain list, for a program without one yet and for tests.
class SimpleCdiApplication : public CdiApplication {
 public:
  bool Include() const override { return include_; }
  std::vector<CdiFileEntry> Files() const override { return files_; }
  void Set(bool include, const std::vector<CdiFileEntry>& files) override {
    include_ = include;
    files_ = files;
  }

 private:
  bool include_ = false;
  std::vector<CdiFileEntry> files_;
};

class CPropVol : public ui::CPropertyPage {
 public:
  explicit CPropVol(const CReelfxDoc* doc);
  QString m_strAbstractFile, m_strBibliographyFile, m_strCopyrightFile, m_strPreparer, m_strPublisher, m_strVolumeLabel,
      m_strVolumeSet;
  QLineEdit* Edit(int id) const;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void browse(QString& field);
};

class CPropAlbum : public ui::CPropertyPage {
 public:
  explicit CPropAlbum(const CReelfxDoc* doc);
  QString m_strAlbumId;
  int m_nVolumeCount = 1;
  int m_nVolumeNumber = 1;
  int m_nRestriction = 0;
  QComboBox* Restriction() const { return restriction_; }
  QLineEdit* Edit(int id) const;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  // The restriction is the combo box's row (none or an unknown row: 0).
  void OnOK() override;

 private:
  QComboBox* restriction_;
  QSpinBox* ordinalSpin_;
  QSpinBox* countSpin_;
};

class CPropAppCDI : public ui::CPropertyPage {
 public:
  explicit CPropAppCDI(const CdiApplication& program);
  int m_bInclude = 0;
  std::vector<CdiFileEntry> m_files;
  QCheckBox* IncludeBox() const { return include_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void onInclude();
  const CdiApplication& program_;
  QCheckBox* include_;
  QListWidget* list_;
};

// Stores what the pages hold: the volume and album values into the document, the CD-i choice
// and list into the program and the profile section "CD-I Application".
void StoreVideoCdProperties(const CPropVol& vol, const CPropAlbum& album, const CPropAppCDI& cdi, CReelfxDoc& doc,
                            CdiApplication& program, platform::Profile& profile);

// Command 32777: builds and runs the sheet; on OK stores. False when cancelled.
bool EditVideoCdProperties(CReelfxDoc& doc, CdiApplication& program, platform::Profile& profile,
                           QWidget* parent = nullptr);

}  // namespace vcdforge::panes
