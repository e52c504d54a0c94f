/*
 * Puts pictures on the insert, either as static bitmaps or as embedded or linked files that a
 * desktop program can open. InsertPicture takes the embedded way when bitmaps have a default
 * program: the bitmap is written to a work file, read into an item and then kept, since its
 * destructor deletes that file. An item and the object holding it point at each other, so contents
 * changed by a program pass through OnChange into the object's extent, rectangle and the
 * document's modified flag. The desktop in use is one process-wide pointer that can be replaced.
 */
#include "model/jewel/jewel_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "model/common/desktop_registration.h"
#include "model/jewel/jewel_doc.h"
#include "platform/automation/automation_error.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/temp_files.h"
#include "platform/core/unique_fd.h"
#include "platform/core/work_files.h"

namespace discforge::jewel {

using platform::CArchive;
using platform::CArchiveException;
namespace fs = std::filesystem;

IMPLEMENT_SERIAL(CJewelDIBObject, CJewelObject, 0)
IMPLEMENT_SERIAL(CJewelCntrItem, CObject, 0)
IMPLEMENT_SERIAL(CJewelOleObject, CJewelObject, 0)

namespace {

// Not owned: an installed desktop must stay alive until Install puts another pointer or null in
// its place. Null selects the real desktop.
const PictureDesktop* g_desktop = nullptr;

// Largest embedded file a layout takes.
constexpr std::uint32_t kMaxEmbeddedBytes = 256u << 20;

std::int32_t truncDiv(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>(a / b); }

// A folder of our own for work files: nobody else can create names in it.
bool makePrivateFolder(fs::path& out) {
  const char* tmp = std::getenv("TMPDIR");
  out = platform::MakeWorkFolder(tmp && *tmp ? tmp : "/tmp", "discforge-pic-");
  return !out.empty();
}

void removeWorkFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  const fs::path folder = file.parent_path();
  // Only a folder with the work prefix is removed as well; a bitmap remembered in some other
  // folder loses its file but leaves that folder alone.
  if (folder.filename().string().rfind("discforge-pic-", 0) != 0) return;
  if (fs::remove(folder, ec) || !fs::exists(folder, ec)) platform::ForgetWorkFile(folder);  // only when empty
}

// What an embedded file without a picture of its own shows: a page with a folded corner, 48 x 60
// pixels, so that it can be seen, clicked and opened.
constexpr std::int32_t kPlaceholderWidth = 48, kPlaceholderHeight = 60, kFold = 12;
const Dib* placeholderPicture() {
  // Built on first use and kept for the rest of the run, so callers share the pointer and must not
  // free it.
  static const HDIB dib = [] {
    std::vector<std::uint32_t> px(std::size_t(kPlaceholderWidth) * kPlaceholderHeight, 0xFFFFFFFFu);
    for (std::int32_t y = 0; y < kPlaceholderHeight; ++y)
      for (std::int32_t x = 0; x < kPlaceholderWidth; ++x) {
        const std::int32_t fromRight = kPlaceholderWidth - 1 - x;
        const bool edge = x == 0 || y == kPlaceholderHeight - 1 || fromRight == 0 || y == 0;
        // fromRight is 0 in the last column, so the sum grows away from the top right corner.
        // Pixel (40, 3) gives 7 + 3 = 10 and is cut; (39, 4) gives 8 + 4 = 12 and lies on the
        // fold.
        const bool cut = fromRight + y < kFold;  // beyond the fold
        const bool fold = fromRight + y == kFold || (y == kFold && fromRight < kFold) ||
                          (fromRight == kFold && y < kFold);  // the fold's edges
        std::uint32_t& p = px[std::size_t(y) * kPlaceholderWidth + x];
        // The cut is tested before the edge, otherwise the page's border would run round the
        // missing corner. The light grey lines fall on rows 24, 30, 36, 42 and 48.
        if (cut)
          p = 0xFFFFFFFFu;
        else if (edge || fold)
          p = 0xFF606060u;
        else if (y > 18 && y < kPlaceholderHeight - 8 && x > 8 && fromRight > 8 && y % 6 == 0)
          p = 0xFFA0A0A0u;
      }
    return DibFromPixels(px.data(), kPlaceholderWidth, kPlaceholderHeight, kPlaceholderWidth);
  }();
  return dib.get();
}

bool readWholeFile(const fs::path& p, std::vector<std::uint8_t>& out) {
  std::ifstream in;
  if (!platform::openRegularStream(p, in)) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The size is limited before memory is taken for it; tellg gives -1 on failure, which is refused
  // too.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxEmbeddedBytes) return false;
  in.seekg(0);
  out.resize(static_cast<std::size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

HDIB previewOf(const std::string& mimeType, const std::vector<std::uint8_t>& bytes) {
  if (mimeType == kBmpMimeType) return ReadDibMemory(bytes);
  return nullptr;
}

}  // namespace

// ---- the desktop

std::string PictureDesktop::DefaultProgram(const std::string& mimeType) const {
  return common::mimeDefault(common::registrationConfigHome(), mimeType);
}

bool PictureDesktop::Open(const fs::path& file) const {
  platform::ProcessOptions options;
  options.argv = {"xdg-open", file.string()};
  options.captureOutput = false;
  platform::ProcessOutcome outcome;
  return platform::runProcess(options, outcome).isOk() && outcome.succeeded();
}

const PictureDesktop& PictureDesktop::Current() {
  static const PictureDesktop real;
  return g_desktop ? *g_desktop : real;
}

void PictureDesktop::Install(const PictureDesktop* desktop) { g_desktop = desktop; }

Size JewelDocOwner::PixelsToLogical100(Size px) const {
  // An inch is 254 units of 0.1 mm and counts as 96 pixels: 96 pixels give 254, 100 give 264. The
  // product is formed in 64 bits, so large pictures do not overflow it.
  return {truncDiv(std::int64_t(px.cx) * 254, 96), truncDiv(std::int64_t(px.cy) * 254, 96)};
}

namespace {
class NoOwner final : public JewelDocOwner {
 public:
  void SetModifiedFlag() override {}
};
}  // namespace

Size PictureSizeAt100(JewelDocOwner* owner, std::int32_t width, std::int32_t height) {
  const Size px{width, height < 0 ? -height : height};
  if (owner) return owner->PixelsToLogical100(px);
  return NoOwner{}.PixelsToLogical100(px);
}

// ---- static bitmaps

CJewelDIBObject::~CJewelDIBObject() {
  // A remembered path counts as this object's own work file and is deleted with it.
  if (!m_fileName.empty()) removeWorkFile(m_fileName);
}

void CJewelDIBObject::Serialize(CArchive& ar) {
  CJewelObject::Serialize(ar);
  m_dib.Serialize(ar);
}

bool CJewelDIBObject::Draw(DrawContext& dc, Rect rect) {
  const Dib* dib = GetDib();
  if (dib) PaintDib(dc, rect, dib, {0, 0, DibWidth(), std::abs(DibHeight())});
  return true;
}

void CJewelDIBObject::EditProperties() {
  if (m_pDocument) m_pDocument->ShowMessage(kMsgCannotModify);
}

void CJewelDIBObject::placeAt(Point pt) {
  const Size size = PictureSizeAt100(m_pDocument, DibWidth(), DibHeight());
  m_rect = {pt.x, pt.y, pt.x + size.cx, pt.y + size.cy};
}

void CJewelDIBObject::SetFromDib(HDIB& dib, Point pt) {
  if (!dib) return;
  // A null result from the conversion keeps the picture as it came. Either way the picture moves
  // into this object, so the caller must not use `dib` afterwards.
  if (HDIB eight = DibTo8Bit(dib.get())) dib = std::move(eight);
  m_dib.SetDib(std::move(dib));
  placeAt(pt);
}

void CJewelDIBObject::SetFromBitmap(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                    std::int32_t stride, Point pt) {
  m_dib.SetDib(DibFromPixels(pixels, width, height, stride));
  placeAt(pt);
}

void CJewelDIBObject::LoadBitmapFile(const std::string& path, Point pt) {
  // The old picture is released first, so after a failed load the object has none, while its
  // rectangle is unchanged.
  m_dib.SetDib(nullptr);
  HDIB dib = ReadDibFile(path);
  if (!dib)
    throw platform::AutomationException(kErrBitmapNotCreated,
                                        "The bitmap object could not be created.  Verify that the specified path "
                                        "is correct and that the bitmap exists.");
  m_dib.SetDib(std::move(dib));
  placeAt(pt);
}

int CJewelDIBObject::SaveToFile(const std::string& path, bool remember) {
  const int result = WriteDibFile(GetDib(), path);
  // Remembered even when the write failed, so that the destructor also clears away a partly
  // written file and its work folder.
  if (remember) m_fileName = path;
  return result;
}

std::int32_t CJewelDIBObject::DibWidth() const { return GetDib() ? jewel::DibWidth(*GetDib()) : 0; }
std::int32_t CJewelDIBObject::DibHeight() const { return GetDib() ? jewel::DibHeight(*GetDib()) : 0; }
std::int32_t CJewelDIBObject::DibXResolution() const { return GetDib() ? jewel::DibXResolution(*GetDib()) : 0; }
std::int32_t CJewelDIBObject::DibYResolution() const { return GetDib() ? jewel::DibYResolution(*GetDib()) : 0; }

// ---- embedded files

void CJewelCntrItem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The leading number is 0 for an embedded file and 1 for a linked one, whose path follows at
    // the very end. The loading half below takes the fields in this same order.
    ar << static_cast<std::uint16_t>(IsLinked() ? 1 : 0) << m_fileName << m_mimeType
       << static_cast<std::uint32_t>(m_data.size());
    if (!m_data.empty()) ar.Write(m_data.data(), m_data.size());
    ar << m_extent.cx << m_extent.cy;
    m_preview.Serialize(ar);
    if (IsLinked()) ar << m_linkPath;
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version > 1)
    throw CArchiveException(CArchiveException::badSchema, "embedded file version " + std::to_string(version));
  std::string name, mime;
  std::uint32_t n = 0;
  ar >> name >> mime >> n;
  // The count is checked against the limit and the rest of the archive before the vector is
  // allocated, so a damaged record cannot ask for memory it has no bytes for.
  if (n > kMaxEmbeddedBytes) throw CArchiveException(CArchiveException::badIndex, "embedded file too large");
  ar.RequireRemaining(n);
  std::vector<std::uint8_t> data(n);
  if (n) ar.Read(data.data(), n);
  Size extent;
  ar >> extent.cx >> extent.cy;
  CDIB preview;
  preview.Serialize(ar);
  std::string link;
  if (version == 1) ar >> link;
  // Nothing is assigned until the whole record has been read, so an exception before this point
  // leaves the item as it was. Version 0 clears the path, which makes the item an embedded one.
  m_linkPath = std::move(link);
  m_fileName = std::move(name);
  m_mimeType = std::move(mime);
  m_data = std::move(data);
  m_extent = extent;
  m_preview.m_hDib = std::move(preview.m_hDib);
  m_preview.m_palette = std::move(preview.m_palette);
}

