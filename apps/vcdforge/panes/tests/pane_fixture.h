#pragma once
// A layout with play items whose thumbnails are solid colours, the panes' string table, scripted
// message boxes and file dialogs, and a window to put panes in: a main window whose command route
// asks the pane with the focus first, then itself (it notes the frame's Play and Properties...).
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/panes/pane_strings.h"
#include "ui/core/command.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::panes::testing {

struct FrameWindow : QWidget, ui::CCmdTarget, ui::CommandRoute {
  std::vector<unsigned> ran;  // the frame's commands, in the order they ran
  FrameWindow() {
    for (unsigned id : {unsigned(ID_PLAY), unsigned(ID_MENU_PROPERTIES)})
      onCommand(id, [this, id] { ran.push_back(id); });
  }
  std::vector<ui::CCmdTarget*> commandTargets() override {
    auto* active = dynamic_cast<ui::CCmdTarget*>(CLayoutViews::PaneOf(QApplication::focusWidget()));
    return {active, this};
  }
};

inline std::unique_ptr<CDib> SolidPicture(int seed, int w = 80, int h = 60) {
  auto dib = std::make_unique<CDib>();
  dib->Create(w, h, 24);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = dib->Row(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(40 * seed);
      row[3 * x + 1] = static_cast<std::uint8_t>(255 - 30 * seed);
      row[3 * x + 2] = static_cast<std::uint8_t>((x + y) % 2 ? 200 : 120);
    }
  }
  return dib;
}

inline CReelfxDoc::Services MakeServices(DocumentUi* ui) {
  CReelfxDoc::Services services;
  services.ui = ui;
  return services;
}

struct Layout {
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  PaneDocumentUi ui;
  CReelfxDoc doc{MakeServices(&ui)};
  CLayoutViews views{doc};
  FrameWindow window;

  Layout() {
    ui::setStringTable(&PaneStrings());
    ui.SetViews(&views);
    doc.m_nThumbSize = 60;
    window.resize(420, 300);
  }
  ~Layout() { ui::setStringTable(nullptr); }

  int AddItem(const std::string& name) {
    auto item = std::make_unique<CPlayItem>();
    item->name = name;
    item->SetResource(-1, SolidPicture(doc.m_playItems.GetSize() + 1));
    return doc.m_playItems.AddItem(std::move(item));
  }
  // A play list using the given play item indexes; its index in the lists.
  int AddPlayList(const std::string& name, std::vector<std::uint16_t> items) {
    auto list = std::make_unique<CPSDPlayList>();
    list->name = name;
    list->playItems = std::move(items);
    return doc.m_lists.AddList(std::move(list));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < doc.m_playItems.GetSize(); ++i) names.push_back(doc.m_playItems.GetItemName(i));
    return names;
  }
};

inline void Click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), button, button, mods);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), button, Qt::NoButton, mods);
  QApplication::sendEvent(w, &release);
}

inline void MouseMove(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void Press(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void Release(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace vcdforge::panes::testing
