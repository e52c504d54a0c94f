#pragma once
// The "Menu Page Properties" sheet of one menu page: "General" (how often the background play item
// repeats and how long the player waits afterwards) and "Background" (which play item it is).
// UI thread only.
#include <QComboBox>
#include <QImage>

#include <cstdint>

#include "apps/vcdforge/model/document.h"
#include "ui/core/property_sheet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace vcdforge::panes {

// Wait time codes: 0 .. 60 seconds, 61 .. 254 steps of 10 seconds from 70, 255 infinite.
int WaitCodeToSeconds(int code);
int SecondsToWaitCode(int seconds);
constexpr int kWaitInfinite = 255;

class CMenuPropGen : public ui::CPropertyPage {
 public:
  CMenuPropGen();
  int m_nWaitTime = 0;
  int m_nLoopCount = 0;
  int m_nLoopMode = 0;  // 0 repeat, 1 loop infinitely
  int m_bWaitInfinite = 0;
  QLineEdit* WaitEdit() const { return wait_; }
  QSpinBox* LoopSpin() const { return loop_; }
  QRadioButton* LoopInfinitely() const { return infinite_; }
  QCheckBox* WaitInfinitely() const { return waitInfinite_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void rules();
  QLineEdit* wait_;
  QSpinBox* loop_;
  QRadioButton* repeat_;
  QRadioButton* infinite_;
  QCheckBox* waitInfinite_;
};

class CMenuPropBkg : public ui::CPropertyPage {
 public:
  explicit CMenuPropBkg(const CReelfxDoc& doc);
  int m_nBackground = 0;
  QComboBox* List() const { return list_; }
  // The picture the preview shows (null with nothing selected).
  const QImage& Preview() const { return preview_; }

 protected:
  bool OnInitDialog() override;

 private:
  void selectionChanged();
  const CReelfxDoc& doc_;
  QComboBox* list_;
  QLabel* previewLabel_;
  QImage preview_;
};

// Fills the pages from the page, and writes them back; the latter answers whether the background
// changed (the menu page view then repaints).
void FillMenuPageProperties(const CPSDSelList& page, CMenuPropGen& gen, CMenuPropBkg& bkg);
bool StoreMenuPageProperties(const CMenuPropGen& gen, const CMenuPropBkg& bkg, CPSDSelList& page);

// Command 32790 for `page` (nothing without one); true when OK stored.
bool EditMenuPageProperties(CReelfxDoc& doc, CPSDSelList* page, QWidget* parent = nullptr);

}  // namespace vcdforge::panes
