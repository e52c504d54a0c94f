// The creation commands: the builder paced by the creation progress dialog.
#include <QFileInfo>

#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/build/cdi_files.h"
#include "apps/vcdforge/create/create_progress_dlg.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::app {

namespace {

// "CD Image Files (*.cif)|*.CIF|All Files (*.*)|*.*||" in Qt's form.
QString QtFilter(const std::string& filter) {
  // The closing bars yield only empty parts, which are skipped, so the example above becomes "CD
  // Image Files (*.CIF);;All Files (*)".
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList out;
  // Names and patterns come in pairs; a last name without patterns is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    const int open = name.indexOf(QLatin1Char('('));
    if (open >= 0) name = name.left(open).trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    out << name + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace

// Answers 0 without a document or user interface, when the file dialog is cancelled or when
// discforge's objects cannot be had, otherwise the builder's result. The path stays empty unless
// an image is wanted.
int CReelfxApp::CreateFromLayout(bool image) {
  if (!doc_ || !ui_) return 0;
  std::string imagePath;
  if (image) {
    ui::FileDialogRequest request;
    request.save = true;
    request.caption = QString::fromStdString(LoadString(IDS_SELECT_IMAGE_FILE));
    request.filter = QtFilter(LoadString(IDS_IMAGE_FILTER));
    const QString chosen = ui::fileDialogs()->getFileName(request);
    if (chosen.isEmpty()) return 0;
    imagePath = chosen.toStdString();
    // The test ignores case: "disc.CIF" stays as it is, "disc.img" becomes "disc.img.cif".
    if (!chosen.right(4).toLower().endsWith(QLatin1String(".cif"))) imagePath += ".cif";
  }
  std::optional<DiscforgeObjects> df = services_.discforge ? services_.discforge() : std::nullopt;
  if (!df) return 0;

  CdiFileList cdi;
  if (cdi_.Include())
    for (const panes::CdiFileEntry& e : cdi_.Files()) cdi.Add(e.name, e.type);
  CVcdBuilder::Options options;
  // The option points at the local list, which is declared before the builder and so outlives it;
  // null stands for no CD-i application.
  options.cdi = cdi_.Include() ? &cdi : nullptr;
  options.makeTempDirs = services_.makeTempDirs;
  CVcdBuilder builder(*doc_, *df, *ui_, encoder_, std::move(options));
  if (services_.creating) services_.creating(&builder);
  // The builder is handed this callback to run the modal progress dialog; any end other than IDOK
  // answers false.
  const int result = builder.CreateFromLayout(imagePath, [this, image](CVcdBuilder& b) {
    CCreateProgressDlg dialog(
        b, *ui_,
        [] {
          return ui::AfxMessageBox(QString::fromStdString(LoadString(IDS_STOP_CREATION)),
                                   ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
        },
        image, frame_.get());
    return dialog.DoModal() == ui::IDOK;
  });
  // The builder dies on return, so the pointer given out above is withdrawn first; main's
  // discforge callback goes through it.
  if (services_.creating) services_.creating(nullptr);
  return result;
}

}  // namespace vcdforge::app
