#pragma once
// The dialogs the recording progress dialog and the data sources open during a disc creation:
// "Disc Creation Errors" (2003), "Find WAV file" (2010), the skipped-tracks dialog (2012), the
// failing item's property sheet ("File properties" / "Track properties"), "Find data file"
// (2032), "File preparation error" (2034) and "Track preparation error" (2017). File dialogs,
// message boxes and help go through ui/core's replaceable services. UI thread only.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/engine/file_sys_data_resource.h"
#include "model/recording/disc_output.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

namespace engine {
struct LocateFileRequest;
class TrackDescriptor;
}  // namespace engine
namespace layoutdb {
class FNode;
}

namespace recording::ui {

// One entry of the disc-creation error list as the errors dialog shows it.
struct ErrorEntry {
  QString text;
  std::uint32_t messageId = 0;  // the help context
  QString longText;             // the help file a driver's record names, or ""
};

// The entries of an error list, in its order.
std::vector<ErrorEntry> ErrorEntries(const device::CErrorList& list);

// Context help: `file` empty is the program's own help.
struct HelpRequest {
  QString file;
  std::uint32_t context = 0;
};
// Where help requests go (tests record them); nullptr: the desktop's viewer.
void SetHelpService(std::function<void(const HelpRequest&)> service);
// The folder the program's help files are in.
void SetHelpFolder(const QString& folder);
QString HelpFolder();

class CDiscErrorsDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  explicit CDiscErrorsDlg(std::vector<ErrorEntry> entries, QWidget* parent = nullptr);
  void OnHelp();
  // Writes the list through a temporary file in the chosen folder; a failure shows the path.
  void OnSaveAs();
  QListWidget* list() const { return list_; }
  QPushButton* saveButton() const { return save_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::vector<ErrorEntry> entries_;
  QListWidget* list_;
  QPushButton* save_;
};

class CFindWavDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  enum : long { kCancelled = 0, kFound = 1, kUseTrack = 2 };
  CFindWavDlg(engine::LocateFileRequest& request, QWidget* parent = nullptr);
  void OnRetry();
  void OnFind();
  void OnUseTrack();
  void OnCancel() override;
  long answer() const { return answer_; }
  QPushButton* useTrackButton() const { return useTrack_; }
  QLabel* pathLabel() const { return path_; }
  QLabel* errorLabel() const { return error_; }

 protected:
  bool OnInitDialog() override;

 private:
  engine::LocateFileRequest& request_;
  QString current_;
  long answer_ = kCancelled;
  QLabel* path_;
  QLabel* error_;
  QPushButton* useTrack_;
};

class CSkippedTracksDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  explicit CSkippedTracksDlg(const std::vector<engine::TrackDescriptor*>& tracks);
  QListWidget* list() const { return list_; }
  QLabel* text() const { return text_; }

 private:
  QLabel* text_;
  QListWidget* list_;
};

// The failing item's sheet: one page, the Apply button relabelled "OK" and the only way out.
class CPropsSheet : public ::ui::CPropertySheet {
  Q_OBJECT
 public:
  CPropsSheet(unsigned captionId, QWidget* parent, ::ui::CPropertyPage* page);

 protected:
  bool OnInitDialog() override;
};

class CFilePropsDlg : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CFilePropsDlg() : CFilePropsDlg(QString(), QString(), QString()) {}
  CFilePropsDlg(const QString& node, const QString& size, const QString& source);
  QLabel* nodeLabel() const { return node_; }
  QLabel* sizeLabel() const { return size_; }
  QLabel* sourceLabel() const { return source_; }

 protected:
  bool OnInitDialog() override;

 private:
  QString fullSource_;
  QLabel* node_;
  QLabel* size_;
  QLabel* source_;
};

class CTrackPropsDlg : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CTrackPropsDlg();
  explicit CTrackPropsDlg(const engine::TrackDescriptor& track);
  // "%1 [%2 blocks]" with minutes:seconds:frames at 75 blocks a second.
  static QString LengthText(std::uint32_t blocks);
  QLabel* nameLabel() const { return name_; }
  QLabel* lengthLabel() const { return length_; }

 private:
  QLabel* name_;
  QLabel* length_;
};

// "Find data file": result 0 abort, 1 the file is there (the node may point at a new one), 2 skip.
class CFindDataFileDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  struct Record {
    layoutdb::FNode* node = nullptr;  // null: any chosen file is taken
    QString reason;
    QString path;  // the source path as the node has it
  };
  CFindDataFileDlg(Record record, QWidget* parent = nullptr, bool skipDisabled = false);
  void OnRetry();
  void OnFind();
  void OnSkip();
  void OnAbort();
  void OnCancel() override { OnAbort(); }
  int result() const { return result_; }
  const QString& path() const { return record_.path; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* findButton() const { return find_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* abortButton() const { return abort_; }

 protected:
  bool OnInitDialog() override;

 private:
  Record record_;
  int result_ = 0;  // a dialog that closes without the user's answer has found nothing
  QLabel* file_;
  QPushButton* retry_;
  QPushButton* find_;
  QPushButton* skip_;
  QPushButton* abort_;
};

// &Skip closes as accepted (IDOK), &Abort as cancelled.
class CFilePrepErrorDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  CFilePrepErrorDlg(const QString& message, const QString& fileName, QWidget* parent = nullptr);
  QLabel* messageLabel() const { return message_; }
  QLabel* fileLabel() const { return file_; }

 protected:
  bool OnInitDialog() override;

 private:
  QString fileName_;
  QLabel* message_;
  QLabel* file_;
};

class CTrackPrepErrorDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  explicit CTrackPrepErrorDlg(const QString& message, QWidget* parent = nullptr);
  QLabel* messageLabel() const { return message_; }

 private:
  QLabel* message_;
};

// The engine's file-source questions answered with the dialogs above.
class QtFileSourcePrompts : public engine::FileSourcePrompts {
 public:
  int AskForSourceFile(const std::string& text, std::string& path) override;
  int AskForSourceFile(layoutdb::FNode& node, const std::string& text, std::string& path) override;
  int ShowFileError(int messageId, const std::string& text, const std::string& path) override;
};

// The recorder output's question about a track that cannot be prepared.
class QtTrackPreparationPrompt : public TrackPreparationPrompt {
 public:
  int AskSkipTrack(const std::string& message) override;
};

}  // namespace recording::ui
