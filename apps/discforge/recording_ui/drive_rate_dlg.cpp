// The Drive Transfer Rate dialog.
#include "apps/discforge/recording_ui/drive_rate_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/preferences/shell_texts.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {
namespace {

// discforge's own texts, read without an installed string table: the System Tests' unit tests
// have none.
QString rateText(unsigned id) { return QString::fromUtf8(discforge::preferences::shellText(id)); }

// A volume that cannot be queried counts as unknown, which SetDrive turns into an empty type text
// and a caching value of 2, so the box ends up disabled.
platform::DriveType kindOfVolume(const std::string& path) {
  platform::VolumeInfo info;
  return platform::volumeInfo(path, info).isOk() ? info.driveType : platform::DriveType::unknown;
}

// Only these kinds may be slow enough to be copied to the hard disk first.
bool cachingApplies(platform::DriveType type) {
  return type == platform::DriveType::removable || type == platform::DriveType::remote ||
         type == platform::DriveType::cdrom;
}

}  // namespace

CDriveRateDlg::CDriveRateDlg(QWidget* parent) : CDialog(parent, 8022) {
  setWindowTitle("Drive Transfer Rate");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  auto add = [&](const char* label, const char* id) {
    auto* l = new QLabel(this);
    l->setObjectName(id);
    form->addRow(label, l);
    return l;
  };
  drive_ = add("Drive:", "8049");
  type_ = add("Drive type:", "8092");
  small_ = add("Small files transfer rate:", "8047");
  large_ = add("Large files transfer rate:", "8048");
  box_ = new QCheckBox("Enable caching to hard disk", this);
  box_->setObjectName("8104");
  layout->addWidget(box_);
  // Qt does not emit clicked for setChecked, so setting the box from code does not run this. A
  // disabled box cannot be clicked either, so a caching value of 2 is not overwritten here.
  connect(box_, &QCheckBox::clicked, this, [this] {
    UpdateData(true);
    caching = check_;
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

void CDriveRateDlg::SetDrive(const std::string& path, std::uint32_t largeRate, std::uint32_t smallRate,
                             int cachingValue) {
  SetDrive(path, largeRate, smallRate, cachingValue, kindOfVolume(path));
}

// Prepares the texts, the kind and the box value that OnInitDialog and DoDataExchange use later.
// It touches no control itself, so it has to run before the dialog opens.
void CDriveRateDlg::SetDrive(const std::string& path, std::uint32_t largeRate, std::uint32_t smallRate,
                             int cachingValue, platform::DriveType type) {
  const std::size_t slash = path.find_last_of('/');
  // Cuts at the last slash: "/mnt/cd/" becomes "/mnt/cd", the root "/" is kept instead of becoming
  // empty, and a path without a slash is shown whole.
  driveText = QString::fromStdString(slash == std::string::npos ? path : slash == 0 ? "/" : path.substr(0, slash));
  driveType = type;
  switch (type) {
    case platform::DriveType::removable: typeText = rateText(8073); break;
    case platform::DriveType::fixed: typeText = rateText(8074); break;
    case platform::DriveType::remote: typeText = rateText(8075); break;
    case platform::DriveType::cdrom: typeText = rateText(8076); break;
    case platform::DriveType::ramdisk: typeText = rateText(8077); break;
    default: typeText.clear();
  }
  // Only the lowest bit of the given value counts: for a removable drive 3 gives 1 and 2 gives 0.
  // For a fixed disk the result is 2 whatever was passed.
  caching = cachingApplies(type) ? cachingValue & 1 : 2;
  check_ = caching == 1;
  // A rate of 0 has no number to show, so a fixed text replaces the formatted one. Each rate is
  // judged separately.
  largeText = largeRate ? ::ui::formatString(rateText(8027), {QString::number(largeRate)}) : rateText(8071);
  smallText = smallRate ? ::ui::formatString(rateText(8064), {QString::number(smallRate)}) : rateText(8072);
}

void CDriveRateDlg::DoDataExchange(::ui::CDataExchange& dx) {
  // The labels are output only and are written when loading; the box below goes both ways.
  if (!dx.m_bSaveAndValidate) {
    small_->setText(smallText);
    large_->setText(largeText);
    type_->setText(typeText);
    drive_->setText(driveText);
  }
  dx.Check(box_, check_);
}

bool CDriveRateDlg::OnInitDialog() {
  const bool done = CDialog::OnInitDialog();
  if (caching == 2) box_->setEnabled(false);
  // Kept so that OnOK can tell a box the user has just cleared from one that was never ticked, and
  // can restore it when the warning is declined.
  initialCaching = check_;
  return done;
}

void CDriveRateDlg::OnOK() {
  UpdateData(true);
  // 2 tells the caller that the choice does not apply, so the unticked box must not turn it into
  // 0.
  if (caching != 2) caching = check_;
  // Only going from ticked to unticked asks for confirmation; ticking the box or leaving it alone
  // closes the dialog at once.
  if (initialCaching && !check_) {
    const bool network = driveType == platform::DriveType::remote;
    if (network || driveType == platform::DriveType::removable || driveType == platform::DriveType::cdrom) {
      // The warning says why the change is risky for this kind of drive, not only that it was made.
      QString text =
          QString(
              "You have disabled Discforge's ability to copy files from the selected drive to %1 hard disk prior "
              "to writing the data to a CD recorder.  \n\nDo you wish to save this change?\n\n")
              .arg(network ? "the" : "a");
      if (network)
        text +=
            "Network drives may not be able to supply data fast enough to write to a CD recorder. This could "
            "cause a buffer underrun error during disc creation and result in an unusable disc.";
      else
        text +=
            "Drives with removable media may not be able to supply data fast enough to write to a CD recorder. "
            "This could cause a buffer underrun error during disc creation and result in an unusable disc.\n\n"
            "If you intend to create CDs using files on several source discs, you should not select this "
            "option. While creating the CD, you will not have an opportunity to switch source discs.";
      ::ui::MessageBoxRequest request;
      request.text = text;
      request.caption = ::ui::loadString(57344);
      request.flags = ::ui::MB_YESNO | ::ui::MB_ICONSTOP | ::ui::MB_HELP;
      request.stringId = network ? 2081 : 2016;
      // Any answer other than Yes puts both check_ and caching back, reloads the box from them and
      // leaves the dialog open.
      if (::ui::messageBoxes()->show(request) != ::ui::IDYES) {
        check_ = initialCaching;
        caching = initialCaching;
        UpdateData(false);
        return;
      }
    }
  }
  EndDialog(::ui::IDOK);
}

}  // namespace recording::ui
