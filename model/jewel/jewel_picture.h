#pragma once
// Pictures on the insert: static bitmaps (`CJewelDIBObject`) and embedded files (`CJewelOleObject`
// with its item `CJewelCntrItem`). An embedded file keeps the file's bytes and a preview picture
// in the layout and is opened with the desktop's default program for its MIME type.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_object.h"

namespace discforge::jewel {

// Messages the picture objects show.
inline constexpr int kMsgCannotModify = 4014;  // a static bitmap has no editor
inline constexpr int kMsgCreateFailed = 30;    // an embedded object could not be made or opened
inline constexpr int kErrBitmapNotCreated = 11028;
inline constexpr const char* kBmpMimeType = "image/bmp";

// What the desktop offers embedded files. Tests install their own.
class PictureDesktop {
 public:
  virtual ~PictureDesktop() = default;
  // The desktop file of the type's default program (mimeapps.list), or "".
  virtual std::string DefaultProgram(const std::string& mimeType) const;
  // Runs "xdg-open" (found in PATH) on the file and waits for it; false when it did not succeed.
  virtual bool Open(const std::filesystem::path& file) const;

  static const PictureDesktop& Current();
  static void Install(const PictureDesktop* desktop);  // null: the real desktop
};

class CJewelDIBObject : public CJewelObject {
  DECLARE_SERIAL(CJewelDIBObject)
 public:
  CJewelDIBObject() = default;
  explicit CJewelDIBObject(JewelDocOwner* doc) : CJewelObject(doc) {}
  CJewelDIBObject(const CJewelDIBObject&) = delete;
  CJewelDIBObject& operator=(const CJewelDIBObject&) = delete;
  ~CJewelDIBObject() override;  // deletes the file it was given to keep

  // The shared record, then the picture's record. The file name is not stored.
  void Serialize(platform::CArchive& ar) override;
  bool Draw(DrawContext& dc, Rect rect) override;
  bool DrawToMetafile(DrawContext& dc, Rect rect) override { return Draw(dc, rect); }
  void Invalidate() override { invalidateSelf(); }
  // Static bitmaps have no editor: message 4014.
  void EditProperties();

  // Takes the DIB (nothing for null) and sizes the object at 100 % zoom from `pt`.
  void SetFromDib(HDIB& dib, Point pt);
  // A 24-bit picture of 0xAARRGGBB pixels (top row first), sized likewise.
  void SetFromBitmap(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride,
                     Point pt);
  // Raises platform::AutomationException 11028 when the file is not a readable bitmap; the object
  // is then left without a picture.
  void LoadBitmapFile(const std::string& path, Point pt);
  // WriteDibFile's result; with `remember` the object deletes the file when it goes.
  int SaveToFile(const std::string& path, bool remember);

  const Dib* GetDib() const { return m_dib.m_hDib.get(); }
  std::int32_t DibWidth() const;
  std::int32_t DibHeight() const;
  std::int32_t DibXResolution() const;
  std::int32_t DibYResolution() const;

  CDIB m_dib;
  std::string m_fileName;

 private:
  void placeAt(Point pt);
};

class CJewelOleObject;

// The embedded file: its name, MIME type and bytes, and a preview picture. A linked item names a
// file of the user's instead: it shows that file's picture and opens the file itself.
class CJewelCntrItem : public platform::CObject {
  DECLARE_SERIAL(CJewelCntrItem)
 public:
  CJewelCntrItem() = default;
  explicit CJewelCntrItem(CJewelOleObject* owner) : m_pOwner(owner) {}
  // u16 version (0 embedded, 1 linked), name, MIME type, 32-bit length and the bytes, extent
  // (0.01 mm), preview; a linked item then the linked file's path.
  void Serialize(platform::CArchive& ar) override;

  // Embeds the file; false (nothing changed) when it cannot be read or no program opens its type.
  bool CreateFromFile(const std::filesystem::path& file, const std::string& mimeType);
  // Links the file (made absolute), keeping its bytes for the picture; false as CreateFromFile.
  bool CreateLinkToFile(const std::filesystem::path& file, const std::string& mimeType);
  bool IsLinked() const { return !m_linkPath.empty(); }
  // A linked item reads its file again; false (nothing changed) when it cannot be read.
  bool UpdateLink();
  // The item keeps the bytes it has and stops following the file.
  void BreakLink();
  // Opens the item with the type's default program: a linked item its file, an embedded one a
  // private copy (0600, in a folder of its own), taking back what the program changed. False when
  // it could not be opened.
  bool DoVerb();
  bool Draw(DrawContext& dc, const Rect& rect);
  // The extent in 0.01 mm: from the preview's resolution, else its pixels at 96 per inch.
  Size GetExtent() const;
  // Called when the bytes changed: new preview, new extent for the owner.
  void OnChange();

  std::string m_fileName;
  std::string m_mimeType;
  std::vector<std::uint8_t> m_data;
  std::string m_linkPath;  // the linked file; "" for an embedded one
  Size m_extent;           // 0.01 mm
  CDIB m_preview;
  CJewelOleObject* m_pOwner = nullptr;
};

class CJewelOleObject : public CJewelObject {
  DECLARE_SERIAL(CJewelOleObject)
 public:
  CJewelOleObject() = default;
  CJewelOleObject(JewelDocOwner* doc, const Rect& rect) : CJewelObject(doc) { m_rect = rect; }
  CJewelOleObject(const CJewelOleObject&) = delete;
  CJewelOleObject& operator=(const CJewelOleObject&) = delete;
  ~CJewelOleObject() override;

  // The shared record, the extent (cx, cy), then the item as a run-time-typed object.
  void Serialize(platform::CArchive& ar) override;
  bool Draw(DrawContext& dc, Rect rect) override;
  bool DrawToMetafile(DrawContext& dc, Rect rect) override { return Draw(dc, rect); }
  void Invalidate() override { invalidateSelf(); }
  // Opens the embedded file; message 30 when that fails.
  void EditProperties();
  // The rectangle follows the item's extent (0.01 mm to 0.1 mm).
  void UpdateExtent();
  void SetItem(std::unique_ptr<CJewelCntrItem> item);

  Size m_extent;
  std::unique_ptr<CJewelCntrItem> m_pItem;
  std::unique_ptr<CJewelDIBObject> m_pBitmap;
};

// A picture's size in 0.1 mm as the owner's view shows its pixels at 100 % zoom.
Size PictureSizeAt100(JewelDocOwner* owner, std::int32_t width, std::int32_t height);

}  // namespace discforge::jewel
