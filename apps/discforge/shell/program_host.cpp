/*
 * Answers the layout database's and the recording engine's requests for settings, texts, drive
 * rates and message boxes from one object. Install registers that object with both libraries, and
 * Uninstall, which the destructor also runs, clears both registrations. Settings requests from
 * either side go to the same profile store, and text requests from either side end in Text.
 * Message boxes are shown from the application's thread, so Show and Ask first check which thread
 * is calling.
 */
#include "apps/discforge/shell/program_host.h"

#include <QCoreApplication>
#include <QThread>

#include "apps/discforge/shell/shell_strings.h"
#include "model/engine/engine_messages.h"
#include "model/preferences/profile_store.h"
#include "model/preferences/temp_dir.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "ui/core/message_box.h"

namespace discforge::shell {

ProgramHost::~ProgramHost() { Uninstall(); }

void ProgramHost::Install() {
  layoutdb::HostServices::set(this);
  installed_ = true;
  applyEnvironment();
}

// Before Install the pointer is only remembered, and Install passes it on; once installed, the
// whole environment is set again so the engine gets the change.
void ProgramHost::SetTempFiles(engine::TempFileService* temp) {
  temp_ = temp;
  if (installed_) applyEnvironment();
}

void ProgramHost::applyEnvironment() { engine::SetEnvironment({this, this, this, temp_}); }

void ProgramHost::Uninstall() {
  // Without this check, destroying a host that was never installed would clear another host's
  // registration.
  if (!installed_) return;
  engine::SetEnvironment({});
  layoutdb::HostServices::set(nullptr);
  installed_ = false;
}

int ProgramHost::profileInt(const std::string& section, const std::string& entry, int defaultValue) {
  return profile_.getInt(section, entry, defaultValue);
}

std::string ProgramHost::profileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) {
  return profile_.getString(section, entry, defaultValue);
}

bool ProgramHost::writeProfileInt(const std::string& section, const std::string& entry, int value) {
  return profile_.writeInt(section, entry, value);
}

std::optional<layoutdb::TransferRateKey> ProgramHost::transferRates(const std::string& drive) {
  platform::RegistryKey tests(platform::Hive::currentUser,
                              std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests");
  platform::RegistryKey key = tests.subKey(drive);
  if (drive.empty() || !key.exists()) return std::nullopt;
  layoutdb::TransferRateKey out;
  for (const platform::RegValue& v : key.values()) {
    // Values of another type or length are skipped, so the four byte reads below stay in range.
    if (v.type != platform::REG_DWORD || v.data.size() != 4) continue;
    // The lowest byte comes first: 10 27 00 00 in hex gives 0x2710, or 10000.
    out.values[v.name] = std::uint32_t(v.data[0]) | std::uint32_t(v.data[1]) << 8 | std::uint32_t(v.data[2]) << 16 |
                         std::uint32_t(v.data[3]) << 24;
  }
  return out;
}

std::string ProgramHost::systemTempPath() { return preferences::GetWindowsTempDir(); }

std::string ProgramHost::text(int id) { return Text(id); }

std::string ProgramHost::Text(int id) const {
  // The sign is tested before the cast, since -1 would turn into a huge unsigned id.
  if (id > 0 && discforgeStrings().has(unsigned(id))) return shellString(unsigned(id));
  return engine::EngineStrings().Text(id);
}

void ProgramHost::Show(int id, const std::string& text) {
  const QString message = QString::fromStdString(text);
  // Captures copies, because a queued call runs after Show has returned and its arguments may be
  // gone.
  auto show = [message, id] {
    ui::MessageBoxRequest r;
    r.text = message;
    r.caption = ui::loadString(57344);
    r.flags = ui::MB_ICONEXCLAMATION;
    r.stringId = unsigned(id);
    ui::messageBoxes()->show(r);
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    show();
    return;
  }
  QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

int ProgramHost::Ask(int id, const std::string& text) {
  QCoreApplication* app = QCoreApplication::instance();
  // A question needs its answer at once and cannot be queued like Show, so other threads get the
  // base class's answer without a box here.
  if (app && QThread::currentThread() != app->thread()) return MessageSink::Ask(id, text);
  ui::MessageBoxRequest r;
  r.text = QString::fromStdString(text);
  r.caption = ui::loadString(57344);
  const bool okOrCancel = engine::AsksOkOrCancel(id);
  r.flags = okOrCancel ? ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION : ui::MB_YESNO | ui::MB_ICONQUESTION;
  r.stringId = unsigned(id);
  // OK or Yes gives 1; any other result, such as Cancel or No, gives 0.
  return ui::messageBoxes()->show(r) == (okOrCancel ? ui::IDOK : ui::IDYES) ? 1 : 0;
}

int ProgramHost::GetInt(std::string_view section, std::string_view name, int def) const {
  return profile_.getInt(std::string(section), std::string(name), def);
}

}  // namespace discforge::shell
