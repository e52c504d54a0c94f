#pragma once
// A jewel view over an insert whose layout is held in memory, shown offscreen at a fixed size,
// with scripted message boxes and the view's strings installed.
#include <QApplication>
#include <QImage>

#include <memory>

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/tests/fake_jewel.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::jewel::testing {

// The layout owner, measuring with Qt as the program does.
class QtOwner : public FakeOwner {
 public:
  using FakeOwner::FakeOwner;
  std::unique_ptr<DrawContext> CreatePreparedContext() override { return CreateMeasuringContext(); }
};

class ViewFixture : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    AddJewelViewStrings(strings);
    ui::setStringTable(&strings);
    view = std::make_unique<CJewelView>();
    view->SetJewelDoc(&doc);
    view->SetProfile(&profile);
    view->attachDocument(&layout);
    view->resize(900, 700);
    view->show();
    view->OnInitialUpdate();
    QApplication::processEvents();
  }
  void TearDown() override {
    view.reset();
    ui::setStringTable(nullptr);
    HomeFixture::TearDown();
  }
  // The canvas as painted now.
  QImage grab() { return view->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Device pixel of a logical point.
  QPoint at(Point p) const {
    view->LogicalToDevicePoint(p);
    return {p.x, p.y};
  }
  CJewelTextObject* addText(const std::string& text, Rect r) {
    auto t = std::make_unique<CJewelTextObject>(text, &owner);
    t->m_rect = r;
    return static_cast<CJewelTextObject*>(doc.AddObjectToCurrentPage(std::move(t)));
  }

  ui::StringTable strings;
  ui::ScriptedMessageBoxes boxes;
  preferences::MemoryProfile profile;
  CJewelDoc doc;
  QtOwner owner{doc};
  ui::CDocument layout;
  std::unique_ptr<CJewelView> view;
};

}  // namespace discforge::jewel::testing
