/*
 * Shows a modal about box with a tumbling ring of prisms that a double click enlarges and overlays
 * with rolling credits. OnInitDialog starts the timer, and each tick draws a frame into an
 * off-screen image and then advances the rotation. The picture widget has no painting code of its
 * own: the dialog filters its events and copies the image onto it. Image and widget must therefore
 * agree in size, so the image is remade whenever the picture is resized.
 */
#include "apps/scansrc/ui/about_box.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace scansrc::ui {
namespace {

struct Vertex {
  std::int16_t x, y, z;
};

constexpr int kPrisms = 7;
constexpr double kCentre[3] = {950, 900, 150};

// Seven square prisms, 300 deep, in a ring about the centre.
const std::array<Vertex, kPrisms * 8>& model() {
  // Built once, on first use. Each prism fills eight consecutive entries: corners 0 to 3 at z 0,
  // and the same corners at z 300 as 4 to 7.
  static const auto table = [] {
    std::array<Vertex, kPrisms * 8> v{};
    for (int k = 0; k < kPrisms; ++k) {
      const double a = 2 * std::numbers::pi * k / kPrisms;
      const double cx = kCentre[0] + 600 * std::cos(a), cy = kCentre[1] + 600 * std::sin(a);
      for (int c = 0; c < 4; ++c) {
        // The 45 degree offset puts a flat side toward the ring's centre. For k = 0 the prism is
        // centred on (1550, 900) and 212 * cos 45 is about 150, so its corners fall at x 1400 or
        // 1700 and y 750 or 1050.
        const double b = a + std::numbers::pi / 4 + c * std::numbers::pi / 2;
        const auto x = static_cast<std::int16_t>(std::lround(cx + 212 * std::cos(b)));
        const auto y = static_cast<std::int16_t>(std::lround(cy + 212 * std::sin(b)));
        v[k * 8 + c] = {x, y, 0};
        v[k * 8 + 4 + c] = {x, y, 300};
      }
    }
    return v;
  }();
  return table;
}

// Corner numbers within one prism, listed in order around each face so that the outline does not
// cross itself.
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {0, 3, 7, 4}};

const char* const kCredits =
    "\\bHalvane Scanner Source\r\n\r\nThe scanning dialog\r\nthe tab framework\r\nthe preview and the rulers\r\n\r\n"
    "\\bImages\r\nscan files, transforms\r\nand transfers\r\n\r\n\\bThanks\r\nto everyone who scanned with us\r\n";

}  // namespace

