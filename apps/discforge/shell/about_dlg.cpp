/*
 * Shows a dialog whose picture button displays frames that the dialog paints into an off-screen
 * image. Each timer tick calls RenderFrame and then, once a start delay has run out, changes the
 * angles, speeds and accelerations. RenderFrame always starts from the fixed model: RotatePoints
 * fills points_, the block sort keys are taken from the rotated depths, and ProjectPoints then
 * overwrites the same array with screen positions, so that order must hold. The picture button
 * keeps only a pointer to the dialog's image, which is remade in place when the size changes.
 * Clicking the picture toggles the larger size, in which the credits scroll over the figure.
 */
#include "apps/discforge/shell/about_dlg.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <functional>

#include "apps/discforge/shell/dialog_units.h"
#include "apps/discforge/shell/sys_colors.h"
#include "apps/discforge/shell/version_table.h"

namespace discforge::shell {

namespace {

QRect dlu(int x, int y, int w, int h) { return DialogUnitsRect(x, y, w, h); }

using Point3 = CAboutDlg::Point3;
using Model = std::array<Point3, CAboutDlg::kPoints>;

// Front face (z = 0) vertices 0-3, back face (z = 300) 4-7 in the same order.
void block(Model& m, int index, const std::array<std::array<int, 2>, 4>& corners) {
  for (int v = 0; v < 8; ++v) {
    const auto& c = corners[std::size_t(v % 4)];
    m[std::size_t(index * 8 + v)] = {std::int16_t(c[0]), std::int16_t(c[1]), std::int16_t(v < 4 ? 0 : 300)};
  }
}
void box(Model& m, int index, int x0, int y0, int x1, int y1) {
  block(m, index, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}
// A box turned by 45 degrees about z: a diamond around (cx, cy).
void diamond(Model& m, int index, int cx, int cy, int r) {
  block(m, index, {{{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}});
}

Model buildModel() {
  Model m{};
  // A square frame of four corner posts and two bars around a turned centre block.
  box(m, 0, 50, 0, 450, 400);
  box(m, 1, 1500, 0, 1900, 400);
  box(m, 2, 50, 1400, 450, 1800);
  box(m, 3, 1500, 1400, 1900, 1800);
  diamond(m, 4, 950, 900, 400);
  box(m, 5, 450, 150, 1500, 250);
  box(m, 6, 450, 1550, 1500, 1650);
  return m;
}

// Corners are listed in order around each face, so that joining them gives a quadrilateral rather
// than a bow tie. Each vertex belongs to exactly three faces (vertex 0 to faces 0, 2 and 5), and
// RenderFrame relies on this.
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {0, 3, 7, 4}};

// Cuts toward zero, so -2.7 becomes -2. Going through int keeps a value beyond 16 bits from being
// an undefined floating-point conversion.
std::int16_t trunc16(double v) { return std::int16_t(int(v)); }

}  // namespace

// An empty size also drops the former image. The pixels of a new image are undefined until
// RenderFrame fills them.
bool COffscreenDC::Create(int width, int height) {
  if (width <= 0 || height <= 0) {
    image_ = QImage();
    return false;
  }
  image_ = QImage(width, height, QImage::Format_RGB32);
  return !image_.isNull();
}

CAboutPicture::CAboutPicture(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

void CAboutPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (frame_ && !frame_->isNull()) p.drawImage(0, 0, *frame_);
}

const std::array<Point3, CAboutDlg::kPoints>& CAboutDlg::model() {
  static const Model m = buildModel();
  return m;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(parent, 130) {
  setObjectName(QStringLiteral("CAboutDlg"));
  setWindowTitle(QStringLiteral("About Halvane Discforge"));
  setFixedSize(dlu(0, 0, 235, 148).size());

  auto label = [this](const QString& text, QRect r, const char* name = nullptr) {
    auto* l = new QLabel(text, this);
    l->setGeometry(r);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  label(QStringLiteral("Halvane Discforge"), dlu(62, 12, 160, 10));
  versionLabel_ = label(QStringLiteral("<< version number goes here >>"), dlu(62, 24, 160, 10), "1220");
  label(QStringLiteral("Copyright (C) Halvane Corp."), dlu(62, 44, 165, 10));
  label(QStringLiteral("All rights reserved."), dlu(62, 56, 165, 10));
  label(QStringLiteral("Protected by copyright law."), dlu(62, 68, 165, 10));
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap(QStringLiteral(":/discforge/icons/discforge.png")).scaled(32, 32, Qt::KeepAspectRatio));
  icon->setGeometry(dlu(18, 56, 24, 22));

  fullImage_ = new QPushButton(QStringLiteral("full image"), this);
  fullImage_->setObjectName(QStringLiteral("1075"));
  // Never shown: only its size is used, as the enlarged size of the picture.
  fullImage_->setGeometry(dlu(13, 12, 199, 108));
  fullImage_->setEnabled(false);
  fullImage_->hide();
  picture_ = new CAboutPicture(this);
  picture_->setObjectName(QStringLiteral("1074"));
  picture_->setGeometry(dlu(16, 12, 33, 35));
  picture_->raise();
  connect(picture_, &QPushButton::clicked, this, [this] { OnPictureClicked(); });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(dlu(178, 127, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

  normalFont_ = QFont(QStringLiteral("Sans Serif"));
  normalFont_.setStyleHint(QFont::SansSerif);
  normalFont_.setPointSize(12);
  normalFont_.setWeight(QFont::Normal);
  headingFont_ = normalFont_;
  headingFont_.setWeight(QFont::Bold);
  headingFont_.setUnderline(true);

  QFile credits(QStringLiteral(":/discforge/text/IDR_CREDITS"));
  // If the resource does not open, credits_ stays empty and the enlarged picture shows the figure
  // alone.
  if (credits.open(QIODevice::ReadOnly)) LoadCredits(credits.readAll());
  version_ = ProgramVersionText();

  timer_.setInterval(kTimerMs);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  points_ = model();
}

CAboutDlg::~CAboutDlg() = default;

QWidget* CAboutDlg::picture() const { return picture_; }
QWidget* CAboutDlg::fullImage() const { return fullImage_; }

// Appends to credits_ without clearing it. For "A\r\nB" the first return is at 1, so "A" is stored
// and the scan resumes at 3, where the unterminated rest "B" is taken whole. A final "\r\n" adds
// no empty line, but a blank line in the middle does.
void CAboutDlg::LoadCredits(const QByteArray& text) {
  QByteArray body = text;
  if (const int zero = int(body.indexOf('\0')); zero >= 0) body.truncate(zero);
  int start = 0;
  while (start < body.size()) {
    const int cr = int(body.indexOf('\r', start));
    if (cr < 0) {
      credits_ << QString::fromUtf8(body.mid(start));
      break;
    }
    credits_ << QString::fromUtf8(body.mid(start, cr - start));
    start = cr + 2;
  }
}

void CAboutDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) versionLabel_->setText(version_);
}

bool CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  timer_.start();
  offscreen_.Create(picture_->width(), picture_->height());
  // The button stores this address, which stays valid because Create assigns to the same QImage
  // member.
  picture_->setFrame(&offscreen_.image());
  return true;
}

void CAboutDlg::OnOK() {
  timer_.stop();
  CDialog::OnOK();
}

void CAboutDlg::OnTimer() {
  RenderFrame();
  // The figure stands still for the first 70 ticks, 1.75 seconds at 25 ms each, while frames are
  // still drawn.
  if (startDelay_ != 0) {
    --startDelay_;
    return;
  }
  for (int a = 0; a < 3; ++a) {
    angles_[a] += speeds_[a];
    speeds_[a] += accelerations_[a];
    // The random step lies between -0.0005 and 0.00049. It feeds the speed only on the next tick,
    // and the speed feeds the angle one tick later still.
    accelerations_[a] += (random_.next() % 100 - 50) * 0.00001;
  }
  for (int a = 0; a < 3; ++a) {
    if (speeds_[a] > 0.15 || speeds_[a] < -0.15) {
      // Speed is held at 0.15 radians per tick, and the acceleration is reversed and halved (0.004
      // becomes -0.002), so the axis slows down again instead of staying at the limit.
      speeds_[a] = speeds_[a] > 0 ? 0.15 : -0.15;
      accelerations_[a] *= -0.5;
    }
  }
}

void CAboutDlg::RotatePoints() {
  // Starting from the model each time keeps the truncation errors of one frame out of the next.
  const Model& m = model();
  const double c1 = std::cos(angles_[0]), s1 = std::sin(angles_[0]);
  const double c2 = std::cos(angles_[1]), s2 = std::sin(angles_[1]);
  const double c3 = std::cos(angles_[2]), s3 = std::sin(angles_[2]);
  for (int i = 0; i < kPoints; ++i) {
    // Moves the origin to the middle of the centre block, (950, 900, 150), so that the figure
    // turns about itself. The turns follow about y, then x, then z; another order would give
    // another pose. No corner is farther than about 1317 from this origin, so 16 bits suffice.
    std::int16_t x = std::int16_t(m[std::size_t(i)].x - 950);
    std::int16_t y = std::int16_t(m[std::size_t(i)].y - 900);
    std::int16_t z = std::int16_t(m[std::size_t(i)].z - 150);
    std::int16_t nx = trunc16(x * c2 - z * s2), nz = trunc16(x * s2 + z * c2);
    x = nx;
    z = nz;
    std::int16_t ny = trunc16(y * c1 - z * s1);
    nz = trunc16(y * s1 + z * c1);
    y = ny;
    z = nz;
    nx = trunc16(x * c3 - y * s3);
    ny = trunc16(x * s3 + y * c3);
    points_[std::size_t(i)] = {nx, ny, z};
  }
}

void CAboutDlg::ProjectPoints(int width, int height) {
  const int cx = width / 2, cy = height / 2;
  // Roughly four times the shorter half side. For 200 x 100 it is 50 * 32768 / 8191 = 200, so a
  // point at x = 900 and depth 6000 lands 30 pixels right of the centre.
  const int scale = std::min(cx, cy) * 32768 / 8191;
  for (Point3& p : points_) {
    const int x = p.x, y = p.y, z = p.z + 6000;
    // From here on z holds the distance from the eye, which sits 6000 units in front of the
    // figure's centre. The array now mixes pixels and distances, so RotatePoints must run before
    // the next projection.
    p.z = trunc16(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
    if (z != 0) {
      p.x = std::int16_t(cx + scale * x / z);
      p.y = std::int16_t(cy + scale * y / z);
    }
  }
}

// "\bTeam" gives "Team" as a heading. Any other line starting with a backslash keeps its text and
// takes over the previous line's style; a plain line returns to the normal font.
CAboutDlg::CreditLine CAboutDlg::creditStyle(const QString& line, bool previous) {
  if (line.startsWith(u'\\')) {
    if (line.size() > 1 && line[1] == u'b') return {line.mid(2), true};
    return {line, previous};
  }
  return {line, false};
}

void CAboutDlg::RenderFrame() {
  const int W = picture_->width(), H = picture_->height();
  if (offscreen_.image().size() != QSize(W, H) && !offscreen_.Create(W, H)) return;
  RotatePoints();
  std::array<int, kBlocks> keys{};
  for (int b = 0; b < kBlocks; ++b) {
    int sum = 0;
    for (int v = 0; v < 8; ++v) sum += points_[std::size_t(b * 8 + v)].z;
    // Must be computed before ProjectPoints replaces z. Negative depths work too: a sum of -1400
    // for block 3 gives -1597, whose low 3 bits are still 3.
    keys[std::size_t(b)] = (sum / 7) * 8 + b;  // the number in the low 3 bits
  }
  ProjectPoints(W, H);

  const SysColors colors = SysColors::of(this);
  QImage& img = offscreen_.image();
  img.fill(colors.btnShadow);
  QPainter p(&img);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(QColor(128, 0, 0));
  // Larger keys are farther away, so the far blocks are painted first and the nearer ones cover
  // them.
  std::sort(keys.begin(), keys.end(), std::greater<int>());
  for (int key : keys) {
    const int b = key & 7;
    const Point3* v = &points_[std::size_t(b * 8)];
    int farthest = 0;
    for (int i = 1; i < 8; ++i)
      if (v[i].z > v[farthest].z) farthest = i;
    std::array<int, 3> faceKeys{};
    std::array<int, 3> faceIndex{};
    int n = 0;
    for (int f = 0; f < 6 && n < 3; ++f) {
      const int* face = kFaces[f];
      // The three faces meeting at the farthest corner are turned away and are left out, which
      // leaves exactly three to draw.
      if (std::find(face, face + 4, farthest) != face + 4) continue;
      int deepest = v[face[0]].z;
      for (int k = 1; k < 4; ++k) deepest = std::max<int>(deepest, v[face[k]].z);
      faceIndex[std::size_t(n)] = f;
      // The low 3 bits hold the slot in faceIndex, not the face number. The faces are then painted
      // in order of their farthest corner.
      faceKeys[std::size_t(n)] = deepest * 8 + n;
      ++n;
    }
    std::sort(faceKeys.begin(), faceKeys.begin() + n, std::greater<int>());
    for (int i = 0; i < n; ++i) {
      const int* face = kFaces[faceIndex[std::size_t(faceKeys[std::size_t(i)] & 7)]];
      QPolygon poly;
      for (int k = 0; k < 4; ++k) poly << QPoint(v[face[k]].x, v[face[k]].y);
      p.drawPolygon(poly);
    }
  }
  linesDrawn_ = 0;
  if (enlarged_) drawCredits(p, W, H);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(0, H, 0, 0);
  p.drawLine(0, 0, W - 1, 0);
  p.setPen(QPen(colors.btnHighlight, 1));
  p.drawLine(W - 1, 0, W - 1, H - 1);
  p.drawLine(W - 1, H - 1, 0, H - 1);
  // The painter has to let go of the image before the button draws from it.
  p.end();
  picture_->update();
}

void CAboutDlg::drawCredits(QPainter& p, int width, int height) {
  p.setFont(normalFont_);
  p.setBackgroundMode(Qt::TransparentMode);
  ++scrollOffset_;
  // The height of "Ty": the font's full height.
  const int lineHeight = std::max(1, QFontMetrics(normalFont_, &offscreen_.image()).height());
  bool heading = false, handled = false;
  int y = 0;
  for (int i = 0; i < credits_.size(); ++i) {
    y = i * lineHeight - scrollOffset_ + height;
    handled = true;
    // Lines only get lower from here, so none of the rest is visible.
    if (y > height) break;
    const CreditLine line = creditStyle(credits_[i], heading);
    // Lines already above the top edge still pass through here, because a later line may take over
    // their style.
    heading = line.heading;
    if (y <= -lineHeight) continue;
    const QFont& font = line.heading ? headingFont_ : normalFont_;
    p.setFont(font);
    const QFontMetrics fm(font, &offscreen_.image());
    const int x = width / 2 - fm.horizontalAdvance(line.text) / 2;
    p.setPen(Qt::black);
    p.drawText(x, y + fm.ascent(), line.text);
    p.setPen(Qt::white);
    // White text one pixel up and left of the black gives a shadow.
    p.drawText(x - 1, y - 1 + fm.ascent(), line.text);
    ++linesDrawn_;
  }
  // After a break y is below the picture, so this holds only once the last line has passed the top
  // by more than 40 pixels. With 3 lines of 20 pixels and a height of 100, the offset restarts at
  // 181.
  if (handled && y < -40) scrollOffset_ = 0;
}

void CAboutDlg::OnPictureClicked() {
  if (enlarged_) {
    picture_->resize(smallSize_);
  } else {
    // Remembered before the resize, since the next click restores it.
    smallSize_ = picture_->size();
    picture_->resize(fullImage_->size());
  }
  offscreen_.Create(picture_->width(), picture_->height());
  picture_->setFrame(&offscreen_.image());
  // The credits start 100 pixels below the bottom edge, which delays them by about 2.5 seconds
  // after enlarging.
  scrollOffset_ = -100;
  enlarged_ = !enlarged_;
}

}  // namespace discforge::shell
