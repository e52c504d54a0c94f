#pragma once
// The jewel view's picture acquisition: Select Source and Acquire through the scanner source
// manager, the pictures a source delivers inserted on the page, and Save To File for bitmap
// objects. While a source is open every event of the view passes the source first. UI thread only.
#include <QObject>

#include "model/jewel/jewel_twain.h"

namespace discforge::jewel {

class CJewelView;

class JewelPictures : public QObject, public TwainHost {
 public:
  explicit JewelPictures(CJewelView& view);
  ~JewelPictures() override;

  void OnSelectSource();  // ID_ACQUIRE_SELECT_SOURCE
  void OnAcquire();       // ID_ACQUIRE
  void OnSaveToFile();    // ID_SAVE_TO_FILE
  // A transfer's picture: inserted at the page's origin after the static-bitmap question.
  void OnTwainResult(int kind, TwainResult result) override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowTwainError(int stringId) override;
  void Wake() override;
  int ChooseSource(const platform::twain::TW_IDENTITY* sources, int count, int defaultIndex) override;
  void SetWaitCursor(bool wait) override;

 private:
  CJewelView& view_;
  bool inEvent_ = false;
  int waitDepth_ = 0;
};

}  // namespace discforge::jewel
