#pragma once
// The jewel-case insert of one layout: three pages of objects (0 front booklet, 1 back tray card,
// 2 disc label), page colours, where each page sits on its sheet, the track-list switches, the four
// default fonts and the flags that record which disc-information objects were made.
//
// A member of the layout document, created and destroyed with it, and archived inside the layout
// file. The lists own their objects; objects are the jewel-case objects (run-time typed). UI
// thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_draw.h"
#include "model/jewel/jewel_types.h"
#include "model/preferences/profile_store.h"
#include "platform/core/archive.h"

namespace discforge::jewel {

class CJewelDoc;
class CJewelObject;
class CJewelTrackLine;

// A track of the layout's first session as the insert sees it.
struct LayoutTrack {
  int type = 0;  // 0 audio, else data
  std::string title;
  std::uint32_t lengthBlocks = 0;
};

// What the insert needs of the layout document that owns it. The defaults are a layout without
// sessions and without a view.
class JewelDocOwner {
 public:
  virtual ~JewelDocOwner() = default;
  virtual void SetModifiedFlag() = 0;
  virtual CJewelDoc* GetJewelDoc() { return nullptr; }
  virtual void UpdateAllViews(int hint, CJewelObject* obj) {
    (void)hint;
    (void)obj;
  }
  virtual void InvalidateView() {}
  // A context prepared like the view's (0.1 mm), also before the view was shown; null: none.
  virtual std::unique_ptr<DrawContext> CreatePreparedContext() { return nullptr; }
  // The disc model.
  virtual std::string GetArtistName() const { return {}; }
  virtual std::string GetDiscTitle() const { return {}; }
  virtual bool HasFirstSession() const { return false; }
  virtual int GetTrackCount() const { return 0; }
  virtual std::optional<LayoutTrack> GetTrack(int index) const {
    (void)index;
    return std::nullopt;
  }
  // The string of a disc-information kind (4, 7 to 11) from the first session's file-system
  // properties; nullopt when there are none.
  virtual std::optional<std::string> GetFileSystemString(int kind) const {
    (void)kind;
    return std::nullopt;
  }
  // The edits of the disc-information and track-line dialogs: the disc model's artist and title,
  // a kind's string in the file-system properties and a track's title (false when there are
  // none), and the background file-system worker paused while a track's title is edited.
  virtual void SetArtistName(const std::string& name) { (void)name; }
  virtual void SetDiscTitle(const std::string& title) { (void)title; }
  virtual bool SetFileSystemString(int kind, const std::string& text) {
    (void)kind;
    (void)text;
    return false;
  }
  virtual bool SetTrackTitle(int index, const std::string& title) {
    (void)index;
    (void)title;
    return false;
  }
  virtual void PauseWorker() {}
  virtual void ResumeWorker() {}
  // The layout's size in bytes, each file rounded up to whole blocks (the database's "size in
  // blocks"), and its text for the insert's "File size:".
  virtual std::uint32_t GetTotalSizeBlocks() const { return 0; }
  virtual std::uint32_t GetTotalFileCount() const { return 0; }
  virtual std::string FormatSize(std::uint32_t bytes) const { return std::to_string(bytes); }
  // Pictures: pixels to 0.1 mm as the view shows them at 100 % zoom (96 per inch without a view),
  // the view's selection (null clears it) and messages of the string table with an OK button.
  virtual Size PixelsToLogical100(Size pixels) const;
  virtual void SelectObject(CJewelObject* obj) { (void)obj; }
  virtual void ShowMessage(int id) { (void)id; }

  // The first session's audio tracks (type 0).
  int CountAudioTracks() const;
};

// Update hint after track lines were added (the view rechecks its overflow flags).
inline constexpr int kHintTrackLines = 256;

inline constexpr std::uint16_t kJewelSchema = 41;

// Page rectangles before the page's origin is added.
inline constexpr Rect kFrontPage{0, 0, 2440, 1209};
inline constexpr Rect kInsideJacket{0, 0, 1220, 1209};
inline constexpr Rect kFrontRightPanel{1220, 0, 2440, 1209};
inline constexpr Rect kBackPage{0, 0, 1505, 1180};
inline constexpr std::int32_t kDiscOuterRadius = 590, kDiscInnerRadius = 225, kSpineWidth = 60;
inline constexpr std::int32_t kSheetLong = 2797, kSheetShort = 2160;

class CJewelDoc : public platform::CObject {
  DECLARE_SERIAL(CJewelDoc)
 public:
  using ObjectList = std::vector<std::unique_ptr<platform::CObject>>;
  enum Page : std::uint16_t { kFront = 0, kBack = 1, kDisc = 2 };
  // The creation flags, in their archived order, one per disc-information kind.
  enum Created {
    kArtist,
    kTitle,
    kVolumeLabel,
    kFileSize,
    kTotalFiles,
    kPublisher,
    kPreparer,
    kCopyrightFile,
    kAbstractFile,
    kBibliographicFile,
    kCreatedCount
  };

  CJewelDoc();  // as with an empty profile
  explicit CJewelDoc(const preferences::ProfileStore& profile);
  ~CJewelDoc() override { DeleteAllObjects(); }  // front, back, disc
  CJewelDoc(const CJewelDoc&) = delete;
  CJewelDoc& operator=(const CJewelDoc&) = delete;

  // Set once by the owning layout document right after constructing it.
  void SetOwner(JewelDocOwner* owner) { m_pLayoutDoc = owner; }