Size CJewelCntrItem::GetExtent() const {
  const Dib* dib = m_preview.m_hDib.get();
  if (!dib && m_extent != Size{}) return m_extent;
  if (!dib) dib = placeholderPicture();
  if (!dib) return m_extent;
  const std::int32_t w = jewel::DibWidth(*dib), h = std::abs(jewel::DibHeight(*dib));
  const std::int32_t xr = jewel::DibXResolution(*dib), yr = jewel::DibYResolution(*dib);
  // Resolutions are in pixels per metre and the result is in 0.01 mm: 200 pixels at 2835 give
  // 20000000 / 2835 = 7054. Without a resolution 96 pixels count as one inch, 2540.
  if (xr > 0 && yr > 0) return {truncDiv(std::int64_t(w) * 100000, xr), truncDiv(std::int64_t(h) * 100000, yr)};
  return {truncDiv(std::int64_t(w) * 2540, 96), truncDiv(std::int64_t(h) * 2540, 96)};
}

bool CJewelCntrItem::CreateFromFile(const fs::path& file, const std::string& mimeType) {
  if (PictureDesktop::Current().DefaultProgram(mimeType).empty()) return false;
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(file, bytes)) return false;
  m_fileName = file.filename().string();
  m_mimeType = mimeType;
  m_data = std::move(bytes);
  m_preview.SetDib(previewOf(m_mimeType, m_data));
  m_extent = GetExtent();
  return true;
}

