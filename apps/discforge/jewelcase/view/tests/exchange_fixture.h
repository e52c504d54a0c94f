/*
 * Extends the view fixture for tests that copy, paste and open objects. Setup replaces the desktop
 * with one that launches nothing and empties the clipboard, and teardown undoes this, since both
 * are shared by the whole process. The helpers put bitmaps and embedded items on the current page
 * and read back what the clipboard or a page holds; others build a patterned DIB and wrap a DIB as
 * a BMP file.
 */
#pragma once
// A jewel view with a desktop that opens every type but one, picture helpers and the formats a
// copy offers.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pictures.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "model/jewel/jewel_picture.h"
#include "ui/core/dialog.h"

namespace discforge::jewel::testing {

// Every MIME type has a program except "application/x-nobody".
class AnyProgramDesktop : public PictureDesktop {
 public:
  // An empty string stands for a type without a program.
  std::string DefaultProgram(const std::string& type) const override {
    return type == "application/x-nobody" ? std::string() : "viewer.desktop";
  }
  // Reports success without starting anything, so tests do not depend on installed programs.
  bool Open(const std::filesystem::path&) const override { return true; }
};

// A 24-bit DIB whose pixels depend on their place.
inline HDIB PatternDib(std::int32_t w, std::int32_t h) {
  // Pixel (1, 2) gets red 40, green 120 and blue 51, so a flipped or shifted image can be told
  // from the right one.
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      px[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t((x * 40) & 255) << 16 |
                                   std::uint32_t((y * 60) & 255) << 8 | std::uint32_t((x + y) * 17 & 255);
  return DibFromPixels(px.data(), w, h, w);
}

class ExchangeFixture : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    PictureDesktop::Install(&desktop);
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    // The runner and the desktop must go before the fixture does: desktop is a member, and the
    // installed pointer would outlive it.
    ui::CDialog::setModalRunner(nullptr);
    QGuiApplication::clipboard()->clear();
    PictureDesktop::Install(nullptr);
    ViewFixture::TearDown();
  }
  // The document takes ownership; the returned pointer is only borrowed and is valid while the
  // object stays on its page.
  CJewelDIBObject* addBitmap(Point at, std::int32_t w = 6, std::int32_t h = 4) {
    auto b = std::make_unique<CJewelDIBObject>(&owner);
    HDIB dib = PatternDib(w, h);
    b->SetFromDib(dib, at);
    return static_cast<CJewelDIBObject*>(doc.AddObjectToCurrentPage(std::move(b)));
  }
  // The data is "hello" whatever the type. Passing "application/x-nobody" gives an item that no
  // program opens.
  CJewelOleObject* addEmbedded(Rect r, const std::string& type = "text/plain") {
    auto item = std::make_unique<CJewelCntrItem>();
    item->m_fileName = "notes.txt";
    item->m_mimeType = type;
    item->m_data = {'h', 'e', 'l', 'l', 'o'};
    auto ole = std::make_unique<CJewelOleObject>(&owner, r);
    ole->SetItem(std::move(item));
    return static_cast<CJewelOleObject*>(doc.AddObjectToCurrentPage(std::move(ole)));
  }
  QStringList clipboardFormats() const {
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    return d ? d->formats() : QStringList();
  }
  std::vector<CJewelObject*> pageObjects(int page) {
    CJewelDoc::ObjectList& list = page == 0 ? doc.m_frontList : page == 1 ? doc.m_backList : doc.m_discList;
    std::vector<CJewelObject*> out;
    // The cast is unchecked, so the lists must hold nothing but CJewelObject items.
    for (auto& o : list) out.push_back(static_cast<CJewelObject*>(o.get()));
    return out;
  }

  AnyProgramDesktop desktop;
};

// A BMP file is a 14-byte header followed by the DIB. The header holds "BM", the file size at
// offset 2 and the offset of the pixels at 10; the reserved bytes stay zero.
inline QByteArray BmpFileBytes(const Dib& dib) {
  QByteArray out(14, '\0');
  out[0] = 'B';
  out[1] = 'M';
  const std::uint32_t size = static_cast<std::uint32_t>(14 + dib.size()),
                      bits = static_cast<std::uint32_t>(14 + FindDibBits(dib));
  // Both numbers are stored lowest byte first. With a 40-byte info header and no palette the pixel
  // offset is 54, written as 54, 0, 0, 0.
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = char(size >> (8 * i));
    out[10 + i] = char(bits >> (8 * i));
  }
  out.append(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()));
  return out;
}

}  // namespace discforge::jewel::testing