  // Stores schema 41. Loading takes schemas up to 41 (40 and below carry no fonts, which then
  // keep their values) and raises badSchema above; the insert is changed only when the whole
  // record was read, and loaded objects are appended to the lists.
  void Serialize(platform::CArchive& ar) override;

  // Sheet and page geometry.
  Rect GetSheetRect();  // also kept as m_rcSheet
  Rect GetFrontRect() const { return kFrontPage.moved(m_ptFrontOrigin); }
  Rect GetInsideJacketRect() const { return kInsideJacket.moved(m_ptFrontOrigin); }
  Rect GetFrontRightPanelRect() const { return kFrontRightPanel.moved(m_ptFrontOrigin); }
  Rect GetBackRect() const { return kBackPage.moved(m_ptBackOrigin); }
  Rect GetLeftSpineRect() const;
  Rect GetRightSpineRect() const;
  Rect GetDiscRect() const { return Rect{0, 0, 2 * kDiscOuterRadius, 2 * kDiscOuterRadius}.moved(m_ptDiscOrigin); }
  Rect GetCurrentInsertRect() const;  // empty for a page number other than 0 to 2
  Point GetCurrentOrigin() const;     // (0, 0) likewise
  void SetCurrentOrigin(std::int32_t x, std::int32_t y);

  // Objects. The add operations append to the page's list (drawn last, on top) and take
  // ownership; null is ignored. RemoveObject deletes the object when it is in the list.
  // Every change marks the layout modified.
  ObjectList* GetCurrentPageList();  // null for a page number other than 0 to 2
  platform::CObject* AddFrontObject(std::unique_ptr<platform::CObject> obj);
  platform::CObject* AddBackObject(std::unique_ptr<platform::CObject> obj);
  platform::CObject* AddDiscObject(std::unique_ptr<platform::CObject> obj);
  platform::CObject* AddObjectToCurrentPage(std::unique_ptr<platform::CObject> obj);
  void RemoveObject(ObjectList& list, const platform::CObject* obj);
  void RemoveObjectFromCurrentPage(const platform::CObject* obj);
  void DeleteAllObjects();
  // The object drawn last whose rectangle holds the point; null when none or for another page.
  CJewelObject* FindObjectAt(Point pt);

  // Pictures (jewel_picture.cpp). InsertPicture puts the DIB on the current page as a static
  // bitmap when asked to or when the desktop has no program for bitmaps, else as an embedded file,
  // and selects it; CreateOleObjectFromDib falls back to the static bitmap (message 30).
  CJewelObject* InsertPicture(HDIB dib, Point pt, bool staticBitmap);
  std::unique_ptr<CJewelObject> CreateOleObjectFromDib(HDIB dib, Point pt);
  CJewelObject* InsertBitmap(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride,
                             Point pt);

  // Following the layout.
  void SyncWithLayout();
  void AddTrackLines(const std::string& title, std::uint32_t lengthBlocks);
  // `trackNumber` is the track's 1-based number in the first session.
  void RemoveTrackLines(int trackNumber);
  void RenumberTrackLines(int count);
  void LayoutTrackLines(int front);  // 1 front, 0 back
  // Before the track lines are laid out anew: their places and fonts, which UndoTrackLines gives
  // back (once; false when nothing is remembered). Adding or removing lines forgets them.
  void RememberTrackLines();
  bool UndoTrackLines();
  bool CanUndoTrackLines() const { return !m_trackLinesBefore.empty(); }
  bool TrackLinesOverflow(int front) const;
  void SetDiscInfoText0(const std::string& text) { SetDiscInfoText(text, 0); }
  void SetDiscInfoText1(const std::string& text) { SetDiscInfoText(text, 1); }
  void SetDiscInfoText(const std::string& text, int kind);
  void RemoveDiscInfoObjects(int kind);
  // The data tracks at the start of the first session.
  int CountLeadingDataTracks() const;
  std::unique_ptr<DrawContext> PreparedContext();
  // A new layout: every object deleted, the creation flags cleared, the inside-jacket, front and
  // back colours white; disc colour, origins, fonts and switches stay.
  void ClearForNewLayout();

  // Set only while a justify command of the view runs; not archived.
  int m_bJustifyLeft = 0, m_bJustifyCenter = 0, m_bJustifyRight = 0;

  // Archived.
  int m_bFrontOneColumn = 1;
  int m_bBackOneColumn = 1;
  int m_bShowTrackNumbers = 1;
  int m_bShowTrackTimes = 1;
  std::array<int, kCreatedCount> m_bCreated{};
  std::uint32_t m_crInsideJacket = 0xFFFFFF;
  std::uint32_t m_crFrontCover = 0xFFFFFF;
  std::uint32_t m_crBackCover = 0xFFFFFF;
  std::uint32_t m_crDiscPrinter = 0xFFFFFF;
  Point m_ptBackOrigin{100, 100};
  Point m_ptFrontOrigin{100, 100};
  Point m_ptDiscOrigin{100, 100};
  LogFont m_lfTrack, m_lfTitle, m_lfBoxEdge, m_lfArtist;
  ObjectList m_frontList, m_backList, m_discList;
  // Not archived.
  std::uint16_t m_nCurrentPage = kFront;
  Rect m_rcSheet;
  JewelDocOwner* m_pLayoutDoc = nullptr;

 private:
  struct SavedTrackLine {
    CJewelTrackLine* line;
    Rect rect;
    LogFont font;
  };
  std::vector<SavedTrackLine> m_trackLinesBefore;

  platform::CObject* add(ObjectList& list, std::unique_ptr<platform::CObject> obj, int area);
  void setModified();
};

}  // namespace discforge::jewel