bool CJewelCntrItem::CreateLinkToFile(const fs::path& file, const std::string& mimeType) {
  std::error_code ec;
  // An absolute path keeps the link independent of the working directory at the time it is next
  // read.
  const fs::path absolute = fs::absolute(file, ec);
  if (ec || !CreateFromFile(absolute, mimeType)) return false;
  m_linkPath = absolute.string();
  return true;
}

bool CJewelCntrItem::UpdateLink() {
  if (!IsLinked()) return false;
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(m_linkPath, bytes)) return false;
  // Equal bytes count as success but skip OnChange, so refreshing an unchanged file does not mark
  // the document as modified.
  if (bytes != m_data) {
    m_data = std::move(bytes);
    OnChange();
  }
  return true;
}

void CJewelCntrItem::BreakLink() {
  if (!IsLinked()) return;
  // The bytes last read stay in m_data, so the item carries on as an embedded file.
  m_linkPath.clear();
  if (m_pOwner && m_pOwner->m_pDocument) m_pOwner->m_pDocument->SetModifiedFlag();
}

bool CJewelCntrItem::DoVerb() {
  if (IsLinked()) {
    if (!UpdateLink() || !PictureDesktop::Current().Open(m_linkPath)) return false;
    (void)UpdateLink();  // what the program saved
    return true;
  }
  fs::path folder;
  if (!makePrivateFolder(folder)) return false;
  // Names come from a layout: only the last component, and never "." or "..".
  std::string name = fs::path(m_fileName).filename().string();
  if (name.empty() || name == "." || name == "..") name = "embedded";
  const fs::path copy = folder / name;
  bool ok = false;
  {
    // O_EXCL makes the call fail when the name already exists, and mode 0600 keeps the copy
    // readable by its user alone. A short write counts as failure below.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      platform::UniqueFd guard(fd);
      ok = m_data.empty() || ::write(fd, m_data.data(), m_data.size()) == static_cast<ssize_t>(m_data.size());
    }
  }
  if (ok) ok = PictureDesktop::Current().Open(copy);
  std::vector<std::uint8_t> after;
  if (ok && readWholeFile(copy, after) && after != m_data) {
    m_data = std::move(after);
    OnChange();
  }
  // Reached after success and failure alike; changed contents have been taken back by now, so the
  // copy is no longer needed.
  platform::RemoveWorkFolder(folder);
  return ok;
}

