// mpegserver: the MPEG encoding server on the session bus. Started by D-Bus activation; leaves
// when it has had no call and no job for a while ("--idle-seconds N", 60 by default).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdio>

#include "apps/mpegserver/encoder.h"
#include "apps/mpegserver/job_queue.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/mpeg_server_client.h"

namespace {

class Document : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "Clipserve.Document")
 public:
  explicit Document(QElapsedTimer& lastCall) : lastCall_(lastCall) {}
  bool Busy() const { return queue_.Busy(); }

 public slots:
  Q_SCRIPTABLE int SubmitConversion(int kind, const QString& input, const QString& output, const QString&) {
    lastCall_.restart();
    auto argv = mpegserver::ConversionArguments(kind, input.toStdString(), output.toStdString());
    // Refused (job 0) at once: a bad request, or an input that is no regular file.
    if (argv.empty() || !mpegserver::InputsAreRegularFiles(argv, false)) return 0;
    return queue_.Submit(caller(), [argv] { return mpegserver::Run(argv); });
  }
  Q_SCRIPTABLE int SubmitScript(const QString& script, const QString&, const QString& output) {
    lastCall_.restart();
    // The script is read when the job runs: the streams it names come from earlier jobs.
    return queue_.Submit(caller(), [s = script.toStdString(), o = output.toStdString()] {
      return mpegserver::Run(mpegserver::ScriptArguments(mpegserver::ReadScript(s), o));
    });
  }
  // The Video CD jobs (dispatch ids 1 and 3 to 7 of the client's table).
  Q_SCRIPTABLE int SubmitSystemStreamJob(const QString& video, const QString& audio, const QString& output, int form) {
    return submit(
        mpegserver::SystemStreamArguments(video.toStdString(), audio.toStdString(), output.toStdString(), form));
  }
  Q_SCRIPTABLE int SubmitVideoJob(int kind, const QString& source, const QString& video, const QString& audio) {
    return submit(mpegserver::VideoJobArguments(kind, source.toStdString(), video.toStdString(), audio.toStdString()));
  }
  Q_SCRIPTABLE int SubmitAudioJob(const QString& source, const QString& output, int kbits, int channels, int bits) {
    return submit(mpegserver::AudioJobArguments(source.toStdString(), output.toStdString(), kbits, channels, bits));
  }
  Q_SCRIPTABLE int RemoveJob(int job) {
    lastCall_.restart();
    return queue_.Remove(caller(), job);
  }
  Q_SCRIPTABLE int SubmitStillJob(const QString& script, const QString& audio, const QString& output) {
    lastCall_.restart();
    // The script is read when the job runs: the pictures it names come from earlier jobs.
    return queue_.Submit(
        caller(),
        mpegserver::JobQueue::ProgressWork([s = script.toStdString(), a = audio.toStdString(),
                                            o = output.toStdString()](const std::function<void(int)>& progress) {
          const auto text = mpegserver::ReadScriptText(s);
          return text && mpegserver::Run(mpegserver::StillJobArguments(*text, a, o), 300, progress);
        }));
  }
  Q_SCRIPTABLE QString GetJobStatus(int job) {
    lastCall_.restart();
    return QString::fromStdString(queue_.Status(caller(), job));
  }

 private:
  // A refused request gets job number 0.
  int submit(std::vector<std::string> argv) {
    lastCall_.restart();
    if (argv.empty() || !mpegserver::InputsAreRegularFiles(argv, true)) return 0;
    return queue_.Submit(caller(), mpegserver::JobQueue::ProgressWork(
                                       [argv = std::move(argv)](const std::function<void(int)>& progress) {
                                         return mpegserver::Run(argv, 3600, progress);
                                       }));
  }
  std::string caller() const { return calledFromDBus() ? message().service().toStdString() : std::string(); }

  QElapsedTimer& lastCall_;
  mpegserver::JobQueue queue_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int idleSeconds = 60;
  const QStringList args = app.arguments();
  const int at = int(args.indexOf(QStringLiteral("--idle-seconds")));
  if (at >= 0 && at + 1 < args.size()) idleSeconds = std::max(1, args[at + 1].toInt());

  QElapsedTimer lastCall;
  lastCall.start();
  Document document(lastCall);
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString name =
      QString::fromStdString(platform::automation::DBusNameFromProgId(platform::automation::kMpegServerProgId));
  if (!bus.isConnected() ||
      !bus.registerObject(platform::automation::kObjectPath, &document, QDBusConnection::ExportScriptableSlots) ||
      !bus.registerService(name)) {
    std::fprintf(stderr, "mpegserver: cannot register %s on the session bus\n", qPrintable(name));
    return 1;
  }
  QTimer idle;
  QObject::connect(&idle, &QTimer::timeout, [&] {
    // A bus that went away takes the clients with it.
    if (!QDBusConnection::sessionBus().isConnected() ||
        (!document.Busy() && lastCall.elapsed() > qint64(idleSeconds) * 1000))
      app.quit();
  });
  idle.start(500);
  return app.exec();
}

#include "main.moc"
