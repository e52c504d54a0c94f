/*
 * Shows a start-up window with a picture, a version line and legal lines, and takes it away on a
 * left click. The constructor picks a picture id from the display's colour count, tries the
 * picture file from the profile, and falls back to a picture painted in code. The click enables
 * the parent's window again, closes the splash and then, unless the profile turns it off, runs the
 * wizard callback, which has to be set before the click to have an effect.
 */
#include "apps/vcdforge/panes/splash.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace vcdforge::panes {

// The picture is painted once in full colour and reduced afterwards for the id asked for. Ids
// other than 141 and 143 get it unreduced.
QImage CSplashWnd::OwnPicture(int id) {
  QImage img(400, 400, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 400);
  sky.setColorAt(0, QColor(16, 32, 96));
  sky.setColorAt(1, QColor(0, 128, 160));
  p.fillRect(img.rect(), sky);
  // A disc with a film strip across it.
  QRadialGradient disc(QPointF(200, 190), 130);
  disc.setColorAt(0, QColor(240, 240, 255));
  disc.setColorAt(0.7, QColor(170, 190, 230));
  disc.setColorAt(1, QColor(120, 140, 200));
  p.setBrush(disc);
  p.setPen(QPen(QColor(20, 20, 40), 3));
  p.drawEllipse(QPointF(200, 190), 130, 130);
  p.setBrush(QColor(16, 32, 96));
  p.drawEllipse(QPointF(200, 190), 22, 22);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(QRectF(40, 300, 320, 50));
  p.setBrush(QColor(230, 230, 200));
  // The holes start at 50, 74 and so on up to 338, 13 in each row. The last one ends at 350,
  // inside the strip, which ends at 360.
  for (int x = 50; x < 350; x += 24) {
    p.drawRect(QRectF(x, 305, 12, 8));
    p.drawRect(QRectF(x, 337, 12, 8));
  }
  p.setPen(Qt::white);
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(36);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 20, 400, 50), Qt::AlignCenter, QStringLiteral("Video CD"));
  // Painting has to be finished before the image is converted or returned, as the painter still
  // holds it until then.
  p.end();
  if (id == 143) return img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  // The detour through an indexed format limits the colours. The second conversion gives callers
  // 32-bit pixels again, as for 146.
  if (id == 141)
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).convertToFormat(QImage::Format_RGB32);
  return img;
}

CSplashWnd::CSplashWnd(const platform::Profile* profile, int displayColours, const QString& fileVersion,
                       QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), profile_(profile) {
  setObjectName("splash_113");
  // For example, 2 gives 143, 16 gives 141, and 256 or an unknown count of -1 gives 146.
  pictureId_ = (displayColours < 0 || displayColours > 16) ? 146 : displayColours == 2 ? 143 : 141;
  // The setting names a picture file, read as a picture and nothing else; one that cannot be read
  // leaves the program's own.
  std::string file = profile ? profile->GetProfileString("Settings", "VCDSPLASH", "") : std::string();
  if (!file.empty()) picture_.load(QString::fromStdString(file));
  // The picture is null both when no file is set and when loading failed, so one test covers both.
  // The picture id keeps the choice made by colours even when a file is shown.
  if (picture_.isNull()) picture_ = OwnPicture(pictureId_);
  auto* box = new QVBoxLayout(this);
  auto* picture = new QLabel;
  picture->setObjectName("control_1071");
  picture->setFixedSize(400, 400);
  picture->setAlignment(Qt::AlignCenter);
  // Scaling keeps the proportions: a picture of 800 x 600 becomes 400 x 300 and is centred in the
  // square label.
  picture->setPixmap(QPixmap::fromImage(picture_.scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  box->addWidget(picture, 0, Qt::AlignHCenter);
  version_ = new QLabel(fileVersion.isEmpty() ? QString() : QStringLiteral("Version %1").arg(fileVersion));
  version_->setObjectName("control_1092");
  version_->setAlignment(Qt::AlignCenter);
  box->addWidget(version_);
  for (const char* line : {"Copyright (c) Halvane Corp. All rights reserved.",
                           "This program is protected by copyright law and international treaties."}) {
    auto* legal = new QLabel(QString::fromUtf8(line));
    legal->setAlignment(Qt::AlignCenter);
    box->addWidget(legal);
  }
  setAutoFillBackground(true);
}

void CSplashWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (parentWidget()) parentWidget()->window()->setEnabled(true);
  // Without a profile, or without the entry in it, the wizard is offered.
  bool offer = !profile_ || profile_->GetProfileInt("Wizard", "bLoadOnLaunch", 1) != 0;
  close();
  // Deletion waits for the event loop because this handler is still running and uses the member
  // wizard_ on the next line. Deleting at once would leave both without their object.
  deleteLater();
  if (offer && wizard_) wizard_();
}

}  // namespace vcdforge::panes