void CJewelCntrItem::OnChange() {
  m_preview.SetDib(previewOf(m_mimeType, m_data));
  m_extent = GetExtent();
  if (!m_pOwner) return;
  // UpdateExtent asks the item only when the object's own extent is empty. Without clearing it
  // here the rectangle would keep the old picture's size.
  m_pOwner->m_extent = {};
  m_pOwner->UpdateExtent();
  if (m_pOwner->m_pDocument) m_pOwner->m_pDocument->SetModifiedFlag();
}

bool CJewelCntrItem::Draw(DrawContext& dc, const Rect& rect) {
  const Dib* dib = m_preview.m_hDib.get();
  if (!dib) dib = placeholderPicture();
  if (!dib) return false;
  PaintDib(dc, rect, dib, {0, 0, jewel::DibWidth(*dib), std::abs(jewel::DibHeight(*dib))});
  return true;
}

CJewelOleObject::~CJewelOleObject() = default;

void CJewelOleObject::SetItem(std::unique_ptr<CJewelCntrItem> item) {
  m_pItem = std::move(item);
  if (m_pItem) m_pItem->m_pOwner = this;
}

void CJewelOleObject::Serialize(CArchive& ar) {
  CJewelObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_extent.cx << m_extent.cy;
    ar.WriteObject(m_pItem.get());
    return;
  }
  Size extent;
  ar >> extent.cx >> extent.cy;
  auto item = ar.ReadOwned<CJewelCntrItem>();
  m_extent = extent;
  SetItem(std::move(item));
}

bool CJewelOleObject::Draw(DrawContext& dc, Rect rect) { return m_pItem && m_pItem->Draw(dc, rect); }

void CJewelOleObject::EditProperties() {
  if (!m_pItem || !m_pItem->DoVerb()) {
    if (m_pDocument) m_pDocument->ShowMessage(kMsgCreateFailed);
  }
}