// A CR ends a line and swallows one LF after it. Blank lines are kept, as they space out the roll,
// but a final CR adds no empty line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
QStringList SplitCredits(const QString& text) {
  QStringList lines;
  QString line;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines << line;
      line.clear();
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

CAboutDlg::CAboutDlg(QWidget* parent, const QString& title, const QString& text, QStringList credits,
                     std::function<int()> random)
    : ::ui::CDialog(parent, 15), credits_(std::move(credits)), random_(std::move(random)) {
  // Calling an empty std::function throws, so Tick needs a source of numbers here.
  if (!random_) random_ = [] { return std::rand(); };
  setWindowTitle(title);
  resize(360, 200);
  picture_ = new QWidget(this);
  picture_->setObjectName("4542");
  picture_->setGeometry(10, 10, 120, 120);
  picture_->installEventFilter(this);
  creditsArea_ = new QWidget(this);
  creditsArea_->setObjectName("4548");
  creditsArea_->setGeometry(10, 10, 250, 180);
  // Stays hidden; ToggleCredits only takes its size for the enlarged picture.
  creditsArea_->hide();
  auto* info = new QLabel(text, this);
  info->setObjectName("4544");
  info->setWordWrap(true);
  info->setGeometry(140, 10, 210, 40);
  auto* notice = new QLabel("Copyright \u00a9 Halvane Corp.\nAll rights reserved.", this);
  notice->setGeometry(140, 60, 210, 60);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  ok->setGeometry(270, 160, 80, 26);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

bool CAboutDlg::OnInitDialog() {
  ::ui::CDialog::OnInitDialog();
  timer_.start();
  // Timeouts arrive through the event loop, so the image exists before the first Tick even though
  // the timer is already started.
  remakeSurface();
  return true;
}

void CAboutDlg::remakeSurface() {
  surface_ = QImage(picture_->size(), QImage::Format_RGB32);
  // A new QImage has undefined pixels, and a paint may come before the next frame is drawn.
  surface_.fill(palette().color(QPalette::Dark));
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* e) {
  if (watched == picture_) {
    if (e->type() == QEvent::MouseButtonDblClick) {
      ToggleCredits();
      return true;
    }
    if (e->type() == QEvent::Paint) {
      QPainter p(picture_);
      p.drawImage(0, 0, surface_);
      return true;
    }
  }
  return ::ui::CDialog::eventFilter(watched, e);
}

// While delay_ counts down the model keeps its pose, but frames are still drawn, so the credits go
// on rolling.
void CAboutDlg::Tick() {
  drawFrame();
  if (delay_ > 0) {
    --delay_;
    return;
  }
  for (int a = 0; a < 3; ++a) {
    angle_[a] += velocity_[a];
    velocity_[a] += acceleration_[a];
    // For a non-negative random number the change lies between -0.0005 and 0.00049, so the spin
    // drifts instead of jumping.
    acceleration_[a] += (random_() % 100 - 50) / 100000.0;
  }
  for (int a = 0; a < 3; ++a) {
    // Speed is held to 0.15 radians a tick, about 3 radians a second at 50 ms. At the limit the
    // acceleration is reversed and halved, 0.004 becoming -0.002, which draws the speed back from
    // it.
    if (velocity_[a] > 0.15 || velocity_[a] < -0.15) {
      velocity_[a] = velocity_[a] > 0 ? 0.15 : -0.15;
      acceleration_[a] = -acceleration_[a] / 2;
    }
  }
}

void CAboutDlg::ToggleCredits() {
  if (!credits_shown_) {
    saved_ = picture_->size();
    picture_->resize(creditsArea_->size());
    picture_->raise();  // the roll covers the texts beside the picture
  } else {
    picture_->resize(saved_);
  }
  remakeSurface();
  // Starts the roll 100 pixels below the bottom edge; at one pixel a tick the first line appears
  // after about five seconds.
  offset_ = -100;
  credits_shown_ = !credits_shown_;
}

void CAboutDlg::drawFrame() {
  if (surface_.size() != picture_->size()) remakeSurface();
  QPainter p(&surface_);
  p.fillRect(surface_.rect(), palette().color(QPalette::Dark));
  drawModel(p);
  if (credits_shown_) drawCredits(p);
  const int w = surface_.width(), h = surface_.height();
  // The edge is drawn last so that it lies over both model and credits; dark above and left with
  // light below and right makes the picture look sunken.
  p.setPen(Qt::black);
  p.drawLine(0, 0, w - 1, 0);
  p.drawLine(0, 0, 0, h - 1);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.end();
  picture_->update();
}

void CAboutDlg::drawModel(QPainter& p) {
  const double hw = surface_.width() / 2.0, hh = surface_.height() / 2.0;
  // The focal length is about four times the smaller half-size. In the 120 pixel picture it is
  // about 240, so a point 750 units off the axis at depth 4800 lands 750 * 240 / 4800 = 37.5
  // pixels from the middle.
  const double f = std::min(hw, hh) * 32768 / 8191;
  const double sx = std::sin(angle_[0]), cx = std::cos(angle_[0]), sy = std::sin(angle_[1]), cy = std::cos(angle_[1]),
               sz = std::sin(angle_[2]), cz = std::cos(angle_[2]);
  std::vector<QPointF> at(model().size());
  std::vector<double> depth(model().size());
  for (std::size_t i = 0; i < model().size(); ++i) {
    double x = model()[i].x - kCentre[0], y = model()[i].y - kCentre[1], z = model()[i].z - kCentre[2];
    // t holds the new coordinate until the second formula of the pair has used the old one.
    double t = x * cy + z * sy;  // about Y
    z = -x * sy + z * cy;
    x = t;
    t = y * cx - z * sx;  // about X
    z = y * sx + z * cx;
    y = t;
    t = x * cz - y * sz;  // about Z
    y = x * sz + y * cz;
    x = t;
    // Moves the model in front of the eye. No corner is more than about 780 units from the centre,
    // so z stays above 4000 and the division cannot meet zero.
    z += 4800;
    at[i] = QPointF(x * f / z + hw, y * f / z + hh);
    depth[i] = std::sqrt(x * x + y * y + z * z);
  }
  std::array<int, kPrisms> order{};
  std::array<double, kPrisms> sum{};
  for (int k = 0; k < kPrisms; ++k) {
    order[k] = k;
    for (int c = 0; c < 8; ++c) sum[k] += depth[k * 8 + c];
  }
  // Farthest prism first, by the sum of its corner distances, so nearer ones paint over it.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return sum[a] > sum[b]; });
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(QColor(128, 0, 0));
  for (const int k : order) {
    const int base = k * 8;
    // The three faces that meet at the farthest corner of a box point away from the eye and are
    // skipped. If that is corner 0, faces 0, 2 and 5 go and 1, 3 and 4 are drawn.
    int deepest = 0;
    for (int c = 1; c < 8; ++c)
      if (depth[base + c] > depth[base + deepest]) deepest = c;
    std::vector<std::pair<double, int>> faces;
    for (int fi = 0; fi < 6; ++fi) {
      if (std::find(std::begin(kFaces[fi]), std::end(kFaces[fi]), deepest) != std::end(kFaces[fi])) continue;
      double d = 0;
      for (const int c : kFaces[fi]) d = std::max(d, depth[base + c]);
      faces.push_back({d, fi});
    }
    std::sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [d, fi] : faces) {
      const QPointF poly[4] = {at[base + kFaces[fi][0]], at[base + kFaces[fi][1]], at[base + kFaces[fi][2]],
                               at[base + kFaces[fi][3]]};
      p.drawPolygon(poly, 4);
    }
  }
  p.setBrush(Qt::NoBrush);
}

void CAboutDlg::drawCredits(QPainter& p) {
  ++offset_;
  QFont normal = font();
  QFont heading = normal;
  heading.setBold(true);
  heading.setUnderline(true);
  const int lineHeight = QFontMetrics(heading).height();
  const int h = surface_.height(), w = surface_.width();
  for (int i = 0; i < credits_.size(); ++i) {
    const int y = h - offset_ + i * lineHeight;
    if (y < -lineHeight) continue;
    // y grows with i, so once one line is below the picture the rest are too.
    if (y > h) break;
    QString line = credits_[i];
    const bool head = line.startsWith("\\b");
    if (head) line = line.mid(2);
    p.setFont(head ? heading : normal);
    const QRect r(0, y, w, lineHeight);
    // Black text first, then white one pixel up and left, leaves a shadow that keeps the line
    // readable over the model.
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, line);
    p.setPen(Qt::white);
    p.drawText(r.translated(-1, -1), Qt::AlignHCenter | Qt::AlignTop, line);
  }
  // Round again once the last line is well above the top.
  if (!credits_.isEmpty() && h - offset_ + (credits_.size() - 1) * lineHeight < -40) offset_ = 0;
}

void AboutBox(QWidget* parent, const QString& title, const QString& text) {
  CAboutDlg dlg(parent, title, text, SplitCredits(QString::fromUtf8(kCredits)));
  dlg.DoModal();
}

}  // namespace scansrc::ui
