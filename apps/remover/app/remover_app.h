#pragma once
// The remover's program: the welcome page, whose Next runs the removal, the completion page,
// whose Finish ends the program (and takes remover's own file with it when the log listed it),
// the message dialogs, and the lock that keeps one remover per configuration. UI thread only.
#include <QLabel>
#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

#include "apps/remover/app/setup_page.h"
#include "apps/remover/core/removal.h"

class QLocalServer;
class QListWidget;

namespace remover::app {

inline constexpr const char* kAppTitle = "Halvane Discforge 2 Uninstall";
inline constexpr const char* kPageCaption = "Halvane Discforge 2";

// Message dialogs through ui/core's message boxes: "Information" with "Ok", "Question" with
// "&Yes" and "&No", "Error" with "&Close"; a title replaces the caption.
void ShowInformation(const QString& text, const QString& title = {});
bool AskQuestion(const QString& text, const QString& title = {});
void ShowError(const QString& text, const QString& title = {});

class CRemoverWelcomePage : public CSetupPage {
  Q_OBJECT
 public:
  CRemoverWelcomePage(std::function<bool()> remove, QWidget* owner);
  QString GetCaption() const override { return kPageCaption; }
  QPixmap GetPicture() const override { return RemoverPicture(); }
  bool OnNext() override { return remove_(); }
  bool AskBeforeExit() const override { return false; }

 protected:
  void CreateControls() override;

 private:
  std::function<bool()> remove_;
};

class CRemoverDonePage : public CSetupPage {
  Q_OBJECT
 public:
  CRemoverDonePage(std::vector<std::string> problems, QWidget* owner);
  QString GetCaption() const override { return kPageCaption; }
  QPixmap GetPicture() const override { return RemoverPicture(); }
  // The lines of what was not removed (empty when everything went).
  QStringList listedProblems() const;

 protected:
  void CreateControls() override;

 private:
  std::vector<std::string> problems_;
  QListWidget* list_ = nullptr;
};

class CRemoverApp : public QObject {
  Q_OBJECT
 public:
  explicit CRemoverApp(RemovalContext context);
  ~CRemoverApp() override;

  // False when another remover runs for this configuration; it was asked to come forward.
  bool TakeInstanceLock();
  // The wizard: 0 always. After Finish remover's own file goes when the log listed it.
  int Run();
  // Called with each page once it is shown, before the user acts (tests answer through it).
  std::function<void(CSetupPage&)> onPageShown;
  CSetupPage* currentPage() const { return page_; }
  bool exitedEarly() const { return exited_; }

 signals:
  void broughtForward();

 private:
  int runPage(CSetupPage& page);
  bool removeInstallation();
  void bringForward();
  void deleteSelf();

  RemovalContext context_;
  std::optional<RemovalOutcome> outcome_;
  CSetupPage* page_ = nullptr;
  std::optional<QPoint> lastPosition_;
  QLocalServer* server_ = nullptr;
  int lockFd_ = -1;
  bool exited_ = false;
  bool fatal_ = false;
};

// The context of the running program: its own file, the log in the data folder, the
// registration data folders, the XDG applications folder and the time-out setting.
RemovalContext ProgramContext();

}  // namespace remover::app