void CJewelOleObject::UpdateExtent() {
  if (m_pItem && m_extent == Size{}) m_extent = m_pItem->GetExtent();
  // From 0.01 mm to the rectangle's 0.1 mm: an extent of 7054 becomes 705. The top left corner
  // stays, and the area is invalidated both before and after a change of size.
  const std::int32_t cx = m_extent.cx / 10, cy = m_extent.cy / 10;
  if (m_rect.width() != cx || m_rect.height() != cy) {
    Invalidate();
    m_rect.right = m_rect.left + cx;
    m_rect.bottom = m_rect.top + cy;
  }
  Invalidate();
}

// ---- the insert's picture operations

CJewelObject* CJewelDoc::InsertPicture(HDIB dib, Point pt, bool staticBitmap) {
  if (m_pLayoutDoc) m_pLayoutDoc->SelectObject(nullptr);
  std::unique_ptr<CJewelObject> obj;
  if (staticBitmap || PictureDesktop::Current().DefaultProgram(kBmpMimeType).empty()) {
    auto bitmap = std::make_unique<CJewelDIBObject>(m_pLayoutDoc);
    bitmap->SetFromDib(dib, pt);
    obj = std::move(bitmap);
  } else {
    obj = CreateOleObjectFromDib(std::move(dib), pt);
  }
  auto* added = static_cast<CJewelObject*>(AddObjectToCurrentPage(std::move(obj)));
  if (added && m_pLayoutDoc) m_pLayoutDoc->SelectObject(added);
  return added;
}

std::unique_ptr<CJewelObject> CJewelDoc::CreateOleObjectFromDib(HDIB dib, Point pt) {
  auto bitmap = std::make_unique<CJewelDIBObject>(m_pLayoutDoc);
  // Only the size from this call is used; the position (1, 1) gives way to pt on both ways out.
  bitmap->SetFromDib(dib, {1, 1});
  fs::path folder, file;
  bool written = makePrivateFolder(folder);
  if (written) {
    platform::UniqueFd fd;
    written = platform::createTempFile(folder, "bmp", ".bmp", file, &fd).isOk();
    // The name x stands for no real file; it only leads removeWorkFile to the folder, which is
    // then removed.
    if (!written) removeWorkFile(folder / "x");
  }
  if (written) written = bitmap->SaveToFile(file.string(), true) == kDibOk;

  auto ole = std::make_unique<CJewelOleObject>(m_pLayoutDoc, Rect{});
  auto item = std::make_unique<CJewelCntrItem>();
  if (!written || !item->CreateFromFile(file, kBmpMimeType)) {
    if (m_pLayoutDoc) m_pLayoutDoc->ShowMessage(kMsgCreateFailed);
    // The bitmap itself becomes the result, so the picture still reaches the page as a static one,
    // moved to pt with its size kept.
    bitmap->m_rect = {pt.x, pt.y, pt.x + bitmap->m_rect.width(), pt.y + bitmap->m_rect.height()};
    return bitmap;
  }
  ole->SetItem(std::move(item));
  Size size;
  const std::int32_t xr = bitmap->DibXResolution(), yr = bitmap->DibYResolution();
  if (xr != 0 && yr != 0) {
    // Pixels divided by pixels per metre, times 10000, gives 0.1 mm units: 200 at 2835 is 705. The
    // division is in double because 200 / 2835 in integers would be 0.
    size = {static_cast<std::int32_t>(double(bitmap->DibWidth()) / xr * 10000),
            static_cast<std::int32_t>(double(std::abs(bitmap->DibHeight())) / yr * 10000)};
  } else {
    size = PictureSizeAt100(m_pLayoutDoc, bitmap->DibWidth(), bitmap->DibHeight());
  }
  ole->m_rect = {pt.x, pt.y, pt.x + size.cx, pt.y + size.cy};
  // The bitmap remembers the work file, so the file stays on disk for as long as this object holds
  // the bitmap.
  ole->m_pBitmap = std::move(bitmap);
  return ole;
}

CJewelObject* CJewelDoc::InsertBitmap(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t stride, Point pt) {
  // Unlike InsertPicture, this way asks for no default program and leaves the selection alone.
  auto bitmap = std::make_unique<CJewelDIBObject>(m_pLayoutDoc);
  bitmap->SetFromBitmap(pixels, width, height, stride, pt);
  auto* added = static_cast<CJewelObject*>(AddObjectToCurrentPage(std::move(bitmap)));
  if (added) added->Invalidate();
  return added;
}

}  // namespace discforge::jewel
